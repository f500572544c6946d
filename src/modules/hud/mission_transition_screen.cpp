/*
 * Queues a mission's intro or completion card when its input message arrives, and reports back
 * once the announcement queue is done. An intro needs one input; a completion needs two, the first
 * sampling the player's rewards at the start and the second turning that sample into the gain and
 * queuing the card. The player's choice comes through a callback that only sets a flag, and
 * OnQueueDone later acts on it, confirming or quitting the mission. If the mission cannot be found
 * while attributes are read, the object marks itself spent and ignores its messages from then on.
 */
#include "modules/hud/mission_transition_screen.h"

#include "framework/core/attribute_packet.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/mission_manager.h"
#include "modules/scoring/score_keeper.h"
#include "modules/safehouses/safe_house_manager.h"

namespace TULM::Modules {

namespace {

std::uint32_t ScoreOr(std::uint32_t id, std::uint32_t fallback) {
  float value = 0.0f;
  const ScoreKeeper* sk = ScoreKeeper::GetSingletonPtr();
  if (sk == nullptr || !sk->GetScoreValue(id, value)) return fallback;
  // Negative, NaN or huge scores clamp into the unsigned range.
  if (!(value > 0.0f)) return 0;
  // As a float this limit rounds up to 2^32, so each value that gets past it fits the cast, which
  // would be undefined beyond the range. Fractions are cut: 2.7 gives 2.
  if (value >= 4294967295.0f) return 0xFFFFFFFFu;
  return static_cast<std::uint32_t>(value);
}

}  // namespace

MissionTransitionScreen::MissionTransitionScreen(const PXD::CAttributePacket& packet) : Base(packet) {
  m_PlayerSnapshot.Reset();
  RegisterMsg(m_iMsgMissionCompleteTransition, "iMsgMissionCompleteTransition");
}

MissionTransitionScreen::~MissionTransitionScreen() {
  // A queued completion card holds this object as its callback data, so the choice must be dropped
  // before the object is gone.
  if (MajorAccomplishmentScreen* acc = MajorAccomplishmentScreen::GetSingletonPtr()) acc->ForgetChoiceClient(this);
  // The input is linked to this handler as well as registered, the output is only registered for
  // sending, hence the two different releases.
  Framework::Modules::ReleaseLinkedId(*this, m_InputEvent);
  Framework::Modules::ReleaseRegisteredId(m_OutputEvent);
  UnLinkMsg(iMsgSafehouseSetPlayerOwned);
  UnLinkMsg(iMsgAllPendingMajorAccomplishmentsSent);
  UnRegisterMsg(m_iMsgMissionCompleteTransition);
}

PXD::CAttributeHandler* MissionTransitionScreen::MakeNew(const PXD::CAttributePacket& packet) {
  return new MissionTransitionScreen(packet);
}

void MissionTransitionScreen::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kInputMessage:
        Framework::Modules::RelinkMsg(*this, m_InputEvent, it->GetAs_char_ptr());
        break;
      case kOutputMessage:
        Framework::Modules::ReplaceRegistration(m_OutputEvent, it->GetAs_char_ptr());
        break;
      case kMissionGuid:
        m_missionGuid = it->GetAs_PXDGUID();
        if (m_missionGuid.IsValid() && !m_missionGuid.IsZero()) {
          // The lookup can give up on the object, and the spent check then leaves the remaining
          // commands unread. GiveUp can send the output message only if its command came before
          // this one in the packet.
          const std::uint32_t title = GetMissionTitleHash();
          if (m_bSpent) return;
          Qmhud::Localize(m_strMissionTitle, title);
        }
        break;
      case kBackgroundTexture:
        m_strBackgroundTextureName.assign(it->GetAs_char_ptr());
        break;
      case kDescriptionText:
        m_iDescriptionTextHash = it->GetAs_u32();
        break;
      case kImageTextA:
        m_iImageDescriptionTextHashA = it->GetAs_u32();
        break;
      case kImageTextB:
        m_iImageDescriptionTextHashB = it->GetAs_u32();
        break;
      case kScreenKind:
        // Kinds past the flag word set nothing.
        if (const std::uint32_t k = it->GetAs_u32(); k < 32 - 9) m_transitionScreenFlags |= kFlagIntro << k;
        break;
      case kStayBlack:
        if (const std::uint32_t v = it->GetAs_u32(); v != 0) m_transitionScreenFlags |= v << kStayBlackShift;
        break;
      default:
        break;
    }
  }
}

