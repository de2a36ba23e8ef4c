/*
 * Builds the display enumeration block and saves it to a temporary file. WriteDisplayEnumeration
 * zeroes the block, then runs three steps in a fixed order. EnumerateDrivers fills the driver
 * records through DriverEnumCallback and keeps each GUID pointer in g_driver_guids. The mode and
 * device steps depend on that: they recreate each driver object from the stored pointer, reset the
 * driver's counts, and pass an EnumTarget as context to their callbacks. Each callback reads its
 * count from the block, uses it as the next slot and as the room check, and writes fields
 * little-endian through FieldWriter.
 */
#include "engine/platform/display_dump.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

// Zeroed at the start of each WriteDisplayEnumeration; the counts stored inside it act as append
// cursors for the callbacks.
uint8_t DisplayEnumeration[kDisplayEnumerationBytes];

namespace {

// The GUID pointers DirectDrawEnumerateA gave, whole: the block keeps only their low 32 bits.
GUID* g_driver_guids[kMaxDrivers];

// What a mode or device callback is filling.
struct EnumTarget {
  // Index into both the block's records and g_driver_guids, always below DriverCount.
  uint32_t driver;
  uint32_t pass;  // devices: 0 .. 3
};

// ---- Little-endian fields of the block --------------------------------------------------------

uint8_t* Driver(uint32_t driver) {
  // Records are packed back to back, so driver 1 starts at 4 + 90888 = 90892. There is no bounds
  // check: callers keep driver below kMaxDrivers.
  return DisplayEnumeration + kDriverInfoAt + driver * kDriverInfoBytes;
}

void Put32(uint8_t* at, uint32_t value) {
  // Byte order is fixed whatever the host's: 0x11223344 is stored as 44 33 22 11.
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}
void Put16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}
void PutFloat(uint8_t* at, float value) {
  uint32_t bits;
  // memcpy takes the float's bit pattern without breaking aliasing rules.
  std::memcpy(&bits, &value, 4);
  Put32(at, bits);
}
uint32_t Get32(const uint8_t* at) {
  // at[3] is widened before the shift by 24, because a byte of 0x80 or more shifted as int would
  // overflow.
  return at[0] | (at[1] << 8) | (at[2] << 16) | (static_cast<uint32_t>(at[3]) << 24);
}

// The text into a slot of bytes (terminator included), cut to fit.
void PutText(uint8_t* at, const char* text, uint32_t bytes) {
  // lstrcpynA copies at most bytes - 1 characters and always terminates; a null text becomes an
  // empty one.
  lstrcpynA(reinterpret_cast<char*>(at), text ? text : "", static_cast<int>(bytes));
}

// Writes fields one after another from a start offset.
class FieldWriter {
 public:
  // Each call writes at the cursor and advances by the field's size, so chained calls lay fields
  // out in call order. The caller's slot must be large enough, since nothing here checks.
  explicit FieldWriter(uint8_t* at) : at_(at) {}
  FieldWriter& U32(uint32_t v) {
    Put32(at_, v);
    return Skip(4);
  }
  FieldWriter& I32(int32_t v) { return U32(static_cast<uint32_t>(v)); }
  FieldWriter& U16(uint16_t v) {
    Put16(at_, v);
    return Skip(2);
  }
  FieldWriter& F32(float v) {
    PutFloat(at_, v);
    return Skip(4);
  }
  FieldWriter& Guid(const GUID& g) {
    // Data1 to Data3 are written little-endian and Data4's eight bytes as they are: 4 + 2 + 2 + 8
    // = 16 bytes.
    U32(g.Data1).U16(g.Data2).U16(g.Data3);
    std::memcpy(at_, g.Data4, 8);
    return Skip(8);
  }

 private:
  FieldWriter& Skip(uint32_t bytes) {
    at_ += bytes;
    return *this;
  }
  uint8_t* at_;
};

void PutPixelFormat(FieldWriter& w, const DDPIXELFORMAT& f) {
  w.U32(f.dwSize).U32(f.dwFlags).U32(f.dwFourCC).U32(f.dwRGBBitCount).U32(f.dwRBitMask);
  w.U32(f.dwGBitMask).U32(f.dwBBitMask).U32(f.dwRGBAlphaBitMask);
}

void PutColorKey(FieldWriter& w, const DDCOLORKEY& k) {
  w.U32(k.dwColorSpaceLowValue).U32(k.dwColorSpaceHighValue);
}

