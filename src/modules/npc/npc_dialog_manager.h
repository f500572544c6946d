#pragma once
// An NPC's face-to-face dialogue manager as the dialogue reads it: its flag
// word, the pressure at the last conversation and the broadcast triggers of
// pressure. Its lines, emotions and texts are not built yet: it shows no
// tutorial or fanfare text unless a level or test sets the texts, and what
// it is asked to do is counted.
#include <cstdint>

#include "foundation/string.h"
#include "modules/weapons/ammo_store.h"

namespace TULM::Modules {

class Player;
class NPC;

class NPCDialogManager {
 public:
  explicit NPCDialogManager(NPC* npc = nullptr) : m_pNpc(npc) {}
  NPCDialogManager(const NPCDialogManager&) = delete;
  NPCDialogManager& operator=(const NPCDialogManager&) = delete;

  // Bits of m_dialogFlags.
  static constexpr std::uint32_t kBroadcastTriggered = 0x2;  // the next line reacts to the zone
  static constexpr std::uint32_t kDialogFlagBit2 = 0x4;
  static constexpr std::uint32_t kIndirectPressureLine = 0x40;
  static constexpr std::uint32_t kNearSubZoneMusic = 0x100;
  static constexpr std::uint32_t kConclusionMusic = 0x80;  // the conclusion music is to play
  static constexpr std::uint32_t kTreeRequestedClose = 0x400;  // the tree was asked for from close by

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
  // The player's line still playing when a talk ends, which the
  // character's conclusion waits for; kept until the NPCs' conversations
  // arrive.
  void AudioDependencyNotification(const void* instance, std::uint32_t stream) {
    m_dependentInstance = instance;
    m_dependentStream = stream;
  }
  const void* m_dependentInstance = nullptr;
  std::uint32_t m_dependentStream = 0;
  // A conversation starts with this character: its pressure then is kept.
  void InitializeF2F();
  int m_f2fStarts = 0;
  bool WasPressuredAtLastF2F() const;
  // The owner's building is controlled by the player's family.
  bool IsNPCBuildingVantorreControlled() const;
  // Pressure crossed the zone: the next line reacts at once.
  void TriggerBroadcast();
  // Indirect pressure opens a 20 s window and may start its line.
  void WasRecentlyIndirectlyPressured();
  void SetHasPlayedNearSubZoneMusic(bool on) {
    m_dialogFlags = on ? (m_dialogFlags | kNearSubZoneMusic) : (m_dialogFlags & ~kNearSubZoneMusic);
  }
  // The line timer (seconds; -1 runs out at its next update) and the time
  // left of the indirect-pressure window.
  float m_fF2FDialogTimer = 0.0f;
  float m_fF2FIndirectPressureTimer = 0.0f;
  float m_fPressureAtLastF2F = 0.0f;
  // Unprompted lines asked for (the conversation's lines are not built yet).
  int m_linesRequested = 0;
  void SetShouldPlayConclusionMusic(bool on) {
    m_dialogFlags = on ? (m_dialogFlags | kConclusionMusic) : (m_dialogFlags & ~kConclusionMusic);
  }

  // Texts shown after a success: string ids, 0 for none.
  bool NPCDisplaysTutorialText() const { return m_tutorialText != 0; }
  std::uint32_t GetFirstTimeTutorialTitleText() const { return m_tutorialSeen ? 0 : m_tutorialTitle; }
  std::uint32_t GetFirstTimeTutorialText() const { return m_tutorialText; }
  void MarkFirstTimeTutorialTextAsSeen() { m_tutorialSeen = true; }
  bool NPCDisplaysFanfareText() const { return m_fanfareText != 0; }
  std::uint32_t GetFanfareText() const { return m_fanfareText; }
  // The rewards of a success, appended to its text; none yet.
  void AppendRewardsAsNecessary(String&) const {}

  // The player came within or left the large radius (his search box) and
  // the character's broadcast radius; counted until the broadcasts arrive.
  void NPCEnteredLargePlayerRadius() { ++m_largeRadiusEntries; }
  void NPCExitedLargePlayerRadius() {
    ++m_largeRadiusExits;
    m_dialogFlags &= ~kTreeRequestedClose;
  }
  void NPCEnteredBroadcastPlayerRadius() { ++m_broadcastRadiusEntries; }
  void NPCExitedBroadcastPlayerRadius() { ++m_broadcastRadiusExits; }

  // The NPC's dialog tree came in or went; counted until the NPCs'
  // conversations arrive.
  void DialogTreeLoaded() { ++m_treeLoads; }
  void DialogTreeUnloaded() { ++m_treeUnloads; }
  int m_treeLoads = 0;
  int m_treeUnloads = 0;
  // The emotion update: seconds until the next one (-1 makes the next due
  // at once); an update is counted.
  void SetF2FEmotionTimer(float t) { m_fUntilNextF2FUpdate = t; }
  void UpdateF2FEmotion(float) { ++m_emotionUpdates; }
  float m_fUntilNextF2FUpdate = 0.0f;
  int m_emotionUpdates = 0;
  // Whether its own face-to-face body animation plays (none yet).
  bool IsPlayingF2FAnim() const { return m_playingF2FAnim; }
  bool m_playingF2FAnim = false;

  std::uint32_t m_dialogFlags = 0;
  NPC* m_pNpc = nullptr;  // the owner
  int m_largeRadiusEntries = 0;
  int m_largeRadiusExits = 0;
  int m_broadcastRadiusEntries = 0;
  int m_broadcastRadiusExits = 0;
  std::uint32_t m_tutorialTitle = 0;
  std::uint32_t m_tutorialText = 0;
  std::uint32_t m_fanfareText = 0;
  bool m_tutorialSeen = false;
};

}  // namespace TULM::Modules
