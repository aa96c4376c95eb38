// Test doubles of the calibration model and a valid request around them.
#pragma once

#include "avs_lut_pipeline.h"
#include "cal.h"
#include "ot_avs_lut_generate.h"

#include <cstdint>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <vector>

// What a fake model reports and what the generator did with it.
struct fake_rig {
    unsigned long cameras = 4;
    // Eight entries let a test raise cameras to 8 without resizing; sizes of cameras past the
    // count stay unread by size_of.
    std::vector<int32_t> widths = std::vector<int32_t>(8, 2688);
    std::vector<int32_t> heights = std::vector<int32_t>(8, 1520);
    velorum_status_t load_status = VELORUM_STATUS_OK;
    // Refusals of prepare_projection beyond the model's own checks, by camera.
    std::map<unsigned long, velorum_status_t> project_status;
    // Image position (x, y) of a direction for a camera, before the offsets
    // of fine tuning. Spread over the whole image and a little beyond it.
    std::function<Eigen::Vector2d(unsigned long camera, const Eigen::Vector3d& direction)> coordinates =
        [](unsigned long camera, const Eigen::Vector3d& d) {
            // Direction (1, 0, 0) seen by camera 2 gives x = 1344 + 1500 + 14.5 = 2858.5, beyond a
            // width of 2688, and y = 760. The camera term makes each camera's positions differ.
            return Eigen::Vector2d(1344.0 + 1500.0 * d.x() + 7.25 * camera, 760.0 + 900.0 * d.y() - 3.5 * d.z());
        };

    // One call of prepare_projection with its own copy of the parameters, so it can be examined
    // after the generator has returned.
    struct project_call {
        unsigned long camera;
        bool fine;
        Eigen::VectorXd params;
    };
    std::vector<project_call> calls;
    // Type and distance of the latest factory call; -1 means that no model has been requested yet.
    int32_t created_type = -1;
    float created_distance = 0.0f;
    int created = 0;
    // Equal to created once every model has been released, which is how tests detect a leaked one.
    int destroyed = 0;
};

// A central camera (the stitching distance plays no part) whose fine tuning
// only shifts the image by the two offsets.
class fake_projection : public cal_projection {
public:
    // Keeps a reference to the rig, which must outlive the projection, but its own copy of the
    // offset.
    fake_projection(const fake_rig& rig, unsigned long camera, Eigen::Vector2d offset)
        : rig_(rig), camera_(camera), offset_(offset)
    {
    }
    void project_directions(const double* x, const double* y, const double* z, int64_t count, double* u,
                            double* v) const override
    {
        for (int64_t i = 0; i < count; ++i) {
            // The rig's function is looked up for each direction at projection time, so replacing
            // it also affects projections prepared earlier.
            const Eigen::Vector2d position = rig_.coordinates(camera_, Eigen::Vector3d(x[i], y[i], z[i])) + offset_;
            u[i] = position.x();
            v[i] = position.y();
        }
    }

private:
    const fake_rig& rig_;
    unsigned long camera_;
    Eigen::Vector2d offset_;
};

