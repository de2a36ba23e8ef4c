// Dialogs from templates and message boxes, headless: the procedure sees WM_INITDIALOG, then
// the KOVA_DIALOG answers as the user's notifications, then the button.
#include "dialog/dialog.h"

#include <gtest/gtest.h>
#include <host/win32.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/capture.h"
#include "core/settings.h"
#include "dialog/resource.h"
#include "support/test_support.h"
#include "user/window.h"

namespace {

// One record per message the procedure gets: for WM_COMMAND, id and code are the LOWORD and HIWORD
// of wparam; for WM_INITDIALOG both are 0.
struct Seen {
  UINT message;
  int id;
  int code;
};
std::vector<Seen> g_seen;
// The dialog ends with this id times 10, so a test can tell which command ended it: IDOK (1) gives
// 10 and IDCANCEL (2) gives 20.
int g_end_on = IDOK;  // the command that ends the dialog

// The static flag loads the template file once per process. If a failing ASSERT returns early, the
// flag stays false and a later test tries again.
void LoadTestTemplate() {
  static bool loaded = false;
  if (loaded) return;
  std::string text =
      ReadTestFile(std::string(std::getenv("KOVA_TEST_DATA")) + "/host/test_dialog.rsc");
  ASSERT_FALSE(text.empty());
  std::string error;
  ASSERT_TRUE(HostAddResources(text, &error)) << error;
  loaded = true;
}

// Fills the lists and sets checks on WM_INITDIALOG, then on each combo notification selects
// inside its own handling, as the setup dialog does; ends on g_end_on with its id.
INT_PTR CALLBACK Procedure(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  if (message == WM_INITDIALOG) {
    g_seen.push_back({message, 0, 0});
    for (const char* row : {"640 x 480", "800 x 600", "1024 x 768"})
      SendDlgItemMessageA(dialog, 1013, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    // Row 1 is preselected; this programmatic selection must send no notification.
    SendDlgItemMessageA(dialog, 1013, CB_SETCURSEL, 1, 0);
    for (const char* row : {"C:\\ free 10M", "d:\\ free 20M", "E:\\ free 30M"})
      SendDlgItemMessageA(dialog, 1020, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(row));
    SendDlgItemMessageA(dialog, 1020, LB_SELECTSTRING, static_cast<WPARAM>(-1),
                        reinterpret_cast<LPARAM>("D:"));
    // 1078 starts checked and 1079 unchecked; the state tests show that clicking 1079 unchecks
    // 1078, as in one radio group.
    CheckDlgButton(dialog, 1078, BST_CHECKED);
    CheckDlgButton(dialog, 1079, BST_UNCHECKED);
    return TRUE;
  }
  if (message == WM_COMMAND) {
    int id = LOWORD(wparam), code = HIWORD(wparam);
    g_seen.push_back({message, id, code});
    // This selection is made while CBN_SELENDOK is still being handled. The expected lists show it
    // sends nothing, and the final combo row is 0.
    if (id == 1013 && code == CBN_SELENDOK)
      SendDlgItemMessageA(dialog, 1013, CB_SETCURSEL, 0, 0);  // must not notify again
    if (id == g_end_on) EndDialog(dialog, id * 10);
    return TRUE;
  }
  // FALSE lets the dialog's own handling take every other message.
  return FALSE;
}

class DialogTest : public ::testing::Test {
 protected:
  // Each test starts with the template loaded, no recorded messages, IDOK as the ending command
  // and no answers left over from an earlier test.
  void SetUp() override {
    LoadTestTemplate();
    g_seen.clear();
    g_end_on = IDOK;
    HostResetAnswers();
  }
  // The variables are removed and the settings reloaded, so the next test does not read this
  // test's answers or capture path.
  void TearDown() override {
    unsetenv("KOVA_DIALOG");
    unsetenv("KOVA_MSGBOX");
    unsetenv("KOVA_CAPTURE");
    ReloadHostSettings();
    HostCaptureClose();
  }
  // The order matters: environment, then ReloadHostSettings to read it, then HostResetAnswers to
  // start from the first answer.
  static void Answer(const char* dialog, const char* msgbox = "") {
    setenv("KOVA_DIALOG", dialog, 1);
    setenv("KOVA_MSGBOX", msgbox, 1);
    ReloadHostSettings();
    HostResetAnswers();
  }
  // Runs dialog 500 and captures each control's final state in the procedure.
  INT_PTR Run() { return DialogBoxParamA(nullptr, MAKEINTRESOURCEA(500), nullptr, Procedure, 0); }
};

TEST_F(DialogTest, AnswersArriveAsTheUsersNotifications) {
  // Comma-separated control=value steps end with the button: row 2 of the combo, click 1005, click
  // 1079, row 0 of the list, then OK.
  Answer("1013=2,1005=1,1079=1,1020=0,ok");
  EXPECT_EQ(Run(), IDOK * 10);
  std::vector<std::pair<int, int>> commands;
  ASSERT_FALSE(g_seen.empty());
  EXPECT_EQ(g_seen[0].message, static_cast<UINT>(WM_INITDIALOG));
  // Index 0 is the WM_INITDIALOG record, so commands hold only the notifications.
  for (size_t i = 1; i < g_seen.size(); ++i) commands.push_back({g_seen[i].id, g_seen[i].code});
  // The programmatic CB_SETCURSEL, BM_SETCHECK and LB_SELECTSTRING sent nothing; the one
  // selection made inside CBN_SELENDOK sent nothing either.
  std::vector<std::pair<int, int>> expected = {{1013, CBN_SELCHANGE}, {1013, CBN_SELENDOK},
                                               {1005, BN_CLICKED},    {1079, BN_CLICKED},
                                               {1020, LBN_SELCHANGE}, {IDOK, BN_CLICKED}};
  EXPECT_EQ(commands, expected);
}

// Procedure runs first and records the message. On OK the tests expect this later EndDialog's
// packed value, not IDOK * 10, to be returned.
INT_PTR CALLBACK StateProcedure(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  INT_PTR r = Procedure(dialog, message, wparam, lparam);
  if (message == WM_COMMAND && LOWORD(wparam) == IDOK) {
    // What the dialog holds when OK comes: the radio click unchecked its group.
    int packed = static_cast<int>(SendDlgItemMessageA(dialog, 1013, CB_GETCURSEL, 0, 0)) * 1000 +
                 static_cast<int>(IsDlgButtonChecked(dialog, 1078)) * 100 +
                 static_cast<int>(IsDlgButtonChecked(dialog, 1079)) * 10 +
                 static_cast<int>(SendDlgItemMessageA(dialog, 1020, LB_GETCURSEL, 0, 0));
    EndDialog(dialog, packed);
  }
  return r;
}

// Traced for "1079=1,ok": combo row 1, 1078 unchecked, 1079 checked, list row 1, giving 1000 + 0 +
// 10 + 1 = 1011. For "1013=2" the handler set row 0 inside CBN_SELENDOK, giving 0 + 100 + 0 + 1 =
// 101.
TEST_F(DialogTest, ControlStatesAfterAnswersAndDefaults) {
  struct Case {
    const char* answers;
    INT_PTR result;  // combo * 1000 + 1078 * 100 + 1079 * 10 + list row
  } cases[] = {
      {"", 1101},           // defaults: the default button (OK) at once; D: found
      {"1079=1,ok", 1011},  // the radio unchecks its group
      {"1079=1,1078=1,ok", 1101},
      {"1013=2", 101},  // no button named: the default one; the handler chose row 0
      {"1020=2,ok", 1102},
  };
  // Answer resets the answers on each pass, so every case starts from its first step.
  for (const Case& c : cases) {
    Answer(c.answers);
    EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(500), nullptr, StateProcedure, 0), c.result)
        << c.answers;
  }
}

