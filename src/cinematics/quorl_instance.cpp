// The placed cinematic: activation, the walk through its masters' binaries,
// the hand-over to the next instance, the soundtrack and the fades.
#include "cinematics/quorl_instance.h"

#include "cinematics/quorl.h"
#include "cinematics/quorl_interface.h"
#include "cinematics/quorl_manager.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/sound_toolkit.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Quorl {

namespace Sound = Framework::Sound;

// Runs a placed cinematic as a chain of binaries. Messages and sound callbacks lead to Activate,
// which waits for the audio if need be and then hands m_pSeqBin to Quorl::start; End moves on to
// the next binary or master, and EndInstance passes the soundtrack to the instance named by
// m_guidNextTI or closes down. Three separate states steer this: m_state for the audio, m_fade for
// the screen and m_interruptState. The shared list of live instances lets a late sound callback be
// matched before its pointer is used.
StaticArray<SafePtr<QuorlInstance>, QuorlInstance::kMaxValidInstances> QuorlInstance::s_ArrayValidQuorlInstances;

namespace {

QuorlInterface* Interface() { return QuorlInterface::smpInterface; }

constexpr float kActivateFadeSeconds = 0.5f;

}  // namespace

// A repeated call answers true without a second entry. With a full list the instance is not
// entered, so sAudioStreamCallback will not find it.
bool RegisterValidQuorlInstance(QuorlInstance* instance) {
  if (instance == nullptr) return false;
  for (std::uint32_t i = 0; i < QuorlInstance::s_ArrayValidQuorlInstances.m_size; ++i) {
    if (QuorlInstance::s_ArrayValidQuorlInstances.m_arr[i].Get() == instance) return true;
  }
  if (!QuorlInstance::s_ArrayValidQuorlInstances.Add(SafePtr<QuorlInstance>(instance))) {
    Quorl::ReportChannel().Print("Quorl: %d instances live; another gets no sound callbacks\n",
                                 QuorlInstance::kMaxValidInstances);
    return false;
  }
  return true;
}

void UnRegisterValidQuorlInstance(QuorlInstance* instance) {
  auto& live = QuorlInstance::s_ArrayValidQuorlInstances;
  for (std::uint32_t i = 0; i < live.m_size;) {
    // Entries of instances already gone are dropped on the way.
    if (live.m_arr[i].Get() == instance || live.m_arr[i].Get() == nullptr) {
      live.Delete(i);
      // Delete has lowered m_size, so this clears the slot just vacated; i stays put because
      // another entry may now lie at it.
      live.m_arr[live.m_size] = nullptr;
    } else {
      ++i;
    }
  }
}

// The pointer may outlive its instance, so it is compared with the live entries and not
// dereferenced; events for an instance already gone are dropped.
void sAudioStreamCallback(std::uint32_t handle, std::int32_t event, void* instance) {
  if (instance == nullptr) return;
  auto& live = QuorlInstance::s_ArrayValidQuorlInstances;
  for (std::uint32_t i = 0; i < live.m_size; ++i) {
    QuorlInstance* ti = live.m_arr[i].Get();
    if (ti != nullptr && ti == instance) {
      ti->AudioStreamCallback(handle, static_cast<std::uint32_t>(event));
      return;
    }
  }
}

// nNumAudioCallbacks counts successful additions over all instances, so calls beyond that number
// do nothing.
void RemoveUserDataCB(void (*fn)(void*)) {
  if (QuorlInstance::nNumAudioCallbacks <= 0) return;
  Sound::RemoveUserDataCB(fn);
  --QuorlInstance::nNumAudioCallbacks;
}

QuorlInstance::QuorlInstance(const guid128_t* instanceId, std::uint32_t streamHandle)
    : Base(instanceId, streamHandle) {
  Construct();
}

QuorlInstance::QuorlInstance(const PXD::CAttributePacket& packet) : Base(packet) { Construct(); }

