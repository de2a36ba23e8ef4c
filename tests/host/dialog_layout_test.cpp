// kova-test: labels=gui timeout=90
// The setup dialog's template laid out by GTK under a display: no two controls overlap (a group
// box holds the ones inside it), every control is as tall as it needs, each label is level with
// the drop-down list it names, and the template's order of rows and columns holds. The rows
// themselves are checked headless through LayOutRows.
#include <gtk/gtk.h>
#undef TRUE
#undef FALSE
#include <gtest/gtest.h>
#include <host/win32.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "backend/gtk/dialogs_gtk.h"
#include "backend/gtk/layout.h"
#include "core/settings.h"
#include "dialog/dialog.h"
#include "dialog/resource.h"

namespace {

// The widget GTK lays out for each control, in the template's order: the dialog's fixed
// container holds them so (a list box sits in a scrolled window).
GtkWidget* Placed(HostDialog* dialog, int index) {
  GtkWidget* fixed = gtk_bin_get_child(GTK_BIN(HostDialogGtkWindow(dialog)));
  GList* children = gtk_container_get_children(GTK_CONTAINER(fixed));
  auto* w = static_cast<GtkWidget*>(g_list_nth_data(children, static_cast<guint>(index)));
  g_list_free(children);
  return w;
}

struct Shown {
  ControlKind kind;
  GtkAllocation box;
  int need;
};
std::vector<Shown> g_shown;

bool Measure() {
  HostDialog* dialog = HostActiveDialog();
  if (!dialog || !HostDialogGtkWindow(dialog)) return true;
  GtkWidget* window = static_cast<GtkWidget*>(HostDialogGtkWindow(dialog));
  if (!gtk_widget_get_mapped(window)) return true;
  for (size_t i = 0; i < dialog->controls.size(); ++i) {
    GtkWidget* w = Placed(dialog, static_cast<int>(i));
    Shown s{dialog->controls[i].spec.kind, {}, 0};
    if (w) {
      gtk_widget_get_allocation(w, &s.box);
      gtk_widget_get_preferred_height_for_width(w, s.box.width, &s.need, nullptr);
    }
    g_shown.push_back(s);
  }
  HostDialogUserCommand(dialog, IDCANCEL);
  return false;
}

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    for (int id : {1013, 1019, 1014})
      for (const char* row : {"Primary display driver / RGB", "1024 x 768 x 32"})
        SendDlgItemMessageA(dialog, id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    HostDialogGtkWhenIdle(Measure);
    return TRUE;
  }
  if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) EndDialog(dialog, IDCANCEL);
  return message == WM_COMMAND;
}

bool Inside(const GtkAllocation& outer, const GtkAllocation& inner) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.width <= outer.x + outer.width &&
         inner.y + inner.height <= outer.y + outer.height;
}

bool Overlap(const GtkAllocation& a, const GtkAllocation& b) {
  return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

TEST(DialogLayoutTest, SetupDialogControlsNeitherOverlapNorSitHigh) {
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("KOVA_HEADLESS", "0", 1);
  ReloadHostSettings();
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under scripts/with-display)";
  const DialogTemplate* t = FindDialogTemplate("102");
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(102), nullptr, Procedure, 0), IDCANCEL);
  ASSERT_EQ(g_shown.size(), t->controls.size());

  for (size_t i = 0; i < g_shown.size(); ++i) {
    const Shown& a = g_shown[i];
    EXPECT_GT(a.box.width, 1) << "control " << i << " is shown";
    EXPECT_GE(a.box.height, a.need) << "control " << i << " gets its natural height";
    for (size_t j = i + 1; j < g_shown.size(); ++j) {
      const Shown& b = g_shown[j];
      if (a.kind == ControlKind::kGroupBox && Inside(a.box, b.box)) continue;
      EXPECT_FALSE(Overlap(a.box, b.box)) << "controls " << i << " and " << j;
    }
  }
  // Each one-line label is centred on the control after it, its drop-down list.
  int labels = 0;
  for (size_t i = 0; i + 1 < g_shown.size(); ++i) {
    if (t->controls[i].kind != ControlKind::kStatic ||
        t->controls[i + 1].kind != ControlKind::kDropDownList)
      continue;
    ++labels;
    const GtkAllocation &label = g_shown[i].box, &list = g_shown[i + 1].box;
    EXPECT_NEAR(label.y * 2 + label.height, list.y * 2 + list.height, 2) << "label " << i;
  }
  EXPECT_EQ(labels, 3);
}

// The rows grow and move down, a row of one-line controls centres them, and any other row keeps
// its controls' offsets. Boxes: {x, y, width, height, need, one_line}.
TEST(DialogLayoutTest, RowsGrowToTheTallestNeed) {
  std::vector<LayoutBox> boxes = {
      {0, 0, 100, 40, 40, false},   // a group box row
      {10, 10, 80, 20, 30, false},  //   a paragraph inside it that needs more
      {0, 50, 40, 15, 15, true},    // a label...
      {50, 48, 100, 22, 34, true},  //   ...and the drop-down beside it
      {0, 72, 40, 15, 15, true},    // the next row, pushed down
      {50, 70, 100, 22, 34, true},
  };
  const int grown = LayOutRows(&boxes);
  EXPECT_EQ(boxes[1].y, 10);
  EXPECT_EQ(boxes[1].height, 30);
  EXPECT_EQ(boxes[0].height, 40);
  EXPECT_EQ(boxes[3].y, 48);
  EXPECT_EQ(boxes[3].height, 34);
  EXPECT_EQ(boxes[2].y * 2 + boxes[2].height, boxes[3].y * 2 + boxes[3].height - 1);
  EXPECT_GE(boxes[5].y, boxes[3].y + boxes[3].height);
  EXPECT_EQ(boxes[5].y, boxes[3].y + boxes[3].height) << "the template's gap (none) kept";
  EXPECT_EQ(grown, boxes[5].y + boxes[5].height - 92);
}

}  // namespace
