/*
 * Plays a movie by pulling chunks from one or two chunk streams, handing the codec chunks to a
 * decoder and the sound chunks to a stream tap. Init builds the streams and their filters,
 * GetFirstFrame then creates the sound player, the decoder and the timer, and after that
 * IsTimeForDecode and GetFrame drive playback. The decoder calls back into GetMIRLChunk whenever
 * it needs data, so asking for a frame can block on the file device. Sound and timer share one
 * speed scale, and SyncedAudioTime merges both into the clock that picks the goal frame.
 */
#include "framework/modules/mirl/av_player.h"

#include "console/dvd.h"
#include "console/os.h"
#include "framework/modules/mirl/movie_file.h"
#include "framework/modules/mirl/vp6_codec.h"
#include "platform/sarncore/file.h"
#include "platform/sarncore/filesys.h"
#include "platform/sarncore/print.h"
#include "platform/sarncore/synctask.h"
#include "platform/sarncore/thread.h"
#include "platform/sarncore/timer.h"
#include "sound/snd.h"

namespace MIRL {

namespace {

// The overhead query and the tap creation must get the same two values, or the block would not
// match what the tap needs.
constexpr s32 kSndTapRequests = 1;
constexpr s32 kSndTapChunks = 30;
// The time base ticks at a quarter of the bus clock, so dividing by 4 and by 1000 gives ticks per
// millisecond: a 162,000,000 Hz bus gives 40,500.
constexpr std::uint64_t kTimeBaseTicksPerMs = OS_BUS_CLOCK / 4000;
// Without the tick timer running, a chunk request waits this long instead.
constexpr OSTime kChunkWaitTime = OSMillisecondsToTicks(kMovieChunkWaitTicks * 10);

// The block is handed back through buffer even when the stream cannot be created, so the owner
// frees it in either case.
STREAMHANDLE MakeStream(void** buffer, s32 bufferSize, int filters, int taps) {
  // The library's own bookkeeping comes on top of bufferSize, which leaves the requested size for
  // chunk data.
  const int size = STREAM_overhead(2, filters, taps) + bufferSize;
  *buffer = mirl_sys.Alloc("mirlstrm", size, 32);
  if (*buffer == nullptr) return nullptr;
  return STREAM_create(2, filters, taps, *buffer, size);
}

// Reads a whole file into a block from the library's memory; null when it
// does not open, is empty or does not read whole.
void* LoadWholeFile(const char* name, s32* size) {
  *size = 0;
  const int handle = FILESYS_opensync(name, FILESYS_MODE_READ, 100);
  if (handle == 0) return nullptr;
  const int bytes = FILESYS_sizesync(handle, 99);
  void* data = bytes > 0 ? mirl_sys.Alloc("preload", bytes, 32) : nullptr;
  // A short read counts as failure: the block is freed here and the caller sees null with a size
  // of 0.
  if (data != nullptr && FILESYS_readsync(handle, 0, data, bytes, 99) != bytes) {
    mirl_sys.Free(data);
    data = nullptr;
  }
  FILESYS_closesync(handle, 99);
  if (data != nullptr) *size = bytes;
  return data;
}

}  // namespace

// ---------------------------------------------------------------------------
// Timer.

AV_MS_TIMER::AV_MS_TIMER() : m_OldTime(static_cast<std::uint64_t>(OSGetTime())) {}

void AV_MS_TIMER::Update() {
  const auto now = static_cast<std::uint64_t>(OSGetTime());
  const std::uint64_t delta = now - m_OldTime;
  // Elapsed ticks are scaled by speed over 4096: at speed 2048, 40,500 ticks count as 20,250, and
  // at 0 none count, which is how a pause works. Time must be added before the speed changes, or
  // the past interval would be counted at the new speed.
  m_AccTime += m_Speed == kMovieSpeedNormal ? delta : delta * m_Speed / kMovieSpeedNormal;
  m_OldTime = now;
}

u32 AV_MS_TIMER::GetMS() {
  Update();
  return static_cast<u32>(m_AccTime / kTimeBaseTicksPerMs);
}

// ---------------------------------------------------------------------------
// Sound.

AUDIO_PLAYER::~AUDIO_PLAYER() {
  // The sound stream works inside m_audiobuff, so it is destroyed before that block is freed.
  if (m_sndstreamhandle >= 0) SNDSTRM_destroy(m_sndstreamhandle);
  mirl_sys.Free(m_audiobuff);
}

bool AUDIO_PLAYER::Request(STREAMHANDLE audiotap, s32 request) {
  m_audiotap = audiotap;
  const s32 overhead = SNDSTRM_overheadtap(kSndTapRequests, kSndTapChunks);
  if (overhead > 0) m_audiobuff = mirl_sys.Alloc("sndtap", overhead, 32);
  SNDPLAYOPTS opts;
  SNDplaysetdef(&opts);
  m_sndstreamhandle = SNDSTRM_createtap(audiotap, &opts, kSndTapRequests, kSndTapChunks, m_audiobuff, overhead);
  // Failures are folded into -1, the value the other methods test for with a sign check.
  if (m_sndstreamhandle < 0) {
    m_sndstreamhandle = -1;
    return false;
  }
  // The request is queued with a hold of -1 and stays silent until StartSound sets the hold to 0.
  // If queuing fails the tap still exists, but the sound counts as finished and gives no clock.
  m_sndrequesthandle = SNDSTRM_queuerequestid(m_sndstreamhandle, -1, request);
  if (m_sndrequesthandle < 0) m_sndrequesthandle = -1;
  return true;
}

void AUDIO_PLAYER::StartSound() {
  if (m_sndrequesthandle >= 0) SNDSTRM_modifyhold(m_sndrequesthandle, 0);
}

bool AUDIO_PLAYER::IsAudioFinished() {
  // Without a sound stream nothing is playing: the sound cannot hold the movie open.
  if (m_sndstreamhandle < 0 || m_sndrequesthandle < 0) return true;
  // Both queries run in one critical section so that they describe the same moment.
  SNDSYS_entercritical();
  SNDSTREAMSTATUS stream{};
  SNDREQUESTSTATUS request{};
  const bool ok = SNDSTRM_status(m_sndstreamhandle, &stream) >= 0 &&
                  SNDSTRM_requeststatus(m_sndrequesthandle, &request) >= 0;
  SNDSYS_leavecritical();
  if (!ok) return false;
  return request.timetoend <= 0;
}

void AUDIO_PLAYER::SetPitch(u32 speed) {
  m_speed = static_cast<f32>(speed) / static_cast<f32>(kMovieSpeedNormal);
  // The sound library takes the raw 4096-based value; m_speed keeps the same speed as a ratio, 1.0
  // for 4096.
  if (m_sndstreamhandle >= 0) SNDSTRM_pitchmult(m_sndstreamhandle, static_cast<s32>(speed));
}

// ---------------------------------------------------------------------------
// Player.

AV_PLAYER::AV_PLAYER(const char* video, s32 videoBufferSize, const char* audio, s32 audioBufferSize, LOAD_ENUM load,
                     SOUND_ENUM sound) {
  // Both block sizes are passed as 0 and Init's result is dropped, so memory blocks have to go
  // through Init directly.
  Init(video, 0, videoBufferSize, 0, audio, 0, audioBufferSize, 0, load, sound);
}

bool AV_PLAYER::Init(const char* video, s32 videoSize, s32 videoBufferSize, s32, const char* audio, s32 audioSize,
                     s32 audioBufferSize, s32, LOAD_ENUM load, SOUND_ENUM sound) {
  if (!mirl_sys.HasMemory()) {
    PRINT_string(PRINT_CODEC, "MIRL: no memory functions installed\n");
    return false;
  }
  m_data_streamer = this;
  m_LoadMode = load;
  // Sound is forced off when the sound system is not up, whatever the caller asked for.
  m_SndMode = Snd::System::IsInited() ? sound : SOUND_OFF;
  m_VideoFileName = video;
  m_AudioFileName = audio;
  m_VideoSize = videoSize;
  m_AudioSize = audioSize;
  // For FROM_MEM the pointer is a data block, so its first byte says nothing; for file names an
  // empty string means there is no separate sound file.
  m_SndFromDifferentFile = audio != nullptr && (load == FROM_MEM || audio[0] != '\0');
  if (video == nullptr || (load != FROM_MEM && video[0] == '\0')) return false;
  const int soundTap = m_SndMode == SOUND_ON ? 1 : -1;
  if (m_SndFromDifferentFile) {
    // With separate files each stream has one tap and two filters: one for its own chunks and a
    // final one whose zero mask matches any id left over.
    m_VideoStream = MakeStream(&m_VideoStreamBuff, videoBufferSize, 2, 1);
    m_AudioStream = MakeStream(&m_AudioStreambuff, audioBufferSize, 2, 1);
    if (m_VideoStream == nullptr || m_AudioStream == nullptr) return false;
    STREAM_setpriority(m_VideoStream, 152, 52);
    STREAM_setpriority(m_AudioStream, 152, 52);
    STREAM_setfilter(m_VideoStream, 1, kVideoFilterMask, kVideoFilterValue, 1);
    STREAM_setfilter(m_VideoStream, 2, 0, 0, -2);
    STREAM_setfilter(m_AudioStream, 1, kSoundFilterMask, kSoundFilterValue, soundTap);
    STREAM_setfilter(m_AudioStream, 2, 0, 0, -2);
    if (load == FROM_MEM) {
      m_AudioStreamRequestID = STREAM_queuemem(m_AudioStream, audio, audioSize, kMovieStreamEndChunk);
      m_VideoStreamRequestID = STREAM_queuemem(m_VideoStream, video, videoSize, kMovieStreamEndChunk);
    } else if (load == PRELOAD) {
      // Both files are read whole now and queued when the first frame is asked for.
      m_AudioData = LoadWholeFile(audio, &m_AudioSize);
      m_VideoData = LoadWholeFile(video, &m_VideoSize);
      // Only the video data decides success here. A missing sound file leaves m_AudioData null,
      // and GetFirstFrame then queues no sound.
      return m_VideoData != nullptr;
    } else {
      m_AudioStreamRequestID = STREAM_queuefile(m_AudioStream, audio, 0, kMovieStreamEndChunk);
      m_VideoStreamRequestID = STREAM_queuefile(m_VideoStream, video, 0, kMovieStreamEndChunk);
    }
  } else {
    m_VideoStream = MakeStream(&m_VideoStreamBuff, videoBufferSize, 3, 2);
    if (m_VideoStream == nullptr) return false;
    // This is the second tap of the video stream and not a stream of its own, so the destructor
    // must not destroy it separately.
    m_AudioStream = STREAM_taphandle(m_VideoStream, 2);
    STREAM_setpriority(m_VideoStream, 152, 52);
    STREAM_setfilter(m_VideoStream, 1, kVideoFilterMask, kVideoFilterValue, 1);
    STREAM_setfilter(m_VideoStream, 2, kSoundFilterMask, kSoundFilterValue, soundTap < 0 ? -1 : 2);
    STREAM_setfilter(m_VideoStream, 3, 0, 0, -2);
    if (load == PRELOAD) {
      m_VideoData = LoadWholeFile(video, &m_VideoSize);
      return m_VideoData != nullptr;
    }
    m_VideoStreamRequestID = load == FROM_MEM ? STREAM_queuemem(m_VideoStream, video, videoSize, kMovieStreamEndChunk)
                                              : STREAM_queuefile(m_VideoStream, video, 0, kMovieStreamEndChunk);
    // Picture and sound come from the same queued request, so the sound player has to follow the
    // video's id.
    m_AudioStreamRequestID = m_VideoStreamRequestID;
  }
  return m_VideoStreamRequestID != 0;
}

// The order matters: the decoder gives its chunks back to the video stream, and the sound player
// reads from the audio tap, so both go before the streams. The streams in turn go before the file
// data and buffers they use.
AV_PLAYER::~AV_PLAYER() {
  Delete(m_pdecoder);
  m_pdecoder = nullptr;
  Delete(m_ap);
  Delete(m_MSTimer);
  if (m_SndFromDifferentFile && m_AudioStream != nullptr) STREAM_destroy(m_AudioStream);
  if (m_VideoStream != nullptr) STREAM_destroy(m_VideoStream);
  mirl_sys.Free(m_VideoData);
  mirl_sys.Free(m_AudioData);
  mirl_sys.Free(m_VideoStreamBuff);
  mirl_sys.Free(m_AudioStreambuff);
}

FRAME* AV_PLAYER::GetFirstFrame(u32 maxFramesOutstanding, s32 latencyMs) {
  if (m_VideoStream == nullptr) return nullptr;
  STREAM_setpriority(m_VideoStream, 151, 51);
  if (m_SndFromDifferentFile && m_AudioStream != nullptr) STREAM_setpriority(m_AudioStream, 151, 51);
  // The id is still 0 because Init only loaded the data; testing it keeps the data from being
  // queued twice.
  if (m_LoadMode == PRELOAD && m_VideoStreamRequestID == 0) {
    if (m_VideoData != nullptr)
      m_VideoStreamRequestID = STREAM_queuemem(m_VideoStream, m_VideoData, m_VideoSize, kMovieStreamEndChunk);
    if (m_SndFromDifferentFile && m_AudioData != nullptr)
      m_AudioStreamRequestID = STREAM_queuemem(m_AudioStream, m_AudioData, m_AudioSize, kMovieStreamEndChunk);
    if (!m_SndFromDifferentFile) m_AudioStreamRequestID = m_VideoStreamRequestID;
  }
  // Sound is queued on hold before the first frame is decoded, so it can get ready while the
  // decoder waits for data.
  if (m_SndMode == SOUND_ON) {
    m_ap = New<AUDIO_PLAYER>("audplay");
    if (m_ap != nullptr) m_ap->Request(m_AudioStream, m_AudioStreamRequestID);
  }
  m_trackingaudio = m_ap != nullptr && m_ap->HasStream() ? 1 : 0;
  const CODEC_IDATA idata(this, StaticGetMIRLChunk, StaticReleaseMIRLChunk, maxFramesOutstanding);
  m_pdecoder = New<DECODER>("decoder", &idata);
  if (m_pdecoder == nullptr) return nullptr;
  // This first request makes the decoder fetch chunks, which is also when the codec gets chosen.
  m_CurMIRLFrame = m_pdecoder->GetFrame(0);
  m_CurFrame = m_pdecoder->GetCurrentFrameNumber();
  // With nothing to get on the sound tap, the movie falls back to pacing by the timer.
  if (m_SndMode == SOUND_ON && STREAM_gettable(m_AudioStream) == 0) {
    PRINT_string(PRINT_CODEC, "!!!! TUrning off SOUND3 !!!!\n");
    m_SndMode = SOUND_OFF;
  }
  // The timer is created after the first frame, so the time spent loading and decoding it does not
  // count as movie time.
  m_MSTimer = New<AV_MS_TIMER>("avtimer");
  if (m_MSTimer == nullptr) return nullptr;
  m_refms = m_MSTimer->GetMS();
  m_timerDiff = 0;
  m_oldaudiotime = 0;
  m_filterederror = 0;
  m_VideoLatencyInMs = latencyMs;
  if (m_ap != nullptr) m_ap->StartSound();
  SetSpeed(kMovieSpeedNormal);
  return m_CurMIRLFrame;
}

s32 AV_PLAYER::StaticGetMIRLChunk(DECODER* decoder, void* streamer, CHUNK** chunk) {
  return static_cast<AV_PLAYER*>(streamer)->GetMIRLChunk(decoder, chunk);
}

// Clearing m_UserChunkData turns a second release of the same chunk into a no-op.
void AV_PLAYER::StaticReleaseMIRLChunk(DECODER*, void* streamer, CHUNK* chunk) {
  auto* self = static_cast<AV_PLAYER*>(streamer);
  if (chunk == nullptr || chunk->m_UserChunkData == nullptr) return;
  STREAM_release(self->m_VideoStream, static_cast<STREAMCHUNKHDR*>(chunk->m_UserChunkData));
  chunk->m_UserChunkData = nullptr;
  chunk->m_DataToDecode = nullptr;
  chunk->m_DataToDecodeSize = 0;
}

// Answers 1 with a codec chunk, or 0 with a null chunk at the end of the stream or when the wait
// runs out; the caller cannot tell these two apart.
s32 AV_PLAYER::GetMIRLChunk(DECODER* decoder, CHUNK** out) {
  *out = nullptr;
  bool missed = false;
  int firstMissTick = 0;
  OSTime firstMissTime = 0;
  for (;;) {
    STREAMCHUNKHDR* c = STREAM_get(m_VideoStream);
    SYNCTASK_run();
    if (c != nullptr) {
      const u32 id = MovieChunkId(c);
      // The stream filter passes every id beginning with 'M', so the ones no codec reads are given
      // back here and skipped.
      if (!IsMovieCodecChunk(id)) {
        STREAM_release(m_VideoStream, c);
        continue;
      }
      // The two descriptors are used in turn, so a third chunk overwrites the first one's slot; a
      // chunk must be released before then.
      CHUNK& chunk = m_ChunkPool[m_CurChunk];
      m_CurChunk = (m_CurChunk + 1) % 2;
      chunk.m_UserChunkData = c;
      chunk.m_DataToDecode = reinterpret_cast<const std::uint8_t*>(c);
      // The stream keeps its tap number in the size word's top byte.
      chunk.m_DataToDecodeSize = MovieChunkSize(c) & 0xFFFFFF;
      // A header chunk met without a codec creates one. ChooseCodec keeps this same chunk as
      // read-ahead, while it is also returned to the caller.
      if (VP6_CODEC_is_head_chunk_for_codec(id) && decoder != nullptr && !decoder->HasCodec())
        decoder->ChooseCodec(VP6_CODEC_create(), &chunk);
      *out = &chunk;
      return 1;
    }
    // Tested only after an empty get, so chunks still buffered are delivered first.
    if (STREAM_isendofstream(m_VideoStream)) return 0;
    // The limit runs from the first empty get of this call, and skipped chunks do not restart it:
    // 180 ticks at 100 Hz, or 1800 ms on the OS clock.
    if (!missed) {
      missed = true;
      firstMissTick = TIMER_gettick();
      firstMissTime = OSGetTime();
    } else if (TIMER_getfrequency() > 0 ? TIMER_gettick() - firstMissTick > kMovieChunkWaitTicks
                                        : OSGetTime() - firstMissTime > kChunkWaitTime) {
      return 0;
    }
    // Yield to the file device threads that fill the stream. (Without the
    // tick timer the limit is timed on the OS clock, which a virtual clock
    // only moves when told: the data's arrival is then what ends the wait.)
    // With the drive's latency model on the virtual clock, the reads that
    // fill the stream complete only as the clock passes their modelled time,
    // and a yield moves no time: the waiter moves the clock to the drive's
    // next completion instead.
    if (console::host::DiscWaitsMoveTheClock()) {
      console::host::AwaitDisc();
    } else {
      THREAD_yield(0);
    }
  }
}

FRAME* AV_PLAYER::GetFrame(f32 goal) {
  m_GoalFrame = goal;
  if (m_pdecoder == nullptr) return nullptr;
  // The goal is cut to a whole frame, so 12.9 asks for 12, and zero or negative goals ask for 0.
  // The number reached is read back from the decoder afterwards.
  m_CurMIRLFrame = m_pdecoder->GetFrame(goal > 0.0f ? static_cast<u32>(goal) : 0u);
  m_CurFrame = m_pdecoder->GetCurrentFrameNumber();
  return m_CurMIRLFrame;
}

// Movie time in milliseconds, taken from the sound when it can be queried and from the timer
// otherwise.
u32 AV_PLAYER::SyncedAudioTime() {
  if (m_MSTimer == nullptr) return 0;
  const u32 timer = m_MSTimer->GetMS();
  if (m_SndMode == SOUND_OFF || m_ap == nullptr || m_ap->m_sndrequesthandle < 0) return timer - m_refms;
  SNDREQUESTSTATUS status{};
  SNDSYS_entercritical();
  const s32 ok = SNDSTRM_requeststatus(m_ap->m_sndrequesthandle, &status);
  SNDSYS_leavecritical();
  if (ok < 0 || status.state == 3) return timer + static_cast<u32>(m_timerDiff) - m_refms;
  // A negative latency is the library's "not supported": no latency.
  const s32 latency = SNDPROFILE_outputlatency();
  const s32 audio = status.currenttime - (latency > 0 ? latency : 0);
  // Remembers how far the sound is from the timer, so the clock carries on smoothly when the sound
  // gives no time. With m_refms 5, timer 1005 and audio 940 the difference is -60; at timer 1105
  // the fallback gives 1105 - 60 - 5 = 1040.
  m_timerDiff = static_cast<s32>(static_cast<u32>(audio) + m_refms - timer);
  m_oldaudiotime = audio;
  return static_cast<u32>(audio);
}

bool AV_PLAYER::IsTimeForDecode() {
  const f32 rate = m_pdecoder != nullptr ? m_pdecoder->GetFrameRate() : 0.0f;
  // At 1010 ms with 40 ms latency and 30 frames per second the goal is 31.5, so a frame is due
  // while the current one is 31 but not once it is 32. Without a decoder the rate and goal are 0.
  m_GoalFrame = static_cast<f32>(static_cast<double>(SyncedAudioTime()) + m_VideoLatencyInMs) * 0.001f * rate;
  return m_GoalFrame > static_cast<f32>(m_CurFrame);
}

void AV_PLAYER::SetSpeed(u32 speed) {
  // The cap of 0x4000 is four times normal speed. Sound and timer get the same capped value, so
  // they stay in step.
  if (speed > kMovieSpeedMax) speed = kMovieSpeedMax;
  if (m_ap != nullptr) m_ap->SetPitch(speed);
  if (m_MSTimer != nullptr) m_MSTimer->SetSpeed(speed);
}

bool AV_PLAYER::IsAudioFinished() { return m_ap == nullptr || m_ap->IsAudioFinished(); }

}  // namespace MIRL
