/*
 * Splits a vehicle into shared seat bookkeeping and hooks that a concrete vehicle fills in.
 * Callers get a locator from a First call and step with the matching Next call; the index
 * conversions then carry a seat locator to its slot in the table and back. Brain and vehicle each
 * hold their own side of the link, so SetAttachedBrain and AttachToVehicle are both needed to join
 * them.
 */
#pragma once
// The animated entity that carries other entities: a driver, a table of
// seats addressed by the concrete vehicle's seat locators, entry and exit
// locators tied to seats, and an attached brain that drives it. Which
// locators exist and how they map to seats is the concrete vehicle's.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/static_array.h"
#include "framework/core/animated_entity.h"

struct ZpClump;

namespace TULM::WeaponUtils {
class DamageData;
}

namespace TULM::Vehicles {

class BaseVehicle;
class WheeledVehicle;

// The logic that drives a vehicle (the game's vehicle brains implement it).
class IVehicleBrain : public TULM::Framework::Base {
 public:
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("IVehicleBrain");
  explicit IVehicleBrain(const PXD::CAttributePacket& packet) : Base(packet) {}
  // The default ignores the vehicle, so a brain that keeps it overrides this together with both
  // GetAttachedVehicle forms. Null means detach, which the vehicle sends from its destructor.
  virtual void AttachToVehicle(BaseVehicle*) {}
  virtual BaseVehicle* GetAttachedVehicle() { return nullptr; }
  virtual const BaseVehicle* GetAttachedVehicle() const { return nullptr; }
  virtual bool IsHostile(const TULM::Framework::Entity&) const { return false; }
  virtual void* GetVehicleProxy() { return nullptr; }
  virtual const void* GetVehicleProxy() const { return nullptr; }
  virtual const void* GetVehicleKnowledge() const { return nullptr; }
  virtual void* GetVehicleKnowledge() { return nullptr; }
  virtual void* GetStateMachineTree() { return nullptr; }
  // The vehicle a chase brain is after.
  virtual const BaseVehicle* GetTargetVehicle() const { return nullptr; }
};

class IVehicleDriver {
 public:
  virtual ~IVehicleDriver() = default;
  virtual void StartVehicle() {}
  virtual void StopVehicle() {}
  virtual void Update(float) {}
};

class WheeledVehicleDriver : public IVehicleDriver {
 public:
  // Keeps a reference, not ownership: the vehicle must outlive the driver object.
  explicit WheeledVehicleDriver(WheeledVehicle& vehicle) : m_vehicle(vehicle) {}
  WheeledVehicle& m_vehicle;
};

class BaseVehicle : public TULM::Framework::Animated {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("BaseVehicle");
  static constexpr int kVehicleGroupHandle = 5;

  // Names one seat, entry or exit. The id and bone are passed around together, and the concrete
  // vehicle decides what the id means.
  struct VehicleLocator {
    std::uint32_t m_LocatorID = 0;
    TULM::Framework::BoneInfo m_BoneInfo;
  };

  BaseVehicle(const PXD::CAttributePacket& packet, std::uint16_t linkPriority);
  ~BaseVehicle() override;

