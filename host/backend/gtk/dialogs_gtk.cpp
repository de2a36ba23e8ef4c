// The GTK dialog backend: a dialog is a modal GTK window laid out from its template's dialog
// units with the template font's metrics; widget signals become the user's actions, and the
// program's changes are mirrored into the widgets with the signals held back, so that a change
// the procedure makes inside its own notification handling cannot loop.
// GTK first: it has its own TRUE and FALSE, which the platform's (the same values) replace.
#include <gtk/gtk.h>
#undef TRUE
#undef FALSE

#include <algorithm>
#include <cstdio>
#include <vector>

#include "backend/backend.h"
#include "backend/gtk/dialogs_gtk.h"
#include "backend/gtk/layout.h"
#include "dialog/dialog.h"
#include "dialog/text.h"
#include "input/input.h"
#include "text/fonts.h"

int HostHeadlessMessageBoxAnswer(UINT type);

namespace {

struct View {
  HostDialog* dialog = nullptr;
  GtkWidget* window = nullptr;
  std::vector<GtkWidget*> widgets;    // by control index (the radio button itself for radios)
  std::vector<GtkWidget*> radio_off;  // by control index: the hidden partner that unchecks it
  int mirroring = 0;                  // >0 while program changes are copied into widgets
};

bool Started() {
  static int state = 0;  // 0 not tried, 1 ready, -1 no display
  if (state == 0) state = gtk_init_check(nullptr, nullptr) ? 1 : -1;
  if (state < 0)
    std::fprintf(stderr, "host: GTK cannot open a display; dialogs answer by default\n");
  return state > 0;
}

View* ViewOf(HostDialog* d) {
  return static_cast<View*>(d->view);
}

int IndexOf(View* v, GtkWidget* widget) {
  for (size_t i = 0; i < v->widgets.size(); ++i)
    if (v->widgets[i] == widget) return static_cast<int>(i);
  return -1;
}

std::string Utf8(const std::string& cp932) {
  return HostTextToUtf8(HostTextLineBreaks(cp932));
}

void Mirror(View* v, int index) {
  HostControl& c = v->dialog->controls[index];
  GtkWidget* w = v->widgets[index];
  if (!w) return;
  ++v->mirroring;
  switch (c.spec.kind) {
    case ControlKind::kDropDownList: {
      GtkComboBoxText* combo = GTK_COMBO_BOX_TEXT(w);
      gtk_combo_box_text_remove_all(combo);
      for (const std::string& item : c.items)
        gtk_combo_box_text_append_text(combo, Utf8(item).c_str());
      gtk_combo_box_set_active(GTK_COMBO_BOX(w), c.selected);
      break;
    }
    case ControlKind::kListBox: {
      GtkListBox* list = GTK_LIST_BOX(w);
      GList* children = gtk_container_get_children(GTK_CONTAINER(list));
      for (GList* it = children; it; it = it->next) gtk_widget_destroy(GTK_WIDGET(it->data));
      g_list_free(children);
      for (const std::string& item : c.items) {
        GtkWidget* label = gtk_label_new(Utf8(item).c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_list_box_insert(list, label, -1);
      }
      gtk_widget_show_all(w);
      GtkListBoxRow* row =
          c.selected >= 0 ? gtk_list_box_get_row_at_index(list, c.selected) : nullptr;
      gtk_list_box_select_row(list, row);
      break;
    }
    case ControlKind::kCheckBox:
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(w), c.checked);
      break;
    case ControlKind::kRadioButton:
      gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(c.checked ? w : v->radio_off[index]), TRUE);
      break;
    default:
      break;
  }
  --v->mirroring;
}

void EndIfDone(View* v) {
  if (v->dialog->ended) gtk_widget_hide(v->window);
}

void OnComboChanged(GtkComboBox* combo, gpointer data) {
  View* v = static_cast<View*>(data);
  if (v->mirroring) return;
  int index = IndexOf(v, GTK_WIDGET(combo));
  HostDialogUserSelect(v->dialog, index, gtk_combo_box_get_active(combo));
  EndIfDone(v);
}

void OnRowSelected(GtkListBox* list, GtkListBoxRow* row, gpointer data) {
  View* v = static_cast<View*>(data);
  if (v->mirroring) return;
  HostDialogUserSelect(v->dialog, IndexOf(v, GTK_WIDGET(list)),
                       row ? gtk_list_box_row_get_index(row) : -1);
  EndIfDone(v);
}

