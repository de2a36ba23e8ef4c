// Sprites: textured screen-space rectangles of six pre-transformed vertices in a screen vertex
// buffer, placed by position, pivot, scale and rotation (radians, about the pivot), coloured by
// a vertex colour and composed by the alpha-value blend rule. Setters record values and raise
// the rebuild mark; RebuildSprite recomputes the positions; DrawSprite draws. Sprites are drawn
// directly, not through DrawObject.
#pragma once

#include <host/d3dx.h>
#include <host/d3dxmath.h>

#include <cstdint>

#include "engine/base/object.h"
#include "engine/render/screen_vertex_buffer.h"

struct Material;
struct Texture;

struct Sprite {
  EngineObject header;  // type kTypeSprite
  int32_t hidden;
  int32_t rebuild;               // 1: positions must be recomputed
  ScreenVertexBuffer* vertices;  // six vertices, owned
  float position_x, position_y;  // screen position of the pivot, pixels
  float depth;                   // always 0
  float alpha;                   // blend-rule value, -1 to 2
  float scale_x, scale_y;
  float angle;                    // radians
  D3DXMATRIX rotation;            // about (0, 0, 1) by the angle
  float pivot_x, pivot_y;         // fractions of the quad's width and height
  int32_t texture_rect[4];        // left, top, right, bottom; stored and returned only
  float quad_width, quad_height;  // unscaled size in pixels
  float red, green, blue;         // 0 to 1, the colour last set
};

HRESULT LoadSprite(Sprite** out, const char* path);
HRESULT LoadOpaqueSprite(Sprite** out, const char* path);
HRESULT CreateBlankSprite(Sprite** out, uint32_t width, uint32_t height, D3DX_SURFACEFORMAT format);
HRESULT CreatePlainSprite(Sprite** out, int width, int height);
void DestroySprite(Sprite* sprite);

void SetSpritePosition(Sprite* sprite, float x, float y);
void SetSpritePositionVector(Sprite* sprite, const float* xy);
void SetSpriteSize(Sprite* sprite, float width, float height);
void SetSpriteRotation(Sprite* sprite, float angle);
void SetSpriteAlpha(Sprite* sprite, float value);
void SetSpriteUniformScale(Sprite* sprite, float s);
void SetSpriteScale(Sprite* sprite, float sx, float sy);
void SetSpritePivot(Sprite* sprite, float x, float y);
void SetSpritePivotVector(Sprite* sprite, const float* xy);
void SetSpriteTextureRect(Sprite* sprite, int32_t left, int32_t top, int32_t right, int32_t bottom);
Sprite* SetSpriteHidden(Sprite* sprite, int hidden);
void SetSpriteMaterial(Sprite* sprite, Material* material);
void SetSpriteUvRect(Sprite* sprite, float uLeft, float vTop, float uRight, float vBottom);
void OffsetSpriteUvRect(Sprite* sprite, float duLeft, float dvTop, float duRight, float dvBottom);
void SetSpriteColor(Sprite* sprite, uint32_t argb);
void SetSpriteColorVector(Sprite* sprite, const float* rgb);
void SetSpriteCornerColors(Sprite* sprite, uint32_t topLeft, uint32_t topRight,
                           uint32_t bottomRight, uint32_t bottomLeft);

void GetSpritePosition(const Sprite* sprite, float* x, float* y);
float* GetSpritePositionVector(const Sprite* sprite, float* xy);
void GetSpritePositionXyz(const Sprite* sprite, float* x, float* y, float* z);
void GetSpritePositionVector3(const Sprite* sprite, float* xyz);
void GetSpriteSize(const Sprite* sprite, float* width, float* height);
float GetSpriteRotation(const Sprite* sprite);
float GetSpriteAlpha(const Sprite* sprite);
float GetSpriteScaleX(const Sprite* sprite);
void GetSpriteScale(const Sprite* sprite, float* scale);
void GetSpriteTextureRect(const Sprite* sprite, int32_t* rect);
void GetSpritePivot(const Sprite* sprite, float* pivot);
Texture* GetSpriteTexture(const Sprite* sprite);  // no reference added

int RebuildSprite(Sprite* sprite);
int DrawSprite(Sprite* sprite);
