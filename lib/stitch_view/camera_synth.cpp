/*
 * Renders what a rig's camera would see of an equirectangular scene by inverting the camera model
 * numerically. A dense grid of directions over the six cube faces is projected into the image, its
 * cells are split into triangles, and rasterising them gives each reached pixel an interpolated
 * direction. Where several triangles cover a pixel, the direction nearest the view axis wins. A
 * second pass looks those directions up in the scene. Triangles are listed in a fixed order and
 * rows are split among threads, so the picture does not depend on the thread count.
 */
#include "stitch_view/camera_synth.h"

#include "image/parallel_for.h"
#include "input_error/input_error.h"
#include "stitch_view/cube_grid.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace avs {
namespace {

constexpr int face_count = 6;
constexpr int matrices_per_face = 256;

// The dense direction grid, all cube faces, and where the model puts it.
struct projected_grid {
    int size = 0; // points per face edge
    std::vector<Eigen::Vector3d> directions;
    std::vector<Eigen::Vector2d> positions;

    // Row-major within a face, faces one after another. grid_as_faces() and the unpacking in
    // project_grid() count rows across faces in this same order, so the three must change
    // together.
    std::size_t index(int face, int row, int column) const
    {
        return (static_cast<std::size_t>(face) * size + row) * size + column;
    }
};

// One grid row (size directions) per matrix, packed into faces of 256
// matrices: the models handle any number of faces and rows.
face_set grid_as_faces(const projected_grid& grid)
{
    // The division rounds up: a grid of 129 points has 6 * 129 = 774 rows and needs 4 faces, the
    // last using 6 of its matrices.
    const int rows = face_count * grid.size;
    face_set faces((rows + matrices_per_face - 1) / matrices_per_face);
    for (int row = 0; row < rows; ++row) {
        Eigen::MatrixXd& matrix = faces[row / matrices_per_face][row % matrices_per_face];
        matrix.resize(grid.size, 3);
        for (int column = 0; column < grid.size; ++column) {
            matrix.row(column) = grid.directions[static_cast<std::size_t>(row) * grid.size + column].transpose();
        }
    }
    return faces;
}

// Builds the directions, has the rig's model project them with the turn applied, and stores the
// results under the same indices. Throws input_error when the model reports a failure or returns
// another shape than it was given.
projected_grid project_grid(calibration_rig& rig, unsigned camera, const camera_turn& turn)
{
    projected_grid grid;
    grid.size = synthesis_grid_size(rig.width(), rig.height());
    const int n = grid.size;
    grid.directions.resize(static_cast<std::size_t>(face_count) * n * n);
    for (int face = 0; face < face_count; ++face) {
        for (int row = 0; row < n; ++row) {
            for (int column = 0; column < n; ++column) {
                // Both ends are included, so the points reach the face's edges: for n = 128 they
                // run from -1 to 1 in steps of 2/127. synthesis_grid_size() gives at least 128, so
                // n - 1 is never 0.
                const double g_t = -1.0 + 2.0 * row / (n - 1);
                const double g_m = -1.0 + 2.0 * column / (n - 1);
                grid.directions[grid.index(face, row, column)] = face_direction(face, g_m, g_t);
            }
        }
    }
    const face_set faces = grid_as_faces(grid);
    face_set out;
    Eigen::VectorXd adjustment = model_adjustment(rig.type(), turn);
    const velorum_status_t status = rig.model().project(faces, camera, !turn.is_none(), adjustment, out);
    // The face count is checked here and each matrix's shape below, before they are indexed.
    if (status != VELORUM_STATUS_OK || out.size() != faces.size()) {
        throw input_error("the camera model could not project camera " + std::to_string(camera) + " (status " +
                            std::to_string(status) + ")");
    }
    grid.positions.resize(grid.directions.size());
    // Undoes the packing of grid_as_faces(): row 300 comes from face 1, matrix 44.
    for (std::size_t row = 0; row < static_cast<std::size_t>(face_count) * n; ++row) {
        const Eigen::MatrixXd& matrix = out[row / matrices_per_face][row % matrices_per_face];
        if (matrix.rows() != n || matrix.cols() != 2) {
            throw input_error("the camera model returned a malformed projection for camera " +
                                std::to_string(camera));
        }
        for (int column = 0; column < n; ++column) {
            grid.positions[row * n + column] = matrix.row(column).transpose();
        }
    }
    return grid;
}

// Direction of the grid point that lands nearest the image centre; pixel 0's
// centre lies at first_centre.
Eigen::Vector3d view_axis(const projected_grid& grid, int width, int height, double first_centre)
{
    // The middle of the image in the model's coordinates: with a width of 4 the pixel centres lie
    // at first_centre + 0..3, so their middle is first_centre + 1.5.
    const Eigen::Vector2d centre(width / 2.0 - 0.5 + first_centre, height / 2.0 - 0.5 + first_centre);
    double best = std::numeric_limits<double>::infinity();
    Eigen::Vector3d axis(0, 0, 0);
    for (std::size_t i = 0; i < grid.positions.size(); ++i) {
        const double distance = (grid.positions[i] - centre).squaredNorm();
        // A NaN distance fails this comparison, so points the model could not place are passed
        // over. On a tie the earlier grid point stays.
        if (distance < best) {
            best = distance;
            axis = grid.directions[i];
        }
    }
    return axis;
}

// Per pixel: the best direction found so far and how near the axis it is.
struct pixel_rays {
    int width;
    int height;
    std::vector<Eigen::Vector3f> direction;
    std::vector<float> nearness;