void OnToggled(GtkToggleButton* button, gpointer data) {
  View* v = static_cast<View*>(data);
  if (v->mirroring) return;
  int index = IndexOf(v, GTK_WIDGET(button));
  HostControl& c = v->dialog->controls[index];
  // A radio button reports both its own check and, through its partner, being unchecked; only
  // the check is a click.
  if (c.spec.kind == ControlKind::kRadioButton && !gtk_toggle_button_get_active(button)) return;
  HostDialogUserClick(v->dialog, index);
  if (!v->dialog->ended) Mirror(v, index);  // the procedure may have changed it back
  EndIfDone(v);
}

void OnClicked(GtkButton* button, gpointer data) {
  View* v = static_cast<View*>(data);
  int index = IndexOf(v, GTK_WIDGET(button));
  HostDialogUserCommand(v->dialog, v->dialog->controls[index].spec.id);
  EndIfDone(v);
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data) {
  View* v = static_cast<View*>(data);
  HostDialogUserCommand(v->dialog, IDCANCEL);
  EndIfDone(v);
  return TRUE;  // the procedure decides; the host never closes a dialog itself
}

gboolean OnKey(GtkWidget*, GdkEventKey* event, gpointer data) {
  View* v = static_cast<View*>(data);
  if (event->keyval == GDK_KEY_Escape) {
    HostDialogUserCommand(v->dialog, IDCANCEL);
  } else if (event->keyval == GDK_KEY_Return || event->keyval == GDK_KEY_KP_Enter) {
    HostDialogUserCommand(v->dialog, IDOK);
  } else {
    return FALSE;
  }
  EndIfDone(v);
  return TRUE;
}

// Keeps the game window's own events flowing while a dialog is up.
gboolean PumpGameWindow(gpointer) {
  HostWindows().pump();
  return G_SOURCE_CONTINUE;
}

GdkPixbuf* PixbufOf(const BitmapResource& b) {
  GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, b.width, b.height);
  if (!pixbuf) return nullptr;
  guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
  int stride = gdk_pixbuf_get_rowstride(pixbuf);
  for (int y = 0; y < b.height; ++y) {
    for (int x = 0; x < b.width; ++x) {
      uint32_t argb = b.pixels[static_cast<size_t>(y) * b.width + x];
      guchar* p = pixels + y * stride + x * 4;
      p[0] = (argb >> 16) & 0xFF;
      p[1] = (argb >> 8) & 0xFF;
      p[2] = argb & 0xFF;
      p[3] = argb >> 24;
    }
  }
  return pixbuf;
}

