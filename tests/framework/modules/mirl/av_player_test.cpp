// The AV player over a movie held in memory, decoded by the test decoder
// behind the VP6 calls (each frame fills the planes with its first three
// bytes): the first frame in the bordered planes, catch-up by one dropped
// frame and by a skip to the next key frame, chunks that are no codec
// chunks, refused headers, an empty frame pool, and the clock's speed.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include "console/host.h"
#include "framework/modules/mirl/av_player.h"
#include "framework/modules/mirl/vp6_codec.h"
#include "framework/modules/sarngraph/shape/shape.h"
#include "moviecodec/vp6.h"
#include "platform/allocator/allocator.h"
#include "writers/movie_writer.h"

namespace {

using quillmoor::writers::MovieHeaderDesc;
using quillmoor::writers::MovieWriter;

constexpr int kWidth = 64;
constexpr int kHeight = 48;

class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    ++live;
    return std::aligned_alloc(32, (size + 31) & ~std::size_t{31});
  }
  void Free(void* p, std::size_t) override {
    if (p != nullptr) --live;
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int refs = 1;
  int live = 0;
};

MallocAllocator g_heap;

void* TestAlloc(const char*, MIRL::s32 size, MIRL::s32, MIRL::s32, MIRL::s32) {
  return g_heap.Alloc(static_cast<std::size_t>(size), KZ::TagValuePair());
}
void TestFree(void* p) { g_heap.Free(p, 0); }

// A movie whose frame i shows luma i: key frames every `keyEvery` frames,
// with a chunk of another video kind and an undelivered chunk after frame 1.
std::vector<std::uint8_t> MakeMovie(int frames, int keyEvery, MovieHeaderDesc header = {kWidth, kHeight, 30, 1}) {
  MovieWriter w;
  w.Header(header);
  for (int i = 0; i < frames; ++i) {
    const auto y = static_cast<std::uint8_t>(i);
    if (i % keyEvery == 0) {
      w.KeyFrame(MovieWriter::FlatTestFrame(y, 100, 200));
    } else {
      w.DeltaFrame(MovieWriter::FlatTestFrame(y, 100, 200));
    }
    if (i == 1) w.Chunk(0x4D587978, {9, 9, 9}).Chunk(0x41424344, {7, 7, 7});
  }
  return w.Bytes();
}

// Luma of the picture's first visible pixel.
int LumaOf(MIRL::FRAME* f) {
  SarnShape::TextureElement* t = f->m_Shp->GetTexture();
  const auto* data = static_cast<const std::uint8_t*>(t->GetData());
  if (data == nullptr) return -1;
  return data[VP6_LUMA_BORDER * (t->GetWidth() + 2 * VP6_LUMA_BORDER) + VP6_LUMA_BORDER];
}

class AvPlayer : public ::testing::Test {
 protected:
  void SetUp() override {
    MIRL::mirl_sys.AllocMemFunc = TestAlloc;
    MIRL::mirl_sys.FreeMemFunc = TestFree;
    SarnShape::GraphObject::SetAllocator(&g_heap);
    moviecodec::host::UseFakeDecoder(true);
    console::host::SetClockMode(console::host::ClockMode::Virtual);
  }
  void TearDown() override {
    player.reset();
    moviecodec::host::UseFakeDecoder(false);
    console::host::SetClockMode(console::host::ClockMode::Real);
    EXPECT_EQ(g_heap.live, 0);
  }
  MIRL::AV_PLAYER* Open(const std::vector<std::uint8_t>& movie) {
    m_movie = movie;
    player = std::make_unique<MIRL::AV_PLAYER>();
    EXPECT_TRUE(player->Init(reinterpret_cast<const char*>(m_movie.data()), static_cast<int>(m_movie.size()),
                             0x10000, 0, nullptr, 0, 0, 0, MIRL::FROM_MEM, MIRL::SOUND_ON));
    return player.get();
  }
  std::vector<std::uint8_t> m_movie;
  std::unique_ptr<MIRL::AV_PLAYER> player;
};

