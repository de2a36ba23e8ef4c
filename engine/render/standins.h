// STAND-IN: the model writer's flag that the engine start-up clears, whose module is not built
// yet. It goes when its module lands with the real flag of the same name.
#pragma once

#include <host/d3dxmath.h>
#include <host/win32.h>

#include <cstdint>

// ---- Model files ------------------------------------------------------------------------------

// The model writer's compression flag.
extern int32_t ModelCompressionFlag;
