// The engine's math routines against values worked out by hand.
#include "engine/base/engine_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// Pi to float precision; each angle check sets its own tolerance because the error grows with the
// size of the angle.
constexpr float kPi = 3.14159265f;
constexpr float kEps = 1e-5f;

// Compares the vectors one component at a time, each within eps, rather than by the distance
// between them.
void ExpectVecNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float eps = kEps) {
  EXPECT_NEAR(expected.x, actual.x, eps);
  EXPECT_NEAR(expected.y, actual.y, eps);
  EXPECT_NEAR(expected.z, actual.z, eps);
}

// Gives a fresh identity matrix so a test can overwrite only the elements it needs.
D3DXMATRIX Identity() {
  D3DXMATRIX m;
  D3DXMatrixIdentity(&m);
  return m;
}

}  // namespace

// Expected behaviour: truncation toward zero, NaN becomes 0, and values past the int32 range
// saturate to INT32_MAX or INT32_MIN; 2147483520 is the largest float below 2^31, so it converts
// exactly.
TEST(EngineMath, TruncToIntHasDefinedResultsForEveryFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in;
    int32_t out;
  } cases[] = {
      {0.0f, 0},
      {-0.0f, 0},
      {2.9f, 2},
      {-2.9f, -2},
      {0.5f, 0},
      {-0.99f, 0},
      {nan, 0},
      {inf, INT32_MAX},
      {-inf, INT32_MIN},
      {3e9f, INT32_MAX},
      {-3e9f, INT32_MIN},
      {2147483520.0f, 2147483520},
      {-2147483648.0f, INT32_MIN},
  };
  // Streaming c.in names the failing input when a case fails.
  for (const Case& c : cases) EXPECT_EQ(c.out, TruncToInt(c.in)) << c.in;
}

// The 64-bit form uses the same rules; 4294967040 is the largest float below 2^32, so it must pass
// through exactly.
TEST(EngineMath, TruncToInt64HasDefinedResultsForEveryFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float in;
    int64_t out;
  } cases[] = {
      {0.0f, 0},
      {-2.9f, -2},
      {nan, 0},
      {4.0e9f, 4000000000},  // past the 32-bit range, as file key times go
      {4294967040.0f, 4294967040},
      {inf, INT64_MAX},
      {-inf, INT64_MIN},
      {1e19f, INT64_MAX},
      {-1e19f, INT64_MIN},
      {9223371487098961920.0f, 9223371487098961920},  // the largest float below 2^63
      {-9223372036854775808.0f, INT64_MIN},
  };
  for (const Case& c : cases) EXPECT_EQ(c.out, TruncToInt64(c.in)) << c.in;
}

// Only whole 4-byte words are copied, so the byte count is rounded down: 7 copies 4, 3 copies 0.
TEST(EngineMath, CopyDwordsCopiesWholeWordsOnly) {
  struct Case {
    uint32_t bytes;
    size_t copied;
  } cases[] = {{7, 4}, {8, 8}, {3, 0}, {0, 0}, {12, 12}};
  for (const Case& c : cases) {
    unsigned char from[16], to[16];
    for (int i = 0; i < 16; ++i) from[i] = static_cast<unsigned char>(i + 1);
    // Every source byte is 1 to 16, so no copied byte can equal the 0xEE fill that marks bytes
    // left unwritten.
    std::memset(to, 0xEE, sizeof(to));
    CopyDwords(to, from, c.bytes);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(i < c.copied ? i + 1 : 0xEE, to[i]) << c.bytes;
  }
}

TEST(EngineMath, AngleConversions) {
  // No wrapping into one turn: -540 degrees is -3 pi, not -pi.
  EXPECT_NEAR(-3 * kPi, DegToRad(-540), 1e-5f);
  EXPECT_NEAR(180.0f, RadToDeg(kPi), 1e-4f);
  EXPECT_NEAR(kPi / 2, DegToRad(90), 1e-6f);
  // Angles from files may be anything: these end, with the plain result.
  EXPECT_TRUE(std::isinf(DegToRad(std::numeric_limits<float>::infinity())));
  EXPECT_TRUE(std::isnan(RadToDeg(std::numeric_limits<float>::quiet_NaN())));
  // 1e30 times pi/180 is about 1.745e28; a tolerance of 1e22 allows for float rounding at that
  // size.
  EXPECT_NEAR(1.7453292e28f, DegToRad(1e30f), 1e22f);
}

