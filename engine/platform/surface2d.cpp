// The 2D layer. Every surface here is in the display's format; the pixel routines read a 32-bit
// word at a pixel, which the host's surfaces leave room for after their last pixel.
#include "engine/platform/surface2d.h"

#include <cmath>
#include <cstring>

#include "engine/io/image_file.h"
#include "engine/platform/surface_text.h"
#include "engine/platform/texts_sjis.h"

ScreenPixelFormatInfo ScreenPixelFormat = {0, 0, 0, 0, 0, 0, 8, 8, 8, 0, 0, 0};
// Both tables stay zero until InitSurface2D fills them, one entry for each whole degree from 0 to
// 359.
float SinTable[360];
float CosTable[360];
// CreatePlainSurface, LoadSurface, CreateOverlaySurface and BlitSurface set this when they fail.
// Nothing here clears it, so it may name an older failure.
const char* LastSurfaceError = nullptr;
IDirectDraw7* DirectDrawObject = nullptr;
IDirectDrawSurface7* PrimarySurface = nullptr;

namespace {

// A lost surface never stops failing; this many attempts cover any passing failure.
constexpr int kRetries = 64;

// GetCaps in InitSurface2D fills this pair, and OverlayStretchSupported reads the hardware set.
// Both stay zero when there is no DirectDraw object.
DDCAPS g_hardware_caps;
DDCAPS g_emulation_caps;
// The SRCCOPY effect that StretchBlitSurface passes with DDBLT_ROP; InitSurface2D builds it.
DDBLTFX g_copy_fx;
// 1 between InitSurface2D and Shutdown2D, 0 otherwise.
int32_t g_initialised = 0;

struct ErrorText {
  HRESULT code;
  const char* text;
};

// DdrawErrorText scans this table from the top and returns the first row whose code matches. A
// code absent here gets the unknown-error text.
const ErrorText kDdrawErrors[] = {
    {DDERR_UNSUPPORTED, kDdErrUNSUPPORTED},
    {DDERR_GENERIC, kDdErrGENERIC},
    {DDERR_NOTINITIALIZED, kDdErrNOTINITIALIZED},
    {DDERR_OUTOFMEMORY, kDdErrOUTOFMEMORY},
    {DDERR_INVALIDPARAMS, kDdErrINVALIDPARAMS},
    {DDERR_ALREADYINITIALIZED, kDdErrALREADYINITIALIZED},
    {DDERR_CANNOTATTACHSURFACE, kDdErrCANNOTATTACHSURFACE},
    {DDERR_CANNOTDETACHSURFACE, kDdErrCANNOTDETACHSURFACE},
    {DDERR_CURRENTLYNOTAVAIL, kDdErrCURRENTLYNOTAVAIL},
    {DDERR_EXCEPTION, kDdErrEXCEPTION},
    {DDERR_HEIGHTALIGN, kDdErrHEIGHTALIGN},
    {DDERR_INCOMPATIBLEPRIMARY, kDdErrINCOMPATIBLEPRIMARY},
    {DDERR_INVALIDCAPS, kDdErrINVALIDCAPS},
    {DDERR_INVALIDCLIPLIST, kDdErrINVALIDCLIPLIST},
    {DDERR_INVALIDMODE, kDdErrINVALIDMODE},
    {DDERR_INVALIDOBJECT, kDdErrINVALIDOBJECT},
    {DDERR_INVALIDPIXELFORMAT, kDdErrINVALIDPIXELFORMAT},
    {DDERR_INVALIDRECT, kDdErrINVALIDRECT},
    {DDERR_LOCKEDSURFACES, kDdErrLOCKEDSURFACES},
    {DDERR_NO3D, kDdErrNO3D},
    {DDERR_NOALPHAHW, kDdErrNOALPHAHW},
    {DDERR_NOCLIPLIST, kDdErrNOCLIPLIST},
    {DDERR_NOCOLORCONVHW, kDdErrNOCOLORCONVHW},
    {DDERR_NOCOOPERATIVELEVELSET, kDdErrNOCOOPERATIVELEVELSET},
    {DDERR_NOCOLORKEY, kDdErrNOCOLORKEY},
    {DDERR_NOCOLORKEYHW, kDdErrNOCOLORKEYHW},
    {DDERR_NODIRECTDRAWSUPPORT, kDdErrNODIRECTDRAWSUPPORT},
    {DDERR_NOEXCLUSIVEMODE, kDdErrNOEXCLUSIVEMODE},
    {DDERR_NOFLIPHW, kDdErrNOFLIPHW},
    {DDERR_NOGDI, kDdErrNOGDI},
    {DDERR_NOMIRRORHW, kDdErrNOMIRRORHW},
    {DDERR_NOTFOUND, kDdErrNOTFOUND},
    {DDERR_NOOVERLAYHW, kDdErrNOOVERLAYHW},
    {DDERR_NORASTEROPHW, kDdErrNORASTEROPHW},
    {DDERR_NOROTATIONHW, kDdErrNOROTATIONHW},
    {DDERR_NOSTRETCHHW, kDdErrNOSTRETCHHW},
    {DDERR_NOT4BITCOLOR, kDdErrNOT4BITCOLOR},
    {DDERR_NOT4BITCOLORINDEX, kDdErrNOT4BITCOLORINDEX},
    {DDERR_NOT8BITCOLOR, kDdErrNOT8BITCOLOR},
    {DDERR_NOTEXTUREHW, kDdErrNOTEXTUREHW},
    {DDERR_NOVSYNCHW, kDdErrNOVSYNCHW},
    {DDERR_NOZBUFFERHW, kDdErrNOZBUFFERHW},
    {DDERR_NOZOVERLAYHW, kDdErrNOZOVERLAYHW},
    {DDERR_OUTOFCAPS, kDdErrOUTOFCAPS},
    {DDERR_OUTOFVIDEOMEMORY, kDdErrOUTOFVIDEOMEMORY},
    {DDERR_OVERLAYCANTCLIP, kDdErrOVERLAYCANTCLIP},
    {DDERR_OVERLAYCOLORKEYONLYONEACTIVE, kDdErrOVERLAYCOLORKEYONLYONEACTIVE},
    {DDERR_PALETTEBUSY, kDdErrPALETTEBUSY},
    {DDERR_COLORKEYNOTSET, kDdErrCOLORKEYNOTSET},
    {DDERR_SURFACEALREADYATTACHED, kDdErrSURFACEALREADYATTACHED},
    {DDERR_SURFACEALREADYDEPENDENT, kDdErrSURFACEALREADYDEPENDENT},
    {DDERR_SURFACEBUSY, kDdErrSURFACEBUSY},
    {DDERR_CANTLOCKSURFACE, kDdErrCANTLOCKSURFACE},
    {DDERR_SURFACEISOBSCURED, kDdErrSURFACEISOBSCURED},
    {DDERR_SURFACELOST, kDdErrSURFACELOST},
    {DDERR_SURFACENOTATTACHED, kDdErrSURFACENOTATTACHED},
    {DDERR_TOOBIGHEIGHT, kDdErrTOOBIGHEIGHT},
    {DDERR_TOOBIGSIZE, kDdErrTOOBIGSIZE},
    {DDERR_TOOBIGWIDTH, kDdErrTOOBIGWIDTH},
    {DDERR_UNSUPPORTEDFORMAT, kDdErrUNSUPPORTEDFORMAT},
    {DDERR_UNSUPPORTEDMASK, kDdErrUNSUPPORTEDMASK},
    {DDERR_VERTICALBLANKINPROGRESS, kDdErrVERTICALBLANKINPROGRESS},
    {DDERR_WASSTILLDRAWING, kDdErrWASSTILLDRAWING},
    {DDERR_XALIGN, kDdErrXALIGN},
    {DDERR_INVALIDDIRECTDRAWGUID, kDdErrINVALIDDIRECTDRAWGUID},
    {DDERR_DIRECTDRAWALREADYCREATED, kDdErrDIRECTDRAWALREADYCREATED},
    {DDERR_NODIRECTDRAWHW, kDdErrNODIRECTDRAWHW},
    {DDERR_PRIMARYSURFACEALREADYEXISTS, kDdErrPRIMARYSURFACEALREADYEXISTS},
    {DDERR_NOEMULATION, kDdErrNOEMULATION},
    {DDERR_REGIONTOOSMALL, kDdErrREGIONTOOSMALL},
    {DDERR_CLIPPERISUSINGHWND, kDdErrCLIPPERISUSINGHWND},
    {DDERR_NOCLIPPERATTACHED, kDdErrNOCLIPPERATTACHED},
    {DDERR_NOHWND, kDdErrNOHWND},
    {DDERR_HWNDSUBCLASSED, kDdErrHWNDSUBCLASSED},
    {DDERR_HWNDALREADYSET, kDdErrHWNDALREADYSET},
    {DDERR_NOPALETTEATTACHED, kDdErrNOPALETTEATTACHED},
    {DDERR_NOPALETTEHW, kDdErrNOPALETTEHW},
    {DDERR_BLTFASTCANTCLIP, kDdErrBLTFASTCANTCLIP},
    {DDERR_NOBLTHW, kDdErrNOBLTHW},
    {DDERR_NODDROPSHW, kDdErrNODDROPSHW},
    {DDERR_OVERLAYNOTVISIBLE, kDdErrOVERLAYNOTVISIBLE},
    {DDERR_NOOVERLAYDEST, kDdErrNOOVERLAYDEST},
    {DDERR_INVALIDPOSITION, kDdErrINVALIDPOSITION},
    {DDERR_NOTAOVERLAYSURFACE, kDdErrNOTAOVERLAYSURFACE},
    {DDERR_EXCLUSIVEMODEALREADYSET, kDdErrEXCLUSIVEMODEALREADYSET},
    {DDERR_NOTFLIPPABLE, kDdErrNOTFLIPPABLE},
    {DDERR_CANTDUPLICATE, kDdErrCANTDUPLICATE},
    {DDERR_NOTLOCKED, kDdErrNOTLOCKED},
    {DDERR_CANTCREATEDC, kDdErrCANTCREATEDC},
    {DDERR_NODC, kDdErrNODC},
    {DDERR_WRONGMODE, kDdErrWRONGMODE},
    {DDERR_IMPLICITLYCREATED, kDdErrIMPLICITLYCREATED},
    {DDERR_NOTPALETTIZED, kDdErrNOTPALETTIZED},
    {DDERR_UNSUPPORTEDMODE, kDdErrUNSUPPORTEDMODE},
    {DDERR_NOMIPMAPHW, kDdErrNOMIPMAPHW},
    {DDERR_INVALIDSURFACETYPE, kDdErrINVALIDSURFACETYPE},
    {DDERR_DCALREADYCREATED, kDdErrDCALREADYCREATED},
    {DDERR_CANTPAGELOCK, kDdErrCANTPAGELOCK},
    {DDERR_CANTPAGEUNLOCK, kDdErrCANTPAGEUNLOCK},
    {DDERR_NOTPAGELOCKED, kDdErrNOTPAGELOCKED},
};

// A zeroed descriptor with dwSize filled in, which DirectDraw checks to recognise the structure.
// Every CreateSurface, Lock and GetSurfaceDesc call in this file starts from one.
DDSURFACEDESC2 EmptyDesc() {
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  return desc;
}

// A system-memory offscreen surface in the display format, or null with the error text stored.
IDirectDrawSurface7* CreatePlainSurface(int width, int height) {
  DDSURFACEDESC2 desc = EmptyDesc();
  desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  IDirectDrawSurface7* surface = nullptr;
  // With no DirectDraw object the call is skipped, and DDERR_NOTINITIALIZED supplies the stored
  // text.
  HRESULT r = DirectDrawObject ? DirectDrawObject->CreateSurface(&desc, &surface, nullptr)
                               : DDERR_NOTINITIALIZED;
  if (FAILED(r)) {
    LastSurfaceError = DdrawErrorText(r);
    return nullptr;
  }
  return surface;
}

// Counts set bits: the 16-bit red mask 0xF800 gives 5, and the green mask 0x07E0 gives 6.
int32_t CountBits(DWORD mask) {
  int32_t n = 0;
  for (int bit = 0; bit < 32; ++bit)
    if (mask & (1u << bit)) ++n;
  return n;
}

// Returns the lowest set bit as a value, not an index: 0x07E0 gives 0x20, and an empty mask gives
// 0.
DWORD LowestBit(DWORD mask) {
  for (int bit = 0; bit < 32; ++bit)
    if (mask & (1u << bit)) return 1u << bit;
  return 0;
}

// One channel of a gradient, in fixed point with 7 fraction bits.
struct Ramp {
  // The current channel level times 128.
  int32_t value;
  // Added once per strip. It is truncated, so the last strip may fall short of the end colour.
  int32_t step;
};

// Example: from 0 to 255 over 100 strips starts at 0 with step (32640 - 0) / 100 = 326. Strip 99
// then holds 32274, which is level 252, so the end colour itself is never drawn. FillGradient
// makes sure length is positive before this division.
Ramp ChannelRamp(int from, int to, int length) {
  int32_t start = from * 128;
  return Ramp{start, (to * 128 - start) / length};
}

// Fills the one-pixel strips of a gradient; column strips when horizontal.
void FillGradient(IDirectDrawSurface7* surface, const RECT* rect, COLORREF first, COLORREF last,
                  bool horizontal) {
  // A null rect, or one with no width or no height, draws nothing. This check also keeps length
  // above zero for the division in ChannelRamp.
  if (!rect || rect->left >= rect->right || rect->top >= rect->bottom) return;
  int length = horizontal ? rect->right - rect->left : rect->bottom - rect->top;
  Ramp r = ChannelRamp(GetRValue(first), GetRValue(last), length);
  Ramp g = ChannelRamp(GetGValue(first), GetGValue(last), length);
  Ramp b = ChannelRamp(GetBValue(first), GetBValue(last), length);
  HDC dc = nullptr;
  // If the surface never yields a DC, nothing is drawn and no brush has been made yet.
  if (FAILED(GetSurfaceDc(surface, &dc))) return;
  COLORREF brush_colour = RGB(r.value / 128, g.value / 128, b.value / 128);
  HBRUSH brush = CreateSolidBrush(brush_colour);
  for (int i = 0; i < length; ++i) {
    COLORREF colour = RGB(r.value / 128, g.value / 128, b.value / 128);
    // A new brush is made only when the rounded colour changes, so a gradient across few levels
    // creates few GDI brushes.
    if (colour != brush_colour) {
      DeleteObject(brush);
      brush = CreateSolidBrush(colour);
      brush_colour = colour;
    }
    // Each strip is one pixel wide along the gradient's direction and spans the whole rect the
    // other way.
    RECT strip = horizontal ? RECT{rect->left + i, rect->top, rect->left + i + 1, rect->bottom}
                            : RECT{rect->left, rect->top + i, rect->right, rect->top + i + 1};
    FillRect(dc, &strip, brush);
    r.value += r.step;
    g.value += g.step;
    b.value += b.step;
  }
  // The last brush is freed and the DC is returned here, so the caller has nothing to clean up.
  DeleteObject(brush);
  surface->ReleaseDC(dc);
}

}  // namespace

