// The 2D layer as the pixel benchmarks start it: headless, the host's DirectDraw object and
// primary surface of a desktop format and size, published as the device start-up publishes
// them, and the layer started over them.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

#include "core/settings.h"
#include "ddraw/surface_access.h"
#include "engine/platform/surface2d.h"

// The desktop format the process had before StartBenchDisplay2D, given back by
// StopBenchDisplay2D: benchmarks that run later in the same process (a device on the desktop's
// format) must not draw on this one's.
inline std::optional<std::string>& SavedDisplayFormat() {
  static std::optional<std::string> saved;
  return saved;
}

inline void StartBenchDisplay2D(const char* format, int width, int height) {
  setenv("KOVA_HEADLESS", "1", 0);
  const char* before = std::getenv("KOVA_DISPLAY_FORMAT");
  SavedDisplayFormat() = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("KOVA_DISPLAY_FORMAT", format, 1);
  ReloadHostSettings();
  DisplayConfig config;
  config.width = width;
  config.height = height;
  IDirectDrawSurface7* back = nullptr;
  CreateDisplay(config, &DirectDrawObject, &PrimarySurface, &back);
  if (back) back->Release();
  InitSurface2D();
}

inline void StopBenchDisplay2D() {
  Shutdown2D();
  if (PrimarySurface) PrimarySurface->Release();
  if (DirectDrawObject) DirectDrawObject->Release();
  PrimarySurface = nullptr;
  DirectDrawObject = nullptr;
  if (SavedDisplayFormat())
    setenv("KOVA_DISPLAY_FORMAT", SavedDisplayFormat()->c_str(), 1);
  else
    unsetenv("KOVA_DISPLAY_FORMAT");
  ReloadHostSettings();
}
