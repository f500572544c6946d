#pragma once
// A breakable object placed in the world, as the player's machines use it
// so far: its flags, the count of those taking it as a target, where the
// player grabs it, and being picked up and dropped. Breaking, its damage
// states and its rewards come with the destructibles' own work.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/entity.h"

namespace TULM::Modules {

class Destructible : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Destructible");
  // m_destructibleFlags.
  static constexpr std::uint32_t kFlagDisposable = 0x400;    // can be picked up
  static constexpr std::uint32_t kFlagSpent = 0x800;
  static constexpr std::uint32_t kFlagTargetable = 0x8000;
  static constexpr std::uint32_t kFlagTargeted = 0x10000;    // registered as a target
  static constexpr std::uint32_t kFlagPickedUp = 0x20000;

  explicit Destructible(const PXD::CAttributePacket& packet) : Entity(packet, 0) {}
  ~Destructible() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new Destructible(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return Entity::QueryInterface(interfaceId, out);
  }
  float GetHealth() const override { return m_health; }

  // One more taker of the object as a target: the first sets kFlagTargeted
  // and registers it with the targeting manager (0); later ones return 1.
  int TargetAddRef();
  // One taker fewer: at 0 kFlagTargeted is cleared (0, the targeting
  // manager drops it at its next batch deregistration); otherwise 1. No
  // count goes below 0.
  int TargetDecRef();
  int GetTargetRefCount() const { return m_targetRefCount; }
  // Out of the targets at once, whatever the count.
  void RemoveDestructibleAsTarget();

  // Where the player takes hold of it: its position raised by the grab
  // height.
  ZwV3d GetGrabPosition() const;
  void SetPickedUp() { m_destructibleFlags |= kFlagPickedUp; }
  // Let go at `pos`, no longer held.
  void Drop(const ZwV3d& pos);

  // Shown broken, or whole again, without effects or rewards; the
  // destructibles' own work gives these their models.
  void SilentDestroy() { m_destructibleFlags |= kFlagSpent; }
  void SilentRestore() { m_destructibleFlags &= ~kFlagSpent; }
  bool IsSpent() const { return (m_destructibleFlags & kFlagSpent) != 0; }

  std::uint32_t m_destructibleFlags = 0;
  // The building it belongs to (command 10 of its section: the 32-bit sum
  // of the id's first two words); 0 = none.
  TULM::Common::guid32_t m_buildingGuid{0};
  float m_health = 1.0f;
  float m_grabHeight = 0.0f;

 private:
  int m_targetRefCount = 0;
};

}  // namespace TULM::Modules
