/*
 * Lays out the playback state and the calls that drive it. The manager owns a fixed array of
 * queues, and each queue owns its sequence slots, one live track and a ring of waiting entries;
 * the sequence pointers in track and ring point into those slots and own nothing. Callers work
 * with handles: a play call gives one out, and it stops matching once the queue is released. Init
 * comes first, Update has to be called regularly, and Shutdown gives streams and buffers back.
 */
#pragma once
// The stream manager: two stream queues, each bound for the system's life
// to one library stream and its buffer, play long files (voice-over and
// recorded audio) as sequences faded in from silence, claimed by priority
// or fade-out, followed in the world and reported to callbacks as buffered,
// playing, started and finished. Main thread only.
#include <cstdint>

#include "audio/audio_options.h"
#include "engine/core/vector.h"
#include "foundation/array.h"
#include "foundation/singleton.h"
#include "foundation/string.h"

namespace TULM::Audio {

inline constexpr int DEFAULT_STREAM_HOLD_TIME = 50;
// Once MAX_TIME_TO_BUFFER_STREAM milliseconds have passed, this amount counts as buffered even if
// it is below the hold time.
inline constexpr int MIN_STREAM_BUFFER_TIME = 100;
inline constexpr int MAX_TIME_TO_BUFFER_STREAM = 500;
inline constexpr float FADE_INSTANTANEOUS = 0.0f;
inline constexpr unsigned kNumStreamQueues = 2;
// Sets both the number of sequence slots in a queue and the length of its ring of waiting entries.
inline constexpr unsigned kNumStreamSequences = 4;

// The status table in the source file holds these values as plain numbers, with 0 and 6 meaning no
// report, so a new status must avoid both.
enum AudioStreamStatus : std::int32_t {
  AUDIO_STREAM_BUFFERED = 1,
  AUDIO_STREAM_PLAYING = 2,
  AUDIO_STREAM_FINISHED = 3,
  AUDIO_STREAM_STARTED = 5,
};

enum StreamSequenceState : std::int32_t {
  STREAM_SEQUENCE_INTRO = 0,
  STREAM_SEQUENCE_LOOP = 1,
  STREAM_SEQUENCE_OUTRO = 2,
  STREAM_SEQUENCE_DONE = 3,
  STREAM_SEQUENCE_NB = 4,
};

// The values index both sides of the status table, so a new or moved state needs its row and
// column there changed as well.
enum StreamTrackState : std::int32_t {
  STREAM_TRACK_SILENT = 0,
  STREAM_TRACK_PAUSED = 1,
  STREAM_TRACK_SEQUENCE_PLAY = 2,
  STREAM_TRACK_SEQUENCE_DONE_TRANSITION_TO_NEXT = 3,
  STREAM_TRACK_SEQUENCE_FADE_OUT = 4,
  STREAM_TRACK_SEQUENCE_FADE_IN = 5,
  STREAM_TRACK_NB = 6,
};

struct StreamInfo {
  String streamFilename;
  std::uint32_t streamHandle = 0;
  bool bStreamClaimed = false;
  int iHoldTime = 0;
  int iBuffered = 0;
};

class AStreamManager : public Singleton<AStreamManager> {
 public:
  // Up to three files played as one: intro, loop part and outro. An empty path skips that part.
  struct StreamSequence {
    String strCurrentSequenceItemName;
    // Looked up by name when this sequence ends; empty means none follows.
    String strNextSequenceItemName;
    String strIntroPath;
    String strLoopPath;
    String strOutroPath;
    int numLoops = 0;
    float level = 1.0f;
    float fStreamMinDist = 2.0f, fStreamMaxDist = 100.0f;
    StreamSequenceState state = STREAM_SEQUENCE_INTRO;
    // Passes still to be queued, or -1 when numLoops is 0 and the loop is endless.
    int loopsLeft = 0;
    // Cleared when the provider refuses a file; the next claim sets it again.
    bool valid = true;
  };

  // Keeps its own options, hold time and handle, so later changes to the live track do not reach a
  // waiting entry.
  struct TrackQueueEntry {
    StreamSequence* pStreamSeq = nullptr;
    StreamOpts streamOpts;
    int iHoldTime = 0;
    std::uint32_t hStream = 0;
  };

  struct StatusCallback {
    StreamStatusCallback cb;
    void* pUserData;
  };

  struct TrackInfo {
    void SetDefaults();
    bool SetDefaultAzimuth();

