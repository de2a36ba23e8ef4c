// STAND-IN: the Texture record and the per-stage texture cache, until the texture module
// (texture.h) lands; then this file goes and its includers include texture.h. The fields are
// those of the texture record in order; the render queues read only has_alpha and the
// record's identity.
#pragma once

#include <host/ddraw.h>

#include <cstdint>

#include "engine/base/object.h"

struct Texture {
  EngineObject header;
  IDirectDrawSurface7* surface;  // released when the texture is destroyed
  int32_t has_alpha;             // the file name ends in "dds" or "tga"
  DDSURFACEDESC2 description;
  uint32_t bits_per_pixel;
  uint32_t width, height;
  uint32_t created_width, created_height;
  int32_t pitch;
  char file_name[256];
};

// The texture last set on device texture stages 0 to 3; no references held.
extern Texture* BoundTextures[4];
