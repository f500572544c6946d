/*
 * Adds the game's record to every engine light and hands out pointers to it.
 * TULMLightingPlugin_Attach asks the engine for the space and keeps the offset it answers; after
 * that Construct and Copy maintain the record inside the light, and TULMLightingPlugin_GetData
 * finds it from the light and that offset.
 */
#include "framework/core/graphics/tulm_lighting_plugin.h"

#include "engine/core/class_registration.h"
#include "engine/core/engine.h"
#include "engine/core/light.h"

namespace TULM {

std::int32_t g_iTULMLightingPluginDataOffset = -1;

namespace {

TULMLightingPluginData& DataAt(void* light, std::int32_t offset) {
  return *_zwPluginData<TULMLightingPluginData>(light, offset);
}

void* Construct(void* light, std::int32_t offset, std::int32_t) {
  DataAt(light, offset) = TULMLightingPluginData{nullptr, 0.0f, 0.0f, 0.0f, nullptr, 0};
  return light;
}

// Every field but the tree links, which belong to the source light.
void* Copy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  TULMLightingPluginData& to = DataAt(dst, offset);
  const TULMLightingPluginData& from = *_zwPluginData<TULMLightingPluginData>(src, offset);
  to.m_weight = from.m_weight;
  to.m_fullbrightCosAngle = from.m_fullbrightCosAngle;
  to.m_fullbrightRadius = from.m_fullbrightRadius;
  // The copy refers to the same game light as the source, and no reference is counted for it here.
  to.m_tulmLight = from.m_tulmLight;
  to.m_flags = from.m_flags;
  return dst;
}

}  // namespace

// A negative offset is the engine's failure answer too.
bool TULMLightingPlugin_Attach() {
  g_iTULMLightingPluginDataOffset = ZpLightRegisterPlugin(static_cast<std::int32_t>(sizeof(TULMLightingPluginData)),
                                                          kTULMLightingPluginID, &Construct, nullptr, &Copy);
  _zwEngineResetOffsetAtTerm(&g_iTULMLightingPluginDataOffset);
  return g_iTULMLightingPluginDataOffset > 0;
}

TULMLightingPluginData* TULMLightingPlugin_GetData(ZpLight* light) {
  // Offset 0 is refused with the negative ones because it would be the light's own first bytes.
  if (light == nullptr || g_iTULMLightingPluginDataOffset <= 0) return nullptr;
  return &DataAt(light, g_iTULMLightingPluginDataOffset);
}

}  // namespace TULM
