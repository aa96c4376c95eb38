/*
 * Reads a panorama project from a calibration block line by line, builds a list of cameras from
 * it, and turns one chosen camera into the settings that map directions to pixels. load_cal keeps
 * a load_state across lines, because comment lines such as #-viewpoint or #-dummyimage affect the
 * image lines after them. The "o" and "i" lines are read by separate methods but share the steps
 * that complete distortion, crop, shear and rotation before a camera joins images.
 * prepare_projection then combines such a camera with the panorama's size and field of view, so
 * loading must come first.
 */
#include "velorum_cal_ptgui.h"

#include "velorum_cal_ptgui_project.h"

#include <unsupported/Eigen/Polynomials>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <sstream>

namespace {

constexpr double PI = 3.141592653589793;

// Positions in the two-value vectors.
constexpr Eigen::Index WIDTH = 0;
constexpr Eigen::Index HEIGHT = 1;
constexpr Eigen::Index X = 0;
constexpr Eigen::Index Y = 1;

// Threshold below which a scale, a code or a coefficient counts as zero.
constexpr double NEGLIGIBLE = 1e-9;

// Zero bytes separate like white space: the zero fill of the calibration block
// must not stick to the last word of a text that has no final line feed.
bool is_separator(int ch)
{
    // The argument comes from istream::get(), which yields 0 to 255 for a character, so it lies in
    // the range isspace accepts. A carriage return counts as a space, so lines ended by "\r\n"
    // read the same.
    return ch == '\0' || std::isspace(ch);
}

// Reads the next white-space delimited token. A double-quoted part, spaces
// included, belongs to the token it starts in, so that a file name such as
// n"front final.jpg" stays one token and no piece of it reads as a variable.
bool next_token(std::istream& in, std::string& token)
{
    // A true result means the token holds at least one character, because the first one found is
    // not a separator. The callers rely on this when they take token[0] and substr(1) without a
    // check.
    token.clear();
    int ch = in.get();
    while (ch != EOF && is_separator(ch)) {
        ch = in.get();
    }
    if (ch == EOF) {
        return false;
    }
    bool quoted = false;
    do {
        if (ch == '"') {
            // The quote characters stay in the token and only switch the mode. A quote that is
            // never closed runs to the end of the line.
            quoted = !quoted;
        } else if (!quoted && is_separator(ch)) {
            break;
        }
        token.push_back(static_cast<char>(ch));
        ch = in.get();
    } while (ch != EOF);
    return true;
}

bool is_digit(std::string_view text, std::size_t i)
{
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
}

// Accepts an optional sign followed by a digit, or by a point and a digit: "-3", "+.5" and "7abc"
// pass, while "." and "+-5" do not. It also keeps out words such as "inf" and "nan", which
// from_chars would take as numbers.
bool starts_with_number(std::string_view text)
{
    const std::size_t start = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
    return is_digit(text, start) || (start < text.size() && text[start] == '.' && is_digit(text, start + 1));
}

// A decimal number from the start of text; what follows it is ignored, and a
// text that does not start with a number reads as 0.
double read_number(std::string_view text)
{
    if (!starts_with_number(text)) {
        return 0.0;
    }
    const bool negative = text[0] == '-';
    // from_chars takes no leading plus, so the sign is skipped here and a minus is put back at the
    // end. "-2.5mm" is read as 2.5 and returned as -2.5.
    const char* first = text.data() + (negative || text[0] == '+' ? 1 : 0);
    double value = 0.0;
    const auto [end, error] = std::from_chars(first, text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range) {
        // Too large or too small for a double: infinity or zero, as the C library reads it.
        value = std::strtod(std::string(first, end).c_str(), nullptr);
    }
    return negative ? -value : value;
}

// A whole number from the start of text; a text that does not start with one
// in the range of int reads as 0.
int read_integer(std::string_view text)
{
    if (!text.empty() && text[0] == '+') {
        text.remove_prefix(1);
    }
    int value = 0;
    // Digits are read up to the first other character, so "1920.5" gives 1920. "99999999999" does
    // not fit an int and gives 0.
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc()) {
        return 0;
    }
    return value;
}

