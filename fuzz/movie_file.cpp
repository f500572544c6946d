// Fuzz target for the movie file reader and the movie playback library: the
// input is a movie file. The summary must account for every byte; the AV
// player then plays it from memory through the test decoder behind the VP6
// calls, asking for frames ahead of the decoder so that catch-up and key-frame
// skips run, and must give every block back.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "framework/modules/mirl/av_player.h"
#include "framework/modules/mirl/movie_file.h"
#include "framework/modules/sarngraph/shape/shape.h"
#include "moviecodec/vp6.h"
#include "platform/allocator/allocator.h"
#include "fuzz_check.h"

namespace {

using qmfuzz::Check;

int g_live = 0;

class Heap : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    ++g_live;
    return std::aligned_alloc(32, (size + 31) & ~std::size_t{31});
  }
  void Free(void* p, std::size_t) override {
    if (p != nullptr) --g_live;
    std::free(p);
  }
  int AddRef() override { return 2; }
  int Release() override { return 1; }
} g_heap;

void* Alloc(const char*, std::int32_t size, std::int32_t, std::int32_t, std::int32_t) {
  return g_heap.Alloc(static_cast<std::size_t>(size), KZ::TagValuePair());
}
void Free(void* p) { g_heap.Free(p, 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  MIRL::MovieFileSummary s;
  const char* error = nullptr;
  if (MIRL::SummarizeMovie(data, size, &s, &error)) {
    Check(s.header.rateDenominator != 0 && s.header.width != 0 && s.header.height != 0);
    Check(s.chunks == 1 + s.keyFrames + s.deltaFrames + s.sound + s.otherVideo + s.other);
    Check(s.largestFrame < size);
  } else {
    Check(error != nullptr);
  }
  if (size > 0x40000) return 0;

  MIRL::mirl_sys.AllocMemFunc = Alloc;
  MIRL::mirl_sys.FreeMemFunc = Free;
  SarnShape::GraphObject::SetAllocator(&g_heap);
  moviecodec::host::UseFakeDecoder(true);
  std::vector<std::uint8_t> movie(data, data + size);
  {
    MIRL::AV_PLAYER player;
    if (player.Init(reinterpret_cast<const char*>(movie.data()), static_cast<int>(movie.size()), 0x10000, 0, nullptr,
                    0, 0, 0, MIRL::FROM_MEM, MIRL::SOUND_OFF)) {
      MIRL::FRAME* f = player.GetFirstFrame(1, 40);
      for (int i = 0; f != nullptr && i < 64; ++i) {
        Check(f->m_FrameType == MIRL::FRAME_VP6 && f->m_Shp != nullptr);
        player.GetDecoder()->ReleaseFrame(f);
        f = player.GetFrame(static_cast<float>(player.GetCurFrame()) + 1.0f + static_cast<float>(i % 20));
      }
      if (f != nullptr) player.GetDecoder()->ReleaseFrame(f);
    }
  }
  Check(g_live == 0);
  return 0;
}
