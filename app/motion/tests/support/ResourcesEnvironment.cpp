// The compiled-in resource bundle (calibration, URDF, presets, icons) registered for the
// tests, as the program registers it at start.
#include "ModelFiles.h"
#include "TestEnvironment.h"

namespace {

class ResourcesEnvironment : public ::testing::Environment
{
public:
    void SetUp() override { setModelResourcesRegistered(true); }
};

const kolvanto::test::EnvironmentRegistration registration(kolvanto::test::SetUpOrder::Resources,
                                                           [] { return new ResourcesEnvironment; });

} // namespace
