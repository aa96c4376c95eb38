// What every calibration model owes the generator, checked once for each: the
// AVSP model, the panorama-project model and the generator tests' double.
// project is the batch projection applied to a face set; shapes follow the
// input; cameras and adjustments a model cannot use are refused with its
// status and message and nothing appended; fine tuning off ignores the
// adjustment, a zero adjustment and offsets do what they say; a projection
// leaves the model as it was; the stitching distance moves the pixels of a
// camera away from the rig origin and of no other. For the two real models,
// the batch projection also gives the LUT coordinates of the model's exact
// evaluation, on a spread of cameras and at the fixed point's rounding edges.
//
// Model-specific worked values stay with each model's own tests.
#include "avsp_text.h"
#include "batch_test_support.h"
#include "fake_cal.h"
#include "project_text.h"
#include "sampling_faces.h"
#include "velorum_cal_mesh.h"
#include "velorum_cal_ptgui.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// The adjustments give their angles in degrees; the exact evaluations further down multiply by PI
// / 180 before they build a turn.
constexpr double PI = 3.141592653589793;

// Both models word the refusal of a short adjustment alike.
std::string model_params_refusal(Eigen::Index count)
{
    // The newline belongs to the message, because the tests compare the whole captured output and
    // not a part of it.
    return "Fine tuning needs 5 parameters, got: " + std::to_string(count) + "\n";
}

// ---- The three kinds of model ---------------------------------------------

// Camera 0 of the two-camera rig at the origin, or moved to centre.
struct avsp_kind {
    static constexpr const char* name = "Avsp";
    // Chooses the expectation of the distance test: with true, a camera away from the origin must
    // move its pixels by more than 1; with false, the bound of 1e-6 holds for every centre.
    static constexpr bool non_central = true;
    // A turn by 0 goes through the angles of the pointing and optical axes,
    // which may round in their last bits.
    static constexpr double zero_turn_tolerance = 1e-9;

    // The distance goes into the loaded model, and the centre then overwrites that of camera 0
    // alone. Camera 1 stays where the rig text puts it, so a test that depends on the centre has
    // to project camera 0, as largest_shift does.
    std::unique_ptr<cal> rig_at(float distance, const Eigen::Vector3d& centre)
    {
        auto model = std::make_unique<velorum_cal_file_for_mesh>(loaded_model(TWO_CAMERA_RIG, distance));
        model->camera_params[0][PARAM_C_0] = centre.x();
        model->camera_params[0][PARAM_C_1] = centre.y();
        model->camera_params[0][PARAM_C_2] = centre.z();
        return model;
    }
    // The second argument, the camera count, is not used here. It is in the signature because the
    // tests call camera_refusal(camera, count) on whichever kind they run with, and the panorama
    // model prints the count.
    static std::string camera_refusal(unsigned long camera, unsigned long)
    {
        return "invalid camera id: " + std::to_string(camera) + "\n";
    }
    static std::string width_refusal(unsigned long index) { return camera_refusal(index, 0); }
    static std::string height_refusal(unsigned long index) { return camera_refusal(index, 0); }
    static std::string params_refusal(Eigen::Index count) { return model_params_refusal(count); }
};

// The four-fisheye rig, distorted and shifted; a pure rotation model.
struct pt_kind {
    static constexpr const char* name = "Panorama";
    static constexpr bool non_central = false;
    static constexpr double zero_turn_tolerance = 0;

    // Distance and centre are both ignored, so the near and the far model of the distance test are
    // the same rig loaded twice and their positions must agree.
    std::unique_ptr<cal> rig_at(float, const Eigen::Vector3d&)
    {
        auto model = std::make_unique<pt_cal>();
        // A failed load is recorded as a test failure and the model is still returned, since
        // GoogleTest's fatal assertions cannot be used in a function that returns a value.
        EXPECT_EQ(pt_test::load(*model, pt_test::four_eye_hugin), 0);
        return model;
    }
    static std::string camera_refusal(unsigned long camera, unsigned long count)
    {
        return "Number cameras must be in range 0.." + std::to_string(count) + ", got: " + std::to_string(camera) +
               "\n";
    }
    // The message names the method that refused, so width and height need a text each, unlike the
    // two other kinds, which reuse their camera refusal.
    static std::string width_refusal(unsigned long index)
    {
        return "pt_cal::cam_width() invalid camera id: " + std::to_string(index) + "\n";
    }
    static std::string height_refusal(unsigned long index)
    {
        return "pt_cal::cam_height() invalid camera id: " + std::to_string(index) + "\n";
    }
    static std::string params_refusal(Eigen::Index count) { return model_params_refusal(count); }
};

// The double the pipeline's tests run on: two central cameras.
struct fake_kind {
    static constexpr const char* name = "Double";
    static constexpr bool non_central = false;
    static constexpr double zero_turn_tolerance = 0;

    // Two cameras are set explicitly because the contract tests project camera 1 as well as camera
    // 0 and assert that there are at least two.
    fake_rig rig = [] {
        fake_rig two;
        two.cameras = 2;
        return two;
    }();

