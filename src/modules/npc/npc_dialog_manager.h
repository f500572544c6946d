#pragma once
// An NPC's face-to-face dialogue manager: the NPC's side of a talk. It picks
// the entry of the NPC's dialog tree to speak when the player comes near or
// pressures it, asks the voice-over arbiter for permission, plays the line
// with its subtitle, keeps an emotional state in step with the pressure and
// chooses eye emotions and body animations from it; the face-to-face shop's
// operations are in npc_f2f_shop.cpp; it also names the tutorial and
// fanfare texts a success with this kind of NPC shows. Owned by its NPC.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "foundation/string.h"
#include "modules/weapons/ammo_store.h"

namespace TULM::Modules {

class Player;
class NPC;
class VoiceoverPlaybackInstance;

class NPCDialogManager {
 public:
  explicit NPCDialogManager(NPC* npc = nullptr);
  virtual ~NPCDialogManager();
  NPCDialogManager(const NPCDialogManager&) = delete;
  NPCDialogManager& operator=(const NPCDialogManager&) = delete;

  // Bits of m_dialogFlags.
  static constexpr std::uint32_t kSpeakWhenLoaded = 0x1;     // a line waits for the tree
  static constexpr std::uint32_t kBroadcastTriggered = 0x2;  // the next line reacts to the zone
  static constexpr std::uint32_t kDialogFlagBit2 = 0x4;      // bought in this talk
  static constexpr std::uint32_t kEmotionOn = 0x8;
  static constexpr std::uint32_t kLineTimer = 0x10;
  static constexpr std::uint32_t kPostureTimer = 0x20;
  static constexpr std::uint32_t kIndirectPressureLine = 0x40;
  static constexpr std::uint32_t kConclusionMusic = 0x80;  // the conclusion music is to play
  static constexpr std::uint32_t kNearSubZoneMusic = 0x100;
  static constexpr std::uint32_t kPlayingF2FAnim = 0x200;
  static constexpr std::uint32_t kTreeRequestedClose = 0x400;  // the tree was asked for from close by
  static constexpr std::uint32_t kCrewChatterTried = 0x1000;
  // Dialog kinds (entry nodes of the tree).
  static constexpr std::int32_t kKindNone = -1;

  // --- The face-to-face shop (npc_f2f_shop.cpp): the owner sells what its
  // SellItem names; every answer is false, 0 or -1 without one. ---
  struct SellableInfo {
    std::uint32_t inventorySlot;
    AmmoType ammo;
  };
  static const SellableInfo sellableItemsInfo[16];
  bool IsNPCSellingWeapons() const;
  static AmmoType GetAmmoTypeForSellItemType(unsigned type) {
    return type < 16 ? sellableItemsInfo[type].ammo : AMMO_TYPE_NONE;
  }
  bool DoesPlayerOwnEqualOrBetterWeapon(Player* player) const;
  bool SellerOnlySellsOnce() const;
  std::uint32_t GetMaxHoldable() const;
  std::int32_t GetCurrentlyHeld(Player* player) const;
  bool CanPlayerAffordItem(Player* player, std::uint32_t quantity) const;
  bool CanPlayerBuyItem(Player* player, std::uint32_t quantity) const;
  // Charges only once what is bought can be handed over.
  bool BuyItem(Player* player, std::uint32_t quantity);

  // --- Proximity (the player's actionable-target machine) ---
  void NPCEnteredLargePlayerRadius();
  void NPCEnteredBroadcastPlayerRadius();
  void NPCExitedLargePlayerRadius();
  void NPCExitedBroadcastPlayerRadius();

  // --- Conversation ---
  // A conversation starts with this character: its pressure then is kept.
  void InitializeF2F();
  void UninitializeF2F();
  void EnableF2FTimers();
  void DisableF2FEmotion();
  void CleanUpAfterF2F(bool bCancelAudio);

  // --- Per frame ---
  void UpdateF2F(float dt);
  void UpdateF2FEmotion(float dt);
  void UpdateF2FTimers(float dt);
  void SetF2FEmotionTimer(float t) { m_fUntilNextF2FUpdate = t; }
  // The emotional state of the pressure against the zone: 0-1 below, 1-2
  // inside, 2-3 above.
  static float EmotionalState(float pressure, float min, float max, bool in, bool below);

