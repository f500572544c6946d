#pragma once
// Per-object lighting, the shadow-casting light and the world-wide light
// list. Light tables are not built yet: an object's lighting finds no lights.
#include "engine/core/light.h"
#include "foundation/array.h"
#include "foundation/singleton.h"

struct ZpLight;
struct ZwV3d;

namespace TULM {

class LightingContext;

class LightingManager : public Singleton<LightingManager> {
 public:
  LightingManager() = default;

  // Computes the object's lighting into `context` (`parent` may be null);
  // true when the context ends with at least one light.
  bool CalcObjectLighting(LightingContext* context, LightingContext* parent);

  // Writes `dir` into the at row of the shadow-casting light's frame
  // matrix; nothing without such a light (or without a frame).
  void SetShadowCastingLightDir(const ZwV3d& dir);
  // Adds a light to the world-wide list (once).
  void AddGlobalLight(ZpLight* light);
  const Array<ZpLight*>& GetGlobalLights() const { return m_globalLights; }

  ZpLight* m_shadowCastingLight = nullptr;
  ZwRGBAReal m_shadowCastingLightColor{1.0f, 1.0f, 1.0f, 1.0f};
  bool m_bDisableLightCache = false;

 private:
  Array<ZpLight*> m_globalLights;
};

}  // namespace TULM
