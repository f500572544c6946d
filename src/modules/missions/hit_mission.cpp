// Contract hits: the placed data, the watch on the target, the judging of
// the kill style and the rewards; and the system holding the active hit.
#include <cmath>

#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/families/family_manager.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/tutorial_text_manager.h"
#include "modules/item/item_manager.h"
#include "modules/missions/hit_mission_generation_system.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "platform/debug/debug_channel.h"
#include "system/ui/ui_game_data.h"

namespace TULM::Modules {

namespace {

const String kEmpty;
// A tiny positive limit instead of zero, so that a rounding remainder left in the target's health
// still counts as dead.
constexpr float kDeadHealth = 1.1920929e-07f;

HitMissionGenerationSystem* Hits() { return HitMissionGenerationSystem::GetSingletonPtr(); }

// Takes 64 bits and caps at 2,147,483,647, so a saturated reward sum of 4,294,967,295 is paid as
// that maximum and not as a negative amount.
std::int32_t ToCash(std::uint64_t cash) { return cash > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(cash); }

// Saturating sum of two rewards.
std::uint32_t AddReward(std::uint32_t a, std::uint32_t b) { return a > 0xFFFFFFFFu - b ? 0xFFFFFFFFu : a + b; }

// The hit's weapon in the hit's stream, for the player: picked up (forced
// into his inventory) when the hit starts, added to it as a reward.
void SpawnForPlayer(const Common::guid128_t& id, std::uint32_t stream, Player& player, bool pickUp) {
  ItemManager* items = ItemManager::GetSingletonPtr();
  // A missing item manager and a failed spawn both end as null and share the report below; the hit
  // itself goes on without the weapon.
  Item* item = items != nullptr ? items->SpawnItem(id, stream, false, nullptr, false) : nullptr;
  if (item == nullptr) {
    MissionReportChannel().Print("Missions: the hit's weapon cannot be spawned\n");
    return;
  }
  if (!pickUp) {
    player.GetInventoryManager().AddItemToInventory(item);
    return;
  }
  // The flag is raised just for this one pickup and lowered straight after, so later handling of
  // the item does not see it.
  item->SetForceIntoInventoryFlag(true);
  player.PickupItem(item);
  item->SetForceIntoInventoryFlag(false);
}

}  // namespace

// --- HitMission ---

HitMission::HitMission(const PXD::CAttributePacket& packet) : Mission(packet) {
  // The tick is registered but not linked here: LinkRunningTick does that when a hit with a kill
  // style begins or is retried.
  PXD::CEventHandler::RegisterMsg(m_runningTick, "iMsgRunningTick");
  for (auto [id, name] : {std::pair{&m_hitSuccessAudioEvent, "mus_hit_success"},
                          std::pair{&m_hitFailureAudioEvent, "mus_hit_fail"},
                          std::pair{&m_hitGivenAudioEvent, "mus_hit_acquired"}}) {
    PXD::CEventHandler::RegisterMsg(*id, name);
    // The audio events are linked to this handler as well as registered, which is why the
    // destructor releases them as linked ids. HandleEvents has no branch for them.
    LinkMsg(*id);
  }
}

HitMission::~HitMission() {
  // Clearing through the system also stops this hit's tick by way of ResetHit. The identity test
  // keeps the destruction of an idle hit from clearing another one that is active.
  if (HitMissionGenerationSystem* hits = Hits(); hits != nullptr && hits->GetActiveHitMission() == this)
    hits->ClearActiveMission(this);
  for (PXD::CEventId* id : {&m_runningTick, &m_msgBegin, &m_msgInitd, &m_msgCompletion, &m_msgOptimalCompletion,
                            &m_msgKillConfirmed, &m_msgRetryHit, &m_msgAbortHit, &m_hitSuccessAudioEvent,
                            &m_hitFailureAudioEvent, &m_hitGivenAudioEvent})
    Framework::Modules::ReleaseLinkedId(*this, *id);
}

PXD::CAttributeHandler* HitMission::MakeNew(const PXD::CAttributePacket& packet) { return new HitMission(packet); }

// Accepts a text key with or without a leading dollar sign: "$title" and "title" give the same
// hash. One sign is stripped at most, and a null key gives 0.
std::uint32_t HitMission::GetTextAttributeHashID(const char* key) {
  if (key == nullptr) return 0;
  if (key[0] == '$') ++key;
  return Common::HashString_SDBM(key);
}

void HitMission::HandleAttributes(const PXD::CAttributePacket& packet) {
  Mission::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kSectionId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdInitialWeapon: m_initialWeapon = it->GetAs_PXDGUID(); break;
      case kCmdTarget: m_TargetGUID = it->GetAs_PXDGUID(); break;
      case kCmdTargetRank: m_targetRank = it->GetAs_u32(); break;
      case kCmdTargetFamily: m_targetFamily = it->GetAs_u32(); break;
      case kCmdKillStyle: m_killStyle = it->GetAs_u32(); break;
      // Hits store their text keys as strings and hash them here, while favours load ready-made
      // hashes.
      case kCmdTitle: m_titleHashID = GetTextAttributeHashID(it->GetAs_char_ptr()); break;
      case kCmdBonusCondition: m_bonusConditionHashID = GetTextAttributeHashID(it->GetAs_char_ptr()); break;
      case kCmdDescription: m_descriptionHashID = GetTextAttributeHashID(it->GetAs_char_ptr()); break;
      case kCmdBegin: Framework::Modules::RelinkMsg(*this, m_msgBegin, it->GetAs_char_ptr()); break;
      case kCmdInitd: Framework::Modules::RelinkMsg(*this, m_msgInitd, it->GetAs_char_ptr()); break;
      case kCmdCompletion: Framework::Modules::RelinkMsg(*this, m_msgCompletion, it->GetAs_char_ptr()); break;
      // Completion comes in two messages, so mission logic can decide for itself whether the kill
      // was optimal; the tick asks WasOptimalKill instead.
      case kCmdOptimalCompletion:
        Framework::Modules::RelinkMsg(*this, m_msgOptimalCompletion, it->GetAs_char_ptr());
        break;
      case kCmdKillConfirmed: Framework::Modules::RelinkMsg(*this, m_msgKillConfirmed, it->GetAs_char_ptr()); break;
      case kCmdRetryHit: Framework::Modules::RelinkMsg(*this, m_msgRetryHit, it->GetAs_char_ptr()); break;
      case kCmdAbortHit: Framework::Modules::RelinkMsg(*this, m_msgAbortHit, it->GetAs_char_ptr()); break;
      // A null string is stored as empty, which RecordHitComplete reads as no clothing reward.
      case kCmdRewardClothing: m_rewardClothing.assign(it->GetAs_char_ptr() != nullptr ? it->GetAs_char_ptr() : ""); break;
      case kCmdRewardWeapon: m_rewardWeapon = it->GetAs_PXDGUID(); break;
      case kCmdRewardCash: m_rewardCash = it->GetAs_u32(); break;
      case kCmdBonusCash: m_bonusCash = it->GetAs_u32(); break;
      case kCmdRewardRespect: m_rewardRespect = it->GetAs_u32(); break;
      case kCmdBonusRespect: m_bonusRespect = it->GetAs_u32(); break;
      case kCmdNormalVendetta: m_normalVendetta = it->GetAs_s32(); break;
      case kCmdBonusVendetta: m_bonusVendetta = it->GetAs_s32(); break;
      default: break;
    }
  }
}

