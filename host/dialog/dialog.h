// Modal dialogs built from templates: the dialog and control records behind DialogBoxParamA,
// the control messages, and the user's actions, which the backends deliver (GTK from widgets,
// headless from KOVA_DIALOG). Only a user's action sends a notification; a change the program
// makes through a message sends none, as on the platform.
#pragma once

#include <host/win32.h>

#include <string>
#include <vector>

#include "dialog/resource.h"

struct HostControl {
  ControlTemplate spec;
  HWND handle = nullptr;
  std::vector<std::string> items;  // combo and list boxes, code page 932
  int selected = -1;               // combo and list boxes; -1 = none
  bool checked = false;            // check boxes and radio buttons
  int group = 0;                   // radio buttons: the group they belong to
};

struct HostDialog {
  const DialogTemplate* spec = nullptr;
  HWND handle = nullptr;
  HWND owner = nullptr;
  DLGPROC procedure = nullptr;
  std::vector<HostControl> controls;
  bool ended = false;
  INT_PTR result = 0;
  void* view = nullptr;  // the backend's own record while it runs the dialog
};

// The user chose row of a combo or list box (CBN_SELCHANGE and CBN_SELENDOK, or LBN_SELCHANGE).
void HostDialogUserSelect(HostDialog* dialog, int control_index, int row);
// The user clicked a button, check box or radio button (BN_CLICKED; an automatic button
// toggles, an automatic radio button checks itself and unchecks its group first).
void HostDialogUserClick(HostDialog* dialog, int control_index);
// Enter (IDOK), Escape or the close box (IDCANCEL): WM_COMMAND with that id.
void HostDialogUserCommand(HostDialog* dialog, int id);

// The index of the control with id, or -1.
int HostDialogControlIndex(const HostDialog* dialog, int id);
// The id of the default push button, else IDOK.
int HostDialogDefaultButton(const HostDialog* dialog);
// The dialog that is running (innermost), or null; for tests that drive its widgets.
HostDialog* HostActiveDialog();

// Applies one dialog's KOVA_DIALOG answers ("1013=0,1005=1,ok") as the user's actions; false
// with *error when an entry does not fit the dialog. Used by the headless backend.
bool HostDialogApplyAnswers(HostDialog* dialog, const std::string& answers, std::string* error);
// The answers for the next dialog shown: KOVA_DIALOG's lists separated by ';', one per dialog.
std::string HostNextDialogAnswers();
// The answer for the next message box from KOVA_MSGBOX, or "" for the default button.
std::string HostNextMessageBoxAnswer();
// Starts KOVA_DIALOG and KOVA_MSGBOX from their first answers again (tests).
void HostResetAnswers();

// ASCII case folding over code page 932 text: does text begin with prefix?
bool HostTextStartsWithNoCase(const std::string& text, const std::string& prefix);
