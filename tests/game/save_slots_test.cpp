// Save slots over the host's files: a stamped round trip, the stamp text, reads of short, long
// and missing files, slots outside the table, the drive the files lie on, and writes that fail
// (a full disk at the first and the last byte, a file-size limit).
#include "game/save_slots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <signal.h>
#include <sys/resource.h>

#include "core/capture.h"
#include "core/faults.h"
#include "core/settings.h"
#include "dialog/dialog.h"
#include "game/install_list.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

std::string SaveFile(char drive, const char* name) {
  return TestPrefix() + "/drives/" + drive + "/VORTELIS/RU_VODA/" + name;
}

class SaveSlots : public ::testing::Test {
 protected:
  void SetUp() override {
    std::error_code ignored;
    fs::remove_all(TestPrefix() + "/drives", ignored);
    fs::create_directories(TestPrefix() + "/drives/c/VORTELIS/RU_VODA");
    fs::create_directories(TestPrefix() + "/drives/e/VORTELIS/RU_VODA");
    TargetDrive = -1;
  }
  void TearDown() override {
    HostClearFaults();
    HostCaptureClose();
    unsetenv("KOVA_EPOCH");
    unsetenv("KOVA_MSGBOX");
    unsetenv("KOVA_CAPTURE");
    ReloadHostSettings();
    HostResetAnswers();
  }
  // The answers of the boxes to come (',' between boxes), with the capture log on so that the
  // boxes shown can be read back.
  static void Answer(const std::string& boxes) {
    HostCaptureClose();
    fs::remove_all(TestPath("capture"));
    setenv("KOVA_MSGBOX", boxes.c_str(), 1);
    setenv("KOVA_CAPTURE", TestPath("capture").c_str(), 1);
    ReloadHostSettings();
    HostResetAnswers();
  }
  // The boxes shown since Answer, one entry a box: its answer when it is the failed-copy box,
  // "other" for any other box.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> boxes;
    const std::string log = ReadTestFile(TestPath("capture") + "/events.log");
    size_t at = 0;
    while ((at = log.find(" msgbox ", at)) != std::string::npos) {
      const size_t end = log.find('\n', at);
      const std::string line = log.substr(at, end - at);
      const bool copy_box = line.find("ﾌｧｲﾙをｺﾋﾟｰ中にｴﾗｰが発生しました。\\n再度ｺﾋﾟｰしますか？") !=
                                std::string::npos &&
                            line.find("caption=\"確認\"") != std::string::npos;
      const size_t answer = line.find("answer=");
      boxes.push_back(copy_box && answer != std::string::npos ? line.substr(answer + 7) : "other");
      at = end;
    }
    return boxes;
  }
};

// A record whose every data byte tells it from another's.
SaveSlotRecord Record(uint8_t seed) {
  SaveSlotRecord record = {};
  for (size_t i = 0; i < sizeof record.data; ++i) record.data[i] = static_cast<uint8_t>(seed + i * 13);
  return record;
}

TEST_F(SaveSlots, RoundTripCarriesTheStampAndTheData) {
  setenv("KOVA_EPOCH", "2000-02-03T09:05:00", 1);
  ReloadHostSettings();
  SaveSlotRecord record = {};
  for (size_t i = 0; i < sizeof record.data; ++i) record.data[i] = static_cast<uint8_t>(i * 7);
  WriteSaveSlot(3, &record);
  WriteSaveExtra(&record);
  EXPECT_EQ(fs::file_size(SaveFile('c', "zSave03.flx")), 1024u);
  EXPECT_EQ(fs::file_size(SaveFile('c', "zSaveEX.flx")), 1024u);

  SaveSlotRecord back;
  std::memset(&back, 0xEE, sizeof back);
  ASSERT_EQ(ReadSaveSlot(3, &back), 1);
  EXPECT_EQ(std::memcmp(back.data, record.data, sizeof record.data), 0);
  EXPECT_EQ(back.month, 2);
  EXPECT_EQ(back.day, 3);
  EXPECT_EQ(back.hour, 9);
  EXPECT_EQ(back.minute, 5);
  char text[12];
  SaveStampText(text, &back);
  EXPECT_STREQ(text, "02/03 09:05");
  ASSERT_EQ(ReadSaveExtra(&back), 1);
  EXPECT_EQ(back.minute, 5);
}

