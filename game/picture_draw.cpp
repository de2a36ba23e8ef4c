// A picture that cannot be loaded leaves its layer without a sprite: the layer keeps the size
// it was asked for, no sprite call is made for it, and it draws neither itself nor its partner.
#include "game/picture_draw.h"

#include <cstring>

#include "engine/base/object.h"
#include "engine/io/pack_archive.h"
#include "engine/platform/blend_blit.h"
#include "engine/platform/surface2d.h"
#include "engine/render/device.h"
#include "engine/render/sprite.h"
#include "game/app_state.h"
#include "game/setup.h"

namespace {

void ApplyToSprite(PictureLayer* l) {
  if (l->sprite == nullptr) return;
  SetSpritePosition(l->sprite, l->x, l->y);
  SetSpriteScale(l->sprite, l->scale_x, l->scale_y);
  SetSpritePivot(l->sprite, l->pivot_x, l->pivot_y);
  SetSpriteAlpha(l->sprite, l->alpha);
}

void LoadThrough(PictureLayer* l, const char* pack, const char* path, const char* name, float x,
                 float y, float w, float h, uint8_t in, uint8_t out, uint8_t motion) {
  l->screen_w = static_cast<float>(GetScreenWidth());
  l->screen_h = static_cast<float>(GetScreenHeight());
  if (w == 0 && h == 0) w = l->screen_w, h = l->screen_h;
  // With the pack's slot closed (a missing or damaged pack) the sprite loader reads the path
  // from the folder, as every pack-backed loader does.
  OpenTextureArchive(pack);
  Sprite* sprite = nullptr;
  if (LoadSprite(&sprite, path) == 0 && sprite != nullptr) {
    SetSpriteSize(sprite, w, h);
    SetSpritePosition(sprite, x, y);
    SetSpriteScale(sprite, 1, 1);
    SetSpritePivot(sprite, 0, 0);
    SetSpriteAlpha(sprite, 1.0f);
  } else {
    sprite = nullptr;
  }
  CloseTextureArchive();
  l->sprite = sprite;
  std::memset(l->name, 0, sizeof l->name);
  lstrcpynA(l->name, name, sizeof l->name);
  ResetPictureLayer(l, x, y, w, h, in, out, motion);
  if (sprite != nullptr) {
    GetSpriteSize(sprite, &l->w, &l->h);
    RebuildSprite(sprite);
    ResetPictureLayer(l, x, y, l->w, l->h, in, out, motion);
  }
}

}  // namespace

void LoadPicture(PictureLayer* layer, const char* name, float x, float y, float w, float h,
                 uint8_t in, uint8_t out, uint8_t motion) {
  char pack[260], path[260];
  if (!BuildPath(pack, DataFolder, "a.pp") || !BuildPath(path, DataFolder, name))
    pack[0] = path[0] = 0;
  LoadThrough(layer, pack, path, name, x, y, w, h, in, out, motion);
}

void LoadPictureFrom(PictureLayer* layer, const char* packPath, const char* name, float x, float y,
                     float w, float h, uint8_t in, uint8_t out, uint8_t motion) {
  // The picture's path: the pack's folder (up to the last backslash before ".pp") and the name.
  char path[260] = {};
  const char* pp = std::strstr(packPath, ".pp");
  size_t folder = 0;
  for (const char* c = packPath; pp != nullptr && c < pp; ++c)
    if (*c == '\\') folder = static_cast<size_t>(c - packPath);
  if (pp != nullptr && folder + 1 + std::strlen(name) < sizeof path) {
    std::memcpy(path, packPath, folder);
    path[folder] = '\\';
    std::strcat(path, name);
  }
  LoadThrough(layer, packPath, path, name, x, y, w, h, in, out, motion);
}

void LoadPictureSurface(PictureLayer* layer, const char* folder, const char* name, float x,
                        float y, float w, float h, uint8_t in, uint8_t out, uint8_t motion) {
  char path[260];
  IDirectDrawSurface7* surface = nullptr;
  if (BuildPath(path, folder, "\\") && std::strlen(path) + std::strlen(name) < sizeof path) {
    std::strcat(path, name);
    surface = LoadSurface(path);
  }
  layer->surface = surface;
  layer->sprite = nullptr;
  layer->screen_w = layer->screen_h = 0;
  std::memset(layer->name, 0, sizeof layer->name);
  lstrcpynA(layer->name, name, sizeof layer->name);
  ResetPictureLayer(layer, x, y, w, h, in, out, motion);
}

void ReleasePicture(PictureLayer* layer) {
  if (layer->sprite != nullptr) ReleaseObject(reinterpret_cast<EngineObject*>(layer->sprite));
  layer->sprite = nullptr;
  if (layer->surface != nullptr) layer->surface->Release();
  layer->surface = nullptr;
}

void SetLayerAlpha(PictureLayer* layer, float alpha) {
  layer->alpha = alpha;
  if (layer->surface == nullptr || BackBuffer == nullptr) return;
  // A surface layer's screen size is 0: the surface goes to the back buffer's corner.
  DWORD w = 0, h = 0;
  GetSurfaceSize(layer->surface, &w, &h);
  const RECT whole = {0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
  float percent = alpha * 100;
  percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
  BlendBlitSurface(BackBuffer, static_cast<int>(layer->screen_w),
                   static_cast<int>(layer->screen_h), layer->surface, &whole,
                   static_cast<unsigned>(percent), 0);
}

void DrawPictureLayer(PictureLayer* layer) {
  if (layer->sprite == nullptr) return;
  ApplyToSprite(layer);
  RebuildSprite(layer->sprite);
  DrawSprite(layer->sprite);
}

void UpdatePicture(PictureLayer* layer, PictureLayer* partner) {
  StepPicture(layer, partner);
  if (layer->sprite == nullptr) return;
  DrawPictureLayer(layer);
  DrawPictureLayer(partner);
}
