#pragma once

// Registers the compiled-in resources and loads the shipped calibration and URDF, as the
// studio does at start, for fuzzers whose readers map joints through them.
void loadShippedModel();
