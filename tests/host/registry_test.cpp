// The registry over registry.reg: lookups without regard to case, sorted enumeration, the
// calls' results, and damaged files.
#include "registry/registry_store.h"

#include <gtest/gtest.h>
#include <host/win32.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

// Two installed products, written out of order, the version key under both spellings' parents,
// a Shift-JIS key name whose trail byte is 0x5C (表), and the classes root of its own.
const char kRegistry[] =
    "REGEDIT4\r\n"
    "\r\n"
    "; products\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\ZZ10]\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\ZZ10\\InstallProperties]\r\n"
    "\"DisplayName\"=\"Second\"\r\n"
    "\"Version\"=dword:01000000\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\aa20\\InstallProperties]\r\n"
    "\"DisplayName\"=\"First \\\"quoted\\\" C:\\\\Game\"\r\n"
    "\"Publisher\"=\"\x95\x5C\"\r\n"
    "\"Version\"=dword:2\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Installer\\UserData\\S-1-5-18\\Products\\Mm15]\r\n"
    "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Windows]\r\n"
    "\"CSDVersion\"=dword:00000200\r\n"
    "@=\"default\"\r\n"
    "\"Blob\"=hex:01,02,\\\r\n"
    "  ff\r\n"
    "\"Path\"=hex(2):43,3a,00\r\n"
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\\x95\x5C\\Sub]\r\n"
    "\"x\"=\"y\"\r\n"
    "[HKEY_CLASSES_ROOT\\Installer\\Products\\C0]\r\n"
    "\"ProductName\"=\"Classic\"\r\n";

// Each test here gets kRegistry written to registry.reg and reloaded before it runs, and
// afterwards has the file removed and the registry reloaded again, so one test's keys are not read
// by the next.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The file must be written before the reload, because the reload reads it.
    WriteTestFile(TestPath("registry.reg"), kRegistry);
    HostReloadRegistry();
  }
  void TearDown() override {
    // The file is removed before the reload, so the host is left as it is with no file, which the
    // last test shows to be an empty registry.
    std::remove(TestPath("registry.reg").c_str());
    HostReloadRegistry();
  }
};

// The Products parent is spelt here with a case that differs from the file in most components, so
// every open made through it tests matching without regard to case.
const char kProducts[] =
    "software\\MICROSOFT\\windows\\Currentversion\\Installer\\UserData\\S-1-5-18\\Products";

TEST_F(Registry, KeysOpenWithoutRegardToCaseAndEnumerateSorted) {
  HKEY products = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, kProducts, 0, KEY_READ, &products), ERROR_SUCCESS);
  std::vector<std::string> names;
  char name[64];
  for (DWORD i = 0;; ++i) {
    // The length is reset on each pass because the call takes it as the buffer size and gives back
    // the name's length without its terminator, which the next check compares with strlen.
    DWORD length = sizeof(name);
    LONG r = RegEnumKeyExA(products, i, name, &length, nullptr, nullptr, nullptr, nullptr);
    if (r == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(r, ERROR_SUCCESS);
    EXPECT_EQ(length, std::strlen(name));
    names.push_back(name);
  }
  // The names come sorted without regard to case, although the file lists ZZ10 first. A plain byte
  // order would put Mm15 and ZZ10 before aa20, since upper-case letters have the lower codes.
  EXPECT_EQ(names, (std::vector<std::string>{"aa20", "Mm15", "ZZ10"}));
  // A name and its terminator must fit: 4 characters need 5.
  DWORD length = 4;
  EXPECT_EQ(RegEnumKeyExA(products, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_MORE_DATA);
  length = 5;
  EXPECT_EQ(RegEnumKeyExA(products, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
            ERROR_SUCCESS);
  HKEY props = nullptr;
  // The path is relative to an open key, and both of its components differ in case from the file.
  ASSERT_EQ(RegOpenKeyExA(products, "AA20\\installproperties", 0, KEY_READ, &props), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(props), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(products), ERROR_SUCCESS);
  // Once a handle has been closed, closing it again is refused.
  EXPECT_EQ(RegCloseKey(products), ERROR_INVALID_HANDLE);
  // The handle starts non-null so that the next check can show that a failed open writes nullptr
  // back.
  HKEY missing = HandleFromValue<HKEY>(1);
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\Nothing", 0, KEY_READ, &missing),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(missing, nullptr);
  // The products handle is already closed here, so this open fails on the handle even though ZZ10
  // exists.
  EXPECT_EQ(RegOpenKeyExA(products, "ZZ10", 0, KEY_READ, &missing), ERROR_INVALID_HANDLE);
  // The classes root is its own tree; the current user has nothing.
  HKEY classes = nullptr;
  // This looks up c0 in lower case, while the file has C0, and finds it under the classes root.
  EXPECT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "Installer\\Products\\c0", 0, KEY_READ, &classes),
            ERROR_SUCCESS);
  RegCloseKey(classes);
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Installer", 0, KEY_READ, &classes),
            ERROR_FILE_NOT_FOUND);
  // A trail byte 0x5C is part of its character, not a separator.
  HKEY sjis = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "SOFTWARE\\\x95\x5C\\sub", 0, KEY_READ, &sjis),
            ERROR_SUCCESS);
  RegCloseKey(sjis);
}

