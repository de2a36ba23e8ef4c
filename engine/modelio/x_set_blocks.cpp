/*
 * Writes the set blocks of the .x text (material, texture and light animation sets, and the
 * LookAtList) from the objects in memory, through XOutputLine. A set block opens with
 * WriteBlockHeader and writes one member block for each non-null member. Each member block starts
 * with a reference line naming what the member drives, and for material and light members it then
 * has its keys, walked by ForEachLinkedKey. Closing '}' lines repeat the opening indentation, one
 * space per level. Names are printed with %.63s, so at most 63 bytes of any name reach the output.
 */
#include "engine/modelio/x_set_blocks.h"

#include "engine/anim/light_animation.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/texture_animation.h"
#include "engine/base/engine_math.h"
#include "engine/base/name_registry.h"
#include "engine/platform/texts_sjis.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"

namespace {

// Object names are at most 63 bytes and zero-terminated; the precision keeps a damaged one in
// its field.
const char* NameOf(const EngineObject* object) {
  // A null object gives the empty name, so a reference line prints "{}" and a header prints no
  // name.
  return object ? object->name : "";
}

void WriteLightKey(XTextOutput* out, float time, const D3DLIGHT7& l) {
  XOutputLine(out, "  LightAnimationKey {\r\n");
  // Only the whole part of the float time is written, so a key at 2.9 is written back as 2.
  XOutputLine(out, "   %d;\r\n", TruncToInt(time));
  XOutputLine(out, "   %1.6f;%1.6f;%1.6f;;\r\n", l.dcvDiffuse.r, l.dcvDiffuse.g, l.dcvDiffuse.b);
  XOutputLine(out, "   %1.6f;;\r\n", l.dvRange);
  // Only the first two attenuation terms are written, and dvAttenuation2 is left out.
  XOutputLine(out, "   %1.6f;%1.6f;;\r\n", l.dvAttenuation0, l.dvAttenuation1);
  XOutputLine(out, "  }\r\n");
}

// Walks a linked key list in time order, never more than its count.
template <typename Key, typename Visit>
void ForEachLinkedKey(const LinkedKeys<Key>& keys, Visit visit) {
  const Key* key = keys.first;
  // The walk stops at a null link or after key_count keys, whichever comes first, so links that
  // run past the count or loop never write more than key_count keys.
  for (uint32_t i = 0; key && i < keys.key_count; ++i, key = key->next) visit(*key);
}

}  // namespace

void WriteMaterialKeyBlock(XTextOutput* out, const char* keyword, int32_t time,
                           const D3DMATERIAL7& m) {
  XOutputLine(out, "  %s {\r\n", keyword);
  XOutputLine(out, "   %d;\r\n", time);
  XOutputLine(out, "   %1.6f;%1.6f;%1.6f;%1.6f;;\r\n", m.diffuse.r, m.diffuse.g, m.diffuse.b,
              m.diffuse.a);
  XOutputLine(out, "   %1.6f;\r\n", m.power);
  XOutputLine(out, "   %1.6f;%1.6f;%1.6f;;\r\n", m.specular.r, m.specular.g, m.specular.b);
  XOutputLine(out, "   %1.6f;%1.6f;%1.6f;;\r\n", m.emissive.r, m.emissive.g, m.emissive.b);
  XOutputLine(out, "  }\r\n");
}

void WriteReferenceLine(XTextOutput* out, const char* indent, const EngineObject* object,
                        const char* tail) {
  XOutputLine(out, "%s{%.63s}%s\r\n", indent, NameOf(object), tail);
}

void WriteBlockHeader(XTextOutput* out, const char* indent, const char* keyword,
                      const EngineObject* object) {
  const char* name = NameOf(object);
  // With an empty name the name token is dropped, giving "Keyword {" with a single space.
  if (name[0]) {
    XOutputLine(out, "%s%s %.63s {\r\n", indent, keyword, name);
  } else {
    XOutputLine(out, "%s%s {\r\n", indent, keyword);
  }
}

