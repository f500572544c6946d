/*
 * Runs one scripted sequence on one actor. Attributes supply the animations, message names and
 * target GUID; the sequence then starts by itself after spawning if it has an idle animation, or
 * on its trigger message. StartSequence secures an actor, ProcessInPosition records its arrival
 * and begins the action once partners are ready, and Done sends the outcome and lets go of the
 * actor. The in-position and started bits of m_actionStateFlags tie these steps together: while
 * either is set, the sequence is not started again and no other actor can be offered.
 */
#include "modules/npc/scripted_sequence.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/logic.h"
#include "framework/core/msg.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/sentient/scripted_sequence_target.h"
#include "modules/sentient/sentient.h"

namespace TULM::Modules {

namespace {

// Command numbers are per section: 1 is the placement in the entity's system section but the
// completion name in this class's own. The two loops in HandleAttributes must therefore stay
// separate.
constexpr std::uint32_t kCmdPlacement = 1;
enum : std::uint32_t {
  kCmdTriggerName = 0,
  kCmdCompletionName = 1,
  kCmdInterruptName = 2,
  kCmdScriptTarget = 3,
  kCmdActionAnim = 4,
  kCmdIdleAnim = 5,
  kCmdRunAnim = 6,
  kCmdWaitAnim = 7,
  kCmdCrouchCtrl = 8,
  kCmdMoveToType = 9,
  kCmdOrientationTarget = 10,
  kCmdSettings = 11,
  kCmdActionCount = 12,
  kCmdRefObj = 13,
};

constexpr std::uint32_t kCrouchingAnims[] = {0x52E7D170, 0x05485E39, 0x90E62591, 0xB51AAE76,
                                             0x8F2D9A2E, 0x981799AE, 0x53193239};

// Null and empty names both give 0, which the rest of the class reads as no animation.
std::uint32_t AnimHash(const PXD::CAttributeCommand& command) {
  const char* name = command.GetAs_char_ptr();
  return name != nullptr && name[0] != '\0' ? Common::HashString_SDBM(name) : 0u;
}

IScriptedSequenceTarget* TargetOf(Framework::Base* object) {
  return Framework::_QueryInterface<IScriptedSequenceTarget>(object, Common::HashString_SDBM("IScriptedSequenceTarget"));
}

}  // namespace

ScriptedSequence::ScriptedSequence(const PXD::CAttributePacket& packet) : Base(packet) {
  // First link of the start-up chain that HandleEvents follows: post-spawn, then one running
  // post-tick, then the idle start.
  Framework::Modules::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
}

ScriptedSequence::~ScriptedSequence() {
  IScriptedSequenceTarget* target = GetTarget();
  // An actor still running this sequence must be told to end it, or it would go on using a
  // destroyed object. The interrupt message goes out before that, while the sequence is still
  // whole.
  if (target != nullptr && target->IsScriptedSequenceRunning(this)) {
    if (m_interruptTarget.IsValid()) PXD::SendMsg(m_interruptTarget);
    target->EndScriptedSequence(this);
  }
  Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
  Framework::Modules::ReleaseLinkedId(*this, m_runningPostTick);
  Framework::Modules::ReleaseLinkedId(*this, m_targetName);
  Framework::Modules::ReleaseRegisteredId(m_completionMsg);
  Framework::Modules::ReleaseRegisteredId(m_interruptTarget);
}

PXD::CAttributeHandler* ScriptedSequence::MakeNew(const PXD::CAttributePacket& packet) {
  return new ScriptedSequence(packet);
}

bool ScriptedSequence::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void ScriptedSequence::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, Framework::Entity::kSystemCommandsClassId); !it.IsFinished();
       ++it) {
    if (it->GetCommandId() != kCmdPlacement) continue;
    ZwMatrix m;
    it->GetMatrix_Orthonormalized(m);
    m_position = m.pos;
    // The position is stored on its own, so the translation is zeroed to leave m_rotation a pure
    // rotation.
    m.pos = ZwV3d{0.0f, 0.0f, 0.0f};
    m_rotation = m;
  }
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTriggerName:
        // The trigger name is linked because this object receives that message. The completion and
        // interrupt names are only registered, because it sends them.
        ReplaceLinkedMsg(m_targetName, it->GetAs_char_ptr());
        break;
      case kCmdCompletionName:
        Framework::Modules::ReplaceRegistration(m_completionMsg, it->GetAs_char_ptr());
        break;
      case kCmdInterruptName:
        Framework::Modules::ReplaceRegistration(m_interruptTarget, it->GetAs_char_ptr());
        break;
      case kCmdScriptTarget:
        m_hScriptTarget = it->GetAs_PXDGUID();
        break;
      case kCmdActionAnim:
        m_actionAnim = AnimHash(*it);
        break;
      case kCmdIdleAnim:
        m_idleAnim = AnimHash(*it);
        break;
      case kCmdRunAnim:
        m_runAnim = AnimHash(*it);
        break;
      case kCmdWaitAnim:
        m_waitAnim = AnimHash(*it);
        break;
      case kCmdCrouchCtrl:
        m_ssCrouchCtrlFlags = it->GetAs_u32();
        break;
      case kCmdMoveToType: {
        // A shift outside the word sets no bit.
        const std::int32_t n = it->GetAs_s32();
        // For example, 3 gives 0x8, while -1 and 32 give 0, are counted and get a line on the
        // channel.
        if (n >= 0 && n < 32) {
          m_nMoveToType = 1u << n;
        } else {
          m_nMoveToType = 0;
          ++m_numBadMoveTypes;
          Sentient::ReportChannel().Print("ScriptedSequence %08x: move type %d has no bit\n", GetUID(), n);
        }
        break;
      }
      case kCmdOrientationTarget:
        m_hOrientationTargetGUID = it->GetAs_PXDGUID();
        break;
      case kCmdSettings:
        m_settingsFlags = it->GetAs_u32();
        break;
      case kCmdActionCount:
        m_actionCount = it->GetAs_s32();
        break;
      case kCmdRefObj:
        m_refObj = it->GetAs_PXDGUID();
        break;
      default:
        break;
    }
  }
  // Done after the loop so that the order of commands in the packet does not matter, and before
  // the crouch test, which looks at the wait animation too.
  if (m_waitAnim == 0) m_waitAnim = Common::HashString_SDBM("idle");
  TestAnimsForCrouchingPosture();
}

