// The SDL window backend: one SDL window per shown top-level window, frames scaled into it with
// their aspect kept (letterboxed), the keyboard, the pointer and the joysticks. SDL's relative
// mouse mode is never turned on, so the pointer is never grabbed: a DirectInput mouse reads the
// sum of SDL's motion instead. In a window on the desktop the desktop's pointer is the player's:
// SetCursorPos moves only the pointer the program sees (kept as an offset from the desktop's),
// so the player can always take the pointer out, and a window manager's drag is never fought.
// Only a full-screen window has the real pointer moved, and only it stays above other windows.
#include <SDL.h>

#include <cstring>
#include <map>

#include "backend/backend.h"
#include "core/settings.h"

// Last: the X11 headers it brings define macros (None, Bool, Status) that would clash above.
#include <SDL_syswm.h>

namespace {

struct SdlWindow {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  SDL_Texture* texture = nullptr;
  int texture_width = 0, texture_height = 0;
  PixelFormat texture_format = PixelFormat::kX8R8G8B8;
  RECT rect = {0, 0, 0, 0};  // host screen coordinates
  bool full_screen = false;  // covers the emulated screen: shown on the whole desktop
  // Windowed only (both 0 in full screen): the program's pointer minus the desktop's, set by
  // SetCursorPos, and the desktop point of the last pointer position the host was told of, so
  // that the offset is taken against the same motion the events report.
  POINT pointer_offset = {0, 0};
  POINT last_desktop = {0, 0};
  bool last_desktop_known = false;
};

struct SdlState {
  bool started = false;
  std::map<HWND, SdlWindow> windows;
  std::map<int, SDL_Joystick*> joysticks;  // slot -> open stick
};

SdlState g_sdl;

bool Start() {
  if (g_sdl.started) return true;
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  // Ctrl-C in the terminal ends the program at once, as it ends any other: SDL's own handler
  // would turn it into a close request that nobody reads while a dialog or a box is up.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK) != 0) {
    std::fprintf(stderr, "host: SDL video: %s\n", SDL_GetError());
    return false;
  }
  g_sdl.started = true;
  return true;
}

// A display for the windows: SDL started on a driver that shows something. When nothing was
// asked for (SDL_VIDEODRIVER), SDL falls back to its offscreen driver where no display answers,
// and windows there would be seen by nobody.
bool OpenDisplay() {
  if (!Start()) return false;
  const char* driver = SDL_GetCurrentVideoDriver();
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  bool unseen =
      driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
  if (!unseen || (asked && *asked)) return true;
  std::fprintf(stderr, "host: SDL video: no display answers (only SDL's %s driver started)\n",
               driver);
  SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_JOYSTICK);
  g_sdl.started = false;
  return false;
}

