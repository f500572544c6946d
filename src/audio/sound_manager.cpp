/*
 * Turns requests to play an emitter into running performances, using a fixed pool whose entries
 * and emitter instances share an index. Play resolves a script to its emitter and session, Prime
 * claims a slot and issues a handle, and Start only records a request. Update later places the
 * used slots against the listeners, hands requests to the track generator, clears them, then runs
 * tracks, voices and the provider. Sounds end through StopInstance and DeleteInstance, which tells
 * the callbacks. Banks and module banks pair a session with a load in the provider, and both
 * halves are undone together. Init must succeed before anything can be primed.
 */
#include "audio/sound_manager.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <new>

#include "console/os.h"

#include "audio/microphone_manager.h"
#include "audio/mixer.h"
#include "audio/session_manager.h"
#include "audio/sound_provider.h"
#include "audio/voice.h"
#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "sound/module_bank.h"

namespace TULM::Audio {

namespace {
// Distance envelopes: start, middle, end, level at middle, slope before, slope after.
constexpr float k3DAttnEnv[4][6] = {
    {2.0f, 5.0f, 10.0f, 0.25f, 0.25f, 0.05f},
    {5.0f, 8.0f, 10.0f, 0.8f, 0.0666f, 0.4f},
    {1.0f, 3.0f, 10.0f, 0.25f, 0.25f, 0.05f},
    {7.0f, 7.5f, 10.0f, 0.1f, 0.1f, 0.0f},
};
// Serves as the smallest value that counts as more than zero when scales, speeds, levels and
// ranges are tested below.
constexpr float kEpsilon = 1.1920929e-07f;
constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
// Pool entry state bit: the instance is being deleted (its END is being told).
constexpr std::uint8_t kEntryEnding = 0x01;

// The lowest-numbered shape flag wins when several are set, and 0 selects the first envelope row.
// UpdateInstance compares this result with TrackShape and takes the larger.
unsigned EmitterShape(const Emitter& e) {
  if (e.flags & EmitterFlags::kShape1) return 1;
  if (e.flags & EmitterFlags::kShape2) return 2;
  if (e.flags & EmitterFlags::kShape3) return 3;
  return 0;
}

unsigned TrackShape(const Track& t) {
  const std::uint32_t f = t.flags.get();
  if (f & TrackFlags::kShape1) return 1;
  if (f & TrackFlags::kShape2) return 2;
  if (f & TrackFlags::kShape3) return 3;
  return 0;
}

float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// With count 0 the result is FLT_MAX, so a positional sound without listeners lies beyond its
// radius and counts as inaudible.
float Shortest(const float* distances, unsigned count) {
  float d = FLT_MAX;
  for (unsigned i = 0; i < count; ++i) d = distances[i] < d ? distances[i] : d;
  return d;
}

// Listeners whose records can be read, in index order.
struct Listener {
  float position[4];
  // Borrowed from the microphone manager, so a Listener is meant to live only as long as the
  // calculation that filled it.
  const float (*matrix)[4];
};
// Fills out from the front and returns how many records are valid. With only slots 1 and 3 active,
// they land in out[0] and out[1], so a position in out is not a listener slot number.
unsigned ReadListeners(Listener (&out)[kNumListenerSlots]) {
  const AMicrophoneManager* mics = AMicrophoneManager::GetSingletonPtr();
  if (mics == nullptr || mics->NumActive() == 0) return 0;
  unsigned n = 0;
  for (unsigned i = 0; i < kNumListenerSlots; ++i) {
    std::uint32_t handle = 0;
    if (!mics->InstanceToHandle(static_cast<unsigned char>(i), handle) || !mics->GetIsActive(handle)) continue;
    float fov = 0.0f;
    const float (*m)[4] = mics->GetOrientationMatrix(handle, &fov);
    // n has not advanced yet, so a record left half filled by a failed read is overwritten by the
    // next listener or lies beyond the returned count.
    if (m == nullptr || !mics->GetPosition(handle, out[n].position)) continue;
    out[n].matrix = m;
    ++n;
  }
  return n;
}

// The library's client of user-data slot N: hands the block's description to
// the game's callback in that slot.
template <unsigned N>
void RelayUserData(SNDUSERDATACBINFO* info) {
  // The library's callback carries only the info pointer, so the slot number has to be part of the
  // function itself. That is why there is one instantiation per slot. An emptied slot makes the
  // relay do nothing.
  const ASoundManager* sounds = ASoundManager::GetSingletonPtr();
  if (sounds != nullptr && sounds->UserDataCallbackAt(N) != nullptr) sounds->UserDataCallbackAt(N)(info);
}

// Entry k must be the relay for slot k, because AddUserDataCB and RemoveUserDataCB use the same
// index for this table and for m_userDataCallbacks.
constexpr SNDUSERDATAFN kUserDataRelays[ASoundManager::kNumUserDataSlots] = {RelayUserData<0>, RelayUserData<1>,
                                                                              RelayUserData<2>, RelayUserData<3>};

}  // namespace

ASoundManager::ASoundManager() { std::memset(m_emitterPoolEntries, 0, sizeof m_emitterPoolEntries); }

// After an explicit Shutdown this second call returns at once, since the allocator pointer is
// already null.
ASoundManager::~ASoundManager() { Shutdown(); }

// Takes a reference on the allocator that Shutdown gives back. If the instance array cannot be
// allocated the result is false, but the reference is still held until Shutdown.
bool ASoundManager::Init(KZ::Allocator::IAllocator* allocator) {
  if (allocator == nullptr) return false;
  m_pAllocator = allocator;
  m_pAllocator->AddRef();
  std::memset(m_emitterPoolEntries, 0, sizeof m_emitterPoolEntries);
  for (unsigned i = 0; i < kNumEmitterEntries; ++i) m_emitterPoolEntries[i].instanceID = static_cast<std::uint8_t>(i);
  void* records = m_pAllocator->Alloc(sizeof(EmitterInstance) * kNumEmitterEntries,
                                      KZ::TagValuePair(KZ::kTagAlignment, alignof(EmitterInstance)));
  if (records == nullptr) return false;
  std::memset(records, 0, sizeof(EmitterInstance) * kNumEmitterEntries);
  m_emitterInstances = static_cast<EmitterInstance*>(records);
  // 1.0 is the neutral pitch factor; the zero left by the memset would not be.
  for (unsigned i = 0; i < kNumEmitterEntries; ++i) m_emitterInstances[i].dopplerPitchFactor = 1.0f;
  return true;
}

bool ASoundManager::Shutdown() {
  if (m_pAllocator == nullptr) return false;
  if (m_emitterInstances != nullptr) {
    // Must come before the array is freed: ending a sound reads its instance record and runs
    // callbacks that may look at it.
    StopAll();
    m_pAllocator->Free(m_emitterInstances, sizeof(EmitterInstance) * kNumEmitterEntries);
    m_emitterInstances = nullptr;
  }
  // The provider's banks go with their records.
  ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
  for (std::uint32_t i = 0; i < m_bankArray.Size(); ++i) {
    if (provider != nullptr) provider->UnloadBank(*m_bankArray[i]);
    delete m_bankArray[i];
  }
  m_bankArray.Clear();
  // The library stops calling the game's user-data callbacks.
  for (unsigned k = 0; k < kNumUserDataSlots; ++k) {
    if (m_userDataCallbacks[k] != nullptr && provider != nullptr) provider->RemoveUserDataCB(kUserDataRelays[k]);
    m_userDataCallbacks[k] = nullptr;
  }
  m_pAllocator->Release();
  m_pAllocator = nullptr;
  return true;
}

// Ends the level's sounds and drops its banks, playback controls and status callbacks, so those
// two kinds of registration have to be made again for the next level. The instance pool, the
// allocator and the user-data callbacks stay in place.
bool ASoundManager::LevelClose() {
  StopAll();
  // The level's banks go with it: each is unloaded (session and provider
  // bank) rather than only forgotten, so nothing keeps pointing at them and
  // nothing stays allocated.
  ASessionManager* sessions = ASessionManager::GetSingletonPtr();
  ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
  for (std::uint32_t i = 0; i < m_bankArray.Size(); ++i) {
    SoundBank* bank = m_bankArray[i];
    if (sessions != nullptr && bank->m_pSession != nullptr) sessions->FreeSession(bank->m_pSession);
    if (provider != nullptr) provider->UnloadBank(*bank);
    delete bank;
  }
  m_bankArray.Clear();
  m_arrOvrsModules.Clear();
  m_arrStatusCallbacks.Clear();
  return provider == nullptr || provider->LevelClose();
}

unsigned ASoundManager::NumUsedEntries() const {
  unsigned n = 0;
  for (const EmitterPoolEntry& e : m_emitterPoolEntries) n += e.used ? 1 : 0;
  return n;
}

// Packs the low 16 bits of a running count above the pool index, then XORs the key. The first
// handle for index 5 is 0x00010005 ^ 0xDF0A3448 = 0xDF0B344D. The index stays below 256 while the
// key has bits set in 0x3400, so a handle can never be 0, which is free to mean "no sound".
std::uint32_t ASoundManager::MakeHandle(unsigned index) {
  ++m_handleCount;
  return ((m_handleCount << 16) | index) ^ kSoundHandleKey;
}

// Undoes the XOR to find the slot, then compares the whole handle, so a handle from an earlier use
// of the slot is refused. On failure index is left untouched.
bool ASoundManager::HandleToInstance(std::uint32_t handle, unsigned char& index) const {
  if (handle == 0) return false;
  // The mask yields 0 to 255, exactly the pool's range, so the lookup needs no bounds check.
  const unsigned i = (handle ^ kSoundHandleKey) & 0xFF;
  const EmitterPoolEntry& e = m_emitterPoolEntries[i];
  if (!e.used || e.handle != handle) return false;
  index = static_cast<unsigned char>(i);
  return true;
}

// Fails for a free slot and also for one still inside Prime, whose handle is 0 until its first
// update is over.
bool ASoundManager::InstanceToHandle(unsigned char index, std::uint32_t& handle) const {
  const EmitterPoolEntry& e = m_emitterPoolEntries[index];
  handle = e.used ? e.handle : 0;
  return handle != 0;
}

EmitterInstance* ASoundManager::GetEmitterInstance(unsigned char index) const {
  return m_emitterInstances != nullptr ? &m_emitterInstances[index] : nullptr;
}

EmitterPoolEntry* ASoundManager::GetEmitterPoolEntry(unsigned char index) { return &m_emitterPoolEntries[index]; }

std::uint32_t ASoundManager::Play(const TULM::Common::guid128_t& id, const PlaybackOpts& opts) {
  const ASessionManager* sessions = ASessionManager::GetSingletonPtr();
  if (sessions == nullptr) return 0;
  std::uint8_t type = 0;
  Session* session = nullptr;
  // The type is required by the lookup but not used here; the session is needed later to find the
  // emitter's bank, instrument and commands.
  Emitter* emitter = sessions->FindAudioScript(id, type, &session);
  return emitter != nullptr && session != nullptr ? Play(*emitter, *session, opts) : 0;
}

std::uint32_t ASoundManager::Play(const char* name, const PlaybackOpts& opts) {
  // This one name is accepted as a request for silence and gives 0 without a lookup.
  if (name == nullptr || std::strcmp(name, "default.emx") == 0) return 0;
  return Play(TULM::Common::HashString_SDBM(name), opts);
}

std::uint32_t ASoundManager::Play(std::uint32_t nameHash, const PlaybackOpts& opts) {
  const ASessionManager* sessions = ASessionManager::GetSingletonPtr();
  if (sessions == nullptr) return 0;
  std::uint8_t type = 0;
  Session* session = nullptr;
  Emitter* emitter = sessions->FindAudioScript(nameHash, type, &session);
  return emitter != nullptr && session != nullptr ? Play(*emitter, *session, opts) : 0;
}

// Returns the handle before anything is heard: Start leaves a request in the instance, and the
// next Update passes it on. A caller can therefore still set the position of a positional sound
// between Play and Update.
std::uint32_t ASoundManager::Play(Emitter& emitter, Session& session, const PlaybackOpts& opts) {
  const std::uint32_t handle = Prime(emitter, session, opts);
  unsigned char index = 0;
  if (handle != 0 && HandleToInstance(handle, index)) {
    Start(index, static_cast<unsigned char>(opts.variation), opts.mode);
  }
  return handle;
}

// Prepares the instance record that belongs to pool slot index. A record that still holds an
// emitter is returned as it stands; a cleared pres is what marks it as free to be filled.
EmitterInstance* ASoundManager::AddInstance(Emitter& emitter, unsigned index, Session& session) {
  EmitterInstance& inst = m_emitterInstances[index];
  if (inst.pres != nullptr) return &inst;
  std::memset(&inst, 0, sizeof inst);
  inst.trkVars = 0xFF;
  inst.location = 0;
  inst.attn = 1.0f;
  inst.pitch = 1.0f;
  inst.dopplerPitchFactor = 1.0f;
  // Stays null when no loaded bank owns the session.
  inst.pSoundBank = GetSoundBank(&session);
  inst.pSession = &session;
  const SessionTables& t = session.tables;
  for (std::uint32_t i = 0; i < t.numEmitters; ++i) {
    // The session's tables run in parallel, so the emitter's place in the first gives its
    // instrument and commands in the others. Emitters are matched by address; one that is not in
    // the table leaves both pointers null.
    if (t.emitters[i] != &emitter) continue;
    inst.pInstrument = t.trackInstruments[i];
    inst.pCmds = t.trackCmds[i];
    break;
  }
  inst.pres = &emitter;
  return &inst;
}

// Claims the first free slot and fills it without starting the sound. Returns 0 when all 256 slots
// are taken, when Init has not provided the instances, or when the sound ended while being primed.
std::uint32_t ASoundManager::Prime(Emitter& emitter, Session& session, const PlaybackOpts& opts) {
  if (m_emitterInstances == nullptr) return 0;
  unsigned index = kNumEmitterEntries;
  for (unsigned i = 0; i < kNumEmitterEntries; ++i) {
    if (!m_emitterPoolEntries[i].used) {
      index = i;
      break;
    }
  }
  if (index == kNumEmitterEntries) return 0;
  EmitterInstance* instance = AddInstance(emitter, index, session);
  EmitterPoolEntry& e = m_emitterPoolEntries[index];
  e.trackStatus = 0;
  e.states = 0;
  e.posType = opts.positionType;
  e.posMode = opts.coordinateMode;
  e.templateID = emitter.templateID.get();
  e.trkCB = opts.cb;
  e.pUserData = opts.pUserData;
  e.justAdded = 1;
  // The handle stays 0 until the sound has survived its first update, so callbacks run during that
  // update receive handle 0.
  e.handle = 0;
  // A sound starts at the origin with w = 1. SetPosition changes only x, y and z.
  e.lastPos[0] = e.lastPos[1] = e.lastPos[2] = 0.0f;
  e.lastPos[3] = 1.0f;
  e.pInstance = instance;
  e.used = true;
  if (instance == nullptr) {
    StopInstance(static_cast<unsigned char>(index), TRACK_STOP_HARD);
    return 0;
  }
  std::memset(instance->microphoneRelativePosition, 0, sizeof instance->microphoneRelativePosition);
  // A sound without a position can be given to the generator now. A positional one waits for
  // Update, since no listener distances have been worked out for it yet.
  if ((emitter.flags & EmitterFlags::kPositional) == 0) UpdateInstance(index);
  // The update may have ended a sound that cannot play.
  if (!e.used) return 0;
  e.handle = MakeHandle(index);
  TrackCallback(instance, TRACK_CB_PRIMED);
  // Read again after the callback: if it stopped the sound, StopInstance has cleared the field and
  // the caller gets 0 instead of a dead handle.
  return e.handle;
}

// Records a start request for the next Update. It does not check that the slot is in use, so index
// should come from a live handle.
void ASoundManager::Start(unsigned char index, unsigned char variation, TrackPlayMode mode) {
  if (m_emitterInstances == nullptr) return;
  EmitterInstance& inst = m_emitterInstances[index];
  // Update clears trkOns every frame, so this ignores only a further start made before the pending
  // one has been served.
  if (mode == TRACK_PLAYMODE_IGNORED && (inst.trkOns & 1) != 0) return;
  m_emitterPoolEntries[index].trackStatus |= 1;
  inst.trkOns |= 1;
  // Mode bits of several starts within one frame are combined, while the variation of the last one
  // replaces the earlier.
  inst.trkModes = static_cast<std::uint16_t>(inst.trkModes | (static_cast<unsigned>(mode) & 3));
  inst.trkVars = variation;
}

bool ASoundManager::Stop(std::uint32_t handle) {
  unsigned char index = 0;
  return HandleToInstance(handle, index) && StopInstance(index, TRACK_STOP_SOFT);
}

// Frees the performance, tells the callbacks and releases the instance record; the pool entry is
// left to StopInstance. Returns false when the record holds no emitter or its end is already under
// way.
bool ASoundManager::DeleteInstance(unsigned index) {
  if (m_emitterInstances == nullptr) return false;
  EmitterInstance& inst = m_emitterInstances[index];
  EmitterPoolEntry& e = m_emitterPoolEntries[index];
  if (inst.pres == nullptr || (e.states & kEntryEnding) != 0) return false;
  // An END callback may stop the same handle, which is still valid at that point. This bit turns
  // the nested call away, so the end is told once.
  e.states |= kEntryEnding;
  if (Performance* perf = inst.pPerformance) {
    // Detached first: the performance's end does not stop this instance again.
    perf->pemit = nullptr;
    inst.pPerformance = nullptr;
    Track_FreePerf(perf);
  }
  TrackCallback(&inst, TRACK_CB_END);
  // Cleared only after the callbacks, so that GetResourceTemplateFromHandle still finds the
  // emitter from within an END callback.
  inst.pres = nullptr;
  e.states &= static_cast<std::uint8_t>(~kEntryEnding);
  return true;
}

// Ends a sound and frees its slot. A soft stop can leave the sound alive for a while, so true
// means either that it has ended or that it is on its way out.
bool ASoundManager::StopInstance(unsigned char index, TrackStopMode mode) {
  if (m_emitterInstances == nullptr) return false;
  EmitterInstance& inst = m_emitterInstances[index];
  EmitterPoolEntry& e = m_emitterPoolEntries[index];
  if (mode == TRACK_STOP_SOFT) {
    Performance* perf = inst.pPerformance;
    // Only a bound track can wind down. While its performance has not reached the stopped state,
    // the slot and handle stay valid; for other tracks a soft stop ends the sound at once, as a
    // hard one does.
    if (perf != nullptr && perf->pres != nullptr && (perf->pres->flags.get() & TrackFlags::kBound) != 0) {
      Track_StopPerf(perf, TRACK_STOP_SOFT);
      if (perf->state != PERFORMANCE_STATE_STOPPED) return true;
    }
  }
  // Leaves before the entry is cleared, so the outer call's callbacks keep seeing a valid handle
  // and template ID.
  if ((e.states & kEntryEnding) != 0) return false;
  const bool deleted = DeleteInstance(index);
  const bool freed = e.used;
  e.templateID = 0;
  // The slot is released only after the END callbacks have returned. A sound they play therefore
  // gets another slot and is not wiped out by these lines.
  e.used = false;
  e.handle = 0;
  e.pInstance = nullptr;
  return deleted && freed;
}

bool ASoundManager::StopInstance(EmitterInstance* instance, TrackStopMode mode) {
  if (instance == nullptr || m_emitterInstances == nullptr) return false;
  // Instances lie in one array in slot order, so the pointer difference is the pool index. The
  // range test rejects records from elsewhere.
  const std::ptrdiff_t index = instance - m_emitterInstances;
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(kNumEmitterEntries)) return false;
  return StopInstance(static_cast<unsigned char>(index), mode);
}

