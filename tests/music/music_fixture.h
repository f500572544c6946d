/*
 * Installs an in-memory platform binding, sound binding and allocator in the music engine, so that
 * a test controls time and reads back what was requested. TestSarn's now is the one clock: TestSnd
 * is given its address and passes it to each FakeTrack, while RunTo and Task move it before
 * calling the service functions. A map has to go through Register before StreamTrack can put a
 * track on it. SetUp installs the allocator ahead of the bindings, which are created from it, and
 * TearDown undoes this in reverse before checking that no block is left.
 */
#pragma once
// The music engine with test bindings: a platform binding whose clock the
// test sets and whose files are kept in memory, and a sound binding whose
// stream tracks play their requests back to back on that clock and log
// them. Maps are built by the project's map writer.
#include <gtest/gtest.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "music/fennic.h"
#include "music/fennic_bindings.h"
#include "music/fennic_internal.h"
#include "writers/music_map_writer.h"

namespace music_test {

namespace W = quillmoor::writers;

// The first map of project 0 registers with idflags 0x11000000; bit 0 added to that picks track 0.
inline constexpr int kTrack0 = 0x11000001;  // track 0 of instance 0 of project 0
// Unlike kTrack0 this has no instance bit (0x10000000).
inline constexpr std::uint32_t kMask0 = 0x01000001;  // action mask: track 0 of project 0

// Counts live blocks; thread-safe (the engine is entered from several threads).
class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    std::lock_guard<std::mutex> lock(mutex_);
    if (refuse) return nullptr;
    // aligned_alloc wants a multiple of the alignment, so 20 bytes become 32 while 32 stay 32.
    void* p = std::aligned_alloc(16, (size + 15) & ~std::size_t{15});
    live.insert(p);
    return p;
  }
  void Free(void* p, std::size_t) override {
    // One lock covers both the erase and the free, so an address the heap hands out again cannot
    // be struck from the set by its previous owner.
    std::lock_guard<std::mutex> lock(mutex_);
    live.erase(p);
    std::free(p);
  }
  // The fixture holds the allocator as a member, so the counts are constants and Release deletes
  // nothing.
  int AddRef() override { return 1; }
  int Release() override { return 0; }

  bool refuse = false;
  std::set<void*> live;

 private:
  std::mutex mutex_;
};

inline std::string& Printed() {
  static std::string text;
  return text;
}

inline int Print(const char* format, ...) {
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  // Text past 511 characters is missing from the log, though n still reports the full length.
  Printed() += text;
  return n;
}

// The clock and files of a test.
class TestSarn : public Fennic::IFennicToSarn {
 public:
  TestSarn() { fennicprintf = &Print; }
  unsigned GetMilliseconds() override { return now; }
  int GetMinStreamBufferSize(int) override { return 6144; }
  char* LoadFile(const char* name, int& op, int size) override {
    // Logged before the lookup, so requests for missing files show up too.
    loads.push_back(name);
    auto it = files.find(name);
    if (it == files.end()) return nullptr;
    // Size 0 means the whole file. Asking 128 bytes of a 100-byte file gives 28 trailing zeros;
    // asking 64 cuts it.
    const std::size_t bytes = size ? static_cast<std::size_t>(size) : it->second.size();
    auto* buffer = static_cast<char*>(FENNICI_memalloc(static_cast<std::uint32_t>(bytes)));
    if (!buffer) return nullptr;
    std::memset(buffer, 0, bytes);
    std::memcpy(buffer, it->second.data(), bytes < it->second.size() ? bytes : it->second.size());
    op = ++ops;
    return buffer;
  }
  // LoadFile has already filled the buffer; holdLoads only delays the report that it is done.
  int LoadFileDone(int, char*&) override { return holdLoads ? 0 : 1; }
  char* LoadFileSync(const char* name, int size) override {
    int op = 0;
    return LoadFile(name, op, size);
  }
  int FileExists(const char* name) override { return files.count(name) ? 1 : 0; }
  int FileSize(const char* name) override {
    auto it = files.find(name);
    return it == files.end() ? 0 : static_cast<int>(it->second.size());
  }

