#pragma once
// A placed region of influence for a screen-tone or fog setting: a sphere or
// a turned box with a fade band, applying indoors, outdoors or both. The
// beacon fades its own strength over 20 running ticks as the player (or,
// during an in-game cinematic, the camera) moves between inside and outside,
// and tells how strongly the region covers the camera. It draws nothing.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class Player;

// The first player, or null while none is registered.
Player* FirstPlayer();
// Whether the first player stands where lighting treats him as indoors (no player: no).
bool IsFirstPlayerLitAsInside();

class Beacon : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("beacon");
  static constexpr float m_sTransitionStepping = 0.05f;
  // Values of m_insideOutside and m_playerInsideOutside.
  static constexpr std::uint8_t kBoth = 0;
  static constexpr std::uint8_t kInside = 1;
  static constexpr std::uint8_t kOutside = 2;

  explicit Beacon(const PXD::CAttributePacket& packet);
  ~Beacon() override;

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // Coverage of viewport 0's camera position, 0..1.
  float Attenuate() const;
  // Coverage of a position (the camera's in Attenuate).
  float AttenuateAt(const ZwV3d& position) const;

  std::uint16_t m_length = 0;
  std::uint16_t m_width = 0;
  std::uint16_t m_bearing = 0;
  std::uint16_t m_intensity = 0;
  std::uint16_t m_falloff = 0;
  float m_intensityFactor = 1.0f;
  std::uint8_t m_insideOutside = kOutside;
  std::uint8_t m_playerInsideOutside = kOutside;

 protected:
  PXD::CEventId m_postSpawn;
  PXD::CEventId m_playerExitedBuilding;
  PXD::CEventId m_playerEnteredBuilding;
  bool m_spawned = false;
};

}  // namespace TULM::Modules
