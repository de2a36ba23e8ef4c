// Textures: engine objects that own one Direct3D texture surface, made from picture files (from
// the open TextureArchive or from disk), blank, through the D3DX file loader, or as cube maps;
// colour keys, locking, and BoundTextures, the per-stage cache through which every drawable
// binds its textures.
//
// Names ending in "tga" or "dds" (any case) are read raw: u16 width at byte 12, u16 height at
// byte 14, 32-bit BGRA pixels from byte 18, bottom row first; they get the has-alpha flag. Any
// other name is read as a .bmp. Both readers check their block as the image files do: the
// header, the colour table, the bits behind it and the raw pixels must lie inside it.
#pragma once

#include <host/d3d.h>
#include <host/d3dx.h>
#include <host/ddraw.h>

#include <cstdint>

#include "engine/base/object.h"
#include "engine/io/image_file.h"

struct Texture {
  EngineObject header;  // type kTypeTexture
  IDirectDrawSurface7* surface;
  int32_t has_alpha;  // the name ends in "dds" or "tga"
  DDSURFACEDESC2 description;
  uint32_t bits_per_pixel;
  uint32_t width;
  uint32_t height;
  uint32_t created_width;   // as the creation call reported it; 0 from the D3DX file loader
  uint32_t created_height;  // and for cube maps
  int32_t pitch;
  char file_name[256];
};

// The texture last set on each of the device's four stages (null: none). Holds no references:
// DestroyTexture clears the entries that name the texture it destroys.
extern Texture* BoundTextures[4];

HRESULT LoadTexture(Texture** out, const char* path);
// Raw (tga, dds) pictures too in the opaque texture format.
HRESULT LoadOpaqueTexture(Texture** out, const char* path);
// Loads only when the file on disk is exactly expectedSize bytes long.
HRESULT LoadTextureIfSize(Texture** out, const char* path, uint32_t expectedSize);
HRESULT LoadTextureD3dx(Texture** out, const char* path);
HRESULT CreateBlankTexture(Texture** out, uint32_t width, uint32_t height,
                           D3DX_SURFACEFORMAT format);
HRESULT CreateCubeTexture(Texture** out, uint32_t width, uint32_t height,
                          D3DX_SURFACEFORMAT format);
void DestroyTexture(Texture* texture);

HRESULT SetTextureColorKey(Texture* texture, uint32_t pixel);
HRESULT SetTextureColorKeyFromPixel(Texture* texture, int x, int y);
HRESULT LockTexture(Texture* texture, char** memory);
HRESULT UnlockTexture(Texture* texture);
const char* GetTextureFileName(Texture* texture);
// SetTexture on the stage (0..3) unless BoundTextures already holds this texture there.
HRESULT BindTexture(Texture* texture, int stage);

// The loaders' own .bmp reader: the whole file from TextureArchive when it is open, else from
// disk; "BM" required; the bits directly behind the colour table. Free with FreeBmpFile.
DibImage* ReadBmpFile(const char* path);
int FreeBmpFile(DibImage* image);
LOGPALETTE* BuildBmpPalette(const RGBQUAD* colours, int count);
IDirectDrawSurface7* CreateSurfaceFromBmp(const char* path);

// A whole picture file, from TextureArchive when it is open, else from disk, in a file-image
// block (FreeFileImage); null when it cannot be read whole.
uint8_t* ReadTexturePictureFile(const char* path, uint32_t* size);
// A raw picture file checked and flipped in place to top row first: false when its header or
// pixels do not fit size.
bool FlipRawPicture(uint8_t* image, uint32_t size, uint32_t* width, uint32_t* height);
