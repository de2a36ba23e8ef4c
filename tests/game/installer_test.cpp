// The installer and uninstaller headless on test drives (periphery_fixture.h), every box and
// dialog answered by script: what is copied and written, the drive search and the drive list,
// the progress window read back, refused lists, and what an uninstallation removes.
#include "game/installer.h"

#include <gtest/gtest.h>
#include <host/gdi.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/faults.h"
#include "core/settings.h"
#include "dialog/dialog.h"
#include "game/install_list.h"
#include "game/save_slots.h"
#include "kernel/sjis.h"
#include "periphery_fixture.h"

namespace {

using namespace periphery;

// List box rows come back in Shift-JIS; converting them lets the tests compare against UTF-8
// literals.
std::string Utf8(const std::string& sjis) {
  std::string out;
  SjisToUtf8(sjis, &out);
  return out;
}

// SourceDrive, TargetDrive, InstallList and ListPath are globals that the installer reads and
// writes. SetUp rebuilds the test drives and resets these globals to "no drive" (-1) and D's list,
// so each test starts from the same state. Drive numbers count from A as 0, so D is 3.
class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    MakeDrives();
    InstallList = {};
    SourceDrive = TargetDrive = -1;
    std::strcpy(ListPath, "D:\\KOI\\KOI.LST");
  }
  // Clears injected failures and scripted answers so they cannot reach the next test.
  void TearDown() override {
    HostClearFaults();
    Answer("", "");
  }
  // The answers of the dialogs (';' between dialogs) and of the boxes (',' between boxes).
  static void Answer(const std::string& dialogs, const std::string& boxes) {
    // The answers are read from the environment, so the settings are reloaded after setting it,
    // and the host's answer position is reset to the first answer.
    setenv("KOVA_DIALOG", dialogs.c_str(), 1);
    setenv("KOVA_MSGBOX", boxes.c_str(), 1);
    ReloadHostSettings();
    HostResetAnswers();
  }
  // Tree maps relative paths on a drive to their contents, so an empty map means nothing was
  // written there.
  static bool Empty(char letter) { return Tree(Drive(letter)).empty(); }
};

TEST_F(Installer, FullInstallationCopiesFilesThenWritesSavesAndMarkerOnce) {
  Answer("1000=2,1001", "");  // E:, the full installation
  std::map<std::string, std::string> source = Tree(Drive('d'));
  // A completed installation returns 1. D is the source (3) and E the target (4), as chosen by the
  // answers.
  ASSERT_EQ(InstallFromParent(nullptr), 1);
  EXPECT_EQ(SourceDrive, 3);
  EXPECT_EQ(TargetDrive, 4);
  EXPECT_EQ(InstallList.FullInstall, 1);

  std::map<std::string, std::string> target = Tree(Drive('e'));
  for (const char* copied : {"VORTELIS/a.dat", "VORTELIS/RU_VODA/b.dat", "KOI/KOI.LST",
                             "KOI/wait.bmp"})
    EXPECT_EQ(target[copied], source[copied]) << copied;
  // Files directly in a listed folder are copied, but nothing below it is.
  EXPECT_EQ(target.count("VORTELIS/sub"), 0u);  // subfolders are not entered
  // The source's read-only file arrives writable.
  EXPECT_NE(fs::status(Drive('e', "VORTELIS/RU_VODA/b.dat")).permissions() & fs::perms::owner_write,
            fs::perms::none);

  std::string marker = target["VORTELIS/RU_VODA/koi.chk"];
  // The marker is 256 bytes: the 16-character text followed by 240 zero bytes.
  EXPECT_EQ(marker, std::string("KOVA-INSTALLED-1") + std::string(256 - 16, '\0'));
  // Slot -1 stands for zSaveEX.flx; slots 0 and up are zSave00.flx onward. Every save is a
  // 1024-byte file whose record carries the host's date.
  for (int slot = -1; slot < kSaveSlotCount; ++slot) {
    char name[32];
    std::snprintf(name, sizeof name, slot < 0 ? "zSaveEX.flx" : "zSave%02d.flx", slot);
    std::string save = target[std::string("VORTELIS/RU_VODA/") + name];
    ASSERT_EQ(save.size(), 1024u) << name;
    SaveSlotRecord record;
    std::memcpy(&record, save.data(), sizeof record);
    EXPECT_EQ(record.month, 1);  // the host's epoch, 1 January 2000
    EXPECT_EQ(record.day, 1);
  }
  // The source's contents are compared after the run as well, proving the installation only reads
  // from D.
  EXPECT_EQ(target.size(), source.size() - 2 + 17 + 1);  // less sub/ and deep.dat; saves, marker
  EXPECT_EQ(Tree(Drive('d')), source);

  // Installed: the next run ends at once, before any dialog (a cancelled one would give 0).
  Answer("cancel", "no");
  EXPECT_EQ(InstallFromParent(nullptr), 1);
  // The target is byte-for-byte unchanged, so the second run rewrote neither the saves nor the
  // marker.
  EXPECT_EQ(Tree(Drive('e')), target);
}

