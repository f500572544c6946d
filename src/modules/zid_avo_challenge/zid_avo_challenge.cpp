/*
 * Runs a scored challenge as a state machine fed by messages. Activation teleports the player to
 * the start, and the running tick and score messages then carry the run until the time limit, the
 * score limit or a forcing message ends it. After a completed run the paused tick takes over: it
 * asks the stat service for the best result, has a better one stored, and leads to the choice of
 * retry or quit. Answers from the service arrive in atomic result words that the tick polls. A
 * retry leaves the challenge's id with the manager and restarts the game, and the newly spawned
 * challenge activates itself.
 */
#include "modules/zid_avo_challenge/zid_avo_challenge.h"

#include <cstdarg>
#include <cstdio>

#include "foundation/locale/locale_manager.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/scalar.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/controller_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building_manager.h"
#include "modules/hud/hud_timer.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/objective_manager.h"
#include "modules/hud/popup_window.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "modules/player/player_teleport.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"
#include "savedata/memcard_handler.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_interfaces.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"
#include "system/ui/ui_startup_hooks.h"

namespace TULM::Modules {

// The constructor registers both ids and the destructor unregisters them, so the two calls must
// stay paired for every instance.
PXD::CEventId iMsgZidAvoChallengeCompleted;
PXD::CEventId iMsgZidAvoChallengeFailed;

namespace {

namespace FM = Framework::Modules;

// These names do double duty: they register the two ids, and StartTimer hands them to the
// objective manager with the new objective.
constexpr const char* kCompletedName = "iMsgZidAvoChallengeCompleted";
constexpr const char* kFailedName = "iMsgZidAvoChallengeFailed";
constexpr std::uint32_t kCmdPlacement = 1;  // of the base section
constexpr std::uint32_t kCmdStatName = 4;
constexpr std::uint32_t kCmdDataYesNo = 5;
constexpr std::uint32_t kCmdDebugName = 6;
// The offset from this value indexes the textIds array in HandleAttributes, so the order there is
// part of the data format: 7 is the title, 8 the objective, 9 the description.
constexpr std::uint32_t kCmdFirstTextId = 7;  // to 13
constexpr std::uint32_t kCmdTimeLimitMinutes = 14;
constexpr std::uint32_t kCmdScoreLimit = 15;
constexpr std::uint32_t kCmdPrimaryIsMoney = 16;
constexpr std::uint32_t kCmdSecondaryIsMoney = 17;
// The offset from this value is the index into m_messages, so command 20 fills entry 2. The
// Message enumerators must keep the order of the commands.
constexpr std::uint32_t kCmdFirstMessage = 18;  // to 27
// Objective flags and marker type, and the HUD timer's flags.
constexpr Flags16 kObjectiveFlags = 2;
constexpr signed char kObjectiveMarker = 2;
constexpr std::uint32_t kTimerDigitalWithBorder = 0x2 | 0x8;
constexpr std::uint32_t kTimerCountsUp = 0x4;

Locale::LocaleManager* Locales() { return Locale::LocaleManager::GetSingletonPtr(); }

// The output is cleared first, so a string that is reused for several texts, as in ShowStatError,
// does not keep its former content when there is no locale manager.
void Localized(std::uint32_t id, String& out) {
  out.clear();
  if (Locale::LocaleManager* l = Locales()) l->GetLocalizedText(id, out);
}

// The tagged text expanded by the locale manager (as it is without one).
void Formatted(const char* text, String& out) {
  out.clear();
  if (Locale::LocaleManager* l = Locales())
    l->GetFormattedText(out, text);
  else
    out.assign(text);
}

// The money flag matters only with a locale manager; without one the value is written as plain
// decimal digits either way.
void ScoreComponent(std::uint32_t value, bool money, String& out) {
  out.clear();
  Locale::LocaleManager* l = Locales();
  if (l == nullptr) {
    // The largest 32-bit value has ten digits, which fits with its terminator.
    char digits[16];
    std::snprintf(digits, sizeof digits, "%u", value);
    out.assign(digits);
  } else if (money) {
    l->FormatMoney(static_cast<int>(value), out);
  } else {
    l->FormatNumber(static_cast<int>(value), out);
  }
}

void TimeComponent(std::uint32_t ms, String& out) {
  out.clear();
  // Rounds to the nearest second: 89499 ms gives 89 and 89500 ms gives 90, shown as 1:30. The sum
  // is made in 64 bits because adding 500 near the top of the 32-bit range would wrap to a tiny
  // time.
  const std::uint32_t seconds = static_cast<std::uint32_t>((std::uint64_t{ms} + 500) / 1000);
  if (Locale::LocaleManager* l = Locales()) {
    // Despite the MS in the name, the arguments are whole minutes and the seconds left over, not
    // milliseconds.
    l->FormatTimeDurationMS(seconds / 60, seconds % 60, out);
  } else {
    char text[24];
    // The longest possible text is "71582:47", from the largest 32-bit count of milliseconds.
    std::snprintf(text, sizeof text, "%u:%02u", seconds / 60, seconds % 60);
    out.assign(text);
  }
}

// One text of "{X:%s}" pieces and a closing "{%s}", each piece filled.
void Tagged(const char* const* tags, const String* values, int count, const String& name, String& out) {
  // With tags P and L, values 300 and 500 and the name N, this builds "{P:300}{L:500}{N}". The
  // values stand before the name, and the whole text goes through the formatter in one call.
  String text;
  for (int i = 0; i < count; ++i) {
    text.append("{");
    text.append(tags[i]);
    text.append(":");
    text.append(values[i].c_str());
    text.append("}");
  }
  text.append("{");
  text.append(name.c_str());
  text.append("}");
  Formatted(text.c_str(), out);
}

ZidAvoChallengeManager* Manager() { return ZidAvoChallengeManager::GetSingletonPtr(); }

// One line of the challenge's progress in the report log, under its name.
__attribute__((format(printf, 2, 3))) void Report(const ZidAvoChallenge& challenge, const char* format, ...) {
  // A longer line is cut at 159 characters, since vsnprintf bounds the write and still terminates
  // the text.
  char text[160];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  Framework::SimManager::ReportChannel().Print("ZidAvoChallenge \"%s\": %s\n", challenge.m_sDebugName.c_str(), text);
}

// This frame's time in whole milliseconds.
std::uint32_t FrameMs() { return Common::SaturatingFloatToU32(1000.0f * Time::g_frameTimeSec); }

// Saturates at both ends instead of wrapping. The room left is tested before adding: at 0xFFFFFFFE
// with n = 3 the score becomes 0xFFFFFFFF, not 1. Taking 8 from 5 gives 0.
void ChangeScore(std::uint32_t& score, std::uint32_t n, bool add) {
  if (add) {
    score = score > 0xFFFFFFFFu - n ? 0xFFFFFFFFu : score + n;
  } else {
    score = n >= score ? 0 : score - n;
  }
}

}  // namespace

ZidAvoChallenge::ZidAvoChallenge(const PXD::CAttributePacket& packet) : Base(packet) {
  PXD::CEventHandler::RegisterMsg(iMsgZidAvoChallengeCompleted, kCompletedName);
  PXD::CEventHandler::RegisterMsg(iMsgZidAvoChallengeFailed, kFailedName);
  // Kept for the comparison with the manager's pending id, which is how a challenge spawned after
  // a restart finds out that it is the one to run.
  m_instanceID = packet.GetInstanceId();
}

// Withdraws the challenge from whatever may still hold a pointer to it or a link for it: the stat
// service, the manager, the popup screen, the HUD timers and the message system.
ZidAvoChallenge::~ZidAvoChallenge() {
  if (ZidAvoChallengeManager* manager = Manager()) {
    // A request that is queued or being served holds a plain pointer to this object and ends by
    // storing into its atomics, so it has to be withdrawn while they still exist.
    manager->GetStatService().Forget(*this);
    manager->UnRegisterChallenge(this);
  }
  // The popup belongs to the challenge from ShowStatError until StatErrorCB runs. The popup screen
  // has to let go of it before it is deleted.
  if (m_pStatPopup != nullptr) {
    if (UI::UIPopupScreen* screen = UI::UIPopupScreen::GetSingletonPtr()) screen->ForgetPopup(m_pStatPopup);
    delete m_pStatPopup;
  }
  if (m_uTimerHandle != kNoTimer) {
    if (HudTimerManager* timers = HudTimerManager::GetSingletonPtr()) timers->ClearTimer(m_uTimerHandle);
  }
  // Does nothing if the run has already ended. It has to precede the release of m_messages below,
  // because unlinking needs the ids.
  LinkInputs(false);
  if (m_bPausedTickLinked) UnLinkMsg(PXD::iMsgPausedTick);
  if (m_bWaitingForAccomplishments) UnLinkMsg(iMsgAllPendingMajorAccomplishmentsSent);
  FM::ReleaseLinkedId(*this, m_postSpawn);
  for (PXD::CEventId& id : m_messages) FM::ReleaseRegisteredId(id);
  PXD::CEventHandler::UnRegisterMsg(iMsgZidAvoChallengeCompleted);
  PXD::CEventHandler::UnRegisterMsg(iMsgZidAvoChallengeFailed);
}

PXD::CAttributeHandler* ZidAvoChallenge::MakeNew(const PXD::CAttributePacket& packet) {
  return new ZidAvoChallenge(packet);
}

bool ZidAvoChallenge::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

// Each command writes just its own field, so what a packet does not mention keeps its earlier
// value. The two loops read different sections of the same packet: the base section for the
// placement, then the challenge's own.
void ZidAvoChallenge::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, Framework::Entity::kSystemCommandsClassId); !it.IsFinished();
       ++it) {
    if (it->GetCommandId() != kCmdPlacement) continue;
    ZwMatrix m;
    it->GetMatrix_Orthonormalized(m);
    const float rows[4][4] = {{m.right.x, m.right.y, m.right.z, 0.0f},
                              {m.up.x, m.up.y, m.up.z, 0.0f},
                              {m.at.x, m.at.y, m.at.z, 0.0f},
                              {m.pos.x, m.pos.y, m.pos.z, 1.0f}};
    // The placement is kept as a quaternion and a position; UpdateRunning turns them back into a
    // matrix for the teleport.
    Quat_BuildFromMatrix44(rows, m_startQuat);
    m_startPos = m.pos;
  }
  // Indexed by command number less kCmdFirstTextId, so reordering these entries would put texts in
  // the wrong fields.
  std::uint32_t* const textIds[7] = {&m_uTitleHashID,         &m_uObjectiveHashID,     &m_uDescriptionHashID,
                                     &m_uShortScoreNameHashID, &m_uLongScoreNameHashID, &m_uCategoryHashID,
                                     &m_uSubcategoryHashID};
  const auto flag = [this](std::uint32_t bit, bool on) { m_flags = on ? m_flags | bit : m_flags & ~bit; };
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    if (command == kCmdStatName) {
      m_sStatName.assign(it->GetAs_char_ptr() != nullptr ? it->GetAs_char_ptr() : "");
    } else if (command == kCmdDataYesNo) {
      flag(kFlagDataYesNo, it->GetAs_u32() != 0);
    } else if (command == kCmdDebugName) {
      m_sDebugName.assign(it->GetAs_char_ptr() != nullptr ? it->GetAs_char_ptr() : "");
    } else if (command >= kCmdFirstTextId && command < kCmdFirstTextId + 7) {
      *textIds[command - kCmdFirstTextId] = it->GetAs_u32();
    } else if (command == kCmdTimeLimitMinutes) {
      // Negative, not-a-number and past-the-range limits saturate.
      m_uTimeLimitMs = Common::SaturatingFloatToU32(it->GetAs_f32() * 60.0f * 1000.0f);
    } else if (command == kCmdScoreLimit) {
      // Zero means no score limit: IncrementPrimaryScore then does not end the run, however high
      // the score gets.
      m_uScoreLimit = it->GetAs_u32();
    } else if (command == kCmdPrimaryIsMoney) {
      flag(kFlagPrimaryIsMoney, it->GetAs_u32() != 0);
    } else if (command == kCmdSecondaryIsMoney) {
      flag(kFlagSecondaryIsMoney, it->GetAs_u32() != 0);
    } else if (command >= kCmdFirstMessage && command < kCmdFirstMessage + kNumMessages) {
      PXD::CEventHandler::ReplaceRegisteredMsg(m_messages[command - kCmdFirstMessage], it->GetAs_char_ptr());
    }
  }
  FM::RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
  // The lookup keeps the challenge from being registered a second time when attributes are handled
  // again.
  if (ZidAvoChallengeManager* manager = Manager()) {
    std::uint32_t index = 0;
    if (!manager->FindChallenge(this, index)) manager->RegisterChallenge(this);
  }
}

