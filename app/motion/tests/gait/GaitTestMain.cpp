#include "robot/UrdfLimits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <string>

// The engine reads joint limits from the shipped robot description, so every
// test runs against the real calibration and URDF of the source tree.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    const char* sourceDir = std::getenv("KOLVANTO_SOURCE_DIR");
    if (!sourceDir) {
        std::cerr << "KOLVANTO_SOURCE_DIR is not set" << std::endl;
        return 1;
    }
    const std::string model = std::string(sourceDir) + "/app/motion/resources/model/";
    if (!UrdfLimits::instance()->init(model + "kolvanto.urdf", model + "calibration.json")) {
        std::cerr << "cannot load the robot model from " << model << std::endl;
        return 1;
    }
    return RUN_ALL_TESTS();
}
