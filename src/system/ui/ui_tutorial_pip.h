#pragma once
// The tutorial picture-in-picture. A placed lesson (`UITutorialPiP`) teaches
// one move: on its activation message it opens the small screen in the
// corner ("tutorialpip" at "_level3"), counts the moves of its type that the
// game reports by message, reports each success and the completion, and
// closes 1.5 s after the last repetition. At most one lesson is shown and at
// most one more waits, paused, to come back (the HUD's messages, the notepad
// and the weapon wheel pause it). The screen keeps itself from being turned
// on within 5 frames of being turned off and the other way round.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "system/ui/ui_sub_screen.h"

namespace TULM::Modules {

class UITutorialPiP : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0xCD108C45;  // "UITutorialPiP"
  static_assert(Common::HashString_SDBM("UITutorialPiP") == kClassId);
  static constexpr std::uint32_t kPlatformThisConsole = 0x1;
  static constexpr std::uint32_t kUserFlagExecution = 0x2;
  static constexpr float kCloseDelaySeconds = 1.5f;
  // A move against the target character counts while the player is this near.
  static constexpr float kTargetRange = 1.75f;
  static constexpr std::uint32_t kRefreshTicks = 3;
  static constexpr std::uint32_t kRetryTicks = 8;
  static constexpr int kMoveSlots = 20;
  static constexpr int kMovesUsed = 17;

  enum RunningTickMode : std::uint32_t {
    kModeNone = 0,
    kModeRetryOpen = 1,            // the paused lesson tries to come back
    kModeRefresh = 2,              // counter display refreshed for a few ticks
    kModeCloseAfterCompletion = 3, // seconds until closing
    kModeCloseNext = 4,            // close at the next tick
  };

  struct MoveEntry {
    PXD::CEventId id;
    std::uint32_t gestureType = 0;
  };

  explicit UITutorialPiP(const PXD::CAttributePacket& packet);
  ~UITutorialPiP() override;
  UITutorialPiP(const UITutorialPiP&) = delete;
  UITutorialPiP& operator=(const UITutorialPiP&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // A lesson is shown (or a harness says one is).
  static bool TutorialPiPIsActive();
  static bool TutorialPipIsPaused();
  // The shown lesson teaches an execution.
  static bool IsExecutionPiP();
  // Forgets the paused lesson; closes the shown one (true) or answers false.
  static bool ForceCloseActivePiP();
  // A shown lesson with none paused becomes the paused one and closes.
  static void PauseActivePiP();
  // A paused lesson with none shown opens again with its repetitions done.
  static void UnPauseActivePiP();
  static UITutorialPiP* GetActiveInstance() { return s_pActiveInstance; }
  static UITutorialPiP* GetPausedInstance() { return s_pPausedInstance.Get(); }

  // False when the lesson had to wait (it is then the paused lesson).
  bool OpenPiPScreen(std::uint32_t done);
  void ClosePiPScreen(bool force);
  // Modes 1 and 4 always; any other refused while the mode is 1, 3 or 4.
  bool SetRunningTickMode(std::uint32_t mode);

  std::uint32_t GetNumTests() const { return m_numTests; }
  std::uint32_t GetNumTestsDone() const { return m_numTestsDone; }
  std::uint32_t GetGestureTestType() const { return m_gestureTestType; }
  std::uint32_t GetSupportedPlatforms() const { return m_supportedPlatforms; }
  std::uint32_t GetUserFlags() const { return m_userFlags; }
  std::uint32_t GetBodyTextHashID() const { return m_bodyTextHashID; }
  std::uint32_t GetRunningTickMode() const { return m_runningTickMode; }
  std::uint32_t GetRunningTickCounter() const { return m_runningTickCounter; }
  const Common::guid128_t& GetTargetNPCGuid() const { return m_optionalTargetNPCGuid; }
  const String& GetTutorialAnimName() const { return m_tutorialAnimName; }
  const String& GetBodyText() const { return m_bodyTextString; }
  const MoveEntry* GetMoveTable() const { return m_eventtogesturetypearray; }
  const PXD::CEventId& GetActivateEvent() const { return m_activateEvent; }
  const PXD::CEventId& GetDeactivateEvent() const { return m_deactivateEvent; }

  // Harness flags: a lesson shown (or an execution lesson) without a placed
  // lesson behind it; the game leaves them false.
  static inline bool s_active = false;
  static inline bool s_execution = false;
  // Pause and resume requests seen (whether or not a lesson was there).
  static inline int s_pauses = 0;
  static inline int s_unpauses = 0;

 private:
  void OnMove(const PXD::CMsg& msg, std::uint32_t gestureType);
  bool MoveCounts(const PXD::CMsg& msg) const;
  void RunningTick();
  void LinkRunningTickOnce();
  void UnlinkMoves();

  PXD::CEventId m_activateEvent;
  PXD::CEventId m_deactivateEvent;
  PXD::CEventId m_oneTestCompletedEvent;
  PXD::CEventId m_allTestsCompletedEvent;
  PXD::CEventId m_unsupportedPlatformEvent;
  std::uint32_t m_supportedPlatforms = 0;
  std::uint32_t m_bodyTextHashID = 0;
  String m_tutorialAnimName;
  std::uint32_t m_gestureTestType = 0;
  Common::guid128_t m_optionalTargetNPCGuid;
  std::uint32_t m_numTests = 0;
  std::uint32_t m_userFlags = 0;
  std::uint32_t m_runningTickMode = kModeNone;
  std::uint32_t m_runningTickCounter = 0;
  float m_runningTickTimer = 0.0f;
  std::uint32_t m_numTestsDone = 0;
  String m_bodyTextString;
  MoveEntry m_eventtogesturetypearray[kMoveSlots];

  static inline UITutorialPiP* s_pActiveInstance = nullptr;
  static inline SafePtr<UITutorialPiP> s_pPausedInstance;
};

}  // namespace TULM::Modules

