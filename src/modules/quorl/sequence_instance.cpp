#include "modules/quorl/sequence_instance.h"

#include <cstddef>

#include "cinematics/quorl.h"
#include "cinematics/quorl_interface.h"
#include "cinematics/quorl_manager.h"
#include "cinematics/sequence_format.h"
#include "engine/core/matrix.h"
#include "foundation/string.h"
#include "framework/core/entity.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/stream_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/quorl/quorl_interface_project.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

PXD::CEventId iMsgSequenceInstanceCreate;
PXD::CEventId iMsgSequenceInstanceReady;

namespace {

Quorl::QuorlInterface* Interface() { return Quorl::QuorlInterface::smpInterface; }

Framework::StreamManager* Streams() { return Framework::StreamManager::GetSingletonPtr(); }

// The stream manager's status as the instance reads it.
int StatusOf(std::uint32_t handle) {
  const Framework::StreamManager* streams = Streams();
  const Framework::Stream* stream = streams != nullptr && handle != 0 ? streams->StreamFromHandle(handle) : nullptr;
  if (stream == nullptr) return SequenceInstance::kStreamMissing;
  switch (stream->m_status) {
    case Framework::STREAM_STATUS_QUEUED:
    case Framework::STREAM_STATUS_LOADING:
    case Framework::STREAM_STATUS_LOADED:
      return static_cast<int>(stream->m_status);
    case Framework::STREAM_STATUS_DISPATCHED:
      return SequenceInstance::kStreamLoaded;
    default:
      return SequenceInstance::kStreamMissing;
  }
}

bool IsLoading(int state) { return state >= 0 && state < SequenceInstance::kStreamLoaded; }

}  // namespace

SequenceInstance::SequenceInstance(const PXD::CAttributePacket& packet) : QuorlInstance(packet) {
  RegisterMsg(iMsgSequenceInstanceCreate, "iMsgSequenceInstanceCreate");
  RegisterMsg(iMsgSequenceInstanceReady, "iMsgSequenceInstanceReady");
}

SequenceInstance::~SequenceInstance() {
  UnRegisterMsg(iMsgSequenceInstanceCreate);
  UnRegisterMsg(iMsgSequenceInstanceReady);
  Framework::StreamManager* streams = Streams();
  for (Quorl::SeqMasterData& master : m_seqMasterArray) {
    if (master.m_hStream == 0) continue;
    if (streams != nullptr && streams->StreamFromHandle(master.m_hStream) != nullptr) {
      streams->UnLinkStreamMsg(master.m_hStream, kStreamNoticeMask, *this);
      streams->Unload(master.m_hStream);
    }
    master.m_hStream = 0;
  }
  if (m_hNextTI != 0 && streams != nullptr && streams->StreamFromHandle(m_hNextTI) != nullptr)
    streams->UnLinkStreamMsg(m_hNextTI, kStreamNoticeMask, *this);
  m_hNextTI = 0;
  m_uiflags = 0;
}

PXD::CAttributeHandler* SequenceInstance::MakeNew(const PXD::CAttributePacket& packet) {
  return new SequenceInstance(packet);
}

