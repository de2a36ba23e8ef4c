/*
 * Builds sprites as screen quads over a six-vertex screen vertex buffer, with the texture, when
 * there is one, held by that buffer. Position, size, scale, pivot and rotation setters only store
 * their values and raise the rebuild mark. RebuildSprite then turns them into vertex positions,
 * and DrawSprite does not rebuild, so RebuildSprite must run before a draw for those changes to
 * show. Colour, alpha and uv setters write the vertices at once through EditVertices, whose lock
 * marks the buffer for the upload that DrawSprite performs.
 */
#include "engine/render/sprite.h"

#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/render/device.h"
#include "engine/render/material.h"
#include "engine/render/texture.h"

namespace {

// Corner of each of the six vertices: 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left.
constexpr int kCorner[6] = {0, 1, 2, 3, 0, 2};
// These indices name only vertices 0 to 3, as two triangles sharing the top-left to bottom-right
// diagonal. DrawSprite instead draws all six vertices unindexed, and by kCorner they form the same
// two triangles.
constexpr uint16_t kIndices[6] = {0, 1, 2, 0, 2, 3};

bool IsLeft(int corner) {
  return corner == 0 || corner == 3;
}
bool IsTop(int corner) {
  return corner == 0 || corner == 1;
}

uint32_t ChannelByte(float v) {
  // Components outside 0..1 are clamped so that one channel cannot spill into the next.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint32_t>(v * 255.0f);
}

// Makes the sprite around an optional texture, whose creator's reference it takes over.
HRESULT Build(Sprite** out, Texture* texture, float width, float height, int32_t rectRight,
              int32_t rectBottom) {
  Sprite* sprite = static_cast<Sprite*>(MemAlloc(sizeof(Sprite)));
  if (sprite == nullptr) {
    if (texture != nullptr) ReleaseObject(AsObject(texture));
    return E_FAIL;
  }
  sprite->header.type_id = kTypeSprite;
  HRESULT hr = CreateScreenVertexBuffer(&sprite->vertices, kScreenVertexFormat, 6);
  if (FAILED(hr)) {
    if (texture != nullptr) ReleaseObject(AsObject(texture));
    MemFree(sprite);
    return hr;
  }
  // The quad starts at the screen origin, spanning width by height, with the whole texture as uv,
  // opaque white and rhw 1. Real placement waits for RebuildSprite, which the rebuild mark set
  // below requests.
  ScreenVertex v[6] = {};
  for (int i = 0; i < 6; i++) {
    const int c = kCorner[i];
    v[i].x = IsLeft(c) ? 0.0f : width;
    v[i].y = IsTop(c) ? 0.0f : height;
    v[i].rhw = 1.0f;
    v[i].diffuse = 0xFFFFFFFFu;
    v[i].u = IsLeft(c) ? 0.0f : 1.0f;
    v[i].v = IsTop(c) ? 0.0f : 1.0f;
  }
  // The fill also sets uploaded, so the device copy starts out matching.
  hr = FillScreenVertexBuffer(sprite->vertices, v, 6, kIndices, 6);
  if (FAILED(hr)) {
    if (texture != nullptr) ReleaseObject(AsObject(texture));
    ReleaseObject(AsObject(sprite->vertices));
    MemFree(sprite);
    return hr;
  }
  if (texture != nullptr) {
    SetScreenVertexTexture(sprite->vertices, texture);
    // SetScreenVertexTexture takes its own reference, so dropping the creator's one leaves the
    // buffer as the holder. Each failure path above drops it as well.
    ReleaseObject(AsObject(texture));
  }
  // Only the right and bottom of the texture rect are set here.
  sprite->texture_rect[2] = rectRight;
  sprite->texture_rect[3] = rectBottom;
  sprite->quad_width = width;
  sprite->quad_height = height;
  sprite->alpha = 1.0f;
  sprite->scale_x = sprite->scale_y = 1.0f;
  sprite->red = sprite->green = sprite->blue = 1.0f;
  D3DXMatrixIdentity(&sprite->rotation);
  sprite->rebuild = 1;
  AddRefObject(AsObject(sprite));
  *out = sprite;
  return 0;
}

HRESULT FromTexture(Sprite** out, HRESULT (*load)(Texture**, const char*), const char* path) {
  if (out == nullptr) return E_FAIL;
  Texture* texture = nullptr;
  const HRESULT hr = load(&texture, path);
  if (FAILED(hr)) return hr;
  // The quad takes the texture's created size, and the rect takes its width and height.
  return Build(out, texture, static_cast<float>(texture->created_width),
               static_cast<float>(texture->created_height), static_cast<int32_t>(texture->width),
               static_cast<int32_t>(texture->height));
}

template <typename Fn>
void EditVertices(Sprite* sprite, Fn fn) {
  if (sprite == nullptr) return;
  int n = 0;
  ScreenVertex* v = nullptr;
  LockScreenVertices(sprite->vertices, &n, &v);
  // At most six vertices are visited, each with its corner from kCorner, so the edits below work
  // per corner.
  for (int i = 0; i < n && i < 6; i++) fn(v[i], kCorner[i]);
  UnlockScreenVertices(sprite->vertices);
}

// Stores a pair and raises the rebuild mark when either value changes.
void SetPair(Sprite* sprite, float* a, float* b, float x, float y) {
  // The comparison is exact, so setting the same pair again leaves the mark down and saves a
  // rebuild.
  if (sprite == nullptr || (*a == x && *b == y)) return;
  *a = x;
  *b = y;
  sprite->rebuild = 1;
}

}  // namespace

