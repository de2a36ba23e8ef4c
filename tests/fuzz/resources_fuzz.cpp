// The resource reader (dialog templates, bitmaps, icons) on arbitrary bytes: accept or refuse
// without crashing, never a picture whose pixels disagree with its size.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dialog/resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ResourceSet set;
  std::string error;
  std::string text(reinterpret_cast<const char*>(data), size);
  if (!ParseResources(text, &set, &error)) {
    if (error.rfind("line ", 0) != 0 || !set.dialogs.empty() || !set.bitmaps.empty())
      __builtin_trap();
    return 0;
  }
  for (const BitmapResource& b : set.bitmaps)
    if (b.pixels.size() != static_cast<size_t>(b.width) * b.height) __builtin_trap();
  for (const BitmapResource& b : set.icons)
    if (b.pixels.size() != static_cast<size_t>(b.width) * b.height) __builtin_trap();
  for (const DialogTemplate& d : set.dialogs)
    if (d.controls.size() > kMaxControls || d.width <= 0) __builtin_trap();
  return 0;
}
