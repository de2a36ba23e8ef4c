#include "engine/modelio/x_frame_rewrite.h"

#include <cstdio>
#include <cstring>

#include "engine/base/name_registry.h"
#include "engine/modelio/x_block_rewrite.h"
#include "engine/modelio/x_lexer.h"
#include "engine/modelio/x_light_name.h"
#include "engine/modelio/x_rewrite_text.h"
#include "engine/modelio/x_text_output.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"

namespace {

// The most blanks kept in front of the rewritten matrix rows.
constexpr int32_t kMaxMatrixIndent = 255;

// Where the matrix of the frame block "Frame <name> {" lies in the text.
struct MatrixPlace {
  int32_t header;      // offset of the header; -1: the text has none
  int32_t line_start;  // the FrameTransformMatrix line, kept
  int32_t line_end;    // past that line's line end
  int32_t number;      // the first number of the matrix; its indentation is line_end..number
  int32_t rest;        // past the matrix's '}'
};

// The header "Frame <name> {" of the frame's name into pattern; false for a name too long.
bool FrameHeader(const Frame* frame, char* pattern, size_t size) {
  const int n = std::snprintf(pattern, size, "Frame %.63s {", frame->header.name);
  return n > 0 && static_cast<size_t>(n) < size;
}

// Finds the matrix of the frame's block. False when the block is damaged: no line after the
// header, that line not a FrameTransformMatrix, or no number or '}' after it.
bool FindMatrixPlace(const XRewriteText& text, const Frame* frame, MatrixPlace* place) {
  char header[80];
  *place = {-1, 0, 0, 0, 0};
  if (!FrameHeader(frame, header, sizeof header)) return false;
  place->header = FindXText(text, 0, header);
  if (place->header < 0) return true;
  int32_t at = place->header + static_cast<int32_t>(std::strlen(header));
  if (at < text.length && text.bytes[at] == '\r') ++at;
  if (at < text.length && text.bytes[at] == '\n') ++at;
  place->line_start = at;
  const char* lf = static_cast<const char*>(std::memchr(text.bytes + at, '\n', text.length - at));
  if (!lf) return false;
  place->line_end = static_cast<int32_t>(lf - text.bytes) + 1;
  while (at < place->line_end && (text.bytes[at] == ' ' || text.bytes[at] == '\t')) ++at;
  static const char kMatrix[] = "FrameTransformMatrix";
  if (place->line_end - at < static_cast<int32_t>(sizeof kMatrix - 1) ||
      std::memcmp(text.bytes + at, kMatrix, sizeof kMatrix - 1) != 0) {
    return false;
  }
  XLexer lexer = MakeXLexer(text.bytes, static_cast<size_t>(text.length), kXLexRewriter);
  const char* number = SkipToNumber(&lexer, text.bytes + place->line_end);
  const char* close = SkipToCloseBrace(&lexer, number);
  if (lexer.failed) return false;
  place->number = static_cast<int32_t>(number - text.bytes);
  place->rest = static_cast<int32_t>(close - text.bytes) + 1;
  return true;
}

// The local matrix, four rows of "%1.6f": lead in front of each row; after rows one to three
// pad blanks, after row four pad - 1 blanks and tail.
void WriteMatrixRows(XTextOutput* out, const D3DXMATRIX& m, const char* lead, int32_t pad,
                     const char* tail) {
  for (int r = 0; r < 4; ++r) {
    const bool last = r == 3;
    const int32_t blanks = last ? (pad > 0 ? pad - 1 : 0) : pad;
    XOutputLine(out, "%s%1.6f,%1.6f,%1.6f,%1.6f%s\r\n%*s%s", lead, m(r, 0), m(r, 1), m(r, 2),
                m(r, 3), last ? ";;" : ",", blanks, "", last ? tail : "");
  }
}

}  // namespace

int32_t SaveLightFrame(const char* input, const char* output, Frame* frame) {
  if (!frame || !frame->light) return 0;
  char name[kObjectNameSize];
  MakeLightFrameName(frame->header.name, &frame->light->light, name);
  XRewriteText text;
  if (!ReadXRewriteInput(input, &text)) return 0;

  const bool named = frame->header.name[0] && FindXText(text, 0, frame->header.name) >= 0;
  MatrixPlace place = {-1, 0, 0, 0, 0};
  XTextOutput out;
  int32_t result = 0;
  if ((!named || FindMatrixPlace(text, frame, &place)) && BeginXOutput(&out, output)) {
    if (!named) {
      // A new top-level frame before the first frame, or at the end of a text without one.
      int32_t at = FindXText(text, 0, "Frame ");
      if (at < 0) at = text.length;
      XOutputNew(&out, text.bytes, static_cast<uint32_t>(at));
      if (at == text.length && at > 0 && text.bytes[at - 1] != '\n') XOutputLine(&out, "\r\n");
      XOutputLine(&out, "Frame %s {\r\n", name);
      XOutputLine(&out, " FrameTransformMatrix {\r\n");
      WriteMatrixRows(&out, frame->local, "  ", 0, "");
      XOutputLine(&out, " }\r\n");
      XOutputLine(&out, "}\r\n");
      XOutputAppend(&out, text.bytes + at, static_cast<uint32_t>(text.length - at));
    } else if (place.header < 0) {
      XOutputNew(&out, text.bytes, static_cast<uint32_t>(text.length));
    } else {
      XOutputNew(&out, text.bytes, static_cast<uint32_t>(place.header));
      XOutputLine(&out, "Frame %s {\r\n", name);
      XOutputAppend(&out, text.bytes + place.line_start,
                    static_cast<uint32_t>(place.number - place.line_start));
      int32_t indent = place.number - place.line_end;
      if (indent > kMaxMatrixIndent) indent = kMaxMatrixIndent;
      WriteMatrixRows(&out, frame->local, "", indent, "}");
      XOutputAppend(&out, text.bytes + place.rest, static_cast<uint32_t>(text.length - place.rest));
    }
    result = FinishXOutput(&out);
  }
  FreeXRewriteInput(&text);
  // The frame is renamed only when the file holds its new name.
  if (result && (!named || place.header >= 0)) SetObjectName(AsObject(frame), name);
  return result;
}

int32_t RemoveFrame(const char* input, const char* output, const Frame* frame) {
  char header[80];
  if (!frame || !FrameHeader(frame, header, sizeof header)) return 0;
  return RewriteFirstBlock(input, output, header, [](XTextOutput*) {});
}
