#pragma once
// A thrown object's attack: who threw what, how hard and from where. The
// flight and the blow it deals come with the weapon rules; until then an
// executed attack is recorded so that its thrower can be followed.
#include <cstdint>

#include "engine/core/vector.h"

namespace TULM::Framework {
class Entity;
}

namespace TULM::WeaponUtils {

class ThrowableAttack {
 public:
  ThrowableAttack(Framework::Entity* attacker, Framework::Entity* weapon, std::uint32_t damageType, float force,
                  float damage, const ZwV3d& position, const ZwV3d& forward, const ZwV3d& right, const ZwV3d& up,
                  float spin, float lift, std::uint32_t count)
      : m_pAttacker(attacker),
        m_pWeapon(weapon),
        m_damageType(damageType),
        m_force(force),
        m_damage(damage),
        m_position(position),
        m_forward(forward),
        m_right(right),
        m_up(up),
        m_spin(spin),
        m_lift(lift),
        m_count(count) {}
  void Execute() const;

  Framework::Entity* m_pAttacker;
  Framework::Entity* m_pWeapon;
  std::uint32_t m_damageType;
  float m_force, m_damage;
  ZwV3d m_position, m_forward, m_right, m_up;
  float m_spin, m_lift;
  std::uint32_t m_count;

};

// The attacks executed so far and the last of them.
inline int g_numThrowableAttacks = 0;
inline ThrowableAttack g_lastThrowableAttack{nullptr, nullptr, 0, 0.0f, 0.0f, ZwV3d{0.0f, 0.0f, 0.0f},
                                             ZwV3d{0.0f, 0.0f, 0.0f}, ZwV3d{0.0f, 0.0f, 0.0f},
                                             ZwV3d{0.0f, 0.0f, 0.0f}, 0.0f, 0.0f, 0};

inline void ThrowableAttack::Execute() const {
  g_lastThrowableAttack = *this;
  ++g_numThrowableAttacks;
}

}  // namespace TULM::WeaponUtils
