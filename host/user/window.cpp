// Windows, classes, the message queue and painting. One queue serves the process: every Part
// runs its windows on the one window thread. Handles count up from kFirstHandle and are never
// reused; destroyed windows leave the table.
#include "user/window.h"

#include <fcntl.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "backend/backend.h"
#include "core/capture.h"
#include "core/clock.h"
#include "core/settings.h"
#include "core/video.h"
#include "ddraw/frame_capture.h"
#include "dialog/text.h"
#include "gdi/dc_access.h"
#include "input/input.h"

namespace {

// Fixed handles sit below kFirstHandle, so no window the host makes can ever share a value with
// the desktop, the foreign window or the arrow cursor.
constexpr uintptr_t kDesktopHandle = 0x10010;
constexpr uintptr_t kForeignHandle = 0x10011;  // a window of another process (FindWindowA)
constexpr uintptr_t kArrowCursor = 0x10012;
constexpr uintptr_t kFirstHandle = 0x10100;

// A registered class. CreateWindowExA copies its procedure into each window and points class_of at
// the class, so GCL_STYLE and GCL_HBRBACKGROUND changes reach every window of the class.
struct WindowClass {
  std::string name;
  UINT style = 0;
  WNDPROC procedure = nullptr;
  HBRUSH background = nullptr;
  HICON icon = nullptr;
  // Stays -1 when the open failed or another process holds the lock. lock_users still counts, so
  // DropClassLock stays balanced.
  int lock_fd = -1;    // the cross-process class lock, held while a top-level window lives
  int lock_users = 0;  // top-level windows of the class that hold it
};

struct WindowState {
  std::recursive_mutex mutex;  // PostMessageA may come from another thread
  // Keyed by handle value, so walks such as the WM_PAINT search visit windows oldest first.
  std::map<uintptr_t, std::unique_ptr<HostWindowRecord>> windows;
  std::vector<std::unique_ptr<WindowClass>> classes;
  std::map<uintptr_t, WindowClass*> class_of;  // window -> its class (null for dialogs)
  std::deque<MSG> queue;
  bool quit_pending = false;
  int quit_code = 0;
  uintptr_t next_handle = kFirstHandle;
  HWND focus = nullptr;
  // Starts at 0, so the pointer shows until a ShowCursor(FALSE) takes the count below zero.
  int cursor_count = 0;  // ShowCursor's display count
};

WindowState g_state;

// Class names compare without regard to ASCII case, as the platform does.
bool SameClassName(const std::string& a, const char* b) {
  return strcasecmp(a.c_str(), b) == 0;
}

WindowClass* FindClass(const char* name) {
  for (auto& c : g_state.classes)
    if (SameClassName(c->name, name)) return c.get();
  return nullptr;
}

// The lock file of a window class. Headless runs are tests, so they keep the lock under their
// own prefix and cannot see each other; a real run uses the per-user runtime folder.
std::string ClassLockPath(const std::string& class_name) {
  const HostSettings& settings = GetHostSettings();
  std::string dir;
  // The per-user runtime folder is only used when the run is not headless and the variable is set
  // and not empty. Otherwise the prefix holds the lock.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!settings.headless && runtime && *runtime)
    dir = runtime;
  else
    dir = settings.prefix;
  // A folder that cannot be made is not an error here: open then fails, and the class goes without
  // a lock.
  std::error_code ignored;
  std::filesystem::create_directories(dir, ignored);
  std::string hex;
  static const char kDigits[] = "0123456789abcdef";
  // The name is lowercased and written as hex, so any class name makes a valid file name and names
  // that differ only in case share one lock. For example, "Ab" gives "6162".
  for (unsigned char c : class_name) {
    unsigned char lower = (c >= 'A' && c <= 'Z') ? c + 32 : c;
    hex += kDigits[lower >> 4];
    hex += kDigits[lower & 15];
  }
  return dir + "/kova-window-" + hex + ".lock";
}

// Takes the class lock: a POSIX record lock, which the kernel drops when the holder dies, so a
// stale file never blocks the next start.
void TakeClassLock(WindowClass* c) {
  // Only the first top-level window of a class opens and locks the file. Later ones only count.
  if (c->lock_users++ > 0) return;
  int fd = open(ClassLockPath(c->name).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return;
  struct flock lock = {};
  // A write lock with l_start and l_len left at 0 covers the whole file.
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_SETLK fails at once rather than waiting, so a second instance starts without blocking and
  // simply holds no lock.
  if (fcntl(fd, F_SETLK, &lock) != 0) {
    close(fd);  // another instance holds it; FindWindowA there already sees us as it
    return;
  }
  c->lock_fd = fd;
}

void DropClassLock(WindowClass* c) {
  if (!c || c->lock_users == 0) return;
  // Only the last top-level window of the class closes the file.
  if (--c->lock_users > 0) return;
  if (c->lock_fd >= 0) close(c->lock_fd);  // closing drops the record lock
  c->lock_fd = -1;
}

// True when another process holds the class lock.
bool ClassLockedElsewhere(const char* class_name) {
  int fd = open(ClassLockPath(class_name).c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  struct flock probe = {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  bool locked = fcntl(fd, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
  close(fd);
  return locked;
}

WindowClass* ClassOf(HWND window) {
  auto it = g_state.class_of.find(HandleValue(window));
  return it == g_state.class_of.end() ? nullptr : it->second;
}

// Reallocation happens only when the client size or the display format changed, or when the
// surface has no pixels yet. An unchanged move keeps the pixels a window DC already draws on.
void ResizeSurface(HostWindowRecord* w) {
  int width = w->rect.right - w->rect.left;
  int height = w->rect.bottom - w->rect.top;
  if (w->surface.width == width && w->surface.height == height &&
      w->surface.format == HostDisplayFormat() && !w->surface.storage.empty())
    return;
  AllocatePixels(&w->surface, HostDisplayFormat(), width, height);
}

// A missing record or a window without a procedure answers 0, as if the message had been handled.
LRESULT Call(HostWindowRecord* w, UINT message, WPARAM wparam, LPARAM lparam) {
  if (!w || !w->procedure) return 0;
  return w->procedure(w->handle, message, wparam, lparam);
}

// A null window matches messages for every window. A range of 0 to 0 matches every message, as in
// PeekMessageA.
bool MatchesFilter(const MSG& m, HWND window, UINT first, UINT last) {
  if (window && m.hwnd != window) return false;
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

MSG MakeMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  MSG m = {};
  m.hwnd = window;
  m.message = message;
  m.wParam = wparam;
  m.lParam = lparam;
  // Time and pointer are stamped when the message is made. A coalesced WM_MOUSEMOVE is made again,
  // so it takes the newer stamps.
  m.time = HostClockMilliseconds();
  m.pt = HostPointer();
  return m;
}

// Finds the next message for PeekMessageA / GetMessageA: posted and input messages in order,
// then WM_QUIT, then a WM_PAINT for an invalid visible window.
bool NextMessage(MSG* out, HWND window, UINT first, UINT last, bool remove) {
  std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
  for (auto it = g_state.queue.begin(); it != g_state.queue.end(); ++it) {
    if (!MatchesFilter(*it, window, first, last)) continue;
    *out = *it;
    // Erasing is safe only because the function returns straight after, before the iterator is
    // used again.
    if (remove) g_state.queue.erase(it);
    return true;
  }
  // WM_QUIT is made fresh each time from quit_code. It comes only after every matching queued
  // message, and it is cleared only when removed.
  if (g_state.quit_pending &&
      (first == 0 && last == 0 ? true : WM_QUIT >= first && WM_QUIT <= last)) {
    *out = MakeMessage(nullptr, WM_QUIT, static_cast<WPARAM>(g_state.quit_code), 0);
    if (remove) g_state.quit_pending = false;
    return true;
  }
  // The paint message is never removed from anything: it is made again on each call until the
  // window is validated. A procedure that never calls BeginPaint or DefWindowProcA keeps getting
  // WM_PAINT.
  for (auto& [value, w] : g_state.windows) {
    if (!w->invalid || !w->visible || !w->procedure) continue;
    MSG paint = MakeMessage(w->handle, WM_PAINT, 0, 0);
    if (!MatchesFilter(paint, window, first, last)) continue;
    *out = paint;  // stays due until BeginPaint validates the window
    return true;
  }
  return false;
}

// Marks part of w's client (all of it for null) as due to be painted, joined to any part due.
void Invalidate(HostWindowRecord* w, const RECT* part) {
  // The null case uses the client size from rect. A zero-sized window still becomes invalid,
  // because the empty check applies only to a given part.
  RECT r = part ? *part : RECT{0, 0, w->rect.right - w->rect.left, w->rect.bottom - w->rect.top};
  if (part && (r.right <= r.left || r.bottom <= r.top)) return;  // an empty part adds nothing
  // The joined area is the bounding box of both parts. For example, an update of {0,0,10,10} and a
  // part of {5,5,20,8} give {0,0,20,10}.
  if (w->invalid) {
    r.left = std::min(r.left, w->update.left), r.top = std::min(r.top, w->update.top);
    r.right = std::max(r.right, w->update.right), r.bottom = std::max(r.bottom, w->update.bottom);
  }
  w->update = r;
  w->invalid = true;
}

void Validate(HWND window) {
  if (HostWindowRecord* w = HostWindowFind(window)) w->invalid = false;
}

// Copies src into dst at (x, y), clipped; both are in the display format.
void Composite(PixelBuffer* dst, const PixelBuffer& src, int x, int y) {
  if (src.format != dst->format) return;
  int bytes = BytesPerPixel(dst->format);
  for (int row = 0; row < src.height; ++row) {
    int ty = y + row;
    if (ty < 0 || ty >= dst->height) continue;
    // from and to are the source columns that land inside dst. For example, x = -3 with src width
    // 10 and dst width 5 copies columns 3 to 7 into dst columns 0 to 4.
    int from = x < 0 ? -x : 0;
    int to = src.width;
    if (x + to > dst->width) to = dst->width - x;
    if (to <= from) continue;
    std::copy(src.Row(row) + from * bytes, src.Row(row) + to * bytes,
              dst->Row(ty) + (x + from) * bytes);
  }
}

}  // namespace

// ---- Inside the host --------------------------------------------------------------------------

HostWindowRecord* HostWindowFind(HWND window) {
  std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
  auto it = g_state.windows.find(HandleValue(window));
  return it == g_state.windows.end() ? nullptr : it->second.get();
}

HostWindowRecord* HostWindowAdd(const char* class_name, WNDPROC procedure, DWORD style, HWND parent,
                                const RECT& rect) {
  std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
  auto w = std::make_unique<HostWindowRecord>();
  // Handles only count up and are never reset, not even by HostWindowsReset, so a stale handle can
  // never find a newer window.
  w->handle = HandleFromValue<HWND>(g_state.next_handle++);
  w->class_name = class_name;
  w->procedure = procedure;
  w->style = style;
  w->parent = parent;
  w->rect = rect;
  w->visible = (style & WS_VISIBLE) != 0;
  ResizeSurface(w.get());
  HostWindowRecord* raw = w.get();
  g_state.windows[HandleValue(raw->handle)] = std::move(w);
  return raw;
}

// Child windows only resize their surface. Top-level windows are also placed on the display, with
// their screen position, visibility, topmost flag and UTF-8 title.
void HostWindowPlace(HostWindowRecord* w) {
  ResizeSurface(w);
  if (w->parent) return;
  SIZE screen = {0, 0};
  HostScreenSize(&screen.cx, &screen.cy);
  HostWindows().place_window(w->handle, w->rect, w->visible, (w->ex_style & WS_EX_TOPMOST) != 0,
                             HostTextToUtf8(w->title).c_str(), screen);
}

HWND HostFocusWindow() {
  return g_state.focus;
}

// Focus changes are posted, not sent: the procedures see WM_KILLFOCUS and then WM_SETFOCUS on the
// next message pump. Each carries the other window's handle, and an old window already destroyed
// gets nothing.
void HostSetFocusWindow(HWND window) {
  HWND old = g_state.focus;
  if (old == window) return;
  g_state.focus = window;
  if (old && HostWindowFind(old)) HostPostMessage(old, WM_KILLFOCUS, HandleValue(window), 0);
  if (window) HostPostMessage(window, WM_SETFOCUS, HandleValue(old), 0);
}

bool HostPostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
  // Mouse moves coalesce. The first queued move for the same window is replaced in place with the
  // newer one, keeps its place in the queue, and is accepted even when the queue is at the limit.
  if (message == WM_MOUSEMOVE) {
    for (MSG& m : g_state.queue) {
      if (m.message == WM_MOUSEMOVE && m.hwnd == window) {
        m = MakeMessage(window, message, wparam, lparam);
        return true;
      }
    }
  }
  if (g_state.queue.size() >= kHostQueueLimit) return false;
  g_state.queue.push_back(MakeMessage(window, message, wparam, lparam));
  return true;
}

POINT HostClientOrigin(HWND window) {
  POINT origin = {0, 0};
  // Walks up the parent chain, adding each window's rect origin. For example, a child at (10,20)
  // in a top-level window at (100,50) gets (110,70). The walk stops at the first parent that is
  // not found.
  for (HostWindowRecord* w = HostWindowFind(window); w; w = HostWindowFind(w->parent)) {
    origin.x += w->rect.left;
    origin.y += w->rect.top;
  }
  return origin;
}

size_t HostQueueSize() {
  std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
  return g_state.queue.size();
}

void HostWindowsReset() {
  std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
  // Only top-level windows exist on the backend. The lock files are closed directly rather than
  // through DropClassLock, because the classes go too.
  for (auto& [value, w] : g_state.windows)
    if (!w->parent) HostWindows().destroy_window(w->handle);
  for (auto& c : g_state.classes)
    if (c->lock_fd >= 0) close(c->lock_fd);
  g_state.windows.clear();
  g_state.classes.clear();
  g_state.class_of.clear();
  g_state.queue.clear();
  g_state.quit_pending = false;
  g_state.focus = nullptr;
  g_state.cursor_count = 0;
}

PixelBuffer* HostWindowSurface(HWND window) {
  HostWindowRecord* w = HostWindowFind(window);
  return w ? &w->surface : nullptr;
}

void HostVideoPresent(HWND window, const PixelBuffer& frame) {
  HostWindowRecord* w = HostWindowFind(window);
  // Walks up to the outermost existing ancestor. The child's frame goes in at the child's origin
  // minus the ancestor's, so both are measured in the same screen space.
  if (w && w->parent) {
    // A child's frame shows inside its top-level parent, over the parent's client surface.
    HostWindowRecord* top = w;
    while (top->parent && HostWindowFind(top->parent)) top = HostWindowFind(top->parent);
    POINT child = HostClientOrigin(window), origin = HostClientOrigin(top->handle);
    // A hidden child adds nothing, but the top-level surface is still presented.
    if (w->visible) Composite(&top->surface, frame, child.x - origin.x, child.y - origin.y);
    HostWindows().present(top->handle, top->surface);
  } else if (w) {
    HostWindows().present(window, frame);
  }
  // Every present advances the clock and pumps input, whether or not a window was found.
  HostClockPresent();
  HostPumpInput();
}

// ---- Windows ----------------------------------------------------------------------------------

HWND WINAPI GetDesktopWindow() {
  return HandleFromValue<HWND>(kDesktopHandle);
}

// A local top-level window of the class (and title, when one is given) wins. Otherwise a class
// locked by another process gives the fixed foreign handle, which no other call in this code
// treats as a window.
HWND WINAPI FindWindowA(LPCSTR class_name, LPCSTR window_name) {
  if (!class_name) return nullptr;
  {
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    for (auto& [value, w] : g_state.windows) {
      if (w->parent || !SameClassName(w->class_name, class_name)) continue;
      if (window_name && w->title != window_name) continue;
      return w->handle;
    }
  }
  if (ClassLockedElsewhere(class_name)) return HandleFromValue<HWND>(kForeignHandle);
  return nullptr;
}

ATOM WINAPI RegisterClassExA(const WNDCLASSEXA* window_class) {
  if (!window_class || !window_class->lpszClassName || !window_class->lpfnWndProc) return 0;
  // Only the ANSI structure's own size is accepted.
  if (window_class->cbSize != sizeof(WNDCLASSEXA)) return 0;
  std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
  if (FindClass(window_class->lpszClassName)) return 0;  // already registered
  auto c = std::make_unique<WindowClass>();
  c->name = window_class->lpszClassName;
  c->style = window_class->style;
  c->procedure = window_class->lpfnWndProc;
  c->background = window_class->hbrBackground;
  c->icon = window_class->hIcon;
  g_state.classes.push_back(std::move(c));
  // Atoms count from 0xC001 for the first class, in order of registration.
  return static_cast<ATOM>(0xC000 + g_state.classes.size());
}

HWND WINAPI CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style,
                            int x, int y, int width, int height, HWND parent, HMENU menu,
                            HINSTANCE instance, LPVOID param) {
  if (!class_name) return nullptr;
  WindowClass* c = FindClass(class_name);
  if (!c) return nullptr;
  if (parent && !HostWindowFind(parent)) return nullptr;
  // A negative or zero width or height becomes an empty rectangle at (x, y). The default-position
  // values are not treated specially.
  RECT rect = {x, y, x + (width > 0 ? width : 0), y + (height > 0 ? height : 0)};
  HostWindowRecord* w = HostWindowAdd(c->name.c_str(), c->procedure, style, parent, rect);
  w->ex_style = ex_style;
  w->title = window_name ? window_name : "";
  g_state.class_of[HandleValue(w->handle)] = c;
  // Only top-level windows hold the class lock, matching the top-level-only search in FindWindowA.
  if (!parent) TakeClassLock(c);
  HostCaptureEvent("window-create", "hwnd=%u class=%s style=0x%08x exstyle=0x%08x",
                   static_cast<unsigned>(HandleValue(w->handle)),
                   HostTextLogField(HostTextToUtf8(c->name)).c_str(), style, ex_style);
  // Filled in the platform's field order: create parameter, instance, menu, parent, height, width,
  // y, x, style, name, class, extended style.
  CREATESTRUCTA create = {
      param,       instance,   menu,    parent, height, width, y, x, static_cast<LONG>(style),
      window_name, class_name, ex_style};
  HWND handle = w->handle;
  // -1 from WM_CREATE cancels creation, as on the platform.
  if (Call(w, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
    DestroyWindow(handle);
    return nullptr;
  }
  // The procedure may have destroyed the window during WM_CREATE, so it is looked up again. A
  // window created with WS_VISIBLE is placed and focused through ShowWindow.
  if (HostWindowRecord* alive = HostWindowFind(handle)) {
    if (alive->visible) ShowWindow(handle, SW_SHOW);
    return handle;
  }
  return nullptr;
}

BOOL WINAPI DestroyWindow(HWND window) {
  HostWindowRecord* w = HostWindowFind(window);
  if (!w) return FALSE;
  Call(w, WM_DESTROY, 0, 0);
  // Children go after their parent has seen WM_DESTROY, as on the platform.
  std::vector<HWND> children;
  {
    std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
    for (auto& [value, child] : g_state.windows)
      if (child->parent == window) children.push_back(child->handle);
  }
  // Recursion destroys grandchildren the same way, each after its own WM_DESTROY.
  for (HWND child : children) DestroyWindow(child);
  std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
  // Looked up again because a procedure may already have destroyed this window during WM_DESTROY
  // or its children's.
  w = HostWindowFind(window);
  if (!w) return TRUE;
  if (!w->parent) {
    HostWindows().destroy_window(window);
    DropClassLock(ClassOf(window));
  }
  if (g_state.focus == window) g_state.focus = nullptr;
  // Messages still queued for the window are dropped, so DispatchMessageA never meets its handle
  // later.
  std::erase_if(g_state.queue, [window](const MSG& m) { return m.hwnd == window; });
  g_state.class_of.erase(HandleValue(window));
  g_state.windows.erase(HandleValue(window));
  return TRUE;
}

BOOL WINAPI ShowWindow(HWND window, int command) {
  HostWindowRecord* w = HostWindowFind(window);
  if (!w) return FALSE;
  BOOL was_visible = w->visible;
  // Every command but SW_HIDE shows the window. Only going from hidden to shown invalidates it.
  w->visible = command != SW_HIDE;
  if (w->visible && !was_visible) Invalidate(w, nullptr);
  HostWindowPlace(w);
  // Showing a top-level window that is not disabled gives it the focus. Hiding the focused window
  // leaves no focus.
  if (!w->parent && w->visible && !(w->style & WS_DISABLED)) HostSetFocusWindow(window);
  if (!w->visible && g_state.focus == window) HostSetFocusWindow(nullptr);
  // The previous visibility, as the platform returns it.
  return was_visible;
}

BOOL WINAPI UpdateWindow(HWND window) {
  HostWindowRecord* w = HostWindowFind(window);
  if (!w) return FALSE;
  // Sends WM_PAINT straight to the procedure, bypassing the queue, and only when a paint is due
  // and the window shows.
  if (w->invalid && w->visible) Call(w, WM_PAINT, 0, 0);
  return TRUE;
}

BOOL WINAPI MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
  HostWindowRecord* w = HostWindowFind(window);
  if (!w) return FALSE;
  width = width > 0 ? width : 0;
  height = height > 0 ? height : 0;
  // Only a change of size counts. A move alone neither invalidates (without repaint) nor sends
  // WM_SIZE.
  bool resized = w->rect.right - w->rect.left != width || w->rect.bottom - w->rect.top != height;
  w->rect = {x, y, x + width, y + height};
  HostWindowPlace(w);
  WindowClass* c = ClassOf(window);
  if (repaint || (resized && c && (c->style & (CS_HREDRAW | CS_VREDRAW)))) Invalidate(w, nullptr);
  // WM_SIZE carries the new client size, always as SIZE_RESTORED.
  if (resized) Call(w, WM_SIZE, SIZE_RESTORED, MAKELPARAM(width, height));
  return TRUE;
}

// Windows here have no frame of their own: the window manager draws any frame outside the
// client area, so the window rectangle is the client rectangle for every style.
BOOL WINAPI AdjustWindowRectEx(LPRECT rect, DWORD, BOOL, DWORD) {
  // The rectangle is left as given. Only a null pointer fails.
  return rect != nullptr;
}

BOOL WINAPI GetWindowRect(HWND window, LPRECT rect) {
  if (!rect) return FALSE;
  // The desktop is the whole screen at (0,0).
  if (HandleValue(window) == kDesktopHandle) {
    int width = 0, height = 0;
    HostScreenSize(&width, &height);
    *rect = {0, 0, width, height};
    return TRUE;
  }
  HostWindowRecord* w = HostWindowFind(window);
  if (!w) return FALSE;
  POINT origin = HostClientOrigin(window);
  *rect = {origin.x, origin.y, origin.x + (w->rect.right - w->rect.left),
           origin.y + (w->rect.bottom - w->rect.top)};
  return TRUE;
}

BOOL WINAPI GetClientRect(HWND window, LPRECT rect) {
  if (!rect) return FALSE;
  RECT screen;
  if (!GetWindowRect(window, &screen)) return FALSE;
  *rect = {0, 0, screen.right - screen.left, screen.bottom - screen.top};
  return TRUE;
}

BOOL WINAPI ClientToScreen(HWND window, LPPOINT point) {
  // The desktop passes the check. Its origin sums no records, so the point is unchanged.
  if (!point || (!HostWindowFind(window) && HandleValue(window) != kDesktopHandle)) return FALSE;
  POINT origin = HostClientOrigin(window);
  point->x += origin.x;
  point->y += origin.y;
  return TRUE;
}

BOOL WINAPI ScreenToClient(HWND window, LPPOINT point) {
  if (!point || (!HostWindowFind(window) && HandleValue(window) != kDesktopHandle)) return FALSE;
  POINT origin = HostClientOrigin(window);
  point->x -= origin.x;
  point->y -= origin.y;
  return TRUE;
}

BOOL WINAPI IsWindow(HWND window) {
  return HostWindowFind(window) != nullptr;
}

LRESULT WINAPI DefWindowProcA(HWND window, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_CLOSE:
      // Closing by default destroys the window, as on the platform.
      DestroyWindow(window);
      return 0;
    case WM_PAINT:
      Validate(window);  // nothing drawn, so nothing to show
      return 0;
    default:
      return 0;
  }
}

DWORD WINAPI GetClassLongA(HWND window, int index) {
  WindowClass* c = ClassOf(window);
  if (!c) return 0;
  if (index == GCL_STYLE) return c->style;
  // Handles are cut to 32 bits, as in the 32-bit class long.
  if (index == GCL_HBRBACKGROUND) return static_cast<DWORD>(HandleValue(c->background));
  return 0;
}

DWORD WINAPI SetClassLongA(HWND window, int index, LONG value) {
  WindowClass* c = ClassOf(window);
  if (!c) return 0;
  // Returns the value before the change. An index other than style or background changes nothing
  // and gives 0.
  DWORD old = GetClassLongA(window, index);
  if (index == GCL_STYLE)
    c->style = static_cast<UINT>(value);
  else if (index == GCL_HBRBACKGROUND)
    c->background = HandleFromValue<HBRUSH>(static_cast<uint32_t>(value));
  else
    return 0;
  return old;
}

HCURSOR WINAPI LoadCursorA(HINSTANCE, LPCSTR name) {
  // Compares the pointer itself. Only the standard arrow resource is known, and every other name
  // gives null.
  if (name == IDC_ARROW) return HandleFromValue<HCURSOR>(kArrowCursor);
  return nullptr;
}

// ---- Messages ---------------------------------------------------------------------------------

BOOL WINAPI PeekMessageA(LPMSG msg, HWND window, UINT first, UINT last, UINT remove) {
  // Input is pumped first, so input that arrived since the last call is queued before the search.
  HostPumpInput();
  MSG m;
  if (!NextMessage(&m, window, first, last, (remove & PM_REMOVE) != 0)) return FALSE;
  if (msg) *msg = m;
  return TRUE;
}

BOOL WINAPI GetMessageA(LPMSG msg, HWND window, UINT first, UINT last) {
  MSG m;
  for (;;) {
    HostPumpInput();
    if (NextMessage(&m, window, first, last, true)) break;
    // A false wait ends the loop with -1, the platform's error result, so an application looping
    // on a non-zero result stops.
    if (!HostWindows().wait(10)) {
      // Headless, nothing can ever arrive: waiting would hang the run.
      std::fprintf(stderr, "host: GetMessageA on an empty queue with no input device\n");
      return -1;
    }
  }
  if (msg) *msg = m;
  // FALSE only for WM_QUIT, which ends the application's message loop.
  return m.message == WM_QUIT ? FALSE : TRUE;
}

// Key messages carry virtual keys already; there is no character translation to do.
BOOL WINAPI TranslateMessage(const MSG* msg) {
  // Posts no WM_CHAR. It reports TRUE for key downs, as the platform does for translated keys.
  return msg != nullptr && msg->message == WM_KEYDOWN;
}

LRESULT WINAPI DispatchMessageA(const MSG* msg) {
  if (!msg) return 0;
  HostWindowRecord* w = HostWindowFind(msg->hwnd);
  if (!w) return 0;
  return Call(w, msg->message, msg->wParam, msg->lParam);
}

void WINAPI PostQuitMessage(int exit_code) {
  std::lock_guard<std::recursive_mutex> lock(g_state.mutex);
  g_state.quit_pending = true;
  g_state.quit_code = exit_code;
  HostCaptureEvent("quit", "code=%d", exit_code);
}

BOOL WINAPI PostMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // A null window is a thread message and is queued. Any other handle must name a live window.
  if (window && !HostWindowFind(window)) return FALSE;
  return HostPostMessage(window, message, wparam, lparam) ? TRUE : FALSE;
}

