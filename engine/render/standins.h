// STAND-IN: the model files' flags that the engine start-up clears, whose modules are not built
// yet. Each goes when its module lands with the real flag.
#pragma once

#include <host/d3dxmath.h>
#include <host/win32.h>

#include <cstdint>

// ---- Model files ------------------------------------------------------------------------------

// The model writer's compression flag and the model reader's strict-check flag.
extern int32_t ModelCompressionFlag;
extern int32_t ModelStrictCheckFlag;
