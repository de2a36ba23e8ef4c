/*
 * Records printf-style lines into one list shared by the whole module, and only while it is
 * switched on; each line is cut to 255 characters, and TakeD3dTrace hands the list over and
 * empties it.
 */
#include "d3d/trace.h"

#include <cstdarg>
#include <cstdio>

namespace {
bool g_on = false;
std::vector<std::string> g_lines;
}  // namespace

void StartD3dTrace() {
  g_lines.clear();
  g_on = true;
}

void StopD3dTrace() { g_on = false; }

std::vector<std::string> TakeD3dTrace() {
  std::vector<std::string> out;
  out.swap(g_lines);
  return out;
}

void D3dTrace(const char* format, ...) {
  if (!g_on) return;
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  g_lines.emplace_back(line);
}