    // Each call builds a new double from the same rig, whatever distance and centre are asked for;
    // as a central kind it must show no shift with distance.
    std::unique_ptr<cal> rig_at(float, const Eigen::Vector3d&) { return std::make_unique<fake_cal>(rig); }
    static std::string camera_refusal(unsigned long camera, unsigned long)
    {
        return "fake camera " + std::to_string(camera) + " does not exist\n";
    }
    static std::string width_refusal(unsigned long index) { return camera_refusal(index, 0); }
    static std::string height_refusal(unsigned long index) { return camera_refusal(index, 0); }
    static std::string params_refusal(Eigen::Index count)
    {
        return "fake fine tuning needs 5 parameters, got: " + std::to_string(count) + "\n";
    }
};

// GoogleTest asks this class for the name of each type, so the suites show as CalContract/Avsp and
// the like instead of by number.
struct kind_names {
    template <typename Kind>
    static std::string GetName(int)
    {
        return Kind::name;
    }
};

// ---- Shared inputs and comparisons -----------------------------------------

Eigen::VectorXd adjustment(double pitch, double yaw, double roll, double offset_x, double offset_y)
{
    // The order is the one the exact evaluations index: 0 pitch, 1 yaw and 2 roll in degrees, then
    // 3 and 4, the shifts added to x and y in pixels.
    Eigen::VectorXd params(5);
    params << pitch, yaw, roll, offset_x, offset_y;
    return params;
}

// All five values are different and none is zero, so two paths that disagree about one of them, or
// about their order, give different positions.
const Eigen::VectorXd TURNED = adjustment(1.5, -2.0, 0.5, 3.0, -1.0);

// params is taken by value so that callers can pass temporaries or the constant TURNED while
// project still gets a variable to work on. A refusal is recorded as a failure and does not end
// the test.
face_set projected(cal& model, const face_set& faces, unsigned long camera, bool fine, Eigen::VectorXd params)
{
    face_set out;
    EXPECT_EQ(model.project(faces, camera, fine, params, out), VELORUM_STATUS_OK);
    return out;
}

