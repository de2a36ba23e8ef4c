// The software IDirect3DDevice7: every state stored and readable, triangles drawn by the
// rasteriser into a DirectDraw surface, with an optional depth surface. With several raster
// threads a scene's clears and triangles are queued and drawn on all of them at once, before
// anything else reads or writes the pixels they touch.
#pragma once

#include <host/d3d.h>
#include <host/ddraw.h>

// A device of dd drawing into target (a surface of a colour format) with depth (a surface of
// a depth format, or null). The device holds a reference to all three.
HRESULT CreateSoftwareDevice(IDirectDraw7* dd, IDirectDrawSurface7* target,
                             IDirectDrawSurface7* depth, IDirect3DDevice7** out);

// The DirectDraw object of a device (no reference added); null for null.
IDirectDraw7* SoftwareDeviceDirectDraw(IDirect3DDevice7* device);

// Clears the viewport of a device's target to color (A8R8G8B8) and/or its depth to z, by
// D3DCLEAR_TARGET and D3DCLEAR_ZBUFFER; the context's Clear.
HRESULT ClearSoftwareDevice(IDirect3DDevice7* device, DWORD flags, D3DCOLOR color, float z);