// The dialog base units of the template font: the average width of the Latin letters and
// the line height, in pixels.
void BaseUnits(GtkWidget* window, const DialogTemplate& t, PangoFontDescription* font, int* bx,
               int* by) {
  PangoContext* context = gtk_widget_get_pango_context(window);
  PangoLayout* layout = pango_layout_new(context);
  pango_layout_set_font_description(layout, font);
  pango_layout_set_text(layout, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz", -1);
  int width = 0, height = 0;
  pango_layout_get_pixel_size(layout, &width, &height);
  g_object_unref(layout);
  *bx = (width / 26 + 1) / 2;
  *by = height;
  if (*bx <= 0) *bx = 6;
  if (*by <= 0) *by = t.font_size > 0 ? t.font_size * 4 / 3 : 12;
}

// A one-line label whose text is wider than its box (the faces here are wider than the
// period's) is drawn smaller to fit rather than wrapped into a line that the box cuts off.
void FitLabel(GtkWidget* label, int width, int height, int line_height) {
  if (height >= 2 * line_height || width <= 0) return;
  PangoLayout* layout = gtk_label_get_layout(GTK_LABEL(label));
  pango_layout_set_width(layout, -1);
  int natural = 0, ignored = 0;
  pango_layout_get_pixel_size(layout, &natural, &ignored);
  gtk_label_set_line_wrap(GTK_LABEL(label), FALSE);
  if (natural <= width) return;
  double scale = std::max(0.6, static_cast<double>(width) / natural);
  PangoAttrList* attributes = pango_attr_list_copy(gtk_label_get_attributes(GTK_LABEL(label)));
  if (!attributes) attributes = pango_attr_list_new();
  pango_attr_list_insert(attributes, pango_attr_scale_new(scale));
  gtk_label_set_attributes(GTK_LABEL(label), attributes);
  pango_attr_list_unref(attributes);
}

GtkWidget* MakeWidget(View* v, int index, GtkWidget** radio_off) {
  HostControl& c = v->dialog->controls[index];
  std::string text = Utf8(c.spec.text);
  switch (c.spec.kind) {
    case ControlKind::kGroupBox:
      return gtk_frame_new(text.c_str());
    case ControlKind::kStatic: {
      GtkWidget* label = gtk_label_new(text.c_str());
      gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
      gtk_label_set_line_wrap_mode(GTK_LABEL(label), PANGO_WRAP_WORD_CHAR);
      PangoAttrList* attributes = pango_attr_list_new();
      pango_attr_list_insert(attributes, pango_attr_insert_hyphens_new(FALSE));  // not in Japanese
      gtk_label_set_attributes(GTK_LABEL(label), attributes);
      pango_attr_list_unref(attributes);
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      gtk_label_set_yalign(GTK_LABEL(label), 0);
      return label;
    }
    case ControlKind::kPicture: {
      const BitmapResource* b = FindBitmapResource(HostTextToUtf8(c.spec.text));
      GdkPixbuf* pixbuf = b ? PixbufOf(*b) : nullptr;
      GtkWidget* image = pixbuf ? gtk_image_new_from_pixbuf(pixbuf) : gtk_image_new();
      if (pixbuf) g_object_unref(pixbuf);
      return image;
    }
    case ControlKind::kDropDownList: {
      GtkWidget* combo = gtk_combo_box_text_new();
      // A row wider than the template's box is cut short with an ellipsis rather than widening
      // the box over its neighbour; the open list shows it whole.
      GList* cells = gtk_cell_layout_get_cells(GTK_CELL_LAYOUT(combo));
      for (GList* cell = cells; cell; cell = cell->next)
        g_object_set(cell->data, "ellipsize", PANGO_ELLIPSIZE_END, nullptr);
      g_list_free(cells);
      g_signal_connect(combo, "changed", G_CALLBACK(OnComboChanged), v);
      return combo;
    }
    case ControlKind::kListBox: {
      GtkWidget* list = gtk_list_box_new();
      gtk_list_box_set_selection_mode(GTK_LIST_BOX(list), GTK_SELECTION_SINGLE);
      g_signal_connect(list, "row-selected", G_CALLBACK(OnRowSelected), v);
      return list;
    }
    case ControlKind::kPushButton:
    case ControlKind::kDefaultButton: {
      GtkWidget* button = gtk_button_new_with_label(text.c_str());
      g_signal_connect(button, "clicked", G_CALLBACK(OnClicked), v);
      return button;
    }
    case ControlKind::kCheckBox: {
      GtkWidget* check = gtk_check_button_new_with_label(text.c_str());
      g_signal_connect(check, "toggled", G_CALLBACK(OnToggled), v);
      return check;
    }
    case ControlKind::kRadioButton: {
      // Each radio button pairs with a hidden partner, so the program can uncheck it and the
      // host, not GTK, keeps the group's rule.
      *radio_off = gtk_radio_button_new(nullptr);
      GtkWidget* radio =
          gtk_radio_button_new_with_label_from_widget(GTK_RADIO_BUTTON(*radio_off), text.c_str());
      g_signal_connect(radio, "toggled", G_CALLBACK(OnToggled), v);
      return radio;
    }
  }
  return nullptr;
}

void Run(HostDialog* d) {
  if (!Started()) {
    std::string error;
    if (!HostDialogApplyAnswers(d, "", &error) || !d->ended) {
      d->ended = true;
      d->result = -1;
    }
    return;
  }
  const DialogTemplate& t = *d->spec;
  View view;
  view.dialog = d;
  view.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* window = GTK_WINDOW(view.window);
  gtk_window_set_title(window, Utf8(t.caption).c_str());
  gtk_window_set_modal(window, TRUE);
  gtk_window_set_resizable(window, FALSE);
  gtk_window_set_keep_above(window, TRUE);
  gtk_window_set_position(window, GTK_WIN_POS_CENTER);
  // The template's face resolved as GDI resolves it: the proportional Gothic names to the
  // proportional face, every other name to the fixed-pitch one.
  std::string face = FaceIsProportional(t.font_face.c_str()) ? "IPAPGothic" : "IPAGothic";
  PangoFontDescription* font = pango_font_description_from_string(face.c_str());
  pango_font_description_set_family(font, face.c_str());
  pango_font_description_set_size(font, (t.font_size > 0 ? t.font_size : 9) * PANGO_SCALE);
  int bx = 6, by = 12;
  BaseUnits(view.window, t, font, &bx, &by);
  GtkWidget* fixed = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(view.window), fixed);
  GtkCssProvider* css = gtk_css_provider_new();
  std::string rule = "* { font-family: \"" + face +
                     "\", sans; font-size: " + std::to_string(t.font_size > 0 ? t.font_size : 9) +
                     "pt; }";
  gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
  view.widgets.resize(d->controls.size(), nullptr);
  view.radio_off.resize(d->controls.size(), nullptr);
  d->view = &view;
  std::vector<GtkWidget*> placed(d->controls.size(), nullptr);
  std::vector<LayoutBox> boxes;
  std::vector<size_t> box_of;  // control index of each box
  for (size_t i = 0; i < d->controls.size(); ++i) {
    const ControlTemplate& ct = d->controls[i].spec;
    GtkWidget* widget = MakeWidget(&view, static_cast<int>(i), &view.radio_off[i]);
    if (!widget) continue;
    view.widgets[i] = widget;
    gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    LayoutBox box;
    box.x = ct.x * bx / 4;
    box.y = ct.y * by / 8;
    box.width = ct.width * bx / 4;
    box.height = ct.height * by / 8;
    placed[i] = widget;
    if (ct.kind == ControlKind::kListBox) {
      placed[i] = gtk_scrolled_window_new(nullptr, nullptr);
      gtk_container_add(GTK_CONTAINER(placed[i]), widget);
    }
    if (ct.kind == ControlKind::kStatic) FitLabel(widget, box.width, box.height, by);
    // Put in the window first: a widget measures with its theme only once it is in one.
    gtk_widget_set_size_request(placed[i], box.width, -1);
    gtk_fixed_put(GTK_FIXED(fixed), placed[i], box.x, box.y);
    Mirror(&view, static_cast<int>(i));
    if (ct.kind == ControlKind::kPicture) {  // the picture's own size
      gtk_widget_get_preferred_width(widget, nullptr, &box.width);
      gtk_widget_get_preferred_height(widget, nullptr, &box.height);
    } else if (ct.kind == ControlKind::kDropDownList) {
      // The template's height includes the open list; the closed box is one row tall.
      box.height = std::min(box.height, 12 * by / 8);
    }
    box.one_line = ct.kind != ControlKind::kGroupBox && ct.kind != ControlKind::kListBox &&
                   ct.kind != ControlKind::kPicture &&
                   (ct.kind != ControlKind::kStatic || box.height < 2 * by);
    boxes.push_back(box);
    box_of.push_back(i);
    if (ct.kind == ControlKind::kDefaultButton) {
      gtk_widget_set_can_default(widget, TRUE);
      gtk_window_set_default(window, widget);
    }
  }
  gtk_widget_show_all(fixed);  // a hidden widget measures 0
  for (size_t k = 0; k < boxes.size(); ++k) {
    LayoutBox& box = boxes[k];
    int need = 0;
    gtk_widget_get_preferred_height_for_width(placed[box_of[k]], box.width, nullptr, &need);
    box.need = std::max(need, box.height);
  }
  const int grown = LayOutRows(&boxes);
  for (size_t k = 0; k < boxes.size(); ++k) {
    const LayoutBox& box = boxes[k];
    gtk_widget_set_size_request(placed[box_of[k]], box.width, box.height);
    gtk_fixed_move(GTK_FIXED(fixed), placed[box_of[k]], box.x, box.y);
  }
  gtk_widget_set_size_request(fixed, t.width * bx / 4, t.height * by / 8 + grown);
  g_signal_connect(view.window, "delete-event", G_CALLBACK(OnDelete), &view);
  g_signal_connect(view.window, "key-press-event", G_CALLBACK(OnKey), &view);
  guint pump = g_timeout_add(50, PumpGameWindow, nullptr);
  gtk_widget_show_all(view.window);
  for (GtkWidget* hidden : view.radio_off)
    if (hidden) gtk_widget_hide(hidden);
  while (!d->ended) gtk_main_iteration_do(TRUE);
  g_source_remove(pump);
  d->view = nullptr;
  gtk_widget_destroy(view.window);
  g_object_unref(css);
  pango_font_description_free(font);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
}

