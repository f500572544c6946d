/*
 * Drives an NPC's reaction to damage, from a flinch to a finished death, through a state table
 * whose messages and tests are answered by HandleStateMessage and CheckTransition. Entering
 * painInit copies the NPC's last damage record into m_painDamage, and health and posture then
 * choose the branch. The play methods pick a clip from the damage type, the hit body part and the
 * side the blow came from. They leave m_lastAnim and m_animMissing behind, which decide when the
 * state may end. m_painFlags carries what must outlast one state, and some tests roll dice or use
 * up flags, so asking them has side effects.
 */
#include "modules/npc/state_machines/pain_state_machine.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "foundation/rand_float.h"
#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/state_machines/fight_report.h"
#include "modules/npc/state_machines/stumble_sm.h"
#include "modules/player/player.h"

namespace TULM::Modules {

// The channel is a local static, so it is built on the first report and shared by later ones,
// whatever order the program's globals are initialized in.
KZ::Core::Debug::Channel& FightReportChannel() {
  static KZ::Core::Debug::Channel channel("Fight");
  return channel;
}

// Formats into a fixed buffer of 192 bytes. vsnprintf cuts longer text and still ends it with a
// zero, so a long report loses its tail, including its own newline. A null NPC is allowed and is
// reported with UID 0.
void FightReport(const NPC* npc, const char* format, ...) {
  char line[192];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  // The finished text goes in as an argument for %s and not as the format, so a percent sign in it
  // is not read a second time.
  FightReportChannel().Print("Fight: NPC %08x: %s", npc != nullptr ? const_cast<NPC*>(npc)->GetUID() : 0u, line);
}

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMachineManager;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;
using WeaponUtils::DamageData;
using P = PainStateMachine;

// Bits of m_characterFlags. Knocked-out sends kneel_hit on to kneelToGround. Kneel-pending holds
// off the early end of a reaction and rules out the special reactions. The destructor clears these
// two and leaves the blast, death-complete and forced-kneel bits set for whoever reads them
// afterwards.
constexpr std::uint32_t kCharKnockedOut = 0x4;
constexpr std::uint32_t kCharBlastReaction = 0x8;
constexpr std::uint32_t kCharKneelPending = 0x10;
constexpr std::uint32_t kCharDeathComplete = 0x40;
constexpr std::uint32_t kCharForcedKneel = 0x8000;
constexpr int kBehaviorInPain = 14;
constexpr int kBehaviorStumbleToFall = 32;
constexpr int kBehaviorHandToHandAttack = 48;
// Bits of the NPC's m_flags, a different word from m_flags2 and m_PXDflags. The prefix of each
// constant tells which word it belongs to, and the numbers alone don't.
constexpr std::uint32_t kNPCFlagLegLow = 0x400;
constexpr std::uint32_t kNPCFlagDisarmed = 0x800;
constexpr std::uint32_t kNPCFlagFireAtAim = 0x00400000;
// Bits of m_flags2. The destructible and both knock-down bits act as requests: the reaction that
// answers them clears them, so one request gives one special reaction. The scripted-death bit is
// only read here.
constexpr std::uint32_t kFlags2Destructible = 0x2000;
constexpr std::uint32_t kFlags2KneelKnockDown = 0x00100000;
constexpr std::uint32_t kFlags2KnockDown = 0x00800000;
constexpr std::uint32_t kFlags2ScriptedDeath = 0x04000000;
// The same number as kNPCFlagFireAtAim, but a bit of m_PXDflags. Swapping the two would compile
// and test the wrong word.
constexpr std::uint32_t kPXDImmuneToSpecial = 0x00400000;

constexpr std::uint32_t kAnimKnockDown = 0x81CFD529;
constexpr std::uint32_t kAnimBlast = 0xC996F012;
constexpr std::uint32_t kAnimElectrocuted = 0x576992F2;
// The standing deaths of a blow from in front (falling on the back) and
// from behind (falling on the face).
constexpr std::uint32_t kAnimDeathFront = 0x92883CC1;
constexpr std::uint32_t kAnimDeathBack = 0x412EB0DB;

// A transition without data reads as 0. For kTestPosture that means posture 0, and for
// kTestCharacterFlags an empty mask that can't match.
std::int32_t IntOf(const TransitionData* d) { return d != nullptr ? d->GetIntData() : 0; }

// Goes by the damage mask and not by m_type, so damage of another type that carries the fire bit
// is handled as fire too.
bool IsFire(const DamageData& d) { return (d.GetDamageMask() & DamageData::kMaskFire) != 0; }

// A percentage roll: "Rand100() < 33" succeeds for 0 to 32, which is 33 values of 100.
int Rand100() { return PXD::RuntimeRand() % 100; }

}  // namespace

// Takes head, torso and raycast collision away from the NPC's normal behavior for as long as this
// machine lives. What is taken here is given back in the destructor, so a new lock needs its
// release there. If the animated object is no NPC, m_pNPC stays null and the methods that use it
// must check for that.
PainStateMachine::PainStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params) {
  m_pNPC = AsNPC(GetAnimated());
  if (m_pNPC == nullptr) return;
  m_pNPC->LockHeadFromHeadTracking();
  m_pNPC->LockTorsoFromHeadTracking();
  m_pNPC->UseRaycastCollision(false);
  m_pNPC->SetBehaviorFlag(kBehaviorInPain, true);
}

// The secondary layer is reset before the null check because it belongs to the animated object,
// which may not be an NPC. The rest undoes the constructor and drops reaction requests still open,
// so that they don't leak into the next pain reaction.
PainStateMachine::~PainStateMachine() {
  ResetSecondaryAnim();
  if (m_pNPC == nullptr) return;
  m_pNPC->SetBehaviorFlag(kBehaviorInPain, false);
  m_pNPC->m_characterFlags.mFlags &= ~(kCharKneelPending | kCharKnockedOut);
  m_pNPC->UnlockHeadFromHeadTracking();
  m_pNPC->UnlockTorsoFromHeadTracking();
  m_pNPC->UseRaycastCollision(true);
  EnableAABBCollComp(false);
  m_pNPC->m_flags2 &= ~(kFlags2Destructible | kFlags2KnockDown);
}

StateMachineSys::StateMachine* PainStateMachine::S_PainStateMachine_FactoryFn(
    std::uint32_t tableId, StateMachineSys::StateMachineParams* params) {
  return new PainStateMachine(tableId, params);
}

