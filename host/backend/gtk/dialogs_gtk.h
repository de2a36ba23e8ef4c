// What tests that drive a real GTK dialog in-process need, without GTK's headers: the widgets
// of the running dialog's controls, and the widget calls a person's actions amount to. Each
// call emits the widget's own signal, which the backend turns into the user's action.
#pragma once

struct HostDialog;

// The GtkWidget of the control with id; null when the dialog is not shown by GTK.
void* HostDialogWidget(HostDialog* dialog, int id);
// The dialog's GtkWindow; null when the dialog is not shown by GTK.
void* HostDialogGtkWindow(HostDialog* dialog);
// gtk_combo_box_set_active on a drop-down list's widget, gtk_list_box_select_row on a list box's.
bool HostDialogGtkChooseRow(HostDialog* dialog, int id, int row);
// gtk_button_clicked on a button's, check box's or radio button's widget.
bool HostDialogGtkClick(HostDialog* dialog, int id);
// Runs step from GTK's main loop once it is idle, again while step returns true.
void HostDialogGtkWhenIdle(bool (*step)());
