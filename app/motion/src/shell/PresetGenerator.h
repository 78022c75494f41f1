#pragma once

#include <string>

// Headless regeneration of the four built-in motion files from the gait and
// gesture generators.
class PresetGenerator
{
public:
    PresetGenerator() = delete;

    // "motions" or "app/motion/motions" when present below the working
    // directory, otherwise "../motions" (not checked, not created).
    static std::string outputFolder();

    // Writes the presets into outputFolder(). Returns the process exit code:
    // 0 when every file was written, 1 when any save failed (each named in a
    // warning).
    static int run();
};