// Registers the table once: a second call finds it by name and returns true without building
// anything. It returns false without a manager or when a state can't be added, and otherwise gives
// the result of compiling.
bool PainStateMachine::BuildPainStateTable() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr)
    return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  // The pointers below are taken from this list by index, so a name inserted in the middle shifts
  // the ones after it. Transitions also refer to states by these exact strings.
  const char* names[] = {
      "painInit",  "death_init",    "stumble_death", "stumble_fall", "death",    "tommyGunDeathHitReacts",
      "standing",  "crouching",     "stumbleHit",    "forceFall",    "standHit", "kneecapHit",
      "kneel_hit", "kneelToGround", "crawl_hit",     "ground_hit",   "terminate"};
  constexpr int kCount = sizeof(names) / sizeof(names[0]);
  Framework::SMBuilderState* s[kCount];
  for (int i = 0; i < kCount; ++i) {
    s[i] = b.AddState(names[i], -1);
    if (s[i] == nullptr) return false;
  }
  Framework::SMBuilderState *init = s[0], *deathInit = s[1], *stumbleDeath = s[2], *stumbleFall = s[3],
                            *death = s[4], *tommy = s[5], *standing = s[6], *crouching = s[7],
                            *stumbleHit = s[8], *forceFall = s[9], *standHit = s[10], *kneecap = s[11],
                            *kneelHit = s[12], *kneelToGround = s[13], *crawlHit = s[14], *groundHit = s[15],
                            *end = s[16];
  constexpr std::uint32_t kInterruptTest = Framework::InterruptableStateMachine::kTestInterruptConsumed;
  constexpr std::uint32_t kNoChild = StateMachineSys::kTestNoChildren;
  constexpr std::uint32_t kAlways = StateMachineSys::kTestAlways;

  // The damage record must be copied before anything else, since the later tests and clip choices
  // read m_painDamage. Box compensation is switched off here because standHit can come back to
  // this state after a knock-down that switched it on, and standHit has no exit message to undo
  // it.
  init->AddEnterMessage(kMsgTakeHit);
  init->AddEnterMessage(kMsgBoxCompensationOff);
  init->AddIntEnterMessage(Framework::InterruptableStateMachine::kMsgReplaceInterruptsHandled, 1, 4);
  // Death is tested before posture, so a killing blow takes the death path whether he stands,
  // kneels or lies. Posture 0 is standing, 1 kneeling, 2 crawling, 3 on the ground and 4
  // crouching; another value ends the reaction.
  init->AddTransition("death_init", kTestDead);
  init->AddIntTransition("ground_hit", kTestPosture, 3, 4);
  init->AddIntTransition("crawl_hit", kTestPosture, 2, 4);
  init->AddIntTransition("kneel_hit", kTestPosture, 1, 4);
  init->AddIntTransition("crouching", kTestPosture, 4, 4);
  init->AddIntTransition("standing", kTestPosture, 0, 4);
  init->AddTransition("terminate", kAlways);

  // The spray is armed before the path splits, because stumble_death, stumble_fall and death each
  // run kMsgDeathSpray on update and depend on the flag set here.
  deathInit->AddEnterMessage(kMsgArmDeathSpray);
  deathInit->AddTransition("stumble_death", kTestStumbleBeforeDeath);
  deathInit->AddTransition("death", kAlways);

  // The stumble plays in a child machine. It goes on to stumble_fall if the child marks the
  // stumble as a fall, and otherwise to death once no child is left, so both ways lead to the
  // death animation.
  stumbleDeath->AddEnterMessage(kMsgStumbleThrower);
  stumbleDeath->AddUpdateMessage(kMsgDeathSpray);
  stumbleDeath->AddUpdateMessage(kMsgApplyGameMovement);
  stumbleDeath->AddChild("stumbleStateTable", true);
  stumbleDeath->AddTransition("stumble_fall", kTestStumbleBecomesFall);
  stumbleDeath->AddTransition("death", kNoChild);

  stumbleFall->AddUpdateMessage(kMsgDeathSpray);
  stumbleFall->AddUpdateMessage(kMsgApplyGameMovement);
  stumbleFall->AddChild("fallingStateTable", true);
  stumbleFall->AddTransition("death", kNoChild);

  // Compensation goes on before the clip is chosen and off again on exit. EnableAABBCollComp
  // remembers its state, so the knock-down and blast deaths, which ask for it again, do no harm.
  death->AddEnterMessage(kMsgBoxCompensationOn);
  death->AddEnterMessage(kMsgDeathAnim);
  death->AddUpdateMessage(kMsgDeathSpray);
  death->AddUpdateMessage(kMsgApplyGameMovement);
  death->AddUpdateMessage(kMsgBackBend);
  death->AddExitMessage(kMsgDeathComplete);
  death->AddExitMessage(kMsgBoxCompensationOff);
  // Tested before the two ways to terminate, so that automatic fire can shake a dying figure that
  // is still upright before the death is allowed to finish.
  death->AddTransition("tommyGunDeathHitReacts", kTestTommyGunHit);
  death->AddIntTransition("terminate", kTestCharacterFlags, kCharDeathComplete, 4);
  death->AddTransition("terminate", kTestAnimDone);

  // Each further hit enters this state anew: it copies the new damage record, clears the old
  // markers and plays another standing reaction. A light marker or the end of the clip returns to
  // death, which chooses its clip again from the latest record.
  tommy->AddEnterMessage(kMsgTakeHit);
  tommy->AddEnterMessage(kMsgClearMarkers);
  tommy->AddEnterMessage(kMsgStandingHit);
  tommy->AddTransition("tommyGunDeathHitReacts", kTestTommyGunHit);
  tommy->AddTransition("death", kTestLightMarker);
  tommy->AddTransition("death", kTestAnimDone);

  // The order is the priority: death, then a knee shot, then the special stumble, and last the
  // ordinary reaction. kTestSpecialStumble rolls dice and may clear request bits, so it should be
  // reached only after the tests above it have failed.
  standing->AddTransition("death", kTestDead);
  standing->AddIntTransition("kneecapHit", kTestCharacterFlags, 0x80, 4);
  standing->AddTransition("stumbleHit", kTestSpecialStumble);
  standing->AddTransition("standHit", kAlways);

  // Shares kneel_hit with kneeling figures. That state's enter message sets posture 1, so a
  // crouching NPC is a kneeling one from then on.
  crouching->AddIntTransition("kneecapHit", kTestCharacterFlags, 0x80, 4);
  crouching->AddTransition("kneel_hit", kAlways);

  stumbleHit->AddEnterMessage(kMsgStumbleThrower);
  stumbleHit->AddUpdateMessage(kMsgApplyGameMovement);
  stumbleHit->AddChild("stumbleStateTable", true);
  stumbleHit->AddTransition("stumble_fall", kTestStumbleBecomesFall);
  stumbleHit->AddTransition("terminate", kNoChild);
  stumbleHit->AddTransition("forceFall", kTestAnimDoneNoResult);

  forceFall->AddEnterMessage(kMsgLongCastFalling);
  forceFall->AddTransition("terminate", kAlways);

  // The markers are cleared before the clip starts. One left over from the previous reaction would
  // satisfy kTestHitMayEnd and end this one at once.
  standHit->AddEnterMessage(kMsgClearMarkers);
  standHit->AddEnterMessage(kMsgStandingHit);
  standHit->AddUpdateMessage(kMsgApplyGameMovement);
  standHit->AddUpdateMessage(kMsgKneesChatter);
  standHit->AddUpdateMessage(kMsgBackBendKneeling);
  // A new hit goes back to painInit and not to standHit, so the record is copied again and posture
  // and health are judged afresh.
  standHit->AddIntTransition("painInit", kInterruptTest, 1, 4);
  standHit->AddTransition("death", kTestDead);
  standHit->AddTransition("terminate", kTestHitMayEnd);
  standHit->AddTransition("terminate", kTestAnimDone);

  kneecap->AddEnterMessage(kMsgKneecapHit);
  kneecap->AddUpdateMessage(kMsgApplyGameMovement);
  kneecap->AddUpdateMessage(kMsgKneesChatter);
  kneecap->AddUpdateMessage(kMsgBackBend);
  kneecap->AddTransition("death", kTestDead);
  kneecap->AddTransition("terminate", kTestAnimDone);

  kneelHit->AddEnterMessage(kMsgClearMarkers);
  kneelHit->AddEnterMessage(kMsgKneelingHit);
  kneelHit->AddUpdateMessage(kMsgApplyGameMovement);
  kneelHit->AddTransition("death", kTestDead);
  kneelHit->AddIntTransition("kneelToGround", kTestCharacterFlags, kCharKnockedOut, 4);
  kneelHit->AddIntTransition("kneel_hit", kInterruptTest, 1, 4);
  kneelHit->AddTransition("terminate", kTestHitMayEnd);
  kneelHit->AddTransition("terminate", kTestAnimDone);

  kneelToGround->AddEnterMessage(kMsgKneelToGround);
  kneelToGround->AddUpdateMessage(kMsgApplyGameMovement);
  kneelToGround->AddUpdateMessage(kMsgBackBend);
  kneelToGround->AddTransition("death", kTestDead);
  kneelToGround->AddTransition("terminate", kTestAnimDone);

  crawlHit->AddEnterMessage(kMsgClearMarkers);
  crawlHit->AddEnterMessage(kMsgCrawlingHit);
  crawlHit->AddUpdateMessage(kMsgApplyGameMovement);
  crawlHit->AddTransition("death", kTestDead);
  crawlHit->AddIntTransition("crawl_hit", kInterruptTest, 1, 4);
  crawlHit->AddTransition("terminate", kTestHitMayEnd);
  crawlHit->AddTransition("terminate", kTestAnimDone);

  groundHit->AddEnterMessage(kMsgClearMarkers);
  groundHit->AddEnterMessage(kMsgCrawlingHit);
  groundHit->AddUpdateMessage(kMsgApplyGameMovement);
  groundHit->AddTransition("death", kTestDead);
  groundHit->AddTransition("terminate", kTestHitMayEnd);
  groundHit->AddTransition("terminate", kTestAnimDone);

  // The in-pain flag and the markers are cleared before the machine is told to terminate, while it
  // can still handle its own messages.
  end->AddEnterMessage(kMsgClearInPain);
  end->AddEnterMessage(kMsgClearMarkers);
  end->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_PainStateMachine_FactoryFn, "PainStateMachine");
}

