#include "text/fonts.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_TRUETYPE_TABLES_H

#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host/text/texts_sjis.h"
#include "text/sjis.h"

struct FontInstance {
  FontSpec spec;
  FT_Face face = nullptr;
  int ascent = 0;
  int descent = 0;
  std::unordered_map<uint32_t, Glyph> glyphs;
  // The glyphs of characters drawn lately, by code page 932 code (the byte, or lead << 8 |
  // trail), direct-mapped: a fixed table, whatever the texts drawn, that a character drawn again
  // finds without a decode and a lookup among all the glyphs. The glyphs it points at are
  // those of the map above, which never moves or drops one.
  struct Recent {
    uint32_t code = UINT32_MAX;  // none
    const Glyph* glyph = nullptr;
  };
  std::array<Recent, 1024> recent;
};

namespace {

struct FontSystem {
  std::mutex mutex;
  FT_Library library = nullptr;
  bool tried = false;
  std::string gothic_file, proportional_file;  // "" when not found
  int gothic_index = 0, proportional_index = 0;
  std::vector<std::unique_ptr<FontInstance>> instances;
};

FontSystem& System() {
  static FontSystem* system = new FontSystem;  // lives to the end: glyphs may be in use
  return *system;
}

// The file of a family through fontconfig; a face that covers Japanese when the family is
// missing.
bool FindFace(const char* family, std::string* file, int* index) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    FcPattern* pattern = attempt == 0 ? FcNameParse(reinterpret_cast<const FcChar8*>(family))
                                      : FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
    if (!pattern) continue;
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result;
    FcPattern* match = FcFontMatch(nullptr, pattern, &result);
    FcPatternDestroy(pattern);
    if (!match) continue;
    FcChar8* path = nullptr;
    FcChar8* found_family = nullptr;
    int face_index = 0;
    bool ok = FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch;
    FcPatternGetInteger(match, FC_INDEX, 0, &face_index);
    bool right_family = FcPatternGetString(match, FC_FAMILY, 0, &found_family) == FcResultMatch &&
                        std::strcmp(reinterpret_cast<char*>(found_family), family) == 0;
    if (ok && (right_family || attempt == 1)) {
      *file = reinterpret_cast<char*>(path);
      *index = face_index;
      FcPatternDestroy(match);
      return true;
    }
    FcPatternDestroy(match);
  }
  return false;
}

void StartFonts(FontSystem& s) {
  if (s.tried) return;
  s.tried = true;
  if (FT_Init_FreeType(&s.library) != 0) {
    s.library = nullptr;
    return;
  }
  if (!FcInit()) return;
  FindFace("IPAGothic", &s.gothic_file, &s.gothic_index);
  if (!FindFace("IPAPGothic", &s.proportional_file, &s.proportional_index)) {
    s.proportional_file = s.gothic_file;
    s.proportional_index = s.gothic_index;
  }
}

// Rounds a 26.6 or plain value of font units scaled by num / den to whole pixels.
int RoundDiv(int64_t num, int64_t den) {
  return static_cast<int>(den > 0 ? (num * 2 + den) / (den * 2) : 0);
}

bool OpenInstance(FontSystem& s, FontInstance* font) {
  const std::string& file = font->spec.proportional ? s.proportional_file : s.gothic_file;
  int index = font->spec.proportional ? s.proportional_index : s.gothic_index;
  if (!s.library || file.empty()) return false;
  if (FT_New_Face(s.library, file.c_str(), index, &font->face) != 0) {
    font->face = nullptr;
    return false;
  }
  FT_Face face = font->face;
  int64_t upem = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  // The cell GDI gives a TrueType face: the Windows ascent and descent of its OS/2 table.
  int64_t win_ascent = face->ascender, win_descent = -face->descender;
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2))) {
    if (os2->usWinAscent + os2->usWinDescent > 0) {
      win_ascent = os2->usWinAscent;
      win_descent = os2->usWinDescent;
    }
  }
  if (win_ascent + win_descent <= 0) win_ascent = upem, win_descent = 0;
  int height = font->spec.height == 0 ? 16 : font->spec.height;
  int64_t em_y64;  // the em in 26.6 pixels
  if (height > 0) {
    em_y64 = int64_t{height} * 64 * upem / (win_ascent + win_descent);
    font->ascent = RoundDiv(int64_t{height} * win_ascent, win_ascent + win_descent);
    font->descent = height - font->ascent;
  } else {
    em_y64 = int64_t{-height} * 64;
    font->ascent = RoundDiv(int64_t{-height} * win_ascent, upem);
    font->descent = RoundDiv(int64_t{-height} * win_descent, upem);
  }
  int64_t em_x64 = em_y64;
  if (font->spec.width > 0) {
    // The em width that makes a half-width character ("0") advance exactly width pixels.
    FT_UInt zero = FT_Get_Char_Index(face, '0');
    if (zero && FT_Load_Glyph(face, zero, FT_LOAD_NO_SCALE) == 0 && face->glyph->advance.x > 0)
      em_x64 = int64_t{font->spec.width} * 64 * upem / face->glyph->advance.x;
    else
      em_x64 = int64_t{font->spec.width} * 2 * 64;
  }
  if (em_x64 < 64) em_x64 = 64;
  if (em_y64 < 64) em_y64 = 64;
  FT_Size_RequestRec request{};
  request.type = FT_SIZE_REQUEST_TYPE_NOMINAL;
  request.width = static_cast<FT_Long>(em_x64);
  request.height = static_cast<FT_Long>(em_y64);
  if (FT_Request_Size(face, &request) != 0) {
    FT_Done_Face(face);
    font->face = nullptr;
    return false;
  }
  return true;
}

