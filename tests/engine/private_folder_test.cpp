// The private work folder: a new folder of its own per use, never one that exists, everything
// in it gone afterwards, and an output copied over its target only whole.
#include "engine/io/private_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>
#include <string>
#include <vector>

#include "core/faults.h"
#include "host/win32.h"
#include "tests/support/test_support.h"

namespace {

// GetTempPathA returns the length without the terminating null, so the string holds exactly the
// path.
std::string TempFolder() {
  char buffer[MAX_PATH];
  DWORD length = GetTempPathA(sizeof buffer, buffer);
  return std::string(buffer, length);
}

// The names in a folder (Windows path ending in a backslash), without "." and "..".
std::set<std::string> Names(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAA found;
  // The "*" pattern matches every entry in the folder.
  HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
  // A folder that is missing or already removed gives an empty set.
  if (search == INVALID_HANDLE_VALUE) return names;
  do {
    std::string leaf = found.cFileName;
    if (leaf != "." && leaf != "..") names.insert(leaf);
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return names;
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
  // CREATE_ALWAYS truncates an existing file, so the file ends up holding only these bytes.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  // True only when every byte was written.
  return ok && written == bytes.size();
}

std::string ReadWhole(const std::string& path) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  // The marker keeps a missing file apart from an empty one.
  if (file == INVALID_HANDLE_VALUE) return "<missing>";
  std::string bytes(GetFileSize(file, nullptr), '\0');
  DWORD got = 0;
  ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &got, nullptr);
  CloseHandle(file);
  // Trims to the bytes the read really returned.
  bytes.resize(got);
  return bytes;
}

class PrivateFolderTest : public ::testing::Test {
 protected:
  // Injected host failures are cleared on both sides, so none reaches another test.
  void SetUp() override { HostClearFaults(); }
  void TearDown() override { HostClearFaults(); }
};

TEST_F(PrivateFolderTest, EachFolderIsNewAndLeavesNothingBehind) {
  std::string temp = TempFolder();
  // A file is planted in the temp folder under a name the work folder also uses; it must come
  // through untouched.
  ASSERT_TRUE(WriteWhole(temp + "MeshTmp.tmp", "planted"));
  std::set<std::string> before = Names(temp);
  {
    PrivateFolder first, second;
    ASSERT_TRUE(first.Create());
    ASSERT_TRUE(second.Create());
    EXPECT_NE(first.path(), second.path());
    EXPECT_EQ(first.path().rfind(temp, 0), 0u) << first.path();
    EXPECT_EQ(first.path().back(), '\\');
    for (const char* name : {"MeshTmp.tmp", "FrameTmp.tmp", "out.bin"})
      ASSERT_TRUE(WriteWhole(first.PathOf(name), name));
    EXPECT_EQ(Names(first.path()).size(), 3u);
    EXPECT_EQ(ReadWhole(second.PathOf("MeshTmp.tmp")), "<missing>");
    // The two work folders are the only new entries in the temp folder.
    EXPECT_EQ(Names(temp).size(), before.size() + 2);
  }
  // Leaving the scope removes both folders and the files written into them.
  EXPECT_EQ(Names(temp), before);
  EXPECT_EQ(ReadWhole(temp + "MeshTmp.tmp"), "planted");
}

TEST_F(PrivateFolderTest, TakenNamesAreSkippedAndOtherFailuresGiveUp) {
  std::set<std::string> before = Names(TempFolder());
  {
    // Names another process holds already: the folder moves on to a free one.
    HostFailNextCalls("CreateDirectoryA", 5, ERROR_ALREADY_EXISTS);
    // Five taken names in a row, then a free one.
    PrivateFolder folder;
    EXPECT_TRUE(folder.Create());
  }
  {
    // A failure other than a taken name ends Create at once, and CopyOver then refuses.
    HostFailNextCalls("CreateDirectoryA", 1, ERROR_ACCESS_DENIED);
    PrivateFolder folder;
    EXPECT_FALSE(folder.Create());
    EXPECT_FALSE(folder.created());
    EXPECT_FALSE(folder.CopyOver("out.bin", TestPath("never").c_str()));
  }
  {
    // Create must give up before this many taken names.
    HostFailNextCalls("CreateDirectoryA", 100000, ERROR_ALREADY_EXISTS);
    PrivateFolder folder;
    EXPECT_FALSE(folder.Create());
  }
  // None of the failed attempts leaves anything in the temp folder.
  EXPECT_EQ(Names(TempFolder()), before);
}

TEST_F(PrivateFolderTest, ProcessesWorkingAtOnceGetTheirOwnFolders) {
  // Forked children start with the same counter: each must still make a folder of its own and
  // find only its own file in it.
  constexpr int kChildren = 4;
  std::vector<pid_t> children;
  for (int i = 0; i < kChildren; ++i) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      // Remove is called explicitly because _exit skips this object's destructor.
      PrivateFolder folder;
      bool ok = folder.Create();
      std::string mine = "child" + std::to_string(i);
      ok = ok && WriteWhole(folder.PathOf("work.tmp"), mine);
      // The pause lets the children's folders exist at the same time, so a shared folder would
      // show an extra or overwritten file.
      usleep(20000);
      ok = ok && ReadWhole(folder.PathOf("work.tmp")) == mine && Names(folder.path()).size() == 1;
      folder.Remove();
      _exit(ok ? 0 : 1);
    }
    children.push_back(child);
  }
  for (pid_t child : children) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // Exit status 0 means every check in that child held.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
}

TEST_F(PrivateFolderTest, CopyOverReplacesTheTargetOnlyWhole) {
  std::string target = "C:\\Game\\Save\\model.bin";
  // The Windows path of the target maps to this test path.
  ASSERT_TRUE(WriteTestFile(TestPath("drives/c/Game/Save/model.bin"), "old bytes"));
  PrivateFolder folder;
  ASSERT_TRUE(folder.Create());
  ASSERT_TRUE(WriteWhole(folder.PathOf("out.bin"), std::string(200000, 'n')));

  // A WriteFile partway through the 200000-byte copy fails with a full disk.
  HostFailCallsAfter("WriteFile", 1, 1, ERROR_DISK_FULL);
  EXPECT_FALSE(folder.CopyOver("out.bin", target.c_str()));
  EXPECT_EQ(ReadWhole(target), "old bytes");
  // The failed copy leaves no partial file beside the target.
  EXPECT_EQ(Names("C:\\Game\\Save\\").size(), 1u);

  // A missing source is refused without touching the target.
  EXPECT_FALSE(folder.CopyOver("missing.bin", target.c_str()));
  EXPECT_EQ(ReadWhole(target), "old bytes");

  EXPECT_TRUE(folder.CopyOver("out.bin", target.c_str()));
  EXPECT_EQ(ReadWhole(target), std::string(200000, 'n'));
}

}  // namespace
