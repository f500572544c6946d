#pragma once
// A placed record of what a face-to-face seller sells: the item type, the
// unit price (and the price when the player already owns as good a gun),
// a firearm's upgrade level and the placed item spawned for the buyer.
#include <cstdint>
#include <utility>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "modules/hud/target_panel.h"

namespace TULM::Modules {

// {name text id, description text id} of an item at an upgrade level; both
// 0 for a type or level outside the tables.
std::pair<std::uint32_t, std::uint32_t> GetStringIDs(SellItemType type, unsigned level);

class SellItem : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("SellItem");
  static_assert(kClassId == 0x1123CAC5);
  static constexpr std::uint32_t kCmdItemType = 0;
  static constexpr std::uint32_t kCmdPrice = 1;
  static constexpr std::uint32_t kCmdAmmoPrice = 2;
  static constexpr std::uint32_t kCmdUpgradeLevel = 3;  // one higher on disc
  static constexpr std::uint32_t kCmdSpawnItem = 4;
  // Upgrade levels the tables know.
  static constexpr std::uint32_t kMaxUpgradeLevel = 4;
  // The level held when data gave none that is valid: nothing is sold.
  static constexpr std::uint32_t kInvalidUpgradeLevel = 0xFFFFFFFFu;

  SellItem() : Base(nullptr, 0) {}
  explicit SellItem(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~SellItem() override = default;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new SellItem(packet); }
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg&) override {}
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  std::uint32_t GetItemText() const;
  std::uint32_t GetItemDescriptionText() const;
  bool IsFirearm() const { return m_itemType >= SELL_REVOLVER && m_itemType <= SELL_SHOTGUN; }
  bool HasValidUpgradeLevel() const { return m_upgradeLevel <= kMaxUpgradeLevel; }

  float m_fPrice = 0.0f;
  float m_fAmmoPrice = 0.0f;
  std::uint32_t m_upgradeLevel = 0;
  SellItemType m_itemType = SELL_PISTOL;
  Common::guid128_t m_spawnItemGUID{0, 0, 0, 0};
};

}  // namespace TULM::Modules
