#include "engine/core/delta_morph.h"

#include <vector>

#include "engine/core/error.h"
#include "engine/core/geometry.h"
#include "engine/core/material.h"
#include "engine/core/mesh.h"
#include "engine_fixture.h"
#include "plugin_test_class.h"
#include "writers/engine_chunk_writer.h"
#include "writers/engine_plugin_writer.h"

namespace {

using enginetest::EngineInitTest;
using enginetest::Memory;
using writers::DeltaMorphTargetDesc;
using Geometry = enginetest::TestClass<31>;

// The stand-in geometry keeps its vertex count in its first word.
std::int32_t NumVertices(const ZpGeometry* geometry) { return *reinterpret_cast<const std::int32_t*>(geometry); }

constexpr std::uint32_t kTrailerId = 0x1F1;
std::int32_t trailerValue = 0;
// Takes just the four-byte chunk that Extension appends after the morph data; any other length is
// reported as a failure with null.
ZwStream* ReadTrailer(ZwStream* stream, std::int32_t length, void*, std::int32_t, std::int32_t) {
  return length == 4 ? ZwStreamReadInt32(stream, &trailerValue, 4) : nullptr;
}

// Counters for the driver's pipeline callbacks, shared between tests and set to zero in SetUp
// before the engine opens.
int pipelinesCreated = 0, pipelinesDestroyed = 0;
std::uint32_t createFlags = 0;
std::int32_t CreatePipelines(std::uint32_t flags) {
  ++pipelinesCreated;
  createFlags = flags;
  return 1;
}
std::int32_t DestroyPipelines() {
  ++pipelinesDestroyed;
  return 1;
}

class DeltaMorphTest : public EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    // Copies the registered driver and swaps two entries, so the other device functions keep
    // working. It is registered before the engine opens, in time for the module to call the new
    // entries.
    ZwDeviceDriver driver = *ZwGetDeviceDriver();
    driver.dmorphPipelinesCreate = &CreatePipelines;
    driver.dmorphPipelinesDestroy = &DestroyPipelines;
    ZwRegisterDeviceDriver(&driver);
    pipelinesCreated = pipelinesDestroyed = 0;
    ASSERT_TRUE(_zpDMorphPluginAttachTo({Geometry::Registration(), &NumVertices}));
    ASSERT_GE(Geometry::RegisterPlugin(4, kTrailerId, &PluginDefaultConstructor, &PluginDefaultDestructor,
                                       &PluginDefaultCopy),
              0);
    // The trailer is registered after the delta-morph plug-in, and its sub-chunk follows the morph
    // data in the stream, so the reading of both is covered by the consumed count.
    ASSERT_GE(Geometry::RegisterPluginStream(kTrailerId, &ReadTrailer, nullptr, nullptr), 0);
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }

  // Writes the vertex count into the first word, where NumVertices looks for it; the reader uses
  // that count as the limit for point runs.
  static ZpGeometry* NewGeometry(std::int32_t vertices) {
    void* g = Geometry::Create();
    *static_cast<std::int32_t*>(g) = vertices;
    return static_cast<ZpGeometry*>(g);
  }
  static void Drop(ZpGeometry* g) { Geometry::Destroy(g); }

  static std::vector<std::uint8_t> Extension(const std::vector<std::uint8_t>& payload) {
    return writers::WriteExtensionChunk({{writers::kDeltaMorphChunk, payload}, {kTrailerId, {7, 0, 0, 0}}});
  }

  int displayId_ = 0;
};

DeltaMorphTargetDesc Smile() {
  DeltaMorphTargetDesc t;
  t.name = "smile";
  t.flags = 0x12;
  t.secondWord = 0xABCD;
  // Vertices 0, 1, 2 and 5 become the runs 0x83, 0x02, 0x81: three with deltas, two skipped, one
  // with a delta. The high bit marks a run that carries deltas and the low seven bits hold its
  // length. The target therefore needs at least six vertices.
  t.pointRuns = writers::DeltaMorphPointRuns({0, 1, 2, 5});
  t.numPoints = 4;
  t.positions = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {1, 1, 1}};
  t.normals = {{0, 0, 1}, {0, 1, 0}, {1, 0, 0}, {0.5f, 0.5f, 0}};
  t.boundingSphere = {0, 1, 2, 3};
  return t;
}