void QuorlInstance::Construct() {
  m_seqMasterArray.Reserve(32);
  m_vfxHandleArray.Reserve(8);
  m_entityArray.Reserve(16);
  RegisterValidQuorlInstance(this);
  LinkMsg(PXD::iMsgRunningTick);
}

// Leaves the live list first, so that sound events no longer reach a half-destroyed object, then
// drops queued starts that point here. Effects and entities go to the next instance if it can be
// found, and the previous one is linked past this one: with A, B, C, deleting B leaves A pointing
// to C.
QuorlInstance::~QuorlInstance() {
  UnRegisterValidQuorlInstance(this);
  m_pActiveSequence = nullptr;
  // Start requests still queued for this instance go with it.
  for (int i = 0; i < Quorl::smQueuedSequencesCount;) {
    if (Quorl::smaQueuedSequences[i].mpTI == this) {
      Quorl::smaQueuedSequences[i] = Quorl::smaQueuedSequences[--Quorl::smQueuedSequencesCount];
    } else {
      ++i;
    }
  }
  for (PXD::CEventId* id : {&m_primeEventID, &m_unprimeEventID, &m_startEventID, &m_interruptEventID}) {
    UnLinkMsg(*id);
    if (id->IsValid()) UnRegisterMsg(*id);
  }
  for (PXD::CEventId* id : {&m_endEventID, &m_gotInterruptedID, &m_playEventID}) {
    if (id->IsValid()) UnRegisterMsg(*id);
  }
  for (; m_fadeLinks > 0; --m_fadeLinks) UnLinkMsg(Modules::iMsgFadeComplete);
  UnLinkMsg(PXD::iMsgRunningTick);
  RemoveUserDataCB(&QuorlInterface::audioUserDataCallback);
  if (!m_dontStopAudio) StopAudioStream();
  if (QuorlInstance* next = FindNext(); next != nullptr && next != this) {
    for (Fulgor::VFXHandle* h : m_vfxHandleArray) {
      next->RememberVFX(*h);
      delete h;
    }
    m_vfxHandleArray.Clear();
    for (SafePtr<Framework::Entity>& e : m_entityArray) next->RegisterEntity(e.Get());
    m_entityArray.Clear();
  }
  for (Fulgor::VFXHandle* h : m_vfxHandleArray) delete h;  // the effects run on
  m_vfxHandleArray.Clear();
  if (QuorlInstance* prev = m_pPrevTI.Get(); prev != nullptr && prev != this) prev->m_guidNextTI = m_guidNextTI;
}

bool QuorlInstance::QueryInterface(std::uint32_t id, void*& out) {
  if (id == QuorlInstanceClassID) {
    out = this;
    return true;
  }
  out = nullptr;
  return false;
}

// A null result with a valid guid means that the next instance cannot be found now, which
// EndInstance takes as the cue to load it.
QuorlInstance* QuorlInstance::FindNext() const {
  if (!m_guidNextTI.IsValid() || m_guidNextTI.IsClear()) return nullptr;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  return Framework::_QueryInterface<QuorlInstance>(sim->FindBase(m_guidNextTI), QuorlInstanceClassID);
}

void QuorlInstance::SendOwn(const PXD::CEventId& id) {
  if (id.IsValid()) PXD::SendMsg(id);
}