LRESULT WINAPI SendMessageA(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // Sent synchronously to the procedure on the caller's thread. An unknown window gives 0.
  return Call(HostWindowFind(window), message, wparam, lparam);
}

// ---- Painting ---------------------------------------------------------------------------------

BOOL WINAPI InvalidateRect(HWND window, const RECT* part, BOOL) {
  HostWindowRecord* w = HostWindowFind(window);
  if (!w) return FALSE;
  Invalidate(w, part);
  return TRUE;
}

HDC WINAPI BeginPaint(HWND window, LPPAINTSTRUCT paint) {
  HostWindowRecord* w = HostWindowFind(window);
  if (!paint || !w) return nullptr;
  std::memset(paint, 0, sizeof *paint);
  // The part due (the whole client when no paint was due), clipped to the surface.
  RECT part = {0, 0, w->surface.width, w->surface.height};
  if (w->invalid) {
    part.left = std::max(part.left, w->update.left), part.top = std::max(part.top, w->update.top);
    part.right = std::min(part.right, w->update.right);
    part.bottom = std::min(part.bottom, w->update.bottom);
    if (part.right < part.left) part.right = part.left;
    if (part.bottom < part.top) part.bottom = part.top;
  }
  paint->rcPaint = part;
  // Validating here stops NextMessage making WM_PAINT for the window.
  Validate(window);
  // Snapshots the bytes of the rows due so that EndPaint can tell whether anything was drawn. For
  // example, rows 2 to 5 at a pitch of 640 copy bytes 1280 to 3199.
  const size_t first = static_cast<size_t>(part.top) * w->surface.pitch;
  const size_t end = std::min(static_cast<size_t>(part.bottom) * w->surface.pitch,
                              w->surface.storage.size());
  w->painted_offset = first;
  w->painted.assign(w->surface.storage.begin() + static_cast<std::ptrdiff_t>(std::min(first, end)),
                    w->surface.storage.begin() + static_cast<std::ptrdiff_t>(end));
  paint->hdc = GetDC(window);
  return paint->hdc;
}