Mission* MissionTransitionScreen::FindMission() const {
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  return missions != nullptr ? missions->FindMission(m_missionGuid) : nullptr;
}

void MissionTransitionScreen::GiveUp() {
  // The entity belongs to its stream section, which deletes it: it stops
  // listening instead of deleting itself under its owner.
  if (m_OutputEvent.IsValid()) PXD::SendMsg(m_OutputEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_InputEvent);
  UnLinkMsg(iMsgSafehouseSetPlayerOwned);
  UnLinkMsg(iMsgAllPendingMajorAccomplishmentsSent);
  m_bSpent = true;
}

// Not a plain getter: a missing mission makes the object give up for good, so callers must check
// m_bSpent before using the 0.
std::uint32_t MissionTransitionScreen::GetMissionTitleHash() {
  if (const Mission* mission = FindMission()) return mission->GetTitle();
  GiveUp();
  return 0;
}

ZwTexture* MissionTransitionScreen::GetBackgroundTexture() const {
  if (m_strBackgroundTextureName.empty()) return nullptr;
  ZwTexture* texture = nullptr;
  HUD::HUDManager::ResolveTexture(GetInstanceId().m_data[0], m_strBackgroundTextureName.c_str(), &texture);
  return texture;
}

void MissionTransitionScreen::GatherMoneyBagInfo(MoneyBagRewardInfo& out) const {
  out = MoneyBagRewardInfo();
  const Mission* mission = FindMission();
  if (mission == nullptr || mission->GetMissionType() != MISSION_TYPE_STORY) return;
  // The scores are running totals, so the mission's share is the total less its starting count: 5
  // bags now and 3 at the start give 2. Without a score the fallback is the start itself, which
  // gives 0.
  out.m_numBags = ScoreOr(kMoneyBagScore, mission->m_startMoneyBagCount) - mission->m_startMoneyBagCount;
  out.m_maxBags = mission->m_totalMoneyBags;
  out.m_cash = ScoreOr(kMoneyBagCashScore, mission->m_startMoneyBagCash) - mission->m_startMoneyBagCash;
}

// Runs while the queue is still showing, so it leaves the mission alone and only records the
// choice for OnQueueDone. A retry also purges the queue, as the cards still waiting are no longer
// wanted.
void MissionTransitionScreen::AccomplishmentScreenCB(void* self, bool chooseContinue) {
  auto* screen = static_cast<MissionTransitionScreen*>(self);
  if (chooseContinue) {
    screen->m_transitionScreenFlags |= kFlagContinueChosen;
  } else {
    screen->m_transitionScreenFlags |= kFlagRetryChosen;
    if (MajorAccomplishmentScreen* acc = MajorAccomplishmentScreen::GetSingletonPtr()) acc->PurgeQueuedDisplays();
  }
}