bool ScriptedSequence::TestForCrouchingAnim(std::uint32_t hash) {
  for (std::uint32_t h : kCrouchingAnims)
    if (h == hash) return true;
  return false;
}

// Bits are only added: one already set, by the crouch attribute or an earlier packet, stays even
// if the animation is not in the table.
void ScriptedSequence::TestAnimsForCrouchingPosture() {
  if (TestForCrouchingAnim(m_runAnim)) m_ssCrouchCtrlFlags |= SSEQ_IS_RUN_ANIM_CROUCHED;
  if (TestForCrouchingAnim(m_actionAnim)) m_ssCrouchCtrlFlags |= SSEQ_IS_ACTION_ANIM_CROUCHED;
  if (TestForCrouchingAnim(m_idleAnim)) m_ssCrouchCtrlFlags |= SSEQ_IS_IDLE_ANIM_CROUCHED;
  if (TestForCrouchingAnim(m_waitAnim)) m_ssCrouchCtrlFlags |= SSEQ_IS_WAIT_ANIM_CROUCHED;
}

void ScriptedSequence::HandleEvents(PXD::CMsg& msg) {
  // Handled once, since the id is released here. The start is put off to the running post-tick, so
  // the actor is not looked up until then.
  if (m_postSpawn.IsValid() && msg.IsMsg(m_postSpawn)) {
    Framework::Modules::ReleaseLinkedId(*this, m_postSpawn);
    m_runningPostTick = PXD::iMsgRunningPostTick;
    LinkMsg(m_runningPostTick);
    return;
  }
  if (m_runningPostTick.IsValid() && msg.IsMsg(m_runningPostTick)) {
    // Unlinked on the first tick, so this branch does not run again on later ones.
    if (IsLinked(m_runningPostTick)) UnLinkMsg(m_runningPostTick);
    m_runningPostTick = PXD::CEventId();
    // Without an idle animation nothing starts here and the sequence waits for its trigger. The
    // false tells the actor that no event caused the start.
    if (m_idleAnim != 0) StartSequence(false);
    return;
  }
  if (m_targetName.IsValid() && msg.IsMsg(m_targetName)) {
    Activate(true);
    return;
  }
  Base::HandleEvents(msg);
}