// Dispatches by what is linked at the moment. The handlers return at once, because one that ends
// the run also unlinks the inputs that the later tests rely on.
void ZidAvoChallenge::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  // The payload of an add message is read as one unsigned 32-bit number, so senders must pass a
  // pointer to exactly that.
  const auto amount = [&msg]() -> std::uint32_t {
    return msg.pData != nullptr ? *static_cast<const std::uint32_t*>(msg.pData) : 0;
  };
  if (!m_postSpawn.IsNull() && msg.IsMsg(m_postSpawn)) {
    // The challenge a restart or the front end's choice asked for.
    ZidAvoChallengeManager* manager = Manager();
    // The test for a clear id keeps a challenge without an id from matching when no challenge is
    // pending. The pending id is cleared before activation, so one request starts one run.
    if (manager != nullptr && !m_instanceID.IsClear() && manager->GetPendingChallengeID() == m_instanceID) {
      manager->ClearPendingChallenge();
      Activate();
    }
    return;
  }
  if (m_bInputsLinked) {
    if (msg.IsMsg(PXD::iMsgRunningTick)) return UpdateRunning();
    // Messages the data leaves unset have null ids, which must not be compared with the incoming
    // message.
    const auto is = [&](Message m) { return !m_messages[m].IsNull() && msg.IsMsg(m_messages[m]); };
    if (is(kMsgPrimaryIncrement)) return IncrementPrimaryScore(1);
    if (is(kMsgPrimaryDecrement)) return DecrementPrimaryScore(1);
    if (is(kMsgPrimaryAdd)) {
      // An add message without a payload is dropped here, so it neither logs a score nor tests the
      // limit.
      if (msg.pData != nullptr) IncrementPrimaryScore(amount());
      return;
    }
    if (is(kMsgSecondaryIncrement)) return IncrementSecondaryScore(1);
    if (is(kMsgSecondaryDecrement)) return DecrementSecondaryScore(1);
    if (is(kMsgSecondaryAdd)) {
      if (msg.pData != nullptr) IncrementSecondaryScore(amount());
      return;
    }
    if (is(kMsgForceComplete)) return Completed();
    if (is(kMsgForceFail)) return FailChallenge();
  }
  if (m_bPausedTickLinked && msg.IsMsg(PXD::iMsgPausedTick)) return UpdatePaused();
  // Last step after a completed run: RetryOrQuitCB stored the choice in the state and linked this
  // message. It is unlinked before the choice is carried out, so it is acted on once.
  if (m_bWaitingForAccomplishments && msg.IsMsg(iMsgAllPendingMajorAccomplishmentsSent)) {
    UnLinkMsg(iMsgAllPendingMajorAccomplishmentsSent);
    m_bWaitingForAccomplishments = false;
    if (m_state == STATE_RETRY_PENDING)
      RetryChallenge();
    else
      ExitToFrontEnd();
    m_state = STATE_IDLE;
  }
}

