// The robot model of the source tree (calibration and URDF) loaded before any test, for
// code that reads joint limits, such as the gait engine.
#include "ModelFiles.h"
#include "TestEnvironment.h"

namespace {

class ShippedModelEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        ASSERT_TRUE(initShippedModel())
            << "cannot load the robot model from " << shippedModelPath("");
    }
};

const kolvanto::test::EnvironmentRegistration registration(kolvanto::test::SetUpOrder::Model, [] {
    return new ShippedModelEnvironment;
});

} // namespace