void MissionTransitionScreen::OnInput() {
  MajorAccomplishmentScreen* acc = MajorAccomplishmentScreen::GetSingletonPtr();
  const bool stayBlack = (m_transitionScreenFlags & kFlagStayBlack) != 0;
  bool queued = false;
  if ((m_transitionScreenFlags & kFlagIntro) != 0) {
    // The image texts are localized only for non-zero hashes, so old text must be cleared first or
    // it would show again.
    m_strImageTextA.clear();
    m_strImageTextB.clear();
    if ((m_transitionScreenFlags & kFlagIntroSubtitle) != 0) Qmhud::Localize(m_strMissionTitleSubText, kIntroSubtitleText);
    Qmhud::Localize(m_strDescriptionText, m_iDescriptionTextHash);
    if (m_iImageDescriptionTextHashA != 0) Qmhud::Localize(m_strImageTextA, m_iImageDescriptionTextHashA);
    if (m_iImageDescriptionTextHashB != 0) Qmhud::Localize(m_strImageTextB, m_iImageDescriptionTextHashB);
    ZwTexture* texture = GetBackgroundTexture();
    queued = acc != nullptr &&
             acc->ScheduleNewMissionIntro(m_strMissionTitle.c_str(), m_strMissionTitleSubText.c_str(),
                                          m_strDescriptionText.c_str(), m_strImageTextA.c_str(),
                                          m_strImageTextB.c_str(), stayBlack, texture);
  } else if ((m_transitionScreenFlags & kFlagFirstSampleTaken) != 0) {
    // Second sample: each value becomes current less stored, so money of 500 at the first input
    // and 800 now leaves 300, the amount the card shows.
    m_PlayerSnapshot.Cache();
    UnLinkMsg(iMsgSafehouseSetPlayerOwned);
    m_transitionScreenFlags &= ~(kFlagContinueChosen | kFlagRetryChosen);
    String complete;
    Qmhud::Localize(complete, kCompleteTitleText);
    String title = m_strMissionTitle;
    title.format_append("\n%s\n", complete.c_str());
    AccomplishmentChoiceInfo choice(&AccomplishmentScreenCB, this, kAcceptText, kRetryText, kConfirmText);
    const AccomplishmentChoiceInfo* offered = &choice;
    Mission* mission = FindMission();
    // A mission that allows no retry is confirmed at once and its card offers no choice. No
    // callback then sets a flag, so OnQueueDone just sends the output and does not confirm twice.
    if (mission != nullptr && (mission->m_bmMissionFlags & Mission::kFlagNoRetry) != 0) {
      mission->ConfirmComplete();
      offered = nullptr;
    }
    MoneyBagRewardInfo bags;
    GatherMoneyBagInfo(bags);
    ZwTexture* texture = GetBackgroundTexture();
    queued = acc != nullptr &&
             acc->ScheduleNewMissionCompletion(title.c_str(), m_PlayerSnapshot, bags, offered, stayBlack, texture);
  } else {
    // First sample: with the values zeroed, Cache stores the current totals themselves. The
    // safehouse message is linked only from here to the second sample, so just a venue gained in
    // between is reported.
    m_PlayerSnapshot.Reset();
    m_PlayerSnapshot.numTimesCached = 0;
    m_PlayerSnapshot.Cache();
    LinkMsgOnce(iMsgSafehouseSetPlayerOwned);
    m_transitionScreenFlags |= kFlagFirstSampleTaken;
  }
  // The first sample queues nothing and must keep the input linked for the second. Once a card is
  // queued the input is released, so it cannot be queued twice.
  if (queued) {
    Framework::Modules::ReleaseLinkedId(*this, m_InputEvent);
    LinkMsgOnce(iMsgAllPendingMajorAccomplishmentsSent);
  }
}

void MissionTransitionScreen::OnQueueDone() {
  UnLinkMsg(iMsgAllPendingMajorAccomplishmentsSent);
  Mission* mission = FindMission();
  // Continue confirms the mission before sending the output; retry denies and quits it and sends
  // nothing, so whatever waits on the output does not start. With neither flag, as after an intro,
  // only the output goes out.
  if ((m_transitionScreenFlags & kFlagContinueChosen) != 0) {
    m_transitionScreenFlags &= ~kFlagContinueChosen;
    if (mission != nullptr) mission->ConfirmComplete();
    if (m_OutputEvent.IsValid()) PXD::SendMsg(m_OutputEvent);
  } else if ((m_transitionScreenFlags & kFlagRetryChosen) != 0) {
    m_transitionScreenFlags &= ~kFlagRetryChosen;
    if (mission != nullptr) {
      mission->DenyComplete();
      mission->Quit();
    }
  } else if (m_OutputEvent.IsValid()) {
    PXD::SendMsg(m_OutputEvent);
  }
}

void MissionTransitionScreen::HandleEvents(PXD::CMsg& msg) {
  if (m_bSpent) {
    Base::HandleEvents(msg);
    return;
  }
  if (m_InputEvent.IsValid() && msg.IsMsg(m_InputEvent)) {
    OnInput();
    return;
  }
  if (msg.IsMsg(iMsgSafehouseSetPlayerOwned)) {
    if (const auto* venue = static_cast<const SafehouseVenueMsgData*>(msg.pData))
      m_PlayerSnapshot.safehouseVenueID = venue->m_venueID;
    return;
  }
  if (msg.IsMsg(iMsgAllPendingMajorAccomplishmentsSent)) {
    // Counts only while this object waits for its own card; OnQueueDone unlinks first, so a
    // repeated message does nothing.
    if (IsLinked(iMsgAllPendingMajorAccomplishmentsSent)) OnQueueDone();
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules
