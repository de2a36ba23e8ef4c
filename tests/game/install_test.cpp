// The install-folder lookup over registry files made here, through the host's real registry,
// in both layouts (the Windows version the host reports chooses), and on the demo data set's
// own registry.
#include "game/install.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/settings.h"
#include "e2e/programs.h"
#include "registry/registry_store.h"
#include "support/test_support.h"

namespace {

// The root key shared by both layouts: NewProduct puts a UserData subtree under it, while
// OldProduct puts its Components directly under it.
const char kInstaller[] =
    "HKEY_LOCAL_MACHINE\\Software\\Microsoft\\Windows\\CurrentVersion\\Installer";

// A product for Windows 5.0 on: its properties under a user, and its component paths.
std::string NewProduct(const std::string& user, const std::string& key, const std::string& name,
                       const std::string& publisher, const std::vector<std::string>& paths) {
  // The product's InstallProperties key holds DisplayName and Publisher, which the lookup compares
  // with the query. Each section ends with a blank line, as the .reg format separates keys.
  std::string s = "[" + std::string(kInstaller) + "\\UserData\\" + user + "\\Products\\" + key +
                  "\\InstallProperties]\r\n\"DisplayName\"=\"" + name + "\"\r\n\"Publisher\"=\"" +
                  publisher + "\"\r\n\r\n";
  // n numbers the component keys so that each path gets its own key. For example, key "K1" with
  // two paths gives "CK10" and "CK11". The value name is the product key and its data is the path.
  int n = 0;
  for (const std::string& p : paths)
    s += "[" + std::string(kInstaller) + "\\UserData\\" + user + "\\Components\\C" + key +
         std::to_string(n++) + "]\r\n\"" + key + "\"=\"" + p + "\"\r\n\r\n";
  return s;
}

// A product for Windows before 5.0.
std::string OldProduct(const std::string& key, const std::string& name, const std::string& version,
                       const std::vector<std::string>& paths) {
  // The old layout keeps the name and a dword "Version" under HKEY_CURRENT_USER, with no
  // publisher. "01000000" equals the 0x01000000 that Find asks for.
  std::string s = "[HKEY_CURRENT_USER\\Software\\Microsoft\\Installer\\Products\\" + key +
                  "]\r\n\"ProductName\"=\"" + name + "\"\r\n\"Version\"=dword:" + version +
                  "\r\n\r\n";
  // Old-layout components sit directly under Installer\Components, named "D" + key + n, with no
  // user level.
  int n = 0;
  for (const std::string& p : paths)
    s += "[" + std::string(kInstaller) + "\\Components\\D" + key + std::to_string(n++) + "]\r\n\"" +
         key + "\"=\"" + p + "\"\r\n\r\n";
  return s;
}

// Replaces the whole registry file, so no keys carry over from an earlier case. Settings are
// reloaded before the registry so that the Windows version in KOVA_WINVER is current when the
// registry is read.
void UseRegistry(const std::string& body, const char* winver) {
  ASSERT_TRUE(WriteTestFile(TestPrefix() + "/registry.reg", "REGEDIT4\r\n\r\n" + body));
  setenv("KOVA_WINVER", winver, 1);
  ReloadHostSettings();
  HostReloadRegistry();
}

// Builds the same query each time and turns a null result into "(none)", so that the expectations
// can compare strings.
std::string Find(const char* product) {
  InstallQuery q;
  std::memset(&q, 0, sizeof q);
  std::strcpy(q.publisher, "vortelis soft");  // compared without regard to case
  std::strcpy(q.product, product);
  // Only the old layout is shown to compare this: in "before 5.0 the version must match", K1's
  // 02000000 is skipped and K2's 01000000 gives C:\A\.
  q.version = 0x01000000;
  const char* folder = FindInstallFolder(&q);
  return folder != nullptr ? folder : "(none)";
}

TEST(InstallLookup, TableOfRegistries) {
  struct Case {
    const char* what;
    const char* winver;
    std::string registry;
    std::string found;
  };
  const std::string a = "C:\\\\A\\\\", a_file = "C:\\\\A\\\\Data\\\\o.pp";
  const std::string b = "D:\\\\Games\\\\B\\\\";
  const std::vector<Case> cases = {
      {"the shortest component path is the folder", "5.1.2600.nt",
       NewProduct("S-1-5-18", "K1", "KOVA", "VORTELIS SOFT", {a_file, a}), "C:\\A\\"},
      {"of two users the one enumerated last wins", "5.1.2600.nt",
       NewProduct("S-1-5-18", "K1", "KOVA", "VORTELIS SOFT", {a}) +
           NewProduct("S-1-5-21-9", "K2", "KOVA", "VORTELIS SOFT", {b}),
       "D:\\Games\\B\\"},
      {"only the product of the right publisher counts", "5.0.2195.nt",
       NewProduct("S-1-5-18", "K1", "KOVA", "SOMEONE ELSE", {b}) +
           NewProduct("S-1-5-18", "K2", "KOVA", "VORTELIS SOFT", {a}),
       "C:\\A\\"},
      {"a product without components is not installed", "5.1.2600.nt",
       NewProduct("S-1-5-18", "K1", "KOVA", "VORTELIS SOFT", {}), "(none)"},
      {"another product's name is not ours", "5.1.2600.nt",
       NewProduct("S-1-5-18", "K1", "KOVA_other", "VORTELIS SOFT", {a}), "(none)"},
      {"before 5.0 the old layout is read", "4.0.1381.nt",
       OldProduct("K1", "KOVA", "01000000", {a_file, a}) +
           NewProduct("S-1-5-18", "K2", "KOVA", "VORTELIS SOFT", {b}),
       "C:\\A\\"},
      {"before 5.0 the version must match", "4.10.2222.win",
       OldProduct("K1", "KOVA", "02000000", {b}) + OldProduct("K2", "KOVA", "01000000", {a}),
       "C:\\A\\"},
      {"from 5.0 the old layout is not read", "5.1.2600.nt",
       OldProduct("K1", "KOVA", "01000000", {a}), "(none)"},
      {"an empty registry", "5.1.2600.nt", "", "(none)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UseRegistry(c.registry, c.winver);
    EXPECT_EQ(Find("KOVA"), c.found);
  }
}

TEST(InstallLookup, VersionTest) {
  struct Case {
    const char* winver;
    unsigned major, minor;
    int at_least;
  };
  const Case cases[] = {{"5.1.2600.nt", 5, 0, 1}, {"5.0.2195.nt", 5, 0, 1},
                        {"4.0.1381.nt", 5, 0, 0}, {"4.10.2222.win", 4, 10, 1},
                        {"5.1.2600.nt", 5, 2, 0}, {"6.0.6000.nt", 5, 1, 1}};
  for (const Case& c : cases) {
    UseRegistry("", c.winver);
    EXPECT_EQ(IsWindowsAtLeast(c.major, c.minor, 0), c.at_least) << c.winver;
  }
  // With a service pack asked on the NT platform, CSDVersion decides; without it, 0.
  UseRegistry(
      "[HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Windows]\r\n"
      "\"CSDVersion\"=dword:00000200\r\n\r\n",
      "5.1.2600.nt");
  // CSDVersion 0x200 meets a request of 0x200 but not one of 0x300.
  EXPECT_EQ(IsWindowsAtLeast(5, 1, 0x200), 1);
  EXPECT_EQ(IsWindowsAtLeast(5, 1, 0x300), 0);
  UseRegistry("", "5.1.2600.nt");
  EXPECT_EQ(IsWindowsAtLeast(5, 1, 1), 0);
}

// The demo tool writes its own registry into the test prefix. The file is not rewritten here, only
// reloaded under each Windows version, so both layouts of one data set must give the same two
// folders.
TEST(InstallLookup, DemoDataSetFindsBothProductsInBothLayouts) {
  ASSERT_EQ(RunDemoTool(TestPrefix(), "--force"), 0);
  for (const char* winver : {"4.0.1381.nt", "5.1.2600.nt"}) {
    SCOPED_TRACE(winver);
    setenv("KOVA_WINVER", winver, 1);
    ReloadHostSettings();
    HostReloadRegistry();
    // Each product is found under its full name, and the two names give different folders.
    EXPECT_EQ(Find("KOVA_voduzovozezi"), "C:\\Program Files\\VORTELIS SOFT\\KOVA_voduzovozezi\\");
    EXPECT_EQ(Find("KOVA"), "C:\\Program Files\\VORTELIS SOFT\\KOVA\\");
  }
}

}  // namespace
