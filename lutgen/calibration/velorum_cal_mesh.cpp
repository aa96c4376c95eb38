/*
 * Reads a calibration text into camera models and turns one of them into a ready projection.
 * Loading splits the text into lines: a line with model parameters becomes a parameter map, any
 * other line a size record, and the two lists are matched by index. A projection starts from a
 * camera's map, optionally turns it by pitch, yaw and roll, and flattens it into plain terms that
 * the batch projection hands on with every call. load_cal has to run first, since the camera count
 * and all lookups rest on the lists it fills.
 */
#include "velorum_cal_mesh.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>

namespace {

constexpr double PI = 3.141592653589793;
// No newline here: lines are already split when tokens are looked for.
constexpr std::string_view TOKEN_SEPARATORS = " \t\r\v\f";
constexpr std::string_view LEADING_SPACE = " \t\n\v\f\r";

// ---- Reading numbers ------------------------------------------------------

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }

// Index of the first character at or after i that is not a digit; i itself when there is none to
// skip.
std::size_t digits_from(std::string_view text, std::size_t i)
{
    while (i < text.size() && is_digit(text[i])) {
        ++i;
    }
    return i;
}

// Length of the longest leading decimal number of text: an optional sign,
// digits, and for reals an optional fraction and exponent. 0 when text does
// not begin with a number. Names such as inf or nan and hexadecimal forms are
// not numbers here.
std::size_t number_length(std::string_view text, bool real)
{
    std::size_t i = is_sign(text.empty() ? ' ' : text[0]) ? 1 : 0;
    const std::size_t integer_end = digits_from(text, i);
    std::size_t mantissa_digits = integer_end - i;
    i = integer_end;
    if (real && i < text.size() && text[i] == '.') {
        const std::size_t fraction_end = digits_from(text, i + 1);
        mantissa_digits += fraction_end - (i + 1);
        // A point counts only with a digit on at least one side: "5." and ".5" are numbers, while
        // "." alone falls through to the 0 below.
        if (mantissa_digits > 0) {
            i = fraction_end;
        }
    }
    if (mantissa_digits == 0) {
        return 0;
    }
    if (real && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t exponent_start = i + 1;
        if (exponent_start < text.size() && is_sign(text[exponent_start])) {
            ++exponent_start;
        }
        const std::size_t exponent_end = digits_from(text, exponent_start);
        // An exponent without digits is left out of the number, so "-1.5e+x" has length 4 and
        // still reads as -1.5.
        if (exponent_end > exponent_start) {
            i = exponent_end;
        }
    }
    return i;
}

std::string_view leading_number(std::string_view value, bool real)
{
    // The result is a view into value's characters, not a copy, so it is usable only as long as
    // the text behind it. Blank text gives an empty view.
    const std::size_t start = value.find_first_not_of(LEADING_SPACE);
    if (start == std::string_view::npos) {
        return {};
    }
    value.remove_prefix(start);
    return value.substr(0, number_length(value, real));
}

// A decimal number too large or too small for Real saturates, the way stream
// extraction does: the largest finite value, or zero.
template <typename Real>
Real out_of_range_value(std::string_view magnitude)
{
    // strtof and strtod need a terminated string, which a view does not promise.
    const std::string text(magnitude);
    // from_chars reports overflow and underflow with the same error and leaves its output
    // unchanged, so the number is converted again to tell them apart: 1e999 turns infinite and is
    // too large, 1e-999 does not and becomes 0.
    const bool too_large = [&] {
        if constexpr (std::is_same_v<Real, float>) {
            return std::isinf(std::strtof(text.c_str(), nullptr));
        } else {
            return std::isinf(std::strtod(text.c_str(), nullptr));
        }
    }();
    return too_large ? std::numeric_limits<Real>::max() : Real(0);
}

// The real number that value begins with, correctly rounded to Real; 0 when
// it begins with none.
template <typename Real>
Real leading_real(std::string_view value)
{
    std::string_view number = leading_number(value, true);
    if (number.empty()) {
        return Real(0);
    }
    const bool negative = number[0] == '-';
    // from_chars does not accept a leading plus, so the sign is taken off here and applied at the
    // end. That also makes -1e999 saturate to the negative of the largest value.
    if (is_sign(number[0])) {
        number.remove_prefix(1);
    }
    Real magnitude = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), magnitude).ec ==
        std::errc::result_out_of_range) {
        magnitude = out_of_range_value<Real>(number);
    }
    return negative ? -magnitude : magnitude;
}

