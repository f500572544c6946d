#pragma once
// A loaded physics resource ("HKO"): the kit's packfile data and the game's
// physics system inside it. The loader arrives with the physics resources;
// until then no resource is ever made.
#include "physkit/base.h"

class KZPhysicsSystem;

namespace TULM::Havok {

class HavokResourceHeader {
 public:
  HavokResourceHeader() = default;
  HavokResourceHeader(const HavokResourceHeader&) = delete;
  HavokResourceHeader& operator=(const HavokResourceHeader&) = delete;
  virtual ~HavokResourceHeader() = default;

  // The physics system stored in the resource (its rigid bodies and other objects).
  const KZPhysicsSystem* GetPhysicsSystem() const { return mp_PhysicsSystem; }
  KZPhysicsSystem* GetPhysicsSystem() { return mp_PhysicsSystem; }

  hkReferencedObject* mp_AllocatedData = nullptr;
  KZPhysicsSystem* mp_PhysicsSystem = nullptr;
};

}  // namespace TULM::Havok
