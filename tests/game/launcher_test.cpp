// The parent launcher: the setting letters, the letter written into the parent's data file, the
// own program started by a quoted command line, and the parent's program replaced only by a
// whole copy of ours.
#include "game/launcher.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>

#include "core/faults.h"
#include "core/settings.h"
#include "game/app_state.h"
#include "game/setup.h"
#include "periphery_fixture.h"
#include "registry/registry_store.h"

namespace {

using namespace periphery;

class Launcher : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(TestPrefix() + "/drives", ignored);
    fs::create_directories(Drive('c'));
    Display = {};
  }
  void TearDown() override { HostClearFaults(); }
  static void Products(const std::vector<std::pair<std::string, std::string>>& products) {
    ASSERT_TRUE(WriteTestFile(TestPrefix() + "/registry.reg", ProductRegistry(products)));
    ReloadHostSettings();
    HostReloadRegistry();
  }
};

TEST_F(Launcher, LettersFollowTheModeRowAndFullScreen) {
  const char windowed[] = "storihugayttt";
  for (int row = 0; row < 13; ++row) {
    Display.mode_index = row == 12 ? -1 : row;
    Display.full_screen = 0;
    EXPECT_EQ(SettingLetter(), windowed[row]) << row;
    Display.full_screen = 1;
    EXPECT_EQ(SettingLetter(), windowed[row] - 'a' + 'A') << row;
  }
}

TEST_F(Launcher, TheSettingExtendsTheDataFileAndKeepsItsBytes) {
  std::string data;
  for (int i = 0; i < 100; ++i) data += static_cast<char>(i * 3 + 1);
  WriteTestFile(Drive('c', "KOVA/KOI/DataFile/r_02.dfko"), data);
  Display.mode_index = 1;
  Display.full_screen = 1;
  WriteParentSetting("C:\\KOVA\\KOI\\DataFile\\r_02.dfko");
  std::string grown = ReadTestFile(Drive('c', "KOVA/KOI/DataFile/r_02.dfko"));
  ASSERT_EQ(grown.size(), 6656u);
  EXPECT_EQ(grown.substr(0, 100), data);
  EXPECT_EQ(grown.substr(100, 6555), std::string(6555, '\0'));
  EXPECT_EQ(grown[6655], 'T');
  // A missing file is made; a folder that is missing leaves nothing.
  Display.full_screen = 0;
  WriteParentSetting("C:\\KOVA\\KOI\\DataFile\\new.dfko");
  EXPECT_EQ(ReadTestFile(Drive('c', "KOVA/KOI/DataFile/new.dfko")),
            std::string(6655, '\0') + "t");
  WriteParentSetting("C:\\NOWHERE\\r_02.dfko");
  EXPECT_FALSE(fs::exists(Drive('c', "NOWHERE")));
}

TEST_F(Launcher, LaunchStartsTheOwnProgramEvenWithABlankInItsFolder) {
  // A decoy at the first blank would run for an unquoted command line.
  std::string started = MapProgramAndDecoy("C:\\Program Files\\KOVA\\KOVA.exe");
  std::strcpy(OwnExePath, "C:\\Program Files\\KOVA\\KOVA.exe");
  std::strcpy(ParentFolder, "C:\\KOVA\\KOI\\");
  fs::create_directories(Drive('c', "KOVA/KOI/DataFile"));
  EXPECT_GT(LaunchParent(), 31);
  EXPECT_EQ(Started(started), "real\n");
  EXPECT_EQ(ReadTestFile(Drive('c', "KOVA/KOI/DataFile/r_02.dfko")).size(), 6656u);
}

TEST_F(Launcher, ReplaceCopiesOursOverTheParentsOnlyWhole) {
  Products({{"KOVA", "C:\\KOVA\\"}, {"KOVA_voduzovozezi", "C:\\Program Files\\KOVA Mini\\"}});
  WriteTestFile(Drive('c', "KOVA/KOVA.exe"), "parent");
  WriteTestFile(Drive('c', "Program Files/KOVA Mini/KOVA.exe"), "ours");
  EXPECT_TRUE(ReplaceParentExe());
  EXPECT_EQ(ReadTestFile(Drive('c', "KOVA/KOVA.exe")), "ours");

  // A copy that fails keeps the parent's program.
  WriteTestFile(Drive('c', "KOVA/KOVA.exe"), "parent");
  HostFailNextCalls("WriteFile", 1, ERROR_DISK_FULL);
  EXPECT_FALSE(ReplaceParentExe());
  EXPECT_EQ(ReadTestFile(Drive('c', "KOVA/KOVA.exe")), "parent");
  fs::remove(Drive('c', "Program Files/KOVA Mini/KOVA.exe"));
  EXPECT_FALSE(ReplaceParentExe());
  EXPECT_EQ(ReadTestFile(Drive('c', "KOVA/KOVA.exe")), "parent");
  EXPECT_EQ(Tree(Drive('c', "KOVA")).size(), 1u);  // no partial copy beside it

  // One folder for both: nothing to copy.
  Products({{"KOVA", "C:\\KOVA\\"}, {"KOVA_voduzovozezi", "C:\\kova\\"}});
  EXPECT_TRUE(ReplaceParentExe());
  EXPECT_EQ(ReadTestFile(Drive('c', "KOVA/KOVA.exe")), "parent");
  // Either product missing.
  Products({{"KOVA", "C:\\KOVA\\"}});
  EXPECT_FALSE(ReplaceParentExe());
  Products({{"KOVA_voduzovozezi", "C:\\KOVA\\"}});
  EXPECT_FALSE(ReplaceParentExe());
}

}  // namespace
