// The DirectDraw object: surface creation, capabilities, display modes, the cooperative-level
// test and surface loss, and the present of a context's display.
#include <emmintrin.h>

#include <chrono>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "core/clock.h"
#include "core/settings.h"
#include "core/video.h"
#include "d3d/direct3d.h"
#include "ddraw/frame_capture.h"
#include "ddraw/surface.h"
#include "user/window.h"

namespace {

// Widest and highest surface the host makes; larger asks are refused, not attempted.
constexpr int kMaxSurfaceSide = 16384;

// Surface loss is process-wide, as a lost display is: one script for every object.
struct LossState {
  // Guards both fields below. Each function here takes it, and releases it before walking the
  // surfaces.
  std::mutex mutex;
  // Filled by LoseAllSurfaces, which replaces any answers still queued. TestCooperativeLevel pops
  // one answer per call, oldest first.
  std::deque<HRESULT> script;  // TestCooperativeLevel answers still to give
  // Set and cleared only by SetExclusiveModeLost. While it is true, RestoreAllSurfaces refuses,
  // and TestCooperativeLevel answers DDERR_NOEXCLUSIVEMODE once the script is empty.
  bool exclusive_lost = false;
};
// A single instance for the process, shared by every DirectDraw object and by the loss functions
// at the end.
LossState g_loss;

void FillCaps(DDCAPS* caps) {
  // The whole struct is zeroed before dwSize is set back, so every field not named here reports
  // zero.
  std::memset(caps, 0, sizeof(*caps));
  caps->dwSize = sizeof(*caps);
  // Blits, stretches, colour fills and source keys in software; no overlays, no cube maps.
  caps->dwCaps = DDCAPS_3D | DDCAPS_BLT | DDCAPS_BLTSTRETCH | DDCAPS_COLORKEY | DDCAPS_BLTCOLORFILL;
  caps->dwCKeyCaps = DDCKEYCAPS_SRCBLT;
  caps->dwZBufferBitDepths = 0x400 | 0x200 | 0x100;  // DDBD_16 | DDBD_24 | DDBD_32
  // 256 MiB, reported as both total and free memory. Both are constants, so the free figure never
  // drops as surfaces are made.
  caps->dwVidMemTotal = 256u << 20;
  caps->dwVidMemFree = 256u << 20;
  caps->ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP |
                         DDSCAPS_FRONTBUFFER | DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PRIMARYSURFACE |
                         DDSCAPS_SYSTEMMEMORY | DDSCAPS_TEXTURE | DDSCAPS_3DDEVICE |
                         DDSCAPS_VIDEOMEMORY | DDSCAPS_ZBUFFER;
  // The legacy caps field mirrors the current one.
  caps->ddsOldCaps.dwCaps = caps->ddsCaps.dwCaps;
}

// The pitch a surface of the mode would have (as AllocatePixels makes it).
LONG ModePitch(int width, int bits) { return (width * (bits / 8) + 16 + 15) & ~15; }

// The rows of source into a and b, buffers of its format and size, in one pass over it. The
// stores bypass the caches: a presented frame is not read again soon, and the lines written
// over need not be fetched first.
void CopyFrameTwice(const PixelBuffer& source, PixelBuffer* a, PixelBuffer* b) {
  // The pixel bytes of one row. Padding out to the pitch is neither read nor written.
  const size_t bytes = static_cast<size_t>(source.width) * BytesPerPixel(source.format);
  for (int y = 0; y < source.height; ++y) {
    const uint8_t* from = source.Row(y);
    uint8_t* to[2] = {a->Row(y), b->Row(y)};
    // Both rows are 16-byte aligned from the same offset on, or the row is copied plainly.
    const size_t head = (16 - (reinterpret_cast<uintptr_t>(to[0]) & 15)) & 15;
    // A row no longer than head is also copied plainly, since no aligned block would fit in it.
    if (((reinterpret_cast<uintptr_t>(to[1]) + head) & 15) != 0 || head >= bytes) {
      std::memcpy(to[0], from, bytes);
      std::memcpy(to[1], from, bytes);
      continue;
    }
    std::memcpy(to[0], from, head);
    std::memcpy(to[1], from, head);
    size_t i = head;
    for (; i + 16 <= bytes; i += 16) {
      // The source may sit at any alignment, so it is loaded unaligned; only the two stores need
      // alignment.
      const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + i));
      _mm_stream_si128(reinterpret_cast<__m128i*>(to[0] + i), v);
      _mm_stream_si128(reinterpret_cast<__m128i*>(to[1] + i), v);
    }
    // The tail, shorter than 16 bytes, goes by memcpy.
    std::memcpy(to[0] + i, from + i, bytes - i);
    std::memcpy(to[1] + i, from + i, bytes - i);
  }
  _mm_sfence();  // the streamed stores are seen before whatever follows
}

