// The D3DX math routines against values worked out by hand, in the row-vector convention.
#include <gtest/gtest.h>
#include <host/d3dx.h>

#include <cmath>
#include <cstring>

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kEps = 1e-5f;

void ExpectMatrixNear(const D3DXMATRIX& expected, const D3DXMATRIX& actual, float eps = kEps) {
  for (UINT r = 0; r < 4; ++r)
    for (UINT c = 0; c < 4; ++c)
      EXPECT_NEAR(expected(r, c), actual(r, c), eps) << "element " << r + 1 << "," << c + 1;
}

void ExpectVecNear(const D3DXVECTOR3& expected, const D3DXVECTOR3& actual, float eps = kEps) {
  EXPECT_NEAR(expected.x, actual.x, eps);
  EXPECT_NEAR(expected.y, actual.y, eps);
  EXPECT_NEAR(expected.z, actual.z, eps);
}

D3DXVECTOR3 Apply(const D3DXMATRIX& m, D3DXVECTOR3 p) {
  D3DXVec3TransformCoord(&p, &p, &m);
  return p;
}

}  // namespace

TEST(D3dxMath, RotationsTurnTheUnitAxesAsDocumented) {
  // A quarter turn: looking along the axis toward the origin the turn is clockwise, so in the
  // left-handed frame +y goes to +z about x, +z to +x about y, +x to +y about z.
  struct Case {
    D3DXMATRIX* (*rotate)(D3DXMATRIX*, FLOAT);
    D3DXVECTOR3 axis, from, to;
  } cases[] = {
      {D3DXMatrixRotationX, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
      {D3DXMatrixRotationY, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}},
      {D3DXMatrixRotationZ, {0, 0, 1}, {1, 0, 0}, {0, 1, 0}},
  };
  for (const Case& c : cases) {
    D3DXMATRIX m, about_axis;
    c.rotate(&m, kPi / 2);
    ExpectVecNear(c.to, Apply(m, c.from));
    // The axis form agrees with the named one, also for an axis that is not unit length.
    D3DXVECTOR3 long_axis = c.axis * 3;
    D3DXMatrixRotationAxis(&about_axis, &long_axis, kPi / 2);
    ExpectMatrixNear(m, about_axis);
    // So does the quaternion about the same axis.
    D3DXQUATERNION q;
    D3DXMATRIX from_q;
    D3DXQuaternionRotationAxis(&q, &long_axis, kPi / 2);
    D3DXMatrixRotationQuaternion(&from_q, &q);
    ExpectMatrixNear(m, from_q);
  }
}

TEST(D3dxMath, MultiplyAppliesTheLeftMatrixFirst) {
  D3DXMATRIX scale, move, both;
  D3DXMatrixScaling(&scale, 2, 3, 4);
  D3DXMatrixTranslation(&move, 10, 20, 30);
  D3DXMatrixMultiply(&both, &scale, &move);
  ExpectVecNear({12, 23, 34}, Apply(both, {1, 1, 1}));
  D3DXMatrixMultiply(&both, &move, &scale);
  ExpectVecNear({22, 63, 124}, Apply(both, {1, 1, 1}));
  // The result may be written over an input.
  D3DXMatrixMultiply(&scale, &scale, &move);
  ExpectVecNear({12, 23, 34}, Apply(scale, {1, 1, 1}));
}

TEST(D3dxMath, YawPitchRollIsRollThenPitchThenYaw) {
  D3DXMATRIX ypr, z, x, y;
  D3DXMatrixRotationYawPitchRoll(&ypr, 0.3f, -0.7f, 1.1f);
  D3DXMatrixRotationZ(&z, 1.1f);
  D3DXMatrixRotationX(&x, -0.7f);
  D3DXMatrixRotationY(&y, 0.3f);
  ExpectMatrixNear(z * x * y, ypr);
}

TEST(D3dxMath, InverseUndoesAndSingularFails) {
  D3DXMATRIX m, inv, turn, move;
  D3DXMatrixRotationYawPitchRoll(&turn, 0.4f, 0.2f, -1.3f);
  D3DXMatrixTranslation(&move, 5, -2, 7);
  m = turn * move;
  m._11 *= 2;  // not orthonormal
  float det = 0;
  ASSERT_NE(nullptr, D3DXMatrixInverse(&inv, &det, &m));
  ExpectMatrixNear(D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1), m * inv);

  D3DXMATRIX flat, untouched(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16);
  D3DXMatrixScaling(&flat, 1, 0, 1);
  D3DXMATRIX out = untouched;
  EXPECT_EQ(nullptr, D3DXMatrixInverse(&out, &det, &flat));
  EXPECT_EQ(0.0f, det);
  EXPECT_EQ(untouched, out);
}

