#include "engine/platform/copy_clip.h"

#include <algorithm>
#include <cstdint>

namespace {

// One axis: the start on both sides and the length that stays inside both extents. Worked in
// 64 bits so that no origin or length near the ends of int overflows.
void ClipAxis(int source_start, int destination_start, int64_t length, DWORD source_extent,
              DWORD destination_extent, int* source_out, int* destination_out, int* length_out) {
  int64_t s = source_start, d = destination_start, n = length;
  const int64_t cut = std::max<int64_t>({0, -s, -d});
  s += cut;
  d += cut;
  n -= cut;
  n = std::min({n, int64_t{source_extent} - s, int64_t{destination_extent} - d});
  if (n <= 0) {
    *source_out = source_start;
    *destination_out = destination_start;
    *length_out = 0;
    return;
  }
  *source_out = static_cast<int>(s);
  *destination_out = static_cast<int>(d);
  *length_out = static_cast<int>(n);
}

}  // namespace

CopyArea ClipCopyArea(int sx, int sy, int dx, int dy, int64_t width, int64_t height,
                      DWORD source_width, DWORD source_height, DWORD destination_width,
                      DWORD destination_height) {
  CopyArea a;
  ClipAxis(sx, dx, width, source_width, destination_width, &a.sx, &a.dx, &a.width);
  ClipAxis(sy, dy, height, source_height, destination_height, &a.sy, &a.dy, &a.height);
  if (a.width == 0 || a.height == 0) a.width = a.height = 0;
  return a;
}
