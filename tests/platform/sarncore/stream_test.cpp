// Chunk streams over memory and file sources: creation, filters and taps,
// the move at the ring's end, greedy priority, release order, cancel, kill,
// destruction, and data that must not hang or stall the stream.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/sarncore/file.h"
#include "platform/sarncore/filesys.h"
#include "platform/sarncore/stream.h"
#include "sarn_file_fixture.h"
#include "writers/chunk_file_writer.h"

namespace {

using quillmoor::writers::ChunkFileWriter;
using sarntest::WaitFor;

constexpr std::uint32_t kEnd = 0x20444E45;  // "END "
constexpr std::uint32_t kVideo = 'V';
constexpr std::uint32_t kAudio = 'A';

// Chunk i of a test source: type kind | i << 8, payload FillByte(i, ...).
std::uint32_t TypeOf(std::uint32_t kind, std::uint32_t index) { return kind | index << 8; }

struct Source {
  ChunkFileWriter writer;
  struct Chunk {
    std::uint32_t type;
    std::uint32_t size;
  };
  std::vector<Chunk> chunks;  // in order, the end chunk last

  Source& Add(std::uint32_t kind, std::size_t payload) {
    const std::uint32_t index = static_cast<std::uint32_t>(chunks.size());
    writer.AddFilled(TypeOf(kind, index), payload, index);
    chunks.push_back({TypeOf(kind, index), static_cast<std::uint32_t>(payload + 8)});
    return *this;
  }
  Source& End() {
    writer.Add(kEnd, nullptr, 0);
    chunks.push_back({kEnd, 8});
    return *this;
  }
  const std::vector<std::uint8_t>& Bytes() const { return writer.Bytes(); }
};

std::uint32_t Le32(const void* p) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

struct Received {
  std::uint32_t type;
  std::uint32_t size;
  bool intact;
  const std::uint8_t* at;
};

// Reads a handed-out chunk and checks its payload against the writer's pattern.
Received Inspect(const STREAMCHUNKHDR* c) {
  const auto* p = reinterpret_cast<const std::uint8_t*>(c);
  Received r{Le32(p), Le32(p + 4), true, p};
  if (r.type != kEnd) {
    const std::uint32_t index = r.type >> 8;
    for (std::uint32_t i = 0; i + 8 < r.size; ++i)
      if (p[8 + i] != ChunkFileWriter::FillByte(index, i)) {
        r.intact = false;
        break;
      }
  }
  return r;
}

// Reads stream fields under the stream's lock (device threads write them).
template <class F>
auto Peek(STREAMHANDLE h, F f) {
  h->stream->mutex.Lock();
  auto v = f(*h->stream);
  h->stream->mutex.Unlock();
  return v;
}

class SarnStream : public sarntest::SarnFileTest {
 protected:
  // A stream whose ring has (about) `ring` bytes.
  STREAMHANDLE Make(int ring, int requests = 4, int filters = 2, int taps = 1) {
    m_block.assign(static_cast<std::size_t>(STREAM_overhead(requests, filters, taps) + ring), 0);
    return STREAM_create(requests, filters, taps, m_block.data(), static_cast<int>(m_block.size()));
  }

  // Takes and releases everything the taps get until every tap is at the
  // end of the stream; false when that does not happen.
  bool Drain(STREAMHANDLE h, int taps, std::vector<std::vector<Received>>* out) {
    out->assign(static_cast<std::size_t>(taps), {});
    return WaitFor([&] {
      bool all = true;
      for (int t = 1; t <= taps; ++t) {
        STREAMHANDLE tap = STREAM_taphandle(h, t);
        while (STREAMCHUNKHDR* c = STREAM_get(tap)) {
          (*out)[static_cast<std::size_t>(t - 1)].push_back(Inspect(c));
          STREAM_release(tap, c);
        }
        all = all && STREAM_isendofstream(tap);
      }
      return all;
    });
  }

  static void ExpectChunks(const std::vector<Received>& got, const std::vector<Source::Chunk>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].type, want[i].type) << i;
      EXPECT_TRUE(got[i].intact) << i;
      if (want[i].type == kEnd) {
        // Padded so that what follows starts on a 32-byte boundary.
        EXPECT_GE(got[i].size, 8u) << i;
        EXPECT_EQ((reinterpret_cast<std::uintptr_t>(got[i].at) + got[i].size) % 32, 0u) << i;
      } else {
        EXPECT_EQ(got[i].size, want[i].size) << i;
      }
    }
  }

  std::vector<unsigned char> m_block;
};

