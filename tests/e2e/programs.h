// Helpers for tests that run the project's programs (kova-demo, kova-mini) as real processes.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

// The build folder: the test programs live in build/tests/, the programs in build/.
inline std::filesystem::path BuildFolder() {
  return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path();
}

inline std::string ShellQuote(const std::string& s) {
  std::string r = "'";
  for (char c : s) {
    if (c == '\'')
      r += "'\\''";
    else
      r += c;
  }
  return r + "'";
}

// Runs a shell command line and gives its exit status (-1 when it did not exit normally).
inline int RunCommand(const std::string& command) {
  int status = std::system(command.c_str());
  if (status == -1 || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// Runs kova-demo on a prefix with extra arguments; stderr goes to `log` when given.
inline int RunDemoTool(const std::string& prefix, const std::string& extra = "",
                       const std::string& log = "") {
  std::string cmd = ShellQuote((BuildFolder() / "kova-demo").string()) + " --prefix " +
                    ShellQuote(prefix) + " " + extra + " >/dev/null";
  if (!log.empty()) cmd += " 2>" + ShellQuote(log);
  return RunCommand(cmd);
}