// Positions a camera cannot give come out as not-a-number; they match each other.
bool same_position(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Number of positions of a that, moved by shift, differ from those of b: by
// more than tolerance relative to their size, leaving out positions that are
// not finite; with tolerance 0 exactly, not-a-number matching itself. -1
// when the sets differ in shape.
int64_t differing_positions(const face_set& a, const face_set& b, double tolerance = 0,
                            const Eigen::RowVector2d& shift = Eigen::RowVector2d::Zero())
{
    // The count itself cannot be negative, so -1 fails the tests that expect 0 and also the one
    // that expects more than 0.
    if (a.size() != b.size()) {
        return -1;
    }
    int64_t differing = 0;
    for (std::size_t f = 0; f < a.size(); ++f) {
        for (std::size_t t = 0; t < a[f].size(); ++t) {
            const Eigen::MatrixXd& first = a[f][t];
            const Eigen::MatrixXd& second = b[f][t];
            if (first.rows() != second.rows() || first.cols() != second.cols()) {
                return -1;
            }
            for (Eigen::Index m = 0; m < first.rows(); ++m) {
                for (Eigen::Index c = 0; c < first.cols(); ++c) {
                    // The shift goes on the first set, so callers pass the unshifted positions as
                    // a. Not-a-number stays not-a-number when shifted.
                    const double moved = first(m, c) + shift(c);
                    if (tolerance == 0) {
                        // The comparison is exact to the last bit and adds 1 for a mismatch. A
                        // position that is not-a-number in one set only counts as differing here.
                        differing += !same_position(moved, second(m, c));
                    } else if (std::isfinite(first(m, c)) && std::isfinite(second(m, c))) {
                        // The allowance grows with the position but never falls below that for a
                        // size of 1: with 1e-9, a position of 2000 may be off by 2e-6 and one of
                        // 0.25 by 1e-9.
                        differing += std::abs(moved - second(m, c)) > tolerance * std::max(1.0, std::abs(moved));
                    }
                }
            }
        }
    }
    return differing;
}

// ---- The contract ----------------------------------------------------------

template <typename Kind>
class CalContract : public testing::Test {
protected:
    // kind has to stay declared before model, because members are initialised in order of
    // declaration and the initialiser of model calls kind.rig_at. GoogleTest makes a new fixture
    // for each test, so no test sees a model another one has used.
    Kind kind;
    std::unique_ptr<cal> model = kind.rig_at(2.0f, Eigen::Vector3d::Zero());
};

using model_kinds = testing::Types<avsp_kind, pt_kind, fake_kind>;
// Every TYPED_TEST of the suite is compiled and run once for each kind, with the kind as
// TypeParam.
TYPED_TEST_SUITE(CalContract, model_kinds, kind_names);

// Runs the same directions along both paths: project on the whole face set, and prepare_projection
// followed by project_directions on one matrix after another. The results must agree bit for bit,
// for each camera, with fine tuning off and on.
TYPED_TEST(CalContract, ProjectIsTheBatchProjectionMatrixByMatrix)
{
    cal& model = *this->model;
    ASSERT_GE(model.num_cams(), 2u);
    for (unsigned long camera = 0; camera < model.num_cams(); ++camera) {
        for (const bool fine : {false, true}) {
            const face_set out = projected(model, sampling_faces(), camera, fine, TURNED);
            // Starts at -1 so that the OK checked below has to come from the call.
            velorum_status_t status = -1;
            const std::unique_ptr<cal_projection> batch = model.prepare_projection(camera, fine, TURNED, status);
            ASSERT_EQ(status, VELORUM_STATUS_OK);
            ASSERT_NE(batch, nullptr);
            face_set expected(sampling_faces().size());
            for (std::size_t f = 0; f < expected.size(); ++f) {
                for (int t = 0; t < AVS_FACE_GRID; ++t) {
                    const Eigen::MatrixXd& directions = sampling_faces()[f][t];
                    // The output is given its size before its pointers are taken, since the
                    // projection writes one x and one y per direction straight into the two
                    // columns. Eigen stores a MatrixXd column by column, so each column is one
                    // unbroken run of rows() doubles.
                    expected[f][t].resize(directions.rows(), 2);
                    batch->project_directions(directions.col(0).data(), directions.col(1).data(),
                                              directions.col(2).data(), directions.rows(),
                                              expected[f][t].col(0).data(), expected[f][t].col(1).data());
                }
            }
            EXPECT_EQ(differing_positions(out, expected), 0) << "camera " << camera << (fine ? ", fine" : "");
        }
    }
}

// The two input faces mix matrices of 1, 3, 0 and 300 rows with full ones. The cells not set below
// are default matrices of 0 rows and 0 columns; they must be accepted in spite of the rule of 3
// columns and come out as 0 rows by 2 columns.
TYPED_TEST(CalContract, AppendsOneFacePerInputFaceOfTheSameShapes)
{
    face_set faces(2);
    faces[0][0] = sampling_faces()[0][100].topRows(1);
    faces[0][1] = sampling_faces()[2][7].topRows(3);
    faces[0][2].resize(0, 3);
    faces[1][200] = sampling_faces()[4][128];
    // Longer than the matrices of sampling_faces: its 300 rows are the 256 of one matrix and the
    // first 44 of the next. Eigen's comma initialiser needs the blocks to fill the matrix exactly.
    faces[1][255] = Eigen::MatrixXd(300, 3);
    faces[1][255] << sampling_faces()[5][0], sampling_faces()[5][1].topRows(44);
    // One face with a marker value is there before the call, so appending two faces must give
    // three, leave the 42 in place and put input face f at out[f + 1].
    face_set out(1);
    out[0][9] = Eigen::MatrixXd::Constant(1, 2, 42.0);
    Eigen::VectorXd params = TURNED;
    ASSERT_EQ(this->model->project(faces, 1, true, params, out), VELORUM_STATUS_OK);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0][9], Eigen::MatrixXd::Constant(1, 2, 42.0));
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (int t = 0; t < AVS_FACE_GRID; ++t) {
            EXPECT_EQ(out[f + 1][t].rows(), faces[f][t].rows()) << f << " " << t;
            EXPECT_EQ(out[f + 1][t].cols(), 2) << f << " " << t;
        }
    }
    // A direction gives the same position wherever it stands.
    const face_set whole = projected(*this->model, sampling_faces(), 1, true, TURNED);
    // The matrices to compare stand at different places in the two results, so they are copied to
    // matching cells of two small sets. For example, the three rows at out[1][1] came from
    // sampling matrix [2][7] and must equal the first three rows of whole[2][7]. The cells left
    // empty match each other.
    face_set moved(2);
    moved[0][1] = out[1][1];
    moved[1][200] = out[2][200];
    face_set original(2);
    original[0][1] = whole[2][7].topRows(3);
    original[1][200] = whole[4][128];
    EXPECT_EQ(differing_positions(moved, original), 0);

    // No input faces is a valid request: the status is OK and nothing is appended.
    face_set none;
    EXPECT_EQ(this->model->project(face_set{}, 0, false, params, none), VELORUM_STATUS_OK);
    EXPECT_TRUE(none.empty());
}

