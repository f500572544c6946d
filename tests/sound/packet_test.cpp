// Packet play: the ring, release and frames-played reports, and a client's
// packet stream played through the library's main-processor route.
#include <algorithm>

#include "sound/mixer.h"
#include "sound/packet.h"
#include "sound_fixture.h"
#include "writers/time_stretch_writer.h"

namespace {
using namespace sound_test;
namespace W = quillmoor::writers;

struct Client {
  std::vector<void*> released;
  std::vector<std::int32_t> played;  // frames per report
  std::int32_t instance = -1;
  // Packets to submit as older ones come back (a stream's reader).
  std::vector<std::vector<std::uint8_t>>* source = nullptr;
  std::size_t next = 0;
  bool refill = false;

  static void Release(void* samples, void* data) {
    auto* c = static_cast<Client*>(data);
    c->released.push_back(samples);
    if (c->refill) c->Submit();
  }
  static void Played(std::int32_t instance, std::int32_t frames, void* data) {
    auto* c = static_cast<Client*>(data);
    EXPECT_EQ(instance, c->instance);
    c->played.push_back(frames);
  }
  bool Submit() {
    if (!source || next >= source->size() || SNDPKTPLAY_submitspace(instance) <= 0) return false;
    std::vector<std::uint8_t>& bytes = (*source)[next++];
    SNDPACKET p{};
    p.numframes = static_cast<std::uint32_t>(bytes.size() / 2);
    p.sizeofsamples = static_cast<std::int32_t>(bytes.size());
    p.psamples[0] = bytes.data();
    return SNDPKTPLAY_submit(instance, &p) >= 0;
  }
};

class Packets : public SoundFixture {
 protected:
  std::int32_t Create(Client* c, std::int32_t maxpackets) {
    memory_.assign(static_cast<std::size_t>(SNDPKTPLAY_overhead(maxpackets)) / 8 + 1, 0);
    c->instance = SNDPKTPLAY_create(Client::Release, Client::Played, c, memory_.data(),
                                    SNDPKTPLAY_overhead(maxpackets));
    return c->instance;
  }
  std::int32_t Start(std::int32_t instance, int channels, void* tsdata = nullptr, std::int32_t tssize = 0,
                     std::uint8_t samplerep = 7) {
    SNDSAMPLEFORMAT f{32000, static_cast<std::uint8_t>(channels), samplerep};
    SNDSAMPLEATTR a{};
    a.vol = 127;
    a.rendermode = 0x0004;
    a.platformver = 3;
    a.ptsdata[0] = tsdata;
    a.tsdatasize[0] = tssize;
    SNDPLAYOPTS o;
    SNDplaysetdef(&o);
    return SNDPKTPLAY_start(instance, &f, &a, &o);
  }
  std::vector<std::uint64_t> memory_;
};

std::vector<std::uint8_t> Pcm(std::size_t frames, std::int16_t value) {
  std::vector<std::uint8_t> b;
  for (std::size_t i = 0; i < frames; ++i) b.insert(b.end(), {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)});
  return b;
}

TEST_F(Packets, ARingOfEightHoldsSevenPackets) {
  Install();
  Client c;
  ASSERT_GE(Create(&c, 8), 0);
  std::vector<std::uint8_t> data = Pcm(10, 1);
  SNDPACKET p{};
  p.numframes = 10;
  p.sizeofsamples = static_cast<std::int32_t>(data.size());
  p.psamples[0] = data.data();
  for (int i = 0; i < 7; ++i) EXPECT_EQ(SNDPKTPLAY_submit(c.instance, &p), i);
  EXPECT_EQ(SNDPKTPLAY_submitspace(c.instance), 0);
  EXPECT_EQ(SNDPKTPLAY_submit(c.instance, &p), -13);
  EXPECT_EQ(SNDPKTPLAY_framesoutstanding(c.instance), 70);
  EXPECT_EQ(SNDPKTPLAY_destroy(c.instance), 0);
  // Memory too small for a ring, and no free slot.
  std::vector<std::uint64_t> small(4);
  EXPECT_EQ(SNDPKTPLAY_create(nullptr, nullptr, nullptr, small.data(), 32), SNDERR_NOFREESLOT);
  std::vector<Client> many(8);
  std::vector<std::vector<std::uint64_t>> memories(9, std::vector<std::uint64_t>(64));
  for (int i = 0; i < 8; ++i)
    EXPECT_GE(SNDPKTPLAY_create(nullptr, nullptr, nullptr, memories[static_cast<std::size_t>(i)].data(), 512), 0);
  EXPECT_EQ(SNDPKTPLAY_create(nullptr, nullptr, nullptr, memories[8].data(), 512), SNDERR_NOFREESLOT);
  for (int i = 0; i < 8; ++i) SNDPKTPLAY_destroy(i);
}