void ASoundManager::StopAll() {
  for (unsigned i = 0; i < kNumEmitterEntries; ++i) {
    if (m_emitterPoolEntries[i].used) StopInstance(static_cast<unsigned char>(i), TRACK_STOP_HARD);
  }
  // The listeners go too, so positional sounds stay out of range until a microphone is made active
  // again.
  if (AMicrophoneManager* mics = AMicrophoneManager::GetSingletonPtr()) mics->DeactivateAll();
}

bool ASoundManager::SetPosition(std::uint32_t handle, const ZwV3d& position) {
  unsigned char index = 0;
  if (!HandleToInstance(handle, index)) return false;
  // Only stored here; the next Update derives distances from it. It is read as a world position or
  // as one already relative to the listener, depending on the entry's coordinate mode.
  float* p = m_emitterPoolEntries[index].lastPos;
  p[0] = position.x;
  p[1] = position.y;
  p[2] = position.z;
  return true;
}

// The instance keeps the volume in either case. False with a valid handle means only that no
// performance exists yet to receive it.
bool ASoundManager::SetVolume(std::uint32_t handle, float volume) {
  unsigned char index = 0;
  if (!HandleToInstance(handle, index)) return false;
  EmitterInstance& inst = m_emitterInstances[index];
  inst.attn = volume;
  if (inst.pPerformance == nullptr) return false;
  inst.pPerformance->attn = volume;
  return true;
}