// ---------------------------------------------------------------------------

TEST_F(SarnStream, CreationChecksItsShape) {
  const struct {
    int requests, filters, taps, spare;
    bool ok;
  } cases[] = {
      {2, 2, 1, 6144, true},   {2, 2, 1, 6143, false}, {1, 2, 1, 9000, false}, {257, 2, 1, 9000, false},
      {256, 16, 16, 9000, true}, {2, 0, 0, 9000, false}, {2, 17, 1, 9000, false}, {2, 1, 2, 9000, false},
      {2, 2, 0, 9000, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.requests << "/" << c.filters << "/" << c.taps << "/" << c.spare);
    std::vector<unsigned char> block(static_cast<std::size_t>(STREAM_overhead(c.requests, c.filters, c.taps) + c.spare));
    STREAMHANDLE h = STREAM_create(c.requests, c.filters, c.taps, block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(h != nullptr, c.ok);
    if (h) {
      EXPECT_EQ(h->tapnum, 1);
      EXPECT_EQ(STREAM_state(h), STREAM_IDLE);
      EXPECT_EQ(STREAM_taphandle(h, c.taps)->tapnum, c.taps);
      EXPECT_EQ(STREAM_taphandle(h, c.taps + 1), nullptr);
      EXPECT_EQ(STREAM_get(h), nullptr);
      EXPECT_TRUE(STREAM_isendofstream(h));
    }
  }
  EXPECT_EQ(STREAM_create(2, 2, 1, nullptr, 100000), nullptr);
  // The overhead grows with each table's record.
  EXPECT_EQ(STREAM_overhead(3, 2, 1) - STREAM_overhead(2, 2, 1), static_cast<int>(sizeof(STREAMREQUEST)));
}

TEST_F(SarnStream, ReadBlockSizeFollowsTheBufferLeft) {
  const struct {
    int spare, block;
  } cases[] = {{6144, 2048},   {16383, 2048},   {16384, 4096},   {20000, 4096},  {32767, 4096},
               {32768, 8192},  {65535, 8192},   {65536, 16384},  {131071, 16384}, {131072, 32768},
               {200000, 32768}};
  for (const auto& c : cases) {
    STREAMHANDLE h = Make(c.spare);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->stream->readblocksize, c.block) << c.spare;
    EXPECT_LE(STREAM_buffersize(h), c.spare + 64);  // the alignment slack may be left unused
    EXPECT_GE(STREAM_buffersize(h), c.spare - 31);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h->stream->actualbufferstart) % 32, 0u);
  }
}

TEST_F(SarnStream, MemorySourceWithLengthZeroWalksToTheEndChunk) {
  STREAMHANDLE h = Make(8000);
  Source src;
  src.Add(kVideo, 8).Add(kVideo, 16).End();  // chunks of 16, 24 and 8 bytes
  const int id = STREAM_queuemem(h, src.Bytes().data(), 0, kEnd);
  ASSERT_NE(id, 0);
  EXPECT_EQ(h->stream->request[id & 0xFF].offset, 48);
  EXPECT_FALSE(STREAM_isendofstream(h));  // idle, but chunks wait
  EXPECT_GT(STREAM_gettable(h), 0);
  std::vector<std::vector<Received>> got;
  ASSERT_TRUE(Drain(h, 1, &got));
  ExpectChunks(got[0], src.chunks);
  EXPECT_EQ(h->stream->bufferusage, 0);

  // The walk stops before a size that cannot be a chunk.
  ChunkFileWriter bad;
  bad.AddFilled(TypeOf(kVideo, 0), 8, 0).AddRaw(TypeOf(kVideo, 1), 4, nullptr, 0).Add(kEnd, nullptr, 0);
  const int id2 = STREAM_queuemem(h, bad.Bytes().data(), 0, kEnd);
  ASSERT_NE(id2, 0);
  EXPECT_EQ(h->stream->request[id2 & 0xFF].offset, 16);
  ASSERT_TRUE(Drain(h, 1, &got));
  ASSERT_EQ(got[0].size(), 1u);
  EXPECT_TRUE(got[0][0].intact);
}

