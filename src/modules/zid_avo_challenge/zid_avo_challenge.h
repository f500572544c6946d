#pragma once
// A challenge of the challenge mode: a short scored task placed in the world
// data. It names its texts, its category, a time limit and/or a score
// limit, and the messages through which level logic scores it. Once it runs
// the HUD timer shows the time and the score; it completes when its time
// runs out or its score limit is reached (or by message), shows its result
// on the major-accomplishment screen, compares it with the best result of
// the stat store and stores a better one, then lets the player retry or quit
// to the front end.
#include <atomic>
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::UI {
class UIPopupInfo;
}

namespace TULM::Modules {

// Broadcast without data when a challenge completes or fails.
extern PXD::CEventId iMsgZidAvoChallengeCompleted;
extern PXD::CEventId iMsgZidAvoChallengeFailed;

enum ChallengeState : std::uint32_t {
  STATE_IDLE = 0,
  STATE_ACTIVATING = 1,
  STATE_ACTIVE = 2,
  STATE_SHOWING_COMPLETED = 3,
  STATE_WAIT_TO_CONNECT = 4,
  STATE_CONNECTING = 5,
  STATE_WAIT_TO_GET_STAT = 6,
  STATE_GETTING_STAT = 7,
  STATE_WAIT_FOR_RETRY_GET_OR_CONTINUE = 8,
  STATE_SETTING_STAT = 9,
  STATE_WAIT_FOR_RETRY_SET_OR_CONTINUE = 10,
  STATE_WAIT_FOR_RETRY_CHALLENGE_OR_QUIT = 11,
  STATE_RETRY_PENDING = 12,
  STATE_QUIT_PENDING = 13,
  STATE_SHOWING_FAILURE = 14,
};

class ZidAvoChallenge : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0x26805035;
  static constexpr std::uint32_t kFlagPrimaryIsMoney = 0x1;
  static constexpr std::uint32_t kFlagSecondaryIsMoney = 0x2;
  static constexpr std::uint32_t kFlagDataYesNo = 0x8;
  static constexpr std::uint32_t kNoTimer = 0xFFFFFFFFu;
  // A stat answer is acted on no sooner than this after its request.
  static constexpr std::uint32_t kStatWaitMs = 1500;
  // Results of a stat read (m_uReadResult) and write (m_uWriteResult).
  static constexpr std::uint32_t kStatPending = 0;
  static constexpr std::uint32_t kStatError = 1;
  static constexpr std::uint32_t kStatGotResult = 2;
  static constexpr std::uint32_t kStatNothingStored = 3;

  // Texts of the localisation tables.
  static constexpr std::uint32_t kTextResults = 0x62859231;
  static constexpr std::uint32_t kTextFailed = 0x834CDDF7;
  static constexpr std::uint32_t kTextFailRetry = 0xC9E3F0CE;
  static constexpr std::uint32_t kTextFailQuit = 0xF640CF09;
  static constexpr std::uint32_t kTextRetry = 0xBDCFAB92;
  static constexpr std::uint32_t kTextQuit = 0xEB98E64D;
  static constexpr std::uint32_t kTextGettingStat = 0x8E43E9EA;
  static constexpr std::uint32_t kTextSettingStat = 0x2B8ECADE;
  static constexpr std::uint32_t kTextGetStatError = 0x415F49F3;
  static constexpr std::uint32_t kTextSetStatError = 0xD7C0A5FF;
  static constexpr std::uint32_t kTextStatRetry = 0x5E7D330E;
  static constexpr std::uint32_t kTextStatContinue = 0x4DDB73D6;
  static constexpr std::uint32_t kTextBestTime = 0x3AF3F06F;
  static constexpr std::uint32_t kTextBestScore = 0x186B0A70;
  static constexpr std::uint32_t kTextBestResultUntimed = 0xC5E5D016;
  static constexpr std::uint32_t kTextBestResultTimed = 0x29981489;

  // The ten messages, in field order.
  enum Message : std::uint32_t {
    kMsgActivated,
    kMsgDeactivated,
    kMsgPrimaryIncrement,
    kMsgPrimaryDecrement,
    kMsgPrimaryAdd,
    kMsgSecondaryIncrement,
    kMsgSecondaryDecrement,
    kMsgSecondaryAdd,
    kMsgForceComplete,
    kMsgForceFail,
    kNumMessages
  };

