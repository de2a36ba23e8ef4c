/*
 * Writes bytes to files, fresh or appended, with a message box on any failure, and runs a
 * rewrite's output through a private folder. BeginXOutput makes the folder and the path of its
 * output file. XOutputNew, XOutputAppend and XOutputLine write into that file while the output's
 * failed flag stays 0. FinishXOutput copies the file over the target only then, and removes the
 * folder either way. The first failing write sets the flag, so every later write of that output
 * returns at once, with no second box.
 */
#include "engine/modelio/x_text_output.h"

#include <cstdarg>
#include <cstdio>

#include "engine/platform/texts_sjis.h"

namespace {

// The two file routines share their failure path: the box names the file by caption.
int32_t WriteTextBytes(const char* path, const char* caption, const char* buffer, uint32_t bytes,
                       bool append) {
  // ok becomes true only when the open, the seek to the end (on append), the whole write and the
  // close all succeed; a zero-byte call skips the write but still opens or creates the file.
  bool ok = false;
  if (append) {
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      ok = SetFilePointer(file, 0, nullptr, FILE_END) != INVALID_SET_FILE_POINTER &&
           (bytes == 0 || (WriteFile(file, buffer, bytes, &written, nullptr) && written == bytes));
      // The close runs even after a failed seek or write, so the handle is not left open, and a
      // failing close turns the result to 0.
      ok = CloseHandle(file) && ok;
    }
  } else {
    HFILE file = _lcreat(path, 0);
    if (file != HFILE_ERROR) {
      ok = bytes == 0 || _lwrite(file, buffer, bytes) == bytes;
      ok = _lclose(file) != HFILE_ERROR && ok;
    }
  }
  if (!ok)
    MessageBoxA(nullptr, append ? kXOpenForAppendFailed : kXOpenForWriteFailed, caption, MB_OK);
  return ok ? 1 : 0;
}

// The output's file name in its folder.
constexpr char kOutputName[] = "output.x";

void ShowWriteFailed(const char* caption) {
  MessageBoxA(nullptr, kXOpenForWriteFailed, caption, MB_OK);
}

}  // namespace

int32_t WriteNewFile(const char* path, const char* buffer, uint32_t bytes) {
  return WriteTextBytes(path, path, buffer, bytes, false);
}

int32_t AppendToTextFile(const char* path, const char* buffer, uint32_t bytes) {
  return WriteTextBytes(path, path, buffer, bytes, true);
}

int32_t BeginXOutput(XTextOutput* out, const char* target) {
  out->target = target ? target : "";
  out->failed = 0;
  if (!out->folder.Create()) {
    ShowWriteFailed(out->target.c_str());
    out->failed = 1;
    return 0;
  }
  out->path = out->folder.PathOf(kOutputName);
  return 1;
}

int32_t FinishXOutput(XTextOutput* out) {
  int32_t result = 0;
  if (!out->failed) {
    result = out->folder.CopyOver(kOutputName, out->target.c_str()) ? 1 : 0;
    if (!result) ShowWriteFailed(out->target.c_str());
  }
  // The folder is removed whether or not the copy happened.
  out->folder.Remove();
  return result;
}

void XOutputNew(XTextOutput* out, const char* bytes, uint32_t count) {
  if (out->failed) return;
  out->failed = !WriteTextBytes(out->path.c_str(), out->target.c_str(), bytes, count, false);
}

void XOutputAppend(XTextOutput* out, const char* bytes, uint32_t count) {
  if (out->failed) return;
  out->failed = !WriteTextBytes(out->path.c_str(), out->target.c_str(), bytes, count, true);
}

void XOutputLine(XTextOutput* out, const char* format, ...) {
  if (out->failed) return;
  char line[1024];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // vsnprintf gives the length it wanted, not the length it wrote: a longer line is cut to the
  // 1023 bytes the buffer holds, e.g. n = 1500 gives count 1023, and the terminating NUL is never
  // written.
  if (n < 0) return;
  const uint32_t count =
      n < static_cast<int>(sizeof line) ? static_cast<uint32_t>(n) : sizeof line - 1;
  XOutputAppend(out, line, count);
}