TEST_F(DialogTest, LaterDialogsTakeTheAnswersAfterASemicolon) {
  // Each semicolon starts the next dialog's answers. "2" is a control id, IDCANCEL, so the second
  // run also ends on Cancel; the fourth run finds nothing left and takes the default OK.
  Answer("cancel;2;ok");
  g_end_on = IDCANCEL;
  EXPECT_EQ(Run(), IDCANCEL * 10);
  EXPECT_EQ(Run(), IDCANCEL * 10);  // a control id as the button: the Cancel push button
  g_end_on = IDOK;
  EXPECT_EQ(Run(), IDOK * 10);
  EXPECT_EQ(Run(), IDOK * 10);  // no answers left: the default button
}

// The combo has only rows 0 to 2, so row 9 stops the answers and the dialog ends with -1. Missing
// templates, by number or by name, also give -1, and the procedure sees at most the one
// WM_INITDIALOG.
TEST_F(DialogTest, BadAnswersAndMissingTemplates) {
  // A dialog that never ends itself would hang a headless run: it ends with -1 instead.
  Answer("1013=9,ok");  // no such row: the answers stop there
  EXPECT_EQ(Run(), -1);
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(4242), nullptr, Procedure, 0), -1);
  EXPECT_EQ(DialogBoxParamA(nullptr, "NOSUCHDLG", nullptr, Procedure, 0), -1);
  EXPECT_TRUE(g_seen.size() <= 1);
}

LRESULT ListMessage(HWND dialog, UINT message, WPARAM w, const char* text) {
  return SendDlgItemMessageA(dialog, 1020, message, w, reinterpret_cast<LPARAM>(text));
}