// The readers of one variable: an empty value text leaves the field as it was.
void read_value(std::string_view value, double& field)
{
    if (!value.empty()) {
        field = read_number(value);
    }
}

void read_degrees(std::string_view value, double& field)
{
    if (!value.empty()) {
        field = read_number(value) * PI / 180;
    }
}

// Camera angles get 1e-10 degree so that no camera looks exactly along an axis.
void read_angle(std::string_view value, double& field)
{
    if (!value.empty()) {
        field = (read_number(value) + 1e-10) * PI / 180;
    }
}

// Codes are read as doubles, so they are compared within a tolerance. Code 0 is the one treated as
// rectilinear when scales and projection settings are computed.
bool is_supported_projection(double code)
{
    return std::abs(code) < NEGLIGIBLE || std::abs(code - 2) < NEGLIGIBLE || std::abs(code - 3) < NEGLIGIBLE;
}

// An empty value keeps the projection already in the field, which for an "o" line comes from the
// defaults. An unsupported code leaves the field untouched, and its status ends the whole load.
velorum_status_t read_projection(std::string_view value, double& projection)
{
    if (value.empty()) {
        return VELORUM_STATUS_OK;
    }
    const double code = read_number(value);
    if (!is_supported_projection(code)) {
        std::ostringstream shown;  // the default format, whatever the console stream is set to
        shown << code;
        std::cout << "Image projection " << shown.str() << " not supported (only 0,2,3)" << '\n';
        return VELORUM_STATUS_UNUSABLE;
    }
    projection = code;
    return VELORUM_STATUS_OK;
}

// The variables that both image kinds read alike (the crop list aside).
velorum_status_t read_image_variable(pt_cal::image_& image, char letter, std::string_view value)
{
    switch (letter) {
    case 'w': read_value(value, image.size(WIDTH)); break;
    case 'h': read_value(value, image.size(HEIGHT)); break;
    case 'f': return read_projection(value, image.projection);
    case 'v': read_degrees(value, image.fov); break;
    case 'y': read_angle(value, image.yaw_rad); break;
    case 'p': read_angle(value, image.pitch_rad); break;
    case 'r': read_angle(value, image.roll_rad); break;
    case 'a': read_value(value, image.rho(0)); break;
    case 'b': read_value(value, image.rho(1)); break;
    case 'c': read_value(value, image.rho(2)); break;
    case 'd': read_value(value, image.pan(X)); break;
    case 'e': read_value(value, image.pan(Y)); break;
    case 'g': read_value(value, image.shear(0)); break;
    case 't': read_value(value, image.shear(1)); break;
    default: break;  // letters of no concern to the camera model
    }
    return VELORUM_STATUS_OK;
}

bool is_reference(std::string_view value)
{
    return !value.empty() && value[0] == '=';
}

// The starting point of an "i" line: every field zero.
pt_cal::image_ zero_image()
{
    pt_cal::image_ image;
    image.size = Eigen::RowVectorXd::Zero(2);
    image.rho = Eigen::RowVectorXd::Zero(4);
    image.shear = Eigen::RowVectorXd::Zero(2);
    image.pan = Eigen::RowVectorXd::Zero(2);
    return image;
}

// Drops the fraction, so 1919.9 gives 1919. Values beyond the int32_t range are held at its ends,
// since casting them directly would be undefined behaviour.
int32_t truncate_to_int(double value)
{
    if (value >= static_cast<double>(std::numeric_limits<int32_t>::max())) {
        return std::numeric_limits<int32_t>::max();
    }
    if (value <= static_cast<double>(std::numeric_limits<int32_t>::min())) {
        return std::numeric_limits<int32_t>::min();
    }
    return static_cast<int32_t>(value);
}

// Matrix products written out term by term, so that the result does not
// depend on whether the vector unit fuses multiply-adds.
Eigen::Matrix3d product(const Eigen::Matrix3d& l, const Eigen::Matrix3d& r)
{
    Eigen::Matrix3d m;
    for (Eigen::Index i = 0; i < 3; ++i) {
        for (Eigen::Index j = 0; j < 3; ++j) {
            m(i, j) = l(i, 0) * r(0, j) + l(i, 1) * r(1, j) + l(i, 2) * r(2, j);
        }
    }
    return m;
}

