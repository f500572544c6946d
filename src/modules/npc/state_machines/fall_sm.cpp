/*
 * Carries a character through a fall, from its start to the damage on landing. Entering the
 * falling state runs StartFall, each update looks for a landing, and leaving the state runs Land,
 * after which the exit state ends the machine. StartFall puts protection and marks on the
 * character, and m_flags records which of them this machine added, so that others are left alone.
 * The damage follows from the height noted in the constructor, which is compared with the height
 * at landing.
 */
#include "modules/npc/state_machines/fall_sm.h"

#include "framework/core/input_device_manager.h"
#include "framework/core/msg.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_sense_events.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;

constexpr int kBehaviorThrownOffLedge = 32;
constexpr int kBehaviorDroppedOff = 33;
constexpr int kBehaviorImpervious = 60;
constexpr std::uint32_t kPXDImpervious = 0x20;
constexpr std::uint32_t kPXDFalling = NPC::kPXDNeverSuspend;
constexpr std::uint32_t kCharFalling = Sentient::kCharLongCastFalling;
constexpr std::uint32_t kCharKilledByFall = 0x10000000;
constexpr std::uint32_t kCharStraightToDead = 0x40;
constexpr std::uint32_t kCharBeatenReported = 0x10000;
constexpr std::uint32_t kProxyFalling = 0x1;
constexpr std::uint32_t kImperviousGroup = 3;
constexpr std::uint32_t kExecutionThrownOffLedge = 0x8000;
constexpr std::uint32_t kExecutionDroppedOff = 0x10000;
constexpr unsigned int kFatalFallLayers = 2;
constexpr unsigned int kFatalFallMaterials = 0x1000001;
constexpr float kLedgeDetectDistance = 0.15f;
// Seconds that must pass in the falling state before a lack of downward speed can count as a
// landing; otherwise the very start of a fall could pass for its end.
constexpr float kLandingQuietTime = 0.1f;
constexpr std::uint32_t kLandingQuietMs = 10;

// A missing manager, player or interface each yields null, and ApplyFallDamage passes the result
// on without testing it.
Sentient* FirstPlayer() {
  Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  Framework::BasePlayer* player = players != nullptr ? players->GetPlayer(0) : nullptr;
  return player != nullptr ? Framework::_QueryInterface<Sentient>(player, Sentient::kInterfaceId) : nullptr;
}

NPC* AsNPC(Sentient* s) { return s != nullptr ? Framework::_QueryInterface<NPC>(s, NPC::kInterfaceId) : nullptr; }

}  // namespace

FallSM::FallSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params) {
  Framework::Animated* owner = GetAnimated();
  m_pSentient = owner != nullptr ? Framework::_QueryInterface<Sentient>(owner, Sentient::kInterfaceId) : nullptr;
  if (m_pSentient == nullptr) return;
  // Taken once, as the reference for the length of the drop, so the machine has to be created
  // before the descent begins.
  m_InitialHeight = m_pSentient->GetPosition().y;
  // Raycast collision stays off for the lifetime of this machine; the destructor turns it back on.
  if (NPC* npc = AsNPC(m_pSentient)) npc->UseRaycastCollision(false);
}

// Repeats part of the clean-up in Land, so that a machine destroyed in the middle of a fall does
// not leave the ledge flags, the proxy's falling flag or the protection behind.
FallSM::~FallSM() {
  if (m_pSentient == nullptr) return;
  m_pSentient->SetBehaviorFlag(kBehaviorThrownOffLedge, false);
  m_pSentient->SetBehaviorFlag(kBehaviorDroppedOff, false);
  NPC* npc = AsNPC(m_pSentient);
  if (npc != nullptr) npc->UseRaycastCollision(true);
  m_pSentient->GetCharacterProxy().m_flags &= ~kProxyFalling;
  m_pSentient->TempEnableLongCastFalling();
  EndImperviousness();
}

StateMachineSys::StateMachine* FallSM::S_FallSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params) {
  return new FallSM(tableId, params);
}

bool FallSM::BuildStateMachine() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // An existing table counts as success, so a second call builds nothing.
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr) return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* falling = b.AddState("falling", -1);
  Framework::SMBuilderState* exit = b.AddState("exit", -1);
  if (falling == nullptr || exit == nullptr) return false;
  falling->AddIntEnterMessage(kMsgReplaceInterruptsHandled, 0x400, 0);
  falling->AddEnterMessage(kMsgStartFall);
  falling->AddEnterMessage(kMsgLedgeDetectOn);
  falling->AddUpdateMessage(kMsgUpdateFalling);
  falling->AddUpdateMessage(kMsgFallPressure);
  // Being an exit message, Land also runs when the timeout below ends the fall, so damage and
  // clean-up are not tied to a detected landing.
  falling->AddExitMessage(kMsgLand);
  falling->AddExitMessage(kMsgLedgeDetectOff);
  falling->AddTransition("exit", kTestLanded);
  falling->AddFloatTransition("exit", StateMachineSys::kTestTimeInStateAbove, kFallTimeout, 0);
  exit->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_FallSM_FactoryFn, "FallSM");
}

