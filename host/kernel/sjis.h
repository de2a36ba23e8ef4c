// Code page 932 (Shift-JIS with the platform's extensions) to and from UTF-8, with iconv's
// "CP932" in both directions: "SHIFT_JIS" would turn 0x5C into a yen sign and refuse the NEC
// extension characters. Any other module that hands platform text to Linux converts with these.
#pragma once

#include <string>
#include <string_view>

// False when text has a byte sequence with no mapping (or ends inside a character).
bool SjisToUtf8(std::string_view text, std::string* out);
bool Utf8ToSjis(std::string_view text, std::string* out);

// UTF-16 (as WCHAR units) to UTF-8; false for an unpaired surrogate.
bool Utf16ToUtf8(std::u16string_view text, std::string* out);
