/*
 * Engine ties the pieces together: it installs the allocator, creates Clock and Sound through
 * FENNICI_new, and undoes all of it in its destructor. Time is one shared number, Clock's now,
 * which Run moves on and each Track reads through a pointer handed down by Sound. Playback is
 * therefore simulated by comparing end times with that number, and no audio is produced. A target
 * calls Aligned first, then builds an Engine over the image.
 */
#pragma once
// The music engine for fuzz targets: an allocator that counts live blocks, a
// platform binding whose clock the target advances, and stream tracks that
// play each request after the one before. Every run starts and shuts the
// engine down, so one input cannot leak into the next.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "music/fennic.h"
#include "music/fennic_bindings.h"
#include "music/fennic_internal.h"

namespace music_fuzz {

// Traps rather than asserts, so the check holds in builds with NDEBUG too.
inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    ++live;
    // aligned_alloc wants a multiple of the alignment: 20 bytes becomes 32, while 32 stays 32.
    return std::aligned_alloc(16, (size + 15) & ~std::size_t{15});
  }
  void Free(void* p, std::size_t) override {
    // Null leaves before the count changes, so freeing it cannot hide a leaked block.
    if (!p) return;
    --live;
    std::free(p);
  }
  // The allocator is a member of Engine, so the counts are fixed and Release never deletes it.
  int AddRef() override { return 1; }
  int Release() override { return 0; }
  long live = 0;
};

inline int Quiet(const char*, ...) { return 0; }

class Clock : public Fennic::IFennicToSarn {
 public:
  Clock() { fennicprintf = &Quiet; }
  unsigned GetMilliseconds() override { return now; }
  int GetMinStreamBufferSize(int) override { return 6144; }
  // Sub-bank files are small blocks of zeros.
  char* LoadFile(const char*, int& op, int size) override {
    // A size from 1 to 65535 is used as it is; zero, negative or larger gives 64 bytes, so a
    // fuzzed size such as 70000 cannot demand a large block.
    const std::uint32_t bytes = size > 0 && size < 65536 ? static_cast<std::uint32_t>(size) : 64;
    auto* p = static_cast<char*>(FENNICI_memalloc(bytes));
    if (p) std::memset(p, 0, bytes);
    ++op;
    return p;
  }
  int LoadFileDone(int, char*&) override { return 1; }
  char* LoadFileSync(const char* name, int size) override {
    int op = 0;
    return LoadFile(name, op, size);
  }
  int FileExists(const char*) override { return 1; }
  int FileSize(const char*) override { return 64; }
  unsigned now = 1;
};

// Keeps no queue: the latest node and the time at which everything requested so far ends are
// enough.
class Track : public Fennic::FennicTrackSnd {
 public:
  Track(const unsigned* clock, int requests) : clock_(clock) { mMaxRequests = requests; }
  int Stop() override {
    end_ = *clock_;
    return 0;
  }
  int CheckStatus() override {
    const unsigned now = *clock_;
    mStatus = FENNICSTATUS{};
    mStatus.playingnode = end_ > now ? node_ : -1;
    mStatus.nodeduration = length_;
    // Compared before subtracting, because the unsigned difference would wrap once the end has
    // passed.
    mStatus.timeleftinnode = end_ > now ? end_ - now : 0;
    mStatus.timeremaining = static_cast<int>(mStatus.timeleftinnode);
    mStatus.timebuffered = mStatus.timeremaining;
    mStatus.readyforrequest = 1;
    mUpdateStatus = 0;
    return 0;
  }
  int TimeRemaining(int request) override {
    if (mUpdateStatus) CheckStatus();
    return request <= 0 ? mStatus.timeremaining : -8;
  }
  int Play(int node, unsigned, int, int, unsigned length) override {
    const unsigned now = *clock_;
    node_ = node;
    length_ = length;
    // A request starts when the previous one ends, or now if the track is idle. With end_ at 500
    // and length 200, the new end is 700 at time 300 but 1100 at time 900. A zero length counts as
    // 1, so the end always lands after now.
    end_ = (end_ > now ? end_ : now) + (length ? length : 1);
    mUpdateStatus = 1;
    return ++requests;
  }
  int SetVolume(int v) override {
    // The value is stored only when the range check returns 0; otherwise the old one stays and the
    // caller gets the error.
    const int r = CheckVolume(v);
    if (r == 0) mVolume = v;
    return r;
  }
  int SetPitchMult(int mult) override {
    const int r = CheckPitch(mult);
    if (r == 0) mSndPlayOpts.pitchmult = static_cast<std::uint16_t>(mult);
    return r;
  }
  int SetStretchMult(int mult) override {
    const int r = CheckStretch(mult);
    if (r == 0) mSndPlayOpts.timemult = static_cast<std::uint16_t>(mult);
    return r;
  }
  int requests = 0;

 private:
  const unsigned* clock_;
  int node_ = -1;
  unsigned length_ = 0;
  unsigned end_ = 0;
};

class Sound : public Fennic::IFennicToSnd {
 public:
  explicit Sound(const unsigned* clock) : clock_(clock) {}
  int CreateStreamTrack(Fennic::IFennicTrack** out, int requests, float, int) override {
    *out = FENNICI_new<Track>(clock_, requests);
    return *out ? 0 : -108;
  }
  int CreateBankTrack(Fennic::IFennicTrack** out, int slots) override {
    *out = FENNICI_new<Fennic::FennicTrackSndBank>(slots);
    return *out ? 0 : -108;
  }
  void GetDefaultPlayOpts(void* opts) override { SNDplaysetdef(static_cast<SNDPLAYOPTS*>(opts)); }

 private:
  const unsigned* clock_;
};

// The engine with fresh bindings over one map image.
struct Engine {
  Engine() {
    // Must come before the first FENNICI_new, so that the bindings are counted as well.
    FENNIC_setallocator(&allocator, KZ::TagValuePair{});
    clock = FENNICI_new<Clock>();
    FENNIC_setsarnimp(clock);
    FENNIC_setsndimp(FENNICI_new<Sound>(&clock->now));
  }
  ~Engine() {
    FENNIC_destroy(-1);
    Check(FENNIC_shutdown() == 1);
    FENNIC_setsndimp(nullptr);
    FENNIC_setsarnimp(nullptr);
    // Read only after both bindings are let go, since they came from FENNICI_new; the allocator
    // itself is detached last.
    Check(allocator.live == 0);
    FENNIC_setallocator(nullptr, KZ::TagValuePair{});
  }
  // Timer passes every 10 ms and task passes every 50 ms.
  void Run(int passes) {
    for (int i = 0; i < passes; ++i) {
      clock->now += 10;
      FENNICI_servicetimer();
      if (clock->now % 50 == 0) FENNICI_servicetask();
    }
  }
  CountingAllocator allocator;
  Clock* clock = nullptr;
};

// The input in 4-byte aligned memory.
inline std::vector<std::uint32_t> Aligned(const std::uint8_t* data, std::size_t size) {
  // Rounds up and leaves at least one spare zero byte: 5 input bytes get 3 words. Empty input
  // still yields a valid pointer.
  std::vector<std::uint32_t> words(size / 4 + 2, 0);
  if (size) std::memcpy(words.data(), data, size);
  return words;
}

}  // namespace music_fuzz