// Reads the device caps from DirectDrawObject and the display format from PrimarySurface, so both
// must be published first; a missing object leaves the caps and masks zero. It also builds the
// trig tables and the copy effect and installs the default 16 by 16 font. It returns 0 in every
// case.
int InitSurface2D() {
  std::memset(&g_hardware_caps, 0, sizeof(g_hardware_caps));
  std::memset(&g_emulation_caps, 0, sizeof(g_emulation_caps));
  g_hardware_caps.dwSize = sizeof(g_hardware_caps);
  g_emulation_caps.dwSize = sizeof(g_emulation_caps);
  // The GetCaps result is not checked. If the call fails, the zeroed caps make
  // OverlayStretchSupported report 0.
  if (DirectDrawObject) DirectDrawObject->GetCaps(&g_hardware_caps, &g_emulation_caps);
  // The angle of entry i in extended precision from the single-precision constants.
  for (int i = 0; i < 360; ++i) {
    // Entry i is i/360 of a turn in radians. Because the float value of 2π is slightly large,
    // CosTable[90] comes out a tiny negative number rather than exactly 0.
    long double angle = static_cast<long double>(i) / static_cast<long double>(360.0f) *
                        static_cast<long double>(6.2831855f);
    CosTable[i] = static_cast<float>(cosl(angle));
    SinTable[i] = static_cast<float>(sinl(angle));
  }
  std::memset(&g_copy_fx, 0, sizeof(g_copy_fx));
  g_copy_fx.dwSize = sizeof(g_copy_fx);
  g_copy_fx.dwROP = SRCCOPY;
  DDPIXELFORMAT format;
  std::memset(&format, 0, sizeof(format));
  format.dwSize = sizeof(format);
  // GetPixelFormat's result is not checked. Without a primary surface, the zeroed format gives 0
  // bits per pixel and empty masks.
  if (PrimarySurface) PrimarySurface->GetPixelFormat(&format);
  ScreenPixelFormat.bitsPerPixel = static_cast<int32_t>(format.dwRGBBitCount);
  // 16, 24 and 32 bits give 2, 3 and 4 bytes.
  ScreenPixelFormat.bytesPerPixel = ScreenPixelFormat.bitsPerPixel / 8;
  ScreenPixelFormat.redMask = format.dwRBitMask;
  ScreenPixelFormat.greenMask = format.dwGBitMask;
  ScreenPixelFormat.blueMask = format.dwBBitMask;
  // For 5-6-5 this is 0xF800 | 0x07E0 | 0x001F = 0xFFFF. That mask later strips the bytes of the
  // next pixel from a 32-bit read.
  ScreenPixelFormat.colorMask = format.dwRBitMask | format.dwGBitMask | format.dwBBitMask;
  ScreenPixelFormat.redBits = CountBits(format.dwRBitMask);
  ScreenPixelFormat.greenBits = CountBits(format.dwGBitMask);
  ScreenPixelFormat.blueBits = CountBits(format.dwBBitMask);
  // Red 0xF800 gives 0x800.
  ScreenPixelFormat.redLowBit = LowestBit(format.dwRBitMask);
  ScreenPixelFormat.greenLowBit = LowestBit(format.dwGBitMask);
  ScreenPixelFormat.blueLowBit = LowestBit(format.dwBBitMask);
  // SetSurfaceFont replaces any earlier font, so running InitSurface2D twice leaves only one font.
  SetSurfaceFont(16, 16, kDefaultFontFace);
  g_initialised = 1;
  return 0;
}

