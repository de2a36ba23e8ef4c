/*
 * Keeps the host's single input state under one recursive mutex: keys by scan code or virtual key,
 * mouse buttons, the pointer, summed motion and focus losses. Each change is posted as a window
 * message to the focus window. Backend events arrive through the event sink registered during
 * static initialization. Scripted events arrive through PlayFrame, which calls the same HostInput
 * entry points, so both sources update the same state. HostKeyIsDown, HostKeyboardState and
 * HostTakeMouseMotion serve polling and DirectInput reads, and HostPumpInput pumps the backend
 * before playing the script up to the current frame.
 */
#include "input/input.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "backend/backend.h"
#include "core/clock.h"
#include "core/settings.h"
#include "input/script.h"
#include "user/window.h"

namespace {

// DirectInput scan codes (the set-1 make codes, 0x80 added for the extended keys) and the
// virtual key each one reads as.
struct ScanKey {
  int dik;
  int vk;
};

// Both lookups scan this table linearly and return the first match. A virtual key with two scan
// codes therefore maps back to the lower one, e.g. VK_SHIFT to 0x2A and VK_RETURN to 0x1C.
const ScanKey kScanKeys[] = {
    {0x01, VK_ESCAPE}, {0x02, '1'},     {0x03, '2'},       {0x04, '3'},        {0x05, '4'},
    {0x06, '5'},       {0x07, '6'},     {0x08, '7'},       {0x09, '8'},        {0x0A, '9'},
    {0x0B, '0'},       {0x0E, VK_BACK}, {0x0F, VK_TAB},    {0x10, 'Q'},        {0x11, 'W'},
    {0x12, 'E'},       {0x13, 'R'},     {0x14, 'T'},       {0x15, 'Y'},        {0x16, 'U'},
    {0x17, 'I'},       {0x18, 'O'},     {0x19, 'P'},       {0x1C, VK_RETURN},  {0x1D, VK_CONTROL},
    {0x1E, 'A'},       {0x1F, 'S'},     {0x20, 'D'},       {0x21, 'F'},        {0x22, 'G'},
    {0x23, 'H'},       {0x24, 'J'},     {0x25, 'K'},       {0x26, 'L'},        {0x2A, VK_SHIFT},
    {0x2C, 'Z'},       {0x2D, 'X'},     {0x2E, 'C'},       {0x2F, 'V'},        {0x30, 'B'},
    {0x31, 'N'},       {0x32, 'M'},     {0x36, VK_SHIFT},  {0x38, VK_MENU},    {0x39, VK_SPACE},
    {0x3B, VK_F1},     {0x3C, VK_F2},   {0x3D, VK_F3},     {0x3E, VK_F4},      {0x3F, VK_F5},
    {0x40, VK_F6},     {0x41, VK_F7},   {0x42, VK_F8},     {0x43, VK_F9},      {0x44, VK_F10},
    {0x57, VK_F11},    {0x58, VK_F12},  {0x9C, VK_RETURN}, {0x9D, VK_CONTROL}, {0xB8, VK_MENU},
    {0xC5, VK_PAUSE},  {0xC7, VK_HOME}, {0xC8, VK_UP},     {0xC9, VK_PRIOR},   {0xCB, VK_LEFT},
    {0xCD, VK_RIGHT},  {0xCF, VK_END},  {0xD0, VK_DOWN},   {0xD1, VK_NEXT},    {0xD2, VK_INSERT},
    {0xD3, VK_DELETE},
};

struct InputState {
  std::recursive_mutex mutex;
  bool scan_down[256] = {};      // by scan code
  bool direct_down[256] = {};    // keys and buttons without a scan code, by virtual key
  // Counting sources keeps VK_SHIFT down while either Shift key is held: pressing 0x2A and 0x36
  // brings the count to 2, and releasing one leaves 1.
  uint8_t vk_sources[256] = {};  // how many held keys read as each virtual key
  POINT pointer = {0, 0};        // screen coordinates
  int32_t motion_x = 0, motion_y = 0, wheel = 0;  // since DirectInput last read them
  // Only ever grows; HostInputReset leaves it unchanged.
  uint64_t focus_losses = 0;
  bool close_requested = false;
  bool script_loaded = false;
  InputScript script;
  // Starts at -1 so the first play begins at frame 0.
  int64_t last_frame_played = -1;
};

InputState g_input;

void CountSource(int vk, bool down) {
  // Virtual key 0 and out-of-range keys are not counted. The count stops at 0, so an unmatched
  // release cannot wrap the uint8_t.
  if (vk <= 0 || vk > 255) return;
  if (down)
    ++g_input.vk_sources[vk];
  else if (g_input.vk_sources[vk] > 0)
    --g_input.vk_sources[vk];
}

// The client-relative point of a message.
LPARAM ClientPoint(HWND window) {
  POINT origin = HostClientOrigin(window);
  // For example, a pointer at (300, 200) with a client origin of (100, 50) gives x 200 and y 150.
  return MAKELPARAM(g_input.pointer.x - origin.x, g_input.pointer.y - origin.y);
}

void LoadScript() {
  // Marked loaded before the path is read, so with no path set the empty script is kept and later
  // plays skip loading.
  g_input.script_loaded = true;
  const std::string& path = GetHostSettings().input_file;
  if (path.empty()) return;
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    std::fprintf(stderr, "host: KOVA_INPUT: cannot read %s\n", path.c_str());
    // An unreadable or malformed script ends the process with status 2.
    std::exit(2);
  }
  std::ostringstream bytes;
  bytes << file.rdbuf();
  std::string error;
  if (!ParseInputScript(bytes.str(), &g_input.script, &error)) {
    std::fprintf(stderr, "host: KOVA_INPUT %s: %s\n", path.c_str(), error.c_str());
    std::exit(2);
  }
}

