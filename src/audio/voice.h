#pragma once
// The sequencer's voices: 44 records, one per channel slot of the sound
// provider, allocated to performances with priority stealing, rendered once
// per frame into provider calls, released, stopped and returned to the pool
// with their owner's end procedure. Main thread only.
#include <cstdint>

#include "audio/audio_containers.h"
#include "audio/session_format.h"
#include "audio/sound_provider.h"

namespace TULM::Audio {

inline constexpr unsigned kNumVoices = 44;
// Free voices at or below which an allocation looks for a victim to steal.
inline constexpr std::uint32_t kVoiceStealThreshold = 8;
// Frames a released one-shot waits after its start before the end is asked.
inline constexpr std::int8_t kVoiceReleasedTimer = 4;

enum VoiceState : std::int32_t {
  VOICE_STATE_FREE = -1,
  VOICE_STATE_RELEASED = 0,
  VOICE_STATE_LOCKED = 1,
  VOICE_STATE_NB = 2,
};
enum VoiceEndReason : std::int32_t { VOICE_END_REASON_NATURAL = 0, VOICE_END_REASON_STOLEN = 1 };

struct VoiceFlags {
  std::uint16_t noReverb : 1;
  std::uint16_t stolen : 1;
  std::uint16_t streamer : 1;
  std::uint16_t movie : 1;
  std::uint16_t looping : 1;
  std::uint16_t pending : 1;
  std::uint16_t released : 1;
  std::uint16_t spinupDelay : 1;
  std::uint16_t fetched : 1;
  std::uint16_t pad : 7;
};

struct VoiceModulationFlags {
  std::uint8_t vol : 1;
  std::uint8_t rate : 1;
  std::uint8_t attack : 1;
  std::uint8_t decay : 1;
  std::uint8_t offs : 1;
  std::uint8_t first : 1;
  std::uint8_t predelay : 1;
  std::uint8_t threeD : 1;
};

struct VoiceModulation {
  float rateFac;
  Volumes vols;
  std::int16_t rvbSend;  // 0..127
  std::uint16_t startOffset;
  VoiceModulationFlags flags;
};

struct Voice;
using VoiceEndProc = void (*)(Voice* voice, VoiceEndReason reason);

struct Voice {
  TListDblLink_S link;  // pprev, pnext in the list of its state
  std::uint16_t chandle;
  SoundBank* pSoundBank;
  VoiceFlags flags;
  std::uint32_t initRate;  // 4096 = the sound's own pitch
  VoiceState state;
  std::uint8_t initVel;
  std::int8_t timer;
  std::uint8_t priority;
  Tone* ptone;
  VoiceEndProc endProc;
  std::int32_t userData;
  std::int32_t userData2;
  VoiceModulation mod;
};

struct VoiceAllocationInfo {
  Volumes vols;
  VoiceState initialState = VOICE_STATE_RELEASED;
  VoiceFlags flags{};
  VoiceEndProc endProc = nullptr;
  std::int32_t userData = 0;
  std::int32_t userData2 = 0;
  std::uint8_t priority = 0;
};

struct VoiceCore {
  TListDbl voiceLists[2];  // by state: 0 released, 1 locked
  TPool_S voicePool;
};

bool Voice_InitModule();
void Voice_ExitModule();
bool Voice_InitSession();
void Voice_ExitSession();
void VoiceInitManager(TListDbl* lists, TPool_S* pool, unsigned count);
void VoiceExitManager(TPool_S* pool);
void VoiceInitCB(TPool_S* pool, unsigned index, void* slot, unsigned user);

Voice* Voice_Alloc(const VoiceAllocationInfo& info);
void VoiceInit(Voice& voice, const VoiceAllocationInfo& info);
void Voice_Start(Voice* voice, Tone* tone, VoiceModulation* modulation, float rate, unsigned char velocity,
                 unsigned char timer);
bool Voice_Render(Voice* voice, VoiceModulation* modulation);
void Voice_Stop(Voice* voice);
void Voice_Release(Voice* voice);
void Voice_SetStateReleased(Voice* voice);
void Voice_Delete(Voice* voice);
void VoiceFree(TPool_S* pool, TListDbl* list, Voice* voice);
void Voice_Cycle();
void Voice_KillOrphanedVoices();

// The module's state, for the layer's own checks and tests.
VoiceCore& Voice_Core();

// Tone index of an instrument; null for no instrument or index >= ntones.
Tone* Instrument_GetTone(Instrument* instrument, std::uint16_t index);

}  // namespace TULM::Audio
