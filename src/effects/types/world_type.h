#pragma once
// The type object shared by the effect types whose parameter block is one
// record of world_format.h: the stored block is converted once at patch
// into its native record (refused when it is short or when the effect's
// CheckParams refuses it), and effects are built over that record in the
// memory the sequencer allocates.
#include <cstdint>
#include <new>

#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/vfx_manager.h"
#include "effects/core/vfx_report.h"
#include "effects/core/variables.h"
#include "effects/core/vfx_sequence_format.h"

namespace TULM::Fulgor {

template <class Block, class Effect>
class TWorldEffectType : public TEffectType {
 public:
  using Params = typename Block::Params;

  TWorldEffectType(const char* n, int f) : TEffectType(n, VFXSequenceFormat::TypeCode(Block::kCode), f, Block::kVersion) {}

  std::uint32_t GetParamSize() override { return static_cast<std::uint32_t>(Block::kSize); }

  int GetEffectSize(void* params, int& align) override {
    align = 16;
    return Effect::EffectSize(*static_cast<const Params*>(params));
  }

  TEffect* MakeEffect(TEffectCtx& ctx, void* memory) override {
    if (memory == nullptr || ctx.pEvent == nullptr || ctx.pEvent->pEffectInit == nullptr) return nullptr;
    return new (memory) Effect(ctx, static_cast<Params*>(ctx.pEvent->pEffectInit));
  }

  void* PatchInit(void* params, std::uint32_t bytes) override {
    if (params == nullptr || bytes < Block::kSize) return nullptr;
    void* memory = VFXManager_MemAlloc(sizeof(Params), alignof(Params) < 8 ? 8 : alignof(Params));
    if (memory == nullptr) return nullptr;
    auto* native = new (memory) Params{};
    Block::Convert(*static_cast<const typename Block::Stored*>(params), *native);
    if (const char* why = Effect::CheckParams(*native)) {
      VFXReportChannel().Print("VFX: %s refused: %s\n", name, why);
      UnpatchInit(native);
      return nullptr;
    }
    return native;
  }

  // Effects with global references name them through LinkRefs.
  void LinkGlobalReadRefs(TSFXSequencerInit* init, void* params) override {
    if constexpr (requires(Params& p) { Effect::LinkRefs(init, p); }) {
      if (params != nullptr) Effect::LinkRefs(init, *static_cast<Params*>(params));
    }
  }

  void UnpatchInit(void* converted) override {
    if (converted == nullptr) return;
    static_cast<Params*>(converted)->~Params();
    VFXManager_MemFree(converted, sizeof(Params));
  }
};

// Resolves the global references at those members of a native block.
template <class Params, std::size_t N>
void LinkBlockRefs(TSFXSequencerInit* init, Params& p, const int (&offsets)[N]) {
  SFXHub_PatchLocalGlobals(init, &p, sizeof(Params), offsets, static_cast<int>(N));
}

// Whether a variable names something: an all-zero reference registers as a
// global without a slot.
inline bool VariableDefined(const TVariable& v) { return !(v.type == TVariable::kGlobal && v.value.global == nullptr); }

// The sequence instance's word that makes a name unique to it.
inline std::uint32_t SequenceInstanceWord(const TFXSequencer* seq) {
  const auto bits = reinterpret_cast<std::uintptr_t>(seq);
  return static_cast<std::uint32_t>(bits ^ (bits >> 32));
}

}  // namespace TULM::Fulgor