TEST(D3dxMath, LookAtAndPerspectiveAreLeftHanded) {
  // The set-up view (eye at the origin looking along +z, up +y) is the identity.
  D3DXMATRIX view;
  D3DXVECTOR3 eye(0, 0, 0), at(0, 0, 1), up(0, 1, 0);
  D3DXMatrixLookAt(&view, &eye, &at, &up);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&view));
  // An eye at (0, 0, -5) looking at the origin puts the origin 5 ahead and +x to the right.
  eye = D3DXVECTOR3(0, 0, -5);
  at = D3DXVECTOR3(0, 0, 0);
  D3DXMatrixLookAt(&view, &eye, &at, &up);
  ExpectVecNear({0, 0, 5}, Apply(view, {0, 0, 0}));
  ExpectVecNear({1, 0, 5}, Apply(view, {1, 0, 0}));
  // Looking along +x from the origin: world +z is to the left (view -x).
  at = D3DXVECTOR3(1, 0, 0);
  eye = D3DXVECTOR3(0, 0, 0);
  D3DXMatrixLookAt(&view, &eye, &at, &up);
  ExpectVecNear({-1, 0, 0}, Apply(view, {0, 0, 1}));

  // 90 degrees, aspect 0.75 (height / width), near 1, far 101: cot(45) = 1.
  D3DXMATRIX proj;
  D3DXMatrixPerspectiveFov(&proj, kPi / 2, 0.75f, 1, 101);
  const D3DXMATRIX expected(0.75f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1.01f, 1, 0, 0, -1.01f, 0);
  ExpectMatrixNear(expected, proj);
  // The near plane maps to depth 0 and the far plane to 1.
  EXPECT_NEAR(0.0f, Apply(proj, {0, 0, 1}).z, kEps);
  EXPECT_NEAR(1.0f, Apply(proj, {0, 0, 101}).z, kEps);
}

TEST(D3dxMath, VectorTransformsTable) {
  D3DXMATRIX m(2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0.5f, 10, 20, 30, 1);
  const D3DXVECTOR3 p(1, 1, 2);
  D3DXVECTOR4 four;
  D3DXVec3Transform(&four, &p, &m);  // w = 2 * 0.5 + 1 = 2, not divided
  EXPECT_EQ(D3DXVECTOR4(12, 23, 38, 2), four);
  D3DXVECTOR3 out;
  D3DXVec3TransformCoord(&out, &p, &m);
  ExpectVecNear({6, 11.5f, 19}, out);
  D3DXVec3TransformNormal(&out, &p, &m);
  ExpectVecNear({2, 3, 8}, out);
  D3DXVECTOR2 two(1, 1);
  D3DXVec2TransformCoord(&two, &two, &m);
  EXPECT_EQ(D3DXVECTOR2(12, 23), two);
}

TEST(D3dxMath, NormalizeAndLerp) {
  D3DXVECTOR3 v(3, 0, 4), out;
  D3DXVec3Normalize(&out, &v);
  ExpectVecNear({0.6f, 0, 0.8f}, out);
  D3DXVECTOR3 zero(0, 0, 0);
  D3DXVec3Normalize(&out, &zero);
  EXPECT_EQ(zero, out);  // no NaN from a zero length
  D3DXVECTOR4 v4(1, 1, 1, 1), out4;
  D3DXVec4Normalize(&out4, &v4);
  EXPECT_EQ(D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.5f), out4);
  D3DXVECTOR3 a(0, 10, -4), b(10, 20, 4);
  D3DXVec3Lerp(&out, &a, &b, 0.25f);
  ExpectVecNear({2.5f, 12.5f, -2}, out);
  D3DXVECTOR3 c(1, 2, 3), d;
  D3DXVec3Cross(&d, &a, &b);  // (10 * 4 - (-4) * 20, -4 * 10 - 0 * 4, 0 * 20 - 10 * 10)
  EXPECT_EQ(D3DXVECTOR3(120, -40, -100), d);
  EXPECT_EQ(14.0f, D3DXVec3Dot(&c, &c));
}

