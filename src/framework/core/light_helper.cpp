/*
 * Tears down a light and its frame in dependency order, with the light itself destroyed last.
 */
#include "framework/core/light_helper.h"

#include "framework/core/frame_helper.h"
#include "framework/core/graphics/light_ref.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/scene_manager.h"

namespace PXD::LightHelper {

void Destroy(ZpLight* light) {
  if (light == nullptr) return;
  if (ZwFrame* frame = ZpLightGetFrame(light)) {
    while (frame->child != nullptr) FrameHelper::RemoveChildFrame(frame->child);
    if (ZwFrameGetParent(frame) != nullptr) ZwFrameRemoveChild(frame);
    ZpLightSetFrame(light, nullptr);
    ZwFrameDestroy(frame);
  }
  // Read while the light still exists: its in-world flag decides whether the scene must drop the
  // light, which has to happen before ZpLightDestroy.
  const TULM::TULMLightingPluginData* data = TULM::TULMLightingPlugin_GetData(light);
  if (data != nullptr && (data->m_flags & TULM::kTULMLightInWorld) != 0) {
    if (TULM::SceneManager* scene = TULM::SceneManager::GetSingletonPtr()) scene->RemoveLightFromScene(light, nullptr);
  }
  ZpLightDestroy(light);
}

}  // namespace PXD::LightHelper