void SequenceInstance::HandleAttributes(const PXD::CAttributePacket& packet) {
  QuorlInstance::HandleAttributes(packet);
  using Framework::Modules::RelinkMsg;
  using Framework::Modules::ReplaceRegistration;
  for (PXD::CAttributeCommandIterator it(packet, Framework::Entity::kSystemCommandsClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == kSystemCommandPlacement) it->GetCommandData(m_instanceMat);
  }
  const std::uint32_t masterType = TULM::Common::HashString_SDBM(Quorl::SequenceFormat::kResourceType);
  for (PXD::CAttachResourceIterator it(packet); !it.IsFinished(); ++it) {
    const TULM::Common::guid128_t id = *it;
    PXD::CResource* resource = PXD::CResourceManager::FindResourceById(&id);
    if (resource == nullptr || resource->GetTypeID() != masterType || resource->m_pResData == nullptr) continue;
    AddMaster({static_cast<Quorl::SequenceMaster*>(resource->m_pResData), resource->m_pName, 0});
    if (!m_seqIterAssigned) {
      ResetMaster();
      Preload(false, 0.0f);
    }
  }
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCommandStartMessage:
        RelinkMsg(*this, m_startEventID, it->GetAs_char_ptr());
        break;
      case kCommandEndMessage:
        ReplaceRegistration(m_endEventID, it->GetAs_char_ptr());
        break;
      case kCommandPlayMessage:
        ReplaceRegistration(m_playEventID, it->GetAs_char_ptr());
        break;
      case kCommandPrimeMessage:
        RelinkMsg(*this, m_primeEventID, it->GetAs_char_ptr());
        break;
      case kCommandUnprimeMessage:
        RelinkMsg(*this, m_unprimeEventID, it->GetAs_char_ptr());
        break;
      case kCommandInterruptMessage:
        RelinkMsg(*this, m_interruptEventID, it->GetAs_char_ptr());
        break;
      case kCommandGotInterruptedMessage:
        ReplaceRegistration(m_gotInterruptedID, it->GetAs_char_ptr());
        break;
      case kCommandAudioStream:
        m_audioStreamGuid = it->GetAs_PXDGUID();
        if (!m_audioStreamGuid.IsClear()) m_state = kAudioKnown;
        break;
      case kCommandNextInstance:
        m_guidNextTI = it->GetAs_PXDGUID();
        break;
      case kCommandSequenceName:
        if (Quorl::SequenceBin* bin = Quorl::Quorl::getSequenceBin(it->GetAs_char_ptr())) {
          m_pSeqBin = bin;
          m_seqIterAssigned = false;
        } else {
          ResetMaster();
        }
        break;
      case kCommandNonSequenceActorsActive:
        m_nonSequenceActorsActive = it->GetAs_u32() != 0;
        break;
      case kCommandSequenceRelative:
        m_sequenceRelative = it->GetAs_u32() != 0;
        break;
      case kCommandDontStopAudio:
        m_dontStopAudio = it->GetAs_u32() != 0;
        break;
      case kCommandInitSeq:
        m_initSeq = it->GetAs_u32() != 0;
        break;
      case kCommandNoFadeUp:
        m_uiflags = it->GetAs_u32() != 0 ? (m_uiflags | kFlagNoFadeUp) : (m_uiflags & ~kFlagNoFadeUp);
        break;
      default:
        break;
    }
  }
  Quorl::Quorl::ReportChannel().Print("SequenceInstance: %u masters, first binary \"%s\"\n", m_seqMasterArray.Size(),
                                      m_pSeqBin != nullptr ? m_pSeqBin->maName : "");
  if (m_initSeq) {
    PXD::SendMsg(iMsgSequenceInstanceCreate);
    PrimeAudioStream();
    Preload(false, 0.0f);
    Activate(nullptr, 0.0f);
  }
}

bool SequenceInstance::QueryInterface(std::uint32_t id, void*& out) {
  if (id == kClassId) {
    out = this;
    return true;
  }
  return QuorlInstance::QueryInterface(id, out);
}

bool SequenceInstance::HasOwnStream(const Quorl::SeqMasterData& master) const {
  Framework::StreamManager* streams = Streams();
  if (streams == nullptr || master.mpName == nullptr) return false;
  char path[QuorlInterfaceProject::kMaxStreamPath];
  const char* own = streams->GetFileName(Framework::SimManager::StreamHandleForEntity(this));
  if (!QuorlInterfaceProject::BuildStreamPath(own, master.mpName, path)) return false;
  String name(path);
  name.fix_file_path();
  name.strip_extension();
  return streams->LookupByName_PainfulWalk(name.c_str()) != nullptr;
}

int SequenceInstance::StreamState(const Quorl::SeqMasterData& master) const {
  if (master.m_hStream != 0) return StatusOf(master.m_hStream);
  return HasOwnStream(master) ? kStreamMissing : kStreamLoaded;
}

bool SequenceInstance::LoadMaster(Quorl::SeqMasterData& master) {
  const int state = StreamState(master);
  if (state == kStreamLoaded || IsLoading(state)) return true;
  if (Quorl::QuorlInterface* game = Interface()) game->quorlStream(this, master.mpName, 0, master.m_hStream);
  if (master.m_hStream != 0) return true;
  Quorl::Quorl::ReportChannel().Print("SequenceInstance: the stream of \"%s\" could not be loaded\n",
                                      master.mpName != nullptr ? master.mpName : "");
  return false;
}

SequenceInstance* SequenceInstance::FindNextSequenceInstance() const {
  return Framework::_QueryInterface<SequenceInstance>(FindNext(), kClassId);
}

