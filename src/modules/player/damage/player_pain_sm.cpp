// The player's pain and recover machines, children of the lower body's
// "pain" and "recover": the hit clip by posture, body location and facing,
// the knock-down of explosions and the death clip; then getting up from the
// ground or the knees. While either runs the upper body is switched off and
// crouching is not allowed.
#include "foundation/default_allocator.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::Context;
using StateMachineSys::StateMessageData;
using StateMachineSys::TransitionData;
using WeaponUtils::DamageData;

enum : std::uint32_t {
  kTestNewHitReaction = 15,
  kTestDamageType = 17,
};
// The two machines reuse the same numbers for different messages: 42 is the knock-down here and
// the start of recovery in the next enum. An id has meaning only together with the machine that
// receives it.
enum : std::uint32_t {
  kMsgCharacterFlagsOr = 40,
  kMsgHitAnim = 41,
  kMsgKnockDown = 42,
  kMsgDeathAnim = 43,
  kMsgPainStart = 44,
  kMsgPainEnd = 45,
  kMsgClearHitRequests = 46,
};
enum : std::uint32_t {
  kMsgCharacterFlagsClear = 39,
  kMsgRecoverStart = 42,
  kMsgRecoverEnd = 43,
  kMsgGetUpClip = 44,
  kMsgBlockOn = 45,
  kMsgBlockOff = 46,
};

constexpr std::uint32_t kTestAlways = StateMachineSys::kTestAlways;
constexpr std::uint32_t kTestInterrupt = Framework::InterruptableStateMachine::kTestInterruptConsumed;
constexpr std::uint32_t kMsgTerminate = StateMachineSys::kMsgTerminate;
constexpr std::uint32_t kMsgReplaceInterrupts = Framework::InterruptableStateMachine::kMsgReplaceInterruptsHandled;

constexpr int kBehaviorCrouched = 1;
constexpr int kBehaviorBlocking = 10;
constexpr int kBehaviorInPain = 14;
constexpr int kBehaviorRecovering = 15;
constexpr int kBehaviorHitReactLight = 25;
constexpr int kBehaviorHitReactHeavy = 26;
constexpr int kBehaviorBlockHeavy = 34;
// These are separate bits of one mask, so several can hold at once and each is set or cleared by
// masking. The behaviour flags above are indices instead.
constexpr std::uint32_t kCharStunned = 0x2;
constexpr std::uint32_t kCharKnockedOut = 0x4;
constexpr std::uint32_t kCharFellToKnees = 0x8;
constexpr std::uint32_t kCharKneeling = 0x10;

constexpr std::uint32_t kClipKnockDown = 0xC996F012;
constexpr std::uint32_t kClipCrawlToGround = 0x6D4224E5;
constexpr std::uint32_t kClipKneelToGround = 0xBF5E4F87;
constexpr std::uint32_t kClipGetUpFromGround = 0x2BC4B458;
constexpr std::uint32_t kClipGetUpFromKnees = 0xE3048536;

// The standing and kneeling hit clips: {locations, facing, not facing}.
struct HitRow {
  // An initializer_list does not own its elements. Rows must therefore be used within the call
  // expression that spells them out, as ChooseHitAnim does, and not be stored.
  std::initializer_list<int> locations;
  std::uint32_t facing, notFacing;
};

bool LocationMatches(const Player& p, int location, std::uint32_t bone) {
  // The bone index is in the low 30 bits of the word, and the top two are masked off before
  // comparing. The location is used as an array index without a check, so it has to be a valid
  // one.
  return (p.m_collisionBoundBone[location].m_word & 0x3FFFFFFFu) == bone;
}

// Rows are searched in order and the first location with this bone decides, so if two locations
// share a bone the earlier row wins. A miss is reported through `matched`, which lets each caller
// choose its own default.
std::uint32_t Lookup(const Player& p, std::uint32_t bone, bool facing, std::initializer_list<HitRow> rows,
                     bool& matched) {
  for (const HitRow& row : rows) {
    for (int location : row.locations) {
      if (LocationMatches(p, location, bone)) {
        matched = true;
        return facing ? row.facing : row.notFacing;
      }
    }
  }
  matched = false;
  return 0;
}

