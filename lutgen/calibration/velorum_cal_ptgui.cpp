#include "velorum_cal_ptgui.h"

pt_cal::pt_cal() = default;
pt_cal::~pt_cal() = default;
velorum_status_t pt_cal::load_cal(unsigned long long) { return 0; }
unsigned long pt_cal::num_cams() const { return 0; }
int32_t pt_cal::cam_width(unsigned long) const { return -1; }
int32_t pt_cal::cam_height(unsigned long) const { return -1; }
velorum_status_t pt_cal::project(const face_set&, unsigned long, bool, Eigen::VectorXd&, face_set&) { return 7; }
