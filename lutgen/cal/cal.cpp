#include "cal.h"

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

std::unique_ptr<cal_projection> cal::prepare_projection(unsigned long, bool, const Eigen::VectorXd&,
                                                        velorum_status_t& status)
{
    status = VELORUM_STATUS_OK;
    return nullptr;
}