std::int32_t IntOf(const StateMessageData* d) { return d != nullptr ? d->GetIntData() : 0; }
std::int32_t IntOf(const TransitionData* d) { return d != nullptr ? d->GetIntData() : 0; }

}  // namespace

// --- pain ---

PlayerPainStateMachine::PlayerPainStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params), m_pPlayerOwner(m_pPlayer) {
  // Without a player nothing is saved or changed, and the destructor leaves early on the same
  // test.
  if (m_pPlayer == nullptr) return;
  // Saved before the crouch bit is removed, so that the destructor can give it back if it was
  // there.
  m_storedLogicalBehaviors = m_pLogicalInfo->m_EnabledBehaviors;
  m_pLogicalInfo->m_EnabledBehaviors &= ~PlayerLogicalInfo::kBehaviorCrouch;
}

PlayerPainStateMachine::~PlayerPainStateMachine() {
  if (m_pPlayer == nullptr) return;
  m_pPlayer->SetBehaviorFlag(kBehaviorInPain, false);
  // Kneeling and knocked-out end with the machine, while the fell-to-knees bit set by a knock-down
  // is left up. The recover machine clears that one.
  m_pPlayer->m_characterFlags.mFlags &= ~(kCharKneeling | kCharKnockedOut);
  // The saved bits are added and not assigned, so behaviours that others enabled in the meantime
  // survive.
  m_pLogicalInfo->m_EnabledBehaviors |= m_storedLogicalBehaviors;
  m_pPlayer->StopAllAABBCollComp();
}

StateMachineSys::StateMachine* S_PlayerPainStateMachine_FactoryFn(std::uint32_t tableId,
                                                                  StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerPainStateMachine>(tableId, params);
}