bool ASoundManager::SetPitch(std::uint32_t handle, float pitch) {
  unsigned char index = 0;
  if (!HandleToInstance(handle, index)) return false;
  EmitterInstance& inst = m_emitterInstances[index];
  inst.pitch = pitch;
  Performance* perf = inst.pPerformance;
  // As in SetVolume, the instance has already kept the value when this returns false.
  if (perf == nullptr) return false;
  perf->pitch = pitch;
  // The renderers apply the performance's pitch to every voice each frame,
  // so the next key-on keeps its own rate: its pending modulation is given
  // the factor 1.0 with the flag, never a factor left in the pooled record.
  perf->voiceMod.rateFac = 1.0f;
  perf->voiceMod.flags.rate = 1;
  return true;
}

bool ASoundManager::SetEmitterLocation(std::uint32_t handle, std::uint32_t location) {
  unsigned char index = 0;
  if (!HandleToInstance(handle, index)) return false;
  m_emitterInstances[index].location = location;
  return true;
}

// Replaces the callback given in the playback options; null switches it off. Status callbacks are
// not affected.
bool ASoundManager::SetPlaybackCallback(std::uint32_t handle, ::TULM::Audio::TrackCallback cb, void* userData) {
  unsigned char index = 0;
  if (!HandleToInstance(handle, index)) return false;
  m_emitterPoolEntries[index].trkCB = cb;
  m_emitterPoolEntries[index].pUserData = userData;
  return true;
}

