#pragma once

// Angles are radians inside the model and degrees only where a person reads or types them.
inline constexpr double kPi = 3.14159265358979323846;
inline constexpr double kDegToRad = kPi / 180.0;
inline constexpr double kRadToDeg = 180.0 / kPi;

constexpr double degToRad(double degrees)
{
    return degrees * kDegToRad;
}
constexpr double radToDeg(double radians)
{
    return radians * kRadToDeg;
}
