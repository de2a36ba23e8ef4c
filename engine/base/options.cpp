#include "engine/base/options.h"

EngineOptionFlags EngineOptions = {};
int32_t StrictModelChecks = 0;