// prev tells three cases apart: null is a fresh start, this is the next binary of the same
// instance, and another instance is a hand-over. Just the fresh start looks at the audio state.
// False means that nothing has started yet; HandleEvents calls again once the fade is over and the
// stream is ready.
bool QuorlInstance::Activate(QuorlInstance* prev, float startTime) {
  QuorlInterface* game = Interface();
  if (prev == nullptr) {
    switch (m_state) {
      case kAudioKnown:
        // Priming may fail at once and leave kAudioPrimed, yet the wait below is still entered and
        // false returned; the running tick then finds the instance ready.
        PrimeAudioStream();
        [[fallthrough]];
      case kAudioPriming:
        if (!m_bActivateOnFade && m_fade != kFadeToBlackPending) {
          ScreenFade(true, kActivateFadeSeconds);
          m_bActivateOnFade = true;
          if (game != nullptr) {
            game->hudHide();
            game->disablePlayerControl();
          }
        }
        return false;
      case kAudioPrimed:
        PlayAudioStream();
        m_state = kAudioPlaying;
        [[fallthrough]];
      case kNoAudio:
        if (((m_pSeqBin != nullptr && m_pSeqBin->containsCamera()) || !m_nonSequenceActorsActive) && game != nullptr)
          game->startIGC(this);
        SendOwn(m_playEventID);
        if (QuorlManager* manager = QuorlManager::GetSingletonPtr()) manager->CheckSequenceRecord(&GetInstanceId());
        break;
      default:
        break;
    }
  }
  if ((prev == nullptr || prev == this) && !m_nonSequenceActorsActive && (game = Interface()) != nullptr)
    game->disableActors();
  if (prev != nullptr && prev != this) {
    m_pPrevTI = prev;
    // The stream handle moves along: EndInstance clears the old copy after this call, so the
    // soundtrack runs on under one owner.
    m_hAudioStream = prev->m_hAudioStream;
    m_dontStopAudio = prev->m_dontStopAudio;
  }
  m_totalTime = prev != nullptr ? prev->m_totalTime : 0.0f;
  if (m_pSeqBin != nullptr) {
    SequenceParams params;
    params.mSequenceId = static_cast<int>(m_pSeqBin->mId.get());
    params.mpSequenceBin = m_pSeqBin;
    params.mpTI = this;
    params.mNonSequenceActorsActive = m_nonSequenceActorsActive;
    params.mInstanceRelative = m_sequenceRelative;
    params.mStartDelta = startTime;
    const ZwMatrixTag& m = m_instanceMat;
    const ZwV3d rows[4] = {m.right, m.up, m.at, m.pos};
    for (int r = 0; r < 4; ++r) {
      params.mInstanceMatrix[r][0] = rows[r].x;
      params.mInstanceMatrix[r][1] = rows[r].y;
      params.mInstanceMatrix[r][2] = rows[r].z;
      params.mInstanceMatrix[r][3] = r == 3 ? 1.0f : 0.0f;
    }
    // A binary may end inside its start (and the end may start the next one):
    // only a sequence still playing becomes the active one.
    m_pActiveSequence = nullptr;
    // Outside simulate this returns null because the request was queued; simulate then sets
    // m_pActiveSequence itself through mpTI.
    Sequence* started = Quorl::start(params);
    if (started != nullptr && started->mRunning) m_pActiveSequence = started;
    // Start events are not heard while the sequence plays; EndInstance links them again.
    UnLinkMsg(m_startEventID);
  }
  return true;
}

bool QuorlInstance::IsReady() { return m_state == kNoAudio || m_state == kAudioPrimed || m_state == kAudioPlaying; }

void QuorlInstance::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    // Both waits must be over, the fade to black and the audio. The flag is cleared before
    // Activate so that a later tick does not start the sequence again.
    if (m_fade == kNoFade && m_bActivateOnFade && IsReady()) {
      m_bActivateOnFade = false;
      ScreenFade(false, kActivateFadeSeconds);
      if (m_pPrevTI.Get() == nullptr) {
        if (QuorlInterface* game = Interface()) {
          game->hudShow();
          game->enablePlayerControl();
        }
      }
      Activate(m_pPrevTI.Get(), 0.0f);
    }
  } else if (msg.IsMsg(m_startEventID)) {
    Activate(nullptr, 0.0f);
  } else if (msg.IsMsg(m_primeEventID)) {
    if (m_state == kAudioKnown) PrimeAudioStream();
  } else if (msg.IsMsg(m_unprimeEventID)) {
    StopAudioStream();
  } else if (msg.IsMsg(m_interruptEventID)) {
    // Only a sequence still playing this instance's binary is asked.
    Sequence* s = m_pActiveSequence;
    if (s != nullptr && s->mRunning && s->Instance() == this) s->interruptRequest();
  } else if (msg.IsMsg(Modules::iMsgFadeComplete)) {
    for (; m_fadeLinks > 0; --m_fadeLinks) UnLinkMsg(Modules::iMsgFadeComplete);
    m_fade = kNoFade;
    if (m_interruptState != kNotInterrupted) m_interruptState = kInterruptFaded;
  }
}