void FallSM::GetOwnerVelocity(ZwV3d& out) const {
  out = m_pSentient != nullptr ? m_pSentient->GetCharacterProxy().m_vLinearVelocity : ZwV3d{0.0f, 0.0f, 0.0f};
}

// Casts a ray straight down over the terminal height, the same limit beyond which ApplyFallDamage
// kills. No hit means a longer drop: with a limit of 10, ground 6 below is hit and gives false.
// Without a physics world the answer is false as well.
bool FallSM::PredictFatalFall() const {
  if (m_pSentient == nullptr) return false;
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = physics != nullptr ? physics->mp_World : nullptr;
  if (world == nullptr) return false;
  const ZwV3d from = m_pSentient->GetPosition();
  const ZwV3d to{from.x, from.y - m_pSentient->m_sentientSettings.m_FallTerminalHeight, from.z};
  Havok::FilteredWorldRayCastInput input(from, to, kFatalFallLayers, kFatalFallMaterials, nullptr, 0);
  hkWorldRayCastOutput output;
  world->castRay(input, output);
  return !output.hasHit();
}

// Acts only if StartFall added the protection, so imperviousness that the NPC had before survives
// the fall. Clearing kFlagMadeImpervious makes a later call, such as the destructor's after Land,
// do nothing.
void FallSM::EndImperviousness() {
  NPC* npc = AsNPC(m_pSentient);
  if (npc == nullptr || (m_flags & kFlagMadeImpervious) == 0) return;
  npc->ClearImperviousToGroup();
  npc->m_PXDflags.mFlags &= ~kPXDImpervious;
  npc->SetBehaviorFlag(kBehaviorImpervious, false);
  m_flags &= ~kFlagMadeImpervious;
}

void FallSM::StartFall() {
  if (NPC* npc = AsNPC(m_pSentient)) {
    if ((npc->m_PXDflags.mFlags & kPXDImpervious) == 0) {
      npc->SetImperviousToGroup(kImperviousGroup);
      npc->m_PXDflags.mFlags |= kPXDImpervious;
      npc->SetBehaviorFlag(kBehaviorImpervious, true);
      m_flags |= kFlagMadeImpervious;
    }
    // The same ownership rule as above: a mark that was already there is not recorded, so Land
    // will not remove it.
    if ((npc->m_PXDflags.mFlags & kPXDFalling) == 0) {
      npc->m_PXDflags.mFlags |= kPXDFalling;
      m_flags |= kFlagSetFallingMark;
    }
  }
  if (m_pSentient == nullptr) return;
  m_pSentient->m_characterFlags.mFlags |= kCharFalling;
  m_pSentient->GetCharacterProxy().m_flags |= kProxyFalling;
  PlayAnim(static_cast<int>(kAnimFall), true, true, false, 1.0f);
  m_FallTime = Time::g_elapsedTimeMSec;
  // The ledge flag is tested first, which spares the ray cast for other falls.
  if (m_pSentient->GetBehaviorFlag(kBehaviorThrownOffLedge) && PredictFatalFall())
    m_pSentient->PlayChatterEvent(eCHATTER_MESSAGE_THROWN_OFF_LEDGE, 0, VoiceoverStatusCallbackFunctor());
  m_pSentient->CollideWithOtherSentients(false);
}

void FallSM::UpdateFalling() {
  if (m_pSentient == nullptr) return;
  m_pSentient->ApplyGameMovement();
  ZwV3d v;
  GetOwnerVelocity(v);
  // Each update with downward speed restarts the quiet timer and withdraws a landing noted
  // earlier.
  if (v.y < 0.0f) {
    m_FallTime = Time::g_elapsedTimeMSec;
    m_flags &= ~kFlagLanded;
  }
  // If the last downward movement was at 500 ms, an update at 508 ms is too early and one at 516
  // ms counts as landed, provided 0.1 s has passed in the state. A dropped-off character skips
  // both waits and counts as landed on its first update.
  if (m_pSentient->GetBehaviorFlag(kBehaviorDroppedOff) ||
      (GetTimeInCurrentState() > kLandingQuietTime &&
       static_cast<std::uint32_t>(Time::g_elapsedTimeMSec - m_FallTime) > kLandingQuietMs))
    m_flags |= kFlagLanded;
}