// The link test makes repeated calls harmless, so beginning and retrying may both ask for the tick
// without tracking whether it already runs.
void HitMission::LinkRunningTick() {
  if (!IsLinked(m_runningTick)) LinkMsgOnce(m_runningTick);
}

void HitMission::UnlinkRunningTick() {
  if (IsLinked(m_runningTick)) UnLinkMsg(m_runningTick);
}

void HitMission::HandleEvents(PXD::CMsg& msg) {
  Mission::HandleEvents(msg);
  if (msg.IsMsg(m_runningTick)) {
    const NPC* target = GetTarget();
    // Until FindTarget has run the target is null and the tick does nothing. Once health drops to
    // the limit, ReportSuccess unlinks the tick first, so one death is not reported again on the
    // next tick.
    if (target != nullptr && target->GetHealth() <= kDeadHealth) ReportSuccess(WasOptimalKill());
  } else if (!m_msgBegin.IsNull() && msg.IsMsg(m_msgBegin)) {
    Activate();
    // Style 0 names no way of killing to judge, so such a hit is not watched and relies on its
    // completion messages.
    if (m_killStyle != 0) LinkRunningTick();
  } else if (!m_msgInitd.IsNull() && msg.IsMsg(m_msgInitd)) {
    // The target is looked up on its own message and not on begin, as it may not exist yet when
    // the hit is given.
    FindTarget();
  } else if (!m_msgCompletion.IsNull() && msg.IsMsg(m_msgCompletion)) {
    ReportSuccess(false);
  } else if (!m_msgOptimalCompletion.IsNull() && msg.IsMsg(m_msgOptimalCompletion)) {
    ReportSuccess(true);
  } else if (!m_msgAbortHit.IsNull() && msg.IsMsg(m_msgAbortHit)) {
    // An abort goes straight to Deactivate, so nothing is paid and no card is scheduled.
    Deactivate();
  }
}

