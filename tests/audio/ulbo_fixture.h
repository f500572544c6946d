#pragma once
// The interface registry initialised over a counting allocator, with tables
// built by the project's interface table writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "audio/ulbo.h"
#include "writers/module_bank_writer.h"

namespace ulbo_test {

namespace W = quillmoor::writers;

// Counts live blocks; honours the alignment tag.
class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    const KZ::Allocator::TagRequest r = KZ::Allocator::ReadTagList(tags, 16);
    if (failNext) {
      failNext = false;
      return nullptr;
    }
    ++live;
    return std::aligned_alloc(r.alignment, (size + r.alignment - 1) / r.alignment * r.alignment);
  }
  void Free(void* p, std::size_t) override {
    if (p == nullptr) return;
    --live;
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int live = 0;
  int refs = 1;
  bool failNext = false;
};

// One table's bytes kept at a stable address.
struct Table {
  explicit Table(const W::InterfaceTableDesc& d) : bytes(W::WriteInterfaceTable(d)) {}
  void* data() { return bytes.data(); }
  std::vector<std::uint8_t> bytes;
};

inline Ulbo::InterfaceId Id(const char* name, const char* table = "sample") {
  return Ulbo::InterfaceId{name, W::InterfaceChecksum(table), W::InterfaceChecksum(name)};
}

class UlboFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(Ulbo::System::SetAllocator(&allocator_), 0);
    ASSERT_EQ(Ulbo::System::Init(), 0);
  }
  void TearDown() override {
    Ulbo::System::Restore();
    EXPECT_EQ(allocator_.live, 0);
  }
  CountingAllocator allocator_;
};

}  // namespace ulbo_test
