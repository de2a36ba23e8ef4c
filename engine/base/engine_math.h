// The engine's numeric toolbox beside the D3DX math: the float-to-integer conversion every module
// uses, angle conversion, the interpolation curves of the keyed animations, Hermite blends, Euler
// angles, transform and facing matrices, point transforms and a word-wise copy.
//
// Matrices are D3DX's in the row-vector convention (a point p maps to p x M).
#pragma once

#include <host/d3dxmath.h>

#include <cstdint>

// Floats become integers by truncation toward zero. A plain cast is undefined for NaN and for
// values outside the int range, and such values arrive from files, so every conversion goes
// through this: NaN gives 0, values beyond the range give INT32_MIN or INT32_MAX.
int32_t TruncToInt(float value);
// The same into 64 bits (INT64_MIN or INT64_MAX beyond the range), for times whose whole part
// outgrows 32 bits: animation key times in files reach 4.29e9.
int64_t TruncToInt64(float value);

// The curve of an animation key (32-bit in the key records).
enum CurveType : int32_t {
  CurveLinear = 0,      // w(t) = t
  CurveSmoothStep = 1,  // w(t) = 3t^2 - 2t^3
  CurveEaseIn = 2,      // w(t) = 2t^2 - t^3, slow start
  CurveEaseOut = 3,     // w(t) = t + t^2 - t^3, slow end
};

// Copies the byte count cut down to whole 32-bit words, forwards, word by word; the last 1 to 3
// bytes of a count that is not a multiple of 4 are not copied.
void CopyDwords(void* destination, const void* source, uint32_t bytes);

float DegToRad(float degrees);
float RadToDeg(float radians);

// The length of b - a.
float DistanceVec3(const D3DXVECTOR3* a, const D3DXVECTOR3* b);

float LerpFloat(float a, float b, float t);
float SmoothStepFloat(float a, float b, float t);
float EaseInFloat(float a, float b, float t);
float EaseOutFloat(float a, float b, float t);
D3DXVECTOR2* LerpVec2(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float t);
D3DXVECTOR2* SmoothStepVec2(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float t);
D3DXVECTOR2* EaseInVec2(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float t);
D3DXVECTOR2* EaseOutVec2(D3DXVECTOR2* out, const D3DXVECTOR2* a, const D3DXVECTOR2* b, float t);
D3DXVECTOR3* LerpVec3(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t);
D3DXVECTOR3* SmoothStepVec3(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t);
D3DXVECTOR3* EaseInVec3(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t);
D3DXVECTOR3* EaseOutVec3(D3DXVECTOR3* out, const D3DXVECTOR3* a, const D3DXVECTOR3* b, float t);

// a to b over the first half of t, b to c over the second.
float LerpThreeFloats(float a, float b, float c, float t);

// The curved path of position keys: a Hermite blend whose tangents are the points themselves,
// normalised and turned a quarter turn about Y ((x, y, z) becoming (-z, y, x)).
D3DXVECTOR3* HermiteLerpVec3(D3DXVECTOR3* out, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                             float t);
// p0 to p1 over the first half of t, p1 to p2 over the second, each by HermiteLerpVec3.
D3DXVECTOR3* HermiteThroughThree(D3DXVECTOR3* out, const D3DXVECTOR3* p0, const D3DXVECTOR3* p1,
                                 const D3DXVECTOR3* p2, float t);
// The four-component form ((x, y, z, w) turned into (-z, y, x, w)).
D3DXVECTOR4* HermiteLerpVec4(D3DXVECTOR4* out, const D3DXVECTOR4* p0, const D3DXVECTOR4* p1,
                             float t);

// Scale, then the rotation (qx qy) qz from angles in degrees about x, y and z, then translation.
D3DXMATRIX* MakeTransformMatrix(D3DXMATRIX* out, const D3DXVECTOR3* scale,
                                const D3DXVECTOR3* degrees, const D3DXVECTOR3* translation);
// Writes the 3 x 3 part of out with the rows right, up and direction of a basis that looks from
// the eye (the translation of eye) at target, with +y as the up hint; the other elements of out
// are left as they were.
D3DXMATRIX* MakeFacingMatrix(D3DXMATRIX* out, const D3DXMATRIX* eye, const D3DXVECTOR3* target);

// Yaw, pitch and roll of a matrix in whole degrees (truncated, stored as float).
void ExtractEulerAngles(float* yaw, float* pitch, float* roll, const D3DXMATRIX* m);
// The same, each folded into -180..180.
void ExtractEulerDegrees(float* yaw, float* pitch, float* roll, const D3DXMATRIX* m);

// x, y, z of the point with w = 1 times the matrix, not divided by w.
D3DXVECTOR3* TransformPoint(D3DXVECTOR3* out, const D3DXVECTOR3* point, const D3DXMATRIX* m);
// The direction times the matrix's 3 x 3 part.
D3DXVECTOR3* TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* direction, const D3DXMATRIX* m);
