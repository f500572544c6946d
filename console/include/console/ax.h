#pragma once
// AI and AX libraries of the console: the audio interface and the DSP voice
// mixer. Signatures are this layer's own; the names are the ones the system
// calls.
//
// Frames. The mixer works in audio frames of AX_FRAME_SAMPLES samples per
// channel at 32000 Hz (3 ms). One frame comes every AX_FRAME_TICKS time-base
// ticks, from an alarm on the interrupt thread, so on the virtual clock the
// frames fall at exact clock times in order. Per frame, with the interrupt
// lock held: every running voice is decoded (DSP-ADPCM or big-endian PCM16),
// rate-converted (linear), scaled by its volume and sent into the main and
// auxiliary-A buses; voices without a loop stop at their end address; the
// auxiliary-A callback gets the four aux-A buffers {left, right, surround
// left, surround right}; what it leaves there returns into the main bus at
// the return volume; the main bus goes to the sink. On the virtual clock the
// frame is not over until every thread the callback woke is asleep again, so
// the work a woken driver thread does for a frame never overlaps the code
// that advanced the clock.
//
// Scales. Samples are 32-bit values on the 16-bit scale. Voice volume and the
// twelve sends are 0..0xFFFF where 32767 is unity (gain = value / 32767);
// PCM16 data is scaled by gain / 0x800; AXSetAuxAReturnVolume(0xFFFF) returns
// the callback's samples unchanged (other values scale by value / 0x10000).
//
// Modes. AX_MODE_STEREO: the main bus is {L, R} from {vL, vR} and aux A
// {L, R} from {vAL, vAR}. AX_MODE_SURROUND: the main bus is {L, R, SL, SR}
// from {vL, vR, vS, vCL} and aux A from {vAL, vAR, vAS, vCR}. The stereo
// sinks fold four channels with
//   left  = L + 0.70710677 x SL,  right = R + 0.70710677 x SR
// (clamped to 16 bits); the four-channel WAV keeps L, R, SL, SR.
//
// Sinks (CONSOLE_AUDIO or the host option --audio): "sdl" (a ring the audio
// device drains; an empty ring plays silence and changes nothing else),
// "ring" (the same ring, drained by a host thread through PullAudio instead of
// the device), "wav:PATH" (stereo fold), "wav4:PATH" (four channels), "none"
// (default).
//
// Addresses are 32-bit physical addresses (OSCachedToPhysical); a voice only
// reads arena memory and stops when its addresses leave it. DSP-ADPCM
// addresses count nibbles: a frame is 8 bytes (16 nibbles, 14 samples) and
// its nibbles 0 and 1 hold the frame header {predictor index << 4 | scale}.
// The current address never rests on a header; end and loop addresses are
// never on one. PCM16 addresses count 16-bit samples. The end address is
// inclusive. At the end of a looping voice the current address goes to the
// loop address and DSP-ADPCM takes predictor/scale and history from the loop
// context. Not yet modelled: 4-tap rate conversion, aux B and aux C (their
// sends are kept but not mixed).
#include "console/os.h"
#include "console/types.h"

inline constexpr u32 AX_FRAME_SAMPLES = 96;
inline constexpr u32 AX_SAMPLE_RATE = 32000;
inline constexpr u32 AX_FRAME_TICKS = 182250;  // 3 ms of the 60.75 MHz time base
inline constexpr u32 AX_MAX_VOICES = 64;

inline constexpr u32 AX_MODE_STEREO = 0;
inline constexpr u32 AX_MODE_SURROUND = 2;
inline constexpr u32 AX_COMPRESSOR_OFF = 0;

inline constexpr u32 AX_PB_STATE_STOP = 0;
inline constexpr u32 AX_PB_STATE_RUN = 1;

inline constexpr u16 AX_PB_FORMAT_ADPCM = 0;
inline constexpr u16 AX_PB_FORMAT_PCM16 = 10;
inline constexpr u16 AX_PB_FORMAT_PCM8 = 25;

inline constexpr u32 AX_SRC_TYPE_NONE = 0;
inline constexpr u32 AX_SRC_TYPE_LINEAR = 1;

