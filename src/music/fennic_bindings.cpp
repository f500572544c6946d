// The music engine's bindings over the sound library (track implementations
// and the 100 Hz client of timer passes), over the core runtime (clock, file
// loads, the periodic task of task passes) and over an allocator interface.
#include <cstdio>
#include <cstring>

#include "music/fennic_internal.h"
#include "platform/sarncore/abort.h"
#include "platform/sarncore/asyncfile.h"
#include "platform/sarncore/file.h"
#include "platform/sarncore/stream.h"
#include "platform/sarncore/synctask.h"
#include "platform/sarncore/timer.h"
#include "sound/voice_memory.h"

namespace Fennic {

// The bindings in use, null until installed. FENNIC_setsndimp and FENNIC_setsarnimp own what they
// are given and delete the one they replace.
IFennicToSnd* IFennicToSnd::sndimp = nullptr;
IFennicToSarn* IFennicToSarn::sarnimp = nullptr;
KZ::Allocator::IAllocator* FennicToIAllocator::memimp = nullptr;
KZ::TagValuePair FennicToIAllocator::memimptags;

// Without an allocator every request fails like an exhausted one, so the callers' null checks
// cover both cases.
void* FennicToIAllocator::Alloc(std::uint32_t size) { return memimp ? memimp->Alloc(size, memimptags) : nullptr; }

void FennicToIAllocator::Free(void* p) {
  if (memimp && p) memimp->Free(p, 0);
}

IFennicTrack::IFennicTrack() { mStatus.timeremaining = -1; }
IFennicTrack::~IFennicTrack() = default;

// ---------------------------------------------------------------------------
// The sound binding.

FennicToSnd::FennicToSnd() { SNDSYS_add100hzclient(&FENNICI_servicetimer); }
// The client is registered exactly as long as the binding lives, so timer passes stop being
// requested once it is gone.
FennicToSnd::~FennicToSnd() { SNDSYS_remove100hzclient(&FENNICI_servicetimer); }

// Only a failure to allocate the track object is returned as an error. When the stream cannot be
// made the answer is still 0, and the caller gets a track whose negative handle holds the reason.
// The stream's memory belongs to the track once attached.
int FennicToSnd::CreateStreamTrack(IFennicTrack** out, int maxrequests, float seconds, int bytesperms) {
  auto* track = FENNICI_new<FennicTrackSndStream>(maxrequests);
  *out = track;
  if (!track) return FENNICERR_NOMEMORY;
  // Zero seconds asks for a track without a stream; one can be handed over later through
  // AttachStreamInstance.
  if (seconds == 0.0f) return 0;
  if (bytesperms == 0) bytesperms = 48;
  // Single precision as the console computes it: 6.2 s gives 94 chunks.
  const int chunks = static_cast<int>(15.0f * seconds) + 1;
  // Two seconds at the default 48 bytes per millisecond give 96000 bytes and 31 chunks. The
  // platform's minimum is applied to this data size first, and the library's own overhead is added
  // on top, so bookkeeping never eats into the audio buffer.
  int size = static_cast<int>(1000.0f * seconds * static_cast<float>(bytesperms));
  const int least = IFennicToSarn::sarnimp ? IFennicToSarn::sarnimp->GetMinStreamBufferSize(maxrequests) : 0;
  if (size < least) size = least;
  size += SNDSTRM_overhead(maxrequests, chunks);
  char* mem = size > 0 ? static_cast<char*>(FENNICI_memalloc(static_cast<std::uint32_t>(size))) : nullptr;
  if (!mem) {
    track->mHandle = FENNICERR_NOMEMORY;
    return 0;
  }
  SNDSYS_entercritical();
  const std::int32_t handle = SNDSTRM_create(static_cast<const SNDPLAYOPTS*>(track->GetPlayOpts()), maxrequests, chunks, mem, size);
  SNDSYS_leavecritical();
  if (handle < 0) {
    // No stream: the track keeps the library's error as its handle and refuses to play.
    FENNICI_memfree(mem);
    track->mHandle = handle;
    return 0;
  }
  // AttachStreamInstance refuses a track whose handle is not negative, so the handle is cleared
  // first.
  track->mHandle = -1;
  track->AttachStreamInstance(handle, mem);
  return 0;
}

int FennicToSnd::CreateBankTrack(IFennicTrack** out, int maxsubbanks) {
  *out = FENNICI_new<FennicTrackSndBank>(maxsubbanks);
  // A constructor cannot return an error: when the slot array could not be allocated, it leaves
  // the count unset, and the mismatch shows it here.
  if (*out && (*out)->mMaxSubBanks != maxsubbanks) {
    FENNICI_delete(*out);
    *out = nullptr;
  }
  return *out ? 0 : FENNICERR_NOMEMORY;
}

void FennicToSnd::GetDefaultPlayOpts(void* opts) { SNDplaysetdef(static_cast<SNDPLAYOPTS*>(opts)); }

// ---------------------------------------------------------------------------
// What both implementations share.

FennicTrackSnd::FennicTrackSnd() {
  SNDplaysetdef(&mSndPlayOpts);
  mPlayOpts = &mSndPlayOpts;
  // Remembered apart from the play options because Pause sets the option to 0 and needs a speed to
  // come back to.
  mPitchMult = mSndPlayOpts.pitchmult;
}

void FennicTrackSnd::SetName(const char* name) { std::snprintf(mName, sizeof mName, "%s", name ? name : ""); }

// The checks answer 0 to go on, -1 when the value is already set, or FENNICERR_BAD when out of
// range. The setters return any nonzero answer at once, so -1 from a setter means nothing had to
// change.
int FennicTrackSnd::CheckVolume(int v) const {
  if (v < 0 || v > 127) return FENNICERR_BAD;
  return v == mVolume ? -1 : 0;
}

int FennicTrackSnd::CheckPitch(int mult) const {
  // 4096 is normal speed, so 0x4000 is four times that. Zero has to stay legal, as Pause uses it.
  if (mult < 0 || mult > 0x4000) return FENNICERR_BAD;
  return mult == mSndPlayOpts.pitchmult ? -1 : 0;
}

int FennicTrackSnd::CheckStretch(int mult) const {
  // From half (2048) to double (8192) the normal 4096; unlike pitch, zero is refused.
  if (mult < 0x800 || mult > 0x2000) return FENNICERR_BAD;
  return mult == mSndPlayOpts.timemult ? -1 : 0;
}

// Pausing is playing at pitch 0. The stream track's SetPitchMult overwrites mPitchMult with that
// 0, so the speed is saved before the call and put back after it: 5000 becomes an option of 0 with
// 5000 remembered. A second pause gets -1 from the check and still keeps the 5000.
int FennicTrackSnd::Pause(int on) {
  if (on) {
    std::int32_t saved = mPitchMult;
    if (saved <= 0 && mSndPlayOpts.pitchmult) saved = mSndPlayOpts.pitchmult;
    const int r = SetPitchMult(0);
    mPitchMult = saved;
    return r;
  }
  return SetPitchMult(mPitchMult);
}

// Derives bar and beat figures from the node's duration and time left. A node of 8000 ms with 4
// bars of 4 beats has bars of 2000 and beats of 500; with 4700 left, 3300 have passed, so the
// playing beat is 3300 / 500 + 1 = 7, with 700 left in the bar and 200 in the beat. Beats count
// from 1, and 0 means unknown.
void FennicTrackSnd::FillBeats() {
  FENNICSTATUS& s = mStatus;
  const FENNICFINDNODE* n = g.pfstate ? FENNICI_getnode(s.playingnode) : nullptr;
  s.barduration = 0;
  s.beatduration = 0;
  if (n && n->bars() && n->beats()) {
    s.barduration = s.nodeduration / n->bars();
    s.beatduration = s.nodeduration / (n->beats() * n->bars());
  }
  s.playingbeat = s.beatduration ? static_cast<std::int32_t>((s.nodeduration - s.timeleftinnode) / s.beatduration + 1) : 0;
  // A node without bars or beats counts as a single bar and beat, and the zero tests keep an idle
  // track from dividing by zero.
  const std::uint32_t bar = s.barduration ? s.barduration : s.nodeduration;
  const std::uint32_t beat = s.beatduration ? s.beatduration : s.nodeduration;
  s.timeleftinbar = bar ? s.timeleftinnode % bar : 0;
  s.timeleftinbeat = beat ? s.timeleftinnode % beat : 0;
}

int FennicTrackSnd::GetFennicStatus(FENNICSTATUS* status) {
  // CheckStatus clears mUpdateStatus, so repeated queries share one poll of the library until
  // something such as Play or Stop sets it again.
  if (mUpdateStatus) CheckStatus();
  FillBeats();
  *status = mStatus;
  return 1;
}

int FennicTrackSnd::ReadyForNewRequest() {
  if (mUpdateStatus) CheckStatus();
  return mStatus.readyforrequest;
}

// ---------------------------------------------------------------------------
// Stream tracks.

FennicTrackSndStream::FennicTrackSndStream(int maxrequests) {
  mMaxRequests = maxrequests < 1 ? 1 : maxrequests;
  mRequests = static_cast<FENNICQUEUEINFO*>(
      FENNICI_memalloc(static_cast<std::uint32_t>(sizeof(FENNICQUEUEINFO) * static_cast<unsigned>(mMaxRequests))));
  // With a count of 0, Play and ModifyHold refuse and the loops over the queue do nothing, so the
  // null array is never touched.
  if (!mRequests) {
    mMaxRequests = 0;
    return;
  }
  // The block arrives uninitialised; a request handle of -1 marks an unused entry.
  for (int i = 0; i < mMaxRequests; ++i) mRequests[i] = FENNICQUEUEINFO{0, -1, 0, -1, -1};
}

FennicTrackSndStream::~FennicTrackSndStream() {
  // Stays null when there is no stream, because DetachStreamInstance then leaves it alone; freeing
  // null does nothing.
  char* mem = nullptr;
  const int handle = DetachStreamInstance(mem);
  // Not inside the sound system's critical section: the destroy takes it
  // itself and then waits for the stream's read in flight, which the sound
  // driver's pass (needing that section) has to finish.
  if (handle >= 0) SNDSTRM_destroy(handle);
  FENNICI_memfree(mem);
  FENNICI_memfree(mRequests);
}

// On success the track owns both stream and buffer and releases them in its destructor. On
// FENNICERR_PRESENT they remain the caller's.
int FennicTrackSndStream::AttachStreamInstance(int handle, char* mem) {
  if (mHandle >= 0) return FENNICERR_PRESENT;
  mHandle = handle;
  mBuffer = mem;
  mUpdateStatus = 1;
  return 0;
}

// Gives stream and buffer up to the caller, who has to destroy the stream before freeing the
// buffer it was created in.
int FennicTrackSndStream::DetachStreamInstance(char*& mem) {
  if (mHandle < 0) return FENNICERR_NOSTREAM;
  const int handle = mHandle;
  mem = mBuffer;
  mHandle = -1;
  mBuffer = nullptr;
  return handle;
}

int FennicTrackSndStream::Play(int node, unsigned offset, int, int option, unsigned length) {
  mUpdateStatus = 1;
  if (mHandle < 0 || mMaxRequests == 0) return FENNICERR_BAD;
  // Offsets count units of 128 bytes: 10 means byte 1280. With a cache of 4096 bytes that start is
  // queued from memory, while offset 40, byte 5120, is queued from the file at mPath.
  const auto position = static_cast<std::int32_t>(offset * 128u);
  SNDSYS_entercritical();
  const std::int32_t request = mCacheMem && position >= 0 && position < mCacheSize
                                   ? SNDSTRM_queuemem(mHandle, option, mCacheMem, position)
                                   : SNDSTRM_queuefile(mHandle, option, mPath, position);
  SNDSYS_leavecritical();
  if (request < 0) return request;
  // Entry 0 is the newest request and the oldest falls off the end. The shift happens only after
  // the library accepted the request, so a refusal leaves the queue as it was.
  for (int i = mMaxRequests - 1; i > 0; --i) mRequests[i] = mRequests[i - 1];
  mRequests[0] = FENNICQUEUEINFO{length, request, 0, node, -1};
  mStatus.readyforrequest = 0;
  return request;
}

// Rebuilds the status from nothing by asking the library about each queued request. The track is
// ready for another node only if the stream has a free place and no live request still has sound
// to load or waits in state 1. Remaining times add up: 1200 ms left of one node and a waiting one
// of 4000 give 5200.
int FennicTrackSndStream::CheckStatus() {
  mStatus = FENNICSTATUS{};
  mStatus.playingnode = mStatus.currentnode = mStatus.currentrequest = -1;
  mUpdateStatus = 0;
  if (mHandle < 0) return 0;
  mStatus.readyforrequest = 1;
  SNDSYS_entercritical();
  SNDSTREAMSTATUS stream{};
  if (SNDSTRM_status(mHandle, &stream) >= 0 && stream.outstandingrequests >= mMaxRequests)
    mStatus.readyforrequest = 0;
  for (int i = 0; i < mMaxRequests; ++i) {
    FENNICQUEUEINFO& q = mRequests[i];
    q.timeremaining = 0;
    if (q.requesthandle < 0) continue;
    SNDREQUESTSTATUS rs{};
    // A request the library refuses to report on (its header was refused)
    // plays nothing: it is dropped like a finished one.
    const std::int32_t r = SNDSTRM_requeststatus(q.requesthandle, &rs);
    const std::int32_t state = r < 0 ? -1 : rs.state;
    if (state == 0 || state == 2) {
      // When both times are zero the request has no progress to report, so its full duration is
      // used; otherwise the node would look finished.
      q.timeremaining = rs.currenttime == 0 && rs.timetoend == 0 ? q.duration : static_cast<std::uint32_t>(rs.timetoend);
      mStatus.timeleftinnode = q.timeremaining;
      mStatus.timeremaining += static_cast<std::int32_t>(q.timeremaining);
      mStatus.timebuffered += rs.timebuffered;
      // Part of this node is not buffered yet, so a further request has to wait.
      if (rs.timebuffered < rs.timetoend) mStatus.readyforrequest = 0;
    } else if (state == 1) {
      q.timeremaining = q.duration;
      mStatus.timeremaining += static_cast<std::int32_t>(q.duration);
      mStatus.timebuffered += rs.timebuffered;
      mStatus.readyforrequest = 0;
    } else {
      // Clearing the handle makes later polls skip the entry instead of asking about a dead
      // request.
      q.requesthandle = -1;
      q.node = -1;
    }
    // The loop runs from newest to oldest, so the last live entry to write here is the oldest one,
    // while currentnode below comes from entry 0, the newest.
    if (q.node >= 0) {
      mStatus.playingnode = q.node;
      mStatus.playingbeat = q.beat;
    }
  }
  if (mMaxRequests > 0 && mRequests[0].requesthandle >= 0) {
    mStatus.currentnode = mRequests[0].node;
    mStatus.currentrequest = mRequests[0].requesthandle;
    mStatus.nodeduration = mRequests[0].duration;
  }
  const std::int32_t progvol = SNDSTRM_getprogvol(mHandle);
  SNDSYS_leavecritical();
  // Takes over the volume the library reports, which CheckVolume later compares against; a
  // negative answer is an error and changes nothing.
  if (progvol >= 0) mVolume = progvol;
  return 0;
}

// Converts the node times into playing time, in the caller's copy only; mStatus stays unscaled.
// Pitch 8192 with stretch 4096 gives a scale of 0.5, so 1000 ms become 500; pitch 4096 with
// stretch 8192 gives 2000.
int FennicTrackSndStream::GetFennicStatus(FENNICSTATUS* status) {
  FennicTrackSnd::GetFennicStatus(status);
  const int pitch = mSndPlayOpts.pitchmult;
  const int stretch = mSndPlayOpts.timemult;
  if (pitch == 4096 && stretch == 4096) return 1;
  // Times run slower or faster with the multipliers; a pitch or stretch of 0 never ends.
  const float scale = pitch && stretch ? (4096.0f / static_cast<float>(pitch)) * (static_cast<float>(stretch) / 4096.0f) : 0.0f;
  const auto scaled = [scale](std::uint32_t t) -> std::uint32_t {
    if (scale == 0.0f) return 0x7FFFFFFFu;
    const float v = static_cast<float>(t) * scale;
    // 2147483520 is the largest float below 2 to the power of 31. Clamping from there on keeps the
    // result within a signed 32-bit value, which the signed fields need.
    return v >= 2147483520.0f ? 0x7FFFFFFFu : static_cast<std::uint32_t>(v);
  };
  const auto scaledSigned = [&scaled](std::int32_t t) {
    // A negative time would become a huge one in the unsigned conversion, so it passes unchanged.
    return t < 0 ? t : static_cast<std::int32_t>(scaled(static_cast<std::uint32_t>(t)));
  };
  status->nodeduration = scaled(status->nodeduration);
  status->barduration = scaled(status->barduration);
  status->beatduration = scaled(status->beatduration);
  status->timeleftinnode = scaled(status->timeleftinnode);
  status->timeleftinbar = scaled(status->timeleftinbar);
  status->timeleftinbeat = scaled(status->timeleftinbeat);
  status->timebuffered = scaledSigned(status->timebuffered);
  status->timeremaining = scaledSigned(status->timeremaining);
  return 1;
}

// The argument is a place in the queue, 0 being the newest, and not a library handle; a negative
// one asks for the sum of all. The figures are those of the last CheckStatus.
int FennicTrackSndStream::TimeRemaining(int request) {
  if (request < 0) return mStatus.timeremaining;
  if (request >= mMaxRequests || mRequests[request].requesthandle < 0) return FENNICERR_BAD;
  return static_cast<int>(mRequests[request].timeremaining);
}

int FennicTrackSndStream::Stop() {
  if (mHandle >= 0) {
    SNDSYS_entercritical();
    // The queue entries stay in place; the next CheckStatus drops those the library no longer
    // reports as live.
    SNDSTRM_purge(mHandle);
    SNDSYS_leavecritical();
  }
  mStatus.readyforrequest = 1;
  mUpdateStatus = 1;
  return 0;
}

int FennicTrackSndStream::SetVolume(int v) {
  const int r = CheckVolume(v);
  if (r) return r;
  std::int32_t result = 0;
  if (mHandle >= 0) {
    SNDSYS_entercritical();
    // The library wants 0 to 1 here: 127 becomes 1.0 and 64 about 0.504.
    result = SNDSTRM_setvol(mHandle, Snd::CHANNEL_ALL, static_cast<float>(v) / 127.0f);
    SNDSYS_leavecritical();
  }
  // Stored even without a stream or after a library error, so the play options and the next
  // CheckVolume see the newest value.
  mVolume = v;
  mSndPlayOpts.vol = static_cast<std::int8_t>(v);
  return result;
}

int FennicTrackSndStream::SetDryLevel(int level) {
  std::int32_t result = 0;
  if (mHandle >= 0) {
    SNDSYS_entercritical();
    result = SNDSTRM_drylevel(mHandle, level);
    SNDSYS_leavecritical();
  }
  mDryLevel = level;
  mSndPlayOpts.drylevel = static_cast<std::int8_t>(level);
  return result;
}

int FennicTrackSndStream::SetFXSendLevel(int bus, int level) {
  std::int32_t result = 0;
  if (mHandle >= 0) {
    SNDSYS_entercritical();
    result = SNDSTRM_fxlevel(mHandle, bus, level);
    SNDSYS_leavecritical();
  }
  mFXSendLevel = level;
  return result;
}

int FennicTrackSndStream::SetPitchMult(int mult) {
  const int r = CheckPitch(mult);
  if (r) return r;
  std::int32_t result = 0;
  if (mHandle >= 0) {
    SNDSYS_entercritical();
    result = SNDSTRM_pitchmult(mHandle, mult);
    SNDSYS_leavecritical();
  }
  mSndPlayOpts.pitchmult = static_cast<std::uint16_t>(mult);
  // This is the speed Pause returns to; when Pause itself is the caller, it restores the old value
  // afterwards.
  mPitchMult = mult;
  return result;
}

int FennicTrackSndStream::SetStretchMult(int mult) {
  const int r = CheckStretch(mult);
  if (r) return r;
  std::int32_t result = 0;
  if (mHandle >= 0) {
    SNDSYS_entercritical();
    result = SNDSTRM_timemult(mHandle, mult);
    SNDSYS_leavecritical();
  }
  mSndPlayOpts.timemult = static_cast<std::uint16_t>(mult);
  return result;
}

void FennicTrackSndStream::SetFilePath(char* path) { std::snprintf(mPath, sizeof mPath, "%s", path ? path : ""); }

// The memory is not copied: Play hands it to the library, so the caller has to keep it valid as
// long as requests may read it. A null pointer or a size of 0 or less switches the cache off.
int FennicTrackSndStream::StreamCache(char* mem, int size) {
  mCacheMem = mem;
  mCacheSize = mem && size > 0 ? size : 0;
  return 0;
}

int FennicTrackSndStream::ModifyHold(int ms) {
  // Only the newest request can have its hold changed.
  if (mHandle < 0 || mMaxRequests == 0 || mRequests[0].requesthandle < 0) return FENNICERR_BAD;
  SNDSYS_entercritical();
  const std::int32_t r = SNDSTRM_modifyhold(mRequests[0].requesthandle, ms);
  SNDSYS_leavecritical();
  return r;
}

// ---------------------------------------------------------------------------
// Bank tracks.

FennicTrackSndBank::FennicTrackSndBank(int maxsubbanks) {
  if (maxsubbanks <= 0) return;
  mSubBanks = static_cast<FENNICSUBBANKSTATUS*>(
      FENNICI_memalloc(static_cast<std::uint32_t>(sizeof(FENNICSUBBANKSTATUS) * static_cast<unsigned>(maxsubbanks))));
  if (!mSubBanks) return;
  // Zeroing alone is not enough, since 0 is a valid sub-bank number; -1 marks a free slot.
  std::memset(mSubBanks, 0, sizeof(FENNICSUBBANKSTATUS) * static_cast<unsigned>(maxsubbanks));
  for (int i = 0; i < maxsubbanks; ++i) {
    mSubBanks[i].subbanknum = -1;
    mSubBanks[i].bankhandle = -1;
  }
  // Set last, so a failed allocation leaves no count that would send the loops into a null array.
  mMaxSubBanks = maxsubbanks;
}

FennicTrackSndBank::~FennicTrackSndBank() {
  // The voice has to be silent before the sub-banks it reads from are released.
  Stop();
  for (int i = 0; i < mMaxSubBanks; ++i)
    if (mSubBanks[i].subbanknum >= 0) RemoveSubBank(mSubBanks[i].subbanknum);
  FENNICI_memfree(mSubBanks);
}

int FennicTrackSndBank::Stop() {
  SNDSYS_entercritical();
  if (mRequest.requesthandle >= 0) SNDstop(mRequest.requesthandle);
  SNDSYS_leavecritical();
  mStatus.readyforrequest = 1;
  mHandle = -1;
  mRequest.requesthandle = -1;
  mRequest.node = -1;
  mUpdateStatus = 1;
  return 0;
}

// A request plays the patch of a single beat, so the node's times are worked out from that patch's
// length. Any failure leaves the cleared status, which reads as idle and ready.
int FennicTrackSndBank::CheckStatus() {
  mStatus = FENNICSTATUS{};
  mStatus.playingnode = mStatus.currentnode = mStatus.currentrequest = -1;
  mStatus.readyforrequest = 1;
  mUpdateStatus = 0;
  if (mHandle < 0) return 0;
  if (mPatchNum < 0 || mRequest.requesthandle < 0) return 0;
  SNDSAMPLEFORMAT format{};
  SNDSAMPLEATTR attr{};
  SNDSAMPLEDESC desc{};
  SNDSYS_entercritical();
  const std::int32_t info = SNDBANK_patchinfo(mHandle, mPatchNum, &format, &attr, &desc);
  const std::int32_t left = info < 0 ? -1 : SNDtimeremaining(mRequest.requesthandle);
  const std::int32_t progvol = info < 0 ? -1 : SNDCTRL_getprogvol(mRequest.requesthandle);
  SNDSYS_leavecritical();
  if (info < 0 || format.samplerate == 0) {
    mRequest.node = -1;
    mHandle = -1;
    mRequest.requesthandle = -1;
    return 0;
  }
  // The voice has ended. Dropping the handles makes later polls return early, with the track ready
  // for the next beat.
  if (left < 0) {
    mHandle = -1;
    mRequest.requesthandle = -1;
    return 0;
  }
  // 24000 frames at 48000 Hz make a beat of 500 ms.
  const auto beatlen = static_cast<std::uint32_t>(1000.0 * desc.totalframes / format.samplerate);
  const FENNICFINDNODE* n = g.pfstate ? FENNICI_getnode(mRequest.node) : nullptr;
  std::uint32_t tocome = 0;
  if (n && n->playbeats() && n->beats()) {
    mStatus.nodeduration = beatlen * n->beats();
    // Beats still to come after this one; the stored beat counts from 0. For the second of 4 beats
    // that is 4 - 2 = 2, so with beats of 500 ms and 120 ms left in the voice, the node has 120 +
    // 1000 = 1120 ms left.
    const int c = static_cast<int>(n->beats()) - (mRequest.beat + 1);
    tocome = c > 0 ? static_cast<std::uint32_t>(c) : 0;
  } else {
    mStatus.nodeduration = beatlen;
  }
  if (progvol >= 0) mVolume = progvol;
  // The library's remaining time is in hundredths of a second, hence the factor of 10.
  mRequest.timeremaining = static_cast<std::uint32_t>(10 * left);
  mStatus.timeremaining = 10 * left;
  mStatus.timeleftinnode = static_cast<std::uint32_t>(10 * left) + beatlen * tocome;
  mStatus.playingnode = mStatus.currentnode = mRequest.node;
  mStatus.playingbeat = mRequest.beat;
  mStatus.timebuffered = static_cast<std::int32_t>(beatlen);
  mStatus.currentrequest = mRequest.requesthandle;
  return 0;
}

// A bank track holds a single request, so 0 is the only valid place.
int FennicTrackSndBank::TimeRemaining(int request) { return request == 0 ? mStatus.timeremaining : -1; }

int FennicTrackSndBank::Play(int node, unsigned offset, int beat, int, unsigned length) {
  // The offset packs two numbers: the sub-bank above bit 16 and the first patch below. 0x00030010
  // with beat 2 means sub-bank 3 and patch 2 + 16 - 1 = 17, as beats arrive counted from 1.
  FENNICSUBBANKSTATUS* slot = GetSubBankPtr(static_cast<int>(offset >> 16));
  if (!slot || !slot->ready || slot->bankhandle < 0) return -1;
  mPatchNum = beat + static_cast<int>(offset & 0xFFFF) - 1;
  SNDSYS_entercritical();
  // One voice at a time: the old beat is cut even if the new one is then refused, which is why a
  // refusal leaves no request behind.
  if (mRequest.requesthandle >= 0) SNDstop(mRequest.requesthandle);
  const std::int32_t voice = SNDBANK_play(slot->bankhandle, mPatchNum, &mSndPlayOpts);
  if (voice >= 0) SNDfxlevel(voice, mFXBus, mFXSendLevel);
  // Holds the bank's handle, not the voice's. CheckStatus looks patches up through it, and
  // removing or detaching a sub-bank compares against it.
  mHandle = slot->bankhandle;
  SNDSYS_leavecritical();
  if (voice >= 0) {
    mRequest.node = node;
    mRequest.beat = beat - 1;
    mRequest.requesthandle = voice;
    mRequest.duration = length;
    slot->lastplaytime = static_cast<std::int32_t>(g.milliseconds);
    mUpdateStatus = 1;
  } else {
    mRequest.requesthandle = -1;
  }
  return voice;
}

int FennicTrackSndBank::SetVolume(int v) {
  const int r = CheckVolume(v);
  if (r) return r;
  SNDSYS_entercritical();
  if (mRequest.requesthandle >= 0) SNDvol(mRequest.requesthandle, v);
  SNDSYS_leavecritical();
  // Play passes these options for every new voice, so the volume carries over to the following
  // beats.
  mSndPlayOpts.vol = static_cast<std::int8_t>(v);
  mVolume = v;
  return 0;
}

int FennicTrackSndBank::SetDryLevel(int level) {
  SNDSYS_entercritical();
  if (mRequest.requesthandle >= 0) SNDCTRL_drylevel(mRequest.requesthandle, level);
  SNDSYS_leavecritical();
  mSndPlayOpts.drylevel = static_cast<std::int8_t>(level);
  mDryLevel = level;
  return 0;
}

int FennicTrackSndBank::SetFXSendLevel(int bus, int level) {
  SNDSYS_entercritical();
  if (mRequest.requesthandle >= 0) SNDfxlevel(mRequest.requesthandle, bus, level);
  SNDSYS_leavecritical();
  // Level and bus are kept in the track because Play applies them to each new voice by a separate
  // call.
  mFXSendLevel = level;
  mFXBus = bus;
  return 0;
}

int FennicTrackSndBank::SetPitchMult(int mult) {
  const int r = CheckPitch(mult);
  if (r) return r;
  SNDSYS_entercritical();
  if (mRequest.requesthandle >= 0) SNDpitchmult(mRequest.requesthandle, mult);
  SNDSYS_leavecritical();
  mSndPlayOpts.pitchmult = static_cast<std::uint16_t>(mult);
  return 0;
}

int FennicTrackSndBank::SetStretchMult(int mult) {
  const int r = CheckStretch(mult);
  if (r) return r;
  SNDSYS_entercritical();
  if (mRequest.requesthandle >= 0) SNDCTRL_timemult(mRequest.requesthandle, mult);
  SNDSYS_leavecritical();
  mSndPlayOpts.timemult = static_cast<std::uint16_t>(mult);
  return 0;
}

FENNICSUBBANKSTATUS* FennicTrackSndBank::GetSubBankPtr(int subbank) {
  // Free slots carry -1, so a negative number would otherwise match one of them.
  if (subbank < 0) return nullptr;
  for (int i = 0; i < mMaxSubBanks; ++i)
    if (mSubBanks[i].subbanknum == subbank) return &mSubBanks[i];
  return nullptr;
}

FENNICSUBBANKSTATUS* FennicTrackSndBank::GetAvailSubBankPtr() {
  for (int i = 0; i < mMaxSubBanks; ++i)
    if (mSubBanks[i].subbanknum < 0) return &mSubBanks[i];
  return nullptr;
}

namespace {

// A sub-bank's data lies either in the voice memory (the bank moved there) or
// in a block of the engine allocator (the file as loaded).
void FreeSubBankData(void* p) {
  if (!Snd::VoiceMemory::Free(p)) FENNICI_memfree(p);
}

}  // namespace

// Registers a loaded bank file with the library. The slot has to carry the sub-bank's number
// already. The expected size comes from the records lying directly behind the track info, in units
// of 1024 bytes: 30 and 2 give 32768.
int FennicTrackSndBank::AddSubBank(int subbank, void* data) {
  FENNICSUBBANKSTATUS* slot = GetSubBankPtr(subbank);
  if (!slot) return FENNICERR_BAD;
  // The file was read at the size its record gives; the bank must lie inside.
  const std::uint32_t size =
      mTrackInfo && subbank < GetNumSubBanks()
          ? 1024u * (reinterpret_cast<const FENNICSUBBANKINFO*>(mTrackInfo + 1)[subbank].aramsize +
                     reinterpret_cast<const FENNICSUBBANKINFO*>(mTrackInfo + 1)[subbank].mramsize)
          : 0;
  char message[160] = {};
  if (!data || size == 0 || !SNDBANK_validate(data, size, message, sizeof message)) {
    FENNICI_debug(kDebugSubBank, "( %.8s )  sub-bank %d refused: %s\n", mName, subbank,
                  size ? message : "no size to check it against");
    // The slot keeps its data block after a refusal; RemoveSubBank frees it.
    slot->bankhandle = -1;
    return FENNICERR_BAD;
  }
  // The voices read the bank's sample data where the library registers it:
  // the file, loaded into an ordinary engine block, moves to the voice memory
  // first, and the slot keeps the moved copy.
  if (slot->filedata == data && !Snd::VoiceMemory::Owns(data)) {
    // Reached only for a block the slot itself holds; data passed in from elsewhere is registered
    // where it lies, as it is not this track's to free.
    void* moved = Snd::VoiceMemory::Alloc(size, 32);
    if (!moved) {
      FENNICI_debug(kDebugSubBank, "( %.8s )  sub-bank %d refused: no voice memory for %u bytes\n", mName, subbank,
                    size);
      slot->bankhandle = -1;
      return FENNICERR_BAD;
    }
    std::memcpy(moved, data, size);
    // The slot is pointed at the copy before the old block is freed, so it never refers to
    // released memory.
    slot->filedata = static_cast<char*>(moved);
    FENNICI_memfree(data);
    data = moved;
  }
  SNDSYS_entercritical();
  const std::int32_t r = SNDBANK_asyncloadmem(&slot->bankhandle, data);
  SNDSYS_leavecritical();
  if (r < 0) slot->bankhandle = -1;
  return r;
}

int FennicTrackSndBank::AddSubBankDone(int subbank) {
  if (!GetSubBankPtr(subbank)) return 0;
  // The library is asked about its loading as a whole, not about this one sub-bank.
  return SNDBANK_asyncloadmemdone();
}

// Shrinks a loaded sub-bank to the part the library still needs and frees the rest of the file.
int FennicTrackSndBank::DetachSubBankHeader(int subbank, int status) {
  FENNICSUBBANKSTATUS* slot = GetSubBankPtr(subbank);
  if (!slot || slot->bankhandle < 0 || status != 7) return FENNICERR_BAD;
  SNDSYS_entercritical();
  const std::int32_t size = SNDbankheadersize(slot->bankhandle);
  // The head carries the sample data the voices read: its copy goes to the
  // voice memory too.
  char* header = size > 0 ? static_cast<char*>(Snd::VoiceMemory::Alloc(static_cast<std::uint32_t>(size), 32)) : nullptr;
  // The file block is released only once the copy has succeeded. If there is no memory for it, the
  // full block stays in use and the call still answers 0.
  if (header && SNDbankheadercopy(header, slot->bankhandle) >= 0) {
    FreeSubBankData(slot->filedata);
    slot->filedata = header;
  } else {
    Snd::VoiceMemory::Free(header);
  }
  SNDSYS_leavecritical();
  return 0;
}

int FennicTrackSndBank::RemoveSubBank(int subbank) {
  FENNICSUBBANKSTATUS* slot = GetSubBankPtr(subbank);
  if (!slot) return FENNICERR_BAD;
  // An attached bank belongs to whoever attached it, so only the slot is cleared. For the track's
  // own banks the library lets go of the bank first, and its data is freed after that.
  if (!slot->external) {
    SNDSYS_entercritical();
    if (slot->bankhandle >= 0) SNDbankremove(slot->bankhandle);
    SNDSYS_leavecritical();
    FreeSubBankData(slot->filedata);
  }
  // Forgets a request playing from this bank, or CheckStatus would look up a handle that is no
  // longer registered.
  if (mHandle >= 0 && mHandle == slot->bankhandle) {
    mHandle = -1;
    mRequest.requesthandle = -1;
  }
  std::memset(slot, 0, sizeof *slot);
  slot->subbanknum = -1;
  slot->bankhandle = -1;
  return 0;
}

int FennicTrackSndBank::AttachSubBank(int subbank, int bankhandle) {
  if (GetSubBankPtr(subbank)) return FENNICERR_PRESENT;
  FENNICSUBBANKSTATUS* slot = GetAvailSubBankPtr();
  if (!slot) return FENNICERR_NOROOM;
  std::memset(slot, 0, sizeof *slot);
  slot->subbanknum = subbank;
  // The bank is already registered with the library, so Play may use it at once, with no loading
  // step.
  slot->ready = 1;
  slot->external = 1;
  slot->bankhandle = bankhandle;
  slot->info.priority = 100;
  return 0;
}

// Gives the bank's handle back to the caller without removing the bank from the library. Anything
// playing from it is stopped first, while the slot still names the bank.
int FennicTrackSndBank::DetachSubBank(int subbank) {
  FENNICSUBBANKSTATUS* slot = GetSubBankPtr(subbank);
  if (!slot) return FENNICERR_BAD;
  const std::int32_t handle = slot->bankhandle;
  if (mHandle >= 0 && mHandle == handle) Stop();
  std::memset(slot, 0, sizeof *slot);
  slot->subbanknum = -1;
  slot->bankhandle = -1;
  return handle;
}

// ---------------------------------------------------------------------------
// The platform binding.

namespace {

void ServiceTask(void*, int) { FENNICI_servicetask(); }

}  // namespace

FennicToSarn6::FennicToSarn6() {
  fennicabortmsg = &SARN_abortmessage;
  fennicprintf = &std::printf;
  fenniclogf = nullptr;
  // Comes after the message hooks are set, so the first task pass already finds them.
  SYNCTASK_add(&ServiceTask, 5, 100, nullptr);
}

FennicToSarn6::~FennicToSarn6() {
  fennicabortmsg = nullptr;
  fennicprintf = nullptr;
  fenniclogf = nullptr;
  SYNCTASK_del(&ServiceTask);
}

unsigned FennicToSarn6::GetMilliseconds() {
  const int hz = TIMER_getfrequency();
  // Guards the division below; without a usable frequency the clock reads 0. Otherwise 30000 ticks
  // at 60000 per second give 500.
  if (hz <= 0) return 0;
  return static_cast<unsigned>(1000.0f * static_cast<float>(static_cast<unsigned>(TIMER_gettick())) / static_cast<float>(hz));
}

int FennicToSarn6::GetMinStreamBufferSize(int requests) { return STREAM_overhead(requests, 0, 0) + 6144; }

// Reads the whole file before returning; a size of 0 means the file's own size. The buffer is the
// caller's to free with FENNICI_memfree, and op changes only on success.
char* FennicToSarn6::LoadFile(const char* name, int& op, int size) {
  if (size == 0) size = FILE_size(name);
  if (size <= 0) return nullptr;
  auto* buffer = static_cast<char*>(FENNICI_memalloc(static_cast<std::uint32_t>(size)));
  if (!buffer) return nullptr;
  const int handle = FILESYS_opensync(name, 0, 0);
  if (handle <= 0) {
    FENNICI_memfree(buffer);
    return nullptr;
  }
  FILESYS_readsync(handle, 0, buffer, size, 0);
  FILESYS_closesync(handle, 0);
  ++op;
  return buffer;
}

// LoadFile has finished its reading by the time it returns, so there is nothing to wait for.
int FennicToSarn6::LoadFileDone(int, char*&) { return 1; }

char* FennicToSarn6::LoadFileSync(const char* name, int size) {
  int op = 0;
  // The qualified name bypasses the virtual call, so the load stays synchronous even when the
  // object is the asynchronous binding.
  return FennicToSarn6::LoadFile(name, op, size);
}

int FennicToSarn6::FileExists(const char* name) { return FILE_exists(name) ? 1 : 0; }
int FennicToSarn6::FileSize(const char* name) { return FILE_size(name); }

char* FennicToSarn6Async::LoadFile(const char* name, int& op, int size) {
  if (synchmode != FILELOAD_ASYNC) {
    int local = 0;
    char* buffer = FennicToSarn6::LoadFile(name, local, size);
    // The marker tells LoadFileDone that no asynchronous operation stands behind this load.
    op = FENNIC_SYNCFILEOP;
    return buffer;
  }
  if (size == 0) size = FILE_size(name);
  if (size <= 0) return nullptr;
  auto* buffer = static_cast<char*>(FENNICI_memalloc(static_cast<std::uint32_t>(size)));
  if (!buffer) return nullptr;
  // The read fills the buffer after this call returns, so the buffer must not be freed before
  // LoadFileDone answers 1. An id of 0 means the load was not accepted.
  const int id = ASYNCFILE_loadat(name, buffer, size);
  if (id == 0) {
    FENNICI_memfree(buffer);
    return nullptr;
  }
  op = id;
  return buffer;
}

// Answers 0 while the load is running and 1 once it is over. Status -1 also ends the wait, so a
// caller does not poll forever; the buffer pointer is then unchanged.
int FennicToSarn6Async::LoadFileDone(int op, char*& buffer) {
  if (op == FENNIC_SYNCFILEOP) return 1;
  const int status = ASYNCFILE_getstatus(op);
  if (status == -1) return 1;
  if (status != 1) return 0;
  void* address = buffer;
  int size = 0;
  ASYNCFILE_release(op, &address, &size);
  // The release may name the address where the data lies, and the caller's pointer then follows
  // it.
  if (address) buffer = static_cast<char*>(address);
  return 1;
}

}  // namespace Fennic