TEST_F(Installer, OnlyAMarkerOfExactlyItsTextCounts) {
  // The search reads D's list, which fills InstallList.marker_text (compare the empty text when
  // the search fails in DamagedListsAreRefusedWhole). The marker file is compared against that
  // text.
  ASSERT_EQ(FindSourceDrive(), 3);
  const std::string text = std::string("KOVA-INSTALLED-1") + std::string(240, '\0');
  struct Case {
    const char* what;
    std::string contents;
    int found;
  } cases[] = {
      {"the marker", text, 4},
      {"one byte more", text + "x", -1},
      {"one byte less", text.substr(0, 255), -1},
      {"another text", "KOVA-INSTALLED-2" + std::string(240, '\0'), -1},
  };
  for (const Case& c : cases) {
    WriteTestFile(Drive('e', "VORTELIS/RU_VODA/koi.chk"), c.contents);
    EXPECT_EQ(FindInstalledDrive(), c.found) << c.what;
  }
}

TEST_F(Installer, TheDefaultIsTheSmallInstallationOnTheWindowsDrive) {
  // With no scripted answers, every dialog takes its default: the small installation on C (2). The
  // small installation skips KOI and leaves E empty.
  Answer("", "");
  ASSERT_EQ(InstallFromParent(nullptr), 1);
  EXPECT_EQ(TargetDrive, 2);
  EXPECT_EQ(InstallList.FullInstall, 0);
  EXPECT_TRUE(fs::exists(Drive('c', "VORTELIS/RU_VODA/b.dat")));
  EXPECT_FALSE(fs::exists(Drive('c', "KOI")));
  EXPECT_TRUE(Empty('e'));
}

// Reads the drive list that the dialog fills, then cancels.
std::vector<std::string> g_rows;
// -2 cannot be returned by LB_GETCURSEL (LB_ERR is -1, and rows start at 0), so a dialog that
// never reached WM_INITDIALOG leaves a visible value.
LRESULT g_selected = -2;
INT_PTR CALLBACK ReadingDriveDialog(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  // The real procedure runs first, so at WM_INITDIALOG the list has already been filled when it is
  // read back.
  INT_PTR result = DriveDialogProc(dialog, message, wparam, lparam);
  if (message == WM_INITDIALOG) {
    LRESULT count = SendDlgItemMessageA(dialog, kDriveList, LB_GETCOUNT, 0, 0);
    for (LRESULT row = 0; row < count; ++row) {
      char text[64] = {};
      SendDlgItemMessageA(dialog, kDriveList, LB_GETTEXT, row, reinterpret_cast<LPARAM>(text));
      g_rows.push_back(Utf8(text));
    }
    g_selected = SendDlgItemMessageA(dialog, kDriveList, LB_GETCURSEL, 0, 0);
  }
  return result;
}

