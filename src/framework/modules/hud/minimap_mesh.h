#pragma once
// A placed piece of minimap geometry: the clump of the first resource on its
// packet, put on the HUD map element "miniMap" for one floor while enabled.
// Enable and disable events switch it; until the map element exists (or
// accepts) the mesh retries on every running tick.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "framework/modules/hud/hud_map_element.h"

struct ZpClump;

namespace PXD {
class CResource;
}

namespace TULM::Modules::HUD {

class MiniMapMesh : public TULM::Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("MiniMapMesh");
  static constexpr std::uint32_t kClumpResourceTypeId = 0x300FB84A;
  enum State : std::int32_t { STATE_NEW = 0, STATE_ENABLED = 1, STATE_DISABLED = 2 };
  static constexpr std::uint32_t kStartDisabled = 0x1;

  explicit MiniMapMesh(const PXD::CAttributePacket& packet);
  ~MiniMapMesh() override;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void LinkTick() override;
  void UnLinkTick() override;

  // Put on / taken off the map; false without a clump or without the map element.
  bool Enable();
  bool Disable();

  PXD::CEventId m_enableEvent;
  PXD::CEventId m_disableEvent;
  ZpClump* m_pClumpPtr = nullptr;
  PXD::CResource* m_opMesh = nullptr;
  std::int32_t m_iType = 0;
  std::int32_t m_iState = STATE_NEW;
  std::uint32_t m_iFlags = 0;
  MinimapFloor m_floor = MINIMAPFLOOR_UNSPECIFIED;
};

}  // namespace TULM::Modules::HUD