TEST_F(DeltaMorphTest, ModuleCreatesTheDriverPipelinesOnce) {
  EXPECT_EQ(1, pipelinesCreated);
  EXPECT_EQ(1u, createFlags);
  // Stopping the engine, not closing it, is what releases the pipelines.
  ASSERT_EQ(1, ZwEngineStop());
  EXPECT_EQ(1, pipelinesDestroyed);
}

TEST_F(DeltaMorphTest, TargetsAreMadeRemovedAndDestroyed) {
  ZpGeometry* g = NewGeometry(10);
  EXPECT_EQ(0u, ZpDMorphGeometryGetNumDMorphTargets(g));
  EXPECT_EQ(nullptr, _zpDMorphGeometryData(g));
  ASSERT_EQ(g, ZpDMorphGeometryCreateDMorphTargets(g, 3));
  const ZpDMorphGeometryData* record = _zpDMorphGeometryData(g);
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(3u, ZpDMorphGeometryGetNumDMorphTargets(g));
  // The values array begins right behind the last target, so its position depends on the target
  // count.
  EXPECT_EQ(reinterpret_cast<const void*>(record->dMorphTargets + 3), record->targetValues);
  EXPECT_EQ(nullptr, record->dMorphTargets[2].name);
  EXPECT_EQ(g, ZpDMorphGeometryRemoveDMorphTarget(g, 1));
  // Valid indices for three targets are 0 to 2, so 3 is refused.
  EXPECT_EQ(nullptr, ZpDMorphGeometryRemoveDMorphTarget(g, 3));

  // A copy carries no delta-morph data.
  auto* copy = static_cast<ZpGeometry*>(Geometry::Clone(g));
  EXPECT_EQ(0u, ZpDMorphGeometryGetNumDMorphTargets(copy));
  Drop(copy);

  ZpDMorphGeometryDestroyDMorphTargets(g);
  EXPECT_EQ(nullptr, _zpDMorphGeometryData(g));

  // The target block cannot be had: nothing stays allocated, no record.
  const std::size_t before = Memory().live.size();
  Memory().failAfter = 1;
  EXPECT_EQ(nullptr, ZpDMorphGeometryCreateDMorphTargets(g, 2));
  // Turns the forced failure off again, so that later allocations succeed.
  Memory().failAfter = -1;
  EXPECT_EQ(before, Memory().live.size());
  EXPECT_EQ(nullptr, _zpDMorphGeometryData(g));
  EXPECT_EQ(0x80000013u, enginetest::CurrentError().code);

  // A record with no targets goes with the geometry too.
  ZpDMorphGeometryCreateDMorphTargets(g, 0);
  Drop(g);
}

