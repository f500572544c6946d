#include "modules/quorl/sequence_instance.h"

#include "cinematics/quorl.h"
#include "framework/core/resource_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

SequenceInstance::SequenceInstance(const PXD::CAttributePacket& packet) : QuorlInstance(packet) {}

PXD::CAttributeHandler* SequenceInstance::MakeNew(const PXD::CAttributePacket& packet) {
  return new SequenceInstance(packet);
}

void SequenceInstance::HandleAttributes(const PXD::CAttributePacket& packet) {
  QuorlInstance::HandleAttributes(packet);
  const std::uint32_t masterType = TULM::Common::HashString_SDBM(Quorl::SequenceFormat::kResourceType);
  for (PXD::CAttachResourceIterator it(packet); !it.IsFinished(); ++it) {
    const TULM::Common::guid128_t id = *it;
    PXD::CResource* resource = PXD::CResourceManager::FindResourceById(&id);
    if (resource == nullptr || resource->GetTypeID() != masterType || resource->m_pResData == nullptr) continue;
    AddMaster({static_cast<Quorl::SequenceMaster*>(resource->m_pResData), resource->m_pName, 0});
    if (!m_seqIterAssigned) ResetMaster();
  }
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == kCommandStartMessage)
      Framework::Modules::RelinkMsg(*this, m_startEventID, it->GetAs_char_ptr());
  }
  Quorl::Quorl::ReportChannel().Print("SequenceInstance: %u masters, first binary \"%s\"\n", m_seqMasterArray.Size(),
                                      m_pSeqBin != nullptr ? m_pSeqBin->maName : "");
}

bool SequenceInstance::QueryInterface(std::uint32_t id, void*& out) {
  if (id == kClassId) {
    out = this;
    return true;
  }
  return QuorlInstance::QueryInterface(id, out);
}

}  // namespace TULM::Modules
