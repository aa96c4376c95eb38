#include "avs_fine_tuning_tool.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <limits>
#include <memory>
#include <optional>

#include "cal.h"
#include "durable_file/durable_file.h"
#include "lut_file/lut_file.h"
#include "ot_mpi_avs.h"
#include "rig/rig_query.h"
#include "rig/rig_request.h"

// Every camera image of the rig, and so the mask buffer, is this large.
static const uint32_t g_width = 2688;
static const uint32_t g_height = 1520;
// The generator reads the whole block: the text, then zero bytes.
static char g_cal_file[CALIBRATION_BLOCK_SIZE];
// The calibration file's true size, which the 32-bit size of getCalFileLong
// cannot carry for a file beyond 4 GiB.
static uint64_t g_cal_file_size;
static uint64_t g_avs_lut_addr;
static uint64_t g_avs_mask_addr;

static const char* const CALIBRATION_PATH = "./calibration/4eye_2688x1520.cal";
static const int RIG_CAMERA_COUNT = 4;

AvsFineTuningTool* AvsFineTuningTool::instance = nullptr;

AvsFineTuningTool& AvsFineTuningTool::getInstance()
{
    if (instance == nullptr) {
        instance = new AvsFineTuningTool(RIG_CAMERA_COUNT);
    }
    return *instance;
}

AvsFineTuningTool::AvsFineTuningTool(int camera_count)
    : packages_(static_cast<std::size_t>(std::clamp(camera_count, 0, OT_AVS_MAX_CAMERA_NUM)), fine_package{}),
      fine_tuning_{},
      camera_count_(static_cast<int32_t>(packages_.size())),
      stitch_distance_(2.0f),
      mask_vir_addr_(0),
      lut_vir_addr_(0)
{
}

bool AvsFineTuningTool::hasCamera(int camera) const
{
    return camera >= 0 && camera < camera_count_;
}

fine_package* AvsFineTuningTool::packageOf(int camera)
{
    return hasCamera(camera) ? &packages_[static_cast<std::size_t>(camera)] : nullptr;
}

void AvsFineTuningTool::SetYaw(int camera, int value)
{
    if (fine_package* package = packageOf(camera)) {
        package->yaw = value;
    }
}

void AvsFineTuningTool::SetPitch(int camera, int value)
{
    if (fine_package* package = packageOf(camera)) {
        package->pitch = value;
    }
}

void AvsFineTuningTool::SetRoll(int camera, int value)
{
    if (fine_package* package = packageOf(camera)) {
        package->roll = value;
    }
}

void AvsFineTuningTool::SetOffsetX(int camera, int value)
{
    if (fine_package* package = packageOf(camera)) {
        package->offset_x = value;
    }
}

void AvsFineTuningTool::SetOffsetY(int camera, int value)
{
    if (fine_package* package = packageOf(camera)) {
        package->offset_y = value;
    }
}

void AvsFineTuningTool::setStitchingDistance(float distance)
{
    stitch_distance_ = distance;
}

void AvsFineTuningTool::setAVSPLUTSavePath(std::string path)
{
    save_path_ = std::move(path);
}

ot_avs_lut_mask AvsFineTuningTool::sharedWholeImageMask() const
{
    // The buffer is taken later; its address goes into every camera's entry then.
    return avs::whole_image_mask(static_cast<unsigned>(camera_count_), g_width, g_height, 0);
}