// The integer that value begins with, saturated to 32 bits; 0 when it begins
// with none.
int32_t leading_integer(std::string_view value)
{
    std::string_view number = leading_number(value, false);
    if (number.empty()) {
        return 0;
    }
    const bool negative = number[0] == '-';
    if (is_sign(number[0])) {
        number.remove_prefix(1);
    }
    // Capping the magnitude at 2^31 after every digit keeps the next multiplication by 10 far from
    // overflow, however long the number is. The cap is 2^31 rather than 2^31 - 1 so that
    // -2147483648 can still be reached; the final clamp brings a positive 2^31 down to 2147483647.
    constexpr long long beyond = 1LL << 31;
    long long magnitude = 0;
    for (char digit : number) {
        magnitude = std::min(magnitude * 10 + (digit - '0'), beyond);
    }
    const long long result = negative ? -magnitude : magnitude;
    return static_cast<int32_t>(std::clamp<long long>(result, std::numeric_limits<int32_t>::min(),
                                                      std::numeric_limits<int32_t>::max()));
}

// ---- Reading the calibration text -----------------------------------------

bool parameter_of(std::string_view key, parameter_name_for_mesh_& parameter)
{
    // param_strings and param_list are parallel: entry i of one names entry i of the other. The
    // match is exact and case-sensitive, and parameter stays unset when nothing matches.
    for (std::size_t i = 0; i < PARAMETER_COUNT_FOR_MESH; ++i) {
        if (param_strings[i] == key) {
            parameter = param_list[i];
            return true;
        }
    }
    return false;
}

// Both views point into the line being read and must not outlive it.
struct token_parts {
    std::string_view key;
    std::string_view value;
};

// key:value split at the first colon; without a colon the token is both.
token_parts split_token(std::string_view token)
{
    const std::size_t colon = token.find(':');
    // A bare "Width" therefore has the value "Width", which begins with no number and sets the
    // width to 0, whereas "Width:" has an empty value and leaves the width alone.
    if (colon == std::string_view::npos) {
        return {token, token};
    }
    return {token.substr(0, colon), token.substr(colon + 1)};
}

// What reading one line of the text produced.
struct line_reading {
    parameter_map_for_mesh parameters;
    // Set by the first parameter key and not taken back, even if a later token ends the line. It
    // decides which list the line goes to.
    bool parameter_line = false;
    velorum_status_t status = VELORUM_STATUS_OK;
};

// Reads one camera key into the running record; false for a key that is not
// one, which ends the line.
bool read_camera_key(const token_parts& token, velorum_camera_struct& running, velorum_status_t& status)
{
    // An empty value keeps what the running record already holds, so a size or field of view given
    // on an earlier line carries over. Lens is the exception: an empty value reads as 0.
    if (token.key == "Width") {
        if (!token.value.empty()) {
            running.width = leading_integer(token.value);
        }
    } else if (token.key == "Height") {
        if (!token.value.empty()) {
            running.height = leading_integer(token.value);
        }
    } else if (token.key == "Hfov") {
        if (!token.value.empty()) {
            running.hfov = leading_real<float>(token.value);
        }
    } else if (token.key == "Lens") {
        std::istringstream value{std::string(token.value)};
        if (lens_type_check(running, value) != VELORUM_STATUS_OK) {
            // A bad lens is noted but does not end the line; the remaining tokens are still read.
            status = VELORUM_STATUS_INVALID_VALUE;
        }
    } else {
        return false;
    }
    return true;
}

