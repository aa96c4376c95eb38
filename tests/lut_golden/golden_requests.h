// Whole generator requests whose LUT words are pinned, the samples that are
// compared and the digest of a whole LUT buffer. Shared by the test and by
// the program that printed the pinned values.
#pragma once

#include "ot_avs_lut_generate.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace golden {

constexpr int WIDTH = 2688;
constexpr int HEIGHT = 1520;
constexpr int CAMERAS = 4;
constexpr std::size_t CALIBRATION_BYTES = 22528;
constexpr int SAMPLES_PER_CAMERA = 40;

// Four rectilinear cameras of 100 degrees with distortion, lens shifts, shear
// and, on camera 2, a crop: the rectilinear path of the panorama model.
inline const char* const rectilinear_hugin_rig =
    "p f2 w4000 h2000 v360\n"
    "i w2688 h1520 f0 v100 r0.3 p-1.5 y0 a0.0012 b-0.0093 c0.0151 d12.5 e-7.25 g3.5 t-2.25 n\"a.jpg\"\n"
    "i w2688 h1520 f0 v=0 r-0.7 p2.25 y90.5 a=0 b=0 c=0 d-3 e4 g=0 t=0 n\"b.jpg\"\n"
    "i w2688 h1520 f0 v=0 r1.1 p0.4 y179.25 a=0 b=0 c=0 d0 e0 g0 t0 C96,2600,40,1480 n\"c.jpg\"\n"
    "i w2688 h1520 f0 v=0 r0 p-0.6 y-89.75 a=0 b=0 c=0 d=0 e=0 g=0 t=0 n\"d.jpg\"\n";

// Four AVSP cameras beyond the example rig's: a pinhole (L = 1), a negative
// linearity, an equidistant one (L = 0) and one with strong distortion whose
// radius limit lies inside the image, each off the rig origin.
inline const char* const avsp_variant_rig =
    "Width:2688 Height:1520 Hfov:90 Lens:0\n"
    "C_0:12.5 C_1:-3 C_2:7 A_th:1.5707963 A_ph:0.02 H_0:1344 H_1:-1300 H_2:4 V_0:760 V_1:-2 V_2:-1310"
    " O_th:1.5707963 O_ph:0.021 rho_0:0 rho_1:0 rho_2:0 L:1\n"
    "Width:2688 Height:1520 Hfov:200 Lens:2\n"
    "C_0:-1 C_1:31 C_2:0.5 A_th:1.58 A_ph:1.56 H_0:600 H_1:1340 H_2:8 V_0:1 V_1:765 V_2:-605"
    " O_th:1.579 O_ph:1.561 rho_0:0.002 rho_1:-0.01 rho_2:0.0004 L:-0.6\n"
    "Width:2688 Height:1520 Hfov:190 Lens:1\n"
    "C_0:-29 C_1:0.5 C_2:-2 A_th:1.56 A_ph:3.13 H_0:-1340 H_1:610 H_2:6 V_0:-765 V_1:-2 V_2:-600"
    " O_th:1.561 O_ph:3.14 rho_0:0 rho_1:-0.012 rho_2:0.0003 L:0\n"
    "Width:2688 Height:1520 Hfov:190 Lens:1\n"
    "C_0:0.3 C_1:-30 C_2:1 A_th:1.57 A_ph:-1.57 H_0:-600 H_1:-1345 H_2:-3 V_0:5 V_1:-755 V_2:-615"
    " O_th:1.571 O_ph:-1.569 rho_0:0.001 rho_1:-0.09 rho_2:0.002 L:0.52\n";

// Where the calibration text comes from: a file under examples/ or a text.
struct calibration_source {
    const char* example;  // path below examples/, or nullptr
    const char* text;
};

struct request_case {
    const char* name;
    ot_avs_type type;
    calibration_source calibration;
    ot_avs_lut_accuracy accuracy;
    float distance;
    uint32_t same_mask;
    std::array<ot_avs_mask_cfg, CAMERAS> masks;  // entry 0 only when same_mask
    ot_avs_fine_tuning tuning;
};

