#pragma once

#include "motion/MusicReference.h"
#include "robot/RobotTypes.h"

#include <QJsonObject>

#include <string>
#include <vector>

// A named, timed list of full-body poses with an easing curve per segment.
// Plain value type: copied freely (the player keeps its own copy).
class MotionSequence
{
public:
    struct Keyframe
    {
        int timeMs = 0;
        // Curve of the segment that ends at this keyframe; empty means "cubic_in_out".
        std::string easing;
        ServoPwmArray pwm{};
        JointAngleArray angles{};

        bool operator==(const Keyframe& other) const;
    };

    MotionSequence();
    // Every field, keyframes included.
    bool operator==(const MotionSequence& other) const;
    bool operator!=(const MotionSequence& other) const { return !(*this == other); }

    void clear();
    // Both return the index of the keyframe at timeMs; an existing keyframe at that
    // time is replaced in place.
    int addKeyframe(int timeMs, const JointAngleArray& angles,
                    const std::string& easing = "cubic_in_out");
    int addKeyframe(int timeMs, const ServoPwmArray& pwm,
                    const std::string& easing = "cubic_in_out");
    bool removeKeyframe(int index);
    void sortKeyframes();

    static double applyEasing(double t, const std::string& easing);
    // The curves applyEasing tells apart, in the order an editor offers them.
    static const std::vector<std::string>& easingNames();
    // Pose at timeMs; false (and the calibration centres) only when there are no keyframes.
    bool evaluate(int timeMs, JointAngleArray& angles, ServoPwmArray& pwm) const;

    static MotionSequence createDefaultStandby();

    QJsonObject toJson() const;
    bool fromJson(const QJsonObject& json);
    // Atomic: an existing file is replaced only once the new content is fully written,
    // except for a writable file in a folder where no temporary file can be created,
    // which is written in place.
    bool saveToFile(const std::string& path) const;
    // Leaves the sequence untouched unless the file holds a motion (MotionFileReader).
    bool loadFromFile(const std::string& path);

    std::string name = "New Motion";
    std::string description;
    int durationMs = 1000;
    bool loop = false;
    int fps = 50;
    std::string generatorType = "manual";
    QJsonObject generatorParameters;
    std::vector<Keyframe> keyframes;
    // Written only when set, so motions without music keep their files byte for byte.
    MusicReference music;
};