void Changed(HostDialog* d, int index) {
  if (View* v = ViewOf(d)) Mirror(v, index);
}

int MessageBox(const std::string& text, const std::string& caption, UINT type) {
  if (!Started()) return HostHeadlessMessageBoxAnswer(type);
  UINT buttons = type & 0xF;
  GtkMessageType icon = (type & 0xF0) == MB_ICONQUESTION  ? GTK_MESSAGE_QUESTION
                        : (type & 0xF0) == MB_ICONWARNING ? GTK_MESSAGE_WARNING
                                                          : GTK_MESSAGE_OTHER;
  GtkButtonsType set = buttons == MB_YESNO      ? GTK_BUTTONS_YES_NO
                       : buttons == MB_OKCANCEL ? GTK_BUTTONS_OK_CANCEL
                                                : GTK_BUTTONS_OK;
  GtkWidget* box = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, icon, set, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(box), caption.c_str());
  // Stays above a full-screen game window, which is itself kept on top.
  gtk_window_set_keep_above(GTK_WINDOW(box), TRUE);
  gtk_window_set_position(GTK_WINDOW(box), GTK_WIN_POS_CENTER);
  gtk_dialog_set_default_response(GTK_DIALOG(box),
                                  buttons == MB_YESNO ? GTK_RESPONSE_YES : GTK_RESPONSE_OK);
  guint pump = g_timeout_add(50, PumpGameWindow, nullptr);
  int response = gtk_dialog_run(GTK_DIALOG(box));
  g_source_remove(pump);
  gtk_widget_destroy(box);
  while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
  switch (response) {
    case GTK_RESPONSE_YES:
      return IDYES;
    case GTK_RESPONSE_NO:
      return IDNO;
    case GTK_RESPONSE_OK:
      return IDOK;
    case GTK_RESPONSE_CANCEL:
      return IDCANCEL;
    default:  // closed by the window manager: the answer that does nothing
      return buttons == MB_YESNO ? IDNO : buttons == MB_OKCANCEL ? IDCANCEL : IDOK;
  }
}

}  // namespace

