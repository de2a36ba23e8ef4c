// Chooses the backends once, from KOVA_HEADLESS.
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
