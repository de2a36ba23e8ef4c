// STAND-IN: see standins.h.
#include "engine/render/standins.h"

int32_t ModelCompressionFlag = 0;

void ClearModelCache() {}