// Each case breaks one rule or two at once and checks the status, the complete printed text and
// the untouched output. The cases that do not depend on the directions are then put to
// prepare_projection as well, which must give the same answer and no projection.
TYPED_TEST(CalContract, RefusesWhatItCannotUseAndLeavesOutAlone)
{
    using Kind = TypeParam;
    cal& model = *this->model;
    const unsigned long count = model.num_cams();
    struct refusal_case {
        const char* name;
        unsigned long camera;
        bool fine;
        Eigen::Index params;
        Eigen::Index columns;  // of one sampling matrix; 3 for none refused
        velorum_status_t status;
        std::string message;
        // False for the cases with a wrong column count: prepare_projection is never given the
        // directions, so it has nothing to refuse there.
        bool refused_by_batch;
    };
    // Two cases fix the order of the checks. Camera count with 2 adjustment values must give
    // status 7 and the camera text, not 5; 3 adjustment values with 2 columns must give the
    // adjustment text, not the column text. As the output is compared whole, a second message
    // would fail the test too.
    const refusal_case cases[] = {
        {"camera at the count", count, false, 5, 3, 7, Kind::camera_refusal(count, count), true},
        {"camera far beyond", count + 40, true, 5, 3, 7, Kind::camera_refusal(count + 40, count), true},
        {"camera before the adjustment", count, true, 2, 3, 7, Kind::camera_refusal(count, count), true},
        {"four adjustment values", 0, true, 4, 3, 5, Kind::params_refusal(4), true},
        {"no adjustment values", 1, true, 0, 3, 5, Kind::params_refusal(0), true},
        {"plane points", 0, false, 5, 2, 5, "Sampling directions need 3 columns, got: 2\n", false},
        {"homogeneous points", 1, true, 5, 4, 5, "Sampling directions need 3 columns, got: 4\n", false},
        {"adjustment before the columns", 0, true, 3, 2, 5, Kind::params_refusal(3), true},
    };
    for (const refusal_case& c : cases) {
        face_set faces = sampling_faces();
        // Only one matrix, in the fourth face, gets the column count under test, and the faces
        // before it are usable. A model that appended faces before it had checked them all would
        // change the size of out.
        faces[3][17] = Eigen::MatrixXd::Ones(4, c.columns);
        Eigen::VectorXd params = Eigen::VectorXd::Zero(c.params);
        face_set out(1);
        out[0][0] = Eigen::MatrixXd::Constant(1, 2, 42.0);
        // Refusals are printed to standard output. Each capture has to be ended by
        // GetCapturedStdout before the next one starts, and whatever is printed in between, a
        // failed expectation included, becomes part of the compared text.
        testing::internal::CaptureStdout();
        EXPECT_EQ(model.project(faces, c.camera, c.fine, params, out), c.status) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
        ASSERT_EQ(out.size(), 1u) << c.name;
        EXPECT_EQ(out[0][0], Eigen::MatrixXd::Constant(1, 2, 42.0)) << c.name;
        if (c.refused_by_batch) {
            // Starts as OK, the opposite of the success test, so the refusal has to write its own
            // status.
            velorum_status_t status = VELORUM_STATUS_OK;
            testing::internal::CaptureStdout();
            EXPECT_EQ(model.prepare_projection(c.camera, c.fine, params, status), nullptr) << c.name;
            EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
            EXPECT_EQ(status, c.status) << c.name;
        }
    }
}

// All three rigs are made of 2688 x 1520 cameras, so one pair of numbers serves every kind. A
// query beyond the rig returns -1 and prints its refusal.
TYPED_TEST(CalContract, SizeQueriesRefuseCamerasBeyondTheRig)
{
    using Kind = TypeParam;
    const cal& model = *this->model;
    const unsigned long count = model.num_cams();
    for (unsigned long camera = 0; camera < count; ++camera) {
        EXPECT_EQ(model.cam_width(camera), 2688) << camera;
        EXPECT_EQ(model.cam_height(camera), 1520) << camera;
    }
    // Ids run from 0 to count - 1, so count itself is the first one to refuse; count + 7 lies
    // clearly past the end.
    for (const unsigned long beyond : {count, count + 7}) {
        testing::internal::CaptureStdout();
        EXPECT_EQ(model.cam_width(beyond), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), Kind::width_refusal(beyond));
        testing::internal::CaptureStdout();
        EXPECT_EQ(model.cam_height(beyond), -1);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), Kind::height_refusal(beyond));
    }
}

// Takes the positions for a zero adjustment as the reference and compares a very large adjustment
// and an empty one with them, bit for bit. With fine tuning on, the empty one would be refused, so
// the length may be checked only when fine tuning is on.
TYPED_TEST(CalContract, FineTuningOffIgnoresTheAdjustment)
{
    cal& model = *this->model;
    const face_set plain = projected(model, sampling_faces(), 1, false, Eigen::VectorXd::Zero(5));
    EXPECT_EQ(differing_positions(projected(model, sampling_faces(), 1, false, adjustment(90, -120, 45, 500, 500)),
                                  plain),
              0);
    EXPECT_EQ(differing_positions(projected(model, sampling_faces(), 1, false, Eigen::VectorXd()), plain), 0);
}

TYPED_TEST(CalContract, ZeroAdjustmentChangesNothingAndOffsetsOnlyShift)
{
    cal& model = *this->model;
    const face_set plain = projected(model, sampling_faces(), 0, false, Eigen::VectorXd());
    EXPECT_EQ(differing_positions(projected(model, sampling_faces(), 0, true, Eigen::VectorXd::Zero(5)), plain,
                                  TypeParam::zero_turn_tolerance),
              0);
    // With no turn, the offsets must come out as a plain move of every position: x = 100 becomes
    // 112.5 and y = 100 becomes 97.
    const face_set shifted = projected(model, sampling_faces(), 0, true, adjustment(0, 0, 0, 12.5, -3));
    EXPECT_EQ(differing_positions(plain, shifted, 1e-9, Eigen::RowVector2d(12.5, -3)), 0);
    // The comparison with a tolerance leaves out positions that are not finite and would pass if
    // none were. This one makes sure that some positions did move.
    EXPECT_GT(differing_positions(plain, shifted), 0);
}