inline constexpr u32 AX_PRIORITY_LOWEST = 1;
inline constexpr u32 AX_PRIORITY_HIGHEST = 31;

// Mixer-control word: an enable bit per send (a send mixes only while its
// bit is set), a ramp bit per send (its delta applies, for AX_RAMP_SAMPLES
// samples from the moment the mix was set), and the surround bit.
inline constexpr u32 AX_MIXER_CTRL_L = 0x00000001;
inline constexpr u32 AX_MIXER_CTRL_R = 0x00000002;
inline constexpr u32 AX_MIXER_CTRL_S = 0x00000004;
inline constexpr u32 AX_MIXER_CTRL_AL = 0x00000008;
inline constexpr u32 AX_MIXER_CTRL_AR = 0x00000010;
inline constexpr u32 AX_MIXER_CTRL_AS = 0x00000020;
inline constexpr u32 AX_MIXER_CTRL_BL = 0x00000040;
inline constexpr u32 AX_MIXER_CTRL_BR = 0x00000080;
inline constexpr u32 AX_MIXER_CTRL_BS = 0x00000100;
inline constexpr u32 AX_MIXER_CTRL_CL = 0x00000200;
inline constexpr u32 AX_MIXER_CTRL_CR = 0x00000400;
inline constexpr u32 AX_MIXER_CTRL_CS = 0x00000800;
inline constexpr u32 AX_MIXER_CTRL_RAMP_SHIFT = 16;  // ramp bit of send k = enable bit << 16
inline constexpr u32 AX_MIXER_CTRL_SURROUND = 0x80000000;
inline constexpr u32 AX_RAMP_SAMPLES = 288;

// Sync flags: what a setter changed since the last frame.
inline constexpr u32 AX_SYNC_STATE = 0x0001;
inline constexpr u32 AX_SYNC_ADDR = 0x0002;
inline constexpr u32 AX_SYNC_ADPCM = 0x0004;
inline constexpr u32 AX_SYNC_ADPCMLOOP = 0x0008;
inline constexpr u32 AX_SYNC_SRC = 0x0010;
inline constexpr u32 AX_SYNC_VE = 0x0020;
inline constexpr u32 AX_SYNC_MIX = 0x0040;
inline constexpr u32 AX_SYNC_MIXERCTRL = 0x0080;

struct AXPBADDR {
  u16 loopFlag;  // 1: loops at the end address
  u16 format;    // AX_PB_FORMAT_*
  u32 loopAddress;
  u32 endAddress;
  u32 currentAddress;
};

struct AXPBADPCM {
  u16 a[8][2];  // coefficient pairs, signed 5.11 in 16 bits
  u16 gain;     // PCM gain (0x800 = unity); unused for DSP-ADPCM
  u16 pred_scale;
  u16 yn1;
  u16 yn2;
};

struct AXPBADPCMLOOP {
  u16 loop_pred_scale;
  u16 loop_yn1;
  u16 loop_yn2;
};

struct AXPBSRC {
  u16 ratioHi;  // 16.16 ratio, high half
  u16 ratioLo;
  u16 currentAddressFrac;
  u16 last_samples[4];
};

struct AXPBVE {
  u16 currentVolume;
  s16 currentDelta;  // per sample
};

struct AXPBMIX {
  u16 vL, vDeltaL, vR, vDeltaR, vAuxAL, vDeltaAuxAL, vAuxAR, vDeltaAuxAR;
  u16 vAuxBL, vDeltaAuxBL, vAuxBR, vDeltaAuxBR, vAuxCL, vDeltaAuxCL, vAuxCR, vDeltaAuxCR;
  u16 vS, vDeltaS, vAuxAS, vDeltaAuxAS, vAuxBS, vDeltaAuxBS, vAuxCS, vDeltaAuxCS;
};

struct AXVPB;
// Called (interrupt lock held) when the mixer takes the voice away for a
// more urgent request; the voice no longer belongs to the caller.
using AXVoiceCallback = void (*)(void* voice);