bool SameShape(const PixelBuffer& a, const PixelBuffer& b) {
  // Pitch is not compared, because CopyFrameTwice walks each buffer through its own Row.
  return a.format == b.format && a.width == b.width && a.height == b.height;
}

// Shows frame in the window and counts the frame; the capture sees it first, under the number
// of the frame it is. With from, frame is first made a copy of it (of the same format and size).
void ShowFrame(HWND window, PixelBuffer& frame, const PixelBuffer* from = nullptr) {
  PixelBuffer* client = HostWindowSurface(window);
  // The window's surface can be the frame itself. It is then dropped, so the frame is neither
  // converted onto itself nor copied twice.
  if (client == &frame) client = nullptr;
  // The one-pass double copy needs all three buffers alike. Otherwise from is converted into the
  // frame, and the frame into the client.
  if (from && client && SameShape(*from, frame) && SameShape(*from, *client)) {
    // The window's copy is the frame's: both are made from the one read.
    CopyFrameTwice(*from, &frame, client);
    CaptureFrame(HostFrameCount(), frame);
    HostVideoPresent(window, *client);
    return;
  }
  if (from) ConvertPixels(*from, &frame);
  CaptureFrame(HostFrameCount(), frame);
  if (client) {
    // The window surface may differ from the frame in format or size, so the frame is converted
    // into it before the present.
    ConvertPixels(frame, client);
    HostVideoPresent(window, *client);
  } else {
    HostVideoPresent(window, frame);
  }
}

// A COM-style object that starts with one reference and is deleted by the Release that brings the
// count to zero. Its DisplayState is passed to every surface it creates, and RestoreAllSurfaces
// uses that state to pick this object's surfaces out of all of them.
class DirectDraw final : public IDirectDraw7 {
 public:
  // driver is an index into DisplayDrivers(), 0 unless given.
  DirectDraw(const DisplayConfig& config, PixelFormat format, int driver = 0)
      : driver_(driver), display_(std::make_shared<DisplayState>()) {
    display_->config = config;
    display_->format = format;
  }

