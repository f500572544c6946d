#pragma once
// A placed minimap marker: on its enable message it puts one marker of a
// named kind on the minimap, at its placement or following an entity found
// by id, blinks it (500 ms half-period) for its blink time and then keeps it
// shown; its disable message takes the marker off again.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Framework {
class Entity;
}
namespace TULM::Modules::HUD {
struct MarkerInfo;
}

namespace TULM::Modules {

class MinimapMarker : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("MinimapMarker");
  static constexpr std::uint32_t kPlacementClassId = 0xB390B11A;
  static constexpr std::uint32_t kPlacementMatrix = 1;
  enum Command : std::uint32_t {
    kEnableMessage = 0,
    kDisableMessage = 1,
    kBlinkTime = 2,
    kFollowGuid = 3,
    kMarkerTypeNumber = 4,
    kFloor = 5,
  };
  // Bits of m_flags.
  static constexpr std::uint16_t kFlagAdded = 0x1;
  static constexpr std::uint16_t kFlagVisible = 0x2;
  static constexpr std::uint32_t kBlinkHalfPeriodMs = 500;
  static constexpr std::uint32_t kNumMarkerTypes = 29;
  // The marker-type names, indexed by m_markerTypeNumber.
  static const char* const MarkerTypeStringLookupTable[kNumMarkerTypes];

  explicit MinimapMarker(const PXD::CAttributePacket& packet);
  // Gives both messages back and takes a marker still added off the map.
  ~MinimapMarker() override;
  MinimapMarker(const MinimapMarker&) = delete;
  MinimapMarker& operator=(const MinimapMarker&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  void Enable();
  void Disable();
  void Blink();

  PXD::CEventId m_enableEvent;
  PXD::CEventId m_disableEvent;
  float m_blinkTime = 0.0f;
  Framework::Entity* m_pEntity = nullptr;
  Common::guid128_t m_pGUID{};
  std::int8_t m_floor = 0;
  std::uint16_t m_flags = 0;
  std::int32_t m_markerIndex = -1;
  std::uint32_t m_nextUpdateTime = 0;
  std::uint32_t m_blinkFinishTime = 0;
  std::uint32_t m_markerTypeNumber = 0;
  ZwV3d m_position{0.0f, 0.0f, 0.0f};
  HUD::MarkerInfo* m_pMarkerType = nullptr;
};

}  // namespace TULM::Modules
