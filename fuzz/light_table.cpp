// Fuzz target for the light-table reader ("LightTOC", version 1): the input
// is the resource image. A table the reader accepts makes its game lights;
// an object is lit among them, and unloading the table must leave no light.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/device.h"
#include "engine/core/engine.h"
#include "framework/core/graphics/light_ref.h"
#include "framework/core/graphics/tulm_lighting_plugin.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/lighting_manager.h"
#include "plugin_fuzz_support.h"

namespace {

using pluginfuzz::Check;

bool Setup() {
  pluginfuzz::RegisterNullDevice();
  if (!pluginfuzz::InitEngine() || !TULM::TULMLightingPlugin_Attach()) return false;
  TULM::Framework::ZpLightRefPlugin_Attach();
  return pluginfuzz::OpenEngine();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  Check(ready);
  static TULM::LightingManager manager;
  // An exactly sized copy, so any read past the input is seen.
  std::vector<std::uint8_t> image(data, data + size);
  TULM::LightTocListNode* list = manager.LoadLightTable(image.data(), image.size());
  TULM::LightingContext context(TULM::LightingContext::kStaticLit);
  context.SetBoundingSphere(ZwSphere{{1.0f, 2.0f, 3.0f}, 2.0f});
  manager.CalcObjectLighting(&context, nullptr);
  Check(context.m_LightCount <= TULM::LightingContext::kMaxLights);
  manager.UnloadLightTable(list);
  Check(manager.GetNumLights() == 0);
  Check(manager.GetAmbientLight() == nullptr && manager.GetNumDirectionalLights() == 0);
  return 0;
}