TEST(EngineMath, CurvesTable) {
  struct Case {
    float (*curve)(float, float, float);
    float t, expected;  // from a = 10 to b = 20
  } cases[] = {
      {LerpFloat, 0, 10},
      {LerpFloat, 1, 20},
      {LerpFloat, 0.25f, 12.5f},
      {SmoothStepFloat, 0, 10},
      {SmoothStepFloat, 1, 20},
      {SmoothStepFloat, 0.5f, 15},
      {SmoothStepFloat, 0.25f, 10 + 10 * (3 * 0.0625f - 2 * 0.015625f)},
      {EaseInFloat, 0, 10},
      {EaseInFloat, 1, 20},
      {EaseInFloat, 0.5f, 10 + 10 * (2 * 0.25f - 0.125f)},  // 13.75: slow start
      {EaseOutFloat, 0, 10},
      {EaseOutFloat, 1, 20},
      {EaseOutFloat, 0.5f, 10 + 10 * (0.5f + 0.25f - 0.125f)},  // 16.25: slow end
  };
  // Weights the cases expect: smoothstep is 3t^2-2t^3 (0.15625 at t=0.25, giving 11.5625), ease-in
  // is 2t^2-t^3 (0.375 at 0.5), ease-out is t+t^2-t^3 (0.625 at 0.5).
  for (const Case& c : cases) EXPECT_NEAR(c.expected, c.curve(10, 20, c.t), 1e-4f) << c.t;

  // The vector forms run the curve per component.
  const D3DXVECTOR3 a(0, 10, -4), b(4, 20, 4);
  D3DXVECTOR3 out;
  // Smoothstep at 0.5 is the midpoint, so (0,10,-4) and (4,20,4) give (2,15,0).
  SmoothStepVec3(&out, &a, &b, 0.5f);
  ExpectVecNear({2, 15, 0}, out);
  // With weight 0.375: x = 4*0.375 = 1.5 and z = -4 + 8*0.375 = -1.
  EaseInVec3(&out, &a, &b, 0.5f);
  ExpectVecNear({1.5f, 13.75f, -1}, out);
  EaseOutVec3(&out, &a, &b, 1);
  ExpectVecNear(b, out);
  LerpVec3(&out, &a, &b, 0.25f);
  ExpectVecNear({1, 12.5f, -2}, out);
  const D3DXVECTOR2 a2(0, 8), b2(8, 0);
  D3DXVECTOR2 out2;
  // With the ease-out weight 0.625 from (0,8) to (8,0): x = 8*0.625 = 5 and y = 8 - 5 = 3.
  EaseOutVec2(&out2, &a2, &b2, 0.5f);
  EXPECT_NEAR(5.0f, out2.x, kEps);
  EXPECT_NEAR(3.0f, out2.y, kEps);
  LerpVec2(&out2, &a2, &b2, 0.5f);
  // Exact equality holds here because halving 0 and 8 involves no rounding.
  EXPECT_EQ(D3DXVECTOR2(4, 4), out2);
  SmoothStepVec2(&out2, &a2, &b2, 0);
  EXPECT_EQ(a2, out2);
  EaseInVec2(&out2, &a2, &b2, 1);
  EXPECT_EQ(b2, out2);

  // Three points over t in 0..1: the first half runs from the first value to the middle, the
  // second half from the middle to the last, so t = 0.75 gives 15 and t = 0.25 gives 5.
  EXPECT_NEAR(15.0f, LerpThreeFloats(0, 10, 20, 0.75f), kEps);
  EXPECT_NEAR(20.0f, LerpThreeFloats(0, 10, 20, 1), kEps);
  EXPECT_NEAR(5.0f, LerpThreeFloats(0, 10, 20, 0.25f), kEps);
}

TEST(EngineMath, HermiteUsesQuarterTurnedTangents) {
  // p0 = (2, 0, 0): tangent (0, 0, 1); p1 = (0, 0, 2): tangent (-1, 0, 0).
  const D3DXVECTOR3 p0(2, 0, 0), p1(0, 0, 2), p2(0, 4, 2);
  D3DXVECTOR3 out;
  HermiteLerpVec3(&out, &p0, &p1, 0.5f);
  // h = (0.5, 0.125, 0.5, -0.125): p0/2 + t0/8 + p1/2 - t1/8
  ExpectVecNear({1 + 0.125f, 0, 1 + 0.125f}, out);
  HermiteLerpVec3(&out, &p0, &p1, 1);
  ExpectVecNear(p1, out);
  // t = 0.25 is mid-way through the first half, so the result matches HermiteLerpVec3 at 0.5; t =
  // 0.5 lands on p1 and t = 1 on p2.
  HermiteThroughThree(&out, &p0, &p1, &p2, 0.25f);  // halfway from p0 to p1
  ExpectVecNear({1.125f, 0, 1.125f}, out);
  HermiteThroughThree(&out, &p0, &p1, &p2, 1);
  ExpectVecNear(p2, out);
  HermiteThroughThree(&out, &p0, &p1, &p2, 0.5f);
  ExpectVecNear(p1, out);

  // The four-component form uses the same curve, and w stays 0 because both inputs have w = 0.
  const D3DXVECTOR4 q0(2, 0, 0, 0), q1(0, 0, 2, 0);
  D3DXVECTOR4 out4;
  HermiteLerpVec4(&out4, &q0, &q1, 0.5f);
  EXPECT_NEAR(1.125f, out4.x, kEps);
  EXPECT_NEAR(1.125f, out4.z, kEps);
  EXPECT_NEAR(0.0f, out4.w, kEps);
}

