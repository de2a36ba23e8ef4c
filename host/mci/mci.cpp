// The MCI "AVIVideo" device: one video file per device id, shown in a video window of its own
// (a child of the parent given at open), its sound played through the DirectSound mixer.
//
// A waiting play (MCI_WAIT) runs on the caller's thread: each frame is decoded, drawn into the
// video window and presented, the thread's messages are pumped, the yield procedure is called
// and the break key polled. A play without MCI_WAIT returns at once; the video window then keeps
// itself due for painting, and each WM_PAINT it receives (in any message loop of the window
// thread) shows the next frame due, until the end posts MM_MCINOTIFY to the callback window.
// Headless, every shown frame is one present of the virtual clock; with a real display frames
// follow their real time.
#include <host/dsound.h>
#include <host/gdi.h>
#include <host/mmsystem.h>
#include <host/win32.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/capture.h"
#include "core/clock.h"
#include "core/faults.h"
#include "core/pixels.h"
#include "core/video.h"
#include "ddraw/frame_capture.h"
#include "gdi/dc_access.h"
#include "kernel/paths.h"
#include "mci/avi_media.h"
#include "user/window.h"

namespace {

constexpr char kWindowClass[] = "AVIVideoWindow";

enum class Mode { kStopped, kPlaying, kPaused };

struct AviDevice {
  MCIDEVICEID id = 0;
  AviMedia* media = nullptr;
  uint32_t frames = 0;
  double fps = 15;
  HWND window = nullptr;  // the video window
  HWND parent = nullptr;

  Mode mode = Mode::kStopped;
  bool waiting = false;   // a waiting play runs on the caller's thread
  uint32_t position = 0;  // the frame shown (or to show next when playing)
  uint32_t play_to = 0;   // exclusive end of the play
  bool fullscreen = false;
  RECT saved_rect{};             // the video window's place before a full-screen play
  HWND notify_window = nullptr;  // pending MM_MCINOTIFY, null when none
  DWORD time_format = MCI_FORMAT_FRAMES;
  DWORD speed = 1000;    // 1000 = normal
  int break_key = 0x03;  // VK_CANCEL (Ctrl+Break) until MCI_BREAK says otherwise; 0 = off
  HWND break_window = nullptr;
  YIELDPROC yield = nullptr;
  DWORD yield_data = 0;
  RECT source{};  // the part of the frame shown (left, top, right, bottom)
  RECT dest{};    // where in the window (left, top, right, bottom); empty = whole

  // Real-time pacing of a play: frame f is due at start_time + (f - start_frame) / rate.
  std::chrono::steady_clock::time_point start_time;
  uint32_t start_frame = 0;
  int64_t shown = -1;  // the frame last drawn into the window

  IDirectSound* sound_device = nullptr;
  IDirectSoundBuffer* sound = nullptr;
  uint32_t sound_rate = 0;
  uint32_t sound_align = 0;

