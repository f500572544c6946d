// The morph table: entries per geometry in slot order, geometries held once,
// a full or missing table refusing more with a report, lookups outside the
// filled slots answering null; re-blending only the parts a changed morph
// touches, skipping a part whose material is excluded from morphing.
#include "framework/core/graphics/reinstance.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/core/geometry.h"
#include "framework/core/graphics/morph_target.h"
#include "framework/core/graphics/tulm_material.h"
#include "framework/core/resource_handler.h"
#include "support/channel_reports.h"
#include "writers/morph_target_writer.h"

namespace {

using TULM::Framework::ReInstance;

// Makes a distinct fake address for each number. The table tests use geometries only as keys, so
// nothing may be called on these that reads through the pointer; tests that blend use a real
// ZpGeometry.
ZpGeometry* Geometry(int n) { return reinterpret_cast<ZpGeometry*>(static_cast<std::uintptr_t>(0x1000 * n)); }

TEST(ReInstance, AFullTableRefusesWithAReport) {
  qmtest::ChannelReports reports(PXD::CResourceHandler::ReportChannel());
  ReInstance table(2);
  // The constructor only notes the capacity. Until CheckArrayInit makes the slots every add is
  // refused, and the report speaks of 0 geometries rather than 2.
  EXPECT_FALSE(table.AddData(Geometry(1), 3));  // no table yet
  EXPECT_NE(std::string::npos, reports.text.find("table of 0 morphable geometries is full")) << reports.text;
  table.CheckArrayInit();
  EXPECT_TRUE(table.AddData(Geometry(1), 3));
  EXPECT_TRUE(table.AddData(Geometry(2), 0));
  EXPECT_TRUE(table.AddData(Geometry(1), 5));  // held already: kept as it was
  // The second add of this geometry returned true but left its count at 3, not 5.
  EXPECT_EQ(3, table.getData(Geometry(1))->m_numDMorphTargets);
  reports.text.clear();
  EXPECT_FALSE(table.AddData(Geometry(3), 4));
  EXPECT_NE(std::string::npos, reports.text.find("table of 2 morphable geometries is full")) << reports.text;
  // Despite the name this is the number of filled slots, one more than the last index in use.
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
  // Slots 1 and 2 exist but are unfilled, 3 is the first past the capacity, and -1 and 100 lie
  // well outside.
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
  // This overload takes the position of a target within one entry. The one used in the tests below
  // takes a slider key and finds the targets itself.
  table.setNewMorphAmount(1, e, 0.5f);
  table.setNewMorphAmount(3, e, 9.0f);   // past the targets: ignored
  table.setNewMorphAmount(-1, e, 9.0f);  // ignored
  EXPECT_EQ(0.5f, e->m_pMorph[1]);
  EXPECT_TRUE(e->hasMorphChanged(1));
  EXPECT_FALSE(e->hasMorphChanged(0));
  EXPECT_FALSE(e->hasMorphChanged(2));
}


// A geometry of three materials (the middle one excluded from morphing) over
// materials whose game data lies in the test's own bytes.
class Reblend : public ::testing::Test {
 protected:
  // Offset of the game data within the 128 bytes that stand for each material.
  static constexpr std::int32_t kDataAt = 64;

  void SetUp() override {
    // The offset is a global shared by all tests in the process, so it is saved here and put back
    // in TearDown.
    savedOffset_ = TULM::g_iTULMMaterialDataOffset;
    TULM::g_iTULMMaterialDataOffset = kDataAt;
    for (int m = 0; m < 3; ++m) materials_[m] = reinterpret_cast<ZpMaterial*>(bytes_[m]);
    // This flag is what excludes the middle material. Parts and materials pair up by position, so
    // it shuts out part 1.
    TULM::ZpTULMMaterialGetData(materials_[1])->uiFlags = 0x0020;
    geometry_.matList.materials = materials_;
    geometry_.matList.numMaterials = 3;
    geometry_.numVertices = 4;

    writers::MorphTargetChunkDesc d;
    d.numVertices = 4;
    d.keys = {0xAAAA, 0xBBBB, 0xAAAA};  // two targets under one slider
    auto part = [](std::vector<std::int32_t> vertices, std::vector<std::uint32_t> morphs,
                   std::vector<std::vector<writers::MorphEntryDesc>> entries) {
      writers::MorphPartDesc p;
      p.vertexIndices = std::move(vertices);
      p.morphIndices = std::move(morphs);
      p.entries = std::move(entries);
      return std::optional<writers::MorphPartDesc>(p);
    };
    // Part 0 has vertex 0, moved by targets 0 and 1; part 1 has vertex 1, moved by target 1; part
    // 2 has vertices 2 and 3, of which only vertex 2 is moved, by target 2. Each vertex has its
    // own list of entries, and the empty list belongs to vertex 3.
    d.parts = std::vector<std::optional<writers::MorphPartDesc>>{
        part({0}, {0, 1}, {{{{1, 0, 0}, {0, 1, 0}, 0, 0}, {{0, 1, 0}, {0, 0, 0}, 0, 1}}}),
        part({1}, {1}, {{{{5, 5, 5}, {0, 0, 0}, 1, 1}}}),  // excluded
        part({2, 3}, {2}, {{{{0, 0, 2}, {0, 0, 0}, 2, 2}}, {}}),
    };
    // Vertex i lies at (i, i, i), so element 3 * i + axis of the blended array starts as i.
    d.originalVertices = std::vector<float>{0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3};
    d.originalNormals = std::vector<float>(12, 0.0f);
    d.indexMapping = std::vector<std::int32_t>{0, 1, 2, 3};
    const std::vector<std::uint8_t> bytes = writers::WriteMorphTargetPayload(d);
    std::string message;
    ASSERT_TRUE(TULM::Framework::ReadMorphTargetData(bytes.data(), bytes.size(), 4, &record_, &message)) << message;
    // The order matters: capacity, then slots, then the entry, then its data. An entry cannot be
    // added before the slots exist, and its count of 3 must match the three keys of the record or
    // the copy is refused.
    table_.SetCapacity(record_.pSerializedMorphData->m_totalDMorphTargetGeometries);
    table_.CheckArrayInit();
    ASSERT_TRUE(table_.AddData(&geometry_, 3));
    ASSERT_TRUE(table_.copyMorphData(&geometry_, record_.pSerializedMorphData));
    entry_ = table_.getData(&geometry_);
  }
  void TearDown() override {
    TULM::g_iTULMMaterialDataOffset = savedOffset_;
    // The record is the fixture's to free. The table is a member and outlives this call, so it
    // must not be used for blending afterwards.
    delete record_.pSerializedMorphData;
  }
  // Part states are kept in the serialized data, not in the runtime entry.
  std::uint32_t State(int part) const { return record_.pSerializedMorphData->m_ppPartInfo[part]->m_state; }

