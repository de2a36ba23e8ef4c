// Text at the host's edges: the program's code page 932 bytes to UTF-8 for SDL, GTK and the
// capture log, and back.
#pragma once

#include <string>

// Code page 932 to UTF-8; a byte that does not convert becomes U+FFFD.
std::string HostTextToUtf8(const std::string& cp932);
// UTF-8 to code page 932; a character without a code becomes '?'.
std::string HostTextFromUtf8(const std::string& utf8);
// Line breaks for display: CR LF and a lone CR become LF.
std::string HostTextLineBreaks(const std::string& text);
// The text as a quoted log field: "..." with \ " and control bytes escaped.
std::string HostTextLogField(const std::string& utf8);