TEST_F(Installer, DriveListShowsFreeSpaceOfFixedDrivesWithTheWindowsDriveSelected) {
  // The host reads each drive's free space from drives/<letter>.free.
  WriteTestFile(TestPrefix() + "/drives/e.free", "0\n");  // no free space: not listed
  WriteTestFile(TestPrefix() + "/drives/f.free", "900M\n");  // a CD-ROM: never listed
  Answer("cancel", "");
  EXPECT_EQ(DialogBoxParamA(nullptr, "DRIVEDLG", nullptr, ReadingDriveDialog, 0), -1);
  ASSERT_GE(g_rows.size(), 2u);
  // C is reported as over 2G and D as at most 100M. C, the Windows drive, is row 0 and is the row
  // selected.
  EXPECT_EQ(g_rows[0], "C:\\ 空き容量 2G以上");
  EXPECT_EQ(g_rows[1], "D:\\ 空き容量 100M以下");
  // E (no free space) and F (a CD-ROM) are absent, so any further rows must belong to Z.
  for (size_t i = 2; i < g_rows.size(); ++i) EXPECT_EQ(g_rows[i].substr(0, 3), "Z:\\");
  EXPECT_EQ(g_selected, 0);

  struct Case {
    const char* free;
    uint32_t megabytes;
  } cases[] = {{"50M", 50}, {"3000M", 3000}, {"1048575", 0}, {"5G", 5120}, {"0", 0}};
  for (const Case& c : cases) {
    WriteTestFile(TestPrefix() + "/drives/e.free", c.free);
    EXPECT_EQ(DiskFreeMegabytes("E:\\"), c.megabytes) << c.free;
  }
  // A drive with no entry reports 0.
  EXPECT_EQ(DiskFreeMegabytes("Q:\\"), 0u);
}

TEST_F(Installer, DriveListNamesUpTo100MiBAsAtMost100) {
  // 1 to 100 MiB free reads "at most 100M"; from 101 the number itself.
  const struct {
    const char* free;
    const char* row;
  } cases[] = {
      {"99M", "E:\\ 空き容量 100M以下"},
      {"100M", "E:\\ 空き容量 100M以下"},
      {"101M", "E:\\ 空き容量 101M"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.free);
    WriteTestFile(TestPrefix() + "/drives/e.free", c.free);
    Answer("cancel", "");
    // The rows are cleared each time because ReadingDriveDialog only appends. Only E's row is
    // checked, and there must be exactly one.
    g_rows.clear();
    EXPECT_EQ(DialogBoxParamA(nullptr, "DRIVEDLG", nullptr, ReadingDriveDialog, 0), -1);
    std::vector<std::string> rows_of_e;
    for (const std::string& row : g_rows) {
      if (row.compare(0, 3, "E:\\") == 0) rows_of_e.push_back(row);
    }
    EXPECT_EQ(rows_of_e, std::vector<std::string>{c.row});
  }
}

TEST_F(Installer, TheSearchTakesTheFirstFixedDriveWithASoundList) {
  std::string list = GoodList();
  // D's list is cut before DirNumList and is refused, so the search goes on to E (4).
  WriteTestFile(Drive('d', "KOI/KOI.LST"), list.substr(0, list.find("DirNumList")));
  WriteTestFile(Drive('e', "KOI/KOI.LST"), list);
  EXPECT_EQ(FindSourceDrive(), 4);
  fs::remove(Drive('e', "KOI/KOI.LST"));
  // With E's list gone no fixed drive has one. The D list refused earlier is still the cut one.
  EXPECT_EQ(FindSourceDrive(), -1);  // the CD-ROM's and the removable drive's lists never count
}