  explicit ZidAvoChallenge(const PXD::CAttributePacket& packet);
  ~ZidAvoChallenge() override;
  ZidAvoChallenge(const ZidAvoChallenge&) = delete;
  ZidAvoChallenge& operator=(const ZidAvoChallenge&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // The seven texts from their ids.
  void Localize();
  // The challenge becomes the active one: linked to its running tick and
  // input messages, "activated" sent; the player is sent to its start with
  // the teleport that starts the timer on arrival.
  void Activate();
  // The run begins (the player's teleport to the start has completed).
  void StartTimer();
  void UpdateRunning();
  void UpdatePaused();
  void IncrementPrimaryScore(std::uint32_t n);
  void DecrementPrimaryScore(std::uint32_t n);
  void IncrementSecondaryScore(std::uint32_t n);
  void DecrementSecondaryScore(std::uint32_t n);
  void UpdateScore();
  void Completed();
  void FailChallenge();
  void EndChallenge();

  // The formatted texts.
  void GetShortScoreText(String& out) const;
  void GetLongScoreText(String& out) const;
  void GetBestResultText(String& out) const;

  bool IsTimed() const { return m_uTimeLimitMs != 0; }
  bool IsNewPersonalBest() const;
  // What the stat store keeps: the time when untimed, else the score.
  std::uint32_t ResultToStore() const { return IsTimed() ? m_uPrimaryScore : m_uTimeElapsedMs; }

  // The stat store's steps: the best result asked for, the new one stored.
  void StartGettingStat();
  void StartSettingStat();

  // The accomplishment screen's and the popups' callbacks.
  static void ChallengeCompleteCB(void* challenge, bool choice);
  static void RetryOrQuitCB(std::uint32_t selection, void* challenge);

  String m_sDebugName;
  String m_sStatName;
  std::uint32_t m_uTitleHashID = 0;
  std::uint32_t m_uObjectiveHashID = 0;
  std::uint32_t m_uDescriptionHashID = 0;
  std::uint32_t m_uShortScoreNameHashID = 0;
  std::uint32_t m_uLongScoreNameHashID = 0;
  std::uint32_t m_uCategoryHashID = 0;
  std::uint32_t m_uSubcategoryHashID = 0;
  std::uint32_t m_uTimeLimitMs = 0;
  std::uint32_t m_uScoreLimit = 0;
  PXD::CEventId m_messages[kNumMessages];
  ChallengeState m_state = STATE_IDLE;
  std::uint32_t m_flags = 0;
  std::atomic<std::uint32_t> m_uReadResult{0};
  std::atomic<std::uint32_t> m_uWriteResult{0};
  std::uint32_t m_uTimeElapsedMs = 0;
  std::uint32_t m_uPrimaryScore = 0;
  std::uint32_t m_uSecondaryScore = 0;
  std::uint32_t m_uTimerHandle = kNoTimer;
  std::uint32_t m_uReadTimeElapsedMs = 0;
  std::atomic<std::uint32_t> m_uBestResult{0};
  float m_startQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  ZwV3d m_startPos{0.0f, 0.0f, 0.0f};
  Common::guid128_t m_instanceID{Common::kClear};
  String m_sTitleText;
  String m_sObjectiveText;
  String m_sDescriptionText;
  String m_sShortScoreNameText;
  String m_sLongScoreNameText;
  String m_sCategoryText;
  String m_sSubcategoryText;

 private:
  // The title, objective, description and score names.
  void LocalizeShownTexts();
  void LinkInputs(bool link);
  void LinkPausedTick();
  bool ContinuePressed() const;
  void HandleGetStatResult();
  void AppendGottenStat(bool isBest);
  void HandleSetStatResult();
  void ShowStatError(std::uint32_t error, ChallengeState newState);
  void AskUserRetryOrQuit();
  void RetryChallenge();
  void ExitToFrontEnd();
  static void StatErrorCB(int choice, UI::UIPopupInfo* popup, bool aborted);
  void ShowTextMessage(std::uint32_t textId);
  void ClearTextMessage();

  PXD::CEventId m_postSpawn;
  UI::UIPopupInfo* m_pStatPopup = nullptr;  // the stat error's popup while it shows
  bool m_bTeleportAsked = false;
  bool m_bPausedTickLinked = false;
  bool m_bWaitingForAccomplishments = false;
  bool m_bInputsLinked = false;
};

}  // namespace TULM::Modules