// A mode description in the 32-bit layout: its size 124 and a null surface pointer, as the
// platform it was enumerated on has them.
void PutModeDesc(uint8_t* at, const DDSURFACEDESC2& d) {
  FieldWriter w(at);
  // The size field is written as kModeSlotBytes. The fields sum to it: 40 bytes of words, 32 of
  // color keys, 32 of pixel format, 16 of caps and 4 of texture stage give 124.
  w.U32(kModeSlotBytes).U32(d.dwFlags).U32(d.dwHeight).U32(d.dwWidth).I32(d.lPitch);
  w.U32(d.dwBackBufferCount).U32(d.dwRefreshRate).U32(d.dwAlphaBitDepth).U32(d.dwReserved);
  w.U32(0);  // lpSurface
  PutColorKey(w, d.ddckCKDestOverlay);
  PutColorKey(w, d.ddckCKDestBlt);
  PutColorKey(w, d.ddckCKSrcOverlay);
  PutColorKey(w, d.ddckCKSrcBlt);
  PutPixelFormat(w, d.ddpfPixelFormat);
  w.U32(d.ddsCaps.dwCaps).U32(d.ddsCaps.dwCaps2).U32(d.ddsCaps.dwCaps3).U32(d.ddsCaps.dwCaps4);
  w.U32(d.dwTextureStage);
}

void PutPrimCaps(FieldWriter& w, const D3DPRIMCAPS& c) {
  // Fourteen words, so 56 bytes.
  w.U32(c.dwSize).U32(c.dwMiscCaps).U32(c.dwRasterCaps).U32(c.dwZCmpCaps);
  w.U32(c.dwSrcBlendCaps).U32(c.dwDestBlendCaps).U32(c.dwAlphaCmpCaps).U32(c.dwShadeCaps);
  w.U32(c.dwTextureCaps).U32(c.dwTextureFilterCaps).U32(c.dwTextureBlendCaps);
  w.U32(c.dwTextureAddressCaps).U32(c.dwStippleWidth).U32(c.dwStippleHeight);
}

void PutDeviceDesc(uint8_t* at, const D3DDEVICEDESC7& d) {
  FieldWriter w(at);
  // The fields sum to kDeviceSlotBytes: 4 + 2 × 56 + 96 bytes of limits and caps + 4 for the two
  // U16s + 4 + 4 + 16 for the GUID + 8 + 16 reserved = 236.
  w.U32(d.dwDevCaps);
  PutPrimCaps(w, d.dpcLineCaps);
  PutPrimCaps(w, d.dpcTriCaps);
  w.U32(d.dwDeviceRenderBitDepth).U32(d.dwDeviceZBufferBitDepth);
  w.U32(d.dwMinTextureWidth).U32(d.dwMinTextureHeight);
  w.U32(d.dwMaxTextureWidth).U32(d.dwMaxTextureHeight);
  w.U32(d.dwMaxTextureRepeat).U32(d.dwMaxTextureAspectRatio).U32(d.dwMaxAnisotropy);
  w.F32(d.dvGuardBandLeft).F32(d.dvGuardBandTop).F32(d.dvGuardBandRight);
  w.F32(d.dvGuardBandBottom).F32(d.dvExtentsAdjust);
  w.U32(d.dwStencilCaps).U32(d.dwFVFCaps).U32(d.dwTextureOpCaps);
  w.U16(d.wMaxTextureBlendStages).U16(d.wMaxSimultaneousTextures);
  w.U32(d.dwMaxActiveLights).F32(d.dvMaxVertexW).Guid(d.deviceGUID);
  w.U16(d.wMaxUserClipPlanes).U16(d.wMaxVertexBlendMatrices).U32(d.dwVertexProcessingCaps);
  w.U32(d.dwReserved1).U32(d.dwReserved2).U32(d.dwReserved3).U32(d.dwReserved4);
}

// ---- Steps ------------------------------------------------------------------------------------

uint32_t DriverCount() { return Get32(DisplayEnumeration + kDriverCountAt); }

// *dd is nulled first, so a failed creation leaves no stale pointer. The GUID pointer is the one
// DirectDrawEnumerateA gave during this run.
HRESULT CreateDriverObject(uint32_t driver, IDirectDraw7** dd) {
  *dd = nullptr;
  return DirectDrawCreateEx(g_driver_guids[driver], reinterpret_cast<LPVOID*>(dd),
                            IID_IDirectDraw7, nullptr);
}

