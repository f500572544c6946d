#pragma once
// The action spots placed for the player: a phone that rings, a spot to
// plant a bomb or dynamite at, and a generic spot that sends its designer
// message. Only what the player's actionable search reads is held so far:
// their settings and on/off state. Their trigger spheres, attribute
// sections, ringing and target registration come with the spots' own work.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/entity.h"

namespace TULM::Modules {

class CSABase : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("CSABase");
  explicit CSABase(const PXD::CAttributePacket& packet) : Entity(packet, kDefaultLinkPriority) {}
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return Entity::QueryInterface(interfaceId, out);
  }
};

class CSAPhone : public CSABase {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("CSAPhone");
  static_assert(kClassId == 0x8136EC1D);
  explicit CSAPhone(const PXD::CAttributePacket& packet) : CSABase(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new CSAPhone(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return CSABase::QueryInterface(interfaceId, out);
  }

  bool m_bIsActivated = false;
  bool m_bReceiverPickedUp = false;
  // The receiver prop the player lifts.
  SafePtr<Framework::Entity> m_pReceiver;
  float m_phoneRingDistanceSq = 100.0f;
  float m_maxYDelta = 2.75f;
};

class CSAPlant : public CSABase {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("CSAPlant");
  static_assert(kClassId == 0x346D561A);
  enum PlantType : std::uint32_t { TYPE_BOMB = 0, TYPE_DYNAMITE = 1 };
  // m_flags.
  static constexpr std::uint32_t kFlagActivated = 0x1;
  static constexpr std::uint32_t kFlagTargetRegistered = 0x2;
  static constexpr std::uint32_t kFlagPlanted = 0x4;
  // The item types of the two explosives.
  static constexpr std::uint8_t kItemTypeBomb = 44;
  static constexpr std::uint8_t kItemTypeDynamite = 45;

  explicit CSAPlant(const PXD::CAttributePacket& packet) : CSABase(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new CSAPlant(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return CSABase::QueryInterface(interfaceId, out);
  }

  std::uint32_t m_flags = kFlagActivated;
  PlantType m_PlantType = TYPE_BOMB;
  float m_PlantTimer = 10.0f;
  float m_PlantDistance = 10.0f;
  float m_PlantAngle = 6.2831855f;
};

class GenericCSA : public CSABase {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("GenericCSA");
  static_assert(kClassId == 0x1EA6B19A);
  // m_flags.
  static constexpr std::uint32_t kFlagDeactivated = 0x1;

  explicit GenericCSA(const PXD::CAttributePacket& packet) : CSABase(packet) {}
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new GenericCSA(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return CSABase::QueryInterface(interfaceId, out);
  }
  virtual void Activate() { m_flags &= ~kFlagDeactivated; }
  void DeActivate() override { m_flags |= kFlagDeactivated; }

  // Name hash of the prompt's text key.
  std::uint32_t m_CSAStringID = 0;
  float m_ActionableDistance = 1.5f;
  float m_ActionableAngle = 1.5707964f;
  std::uint32_t m_flags = 0;
};

}  // namespace TULM::Modules