TEST_F(Packets, APacketIsReleasedOnlyAfterEveryChannelTookTheNext) {
  Install();
  Client c;
  ASSERT_GE(Create(&c, 8), 0);
  SNDSYS_entercritical();
  ASSERT_GE(Start(c.instance, 2), 0);
  std::vector<std::uint8_t> left = Pcm(10, 1), right = Pcm(10, 2), left2 = Pcm(10, 3), right2 = Pcm(10, 4);
  SNDPACKET p{};
  p.numframes = 10;
  p.psamples[0] = left.data();
  p.psamples[1] = right.data();
  SNDPKTPLAY_submit(c.instance, &p);
  p.psamples[0] = left2.data();
  p.psamples[1] = right2.data();
  SNDPKTPLAY_submit(c.instance, &p);
  std::int32_t frames = 0, cont = 0, bytes = 0;
  // (The driver thread sleeps: no audio frame is advanced here.)
  EXPECT_EQ(SNDPKTPLAYI_get(c.instance, 0, &frames, &cont, &bytes), left.data());
  EXPECT_EQ(frames, 10);
  EXPECT_EQ(SNDPKTPLAY_framesoutstanding(c.instance), 20);
  EXPECT_EQ(SNDPKTPLAYI_get(c.instance, 0, &frames, &cont, &bytes), left2.data());
  EXPECT_EQ(SNDPKTPLAYI_get(c.instance, 1, &frames, &cont, &bytes), right.data());
  SNDPKTPLAYI_flushcallbackdata();
  EXPECT_TRUE(c.released.empty());  // channel 1 has not moved past packet 0 yet
  EXPECT_EQ(SNDPKTPLAYI_get(c.instance, 1, &frames, &cont, &bytes), right2.data());
  EXPECT_EQ(SNDPKTPLAYI_get(c.instance, 1, &frames, &cont, &bytes), nullptr);
  SNDPKTPLAYI_flushcallbackdata();
  EXPECT_EQ(c.released, (std::vector<void*>{left.data()}));  // channel 0's address
  // Frames played come only from the channel on the highest voice.
  const std::int32_t master = SNDVOICEI_get(SNDPKTPLAY_handle(c.instance));
  const CHANPUB& m = sndgs.chan[master];
  const int high = m.voices[0] > m.voices[1] ? 0 : 1;
  SNDPKTPLAYI_freeframes(c.instance, 1 - high, 7);
  SNDPKTPLAYI_freeframes(c.instance, high, 5);
  SNDPKTPLAYI_flushcallbackdata();
  EXPECT_EQ(c.played, (std::vector<std::int32_t>{5}));
  SNDPKTPLAY_stop(c.instance);
  SNDSYS_leavecritical();
}

