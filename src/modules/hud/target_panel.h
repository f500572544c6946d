#pragma once
// The target panel's and face-to-face buy panel's records: what the player
// tells the HUD about its target every frame, and the texts the buy panel
// shows.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "foundation/string.h"

namespace TULM::Framework {
class Entity;
}
namespace TULM::Modules::HUD {
class HUDElement;
}

namespace TULM::Modules {

enum TargetingMode : std::int32_t {
  TARGET_NONE = 0,
  TARGET_PASSIVE = 1,
  TARGET_ACTIVE = 2,
  TARGET_COUNT = 3,
};

enum ReticuleState : std::uint32_t {
  RETICULE_VISIBLE = 0,
  RETICULE_OBSCURED = 1,
  RETICULE_DEAD = 2,
  RETICULE_PULSE = 3,
};

enum ReticuleType : std::uint32_t {
  RETICULE_TYPE_NORMAL = 0,
  RETICULE_TYPE_NOWEAPON = 1,
  RETICULE_TYPE_NOTARGET = 2,
};

enum WeakSpotType : std::int32_t {
  WEAK_SPOT_NONE = 0,
  WEAK_SPOT_THREATEN_H2H = 1,
  WEAK_SPOT_USE_H2H = 2,
  WEAK_SPOT_THROW_SLAM_LEAN = 3,
  WEAK_SPOT_GRAB_STRANGLE = 4,
  WEAK_SPOT_PROPERTY = 5,
  WEAK_SPOT_INNOCENTS = 6,
  WEAK_SPOT_THREATEN_GUN = 7,
  WEAK_SPOT_USE_GUN = 8,
  WEAK_SPOT_TALK = 9,
  WEAK_SPOT_CREW = 10,
  WEAK_SPOT_COUNT = 11,
};

enum SellItemType : std::uint32_t {
  SELL_BODY_ARMOR = 0,
  SELL_REVOLVER = 1,
  SELL_PISTOL = 2,
  SELL_MAGNUM = 3,
  SELL_TOMMYGUN = 4,
  SELL_SHOTGUN = 5,
  SELL_MOLOTOV = 6,
  SELL_DYNAMITE = 7,
  SELL_BOMB = 8,
  SELL_HEALTH = 9,
  SELL_HOUSE = 10,
};

struct TargetInfo {
  // Bits of m_flags.
  static constexpr std::uint32_t kVisible = 0x1;       // not obscured
  static constexpr std::uint32_t kVehicle = 0x2;       // a wheeled vehicle
  static constexpr std::uint32_t kNotCharacter = 0x4;  // an object

  TargetingMode m_targetingMode = TARGET_NONE;
  float m_TargetPos[3] = {0.0f, 0.0f, 0.0f};
  float m_Health = 0.0f;
  float m_MaxHealth = 0.0f;
  std::uint32_t m_flags = 0;
  SafePtr<Framework::Entity> m_pTarget;
};

struct F2FBuyInterfaceInfo {
  HUD::HUDElement* visibleIcon = nullptr;
  String sItemName;
  String sNumOwned;
  String sPrice;
  String sQuantity;
  String sDescription;
};

}  // namespace TULM::Modules