TEST_F(AvPlayer, FirstFrameIsDecodedIntoTheBorderedPlanesAndPlaysSilently) {
  MIRL::AV_PLAYER* p = Open(MakeMovie(4, 30));
  MIRL::FRAME* f = p->GetFirstFrame(1, 40);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->m_FrameType, MIRL::FRAME_VP6);
  SarnShape::TextureElement* t = f->m_Shp->GetTexture();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->GetKind(), SarnShape::GSH_YV12);
  EXPECT_EQ(t->GetWidth(), kWidth);
  EXPECT_EQ(t->GetHeight(), kHeight);
  EXPECT_EQ(t->GetDataSize(), (kWidth + 96) * (kHeight + 96) * 3 / 2);
  EXPECT_EQ(LumaOf(f), 0);
  EXPECT_FLOAT_EQ(p->GetDecoder()->GetFrameRate(), 30.0f);
  // The sound library is not running: the timer is the clock.
  EXPECT_EQ(p->GetSoundMode(), MIRL::SOUND_OFF);
  EXPECT_TRUE(p->IsAudioFinished());
  p->GetDecoder()->ReleaseFrame(f);
  // The header counts as a chunk: header and frame 0 make 2.
  EXPECT_EQ(p->GetCurFrame(), 2u);
  MIRL::FRAME* next = p->GetFrame(3.0f);
  ASSERT_NE(next, nullptr);
  EXPECT_EQ(LumaOf(next), 1);
}

TEST_F(AvPlayer, FallingBehindDropsAFrameOrSkipsToTheNextKeyFrame) {
  struct Case {
    const char* name;
    float goalAhead;   // beyond the decoder's frame count
    int luma;          // frame shown
    int skips;         // key-frame skips counted
  } const cases[] = {
      {"on time", 1, 1, 0},
      {"three behind drops one", 3, 2, 0},
      {"sixteen behind drops one", 16, 2, 0},
      {"seventeen behind skips", 18, 10, 1},
      {"twenty behind skips", 20, 10, 1},
  };
  for (const Case& c : cases) {
    MIRL::AV_PLAYER* p = Open(MakeMovie(25, 10));
    MIRL::FRAME* first = p->GetFirstFrame(1, 40);
    ASSERT_NE(first, nullptr) << c.name;
    p->GetDecoder()->ReleaseFrame(first);
    const float goal = static_cast<float>(p->GetCurFrame()) + c.goalAhead;
    MIRL::FRAME* f = p->GetFrame(goal);
    ASSERT_NE(f, nullptr) << c.name;
    EXPECT_EQ(LumaOf(f), c.luma) << c.name;
    EXPECT_EQ(MIRL_global_VP6_skipK, c.skips) << c.name;
    EXPECT_EQ(MIRL_global_VP6_skipK_frameNo, c.skips != 0 ? static_cast<int>(goal) : -1) << c.name;
    p->GetDecoder()->ReleaseFrame(f);
    player.reset();
  }
}

TEST_F(AvPlayer, PlaysEveryFrameToTheEndPastChunksOfOtherKinds) {
  MIRL::AV_PLAYER* p = Open(MakeMovie(6, 3));
  MIRL::FRAME* f = p->GetFirstFrame(1, 40);
  std::vector<int> shown;
  while (f != nullptr) {
    shown.push_back(LumaOf(f));
    p->GetDecoder()->ReleaseFrame(f);
    f = p->GetFrame(static_cast<float>(p->GetCurFrame()) + 1);
  }
  EXPECT_EQ(shown, (std::vector<int>{0, 1, 2, 3, 4, 5}));
}

TEST_F(AvPlayer, RefusedHeadersGiveNoFrame) {
  MovieHeaderDesc zeroDen{kWidth, kHeight, 30, 0};
  MovieHeaderDesc oddWidth{kWidth + 1, kHeight, 30, 1};  // the decoder takes even sizes only
  MovieHeaderDesc tooWide{4096, kHeight, 30, 1};          // VP6 codes at most 255 macroblocks a side
  MovieHeaderDesc tooHigh{kWidth, 0xFFFE, 30, 1};
  for (const MovieHeaderDesc& h : {zeroDen, oddWidth, tooWide, tooHigh}) {
    MIRL::AV_PLAYER* p = Open(MakeMovie(3, 10, h));
    EXPECT_EQ(p->GetFirstFrame(1, 40), nullptr);
    EXPECT_EQ(p->GetFrame(5.0f), nullptr);
    player.reset();
  }
  // Frames with no header before them choose no codec.
  MovieWriter w;
  w.KeyFrame(MovieWriter::FlatTestFrame(1, 2, 3)).Header({kWidth, kHeight, 30, 1});
  EXPECT_EQ(Open(w.Bytes())->GetFirstFrame(1, 40), nullptr);
}

TEST_F(AvPlayer, AnEmptyFramePoolStopsDecodingUntilAFrameIsReleased) {
  MIRL::AV_PLAYER* p = Open(MakeMovie(5, 10));
  // At most 0 outstanding: a pool of one frame.
  MIRL::FRAME* first = p->GetFirstFrame(0, 40);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(p->GetFrame(static_cast<float>(p->GetCurFrame()) + 1), nullptr);
  p->GetDecoder()->ReleaseFrame(first);
  MIRL::FRAME* f = p->GetFrame(static_cast<float>(p->GetCurFrame()) + 1);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(LumaOf(f), 2);  // frame 1 went with the refused call
  p->GetDecoder()->ReleaseFrame(f);
}

