/*
 * Gives each atomic a small record that ties it to the zone mesh drawing it. ZonePlugin_Attach
 * must run first: it reserves the space and stores the offset through which the other functions
 * reach the record, and it hands the alpha lookup to the material pipeline.
 */
#include "framework/core/graphics/zone_plugin.h"

#include "engine/core/atomic.h"
#include "engine/core/class_registration.h"
#include "engine/core/engine.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/zone_mesh.h"

namespace TULM::Modules {

namespace {

std::int32_t g_zonePluginOffset = 0;

void* Construct(void* atomic, std::int32_t offset, std::int32_t) {
  *_zwPluginData<ZonePluginData>(atomic, offset) = ZonePluginData{nullptr, ZwV3d{0.0f, 0.0f, 0.0f}};
  return atomic;
}

void* Copy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  ZonePluginData& to = *_zwPluginData<ZonePluginData>(dst, offset);
  // The copy is not in the source's zone mesh, so its alpha reads 255 until an owner is set.
  to.opZoneMesh = nullptr;
  to.sTranslation = _zwPluginData<ZonePluginData>(src, offset)->sTranslation;
  return dst;
}

}  // namespace

bool ZonePlugin_Attach() {
  g_zonePluginOffset = ZpAtomicRegisterPlugin(static_cast<std::int32_t>(sizeof(ZonePluginData)), kZonePluginID,
                                              &Construct, nullptr, &Copy);
  _zwEngineResetOffsetAtTerm(&g_zonePluginOffset);
  // A fading zone's alpha reaches the constant colour of its meshes.
  gMaterialPipelineHooks.zoneEntityAlpha = &ZonePlugin_EntityAlpha;
  return g_zonePluginOffset > 0;
}

std::uint8_t ZonePlugin_EntityAlpha(ZpAtomic* atomic) {
  const ZonePluginData* zone = ZonePlugin_GetData(atomic);
  if (zone == nullptr || zone->opZoneMesh == nullptr) return 255;
  const std::int32_t alpha = zone->opZoneMesh->m_AlphaVal;
  // Clamped before the narrowing cast: 300 gives 255, where a bare cast would wrap to 44.
  return static_cast<std::uint8_t>(alpha < 0 ? 0 : (alpha > 255 ? 255 : alpha));
}

ZonePluginData* ZonePlugin_GetData(ZpAtomic* atomic) {
  if (atomic == nullptr || g_zonePluginOffset <= 0) return nullptr;
  return _zwPluginData<ZonePluginData>(atomic, g_zonePluginOffset);
}

}  // namespace TULM::Modules
