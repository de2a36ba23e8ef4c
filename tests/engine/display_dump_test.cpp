// The display enumeration dump, read back from its file at the format's offsets: the host's one
// driver, the 4:3 filter and the depth groups, the device passes, what does not fit, the path
// in the temporary folder, and the failures that write nothing or report a short file.
#include "engine/platform/display_dump.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/faults.h"
#include "core/settings.h"
#include "d3d/offer.h"
#include "ddraw/drivers.h"
#include "support/test_support.h"

namespace {

// Where a record's fields sit in the file.
constexpr uint32_t Record(uint32_t driver) { return kDriverInfoAt + driver * kDriverInfoBytes; }
constexpr uint32_t ModeSlot(uint32_t driver, uint32_t group, uint32_t slot) {
  return Record(driver) + kModesAt + (group * kModesPerGroup + slot) * kModeSlotBytes;
}
constexpr uint32_t ModeText(uint32_t driver, uint32_t group, uint32_t slot) {
  return Record(driver) + kModeTextsAt + (group * kModesPerGroup + slot) * kModeTextBytes;
}
constexpr uint32_t kDeviceGuidInDesc = 196;  // deviceGUID within the 236 bytes

constexpr GUID kOtherDevice = {0x12345678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};

class DisplayDump : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetDisplayLists();
    ResetD3dOffer();
    HostClearFaults();
    temp_ = TestPrefix() + "/temp";
    path_ = temp_ + "/qz_dxenum.tmp";
    unlink(path_.c_str());
  }
  void TearDown() override {
    ResetDisplayLists();
    ResetD3dOffer();
    HostClearFaults();
    unlink(path_.c_str());
  }
  // The written file; fails the test unless it is there.
  std::string Dump() {
    std::string bytes = ReadTestFile(path_);
    EXPECT_EQ(bytes.size(), kDisplayEnumerationBytes);
    bytes.resize(kDisplayEnumerationBytes);
    return bytes;
  }
  bool DumpExists() const { return access(path_.c_str(), F_OK) == 0; }
  static uint32_t U32(const std::string& b, uint32_t at) {
    const auto* p = reinterpret_cast<const uint8_t*>(b.data() + at);
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  static std::string Text(const std::string& b, uint32_t at) { return b.data() + at; }
  static bool AllZero(const std::string& b, uint32_t from, uint32_t to) {
    for (uint32_t i = from; i < to; ++i)
      if (b[i]) return false;
    return true;
  }
  std::string temp_, path_;
};

TEST_F(DisplayDump, TheHostsOneDriver) {
  ASSERT_EQ(WriteDisplayEnumeration(), 1);
  const std::string b = Dump();
  EXPECT_EQ(U32(b, kDriverCountAt), 1u);
  const uint32_t r = Record(0);
  EXPECT_EQ(U32(b, r + kDriverGuidAt), 0u);  // the primary driver
  EXPECT_EQ(Text(b, r + kDriverNameAt), DisplayDrivers()[0].identifier);
  EXPECT_EQ(Text(b, r + kDriverDescriptionAt), "Primary display driver");
  EXPECT_TRUE(AllZero(b, Record(1), kDisplayEnumerationBytes));  // records 1 and 2
  // 640 x 480 to 1600 x 1200 but 1280 x 1024, at 16 and 32 bits.
  EXPECT_EQ(U32(b, r + kModeCountsAt), 7u);
  EXPECT_EQ(U32(b, r + kModeCountsAt + 4), 0u);
  EXPECT_EQ(U32(b, r + kModeCountsAt + 8), 7u);
  EXPECT_EQ(Text(b, ModeText(0, 0, 0)), " 640 x  480 ");
  EXPECT_EQ(Text(b, ModeText(0, 2, 6)), "1600 x 1200 ");
  // The mode in the 32-bit layout: size, height, width, no surface pointer, the pixel format.
  const uint32_t m = ModeSlot(0, 0, 0);
  EXPECT_EQ(U32(b, m), 124u);
  EXPECT_EQ(U32(b, m + 8), 480u);
  EXPECT_EQ(U32(b, m + 12), 640u);
  EXPECT_EQ(U32(b, m + 36), 0u);
  EXPECT_EQ(U32(b, m + 72), 32u);                  // dwSize
  EXPECT_EQ(U32(b, m + 76), DWORD{DDPF_RGB});      // dwFlags
  EXPECT_EQ(U32(b, m + 84), 16u);                  // dwRGBBitCount
  EXPECT_EQ(U32(b, m + 88), 0xF800u);              // red mask
  EXPECT_EQ(U32(b, ModeSlot(0, 2, 0) + 84), 32u);
  EXPECT_TRUE(AllZero(b, ModeSlot(0, 0, 7), ModeSlot(0, 1, 0)));
  // The software rasteriser, its caps byte for byte (the host's record has the 32-bit layout
  // on this little-endian machine).
  EXPECT_EQ(U32(b, r + kDeviceCountAt), 1u);
  EXPECT_EQ(U32(b, r + kDeviceZeroWordsAt), 0u);
  EXPECT_EQ(U32(b, r + kDeviceStoredWordsAt), 1u);
  EXPECT_EQ(U32(b, r + kDeviceStoredWordsAt + 4), 0u);
  EXPECT_EQ(Text(b, r + kDeviceNamesAt), "kova-mini software rasteriser");
  D3DDEVICEDESC7 caps;
  FillDeviceCaps(&caps);
  EXPECT_EQ(std::memcmp(b.data() + r + kDeviceDescsAt, &caps, kDeviceSlotBytes), 0);
  EXPECT_TRUE(AllZero(b, r + kDriverReservedAt, r + kDeviceCountAt));
}

