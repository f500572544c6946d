#pragma once
// The action spots placed for the player: a phone that rings and can be
// answered, a spot to plant a bomb or dynamite at, and a generic spot that
// sends its designer message. Each has a small trigger sphere so that the
// player's collidable scan finds it; the player's states carry the actions
// out.
#include <cstdint>

#include "effects/core/vfx_handle.h"
#include "effects/core/vfx_name.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "modules/safehouses/spot_phantom.h"

namespace TULM::Modules {

class Player;

class CSABase : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("CSABase");
  explicit CSABase(const PXD::CAttributePacket& packet) : Entity(packet, kDefaultLinkPriority) {}
  ~CSABase() override = default;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override { Entity::HandleEvents(msg); }
  bool Touch(Entity*, int, const hkRootCdPoint&) override { return true; }

  void CreatePhantom() { m_phantom.Create(*this); }
  void ActivatePhantom() { m_phantom.Activate(); }
  void DeActivatePhantom() { m_phantom.DeActivate(); }
  void MovePhantom(const ZwV3d& p) { m_phantom.Move(p); }
  bool HasPhantom() const { return m_phantom.Exists(); }

 private:
  SpotPhantom m_phantom;
};

class CSAPhone : public CSABase {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("CSAPhone");
  static_assert(kClassId == 0x8136EC1D);
  enum : std::uint32_t {
    kCmdActivateEvent = 0,
    kCmdDeactivateEvent = 1,
    kCmdActivated = 2,
    kCmdReceiver = 3,
    kCmdRingDistance = 4,
    kCmdMaxYDelta = 5,
  };
  static constexpr std::uint32_t kRingIntervalMs = 5000;
  static constexpr std::uint32_t kRingsPerBurst = 4;
  static constexpr const char* kRingSound = "sx_glb_phn_ring_01.emx";

  explicit CSAPhone(const PXD::CAttributePacket& packet);
  ~CSAPhone() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new CSAPhone(packet); }
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // One step of the ring logic, on every running tick.
  void RingIfNeeded();

  std::uint8_t m_bIsActivated = 0;
  std::uint8_t m_bReceiverPickedUp = 0;
  std::uint32_t m_nextRingTime = 0;
  std::uint32_t m_hRingAudio = 0;
  Common::guid128_t m_receiverGUID;
  SafePtr<Framework::Entity> m_pReceiver;
  SafePtr<Player> m_pPlayer;
  float m_phoneRingDistanceSq = 100.0f;
  float m_maxYDelta = 2.75f;
  std::uint32_t m_playerProximityCheckFrame = 0;
  std::uint32_t m_ringCount = 0;
  PXD::CEventId m_CSAPhoneActivateEvent;
  PXD::CEventId m_CSAPhoneDeactivateEvent;

 private:
  void PostSpawn();
  PXD::CEventId m_postSpawn;
  PXD::CEventId m_runningTick;
};

class CSAPlant : public CSABase {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("CSAPlant");
  static_assert(kClassId == 0x346D561A);
  enum PlantType : std::uint32_t { TYPE_BOMB = 0, TYPE_DYNAMITE = 1 };
  enum : std::uint32_t {
    kCmdActivateEvent = 0,
    kCmdDeactivateEvent = 1,
    kCmdArmEvent = 2,
    kCmdSuccessEvent = 3,
    kCmdFailureEvent = 4,
    kCmdActivated = 5,
    kCmdPlantType = 6,
    kCmdPlantTimer = 7,
    kCmdPlantDistance = 8,
    kCmdPlantAngle = 9,
    kCmdVFX = 10,
  };
  // m_flags.
  static constexpr std::uint32_t kFlagActivated = 0x1;
  static constexpr std::uint32_t kFlagTargetRegistered = 0x2;
  static constexpr std::uint32_t kFlagPlanted = 0x4;
  // The item types of the two explosives.
  static constexpr std::uint8_t kItemTypeBomb = 44;
  static constexpr std::uint8_t kItemTypeDynamite = 45;
  // The target type the spot registers as.
  static constexpr std::uint32_t kTargetTypeShootable = 1;

  explicit CSAPlant(const PXD::CAttributePacket& packet);
  ~CSAPlant() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new CSAPlant(packet); }
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void SpawnVFX();
  void StopVFX();
  void RegisterCSATarget();
  void RemoveCSATarget();
  // The target-score rule for a player: -1 unless the player has the
  // spot's explosive drawn.
  static void ModifyTargetScore(const Player* player, std::uint32_t plantType, float& score);

  Fulgor::VFXGUID m_VFXguid;
  Fulgor::VFXHandle m_VFXHandle;
  std::uint32_t m_flags = kFlagActivated;
  PlantType m_PlantType = TYPE_BOMB;
  float m_PlantTimer = 10.0f;
  float m_PlantDistance = 10.0f;
  float m_PlantAngle = 6.2831855f;
  PXD::CEventId m_CSAPlantActivateEvent;
  PXD::CEventId m_CSAPlantDeactivateEvent;
  PXD::CEventId m_CSAPlantArmEvent;
  PXD::CEventId m_CSAPlantSuccessEvent;
  PXD::CEventId m_CSAPlantFailureEvent;
};

// The score callback of the bomb spots' targeting records for the
// targeting player (always 0).
std::uint32_t TM_ModifyTargetScoreCallbackFn_CSAPlant(const Framework::Entity& target, const Player* player,
                                                     float& score);

class GenericCSA : public CSABase {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("GenericCSA");
  static_assert(kClassId == 0x1EA6B19A);
  enum : std::uint32_t {
    kCmdActivateEvent = 0,
    kCmdDeactivateEvent = 1,
    kCmdActivation = 2,
    kCmdTarget = 3,
    kCmdString = 4,
    kCmdDistance = 5,
    kCmdAngle = 6,
  };
  // m_flags.
  static constexpr std::uint32_t kFlagDeactivated = 0x1;

  explicit GenericCSA(const PXD::CAttributePacket& packet) : CSABase(packet) {}
  ~GenericCSA() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new GenericCSA(packet); }
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  virtual void Activate() { m_flags &= ~kFlagDeactivated; }
  void DeActivate() override { m_flags |= kFlagDeactivated; }
  // The player uses the spot: its message, when it has one.
  void Trigger();

  PXD::CEventId m_activate;
  PXD::CEventId m_deactivate;
  PXD::CEventId m_target;
  // Name hash of the prompt's text key.
  std::uint32_t m_CSAStringID = 0;
  float m_ActionableDistance = 1.5f;
  float m_ActionableAngle = 1.5707964f;
  std::uint32_t m_flags = 0;
};

}  // namespace TULM::Modules