TEST_F(Installer, WithoutASourceOrWhenCancelledNothingIsWritten) {
  fs::remove(Drive('d', "KOI/KOI.LST"));
  Answer("", "");
  // Without a list on D there is no source, so the run returns 0.
  EXPECT_EQ(InstallFromParent(nullptr), 0);
  MakeDrives();
  Answer("cancel", "no");
  EXPECT_EQ(InstallFromParent(nullptr), 0);
  EXPECT_TRUE(Empty('c'));
  EXPECT_TRUE(Empty('e'));
  // Yes to the question shows the dialog again.
  Answer("cancel;1000=2,ok", "yes");
  EXPECT_EQ(InstallFromParent(nullptr), 1);
  EXPECT_TRUE(fs::exists(Drive('e', "VORTELIS/RU_VODA/koi.chk")));
}

TEST_F(Installer, AFailedCopyIsRetriedOnYesAndEndsTheInstallationOnNo) {
  // Only the first CopyFileA fails with a full disk. Answering yes retries it, and the file
  // arrives intact.
  HostFailNextCalls("CopyFileA", 1, ERROR_DISK_FULL);
  Answer("1000=2,ok", "yes");
  EXPECT_EQ(InstallFromParent(nullptr), 1);
  EXPECT_EQ(ReadTestFile(Drive('e', "VORTELIS/a.dat")), "first file");

  MakeDrives();
  SourceDrive = TargetDrive = -1;
  // After one call succeeds, copies keep failing. One yes retries and fails again, then no stops
  // with 0. What was copied before stays, and no marker or saves are written, because those follow
  // the copying.
  HostFailCallsAfter("CopyFileA", 1, 1000, ERROR_DISK_FULL);
  Answer("1000=2,ok", "yes,no");
  EXPECT_EQ(InstallFromParent(nullptr), 0);
  EXPECT_TRUE(fs::exists(Drive('e', "VORTELIS/a.dat")));  // what was copied stays
  EXPECT_FALSE(fs::exists(Drive('e', "VORTELIS/RU_VODA/b.dat")));
  EXPECT_FALSE(fs::exists(Drive('e', "VORTELIS/RU_VODA/koi.chk")));
  EXPECT_FALSE(fs::exists(Drive('e', "VORTELIS/RU_VODA/zSave00.flx")));
}

TEST_F(Installer, ExistingSavesAreKept) {
  std::string save(1024, 's');
  // The existing zSave03 must survive byte for byte, while the missing zSave04 is still made at
  // 1024 bytes.
  WriteTestFile(Drive('e', "VORTELIS/RU_VODA/zSave03.flx"), save);
  Answer("1000=2,ok", "");
  ASSERT_EQ(InstallFromParent(nullptr), 1);
  EXPECT_EQ(ReadTestFile(Drive('e', "VORTELIS/RU_VODA/zSave03.flx")), save);
  EXPECT_EQ(ReadTestFile(Drive('e', "VORTELIS/RU_VODA/zSave04.flx")).size(), 1024u);
}

