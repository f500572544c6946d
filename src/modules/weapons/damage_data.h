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

// Mask bits of the kinds of damage receivers accept or ignore.
enum DamageMask : std::uint32_t {
  DAMAGE_MASK_NONE = 0,
  DAMAGE_MASK_HAND_TO_HAND = 1,
  DAMAGE_MASK_GUN = 2,
  DAMAGE_MASK_VEHICLE = 4,
  DAMAGE_MASK_FIRE = 8,
  DAMAGE_MASK_EXPLOSION = 16,
  DAMAGE_MASK_OTHER = 32,
  DAMAGE_MASK_FIRELITE = 64,
  DAMAGE_MASK_ELECTROCUTION = 128,
  DAMAGE_MASK_DROWN = 256,
  DAMAGE_MASK_ALL = 0xFFFFFFFFu,
};

// The mask bit of a kind of damage (none for none, burn and unknown kinds).
constexpr std::uint32_t GetDamageMask(DamageType type) {
  switch (type) {
    case DAMAGE_TYPE_HAND_TO_HAND: return DAMAGE_MASK_HAND_TO_HAND;
    case DAMAGE_TYPE_GUN: return DAMAGE_MASK_GUN;
    case DAMAGE_TYPE_AUTOMOBILE: return DAMAGE_MASK_VEHICLE;
    case DAMAGE_TYPE_EXPLOSION: return DAMAGE_MASK_EXPLOSION;
    case DAMAGE_TYPE_FIRE:
    case DAMAGE_TYPE_OVEN: return DAMAGE_MASK_FIRE;
    case DAMAGE_TYPE_FIRELITE: return DAMAGE_MASK_FIRELITE;
    case DAMAGE_TYPE_ELECTROCUTION: return DAMAGE_MASK_ELECTROCUTION;
    case DAMAGE_TYPE_DROWN: return DAMAGE_MASK_DROWN;
    default: return DAMAGE_MASK_NONE;
  }
}

class DamageData : public PXD::IMsgData {
 public:
  // m_damageFlags.
  static constexpr std::uint32_t kFlagReset = 0x1;  // set by construction and Reset
  static constexpr std::uint32_t kFlagNoPainReaction = 0x2;
  static constexpr std::uint32_t kFlagNonLethal = 0x4;     // health ending at or below 0 becomes 1.0
  static constexpr std::uint32_t kFlagNoFaceToFace = 0x8;  // no face-to-face pressure from hand to hand

  // Bits of GetDamageMask, one per kind of damage.
  static constexpr std::uint32_t kMaskHandToHand = DAMAGE_MASK_HAND_TO_HAND;
  static constexpr std::uint32_t kMaskGun = DAMAGE_MASK_GUN;
  static constexpr std::uint32_t kMaskAutomobile = DAMAGE_MASK_VEHICLE;
  static constexpr std::uint32_t kMaskFire = DAMAGE_MASK_FIRE;  // fire and oven
  static constexpr std::uint32_t kMaskExplosion = DAMAGE_MASK_EXPLOSION;
  static constexpr std::uint32_t kMaskFireLite = DAMAGE_MASK_FIRELITE;
  static constexpr std::uint32_t kMaskElectrocution = DAMAGE_MASK_ELECTROCUTION;
  static constexpr std::uint32_t kMaskDrown = DAMAGE_MASK_DROWN;

  DamageData() { Reset(); }

  // The mask bit of the damage's type (none and burn have none).
  std::uint32_t GetDamageMask() const { return WeaponUtils::GetDamageMask(m_type); }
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