TEST_F(DisplayDump, FourToThreeModesInGroupsByDepth) {
  SetDisplayModes({{1280, 960, 16},
                   {1280, 1024, 16},  // 12 tenths
                   {512, 384, 16},    // narrower than 640
                   {1600, 1200, 24},
                   {2048, 1536, 32},  // wider than 1600
                   {640, 480, 32},
                   {1600, 1200, 32},
                   {800, 480, 32}});
  ASSERT_EQ(WriteDisplayEnumeration(), 1);
  const std::string b = Dump();
  const struct {
    uint32_t group, slot, width, height, bits;
    const char* text;
  } stored[] = {{0, 0, 1280, 960, 16, "1280 x  960 "},
                {1, 0, 1600, 1200, 24, "1600 x 1200 "},
                {2, 0, 640, 480, 32, " 640 x  480 "},
                {2, 1, 1600, 1200, 32, "1600 x 1200 "}};
  for (const auto& s : stored) {
    SCOPED_TRACE(s.text);
    EXPECT_EQ(U32(b, ModeSlot(0, s.group, s.slot) + 12), s.width);
    EXPECT_EQ(U32(b, ModeSlot(0, s.group, s.slot) + 8), s.height);
    EXPECT_EQ(U32(b, ModeSlot(0, s.group, s.slot) + 84), s.bits);
    EXPECT_EQ(Text(b, ModeText(0, s.group, s.slot)), s.text);
  }
  EXPECT_EQ(U32(b, Record(0) + kModeCountsAt), 1u);
  EXPECT_EQ(U32(b, Record(0) + kModeCountsAt + 4), 1u);
  EXPECT_EQ(U32(b, Record(0) + kModeCountsAt + 8), 2u);
  EXPECT_TRUE(AllZero(b, ModeSlot(0, 0, 1), ModeSlot(0, 1, 0)));
  EXPECT_TRUE(AllZero(b, ModeText(0, 2, 2), ModeText(0, 2, kModesPerGroup)));
}