TEST(D3dxMath, HermiteEndsAndMidpoint) {
  const D3DXVECTOR3 p1(0, 0, 0), t1(1, 0, 0), p2(1, 2, 0), t2(0, 4, 0);
  struct Case {
    float s;
    D3DXVECTOR3 expected;
  } cases[] = {
      {0, {0, 0, 0}},
      {1, {1, 2, 0}},
      // h = (0.5, 0.125, 0.5, -0.125): p1/2 + t1/8 + p2/2 - t2/8
      {0.5f, {0.625f, 0.5f, 0}},
  };
  for (const Case& c : cases) {
    D3DXVECTOR3 out;
    D3DXVec3Hermite(&out, &p1, &t1, &p2, &t2, c.s);
    ExpectVecNear(c.expected, out);
    D3DXVECTOR4 q1(p1.x, p1.y, p1.z, 1), u1(t1.x, t1.y, t1.z, 0), q2(p2.x, p2.y, p2.z, 3),
        u2(t2.x, t2.y, t2.z, 0), out4;
    D3DXVec4Hermite(&out4, &q1, &u1, &q2, &u2, c.s);
    EXPECT_NEAR(c.expected.y, out4.y, kEps);
    EXPECT_NEAR(1 + (3 - 1) * (3 * c.s * c.s - 2 * c.s * c.s * c.s), out4.w, kEps);
  }
}

TEST(D3dxMath, QuaternionProductOrderMatchesMatrices) {
  D3DXQUATERNION qx, qy, q;
  const D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
  D3DXQuaternionRotationAxis(&qx, &x, 0.5f);
  D3DXQuaternionRotationAxis(&qy, &y, 1.2f);
  D3DXQuaternionMultiply(&q, &qx, &qy);
  D3DXMATRIX mx, my, mq;
  D3DXMatrixRotationQuaternion(&mx, &qx);
  D3DXMatrixRotationQuaternion(&my, &qy);
  D3DXMatrixRotationQuaternion(&mq, &q);
  ExpectMatrixNear(mx * my, mq);
}

TEST(D3dxMath, QuaternionFromMatrixRoundTripsEveryBranch) {
  // Angles that make each of the trace, x, y and z terms the largest.
  struct Case {
    D3DXVECTOR3 axis;
    float angle;
  } cases[] = {{{0, 1, 0}, 0.3f},
               {{1, 0, 0}, 3.0f},
               {{0, 1, 0}, 3.0f},
               {{0, 0, 1}, 3.0f},
               {{1, 2, 3}, 2.5f}};
  for (const Case& c : cases) {
    D3DXMATRIX m, back;
    D3DXMatrixRotationAxis(&m, &c.axis, c.angle);
    D3DXQUATERNION q;
    D3DXQuaternionRotationMatrix(&q, &m);
    EXPECT_NEAR(1.0f, std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w), kEps);
    D3DXMatrixRotationQuaternion(&back, &q);
    ExpectMatrixNear(m, back);
  }
}

TEST(D3dxMath, SlerpTakesTheShortArc) {
  const D3DXVECTOR3 z(0, 0, 1);
  D3DXQUATERNION a, b, mid, expected;
  D3DXQuaternionRotationAxis(&a, &z, 0);
  D3DXQuaternionRotationAxis(&b, &z, kPi / 2);
  D3DXQuaternionRotationAxis(&expected, &z, kPi / 4);
  D3DXQuaternionSlerp(&mid, &a, &b, 0.5f);
  EXPECT_NEAR(expected.z, mid.z, kEps);
  EXPECT_NEAR(expected.w, mid.w, kEps);
  // -b is the same rotation; the blend still passes the quarter-turn's midpoint.
  D3DXQUATERNION nb(-b.x, -b.y, -b.z, -b.w);
  D3DXQuaternionSlerp(&mid, &a, &nb, 0.5f);
  EXPECT_NEAR(expected.z, mid.z, kEps);
  EXPECT_NEAR(expected.w, mid.w, kEps);
  // Equal ends give the same rotation.
  D3DXQuaternionSlerp(&mid, &b, &b, 0.3f);
  EXPECT_NEAR(b.z, mid.z, kEps);
  EXPECT_NEAR(b.w, mid.w, kEps);
}

TEST(D3dxMath, TransformationComposesScaleRotateTranslate) {
  const D3DXVECTOR3 scale(2, 2, 2), move(1, 2, 3), axis(0, 0, 1), centre(1, 0, 0);
  D3DXQUATERNION q;
  D3DXQuaternionRotationAxis(&q, &axis, kPi / 2);
  D3DXMATRIX m;
  D3DXMatrixTransformation(&m, nullptr, nullptr, &scale, nullptr, &q, &move);
  ExpectVecNear({1, 4, 3}, Apply(m, {1, 0, 0}));  // (2,0,0) -> (0,2,0) -> (1,4,3)
  // Turning about a centre: (2, 0, 0) about (1, 0, 0) by a quarter turn is (1, 1, 0).
  D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, &centre, &q, nullptr);
  ExpectVecNear({1, 1, 0}, Apply(m, {2, 0, 0}));
  // Scaling about a centre keeps the centre.
  D3DXMatrixTransformation(&m, &centre, nullptr, &scale, nullptr, nullptr, nullptr);
  ExpectVecNear({1, 0, 0}, Apply(m, {1, 0, 0}));
  ExpectVecNear({3, 2, 0}, Apply(m, {2, 1, 0}));
  // A scaling rotation of a quarter turn about z swaps which axis a non-uniform scale stretches.
  const D3DXVECTOR3 stretch_x(3, 1, 1);
  D3DXMatrixTransformation(&m, nullptr, &q, &stretch_x, nullptr, nullptr, nullptr);
  ExpectVecNear({0, 3, 0}, Apply(m, {0, 1, 0}));
  ExpectVecNear({1, 0, 0}, Apply(m, {1, 0, 0}));
  // Nothing at all is the identity.
  D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&m));
}

