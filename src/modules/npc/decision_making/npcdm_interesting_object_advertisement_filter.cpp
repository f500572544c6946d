/*
 * Turns one interesting object into the payload of an outgoing message. The constructor fixes the
 * message name, HandleAttributes fills the group name and target GUID, and SetDataEntity supplies
 * the object. BuildDataMessage then reads whichever object is current at that moment, so
 * SetDataEntity has to come first for a payload to exist.
 */
#include "modules/npc/decision_making/npcdm_interesting_object_advertisement_filter.h"

#include "framework/core/attribute_packet.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"

namespace TULM::Modules::NPCDecisionMaking {

NPCDM_InterestingObjectAdvertisementFilter::NPCDM_InterestingObjectAdvertisementFilter(
    const PXD::CAttributePacket& packet)
    : MessageRelayBase(packet) {
  SetOutputMessage("iMsgInterestingObjectAdvertisementEvent");
}

PXD::CAttributeHandler* NPCDM_InterestingObjectAdvertisementFilter::MakeNew(const PXD::CAttributePacket& packet) {
  return new NPCDM_InterestingObjectAdvertisementFilter(packet);
}

void NPCDM_InterestingObjectAdvertisementFilter::HandleAttributes(const PXD::CAttributePacket& packet) {
  MessageRelayBase::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    // Command 0 carries the group name and command 1 the target GUID; other ids in this section
    // are ignored.
    if (it->GetCommandId() == 0)
      SetGroupName(it->GetAs_char_ptr());
    else if (it->GetCommandId() == 1)
      m_targetGUID = it->GetAs_PXDGUID();
  }
}

bool NPCDM_InterestingObjectAdvertisementFilter::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return MessageRelayBase::QueryInterface(interfaceId, out);
}

void NPCDM_InterestingObjectAdvertisementFilter::SetDataEntity(NPCDM_InterestingObject* object) {
  m_InterestingObject = object;
}

PXD::IMsgData* NPCDM_InterestingObjectAdvertisementFilter::BuildDataMessage() {
  NPCDM_InterestingObject* object = m_InterestingObject.Get();
  // With no object there is no payload: null is returned and nothing is allocated.
  return object != nullptr ? new InterestingObjectAdvertisementEventData(object) : nullptr;
}

}  // namespace TULM::Modules::NPCDecisionMaking
