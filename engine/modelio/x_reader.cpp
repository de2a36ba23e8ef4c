// The entry points of the .x text reader: reading the file, the load state, the top-level loop
// and the hand-out or throw-away of what a load made.
#include "engine/modelio/x_reader.h"

#include <host/win32.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "engine/anim/animation_set.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/particle.h"
#include "engine/anim/skin_envelope_set.h"
#include "engine/anim/texture_animation.h"
#include "engine/base/name_registry.h"
#include "engine/io/image_file.h"
#include "engine/io/pack_archive.h"
#include "engine/modelio/x_load_state.h"
#include "engine/render/device.h"
#include "engine/render/frame.h"
#include "engine/render/frame_transform.h"

// XLoad is the state of the one running load. TopFrameCounter only grows, giving every load's top
// frame a different number.
XLoadState XLoad;
int32_t TopFrameCounter = 0;

bool XTextHolds(const char* position, int64_t count, int32_t numbers_each) {
  // Each number needs at least two characters, so count * numbers_each * 2 may exceed what is left
  // by at most one. For example, 3 items of 3 numbers need 18 and fit in 17 characters but not in
  // 16. The int64_t arithmetic keeps large counts from wrapping.
  const int64_t rest = XLoad.lexer.end - position;
  if (count < 0 || count * numbers_each * 2 > rest + 1) {
    RefuseXText();
    return false;
  }
  return true;
}

void FormatXName(char* out, size_t size, const char* format, ...) {
  va_list arguments;
  va_start(arguments, format);
  // vsnprintf cuts the result to size and still ends it with '\0' when size is above zero.
  std::vsnprintf(out, size, format, arguments);
  va_end(arguments);
}

void SetPrefixedName(EngineObject* object, const char* name) {
  char full[kXNameSize];
  // The prefix goes in front of the name, and the result is cut to kXNameSize.
  FormatXName(full, sizeof full, "%s%s", XLoad.prefix ? XLoad.prefix : "", name);
  SetObjectName(object, full);
}

Frame* FindPrefixedFrame(const char* name) {
  char full[kXNameSize];
  // The same prefix is used as in SetPrefixedName, so frames named during this load are found by
  // their written names.
  FormatXName(full, sizeof full, "%s%s", XLoad.prefix ? XLoad.prefix : "", name);
  return reinterpret_cast<Frame*>(FindObjectByName(full, kTypeFrame));
}

