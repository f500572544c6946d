#include "framework/core/graphics/lighting_manager.h"

#include "engine/core/frame.h"
#include "engine/core/matrix.h"

namespace TULM {

bool LightingManager::CalcObjectLighting(LightingContext*, LightingContext*) { return false; }

void LightingManager::SetShadowCastingLightDir(const ZwV3d& dir) {
  if (m_shadowCastingLight == nullptr) return;
  ZwFrame* frame = ZpLightGetFrame(m_shadowCastingLight);
  if (frame == nullptr) return;
  ZwFrameGetMatrix(frame)->at = dir;
  ZwFrameUpdateObjects(frame);
}

void LightingManager::AddGlobalLight(ZpLight* light) {
  if (light != nullptr && m_globalLights.Find(light) < 0) m_globalLights.Add(light);
}

}  // namespace TULM