TEST_F(SarnStream, FiltersRouteByTypeAndDiscardTheRest) {
  STREAMHANDLE h = Make(8000, 4, 2, 1);
  STREAM_setfilter(h, 1, 0xFFFF, 0x4353, 1);
  STREAM_setfilter(h, 2, 0, 0, -2);
  STREAM_setfilter(h, 2, 1, 1, 1);   // the last filter must catch all: ignored
  STREAM_setfilter(h, 1, 0, 0, 5);   // no such tap: ignored
  STREAM_setfilter(h, 3, 0, 0, 1);   // no such filter: ignored
  EXPECT_EQ(h->stream->filter[0].value, 0x4353u);
  EXPECT_EQ(h->stream->filter[1].tapnum, -2);
  ChunkFileWriter w;
  const std::uint32_t types[] = {0x4353, 0x1234, 0x00014353, 0xABCD4353, 0x4354};
  for (std::uint32_t t : types) w.AddFilled(t, 20, 0);
  w.Add(kEnd, nullptr, 0);
  ASSERT_NE(STREAM_queuemem(h, w.Bytes().data(), static_cast<int>(w.Size()), kEnd), 0);
  EXPECT_EQ(STREAM_gettable(h), 3 * 28);
  EXPECT_EQ(h->stream->bufferusage, 3 * 28);
  std::vector<std::uint32_t> seen;
  while (STREAMCHUNKHDR* c = STREAM_get(h)) {
    seen.push_back(Le32(c));
    STREAM_release(h, c);
  }
  EXPECT_EQ(seen, (std::vector<std::uint32_t>{0x4353, 0x00014353, 0xABCD4353}));
  EXPECT_TRUE(STREAM_isendofstream(h));
}

TEST_F(SarnStream, TapsReleaseOutOfOrderAndSpaceComesBackFromTheOldest) {
  STREAMHANDLE h = Make(6144, 4, 2, 2);
  STREAM_setfilter(h, 1, 0xFF, kVideo, 1);
  STREAM_setfilter(h, 2, 0, 0, 2);
  Source src;
  for (int i = 0; i < 30; ++i) src.Add(i % 2 ? kAudio : kVideo, 992);
  src.End();
  ASSERT_NE(STREAM_queuemem(h, src.Bytes().data(), static_cast<int>(src.Bytes().size()), kEnd), 0);
  ASSERT_EQ(STREAM_state(h), STREAM_STOPPED);  // the ring is full
  STREAMHANDLE video = h, audio = STREAM_taphandle(h, 2);
  STREAMCHUNKHDR* a = STREAM_get(video);  // the oldest chunk
  STREAMCHUNKHDR* b = STREAM_get(audio);  // the next
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(reinterpret_cast<unsigned char*>(b), reinterpret_cast<unsigned char*>(a) + 1000);
  STREAM_release(audio, b);
  EXPECT_EQ(STREAM_state(h), STREAM_STOPPED);
  EXPECT_EQ(h->stream->datastart, reinterpret_cast<unsigned char*>(a));  // held by the oldest
  STREAM_release(video, a);
  EXPECT_EQ(h->stream->datastart, reinterpret_cast<unsigned char*>(a) + 2000);  // both reclaimed

  std::vector<std::vector<Received>> got;
  ASSERT_TRUE(Drain(h, 2, &got));
  std::vector<Source::Chunk> wantVideo, wantAudio;
  for (std::size_t i = 2; i < src.chunks.size(); ++i) {
    if (src.chunks[i].type == kEnd) continue;
    ((src.chunks[i].type & 0xFF) == kVideo ? wantVideo : wantAudio).push_back(src.chunks[i]);
  }
  wantAudio.push_back({kEnd, 8});  // the end chunk goes to the catch-all
  ExpectChunks(got[0], wantVideo);
  ExpectChunks(got[1], wantAudio);
}

class SarnStreamFiles : public SarnStream {
 protected:
  void PrepareDisc() override {
    // Two sources in one file, then a third file: sizes that are not
    // multiples of 32 make every move at the ring's end shift the start.
    Source& one = m_parts[0];
    for (int i = 0; i < 40; ++i) one.Add(i % 3 ? kAudio : kVideo, 100 + static_cast<std::size_t>(i) * 97 % 1500);
    one.End();
    Source& two = m_parts[1];
    for (int i = 0; i < 25; ++i) two.Add(kVideo, 700 + static_cast<std::size_t>(i) * 13);
    two.End();
    ChunkFileWriter both;
    both.AddBytes(one.Bytes().data(), one.Bytes().size()).AddBytes(two.Bytes().data(), two.Bytes().size());
    ASSERT_TRUE(both.WriteFile((m_root / "movie.str").string()));
    Source& three = m_parts[2];
    for (int i = 0; i < 10; ++i) three.Add(kAudio, 3000);
    three.End();
    ASSERT_TRUE(three.writer.WriteFile((m_root / "sound.str").string()));
  }
  Source m_parts[3];
};