// The glyph's size, ink and runs from its rendered bitmap (1 bit a pixel, or 8 with ink from
// 128 up). Never inlined: the fuzz build leaves this pixel loop out of its coverage by name
// (cmake/coverage_ignorelist.txt), and a copy inlined into its caller would be counted again.
[[gnu::noinline]] void InkFromBitmap(const FT_Bitmap& bitmap, Glyph* glyph) {
  glyph->width = static_cast<int>(bitmap.width);
  glyph->height = static_cast<int>(bitmap.rows);
  const int width = glyph->width;
  glyph->ink.assign(static_cast<size_t>(width) * glyph->height, 0);
  // The runs are counted while the ink is set and made in one block: every glyph of a font is
  // made this way at its first drawing, and a list grown run by run is a dozen blocks a glyph.
  size_t runs = 0;
  for (int y = 0; y < glyph->height; ++y) {
    const uint8_t* row = bitmap.buffer + static_cast<ptrdiff_t>(y) * bitmap.pitch;
    uint8_t* ink = glyph->ink.data() + static_cast<size_t>(y) * width;
    uint8_t before = 0;
    for (int x = 0; x < width; ++x) {
      bool on = bitmap.pixel_mode == FT_PIXEL_MODE_MONO ? (row[x >> 3] >> (7 - (x & 7))) & 1
                                                        : row[x] >= 128;
      ink[x] = on ? 1 : 0;
      runs += ink[x] & ~before;
      before = ink[x];
    }
  }
  glyph->runs.resize(runs);
  InkRun* run = glyph->runs.data();
  for (int y = 0; y < glyph->height; ++y) {
    const uint8_t* row = glyph->ink.data() + static_cast<size_t>(y) * width;
    for (int x = 0; x < width;) {
      if (!row[x]) {
        ++x;
        continue;
      }
      int start = x;
      while (x < width && row[x]) ++x;
      *run++ = {y, start, x - start};
    }
  }
}

void RenderGlyph(FontInstance* font, uint32_t code_point, Glyph* glyph) {
  FT_Face face = font->face;
  FT_UInt index = FT_Get_Char_Index(face, code_point);  // 0: the missing-glyph box
  if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return;
  FT_GlyphSlot slot = face->glyph;
  bool synth_bold = font->spec.bold && !(face->style_flags & FT_STYLE_FLAG_BOLD);
  if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
    if (synth_bold) FT_Outline_EmboldenXY(&slot->outline, 64, 0);  // one pixel wider
    if (font->spec.italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC)) {
      FT_Matrix shear = {0x10000, 0x0366A, 0, 0x10000};  // about 12 degrees
      FT_Outline_Transform(&slot->outline, &shear);
    }
  }
  // The unhinted advance, so that a scaled width lands exactly on the pixel it was asked for.
  glyph->advance =
      static_cast<int>((slot->linearHoriAdvance + 0x8000) >> 16) + (synth_bold ? 1 : 0);
  if (FT_Render_Glyph(slot, FT_RENDER_MODE_MONO) != 0) return;
  glyph->left = slot->bitmap_left;
  glyph->top = slot->bitmap_top;
  InkFromBitmap(slot->bitmap, glyph);
}

}  // namespace

bool FaceIsProportional(const char* face) {
  if (!face) return false;
  return std::strcmp(face, kFaceProportionalGothic) == 0 ||
         std::strcmp(face, kFaceProportionalGothicNoSpace) == 0;
}

FontInstance* GetFontInstance(const FontSpec& spec) {
  FontSystem& s = System();
  std::lock_guard<std::mutex> lock(s.mutex);
  for (auto& instance : s.instances)
    if (instance->spec == spec) return instance->face ? instance.get() : nullptr;
  StartFonts(s);
  auto instance = std::make_unique<FontInstance>();
  instance->spec = spec;
  OpenInstance(s, instance.get());
  FontInstance* result = instance->face ? instance.get() : nullptr;
  s.instances.push_back(std::move(instance));  // a failed spec is remembered too
  return result;
}

int FontAscent(const FontInstance* font) {
  return font ? font->ascent : 0;
}
int FontDescent(const FontInstance* font) {
  return font ? font->descent : 0;
}

namespace {

// FontGlyph's work, under the font system's lock.
const Glyph& GlyphLocked(FontInstance* font, uint32_t code_point) {
  auto found = font->glyphs.find(code_point);
  if (found != font->glyphs.end()) return found->second;
  Glyph& glyph = font->glyphs[code_point];
  RenderGlyph(font, code_point, &glyph);
  return glyph;
}

}  // namespace

const Glyph& FontGlyph(FontInstance* font, uint32_t code_point) {
  std::lock_guard<std::mutex> lock(System().mutex);
  return GlyphLocked(font, code_point);
}

size_t FontGlyphsOfSjis(FontInstance* font, const uint8_t* text, size_t length,
                        const Glyph** glyphs) {
  std::lock_guard<std::mutex> lock(System().mutex);
  size_t count = 0;
  for (size_t i = 0; i < length;) {
    // The bytes DecodeSjisCharacter takes: a lead byte and its trail byte, else one byte.
    const bool pair = IsSjisLeadByte(text[i]) && i + 1 < length && IsSjisTrailByte(text[i + 1]);
    const uint32_t code = pair ? (uint32_t{text[i]} << 8) | text[i + 1] : text[i];
    FontInstance::Recent& slot = font->recent[(code * 0x9E3779B1u) >> 22];
    if (slot.code != code) {
      int used = 1;
      slot.glyph = &GlyphLocked(font, DecodeSjisCharacter(text + i, length - i, &used));
      slot.code = code;
    }
    glyphs[count++] = slot.glyph;
    i += pair ? 2 : 1;
  }
  return count;
}