void HitMission::FindTarget() {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  Framework::Base* found = sim != nullptr ? sim->FindBase(m_TargetGUID) : nullptr;
  // The guid may name an object of another kind, so it is asked for its NPC interface before it is
  // kept as the target.
  m_spawnedTarget = Framework::_QueryInterface<NPC>(found, NPC::kInterfaceId);
  MissionReportChannel().Print("Missions: the hit's target is %s\n", GetTarget() != nullptr ? "found" : "not found");
}

NPC* HitMission::GetTarget() const { return m_spawnedTarget.Get(); }

// Called by the system when it clears a hit. It stops the watch but leaves the flags and the
// target to Deactivate and RetryHit.
void HitMission::ResetHit() { UnlinkRunningTick(); }

// Texts are localized before DisplayInfo, which builds its body from them. The starting weapon is
// optional and needs a player; it is spawned in the mission's own stream.
void HitMission::Activate() {
  if (HitMissionGenerationSystem* hits = Hits()) hits->SetActiveMission(this);
  LocalizeText();
  DisplayInfo();
  if (!m_initialWeapon.IsClear())
    if (Player* player = GetFirstPlayer()) SpawnForPlayer(m_initialWeapon, GetStreamHandle(), *player, true);
  if (!m_hitGivenAudioEvent.IsNull()) PXD::SendMsg(m_hitGivenAudioEvent);
}

// Unlike a favour, a hit has no separate reward string: the normal reward becomes the last line of
// the description and the bonus reward the last line of the bonus condition, so readers of either
// text get the amounts too.
void HitMission::LocalizeText() {
  String line;
  Qmhud::Localize(m_sTitle, m_titleHashID);
  Qmhud::Localize(m_sDescription, m_descriptionHashID);
  m_sDescription.append("\n");
  BuildPendingRewardText(kRewardText, m_rewardCash, m_rewardRespect, line);
  m_sDescription.append(line);
  Qmhud::Localize(m_sBonusCondition, m_bonusConditionHashID);
  m_sBonusCondition.append("\n");
  BuildPendingRewardText(kBonusText, m_bonusCash, m_bonusRespect, line);
  m_sBonusCondition.append(line);
}

void HitMission::DisplayInfo() {
  const HitMissionGenerationSystem* hits = Hits();
  // A hit restored from a save skips only this notice; the texts stay ready for the system's
  // getters.
  if (hits != nullptr && hits->m_bHitFromSave != 0) return;
  String body;
  body.assign(m_sDescription);
  body.append("\n\n");
  body.append(m_sBonusCondition);
  MissionReportChannel().Print("Missions: hit given: %s (kill style %u)\n", m_sTitle.c_str(), m_killStyle);
  if (Qmhud* hud = Qmhud::GetSingletonPtr())
    hud->m_tutorialTextManager.ShowTutorialText(m_sTitle.c_str(), body.c_str(), 1.5f, nullptr, false);
}

