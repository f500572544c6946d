#pragma once
// A building the player can own, as the player's actionable search and the
// shopping machine read it so far: its state, price, venue, the for-sale
// sign the buy prompt is shown at and its sale. Its attribute section,
// markers and the manager's slots come with the safehouses' own work.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "modules/item/item.h"

namespace TULM::Modules {

class SafeHouse : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("SafeHouse");
  enum State : std::uint32_t { STATE_UNSET = 0, STATE_HIDDEN = 1, STATE_FOR_SALE = 2, STATE_OWNED = 3 };

  explicit SafeHouse(const PXD::CAttributePacket& packet) : Entity(packet, kDefaultLinkPriority) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new SafeHouse(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return Entity::QueryInterface(interfaceId, out);
  }

  // Up for sale with its sign standing.
  bool IsForSale() const { return m_state == STATE_FOR_SALE && m_pForSaleSign.Get() != nullptr; }
  Item* GetForSaleSign() const { return m_pForSaleSign.Get(); }
  void SetForSaleSign(Item* sign) { m_pForSaleSign = sign; }
  // Only asked while a sign exists.
  ZwV3d GetForSaleSignPosition() const { return m_pForSaleSign.Get()->GetPosition(); }

  // The player's money reaches the price.
  bool CanBeBought() const;
  // Bought: the house is the player's (its purchase score event, when it
  // has one, is issued).
  void Sold();

  std::uint32_t m_safeHouseIndex = 25;
  std::uint32_t m_state = STATE_HIDDEN;
  std::int32_t m_price = 0;
  std::uint32_t m_venueID = 0;
  std::uint32_t m_purchaseScoreEvent = 0;
  SafePtr<Item> m_pForSaleSign;
};

}  // namespace TULM::Modules
