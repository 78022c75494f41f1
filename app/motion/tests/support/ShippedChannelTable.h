/*
 * A hand-typed table of 17 robot channels, numbered 0 to 16, each with a joint name, a centre
 * value, a direction sign, a radians-per-PWM factor and lower and upper joint limits.
 */
#pragma once

// The robot's published channel table, typed in by hand so that tests compare the
// shipped files against an independent source.
struct ShippedChannel
{
    int channel;
    const char* name;
    int center;
    // Always +1.0 or -1.0 in this table.
    double sign;
    // Most joints use kDegree; the shoulder joints and the head use their own factors.
    double radPerPwm;
    double lower;
    double upper;
};

// Pi divided by 180, one degree in radians.
inline constexpr double kDegree = 0.017453292519943295;

// Entries are in channel order, so an entry's index equals its channel number.
inline constexpr ShippedChannel kShippedChannels[] = {
    {0, "left_ankle_roll_joint", 160, 1.0, kDegree, -1.3963, 0.4363},
    {1, "left_ankle_pitch_joint", 161, -1.0, kDegree, -0.7854, 1.5708},
    {2, "left_knee_pitch_joint", 141, -1.0, kDegree, -0.6981, 1.5708},
    {3, "left_hip_pitch_joint", 168, 1.0, kDegree, -0.6981, 1.5708},
    {4, "left_hip_roll_joint", 158, -1.0, kDegree, -0.3491, 1.6057},
    {5, "left_shoulder_pitch_joint", 158, 1.0, 0.01823869, -1.8117, 1.3055},
    {6, "left_shoulder_roll_joint", 252, -1.0, 0.01649336, 0.0, 4.7298},
    {7, "left_elbow_joint", 159, 1.0, kDegree, -1.309, 1.4835},
    {8, "right_elbow_joint", 163, 1.0, kDegree, -1.4835, 0.9599},
    {9, "right_shoulder_roll_joint", 69, -1.0, 0.01692969, -4.3284, 0.0},
    {10, "right_shoulder_pitch_joint", 163, -1.0, 0.02068215, -2.4906, 2.0054},
    {11, "right_hip_roll_joint", 161, -1.0, kDegree, -1.7453, 0.3491},
    {12, "right_hip_pitch_joint", 129, -1.0, kDegree, -0.6981, 1.5708},
    {13, "right_knee_pitch_joint", 150, 1.0, kDegree, -0.6981, 1.5708},
    {14, "right_ankle_pitch_joint", 165, 1.0, kDegree, -0.8727, 1.5708},
    {15, "right_ankle_roll_joint", 162, 1.0, kDegree, -0.4363, 1.2217},
    {16, "head_yaw_joint", 90, 1.0, 0.02827433, -0.9756, 0.9233},
};
