/*
 * Moves a lighting context between following a scene object and holding a sphere of its own, with
 * kHasSceneObj deciding which is read.
 */
#include "framework/core/graphics/lighting_context.h"

#include "framework/core/scene_obj.h"

namespace TULM {

LightingContext::LightingContext(std::uint32_t flags) : m_boundingSphere{{0.0f, 0.0f, 0.0f}, 0.0f}, m_Flags(flags) {}

void LightingContext::SetSceneObj(SceneObj* sceneObject) {
  if (sceneObject == nullptr) {
    if ((m_Flags & kHasSceneObj) != 0) {
      // Copied out first: the sphere shares the pointer's storage in the union.
      SceneObj* held = m_pSceneObj;
      m_boundingSphere = held->m_worldBoundingSphere;
      m_Flags &= ~kHasSceneObj;
    }
    return;
  }
  m_pSceneObj = sceneObject;
  m_Flags |= kHasSceneObj;
}

ZwSphere LightingContext::GetSphere() const {
  return (m_Flags & kHasSceneObj) != 0 ? m_pSceneObj->m_worldBoundingSphere : m_boundingSphere;
}

}  // namespace TULM