// Judges the kill from three sources: the type in the target's last damage record, the target's
// execution flags, and the flags gathered in m_flags by the Report methods. Those reports must
// therefore arrive before the tick notices the death. Without a player or target the kill counts
// as plain.
bool HitMission::WasOptimalKill() const {
  const Player* player = GetFirstPlayer();
  const NPC* target = GetTarget();
  if (player == nullptr || target == nullptr) return false;
  const auto type = static_cast<std::uint32_t>(target->m_lastDamageRecord.m_type);
  const std::uint32_t first = target->m_executionFlags[0];
  const std::uint32_t second = target->m_executionFlags[1];
  switch (m_killStyle) {
    // The drawn-item flag is read at the moment of judging and not at the moment of the blow.
    case 1: return type == 1 && !player->GetBehaviorFlag(Sentient::kBehaviorItemDrawn);
    // One matching bit in either word is enough: bits 11, 28 and 29 of the first, or the lowest
    // ten bits of the second.
    case 2: return (first & (0x800u | 0x10000000u | 0x20000000u)) != 0 || (second & 0x3FFu) != 0;
    // Damage types 4 to 7 all qualify here, while style 13 accepts type 4 alone, so a type 4 kill
    // satisfies either style.
    case 3: return type >= 4 && type <= 7;
    case 4: return type == 3;
    case 5: return (m_flags & kFlagStrangled) != 0;
    case 6: {
      const std::uint32_t all = kFlagPressurePoint0 | kFlagPressurePoint1 | kFlagPressurePoint2;
      // Comparing with the whole mask demands all three points; a plain nonzero test would accept
      // a single one. The order in which they were struck does not matter.
      return (m_flags & all) == all;
    }
    case 7:
      // Requires point 0 and neither of the others. With location 2 struck, the masked value
      // equals point 0 and the kill is optimal; if location 1 was struck as well, the extra bit
      // makes it plain.
      return (m_flags & (kFlagPressurePoint0 | kFlagPressurePoint1 | kFlagPressurePoint2)) == kFlagPressurePoint0;
    case 8: return (first & 0x40u) != 0 || (second & (0x40000u | 0x80000u | 0x100000u | 0x200000u)) != 0;
    case 9: return (m_flags & kFlagCrewDriveBy) != 0;
    case 10: return (first & 0x08000000u) != 0;
    case 11: return type == 9;
    case 12: return type == 10;
    case 13: return type == 4;
    default: return false;  // style 0 and anything above 13
  }
}

// Collects struck points over the whole fight, ignoring NPCs other than the target. The bits add
// up until Deactivate or RetryHit clears them.
void HitMission::ReportNPCPressurePointDamage(NPC* npc) {
  if (npc == nullptr || npc != GetTarget()) return;
  switch (npc->m_currentDamageLocation) {
    // Locations and flags run in opposite order: location 0 sets point 2 and location 2 sets point
    // 0. WasOptimalKill depends on this mapping for style 7.
    case 0: m_flags |= kFlagPressurePoint2; break;
    case 1: m_flags |= kFlagPressurePoint1; break;
    case 2: m_flags |= kFlagPressurePoint0; break;
    default: break;
  }
}

// The null test is needed besides the comparison: with no target found, a null argument would
// equal GetTarget and set the flag.
void HitMission::ReportNPCBareHandedStrangleDeath(NPC* npc) {
  if (npc != nullptr && npc == GetTarget()) m_flags |= kFlagStrangled;
}

void HitMission::ReportNPCCrewDriveByKill(NPC* npc) {
  if (npc != nullptr && npc == GetTarget()) m_flags |= kFlagCrewDriveBy;
}

// An optimal kill is paid at once with its bonus. A plain one is only offered: the card carries a
// choice, and payment or retry waits for AccomplishmentScreenCB.
void HitMission::ReportSuccess(bool optimal) {
  // Stopped before anything else, since the hit may stay open for a while as the player decides
  // and the dead target would otherwise be reported on each tick.
  UnlinkRunningTick();
  String body, done;
  body.assign(m_sTitle);
  body.append("\n");
  Qmhud::Localize(done, kCompleteText);
  body.append(done);
  RewardCache normal, bonus;
  normal.dMoney = ToCash(m_rewardCash);
  normal.dRespect = static_cast<float>(m_rewardRespect);
  bonus.dMoney = ToCash(m_bonusCash);
  bonus.dRespect = static_cast<float>(m_bonusRespect);
  MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr();
  ZwTexture* background = HudBackground("hit_complete_bg_image");
  MissionReportChannel().Print("Missions: the hit's target is dead, %s kill (style %u)\n",
                               optimal ? "an optimal" : "a plain", m_killStyle);
  if (optimal) {
    // Must be set before RecordHitComplete, which takes no argument and learns from this flag
    // whether to add the bonus.
    m_flags |= kFlagOptimal;
    if (screen != nullptr) screen->ScheduleNewContractHit(body.c_str(), normal, &bonus, nullptr, background, m_bonusVendetta);
    RecordHitComplete();
  } else {
    // Passes this hit as the callback's data, so the hit has to exist until the player answers.
    const AccomplishmentChoiceInfo choice(&AccomplishmentScreenCB, this, kAcceptText, kRetryText, kConfirmText);
    if (screen != nullptr)
      screen->ScheduleNewContractHit(body.c_str(), normal, nullptr, &choice, background, m_normalVendetta);
    else
      MissionReportChannel().Print("Missions: no accomplishment screen offers the hit's choice\n");
  }
  if (!m_hitSuccessAudioEvent.IsNull()) PXD::SendMsg(m_hitSuccessAudioEvent);
}

