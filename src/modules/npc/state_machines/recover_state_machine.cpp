/*
 * Registers a table of recovery states and implements the tests and messages that the table refers
 * to. The entry state picks a starting pose from the NPC's posture and flags, the idle states
 * stamp deadlines through HandleStateMessage, and CheckTransition compares those deadlines with
 * simulation time to let the NPC move on. The steps are tied together by the NPC's character
 * flags: states clear bits on entry or exit, and later tests read what is left. Registration hands
 * over the factory that creates the machine, and both the final state and the destructor take the
 * recovering behaviour flag off again.
 */
#include "modules/npc/state_machines/recover_state_machine.h"

#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/state_machines/fight_report.h"
#include "modules/npc/state_machines/npc_state_machine.h"
#include "modules/player/player.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "modules/weapons/damage_data.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMachineManager;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;
using R = RecoverStateMachine;

// Missing data reads as 0. For the flag messages and the flag test that means a mask of 0, which
// changes nothing and matches nothing, but for the posture test 0 is a value that can match.
std::int32_t IntOf(const StateMessageData* d) { return d != nullptr ? d->GetIntData() : 0; }
std::int32_t IntOf(const TransitionData* d) { return d != nullptr ? d->GetIntData() : 0; }

}  // namespace

// Converts the millisecond clock to seconds, so 2500 ms becomes 2.5. The three deadlines are
// absolute values of this clock, not countdowns.
float RecoverStateMachine::Now() { return static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f; }

// AsNPC may yield null, so the destructor and both handlers test m_pNPC before they use it.
RecoverStateMachine::RecoverStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params), m_pNPC(AsNPC(GetAnimated())) {}

RecoverStateMachine::~RecoverStateMachine() {
  if (m_pNPC == nullptr) return;
  m_pNPC->SetBehaviorFlag(kBehaviorRecovering, false);
  // The mask is 0x2 | 0x8 | 0x2000 = 0x200A. Clearing it here covers a machine destroyed in
  // mid-recovery, before the state that would have cleared these bits was reached. The knocked-out
  // and knee-hit bits are left as they are.
  m_pNPC->m_characterFlags.mFlags &= ~(kCharStunned | kCharHurt | kCharGetUpBlocking);
}

StateMachineSys::StateMachine* RecoverStateMachine::S_RecoverStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new RecoverStateMachine(tableId, params);
}

