// The set objects of a model text that animate what the load made: AnimationSet,
// MaterialAnimationSet, TextureAnimationSet and LightAnimationSet, and the LookAtList.
//
// A member whose reference names nothing it can animate (an Animation without a frame
// reference, a MaterialAnimation without its Material, a LightAnimation whose frame is missing
// or has no light, a TextureAnimation whose frame is missing) is read and left out of its set.
#include <host/d3dx.h>

#include <cmath>

#include "engine/anim/animation.h"
#include "engine/anim/animation_set.h"
#include "engine/anim/light_animation.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/texture_animation.h"
#include "engine/modelio/x_load_state.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"

namespace {

// The body of a set: member objects of one keyword until the set's '}'. read gives the member
// (null: left out), which the set takes with its own reference.
template <typename Set, typename Member, typename Read, typename Add>
const char* ReadSetBody(const char* p, Set* set, const char* keyword, Read read, Add add) {
  XLexer* lexer = &XLoad.lexer;
  while (true) {
    p = SkipSeparators(lexer, p);
    if (lexer->failed) return p;
    if (*p == '}') return p + 1;
    if (!MatchesXKeyword(lexer, p, keyword)) {
      p = SkipUnknownXItem(lexer, p);
      continue;
    }
    Member* member = nullptr;
    p = read(p, &member);
    if (member) {
      add(set, member);
      ReleaseObject(member);
    }
  }
}

// Creates the set and reads its body from the keyword at p.
template <typename Set, typename Member, typename Read, typename Add>
const char* ReadSet(const char* p, Set** out, int32_t (*create)(Set**), const char* keyword,
                    Read read, Add add) {
  *out = nullptr;
  char name[kXNameSize];
  p = ReadXObjectStart(&XLoad.lexer, p, name, sizeof name);
  Set* set = nullptr;
  if (create(&set) != 0) {
    RefuseXText();
    return p;
  }
  *out = set;
  return ReadSetBody<Set, Member>(p, set, keyword, read, add);
}

// The items of a member body after its reference: key objects of one keyword until the '}'.
template <typename Read>
const char* ReadKeys(const char* p, const char* keyword, Read read) {
  XLexer* lexer = &XLoad.lexer;
  while (true) {
    p = SkipSeparators(lexer, p);
    if (lexer->failed) return p;
    if (*p == '}') return p + 1;
    p = MatchesXKeyword(lexer, p, keyword) ? read(p) : SkipUnknownXItem(lexer, p);
  }
}

void AddAnimationKey(void* context, int32_t type, float time, const float* v) {
  Animation* animation = static_cast<Animation*>(context);
  switch (type) {
    case 0: {
      const D3DXQUATERNION q(v[1], v[2], v[3], -v[0]);  // written w, x, y, z
      AddAnimationRotationKey(animation, time, &q);
      break;
    }
    case 1: AddAnimationScaleKey(animation, time, v[0], v[1], v[2]); break;
    case 2: AddAnimationPositionKey(animation, time, v[0], v[1], v[2]); break;
    case 4: {
      // A matrix key is a rotation, a scale (the row lengths) and a position (the last row).
      D3DXMATRIX m;
      for (int i = 0; i < 16; ++i) m(i / 4, i % 4) = v[i];
      D3DXQUATERNION q;
      D3DXQuaternionRotationMatrix(&q, &m);
      AddAnimationRotationKey(animation, time, &q);
      float scale[3];
      for (int r = 0; r < 3; ++r)
        scale[r] = std::sqrt(v[4 * r] * v[4 * r] + v[4 * r + 1] * v[4 * r + 1] +
                             v[4 * r + 2] * v[4 * r + 2]);
      AddAnimationScaleKey(animation, time, scale[0], scale[1], scale[2]);
      AddAnimationPositionKey(animation, time, v[12], v[13], v[14]);
      break;
    }
    default: break;
  }
}

}  // namespace