  std::vector<uint32_t> pixels;  // the decoded frame, 0x00RRGGBB
};

std::mutex g_mutex;  // the device table; commands themselves run on the window thread
std::map<MCIDEVICEID, std::unique_ptr<AviDevice>> g_devices;
MCIDEVICEID g_next_id = 1;
bool g_class_registered = false;

AviDevice* FindDevice(MCIDEVICEID id) {
  std::lock_guard<std::mutex> lock(g_mutex);
  auto it = g_devices.find(id);
  return it == g_devices.end() ? nullptr : it->second.get();
}

AviDevice* DeviceOfWindow(HWND window) {
  std::lock_guard<std::mutex> lock(g_mutex);
  for (auto& [id, d] : g_devices)
    if (d->window == window) return d.get();
  return nullptr;
}

bool Headless() {
  return HostClockIsVirtual();
}

void Notify(AviDevice* d, WPARAM code) {
  if (!d->notify_window) return;
  PostMessageA(d->notify_window, MM_MCINOTIFY, code, static_cast<LPARAM>(d->id));
  d->notify_window = nullptr;
}

// The top-level window that shows the video window's pixels.
HWND TopLevelOf(HWND window) {
  HWND top = window;
  for (HostWindowRecord* w = HostWindowFind(top); w && w->parent; w = HostWindowFind(top))
    top = w->parent;
  return top;
}

// Frames <-> the device's time format.
uint32_t ToFrames(const AviDevice* d, DWORD value) {
  if (d->time_format == MCI_FORMAT_FRAMES) return value;
  return static_cast<uint32_t>(std::floor(value * d->fps / 1000.0 + 1e-9));
}
DWORD FromFrames(const AviDevice* d, uint32_t frames) {
  if (d->time_format == MCI_FORMAT_FRAMES) return frames;
  return static_cast<DWORD>(std::lround(frames * 1000.0 / d->fps));
}

// Draws frame into the video window's client surface, scaled from the source rectangle to the
// destination rectangle (nearest pixel).
void DrawFrame(AviDevice* d, uint32_t frame) {
  if (!AviMediaDecodeFrame(d->media, frame, &d->pixels)) return;
  d->shown = frame;
  PixelBuffer* surface = HostWindowSurface(d->window);
  if (!surface || surface->width == 0 || surface->height == 0) return;
  RECT to = d->dest;
  if (to.right <= to.left || to.bottom <= to.top) to = {0, 0, surface->width, surface->height};
  const RECT& from = d->source;
  int width = AviMediaWidth(d->media);
  int bytes = BytesPerPixel(surface->format);
  int tw = to.right - to.left, th = to.bottom - to.top;
  int sw = from.right - from.left, sh = from.bottom - from.top;
  std::vector<uint32_t> row(static_cast<size_t>(tw));
  for (int y = std::max(0, static_cast<int>(to.top));
       y < std::min(surface->height, static_cast<int>(to.bottom)); ++y) {
    int sy = from.top + static_cast<int>((static_cast<int64_t>(y - to.top) * sh) / th);
    const uint32_t* src = d->pixels.data() + static_cast<size_t>(sy) * width;
    uint8_t* out = surface->Row(y);
    for (int x = std::max(0, static_cast<int>(to.left));
         x < std::min(surface->width, static_cast<int>(to.right)); ++x) {
      int sx = from.left + static_cast<int>((static_cast<int64_t>(x - to.left) * sw) / tw);
      StorePixel(out + x * bytes, bytes, ArgbToPixel(surface->format, 0xFF000000u | src[sx]));
    }
  }
}

// Shows the video window's new picture: composited into its top-level window, which is
// presented (and captured, under the number of the frame it was).
void PresentWindow(AviDevice* d) {
  PixelBuffer* surface = HostWindowSurface(d->window);
  if (!surface) {
    HostClockPresent();
    return;
  }
  HostVideoPresent(d->window, *surface);
  if (PixelBuffer* shown = HostWindowSurface(TopLevelOf(d->window)))
    CaptureFrame(HostFrameCount() - 1, *shown);
}

double FramesPerSecondNow(const AviDevice* d) {
  return d->fps * d->speed / 1000.0;
}

void StartClock(AviDevice* d) {
  d->start_time = std::chrono::steady_clock::now();
  d->start_frame = d->position;
}

// The frame due now by real time (a real display), at least the position.
uint32_t DueFrame(const AviDevice* d) {
  double rate = FramesPerSecondNow(d);
  if (rate <= 0) return d->start_frame;
  double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - d->start_time).count();
  return d->start_frame + static_cast<uint32_t>(seconds * rate);
}

void StartSound(AviDevice* d) {
  if (!d->sound) return;
  double seconds = d->position / d->fps;
  DWORD offset = static_cast<DWORD>(seconds * d->sound_rate) * d->sound_align;
  DSBCAPS caps{};
  caps.dwSize = sizeof caps;
  d->sound->GetCaps(&caps);
  if (offset >= caps.dwBufferBytes) return;
  d->sound->SetCurrentPosition(offset);
  d->sound->SetFrequency(static_cast<DWORD>(
      std::clamp<double>(d->sound_rate * d->speed / 1000.0, DSBFREQUENCY_MIN, DSBFREQUENCY_MAX)));
  d->sound->Play(0, 0, 0);
}

void StopSound(AviDevice* d) {
  if (d->sound) d->sound->Stop();
}

// Leaves full-screen playback: the video window goes back to where it was.
void EndFullscreen(AviDevice* d) {
  if (!d->fullscreen) return;
  d->fullscreen = false;
  const RECT& r = d->saved_rect;
  MoveWindow(d->window, r.left, r.top, r.right - r.left, r.bottom - r.top, FALSE);
  if (d->shown >= 0) DrawFrame(d, static_cast<uint32_t>(d->shown));  // the resize cleared it
}