TEST_F(Packets, AStreamOfPacketsPlaysWithoutGaps) {
  Install();
  // 7 outstanding in a ring of 8; each release submits the next packet.
  std::vector<std::vector<std::uint8_t>> source;
  for (int i = 0; i < 60; ++i) source.push_back(Pcm(static_cast<std::size_t>(70 + 13 * (i % 5)), 8000));
  std::size_t total = 0;
  for (const auto& s : source) total += s.size() / 2;
  Client c;
  c.source = &source;
  ASSERT_GE(Create(&c, 8), 0);
  SNDSYS_entercritical();
  ASSERT_GE(Start(c.instance, 1), 0);  // (starting resets the ring)
  while (c.Submit()) {
  }
  EXPECT_EQ(c.next, 7u);
  c.refill = true;
  SNDSYS_leavecritical();
  const std::uint64_t frames = total / 96;
  Frames(frames);
  // After the route's frame of delay, every sample of the front outputs carries the stream.
  const std::vector<s16> all = [] {
    std::vector<s16> v(64 * AX_FRAME_SAMPLES * 4);
    u32 got = 0;
    console::host::AudioRecentFrames(30, v.data(), &got);
    v.resize(got * AX_FRAME_SAMPLES * 4);
    return v;
  }();
  ASSERT_EQ(all.size(), 30u * 96u * 4u);
  int low = 0;
  for (std::size_t i = 0; i < all.size(); i += 4) low += std::abs(all[i]) < 3000 ? 1 : 0;
  EXPECT_EQ(low, 0);
  std::int64_t played = 0;
  for (std::int32_t f : c.played) played += f;
  // The last frame is reported at the next; the resampler pulled its 4 look-ahead samples first.
  EXPECT_EQ(played, static_cast<std::int64_t>(frames - 1) * 96 + 4);
  EXPECT_GE(c.released.size(), c.next - 8);
  SNDSYS_entercritical();
  SNDPKTPLAY_stop(c.instance);
  SNDPKTPLAY_destroy(c.instance);
  SNDSYS_leavecritical();
}

TEST_F(Packets, AVoiceWithoutQueuedInputWaits) {
  Install();
  Client c;
  ASSERT_GE(Create(&c, 8), 0);
  SNDSYS_entercritical();
  const std::int32_t handle = Start(c.instance, 1);
  ASSERT_GE(handle, 0);
  SNDSYS_leavecritical();
  Frames(3);  // no packet: the unpacker answers nothing, the voice plays on
  EXPECT_GE(SNDVOICEI_get(handle), 0);
  std::vector<std::uint8_t> data = Pcm(200, 1000);
  SNDPACKET p{};
  p.numframes = 200;
  p.sizeofsamples = static_cast<std::int32_t>(data.size());
  p.psamples[0] = data.data();
  SNDSYS_entercritical();
  SNDPKTPLAY_submit(c.instance, &p);
  SNDSYS_leavecritical();
  Frames(1);
  EXPECT_EQ(SNDPKTPLAY_framesoutstanding(c.instance), 200);  // taken; the played report comes next frame
  Frames(1);
  EXPECT_EQ(SNDPKTPLAY_framesoutstanding(c.instance), 104);
  SNDSYS_entercritical();
  SNDPKTPLAY_stop(c.instance);
  SNDSYS_leavecritical();
}

TEST_F(Packets, AStretchedPacketVoiceWaitsForEnoughInput) {
  Install();
  std::vector<std::int16_t> tone = Tone(400, 32000, 0.3);
  const std::vector<std::uint8_t> sd = W::WriteTimeStretchData(tone, 200);
  SNDSYS_entercritical();
  void* copy = SNDMEMI_allocz(static_cast<std::int32_t>(sd.size()));
  std::memcpy(copy, sd.data(), sd.size());
  SNDSYS_leavecritical();
  Client c;
  ASSERT_GE(Create(&c, 8), 0);
  const std::int32_t live = -sndgs.mm->nummallocs;
  SNDSYS_entercritical();
  ASSERT_GE(Start(c.instance, 1, copy, static_cast<std::int32_t>(sd.size())), 0);
  std::vector<std::uint8_t> data = Pcm(50, 1000);
  SNDPACKET p{};
  p.numframes = 50;
  p.sizeofsamples = static_cast<std::int32_t>(data.size());
  p.psamples[0] = data.data();
  SNDPKTPLAY_submit(c.instance, &p);
  SNDSYS_leavecritical();
  Frames(2);
  EXPECT_EQ(SNDPKTPLAY_framesoutstanding(c.instance), 50);  // a window of 200 cannot be filled
  SNDSYS_entercritical();
  SNDPKTPLAY_stop(c.instance);
  const std::int32_t afterStop = -sndgs.mm->nummallocs;
  SNDPKTPLAY_stop(c.instance);  // the copies are freed once
  EXPECT_EQ(-sndgs.mm->nummallocs, afterStop);
  SNDSYS_leavecritical();
  EXPECT_LT(afterStop, live);
  EXPECT_EQ(SNDPKTPLAY_handle(c.instance), -1);
}