line_reading read_line(std::string_view line, velorum_camera_struct& running)
{
    line_reading reading;
    std::size_t position = 0;
    while (true) {
        const std::size_t start = line.find_first_not_of(TOKEN_SEPARATORS, position);
        if (start == std::string_view::npos) {
            break;
        }
        // The last token of a line has no separator after it; the search then gives npos, which
        // min turns into the line's length.
        const std::size_t end = std::min(line.find_first_of(TOKEN_SEPARATORS, start), line.size());
        position = end;
        const token_parts token = split_token(line.substr(start, end - start));
        parameter_name_for_mesh_ parameter;
        if (parameter_of(token.key, parameter)) {
            // A key without a value still gets an entry, 0 at first. When a key is repeated, the
            // last non-empty value wins, and an empty repeat keeps the earlier one.
            double& entry = reading.parameters.try_emplace(parameter, 0.0).first->second;
            if (!token.value.empty()) {
                entry = leading_real<double>(token.value);
            }
            reading.parameter_line = true;
        } else if (!read_camera_key(token, running, reading.status)) {
            // Tokens after an unknown key are ignored, but those before it keep their effect on
            // the map and on the running record.
            break;
        }
    }
    return reading;
}

// ---- Camera geometry ------------------------------------------------------

double param_or_zero(const parameter_map_for_mesh& params, parameter_name_for_mesh_ name)
{
    // Absent parameters count as 0, so an incomplete line still yields a camera.
    const auto entry = params.find(name);
    return entry == params.end() ? 0.0 : entry->second;
}

Eigen::Vector3d vector_of(const parameter_map_for_mesh& params, parameter_name_for_mesh_ x,
                          parameter_name_for_mesh_ y, parameter_name_for_mesh_ z)
{
    return {param_or_zero(params, x), param_or_zero(params, y), param_or_zero(params, z)};
}

Eigen::Vector3d direction_of(const parameter_map_for_mesh& params, parameter_name_for_mesh_ theta,
                             parameter_name_for_mesh_ phi)
{
    // With both angles absent this is (0, 0, 1).
    return vec_from_thph_for_mesh(param_or_zero(params, theta), param_or_zero(params, phi));
}

// Sums left to right, the order every dot product of the model uses.
double dot(const Eigen::Vector3d& a, const Eigen::Vector3d& b) { return a.x() * b.x() + a.y() * b.y() + a.z() * b.z(); }

// The camera of one parameter map.
struct camera_terms {
    // pointing and optical are unit vectors, since each is built from two angles. centre,
    // horizontal and vertical are taken as given; the image vectors need be neither unit length
    // nor perpendicular to the pointing axis.
    Eigen::Vector3d centre;
    Eigen::Vector3d pointing;
    Eigen::Vector3d horizontal;
    Eigen::Vector3d vertical;
    Eigen::Vector3d optical;
    double rho0;
    double rho1;
    double rho2;
    double linearity;
};

camera_terms camera_terms_of(const parameter_map_for_mesh& params)
{
    // The values are matched to the members of camera_terms by position, so both orders have to
    // change together.
    return {
        vector_of(params, PARAM_C_0, PARAM_C_1, PARAM_C_2),
        direction_of(params, PARAM_A_TH, PARAM_A_PH),
        vector_of(params, PARAM_H_0, PARAM_H_1, PARAM_H_2),
        vector_of(params, PARAM_V_0, PARAM_V_1, PARAM_V_2),
        direction_of(params, PARAM_O_TH, PARAM_O_PH),
        param_or_zero(params, PARAM_RHO_0),
        param_or_zero(params, PARAM_RHO_1),
        param_or_zero(params, PARAM_RHO_2),
        param_or_zero(params, PARAM_L),
    };
}

void write_vector(parameter_map_for_mesh& params, const Eigen::Vector3d& value, parameter_name_for_mesh_ x,
                  parameter_name_for_mesh_ y, parameter_name_for_mesh_ z)
{
    // Indexing adds entries that were absent, so a turned map holds all of these names even if the
    // text gave only some.
    params[x] = value.x();
    params[y] = value.y();
    params[z] = value.z();
}

void write_direction(parameter_map_for_mesh& params, const Eigen::Vector3d& value, parameter_name_for_mesh_ theta,
                     parameter_name_for_mesh_ phi)
{
    double polar = 0;
    double azimuth = 0;
    // Only the direction survives the conversion to angles; the vector's length is lost, which
    // does no harm to unit vectors.
    thph_from_vec_for_mesh(polar, azimuth, value);
    params[theta] = polar;
    params[phi] = azimuth;
}

