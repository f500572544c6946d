#pragma once
// The full-screen announcements between fades: game code queues up to eight
// announcements (mission intros and completions, promotions, takedowns,
// rewards); when pausing is safe the screen fades to black, pauses the game
// logic, shows them one by one (each with an optional streamed background,
// a two-second pause before the continue prompt and optionally a continue
// or retry choice), then fades back and resumes. It also samples the
// player's money, respect and film reels around score events to show what
// they were worth. The HUD controller draws the panel; choices go through
// the popup window.
#include <cstdint>

#include "engine/core/image.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/logic.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/sentient/sentient.h"
#include "platform/debug/debug_channel.h"

struct ZwTexture;

namespace TULM::Modules {

enum MajorAccomplishmentType : std::int32_t {
  MAJOR_ACC_TYPE_UNDEFINED = 0,
  MAJOR_ACC_TYPE_MISSION_INTRO = 1,
  MAJOR_ACC_TYPE_MISSION_COMPLETION = 2,
  MAJOR_ACC_TYPE_MOB_FAMILY_OWNS_NO_VENUES = 3,
  MAJOR_ACC_TYPE_CONTRACT_HIT_COMPLETED = 4,
  MAJOR_ACC_TYPE_PROMOTION = 5,
  MAJOR_ACC_TYPE_HUB_TAKEDOWN = 6,
  MAJOR_ACC_TYPE_WAREHOUSE_TAKEDOWN = 7,
  MAJOR_ACC_TYPE_COMPOUND_TAKEDOWN = 8,
  MAJOR_ACC_TYPE_ALL_COMPOUNDS_DESTROYED = 9,
  MAJOR_ACC_TYPE_ALL_RACKETS_SEIZED = 10,
  MAJOR_ACC_TYPE_ALL_BUSINESSES_EXTORTED = 11,
  MAJOR_ACC_TYPE_ALL_EXECUTION_STYLES_EARNED = 12,
  MAJOR_ACC_TYPE_ALL_MOVIE_REELS_FOUND = 13,
  MAJOR_ACC_TYPE_ALL_SAFES_CRACKED = 14,
  MAJOR_ACC_TYPE_ALL_SAFEHOUSES_OWNED = 15,
  MAJOR_ACC_TYPE_FAVOR_COMPLETED = 16,
  MAJOR_ACC_TYPE_ALL_DRUG_FRONTS_BOMBED = 17,
  MAJOR_ACC_TYPE_TOP_DON_CHALLENGE_COMPLETED = 18,
  MAJOR_ACC_TYPE_GENERIC_SCORE = 19,
};

enum MajorAccCurrentState : std::int32_t {
  MAJOR_ACC_STATE_IDLE = 0,
  MAJOR_ACC_STATE_WAITING_FADE_DOWN_COMPLETE = 1,
  MAJOR_ACC_STATE_START_NEXT_MSG = 2,
  MAJOR_ACC_STATE_SHOW_MSG = 3,
  MAJOR_ACC_STATE_SHOW_EXIT_BUTTON = 4,
  MAJOR_ACC_STATE_WAIT_FOR_EXIT = 5,
  MAJOR_ACC_STATE_WAIT_CONTINUE_OR_RETRY = 6,
  MAJOR_ACC_STATE_SHOW_CONFIRM_RETRY = 7,
  MAJOR_ACC_STATE_WAIT_CONFIRM_RETRY = 8,
  MAJOR_ACC_STATE_WAIT_CLIENT_CONTINUE = 9,
  MAJOR_ACC_STATE_FADE_UP = 10,
  MAJOR_ACC_STATE_WAIT_FOR_STREAM_LOAD = 11,
};

struct AccomplishmentChoiceInfo {
  using Callback = void (*)(void* userData, bool choice);
  AccomplishmentChoiceInfo() = default;
  AccomplishmentChoiceInfo(Callback callback, void* data, std::uint32_t accept, std::uint32_t retry,
                           std::uint32_t confirm)
      : m_pCallback(callback), m_pCallbackData(data), m_acceptHashID(accept), m_retryHashID(retry),
        m_confirmHashID(confirm) {}
  Callback m_pCallback = nullptr;
  void* m_pCallbackData = nullptr;
  std::uint32_t m_acceptHashID = 0;
  std::uint32_t m_retryHashID = 0;
  std::uint32_t m_confirmHashID = 0;
};

struct AccomplishmentInfo {
  AccomplishmentInfo() = default;
  // Null texts become empty strings; a null choice offers none.
  AccomplishmentInfo(MajorAccomplishmentType type, const char* title, const char* titleSubText, const char* body,
                     const char* imgDescA, const char* imgDescB, const AccomplishmentChoiceInfo* choice,
                     ZwTexture* bgTexture, const char* streamGuid, const char* textureName);