TEST_F(SaveSlots, StampTextClampsEveryField) {
  struct Case {
    int32_t month, day, hour, minute;
    const char* text;
  } cases[] = {
      {12, 31, 23, 59, "12/31 23:59"},
      {1, 2, 0, 0, "01/02 00:00"},
      {-5, 100, 2147483647, -2147483647 - 1, "00/99 99:00"},
  };
  for (const Case& c : cases) {
    SaveSlotRecord record = {};
    record.month = c.month;
    record.day = c.day;
    record.hour = c.hour;
    record.minute = c.minute;
    char text[12];
    SaveStampText(text, &record);
    EXPECT_STREQ(text, c.text);
  }
}

TEST_F(SaveSlots, ReadsOnlyWholeRecordsIntoTheCallersBuffer) {
  struct Case {
    const char* what;
    size_t bytes;  // SIZE_MAX: no file
    int result;
  } cases[] = {
      {"a whole record", 1024, 1},
      {"a short file", 1023, 0},
      {"an empty file", 0, 0},
      {"a longer file gives its first record", 4096, 1},
      {"no file", SIZE_MAX, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove(SaveFile('c', "zSave07.flx"));
    if (c.bytes != SIZE_MAX) WriteTestFile(SaveFile('c', "zSave07.flx"), std::string(c.bytes, 'q'));
    // A guard behind the caller's 1024 bytes must stay as it was.
    unsigned char buffer[1024 + 16];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(ReadSaveSlot(7, buffer), c.result);
    for (size_t i = 1024; i < sizeof buffer; ++i) ASSERT_EQ(buffer[i], 0xEE);
  }
}

TEST_F(SaveSlots, SlotsOutsideTheTableDoNothing) {
  SaveSlotRecord record = {};
  for (int slot : {-1, 16, 1000, -2147483647 - 1}) {
    WriteSaveSlot(slot, &record);
    unsigned char buffer[1024];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(ReadSaveSlot(slot, buffer), 0) << slot;
    EXPECT_EQ(buffer[0], 0xEE);
  }
  EXPECT_TRUE(fs::is_empty(TestPrefix() + "/drives/c/VORTELIS/RU_VODA"));
}

TEST_F(SaveSlots, FilesLieOnTheInstallersTargetDriveAndBlankSavesKeepRealOnes) {
  TargetDrive = 4;
  SaveSlotRecord record = {};
  record.data[0] = 42;
  WriteSaveSlot(0, &record);
  EXPECT_TRUE(fs::exists(SaveFile('e', "zSave00.flx")));
  EXPECT_FALSE(fs::exists(SaveFile('c', "zSave00.flx")));
  WriteBlankSaves();
  SaveSlotRecord back;
  ASSERT_EQ(ReadSaveSlot(0, &back), 1);
  EXPECT_EQ(back.data[0], 42);
  for (int slot = 1; slot < kSaveSlotCount; ++slot) EXPECT_EQ(ReadSaveSlot(slot, &back), 1);
  EXPECT_EQ(ReadSaveExtra(&back), 1);
  // Without the folder nothing is written, and nothing is reported.
  fs::remove_all(TestPrefix() + "/drives/e/VORTELIS");
  WriteSaveSlot(1, &record);
  EXPECT_FALSE(fs::exists(SaveFile('e', "zSave01.flx")));
}

// A write that fails anywhere leaves the earlier save byte for byte, leaves no partial file
// beside it, and shows the failed-copy box; Yes tries again (here the disk is still full, so it
// fails again and the second box's No ends it).
TEST_F(SaveSlots, AFailedWriteKeepsTheEarlierSaveAndShowsTheFailedCopyBox) {
  struct Case {
    const char* what;
    std::function<void()> fill;   // makes the disk full
    std::function<void()> empty;  // frees it again
  } cases[] = {
      {"WriteFile fails at the first byte",
       [] { HostFailWritesAfterBytes(0, ERROR_DISK_FULL); }, [] { HostClearFaults(); }},
      {"WriteFile fails at the last byte",
       [] { HostFailWritesAfterBytes(1023, ERROR_DISK_FULL); }, [] { HostClearFaults(); }},
      {"a file-size limit of 1000 bytes",
       [] {
         signal(SIGXFSZ, SIG_IGN);
         rlimit limit = {1000, RLIM_INFINITY};
         ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
       },
       [] {
         rlimit limit = {RLIM_INFINITY, RLIM_INFINITY};
         ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
         signal(SIGXFSZ, SIG_DFL);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The slot's write, then the extra file's.
    for (const char* answers : {"no,no", "yes,no,no"}) {
      SCOPED_TRACE(answers);
      SaveSlotRecord earlier = Record(1);
      WriteSaveSlot(3, &earlier);
      const std::string before = ReadTestFile(SaveFile('c', "zSave03.flx"));
      ASSERT_EQ(before.size(), 1024u);
      Answer(answers);
      SaveSlotRecord later = Record(2);
      c.fill();
      WriteSaveSlot(3, &later);
      WriteSaveExtra(&later);
      c.empty();
      EXPECT_EQ(ReadTestFile(SaveFile('c', "zSave03.flx")), before);
      EXPECT_FALSE(fs::exists(SaveFile('c', "zSave03.flx.new")));
      EXPECT_FALSE(fs::exists(SaveFile('c', "zSaveEX.flx.new")));
      // The extra file had no earlier save: nothing is left where it goes, so the blank writer
      // still makes it.
      EXPECT_FALSE(fs::exists(SaveFile('c', "zSaveEX.flx")));
      const std::vector<std::string> want = std::string(answers) == "no,no"
                                                ? std::vector<std::string>{"no", "no"}
                                                : std::vector<std::string>{"yes", "no", "no"};
      EXPECT_EQ(Boxes(), want);
      WriteBlankSaves();
      SaveSlotRecord back;
      ASSERT_EQ(ReadSaveExtra(&back), 1);
      EXPECT_EQ(back.data[0], 0);
      ASSERT_EQ(ReadSaveSlot(3, &back), 1);
      EXPECT_EQ(back.data[5], earlier.data[5]);
      fs::remove(SaveFile('c', "zSaveEX.flx"));
    }
  }
}

// The box's Yes after the disk has room again writes the new save; a write that goes through
// shows no box.
TEST_F(SaveSlots, YesWritesTheSaveOnceTheDiskHasRoom) {
  SaveSlotRecord earlier = Record(1);
  WriteSaveSlot(9, &earlier);
  Answer("yes");
  HostFailNextCalls("WriteFile", 1, ERROR_DISK_FULL);
  SaveSlotRecord later = Record(7);
  WriteSaveSlot(9, &later);
  SaveSlotRecord back;
  ASSERT_EQ(ReadSaveSlot(9, &back), 1);
  EXPECT_EQ(std::memcmp(back.data, later.data, sizeof back.data), 0);
  EXPECT_EQ(Boxes(), std::vector<std::string>{"yes"});
  EXPECT_FALSE(fs::exists(SaveFile('c', "zSave09.flx.new")));

  Answer("");
  WriteSaveSlot(9, &earlier);
  ASSERT_EQ(ReadSaveSlot(9, &back), 1);
  EXPECT_EQ(std::memcmp(back.data, earlier.data, sizeof back.data), 0);
  EXPECT_TRUE(Boxes().empty());
}

}  // namespace
