#pragma once
// The game's characters as other subsystems see them. Class-wide state that
// the level services set: the handles of the eleven family groups reserved
// for each level, indexed by family type (0 none, 1 Vantorre, 2 Maldessi,
// 3 Ostarro, 4 Pelizzo, 5 Rubecca, 6 Zuzuzav, 7 criminal, 8 innocent, 9 law,
// 10 worker). The characters themselves arrive with their subsystem: until
// then no object answers the sentient interface, so nothing found in a
// probe or a query counts as a character.
#include <cstdint>

#include "engine/core/vector.h"
#include "framework/core/base.h"

namespace TULM::Vehicles {
class BaseVehicle;
}

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class Gun;
class Item;
class Sentient;

// A character's hold on another (a grab or a strangle).
struct GrabInfo {
  Sentient* m_pGrabbedSentient = nullptr;
  std::int32_t m_grabType = 0;
  ZwV3d m_grabPosition{0.0f, 0.0f, 0.0f};
};

// A character's part in a paired animation.
struct PairedInfo {
  std::int32_t m_MasterState = 0;
};

class Sentient {
 public:
  static constexpr std::uint32_t kInterfaceId = 0x55859EFA;  // "Sentient"
  static constexpr int kNumFamilies = 11;
  static inline int m_familyHandles[kNumFamilies] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};

  Sentient() = default;
  virtual ~Sentient() = default;
  Sentient(const Sentient&) = delete;
  Sentient& operator=(const Sentient&) = delete;

  // The vehicle the character sits in, or null.
  Vehicles::BaseVehicle* GetVehicle() const { return nullptr; }
  // The gun in hand, or null.
  virtual Gun* GetActiveGun() const { return nullptr; }
  // The entity lies within range of the character.
  virtual bool CheckEntityRange(const Framework::Entity*, float) const { return false; }
  virtual bool IsStranglerEquipped() const { return false; }
  virtual float GetHealth() const { return m_health; }

  float m_health = 0.0f;
  std::uint32_t m_behaviorFlags[2] = {0, 0};
  std::int8_t m_posture = 0;  // execution variant, 0 to 4
  Framework::Entity* m_EOITarget = nullptr;
  GrabInfo* m_pGrabInfo = nullptr;
  PairedInfo* m_pPairedInfo = nullptr;
  Item* m_pActiveItem = nullptr;
  float m_trackMaxDistance = 0.0f;

  // Who answers the sentient interface for an object. Unset until the
  // characters arrive, so no object is a sentient; tests set it to put their
  // own characters behind objects.
  using Lookup = Sentient* (*)(const Framework::Base* object);
  static inline Lookup s_lookup = nullptr;
};

// The combatant group of each family, indexed as the family groups.
class CombatNPC {
 public:
  static inline int m_combatantHandles[Sentient::kNumFamilies] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
};

}  // namespace TULM::Modules

namespace TULM::Framework {

// No object is a sentient yet (unless a test set the lookup): doors always
// have room to close and the gesture preconditions on characters are false.
template <>
inline ::TULM::Modules::Sentient* _QueryInterface<::TULM::Modules::Sentient>(Base* object, std::uint32_t) {
  const ::TULM::Modules::Sentient::Lookup lookup = ::TULM::Modules::Sentient::s_lookup;
  return object != nullptr && lookup != nullptr ? lookup(object) : nullptr;
}

}  // namespace TULM::Framework