const char* ReadAnimation(const char* p, Frame* /*top_frame*/, Animation** out) {
  *out = nullptr;
  XLexer* lexer = &XLoad.lexer;
  char name[kXNameSize];
  const char* body = ReadXObjectStart(lexer, p, name, sizeof name);
  Animation* animation = nullptr;
  if (CreateAnimation(&animation) != 0) {
    RefuseXText();
    return body;
  }
  SetAnimationLoop(animation, 1);
  // First pass: the frame reference, wherever it stands among the keys.
  bool bound = false;
  for (p = body; !lexer->failed;) {
    p = SkipSeparators(lexer, p);
    if (lexer->failed || *p == '}') break;
    if (*p != '{') {  // a key block (or another object) before the reference: passed over
      p = SkipXObject(lexer, p);
      continue;
    }
    p = ReadXReference(lexer, p, name, sizeof name);
    Frame* frame = FindPrefixedFrame(name);
    SetAnimationTargetFrame(animation, frame);  // no such frame: SceneFrame
    if (frame) ReleaseObject(frame);
    bound = true;
    break;
  }
  // Second pass: the keys.
  static const int32_t kValues[5] = {4, 3, 3, 0, 16};
  p = ReadKeys(body, "AnimationKey ", [animation](const char* key) {
    return ReadXKeyBlock(key, kValues, AddAnimationKey, animation);
  });
  if (bound && !lexer->failed) {
    *out = animation;
  } else {
    ReleaseObject(animation);
  }
  return p;
}

const char* ReadAnimationSet(const char* p, Frame* top_frame, AnimationSet** out) {
  return ReadSet<AnimationSet, Animation>(
      p, out, CreateAnimationSet, "Animation ",
      [top_frame](const char* q, Animation** member) { return ReadAnimation(q, top_frame, member); },
      AddAnimationToSet);
}

const char* ReadMaterialAnimation(const char* p, MaterialAnimation** out) {
  *out = nullptr;
  XLexer* lexer = &XLoad.lexer;
  char name[kXNameSize];
  p = ReadXObjectStart(lexer, p, name, sizeof name);
  MaterialAnimation* animation = nullptr;
  if (CreateMaterialAnimation(&animation) != 0) {
    RefuseXText();
    return p;
  }
  p = ReadXReference(lexer, p, name, sizeof name);
  Material* material = FindXMaterial(name);
  if (material) {
    SetMaterialAnimationMaterial(animation, material);  // copies the Material into key 0
    ReleaseObject(material);
  }
  p = ReadKeys(p, "MaterialAnimationKey ", [animation](const char* key) {
    float time = 0;
    D3DMATERIAL7 data;
    key = ReadXMaterialKey(key, &time, &data);
    if (!XLoad.lexer.failed) AddMaterialAnimationKey(animation, time, &data);
    return key;
  });
  if (material && !lexer->failed) {
    *out = animation;
  } else {
    ReleaseObject(animation);
  }
  return p;
}

const char* ReadMaterialAnimationSet(const char* p, MaterialAnimationSet** out) {
  return ReadSet<MaterialAnimationSet, MaterialAnimation>(
      p, out, CreateMaterialAnimationSet, "MaterialAnimation ", ReadMaterialAnimation,
      AddMaterialAnimationToSet);
}

const char* ReadTextureAnimation(const char* p, Frame* /*top_frame*/, TextureAnimationSet* set) {
  XLexer* lexer = &XLoad.lexer;
  char name[kXNameSize];
  p = ReadXObjectStart(lexer, p, name, sizeof name);
  p = ReadXReference(lexer, p, name, sizeof name);
  int32_t v[10];
  for (int32_t& value : v) p = ReadInt(lexer, p, &value);
  p = SkipXObjectBody(lexer, p);
  Frame* frame = FindPrefixedFrame(name);
  if (lexer->failed || !frame) {
    if (frame) ReleaseObject(frame);
    return p;
  }
  const int32_t type = GetObjectType(frame->visual);
  TextureAnimation* animation = nullptr;
  if ((type == kTypeMesh || type == kTypeMeshList) && CreateTextureAnimation(&animation) == 0) {
    SnapshotFrameMeshes(frame, animation->snapshot_count, animation->snapshots);
    animation->frame = frame;
    animation->mode = v[0];
    animation->columns = v[1];
    animation->rows = v[2];
    animation->direction = v[3];
    animation->start_pattern = v[4];
    animation->end_pattern = v[5];
    animation->wait = v[6];
    animation->stop_flag = v[7];
    animation->parameter1 = v[8];
    animation->parameter2 = v[9];
    AddTextureAnimationToSet(set, animation);
    ReleaseObject(animation);
  }
  ReleaseObject(frame);
  return p;
}

