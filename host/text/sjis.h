// Code page 932 (Shift-JIS) text as GDI draws it: one character at a time, never reading past
// the length it is given.
#pragma once

#include <cstddef>
#include <cstdint>

// The character drawn for bytes that do not make one (a lead byte cut off by the length, an
// invalid trail byte, an unassigned code): the code page's default, U+30FB.
inline constexpr uint32_t kDefaultCharacter = 0x30FB;

// True for a byte that starts a two-byte character (0x81-0x9F, 0xE0-0xFC).
inline bool IsSjisLeadByte(uint8_t b) {
  return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
}
// True for a byte that may follow a lead byte (0x40-0x7E, 0x80-0xFC); 0x5C is one.
inline bool IsSjisTrailByte(uint8_t b) {
  return (b >= 0x40 && b <= 0x7E) || (b >= 0x80 && b <= 0xFC);
}

// Decodes the character at text[0] (length > 0 bytes available): its code point, and in
// *used the bytes it took (1 or 2). A lead byte without a valid trail byte inside length takes
// one byte and gives kDefaultCharacter.
uint32_t DecodeSjisCharacter(const uint8_t* text, size_t length, int* used);
