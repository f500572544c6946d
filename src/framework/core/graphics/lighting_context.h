#pragma once
// An object's lighting: the (at most four) lights chosen for it with their
// attenuated colours, its ambient colour, and the position the choice was
// made for. The object is either a scene object, whose bounding sphere is
// read at each selection, or a sphere held in the context (flag 0x08 says which).
#include <cstdint>

#include "engine/core/light.h"
#include "engine/core/vector.h"
#include "framework/core/graphics/light_ref.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"

namespace TULM {

class SceneObj;

class LightingContext {
 public:
  static constexpr std::uint32_t kMaxLights = 4;

  // m_Flags.
  enum : std::uint32_t {
    kStaticLit = 0x01,      // lit by the scene's static lights
    kHasDynamic = 0x02,     // the result holds dynamic lights: recompute next time
    kAmbientInit = 0x04,    // the ambient colour was initialised
    kHasSceneObj = 0x08,    // position and radius come from the scene object
    kNoInsideTest = 0x10,   // skip the inside/outside test
  };

  struct LightInfo {
    ZwRGBAReal attenRgb{0.0f, 0.0f, 0.0f, 0.0f};  // colour after attenuation
    float falloff = 0.0f;                          // the attenuation factor
    Framework::ZpLightRef pLight;
  };

  explicit LightingContext(std::uint32_t flags);
  LightingContext(const LightingContext&) = delete;
  LightingContext& operator=(const LightingContext&) = delete;

  // A scene object to follow; null while one is held keeps its bounding
  // sphere in the context instead.
  void SetSceneObj(SceneObj* sceneObject);
  SceneObj* GetSceneObj() const { return (m_Flags & kHasSceneObj) != 0 ? m_pSceneObj : nullptr; }
  // The object's bounding sphere: the scene object's or the context's own.
  ZwSphere GetSphere() const;
  void SetBoundingSphere(const ZwSphere& sphere) {
    m_Flags &= ~kHasSceneObj;
    m_boundingSphere = sphere;
  }

  union {
    SceneObj* m_pSceneObj;
    ZwSphere m_boundingSphere;
  };
  std::uint32_t m_LightCount = 0;
  LightInfo m_lights[kMaxLights];
  std::uint32_t m_Flags;
  ZwRGBAReal m_ambient{0.0f, 0.0f, 0.0f, 0.0f};
  ZwV3d m_prevObjPos{0.0f, 0.0f, 0.0f};
};

}  // namespace TULM
