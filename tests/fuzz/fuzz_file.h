// The fuzzer's bytes as a file that the code under test reads, written with plain system calls:
// a campaign writes one for every input, and a stream or a folder check per input is fresh heap
// pages and system calls that the readers do not need (an input of half a megabyte copied into a
// string first is two more fresh half-megabyte blocks under the memory checker).
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

// Creates or empties the file at path (its folder made already) and writes the bytes.
inline void WriteFuzzFile(const std::string& path, const uint8_t* data, size_t size) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) __builtin_trap();
  for (size_t done = 0; done < size;) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n <= 0) __builtin_trap();
    done += static_cast<size_t>(n);
  }
  close(fd);
}
