/*
 * Loads picture files and wraps each result in a reference-counted texture record that owns one
 * Direct3D texture surface. Load sends names with the alpha flag to LoadRaw, which flips the raw
 * pixels and uploads them, and every other name to LoadBitmap, which goes through a DirectDraw
 * surface built from the bmp. Both, like LoadTextureD3dx, CreateBlankTexture and
 * CreateCubeTexture, end in Finish on success or in Fail, which releases whatever was made.
 * BoundTextures is shared by BindTexture and DestroyTexture, so a texture's destruction clears it
 * from the stages it is recorded for.
 */
#include "engine/render/texture.h"

#include <cstring>

#include "engine/base/memory.h"
#include "engine/base/name_registry.h"
#include "engine/io/io_memory.h"
#include "engine/io/pack_archive.h"
#include "engine/platform/surface2d.h"
#include "engine/render/device.h"

Texture* BoundTextures[4];

namespace {

constexpr uint32_t kRawHeaderBytes = 18;
constexpr DWORD kWholeSurfaceLock = DDLOCK_WAIT | DDLOCK_NOSYSLOCK;  // 0x801

bool HasAlphaName(const char* path) {
  return NameEndsWith3(path, "tga") || NameEndsWith3(path, "dds");
}

// The record of a new texture: zero-filled, its type set, no reference yet.
Texture* NewTextureRecord(const char* path) {
  Texture* texture = static_cast<Texture*>(MemAlloc(sizeof(Texture)));
  if (texture == nullptr) return nullptr;
  texture->header.type_id = kTypeTexture;
  texture->has_alpha = HasAlphaName(path);
  return texture;
}

// The failure path of every loader: what was made is released, the result traced.
HRESULT Fail(Texture* texture, IDirectDrawSurface7* source) {
  // Every caller in this file passes a null source, so only the record and its surface are
  // released here.
  if (source != nullptr) source->Release();
  if (texture != nullptr) {
    if (texture->surface != nullptr) texture->surface->Release();
    texture->surface = nullptr;
    MemFree(texture);
  }
  TraceError(E_FAIL);
  return E_FAIL;
}

// Reads the description back and fills the record's copies; names the file; one reference.
HRESULT Finish(Texture* texture, Texture** out, const char* path, DWORD created_width,
               DWORD created_height) {
  texture->description.dwSize = sizeof(DDSURFACEDESC2);
  // A failure here still reaches Fail, which releases the surface just created and frees the
  // record.
  if (FAILED(texture->surface->GetSurfaceDesc(&texture->description)))
    return Fail(texture, nullptr);
  texture->bits_per_pixel = texture->description.ddpfPixelFormat.dwRGBBitCount;
  texture->width = texture->description.dwWidth;
  texture->height = texture->description.dwHeight;
  texture->pitch = texture->description.lPitch;
  texture->created_width = created_width;
  texture->created_height = created_height;
  if (path != nullptr) {
    // Names that do not fit are cut: the stored name is only read back, never opened.
    std::strncpy(texture->file_name, path, sizeof(texture->file_name) - 1);
  }
  // The new texture leaves with one reference, which a single DestroyTexture call drops.
  AddRefObject(AsObject(texture));
  *out = texture;
  return 0;
}

HRESULT LoadRaw(Texture* texture, Texture** out, const char* path, D3DX_SURFACEFORMAT format) {
  uint32_t size = 0;
  uint8_t* block = ReadTexturePictureFile(path, &size);
  uint32_t width = 0, height = 0;
  // The block is flipped in place, so the upload below reads top row first.
  if (block == nullptr || !FlipRawPicture(block, size, &width, &height)) {
    FreeFileImage(block);
    return Fail(texture, nullptr);
  }
  DWORD flags = D3DX_TEXTURE_NOMIPMAP;
  DWORD w = width, h = height;
  HRESULT hr =
      D3DXCreateTexture(D3dDevice, &flags, &w, &h, &format, nullptr, &texture->surface, nullptr);
  if (SUCCEEDED(hr)) {
    // The pixels start right after the raw header and are handed over as 32-bit A8R8G8B8 source.
    // D3DX converts them into the texture's format.
    hr = D3DXLoadTextureFromMemory(D3dDevice, texture->surface, 0, block + kRawHeaderBytes, nullptr,
                                   D3DX_SF_A8R8G8B8, D3DX_DEFAULT, nullptr, D3DX_FT_DEFAULT);
  }
  // Freed on both paths, because the upload has finished with the block by now.
  FreeFileImage(block);
  if (FAILED(hr)) return Fail(texture, nullptr);
  return Finish(texture, out, path, w, h);
}

HRESULT LoadBitmap(Texture* texture, Texture** out, const char* path) {
  // With the archive open, the file goes through this file's own bmp reader. Otherwise LoadSurface
  // reads it from disk.
  IDirectDrawSurface7* source =
      TextureArchive.open ? CreateSurfaceFromBmp(path) : LoadSurface(path);
  if (source == nullptr) return Fail(texture, nullptr);
  DWORD w = 0, h = 0;
  // The source's size is the requested size. D3DX may write back an adjusted size, and Finish
  // records that size as the created size.
  GetSurfaceSize(source, &w, &h);
  DWORD flags = D3DX_TEXTURE_NOMIPMAP;
  D3DX_SURFACEFORMAT format = static_cast<D3DX_SURFACEFORMAT>(DrawQuality.opaque_format);
  HRESULT hr =
      D3DXCreateTexture(D3dDevice, &flags, &w, &h, &format, nullptr, &texture->surface, nullptr);
  if (SUCCEEDED(hr)) {
    hr = D3DXLoadTextureFromSurface(D3dDevice, texture->surface, 0, source, nullptr, nullptr,
                                    D3DX_FT_DEFAULT);
  }
  source->Release();
  if (FAILED(hr)) return Fail(texture, nullptr);
  return Finish(texture, out, path, w, h);
}

HRESULT Load(Texture** out, const char* path, bool opaqueRaw) {
  if (out == nullptr || path == nullptr) return E_FAIL;
  Texture* texture = NewTextureRecord(path);
  if (texture == nullptr) return Fail(nullptr, nullptr);
  // opaqueRaw matters only for raw pictures. Bitmaps always get the opaque format in LoadBitmap.
  if (texture->has_alpha) {
    const int32_t format = opaqueRaw ? DrawQuality.opaque_format : DrawQuality.alpha_format;
    return LoadRaw(texture, out, path, static_cast<D3DX_SURFACEFORMAT>(format));
  }
  return LoadBitmap(texture, out, path);
}

uint32_t Clamp(uint32_t v, uint32_t low, uint32_t high) {
  return v < low ? low : (v > high ? high : v);
}

}  // namespace