TEST_F(AvPlayer, TheClockFollowsTheSpeedAndDecodeTimeFollowsTheClock) {
  MIRL::AV_PLAYER* p = Open(MakeMovie(40, 10));
  MIRL::FRAME* first = p->GetFirstFrame(1, 0);
  ASSERT_NE(first, nullptr);
  const auto ms = [](std::uint64_t n) { return n * (OS_BUS_CLOCK / 4000); };
  EXPECT_EQ(p->SyncedAudioTime(), 0u);
  EXPECT_FALSE(p->IsTimeForDecode());
  console::host::AdvanceClock(ms(100));
  EXPECT_EQ(p->SyncedAudioTime(), 100u);
  // 100 ms at 30 per second: frame 3 is due, the decoder stands at 2.
  EXPECT_TRUE(p->IsTimeForDecode());
  EXPECT_FLOAT_EQ(p->GetGoalFrame(), 3.0f);
  p->Pause();
  console::host::AdvanceClock(ms(500));
  EXPECT_EQ(p->SyncedAudioTime(), 100u);
  p->SetSpeed(0x8000);  // limited to 4x
  EXPECT_EQ(p->m_MSTimer->m_Speed, MIRL::kMovieSpeedMax);
  console::host::AdvanceClock(ms(50));
  EXPECT_EQ(p->SyncedAudioTime(), 300u);
  p->UnPause();
  console::host::AdvanceClock(ms(10));
  EXPECT_EQ(p->SyncedAudioTime(), 310u);
  p->GetDecoder()->ReleaseFrame(first);
}

}  // namespace

namespace {

// The real decoder behind the VP6 calls, on key frames of flat blocks from
// the writer: every frame decodes, the planes are flat inside and out to the
// repeated borders, and frames of another quantizer decode to another colour.
class AvPlayerRealDecoder : public AvPlayer {
 protected:
  void SetUp() override {
    AvPlayer::SetUp();
    moviecodec::host::UseFakeDecoder(false);
  }
};

struct Planes {
  int y, u, v;
  bool flat;
};

Planes Inspect(MIRL::FRAME* f) {
  SarnShape::TextureElement* t = f->m_Shp->GetTexture();
  const auto* b = static_cast<const std::uint8_t*>(t->GetData());
  const int w = t->GetWidth(), h = t->GetHeight();
  const int ys = w + 2 * VP6_LUMA_BORDER, cs = ys / 2;
  const int ySize = ys * (h + 2 * VP6_LUMA_BORDER), cSize = cs * (h / 2 + 2 * VP6_CHROMA_BORDER);
  Planes p{b[0], b[ySize], b[ySize + cSize], true};
  for (int i = 0; i < ySize; ++i) p.flat = p.flat && b[i] == p.y;
  for (int i = 0; i < cSize; ++i) p.flat = p.flat && b[ySize + i] == p.u && b[ySize + cSize + i] == p.v;
  return p;
}

TEST_F(AvPlayerRealDecoder, WriterKeyFramesDecodeIntoFlatPlanes) {
  MovieWriter w;
  w.Header({kWidth, kHeight, 30, 1, 3});
  w.KeyFrame(MovieWriter::Vp6FlatKeyFrame(kWidth, kHeight, 63));
  w.DeltaFrame(MovieWriter::Vp6FlatKeyFrame(kWidth, kHeight, 0));
  w.KeyFrame(MovieWriter::Vp6FlatKeyFrame(kWidth, kHeight, 63));
  MIRL::AV_PLAYER* p = Open(w.Bytes());
  std::vector<Planes> got;
  for (MIRL::FRAME* f = p->GetFirstFrame(1, 40); f != nullptr;
       f = p->GetFrame(static_cast<float>(p->GetCurFrame()) + 1)) {
    got.push_back(Inspect(f));
    p->GetDecoder()->ReleaseFrame(f);
  }
  ASSERT_EQ(got.size(), 3u);
  for (const Planes& g : got) {
    EXPECT_TRUE(g.flat);
    EXPECT_EQ(g.y, 128);
    EXPECT_EQ(g.u, g.v);
  }
  EXPECT_EQ(got[0].u, got[2].u);
  EXPECT_NE(got[0].u, got[1].u);  // another quantizer, another chroma
}

}  // namespace
