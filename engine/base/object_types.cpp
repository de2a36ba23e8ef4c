// The dispatch table of ReleaseObject and DrawObject: one row per type that has a destroy or a
// draw routine. A type joins by adding its row here (and its header above); the order of the
// rows does not matter.
#include "engine/anim/animation.h"
#include "engine/anim/animation_set.h"
#include "engine/anim/blend_mesh.h"
#include "engine/anim/cloth.h"
#include "engine/anim/cloth_set.h"
#include "engine/anim/expression.h"
#include "engine/anim/jiggle_deformer.h"
#include "engine/anim/jiggle_deformer_set.h"
#include "engine/anim/light_animation.h"
#include "engine/anim/light_animation_set.h"
#include "engine/anim/material_animation.h"
#include "engine/anim/morph_animation.h"
#include "engine/anim/morph_animation_set.h"
#include "engine/anim/particle.h"
#include "engine/anim/particle_element.h"
#include "engine/anim/skin_envelope.h"
#include "engine/anim/skin_envelope_set.h"
#include "engine/anim/sprite_animation.h"
#include "engine/anim/texture_animation.h"
#include "engine/anim/texture_pattern_animation.h"
#include "engine/anim/vertex_constraint.h"
#include "engine/anim/vertex_constraint_set.h"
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
    {kTypeBlendMesh, DestroyRoutineOf<DestroyBlendMesh>, DrawRoutineOf<DrawBlendMesh>},
    {kTypeTextureAnimation, DestroyRoutineOf<DestroyTextureAnimation>, nullptr},
    {kTypeTextureAnimationSet, DestroyRoutineOf<DestroyTextureAnimationSet>, nullptr},
    {kTypeSpriteAnimation, DestroyRoutineOf<DestroySpriteAnimation>, nullptr},
    {kTypeSpriteAnimationSet, DestroyRoutineOf<DestroySpriteAnimationSet>, nullptr},
    {kTypeTexturePatternAnimation, DestroyRoutineOf<DestroyTexturePatternAnimation>, nullptr},
    {kTypeTexturePatternAnimationSet, DestroyRoutineOf<DestroyTexturePatternAnimationSet>,
     nullptr},
    {kTypeMaterialAnimation, DestroyRoutineOf<DestroyMaterialAnimation>, nullptr},
    {kTypeMaterialAnimationSet, DestroyRoutineOf<DestroyMaterialAnimationSet>, nullptr},
    {kTypeLightAnimation, DestroyRoutineOf<DestroyLightAnimation>, nullptr},
    {kTypeLightAnimationSet, DestroyRoutineOf<DestroyLightAnimationSet>, nullptr},
    {kTypeJiggleDeformer, DestroyRoutineOf<DestroyJiggleDeformer>, nullptr},
    {kTypeJiggleDeformerSet, DestroyRoutineOf<DestroyJiggleDeformerSet>, nullptr},
    {kTypeCloth, DestroyRoutineOf<DestroyCloth>, nullptr},
    {kTypeClothSet, DestroyRoutineOf<DestroyClothSet>, nullptr},
    {kTypeSkinEnvelope, DestroyRoutineOf<DestroySkinEnvelope>, nullptr},
    {kTypeSkinEnvelopeSet, DestroyRoutineOf<DestroySkinEnvelopeSet>, nullptr},
    {kTypeVertexConstraint, DestroyRoutineOf<DestroyVertexConstraint>, nullptr},
    {kTypeVertexConstraintSet, DestroyRoutineOf<DestroyVertexConstraintSet>, nullptr},
    {kTypeMorphAnimation, DestroyRoutineOf<DestroyMorphAnimation>, nullptr},
    {kTypeMorphAnimationSet, DestroyRoutineOf<DestroyMorphAnimationSet>, nullptr},
    {kTypeExpressionController, DestroyRoutineOf<DestroyExpressionController>, nullptr},
    {kTypeParticle, DestroyRoutineOf<DestroyParticle>, nullptr},
    {kTypeParticleElement, DestroyRoutineOf<DestroyParticleElement>, nullptr},
    {kTypeParticleSet, DestroyRoutineOf<DestroyParticleSet>, nullptr},
};

const int kObjectTypeRowCount = sizeof(kObjectTypeRows) / sizeof(kObjectTypeRows[0]);