// Frees only the text font. The DirectDraw object and the primary surface are left to whoever
// published them.
int Shutdown2D() {
  DeleteSurfaceFont();
  g_initialised = 0;
  return 0;
}

HRESULT GetSurfaceDc(IDirectDrawSurface7* surface, HDC* dc) {
  HRESULT r = DDERR_INVALIDPARAMS;
  // A null surface fails at once with DDERR_INVALIDPARAMS. After a success the caller must give
  // the DC back with ReleaseDC, as every caller here does.
  if (!surface) return r;
  for (int attempt = 0; attempt < kRetries; ++attempt) {
    r = surface->GetDC(dc);
    if (SUCCEEDED(r)) return r;
  }
  return r;
}

void* LockSurface(IDirectDrawSurface7* surface) {
  if (!surface) return nullptr;
  for (int attempt = 0; attempt < kRetries; ++attempt) {
    // A fresh descriptor is used for each try. Only lpSurface is returned, so a caller that needs
    // the pitch reads it with GetSurfaceDesc, as SetColorKeyFromPixel does.
    DDSURFACEDESC2 desc = EmptyDesc();
    if (SUCCEEDED(surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_NOSYSLOCK, nullptr)))
      return desc.lpSurface;
  }
  return nullptr;
}

// Turns the picture file into a system-memory surface of the same size, and frees the image on
// every path. A failed read returns null without touching LastSurfaceError.
IDirectDrawSurface7* LoadSurface(const char* path) {
  DibImage* image = LoadDibImage(path);
  if (!image) return nullptr;
  int width = image->infoHeader->biWidth;
  int height = image->infoHeader->biHeight;
  IDirectDrawSurface7* surface = CreatePlainSurface(width, height);
  if (!surface) {
    FreeDibImage(image);
    return nullptr;
  }
  HDC dc = nullptr;
  HRESULT r = GetSurfaceDc(surface, &dc);
  if (FAILED(r)) {
    surface->Release();
    FreeDibImage(image);
    LastSurfaceError = DdrawErrorText(r);
    return nullptr;
  }
  // Both sides have the same size, so GDI copies one to one while converting the DIB's colours
  // into the surface format.
  StretchDIBits(dc, 0, 0, width, height, 0, 0, width, height, image->bits,
                reinterpret_cast<const BITMAPINFO*>(image->infoHeader), DIB_RGB_COLORS, SRCCOPY);
  FreeDibImage(image);
  surface->ReleaseDC(dc);
  return surface;
}