void WriteMaterialAnimationSetBlock(XTextOutput* out, const MaterialAnimationSet* set) {
  WriteBlockHeader(out, "", "MaterialAnimationSet", HeaderOf(set));
  for (uint32_t i = 0; i < set->member_count; ++i) {
    const MaterialAnimation* member = set->members[i];
    // Null member slots are skipped entirely, so fewer member blocks than member_count can be
    // written.
    if (!member) continue;
    WriteBlockHeader(out, " ", "MaterialAnimation", HeaderOf(member));
    WriteReferenceLine(out, "  ", HeaderOf(member->material), "");
    ForEachLinkedKey(member->keys, [out](const MaterialAnimationKey& key) {
      WriteMaterialKeyBlock(out, "MaterialAnimationKey", TruncToInt(key.time), key.material);
    });
    XOutputLine(out, " }\r\n");
  }
  XOutputLine(out, "}\r\n");
}

void WriteTextureAnimationSetBlock(XTextOutput* out, const TextureAnimationSet* set) {
  WriteBlockHeader(out, "", "TextureAnimationSet", HeaderOf(set));
  for (uint32_t i = 0; i < set->member_count; ++i) {
    const TextureAnimation* a = set->members[i];
    if (!a) continue;
    WriteBlockHeader(out, " ", "TextureAnimation", HeaderOf(a));
    // The frame reference line ends with a // comment, which the reader blanks along with the
    // other comments.
    XOutputLine(out, "  {%.63s}\t//%s\r\n", NameOf(HeaderOf(a->frame)), kXTexAnimFrameComment);
    // In the order the reader takes them.
    const struct {
      int32_t value;
      const char* comment;
    } fields[] = {
        {a->mode, kXTexAnimModeComment},
        {a->columns, kXTexAnimColumnsComment},
        {a->rows, kXTexAnimRowsComment},
        {a->direction, kXTexAnimDirectionComment},
        {a->start_pattern, kXTexAnimStartComment},
        {a->end_pattern, kXTexAnimEndComment},
        {a->wait, kXTexAnimWaitComment},
        {a->stop_flag, kXTexAnimStopComment},
        {a->parameter1, kXTexAnimParameter1Comment},
        {a->parameter2, kXTexAnimParameter2Comment},
    };
    // Each of the ten integers goes on its own line in the order of the fields table. Reordering
    // the table changes which value the reader assigns to mode, columns and the rest.
    for (const auto& field : fields) {
      XOutputLine(out, "  %d;\t\t\t\t//%s\r\n", field.value, field.comment);
    }
    XOutputLine(out, " }\r\n");
  }
  XOutputLine(out, "}\r\n");
}

void WriteLightAnimationSetBlock(XTextOutput* out, const LightAnimationSet* set) {
  WriteBlockHeader(out, "", "LightAnimationSet", HeaderOf(set));
  for (uint32_t i = 0; i < set->member_count; ++i) {
    const LightAnimation* member = set->members[i];
    if (!member) continue;
    WriteBlockHeader(out, " ", "LightAnimation", HeaderOf(member));
    // The reference names the frame that holds the light. A member with no light, or a light with
    // no frame, writes "{}".
    const Frame* holder = member->light ? member->light->frame : nullptr;
    WriteReferenceLine(out, "  ", HeaderOf(holder), "");
    ForEachLinkedKey(member->keys, [out](const LightAnimationKey& key) {
      WriteLightKey(out, key.time, key.light);
    });
    XOutputLine(out, " }\r\n");
  }
  XOutputLine(out, "}\r\n");
}

void WriteLookAtListBlock(XTextOutput* out) {
  XOutputLine(out, "LookAtList {\r\n");
  // Entry 0 is never listed, and a null entries array writes an empty LookAtList.
  for (int32_t i = 1; NameRegistry.entries && i < NameRegistry.count; ++i) {
    const NameEntry& entry = NameRegistry.entries[i];
    // Both the entry's type and the object's own type must be frame before the reinterpret_cast
    // below. Unnamed entries are skipped because the line prints the registry name.
    if (!entry.name[0] || !entry.object || entry.type_id != kTypeFrame ||
        entry.object->type_id != kTypeFrame) {
      continue;
    }
    const Frame* frame = reinterpret_cast<const Frame*>(entry.object);
    // Only frames with both a visual and face_camera set are listed.
    if (frame->visual && frame->face_camera) XOutputLine(out, " {%.63s};\r\n", entry.name);
  }
  XOutputLine(out, "}\r\n");
}