TEST_F(SarnStreamFiles, FileSourcesStreamWholeChunksAcrossTheRingsEnd) {
  STREAMHANDLE h = Make(8000, 4, 2, 2);
  STREAM_setfilter(h, 1, 0xFF, kVideo, 1);
  STREAM_setfilter(h, 2, 0, 0, 2);
  const int offsetTwo = static_cast<int>(m_parts[0].Bytes().size());
  ASSERT_NE(STREAM_queuefile(h, "movie.str", 0, kEnd), 0);
  ASSERT_NE(STREAM_queuefile(h, "movie.str", offsetTwo, kEnd), 0);
  ASSERT_NE(STREAM_queuefile(h, "dvd:/sound.str", 0, kEnd), 0);
  std::vector<std::vector<Received>> got;
  ASSERT_TRUE(Drain(h, 2, &got));
  std::vector<Source::Chunk> wantVideo, wantAudio;
  for (const Source& s : m_parts)
    for (const Source::Chunk& c : s.chunks)
      ((c.type & 0xFF) == kVideo ? wantVideo : wantAudio).push_back(c);
  ExpectChunks(got[0], wantVideo);
  ExpectChunks(got[1], wantAudio);
  // Chunks reached the ring's start again after higher addresses: the ring wrapped.
  bool wrapped = false;
  const unsigned char* highest = nullptr;
  for (const auto& tap : got)
    for (const Received& r : tap) {
      if (highest && r.at < highest - 4000) wrapped = true;
      if (!highest || r.at > highest) highest = r.at;
    }
  EXPECT_TRUE(wrapped);
  EXPECT_LE(h->stream->bufferstart - h->stream->actualbufferstart, 31);
  STREAM_destroy(h);
  EXPECT_EQ(h->stream->id, 0u);
}

TEST_F(SarnStreamFiles, AFileThatDoesNotOpenMovesOnToTheNextRequest) {
  STREAMHANDLE h = Make(8000);
  ASSERT_NE(STREAM_queuefile(h, "missing.str", 0, kEnd), 0);
  ASSERT_NE(STREAM_queuefile(h, "sound.str", 0, kEnd), 0);
  std::vector<std::vector<Received>> got;
  ASSERT_TRUE(Drain(h, 1, &got));
  ExpectChunks(got[0], m_parts[2].chunks);
  STREAM_destroy(h);
}

TEST_F(SarnStream, LongFileNamesAreRefused) {
  STREAMHANDLE h = Make(8000);
  EXPECT_EQ(STREAM_queuefile(h, std::string(254, 'n').c_str(), 0, kEnd), 0);
  EXPECT_EQ(STREAM_queuefile(h, std::string(255, 'n').c_str(), 0, kEnd), 0);
  EXPECT_EQ(STREAM_queuefile(h, std::string(300, 'n').c_str(), 0, kEnd), 0);
  EXPECT_EQ(STREAM_state(h), STREAM_IDLE);
  const int id = STREAM_queuefile(h, std::string(253, 'n').c_str(), 0, kEnd);
  EXPECT_NE(id, 0);  // accepted; no such file, so the stream goes idle again
  EXPECT_TRUE(WaitFor([&] { return STREAM_state(h) == STREAM_IDLE; }));
  STREAM_destroy(h);
}