uint8_t* ReadTexturePictureFile(const char* path, uint32_t* size) {
  if (path == nullptr || size == nullptr) return nullptr;
  if (TextureArchive.open) {
    // A size of 0 is treated as a missing entry.
    const uint32_t length = GetTextureArchiveEntrySize(path);
    if (length == 0) return nullptr;
    // The read fills the block whole (zeros where the pack comes up short), so a picture's
    // megabytes are written once.
    uint8_t* block = AllocFileImageUnfilled(length);
    if (block == nullptr) return nullptr;
    if (!ReadTextureArchiveEntryWhole(path, block, length)) {
      FreeFileImage(block);
      return nullptr;
    }
    *size = length;
    return block;
  }
  return ReadFileImage(path, size);
}

bool FlipRawPicture(uint8_t* image, uint32_t size, uint32_t* width, uint32_t* height) {
  // The layout check has to pass first, because it guarantees that height rows of 4 * width bytes
  // lie inside size.
  if (!CheckRawPictureLayout(image, size, width, height)) return false;
  const size_t row = 4 * static_cast<size_t>(*width);
  uint8_t* pixels = image + kRawHeaderBytes;
  // Rows swapped a piece at a time through a small buffer (the two rows never overlap).
  uint8_t swap[2048];
  // Row i is swapped with row height-1-i. With an odd height the middle row stays put; with height
  // 5, rows 0/4 and 1/3 swap and row 2 does not move.
  for (uint32_t i = 0; i < *height / 2; i++) {
    uint8_t* a = pixels + i * row;
    uint8_t* b = pixels + (*height - 1 - i) * row;
    // For a width of 1000 a row is 4000 bytes, moved as a 2048-byte piece and then a 1952-byte
    // piece.
    for (size_t k = 0; k < row; k += sizeof swap) {
      const size_t n = row - k < sizeof swap ? row - k : sizeof swap;
      std::memcpy(swap, a + k, n);
      std::memcpy(a + k, b + k, n);
      std::memcpy(b + k, swap, n);
    }
  }
  return true;
}