// --- helpers ---

int PainStateMachine::HitLocation() const {
  if (m_pNPC == nullptr) return -1;
  // Both sides are compared without their top two bits, so 0x80000005 and 0x00000005 count as the
  // same bone. If two locations share a bone, the lower index wins. Without a match the result is
  // -1, which PartOf turns into PART_NONE.
  const std::uint32_t bone = m_painDamage.m_boneHit & 0x3FFFFFFFu;
  for (int location = 0; location < Sentient::kNumBodyLocations; ++location)
    if ((m_pNPC->m_collisionBoundBone[location].m_word & 0x3FFFFFFFu) == bone) return location;
  return -1;
}

// Groups body locations into parts that share a clip. The two torso locations stay apart because 4
// and 22 get different standing reactions and deaths. Anything outside 0 to 22, such as the -1 for
// an unknown bone, is PART_NONE.
PainStateMachine::BodyPart PainStateMachine::PartOf(int location) {
  if (location == 11 || location == 21) return PART_HEAD;
  if (location == 5) return PART_NECK;
  if (location == 4) return PART_TORSO4;
  if (location == 22) return PART_TORSO22;
  if (location >= 6 && location <= 10) return PART_ARM1;
  if (location >= 16 && location <= 20) return PART_ARM2;
  if (location >= 0 && location <= 3) return PART_LEG1;
  if (location >= 12 && location <= 15) return PART_LEG2;
  return PART_NONE;
}

// Tells whether the blow came from in front, measured at the moment of the call. Blasts and fire
// are judged by their origin. Other damage uses the inflictor's present position, or the recorded
// one if he no longer exists. Turning the NPC changes the answer, so callers that need the
// original side must ask before KnockDown or Blast.
bool PainStateMachine::IsFacingAttacker() const {
  if (m_pNPC == nullptr) return true;
  const DamageData& d = m_painDamage;
  ZwV3d source = d.m_inflictorLocation;
  if (d.m_type == WeaponUtils::DAMAGE_TYPE_EXPLOSION || IsFire(d))
    source = d.m_origin;
  else if (const Framework::Entity* inflictor = d.m_inflictor.Get())
    source = inflictor->GetPosition();
  // 1.5708 is a quarter turn in radians, pi / 2.
  return m_pNPC->CheckAlignment(source, m_pNPC->GetPosition(), m_pNPC->GetMatrix()->at, 1.5708f) != 0;
}

// Decides by how the attacker is armed now, not by the damage record: he must have a drawn,
// non-automatic gun with hand use 2 and be close.
bool PainStateMachine::CheckShotgunDeathConditionals() const {
  if (m_pNPC == nullptr) return false;
  Sentient* attacker = AsSentient(m_painDamage.m_inflictor.Get());
  if (attacker == nullptr) return false;
  const Gun* gun = attacker->GetActiveGun();
  if (gun == nullptr || !attacker->GetBehaviorFlag(Sentient::kBehaviorItemDrawn)) return false;
  if (gun->IsAutomatic() || gun->m_itemHandUse != 2) return false;
  const ZwV3d a = attacker->GetPosition(), n = m_pNPC->GetPosition();
  const float dx = a.x - n.x, dy = a.y - n.y, dz = a.z - n.z;
  // Compares squares to save the root: 25 is a distance of 5. An attacker offset by (3, 0, 4)
  // gives 9 + 16 = 25 and still counts.
  return dx * dx + dy * dy + dz * dz <= 25.0f;
}