    // A nearness of minus infinity marks a pixel no triangle has reached: the first ray found
    // there always beats it, and synthesize_camera() tests for it before reading the direction.
    pixel_rays(int width, int height)
        : width(width), height(height), direction(static_cast<std::size_t>(width) * height),
          nearness(static_cast<std::size_t>(width) * height, -std::numeric_limits<float>::infinity())
    {
    }
};

// A grid triangle that lands on the image: its corners (grid indices) and
// the pixel rows its box spans.
struct image_triangle {
    std::uint32_t corner[3];
    // Both rows are inclusive and already clipped to the image by cull().
    int first_row;
    int last_row;
};

// The triangle, when it is usable and touches the image: finite corners, not
// torn apart (no side of its box longer than largest_side), not degenerate.
// Pixel 0's centre lies at first_centre.
bool cull(const projected_grid& grid, const std::uint32_t (&corner)[3], double largest_side, int width, int height,
          double first_centre, image_triangle& kept)
{
    const Eigen::Vector2d& p0 = grid.positions[corner[0]];
    const Eigen::Vector2d& p1 = grid.positions[corner[1]];
    const Eigen::Vector2d& p2 = grid.positions[corner[2]];
    // Has to come before the conversions to int below, which are undefined for NaN or infinity.
    if (!p0.allFinite() || !p1.allFinite() || !p2.allFinite()) {
        return false;
    }
    const double min_x = std::min({p0.x(), p1.x(), p2.x()});
    const double max_x = std::max({p0.x(), p1.x(), p2.x()});
    const double min_y = std::min({p0.y(), p1.y(), p2.y()});
    const double max_y = std::max({p0.y(), p1.y(), p2.y()});
    // Neighbouring directions can land far apart where the projection jumps; filling such a
    // triangle would smear false directions across the image.
    if (max_x - min_x > largest_side || max_y - min_y > largest_side) {
        return false;
    }
    // Pixel centres within the box.
    const int first_column = std::max(0, static_cast<int>(std::ceil(min_x - first_centre)));
    // Rounding inwards keeps just the columns whose centre is in the box: with first_centre 0.5, a
    // box from 2.3 to 4.8 gives columns 2 to 4, centres 2.5 to 4.5.
    const int last_column = std::min(width - 1, static_cast<int>(std::floor(max_x - first_centre)));
    kept.first_row = std::max(0, static_cast<int>(std::ceil(min_y - first_centre)));
    kept.last_row = std::min(height - 1, static_cast<int>(std::floor(max_y - first_centre)));
    // Rejects boxes outside the image and also small ones that fall between pixel centres.
    if (first_column > last_column || kept.first_row > kept.last_row) {
        return false;
    }
    // Twice the signed area. The absolute value is tested because either winding is accepted;
    // rasterise() divides by this same quantity, so it must not be near 0.
    const double area = (p1.x() - p0.x()) * (p2.y() - p0.y()) - (p2.x() - p0.x()) * (p1.y() - p0.y());
    if (std::abs(area) < 1e-12) {
        return false;
    }
    std::copy(std::begin(corner), std::end(corner), kept.corner);
    return true;
}

// Every usable triangle that touches the image, in one fixed order (face,
// grid row, grid column, lower then upper), whatever the number of threads.
std::vector<image_triangle> image_triangles(const projected_grid& grid, double largest_side, int width, int height,
                                            double first_centre, unsigned threads)
{
    const int n = grid.size;
    // A face has n - 1 rows of cells, and no cell spans two faces. For n = 128, strip 130 is row 3
    // of face 1 (130 = 127 + 3).
    const std::size_t strips = static_cast<std::size_t>(face_count) * (n - 1);
    // Each strip has its own list, so threads share none, and joining the lists in strip order
    // afterwards gives the same sequence for any split of the work.
    std::vector<std::vector<image_triangle>> per_strip(strips);
    parallel_for(strips, threads, [&](std::size_t first, std::size_t last) {
        for (std::size_t strip = first; strip < last; ++strip) {
            const int face = static_cast<int>(strip) / (n - 1);
            const int row = static_cast<int>(strip) % (n - 1);
            for (int column = 0; column + 1 < n; ++column) {
                const auto i00 = static_cast<std::uint32_t>(grid.index(face, row, column));
                const auto i01 = static_cast<std::uint32_t>(grid.index(face, row, column + 1));
                const auto i10 = static_cast<std::uint32_t>(grid.index(face, row + 1, column));
                const auto i11 = static_cast<std::uint32_t>(grid.index(face, row + 1, column + 1));
                // The two triangles of a cell share the diagonal from i00 to i11 and so cover it
                // without overlap on the grid.
                const std::uint32_t lower[3] = {i00, i10, i11};
                const std::uint32_t upper[3] = {i00, i11, i01};
                // cull() may write the rows even when it rejects a triangle, so kept is valid only
                // after it returns true.
                image_triangle kept{};
                if (cull(grid, lower, largest_side, width, height, first_centre, kept)) {
                    per_strip[strip].push_back(kept);
                }
                if (cull(grid, upper, largest_side, width, height, first_centre, kept)) {
                    per_strip[strip].push_back(kept);
                }
            }
        }
    });
    std::vector<image_triangle> triangles;
    for (const auto& strip : per_strip) {
        triangles.insert(triangles.end(), strip.begin(), strip.end());
    }
    return triangles;
}

// Rows first_row..last_row - 1 of one triangle: each pixel centre inside it
// takes the interpolated direction if that lies nearer the axis than what the
// pixel holds.
void rasterise(const projected_grid& grid, const image_triangle& triangle, const Eigen::Vector3d& axis,
               double first_centre, int first_row, int last_row, pixel_rays& rays)
{
    const Eigen::Vector2d& p0 = grid.positions[triangle.corner[0]];
    const Eigen::Vector2d& p1 = grid.positions[triangle.corner[1]];
    const Eigen::Vector2d& p2 = grid.positions[triangle.corner[2]];
    const Eigen::Vector3d& d0 = grid.directions[triangle.corner[0]];
    const Eigen::Vector3d& d1 = grid.directions[triangle.corner[1]];
    const Eigen::Vector3d& d2 = grid.directions[triangle.corner[2]];
    const double min_x = std::min({p0.x(), p1.x(), p2.x()});
    const double max_x = std::max({p0.x(), p1.x(), p2.x()});
    // The same column range as in cull(), computed again because image_triangle stores only rows.
    const int column_begin = std::max(0, static_cast<int>(std::ceil(min_x - first_centre)));
    const int column_end = std::min(rays.width - 1, static_cast<int>(std::floor(max_x - first_centre)));
    // Clips the triangle to the caller's band of rows, so a triangle crossing two bands is drawn
    // partly by each and neither writes the other's pixels.
    const int row_begin = std::max(first_row, triangle.first_row);
    const int row_end = std::min(last_row - 1, triangle.last_row);
    const double area = (p1.x() - p0.x()) * (p2.y() - p0.y()) - (p2.x() - p0.x()) * (p1.y() - p0.y());
    // Weights a hair below 0 still count as inside; otherwise rounding could leave a pixel on a
    // shared edge outside both triangles.
    constexpr double edge_tolerance = -1e-9;
    for (int row = row_begin; row <= row_end; ++row) {
        const double y = row + first_centre;
        for (int column = column_begin; column <= column_end; ++column) {
            const double x = column + first_centre;
            // Barycentric weights of p1 and p2. Dividing by the signed area makes them positive
            // inside for both windings. For p0 (0,0), p1 (4,0), p2 (0,4) and the point (1,1), the
            // area term is 16, l1 and l2 are 0.25 and l0 is 0.5.
            const double l1 = ((x - p0.x()) * (p2.y() - p0.y()) - (p2.x() - p0.x()) * (y - p0.y())) / area;
            const double l2 = ((p1.x() - p0.x()) * (y - p0.y()) - (x - p0.x()) * (p1.y() - p0.y())) / area;
            const double l0 = 1.0 - l1 - l2;
            if (l0 < edge_tolerance || l1 < edge_tolerance || l2 < edge_tolerance) {
                continue;
            }
            // A weighted mean of directions is generally not of unit length, and the dot product
            // with the axis ranks rays by angle only when their lengths are equal.
            const Eigen::Vector3d ray = (l0 * d0 + l1 * d1 + l2 * d2).normalized();
            const float nearness = static_cast<float>(ray.dot(axis));
            const std::size_t pixel = static_cast<std::size_t>(row) * rays.width + column;
            // The strict comparison lets the earlier triangle keep the pixel on a tie, which is
            // why the triangle order has to be fixed.
            if (nearness > rays.nearness[pixel]) {
                rays.nearness[pixel] = nearness;
                rays.direction[pixel] = ray.cast<float>();
            }
        }
    }
}

} // namespace