// DirectInput scan codes of SDL's scancodes (USB usage order).
int ScanCodeOf(SDL_Scancode s) {
  if (s >= SDL_SCANCODE_A && s <= SDL_SCANCODE_Z) {
    static const int kLetters[26] = {0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17,
                                     0x24, 0x25, 0x26, 0x32, 0x31, 0x18, 0x19, 0x10, 0x13,
                                     0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C};
    return kLetters[s - SDL_SCANCODE_A];
  }
  if (s >= SDL_SCANCODE_1 && s <= SDL_SCANCODE_0) return 0x02 + (s - SDL_SCANCODE_1);
  if (s >= SDL_SCANCODE_F1 && s <= SDL_SCANCODE_F10) return 0x3B + (s - SDL_SCANCODE_F1);
  switch (s) {
    case SDL_SCANCODE_ESCAPE:
      return 0x01;
    case SDL_SCANCODE_MINUS:
      return 0x0C;
    case SDL_SCANCODE_EQUALS:
      return 0x0D;
    case SDL_SCANCODE_BACKSPACE:
      return 0x0E;
    case SDL_SCANCODE_TAB:
      return 0x0F;
    case SDL_SCANCODE_LEFTBRACKET:
      return 0x1A;
    case SDL_SCANCODE_RIGHTBRACKET:
      return 0x1B;
    case SDL_SCANCODE_RETURN:
      return 0x1C;
    case SDL_SCANCODE_LCTRL:
      return 0x1D;
    case SDL_SCANCODE_SEMICOLON:
      return 0x27;
    case SDL_SCANCODE_APOSTROPHE:
      return 0x28;
    case SDL_SCANCODE_GRAVE:
      return 0x29;
    case SDL_SCANCODE_LSHIFT:
      return 0x2A;
    case SDL_SCANCODE_BACKSLASH:
      return 0x2B;
    case SDL_SCANCODE_COMMA:
      return 0x33;
    case SDL_SCANCODE_PERIOD:
      return 0x34;
    case SDL_SCANCODE_SLASH:
      return 0x35;
    case SDL_SCANCODE_RSHIFT:
      return 0x36;
    case SDL_SCANCODE_KP_MULTIPLY:
      return 0x37;
    case SDL_SCANCODE_LALT:
      return 0x38;
    case SDL_SCANCODE_SPACE:
      return 0x39;
    case SDL_SCANCODE_CAPSLOCK:
      return 0x3A;
    case SDL_SCANCODE_F11:
      return 0x57;
    case SDL_SCANCODE_F12:
      return 0x58;
    case SDL_SCANCODE_KP_ENTER:
      return 0x9C;
    case SDL_SCANCODE_RCTRL:
      return 0x9D;
    case SDL_SCANCODE_RALT:
      return 0xB8;
    case SDL_SCANCODE_PAUSE:
      return 0xC5;
    case SDL_SCANCODE_HOME:
      return 0xC7;
    case SDL_SCANCODE_UP:
      return 0xC8;
    case SDL_SCANCODE_PAGEUP:
      return 0xC9;
    case SDL_SCANCODE_LEFT:
      return 0xCB;
    case SDL_SCANCODE_RIGHT:
      return 0xCD;
    case SDL_SCANCODE_END:
      return 0xCF;
    case SDL_SCANCODE_DOWN:
      return 0xD0;
    case SDL_SCANCODE_PAGEDOWN:
      return 0xD1;
    case SDL_SCANCODE_INSERT:
      return 0xD2;
    case SDL_SCANCODE_DELETE:
      return 0xD3;
    default:
      return 0;
  }
}

HWND WindowOfId(Uint32 id) {
  for (auto& [hwnd, w] : g_sdl.windows)
    if (w.window && SDL_GetWindowID(w.window) == id) return hwnd;
  return nullptr;
}

// Where the host screen lies in the SDL window: scale and offset (letterboxed full screen).
void ViewOf(const SdlWindow& w, float* scale, int* off_x, int* off_y) {
  *scale = 1;
  *off_x = *off_y = 0;
  if (!w.full_screen) return;
  int dw = 0, dh = 0;
  SDL_GetWindowSize(w.window, &dw, &dh);
  int sw = w.rect.right - w.rect.left, sh = w.rect.bottom - w.rect.top;
  if (sw <= 0 || sh <= 0) return;
  *scale = std::min(static_cast<float>(dw) / sw, static_cast<float>(dh) / sh);
  *off_x = static_cast<int>((dw - sw * *scale) / 2);
  *off_y = static_cast<int>((dh - sh * *scale) / 2);
}

// An SDL window point in host screen coordinates.
POINT ToScreen(const SdlWindow& w, int x, int y) {
  float scale;
  int ox, oy;
  ViewOf(w, &scale, &ox, &oy);
  if (!w.full_screen) {
    int wx = 0, wy = 0;
    SDL_GetWindowPosition(w.window, &wx, &wy);
    return {wx + x, wy + y};
  }
  return {w.rect.left + static_cast<LONG>((x - ox) / scale),
          w.rect.top + static_cast<LONG>((y - oy) / scale)};
}

// Where the real pointer is now, asked of the display (not SDL's last event), relative to w's
// top-left corner; true when it lies inside the window.
bool PointerInWindow(const SdlWindow& w, int* x, int* y) {
  int gx = 0, gy = 0, wx = 0, wy = 0, ww = 0, wh = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  SDL_GetWindowPosition(w.window, &wx, &wy);
  SDL_GetWindowSize(w.window, &ww, &wh);
  *x = gx - wx;
  *y = gy - wy;
  return *x >= 0 && *y >= 0 && *x < ww && *y < wh;
}