bool ASoundManager::AddStatusCallback(::TULM::Audio::TrackCallback cb, void* userData) {
  // TrackCallback calls the list's entries without testing them, so null must be kept out. The
  // same pair may be added twice and is then called twice.
  if (cb == nullptr) return false;
  m_arrStatusCallbacks.Add(StatusCallback{cb, userData});
  return true;
}

// Removes one entry for which both the function and the user data match. The last entry fills the
// gap, so order is not kept: removing A from A, B, C leaves C, B.
bool ASoundManager::RemoveStatusCallback(::TULM::Audio::TrackCallback cb, void* userData) {
  for (std::uint32_t i = 0; i < m_arrStatusCallbacks.Size(); ++i) {
    if (m_arrStatusCallbacks[i].cb != cb || m_arrStatusCallbacks[i].pUserData != userData) continue;
    const std::uint32_t last = m_arrStatusCallbacks.Size() - 1;
    m_arrStatusCallbacks[i] = m_arrStatusCallbacks[last];
    m_arrStatusCallbacks.Delete(last);
    return true;
  }
  return false;
}

// Takes the first empty slot and registers that slot's relay with the library. Fails when all four
// slots are taken, and empties the slot again when the library refuses.
bool ASoundManager::AddUserDataCB(UserDataCallback cb) {
  ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
  if (cb == nullptr || provider == nullptr) return false;
  for (unsigned k = 0; k < kNumUserDataSlots; ++k) {
    if (m_userDataCallbacks[k] != nullptr) continue;
    // The slot is filled before the library can call its relay.
    m_userDataCallbacks[k] = cb;
    if (provider->AddUserDataCB(kUserDataRelays[k])) return true;
    m_userDataCallbacks[k] = nullptr;
    return false;
  }
  return false;
}