TEST(EngineMath, TransformMatrixFromScaleDegreesAndPosition) {
  const D3DXVECTOR3 scale(2, 2, 2), turn(0, 0, 90), move(5, 6, 7);
  D3DXMATRIX m;
  // Order of steps: scale, then turn in degrees, then move, so (1,0,0) becomes (2,0,0), then
  // (0,2,0), then (5,8,7).
  MakeTransformMatrix(&m, &scale, &turn, &move);
  D3DXVECTOR3 p(1, 0, 0), out;
  TransformPoint(&out, &p, &m);
  ExpectVecNear({5, 8, 7}, out);  // (2, 0, 0) turned to (0, 2, 0), then moved
  // The x turn applies before the y turn: (0, 1, 0) by 90 about x is (0, 0, 1), then by 90
  // about y it is (1, 0, 0).
  const D3DXVECTOR3 one(1, 1, 1), xy(90, 90, 0), none(0, 0, 0);
  MakeTransformMatrix(&m, &one, &xy, &none);
  p = D3DXVECTOR3(0, 1, 0);
  TransformPoint(&out, &p, &m);
  ExpectVecNear({1, 0, 0}, out);
}

TEST(EngineMath, FacingMatrixLooksAtTheTarget) {
  D3DXMATRIX m = Identity();
  m._41 = 1, m._42 = 2, m._43 = 3, m._44 = 9;  // the eye; _44 is left as it was
  const D3DXVECTOR3 target(1, 2, 13);
  // The same matrix is passed as input and output; its fourth row is the eye, and a target
  // straight along +z leaves an identity rotation.
  MakeFacingMatrix(&m, &m, &target);
  EXPECT_EQ(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 1, 2, 3, 9), m);
  // Looking along +x: right is -z, up +y, direction +x.
  const D3DXVECTOR3 along_x(11, 2, 3);
  // Right is up crossed with direction: (0,1,0) x (1,0,0) = (0,0,-1); the rows hold right, up and
  // direction in that order.
  MakeFacingMatrix(&m, &m, &along_x);
  ExpectVecNear({0, 0, -1}, {m._11, m._12, m._13});
  ExpectVecNear({0, 1, 0}, {m._21, m._22, m._23});
  ExpectVecNear({1, 0, 0}, {m._31, m._32, m._33});
}

TEST(EngineMath, EulerAnglesInWholeDegrees) {
  struct Case {
    float yaw, pitch, roll;  // degrees fed to D3DXMatrixRotationYawPitchRoll
    float yaw_out, pitch_out, roll_out;
  } cases[] = {
      {0, 0, 0, 0, 0, 0},     {30.5f, 0, 0, 30, 0, 0},  // truncated toward zero
      {-45, 0, 0, -45, 0, 0}, {0, 20, 0, 0, 20, 0},    {0, 0, -30.7f, 0, 0, -30},
  };
  for (const Case& c : cases) {
    D3DXMATRIX m;
    D3DXMatrixRotationYawPitchRoll(&m, DegToRad(c.yaw), DegToRad(c.pitch), DegToRad(c.roll));
    float yaw, pitch, roll;
    // Degrees are truncated toward zero, so 30.5 gives 30 and -30.7 gives -30.
    ExtractEulerDegrees(&yaw, &pitch, &roll, &m);
    EXPECT_EQ(c.yaw_out, yaw) << c.yaw;
    EXPECT_EQ(c.pitch_out, pitch) << c.pitch;
    EXPECT_EQ(c.roll_out, roll) << c.roll;
  }
  // A roll of -20 with a negative M(2,2) takes the 180-minus branch: 200, folded to -160.
  D3DXMATRIX m = Identity();
  m._12 = std::sin(DegToRad(-20));
  m._22 = -0.5f;
  float yaw, pitch, roll;
  // ExtractEulerAngles leaves the roll unfolded at 180 - (-20) = 200; the degree form subtracts
  // 360.
  ExtractEulerAngles(&yaw, &pitch, &roll, &m);
  EXPECT_EQ(200.0f, roll);
  ExtractEulerDegrees(&yaw, &pitch, &roll, &m);
  EXPECT_EQ(-160.0f, roll);
  // Out-of-range elements (a damaged matrix) give a defined 0, not a NaN conversion.
  m._32 = 5;
  ExtractEulerDegrees(&yaw, &pitch, &roll, &m);
  EXPECT_EQ(0.0f, pitch);
}

TEST(EngineMath, PointAndNormalTransformsAndDistance) {
  const D3DXMATRIX m(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 10, 20, 30, 1);
  const D3DXVECTOR3 p(1, 2, 3);
  D3DXVECTOR3 out;
  TransformPoint(&out, &p, &m);
  // The translation row adds (10,20,30) to (1,2,3).
  ExpectVecNear({11, 22, 33}, out);  // w = 4 is not divided out
  // TransformNormal returns its out pointer and ignores the translation row.
  EXPECT_EQ(&out, TransformNormal(&out, &p, &m));
  ExpectVecNear({1, 2, 3}, out);
  const D3DXVECTOR3 a(1, 1, 1), b(4, 5, 1);
  // The difference is (3,4,0), so the distance is 5.
  EXPECT_NEAR(5.0f, DistanceVec3(&a, &b), kEps);
}