// Without centres the result must be the very bits of the full chain of products, signed
// zeros and NaNs included. An identity scaling rotation keeps the chain's value (its matrix is
// exactly the identity) while making the call take every product, so it is the reference; the
// finite cases also match scale x rotation x translation multiplied out.
TEST(D3dxMath, TransformationWithoutCentresIsTheFullChainBitForBit) {
  constexpr float kInf = INFINITY;
  struct Case {
    bool has_scale;
    D3DXVECTOR3 scale;
    bool has_rotation;
    D3DXQUATERNION rotation;
    bool has_move;
    D3DXVECTOR3 move;
    bool finite;
  };
  const D3DXQUATERNION turn(0.18257419f, -0.36514837f, 0.54772256f, 0.73029674f);
  const Case cases[] = {
      {true, {2, -3, 0.5f}, true, turn, true, {1, -2, 3}, true},
      {true, {-0.0f, 0, -1}, true, turn, true, {-0.0f, 0, -0.0f}, true},  // signed zeros
      {true, {-0.0f, 4, -0.0f}, false, {}, false, {}, true},
      {false, {}, true, {0, 0, -0.0f, -1}, false, {}, true},  // entries of -0 in the rotation
      {false, {}, false, {}, true, {-0.0f, 5, -6}, true},
      {false, {}, false, {}, false, {}, true},
      {true, {1e30f, 1, 1}, true, {0.5f, 0.5f, 0.5f, 1e20f}, true, {1, 2, 3}, false},  // overflow
      {true, {kInf, 1, 1}, true, turn, true, {1, 2, 3}, false},
      {true, {1, 2, 3}, false, {}, true, {NAN, 0, 0}, false},
      {false, {}, true, {kInf, 0, 0, 1}, false, {}, false},
  };
  const D3DXQUATERNION identity(0, 0, 0, 1);
  const D3DXVECTOR3 unit(1, 1, 1);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "scale " << c.scale.x << " move " << c.move.x);
    D3DXMATRIX fast, full;
    D3DXMatrixTransformation(&fast, nullptr, nullptr, c.has_scale ? &c.scale : nullptr, nullptr,
                             c.has_rotation ? &c.rotation : nullptr,
                             c.has_move ? &c.move : nullptr);
    D3DXMatrixTransformation(&full, nullptr, &identity, c.has_scale ? &c.scale : &unit, nullptr,
                             c.has_rotation ? &c.rotation : nullptr,
                             c.has_move ? &c.move : nullptr);
    EXPECT_EQ(0, std::memcmp(&fast, &full, sizeof fast));
    if (!c.finite) continue;
    D3DXMATRIX s, r, t, model;
    D3DXMatrixScaling(&s, c.has_scale ? c.scale.x : 1, c.has_scale ? c.scale.y : 1,
                      c.has_scale ? c.scale.z : 1);
    if (c.has_rotation)
      D3DXMatrixRotationQuaternion(&r, &c.rotation);
    else
      D3DXMatrixIdentity(&r);
    D3DXMatrixTranslation(&t, c.has_move ? c.move.x : 0, c.has_move ? c.move.y : 0,
                          c.has_move ? c.move.z : 0);
    model = s * r * t;
    EXPECT_EQ(0, std::memcmp(&model, &fast, sizeof fast));
  }
}

TEST(D3dxMath, ColourConversions) {
  const D3DXCOLOR c(0x80FF4000u);
  EXPECT_NEAR(1.0f, c.r, kEps);
  EXPECT_NEAR(64 / 255.0f, c.g, kEps);
  EXPECT_NEAR(0.0f, c.b, kEps);
  EXPECT_NEAR(128 / 255.0f, c.a, kEps);
  EXPECT_EQ(0x80FF4000u, static_cast<DWORD>(c));
  // Out-of-range and NaN components clamp.
  EXPECT_EQ(0x0000FF80u, static_cast<DWORD>(D3DXCOLOR(-1.0f, 2.0f, 0.5f, NAN)));
  const D3DCOLORVALUE v = D3DXCOLOR(0.1f, 0.2f, 0.3f, 0.4f);
  EXPECT_EQ(0.3f, v.b);
}
