// What tests that drive a real GTK dialog in-process need, without GTK's headers: the widgets
// of the running dialog's controls, and the widget calls a person's actions amount to. Each
// call emits the widget's own signal, which the backend turns into the user's action.
#pragma once

#include "backend/display_module.h"

struct HostDialog;

// The GtkWidget of the control with id; null when the dialog is not shown by GTK.
KOVA_DISPLAY_SHOWN void* HostDialogWidget(HostDialog* dialog, int id);
// The dialog's GtkWindow; null when the dialog is not shown by GTK.
KOVA_DISPLAY_SHOWN void* HostDialogGtkWindow(HostDialog* dialog);
// gtk_combo_box_set_active on a drop-down list's widget, gtk_list_box_select_row on a list box's.
KOVA_DISPLAY_SHOWN bool HostDialogGtkChooseRow(HostDialog* dialog, int id, int row);
// gtk_button_clicked on a button's, check box's or radio button's widget.
KOVA_DISPLAY_SHOWN bool HostDialogGtkClick(HostDialog* dialog, int id);
// Runs step from GTK's main loop once it is idle, again while step returns true.
KOVA_DISPLAY_SHOWN void HostDialogGtkWhenIdle(bool (*step)());