// Packs the turn in the order pitch, yaw, roll, offset x, offset y. The angles change sign for
// types other than AVS_TYPE_AVSP, the offsets do not: a pitch of 2 is passed as 2 for that type
// and as -2 otherwise.
Eigen::VectorXd model_adjustment(ot_avs_type type, const camera_turn& turn)
{
    const double sign = type == AVS_TYPE_AVSP ? 1.0 : -1.0;
    Eigen::VectorXd adjustment(5);
    adjustment << sign * turn.pitch, sign * turn.yaw, sign * turn.roll, turn.offset_x, turn.offset_y;
    return adjustment;
}

equirect_scene::equirect_scene(rgb_image picture, rig_frame frame) : picture_(std::move(picture)), axes_(axes_of(frame))
{
    // Tests the member, since the parameter has been moved from. at() blends two neighbouring rows
    // and needs both to exist.
    if (picture_.width < 2 || picture_.height < 2) {
        throw input_error("a scene needs at least 2x2 pixels");
    }
}

colour equirect_scene::at(const Eigen::Vector3d& direction) const
{
    const Eigen::Vector2d position = equirect_position(direction, axes_, picture_.width, picture_.height);
    // Bilinear, wrapping around in longitude and holding the edge rows at the poles.
    const double fx = position.x() - 0.5;
    // Subtracting 0.5 moves from pixel edges to pixel centres, so a whole number means exactly on
    // a pixel.
    const double fy = std::clamp(position.y() - 0.5, 0.0, picture_.height - 1.0);
    // Floor rather than a cast, which rounds towards 0: fx = -0.3 must give -1 and a weight of
    // 0.7.
    const double x_floor = std::floor(fx);
    // Stops one row early so that y0 + 1 exists. In a picture 4 rows high, fy = 3 gives y0 = 2 and
    // ay = 1, which is exactly row 3.
    const int y0 = std::min(static_cast<int>(fy), picture_.height - 2);
    const float ax = static_cast<float>(fx - x_floor);
    const float ay = static_cast<float>(fy - y0);
    const int width = picture_.width;
    // The remainder of a negative number is negative in C++, hence the added width: for a width of
    // 8, column -1 becomes 7 and its right neighbour 0.
    const int x0 = ((static_cast<int>(x_floor) % width) + width) % width;
    const int x1 = (x0 + 1) % width;
    const std::uint8_t* p00 = picture_.pixel(x0, y0);
    const std::uint8_t* p01 = picture_.pixel(x1, y0);
    const std::uint8_t* p10 = picture_.pixel(x0, y0 + 1);
    const std::uint8_t* p11 = picture_.pixel(x1, y0 + 1);
    colour result;
    for (int c = 0; c < 3; ++c) {
        const float top = p00[c] + ax * (static_cast<float>(p01[c]) - p00[c]);
        const float bottom = p10[c] + ax * (static_cast<float>(p11[c]) - p10[c]);
        result[c] = top + ay * (bottom - top);
    }
    return result;
}