void StopPlay(AviDevice* d, WPARAM notify_code) {
  if (d->mode != Mode::kStopped) StopSound(d);
  d->mode = Mode::kStopped;
  EndFullscreen(d);
  Notify(d, notify_code);
}

// A play that reached its end.
void FinishPlay(AviDevice* d) {
  d->position = d->play_to;
  StopPlay(d, MCI_NOTIFY_SUCCESSFUL);
}

// Shows the next due frame of a play; false once the play has ended.
bool StepPlay(AviDevice* d) {
  if (d->position >= d->play_to) {
    FinishPlay(d);
    return false;
  }
  uint32_t frame = d->position;
  if (!Headless()) {
    // Real time: wait for the frame's moment, and skip frames that are already late.
    uint32_t due = DueFrame(d);
    if (due < frame) {
      double rate = FramesPerSecondNow(d);
      auto at = d->start_time + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                    std::chrono::duration<double>((frame - d->start_frame) / rate));
      std::this_thread::sleep_until(at);
    } else {
      frame = std::min(due, d->play_to - 1);
    }
  }
  DrawFrame(d, frame);
  PresentWindow(d);
  d->position = frame + 1;
  return true;
}

LRESULT CALLBACK VideoWindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_PAINT) return DefWindowProcA(window, message, wparam, lparam);
  PAINTSTRUCT paint;
  BeginPaint(window, &paint);
  EndPaint(window, &paint);
  AviDevice* d = DeviceOfWindow(window);
  if (!d) return 0;
  if (d->mode == Mode::kPlaying && !d->waiting) {
    // A play in the background: one frame a paint, and due again until the end.
    if (StepPlay(d)) InvalidateRect(window, nullptr, FALSE);
  } else if (d->shown >= 0) {
    DrawFrame(d, static_cast<uint32_t>(d->shown));
  }
  return 0;
}

bool EnsureWindowClass() {
  if (g_class_registered) return true;
  WNDCLASSEXA c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = VideoWindowProc;
  c.lpszClassName = kWindowClass;
  c.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  g_class_registered = RegisterClassExA(&c) != 0;
  return g_class_registered;
}

// Decodes the file's sound into a DirectSound buffer of its own device; none when the file has
// no sound or the sound cannot play.
void OpenSound(AviDevice* d, const std::string& path) {
  AviAudio audio;
  if (!AviMediaDecodeAudio(path, &audio)) return;
  if (audio.rate < DSBFREQUENCY_MIN || audio.rate > DSBFREQUENCY_MAX) return;
  size_t bytes = audio.samples.size() * 2;
  if (bytes < DSBSIZE_MIN || bytes > DSBSIZE_MAX) return;
  if (FAILED(DirectSoundCreate(nullptr, &d->sound_device, nullptr))) return;
  WAVEFORMATEX f{};
  f.wFormatTag = WAVE_FORMAT_PCM;
  f.nChannels = static_cast<WORD>(audio.channels);
  f.nSamplesPerSec = static_cast<DWORD>(audio.rate);
  f.wBitsPerSample = 16;
  f.nBlockAlign = static_cast<WORD>(2 * audio.channels);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  DSBUFFERDESC desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DSBCAPS_CTRLFREQUENCY | DSBCAPS_CTRLVOLUME | DSBCAPS_GETCURRENTPOSITION2;
  desc.dwBufferBytes = static_cast<DWORD>(bytes);
  desc.lpwfxFormat = &f;
  void *p1, *p2;
  DWORD n1, n2;
  if (FAILED(d->sound_device->CreateSoundBuffer(&desc, &d->sound, nullptr)) ||
      FAILED(d->sound->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0))) {
    if (d->sound) d->sound->Release();
    d->sound = nullptr;
    d->sound_device->Release();
    d->sound_device = nullptr;
    return;
  }
  std::memcpy(p1, audio.samples.data(), n1);
  d->sound->Unlock(p1, n1, p2, n2);
  d->sound_rate = f.nSamplesPerSec;
  d->sound_align = f.nBlockAlign;
}

void CloseDevice(AviDevice* d) {
  StopPlay(d, MCI_NOTIFY_ABORTED);
  if (d->sound) d->sound->Release();
  if (d->sound_device) d->sound_device->Release();
  if (d->window) DestroyWindow(d->window);
  AviMediaClose(d->media);
}