// Tells the host where the program's pointer is, from a point relative to w's top-left corner:
// in full screen the real pointer's place, in a window that place moved by the offset that
// SetCursorPos left, so that it reads the point set plus the player's motion since.
void ReportPointer(SdlWindow& w, int x, int y) {
  POINT p = ToScreen(w, x, y);
  if (!w.full_screen) {
    w.last_desktop = p;
    w.last_desktop_known = true;
    p.x += w.pointer_offset.x;
    p.y += w.pointer_offset.y;
  }
  HostEvents().pointer(p.x, p.y);
}

void DesktopSize(int* width, int* height) {
  const HostSettings& settings = GetHostSettings();
  if (settings.desktop_width > 0) {
    *width = settings.desktop_width;
    *height = settings.desktop_height;
    return;
  }
  *width = 1024;
  *height = 768;
  if (!Start()) return;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
    *width = mode.w;
    *height = mode.h;
  }
}

void Pump() {
  if (!g_sdl.started) return;
  SDL_Event e;
  while (SDL_PollEvent(&e)) {
    switch (e.type) {
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        if (e.key.repeat) break;
        int dik = ScanCodeOf(e.key.keysym.scancode);
        HostEvents().key(dik, e.type == SDL_KEYDOWN);
        break;
      }
      case SDL_MOUSEMOTION: {
        HWND hwnd = WindowOfId(e.motion.windowID);
        HostEvents().motion(e.motion.xrel, e.motion.yrel, 0);
        if (hwnd) ReportPointer(g_sdl.windows[hwnd], e.motion.x, e.motion.y);
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        int vk = e.button.button == SDL_BUTTON_LEFT     ? VK_LBUTTON
                 : e.button.button == SDL_BUTTON_RIGHT  ? VK_RBUTTON
                 : e.button.button == SDL_BUTTON_MIDDLE ? VK_MBUTTON
                                                        : 0;
        if (vk) HostEvents().button(vk, e.type == SDL_MOUSEBUTTONDOWN);
        break;
      }
      case SDL_MOUSEWHEEL:
        HostEvents().motion(0, 0, e.wheel.y * 120);
        break;
      case SDL_WINDOWEVENT: {
        HWND hwnd = WindowOfId(e.window.windowID);
        // SDL's last motion before the pointer left is clamped to the window's edge: the host
        // learns where the pointer really went, outside, so it does not bring it back.
        if (e.window.event == SDL_WINDOWEVENT_LEAVE && hwnd) {
          const SdlWindow& w = g_sdl.windows[hwnd];
          int x, y;
          if (w.window && !PointerInWindow(w, &x, &y)) ReportPointer(g_sdl.windows[hwnd], x, y);
        }
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_GAINED && hwnd) HostEvents().focus_gained(hwnd);
        if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST && hwnd) HostEvents().focus_lost(hwnd);
        if (e.window.event == SDL_WINDOWEVENT_CLOSE) HostEvents().close_requested();
        break;
      }
      case SDL_QUIT:
        HostEvents().close_requested();
        break;
      default:
        break;
    }
  }
}

bool Wait(int ms) {
  if (!Start()) return false;
  SDL_WaitEventTimeout(nullptr, ms);
  return true;
}