bool ASoundManager::RemoveUserDataCB(UserDataCallback cb) {
  ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
  if (cb == nullptr || provider == nullptr) return false;
  for (unsigned k = 0; k < kNumUserDataSlots; ++k) {
    if (m_userDataCallbacks[k] != cb) continue;
    const bool removed = provider->RemoveUserDataCB(kUserDataRelays[k]);
    // Emptied whatever the library answered, so a relay that is still called finds nothing to pass
    // on.
    m_userDataCallbacks[k] = nullptr;
    return removed;
  }
  return false;
}

// Reports an event of one sound, first to its own callback and then to the status callbacks in
// list order. Callers must do this before the entry's handle is cleared, because the handle is the
// only identification passed.
bool ASoundManager::TrackCallback(EmitterInstance* instance, TrackCallbackReason reason) {
  if (instance == nullptr || m_emitterInstances == nullptr) return false;
  const std::ptrdiff_t index = instance - m_emitterInstances;
  if (index < 0 || index >= static_cast<std::ptrdiff_t>(kNumEmitterEntries)) return false;
  EmitterPoolEntry& e = m_emitterPoolEntries[index];
  // The started bit is kept while a start request is still waiting in trkOns.
  if (reason == TRACK_CB_END && instance->trkOns == 0) e.trackStatus = 0;
  if (reason == TRACK_CB_END) OSReport("audio: sound %08X ends\n", e.templateID);
  // Copied once, so that all the callbacks receive the same handle even if one of them changes the
  // entry.
  const std::uint32_t handle = e.handle;
  if (e.trkCB != nullptr) e.trkCB(handle, reason, e.pUserData);
  // A callback may add or remove callbacks: the list is read afresh each step.
  for (std::uint32_t i = 0; i < m_arrStatusCallbacks.Size(); ++i) {
    // A copy, since the callback may change the array while its own entry is being used.
    const StatusCallback c = m_arrStatusCallbacks[i];
    c.cb(handle, reason, c.pUserData);
  }
  if (reason == TRACK_CB_END) instance->trkVars = 0;
  return true;
}

// Writes one position and distance per readable listener, so out and distances need room for
// kNumListenerSlots entries. A position that is not in world space is copied unchanged for each
// listener.
unsigned ASoundManager::RelativePositions(const float position[4], bool world, float (*out)[3],
                                          float* distances) const {
  Listener listeners[kNumListenerSlots];
  const unsigned n = ReadListeners(listeners);
  for (unsigned i = 0; i < n; ++i) {
    float r[3];
    if (world) {
      const float d[3] = {position[0] - listeners[i].position[0], position[1] - listeners[i].position[1],
                          position[2] - listeners[i].position[2]};
      const float (*m)[4] = listeners[i].matrix;
      // Multiplies the offset, as a row vector, by the upper 3x3 part of the matrix. With an
      // identity matrix, a listener at (10, 0, 0) and a sound at (13, 0, 4) give (3, 0, 4) and a
      // distance of 5.
      for (int j = 0; j < 3; ++j) r[j] = d[0] * m[0][j] + d[1] * m[1][j] + d[2] * m[2][j];
    } else {
      r[0] = position[0];
      r[1] = position[1];
      r[2] = position[2];
    }
    out[i][0] = r[0];
    out[i][1] = r[1];
    out[i][2] = r[2];
    distances[i] = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  }
  return n;
}

void ASoundManager::UpdatePosition(EmitterPoolEntry& entry) {
  EmitterInstance* inst = entry.pInstance;
  if (inst == nullptr) return;
  float distances[kNumListenerSlots];
  const unsigned n = RelativePositions(entry.lastPos, entry.posMode == COORDINATE_MODE_WORLD,
                                       inst->microphoneRelativePosition, distances);
  // Entries past this count keep values from earlier frames, so readers must stop at numListeners.
  inst->numListeners = static_cast<std::uint8_t>(n);
  for (unsigned i = 0; i < n; ++i) inst->microphoneDistances[i] = distances[i];
}