LOGPALETTE* BuildBmpPalette(const RGBQUAD* colours, int count) {
  return MakeLogPalette(colours, count);
}

DibImage* ReadBmpFile(const char* path) {
  uint32_t size = 0;
  uint8_t* block = ReadTexturePictureFile(path, &size);
  BmpLayout layout;
  // The layout check first: it makes sure the block holds the headers the magic is read from.
  if (block == nullptr || !CheckBmpLayout(block, size, true, &layout) || block[0] != 'B' ||
      block[1] != 'M' || (block = GrowToAlignedRows(block, size, layout)) == nullptr) {
    FreeFileImage(block);
    return nullptr;
  }
  // The DibImage points into the block rather than copying it, and FreeBmpFile frees the block
  // through fileHeader.
  DibImage* image = static_cast<DibImage*>(IoAlloc(sizeof(DibImage)));
  LOGPALETTE* palette = nullptr;
  // A palette is built only when the bmp has a colour table. A failed build frees the image record
  // and the block.
  if (image == nullptr ||
      (layout.paletteCount > 0 &&
       (palette = BuildBmpPalette(reinterpret_cast<const RGBQUAD*>(block + layout.tableOffset),
                                  static_cast<int>(layout.paletteCount))) == nullptr)) {
    IoFree(image);
    FreeFileImage(block);
    return nullptr;
  }
  image->fileHeader = reinterpret_cast<BITMAPFILEHEADER*>(block);
  // bfSize is overwritten with the number of bytes actually read.
  image->fileHeader->bfSize = size;
  // The info header follows the 14-byte BITMAPFILEHEADER.
  image->infoHeader = reinterpret_cast<BITMAPINFOHEADER*>(block + 14);
  image->palette = palette;
  image->bits = block + layout.bitsOffset;
  return image;
}

int FreeBmpFile(DibImage* image) {
  if (image == nullptr) return 0;
  FreeLogPalette(image->palette);
  FreeFileImage(reinterpret_cast<uint8_t*>(image->fileHeader));
  IoFree(image);
  return 1;
}

IDirectDrawSurface7* CreateSurfaceFromBmp(const char* path) {
  DibImage* image = ReadBmpFile(path);
  if (image == nullptr) return nullptr;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof(desc);
  // The surface is the bitmap's own size, so StretchDIBits below copies pixel for pixel while GDI
  // converts to the surface's pixel format.
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
  desc.dwWidth = static_cast<DWORD>(image->infoHeader->biWidth);
  desc.dwHeight = static_cast<DWORD>(image->infoHeader->biHeight);
  IDirectDrawSurface7* surface = nullptr;
  HRESULT hr = DirectDrawObject->CreateSurface(&desc, &surface, nullptr);
  if (FAILED(hr)) {
    // LastSurfaceError keeps the text of the last DirectDraw failure for the caller.
    LastSurfaceError = DdrawErrorText(hr);
    FreeBmpFile(image);
    return nullptr;
  }
  HDC dc = nullptr;
  hr = GetSurfaceDc(surface, &dc);
  if (FAILED(hr)) {
    LastSurfaceError = DdrawErrorText(hr);
    surface->Release();
    FreeBmpFile(image);
    return nullptr;
  }
  const int w = image->infoHeader->biWidth;
  const int h = image->infoHeader->biHeight;
  StretchDIBits(dc, 0, 0, w, h, 0, 0, w, h, image->bits,
                reinterpret_cast<const BITMAPINFO*>(image->infoHeader), DIB_RGB_COLORS, SRCCOPY);
  surface->ReleaseDC(dc);
  FreeBmpFile(image);
  return surface;
}

HRESULT LoadTexture(Texture** out, const char* path) {
  return Load(out, path, false);
}

HRESULT LoadOpaqueTexture(Texture** out, const char* path) {
  return Load(out, path, true);
}

HRESULT LoadTextureIfSize(Texture** out, const char* path, uint32_t expectedSize) {
  if (path == nullptr) return E_FAIL;
  // The size is taken from the file on disk, even when the archive is open.
  HANDLE file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  // CreateFileA signals failure with INVALID_HANDLE_VALUE. The null check is also there as a
  // guard.
  if (file == nullptr || file == INVALID_HANDLE_VALUE) return E_FAIL;
  const DWORD size = GetFileSize(file, nullptr);
  CloseHandle(file);
  if (size != expectedSize) return E_FAIL;
  return LoadTexture(out, path);
}