// The flag makes repeated calls harmless, which lets both EndChallenge and the destructor unlink
// without knowing whether a run was in progress.
void ZidAvoChallenge::LinkInputs(bool link) {
  if (link == m_bInputsLinked) return;
  m_bInputsLinked = link;
  if (link) {
    LinkMsg(PXD::iMsgRunningTick);
  } else {
    UnLinkMsg(PXD::iMsgRunningTick);
  }
  // Covers the messages the challenge listens to. The loop depends on their enumerators being
  // contiguous from kMsgPrimaryIncrement to kMsgForceFail; the activated and deactivated messages
  // are sent by the challenge, not received.
  for (std::uint32_t m = kMsgPrimaryIncrement; m <= kMsgForceFail; ++m) {
    if (m_messages[m].IsNull()) continue;
    if (link)
      LinkMsg(m_messages[m]);
    else
      UnLinkMsg(m_messages[m]);
  }
}

void ZidAvoChallenge::LinkPausedTick() {
  if (m_bPausedTickLinked) return;
  m_bPausedTickLinked = true;
  LinkMsg(PXD::iMsgPausedTick);
}

void ZidAvoChallenge::Localize() {
  LocalizeShownTexts();
  Localized(m_uCategoryHashID, m_sCategoryText);
  Localized(m_uSubcategoryHashID, m_sSubcategoryText);
}

