// Starting programs and the one system module the program looks functions up in.
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <fstream>
#include <thread>
#include <vector>

#include "core/settings.h"
#include "kernel/objects.h"
#include "kernel/paths.h"
#include "kernel/sjis.h"

extern char** environ;

namespace {

// Splits a command line at blanks, with "..." keeping blanks inside a word.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i >= line.size()) break;
    std::string word;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      if (line[i] == '"') quoted = !quoted;
      else word.push_back(line[i]);
    }
    words.push_back(word);
  }
  return words;
}

// The Linux executable exec.map gives for the program at windows (a normalised Windows form).
std::string MappedExecutable(const ResolvedPath& program) {
  std::ifstream map(GetHostSettings().prefix + "/exec.map");
  std::string line;
  while (std::getline(map, line)) {
    size_t equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    ResolvedPath key;
    DWORD error = 0;
    if (ResolveUtf8Path(line.substr(0, equals), &key, &error) &&
        EqualsIgnoringCase(key.windows, program.windows))
      return line.substr(equals + 1);
  }
  return "";
}

bool IsFile(const ResolvedPath& path) {
  struct stat st;
  return path.exists && stat(path.host_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

HMODULE KernelModule() {
  static HMODULE module = HandleFromValue<HMODULE>(HostNewHandleValue());
  return module;
}

}  // namespace

UINT WINAPI WinExec(LPCSTR command_line, UINT) {
  std::string utf8;
  if (!command_line || !SjisToUtf8(command_line, &utf8)) return ERROR_FILE_NOT_FOUND;
  size_t start = utf8.find_first_not_of(" \t");
  if (start == std::string::npos) return ERROR_FILE_NOT_FOUND;
  utf8.erase(0, start);
  std::vector<std::string> words = Words(utf8);
  ResolvedPath program;
  DWORD error = 0;
  bool found = false;
  if (utf8[0] != '"') {
    // An unquoted line names its program ambiguously when the program's path holds blanks: as
    // the platform does, each blank is tried as the program's end, shortest first, and the
    // first that names an existing file wins (with the rest of the line as its arguments).
    for (size_t end = utf8.find_first_of(" \t"); end != std::string::npos && !found;
         end = utf8.find_first_of(" \t", end + 1)) {
      ResolvedPath candidate;
      if (ResolveUtf8Path(utf8.substr(0, end), &candidate, &error) && IsFile(candidate)) {
        program = candidate;
        words = Words(utf8.substr(end));
        words.insert(words.begin(), utf8.substr(0, end));
        found = true;
      }
    }
    if (!found) {
      ResolvedPath whole;
      if (ResolveUtf8Path(utf8, &whole, &error) && IsFile(whole)) {
        program = whole;
        words = {utf8};
        found = true;
      }
    }
  }
  if (!found) {
    if (!ResolveUtf8Path(words[0], &program, &error))
      return error == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
    if (!program.exists) return ERROR_FILE_NOT_FOUND;
  }
  std::string executable = MappedExecutable(program);
  if (executable.empty()) return ERROR_BAD_FORMAT;  // no Windows programs run here
  // Started directly, never through a shell: no word of the command line can become a command.
  std::vector<char*> argv;
  argv.push_back(executable.data());
  for (size_t i = 1; i < words.size(); ++i) argv.push_back(words[i].data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, executable.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
    return ERROR_BAD_FORMAT;
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();  // reaps it when it ends
  return 33;
}

HMODULE WINAPI LoadLibraryExA(LPCSTR name, HANDLE, DWORD) {
  if (name && (_stricmp(name, "KERNEL32.DLL") == 0 || _stricmp(name, "KERNEL32") == 0))
    return KernelModule();
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  // A name below 0x10000 is an ordinal; none are offered.
  if (module == KernelModule() && HandleValue(name) >= 0x10000) {
    if (std::string(name) == "GetDiskFreeSpaceExA")
      return reinterpret_cast<FARPROC>(&GetDiskFreeSpaceExA);
    if (std::string(name) == "GetDiskFreeSpaceExW")
      return reinterpret_cast<FARPROC>(&GetDiskFreeSpaceExW);
  }
  SetLastError(module == KernelModule() ? ERROR_PROC_NOT_FOUND : ERROR_MOD_NOT_FOUND);
  return nullptr;
}
