// The model writer's thinning of frame-animation keys (KeyReductionMode, engine/base/options.h).
#pragma once

#include <cstdint>

struct Animation;

// Thins the key lying exactly at the whole time: with mode 1 or 2 it is deleted when its
// position, rotation quaternion and scale (ten values) each lie within 0.001 of both its
// neighbours'; mode 2 also deletes it when they do not and the time is odd. Nothing for a time
// below 1 or past the end time, for no key exactly there, for the last key, or for another mode.
void DropRedundantKeys(Animation* animation, float time, int32_t mode);

// DropRedundantKeys at every whole time from 1 to the end time, in rising order. Only whole
// times that hold a key can change anything, so the walk visits those keys rather than every
// time; it works on end times of any size.
void DropRedundantAnimationKeys(Animation* animation, int32_t mode);