// Every camera enabled; camera 1 turned and shifted, the others at zero.
inline ot_avs_fine_tuning tuned_camera_one()
{
    ot_avs_fine_tuning tuning{};
    tuning.fine_tuning_en = 1;
    for (int i = 0; i < CAMERAS; ++i) {
        tuning.adjust[i].adjust_enable = 1;
    }
    tuning.adjust[1] = {1, 250, -120, 75, 1250, -730};
    return tuning;
}

// The tool's whole-image rectangle, shared by every camera.
constexpr std::array<ot_avs_mask_cfg, CAMERAS> whole_image_mask{{{0, 0, 0, WIDTH / 2, HEIGHT / 2}}};
// One shape per camera: ellipse, circle, shifted ellipse, shifted rectangle.
constexpr std::array<ot_avs_mask_cfg, CAMERAS> mixed_masks{{
    {1, 0, 0, 1300, 740},
    {1, 0, 0, 740, 740},
    {1, 120, -60, 900, 500},
    {0, -200, 100, 1000, 600},
}};

inline std::vector<request_case> request_cases()
{
    return {
        {"avsp_tool", AVS_TYPE_AVSP, {"calibration/4eye_2688x1520.cal", nullptr}, AVS_LUT_ACCURACY_HIGH, 2.0f, 1,
         whole_image_mask, tuned_camera_one()},
        {"avsp_shapes", AVS_TYPE_AVSP, {"calibration/4eye_2688x1520.cal", nullptr}, AVS_LUT_ACCURACY_LOW, 0.75f, 0,
         mixed_masks, {}},
        {"avsp_variants_tool", AVS_TYPE_AVSP, {nullptr, avsp_variant_rig}, AVS_LUT_ACCURACY_HIGH, 5.0f, 1,
         whole_image_mask, tuned_camera_one()},
        {"ptgui_tool", AVS_TYPE_PTGUI, {"ptgui/4eye_2688x1520.pts", nullptr}, AVS_LUT_ACCURACY_HIGH, 2.0f, 1,
         whole_image_mask, tuned_camera_one()},
        {"ptgui_shapes", AVS_TYPE_PTGUI, {"ptgui/4eye_2688x1520.pts", nullptr}, AVS_LUT_ACCURACY_LOW, 3.5f, 0,
         mixed_masks, {}},
        {"hugin_rectilinear_tool", AVS_TYPE_HUGIN, {nullptr, rectilinear_hugin_rig}, AVS_LUT_ACCURACY_HIGH, 1.0f, 1,
         whole_image_mask, tuned_camera_one()},
        {"hugin_rectilinear_shapes", AVS_TYPE_HUGIN, {nullptr, rectilinear_hugin_rig}, AVS_LUT_ACCURACY_LOW, 1.0f,
         0, mixed_masks, {}},
    };
}