// The cut-off test for "o" lines. It differs from reaches_threshold, used for "i" lines, only for
// a coefficient whose size is exactly the threshold.
bool exceeds_threshold(double coefficient)
{
    return std::abs(coefficient) > NEGLIGIBLE;
}

bool reaches_threshold(double coefficient)
{
    return std::abs(coefficient) >= NEGLIGIBLE;
}

// The smallest positive real root below 1000 of R'(r) = d + 2c r + 3b r^2 + 4a r^3,
// cut at the highest coefficient that counts as non-zero; 1000 when there is none.
double validity_radius(double a, double b, double c, double d, bool (*counts)(double))
{
    const double coefficients[4] = {d, c, b, a};
    int degree = 0;
    // Finds the highest power that counts. The solver divides by the leading coefficient, so a
    // negligible one must not be passed on as the leading term.
    for (int i = 3; i > 0 && degree == 0; --i) {
        if (counts(coefficients[i])) {
            degree = i;
        }
    }
    double radius = 1000;
    // Only the constant d is left, so the derivative has no root and the upper bound stands.
    if (degree == 0) {
        return radius;
    }
    Eigen::VectorXd derivative(degree + 1);
    for (int i = 0; i <= degree; ++i) {
        // Differentiating d r + c r^2 + b r^3 + a r^4 multiplies the coefficient at index i by i +
        // 1. With a = b = 0 and c = -0.25, d is 1.25 and R'(r) = 1.25 - 0.5 r, so the radius
        // returned is 2.5.
        derivative(i) = (i + 1) * coefficients[i];
    }
    const Eigen::PolynomialSolver<double, Eigen::Dynamic> solver(derivative);
    for (const std::complex<double>& root : solver.roots()) {
        // The solver returns complex numbers, so a root counts as real when its imaginary part is
        // almost zero. Taking the smallest positive root gives the first radius at which the
        // distortion curve stops rising or falling.
        if (std::abs(root.imag()) < 1e-12 && root.real() > 0 && root.real() < radius) {
            radius = root.real();
        }
    }
    return radius;
}

void complete_distortion(pt_cal::image_& image, bool (*counts)(double))
{
    const double a = image.rho(0);
    const double b = image.rho(1);
    const double c = image.rho(2);
    // The fourth coefficient makes the four add up to 1, so that radius 1 maps to itself: R(1) = a
    // + b + c + d = 1.
    const double d = 1 - (a + b + c);
    image.rho(3) = d;
    image.max_radius = validity_radius(a, b, c, d, counts);
}

// The crop moves the lens centre by the crop's offset from the image centre.
void apply_crop(pt_cal::image_& image, const Eigen::Matrix2d& crop, bool cropped)
{
    // Without a crop the whole image serves as the crop, so that the shear and scale computations
    // can use crop_size in either case.
    if (!cropped) {
        image.crop_size = image.size;
        return;
    }
    const double left = crop(0, 0);
    const double right = crop(1, 0);
    const double top = crop(0, 1);
    const double bottom = crop(1, 1);
    // For an image 4000 wide cropped from 100 to 3700, the shift is (100 + 3700 - 4000) / 2 = -100
    // and the crop width becomes 3600. The shift is added to the pan read from the line, so this
    // step must run once per camera.
    image.pan(X) += (left + right - image.size(WIDTH)) / 2;
    image.pan(Y) += (top + bottom - image.size(HEIGHT)) / 2;
    image.crop_size = Eigen::RowVectorXd(2);
    image.crop_size << right - left, bottom - top;
}

// A side of zero length leaves its shear term at 0 instead of dividing by it.
double shear_term(double shear, double side)
{
    return side == 0 ? 0.0 : shear / side;
}

void build_shear(pt_cal::image_& image)
{
    Eigen::RowVectorXd terms(2);
    // The terms are crossed on purpose of the matrix layout: the first is divided by the crop
    // height and the second by its width, which turns pixel amounts into slopes.
    terms << shear_term(image.shear(0), image.crop_size(HEIGHT)), shear_term(image.shear(1), image.crop_size(WIDTH));
    image.shear_transform = pt_cal::shear_matrix(terms);
}

