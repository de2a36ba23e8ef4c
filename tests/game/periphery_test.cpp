// kova-periphery run headless as a separate process over the test drives: every operation by
// name, with the boxes' texts, captions and flags and the dialogs read from the capture log.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "e2e/programs.h"
#include "periphery_fixture.h"

namespace {

using namespace periphery;

// code stays -1 when popen fails or the child did not exit normally.
struct Result {
  int code = -1;
  std::string output;  // standard output and error
  std::string log;     // the capture log
};

// Starts the built kova-periphery with a fresh capture folder in KOVA_CAPTURE, so the log holds
// only this run. settings is inserted unquoted and may carry several VAR=value words; stderr is
// merged into output.
Result Periphery(const std::string& operation, const std::string& settings = "") {
  std::string capture = TestPath("capture");
  fs::remove_all(capture);
  std::string command = "env KOVA_CAPTURE=" + ShellQuote(capture) + " " + settings + " " +
                        ShellQuote((BuildFolder() / "kova-periphery").string()) + " " +
                        operation + " 2>&1";
  Result run;
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return run;
  char buffer[256];
  while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) run.output.append(buffer, n);
  int status = pclose(pipe);
  // WEXITSTATUS is meaningful only after a normal exit.
  run.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  run.log = ReadTestFile(capture + "/events.log");
  return run;
}

bool Has(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// A box as the capture log has it: its text, the caption and the flags.
std::string Box(const std::string& text, const char* type) {
  // The flags are MessageBox bits: 0x1030 is MB_SYSTEMMODAL | MB_ICONEXCLAMATION, and 0x1024 is
  // MB_SYSTEMMODAL | MB_ICONQUESTION | MB_YESNO.
  return "msgbox text=\"" + text + "\" caption=\"確認\" type=" + type;
}

class PeripheryProgram : public ::testing::Test {
 protected:
  // Every test starts from freshly made drives holding the good list on d:.
  void SetUp() override { MakeDrives(); }
};

// The first run installs onto e: through the drive dialog. The second run, over that installation,
// must still report 1 without showing the dialog, even though its answers are a cancel and "no".
TEST_F(PeripheryProgram, InstallShowsTheDriveDialogAndTheProgressWindowOnce) {
  Result run = Periphery("install", "KOVA_DIALOG=1000=2,1001");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_TRUE(Has(run.output, "install 1")) << run.output;
  EXPECT_TRUE(Has(run.log, "dialog-show name=\"DRIVEDLG\"")) << run.log;
  // 0x80000000 is WS_POPUP and 0x00000008 is WS_EX_TOPMOST.
  EXPECT_TRUE(Has(run.log, "class=\"FileCopyWait\" style=0x80000000 exstyle=0x00000008"))
      << run.log;
  EXPECT_FALSE(Has(run.log, "msgbox")) << run.log;
  EXPECT_TRUE(fs::exists(Drive('e', "KOI/wait.bmp")));

  run = Periphery("install", "KOVA_DIALOG=cancel KOVA_MSGBOX=no");
  EXPECT_TRUE(Has(run.output, "install 1")) << run.output;
  EXPECT_FALSE(Has(run.log, "dialog-show")) << run.log;
}

TEST_F(PeripheryProgram, EveryFailureHasItsBox) {
  struct Case {
    const char* what;
    std::string settings;
    std::string expected_box;
  } cases[] = {
      {"no source", "", Box("CD-ROMの認識に失敗しました。", "0x1030")},
      {"cancelled", "KOVA_DIALOG=cancel KOVA_MSGBOX=no", Box("ﾄﾞﾗｲﾌﾞを再度指定しますか？", "0x1024")},
      {"a damaged copy list", "KOVA_DIALOG=1000=2,1001", Box("LIST ERR", "0x1030")},
      {"a failing copy", "KOVA_DIALOG=1000=2,ok KOVA_MSGBOX=no",
       Box("ﾌｧｲﾙをｺﾋﾟｰ中にｴﾗｰが発生しました。\\n再度ｺﾋﾟｰしますか？", "0x1024")},
  };
  // The drives are remade for each case, so one case's breakage does not carry into the next.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MakeDrives();
    std::string what = c.what;
    // f: and g: still hold lists but are never searched, so removing d:'s list leaves no source.
    if (what == "no source") fs::remove(Drive('d', "KOI/KOI.LST"));
    if (what == "a damaged copy list") {
      std::string list = GoodList();
      // Cuts the list just before CopyMaxList, keeping only the check and folder lines.
      WriteTestFile(Drive('d', "KOI/KOI.LST"), list.substr(0, list.find("CopyMaxList")));
    }
    // A folder where the copy's file would go: the copy cannot replace it.
    if (what == "a failing copy") fs::create_directories(Drive('e', "VORTELIS/a.dat"));
    Result run = Periphery("install", c.settings);
    EXPECT_TRUE(Has(run.output, "install 0")) << run.output;
    EXPECT_TRUE(Has(run.log, c.expected_box)) << run.log;
    // No failing case may leave the check file on e:.
    EXPECT_FALSE(fs::exists(Drive('e', "VORTELIS/RU_VODA/koi.chk")));
  }
}