// What a window procedure painted shows on the display at once, as GDI drawing does: a client
// surface whose rows due (rcPaint's, which are all a paint may draw) changed since BeginPaint
// is presented (and counts as a frame, which the capture may save). A paint that only
// validates shows nothing.
BOOL WINAPI EndPaint(HWND window, const PAINTSTRUCT* paint) {
  if (!paint) return FALSE;
  if (paint->hdc) ReleaseDC(window, paint->hdc);
  if (HostWindowRecord* w = HostWindowFind(window);
      w && paint->hdc &&
      (w->painted_offset + w->painted.size() > w->surface.storage.size() ||
       (!w->painted.empty() && std::memcmp(w->painted.data(),
                                           w->surface.storage.data() + w->painted_offset,
                                           w->painted.size()) != 0))) {
    // The frame number is taken before presenting, which advances the clock.
    CaptureFrame(HostFrameCount(), w->surface);
    HostVideoPresent(window, w->surface);
  }
  return TRUE;
}

// A window DC draws on the client surface record, which lives as long as the window; its
// pixels move when the window is resized, and the DC follows them.
HDC WINAPI GetDC(HWND window) {
  HostWindowRecord* w = HostWindowFind(window);
  return w ? CreatePixelsDc(&w->surface) : nullptr;
}