// Roll, pitch, yaw, with y and z turned round: the camera looks along +z.
Eigen::Matrix3d rotation_of(const pt_cal::image_& image)
{
    // The factors act on a row vector from left to right, so roll comes first and yaw last.
    // Negating two columns afterwards keeps the determinant at 1, so the result is still a
    // rotation.
    Eigen::Matrix3d r = product(product(pt_cal::roll_matrix(image.roll_rad), pt_cal::pitch_matrix(image.pitch_rad)),
                                pt_cal::yaw_matrix(image.yaw_rad));
    r.col(1) = -r.col(1);
    r.col(2) = -r.col(2);
    return r;
}

// The steps both image kinds share; leaves the rotation in camera_matrix.
void derive_camera(pt_cal::image_& image, const Eigen::Matrix2d& crop, bool cropped, bool (*counts)(double))
{
    complete_distortion(image, counts);
    apply_crop(image, crop, cropped);
    // Divides by the sides of crop_size and therefore has to follow apply_crop.
    build_shear(image);
    image.camera_matrix = rotation_of(image);
}

}  // namespace

// What one line leaves behind for later ones during a single load_cal call. The viewpoint, the
// file size and the crop bounds stay until another line replaces them; whether the crop is applied
// is decided separately for each image line.
struct pt_cal::load_state {
    image_ defaults;
    bool dummy_pending = false;
    bool image_lines_read = false;  // an "i" line has been accepted
    int file_width = -1;
    int file_height = -1;
    Eigen::RowVectorXd viewpoint = Eigen::RowVectorXd::Zero(5);
    Eigen::Matrix2d crop = Eigen::Matrix2d::Zero();
};

pt_cal::pt_cal() = default;
pt_cal::~pt_cal() = default;

velorum_status_t pt_cal::load_cal(unsigned long long address)
{
    const char* block = reinterpret_cast<const char*>(address);
    // The copy takes the full block, zero bytes included, so address must point to at least
    // CALIBRATION_BLOCK_SIZE readable bytes. Zero fill after the last line feed becomes a line
    // without tokens, which read_line passes over.
    std::istringstream text(std::string(block, CALIBRATION_BLOCK_SIZE));
    load_state state;
    global_params_init(state.defaults);
    std::string line;
    while (std::getline(text, line)) {
        const velorum_status_t status = read_line(line, state);
        // The first failing line ends the load. Cameras accepted before it remain in images.
        if (status != VELORUM_STATUS_OK) {
            return status;
        }
    }
    return VELORUM_STATUS_OK;
}

velorum_status_t pt_cal::read_line(const std::string& line, load_state& state)
{
    std::istringstream words(line);
    std::string kind;
    next_token(words, kind);
    if (kind == "p") {
        panorama_read(words);
    } else if (kind == "o") {
        // Once an "i" line has been accepted, later "o" lines are skipped, while cameras already
        // taken from earlier "o" lines stay.
        if (!state.image_lines_read) {
            return pts_read(words, state);
        }
    } else if (kind == "#-dummyimage") {
        state.dummy_pending = true;
    } else if (kind == "#-viewpoint") {
        std::string word;
        for (Eigen::Index i = 0; i < state.viewpoint.size(); ++i) {
            // Missing numbers read as 0, so a short line replaces the whole viewpoint instead of
            // keeping parts of the previous one.
            state.viewpoint(i) = next_token(words, word) ? read_number(word) : 0.0;
        }
    } else if (kind == "#-imgfile") {
        std::string word;
        state.file_width = next_token(words, word) ? read_integer(word) : 0;
        state.file_height = next_token(words, word) ? read_integer(word) : 0;
    } else if (kind == "i") {
        const velorum_status_t status = pts_read_1(words, state);
        if (status != VELORUM_STATUS_OK) {
            return status;
        }
        state.image_lines_read = true;
    }
    return VELORUM_STATUS_OK;
}

