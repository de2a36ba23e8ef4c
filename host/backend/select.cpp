// Chooses the backends once, from KOVA_HEADLESS, and keeps the sink their events go to. The
// display's backends come from the display module, loaded on this first choice.
#include "backend/backend.h"
#include "backend/display_module.h"
#include "core/settings.h"

namespace {

bool NoDisplay() { return false; }

// Without the display module: the headless windows, except that no display opens (the program's
// entry then says so and ends), and the headless dialogs.
const HostWindowBackend& MissingDisplay() {
  static const HostWindowBackend missing = [] {
    HostWindowBackend b = kHeadlessWindowBackend;
    b.name = "none";
    b.open_display = NoDisplay;
    return b;
  }();
  return missing;
}

}  // namespace

const HostWindowBackend& HostWindows() {
  static const HostWindowBackend& chosen = [&]() -> const HostWindowBackend& {
    if (GetHostSettings().headless) return kHeadlessWindowBackend;
    const DisplayBackends* display = LoadDisplayModule();
    return display ? *display->windows : MissingDisplay();
  }();
  return chosen;
}

const HostDialogBackend& HostDialogs() {
  static const HostDialogBackend& chosen = [&]() -> const HostDialogBackend& {
    const DisplayBackends* display = GetHostSettings().headless ? nullptr : LoadDisplayModule();
    return display ? *display->dialogs : kHeadlessDialogBackend;
  }();
  return chosen;
}

namespace {

const HostEventSink* g_event_sink = nullptr;

void DropKey(int, bool) {}
void DropPoint(int, int) {}
void DropMotion(int, int, int) {}
void DropWindow(HWND) {}
void DropClose() {}
constexpr HostEventSink kDropEvents = {DropKey,    DropKey,    DropPoint, DropMotion,
                                       DropWindow, DropWindow, DropClose};

}  // namespace

void HostSetEventSink(const HostEventSink* sink) {
  g_event_sink = sink;
}

const HostEventSink& HostEvents() {
  return g_event_sink ? *g_event_sink : kDropEvents;
}
