// The D3DX math routines over float, in the row-vector convention (v' = v M).
#include <host/d3dxmath.h>

#include <cmath>

namespace {

// Built fresh on each call. The constructor arguments run row by row, so the four ones land on
// _11, _22, _33 and _44.
D3DXMATRIX MakeIdentity() {
  return D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
}

// Row i of a is taken against column j of b. In the row-vector convention v (a b) equals (v a) b,
// so the product applies a first and b second. Both operator* and D3DXMatrixMultiply come here.
D3DXMATRIX Product(const D3DXMATRIX& a, const D3DXMATRIX& b) {
  D3DXMATRIX r;
  // r is a fresh local that is returned by value, so a caller may pass one matrix as both a and b,
  // or assign the result over either operand.
  for (UINT i = 0; i < 4; ++i)
    for (UINT j = 0; j < 4; ++j)
      r(i, j) = a(i, 0) * b(0, j) + a(i, 1) * b(1, j) + a(i, 2) * b(2, j) + a(i, 3) * b(3, j);
  return r;
}

// The Hermite basis at s: weights of p1, t1, p2, t2.
void HermiteBasis(FLOAT s, FLOAT* h) {
  // At s = 0 the weights are {1, 0, 0, 0} and at s = 1 they are {0, 0, 1, 0}, so the curve starts
  // at p1 and ends at p2. At s = 0.5 they are {0.5, 0.125, 0.5, -0.125}. h[0] + h[2] is 1 for
  // every s.
  const FLOAT s2 = s * s, s3 = s2 * s;
  h[0] = 2 * s3 - 3 * s2 + 1;
  h[1] = s3 - 2 * s2 + s;
  h[2] = -2 * s3 + 3 * s2;
  h[3] = s3 - s2;
}

// Hamilton product a b.
D3DXQUATERNION Hamilton(const D3DXQUATERNION& a, const D3DXQUATERNION& b) {
  // The components are listed x, y, z, w, as the constructor takes them. The product does not
  // commute, so each caller chooses the operand order.
  return D3DXQUATERNION(
      a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y, a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
      a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z);
}

// The upper 3 x 3 of the rotation matrix of q, row by row.
void QuaternionRows(const D3DXQUATERNION& q, FLOAT* r) {
  // The nine entries form a rotation only when q has unit length; nothing here normalises it. The
  // layout is the transpose of the column-vector form: r[1] = 2(xy + zw) lands in _12, so a row
  // vector times these rows is rotated.
  const FLOAT x = q.x, y = q.y, z = q.z, w = q.w;
  r[0] = 1 - 2 * (y * y + z * z), r[1] = 2 * (x * y + z * w), r[2] = 2 * (x * z - y * w);
  r[3] = 2 * (x * y - z * w), r[4] = 1 - 2 * (x * x + z * z), r[5] = 2 * (y * z + x * w);
  r[6] = 2 * (x * z + y * w), r[7] = 2 * (y * z - x * w), r[8] = 1 - 2 * (x * x + y * y);
}

}  // namespace

// Row-vector order: in A * B, A acts on a vector first.
D3DXMATRIX D3DXMATRIX::operator*(const D3DXMATRIX& m) const {
  return Product(*this, m);
}

// Compares the 16 contiguous members from _11 as floats. +0 and -0 compare equal, and any NaN
// entry makes two matrices unequal, even a matrix compared with itself.
bool D3DXMATRIX::operator==(const D3DXMATRIX& m) const {
  for (UINT i = 0; i < 16; ++i)
    if ((&_11)[i] != (&m._11)[i]) return false;
  return true;
}

// The four channels are packed into one ARGB word, with alpha in the top byte.
D3DXCOLOR::operator DWORD() const {
  auto byte = [](FLOAT c) -> DWORD {
    if (!(c > 0.0f)) return 0;  // also NaN
    if (c >= 1.0f) return 0xFF;
    // The + 0.5 rounds to nearest: 0.5 gives 127.5 + 0.5 = 128. The clamps above keep every result
    // in 0..0xFF, so the shifted bytes never overlap.
    return static_cast<DWORD>(c * 255.0f + 0.5f);
  };
  return (byte(a) << 24) | (byte(r) << 16) | (byte(g) << 8) | byte(b);
}

// ---- Vectors ----------------------------------------------------------------------------------

FLOAT D3DXVec3Length(const D3DXVECTOR3* v) {
  // The square root of the squared length that D3DXVec3LengthSq gives.
  return std::sqrt(D3DXVec3LengthSq(v));
}