void pt_cal::panorama_read(std::istream& line)
{
    // A further panorama line starts its size again from zero, whereas pano_fov keeps its value
    // unless the line has a v.
    pano_size = Eigen::RowVectorXd::Zero(2);
    std::string token;
    while (next_token(line, token)) {
        // For a token of one letter this is an empty text, which the readers take as "leave the
        // field alone".
        const std::string_view value = std::string_view(token).substr(1);
        switch (token[0]) {
        case 'w': read_value(value, pano_size(WIDTH)); break;
        case 'h': read_value(value, pano_size(HEIGHT)); break;
        case 'v': read_degrees(value, pano_fov); break;
        default: break;  // the panorama's own projection (f) plays no part
        }
    }
}

velorum_status_t pt_cal::pts_read(std::istream& line, load_state& state)
{
    // Starts from a copy of the defaults, then takes the size from the last #-imgfile line
    // instead. A w or h on the line itself can still override that size.
    image_ image = state.defaults;
    image.size(WIDTH) = state.file_width;
    image.size(HEIGHT) = state.file_height;
    bool cropped = false;
    std::string token;
    while (next_token(line, token)) {
        const std::string_view value = std::string_view(token).substr(1);
        if (value == "=0") {
            continue;  // "same as the defaults": the image keeps what it started with
        }
        const velorum_status_t status =
            token[0] == 'C' ? pts_read_2(token, state.crop, cropped) : read_image_variable(image, token[0], value);
        if (status != VELORUM_STATUS_OK) {
            return status;
        }
    }
    // The line after a #-dummyimage mark adds no camera; it becomes the starting point of later
    // "o" lines. Its derived values are not computed here, because each of those lines may change
    // the inputs and derives its own.
    if (state.dummy_pending) {
        state.defaults = image;
    } else {
        pts_read_cal(image, state.viewpoint, state.crop, cropped);
    }
    state.dummy_pending = false;
    return VELORUM_STATUS_OK;
}

velorum_status_t pt_cal::pts_read_1(std::istream& line, load_state& state)
{
    image_ image = zero_image();
    bool cropped = false;
    bool unresolved = false;  // reported once the whole line has been read
    std::string token;
    while (next_token(line, token)) {
        const char letter = token[0];
        const std::string_view value = std::string_view(token).substr(1);
        velorum_status_t status = VELORUM_STATUS_OK;
        switch (letter) {
        case 'C':
            cropped = true;
            status = id_equal_c(token, state.crop);
            break;
        // A failed reference is only noted, and the rest of the line is still read. A faulty crop
        // list or projection further on therefore returns its own status instead of the one for
        // the reference.
        case 'v': unresolved |= pts_read_fov(image, value) != VELORUM_STATUS_OK; break;
        case 'a':
        case 'b':
        case 'c': unresolved |= pts_read_rho(image, letter - 'a', value) != VELORUM_STATUS_OK; break;
        case 'd': unresolved |= pts_read_pan(image, X, value) != VELORUM_STATUS_OK; break;
        case 'e': unresolved |= pts_read_pan(image, Y, value) != VELORUM_STATUS_OK; break;
        case 'g': unresolved |= pts_read_shear(image, 0, value) != VELORUM_STATUS_OK; break;
        case 't': unresolved |= pts_read_shear(image, 1, value) != VELORUM_STATUS_OK; break;
        default: status = read_image_variable(image, letter, value); break;
        }
        if (status != VELORUM_STATUS_OK) {
            return status;
        }
    }
    if (unresolved) {
        return VELORUM_STATUS_UNUSABLE;
    }
    // Runs only when the references were resolved. The camera enters images at this point, so a
    // line cannot refer to itself, only to cameras before it.
    pts_param_cal(image, state.crop, cropped);
    return VELORUM_STATUS_OK;
}

velorum_status_t pt_cal::pts_read_2(const std::string& token, Eigen::Matrix2d& crop, bool& cropped)
{
    cropped = true;
    return id_equal_c(token, crop);
}