// The device pass a device GUID sorts into: hardware transform and lighting, hardware, the RGB
// software device, then any other.
uint32_t DevicePass(const GUID& guid) {
  // EnumerateDevices makes one pass per value 0 to 3, so the stored devices come out sorted in
  // this order.
  if (guid == IID_IDirect3DTnLHalDevice) return 0;
  if (guid == IID_IDirect3DHALDevice) return 1;
  if (guid == IID_IDirect3DRGBDevice) return 2;
  return 3;
}

}  // namespace

BOOL WINAPI DriverEnumCallback(GUID* guid, LPSTR description, LPSTR name, LPVOID) {
  uint32_t count = DriverCount();
  // The count is read from the block, so EnumerateDrivers must reset it before enumerating.
  if (count >= kMaxDrivers) return TRUE;  // no room: skipped
  uint8_t* driver = Driver(count);
  g_driver_guids[count] = guid;
  Put32(driver + kDriverGuidAt, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(guid)));
  PutText(driver + kDriverNameAt, name, kEnumNameChars);
  PutText(driver + kDriverDescriptionAt, description, kEnumNameChars);
  // The count is raised last, after the record is complete.
  Put32(DisplayEnumeration + kDriverCountAt, count + 1);
  return TRUE;
}

HRESULT WINAPI ModeEnumCallback(LPDDSURFACEDESC2 mode, LPVOID context) {
  const EnumTarget& target = *static_cast<const EnumTarget*>(context);
  // 24 bits goes to group 1, 32 bits to group 2, and anything else to group 0, the 16-bit group
  // the first filter asks for.
  uint32_t group = mode->ddpfPixelFormat.dwRGBBitCount == 24   ? 1
                   : mode->ddpfPixelFormat.dwRGBBitCount == 32 ? 2
                                                               : 0;
  DWORD width = mode->dwWidth, height = mode->dwHeight;
  // The integer ratio keeps 4:3 sizes: 640x480 gives 6400 / 480 = 13 and 1600x1200 gives 13, while
  // 1280x1024 gives 12 and is skipped.
  if (width < 640 || width > 1600 || height == 0 || width * 10 / height != 13) return DDENUMRET_OK;
  uint8_t* driver = Driver(target.driver);
  uint8_t* count_at = driver + kModeCountsAt + group * 4;
  uint32_t slot = Get32(count_at);
  if (slot >= kModesPerGroup) return DDENUMRET_OK;  // no room: skipped
  // Flattens [group][slot]: group 2, slot 5 is index 205, at kModesAt + 205 × 124.
  uint32_t index = group * kModesPerGroup + slot;
  PutModeDesc(driver + kModesAt + index * kModeSlotBytes, *mode);
  char text[kModeTextBytes];
  // For example, 640x480 prints " 640 x  480 ".
  std::snprintf(text, sizeof text, "%4d x %4d ", static_cast<int>(width),
                static_cast<int>(height));
  PutText(driver + kModeTextsAt + index * kModeTextBytes, text, kModeTextBytes);
  Put32(count_at, slot + 1);
  return DDENUMRET_OK;
}

HRESULT CALLBACK DeviceEnumCallback(LPSTR description, LPSTR name, LPD3DDEVICEDESC7 desc,
                                    LPVOID context) {
  const EnumTarget& target = *static_cast<const EnumTarget*>(context);
  // Every pass sees every device; only those of the current pass are kept, and a null desc is
  // skipped.
  if (!desc || DevicePass(desc->deviceGUID) != target.pass) return D3DENUMRET_OK;
  uint8_t* driver = Driver(target.driver);
  uint32_t slot = Get32(driver + kDeviceCountAt);
  if (slot >= kMaxDevices) return D3DENUMRET_OK;  // no room: skipped
  Put32(driver + kDeviceZeroWordsAt + slot * 4, 0);
  Put32(driver + kDeviceStoredWordsAt + slot * 4, 1);
  PutText(driver + kDeviceNamesAt + slot * kDumpTextBytes, name, kDumpTextBytes);
  PutText(driver + kDeviceDescriptionsAt + slot * kDumpTextBytes, description, kDumpTextBytes);
  PutDeviceDesc(driver + kDeviceDescsAt + slot * kDeviceSlotBytes, *desc);
  Put32(driver + kDeviceCountAt, slot + 1);
  return D3DENUMRET_OK;
}

