// The light code in a frame name, as the .x writers put it: the inverse of the .x reader's
// light-in-name rule, so that a frame named by it reads back with the same light.
//
//   <base>LightA rrrgggbbb                                ambient
//   <base>LightD rrrgggbbb                                directional (and any other kind)
//   <base>LightP rrrgggbbb_range_atten                    point
//   <base>LightS rrrgggbbb_range_atten_theta_phi          spot
//
// (written without the blanks): colour channels x 100 in three digits, the range in five,
// attenuation1 x 10000 in five, the cone angles in degrees in three.
#pragma once

#include <host/d3d.h>

#include <cstdint>

#include "engine/base/object.h"

// The new name of a frame holding a light of this record: the frame's name up to its first
// "Light" (all of it without one), then the code. Values outside a field's digits are clamped
// to it (below 0 and not-a-number to 0). The base is cut so that the whole name fits an object
// name (63 bytes); the code is always whole.
void MakeLightFrameName(const char* frame_name, const D3DLIGHT7* light, char out[kObjectNameSize]);