void ZidAvoChallenge::LocalizeShownTexts() {
  Localized(m_uTitleHashID, m_sTitleText);
  Localized(m_uObjectiveHashID, m_sObjectiveText);
  Localized(m_uDescriptionHashID, m_sDescriptionText);
  Localized(m_uShortScoreNameHashID, m_sShortScoreNameText);
  Localized(m_uLongScoreNameHashID, m_sLongScoreNameText);
}

void ZidAvoChallenge::Activate() {
  if (ZidAvoChallengeManager* manager = Manager()) manager->SetActiveChallenge(this);
  // A retry's restart spawns the challenge afresh, after the front end's menu
  // localised the one it showed: the texts its card and HUD show are read
  // here (the category names stay as the menu's tree keys them).
  LocalizeShownTexts();
  // In this state UpdateRunning counts no time; it waits for a player to exist and sends him to
  // the start.
  m_state = STATE_ACTIVATING;
  m_uTimeElapsedMs = 0;
  m_uPrimaryScore = 0;
  m_uSecondaryScore = 0;
  m_bTeleportAsked = false;
  LinkInputs(true);
  Report(*this, "active, sending the player to its start");
  // Sent last, when the manager knows the active challenge, the scores are zero and the inputs are
  // linked.
  if (!m_messages[kMsgActivated].IsNull()) PXD::SendMsg(m_messages[kMsgActivated]);
}

// Turns an activated challenge into a running one: from here on UpdateRunning adds up time.
void ZidAvoChallenge::StartTimer() {
  m_state = STATE_ACTIVE;
  Report(*this, "the run starts (time limit %u ms, score limit %u)", m_uTimeLimitMs, m_uScoreLimit);
  if (ObjectiveManager* objectives = ObjectiveManager::GetSingletonPtr()) {
    Flags16 flags = kObjectiveFlags;
    objectives->AddObjective(kCompletedName, kFailedName, m_uObjectiveHashID, flags, nullptr, kObjectiveMarker);
  }
  if (HudTimerManager* timers = HudTimerManager::GetSingletonPtr()) {
    // A timer left from an earlier start is cleared first, because its handle is about to be
    // overwritten.
    if (m_uTimerHandle != kNoTimer) timers->ClearTimer(m_uTimerHandle);
    const std::uint32_t flags = kTimerDigitalWithBorder | (IsTimed() ? 0 : kTimerCountsUp);
    m_uTimerHandle = timers->StartTimer(0, m_uTimeLimitMs, flags, nullptr, nullptr);
  }
  // Has to follow StartTimer, since UpdateScore does nothing while there is no timer handle to put
  // the label on.
  UpdateScore();
  if (BuildingManager* buildings = BuildingManager::GetSingletonPtr()) {
    const Player* player = GetFirstPlayer();
    // Announces where the run begins, inside a building or out of one. Without a player it counts
    // as outside.
    PXD::SendMsg(player != nullptr && player->IsInside() ? buildings->iMsgPlayerEnteredBuilding
                                                         : buildings->iMsgPlayerExitedBuilding);
  }
}

