#include "engine/base/options.h"

int32_t CompressSavedModels = 0;
int32_t KeyReductionMode = 0;