velorum_status_t id_equal_c(const std::string& token, Eigen::Matrix2d& crop)
{
    const std::string_view list = std::string_view(token).substr(1);
    // Exactly three commas mean four fields, which is what the loop below depends on. An empty
    // field passes this test and reads as 0.
    if (std::count(list.begin(), list.end(), ',') != 3) {
        std::cout << "C parameter incorrectly defined - expect (2,2) got: " << token << '\n';
        return VELORUM_STATUS_INVALID_VALUE;
    }
    double bounds[4];  // left, right, top, bottom
    std::size_t start = 0;
    for (double& bound : bounds) {
        const std::size_t comma = std::min(list.find(',', start), list.size());
        bound = read_number(list.substr(start, comma - start));
        start = comma + 1;
    }
    // The text order is left, right, top, bottom, but the matrix is filled row by row: row 0 holds
    // left and top, row 1 right and bottom. apply_crop reads it in this layout.
    crop << bounds[0], bounds[2], bounds[1], bounds[3];
    return VELORUM_STATUS_OK;
}

velorum_status_t pt_cal::pts_read_fov(image_& image, std::string_view value) const
{
    if (!is_reference(value)) {
        read_degrees(value, image.fov);
        return VELORUM_STATUS_OK;
    }
    const image_* source = referenced_image(value);
    if (source == nullptr) {
        return VELORUM_STATUS_UNUSABLE;
    }
    // The source already holds radians, so the value is copied without conversion.
    image.fov = source->fov;
    return VELORUM_STATUS_OK;
}

velorum_status_t pt_cal::pts_read_rho(image_& image, Eigen::Index i, std::string_view value) const
{
    return read_or_copy(image, &image_::rho, i, value);
}

velorum_status_t pt_cal::pts_read_pan(image_& image, Eigen::Index i, std::string_view value) const
{
    return read_or_copy(image, &image_::pan, i, value);
}

velorum_status_t pt_cal::pts_read_shear(image_& image, Eigen::Index i, std::string_view value) const
{
    return read_or_copy(image, &image_::shear, i, value);
}

// The member pointer selects which vector is used, so one routine serves distortion, pan and
// shear. When a reference cannot be resolved the field keeps its value and the caller gets the
// status.
velorum_status_t pt_cal::read_or_copy(image_& image, Eigen::RowVectorXd image_::*field, Eigen::Index i,
                                      std::string_view value) const
{
    if (!is_reference(value)) {
        read_value(value, (image.*field)(i));
        return VELORUM_STATUS_OK;
    }
    const image_* source = referenced_image(value);
    if (source == nullptr) {
        return VELORUM_STATUS_UNUSABLE;
    }
    (image.*field)(i) = (source->*field)(i);
    return VELORUM_STATUS_OK;
}

// "=N" names camera N, N read like any value; nullptr when N is not a whole
// number naming a camera read so far.
const pt_cal::image_* pt_cal::referenced_image(std::string_view value) const
{
    // Drops the leading "=", so callers must have checked is_reference first.
    const std::string_view number = value.substr(1);
    if (!starts_with_number(number)) {
        return nullptr;
    }
    const double index = read_number(number);
    // With three cameras loaded, "=2" and "=2.0" name the last one, while "=3", "=-1" and "=1.5"
    // give nullptr.
    if (!(index >= 0 && index < static_cast<double>(images.size()) && index == std::floor(index))) {
        return nullptr;
    }
    // The pointer leads into the images vector and may dangle after the next push_back, so callers
    // copy what they need at once.
    return &images[static_cast<std::size_t>(index)];
}

// The starting defaults for "o" lines, in force until a dummy image line replaces them. The
// matrices are left empty because they are derived for each camera later.
void pt_cal::global_params_init(image_& image)
{
    image.size = Eigen::RowVectorXd(2);
    image.size << 2000, 1000;
    image.crop_size = Eigen::RowVectorXd::Zero(2);
    image.rho = Eigen::RowVectorXd::Zero(4);
    image.shear = Eigen::RowVectorXd::Zero(2);
    image.pan = Eigen::RowVectorXd::Zero(2);
    image.shear_transform.resize(0, 0);
    image.camera_matrix.resize(0, 0);
    image.projection = 2;
    image.fov = 2 * PI;
    image.yaw_rad = 0;
    image.pitch_rad = 0;
    image.roll_rad = 0;
    image.max_radius = 1000;
}