TEST_F(Installer, DamagedListsAreRefusedWhole) {
  const std::string good = GoodList();
  // Only the first occurrence of from is replaced.
  auto replace = [&](const std::string& from, const std::string& to) {
    std::string s = good;
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  std::string many = "DirNumList";
  // Builds 65 numbered folders, 0 to 64, closed by "-1 END" in the same form as the sound list.
  for (int i = 0; i < 65; ++i) many += " " + std::to_string(i) + " C:\\F" + std::to_string(i);
  many += " -1 END";
  struct Case {
    const char* what;
    std::string list;
    bool copy_list;  // refused by ParseCopyList (after the drive dialog), else by the search
  } cases[] = {
      {"an overlong marker text", replace("KOVA-INSTALLED-1", std::string(256, 'k')), false},
      {"an overlong marker path", replace("koi.chk", std::string(60, 'k')), false},
      {"an overlong folder", replace("1 C:\\VORTELIS\\RU_VODA -1", "1 C:\\" + std::string(61, 'f') + " -1"), false},
      {"an overlong closing token", replace("-1 END\r\nCopyMax", "-1 " + std::string(64, 'E') + "\r\nCopyMax"), false},
      {"65 folders", replace("DirNumList 0 C:\\VORTELIS 1 C:\\VORTELIS\\RU_VODA -1 END", many), false},
      {"no -1", good.substr(0, good.find("CopyMaxList")) + "CopyMaxList 0 C:\\VORTELIS", true},
      {"a keyword at the end", good.substr(0, good.find("DirNumList")) + "DirNumList", false},
      {"a keyword cut at the end", good.substr(0, good.find("DirNumList")) + "DirNumL", false},
      {"a number too large", replace("1 C:\\VORTELIS\\RU_VODA", "99999999999 C:\\VORTELIS\\RU_VODA"), false},
      {"a number that is none", replace("1 C:\\VORTELIS\\RU_VODA", "x1 C:\\VORTELIS\\RU_VODA"), false},
      {"'..' in a folder", replace("2 C:\\KOI", "2 C:\\KOI\\..\\..\\home"), true},
      {"'.' in a folder", replace("2 C:\\KOI", "2 C:\\.\\KOI"), true},
      {"a root copy folder", replace("2 C:\\KOI", "2 C:\\"), true},
      {"an empty component", replace("2 C:\\KOI", "2 C:\\\\KOI"), true},
      {"a forward slash", replace("2 C:\\KOI", "2 C:\\KOI/../x"), true},
      {"no drive", replace("2 C:\\KOI", "2 KOI"), true},
      {"a relative drive path", replace("2 C:\\KOI", "2 C:KOI"), true},
      {"a control byte", replace("2 C:\\KOI", "2 C:\\K\x01OI"), true},
      {"a marker path leaving its drive", replace("C:\\VORTELIS\\RU_VODA\\koi.chk", "C:\\..\\x"), false},
  };
  // Each case starts from fresh drives and globals. A list refused by ParseCopyList must leave
  // InstallList byte-identical to before. A list refused by the search must leave the marker text
  // empty. In both cases a full scripted run then returns 0 and writes nothing on C or E.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDrives();
    SourceDrive = TargetDrive = -1;
    InstallList = {};
    WriteTestFile(Drive('d', "KOI/KOI.LST"), c.list);
    if (c.copy_list) {
      ASSERT_EQ(FindSourceDrive(), 3);
      InstallList.FullInstall = 1;
      InstallListRecord before = InstallList;
      EXPECT_EQ(ParseCopyList(ListPath), 0);
      EXPECT_EQ(std::memcmp(&before, &InstallList, sizeof before), 0);
    } else {
      EXPECT_EQ(FindSourceDrive(), -1);
      EXPECT_EQ(InstallList.marker_text[0], '\0');
    }
    Answer("1000=2,1001", "");
    EXPECT_EQ(InstallFromParent(nullptr), 0);
    EXPECT_TRUE(Empty('c'));
    EXPECT_TRUE(Empty('e'));
  }
  // The sound list, for comparison, and a folder name whose trail byte is a backslash.
  MakeDrives();
  // 0x95 is a lead byte whose trail byte 0x5C equals a backslash. The list is accepted and the
  // name is stored whole, so the trail byte is not read as a separator.
  WriteTestFile(Drive('d', "KOI/KOI.LST"), replace("2 C:\\KOI", "2 C:\\\x95\x5C"));
  EXPECT_EQ(FindSourceDrive(), 3);
  InstallList.FullInstall = 1;
  EXPECT_EQ(ParseCopyList(ListPath), 1);
  EXPECT_STREQ(InstallList.copy[2], "C:\\\x95\x5C");
}