  unsigned now = 0;
  bool holdLoads = false;
  int ops = 0;
  std::map<std::string, std::vector<std::uint8_t>> files;
  std::vector<std::string> loads;
};

// A stream track that plays each request after the one before it, on the
// test's clock.
class FakeTrack : public Fennic::FennicTrackSnd {
 public:
  struct Request {
    int node;
    unsigned offset;
    int beat;
    unsigned length;
    unsigned start;
    unsigned queuedAt;
  };

  FakeTrack(const unsigned* clock, int maxrequests) : clock_(clock) { mMaxRequests = maxrequests < 1 ? 1 : maxrequests; }

  // The log survives a stop, so a test can still inspect what was played earlier.
  int Stop() override {
    ++stops;
    active_.clear();
    mUpdateStatus = 1;
    return 0;
  }
  int CheckStatus() override {
    const unsigned now = *clock_;
    while (!active_.empty() && End(active_.front()) <= now) active_.erase(active_.begin());
    mStatus = FENNICSTATUS{};
    mStatus.playingnode = mStatus.currentnode = mStatus.currentrequest = -1;
    // The playing request counts towards the limit: with a limit of 4, three active requests leave
    // room for one more.
    mStatus.readyforrequest = static_cast<int>(active_.size()) < mMaxRequests ? 1 : 0;
    if (!active_.empty()) {
      const Request& first = log[active_.front()];
      // With a clock that only moves forward this holds for the front request, since it started at
      // its Play or at the end of one already dropped.
      if (first.start <= now) {
        mStatus.playingnode = first.node;
        mStatus.nodeduration = first.length;
        mStatus.timeleftinnode = End(active_.front()) - now;
      }
      // currentnode is the last one queued, not the one heard. With nodes of 1000 and 800 ms
      // queued at 0, at 400 timeleftinnode is 600 and timeremaining 1400.
      mStatus.currentnode = log[active_.back()].node;
      mStatus.timeremaining = static_cast<int>(End(active_.back()) - now);
      mStatus.timebuffered = mStatus.timeremaining;
    } else {
      mStatus.timeremaining = 0;
    }
    mUpdateStatus = 0;
    return 0;
  }
  int TimeRemaining(int request) override {
    if (mUpdateStatus) CheckStatus();
    if (request < 0) return mStatus.timeremaining;
    if (request >= static_cast<int>(active_.size())) return -8;
    // Requests count back from the newest. In the same example request 0 gives its full 800, not
    // having started, and request 1 gives 600.
    const std::size_t i = active_[active_.size() - 1 - static_cast<std::size_t>(request)];
    const unsigned now = *clock_;
    return static_cast<int>(End(i) - (log[i].start > now ? log[i].start : now));
  }
  int Play(int node, unsigned offset, int beat, int, unsigned length) override {
    if (refusePlay) return -1;
    const unsigned now = *clock_;
    unsigned start = now;
    // Starts where the queue ends, without a gap; after a queue that has run out, it starts now.
    if (!active_.empty() && End(active_.back()) > start) start = End(active_.back());
    log.push_back({node, offset, beat, length, start, now});
    active_.push_back(log.size() - 1);
    mUpdateStatus = 1;
    // A one-based number over the track's whole life, unlike the backward count TimeRemaining
    // takes.
    return static_cast<int>(log.size());
  }
  int SetVolume(int v) override {
    const int r = CheckVolume(v);
    // Refused values are not logged, so volumes lists accepted ones only.
    if (r) return r;
    volumes.push_back(v);
    mVolume = v;
    return 0;
  }
  int SetDryLevel(int level) override {
    mDryLevel = level;
    return 0;
  }
  int SetFXSendLevel(int, int level) override {
    mFXSendLevel = level;
    return 0;
  }
  int SetPitchMult(int mult) override {
    const int r = CheckPitch(mult);
    if (r) return r;
    mSndPlayOpts.pitchmult = static_cast<std::uint16_t>(mult);
    pitches.push_back(mult);
    return 0;
  }
  int SetStretchMult(int mult) override {
    const int r = CheckStretch(mult);
    if (r) return r;
    mSndPlayOpts.timemult = static_cast<std::uint16_t>(mult);
    return 0;
  }

