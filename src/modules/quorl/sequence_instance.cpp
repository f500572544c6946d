#include "modules/quorl/sequence_instance.h"

#include <cstddef>

#include "cinematics/quorl.h"
#include "cinematics/quorl_interface.h"
#include "cinematics/quorl_manager.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "cinematics/sequence_format.h"
#include "framework/core/resource_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/quorl/quorl_interface_project.h"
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
    if (it->GetCommandId() == kCommandStartMessage) {
      Framework::Modules::RelinkMsg(*this, m_startEventID, it->GetAs_char_ptr());
    } else if (it->GetCommandId() == kCommandNoFadeUp) {
      m_uiflags = it->GetAs_u32() != 0 ? (m_uiflags | kFlagNoFadeUp) : (m_uiflags & ~kFlagNoFadeUp);
    }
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

void SequenceInstance::End(bool interrupted, float time) {
  const bool last = !interrupted && m_seqIterAssigned && IsPlayingAbsoluteLastSequenceBin();
  const bool handsBack = IsIGC() || !m_nonSequenceActorsActive;
  QuorlInstance::End(interrupted, time);
  if (last && handsBack) SetStopFlag();
}

// The world is handed back on the tick after the end: the scheduler's
// context closes, simulation groups dispatch again, the actors come back, and
// the library's manager checks the streams before it fades the screen up.
// The end message itself has been sent by the instance's end.
void SequenceInstance::HandleEvents(PXD::CMsg& msg) {
  QuorlInstance::HandleEvents(msg);
  if (!msg.IsMsg(PXD::iMsgRunningTick) || !IsStopRequested()) return;
  if (!m_nonSequenceActorsActive) {
    // The context the cinematic's exclusive load pushed closes with it: what
    // was queued inside it is dropped, and what waited outside runs again.
    QuorlInterfaceProject& igc = QuorlInterfaceProject::smInterface;
    if (igc.hasPushedEventScheduler()) {
      if (auto* scheduler = Framework::EventScheduler::GetSingletonPtr()) scheduler->Pop();
      igc.setHasPushedEventScheduler(false);
    }
    if (auto* sim = Framework::SimManager::GetSingletonPtr()) sim->EnableSimGroupDispatchOnLoad();
    if (Quorl::QuorlInterface* game = Quorl::QuorlInterface::smpInterface) game->enableActors();
  }
  if (auto* manager = Quorl::QuorlManager::GetSingletonPtr())
    manager->SetIsCheckingStreamLoad(true, (m_uiflags & kFlagNoFadeUp) == 0);
  m_uiflags &= ~kFlagStopRequested;
}

bool SequenceInstance::IsPlayingAbsoluteLastSequenceBin() const {
  const std::uint32_t count = m_seqMasterArray.Size();
  if (m_seqIter == nullptr || count == 0 || m_seqIter != &m_seqMasterArray[count - 1]) return false;
  const Quorl::SequenceMaster* master = m_seqIter->mpRawData;
  return master != nullptr && m_currentSeqBinIndex + 1 == master->NumBins();
}

// The end time is the big-endian float at byte 180 of the 188-byte header.
static_assert(offsetof(Quorl::SequenceBin, mEndTime) == 180);

float SequenceInstance::GetEndTime() const { return m_pSeqBin != nullptr ? m_pSeqBin->mEndTime.get() : 0.0f; }

}  // namespace TULM::Modules
