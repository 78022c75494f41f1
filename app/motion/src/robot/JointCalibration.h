#pragma once

#include "robot/RobotTypes.h"

#include <map>
#include <string>

// Process-wide authority for joint limits and the angle <-> servo PWM mapping.
// Filled from a built-in fallback, then the calibration JSON, then the URDF limits.
class JointCalibration
{
public:
    struct ChannelCalibration
    {
        std::string name;
        int channel = 0;
        int center = 135;
        double sign = 1.0;
        double radPerPwm = 0.0;
        double lower = 0.0;
        double upper = 0.0;
    };

    struct JointLimit
    {
        std::string name;
        int channel = 0;
        double lower = 0.0;
        double upper = 0.0;
        double defaultAngle = 0.0;
    };

    static JointCalibration* instance();

    // Rebuilds both tables: fallback, then calibration file, then URDF limits.
    bool init(const std::string& urdfPath, const std::string& calibrationPath);
    bool loadCalibrationJson(const std::string& path);
    void populateFallbackLimits();

    bool hasLimit(int channel) const;
    bool hasCalibration(int channel) const;
    JointLimit getLimit(int channel) const;
    ChannelCalibration getCalibration(int channel) const;
    const std::map<int, JointLimit>& getAllLimits() const { return m_limits; }
    const std::map<int, ChannelCalibration>& getAllCalibrations() const { return m_calibrations; }

    double clamp(int channel, double angle, double marginDeg) const;
    int angleToPwm(int channel, double angle, double marginDeg) const;
    double pwmToAngle(int channel, int pwm) const;
    // Whole-pose forms of the above: every channel's neutral angle, and a pose in PWM.
    JointAngleArray defaultAngles() const;
    ServoPwmArray anglesToPwm(const JointAngleArray& angles) const;

    JointCalibration(const JointCalibration&) = delete;
    JointCalibration& operator=(const JointCalibration&) = delete;

private:
    JointCalibration();

    bool applyUrdf(const std::string& urdfPath);

    static JointCalibration _self;

    std::map<int, JointLimit> m_limits;
    std::map<int, ChannelCalibration> m_calibrations;
};