  HRESULT QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    *out = nullptr;
    // Only IID_IDirectDraw7 returns this object, with a reference added for the caller.
    if (iid == IID_IDirectDraw7) {
      AddRef();
      *out = static_cast<IDirectDraw7*>(this);
      return S_OK;
    }
    // A Direct3D interface is a separate object built by CreateDirect3D on top of this one. *out
    // takes whatever it produced, along with its result code.
    if (iid == IID_IDirect3D7) {
      IDirect3D7* d3d = nullptr;
      HRESULT hr = CreateDirect3D(this, &d3d);
      *out = d3d;
      return hr;
    }
    return E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++refs_; }
  ULONG Release() override {
    // The count is read into left before the delete, so no member is touched afterwards.
    ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateSurface(LPDDSURFACEDESC2 desc, LPDIRECTDRAWSURFACE7* out,
                        IUnknown* outer) override {
    HRESULT injected;
    // A scripted failure is checked before any argument, so it wins even over a bad description.
    if (Injected("CreateSurface", &injected)) return injected;
    if (outer) return CLASS_E_NOAGGREGATION;
    if (!desc || !out || desc->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    // Without DDSD_CAPS, the surface is plain offscreen and has no second caps.
    DWORD caps = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps : DDSCAPS_OFFSCREENPLAIN;
    DWORD caps2 = (desc->dwFlags & DDSD_CAPS) ? desc->ddsCaps.dwCaps2 : 0;
    if (caps & DDSCAPS_OVERLAY) return DDERR_NOOVERLAYHW;
    if (caps2 & DDSCAPS2_CUBEMAP) return DDERR_INVALIDCAPS;
    int width, height;
    // A primary takes the display's configured size and format and may not name its own. Only one
    // is allowed per display.
    if (caps & DDSCAPS_PRIMARYSURFACE) {
      if (display_->primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
      if (desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT)) return DDERR_INVALIDPARAMS;
      width = display_->config.width;
      height = display_->config.height;
    } else {
      // Any other surface must name both width and height, each from 1 to kMaxSurfaceSide, so the
      // int casts below stay in range.
      if ((desc->dwFlags & (DDSD_WIDTH | DDSD_HEIGHT)) != (DDSD_WIDTH | DDSD_HEIGHT))
        return DDERR_INVALIDPARAMS;
      if (desc->dwWidth == 0 || desc->dwHeight == 0) return DDERR_INVALIDPARAMS;
      if (desc->dwWidth > kMaxSurfaceSide) return DDERR_TOOBIGWIDTH;
      if (desc->dwHeight > kMaxSurfaceSide) return DDERR_TOOBIGHEIGHT;
      width = static_cast<int>(desc->dwWidth);
      height = static_cast<int>(desc->dwHeight);
    }
    // Without DDSD_PIXELFORMAT, the surface takes the display's format.
    PixelFormat format = display_->format;
    if (desc->dwFlags & DDSD_PIXELFORMAT) {
      if (desc->ddpfPixelFormat.dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
      if (!PixelFormatFromDesc(desc->ddpfPixelFormat, &format)) return DDERR_INVALIDPIXELFORMAT;
    }
    // A depth format and DDSCAPS_ZBUFFER must agree both ways: a depth format without the cap
    // fails, and so does the cap with a colour format.
    if (IsDepthFormat(format) != ((caps & DDSCAPS_ZBUFFER) != 0)) return DDERR_INVALIDPIXELFORMAT;
    // If neither memory cap is given, video memory is assumed, and video memory always carries
    // LOCALVIDMEM.
    if (!(caps & (DDSCAPS_SYSTEMMEMORY | DDSCAPS_VIDEOMEMORY))) caps |= DDSCAPS_VIDEOMEMORY;
    if (caps & DDSCAPS_VIDEOMEMORY) caps |= DDSCAPS_LOCALVIDMEM;
    Surface* surface = new Surface(display_, format, width, height, caps, caps2);
    // The primary pointer is kept bare in the shared state, and the check above against it is what
    // refuses a second primary.
    if (caps & DDSCAPS_PRIMARYSURFACE) display_->primary = surface;
    *out = surface;
    return DD_OK;
  }

  HRESULT GetCaps(LPDDCAPS driver_caps, LPDDCAPS emulation_caps) override {
    // Either pointer may be null, but not both. Both sizes are checked before either struct is
    // filled, so one bad size leaves the other struct untouched.
    if (!driver_caps && !emulation_caps) return DDERR_INVALIDPARAMS;
    if ((driver_caps && driver_caps->dwSize != sizeof(DDCAPS)) ||
        (emulation_caps && emulation_caps->dwSize != sizeof(DDCAPS)))
      return DDERR_INVALIDPARAMS;
    if (driver_caps) FillCaps(driver_caps);
    if (emulation_caps) FillCaps(emulation_caps);
    return DD_OK;
  }

  HRESULT TestCooperativeLevel() override {
    std::lock_guard<std::mutex> lock(g_loss.mutex);
    // Scripted answers come first, one per call in the order given. For example, a script of
    // {DDERR_NOEXCLUSIVEMODE, DD_OK} yields those two, and later calls fall back to the flag.
    if (!g_loss.script.empty()) {
      HRESULT r = g_loss.script.front();
      g_loss.script.pop_front();
      return r;
    }
    return g_loss.exclusive_lost ? DDERR_NOEXCLUSIVEMODE : DD_OK;
  }

  HRESULT RestoreAllSurfaces() override {
    {
      std::lock_guard<std::mutex> lock(g_loss.mutex);
      if (g_loss.exclusive_lost) return DDERR_NOEXCLUSIVEMODE;
    }
    // Only surfaces made on this object's DisplayState are restored; other objects' surfaces stay
    // lost. The loss lock is no longer held at this point.
    DisplayState* mine = display_.get();
    ForEachSurface([mine](Surface* s) {
      if (s->display.get() == mine) s->Restore();
    });
    return DD_OK;
  }

  HRESULT GetDeviceIdentifier(LPDDDEVICEIDENTIFIER2 identifier, DWORD) override {
    if (!identifier) return DDERR_INVALIDPARAMS;
    // Zeroing first empties every other field and makes sure the size - 1 bound of strncpy ends on
    // a terminator.
    std::memset(identifier, 0, sizeof(*identifier));
    std::strcpy(identifier->szDriver, "host display");
    const std::vector<DisplayDriver>& drivers = DisplayDrivers();
    // An index outside the list leaves the description empty.
    if (static_cast<size_t>(driver_) < drivers.size())
      std::strncpy(identifier->szDescription, drivers[driver_].identifier.c_str(),
                   sizeof identifier->szDescription - 1);
    return DD_OK;
  }

  HRESULT EnumDisplayModes(DWORD, LPDDSURFACEDESC2 filter, LPVOID context,
                           LPDDENUMMODESCALLBACK2 callback) override {
    if (!callback) return DDERR_INVALIDPARAMS;
    if (filter && filter->dwSize != sizeof(DDSURFACEDESC2)) return DDERR_INVALIDPARAMS;
    // Each filter field is tested only when its flag is set, and a null filter lists every mode.
    for (const DisplayMode& mode : DisplayModes()) {
      if (filter) {
        if ((filter->dwFlags & DDSD_PIXELFORMAT) &&
            filter->ddpfPixelFormat.dwRGBBitCount != static_cast<DWORD>(mode.bits))
          continue;
        if ((filter->dwFlags & DDSD_WIDTH) && filter->dwWidth != static_cast<DWORD>(mode.width))
          continue;
        if ((filter->dwFlags & DDSD_HEIGHT) && filter->dwHeight != static_cast<DWORD>(mode.height))
          continue;
      }
      DDSURFACEDESC2 desc;
      std::memset(&desc, 0, sizeof(desc));
      desc.dwSize = sizeof(desc);
      desc.dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | 0x00040000u;
      desc.dwWidth = static_cast<DWORD>(mode.width);
      desc.dwHeight = static_cast<DWORD>(mode.height);
      // The pitch a surface of this mode would get. The refresh rate is always reported as 60.
      desc.lPitch = ModePitch(mode.width, mode.bits);
      desc.dwRefreshRate = 60;
      // 16 and 24 bits map to their own formats; any other depth is described as X8R8G8B8.
      DescFromPixelFormat(mode.bits == 16   ? PixelFormat::kR5G6B5
                          : mode.bits == 24 ? PixelFormat::kR8G8B8
                                            : PixelFormat::kX8R8G8B8,
                          &desc.ddpfPixelFormat);
      // A cancel stops the walk, and the call still returns DD_OK.
      if (callback(&desc, context) == DDENUMRET_CANCEL) break;
    }
    return DD_OK;
  }

  HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override {
    // Event-based waits are refused outright.
    if (event || (flags & DDWAITVB_BLOCKBEGINEVENT)) return DDERR_UNSUPPORTED;
    if (!HostClockIsVirtual()) {
      // The next 60 Hz boundary of the host clock.
      uint32_t now = HostClockMilliseconds();
      // Rounds now down to a 60 Hz tick, adds one and converts back. For example, now = 1000 gives
      // tick 60, then tick 61, next = 1016 and a 16 ms sleep. Under a virtual clock nothing
      // sleeps.
      uint32_t next = static_cast<uint32_t>((uint64_t{now} * 60 / 1000 + 1) * 1000 / 60);
      if (next > now) std::this_thread::sleep_for(std::chrono::milliseconds(next - now));
    }
    Surface* primary = display_->primary;
    // With no primary, or a lost one, only the clock advances and nothing is shown.
    if (!primary || primary->lost()) {
      HostClockPresent();  // the blank still passes: a frame of the program
      return DD_OK;
    }
    // Called before ShowFrame reads the pixels.
    primary->BeforeAccess();
    ShowFrame(display_->config.window, primary->pixels);
    return DD_OK;
  }

  // Lets the free functions below reach the state after a static_cast from IDirectDraw7.
  const std::shared_ptr<DisplayState>& display() const { return display_; }

 private:
  // A full-screen display emulated its mode; the screen is the desktop again once it is gone.
  ~DirectDraw() {
    // The destructor is private, so only Release can destroy the object.
    if (display_->config.fullscreen) HostRestoreDisplayMode();
  }

  // Starts at 1, the reference owned by the creator. Being atomic, AddRef and Release need no
  // lock.
  std::atomic<ULONG> refs_{1};
  int driver_;  // index in DisplayDrivers()
  // Shared with the surfaces made here.
  std::shared_ptr<DisplayState> display_;
};

}  // namespace

// ---- Public functions -------------------------------------------------------------------------

HRESULT WINAPI DirectDrawCreateEx(GUID* driver, LPVOID* out, REFIID iid, IUnknown* outer) {
  HRESULT injected;
  // The scripted failure comes even before out is checked and cleared.
  if (Injected("DirectDrawCreateEx", &injected)) return injected;
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  // From here on, every failure leaves *out null.
  if (outer) return CLASS_E_NOAGGREGATION;
  int index = DisplayDriverIndex(driver);
  if (index < 0) return DDERR_INVALIDDIRECTDRAWGUID;
  // Only IDirectDraw7 is handed out, and only after the driver GUID is accepted.
  if (!(iid == IID_IDirectDraw7)) return DDERR_INVALIDPARAMS;
  *out = static_cast<IDirectDraw7*>(new DirectDraw(DisplayConfig{}, HostDisplayFormat(), index));
  return DD_OK;
}

HRESULT WINAPI DirectDrawEnumerateA(LPDDENUMCALLBACKA callback, LPVOID context) {
  if (!callback) return DDERR_INVALIDPARAMS;
  for (const DisplayDriver& driver : DisplayDrivers()) {
    // The callback gets writable copies; the GUID pointer is the list's own.
    std::string description = driver.description, name = driver.name;
    // The primary driver is reported with a null GUID; the others get a pointer to their own entry
    // in the list.
    GUID* guid = driver.primary ? nullptr : const_cast<GUID*>(&driver.guid);
    // A callback returning FALSE ends the walk, and the result is DD_OK either way.
    if (!callback(guid, description.data(), name.data(), context)) break;
  }
  return DD_OK;
}

// ---- Accessors --------------------------------------------------------------------------------

HRESULT CreateSurfaceOfFormat(IDirectDraw7* dd, PixelFormat format, int width, int height,
                              DWORD caps, IDirectDrawSurface7** out) {
  if (!dd) return DDERR_INVALIDPARAMS;
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps = caps;
  // Zero sizes pass this check, but CreateSurface then refuses a non-primary surface with zero
  // width or height.
  if (width < 0 || height < 0) return DDERR_INVALIDPARAMS;
  if (!(caps & DDSCAPS_PRIMARYSURFACE)) {
    desc.dwFlags |= DDSD_WIDTH | DDSD_HEIGHT;
    desc.dwWidth = static_cast<DWORD>(width);
    desc.dwHeight = static_cast<DWORD>(height);
    DescFromPixelFormat(format, &desc.ddpfPixelFormat);
  } else {
    // A primary names neither size nor format, since CreateSurface refuses both and takes the
    // display's.
    desc.dwFlags &= ~DDSD_PIXELFORMAT;
  }
  return dd->CreateSurface(&desc, out, nullptr);
}

HRESULT CreateDepthSurface(IDirectDraw7* dd, int bits, int width, int height,
                           IDirectDrawSurface7** out) {
  // bits goes in as the depth bit count. CreateSurface resolves the format from it and answers
  // DDERR_INVALIDPIXELFORMAT for a count it cannot map.
  if (!dd || width <= 0 || height <= 0) return DDERR_INVALIDPARAMS;
  DDSURFACEDESC2 desc;
  std::memset(&desc, 0, sizeof(desc));
  desc.dwSize = sizeof(desc);
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  desc.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
  desc.ddpfPixelFormat.dwFlags = DDPF_ZBUFFER;
  desc.ddpfPixelFormat.dwZBufferBitDepth = static_cast<DWORD>(bits);
  return dd->CreateSurface(&desc, out, nullptr);
}

PixelFormat DisplayFormatFor(const DisplayConfig& config) {
  // Full screen: 16 bits gives R5G6B5 and any other depth gives X8R8G8B8. A window takes the
  // host's format, whatever config.bits says.
  if (config.fullscreen) return config.bits == 16 ? PixelFormat::kR5G6B5 : PixelFormat::kX8R8G8B8;
  return HostDisplayFormat();
}

HRESULT CreateDisplay(const DisplayConfig& config, IDirectDraw7** dd, IDirectDrawSurface7** primary,
                      IDirectDrawSurface7** back_buffer) {
  // All three outputs are cleared before any later failure, so every error path after this check
  // leaves them null.
  if (!dd || !primary || !back_buffer) return DDERR_INVALIDPARAMS;
  *dd = nullptr;
  *primary = *back_buffer = nullptr;
  HRESULT injected;
  if (Injected("DirectDrawCreateEx", &injected)) return injected;
  // The display size gets the same limits as any surface, so the back buffer made with it cannot
  // be refused for its size.
  if (config.width <= 0 || config.height <= 0 || config.width > kMaxSurfaceSide ||
      config.height > kMaxSurfaceSide)
    return DDERR_INVALIDMODE;
  PixelFormat format = DisplayFormatFor(config);
  // The object's single reference belongs to this function until it is handed to *dd or released.
  DirectDraw* object = new DirectDraw(config, format);
  // The 0 x 0 size is not sent, because a primary takes the display's size.
  HRESULT r = CreateSurfaceOfFormat(object, format, 0, 0,
                                    DDSCAPS_PRIMARYSURFACE | DDSCAPS_FRONTBUFFER | DDSCAPS_VISIBLE |
                                        DDSCAPS_3DDEVICE,
                                    primary);
  if (r == DD_OK)
    r = CreateSurfaceOfFormat(object, format, config.width, config.height,
                              DDSCAPS_BACKBUFFER | DDSCAPS_3DDEVICE | DDSCAPS_VIDEOMEMORY,
                              back_buffer);
  // On failure, the primary, if one was made, is released before the object.
  if (r != DD_OK) {
    if (*primary) (*primary)->Release();
    *primary = nullptr;
    object->Release();
    return r;
  }
  *dd = object;
  // Full screen never changes the real mode: the screen becomes the mode, scaled to the desktop.
  if (config.fullscreen) HostSetDisplayMode(config.width, config.height);
  return DD_OK;
}

PixelFormat DisplayFormatOf(IDirectDraw7* dd) {
  // The cast requires dd to be an object made in this file. A null dd gives the host format.
  return dd ? static_cast<DirectDraw*>(dd)->display()->format : HostDisplayFormat();
}

HRESULT PresentDisplay(IDirectDraw7* dd, IDirectDrawSurface7* back_buffer) {
  if (!dd) return DDERR_INVALIDPARAMS;
  // The same cast rule as DisplayFormatOf applies.
  const std::shared_ptr<DisplayState>& display = static_cast<DirectDraw*>(dd)->display();
  Surface* primary = display->primary;
  Surface* back = static_cast<Surface*>(back_buffer);
  // If the primary or the back buffer is lost, nothing is shown. The clock still advances and the
  // caller gets DDERR_SURFACELOST.
  if ((primary && primary->lost()) || (back && back->lost())) {
    HostClockPresent();  // nothing shown, but the frame passes
    return DDERR_SURFACELOST;
  }
  // Both surfaces are prepared before ShowFrame reads either.
  if (back) back->BeforeAccess();
  if (primary) primary->BeforeAccess();
  // A distinct back buffer is copied into the primary, and the primary is shown. If the back
  // buffer is the primary, or there is none, the primary is shown as it is. With no primary, the
  // back buffer is shown alone.
  if (primary)
    ShowFrame(display->config.window, primary->pixels,
              back && primary != back ? &back->pixels : nullptr);
  else if (back)
    ShowFrame(display->config.window, back->pixels);
  else
    HostClockPresent();
  return DD_OK;
}


void LoseAllSurfaces(const std::vector<HRESULT>& cooperative_script) {
  {
    std::lock_guard<std::mutex> lock(g_loss.mutex);
    // The new script replaces any answers still queued rather than adding to them.
    g_loss.script.assign(cooperative_script.begin(), cooperative_script.end());
  }
  // Every surface in the process is marked lost, whichever object made it. The lock is already
  // released here.
  ForEachSurface([](Surface* s) { s->MarkLost(); });
}

void SetExclusiveModeLost(bool lost) {
  {
    std::lock_guard<std::mutex> lock(g_loss.mutex);
    g_loss.exclusive_lost = lost;
  }
  // Clearing the flag neither marks nor restores any surface; it only lets RestoreAllSurfaces
  // proceed again.
  if (lost) ForEachSurface([](Surface* s) { s->MarkLost(); });
}
