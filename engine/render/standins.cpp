// STAND-IN: see standins.h.
#include "engine/render/standins.h"

void ClearModelCache() {}
