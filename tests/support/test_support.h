// Helpers shared by the tests.
#pragma once

#include <string>

// This test's prefix folder (KOVA_PREFIX, set by CTest under the build folder), created if
// missing. Every test writes only below it.
std::string TestPrefix();

// A path below the test's prefix, its folders created.
std::string TestPath(const std::string& relative);

// Writes bytes to a file (creating its folders); false when it could not.
bool WriteTestFile(const std::string& path, const std::string& bytes);

// The whole file as bytes; "" when it cannot be read.
std::string ReadTestFile(const std::string& path);