  MajorAccomplishmentType m_Type = MAJOR_ACC_TYPE_UNDEFINED;
  String m_MsgBody, m_MsgTitle, m_MsgTitleSubText, m_ImgDescA, m_ImgDescB;
  AccomplishmentChoiceInfo m_choiceInfo;
  ZwTexture* m_pBgTexture = nullptr;  // not owned
  String m_sBgStreamGuid;
  String m_sBgTextureName;
  bool m_bKeepAtEndOfQueue = false;
};

struct RewardCache {
  std::int32_t dMoney = 0;
  float dRespect = 0.0f;
};

struct PlayerRewardCache {
  float numFilmReels = 0.0f;
  RewardCache rewardCache;
  std::uint32_t numTimesCached = 2;
  std::uint32_t safehouseVenueID = 0;
  // Money, respect, reels and venue to 0; the count to 2 (no sampling open).
  void Reset();
  // One sample: the count goes up and each value v becomes current - v, so
  // two samples around a score event hold its gain.
  void Cache();
};

struct MoneyBagRewardInfo {
  std::uint32_t m_numBags = 0;
  std::uint32_t m_maxBags = 0;
  std::uint32_t m_cash = 0;
};

class Building;
class MajorAccomplishmentScreen;
class RacketNode;

struct PrePostScoreOp {
  virtual ~PrePostScoreOp() = default;
  std::uint32_t hashedTitleStrID = 0;
  PXD::CEventId events[2];  // "Pre", "Post"
  MajorAccomplishmentType majAccType = MAJOR_ACC_TYPE_UNDEFINED;
  MajorAccomplishmentScreen* pScreen = nullptr;
  PlayerRewardCache cache;
};

extern PXD::CEventId iMsgAllPendingMajorAccomplishmentsSent;
extern PXD::CEventId iMsgSafehouseSetPlayerOwned;

// The 32-bit stream id of a background's braced GUID text, as the console
// computes it: the text parsed into the standard GUID byte layout, each
// word's bytes swapped (word 0 is the first group, word 1 the third group
// above the second) and the first two words added. 0 for text that is no GUID.
std::uint32_t FoldBackgroundStreamId(const char* guidText);

class MajorAccomplishmentScreen : public PXD::CEventHandler, public Singleton<MajorAccomplishmentScreen> {
 public:
  // The cards shown, one line each.
  static KZ::Core::Debug::Channel& ReportChannel();
  static constexpr std::uint32_t kFlagStayBlack = 0x1;
  static constexpr std::uint32_t kFlagNoStinger = 0x2;
  static constexpr std::uint32_t kFlagPlayerDead = 0x4;
  static constexpr std::uint32_t kFlagRetryChosen = 0x8;
  static constexpr std::uint32_t kFlagLeaveLogicPaused = 0x10;
  static constexpr std::uint32_t kMaxQueued = 8;
  static constexpr std::uint32_t kNumScoreOps = 9;
  static constexpr float kFadeSeconds = 1.0f;
  static constexpr float kExitButtonDelaySeconds = 2.0f;
  static constexpr float kBackgroundPriority = 1000.0f;
  static constexpr std::uint32_t kPauseReason = 4;
  static constexpr ZwRGBA kFadeColor = {0, 0, 0, 255};
  // Score ids and text hashes.
  static constexpr std::uint32_t kRespectScore = 787073798u;
  static constexpr std::uint32_t kFilmReelScore = 0xF8AAFEEC;
  static constexpr std::uint32_t kRespectLabel = 0x95089B80;
  static constexpr std::uint32_t kRewardMoneyLabel = 0xCCDAA67A;
  static constexpr std::uint32_t kFilmReelText = 0x607D49FC;
  static constexpr std::uint32_t kSafehouseText = 0xB75B9022;
  static constexpr std::uint32_t kConfirmYes = 0x7671B8DE;
  static constexpr std::uint32_t kConfirmNo = 0x7671B8DF;
  static constexpr std::uint32_t kRankEnforcer = 0xABCB6C88;
  static constexpr std::uint32_t kRankTop = 0x423F54A4;