void PlayerPainStateMachine::BuildPainStateTable() {
  // Leaves early when the table already exists or there is no manager to register it with, so
  // repeated calls are harmless.
  if (StateTableBuiltOrNoManager("PlayerPainStateTable")) return;
  Framework::SMBuilder b("PlayerPainStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  // The order of the names fixes the index of each state, and the pointers below are bound by
  // those indices. A new state needs the array size, the loop bound and the bindings changed
  // together. Transitions find their target by name, so the spelling must match as well.
  const char* names[] = {"painInit",      "death",         "stand_hit",  "knockedDown", "crawlToGround",
                         "kneelToGround", "ground_hit",    "kneel_hit",  "crawl_hit",   "terminate"};
  Framework::SMBuilderState* s[10];
  for (int i = 0; i < 10; ++i) {
    s[i] = b.AddState(names[i], -1);
    if (s[i] == nullptr) return;
  }
  Framework::SMBuilderState *init = s[0], *death = s[1], *stand = s[2], *knocked = s[3], *crawlDown = s[4],
                           *kneelDown = s[5], *ground = s[6], *kneel = s[7], *crawl = s[8], *end = s[9];
  init->AddEnterMessage(kMsgPainStart);
  // Interrupt 1 is the number Player::ProcessDamage raises on the root as kInterruptDamage. The
  // hit states below test for the same number.
  init->AddIntEnterMessage(kMsgReplaceInterrupts, 1, 4);
  // Death is listed ahead of the explosion test and the postures, since a killing blast satisfies
  // more than one of them. Posture 0 leads to the standing hit, 1 and 4 to the kneeling one, 2 to
  // crawling and 3 to the ground. The unconditional transition comes last and catches any other
  // posture.
  init->AddTransition("death", PlayerSM::kTestDead);
  init->AddIntTransition("knockedDown", kTestDamageType, WeaponUtils::DAMAGE_TYPE_EXPLOSION, 4);
  init->AddIntTransition("ground_hit", PlayerSM::kTestPosture, 3, 4);
  init->AddIntTransition("crawl_hit", PlayerSM::kTestPosture, 2, 4);
  init->AddIntTransition("kneel_hit", PlayerSM::kTestPosture, 1, 4);
  init->AddIntTransition("kneel_hit", PlayerSM::kTestPosture, 4, 4);
  init->AddIntTransition("stand_hit", PlayerSM::kTestPosture, 0, 4);
  init->AddTransition("terminate", kTestAlways);

  // Box compensation is switched on at entry and off at exit with the same argument. The two must
  // stay paired here and in the other states that use it.
  death->AddIntEnterMessage(PlayerSM::kMsgBoxCompensationOn, 1, 4);
  death->AddEnterMessage(kMsgDeathAnim);
  death->AddUpdateMessage(kMsgApplyGameMovement);
  death->AddIntExitMessage(PlayerSM::kMsgBoxCompensationOff, 1, 4);
  death->AddTransition("terminate", kTestAnimDone);

  for (Framework::SMBuilderState* hit : {stand, ground, kneel, crawl}) {
    // The old request has to go before the clip starts. Left up, it would satisfy
    // kTestNewHitReaction at once and end the state it had just caused.
    hit->AddEnterMessage(kMsgClearHitRequests);
    hit->AddEnterMessage(kMsgHitAnim);
    hit->AddUpdateMessage(kMsgApplyGameMovement);
  }
  // A standing player goes back through painInit, so death, an explosion or a changed posture is
  // looked at afresh. The kneeling and crawling states re-enter themselves instead, and the ground
  // state has no interrupt transition.
  stand->AddIntTransition("painInit", kTestInterrupt, 1, 4);
  stand->AddTransition("terminate", kTestNewHitReaction);
  stand->AddTransition("terminate", kTestAnimDone);
  ground->AddTransition("terminate", kTestNewHitReaction);
  ground->AddTransition("terminate", kTestAnimDone);
  // A knocked-out player on his knees first drops to the ground. This is listed ahead of the
  // interrupt and the new-hit test.
  kneel->AddIntTransition("kneelToGround", PlayerSM::kTestCharacterFlagsAny, kCharKnockedOut, 4);
  kneel->AddIntTransition("kneel_hit", kTestInterrupt, 1, 4);
  kneel->AddTransition("terminate", kTestNewHitReaction);
  kneel->AddTransition("terminate", kTestAnimDone);
  crawl->AddIntTransition("crawlToGround", PlayerSM::kTestCharacterFlagsAny, kCharKnockedOut, 4);
  crawl->AddIntTransition("crawl_hit", kTestInterrupt, 1, 4);
  crawl->AddTransition("terminate", kTestNewHitReaction);
  crawl->AddTransition("terminate", kTestAnimDone);

  knocked->AddIntEnterMessage(PlayerSM::kMsgBoxCompensationOn, 1, 4);
  knocked->AddEnterMessage(kMsgKnockDown);
  knocked->AddUpdateMessage(kMsgApplyGameMovement);
  knocked->AddIntExitMessage(PlayerSM::kMsgBoxCompensationOff, 1, 4);
  // Set on the way out, after the clip, to leave a mark that outlives this machine. The recover
  // machine clears it.
  knocked->AddIntExitMessage(kMsgCharacterFlagsOr, kCharFellToKnees, 4);
  knocked->AddTransition("terminate", kTestAnimDone);

  // This clip starts through a play message and not through a message of this machine.
  // HandleStateMessage watches for it so that a refused clip ends this state too.
  crawlDown->AddEnterAnim(static_cast<int>(kClipCrawlToGround), true);
  crawlDown->AddUpdateMessage(kMsgApplyGameMovement);
  crawlDown->AddTransition("terminate", kTestAnimDone);
  kneelDown->AddEnterAnim(static_cast<int>(kClipKneelToGround), true);
  kneelDown->AddIntEnterMessage(PlayerSM::kMsgBoxCompensationOn, 1, 4);
  kneelDown->AddUpdateMessage(kMsgApplyGameMovement);
  kneelDown->AddIntExitMessage(PlayerSM::kMsgBoxCompensationOff, 1, 4);
  kneelDown->AddTransition("terminate", kTestAnimDone);

  // The upper body is enabled and the requests are cleared before the terminate message, while the
  // machine is still running.
  end->AddEnterMessage(kMsgPainEnd);
  end->AddEnterMessage(kMsgClearHitRequests);
  end->AddEnterMessage(kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerPainStateMachine_FactoryFn, "PlayerPainStateMachine");
}

// The point compared depends on the hit. Explosions and fire use the recorded origin, anything
// else uses the present position of the inflictor, and the recorded location serves when the
// inflictor is gone. The angle limit is the one ProcessDamage uses for the back bend.
bool PlayerPainStateMachine::IsFacingAttacker() const {
  if (m_pPlayer == nullptr) return false;
  const DamageData& d = m_pPlayer->m_lastDamageRecord;
  ZwV3d source = d.m_inflictorLocation;
  if (d.m_type == WeaponUtils::DAMAGE_TYPE_EXPLOSION || (d.GetDamageMask() & DamageData::kMaskFire) != 0)
    source = d.m_origin;
  else if (const Framework::Entity* inflictor = d.m_inflictor.Get())
    source = inflictor->GetPosition();
  return m_pPlayer->CheckAlignment(source, m_pPlayer->GetPosition(), m_pPlayer->GetMatrix()->at,
                                   m_pPlayer->GetMaxH2HFacingAngle()) != 0;
}

// Finds the clip from posture, struck bone and facing. It returns 0 when there is no player or the
// posture is unknown, and PlayHitAnim then plays nothing. It can also stand the player up, so it
// is not a pure query.
std::uint32_t PlayerPainStateMachine::ChooseHitAnim() {
  if (m_pPlayer == nullptr) return 0;
  Player& p = *m_pPlayer;
  const bool facing = IsFacingAttacker();
  const std::uint32_t bone = p.m_lastDamageRecord.m_boneHit;
  bool matched = false;
  switch (p.m_posture) {
    case 0: {
      // For example, a hit on the bone of location 22 from behind skips the first two rows,
      // matches the third and gives 0x5D8C4A78, while the same hit from the front gives
      // 0x19B1D3F6.
      const std::uint32_t clip = Lookup(p, bone, facing,
                                        {{{11, 5}, 0x8DE4CA5D, 0x76AB6C71},
                                         {{4}, 0x8DE4CA5D, 0x5D8C4A78},
                                         {{22}, 0x19B1D3F6, 0x5D8C4A78},
                                         {{6, 7, 8, 9, 10}, 0x1162E8C9, 0x27CFF3B5},
                                         {{16, 17, 18, 19, 20}, 0x8237D37A, 0x11F9838E},
                                         {{3, 2, 1, 0}, 0x0D752846, 0x2D309F32},
                                         {{15, 14, 13, 12}, 0xCA32733D, 0x1040B751}},
                                        matched);
      // A bone in none of the rows gets the front clip of the first row, whichever way he faces.
      return matched ? clip : 0x8DE4CA5D;
    }
    case 1:
    case 4: {
      // The last two rows hold the same two clips with the facing swapped, so a hit on one group
      // from the front looks like a hit on the other from behind. The first row makes no
      // difference between the two.
      const std::uint32_t clip = Lookup(p, bone, facing,
                                        {{{11, 5}, 0x9F397FD8, 0x9F397FD8},
                                         {{6, 7, 9, 10}, 0x8914C80E, 0xD642C575},
                                         {{16, 17, 18, 19, 20}, 0xD642C575, 0x8914C80E}},
                                        matched);
      if (matched) return clip;
      // Reached when the bone matched no row. Fire then brings him out of the crouch and plays the
      // clip for standing, so the posture has to change before the clip starts.
      if (p.m_lastDamageRecord.m_type == WeaponUtils::DAMAGE_TYPE_FIRE) {
        PlayerSetCrouch(false, true);
        return 0x8DE4CA5D;
      }
      return 0x9F397FD8;
    }
    case 2:
    case 3:
      // Crawling and lying share two clips: one for locations 11 and 5 and one for everything
      // else. Facing plays no part.
      return LocationMatches(p, 11, bone) || LocationMatches(p, 5, bone) ? 0x0CC610FA : 0x4EB13E2D;
    default:
      return 0;
  }
}

void PlayerPainStateMachine::PlayHitAnim() {
  const std::uint32_t clip = ChooseHitAnim();
  // Assumed missing until a clip has started, so the early return below also lets kTestAnimDone
  // end the state. AnimRefused is asked right after PlayAnim, because it answers for that request.
  m_clipMissing = true;
  if (clip == 0) return;
  PlayAnim(static_cast<int>(clip), true, true, false, 1.0f);
  m_clipMissing = AnimRefused();
  PlayerReportChannel().Print("Player: pain, clip %08x (posture %d, bone %u)\n", clip,
                              m_pPlayer != nullptr ? m_pPlayer->m_posture : 0,
                              m_pPlayer != nullptr ? m_pPlayer->m_lastDamageRecord.m_boneHit : 0u);
}

// Besides choosing the clip this sets the corpse pose and may turn the player, so call it once for
// each death. A result of 0 means no clip, and the death state then ends at once.
std::uint32_t PlayerPainStateMachine::ChooseDeathAnim() {
  if (m_pPlayer == nullptr) return 0;
  Player& p = *m_pPlayer;
  const DamageData& d = p.m_lastDamageRecord;
  const bool facing = IsFacingAttacker();
  const std::uint32_t mask = d.GetDamageMask();
  // Reset first, because just two of the branches below set it to 1 and an earlier value must not
  // remain.
  p.m_corpsePose = 0;
  // Tested before fire, so a blast that also carries the fire mask gets this clip. He is turned
  // towards the car or the centre of the explosion first, whatever his posture.
  if (d.m_type == WeaponUtils::DAMAGE_TYPE_AUTOMOBILE || d.m_type == WeaponUtils::DAMAGE_TYPE_EXPLOSION) {
    p.SetHeadingToPosition(d.m_type == WeaponUtils::DAMAGE_TYPE_AUTOMOBILE ? d.m_inflictorLocation : d.m_origin);
    return 0x81CFD529;
  }
  if (d.m_type == WeaponUtils::DAMAGE_TYPE_BURN || (mask & (DamageData::kMaskFire | DamageData::kMaskFireLite)) != 0) {
    switch (p.m_posture) {
      case 0: return 0x1B7C7D5B;
      case 1:
      case 4: return 0xBE825B34;
      case 2: return 0x6D4224E5;
      // A burning player who already lies on the ground, posture 3, has no clip here.
      default: return 0;
    }
  }
  if (d.m_type == WeaponUtils::DAMAGE_TYPE_ELECTROCUTION || (mask & DamageData::kMaskElectrocution) != 0) {
    p.m_corpsePose = 0;
    return 0x576992F2;
  }
  // The remaining clips are for punches and gunshots. Other types of damage give none.
  if (d.m_type != WeaponUtils::DAMAGE_TYPE_HAND_TO_HAND && d.m_type != WeaponUtils::DAMAGE_TYPE_GUN) return 0;
  switch (p.m_posture) {
    case 0: {
      if (!facing) return 0x412EB0DB;
      Framework::Entity* inflictor = d.m_inflictor.Get();
      const Sentient* s =
          inflictor != nullptr ? Framework::_QueryInterface<Sentient>(inflictor, Sentient::kInterfaceId) : nullptr;
      // The gun counts only while the attacker has an item drawn. A two-handed gun that is not
      // automatic, fired from the front, throws him back with the same clip as the knock-down and
      // leaves the pose at 0. Any other attacker he faces gives pose 1.
      const Gun* gun = s != nullptr && s->GetBehaviorFlag(Sentient::kBehaviorItemDrawn) ? s->GetActiveGun() : nullptr;
      if (gun != nullptr && !gun->IsAutomatic() && gun->m_itemHandUse == 2) return 0xC996F012;
      p.m_corpsePose = 1;
      return 0x92883CC1;
    }
    case 1:
      if (!facing) return 0x5BF4D367;
      p.m_corpsePose = 1;
      return 0x5CE84645;
    case 2: return 0x854F637A;
    case 3: return 0x95C6297A;
    // Posture 4 uses the clip that posture 1 has for a hit from behind, without looking at the
    // facing.
    case 4: return 0x5BF4D367;
    default: return 0;
  }
}

void PlayerPainStateMachine::PlayDeathAnim() {
  const std::uint32_t clip = ChooseDeathAnim();
  m_clipMissing = true;
  if (clip == 0) return;
  PlayAnim(static_cast<int>(clip), true, true, false, 1.0f);
  m_clipMissing = AnimRefused();
  PlayerReportChannel().Print("Player: death clip %08x, corpse pose %d\n", clip,
                              m_pPlayer != nullptr ? m_pPlayer->m_corpsePose : 0);
}

bool PlayerPainStateMachine::CheckTransition(Context context, float dt, std::uint32_t transitionId,
                                             const TransitionData* data) {
  switch (transitionId) {
    case kTestNewHitReaction: {
      // While the kneeling bit is set a new hit does not end the present reaction by this test.
      if (m_pPlayer == nullptr || (m_pPlayer->m_characterFlags.mFlags & kCharKneeling) != 0) return false;
      const WeaponUtils::DamageLevel level = m_pPlayer->m_lastDamageRecord.m_level;
      // The request has to fit the level of the last hit. Light and medium hits need the light
      // flag and heavy ones the heavy flag, so a heavy hit with just the light flag up does not
      // count.
      return ((level == WeaponUtils::DAMAGE_LEVEL_LIGHT || level == WeaponUtils::DAMAGE_LEVEL_MEDIUM) &&
              m_pPlayer->GetBehaviorFlag(kBehaviorHitReactLight)) ||
             (level == WeaponUtils::DAMAGE_LEVEL_HEAVY && m_pPlayer->GetBehaviorFlag(kBehaviorHitReactHeavy));
    }
    case kTestDamageType:
      return m_pPlayer != nullptr && m_pPlayer->m_lastDamageRecord.m_type == IntOf(data);
    case kTestAnimDone:
      // A clip that could not play would never end: the state ends at once.
      return m_clipMissing || PlayerSM::CheckTransition(context, dt, transitionId, data);
    default:
      return PlayerSM::CheckTransition(context, dt, transitionId, data);
  }
}

bool PlayerPainStateMachine::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                                std::uint32_t messageId, const StateMessageData* data) {
  // The base class starts the clip, and its outcome is recorded afterwards. Without this
  // m_clipMissing would still hold the answer for the clip of the state before.
  if (messageId == kMsgPlayAnimRestart || messageId == kMsgPlayAnim) {
    // The enter clips of dropping to the ground.
    const bool handled = PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
    m_clipMissing = AnimRefused();
    return handled;
  }
  // Ids 40 to 46 are handled here and all others go to the base class. A new message needs a
  // number inside this range or a wider test.
  if (messageId < kMsgCharacterFlagsOr || messageId > kMsgClearHitRequests)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  Player& p = *m_pPlayer;
  switch (messageId) {
    case kMsgCharacterFlagsOr:
      p.m_characterFlags.mFlags |= static_cast<std::uint32_t>(IntOf(data));
      break;
    case kMsgHitAnim:
      PlayHitAnim();
      break;
    case kMsgKnockDown:
      // Turned before the clip starts, so that the fall runs from the centre of the blast.
      p.SetHeadingToPosition(p.m_lastDamageRecord.m_origin);
      PlayAnim(static_cast<int>(kClipKnockDown), true, true, false, 1.0f);
      m_clipMissing = AnimRefused();
      PlayerReportChannel().Print("Player: knocked down\n");
      break;
    case kMsgDeathAnim:
      // The secondary animation and the upper body are stopped first, so that the death clip has
      // the whole body. The upper-body set is not saved again here, since painInit has already
      // stored it and switched it off.
      ResetSecondaryAnimation(0);
      m_pUpperBodyInfo->Disable(PlayerUpperBodyInfo::kAll);
      PlayDeathAnim();
      break;
    case kMsgPainStart:
      p.SetBehaviorFlag(kBehaviorInPain, true);
      m_storedUpperBodyBehaviors = m_pUpperBodyInfo->m_EnabledBehaviors;
      m_pUpperBodyInfo->Disable(PlayerUpperBodyInfo::kAll);
      break;
    case kMsgPainEnd:
      p.SetBehaviorFlag(kBehaviorInPain, false);
      m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
      break;
    case kMsgClearHitRequests:
      p.SetBehaviorFlag(kBehaviorHitReactLight, false);
      p.SetBehaviorFlag(kBehaviorHitReactHeavy, false);
      break;
    default:
      break;
  }
  return true;
}