TEST_F(DisplayDump, DevicesInPassOrder) {
  D3dOffer offer;
  offer.listed_devices = {{"Other device", "other", kOtherDevice, true},
                          {"Hardware device", "hal", IID_IDirect3DHALDevice, true},
                          {"No caps", "nocaps", IID_IDirect3DTnLHalDevice, false},
                          {"Transform and light device", "tnl", IID_IDirect3DTnLHalDevice, true}};
  SetD3dOffer(offer);
  ASSERT_EQ(WriteDisplayEnumeration(), 1);
  const std::string b = Dump();
  const uint32_t r = Record(0);
  const struct {
    const char* name;
    const char* description;
    GUID guid;
  } order[] = {{"tnl", "Transform and light device", IID_IDirect3DTnLHalDevice},
               {"hal", "Hardware device", IID_IDirect3DHALDevice},
               {"kova-mini software rasteriser", "kova-mini software rasteriser",
                IID_IDirect3DRGBDevice},
               {"other", "Other device", kOtherDevice}};
  ASSERT_EQ(U32(b, r + kDeviceCountAt), 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(order[i].name);
    EXPECT_EQ(Text(b, r + kDeviceNamesAt + i * kDumpTextBytes), order[i].name);
    EXPECT_EQ(Text(b, r + kDeviceDescriptionsAt + i * kDumpTextBytes), order[i].description);
    EXPECT_EQ(U32(b, r + kDeviceStoredWordsAt + i * 4), 1u);
    const uint32_t desc = r + kDeviceDescsAt + i * kDeviceSlotBytes;
    EXPECT_EQ(std::memcmp(b.data() + desc + kDeviceGuidInDesc, &order[i].guid, 16), 0);
  }
  EXPECT_EQ(U32(b, r + kDeviceStoredWordsAt + 16), 0u);
}

// Four drivers, 101 modes of one depth and nine devices a driver: the extras are skipped and the
// block keeps its size.
TEST_F(DisplayDump, WhatDoesNotFitIsSkipped) {
  std::vector<DisplayDriver> drivers(4);
  for (int i = 0; i < 4; ++i) {
    drivers[i].primary = i == 0;
    drivers[i].guid = GUID{0xD0000000u + i, 0, 0, {}};
    drivers[i].description = "Driver " + std::to_string(i);
    drivers[i].name = "display" + std::to_string(i);
    drivers[i].identifier = "Identified " + std::to_string(i);
  }
  SetDisplayDrivers(drivers);
  std::vector<DisplayMode> modes;
  for (int i = 0; i < 101; ++i) modes.push_back({640 + 8 * i, 480 + 6 * i, 32});
  SetDisplayModes(modes);
  D3dOffer offer;
  for (int i = 0; i < 8; ++i)
    offer.listed_devices.push_back({"Other " + std::to_string(i), "other", kOtherDevice, true});
  SetD3dOffer(offer);
  ASSERT_EQ(WriteDisplayEnumeration(), 1);
  const std::string b = Dump();
  EXPECT_EQ(U32(b, kDriverCountAt), 3u);
  for (uint32_t d = 0; d < 3; ++d) {
    SCOPED_TRACE(d);
    const uint32_t r = Record(d);
    const uint32_t guid_word =
        d == 0 ? 0 : static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&DisplayDrivers()[d].guid));
    EXPECT_EQ(U32(b, r + kDriverGuidAt), guid_word);
    EXPECT_EQ(Text(b, r + kDriverNameAt), "Identified " + std::to_string(d));
    EXPECT_EQ(Text(b, r + kDriverDescriptionAt), "Driver " + std::to_string(d));
    EXPECT_EQ(U32(b, r + kModeCountsAt + 8), 100u);
    EXPECT_EQ(U32(b, ModeSlot(d, 2, 99) + 12), 640u + 8 * 99);
    EXPECT_EQ(U32(b, r + kDeviceCountAt), 8u);
    EXPECT_EQ(Text(b, r + kDeviceNamesAt), "kova-mini software rasteriser");
    EXPECT_EQ(Text(b, r + kDeviceDescriptionsAt + 7 * kDumpTextBytes), "Other 6");
  }
  // The last record's device count is the file's last word.
  EXPECT_EQ(U32(b, kDisplayEnumerationBytes - 4), 8u);
}

TEST_F(DisplayDump, AFailingCreationWritesNothing) {
  // DirectDrawCreateEx runs once a driver in each step: drivers, modes, devices.
  for (int step = 0; step < 3; ++step) {
    HostFailCallsAfter("DirectDrawCreateEx", step, 1, DDERR_NODIRECTDRAWHW);
    EXPECT_EQ(WriteDisplayEnumeration(), 0) << step;
    EXPECT_FALSE(DumpExists()) << step;
    HostClearFaults();
  }
}

