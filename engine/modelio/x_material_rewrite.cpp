#include "engine/modelio/x_material_rewrite.h"

#include <host/win32.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/modelio/x_rewrite_text.h"

RewriteMaterialList RewriteMaterials;

namespace {

const char kHeader[] = "xof 0302txt 0032\r\nHeader {\r\n 1;\r\n 0;\r\n 1;\r\n}\r\n";

// The fields FindEqualMaterial compares: everything from the texture file name up to the
// Material pointer, which is a load's link and no part of the file.
constexpr size_t kComparedFrom = offsetof(MaterialEntry, texture_file);
constexpr size_t kComparedTo = offsetof(MaterialEntry, material);

void EmptyRewriteMaterials() {
  if (RewriteMaterials.entries) GlobalFree(RewriteMaterials.entries);
  RewriteMaterials = {};
}

// New block, copy, old block freed. False, with the list unchanged, when memory is short.
bool AppendRewriteMaterial(const MaterialEntry& entry) {
  const int32_t count = RewriteMaterials.count;
  auto* grown = static_cast<MaterialEntry*>(
      GlobalAlloc(GMEM_FIXED, sizeof(MaterialEntry) * static_cast<size_t>(count + 1)));
  if (!grown) return false;
  if (count > 0) std::memcpy(grown, RewriteMaterials.entries, sizeof(MaterialEntry) * count);
  grown[count] = entry;
  if (RewriteMaterials.entries) GlobalFree(RewriteMaterials.entries);
  RewriteMaterials.entries = grown;
  RewriteMaterials.count = count + 1;
  return true;
}

// One Material of the text from the first frame on, with the entry it becomes a reference to.
struct MaterialPlace {
  int32_t begin;  // its keyword
  int32_t end;    // past its closing brace
  int32_t entry;  // -1: kept as it is
};

// The Materials from the first "Frame " on, each matched against the list. False when one is
// not whole.
bool PlaceMaterials(const XRewriteText& text, const MaterialEntry* entries, int32_t count,
                    std::vector<MaterialPlace>* places) {
  XLexer lexer = MakeXLexer(text.bytes, static_cast<size_t>(text.length), kXLexRewriter);
  int32_t at = FindXText(text, 0, "Frame ");
  while (at >= 0) {
    const int32_t begin = FindXText(text, at, "Material ");
    if (begin < 0) break;
    int32_t index = -1;
    const char* end = MatchInlineMaterial(&lexer, text.bytes + begin, entries, count, &index);
    if (lexer.failed) return false;
    if (index >= 0 && !entries[index].name[0]) index = -1;
    at = static_cast<int32_t>(end - text.bytes);
    places->push_back({begin, at, index});
  }
  return true;
}

// Collects every Material of the text, top-level or inline, from the start on into
// RewriteMaterials; those from the first "Frame " on are placed with the entry they became or
// equal. One pass serves both steps: the Materials the relink would find from the first frame are
// the ones collected there (a Material that ran across the frame's keyword stays inline). False
// when one is not whole or the list cannot grow.
bool CollectMaterials(const XRewriteText& text, std::vector<MaterialPlace>* places) {
  XLexer lexer = MakeXLexer(text.bytes, static_cast<size_t>(text.length), kXLexRewriter);
  const int32_t frame = FindXText(text, 0, "Frame ");
  int32_t at = 0;
  for (;;) {
    const int32_t begin = FindXText(text, at, "Material ");
    if (begin < 0) return true;
    int32_t index = -1;
    at = static_cast<int32_t>(CollectMaterial(&lexer, text.bytes + begin, &index) - text.bytes);
    if (lexer.failed) return false;
    if (frame >= 0 && begin >= frame) places->push_back({begin, at, index});
  }
}

// Steps 3 and 4 of both rewriters: the header, the list's blocks, and the text from the first
// frame on with its placed Materials replaced by references.
int32_t WriteRelinked(const XRewriteText& text, const char* output, const MaterialEntry* entries,
                      int32_t count, const std::vector<MaterialPlace>& places) {
  XTextOutput out;
  if (!BeginXOutput(&out, output)) return 0;
  XOutputNew(&out, kHeader, sizeof kHeader - 1);
  for (int32_t i = 0; i < count; ++i)
    WriteMaterialBlock(&out, &entries[i], entries[i].texture_file);
  int32_t at = FindXText(text, 0, "Frame ");
  if (at >= 0) {
    for (const MaterialPlace& place : places) {
      if (place.entry < 0) continue;
      XOutputAppend(&out, text.bytes + at, static_cast<uint32_t>(place.begin - at));
      XOutputLine(&out, "{%.63s}", entries[place.entry].name);
      at = place.end;
    }
    XOutputAppend(&out, text.bytes + at, static_cast<uint32_t>(text.length - at));
  }
  return FinishXOutput(&out);
}

}  // namespace