namespace {

// A set read later replaces the one read before, which the load releases.
template <typename Set>
void ReplaceSet(Set** slot, Set* set) {
  if (*slot) ReleaseObject(*slot);
  *slot = set;
}

template <typename Set>
void HandOut(Set* set, Set** out) {
  // A null out means the caller does not want this result, so its reference is dropped here.
  if (out) {
    *out = set;
  } else if (set) {
    ReleaseObject(set);
  }
}

void ReleaseSets(XLoadSets* sets) {
  // The sets go first: a Particle's frame hangs under the model's frames and is the Particle's.
  if (sets->animation) ReleaseObject(sets->animation);
  if (sets->material_animation) ReleaseObject(sets->material_animation);
  if (sets->texture_animation) ReleaseObject(sets->texture_animation);
  if (sets->light_animation) ReleaseObject(sets->light_animation);
  if (sets->particle) ReleaseObject(sets->particle);
  *sets = XLoadSets{};
}

void ResetLoadState(const char* prefix) {
  // The previous load's material table and skin headers are cleared first. Each load then starts
  // with no objects counted and no sets kept.
  FreeMaterialTable();
  XLoad.unnamed_materials = 0;
  XLoad.skin_headers.clear();
  XLoad.prefix = prefix;
  XLoad.file_name[0] = '\0';
  XLoad.top_frame = nullptr;
  XLoad.sets = XLoadSets{};
  XLoad.objects_read = 0;
}

// One keyword of the top level and its reader.
const char* ReadTopLevelObject(const char* p, Frame* top) {
  XLexer* lexer = &XLoad.lexer;
  XLoadSets* sets = &XLoad.sets;
  if (MatchesXKeyword(lexer, p, "template ")) {
    // A template declaration is skipped whole and is not counted as an object. The step past its
    // '}' is taken only when the brace lies inside the text.
    p = SkipToCloseBrace(lexer, SkipToOpenBrace(lexer, p));
    return p < lexer->end ? p + 1 : p;
  }
  const char* next = SkipToken(lexer, p);
  if (next == p) return p + 1;  // a lone separator cannot stand here, but never stall
  ++XLoad.objects_read;  // undone below for a token that is no keyword
  // The keywords below are checked in order, and each dispatches to its own reader.
  if (MatchesXKeyword(lexer, p, "Frame ")) return ReadFrame(p, top);
  if (MatchesXKeyword(lexer, p, "Material ")) {
    int32_t unused;
    return ReadMaterial(p, &unused);
  }
  if (MatchesXKeyword(lexer, p, "Mesh ")) {
    EngineObject* visual = nullptr;
    p = ReadMesh(p, &visual, top);
    // The mesh becomes the top frame's visual, and the reader's reference is dropped.
    if (visual) {
      SetFrameVisual(top, visual);
      ReleaseObject(visual);
    }
    return p;
  }
  if (MatchesXKeyword(lexer, p, "AnimationSet ")) {
    AnimationSet* set = nullptr;
    p = ReadAnimationSet(p, top, &set);
    // The set replaces any earlier set of the same kind; ReplaceSet releases the old one.
    ReplaceSet(&sets->animation, set);
    return p;
  }
  if (MatchesXKeyword(lexer, p, "MaterialAnimationSet ")) {
    MaterialAnimationSet* set = nullptr;
    p = ReadMaterialAnimationSet(p, &set);
    ReplaceSet(&sets->material_animation, set);
    return p;
  }
  if (MatchesXKeyword(lexer, p, "TextureAnimationSet ")) {
    TextureAnimationSet* set = nullptr;
    p = ReadTextureAnimationSet(p, top, &set);
    ReplaceSet(&sets->texture_animation, set);
    return p;
  }
  if (MatchesXKeyword(lexer, p, "LightAnimationSet ")) {
    LightAnimationSet* set = nullptr;
    p = ReadLightAnimationSet(p, &set);
    ReplaceSet(&sets->light_animation, set);
    return p;
  }
  if (MatchesXKeyword(lexer, p, "ParticleSet ")) {
    ParticleSet* set = nullptr;
    p = ReadParticleSet(p, &set);
    ReplaceSet(&sets->particle, set);
    return p;
  }
  if (MatchesXKeyword(lexer, p, "LookAtList ")) return ReadLookAtList(p);
  // For an unknown token the count is undone and the token alone is stepped over.
  --XLoad.objects_read;
  return next;
}

// Parses the text (comments blanked here) into a new top frame under parent and hands out the
// results. The text is the load's and stays alive until the skin pass is done.
int32_t LoadXBuffer(char* text, size_t length, Frame* parent, Frame** top_frame,
                    AnimationSet** animation_set, MaterialAnimationSet** material_animation_set,
                    TextureAnimationSet** texture_animation_set,
                    LightAnimationSet** light_animation_set, ParticleSet** particle_set,
                    SkinEnvelopeSet** skin_set) {
  BlankXComments(text, length);
  XLoad.lexer = MakeXLexer(text, length);
  Frame* top = nullptr;
  // If the top frame cannot be made, 0 is returned before anything is read.
  if (CreateFrame(parent, &top) != 0) return 0;
  char name[32];
  FormatXName(name, sizeof name, "_TopFrame_%d_", TopFrameCounter++);
  SetPrefixedName(AsObject(top), name);
  const Frame* reference = parent ? parent : SceneFrame;
  // The top frame starts at the origin of its parent, or of the scene root when there is no
  // parent.
  if (reference) SetFramePosition(top, reference, 0.0f, 0.0f, 0.0f);
  XLoad.top_frame = top;

  XLexer* lexer = &XLoad.lexer;
  // Scanning stops at the final byte, so a single trailing byte is never taken as the start of an
  // object.
  const char* last = length > 0 ? lexer->end - 1 : lexer->end;
  const char* p = lexer->begin;
  while (!lexer->failed) {
    p = SkipSeparatorsBounded(lexer, p, last);
    if (p >= last) break;
    p = ReadTopLevelObject(p, top);
  }
  // A text without a single object (empty, or cut before its first) is no model.
  if (XLoad.objects_read == 0) RefuseXText();
  SkinEnvelopeSet* skin = nullptr;
  // Skin weights are applied only after a whole parse. The material table and skin headers are
  // freed in both outcomes.
  if (!lexer->failed) ApplySkinWeights(top, &skin);
  FreeMaterialTable();
  XLoad.skin_headers.clear();
  XLoad.top_frame = nullptr;
  // On failure, everything the load made is released and no output is written.
  if (lexer->failed) {
    if (skin) ReleaseObject(skin);
    ReleaseSets(&XLoad.sets);
    ReleaseObject(top);
    return 0;
  }
  HandOut(top, top_frame);
  HandOut(XLoad.sets.animation, animation_set);
  HandOut(XLoad.sets.material_animation, material_animation_set);
  HandOut(XLoad.sets.texture_animation, texture_animation_set);
  HandOut(XLoad.sets.light_animation, light_animation_set);
  HandOut(XLoad.sets.particle, particle_set);
  HandOut(skin, skin_set);
  // Every set now belongs to its out pointer or has been released, so the load drops its own
  // pointers.
  XLoad.sets = XLoadSets{};
  return 1;
}

// The model file whole, from the ModelArchive when it is open (by file name and extension),
// else from disk; null when it cannot be had.
uint8_t* ReadModelText(const char* path, const char* file_name, uint32_t* size) {
  // The archive is searched by file name and extension alone, while the disk read uses the full
  // path. *size is written only on success.
  if (!ModelArchive.open) return ReadFileImage(path, size);
  const uint32_t length = GetPackArchiveEntrySize(ModelArchive.archive, file_name);
  uint8_t* block = AllocFileImage(length);
  if (block == nullptr) return nullptr;
  if (!ReadPackArchiveEntry(ModelArchive.archive, file_name, block, length)) {
    FreeFileImage(block);
    return nullptr;
  }
  *size = length;
  return block;
}

}  // namespace