TEST_F(DisplayDump, PathInTheTemporaryFolder) {
  char path[kDumpPathBytes];
  EXPECT_EQ(JoinDumpPath("C:\\TEMP\\", 8, path), 1);
  EXPECT_STREQ(path, "C:\\TEMP\\qz_dxenum.tmp");
  EXPECT_EQ(JoinDumpPath("C:\\TEMP", 7, path), 1);
  EXPECT_STREQ(path, "C:\\TEMP\\qz_dxenum.tmp");
  EXPECT_EQ(JoinDumpPath("", 0, path), 0);
  EXPECT_STREQ(path, "");
  // The whole path with its terminator fills the 256 bytes exactly, or overruns them by one.
  const uint32_t name = sizeof kDumpFileName;  // with the terminator
  const struct {
    uint32_t length;
    bool backslash;
    int fits;
  } rows[] = {{kDumpPathBytes - name, true, 1},
              {kDumpPathBytes - name + 1, true, 0},
              {kDumpPathBytes - name - 1, false, 1},
              {kDumpPathBytes - name, false, 0},
              {kDumpPathBytes - 1, true, 0}};
  for (const auto& row : rows) {
    std::string folder = "C:\\" + std::string(row.length - 4, 'a') + (row.backslash ? "\\" : "b");
    ASSERT_EQ(folder.size(), row.length);
    std::memset(path, 'x', sizeof path);
    EXPECT_EQ(JoinDumpPath(folder.c_str(), row.length, path), row.fits) << row.length;
    if (row.fits)
      EXPECT_EQ(std::string(path), folder + (row.backslash ? "" : "\\") + kDumpFileName);
    else
      EXPECT_STREQ(path, "");
  }
}

// The fixed name is safe only in the prefix's own folder, which no one else may enter, and only
// when a link planted in its place is not followed.
TEST_F(DisplayDump, TheFileIsThePrefixsOwnAndNoLinkIsFollowed) {
  ASSERT_EQ(WriteDisplayEnumeration(), 1);
  ASSERT_TRUE(DumpExists());
  struct stat st;
  ASSERT_EQ(stat(temp_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  unlink(path_.c_str());
  const std::string victim = TestPath("victim.txt");
  ASSERT_TRUE(WriteTestFile(victim, "keep"));
  ASSERT_EQ(symlink(victim.c_str(), path_.c_str()), 0);
  EXPECT_EQ(WriteDisplayEnumeration(), 0);
  EXPECT_EQ(ReadTestFile(victim), "keep");
  ASSERT_EQ(lstat(path_.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A disk that fills up part way: a truncated file is not reported as written.
TEST_F(DisplayDump, AShortWriteIsAFailure) {
  rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  void (*old_handler)(int) = signal(SIGXFSZ, SIG_IGN);
  rlimit small = saved;
  small.rlim_cur = 100000;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const int result = WriteDisplayEnumeration();
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, old_handler);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(ReadTestFile(path_).size(), 100000u);
}

// A prefix so deep that the temporary folder's path leaves no room for the name, or does not
// fit the 256 bytes at all: nothing is written.
TEST_F(DisplayDump, ATemporaryFolderTooLongWritesNothing) {
  const std::string saved = TestPrefix();
  auto temp_length = [](const std::string& prefix) {
    setenv("KOVA_PREFIX", prefix.c_str(), 1);
    ReloadHostSettings();
    char folder[1024];
    return GetTempPathA(sizeof folder, folder);
  };
  const std::string base = saved + "/deep/";
  const DWORD one = temp_length(base + "p");
  for (DWORD target : {kDumpPathBytes - 10, kDumpPathBytes, kDumpPathBytes + 40}) {
    const std::string prefix = base + std::string(target - one + 1, 'p');
    ASSERT_EQ(temp_length(prefix), target);
    EXPECT_EQ(WriteDisplayEnumeration(), 0) << target;
    EXPECT_NE(access((prefix + "/temp/qz_dxenum.tmp").c_str(), F_OK), 0) << target;
  }
  setenv("KOVA_PREFIX", saved.c_str(), 1);
  ReloadHostSettings();
  EXPECT_EQ(WriteDisplayEnumeration(), 1);  // the test's own prefix still works
}

}  // namespace
