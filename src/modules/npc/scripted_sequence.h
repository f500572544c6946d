#pragma once
// A placed scripted sequence: one actor found by its script-target id goes
// to a spot, plays the sequence's animations there and performs its action;
// the sequence chooses the actor, lets sequences that share a trigger act
// together and reports completion or interruption. Where and how the actor
// stands (move-to kind, position, matrix, reference tag, orientation target),
// its animations and action count are read by the actor's sequence machine.
#include <cstdint>

#include "engine/core/matrix.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/event_id.h"
#include "framework/core/base.h"
#include "framework/core/memory/global_heap_allocator.h"

namespace TULM::Modules {

class IScriptedSequenceTarget;

class ScriptedSequence : public Framework::Base, public Allocator::GlobalHeapAligned16 {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("ScriptedSequence");
  // m_settingsFlags.
  static constexpr std::uint32_t kSettingKeepAfterDone = 0x1;
  static constexpr std::uint32_t kSettingInterruptible = 0x8;
  static constexpr std::uint32_t kSettingActTogether = 0x100;
  static constexpr std::uint32_t kSettingTeleportCompletion = 0x400;
  // m_actionStateFlags.
  static constexpr std::uint32_t kActionInPosition = 0x1;
  static constexpr std::uint32_t kActionStarted = 0x2;

  // ScriptedSeqCrouchCtrlFlags.
  static constexpr std::uint32_t SSEQ_IS_ACTION_ANIM_CROUCHED = 1;
  static constexpr std::uint32_t SSEQ_IS_RUN_ANIM_CROUCHED = 2;
  static constexpr std::uint32_t SSEQ_IS_WAIT_ANIM_CROUCHED = 4;
  static constexpr std::uint32_t SSEQ_IS_IDLE_ANIM_CROUCHED = 8;

  explicit ScriptedSequence(const PXD::CAttributePacket& packet);
  // A sequence deleted while it holds a character ends on it, so the
  // character is not left running a sequence that is gone.
  ~ScriptedSequence() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  using GlobalHeapAligned16::operator new;
  using GlobalHeapAligned16::operator delete;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // An actor is offered while none is held or the one held does not run
  // this sequence (a deleted character holds none).
  bool OKToSetTargetInterface();
  IScriptedSequenceTarget* GetTarget() const { return m_pTargetBase.Get() != nullptr ? m_pTarget : nullptr; }
  // Taken before the sequence's actor is in position or acting; the held
  // actor running it is not offered again.
  void SetTargetInterfaceHandle(IScriptedSequenceTarget* target, Base* targetBase);
  // The first scriptable object of the script-target id that runs no
  // sequence, else the first busy one.
  bool SetTargetInterface();
  void Activate(bool restart);
  virtual bool IsInterruptible() const { return true; }
  virtual void ProcessPostEndSequence() {}
  virtual void StartSequence(bool bFromEvent);
  bool Executing() const { return GetTarget() != nullptr; }
  // Without the act-together setting always; with it, while every sequence
  // of the same trigger with an actor has that actor in position.
  bool ActionOk() const;
  void StartAction();
  void TestAnimsForCrouchingPosture();
  static bool TestForCrouchingAnim(std::uint32_t hash);
  // Told by its character that the sequence is over (completed or not).
  void Done(bool completed);

  // Animation ids, 0 when the sequence has none.
  std::uint32_t GetIdleAnimState() const { return m_idleAnim; }
  std::uint32_t GetWaitAnimState() const { return m_waitAnim; }
  std::uint32_t GetRunAnimState() const { return m_runAnim; }
  std::uint32_t GetActionAnimState() const { return m_actionAnim; }
  // Whether the animation of that crouch-control flag is played crouched.
  bool IsCrouchingAnim(std::uint32_t flag) const { return (m_ssCrouchCtrlFlags & flag) != 0; }
  // The matrix of the reference tag (an entity found by m_refObj); false
  // when there is none.
  bool GetReferenceTagPositionAngles(ZwMatrix& out) const;
  // The completion message while it is linked, else null.
  PXD::CEventId* GetCompletionMsg() { return m_completionMsg.IsValid() ? &m_completionMsg : nullptr; }
  void ClearCompletionMsg();
  // Marks the character in position (and the action not yet started), and
  // starts the action when it may.
  void ProcessInPosition();
  // The target, while it exists, cleans the sequence up itself.
  void CleanupScriptedSequence();

  std::uint32_t m_settingsFlags = 0;
  std::uint32_t m_nMoveToType = 0;
  ZwV3d m_position{0.0f, 0.0f, 0.0f};
  ZwMatrix m_rotation = Identity();
  Common::guid128_t m_refObj{0, 0, 0, 0};
  Common::guid128_t m_hOrientationTargetGUID{0, 0, 0, 0};
  std::uint32_t m_idleAnim = 0;
  std::uint32_t m_waitAnim = 0;
  std::uint32_t m_runAnim = 0;
  std::uint32_t m_actionAnim = 0;
  std::int32_t m_actionCount = 0;
  std::uint32_t m_actionStateFlags = 0;
  std::uint32_t m_ssCrouchCtrlFlags = 0;
  PXD::CEventId m_completionMsg;
  PXD::CEventId m_targetName;
  PXD::CEventId m_interruptTarget;
  PXD::CEventId m_postSpawn;
  PXD::CEventId m_runningPostTick;
  Common::guid128_t m_hScriptTarget{0, 0, 0, 0};
  int m_numInPosition = 0;
  int m_numCleanups = 0;

  IScriptedSequenceTarget* m_pTarget = nullptr;
  SafePtr<Base> m_pTargetBase;
  int m_numActivations = 0;
  int m_numDone = 0;
  bool m_bLastDoneCompleted = false;
  // Designer values outside what the data can hold, reported once read.
  int m_numBadMoveTypes = 0;

 private:
  static ZwMatrix Identity() {
    ZwMatrix m;
    m.right = ZwV3d{1.0f, 0.0f, 0.0f};
    m.up = ZwV3d{0.0f, 1.0f, 0.0f};
    m.at = ZwV3d{0.0f, 0.0f, 1.0f};
    m.pos = ZwV3d{0.0f, 0.0f, 0.0f};
    return m;
  }
};

}  // namespace TULM::Modules