const char* ParseXMaterial(XLexer* lexer, const char* position, MaterialEntry* entry) {
  char name[kXNameSize];
  position = ReadMaterialBody(lexer, position, name, sizeof name, entry);
  std::snprintf(entry->name, sizeof entry->name, "%.63s", name);
  return position;
}

int32_t FindEqualMaterial(const MaterialEntry* entries, int32_t count, const MaterialEntry* entry) {
  const auto* wanted = reinterpret_cast<const unsigned char*>(entry) + kComparedFrom;
  for (int32_t i = 0; i < count; ++i) {
    const auto* have = reinterpret_cast<const unsigned char*>(&entries[i]) + kComparedFrom;
    if (std::memcmp(have, wanted, kComparedTo - kComparedFrom) == 0) return i;
  }
  return -1;
}

const char* CollectMaterial(XLexer* lexer, const char* position, int32_t* index) {
  MaterialEntry entry;
  *index = -1;
  position = ParseXMaterial(lexer, position, &entry);
  if (lexer->failed) return position;
  *index = FindEqualMaterial(RewriteMaterials.entries, RewriteMaterials.count, &entry);
  if (*index >= 0) return position;
  const bool unnamed = !entry.name[0];
  if (unnamed) {
    std::snprintf(entry.name, sizeof entry.name, "Mat%04d", RewriteMaterials.generated_names);
  }
  if (!AppendRewriteMaterial(entry)) {
    lexer->failed = true;
    return position;
  }
  if (unnamed) ++RewriteMaterials.generated_names;
  *index = RewriteMaterials.count - 1;
  return position;
}

const char* MatchInlineMaterial(XLexer* lexer, const char* position, const MaterialEntry* entries,
                                int32_t count, int32_t* index) {
  MaterialEntry entry;
  position = ParseXMaterial(lexer, position, &entry);
  *index = lexer->failed ? -1 : FindEqualMaterial(entries, count, &entry);
  return position;
}

void WriteMaterialBlock(XTextOutput* out, const MaterialEntry* e, const char* texture_file) {
  if (e->name[0]) {
    XOutputLine(out, "Material %.63s {\r\n", e->name);
  } else {
    XOutputLine(out, "Material {\r\n");
  }
  XOutputLine(out, " %1.6f;%1.6f;%1.6f;%1.6f;;\r\n", e->diffuse[0], e->diffuse[1], e->diffuse[2],
              e->diffuse[3]);
  XOutputLine(out, " %3.6f;\r\n", e->power);
  XOutputLine(out, " %1.6f;%1.6f;%1.6f;;\r\n", e->specular[0], e->specular[1], e->specular[2]);
  XOutputLine(out, " %1.6f;%1.6f;%1.6f;;\r\n", e->emissive[0], e->emissive[1], e->emissive[2]);
  if (texture_file && texture_file[0]) {
    XOutputLine(out, " TextureFilename {\r\n");
    XOutputLine(out, "  \"%.415s\";\r\n", texture_file);
    XOutputLine(out, " }\r\n");
  }
  XOutputLine(out, "}\r\n");
}

int32_t ShareInlineMaterials(const char* input, const char* output) {
  EmptyRewriteMaterials();
  XRewriteText text;
  if (!ReadXRewriteInput(input, &text)) return 0;
  std::vector<MaterialPlace> places;
  const int32_t result =
      CollectMaterials(text, &places)
          ? WriteRelinked(text, output, RewriteMaterials.entries, RewriteMaterials.count, places)
          : 0;
  EmptyRewriteMaterials();
  FreeXRewriteInput(&text);
  return result;
}

int32_t WriteMaterialsAndRelink(const char* input, const char* output, const MaterialEntry* entries,
                                int32_t count) {
  EmptyRewriteMaterials();
  if (count < 0 || (count > 0 && !entries)) return 0;
  XRewriteText text;
  if (!ReadXRewriteInput(input, &text)) return 0;
  std::vector<MaterialPlace> places;
  const int32_t result = PlaceMaterials(text, entries, count, &places)
                             ? WriteRelinked(text, output, entries, count, places)
                             : 0;
  FreeXRewriteInput(&text);
  return result;
}
