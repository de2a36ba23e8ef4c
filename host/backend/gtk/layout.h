// The vertical layout of a dialog's controls, from their template rectangles and the heights the
// toolkit's widgets need. A template's rows are sized for the period's controls; today's widgets
// (a drop-down list above all) are taller, so the rows grow to fit and everything below moves
// down by what the rows above grew, keeping the template's order, columns and gaps.
#pragma once

#include <vector>

#include "backend/display_module.h"

struct LayoutBox {
  int x = 0, y = 0, width = 0, height = 0;  // pixels; the template's, then the laid-out ones
  int need = 0;           // the height the widget needs at that width (at least the template's)
  bool one_line = false;  // a control of one line (label, drop-down, button, check box, radio)
};

// A row is a run of controls whose template rectangles overlap vertically. A row of one-line
// controls is as tall as its tallest need and centres each control on its middle, so that a
// label sits level with the drop-down beside it; any other row keeps each control's offset from
// the row's top. Sets every box's y and height; returns how much taller the dialog becomes.
KOVA_DISPLAY_SHOWN int LayOutRows(std::vector<LayoutBox>* boxes);
