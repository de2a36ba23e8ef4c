// The reported Windows version, the system module's functions and starting programs.
#include <gtest/gtest.h>
#include <host/win32.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "core/settings.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

// Each case sets or clears KOVA_WINVER and reloads the settings, then reads the version at both
// accepted sizes, 148 (OSVERSIONINFOA) and 156 (OSVERSIONINFOEXA). A value with fewer than four
// parts, an unknown platform suffix or a leading minus gives the default 5.1.2600 NT, while
// "4.0.1381" with no suffix still counts as NT.
TEST(Version, ComesFromTheSetting) {
  struct Case {
    const char* setting;
    DWORD major, minor, build, platform;
  } cases[] = {
      {nullptr, 5, 1, 2600, VER_PLATFORM_WIN32_NT},
      {"5.1.2600.nt", 5, 1, 2600, VER_PLATFORM_WIN32_NT},
      {"4.10.2222.win", 4, 10, 2222, VER_PLATFORM_WIN32_WINDOWS},
      {"4.0.1381", 4, 0, 1381, VER_PLATFORM_WIN32_NT},
      {"6.1.7601.nt", 6, 1, 7601, VER_PLATFORM_WIN32_NT},
      {"5.1", 5, 1, 2600, VER_PLATFORM_WIN32_NT},          // damaged: the default
      {"5.1.2600.os2", 5, 1, 2600, VER_PLATFORM_WIN32_NT},
      {"-5.1.2600", 5, 1, 2600, VER_PLATFORM_WIN32_NT},
  };
  for (const Case& c : cases) {
    if (c.setting) setenv("KOVA_WINVER", c.setting, 1);
    else unsetenv("KOVA_WINVER");
    // Reloaded after every change so that the next GetVersionExA sees this case's value and not
    // the previous one.
    ReloadHostSettings();
    for (DWORD size : {DWORD{148}, DWORD{156}}) {
      OSVERSIONINFOEXA info;
      // With every byte at 0xCC beforehand, any byte the call leaves alone is still 0xCC, which is
      // how the check below tells that nothing was written past a 148-byte structure.
      std::memset(&info, 0xCC, sizeof(info));
      info.dwOSVersionInfoSize = size;
      ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info)))
          << (c.setting ? c.setting : "default");
      EXPECT_EQ(info.dwOSVersionInfoSize, size);
      EXPECT_EQ(info.dwMajorVersion, c.major);
      EXPECT_EQ(info.dwMinorVersion, c.minor);
      EXPECT_EQ(info.dwBuildNumber, c.build);
      EXPECT_EQ(info.dwPlatformId, c.platform);
      // The 0xCC fill means this passes only if the call writes at least the terminating zero of
      // the service-pack string.
      EXPECT_STREQ(info.szCSDVersion, "");
      if (size == 148) {
        EXPECT_EQ(reinterpret_cast<unsigned char*>(&info)[148], 0xCC);  // nothing past 148
      }
    }
  }
  unsetenv("KOVA_WINVER");
  ReloadHostSettings();
  // Only the exact sizes 148 and 156 are taken; zero, one short, a size between the two and a
  // larger one all fail with ERROR_INSUFFICIENT_BUFFER.
  for (DWORD size : {DWORD{0}, DWORD{147}, DWORD{152}, DWORD{284}}) {
    OSVERSIONINFOEXA info{};
    info.dwOSVersionInfoSize = size;
    EXPECT_FALSE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&info))) << size;
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  }
  // A null pointer fails with FALSE.
  EXPECT_FALSE(GetVersionExA(nullptr));
}