IDirectDrawSurface7* CreateSystemSurface(int width, int height) {
  return CreatePlainSurface(width, height);
}

// Tries a video-memory overlay in three RGB formats and keeps the first one that creates. A
// nonzero order tries 16, 24, then 32 bits; a zero order tries 24, 32, then 16. The 24- and 32-bit
// formats share the same masks.
IDirectDrawSurface7* CreateOverlaySurface(int width, int height, int order) {
  struct Format {
    DWORD bits, red, green, blue;
  };
  const Format k16 = {16, 0xF800, 0x07E0, 0x001F};
  const Format k24 = {24, 0xFF0000, 0x00FF00, 0x0000FF};
  const Format k32 = {32, 0xFF0000, 0x00FF00, 0x0000FF};
  const Format* tries[3] = {&k16, &k24, &k32};
  if (!order) {
    tries[0] = &k24;
    tries[1] = &k32;
    tries[2] = &k16;
  }
  HRESULT r = DDERR_NOTINITIALIZED;
  for (const Format* f : tries) {
    DDSURFACEDESC2 desc = EmptyDesc();
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PIXELFORMAT;
    desc.ddsCaps.dwCaps = DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    desc.ddpfPixelFormat.dwFlags = DDPF_RGB;
    desc.ddpfPixelFormat.dwRGBBitCount = f->bits;
    desc.ddpfPixelFormat.dwRBitMask = f->red;
    desc.ddpfPixelFormat.dwGBitMask = f->green;
    desc.ddpfPixelFormat.dwBBitMask = f->blue;
    IDirectDrawSurface7* surface = nullptr;
    // Without a DirectDraw object, r stays DDERR_NOTINITIALIZED and every try fails.
    if (DirectDrawObject) r = DirectDrawObject->CreateSurface(&desc, &surface, nullptr);
    if (SUCCEEDED(r)) return surface;
  }
  // Only the last format's failure is recorded.
  LastSurfaceError = DdrawErrorText(r);
  return nullptr;
}

