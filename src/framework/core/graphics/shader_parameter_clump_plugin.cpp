/*
 * Keeps one float in each clump as an engine extension: attaching stores the offset the engine
 * assigns, and the accessor uses it to reach the float.
 */
#include "framework/core/graphics/shader_parameter_clump_plugin.h"

#include "engine/core/class_registration.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"

namespace TULM::ShaderParams::Runtime {

std::int32_t g_iShaderParameterClumpOffset = -1;

namespace {

void* Construct(void* clump, std::int32_t offset, std::int32_t) {
  *_zwPluginData<float>(clump, offset) = 0.0f;
  return clump;
}

void* Copy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  *_zwPluginData<float>(dst, offset) = *_zwPluginData<float>(src, offset);
  return dst;
}

}  // namespace

bool ShaderParameterClumpPlugin_Attach() {
  g_iShaderParameterClumpOffset = ZpClumpRegisterPlugin(static_cast<std::int32_t>(sizeof(float)),
                                                        kShaderParameterClumpPluginID, &Construct, nullptr, &Copy);
  // Lets the engine reset the offset when it terminates, so an old one is not used afterwards.
  _zwEngineResetOffsetAtTerm(&g_iShaderParameterClumpOffset);
  return true;
}

float* ShaderParameterClumpPlugin_GetBruise(ZpClump* clump) {
  // Offsets of 0 or below count as unregistered, which covers the initial -1.
  if (clump == nullptr || g_iShaderParameterClumpOffset <= 0) return nullptr;
  return _zwPluginData<float>(clump, g_iShaderParameterClumpOffset);
}

}  // namespace TULM::ShaderParams::Runtime