// The progress window under a procedure that counts the progress messages and reads the bar
// back after each.
struct Progress {
  WPARAM total;
  LPARAM done;
  // bar_end is the first x, from 16 on, whose pixel is not the bar's colour, read along y = 447.
  int bar_end;  // the first x from 16 on that is not the bar's colour, along y = 447
};
std::vector<Progress> g_progress;
// The real procedure paints first. Then, at each progress message, this scans y = 447 from x = 16
// while pixels are COLORREF 0xFF0000, and records total, done and where the bar stops.
LRESULT CALLBACK CountingProgress(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  LRESULT result = CopyProgressWindowProc(window, message, wparam, lparam);
  if (message == kCopyProgressMessage) {
    HDC dc = GetDC(window);
    int x = 16;
    while (x < 640 && GetPixel(dc, x, 447) == 0xFF0000) ++x;
    ReleaseDC(window, dc);
    g_progress.push_back({wparam, lparam, x});
  }
  return result;
}

TEST_F(Installer, ProgressWindowCountsFilesAndDrawsTheBarAndText) {
  // The search, target and copy list are set directly, bypassing the dialogs. Parsing for the full
  // installation gives the four listed files.
  ASSERT_EQ(FindSourceDrive(), 3);
  TargetDrive = 4;
  InstallList.FullInstall = 1;
  ASSERT_EQ(ParseCopyList(ListPath), 1);
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = CountingProgress;
  wc.lpszClassName = "CountingCopyWait";
  ASSERT_NE(RegisterClassExA(&wc), 0);
  HWND window = CreateWindowExA(WS_EX_TOPMOST, "CountingCopyWait", "", WS_POPUP, 0, 0, 640, 480,
                                nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ShowWindow(window, SW_SHOW);  // a hidden window is not painted
  int total = CountListedFiles();
  EXPECT_EQ(total, 4);
  ASSERT_EQ(CopyListedFolders(window, total), 1);
  ASSERT_EQ(g_progress.size(), 4u);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g_progress[i].total, 4u);
    EXPECT_EQ(g_progress[i].done, i + 1);
    // The bar spans 608 pixels from x = 16 in proportion done/total. For example, 1 of 4 ends at
    // 16 + 152 = 168, and 4 of 4 at 624.
    EXPECT_EQ(g_progress[i].bar_end, 16 + (i + 1) * 608 / 4);
  }
  // The frame around the bar, the picture above it, white text with its dark outline.
  HDC dc = GetDC(window);
  // Just left of the bar, x = 15 holds the frame colour.
  EXPECT_EQ(GetPixel(dc, 15, 447), 0x800000u);
  EXPECT_EQ(GetPixel(dc, 300, 300), 0x604020u);  // the picture's 0x204060 as a COLORREF
  int white = 0, outline = 0;
  // Counts white text pixels and dark outline pixels in the text area. The outline must outnumber
  // the text.
  for (int y = 366; y < 425; ++y)
    for (int x = 14; x < 400; ++x) {
      COLORREF c = GetPixel(dc, x, y);
      white += c == 0xFFFFFF;
      outline += c == 0x500000;
    }
  ReleaseDC(window, dc);
  EXPECT_GT(white, 200);
  EXPECT_GT(outline, white);
  // The last paint over the earlier ones looks as one paint of the same counts on a new window.
  auto band = [](HWND w) {
    std::vector<COLORREF> pixels;
    HDC d = GetDC(w);
    for (int y = 340; y < 480; ++y)
      for (int x = 0; x < 640; ++x) pixels.push_back(GetPixel(d, x, y));
    ReleaseDC(w, d);
    return pixels;
  };
  std::vector<COLORREF> repainted = band(window);
  DestroyWindow(window);
  window = CreateWindowExA(WS_EX_TOPMOST, "CountingCopyWait", "", WS_POPUP, 0, 0, 640, 480,
                           nullptr, nullptr, nullptr, nullptr);
  ShowWindow(window, SW_SHOW);
  // A fresh window sent only the final counts (4 of 4) must paint the same bottom band as the
  // window that received all four messages.
  SendMessageA(window, kCopyProgressMessage, 4, 4);
  EXPECT_TRUE(band(window) == repainted);
  DestroyWindow(window);

  // The window the installer opens has the picture's size, at most 640 x 480, centred.
  struct Case {
    int width, height, expect_width, expect_height;
  } cases[] = {{640, 480, 640, 480}, {800, 600, 640, 480}, {320, 200, 320, 200}};
  RECT desktop;
  GetWindowRect(GetDesktopWindow(), &desktop);
  for (const Case& c : cases) {
    WriteTestFile(Drive('d', "KOI/wait.bmp"), SolidBmp(c.width, c.height, 0x102030));
    HWND progress = CreateCopyProgressWindow(nullptr);
    ASSERT_NE(progress, nullptr);
    RECT r;
    GetWindowRect(progress, &r);
    EXPECT_EQ(r.right - r.left, c.expect_width);
    EXPECT_EQ(r.bottom - r.top, c.expect_height);
    // The window is centred horizontally. For example, on a desktop 1024 wide, a 640-wide window
    // starts at (1024 - 640) / 2 = 192.
    EXPECT_EQ(r.left - desktop.left, (desktop.right - desktop.left - c.expect_width) / 2);
    DestroyWindow(progress);
  }
}

