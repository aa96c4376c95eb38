// The fine-tuning tool: keeps the adjustment of every camera of the rig,
// turns one adjustment into a generation request for that camera alone and
// stores the camera's new LUT as a file under the save path.
//
// Units: the per-camera settings hold whole degrees (yaw, pitch, roll) and
// whole pixels (offsets); the request carries them in hundredths.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ot_avs_lut_generate.h"

// Adjustment of one camera, whole degrees and whole pixels.
struct fine_package {
    int32_t yaw;
    int32_t pitch;
    int32_t roll;
    int32_t offset_x;
    int32_t offset_y;
};

class AvsFineTuningTool {
public:
    // The one tool of the process, made for the four-camera rig on first use.
    static AvsFineTuningTool& getInstance();

    explicit AvsFineTuningTool(int camera_count);

    // An index outside the rig is ignored: it never reaches the settings.
    void SetYaw(int camera, int value);
    void SetPitch(int camera, int value);
    void SetRoll(int camera, int value);
    void SetOffsetX(int camera, int value);
    void SetOffsetY(int camera, int value);
    void setStitchingDistance(float distance);
    // Prefix of the LUT file names; a directory needs its trailing "/".
    void setAVSPLUTSavePath(std::string path);

    // Regenerates the LUT of one camera and writes its LUT file. Reports
    // failures on standard output only.
    void GenerateLutFile(int camera);

    // Why the rig's calibration cannot be read at all: it is there but is no
    // regular file (a FIFO, a device, a directory). Nothing when it is a
    // regular file or missing; a missing one is a failed generation instead.
    static std::optional<std::string> calibrationRefusal();
    // Size of the file in bytes, 0 when it cannot be opened as a regular file.
    static uint32_t getCalFileLong(const char* path);
    // Reads exactly length bytes into buffer: 0, or -1 on failure.
    static int readCalFile(const char* path, char* buffer, unsigned int length);
    // Writes size bytes from lut_addrs[camera] as that camera's LUT file:
    // 0, or -1 when the file cannot be created or written.
    static int writeLutFile(int camera, std::string path, unsigned int size, unsigned long long* lut_addrs);

private:
    static AvsFineTuningTool* instance;

    bool hasCamera(int camera) const;
    fine_package* packageOf(int camera);
    bool calibrationFitsMaskBuffer() const;
    ot_avs_lut_mask sharedWholeImageMask() const;
    void fillFineTuning(int camera);

    std::vector<fine_package> packages_;
    ot_avs_fine_tuning fine_tuning_;
    int32_t camera_count_;
    float stitch_distance_;
    uint64_t mask_vir_addr_;
    uint64_t lut_vir_addr_;
    std::string save_path_;
};
