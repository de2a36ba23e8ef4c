// IDirect3D7 of a DirectDraw object: vertex buffers and the device enumeration. Reached through
// IDirectDraw7::QueryInterface(IID_IDirect3D7) and the D3DX context.
#pragma once

#include <host/d3d.h>
#include <host/ddraw.h>

// *out gets an IDirect3D7 holding a reference to dd.
HRESULT CreateDirect3D(IDirectDraw7* dd, IDirect3D7** out);
