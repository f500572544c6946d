/*
 * Checks the random number plug-in against a second generator written independently in this test.
 * The fixture attaches the plug-in before the engine is opened, because registration is refused
 * while an instance is open, and then starts the engine so the generator's state exists. The tests
 * draw values, reseed and compare the sequences.
 */
#include "engine/core/random.h"

#include <array>
#include <cstdint>
#include <vector>

#include "engine_fixture.h"

namespace {

using enginetest::EngineInitTest;

// A reference generator written with indices instead of the plug-in's
// pointers: the front word and the rear word three places behind it.
class ReferenceRandom {
 public:
  explicit ReferenceRandom(std::uint32_t seed) {
    s_[0] = seed;
    // Each word follows from the one before it, so the seed decides the whole state. The added
    // constant keeps a seed of 0 from leaving every word zero.
    for (int i = 1; i < 31; ++i) s_[i] = s_[i - 1] * 1103515245u + 12345u;
    // Drops 310 values, ten full passes over the 31 words.
    for (int i = 0; i < 310; ++i) Next();
  }
  std::uint32_t Next() {
    // Adding 28 modulo 31 is the same as stepping back 3: front 3 reads word 0, and front 0 reads
    // word 28.
    s_[front_] += s_[(front_ + 28) % 31];
    // Dropping the low bit keeps results below 2 to the 31st, while the stored word keeps all 32
    // bits.
    const std::uint32_t v = s_[front_] >> 1;
    front_ = (front_ + 1) % 31;
    return v;
  }

 private:
  std::array<std::uint32_t, 31> s_{};
  int front_ = 3;
};

class RandomTest : public EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ASSERT_EQ(1, ZpRandomPluginAttach());
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }
  // Draws advance the plug-in's shared state, so two calls in a row continue one sequence.
  static std::vector<std::uint32_t> Draw(int n) {
    std::vector<std::uint32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(ZpRandom());
    return v;
  }
  int displayId_ = 0;
};

TEST_F(RandomTest, OpenSeedsWithTheFixedValue) {
  // Must come before any seeding, or it would not show the state left by the open.
  const auto afterOpen = Draw(100);
  ZpRandomSeed(0x9A319039u);
  EXPECT_EQ(afterOpen, Draw(100));
  ReferenceRandom reference(0x9A319039u);
  for (std::uint32_t v : afterOpen) EXPECT_EQ(reference.Next(), v);
}

TEST_F(RandomTest, ReseedingRestartsAndValuesStayBelow2To31) {
  for (std::uint32_t seed : {0u, 1u, 12345u, 0xFFFFFFFFu}) {
    ZpRandomSeed(seed);
    const auto first = Draw(1000);  // several wraps of the 31-word state
    ZpRandomSeed(seed);
    EXPECT_EQ(first, Draw(1000)) << seed;
    ReferenceRandom reference(seed);
    for (std::uint32_t v : first) {
      EXPECT_LT(v, 0x80000000u);
      EXPECT_EQ(reference.Next(), v) << seed;
    }
  }
  ZpRandomSeed(1);
  const auto one = Draw(8);
  ZpRandomSeed(2);
  EXPECT_NE(one, Draw(8));
}

TEST_F(RandomTest, StateComesFromTheEngineHeapAndIsFreedAtClose) {
  // The fixture's tear-down checks that every engine block came back.
  const std::int32_t offset = ZwEngineGetPluginOffset(zpID_RANDOMPLUGIN);
  ASSERT_GE(offset, 0);
  auto* g = reinterpret_cast<ZpRandomGlobals*>(reinterpret_cast<char*>(ZwEngineInstance) + offset);
  ASSERT_NE(nullptr, g->state);
  EXPECT_EQ(g->state + 31, g->end);
  ASSERT_EQ(1, ZwEngineStop());
}

}  // namespace