  MajorAccomplishmentScreen();
  ~MajorAccomplishmentScreen() override;
  MajorAccomplishmentScreen(const MajorAccomplishmentScreen&) = delete;
  MajorAccomplishmentScreen& operator=(const MajorAccomplishmentScreen&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // Scheduling; each returns whether the announcement was queued.
  bool ScheduleNew(AccomplishmentInfo& info, bool stayBlack);
  bool ScheduleNewMissionIntro(const char* title, const char* subtext, const char* body, const char* imgDescA,
                               const char* imgDescB, bool stayBlack, ZwTexture* texture);
  bool ScheduleNewMissionCompletion(const char* title, const PlayerRewardCache& rewards,
                                    const MoneyBagRewardInfo& bags, const AccomplishmentChoiceInfo* choice,
                                    bool stayBlack, ZwTexture* texture);
  bool ScheduleNewGeneric(MajorAccomplishmentType type, const char* title, const char* body,
                          const AccomplishmentChoiceInfo* choice, ZwTexture* texture, const char* streamGuid,
                          const char* textureName);
  bool ScheduleNewOwnsNoBuildings(FamilyType family);
  // A neighbourhood the player's family took over: the score event's rewards
  // and the neighbourhood's picture.
  bool ScheduleNewNeighborhoodTakedown(NeighborhoodType n, std::uint32_t scoreEvent);
  // A racket business taken over: the score event of its node's kind and
  // its difficulty, and a card for warehouses and hubs.
  bool ScheduleNewRacketNodeTakeover(RacketNode& node, Building& building);
  bool ScheduleNewContractHit(const char* title, const RewardCache& rewards, const RewardCache* bonus,
                              const AccomplishmentChoiceInfo* choice, ZwTexture* texture, int count);
  bool ScheduleNewFavor(const char* title, const RewardCache& rewards, const AccomplishmentChoiceInfo* choice,
                        ZwTexture* texture);
  bool ScheduleNewChallenge(const char* title, const char* body, const AccomplishmentChoiceInfo* choice);
  bool ScheduleNewPromo(const PlayerRewardCache& rewards);

  bool IsInProgress() const { return IsLinked(PXD::iMsgPausedTick); }
  void PurgeQueuedDisplays() { SuspendDisplayIfPossible(true); }
  // Lets a queue held since the player's death run again (calls counted).
  void InformPlayerRestored() {
    m_Flags &= ~kFlagPlayerDead;
    ++m_playerRestoredCount;
  }
  int m_playerRestoredCount = 0;
  void ClientContinue(bool fadeBack, bool resumeLogic, bool playStinger);
  void SetActiveMessageBody(const char* body);
  void GetActiveMessageBody(String& out) const;
  bool SuspendDisplayIfPossible(bool purge);
  // A client going away: queued choices that would call back into it lose
  // their callback (the cards stay, with the continue prompt only).
  void ForgetChoiceClient(const void* callbackData);

  // The speed milestones on reaching the top rank: each whose hour limit
  // (the score keeper's, else its default) is not below the hours played.
  void AwardSpeedMilestones(float hoursPlayed);

  // Delta step, score event, delta step.
  static void BroadcastScoreEventAndCollectData(std::uint32_t event, RewardCache& out);

  // Text building.
  static void FormatRewardDisplayString(String& out, const RewardCache& rewards);
  static void FormatMoneyString(String& out, std::int32_t amount, std::uint32_t labelHash);
  static void FormatMoneyBagString(String& out, const MoneyBagRewardInfo& bags);
  static void FormatFilmReelString(String& out, float reels);
  static void FormatSafehouseString(String& out, std::uint32_t venueId);

  // State for callers and tests.
  MajorAccCurrentState GetState() const { return m_CurrState; }
  std::uint32_t GetFlags() const { return m_Flags; }
  std::uint32_t GetNumQueued() const { return m_numPending; }
  // The queued entry at a position from the front (null past the end).
  const AccomplishmentInfo* GetQueued(std::uint32_t i) const;
  std::uint32_t GetStreamHandle() const { return m_hStream; }
  const PrePostScoreOp& GetScoreOp(std::uint32_t slot) const { return m_PrePostScoreOps[slot]; }

 private:
  void StartNextAccomplishment();
  bool StartTextureLoad(const char* guidText, const char* textureName);
  void UnloadBackground();
  void ShowFront();
  void ShowExitPrompt();
  void HideFront();
  void FadeDown();
  void FadeUp();
  void ClearSpecialContexts();
  bool SuspendedDueToPlayerDeath();
  void OnScoreOp(std::uint32_t slot, bool post);
  void PopFront();
  static bool WaitForClient(const AccomplishmentInfo& info);
  static bool ShowRetryOption(const AccomplishmentInfo& info);
  static void PopupCallback(std::uint32_t choice, void* userData);
  void OnPopupChoice(std::uint32_t choice);
  void ShowContinueOrRetry();
  void ShowConfirmRetry();

  MajorAccCurrentState m_CurrState = MAJOR_ACC_STATE_IDLE;
  std::uint32_t m_Flags = 0;
  float m_NumSecondsToExitButtonDisplay = 0.0f;
  std::uint32_t m_hStream = 0;
  const char* m_pTextureName = nullptr;
  AccomplishmentInfo m_PendingAcc[kMaxQueued];
  std::uint32_t m_headPending = 0;
  std::uint32_t m_numPending = 0;
  PrePostScoreOp m_PrePostScoreOps[kNumScoreOps];
  String m_textureNameHeld;
  PXD::CEventId m_iMsgPlayRevealStinger, m_iMsgPlayRetryStinger, m_iMsgDisableCrew;
};

}  // namespace TULM::Modules