namespace TULM::UI {

// The picture-in-picture screen ("tutorialpip" at "_level3"); one at a time.
class UITutorialPiPScreen : public UISubScreen {
 public:
  // Frames that must pass between turning the screen off and on again.
  static constexpr std::uint32_t kMinFramesBetween = 4;

  UITutorialPiPScreen();
  ~UITutorialPiPScreen() override;

  void Initialize() override;
  void Close(unsigned flags) override;
  void OnShowComplete() override;
  void OnHideComplete() override;
  void NotifyOpenScreen() override {}
  void HandleInput(Vyx::eUIController, Vyx::eUIEvent) override {}

  static UITutorialPiPScreen* GetSingletonPtr() { return s_pSingleton; }
  // The may-turn-on flag, and more than 4 frames since the screen was last
  // turned off (a screen never turned off does not wait).
  static bool OkayToTurnPiPOn();
  static bool OkayToTurnPiPOff();
  // Whether the screen is up.
  static bool IsShowing() { return s_bShowing; }

  // Remembers the lesson and, when the screen may be turned on, has the
  // screen manager open the screen.
  static void ShowTutorialPiPScreen(Modules::UITutorialPiP* lesson);
  static Modules::UITutorialPiP* GetPiPEntity() { return s_pPiPEntity.Get(); }
  // "ShowDots" and "BlinkSuccess" with the repetitions done, when a screen exists.
  static void UpdateTutorialPiPScreen();
  static void ShowSuccess();
  static void SetMiniMapChangeSuppression(bool on) { s_bSuppressMiniMapChanges = on; }
  // Back to the start-up state: both permissions, no frame stamps (tests).
  static void ResetPermissions();

  static inline bool s_bOkayToTurnPiPOn = true;
  static inline bool s_bOkayToTurnPiPOff = true;
  // The names the gesture and HUD harnesses use for the two permissions.
  static inline bool& s_okayOn = s_bOkayToTurnPiPOn;
  static inline bool& s_okayOff = s_bOkayToTurnPiPOff;
  static inline bool s_bShowing = false;
  static inline std::uint32_t s_lastTimeTurnedOn = 0;
  static inline std::uint32_t s_lastTimeTurnedOff = 0;
  static inline bool s_bEverTurnedOn = false;
  static inline bool s_bEverTurnedOff = false;
  static inline bool s_bSuppressMiniMapChanges = false;

 private:
  static Vyx::VyxValue* NativeGetInitialTestCount(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetTitleText(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetBodyText(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetSuccessText(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeGetAnimName(Vyx::VyxValue* self, int argumentCount);
  static Vyx::VyxValue* NativeLoadPiPMovie(Vyx::VyxValue* self, int argumentCount);
  static void CallWithDone(const char* function);

  static inline UITutorialPiPScreen* s_pSingleton = nullptr;
  static inline SafePtr<Modules::UITutorialPiP> s_pPiPEntity;
};

}  // namespace TULM::UI