// Each channel reads its data up to the end of the packet's sample memory,
// which starts at channel 0's data.
TEST_F(Packets, EachChannelReadsUpToThePacketsEnd) {
  Install();
  Client c;
  ASSERT_GE(Create(&c, 8), 0);
  SNDSYS_entercritical();
  ASSERT_GE(Start(c.instance, 2), 0);
  std::vector<std::uint8_t> data = Pcm(40, 1);
  const struct {
    std::size_t right;  // channel 1's place in the data
    std::int32_t size;
    std::int32_t left, rightBytes;
  } cases[] = {
      {40, 80, 80, 40},
      {80, 80, 80, 0},   // channel 1 starts at the end: nothing to read
      {60, 0, 0, 0},     // no size: nothing is read
  };
  for (const auto& k : cases) {
    SNDPACKET p{};
    p.numframes = 20;
    p.sizeofsamples = k.size;
    p.psamples[0] = data.data();
    p.psamples[1] = data.data() + k.right;
    ASSERT_GE(SNDPKTPLAY_submit(c.instance, &p), 0);
    std::int32_t frames = 0, cont = 0, bytes = -1;
    ASSERT_EQ(SNDPKTPLAYI_get(c.instance, 0, &frames, &cont, &bytes), data.data());
    EXPECT_EQ(bytes, k.left) << k.right;
    ASSERT_EQ(SNDPKTPLAYI_get(c.instance, 1, &frames, &cont, &bytes), data.data() + k.right);
    EXPECT_EQ(bytes, k.rightBytes) << k.right;
  }
  SNDSYS_leavecritical();
}

// Packets that claim more frames than their bytes hold: every codec's
// packet unpacker stops at the packet's end (the bytes after it belong to
// someone else) and plays the rest as silence.
TEST_F(Packets, UnpackersReadNothingPastAPacket) {
  for (const std::uint8_t rep : {std::uint8_t{7}, std::uint8_t{10}, std::uint8_t{4}, std::uint8_t{23}}) {
    Install();
    SNDSYS_linkkzlayer3();
    Client c;
    ASSERT_GE(Create(&c, 8), 0);
    // Separate heap blocks, so that a read past one is caught.
    std::vector<std::vector<std::uint8_t>> data;
    for (int i = 0; i < 3; ++i) data.push_back(std::vector<std::uint8_t>(16, static_cast<std::uint8_t>(0x35 + i)));
    SNDSYS_entercritical();
    const std::int32_t handle = Start(c.instance, 1, nullptr, 0, rep);
    ASSERT_GE(handle, 0) << int{rep};
    for (auto& d : data) {
      SNDPACKET p{};
      p.numframes = 700;
      p.sizeofsamples = static_cast<std::int32_t>(d.size());
      p.psamples[0] = d.data();
      ASSERT_GE(SNDPKTPLAY_submit(c.instance, &p), 0);
    }
    SNDSYS_leavecritical();
    Frames(30);
    EXPECT_FALSE(c.played.empty()) << int{rep};
    SNDSYS_entercritical();
    SNDPKTPLAY_destroy(c.instance);
    SNDSYS_leavecritical();
    Snd::System::Restore();
  }
}

TEST_F(Packets, DestroyDropsTheInstancesQueuedReports) {
  Install();
  Client c;
  ASSERT_GE(Create(&c, 8), 0);
  SNDSYS_entercritical();
  ASSERT_GE(Start(c.instance, 1), 0);
  std::vector<std::uint8_t> data = Pcm(10, 1);
  SNDPACKET p{};
  p.numframes = 10;
  p.sizeofsamples = static_cast<std::int32_t>(data.size());
  p.psamples[0] = data.data();
  SNDPKTPLAY_submit(c.instance, &p);
  SNDPKTPLAY_submit(c.instance, &p);
  std::int32_t frames = 0, cont = 0, bytes = 0;
  SNDPKTPLAYI_get(c.instance, 0, &frames, &cont, &bytes);
  SNDPKTPLAYI_get(c.instance, 0, &frames, &cont, &bytes);  // queues the first release
  SNDPKTPLAYI_freeframes(c.instance, 0, 10);
  SNDstop(SNDPKTPLAY_handle(c.instance));
  SNDPKTPLAY_destroy(c.instance);
  SNDPKTPLAYI_flushcallbackdata();  // nothing reaches the destroyed client
  SNDSYS_leavecritical();
  EXPECT_TRUE(c.released.empty());
  EXPECT_TRUE(c.played.empty());
}

}  // namespace

