// The rewrite shared by the set savers and RemoveFrame: the input with its first block that
// starts with a given text replaced by a block written from memory (or by nothing), or, when the
// input has no such block, with the new block appended at its end.
#pragma once

#include <cstdint>

#include "engine/modelio/x_rewrite_text.h"
#include "engine/modelio/x_text_output.h"

// write(XTextOutput*) appends the new block. 1 when the output holds the rewrite; 0 when the
// input cannot be read, the block is not closed before the end of the text, or a write failed
// (the output file then is as it was).
template <typename WriteBlock>
int32_t RewriteFirstBlock(const char* input, const char* output, const char* start,
                          WriteBlock write) {
  XRewriteText text;
  if (!ReadXRewriteInput(input, &text)) return 0;
  int32_t begin = FindXText(text, 0, start);
  const int32_t end = begin < 0 ? text.length : SkipXBlock(text, begin);
  if (begin < 0) begin = text.length;
  int32_t result = 0;
  XTextOutput out;
  if (end >= 0 && BeginXOutput(&out, output)) {
    XOutputNew(&out, text.bytes, static_cast<uint32_t>(begin));
    write(&out);
    XOutputAppend(&out, text.bytes + end, static_cast<uint32_t>(text.length - end));
    result = FinishXOutput(&out);
  }
  FreeXRewriteInput(&text);
  return result;
}
