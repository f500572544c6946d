#pragma once
// Placed level-script objects around carried items: the equip command gives
// a character up to four kinds of item (and can put the first in hand) when
// its message arrives; the inventory test answers whether the player
// carries an item of a slot with at least so many rounds or items.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"

namespace TULM::Modules {

class Item;

class EquipCommand : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("EquipCommand");
  static_assert(kClassId == 0xCA5CCA5Bu);
  enum : std::uint32_t {
    kCmdTargetName = 0,
    kCmdFlags = 1,
    kCmdEquipTarget = 2,
    kCmdItem0 = 3,
    kCmdItem1 = 4,
    kCmdQuantity0 = 5,
    kCmdQuantity1 = 6,
  };
  // m_flags.
  static constexpr std::uint32_t kFlagEquipFirst = 0x1;
  static constexpr std::uint32_t kFlagKeepFanfare = 0x2;
  static constexpr std::uint32_t kFlagNoDuplicates = 0x4;
  static constexpr unsigned int kNumInfos = 4;
  // The most of one kind given to a character other than the player (the
  // player's own slot maximum caps the player's).
  static constexpr std::uint32_t kMaxQuantityOthers = 99;

  struct Info {
    Common::guid128_t m_item{0, 0, 0, 0};
    std::uint32_t m_quantity = 0;
  };

  explicit EquipCommand(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~EquipCommand() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // Runs the command once.
  void Equip();

  PXD::CEventId m_targetName;
  Common::guid128_t m_equipTarget{0, 0, 0, 0};
  Info m_infoArr[kNumInfos];
  std::uint32_t m_flags = 0;
};

// The slot a TestPlayerInventory looks at.
enum InventoryTestType : std::uint32_t {
  ITEM_REVOLVER = 0,
  ITEM_PISTOL = 1,
  ITEM_MAGNUM = 2,
  ITEM_TOMMYGUN = 3,
  ITEM_SHOTGUN = 4,
  ITEM_MELEE = 5,
  ITEM_MOLOTOV = 6,
  ITEM_DYNAMITE = 7,
  ITEM_BOMB = 8,
  ITEM_STRANGLER = 9,
  InventoryTestType_MAX_VALUE = 10,
};

class TestPlayerInventory : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("TestPlayerInventory");
  static_assert(kClassId == 0x7C41A929u);
  enum : std::uint32_t {
    kCmdInputEvent = 0,
    kCmdStopEvent = 1,
    kCmdSuccessEvent = 2,
    kCmdFailureEvent = 3,
    kCmdFlags = 4,
    kCmdTestType = 5,
    kCmdMinAmmo = 6,
  };
  static constexpr std::uint32_t kFlagRepeat = 0x1;

  explicit TestPlayerInventory(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~TestPlayerInventory() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool DoTest() const;

  InventoryTestType m_inventoryTestType = ITEM_REVOLVER;
  std::uint32_t m_flags = 0;
  std::uint32_t m_minAmmoCount = 0;
  PXD::CEventId m_inputEvent;
  PXD::CEventId m_stopEvent;
  PXD::CEventId m_outputSuccessEvent;
  PXD::CEventId m_outputFailureEvent;
};

}  // namespace TULM::Modules