// Having no target also counts as OK.
bool ScriptedSequence::OKToSetTargetInterface() {
  IScriptedSequenceTarget* target = GetTarget();
  return target == nullptr || !target->IsScriptedSequenceRunning(this);
}

void ScriptedSequence::SetTargetInterfaceHandle(IScriptedSequenceTarget* target, Base* targetBase) {
  // A character queueing this sequence already counts as running it, so
  // only the held actor is refused a second offer.
  if (target == nullptr || (target == GetTarget() && target->IsScriptedSequenceRunning(this))) return;
  // Once the actor is in position or acting, the target is fixed until Done clears these bits.
  if ((m_actionStateFlags & (kActionInPosition | kActionStarted)) != 0) return;
  m_pTarget = target;
  m_pTargetBase = targetBase;
}

bool ScriptedSequence::SetTargetInterface() {
  // The old target is forgotten first, so a failed search leaves the sequence without one.
  m_pTarget = nullptr;
  m_pTargetBase = nullptr;
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr || m_hScriptTarget == Common::guid128_t(0, 0, 0, 0)) return false;
  IScriptedSequenceTarget* busy = nullptr;
  Base* busyBase = nullptr;
  // Several objects may answer to one GUID, so each search resumes after the last hit. The first
  // scriptable actor that is free wins, else the first busy one: with A busy, B not scriptable and
  // C free the result is C, and without C it is A.
  for (PXD::CAttributeHandler* h = sim->Find(m_hScriptTarget); h != nullptr; h = sim->Find(m_hScriptTarget, h)) {
    Base* object = Base::SafeCastToBasePtr(h);
    IScriptedSequenceTarget* target = TargetOf(object);
    if (target == nullptr || !target->IsScriptable(this)) continue;
    if (!target->IsScriptedSequenceRunning(nullptr)) {
      m_pTarget = target;
      m_pTargetBase = object;
      return true;
    }
    if (busy == nullptr) {
      busy = target;
      busyBase = object;
    }
  }
  m_pTarget = busy;
  m_pTargetBase = busyBase;
  return busy != nullptr;
}

void ScriptedSequence::Activate(bool restart) {
  ++m_numActivations;
  StartSequence(restart);
}

void ScriptedSequence::StartSequence(bool bFromEvent) {
  IScriptedSequenceTarget* target = GetTarget();
  // A held actor that neither runs this sequence nor accepts it any longer is dropped, which leads
  // to a new search below.
  if (target != nullptr && !target->IsScriptedSequenceRunning(this) && !target->IsScriptable(this)) {
    m_pTarget = nullptr;
    m_pTargetBase = nullptr;
    target = nullptr;
  }
  if (target == nullptr) {
    if (!SetTargetInterface()) {
      // With no actor to be found the sequence deletes itself unless it is set to be kept. Callers
      // must not use the object after StartSequence returns.
      if ((m_settingsFlags & kSettingKeepAfterDone) == 0) PXD::CEventHandler::Delete(this);
      return;
    }
    target = GetTarget();
  }
  // A trigger that comes while the actor is in position or acting has no effect. Before that it is
  // passed on to the actor again.
  if ((m_actionStateFlags & (kActionInPosition | kActionStarted)) == 0) target->StartScriptedSequence(this, bFromEvent);
}