  std::vector<Request> log;
  std::vector<int> volumes;
  std::vector<int> pitches;
  int stops = 0;
  bool refusePlay = false;

 private:
  unsigned End(std::size_t i) const { return log[i].start + log[i].length; }

  const unsigned* clock_;
  // Indexes into log, because pointers would not survive its growth; log never shrinks, so they
  // stay valid.
  std::vector<std::size_t> active_;
};

class TestSnd : public Fennic::IFennicToSnd {
 public:
  explicit TestSnd(const unsigned* clock) : clock_(clock) {}
  int CreateStreamTrack(Fennic::IFennicTrack** out, int maxrequests, float seconds, int bytesperms) override {
    lastSeconds = seconds;
    lastBytesPerMs = bytesperms;
    auto* t = FENNICI_new<FakeTrack>(clock_, maxrequests);
    *out = t;
    tracks.push_back(t);
    return t ? 0 : -108;
  }
  // By default this makes the engine's own bank track, which is not listed in tracks.
  int CreateBankTrack(Fennic::IFennicTrack** out, int maxsubbanks) override {
    if (fakeBankTracks) {
      auto* t = FENNICI_new<FakeTrack>(clock_, 1);
      *out = t;
      tracks.push_back(t);
    } else {
      *out = FENNICI_new<Fennic::FennicTrackSndBank>(maxsubbanks);
    }
    return *out ? 0 : -108;
  }
  void GetDefaultPlayOpts(void* opts) override { SNDplaysetdef(static_cast<SNDPLAYOPTS*>(opts)); }

  bool fakeBankTracks = false;  // bank tracks made as fake tracks of one request
  float lastSeconds = 0;
  int lastBytesPerMs = -1;
  // Not owned: entries must not be used once the engine has destroyed the track.
  std::vector<FakeTrack*> tracks;

 private:
  const unsigned* clock_;
};

// A map image in 4-byte aligned memory that outlives its project.
struct MapImage {
  // The extra word keeps data() valid for an empty image. Five bytes take three words, while size
  // stays 5 for the validator.
  explicit MapImage(const std::vector<std::uint8_t>& bytes) : size(bytes.size()), words((bytes.size() + 3) / 4 + 1) {
    std::memcpy(words.data(), bytes.data(), bytes.size());
  }
  char* data() { return reinterpret_cast<char*>(words.data()); }
  std::size_t size;
  std::vector<std::uint32_t> words;
};

// A playable node of `ms` on track 0 with one branch to `next` (-1: none).
inline W::MusicNodeDesc Playable(int sample, int next, int part = 0, int beats = 4, int bars = 1) {
  W::MusicNodeDesc n;
  // Sample numbers are stored one-based, since index 0 denotes a marker: sample 0 becomes index 1.
  n.index = sample + 1;
  n.partID = part;
  n.beats = beats;
  n.bars = bars;
  // Only -2 leaves the node without a branch; -1 is written as a branch destination.
  if (next != -2) n.branches.push_back({0, 127, next});
  return n;
}

inline W::MusicNodeDesc Marker(int index, std::vector<W::MusicBranchDesc> branches, int repeat = 0) {
  W::MusicNodeDesc n;
  n.index = index;
  n.repeat = repeat;
  n.branches = std::move(branches);
  return n;
}

// Node 0 is a part entry leading to node 1; nodes 1..3 play samples 0..2
// (1000, 800 and 1200 ms) in a ring; event 1 branches track 0 to node 0.
inline W::MusicMapDesc RingMap() {
  W::MusicMapDesc m;
  // A second registration of the same project must carry the same generateID, or it is refused.
  m.generateID = 7;
  m.nodes = {Marker(0, {{0, 127, 1}}), Playable(0, 2), Playable(1, 3), Playable(2, 1)};
  m.tracks = {W::MusicTrackDesc{}};
  // Offsets count 128-byte units: sample 0 spans 100 * 128 bytes over 1000 ms, or 12.8 bytes per
  // ms, and sample 1 spans 80 * 128 over 800 ms, the same rate.
  m.samples = {{0, 1000}, {100, 800}, {180, 1200}};
  W::MusicEventDesc start;
  start.eventID = 1;
  start.actions = {W::MusicBranchTo(kMask0, 0)};
  m.events = {start};
  return m;
}

class MusicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Printed().clear();
    FENNIC_setallocator(&alloc_, KZ::TagValuePair{});
    sarn_ = FENNICI_new<TestSarn>();
    FENNIC_setsarnimp(sarn_);
    snd_ = FENNICI_new<TestSnd>(&sarn_->now);
    FENNIC_setsndimp(snd_);
  }

  void TearDown() override {
    FENNIC_setobserver(nullptr);
    FENNIC_destroy(-1);
    EXPECT_EQ(FENNIC_shutdown(), 1);
    FENNIC_setsndimp(nullptr);
    FENNIC_setsarnimp(nullptr);
    // The bindings came from this allocator too, so they must be gone by now as well as the tracks
    // and projects.
    EXPECT_TRUE(alloc_.live.empty()) << alloc_.live.size() << " blocks left";
    FENNIC_setallocator(nullptr, KZ::TagValuePair{});
  }

  // Validates and registers a map; the project number or the refusal.
  int Register(const W::MusicMapDesc& desc) {
    // The image is kept even when refused, so images_.back() is the map last written.
    images_.emplace_back(W::WriteMusicMap(desc));
    MapImage& image = images_.back();
    char message[160] = {};
    if (FENNIC_validatemap(image.data(), static_cast<std::uint32_t>(image.size), message, sizeof message) < 0) {
      lastRefusal_ = message;
      return -1;
    }
    return FENNIC_addmapfile(image.data());
  }

  // A stream track with its implementation.
  FakeTrack* StreamTrack(int handle = kTrack0, int latency = 300, int requests = 4) {
    char file[] = "music/score.mus";
    EXPECT_EQ(FENNIC_createstreamtrack(handle, file, latency), 0);
    // The cast holds because TestSnd makes every stream track a FakeTrack. A failed EXPECT does
    // not end the test, so callers may receive null.
    auto* imp = static_cast<FakeTrack*>(FENNIC_createstreamimp(handle, requests, 2.0f));
    EXPECT_NE(imp, nullptr);
    return imp;
  }

  // Timer passes every 10 ms and task passes every 50 ms up to `end`.
  void RunTo(unsigned end) {
    // Start from a multiple of 10, or now never lands on a multiple of 50 and no task pass runs.
    // RunTo(95) from 0 ends at 100, task pass included.
    while (sarn_->now < end) {
      sarn_->now += 10;
      FENNICI_servicetimer();
      if (sarn_->now % 50 == 0) FENNICI_servicetask();
    }
  }

  void Task(unsigned at) {
    // Jumps straight to the time given, without timer passes in between.
    sarn_->now = at;
    FENNICI_servicetask();
  }

  // Runs fn with the engine locked on project slot 0.
  template <typename Fn>
  void InProject(Fn fn, int slot = 0) {
    ASSERT_TRUE(Fennic::FENNICI_lock());
    ASSERT_NE(Fennic::FENNICI_switchproject(slot, 0xFFFFFFFFu), 0u);
    Fennic::g.milliseconds = sarn_->now;
    // A failing ASSERT inside fn leaves only the lambda, so the unlock still follows; results have
    // to come out through captures.
    fn();
    Fennic::FENNICI_unlock();
  }

  // The slot must hold a registered map, as an unused one is null.
  Fennic::FENNICTRACK* Track(int index = 0, int slot = 0) { return Fennic::g.pfstates[slot]->track[index]; }

  CountingAllocator alloc_;
  TestSarn* sarn_ = nullptr;
  TestSnd* snd_ = nullptr;
  // Growing this vector moves the images but not their word buffers, so data() pointers given to
  // the engine stay valid; references to a MapImage do not.
  std::vector<MapImage> images_;
  // Written only when the validator refuses; a later success leaves the old text in place.
  std::string lastRefusal_;
};

}  // namespace music_test