  alignas(16) std::uint8_t bytes_[3][128] = {};
  ZpMaterial* materials_[3] = {};
  ZpGeometry geometry_{};
  TULM::Framework::SerializedMorphDataPtr record_;
  ReInstance table_;
  TULM::Framework::RuntimeMorphData* entry_ = nullptr;
  std::int32_t savedOffset_ = 0;
};

TEST_F(Reblend, OnlyTouchedPartsAreBlendedAndTheExcludedPartOnlyForgetsItsChanges) {
  ASSERT_NE(nullptr, entry_);
  EXPECT_EQ(1, entry_->m_copiedMorphGeometry);
  EXPECT_EQ(3.0f, entry_->m_pVert[9]) << "blended arrays start as the originals";
  // The key belongs to target 1 alone, which parts 0 and 1 use and part 2 does not.
  table_.setNewMorphAmount(0xBBBBu, 0.5f);
  table_.MorphGeometry(&geometry_);
  EXPECT_EQ(TULM::Framework::kPartBlended, State(0));
  EXPECT_EQ(TULM::Framework::kPartDirty, State(1)) << "excluded: never re-blended";
  EXPECT_EQ(TULM::Framework::kPartUpToDate, State(2)) << "untouched by the changed morph";
  // Vertex 0 started at y = 0 and target 1 moves it by 1, so half the amount gives 0.5.
  EXPECT_FLOAT_EQ(0.5f, entry_->m_pVert[1]);
  // Blending this part would have given 1 + 0.5 * 5 = 3.5.
  EXPECT_FLOAT_EQ(1.0f, entry_->m_pVert[3]) << "the excluded part's vertex keeps its original";
  EXPECT_FALSE(entry_->hasMorphChanged(1)) << "its changed flags are cleared all the same";
  EXPECT_EQ(1u, entry_->m_cleanPartRefCount);
  EXPECT_EQ(1u, entry_->m_dirtyPartRefCount);

  // One slider key drives both targets that carry it, across parts.
  table_.setNewMorphAmount(0xAAAAu, 1.0f);
  table_.MorphGeometry(&geometry_);
  EXPECT_FLOAT_EQ(1.0f, entry_->m_pVert[0]);
  // The earlier amount of target 1 still counts: a touched part is rebuilt from all its targets,
  // not just the changed ones.
  EXPECT_FLOAT_EQ(0.5f, entry_->m_pVert[1]);
  // The z of vertex 2: original 2 plus a full amount of 2.
  EXPECT_FLOAT_EQ(4.0f, entry_->m_pVert[8]);
  EXPECT_FLOAT_EQ(3.0f, entry_->m_pVert[11]) << "a part vertex without entries stays at its original";
  EXPECT_FLOAT_EQ(1.0f, entry_->m_pNormal[1]);
  // Part 2 joins part 0 in the count.
  EXPECT_EQ(2u, entry_->m_cleanPartRefCount);

  // The same amount again still marks and re-blends (from the originals, not twice).
  table_.setNewMorphAmount(0xAAAAu, 1.0f);
  EXPECT_TRUE(entry_->hasMorphChanged(0));
  table_.MorphGeometry(&geometry_);
  // Adding to the previous result instead of starting from the originals would give 2 here.
  EXPECT_FLOAT_EQ(1.0f, entry_->m_pVert[0]);
  EXPECT_FALSE(entry_->hasMorphChanged(0));
  EXPECT_EQ(2u, entry_->m_cleanPartRefCount) << "blended parts are counted once";

  // No changes: nothing to do, nothing counted.
  table_.MorphGeometry(&geometry_);
  EXPECT_EQ(2u, entry_->m_cleanPartRefCount);
}

TEST_F(Reblend, DataOfAnotherMorphCountIsRefused) {
  qmtest::ChannelReports reports(PXD::CResourceHandler::ReportChannel());
  ZpGeometry other{};
  ReInstance table(1);
  table.CheckArrayInit();
  // The entry is made for two targets while the record carries three, so the copy has to be
  // refused before anything is written to the entry.
  ASSERT_TRUE(table.AddData(&other, 2));
  EXPECT_FALSE(table.copyMorphData(&other, record_.pSerializedMorphData));
  EXPECT_NE(std::string::npos, reports.text.find("an entry of 2 morph targets cannot take data of 3")) << reports.text;
  EXPECT_EQ(0, table.getData(&other)->m_copiedMorphGeometry);
  // With nothing copied into its entry, the geometry has nothing to blend, and the call must
  // return without touching it.
  table.MorphGeometry(&other);  // left alone
}

}  // namespace