bool EqualsNoCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b)
    if (std::tolower(static_cast<unsigned char>(*a)) !=
        std::tolower(static_cast<unsigned char>(*b)))
      return false;
  return *a == *b;
}

bool EndsWithNoCase(const std::string& s, const char* suffix) {
  size_t n = std::strlen(suffix);
  return s.size() >= n && EqualsNoCase(s.c_str() + s.size() - n, suffix);
}

MCIERROR Open(DWORD_PTR flags, MCI_DGV_OPEN_PARMSA* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!(flags & MCI_OPEN_ELEMENT) || !p->lpstrElementName || !*p->lpstrElementName)
    return MCIERR_FILENAME_REQUIRED;
  std::string element = p->lpstrElementName;
  if (flags & MCI_OPEN_TYPE) {
    if (!p->lpstrDeviceType || !EqualsNoCase(p->lpstrDeviceType, "AVIVideo"))
      return MCIERR_INVALID_DEVICE_NAME;
  } else if (!EndsWithNoCase(element, ".avi")) {
    return MCIERR_EXTENSION_NOT_FOUND;
  }
  ResolvedPath path;
  DWORD error = 0;
  if (!ResolveSjisPath(element.c_str(), &path, &error) || !path.exists)
    return MCIERR_FILE_NOT_FOUND;
  auto d = std::make_unique<AviDevice>();
  d->media = AviMediaOpen(path.host_path);
  if (!d->media) return MCIERR_INVALID_FILE;
  d->frames = AviMediaFrameCount(d->media);
  d->fps = AviMediaFramesPerSecond(d->media);
  int width = AviMediaWidth(d->media), height = AviMediaHeight(d->media);
  d->source = {0, 0, width, height};
  d->parent = (flags & MCI_DGV_OPEN_PARENT) ? p->hWndParent : nullptr;
  DWORD style = (flags & MCI_DGV_OPEN_WS) ? p->dwStyle : (d->parent ? WS_CHILD : WS_POPUP);
  if (!EnsureWindowClass()) {
    AviMediaClose(d->media);
    return MCIERR_INTERNAL;
  }
  d->window = CreateWindowExA(0, kWindowClass, "", style, 0, 0, width, height, d->parent, nullptr,
                              nullptr, nullptr);
  if (!d->window) {
    AviMediaClose(d->media);
    return MCIERR_INTERNAL;
  }
  OpenSound(d.get(), path.host_path);
  std::lock_guard<std::mutex> lock(g_mutex);
  d->id = g_next_id++;
  p->wDeviceID = d->id;
  if (flags & MCI_NOTIFY) {
    PostMessageA(reinterpret_cast<HWND>(p->dwCallback), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL,
                 static_cast<LPARAM>(d->id));
  }
  g_devices[d->id] = std::move(d);
  return 0;
}

// The pending notification of a new command with MCI_NOTIFY replaces the old one.
void TakeNotify(AviDevice* d, DWORD_PTR flags, DWORD_PTR callback) {
  if (!(flags & MCI_NOTIFY)) return;
  Notify(d, MCI_NOTIFY_SUPERSEDED);
  d->notify_window = reinterpret_cast<HWND>(callback);
}

// Runs a play on the caller's thread until it ends, the break key is down or the yield
// procedure says stop.
void RunWaitingPlay(AviDevice* d) {
  MCIDEVICEID id = d->id;
  d->waiting = true;
  while (d->mode == Mode::kPlaying) {
    if (!StepPlay(d)) break;
    // The thread's messages, a bounded number a frame: a window that never validates itself
    // keeps a WM_PAINT due for ever.
    MSG msg;
    for (int i = 0; i < 64 && PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE); ++i) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    if (!FindDevice(id)) return;  // closed by a message handler
    if (d->yield && d->yield(id, d->yield_data) != 0) {
      StopPlay(d, MCI_NOTIFY_ABORTED);
      break;
    }
    if (d->break_key && (GetAsyncKeyState(d->break_key) & 0x8000)) {
      StopPlay(d, MCI_NOTIFY_ABORTED);
      break;
    }
  }
  d->waiting = false;
}