// Runs every list message on WM_INITDIALOG and ends with 1 only if all results match, so one
// expectation covers the whole sequence.
INT_PTR CALLBACK ListProcedure(HWND dialog, UINT message, WPARAM, LPARAM) {
  if (message != WM_INITDIALOG) return FALSE;
  for (const char* row : {"A:\\ one", "b:\\ two", "C:\\ three", "b:\\ four"})
    ListMessage(dialog, LB_ADDSTRING, 0, row);
  int results[] = {
      static_cast<int>(ListMessage(dialog, LB_SELECTSTRING, static_cast<WPARAM>(-1), "B:")),
      static_cast<int>(ListMessage(dialog, LB_SELECTSTRING, 1, "B:")),  // after row 1
      static_cast<int>(ListMessage(dialog, LB_SELECTSTRING, 3, "B:")),  // wraps round
      static_cast<int>(ListMessage(dialog, LB_SELECTSTRING, static_cast<WPARAM>(-1), "Z:")),
      static_cast<int>(ListMessage(dialog, LB_GETCURSEL, 0, nullptr)),  // unchanged by a miss
      static_cast<int>(ListMessage(dialog, LB_DELETESTRING, 0, nullptr)),
      static_cast<int>(ListMessage(dialog, LB_GETCURSEL, 0, nullptr)),  // moved with its row
      static_cast<int>(ListMessage(dialog, LB_GETTEXTLEN, 5, nullptr)),
  };
  char text[32] = {};
  ListMessage(dialog, LB_GETTEXT, 0, text);
  bool ok = results[0] == 1 && results[1] == 3 && results[2] == 1 && results[3] == LB_ERR &&
            results[4] == 1 && results[5] == 3 && results[6] == 0 && results[7] == LB_ERR &&
            std::string(text) == "b:\\ two";
  EndDialog(dialog, ok ? 1 : 0);
  return TRUE;
}

TEST_F(DialogTest, ListBoxMessages) {
  // No answers are needed, because ListProcedure ends the dialog itself during WM_INITDIALOG.
  Answer("");
  EXPECT_EQ(DialogBoxParamA(nullptr, MAKEINTRESOURCEA(500), nullptr, ListProcedure, 0), 1);
}