void ZidAvoChallenge::UpdateRunning() {
  if (m_state == STATE_ACTIVATING && !m_bTeleportAsked) {
    // The player is sent to the start once he exists; the arrival starts the timer.
    if (Player* player = GetFirstPlayer()) {
      // Set so that later ticks do not teleport the player again while he is on his way. As long
      // as there is no player it stays false, and the next tick tries again.
      m_bTeleportAsked = true;
      float rows[4][4] = {};
      Quat_ToMatrix34(m_startQuat, rows);
      ZwMatrix start;
      start.right = ZwV3d{rows[0][0], rows[0][1], rows[0][2]};
      start.up = ZwV3d{rows[1][0], rows[1][1], rows[1][2]};
      start.at = ZwV3d{rows[2][0], rows[2][1], rows[2][2]};
      start.pos = m_startPos;
      player->Teleport(start, TeleportOptions::kStartChallengeTimer, nullptr);
    }
    return;
  }
  if (m_state != STATE_ACTIVE) return;
  m_uTimeElapsedMs += FrameMs();
  if (IsTimed() && m_uTimeElapsedMs >= m_uTimeLimitMs) {
    // The last frame usually overshoots, so the time is cut back to the limit: at 179990 ms of
    // 180000, a 33 ms frame gives 180023, which becomes 180000. Running out of time completes a
    // timed challenge; it does not fail it.
    m_uTimeElapsedMs = m_uTimeLimitMs;
    Completed();
  }
}

void ZidAvoChallenge::IncrementPrimaryScore(std::uint32_t n) {
  ChangeScore(m_uPrimaryScore, n, true);
  Report(*this, "score %u at %u ms", m_uPrimaryScore, m_uTimeElapsedMs);
  // Points past the limit are dropped: with a limit of 500, adding 50 to 480 gives 530, which is
  // set to 500 before the result is built. The early return skips the label, as Completed has
  // already cleared the timer.
  if (m_uScoreLimit != 0 && m_uPrimaryScore >= m_uScoreLimit) {
    m_uPrimaryScore = m_uScoreLimit;
    Completed();
    return;
  }
  UpdateScore();
}

// Needs no test against the limit, since the score can only fall or stay, and it stops at zero.
void ZidAvoChallenge::DecrementPrimaryScore(std::uint32_t n) {
  ChangeScore(m_uPrimaryScore, n, false);
  UpdateScore();
}

// The HUD label shows the primary score and the limit only, so a change of the secondary score
// needs no refresh; it appears in the result text.
void ZidAvoChallenge::IncrementSecondaryScore(std::uint32_t n) { ChangeScore(m_uSecondaryScore, n, true); }

void ZidAvoChallenge::DecrementSecondaryScore(std::uint32_t n) { ChangeScore(m_uSecondaryScore, n, false); }

void ZidAvoChallenge::UpdateScore() {
  if (m_uTimerHandle == kNoTimer) return;
  HudTimerManager* timers = HudTimerManager::GetSingletonPtr();
  if (timers == nullptr) return;
  String text;
  GetShortScoreText(text);
  timers->SetTimerLabel(m_uTimerHandle, text.c_str());
}

void ZidAvoChallenge::GetShortScoreText(String& out) const {
  static const char* const kTags[2] = {"P", "L"};
  String values[2];
  ScoreComponent(m_uPrimaryScore, (m_flags & kFlagPrimaryIsMoney) != 0, values[0]);
  ScoreComponent(m_uScoreLimit, (m_flags & kFlagPrimaryIsMoney) != 0, values[1]);
  Tagged(kTags, values, 2, m_sShortScoreNameText, out);
}

// Takes the elapsed time from the HUD timer, not from m_uTimeElapsedMs, so it must be called while
// the timer exists. After EndChallenge the time would read as zero.
void ZidAvoChallenge::GetLongScoreText(String& out) const {
  static const char* const kTags[4] = {"P", "L", "S", "E"};
  String values[4];
  ScoreComponent(m_uPrimaryScore, (m_flags & kFlagPrimaryIsMoney) != 0, values[0]);
  ScoreComponent(m_uScoreLimit, (m_flags & kFlagPrimaryIsMoney) != 0, values[1]);
  ScoreComponent(m_uSecondaryScore, (m_flags & kFlagSecondaryIsMoney) != 0, values[2]);
  const HudTimerManager* timers = HudTimerManager::GetSingletonPtr();
  const std::uint32_t elapsed =
      timers != nullptr && m_uTimerHandle != kNoTimer ? timers->GetTimerElapsed(m_uTimerHandle) : 0;
  TimeComponent(elapsed, values[3]);
  Tagged(kTags, values, 4, m_sLongScoreNameText, out);
}