void* HostDialogWidget(HostDialog* dialog, int id) {
  View* v = dialog ? ViewOf(dialog) : nullptr;
  int index = v ? HostDialogControlIndex(dialog, id) : -1;
  return index < 0 ? nullptr : v->widgets[index];
}

void* HostDialogGtkWindow(HostDialog* dialog) {
  View* v = dialog ? ViewOf(dialog) : nullptr;
  return v ? v->window : nullptr;
}

const HostDialogBackend kGtkDialogBackend = {"gtk", Run, Changed, MessageBox};

bool HostDialogGtkChooseRow(HostDialog* dialog, int id, int row) {
  void* widget = HostDialogWidget(dialog, id);
  if (widget && GTK_IS_LIST_BOX(widget)) {
    GtkListBoxRow* item = gtk_list_box_get_row_at_index(GTK_LIST_BOX(widget), row);
    if (!item) return false;
    gtk_list_box_select_row(GTK_LIST_BOX(widget), item);
    return true;
  }
  if (!widget || !GTK_IS_COMBO_BOX(widget)) return false;
  gtk_combo_box_set_active(GTK_COMBO_BOX(widget), row);
  return true;
}

bool HostDialogGtkClick(HostDialog* dialog, int id) {
  void* widget = HostDialogWidget(dialog, id);
  if (!widget || !GTK_IS_BUTTON(widget)) return false;
  gtk_button_clicked(GTK_BUTTON(widget));
  return true;
}

namespace {

gboolean RunIdleStep(gpointer step) {
  return reinterpret_cast<bool (*)()>(step)() ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
}

}  // namespace

void HostDialogGtkWhenIdle(bool (*step)()) {
  g_idle_add(RunIdleStep, reinterpret_cast<gpointer>(step));
}