// Decides what follows a finished binary. Without a master list the instance simply ends. With
// one, an interruption rewinds to the first binary for the next start, and a natural end takes the
// next index, then the next master: with 3 binaries, index 2 becomes 3, so index 0 of the
// following master is used.
void QuorlInstance::End(bool interrupted, float time) {
  if (!m_seqIterAssigned) {
    EndInstance(interrupted, time);
    return;
  }
  // The family picture lives as long as the sequence that made it.
  if (QuorlInterface* game = Interface()) game->cleanupFamilyPictureManager();
  if (interrupted) {
    ResetMaster();
    EndInstance(true, time);
    return;
  }
  ++m_currentSeqBinIndex;
  SeqMasterData* master = m_seqIter;
  if (master == nullptr || master->mpRawData == nullptr || m_currentSeqBinIndex >= master->mpRawData->NumBins()) {
    if (master != nullptr) {
      if (QuorlInterface* game = Interface()) game->quorlStream(this, master->mpName, 1, master->m_hStream);
    }
    const std::uint32_t next = master != nullptr ? static_cast<std::uint32_t>(master - m_seqMasterArray.begin()) + 1
                                                 : m_seqMasterArray.Size();
    m_currentSeqBinIndex = 0;
    if (next >= m_seqMasterArray.Size()) {
      ResetMaster();
      m_pPrevTI = nullptr;
      EndInstance(false, time);
      return;
    }
    m_seqIter = &m_seqMasterArray[next];
  }
  // No data or no binary at this index ends the instance; later ones are not tried.
  SequenceBin* bin = m_seqIter->mpRawData != nullptr ? m_seqIter->mpRawData->GetBin(m_currentSeqBinIndex) : nullptr;
  if (bin != nullptr) {
    m_pSeqBin = bin;
    // Passing this skips the audio wait and the play event and keeps m_totalTime running.
    Activate(this, time);
  } else {
    EndInstance(false, time);
  }
}

// Ends in one of three ways: the next instance takes over, the end is put off behind a black
// screen while the next one is loaded or readied, or the cinematic closes down. Putting off keeps
// the time in m_fSlackDelta and returns before an end message is sent.
void QuorlInstance::EndInstance(bool interrupted, float time) {
  QuorlInstance* next = FindNext();
  QuorlInterface* game = Interface();
  if (next != nullptr && next != this && !interrupted) {
    if (!next->IsReady() && next->BeginReadying()) {
      ScreenFade(true, 0.0f);
      m_fSlackDelta = time;
      m_bEndInstanceOnFade = true;
      return;
    }
    if (!m_nonSequenceActorsActive && game != nullptr) game->enableActors();
    m_pActiveSequence = nullptr;
    // Activate copies m_hAudioStream, so the handle must not be cleared until afterwards. It is
    // cleared without a Stop, which lets the soundtrack go on.
    next->Activate(this, time);
    Sound::Clear(m_hAudioStream);
    // Played to its end: seen, so it may be skipped next time.
    if (QuorlManager* manager = QuorlManager::GetSingletonPtr()) manager->AddSequenceRecord(&GetInstanceId());
  } else {
    if (!interrupted && next == nullptr && m_guidNextTI.IsValid() && !m_guidNextTI.IsClear()) {
      if (LoadNextInstance()) {
        ScreenFade(true, 0.0f);
        m_fSlackDelta = time;
        m_bEndInstanceOnFade = true;
        return;
      }
      // A next instance that is named but cannot be loaded turns this into an interrupted end:
      // screen effects go off, the audio stops whatever m_dontStopAudio says, old effects are
      // killed and the interrupted event is sent.
      interrupted = true;
      if (game != nullptr) {
        game->blurStop(0.0f);
        game->bloomStop(0.0f);
        game->depthStop(0.0f);
        game->letterBoxOff(0.0f);
      }
    }
    if (!m_nonSequenceActorsActive && (game = Interface()) != nullptr) game->enableActors();
    m_pActiveSequence = nullptr;
    if (!interrupted && m_interruptState == kInterrupted) {
      SetIsInterrupted(false);
      if ((game = Interface()) != nullptr) game->screenFadeOut(0.0f, 0.0f, 0.0f, 1.0f);
      SetIsLoadingStreams(false);
    }
    if (interrupted || !m_dontStopAudio) StopAudioStream();
    if (interrupted) ClearOldVFX();
    ClearSpawnedEntities();
    if (m_pSeqBin != nullptr && m_pSeqBin->containsCamera() && (game = Interface()) != nullptr) game->stopIGC();
    if (QuorlManager* manager = QuorlManager::GetSingletonPtr()) manager->AddSequenceRecord(&GetInstanceId());
  }
  SendEndMessage(interrupted);
  LinkMsgOnce(m_startEventID);
}