HRESULT LoadSprite(Sprite** out, const char* path) {
  return FromTexture(out, LoadTexture, path);
}

HRESULT LoadOpaqueSprite(Sprite** out, const char* path) {
  return FromTexture(out, LoadOpaqueTexture, path);
}

HRESULT CreateBlankSprite(Sprite** out, uint32_t width, uint32_t height,
                          D3DX_SURFACEFORMAT format) {
  if (out == nullptr) return E_FAIL;
  Texture* texture = nullptr;
  const HRESULT hr = CreateBlankTexture(&texture, width, height, format);
  if (FAILED(hr)) return hr;
  // For a blank texture, the quad and the rect both follow the texture's width and height.
  return Build(out, texture, static_cast<float>(texture->width),
               static_cast<float>(texture->height), static_cast<int32_t>(texture->width),
               static_cast<int32_t>(texture->height));
}

HRESULT CreatePlainSprite(Sprite** out, int width, int height) {
  if (out == nullptr) return E_FAIL;
  // A sprite without a texture, whose rect is the given size.
  return Build(out, nullptr, static_cast<float>(width), static_cast<float>(height), width, height);
}

void DestroySprite(Sprite* sprite) {
  if (sprite == nullptr) return;
  // A sprite with more than one holder only loses a reference. The last holder's call releases the
  // vertex buffer and unregisters the sprite.
  if (sprite->header.ref_count >= 2) {
    sprite->header.ref_count--;
    return;
  }
  if (sprite->vertices != nullptr) ReleaseObject(AsObject(sprite->vertices));
  UnregisterObject(AsObject(sprite));
  MemFree(sprite);
}

void SetSpritePosition(Sprite* s, float x, float y) {
  if (s) SetPair(s, &s->position_x, &s->position_y, x, y);
}
void SetSpritePositionVector(Sprite* s, const float* xy) {
  if (xy) SetSpritePosition(s, xy[0], xy[1]);
}
void SetSpriteSize(Sprite* s, float width, float height) {
  if (s) SetPair(s, &s->quad_width, &s->quad_height, width, height);
}
void SetSpriteScale(Sprite* s, float sx, float sy) {
  if (s) SetPair(s, &s->scale_x, &s->scale_y, sx, sy);
}
void SetSpriteUniformScale(Sprite* s, float scale) {
  SetSpriteScale(s, scale, scale);
}
void SetSpritePivot(Sprite* s, float x, float y) {
  if (s) SetPair(s, &s->pivot_x, &s->pivot_y, x, y);
}
void SetSpritePivotVector(Sprite* s, const float* xy) {
  if (xy) SetSpritePivot(s, xy[0], xy[1]);
}

void SetSpriteRotation(Sprite* s, float angle) {
  if (s == nullptr || s->angle == angle) return;
  s->angle = angle;
  const D3DXVECTOR3 axis(0.0f, 0.0f, 1.0f);
  // A rotation about the screen z axis. RebuildSprite applies it only when angle is nonzero, and
  // around the pivot rather than the screen origin.
  D3DXMatrixRotationAxis(&s->rotation, &axis, angle);
  s->rebuild = 1;
}