// Sizes that cannot be chunks end their request as its end chunk would.
TEST_F(SarnStream, ImpossibleSizesEndTheRequest) {
  const std::uint32_t sizes[] = {0, 4, 7, 0x1000000, 0xFFFFFFFF, 0x7FFFFF, 6000};
  for (std::uint32_t bad : sizes) {
    SCOPED_TRACE(bad);
    STREAMHANDLE h = Make(6144);  // holds no chunk of 6000 bytes
    ChunkFileWriter w;
    w.AddFilled(TypeOf(kVideo, 0), 40, 0).AddRaw(TypeOf(kVideo, 1), bad, nullptr, 0);
    std::vector<std::uint8_t> filler(7000, 0x55);
    w.AddBytes(filler.data(), filler.size()).AddFilled(TypeOf(kVideo, 2), 40, 2).Add(kEnd, nullptr, 0);
    ASSERT_NE(STREAM_queuemem(h, w.Bytes().data(), static_cast<int>(w.Size()), kEnd), 0);
    Source next;
    next.Add(kVideo, 100).End();
    ASSERT_NE(STREAM_queuemem(h, next.Bytes().data(), static_cast<int>(next.Bytes().size()), kEnd), 0);
    std::vector<std::vector<Received>> got;
    ASSERT_TRUE(Drain(h, 1, &got));
    ASSERT_EQ(got[0].size(), 4u);
    EXPECT_EQ(got[0][0].type, TypeOf(kVideo, 0));
    EXPECT_TRUE(got[0][0].intact);
    EXPECT_EQ(got[0][1].type, kEnd);  // the impossible chunk became the end chunk
    EXPECT_EQ(got[0][2].type, TypeOf(kVideo, 0));  // and the next source streams normally
    EXPECT_TRUE(got[0][2].intact);
    EXPECT_EQ(got[0][3].type, kEnd);
  }
}

TEST_F(SarnStream, AChunkLargerThanHalfTheRingStillCompletes) {
  STREAMHANDLE h = Make(10000);
  const int capacity = h->stream->capacity;
  ASSERT_GT(capacity, 5000);
  Source src;
  src.Add(kVideo, 3000).Add(kVideo, static_cast<std::size_t>(capacity) - 8).Add(kVideo, 500).End();
  ASSERT_NE(STREAM_queuemem(h, src.Bytes().data(), static_cast<int>(src.Bytes().size()), kEnd), 0);
  std::vector<std::vector<Received>> got;
  ASSERT_TRUE(Drain(h, 1, &got));
  ExpectChunks(got[0], src.chunks);
}

TEST_F(SarnStream, ReleaseIgnoresPointersThatAreNotHandedOutChunks) {
  STREAMHANDLE h = Make(8000);
  Source src;
  src.Add(kVideo, 100).Add(kVideo, 100).End();
  ASSERT_NE(STREAM_queuemem(h, src.Bytes().data(), static_cast<int>(src.Bytes().size()), kEnd), 0);
  const int usage = h->stream->bufferusage;
  STREAMCHUNKHDR* c = STREAM_get(h);
  ASSERT_NE(c, nullptr);
  unsigned char outside[16] = {};
  STREAM_release(h, reinterpret_cast<STREAMCHUNKHDR*>(outside));
  STREAM_release(h, reinterpret_cast<STREAMCHUNKHDR*>(m_block.data() + m_block.size() - 4));
  STREAM_release(h, reinterpret_cast<STREAMCHUNKHDR*>(reinterpret_cast<unsigned char*>(c) + 108));  // still waiting
  STREAM_release(h, nullptr);
  EXPECT_EQ(h->stream->bufferusage, usage);
  STREAM_release(h, c);
  EXPECT_EQ(h->stream->bufferusage, usage - 108);
  STREAM_release(h, c);  // twice
  EXPECT_EQ(h->stream->bufferusage, usage - 108);
}