struct AXVPB {
  u32 index = 0;
  u32 priority = 0;  // 0 free, 1..31 held
  AXVoiceCallback callback = nullptr;
  u32 userContext = 0;
  u32 state = AX_PB_STATE_STOP;
  u32 sync = 0;
  u32 srcSelect = AX_SRC_TYPE_LINEAR;
  u32 mixerCtrl = 0;
  AXPBADDR addr{};
  AXPBADPCM adpcm{};
  AXPBADPCMLOOP adpcmLoop{};
  AXPBSRC src{};
  AXPBVE ve{};
  AXPBMIX mix{};
  // Mixer-side state.
  u32 ratio = 0x10000;      // 16.16
  u32 frac = 0;
  s32 hist0 = 0, hist1 = 0;  // rate-converter window
  bool primed = false;
  bool ended = false;        // last sample taken; stops after the window drains
  u32 rampLeft = 0;
  const u8* frameBytes = nullptr;  // the DSP-ADPCM frame being read
  u32 frameIndex = 0xFFFFFFFF;
};

using AIDCallback = void (*)();
void AIInit(u8* stack);
void AIReset();

void AXInit();
void AXQuit();
void AXSetMode(u32 mode);
u32 AXGetMode();
void AXSetCompressor(u32 compressor);

// A free voice, or the least urgent held voice below `priority` (its drop
// callback runs first); null when neither exists.
AXVPB* AXAcquireVoice(u32 priority, AXVoiceCallback callback, u32 userContext);
void AXFreeVoice(AXVPB* voice);
void AXSetVoiceState(AXVPB* voice, u16 state);
void AXSetVoiceAddr(AXVPB* voice, const AXPBADDR* addr);
void AXSetVoiceAdpcm(AXVPB* voice, const AXPBADPCM* adpcm);
void AXSetVoiceAdpcmLoop(AXVPB* voice, const AXPBADPCMLOOP* loop);
void AXSetVoiceSrcType(AXVPB* voice, u32 type);
void AXSetVoiceSrc(AXVPB* voice, const AXPBSRC* src);
// Float ratio; 0 holds the voice where it is.
void AXSetVoiceSrcRatio(AXVPB* voice, f32 ratio);
void AXSetVoiceVe(AXVPB* voice, const AXPBVE* ve);
void AXSetVoiceMix(AXVPB* voice, const AXPBMIX* mix);
void AXSetVoiceMixerCtrl(AXVPB* voice, u32 mixerCtrl);
// Reads under the interrupt lock.
u32 AXGetVoiceCurrentAddr(AXVPB* voice);
u32 AXGetVoiceEndAddr(AXVPB* voice);
BOOL AXIsVoiceStopped(AXVPB* voice);

// The aux-A effect callback: four buffers of AX_FRAME_SAMPLES samples
// {left, right, surround left, surround right}, rewritten in place.
using AXAuxCallback = void (*)(void* data, void* context);
void AXRegisterAuxACallback(AXAuxCallback callback, void* context);
void AXSetAuxAReturnVolume(u16 volume);

namespace console::host {
// Frames mixed since AXInit.
u64 AudioFrameCount();
// The last frames' main-bus output, four channels {L, R, SL, SR} interleaved
// (16-bit), oldest first, up to `frames` frames.
void AudioRecentFrames(u32 frames, s16* out, u32* got);
// Mixes one frame on the calling thread, as the frame alarm would (for
// measurements on the virtual clock, where no alarm fires unless the clock
// moves).
void RunAudioFrame();
// While set, AXAcquireVoice answers null as if every voice were held at the
// highest priority.
void SetAudioVoicesBusy(bool busy);
// The sdl and ring sinks play the next `frames` device frames as silence
// without taking them from the ring.
void InjectAudioUnderrun(u32 frames);
// Drains the "ring" sink as the audio device would, from any thread: up to
// `frames` stereo frames into `stereo` (silence where the ring is empty, and
// throughout while no ring sink is open); the frames taken from the ring.
u32 PullAudio(s16* stereo, u32 frames);
// Chooses the sink for the next AXInit ("sdl", "ring", "wav:PATH",
// "wav4:PATH", "none"); false for an unknown form.
bool SetAudioSink(const char* sink);
}  // namespace console::host