void SetSpriteAlpha(Sprite* s, float value) {
  if (s == nullptr || s->alpha == value) return;
  s->alpha = value;
  // Alpha goes to the vertices at once and keeps their colours. The rebuild mark adds nothing to
  // it, since RebuildSprite writes only positions.
  SetScreenVertexAlpha(s->vertices, value);
  s->rebuild = 1;
}

void SetSpriteTextureRect(Sprite* s, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  if (s == nullptr) return;
  // The rect is only stored. RebuildSprite does not read it, so vertex uv changes only through
  // SetSpriteUvRect or OffsetSpriteUvRect.
  s->texture_rect[0] = left;
  s->texture_rect[1] = top;
  s->texture_rect[2] = right;
  s->texture_rect[3] = bottom;
  s->rebuild = 1;
}

Sprite* SetSpriteHidden(Sprite* s, int hidden) {
  // The sprite is returned so calls can be chained, and DrawSprite skips a hidden sprite.
  if (s) s->hidden = hidden;
  return s;
}

void SetSpriteMaterial(Sprite* s, Material* material) {
  if (s) SetScreenVertexMaterial(s->vertices, material);
}

void SetSpriteUvRect(Sprite* s, float uLeft, float vTop, float uRight, float vBottom) {
  EditVertices(s, [&](ScreenVertex& v, int c) {
    // Left corners take uLeft and right ones uRight, top corners vTop and bottom ones vBottom. The
    // repeated vertices 4 and 5 get the same values as 0 and 2.
    v.u = IsLeft(c) ? uLeft : uRight;
    v.v = IsTop(c) ? vTop : vBottom;
  });
}

void OffsetSpriteUvRect(Sprite* s, float duLeft, float dvTop, float duRight, float dvBottom) {
  EditVertices(s, [&](ScreenVertex& v, int c) {
    v.u += IsLeft(c) ? duLeft : duRight;
    v.v += IsTop(c) ? dvTop : dvBottom;
  });
}

void SetSpriteColor(Sprite* s, uint32_t argb) {
  if (s == nullptr) return;
  EditVertices(s, [&](ScreenVertex& v, int) { v.diffuse = argb; });
  // The packed colour is also split into 0..1 channels, which SetSpriteColorVector later
  // recombines: 0x80FF0000 gives red 1, green and blue 0, and alpha 128/255. Unlike the other
  // colour setters, this one also replaces the stored alpha.
  s->red = static_cast<float>((argb >> 16) & 0xFF) / 255.0f;
  s->green = static_cast<float>((argb >> 8) & 0xFF) / 255.0f;
  s->blue = static_cast<float>(argb & 0xFF) / 255.0f;
  s->alpha = static_cast<float>(argb >> 24) / 255.0f;
}

void SetSpriteColorVector(Sprite* s, const float* rgb) {
  if (s == nullptr || rgb == nullptr) return;
  s->red = rgb[0];
  s->green = rgb[1];
  s->blue = rgb[2];
  // The new channels are combined with the stored alpha, each clamped to a byte.
  const uint32_t color = ChannelByte(s->alpha) << 24 | ChannelByte(s->red) << 16 |
                         ChannelByte(s->green) << 8 | ChannelByte(s->blue);
  EditVertices(s, [&](ScreenVertex& v, int) { v.diffuse = color; });
}

void SetSpriteCornerColors(Sprite* s, uint32_t topLeft, uint32_t topRight, uint32_t bottomRight,
                           uint32_t bottomLeft) {
  if (s == nullptr) return;
  const uint32_t colors[4] = {topLeft, topRight, bottomRight, bottomLeft};
  // Each vertex takes its corner's colour, alpha included. The stored channels follow the top-left
  // colour only, and the stored alpha is left as it was.
  EditVertices(s, [&](ScreenVertex& v, int c) { v.diffuse = colors[c]; });
  s->red = static_cast<float>((topLeft >> 16) & 0xFF) / 255.0f;
  s->green = static_cast<float>((topLeft >> 8) & 0xFF) / 255.0f;
  s->blue = static_cast<float>(topLeft & 0xFF) / 255.0f;
}