class fake_cal : public cal {
public:
    explicit fake_cal(fake_rig& rig) : rig_(rig) {}
    // Counts in the rig, so the rig must still exist when the generator releases its model.
    ~fake_cal() override { ++rig_.destroyed; }
    // The argument is ignored; the rig alone decides whether loading succeeds.
    velorum_status_t load_cal(unsigned long long) override { return rig_.load_status; }
    unsigned long num_cams() const override { return rig_.cameras; }
    int32_t cam_width(unsigned long index) const override { return size_of(index, rig_.widths); }
    int32_t cam_height(unsigned long index) const override { return size_of(index, rig_.heights); }
    std::unique_ptr<cal_projection> prepare_projection(unsigned long camera, bool fine, const Eigen::VectorXd& params,
                                                       velorum_status_t& status) override
    {
        // Recorded before the refusal is decided, so an empty list proves that no projection was
        // even asked for.
        rig_.calls.push_back({camera, fine, params});
        status = refusal(camera, fine, params);
        if (status != VELORUM_STATUS_OK) {
            return nullptr;
        }
        // refusal has already made sure that fine tuning comes with at least five parameters, so
        // indices 3 and 4 exist. Without fine tuning the parameters are not read.
        const Eigen::Vector2d offset = fine ? Eigen::Vector2d(params[3], params[4]) : Eigen::Vector2d::Zero();
        return std::make_unique<fake_projection>(rig_, camera, offset);
    }

private:
    int32_t size_of(unsigned long index, const std::vector<int32_t>& sizes) const
    {
        if (index >= rig_.cameras) {
            // The message goes to stdout, so a query for a camera that does not exist also upsets
            // tests comparing captured output.
            std::cout << "fake camera " << index << " does not exist" << std::endl;
            return -1;
        }
        // at throws if a test sets cameras above the number of sizes and that entry is queried.
        return sizes.at(index);
    }

    velorum_status_t refusal(unsigned long camera, bool fine, const Eigen::VectorXd& params) const
    {
        if (camera >= rig_.cameras) {
            std::cout << "fake camera " << camera << " does not exist" << std::endl;
            return VELORUM_STATUS_UNUSABLE;
        }
        if (fine && params.size() < 5) {
            std::cout << "fake fine tuning needs 5 parameters, got: " << params.size() << std::endl;
            return VELORUM_STATUS_INVALID_VALUE;
        }
        // find leaves the map as it is, whereas operator[] would insert an entry for each camera
        // asked about.
        const auto failure = rig_.project_status.find(camera);
        return failure == rig_.project_status.end() ? VELORUM_STATUS_OK : failure->second;
    }

    fake_rig& rig_;
};

inline avs_model_factory factory_for(fake_rig& rig)
{
    // The rig is captured by reference and handed on to the model, so it must outlive the factory
    // and the models it makes.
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
    // Two halves of 262144 words at 8 bytes each, matching the layout that lut_offset addresses.
    static constexpr size_t lut_bytes = 4194304;

    std::vector<unsigned char> calibration = std::vector<unsigned char>(22528, 0);
    std::vector<uint16_t> mask_buffer = std::vector<uint16_t>(size_t{width} * height, 0);
    std::vector<std::vector<unsigned char>> luts;
    ot_avs_lut_mask mask{};
    ot_avs_lut_generate_input input{};
    uint64_t out[8]{};

    // With 0 cameras no LUT is allocated and out stays zero, which suits requests that must be
    // refused. The count may not exceed the 8 entries of out.
    explicit request_fixture(int cameras = 4)
    {
        mask.same_mask = 1;
        mask.input_yuv_mask_flag = 0;
        // Half axes of 1344 and 760 around the image centre cover all 2688 x 1520 pixels.
        mask.mask_cfg[0] = {0, 0, 0, width / 2, height / 2};
        mask.mask_vir_addr[0] = address_of(mask_buffer.data());
        input.type = AVS_TYPE_AVSP;
        input.file_input_vir_addr = address_of(calibration.data());
        // Points into this same object, so a copied fixture would still refer to the mask of the
        // original.
        input.mask = &mask;
        input.stitch_distance = 2.0f;
        input.lut_accuracy = AVS_LUT_ACCURACY_HIGH;
        // A fill other than zero makes bytes that were not written recognisable.
        luts.assign(cameras, std::vector<unsigned char>(lut_bytes, 0xA5));
        for (int i = 0; i < cameras; ++i) {
            // Taken after assign, because allocating the buffers again would leave old addresses
            // in out.
            out[i] = address_of(luts[i].data());
        }
    }

    static uint64_t address_of(const void* pointer) { return reinterpret_cast<uintptr_t>(pointer); }
};
