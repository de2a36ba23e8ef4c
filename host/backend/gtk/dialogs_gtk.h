// What tests that drive a real GTK dialog in-process need: the widget of a control of the dialog
// that is running, and its window (GtkWidget*, untyped so this header needs no GTK).
#pragma once

struct HostDialog;

// The GtkWidget of the control with id; null when the dialog is not shown by GTK.
void* HostDialogWidget(HostDialog* dialog, int id);
// The dialog's GtkWindow.
void* HostDialogGtkWindow(HostDialog* dialog);
