// What an NPC notices: messages it is sent, what its look-ahead phantom and
// its knowledge show it, and what touches it. Every piece of news ends as a
// stimulus for its decision making, often with a chatter line and sometimes
// with one of the designer's messages. Sight tests reject by height and
// squared distance first, compute an angle next and cast their ray last.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/audio/gender_rec_resource_handler.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/dialog/chatter_event.h"
#include "modules/door/door.h"
#include "modules/families/family_manager.h"
#include "modules/gameplaytracking/player_targeting_tracking.h"
#include "modules/hud/qmhud.h"
#include "modules/interestpoints/interest_point.h"
#include "modules/item/item.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/decision_making/npcdm_data_manager.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/hear_car_event.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_casts.h"
#include "modules/npc/npc_sense_events.h"
#include "modules/npc/npc_senses_log.h"
#include "modules/npc/state_machines/npc_state_machine.h"
#include "modules/npc/perception.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/player/player.h"
#include "modules/rackets/racket_globals.h"
#include "modules/scoring/score_keeper.h"
#include "modules/utils/ai_sound.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "framework/toolkits/interruptable_state_machine.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "physkit/phantom.h"
#include "physkit/world.h"

namespace TULM::Modules {

namespace {

// A stimulus the senses report, taken or not by the decisions.
template <typename Source>
bool ReportSensed(NPC& npc, NPCDecisionMaking::Stimulus stimulus, Source&& source) {
  // The result tells whether the decision making took the stimulus; HandleDangerEvent and the
  // gunshot case send their designer message only when it did.
  const bool taken = npc.m_decisionMaking.ReportStimulus(&npc, stimulus, std::forward<Source>(source));
  NPCSensesLog::Stimulus(npc, stimulus, taken);
  return taken;
}

// A designer's output message, sent with the NPC as its data.
void SendDesignerMessage(NPC& npc, const PXD::CEventId& id) {
  NPCSensesLog::Message(npc, id);
  npc.SendMsgWithSelfAsData(id);
}

using NPCDecisionMaking::NPCDM_DataManager;
using NPCDecisionMaking::Stimulus;

// Used by HandleHearCarEvent as the least approach that counts, so a car standing still is not
// taken as coming closer.
constexpr float kEpsilon = 1.1920929e-07f;
// The sight cone: 0.342 is the cosine of about 70 degrees; it narrows with
// the squared distance (to about 15 degrees at 15 m for a fight).
constexpr float kConeCos = 0.342f;
constexpr float kFightConeSlope = 0.00277333f;
// Gentler than the slope for a fight, because the player is looked for further out: at 20 m the
// limit is 0.342 + 0.00156 * 400 = 0.966, about 15 degrees.
constexpr float kPlayerConeSlope = 0.00156f;
// The eye ray: world and vehicle bodies block it.
constexpr unsigned int kSightLayerMask = 0x22;
constexpr unsigned int kSightMaterialMask = 0x01000001;
// Added to the height of the target's position, so the sight ray ends above that point and not at
// ground level.
constexpr float kFighterEyeRaise = 0.457317f;
// The root machine's interrupt bit of a vehicle dodge.
constexpr std::uint32_t kInterruptVehicleDodge = 0x200;

// Chatter events said here.
enum : std::uint32_t {
  kChatterSeePlayersGunFirstTime = 18,
  kChatterSeePlayerFirstTime = 19,
  kChatterWitnessGunDamageVsNPC = 53,
  kChatterSeeCorpse = 55,
  kChatterBeginBeingTargetLocked = 63,
  kChatterSeeBomb = 69,
  kChatterSeeBombFirstTime = 70,
  kChatterPressureCustomersHurt = 179,
  kChatterPressureTargetWithFirearm = 185,
  kChatterSeeCarBombPlanted = 194,
  kChatterReactToFuelTruckExplosion = 214,
};

// Score events, values and texts of the racket truck's pay-off.
constexpr std::uint32_t kScoreRacketTruckPayoff = 0x28FD1657;
constexpr std::uint32_t kScoreValueShowRacketTutorial = 0x82C9A5B4;
constexpr std::uint32_t kScoreValueRacketBagMultiplier = 0x64B5BF1C;
constexpr std::uint32_t kTextRacketTutorialTitle = 0xECDAD38B;
constexpr std::uint32_t kTextRacketTutorialBody = 0x6CF17D98;
constexpr std::uint32_t kTextRacketPayoff = 0x16923DC7;
constexpr std::uint32_t kTextRacketMoney = 0x64316017;
// The reputation score values of the head-tracking attitude.
constexpr std::uint32_t kScoreValueMaxRespect = 0x8A813F90;
constexpr std::uint32_t kScoreValueRespect = 0xC96BA6EB;

constexpr std::uint32_t kPedestrianInterface = Common::HashString_SDBM("Pedestrian");
// The player's exclusion slots of the pressure of a firearm aimed.
constexpr int kExclusion1HFirearm = 3;
constexpr int kExclusion2HFirearm = 4;

float ScoreValueOr(std::uint32_t name, float fallback) {
  float value = fallback;
  if (const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr())
    if (!scores->GetScoreValue(name, value)) value = fallback;
  // A failed lookup puts the fallback back, whatever the call may have left in the variable.
  return value;
}

float DistSq(const ZwV3d& a, const ZwV3d& b) {
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz;
}

// Depends on the crime families standing side by side in the enum, from Vantorre to Criminal.
bool IsCrimeFamily(int family) { return family >= FAMILY_TYPE_VANTORRE && family <= FAMILY_TYPE_CRIMINAL; }


// The family a character counts for in the family rules: an NPC's effective
// family, the player's family (1) for anyone else.
int FamilyOf(Framework::Entity* e) {
  if (const NPC* npc = AsNPC(e)) return npc->GetEffectiveFamily(false);
  return FAMILY_TYPE_VANTORRE;
}

// An active item, revealed, that is not a strangler.
bool ShowsWeapon(const Sentient& s) {
  return s.m_pActiveItem.Get() != nullptr && s.GetBehaviorFlag(Sentient::kBehaviorItemDrawn) && !s.IsStranglerEquipped();
}

bool SameInsideness(const Sentient& a, const Sentient& b) { return a.IsInside() == b.IsInside(); }

template <typename T>
T* Payload(const PXD::CMsg& msg) {
  // Goes through IMsgData first because the raw pointer is read as that base. The cast checks
  // nothing at run time: T must be the record that belongs to the message id just matched. A null
  // payload stays null.
  return static_cast<T*>(static_cast<PXD::IMsgData*>(msg.pData));
}

// Whether the combat NPC's knowledge lists the character as an enemy.
bool InEnemyList(const CombatNPC& npc, const Sentient* s) {
  // The knowledge is cast without a check, so this must be called for a combat NPC only;
  // HandleSeeFight asks IsCombatNPC first.
  const auto* knowledge = static_cast<const CombatKnowledge*>(npc.m_pKnowledge);
  return knowledge != nullptr && knowledge->InEnemyList(s) != nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Families

FamilyType NPC::GetEffectiveFamily(bool useNeighborhoodControllerForInnocentsAndLaw) const {
  // A worker with a building counts for whoever controls that building, whatever the argument
  // says, and stays a worker when nobody does.
  if (m_familyType == FAMILY_TYPE_WORKER && !m_buildingGUID.IsClear()) {
    const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
    const std::int32_t controller = buildings != nullptr ? buildings->GetControllingFamily(m_buildingGUID, true) : 0;
    return controller != FAMILY_TYPE_NONE ? static_cast<FamilyType>(controller) : FAMILY_TYPE_WORKER;
  }
  // Crime families always answer for themselves. With the argument false, law and innocents do
  // too; with it true, they take a side below.
  if (!useNeighborhoodControllerForInnocentsAndLaw || IsCrimeFamily(m_familyType)) return m_familyType;
  if (m_familyType == FAMILY_TYPE_LAW && IsBribed()) return FAMILY_TYPE_VANTORRE;
  const NeighborhoodManager* neighborhoods = NeighborhoodManager::GetSingletonPtr();
  const int n = neighborhoods != nullptr ? static_cast<int>(neighborhoods->FindNeighborhood(GetPosition())) : -1;
  // An unknown place counts as the player's family. A missing manager also lands here through n =
  // -1, so the pointer is valid on the next line.
  if (n < 0 || n > 10) return FAMILY_TYPE_VANTORRE;
  return static_cast<FamilyType>(neighborhoods->FindNeighborhoodPrimaryFamily(static_cast<NeighborhoodType>(n)));
}

// ---------------------------------------------------------------------------
// Messages

void NPC::RegisterSenseMessages() {
  // Registration by name comes first, as the links below need the ids it fills in.
  PXD::CEventHandler::RegisterMsg(iMsgAISound, "iMsgAISound");
  PXD::CEventHandler::RegisterMsg(iMsgInterestingObjectAdvertisementEvent, "iMsgInterestingObjectAdvertisementEvent");
  PXD::CEventHandler::RegisterMsg(iMsgPlayerReset, "iMsgPlayerReset");
  PXD::CEventHandler::RegisterMsg(iMsgSeeCarBombPlanted, "iMsgSeeCarBombPlanted");
  for (PXD::CEventId* id : {&iMsgAISound, &iMsgInterestingObjectAdvertisementEvent, &iMsgPlayerReset,
                            &iMsgSeeCarBombPlanted})
    LinkMsg(*id);
}

void NPC::UnregisterSenseMessages() {
  for (PXD::CEventId* id : {&iMsgAISound, &iMsgInterestingObjectAdvertisementEvent, &iMsgPlayerReset,
                            &iMsgSeeCarBombPlanted}) {
    // Unlinks before giving the registration back, the reverse of RegisterSenseMessages.
    UnLinkMsg(*id);
    PXD::CEventHandler::UnRegisterMsg(*id);
  }
}

// Tries the ids in turn and stops at the first match. True means the message was recognised, even
// if its payload was empty or its target gone and nothing happened. Ids that may be unset are
// tested with IsNull before they are compared.
bool NPC::HandleSenseEvent(PXD::CMsg& msg) {
  using DM = NPCDM_DataManager;
  if (!m_faceToFaceSuccessTarget.IsNull() && msg.IsMsg(m_faceToFaceSuccessTarget)) {
    HandleRacketTruckPayoff();
    return true;
  }
  if (msg.IsMsg(NPCManager::iMsgManagedEntityCreated())) {
    FinishUnSuspend();
    return true;
  }
  if (msg.IsMsg(NPCManager::iMsgManagedEntityCancelled())) {
    // The NPC must not be used after this call, so the handler returns at once.
    PXD::CEventHandler::Delete(this);
    return true;
  }
  if (msg.IsMsg(iMsgAvoidStreetEvent)) {
    if (auto* data = Payload<AvoidStreetEventData>(msg)) HandleAvoidStreetEvent(data->m_pEntity.Get(), &data->m_position);
    return true;
  }
  if (msg.IsMsg(iMsgNPCActionRequest)) {
    if (msg.pData != nullptr) HandleActionRequestEvent(static_cast<NPCActionRequestData*>(msg.pData));
    return true;
  }
  if (!iMsgAISound.IsNull() && msg.IsMsg(iMsgAISound)) {
    if (auto* data = Payload<AISound::AISoundData>(msg)) ProcessHeardSound(data);
    return true;
  }
  if (!iMsgInterestingObjectAdvertisementEvent.IsNull() && msg.IsMsg(iMsgInterestingObjectAdvertisementEvent)) {
    if (auto* data = Payload<Framework::BasePtrMsgData>(msg))
      if (auto* object = dynamic_cast<NPCDecisionMaking::NPCDM_InterestingObject*>(data->GetBase()))
        HandleInterestingObjectAdvertisementEvent(object);
    return true;
  }
  if (msg.IsMsg(iMsgHearDamageEvent)) {
    if (auto* data = Payload<HearDamageEventData>(msg))
      if (Framework::Entity* source = data->m_pSource.Get())
        ReportSensed(*this, NPCDecisionMaking::STIMULUS__HEAR_DAMAGE, source);
    return true;
  }
  if (msg.IsMsg(iMsgHearHijackEvent)) {
    if (auto* data = Payload<HearHijackEventData>(msg)) HandleHearHijackEvent(data->m_pCar.Get());
    return true;
  }
  if (msg.IsMsg(iMsgHitByCarEvent)) {
    if (auto* data = Payload<HitByCarEventData>(msg)) HandleHitByCarEvent(data->m_pFirst.Get(), data->m_pSecond.Get());
    return true;
  }
  if (msg.IsMsg(iMsgSeeDeathEvent)) {
    if (auto* data = Payload<SeeDeathEventData>(msg)) HandleSeeDeathEvent(data->m_deadNPC.Get());
    return true;
  }
  if (msg.IsMsg(iMsgHearCarEvent)) {
    if (auto* data = static_cast<HearCarEventData*>(msg.pData)) HandleHearCarEvent(data->pCar, data->bLimitAngle);
    return true;
  }
  if (!m_putInSubmissionZone.IsNull() && msg.IsMsg(m_putInSubmissionZone)) {
    InitializePressure(true);
    return true;
  }
  if (msg.IsMsg(DM::iMsgSendStimulusHearDanger)) {
    if (auto* data = static_cast<NPCDecisionMaking::Stimulus_HearDanger_MsgData*>(msg.pData))
      HandleDangerEvent(data->m_spTarget.Get(), data->m_isThrowable != 0);
    return true;
  }
  if (msg.IsMsg(DM::iMsgSendStimulusHearDamage)) {
    if (auto* data = static_cast<NPCDecisionMaking::Stimulus_HearDamage_MsgData*>(msg.pData))
      HandleDangerEvent(data->m_spTarget.Get(), data->m_isThrowable != 0);
    return true;
  }
  if (msg.IsMsg(DM::iMsgSendStimulusSeeFighting)) {
    if (auto* data = static_cast<NPCDecisionMaking::Stimulus_SeeFighting_MsgData*>(msg.pData))
      HandleFightSightingEvent(data->m_spSource.Get());
    return true;
  }
  if (msg.IsMsg(iMsgSendStimulusHearPressure)) {
    if (auto* data = Payload<Stimulus_HearPressure_MsgData>(msg)) HandleHearPressureEvent(data->m_pNPC.Get());
    return true;
  }
  if (!iMsgPlayerReset.IsNull() && msg.IsMsg(iMsgPlayerReset)) {
    Reset();
    return true;
  }
  if (msg.IsMsg(iMsgApplyPlayerInViewPressure)) {
    if (auto* data = Payload<ApplyPlayerInViewPressureData>(msg)) HandleInViewPressureEvent(*data);
    return true;
  }
  return false;
}

// Takes the messages that HandleSenseEvent does not claim: voice lines, planted car bombs and
// exploding fuel trucks. Of these, at most one branch runs per message.
void NPC::HandleSenseEventAfterSentient(PXD::CMsg& msg) {
  if (!iMsgVoxPlayWQT.IsNull() && msg.IsMsg(iMsgVoxPlayWQT)) {
    if (auto* data = Payload<VoxPlayData>(msg)) PlayVox(data->m_line);
  } else if (!iMsgSeeCarBombPlanted.IsNull() && msg.IsMsg(iMsgSeeCarBombPlanted)) {
    HandleNearbyCarBomb();
  } else if (msg.IsMsg(iMsgFuelTruckExploded)) {
    if (auto* data = Payload<FuelTruckExplodedData>(msg)) HandleFuelTruckExplosion(data->m_position);
  }
}

void NPC::HandleRacketTruckPayoff() {
  if ((m_flags & kFlagRacketTruckThug) == 0 || (m_flags2 & kFlags2RacketPayoffDone) != 0) return;
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(kScoreRacketTruckPayoff);
  // The flag lets the chase start once per NPC, even if the pay-off message comes again.
  if ((m_flags2 & kFlags2TruckChaseTriggered) == 0) {
    RacketGlobals::TriggerTruckChase(m_familyType);
    m_flags2 |= kFlags2TruckChaseTriggered;
  }
  Qmhud* hud = Qmhud::GetSingletonPtr();
  // With no score value set, the fallback of 1 shows the tutorial.
  if (ScoreValueOr(kScoreValueShowRacketTutorial, 1.0f) == 1.0f && hud != nullptr) {
    String title, body;
    Qmhud::Localize(title, kTextRacketTutorialTitle);
    Qmhud::Localize(body, kTextRacketTutorialBody);
    hud->m_tutorialTextManager.ShowTutorialText(title.c_str(), body.c_str(), 1.5f, nullptr, false);
  }
  String text, money;
  Qmhud::Localize(text, kTextRacketPayoff);
  // The multiplier is cut to a whole number before use: a bag of 500 with a multiplier of 2.9 is
  // shown as 1000.
  const float multiplier = std::trunc(ScoreValueOr(kScoreValueRacketBagMultiplier, 1.0f));
  Qmhud::LocalizeMoneyAmount(money, kTextRacketMoney,
                             static_cast<std::int32_t>(static_cast<float>(m_uiRacketBagDropAmount) * multiplier));
  String message;
  message.format_append("%s\n\n%s", text.c_str(), money.c_str());
  if (TextMessageManager* messages = TextMessageManager::GetSingletonPtr())
    messages->DisplayMessage(TEXT_MESSAGE, message, 5.0f, 0, nullptr, 0, 3, 4, false, false, 0, nullptr);
}

void NPC::HandleDangerEvent(Framework::Entity* source, bool chatter) {
  if (source == nullptr || source == this) return;
  const bool taken = ReportSensed(*this, NPCDecisionMaking::STIMULUS__HEAR_DAMAGE, source);
  // The designer's message depends on the decision making taking the stimulus; the chatter line
  // below does not.
  if (taken) SendDesignerMessage(*this, m_gunfireReactTarget);
  if (chatter) PlayChatterEvent(kChatterSeeBomb, 0, VoiceoverStatusCallbackFunctor());
}

// Works on squared distances to avoid a root: 225 is 15 m and 16 is 4 m. The cheap height and
// range tests come first and the ray last.
bool NPC::CanSeeFightAt(const ZwV3d& f) const {
  const ZwV3d me = GetPosition();
  const float dSq = DistSq(me, f);
  if (std::fabs(f.y - me.y) >= 2.0f || dSq > 225.0f) return false;
  const float c = GetCosAngleToPosition(f);
  // Outside the wide cone a fight is still noticed within 4 m, even behind the NPC.
  if (c < kConeCos) return dSq <= 16.0f;
  // The cone narrows with distance: at 10 m the cosine must reach 0.342 + 0.277 = 0.619, about 52
  // degrees off the facing direction.
  if (c < kConeCos + kFightConeSlope * dSq) return false;
  // Within 1.5 m the ray is spared and the fight counts as seen.
  if (dSq < 2.25f) return true;
  return EyeRayClear(ZwV3d{f.x, f.y + kFighterEyeRaise, f.z});
}

bool NPC::EyeRayClear(const ZwV3d& to) const {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = manager != nullptr ? manager->mp_World : nullptr;
  // With no physics world there is nothing to block the view, so the way counts as clear. Such
  // calls are not added to the ray counter.
  if (world == nullptr) return true;
  ZwV3d eye;
  GetEyePositionWithinPhantom(eye);
  Havok::FilteredWorldRayCastInput input(eye, to, kSightLayerMask, kSightMaterialMask, nullptr, 0);
  hkWorldRayCastOutput output;
  world->castRay(input, output);
  ++s_numSightRays;
  return !output.hasHit();
}

void NPC::HandleFightSightingEvent(Framework::Entity* fighter) {
  if (fighter == nullptr) return;
  if (CanSeeFightAt(fighter->GetPosition()))
    ReportSensed(*this, NPCDecisionMaking::STIMULUS__SEE_FIGHTING, fighter);
}

// A member of a crime family cares only when the pressured NPC is of the same family or a worker
// counting for it; others react to anyone. The source reported is the player, not the NPC under
// pressure.
void NPC::HandleHearPressureEvent(NPC* pressured) {
  if (pressured == nullptr) return;
  const int mine = m_familyType;
  if (IsCrimeFamily(mine)) {
    const bool own = pressured->m_familyType == mine;
    const bool worker = pressured->m_familyType == FAMILY_TYPE_WORKER && pressured->GetEffectiveFamily(true) == mine;
    if (!own && !worker) return;
  }
  ReportSensed(*this, NPCDecisionMaking::STIMULUS__HEAR_PRESSURE, GetFirstPlayer());
}

void NPC::HandleInViewPressureEvent(const ApplyPlayerInViewPressureData& data) {
  const F2FPressureSettings* settings = GetF2FPressureSettings();
  Sentient* cause = data.m_pVictim.Get();
  // The event is dropped when it happened on the other side of a wall, so to speak: inside and
  // outside must match. The distance limit is 10 m, and the negated comparison also rejects a NaN.
  if ((data.m_isInside != 0) != IsInside() || settings == nullptr || cause == this || GetHealth() <= 0.0f ||
      !(DistanceToPositionSq(data.m_Location) < 100.0f))
    return;
  // Full pressure depends on the character named in the event; its type then picks the killing or
  // the beating amount, and an unknown type adds 0. Other characters add a small fixed 0.005,
  // unless the NPC's category carries the tested bit.
  if (cause != nullptr && cause->SentientAppliesFullInViewPressure()) {
    const float amount = data.m_pressureType == KILL_IN_VIEW     ? settings->m_F2FPressureKillInView
                         : data.m_pressureType == BEATEN_IN_VIEW ? settings->m_F2FPressureBeatenInView
                                                                 : 0.0f;
    TestWeakSpot(6);
    IncreasePressure(amount, false, true);
    if (CanPlayPressureChatter()) PlayChatterEvent(kChatterPressureCustomersHurt, 0x74, VoiceoverStatusCallbackFunctor());
  } else if ((GetF2FCategory() & 0x00200000u) == 0) {
    IncreasePressure(0.005f, false, true);
  }
}

void NPC::HandleAvoidStreetEvent(Framework::Entity*, ZwV3d* position) {
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // Several warnings in the same millisecond count once; a later one refreshes the time. The range
  // below is 300 m, squared.
  if ((m_flags & kFlagAvoidStreet) != 0 && m_lastAvoidStreetTime == now) return;
  if (position == nullptr || !(DistanceToPositionSq(*position) < 90000.0f)) return;
  m_lastAvoidStreetTime = now;
  m_flags |= kFlagAvoidStreet;
}

// ---------------------------------------------------------------------------
// Hearing

void NPC::ProcessHeardSound(AISound::AISoundData* data) {
  if (data == nullptr) return;
  NPCSensesLog::Heard(*this, data->m_type);
  switch (data->m_type) {
    case AISound::AISOUNDTYPE_GUNSHOT: {
      Framework::Base* source = data->m_source.Get();
      // The sound's source is the gun, so the shooter is found as its owner. A gun gone or lying
      // unowned makes no stimulus.
      Item* gun = source != nullptr ? Framework::_QueryInterface<Item>(source, Item::kClassId) : nullptr;
      Sentient* shooter = gun != nullptr ? gun->GetOwner() : nullptr;
      if (shooter == nullptr || shooter == this) return;
      Stimulus stimulus = NPCDecisionMaking::STIMULUS__HEAR_GUNSHOT;
      const int mine = m_familyType;
      if (IsCrimeFamily(mine)) {
        Sentient* target = AsSentient(shooter->m_EOITarget);
        const bool shooterOfMine = FamilyOf(shooter) == mine;
        const bool targetOfMine = target != nullptr && FamilyOf(target) == mine;
        // A crime family member treats a shot as a fight seen when the family is involved and the
        // shooter or the target is within 5 m on the same side of inside and outside. The near one
        // need not be the family member. Other shots stay a gunshot heard.
        if (shooterOfMine || targetOfMine) {
          const bool shooterNear = DistanceToPositionSq(shooter->GetPosition()) <= 25.0f && SameInsideness(*this, *shooter);
          const bool targetNear = target != nullptr && DistanceToPositionSq(target->GetPosition()) <= 25.0f &&
                                  SameInsideness(*this, *target);
          if (shooterNear || targetNear) stimulus = NPCDecisionMaking::STIMULUS__SEE_FIGHTING;
        }
      }
      if (ReportSensed(*this, stimulus, shooter)) SendDesignerMessage(*this, m_gunfireReactTarget);
      return;
    }
    case AISound::AISOUNDTYPE_MOVEMENT: {
      const int mine = m_familyType;
      // Footsteps matter to the law and to the crime families from Maldessi on; the player's own
      // family does not react.
      if (mine != FAMILY_TYPE_LAW && !(mine >= FAMILY_TYPE_MALDESSI && mine <= FAMILY_TYPE_CRIMINAL)) return;
      Player* player = GetFirstPlayer();
      if (player == nullptr || !SameInsideness(*this, *player)) return;
      // Keeps steps from another floor from being heard; the player is reported as the source.
      if (std::fabs(player->GetPosition().y - GetPosition().y) < 2.0f)
        ReportSensed(*this, NPCDecisionMaking::STIMULUS__HEAR_FOOTSTEPS, player);
      return;
    }
    default:
      return;
  }
}

void NPC::HandleHearCarEvent(Vehicles::WhiteboxCar* car, bool moving) {
  if (car == nullptr) return;
  const ZwV3d me = GetPosition(), at = car->GetPosition();
  // Up to 40 m away, and less than 2 m apart in height.
  if (std::fabs(at.y - me.y) >= 2.0f || DistSq(me, at) > 1600.0f) return;
  if (moving) {
    ZwV3d v;
    car->GetVelocity(v);
    // The dot product of the car's velocity with the direction to the NPC is positive only when
    // the car comes closer. A car at x = 0 driving at +5 is heard by an NPC at x = 10, but not by
    // one at x = -10.
    if (!(v.x * (me.x - at.x) + v.y * (me.y - at.y) + v.z * (me.z - at.z) > kEpsilon)) return;
  }
  ReportSensed(*this, NPCDecisionMaking::STIMULUS__HEAR_CAR, car);
}

void NPC::HandleHearHijackEvent(Vehicles::WhiteboxCar* car) {
  Player* player = GetFirstPlayer();
  if (car == nullptr || player == nullptr) return;
  // Crime families ignore the theft of a car that is not under their control; law and innocents
  // react to any.
  if (IsCrimeFamily(m_familyType) && car->m_ControllingFamily != m_familyType) return;
  ReportSensed(*this, NPCDecisionMaking::STIMULUS__SEE_FIGHTING, player);
}

void NPC::HandleNearbyCarBomb() {
  Player* player = GetFirstPlayer();
  if (player == nullptr) return;
  // Range and alignment are measured from the player, not from the NPC. This leads to a spoken
  // line and no stimulus.
  if (player->CheckEntityRange(this, 10.0f) && player->CheckEntityAlignment(this, 0.785398f) != 0)
    PlayChatterEvent(kChatterSeeCarBombPlanted, 0, VoiceoverStatusCallbackFunctor());
}

void NPC::HandleFuelTruckExplosion(const ZwV3d& position) {
  const float dSq = DistanceToPositionSq(position);
  // The line is spoken between 20 m and 35 m from the blast; closer or further NPCs say nothing.
  if (dSq > 400.0f && dSq < 1225.0f)
    PlayChatterEvent(kChatterReactToFuelTruckExplosion, 61, VoiceoverStatusCallbackFunctor());
}

// ---------------------------------------------------------------------------
// Touch and cars

bool NPC::Touch(Framework::Entity* entity, int, const hkRootCdPoint&) {
  // A dead NPC answers true before any stimulus is reported; a living one answers false in each
  // case, whether or not the touch meant something.
  if (GetHealth() <= 0.0f) return true;
  if (entity == nullptr || entity == this) return false;
  if (entity == GetFirstPlayer()) {
    ReportSensed(*this,
                                    GetEffectiveFamily(false) == FAMILY_TYPE_VANTORRE
                                        ? NPCDecisionMaking::STIMULUS__COLLISION_WITH_FRIEND
                                        : NPCDecisionMaking::STIMULUS__COLLISION_WITH_ENEMY,
                                    entity);
    // This flag marks the player's touch. The one below marks contact with the current target, so
    // touching a player who is the target sets both.
    m_flags |= kFlagTouched;
  }
  if (Framework::Entity* target = m_EOITarget) {
    const Sentient* targetSentient = AsSentient(target);
    // Touching the vehicle the target sits in counts as reaching the target.
    if (entity == target ||
        (targetSentient != nullptr && targetSentient->GetVehicle() != nullptr &&
         entity == static_cast<Framework::Entity*>(targetSentient->GetVehicle())))
      m_flags |= kFlagTouchedThisFrame;
  }
  return false;
}

void NPC::HandleHitByCarEvent(Sentient* first, Sentient* second) {
  if (IsInside() || first == nullptr || second == nullptr) return;
  // The distance is taken to the one hit, within 15 m, while the other party goes first into
  // HandleSeeFight as the fighter.
  if (DistanceToPositionSq(first->GetPosition()) < 225.0f) HandleSeeFight(second, first);
}

void NPC::ResponseToPlayerOnVehicleExit() {
  Player* player = GetFirstPlayer();
  auto* car = dynamic_cast<Vehicles::WhiteboxCar*>(GetVehicle());
  if (player == nullptr || car == nullptr) return;
  // These car flags decide first and end the method, so one exit reports at most one stimulus.
  if ((car->m_VehicleFlags & 0x18000u) != 0) {
    ReportSensed(*this, NPCDecisionMaking::STIMULUS__HEAR_GUNSHOT, player);
    return;
  }
  const Framework::Entity* inflictor = car->m_lastDamageRecord.m_inflictor.Get();
  // Damage done by the player on foot or by the player's vehicle counts alike. The null test keeps
  // a car with no recorded inflictor from matching a player without a vehicle.
  if (inflictor != nullptr &&
      (inflictor == player || inflictor == static_cast<const Framework::Entity*>(player->GetVehicle())))
    ReportSensed(*this, NPCDecisionMaking::STIMULUS__SEE_FIGHTING, player);
}

void NPC::SetVehicleDodgeInterrupt(Framework::Entity* car) {
  // The car is stored and made the root machine's target before the interrupt is raised, so
  // whoever answers the interrupt finds it in place. A missing root is harmless, as dynamic_cast
  // passes null through.
  m_pVehicleDodgeObject = car;
  StateMachineSys::StateMachine* root = m_smTree.GetRoot();
  if (auto* npcRoot = dynamic_cast<NPCStateMachine*>(root)) npcRoot->m_EOITarget.SetTarget(car);
  if (auto* interruptible = dynamic_cast<Framework::InterruptableStateMachine*>(root))
    interruptible->SetInterruptFlag(kInterruptVehicleDodge);
}

// ---------------------------------------------------------------------------
// Sight

void NPC::UpdateLookaheadPhantom() {
  MoveLookaheadPhantom();
  const ZwMatrix* m = GetMatrix();
  if (m_pLookaheadPhantom == nullptr || m == nullptr) return;
  // Tells during the loop whether a sighting has ended this NPC; after that no member may be read.
  SafePtr<NPC> self(this);
  ZwV3d d;
  GetVelocity(d);
  // When the NPC is almost still its velocity gives no usable direction, so the facing direction
  // stands in.
  if (std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z) < 0.111789f) d = m->at;
  const ZwV3d me = m->pos;
  Player* player = GetFirstPlayer();
  bool sawPlayer = false;
  // A sighting may end the NPC or change the overlaps: the candidates are
  // taken first.
  std::vector<SafePtr<Framework::Entity>> candidates;
  for (int i = 0; i < m_pLookaheadPhantom->getNumOverlappingCollidables(); ++i) {
    Framework::Entity* e = Havok::GetEntity(m_pLookaheadPhantom->getOverlappingCollidable(i));
    if (e == nullptr || e == this) continue;
    // An entity with several bodies may overlap more than once; it is kept a single time.
    if (std::find_if(candidates.begin(), candidates.end(), [e](const SafePtr<Framework::Entity>& c) {
          return c.Get() == e;
        }) == candidates.end())
      candidates.emplace_back(e);
  }
  for (SafePtr<Framework::Entity>& c : candidates) {
    Framework::Entity* e = c.Get();
    // Candidates may disappear while earlier ones are handled, and so may the NPC itself.
    if (e == nullptr || self.Get() == nullptr) continue;
    ZwV3d p;
    e->GetCentroid(p);
    // Takes the middle of the body across the ground but its height from the position, so a tall
    // object is not judged by its mid-height.
    p.y = e->GetPosition().y;
    const ZwV3d v{p.x - me.x, p.y - me.y, p.z - me.z};
    const float dSq = v.x * v.x + v.y * v.y + v.z * v.z;
    if (dSq >= 81.0f) continue;
    // Ahead means in the half space of the movement direction, within 9 m. The second test adds
    // things within 0.5 m in front of the face, which matters when the NPC walks backwards or
    // sideways.
    const bool ahead = d.x * v.x + d.y * v.y + d.z * v.z > 0.0f;
    const bool close = dSq < 0.25f && m->at.x * v.x + m->at.y * v.y + m->at.z * v.z > 0.0f;
    if (!ahead && !close) continue;
    if (e == player) sawPlayer = true;
    HandleEntitySighting(e);
  }
  // The wider look for the player, up to 20 m, runs only when the phantom did not already find
  // them. It is limited to pedestrians, and to a player who shows a weapon or is in combat.
  if (self.Get() == nullptr || sawPlayer || player == nullptr) return;
  void* pedestrian = nullptr;
  if (!QueryInterface(kPedestrianInterface, pedestrian) || pedestrian == nullptr) return;
  if (!ShowsWeapon(*player) && !player->InCombat()) return;
  const ZwV3d at = player->GetPosition();
  const float dSq = DistSq(me, at);
  if (!(std::fabs(at.y - me.y) < 2.0f) || dSq > 400.0f) return;
  const float c = GetCosAngleToPosition(at);
  // Noticing a fight close by needs no line of sight. The two cases exclude each other: a cosine
  // below kConeCos also fails the first comparison of the next test, so nothing more is read after
  // HandleSeeFight.
  if (c < kConeCos && dSq <= 16.0f && player->InCombat()) HandleSeeFight(player, nullptr);
  if (c >= kConeCos + kPlayerConeSlope * dSq && SameInsideness(*this, *player) &&
      (dSq < 2.25f || EyeRayClear(ZwV3d{at.x, at.y + kFighterEyeRaise, at.z})))
    HandleSentientSighting(player);
}

void NPC::HandleEntitySighting(Framework::Entity* entity) {
  if (IsInGrab() || entity == nullptr) return;
  // The check and the handler both query for a door, so other entities pass without effect.
  if (EntityIsValidDoor(entity)) HandleDoorSighting(Framework::_QueryInterface<Door>(entity, Door::kClassId));
}

bool NPC::EntityIsValidDoor(Framework::Entity* entity) const {
  const Door* door = entity != nullptr ? Framework::_QueryInterface<Door>(entity, Door::kClassId) : nullptr;
  // Locked is asked for this NPC in particular, so a door may be valid for one character and not
  // for another.
  return door != nullptr && !door->IsLocked(this) && (door->m_DoorFlags & Door::DOOR_FLAG_CLOSE_ONCE) == 0;
}

void NPC::HandleDoorSighting(Door* door) {
  if (door == nullptr) return;
  ZwV3d p;
  door->GetCentroid(p);
  p.y = door->GetPosition().y;
  // 2.89 is 1.7 m squared.
  if (!(DistanceToPositionSq(p) <= 2.89f)) return;
  ZwV3d v;
  GetVelocity(v);
  // The NPC's speed goes along to the door, and the behaviour flag is set only if the door reports
  // that it opened.
  if (door->OpenDoor(*this, std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z))) SetBehaviorFlag(kBehaviorOpenedDoor, true);
}

// Handles what anyone can be seen doing first, then splits: the player's part ends with a return,
// and the rest is for other NPCs.
void NPC::HandleSentientSighting(Sentient* s) {
  if (s == nullptr) return;
  SafePtr<NPC> self(this);
  if (s->InCombat() || s->IsInGrab()) {
    HandleSeeFight(s, nullptr);
  } else if (s->InFlee() && s->m_EOITarget != this) {
    ReportSensed(*this, NPCDecisionMaking::STIMULUS__SEE_FLEEING, s->m_EOITarget);
  }
  // The reports above may have ended this NPC, so its members are not touched before this test.
  if (self.Get() == nullptr) return;
  Player* player = GetFirstPlayer();
  if (s == player) {
    ReportSensed(*this,
                                    GetEffectiveFamily(true) == FAMILY_TYPE_VANTORRE
                                        ? NPCDecisionMaking::STIMULUS__SEE_FRIENDLY_PLAYER
                                        : NPCDecisionMaking::STIMULUS__SEE_ENEMY_PLAYER,
                                    player);
    if (PlayerTargetingTracking* targeting = PlayerTargetingTracking::GetSingletonPtr())
      targeting->CountNPCsAwareOfPlayer(m_familyType, 1);
    if (ShowsWeapon(*player)) {
      HandlePlayerWeaponSighting(player);
      HandlePlayerPressurePointTargeting(player);
      const Item* item = player->m_pActiveItem.Get();
      if (item != nullptr && item->m_itemCategory == Item::kCategoryFirearm &&
          (m_flags2 & kFlags2SeenGunFirstTime) == 0) {
        // The flag is set before the combat test, so a first sight of the gun within 30 seconds of
        // combat uses up the line without speaking it.
        m_flags2 |= kFlags2SeenGunFirstTime;
        if (!player->HasRecentlyBeenInCombat(30.0f))
          PlayChatterEvent(kChatterSeePlayersGunFirstTime, 0, VoiceoverStatusCallbackFunctor());
      }
      if (item != nullptr && (item->m_itemFlags & Item::kFlagThrowable) != 0 &&
          (m_flags2 & kFlags2SeenBombFirstTime) == 0) {
        m_flags2 |= kFlags2SeenBombFirstTime;
        PlayChatterEvent(kChatterSeeBombFirstTime, 0, VoiceoverStatusCallbackFunctor());
      }
    }
    // The first meeting waits while the NPC is being strangled; the flag stays clear and a later
    // sighting can still trigger it.
    if ((m_flags & kFlagSeenPlayer) == 0 && !IsBeingStrangled()) {
      m_flags |= kFlagSeenPlayer;
      SendDesignerMessage(*this, m_seePlayerFirstTime);
      PlayChatterEvent(kChatterSeePlayerFirstTime, 0, VoiceoverStatusCallbackFunctor());
    }
    return;
  }
  NPC* other = AsNPC(s);
  if (other == nullptr) return;
  HandleNPCSighting(other);
  if (other->IsCombatNPC() && other->GetBehaviorFlag(kBehaviorItemDrawn)) {
    const Item* item = other->m_pActiveItem.Get();
    if (item != nullptr && (item->m_itemCategory == Item::kCategoryFirearm || item->m_itemCategory == 2 ||
                            (item->m_itemFlags & Item::kFlagThrowable) != 0))
      HandleCombatNPCWeaponSighting(static_cast<CombatNPC*>(other));
  }
  // The line belongs to gun damage less than a second old: a hit at 5000 ms still counts at 5900
  // ms but no longer at 6000 ms.
  if (other->m_lastDamageRecord.m_type == WeaponUtils::DAMAGE_TYPE_GUN &&
      static_cast<float>(other->m_lastDamageRecord.m_time) * 0.001f + 1.0f >
          static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f)
    PlayChatterEvent(kChatterWitnessGunDamageVsNPC, 0, VoiceoverStatusCallbackFunctor());
}

void NPC::HandleNPCSighting(NPC* npc) {
  if (npc == nullptr || !IsCrimeFamily(npc->m_familyType)) return;
  // Friend or enemy is judged with the neighbourhood's family taken into account, so an innocent
  // sees the controlling family's men as friendly.
  ReportSensed(*this,
                                  npc->m_familyType == GetEffectiveFamily(true)
                                      ? NPCDecisionMaking::STIMULUS__SEE_FRIENDLY_NPC
                                      : NPCDecisionMaking::STIMULUS__SEE_ENEMY_NPC,
                                  npc);
}

void NPC::HandlePlayerWeaponSighting(Player* player) {
  if (player == nullptr || GetEffectiveFamily(false) == FAMILY_TYPE_VANTORRE) return;
  // Being aimed at is reported before the weapon itself, and both are sent. Those counting for the
  // player's family react to neither.
  if (player->m_EOITarget == this)
    ReportSensed(*this, NPCDecisionMaking::STIMULUS__TARGETED_BY_WEAPON, player);
  ReportSensed(*this, NPCDecisionMaking::STIMULUS__SEE_WEAPON, player);
}

void NPC::TargetedByPlayer(Player* player) {
  // Counted before any test, so the number also rises for calls that lead to no stimulus.
  ++m_framesTargetedByPlayer;
  if (player == nullptr || GetEffectiveFamily(false) == FAMILY_TYPE_VANTORRE) return;
  if (player->m_pActiveItem.Get() == nullptr || !player->GetBehaviorFlag(kBehaviorItemDrawn)) return;
  // The player must be within 15 m and in the NPC's front half, where the cosine is above zero.
  if (!(DistanceToPositionSq(player->GetPosition()) < 225.0f) || !(GetCosAngleToPosition(player->GetPosition()) > 0.0f))
    return;
  ReportSensed(*this, NPCDecisionMaking::STIMULUS__TARGETED_BY_WEAPON, player);
  ReportSensed(*this, NPCDecisionMaking::STIMULUS__SEE_WEAPON, player);
}

void NPC::HandleCombatNPCWeaponSighting(CombatNPC* npc) {
  if (npc == nullptr || npc->m_familyType == GetEffectiveFamily(false)) return;
  // Being the target overrides the exceptions below, which let indoor innocents and workers, and
  // bribed NPCs facing the player's family, ignore a drawn weapon.
  if (npc->m_EOITarget == this) {
    ReportSensed(*this, NPCDecisionMaking::STIMULUS__TARGETED_BY_WEAPON, npc);
    ReportSensed(*this, NPCDecisionMaking::STIMULUS__SEE_WEAPON, npc);
    return;
  }
  const int mine = GetEffectiveFamily(false);
  if ((mine == FAMILY_TYPE_INNOCENT || mine == FAMILY_TYPE_WORKER) && IsInside()) return;
  if (IsBribed() && npc->m_familyType == FAMILY_TYPE_VANTORRE) return;
  ReportSensed(*this, NPCDecisionMaking::STIMULUS__SEE_WEAPON, npc);
}

// Here a is the fighter noticed and b the opponent. The method first finds b if it was not given,
// then asks whether this NPC may notice the fight, and last chooses which of the two to report.
void NPC::HandleSeeFight(Sentient* a, Sentient* b) {
  if (a == nullptr) return;
  if (b == nullptr) {
    if (a->IsInGrab())
      b = a->GetGrabPartner();
    else if (a->InCombat())
      b = AsSentient(a->m_EOITarget);
  }
  // An NPC already fighting a learns nothing new from seeing a fight.
  if (InCombat() && m_EOITarget == a) return;
  if (IsCombatNPC()) {
    // A combat NPC facing a fighter it is not hostile to joins in only if the opponent is a listed
    // enemy and can be seen.
    if (IsHostile(*a) == 0.0f) {
      if (b == nullptr || !InEnemyList(static_cast<const CombatNPC&>(*this), b)) return;
      if (m_pPerception == nullptr || !m_pPerception->CanSee(b, false, nullptr)) return;
    }
  } else if (!SameInsideness(*this, *a)) {
    return;
  }
  Framework::Entity* source = nullptr;
  const int f = m_familyType;
  if (IsCrimeFamily(f)) {
    // A crime family needs to know both sides, so a fight without a known opponent is ignored.
    if (b == nullptr) return;
    const int fa = FamilyOf(a), fb = FamilyOf(b);
    if (fa != f && fb != f) return;
    // The source is the one opposing the family: if a is of this NPC's family then b is reported,
    // otherwise a. With both from the same family it is b.
    source = fa == f ? static_cast<Framework::Entity*>(b) : a;
  } else {
    // For others the aggressor matters: in a grab the one holding, otherwise the fighter seen.
    source = a->IsInGrab() ? a->GetGrabber() : a;
  }
  if (source != nullptr) ReportSensed(*this, NPCDecisionMaking::STIMULUS__SEE_FIGHTING, source);
}

void NPC::HandleSeeDeathEvent(NPC* dead) {
  if (dead == nullptr || dead == this) return;
  const ZwV3d me = GetPosition(), at = dead->GetPosition();
  const float dSq = DistSq(me, at);
  if (std::fabs(at.y - me.y) >= 2.0f || dSq > 225.0f) return;
  // Within 4 m a death is noticed without cone, wall or ray tests. From there to 15 m the facing,
  // the inside or outside match and a clear view are needed, in that order of cost.
  if (dSq > 16.0f) {
    if (GetCosAngleToPosition(at) < kConeCos + kFightConeSlope * dSq || !SameInsideness(*this, *dead) ||
        !EyeRayClear(ZwV3d{at.x, at.y + kFighterEyeRaise, at.z}))
      return;
  }
  ReportSensed(*this, NPCDecisionMaking::STIMULUS__SEE_DEATH, dead);
}

void NPC::HandlePlayerPressurePointTargeting(Player* player) {
  const F2FPressureSettings* s = GetF2FPressureSettings();
  if (player == nullptr || s == nullptr) return;
  const std::uint8_t k = player->GetActiveCombatAnimType();
  // Locked and free aim count alike.
  const bool targeted = player->m_EOITarget == this || player->m_pFreeAimTarget.Get() == this;
  if (targeted) {
    float amount = 0.0f;
    switch (k) {
      case 0: amount = s->m_F2FPressureUnarmedTargetLockOverTime; break;
      case 1:
        // While the exclusion timer of this kind of firearm runs, the amount stays 0. The weak
        // spot test and the chatter below still happen.
        if (player->m_LogicalInfo.m_ExcludeTimer[kExclusion1HFirearm] <= 0.0f)
          amount = s->m_F2FPressure1HFirearmTargetLockOverTime;
        break;
      case 2:
        if (player->m_LogicalInfo.m_ExcludeTimer[kExclusion2HFirearm] <= 0.0f)
          amount = s->m_F2FPressure2HFirearmTargetLockOverTime;
        break;
      case 3: amount = s->m_F2FPressure1HMeleeTargetLockOverTime; break;
      case 4: amount = s->m_F2FPressure2HMeleeTargetLockOverTime; break;
      default: break;
    }
    if (k == 1 || k == 2) {
      TestWeakSpot(7);
      if (CanPlayPressureChatter())
        PlayChatterEvent(kChatterPressureTargetWithFirearm, 100, VoiceoverStatusCallbackFunctor());
    }
    IncreasePressure(amount, true, true);
    PlayChatterEvent(kChatterBeginBeingTargetLocked, 0, VoiceoverStatusCallbackFunctor());
  } else {
    // A weapon merely carried adds its smaller-scope wield amount; unarmed, or an unknown
    // animation type, adds 0.
    float amount = 0.0f;
    switch (k) {
      case 1: amount = s->m_F2FPressure1HFirearmWieldOverTime; break;
      case 2: amount = s->m_F2FPressure2HFirearmWieldOverTime; break;
      case 3: amount = s->m_F2FPressure1HMeleeWieldOverTime; break;
      case 4: amount = s->m_F2FPressure2HMeleeWieldOverTime; break;
      default: break;
    }
    IncreasePressure(amount, false, true);
  }
}

// ---------------------------------------------------------------------------
// Others

void NPC::HandleInterestingObjectAdvertisementEvent(NPCDecisionMaking::NPCDM_InterestingObject* object) {
  // The object itself decides whether this NPC can detect it.
  if (object == nullptr || !object->DetectionCheck(this)) return;
  ReportSensed(*this, NPCDecisionMaking::STIMULUS__SEE_INTERESTING_OBJECT, object);
  if ((object->m_flags & 0x80u) != 0) PlayChatterEvent(kChatterSeeCorpse, 0, VoiceoverStatusCallbackFunctor());
}

// Two stimuli have a designer's message of their own; others pass without effect.
void NPC::SendStimulusOutputMessage(Stimulus stimulus) {
  if (stimulus == NPCDecisionMaking::STIMULUS__SEE_WEAPON)
    SendDesignerMessage(*this, m_seeWeaponStimuliTarget);
  else if (stimulus == NPCDecisionMaking::STIMULUS__SEE_FIGHTING)
    SendDesignerMessage(*this, m_seeFightingStimuliTarget);
}

void NPC::SendPeriodicOnFireStimulus() {
  if (m_burnVFXHandle.IsEmpty() && m_FireLiteVFXHandle.IsEmpty()) return;
  const float now = Time::g_elapsedTimeInSec;
  // At most one stimulus in any second while either fire effect is present. A gap of exactly 1
  // second is still too short.
  if (!(m_lastOnFireStimulusSent + 1.0f < now)) return;
  m_lastOnFireStimulusSent = now;
  // The player is named as the source, whoever started the fire.
  ReportSensed(*this, NPCDecisionMaking::STIMULUS__ON_FIRE, GetFirstPlayer());
}

void NPC::LookAtStimulusSource(float duration, Stimulus stimulus, NPCDecisionMaking::EntityOrInterestingObject& target) {
  // Stimuli not listed here draw no glance.
  switch (stimulus) {
    case NPCDecisionMaking::STIMULUS__HEAR_GUNSHOT:
    case NPCDecisionMaking::STIMULUS__SEE_WEAPON:
    case NPCDecisionMaking::STIMULUS__TARGETED_BY_WEAPON:
    case NPCDecisionMaking::STIMULUS__SEE_INTERESTING_OBJECT:
    case NPCDecisionMaking::STIMULUS__SEE_FIGHTING:
    case NPCDecisionMaking::STIMULUS__HEAR_DAMAGE:
    case NPCDecisionMaking::STIMULUS__ABOUT_TO_TALK: break;
    default: return;
  }
  Framework::Entity* entity = target.m_pentity.Get();
  if (entity == nullptr || entity == this) return;
  // A duration of zero or less means the default of 6 seconds.
  if (duration <= 0.0f) duration = 6.0f;
  InterestPoint point(entity, ZwV3d{0.0f, 0.0f, 0.0f}, 4.0f, 300.0f, false);
  point.m_minTime = 1.0f;
  point.m_maxTime = 3.0f;
  LookAtTemporaryInterestPoint(point, duration, 1.5f, 2.2f);
}

namespace {

// Attitudes by row, then column (AttitudeType numbers).
using AttitudeTable = std::uint8_t[5][5];
constexpr AttitudeTable kInnocentFemaleAttitude = {
    {11, 12, 5, 7, 7}, {12, 13, 5, 5, 7}, {10, 10, 10, 5, 5}, {10, 10, 10, 10, 10}, {6, 6, 6, 6, 6}};
constexpr AttitudeTable kInnocentMaleAttitude = {
    {3, 12, 13, 10, 10}, {11, 12, 10, 10, 10}, {5, 10, 10, 6, 6}, {10, 10, 6, 6, 6}, {10, 10, 6, 6, 6}};
constexpr AttitudeTable kGangsterAttitude = {
    {4, 8, 12, 10, 6}, {8, 14, 10, 10, 6}, {11, 12, 10, 10, 6}, {2, 2, 2, 2, 10}, {1, 1, 1, 2, 2}};
constexpr AttitudeTable kPoliceAttitude = {
    {3, 3, 13, 14, 5}, {11, 12, 13, 5, 10}, {4, 4, 5, 10, 10}, {4, 5, 10, 2, 2}, {1, 1, 1, 2, 2}};

// A level read from outside kept within the tables' five rows and columns.
int Index5(int level) { return std::clamp(level, 0, 4); }

}  // namespace

void NPC::UpdateLivingWorldHeadtrackingAttitude(bool force) {
  if (!force && !IsHeadTracking()) return;
  const float a = ScoreValueOr(kScoreValueMaxRespect, 50.0f);
  const float b = ScoreValueOr(kScoreValueRespect, 0.0f);
  // Scales respect to a column from 0 to 4. With a maximum of 50, a respect of 25 gives 125 / 51 =
  // 2.45, so 2, and a full 50 gives 4.9, so 4. The added 1 keeps full respect below 5 and avoids
  // dividing by a maximum of zero.
  const int r = Index5(static_cast<int>(std::trunc(5.0f * b / (a + 1.0f))));
  int w = 0;
  if (const NeighborhoodManager* neighborhoods = NeighborhoodManager::GetSingletonPtr()) {
    const int n = static_cast<int>(neighborhoods->FindNeighborhood(GetPosition()));
    // The level is asked for only when the place is one of neighbourhoods 0 to 10; elsewhere it
    // stays 0.
    if (n >= 0 && n <= 10) w = neighborhoods->GetCrimeWatchOppositionLevel(static_cast<NeighborhoodType>(n));
  }
  w = Index5(w);
  const int effective = GetEffectiveFamily(true);
  int v = 0;
  if (effective != FAMILY_TYPE_NONE)
    if (const FamilyManager* families = FamilyManager::GetSingletonPtr())
      v = families->GetVendettaOppositionLevel(static_cast<FamilyType>(effective));
  v = Index5(v);
  SetAttitude(LivingWorldAttitude(m_familyType, (m_PXDflags.mFlags & kPXDFemale) != 0, r, w, v));
}

// Chooses a table by family and sex, then a row and column from the three levels: r is the respect
// step, w the crime watch opposition and v the vendetta opposition. Police with w = 2 and r = 3
// get 10; a gangster with v = 1 and r = 1 gets 14. Levels are clamped again here, so direct
// callers cannot leave the tables.
AttitudeType NPC::LivingWorldAttitude(int family, bool female, int r, int w, int v) {
  r = Index5(r);
  w = Index5(w);
  v = Index5(v);
  std::uint8_t attitude;
  if (IsCrimeFamily(family))
    attitude = kGangsterAttitude[v][r];
  else if (family == FAMILY_TYPE_LAW)
    attitude = kPoliceAttitude[w][r];
  else if (female)
    attitude = kInnocentFemaleAttitude[w][r];
  else
    attitude = kInnocentMaleAttitude[v][w];
  return static_cast<AttitudeType>(attitude);
}

// Each flag lifts one rule: f the 5 second wait after a face-to-face talk, a the need to have been
// animated last frame, i the inside or outside match. The 15 m limit has no exception, but without
// a player it is not tested.
bool NPC::AbleToChatterNow(Player* player, bool f, bool a, bool i) {
  if (!IsAnimatedLastFrame() && !a) return false;
  if (player == nullptr) return true;
  if (IsInside() != player->IsInside() && !i) return false;
  if (DistanceToPositionSq(player->GetPosition()) >= 225.0f) return false;
  // A last talk time of 0 means none has taken place, so a new NPC is not kept silent in the first
  // 5 seconds of the game.
  if (!f && m_lastF2FTime != 0 && Time::g_simTimeElapsedMSec - m_lastF2FTime < 5000) return false;
  return true;
}

void NPC::PlayVox(const char* name) {
  if (name == nullptr || name[0] == '\0') return;
  const char* filtered = nullptr;
  if (const GenderRecResourceHandler* genders = GenderRecResourceHandler::GetSingletonPtr())
    filtered = genders->FilterGenderSound(name, (m_PXDflags.mFlags & kPXDFemale) + 1);
  // Falls back to the given name when there is no handler or it has no version for this sex.
  PlaySound(filtered != nullptr ? filtered : name);
}

}  // namespace TULM::Modules
