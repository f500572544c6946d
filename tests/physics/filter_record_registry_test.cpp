#include "physics/filter_record_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "physics/collision_filter.h"

namespace {

using TULM::Havok::FilterRecordRegistry;
using TULM::Havok::kFilterFormCollidable;
using TULM::Havok::kFilterFormDetailed;
using TULM::Havok::kFilterFormMaterial;

TEST(FilterRecordRegistry, HandlesResolveUnderTheirTagUntilRemoved) {
  FilterRecordRegistry registry;
  int a = 0, b = 0;
  const unsigned int ha = registry.Add(kFilterFormDetailed, &a);
  const unsigned int hb = registry.Add(kFilterFormMaterial, &b);
  ASSERT_NE(0u, ha);
  ASSERT_NE(0u, hb);
  EXPECT_EQ(0u, ha & 0xC0000000u);  // fits under the tag bits
  EXPECT_EQ(&a, registry.Find(kFilterFormDetailed | ha));
  EXPECT_EQ(&b, registry.Find(kFilterFormMaterial | hb));
  // Another form's tag over a live handle names nothing.
  EXPECT_EQ(nullptr, registry.Find(kFilterFormCollidable | ha));
  EXPECT_EQ(nullptr, registry.Find(kFilterFormMaterial | ha));
  EXPECT_EQ(nullptr, registry.Find(kFilterFormDetailed));  // handle 0
  EXPECT_EQ(nullptr, registry.Find(kFilterFormDetailed | 0x3FFFFu));  // never handed out
  EXPECT_EQ(2u, registry.Size());

  registry.Remove(ha);
  EXPECT_EQ(nullptr, registry.Find(kFilterFormDetailed | ha));
  registry.Remove(ha);  // stale: reported, nothing changes
  EXPECT_EQ(1u, registry.Size());
  EXPECT_EQ(&b, registry.Find(kFilterFormMaterial | hb));
}

// A freed slot waits behind many others, so a stale word is not taken for
// the next record, and a reused slot comes back under a new generation.
TEST(FilterRecordRegistry, StaleHandlesStayStaleAcrossReuse) {
  FilterRecordRegistry registry;
  int x = 0;
  const unsigned int first = registry.Add(kFilterFormDetailed, &x);
  registry.Remove(first);
  std::vector<unsigned int> handles;
  for (unsigned int i = 0; i < 3 * FilterRecordRegistry::kMinimumFree; ++i) {
    const unsigned int h = registry.Add(kFilterFormDetailed, &x);
    ASSERT_NE(first, h);
    handles.push_back(h);
    EXPECT_EQ(nullptr, registry.Find(kFilterFormDetailed | first));
  }
  // Churn a stack object's worth of handles: the first slot's record never
  // answers the first word.
  for (int round = 0; round < 5000; ++round) {
    const unsigned int h = registry.Add(kFilterFormDetailed, &x);
    ASSERT_NE(0u, h);
    EXPECT_NE(first, h);
    registry.Remove(h);
  }
  EXPECT_EQ(nullptr, registry.Find(kFilterFormDetailed | first));
  EXPECT_EQ(handles.size(), registry.Size());
}

// Far more records than the kit's old table of 4,095; a full registry
// refuses (reported) and recovers when one is freed.
TEST(FilterRecordRegistry, RoomForAMillionRecords) {
  auto registry = std::make_unique<FilterRecordRegistry>();
  int x = 0;
  unsigned int last = 0;
  for (unsigned int i = 0; i < FilterRecordRegistry::kCapacity; ++i) {
    last = registry->Add(kFilterFormCollidable, &x);
    if (last == 0) FAIL() << "refused at " << i;
  }
  EXPECT_EQ(FilterRecordRegistry::kCapacity, registry->Size());
  EXPECT_EQ(0u, registry->Add(kFilterFormCollidable, &x));
  registry->Remove(last);
  const unsigned int again = registry->Add(kFilterFormCollidable, &x);
  ASSERT_NE(0u, again);
  EXPECT_NE(last, again);
  EXPECT_EQ(nullptr, registry->Find(kFilterFormCollidable | last));
  EXPECT_EQ(&x, registry->Find(kFilterFormCollidable | again));
}

}  // namespace
