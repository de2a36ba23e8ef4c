/*
 * Lays out a dialog's controls row by row, taking the boxes in order of template top. Each run of
 * vertically overlapping rectangles becomes a row, its boxes get their needed heights, and a
 * running shift carries every row's growth down to all later rows.
 */
#include "backend/gtk/layout.h"

#include <algorithm>
#include <numeric>

int LayOutRows(std::vector<LayoutBox>* boxes) {
  std::vector<LayoutBox>& b = *boxes;
  std::vector<size_t> order(b.size());
  std::iota(order.begin(), order.end(), 0);
  // The stable sort keeps template order among equal tops. Sorting indices leaves the caller's
  // vector order unchanged.
  std::stable_sort(order.begin(), order.end(), [&](size_t i, size_t j) { return b[i].y < b[j].y; });
  int shift = 0;  // how far the template's coordinates from here on have moved down
  for (size_t start = 0; start < order.size();) {
    // The row: every box that starts above the bottom of the row so far.
    int top = b[order[start]].y, bottom = top + b[order[start]].height;
    size_t end = start + 1;
    // A row grows while boxes overlap it: y=10 h=20 then y=25 h=20 make one row from 10 to 45.
    while (end < order.size() && b[order[end]].y < bottom)
      bottom = std::max(bottom, b[order[end]].y + b[order[end]].height), ++end;
    bool one_line = true;
    for (size_t k = start; k < end; ++k) one_line &= b[order[k]].one_line;
    const int row_top = top + shift;
    int row_height = bottom - top;
    if (one_line) {
      row_height = 0;
      for (size_t k = start; k < end; ++k) row_height = std::max(row_height, b[order[k]].need);
      for (size_t k = start; k < end; ++k) {
        LayoutBox& box = b[order[k]];
        box.height = box.need;
        // Centring: with row_height 24 and need 20, y is row_top + 2.
        box.y = row_top + (row_height - box.need) / 2;
      }
    } else {
      for (size_t k = start; k < end; ++k) {
        LayoutBox& box = b[order[k]];
        box.y += shift;
        box.height = std::max(box.height, box.need);
        row_height = std::max(row_height, box.y + box.height - row_top);
      }
    }
    // The max means a row that shrank never pulls later rows back up.
    shift = std::max(shift, row_top + row_height - bottom);
    start = end;
  }
  return shift;
}