// Receives the hit back as an untyped pointer, the one ReportSuccess put into the choice.
// Accepting takes the normal reward; declining starts the hit over.
void HitMission::AccomplishmentScreenCB(void* data, bool accepted) {
  auto* hit = static_cast<HitMission*>(data);
  if (hit == nullptr) return;
  if (accepted)
    hit->RecordHitComplete();
  else
    hit->RetryHit();
}

// Reached directly for an optimal kill and through the callback for an accepted plain one. The
// flags and the target are read here, so Deactivate, which clears both, has to come after the
// payments.
void HitMission::RecordHitComplete() {
  Player* player = GetFirstPlayer();
  if (player != nullptr) {
    player->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::COMPLETE_HIT);
    if (!m_rewardWeapon.IsClear()) SpawnForPlayer(m_rewardWeapon, GetStreamHandle(), *player, false);
  }
  ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  const bool optimal = (m_flags & kFlagOptimal) != 0;
  std::uint32_t cash = m_rewardCash, respect = m_rewardRespect;
  if (optimal) {
    // The bonus comes on top of the normal reward: 500 cash with a bonus of 250 pays 750. The sum
    // stops at the 32-bit maximum instead of wrapping round to a small amount.
    cash = AddReward(cash, m_bonusCash);
    respect = AddReward(respect, m_bonusRespect);
    if (scores != nullptr) scores->IssueScoreEvent(kOptimalScoreEvent);
  }
  if (cash != 0)
    if (MoneyLedger* ledger = MoneyLedger::GetSingletonPtr()) ledger->AddMoney(ToCash(cash));
  if (respect != 0 && scores != nullptr) scores->OffsetScoreValue(kRespectScore, static_cast<float>(respect), false);
  // Vendetta is not added up like cash and respect: an optimal kill uses the bonus value in place
  // of the normal one. With 10 normal and 4 bonus, it applies 4 and not 14. Both are signed, so a
  // hit can lower the level as well.
  const float vendetta = static_cast<float>(optimal ? m_bonusVendetta : m_normalVendetta);
  // The family comes from placed data as a plain number, so it is checked against the enum's range
  // before the cast. Outside that range all vendetta effects and the gangster-killed events are
  // skipped.
  const bool mobFamily = m_targetFamily >= FAMILY_TYPE_MALDESSI && m_targetFamily <= FAMILY_TYPE_CRIMINAL;
  if (vendetta != 0.0f && mobFamily) {
    const auto family = static_cast<FamilyType>(m_targetFamily);
    if (scores != nullptr) {
      scores->IssueScoreEvent(kVendettaScoreEvent);
      scores->OffsetScoreValue(kVendettaScore, vendetta, false);
    }
    if (FamilyManager* families = FamilyManager::GetSingletonPtr())
      families->OffsetRawVendettaLevel(family, vendetta, false, true);
    if (player != nullptr) {
      const ScoreContext context(family, m_targetRank, player->m_familyType, 1u);
      // Needs the target to be still held, another reason for Deactivate to come later.
      if (NPC* target = GetTarget()) target->IssueGangsterKilledScoreEvents(context);
    }
  }
  if (scores != nullptr) scores->IssueScoreEvent(kHitScoreEvent);
  // A hit without a clothing reward unlocks no nameless item.
  if (!m_rewardClothing.empty())
    if (UI::UIPersistableGameData* game = UI::UIPersistableGameData::GetSingletonPtr())
      game->SetClothingItemStatus(m_rewardClothing.c_str(), UI::kCIS_Unlocked);
  MissionReportChannel().Print("Missions: the hit pays cash %u respect %u vendetta %g\n", cash, respect,
                               static_cast<double>(vendetta));
  // The completion is confirmed, the hit is closed, and only then is the kill-confirmed message
  // sent, so its listeners find everything paid and no active hit.
  ConfirmComplete();
  Deactivate();
  if (!m_msgKillConfirmed.IsNull()) PXD::SendMsg(m_msgKillConfirmed);
}

