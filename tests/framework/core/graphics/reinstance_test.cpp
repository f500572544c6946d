// The morph table: entries per geometry in slot order, geometries held once,
// a full or missing table refusing more with a report, lookups outside the
// filled slots answering null.
#include "framework/core/graphics/reinstance.h"

#include <gtest/gtest.h>

#include <string>

#include "framework/core/resource_handler.h"
#include "support/channel_reports.h"

namespace {

using TULM::Framework::ReInstance;

ZpGeometry* Geometry(int n) { return reinterpret_cast<ZpGeometry*>(static_cast<std::uintptr_t>(0x1000 * n)); }

TEST(ReInstance, AFullTableRefusesWithAReport) {
  qmtest::ChannelReports reports(PXD::CResourceHandler::ReportChannel());
  ReInstance table(2);
  EXPECT_FALSE(table.AddData(Geometry(1), 3));  // no table yet
  EXPECT_NE(std::string::npos, reports.text.find("table of 0 morphable geometries is full")) << reports.text;
  table.CheckArrayInit();
  EXPECT_TRUE(table.AddData(Geometry(1), 3));
  EXPECT_TRUE(table.AddData(Geometry(2), 0));
  EXPECT_TRUE(table.AddData(Geometry(1), 5));  // held already: kept as it was
  EXPECT_EQ(3, table.getData(Geometry(1))->m_numDMorphTargets);
  reports.text.clear();
  EXPECT_FALSE(table.AddData(Geometry(3), 4));
  EXPECT_NE(std::string::npos, reports.text.find("table of 2 morphable geometries is full")) << reports.text;
  EXPECT_EQ(2, table.m_lastArrayIndex);
  EXPECT_EQ(0, table.getIndex(Geometry(1)));
  EXPECT_EQ(1, table.getIndex(Geometry(2)));
  EXPECT_EQ(-1, table.getIndex(Geometry(3)));
  EXPECT_EQ(2, table.Size());
}

TEST(ReInstance, LookupsOutsideTheFilledSlotsAreNull) {
  ReInstance table(3);
  table.CheckArrayInit();
  ASSERT_TRUE(table.AddData(Geometry(1), 2));
  for (int index : {-1, 1, 2, 3, 100}) {
    SCOPED_TRACE(index);
    EXPECT_EQ(nullptr, table.getData(index));
  }
  EXPECT_EQ(nullptr, table.getData(Geometry(9)));
}

TEST(ReInstance, AmountsStartAtZeroAndSettingMarksTheMorph) {
  ReInstance table(1);
  table.CheckArrayInit();
  ASSERT_TRUE(table.AddData(Geometry(1), 3));
  TULM::Framework::RuntimeMorphData* e = table.getData(0);
  ASSERT_NE(nullptr, e);
  for (int j = 0; j < 3; ++j) {
    EXPECT_EQ(0.0f, e->m_pMorph[j]);
    EXPECT_FALSE(e->hasMorphChanged(j));
  }
  table.setNewMorphAmount(1, e, 0.5f);
  table.setNewMorphAmount(3, e, 9.0f);   // past the targets: ignored
  table.setNewMorphAmount(-1, e, 9.0f);  // ignored
  EXPECT_EQ(0.5f, e->m_pMorph[1]);
  EXPECT_TRUE(e->hasMorphChanged(1));
  EXPECT_FALSE(e->hasMorphChanged(0));
  EXPECT_FALSE(e->hasMorphChanged(2));
}

}  // namespace
