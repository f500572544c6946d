// Favours: their placed data, start notice, completion card and rewards.
#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/qmhud.h"
#include "modules/hud/tutorial_text_manager.h"
#include "modules/missions/favor_mission_manager.h"
#include "modules/player/player.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_keeper.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

// The text getters at the end return references, so the case with no active favour needs a string
// that outlives the call.
const String kEmpty;

FavorMissionManager* Favors() { return FavorMissionManager::GetSingletonPtr(); }

// Saturates instead of wrapping: a reward of 3,000,000,000 becomes 2,147,483,647, where a plain
// cast would give a negative sum and take money away.
std::int32_t ToCash(std::uint32_t cash) { return cash > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<std::int32_t>(cash); }

}  // namespace

FavorMission::FavorMission(const PXD::CAttributePacket& packet) : Mission(packet) {
  // Both audio events are registered but not linked, because the favour sends them and does not
  // listen for them.
  PXD::CEventHandler::RegisterMsg(m_msgAudioGiven, "mus_hit_acquired");
  PXD::CEventHandler::RegisterMsg(m_msgAudioSuccess, "mus_hit_success");
}

FavorMission::~FavorMission() {
  // The identity test matters because ClearActiveMission ignores its argument: without it,
  // destroying an idle favour would drop a different one that is active.
  if (FavorMissionManager* favors = Favors(); favors != nullptr && favors->GetActiveMission() == this)
    favors->ClearActiveMission(this);
  // The begin and completed messages were linked to this handler and need their links undone as
  // well; the ids in the loop below were only registered.
  Framework::Modules::ReleaseLinkedId(*this, m_msgBegin);
  Framework::Modules::ReleaseLinkedId(*this, m_msgCompleted);
  for (PXD::CEventId* id : {&m_msgCompleteAccepted, &m_msgCompleteDenied, &m_msgAudioGiven, &m_msgAudioSuccess})
    Framework::Modules::ReleaseRegisteredId(*id);
}

PXD::CAttributeHandler* FavorMission::MakeNew(const PXD::CAttributePacket& packet) { return new FavorMission(packet); }

void FavorMission::HandleAttributes(const PXD::CAttributePacket& packet) {
  // The base class reads the same packet first; the loop then visits just the commands filed under
  // this class's section id.
  Mission::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kSectionId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTitle: m_uHashID_Title = it->GetAs_u32(); break;
      case kCmdDescription: m_uHashID_Description = it->GetAs_u32(); break;
      case kCmdGiverName: m_uHashID_GiverName = it->GetAs_u32(); break;
      case kCmdRewardCash: m_uRewardCash = it->GetAs_u32(); break;
      case kCmdRewardRespect: m_uRewardRespect = it->GetAs_u32(); break;
      // Messages the favour reacts to are relinked, so loading a second packet replaces the
      // earlier link. The accepted and denied messages are only re-registered, as HandleEvents
      // does not wait for them.
      case kCmdBegin: Framework::Modules::RelinkMsg(*this, m_msgBegin, it->GetAs_char_ptr()); break;
      case kCmdCompleted: Framework::Modules::RelinkMsg(*this, m_msgCompleted, it->GetAs_char_ptr()); break;
      case kCmdCompleteAccepted: Framework::Modules::ReplaceRegistration(m_msgCompleteAccepted, it->GetAs_char_ptr()); break;
      case kCmdCompleteDenied: Framework::Modules::ReplaceRegistration(m_msgCompleteDenied, it->GetAs_char_ptr()); break;
      default: break;
    }
  }
}

void FavorMission::HandleEvents(PXD::CMsg& msg) {
  Mission::HandleEvents(msg);
  // An id the data left unset stays null and is skipped before the comparison, so a favour without
  // a begin message is not started from here.
  if (!m_msgBegin.IsNull() && msg.IsMsg(m_msgBegin)) {
    Activate();
  } else if (!m_msgCompleted.IsNull() && msg.IsMsg(m_msgCompleted)) {
    DisplayFavorComplete();
  }
}

Player* FavorMission::GetPlayer() { return GetFirstPlayer(); }

void FavorMission::Activate() {
  // The favour becomes the active one before its texts are built, and SetActiveMission leaves the
  // from-save mark alone, so DisplayFavorStarted can still read it.
  if (FavorMissionManager* favors = Favors()) favors->SetActiveMission(this);
  LocalizeText();
  DisplayFavorStarted();
  if (!m_msgAudioGiven.IsNull()) PXD::SendMsg(m_msgAudioGiven);
}

