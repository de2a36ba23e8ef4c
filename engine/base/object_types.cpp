// The dispatch table of ReleaseObject and DrawObject: one row per type that has a destroy or a
// draw routine. A type joins by adding its row here (and its header above); the order of the
// rows does not matter.
#include "engine/anim/animation.h"
#include "engine/anim/animation_set.h"
#include "engine/anim/light_animation.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/base/object.h"
#include "engine/render/frame.h"
#include "engine/render/light.h"
#include "engine/render/material.h"
#include "engine/render/mesh.h"
#include "engine/render/polygon_buffer.h"
#include "engine/render/screen_vertex_buffer.h"
#include "engine/render/sprite.h"
#include "engine/render/texture.h"
#include "engine/render/uv_snapshot.h"

const ObjectTypeRow kObjectTypeRows[] = {
    {kTypeFrame, DestroyRoutineOf<DestroyFrame>, nullptr},
    {kTypeFrameArray, DestroyRoutineOf<DestroyFrameArray>, nullptr},
    {kTypeMaterial, DestroyRoutineOf<DestroyMaterial>, nullptr},
    {kTypeLight, DestroyRoutineOf<DestroyLight>, nullptr},
    {kTypeTexture, DestroyRoutineOf<DestroyTexture>, nullptr},
    {kTypeScreenVertexBuffer, DestroyRoutineOf<DestroyScreenVertexBuffer>,
     DrawRoutineOf<DrawScreenVertexBuffer>},
    {kTypeSprite, DestroyRoutineOf<DestroySprite>, nullptr},
    {kTypePolygonBuffer, DestroyRoutineOf<DestroyPolygonBuffer>, DrawRoutineOf<DrawPolygonBuffer>},
    {kTypeMesh, DestroyRoutineOf<DestroyMesh>, DrawRoutineOf<DrawMesh>},
    {kTypeMeshList, DestroyRoutineOf<DestroyMeshList>, DrawRoutineOf<DrawMeshList>},
    {kTypeUvSnapshot, DestroyRoutineOf<DestroyUvSnapshot>, nullptr},
    {kTypeAnimation, DestroyRoutineOf<DestroyAnimation>, nullptr},
    {kTypeAnimationSet, DestroyRoutineOf<DestroyAnimationSet>, nullptr},
    {kTypeMaterialAnimation, DestroyRoutineOf<DestroyMaterialAnimation>, nullptr},
    {kTypeMaterialAnimationSet, DestroyRoutineOf<DestroyMaterialAnimationSet>, nullptr},
    {kTypeLightAnimation, DestroyRoutineOf<DestroyLightAnimation>, nullptr},
    {kTypeLightAnimationSet, DestroyRoutineOf<DestroyLightAnimationSet>, nullptr},
};

const int kObjectTypeRowCount = sizeof(kObjectTypeRows) / sizeof(kObjectTypeRows[0]);