// Projects camera 0 plain and camera 1 adjusted, then both again on the same model. The results
// must repeat exactly, so a turn or an offset left behind by one projection would show in the
// next.
TYPED_TEST(CalContract, ProjectingLeavesTheModelAsItWas)
{
    cal& model = *this->model;
    const face_set first = projected(model, sampling_faces(), 0, false, Eigen::VectorXd());
    const face_set other = projected(model, sampling_faces(), 1, true, adjustment(-5, 3, 2, 10, -4));
    EXPECT_EQ(differing_positions(projected(model, sampling_faces(), 0, false, Eigen::VectorXd()), first), 0);
    EXPECT_EQ(differing_positions(projected(model, sampling_faces(), 1, true, adjustment(-5, 3, 2, 10, -4)), other),
              0);
    // A model built separately must give the same bits too, so the positions depend on the rig and
    // the arguments and not on the instance.
    const std::unique_ptr<cal> fresh = this->kind.rig_at(2.0f, Eigen::Vector3d::Zero());
    EXPECT_EQ(differing_positions(projected(*fresh, sampling_faces(), 0, false, Eigen::VectorXd()), first), 0);
}

struct distance_case {
    const char* name;
    Eigen::Vector3d centre;
    float near_distance;
    float far_distance;
};

// The largest shift of a sample inside the image of camera 0 between two
// distances; behind the camera positions are far out of the image and carry
// no meaning.
double largest_shift(cal& near_model, cal& far_model)
{
    // Both distances get the same turn and no offset, so a difference between the two sets can
    // come only from the distance.
    const face_set near = projected(near_model, sampling_faces(), 0, true, adjustment(2, -3, 1, 0, 0));
    const face_set far = projected(far_model, sampling_faces(), 0, true, adjustment(2, -3, 1, 0, 0));
    double largest = 0;
    int64_t compared = 0;
    for (std::size_t f = 0; f < near.size(); ++f) {
        for (int t = 0; t < AVS_FACE_GRID; ++t) {
            for (Eigen::Index m = 0; m < near[f][t].rows(); ++m) {
                const double x = near[f][t](m, 0);
                const double y = near[f][t](m, 1);
                // The near position decides whether a sample counts. Comparisons with not-a-number
                // are false, so directions the camera cannot see drop out here as well.
                if (x >= 0 && x < 2688 && y >= 0 && y < 1520) {
                    largest = std::max(largest, (near[f][t].row(m) - far[f][t].row(m)).norm());
                    ++compared;
                }
            }
        }
    }
    // largest starts at 0 and would pass for "no shift" if no sample fell inside the image, so a
    // minimum number of compared samples is required.
    EXPECT_GT(compared, 100000);
    return largest;
}

TYPED_TEST(CalContract, DistanceMovesThePixelsOfACameraAwayFromTheOriginOnly)
{
    // avsp_exact takes a distance of 1 as 1000 length units. A camera 100 units off the origin
    // therefore sees a point at distance 1 instead of 5 displaced by up to about 100/1000 -
    // 100/5000 = 0.08 radian, far more than the one pixel asked for, while a camera at the origin
    // sees both along the same ray.
    const distance_case cases[] = {
        {"at the origin, 1 and 5", {0, 0, 0}, 1.0f, 5.0f},
        {"at the origin, the whole distance range", {0, 0, 0}, 0.5f, 10000.0f},
        {"off to the side", {0, 100, 0}, 1.0f, 5.0f},
        {"on a 30-unit ring", {30, 0, 0}, 0.5f, 2.0f},
        {"below the origin", {0, 0, -50}, 1.0f, 3.0f},
    };
    for (const distance_case& c : cases) {
        const std::unique_ptr<cal> near = this->kind.rig_at(c.near_distance, c.centre);
        const std::unique_ptr<cal> far = this->kind.rig_at(c.far_distance, c.centre);
        const double shift = largest_shift(*near, *far);
        // Only a non-central kind with a centre off the origin must shift. For the other kinds
        // even the displaced cases have to stay below 1e-6.
        if (TypeParam::non_central && c.centre != Eigen::Vector3d::Zero()) {
            EXPECT_GT(shift, 1.0) << c.name;
        } else {
            EXPECT_LT(shift, 1e-6) << c.name;
        }
    }
}

// ---- The batch projection against each model's exact evaluation -----------

// One camera of a spread, with the adjustment it is projected with.
template <typename Model>
struct spread_camera {
    // Shared, because the panorama spread keeps its twelve cameras in one model that all entries
    // point to, while the AVSP spread makes a model for each entry.
    std::shared_ptr<Model> model;
    unsigned long camera;
    bool fine;
    Eigen::VectorXd params;
};

// Cameras of every projection family, turned and placed off the rig origin by
// amounts drawn from a fixed sequence, each in a rig of its own at its own
// stitching distance.
struct avsp_exact {
    using model_type = velorum_cal_file_for_mesh;