TEST_F(PeripheryProgram, UninstallAsksThenSaysItIsDone) {
  ASSERT_TRUE(Has(Periphery("install", "KOVA_DIALOG=1000=2,1001").output, "install 1"));
  Result run = Periphery("uninstall", "KOVA_MSGBOX=yes,ok");
  EXPECT_TRUE(Has(run.output, "uninstall 1")) << run.output;
  // The answers "yes,ok" confirm the question and then close the done box.
  size_t question = run.log.find(Box("ﾌｧｲﾙを全て削除します。よろしいですか？", "0x1024"));
  size_t done = run.log.find(Box("ｱﾝｲﾝｽﾄｰﾙしました", "0x1030"));
  ASSERT_NE(question, std::string::npos) << run.log;
  ASSERT_NE(done, std::string::npos) << run.log;
  EXPECT_LT(question, done);
  EXPECT_TRUE(Tree(Drive('e')).empty());

  // A second uninstall finds no list, shows LIST ERR and reports 0.
  run = Periphery("uninstall", "KOVA_MSGBOX=yes,ok");  // nothing installed any more
  EXPECT_TRUE(Has(run.output, "uninstall 0")) << run.output;
  EXPECT_TRUE(Has(run.log, Box("LIST ERR", "0x1030"))) << run.log;
}

TEST_F(PeripheryProgram, LaunchAndReplaceWorkOnTheRegisteredProducts) {
  WriteTestFile(TestPrefix() + "/registry.reg",
                ProductRegistry({{"KOVA", "C:\\KOVA\\"},
                                 {"KOVA_voduzovozezi", "C:\\Program Files\\KOVA Mini\\"}}));
  // The own folder contains a blank, so a launch that split the path there would start the decoy;
  // Started must read "real".
  std::string started = MapProgramAndDecoy("C:\\Program Files\\KOVA Mini\\KOVA.exe");
  WriteTestFile(Drive('c', "Program Files/KOVA Mini/KOVA.exe"), "ours");
  WriteTestFile(Drive('c', "KOVA/KOVA.exe"), "parent");
  fs::create_directories(Drive('c', "KOVA/KOI/DataFile"));

  Result run = Periphery("launch 3 full");
  EXPECT_TRUE(Has(run.output, "launch 33")) << run.output;
  EXPECT_EQ(Started(started), "real\n");
  std::string data = ReadTestFile(Drive('c', "KOVA/KOI/DataFile/r_02.dfko"));
  ASSERT_EQ(data.size(), 6656u);
  EXPECT_EQ(data[6655], 'R');

  // The parent's "parent" executable must be replaced by the own program's bytes "ours".
  run = Periphery("replace-exe");
  EXPECT_TRUE(Has(run.output, "replace-exe 1")) << run.output;
  EXPECT_EQ(ReadTestFile(Drive('c', "KOVA/KOVA.exe")), "ours");
}

TEST_F(PeripheryProgram, SlotsShowTheirStamps) {
  fs::create_directories(Drive('c', "VORTELIS/RU_VODA"));
  // KOVA_EPOCH fixes the clock, so the stamp shows its month/day and hours:minutes; the other
  // slots and the extra record stay unwritten.
  Result run = Periphery("slots write 3", "KOVA_EPOCH=2000-02-03T09:05:00");
  EXPECT_EQ(run.code, 0);
  EXPECT_TRUE(Has(run.output, "slot 3 02/03 09:05\n")) << run.output;
  EXPECT_TRUE(Has(run.output, "slot 0 -\n")) << run.output;
  EXPECT_TRUE(Has(run.output, "extra -\n")) << run.output;
  // An unknown operation ends with 2.
  EXPECT_EQ(Periphery("frobnicate").code, 2);
}

}  // namespace