D3DXVECTOR3* D3DXVec3Normalize(D3DXVECTOR3* out, const D3DXVECTOR3* v) {
  // A zero vector yields the zero vector rather than the NaNs of 0 / 0. Because *v / length is
  // built as a temporary before the store, out may be v, as D3DXMatrixLookAt passes it.
  const FLOAT length = D3DXVec3Length(v);
  if (length == 0.0f) {
    *out = D3DXVECTOR3(0, 0, 0);
    return out;
  }
  *out = *v / length;
  return out;
}

D3DXVECTOR4* D3DXVec3Transform(D3DXVECTOR4* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  // The point is taken as (x, y, z, 1): row 4 of m is added whole, so translation applies, and w
  // comes from column 4. For an affine m, w stays 1.
  const D3DXVECTOR4 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31 + m->_41,
                      v->x * m->_12 + v->y * m->_22 + v->z * m->_32 + m->_42,
                      v->x * m->_13 + v->y * m->_23 + v->z * m->_33 + m->_43,
                      v->x * m->_14 + v->y * m->_24 + v->z * m->_34 + m->_44);
  *out = r;
  return out;
}

D3DXVECTOR3* D3DXVec3TransformCoord(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  D3DXVECTOR4 r;
  // The projective divide: x, y and z are each divided by the w of the 4-D result. With an affine
  // m, w is 1 and this equals the plain transform.
  D3DXVec3Transform(&r, v, m);
  *out = D3DXVECTOR3(r.x / r.w, r.y / r.w, r.z / r.w);
  return out;
}

D3DXVECTOR3* D3DXVec3TransformNormal(D3DXVECTOR3* out, const D3DXVECTOR3* v, const D3DXMATRIX* m) {
  // The direction form takes w as 0, so row 4 (translation) and column 4 are ignored. The
  // temporary lets out alias v.
  const D3DXVECTOR3 r(v->x * m->_11 + v->y * m->_21 + v->z * m->_31,
                      v->x * m->_12 + v->y * m->_22 + v->z * m->_32,
                      v->x * m->_13 + v->y * m->_23 + v->z * m->_33);
  *out = r;
  return out;
}

D3DXVECTOR3* D3DXVec3Hermite(D3DXVECTOR3* out, const D3DXVECTOR3* p1, const D3DXVECTOR3* t1,
                             const D3DXVECTOR3* p2, const D3DXVECTOR3* t2, FLOAT s) {
  FLOAT h[4];
  // Same weights as the 4-D form; see HermiteBasis.
  HermiteBasis(s, h);
  *out = *p1 * h[0] + *t1 * h[1] + *p2 * h[2] + *t2 * h[3];
  return out;
}

D3DXVECTOR2* D3DXVec2TransformCoord(D3DXVECTOR2* out, const D3DXVECTOR2* v, const D3DXMATRIX* m) {
  // A 2-D point taken as (x, y, 0, 1): row 3 of m drops out because z is 0, row 4 is added, and w
  // from column 4 divides both coordinates.
  const FLOAT x = v->x * m->_11 + v->y * m->_21 + m->_41;
  const FLOAT y = v->x * m->_12 + v->y * m->_22 + m->_42;
  const FLOAT w = v->x * m->_14 + v->y * m->_24 + m->_44;
  *out = D3DXVECTOR2(x / w, y / w);
  return out;
}

FLOAT D3DXVec4Length(const D3DXVECTOR4* v) {
  return std::sqrt(D3DXVec4Dot(v, v));
}

D3DXVECTOR4* D3DXVec4Normalize(D3DXVECTOR4* out, const D3DXVECTOR4* v) {
  // Same zero rule as the 3-D form. Here the vector is scaled by the reciprocal, one division
  // instead of four.
  const FLOAT length = D3DXVec4Length(v);
  if (length == 0.0f) {
    *out = D3DXVECTOR4(0, 0, 0, 0);
    return out;
  }
  *out = *v * (1.0f / length);
  return out;
}

D3DXVECTOR4* D3DXVec4Hermite(D3DXVECTOR4* out, const D3DXVECTOR4* p1, const D3DXVECTOR4* t1,
                             const D3DXVECTOR4* p2, const D3DXVECTOR4* t2, FLOAT s) {
  FLOAT h[4];
  HermiteBasis(s, h);
  *out = *p1 * h[0] + *t1 * h[1] + *p2 * h[2] + *t2 * h[3];
  return out;
}