// 1 only when the hardware caps hold both the overlay bit and the overlay-stretch bit.
int OverlayStretchSupported() {
  DWORD both = DDCAPS_OVERLAY | DDCAPS_OVERLAYSTRETCH;
  return (g_hardware_caps.dwCaps & both) == both ? 1 : 0;
}

const char* DdrawErrorText(HRESULT code) {
  if (code == DD_OK) return nullptr;
  for (const ErrorText& row : kDdrawErrors)
    if (row.code == code) return row.text;
  return kDdrawUnknownErrorText;
}

void FillGradientVertical(IDirectDrawSurface7* surface, const RECT* rect, COLORREF top,
                          COLORREF bottom) {
  FillGradient(surface, rect, top, bottom, false);
}

void FillGradientHorizontal(IDirectDrawSurface7* surface, const RECT* rect, COLORREF left,
                            COLORREF right) {
  FillGradient(surface, rect, left, right, true);
}

DWORD ColorToPixel(IDirectDrawSurface7* surface, COLORREF colour) {
  // GDI converts the colour into pixel (0, 0), the lock reads it back, GDI restores it.
  HDC dc = nullptr;
  // A surface without a DC yields 0. That is also a real pixel value, so a result of 0 does not
  // prove failure.
  if (FAILED(GetSurfaceDc(surface, &dc))) return 0;
  COLORREF kept = GetPixel(dc, 0, 0);
  SetPixel(dc, 0, 0, colour);
  // The DC is given back before the lock, so the two are never held at once here.
  surface->ReleaseDC(dc);
  DWORD value = 0;
  if (void* memory = LockSurface(surface)) {
    // Reads a 32-bit word at (0, 0), and the mask keeps only this pixel's colour bits. RGB(255, 0,
    // 0) in 5-6-5 gives 0xF800 whatever the next pixel holds.
    std::memcpy(&value, memory, sizeof(value));
    value &= ScreenPixelFormat.colorMask;
    surface->Unlock(nullptr);
  }
  // Pixel (0, 0) is restored even when the lock failed.
  if (SUCCEEDED(GetSurfaceDc(surface, &dc))) {
    SetPixel(dc, 0, 0, kept);
    surface->ReleaseDC(dc);
  }
  return value;
}