void PlayFrame(uint64_t frame) {
  // Every event is checked on every frame in file order, so events of one frame apply in the order
  // they are written.
  for (const InputScriptEvent& e : g_input.script.events) {
    switch (e.kind) {
      case InputScriptEvent::kKey:
        if (e.frame == frame) {
          // Keys with no table entry get scan code 0, and HostInputKey then tracks them by virtual
          // key.
          if (e.key == VK_LBUTTON || e.key == VK_RBUTTON || e.key == VK_MBUTTON)
            HostInputButton(e.key, e.down);
          else
            HostInputKey(e.key, HostScanCodeOfVirtualKey(e.key), e.down);
        }
        break;
      case InputScriptEvent::kRepeat:
        if (frame < e.frame) break;
        // A repeat presses on frames F + k*period and releases on the frame after each. For
        // example, every 5 from 10 gives down at 10 and 15 and up at 11 and 16.
        if ((frame - e.frame) % e.period == 0 || (frame - e.frame) % e.period == 1) {
          bool down = (frame - e.frame) % e.period == 0;
          if (e.key == VK_LBUTTON || e.key == VK_RBUTTON || e.key == VK_MBUTTON)
            HostInputButton(e.key, down);
          else
            HostInputKey(e.key, HostScanCodeOfVirtualKey(e.key), down);
        }
        break;
      case InputScriptEvent::kMouse:
        if (e.frame == frame) {
          HWND focus = HostFocusWindow();
          // The script's point is relative to the focus window's client area, or to the screen
          // when nothing has the focus.
          POINT origin = focus ? HostClientOrigin(focus) : POINT{0, 0};
          int x = origin.x + e.x, y = origin.y + e.y;
          // The motion is computed from the old pointer, so it must be sent before
          // HostInputPointer moves it; DirectInput's mouse then sees the jump as well.
          HostInputMotion(x - g_input.pointer.x, y - g_input.pointer.y, 0);
          HostInputPointer(x, y);
        }
        break;
    }
  }
}

bool IsButton(int vk) {
  return vk == VK_LBUTTON || vk == VK_RBUTTON || vk == VK_MBUTTON;
}

}  // namespace

int HostVirtualKeyOfScanCode(int dik) {
  for (const ScanKey& k : kScanKeys)
    if (k.dik == dik) return k.vk;
  return 0;
}

int HostScanCodeOfVirtualKey(int vk) {
  for (const ScanKey& k : kScanKeys)
    if (k.vk == vk) return k.dik;
  return 0;
}

void HostInputKey(int vk, int dik, bool down) {
  std::lock_guard<std::recursive_mutex> lock(g_input.mutex);
  if (dik > 0 && dik < 256) {
    // A repeated down or up returns before counting, which keeps vk_sources balanced.
    if (g_input.scan_down[dik] == down) return;
    g_input.scan_down[dik] = down;
  } else if (vk > 0 && vk < 256) {
    if (g_input.direct_down[vk] == down) return;
    g_input.direct_down[vk] = down;
  } else {
    return;
  }
  // vk is 0 for a scan code without a table entry: the scan state changes, but nothing is counted
  // or posted.
  CountSource(vk, down);
  if (HWND focus = HostFocusWindow(); focus && vk > 0)
    HostPostMessage(focus, down ? WM_KEYDOWN : WM_KEYUP, static_cast<WPARAM>(vk),
                    down ? 1 : static_cast<LPARAM>(0xC0000001u));
}

void HostInputButton(int vk, bool down) {
  std::lock_guard<std::recursive_mutex> lock(g_input.mutex);
  // Keys that are not buttons, and buttons already in the requested state, change nothing.
  if (!IsButton(vk) || g_input.direct_down[vk] == down) return;
  g_input.direct_down[vk] = down;
  CountSource(vk, down);
  HWND focus = HostFocusWindow();
  if (!focus) return;
  UINT message = vk == VK_LBUTTON   ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                 : vk == VK_RBUTTON ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                                    : (down ? WM_MBUTTONDOWN : WM_MBUTTONUP);
  // Button messages carry the client point of the current pointer and a wParam of 0.
  HostPostMessage(focus, message, 0, ClientPoint(focus));
}