// A quarter of the longer side, within limits: 1920x1080 gives 480 points per face edge, 400x300
// gives 128 instead of 100, 8000x4000 gives 1024 instead of 2000.
int synthesis_grid_size(int width, int height) { return std::clamp(std::max(width, height) / 4, 128, 1024); }

rgb_image synthesize_camera(calibration_rig& rig, unsigned camera, const equirect_scene& scene,
                            const camera_turn& turn, unsigned threads)
{
    if (camera >= rig.cameras()) {
        throw input_error("camera " + std::to_string(camera) + " is not in the rig (" +
                            std::to_string(rig.cameras()) + " cameras)");
    }
    const int width = rig.width();
    const int height = rig.height();
    // Every pixel takes the direction at its centre, where the rig's model puts it.
    const double first_centre = first_pixel_centre(pixel_centres_of(rig.type()));
    // The turn enters here alone: it shifts where directions land, while the directions themselves
    // stay in the rig's frame and can be looked up in the scene directly.
    const projected_grid grid = project_grid(rig, camera, turn);
    const Eigen::Vector3d axis = view_axis(grid, width, height, first_centre);
    // The limit on a triangle's box scales with the image: 270 pixels for 1920x1080, and never
    // below 16, so that small images keep their coarser triangles.
    const double largest_side = std::max(16, std::min(width, height) / 4);
    const std::vector<image_triangle> triangles =
        image_triangles(grid, largest_side, width, height, first_centre, threads);
    // Bands of rows in parallel; within a band every pixel sees the triangles
    // in the same order whatever the banding.
    pixel_rays rays(width, height);
    parallel_for(static_cast<std::size_t>(height), threads, [&](std::size_t first, std::size_t last) {
        for (const image_triangle& triangle : triangles) {
            // Skips triangles that miss the band. first is inside the band and last is one past
            // it, while the triangle's last_row is inclusive, hence >= on one side and < on the
            // other.
            if (triangle.last_row >= static_cast<int>(first) && triangle.first_row < static_cast<int>(last)) {
                rasterise(grid, triangle, axis, first_centre, static_cast<int>(first), static_cast<int>(last), rays);
            }
        }
    });
    rgb_image image(width, height);
    // Starts once the first pass is complete, because a later triangle may still replace a pixel's
    // direction.
    parallel_for(static_cast<std::size_t>(height), threads, [&](std::size_t first, std::size_t last) {
        for (int row = static_cast<int>(first); row < static_cast<int>(last); ++row) {
            for (int column = 0; column < width; ++column) {
                const std::size_t pixel = static_cast<std::size_t>(row) * width + column;
                // Pixels no triangle reached have no direction to look up and keep the value the
                // new image gave them.
                if (rays.nearness[pixel] > -std::numeric_limits<float>::infinity()) {
                    image.set(column, row, scene.at(rays.direction[pixel].cast<double>()));
                }
            }
        }
    });
    return image;
}

} // namespace avs
