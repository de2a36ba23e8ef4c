// kova-test: labels=gui timeout=90
// The real GTK dialog of the test template, driven in-process through its widgets: a combo's
// row, a check box, a radio button, then OK. Each step is a widget call whose signal the host
// turns into the user's notification; nothing sleeps.
#include <gtest/gtest.h>
#include <host/win32.h>

#include <cstdlib>
#include <vector>

#include "backend/gtk/dialogs_gtk.h"
#include "core/settings.h"
#include "dialog/dialog.h"
#include "dialog/resource.h"
#include "support/test_support.h"

namespace {

std::vector<std::pair<int, int>> g_commands;
bool g_checked_1005 = false;
bool g_checked_1078 = true;
int g_selection = -2;

// Called from GTK's loop until the dialog is shown, then acts once.
bool Drive() {
  HostDialog* dialog = HostActiveDialog();
  if (!dialog || !HostDialogGtkWindow(dialog)) return true;  // not shown yet
  EXPECT_TRUE(HostDialogGtkChooseRow(dialog, 1013, 2));
  EXPECT_TRUE(HostDialogGtkClick(dialog, 1005));
  EXPECT_TRUE(HostDialogGtkClick(dialog, 1079));
  EXPECT_TRUE(HostDialogGtkClick(dialog, IDOK));
  return false;
}

INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    for (const char* row : {"one", "two", "three"})
      SendDlgItemMessageA(dialog, 1013, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    SendDlgItemMessageA(dialog, 1013, CB_SETCURSEL, 1, 0);
    CheckDlgButton(dialog, 1078, BST_CHECKED);
    HostDialogGtkWhenIdle(Drive);
    return TRUE;
  }
  if (message != WM_COMMAND) return FALSE;
  int id = LOWORD(wparam), code = HIWORD(wparam);
  g_commands.push_back({id, code});
  if (id == 1013 && code == CBN_SELENDOK)
    SendDlgItemMessageA(dialog, 1013, CB_SETCURSEL, 0, 0);  // mirrored without a new signal
  if (id == IDOK) {
    g_checked_1005 = IsDlgButtonChecked(dialog, 1005) == BST_CHECKED;
    g_checked_1078 = IsDlgButtonChecked(dialog, 1078) == BST_CHECKED;
    g_selection = static_cast<int>(SendDlgItemMessageA(dialog, 1013, CB_GETCURSEL, 0, 0));
    EndDialog(dialog, IDOK);
  }
  return TRUE;
}

TEST(DialogGtkTest, WidgetsSendTheUsersNotifications) {
  setenv("NO_AT_BRIDGE", "1", 1);
  setenv("KOVA_HEADLESS", "0", 1);  // the real backends
  ReloadHostSettings();
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no display (run under scripts/with-display)";
  std::string text =
      ReadTestFile(std::string(std::getenv("KOVA_TEST_DATA")) + "/host/test_dialog.rsc");
  std::string error;
  ASSERT_TRUE(HostAddResources(text, &error)) << error;

  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(500), nullptr, Procedure, 0), IDOK);
  std::vector<std::pair<int, int>> expected = {{1013, CBN_SELCHANGE},
                                               {1013, CBN_SELENDOK},
                                               {1005, BN_CLICKED},
                                               {1079, BN_CLICKED},
                                               {IDOK, BN_CLICKED}};
  EXPECT_EQ(g_commands, expected);
  EXPECT_TRUE(g_checked_1005);
  EXPECT_FALSE(g_checked_1078);  // the radio click unchecked its group
  EXPECT_EQ(g_selection, 0);     // the procedure's own choice stood
}

}  // namespace
