// Byte-string search (Boyer-Moore-Horspool). Each member returns the index of the first byte of
// the leftmost occurrence of the NUL-terminated pattern, or -1; patterns of fewer than two bytes
// are never found. Bytes compare as they are: no case folding, no regard for double-byte
// characters. Nothing is read outside the text's length.
#pragma once

#include <cstdint>

// The text runs to its NUL.
int32_t FindTextInString(const char* text, const char* pattern);

// The text is length bytes and may hold NUL bytes.
int32_t FindTextInBuffer(const char* text, int32_t length, const char* pattern);

// The same search, under the names the .x reader and the .x rewriters call it by.
int32_t FindSubstring(const char* text, int32_t length, const char* pattern);
int32_t FindBlockText(const char* text, int32_t length, const char* pattern);