// Component of image vector made perpendicular to the pointing axis, as a
// unit vector; not finite when the image vector lies along the axis.
Eigen::Vector3d perpendicular_unit(const Eigen::Vector3d& image_vector, const Eigen::Vector3d& pointing)
{
    // For a unit pointing vector the length of this cross product equals that of the perpendicular
    // part, so dividing by it gives a unit vector. With pointing (0, 0, 1) and image vector (3, 0,
    // 4) the product is (0, 3, 0), the perpendicular part (3, 0, 0) and the result (1, 0, 0).
    const Eigen::Vector3d across = pointing.cross(image_vector);
    return (image_vector - dot(pointing, image_vector) * pointing) / std::sqrt(dot(across, across));
}

// The axes of pitch, yaw and roll, in this order.
enum class turn_axis { image_right, image_down, pointing };

// Returns a copy of params with the camera's vectors rotated by angle, in radians, about one of
// its own axes. The axis is fixed before any vector moves, so all of them turn about the same
// line. The camera centre stays where it is, and parameters that are not vectors, such as the
// distortion terms, come through in the copy.
parameter_map_for_mesh turned(double angle, const parameter_map_for_mesh& params, turn_axis axis)
{
    const camera_terms camera = camera_terms_of(params);
    Eigen::Vector3d pointing = camera.pointing;
    Eigen::Vector3d horizontal = camera.horizontal;
    Eigen::Vector3d vertical = camera.vertical;
    Eigen::Vector3d optical = camera.optical;

    const Eigen::Vector3d n = axis == turn_axis::image_right ? perpendicular_unit(horizontal, pointing)
                              : axis == turn_axis::image_down ? perpendicular_unit(vertical, pointing)
                                                              : pointing;
    if (n.allFinite()) {
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        const auto turn = [&](const Eigen::Vector3d& x) -> Eigen::Vector3d {
            // Rodrigues' rotation formula, which needs n to be a unit vector. A quarter turn about
            // (0, 0, 1) takes (1, 0, 0) to (0, 1, 0).
            return c * x + s * n.cross(x) + (1 - c) * dot(n, x) * n;
        };
        // A roll turns about the pointing axis itself, which would come out unchanged apart from
        // rounding.
        if (axis != turn_axis::pointing) {
            pointing = turn(pointing);
        }
        horizontal = turn(horizontal);
        vertical = turn(vertical);
        optical = turn(optical);
    } else {
        // No axis to turn about: the calibration keeps its orientation rather
        // than carrying non-numbers into every pixel.
        const bool pitch = axis == turn_axis::image_right;
        // A roll uses the pointing vector directly as its axis, so a degenerate image vector can
        // only stop pitch or yaw.
        const Eigen::Vector3d& culprit = pitch ? horizontal : vertical;
        std::cout << (pitch ? "Pitch left out, horizontal image vector parallel to the pointing axis: ("
                            : "Yaw left out, vertical image vector parallel to the pointing axis: (")
                  << culprit.x() << ", " << culprit.y() << ", " << culprit.z() << ")" << std::endl;
    }

    parameter_map_for_mesh result = params;
    write_vector(result, camera.centre, PARAM_C_0, PARAM_C_1, PARAM_C_2);
    write_vector(result, horizontal, PARAM_H_0, PARAM_H_1, PARAM_H_2);
    write_vector(result, vertical, PARAM_V_0, PARAM_V_1, PARAM_V_2);
    write_direction(result, optical, PARAM_O_TH, PARAM_O_PH);
    write_direction(result, pointing, PARAM_A_TH, PARAM_A_PH);
    return result;
}

} // namespace

// ---- The model -----------------------------------------------------------

velorum_cal_file_for_mesh::velorum_cal_file_for_mesh(float distance) : stitch_distance(distance) {}

velorum_cal_file_for_mesh::~velorum_cal_file_for_mesh() = default;