MCIERROR Play(AviDevice* d, DWORD_PTR flags, MCI_PLAY_PARMS* p) {
  if ((flags & (MCI_NOTIFY | MCI_FROM | MCI_TO)) && !p) return MCIERR_NULL_PARAMETER_BLOCK;
  uint32_t from = (flags & MCI_FROM) ? ToFrames(d, p->dwFrom) : d->position;
  uint32_t to = (flags & MCI_TO) ? ToFrames(d, p->dwTo) : d->frames;
  if (from >= d->frames && !(flags & MCI_TO)) from = 0;  // played to the end: start again
  if (from > d->frames || to > d->frames || from > to) return MCIERR_OUTOFRANGE;
  TakeNotify(d, flags, p ? p->dwCallback : 0);
  StopSound(d);
  d->position = from;
  d->play_to = to;
  d->mode = Mode::kPlaying;
  if ((flags & MCI_MCIAVI_PLAY_FULLSCREEN) && !d->fullscreen && d->parent) {
    GetWindowRect(d->window, &d->saved_rect);
    POINT origin{d->saved_rect.left, d->saved_rect.top};
    ScreenToClient(d->parent, &origin);
    d->saved_rect = {origin.x, origin.y, origin.x + d->saved_rect.right - d->saved_rect.left,
                     origin.y + d->saved_rect.bottom - d->saved_rect.top};
    RECT client;
    GetClientRect(d->parent, &client);
    MoveWindow(d->window, 0, 0, client.right, client.bottom, FALSE);
    d->fullscreen = true;
  }
  ShowWindow(d->window, SW_SHOW);
  StartClock(d);
  StartSound(d);
  if (flags & MCI_WAIT) {
    RunWaitingPlay(d);
  } else {
    InvalidateRect(d->window, nullptr, FALSE);  // the first frame comes with the next paint
  }
  return 0;
}

MCIERROR Seek(AviDevice* d, DWORD_PTR flags, MCI_SEEK_PARMS* p) {
  if (!(flags & MCI_TO)) return MCIERR_MISSING_PARAMETER;
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  uint32_t to = ToFrames(d, p->dwTo);
  if (to > d->frames) return MCIERR_OUTOFRANGE;
  StopPlay(d, MCI_NOTIFY_ABORTED);
  TakeNotify(d, flags, p->dwCallback);
  d->position = to;
  if (to < d->frames) DrawFrame(d, to);
  Notify(d, MCI_NOTIFY_SUCCESSFUL);
  return 0;
}

MCIERROR Status(AviDevice* d, DWORD_PTR flags, MCI_STATUS_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!(flags & MCI_STATUS_ITEM)) return MCIERR_MISSING_PARAMETER;
  switch (p->dwItem) {
    case MCI_STATUS_LENGTH:
      p->dwReturn = FromFrames(d, d->frames);
      break;
    case MCI_STATUS_POSITION:
      p->dwReturn = FromFrames(d, d->position);
      break;
    case MCI_STATUS_MODE:
      p->dwReturn = d->mode == Mode::kPlaying  ? MCI_MODE_PLAY
                    : d->mode == Mode::kPaused ? MCI_MODE_PAUSE
                                               : MCI_MODE_STOP;
      break;
    case MCI_STATUS_TIME_FORMAT:
      p->dwReturn = d->time_format;
      break;
    case MCI_DGV_STATUS_HWND:
      p->dwReturn = HandleValue(d->window);
      break;
    case MCI_DGV_STATUS_HPAL:
      p->dwReturn = 0;
      break;  // true-colour video: no palette
    case MCI_DGV_STATUS_SPEED:
      p->dwReturn = d->speed;
      break;
    default:
      return MCIERR_UNSUPPORTED_FUNCTION;
  }
  return 0;
}

MCIERROR Set(AviDevice* d, DWORD_PTR flags, MCI_DGV_SET_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (flags & MCI_SET_TIME_FORMAT) {
    if (p->dwTimeFormat != MCI_FORMAT_FRAMES && p->dwTimeFormat != MCI_FORMAT_MILLISECONDS)
      return MCIERR_BAD_TIME_FORMAT;
    d->time_format = p->dwTimeFormat;
  }
  if (flags & MCI_DGV_SET_SPEED) {
    d->speed = p->dwSpeed;
    if (d->mode == Mode::kPlaying) {
      StartClock(d);
      StartSound(d);
    }
  }
  return 0;
}

