// Sound streams: chunk checks, memory and tap requests played back to back
// through the packet player, format changes, holds, per-channel volume and
// direction, time queries, and damaged chunks.
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/dvd.h"
#include "foundation/endian.h"
#include "foundation/hash.h"
#include "foundation/locale/locale_format.h"
#include "foundation/locale/text_overlay_file.h"
#include "platform/sarncore/sarn_file_fixture.h"
#include "sound/stream_channel.h"
#include "sound/mixer.h"
#include "sound/stream_format.h"
#include "sound/vorne.h"
#include "sound_fixture.h"
#include "writers/sound_stream_description.h"
#include "writers/sound_stream_writer.h"
#include "writers/kzlayer3_writer.h"
#include "writers/vorne_encoder.h"

namespace {

using namespace sound_test;
namespace W = quillmoor::writers;
namespace S = snd_stream;
using Bytes = std::vector<std::uint8_t>;

Bytes PcmStream(int rate, int channels, std::size_t frames, W::SoundStreamHeader::Form form = W::SoundStreamHeader::Form::Generic) {
  W::SoundStreamDesc d;
  d.header.form = form;
  d.header.samplerep = 7;
  d.header.channels = channels;
  d.header.samplerate = rate;
  if (form == W::SoundStreamHeader::Form::Native) d.header.rendermode = 0x0004;
  std::vector<std::vector<std::int16_t>> pcm;
  for (int c = 0; c < channels; ++c) pcm.push_back(Tone(440.0 * (c + 1), frames, 0.3, rate));
  d.packets = W::Pcm16StreamPackets(pcm, W::Pcm16FramesPerChunk(channels, d.maxChunkBytes));
  Bytes out;
  std::string error;
  EXPECT_TRUE(W::WriteSoundStream(d, &out, &error)) << error;
  return out;
}

constexpr SNDSAMPLEFORMAT kStereo{32000, 2, 7};
constexpr SNDSAMPLEFORMAT kNone{0, 0, 0};

// The chunks of a stream file, each {offset, size}.
std::vector<std::pair<std::size_t, std::uint32_t>> Chunks(const Bytes& b) {
  std::vector<std::pair<std::size_t, std::uint32_t>> out;
  for (std::size_t at = 0; at + 8 <= b.size();) {
    const std::uint32_t size = b[at + 4] | (b[at + 5] << 8) | (b[at + 6] << 16) | (std::uint32_t{b[at + 7]} << 24);
    out.push_back({at, size});
    if (size < 8) break;
    at += size;
  }
  return out;
}

TEST(StreamFile, WriterLayout) {
  const Bytes b = PcmStream(32000, 2, 3000);
  const auto chunks = Chunks(b);
  ASSERT_GE(chunks.size(), 3u);
  EXPECT_EQ(std::memcmp(b.data(), "SCHl", 4), 0);
  EXPECT_EQ(std::memcmp(b.data() + chunks.back().first, "SCEl", 4), 0);
  EXPECT_EQ(chunks.back().second, 8u);
  std::uint32_t frames = 0;
  std::size_t total = 0;
  for (std::size_t i = 1; i + 1 < chunks.size(); ++i) {
    const auto [at, size] = chunks[i];
    EXPECT_LE(size, 2048u);
    EXPECT_EQ(std::memcmp(b.data() + at, "SCDl", 4), 0);
    EXPECT_EQ(SNDSTRMI_checkchunk(b.data() + at, size, &kStereo), StreamChunkKind::Data);
    frames += KZ::Endian::big_get(b.data() + at + 8, 4);
    total += size;
  }
  total += chunks[0].second + 8;
  EXPECT_EQ(frames, 3000u);
  EXPECT_EQ(total, b.size());
  EXPECT_EQ(SNDSTRMI_checkchunk(b.data(), chunks[0].second, &kNone), StreamChunkKind::Header);

  W::SoundStreamDesc big;
  big.header.channels = 1;
  big.packets.push_back({4000, {Bytes(8000)}});
  Bytes out;
  std::string error;
  EXPECT_FALSE(W::WriteSoundStream(big, &out, &error));
  EXPECT_NE(error.find("read block"), std::string::npos) << error;
}

// Damaged chunks: each is refused by the check the service makes.
TEST(StreamFile, DamagedChunksAreRefused) {
  const Bytes b = PcmStream(32000, 2, 600);
  const auto chunks = Chunks(b);
  const std::size_t data = chunks[1].first;
  const std::uint32_t dataSize = chunks[1].second;
  // Words to overwrite: {offset in the chunk, value}; frames 8, offsets 12 and 16.
  struct Case {
    const char* what;
    std::vector<std::pair<std::size_t, std::uint32_t>> words;
  };
  const Case cases[] = {
      {"frame count past the chunk's data", {{8, 1000}}},
      {"frame count of 2^31", {{8, 0x80000000u}}},
      {"channel 1 offset past the chunk", {{16, 0x00100000u}}},
      {"channel 0 offset past the chunk", {{12, dataSize}}},
      {"channel 1 before channel 0", {{8, 100}, {12, 204}, {16, 0}}},
  };
  for (const Case& c : cases) {
    Bytes d(b.begin() + static_cast<std::ptrdiff_t>(data), b.begin() + static_cast<std::ptrdiff_t>(data + dataSize));
    for (auto [at, value] : c.words) KZ::Endian::big_put(d.data() + at, value, 4);
    EXPECT_EQ(SNDSTRMI_checkchunk(d.data(), dataSize, &kStereo), StreamChunkKind::Bad) << c.what;
  }
  {
    Bytes d(b.begin() + static_cast<std::ptrdiff_t>(data), b.begin() + static_cast<std::ptrdiff_t>(data + dataSize));
    KZ::Endian::big_put(d.data() + 8, 100, 4);
    KZ::Endian::big_put(d.data() + 16, 204, 4);  // both channels inside, in order
    EXPECT_EQ(SNDSTRMI_checkchunk(d.data(), dataSize, &kStereo), StreamChunkKind::Data);
  }
  EXPECT_EQ(SNDSTRMI_checkchunk(b.data() + data, dataSize, &kNone), StreamChunkKind::Bad) << "data before any header";
  EXPECT_EQ(SNDSTRMI_checkchunk(b.data() + data, 12, &kStereo), StreamChunkKind::Bad) << "chunk cut short";

  // Headers: sample rate 0, seven channels, tags running past the chunk.
  W::SoundStreamHeader h;
  h.form = W::SoundStreamHeader::Form::Generic;
  for (int variant = 0; variant < 3; ++variant) {
    h.samplerate = variant == 0 ? 0 : 32000;
    h.channels = variant == 1 ? 7 : 1;
    Bytes patch = W::WriteSoundStreamPatch(h, 100);
    Bytes chunk{'S', 'C', 'H', 'l', 0, 0, 0, 0};
    chunk.insert(chunk.end(), patch.begin(), patch.end());
    const std::uint32_t size = variant == 2 ? static_cast<std::uint32_t>(chunk.size() - 3) : static_cast<std::uint32_t>(chunk.size());
    EXPECT_EQ(SNDSTRMI_checkchunk(chunk.data(), size, &kNone), StreamChunkKind::Bad) << "variant " << variant;
  }
  // A channel tag with no payload reads as 0 channels (found by fuzzing).
  const std::uint8_t empty[15] = {'S', 'C', 'H', 'l', 15, 0, 0, 0, 0, 0, 0, 0, 130, 0, 0xFF};
  EXPECT_EQ(SNDSTRMI_checkchunk(empty, 15, &kNone), StreamChunkKind::Bad);
  // A hardware address tag shorter than its word.
  const std::uint8_t shortWord[15] = {'S', 'C', 'H', 'l', 15, 0, 0, 0, 0, 0, 0, 0, 138, 0, 0xFF};
  EXPECT_EQ(SNDSTRMI_checkchunk(shortWord, 15, &kNone), StreamChunkKind::Bad);
  const std::uint8_t other[8] = {'X', 'Y', 'Z', 'W', 8, 0, 0, 0};
  EXPECT_EQ(SNDSTRMI_checkchunk(other, 8, &kStereo), StreamChunkKind::Other);
}

class Streams : public SoundFixture {
 protected:
  void SetUp() override {
    SoundFixture::SetUp();
    Install();
    SNDplaysetdef(&opts_);
    memory_.assign(static_cast<std::size_t>(SNDSTRM_overhead(kRequests, 16)) + 96 * 1024 + 16, 0);
    base_ = reinterpret_cast<std::uint8_t*>((reinterpret_cast<std::uintptr_t>(memory_.data()) + 15) & ~std::uintptr_t{15});
    handle_ = SNDSTRM_create(&opts_, kRequests, 16, base_, static_cast<std::int32_t>(memory_.size() - 16));
    ASSERT_GE(handle_, 0);
  }
  void TearDown() override {
    if (handle_ >= 0) SNDSTRM_destroy(handle_);
    SoundFixture::TearDown();
  }
  // One service pass and one audio frame (3 ms), n times.
  static void Run(int n) {
    for (int i = 0; i < n; ++i) {
      SNDSYS_service();
      Frames(1);
    }
  }
  SNDSTREAMCHANNEL* Channel() { return reinterpret_cast<SNDSTREAMCHANNEL*>(base_); }
  SNDSTREAMREQUEST* Request(std::int32_t handle) {
    for (SNDLINKNODE* n = Channel()->allocatedrequests.phead; n; n = n->pnext) {
      auto* r = reinterpret_cast<SNDSTREAMREQUEST*>(n);
      if (r->sndrequesthandle == handle) return r;
    }
    return nullptr;
  }
  std::int32_t State(std::int32_t request) {
    SNDREQUESTSTATUS st{};
    EXPECT_EQ(SNDSTRM_requeststatus(request, &st), 0);
    return st.state;
  }

