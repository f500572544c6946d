#pragma once
// The in-game HUD's controller. It draws nothing itself: it drives the element
// tree of the level's HUD resource, found by name once the resource loads,
// shows and hides elements (at once, through their transition, or for a
// time), stacks the reasons that suppress either root, and runs every HUD
// display's update each frame. One per level, made with the level services.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/functor.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/modules/hud/hud_map_element.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "modules/hud/fanfares.h"
#include "modules/hud/hudutils/repeating.h"
#include "modules/hud/item_panel.h"
#include "modules/hud/target_panel.h"
#include "modules/hud/tutorial_text_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/player/player_records.h"
#include "modules/sentient/sentient.h"

struct ZwTexture;

struct ZpClump;
struct ZwCamera;

namespace TULM::Framework {
class Entity;
}
namespace TULM::Modules::HUD {
class HUDElement;
class HUDMeterElement;
class HUDRectElement;
class HUDTextBoxElement;
class HUDMapElement;
}  // namespace TULM::Modules::HUD

namespace TULM::Modules {

class Sentient;
class Player;
class NPC;
class Item;
class HudTimerManager;
struct TextMessageEntry;

// The HUD roots a suppressor can hide.
enum SuppressableRoot : std::int32_t {
  SUPPRESSROOT_QMROOT = 0,  // "qmhud_root"
  SUPPRESSROOT_PAUSE = 1,   // "qmhud_pause_root"
  SUPPRESSROOT_MAX = 2,
};

// Who suppresses a root (one bit each).
enum HUDSuppressor : std::uint32_t {
  HUDSUPPRESSOR_DEFAULT = 0x001,
  HUDSUPPRESSOR_PAUSE_MENU = 0x002,
  HUDSUPPRESSOR_OPTION_NO_HUD = 0x004,
  HUDSUPPRESSOR_QUORL = 0x008,
  HUDSUPPRESSOR_PLAYER_TELEPORT = 0x010,
  HUDSUPPRESSOR_LEVEL_DESIGNER = 0x020,
  HUDSUPPRESSOR_DEBUG_NO_HUD = 0x040,
  HUDSUPPRESSOR_MISSION = 0x080,
  HUDSUPPRESSOR_MAJOR_ACC = 0x100,
  HUDSUPPRESSOR_FADE = 0x200,
  HUDSUPPRESSOR_INGAME_VIDEO = 0x400,
  HUDSUPPRESSOR_PELVAN = 0x800,
};

// HUD items SetText can address.
enum HUDItem : std::int32_t {
  HUDITEM_AMMO_COUNT = 0,
};

// The banner element shown on entering a neighbourhood; null for the
// compound and any other value.
const char* GetEnteringNeighborhoodElementName(NeighborhoodType n);

// Chevrons shown for a rank: 0 to 5 for ranks 0 to 5, none for any other.
std::uint32_t GetNumChevrons(std::uint32_t rank);

// The glyph of a button name in the button font (its index in the table);
// false, leaving `out` as it was, for a name the table lacks.
bool ButtonMap_GetCharFromName(const char* name, char& out);

class Qmhud : public PXD::CEventHandler, public Singleton<Qmhud> {
 public:
  // Bits of m_flags.
  static constexpr std::uint32_t kFlagRunning = 0x00000001;
  static constexpr std::uint32_t kFlagInitialised = 0x00000002;
  static constexpr std::uint32_t kFlagItemInfoChanged = 0x00000004;
  static constexpr std::uint32_t kFlagHealthBlinking = 0x00000008;
  static constexpr std::uint32_t kFlagHealthLowColor = 0x00000010;
  static constexpr std::uint32_t kFlagSpecialScreen = 0x00000040;
  static constexpr std::uint32_t kFlagTargetActive = 0x00000080;
  static constexpr std::uint32_t kFlagTargetPassive = 0x00000100;
  static constexpr std::uint32_t kFlagTargetRebuild = 0x00000200;
  static constexpr std::uint32_t kFlagItemSwapPrompt = 0x00000400;
  static constexpr std::uint32_t kFlagInterior = 0x00000800;
  static constexpr std::uint32_t kFlagFullFreeAimReticule = 0x00002000;
  static constexpr std::uint32_t kFlagTimedHidingFrozen = 0x00008000;
  static constexpr std::uint32_t kFlagTargetHealthBlinking = 0x00080000;
  static constexpr std::uint32_t kFlagTargetHealthBlinkRunning = 0x00100000;
  static constexpr std::uint32_t kFlagTargetingHidden = 0x00200000;
  static constexpr std::uint32_t kFlagTutorialTextUp = 0x00400000;
  static constexpr std::uint32_t kFlagGameTimeForced = 0x00800000;
  static constexpr std::uint32_t kFlagF2FJustEnded = 0x01000000;
  static constexpr std::uint32_t kFlagPlainReticule = 0x02000000;
  static constexpr std::uint32_t kFlagCrewBlinking = 0x04000000;
  static constexpr std::uint32_t kFlagCrewLowColor = 0x08000000;
  static constexpr std::uint32_t kFlagTextsResolved = 0x20000000;
  static constexpr std::uint32_t kFlagFreeAimRedDot = 0x40000000;
  static constexpr std::uint32_t kInitialFlags = 0x00000005;

