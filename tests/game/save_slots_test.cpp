// Save slots over the host's files: a stamped round trip, the stamp text, reads of short, long
// and missing files, slots outside the table, and the drive the files lie on.
#include "game/save_slots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "core/settings.h"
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
    unsetenv("KOVA_EPOCH");
    ReloadHostSettings();
  }
};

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

}  // namespace