using namespace Fennic;

void* FENNICI_memalloc(std::uint32_t size) { return FennicToIAllocator::Alloc(size); }
void FENNICI_memfree(void* p) { FennicToIAllocator::Free(p); }

// Blocks are freed through whichever allocator is set at that moment, so it may be exchanged only
// while no block of the previous one is in use.
void FENNIC_setallocator(KZ::Allocator::IAllocator* allocator, const KZ::TagValuePair& tags) {
  FennicToIAllocator::memimp = allocator;
  FennicToIAllocator::memimptags = tags;
}

void FENNIC_setsndimp(IFennicToSnd* imp) {
  // Installing the same object again has to be a no-op, as it would otherwise be deleted and then
  // kept.
  if (IFennicToSnd::sndimp == imp) return;
  FENNICI_delete(IFennicToSnd::sndimp);
  IFennicToSnd::sndimp = imp;
}

void FENNIC_setsarnimp(IFennicToSarn* imp) {
  if (IFennicToSarn::sarnimp == imp) return;
  FENNICI_delete(IFennicToSarn::sarnimp);
  IFennicToSarn::sarnimp = imp;
}

IFennicToSnd* FENNIC_vectortosnd() {
  // The old binding goes before the new one is built. Both register the same timer function, so a
  // later destructor would take back the registration the new constructor had just made.
  FENNIC_setsndimp(nullptr);
  FENNIC_setsndimp(FENNICI_new<FennicToSnd>());
  return IFennicToSnd::sndimp;
}

IFennicToSarn* FENNIC_vectortosarn6async() {
  // Same order as for the sound binding: the destructor clears the message hooks that the
  // constructor sets, so running it last would leave the new binding without them.
  FENNIC_setsarnimp(nullptr);
  FENNIC_setsarnimp(FENNICI_new<FennicToSarn6Async>());
  return IFennicToSarn::sarnimp;
}
