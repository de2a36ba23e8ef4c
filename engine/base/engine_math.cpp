/*
 * Implements the toolbox declared in engine_math.h. A few local helpers carry the work: the linear
 * step L, the three curves built by nesting L, templates that apply a curve to each component, the
 * quarter-turn tangent, and whole-degree truncation and folding. Most exported functions only
 * forward to these helpers or to D3DX, and none of them keeps state. ExtractEulerDegrees is the
 * one chain of calls: it runs ExtractEulerAngles and then folds each angle.
 */
#include "engine/base/engine_math.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
constexpr float kRadiansToDegrees = 57.295776f;
constexpr double kEulerPi = 3.141592;  // the value the angle extraction divides by

float L(float a, float b, float t) {
  return a + (b - a) * t;
}

// The three curves as nested linear steps; they expand to the weights of CurveType.
float Smooth(float a, float b, float t) {
  const float m = L(a, b, t);
  return L(L(a, m, t), L(m, b, t), t);
}
// At t = 0.5 this curve's weight is 0.375, so it lags the straight line. EaseOut mirrors it with
// 0.625, and Smooth meets the line at 0.5.
float EaseIn(float a, float b, float t) {
  return L(a, L(L(a, b, t), b, t), t);
}
float EaseOut(float a, float b, float t) {
  return L(L(a, L(a, b, t), t), b, t);
}

template <float (*Curve)(float, float, float)>
D3DXVECTOR2* Curve2(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float t) {
  *out = D3DXVECTOR2(Curve(a->x, b->x, t), Curve(a->y, b->y, t));
  return out;
}

template <float (*Curve)(float, float, float)>
D3DXVECTOR3* Curve3(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t) {
  *out = D3DXVECTOR3(Curve(a->x, b->x, t), Curve(a->y, b->y, t), Curve(a->z, b->z, t));
  return out;
}

D3DXVECTOR3 QuarterTurnTangent(const D3DXVECTOR3& p) {
  D3DXVECTOR3 n;
  D3DXVec3Normalize(&n, &p);
  return D3DXVECTOR3(-n.z, n.y, n.x);
}

float WholeDegrees(double radians) {
  // The angle goes to degrees and is then cut toward zero by TruncToInt. 1.0 radian gives 57.29...
  // and so 57, and -1.0 gives -57, not -58.
  return static_cast<float>(TruncToInt(static_cast<float>(radians * 180.0 / kEulerPi)));
}

float FoldDegrees(float degrees) {
  // Whole degrees from atan2 and asin lie within -270..270, so one step suffices; the loop
  // bound keeps a wild value from spinning.
  for (int i = 0; i < 4 && degrees > 180.0f; ++i) degrees -= 360.0f;
  // For example, 200 becomes -160 in one pass of the loop above, and -200 becomes 160 here.
  for (int i = 0; i < 4 && degrees < -180.0f; ++i) degrees += 360.0f;
  return degrees;
}

}  // namespace

