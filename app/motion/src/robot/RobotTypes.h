#pragma once

#include <QByteArray>
#include <QMetaType>

#include <array>
#include <cstddef>

// Number of servo channels on the robot; channel indices run 0..16.
inline constexpr int kServoCount = 17;

// Joint angles in radians, indexed by channel.
using JointAngleArray = std::array<double, kServoCount>;
// Servo PWM positions, indexed by channel.
using ServoPwmArray = std::array<int, kServoCount>;
// Which entries of a ServoPwmArray carry data.
using ServoValidArray = std::array<bool, kServoCount>;

Q_DECLARE_METATYPE(JointAngleArray)
Q_DECLARE_METATYPE(ServoPwmArray)
Q_DECLARE_METATYPE(ServoValidArray)

// Telemetry crosses threads through queued connections, under either name of each type.
inline void registerRobotMetaTypes()
{
    const QByteArray count = QByteArray::number(kServoCount);
    qRegisterMetaType<ServoPwmArray>("ServoPwmArray");
    qRegisterMetaType<ServoValidArray>("ServoValidArray");
    qRegisterMetaType<ServoPwmArray>("std::array<int, " + count + ">");
    qRegisterMetaType<ServoValidArray>("std::array<bool, " + count + ">");
    qRegisterMetaType<JointAngleArray>("std::array<double, " + count + ">");
}
