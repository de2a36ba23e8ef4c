// Starting programs and the one system module the program looks functions up in.
#include <spawn.h>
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

HMODULE KernelModule() {
  static HMODULE module = HandleFromValue<HMODULE>(HostNewHandleValue());
  return module;
}

}  // namespace

UINT WINAPI WinExec(LPCSTR command_line, UINT) {
  std::string utf8;
  if (!command_line || !SjisToUtf8(command_line, &utf8)) return ERROR_FILE_NOT_FOUND;
  std::vector<std::string> words = Words(utf8);
  if (words.empty()) return ERROR_FILE_NOT_FOUND;
  ResolvedPath program;
  DWORD error = 0;
  if (!ResolveUtf8Path(words[0], &program, &error))
    return error == ERROR_PATH_NOT_FOUND ? ERROR_PATH_NOT_FOUND : ERROR_FILE_NOT_FOUND;
  if (!program.exists) return ERROR_FILE_NOT_FOUND;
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
