/*
 * Drives the sound library through its whole life: install it on a heap, feed it banks, start
 * voices, adjust them, and tear it all down. Bank loads go through a queue with a single load in
 * progress, and they move on only when LoadBank or Update calls ProcessBankQueue, so Update has to
 * be called regularly. Voices are addressed by channel number; the slot behind a channel keeps the
 * library handle and the last values sent, which the later calls read. Streams keep no state here
 * and go by the numbers the library returns. Init must come before banks, voices and music.
 */
#include "audio/sound_provider.h"

#include "audio/session_manager.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "audio/ulbo.h"
#include "console/os.h"
#include "music/fennic_bindings.h"
#include "platform/sarncore/print.h"
#include "platform/sarncore/synctask.h"
#include "sound/mixer.h"
#include "sound/voice_memory.h"

namespace TULM::Audio {

namespace {

constexpr std::int32_t kLibraryVersion = 0x00090A01;
// The single audible master level: Init sets it, and SetMasterVolume picks between it and 0.
constexpr std::int32_t kMasterLevel = 50;

// Swallows its arguments. InitMusicSystem installs it as the log sink, so log text is dropped
// while debug text goes to PrintString.
int FennicDebugPrintFunc(const char*, ...) { return 0; }

int PrintString(const char* format, ...) {
  char text[PRINT_BUFFER_SIZE];
  va_list args;
  va_start(args, format);
  // vsnprintf cuts text that is too long and still ends it with a zero, so the buffer cannot
  // overrun.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // The finished text is passed as an argument, not as the format, so a percent sign in it is not
  // expanded a second time.
  PRINT_string("%s", text);
  return 0;
}

// The section held for one library call.
struct Critical {
  Critical() { SNDSYS_entercritical(); }
  ~Critical() { SNDSYS_leavecritical(); }
  // A copy would leave the section twice for one entry, hence no copying. In a method that ends
  // with "return SND...", the call is evaluated before the destructor leaves the section.
  Critical(const Critical&) = delete;
  Critical& operator=(const Critical&) = delete;
};

// The type is unsigned, so the upper bound is enough: 43 passes and 44 does not.
bool ValidChannel(std::uint16_t channel) { return channel < SoundProviderSND9::kChannelSlots; }

}  // namespace

// Only forgets the values; it frees nothing. UnloadBank therefore removes the bank and frees the
// header copy before calling it. The handle becomes -1 because the tests elsewhere take 0 and
// above as a loaded bank.
void SoundBankSND::Reset() {
  pSndBankHeader = nullptr;
  pSndBankData = nullptr;
  hSndBank = -1;
  totalSize = 0;
  managedSize = 0;
  sndBankHeaderSize = 0;
  bHeaderInRegion = false;
}

SoundProviderSND9::~SoundProviderSND9() {
  // Shutdown clears the flag, so an explicit Shutdown earlier is not repeated here.
  if (m_bEnabled) Shutdown();
}

// Scales by 65536 / (2 * pi), so a full turn is 65536 units. The fraction is cut toward zero, then
// the result is wrapped: an angle of -pi/2 gives about -16384, and adding 65536 makes that about
// 49152.
std::uint16_t SoundProviderSND9::LibraryAzimuth(float radians) {
  const auto n = static_cast<std::int64_t>(radians * 65536.0f * 0.15915494f);
  std::int64_t r = n % 65536;
  // The remainder takes the sign of the dividend in C++, so negative angles need one turn added to
  // land in 0..65535.
  if (r < 0) r += 65536;
  return static_cast<std::uint16_t>(r);
}

bool SoundProviderSND9::Init(KZ::Allocator::IAllocator* allocator, const SystemOpts& options) {
  m_bUseSlotBasedBankLoads = options.m_useBankSlotMechanism;
  m_sndHeapSize = options.m_heapSize;
  // Without an allocator nothing is installed, yet the answer is true. m_bEnabled stays false, and
  // Play then accepts its calls silently.
  if (allocator == nullptr) return true;
  m_pAllocator = allocator;
  m_pAllocator->AddRef();
  m_pSndHeap = m_pAllocator->Alloc(m_sndHeapSize, KZ::TagValuePair());
  // The options may name a separate allocator for this part; otherwise the main one is shared.
  // Either way it gets its own reference, which Shutdown gives back separately.
  m_pULBOAllocator = options.GetAllocator() != nullptr ? options.GetAllocator() : allocator;
  m_pULBOAllocator->AddRef();
  // The allocator has to be in place before Init of the same system runs.
  Ulbo::System::SetAllocator(m_pULBOAllocator);
  Ulbo::System::Init();
  Snd::System::SetStealEqualPriorityVoices(false);
  Snd::System::SetVoices(Snd::DEVICE_MAIN, 8);
  Snd::System::SetVoices(Snd::DEVICE_HARDWARE, 32);
  const Snd::OutputMode mode = OSGetSoundMode() == OS_SOUND_MODE_MONO ? Snd::OUTPUTMODE_MONO : Snd::OUTPUTMODE_PROLOGIC2;
  Snd::System::SetOutputMode(mode);
  Snd::System::VectorToSarn6();
  // The library works inside this block from here on, so the block must outlive it; Shutdown frees
  // it only after Snd::System::Restore.
  if (Snd::Memory::SetHeap(Snd::DEVICE_MAIN, m_pSndHeap, static_cast<std::int32_t>(m_sndHeapSize)) < 0) return false;
  Snd::System::VectorToUlboMutex();
  Snd::GlobalFxProcessor::SetMaxBuses(2);
  // The library answers OK even when its platform did not start: it is
  // installed only when IsInited says so.
  if (Snd::System::Init(kLibraryVersion) < 0 || !Snd::System::IsInited()) return false;
  Snd::GlobalFxProcessor::CreateInstance(Snd::DEVICE_MAIN, 1, &m_pGlobalSoftwareEffect);
  SNDSYS_linkkzlayer3();
  SNDmastervol(kMasterLevel);
  OSReport("sound: installed, %s output, 8 main-processor and 32 DSP voices, %u-byte heap\n",
           mode == Snd::OUTPUTMODE_MONO ? "mono" : "surround", m_sndHeapSize);
  // Set last, once everything above has succeeded. It opens Play and makes the destructor call
  // Shutdown.
  m_bEnabled = true;
  return true;
}

// Takes things down in dependency order: the effect goes while the library is still up, the
// library goes before the heap it works in, and each allocator is released after its last use.
bool SoundProviderSND9::Shutdown() {
  if (m_pGlobalSoftwareEffect != nullptr) m_pGlobalSoftwareEffect->Release();
  m_pGlobalSoftwareEffect = nullptr;
  m_bSoftwareEffectEnabled = false;
  Snd::System::Restore();
  Ulbo::System::Restore();
  if (m_pULBOAllocator != nullptr) m_pULBOAllocator->Release();
  m_pULBOAllocator = nullptr;
  if (m_pAllocator != nullptr) {
    // Free needs the size given to Alloc, so m_sndHeapSize must not change between Init and
    // Shutdown.
    if (m_pSndHeap != nullptr) m_pAllocator->Free(m_pSndHeap, m_sndHeapSize);
    m_pSndHeap = nullptr;
    m_pAllocator->Release();
    m_pAllocator = nullptr;
  }
  // Banks still waiting are dropped without their callbacks being called.
  m_asyncBankLoadQueue.Clear();
  m_pPendingBankLoad = nullptr;
  m_bEnabled = false;
  return true;
}

// Drops the banks that wait in the queue, without callbacks. A load already in progress sits in
// m_pPendingBankLoad and is not touched.
bool SoundProviderSND9::LevelClose() {
  m_asyncBankLoadQueue.Clear();
  return true;
}

void* SoundProviderSND9::Allocate(std::uint32_t size, std::uint32_t alignment) {
  // A zero size or a missing allocator gives null rather than a request to the allocator.
  if (m_pAllocator == nullptr || size == 0) return nullptr;
  const KZ::TagValuePair tags(KZ::kTagAlignment, alignment);
  return m_pAllocator->Alloc(size, tags);
}

void SoundProviderSND9::Free(void* p, std::uint32_t size) {
  if (m_pAllocator != nullptr && p != nullptr) m_pAllocator->Free(p, size);
}

// Queues the bank and gives the queue a push at once. True means accepted, not loaded: the outcome
// arrives through the callback in the options, possibly before this call returns. A bank that
// already has a handle or a header copy is refused and must go through UnloadBank first.
bool SoundProviderSND9::LoadBank(void* data, std::uint32_t size, std::uint32_t managedSize, int, SoundBank& bank,
                                 const BankLoadOpts& options) {
  if (data == nullptr || size == 0 || bank.m_sndBank.hSndBank >= 0 || bank.m_sndBank.pSndBankHeader != nullptr)
    return false;
  bank.m_sndBank.bankLoadOpts = options;
  bank.m_sndBank.totalSize = size;
  bank.m_sndBank.managedSize = managedSize;
  // Only the pointer is kept, so the image must stay in place while the bank waits and loads.
  bank.m_sndBank.pSndBankData = data;
  m_asyncBankLoadQueue.Add(&bank);
  if (!ProcessBankQueue()) {
    bank.m_sndBank.Reset();
    return false;
  }
  return true;
}

// Does two steps: if no load is in progress it starts the first queued bank, then it polls the
// load in progress. Both can happen in one call. False means a load failed during this call; a
// load that is still running gives true and is polled again next time.
bool SoundProviderSND9::ProcessBankQueue() {
  bool failed = false;
  if (m_pPendingBankLoad == nullptr && m_asyncBankLoadQueue.Size() > 0) {
    SoundBank* bank = m_asyncBankLoadQueue[0];
    m_asyncBankLoadQueue.Delete(0);
    // Made pending before the start is attempted, so the failure branch at the end finds the bank
    // whose callback it must call.
    m_pPendingBankLoad = bank;
    bool start = true;
    const SoundDataRegion* slot = bank->m_pSession != nullptr ? bank->m_pSession->pSoundDataRegion : nullptr;
    if (m_bUseSlotBasedBankLoads && slot != nullptr && slot->soundDataSize > 0) {
      const int region = slot->soundDataAddr;
      // Confines the load to the session's own region: an address of 1000 with a size of 500 gives
      // the limits 1000 and 1500. A region of size 0 or a missing session leaves the limits as
      // they are.
      start = SetMemLimits(region, region + slot->soundDataSize);
      if (start) {
        std::int32_t largest = 0;
        SNDmemlargestunused(&largest);
      }
    }
    // The library reads the image as it lies: one that does not fit its
    // size is not started.
    char message[160] = {};
    if (start && !SNDBANK_validate(bank->m_sndBank.pSndBankData, bank->m_sndBank.totalSize, message, sizeof message)) {
      OSReport("sound: bank refused: %s\n", message);
      start = false;
    }
    // A refused limit or image skips the library call altogether, because the condition stops at
    // the first true part.
    if (!start || SNDBANK_asyncloadmem(&bank->m_sndBank.hSndBank, bank->m_sndBank.pSndBankData) < 0) failed = true;
  }
  if (!failed && m_pPendingBankLoad != nullptr) {
    const std::int32_t done = SNDBANK_asyncloadmemdone();
    if (done < 0) failed = true;
    // A result of 0 means not done yet, so the bank stays pending and nothing is reported.
    if (done > 0 && m_pPendingBankLoad->m_sndBank.hSndBank >= 0) {
      SoundBank* bank = m_pPendingBankLoad;
      SoundBankSND& snd = bank->m_sndBank;
      const std::int32_t headerSize = SNDbankheadersize(snd.hSndBank);
      // The head carries the sample data the voices play: it goes to the
      // session's sound data region when that holds it, else to a block of
      // the voice memory (an ordinary heap block lies where the DSP voices
      // cannot read).
      const ASessionManager* sessions = ASessionManager::GetSingletonPtr();
      const SoundDataRegion* region = bank->m_pSession != nullptr ? bank->m_pSession->pSoundDataRegion : nullptr;
      void* inRegion = sessions != nullptr && headerSize > 0
                           ? sessions->SoundDataAddress(region, static_cast<std::uint32_t>(headerSize))
                           : nullptr;
      // Records who owns the header copy. A block from the voice memory is freed by this class;
      // space inside a session region is not.
      snd.bHeaderInRegion = inRegion != nullptr;
      snd.pSndBankHeader = inRegion != nullptr ? static_cast<char*>(inRegion)
                           : headerSize > 0    ? static_cast<char*>(Snd::VoiceMemory::Alloc(static_cast<std::uint32_t>(headerSize), 32))
                                               : nullptr;
      // The pointer is also null when the library gives no positive header size, so that case ends
      // as a failed load as well.
      if (snd.pSndBankHeader == nullptr || SNDbankheadercopy(snd.pSndBankHeader, snd.hSndBank) < 0) {
        if (!snd.bHeaderInRegion) Snd::VoiceMemory::Free(snd.pSndBankHeader);
        snd.pSndBankHeader = nullptr;
        snd.bHeaderInRegion = false;
        failed = true;
      } else {
        snd.sndBankHeaderSize = static_cast<std::uint32_t>(headerSize);
        // Cleared before the callback, since Play ignores the pending bank: a callback may play
        // from the new bank at once, or call LoadBank and have the next load start.
        m_pPendingBankLoad = nullptr;
        if (snd.bankLoadOpts.cbFunc != nullptr)
          snd.bankLoadOpts.cbFunc(bank->m_hBank, BANK_LOAD_COMPLETE, snd.bankLoadOpts.pUserData);
      }
    }
  }
  if (failed) {
    SoundBank* bank = m_pPendingBankLoad;
    // Here too the pending pointer is cleared first, so that the callback sees a queue free to
    // start another load.
    m_pPendingBankLoad = nullptr;
    if (bank != nullptr && bank->m_sndBank.bankLoadOpts.cbFunc != nullptr)
      bank->m_sndBank.bankLoadOpts.cbFunc(bank->m_hBank, BANK_LOAD_FAILED, bank->m_sndBank.bankLoadOpts.pUserData);
    return false;
  }
  return true;
}

// Works at any stage of a bank's life: waiting, loading or loaded. A waiting or loading bank gets
// its callback with BANK_LOAD_FAILED, so whoever waits for it hears the end. False comes back for
// a bank in none of these stages, or when the library refuses the removal.
bool SoundProviderSND9::UnloadBank(SoundBank& bank) {
  bool cancelled = false;
  // Runs from the back, so that removing an entry does not shift those still to be checked. It
  // does not stop at the first match, so a bank queued twice is removed twice.
  for (std::uint32_t i = m_asyncBankLoadQueue.Size(); i > 0; --i) {
    if (m_asyncBankLoadQueue[i - 1] != &bank) continue;
    m_asyncBankLoadQueue.Delete(i - 1);
    cancelled = true;
  }
  if (m_pPendingBankLoad == &bank) {
    m_pPendingBankLoad = nullptr;
    cancelled = true;
  }
  SoundBankSND& snd = bank.m_sndBank;
  if (cancelled && snd.bankLoadOpts.cbFunc != nullptr)
    snd.bankLoadOpts.cbFunc(bank.m_hBank, BANK_LOAD_FAILED, snd.bankLoadOpts.pUserData);
  if (!cancelled && snd.hSndBank < 0) return false;
  bool result = true;
  // A cancelled bank can already have a handle, as the library may write it when the load starts;
  // a bank that only waited has -1 and skips this.
  if (snd.hSndBank >= 0 && SNDbankremove(snd.hSndBank) < 0) result = false;
  if (!snd.bHeaderInRegion) Snd::VoiceMemory::Free(snd.pSndBankHeader);
  // Puts the handle and the header back to their empty values, which LoadBank requires before it
  // takes the bank again.
  snd.Reset();
  return result;
}

bool SoundProviderSND9::Play(std::uint16_t channel, SoundBank* bank, int index, int pitch, float azimuth,
                             std::uint8_t volume, std::uint8_t reverb) {
  // Having nothing to play counts as success. This test comes before the channel check, so even a
  // bad channel number gives true here.
  if (!m_bEnabled || bank == nullptr || bank == m_pPendingBankLoad || index < 0 || bank->m_sndBank.hSndBank < 0)
    return true;
  if (!ValidChannel(channel)) return false;
  SNDPLAYOPTS options;
  SNDplaysetdef(&options);
  // The limit comes before the cast because the library field is signed and 8 bits wide: 200
  // becomes 127 instead of a negative level.
  options.vol = static_cast<std::int8_t>(volume < 127 ? volume : 127);
  options.fxlevel0 = static_cast<std::int8_t>(reverb < 127 ? reverb : 127);
  options.azimuth = LibraryAzimuth(azimuth);
  options.pitchmult = static_cast<std::uint16_t>(pitch);
  std::int32_t handle;
  {
    // The section covers just the library call; the slot is filled in after it is left.
    Critical section;
    handle = SNDBANK_play(bank->m_sndBank.hSndBank, index, &options);
  }
  ChannelSlot& slot = m_channelSlot[channel];
  // The values just sent become the baseline that SetVolume and SetPitch compare against.
  slot.volume = options.vol;
  slot.pitch = static_cast<std::uint32_t>(pitch);
  slot.azimuth = options.azimuth;
  slot.sndPatchHandle = handle;
  // A new voice has not been released yet, so Release must be able to act on this channel again.
  slot.flags &= static_cast<std::uint16_t>(~1u);
  return handle >= 0;
}

bool SoundProviderSND9::Stop(std::uint16_t channel) {
  if (!ValidChannel(channel)) return false;
  ChannelSlot& slot = m_channelSlot[channel];
  {
    Critical section;
    SNDstop(slot.sndPatchHandle);
  }
  // Forgets the voice, so later calls on this channel no longer carry its handle.
  slot.sndPatchHandle = -1;
  slot.flags &= static_cast<std::uint16_t>(~1u);
  return true;
}

bool SoundProviderSND9::Release(std::uint16_t channel) {
  // A voice is released once: a second call gives false until Play or Stop clears the bit.
  if (!ValidChannel(channel) || (m_channelSlot[channel].flags & 1) != 0) return false;
  ChannelSlot& slot = m_channelSlot[channel];
  {
    Critical section;
    SNDrelease(slot.sndPatchHandle);
  }
  slot.flags |= 1;
  return true;
}

// Sends only what differs from the slot, and true without any library call means nothing changed.
// The comparison uses converted values, so 99.2 and 99.9 are both 99 and count as the same level.
bool SoundProviderSND9::SetVolume(std::uint16_t channel, const Volumes& volumes) {
  if (!ValidChannel(channel)) return false;
  ChannelSlot& slot = m_channelSlot[channel];
  float level = volumes.abs;
  // Written as a negated test so that NaN also becomes 0; a plain "level < 0" would let it through
  // to the cast.
  if (!(level >= 0.0f)) level = 0.0f;
  if (level > 127.0f) level = 127.0f;
  const auto volume = static_cast<std::int8_t>(level);
  const std::uint16_t azimuth = LibraryAzimuth(volumes.yaw);
  if (volume == slot.volume && azimuth == slot.azimuth) return true;
  bool ok = true;
  Critical section;
  if (volume != slot.volume && SNDautovol(slot.sndPatchHandle, 5, volume) < 0) ok = false;
  if (azimuth != slot.azimuth && SND3dpos(slot.sndPatchHandle, azimuth, 0) < 0) ok = false;
  slot.volume = volume;
  slot.azimuth = azimuth;
  return ok;
}

bool SoundProviderSND9::SetPitch(std::uint16_t channel, std::uint32_t pitch) {
  if (!ValidChannel(channel)) return false;
  ChannelSlot& slot = m_channelSlot[channel];
  // Unlike SetVolume, an unchanged value gives false here: nothing was sent.
  if (pitch == slot.pitch) return false;
  Critical section;
  slot.pitch = pitch;
  return SNDpitchmult(slot.sndPatchHandle, static_cast<std::int32_t>(pitch)) >= 0;
}

bool SoundProviderSND9::AddUserDataCB(SNDUSERDATAFN callback) {
  Critical section;
  SNDSYS_adduserdataclient(callback);
  return true;
}

bool SoundProviderSND9::RemoveUserDataCB(SNDUSERDATAFN callback) {
  Critical section;
  SNDSYS_removeuserdataclient(callback);
  return true;
}

bool SoundProviderSND9::IsFinished(std::uint16_t channel) {
  // A channel that does not exist counts as finished, so a caller waiting for the end does not
  // wait forever.
  if (!ValidChannel(channel)) return true;
  Critical section;
  return SNDover(m_channelSlot[channel].sndPatchHandle) != 0;
}

bool SoundProviderSND9::GetStatus(std::uint16_t channel, int& volume, int& timeRemaining, int& currentTime) {
  if (!ValidChannel(channel)) return false;
  const ChannelSlot& slot = m_channelSlot[channel];
  Critical section;
  // The level comes from the slot, as last set through Play or SetVolume; only the two times are
  // asked of the library.
  volume = slot.volume;
  timeRemaining = SNDtimeremaining(slot.sndPatchHandle);
  currentTime = SNDCTRL_getcurtime(slot.sndPatchHandle);
  return true;
}

// False reports a bank load that failed during this call, not a fault in the provider itself.
bool SoundProviderSND9::Update() {
  SYNCTASK_run();
  return ProcessBankQueue();
}

bool SoundProviderSND9::RoomInQueue(int stream) {
  SNDSTREAMSTATUS status{};
  Critical section;
  if (SNDSTRM_status(stream, &status) < 0) return false;
  // Uses the request count the stream was created with: 9 outstanding requests leave room, 10 do
  // not.
  return status.outstandingrequests < kStreamRequests;
}

int SoundProviderSND9::StreamQueueFile(int stream, const char* file, int holdTime) {
  const int request = SNDSTRM_queuefile(stream, holdTime, file, 0);
  // Applied after queueing and to the stream as a whole, not to the one request. It sends nothing
  // unless the software effect is on.
  SetStreamEffectsLevel(stream, 1.0f);
  return request;
}

int SoundProviderSND9::CreateStream(char* buffer, int size) {
  if (buffer == nullptr || size == 0) return 0;
  SNDPLAYOPTS options;
  SNDplaysetdef(&options);
  return SNDSTRM_create(&options, kStreamRequests, kStreamChunks, buffer, size);
}

bool SoundProviderSND9::DestroyStream(int stream) { return SNDSTRM_destroy(stream) >= 0; }
// Must use the same two counts as CreateStream, or the figure would not describe the streams made
// there.
int SoundProviderSND9::GetStreamOverhead() { return SNDSTRM_overhead(kStreamRequests, kStreamChunks); }
int SoundProviderSND9::GetStreamOutputLatency() { return SNDPROFILE_outputlatency(); }

int SoundProviderSND9::GetStreamMillisecondPosition(int request) {
  SNDREQUESTSTATUS status{};
  Critical section;
  // Only state 2, the one IsStreamRequestPlaying tests for, has a position; anything else gives
  // -1.
  if (SNDSTRM_requeststatus(request, &status) < 0 || status.state != 2) return -1;
  return status.currenttime;
}

bool SoundProviderSND9::SetStreamVolume(int stream, float volume) {
  // Out-of-range values are refused, not clamped, and the form of the test refuses NaN too.
  if (!(volume >= 0.0f && volume <= 1.0f)) return false;
  Critical section;
  return SNDSTRM_setvol(stream, Snd::CHANNEL_ALL, volume) >= 0;
}

bool SoundProviderSND9::SetStreamPitch(int stream, int pitch) {
  if (pitch < 0 || pitch > 0x3FFF) return false;
  Critical section;
  return SNDSTRM_pitchmult(stream, pitch) >= 0;
}

bool SoundProviderSND9::SetStreamTimeMultiplier(int stream, int multiplier) {
  // Both ends are included: 2048 and 8191 pass.
  if (multiplier < 2048 || multiplier > 8191) return false;
  Critical section;
  return SNDSTRM_timemult(stream, multiplier) >= 0;
}

// The angle is in library units of 65536 to a turn, not in radians as in Play: 16384 becomes 90
// degrees. A full 65536 is still accepted, as 360.
bool SoundProviderSND9::SetStreamAzimuth(int stream, float azimuth) {
  const float degrees = azimuth * 360.0f / 65536.0f;
  if (!(degrees >= 0.0f && degrees <= 360.0f)) return false;
  Critical section;
  return SNDSTRM_setazimuth(stream, Snd::CHANNEL_ALL, degrees) >= 0;
}

bool SoundProviderSND9::SetStreamChannelAzimuth(int stream, SourceChannel channel, std::uint16_t azimuth) {
  // A 16-bit angle stays below 360 degrees by itself, so no range check is needed.
  const float degrees = static_cast<float>(azimuth) * 360.0f / 65536.0f;
  const Snd::Channel target = channel == SOURCE_CHANNEL_LEFT    ? Snd::CHANNEL_LEFT
                              : channel == SOURCE_CHANNEL_RIGHT ? Snd::CHANNEL_RIGHT
                                                                : Snd::CHANNEL_ALL;
  Critical section;
  return SNDSTRM_setazimuth(stream, target, degrees) >= 0;
}

bool SoundProviderSND9::SetDefaultStreamAzimuth(int stream) {
  Critical section;
  // Goes straight to the library, because SetStreamAzimuth would refuse a value this far outside
  // 0..360.
  return SNDSTRM_setazimuth(stream, Snd::CHANNEL_ALL, -1000000.0f) >= 0;
}

bool SoundProviderSND9::SetStreamEffectsLevel(int stream, float level) {
  // The range is checked before the switch, so a bad level fails even while the effect is off.
  // With the effect off, a good level gives true and nothing is sent.
  if (!(level >= 0.0f && level <= 1.0f)) return false;
  if (!m_bSoftwareEffectEnabled) return true;
  Critical section;
  // Maps 0..1 to 0..127 and drops the fraction: 0.5 gives 63.
  return SNDSTRM_fxlevel(stream, 1, static_cast<int>(127.0f * level)) >= 0;
}

bool SoundProviderSND9::IsStreamRequestPending(int request) {
  SNDREQUESTSTATUS status{};
  Critical section;
  // A request that is playing still counts as pending; only state 3 or a failed query gives false.
  return SNDSTRM_requeststatus(request, &status) >= 0 && status.state != 3;
}

bool SoundProviderSND9::IsStreamRequestPlaying(int request) {
  SNDREQUESTSTATUS status{};
  Critical section;
  return SNDSTRM_requeststatus(request, &status) >= 0 && status.state == 2;
}

bool SoundProviderSND9::GetStreamTimeBuffered(int stream, int& ms) {
  SNDSTREAMSTATUS status{};
  Critical section;
  // On failure ms keeps the value the caller had in it.
  if (SNDSTRM_status(stream, &status) < 0) return false;
  ms = status.timebuffered;
  return true;
}

bool SoundProviderSND9::GetStreamDuration(int request, std::uint32_t& ms) {
  Critical section;
  return SNDSTRM_duration(request, &ms) >= 0;
}

bool SoundProviderSND9::ModifyStreamHoldTime(int request, int holdTime) {
  SNDSTRM_modifyhold(request, holdTime);
  return false;
}

bool SoundProviderSND9::PurgeStream(int stream) { return SNDSTRM_purge(stream) >= 0; }

bool SoundProviderSND9::InitMusicSystem() {
  // Relies on the allocator that Init stored, so it fails before Init and after Shutdown.
  if (m_pAllocator == nullptr) return false;
  FENNIC_setallocator(m_pAllocator, KZ::TagValuePair());
  FENNIC_vectortosarn6async();
  FENNIC_vectortosnd();
  if (Fennic::IFennicToSarn::sarnimp != nullptr) {
    Fennic::IFennicToSarn::sarnimp->SetDebugPrintFunc(PrintString);
    Fennic::IFennicToSarn::sarnimp->SetLogPrintFunc(FennicDebugPrintFunc);
  }
  return true;
}

bool SoundProviderSND9::SetMemLimits(int start, int end) {
  // With slot-based loading off, the limits are ignored and the call counts as done.
  if (!m_bUseSlotBasedBankLoads) return true;
  return SNDmemlimits(start, end) >= 0;
}

int SoundProviderSND9::AddModuleBank(void* bank, char* streamFileName, int streamFileOffset, SNDOVRSALLOCFN allocate) {
  const int handle = SNDOVRS_addmodulebank(bank, streamFileName, streamFileOffset, allocate);
  if (handle > 0) OSReport("sound: module bank %d added\n", handle);
  return handle;
}

bool SoundProviderSND9::RemoveModuleBank(int handle) {
  if (SNDOVRS_removemodulebank(handle) < 0) return false;
  OSReport("sound: module bank %d removed\n", handle);
  return true;
}

bool SoundProviderSND9::EnableGlobalHardwareEffect(int, float, void*) { return false; }
bool SoundProviderSND9::DisableGlobalHardwareEffect() { return false; }

bool SoundProviderSND9::EnableGlobalSoftwareEffect(void* effect, std::uint32_t size, float level) {
  if (m_pGlobalSoftwareEffect == nullptr) return false;
  // The library takes a signed size, so anything above 0x7FFFFFFF would turn negative in the cast
  // and is refused first.
  if (size > 0x7FFFFFFFu || m_pGlobalSoftwareEffect->SetCustom(effect, static_cast<std::int32_t>(size)) < 0) return false;
  if (!(level >= 0.0f)) level = 0.0f;
  if (level > 1.0f) level = 1.0f;
  m_softwareFxOutput = level;
  m_pGlobalSoftwareEffect->SetOutputLevel(level);
  // Set only after the effect was accepted; from here on SetStreamEffectsLevel passes levels to
  // the library.
  m_bSoftwareEffectEnabled = true;
  return true;
}

bool SoundProviderSND9::DisableGlobalSoftwareEffect() {
  // The effect object is reset but kept, so the effect can be enabled again without another Init.
  if (m_bSoftwareEffectEnabled && m_pGlobalSoftwareEffect != nullptr) m_pGlobalSoftwareEffect->Reset();
  m_bSoftwareEffectEnabled = false;
  return true;
}

bool SoundProviderSND9::GetReport(char* buffer, int size) {
  if (buffer == nullptr || size == 0) return false;
  SNDMEM_report(buffer, size);
  return true;
}

void SoundProviderSND9::SetMasterVolume(float volume) {
  // Works as a switch, not a scale: the fraction is cut, so 0.9 silences the output, while 1.0 and
  // 80.0 both give kMasterLevel.
  SNDmastervol(static_cast<int>(volume) == 0 ? 0 : kMasterLevel);
}

}  // namespace TULM::Audio
