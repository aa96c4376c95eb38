// A PTGui or Hugin project text in the zero-filled calibration block: the reader,
// the derivation of every camera it accepts, and one face of the generator's
// sampling directions projected through one of the cameras, with fine tuning on.
// The model must answer with its statuses only, report sizes without overflowing,
// and hand back one position per direction.
#include "avs_face_build.h"
#include "calibration_block.h"
#include "fuzz_support.h"
#include "velorum_cal_ptgui.h"

namespace {

// Samples kept of each matrix of a face: one row in 16, a different one in each
// matrix, so that the face keeps its whole extent at a sixteenth of the cost.
constexpr int kRowStride = 16;

// The generator's six faces, thinned out.
const face_set& sampling_faces()
{
    static const face_set faces = [] {
        face_set full;
        avs_face_build(full, AVS_LUT_ACCURACY_HIGH);
        face_set thinned(full.size());
        for (std::size_t f = 0; f < full.size(); ++f) {
            for (int t = 0; t < AVS_FACE_GRID; ++t) {
                Eigen::MatrixXd& rows = thinned[f][t];
                rows.resize(AVS_FACE_GRID / kRowStride, 3);
                for (int k = 0; k < rows.rows(); ++k)
                    rows.row(k) = full[f][t].row(k * kRowStride + t % kRowStride);
            }
        }
        return thinned;
    }();
    return faces;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    avs_fuzz::silence_standard_output();
    sampling_faces();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size)
{
    pt_cal model;
    const velorum_status_t status = model.load_cal(avs_fuzz::block_address(avs_fuzz::calibration_block(data, size)));
    AVS_FUZZ_REQUIRE(status == 0 || status == 5 || status == 7);
    if (status != 0)
        return 0;

    const unsigned long cameras = model.num_cams();
    // The generator asks for the sizes of at most eight cameras.
    for (unsigned long i = 0; i < std::min(cameras, 8ul); ++i) {
        model.cam_width(i);
        model.cam_height(i);
    }
    AVS_FUZZ_REQUIRE(model.cam_width(cameras) == -1 && model.cam_height(cameras) == -1);

    Eigen::VectorXd params(5);
    params << -1.0, 2.0, 1.0, -3.0, 2.0;
    face_set out;
    AVS_FUZZ_REQUIRE(model.project(sampling_faces(), cameras, true, params, out) == 7 && out.empty());
    if (cameras == 0)
        return 0;

    const face_set one_face{sampling_faces()[size % sampling_faces().size()]};
    const unsigned long camera = (size / sampling_faces().size()) % cameras;
    AVS_FUZZ_REQUIRE(model.project(one_face, camera, true, params, out) == 0);
    AVS_FUZZ_REQUIRE(out.size() == 1);
    for (std::size_t t = 0; t < out[0].size(); ++t)
        AVS_FUZZ_REQUIRE(out[0][t].rows() == one_face[0][t].rows() && out[0][t].cols() == 2);
    return 0;
}
