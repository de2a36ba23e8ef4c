// Direct3D 7: IDirect3D7, the device, vertex buffers, states, transforms, lights and materials.
#pragma once

#include <host/win32.h>
#include <host/d3dtypes.h>