HRESULT LoadTextureD3dx(Texture** out, const char* path) {
  if (out == nullptr || path == nullptr) return E_FAIL;
  Texture* texture = NewTextureRecord(path);
  if (texture == nullptr) return Fail(nullptr, nullptr);
  DWORD flags = D3DX_TEXTURE_NOMIPMAP;
  DWORD w = D3DX_DEFAULT, h = D3DX_DEFAULT;
  D3DX_SURFACEFORMAT format = D3DX_SF_UNKNOWN;
  HRESULT hr =
      D3DXCreateTextureFromFile(D3dDevice, &flags, &w, &h, &format, nullptr, &texture->surface,
                                nullptr, const_cast<char*>(path), D3DX_FT_DEFAULT);
  if (FAILED(hr)) return Fail(texture, nullptr);
  return Finish(texture, out, path, 0, 0);
}

HRESULT CreateBlankTexture(Texture** out, uint32_t width, uint32_t height,
                           D3DX_SURFACEFORMAT format) {
  if (out == nullptr) return E_FAIL;
  Texture* texture = NewTextureRecord("");
  if (texture == nullptr) return Fail(nullptr, nullptr);
  DWORD flags = D3DX_TEXTURE_NOMIPMAP;
  // The requested size is clamped to the device's texture limits. For example, a width of 5000
  // with a maximum of 2048 becomes 2048.
  DWORD w = Clamp(width, DeviceCaps.dwMinTextureWidth, DeviceCaps.dwMaxTextureWidth);
  DWORD h = Clamp(height, DeviceCaps.dwMinTextureHeight, DeviceCaps.dwMaxTextureHeight);
  HRESULT hr =
      D3DXCreateTexture(D3dDevice, &flags, &w, &h, &format, nullptr, &texture->surface, nullptr);
  if (FAILED(hr)) return Fail(texture, nullptr);
  // Finish stores zeros as the created size, so the size of the surface actually made is copied
  // over them.
  if (FAILED(Finish(texture, out, nullptr, 0, 0))) return E_FAIL;
  (*out)->created_width = (*out)->width;
  (*out)->created_height = (*out)->height;
  return 0;
}

HRESULT CreateCubeTexture(Texture** out, uint32_t width, uint32_t height,
                          D3DX_SURFACEFORMAT format) {
  if (out == nullptr) return E_FAIL;
  Texture* texture = NewTextureRecord("");
  if (texture == nullptr) return Fail(nullptr, nullptr);
  static const D3DX_SURFACEFORMAT kFallbacks[] = {
      static_cast<D3DX_SURFACEFORMAT>(4),  static_cast<D3DX_SURFACEFORMAT>(5),
      static_cast<D3DX_SURFACEFORMAT>(8),  static_cast<D3DX_SURFACEFORMAT>(10),
      static_cast<D3DX_SURFACEFORMAT>(9),  static_cast<D3DX_SURFACEFORMAT>(1),
      static_cast<D3DX_SURFACEFORMAT>(3),  static_cast<D3DX_SURFACEFORMAT>(2),
      static_cast<D3DX_SURFACEFORMAT>(21), static_cast<D3DX_SURFACEFORMAT>(0)};
  DWORD w = width, h = height;
  D3DX_SURFACEFORMAT f = format;
  HRESULT hr = D3DXCreateCubeMapTexture(D3dDevice, nullptr, DDSCAPS2_CUBEMAP_ALLFACES, 0, &w, &h,
                                        &f, nullptr, &texture->surface, nullptr);
  // The requested format is tried first, then each fallback in order until one succeeds. w and h
  // are reset before each try because the call writes back through them.
  for (size_t i = 0; FAILED(hr) && i < sizeof(kFallbacks) / sizeof(kFallbacks[0]); i++) {
    w = width;
    h = height;
    f = kFallbacks[i];
    hr = D3DXCreateCubeMapTexture(D3dDevice, nullptr, DDSCAPS2_CUBEMAP_ALLFACES, 0, &w, &h, &f,
                                  nullptr, &texture->surface, nullptr);
  }
  if (FAILED(hr)) return Fail(texture, nullptr);
  return Finish(texture, out, nullptr, 0, 0);
}

