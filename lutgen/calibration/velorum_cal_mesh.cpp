#include "velorum_cal_mesh.h"

velorum_cal_file_for_mesh::velorum_cal_file_for_mesh(float distance) : stitch_distance(distance) {}
velorum_cal_file_for_mesh::~velorum_cal_file_for_mesh() = default;
velorum_status_t velorum_cal_file_for_mesh::load_cal(unsigned long long) { return 0; }
unsigned long velorum_cal_file_for_mesh::num_cams() const { return 0; }
int32_t velorum_cal_file_for_mesh::cam_width(unsigned long) const { return -1; }
int32_t velorum_cal_file_for_mesh::cam_height(unsigned long) const { return -1; }
velorum_status_t velorum_cal_file_for_mesh::project(const face_set&, unsigned long, bool, Eigen::VectorXd&, face_set&) { return 0; }