    static std::vector<spread_camera<model_type>> spread()
    {
        // The seed is fixed, so every call of spread gives the same cameras. Each value depends on
        // how many were drawn before it: adding, removing or moving a draw changes all the cameras
        // from there on.
        std::mt19937_64 random(4242);
        const auto uniform = [&random](double low, double high) {
            return std::uniform_real_distribution<double>(low, high)(random);
        };
        // Twelve cameras go through the six values twice. Since i and i + 6 are both odd or both
        // even, 0.55, 0.0 and -1.0 are tested with fine tuning and the other three without.
        const double linearities[] = {1.0, 0.55, 0.3, 0.0, -0.5, -1.0};
        std::vector<spread_camera<model_type>> cameras;
        for (int i = 0; i < 12; ++i) {
            parameter_map_for_mesh params;
            const double azimuth = uniform(-3.1, 3.1);
            // Between 1.2 and 1.9 radians the axis stays near the horizontal plane (pi / 2 is
            // about 1.57). It is never parallel to z, so the cross product below does not vanish
            // and can be normalised.
            const double polar = uniform(1.2, 1.9);
            const Eigen::Vector3d a = vec_from_thph_for_mesh(polar, azimuth);
            const Eigen::Vector3d right = Eigen::Vector3d::UnitZ().cross(a).normalized();
            const Eigen::Vector3d down = a.cross(right);
            const double focal = uniform(500, 1500);
            // right and down are perpendicular to a, so for an axis of length 1 the products of h
            // and v with it are 1344 and 760, half of 2688 and 1520: the pointing axis is aimed at
            // the middle of the image.
            const Eigen::Vector3d h = focal * right + 1344 * a;
            const Eigen::Vector3d v = focal * down + 760 * a;
            params[PARAM_C_0] = uniform(-40, 40);
            params[PARAM_C_1] = uniform(-40, 40);
            params[PARAM_C_2] = uniform(-5, 5);
            params[PARAM_A_TH] = polar;
            params[PARAM_A_PH] = azimuth;
            params[PARAM_H_0] = h.x();
            params[PARAM_H_1] = h.y();
            params[PARAM_H_2] = h.z();
            params[PARAM_V_0] = v.x();
            params[PARAM_V_1] = v.y();
            params[PARAM_V_2] = v.z();
            // The second pair of angles is at most 0.01 radian, about 0.6 degrees, away from the
            // first, so the two axes nearly coincide without being equal.
            params[PARAM_O_TH] = polar + uniform(-0.01, 0.01);
            params[PARAM_O_PH] = azimuth + uniform(-0.01, 0.01);
            params[PARAM_RHO_0] = uniform(-0.002, 0.002);
            params[PARAM_RHO_1] = uniform(-0.05, 0.01);
            params[PARAM_RHO_2] = uniform(0, 0.002);
            params[PARAM_L] = linearities[i % 6];
            // The offsets are drawn and passed on for every camera, also for those with fine
            // tuning off, whose positions must not show them.
            const double offset_x = uniform(-20, 20);
            const double offset_y = uniform(-20, 20);
            auto model = std::make_shared<model_type>(static_cast<float>(uniform(0.5, 10)));
            // camera_params and cameras are parallel lists and need one entry each per camera;
            // this rig has a single camera with id 0.
            model->camera_params.push_back(params);
            model->cameras.push_back({2688, 1520, 190.0f, 1});
            const bool fine = i % 2 == 1;
            cameras.push_back({model, 0, fine, adjustment(fine ? 0.8 : 0, fine ? -1.3 : 0, fine ? 0.6 : 0, offset_x,
                                                          offset_y)});
        }
        return cameras;
    }

    // The second camera, near its pointing axis.
    static spread_camera<model_type> edge_camera() { return spread()[1]; }
    // Gives the axis before fine tuning. The edge camera has an odd index and so is turned by
    // about a degree, which is why the axis is only near the one it really looks along.
    static Eigen::Vector3d axis_of(const spread_camera<model_type>& c)
    {
        const parameter_map_for_mesh& params = c.model->camera_params[c.camera];
        return vec_from_thph_for_mesh(params.at(PARAM_A_TH), params.at(PARAM_A_PH));
    }

    // Every point at (direction x distance) x 1000 length units through the
    // scalar evaluation, the camera turned as fine tuning turns it.
    static Eigen::MatrixXd exact(const spread_camera<model_type>& c, const Eigen::MatrixXd& directions)
    {
        const parameter_map_for_mesh& camera = c.model->camera_params[c.camera];
        project_struct_t settings{camera, 0.0, 0.0, Eigen::Vector3d::Zero(), Eigen::Vector3d::Zero()};
        if (c.fine) {
            // The calls nest, so pitch is applied first, then yaw, then roll. Turns do not
            // commute, and another order would give another camera.
            settings.param_map = parameter_roll(
                c.params[2] * PI / 180,
                parameter_yaw(c.params[1] * PI / 180, parameter_pitch(c.params[0] * PI / 180, camera)));
            settings.offset_x = c.params[3];
            settings.offset_y = c.params[4];
        }
        const double scale = c.model->stitch_distance;
        Eigen::MatrixXd points(directions.rows(), 3);
        for (Eigen::Index i = 0; i < directions.rows(); ++i) {
            for (int k = 0; k < 3; ++k) {
                // With a stitching distance of 2, the direction (1, 0, 0) becomes the point (2000,
                // 0, 0), in the same units as the camera centres.
                points(i, k) = directions(i, k) * scale * 1000.0;
            }
        }
        Eigen::VectorXd u;
        Eigen::VectorXd v;
        project_points(u, v, points, settings);
        Eigen::MatrixXd positions(directions.rows(), 2);
        positions << u, v;
        return positions;
    }
};

