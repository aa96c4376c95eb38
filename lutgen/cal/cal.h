// The calibration model interface: what the generator asks of a camera rig.
//
// A model loads its calibration text from a zero-filled 22528-byte block,
// reports its camera count and image sizes, and projects the generator's
// sampling directions into each camera image, in pixels.
#pragma once

#include <Eigen/Dense>
#include <array>
#include <cstdint>
#include <memory>
#include <vector>

typedef int32_t velorum_status_t;

constexpr velorum_status_t VELORUM_STATUS_OK = 0;
constexpr velorum_status_t VELORUM_STATUS_INVALID_VALUE = 5;
constexpr velorum_status_t VELORUM_STATUS_UNUSABLE = 7;

// Size of the block that holds a calibration text; readers take all of it.
constexpr std::size_t CALIBRATION_BLOCK_SIZE = 22528;

// One cube face: 256 matrices, matrix t holding one sample per row.
using face = std::array<Eigen::MatrixXd, 256>;
using face_set = std::vector<face>;

// One camera's projection, set up once for a project call's arguments:
// sampling directions in, image positions out, any number at a time.
class cal_projection {
public:
    virtual ~cal_projection() = default;
    virtual void project_directions(const double* x, const double* y, const double* z, int64_t count, double* u,
                                    double* v) const = 0;
};

class cal {
public:
    virtual ~cal() = default;
    virtual velorum_status_t load_cal(unsigned long long address) = 0;
    virtual unsigned long num_cams() const = 0;
    virtual int32_t cam_width(unsigned long index) const = 0;
    virtual int32_t cam_height(unsigned long index) const = 0;
    // params: pitch, yaw, roll (degrees), offset x, offset y (pixels); read
    // only when fine is true. Appends one face of N x 2 (x, y) per input face.
    // Every model gets it from its batch projection: the refusals of
    // prepare_projection, then 5 for a sampling matrix with rows but without
    // 3 columns; out is left as it was on any refusal.
    virtual velorum_status_t project(const face_set& faces, unsigned long camera, bool fine,
                                     Eigen::VectorXd& params, face_set& out);
    // What a model implements: the projection of camera for these arguments.
    // A camera or params the model cannot use is refused with a message and
    // a status other than 0, and nullptr; otherwise status is 0 and the
    // projection is there.
    virtual std::unique_ptr<cal_projection> prepare_projection(unsigned long camera, bool fine,
                                                               const Eigen::VectorXd& params,
                                                               velorum_status_t& status) = 0;
};

// Maps a model status to a generator result.
int32_t velorum_status_to_avs_statues_in_mesh(velorum_status_t status);