inline std::string calibration_text(const calibration_source& source, const std::string& examples_dir)
{
    if (source.example == nullptr) {
        return source.text;
    }
    std::ifstream file(examples_dir + "/" + source.example, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

struct generation {
    int32_t result = -1;
    std::vector<std::vector<unsigned char>> luts;
};

inline uint64_t address_of(const void* pointer) { return reinterpret_cast<std::uintptr_t>(pointer); }

// A request case as the generator reads it: the calibration block, the mask
// record and buffer, the request record pointing at them.
struct prepared_request {
    std::vector<char> block;
    std::vector<uint16_t> mask_buffer;
    ot_avs_lut_mask mask{};
    ot_avs_lut_generate_input input{};

    prepared_request(const request_case& request, const std::string& examples_dir)
        : block(CALIBRATION_BYTES, '\0'), mask_buffer(std::size_t{WIDTH} * HEIGHT, 0)
    {
        const std::string text = calibration_text(request.calibration, examples_dir);
        text.copy(block.data(), std::min(text.size(), block.size() - 1));
        mask.same_mask = request.same_mask;
        for (int i = 0; i < CAMERAS; ++i) {
            mask.mask_cfg[i] = request.masks[i];
        }
        mask.mask_vir_addr[0] = address_of(mask_buffer.data());
        input.type = request.type;
        input.file_input_vir_addr = address_of(block.data());
        input.mask = &mask;
        input.stitch_distance = request.distance;
        input.lut_accuracy = request.accuracy;
        input.fine_tuning = request.tuning;
    }
    prepared_request(const prepared_request&) = delete;
    prepared_request& operator=(const prepared_request&) = delete;
};

// Runs the request through the public entry point; the generator's console
// lines go to standard output as usual.
inline generation generate(const request_case& request, const std::string& examples_dir)
{
    prepared_request prepared(request, examples_dir);
    generation g;
    g.luts.assign(CAMERAS, std::vector<unsigned char>(OT_AVS_LUT_SIZE, 0));
    uint64_t out[OT_AVS_MAX_CAMERA_NUM]{};
    for (int i = 0; i < CAMERAS; ++i) {
        out[i] = address_of(g.luts[i].data());
    }
    g.result = hi_mpi_avs_lut_generate(&prepared.input, out);
    return g;
}

// Masks drawn at the rig's image size whose every value is pinned: the shapes
// of the benchmarks and shapes cut by the image border.
struct mask_case {
    const char* name;
    ot_avs_mask_cfg shape;
};

inline std::vector<mask_case> mask_cases()
{
    return {
        {"rectangle_whole_image", {0, 0, 0, 1344, 760}},
        {"rectangle_shifted", {0, -200, 100, 1000, 600}},
        {"circle_740", {1, 0, 0, 740, 740}},
        {"circle_cut_right", {1, 1100, 200, 500, 500}},
        {"ellipse_1300x740", {1, 0, 0, 1300, 740}},
        {"ellipse_shifted", {1, 120, -60, 900, 500}},
        {"ellipse_cut_top_right", {1, 1000, -500, 1100, 900}},
        {"ellipse_centre_above", {1, -300, -900, 700, 1200}},
    };
}

struct sample {
    int face;
    int t;
    int m;
};

// Positions spread over the six faces by a fixed linear congruential
// sequence, different for every camera.
inline std::vector<sample> sample_positions(int camera)
{
    uint64_t state = 0x9E3779B97F4A7C15ull * static_cast<uint64_t>(camera + 1);
    const auto next = [&state] {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<int>(state >> 33);
    };
    std::vector<sample> positions;
    for (int i = 0; i < SAMPLES_PER_CAMERA; ++i) {
        const int face = next() % 6;
        const int t = next() % 256;
        const int m = next() % 256;
        positions.push_back({face, t, m});
    }
    return positions;
}

inline std::size_t byte_offset(const sample& s)
{
    return 8 * (std::size_t(s.face / 3) * 262144 + std::size_t(s.t / 4) * 4096 + std::size_t(s.face % 3) * 1024 +
                std::size_t(s.m / 8) * 32 + std::size_t(s.t % 4) * 8 + std::size_t(s.m % 8));
}

inline uint64_t word_at(const std::vector<unsigned char>& lut, const sample& s)
{
    uint64_t word = 0;
    const unsigned char* bytes = lut.data() + byte_offset(s);
    for (int i = 7; i >= 0; --i) {
        word = (word << 8) | bytes[i];
    }
    return word;
}

// What is pinned of one camera of a request: the digest of its whole LUT and
// the words at its sample positions, in order.
struct pinned_camera {
    const char* request;
    int camera;
    uint64_t lut_digest;
    std::array<uint64_t, SAMPLES_PER_CAMERA> words;
};

struct pinned_mask {
    const char* name;
    double maximum;
    uint64_t digest;
};

// 64-bit FNV-1a over the bytes: any changed byte changes it.
inline uint64_t digest(const unsigned char* bytes, std::size_t size)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    }
    return hash;
}

}  // namespace golden