// A project text with cameras of every kind the model knows, turned, shifted,
// distorted and sheared by amounts drawn from a fixed sequence.
std::string spread_of_panorama_cameras()
{
    std::mt19937_64 random(20261222);
    const auto uniform = [&random](double low, double high) {
        return std::uniform_real_distribution<double>(low, high)(random);
    };
    std::ostringstream text;
    text << "p f2 w" << 3000 + 1000 * (random() % 4) << " h2000 v360\n";
    for (int i = 0; i < 12; ++i) {
        // Cameras 0, 3, 6 and 9 are rectilinear (f0), the other eight fisheyes (f3). A rectilinear
        // image cannot reach 180 degrees, so its field of view stays within 40 to 120, while the
        // fisheyes go up to 200.
        const int projection = i % 3 == 0 ? 0 : 3;
        const double fov = projection == 0 ? uniform(40, 120) : uniform(100, 200);
        // The values are drawn in the order of the text, because C++17 evaluates the operands of
        // << from left to right. Swapping two fields gives them other values.
        text << "i w2688 h1520 f" << projection << " v" << fov << " y" << uniform(-180, 180) << " p"
             << uniform(-60, 60) << " r" << uniform(-30, 30) << " a" << uniform(-0.01, 0.01) << " b"
             << uniform(-0.02, 0.02) << " c" << uniform(-0.02, 0.02) << " d" << uniform(-20, 20) << " e"
             << uniform(-20, 20) << " g" << uniform(-5, 5) << " t" << uniform(-5, 5) << "\n";
    }
    return text.str();
}

struct pt_exact {
    using model_type = pt_cal;

    static std::shared_ptr<model_type> loaded(const std::string& text)
    {
        auto model = std::make_shared<model_type>();
        EXPECT_EQ(pt_test::load(*model, text), 0);
        return model;
    }

    static std::vector<spread_camera<model_type>> spread()
    {
        const std::shared_ptr<model_type> model = loaded(spread_of_panorama_cameras());
        // A camera line the loader dropped would otherwise just make the spread smaller without
        // failing a test.
        EXPECT_EQ(model->num_cams(), 12u);
        std::vector<spread_camera<model_type>> cameras;
        for (unsigned long camera = 0; camera < model->num_cams(); ++camera) {
            // Every camera carries the same adjustment and the odd ones use it; for the even ones
            // it must have no effect.
            cameras.push_back({model, camera, camera % 2 == 1, adjustment(1.25, -2.5, 0.75, 12.5, -7.25)});
        }
        return cameras;
    }

    // A distorted fisheye looking along -z of the rig.
    static spread_camera<model_type> edge_camera()
    {
        // An empty adjustment will do because fine tuning is off.
        return {loaded("p f2 w4000 h2000 v360\ni w2688 h1520 f3 v188 y0 p0 r0 a0.0021 b-0.0118 c0.0043\n"), 0,
                false, Eigen::VectorXd()};
    }
    static Eigen::Vector3d axis_of(const spread_camera<model_type>&) { return -Eigen::Vector3d::UnitZ(); }

    // The row operations applied one after another.
    static Eigen::MatrixXd exact(const spread_camera<model_type>& c, const Eigen::MatrixXd& input)
    {
        const pt_cal::image_& image = c.model->images[c.camera];
        const pt_cal::scales s = c.model->scales_of(image);
        Eigen::MatrixXd directions = pt_cal::transform_row(input, image.camera_matrix);
        if (c.fine) {
            // Applied after the camera matrix, so the turn acts on directions already in the
            // camera's own frame. The product does not commute, so the factors have to keep this
            // order.
            const Eigen::Matrix3d turn = pt_cal::roll_matrix(c.params(2) * PI / 180) *
                                         pt_cal::yaw_matrix(c.params(1) * PI / 180) *
                                         pt_cal::pitch_matrix(c.params(0) * PI / 180);
            directions = pt_cal::transform_row(directions, turn.transpose());
        }
        Eigen::MatrixXd plane = pt_cal::cartesian_to_sphere_row(directions, s.c);
        // Only projection 0 takes this extra step from the spherical to the flat picture; the
        // fisheyes keep the result of cartesian_to_sphere_row.
        if (std::abs(image.projection) < 1e-9) {
            plane = pt_cal::rect_sphere_tp_row(plane, s.c);
        }
        plane *= s.f;
        // The radial correction is not linear, so it has to come after the scaling by s.f and
        // before the shifts; at another radius it would give another correction.
        plane = pt_cal::radial_row(plane, image.rho, s.rho0, image.max_radius);
        plane.col(0).array() += image.pan(0);
        plane.col(1).array() += image.pan(1);
        plane = pt_cal::transform_row(plane, image.shear_transform);
        // Up to here positions are measured from the middle of the image. Half the size, 1344 and
        // 760 for these cameras, moves the origin to the corner.
        plane.col(0).array() += image.size(0) / 2;
        plane.col(1).array() += image.size(1) / 2;
        // The offsets are added after the last step that is not a plain shift, so they move the
        // position by exactly their own pixels.
        if (c.fine) {
            plane.col(0).array() += c.params(3);
            plane.col(1).array() += c.params(4);
        }
        // Puts pixel centres at whole numbers: a position at the very middle of a 2688 x 1520
        // image comes out as (1343.5, 759.5).
        plane.array() -= 0.5;
        return plane;
    }
};

