// The scans of the script player over the script text (code page 932, CR LF lines). The text
// read from a pack carries no terminator, so every scan takes the text's length and stops there.
//
//   #1000#P1000#C01#F0000    a label: "#" and four digits, then commands up to a control byte
//   <message text>           up to the next control byte (1 to 19)
//   #1001...                 the next label: its four digits give the next message number
//   #end                     ends every search
#pragma once

#include <cstdint>

// Any byte of value 1 to 19 ends a label line or a text.
bool IsScriptControlByte(unsigned char byte);

// The offset of the label of number ("#" and its four digits) in the text, or -1 when the
// first "#end" (or the end of the text) comes first.
int32_t FindScriptLabel(const char* text, int32_t length, int32_t number);

// One command of a label line.
struct LabelCommand {
  char kind;      // 'P' voice, 'C' and 'F' stored values
  int32_t value;  // 'P': the voice number (digits after the name's first letter); else the value
  char voice_name[64];  // 'P': the name without ".wav", cut to fit with ".wav" and its NUL
  bool voice_fits;      // 'P': false when the name and ".wav" do not fit in 64 bytes
};

// Reads the next command of a label line from *pos (first call: the label's offset + 5) up to
// the first control byte; false when the line holds no further command. *pos moves past it.
bool NextLabelCommand(const char* text, int32_t length, int32_t* pos, LabelCommand* out);

// The offset of the first control byte at or after pos (length when none).
int32_t FindControlByte(const char* text, int32_t length, int32_t pos);
// The offset of the first byte at or after pos that is not a control byte (length when none).
int32_t SkipControlBytes(const char* text, int32_t length, int32_t pos);

// The largest count of bytes, at most limit, that ends on a character boundary of the text
// (a lead byte 0x81-0x9F or 0xE0-0xFC and its trail byte are never separated).
int32_t CutAtCharacter(const char* text, int32_t length, int32_t limit);

// Cuts a message text into at most 8 lines: 64 bytes where a double-byte character starts at
// byte 64 of the line, else 65; the last line takes the rest. Gives the line count.
int32_t CutScriptLines(const char* text, int32_t length, int32_t starts[8], int32_t lengths[8]);

// The next message number after a message whose text ends at textEnd: the four digits after the
// "#" that begins the line after the text; else the label of pending + 1 when one stands before
// "#end" (that number), else -1.
int32_t ReadNextNumber(const char* text, int32_t length, int32_t textEnd, int32_t pending);
