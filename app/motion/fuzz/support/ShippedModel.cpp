/*
 * Registers the resources before init, which reads its files from ':/model' paths.
 */
#include "ShippedModel.h"

#include "robot/JointCalibration.h"

#include <QtGlobal>

void loadShippedModel()
{
    Q_INIT_RESOURCE(motion_resources);
    JointCalibration::instance()->init(":/model/kolvanto.urdf", ":/model/calibration.json");
}
