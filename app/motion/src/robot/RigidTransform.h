#pragma once

#include <array>
#include <cmath>

// Points and rigid motions of the robot's kinematic chain, in metres and radians.
struct Vec3
{
    double x = 0.0;
    double y = 0.0;
    double z = 0.0;

    Vec3 operator+(const Vec3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    Vec3 operator-(const Vec3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    Vec3 operator*(double s) const { return {x * s, y * s, z * s}; }
};

// A rotation (row-major 3x3) followed by a translation: maps child-frame points into the
// parent frame.
struct RigidTransform
{
    std::array<double, 9> r{1, 0, 0, 0, 1, 0, 0, 0, 1};
    Vec3 t;

    Vec3 rotate(const Vec3& v) const
    {
        return {r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
                r[6] * v.x + r[7] * v.y + r[8] * v.z};
    }
    Vec3 apply(const Vec3& v) const { return rotate(v) + t; }

    RigidTransform operator*(const RigidTransform& child) const
    {
        RigidTransform out;
        for (int row = 0; row < 3; ++row)
            for (int col = 0; col < 3; ++col)
                out.r[row * 3 + col] = r[row * 3] * child.r[col] +
                                       r[row * 3 + 1] * child.r[3 + col] +
                                       r[row * 3 + 2] * child.r[6 + col];
        out.t = apply(child.t);
        return out;
    }

    RigidTransform inverse() const
    {
        RigidTransform out;
        out.r = {r[0], r[3], r[6], r[1], r[4], r[7], r[2], r[5], r[8]};
        out.t = out.rotate(t) * -1.0;
        return out;
    }

    static RigidTransform translation(const Vec3& offset)
    {
        RigidTransform out;
        out.t = offset;
        return out;
    }

    // Rodrigues' formula; the axis must be a unit vector.
    static RigidTransform rotation(const Vec3& axis, double angle)
    {
        const double c = std::cos(angle);
        const double s = std::sin(angle);
        const double k = 1.0 - c;
        const double x = axis.x, y = axis.y, z = axis.z;
        RigidTransform out;
        out.r = {c + x * x * k,     x * y * k - z * s, x * z * k + y * s,
                 y * x * k + z * s, c + y * y * k,     y * z * k - x * s,
                 z * x * k - y * s, z * y * k + x * s, c + z * z * k};
        return out;
    }

    // URDF "rpy": fixed-axis roll about x, then pitch about y, then yaw about z.
    static RigidTransform fromRpy(const Vec3& rpy)
    {
        return rotation({0, 0, 1}, rpy.z) * rotation({0, 1, 0}, rpy.y) * rotation({1, 0, 0}, rpy.x);
    }
};
