#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"

#include "framework/core/event_handler.h"

namespace TULM::Vehicles {

WhiteboxCar::WhiteboxCar(const PXD::CAttributePacket& packet, std::uint16_t linkPriority)
    : Automobile(packet, linkPriority) {
  m_numSeatLocators = 1;
  PXD::CEventHandler::RegisterMsg(m_carBombMsg, "iMsgCarBomb");
  LinkMsg(m_carBombMsg);
}

WhiteboxCar::~WhiteboxCar() {
  UnLinkMsg(m_carBombMsg);
  PXD::CEventHandler::UnRegisterMsg(m_carBombMsg);
}

void WhiteboxCar::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_carBombMsg)) {
    m_carBombed = true;
    return;
  }
  Automobile::HandleEvents(msg);
}

bool WhiteboxCar::GetLocatorWorldPosition(const VehicleLocator& locator, ZwV3d& out) const {
  if (locator.m_LocatorID != kDriverLocator) return false;
  const ZwMatrix* m = GetMatrix();
  out = ZwV3d{m->pos.x - m->right.x * kDoorSideOffset, m->pos.y, m->pos.z - m->right.z * kDoorSideOffset};
  return true;
}

bool WhiteboxCar::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = static_cast<WhiteboxCar*>(this);
    return true;
  }
  return Automobile::QueryInterface(interfaceId, out);
}

}  // namespace TULM::Vehicles