void FallSM::ApplyFallDamage() {
  if (m_pSentient == nullptr) return;
  Sentient* player = FirstPlayer();
  // Positive when the character ends up lower than it started. Up to the terminal height the
  // damage grows with it: with m_FallDamage at 10, a drop of 2 costs 10 * (2 + 1) = 30, and a drop
  // of 0 still costs 10.
  const float h = m_InitialHeight - m_pSentient->GetPosition().y;
  if (h > m_pSentient->m_sentientSettings.m_FallTerminalHeight) {
    m_pSentient->ForceKill(WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND, player);
    m_pSentient->SetPosture(2);
    m_pSentient->m_characterFlags.mFlags |= kCharKilledByFall;
    // Read after ForceKill, so the flag is set only if the health really has reached zero.
    if (m_pSentient->GetHealth() <= 0.0f) m_pSentient->m_characterFlags.mFlags |= kCharStraightToDead;
  } else {
    m_pSentient->TakeDamage(m_pSentient->m_sentientSettings.m_FallDamage * (h + 1.0f),
                            WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND, player, true);
    m_pSentient->SetPosture(3);
  }
  ApplyPlayerInViewPressureData pressure;
  pressure.m_pVictim = m_pSentient;
  pressure.m_Location = m_pSentient->GetPosition();
  pressure.m_isInside = m_pSentient->IsInside() ? 1 : 0;
  // At most one message is sent per landing. Death takes precedence, and kCharBeatenReported keeps
  // a badly hurt character from being reported a second time.
  if (m_pSentient->IsDead()) {
    pressure.m_pressureType = KILL_IN_VIEW;
    PXD::SendMsg(NPC::iMsgApplyPlayerInViewPressure, &pressure);
  } else if (m_pSentient->GetHealth() <= kBeatenInViewThreshold * m_pSentient->GetMaxHealth() &&
             (m_pSentient->m_characterFlags.mFlags & kCharBeatenReported) == 0) {
    pressure.m_pressureType = BEATEN_IN_VIEW;
    PXD::SendMsg(NPC::iMsgApplyPlayerInViewPressure, &pressure);
    m_pSentient->m_characterFlags.mFlags |= kCharBeatenReported;
  }
}

// The order matters. The protection is lifted first so that it is not in force when the damage is
// applied, the health is tested after the damage so that the execution flags reflect its result,
// and the ledge flags are read before they are cleared.
void FallSM::Land() {
  EndImperviousness();
  if (m_pSentient == nullptr) return;
  m_pSentient->m_characterFlags.mFlags &= ~kCharFalling;
  m_pSentient->GetCharacterProxy().m_flags &= ~kProxyFalling;
  PlayAnim(static_cast<int>(kAnimLand), true, true, false, 1.0f);
  ApplyFallDamage();
  const bool thrown = m_pSentient->GetBehaviorFlag(kBehaviorThrownOffLedge);
  const bool dropped = m_pSentient->GetBehaviorFlag(kBehaviorDroppedOff);
  if (thrown) m_pSentient->CollideWithOtherSentients(true);
  NPC* npc = AsNPC(m_pSentient);
  if (npc != nullptr && m_pSentient->GetHealth() <= 0.0f) {
    // If both ledge flags are set, being thrown wins over being dropped.
    if (thrown)
      npc->m_executionFlags[0] |= kExecutionThrownOffLedge;
    else if (dropped)
      npc->m_executionFlags[0] |= kExecutionDroppedOff;
  }
  m_pSentient->SetBehaviorFlag(kBehaviorThrownOffLedge, false);
  m_pSentient->SetBehaviorFlag(kBehaviorDroppedOff, false);
  if ((m_flags & kFlagSetFallingMark) != 0) {
    m_flags &= ~kFlagSetFallingMark;
    // An NPC whose health is at or below kDeadHealth keeps the mark; only a survivor loses it.
    if (npc != nullptr && npc->GetHealth() > Sentient::kDeadHealth) npc->m_PXDflags.mFlags &= ~kPXDFalling;
  }
}

bool FallSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  switch (messageId) {
    case kMsgStartFall:
      StartFall();
      return true;
    case kMsgUpdateFalling:
      UpdateFalling();
      return true;
    case kMsgFallPressure:
      if (NPC* npc = AsNPC(m_pSentient)) {
        const F2FPressureSettings* settings = npc->GetF2FPressureSettings();
        // Without settings the call is still made, with an amount of 0.
        npc->IncreasePressure(settings != nullptr ? settings->m_F2FPressureFallOverTime : 0.0f, true, true);
      }
      return true;
    case kMsgLand:
      Land();
      return true;
    case kMsgLedgeDetectOn:
    case kMsgLedgeDetectOff:
      // One body serves both messages; the message id selects 1 for on and 0 for off.
      if (m_pSentient != nullptr)
        m_pSentient->GetCharacterProxy().EnableLedgeDetection(messageId == kMsgLedgeDetectOn ? 1 : 0,
                                                              kLedgeDetectDistance, 1);
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool FallSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                             const StateMachineSys::TransitionData* data) {
  if (transitionId == kTestLanded) {
    if ((m_flags & kFlagLanded) == 0) return false;
    // A character thrown off a ledge must also finish its animation before this test passes;
    // others pass as soon as the landing is noted.
    if (m_pSentient == nullptr || !m_pSentient->GetBehaviorFlag(kBehaviorThrownOffLedge)) return true;
    // A clip the character cannot play counts as played.
    return m_pSentient->IsAnimDone() || AnimRefused();
  }
  return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
}

}  // namespace TULM::Modules
