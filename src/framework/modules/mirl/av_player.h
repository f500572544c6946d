#pragma once
// The AV player: streams a movie file (and an optional separate sound file)
// through chunk streams, feeds video chunks to the decoder, plays the sound
// through the sound library's stream tap, and paces video against the sound
// clock or, without sound, its own timer.
#include <cstdint>

#include "framework/modules/mirl/mirl.h"
#include "platform/sarncore/stream.h"

namespace MIRL {

enum LOAD_ENUM : s32 { STREAM = 0, PRELOAD = 1, FROM_MEM = 2 };
enum SOUND_ENUM : s32 { SOUND_ON = 0, SOUND_OFF = 1 };

inline constexpr u32 kMovieSpeedNormal = 4096;
inline constexpr u32 kMovieSpeedMax = 0x4000;
// Ticks of the core runtime's 100 Hz counter a chunk request waits.
inline constexpr int kMovieChunkWaitTicks = 180;
// End chunk id of the movie's stream requests: no movie chunk has it.
inline constexpr std::uint32_t kMovieStreamEndChunk = 0;

class AV_MS_TIMER {
 public:
  AV_MS_TIMER();
  void Update();
  u32 GetMS();
  void SetSpeed(u32 speed) {
    Update();
    m_Speed = speed;
  }

  std::uint64_t m_OldTime;
  std::uint64_t m_AccTime = 0;
  u32 m_Speed = kMovieSpeedNormal;
};

class AUDIO_PLAYER {
 public:
  AUDIO_PLAYER() = default;
  ~AUDIO_PLAYER();
  // Creates the sound-stream tap on `audiotap` and queues `request` held.
  bool Request(STREAMHANDLE audiotap, s32 request);
  void StartSound();
  bool IsAudioFinished();
  void SetPitch(u32 speed);
  bool HasStream() const { return m_sndstreamhandle >= 0; }

  f32 m_speed = 1.0f;
  void* m_audiobuff = nullptr;
  STREAMHANDLE m_audiotap = nullptr;
  s32 m_sndstreamhandle = -1;
  s32 m_sndrequesthandle = -1;
};

class AV_PLAYER {
 public:
  AV_PLAYER(const char* video, s32 videoBufferSize, const char* audio, s32 audioBufferSize, LOAD_ENUM load,
            SOUND_ENUM sound);
  // For FROM_MEM the names are the blocks and the sizes follow them.
  AV_PLAYER() = default;
  ~AV_PLAYER();
  bool Init(const char* video, s32 videoSize, s32 videoBufferSize, s32, const char* audio, s32 audioSize,
            s32 audioBufferSize, s32, LOAD_ENUM load, SOUND_ENUM sound);

  FRAME* GetFirstFrame(u32 maxFramesOutstanding, s32 latencyMs);
  FRAME* GetFrame(f32 goal);
  bool IsTimeForDecode();
  u32 SyncedAudioTime();
  void SetSpeed(u32 speed);
  void Pause() { SetSpeed(0); }
  void UnPause() { SetSpeed(kMovieSpeedNormal); }
  bool IsAudioFinished();

  s32 GetMIRLChunk(DECODER* decoder, CHUNK** chunk);
  static s32 StaticGetMIRLChunk(DECODER* decoder, void* streamer, CHUNK** chunk);
  static void StaticReleaseMIRLChunk(DECODER* decoder, void* streamer, CHUNK* chunk);

  DECODER* GetDecoder() const { return m_pdecoder; }
  u32 GetCurFrame() const { return m_CurFrame; }
  f32 GetGoalFrame() const { return m_GoalFrame; }
  FRAME* GetCurrentFrame() const { return m_CurMIRLFrame; }
  SOUND_ENUM GetSoundMode() const { return m_SndMode; }
  bool IsInitialised() const { return m_VideoStream != nullptr; }

  AUDIO_PLAYER* m_ap = nullptr;
  void* m_VideoStreamBuff = nullptr;
  void* m_AudioStreambuff = nullptr;
  const char* m_VideoFileName = nullptr;
  const char* m_AudioFileName = nullptr;
  bool m_SndFromDifferentFile = false;
  LOAD_ENUM m_LoadMode = STREAM;
  SOUND_ENUM m_SndMode = SOUND_OFF;
  void* m_VideoData = nullptr;
  s32 m_AyncVideoFileHandle = 0;
  void* m_AudioData = nullptr;
  s32 m_AyncAudioFileHandle = 0;
  STREAMHANDLE m_VideoStream = nullptr;
  STREAMHANDLE m_AudioStream = nullptr;
  s32 m_VideoStreamRequestID = 0;
  s32 m_AudioStreamRequestID = 0;
  s32 m_VideoLatencyInMs = 0;
  u32 m_CurFrame = 0;
  f32 m_GoalFrame = 0.0f;
  u32 m_refms = 0;
  s32 m_timerDiff = 0;
  s32 m_oldaudiotime = 0;
  s32 m_trackingaudio = 0;
  s32 m_filterederror = 0;
  AV_MS_TIMER* m_MSTimer = nullptr;
  AV_PLAYER* m_data_streamer = nullptr;
  DECODER* m_pdecoder = nullptr;
  void* m_VideoChunkParser = nullptr;
  void* m_AudioChunkParser = nullptr;
  void* m_SubtitleArray = nullptr;
  FRAME* m_CurMIRLFrame = nullptr;
  CHUNK m_ChunkPool[2];
  s32 m_CurChunk = 0;

 private:
  s32 m_VideoSize = 0;  // FROM_MEM block sizes
  s32 m_AudioSize = 0;
};

}  // namespace MIRL
