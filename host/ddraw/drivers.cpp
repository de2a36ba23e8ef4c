#include "ddraw/drivers.h"

#include <cstring>

#include "backend/backend.h"
#include "core/settings.h"

namespace {

std::vector<DisplayDriver> HostDrivers() {
  DisplayDriver primary;
  primary.description = "Primary display driver";
  primary.name = "display";
  primary.identifier = "Software display of the host";
  return {primary};
}

// The modes offered are the sizes that fit the desktop: a window of the mode, centred, shows
// every pixel, and full screen scales the mode up into the desktop (the real display mode never
// changes), so nothing is cut off or shrunk. The smallest size is always offered. Headless runs
// keep the whole list unless KOVA_DESKTOP gives a desktop to fit.
std::vector<DisplayMode> HostModes() {
  const int sizes[][2] = {{640, 480},   {800, 600},   {1024, 768},  {1152, 864},
                          {1280, 960},  {1280, 1024}, {1400, 1050}, {1600, 1200}};
  const HostSettings& settings = GetHostSettings();
  int desk_w = 1 << 30, desk_h = 1 << 30;
  if (!settings.headless || settings.desktop_width > 0) HostWindows().desktop_size(&desk_w, &desk_h);
  std::vector<DisplayMode> list;
  for (int bits : {16, 32})
    for (const auto& size : sizes)
      if (&size == &sizes[0] || (size[0] <= desk_w && size[1] <= desk_h))
        list.push_back({size[0], size[1], bits});
  return list;
}

std::vector<DisplayDriver>& Drivers() {
  static std::vector<DisplayDriver> drivers = HostDrivers();
  return drivers;
}

std::vector<DisplayMode>& Modes() {
  static std::vector<DisplayMode> modes = HostModes();
  return modes;
}

}  // namespace

const std::vector<DisplayDriver>& DisplayDrivers() { return Drivers(); }

int DisplayDriverIndex(const GUID* guid) {
  const std::vector<DisplayDriver>& drivers = Drivers();
  for (size_t i = 0; i < drivers.size(); ++i) {
    const DisplayDriver& d = drivers[i];
    if (guid ? !d.primary && d.guid == *guid : d.primary) return static_cast<int>(i);
  }
  return -1;
}

const std::vector<DisplayMode>& DisplayModes() { return Modes(); }

void SetDisplayDrivers(const std::vector<DisplayDriver>& drivers) { Drivers() = drivers; }
void SetDisplayModes(const std::vector<DisplayMode>& modes) { Modes() = modes; }

void ResetDisplayLists() {
  Drivers() = HostDrivers();
  Modes() = HostModes();
}
