// Files and paths over the prefix's drives: the path rules, the file calls' errors, sharing,
// searches, drive types and the special folders.
#include <gtest/gtest.h>
#include <host/win32.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>

#include "core/faults.h"
#include "core/settings.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Share mode for opens that let no other open reach the same file while the handle lives.
const DWORD kNone = 0;

// C: holds Game\Data\File.TXT and a folder named with a character whose trail byte is 0x5C;
// D: is a link to another folder with its type set to CD-ROM.
class Files : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteTestFile(TestPath("drives/c/Game/Data/File.TXT"), "file");
    WriteTestFile(TestPath("drives/c/\xE8\xA1\xA8/x.txt"), "sjis");  // 表 (0x95 0x5C)
    WriteTestFile(TestPath("cd-image/SETUP.INF"), "cd");
    std::error_code ignored;
    // The error_code overload reports a failure instead of throwing, so a link already present at
    // drives/d does not stop SetUp.
    fs::create_directory_symlink(TestPath("cd-image"), TestPath("drives/d"), ignored);
    // The type file beside the drive link makes GetDriveTypeA report D: as DRIVE_CDROM.
    WriteTestFile(TestPath("drives/d.type"), "cdrom\n");
    ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  }

  // The whole content of a file opened by its Windows path, or "error N".
  static std::string Read(const std::string& path) {
    // Shares reading only, so a Read while another handle holds write access fails with a sharing
    // violation. The error text uses the numeric code: "error 5" is ERROR_ACCESS_DENIED and "error
    // 2" is ERROR_FILE_NOT_FOUND.
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "error " + std::to_string(GetLastError());
    char buffer[64] = {};
    DWORD got = 0;
    // The result of ReadFile is not checked: on a failed read, got stays 0 and the content comes
    // back empty. Only the first 64 bytes are read, which covers the short files the tests
    // compare.
    ReadFile(file, buffer, sizeof(buffer), &got, nullptr);
    CloseHandle(file);
    return std::string(buffer, got);
  }

  // Builds the Z: spelling of a host path. fs::canonical makes the path absolute with links
  // resolved, and throws if it does not exist. Each '/' then becomes '\', so /tmp/p/temp gives
  // Z:\tmp\p\temp.
  static std::string ZForm(const std::string& host_path) {
    std::string form = "Z:";
    for (char c : fs::canonical(host_path).string()) form += c == '/' ? '\\' : c;
    return form;
  }
};

// Each row sets its own current directory first, so relative rows and the D: rows do not depend on
// the row before. The error rows show which code each failure gives. A missing last component
// gives 2. A missing or non-folder component, an unmapped drive, a UNC path or an empty path gives
// 3. A name that no Windows name can be gives 123.
TEST_F(Files, PathsResolveLikeAWindowsFileSystem) {
  struct Case {
    std::string cwd;
    std::string path;
    std::string expected;
  } cases[] = {
      {"C:\\", "C:\\Game\\Data\\File.TXT", "file"},
      {"C:\\", "c:\\gAME\\data\\FILE.txt", "file"},  // each component without regard to case
      {"C:\\", "C:/Game/Data/File.TXT", "file"},
      {"C:\\", "C:\\Game\\..\\Game\\.\\Data\\\\File.TXT", "file"},
      {"C:\\", "C:\\..\\..\\Game\\Data\\File.TXT", "file"},  // ".." stops at the root
      {"C:\\", "C:\\\x95\x5C\\x.txt", "sjis"},              // trail byte 0x5C is no separator
      {"C:\\", "C:\\\x95\x5C\\..\\\x95\x5C\\X.TXT", "sjis"},
      {"C:\\Game", "Data\\File.TXT", "file"},  // relative to the current directory
      {"C:\\Game\\Data", "..\\Data\\File.TXT", "file"},
      {"C:\\Game\\Data", "\\Game\\Data\\File.TXT", "file"},  // the current drive's root
      {"C:\\Game", "C:Data\\File.TXT", "file"},              // drive-relative
      {"D:\\", "setup.inf", "cd"},
      {"C:\\", "D:\\SETUP.INF", "cd"},
      {"C:\\", ZForm(TestPath("drives/c/Game/Data/File.TXT")), "file"},
      {"C:\\", "C:\\Game\\Data\\Missing.txt", "error 2"},
      {"C:\\", "C:\\Game\\Nothing\\File.TXT", "error 3"},
      {"C:\\", "C:\\Game\\Data\\File.TXT\\x", "error 3"},  // a file as a folder
      {"C:\\", "Q:\\File.TXT", "error 3"},                 // unmapped drive
      {"C:\\", "B:\\File.TXT", "error 3"},
      {"C:\\", "\\\\server\\share\\x", "error 3"},
      {"C:\\", "C:\\Game\\\x81", "error 123"},      // a lead byte with no trail
      {"C:\\", "C:\\Game\\\x80\xA0", "error 123"},  // bytes with no mapping
      {"C:\\", "C:\\Game\\Da*a\\File.TXT", "error 123"},
      {"C:\\", "", "error 3"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SetCurrentDirectoryA(c.cwd.c_str())) << c.cwd;
    EXPECT_EQ(Read(c.path), c.expected) << c.cwd << " | " << c.path;
  }
  // Each character no Windows name holds, in a folder's name and in the file's.
  for (char reserved : std::string("<>:\"|?*\x1F")) {
    EXPECT_EQ(Read(std::string("C:\\Game\\D") + reserved + "ta\\File.TXT"), "error 123")
        << reserved;
    EXPECT_EQ(Read(std::string("C:\\Game\\Data\\F") + reserved + "le.TXT"), "error 123")
        << reserved;
  }
}

