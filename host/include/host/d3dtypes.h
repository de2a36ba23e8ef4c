// The value types shared by Direct3D 7 and the D3DX library: scalars, vectors, matrices, colours.
#pragma once

#include <host/win32.h>

typedef float D3DVALUE;
typedef DWORD D3DCOLOR;  // A8R8G8B8

struct D3DVECTOR {
  D3DVALUE x, y, z;
};
typedef D3DVECTOR* LPD3DVECTOR;

// Row-major 4 x 4 matrix; vectors are rows (v' = v M), as in Direct3D.
struct D3DMATRIX {
  D3DVALUE _11, _12, _13, _14;
  D3DVALUE _21, _22, _23, _24;
  D3DVALUE _31, _32, _33, _34;
  D3DVALUE _41, _42, _43, _44;
};
typedef D3DMATRIX* LPD3DMATRIX;

struct D3DCOLORVALUE {
  D3DVALUE r, g, b, a;
};

static_assert(sizeof(D3DVECTOR) == 12);
static_assert(sizeof(D3DMATRIX) == 64);
static_assert(sizeof(D3DCOLORVALUE) == 16);
