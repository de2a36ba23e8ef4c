// The DirectX 7 D3DX utility library: initialisation, enumeration, the context, textures, the
// matrix stack. The math types and routines are in <host/d3dxmath.h>.
#pragma once

#include <host/d3d.h>
#include <host/d3dxmath.h>
#include <host/win32.h>

struct ID3DXContext;
struct ID3DXMatrixStack;
typedef ID3DXContext* LPD3DXCONTEXT;
typedef ID3DXMatrixStack* LPD3DXMATRIXSTACK;

// ---- Constants ---------------------------------------------------------------------------------

// "Use the default" for a count, size, depth, pitch, device index or filter.
#define D3DX_DEFAULT 0xFFFFFFFFu

// D3DXCreateContext(Ex) flags.
#define D3DX_CONTEXT_FULLSCREEN 0x00000001u

// D3DXCreateTexture flags.
#define D3DX_TEXTURE_NOMIPMAP 0x00000100u

// Surface usages of D3DXGetMaxSurfaceFormats / D3DXGetSurfaceFormat.
#define D3DX_SC_DEPTHBUFFER 0x01u
#define D3DX_SC_STENCILBUFFER 0x02u
#define D3DX_SC_COLORTEXTURE 0x04u
#define D3DX_SC_BUMPMAP 0x08u
#define D3DX_SC_LUMINANCEMAP 0x10u

enum D3DX_SURFACEFORMAT : uint32_t {
  D3DX_SF_UNKNOWN = 0,
  D3DX_SF_R8G8B8 = 1,
  D3DX_SF_A8R8G8B8 = 2,
  D3DX_SF_X8R8G8B8 = 3,
  D3DX_SF_R5G6B5 = 4,
  D3DX_SF_R5G5B5 = 5,  // X1R5G5B5
  D3DX_SF_PALETTE4 = 6,
  D3DX_SF_PALETTE8 = 7,
  D3DX_SF_A1R5G5B5 = 8,
  D3DX_SF_X4R4G4B4 = 9,
  D3DX_SF_A4R4G4B4 = 10,
  D3DX_SF_L8 = 11,
  D3DX_SF_A8L8 = 12,
  D3DX_SF_U8V8 = 13,
  D3DX_SF_U5V5L6 = 14,
  D3DX_SF_U8V8L8 = 15,
  D3DX_SF_UYVY = 16,
  D3DX_SF_YUY2 = 17,
  D3DX_SF_DXT1 = 18,
  D3DX_SF_DXT3 = 19,
  D3DX_SF_DXT5 = 20,
  D3DX_SF_R3G3B2 = 21,
  D3DX_SF_A8 = 22,
  D3DX_SF_Z16S0 = 256,
  D3DX_SF_Z32S0 = 257,
  D3DX_SF_Z15S1 = 258,
  D3DX_SF_Z24S8 = 259,
};

enum D3DX_FILTERTYPE : uint32_t {
  D3DX_FT_POINT = 0x01,
  D3DX_FT_LINEAR = 0x02,
  D3DX_FT_DEFAULT = D3DX_DEFAULT,
};

// ---- Structures --------------------------------------------------------------------------------

struct D3DX_VIDMODEDESC {
  DWORD width;
  DWORD height;
  DWORD bpp;          // bits per pixel: 16 or 32
  DWORD refreshRate;  // Hz; 0 when unknown
};

struct D3DX_DEVICEDESC {
  DWORD deviceIndex;     // the index D3DXCreateContextEx takes
  DWORD hwLevel;         // what the device accelerates; the software device: none
  GUID ddGuid;           // the DirectDraw driver; all zero for the display driver
  GUID d3dDeviceGuid;    // the Direct3D device: IID_IDirect3DRGBDevice
  char driverDesc[256];  // "<driver>\ <device>", zero-terminated
  DWORD onPrimary;       // 1: the device draws on the primary display
};

// ---- Library, enumeration and context creation ------------------------------------------------

// Starts the library; harmless when it is already started. Initialise and uninitialise calls
// need not balance.
HRESULT WINAPI D3DXInitialize();
HRESULT WINAPI D3DXUninitialize();

DWORD WINAPI D3DXGetDeviceCount();
HRESULT WINAPI D3DXGetDeviceDescription(DWORD device, D3DX_DEVICEDESC* desc);
// Modes of a device, ordered by width, then height, then 16 before 32 bits.
DWORD WINAPI D3DXGetMaxNumVideoModes(DWORD device, DWORD flags);
HRESULT WINAPI D3DXGetVideoMode(DWORD device, DWORD flags, DWORD index, D3DX_VIDMODEDESC* mode);
// The device's caps in a mode, and the DirectDraw hardware and emulation caps (dwSize set by
// the caller); any pointer may be null.
HRESULT WINAPI D3DXGetDeviceCaps(DWORD device, D3DX_VIDMODEDESC* mode, LPD3DDEVICEDESC7 d3d_caps,
                                 LPDDCAPS hal_caps, LPDDCAPS hel_caps);
// Surface formats the device offers for a usage (D3DX_SC_*); mode may be null.
DWORD WINAPI D3DXGetMaxSurfaceFormats(DWORD device, D3DX_VIDMODEDESC* mode, DWORD usage);
HRESULT WINAPI D3DXGetSurfaceFormat(DWORD device, D3DX_VIDMODEDESC* mode, DWORD usage,
                                    DWORD index, D3DX_SURFACEFORMAT* format);