  // --- Lines ---
  std::int32_t PickDialogToPlay();
  void PlayDialogOutsideF2F();
  void DialogTreeLoaded();
  void DialogTreeUnloaded();
  void PlayDialogWhenLoaded();
  // Pressure crossed the zone: the next line reacts at once.
  void TriggerBroadcast();
  // Indirect pressure opens a 20 s window and may start its line.
  void WasRecentlyIndirectlyPressured();
  bool ApplyCrewPressure();

  // --- Voice-over; the manager is the callbacks' user data ---
  void PlayVoiceover(const Common::guid128_t* audioAsset);
  void CancelAudio();
  static void StaticBroadcastPermissionCallback(std::uint32_t status, void* userData);
  void BroadcastPermissionCallback(std::uint32_t status);
  static void BroadcastStaticVoiceoverStatusCallback(std::uint32_t streamHandle, std::int32_t status, void* userData);
  virtual void BroadcastVoiceoverStatusCallback(std::uint32_t streamHandle, std::uint32_t status);
  // A face-to-face machine hands over its playback of a line still playing.
  void AudioDependencyNotification(VoiceoverPlaybackInstance* instance, std::uint32_t stream);

  // --- Animation ---
  bool PlayF2FAnim();
  bool NPCPlayAnim(std::int32_t anim, bool bLoop);
  std::int32_t ChooseEmotionalAnim(bool bLooping);
  void SetEyeEmotion(float e);
  bool CanAnimationBeOverridden() const;
  bool IsPlayingF2FAnim() const;
  bool IsEmotionAnimDistanceNear() const;

  // --- Queries and switches ---
  bool WasPressuredAtLastF2F() const;
  // The owner's building is controlled by the player's family.
  bool IsNPCBuildingVantorreControlled() const;
  void SetShouldPlayConclusionMusic(bool on) {
    m_dialogFlags = on ? (m_dialogFlags | kConclusionMusic) : (m_dialogFlags & ~kConclusionMusic);
  }
  void SetHasPlayedNearSubZoneMusic(bool on) {
    m_dialogFlags = on ? (m_dialogFlags | kNearSubZoneMusic) : (m_dialogFlags & ~kNearSubZoneMusic);
  }

  // --- Texts of a success (string ids, 0 for none), for the dialogue's
  // event queue ---
  bool NPCDisplaysTutorialText() const;
  bool NPCDisplaysFanfareText() const;
  void SetUpFirstTimeTutorialText();
  std::uint32_t GetFirstTimeTutorialTitleText() const;
  std::uint32_t GetFirstTimeTutorialText() const;
  void MarkFirstTimeTutorialTextAsSeen();
  std::uint32_t GetFanfareText() const;
  // The money reward of a business or racket, appended by the language's
  // rule.
  void AppendRewardsAsNecessary(String& text) const;

  SafePtr<NPC> m_pNpc;  // the owner
  std::uint32_t m_hF2FAudioStream = 0;
  float m_fUntilNextF2FUpdate = 0.0f;
  float m_fF2FDialogTimer = 0.0f;
  float m_fF2FPostureTimer = 0.0f;
  float m_fF2FIndirectPressureTimer = 0.0f;
  float m_fEmotionalState = 1.0f;
  float m_fPressureAtLastF2F = 0.0f;
  std::int32_t m_FaceToFaceBodyAnimation = 0;
  std::uint32_t m_dialogFlags = 0;
  std::uint32_t m_subtitleSessionNumber = 0;
  VoiceoverPlaybackInstance* m_pPlaybackInstance = nullptr;  // not owned
  std::int32_t m_lastAnimPlayed;
  const Common::guid128_t* m_pPendingVoiceoverGuid = nullptr;  // the line waiting for permission
  Common::guid128_t m_pendingGuid{0, 0, 0, 0};  // its asset, read from the tree
  const char* m_pPendingVoiceoverSubtitle = nullptr;           // into the tree

  // Calls made of it, counted for the callers' tests.
  int m_f2fStarts = 0;
  int m_emotionUpdates = 0;
  int m_largeRadiusEntries = 0;
  int m_largeRadiusExits = 0;
  int m_broadcastRadiusEntries = 0;
  int m_broadcastRadiusExits = 0;
  int m_treeLoads = 0;
  int m_treeUnloads = 0;
};

}  // namespace TULM::Modules
