// The voice memory: every block lies in the second arena, where the voices'
// physical addresses exist; blocks are aligned, never overlap, are reused
// once freed, and a pointer of another heap is refused and left alone.
#include "sound/voice_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "console/os.h"

namespace {

using namespace Snd::VoiceMemory;

std::uintptr_t At(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(VoiceMemory, BlocksLieInTheSecondArenaAlignedAndApart) {
  struct Case {
    std::uint32_t size;
    std::uint32_t alignment;
    std::uintptr_t expectAlign;
  };
  const Case cases[] = {
      {1, 1, 16}, {100, 32, 32}, {4096, 64, 64}, {33, 48, 64}, {2 * 1024 * 1024 + 3, 32, 32},
  };
  const std::uint64_t before = BytesInUse();
  std::vector<std::pair<void*, std::uint32_t>> blocks;
  for (const Case& c : cases) {
    void* p = Alloc(c.size, c.alignment);
    ASSERT_NE(nullptr, p) << c.size;
    EXPECT_EQ(0u, At(p) % c.expectAlign) << c.size;
    EXPECT_TRUE(Owns(p));
    // The voices reach it by physical address: inside the second arena.
    EXPECT_GE(OSCachedToPhysical(p), 0x10000000u) << c.size;
    EXPECT_GE(OSCachedToPhysical(static_cast<char*>(p) + c.size - 1), 0x10000000u) << c.size;
    blocks.emplace_back(p, c.size);
  }
  for (std::size_t i = 0; i < blocks.size(); ++i)
    for (std::size_t j = i + 1; j < blocks.size(); ++j) {
      const std::uintptr_t a = At(blocks[i].first), b = At(blocks[j].first);
      EXPECT_TRUE(a + blocks[i].second <= b || b + blocks[j].second <= a) << i << " and " << j << " overlap";
    }
  for (auto& [p, size] : blocks) EXPECT_TRUE(Free(p));
  EXPECT_EQ(before, BytesInUse());
}

TEST(VoiceMemory, FreedBlocksAreReusedAndForeignPointersRefused) {
  void* a = Alloc(1000, 32);
  void* b = Alloc(1000, 32);
  void* c = Alloc(1000, 32);
  ASSERT_TRUE(a && b && c);
  const void* hi = OSGetMEM2ArenaHi();
  EXPECT_TRUE(Free(b));
  EXPECT_FALSE(Owns(b));
  EXPECT_FALSE(Free(b)) << "twice";
  void* again = Alloc(900, 32);
  EXPECT_EQ(b, again) << "the freed gap is taken first";
  EXPECT_EQ(hi, OSGetMEM2ArenaHi()) << "no new arena block for it";
  // A block of another heap, or the middle of a block, is not the voice memory's.
  void* other = std::malloc(64);
  EXPECT_FALSE(Owns(other));
  EXPECT_FALSE(Free(other));
  std::free(other);
  EXPECT_FALSE(Free(static_cast<char*>(a) + 16));
  EXPECT_TRUE(Owns(a));
  EXPECT_EQ(nullptr, Alloc(0, 32));
  EXPECT_FALSE(Free(nullptr));
  for (void* p : {a, again, c}) EXPECT_TRUE(Free(p));
}

TEST(VoiceMemory, TakeBlockLowersTheArenaTopOrRefuses) {
  const auto hi = At(OSGetMEM2ArenaHi());
  void* block = TakeBlock(1000);
  ASSERT_NE(nullptr, block);
  EXPECT_EQ(0u, At(block) % 64);
  EXPECT_EQ(At(block), At(OSGetMEM2ArenaHi()));
  EXPECT_LE(At(block) + 1000, hi);
  const std::uint64_t room = At(OSGetMEM2ArenaHi()) - At(OSGetMEM2ArenaLo());
  EXPECT_EQ(nullptr, TakeBlock(room + 1)) << "more than the arena holds";
  EXPECT_EQ(At(block), At(OSGetMEM2ArenaHi())) << "a refusal takes nothing";
  EXPECT_EQ(nullptr, TakeBlock(0));
}

}  // namespace
