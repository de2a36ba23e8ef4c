// STAND-IN: the calls the engine start-up makes into the model subsystem, which is not built
// yet: the model cache's clear and the model writer's flag. Each goes when its module lands with
// the real routine of the same name.
#pragma once

#include <host/d3dxmath.h>
#include <host/win32.h>

#include <cstdint>

// ---- Model files ------------------------------------------------------------------------------

// The model cache's slots and count, cleared at engine start.
void ClearModelCache();
// The model writer's compression flag.
extern int32_t ModelCompressionFlag;