void ZidAvoChallenge::GetBestResultText(String& out) const {
  String best;
  // The stored number has no unit of its own: it is a score for a timed challenge and milliseconds
  // for an untimed one.
  const std::uint32_t result = m_uBestResult.load();
  if (IsTimed())
    ScoreComponent(result, (m_flags & kFlagPrimaryIsMoney) != 0, best);
  else
    TimeComponent(result, best);
  char text[96];
  std::snprintf(text, sizeof text, "{B:%s}{#%d}", best.c_str(),
                static_cast<int>(IsTimed() ? kTextBestResultTimed : kTextBestResultUntimed));
  Formatted(text, out);
}

// The teardown shared by success and failure. It leaves m_state alone, so the caller must set the
// state that follows.
void ZidAvoChallenge::EndChallenge() {
  if (m_uTimerHandle != kNoTimer) {
    if (HudTimerManager* timers = HudTimerManager::GetSingletonPtr()) timers->ClearTimer(m_uTimerHandle);
    // Forgetting the handle keeps UpdateScore and the destructor from using a timer that is gone.
    m_uTimerHandle = kNoTimer;
  }
  LinkInputs(false);
  if (m_bPausedTickLinked) {
    m_bPausedTickLinked = false;
    UnLinkMsg(PXD::iMsgPausedTick);
  }
  if (ZidAvoChallengeManager* manager = Manager()) manager->ChallengeEnded(this);
  if (!m_messages[kMsgDeactivated].IsNull()) PXD::SendMsg(m_messages[kMsgDeactivated]);
}

// The result text is built before EndChallenge, which clears the timer that GetLongScoreText
// reads.
void ZidAvoChallenge::Completed() {
  String results;
  Localized(kTextResults, results);
  results.append("\n");
  String score;
  GetLongScoreText(score);
  results.append(score.c_str());
  Report(*this, "completed: score %u, time %u ms", m_uPrimaryScore, m_uTimeElapsedMs);
  EndChallenge();
  PXD::SendMsg(iMsgZidAvoChallengeCompleted);
  if (MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr()) {
    const AccomplishmentChoiceInfo choice(&ChallengeCompleteCB, this, 0, 0, 0);
    screen->ScheduleNewChallenge(m_sTitleText.c_str(), results.c_str(), &choice);
  }
  m_state = STATE_SHOWING_COMPLETED;
}

void ZidAvoChallenge::ChallengeCompleteCB(void* data, bool) {
  auto* challenge = static_cast<ZidAvoChallenge*>(data);
  // Only the first call after a completed run counts, because the state moves on right below.
  if (challenge == nullptr || challenge->m_state != STATE_SHOWING_COMPLETED) return;
  // The host's stat store needs no connection: the best result is asked for
  // once the player continues.
  challenge->m_state = STATE_WAIT_TO_GET_STAT;
  // EndChallenge unlinked the running tick, so the stat steps are driven by the paused tick from
  // here.
  challenge->LinkPausedTick();
}

// A failed run goes straight to the retry or quit popup; its score and time are neither compared
// nor stored.
void ZidAvoChallenge::FailChallenge() {
  Report(*this, "failed at %u ms", m_uTimeElapsedMs);
  EndChallenge();
  PXD::SendMsg(iMsgZidAvoChallengeFailed);
  if (PopupWindow* popup = PopupWindow::GetSingletonPtr())
    popup->SetPopup(&RetryOrQuitCB, m_uTitleHashID, kTextFailed, kTextFailRetry, kTextFailQuit, MISSION_FAILURE, this,
                    0);
  m_state = STATE_SHOWING_FAILURE;
}

bool ZidAvoChallenge::ContinuePressed() const {
  // A button press meant for an open dialog must not also continue the challenge.
  if (UI::UIIsDialogShowing()) return false;
  const ControllerManager* controllers = ControllerManager::GetSingletonPtr();
  const Vyx::UIInputInterface* ui = Vyx::UIInputInterface::GetSingletonPtr();
  if (controllers == nullptr || ui == nullptr) return false;
  const Player* player = GetFirstPlayer();
  // Without a player, the port the front end locked is used.
  const std::uint32_t port = player != nullptr ? player->GetControllerID() : UI::UILockedControllerId();
  if (!controllers->IsButtonPressed(port, static_cast<ControllerManager::eButtonType>(ui->m_eMenuSelectButton)))
    return false;
  // Accepting the press also hides the prompt, so this is more than a query: call it only where a
  // press should move the challenge on.
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->HideAccomplishmentContinuePrompt();
  return true;
}

