/*
 * Runs the guard as a small state table: an idle stance, three dodges and an end state.
 * BuildStateMachine registers the table with its factory, CheckTransition answers its tests from
 * controller events and a behaviour flag, and HandleStateMessage carries out the messages its
 * states send. The blocking flag and hit record live on the player, so other code can read them.
 * The constructor switches one logical behaviour off and the destructor gives it back.
 */
#include "modules/player/combat/player_block_sm.h"

#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

// The logical behaviour the guard switches off while it is up.
constexpr std::uint32_t kLogicalOff = 0x4;

}  // namespace

StateMachineSys::StateMachine* S_PlayerBlockSM_FactoryFn(std::uint32_t tableId,
                                                         StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerBlockSM>(tableId, params);
}

PlayerBlockSM::PlayerBlockSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pLogicalInfo == nullptr) return;
  // The whole mask is kept, not just the cleared bit. With 0x7 enabled, 0x7 is stored and 0x3
  // stays in force while the guard lives.
  m_storedLogicalBehaviors = m_pLogicalInfo->m_EnabledBehaviors;
  m_pLogicalInfo->m_EnabledBehaviors &= ~kLogicalOff;
}

PlayerBlockSM::~PlayerBlockSM() {
  if (m_pPlayer == nullptr) return;
  // Repeats the clearing done by kMsgGuardDown, since the machine can be destroyed without leaving
  // its Terminate state.
  m_pPlayer->SetBehaviorFlag(kBehaviorBreakGuard, false);
  m_pPlayer->SetBehaviorFlag(kBehaviorBlocking, false);
  // ORing the stored mask brings back 0x4 only if it was on at the start, and keeps bits that were
  // enabled meanwhile.
  m_pLogicalInfo->m_EnabledBehaviors |= m_storedLogicalBehaviors;
  NotifyUseItemSMOfDelayingEvent(USEITEM_DELAYING_EVENT_DEFAULT);
}

void PlayerBlockSM::BuildStateMachine() {
  if (StateTableBuiltOrNoManager(kTableName)) return;
  Framework::SMBuilder builder(kTableName, Common::DefaultIAllocator::GetSingletonPtr());
  struct Trans {
    const char* to;
    std::uint32_t test;
  };
  // Adds one guard state. The update message goes to dodges as well as the idle stance, so a punch
  // blocked in mid-dodge is still noticed. Only the idle state sends kMsgGuardUp, so coming back
  // from a dodge restarts the hit count. A false result makes the caller return before anything is
  // registered.
  const auto add = [&builder](const char* name, std::uint32_t clip, std::initializer_list<Trans> transitions,
                              bool idle) -> bool {
    Framework::SMBuilderState* s = builder.AddState(name, -1);
    if (s == nullptr) return false;
    if (clip != 0) s->AddEnterAnim(static_cast<int>(clip), true);
    if (idle) s->AddEnterMessage(kMsgGuardUp);
    s->AddUpdateMessage(kMsgBlockedHit);
    for (const Trans& t : transitions) s->AddTransition(t.to, t.test);
    return true;
  };
  Framework::SMBuilderState* valid = builder.AddState("Valid", -1);
  if (valid == nullptr) return;
  // kTestNever answers false, so entry goes on to BlockIdle.
  valid->AddTransition("Terminate", kTestNever);
  valid->AddTransition("BlockIdle", StateMachineSys::kTestAlways);
  if (!add("BlockIdle", kClipIdle,
           {{"BlockDodgeLeft", kTestDodgeLeft}, {"BlockDodgeRight", kTestDodgeRight},
            {"BlockDodgeBack", kTestDodgeBack}, {"Terminate", kTestGuardDown}},
           true) ||
      !add("BlockDodgeLeft", kClipDodgeLeft,
           {{"BlockDodgeRight", kTestDodgeRight}, {"BlockDodgeBack", kTestDodgeBack},
            {"BlockIdle", kTestDodgeLeftReleased}, {"Terminate", kTestGuardDown}},
           false) ||
      !add("BlockDodgeRight", kClipDodgeRight,
           {{"BlockDodgeLeft", kTestDodgeLeft}, {"BlockDodgeBack", kTestDodgeBack},
            {"BlockIdle", kTestDodgeRightReleased}, {"Terminate", kTestGuardDown}},
           false) ||
      // The dodge back plays the guard's own clip.
      !add("BlockDodgeBack", kClipIdle,
           {{"BlockDodgeLeft", kTestDodgeLeft}, {"BlockDodgeRight", kTestDodgeRight},
            {"BlockIdle", kTestDodgeBackReleased}, {"Terminate", kTestGuardDown}},
           false))
    return;
  Framework::SMBuilderState* terminate = builder.AddState("Terminate", -1);
  if (terminate == nullptr) return;
  // Guard-down is an exit message while the terminate message is sent on entry, so the flags drop
  // when this state is left.
  terminate->AddExitMessage(kMsgGuardDown);
  terminate->AddEnterMessage(StateMachineSys::kMsgTerminate);
  builder.CompileAndRegister(kStateMachineID, &S_PlayerBlockSM_FactoryFn, "PlayerBlockSM");
}

