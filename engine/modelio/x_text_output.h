// The file output of the .x text rewriters. Every output line is one append that opens, extends
// and closes the file, so a rewrite can be followed line by line on disk; nothing is buffered.
//
// A rewrite never writes its target directly: input and output may name the same file, and a
// rewrite that fails half-way must not destroy the input. Its lines go to a file in a private
// folder (XTextOutput), which is copied over the target only when every write went through.
#pragma once

#include <host/win32.h>

#include <cstdint>
#include <string>

#include "engine/io/private_folder.h"

// Creates or truncates the file and writes the bytes. When the file cannot be created or a write
// fails, shows a box (no owner, "ファイルが開けません(書き込み)", the path as caption, MB_OK). 1
// when every byte was written, else 0.
int32_t WriteNewFile(const char* path, const char* buffer, uint32_t bytes);
// Appends the bytes at the end of the file, creating it when missing; on failure the same box
// with "ファイルが開けません(追加書き込み)". 1 when every byte was written, else 0.
int32_t AppendToTextFile(const char* path, const char* buffer, uint32_t bytes);

// One rewrite's output.
struct XTextOutput {
  PrivateFolder folder;  // holds the output while it is written
  std::string path;      // the file the lines go to, in the folder
  std::string target;    // the file the finished output replaces; the caption of the boxes
  int32_t failed = 0;    // a write failed: later writes are skipped, the target stays as it was
};

// Makes the private folder for an output to target. 0 (with WriteNewFile's box naming the
// target) when no folder can be made.
int32_t BeginXOutput(XTextOutput* out, const char* target);
// Copies the finished output over the target when every write went through (a target that
// cannot be written shows WriteNewFile's box once, naming it) and removes the folder. 1 when the
// target holds the output; 0 with the target as it was.
int32_t FinishXOutput(XTextOutput* out);

// WriteNewFile of the bytes into the output, and AppendToTextFile of more. Once a write has
// failed (its box shown), the output is lost and nothing more is written or shown.
void XOutputNew(XTextOutput* out, const char* bytes, uint32_t count);
void XOutputAppend(XTextOutput* out, const char* bytes, uint32_t count);
// One printf-formatted line (the format carries its CR LF), one append. Lines are at most
// 1023 bytes; the writers' longest (four "%1.6f" of the largest floats) is under 200.
void XOutputLine(XTextOutput* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