TEST_F(DeltaMorphTest, ReadsTargetsWithTheirDeltaArrays) {
  DeltaMorphTargetDesc all;  // every array, no name
  all.flags = 0x1E;
  // Skips vertices 0 and 1 and gives deltas to 2 and 3, which matches numPoints = 2 and stays
  // within six vertices.
  all.pointRuns = {0x02, 0x82};
  all.numPoints = 2;
  all.positions = {{1, 2, 3}, {4, 5, 6}};
  all.normals = {{0, 0, 1}, {0, 1, 0}};
  all.preLitColours = {{1, 2, 3, 4}, {5, 6, 7, 8}};
  all.texCoords = {{0.25f, 0.5f}, {0.75f, 1.0f}};
  DeltaMorphTargetDesc empty;  // no points: no data block
  empty.name = "rest";
  ZpGeometry* g = NewGeometry(6);
  const auto bytes = Extension(writers::WriteDeltaMorphPayload({Smile(), all, empty}));
  std::uint32_t consumed = 0;
  ASSERT_TRUE(Geometry::ReadExtension(g, bytes, &consumed));
  // Consumed must cover the whole extension, including the trailer that follows the morph data.
  EXPECT_EQ(bytes.size(), consumed);
  ASSERT_EQ(3u, ZpDMorphGeometryGetNumDMorphTargets(g));
  const ZpDMorphTarget* t = _zpDMorphGeometryData(g)->dMorphTargets;

  EXPECT_EQ(g, t[0].geometry);
  EXPECT_STREQ("smile", t[0].name);
  EXPECT_EQ(0x12u, t[0].dataFlags);
  EXPECT_EQ(0xABCDu, t[0].secondWord);
  ASSERT_EQ(3u, t[0].pointRunSize);
  EXPECT_EQ(0x83, t[0].pointRuns[0]);
  EXPECT_EQ(0x02, t[0].pointRuns[1]);
  EXPECT_EQ(0x81, t[0].pointRuns[2]);
  // One block holds the arrays back to back, with positions first. Four points of 12 bytes put the
  // normals at byte 48.
  EXPECT_EQ(t[0].dataBlock, static_cast<void*>(t[0].positions));
  EXPECT_EQ(static_cast<char*>(t[0].dataBlock) + 48, reinterpret_cast<char*>(t[0].normals));
  EXPECT_EQ(nullptr, t[0].preLitColours);
  EXPECT_EQ(nullptr, t[0].texCoords);
  EXPECT_FLOAT_EQ(1.0f, t[0].positions[3].y);
  EXPECT_FLOAT_EQ(0.5f, t[0].normals[3].x);
  EXPECT_FLOAT_EQ(3.0f, t[0].boundingSphere.radius);

  EXPECT_EQ(nullptr, t[1].name);
  // Two points of 36 bytes make 72: positions at 0, normals at 24, colours at 48 and texture
  // coordinates at 56, ending at 72.
  EXPECT_EQ(36u * 2, _zpDMorphPointBytes(t[1].dataFlags) * t[1].numPoints);
  auto* base = static_cast<std::uint8_t*>(t[1].dataBlock);
  EXPECT_EQ(base + 24, reinterpret_cast<std::uint8_t*>(t[1].normals));
  EXPECT_EQ(base + 48, reinterpret_cast<std::uint8_t*>(t[1].preLitColours));
  EXPECT_EQ(base + 56, reinterpret_cast<std::uint8_t*>(t[1].texCoords));
  // Byte 6 of the colours is the third component of the second colour (5, 6, 7, 8), so 7 shows
  // that the byte order was kept.
  EXPECT_EQ(7, base[48 + 6]);
  EXPECT_FLOAT_EQ(1.0f, reinterpret_cast<const float*>(base + 56)[3]);
  EXPECT_FLOAT_EQ(6.0f, t[1].positions[1].z);

  EXPECT_STREQ("rest", t[2].name);
  // A target without points keeps its name but gets no block, so code that walks the deltas has to
  // expect null arrays.
  EXPECT_EQ(nullptr, t[2].dataBlock);
  EXPECT_EQ(nullptr, t[2].positions);
  Drop(g);
}

TEST_F(DeltaMorphTest, PointBytesFollowTheFlags) {
  EXPECT_EQ(24u, _zpDMorphPointBytes(0x12));  // 5 points: a 120-byte block, normals at 60
  EXPECT_EQ(12u, _zpDMorphPointBytes(0x2));
  EXPECT_EQ(36u, _zpDMorphPointBytes(0x1E));
  // This flag adds no bytes per point, so a non-zero flag word does not imply that there is delta
  // data.
  EXPECT_EQ(0u, _zpDMorphPointBytes(0x1));
  EXPECT_EQ((std::vector<std::uint8_t>{0x83, 0x02, 0x81}), writers::DeltaMorphPointRuns({0, 1, 2, 5}));
}

