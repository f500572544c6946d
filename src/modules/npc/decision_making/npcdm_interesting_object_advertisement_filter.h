#pragma once
// A relay that narrows who hears an interesting object's advertisement: to
// its target object or to the members of its group, instead of every NPC.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "framework/modules/logic/message_relay.h"

namespace TULM::Modules::NPCDecisionMaking {

class NPCDM_InterestingObject;

class NPCDM_InterestingObjectAdvertisementFilter : public Framework::Modules::MessageRelayBase {
 public:
  static constexpr std::uint32_t kClassId = 0x62698D3B;  // "NPCDM_InterestingObjectAdvertisementFilter"

  explicit NPCDM_InterestingObjectAdvertisementFilter(const PXD::CAttributePacket& packet);
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  void SetDataEntity(NPCDM_InterestingObject* object);
  // A new payload naming the current object, owned by the message.
  PXD::IMsgData* BuildDataMessage() override;

  SafePtr<NPCDM_InterestingObject> m_InterestingObject;
};

}  // namespace TULM::Modules::NPCDecisionMaking