void load_cal_file(unsigned long long address, std::stringstream& stream)
{
    const char* block = reinterpret_cast<const char*>(static_cast<uintptr_t>(address));
    // Written with an explicit length, so zero bytes are copied like any others and the text needs
    // no terminator. All CALIBRATION_BLOCK_SIZE bytes at the address must be readable.
    stream.write(block, static_cast<std::streamsize>(CALIBRATION_BLOCK_SIZE));
}

velorum_status_t lens_type_check(velorum_camera_struct& camera, std::istringstream& value)
{
    // str() gives the stream's whole content whatever its read position. Text that begins with no
    // number reads as 0 and passes as lens 0.
    const std::string text = value.str();
    // Stored before the check, so a refused lens number stays in the record.
    camera.lens = leading_integer(text);
    if (camera.lens >= 0 && camera.lens <= 2) {
        return VELORUM_STATUS_OK;
    }
    std::cout << "Lens expects 0, 1 or 2, got: '" << camera.lens << "', in value: " << text << std::endl;
    return VELORUM_STATUS_INVALID_VALUE;
}

velorum_status_t velorum_cal_file_for_mesh::load_cal(unsigned long long address)
{
    // Emptying both lists lets the same object load another calibration without mixing the two.
    camera_params.clear();
    cameras.clear();
    std::stringstream text;
    load_cal_file(address, text);

    velorum_status_t status = VELORUM_STATUS_OK;
    // Lives across all lines: each size record is a snapshot of the values read so far.
    velorum_camera_struct running{0, 0, 0.0f, 0};
    std::string line;
    while (std::getline(text, line)) {
        line_reading reading = read_line(line, running);
        if (reading.status != VELORUM_STATUS_OK) {
            // One bad line makes the whole load report failure, and later good lines do not clear
            // it. Reading goes on regardless, so the lists are filled even then.
            status = reading.status;
        }
        if (reading.parameter_line) {
            camera_params.push_back(std::move(reading.parameters));
        } else {
            // Blank lines and the zero bytes after the text land here too, so cameras can hold
            // more records than there are cameras. The order of the lines alone decides which
            // record belongs to which parameter map.
            cameras.push_back(running);
        }
    }
    return status;
}

// Counts parameter lines; surplus size records do not add cameras.
unsigned long velorum_cal_file_for_mesh::num_cams() const { return camera_params.size(); }

int32_t velorum_cal_file_for_mesh::cam_width(unsigned long index) const
{
    // Both bounds are needed: the list of records may be longer than the camera count, or shorter
    // when a parameter line has no record to go with it.
    if (index >= num_cams() || index >= cameras.size()) {
        std::cout << "invalid camera id: " << index << std::endl;
        return -1;
    }
    return cameras[index].width;
}

int32_t velorum_cal_file_for_mesh::cam_height(unsigned long index) const
{
    if (index >= num_cams() || index >= cameras.size()) {
        std::cout << "invalid camera id: " << index << std::endl;
        return -1;
    }
    return cameras[index].height;
}

// The camera and adjustment checks of a projection; their messages name the value.
velorum_status_t velorum_cal_file_for_mesh::check_projection(unsigned long camera, bool fine,
                                                             const Eigen::VectorXd& params) const
{
    // projection_of indexes camera_params without a check of its own, so this test has to come
    // first.
    if (camera >= num_cams()) {
        std::cout << "invalid camera id: " << camera << std::endl;
        return VELORUM_STATUS_UNUSABLE;
    }
    // The adjustments may be missing altogether when fine is false, because they are not read
    // then.
    if (fine && params.size() < 5) {
        std::cout << "Fine tuning needs 5 parameters, got: " << params.size() << std::endl;
        return VELORUM_STATUS_INVALID_VALUE;
    }
    return VELORUM_STATUS_OK;
}

