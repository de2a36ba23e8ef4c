// Helpers for tests that run the project's programs (kova-demo, kova-mini) as real processes.
#pragma once

#include <host/win32.h>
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

#include <fstream>
#include <map>
#include <sstream>
#include <vector>

// One line of a capture log: "frame=F ms=M event key=value ...".
struct CaptureEvent {
  long frame = 0;
  long ms = 0;
  std::string name;
  std::map<std::string, std::string> fields;
  std::string line;
};

inline std::vector<CaptureEvent> ReadCaptureLog(const std::string& path) {
  std::vector<CaptureEvent> events;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    CaptureEvent e;
    e.line = line;
    std::istringstream words(line);
    std::string word;
    while (words >> word) {
      size_t eq = word.find('=');
      if (eq == std::string::npos) {
        if (e.name.empty()) e.name = word;
        continue;
      }
      std::string key = word.substr(0, eq), value = word.substr(eq + 1);
      if (key == "frame" && e.name.empty())
        e.frame = std::atol(value.c_str());
      else if (key == "ms" && e.name.empty())
        e.ms = std::atol(value.c_str());
      else
        e.fields[key] = value;
    }
    events.push_back(e);
  }
  return events;
}

// Runs kova-mini headless on a prefix with extra environment settings ("KEY=value" each);
// gives its exit status.
inline int RunGameProgram(const std::string& prefix, const std::vector<std::string>& env,
                          const std::string& log = "/dev/null") {
  std::string cmd = "env KOVA_HEADLESS=1 KOVA_PREFIX=" + ShellQuote(prefix);
  for (const std::string& e : env) cmd += " " + ShellQuote(e);
  cmd +=
      " " + ShellQuote((BuildFolder() / "kova-mini").string()) + " >" + ShellQuote(log) + " 2>&1";
  return RunCommand(cmd);
}

// A plain top-level window of the host, for tests that need an owner or the input focus.
inline HWND MakeTestWindow(const char* class_name, int width = 640, int height = 480) {
  WNDCLASSEXA wc = {};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = DefWindowProcA;
  wc.lpszClassName = class_name;
  RegisterClassExA(&wc);
  return CreateWindowExA(0, class_name, class_name, WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                         nullptr, nullptr);
}