// The factor scales the distance into the table's units. For shape 0, a scaled distance of 4 gives
// 1 - 0.25 * 2 = 0.5, and 8 gives 0.25 - 0.05 * 3 = 0.1. An unknown shape uses row 0.
float ASoundManager::Attenuation3D(float distance, float factor, unsigned shape) {
  const float* row = k3DAttnEnv[shape < 4 ? shape : 0];
  const float d = distance * factor;
  float level;
  if (d > row[1]) {
    level = row[3] - row[5] * (d - row[1]);
    if (level < 0.0f) level = 0.0f;
  } else if (d > row[0]) {
    level = 1.0f - row[4] * (d - row[0]);
  } else {
    level = 1.0f;
  }
  // Shape 3 is turned round: silent up to a scaled distance of 7 and loud farther out. At 8 the
  // row gives 0.1, so the result is 0.9.
  if (shape == 3) level = Clamp(1.0f - level, 0.0f, 1.0f);
  return level;
}

// Returns an angle in radians from 0 up to a full turn, where +z is 0 and -x a quarter turn. The
// angle stays 0 for a sound within 0.5 units or when there is not exactly one listener, as no
// single direction would fit.
float ASoundManager::Panning3D(float distance, unsigned listeners, const float (*positions)[3]) {
  if (listeners != 1 || distance <= 0.5f) return 0.0f;
  // Rounding could push the ratio slightly past 1, where asin has no result.
  const float s = Clamp(-positions[0][0] / distance, -1.0f, 1.0f);
  const float c = Clamp(positions[0][2] / distance, -1.0f, 1.0f);
  if (c > 0.0f) {
    // asin covers only the half with positive z. For (-3, 0, 4) it gives 0.644; for (3, 0, 4) it
    // gives -0.644, which becomes 5.640 after adding a full turn.
    float yaw = std::asin(s);
    if (yaw < 0.0f) yaw += kTwoPi;
    return yaw;
  }
  // The half with z at or below 0 is mirrored: (3, 0, -4) gives 3.142 + 0.644 = 3.785.
  return kPi - std::asin(s);
}

// Turns the change in the nearest listener's distance since the last call into a pitch factor.
// lastDistance must come from the previous update of the same sound.
float ASoundManager::Doppler3D(const float* distances, unsigned count, float lastDistance, float scale) {
  if (!(scale > kEpsilon)) return 1.0f;
  float factor = 1.0f;
  // Positive while the sound approaches. At scale 1, going from 12 to 11 gives 30 and a factor of
  // 346 / 316 = 1.095; going from 11 to 12 gives -30 and 346 / 376 = 0.920.
  const float speed = scale * 30.0f * (lastDistance - Shortest(distances, count));
  // At 346 the divisor would be zero and above it negative, so such speeds take the upper limit
  // directly.
  if (std::fabs(speed) > kEpsilon) factor = speed < 346.0f ? 346.0f / (346.0f - speed) : 2.0f;
  return Clamp(factor, 0.5f, 2.0f);
}

// Works out one sound's audibility, pan and Doppler and passes them to the track's generator. It
// uses the distances left by UpdatePosition, and may end the sound, so callers must check the
// entry afterwards if they depend on it.
bool ASoundManager::UpdateInstance(unsigned index) {
  EmitterInstance& inst = m_emitterInstances[index];
  Emitter* emitter = inst.pres;
  if (emitter == nullptr) return false;
  Track* track = EmitterTrack(emitter);
  inst.trkStatus = static_cast<std::uint8_t>(inst.trkStatus | inst.trkOns);
  const bool positional = (emitter->flags & EmitterFlags::kPositional) != 0;
  float distance = 0.0f;
  bool audible = true;
  if (positional) {
    const unsigned listeners = inst.numListeners;
    distance = Shortest(inst.microphoneDistances, listeners);
    audible = distance - emitter->radius.get() < 0.0f;
    if (audible) {
      // With several listeners the yaw keeps its earlier value, because there is no common
      // direction.
      if (listeners < 2) inst.yaw = Panning3D(distance, listeners, inst.microphoneRelativePosition);
      inst.dopplerPitchFactor = (emitter->flags & EmitterFlags::kDoppler) != 0
                                    ? Doppler3D(inst.microphoneDistances, listeners, inst.lastDistance,
                                                track->dopplerScale.get())
                                    : 1.0f;
    }
    // Stored only after Doppler3D has read the previous value; the other order would always give a
    // speed of zero.
    inst.lastDistance = distance;
  }
  // A performance that was still heard when its sound left the radius is updated further, so that
  // it does not hold on to its last level from inside the range.
  const bool jumpedOut = !audible && inst.pPerformance != nullptr && inst.pPerformance->distAttn > kEpsilon;
  const bool startRequested = (inst.trkOns & 1) != 0;
  if (audible || jumpedOut) {
    const ITrackGen* gen = Track_GetGenInterface(track);
    if (gen == nullptr) {
      // No generator serves this track: it plays nothing, and a requested
      // start ends the sound at once.
      if (startRequested) StopInstance(static_cast<unsigned char>(index), TRACK_STOP_HARD);
      return true;
    }
    // The higher shape number wins, whether it comes from the emitter or the track: 1 and 3 give
    // 3.
    const unsigned shape = EmitterShape(*emitter) > TrackShape(*track) ? EmitterShape(*emitter) : TrackShape(*track);
    PerformanceUpdate update{};
    update.pemit = &inst;
    update.pTrack = track;
    // A sound that jumped out of range keeps the level its curve gives there.
    update.distAttn = positional ? Attenuation3D(distance, track->distFactor.get(), shape) : 1.0f;
    update.pgmChanges = inst.trkPgmChanges;
    update.varID = inst.trkVars;
    update.flags.manstart = startRequested ? 1 : 0;
    update.flags.manstop = (inst.trkOffs & 1) != 0 ? 1 : 0;
    update.flags.manstatus = (inst.trkStatus & 1) != 0 ? 1 : 0;
    unsigned mode = inst.trkModes & 3;
    // An override is passed on as an interrupt plus a flag, so the generator never sees it as a
    // play mode.
    if (mode == TRACK_PLAYMODE_OVERRIDE) {
      mode = TRACK_PLAYMODE_INTERRUPT;
      update.flags.varOverride = 1;
    }
    update.flags.playMode = static_cast<std::uint8_t>(mode);
    // The performance pointer is null for a fresh instance; the generator can reach the instance
    // itself through update.pemit.
    gen->fUpdate(inst.pPerformance, &update);
  } else if (startRequested && (track->flags.get() & TrackFlags::kLooped) == 0) {
    StopInstance(static_cast<unsigned char>(index), TRACK_STOP_HARD);
  }
  return true;
}

