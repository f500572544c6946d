#pragma once
// The state the UI keeps across levels and in the save game (player name,
// displayed rank, the seven game options, the player-set map marker, map
// filters, clothing status, family-tree progress), the UI pseudo-rank, the
// placed family-tree status entity.
#include <cstdint>
#include <map>

#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "framework/core/persistable_registry.h"

namespace TULM::UI {

enum eClothingItemStatus : std::int32_t {
  kCIS_Unknown = 0,
  kCIS_Locked = 1,
  kCIS_Unlocked = 2,
  kCIS_Purchased = 3,
};

// The saved block's layout (big-endian words).
namespace UIGameDataBlock {
inline constexpr std::uint32_t kSize = 1116;
inline constexpr std::uint32_t kMaxClothing = 128;
inline constexpr std::uint32_t kClothingCount = 0;
inline constexpr std::uint32_t kClothingRecords = 4;
inline constexpr std::uint32_t kClothingRecordSize = 8;
inline constexpr std::uint32_t kName = 1028;
inline constexpr std::uint32_t kNameSize = 64;
inline constexpr std::uint32_t kPseudoRank = 1092;
inline constexpr std::uint32_t kOptionBits = 1093;
inline constexpr std::uint32_t kMusicVolume = 1094;
inline constexpr std::uint32_t kEffectsVolume = 1095;
inline constexpr std::uint32_t kSensitivity = 1096;
inline constexpr std::uint32_t kMarkerVisible = 1097;
inline constexpr std::uint32_t kCheckpoint = 1098;
inline constexpr std::uint32_t kMarkerX = 1100;
inline constexpr std::uint32_t kMarkerZ = 1104;
inline constexpr std::uint32_t kFamilyTreeStatus = 1108;
inline constexpr std::uint32_t kFamilyTreeTarget = 1112;
}  // namespace UIGameDataBlock

// The rank the menus show (0 to 7) and the game rank (0 to 5).
unsigned int ConvertGameRankToUIPseudoRank(unsigned int gameRank);
// The same with the two deciding scores given (0 when missing).
unsigned int ConvertGameRankToUIPseudoRank(unsigned int gameRank, float enforcerScore, float donNycScore);
unsigned int ConvertUIPseudoRankToGameRank(unsigned int pseudoRank);
const char* UIGetPseudoRankName(unsigned int pseudoRank);

class UIPersistableGameData : public Framework::IPersistable, public Singleton<UIPersistableGameData> {
 public:
  // Key of checkpoints (category 1) and of saves (category mask 7).
  static constexpr std::uint32_t kCheckpointKey = 0x9B3993E9;
  static constexpr std::uint32_t kSaveKey = 0xFB613C27;
  static constexpr std::uint32_t kCheckpointCategories = 1;
  static constexpr std::uint32_t kSaveCategories = 7;
  // Option bits: set means off.
  static constexpr std::uint8_t kYawNotInverted = 0x01;
  static constexpr std::uint8_t kPitchNotInverted = 0x02;
  static constexpr std::uint8_t kRumbleOff = 0x04;
  static constexpr std::uint8_t kSubtitlesOn = 0x40;
  static constexpr int kNumOptions = 7;
  // Scores that pick the two extra pseudo-ranks.
  static constexpr std::uint32_t kEnforcerScore = 0x7589BA59;
  static constexpr std::uint32_t kDonNycScore = 0x41B35EFF;

  // Registers under both keys with the registry when it exists.
  UIPersistableGameData();
  ~UIPersistableGameData() override;
  UIPersistableGameData(const UIPersistableGameData&) = delete;
  UIPersistableGameData& operator=(const UIPersistableGameData&) = delete;

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  // Options 0-6; other indices read 0 and set nothing.
  int GetGameOptionImpl(int index) const;
  void SetGameOptionImpl(int index, int value);
  // Applies every option to its system (only with a player).
  void RedeployOptions();

  void SetSubtitleVisibility(bool visible) { SetGameOptionImpl(6, visible ? 1 : 0); }
  bool GetSubtitleVisibility() const { return GetGameOptionImpl(6) != 0; }

  // Statuses never go down.
  void SetClothingItemStatus(const char* name, eClothingItemStatus status);
  eClothingItemStatus GetClothingItemStatus(const char* name) const;
  void ClearClothingManager() { m_clothingMgr.clear(); }
  std::size_t GetNumClothingItems() const { return m_clothingMgr.size(); }

  void SetPlayerSettableBlip(bool visible, float x, float z);
  // Shows or turns off the HUD's player-set marker.
  void SetHudPlayerSettableMarker();

  // The game rank of the stored pseudo-rank.
  int GetPlayerRank() const { return static_cast<int>(ConvertUIPseudoRankToGameRank(m_PlayerUIPseudoRank)); }
  // The name as a movie gives it: at most 63 characters are kept, so it fits the saved field.
  void SetPlayerName(const char* name);
  const String& GetPlayerName() const { return m_PlayerName; }

  void SetFamilyTreeStatus(unsigned int node, bool done);

  String m_PlayerName;
  std::uint8_t m_PlayerUIPseudoRank = 0;
  std::uint8_t m_OptionsBits = 0;
  std::uint8_t m_MusicVolume = 10;
  std::uint8_t m_EffectsVolume = 10;
  std::uint8_t m_DPDSensitivity = 0;
  bool m_IsPlayerSettableBlipVisible = false;
  float m_PlayerSettableBlipPosX = 0.0f;
  float m_PlayerSettableBlipPosZ = 0.0f;
  float m_MapScale = 1.0f;
  std::uint8_t m_MapMarkerVisibility = 0xFF;
  std::multimap<std::uint32_t, eClothingItemStatus> m_clothingMgr;
  std::uint32_t m_FamilyTreeStatus = 0;
  std::uint32_t m_FamilyTreeCurrentTarget = 0;

 private:
  void SetMixAttenuation(const char* channel, std::uint8_t volume);
};

// Placed entity: marks its family-tree node current or done on messages.
class UIFamilyTreeStatus : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("UIFamilyTreeStatus");
  enum Command : std::uint32_t {
    kNodeId = 0,
    kCurrentTargetMessage = 1,
    kTargetDeceasedMessage = 2,
  };

  explicit UIFamilyTreeStatus(const PXD::CAttributePacket& packet);
  ~UIFamilyTreeStatus() override;
  UIFamilyTreeStatus(const UIFamilyTreeStatus&) = delete;
  UIFamilyTreeStatus& operator=(const UIFamilyTreeStatus&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  std::uint32_t m_NodeId = 0;
  PXD::CEventId m_CurrentTargetEvent;
  PXD::CEventId m_TargetDeceasedEvent;
};

}  // namespace TULM::UI