void GetSpritePosition(const Sprite* s, float* x, float* y) {
  if (s == nullptr) return;
  if (x) *x = s->position_x;
  if (y) *y = s->position_y;
}
float* GetSpritePositionVector(const Sprite* s, float* xy) {
  if (s && xy) {
    xy[0] = s->position_x;
    xy[1] = s->position_y;
  }
  return xy;
}
void GetSpritePositionXyz(const Sprite* s, float* x, float* y, float* z) {
  GetSpritePosition(s, x, y);
  // The z output is the sprite's depth field, which the vertices do not use.
  if (s && z) *z = s->depth;
}
void GetSpritePositionVector3(const Sprite* s, float* xyz) {
  if (s && xyz) GetSpritePositionXyz(s, &xyz[0], &xyz[1], &xyz[2]);
}
void GetSpriteSize(const Sprite* s, float* width, float* height) {
  if (s == nullptr) return;
  if (width) *width = s->quad_width;
  if (height) *height = s->quad_height;
}
float GetSpriteRotation(const Sprite* s) {
  return s ? s->angle : 0.0f;
}
float GetSpriteAlpha(const Sprite* s) {
  return s ? s->alpha : 0.0f;
}
float GetSpriteScaleX(const Sprite* s) {
  return s ? s->scale_x : 0.0f;
}
void GetSpriteScale(const Sprite* s, float* scale) {
  if (s && scale) {
    scale[0] = s->scale_x;
    scale[1] = s->scale_y;
  }
}
void GetSpriteTextureRect(const Sprite* s, int32_t* rect) {
  if (s && rect) {
    for (int i = 0; i < 4; i++) rect[i] = s->texture_rect[i];
  }
}
void GetSpritePivot(const Sprite* s, float* pivot) {
  if (s && pivot) {
    pivot[0] = s->pivot_x;
    pivot[1] = s->pivot_y;
  }
}
Texture* GetSpriteTexture(const Sprite* s) {
  // The texture lives on the vertex buffer, not on the sprite.
  return s && s->vertices ? s->vertices->texture : nullptr;
}

int RebuildSprite(Sprite* s) {
  // Worked case: width 100, height 50, pivot 0.5 and 0.5, scale 2 and 1, and position 200 and 100.
  // That gives offsets 100 and 25 and a span of 200 by 50, so the corners run from x 100 to 300
  // and y 75 to 125. The pivot is a fraction of the unscaled size, and scaling happens before
  // rotation.
  if (s == nullptr || !s->rebuild) return 0;
  float w = s->quad_width;
  float h = s->quad_height;
  float ox = w * s->pivot_x;
  float oy = h * s->pivot_y;
  ox *= s->scale_x;
  w *= s->scale_x;
  oy *= s->scale_y;
  h *= s->scale_y;
  const float left = -ox, right = w - ox, top = -oy, bottom = h - oy;
  const bool turned = s->angle != 0.0f;
  EditVertices(s, [&](ScreenVertex& v, int c) {
    D3DXVECTOR2 p(IsLeft(c) ? left : right, IsTop(c) ? top : bottom);
    // Rotation happens around the pivot point, before the position is added.
    if (turned) D3DXVec2TransformCoord(&p, &p, &s->rotation);
    v.x = p.x + s->position_x;
    v.y = p.y + s->position_y;
  });
  // The mark is cleared even when the buffer had no vertices to edit.
  s->rebuild = 0;
  return 0;
}

int DrawSprite(Sprite* s) {
  // A hidden sprite is skipped without uploading, so its pending edits wait for its next visible
  // draw.
  if (s == nullptr || s->hidden || s->vertices == nullptr) return 0;
  ScreenVertexBuffer* b = s->vertices;
  UploadScreenVertices(b);
  BindTexture(b->texture, 0);
  if (b->material != nullptr) {
    ApplyDrawableMaterial(b->material);
  } else {
    // Without a material, the blend mode is chosen from the sprite's alpha value.
    ApplyBlendModeFromAlpha(s->alpha);
  }
  if (b->index_count != 0 && b->vertex_count != 0) {
    // The six vertices are drawn unindexed as two triangles. The index count only decides whether
    // anything is drawn.
    D3dDevice->DrawPrimitiveVB(D3DPT_TRIANGLELIST, b->vertex_buffer, 0, 6, DrawPrimitiveFlags);
  }
  return 0;
}