int32_t TruncToInt(float value) {
  if (std::isnan(value)) return 0;
  // 2147483648.0f is exactly 2^31, because INT32_MAX itself has no float form. The test is
  // therefore against the first value past the range, so 3e9 gives INT32_MAX.
  if (value >= 2147483648.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  // Inside the range the cast cuts toward zero: 3.9 gives 3 and -3.9 gives -3.
  return static_cast<int32_t>(value);
}
int64_t TruncToInt64(float value) {
  if (std::isnan(value)) return 0;
  if (value >= 9223372036854775808.0f) return INT64_MAX;
  if (value <= -9223372036854775808.0f) return INT64_MIN;
  return static_cast<int64_t>(value);
}

void CopyDwords(void* destination, const void* source, uint32_t bytes) {
  auto* to = static_cast<unsigned char*>(destination);
  const auto* from = static_cast<const unsigned char*>(source);
  for (uint32_t i = 0; i < bytes / 4; ++i) {
    // Each word passes through a local copy, so neither pointer needs 4-byte alignment. With bytes
    // = 10 the loop runs twice and copies 8 bytes.
    uint32_t word;
    std::memcpy(&word, from + i * 4, 4);
    std::memcpy(to + i * 4, &word, 4);
  }
}

// The plain conversions: folding the angle by repeated subtraction of 180 first gives the same
// value within float error and never ends for an infinite or huge angle read from a file.
float DegToRad(float degrees) {
  return degrees * kDegreesToRadians;
}
float RadToDeg(float radians) {
  return radians * kRadiansToDegrees;
}

float DistanceVec3(const D3DXVECTOR3* a, const D3DXVECTOR3* b) {
  const D3DXVECTOR3 d = *b - *a;
  return D3DXVec3Length(&d);
}

float LerpFloat(float a, float b, float t) {
  return L(a, b, t);
}
float SmoothStepFloat(float a, float b, float t) {
  return Smooth(a, b, t);
}
float EaseInFloat(float a, float b, float t) {
  return EaseIn(a, b, t);
}
float EaseOutFloat(float a, float b, float t) {
  return EaseOut(a, b, t);
}

D3DXVECTOR2* LerpVec2(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float t) {
  return Curve2<L>(out, a, b, t);
}
D3DXVECTOR2* SmoothStepVec2(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float t) {
  return Curve2<Smooth>(out, a, b, t);
}
D3DXVECTOR2* EaseInVec2(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float t) {
  return Curve2<EaseIn>(out, a, b, t);
}
D3DXVECTOR2* EaseOutVec2(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float t) {
  return Curve2<EaseOut>(out, a, b, t);
}
D3DXVECTOR3* LerpVec3(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t) {
  return Curve3<L>(out, a, b, t);
}
D3DXVECTOR3* SmoothStepVec3(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t) {
  return Curve3<Smooth>(out, a, b, t);
}
D3DXVECTOR3* EaseInVec3(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t) {
  return Curve3<EaseIn>(out, a, b, t);
}
D3DXVECTOR3* EaseOutVec3(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t) {
  return Curve3<EaseOut>(out, a, b, t);
}

float LerpThreeFloats(float a, float b, float c, float t) {
  // t = 0.5 goes to the second branch with a step of 0 and gives b, the value the first branch
  // reaches at its end. t = 0.75 gives the midpoint of b and c.
  if (t < 0.5f) return L(a, b, 2 * t);
  return L(b, c, 2 * (t - 0.5f));
}

D3DXVECTOR3* HermiteLerpVec3(D3DXVECTOR3* out, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                             float t) {
  const D3DXVECTOR3 tan0 = QuarterTurnTangent(*p0), tan1 = QuarterTurnTangent(*p1);
  return D3DXVec3Hermite(out, p0, &tan0, p1, &tan1, t);
}

D3DXVECTOR3* HermiteThroughThree(D3DXVECTOR3* out, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                                 const D3DXVECTOR3* p2, float t) {
  // Each half is stretched back to 0..1, e.g. t = 0.75 runs the blend from p1 to p2 at 0.5.
  if (t >= 0.5f) return HermiteLerpVec3(out, p1, p2, (t - 0.5f) / 0.5f);
  return HermiteLerpVec3(out, p0, p1, t / 0.5f);
}

D3DXVECTOR4* HermiteLerpVec4(D3DXVECTOR4* out, const D3DXVECTOR4* p0, const D3DXVECTOR4* p1,
                             float t) {
  D3DXVECTOR4 n0, n1;
  D3DXVec4Normalize(&n0, p0);
  D3DXVec4Normalize(&n1, p1);
  const D3DXVECTOR4 tan0(-n0.z, n0.y, n0.x, n0.w), tan1(-n1.z, n1.y, n1.x, n1.w);
  return D3DXVec4Hermite(out, p0, &tan0, p1, &tan1, t);
}

D3DXMATRIX* MakeTransformMatrix(D3DXMATRIX* out, const D3DXVECTOR3* scale,
                                const D3DXVECTOR3* degrees, const D3DXVECTOR3* translation) {
  const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  D3DXQUATERNION qx, qy, qz, q;
  D3DXQuaternionRotationAxis(&qx, &x, degrees->x * kDegreesToRadians);
  D3DXQuaternionRotationAxis(&qy, &y, degrees->y * kDegreesToRadians);
  D3DXQuaternionRotationAxis(&qz, &z, degrees->z * kDegreesToRadians);
  // A D3DX quaternion product rotates by its first operand and then by its second. The rotation
  // about x therefore comes first, then y, then z.
  D3DXQuaternionMultiply(&q, &qx, &qy);
  D3DXQuaternionMultiply(&q, &q, &qz);
  return D3DXMatrixTransformation(out, nullptr, nullptr, scale, nullptr, &q, translation);
}

D3DXMATRIX* MakeFacingMatrix(D3DXMATRIX* out, const D3DXMATRIX* eye, const D3DXVECTOR3* target) {
  D3DXVECTOR3 d = *target - D3DXVECTOR3(eye->_41, eye->_42, eye->_43);
  D3DXVec3Normalize(&d, &d);
  const D3DXVECTOR3 u0(0, 1, 0);
  D3DXVECTOR3 r, u;
  // The right vector is the up hint crossed with the direction. Up is then rebuilt from direction
  // and right, so the three rows are at right angles to one another.
  D3DXVec3Cross(&r, &u0, &d);
  D3DXVec3Normalize(&r, &r);
  D3DXVec3Cross(&u, &d, &r);
  D3DXVec3Normalize(&u, &u);
  out->_11 = r.x, out->_12 = r.y, out->_13 = r.z;
  out->_21 = u.x, out->_22 = u.y, out->_23 = u.z;
  out->_31 = d.x, out->_32 = d.y, out->_33 = d.z;
  return out;
}

void ExtractEulerAngles(float* yaw, float* pitch, float* roll, const D3DXMATRIX* m) {
  *yaw = WholeDegrees(std::atan2(static_cast<double>(m->_31), static_cast<double>(m->_33)));
  *pitch = WholeDegrees(std::asin(static_cast<double>(-m->_32)));
  // asin alone covers only -90..90 degrees. When _22 is negative, the other angle with the same
  // sine is taken, so 30 degrees becomes 150 and the roll can reach 270 before folding.
  double r = std::asin(static_cast<double>(m->_12));
  if (m->_22 < 0) r = kEulerPi - r;  // 180 degrees minus the roll
  *roll = WholeDegrees(r);
}

void ExtractEulerDegrees(float* yaw, float* pitch, float* roll, const D3DXMATRIX* m) {
  // Folding runs after truncation, so the results stay whole numbers: a roll of 200 becomes -160.
  ExtractEulerAngles(yaw, pitch, roll, m);
  *yaw = FoldDegrees(*yaw);
  *pitch = FoldDegrees(*pitch);
  *roll = FoldDegrees(*roll);
}

D3DXVECTOR3* TransformPoint(D3DXVECTOR3* out, const D3DXVECTOR3* point, const D3DXMATRIX* m) {
  D3DXVECTOR4 r;
  D3DXVec3Transform(&r, point, m);
  *out = D3DXVECTOR3(r.x, r.y, r.z);
  return out;
}

D3DXVECTOR3* TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* direction, const D3DXMATRIX* m) {
  return D3DXVec3TransformNormal(out, direction, m);
}