TEST_F(Files, CurrentDirectoryIsKeptInWindowsForm) {
  char buffer[MAX_PATH];
  // The drive letter is upper-cased, each component keeps the case it was given, and the trailing
  // backslash is dropped. So the result "C:\game\DATA" is 12 characters.
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\game\\DATA\\"));
  EXPECT_EQ(GetCurrentDirectoryA(sizeof(buffer), buffer), 12u);
  EXPECT_STREQ(buffer, "C:\\game\\DATA");
  // With a buffer that is too small, the call returns the size needed including the terminating
  // NUL: 12 characters plus 1 gives 13.
  EXPECT_EQ(GetCurrentDirectoryA(5, buffer), 13u);  // too small: the size needed
  // A Z: path round-trips unchanged as the current directory.
  ASSERT_TRUE(SetCurrentDirectoryA(ZForm(TestPrefix()).c_str()));
  GetCurrentDirectoryA(sizeof(buffer), buffer);
  EXPECT_EQ(buffer, ZForm(TestPrefix()));
  // A file given as the directory fails with ERROR_DIRECTORY. A missing folder gives
  // ERROR_FILE_NOT_FOUND rather than ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Game\\Data\\File.TXT"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIRECTORY));
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\Nowhere"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

TEST_F(Files, ReadWriteSeekAndSize) {
  HANDLE file = CreateFileA("C:\\save.dat", GENERIC_READ | GENERIC_WRITE, kNone, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  EXPECT_TRUE(WriteFile(file, "abc", 3, &n, nullptr));
  EXPECT_EQ(n, 3u);
  // A write far past the end extends the file with zeros.
  EXPECT_EQ(SetFilePointer(file, 6655, nullptr, FILE_BEGIN), 6655u);
  EXPECT_TRUE(WriteFile(file, "z", 1, &n, nullptr));
  EXPECT_EQ(GetFileSize(file, nullptr), 6656u);
  // After one byte is written at 6655, the position is 6656, the new size. Moving back 6656 from
  // there lands at 0.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 6656u);
  EXPECT_EQ(SetFilePointer(file, -6656, nullptr, FILE_CURRENT), 0u);
  char buffer[8] = {};
  EXPECT_TRUE(ReadFile(file, buffer, 4, &n, nullptr));
  // The fourth byte is one of the zeros filling the gap between offset 3 and 6655.
  EXPECT_EQ(std::string(buffer, n), std::string("abc\0", 4));
  // Reads at the end succeed with what is left, then with nothing.
  EXPECT_EQ(SetFilePointer(file, -2, nullptr, FILE_END), 6654u);
  // Two bytes remain from 6654 to 6656, so the 8-byte read returns 2 and the next returns 0, both
  // as success.
  EXPECT_TRUE(ReadFile(file, buffer, 8, &n, nullptr));
  EXPECT_EQ(n, 2u);
  EXPECT_TRUE(ReadFile(file, buffer, 8, &n, nullptr));
  EXPECT_EQ(n, 0u);
  // Before the start is refused and the position stays.
  EXPECT_EQ(SetFilePointer(file, -1, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NEGATIVE_SEEK));
  // The position is still 6656, where the last reads left it.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_CURRENT), 6656u);
  LONG high = 0;
  // With a high-part pointer given, position 10 splits into low part 10 and high part 0.
  EXPECT_EQ(SetFilePointer(file, 10, &high, FILE_BEGIN), 10u);
  EXPECT_EQ(high, 0);
  EXPECT_TRUE(CloseHandle(file));

  // OPEN_ALWAYS on the existing file says so; CREATE_ALWAYS empties it.
  file = CreateFileA("C:\\SAVE.DAT", GENERIC_WRITE, kNone, nullptr, OPEN_ALWAYS, 0, nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_EQ(GetFileSize(file, nullptr), 6656u);
  EXPECT_FALSE(ReadFile(file, buffer, 1, &n, nullptr));  // opened for writing only
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  CloseHandle(file);
  // CREATE_ALWAYS truncates the existing file to 0 bytes.
  file = CreateFileA("C:\\save.dat", GENERIC_WRITE, kNone, nullptr, CREATE_ALWAYS, 0, nullptr);
  EXPECT_EQ(GetFileSize(file, nullptr), 0u);
  CloseHandle(file);
  // CREATE_NEW on an existing file fails with ERROR_FILE_EXISTS, unlike OPEN_ALWAYS and
  // CREATE_ALWAYS.
  EXPECT_EQ(CreateFileA("C:\\save.dat", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  // Opening a folder as a file is refused with ERROR_ACCESS_DENIED.
  EXPECT_EQ(CreateFileA("C:\\Game", GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

// The four bad handles are null, INVALID_HANDLE_VALUE, a file handle already closed, and a live
// heap handle. Every file call must refuse all four, so neither a closed handle nor a handle of
// another kind is taken for a file.
TEST_F(Files, CallsOnBadHandlesFailWithInvalidHandle) {
  HANDLE closed = CreateFileA("C:\\Game\\Data\\File.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_TRUE(CloseHandle(closed));
  HANDLE heap = HeapCreate(0, 0, 0);  // a live handle of another kind
  for (HANDLE bad : {HANDLE{nullptr}, INVALID_HANDLE_VALUE, closed, heap}) {
    char buffer[4];
    // n starts at 99 and the last error at 0, so the checks show that ReadFile itself zeroed the
    // count and set the error.
    DWORD n = 99;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(bad, buffer, 4, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(n, 0u);
    EXPECT_FALSE(WriteFile(bad, buffer, 4, &n, nullptr));
    EXPECT_EQ(GetFileSize(bad, nullptr), INVALID_FILE_SIZE);
    EXPECT_EQ(SetFilePointer(bad, 0, nullptr, FILE_BEGIN), INVALID_SET_FILE_POINTER);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_FALSE(FindClose(bad));
  }
}

// Every row follows one rule: the second open succeeds only if its access is within the first's
// share mode and the first's access is within its own. For example, {W, SR, R, SR} fails because
// the first holds write access that the second does not share, while {W, SR, R, SR | SW} opens.
TEST_F(Files, SharingModeRefusesConflictingOpens) {
  const DWORD R = GENERIC_READ, W = GENERIC_WRITE, SR = FILE_SHARE_READ, SW = FILE_SHARE_WRITE;
  struct Case {
    DWORD access1, share1, access2, share2;
    bool second_opens;
  } cases[] = {
      {R, SR, R, SR, true},  {R, 0, R, SR, false},     {R, SR, R, 0, false},
      {R, SR, W, SR, false}, {W, SR, R, SR, false},    {W, SR, R, SR | SW, true},
      {W, 0, R, SR, false},  {R, SR | SW, W, SR, true}, {R | W, 0, R, SR | SW, false},
  };
  for (const Case& c : cases) {
    // OPEN_ALWAYS creates shared.bin on the first row and reuses it after. The second open spells
    // the name in another case, so the conflict is found across spellings.
    HANDLE first = CreateFileA("C:\\shared.bin", c.access1, c.share1, nullptr, OPEN_ALWAYS, 0,
                               nullptr);
    ASSERT_NE(first, INVALID_HANDLE_VALUE);
    HANDLE second = CreateFileA("c:\\SHARED.bin", c.access2, c.share2, nullptr, OPEN_EXISTING, 0,
                                nullptr);
    EXPECT_EQ(second != INVALID_HANDLE_VALUE, c.second_opens)
        << c.access1 << "/" << c.share1 << " then " << c.access2 << "/" << c.share2;
    if (second == INVALID_HANDLE_VALUE)
      EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    else
      CloseHandle(second);
    // Closing both handles before the next row keeps one row's opens from conflicting with the
    // next.
    CloseHandle(first);
  }
  // A refused CREATE_ALWAYS leaves the other open's file as it was.
  HANDLE first = CreateFileA("C:\\shared.bin", W, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD n = 0;
  WriteFile(first, "keep", 4, &n, nullptr);
  EXPECT_EQ(CreateFileA("C:\\shared.bin", W, 0, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileSize(first, nullptr), 4u);
  // DeleteFileA is also refused while the file is open, with the same error. Once the handle
  // closes, the content is intact and the delete goes through.
  EXPECT_FALSE(DeleteFileA("C:\\shared.bin"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(first);
  EXPECT_EQ(Read("C:\\shared.bin"), "keep");
  EXPECT_TRUE(DeleteFileA("C:\\shared.bin"));
}

TEST_F(Files, InjectedOpenFailure) {
  // Only the next CreateFileA fails, with the given code. The second Read shows the fault is used
  // up after one call, and HostClearFaults clears anything left.
  HostFailNextCalls("CreateFileA", 1, ERROR_ACCESS_DENIED);
  EXPECT_EQ(Read("C:\\Game\\Data\\File.TXT"), "error 5");
  EXPECT_EQ(Read("C:\\Game\\Data\\File.TXT"), "file");
  HostClearFaults();
}

TEST_F(Files, SearchesMatchLikeWindows) {
  // Files with and without extensions, plus the folder Sub, give names for the patterns to match
  // and miss.
  for (const char* name : {"a.txt", "B.TXT", "noext", "c.dat"})
    WriteTestFile(TestPath(std::string("drives/c/Find/") + name), "x");
  fs::create_directories(TestPath("drives/c/Find/Sub"));
  // Collects names into a set so order does not matter, and marks folders with a trailing slash.
  // It hands back FindFirstFileA's error; a search that starts must end with ERROR_NO_MORE_FILES
  // and close.
  auto names = [](const char* pattern, DWORD* error) {
    std::set<std::string> found;
    WIN32_FIND_DATAA data;
    HANDLE search = FindFirstFileA(pattern, &data);
    *error = search == INVALID_HANDLE_VALUE ? GetLastError() : 0;
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
      std::string name = data.cFileName;
      if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) name += "/";
      found.insert(name);
    } while (FindNextFileA(search, &data));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
    EXPECT_TRUE(FindClose(search));
    return found;
  };
  // Patterns match without regard to case, "*.*" also matches noext which has no dot, and '?'
  // matches one character. No match in an existing folder gives ERROR_FILE_NOT_FOUND; a missing
  // folder gives ERROR_PATH_NOT_FOUND.
  struct Case {
    const char* pattern;
    std::set<std::string> expected;
    DWORD error;
  } cases[] = {
      {"C:\\Find\\*.*", {"./", "../", "a.txt", "B.TXT", "noext", "c.dat", "Sub/"}, 0},
      {"C:\\find\\*", {"./", "../", "a.txt", "B.TXT", "noext", "c.dat", "Sub/"}, 0},
      {"C:\\Find\\*.txt", {"a.txt", "B.TXT"}, 0},
      {"C:\\Find\\?.TXT", {"a.txt", "B.TXT"}, 0},
      {"C:\\Find\\noext.*", {"noext"}, 0},
      {"C:\\Find\\C.DAT", {"c.dat"}, 0},
      {"C:\\Find\\*.bmp", {}, ERROR_FILE_NOT_FOUND},
      {"C:\\Nowhere\\*.*", {}, ERROR_PATH_NOT_FOUND},
      {"C:\\*.inf", {}, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    DWORD error = 0;
    EXPECT_EQ(names(c.pattern, &error), c.expected) << c.pattern;
    EXPECT_EQ(error, c.error) << c.pattern;
  }
  // A drive's root lists no "." or "..".
  DWORD error = 0;
  // D: is listed through its link and holds only SETUP.INF.
  EXPECT_EQ(names("D:\\*.*", &error), std::set<std::string>{"SETUP.INF"});
}

TEST_F(Files, FoldersCopiesDeletionsAndAttributes) {
  EXPECT_TRUE(CreateDirectoryA("C:\\Copy", nullptr));
  // A name that exists in another case fails with ERROR_ALREADY_EXISTS. One whose parent is
  // missing fails with ERROR_PATH_NOT_FOUND.
  EXPECT_FALSE(CreateDirectoryA("c:\\copy", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  EXPECT_FALSE(CreateDirectoryA("C:\\No\\Copy", nullptr));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));

  EXPECT_TRUE(SetFileAttributesA("C:\\Game\\Data\\File.TXT", FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(CopyFileA("C:\\Game\\Data\\File.TXT", "C:\\Copy\\File.TXT", FALSE));
  EXPECT_EQ(Read("C:\\Copy\\File.TXT"), "file");
  // The copy keeps the read-only attribute, so deleting it fails until it is cleared.
  EXPECT_FALSE(DeleteFileA("C:\\Copy\\File.TXT"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
  EXPECT_TRUE(SetFileAttributesA("C:\\Copy\\File.TXT", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(SetFileAttributesA("C:\\Game\\Data\\File.TXT", FILE_ATTRIBUTE_NORMAL));
  // With TRUE, an existing target fails with ERROR_FILE_EXISTS; with FALSE, it is overwritten.
  EXPECT_FALSE(CopyFileA("C:\\Game\\Data\\File.TXT", "C:\\Copy\\File.TXT", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_TRUE(CopyFileA("C:\\Game\\Data\\File.TXT", "C:\\Copy\\File.TXT", FALSE));
  EXPECT_FALSE(CopyFileA("C:\\Game\\Data\\None.TXT", "C:\\Copy\\None.TXT", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // A copy onto its own source is refused, not an emptied file.
  EXPECT_FALSE(CopyFileA("C:\\Copy\\File.TXT", "C:\\COPY\\file.txt", FALSE));
  EXPECT_EQ(Read("C:\\Copy\\File.TXT"), "file");

  // A folder that still holds a file is refused with ERROR_DIR_NOT_EMPTY and removed once empty. A
  // second delete of the same file gives ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(RemoveDirectoryA("C:\\Copy"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DIR_NOT_EMPTY));
  EXPECT_TRUE(DeleteFileA("C:\\Copy\\File.TXT"));
  EXPECT_FALSE(DeleteFileA("C:\\Copy\\File.TXT"));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(RemoveDirectoryA("C:\\Copy"));
}

// A copy is written beside its target and renamed over it: a copy that fails at any point
// leaves the old target whole and nothing beside it; one open elsewhere is not replaced.
TEST_F(Files, CopiesReplaceTheirTargetOnlyWhole) {
  WriteTestFile(TestPath("drives/c/Copy/old.bin"), "old target");
  // A 200000-byte source, so a finished copy differs from the 10-byte old target in both size and
  // content.
  std::string big(200000, 'n');
  WriteTestFile(TestPath("drives/c/Copy/new.bin"), big);
  // Lists the host folder directly, so any file the copy left beside its target shows up as an
  // extra name.
  auto listing = [] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(TestPath("drives/c/Copy")))
      names.insert(e.path().filename().string());
    return names;
  };
  const std::set<std::string> both = {"new.bin", "old.bin"};
  struct Case {
    const char* call;
    int skip;  // calls of it that go through first
  } failures[] = {{"WriteFile", 0}, {"WriteFile", 2}, {"CreateFileA", 2}, {"CopyFileA", 0}};
  for (const Case& c : failures) {
    SCOPED_TRACE(std::string(c.call) + " after " + std::to_string(c.skip));
    HostFailCallsAfter(c.call, c.skip, 1, ERROR_DISK_FULL);
    EXPECT_FALSE(CopyFileA("C:\\Copy\\new.bin", "C:\\Copy\\old.bin", FALSE));
    // The injected code reaches the caller unchanged.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    HostClearFaults();
    EXPECT_EQ(Read("C:\\Copy\\old.bin"), "old target");
    EXPECT_EQ(listing(), both);
  }
  // A handle that shares only reading makes the replacing copy fail with ERROR_SHARING_VIOLATION.
  // After it closes, the copy goes through and the folder still holds only the two names.
  HANDLE open = CreateFileA("C:\\Copy\\old.bin", GENERIC_READ, FILE_SHARE_READ, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  EXPECT_FALSE(CopyFileA("C:\\Copy\\new.bin", "C:\\Copy\\old.bin", FALSE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(open);
  EXPECT_TRUE(CopyFileA("C:\\Copy\\new.bin", "C:\\Copy\\old.bin", FALSE));
  EXPECT_EQ(ReadTestFile(TestPath("drives/c/Copy/old.bin")), big);
  EXPECT_EQ(listing(), both);
  // TRUE refuses an existing target but still copies to a new name.
  EXPECT_FALSE(CopyFileA("C:\\Copy\\new.bin", "C:\\Copy\\old.bin", TRUE));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_EXISTS));
  EXPECT_TRUE(CopyFileA("C:\\Copy\\new.bin", "C:\\Copy\\third.bin", TRUE));
  EXPECT_EQ(ReadTestFile(TestPath("drives/c/Copy/third.bin")), big);
}

// A move renames in one step: over an existing target only when asked to replace it, and then
// only a target free to replace; a refused move leaves both files as they were.
TEST_F(Files, MovesReplaceOnlyWhenAskedAndOnlyAFreeTarget) {
  // Rows set the target's state (plain, read-only or held open) and the flags. error is what
  // GetLastError must hold after a refused move.
  struct Case {
    const char* what;
    const char* target;  // in C:\Move
    DWORD flags;
    bool target_read_only, target_open;
    DWORD error;  // ERROR_SUCCESS: the move goes through
  } cases[] = {
      {"onto a new name", "fresh.bin", 0, false, false, ERROR_SUCCESS},
      {"over a file, replacing", "old.bin", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH,
       false, false, ERROR_SUCCESS},
      {"over a file, not replacing", "old.bin", MOVEFILE_WRITE_THROUGH, false, false,
       ERROR_ALREADY_EXISTS},
      {"over a read-only file", "old.bin", MOVEFILE_REPLACE_EXISTING, true, false,
       ERROR_ACCESS_DENIED},
      {"over a file open elsewhere", "old.bin", MOVEFILE_REPLACE_EXISTING, false, true,
       ERROR_SHARING_VIOLATION},
      {"with an unknown flag", "old.bin", MOVEFILE_REPLACE_EXISTING | 0x100, false, false,
       ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::error_code ignored;
    // Each row starts from a fresh Move folder holding new.bin and old.bin, so a row that moved or
    // changed a file does not affect the next.
    fs::remove_all(TestPath("drives/c/Move"), ignored);
    WriteTestFile(TestPath("drives/c/Move/new.bin"), "new file");
    WriteTestFile(TestPath("drives/c/Move/old.bin"), "old target");
    const std::string target = std::string("C:\\Move\\") + c.target;
    if (c.target_read_only) {
      ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    // The handle shares only reading, so replacing the target conflicts with it.
    HANDLE open = c.target_open ? CreateFileA(target.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                              nullptr, OPEN_EXISTING, 0, nullptr)
                                : INVALID_HANDLE_VALUE;
    const BOOL moved = MoveFileExA("C:\\Move\\new.bin", target.c_str(), c.flags);
    // The error is read right after the move, before CloseHandle and SetFileAttributesA can set
    // another.
    const DWORD error = GetLastError();
    if (open != INVALID_HANDLE_VALUE) CloseHandle(open);
    SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
    // On success, the target holds the moved content and new.bin is gone from the host folder. On
    // failure, both files keep their content.
    if (c.error == ERROR_SUCCESS) {
      EXPECT_TRUE(moved);
      EXPECT_EQ(Read(target), "new file");
      EXPECT_FALSE(fs::exists(TestPath("drives/c/Move/new.bin")));
    } else {
      EXPECT_FALSE(moved);
      EXPECT_EQ(error, c.error);
      EXPECT_EQ(Read("C:\\Move\\new.bin"), "new file");
      EXPECT_EQ(Read("C:\\Move\\old.bin"), "old target");
    }
  }
  // Moving a source that does not exist fails with ERROR_FILE_NOT_FOUND.
  EXPECT_FALSE(MoveFileExA("C:\\Move\\none.bin", "C:\\Move\\other.bin", 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

// A full disk armed at a byte: the write that reaches it writes what fits and fails, and so
// does every write after it until the faults are cleared.
TEST_F(Files, AWriteLimitStopsWritesAtItsByte) {
  // room is how many bytes may be written before the limit, and first and second are the counts
  // the two 6-byte writes report. For room 5, the first write puts 5 bytes and fails, and the
  // second puts 0. For room 8, the first puts all 6 and succeeds, and the second puts 2 and fails.
  struct Case {
    int64_t room;
    DWORD first, second;  // bytes each of two writes of 6 bytes reports
  } cases[] = {{0, 0, 0}, {5, 5, 0}, {6, 6, 0}, {8, 6, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.room);
    // CREATE_ALWAYS empties the file each row, so the final content holds only this row's bytes.
    HANDLE file = CreateFileA("C:\\limit.bin", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    HostFailWritesAfterBytes(c.room, ERROR_DISK_FULL);
    // put starts at 99 so each check shows the write set the count.
    DWORD put = 99;
    // A write succeeds only when all 6 bytes fit: room 6 lets the first through, while the second
    // needs room 12.
    EXPECT_EQ(WriteFile(file, "abcdef", 6, &put, nullptr) != 0, c.room >= 6);
    EXPECT_EQ(put, c.first);
    EXPECT_EQ(WriteFile(file, "ghijkl", 6, &put, nullptr) != 0, c.room >= 12);
    EXPECT_FALSE(c.room >= 12);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(put, c.second);
    HostClearFaults();
    // Once the faults are cleared, writes go through again. The file ends as the bytes that fit
    // plus "!", e.g. "abcde!" for room 5 and "abcdefgh!" for room 8.
    EXPECT_TRUE(WriteFile(file, "!", 1, &put, nullptr));
    CloseHandle(file);
    EXPECT_EQ(ReadTestFile(TestPath("drives/c/limit.bin")),
              std::string("abcdefghijkl").substr(0, c.first + c.second) + "!");
  }
}

// A drive's free space can be set beside it; the file system's figures stand otherwise.
TEST_F(Files, FreeSpaceSetting) {
  // The setting in drives/c.free is a byte count, optionally followed by k, M or G for units of
  // 1024, 2^20 and 2^30, and a trailing newline is accepted. The rows "lots", "5T" and a 20-digit
  // number are not taken.
  struct Case {
    const char* setting;
    bool taken;
    uint64_t bytes;
  } cases[] = {
      {"50M\n", true, 50ull << 20}, {"3000M", true, 3000ull << 20}, {"2G", true, 2ull << 30},
      {"12345", true, 12345},       {"7k", true, 7168},             {"0", true, 0},
      {"lots", false, 0},           {"5T", false, 0},               {"99999999999999999999", false, 0},
  };
  fs::remove(TestPath("drives/c.free"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    WriteTestFile(TestPath("drives/c.free"), c.setting);
    ULARGE_INTEGER caller{}, total{}, total_free{};
    // Asks about C:\Game rather than the root; the setting still applies.
    ASSERT_TRUE(GetDiskFreeSpaceExA("C:\\Game", &caller, &total, &total_free));
    if (c.taken) {
      EXPECT_EQ(caller.QuadPart, c.bytes);
      EXPECT_EQ(total_free.QuadPart, c.bytes);
      EXPECT_GE(total.QuadPart, c.bytes);
      DWORD sectors = 0, bytes = 0, free_clusters = 0, clusters = 0;
      ASSERT_TRUE(GetDiskFreeSpaceA("C:\\", &sectors, &bytes, &free_clusters, &clusters));
      // The older call reports whole 4096-byte units of the set free space: 12345 gives 12288, and
      // 7168 gives 4096.
      EXPECT_EQ(uint64_t{sectors} * bytes * free_clusters, c.bytes / 4096 * 4096);
    } else {
      // When the setting is not taken, only a nonzero free figure is checked, since the real
      // figures vary.
      EXPECT_GT(total_free.QuadPart, 0u);
    }
  }
  // Removes the setting so later tests see the file system's figures.
  fs::remove(TestPath("drives/c.free"));
}

TEST_F(Files, OldStyleCreateAndWrite) {
  // _lcreat creates C:\dump.bin, and _lwrite reports the bytes written, here the whole block.
  HFILE file = _lcreat("C:\\dump.bin", 0);
  ASSERT_NE(file, HFILE_ERROR);
  std::string block(272664, 'q');
  EXPECT_EQ(_lwrite(file, block.data(), static_cast<UINT>(block.size())), block.size());
  EXPECT_EQ(_lclose(file), 0);
  // A second _lclose of the same file fails.
  EXPECT_EQ(_lclose(file), HFILE_ERROR);
  EXPECT_EQ(fs::file_size(TestPath("drives/c/dump.bin")), block.size());
  // An unmapped drive fails here as it does for CreateFileA.
  EXPECT_EQ(_lcreat("Q:\\dump.bin", 0), HFILE_ERROR);
}

TEST_F(Files, DrivesAndSpecialFolders) {
  // Roots are accepted with or without the backslash and in either case. A path below a root, an
  // unmapped letter and A: give DRIVE_NO_ROOT_DIR. A null root means the current drive, C: from
  // SetUp.
  struct Case {
    const char* root;
    UINT type;
  } cases[] = {
      {"C:", DRIVE_FIXED},         {"C:\\", DRIVE_FIXED},         {"c:\\", DRIVE_FIXED},
      {"D:", DRIVE_CDROM},         {"Z:\\", DRIVE_FIXED},         {"Q:", DRIVE_NO_ROOT_DIR},
      {"A:\\", DRIVE_NO_ROOT_DIR}, {"C:\\Game", DRIVE_NO_ROOT_DIR}, {nullptr, DRIVE_FIXED},
  };
  for (const Case& c : cases) EXPECT_EQ(GetDriveTypeA(c.root), c.type) << (c.root ? c.root : "null");

  ULARGE_INTEGER free_bytes{}, total{}, total_free{};
  EXPECT_TRUE(GetDiskFreeSpaceExA("C:\\", &free_bytes, &total, &total_free));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_LE(free_bytes.QuadPart, total.QuadPart);
  ULARGE_INTEGER wide{};
  // The wide call gives the same total, and null is accepted for the outputs it is not asked for.
  EXPECT_TRUE(GetDiskFreeSpaceExW(u"C:\\", nullptr, &wide, nullptr));
  EXPECT_EQ(wide.QuadPart, total.QuadPart);
  EXPECT_FALSE(GetDiskFreeSpaceExA("Q:\\", &free_bytes, nullptr, nullptr));
  DWORD sectors = 0, bytes = 0, free_clusters = 0, clusters = 0;
  EXPECT_TRUE(GetDiskFreeSpaceA("C:\\", &sectors, &bytes, &free_clusters, &clusters));
  EXPECT_EQ(bytes, 512u);
  EXPECT_GT(sectors * clusters, 0u);

  char buffer[256];
  // Returns the length without the NUL: "C:\WINDOWS" is 10 characters.
  EXPECT_EQ(GetWindowsDirectoryA(buffer, sizeof(buffer)), 10u);
  EXPECT_STREQ(buffer, "C:\\WINDOWS");
  // The temp path is the Z: form of the prefix's temp folder, with a trailing backslash.
  DWORD length = GetTempPathA(sizeof(buffer), buffer);
  ASSERT_GT(length, 0u);
  EXPECT_EQ(buffer[length - 1], '\\');
  EXPECT_EQ(std::string(buffer), ZForm(TestPath("temp")) + "\\");
  struct stat st;
  ASSERT_EQ(stat(TestPath("temp").c_str(), &st), 0);
  // The host folder is readable only by its owner, mode 0700.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The temporary folder takes files like any other.
  std::string dump = std::string(buffer) + "x.tmp";
  HFILE file = _lcreat(dump.c_str(), 0);
  EXPECT_NE(file, HFILE_ERROR);
  _lclose(file);
  EXPECT_TRUE(DeleteFileA(dump.c_str()));

  // SetErrorMode returns the mode that was set before it, so setting the old one back returns the
  // mode just set.
  UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  EXPECT_EQ(SetErrorMode(previous), SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
}

// A prefix nobody has set up still has drive C: with C:\WINDOWS and its TEMP folder, which is the
// prefix's temporary folder; a C: the user mapped is never added to.
TEST(FreshPrefix, HasTheSystemDrive) {
  // Not a fixture, so no SetUp runs. The prefix is switched through KOVA_PREFIX and restored at
  // the end.
  const std::string saved = TestPrefix();
  const std::string fresh = TestPath("fresh"), mapped = TestPath("mapped");
  const std::string user_c = TestPath("user-c");
  fs::create_directories(user_c);
  fs::create_directories(mapped + "/drives");
  // The mapped prefix's drive C: is a link to an empty user folder.
  fs::create_directory_symlink(user_c, mapped + "/drives/c");
  // Each switch reloads the host settings so the new prefix's drives take effect.
  auto use = [](const std::string& prefix) {
    setenv("KOVA_PREFIX", prefix.c_str(), 1);
    ReloadHostSettings();
  };

  use(fresh);
  EXPECT_EQ(GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
  char windows[MAX_PATH];
  ASSERT_EQ(GetWindowsDirectoryA(windows, sizeof windows), 10u);
  // Writes into C:, C:\WINDOWS and C:\WINDOWS\TEMP of the fresh prefix succeed, so those folders
  // exist without any setup.
  for (const std::string& path : {std::string("C:\\note.txt"), std::string(windows) + "\\win.ini",
                                  std::string(windows) + "\\TEMP\\scratch.tmp"}) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << path;
    CloseHandle(file);
  }
  // C:\WINDOWS lands under the prefix's drives/c, while its TEMP lands in the prefix's temp
  // folder.
  EXPECT_TRUE(fs::is_regular_file(fresh + "/drives/c/WINDOWS/win.ini"));
  EXPECT_TRUE(fs::is_regular_file(fresh + "/temp/scratch.tmp")) << "C:\\WINDOWS\\TEMP is temp/";

  use(mapped);
  EXPECT_EQ(GetDriveTypeA("C:\\"), static_cast<UINT>(DRIVE_FIXED));
  // Switching to the mapped prefix adds no WINDOWS folder to the user's C:.
  EXPECT_TRUE(fs::is_empty(user_c)) << "the user's own C: is left as it is";
  use(saved);
}

}  // namespace