// ---- Matrices ---------------------------------------------------------------------------------

D3DXMATRIX* D3DXMatrixIdentity(D3DXMATRIX* out) {
  *out = MakeIdentity();
  return out;
}

BOOL D3DXMatrixIsIdentity(const D3DXMATRIX* m) {
  // Exact comparison through operator==: a matrix one rounding step away from identity is not
  // identity, while -0 entries still count as 0.
  return *m == MakeIdentity() ? TRUE : FALSE;
}

D3DXMATRIX* D3DXMatrixMultiply(D3DXMATRIX* out, const D3DXMATRIX* a, const D3DXMATRIX* b) {
  *out = Product(*a, *b);
  return out;
}

// Cofactor expansion in double: the engine inverts world matrices of a few units' scale and
// camera matrices, and float cofactors lose digits on the near-singular ones.
D3DXMATRIX* D3DXMatrixInverse(D3DXMATRIX* out, FLOAT* determinant, const D3DXMATRIX* m) {
  // The 16 members from _11 are read as a row-major array, a[0] = _11 and a[4] = _21. m is copied
  // in full before out is written, so out may be m.
  double a[16];
  for (int i = 0; i < 16; ++i) a[i] = (&m->_11)[i];
  double inv[16];
  // Each inv[k] is a signed 3 x 3 minor, arranged so that inv is the adjugate of a. Dividing it by
  // the determinant gives the inverse.
  inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] + a[9] * a[7] * a[14] +
           a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
  inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
           a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
  inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] + a[8] * a[7] * a[13] +
           a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
  inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
            a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
  inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
           a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
  inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] + a[8] * a[3] * a[14] +
           a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
  inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] - a[8] * a[3] * a[13] -
           a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
  inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] + a[8] * a[2] * a[13] +
            a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
  inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
           a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
  inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] - a[4] * a[3] * a[14] -
           a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
  inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] + a[4] * a[3] * a[13] +
            a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
  inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] - a[4] * a[2] * a[13] -
            a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
  inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] - a[5] * a[3] * a[10] -
           a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
  inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
           a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
  inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
            a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
  inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
            a[8] * a[1] * a[6] - a[8] * a[2] * a[5];
  // Expansion along the first row reuses the cofactors already held in inv[0], inv[4], inv[8] and
  // inv[12]. Example: diag(2, 2, 2, 1) gives inv[0] = 4 and det 8, so the result's _11 is 0.5.
  const double det = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
  // The determinant is reported, narrowed to float, even when the inverse fails, so callers can
  // test it.
  if (determinant) *determinant = static_cast<FLOAT>(det);
  // A zero or non-finite determinant returns nullptr and leaves out untouched. Any other
  // determinant, however small, goes on to the division.
  if (det == 0.0 || !std::isfinite(det)) return nullptr;
  // Each entry is divided in double and only then narrowed to float.
  for (int i = 0; i < 16; ++i) (&out->_11)[i] = static_cast<FLOAT>(inv[i] / det);
  return out;
}

D3DXMATRIX* D3DXMatrixTranslation(D3DXMATRIX* out, FLOAT x, FLOAT y, FLOAT z) {
  *out = MakeIdentity();
  // Translation sits in row 4, as the row-vector convention needs: (x, y, z, 1) times this matrix
  // adds (x, y, z).
  out->_41 = x, out->_42 = y, out->_43 = z;
  return out;
}