bool RecoverStateMachine::BuildRecoverStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // A repeated call finds the table by name and succeeds without building it again.
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  // The order matters: the pointers below are taken from s by index, so a name inserted here
  // shifts all those after it. "kneel", for example, is names[6] and must stay s[6].
  const char* names[] = {"recoverInit",
                         "flatToCrawl",
                         "crawl",
                         "crawlIdle",
                         "crawlToStandBlocking",
                         "crawlToKneel",
                         "kneel",
                         "kneelIdle",
                         "fallToKnees",
                         "kneelEndDontStand",
                         "kneelToStand",
                         "kneelToStandBlock",
                         "beginStun",
                         "stunned",
                         "endStun",
                         "terminate"};
  constexpr int kCount = sizeof(names) / sizeof(names[0]);
  Framework::SMBuilderState* s[kCount];
  for (int i = 0; i < kCount; ++i) {
    s[i] = b.AddState(names[i], -1);
    if (s[i] == nullptr) return false;
  }
  Framework::SMBuilderState *init = s[0], *flatToCrawl = s[1], *crawl = s[2], *crawlIdle = s[3],
                            *crawlBlock = s[4], *crawlToKneel = s[5], *kneel = s[6], *kneelIdle = s[7],
                            *fallToKnees = s[8], *kneelEnd = s[9], *kneelToStand = s[10], *kneelBlock = s[11],
                            *beginStun = s[12], *stunned = s[13], *endStun = s[14], *end = s[15];
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;

  init->AddEnterMessage(kMsgRecovering);
  // Postures 3, 2 and 1 enter at flat, crawling and kneeling, with the unconditional exit last as
  // the fallback. The crawling-disallowed test stands before the one for posture 1, so a kneeling
  // NPC with that behaviour flag starts at crawl instead.
  init->AddIntTransition("flatToCrawl", kTestPosture, 3, 4);
  init->AddIntTransition("crawl", kTestPosture, 2, 4);
  init->AddTransition("crawl", kTestCrawlingDisallowed);
  init->AddIntTransition("kneel", kTestPosture, 1, 4);
  init->AddIntTransition("fallToKnees", kTestCharacterFlags, kCharKneeHit, 4);
  init->AddTransition("terminate", kAlways);

  flatToCrawl->AddEnterAnim(static_cast<int>(0xBF6796A9u), true);
  flatToCrawl->AddUpdateMessage(kMsgApplyGameMovement);
  flatToCrawl->AddTransition("crawl", kTestAnimDone);

  // This state plays nothing and only routes: a request to get up blocking skips the timed wait in
  // crawlIdle. The kneel state below works the same way.
  crawl->AddTransition("crawlToStandBlocking", kTestGetUpBlocking);
  crawl->AddTransition("crawlIdle", kAlways);

  crawlIdle->AddEnterMessage(kMsgSetKnockoutTime);
  crawlIdle->AddEnterAnim(static_cast<int>(0xC41301CCu), true);
  // Leaves when the deadline stamped by the enter message has passed, or earlier if the
  // get-up-blocking bit appears.
  crawlIdle->AddTransition("crawlToKneel", kTestCrawlToKneel);

  crawlBlock->AddEnterAnim(static_cast<int>(0x2BC4B458u), true);
  crawlBlock->AddUpdateMessage(kMsgApplyGameMovement);
  // Cleared on exit rather than entry, so the bit stays visible to other code while the rise is
  // playing and is gone once it has ended.
  crawlBlock->AddIntExitMessage(kMsgClearCharacterFlags, kCharGetUpBlocking, 4);
  crawlBlock->AddTransition("terminate", kTestAnimDone);

  crawlToKneel->AddIntEnterMessage(kMsgClearCharacterFlags, kCharKnockedOut, 4);
  crawlToKneel->AddEnterAnim(static_cast<int>(0xBAC0CB9Du), true);
  crawlToKneel->AddUpdateMessage(kMsgApplyGameMovement);
  crawlToKneel->AddTransition("kneelIdle", kTestAnimDone);

  kneel->AddTransition("kneelToStandBlock", kTestGetUpBlocking);
  kneel->AddTransition("kneelIdle", kAlways);

  kneelIdle->AddEnterMessage(kMsgSetKneelTime);
  kneelIdle->AddEnterAnim(static_cast<int>(0x7FA41DAAu), true);
  // The blocking rise needs everything the plain rise needs and three conditions more, so it has
  // to be listed first; behind the plain one it would not get its turn.
  kneelIdle->AddTransition("kneelToStandBlock", kTestKneelToStandBlock);
  kneelIdle->AddTransition("kneelToStand", kTestKneelToStand);

  // The knee-hit bit that led here is still set when kneelIdle is entered, where it lengthens the
  // kneel time.
  fallToKnees->AddEnterAnim(static_cast<int>(0xCDB88EF5u), true);
  fallToKnees->AddUpdateMessage(kMsgApplyGameMovement);
  fallToKnees->AddTransition("kneelIdle", kTestAnimDone);

  // Declared but reached by no transition.
  kneelEnd->AddEnterAnim(static_cast<int>(0x7FA41DAAu), true);
  kneelEnd->AddTransition("terminate", kTestAnimDone);

  // The two rises differ in their animation and in the exit message added below. The hurt and
  // knee-hit bits go only now: without the hurt bit the kneel wait counts as over at once, and
  // without the knee-hit bit its extension would be lost.
  for (Framework::SMBuilderState* up : {kneelToStand, kneelBlock}) {
    up->AddIntEnterMessage(kMsgClearCharacterFlags, kCharHurt, 4);
    up->AddIntEnterMessage(kMsgClearCharacterFlags, kCharKneeHit, 4);
    up->AddEnterAnim(static_cast<int>(up == kneelToStand ? 0x4EEDEA28u : 0xE3048536u), true);
    up->AddUpdateMessage(kMsgApplyGameMovement);
    up->AddTransition("terminate", kTestAnimDone);
  }
  kneelBlock->AddIntExitMessage(kMsgClearCharacterFlags, kCharGetUpBlocking, 4);

  // The stun sequence, declared but reached by no transition.
  beginStun->AddEnterAnim(static_cast<int>(0xFE89478Au), true);
  beginStun->AddUpdateMessage(kMsgApplyGameMovement);
  beginStun->AddIntExitMessage(kMsgClearCharacterFlags, kCharStunned, 4);
  beginStun->AddTransition("stunned", kTestAnimDone);
  stunned->AddEnterMessage(kMsgSetStunTime);
  stunned->AddIntEnterMessage(kMsgSetCharacterFlags, kCharStunned, 4);
  stunned->AddEnterAnim(static_cast<int>(0xDE2D941Cu), true);
  stunned->AddUpdateMessage(kMsgApplyGameMovement);
  stunned->AddIntExitMessage(kMsgClearCharacterFlags, kCharStunned, 4);
  stunned->AddTransition("endStun", kTestStunOver);
  endStun->AddIntEnterMessage(kMsgSetCharacterFlags, kCharStunned, 4);
  endStun->AddEnterAnim(static_cast<int>(0x15635483u), true);
  endStun->AddUpdateMessage(kMsgApplyGameMovement);
  endStun->AddIntExitMessage(kMsgClearCharacterFlags, kCharStunned, 4);
  endStun->AddTransition("terminate", kTestAnimDone);

  // Listed ahead of the terminate message so that the recovering flag is reset and the stimulus
  // reported before the machine ends.
  end->AddEnterMessage(kMsgRecovered);
  end->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_RecoverStateMachine_FactoryFn, "RecoverStateMachine");
}