// The bit in m_painFlags records whether this machine switched compensation on. Repeated calls
// therefore change nothing, and switching off leaves alone a setting made by someone else.
void PainStateMachine::EnableAABBCollComp(bool on) {
  if (m_pNPC == nullptr) return;
  const bool active = (m_painFlags & kPainBoxCompensation) != 0;
  if (on && !active) {
    m_pNPC->SetAABBCollCompFlag(true, false, 0.05f);
    m_painFlags |= kPainBoxCompensation;
  } else if (!on && active) {
    m_pNPC->SetAABBCollCompFlag(false, false, 0.05f);
    m_painFlags &= static_cast<std::uint8_t>(~kPainBoxCompensation);
  }
}

// Goes through GetAnimated and not m_pNPC, so the destructor can call it before its null check.
// The speed of layer 0 returns to normal along with the reset.
void PainStateMachine::ResetSecondaryAnim() {
  if (Framework::Animated* animated = GetAnimated()) animated->SetSecondaryAnimSpeed(0, 1.0f);
  ForceResetSecondaryAnimation(0);
}

// Bends the back on top of the clip that is playing, which is how a further hit shows without
// restarting the reaction. The first argument is how far the lumbar bone is already pitched
// against the body: with the bone at 0.3 rad and the body at 0.1 it is 0.2. The sign of the second
// follows the side of the blow.
void PainStateMachine::PlayPainBackBender() {
  if (m_pNPC == nullptr) return;
  const ZwMatrix* m = m_pNPC->GetMatrix();
  const auto pitch = [](const ZwV3d& at) { return std::atan2(at.y, std::sqrt(at.x * at.x + at.z * at.z)); };
  // Starts as a copy of the body's matrix, so a figure without a lumbar bone gets a difference of
  // 0 and not an undefined one.
  ZwMatrix lumbar = *m;
  if (Sentient::HasBone(m_pNPC->m_lumbarBoneInfo))
    m_pNPC->GetWorldToBoneMatrix(m_pNPC->m_lumbarBoneInfo, lumbar);
  m_pNPC->StartBackBend(pitch(lumbar.at) - pitch(m->at), IsFacingAttacker() ? -0.5f : 0.5f, 0.4f);
}

// Full-body clips of this machine should start here, because kTestAnimDone and the fallback death
// rely on the two members it sets.
void PainStateMachine::Play(std::uint32_t hash) {
  m_lastAnim = hash;
  PlayAnim(static_cast<int>(hash), true, true, false, 1.0f);
  // Must be read straight after the request, since it is the answer for this clip. A refused clip
  // makes kTestAnimDone true, so a model lacking the animation does not get stuck in the state.
  m_animMissing = AnimRefused();
}

// Turns the NPC to the inflictor first, so one clip serves blows from either side. If the
// inflictor is gone, he falls the way he is facing.
void PainStateMachine::KnockDown() {
  if (m_pNPC == nullptr) return;
  if (const Framework::Entity* inflictor = m_painDamage.m_inflictor.Get())
    m_pNPC->SetHeadingToTarget(*inflictor);
  EnableAABBCollComp(true);
  Play(kAnimKnockDown);
}

// Like KnockDown, but turns to the origin of the damage and not to the inflictor, who may have
// been standing elsewhere. The character flag is set even if the model refuses the clip.
void PainStateMachine::Blast() {
  if (m_pNPC == nullptr) return;
  m_pNPC->SetHeadingToPosition(m_painDamage.m_origin);
  EnableAABBCollComp(true);
  Play(kAnimBlast);
  m_pNPC->m_characterFlags.mFlags |= kCharBlastReaction;
}

// The three cases of the special hand-to-hand reaction, in order.
bool PainStateMachine::SpecialReactionApplies() {
  // Relies on the caller having checked m_pNPC. A pending kneel rules out each of the three cases.
  NPC& npc = *m_pNPC;
  const bool kneelPending = (npc.m_characterFlags.mFlags & kCharKneelPending) != 0;
  if ((npc.m_PXDflags.mFlags & kPXDImmuneToSpecial) == 0) {
    const Player* player = AsPlayer(m_painDamage.m_inflictor.Get());
    if (m_painDamage.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND &&
        m_painDamage.m_level == WeaponUtils::DAMAGE_LEVEL_HEAVY && player != nullptr &&
        (npc.m_flags2 & kFlags2Destructible) == 0 && !kneelPending &&
        static_cast<float>(Rand100()) <= 100.0f * player->m_playerSettings.GetSpecialAttackChance())
      return true;
    if ((npc.m_flags2 & kFlags2Destructible) != 0 && !kneelPending) return true;
  }
  // Stands outside the immunity test, so a knock-down request is answered even by an NPC immune to
  // the other two cases.
  return (npc.m_flags2 & kFlags2KnockDown) != 0 && !kneelPending;
}

void PainStateMachine::PlaySpecialReaction() {
  NPC& npc = *m_pNPC;
  // A knock-down request forces the fall. Without one, half the rolls fall and the other half
  // split evenly between two clips, so each of those comes up about one time in four.
  if (Rand100() < 50 && (npc.m_flags2 & kFlags2KnockDown) == 0) {
    const bool front = IsFacingAttacker();
    if (Rand100() < 50)
      Play(front ? 0xFDA3AD8F : 0x52862559);
    else
      Play(front ? 0x30B2ED5F : 0x8C386815);
  } else {
    KnockDown();
  }
  // Cleared only after the choice above has read them. This is what makes a request count once.
  npc.m_flags2 &= ~(kFlags2Destructible | kFlags2KnockDown);
}

// --- the hit reactions ---