void ZidAvoChallenge::UpdatePaused() {
  // The same counter serves reads and writes. It stops growing once the wait is reached.
  if (m_uReadTimeElapsedMs < kStatWaitMs)
    m_uReadTimeElapsedMs += FrameMs();
  switch (m_state) {
    case STATE_WAIT_TO_CONNECT:
      // The host's stat store is there at once: connecting is asking.
      if (ContinuePressed()) StartGettingStat();
      break;
    case STATE_WAIT_TO_GET_STAT:
      if (ContinuePressed()) StartGettingStat();
      break;
    case STATE_GETTING_STAT:
      // Both conditions are needed: a quick answer is held back until the wait has passed, which
      // keeps the message up that long, and a slow one is waited for beyond it.
      if (m_uReadTimeElapsedMs >= kStatWaitMs && m_uReadResult.load() != kStatPending) HandleGetStatResult();
      break;
    case STATE_SETTING_STAT:
      if (m_uReadTimeElapsedMs >= kStatWaitMs && m_uWriteResult.load() != kStatPending) HandleSetStatResult();
      break;
    default:
      break;
  }
}

void ZidAvoChallenge::ShowTextMessage(std::uint32_t textId) {
  if (!UI::UIScreenManager::IsServiceStarted()) UI::UIScreenManager::StartService();
  String text;
  Localized(textId, text);
  if (UI::UIPopupScreen* screen = UI::UIPopupScreen::GetSingletonPtr()) screen->ShowTextMessage(text.c_str());
}

void ZidAvoChallenge::ClearTextMessage() {
  if (UI::UIPopupScreen* screen = UI::UIPopupScreen::GetSingletonPtr()) screen->ShowTextMessage("");
}

void ZidAvoChallenge::StartGettingStat() {
  m_state = STATE_GETTING_STAT;
  m_uReadTimeElapsedMs = 0;
  // Must come before the request. The service may answer from its worker thread, or at once on
  // failure, and a later store of pending would wipe out that answer and leave the tick waiting.
  m_uReadResult.store(kStatPending);
  ShowTextMessage(kTextGettingStat);
  if (ZidAvoChallengeManager* manager = Manager()) manager->GetStatService().RequestRead(*this);
}

void ZidAvoChallenge::HandleGetStatResult() {
  ClearTextMessage();
  Report(*this, "best result read: result %u, best %u", m_uReadResult.load(), m_uBestResult.load());
  switch (m_uReadResult.load()) {
    case kStatError:
      ShowStatError(kTextGetStatError, STATE_WAIT_FOR_RETRY_GET_OR_CONTINUE);
      break;
    case kStatGotResult: {
      const bool best = IsNewPersonalBest();
      // Has to run before StartSettingStat: a successful write puts the new result in
      // m_uBestResult, and the text would then no longer show the previous best.
      AppendGottenStat(best);
      if (best)
        StartSettingStat();
      else
        AskUserRetryOrQuit();
      break;
    }
    case kStatNothingStored:
      // With nothing to compare against, the first result is stored whatever it is, and no best
      // result is added to the screen.
      StartSettingStat();
      break;
    default:
      break;
  }
}

bool ZidAvoChallenge::IsNewPersonalBest() const {
  const std::uint32_t best = m_uBestResult.load();
  // For a timed challenge a higher score wins, for an untimed one a shorter time. Equal results do
  // not count: a score of 300 against a best of 300 is not stored again, while 85000 ms beats
  // 90000 ms.
  return IsTimed() ? best < m_uPrimaryScore : best > m_uTimeElapsedMs;
}

void ZidAvoChallenge::AppendGottenStat(bool isBest) {
  MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr();
  if (screen == nullptr) return;
  String body;
  // Extends the text already on the accomplishment screen, so the run's result stays above the
  // best one.
  screen->GetActiveMessageBody(body);
  body.append("\n\n");
  if (isBest) {
    String line;
    Localized(IsTimed() ? kTextBestScore : kTextBestTime, line);
    body.append(line.c_str());
    body.append("\n");
  }
  String best;
  GetBestResultText(best);
  body.append(best.c_str());
  screen->SetActiveMessageBody(body.c_str());
}

// Follows the pattern of StartGettingStat, with the result word set to pending ahead of the
// request for the same reason.
void ZidAvoChallenge::StartSettingStat() {
  m_state = STATE_SETTING_STAT;
  m_uReadTimeElapsedMs = 0;
  m_uWriteResult.store(kStatPending);
  ShowTextMessage(kTextSettingStat);
  if (ZidAvoChallengeManager* manager = Manager()) manager->GetStatService().RequestWrite(*this, ResultToStore());
}

void ZidAvoChallenge::HandleSetStatResult() {
  ClearTextMessage();
  Report(*this, "%u stored: result %u", ResultToStore(), m_uWriteResult.load());
  // Any other answer counts as stored and leads on to the retry or quit choice.
  if (m_uWriteResult.load() == kStatError)
    ShowStatError(kTextSetStatError, STATE_WAIT_FOR_RETRY_SET_OR_CONTINUE);
  else
    AskUserRetryOrQuit();
}