namespace {

struct Stopper {
  std::int32_t instance = -1;
  int releases = 0;
  bool destroy = false;
  static void Release(void*, void* data) {
    auto* s = static_cast<Stopper*>(data);
    ++s->releases;
    // The client stops (or destroys) its player from inside the callback.
    if (s->destroy) SNDPKTPLAY_destroy(s->instance);
    else SNDPKTPLAY_stop(s->instance);
  }
};

TEST_F(Packets, ACallbackMayStopOrDestroyItsOwnPlayer) {
  for (bool destroy : {false, true}) {
    Install();
    Stopper s;
    s.destroy = destroy;
    memory_.assign(static_cast<std::size_t>(SNDPKTPLAY_overhead(8)) / 8 + 1, 0);
    s.instance = SNDPKTPLAY_create(Stopper::Release, nullptr, &s, memory_.data(), SNDPKTPLAY_overhead(8));
    ASSERT_GE(s.instance, 0);
    std::vector<std::vector<std::uint8_t>> data(5, Pcm(40, 2000));
    SNDSYS_entercritical();
    const std::int32_t handle = Start(s.instance, 1);
    ASSERT_GE(handle, 0);
    for (auto& d : data) {
      SNDPACKET p{};
      p.numframes = 40;
      p.sizeofsamples = static_cast<std::int32_t>(d.size());
      p.psamples[0] = d.data();
      SNDPKTPLAY_submit(s.instance, &p);
    }
    SNDSYS_leavecritical();
    Frames(4);
    // The first mix took three packets and queued two releases: a stopped
    // player still hears the second, a destroyed one does not.
    EXPECT_EQ(s.releases, destroy ? 1 : 2) << destroy;
    EXPECT_TRUE(SNDover(handle));
    EXPECT_EQ(SNDPKTPLAY_handle(s.instance), destroy ? SNDERR_INVALIDHANDLE : -1);
    if (!destroy) SNDPKTPLAY_destroy(s.instance);
    Snd::System::Restore();
  }
}

TEST_F(Packets, DestroyingAPlayingPlayerEndsItsSound) {
  Install();
  Client c;
  ASSERT_GE(Create(&c, 8), 0);
  std::vector<std::uint8_t> data = Pcm(2000, 3000);
  SNDSYS_entercritical();
  const std::int32_t handle = Start(c.instance, 1);
  SNDPACKET p{};
  p.numframes = 2000;
  p.sizeofsamples = static_cast<std::int32_t>(data.size());
  p.psamples[0] = data.data();
  SNDPKTPLAY_submit(c.instance, &p);
  SNDSYS_leavecritical();
  Frames(2);
  SNDSYS_entercritical();
  SNDPKTPLAY_destroy(c.instance);
  SNDSYS_leavecritical();
  EXPECT_TRUE(SNDover(handle));
  data.assign(data.size(), 0xEE);  // the client reuses its memory at once
  Frames(3);
  for (s16 v : [] {
         std::vector<s16> all(AX_FRAME_SAMPLES * 4);
         u32 got = 0;
         console::host::AudioRecentFrames(1, all.data(), &got);
         return all;
       }())
    EXPECT_EQ(v, 0);
}

}  // namespace

namespace {

TEST_F(Packets, StartingAgainEndsTheEarlierSound) {
  Install();
  Client c;
  ASSERT_GE(Create(&c, 8), 0);
  SNDSYS_entercritical();
  const std::int32_t first = Start(c.instance, 1);
  const std::int32_t second = Start(c.instance, 2);
  SNDSYS_leavecritical();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  EXPECT_TRUE(SNDover(first));
  EXPECT_FALSE(SNDover(second));
  EXPECT_EQ(SNDPKTPLAY_handle(c.instance), second);
  EXPECT_EQ(SNDPKTPLAYI_voicetopackethandle(SNDVOICEI_get(second)), c.instance);
  SNDSYS_entercritical();
  SNDPKTPLAY_destroy(c.instance);
  SNDSYS_leavecritical();
  EXPECT_TRUE(SNDover(second));
}

}  // namespace