void QuorlInstance::SendEndMessage(bool interrupted) { SendOwn(interrupted ? m_gotInterruptedID : m_endEventID); }

// Add may move the array, so the current master is remembered by index and its pointer taken again
// afterwards.
void QuorlInstance::AddMaster(const SeqMasterData& master) {
  const bool assigned = m_seqIter != nullptr;
  const std::uint32_t at = assigned ? static_cast<std::uint32_t>(m_seqIter - m_seqMasterArray.begin()) : 0;
  m_seqMasterArray.Add(master);
  if (assigned) m_seqIter = &m_seqMasterArray[at];
}

void QuorlInstance::ResetMaster() {
  if (m_seqMasterArray.Size() == 0) return;
  m_seqIter = &m_seqMasterArray[0];
  m_seqIterAssigned = true;
  m_currentSeqBinIndex = 0;
  if (m_seqIter->mpRawData != nullptr) {
    if (SequenceBin* first = m_seqIter->mpRawData->GetBin(0)) m_pSeqBin = first;
  }
}

void QuorlInstance::PrimeAudioStream() {
  Sound::Clear(m_hAudioStream);
  // Set before Prime, so that a callback made during the call finds kAudioPriming and the state it
  // sets is not overwritten here.
  m_state = kAudioPriming;
  if (Sound::AddUserDataCB(&QuorlInterface::audioUserDataCallback)) ++nNumAudioCallbacks;
  if (!Sound::Prime(m_hAudioStream, m_audioStreamGuid, &sAudioStreamCallback, this)) {
    // A failed prime counts as primed, so the cinematic goes ahead and does not wait for a stream
    // that will not come.
    m_state = kAudioPrimed;
    RemoveUserDataCB(&QuorlInterface::audioUserDataCallback);
  }
}

void QuorlInstance::PlayAudioStream() {
  if (!Sound::IsBogus(m_hAudioStream)) Sound::Play(m_hAudioStream);
}

void QuorlInstance::StopAudioStream() {
  if (!Sound::IsBogus(m_hAudioStream)) {
    Sound::Stop(m_hAudioStream);
    Sound::Clear(m_hAudioStream);
  }
  // An instance with no stream of its own may hold one taken over from another; its state stays as
  // it was.
  if (m_audioStreamGuid.IsValid() && !m_audioStreamGuid.IsClear()) m_state = kAudioKnown;
}

void QuorlInstance::AudioStreamCallback(std::uint32_t, std::uint32_t event) {
  switch (event) {
    case 0:
    case 4:
      Sound::Clear(m_hAudioStream);
      break;
    case 1:
      m_state = kAudioPrimed;
      if (m_initSeq) Activate(nullptr, 0.0f);
      break;
    case 2:
      RemoveUserDataCB(&QuorlInterface::audioUserDataCallback);
      break;
    case 3: {
      // Read before the state changes: the event starts the sequence just when it comes during
      // priming, not when play is already under way.
      const bool wasPriming = m_state == kAudioPriming;
      m_state = kAudioPrimed;
      if (wasPriming && m_initSeq) Activate(nullptr, 0.0f);
      Sound::Clear(m_hAudioStream);
      break;
    }
    default:
      break;
  }
}

