#pragma once
// Ammunition kinds and the rounds a character carries of each.
#include <cstdint>

#include "foundation/hash.h"

namespace TULM::Modules {

enum AmmoType : std::int32_t {
  AMMO_TYPE_NONE = -1,
  AMMO_TYPE_DEFAULT = 0,
  AMMO_TYPE_PISTOL = 1,
  AMMO_TYPE_MAGNUM = 2,
  AMMO_TYPE_TOMMYGUN = 3,
  AMMO_TYPE_SHOTGUN = 4,
  AMMO_NUM_TYPES = 5,
};

class AmmoStore {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("AmmoStore");

  virtual ~AmmoStore() = default;

  // A type outside 0-4 holds nothing and takes nothing.
  std::uint32_t GetAmmo(AmmoType type) const { return Valid(type) ? m_AmmoAmntsArr[type] : 0u; }
  void SetAmmo(AmmoType type, std::uint32_t n) {
    if (Valid(type)) m_AmmoAmntsArr[type] = n;
  }
  void AddAmmo(AmmoType type, std::uint32_t n) {
    if (Valid(type)) m_AmmoAmntsArr[type] += n;
  }
  // Never below 0, whatever is asked.
  void UseAmmo(AmmoType type, std::uint32_t n) {
    if (Valid(type)) m_AmmoAmntsArr[type] = n < m_AmmoAmntsArr[type] ? m_AmmoAmntsArr[type] - n : 0u;
  }

  std::uint32_t m_AmmoAmntsArr[AMMO_NUM_TYPES] = {0, 0, 0, 0, 0};

 private:
  static bool Valid(AmmoType type) { return type >= AMMO_TYPE_DEFAULT && type < AMMO_NUM_TYPES; }
};

}  // namespace TULM::Modules