// Shared by payment and abort. The flags are cleared last, so a hit that is given again starts
// with no evidence from this run.
void HitMission::Deactivate() {
  m_spawnedTarget = nullptr;
  UnlinkRunningTick();
  SendWithSelf(m_succeedEvent);
  // This reaches ResetHit and asks to unlink the tick a second time, which the link test turns
  // into nothing.
  if (HitMissionGenerationSystem* hits = Hits()) hits->ClearActiveMission(this);
  m_flags = 0;
}

// Starts the hit over without clearing it from the system, so it remains the active one and its
// texts stay available.
void HitMission::RetryHit() {
  m_flags = 0;
  // The old target is dead; if it were kept, the relinked tick would report success again at once.
  // The tick then idles until the init message makes FindTarget look up a target again.
  m_spawnedTarget = nullptr;
  if (Player* player = GetFirstPlayer()) {
    ZwMatrix start;
    // Without a start matrix the player stays where he is, but the posture, effects and flag are
    // still reset.
    if (GetStartMatrix(start)) player->Teleport(start, kRetryTeleportOptions, nullptr);
    if (player->m_posture == 4) player->SetPosture(0);
    player->m_burnVFXHandle.Kill();
    player->m_FireLiteVFXHandle.Kill();
    // Clears this one bit and leaves the other behaviour flags in the word as they were.
    player->m_behaviorFlags[2] &= ~0x400u;
  }
  if (m_killStyle != 0) LinkRunningTick();
  MissionReportChannel().Print("Missions: the hit is retried\n");
  // Turns down the completion first; the retry message follows once the hit's own state is ready
  // for a new attempt.
  DenyComplete();
  if (!m_msgRetryHit.IsNull()) PXD::SendMsg(m_msgRetryHit);
}

// --- HitMissionGenerationSystem ---

HitMissionGenerationSystem::HitMissionGenerationSystem(KZ::Allocator::IAllocator* allocator)
    : m_pAllocator(allocator != nullptr ? allocator : Common::DefaultIAllocator::GetSingletonPtr()) {
  // The system holds a reference to its allocator for its whole life, and the destructor gives it
  // back. With a null argument the default allocator must already exist, because the pointer is
  // used here without a test.
  m_pAllocator->AddRef();
}

HitMissionGenerationSystem::~HitMissionGenerationSystem() { m_pAllocator->Release(); }

// The given hit has its tick stopped even if it is not the active one, while the active slot and
// the from-save mark are cleared in every case. Null clears the slot alone.
void HitMissionGenerationSystem::ClearActiveMission(HitMission* mission) {
  if (mission != nullptr) mission->ResetHit();
  m_pActiveMission = nullptr;
  m_bHitFromSave = 0;
}

// Refers to the hit's own string, or to the shared empty one when no hit is active, so the caller
// should not keep it past the hit. The next two getters work alike.
const String& HitMissionGenerationSystem::GetTitle() const {
  const HitMission* m = GetActiveHitMission();
  return m != nullptr ? m->m_sTitle : kEmpty;
}

const String& HitMissionGenerationSystem::GetJobDescription() const {
  const HitMission* m = GetActiveHitMission();
  return m != nullptr ? m->m_sDescription : kEmpty;
}

const String& HitMissionGenerationSystem::GetBonusCondition() const {
  const HitMission* m = GetActiveHitMission();
  return m != nullptr ? m->m_sBonusCondition : kEmpty;
}

// Looks the system up through its singleton and passes the report to the active hit, which checks
// whether the NPC is its target. With no system or no active hit the report is dropped; the two
// reports below do the same.
void HitMissionGenerationSystem::ReportNPCPressurePointDamage(NPC* npc) {
  if (HitMissionGenerationSystem* hits = Hits())
    if (HitMission* hit = hits->GetActiveHitMission()) hit->ReportNPCPressurePointDamage(npc);
}

void HitMissionGenerationSystem::ReportNPCCrewDriveByKill(NPC* npc) {
  if (HitMissionGenerationSystem* hits = Hits())
    if (HitMission* hit = hits->GetActiveHitMission()) hit->ReportNPCCrewDriveByKill(npc);
}

void HitMissionGenerationSystem::ReportNPCBareHandedStrangleDeath(NPC* npc) {
  if (HitMissionGenerationSystem* hits = Hits())
    if (HitMission* hit = hits->GetActiveHitMission()) hit->ReportNPCBareHandedStrangleDeath(npc);
}

}  // namespace TULM::Modules