void pt_cal::pts_read_cal(image_& image, const Eigen::RowVectorXd& viewpoint, const Eigen::Matrix2d& crop,
                          bool cropped)
{
    derive_camera(image, crop, cropped, exceeds_threshold);
    // The viewpoint holds x, y and z for the perspective matrix, then the yaw and pitch angles in
    // degrees. When all five are 0, both the turn and the perspective are identities and the
    // camera matrix keeps its values.
    const Eigen::Matrix3d turn = product(pitch_matrix(viewpoint(4) * PI / 180), yaw_matrix(viewpoint(3) * PI / 180));
    const Eigen::Matrix3d perspective = perspective_matrix(viewpoint(0), viewpoint(1), viewpoint(2));
    image.camera_matrix = product(product(turn, perspective), image.camera_matrix);
    images.push_back(image);
}

// The counterpart of pts_read_cal for "i" lines: no viewpoint is applied, and the other threshold
// test is used for the distortion.
void pt_cal::pts_param_cal(image_& image, const Eigen::Matrix2d& crop, bool cropped)
{
    derive_camera(image, crop, cropped, reaches_threshold);
    images.push_back(image);
}

unsigned long pt_cal::num_cams() const
{
    return images.size();
}

int32_t pt_cal::cam_width(unsigned long index) const
{
    if (index >= num_cams()) {
        std::cout << "pt_cal::cam_width() invalid camera id: " << index << '\n';
        return -1;
    }
    return truncate_to_int(images[index].size(WIDTH));
}

int32_t pt_cal::cam_height(unsigned long index) const
{
    if (index >= num_cams()) {
        std::cout << "pt_cal::cam_height() invalid camera id: " << index << '\n';
        return -1;
    }
    return truncate_to_int(images[index].size(HEIGHT));
}

pt_cal::scales pt_cal::scales_of(const image_& image) const
{
    // Without a panorama line there is no panorama width: the scales then fall back to their guards.
    const double pano_width = pano_size.size() > 0 ? pano_size(WIDTH) : 0.0;
    const double crop_width = image.crop_size(WIDTH);
    scales s;
    // Panorama pixels per radian: 2000 pixels over a full turn give about 318.3. A field of view
    // near zero would make the quotient blow up, so the plain width is used then.
    s.c = std::abs(pano_fov) < NEGLIGIBLE ? pano_width : pano_width / pano_fov;
    // A rectilinear image spreads with the tangent of the angle, other images with the angle
    // itself. A crop 2000 wide at 90 degrees gives d = 2000 / (2 tan 45) = 1000 when rectilinear,
    // and 2000 / (pi / 2), about 1273.2, otherwise.
    const double extent = std::abs(image.projection) < NEGLIGIBLE ? 2 * std::tan(image.fov / 2) : image.fov;
    s.d = std::abs(extent) < NEGLIGIBLE ? crop_width : crop_width / extent;
    // The ratio of camera scale to panorama scale, about 1273.2 / 318.3 = 4 for the numbers above.
    // Without a panorama width, c is 0 and d is used alone.
    s.f = std::abs(s.c) < NEGLIGIBLE ? s.d : s.d / s.c;
    // Half the shorter crop side: a 3600 x 2400 crop gives 1200.
    s.rho0 = std::min(image.crop_size(WIDTH), image.crop_size(HEIGHT)) / 2;
    return s;
}

velorum_status_t pt_cal::check_projection(unsigned long camera, bool fine, const Eigen::VectorXd& params) const
{
    if (camera >= num_cams()) {
        std::cout << "Number cameras must be in range 0.." << num_cams() << ", got: " << camera << '\n';
        return VELORUM_STATUS_UNUSABLE;
    }
    if (fine && params.size() < 5) {
        std::cout << "Fine tuning needs 5 parameters, got: " << params.size() << '\n';
        return VELORUM_STATUS_INVALID_VALUE;
    }
    return VELORUM_STATUS_OK;
}

