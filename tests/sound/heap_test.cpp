// The library heap: first fit, records at the top, high water, the report.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "sound/snd_internal.h"

namespace {

// Runs the library heap inside memory the fixture owns, so block_ must outlive every use of
// sndgs.mm.
class SoundHeap : public ::testing::Test {
 protected:
  // The 16 spare bytes let the base be rounded up to a multiple of 16 with `size` bytes still
  // behind it. A second call starts a new heap, and pointers from the old one must not be used
  // again.
  void Make(std::size_t size) {
    block_.assign(size + 16, 0);
    auto base = (reinterpret_cast<std::uintptr_t>(block_.data()) + 15) & ~std::uintptr_t{15};
    SNDMEMI_init(reinterpret_cast<void*>(base), static_cast<std::int32_t>(size));
  }
  // block_ goes away with the fixture, so the global pointer is cleared rather than left dangling.
  void TearDown() override { sndgs.mm = nullptr; }
  std::vector<std::uint8_t> block_;
};

TEST_F(SoundHeap, AllocationsAreAlignedAndFirstFit) {
  Make(4096);
  SNDMEMSTATE* mm = sndgs.mm;
  const std::uint32_t end0 = mm->endaddr;
  void* a = SNDMEMI_allocz(1);
  EXPECT_EQ(a, mm->pheap);
  // Each record takes 8 bytes from the top, so endaddr moves down while the blocks fill upward
  // from pheap.
  EXPECT_EQ(mm->endaddr, end0 - 8);
  EXPECT_EQ(mm->r[0].size, 16);
  void* b = SNDMEMI_allocz(40);
  void* c = SNDMEMI_allocz(16);
  for (void* p : {a, b, c}) EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 16, 0u);
  EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 16);
  // The request for 40 bytes was rounded to 48, so the gap fits the next request exactly.
  SNDMEMI_free(b);
  EXPECT_EQ(SNDMEMI_allocz(48), b) << "the freed middle gap is taken again";
  SNDMEMI_free(static_cast<char*>(c) + 4);  // not the start of an allocation
  // Live allocations count downward: four taken and one freed give -3. The bad free above and the
  // second free of c leave the count alone.
  EXPECT_EQ(mm->nummallocs, -3);
  SNDMEMI_free(c);
  SNDMEMI_free(c);
  EXPECT_EQ(mm->nummallocs, -2);
}

TEST_F(SoundHeap, HighWaterAndExhaustion) {
  Make(1 << 20);
  EXPECT_EQ(SNDMEM_gethighwater(), 0);
  Make(4096);
  std::vector<void*> taken;
  while (void* p = SNDMEMI_allocz(256)) taken.push_back(p);
  EXPECT_GT(SNDMEM_gethighwater(), 80);
  EXPECT_EQ(SNDMEMI_allocz(4096), nullptr);
  for (void* p : taken) SNDMEMI_free(p);
  EXPECT_GT(SNDMEM_gethighwater(), 80) << "the low mark stays";
}

TEST_F(SoundHeap, RecordTableNeverGrowsIntoAnAllocation) {
  Make(2048);
  // A big block low, a small one at the top, then many small ones in the
  // freed low space: the records must stop short of the top block.
  void* low = SNDMEMI_allocz(1600);
  // First fit works upward, so the last block obtained is the one nearest the records.
  void* top = nullptr;
  while (void* p = SNDMEMI_allocz(16)) top = p;
  ASSERT_NE(top, nullptr);
  std::memset(top, 0xAB, 16);
  // This opens 1600 bytes, room for 100 blocks of 16, whose records would need up to 800 bytes at
  // the top.
  SNDMEMI_free(low);
  while (SNDMEMI_allocz(16)) {
  }
  const auto* bytes = static_cast<const std::uint8_t*>(top);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(bytes[i], 0xAB);
}

TEST_F(SoundHeap, ReallocBufKeepsTheOldBufferWhenItCannotGrow) {
  Make(1024);
  void* buffer = nullptr;
  std::int32_t capacity = 0;
  ASSERT_TRUE(Snd::Util::ReallocBuf(&buffer, &capacity, 10, 4));
  EXPECT_EQ(capacity, 10);
  std::memset(buffer, 0x5A, 40);
  ASSERT_TRUE(Snd::Util::ReallocBuf(&buffer, &capacity, 15, 4));
  // Capacity counts elements, not bytes, and may exceed the request: 15 were asked for and 20
  // given.
  EXPECT_EQ(capacity, 20);
  // Byte 39 is the last of the old 10 * 4, so the whole content was carried over.
  EXPECT_EQ(static_cast<std::uint8_t*>(buffer)[39], 0x5A);
  void* before = buffer;
  EXPECT_FALSE(Snd::Util::ReallocBuf(&buffer, &capacity, 100000, 4));
  EXPECT_EQ(buffer, before);
  EXPECT_EQ(capacity, 20);
  EXPECT_EQ(static_cast<std::uint8_t*>(buffer)[0], 0x5A);
}

TEST_F(SoundHeap, ReportNeedsRoomAndListsTheAllocations) {
  Make(4096);
  SNDMEMI_allocz(32);
  char small[63];
  std::memset(small, 'x', sizeof small);
  // A refused buffer must stay unwritten. The full report below returns the same code, so only the
  // text tells the two apart.
  EXPECT_EQ(SNDMEM_report(small, sizeof small), SNDERR_GENERAL);
  EXPECT_EQ(small[0], 'x');
  char text[512] = {};
  // The console's memory display is not supported, so a full report is -6.
  EXPECT_EQ(SNDMEM_report(text, sizeof text), SNDERR_GENERAL);
  EXPECT_NE(std::strstr(text, "SND library main RAM heap map."), nullptr);
  EXPECT_NE(std::strstr(text, "addr: 0      size: 32"), nullptr);
  EXPECT_NE(std::strstr(text, "Total main RAM in use: 32"), nullptr);
}

}  // namespace