void PainStateMachine::PlayStandingHitAnim() {
  if (m_pNPC == nullptr) return;
  NPC& npc = *m_pNPC;
  const DamageData& d = m_painDamage;
  // The starting point is "nothing played". A branch that picks no clip leaves it so, and
  // kTestAnimDone then ends the state at once instead of waiting for a clip that never started.
  m_lastAnim = 0;
  m_animMissing = true;
  // Taken before the switch, because KnockDown and Blast turn the NPC and would change the answer.
  const bool front = IsFacingAttacker();
  const BodyPart part = PartOf(HitLocation());
  const int location = HitLocation();
  switch (d.m_type) {
    case WeaponUtils::DAMAGE_TYPE_AUTOMOBILE:
      KnockDown();
      break;
    case WeaponUtils::DAMAGE_TYPE_GUN: {
      ZwV3d v{0.0f, 0.0f, 0.0f};
      npc.GetVelocity(v);
      // A moving NPC flinches with the upper body only, so his legs keep running. The limit is on
      // squared speed: 0.3 means about 0.55. Kneeling and tommy gun reactions use the whole body
      // instead.
      const bool upper = (npc.m_characterFlags.mFlags & (kCharKneelPending | kCharForcedKneel)) == 0 &&
                         v.x * v.x + v.y * v.y + v.z * v.z > 0.3f && (m_painFlags & kPainTommyGunReacts) == 0;
      std::uint32_t hash = 0;
      bool fullBodyOnly = false;
      if (part == PART_HEAD || part == PART_NECK)
        hash = front ? 0x8DE4CA5D : 0x76AB6C71;
      else if (part == PART_ARM1)
        hash = front ? 0x1162E8C9 : 0x27CFF3B5;
      else if (part == PART_ARM2 && (m_painFlags & kPainTommyGunReacts) == 0 &&
               (npc.m_flags & kNPCFlagDisarmed) != 0)
        hash = 0xF1FF1E50;
      else if (part == PART_ARM2)
        hash = front ? 0x8237D37A : 0x11F9838E;
      else if (location == 22)
        hash = front ? 0x19B1D3F6 : 0x5D8C4A78;
      else if (location == 2 || location == 14) {
        // Leg clips need the whole body, so they are not put on the upper layer even while he is
        // moving. Of the leg locations, gunfire reacts only to 2 and 14.
        hash = location == 2 ? (front ? 0x0D752846 : 0x2D309F32) : (front ? 0xCA32733D : 0x1040B751);
        fullBodyOnly = true;
      }
      if (hash == 0) break;
      if (fullBodyOnly) {
        Play(hash);
      } else if (upper) {
        // This path does not go through Play, so the members Play would set are set by hand. The
        // layer flag tells kTestAnimDone to watch the secondary animation as well.
        m_lastAnim = hash;
        PlaySecondaryAnim(static_cast<int>(hash), 0, static_cast<int>(npc.m_lumbarBoneInfo.m_word), true,
                          false, true, false, 0.75f);
        m_painFlags |= kPainSecondaryLayer;
        m_animMissing = false;
      } else {
        Play(hash);
        m_painFlags &= static_cast<std::uint8_t>(~kPainSecondaryLayer);
      }
      break;
    }
    case WeaponUtils::DAMAGE_TYPE_EXPLOSION:
      Blast();
      break;
    case WeaponUtils::DAMAGE_TYPE_FIRE:
    case WeaponUtils::DAMAGE_TYPE_OVEN:
      if (d.m_level == WeaponUtils::DAMAGE_LEVEL_KNOCKOUT)
        Blast();
      else
        Play(front ? 0x8DE4CA5D : 0x76AB6C71);
      break;
    // Plays nothing on purpose of the state's exit: m_animMissing is still true, so the reaction
    // ends straight away.
    case WeaponUtils::DAMAGE_TYPE_FIRELITE:
      break;
    case WeaponUtils::DAMAGE_TYPE_ELECTROCUTION:
      // Repeated shocks let the running clip continue and do not restart it. Clearing
      // m_animMissing makes the state wait for that clip.
      if (!npc.IsPlayingAnim(static_cast<int>(kAnimElectrocuted)))
        Play(kAnimElectrocuted);
      else
        m_animMissing = false;
      break;
    default: {
      // Special reactions come before the body part is looked at. A request that
      // kTestSpecialStumble left unanswered is still set and is picked up here.
      if (SpecialReactionApplies()) {
        PlaySpecialReaction();
        break;
      }
      std::uint32_t hash = 0;
      switch (part) {
        case PART_HEAD:
        case PART_NECK:
          hash = front ? 0x8DE4CA5D : 0x76AB6C71;
          break;
        case PART_TORSO4:
          hash = front ? 0x8DE4CA5D : 0x5D8C4A78;
          break;
        case PART_TORSO22:
          hash = front ? 0x19B1D3F6 : 0x5D8C4A78;
          break;
        case PART_ARM1:
          hash = front ? 0x1162E8C9 : 0x27CFF3B5;
          break;
        case PART_ARM2:
          hash = front ? 0x8237D37A : 0x11F9838E;
          break;
        case PART_LEG1:
          hash = front ? 0x0D752846 : 0x2D309F32;
          break;
        case PART_LEG2:
          hash = front ? 0xCA32733D : 0x1040B751;
          break;
        default:
          break;
      }
      if (hash != 0) Play(hash);
      break;
    }
  }
  FightReport(m_pNPC,
      "hit reaction %08x (posture %d, %s, location %d, type %d, level %d%s)\n", m_lastAnim,
      npc.m_posture, front ? "front" : "back", location, d.m_type, d.m_level,
      (m_painFlags & kPainSecondaryLayer) != 0 && d.m_type == WeaponUtils::DAMAGE_TYPE_GUN ? ", upper body"
                                                                                           : "");
}

// Chooses among fewer clips than the standing version. Hits on a leg or an unknown bone, light
// fire and electrocution play nothing, and the state then ends through m_animMissing.
void PainStateMachine::PlayKneelingHitAnim() {
  if (m_pNPC == nullptr) return;
  NPC& npc = *m_pNPC;
  const DamageData& d = m_painDamage;
  m_lastAnim = 0;
  m_animMissing = true;
  const bool front = IsFacingAttacker();
  const int location = HitLocation();
  if (d.m_type == WeaponUtils::DAMAGE_TYPE_AUTOMOBILE ||
      ((npc.m_flags2 & kFlags2KneelKnockDown) != 0 && AsPlayer(d.m_inflictor.Get()) != nullptr &&
       (npc.m_PXDflags.mFlags & kPXDImmuneToSpecial) == 0)) {
    KnockDown();
  } else if (d.m_type == WeaponUtils::DAMAGE_TYPE_EXPLOSION || IsFire(d)) {
    Blast();
  } else if (d.m_type != WeaponUtils::DAMAGE_TYPE_FIRELITE &&
             d.m_type != WeaponUtils::DAMAGE_TYPE_ELECTROCUTION) {
    std::uint32_t hash = 0;
    switch (PartOf(location)) {
      case PART_HEAD:
      case PART_NECK:
        hash = front ? 0x9F397FD8 : 0x30EAA836;
        break;
      case PART_ARM1:
        hash = front ? 0x8914C80E : 0x31D8F330;
        break;
      case PART_ARM2:
        hash = front ? 0xD642C575 : 0x89AB62D3;
        break;
      case PART_TORSO4:
      case PART_TORSO22:
        hash = front ? 0x491955CF : 0xA3863029;
        break;
      default:
        break;
    }
    if (hash != 0) Play(hash);
  }
  // Dropped whether or not it caused the knock-down, so a request doesn't survive the hit it was
  // made for.
  npc.m_flags2 &= ~kFlags2KneelKnockDown;
  FightReport(m_pNPC, "kneeling hit reaction %08x (%s, location %d)\n", m_lastAnim,
                             front ? "front" : "back", location);
}