// Indexes images and params without checks of its own, so check_projection must have succeeded for
// the same arguments.
pt_projection pt_cal::projection_of(unsigned long camera, bool fine, const Eigen::VectorXd& params) const
{
    const image_& image = images[camera];
    const scales s = scales_of(image);
    pt_projection settings;
    settings.camera = image.camera_matrix;
    settings.turned = fine;
    settings.turn = Eigen::Matrix3d::Identity();
    // The parameters are pitch, yaw and roll in degrees, then the two offsets. In the product the
    // roll stands first, so a row vector meets roll, then yaw, then pitch.
    if (fine) {
        // Row p turned by the fine tuning becomes p * F, that is F^T * p.
        const Eigen::Matrix3d turn = product(product(roll_matrix(params(2) * PI / 180), yaw_matrix(params(1) * PI / 180)),
                                             pitch_matrix(params(0) * PI / 180));
        settings.turn = turn.transpose();
        settings.offset_x = params(3);
        settings.offset_y = params(4);
    }
    settings.c = s.c;
    settings.rectilinear = std::abs(image.projection) < NEGLIGIBLE;
    // The scale and the radius below are replaced by 1 when they are practically zero, so that
    // neither is handed on as zero.
    settings.lens_scale = std::abs(s.c) < NEGLIGIBLE ? 1.0 : s.c;
    settings.f = s.f;
    settings.radius = std::abs(s.rho0) < NEGLIGIBLE ? 1.0 : s.rho0;
    for (int i = 0; i < 4; ++i) {
        settings.rho[i] = image.rho(i);
    }
    settings.r_max = image.max_radius;
    settings.pan_x = image.pan(X);
    settings.pan_y = image.pan(Y);
    settings.shear = image.shear_transform;
    // The centre is that of the full image, not of the crop, because apply_crop has already put
    // the crop's displacement into the pan.
    settings.centre_x = image.size(WIDTH) / 2;
    settings.centre_y = image.size(HEIGHT) / 2;
    return settings;
}

namespace {

// Keeps its own copy of the settings, so the work for one camera and one set of corrections is
// done once and can serve many batches of directions.
class pt_batch_projection : public cal_projection {
public:
    explicit pt_batch_projection(const pt_projection& settings) : settings_(settings) {}
    void project_directions(const double* x, const double* y, const double* z, int64_t count, double* u,
                            double* v) const override
    {
        pt_project_directions(settings_, x, y, z, count, u, v);
    }

private:
    pt_projection settings_;
};

}  // namespace

std::unique_ptr<cal_projection> pt_cal::prepare_projection(unsigned long camera, bool fine,
                                                           const Eigen::VectorXd& params, velorum_status_t& status)
{
    // Status is set on both paths, and a null result goes with a status other than OK.
    status = check_projection(camera, fine, params);
    if (status != VELORUM_STATUS_OK) {
        return nullptr;
    }
    return std::make_unique<pt_batch_projection>(projection_of(camera, fine, params));
}

// This and the yaw and roll matrices are written for row vectors, p * M, and are the transposes of
// the usual column forms. At 90 degrees pitch takes row (0, 1, 0) to (0, 0, 1), yaw takes (0, 0,
// 1) to (1, 0, 0), and roll takes (1, 0, 0) to (0, 1, 0).
Eigen::Matrix3d pt_cal::pitch_matrix(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Eigen::Matrix3d m;
    m << 1, 0, 0, 0, c, s, 0, -s, c;
    return m;
}

Eigen::Matrix3d pt_cal::yaw_matrix(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Eigen::Matrix3d m;
    m << c, 0, -s, 0, 1, 0, s, 0, c;
    return m;
}

Eigen::Matrix3d pt_cal::roll_matrix(double angle)
{
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    Eigen::Matrix3d m;
    m << c, s, 0, -s, c, 0, 0, 0, 1;
    return m;
}

Eigen::Matrix3d pt_cal::perspective_matrix(double x, double y, double z)
{
    // The exponential keeps the scale positive for finite z of ordinary size, and z = 0 gives a
    // scale of 1. A column (u, v, 1) becomes ((u - x) e, (v + y) e, 1), so x and y shift in
    // opposite senses.
    const double e = std::exp(-z);
    Eigen::Matrix3d m;
    m << e, 0, -x * e, 0, e, y * e, 0, 0, 1;
    return m;
}

// Has ones on the diagonal, so zero terms give the identity and leave positions unsheared.
Eigen::Matrix2d pt_cal::shear_matrix(const Eigen::RowVectorXd& s)
{
    Eigen::Matrix2d m;
    m << 1, s(0), s(1), 1;
    return m;
}