// --- recover ---

PlayerRecoverStateMachine::PlayerRecoverStateMachine(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : PlayerSM(tableId, params) {
  if (m_pPlayer == nullptr) return;
  // The same saving and masking of crouch as in the pain machine, returned by the destructor.
  m_storedLogicalBehaviors = m_pLogicalInfo->m_EnabledBehaviors;
  m_pLogicalInfo->m_EnabledBehaviors &= ~PlayerLogicalInfo::kBehaviorCrouch;
}

PlayerRecoverStateMachine::~PlayerRecoverStateMachine() {
  if (m_pPlayer == nullptr) return;
  Player& p = *m_pPlayer;
  // These repeat what the exit and terminate messages clear, for a machine that is destroyed
  // halfway through getting up.
  p.SetBehaviorFlag(kBehaviorRecovering, false);
  p.SetBehaviorFlag(kBehaviorBlocking, false);
  // Flag 34 is also the one Player::ProcessDamage tests as kBehaviorEvading, so clearing it here
  // lets the back bend through again.
  p.SetBehaviorFlag(kBehaviorBlockHeavy, false);
  p.m_characterFlags.mFlags &= ~kCharFellToKnees;
  // The posture is settled here and not at the end of the clip. With the crouch flag up he ends in
  // posture 4. Otherwise one who was in posture 2 or 3 ends in 0, and SetPosture is not called if
  // he stands already.
  if (p.GetBehaviorFlag(kBehaviorCrouched))
    p.SetPosture(4);
  else if (p.m_posture != 0)
    p.SetPosture(0);
  m_pLogicalInfo->m_EnabledBehaviors |= m_storedLogicalBehaviors;
}

StateMachineSys::StateMachine* S_PlayerRecoverStateMachine_FactoryFn(std::uint32_t tableId,
                                                                     StateMachineSys::StateMachineParams* params) {
  return MakePlayerStateMachine<PlayerRecoverStateMachine>(tableId, params);
}

void PlayerRecoverStateMachine::BuildRecoverStateTable() {
  if (StateTableBuiltOrNoManager("PlayerRecoverStateTable")) return;
  Framework::SMBuilder b("PlayerRecoverStateTable", Common::DefaultIAllocator::GetSingletonPtr());
  Framework::SMBuilderState* init = b.AddState("recoverInit", -1);
  Framework::SMBuilderState* crawl = b.AddState("crawlToStandBlocking", -1);
  Framework::SMBuilderState* kneel = b.AddState("kneelToStandBlocking", -1);
  Framework::SMBuilderState* end = b.AddState("terminate", -1);
  // All states must exist before any transition is added. If one is missing, nothing is
  // registered.
  if (init == nullptr || crawl == nullptr || kneel == nullptr || end == nullptr) return;
  init->AddEnterMessage(kMsgRecoverStart);
  // The stun is over once its recovery has begun: ground movement sends a
  // stunned player here, and the bit left set would send him back for ever.
  init->AddIntEnterMessage(kMsgCharacterFlagsClear, kCharStunned | kCharKnockedOut | kCharFellToKnees, 4);
  // Postures 2 and 3 share one state and posture 1 has the other. Any remaining posture, such as 0
  // or 4, needs no getting up and goes straight to terminate.
  init->AddIntTransition("crawlToStandBlocking", PlayerSM::kTestPosture, 3, 4);
  init->AddIntTransition("crawlToStandBlocking", PlayerSM::kTestPosture, 2, 4);
  init->AddIntTransition("kneelToStandBlocking", PlayerSM::kTestPosture, 1, 4);
  init->AddTransition("terminate", kTestAlways);
  // The two states are built alike. The clip is picked from the posture when kMsgGetUpClip
  // arrives, not from the state, so the posture must not change between the transition and that
  // message.
  for (Framework::SMBuilderState* up : {crawl, kneel}) {
    up->AddEnterMessage(kMsgBlockOn);
    up->AddEnterMessage(kMsgGetUpClip);
    up->AddUpdateMessage(kMsgApplyGameMovement);
    up->AddExitMessage(kMsgBlockOff);
    up->AddTransition("terminate", kTestAnimDone);
  }
  // The recovering flag is cleared and the upper body enabled again before the machine is told to
  // terminate.
  end->AddEnterMessage(kMsgRecoverEnd);
  end->AddEnterMessage(kMsgTerminate);
  b.CompileAndRegister(kStateMachineID, &S_PlayerRecoverStateMachine_FactoryFn, "PlayerRecoverStateMachine");
}

bool PlayerRecoverStateMachine::HandleStateMessage(Context context, float dt, std::uint32_t actorFlags,
                                                   std::uint32_t messageId, const StateMessageData* data) {
  // The ids handled here run from 39 to 46 with a gap: 40 and 41 are not messages of this machine
  // and go to the base class with everything outside the range.
  if (messageId < kMsgCharacterFlagsClear || messageId > kMsgBlockOff || messageId == 40 || messageId == 41)
    return PlayerSM::HandleStateMessage(context, dt, actorFlags, messageId, data);
  if (m_pPlayer == nullptr) return true;
  Player& p = *m_pPlayer;
  switch (messageId) {
    case kMsgCharacterFlagsClear:
      p.m_characterFlags.mFlags &= ~static_cast<std::uint32_t>(IntOf(data));
      break;
    case kMsgRecoverStart:
      p.SetBehaviorFlag(kBehaviorRecovering, true);
      // Saved before everything is disabled, as saving afterwards would keep the emptied set. No
      // transition of this table leads back to recoverInit, so the saved value is not overwritten
      // during a run.
      m_storedUpperBodyBehaviors = m_pUpperBodyInfo->m_EnabledBehaviors;
      m_pUpperBodyInfo->Disable(PlayerUpperBodyInfo::kAll);
      PlayerReportChannel().Print("Player: recovering (posture %d)\n", p.m_posture);
      break;
    case kMsgRecoverEnd:
      p.SetBehaviorFlag(kBehaviorRecovering, false);
      m_pUpperBodyInfo->Enable(m_storedUpperBodyBehaviors);
      break;
    case kMsgGetUpClip: {
      // Any posture other than 1, 2 or 3 gives 0, and no clip is started.
      const std::uint32_t clip = p.m_posture == 2 || p.m_posture == 3 ? kClipGetUpFromGround
                                 : p.m_posture == 1                  ? kClipGetUpFromKnees
                                                                     : 0u;
      // The recovery tuner goes in where the pain clips pass a fixed 1.0.
      if (clip != 0) PlayAnim(static_cast<int>(clip), true, true, false, p.m_playerSettings.m_recoveryAnimationTuner);
      break;
    }
    case kMsgBlockOn:
      p.SetBehaviorFlag(kBehaviorBlocking, true);
      break;
    case kMsgBlockOff:
      p.SetBehaviorFlag(kBehaviorBlocking, false);
      break;
    default:
      break;
  }
  return true;
}

}  // namespace TULM::Modules
