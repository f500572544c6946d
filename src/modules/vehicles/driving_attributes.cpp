/*
 * Reads a placed object's attribute packet into the five driving settings that the header's
 * accessor functions hand to a vehicle brain. The base class takes its share of the packet first,
 * and a setting with no command keeps its default.
 */
#include "modules/vehicles/driving_attributes.h"

#include "framework/core/attribute_packet.h"

namespace TULM::Modules {

PXD::CAttributeHandler* DrivingAttributes::MakeNew(const PXD::CAttributePacket& packet) {
  return new DrivingAttributes(packet);
}

void DrivingAttributes::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_SpeedLimitFraction = it->GetAs_f32();
        break;
      case 1:
        m_TurnSpeedLimitFraction = it->GetAs_f32();
        break;
      case 2:
        m_AggressiveTurnFactor = it->GetAs_f32();
        break;
      case 3:
        m_StartTurnDistance = it->GetAs_f32();
        break;
      case 4:
        m_AvoidDynamicObstacles = it->GetAs_s32();
        break;
      default:
        break;
    }
  }
}

// A refused id also nulls the output, so a caller cannot go on with a stale pointer.
bool DrivingAttributes::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  out = nullptr;
  return false;
}

}  // namespace TULM::Modules