// Serves both the crawling and the lying states. Apart from knock-downs and blasts it knows two
// clips, one for head or neck (11 or 5) and one for the rest, including an unknown bone; the side
// of the blow doesn't matter.
void PainStateMachine::PlayCrawlingHitAnim() {
  if (m_pNPC == nullptr) return;
  const DamageData& d = m_painDamage;
  m_lastAnim = 0;
  m_animMissing = true;
  const int location = HitLocation();
  if (d.m_type == WeaponUtils::DAMAGE_TYPE_AUTOMOBILE)
    KnockDown();
  else if (d.m_type == WeaponUtils::DAMAGE_TYPE_EXPLOSION || IsFire(d))
    Blast();
  else if (d.m_type != WeaponUtils::DAMAGE_TYPE_FIRELITE &&
           d.m_type != WeaponUtils::DAMAGE_TYPE_ELECTROCUTION)
    Play(location == 11 || location == 5 ? 0x0CC610FA : 0x4EB13E2D);
  FightReport(m_pNPC, "hit on the ground %08x (posture %d, location %d)\n", m_lastAnim,
                             m_pNPC->m_posture, location);
}

// A standing figure without the death chosen for it (by the hit body part,
// or by the kind of damage: a blast, fire, a knock-down, the oven, burning,
// electrocution) falls with its plain death from the side the blow comes
// from instead: left in the pose it was hit in, the body would stand dead,
// and its corpse, which copies that pose, with it.
void PainStateMachine::FallWithThePlainDeath(bool front, std::int8_t& pose) {
  const std::uint32_t chosen = m_lastAnim;
  const std::uint32_t plain = front ? kAnimDeathFront : kAnimDeathBack;
  // The plain death was itself the one refused, so asking again would fail the same way.
  if (chosen == plain) return;
  Play(plain);
  if (m_animMissing) {
    m_lastAnim = chosen;  // the figure has neither: the choice stands
    return;
  }
  pose = front ? 1 : 0;
  FightReport(m_pNPC, "death %08x is not the figure's: falls with %08x\n", chosen, plain);
}

// Picks the dying clip by posture first, then by damage type, and last by body part and side.
// Along with it goes the pose the corpse will take, which has to match how the clip leaves the
// body: 1 for on the back, 0 for the others.
void PainStateMachine::PlayDeathAnim() {
  if (m_pNPC == nullptr) return;
  NPC& npc = *m_pNPC;
  const DamageData& d = m_painDamage;
  m_lastAnim = 0;
  m_animMissing = true;
  // A scripted death overrides the choices below and returns early, so m_corpsePose keeps the
  // value it had.
  if ((npc.m_flags2 & kFlags2ScriptedDeath) != 0) {
    Play(0x05F7C004);
    return;
  }
  const bool front = IsFacingAttacker();
  const int location = HitLocation();
  const BodyPart part = PartOf(location);
  std::int8_t pose = 0;
  bool played = true;
  // The close shotgun death borrows the blast clip but not Blast itself, so the NPC is not turned
  // and the blast flag is not set. The pose then stays 0; otherPose applies only to the ordinary
  // clip.
  const auto shotgunOr = [&](std::uint32_t otherwise, std::int8_t otherPose) {
    if (CheckShotgunDeathConditionals()) {
      EnableAABBCollComp(true);
      Play(kAnimBlast);
    } else {
      Play(otherwise);
      pose = otherPose;
    }
  };
  switch (npc.m_posture) {
    case 0: {
      const Sentient* attacker = AsSentient(d.m_inflictor.Get());
      if (d.m_type == WeaponUtils::DAMAGE_TYPE_OVEN) {
        Play(0x95C6297A);
      } else if (d.m_type == WeaponUtils::DAMAGE_TYPE_AUTOMOBILE) {
        KnockDown();
      } else if (d.m_type == WeaponUtils::DAMAGE_TYPE_EXPLOSION || IsFire(d)) {
        Blast();
      } else if (d.m_type == WeaponUtils::DAMAGE_TYPE_BURN || d.m_type == WeaponUtils::DAMAGE_TYPE_FIRELITE) {
        Play(0x4B0744EB);
      } else if (d.m_type == WeaponUtils::DAMAGE_TYPE_ELECTROCUTION) {
        // He may be dying in the middle of the shock reaction, which uses the same clip. It is
        // left running, and counting it as played keeps the fallback death from replacing it.
        if (!npc.IsPlayingAnim(static_cast<int>(kAnimElectrocuted)))
          Play(kAnimElectrocuted);
        else
          m_animMissing = false;
      } else if (attacker != nullptr && attacker->GetBehaviorFlag(kBehaviorHandToHandAttack) &&
                 d.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND && front && PXD::RuntimeRand() % 10 < 3) {
        // Three rolls in ten for a blow from in front by an attacker still in his hand-to-hand
        // move. The other seven fall through to the deaths by body part.
        KnockDown();
      } else if (part != PART_NONE) {
        if (part == PART_HEAD || part == PART_NECK) {
          if (front)
            shotgunOr(kAnimDeathFront, 1);
          else
            Play(0x1B7C7D5B);
        } else if (part == PART_ARM1 || part == PART_ARM2 || part == PART_TORSO4) {
          if (front)
            shotgunOr(kAnimDeathFront, 1);
          else
            Play(kAnimDeathBack);
        } else {  // a leg, or torso 22
          if (front)
            shotgunOr(0x1B7C7D5B, 0);
          else
            Play(kAnimDeathBack);
        }
      } else {
        // An unknown bone with no special damage type: no clip starts, the corpse pose is left
        // alone, and the death state ends through m_animMissing.
        played = false;
      }
      // A blast or a knock-down has turned him to face the blow by now.
      if (played && m_animMissing) FallWithThePlainDeath(IsFacingAttacker(), pose);
      break;
    }
    case 1:
      if (d.m_type == WeaponUtils::DAMAGE_TYPE_AUTOMOBILE) {
        KnockDown();
      } else if (d.m_type == WeaponUtils::DAMAGE_TYPE_EXPLOSION || IsFire(d)) {
        // Does the turn and the flag of Blast by hand, because a kneeling figure needs a different
        // clip from the standing blast.
        npc.SetHeadingToPosition(d.m_origin);
        npc.m_characterFlags.mFlags |= kCharBlastReaction;
        Play(0x5CE84645);
        pose = 1;
      } else if (d.m_type == WeaponUtils::DAMAGE_TYPE_BURN || d.m_type == WeaponUtils::DAMAGE_TYPE_FIRELITE ||
                 d.m_type == WeaponUtils::DAMAGE_TYPE_ELECTROCUTION) {
        Play(0xBE825B34);
      } else if (part == PART_NONE) {
        played = false;
      } else if (front) {
        Play(0x5CE84645);
        pose = 1;
      } else if (part == PART_HEAD || part == PART_NECK) {
        Play(0x5BF4D367);
      } else if (part == PART_ARM1) {
        Play(0x3FFA00ED);
      } else if (part == PART_ARM2) {
        Play(0xCB143D0A);
      } else {
        Play(0xBE825B34);
      }
      break;
    case 2:
      if (d.m_type == WeaponUtils::DAMAGE_TYPE_AUTOMOBILE)
        KnockDown();
      else
        Play(d.m_type == WeaponUtils::DAMAGE_TYPE_BURN ? 0x6D4224E5 : 0x854F637A);
      break;
    case 3:
      Play(0x95C6297A);
      break;
    case 4:
      Play(0x5BF4D367);
      break;
    default:
      played = false;
      break;
  }
  // Written only when a clip was chosen, so a death without one doesn't overwrite the earlier
  // pose.
  if (played) npc.m_corpsePose = pose;
  FightReport(m_pNPC, "death %08x (posture %d, %s, location %d, type %d)\n", m_lastAnim,
                             npc.m_posture, front ? "front" : "back", location, d.m_type);
}

