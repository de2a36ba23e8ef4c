// OutputDebugStringA: with no debugger to take it, the program's debug text goes to the error
// stream, one write per call, converted from Shift-JIS for the terminal.
#include <cstdio>
#include <string>

#include "host/win32.h"
#include "kernel/sjis.h"

void WINAPI OutputDebugStringA(LPCSTR text) {
  if (text == nullptr) return;
  std::string utf8;
  if (!SjisToUtf8(text, &utf8)) utf8 = text;
  std::string line = "debug: " + utf8;
  if (line.back() != '\n') line += '\n';
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}