const char* ReadTextureAnimationSet(const char* p, Frame* top_frame, TextureAnimationSet** out) {
  // Its reader adds a member itself (a frame without a mesh adds none).
  return ReadSet<TextureAnimationSet, TextureAnimation>(
      p, out, CreateTextureAnimationSet, "TextureAnimation ",
      [top_frame, out](const char* q, TextureAnimation** member) {
        *member = nullptr;
        return ReadTextureAnimation(q, top_frame, *out);
      },
      AddTextureAnimationToSet);
}

const char* ReadLightAnimation(const char* p, LightAnimation** out) {
  *out = nullptr;
  XLexer* lexer = &XLoad.lexer;
  char name[kXNameSize];
  p = ReadXObjectStart(lexer, p, name, sizeof name);
  LightAnimation* animation = nullptr;
  if (CreateLightAnimation(&animation) != 0) {
    RefuseXText();
    return p;
  }
  p = ReadXReference(lexer, p, name, sizeof name);
  Frame* frame = FindPrefixedFrame(name);
  Light* light = frame ? frame->light : nullptr;
  D3DLIGHT7 key = {};
  if (light) {
    SetLightAnimationLight(animation, light);  // copies its record into key 0
    GetLightData(light, &key);
  }
  if (frame) ReleaseObject(frame);
  // The record carries over from key to key: what a key does not give keeps the light's value.
  p = ReadKeys(p, "LightAnimationKey ", [animation, &key](const char* q) {
    XLexer* lexer = &XLoad.lexer;
    char unused[kXNameSize];
    q = ReadXObjectStart(lexer, q, unused, sizeof unused);
    int32_t time = 0;
    float v[6];
    q = ReadInt(lexer, q, &time);
    for (float& value : v) q = ReadFloat(lexer, q, &value);
    key.dcvDiffuse.r = v[0];
    key.dcvDiffuse.g = v[1];
    key.dcvDiffuse.b = v[2];
    key.dvRange = v[3] >= 0.0f && v[3] < 100000.0f ? v[3] : 99999.0f;
    key.dvAttenuation0 = v[4];
    key.dvAttenuation1 = v[5];
    key.dvAttenuation2 = 0.0f;
    if (!lexer->failed) AddLightAnimationKey(animation, static_cast<float>(time), &key);
    return SkipXObjectBody(lexer, q);
  });
  if (light && !lexer->failed) {
    *out = animation;
  } else {
    ReleaseObject(animation);
  }
  return p;
}

const char* ReadLightAnimationSet(const char* p, LightAnimationSet** out) {
  return ReadSet<LightAnimationSet, LightAnimation>(
      p, out, CreateLightAnimationSet, "LightAnimation ", ReadLightAnimation,
      AddLightAnimationToSet);
}

const char* ReadLookAtList(const char* p) {
  XLexer* lexer = &XLoad.lexer;
  char name[kXNameSize];
  p = ReadXObjectStart(lexer, p, name, sizeof name);
  while (true) {
    p = SkipSeparators(lexer, p);
    if (lexer->failed) return p;
    if (*p == '}') return p + 1;
    if (*p != '{') {
      p = SkipUnknownXItem(lexer, p);
      continue;
    }
    p = ReadXReference(lexer, p, name, sizeof name);
    Frame* frame = FindPrefixedFrame(name);
    if (frame) {
      frame->face_camera = 1;
      ReleaseObject(frame);
    }
  }
}