// Draws through GDI with the RGB colour and returns ReleaseDC's result.
HRESULT SetSurfacePixel(IDirectDrawSurface7* surface, int x, int y, COLORREF colour) {
  HDC dc = nullptr;
  HRESULT r = GetSurfaceDc(surface, &dc);
  if (FAILED(r)) return r;
  SetPixel(dc, x, y, colour);
  return surface->ReleaseDC(dc);
}

HRESULT SetColorKey(IDirectDrawSurface7* surface, DWORD pixel) {
  // Low and high are the same value, so exactly one pixel value becomes transparent in source
  // colour-keyed blits.
  DDCOLORKEY key = {pixel, pixel};
  return surface->SetColorKey(DDCKEY_SRCBLT, &key);
}

HRESULT SetColorKeyRgb(IDirectDrawSurface7* surface, COLORREF colour) {
  // When ColorToPixel fails, the key becomes pixel value 0.
  return SetColorKey(surface, ColorToPixel(surface, colour));
}

DWORD SetColorKeyFromPixel(IDirectDrawSurface7* surface, int x, int y) {
  DDSURFACEDESC2 desc = EmptyDesc();
  desc.dwFlags = DDSD_PITCH;
  // The pitch has to come from the descriptor because LockSurface returns only the address.
  // GetSurfaceDesc's result is not checked.
  surface->GetSurfaceDesc(&desc);
  uint8_t* memory = static_cast<uint8_t*>(LockSurface(surface));
  if (!memory) return 0;
  DWORD value = 0;
  // The byte offset is y * pitch + x * bytes per pixel. With pitch 1280 at 16 bits, (3, 2) is 2 *
  // 1280 + 3 * 2 = 2566.
  std::memcpy(&value,
              memory + static_cast<ptrdiff_t>(y) * desc.lPitch +
                  static_cast<ptrdiff_t>(x) * (ScreenPixelFormat.bitsPerPixel / 8),
              sizeof(value));
  value &= ScreenPixelFormat.colorMask;
  // The surface is unlocked before SetColorKey, whose result is not returned.
  surface->Unlock(nullptr);
  SetColorKey(surface, value);
  return value;
}

