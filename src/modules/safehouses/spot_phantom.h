#pragma once
// The small trigger sphere of a safehouse or an action spot: layer 10,
// system group 31 and the owner's run-time id, so that the player's
// collidable scan finds the owner.
#include "framework/core/entity.h"

class hkSimpleShapePhantom;

namespace TULM::Modules {

class SpotPhantom {
 public:
  SpotPhantom() = default;
  ~SpotPhantom();
  SpotPhantom(const SpotPhantom&) = delete;
  SpotPhantom& operator=(const SpotPhantom&) = delete;

  // Once: a sphere of half the length of the owner's first axis at its
  // position, with no rotation.
  void Create(Framework::Entity& owner);
  void Activate();
  void DeActivate();
  void Move(const ZwV3d& position);
  bool Exists() const { return m_pPhantom != nullptr; }
  bool IsInWorld() const;

 private:
  hkSimpleShapePhantom* m_pPhantom = nullptr;
};

}  // namespace TULM::Modules
