// Fuzz target for the particle system's parameter block ('.prt') through the
// "VFX" reader: the input is a sequence image whose events hold particle
// blocks. An accepted sequence is registered, spawned and simulated for a
// few steps (bursts, the motion law, spawned sequences, culling commands),
// then unloaded again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/glue/vfx_cull_state_manager.h"

using namespace TULM::Fulgor;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    VFXManager_Init(nullptr);
    TEffectType::InitAllEffectModules();
    VFXManager_Open();
    return true;
  }();
  (void)ready;
  if (size > 0x100000) return 0;
  auto* image = static_cast<std::uint8_t*>(::operator new(size + 1, std::align_val_t{32}));
  std::memcpy(image, data, size);
  TULM::Common::guid128_t id{};
  id.m_data[0] = 0xF0A7;
  TSFXSequencerInit* init = VFXManager::LoadInit(image, static_cast<std::uint32_t>(size), &id);
  if (init != nullptr) {
    float m[4][4];
    Mat44Identity(m);
    VFXHandle h = Create_FromInit(init, m, 0, 0, kSFXOwnerID_None);
    for (int k = 0; k < 8; ++k) {
      for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext) s->hiddenTicks = 0;
      TEffectType::SimulateAll(k == 3 ? 0.2f : 0.05f);
      TFXSequencer::SimulateAll(k == 3 ? 0.2f : 0.05f, false);
    }
    h.Release();
    VFXManager::UnloadInit(init);
    TFXSequencer::SimulateAll(0.0f, false);
    TEffectType::CleanupEffectFreeLists();
    if (VfxCullStateManager* cull = VfxCullStateManager::GetSingletonPtr()) cull->Flush();
  }
  ::operator delete(image, std::align_val_t{32});
  return 0;
}
