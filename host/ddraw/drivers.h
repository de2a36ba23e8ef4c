// What DirectDraw offers to enumerate: the display drivers DirectDrawEnumerateA lists (one, the
// primary display driver) and the full-screen modes of EnumDisplayModes and D3DX. Tests replace
// either list to exercise a caller's enumeration.
#pragma once

#include <host/ddraw.h>

#include <string>
#include <vector>

// A driver as DirectDrawEnumerateA reports it. Texts are code page 932.
struct DisplayDriver {
  bool primary = true;      // listed with a null GUID pointer
  GUID guid = {};           // the GUID of any other driver, which DirectDrawCreateEx accepts
  std::string description;  // "Primary display driver"
  std::string name;         // "display"
  std::string identifier;   // GetDeviceIdentifier's szDescription
};

// The drivers in listing order. The GUID of each listed driver stays at one address until the
// list is replaced.
const std::vector<DisplayDriver>& DisplayDrivers();
// The driver of a DirectDrawCreateEx GUID pointer: null for the primary driver, else the listed
// driver with an equal GUID. -1 when none is listed.
int DisplayDriverIndex(const GUID* guid);

// The modes offered, windowed and full screen: 640 x 480 up to 1600 x 1200, 16 and 32 bits, in
// order, less the sizes larger than the desktop. Made on first use.
struct DisplayMode {
  int width, height, bits;
};
const std::vector<DisplayMode>& DisplayModes();

// Tests: replace the lists until the reset.
void SetDisplayDrivers(const std::vector<DisplayDriver>& drivers);
void SetDisplayModes(const std::vector<DisplayMode>& modes);
void ResetDisplayLists();
