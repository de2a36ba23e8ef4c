// The D3DX math types and routines: vectors, matrices, quaternions (included by <host/d3dx.h>).
#pragma once

#include <host/d3dtypes.h>