// --- tests and messages ---

bool PainStateMachine::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                       const TransitionData* data) {
  if (transitionId == kTestAnimDone) {
    // A reaction that could not play, or one on the upper body that has
    // played out, ends as a full-body one does.
    if (m_animMissing) return true;
    if ((m_painFlags & kPainSecondaryLayer) != 0 && SecondaryAnimDone(0)) return true;
    return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
  // Ids outside this class's range belong to the base classes, and so do 10 and 19 inside it. A
  // new test of this class must fall within the range, or it never reaches the switch.
  if (transitionId < kTestCharacterFlags || transitionId > kTestAnimDoneNoResult || transitionId == 10 ||
      transitionId == 19)
    return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  if (m_pNPC == nullptr) return false;
  NPC& npc = *m_pNPC;
  const std::uint32_t chars = npc.m_characterFlags.mFlags;
  switch (transitionId) {
    case kTestCharacterFlags:
      return (chars & static_cast<std::uint32_t>(IntOf(data))) != 0;
    case kTestPosture:
      return npc.m_posture == IntOf(data);
    case kTestHitMayEnd: {
      // A reaction may be cut short at a marker in its clip, but not while he still has to go to
      // his knees. The same holds for a forced kneel as long as he is standing.
      if ((chars & kCharKneelPending) != 0) return false;
      if ((chars & kCharForcedKneel) != 0 && npc.m_posture == 0) return false;
      const bool light = npc.GetBehaviorFlag(Sentient::kBehaviorHitReactLight);
      const bool heavy = npc.GetBehaviorFlag(Sentient::kBehaviorHitReactHeavy);
      // Hired crew recover at whichever marker comes first, so they are back in action sooner
      // after a heavy hit.
      if (npc.IsHiredCrew()) return light || heavy;
      // The marker must match the weight of the hit: after a heavy one the light marker is ignored
      // and he stays in the reaction longer. Other levels play their clip to the end.
      switch (m_painDamage.m_level) {
        case WeaponUtils::DAMAGE_LEVEL_LIGHT:
        case WeaponUtils::DAMAGE_LEVEL_MEDIUM:
          return light;
        case WeaponUtils::DAMAGE_LEVEL_HEAVY:
          return heavy;
        default:
          return false;
      }
    }
    case kTestDead:
      return npc.m_health <= 0.0f;
    case kTestStumbleBeforeDeath:
      // The roll comes after the cheap conditions and succeeds for 0, 1 and 2 out of 0 to 9.
      // death_init has an unconditional transition behind this test, so a failed roll is not
      // repeated.
      return AsSentient(m_painDamage.m_inflictor.Get()) != nullptr && npc.m_posture == 0 &&
             m_painDamage.m_type == WeaponUtils::DAMAGE_TYPE_GUN && IsFacingAttacker() &&
             PXD::RuntimeRand() % 10 < 3 && (npc.m_flags2 & kFlags2ScriptedDeath) == 0;
    case kTestSpecialStumble: {
      // Three independent chances to stumble: a heavy blow by the player, a destructible request
      // and a knock-down request. A miss leaves the request bits set, so standHit can still answer
      // them with its special reaction.
      if ((npc.m_PXDflags.mFlags & kPXDImmuneToSpecial) != 0) return false;
      const bool kneelPending = (chars & kCharKneelPending) != 0;
      bool hit = false;
      const Player* player = AsPlayer(m_painDamage.m_inflictor.Get());
      if (player != nullptr && npc.m_posture == 0 &&
          m_painDamage.m_type == WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND &&
          m_painDamage.m_level == WeaponUtils::DAMAGE_LEVEL_HEAVY && IsFacingAttacker() && !kneelPending &&
          (npc.m_flags2 & kFlags2Destructible) == 0 && Rand100() < 33 &&
          static_cast<float>(Rand100()) <= 100.0f * player->m_playerSettings.GetSpecialAttackChance())
        hit = true;
      if (!hit && Rand100() < 33 && (npc.m_flags2 & kFlags2Destructible) != 0 && !kneelPending) hit = true;
      if (!hit && Rand100() < 50 && (npc.m_flags2 & kFlags2KnockDown) != 0 && !kneelPending) hit = true;
      // A stumble uses up both requests. Otherwise the next hit would find them and react to them
      // again.
      if (hit) npc.m_flags2 &= ~(kFlags2Destructible | kFlags2KnockDown);
      return hit;
    }
    case kTestTommyGunHit: {
      // Needs a fresh hit, signalled by interrupt bit 0x1, early in the state and while he is
      // still upright.
      if ((GetInterruptFlags() & 0x1) == 0 || npc.m_posture != 0 || GetTimeInCurrentState() >= 0.4f)
        return false;
      // The new hit is still only in the NPC's own record; m_painDamage holds the previous one
      // until kMsgTakeHit runs. Comparing the two keeps the reaction to the same gunman.
      const DamageData& last = npc.m_lastDamageRecord;
      if (last.m_type != WeaponUtils::DAMAGE_TYPE_GUN ||
          last.m_inflictor.Get() != m_painDamage.m_inflictor.Get())
        return false;
      if (!IsFacingAttacker() || !npc.m_burnVFXHandle.IsEmpty() || (npc.m_flags2 & kFlags2ScriptedDeath) != 0)
        return false;
      const Sentient* gunman = AsSentient(last.m_inflictor.Get());
      const Gun* gun = gunman != nullptr ? gunman->GetActiveGun() : nullptr;
      if (gun == nullptr || !gunman->GetBehaviorFlag(Sentient::kBehaviorItemDrawn) || !gun->IsAutomatic())
        return false;
      // Set here, before the next state is entered, so that PlayStandingHitAnim already sees it
      // and uses full-body clips. The interrupt is consumed only on success; a failed test leaves
      // it for others.
      m_painFlags |= kPainTommyGunReacts;
      TestAndClearInterruptFlag(0x1);
      return true;
    }
    case kTestLightMarker:
      return npc.GetBehaviorFlag(Sentient::kBehaviorHitReactLight);
    case kTestStumbleBecomesFall:
      return npc.GetBehaviorFlag(kBehaviorStumbleToFall);
    case kTestAnimDoneNoResult:
      return false;
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

bool PainStateMachine::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                          std::uint32_t messageId, const StateMessageData* data) {
  // The same split as in CheckTransition: ids outside the range, and 13, go to the base class.
  // Messages inside it are reported as handled even when there is no NPC.
  if (messageId < kMsgStandingHit || messageId > kMsgLongCastFalling || messageId == 13)
    return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pNPC == nullptr) return true;
  NPC& npc = *m_pNPC;
  switch (messageId) {
    case kMsgStandingHit:
      PlayStandingHitAnim();
      break;
    case kMsgKneelingHit:
      // The posture is set before the clip is chosen, so that a crouching NPC who arrives here is
      // treated as kneeling from now on, also by kMsgKneesChatter and the death clips.
      npc.SetPosture(1);
      PlayKneelingHitAnim();
      break;
    case kMsgKneelToGround:
      Play(0xBF5E4F87);
      FightReport(m_pNPC, "from the knees to the ground\n");
      break;
    case kMsgCrawlingHit:
      PlayCrawlingHitAnim();
      break;
    case kMsgTakeHit:
      // The upper-body layer of the previous reaction is stopped and its flag dropped together.
      // With the flag left on, kTestAnimDone could take the old layer's end for the end of the new
      // reaction.
      ResetSecondaryAnim();
      m_painFlags &= static_cast<std::uint8_t>(~kPainSecondaryLayer);
      // A copy, so that the tests and clips of this reaction keep judging the same hit while later
      // ones overwrite the NPC's record.
      m_painDamage = npc.m_lastDamageRecord;
      break;
    case kMsgClearInPain:
      npc.SetBehaviorFlag(kBehaviorInPain, false);
      break;
    case kMsgClearMarkers:
      npc.SetBehaviorFlag(Sentient::kBehaviorHitReactLight, false);
      npc.SetBehaviorFlag(Sentient::kBehaviorHitReactHeavy, false);
      break;
    case kMsgKneesChatter:
      // The message arrives on each update, also before he is down. The posture test waits for the
      // knees to touch the ground, and the flag keeps the line from being repeated.
      if ((m_painFlags & kPainKneesChatterPlayed) == 0 && npc.m_posture == 1) {
        npc.PlayChatterEvent(eCHATTER_MESSAGE_KNOCKED_TO_KNEES, 0, VoiceoverStatusCallbackFunctor());
        m_painFlags |= kPainKneesChatterPlayed;
      }
      break;
    case kMsgDeathAnim:
      PlayDeathAnim();
      break;
    case kMsgDeathComplete:
      if ((m_painFlags & kPainTommyGunReacts) == 0) npc.m_characterFlags.mFlags |= kCharDeathComplete;
      break;
    case kMsgKneecapHit: {
      const bool front = IsFacingAttacker();
      if ((npc.m_flags & kNPCFlagLegLow) != 0)
        Play(front ? 0xF918662B : 0xCDB88EF5);
      else
        Play(front ? 0x082CDC9C : 0x8460E652);
      FightReport(m_pNPC, "knee shot %08x (%s)\n", m_lastAnim, front ? "front" : "back");
      break;
    }
    case kMsgBackBend:
    case kMsgBackBendKneeling:
      // While no kneel is pending this leaves before the interrupt is touched. In standHit that
      // matters: the interrupt stays set for the transition back to painInit, which gives the new
      // hit a full reaction.
      if (messageId == kMsgBackBendKneeling && (npc.m_characterFlags.mFlags & kCharKneelPending) == 0) break;
      // Health is tested first, so a dying NPC doesn't consume the interrupt. The death state
      // sends this message too, and kTestTommyGunHit needs the bit still set.
      if (npc.m_health > 0.0f && TestAndClearInterruptFlag(0x1)) PlayPainBackBender();
      break;
    case kMsgBoxCompensationOn:
      EnableAABBCollComp(true);
      break;
    case kMsgBoxCompensationOff:
      EnableAABBCollComp(false);
      break;
    case kMsgStumbleThrower:
      if (Framework::Entity* inflictor = m_painDamage.m_inflictor.Get()) {
        // Only a sentient inflictor can throw someone. If it is the player, he is given stumble
        // data for his side of the move, and in either case the NPC is turned to face the thrower.
        if (AsSentient(inflictor) == nullptr) break;
        if (Player* player = AsPlayer(inflictor))
          StumbleSM::SetStumbleData(*player, GetTimeInCurrentState(), StumbleSM::THROW_BACK);
        npc.SetHeadingToTarget(*inflictor);
      }
      break;
    case kMsgArmDeathSpray: {
      Gun* gun = npc.GetActiveGun();
      // Three times in ten, a dying NPC with an automatic gun gets the spray. The clip is set to 4
      // rounds, which bounds it, since kMsgDeathSpray shoots only while the clip has ammo.
      if (gun != nullptr && gun->IsAutomatic() && RandFloat() < 0.3f) {
        m_painFlags |= kPainDeathSprayArmed;
        gun->SetAmmoInClip(4);
      }
      break;
    }
    case kMsgDeathSpray: {
      // Arming alone is not enough: the character flag must be set as well at this moment, so
      // shots fall only in the part of the death where it is on.
      if ((m_painFlags & kPainDeathSprayArmed) == 0 ||
          (npc.m_characterFlags.mFlags & Sentient::kCharDeathSpray) == 0)
        break;
      Gun* gun = npc.GetActiveGun();
      if (gun == nullptr) break;
      const float t = static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f;
      // By difference: the stored time starts at 0.0 and only grows.
      if (t - m_deathSprayShootTime > 2.5f * gun->GetFiringRate() && gun->HasAmmoInClip()) {
        m_deathSprayShootTime = t;
        // The aim bit is cleared before the item is used, so the shot goes off without it.
        npc.m_flags &= ~kNPCFlagFireAtAim;
        npc.UseActiveItem();
        FightReport(m_pNPC, "death spray shot at %.2f s\n", static_cast<double>(t));
      }
      break;
    }
    case kMsgLongCastFalling:
      npc.TempEnableLongCastFalling();
      break;
    default:
      break;
  }
  return true;
}

}  // namespace TULM::Modules