// Returns the low value of the source key, which SetColorKey sets equal to the high value.
// GetColorKey's result is not checked, and the key starts at 0.
DWORD GetSurfaceColorKey(IDirectDrawSurface7* surface) {
  DDCOLORKEY key = {0, 0};
  surface->GetColorKey(DDCKEY_SRCBLT, &key);
  return key.dwColorSpaceLowValue;
}

// Both outputs come from one GetSurfaceDesc call whose result is not checked.
void GetSurfaceSize(IDirectDrawSurface7* surface, DWORD* width, DWORD* height) {
  DDSURFACEDESC2 desc = EmptyDesc();
  surface->GetSurfaceDesc(&desc);
  *width = desc.dwWidth;
  *height = desc.dwHeight;
}

// Fills with an RGB colour through GDI. The brush is deleted whether or not a DC was obtained, and
// the return value is DeleteObject's, not the fill's.
BOOL FillSurfaceRectGdi(IDirectDrawSurface7* surface, int left, int top, int right, int bottom,
                        COLORREF colour) {
  HBRUSH brush = CreateSolidBrush(colour);
  HDC dc = nullptr;
  if (SUCCEEDED(GetSurfaceDc(surface, &dc))) {
    RECT rect = {left, top, right, bottom};
    FillRect(dc, &rect, brush);
    surface->ReleaseDC(dc);
  }
  return DeleteObject(brush);
}

