#include "physics/filter_record_registry.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "physics/collidable_info.h"
#include "physics/collision_filter.h"
#include "physics/kz_material.h"
#include "support/channel_reports.h"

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

TEST(FilterRecordRegistry, AWordOutlivingItsRecordIsReportedAndReadsAsZero) {
  using namespace TULM::Havok;
  CollisionFilter filter;
  struct Case {
    const char* what;
    unsigned int word;
  };
  std::vector<Case> cases;
  {
    const DetailedFilterInfo detailed(LAYER_NPC, 0x55, 0x2, 0x1, nullptr, 0);
    CollidableInfo record;
    record.m_detailedFilterInfo = DetailedFilterInfo(LAYER_CAMERA, 0x66, 0x4, 0x2, nullptr, 0);
    KZMaterial material(1, 0x8);
    cases = {{"a detailed record", CalcFilterInfo(detailed)},
             {"a collidable record", AsFilterInfo(&record)},
             {"a material", AsFilterInfo(&material)}};
    for (const Case& c : cases) EXPECT_NE(nullptr, FilterRecordRegistry::Get().Find(c.word)) << c.what;
  }
  for (const Case& c : cases) {
    qmtest::ChannelReports reports(FilterRecordRegistry::ReportChannel());
    // Read as the plain word 0: no layer, no entity, all flags, mask bit 0,
    // and it collides with everything.
    EXPECT_EQ(0u, CollisionFilter::GetLayer(c.word)) << c.what;
    EXPECT_EQ(0u, CollisionFilter::GetEntityId(c.word)) << c.what;
    EXPECT_EQ(0xFFFFFFFFu, CollisionFilter::GetMaterialFlags(c.word)) << c.what;
    EXPECT_EQ(1u, CollisionFilter::GetMaterialMask(c.word)) << c.what;
    EXPECT_EQ(nullptr, CollisionFilter::QueryMaterial(c.word)) << c.what;
    EXPECT_EQ(nullptr, CollisionFilter::QueryDetailedFilterInfo(c.word)) << c.what;
    EXPECT_TRUE(filter.IsWorldCollisionEnabled(c.word, CalcFilterInfo(LAYER_WORLD, 0, 0))) << c.what;
    EXPECT_NE(std::string::npos, reports.text.find("names no live record")) << c.what << ": " << reports.text;
  }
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