TEST_F(Installer, UninstallRemovesOnlyWhatTheInstallationMade) {
  // A small installation to C, followed by files the installation did not make: one in its folder,
  // one in a subfolder and one elsewhere on C.
  Answer("1000=0,1001", "");
  ASSERT_EQ(InstallFromParent(nullptr), 1);
  ASSERT_EQ(TargetDrive, 2);
  WriteTestFile(Drive('c', "VORTELIS/user.txt"), "the player's own");
  WriteTestFile(Drive('c', "VORTELIS/RU_VODA/mine/kept.txt"), "in a subfolder");
  WriteTestFile(Drive('c', "other.txt"), "elsewhere");
  std::map<std::string, std::string> source = Tree(Drive('d'));

  // Resetting the drives makes UninstallAll find both the source and the installation itself.
  SourceDrive = TargetDrive = -1;  // run on its own, it finds both drives itself
  Answer("", "yes");
  // Confirmed, it returns 1 and removes only the installed files, leaving the player's files,
  // their folders and D untouched.
  EXPECT_EQ(UninstallAll(nullptr), 1);
  std::map<std::string, std::string> left = Tree(Drive('c'));
  std::map<std::string, std::string> expected = {
      {"VORTELIS", "<dir>"},
      {"VORTELIS/user.txt", "the player's own"},
      {"VORTELIS/RU_VODA", "<dir>"},
      {"VORTELIS/RU_VODA/mine", "<dir>"},
      {"VORTELIS/RU_VODA/mine/kept.txt", "in a subfolder"},
      {"other.txt", "elsewhere"},
  };
  EXPECT_EQ(left, expected);
  EXPECT_EQ(Tree(Drive('d')), source);

  // Declined, nothing happens.
  Answer("", "no");
  EXPECT_EQ(UninstallAll(nullptr), 0);
}

TEST_F(Installer, UninstallWithoutAnInstallationOrASeparateSourceDeletesNothing) {
  Answer("", "yes");
  std::map<std::string, std::string> source = Tree(Drive('d'));
  // With no installation it returns 0 and leaves D as it was.
  EXPECT_EQ(UninstallAll(nullptr), 0);  // nothing installed
  EXPECT_EQ(Tree(Drive('d')), source);

  Answer("1000=0,1001", "");
  ASSERT_EQ(InstallFromParent(nullptr), 1);
  // With D's list removed, UninstallAll returns 0 and C is left exactly as installed.
  fs::remove(Drive('d', "KOI/KOI.LST"));  // the installed copy is now the only list
  std::map<std::string, std::string> installed = Tree(Drive('c'));
  Answer("", "yes");
  EXPECT_EQ(UninstallAll(nullptr), 0);
  EXPECT_EQ(Tree(Drive('c')), installed);
}

}  // namespace
