#pragma once

#include "motion/MotionSequence.h"
#include "robot/RobotTypes.h"

#include <string>
#include <vector>

// Samples a motion at a fixed rate for playback without the studio: a CSV table, a C
// header for a microcontroller, or the robot's own SET_PWM messages back to back.
// Every format carries the values the robot would receive (clamped to the wire range).
class MotionExporter
{
public:
    enum class Format
    {
        Csv,
        CHeader,
        SetPwmFrames,
    };

    struct Frame
    {
        int timeMs = 0;
        ServoPwmArray pwm{};
    };

    static constexpr int kDefaultRateHz = 20;
    static constexpr int kMinRateHz = 1;
    static constexpr int kMaxRateHz = 1000;
    // About five and a half hours at 50 Hz; longer exports are almost surely a typo.
    static constexpr long long kMaxFrames = 1000000;

    MotionExporter(MotionSequence motion, int rateHz);

    // Empty when the motion can be exported at this rate, otherwise the reason why not.
    std::string problem() const;
    long long frameCount() const;
    // Frame k is the pose at FrameSchedule::frameTimeMs(k), where the player's stream at the
    // same rate puts it; a motion that does not loop ends on its last time (as the player
    // stops there), a looping one just before it wraps.
    std::vector<Frame> frames() const;

    // symbol names the C arrays and macros; the other formats ignore it.
    std::string render(Format format, const std::string& symbol) const;
    // Replaces path only once the whole export was written. False with a reason otherwise.
    bool writeFile(Format format, const std::string& symbol, const std::string& path,
                   std::string& error) const;

    // "csv", "c" or "kvb".
    static bool parseFormat(const std::string& text, Format& format);
    static const char* fileSuffix(Format format);
    // A C identifier made from a motion or file name: "Forward Walk" -> "forward_walk".
    static std::string symbolFor(const std::string& name);

private:
    MotionSequence m_motion;
    int m_rateHz;
};