bool ScriptedSequence::ActionOk() const {
  if ((m_settingsFlags & kSettingActTogether) == 0) return true;
  if (!m_targetName.IsValid()) return true;
  // Partners are found through the trigger message: whatever is linked to it is visited, this
  // sequence included.
  for (const PXD::CLinkedMsg* link = m_targetName.pEventId->FirstLink(); link != nullptr; link = link->p_next) {
    PXD::CEventHandler* h = link->pCEventHandler;
    // The link list can hold handlers that are not Base objects, so this flag must be checked
    // before the static_cast below.
    if (h == nullptr || (h->m_CEventHandlerFlags & kEventFlagBase) == 0) continue;
    auto* other = Framework::_QueryInterface<ScriptedSequence>(static_cast<Base*>(h), kClassId);
    if (other == nullptr || !other->m_targetName.IsValid() || other->m_targetName.GetHash() != m_targetName.GetHash())
      continue;
    // A partner without an actor is not waited for, since nobody would bring it into position. Of
    // three sequences with actors, one still on its way is enough to give false.
    if (other->GetTarget() != nullptr && (other->m_actionStateFlags & kActionInPosition) == 0) return false;
  }
  return true;
}

void ScriptedSequence::StartAction() {
  // Set before the actor is told, so anything it calls back already sees the action as started.
  m_actionStateFlags |= kActionStarted;
  if (IScriptedSequenceTarget* target = GetTarget()) target->StartScriptedSequenceAction(this);
}

void ScriptedSequence::ClearCompletionMsg() { Framework::Modules::ReleaseRegisteredId(m_completionMsg); }

void ScriptedSequence::Done(bool completed) {
  ++m_numDone;
  m_bLastDoneCompleted = completed;
  IScriptedSequenceTarget* target = GetTarget();
  // On completion the actor is released first, then the post-end step runs, and the completion
  // message goes last, so its receivers find the sequence ended. An interrupted run sends only the
  // interrupt message and does not call EndScriptedSequence.
  if (completed) {
    if (target != nullptr && target->IsScriptedSequenceRunning(this)) target->EndScriptedSequence(this);
    ProcessPostEndSequence();
    if (m_completionMsg.IsValid()) PXD::SendMsg(m_completionMsg);
  } else if (m_interruptTarget.IsValid()) {
    PXD::SendMsg(m_interruptTarget);
  }
  m_pTarget = nullptr;
  m_pTargetBase = nullptr;
  // Clearing the bits lets a kept sequence run again. Otherwise a bit that was set stays set, and
  // StartSequence will not start an actor any more.
  if ((m_settingsFlags & kSettingKeepAfterDone) != 0) m_actionStateFlags &= ~(kActionInPosition | kActionStarted);
}

// Returns false and leaves out untouched if the GUID is zero or if the manager, the entity or its
// matrix is missing.
bool ScriptedSequence::GetReferenceTagPositionAngles(ZwMatrix& out) const {
  if (m_refObj == Common::guid128_t(0, 0, 0, 0)) return false;
  const Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  const Framework::Entity* tag =
      sim != nullptr ? Framework::_QueryInterface<Framework::Entity>(sim->FindBase(m_refObj), Framework::Entity::kClassId)
                     : nullptr;
  const ZwMatrix* m = tag != nullptr ? tag->GetMatrix() : nullptr;
  if (m == nullptr) return false;
  out = *m;
  return true;
}

void ScriptedSequence::ProcessInPosition() {
  ++m_numInPosition;
  // Only the first arrival resets the started bit; a repeated call keeps it but still goes on to
  // ask ActionOk.
  if ((m_actionStateFlags & kActionInPosition) == 0) {
    m_actionStateFlags |= kActionInPosition;
    m_actionStateFlags &= ~kActionStarted;
  }
  // The in-position bit has to be set by now: ActionOk also meets this sequence in its walk and
  // would otherwise answer false when acting together.
  if (ActionOk()) StartAction();
}

void ScriptedSequence::CleanupScriptedSequence() {
  ++m_numCleanups;
  // The actor stays held here; letting go of it is left to Done.
  if (IScriptedSequenceTarget* target = GetTarget()) target->CleanupScriptedSequence(this);
}

}  // namespace TULM::Modules