int32_t LoadXFile(const char* path, const char* prefix, Frame* parent, Frame** top_frame,
                  AnimationSet** animation_set, MaterialAnimationSet** material_animation_set,
                  TextureAnimationSet** texture_animation_set,
                  LightAnimationSet** light_animation_set, ParticleSet** particle_set,
                  MorphAnimationSet** /*never written*/, SkinEnvelopeSet** skin_set) {
  if (path == nullptr) return 0;
  ResetLoadState(prefix);
  char file_name[kXNameSize] = "";
  if (path[0] != '\0') {
    char drive[_MAX_DRIVE], dir[_MAX_DIR], name[_MAX_FNAME], ext[_MAX_EXT];
    _splitpath(path, drive, dir, name, ext);
    // A ".xsi" file is refused before any reading or directory change.
    if (_stricmp(ext, ".xsi") == 0) return 0;
    char folder[_MAX_DRIVE + _MAX_DIR];
    FormatXName(folder, sizeof folder, "%s%s", drive, dir);
    SetCurrentDirectoryA(folder);
    FormatXName(file_name, sizeof file_name, "%s%s", name, ext);
  }
  uint32_t size = 0;
  uint8_t* text = ReadModelText(path, file_name, &size);
  if (text == nullptr) return 0;
  // The name is upper-cased before it is stored for the load.
  for (char* c = file_name; *c; ++c) *c = static_cast<char>(std::toupper(static_cast<uint8_t>(*c)));
  std::memcpy(XLoad.file_name, file_name, sizeof file_name);
  int32_t result = LoadXBuffer(reinterpret_cast<char*>(text), size, parent, top_frame,
                               animation_set, material_animation_set, texture_animation_set,
                               light_animation_set, particle_set, skin_set);
  // The file image is freed only after LoadXBuffer returns, and so after the skin pass that still
  // needed it.
  FreeFileImage(text);
  return result;
}

int32_t LoadXText(const char* text, const char* prefix, int32_t length, Frame* parent,
                  Frame** top_frame, AnimationSet** animation_set,
                  MaterialAnimationSet** material_animation_set,
                  TextureAnimationSet** texture_animation_set,
                  LightAnimationSet** light_animation_set, ParticleSet** particle_set,
                  MorphAnimationSet** /*never written*/, SkinEnvelopeSet** skin_set) {
  // Bad arguments return 0 before the load state is touched.
  if (length < 0 || (text == nullptr && length > 0)) return 0;
  ResetLoadState(prefix);
  // The text is copied because LoadXBuffer blanks comments in place, and the caller's text must
  // stay unchanged.
  std::vector<char> copy(text, text + length);
  return LoadXBuffer(copy.data(), copy.size(), parent, top_frame, animation_set,
                     material_animation_set, texture_animation_set, light_animation_set,
                     particle_set, skin_set);
}