void HostInputPointer(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(g_input.mutex);
  // An unchanged position posts nothing.
  if (g_input.pointer.x == x && g_input.pointer.y == y) return;
  g_input.pointer = {x, y};
  if (HWND focus = HostFocusWindow()) HostPostMessage(focus, WM_MOUSEMOVE, 0, ClientPoint(focus));
}

void HostInputMotion(int dx, int dy, int wheel) {
  std::lock_guard<std::recursive_mutex> lock(g_input.mutex);
  g_input.motion_x += dx;
  g_input.motion_y += dy;
  g_input.wheel += wheel;
}

void HostInputFocus(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_input.mutex);
  // Only a move from a focused window to no window counts as a loss; moving between host windows
  // does not.
  if (!window && HostFocusWindow()) ++g_input.focus_losses;
  HostSetFocusWindow(window);
}

void HostInputCloseRequested() {
  g_input.close_requested = true;
}

bool HostEscapeForced() {
  if (g_input.close_requested) return true;
  const HostSettings& settings = GetHostSettings();
  // In a headless run with max_frames at 0 or above, Escape is forced from that frame on;
  // max_frames 0 forces it from the start.
  return settings.headless && settings.max_frames >= 0 &&
         HostFrameCount() >= static_cast<uint64_t>(settings.max_frames);
}

bool HostKeyIsDown(int vk) {
  if (vk <= 0 || vk > 255) return false;
  // A forced Escape is checked before taking the lock and overrides the real key state.
  if (vk == VK_ESCAPE && HostEscapeForced()) return true;
  std::lock_guard<std::recursive_mutex> lock(g_input.mutex);
  return g_input.vk_sources[vk] > 0;
}

void HostKeyboardState(uint8_t out[256]) {
  std::lock_guard<std::recursive_mutex> lock(g_input.mutex);
  for (int i = 0; i < 256; ++i) out[i] = g_input.scan_down[i] ? 0x80 : 0;
  // Makes DirectInput's keyboard agree with HostKeyIsDown about a forced Escape. The recursive
  // mutex lets HostKeyIsDown lock again here.
  if (HostKeyIsDown(VK_ESCAPE)) out[HostScanCodeOfVirtualKey(VK_ESCAPE)] = 0x80;
}

void HostTakeMouseMotion(int32_t* dx, int32_t* dy, int32_t* wheel) {
  std::lock_guard<std::recursive_mutex> lock(g_input.mutex);
  *dx = g_input.motion_x;
  *dy = g_input.motion_y;
  *wheel = g_input.wheel;
  // Zeroing after the read makes the next call return only motion that arrived since.
  g_input.motion_x = g_input.motion_y = g_input.wheel = 0;
}

POINT HostPointer() {
  std::lock_guard<std::recursive_mutex> lock(g_input.mutex);
  return g_input.pointer;
}

void HostSetPointer(int x, int y) {
  std::lock_guard<std::recursive_mutex> lock(g_input.mutex);
  // Unlike HostInputPointer, this posts no WM_MOUSEMOVE.
  g_input.pointer = {x, y};
}

uint64_t HostFocusLossCount() {
  return g_input.focus_losses;
}

void HostPlayInputScript() {
  std::lock_guard<std::recursive_mutex> lock(g_input.mutex);
  if (!g_input.script_loaded) LoadScript();
  if (g_input.script.events.empty()) return;
  int64_t now = static_cast<int64_t>(HostFrameCount());
  // Plays each frame not yet played up to now, exactly once, so frames skipped between calls still
  // get their events.
  while (g_input.last_frame_played < now)
    PlayFrame(static_cast<uint64_t>(++g_input.last_frame_played));
}

namespace {

// The device events of the window backends, handed down to them once.
void SinkKey(int dik, bool down) {
  // Scan codes without a table entry reach HostInputKey with vk 0.
  HostInputKey(HostVirtualKeyOfScanCode(dik), dik, down);
}
void SinkFocusLost(HWND window) {
  // A loss reported for a window that no longer has the focus is ignored.
  if (HostFocusWindow() == window) HostInputFocus(nullptr);
}
constexpr HostEventSink kInputEvents = {SinkKey,         HostInputButton, HostInputPointer,
                                        HostInputMotion, HostInputFocus,  SinkFocusLost,
                                        HostInputCloseRequested};
// The initializer registers the sink as a side effect during static initialization.
[[maybe_unused]] const bool g_events_handed_down = (HostSetEventSink(&kInputEvents), true);

}  // namespace

void HostPumpInput() {
  // Backend events are handled before the script's events in the same pump.
  HostWindows().pump();
  HostPlayInputScript();
}

void HostInputReset() {
  std::lock_guard<std::recursive_mutex> lock(g_input.mutex);
  for (int i = 0; i < 256; ++i) {
    g_input.scan_down[i] = g_input.direct_down[i] = false;
    g_input.vk_sources[i] = 0;
  }
  g_input.pointer = {0, 0};
  g_input.motion_x = g_input.motion_y = g_input.wheel = 0;
  g_input.close_requested = false;
  // Clearing the flag makes the next play read the script file again.
  g_input.script_loaded = false;
  g_input.script = InputScript{};
  g_input.last_frame_played = -1;
}