  virtual void ResetMotion() {}
  // True once the first attribute packet has been handled, even for a vehicle without seats.
  virtual bool IsInitialized() const { return m_BaseVehicleInitialized != 0; }
  virtual bool IsPhysicsSimEnabled() const = 0;
  virtual void UsePhysics(bool use) = 0;
  // Stores this side only and does not call the brain; the caller follows with AttachToVehicle.
  virtual void SetAttachedBrain(IVehicleBrain* brain) { m_pAttachedBrain = brain; }
  virtual float GetSpeedMPH() const = 0;
  virtual float GetSpeedKPH() const = 0;
  virtual float GetSpeedGUPS() const = 0;
  virtual void GetVelocityGUPS(ZwV3d& out) const = 0;
  virtual float GetStoppingDistanceGU() const = 0;
  virtual void GatherVehicleClumps(StaticArray<ZpClump*, 32>& out) const = 0;
  virtual bool GetFirstEntryLocator(VehicleLocator& out) const = 0;
  virtual bool GetNextEntryLocator(VehicleLocator& inOut) const = 0;
  virtual bool GetFirstSeatLocator(VehicleLocator& out) const = 0;
  virtual bool GetNextSeatLocator(VehicleLocator& inOut) const = 0;
  virtual bool CanEnterVehicle(const TULM::Framework::Entity& entity) const;
  virtual bool IsEntryLocatorUsable(const VehicleLocator&) const { return true; }
  virtual TULM::Framework::Entity* GetVehicleDriver() const { return m_pVehicleDriver; }
  virtual TULM::Framework::Entity* GetVehicleDriver() { return m_pVehicleDriver; }
  // The default ties no seat to an entry, which makes EnterVehicle refuse everyone until a
  // subclass overrides it.
  virtual bool GetEntryLocatorAssociatedSeatLocator(const VehicleLocator&, VehicleLocator&) const { return false; }
  virtual bool GetSeatLocatorAssociatedExitLocator(const VehicleLocator&, VehicleLocator&) const { return false; }
  virtual TULM::Framework::Entity* GetEntityUsingSeatLocator(const VehicleLocator& seat) const;
  virtual bool GetEntitiesCurrentSeatLocator(const TULM::Framework::Entity& entity, VehicleLocator& out) const;
  virtual unsigned int GetNumAvailableSeatLocators() const;
  virtual bool EnterVehicle(TULM::Framework::Entity& entity, bool asDriver, const VehicleLocator& entry,
                            VehicleLocator& seatOut);
  virtual bool ExitVehicle(TULM::Framework::Entity& entity, VehicleLocator& exitOut);
  virtual void ReserveEntryLocator(const VehicleLocator&) {}
  virtual void FreeEntryLocator(const VehicleLocator&) {}
  virtual void Update(float) {}
  virtual void TakeDamage(TULM::WeaponUtils::DamageData&) {}
  virtual bool AssignVehicleDriver(TULM::Framework::Entity* entity);
  virtual bool AssignSeatLocator(TULM::Framework::Entity* entity, const VehicleLocator& seat);
  // Must be the inverse of ConvertSeatIndexToSeatLocator for indices 0 to m_numSeatLocators - 1:
  // ExitVehicle turns an occupant's index into a locator and back again to clear the right slot.
  virtual bool ConvertSeatLocatorToSeatIndex(const VehicleLocator& seat, unsigned int& index) const = 0;
  virtual bool ConvertSeatIndexToSeatLocator(unsigned int index, VehicleLocator& out) const = 0;

  bool IsDamageable() const override { return true; }
  // Names Entity's version directly, so an override in Animated would be bypassed. A subclass
  // override is still reached from HandleAttributes through the virtual call.
  void SetMatrix(const ZwMatrix& matrix) override { Entity::SetMatrix(matrix); }
  void SetRotation(const ZwV3d& axis, float angle) override { Entity::SetRotation(axis, angle); }
  void SetRotation(const ZwMatrix& matrix) override { Entity::SetRotation(matrix); }
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  IVehicleBrain* GetAttachedBrain() { return m_pAttachedBrain; }
  const IVehicleBrain* GetAttachedBrain() const { return m_pAttachedBrain; }
  bool CanUseEntryLocatorAndAssociateSeatLocator(const TULM::Framework::Entity& entity,
                                                 const VehicleLocator& entry) const;
  bool IsVehicleDriver(const TULM::Framework::Entity& entity) const { return GetVehicleDriver() == &entity; }
  bool IsInVehicle(const TULM::Framework::Entity& entity) const;
  bool SwitchCurrentSeatLocator(TULM::Framework::Entity& entity, const VehicleLocator& seat);
  bool SwapSeats(TULM::Framework::Entity& a, TULM::Framework::Entity& b);
  // Also true for a locator with no matching seat, since the lookup gives null for both; test the
  // conversion as well before giving up another seat.
  bool IsSeatLocatorFree(const VehicleLocator& seat) const { return GetEntityUsingSeatLocator(seat) == nullptr; }
  unsigned int GetTotalNumSeatLocators() const { return m_numSeatLocators; }
  // Counted from the seat table: five seats with two free give 3. A driver counts only through the
  // seat he holds.
  unsigned int GetNumContainedEntities() const { return GetTotalNumSeatLocators() - GetNumAvailableSeatLocators(); }
  bool FindContainedEntities(TULM::Framework::Entity** out, int max) const;

  // Kept apart from the seat table, so changing seats does not change the driver; ExitVehicle
  // clears both.
  SafePtr<TULM::Framework::Entity> m_pVehicleDriver;
  // Owned array with one entry per seat index, null where the seat is free; allocated by
  // HandleAttributes and deleted by the destructor.
  SafePtr<TULM::Framework::Entity>* m_pEntitySeatAssignments = nullptr;
  // The concrete vehicle must set this before BaseVehicle::HandleAttributes allocates the table.
  // Raising it afterwards would let the index checks pass beyond the table's end.
  std::uint32_t m_numSeatLocators = 0;
  Common::guid128_t m_brainGUID;
  SafePtr<IVehicleBrain> m_pAttachedBrain;
  int m_BaseVehicleInitialized = 0;
};

}  // namespace TULM::Vehicles
