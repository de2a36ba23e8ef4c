// What the .x rewriter fuzz targets share: a started engine, the input file written from the
// fuzzer's bytes, and the check that an output keeps the input's bytes before the place it
// rewrites.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "engine/engine_fixture.h"
#include "engine/modelio/x_lexer.h"
#include "fuzz_file.h"
#include "support/test_support.h"

// InitEngine over the headless host, once.
inline bool StartRewriteFuzzEngine() {
  static const bool started = [] {
    ResetD3dOffer();
    const ContextSettings settings = WindowedSettings();
    return InitEngine(&settings) == 0;
  }();
  return started;
}

// The output files are read with plain system calls and their paths made once, for the reason
// the input is written so (fuzz_file.h).

// The fuzzer's bytes as the input file; its path.
inline const std::string& WriteFuzzInput(const uint8_t* data, size_t size) {
  static const std::string path = TestPath("fuzz/in.x");
  WriteFuzzFile(path, data, size);
  return path;
}

// A path for an output, with no file there.
inline std::string FreshFuzzOutput(const char* name) {
  static std::string last_name, path;
  if (last_name != name) {
    last_name = name;
    path = TestPath(std::string("fuzz/") + name);
  }
  std::remove(path.c_str());
  return path;
}

// The whole file; "" when it is missing.
inline std::string ReadFuzzOutput(const std::string& path) {
  std::string bytes;
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return bytes;
  char block[4096];
  for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) bytes.append(block, static_cast<size_t>(n));
  close(fd);
  return bytes;
}

// The input as the rewriters see it: comments blanked.
inline std::string BlankedText(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  BlankXComments(text.data(), text.size());
  return text;
}

// The offset of the first occurrence of pattern, or the text's length.
inline size_t FirstOrEnd(const std::string& text, const std::string& pattern) {
  const size_t at = text.find(pattern);
  return at == std::string::npos ? text.size() : at;
}

// A rewrite that reports success has written an output that begins with the text's first
// bytes; one that reports failure has written nothing.
inline void CheckKeptPrefix(int32_t result, const std::string& output_path,
                            const std::string& text, size_t kept) {
  const std::string output = ReadFuzzOutput(output_path);
  if (result == 0) {
    if (!output.empty()) __builtin_trap();
    return;
  }
  if (output.compare(0, kept, text, 0, kept) != 0) __builtin_trap();
}
