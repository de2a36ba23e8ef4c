/*
 * Resolves test file paths under one prefix directory and reads and writes whole files in binary
 * mode, creating directories as needed.
 */
#include "support/test_support.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;

std::string TestPrefix() {
  const char* prefix = std::getenv("KOVA_PREFIX");
  // An unset or empty KOVA_PREFIX falls back to kova-test under the system temporary directory,
  // and the directory is created on every call.
  std::string path = prefix && *prefix ? prefix : (fs::temp_directory_path() / "kova-test").string();
  fs::create_directories(path);
  return path;
}

std::string TestPath(const std::string& relative) {
  fs::path path = fs::path(TestPrefix()) / relative;
  fs::create_directories(path.parent_path());
  return path.string();
}

bool WriteTestFile(const std::string& path, const std::string& bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // The result reflects the stream state after the write, before the file is closed.
  return static_cast<bool>(out);
}

std::string ReadTestFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  // A file that is missing or empty yields an empty string.
  bytes << in.rdbuf();
  return bytes.str();
}
