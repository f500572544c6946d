/*
 * Plays long sound files through two queues, each a state machine that Update polls. A play
 * request claims a queue and puts an entry in its ring; Update then takes that entry from silent
 * through fade in and play to done, handing files to the sound provider as it has room. State
 * changes become status callbacks through a table. When a track falls silent with an empty ring,
 * the queue resets itself and its handle stops being found. That reset can happen deep inside a
 * call, so values needed afterwards are copied first. Init must come before any play.
 */
#include "audio/stream_manager.h"

#include <cmath>

#include "console/os.h"

#include "audio/audio_system.h"
#include "audio/mixer.h"
#include "audio/sound_manager.h"
#include "audio/sound_provider.h"

namespace TULM::Audio {

namespace {
constexpr const char* kSequenceNames[kNumStreamSequences] = {"SequenceItem1", "SequenceItem2", "SequenceItem3",
                                                               "SequenceItem4"};
constexpr float kEpsilon = 1.1920929e-07f;
// Radians to the library's 16-bit angle units.
constexpr float kAngleUnits = 10430.378f;

// Status reported for a change of track state, by previous and new state;
// 0 and 6 report nothing (0 also fails the change). A fade in is entered
// only from silence, which reported the start: leaving it for the sequence's
// end or a fade out before anything buffered is no second start.
constexpr std::int32_t kStatusCallbackSet[STREAM_TRACK_NB][STREAM_TRACK_NB] = {
    {6, 6, 5, 5, 5, 5}, {6, 6, 6, 6, 6, 6}, {3, 6, 6, 6, 6, 0},
    {3, 6, 6, 6, 6, 0}, {3, 6, 6, 0, 6, 6}, {3, 6, 6, 6, 6, 6},
};

ISoundProvider* Provider() { return ISoundProvider::GetSingletonPtr(); }
int Now() { return static_cast<int>(System::GetTimeMilliseconds()); }
}  // namespace

// --- TrackInfo ---

void AStreamManager::TrackInfo::SetDefaults() {
  // Runs on each claim and release, so it leaves the library stream, its buffer pointers and the
  // last time multiplier alone: those belong to the queue, not to one track.
  pCurrentSequence = nullptr;
  nFadeDuration = 0;
  hFirstSndStreamRequest = hLastSndStreamRequest = -1;
  fCurLevel = fLastLevel = fSetVolLast = 0.0f;
  iLastPitch = 0;
  ISoundProvider* provider = Provider();
  bufferSize = provider != nullptr ? provider->GetStreamBufferSize() : 0;
  buffered = iNumInQueue = iCurQueueEntry = nFadeStartTime = nQueueTime = 0;
  iHoldTime = DEFAULT_STREAM_HOLD_TIME;
  hStream = 0;
  bPlayingCBFired = bBufferedCBFired = bFadingIn = bFadeInStarted = false;
  ePrevTrackState = eTrackState = STREAM_TRACK_SILENT;
  // -2 means nothing sent yet. It must differ from the -1 that SetDefaultAzimuth records, or the
  // early return there would skip the first call.
  lastSentAzimuth[0] = lastSentAzimuth[1] = -2;
  streamOpts.SetDefaults();
  for (TrackQueueEntry& e : spQueue) e = TrackQueueEntry{};
}

bool AStreamManager::TrackInfo::SetDefaultAzimuth() {
  if (lastSentAzimuth[0] == -1 && lastSentAzimuth[1] == -1) return true;
  ISoundProvider* provider = Provider();
  if (provider == nullptr || !provider->SetDefaultStreamAzimuth(hSndStream)) return false;
  lastSentAzimuth[0] = lastSentAzimuth[1] = -1;
  return true;
}

// --- AudioStreamQueue ---

void AStreamManager::AudioStreamQueue::Init(int index) {
  m_nStreamBufferIndex = index;
  InitMap();
}

void AStreamManager::AudioStreamQueue::InitMap() {
  m_bStreamClaimed = false;
  m_hStreamQ = 0;
  m_strCurrentStreamFile.clear();
  m_trackInfo.SetDefaults();
  const StreamOpts defaults;
  for (unsigned i = 0; i < kNumStreamSequences; ++i) {
    StreamSequence& s = m_streamSequences[i];
    s.strCurrentSequenceItemName = kSequenceNames[i];
    s.strNextSequenceItemName.clear();
    s.strIntroPath.clear();
    s.strLoopPath.clear();
    s.strOutroPath.clear();
    s.numLoops = 0;
    s.level = defaults.volume;
    s.fStreamMinDist = defaults.attnOpts.falloffBeginDistance;
    s.fStreamMaxDist = defaults.attnOpts.maxDistance;
    s.valid = true;
    s.state = STREAM_SEQUENCE_INTRO;
    s.loopsLeft = 0;
  }
  m_currentStreamSequence = 0;
}

void AStreamManager::AudioStreamQueue::ShutdownMap() {
  m_strCurrentStreamFile.clear();
  for (StreamSequence& s : m_streamSequences) {
    s.strCurrentSequenceItemName.clear();
    s.strNextSequenceItemName.clear();
    s.strIntroPath.clear();
    s.strLoopPath.clear();
    s.strOutroPath.clear();
  }
}

// Fails on a queue already in use. InitMap clears the claim flag, so the flag has to be set after
// it.
bool AStreamManager::AudioStreamQueue::Claim() {
  if (m_bStreamClaimed) return false;
  InitMap();
  m_bStreamClaimed = true;
  return true;
}

bool AStreamManager::AudioStreamQueue::Release() {
  if (!m_bStreamClaimed) return false;
  InitMap();
  m_bStreamClaimed = false;
  m_strCurrentStreamFile.clear();
  return true;
}

// Init must have run, since the overhead is added to the buffer size that SetDefaults took from
// the provider.
bool AStreamManager::AudioStreamQueue::CreateStreamBuffers() {
  ISoundProvider* provider = Provider();
  if (provider == nullptr) return false;
  TrackInfo& t = m_trackInfo;
  const int overhead = provider->GetStreamOverhead();
  const int alignment = provider->GetStreamBufferAlignment() > 0 ? provider->GetStreamBufferAlignment() : 1;
  if (overhead != 0) {
    t.bufferSize += overhead;
    void* p = System::Allocate(static_cast<std::uint32_t>(t.bufferSize + alignment - 1), 4, "stream buffer");
    if (p == nullptr) return false;
    t.pStreamBuffer = static_cast<char*>(p);
    const auto address = reinterpret_cast<std::uintptr_t>(p);
    const auto a = static_cast<std::uintptr_t>(alignment);
    // Rounds up to a multiple of the alignment: with 32, address 4100 gives (4100 + 31) / 32 =
    // 129, times 32 = 4128. The alignment - 1 extra bytes asked for above cover the skipped part,
    // so bufferSize bytes still fit.
    t.pStreamBufferAligned = reinterpret_cast<char*>((address + a - 1) / a * a);
  }
  t.hSndStream = provider->CreateStream(t.pStreamBufferAligned, t.bufferSize);
  if (t.hSndStream < 0) return false;
  if (!provider->SetStreamVolume(t.hSndStream, 0.0f)) return false;
  return t.SetDefaultAzimuth();
}

bool AStreamManager::AudioStreamQueue::FreeStreamBuffers() {
  TrackInfo& t = m_trackInfo;
  ISoundProvider* provider = Provider();
  bool destroyed = false;
  if (t.hSndStream >= 0 && provider != nullptr && provider->DestroyStream(t.hSndStream)) {
    t.hSndStream = -1;
    destroyed = true;
  }
  // The buffer goes back even when the stream could not be destroyed: the
  // system is closing and nothing may be kept.
  if (t.pStreamBuffer == nullptr) return false;
  System::Free(t.pStreamBuffer);
  t.pStreamBuffer = t.pStreamBufferAligned = nullptr;
  return destroyed;
}

bool AStreamManager::AudioStreamQueue::PlayStreamFile(std::uint32_t, const char* name, const StreamOpts& opts,
                                                      int holdTime) {
  TrackInfo& t = m_trackInfo;
  if (t.eTrackState == STREAM_TRACK_SEQUENCE_PLAY || t.eTrackState == STREAM_TRACK_SEQUENCE_DONE_TRANSITION_TO_NEXT ||
      t.eTrackState == STREAM_TRACK_SEQUENCE_FADE_IN) {
    FadeOpts instant;
    instant.seconds = FADE_INSTANTANEOUS;
    FadeOut(instant);
  }
  if (name == nullptr || String(name) == "silent") {
    t.iNumInQueue = t.iCurQueueEntry = 0;
    // Nothing will sound: a silent queue with an empty ring is given back
    // at once, so no level loses one of its two queues to it.
    if (t.eTrackState == STREAM_TRACK_SILENT) Release();
  } else {
    StreamSequence* seq = &m_streamSequences[m_currentStreamSequence];
    m_currentStreamSequence = (m_currentStreamSequence + 1) % static_cast<int>(kNumStreamSequences);
    float level = opts.volume;
    seq->level = level < 0.0f ? 0.0f : (level > 1.0f ? 1.0f : level);
    // 0 stands for endless and 1 for a single pass, as UpdateStreamSequence reads it. The file
    // goes in as the loop part, with no intro or outro needed.
    seq->numLoops = opts.looping ? 0 : 1;
    seq->fStreamMinDist = opts.attnOpts.falloffBeginDistance;
    seq->fStreamMaxDist = opts.attnOpts.maxDistance;
    seq->strLoopPath = name;
    QueueStreamSequence(seq, opts, holdTime);
  }
  Update();
  return true;
}

bool AStreamManager::AudioStreamQueue::QueueStreamSequence(StreamSequence* seq, const StreamOpts& opts,
                                                           int holdTime) {
  TrackInfo& t = m_trackInfo;
  int at;
  if (t.iNumInQueue <= 0) {
    t.iCurQueueEntry = 0;
    t.iNumInQueue = 1;
    at = 0;
  } else if (t.iNumInQueue < static_cast<int>(kNumStreamSequences)) {
    // Entries are counted on from the oldest and wrap: with iCurQueueEntry 3 and two waiting, the
    // new one goes to (3 + 2) % 4 = 1.
    at = (t.iCurQueueEntry + t.iNumInQueue) % static_cast<int>(kNumStreamSequences);
    ++t.iNumInQueue;
  } else {
    // A full ring replaces its newest entry instead of refusing: with iCurQueueEntry 3 and four
    // waiting, (3 + 4 - 1) % 4 = 2 is overwritten.
    at = (t.iCurQueueEntry + t.iNumInQueue - 1) % static_cast<int>(kNumStreamSequences);
  }
  TrackQueueEntry& e = t.spQueue[at];
  e.pStreamSeq = seq;
  e.iHoldTime = holdTime;
  e.streamOpts = opts;
  e.hStream = m_hStreamQ;
  return true;
}

// Moves the oldest entry into the track. The options and handle must be in place before
// SetTrackState at the end, because that call reports the start to the callbacks before it
// returns.
void AStreamManager::AudioStreamQueue::ProcessNextInQueue() {
  TrackInfo& t = m_trackInfo;
  if (t.iNumInQueue <= 0) return;
  TrackQueueEntry& e = t.spQueue[t.iCurQueueEntry];
  t.iCurQueueEntry = (t.iCurQueueEntry + 1) % static_cast<int>(kNumStreamSequences);
  --t.iNumInQueue;
  e.pStreamSeq->state = STREAM_SEQUENCE_INTRO;
  t.pCurrentSequence = e.pStreamSeq;
  t.nFadeStartTime = t.nQueueTime = Now();
  t.fLastLevel = e.pStreamSeq->level;
  t.fCurLevel = 0.0f;
  t.iHoldTime = e.iHoldTime;
  t.hStream = e.hStream;
  t.streamOpts = e.streamOpts;
  t.bPlayingCBFired = t.bBufferedCBFired = false;
  t.bFadingIn = true;
  t.bFadeInStarted = false;
  // -1 lets QueueFile record this track's first request, which the fade in and the playing status
  // wait for.
  t.hFirstSndStreamRequest = t.hLastSndStreamRequest = -1;
  t.ePrevTrackState = t.eTrackState;
  SetTrackState(STREAM_TRACK_SEQUENCE_FADE_IN);
}

void AStreamManager::AudioStreamQueue::Notify(StreamStatusCallback own, std::uint32_t handle, void* ownUser,
                                              std::int32_t status) {
  OSReport("audio: stream handle %08X status %d\n", handle, status);
  if (own != nullptr) own(handle, status, ownUser);
  if (m_pOwner == nullptr) return;
  const Array<StatusCallback>& list = m_pOwner->StatusCallbacks();
  for (std::uint32_t i = 0; i < list.Size(); ++i) {
    // Copied out, with the size read on each pass, because this is the live list and a callback
    // can change it.
    const StatusCallback c = list[i];
    c.cb(handle, status, c.pUserData);
  }
}

// The first UpdateVolume may end a fade out and free the queue, so the silent test comes after it.
// The last one applies the levels of a track that the state step has just started.
bool AStreamManager::AudioStreamQueue::Update() {
  TrackInfo& t = m_trackInfo;
  UpdateVolume();
  UpdateStreamState();
  if (!(t.eTrackState == STREAM_TRACK_SILENT && t.iNumInQueue <= 0)) {
    ISoundProvider* provider = Provider();
    int buffered = 0;
    // Buffered and playing are looked for only when the track has its own callback; without one
    // the manager's list does not get them either.
    if (t.streamOpts.cbFunc != nullptr && provider != nullptr &&
        provider->GetStreamTimeBuffered(t.hSndStream, buffered)) {
      t.buffered = buffered;
      auto giveBuffered = [&] {
        t.bBufferedCBFired = true;
        Notify(t.streamOpts.cbFunc, t.hStream, t.streamOpts.pUserData, AUDIO_STREAM_BUFFERED);
      };
      // With a hold time of 50, 60 buffered is enough. With a hold time of 800, 120 is enough only
      // once 500 ms have passed since the track left the ring. An amount of 0 never counts, which
      // matters when the hold time is negative.
      if (!t.bBufferedCBFired &&
          ((buffered >= t.iHoldTime && buffered > 0) ||
           (buffered >= MIN_STREAM_BUFFER_TIME && Now() - t.nQueueTime >= MAX_TIME_TO_BUFFER_STREAM)))
        giveBuffered();
      // Tested again because the buffered callback may have stopped the stream and cleared cbFunc.
      if (!t.bPlayingCBFired && t.streamOpts.cbFunc != nullptr &&
          provider->IsStreamRequestPlaying(t.hFirstSndStreamRequest)) {
        if (!t.bBufferedCBFired) giveBuffered();
        t.bPlayingCBFired = true;
        if (t.streamOpts.cbFunc != nullptr)
          Notify(t.streamOpts.cbFunc, t.hStream, t.streamOpts.pUserData, AUDIO_STREAM_PLAYING);
      }
    }
    UpdateStreamTrack();
  }
  return UpdateVolume();
}

void AStreamManager::AudioStreamQueue::UpdateStreamTrack() {
  TrackInfo& t = m_trackInfo;
  ISoundProvider* provider = Provider();
  switch (t.eTrackState) {
    case STREAM_TRACK_SILENT:
      if (t.iNumInQueue > 0) {
        ProcessNextInQueue();
        // Runs once more so that the first file is offered in this same pass. The state is read
        // again because the started callback may already have stopped the track.
        if (t.eTrackState != STREAM_TRACK_SILENT) UpdateStreamTrack();
      }
      break;
    case STREAM_TRACK_PAUSED:
    case STREAM_TRACK_SEQUENCE_FADE_OUT:
      break;
    case STREAM_TRACK_SEQUENCE_FADE_IN:
      // Files must be queued while the level rises: UpdateVolume clears bFadingIn only after a
      // first request exists, so merely waiting here would never end.
      if (t.bFadingIn) {
        if (UpdateStreamSequence()) SetTrackState(STREAM_TRACK_SEQUENCE_DONE_TRANSITION_TO_NEXT);
        break;
      }
      SetTrackState(STREAM_TRACK_SEQUENCE_PLAY);
      [[fallthrough]];
    case STREAM_TRACK_SEQUENCE_PLAY:
      if (UpdateStreamSequence()) SetTrackState(STREAM_TRACK_SEQUENCE_DONE_TRANSITION_TO_NEXT);
      break;
    case STREAM_TRACK_SEQUENCE_DONE_TRANSITION_TO_NEXT: {
      if (provider != nullptr && provider->IsStreamRequestPending(t.hLastSndStreamRequest)) break;
      // The name, options and hold time are copied before the change to silent, because that
      // change reports finished and may reset the whole queue.
      const String next = t.pCurrentSequence != nullptr ? t.pCurrentSequence->strNextSequenceItemName : String();
      StreamSequence* seq = next.empty() ? nullptr : GetStreamSequence(next, false);
      const StreamOpts opts = t.streamOpts;
      const int hold = t.iHoldTime;
      SetTrackState(STREAM_TRACK_SILENT);
      // An entry added to a released queue would carry handle 0, so only a claimed one takes it.
      if (seq != nullptr && m_bStreamClaimed) QueueStreamSequence(seq, opts, hold);
      break;
    }
    default:
      break;
  }
}

AStreamManager::StreamSequence* AStreamManager::AudioStreamQueue::GetStreamSequence(const String& name,
                                                                                    bool invalidToo) {
  for (StreamSequence& s : m_streamSequences) {
    if (s.valid && s.strCurrentSequenceItemName == name) return &s;
    if (!s.valid && invalidToo) return &s;
  }
  return nullptr;
}

// Failure marks the sequence invalid, and UpdateStreamSequence then passes over its remaining
// parts until it is done.
bool AStreamManager::AudioStreamQueue::QueueFile(StreamSequence& seq, const String& path) {
  TrackInfo& t = m_trackInfo;
  ISoundProvider* provider = Provider();
  const int request = provider != nullptr ? provider->StreamQueueFile(t.hSndStream, path.c_str(), t.iHoldTime) : -1;
  if (request < 0) {
    seq.valid = false;
    return false;
  }
  t.hLastSndStreamRequest = request;
  // The first request marks the start of the track and gives its position; the last one decides
  // when it has ended.
  if (t.hFirstSndStreamRequest == -1) t.hFirstSndStreamRequest = request;
  return true;
}

// Hands over intro, loops and outro while the provider has room, and returns true once nothing is
// left to queue. False means call again: state and loopsLeft keep the place, so the next update
// carries on from there.
bool AStreamManager::AudioStreamQueue::UpdateStreamSequence() {
  TrackInfo& t = m_trackInfo;
  StreamSequence* seq = t.pCurrentSequence;
  if (seq == nullptr) return true;
  ISoundProvider* provider = Provider();
  auto room = [&] { return provider != nullptr && provider->RoomInQueue(t.hSndStream); };
  for (;;) {
    switch (seq->state) {
      case STREAM_SEQUENCE_INTRO: {
        bool stop = false;
        if (!seq->strIntroPath.empty() && seq->valid) {
          if (!room()) return false;
          stop = !QueueFile(*seq, seq->strIntroPath);
        }
        seq->state = STREAM_SEQUENCE_LOOP;
        // 0 becomes -1, which never counts down, so an endless loop leaves this pass only when
        // room runs out or a file is refused.
        seq->loopsLeft = seq->numLoops != 0 ? seq->numLoops : -1;
        if (stop) return seq->state == STREAM_SEQUENCE_DONE;
        break;
      }
      case STREAM_SEQUENCE_LOOP:
        if (!seq->strLoopPath.empty() && seq->loopsLeft != 0 && seq->valid) {
          if (!room()) return false;
          if (!QueueFile(*seq, seq->strLoopPath)) return false;
          // With 2 loops, the first file leaves 1 and the switch runs again; the second leaves 0
          // and returns. The outro gets its turn on the next update.
          if (seq->loopsLeft >= 1) {
            --seq->loopsLeft;
            if (seq->loopsLeft == 0) return false;
          }
        } else {
          seq->state = STREAM_SEQUENCE_OUTRO;
        }
        break;
      case STREAM_SEQUENCE_OUTRO:
        if (!seq->strOutroPath.empty() && seq->valid) {
          if (!room()) return false;
          QueueFile(*seq, seq->strOutroPath);
        }
        seq->state = STREAM_SEQUENCE_DONE;
        return true;
      case STREAM_SEQUENCE_DONE:
      default:
        return true;
    }
  }
}

bool AStreamManager::AudioStreamQueue::UpdateVolume() {
  TrackInfo& t = m_trackInfo;
  ISoundProvider* provider = Provider();
  if (t.eTrackState == STREAM_TRACK_SILENT || t.hSndStream < 0 || provider == nullptr) return false;
  int buffered = 0;
  if (!provider->GetStreamTimeBuffered(t.hSndStream, buffered)) return false;
  t.buffered = buffered;
  // With nothing buffered there is nothing to hear, so a fade out ends at once instead of running
  // its full time.
  if (t.buffered < 1) {
    if (t.eTrackState == STREAM_TRACK_SEQUENCE_FADE_OUT) FadeOutComplete();
    return true;
  }
  float volume = 1.0f;
  float pitch = t.streamOpts.pitch;
  float fxSend = 0.0f;
  const AttnOpts& attn = t.streamOpts.attnOpts;
  if (attn.spatialize) {
    const ASoundManager* sounds = ASoundManager::GetSingletonPtr();
    float lastDistance = 0.0f, v = 0.0f, azimuth = 0.0f, p = 1.0f, send = 0.0f;
    if (sounds != nullptr &&
        sounds->CalculatePlaybackAttributes(t.position, attn, lastDistance, v, azimuth, p, send)) {
      provider->SetStreamAzimuth(t.hSndStream, azimuth * kAngleUnits);
      volume = v;
      pitch *= p;
      fxSend = send;
    }
  } else {
    if (attn.azimuthOverride) {
      for (int ch = 0; ch < 2; ++ch) {
        if (attn.azimuth[ch] == t.lastSentAzimuth[ch]) continue;
        provider->SetStreamChannelAzimuth(t.hSndStream, static_cast<SourceChannel>(ch), attn.azimuth[ch]);
        t.lastSentAzimuth[ch] = attn.azimuth[ch];
      }
    } else {
      provider->SetStreamAzimuth(t.hSndStream, 0.0f);
    }
    const AMixer* mixer = AMixer::GetSingletonPtr();
    float mixVolume = 1.0f, mixPitch = 1.0f;
    if (mixer != nullptr && mixer->GetMixLevels(attn.mixCategory, attn.location, mixVolume, mixPitch)) {
      volume *= mixVolume;
      pitch *= mixPitch;
    }
    if (mixer != nullptr) mixer->GetSendLevel(attn.mixCategory, fxSend);
  }
  const int now = Now();
  if (t.bFadingIn) {
    if (t.hFirstSndStreamRequest >= 0) {
      t.nFadeDuration = static_cast<int>(1000.0f * t.streamOpts.fadeInOpts.seconds);
      bool end = t.nFadeDuration <= 0;
      // The fade clock starts when the first file is reported playing, not when it was queued, so
      // time spent buffering does not use up the fade. Until then the level stays at 0.
      if (!end && !t.bFadeInStarted && provider->IsStreamRequestPlaying(t.hFirstSndStreamRequest)) {
        t.bFadeInStarted = true;
        t.nFadeStartTime = now;
      }
      if (!end && t.bFadeInStarted) {
        const int elapsed = now - t.nFadeStartTime;
        if (elapsed >= t.nFadeDuration) {
          end = true;
        } else {
          // With a target of 0.8 and a 2000 ms fade, 500 ms gives 0.8 * 500 / 2000 = 0.2.
          t.fCurLevel = t.fLastLevel * static_cast<float>(elapsed) / static_cast<float>(t.nFadeDuration);
        }
      }
      if (end) {
        t.bFadingIn = t.bFadeInStarted = false;
        t.fCurLevel = t.fLastLevel;
      }
    }
  } else if (t.eTrackState == STREAM_TRACK_SEQUENCE_FADE_OUT) {
    const int elapsed = now - t.nFadeStartTime;
    if (static_cast<float>(t.nFadeDuration) < kEpsilon || elapsed >= t.nFadeDuration) {
      FadeOutComplete();
      return true;
    }
    // Here fLastLevel is where the fade began: from 0.8 over 1000 ms, 250 ms gives 0.8 * (1 -
    // 0.25) = 0.6.
    t.fCurLevel = t.fLastLevel * (1.0f - static_cast<float>(elapsed) / static_cast<float>(t.nFadeDuration));
  }
  volume *= t.fCurLevel;
  volume = volume < 0.0f ? 0.0f : (volume > 1.0f ? 1.0f : volume);
  provider->SetStreamVolume(t.hSndStream, volume);
  provider->SetStreamEffectsLevel(t.hSndStream, fxSend);
  t.fSetVolLast = volume;
  // 4096 stands for a pitch of 1, so 1.5 gives 6144. The value is remembered only if the provider
  // took it, so a refused change is sent again.
  const int p = static_cast<int>(4096.0f * pitch);
  if (p != t.iLastPitch && provider->SetStreamPitch(t.hSndStream, p)) t.iLastPitch = p;
  const int m = static_cast<int>(4096.0f * t.streamOpts.timeMult);
  if (m != t.iLastTimeMult && provider->SetStreamTimeMultiplier(t.hSndStream, m)) t.iLastTimeMult = m;
  return true;
}

bool AStreamManager::AudioStreamQueue::FadeOut(const FadeOpts& fade) {
  TrackInfo& t = m_trackInfo;
  if (t.eTrackState != STREAM_TRACK_SEQUENCE_PLAY && t.eTrackState != STREAM_TRACK_SEQUENCE_DONE_TRANSITION_TO_NEXT &&
      t.eTrackState != STREAM_TRACK_SEQUENCE_FADE_OUT && t.eTrackState != STREAM_TRACK_SEQUENCE_FADE_IN)
    return true;
  const int d = static_cast<int>(1000.0f * fade.seconds);
  const int now = Now();
  if (t.eTrackState == STREAM_TRACK_SEQUENCE_FADE_OUT) {
    // A running fade can only be made to end sooner. With 1500 ms left, a request for 1000
    // restarts the clock with 1000, while one for 1800 keeps the earlier end.
    if (t.nFadeDuration - (now - t.nFadeStartTime) > d) {
      t.nFadeDuration = d;
      t.nFadeStartTime = now;
    }
  } else {
    t.nFadeDuration = d;
    t.nFadeStartTime = now;
  }
  // The fade goes down from the level reached so far: a fade in cut off at 0.2 falls from 0.2, not
  // from its target.
  t.fLastLevel = t.fCurLevel;
  // UpdateVolume looks at bFadingIn before the fade out state, so it would keep raising the level
  // if this stayed set.
  t.bFadingIn = t.bFadeInStarted = false;
  SetTrackState(STREAM_TRACK_SEQUENCE_FADE_OUT);
  // The finish of this track then reaches only the manager's list.
  if (fade.cancelCallbacks) t.streamOpts.cbFunc = nullptr;
  return true;
}

// A timed fade is only begun here, and later updates end it. An instant one is worked through
// before returning, because FindAvailableStreamIndex offers the queue to Claim next, and Claim
// refuses one still in use.
bool AStreamManager::AudioStreamQueue::Stop(const FadeOpts& fade) {
  FadeOut(fade);
  if (fade.seconds == FADE_INSTANTANEOUS) {
    Update();
    Update();
    m_trackInfo.iNumInQueue = m_trackInfo.iCurQueueEntry = 0;
    // A track stopped before it sounded has nothing buffered to complete
    // its fade: it goes silent here, and the queue is given back.
    if (m_trackInfo.eTrackState == STREAM_TRACK_SEQUENCE_FADE_OUT) FadeOutComplete();
  }
  return true;
}

// Also called by UpdateStreamState when a track finishes with an empty ring. The track is already
// silent then, so SetTrackState returns at once and the two do not call each other without end.
void AStreamManager::AudioStreamQueue::FadeOutComplete() {
  TrackInfo& t = m_trackInfo;
  t.pCurrentSequence = nullptr;
  t.nFadeDuration = 0;
  // Copied first because the change to silent can release the queue, which sets the request
  // handles back to -1.
  const int first = t.hFirstSndStreamRequest;
  const int stream = t.hSndStream;
  SetTrackState(STREAM_TRACK_SILENT);
  t.hFirstSndStreamRequest = t.hLastSndStreamRequest = -1;
  t.fCurLevel = t.fLastLevel = 0.0f;
  ISoundProvider* provider = Provider();
  if (stream >= 0 && provider != nullptr) {
    t.fSetVolLast = 0.0f;
    provider->SetStreamVolume(stream, 0.0f);
    if (first >= 0) provider->ModifyStreamHoldTime(first, DEFAULT_STREAM_HOLD_TIME);
    provider->PurgeStream(stream);
  }
}

// Setting the current state again reports nothing. On a real change callbacks can run, and the
// queue can be released, before this returns.
bool AStreamManager::AudioStreamQueue::SetTrackState(StreamTrackState state) {
  TrackInfo& t = m_trackInfo;
  if (t.eTrackState == state) return true;
  t.eTrackState = state;
  if (!UpdateStreamState()) return false;
  t.ePrevTrackState = state;
  return true;
}

bool AStreamManager::AudioStreamQueue::UpdateStreamState() {
  TrackInfo& t = m_trackInfo;
  if (t.ePrevTrackState == t.eTrackState) return true;
  const std::int32_t status = kStatusCallbackSet[t.ePrevTrackState][t.eTrackState];
  if (status == 0 || status == 6) {
    t.ePrevTrackState = t.eTrackState;
    return status == 6;
  }
  // Taken before the release below resets them: the callback must still get the handle of the
  // track that ended.
  const StreamStatusCallback own = t.streamOpts.cbFunc;
  const std::uint32_t handle = t.hStream;
  void* user = t.streamOpts.pUserData;
  const StreamTrackState now = t.eTrackState;
  // Finished comes only from a change to silent. With entries still waiting the queue stays
  // claimed and goes on to the next one.
  if (status == AUDIO_STREAM_FINISHED && t.iNumInQueue <= 0) {
    t.ePrevTrackState = now;
    FadeOutComplete();
    Release();
  }
  t.ePrevTrackState = t.eTrackState;
  Notify(own, handle, user, status);
  return true;
}

// The provider is told about the first request only; files queued later take the stored value
// through QueueFile.
bool AStreamManager::AudioStreamQueue::SetHoldTime(int holdTime) {
  m_trackInfo.iHoldTime = holdTime;
  if (ISoundProvider* provider = Provider()) provider->ModifyStreamHoldTime(m_trackInfo.hFirstSndStreamRequest, holdTime);
  return true;
}

int AStreamManager::AudioStreamQueue::GetStreamPositionMS() const {
  if (m_trackInfo.eTrackState == STREAM_TRACK_SILENT) return -1;
  ISoundProvider* provider = Provider();
  return provider != nullptr ? provider->GetStreamMillisecondPosition(m_trackInfo.hFirstSndStreamRequest) : -1;
}

bool AStreamManager::AudioStreamQueue::GetStreamDurationMS(std::uint32_t& ms) const {
  ISoundProvider* provider = Provider();
  return provider != nullptr && provider->GetStreamDuration(m_trackInfo.hSndStream, ms);
}

// --- AStreamManager ---

AStreamManager::AStreamManager() {
  for (AudioStreamQueue& q : m_pAudioStreamQueue) q.m_pOwner = this;
}

AStreamManager::~AStreamManager() { Shutdown(); }

// Refuses a second call while enabled. Status callbacks added earlier are dropped here, so they
// have to be added after it.
bool AStreamManager::Init() {
  if (m_bAudioStreamingEnabled) return false;
  for (unsigned i = 0; i < kNumStreamQueues; ++i) {
    m_pAudioStreamQueue[i].Init(static_cast<int>(i));
    m_pAudioStreamQueue[i].CreateStreamBuffers();
  }
  m_arrStatusCallbacks.Clear();
  m_bAudioStreamingEnabled = true;
  return true;
}

// Streams are stopped while streaming is still enabled, because StopAll refuses otherwise. A
// second call returns true and does nothing, so the destructor can follow an explicit call.
bool AStreamManager::Shutdown() {
  if (!m_bAudioStreamingEnabled) return true;
  StopAll(FadeOpts{});
  for (AudioStreamQueue& q : m_pAudioStreamQueue) q.FreeStreamBuffers();
  m_arrStatusCallbacks.Clear();
  m_bAudioStreamingEnabled = false;
  return true;
}

// Streaming stays enabled and the library streams and buffers are kept, but status callbacks have
// to be added again afterwards.
bool AStreamManager::ShutdownMap() {
  const bool stopped = StopAll(FadeOpts{});
  for (AudioStreamQueue& q : m_pAudioStreamQueue) q.ShutdownMap();
  m_arrStatusCallbacks.Clear();
  return stopped;
}

bool AStreamManager::Update() {
  if (!m_bAudioStreamingEnabled) return false;
  for (AudioStreamQueue& q : m_pAudioStreamQueue) q.Update();
  return true;
}

std::uint32_t AStreamManager::CreateUniqueStreamHandle() {
  const std::uint32_t handle = m_nNextStreamHandle;
  m_nNextStreamHandle = handle >= 0xFFFFFFFEu ? 0 : handle + 1;
  return handle;
}

// Picks a free queue first, then one already fading out, then the one with the lowest priority
// below the new stream's. Returns -1 if none qualifies.
int AStreamManager::FindAvailableStreamIndex(const StreamOpts& opts) {
  FadeOpts instant;
  instant.seconds = FADE_INSTANTANEOUS;
  if (opts.exclusive) {
    // The old stream fades out over the time the new one fades in. Streams of category 0 are not
    // stopped this way.
    FadeOpts fade;
    fade.seconds = opts.fadeInOpts.seconds;
    for (AudioStreamQueue& q : m_pAudioStreamQueue) {
      const std::uint32_t category = q.m_trackInfo.streamOpts.streamCategory;
      if (q.m_bStreamClaimed && category != 0 && category == opts.streamCategory) q.Stop(fade);
    }
  }
  for (unsigned i = 0; i < kNumStreamQueues; ++i)
    if (!m_pAudioStreamQueue[i].m_bStreamClaimed) return static_cast<int>(i);
  for (unsigned i = 0; i < kNumStreamQueues; ++i) {
    if (m_pAudioStreamQueue[i].m_trackInfo.eTrackState == STREAM_TRACK_SEQUENCE_FADE_OUT) {
      m_pAudioStreamQueue[i].Stop(instant);
      return static_cast<int>(i);
    }
  }
  int lowest = -1;
  for (unsigned i = 0; i < kNumStreamQueues; ++i) {
    const int priority = m_pAudioStreamQueue[i].m_trackInfo.streamOpts.priority;
    // Only a strictly lower priority gives way. With 3 and 5 playing, a new 4 replaces the first
    // queue, while a new 3 gets -1.
    if (priority >= opts.priority) continue;
    if (lowest < 0 || priority < m_pAudioStreamQueue[lowest].m_trackInfo.streamOpts.priority)
      lowest = static_cast<int>(i);
  }
  if (lowest >= 0) m_pAudioStreamQueue[lowest].Stop(instant);
  return lowest;
}

bool AStreamManager::PlayStreamInternal(std::uint32_t& handle, const char* name, const StreamOpts& opts,
                                        int holdTime) {
  handle = 0;
  if (!m_bAudioStreamingEnabled || name == nullptr) return false;
  const int i = FindAvailableStreamIndex(opts);
  if (i < 0 || i > 1) return false;
  AudioStreamQueue& q = m_pAudioStreamQueue[i];
  if (!q.Claim()) return false;
  handle = CreateUniqueStreamHandle();
  // Set after Claim, whose reset clears handle and name, and before PlayStreamFile, which copies
  // the handle into the ring entry.
  q.m_hStreamQ = handle;
  q.m_strCurrentStreamFile = name;
  return q.PlayStreamFile(handle, name, opts, holdTime);
}

bool AStreamManager::PlayStream(std::uint32_t& handle, const char* name, const StreamOpts& opts) {
  return PlayStreamInternal(handle, name, opts, DEFAULT_STREAM_HOLD_TIME);
}

// Queues the file with a hold time of -1; PlayStream called with the handle later puts the default
// in its place.
bool AStreamManager::InitStream(std::uint32_t& handle, const char* name, const StreamOpts& opts) {
  return PlayStreamInternal(handle, name, opts, -1);
}

// A free queue has handle 0, so a search for 0 would find it; zeroRefused rules that out.
AStreamManager::AudioStreamQueue* AStreamManager::QueueOf(std::uint32_t handle, bool zeroRefused) {
  if (zeroRefused && handle == 0) return nullptr;
  for (AudioStreamQueue& q : m_pAudioStreamQueue)
    if (q.m_hStreamQ == handle) return &q;
  return nullptr;
}

const AStreamManager::AudioStreamQueue* AStreamManager::QueueOf(std::uint32_t handle, bool zeroRefused) const {
  return const_cast<AStreamManager*>(this)->QueueOf(handle, zeroRefused);
}

bool AStreamManager::PlayStream(std::uint32_t handle) {
  if (!m_bAudioStreamingEnabled) return false;
  AudioStreamQueue* q = QueueOf(handle, false);
  return q != nullptr && q->SetHoldTime(DEFAULT_STREAM_HOLD_TIME);
}

bool AStreamManager::StopStream(std::uint32_t handle, const FadeOpts& fade) {
  if (!m_bAudioStreamingEnabled) return false;
  AudioStreamQueue* q = QueueOf(handle, true);
  if (q == nullptr) return false;
  q->Stop(fade);
  return true;
}

bool AStreamManager::StopAll(const FadeOpts& fade) {
  if (!m_bAudioStreamingEnabled) return false;
  bool all = true;
  // Free queues have handle 0 and are skipped, so the result is also true when nothing was
  // playing.
  for (AudioStreamQueue& q : m_pAudioStreamQueue)
    if (q.m_hStreamQ != 0 && !StopStream(q.m_hStreamQ, fade)) all = false;
  return all;
}

bool AStreamManager::GetStreamInfo(std::uint32_t index, StreamInfo& info) const {
  if (index >= kNumStreamQueues) return false;
  const AudioStreamQueue& q = m_pAudioStreamQueue[index];
  info.streamFilename = q.m_strCurrentStreamFile;
  info.streamHandle = q.m_hStreamQ;
  info.bStreamClaimed = q.m_bStreamClaimed;
  info.iHoldTime = q.m_trackInfo.iHoldTime;
  info.iBuffered = q.m_trackInfo.buffered;
  return true;
}

bool AStreamManager::GetStreamDuration(std::uint32_t handle, std::uint32_t& ms) const {
  if (!m_bAudioStreamingEnabled) return false;
  const AudioStreamQueue* q = QueueOf(handle, true);
  return q != nullptr && q->GetStreamDurationMS(ms);
}

std::uint32_t AStreamManager::GetMixCategoryFromHandle(std::uint32_t handle) const {
  if (!m_bAudioStreamingEnabled) return 0;
  const AudioStreamQueue* q = QueueOf(handle, true);
  return q != nullptr ? q->m_trackInfo.streamOpts.attnOpts.mixCategory : 0;
}

// Only stored here; the next UpdateVolume reads it, and only for a spatialized stream.
bool AStreamManager::SetPosition(std::uint32_t handle, const ZwV3d& position) {
  if (!m_bAudioStreamingEnabled) return false;
  AudioStreamQueue* q = QueueOf(handle, true);
  if (q == nullptr) return false;
  q->m_trackInfo.position = position;
  return true;
}

bool AStreamManager::SetEmitterLocation(std::uint32_t handle, std::uint32_t location) {
  if (!m_bAudioStreamingEnabled) return false;
  AudioStreamQueue* q = QueueOf(handle, true);
  if (q == nullptr) return false;
  q->m_trackInfo.streamOpts.attnOpts.location = location;
  return true;
}

// True says that the handle was found; ms can still be -1, for a silent track or without a
// provider.
bool AStreamManager::GetStreamPosition(std::uint32_t handle, int& ms) const {
  ms = 0;
  const AudioStreamQueue* q = QueueOf(handle, false);
  if (q == nullptr) return false;
  ms = q->GetStreamPositionMS();
  return true;
}

// Duplicates are accepted: a pair added twice is called twice and has to be removed twice.
bool AStreamManager::AddStatusCallback(StreamStatusCallback cb, void* userData) {
  if (cb == nullptr) return false;
  m_arrStatusCallbacks.Add(StatusCallback{cb, userData});
  return true;
}

bool AStreamManager::RemoveStatusCallback(StreamStatusCallback cb, void* userData) {
  if (cb == nullptr) return false;
  for (std::uint32_t i = 0; i < m_arrStatusCallbacks.Size(); ++i) {
    if (m_arrStatusCallbacks[i].cb != cb || m_arrStatusCallbacks[i].pUserData != userData) continue;
    const std::uint32_t last = m_arrStatusCallbacks.Size() - 1;
    // The last entry fills the gap, so a removal can change the order in which callbacks run.
    m_arrStatusCallbacks[i] = m_arrStatusCallbacks[last];
    m_arrStatusCallbacks.Delete(last);
    return true;
  }
  return false;
}

}  // namespace TULM::Audio