int EnumerateDrivers() {
  // The count is reset before enumerating. The return value follows the last driver's creation
  // when there are drivers, else the enumeration call itself.
  Put32(DisplayEnumeration + kDriverCountAt, 0);
  HRESULT result = DirectDrawEnumerateA(DriverEnumCallback, nullptr);
  for (uint32_t i = 0; i < DriverCount(); ++i) {
    IDirectDraw7* dd;
    result = CreateDriverObject(i, &dd);
    if (result != DD_OK) continue;
    DDDEVICEIDENTIFIER2 identifier;
    std::memset(&identifier, 0, sizeof identifier);
    // The host's own description of the driver, when it gives one, names it better.
    if (dd->GetDeviceIdentifier(&identifier, DDGDI_GETHOSTIDENTIFIER) == DD_OK)
      PutText(Driver(i) + kDriverNameAt, identifier.szDescription, kDumpTextBytes);
    dd->Release();
  }
  return result == DD_OK;
}

int EnumerateDisplayModes() {
  HRESULT result = DD_OK;
  for (uint32_t i = 0; i < DriverCount(); ++i) {
    IDirectDraw7* dd;
    if (CreateDriverObject(i, &dd) != DD_OK) return 0;
    // Group counts are reset per driver, so a second run does not append to the first.
    for (uint32_t group = 0; group < kModeGroups; ++group)
      Put32(Driver(i) + kModeCountsAt + group * 4, 0);
    EnumTarget target = {i, 0};
    for (DWORD bits : {16u, 24u, 32u}) {
      DDSURFACEDESC2 filter;
      std::memset(&filter, 0, sizeof filter);
      filter.dwSize = sizeof filter;
      filter.dwFlags = DDSD_PIXELFORMAT;
      filter.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
      filter.ddpfPixelFormat.dwFlags = DDPF_RGB;
      filter.ddpfPixelFormat.dwRGBBitCount = bits;
      // Each bit depth is a separate filtered call, and result keeps only the latest, so the
      // step's return is that of the last call on the last driver.
      result = dd->EnumDisplayModes(0, &filter, &target, ModeEnumCallback);
    }
    dd->Release();
  }
  return result == DD_OK;
}

int EnumerateDevices() {
  for (uint32_t i = 0; i < DriverCount(); ++i) {
    IDirectDraw7* dd;
    if (CreateDriverObject(i, &dd) != DD_OK) return 0;
    IDirect3D7* d3d = nullptr;
    if (dd->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&d3d)) != S_OK) {
      dd->Release();
      return 0;
    }
    // The count is reset once before the four passes, which then append in pass order.
    Put32(Driver(i) + kDeviceCountAt, 0);
    for (uint32_t pass = 0; pass < 4; ++pass) {
      EnumTarget target = {i, pass};
      // EnumDevices' result is ignored: this step fails only on creation or QueryInterface.
      d3d->EnumDevices(DeviceEnumCallback, &target);
    }
    d3d->Release();
    dd->Release();
  }
  return 1;
}

int JoinDumpPath(const char* folder, DWORD length, char path[kDumpPathBytes]) {
  path[0] = '\0';
  if (length == 0) return 0;
  // "C:\Temp\" with length 8 needs no separator: whole = 8 + 0 + 14 = 22, which fits in 256.
  bool separator = folder[length - 1] != '\\';
  size_t whole = length + (separator ? 1 : 0) + sizeof kDumpFileName;  // with the terminator
  if (whole > kDumpPathBytes) return 0;
  std::memcpy(path, folder, length);
  if (separator) path[length++] = '\\';
  std::memcpy(path + length, kDumpFileName, sizeof kDumpFileName);
  return 1;
}

int WriteDisplayEnumeration() {
  // Zeroing makes every unwritten field 0 and clears the counts before the steps read them.
  std::memset(DisplayEnumeration, 0, sizeof DisplayEnumeration);
  if (!EnumerateDrivers() || !EnumerateDisplayModes() || !EnumerateDevices()) return 0;
  // GetTempPathA gives the length it needs when the buffer is too small: nothing is written then.
  char folder[kDumpPathBytes];
  // A failure returns 0, which JoinDumpPath rejects as an empty folder.
  DWORD length = GetTempPathA(sizeof folder, folder);
  char path[kDumpPathBytes];
  if (length >= sizeof folder || !JoinDumpPath(folder, length, path)) return 0;
  // Attribute 0 makes a normal file, created new or truncated.
  HFILE file = _lcreat(path, 0);
  if (file == HFILE_ERROR) return 0;
  UINT written = _lwrite(file, reinterpret_cast<LPCSTR>(DisplayEnumeration),
                         kDisplayEnumerationBytes);
  // Success needs both the close and a full-length write; otherwise any file left behind is still
  // reported as a failure.
  return _lclose(file) == 0 && written == kDisplayEnumerationBytes;
}