void PlaceWindow(HWND hwnd, const RECT& rect, bool visible, bool topmost, const char* title,
                 SIZE screen) {
  int width = rect.right - rect.left, height = rect.bottom - rect.top;
  auto it = g_sdl.windows.find(hwnd);
  if (!visible || width <= 0 || height <= 0) {
    if (it != g_sdl.windows.end() && it->second.window) SDL_HideWindow(it->second.window);
    return;
  }
  if (!Start()) return;
  SdlWindow& w = g_sdl.windows[hwnd];
  const int screen_w = screen.cx, screen_h = screen.cy;
  int desk_w = 0, desk_h = 0;
  DesktopSize(&desk_w, &desk_h);
  // A window that covers the whole screen of an emulated mode is the full-screen game window.
  bool full = (screen_w != desk_w || screen_h != desk_h) && rect.left <= 0 && rect.top <= 0 &&
              rect.right >= screen_w && rect.bottom >= screen_h;
  if (!w.window) {
    Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_BORDERLESS;
    // A window manager reads the state a window is first shown with; asked later it may not
    // follow (openbox was seen to leave a full-screen window below a later request).
    if (topmost && full) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    w.window = SDL_CreateWindow(title, rect.left, rect.top, width, height, flags);
    if (!w.window) {
      std::fprintf(stderr, "host: SDL window: %s\n", SDL_GetError());
      g_sdl.windows.erase(hwnd);
      return;
    }
    w.renderer = SDL_CreateRenderer(w.window, -1, 0);
  }
  w.rect = rect;
  SDL_SetWindowTitle(w.window, title);
  if (full != w.full_screen) {
    SDL_SetWindowFullscreen(w.window, full ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    w.full_screen = full;
    w.pointer_offset = {0, 0};
    w.last_desktop_known = false;
  }
  if (!full) {
    SDL_SetWindowSize(w.window, width, height);
    SDL_SetWindowPosition(w.window, rect.left, rect.top);
  }
  SDL_ShowWindow(w.window);
  // A topmost window stays above the others only while it fills the desktop: a window among
  // others that stayed above them would hide the one the player turns to, which then takes the
  // keys unseen. A window made in one state and placed in the other changes here.
  SDL_SetWindowAlwaysOnTop(w.window, topmost && full ? SDL_TRUE : SDL_FALSE);
  SDL_RaiseWindow(w.window);
}

void DestroyWindow(HWND hwnd) {
  auto it = g_sdl.windows.find(hwnd);
  if (it == g_sdl.windows.end()) return;
  if (it->second.texture) SDL_DestroyTexture(it->second.texture);
  if (it->second.renderer) SDL_DestroyRenderer(it->second.renderer);
  if (it->second.window) SDL_DestroyWindow(it->second.window);
  g_sdl.windows.erase(it);
}

Uint32 SdlFormat(PixelFormat format) {
  switch (format) {
    case PixelFormat::kR5G6B5:
      return SDL_PIXELFORMAT_RGB565;
    case PixelFormat::kX1R5G5B5:
    case PixelFormat::kA1R5G5B5:
      return SDL_PIXELFORMAT_RGB555;
    case PixelFormat::kA4R4G4B4:
      return SDL_PIXELFORMAT_ARGB4444;
    case PixelFormat::kR8G8B8:
      return SDL_PIXELFORMAT_BGR24;  // bytes B, G, R
    default:
      return SDL_PIXELFORMAT_RGB888;  // 32-bit X8R8G8B8
  }
}

void Present(HWND hwnd, const PixelBuffer& frame) {
  auto it = g_sdl.windows.find(hwnd);
  if (it == g_sdl.windows.end() || !it->second.renderer || frame.width <= 0 || frame.height <= 0)
    return;
  SdlWindow& w = it->second;
  if (!w.texture || w.texture_width != frame.width || w.texture_height != frame.height ||
      w.texture_format != frame.format) {
    if (w.texture) SDL_DestroyTexture(w.texture);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "linear");
    w.texture = SDL_CreateTexture(w.renderer, SdlFormat(frame.format), SDL_TEXTUREACCESS_STREAMING,
                                  frame.width, frame.height);
    w.texture_width = frame.width;
    w.texture_height = frame.height;
    w.texture_format = frame.format;
  }
  if (!w.texture) return;
  SDL_UpdateTexture(w.texture, nullptr, frame.storage.data(), frame.pitch);
  int dw = 0, dh = 0;
  SDL_GetRendererOutputSize(w.renderer, &dw, &dh);
  float scale =
      std::min(static_cast<float>(dw) / frame.width, static_cast<float>(dh) / frame.height);
  SDL_Rect dst = {static_cast<int>((dw - frame.width * scale) / 2),
                  static_cast<int>((dh - frame.height * scale) / 2),
                  static_cast<int>(frame.width * scale), static_cast<int>(frame.height * scale)};
  SDL_SetRenderDrawColor(w.renderer, 0, 0, 0, 255);
  SDL_RenderClear(w.renderer);
  SDL_RenderCopy(w.renderer, w.texture, nullptr, &dst);
  SDL_RenderPresent(w.renderer);
}

// Moves the pointer to a point of window. On X the display server itself moves it only if it is
// still inside the window when the request arrives, so a user who moves it out just after the
// host looked is never pulled back; elsewhere SDL moves it.
void MovePointerIfInside(SDL_Window* window, int x, int y) {
#if defined(SDL_VIDEO_DRIVER_X11)
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11) {
    ::Window xwindow = info.info.x11.window;
    XWarpPointer(info.info.x11.display, xwindow, xwindow, 0, 0, 0, 0, x, y);
    XSync(info.info.x11.display, False);
    return;
  }