bool ASoundManager::Update(float seconds) {
  // Registered controls run first, before this frame's sounds, tracks and voices are processed.
  // Their pointers are used every frame, so a control must be unregistered before it is destroyed.
  for (std::uint32_t i = 0; i < m_arrOvrsModules.Size(); ++i) m_arrOvrsModules[i]->CalculatePlaybackAttributes();
  if (m_emitterInstances != nullptr) {
    for (unsigned i = 0; i < kNumEmitterEntries; ++i) {
      EmitterPoolEntry& entry = m_emitterPoolEntries[i];
      if (!entry.used) continue;
      UpdatePosition(entry);
      UpdateInstance(i);
      EmitterInstance& inst = m_emitterInstances[i];
      // Requests last for one update. Setting trkStatus to 0xFF makes manstatus true in later
      // frames, whereas a fresh instance, with trkStatus 0, has it only together with a start.
      inst.trkOns = 0;
      inst.trkOffs = 0;
      inst.trkModes = 0;
      inst.trkStatus = 0xFF;
    }
  }
  Track_Cycle(seconds);
  Voice_Cycle();
  ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
  return provider == nullptr || provider->Update();
}

// Computes levels for callers that mix by themselves. Volume, azimuth, pitch and lastDistance are
// in-out values: each is written only in some branches, so the caller must set them beforehand.
// Volume is scaled by the mixer even without spatializing.
bool ASoundManager::CalculatePlaybackAttributes(const ZwV3d& position, const AttnOpts& attnOpts,
                                                float& lastDistance, float& volume, float& azimuth, float& pitch,
                                                float& fxSend) const {
  if (attnOpts.spatialize) {
    const float p[4] = {position.x, position.y, position.z, 1.0f};
    float rel[kNumListenerSlots][3];
    float distances[kNumListenerSlots];
    const unsigned n = RelativePositions(p, true, rel, distances);
    const float distance = Shortest(distances, n);
    if (distance - attnOpts.maxDistance < kEpsilon) {
      // Stretches the table so that its end, 10, falls on maxDistance. With a maxDistance of 50
      // the factor is 0.2, and a sound 20 away is looked up at 4, giving 0.5.
      const float factor = attnOpts.maxDistance > kEpsilon ? 10.0f / attnOpts.maxDistance : 1.0f;
      volume = Attenuation3D(distance, factor, 0);
      if (n == 1) azimuth = Panning3D(distance, n, rel);
      if (attnOpts.doppler) pitch = Doppler3D(distances, n, lastDistance, attnOpts.dopplerScale);
      lastDistance = distance;
    } else {
      volume = 0.0f;
    }
  }
  const AMixer* mixer = AMixer::GetSingletonPtr();
  float mixVolume = 1.0f;
  float mixPitch = 1.0f;
  if (mixer != nullptr && mixer->GetMixLevels(attnOpts.mixCategory, attnOpts.location, mixVolume, mixPitch)) {
    volume *= mixVolume;
    // Without Doppler the pitch is replaced, not multiplied, so a value the caller keeps between
    // calls does not build up.
    pitch = attnOpts.doppler ? pitch * mixPitch : mixPitch;
  }
  float send = 0.0f;
  fxSend = mixer != nullptr && mixer->GetSendLevel(attnOpts.mixCategory, send) ? send : 0.0f;
  return true;
}

// Makes a session from the asset, then loads its sound data through the provider into the
// session's region. Returns the bank handle, or 0 after undoing what had been set up.
std::uint32_t ASoundManager::LoadBank(const void* file, std::uint32_t size, const BankLoadOpts& opts) {
  if (file == nullptr || size == 0) return 0;
  ASessionManager* sessions = ASessionManager::GetSingletonPtr();
  if (sessions == nullptr) return 0;
  Session* session = sessions->LoadBankAsset(file, size);
  if (session == nullptr) return 0;
  OSReport("audio: session %u made, %u emitters, region at %d of %d bytes\n", session->Guid(),
           session->tables.numEmitters, session->pSoundDataRegion->soundDataAddr,
           session->pSoundDataRegion->soundDataSize);
  const auto* header = static_cast<const SoundBankHeader*>(file);
  ++m_lastSoundBankHandle;
  // Skips 0 when the counter wraps, since 0 reports failure.
  if (m_lastSoundBankHandle == 0) ++m_lastSoundBankHandle;
  auto* bank = new (std::nothrow) SoundBank();
  if (bank == nullptr) {
    sessions->FreeSession(session);
    return 0;
  }
  bank->m_hBank = m_lastSoundBankHandle;
  bank->m_pSession = session;
  // Appended before the load: its callback may run before the load returns
  // and may already play from the bank.
  m_bankArray.Add(bank);
  ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
  void* data = const_cast<std::uint8_t*>(static_cast<const std::uint8_t*>(file)) + header->sessionDataOffset.get();
  if (provider == nullptr || !provider->LoadBank(data, header->sessionDataSize.get(),
                                                 header->sessionManagedDataSize.get(),
                                                 session->pSoundDataRegion->soundDataAddr, *bank, opts)) {
    // Searched by address rather than taken as the last entry, because a callback during the load
    // may have changed the array.
    for (std::uint32_t i = 0; i < m_bankArray.Size(); ++i) {
      if (m_bankArray[i] == bank) {
        m_bankArray.Delete(i);
        break;
      }
    }
    sessions->FreeSession(session);
    delete bank;
    return 0;
  }
  return bank->m_hBank;
}

