// Chooses the backends once, from KOVA_HEADLESS, and keeps the sink their events go to.
#include "backend/backend.h"
#include "core/settings.h"

const HostWindowBackend& HostWindows() {
  static const HostWindowBackend& chosen =
      GetHostSettings().headless ? kHeadlessWindowBackend : kSdlWindowBackend;
  return chosen;
}

const HostDialogBackend& HostDialogs() {
  static const HostDialogBackend& chosen =
      GetHostSettings().headless ? kHeadlessDialogBackend : kGtkDialogBackend;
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
