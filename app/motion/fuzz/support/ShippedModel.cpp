#include "ShippedModel.h"

#include "robot/UrdfLimits.h"

#include <QtGlobal>

void loadShippedModel()
{
    Q_INIT_RESOURCE(motion_resources);
    UrdfLimits::instance()->init(":/model/kolvanto.urdf", ":/model/calibration.json");
}