MCIERROR Put(AviDevice* d, DWORD_PTR flags, MCI_DGV_PUT_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!(flags & MCI_DGV_RECT)) return MCIERR_MISSING_PARAMETER;
  // MCI rectangles are left, top, width, height.
  RECT r = {p->rc.left, p->rc.top, p->rc.left + p->rc.right, p->rc.top + p->rc.bottom};
  if (p->rc.right < 0 || p->rc.bottom < 0) return MCIERR_OUTOFRANGE;
  if (flags & MCI_DGV_PUT_SOURCE) {
    int w = AviMediaWidth(d->media), h = AviMediaHeight(d->media);
    if (r.left < 0 || r.top < 0 || r.right > w || r.bottom > h || r.right <= r.left ||
        r.bottom <= r.top)
      return MCIERR_OUTOFRANGE;
    d->source = r;
  }
  if (flags & MCI_DGV_PUT_DESTINATION) d->dest = r;
  if (flags & (MCI_DGV_PUT_CLIENT | MCI_DGV_PUT_WINDOW))
    MoveWindow(d->window, r.left, r.top, r.right - r.left, r.bottom - r.top, TRUE);
  if (d->shown >= 0) DrawFrame(d, static_cast<uint32_t>(d->shown));
  return 0;
}

MCIERROR Update(AviDevice* d, DWORD_PTR flags, MCI_DGV_UPDATE_PARMS* p) {
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (!(flags & MCI_DGV_UPDATE_HDC)) return MCIERR_MISSING_PARAMETER;
  PixelBuffer* target = DcPixels(p->hDC);
  if (!target) return MCIERR_INTERNAL;
  uint32_t frame = d->shown >= 0 ? static_cast<uint32_t>(d->shown) : d->position;
  if (frame >= d->frames || !AviMediaDecodeFrame(d->media, frame, &d->pixels)) return 0;
  // The frame, scaled into the given rectangle of the DC (the whole DC without MCI_DGV_RECT).
  RECT r = {0, 0, target->width, target->height};
  if (flags & MCI_DGV_RECT)
    r = {p->rc.left, p->rc.top, p->rc.left + p->rc.right, p->rc.top + p->rc.bottom};
  int width = AviMediaWidth(d->media), height = AviMediaHeight(d->media);
  int bytes = BytesPerPixel(target->format);
  int rw = r.right - r.left, rh = r.bottom - r.top;
  if (rw <= 0 || rh <= 0) return 0;
  for (int y = std::max(0, static_cast<int>(r.top));
       y < std::min(target->height, static_cast<int>(r.bottom)); ++y) {
    int sy = static_cast<int>(static_cast<int64_t>(y - r.top) * height / rh);
    for (int x = std::max(0, static_cast<int>(r.left));
         x < std::min(target->width, static_cast<int>(r.right)); ++x) {
      int sx = static_cast<int>(static_cast<int64_t>(x - r.left) * width / rw);
      uint32_t argb = 0xFF000000u | d->pixels[static_cast<size_t>(sy) * width + sx];
      StorePixel(target->Row(y) + x * bytes, bytes, ArgbToPixel(target->format, argb));
    }
  }
  return 0;
}

MCIERROR Break(AviDevice* d, DWORD_PTR flags, MCI_BREAK_PARMS* p) {
  if (flags & MCI_BREAK_OFF) {
    d->break_key = 0;
    return 0;
  }
  if (!p) return MCIERR_NULL_PARAMETER_BLOCK;
  if (flags & MCI_BREAK_KEY) d->break_key = p->nVirtKey;
  if (flags & MCI_BREAK_HWND) d->break_window = p->hwndBreak;
  return 0;
}

const char* CommandName(UINT command) {
  switch (command) {
    case MCI_OPEN: return "MCI_OPEN";
    case MCI_CLOSE: return "MCI_CLOSE";
    case MCI_PLAY: return "MCI_PLAY";
    case MCI_SEEK: return "MCI_SEEK";
    case MCI_STOP: return "MCI_STOP";
    case MCI_PAUSE: return "MCI_PAUSE";
    case MCI_SET: return "MCI_SET";
    case MCI_STEP: return "MCI_STEP";
    case MCI_BREAK: return "MCI_BREAK";
    case MCI_STATUS: return "MCI_STATUS";
    case MCI_PUT: return "MCI_PUT";
    case MCI_UPDATE: return "MCI_UPDATE";
    case MCI_RESUME: return "MCI_RESUME";
    default: return "unknown";
  }
}