void DestroyTexture(Texture* texture) {
  if (texture == nullptr) return;
  // While others hold references, only the count drops. A count of 1 or less destroys the texture.
  if (texture->header.ref_count >= 2) {
    texture->header.ref_count--;
    return;
  }
  // The cache holds no reference: forget this texture on every stage it is recorded for, so
  // that neither a dangling pointer stays nor a later texture at the same address is skipped.
  // The device keeps its binding until the next BindTexture on that stage, which now calls it.
  for (Texture*& bound : BoundTextures) {
    if (bound == texture) bound = nullptr;
  }
  if (texture->surface != nullptr) {
    texture->surface->Release();
    texture->surface = nullptr;
  }
  UnregisterObject(AsObject(texture));
  MemFree(texture);
}

HRESULT SetTextureColorKey(Texture* texture, uint32_t pixel) {
  if (texture == nullptr || texture->surface == nullptr) return E_FAIL;
  DDCOLORKEY key = {pixel, pixel};
  return texture->surface->SetColorKey(DDCKEY_SRCBLT, &key);
}

HRESULT SetTextureColorKeyFromPixel(Texture* texture, int x, int y) {
  if (texture == nullptr || texture->surface == nullptr) return E_FAIL;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof(desc);
  HRESULT hr = texture->surface->GetSurfaceDesc(&desc);
  if (FAILED(hr)) return hr;
  // Bytes per pixel come from the bit count: 16-bit gives 2, and 32-bit gives 4.
  const uint32_t bytes = desc.ddpfPixelFormat.dwRGBBitCount / 8;
  // The pixel must lie inside the surface: a 32-bit word is read at its address.
  if (x < 0 || y < 0 || static_cast<DWORD>(x) >= desc.dwWidth ||
      static_cast<DWORD>(y) >= desc.dwHeight || bytes == 0) {
    return E_FAIL;
  }
  hr = texture->surface->Lock(nullptr, &desc, kWholeSurfaceLock, nullptr);
  if (FAILED(hr)) return hr;
  const uint8_t* at = static_cast<const uint8_t*>(desc.lpSurface) + static_cast<size_t>(x) * bytes +
                      static_cast<size_t>(y) * desc.lPitch;
  uint32_t word = 0;
  // Only the pixel's own bytes are copied into the zeroed word. On the little-endian host, a
  // 16-bit pixel therefore lands in the low half.
  std::memcpy(&word, at, bytes < 4 ? bytes : 4);
  // Masking with the red, green and blue masks drops any alpha bits, so the key matches on colour
  // alone.
  const uint32_t masks = desc.ddpfPixelFormat.dwRBitMask | desc.ddpfPixelFormat.dwGBitMask |
                         desc.ddpfPixelFormat.dwBBitMask;
  // The surface is unlocked before SetColorKey is called on it.
  texture->surface->Unlock(nullptr);
  return SetTextureColorKey(texture, word & masks);
}

HRESULT LockTexture(Texture* texture, char** memory) {
  if (texture == nullptr || texture->surface == nullptr || memory == nullptr) return E_FAIL;
  DDSURFACEDESC2 desc = {};
  desc.dwSize = sizeof(desc);
  HRESULT hr = texture->surface->Lock(nullptr, &desc, kWholeSurfaceLock, nullptr);
  // The pointer is valid only until UnlockTexture. Rows are the surface pitch apart, not width
  // times pixel size.
  if (SUCCEEDED(hr)) *memory = static_cast<char*>(desc.lpSurface);
  return hr;
}

HRESULT UnlockTexture(Texture* texture) {
  if (texture == nullptr || texture->surface == nullptr) return E_FAIL;
  return texture->surface->Unlock(nullptr);
}

const char* GetTextureFileName(Texture* texture) {
  // This returns the record's own array, which lives until DestroyTexture.
  return texture == nullptr ? nullptr : texture->file_name;
}

HRESULT BindTexture(Texture* texture, int stage) {
  if (stage < 0 || stage > 3) return E_FAIL;
  // Null is cached too, so unbinding a stage twice makes only one device call.
  if (BoundTextures[stage] == texture) return 0;
  HRESULT hr = D3dDevice->SetTexture(static_cast<DWORD>(stage),
                                     texture != nullptr ? texture->surface : nullptr);
  // The entry is updated even when SetTexture failed, so the same texture is not sent again.
  BoundTextures[stage] = texture;
  return hr;
}