// A context: the DirectDraw object, the device, the primary surface, the back buffer and the
// depth buffer. D3DX_DEFAULT (-1) picks the default for the device, the focus window, the
// colour, alpha, depth and stencil bits, the back buffers, the size and the refresh rate.
HRESULT WINAPI D3DXCreateContextEx(DWORD device, DWORD flags, HWND window, HWND focus_window,
                                   DWORD color_bits, DWORD alpha_bits, DWORD depth_bits,
                                   DWORD stencil_bits, DWORD back_buffers, DWORD width,
                                   DWORD height, DWORD refresh_rate, LPD3DXCONTEXT* out);
HRESULT WINAPI D3DXCreateContext(DWORD device, DWORD flags, HWND window, DWORD width,
                                 DWORD height, LPD3DXCONTEXT* out);

// ---- Textures ----------------------------------------------------------------------------------

// A texture surface. *width and *height (D3DX_DEFAULT: 256) are rounded up to powers of two and
// clamped to the device's limits, *format (D3DX_SF_UNKNOWN or a format not offered: the closest
// offered one) is replaced by the one made; all three report back what was made.
HRESULT WINAPI D3DXCreateTexture(LPDIRECT3DDEVICE7 device, LPDWORD flags, LPDWORD width,
                                 LPDWORD height, D3DX_SURFACEFORMAT* format,
                                 LPPALETTEENTRY palette, LPDIRECTDRAWSURFACE7* out,
                                 LPDWORD mip_levels);
// The device offers no cube maps: always fails.
HRESULT WINAPI D3DXCreateCubeMapTexture(LPDIRECT3DDEVICE7 device, LPDWORD flags, DWORD faces,
                                        D3DCOLOR empty_face_color, LPDWORD width, LPDWORD height,
                                        D3DX_SURFACEFORMAT* format, LPPALETTEENTRY palette,
                                        LPDIRECTDRAWSURFACE7* out, LPDWORD mip_levels);
// A texture from a BMP or uncompressed TGA file, at the file's size rounded up as above unless
// width or height is given.
HRESULT WINAPI D3DXCreateTextureFromFile(LPDIRECT3DDEVICE7 device, LPDWORD flags, LPDWORD width,
                                         LPDWORD height, D3DX_SURFACEFORMAT* format,
                                         LPPALETTEENTRY palette, LPDIRECTDRAWSURFACE7* out,
                                         LPDWORD mip_levels, LPSTR path,
                                         D3DX_FILTERTYPE filter);
// Copies pixels of a format into (a rectangle of) the texture, resampling a source of another
// size with a box filter and converting channels by truncation. The source is the whole
// texture's size; pitch D3DX_DEFAULT means packed rows.
HRESULT WINAPI D3DXLoadTextureFromMemory(LPDIRECT3DDEVICE7 device, LPDIRECTDRAWSURFACE7 texture,
                                         DWORD mip_level, LPVOID pixels, LPPALETTEENTRY palette,
                                         D3DX_SURFACEFORMAT source_format, DWORD source_pitch,
                                         D3DRECT* dest_rect, D3DX_FILTERTYPE filter);
HRESULT WINAPI D3DXLoadTextureFromSurface(LPDIRECT3DDEVICE7 device,
                                          LPDIRECTDRAWSURFACE7 texture, DWORD mip_level,
                                          LPDIRECTDRAWSURFACE7 source, RECT* source_rect,
                                          RECT* dest_rect, D3DX_FILTERTYPE filter);

// ---- ID3DXContext ------------------------------------------------------------------------------

struct ID3DXContext : IUnknown {
  // Each getter adds a reference that the caller releases.
  virtual LPDIRECTDRAWSURFACE7 GetPrimary() = 0;
  virtual LPDIRECTDRAWSURFACE7 GetZBuffer() = 0;
  virtual LPDIRECTDRAWSURFACE7 GetBackBuffer(DWORD which) = 0;
  virtual LPDIRECT3D7 GetD3D() = 0;
  virtual LPDIRECT3DDEVICE7 GetD3DDevice() = 0;
  virtual LPDIRECTDRAW7 GetDD() = 0;
  // Presents the back buffer: in a window, into its client area, stretched when the sizes differ.
  virtual HRESULT UpdateFrame(DWORD flags) = 0;
  virtual HRESULT SetClearColor(D3DCOLOR color) = 0;
  // D3DCLEAR_TARGET with the clear colour, D3DCLEAR_ZBUFFER with the far plane (1.0).
  virtual HRESULT Clear(DWORD flags) = 0;

 protected:
  ~ID3DXContext() = default;
};

// ---- ID3DXMatrixStack --------------------------------------------------------------------------

// A stack of matrices that starts with one identity matrix.
struct ID3DXMatrixStack : IUnknown {
  // Pushes a copy of the top.
  virtual HRESULT Push() = 0;
  // Drops the top; the last matrix is never dropped.
  virtual HRESULT Pop() = 0;
  // Replaces the top.
  virtual HRESULT LoadMatrix(const D3DXMATRIX* matrix) = 0;
  // top = matrix x top: matrix applies first (row vectors).
  virtual HRESULT MultMatrixLocal(const D3DXMATRIX* matrix) = 0;
  virtual D3DXMATRIX* GetTop() = 0;

 protected:
  ~ID3DXMatrixStack() = default;
};

HRESULT WINAPI D3DXCreateMatrixStack(DWORD flags, LPD3DXMATRIXSTACK* out);