// The new state records which request failed, and StatErrorCB uses it to repeat the right one. The
// options are numbered as they are added: 0 is retry, 1 is continue.
void ZidAvoChallenge::ShowStatError(std::uint32_t error, ChallengeState newState) {
  if (!UI::UIScreenManager::IsServiceStarted()) UI::UIScreenManager::StartService();
  auto* popup = new UI::UIPopupInfo;
  String text;
  Localized(error, text);
  popup->SetDescription(text.c_str());
  Localized(kTextStatRetry, text);
  popup->AddOption(text.c_str(), true);
  Localized(kTextStatContinue, text);
  popup->AddOption(text.c_str(), false);
  popup->SetCallback(&StatErrorCB);
  popup->m_pUserData = this;
  // Remembered so the destructor can withdraw and delete the popup if the challenge goes away
  // while it is open.
  m_pStatPopup = popup;
  m_state = newState;
  popup->Show();
}

void ZidAvoChallenge::StatErrorCB(int choice, UI::UIPopupInfo* popup, bool aborted) {
  auto* challenge = popup != nullptr ? static_cast<ZidAvoChallenge*>(popup->m_pUserData) : nullptr;
  // The callback takes over the popup and deletes it. The pointer is cleared first so that the
  // destructor does not delete it a second time.
  if (challenge != nullptr) challenge->m_pStatPopup = nullptr;
  delete popup;
  // An aborted popup is still freed, but no choice is acted on.
  if (challenge == nullptr || aborted) return;
  if (choice == 1) {
    // Continuing gives up on the stat request, and the player still gets to choose between retry
    // and quit.
    challenge->AskUserRetryOrQuit();
  } else if (choice == 0) {
    if (challenge->m_state == STATE_WAIT_FOR_RETRY_GET_OR_CONTINUE)
      challenge->StartGettingStat();
    else
      challenge->StartSettingStat();
  }
}

void ZidAvoChallenge::AskUserRetryOrQuit() {
  m_state = STATE_WAIT_FOR_RETRY_CHALLENGE_OR_QUIT;
  if (PopupWindow* popup = PopupWindow::GetSingletonPtr())
    popup->SetPopup(&RetryOrQuitCB, 0, 0, kTextRetry, kTextQuit, TWO_CHOICE_NO_BG, this, 0);
}

// Serves two popups and tells them apart by the state. After a failure the choice is carried out
// at once; after a completed run it is only recorded, because the accomplishment screen has to
// finish first.
void ZidAvoChallenge::RetryOrQuitCB(std::uint32_t selection, void* data) {
  auto* challenge = static_cast<ZidAvoChallenge*>(data);
  if (challenge == nullptr) return;
  Report(*challenge, "%s chosen", selection == 0 ? "retry" : "quit");
  if (challenge->m_state == STATE_SHOWING_FAILURE) {
    if (selection == 0)
      challenge->RetryChallenge();
    else
      challenge->ExitToFrontEnd();
    challenge->m_state = STATE_IDLE;
  } else if (challenge->m_state == STATE_WAIT_FOR_RETRY_CHALLENGE_OR_QUIT) {
    challenge->m_state = selection == 0 ? STATE_RETRY_PENDING : STATE_QUIT_PENDING;
    if (challenge->m_bPausedTickLinked) {
      challenge->m_bPausedTickLinked = false;
      challenge->UnLinkMsg(PXD::iMsgPausedTick);
    }
    if (!challenge->m_bWaitingForAccomplishments) {
      // Linked before the screen is told to continue, so the message cannot be missed if it is
      // sent during that call.
      challenge->m_bWaitingForAccomplishments = true;
      challenge->LinkMsg(iMsgAllPendingMajorAccomplishmentsSent);
    }
    if (MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr()) {
      screen->PurgeQueuedDisplays();
      screen->ClientContinue(false, false, false);
    }
  }
}

void ZidAvoChallenge::RetryChallenge() {
  // The pending id must be set before the restart, as the challenge spawned by it compares this id
  // with its own.
  if (ZidAvoChallengeManager* manager = Manager()) manager->SetPendingChallenge(this);
  RestartGameForChallenge();
}

void ZidAvoChallenge::ExitToFrontEnd() {
  if (!UI::UIScreenManager::IsServiceStarted()) UI::UIScreenManager::StartService();
  UI::UIFrontEndScreen::SetNextStateToPelvanLoadingScreen();
  if (Persist::MemcardHandler* memcard = Persist::MemcardHandler::GetSingletonPtr())
    memcard->ResetMemoryCardAssosciation();
  Persist::MemcardHandler::gIsLoadingBeforeSaving = false;
  // The port lock goes and the game loop leaves for the front end.
  UI::UILeaveGameForFrontEnd();
}

}  // namespace TULM::Modules