TEST_F(SarnStream, CancelRemovesARequestsChunksFromItsTaps) {
  STREAMHANDLE h = Make(8000, 4, 2, 2);
  STREAM_setfilter(h, 1, 0xFF, kVideo, 1);
  STREAM_setfilter(h, 2, 0, 0, 2);
  Source one, two;
  one.Add(kVideo, 100).Add(kVideo, 100).Add(kAudio, 50).End();
  two.Add(kVideo, 200).Add(kAudio, 60).End();
  const int r1 = STREAM_queuemem(h, one.Bytes().data(), static_cast<int>(one.Bytes().size()), kEnd);
  const int r2 = STREAM_queuemem(h, two.Bytes().data(), static_cast<int>(two.Bytes().size()), kEnd);
  ASSERT_NE(r1, 0);
  ASSERT_NE(r2, 0);
  STREAMHANDLE audio = STREAM_taphandle(h, 2);
  STREAMCHUNKHDR* first = STREAM_get(h);  // held across the cancel
  ASSERT_EQ(Le32(first), TypeOf(kVideo, 0));

  // Video's next chunk lies inside request 1: taken and released up to request 2.
  // Audio's next chunk lies inside it too.
  STREAM_cancelrequest(h, r1);
  STREAMCHUNKHDR* c = STREAM_get(h);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Le32(c), TypeOf(kVideo, 0));
  EXPECT_EQ(Le32(reinterpret_cast<unsigned char*>(c) + 4), 208u);  // request 2's first chunk
  STREAM_release(h, c);
  c = STREAM_get(audio);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Le32(reinterpret_cast<unsigned char*>(c) + 4), 68u);
  STREAM_release(audio, c);
  STREAM_release(h, first);  // a chunk of a cancelled request still goes back
  EXPECT_EQ(STREAM_get(h), nullptr);
  c = STREAM_get(audio);  // request 2's end chunk
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(Le32(c), kEnd);
  STREAM_release(audio, c);
  EXPECT_EQ(h->stream->bufferusage, 0);

  // A tap whose next chunk lies before the range keeps it; the range's go.
  const int r3 = STREAM_queuemem(h, one.Bytes().data(), static_cast<int>(one.Bytes().size()), kEnd);
  const int r4 = STREAM_queuemem(h, two.Bytes().data(), static_cast<int>(two.Bytes().size()), kEnd);
  ASSERT_NE(r3, 0);
  STREAM_cancelrequest(h, r4);
  std::vector<std::uint32_t> video;
  while (STREAMCHUNKHDR* v = STREAM_get(h)) {
    video.push_back(Le32(reinterpret_cast<unsigned char*>(v) + 4));
    STREAM_release(h, v);
  }
  EXPECT_EQ(video, (std::vector<std::uint32_t>{108, 108}));
  std::vector<std::uint32_t> sound;
  while (STREAMCHUNKHDR* v = STREAM_get(audio)) {
    sound.push_back(Le32(v));
    STREAM_release(audio, v);
  }
  EXPECT_EQ(sound, (std::vector<std::uint32_t>{TypeOf(kAudio, 2), kEnd}));
  EXPECT_EQ(h->stream->bufferusage, 0);
  STREAM_cancelrequest(h, r4);  // gone: nothing happens
  STREAM_cancelrequest(h, 12345);
}

TEST_F(SarnStream, KillEmptiesAStoppedStream) {
  STREAMHANDLE h = Make(6144);
  Source big;
  for (int i = 0; i < 30; ++i) big.Add(kVideo, 992);
  big.End();
  ASSERT_NE(STREAM_queuemem(h, big.Bytes().data(), static_cast<int>(big.Bytes().size()), kEnd), 0);
  ASSERT_NE(STREAM_queuemem(h, big.Bytes().data(), static_cast<int>(big.Bytes().size()), kEnd), 0);
  ASSERT_EQ(STREAM_state(h), STREAM_STOPPED);
  STREAMCHUNKHDR* held = STREAM_get(h);
  ASSERT_NE(held, nullptr);
  STREAMHEADERtag& s = *h->stream;
  unsigned char* const bufferstart = s.bufferstart;
  unsigned char* const datastart = s.datastart;
  unsigned char* const datatail = s.datatail;
  ASSERT_NE(datatail, bufferstart);
  ASSERT_NE(reinterpret_cast<std::uintptr_t>(datatail) % 32, 0u);
  STREAM_kill(h);
  EXPECT_EQ(STREAM_state(h), STREAM_IDLE);
  // The tail is not at the ring's start: the ring stays where it is and the
  // last chunk is padded so that the next read lands on a 32-byte boundary.
  EXPECT_EQ(s.bufferstart, bufferstart);
  EXPECT_EQ(s.datastart, datastart);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(s.datatail) % 32, 0u);
  EXPECT_GT(s.datatail, datatail);
  EXPECT_LT(s.datatail, datatail + 32);
  EXPECT_EQ(STREAM_gettable(h), 0);
  EXPECT_EQ(h->stream->bufferusage, 0);
  EXPECT_EQ(STREAM_get(h), nullptr);
  EXPECT_TRUE(STREAM_isendofstream(h));
  STREAM_release(h, held);  // freed by the kill already
  EXPECT_EQ(h->stream->bufferusage, 0);
  // Afterwards the stream goes on behind the padded chunk.
  Source small;
  small.Add(kVideo, 64).End();
  ASSERT_NE(STREAM_queuemem(h, small.Bytes().data(), static_cast<int>(small.Bytes().size()), kEnd), 0);
  std::vector<std::vector<Received>> got;
  ASSERT_TRUE(Drain(h, 1, &got));
  ExpectChunks(got[0], small.chunks);
}

