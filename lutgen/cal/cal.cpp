/*
 * Runs a camera's batch projection over whole face sets and translates model statuses into
 * generator results. The model's own prepare_projection decides first whether camera and params
 * are usable; the matrix shapes are checked next, and only then is anything projected.
 */
#include "cal.h"

#include <iostream>
#include <iterator>

// Statuses 3 to 7 move down by two, so VELORUM_STATUS_INVALID_VALUE (5) becomes 3; anything else
// but 0, including 1 and 2, becomes -1.
int32_t velorum_status_to_avs_statues_in_mesh(velorum_status_t status)
{
    switch (status) {
    case 0: return 0;
    case 3: return 1;
    case 4: return 2;
    case 5: return 3;
    case 6: return 4;
    case 7: return 5;
    default: return -1;
    }
}

namespace {

// A matrix with rows must hold (x, y, z) directions; an empty one is passed through.
bool directions_fit(const face_set& faces)
{
    for (const face& input : faces) {
        for (const Eigen::MatrixXd& directions : input) {
            if (directions.rows() > 0 && directions.cols() != 3) {
                std::cout << "Sampling directions need 3 columns, got: " << directions.cols() << std::endl;
                return false;
            }
        }
    }
    return true;
}

} // namespace

velorum_status_t cal::project(const face_set& faces, unsigned long camera, bool fine, Eigen::VectorXd& params,
                              face_set& out)
{
    velorum_status_t status = VELORUM_STATUS_OK;
    const std::unique_ptr<cal_projection> projection = prepare_projection(camera, fine, params, status);
    if (status != VELORUM_STATUS_OK) {
        return status;
    }
    if (!directions_fit(faces)) {
        return VELORUM_STATUS_INVALID_VALUE;
    }
    // Filled apart from out and appended only when complete, which keeps out unchanged on a
    // refusal.
    face_set projected(faces.size());
    for (std::size_t f = 0; f < faces.size(); ++f) {
        for (std::size_t t = 0; t < faces[f].size(); ++t) {
            const Eigen::MatrixXd& directions = faces[f][t];
            Eigen::MatrixXd& positions = projected[f][t];
            positions.resize(directions.rows(), 2);
            if (directions.rows() > 0) {
                // Eigen stores these matrices column by column, so each column is a contiguous
                // array that can be passed as a plain pointer.
                projection->project_directions(directions.col(0).data(), directions.col(1).data(),
                                               directions.col(2).data(), directions.rows(), positions.col(0).data(),
                                               positions.col(1).data());
            }
        }
    }
    out.insert(out.end(), std::make_move_iterator(projected.begin()), std::make_move_iterator(projected.end()));
    return VELORUM_STATUS_OK;
}