avsp_projection velorum_cal_file_for_mesh::projection_of(unsigned long camera, bool fine,
                                                         const Eigen::VectorXd& params) const
{
    // Rotation and translation start at zero and stay so here; all turning is done on the camera's
    // parameters instead. A zero rotation becomes the identity matrix.
    project_struct_t settings{camera_params[camera], 0.0, 0.0, Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
    if (fine) {
        // Each turn works on the result of the one before, so yaw and roll use axes that have
        // already moved. Rotations do not commute, and another order would give a different
        // orientation for the same angles.
        const parameter_map_for_mesh pitched = parameter_pitch(params[0] * PI / 180, camera_params[camera]);
        const parameter_map_for_mesh yawed = parameter_yaw(params[1] * PI / 180, pitched);
        settings.param_map = parameter_roll(params[2] * PI / 180, yawed);
        settings.offset_x = params[3];
        settings.offset_y = params[4];
    }
    // Each point is the direction times the distance, then times 1000 length units.
    return projection_terms(settings, stitch_distance);
}

namespace {

// Holds its own copy of the terms, so it stays usable when the model loads another calibration or
// is destroyed.
class avsp_batch_projection : public cal_projection {
public:
    explicit avsp_batch_projection(const avsp_projection& camera) : camera_(camera) {}
    void project_directions(const double* x, const double* y, const double* z, int64_t count, double* u,
                            double* v) const override
    {
        avsp_project_directions(camera_, x, y, z, count, u, v);
    }

private:
    avsp_projection camera_;
};

} // namespace

std::unique_ptr<cal_projection> velorum_cal_file_for_mesh::prepare_projection(unsigned long camera, bool fine,
                                                                              const Eigen::VectorXd& params,
                                                                              velorum_status_t& status)
{
    // Written on every path, so the caller can rely on status 0 going together with a projection.
    status = check_projection(camera, fine, params);
    if (status != VELORUM_STATUS_OK) {
        return nullptr;
    }
    return std::make_unique<avsp_batch_projection>(projection_of(camera, fine, params));
}

// ---- Projection -----------------------------------------------------------

Eigen::Vector3d vec_from_thph_for_mesh(double theta, double phi)
{
    // theta is the angle from the z axis and phi the angle around it, counted from x: theta = pi/2
    // and phi = 0 give (1, 0, 0).
    return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

void thph_from_vec_for_mesh(double& theta, double& phi, const Eigen::Vector3d& v)
{
    phi = std::atan2(v.y(), v.x());
    // The arctangent form works for a vector of any length and stays accurate close to the z axis,
    // where an arccosine would lose digits. theta lies in 0..pi; (0, 0, -2) gives theta = pi and
    // phi = 0.
    theta = std::atan2(std::sqrt(v.x() * v.x() + v.y() * v.y()), v.z());
}

Eigen::Matrix3d rodri_to_mat_for_mesh(const Eigen::Vector3d& r)
{
    // The direction of r is the rotation axis and its length the angle in radians. k is the matrix
    // form of the cross product with r.
    const double theta = std::sqrt(dot(r, r));
    Eigen::Matrix3d k;
    k << 0, -r.z(), r.y(),
         r.z(), 0, -r.x(),
         -r.y(), r.x(), 0;
    const Eigen::Matrix3d k2 = k * k;
    const Eigen::Matrix3d identity = Eigen::Matrix3d::Identity();
    if (theta > 1e-8) {
        return identity + (std::sin(theta) / theta) * k + ((1 - std::cos(theta)) / (theta * theta)) * k2;
    }
    // For tiny angles sin(theta)/theta tends to 1 and (1 - cos(theta))/theta^2 to 1/2. Using these
    // limits avoids dividing by zero, and r = 0 gives exactly the identity.
    return identity + k + k2 / 2;
}

// Finds the smallest positive angle at which chi * (1 + rho0 + rho1 * chi^2 + rho2 * chi^4) stops
// growing or falling, that is where its derivative (1 + rho0) + 3 * rho1 * x + 5 * rho2 * x^2,
// with x = chi^2, is zero. Returns 1e12 when there is no such angle.
double clip_chi(double rho0, double rho1, double rho2)
{
    constexpr double NO_LIMIT = 1e12;
    // rho2 is negligible beside rho1, so the equation is linear in x. With rho0 = 0, rho1 = -1/3
    // and rho2 = 0, x is -1 / -1 = 1 and the limit 1. If both are exactly 0 the test fails, and
    // the delta of 0 below gives no limit.
    if (std::abs(rho1) * 1e-12 > std::abs(rho2)) {
        if (std::abs(rho1) <= 1e-12) {
            return NO_LIMIT;
        }
        double x = -(1 + rho0);
        if (std::abs(3 * rho1) >= 1e-9) {
            x /= 3 * rho1;
        }
        return x > 0 ? std::sqrt(x) : NO_LIMIT;
    }
    // Discriminant of the quadratic in x. For rho0 = 0, rho1 = 0 and rho2 = -0.2 it is 4; the
    // roots are -1 and 1, and only the positive one counts, giving a limit of 1.
    const double delta = 9 * rho1 * rho1 - 20 * rho2 * (1 + rho0);
    if (delta <= 0) {
        return NO_LIMIT;
    }
    double x1 = -3 * rho1 + std::sqrt(delta);
    double x2 = -3 * rho1 - std::sqrt(delta);
    if (std::abs(10 * rho2) >= 1e-9) {
        x1 /= 10 * rho2;
        x2 /= 10 * rho2;
    }
    double result = x1 > 0 ? std::sqrt(x1) : NO_LIMIT;
    // With two positive roots the nearer one is the limit, since the curve already turns there.
    if (x2 > 0) {
        result = std::min(std::sqrt(x2), result);
    }
    return result;
}

// Does the map lookups, the angle conversions and the limits once, so that projecting a point
// needs only plain numbers.
avsp_projection projection_terms(const project_struct_t& settings, double scale)
{
    const camera_terms camera = camera_terms_of(settings.param_map);
    const Eigen::Matrix3d r = rodri_to_mat_for_mesh(settings.rotation);
    avsp_projection terms{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            terms.rotation[i][j] = r(i, j);
        }
        terms.translation[i] = settings.translation[i];
        terms.centre[i] = camera.centre[i];
        terms.pointing[i] = camera.pointing[i];
        terms.horizontal[i] = camera.horizontal[i];
        terms.vertical[i] = camera.vertical[i];
        terms.optical[i] = camera.optical[i];
    }
    terms.rho0 = camera.rho0;
    terms.rho1 = camera.rho1;
    terms.rho2 = camera.rho2;
    terms.linearity = camera.linearity;
    const double two_l = 2 * std::abs(camera.linearity);
    // The limit is pi / (2 * |linearity|), for instance pi/2 for a linearity of 1. A linearity
    // near 0 would divide by almost nothing, so pi is used there.
    terms.chi_max = two_l >= 1e-9 ? PI / two_l : PI;
    terms.f_max = clip_chi(camera.rho0, camera.rho1, camera.rho2);
    terms.offset_x = settings.offset_x;
    terms.offset_y = settings.offset_y;
    terms.scale = scale;
    return terms;
}

bool project_points(Eigen::VectorXd& u, Eigen::VectorXd& v, const Eigen::MatrixXd& points,
                    const project_struct_t& settings)
{
    const Eigen::Index count = points.rows();
    // Both outputs are resized to one entry per point, and whatever they held is lost; no points
    // leave them empty.
    u.resize(count);
    v.resize(count);
    if (count == 0) {
        return true;
    }
    // A scale of 1 takes the points as they are, unlike projection_of, which passes the stitch
    // distance. The points matrix must have three columns.
    const avsp_projection terms = projection_terms(settings, 1.0);
    for (Eigen::Index i = 0; i < count; ++i) {
        avsp_project_point(terms, points(i, 0), points(i, 1), points(i, 2), u[i], v[i]);
    }
    return true;
}

parameter_map_for_mesh parameter_pitch(double angle, const parameter_map_for_mesh& params)
{
    // The angle is in radians, and params itself is not changed. The axis is the part of the
    // horizontal image vector perpendicular to the pointing axis.
    return turned(angle, params, turn_axis::image_right);
}

parameter_map_for_mesh parameter_yaw(double angle, const parameter_map_for_mesh& params)
{
    // Like the pitch, but about the perpendicular part of the vertical image vector.
    return turned(angle, params, turn_axis::image_down);
}

parameter_map_for_mesh parameter_roll(double angle, const parameter_map_for_mesh& params)
{
    // Turns the image vectors and the optical axis around a pointing direction that stays put, and
    // unlike the other two needs no perpendicular part.
    return turned(angle, params, turn_axis::pointing);
}
