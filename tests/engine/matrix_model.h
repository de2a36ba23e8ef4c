// A small double-precision model of row-vector matrices (a point maps as p x M, world = local x
// parent), built apart from the engine's math so that the deformer tests can work out expected
// values without the code they check. Frames in the fixtures are turned and scaled unevenly:
// with a translation alone a product in the wrong order or a normal carried as a point gives
// the same numbers.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "host/d3dxmath.h"

struct Vec3d {
  double x = 0, y = 0, z = 0;
  Vec3d() = default;
  Vec3d(double x_, double y_, double z_) : x(x_), y(y_), z(z_) {}
  explicit Vec3d(const D3DXVECTOR3& v) : x(v.x), y(v.y), z(v.z) {}
  Vec3d operator+(const Vec3d& o) const { return {x + o.x, y + o.y, z + o.z}; }
  Vec3d operator-(const Vec3d& o) const { return {x - o.x, y - o.y, z - o.z}; }
  Vec3d operator*(double s) const { return {x * s, y * s, z * s}; }
  double Dot(const Vec3d& o) const { return x * o.x + y * o.y + z * o.z; }
  double Length() const { return std::sqrt(Dot(*this)); }
  Vec3d Unit() const { return *this * (1 / Length()); }
};

struct Mat4d {
  double m[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

  static Mat4d Scale(double x, double y, double z) {
    Mat4d r;
    r.m[0][0] = x, r.m[1][1] = y, r.m[2][2] = z;
    return r;
  }
  static Mat4d Move(double x, double y, double z) {
    Mat4d r;
    r.m[3][0] = x, r.m[3][1] = y, r.m[3][2] = z;
    return r;
  }
  // Turns about one axis by a radians, counter-clockwise looking down the axis toward the
  // origin (x maps toward y for the Z axis).
  static Mat4d TurnX(double a) {
    Mat4d r;
    r.m[1][1] = std::cos(a), r.m[1][2] = std::sin(a);
    r.m[2][1] = -std::sin(a), r.m[2][2] = std::cos(a);
    return r;
  }
  static Mat4d TurnY(double a) {
    Mat4d r;
    r.m[0][0] = std::cos(a), r.m[0][2] = -std::sin(a);
    r.m[2][0] = std::sin(a), r.m[2][2] = std::cos(a);
    return r;
  }
  static Mat4d TurnZ(double a) {
    Mat4d r;
    r.m[0][0] = std::cos(a), r.m[0][1] = std::sin(a);
    r.m[1][0] = -std::sin(a), r.m[1][1] = std::cos(a);
    return r;
  }
  Mat4d operator*(const Mat4d& o) const {
    Mat4d r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        r.m[i][j] = 0;
        for (int k = 0; k < 4; ++k) r.m[i][j] += m[i][k] * o.m[k][j];
      }
    return r;
  }
  // The inverse of an affine matrix (last column 0, 0, 0, 1): the 3 x 3 part by cofactors, the
  // translation moved back through it.
  Mat4d Inverse() const {
    const double(&a)[4][4] = m;
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    Mat4d r;
    r.m[0][0] = (a[1][1] * a[2][2] - a[1][2] * a[2][1]) / det;
    r.m[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) / det;
    r.m[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) / det;
    r.m[1][0] = (a[1][2] * a[2][0] - a[1][0] * a[2][2]) / det;
    r.m[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) / det;
    r.m[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) / det;
    r.m[2][0] = (a[1][0] * a[2][1] - a[1][1] * a[2][0]) / det;
    r.m[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) / det;
    r.m[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) / det;
    for (int j = 0; j < 3; ++j)
      r.m[3][j] = -(a[3][0] * r.m[0][j] + a[3][1] * r.m[1][j] + a[3][2] * r.m[2][j]);
    return r;
  }
  Vec3d Point(const Vec3d& p) const {
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0] + m[3][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1] + m[3][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2] + m[3][2]};
  }
  Vec3d Direction(const Vec3d& p) const {
    return {p.x * m[0][0] + p.y * m[1][0] + p.z * m[2][0],
            p.x * m[0][1] + p.y * m[1][1] + p.z * m[2][1],
            p.x * m[0][2] + p.y * m[1][2] + p.z * m[2][2]};
  }
  D3DXMATRIX ToD3dx() const {
    D3DXMATRIX r;
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) r(i, j) = static_cast<float>(m[i][j]);
    return r;
  }
};

inline void ExpectNearModel(const Vec3d& expected, float x, float y, float z, double tolerance) {
  EXPECT_NEAR(expected.x, x, tolerance);
  EXPECT_NEAR(expected.y, y, tolerance);
  EXPECT_NEAR(expected.z, z, tolerance);
}
inline void ExpectNearModel(const Vec3d& expected, const D3DXVECTOR3& v, double tolerance) {
  ExpectNearModel(expected, v.x, v.y, v.z, tolerance);
}