// Module names match kernel32 whatever their case and give the same handle, while any other
// module, such as USER32.DLL, fails with ERROR_MOD_NOT_FOUND. Function names, on the other hand,
// must match exactly, and a function not provided, a lookup by ordinal or a null module gives
// null.
TEST(Modules, OnlyTheKernelsFreeSpaceCalls) {
  HMODULE kernel = LoadLibraryExA("kernel32.dll", nullptr, 0);
  ASSERT_NE(kernel, nullptr);
  EXPECT_EQ(LoadLibraryExA("KERNEL32.DLL", nullptr, 0), kernel);
  EXPECT_EQ(LoadLibraryExA("USER32.DLL", nullptr, 0), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  typedef BOOL(WINAPI * FreeSpaceA)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
  auto free_space = reinterpret_cast<FreeSpaceA>(GetProcAddress(kernel, "GetDiskFreeSpaceExA"));
  ASSERT_NE(free_space, nullptr);
  // Drive C: lives under the test directory's drives/c, so it must exist before its size is asked
  // for.
  fs::create_directories(TestPath("drives/c"));
  ULARGE_INTEGER total{};
  // Only the total is wanted; the other two outputs are passed as null.
  EXPECT_TRUE(free_space("C:\\", nullptr, &total, nullptr));
  EXPECT_GT(total.QuadPart, 0u);
  EXPECT_NE(GetProcAddress(kernel, "GetDiskFreeSpaceExW"), nullptr);
  EXPECT_EQ(GetProcAddress(kernel, "getdiskfreespaceexa"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(GetProcAddress(kernel, "CreateFileA"), nullptr);
  EXPECT_EQ(GetProcAddress(kernel, reinterpret_cast<LPCSTR>(1)), nullptr);
  EXPECT_EQ(GetProcAddress(nullptr, "GetDiskFreeSpaceExA"), nullptr);
}

// The map entry's mixed case still matches C:\GAME\KOVA.exe, so paths in exec.map compare without
// regard to case. OTHER.exe exists but is not in the map, so it is refused with ERROR_BAD_FORMAT
// rather than run.
TEST(Programs, RunOnlyWhenMappedAndNeverThroughAShell) {
  WriteTestFile(TestPath("drives/c/GAME/KOVA.exe"), "MZ");
  WriteTestFile(TestPath("drives/c/GAME/OTHER.exe"), "MZ");
  WriteTestFile(TestPath("exec.map"), "# programs\nc:\\game\\kova.EXE=/usr/bin/touch\n");
  ASSERT_TRUE(SetCurrentDirectoryA("C:\\"));
  // Arguments reach the program as they are: a blank separates words, nothing else is special.
  std::string marker = TestPath("out/made;rm-rf$HOME");
  std::string command = "\"C:\\GAME\\KOVA.exe\" " + marker;
  // By the WinExec convention, any result above 31 means the program was started.
  EXPECT_GT(WinExec(command.c_str(), SW_SHOW), 31u);
  // The program runs on its own, so this polls for its file, at most 200 times 10 ms, two seconds.
  for (int i = 0; i < 200 && !fs::exists(marker); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_TRUE(fs::exists(marker));  // one file, its name taken literally
  struct Case {
    const char* command;
    UINT result;
  } cases[] = {
      {"C:\\GAME\\MISSING.exe", ERROR_FILE_NOT_FOUND},
      {"C:\\NOWHERE\\KOVA.exe", ERROR_PATH_NOT_FOUND},
      {"C:\\GAME\\OTHER.exe", ERROR_BAD_FORMAT},
      {"", ERROR_FILE_NOT_FOUND},
  };
  // Failures come back as WinExec's own result, each below 32: a missing file, a missing folder,
  // an unmapped program and an empty line.
  for (const Case& c : cases) EXPECT_EQ(WinExec(c.command, SW_SHOW), c.result) << c.command;
}

// An unquoted line names its program at the first blank that ends an existing file, shortest
// first, as the platform reads it: "C:\Program" before "C:\Program Files\...".
TEST(Programs, AnUnquotedLineTriesEachBlankShortestFirst) {
  // Both scripts print who they are and their first argument into out/started, so the result shows
  // both which program ran and where the command line was split.
  WriteTestFile(TestPath("drives/c/Program Files/Game/KOVA.exe"), "MZ");
  std::string out = TestPath("out/unquoted");
  fs::create_directories(out);
  std::string real = TestPath("real.sh"), decoy = TestPath("decoy.sh");
  WriteTestFile(real, "#!/bin/sh\nprintf '%s %s\\n' real \"$1\" > '" + out + "/started'\n");
  WriteTestFile(decoy, "#!/bin/sh\nprintf '%s %s\\n' decoy \"$1\" > '" + out + "/started'\n");
  // owner_all includes execute permission, which the scripts need to be started directly.
  fs::permissions(real, fs::perms::owner_all);
  fs::permissions(decoy, fs::perms::owner_all);
  WriteTestFile(TestPath("exec.map"), "C:\\Program Files\\Game\\KOVA.exe=" + real +
                                          "\nC:\\Program=" + decoy + "\n");
  // Clears the last result, starts the command, then waits up to 300 times 10 ms for the file; it
  // returns an empty string if nothing was written.
  auto started = [&](const std::string& command) {
    fs::remove(out + "/started");
    EXPECT_GT(WinExec(command.c_str(), SW_SHOW), 31u) << command;
    for (int i = 0; i < 300 && ReadTestFile(out + "/started").empty(); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ReadTestFile(out + "/started");
  };
  // With no file named C:\Program, the unquoted line finds no program at its first blank and runs
  // the full path with "arg".
  EXPECT_EQ(started("C:\\Program Files\\Game\\KOVA.exe arg"), "real arg\n");
  EXPECT_EQ(started("\"C:\\Program Files\\Game\\KOVA.exe\" arg"), "real arg\n");
  WriteTestFile(TestPath("drives/c/Program"), "MZ");
  // Once C:\Program exists, the first blank already ends an existing file, so the decoy runs and
  // its first argument is the rest of the path; the quoted line is unaffected.
  EXPECT_EQ(started("C:\\Program Files\\Game\\KOVA.exe arg"), "decoy Files\\Game\\KOVA.exe\n");
  EXPECT_EQ(started("\"C:\\Program Files\\Game\\KOVA.exe\" arg"), "real arg\n");
  fs::remove(TestPath("drives/c/Program"));
  fs::remove(TestPath("exec.map"));
}

}  // namespace