void SequenceInstance::Preload(bool next, float) {
  if (!next) {
    if (m_seqIterAssigned && m_seqIter != nullptr) LoadMaster(*m_seqIter);
    return;
  }
  if (m_seqIter != nullptr && m_seqIter + 1 < m_seqMasterArray.end()) {
    LoadMaster(*(m_seqIter + 1));
    return;
  }
  if (SequenceInstance* following = FindNextSequenceInstance()) {
    if (following != this) following->Preload(false, 0.0f);
  } else {
    LoadNextInstance();
  }
}

bool SequenceInstance::IsReady() {
  const bool loaded = m_seqIter == nullptr || StreamState(*m_seqIter) == kStreamLoaded;
  return loaded && QuorlInstance::IsReady();
}

bool SequenceInstance::BeginReadying() {
  if (m_seqIter == nullptr) return false;
  const int state = StreamState(*m_seqIter);
  if (state == kStreamLoaded) return false;
  if (IsLoading(state)) return true;
  return LoadMaster(*m_seqIter);
}

bool SequenceInstance::LoadNextInstance() {
  if (m_guidNextTI.IsClear() || !m_guidNextTI.IsValid()) return false;
  Framework::StreamManager* streams = Streams();
  if (streams == nullptr) return false;
  const Common::guid32_t worldStream(m_guidNextTI.m_data[0]);
  const std::uint32_t existing = streams->GetStreamHandle(worldStream);
  const int state = StatusOf(existing);
  if (state == kStreamLoaded) return false;
  m_hNextTI = IsLoading(state) ? existing : streams->Load(worldStream, Framework::STREAM_PRIORITY_DEFAULT, 0);
  if (m_hNextTI == 0) return false;
  // While a cinematic plays, loaded groups wait to be dispatched; the next
  // instance's world must not, or the instance is never made and the chain
  // ends as if interrupted.
  if (auto* sim = Framework::SimManager::GetSingletonPtr()) sim->ForceSimGroupDispatch(worldStream);
  streams->LinkStreamMsg(m_hNextTI, kStreamNoticeMask, *this);
  return true;
}

bool SequenceInstance::Activate(Quorl::QuorlInstance* previous, float time) {
  const bool primingAlone = previous == nullptr && (m_state == kAudioKnown || m_state == kAudioPriming);
  if (!primingAlone && BeginReadying()) {
    // The stream is still on its way: the screen goes black and the base
    // activates again once it has faded and everything is ready.
    if (m_bActivateOnFade) return false;
    ScreenFade(true, 0.0f);
    m_bActivateOnFade = true;
    m_pPrevTI = previous;
    if (previous == nullptr) {
      if (Quorl::QuorlInterface* game = Interface()) {
        game->hudHide();
        game->disablePlayerControl();
      }
    }
    return false;
  }
  // A stop asked for before this activation is void. It is cleared before
  // the sequence starts: a sequence that ends inside its start may end the
  // whole cinematic, and the stop that end asks for must stay.
  m_uiflags &= ~kFlagStopRequested;
  const bool activated = QuorlInstance::Activate(previous, time);
  if (activated) {
    if (m_currentSeqBinIndex == 0) Preload(true, 0.0f);
    if (m_initSeq) PXD::SendMsg(iMsgSequenceInstanceReady);
  }
  return activated;
}

// The end of the last sequence asks for the hand-back only when the
// cinematic ends here: an instance that handed over to its next instance, or
// waits in black to do so, leaves the world to it, and the next one hands it
// back at the end of the chain. (The final end asks for it as it sends its
// message.) A hand-over at once comes out of the black the last sequence
// faded into, as one that waited for the next instance does, and the next
// instance's last sequence may fade and be skipped again.
void SequenceInstance::End(bool interrupted, float time) {
  const bool last = !interrupted && m_seqIterAssigned && IsPlayingAbsoluteLastSequenceBin();
  const bool handsBack = IsIGC() || !m_nonSequenceActorsActive;
  QuorlInstance::End(interrupted, time);
  if (!last) return;
  const QuorlInstance* following = FindNext();
  const bool handedOver = following != nullptr && following != this && !m_bEndInstanceOnFade;
  if (handedOver) {
    ScreenFade(false, kHandOverFadeSeconds);
    QuorlInterfaceProject::smInterface.nextInstanceStarted();
  } else if (handsBack && !m_bEndInstanceOnFade) {
    SetStopFlag();
  }
}

