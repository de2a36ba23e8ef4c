// kova-demo writes the same data set on every run and never overwrites files it did not write.
// kova-test: timeout=300
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/programs.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

const char kRegistry[] = "registry.reg";
const char kScriptPack[] = "drives/c/Program Files/VORTELIS SOFT/KOVA_voduzovozezi/Data/o.pp";

// The relative paths of every file a run wrote, from its manifest.
std::vector<std::string> ManifestPaths(const std::string& prefix) {
  std::vector<std::string> paths;
  std::istringstream lines(ReadTestFile(prefix + "/kova-demo.manifest"));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream f(line);
    std::string hash, size, path;
    f >> hash >> size;
    std::getline(f >> std::ws, path);
    paths.push_back(path);
  }
  return paths;
}

// One run's prefix, shared by the tests of this program (a run takes seconds).
const std::string& DemoPrefix() {
  static const std::string prefix = [] {
    std::string p = TestPath("runs/a");
    EXPECT_EQ(RunDemoTool(p), 0);
    return p;
  }();
  return prefix;
}

TEST(DemoData, TwoRunsWriteTheSameBytes) {
  const std::string& a = DemoPrefix();
  const std::string b = TestPath("runs/b");
  ASSERT_EQ(RunDemoTool(b), 0);
  std::vector<std::string> paths = ManifestPaths(a);
  ASSERT_GE(paths.size(), 12u);
  EXPECT_EQ(paths, ManifestPaths(b));
  for (const std::string& p : paths) {
    std::string x = ReadTestFile(a + "/" + p);
    ASSERT_FALSE(x.empty()) << p;
    EXPECT_TRUE(x == ReadTestFile(b + "/" + p)) << p;
  }
  // A second run over its own data set rewrites it without complaint.
  EXPECT_EQ(RunDemoTool(b), 0);
}

TEST(DemoData, RegistryHoldsBothLayoutsOfBothProducts) {
  std::string reg = ReadTestFile(DemoPrefix() + "/" + kRegistry);
  ASSERT_EQ(reg.rfind("REGEDIT4\r\n", 0), 0u);
  for (const char* text :
       {"\"DisplayName\"=\"KOVA_voduzovozezi\"", "\"DisplayName\"=\"KOVA\"",
        "\"ProductName\"=\"KOVA_voduzovozezi\"", "\"ProductName\"=\"KOVA\"",
        "\"Publisher\"=\"VORTELIS SOFT\"", "\"Version\"=dword:01000000",
        "[HKEY_CURRENT_USER\\Software\\Microsoft\\Installer\\Products\\", "\\Installer\\UserData\\",
        "\\Installer\\Components\\", "=\"C:\\\\Program Files\\\\VORTELIS SOFT\\\\KOVA\\\\\"\r\n"})
    EXPECT_NE(reg.find(text), std::string::npos) << text;
}

// What stands in the prefix before the run; the run must leave it alone and name it.
struct ForeignCase {
  const char* what;
  const char* path;  // relative to the prefix
  bool in_own_run;   // the foreign bytes replace a file of a finished run
};

TEST(DemoData, RefusesToOverwriteWhatItDidNotWrite) {
  const ForeignCase cases[] = {
      {"a registry of someone else", kRegistry, false},
      {"a data file of someone else", kScriptPack, false},
      {"a file of its own data set changed since", kScriptPack, true},
      {"its own registry changed since", kRegistry, true},
  };
  const std::string foreign = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Theirs]\r\n";
  int n = 0;
  for (const ForeignCase& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string prefix =
        c.in_own_run ? DemoPrefix() : TestPath("refuse/" + std::to_string(n++));
    const std::string file = prefix + "/" + c.path;
    const std::string original = ReadTestFile(file);
    ASSERT_TRUE(WriteTestFile(file, foreign));
    const std::string log = TestPath("refuse/stderr.txt");
    EXPECT_EQ(RunDemoTool(prefix, "", log), 4);
    EXPECT_EQ(ReadTestFile(file), foreign);
    EXPECT_NE(ReadTestFile(log).find(c.path), std::string::npos) << ReadTestFile(log);
    if (c.in_own_run) {
      ASSERT_TRUE(WriteTestFile(file, original));
    }
  }
  // --force takes a prefix over, keeping every key of the other program byte for byte.
  const std::string taken = TestPath("refuse/forced");
  ASSERT_TRUE(WriteTestFile(taken + "/" + kRegistry, foreign));
  EXPECT_EQ(RunDemoTool(taken, "--force"), 0);
  const std::string ours = ReadTestFile(DemoPrefix() + "/" + kRegistry);
  const std::string merged = ReadTestFile(taken + "/" + kRegistry);
  EXPECT_EQ(merged, foreign + ours.substr(std::string("REGEDIT4\r\n\r\n").size()));
  // Forced again over its own merged registry: the same bytes.
  EXPECT_EQ(RunDemoTool(taken, "--force"), 0);
  EXPECT_EQ(merged, ReadTestFile(taken + "/" + kRegistry));
}

// A run that cannot write everything (here a file-size limit stands in for a full disk) leaves
// nothing of its own, not even a staged file; the next run with room writes the whole set.
TEST(DemoData, AFailedRunLeavesNothingAndARerunCompletes) {
  const std::string prefix = TestPath("full");
  const std::string cmd = "trap '' XFSZ; ulimit -f 256; exec " +
                          ShellQuote((BuildFolder() / "kova-demo").string()) + " --prefix " +
                          ShellQuote(prefix) + " >/dev/null 2>&1";
  EXPECT_EQ(RunCommand("sh -c " + ShellQuote(cmd)), 1);
  std::vector<std::string> left;
  std::error_code ec;
  for (const auto& e : fs::recursive_directory_iterator(prefix, ec))
    if (e.is_regular_file()) left.push_back(e.path().string());
  EXPECT_TRUE(left.empty()) << left.front();
  ASSERT_EQ(RunDemoTool(prefix), 0);
  EXPECT_EQ(ManifestPaths(prefix), ManifestPaths(DemoPrefix()));
  for (const std::string& p : ManifestPaths(prefix))
    EXPECT_TRUE(ReadTestFile(prefix + "/" + p) == ReadTestFile(DemoPrefix() + "/" + p)) << p;
}

// The data set does not depend on the compiler or the build: its hashes are the committed ones
// (tests/data/tools/demo_manifest.txt; a change to the demo data rewrites that file).
TEST(DemoData, BytesAreTheCommittedOnes) {
  const char* data = std::getenv("KOVA_TEST_DATA");
  ASSERT_NE(nullptr, data);
  const std::string expected = ReadTestFile(std::string(data) + "/tools/demo_manifest.txt");
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(expected, ReadTestFile(DemoPrefix() + "/kova-demo.manifest"));
}

TEST(DemoData, RejectsUnknownArguments) {
  EXPECT_EQ(RunDemoTool(TestPath("args"), "--bogus"), 2);
}

}  // namespace