D3DXMATRIX* D3DXMatrixScaling(D3DXMATRIX* out, FLOAT sx, FLOAT sy, FLOAT sz) {
  *out = MakeIdentity();
  out->_11 = sx, out->_22 = sy, out->_33 = sz;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationX(D3DXMATRIX* out, FLOAT angle) {
  const FLOAT c = std::cos(angle), s = std::sin(angle);
  *out = MakeIdentity();
  // Positive angles turn +y toward +z: at pi/2, (0, 1, 0) maps to row 2, (0, c, s) = (0, 0, 1).
  out->_22 = c, out->_23 = s, out->_32 = -s, out->_33 = c;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationY(D3DXMATRIX* out, FLOAT angle) {
  const FLOAT c = std::cos(angle), s = std::sin(angle);
  *out = MakeIdentity();
  // (0, 0, 1) maps to row 3, (s, 0, c). At pi/2, +z turns to +x and +x turns to (0, 0, -1).
  out->_11 = c, out->_13 = -s, out->_31 = s, out->_33 = c;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationZ(D3DXMATRIX* out, FLOAT angle) {
  const FLOAT c = std::cos(angle), s = std::sin(angle);
  *out = MakeIdentity();
  // Row 1 is (c, s, 0), so at pi/2 +x turns to +y.
  out->_11 = c, out->_12 = s, out->_21 = -s, out->_22 = c;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationAxis(D3DXMATRIX* out, const D3DXVECTOR3* axis, FLOAT angle) {
  D3DXVECTOR3 v;
  // Normalising first makes the axis length irrelevant. A zero axis normalises to zero, which
  // leaves c on the diagonal and zeros elsewhere in the 3 x 3.
  D3DXVec3Normalize(&v, axis);
  // t = 1 - cos weighs the outer-product terms of the Rodrigues form. For example, axis (0, 0, 1)
  // gives _11 = c and _12 = s, the same entries as D3DXMatrixRotationZ.
  const FLOAT c = std::cos(angle), s = std::sin(angle), t = 1 - c;
  *out = MakeIdentity();
  out->_11 = t * v.x * v.x + c;
  out->_12 = t * v.x * v.y + s * v.z;
  out->_13 = t * v.x * v.z - s * v.y;
  out->_21 = t * v.x * v.y - s * v.z;
  out->_22 = t * v.y * v.y + c;
  out->_23 = t * v.y * v.z + s * v.x;
  out->_31 = t * v.x * v.z + s * v.y;
  out->_32 = t * v.y * v.z - s * v.x;
  out->_33 = t * v.z * v.z + c;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationYawPitchRoll(D3DXMATRIX* out, FLOAT yaw, FLOAT pitch, FLOAT roll) {
  D3DXMATRIX z, x, y;
  D3DXMatrixRotationZ(&z, roll);
  D3DXMatrixRotationX(&x, pitch);
  D3DXMatrixRotationY(&y, yaw);
  *out = z * x * y;
  return out;
}

D3DXMATRIX* D3DXMatrixRotationQuaternion(D3DXMATRIX* out, const D3DXQUATERNION* q) {
  FLOAT r[9];
  // QuaternionRows gives a rotation only for a unit q.
  QuaternionRows(*q, r);
  *out = D3DXMATRIX(r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0, 0, 0, 0, 1);
  return out;
}

D3DXMATRIX* D3DXMatrixTransformation(D3DXMATRIX* out, const D3DXVECTOR3* scaling_center,
                                     const D3DXQUATERNION* scaling_rotation,
                                     const D3DXVECTOR3* scaling, const D3DXVECTOR3* rotation_center,
                                     const D3DXQUATERNION* rotation,
                                     const D3DXVECTOR3* translation) {
  // Without centres or a scaling rotation, the chain below is diag(s) R T with every other
  // factor an identity. Worked through the products in their order, each entry comes out as
  // s_i R_ij + 0 (the + 0 is the products' own: a zero entry always ends +0, never -0) and the
  // last row as t_j + 0, provided every entry and product stays finite. So that case is written
  // out directly, the same bits for a tenth of the arithmetic; anything non-finite (where the
  // identities' 0 * inf terms make NaNs) takes the full chain.
  if (!scaling_center && !scaling_rotation && !rotation_center) {
    // Absent arguments take the identity rotation, unit scale and zero translation.
    FLOAT r[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    if (rotation) QuaternionRows(*rotation, r);
    const FLOAT s[3] = {scaling ? scaling->x : 1, scaling ? scaling->y : 1,
                        scaling ? scaling->z : 1};
    const FLOAT t[3] = {translation ? translation->x : 0, translation ? translation->y : 0,
                        translation ? translation->z : 0};
    FLOAT e[9];
    FLOAT nan_probe = 0;  // stays 0 while every value is finite; inf * 0 and NaN * 0 are NaN
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        e[i * 3 + j] = s[i] * r[i * 3 + j] + 0.0f;
        nan_probe += e[i * 3 + j] * 0.0f;
      }
    for (int j = 0; j < 3; ++j) nan_probe += t[j] * 0.0f;
    // A NaN probe fails this test, so such input falls through to the general chain. For example,
    // scaling->x = inf with _12 of R at 0 makes e[1] = inf * 0 = NaN.
    if (nan_probe == 0) {
      *out = D3DXMATRIX(e[0], e[1], e[2], 0, e[3], e[4], e[5], 0, e[6], e[7], e[8], 0,
                        t[0] + 0.0f, t[1] + 0.0f, t[2] + 0.0f, 1);
      return out;
    }
  }
  // m gathers the factors left to right. t is reused, first for the scale and then for the
  // translation.
  D3DXMATRIX m = MakeIdentity(), t;
  // Without scaling, scaling_center and scaling_rotation are never read.
  if (scaling) {
    D3DXMATRIX to_center = MakeIdentity(), from_center = MakeIdentity();
    D3DXMATRIX turn = MakeIdentity(), unturn = MakeIdentity();
    // Without a centre, to_center and from_center stay identity.
    if (scaling_center) {
      D3DXMatrixTranslation(&to_center, -scaling_center->x, -scaling_center->y, -scaling_center->z);
      D3DXMatrixTranslation(&from_center, scaling_center->x, scaling_center->y, scaling_center->z);
    }
    if (scaling_rotation) {
      D3DXMatrixRotationQuaternion(&turn, scaling_rotation);
      unturn = turn;  // orthonormal: the inverse is the transpose
      for (UINT i = 0; i < 3; ++i)
        for (UINT j = 0; j < 3; ++j) unturn(i, j) = turn(j, i);
    }
    D3DXMatrixScaling(&t, scaling->x, scaling->y, scaling->z);
    // The factors run left to right in row-vector order: move the centre to the origin, undo the
    // scaling rotation, scale along its axes, turn back, then move the centre back.
    m = to_center * unturn * t * turn * from_center;
  }
  // Without a rotation, rotation_center is never read.
  if (rotation) {
    D3DXMATRIX turn;
    D3DXMatrixRotationQuaternion(&turn, rotation);
    if (rotation_center) {
      D3DXMATRIX to_center, from_center;
      D3DXMatrixTranslation(&to_center, -rotation_center->x, -rotation_center->y,
                            -rotation_center->z);
      D3DXMatrixTranslation(&from_center, rotation_center->x, rotation_center->y,
                            rotation_center->z);
      // The rotation applies after the scaling stage and turns about rotation_center: shift the
      // centre to the origin, rotate, shift back.
      m = m * to_center * turn * from_center;
    } else {
      m = m * turn;
    }
  }
  if (translation) {
    D3DXMatrixTranslation(&t, translation->x, translation->y, translation->z);
    // Translation comes last, after scale and rotation.
    m = m * t;
  }
  *out = m;
  return out;
}

D3DXMATRIX* D3DXMatrixLookAt(D3DXMATRIX* out, const D3DXVECTOR3* eye, const D3DXVECTOR3* at,
                             const D3DXVECTOR3* up) {
  // This builds a left-handed basis: z looks from eye to at, x = up cross z, and y = z cross x.
  // For example, eye (0, 0, -5), at the origin and up +y give x = +x, y = +y and z = +z.
  D3DXVECTOR3 z = *at - *eye, x, y;
  D3DXVec3Normalize(&z, &z);
  // If up is parallel to at - eye, this cross product is zero and normalises to zero, so x and y
  // come out zero.
  D3DXVec3Cross(&x, up, &z);
  D3DXVec3Normalize(&x, &x);
  // y needs no normalising, since z and x are unit and perpendicular. The basis goes into the
  // columns, and row 4 holds minus the eye's coordinates in that basis, so eye maps to the origin.
  // In the example row 4 is (0, 0, 5).
  D3DXVec3Cross(&y, &z, &x);
  *out = D3DXMATRIX(x.x, y.x, z.x, 0, x.y, y.y, z.y, 0, x.z, y.z, z.z, 0, -D3DXVec3Dot(&x, eye),
                    -D3DXVec3Dot(&y, eye), -D3DXVec3Dot(&z, eye), 1);
  return out;
}

D3DXMATRIX* D3DXMatrixPerspectiveFov(D3DXMATRIX* out, FLOAT fovy, FLOAT aspect, FLOAT zn,
                                     FLOAT zf) {
  // y_scale is the cotangent of half the vertical field of view.
  const FLOAT y_scale = 1.0f / std::tan(fovy / 2);
  // Column 3 maps view z to q (z - zn), and column 4 copies z into w. After the divide, zn lands
  // at depth 0 and zf at 1. For example, zn = 1 and zf = 101 give q = 1.01, and z = 101 gives 1.01
  // * 100 / 101 = 1.
  const FLOAT q = zf / (zf - zn);
  *out = D3DXMATRIX(aspect * y_scale, 0, 0, 0, 0, y_scale, 0, 0, 0, 0, q, 1, 0, 0, -zn * q, 0);
  return out;
}

// ---- Quaternions ------------------------------------------------------------------------------

D3DXQUATERNION* D3DXQuaternionIdentity(D3DXQUATERNION* out) {
  *out = D3DXQUATERNION(0, 0, 0, 1);
  return out;
}

D3DXQUATERNION* D3DXQuaternionRotationAxis(D3DXQUATERNION* out, const D3DXVECTOR3* axis,
                                           FLOAT angle) {
  D3DXVECTOR3 v;
  D3DXVec3Normalize(&v, axis);
  // Uses the half angle: pi about (0, 0, 2) normalises the axis to (0, 0, 1) and gives (0, 0, 1,
  // cos(pi/2)), with w zero up to rounding.
  const FLOAT s = std::sin(angle / 2);
  *out = D3DXQUATERNION(v.x * s, v.y * s, v.z * s, std::cos(angle / 2));
  return out;
}

// The branch on the largest diagonal term keeps the divisor away from zero.
D3DXQUATERNION* D3DXQuaternionRotationMatrix(D3DXQUATERNION* out, const D3DXMATRIX* m) {
  // Only the upper 3 x 3 is read, and the formulas hold only when it is a pure rotation.
  const FLOAT trace = m->_11 + m->_22 + m->_33;
  D3DXQUATERNION q;
  if (trace > 0) {
    // For the identity, trace 3 gives s = sqrt(4) * 2 = 4 and the result (0, 0, 0, 1). The
    // differences pair with QuaternionRows: _23 - _32 = 4xw, so dividing by s = 4w leaves x.
    const FLOAT s = std::sqrt(trace + 1) * 2;  // 4 w
    q = D3DXQUATERNION((m->_23 - m->_32) / s, (m->_31 - m->_13) / s, (m->_12 - m->_21) / s, s / 4);
  } else if (m->_11 >= m->_22 && m->_11 >= m->_33) {
    const FLOAT s = std::sqrt(1 + m->_11 - m->_22 - m->_33) * 2;  // 4 x
    q = D3DXQUATERNION(s / 4, (m->_12 + m->_21) / s, (m->_13 + m->_31) / s, (m->_23 - m->_32) / s);
  } else if (m->_22 >= m->_33) {
    const FLOAT s = std::sqrt(1 + m->_22 - m->_11 - m->_33) * 2;  // 4 y
    q = D3DXQUATERNION((m->_12 + m->_21) / s, s / 4, (m->_23 + m->_32) / s, (m->_31 - m->_13) / s);
  } else {
    const FLOAT s = std::sqrt(1 + m->_33 - m->_11 - m->_22) * 2;  // 4 z
    q = D3DXQUATERNION((m->_13 + m->_31) / s, (m->_23 + m->_32) / s, s / 4, (m->_12 - m->_21) / s);
  }
  *out = q;
  return out;
}

D3DXQUATERNION* D3DXQuaternionMultiply(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                       const D3DXQUATERNION* q2) {
  *out = Hamilton(*q2, *q1);
  return out;
}

D3DXQUATERNION* D3DXQuaternionSlerp(D3DXQUATERNION* out, const D3DXQUATERNION* q1,
                                    const D3DXQUATERNION* q2, FLOAT t) {
  // The 4-D dot product, which is the cosine of the angle between the two when both have unit
  // length.
  FLOAT cosine = q1->x * q2->x + q1->y * q2->y + q1->z * q2->z + q1->w * q2->w;
  FLOAT sign = 1;
  if (cosine < 0) cosine = -cosine, sign = -1;  // q and -q are one rotation: take the short arc
  FLOAT k1 = 1 - t, k2 = t;
  // From 0.9999 up, sin(angle) is near zero and the ratios below would lose precision, so the
  // weights stay 1 - t and t.
  if (cosine < 0.9999f) {  // nearly equal rotations fall back to the linear blend
    const FLOAT angle = std::acos(cosine);
    const FLOAT s = std::sin(angle);
    // Example: t = 0.5 and cosine 0 give angle pi/2 and s = 1, so both weights are sin(pi/4) =
    // 0.7071.
    k1 = std::sin((1 - t) * angle) / s;
    k2 = std::sin(t * angle) / s;
  }
  // The sign goes on q2's weight in either path, so blending toward -q2 takes the shorter arc.
  k2 *= sign;
  *out = D3DXQUATERNION(k1 * q1->x + k2 * q2->x, k1 * q1->y + k2 * q2->y, k1 * q1->z + k2 * q2->z,
                        k1 * q1->w + k2 * q2->w);
  return out;
}