TEST_F(Registry, ValuesWithTheirTypesAndSizes) {
  HKEY props = nullptr;
  std::string path = std::string(kProducts) + "\\aa20\\InstallProperties";
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &props), ERROR_SUCCESS);
  char text[256];
  DWORD size = sizeof(text), type = 0;
  // Value names also match without regard to case, and a quoted string's escapes of quote and
  // backslash are undone.
  ASSERT_EQ(RegQueryValueExA(props, "displayname", nullptr, &type,
                             reinterpret_cast<LPBYTE>(text), &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_SZ);
  EXPECT_STREQ(text, "First \"quoted\" C:\\Game");
  EXPECT_EQ(size, std::strlen(text) + 1);  // the terminator counts
  // A size of 3 fits the two bytes and the terminator exactly.
  size = 3;
  EXPECT_EQ(RegQueryValueExA(props, "Publisher", nullptr, &type, reinterpret_cast<LPBYTE>(text),
                             &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "\x95\x5C");
  // With one byte too few, the call fails with ERROR_MORE_DATA and sets the size to the 3 bytes it
  // needs.
  size = 2;
  EXPECT_EQ(RegQueryValueExA(props, "Publisher", nullptr, &type, reinterpret_cast<LPBYTE>(text),
                             &size),
            ERROR_MORE_DATA);
  EXPECT_EQ(size, 3u);
  DWORD version = 0;
  size = sizeof(version);
  EXPECT_EQ(RegQueryValueExA(props, "Version", nullptr, &type, reinterpret_cast<LPBYTE>(&version),
                             &size),
            ERROR_SUCCESS);
  EXPECT_EQ(type, REG_DWORD);
  EXPECT_EQ(version, 2u);
  size = 0;
  // With no type or buffer given, the call only reports the size, which is 4 for a DWORD.
  EXPECT_EQ(RegQueryValueExA(props, "Version", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 4u);
  // A missing value is reported even though the buffer is null.
  EXPECT_EQ(RegQueryValueExA(props, "Missing", nullptr, &type, nullptr, &size),
            ERROR_FILE_NOT_FOUND);
  RegCloseKey(props);

  HKEY windows = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "System\\CurrentControlSet\\Control\\Windows", 0,
                          KEY_QUERY_VALUE, &windows),
            ERROR_SUCCESS);
  unsigned char bytes[8] = {};
  size = sizeof(bytes);
  EXPECT_EQ(RegQueryValueExA(windows, "CSDVersion", nullptr, &type, bytes, &size), ERROR_SUCCESS);
  // The dword 00000200 is read back little-endian: bytes[0] is 0x00 and bytes[1] is 0x02, which
  // gives 0x200.
  EXPECT_EQ(bytes[0] | bytes[1] << 8, 0x200);
  size = sizeof(bytes);
  // The hex value continues onto the next line after its trailing backslash, so it gives three
  // bytes: 01, 02 and ff.
  EXPECT_EQ(RegQueryValueExA(windows, "Blob", nullptr, &type, bytes, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_BINARY);
  EXPECT_EQ(size, 3u);
  EXPECT_EQ(bytes[2], 0xFF);
  size = sizeof(bytes);
  // A hex(2) value comes back as REG_EXPAND_SZ, with its bytes as they are, including the
  // terminator.
  EXPECT_EQ(RegQueryValueExA(windows, "Path", nullptr, &type, bytes, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, REG_EXPAND_SZ);
  EXPECT_STREQ(reinterpret_cast<char*>(bytes), "C:");
  size = sizeof(text);
  // A null value name reads the default value, which the file writes as @.
  EXPECT_EQ(RegQueryValueExA(windows, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(text), &size),
            ERROR_SUCCESS);
  EXPECT_STREQ(text, "default");
  RegCloseKey(windows);
}

// A line that cannot be read is skipped and reported with its number; a key named after it is
// kept with its value.
TEST(RegistryText, DamagedLinesAreSkippedWithTheirLine) {
  struct Case {
    const char* text;
    // This is the line of the damaged entry within the case's own text.
    int line;
    bool at_end = false;  // the damage needs the end of the text: the kept key goes first
  } cases[] = {
      {"REGEDIT4\n\"a\"=\"b\"\n", 2},                       // a value before any key
      {"REGEDIT4\n[HKEY_NOWHERE\\a]\n\"v\"=\"w\"\n", 2},      // its value goes with it
      {"REGEDIT4\n[HKEY_USERS\\a\n", 2},                    // unclosed
      {"REGEDIT4\n[HKEY_USERS\\a\\\\b]\n", 2},              // an empty component
      {"REGEDIT4\n[HKEY_USERS\\a]\n\"x\"=\"unterminated\n", 3},
      {"REGEDIT4\n[HKEY_USERS\\a]\n\"x\"=\"bad \\q escape\"\n", 3},
      {"REGEDIT4\n[HKEY_USERS\\a]\n\"x\"=dword:123456789\n", 3},
      {"REGEDIT4\n[HKEY_USERS\\a]\n\"x\"=dword:12g4\n", 3},
      {"REGEDIT4\n[HKEY_USERS\\a]\n\"x\"=hex:1,02\n", 3},
      {"REGEDIT4\n[HKEY_USERS\\a]\n\"x\"=hex:01,\\\n", 3, true},  // continues past the end
      {"REGEDIT4\n[HKEY_USERS\\a]\n\"x\"=hex(zz):01\n", 3},
      {"REGEDIT4\n[HKEY_USERS\\a]\n\"x\"=-\n", 3},
      {"REGEDIT4\n[HKEY_USERS\\a]\n\"x\"\"y\"\n", 3},
      {"REGEDIT4\n[HKEY_USERS\\a]\n\"\x95\"=\"y\"\n", 3},   // a lead byte eats the quote
      {"REGEDIT4\n[HKEY_USERS\\a]\n\x01\x02\xff\xfe binary\n", 3},
      {"REGEDIT4\n[HKEY_USERS\\a]\n\"cut", 3, true},  // a line cut by a short write
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    RegistryTree tree;
    std::vector<RegistryProblem> problems;
    const std::string kept = "[HKEY_USERS\\kept]\n\"k\"=\"v\"\n";
    // For at_end cases, c.text + 9 skips the nine characters of "REGEDIT4\n", so the kept key goes
    // in just after the header and the damage stays last. Its line then moves down by the kept
    // key's two lines. Otherwise the kept key is appended after the damage.
    const std::string text = c.at_end ? "REGEDIT4\n" + kept + (c.text + 9)
                                      : std::string(c.text) + "\n" + kept;
    // A damaged line does not fail the whole parse: the call returns true and records exactly one
    // problem.
    EXPECT_TRUE(ParseRegistryText(text, &tree, &problems));
    ASSERT_EQ(1u, problems.size());
    EXPECT_EQ(c.at_end ? c.line + 2 : c.line, problems[0].line);
    EXPECT_FALSE(problems[0].message.empty());
    // Every case writes under HKEY_USERS, which the tree keeps in roots[3]; the kept key and its
    // value must survive the damage before or after them.
    ASSERT_EQ(1u, tree.roots[3].children.count("kept"));
    EXPECT_EQ(1u, tree.roots[3].children.at("kept")->values.count("k"));
    // Key a may or may not be created, depending on where the damage is, but it never holds a
    // value.
    EXPECT_EQ(0u, tree.roots[3].children.count("a") ? tree.roots[3].children.at("a")->values.size()
                                                    : 0u);
  }
}

TEST(RegistryText, HeadersAndTextsThatAreNone) {
  const struct {
    const char* text;
    bool read;
  } cases[] = {
      {"REGEDIT4\r\n[HKEY_USERS\\kept]\r\n", true},
      {"\xEF\xBB\xBFREGEDIT4\n[HKEY_USERS\\kept]\n", true},  // a UTF-8 byte-order mark
      {"Windows Registry Editor Version 5.00\r\n\r\n[HKEY_USERS\\kept]\r\n", true},
      {"garbage\nREGEDIT4\n[HKEY_USERS\\kept]\n", true},  // the garbage line is skipped
      {"", false},
      {"REGEDIT5\n[HKEY_USERS\\a]\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    RegistryTree tree;
    std::vector<RegistryProblem> problems;
    EXPECT_EQ(c.read, ParseRegistryText(c.text, &tree, &problems));
    EXPECT_EQ(c.read ? 1u : 0u, tree.roots[3].children.count("kept"));
    // Only a text that is not read must report a problem; the text that is read after a garbage
    // line is not checked here.
    if (!c.read) {
      ASSERT_FALSE(problems.empty());
      EXPECT_EQ(1, problems[0].line);
    }
  }
}

TEST(RegistryFile, ADamagedLineIsReportedAndTheRestKept) {
  WriteTestFile(TestPath("registry.reg"),
                "REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Good]\n\"a\"=\"b\"\n\"c\"=what\n");
  // Standard error is captured across the reload to check that the message names the file and line
  // in the form name:line:.
  testing::internal::CaptureStderr();
  HostReloadRegistry();
  std::string error = testing::internal::GetCapturedStderr();
  EXPECT_NE(error.find("registry.reg:4:"), std::string::npos) << error;
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Good", 0, KEY_READ, &key),
            ERROR_SUCCESS);
  char text[8] = {};
  DWORD size = sizeof text, type = 0;
  EXPECT_EQ(RegQueryValueExA(key, "a", nullptr, &type, reinterpret_cast<LPBYTE>(text), &size),
            ERROR_SUCCESS);
  // The value on the line before the damaged one is kept.
  EXPECT_STREQ("b", text);
  RegCloseKey(key);
  std::remove(TestPath("registry.reg").c_str());
  testing::internal::CaptureStderr();
  HostReloadRegistry();  // a missing file: empty, and nothing said
  EXPECT_EQ("", testing::internal::GetCapturedStderr());
  // After reloading without a file, even the Software key is gone.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_FILE_NOT_FOUND);
}

}  // namespace