// Damaged payloads: the geometry loads without delta-morph data, the stream
// stands at the sub-chunk's end and nothing read is left allocated.
TEST_F(DeltaMorphTest, DamagedPayloadsFailTheReadAndKeepTheTargetsReadBefore) {
  auto raw = [](auto build) {
    writers::EngineChunkWriter w;
    build(w);
    return w.Data();
  };
  // A good target, then a damaged one.
  auto with = [](auto change) {
    DeltaMorphTargetDesc t = Smile();
    change(t);
    return writers::WriteDeltaMorphPayload({Smile(), t});
  };
  std::vector<std::uint8_t> truncated = writers::WriteDeltaMorphPayload({Smile()});
  truncated.resize(truncated.size() - 6);
  std::vector<std::uint8_t> secondCut = writers::WriteDeltaMorphPayload({Smile(), Smile()});
  secondCut.resize(secondCut.size() - 6);
  struct Case {
    const char* what;
    std::vector<std::uint8_t> payload;
    std::uint32_t kept;
  };
  // Traces for the run cases, with four points and six vertices: 0x83 delivers 3 deltas, too few;
  // 0x83, 0x82 delivers 5, too many; 0x04, 0x84 delivers the right 4 but skips four vertices first
  // and so reaches vertex 7. Huge sizes and counts must be refused against the payload's length.
  const Case cases[] = {
      {"negative target count", raw([](auto& w) { w.U32(0xFFFFFFFFu); }), 0},
      {"target count beyond the payload", raw([](auto& w) { w.U32(1000).U32(0); }), 0},
      {"name length beyond the payload", raw([](auto& w) { w.U32(1).U32(0x7FFFFFFFu).U32(0); }), 0},
      {"runs deliver fewer deltas than points", with([](auto& t) { t.pointRuns = {0x83}; }), 1},
      {"runs deliver more deltas than points", with([](auto& t) { t.pointRuns = {0x83, 0x82}; }), 1},
      {"runs reach past the vertex count", with([](auto& t) { t.pointRuns = {0x04, 0x84}; }), 1},
      {"run size beyond the payload", raw([](auto& w) { w.U32(1).U32(0).U32(2).U32(0).U32(0x7FFFFFF0u).U32(0); }), 0},
      {"points beyond the payload", raw([](auto& w) { w.U32(1).U32(0).U32(2).U32(0).U32(1).U32(0x10000000u).U8(0x81); }), 0},
      {"payload cut short", truncated, 0},
      {"second target cut short", secondCut, 1},
      {"empty payload", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZpGeometry* g = NewGeometry(6);
    // Taken once the geometry exists, so any difference later comes from the read itself.
    const std::size_t before = Memory().live.size();
    const auto bytes = Extension(c.payload);
    std::uint32_t consumed = 0;
    EXPECT_FALSE(Geometry::ReadExtension(g, bytes, &consumed));
    EXPECT_EQ(c.kept, ZpDMorphGeometryGetNumDMorphTargets(g));
    // With no target kept, the record itself must be gone too; otherwise the first target must
    // still be complete, name and last delta included.
    if (c.kept == 0) {
      EXPECT_EQ(nullptr, _zpDMorphGeometryData(g));
      EXPECT_EQ(before, Memory().live.size());
    } else {
      const ZpDMorphTarget& t = _zpDMorphGeometryData(g)->dMorphTargets[0];
      EXPECT_STREQ("smile", t.name);
      EXPECT_EQ(4u, t.numPoints);
      EXPECT_FLOAT_EQ(1.0f, t.positions[3].z);
    }
    Drop(g);  // the fixture checks that the kept targets went with it
  }
}

}  // namespace

namespace {

// The plug-in on the engine's own geometry class, as the framework attaches it.
class DeltaMorphGeometryTest : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    // The material, mesh and geometry modules are registered before the plug-in is attached, and
    // all of it happens before ZwEngineOpen.
    ASSERT_GE(ZwEngineRegisterPlugin(zpMATERIALMODULEBYTES, zpID_MATERIALMODULE, &_zpMaterialOpen, &_zpMaterialClose), 0);
    ASSERT_GE(ZwEngineRegisterPlugin(zpMESHMODULEBYTES, zpID_MESHMODULE, &_zpMeshOpen, &_zpMeshClose), 0);
    ASSERT_GE(ZwEngineRegisterPlugin(zpGEOMETRYMODULEBYTES, zpID_GEOMETRYMODULE, &_zpGeometryOpen, &_zpGeometryClose), 0);
    ASSERT_TRUE(TULM_ZpDMorphPluginAttach());
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }
  int displayId_ = 0;
};

TEST_F(DeltaMorphGeometryTest, GeometryReadsTargetsWithinItsVertices) {
  // The two geometries differ by a single vertex, which puts them on either side of the limit: the
  // last run touches index 5, valid for six vertices and out of range for five.
  ZpGeometry* six = ZpGeometryCreate(6, 1, 0);
  ZpGeometry* five = ZpGeometryCreate(5, 1, 0);
  ASSERT_NE(nullptr, six);
  ASSERT_NE(nullptr, five);
  const auto bytes = writers::WriteExtensionChunk(
      {{writers::kDeltaMorphChunk, writers::WriteDeltaMorphPayload({Smile()})}});  // reaches vertex 5
  ASSERT_TRUE(enginetest::ReadExtensionInto(&geometryTKList, six, bytes));
  // The same bytes fail here purely because of the vertex count, and the geometry ends up with no
  // targets.
  EXPECT_FALSE(enginetest::ReadExtensionInto(&geometryTKList, five, bytes));
  EXPECT_EQ(1u, ZpDMorphGeometryGetNumDMorphTargets(six));
  EXPECT_EQ(0u, ZpDMorphGeometryGetNumDMorphTargets(five));
  EXPECT_STREQ("smile", _zpDMorphGeometryData(six)->dMorphTargets[0].name);
  ZpGeometryDestroy(six);  // the fixture checks the targets went with it
  ZpGeometryDestroy(five);
}

}  // namespace