void QuorlInstance::RememberVFX(Fulgor::VFXHandle& handle) {
  if (handle.IsEmpty()) return;
  // The array owns this heap copy; it is freed by ClearOldVFX or by the destructor, which may
  // first pass the effect on.
  auto* kept = new Fulgor::VFXHandle();
  *kept = static_cast<Fulgor::VFXHandle&&>(handle);
  m_vfxHandleArray.Add(kept);
}

void QuorlInstance::RegisterEntity(Framework::Entity* entity) {
  if (entity == nullptr) return;
  for (const SafePtr<Framework::Entity>& e : m_entityArray) {
    if (e.Get() == entity) return;
  }
  m_entityArray.Add(SafePtr<Framework::Entity>(entity));
}

// Both walk back along the chain; a chain that closes on itself is walked once.
void QuorlInstance::ClearOldVFX() {
  QuorlInstance* ti = this;
  for (int steps = 0; ti != nullptr && steps < kMaxValidInstances; ++steps) {
    for (Fulgor::VFXHandle* h : ti->m_vfxHandleArray) {
      h->Kill();
      delete h;
    }
    ti->m_vfxHandleArray.Clear();
    // The test against this catches a loop through the start; the step limit catches one that does
    // not return to it, such as A, B, C, B.
    QuorlInstance* prev = ti->m_pPrevTI.Get();
    ti = prev != ti && prev != this ? prev : nullptr;
  }
}

void QuorlInstance::ClearSpawnedEntities() {
  QuorlInstance* ti = this;
  for (int steps = 0; ti != nullptr && steps < kMaxValidInstances; ++steps) {
    for (SafePtr<Framework::Entity>& e : ti->m_entityArray) {
      if (Framework::Entity* entity = e.Get()) PXD::CEventHandler::Delete(entity);
    }
    ti->m_entityArray.Clear();
    QuorlInstance* prev = ti->m_pPrevTI.Get();
    ti = prev != ti && prev != this ? prev : nullptr;
  }
}

void QuorlInstance::LinkFadeComplete() {
  // Counts just the links that were made, so that the unlink loops match them.
  if (LinkMsg(Modules::iMsgFadeComplete)) ++m_fadeLinks;
}

void QuorlInstance::SetIsInterrupted(bool interrupted) {
  if (interrupted) {
    LinkFadeComplete();
    m_interruptState = kInterrupted;
  } else {
    m_interruptState = kNotInterrupted;
  }
}

void QuorlInstance::SetIsLoadingStreams(bool loading) { m_interruptState = loading ? kLoadingStreams : kNotInterrupted; }

void QuorlInstance::ScreenFade(bool toBlack, float seconds) {
  QuorlInterface* game = Interface();
  if (toBlack) {
    // With m_initSeq the fade is asked for but not waited for: no link is made and m_fade keeps
    // its value.
    if (!m_initSeq) {
      LinkFadeComplete();
      m_fade = kFadeToBlackPending;
    }
    if (game != nullptr) game->screenFadeIn(0.0f, 0.0f, 0.0f, seconds);
  } else {
    if (game != nullptr) game->screenFadeOut(0.0f, 0.0f, 0.0f, seconds);
    m_fade = kFadeBackStarted;
  }
}

float QuorlInstance::GetSequenceTime() const {
  const Sequence* s = m_pActiveSequence;
  // Pool slots are reused, so a kept pointer may now belong to another instance's sequence; the
  // answer is then 0.
  return s != nullptr && s->mRunning && s->Instance() == this ? s->mfSequenceTime : 0.0f;
}

bool QuorlInstance::IsIGC() const { return m_pSeqBin != nullptr && m_pSeqBin->containsCamera(); }

}  // namespace TULM::Quorl
