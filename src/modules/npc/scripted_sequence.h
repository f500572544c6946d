#pragma once
// A placed scripted sequence as the characters it directs see it: its
// settings word (bit 0x8: another sequence may interrupt it), whether it
// takes a target now, the target it was given and its activation and end.
// Walking the character to its spot and playing its actions come with the
// sequences' own work; until then the calls are recorded.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/memory/global_heap_allocator.h"

namespace TULM::Modules {

class IScriptedSequenceTarget;

class ScriptedSequence : public Framework::Base, public Allocator::GlobalHeapAligned16 {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ScriptedSequence");
  // m_settingsFlags.
  static constexpr std::uint32_t kSettingInterruptible = 0x8;

  explicit ScriptedSequence(const PXD::CAttributePacket& packet) : Base(packet) {}
  // A sequence deleted while it holds a character ends on it, so the
  // character is not left running a sequence that is gone.
  ~ScriptedSequence() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  using GlobalHeapAligned16::operator new;
  using GlobalHeapAligned16::operator delete;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // A target is taken while none is held (a deleted character holds none).
  bool OKToSetTargetInterface() const { return m_pTargetBase.Get() == nullptr; }
  IScriptedSequenceTarget* GetTarget() const { return m_pTargetBase.Get() != nullptr ? m_pTarget : nullptr; }
  void SetTargetInterfaceHandle(IScriptedSequenceTarget* target, Base* targetBase);
  void Activate(bool restart);
  // Told by its character that the sequence is over (completed or not).
  void Done(bool completed);

  std::uint32_t m_settingsFlags = 0;
  IScriptedSequenceTarget* m_pTarget = nullptr;
  SafePtr<Base> m_pTargetBase;
  int m_numActivations = 0;
  int m_numDone = 0;
  bool m_bLastDoneCompleted = false;
};

}  // namespace TULM::Modules