class SarnStreamMem : public SarnStream {
 protected:
  void SetUp() override {
    SarnStream::SetUp();
    Source s;
    for (int i = 0; i < 20; ++i) s.Add(kVideo, 1000);
    s.End();
    m_mem.AddFile("movie", s.Bytes());
    m_mem.AddFile("x", sarntest::FileBytes(16));
    m_chunks = s.chunks;
  }
  std::vector<Source::Chunk> m_chunks;
};

TEST_F(SarnStreamMem, GreedyStreamsReadAtTheHighPriority) {
  // Which runs first on the device: the stream's open, or another open at 100?
  const struct {
    const char* what;
    bool greedyBefore, greedyAfter;
    const char* first;
  } cases[] = {
      {"not greedy: opens at 150", false, false, "mem:/x"},
      {"greedy at the start: opens at 50", true, false, "mem:movie"},
      {"made greedy while queued: raised to 50", false, true, "mem:movie"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    STREAMHANDLE h = Make(8000);
    if (c.greedyBefore) STREAM_setgreedylevel(h, 1000);
    EXPECT_EQ(h->stream->greedystate, c.greedyBefore ? 1 : 0);
    m_mem.CloseGate();
    const int blockerHandle = FILESYS_opensync("mem:x", 1, 100);
    unsigned char b[4];
    const int blocker = FILESYS_read(blockerHandle, 0, b, 4, 10, nullptr);
    ASSERT_TRUE(m_mem.WaitEntered(1));
    m_mem.ClearLog();
    ASSERT_NE(STREAM_queuefile(h, "mem:movie", 0, kEnd), 0);
    const int other = FILESYS_open("mem:/x", 1, 100, nullptr);
    if (c.greedyAfter) {
      STREAM_setgreedylevel(h, 1000);
      EXPECT_EQ(h->stream->greedystate, 1);
    }
    m_mem.OpenGate();
    ASSERT_EQ(FILESYS_waitop(other), 1);
    FILESYS_closesync(static_cast<int>(FILESYS_completeop64(other)), 100);
    FILESYS_waitop(blocker);
    FILESYS_completeop64(blocker);
    std::vector<std::vector<Received>> got;
    ASSERT_TRUE(Drain(h, 1, &got));
    ExpectChunks(got[0], m_chunks);
    const auto opened = m_mem.Opened();
    ASSERT_GE(opened.size(), 2u);
    EXPECT_EQ(opened[0], c.first);
    STREAM_destroy(h);
    FILESYS_closesync(blockerHandle, 100);
    EXPECT_EQ(m_mem.OpenCount(), 0);
    m_mem.ClearLog();
  }
}

TEST_F(SarnStreamMem, BufferedAmountMovesTheGreedyState) {
  STREAMHANDLE h = Make(30000);
  STREAM_setgreedylevel(h, 5000);
  EXPECT_EQ(h->stream->greedystate, 1);
  ASSERT_NE(STREAM_queuefile(h, "mem:movie", 0, kEnd), 0);
  ASSERT_TRUE(WaitFor([&] { return Peek(h, [](auto& s) { return s.bufferusage; }) >= 5000; }));
  EXPECT_EQ(Peek(h, [](auto& s) { return s.greedystate; }), 0);
  std::vector<std::vector<Received>> got;
  ASSERT_TRUE(Drain(h, 1, &got));
  ExpectChunks(got[0], m_chunks);
  EXPECT_EQ(Peek(h, [](auto& s) { return s.greedystate; }), 1);  // drained below the level again
  STREAM_destroy(h);
}

TEST_F(SarnStreamMem, KillWhileReadingGoesIdleWhenTheReadLands) {
  STREAMHANDLE h = Make(8000);
  m_mem.CloseGate();
  ASSERT_NE(STREAM_queuefile(h, "mem:movie", 0, kEnd), 0);
  ASSERT_TRUE(m_mem.WaitEntered(1));
  STREAM_kill(h);
  EXPECT_EQ(STREAM_state(h), STREAM_RUNNING);
  m_mem.OpenGate();
  EXPECT_TRUE(WaitFor([&] { return STREAM_state(h) == STREAM_IDLE; }));
  EXPECT_EQ(STREAM_get(h), nullptr);
  EXPECT_TRUE(STREAM_isendofstream(h));
  EXPECT_EQ(m_mem.Reads().size(), 1u);
  STREAM_destroy(h);
}

TEST_F(SarnStreamMem, DestroyWaitsForTheReadInFlightAndClosesTheFile) {
  STREAMHANDLE h = Make(8000);
  m_mem.CloseGate();
  ASSERT_NE(STREAM_queuefile(h, "mem:movie", 0, kEnd), 0);
  ASSERT_TRUE(m_mem.WaitEntered(1));
  std::atomic<bool> destroyed{false};
  std::thread destroyer([&] {
    STREAM_destroy(h);
    destroyed = true;
  });
  m_mem.OpenGate();
  destroyer.join();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(m_mem.OpenCount(), 0);
  // A destroyed stream's handle does nothing.
  EXPECT_EQ(STREAM_get(h), nullptr);
  EXPECT_EQ(STREAM_state(h), 0);
  EXPECT_EQ(STREAM_queuefile(h, "mem:movie", 0, kEnd), 0);
  EXPECT_EQ(STREAM_gettable(h), 0);
}

// A file stream stopped right after its incomplete chunk moved to the ring's
// start (shifted so the next disc read lands aligned): the kill returns the
// ring's start and the tail to the first byte, and keeps what is held.
TEST_F(SarnStreamMem, KillAtTheRingsStartReturnsItToTheFirstByte) {
  // Chunks of 1000 bytes read in blocks of 2048: three blocks hold six
  // chunks and 144 bytes of the seventh, too little room is left for a
  // fourth, and the 144 bytes move to 16 bytes past the ring's first byte.
  Source thousands;
  for (int i = 0; i < 20; ++i) thousands.Add(kVideo, 992);
  thousands.End();
  m_mem.AddFile("thousands", thousands.Bytes());
  STREAMHANDLE h = Make(8000);
  ASSERT_NE(STREAM_queuefile(h, "mem:thousands", 0, kEnd), 0);
  ASSERT_TRUE(WaitFor([&] { return STREAM_state(h) == STREAM_STOPPED; }));
  // Two chunks consumed: room before the held ones for the move, not for a read.
  for (int i = 0; i < 2; ++i) {
    STREAMCHUNKHDR* c = STREAM_get(h);
    ASSERT_NE(c, nullptr);
    STREAM_release(h, c);
  }
  ASSERT_TRUE(WaitFor([&] { return STREAM_state(h) == STREAM_STOPPED; }));
  STREAMHEADERtag& s = *h->stream;
  ASSERT_EQ(s.datatail, s.bufferstart);
  ASSERT_NE(s.bufferstart, s.actualbufferstart);
  unsigned char* const datastart = s.datastart;
  STREAMCHUNKHDR* held = STREAM_get(h);
  ASSERT_NE(held, nullptr);
  STREAM_kill(h);
  EXPECT_EQ(STREAM_state(h), STREAM_IDLE);
  EXPECT_EQ(s.bufferstart, s.actualbufferstart);
  EXPECT_EQ(s.datatail, s.actualbufferstart);
  EXPECT_EQ(s.datastart, datastart);
  STREAM_release(h, held);
  ASSERT_NE(STREAM_queuefile(h, "mem:movie", 0, kEnd), 0);
  std::vector<std::vector<Received>> got;
  ASSERT_TRUE(Drain(h, 1, &got));
  ExpectChunks(got[0], m_chunks);
  STREAM_destroy(h);
}

TEST_F(SarnStreamMem, ACorruptSizeInAFileEndsTheRequestWithoutStalling) {
  ChunkFileWriter w;
  w.AddFilled(TypeOf(kVideo, 0), 500, 0).AddRaw(TypeOf(kVideo, 1), 3, nullptr, 0);
  std::vector<std::uint8_t> rest(20000, 0xAB);
  w.AddBytes(rest.data(), rest.size());
  m_mem.AddFile("corrupt", w.Bytes());
  STREAMHANDLE h = Make(6144);
  ASSERT_NE(STREAM_queuefile(h, "mem:corrupt", 0, kEnd), 0);
  ASSERT_NE(STREAM_queuefile(h, "mem:movie", 0, kEnd), 0);
  std::vector<std::vector<Received>> got;
  ASSERT_TRUE(Drain(h, 1, &got));
  ASSERT_GE(got[0].size(), 2u);
  EXPECT_EQ(got[0][0].type, TypeOf(kVideo, 0));
  EXPECT_EQ(got[0][1].type, kEnd);
  const std::vector<Received> rest2(got[0].begin() + 2, got[0].end());
  ExpectChunks(rest2, m_chunks);
  STREAM_destroy(h);
}

}  // namespace