TEST_F(DialogTest, MessageBoxAnswersAndTheLog) {
  std::string capture = TestPath("capture-msgbox");
  // The capture path is set before Answer, whose ReloadHostSettings then reads it together with
  // the answers.
  setenv("KOVA_CAPTURE", capture.c_str(), 1);
  // The message-box answers are used one per box, in order.
  Answer("", "no,ok,yes");
  EXPECT_EQ(
      MessageBoxA(nullptr, "first\rsecond", "Ask", MB_SYSTEMMODAL | MB_ICONQUESTION | MB_YESNO),
      IDNO);
  EXPECT_EQ(MessageBoxA(nullptr, "x", "OK box", MB_OK), IDOK);
  // A box with only OK cannot take "yes", so it gives IDOK.
  EXPECT_EQ(MessageBoxA(nullptr, "y", "Warn", MB_SYSTEMMODAL | MB_ICONWARNING),
            IDOK);                                               // yes does not fit
  EXPECT_EQ(MessageBoxA(nullptr, "z", "Ask", MB_YESNO), IDYES);  // no answers left: the default
  // The log is read back only after the capture is closed.
  HostCaptureClose();
  std::string log = ReadTestFile(capture + "/events.log");
  // The "\r" in the text is logged as an escaped "\n", and the type is MB_SYSTEMMODAL 0x1000 |
  // MB_ICONQUESTION 0x20 | MB_YESNO 0x4 = 0x1024; the Warn box below is 0x1000 | 0x30.
  EXPECT_NE(log.find("msgbox text=\"first\\nsecond\" caption=\"Ask\" type=0x1024 answer=no"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("caption=\"Warn\" type=0x1030 answer=ok"), std::string::npos) << log;
}

TEST_F(DialogTest, DialogsAreLogged) {
  std::string capture = TestPath("capture-dialog");
  setenv("KOVA_CAPTURE", capture.c_str(), 1);
  Answer("1013=0,ok");
  // The result is not checked here; the log's result=10 is IDOK * 10.
  Run();
  HostCaptureClose();
  std::string log = ReadTestFile(capture + "/events.log");
  EXPECT_NE(log.find("dialog-show name=\"500\" caption=\"テスト\""), std::string::npos) << log;
  EXPECT_NE(log.find("dialog-answer name=\"500\" answers=\"1013=0,ok\""), std::string::npos) << log;
  EXPECT_NE(log.find("dialog-end name=\"500\" result=10"), std::string::npos) << log;
}

// The text format has a dialog block (caption with escaped quotes, font, style names, rect, one
// line per control) and an icon block whose colours map characters to pixels. " " is none, giving
// 0, and "x" is 102030, which gains full alpha: 0xFF102030.
TEST(ResourceTest, ReadsTemplatesAndPictures) {
  ResourceSet set;
  std::string error;
  ASSERT_TRUE(ParseResources(
      "dialog DRIVE\n caption \"a \\\"b\\\"\"\n font 9 \"Face\"\n style WS_POPUP DS_CENTER\n"
      " rect 0 0 100 50\n listbox 1000 \"\" 5 5 90 30\n defbutton 1 \"OK\" 5 36 40 12\nend\n"
      "icon 108 2 1\n color \" \" none\n color \"x\" 102030\n row \"x \"\nend\n",
      &set, &error))
      << error;
  ASSERT_EQ(set.dialogs.size(), 1u);
  const DialogTemplate& d = set.dialogs[0];
  EXPECT_EQ(d.name, "DRIVE");
  EXPECT_EQ(d.caption, "a \"b\"");
  EXPECT_EQ(d.style, WS_POPUP | DS_CENTER);
  ASSERT_EQ(d.controls.size(), 2u);
  EXPECT_EQ(d.controls[0].kind, ControlKind::kListBox);
  EXPECT_EQ(d.controls[1].y, 36);
  ASSERT_EQ(set.icons.size(), 1u);
  EXPECT_EQ(set.icons[0].pixels, (std::vector<uint32_t>{0xFF102030u, 0}));
}

TEST(ResourceTest, DamagedFilesFailCleanlyWithTheirLine) {
  const std::string good =
      "dialog 7\n rect 0 0 10 10\n text -1 \"t\" 1 1 5 5\nend\nbitmap 8 2 2\n color \"a\" 000000\n"
      " row \"aa\"\n row \"aa\"\nend\n";
  ResourceSet set;
  std::string error;
  ASSERT_TRUE(ParseResources(good, &set, &error)) << error;
  // Every truncation fails or reads a whole prefix of blocks; none may crash or hang.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    ResourceSet partial;
    std::string e;
    if (!ParseResources(good.substr(0, cut), &partial, &e)) {
      EXPECT_EQ(e.rfind("line ", 0), 0u);
      EXPECT_TRUE(partial.dialogs.empty() && partial.bitmaps.empty());
    }
  }
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {"dialog 1\n rect 0 0 10 10\n", "line 1: block without 'end'"},
      {"dialog 1\n caption \"open\n", "line 2: unterminated string"},
      {"dialog 1\n rect 0 0 0 10\nend\n", "line 2: bad rect"},
      {"dialog 1\nend\n", "line 2: dialog without 'rect'"},
      {"dialog 1\n rect 0 0 9 9\n wheel 1 \"\" 0 0 1 1\nend\n", "line 3: unknown dialog line"},
      {"dialog 1\n rect 0 0 9 9\n text 99999999 \"\" 0 0 1 1\nend\n", "line 3: bad control id"},
      {"bitmap 1 2000 2\nend\n", "line 1: bad picture size"},
      {"bitmap 1 2 1\n row \"ab\"\nend\n", "line 2: pixel of an undefined colour"},
      {"bitmap 1 2 1\n color \"a\" 00\nend\n", "line 2: bad colour"},
      {"bitmap 1 2 2\n color \"a\" 000000\n row \"aa\"\nend\n", "line 4: fewer rows"},
      {"bitmap 1 2 1\n color \"a\" 000000\n row \"aaa\"\nend\n", "line 3: a row must have"},
      {"dialog 1\n caption \"\\q\"\nend\n", "line 2: unknown escape"},
      {"rect 0 0 1 1\n", "line 1: expected"},
  };
  // Only the start of each message is compared, so the expected strings may stop short of the full
  // error.
  for (const Case& c : cases) {
    ResourceSet s;
    std::string e;
    EXPECT_FALSE(ParseResources(c.text, &s, &e)) << c.text;
    EXPECT_EQ(e.rfind(c.error, 0), 0u) << c.text << " gave " << e;
  }
}

TEST(ResourceTest, CompiledInResourcesAreFound) {
  EXPECT_NE(FindDialogTemplate("DRIVEDLG"), nullptr);
  // Lookups by name ignore case, and icon 9999 is not among the compiled-in resources, so it loads
  // as null.
  EXPECT_NE(FindDialogTemplate("drivedlg"), nullptr);  // names ignore case
  EXPECT_NE(FindBitmapResource("119"), nullptr);
  EXPECT_NE(LoadIconA(nullptr, MAKEINTRESOURCEA(108)), nullptr);
  EXPECT_EQ(LoadIconA(nullptr, MAKEINTRESOURCEA(9999)), nullptr);
}

}  // namespace