#endif
  SDL_WarpMouseInWindow(window, x, y);
}

// The motion event a warp made: to the warped-to point of its window, the first one only.
struct WarpMotion {
  Uint32 window_id;
  int x, y;
  bool dropped;
};

int KeepAllButWarpMotion(void* data, SDL_Event* e) {
  auto* warp = static_cast<WarpMotion*>(data);
  if (warp->dropped || e->type != SDL_MOUSEMOTION || e->motion.windowID != warp->window_id ||
      e->motion.x != warp->x || e->motion.y != warp->y)
    return 1;
  warp->dropped = true;
  return 0;
}

bool SetPointer(HWND focus, int x, int y, bool inside) {
  auto it = g_sdl.windows.find(focus);
  if (it == g_sdl.windows.end() || !it->second.window) return false;
  SdlWindow& w = it->second;
  if (!w.full_screen) {
    // The desktop's pointer stays where the player has it: only the offset moves, against the
    // last place the events reported (or the display's pointer before any came).
    if (!w.last_desktop_known) {
      int gx = 0, gy = 0;
      SDL_GetGlobalMouseState(&gx, &gy);
      w.last_desktop = {gx, gy};
      w.last_desktop_known = true;
    }
    w.pointer_offset = {x - w.last_desktop.x, y - w.last_desktop.y};
    return true;
  }
  if (!inside) return false;
  // The user may have moved the pointer out since the host last heard of it: it stays out.
  int now_x, now_y;
  SDL_PumpEvents();
  if (!PointerInWindow(w, &now_x, &now_y)) return false;
  float scale;
  int ox, oy;
  ViewOf(w, &scale, &ox, &oy);
  int px = ox + static_cast<int>((x - w.rect.left) * scale);
  int py = oy + static_cast<int>((y - w.rect.top) * scale);
  MovePointerIfInside(w.window, px, py);
  // The warp's own motion event is not the user's: drop it so that DirectInput does not see it,
  // and keep every move the user made, before the warp or since, so the host sees them all.
  SDL_PumpEvents();
  WarpMotion warp = {SDL_GetWindowID(w.window), px, py, false};
  SDL_FilterEvents(KeepAllButWarpMotion, &warp);
  return true;
}

void ShowPointer(bool visible) {
  if (g_sdl.started) SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE);
}

void TextInput(bool enabled) {
  if (!g_sdl.started) return;
  if (enabled)
    SDL_StartTextInput();
  else
    SDL_StopTextInput();
}

HostJoystickReading Joystick(int slot) {
  HostJoystickReading r;
  if (!Start() || slot < 0 || slot >= SDL_NumJoysticks()) return r;
  SDL_Joystick*& stick = g_sdl.joysticks[slot];
  if (stick && !SDL_JoystickGetAttached(stick)) {
    SDL_JoystickClose(stick);
    stick = nullptr;
  }
  if (!stick) stick = SDL_JoystickOpen(slot);
  if (!stick) return r;
  SDL_JoystickUpdate();
  r.plugged = true;
  r.axes = SDL_JoystickNumAxes(stick);
  r.buttons = SDL_JoystickNumButtons(stick);
  const char* name = SDL_JoystickName(stick);
  r.name = name ? name : "";
  // SDL axes run -32768 .. 32767; the multimedia joystick reads 0 .. 65535.
  auto axis = [&](int i) -> uint32_t {
    return i < r.axes ? static_cast<uint32_t>(SDL_JoystickGetAxis(stick, i) + 32768) : 32767;
  };
  r.x = axis(0);
  r.y = axis(1);
  r.z = axis(2);
  for (int b = 0; b < r.buttons && b < 32; ++b)
    if (SDL_JoystickGetButton(stick, b)) r.button_bits |= 1u << b;
  return r;
}

}  // namespace

const HostWindowBackend kSdlWindowBackend = {
    "sdl",         OpenDisplay, DesktopSize, Pump,        Wait,      PlaceWindow,
    DestroyWindow, Present,     SetPointer,  ShowPointer, TextInput, Joystick,
};
