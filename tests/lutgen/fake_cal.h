// Test doubles of the calibration model and a valid request around them.
#pragma once

#include "avs_lut_pipeline.h"
#include "cal.h"
#include "ot_avs_lut_generate.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

// What a fake model reports and what the generator did with it.
struct fake_rig {
    unsigned long cameras = 4;
    std::vector<int32_t> widths = std::vector<int32_t>(8, 2688);
    std::vector<int32_t> heights = std::vector<int32_t>(8, 1520);
    velorum_status_t load_status = VELORUM_STATUS_OK;
    std::map<unsigned long, velorum_status_t> project_status;
    // Projected (x, y) of sample (t, m) of face f for a camera.
    std::function<Eigen::Vector2d(unsigned long camera, int f, int t, int m)> coordinates =
        [](unsigned long camera, int f, int t, int m) {
            return Eigen::Vector2d(10.5 * m + f + camera, 5.25 * t + f);
        };
    // Replaces the whole projected face set when set.
    std::function<void(face_set&)> reshape;

    struct project_call {
        unsigned long camera;
        bool fine;
        Eigen::VectorXd params;
        const face_set* faces;
    };
    std::vector<project_call> calls;
    int32_t created_type = -1;
    float created_distance = 0.0f;
    int created = 0;
    int destroyed = 0;
};

class fake_cal : public cal {
public:
    explicit fake_cal(fake_rig& rig) : rig_(rig) {}
    ~fake_cal() override { ++rig_.destroyed; }
    velorum_status_t load_cal(unsigned long long) override { return rig_.load_status; }
    unsigned long num_cams() const override { return rig_.cameras; }
    int32_t cam_width(unsigned long index) const override { return rig_.widths.at(index); }
    int32_t cam_height(unsigned long index) const override { return rig_.heights.at(index); }
    velorum_status_t project(const face_set& faces, unsigned long camera, bool fine, Eigen::VectorXd& params,
                             face_set& out) override
    {
        rig_.calls.push_back({camera, fine, params, &faces});
        const auto failure = rig_.project_status.find(camera);
        if (failure != rig_.project_status.end()) {
            return failure->second;
        }
        for (size_t f = 0; f < faces.size(); ++f) {
            face projected;
            for (int t = 0; t < 256; ++t) {
                const Eigen::Index rows = faces[f][t].rows();
                projected[t].resize(rows, 2);
                for (Eigen::Index m = 0; m < rows; ++m) {
                    projected[t].row(m) = rig_.coordinates(camera, static_cast<int>(f), t, static_cast<int>(m));
                }
            }
            out.push_back(std::move(projected));
        }
        if (rig_.reshape) {
            rig_.reshape(out);
        }
        return VELORUM_STATUS_OK;
    }

private:
    fake_rig& rig_;
};

inline avs_model_factory factory_for(fake_rig& rig)
{
    return [&rig](int32_t type, float distance) -> std::unique_ptr<cal> {
        ++rig.created;
        rig.created_type = type;
        rig.created_distance = distance;
        return std::make_unique<fake_cal>(rig);
    };
}

// A valid request: AVSP, high accuracy, one whole-image rectangle shared by
// every camera, fine tuning off, a LUT buffer for each of four cameras.
struct request_fixture {
    static constexpr int width = 2688;
    static constexpr int height = 1520;
    static constexpr size_t lut_bytes = 4194304;

    std::vector<unsigned char> calibration = std::vector<unsigned char>(22528, 0);
    std::vector<uint16_t> mask_buffer = std::vector<uint16_t>(size_t{width} * height, 0);
    std::vector<std::vector<unsigned char>> luts;
    ot_avs_lut_mask mask{};
    ot_avs_lut_generate_input input{};
    uint64_t out[8]{};

    explicit request_fixture(int cameras = 4)
    {
        mask.same_mask = 1;
        mask.input_yuv_mask_flag = 0;
        mask.mask_cfg[0] = {0, 0, 0, width / 2, height / 2};
        mask.mask_vir_addr[0] = address_of(mask_buffer.data());
        input.type = AVS_TYPE_AVSP;
        input.file_input_vir_addr = address_of(calibration.data());
        input.mask = &mask;
        input.stitch_distance = 2.0f;
        input.lut_accuracy = AVS_LUT_ACCURACY_HIGH;
        luts.assign(cameras, std::vector<unsigned char>(lut_bytes, 0xA5));
        for (int i = 0; i < cameras; ++i) {
            out[i] = address_of(luts[i].data());
        }
    }

    static uint64_t address_of(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
};