// The fixture holds nothing. All data comes from the static functions of the type parameter:
// spread, edge_camera, axis_of and exact.
template <typename Exact>
class CalBatchExactness : public testing::Test {};

struct exact_names {
    template <typename Exact>
    static std::string GetName(int)
    {
        return std::is_same_v<Exact, avsp_exact> ? avsp_kind::name : pt_kind::name;
    }
};

using exact_kinds = testing::Types<avsp_exact, pt_exact>;
TYPED_TEST_SUITE(CalBatchExactness, exact_kinds, exact_names);

using batch_test::lut_coordinate_of;

// The batch positions of directions, through the camera's prepared projection.
template <typename Model>
Eigen::MatrixXd batch_positions(const spread_camera<Model>& c, const batch_test::directions& directions)
{
    velorum_status_t status = -1;
    const std::unique_ptr<cal_projection> projection = c.model->prepare_projection(c.camera, c.fine, c.params, status);
    EXPECT_EQ(status, VELORUM_STATUS_OK);
    Eigen::MatrixXd positions(directions.size(), 2);
    // The directions come as three separate arrays and the results go straight into the two
    // columns of positions, already sized for them.
    projection->project_directions(directions.x.data(), directions.y.data(), directions.z.data(), directions.size(),
                                   positions.col(0).data(), positions.col(1).data());
    return positions;
}

Eigen::MatrixXd as_rows(const batch_test::directions& directions)
{
    // The exact evaluations take one direction per row. The values are copied unchanged, so both
    // evaluations start from the same doubles.
    Eigen::MatrixXd rows(directions.size(), 3);
    for (int64_t i = 0; i < directions.size(); ++i) {
        rows.row(i) << directions.x[i], directions.y[i], directions.z[i];
    }
    return rows;
}

// Compares the coordinates as the LUT stores them and not the doubles, since the two evaluations
// may round differently in the last bits. Differences are counted per camera, so a bad camera
// gives one failure and not thousands.
TYPED_TEST(CalBatchExactness, GivesTheLutCoordinatesOfTheExactEvaluation)
{
    const batch_test::directions grid = batch_test::cube_directions();
    const Eigen::MatrixXd rows = as_rows(grid);
    int index = 0;
    for (const auto& c : TypeParam::spread()) {
        const Eigen::MatrixXd batch = batch_positions(c, grid);
        const Eigen::MatrixXd exact = TypeParam::exact(c, rows);
        int64_t differing = 0;
        // A single index runs through all x values and then all y values, as both matrices have
        // the same shape and Eigen stores them by columns.
        for (Eigen::Index i = 0; i < exact.size(); ++i) {
            differing += !(lut_coordinate_of(batch(i)) == lut_coordinate_of(exact(i)));
        }
        EXPECT_EQ(differing, 0) << "spread camera " << index << (c.fine ? ", fine tuned" : "");
        ++index;
    }
}

// Over an even grid few positions lie where a tiny difference tips the rounding, so this test
// seeks such directions out, guided by the exact x. There the smallest disagreement between batch
// and exact evaluation can change the stored coordinate.
TYPED_TEST(CalBatchExactness, DecidesPositionsAtRoundingEdgesAsTheExactEvaluation)
{
    const auto c = TypeParam::edge_camera();
    // Evaluates a single direction by passing it as a matrix of one row; (0, 0) is its x position.
    const auto u_of = [&](const Eigen::Vector3d& d) { return TypeParam::exact(c, d.transpose())(0, 0); };
    const batch_test::directions edges = batch_test::directions_at_rounding_edges(u_of, TypeParam::axis_of(c), 128);
    const Eigen::MatrixXd batch = batch_positions(c, edges);
    const Eigen::MatrixXd exact = TypeParam::exact(c, as_rows(edges));
    for (Eigen::Index i = 0; i < exact.rows(); ++i) {
        // Only x is steered to the edges, but y must agree as well.
        EXPECT_EQ(lut_coordinate_of(batch(i, 0)), lut_coordinate_of(exact(i, 0))) << "direction " << i;
    }
}

} // namespace
