// PTGui/Hugin calibration model (placeholder interface until the model lands).
#pragma once
#include "cal.h"

class pt_cal : public cal {
public:
    pt_cal();
    ~pt_cal() override;
    velorum_status_t load_cal(unsigned long long address) override;
    unsigned long num_cams() const override;
    int32_t cam_width(unsigned long index) const override;
    int32_t cam_height(unsigned long index) const override;
    velorum_status_t project(const face_set& faces, unsigned long camera, bool fine,
                             Eigen::VectorXd& params, face_set& out) override;
};