int WINAPI ReleaseDC(HWND, HDC dc) {
  // Only DCs that draw on pixels are released here. Anything else gives 0.
  if (!dc || !DcPixels(dc)) return 0;
  DeletePixelsDc(dc);
  return 1;
}

// ---- Cursor and keys --------------------------------------------------------------------------

BOOL WINAPI GetCursorPos(LPPOINT point) {
  if (!point) return FALSE;
  HostPumpInput();
  *point = HostPointer();
  return TRUE;
}

BOOL WINAPI SetCursorPos(int x, int y) {
  HostPumpInput();  // where the user has put the pointer since the last look
  HWND focus = HostFocusWindow();
  // With no focus window the pointer is not moved, but the call still reports success.
  if (!focus) return TRUE;  // another program has the pointer: leave it alone
  RECT rect;
  POINT p = HostPointer();
  // Whether the user's pointer is inside the focused window now. The backend decides with it
  // whether moving the pointer is allowed, and the host pointer follows only when it agrees.
  bool inside = GetWindowRect(focus, &rect) && p.x >= rect.left && p.y >= rect.top &&
                p.x < rect.right && p.y < rect.bottom;
  if (HostWindows().set_pointer(focus, x, y, inside)) HostSetPointer(x, y);
  return TRUE;
}

int WINAPI ShowCursor(BOOL show) {
  g_state.cursor_count += show ? 1 : -1;
  // The pointer shows while the count is zero or more, as the platform's display count works.
  HostWindows().show_pointer(g_state.cursor_count >= 0);
  return g_state.cursor_count;
}

SHORT WINAPI GetAsyncKeyState(int virtual_key) {
  if (virtual_key <= 0 || virtual_key > 255) return 0;
  HostPumpInput();
  // A forced Escape counts as down even without focus.
  if (virtual_key == VK_ESCAPE && HostEscapeForced()) return static_cast<SHORT>(0x8000);
  // Keys read as up while no window of this process has the focus. 0x8000 is the down bit of the
  // platform's result.
  if (!HostFocusWindow() || !HostKeyIsDown(virtual_key)) return 0;
  return static_cast<SHORT>(0x8000);
}

HWND WINAPI GetFocus() {
  return HostFocusWindow();
}
