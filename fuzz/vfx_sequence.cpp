// Fuzz target for the effect-sequence reader ("VFX"): the input is the
// sequence image. It is patched against the library's registered types (and
// one test type that makes effects); an accepted sequence is registered,
// spawned, simulated for a few steps, and unloaded again.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"

using namespace TULM::Fulgor;

namespace {

class FuzzEffect : public TEffect {
 public:
  explicit FuzzEffect(const TEffectCtx& ctx);
  TEffectType* GetType() const override;
  void Simulate(float) override {
    if (++steps > 3) effectFlags |= kDone;
  }
  int steps = 0;
};

class FuzzType : public TEffectType {
 public:
  FuzzType() : TEffectType("Fuzz", VFXSequenceFormat::TypeCode(".tst"), 0, 1) {}
  std::uint32_t GetParamSize() override { return 8; }
  int GetEffectSize(void*, int& align) override {
    align = 8;
    return sizeof(FuzzEffect);
  }
  TEffect* MakeEffect(TEffectCtx& ctx, void* memory) override { return new (memory) FuzzEffect(ctx); }
};

FuzzType g_type;
FuzzEffect::FuzzEffect(const TEffectCtx& ctx) : TEffect(ctx) {}
TEffectType* FuzzEffect::GetType() const { return &g_type; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    TEffectType::InitAllEffectModules();
    TEffectType::AddType(&g_type);
    VFXManager_Init(nullptr);
    VFXManager_Open();
    return true;
  }();
  (void)ready;
  if (size > 0x100000) return 0;
  // The image is used in place on a 32-byte boundary and ends where the input ends.
  auto* image = static_cast<std::uint8_t*>(::operator new(size + 1, std::align_val_t{32}));
  std::memcpy(image, data, size);
  TULM::Common::guid128_t id{};
  id.m_data[0] = 0xF022;
  TSFXSequencerInit* init = VFXManager::LoadInit(image, static_cast<std::uint32_t>(size), &id);
  if (init != nullptr) {
    float m[4][4];
    Mat44Identity(m);
    VFXHandle h = Create_FromInit(init, m, 0, 0x1 | 0x4, kSFXOwnerID_None);
    for (int k = 0; k < 8; ++k) {
      TEffectType::SimulateAll(0.05f);
      TFXSequencer::SimulateAll(0.05f, false);
    }
    VFXManager::UnloadInit(init);
    TFXSequencer::SimulateAll(0.0f, false);
    TEffectType::CleanupEffectFreeLists();
  }
  ::operator delete(image, std::align_val_t{32});
  return 0;
}