  static constexpr std::int32_t kRequests = 4;
  SNDPLAYOPTS opts_{};
  std::vector<std::uint8_t> memory_;
  std::uint8_t* base_ = nullptr;
  std::int32_t handle_ = -1;
};

TEST_F(Streams, MemoryRequestsPlayBackToBackWithoutARestart) {
  const Bytes a = PcmStream(32000, 2, 9600);  // 300 ms
  const Bytes b = PcmStream(32000, 2, 6400);  // 200 ms, the same header
  std::uint32_t ms = 0;
  EXPECT_EQ(SNDSTRM_duration(handle_, &ms), -16);
  const std::int32_t ra = SNDSTRM_queuemem(handle_, 0, a.data(), 0);
  const std::int32_t rb = SNDSTRM_queuemem(handle_, 0, b.data(), 0);
  ASSERT_GT(ra, 0);
  ASSERT_GT(rb, 0);
  EXPECT_EQ(ra & 0xFF, handle_);
  EXPECT_NE(ra, rb);
  EXPECT_EQ(State(ra), 0);
  Run(3);
  EXPECT_EQ(State(ra), 2);
  EXPECT_EQ(SNDSTRM_duration(handle_, &ms), 0);
  EXPECT_EQ(ms, 300u);
  const std::int32_t voice = Channel()->shandle;
  ASSERT_GE(voice, 0);
  bool sawSecond = false;
  for (int f = 0; f < 400 && State(rb) != 3; ++f) {
    Run(1);
    EXPECT_EQ(Channel()->shandle, voice) << "restarted at frame " << f;
    if (State(ra) == 3 && State(rb) == 2) sawSecond = true;
  }
  EXPECT_TRUE(sawSecond);
  EXPECT_EQ(State(rb), 3);
  SNDSTREAMSTATUS st{};
  EXPECT_EQ(SNDSTRM_status(handle_, &st), 0);
  EXPECT_EQ(st.outstandingrequests, 0);
}

TEST_F(Streams, AnotherSampleRateWaitsForTheFirstToDrain) {
  const Bytes a = PcmStream(32000, 1, 3200);  // 100 ms
  const Bytes b = PcmStream(16000, 1, 1600);  // 100 ms at another rate
  const std::int32_t ra = SNDSTRM_queuemem(handle_, 0, a.data(), 0);
  const std::int32_t rb = SNDSTRM_queuemem(handle_, 0, b.data(), 0);
  Run(5);
  const std::int32_t first = Channel()->shandle;
  ASSERT_GE(first, 0);
  int waited = 0;
  while (State(ra) != 3 && waited < 200) {
    Run(1);
    if (Channel()->state == 2) ++waited;
    EXPECT_EQ(Channel()->cursf.samplerate, 32000);
  }
  EXPECT_GT(waited, 0);
  Run(4);
  EXPECT_EQ(Channel()->cursf.samplerate, 16000);
  EXPECT_EQ(Channel()->state, 1);
  EXPECT_EQ(State(rb), 2);
}

TEST_F(Streams, HoldsAndModifyHold) {
  const Bytes a = PcmStream(32000, 1, 3200);
  const std::int32_t r = SNDSTRM_queuemem(handle_, 2000, a.data(), 0);
  Run(20);
  // 100 ms buffered, free requests left, the streamer idle: still held.
  EXPECT_EQ(State(r), 0);
  EXPECT_EQ(SNDSTRM_modifyhold(r, 40000), 0);
  EXPECT_EQ(Request(r)->holdtime, -25536);
  Run(20);
  EXPECT_EQ(State(r), 0);
  EXPECT_EQ(SNDSTRM_modifyhold(r, 0), 0);
  Run(3);
  EXPECT_EQ(State(r), 2);
  EXPECT_EQ(SNDSTRM_modifyhold(r + (1 << 20), 0), SNDERR_INVALIDHANDLE);
}

TEST_F(Streams, HoldEndsWhenNoRequestIsFree) {
  const Bytes a = PcmStream(32000, 1, 3200);
  std::int32_t first = 0;
  for (int i = 0; i < kRequests; ++i) {
    const std::int32_t r = SNDSTRM_queuemem(handle_, 2000, a.data(), 0);
    ASSERT_GT(r, 0);
    if (i == 0) first = r;
  }
  EXPECT_EQ(SNDSTRM_queuemem(handle_, 0, a.data(), 0), -13);
  Run(30);
  EXPECT_NE(State(first), 0);
}

// Stream files on the disc, read through the file system by the streamer,
// with the drive's latency model on the virtual clock.
class DiscStreams : public Streams {
 protected:
  void SetUp() override {
    root_ = std::filesystem::temp_directory_path() / ("quillmoor_sound_disc_" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    std::filesystem::create_directories(root_);
    WriteFile("mono16k.str", PcmStream(16000, 1, 64000));     // 4 s, 32,000 bytes a second
    WriteFile("stereo32k.str", PcmStream(32000, 2, 128000));  // 4 s, 128,000 bytes a second
    console::host::SetDiscRoot(root_.string());
    DVDInit();
    console::host::SetDiscRoot(root_.string());
    THREAD_init();
    saved_.size = static_cast<int>(sizeof(FILESYSOPTS));
    FILE_getopts(&saved_);
    FILESYSOPTS opts = saved_;
    opts.allocator = &alloc_;
    opts.DiscType = 1;
    FILE_setopts(&opts);
    ASSERT_TRUE(FILE_init(nullptr, 0));
    Streams::SetUp();
  }
  void TearDown() override {
    EndReads();
    Streams::TearDown();
    console::host::SetDiscLatency(false);
    FILE_restore();
    FILE_setopts(&saved_);
    std::filesystem::remove_all(root_);
    EXPECT_EQ(alloc_.LiveBlocks(), 0u);
  }
  void WriteFile(const char* name, const Bytes& bytes) {
    std::ofstream out(root_ / name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // One service pass and one audio frame, then waits until the streamer has
  // its next read at the drive (or reads no more), so every run takes the
  // same steps on the virtual clock.
  void Step() {
    Run(1);
    const STREAMHANDLE h = Channel()->streamhandle;
    ASSERT_TRUE(console_test::WaitFor(
        [&] { return DVDGetDriveStatus() == DVD_STATE_BUSY || STREAM_state(h) != STREAM_RUNNING; }));
  }

  // Stops the streamer and lets its read in flight complete: destroying the
  // stream waits for it, and on the virtual clock only this thread moves time.
  void EndReads() {
    const STREAMHANDLE h = Channel()->streamhandle;
    STREAM_kill(h);
    for (int i = 0; i < 400 && STREAM_state(h) == STREAM_RUNNING; ++i) {
      Frames(1);
      ASSERT_TRUE(console_test::WaitFor(
          [&] { return DVDGetDriveStatus() == DVD_STATE_BUSY || STREAM_state(h) != STREAM_RUNNING; }));
    }
    ASSERT_NE(STREAM_state(h), STREAM_RUNNING);
  }
  void Recreate() {
    EndReads();
    ASSERT_EQ(SNDSTRM_destroy(handle_), 0);
    handle_ = SNDSTRM_create(&opts_, kRequests, 16, base_, static_cast<std::int32_t>(memory_.size() - 16));
    ASSERT_GE(handle_, 0);
  }

  std::filesystem::path root_;
  FILESYSOPTS saved_{};
  sarntest::LockedAllocator alloc_;
};

// A hold of 2000 ms ends when two seconds are buffered, or when the buffer
// is full first, at times the drive's seek and rate fix. The streamer's
// reads pass through the file system's device thread, so each read may start
// up to one step late: the times are bounded, not exact.
TEST_F(DiscStreams, HoldsEndAtTimesTheDriveFixes) {
  constexpr std::uint64_t kTicksPerMs = OS_TIMER_CLOCK / 1000;
  struct Case {
    const char* file;
    std::int64_t bytesBeforeStart;  // bytes the drive must have read first
  } cases[] = {
      {"mono16k.str", 64000},    // two seconds
      {"stereo32k.str", 80000},  // less than two seconds fill the buffer
  };
  console::host::SetDiscLatency(true);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::uint64_t start = static_cast<std::uint64_t>(OSGetTime());
    const std::int32_t r = SNDSTRM_queuefile(handle_, 2000, c.file, 0);
    ASSERT_GT(r, 0);
    for (int steps = 0; State(r) == 0 && steps < 400; ++steps) Step();
    ASSERT_EQ(State(r), 2);
    const std::uint64_t held = static_cast<std::uint64_t>(OSGetTime()) - start;
    const std::uint64_t least =
        DVD_SEEK_TICKS + static_cast<std::uint64_t>(c.bytesBeforeStart) * OS_TIMER_CLOCK / DVD_READ_BYTES_PER_SECOND;
    EXPECT_GE(held, least);
    EXPECT_LE(held, least + 30 * kTicksPerMs);
    Recreate();
  }
}

TEST_F(Streams, VolumeAndDirectionSurviveAcrossRequests) {
  const Bytes a = PcmStream(32000, 2, 3200);
  const Bytes b = PcmStream(22050, 2, 2205);
  EXPECT_EQ(SNDSTRM_setvol(handle_, Snd::CHANNEL_RIGHT, 0.25f), 0);
  SNDSTRM_queuemem(handle_, 0, a.data(), 0);
  const std::int32_t rb = SNDSTRM_queuemem(handle_, 0, b.data(), 0);
  Run(3);
  CHANPUB& m = sndgs.chan[SNDVOICEI_get(Channel()->shandle)];
  ASSERT_EQ(m.numchan, 2);
  const std::uint16_t rightBefore = sndgs.chan[m.voices[1]].azimuth;
  EXPECT_EQ(SNDSTRM_setazimuth(handle_, Snd::CHANNEL_LEFT, 90.0f), 0);
  EXPECT_EQ(sndgs.chan[m.voices[0]].azimuth, 0x4000);
  EXPECT_EQ(sndgs.chan[m.voices[1]].azimuth, rightBefore);
  EXPECT_FLOAT_EQ(sndgs.chan[m.voices[1]].programmedVol, 0.25f);
  EXPECT_FLOAT_EQ(sndgs.chan[m.voices[0]].programmedVol, 1.0f);
  for (int f = 0; f < 300 && State(rb) != 2; ++f) Run(1);
  ASSERT_EQ(State(rb), 2);
  ASSERT_EQ(Channel()->cursf.samplerate, 22050);
  CHANPUB& m2 = sndgs.chan[SNDVOICEI_get(Channel()->shandle)];
  EXPECT_EQ(sndgs.chan[m2.voices[0]].azimuth, 0x4000);
  EXPECT_FLOAT_EQ(sndgs.chan[m2.voices[1]].programmedVol, 0.25f);
  EXPECT_EQ(SNDSTRM_getprogvol(handle_), SNDCTRL_getprogvol(Channel()->shandle));
}

TEST_F(Streams, RefusedHeaderAndDamagedDataChunks) {
  // Sample rate 0: the request has no format; time queries answer -7.
  W::SoundStreamDesc d;
  d.header.form = W::SoundStreamHeader::Form::Generic;
  d.header.samplerate = 1;
  d.packets = W::Pcm16StreamPackets({Tone(300, 500)}, 500);
  Bytes bad;
  std::string error;
  ASSERT_TRUE(W::WriteSoundStream(d, &bad, &error)) << error;
  // Rate 1 written, then patched to 0 in place (the tag's two bytes).
  const Bytes patch = W::WriteSoundStreamPatch(d.header, 500);
  for (std::size_t i = 8; i + 3 < 8 + patch.size(); ++i)
    if (bad[i] == 132 && bad[i + 1] == 2) bad[i + 2] = bad[i + 3] = 0;
  const std::int32_t r = SNDSTRM_queuemem(handle_, 0, bad.data(), 0);
  Run(10);
  std::uint32_t ms = 0;
  EXPECT_EQ(SNDSTRM_duration(handle_, &ms), SNDERR_WRONGKIND);
  SNDREQUESTSTATUS st{};
  EXPECT_EQ(SNDSTRM_requeststatus(r, &st), SNDERR_WRONGKIND);
  EXPECT_LT(Channel()->shandle, 0);
  EXPECT_EQ(SNDSTRM_purge(handle_), 0);

  // A data chunk whose channel offset leaves it is released unread: the
  // request plays the other chunks' frames and the stream goes on.
  Bytes b = PcmStream(32000, 1, 4000);
  const auto chunks = Chunks(b);
  KZ::Endian::big_put(b.data() + chunks[1].first + 12, 0x7FFF0000u, 4);
  const std::int32_t r2 = SNDSTRM_queuemem(handle_, 0, b.data(), 0);
  Run(10);
  ASSERT_NE(Request(r2), nullptr);
  const std::uint32_t skipped = KZ::Endian::big_get(b.data() + chunks[1].first + 8, 4);
  EXPECT_EQ(static_cast<std::uint32_t>(Request(r2)->outstandingframes + Request(r2)->currentframe), 4000u - skipped);
}

TEST_F(Streams, InvalidHandlesAndDestroyWhilePlaying) {
  SNDSTREAMSTATUS st{};
  EXPECT_EQ(SNDSTRM_status(31, &st), SNDERR_INVALIDHANDLE);
  EXPECT_EQ(SNDSTRM_setvol(-1, Snd::CHANNEL_ALL, 1.0f), SNDERR_INVALIDHANDLE);
  EXPECT_EQ(SNDSTRM_queuerequestid(handle_, 0, 0), -1);
  const Bytes a = PcmStream(32000, 2, 9600);
  SNDSTRM_queuemem(handle_, 0, a.data(), 0);
  Run(10);
  ASSERT_GE(Channel()->shandle, 0);
  const std::int32_t voice = Channel()->shandle;
  EXPECT_EQ(SNDSTRM_destroy(handle_), 0);
  EXPECT_EQ(SNDSTRM_destroy(handle_), SNDERR_INVALIDHANDLE);
  handle_ = -1;
  // The client may reuse the memory at once: nothing of the stream is reached again.
  std::memset(memory_.data(), 0xAB, memory_.size());
  Run(10);
  EXPECT_TRUE(SNDover(voice));
}

// What the mixer makes of a stream: the last audio frames of the left
// output while a PCM16 tone or a VORNE buzz plays.
int RecentPeak(int frames) {
  std::vector<s16> all(static_cast<std::size_t>(frames) * AX_FRAME_SAMPLES * 4);
  u32 got = 0;
  console::host::AudioRecentFrames(static_cast<u32>(frames), all.data(), &got);
  int peak = 0;
  for (u32 i = 0; i < got * AX_FRAME_SAMPLES; ++i) peak = std::max(peak, std::abs(static_cast<int>(all[i * 4])));
  return peak;
}

TEST_F(Streams, TheMixerPlaysPcmAndVorneStreams) {
  const Bytes pcm = PcmStream(32000, 1, 16000);
  W::SoundStreamDesc d;
  d.header.form = W::SoundStreamHeader::Form::Generic;
  d.header.samplerep = 4;
  d.header.samplerate = 16000;
  std::vector<std::int16_t> buzz(8000);
  for (std::size_t i = 0; i < buzz.size(); ++i) buzz[i] = static_cast<std::int16_t>((i % 120) < 60 ? 6000 : -6000);
  W::VorneEncodeOptions o;
  o.framesPerSegment = 4;
  d.packets = W::VorneStreamPackets(W::EncodeVorne(buzz, o));
  Bytes vorne;
  std::string error;
  ASSERT_TRUE(W::WriteSoundStream(d, &vorne, &error)) << error;
  const std::int32_t r1 = SNDSTRM_queuemem(handle_, 0, pcm.data(), 0);
  const std::int32_t r2 = SNDSTRM_queuemem(handle_, 0, vorne.data(), 0);
  Run(40);
  EXPECT_EQ(State(r1), 2);
  EXPECT_GT(RecentPeak(10), 1000);
  for (int f = 0; f < 400 && State(r2) != 2; ++f) Run(1);
  ASSERT_EQ(State(r2), 2);
  Run(40);
  EXPECT_GT(RecentPeak(10), 1000);
  for (int f = 0; f < 400 && State(r2) != 3; ++f) Run(1);
  EXPECT_EQ(State(r2), 3);
  Run(20);
  EXPECT_LT(RecentPeak(5), 50);
}

// KZLayer3 music through the packet player, once the codec is linked: two
// requests of one stereo stream play back to back (the second's first
// packet does not continue the first's, so the decoder starts afresh), each
// heard, then silence.
TEST_F(Streams, TheMixerPlaysKzLayer3Streams) {
  SNDSYS_linkkzlayer3();
  std::vector<std::vector<std::int16_t>> music(2, std::vector<std::int16_t>(16000));
  for (std::size_t i = 0; i < 16000; ++i) {
    music[0][i] = static_cast<std::int16_t>(8000 * std::sin(2 * 3.14159265 * 440 * static_cast<double>(i) / 32000));
    music[1][i] = static_cast<std::int16_t>(6000 * std::sin(2 * 3.14159265 * 660 * static_cast<double>(i) / 32000));
  }
  W::KzLayer3Encoded e;
  std::string error;
  ASSERT_TRUE(W::EncodeKzLayer3(music, 32000, 96, &e, &error)) << error;
  W::SoundStreamDesc d;
  d.header.form = W::SoundStreamHeader::Form::Generic;
  d.header.samplerep = 23;
  d.header.channels = 2;
  d.header.samplerate = 32000;
  d.packets = W::KzLayer3StreamPackets(e, 4);
  Bytes stream;
  ASSERT_TRUE(W::WriteSoundStream(d, &stream, &error)) << error;
  const std::int32_t r1 = SNDSTRM_queuemem(handle_, 0, stream.data(), 0);
  const std::int32_t r2 = SNDSTRM_queuemem(handle_, 0, stream.data(), 0);
  for (int f = 0; f < 100 && State(r1) != 2; ++f) Run(1);
  ASSERT_EQ(State(r1), 2);
  Run(40);
  EXPECT_GT(RecentPeak(10), 1000);
  for (int f = 0; f < 400 && State(r2) != 2; ++f) Run(1);
  ASSERT_EQ(State(r2), 2);
  EXPECT_EQ(State(r1), 3);
  Run(40);
  EXPECT_GT(RecentPeak(10), 1000);
  for (int f = 0; f < 400 && State(r2) != 3; ++f) Run(1);
  EXPECT_EQ(State(r2), 3);
  Run(20);
  EXPECT_LT(RecentPeak(5), 50);
}

// Two VORNE requests of one format but different stream headers (mode 0,
// then mode 1 with another step base) play back to back; the second
// request's first packet does not continue the first's, so the decoder reads
// its header afresh and both come out at the level of their own decoding.
TEST_F(Streams, ANewRequestRereadsTheVorneHeader) {
  std::vector<std::int16_t> buzz(16000);
  for (std::size_t i = 0; i < buzz.size(); ++i) buzz[i] = static_cast<std::int16_t>(5000 * std::sin(2 * 3.14159265 * 200 * i / 32000.0));
  Bytes files[2];
  float directPeak[2] = {};
  for (int k = 0; k < 2; ++k) {
    W::VorneEncodeOptions o;
    o.mode = k;
    o.stepBase = k ? 6 : 0;
    o.growth = k ? 20 : 60;
    o.framesPerSegment = 4;
    const W::VorneEncoded e = W::EncodeVorne(buzz, o);
    Snd::CMTBLKDecf d;
    std::size_t at = 0;
    for (std::size_t i = 0; i < e.segments.size(); ++i) {
      Snd::MTFSTATE st{0, 0, i == 0 ? 1 : 0};
      d.SetState(&st, 0);
      d.Feed(e.segments[i].data(), static_cast<std::int32_t>(e.segments[i].size()), static_cast<std::int32_t>(e.frames[i]));
      std::vector<float> out(e.frames[i]);
      float* p = out.data();
      d.Decode(&p, static_cast<std::int32_t>(e.frames[i]));
      for (std::size_t j = 0; j < out.size(); ++j, ++at)
        if (at >= 4000) directPeak[k] = std::max(directPeak[k], std::fabs(out[j]));
    }
    W::SoundStreamDesc desc;
    desc.header.form = W::SoundStreamHeader::Form::Generic;
    desc.header.samplerep = 4;
    desc.header.samplerate = 32000;
    desc.packets = W::VorneStreamPackets(e);
    std::string error;
    ASSERT_TRUE(W::WriteSoundStream(desc, &files[k], &error)) << error;
  }
  const std::int32_t r1 = SNDSTRM_queuemem(handle_, 0, files[0].data(), 0);
  const std::int32_t r2 = SNDSTRM_queuemem(handle_, 0, files[1].data(), 0);
  Run(100);  // 300 ms into the first
  ASSERT_EQ(State(r1), 2);
  const std::int32_t voice = Channel()->shandle;
  const float first = static_cast<float>(RecentPeak(10)) / directPeak[0];
  for (int f = 0; f < 400 && State(r2) != 2; ++f) Run(1);
  ASSERT_EQ(State(r2), 2);
  EXPECT_EQ(Channel()->shandle, voice);  // no restart between them
  Run(100);
  const float second = static_cast<float>(RecentPeak(10)) / directPeak[1];
  EXPECT_GT(first, 0.05f);
  EXPECT_NEAR(second / first, 1.0f, 0.15f) << "first " << first << ", second " << second;
}

}  // namespace

namespace {

// The user-data blocks the library handed to HearUserData, with their types.
std::vector<std::pair<std::int32_t, Bytes>> heard;
void HearUserData(SNDUSERDATACBINFO* info) {
  const auto* p = static_cast<const std::uint8_t*>(info->pdata);
  heard.emplace_back(info->type, Bytes(p, p + info->size));
}

// A voice line's face-animation bank rides in its header: the library hands
// each user-data block of a stream it starts to its user-data clients as
// type 3, whole, once.
TEST_F(Streams, HeaderUserDataReachesTheClientsAsTypeThree) {
  heard.clear();
  ASSERT_GE(SNDSYS_adduserdataclient(HearUserData), 0);
  W::SoundStreamDesc d;
  d.header.samplerep = 7;
  d.header.channels = 1;
  d.header.samplerate = 32000;
  Bytes bank(4636);
  for (std::size_t i = 0; i < bank.size(); ++i) bank[i] = static_cast<std::uint8_t>(i * 7 + 3);
  const Bytes small{9, 8, 7};
  d.header.userData = {bank, small};
  d.maxChunkBytes = 8192;  // the header chunk holds the bank
  d.packets = W::Pcm16StreamPackets({Tone(440.0, 3200, 0.3, 32000)}, W::Pcm16FramesPerChunk(1, d.maxChunkBytes));
  Bytes stream;
  std::string error;
  ASSERT_TRUE(W::WriteSoundStream(d, &stream, &error)) << error;
  const std::int32_t request = SNDSTRM_queuemem(handle_, 0, stream.data(), 0);
  ASSERT_GT(request, 0);
  Run(3);
  EXPECT_EQ(State(request), 2);
  ASSERT_EQ(2u, heard.size());
  EXPECT_EQ(3, heard[0].first);
  EXPECT_EQ(bank, heard[0].second);
  EXPECT_EQ(3, heard[1].first);
  EXPECT_EQ(small, heard[1].second);
  Run(10);
  EXPECT_EQ(2u, heard.size()) << "once";
  SNDSYS_removeuserdataclient(HearUserData);
}

// A cinematic's subtitles ride in its audio stream's header: the block the
// description names reaches the clients once, as type 3, starting with the
// subtitle block's word, and reads back as the description's entries.
TEST_F(Streams, SubtitlesOfTheDescriptionReachTheClientsAsATextOverlay) {
  heard.clear();
  ASSERT_GE(SNDSYS_adduserdataclient(HearUserData), 0);
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("quillmoor_subtitles_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "lines.subtitles") << "# two lines\nsubtitle LINE_ONE 250 1000\nsubtitle 0x0000ABCD 1500 900\n";
  Bytes stream;
  std::string error;
  const bool built = W::BuildSoundStream("codec pcm16\nrate 32000\nchunk 8192\nuserdata subtitles \"lines.subtitles\"\n"
                                         "tone 440 0.1 0.3\n",
                                         dir.string(), &stream, &error);
  Bytes refused;
  std::string why;
  const bool faulty = W::BuildSoundStream("codec pcm16\nuserdata subtitles \"absent.subtitles\"\ntone 440 0.1 0.3\n",
                                          dir.string(), &refused, &why);
  std::ofstream(dir / "bad.subtitles") << "subtitle LINE_ONE soon 1000\n";
  const bool malformed = W::BuildSoundStream("codec pcm16\nuserdata subtitles \"bad.subtitles\"\ntone 440 0.1 0.3\n",
                                             dir.string(), &refused, &why);
  std::filesystem::remove_all(dir);
  ASSERT_TRUE(built) << error;
  EXPECT_FALSE(faulty);
  EXPECT_FALSE(malformed);
  EXPECT_NE(std::string::npos, why.find("bad.subtitles")) << why;

  const std::int32_t request = SNDSTRM_queuemem(handle_, 0, stream.data(), 0);
  ASSERT_GT(request, 0);
  Run(3);
  Run(10);
  SNDSYS_removeuserdataclient(HearUserData);
  ASSERT_EQ(1u, heard.size());
  EXPECT_EQ(3, heard[0].first);
  const Bytes& block = heard[0].second;
  ASSERT_GE(block.size(), 4u);
  EXPECT_EQ(TULM::Locale::Format::kSubtitleBlockChunkID, KZ::Endian::big_get(block.data(), 4));
  alignas(16) std::uint8_t copy[256] = {};
  ASSERT_LE(block.size(), sizeof copy);
  std::memcpy(copy, block.data(), block.size());
  const TULM::Locale::TextOverlayFile file(copy, block.size(), 1);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(0u, file.GetNumTitles());
  ASSERT_EQ(2u, file.GetNumSubtitles());
  EXPECT_EQ(TULM::Common::HashString_SDBM("LINE_ONE"), file.GetSubtitle(0)->m_uHashID.get());
  EXPECT_EQ(250u, file.GetSubtitle(0)->m_uStartTimeMS.get());
  EXPECT_EQ(1000u, file.GetSubtitle(0)->m_uDurationMS.get());
  EXPECT_EQ(0xABCDu, file.GetSubtitle(1)->m_uHashID.get());
  EXPECT_EQ(1500u, file.GetSubtitle(1)->m_uStartTimeMS.get());
}

}  // namespace