// Fills with a value already in display format, such as one from ColorToPixel, using a DirectDraw
// colour-fill blit. Right and bottom are exclusive.
HRESULT FillSurfaceRect(IDirectDrawSurface7* surface, int left, int top, int right, int bottom,
                        DWORD pixel) {
  DDBLTFX fx;
  std::memset(&fx, 0, sizeof(fx));
  fx.dwSize = sizeof(fx);
  fx.dwFillColor = pixel;
  RECT rect = {left, top, right, bottom};
  return surface->Blt(&rect, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx);
}

// Copies the source rect starting at (sx, sy) to (x, y) without scaling. The caller's flags, such
// as a colour-key flag, are passed on with DDBLTFAST_WAIT added. A failure only stores its text.
void BlitSurface(IDirectDrawSurface7* destination, int x, int y, IDirectDrawSurface7* source,
                 int sx, int sy, int width, int height, DWORD flags) {
  if (!destination || !source) return;
  RECT rect = {sx, sy, sx + width, sy + height};
  HRESULT r = destination->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), source, &rect,
                                   flags | DDBLTFAST_WAIT);
  if (FAILED(r)) LastSurfaceError = DdrawErrorText(r);
}

// Blt scales the source rect to the destination rect with the SRCCOPY effect built by
// InitSurface2D. The result is returned, not stored in LastSurfaceError.
HRESULT StretchBlitSurface(IDirectDrawSurface7* destination, int left, int top, int right,
                           int bottom, IDirectDrawSurface7* source, int source_left,
                           int source_top, int source_right, int source_bottom, DWORD flags) {
  RECT to = {left, top, right, bottom};
  RECT from = {source_left, source_top, source_right, source_bottom};
  return destination->Blt(&to, source, &from, flags | DDBLT_ROP | DDBLT_WAIT, &g_copy_fx);
}