bool RecoverStateMachine::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                          const TransitionData* data) {
  // Without m_animMissing, a state whose one exit is this test, such as flatToCrawl, would hold
  // the NPC for good when its animation was refused.
  if (transitionId == kTestAnimDone)
    return m_animMissing || AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  // The tests answered here are 9 to 17 except 10, so 10 goes to the base class just as 8 or 18
  // would.
  if (transitionId < kTestCharacterFlags || transitionId > kTestCrawlingDisallowed || transitionId == 10)
    return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  // With no NPC these tests all fail, so recoverInit falls through to its unconditional transition
  // and terminates.
  if (m_pNPC == nullptr) return false;
  NPC& npc = *m_pNPC;
  const std::uint32_t chars = npc.m_characterFlags.mFlags;
  const bool disallowed = npc.GetBehaviorFlag(kBehaviorNoCrawlingRecover);
  const bool forced = (chars & kCharForcedKneel) != 0;
  // The kneel deadline binds only a hurt NPC. With m_kneelTime at 12.0 and the clock at 11.9, a
  // hurt NPC keeps kneeling while one without the hurt bit may stand.
  const bool kneelOver = (chars & kCharHurt) == 0 || Now() > m_kneelTime;
  switch (transitionId) {
    case kTestCharacterFlags:
      return (chars & static_cast<std::uint32_t>(IntOf(data))) != 0;
    case kTestPosture:
      return npc.m_posture == IntOf(data);
    case kTestCrawlToKneel:
      // The behaviour flag outranks both the deadline and the get-up request, so the NPC stays in
      // crawlIdle for as long as it is set.
      return !disallowed && (Now() > m_knockoutTime || (chars & kCharGetUpBlocking) != 0);
    case kTestStunOver:
      return Now() > m_stunTime;
    case kTestKneelToStand:
      return !forced && kneelOver;
    case kTestKneelToStandBlock:
      return !forced && kneelOver && npc.m_lastDamageRecord.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND &&
             npc.GetDistanceToTarget() < 2.5f && npc.m_properties[1] >= 2;
    case kTestGetUpBlocking:
      // A forced kneel wins over the request to get up blocking: with both bits set, crawl and
      // kneel go on to their idle states.
      return !forced && (chars & kCharGetUpBlocking) != 0;
    case kTestCrawlingDisallowed:
      return disallowed;
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

bool RecoverStateMachine::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                             std::uint32_t messageId, const StateMessageData* data) {
  if (messageId == kMsgPlayAnimRestart || messageId == kMsgPlayAnim) {
    // The base class has to try the animation first, because AnimRefused is read for that attempt.
    // Each play message overwrites the result, so an earlier refusal does not carry over to the
    // next animation.
    const bool handled = AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
    m_animMissing = AnimRefused();
    return handled;
  }
  if (messageId < kMsgClearCharacterFlags || messageId > kMsgRecovered)
    return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pNPC == nullptr) return true;
  NPC& npc = *m_pNPC;
  switch (messageId) {
    case kMsgClearCharacterFlags:
      npc.m_characterFlags.mFlags &= ~static_cast<std::uint32_t>(IntOf(data));
      break;
    case kMsgSetCharacterFlags:
      npc.m_characterFlags.mFlags |= static_cast<std::uint32_t>(IntOf(data));
      break;
    case kMsgSetKnockoutTime:
      // Entered at 20.0 s with a knock-out time of 3.0, the NPC lies until 23.0.
      m_knockoutTime = Now() + npc.GetKOTime();
      FightReport(m_pNPC, "lying until %.2f s\n", static_cast<double>(m_knockoutTime));
      break;
    case kMsgSetKneelTime: {
      m_kneelTime = Now() + npc.GetKneelTime();
      if ((npc.m_characterFlags.mFlags & kCharKneeHit) != 0) {
        // The extra time is added only for a knee hit and only if positive. At 20.0 s, a kneel
        // time of 2.0 plus an extra of 1.5 gives a deadline of 23.5.
        const float extra = npc.GetKneesShotOffTime();
        if (extra > 0.0f) m_kneelTime += extra;
      }
      FightReport(m_pNPC, "kneeling until %.2f s\n", static_cast<double>(m_kneelTime));
      break;
    }
    case kMsgSetStunTime:
      m_stunTime = Now() + npc.GetStunTime();
      npc.ClearDamageOverTime();
      break;
    case kMsgRecovering:
      npc.SetBehaviorFlag(kBehaviorRecovering, true);
      FightReport(m_pNPC, "getting up (posture %d)\n", npc.m_posture);
      break;
    case kMsgRecovered: {
      npc.SetBehaviorFlag(kBehaviorRecovering, false);
      FightReport(m_pNPC, "back on its feet\n");
      // The deadline keeps its initial 0 if crawlIdle was never entered, so a recovery that only
      // knelt stops here and reports nothing.
      if (m_knockoutTime <= 10.0f) break;
      // Knocked out by a car the player drives: the player is the cause.
      auto* root = dynamic_cast<NPCStateMachine*>(npc.GetRootStateMachine());
      Framework::Entity* target = root != nullptr ? root->m_EOITarget.m_pentity.Get() : nullptr;
      auto* car = target != nullptr ? Framework::_QueryInterface<Vehicles::AICarBehavior>(
                                          target, Vehicles::AICarBehavior::kClassId)
                                    : nullptr;
      Player* player = GetFirstPlayer();
      // Each lookup above may end in null, and then no stimulus is sent. The pain is credited to
      // the player only when the NPC's current target is such a car with the player aboard.
      if (car != nullptr && (car->m_VehicleFlags & Vehicles::WhiteboxCar::kVehicleFlagPlayerAboard) != 0 &&
          player != nullptr)
        npc.m_decisionMaking.ReportStimulus(&npc, NPCDecisionMaking::STIMULUS__PAIN, player);
      break;
    }
    default:
      break;
  }
  return true;
}

}  // namespace TULM::Modules