MCIERROR SendCommand(MCIDEVICEID device, UINT command, DWORD_PTR flags, DWORD_PTR parameters) {
  int64_t injected;
  if (HostShouldFail("mciSendCommandA", &injected)) return static_cast<MCIERROR>(injected);
  if (command == MCI_OPEN) return Open(flags, reinterpret_cast<MCI_DGV_OPEN_PARMSA*>(parameters));
  AviDevice* d = FindDevice(device);
  if (!d) return MCIERR_INVALID_DEVICE_ID;
  auto* generic = reinterpret_cast<MCI_GENERIC_PARMS*>(parameters);
  MCIERROR result = 0;
  switch (command) {
    case MCI_CLOSE: {
      CloseDevice(d);
      std::unique_ptr<AviDevice> gone;
      {
        std::lock_guard<std::mutex> lock(g_mutex);
        gone = std::move(g_devices[device]);
        g_devices.erase(device);
      }
      if ((flags & MCI_NOTIFY) && generic)
        PostMessageA(reinterpret_cast<HWND>(generic->dwCallback), MM_MCINOTIFY,
                     MCI_NOTIFY_SUCCESSFUL, static_cast<LPARAM>(device));
      return 0;
    }
    case MCI_PLAY:
      return Play(d, flags, reinterpret_cast<MCI_PLAY_PARMS*>(parameters));
    case MCI_SEEK:
      return Seek(d, flags, reinterpret_cast<MCI_SEEK_PARMS*>(parameters));
    case MCI_STOP:
      StopPlay(d, MCI_NOTIFY_ABORTED);
      break;
    case MCI_PAUSE:
      if (d->mode == Mode::kPlaying) {
        StopSound(d);
        d->mode = Mode::kPaused;
      }
      break;
    case MCI_RESUME:
      if (d->mode == Mode::kPaused) {
        d->mode = Mode::kPlaying;
        StartClock(d);
        StartSound(d);
        InvalidateRect(d->window, nullptr, FALSE);
      }
      break;
    case MCI_STATUS:
      return Status(d, flags, reinterpret_cast<MCI_STATUS_PARMS*>(parameters));
    case MCI_SET:
      result = Set(d, flags, reinterpret_cast<MCI_DGV_SET_PARMS*>(parameters));
      break;
    case MCI_PUT:
      result = Put(d, flags, reinterpret_cast<MCI_DGV_PUT_PARMS*>(parameters));
      break;
    case MCI_UPDATE:
      result = Update(d, flags, reinterpret_cast<MCI_DGV_UPDATE_PARMS*>(parameters));
      break;
    case MCI_BREAK:
      return Break(d, flags, reinterpret_cast<MCI_BREAK_PARMS*>(parameters));
    default:
      return MCIERR_UNRECOGNIZED_COMMAND;
  }
  // Commands that end at once notify at once.
  if (result == 0 && (flags & MCI_NOTIFY) && generic) {
    PostMessageA(reinterpret_cast<HWND>(generic->dwCallback), MM_MCINOTIFY, MCI_NOTIFY_SUCCESSFUL,
                 static_cast<LPARAM>(device));
  }
  return result;
}

}  // namespace

// Every command goes to the capture log once it has returned, with the device it went to (the
// new one for MCI_OPEN), its flags and its result.
MCIERROR WINAPI mciSendCommandA(MCIDEVICEID device, UINT command, DWORD_PTR flags,
                                DWORD_PTR parameters) {
  MCIERROR result = SendCommand(device, command, flags, parameters);
  if (command == MCI_OPEN && result == 0 && parameters)
    device = reinterpret_cast<MCI_DGV_OPEN_PARMSA*>(parameters)->wDeviceID;
  HostCaptureEvent("mci", "cmd=%s id=%u flags=0x%08lx result=%lu", CommandName(command), device,
                   static_cast<unsigned long>(flags), static_cast<unsigned long>(result));
  return result;
}

BOOL WINAPI mciSetYieldProc(MCIDEVICEID device, YIELDPROC proc, DWORD data) {
  AviDevice* d = FindDevice(device);
  if (!d) return FALSE;
  d->yield = proc;
  d->yield_data = data;
  return TRUE;
}
