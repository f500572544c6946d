/*
 * Holds one item for sale and finds its texts. HandleAttributes stores the type, prices, level and
 * spawn GUID; the two text getters then pass type and level to GetStringIDs, which reads the base
 * table for level 0 and the upgrade table above it. Text ids are looked up on each call, so they
 * follow any change of those two fields.
 */
#include "modules/npc/designer_controls/sell_item.h"

#include "framework/core/attribute_packet.h"
#include "modules/sentient/sentient.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

using Ids = std::pair<std::uint32_t, std::uint32_t>;

// Indexed directly by the item type's number, so the rows must stay in that order. A 0 in second
// place leaves the item without a description id.
constexpr Ids g_BaseStringIDs[] = {
    {0x5204387C, 0},          {0x520237FA, 0x7394E374}, {0x520237FF, 0x7394E379}, {0x52033839, 0x7395E3B3},
    {0x5203383D, 0x7395E3B7}, {0x5203383F, 0x7395E3B9}, {0x52043879, 0x7396E3F3}, {0x5204387B, 0x7396E3F5},
    {0x5204387A, 0x7396E3F4}, {0x8564F751, 0},          {0x378EF26F, 0},
};

// Five firearm rows a level, levels 1 to 4 (the fourth block is empty).
constexpr Ids g_UpgradeStringIDs[] = {
    {0x520237FB, 0x7394E375}, {0x52023800, 0x7394E37A}, {0x5203383A, 0x7395E3B4}, {0x5203383E, 0x7395E3B8},
    {0x52033840, 0x7395E3BA},  // level 1
    {0x520237FE, 0x7394E378}, {0x52033838, 0x7395E3B2}, {0x5203383B, 0x7395E3B5}, {0x5203383C, 0x7395E3B6},
    {0x52043876, 0x7396E3F0},  // level 2
    {0x520237FD, 0x7394E377}, {0x52033837, 0x7395E3B1}, {0x520538B5, 0x7397E42F}, {0x520538B6, 0x7397E430},
    {0x52043877, 0x7396E3F1},  // level 3
    {0, 0},                   {0, 0},                   {0, 0},                   {0, 0},
    {0, 0},  // level 4
};

// Taken from the tables, so the bounds checks follow when rows are added.
constexpr std::uint32_t kNumBase = sizeof(g_BaseStringIDs) / sizeof(g_BaseStringIDs[0]);
constexpr std::uint32_t kNumUpgrade = sizeof(g_UpgradeStringIDs) / sizeof(g_UpgradeStringIDs[0]);

}  // namespace

std::pair<std::uint32_t, std::uint32_t> GetStringIDs(SellItemType type, unsigned level) {
  // A negative type turns into a huge unsigned number and so fails the range checks below.
  const std::uint32_t t = static_cast<std::uint32_t>(type);
  if (level == 0) return t < kNumBase ? g_BaseStringIDs[t] : Ids{0, 0};
  // Only firearms have upgrade rows; anything else, or a level past the
  // table, names nothing.
  if (t < SELL_REVOLVER || t > SELL_SHOTGUN || level > SellItem::kMaxUpgradeLevel) return {0, 0};
  // Each level has five rows, for types 1 to 5: type 3 at level 2 gives 1 * 5 + 3 - 1 = 7. Level 4
  // lands on rows 15 to 19, whose ids are 0.
  const std::uint32_t row = (level - 1) * 5 + t - 1;
  return row < kNumUpgrade ? g_UpgradeStringIDs[row] : Ids{0, 0};
}

bool SellItem::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

std::uint32_t SellItem::GetItemText() const { return GetStringIDs(m_itemType, m_upgradeLevel).first; }
std::uint32_t SellItem::GetItemDescriptionText() const { return GetStringIDs(m_itemType, m_upgradeLevel).second; }

void SellItem::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdItemType: m_itemType = static_cast<SellItemType>(it->GetAs_s32()); break;
      case kCmdPrice: m_fPrice = it->GetAs_f32(); break;
      case kCmdAmmoPrice: m_fAmmoPrice = it->GetAs_f32(); break;
      case kCmdUpgradeLevel: {
        // Stored one lower; 0 would wrap and levels past the tables name
        // nothing, so both leave a seller that sells nothing.
        const std::uint32_t v = it->GetAs_u32();
        // Data 1 to 5 becomes level 0 to 4; 0 and anything from 6 up is refused. The invalid level
        // also makes GetStringIDs return 0 for both ids.
        if (v < 1 || v - 1 > kMaxUpgradeLevel) {
          Sentient::ReportChannel().Print("SellItem: upgrade level %u refused, the seller sells nothing\n", v);
          m_upgradeLevel = kInvalidUpgradeLevel;
        } else {
          m_upgradeLevel = v - 1;
        }
        break;
      }
      case kCmdSpawnItem: m_spawnItemGUID = it->GetAs_PXDGUID(); break;
      default: break;
    }
  }
}

}  // namespace TULM::Modules
