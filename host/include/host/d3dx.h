// The DirectX 7 D3DX utility library: initialisation, enumeration, the context, textures, the matrix stack.
#pragma once

#include <host/win32.h>
#include <host/d3d.h>
#include <host/d3dxmath.h>