bool PlayerBlockSM::EventHappening(int index) const {
  // With no player the answer is false, which makes the released tests and kTestGuardDown true and
  // lets the table run to its end.
  return m_pPlayer != nullptr && m_pPlayer->IsEventHappening(m_pPlayer->GetEventHash(index));
}

bool PlayerBlockSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                    const StateMachineSys::TransitionData* data) {
  switch (transitionId) {
    case kTestNever:
      return false;
    case kTestDodgeLeft:
      return EventHappening(kEventDodgeLeft);
    case kTestDodgeLeftReleased:
      return !EventHappening(kEventDodgeLeft);
    case kTestDodgeRight:
      return EventHappening(kEventDodgeRight);
    case kTestDodgeRightReleased:
      return !EventHappening(kEventDodgeRight);
    case kTestDodgeBack:
      return EventHappening(kEventDodgeBack);
    case kTestDodgeBackReleased:
      return !EventHappening(kEventDodgeBack);
    case kTestGuardDown:
      // The guard drops when its button event stops, or when the break-guard flag is set while the
      // button is still held.
      return !EventHappening(kEventBlockIdle) ||
             (m_pPlayer != nullptr && m_pPlayer->GetBehaviorFlag(kBehaviorBreakGuard));
    default:
      return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

bool PlayerBlockSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                       std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  // These three ids must stay consecutive, 39 to 41, for the range check to hold; ids outside it
  // go to the base class.
  if (messageId < kMsgGuardUp || messageId > kMsgGuardDown)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  Player& p = *m_pPlayer;
  switch (messageId) {
    case kMsgGuardUp:
      p.SetBehaviorFlag(kBehaviorBlocking, true);
      // Clearing the hit mark too keeps a hit from before the stance from being reported as
      // blocked.
      p.m_blockDamage.m_numHitsTowardsBlockBreak = 0;
      p.m_blockDamage.m_isHit = 0;
      break;
    case kMsgBlockedHit:
      // The mark is consumed once per hit. It is cleared even when the inflictor is gone or is no
      // Sentient, so a stale hit is not credited to a later attacker.
      if (p.m_blockDamage.m_isHit != 0) {
        Sentient* attacker =
            Framework::_QueryInterface<Sentient>(p.m_lastDamageRecord.m_inflictor.Get(), Sentient::kInterfaceId);
        if (attacker != nullptr) {
          attacker->SetBehaviorFlag(kBehaviorPunchBlocked, true);
          p.SendTutorialMsgCallback(TUTORIALMSGTYPE_BLOCKED_PUNCH, 0);
        }
        p.m_blockDamage.m_isHit = 0;
      }
      break;
    case kMsgGuardDown:
      p.SetBehaviorFlag(kBehaviorBlocking, false);
      // If the break flag stayed set, kTestGuardDown would end the next guard at once.
      p.SetBehaviorFlag(kBehaviorBreakGuard, false);
      break;
  }
  return true;
}

}  // namespace TULM::Modules
