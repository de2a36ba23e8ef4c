/*
 * Storage for the engine options and model switches, all starting at zero.
 */
#include "engine/base/options.h"

EngineOptionFlags EngineOptions = {};
int32_t StrictModelChecks = 0;
int32_t CompressSavedModels = 0;
int32_t KeyReductionMode = 0;