    StreamSequence* pCurrentSequence = nullptr;
    int nFadeDuration = 0;
    char* pStreamBuffer = nullptr;
    // Points inside pStreamBuffer, which is the pointer to free.
    char* pStreamBufferAligned = nullptr;
    int hSndStream = -1;
    int hFirstSndStreamRequest = -1, hLastSndStreamRequest = -1;
    // fLastLevel is the target during a fade in and the starting level during a fade out.
    float fCurLevel = 0.0f, fLastLevel = 0.0f;
    int iLastPitch = 0, iLastTimeMult = 0;
    float fSetVolLast = 0.0f;
    int bufferSize = 0;
    int buffered = 0;
    int iNumInQueue = 0, iCurQueueEntry = 0;
    int nFadeStartTime = 0;
    int nQueueTime = 0;
    int iHoldTime = DEFAULT_STREAM_HOLD_TIME;
    StreamOpts streamOpts;
    std::uint32_t hStream = 0;
    bool bPlayingCBFired = false, bBufferedCBFired = false;
    bool bFadingIn = false, bFadeInStarted = false;
    ZwV3d position{};
    TrackQueueEntry spQueue[kNumStreamSequences];
    int lastSentAzimuth[2] = {-2, -2};
    // The two differ only until UpdateStreamState has handled the change.
    StreamTrackState ePrevTrackState = STREAM_TRACK_SILENT, eTrackState = STREAM_TRACK_SILENT;
  };

  class AudioStreamQueue {
   public:
    void Init(int index);
    void InitMap();
    void ShutdownMap();
    bool Claim();
    bool Release();
    bool CreateStreamBuffers();
    bool FreeStreamBuffers();
    bool PlayStreamFile(std::uint32_t handle, const char* name, const StreamOpts& opts, int holdTime);
    bool Update();
    bool FadeOut(const FadeOpts& fade);
    bool Stop(const FadeOpts& fade);
    bool SetHoldTime(int holdTime);
    int GetStreamPositionMS() const;
    bool GetStreamDurationMS(std::uint32_t& ms) const;

    int m_currentStreamSequence = 0;
    StreamSequence m_streamSequences[kNumStreamSequences];
    TrackInfo m_trackInfo;
    int m_nStreamBufferIndex = 0;
    std::uint32_t m_hStreamQ = 0;
    bool m_bStreamClaimed = false;
    String m_strCurrentStreamFile;
    // Not owned; set by the manager's constructor and used to reach its callback list.
    AStreamManager* m_pOwner = nullptr;

   private:
    bool QueueStreamSequence(StreamSequence* seq, const StreamOpts& opts, int holdTime);
    void ProcessNextInQueue();
    void UpdateStreamTrack();
    bool UpdateStreamSequence();
    bool UpdateVolume();
    void FadeOutComplete();
    bool SetTrackState(StreamTrackState state);
    bool UpdateStreamState();
    bool QueueFile(StreamSequence& seq, const String& path);
    void Notify(StreamStatusCallback own, std::uint32_t handle, void* ownUser, std::int32_t status);
    StreamSequence* GetStreamSequence(const String& name, bool invalidToo);
  };

  AStreamManager();
  ~AStreamManager() override;
  AStreamManager(const AStreamManager&) = delete;
  AStreamManager& operator=(const AStreamManager&) = delete;

  bool Init();
  bool Shutdown();
  bool ShutdownMap();
  bool Update();
  bool PlayStream(std::uint32_t& handle, const char* name, const StreamOpts& opts);
  bool InitStream(std::uint32_t& handle, const char* name, const StreamOpts& opts);
  bool PlayStream(std::uint32_t handle);
  bool StopStream(std::uint32_t handle, const FadeOpts& fade);
  bool StopAll(const FadeOpts& fade);
  bool GetStreamInfo(std::uint32_t index, StreamInfo& info) const;
  bool GetStreamDuration(std::uint32_t handle, std::uint32_t& ms) const;
  std::uint32_t GetMixCategoryFromHandle(std::uint32_t handle) const;
  bool SetPosition(std::uint32_t handle, const ZwV3d& position);
  bool SetEmitterLocation(std::uint32_t handle, std::uint32_t location);
  bool GetStreamPosition(std::uint32_t handle, int& ms) const;
  bool AddStatusCallback(StreamStatusCallback cb, void* userData);
  bool RemoveStatusCallback(StreamStatusCallback cb, void* userData);

  bool IsEnabled() const { return m_bAudioStreamingEnabled; }
  // The index is not checked and must stay below kNumStreamQueues.
  const AudioStreamQueue& Queue(unsigned i) const { return m_pAudioStreamQueue[i]; }
  AudioStreamQueue& Queue(unsigned i) { return m_pAudioStreamQueue[i]; }
  // Test and report hook: the next handle given out.
  void SetNextStreamHandle(std::uint32_t handle) { m_nNextStreamHandle = handle; }
  const Array<StatusCallback>& StatusCallbacks() const { return m_arrStatusCallbacks; }

 private:
  bool PlayStreamInternal(std::uint32_t& handle, const char* name, const StreamOpts& opts, int holdTime);
  std::uint32_t CreateUniqueStreamHandle();
  int FindAvailableStreamIndex(const StreamOpts& opts);
  AudioStreamQueue* QueueOf(std::uint32_t handle, bool zeroRefused);
  const AudioStreamQueue* QueueOf(std::uint32_t handle, bool zeroRefused) const;

  AudioStreamQueue m_pAudioStreamQueue[kNumStreamQueues];
  Array<StatusCallback> m_arrStatusCallbacks;
  bool m_bAudioStreamingEnabled = false;
  // Starts at 1 because 0 is what a free queue holds.
  std::uint32_t m_nNextStreamHandle = 1;
};

}  // namespace TULM::Audio
