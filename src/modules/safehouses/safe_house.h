#pragma once
// A building the player can own: hidden, for sale (its sign, a buy trigger
// and a map marker) or owned (doors unlocked, its owned marker). Its state
// lives in the safehouse manager's slot of its index.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "modules/item/item.h"
#include "modules/safehouses/spot_phantom.h"

namespace TULM::Modules {

class Building;
class BuildingStore;

class SafeHouse : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("SafeHouse");
  enum State : std::uint32_t { STATE_UNSET = 0, STATE_HIDDEN = 1, STATE_FOR_SALE = 2, STATE_OWNED = 3 };
  enum : std::uint32_t {
    kCmdIndex = 0,
    kCmdWorldPosition = 1,
    kCmdAlwaysUnlocked = 2,
    kCmdUnlockMessage = 3,
    kCmdStartsForSale = 4,
    kCmdPrice = 5,
    kCmdForSaleMessage = 6,
    kCmdVenue = 7,
    kCmdOwnedByPlayerEvent = 8,
  };
  static constexpr std::uint32_t kNoIndex = 25;
  static constexpr std::uint32_t kPurchaseScoreEvent = 0x3FE08ABA;
  // Markers show within about 447.2 units.
  static constexpr float kMarkerRangeSq = 200000.0f;

  explicit SafeHouse(const PXD::CAttributePacket& packet);
  ~SafeHouse() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new SafeHouse(packet); }
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool Touch(Entity*, int, const hkRootCdPoint&) override { return true; }

  // Up for sale with its sign standing.
  bool IsForSale() const { return m_state == STATE_FOR_SALE && m_pForSaleSign.Get() != nullptr; }
  Item* GetForSaleSign() const { return m_pForSaleSign.Get(); }
  // Only asked while a sign exists.
  ZwV3d GetForSaleSignPosition() const { return m_pForSaleSign.Get()->GetPosition(); }
  // The player's money reaches the price.
  bool CanBeBought() const;
  // Bought: below owned, the slot becomes owned and the purchase is scored.
  void Sold();

  void SetState(std::uint32_t state);
  void LockMe(bool lock);
  void SetSignsForSale();
  void SetSignsPlayerOwned();
  void SetSignsHidden();
  void SetForSaleSign(Item* sign);
  void SetPlayerOwnedMapMarker(bool show);
  void SetForSaleMapMarker(bool show);
  void UpdateMinimapMarkers(const ZwV3d& playerPosition);
  void CreatePhantom() { m_phantom.Create(*this); }
  void ActivatePhantom() { m_phantom.Activate(); }
  void DeActivatePhantom() { m_phantom.DeActivate(); }
  void MovePhantom(const ZwV3d& p) { m_phantom.Move(p); }
  bool IsPhantomInWorld() const { return m_phantom.IsInWorld(); }
  void SetWorldPosition();
  const BuildingStore* LookupBuildingStore() const;
  void BindToBuildingStore(const BuildingStore* store);
  void AddBuilding(Building& building);
  void RemoveBuilding(Building& building);

  std::uint32_t m_safeHouseIndex = kNoIndex;
  std::uint32_t m_state = STATE_HIDDEN;
  std::int32_t m_price = 0;
  SafePtr<Item> m_pForSaleSign;
  SafePtr<Building> m_pBuilding;
  PXD::CEventId m_UnlockSafeHouseMessage;
  PXD::CEventId m_SafeHouseForSaleMessage;
  PXD::CEventId m_unlockSafeHouseEvent;
  PXD::CEventId m_safehouseOwnedByPlayerEvent;
  std::int32_t m_ForSaleMapMarkerIndex = -1;
  std::int32_t m_PlayerOwnedMapMarkerIndex = -1;
  std::uint32_t m_venueID = 0;
  std::uint32_t m_buildingGUID = 0;
  std::uint8_t m_bAlwaysUnlocked = 0;
  std::uint8_t m_bStartsForSale = 0;
  ZwV3d m_worldPosition{0.0f, 0.0f, 0.0f};

 private:
  PXD::CEventId m_gameDatabaseLoaded;
  SpotPhantom m_phantom;
};

}  // namespace TULM::Modules
