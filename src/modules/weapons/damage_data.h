#pragma once
// The record every hurt travels as: the payload of "iMsgDamage", sent
// straight to the object it hurts. Receivers copy what they keep.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/flags32.h"
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"
#include "framework/core/msg.h"

namespace TULM::WeaponUtils {

enum DamageType : std::int32_t {
  DAMAGE_TYPE_NONE = 0,
  DAMAGE_TYPE_HAND_TO_HAND = 1,
  DAMAGE_TYPE_GUN = 2,
  DAMAGE_TYPE_AUTOMOBILE = 3,
  DAMAGE_TYPE_EXPLOSION = 4,
  DAMAGE_TYPE_FIRE = 5,
  DAMAGE_TYPE_BURN = 6,
  DAMAGE_TYPE_OVEN = 7,
  DAMAGE_TYPE_FIRELITE = 8,
  DAMAGE_TYPE_ELECTROCUTION = 9,
  DAMAGE_TYPE_DROWN = 10,
  DamageType_MAX_VALUE = 11,
};

enum DamageLevel : std::int32_t {
  DAMAGE_LEVEL_UNDEF = 0,
  DAMAGE_LEVEL_LIGHT = 1,
  DAMAGE_LEVEL_MEDIUM = 2,
  DAMAGE_LEVEL_HEAVY = 3,
  DAMAGE_LEVEL_STUN = 4,
  DAMAGE_LEVEL_KNOCKOUT = 5,
  DAMAGE_LEVEL_MAX = 6,  // the blow is lethal
  DAMAGE_LEVEL_WINDOW = 7,
  DAMAGE_LEVEL_SLAM = 8,
  DamageLevel_MAX_VALUE = 9,
};

class DamageData : public PXD::IMsgData {
 public:
  // m_damageFlags.
  static constexpr std::uint32_t kFlagReset = 0x1;  // set by construction and Reset
  static constexpr std::uint32_t kFlagNoPainReaction = 0x2;
  static constexpr std::uint32_t kFlagNonLethal = 0x4;     // health ending at or below 0 becomes 1.0
  static constexpr std::uint32_t kFlagNoFaceToFace = 0x8;  // no face-to-face pressure from hand to hand

  // Bits of GetDamageMask, one per kind of damage.
  static constexpr std::uint32_t kMaskHandToHand = 0x1;
  static constexpr std::uint32_t kMaskGun = 0x2;
  static constexpr std::uint32_t kMaskAutomobile = 0x4;
  static constexpr std::uint32_t kMaskFire = 0x8;  // fire and oven
  static constexpr std::uint32_t kMaskExplosion = 0x10;
  static constexpr std::uint32_t kMaskFireLite = 0x40;
  static constexpr std::uint32_t kMaskElectrocution = 0x80;
  static constexpr std::uint32_t kMaskDrown = 0x100;

  DamageData() { Reset(); }

  // The mask bit of the damage's type (none and burn have none).
  std::uint32_t GetDamageMask() const {
    switch (m_type) {
      case DAMAGE_TYPE_HAND_TO_HAND: return kMaskHandToHand;
      case DAMAGE_TYPE_GUN: return kMaskGun;
      case DAMAGE_TYPE_AUTOMOBILE: return kMaskAutomobile;
      case DAMAGE_TYPE_FIRE:
      case DAMAGE_TYPE_OVEN: return kMaskFire;
      case DAMAGE_TYPE_EXPLOSION: return kMaskExplosion;
      case DAMAGE_TYPE_FIRELITE: return kMaskFireLite;
      case DAMAGE_TYPE_ELECTROCUTION: return kMaskElectrocution;
      case DAMAGE_TYPE_DROWN: return kMaskDrown;
      default: return 0;
    }
  }
  DamageData(const DamageData& other) : PXD::IMsgData() { *this = other; }
  ~DamageData() override = default;

  DamageData& operator=(const DamageData& other) {
    if (this == &other) return *this;
    m_inflictor = other.m_inflictor;
    m_inflictorLocation = other.m_inflictorLocation;
    m_origin = other.m_origin;
    m_amount = other.m_amount;
    m_type = other.m_type;
    m_level = other.m_level;
    m_boneHit = other.m_boneHit;
    m_time = other.m_time;
    m_damageFlags = other.m_damageFlags;
    return *this;
  }

  // Clears everything but the flags, which gain bit 0.
  void Reset() {
    m_inflictor.ClearSafePtr();
    m_inflictorLocation = ZwV3d{0.0f, 0.0f, 0.0f};
    m_origin = ZwV3d{0.0f, 0.0f, 0.0f};
    m_amount = 0.0f;
    m_type = DAMAGE_TYPE_NONE;
    m_level = DAMAGE_LEVEL_UNDEF;
    m_boneHit = 0;
    m_time = 0;
    m_damageFlags.mFlags |= kFlagReset;
  }

  SafePtr<Framework::Entity> m_inflictor;  // empty when nobody
  ZwV3d m_inflictorLocation{0.0f, 0.0f, 0.0f};
  ZwV3d m_origin{0.0f, 0.0f, 0.0f};  // where the damage arrived
  float m_amount = 0.0f;
  DamageType m_type = DAMAGE_TYPE_NONE;
  DamageLevel m_level = DAMAGE_LEVEL_UNDEF;
  std::uint32_t m_boneHit = 0;  // bone index, without the locator and root bits
  std::uint32_t m_time = 0;     // simulation milliseconds when dealt
  Flags32 m_damageFlags{0};
};

// "iMsgDamage": payload a DamageData, sent to the victim's handler.
inline PXD::CEventId iMsgDamage;

}  // namespace TULM::WeaponUtils