  // Message display states.
  enum DisplayMessageState : std::uint32_t { kDisplayIdle = 0, kDisplayAppearing = 1, kDisplayShown = 2, kDisplayClosing = 3 };

  // Tutorial-text state in which the text holds the game paused for input.
  static constexpr std::int32_t kTutorialTextWaitingForInput = 3;
  static constexpr std::uint32_t kBlinkToggleMs = 250;
  static constexpr std::uint32_t kNewMaxHealthShowMs = 3000;
  static constexpr std::uint32_t kMessageFlashMs = 300;
  static constexpr std::uint32_t kMessageFlashShowMs = 150;
  static constexpr std::uint32_t kNewObjectiveFlashes = 3;
  static constexpr std::uint32_t kButtonFontId = 0x320036A1;
  static constexpr std::uint32_t kNumCallerTexts = 16;

  // A record of the timed hiding list.
  struct ElementToHide {
    std::uint32_t m_hideTime = 0;
    HUD::HUDElement* m_element = nullptr;
    ElementToHide* next = nullptr;
    ElementToHide* prev = nullptr;
  };

  Qmhud();
  ~Qmhud() override;
  Qmhud(const Qmhud&) = delete;
  Qmhud& operator=(const Qmhud&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // The HUD resource handler's callbacks.
  void init();
  void uninit();
  bool IsInitialised() const { return (m_flags & kFlagInitialised) != 0; }

  // The whole HUD: the frame messages reach the controller only while shown.
  void Show();
  void Hide();
  bool IsVisible() const { return (m_flags & kFlagRunning) != 0; }
  void ShutDown();

  // Element operations; null or unknown elements are ignored.
  static HUD::HUDElement* GetElement(const char* name);
  void Show(const char* name, std::uint32_t timeToShowMs, bool immediate);
  void Show(HUD::HUDElement* element, std::uint32_t timeToShowMs, bool immediate);
  void Hide(const char* name, bool immediate);
  void Hide(HUD::HUDElement* element, bool immediate);
  void SetTimeToShow(HUD::HUDElement* element, std::uint32_t ms);
  void ReplaceTopElement(const char* name);
  static bool isVisible(const HUD::HUDElement* element);
  static bool isVisible(const char* name);
  bool RootVisible() const;
  // The box shows a copy of the text kept by the controller, so a caller's
  // text may go away while it is shown (null empties the box).
  void SetText(const char* textBoxName, const char* text);
  void SetText(HUD::HUDTextBoxElement* box, const char* text);
  // Item 0, the ammunition count, keeps at most 15 characters.
  void SetText(HUDItem item, const char* text);
  void SetBar(const char* meterName, std::uint32_t value);
  void SetBarMax(const char* meterName, std::uint32_t max);
  void SetBarMax(HUD::HUDMeterElement* meter, std::uint32_t max);
  static void SetFontColorFromElement(HUD::HUDTextBoxElement* box, const HUD::HUDRectElement* rect);
  // The localised text of a string id (empty without a locale manager).
  static void Localize(String& out, std::uint32_t stringId);
  static void LocalizeMoneyAmount(String& out, std::uint32_t labelHash, std::int32_t amount);
  bool IsShowingMessageText() const { return m_displayMessageState != kDisplayIdle; }
  std::uint32_t GetNumTimedHides() const;

  // Suppression and pause.
  void Suppress(SuppressableRoot root, HUDSuppressor suppressor);
  void UnSuppress(SuppressableRoot root, HUDSuppressor suppressor, bool immediate);
  std::uint32_t GetSuppressors(SuppressableRoot root) const;
  void OnEnteredPauseMenu();
  void OnExitPauseMenu();
  bool IsSuppressedForPauseMenu() const { return (m_suppress_qmroot_flags & HUDSUPPRESSOR_PAUSE_MENU) != 0; }
  bool IsSafeToPause() const;
  bool ExpectsPausedState() const;
  void RestoreHudStates();

  // Health, crew and rank.
  void SetHealthBar(std::int32_t health);
  void SetHealthBarMax(std::int32_t max);
  // The last values the player pushed (also without elements).
  std::int32_t GetHealthBar() const { return m_healthBarPushed; }
  std::int32_t GetHealthBarMax() const { return m_healthBarMaxPushed; }
  void ShowNewMaxHealth(float maxHealth);
  void InitCrewHud(Sentient* crew);
  void UpdateCrewHud(Sentient* crewOrNull);
  void UpdateCrewRank(Sentient* crewOrNull);
  void SetCrewHealthBar(std::int32_t health);
  void UpdatePlayerRank();
  std::uint32_t GetPlayerRankLocalizedHashID() const;
  void UpdateAttributeDisplay(std::uint32_t points, std::uint32_t prevThreshold, std::uint32_t nextLevelUp,
                              std::uint32_t currentLevel);
  // The respect display of the current scores: respect, its level and that
  // level's thresholds.
  void ShowRespectFromScores();

  // Messages and button font.
  void UpdateDisplayMessage();
  void ForceTextMessageUpdate();
  static void GetTextMessageElements(const TextMessageEntry* entry, HUD::HUDElement*& container,
                                     HUD::HUDTextBoxElement*& text, HUD::HUDTextBoxElement*& title);
  static void ShowTextMessageVfx(TextMessageEntry* entry, const HUD::HUDElement* container);
  void HideCurrentDisplayMessage(TextMessageEntry* entry);
  void SetDisplayStateToIdle() { m_displayMessageState = kDisplayIdle; }
  void ResetDisplayMessages();
  void KillNewLvlTextMessages();
  void ResolveStringIDs();
  static void InitButtonFont();

  // The notepad, held open by its button: closing it (on release, by an
  // interrupting message or a tutorial text), whether it is up (true when the
  // HUD has no notepad), the per-frame check of the button, opening it and the
  // alpha of the score texts it dims.
  void HideNotepad();
  bool IsNotepadVisible() const;
  void ListenForKeyPresses();
  void ShowNotepadHelper();
  void SetAlphaForNotepad(float alpha);
  int GetNotepadCloses() const { return m_notepadCloses; }
  // The action button (run by the tick scheduler): the glyph and name of
  // the player's prioritised action.
  void UpdateActionButton();
  // The face-to-face prompt on an NPC: its label id and, for a bribe, the
  // amount (also locked in as the player's offer).
  void ShowF2FCSA(Player* player, NPC* npc, std::uint32_t& labelId, std::uint32_t& amount);
  // The tick scheduler's exclusive markers, forwarded to the minimap element.
  void UpdateExclusiveMarkers();

  // The clock text on a game-time update: the week day and the time, shown
  // on quarter hours, or rounded down to one after a forced time.
  void UpdateGameTime();
  void ShowClock(std::int32_t day, std::int32_t hour, std::int32_t minute);

  // Minimap and street names: the player and his marker, the map camera and
  // the floor shown indoors, markers for other subsystems, the street under
  // the map (refreshed by the tick scheduler once per 6 frames).
  static constexpr std::int32_t kMinimapCamHeightOutdoors = 180;
  static constexpr float kMinimapSpeedHeight = 6.0f;
  static constexpr std::uint32_t kCrossStreetShowMs = 4000;
  static constexpr unsigned int kStreetNamesFreq = 4;
  Player* GetPlayerPointer();
  void UpdateMiniMapMarkers();
  void UpdateMiniMapCameraPosition();
  void UpdateMiniMapStreetNames();
  static HUD::MinimapFloor ConvertElevationToFloor(float elevation);
  // The map element's marker type of that name, null without one.
  HUD::MarkerInfo* GetMarkerType(const char* name) const;
  std::int32_t AddMarker(HUD::MarkerInfo* type, const ZwV3d* position, unsigned char floor,
                         const Common::guid128_t* id, Framework::Entity* entity);
  bool RemoveMarker(std::int32_t index);
  void SetMarkerVisibility(std::int32_t index, bool shown);
  bool SetMiniMapMarkerEntity(std::int32_t index, Framework::Entity* entity);
  ZwV3d* GetMarkerPosition(std::uint32_t index);
  const char* GetMarkerTypeNameOfMarker(std::uint32_t index);
  bool IsMarkerVisible(std::uint32_t index);
  void SetPlayerSettableMarker(const ZwV3d& position);
  void TurnOffPlayerSettableMarker();
  void HideMiniMap();
  void ShowMiniMap();
  void OnPlayerEnteredVehicle();

  // Target panel, pressure meter and buy panel.
  static constexpr std::uint32_t kOverlayPulseRequest = 0x2;
  void SetTargetInfo(const TargetInfo& info);
  void UpdateTargetInfo(bool visibilityTest);
  void UpdateTargetFamily(Framework::Entity* entity);
  void UpdateTargetRank(Framework::Entity* entity);
  void UpdateTargetHealth(Framework::Entity* entity);
  void UpdateTargetWeaponDisplay(Framework::Entity* entity);
  void UpdateTargetPressure(Framework::Entity* entity);
  void UpdateTargetName(Framework::Entity* entity);
  void UpdateTargetPressureElements(Framework::Entity* entity);
  void SetPressureMeter(float low, float high, float pressure, HUD::HUDMeterElement* meter);
  void UpdateHealthBars();
  void blinkTargetHealth();
  void PositionNPCCaret();
  void ShowTargetingCircles(bool show);
  void CreateTargetingCaret(const ZwMatrix& matrix);
  void GetTargetColor(Framework::Entity* entity, float (*out)[4]) const;
  void ShowPersonalVendetta();
  void HidePersonalVendetta();
  void SetTemporaryPassivePressureMeter(NPC* npc);
  void HudShowPressureShields(std::uint32_t shields, NPC* npc, bool refused);
  void HudShowPressureMoney(std::uint32_t amount, NPC* npc, bool refused);
  void HudShowPressure(float points, NPC* npc);
  void ShowWeakSpotText(HUD::HUDTextBoxElement* textBox, const NPC* npc);
  void ShowF2FBuyInterface(const char* itemName, SellItemType itemType, std::uint32_t upgradeLevel,
                           std::uint32_t owned, std::uint32_t carryable, float price, const Common::guid128_t& itemGUID,
                           std::uint32_t description);
  void HideF2FBuyInterface();
  void SetF2FBuyInterfaceQuantity(std::int32_t quantity);
  void SetF2FBuyInterfacePrice(float price);
  const TargetInfo& GetTargetInfo() const { return m_TargetInfo; }
  NPC* GetPassivePressureMeterTarget() const;

  // Item panel and reticules.
  void SetItemInfo(const ItemInfo& info);
  void UpdateItemInfo();
  void UpdateItemName();
  void ShowItemPickup(Item* item, std::uint32_t count);
  void ShowFullAmmoText(Item* item);
  void ShowFullHealthText();
  void UpdateItemModel(const char* weaponName, const Common::guid128_t& item, bool shouldSpin);
  void UpdateItemModel(const char* weaponName, Item* item, bool shouldSpin);
  void UpdateItemModel(const char* weaponName, ZpClump** clumps, std::uint32_t numClumps, ZwSphere* sphere,
                       bool shouldSpin);
  void CreateReticule();
  void TweakReticule();
  void KillReticule();
  void UpdateReticule();
  void SetVFXScalingLimit();
  void SetPressurePointState(bool on);
  void ShowFreeAimReticule(bool inFreeAim) { ShowFreeAimReticule(inFreeAim, true); }
  void ShowFreeAimReticule(bool inFreeAim, bool fullReticule);
  void ShowOnScreenReticule(bool on);
  // Numeric events (queued through the fanfare manager), money, crime-watch
  // badges, bribe and response-crew timers, venue and notification texts,
  // the neighbourhood banner and family, crests, the interior state and the
  // accomplishment and story-intro screens' texts.
  enum HudNumericEvent : std::uint32_t {
    HUD_EVENT_NONE = 0,
    HUD_EVENT_RESPECT = 787073798u,
    HUD_EVENT_RESPECT_LEVEL = 3379275499u,
    HUD_EVENT_SKILL_POINTS = 1223312689u,
    HUD_EVENT_VENDETTA = 1296198433u,
    HUD_EVENT_CRIMEWATCH = 3582389757u,
    HUD_EVENT_FILM_CANISTER = 3098831394u,
  };
  static constexpr std::uint8_t rgbaMeterGreen[4] = {65, 78, 45, 255};
  static constexpr std::uint8_t rgbaMeterYellow[4] = {155, 155, 0, 255};
  static constexpr std::uint8_t rgbaMeterRed[4] = {105, 10, 21, 255};
  static constexpr std::int32_t kMinimapCamHeightIndoors = 50;
  void IssueHudNumericEvent(HudNumericEvent event, float fRawNewValue, float fRawOldValue,
                            signed char iOppositionLevelNew, std::uint32_t uiLocalizedHashID);
  bool FanfareManagerEvent(HudNumericEvent event, float fRawNewValue, float fRawOldValue,
                           signed char iOppositionLevelNew, std::uint32_t uiLocalizedHashID);
  void SetMoney(std::int32_t amount);
  void ShowMoneyFanfare(std::int32_t amount);
  void PlaySoundFromElement(const char* name);
  void RequestVfxFromElement(const char* name);
  void ShowVfxFromElement(const char* name);
  void HideVfxFromElement(const char* name);
  void UpdateCrimeWatchFanfare(std::int32_t level);
  void UpdateInteriorHUDState(bool inInterior);
  void UpdateBribeTimer(float remainingTimeSec, float maxTimeSec);
  void UpdateResponseTeamCrewTimer(float remainingTimeSec, float maxTimeSec);
  void ShowVenueName(std::uint32_t textHash);
  void ShowNotification(std::uint32_t textHash);
  void UpdateCurrentNeighborhoodInfo(NeighborhoodType from, NeighborhoodType to, bool entering);
  void UpdateActiveNeighborhoodFamily(FamilyType family);
  std::uint32_t GetNumOppositionShields(NeighborhoodType n) const;
  void SetFamilyCrest(FamilyType family, std::uint32_t showTime);
  static std::uint32_t GetFamilyNameStringID(FamilyType family);
  static void GetFamilyName(String& out, FamilyType family);
  void ShowAccomplishment(const String& title, const String& sReward, ZwTexture* pBgTexture);
  void ShowAccomplishmentContinuePrompt();
  void HideAccomplishmentContinuePrompt();
  void HideAccomplishment();
  void ShowStoryMissionIntro(const String& title, const String& sSubTitle, const String& sDescription,
                             const String& sImageDescA, const String& sImageDescB, ZwTexture* pBgTexture);
  void ShowStoryMissionIntroContinuePrompt();
  void HideStoryMissionIntro();
  // The mob-war display's announcement of another family: the target
  // panel's health, name and pressure go.
  void ClearTargetPanelForVendetta();
  // Points the box at one of the controller's own strings (and shows it).
  void PointOwnText(const char* boxName, const String& text);
  void ShowOwnText(const char* boxName, const String& text, std::uint32_t ms);
  // The family whose crest is shown (none without one).
  FamilyType m_visibleFamilyCrestType = FAMILY_TYPE_NONE;
  // The bribe and response-crew meters' previous values.
  std::uint32_t m_bribeTimerPrev = 0;
  std::uint32_t m_responseCrewTimerPrev = 0;

  std::int32_t GetTutorialTextState() const { return m_tutorialTextManager.GetState(); }
  // Puts the tutorial box in a state directly (the disc-error and port-lock
  // checks are tested with it).
  void SetTutorialTextState(std::int32_t state) { m_tutorialTextManager.m_State = static_cast<TutorialState>(state); }
  // Hides the notification box (with transition).
  void HideNotification();
  // Calls counted for the player's teleport checks.
  int m_notificationsHidden = 0;
  int m_displayMessageResets = 0;

  std::uint32_t GetDisplayMessageState() const { return m_displayMessageState; }
  const String& GetTimeString() const { return m_TimeString; }
  const char* GetAmmoCount() const { return m_ammoCount; }
  std::int32_t GetDisplayedPlayerRank() const { return m_iDisplayedPlayerRank; }
  HudTimerManager* GetTimerManager() const { return m_pTimerManager; }
  const char* GetWeekDay(int day) const { return m_WeekDays[day % 7].c_str(); }

  // Fields, in the controller's order.
  ElementToHide* firstElementToHide = nullptr;
  String m_WeekDays[7];
  F2FBuyInterfaceInfo m_F2FBuyInterfaceInfo;
  std::uint32_t m_suppress_pauseroot_flags = 0;
  std::uint32_t m_suppress_qmroot_flags = 0;
  std::uint32_t m_flags = kInitialFlags;
  char m_ammoCount[16] = {};
  String m_weaponName;
  std::uint32_t m_lastHealthBlinkTime = 0;
  std::uint32_t m_lastCrewHealthBlinkTime = 0;
  ItemInfo m_ItemInfo;
  TargetInfo m_TargetInfo;
  SafePtr<Player> m_pPlayer;
  std::int32_t m_playerMarkerIndex = -1;
  std::int32_t m_northPoleMarkerIndex = -1;
  std::int32_t m_playerSettableMarkerIndex = -1;
  std::int32_t m_minimapCamHeight = 180;
  SafePtr<Framework::Entity> m_minimapCamFollowEntity;
  SafePtr<Framework::Entity> m_pF2FTarget;
  std::uint32_t m_F2FType = 0;
  std::uint32_t m_LocalizationStreamsLoading = 0;
  float m_BreakingPointTime = 0.0f;
  float m_PressureAccumulatedPoints = 0.0f;
  String m_TimeString, m_NeighborhoodName, m_NeighborhoodFamily, m_TransitionFamily, m_TransitionCrimewatch,
      m_TransitionVendetta, m_AttributePoints, m_AttributeLabel, m_PressureMeterLabel, m_Money_String,
      m_Crimewatch_Text, m_Pressure_Text, m_WeakSpot_Text, m_Cash_Text, m_Vendetta_Text, m_Respect_Text,
      m_Respect_Desc, m_ActionButtonLabel, m_ActionButtonIcon, m_OnStreet_Str, m_CrossStreet_Str, m_VenueName_Str,
      m_CurrentFloorStr, m_Notification_Text, m_Notebook_Label, m_TutorialCloseButtonLabel, m_WeaponPickupStr,
      m_VenueInfoStr, m_newHealthStr, m_levelUpStr;
  float m_SkillPointsDelta = 0.0f;
  float m_GroundLevel = 0.0f;
  std::uint32_t m_onStreetHashID = 0;
  std::uint32_t m_crossStreetHashID = 0;
  std::uint32_t m_displayMessageState = kDisplayIdle;
  std::uint32_t m_displayMessageTimesFlashed = 0;
  std::uint32_t m_displayMessageTimeUntilNextFlash = 0;
  String m_strWeaponMsgTxt;
  Fanfare m_crimewatchFanfare;
  Blinking m_respectLevelUp;
  std::uint8_t m_hideResponseCrewTimer = 0;
  std::uint8_t m_SafeHouseWasJustPurchased = 0;
  std::uint8_t mTargetingReticuleSpin = 0;
  TutorialTextManager m_tutorialTextManager;

  // The boxes of the four kinds of displayed message (plain, objective,
  // large, short tutorial), in the order of kMessageBoxNames.
  struct MessageBoxElements {
    HUD::HUDElement* container = nullptr;
    HUD::HUDTextBoxElement* text = nullptr;
    HUD::HUDTextBoxElement* title = nullptr;
  };
  static constexpr int kMessageBoxKinds = 4;
  static MessageBoxElements FindMessageBox(int kind);

  // Elements resolved by init.
  HUD::HUDElement* m_pRoot = nullptr;
  // Looked at every frame: resolved by init, so that a frame does not look
  // them up by name, and dropped by uninit with the tree.
  HUD::HUDElement* m_pNormalHUD = nullptr;
  HUD::HUDElement* m_pNotebook = nullptr;
  MessageBoxElements m_messageBoxes[kMessageBoxKinds];
  HUD::HUDElement* m_pTopElement = nullptr;
  HUD::HUDMapElement* m_pMiniMap = nullptr;
  HUD::HUDElement* m_pHealthContainer = nullptr;
  HUD::HUDMeterElement* m_pHealthMeter = nullptr;
  HUD::HUDMeterElement* m_pHealthRegenMeter = nullptr;
  HUD::HUDElement* m_pTargetPressureContainer = nullptr;
  HUD::HUDElement* m_pTargetHealthContainer = nullptr;
  HUD::HUDMeterElement* m_pTargetHealthMeter = nullptr;
  HUD::HUDTextBoxElement* m_pNotificationText = nullptr;
  HUD::HUDElement* m_pCrewHealthContainer = nullptr;
  HUD::HUDMeterElement* m_pCrewHealthMeter = nullptr;
  HUD::HUDMeterElement* m_pCrewHealthRegenMeter = nullptr;
  HUD::HUDElement* m_pCrewRank = nullptr;
  HUD::HUDElement* m_pPlayerRank = nullptr;
  HUD::HUDElement* m_pTargetFamily = nullptr;
  HUD::HUDElement* m_pTargetRank = nullptr;
  HUD::HUDMeterElement* m_pTargetPressureMeter[3] = {};
  HUD::HUDRectElement* m_pTargetPressureThresholdLow = nullptr;
  HUD::HUDRectElement* m_pTargetPressureThresholdHigh = nullptr;
  HUD::HUDElement* m_pItemIcon = nullptr;
  HUD::HUDElement* m_visibleFamilyCrestElement = nullptr;

  // Reticule and targeting state: the seven particle contexts (held one
  // reference each for the controller's life), the effect handles, offsets
  // and the values the reticules are driven by.
  enum ParticleContextIndex : int {
    kContextLockPipper = 0,
    kContextPassiveLock = 1,
    kContextReticuleOuter = 2,
    kContextReticuleOuterPulse = 3,
    kContextReticuleInner = 4,
    kContextFreeAimOuter = 5,
    kContextFreeAimInner = 6,
  };
  static constexpr int kNumParticleContexts = 7;
  HUDParticleContext* m_pParticleContexts[kNumParticleContexts] = {};
  ReticuleType m_reticuleType = RETICULE_TYPE_NORMAL;
  ReticuleState m_reticuleState = RETICULE_VISIBLE;
  std::int32_t m_iDisplayedPlayerRank = 0;
  SafePtr<Framework::Entity> m_prevTarget;
  // Whether the display was built for a target (one deleted since then
  // leaves m_prevTarget null and still asks for a rebuild).
  bool m_prevTargetSet = false;
  TargetingMode m_prevTargetingMode = TARGET_NONE;
  ReticuleState m_prevReticuleState = RETICULE_VISIBLE;
  ReticuleType m_prevReticuleType = RETICULE_TYPE_NORMAL;
  std::int32_t m_bShowTargetingCircles = 0;
  Fulgor::VFXHandle m_hLockVFX, m_hLockPipperVFX, m_hNoTargetVFX, m_hF2FVFX;
  Fulgor::VFXHandle m_hReticuleInnerVFX, m_hReticuleOuterVFX, m_hReticuleOuterPulseVFX;
  Fulgor::VFXHandle m_hFreeAimOuterVFX, m_hFreeAimInnerVFX;
  ZwV3d m_vChestOffset{0.0f, 1.23f, 0.0f};
  ZwV3d m_vAnkleOffset{0.0f, 0.08f, 0.0f};
  ZwV3d m_vTargetingCaretOffset{0.0f, 0.6f, 0.09f};
  ZwV3d m_vTargetingCaretObjectOffset{0.0f, 0.75f, 0.0f};
  float m_vReticuleStateColors[4][4] = {};
  ZwV3d m_vReticuleOuterLocation{0.0f, 0.0f, 0.0f};
  ZwV3d m_vReticuleInnerLocation{0.0f, 0.0f, 0.0f};
  float m_fReticuleSize = 0.0f;
  float m_fReticuleSizeTarget = 0.0f;
  float m_fReticuleSizeChange = 0.0f;
  float m_fReticuleRotation = 0.0f;
  float m_fCaretSizeTarget = 1.0f;
  std::uint8_t mShowingOnScreenReticule = 0;
  // The pointer is on screen while the player free-aims (written by the
  // targeting manager's pointer tick).
  std::uint8_t m_freeAimPointerOnScreen = 0;
  std::uint32_t m_OverlayFlags = 0;
  std::uint32_t m_PrevOverlayFlags = 0;
  std::int32_t m_iTimeUntilPulse = 0;
  std::int32_t m_iPulsesLeft = 0;
  HUD::HUDElement* m_pCurrentDisplayedNPCWeapon = nullptr;
  HUD::HUDElement* m_hudVisibleItemIcon = nullptr;
  // The target's display name, copied: the character may go before the box draws.
  String m_TargetName_Str;
  // Effect spawns asked for, by name (the effects themselves need the level's library).
  std::uint32_t GetEffectRequests(const char* name) const;
  SafePtr<Framework::Entity> m_playerActionableTargetSM;
  SafePtr<Framework::Entity> m_passivePressureMeterTarget;
  std::uint32_t m_num3DModelsInHud = 0;
  std::uint32_t m_PressureDollars = 0;

 private:
  static void InitCallback();
  static void UnInitCallback();
  void RunningTick();
  void UpdateTimedVisibility();
  void BlinkPlayerHealth();
  void BlinkCrewHealth();
  void LiftFadeSuppressors();
  HUD::HUDElement* RootElement(SuppressableRoot root) const;
  ElementToHide* FindHideRecord(const HUD::HUDElement* element) const;
  void RemoveHideRecord(ElementToHide* record);
  void FreeHideList();
  void CloseDisplayedMessage(TextMessageEntry* entry, bool pop);
  // The controller's own copy of a text a box shows.
  String* CallerTextFor(HUD::HUDTextBoxElement* box);
  void RebuildActionButton(Player& player, PlayerActions action, NPC* f2fTarget, HUD::HUDTextBoxElement* labelBox,
                           HUD::HUDTextBoxElement* glyphBox);
  void ShowActionButton(HUD::HUDTextBoxElement* labelBox, HUD::HUDTextBoxElement* glyphBox);
  // The tick scheduler's three functions, registered at construction.
  void RegisterTickFunctions(bool on);

  struct CallerText {
    HUD::HUDTextBoxElement* box = nullptr;
    String text;
  };
  CallerText m_callerTexts[kNumCallerTexts];
  HudTimerManager* m_pTimerManager = nullptr;
  String m_crewName;
  std::int32_t m_healthBarPushed = 0;
  std::int32_t m_healthBarMaxPushed = 0;
  // The targeting and item-panel effects by name, each spawn counted.
  enum HudEffect : int {
    kFxPassiveLockPulse, kFxPassiveLock, kFxNoTarget, kFxTargetLock, kFxTargeting, kFxTargetingPulse,
    kFxTargetingCenter, kFxFreeAimOffScreen, kFxRedDot, kNumHudEffects
  };
  // With a camera the effect follows it; otherwise it is attached to the
  // entity (none when null) at the offset.
  Fulgor::VFXHandle SpawnHudEffect(HudEffect effect, const ZwMatrix& matrix, Framework::Entity* attachTo,
                                   const ZwV3d* offset, HUDParticleContext* context, ZwCamera* camera = nullptr);
  // The NPC the actionable-target machine keeps for the pressure meter.
  NPC* FindPassivePressureNPC() const;
  std::uint32_t m_effectRequests[kNumHudEffects] = {};
  int m_notepadCloses = 0;
  // What the last action-button update saw (the target only compared).
  PlayerActions m_lastPrioritizedAction = ACTION_NONE;
  const NPC* m_lastActionButtonF2FTarget = nullptr;
  PXD::CEventId m_iMsgHudShieldUpdate, m_iMsgPlayerReset;
  PXD::CEventId m_iMsgHUDHide, m_iMsgHUDShow, m_iMsgRankIncrease, m_iMsgEnforcerRank;
  PXD::CEventId m_iMsgChaseTimerExpiredWhilePlayerOnFoot, m_iMsgLeftSaveGameArea, m_iMsgKillLevelUpTxt;
  // Messages queued to be killed when the player leaves a building.
  PXD::CEventId m_iMsgPlayerExitedBuilding;
};

}  // namespace TULM::Modules