// Has to run before either card is built and before the manager's getters are of use, since all of
// them read these cached strings rather than the hashes.
void FavorMission::LocalizeText() {
  Qmhud::Localize(m_sTitle, m_uHashID_Title);
  Qmhud::Localize(m_sDescription, m_uHashID_Description);
  Qmhud::Localize(m_sGiverName, m_uHashID_GiverName);
  BuildPendingRewardText(kRewardText, m_uRewardCash, m_uRewardRespect, m_sPendingReward);
}

void FavorMission::DisplayFavorStarted() {
  const FavorMissionManager* favors = Favors();
  // A favour restored from a save was announced before, so the notice is skipped; its texts are
  // localized and its given sound is sent all the same.
  if (favors != nullptr && favors->m_bFavorFromSave != 0) return;
  String body;
  body.assign(m_sDescription);
  body.append("\n");
  body.append(m_sPendingReward);
  MissionReportChannel().Print("Missions: favour started: %s\n", m_sTitle.c_str());
  if (Qmhud* hud = Qmhud::GetSingletonPtr())
    hud->m_tutorialTextManager.ShowTutorialText(m_sTitle.c_str(), body.c_str(), 1.5f, nullptr, false);
}

// Entry point of the completion message. The card is scheduled first, while the favour is still
// active, and GiveRewards then pays and deactivates it.
void FavorMission::DisplayFavorComplete() {
  String body, done;
  body.assign(m_sTitle);
  body.append("\n");
  Qmhud::Localize(done, kCompleteText);
  body.append(done);
  RewardCache rewards;
  // The card shows the same clamped amount that GiveRewards pays, so the two agree even for cash
  // above the signed range.
  rewards.dMoney = ToCash(m_uRewardCash);
  rewards.dRespect = static_cast<float>(m_uRewardRespect);
  if (MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr())
    screen->ScheduleNewFavor(body.c_str(), rewards, nullptr, HudBackground("favor_complete_bg_image"));
  GiveRewards();
  if (!m_msgAudioSuccess.IsNull()) PXD::SendMsg(m_msgAudioSuccess);
}

// Pays without waiting for an answer from the player. Each receiver is looked up and tested
// separately, so a missing ledger, for example, costs the cash but not the respect or the closing
// steps.
void FavorMission::GiveRewards() {
  if (Player* player = GetPlayer())
    player->m_reputationTracker.SetLastReputationEventTime(PlayerReputationTracker::COMPLETE_FAVOR);
  if (m_uRewardCash != 0)
    if (MoneyLedger* ledger = MoneyLedger::GetSingletonPtr()) ledger->AddMoney(ToCash(m_uRewardCash));
  ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  // The score takes a float, which holds whole numbers exactly up to 16,777,216; larger respect
  // values may be rounded.
  if (m_uRewardRespect != 0 && scores != nullptr)
    scores->OffsetScoreValue(kRespectScore, static_cast<float>(m_uRewardRespect), false);
  // Issued even when cash and respect are both zero, so a favour without pay still counts as an
  // event for the score keeper.
  if (scores != nullptr) scores->IssueScoreEvent(kFavorScoreEvent);
  MissionReportChannel().Print("Missions: favour paid: cash %u respect %u\n", m_uRewardCash, m_uRewardRespect);
  // Settles the success that RequestSucceed left awaiting confirmation. The accepted message goes
  // out last, so its listeners find the favour already paid and no longer active.
  ConfirmComplete();
  Deactivate();
  if (!m_msgCompleteAccepted.IsNull()) PXD::SendMsg(m_msgCompleteAccepted);
}

void FavorMission::Deactivate() {
  // The succeed event carries this mission and is sent while the manager still names it as active.
  SendWithSelf(m_succeedEvent);
  if (FavorMissionManager* favors = Favors()) favors->ClearActiveMission(this);
}

// The result refers to the favour's own string, so use or copy it before the active favour changes
// or is destroyed. The three getters below follow the same rule.
const String& FavorMissionManager::GetTitle() const {
  const FavorMission* m = GetActiveMission();
  return m != nullptr ? m->m_sTitle : kEmpty;
}

const String& FavorMissionManager::GetDescription() const {
  const FavorMission* m = GetActiveMission();
  return m != nullptr ? m->m_sDescription : kEmpty;
}

const String& FavorMissionManager::GetGiverName() const {
  const FavorMission* m = GetActiveMission();
  return m != nullptr ? m->m_sGiverName : kEmpty;
}

const String& FavorMissionManager::GetPendingReward() const {
  const FavorMission* m = GetActiveMission();
  return m != nullptr ? m->m_sPendingReward : kEmpty;
}

}  // namespace TULM::Modules