// Frees the session first, then the provider's bank, and deletes the record last. Returns false
// for an unknown handle, for a record whose hSndBank is negative, or when either release fails.
bool ASoundManager::UnloadBank(std::uint32_t bankHandle) {
  for (std::uint32_t i = 0; i < m_bankArray.Size(); ++i) {
    SoundBank* bank = m_bankArray[i];
    if (bank->m_hBank != bankHandle) continue;
    if (bank->m_sndBank.hSndBank < 0) return false;
    ASessionManager* sessions = ASessionManager::GetSingletonPtr();
    if (sessions == nullptr || !sessions->FreeSession(bank->m_pSession)) return false;
    // Cleared at once, so that GetSoundBank and LevelClose do not meet a pointer to a freed
    // session.
    bank->m_pSession = nullptr;
    ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
    if (provider == nullptr || !provider->UnloadBank(*bank)) return false;
    // The array may have changed under the callbacks: find the record again.
    for (std::uint32_t k = 0; k < m_bankArray.Size(); ++k) {
      if (m_bankArray[k] == bank) {
        m_bankArray.Delete(k);
        break;
      }
    }
    delete bank;
    return true;
  }
  return false;
}

int ASoundManager::LoadModule(void* bank, char* streamFileName, int streamFileOffset, SNDOVRSALLOCFN allocate,
                              std::uint32_t size) {
  ASessionManager* sessions = ASessionManager::GetSingletonPtr();
  ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
  if (sessions == nullptr || provider == nullptr) return 0;
  char message[160] = {};
  // The bank is checked against its size before a session or any provider state exists, so a
  // refusal has nothing to undo.
  if (!SNDOVRS_validatemodulebank(bank, size, message, sizeof message)) {
    OSReport("sound: module bank refused: %s\n", message);
    return 0;
  }
  // A session without a region is never made: the region bounds the
  // module's sound data.
  Session* session = sessions->AllocSession(0, size, SESSION_TYPE_OVRSMODULE);
  if (session == nullptr) {
    OSReport("audio: no session for a module bank of %u bytes\n", size);
    return 0;
  }
  const SoundDataRegion* region = session->pSoundDataRegion;
  // Must precede AddModuleBank, so that the limits describe this session's region when the module
  // is loaded. A region at 1000 with size 500 gives the limits 1000 and 1500.
  provider->SetMemLimits(region->soundDataAddr, region->soundDataAddr + region->soundDataSize);
  const int handle = provider->AddModuleBank(bank, streamFileName, streamFileOffset, allocate);
  if (handle <= 0) {
    sessions->FreeSession(session);
    return 0;
  }
  // Ties the session to the module; RemoveModuleBank later looks the session up by this handle.
  session->sessionHandle = handle;
  return handle;
}

bool ASoundManager::RemoveModuleBank(int handle) {
  ASessionManager* sessions = ASessionManager::GetSingletonPtr();
  ISoundProvider* provider = ISoundProvider::GetSingletonPtr();
  // Both releases are attempted even if the first fails, and the result is true only when both
  // succeed.
  const bool freed = sessions != nullptr && sessions->FreeSession(sessions->LookupOvrsSession(handle));
  const bool removed = provider != nullptr && provider->RemoveModuleBank(handle);
  return freed && removed;
}

SoundBank* ASoundManager::GetSoundBank(const Session* session) const {
  for (std::uint32_t i = 0; i < m_bankArray.Size(); ++i)
    if (m_bankArray[i]->m_pSession == session) return m_bankArray[i];
  return nullptr;
}

Emitter* ASoundManager::GetResourceTemplateFromHandle(std::uint32_t handle) const {
  unsigned char index = 0;
  return HandleToInstance(handle, index) ? m_emitterInstances[index].pres : nullptr;
}

// Hard-stops the sounds of one session. It has to run while the session's tables still exist,
// because instances point to emitters, instruments and commands taken from them. True does not
// mean that a sound was found.
bool ASoundManager::FreeAllInstancesFromSessions(const Session* session) {
  if (m_emitterInstances == nullptr) return false;
  for (unsigned i = 0; i < kNumEmitterEntries; ++i) {
    EmitterInstance& inst = m_emitterInstances[i];
    // Each instance knows its session, so only the sounds of this one end.
    if (inst.pres == nullptr || inst.pSession != session) continue;
    StopInstance(static_cast<unsigned char>(i), TRACK_STOP_HARD);
  }
  return true;
}

// Stores the pointer without taking ownership. A control registered twice is called twice per
// frame and needs two calls to UnRegisterPlaybackControl.
bool ASoundManager::RegisterPlaybackControl(Ovrs::IPlaybackControl* control) {
  if (control == nullptr) return false;
  m_arrOvrsModules.Add(control);
  return true;
}

bool ASoundManager::UnRegisterPlaybackControl(Ovrs::IPlaybackControl* control) {
  for (std::uint32_t i = 0; i < m_arrOvrsModules.Size(); ++i) {
    if (m_arrOvrsModules[i] == control) {
      m_arrOvrsModules.Delete(i);
      return true;
    }
  }
  return false;
}

}  // namespace TULM::Audio