// Whole units to hundredths. Saturates instead of wrapping, so that an
// absurd setting stays absurd and the generator's range check refuses it.
static int32_t inHundredths(int32_t value)
{
    const int64_t scaled = static_cast<int64_t>(value) * 100;
    return static_cast<int32_t>(std::clamp<int64_t>(scaled, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

void AvsFineTuningTool::fillFineTuning(int camera)
{
    fine_tuning_.fine_tuning_en = 1;
    for (int c = 0; c < camera_count_; ++c) {
        const fine_package& package = packages_[static_cast<std::size_t>(c)];
        ot_avs_adjust& adjust = fine_tuning_.adjust[c];
        adjust.adjust_enable = c == camera ? 1 : 0;
        adjust.yaw = inHundredths(package.yaw);
        adjust.pitch = inHundredths(package.pitch);
        adjust.roll = inHundredths(package.roll);
        adjust.offset_x = inHundredths(package.offset_x);
        adjust.offset_y = inHundredths(package.offset_y);
    }
}

struct CameraImage {
    unsigned long camera;
    int64_t width;
    int64_t height;
};

// The first camera of the calibration in g_cal_file whose image is larger
// than the mask buffer; none when the text does not load.
static std::optional<CameraImage> firstImageBeyondMaskBuffer(float stitch_distance)
{
    // Kept off the console: whatever is wrong with the text, the generator
    // reports it when it reads the same block.
    const std::unique_ptr<cal> rig =
        avs::load_rig_model(AVS_TYPE_AVSP, g_cal_file, stitch_distance, avs::model_messages::silenced);
    if (!rig) {
        return std::nullopt;
    }
    for (unsigned long camera = 0; camera < rig->num_cams(); ++camera) {
        const CameraImage image{camera, rig->cam_width(camera), rig->cam_height(camera)};
        if (image.width > g_width || image.height > g_height) {
            return image;
        }
    }
    return std::nullopt;
}

// The generator draws the mask at the calibration's image size into a
// buffer sized for g_width x g_height: a larger image must not get there.
bool AvsFineTuningTool::calibrationFitsMaskBuffer() const
{
    const std::optional<CameraImage> image = firstImageBeyondMaskBuffer(stitch_distance_);
    if (!image) {
        return true;
    }
    std::cout << "calibration camera " << image->camera << " image must be at most " << g_width << " x " << g_height
              << ", got: " << image->width << " x " << image->height << std::endl;
    return false;
}

void AvsFineTuningTool::GenerateLutFile(int camera)
{
    if (!hasCamera(camera)) {
        std::cout << "camera index must be in range 0.." << camera_count_ - 1 << ", got: " << camera << std::endl;
        return;
    }
    ot_avs_lut_generate_input request{};
    ot_avs_lut_mask mask = sharedWholeImageMask();
    std::cout << "mask param is done" << std::endl;

    unsigned long long lut_out_vir_addr[OT_AVS_MAX_CAMERA_NUM] = {};

    const uint32_t cal_size = getCalFileLong(CALIBRATION_PATH);
    if (cal_size == 0) {
        std::cout << "getCalFileLong failed" << std::endl;
        return;
    }
    if (cal_size > sizeof(g_cal_file)) {
        std::cout << "calibration file " << CALIBRATION_PATH << " must be at most " << sizeof(g_cal_file)
                  << " bytes, got: " << g_cal_file_size << std::endl;
        return;
    }
    std::fill(std::begin(g_cal_file), std::end(g_cal_file), 0);
    if (readCalFile(CALIBRATION_PATH, g_cal_file, cal_size) != 0) {
        std::cout << "readCalFile failed" << std::endl;
        return;
    }
    if (!calibrationFitsMaskBuffer()) {
        return;
    }

    void* lut_buffer = nullptr;
    const uint32_t lut_buffer_size = static_cast<uint32_t>(camera_count_) * OT_AVS_LUT_SIZE;
    if (hi_mpi_sys_mmz_alloc(&g_avs_lut_addr, &lut_buffer, nullptr, nullptr, lut_buffer_size) != 0) {
        return;
    }
    lut_vir_addr_ = reinterpret_cast<uintptr_t>(lut_buffer);
    std::cout << "LUT mmz alloc is done" << std::endl;
    for (int i = 0; i < camera_count_; ++i) {
        lut_out_vir_addr[i] = lut_vir_addr_ + static_cast<uint64_t>(i) * OT_AVS_LUT_SIZE;
    }

    void* mask_buffer = nullptr;
    if (hi_mpi_sys_mmz_alloc(&g_avs_mask_addr, &mask_buffer, nullptr, nullptr, g_width * g_height * 2) != 0) {
        return;
    }
    mask_vir_addr_ = reinterpret_cast<uintptr_t>(mask_buffer);
    for (int i = 0; i < camera_count_; ++i) {
        mask.mask_vir_addr[i] = mask_vir_addr_;
    }
    std::cout << "Mask mmz alloc is done" << std::endl;

    fillFineTuning(camera);

    request.type = AVS_TYPE_AVSP;
    request.file_input_vir_addr = reinterpret_cast<uintptr_t>(g_cal_file);
    request.mask = &mask;
    request.stitch_distance = stitch_distance_;
    request.lut_accuracy = AVS_LUT_ACCURACY_HIGH;
    request.fine_tuning = fine_tuning_;

    uint64_t generator_out[OT_AVS_MAX_CAMERA_NUM];
    std::copy(std::begin(lut_out_vir_addr), std::end(lut_out_vir_addr), generator_out);
    if (hi_mpi_avs_lut_generate(&request, generator_out) != 0) {
        std::cout << "hi_mpi_avs_lut_generate failed" << std::endl;
        return;
    }

    writeLutFile(camera, save_path_, OT_AVS_LUT_SIZE, lut_out_vir_addr);
}

std::optional<std::string> AvsFineTuningTool::calibrationRefusal()
{
    const avs::regular_file file(CALIBRATION_PATH);
    if (file.outcome().status != avs::read_status::not_regular) {
        return std::nullopt;
    }
    return "calibration file " + std::string(CALIBRATION_PATH) + " is " + avs::file_kind(file.outcome().type) +
           ", not a regular file";
}

// A FIFO, device or directory is never read: opening one without a writer, or
// reading a device, would hold the run for ever.
uint32_t AvsFineTuningTool::getCalFileLong(const char* path)
{
    const avs::regular_file file(path);
    if (!file.is_open()) {
        if (file.outcome().status == avs::read_status::not_regular) {
            std::cout << "calibration file " << path << " is " << avs::file_kind(file.outcome().type)
                      << ", not a regular file" << std::endl;
        } else {
            std::cout << "open file " << path << " failed" << std::endl;
        }
        return 0;
    }
    g_cal_file_size = file.size();
    // A file beyond 4 GiB must not wrap around to a small size.
    return static_cast<uint32_t>(std::min<uint64_t>(file.size(), std::numeric_limits<uint32_t>::max()));
}

int AvsFineTuningTool::readCalFile(const char* path, char* buffer, unsigned int length)
{
    avs::regular_file file(path);
    if (!file.is_open()) {
        std::cout << "open file " << path << " failed" << std::endl;
        return -1;
    }
    const std::optional<std::size_t> got = file.read_up_to(buffer, length);
    if (!got || *got != length) {
        std::cout << "read file failed" << std::endl;
        return -1;
    }
    return 0;
}

int AvsFineTuningTool::writeLutFile(int camera, std::string path, unsigned int size, unsigned long long* lut_addrs)
{
    for (int i = 0; i < OT_AVS_MAX_CAMERA_NUM; ++i) {
        if (i != camera || lut_addrs[i] == 0) {
            continue;
        }
        // Written whole under a temporary name of its own and renamed into place, so
        // that a later group update never loads a short LUT into the stitcher and two
        // runs never write into one temporary.
        avs::staged_lut_files file(path, avs::temporary_name::unique());
        if (file.stage(i, reinterpret_cast<const void*>(lut_addrs[i]), size) || file.commit()) {
            // Said like any other failed write: a run that quietly keeps the old LUT
            // would look like a run that applied the new one.
            std::cout << "write file " << avs::lut_file_name(path, i) << " failed" << std::endl;
            return -1;
        }
    }
    return 0;
}