void SequenceInstance::SendEndMessage(bool interrupted) {
  QuorlInstance* following = FindNext();
  const bool chains = !interrupted && following != nullptr && following != this;
  if (chains || !(IsIGC() || !m_nonSequenceActorsActive)) {
    QuorlInstance::SendEndMessage(interrupted);
    return;
  }
  m_pEndMessage = interrupted ? &m_gotInterruptedID : &m_endEventID;
  SetStopFlag();
}

void SequenceInstance::HandleStreamEvents(PXD::CMsg& msg, std::uint32_t& handle) {
  Framework::StreamManager* streams = Streams();
  if (streams == nullptr || handle == 0) return;
  if (msg.IsMsg(Framework::iMsgStreamAllDispatched)) {
    streams->UnLinkStreamMsg(handle, kAllDispatchedMask, *this);
  } else if (msg.IsMsg(Framework::iMsgStreamBeginUnload) || msg.IsMsg(Framework::iMsgStreamCancel)) {
    streams->UnLinkStreamMsg(handle, kStreamNoticeMask, *this);
    handle = 0;
  }
}

void SequenceInstance::HandleEvents(PXD::CMsg& msg) {
  QuorlInstance::HandleEvents(msg);
  if (msg.IsMsg(m_primeEventID)) {
    Preload(false, 0.0f);
  } else if (msg.IsMsg(Framework::iMsgStreamAllDispatched) || msg.IsMsg(Framework::iMsgStreamBeginUnload) ||
             msg.IsMsg(Framework::iMsgStreamCancel)) {
    // Only the streams the instance linked tell it anything.
    bool holds = m_hNextTI != 0;
    for (const Quorl::SeqMasterData& master : m_seqMasterArray) holds = holds || master.m_hStream != 0;
    const auto* notice = static_cast<const Framework::StreamEvent*>(msg.pData);
    if (!holds || notice == nullptr) return;
    const std::uint32_t handle = notice->GetStreamHandle();
    if (handle == 0) return;
    for (Quorl::SeqMasterData& master : m_seqMasterArray) {
      if (master.m_hStream == handle) {
        HandleStreamEvents(msg, master.m_hStream);
        return;
      }
    }
    if (handle == m_hNextTI) HandleStreamEvents(msg, m_hNextTI);
  } else if (msg.IsMsg(PXD::iMsgRunningTick)) {
    OnRunningTick();
  }
}

void SequenceInstance::OnRunningTick() {
  // A hand-over that waited for the next instance's world: it goes on once
  // the screen is black and the next instance is ready.
  if (m_fade == kNoFade && m_bEndInstanceOnFade) {
    if (QuorlInstance* following = FindNext()) {
      if (following->IsReady()) {
        m_bEndInstanceOnFade = false;
        ScreenFade(false, kHandOverFadeSeconds);
        EndInstance(false, m_fSlackDelta);
      } else {
        following->BeginReadying();
      }
    }
  }
  if (IsStopRequested()) HandBack();
}

// The world is handed back on the tick after the end: the scheduler's
// context closes, simulation groups dispatch again, the actors come back, and
// the library's manager checks the streams before it fades the screen up.
// The end or got-interrupted message goes out after the pop.
void SequenceInstance::HandBack() {
  m_uiflags &= ~kFlagStopRequested;
  if (!m_nonSequenceActorsActive) {
    // The context the cinematic's exclusive load pushed closes with it: what
    // was queued inside it is dropped, and what waited outside runs again.
    QuorlInterfaceProject& igc = QuorlInterfaceProject::smInterface;
    if (igc.hasPushedEventScheduler()) {
      if (auto* scheduler = Framework::EventScheduler::GetSingletonPtr()) scheduler->Pop();
      igc.setHasPushedEventScheduler(false);
    }
    if (auto* sim = Framework::SimManager::GetSingletonPtr()) sim->EnableSimGroupDispatchOnLoad();
    if (Quorl::QuorlInterface* game = Interface()) game->enableActors();
  }
  if (auto* manager = Quorl::QuorlManager::GetSingletonPtr())
    manager->SetIsCheckingStreamLoad(true, (m_uiflags & kFlagNoFadeUp) == 0);
  if (const PXD::CEventId* end = m_pEndMessage) {
    m_pEndMessage = nullptr;
    SendOwn(*end);
  }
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
