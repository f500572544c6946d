/*
 * Checks how skins are built, attached to geometries, streamed in both chunk forms and matched to
 * a pipeline. SkinTest copies the current device driver, swaps in logging skin callbacks and
 * registers it before attaching the skin plug-in, so calls from the engine end up in one
 * process-wide log that the tests compare. Stream tests build payloads with the writers, feed them
 * through a memory stream and look at the resulting skin, the stop position and the live
 * allocations. Geometries and atomics made through the fixture helpers are destroyed in TearDown,
 * while skins that are not attached to a geometry must be destroyed by the test.
 */
#include "engine/core/skin.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>
#include <string>
#include <vector>

#include "engine/core/hanim.h"
#include "memory_stream.h"
#include "world_family_fixture.h"
#include "writers/skin_writer.h"

namespace enginetest {
namespace {

struct SkinDriverLog {
  // Initialise, deinitialise and pipeline destruction share one list so that their relative order
  // can be checked. Creation flags and attach types have lists of their own.
  std::vector<std::string> calls;
  std::vector<std::uint32_t> createFlags;
  std::vector<std::int32_t> attachTypes;
  bool initializeFails = false;
};

// The driver callbacks are plain function pointers without a context argument, so they reach the
// log through this static.
SkinDriverLog& SkinDriver() {
  static SkinDriverLog log;
  return log;
}

std::int32_t SkinPipelinesCreate(std::uint32_t flags) {
  SkinDriver().createFlags.push_back(flags);
  return 1;
}
std::int32_t SkinPipelinesDestroy() {
  SkinDriver().calls.push_back("destroy pipelines");
  return 1;
}
ZpAtomic* SkinPipelinesAttach(ZpAtomic* atomic, std::int32_t type) {
  SkinDriver().attachTypes.push_back(type);
  return atomic;
}
ZpGeometry* SkinInitialize(ZpGeometry* geometry) {
  SkinDriver().calls.push_back("initialize");
  // The call is logged before the outcome is chosen, so a failing initialise still appears in the
  // log.
  return SkinDriver().initializeFails ? nullptr : geometry;
}
ZpGeometry* SkinDeinitialize(ZpGeometry* geometry) {
  SkinDriver().calls.push_back("deinitialize");
  return geometry;
}

// Leaves the object untouched and reports success. It can stand as constructor and as destructor
// because both take the same arguments.
void* CountOnly(void* o, std::int32_t, std::int32_t) { return o; }
// A constructor that clears the plug-in's 4-byte word, so the material-effects switch starts off
// in a new atomic.
void* ZeroWord(void* o, std::int32_t offset, std::int32_t) {
  *reinterpret_cast<std::int32_t*>(static_cast<char*>(o) + offset) = 0;
  return o;
}

class SkinTest : public WorldFamilyTest {
 protected:
  // Asked during RegisterPlugins, so a derived fixture has to override it; setting something in
  // the test body would come too late.
  virtual bool WithMaterialEffects() const { return false; }

  void RegisterPlugins() override {
    // The log outlives a single test, so it is reset before the plug-ins can call the driver.
    SkinDriver() = SkinDriverLog();
    // Starting from a copy of the current driver keeps its other entries; just the five skin
    // callbacks are replaced.
    ZwDeviceDriver driver = *ZwGetDeviceDriver();
    driver.skinPipelinesCreate = &SkinPipelinesCreate;
    driver.skinPipelinesDestroy = &SkinPipelinesDestroy;
    driver.skinPipelinesAttach = &SkinPipelinesAttach;
    driver.skinInitialize = &SkinInitialize;
    driver.skinDeinitialize = &SkinDeinitialize;
    ZwRegisterDeviceDriver(&driver);
    if (WithMaterialEffects()) {
      // Stands in for the material-effects plug-in: its module and its
      // per-atomic switch.
      ASSERT_GE(ZwEngineRegisterPlugin(0, zpID_MATFXPLUGINFORSKIN, &CountOnly, &CountOnly), 0);
      matFXOffset_ = ZpAtomicRegisterPlugin(4, zpID_MATFXPLUGINFORSKIN, &ZeroWord, &CountOnly, nullptr);
      ASSERT_GE(matFXOffset_, 0);
    }
    ASSERT_EQ(1, ZpSkinPluginAttach());
  }

  void TearDown() override {
    // Atomics go before the geometries they refer to, and both go before the base TearDown, while
    // the engine they were allocated from still runs.
    for (ZpAtomic* a : atomics_) ZpAtomicDestroy(a);
    for (ZpGeometry* g : geometries_) ZpGeometryDestroy(g);
    WorldFamilyTest::TearDown();
  }

  // The geometry is recorded for TearDown, so a test must not destroy it itself. Its vertex count
  // has to match the vertex data of the skin that is read or set.
  ZpGeometry* Geometry(std::int32_t vertices) {
    ZpGeometry* g = ZpGeometryCreate(vertices, 1, 0);
    if (g != nullptr) geometries_.push_back(g);
    return g;
  }

  // A null geometry is allowed and gives an atomic without one. As with Geometry, the fixture owns
  // the result.
  ZpAtomic* AtomicWith(ZpGeometry* geometry) {
    ZpAtomic* a = ZpAtomicCreate();
    if (a == nullptr) return nullptr;
    atomics_.push_back(a);
    if (geometry != nullptr) ZpAtomicSetGeometry(a, geometry, 0);
    return a;
  }

  static ZwStream* ReadGeometrySkin(ZwStream* s, std::int32_t length, ZpGeometry* g) {
    // Calls the reader as the extension walk would, with the plug-in's offset in the geometry and
    // the size of the one pointer kept there.
    return _zpSkinGeometryStreamRead(s, length, g, _zpSkinGlobals.geometryOffset, sizeof(ZpSkin*));
  }

  // Reads a payload as the geometry's extension; the result and where the stream stopped.
  static std::pair<bool, std::uint32_t> ReadPayload(const std::vector<std::uint8_t>& payload, ZpGeometry* g) {
    bool ok = false;
    const std::uint32_t end = ReadThroughStream(payload, [&](ZwStream* s) {
      ok = ReadGeometrySkin(s, static_cast<std::int32_t>(payload.size()), g) != nullptr;
    });
    return {ok, end};
  }

  // Scale and position both depend on the argument, so matrices swapped or shifted in storage
  // compare unequal. Matrix(3), for instance, has position (3, 6, 9).
  static ZwMatrix Matrix(float scale) {
    ZwMatrix m;
    m.right = {scale, 0, 0};
    m.up = {0, scale, 0};
    m.at = {0, 0, scale};
    m.pos = {scale, 2 * scale, 3 * scale};
    m.flags = 0;
    return m;
  }

  std::vector<ZpAtomic*> atomics_;
  std::vector<ZpGeometry*> geometries_;
  std::int32_t matFXOffset_ = -1;
};

TEST_F(SkinTest, OpenCreatesThePipelinesAndTheMatrixCache) {
  ASSERT_EQ((std::vector<std::uint32_t>{1}), SkinDriver().createFlags);
  ASSERT_NE(nullptr, _zpSkinGlobals.matrixCache);
  // The cache must be 16-byte aligned. The allocation checked below asks for 15 spare bytes so
  // that an aligned start can be found wherever the block begins.
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(_zpSkinGlobals.matrixCache) % 16);
  EXPECT_EQ(1u, SizesWithHint(zpMEMHINT_SKINCACHE).size());
  EXPECT_EQ(zpSKINMATRIXCACHESIZE * sizeof(ZwMatrix) + 15, SizesWithHint(zpMEMHINT_SKINCACHE)[0]);
  for (std::int32_t i = 0; i < zpSKINNUMPIPELINES; ++i) EXPECT_EQ(_zpSkinGlobals.platformPipelines[i], ZpSkinGetGameCubePipeline(i));
  // An index outside the table gives null on either side of the range.
  EXPECT_EQ(nullptr, ZpSkinGetGameCubePipeline(5));
  EXPECT_EQ(nullptr, ZpSkinGetGameCubePipeline(-1));
  ZwEngineStop();
  ZwEngineClose();
  EXPECT_EQ(1, std::count(SkinDriver().calls.begin(), SkinDriver().calls.end(), "destroy pipelines"));
  EXPECT_EQ(nullptr, _zpSkinGlobals.matrixCache);
}

TEST_F(SkinTest, BuiltFromArraysFindsMaxWeightsAndUsedBones) {
  const ZwMatrixWeights weights[] = {{0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}};
  // The low byte names the bone of the first weight, the next byte that of the second. 0x201 with
  // weights 0.5 and 0.5 uses bones 1 and 2; the word 3 uses bone 3. Bone 0 appears only in slots
  // of zero weight and therefore does not count as used.
  const std::uint32_t indices[] = {0x00000201, 0x00000003};
  const ZwMatrix matrices[4] = {Matrix(1), Matrix(2), Matrix(3), Matrix(4)};
  // Dropping the earlier events leaves just the allocations of this skin for the size check.
  Memory().events.clear();
  ZpSkin* skin = ZpSkinCreate(2, 4, weights, indices, matrices);
  ASSERT_NE(nullptr, skin);
  EXPECT_EQ(2, skin->maxWeights);
  ASSERT_EQ(3, skin->numUsedBones);
  EXPECT_EQ(1, skin->usedBoneList[0]);
  EXPECT_EQ(2, skin->usedBoneList[1]);
  EXPECT_EQ(3, skin->usedBoneList[2]);
  EXPECT_EQ(4, skin->numBones);
  // One data block: used bones, the matrices on the next 16-byte boundary,
  // then indices and weights.
  ASSERT_EQ(1u, SizesWithHint(zpMEMHINT_SKINDATA).size());
  // Four matrices of 64 bytes, 3 used bones, 20 bytes per vertex (a 4-byte index word and 16 bytes
  // of weights) and 15 bytes of slack for alignment: 256 + 3 + 40 + 15 = 314.
  EXPECT_EQ(4 * sizeof(ZwMatrix) + 3 + 2 * 20 + 15, SizesWithHint(zpMEMHINT_SKINDATA)[0]);
  EXPECT_EQ(skin->unaligned, skin->usedBoneList);
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(skin->invBoneToSkinMat) % 16);
  // There may be a gap between the bone list and the matrices, so this is a lower bound, while the
  // two arrays after the matrices follow without a gap.
  EXPECT_GE(reinterpret_cast<std::uint8_t*>(skin->invBoneToSkinMat), skin->usedBoneList + 3);
  EXPECT_EQ(reinterpret_cast<std::uint32_t*>(skin->invBoneToSkinMat + 4), skin->matrixIndices);
  EXPECT_EQ(reinterpret_cast<ZwMatrixWeights*>(skin->matrixIndices + 2), skin->matrixWeights);
  EXPECT_EQ(0x201u, skin->matrixIndices[0]);
  EXPECT_FLOAT_EQ(1.0f, skin->matrixWeights[1].w0);
  EXPECT_FLOAT_EQ(3.0f, skin->invBoneToSkinMat[2].right.x);
  ZpSkinDestroy(skin);

  Memory().failAfter = 1;  // the record, not the data block
  EXPECT_EQ(nullptr, ZpSkinCreate(2, 4, weights, indices, matrices));
  // -1 switches the forced failure off, so later allocations succeed again.
  Memory().failAfter = -1;
}

// The expected values follow a count that carries over from vertex to vertex and rises while the
// weight at the current count is above zero. In the second case the first vertex takes it to 2;
// the next vertex has 0.5 in slot 2, so it becomes 3 although that vertex has two weights. In the
// first case slot 1 is zero, which stops the count at 1.
TEST_F(SkinTest, MaxWeightsIsARunningCount) {
  struct Case {
    std::vector<ZwMatrixWeights> weights;
    std::int32_t maxWeights;
  };
  const Case cases[] = {
      {{{0.5f, 0, 0.5f, 0}}, 1},
      {{{0.5f, 0.5f, 0, 0}, {0.5f, 0, 0.5f, 0}}, 3},
      {{{0.25f, 0.25f, 0.25f, 0.25f}}, 4},
      {{{1, 0, 0, 0}, {1, 0, 0, 0}}, 1},
  };
  for (const Case& c : cases) {
    // Index words of zero refer to bone 0 throughout, which fits the single bone given. The null
    // matrix pointer shows that a skin can be built without matrices.
    std::vector<std::uint32_t> indices(c.weights.size(), 0);
    ZpSkin* skin = ZpSkinCreate(static_cast<std::int32_t>(c.weights.size()), 1, c.weights.data(), indices.data(), nullptr);
    ASSERT_NE(nullptr, skin);
    EXPECT_EQ(c.maxWeights, skin->maxWeights);
    ZpSkinDestroy(skin);
  }
}

TEST_F(SkinTest, HeaderWordGivesTheThreeCounts) {
  ZpGeometry* g = Geometry(1);
  writers::SkinGeometryDesc d;
  // Read from the low byte upwards: 5 bones, 3 used bones, 2 weights per vertex at most.
  d.header = 0x00020305;
  d.usedBones = {0, 2, 4};
  d.indices = {0x0201};
  d.weights = {{0.5f, 0.5f, 0, 0}};
  // The payload carries one matrix per bone, five here, and not one per used bone.
  d.matrices.assign(5, writers::SkinIdentity());
  const auto payload = writers::WriteSkinGeometryPayload(d);
  const auto [ok, end] = ReadPayload(payload, g);
  ASSERT_TRUE(ok);
  EXPECT_EQ(payload.size(), end);
  ZpSkin* skin = ZpSkinGeometryGetSkin(g);
  ASSERT_NE(nullptr, skin);
  EXPECT_EQ(5, skin->numBones);
  EXPECT_EQ(3, skin->numUsedBones);
  EXPECT_EQ(2, skin->maxWeights);
  EXPECT_EQ(4, skin->usedBoneList[2]);
  EXPECT_FLOAT_EQ(1.0f, skin->invBoneToSkinMat[4].right.x);
  // With no meshes in the split header no arrays are allocated, so the pointer stays null.
  EXPECT_EQ(nullptr, skin->skinSplitData.matrixRemapIndices);
  EXPECT_EQ(1, std::count(SkinDriver().calls.begin(), SkinDriver().calls.end(), "initialize"));
}

TEST_F(SkinTest, GeometryFormRoundTripsWithAndWithoutSplitData) {
  // Zero meshes gives just the split header; two meshes adds the remap and run-length arrays
  // behind it.
  for (std::int32_t numMeshes : {0, 2}) {
    SCOPED_TRACE(numMeshes);
    const ZwMatrixWeights weights[] = {{0.5f, 0.5f, 0, 0}, {1, 0, 0, 0}, {0.25f, 0.25f, 0.5f, 0}};
    const std::uint32_t indices[] = {0x0100, 0x02, 0x030201};
    const ZwMatrix matrices[4] = {Matrix(1), Matrix(2), Matrix(3), Matrix(4)};
    ZpGeometry* g = Geometry(3);
    ZpSkin* skin = ZpSkinCreate(3, 4, weights, indices, matrices);
    ASSERT_NE(nullptr, skin);
    if (numMeshes != 0) {
      ASSERT_EQ(skin, _zpSkinSplitDataCreate(skin, 3, 4, numMeshes, 1));
      // The arrays take 4 remap bytes, 2 per mesh and 2 per run-length entry: 4 + 4 + 2 = 10.
      // Distinct values from 1 to 10 make a shifted copy visible.
      for (std::int32_t i = 0; i < 4 + 2 * numMeshes + 2; ++i)
        skin->skinSplitData.matrixRemapIndices[i] = static_cast<std::uint8_t>(i + 1);
    }
    ASSERT_EQ(g, ZpSkinGeometrySetSkin(g, skin));
    const std::int32_t size = _zpSkinGeometryStreamGetSize(skin, 3);
    // Header word 4, used bones 4, three vertices of 20 bytes, four matrices of 64 and the 12-byte
    // split header give 336; the arrays bring it to 346 with two meshes.
    EXPECT_EQ(4 + 4 + 60 + 256 + 12 + (numMeshes != 0 ? 4 + 2 * numMeshes + 2 : 0), size);
    const auto written = WriteThroughStream([&](ZwStream* s) {
      EXPECT_NE(nullptr, _zpSkinGeometryStreamWrite(s, size, g, _zpSkinGlobals.geometryOffset, sizeof(ZpSkin*)));
    });
    EXPECT_EQ(static_cast<std::size_t>(size), written.size());

    writers::SkinGeometryDesc d;
    d.numBones = 4;
    d.usedBones = {0, 1, 2, 3};
    // The list is sized and filled from the skin, so this comparison covers how the used bones are
    // written and not how they were found.
    d.usedBones.resize(skin->numUsedBones);
    std::memcpy(d.usedBones.data(), skin->usedBoneList, d.usedBones.size());
    d.maxWeights = 3;
    d.indices.assign(indices, indices + 3);
    for (const auto& w : weights) d.weights.push_back({w.w0, w.w1, w.w2, w.w3});
    for (const ZwMatrix& m : matrices) {
      writers::SkinMatrix words;
      // Copying the raw words keeps the matrix bits as they are, flags included, for the byte
      // comparison.
      std::memcpy(words.data(), static_cast<const void*>(&m), sizeof words);
      d.matrices.push_back(words);
    }
    d.split.numMeshes = numMeshes;
    if (numMeshes != 0) {
      d.split.boneLimit = 3;
      d.split.numRLE = 1;
      for (std::int32_t i = 0; i < 4 + 2 * numMeshes + 2; ++i) d.split.arrays.push_back(static_cast<std::uint8_t>(i + 1));
    }
    // The writer builds the bytes separately from the engine, so a mistake made alike in engine
    // reading and writing would still be noticed.
    EXPECT_EQ(writers::WriteSkinGeometryPayload(d), written);

    ZpGeometry* back = Geometry(3);
    ASSERT_TRUE(ReadPayload(written, back).first);
    ZpSkin* read = ZpSkinGeometryGetSkin(back);
    ASSERT_NE(nullptr, read);
    EXPECT_EQ(skin->numUsedBones, read->numUsedBones);
    EXPECT_EQ(0, std::memcmp(skin->usedBoneList, read->usedBoneList, static_cast<std::size_t>(skin->numUsedBones)));
    EXPECT_EQ(0, std::memcmp(skin->matrixIndices, read->matrixIndices, 3 * 4));
    EXPECT_EQ(0, std::memcmp(skin->matrixWeights, read->matrixWeights, 3 * 16));
    EXPECT_EQ(0, std::memcmp(static_cast<const void*>(skin->invBoneToSkinMat),
                             static_cast<const void*>(read->invBoneToSkinMat), 4 * 64));
    EXPECT_EQ(numMeshes, read->skinSplitData.numMeshes);
    EXPECT_EQ(numMeshes != 0, read->skinSplitData.matrixRemapIndices != nullptr);
    if (numMeshes != 0) {
      EXPECT_EQ(0, std::memcmp(skin->skinSplitData.matrixRemapIndices, read->skinSplitData.matrixRemapIndices,
                               static_cast<std::size_t>(4 + 2 * numMeshes + 2)));
      // The three arrays lie in one block in this order: 4 remap bytes, then 2 bytes per mesh,
      // then the run-length entries.
      EXPECT_EQ(read->skinSplitData.matrixRemapIndices + 4, read->skinSplitData.meshRLECount);
      EXPECT_EQ(read->skinSplitData.meshRLECount + 2 * numMeshes, read->skinSplitData.meshRLE);
    }
  }
}

TEST_F(SkinTest, DamagedGeometryFormFailsAndLeavesNoSkin) {
  // Each case starts from a fresh readable description and changes one thing, so a refusal can be
  // traced to that change.
  auto valid = [] {
    writers::SkinGeometryDesc d;
    d.numBones = 2;
    d.usedBones = {0, 1};
    d.maxWeights = 2;
    d.indices = {0x0100, 0x0001};
    d.weights = {{0.5f, 0.5f, 0, 0}, {0.5f, 0.5f, 0, 0}};
    d.matrices.assign(2, writers::SkinIdentity());
    return d;
  };
  struct Case {
    const char* what;
    writers::SkinGeometryDesc desc;
    std::size_t cut = 0;  // bytes taken off the end
  };
  std::vector<Case> cases;
  cases.push_back({"bone index equal to the bone count", valid()});
  // Two bones allow the indices 0 and 1, so 2 is the first value out of range.
  cases.back().desc.indices[1] = 0x0002;
  cases.push_back({"bone index of a second weight past the bones", valid()});
  // The bad index, 7, sits in the second byte, so checking just the first weight's bone would miss
  // it.
  cases.back().desc.indices[0] = 0x0700;
  cases.push_back({"used bone past the bones", valid()});
  cases.back().desc.usedBones[1] = 9;
  cases.push_back({"more weights than four", valid()});
  cases.back().desc.header = 0x00050202;
  cases.push_back({"more bones than the chunk holds", valid()});
  // The low byte 0x50 claims 80 bones, whose matrices would need 5120 bytes; the payload holds two
  // matrices.
  cases.back().desc.header = 0x00020250;
  cases.push_back({"negative mesh count", valid()});
  cases.back().desc.split.numMeshes = -1;
  cases.push_back({"split arrays past the chunk", valid()});
  // A thousand meshes need 2000 bytes for the per-mesh array alone, while three bytes follow.
  cases.back().desc.split.numMeshes = 1000;
  cases.back().desc.split.arrays = {1, 2, 3};
  // Taking 20 bytes off removes the 12-byte split header and the last 8 bytes of the final matrix.
  cases.push_back({"cut inside the matrices", valid(), 20});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto payload = writers::WriteSkinGeometryPayload(c.desc);
    payload.resize(payload.size() - c.cut);
    ZpGeometry* g = Geometry(2);
    // Counted after the geometry exists, so a difference can come just from the failed read.
    // Equality shows that a partly read skin was released.
    const std::size_t live = Memory().live.size();
    EXPECT_FALSE(ReadPayload(payload, g).first);
    EXPECT_EQ(nullptr, ZpSkinGeometryGetSkin(g));
    EXPECT_EQ(live, Memory().live.size());
  }
  // The undamaged form reads.
  ZpGeometry* g = Geometry(2);
  EXPECT_TRUE(ReadPayload(writers::WriteSkinGeometryPayload(valid()), g).first);
}

TEST_F(SkinTest, SettingASkinDrivesThePlatform) {
  ZpGeometry* g = Geometry(1);
  const ZwMatrixWeights w[] = {{1, 0, 0, 0}};
  const std::uint32_t i[] = {0};
  ZpSkin* first = ZpSkinCreate(1, 1, w, i, nullptr);
  ZpSkin* second = ZpSkinCreate(1, 1, w, i, nullptr);
  EXPECT_EQ(g, ZpSkinGeometrySetSkin(g, first));
  EXPECT_EQ(g, ZpSkinGeometrySetSkin(g, first));  // the same skin: nothing
  EXPECT_EQ((std::vector<std::string>{"initialize"}), SkinDriver().calls);
  EXPECT_EQ(g, ZpSkinGeometrySetSkin(g, second));  // the old one is released, not destroyed
  EXPECT_EQ((std::vector<std::string>{"initialize", "deinitialize", "initialize"}), SkinDriver().calls);
  EXPECT_EQ(second, ZpSkinGeometryGetSkin(g));
  // Replacing a skin leaves the old one with the caller, so the test destroys it.
  ZpSkinDestroy(first);
  SkinDriver().initializeFails = true;
  ZpSkin* third = ZpSkinCreate(1, 1, w, i, nullptr);
  EXPECT_EQ(nullptr, ZpSkinGeometrySetSkin(g, third));
  // The geometry lets go of its skin before second and third are destroyed, so its own destruction
  // cannot reach them again.
  ZpSkinGeometrySetSkin(g, nullptr);
  ZpSkinDestroy(second);
  ZpSkinDestroy(third);
  SkinDriver().initializeFails = false;

  // Destroying a skinned geometry releases the platform data and the skin.
  ZpGeometry* owned = ZpGeometryCreate(1, 1, 0);
  // This geometry is created directly and not through the fixture, because the test destroys it
  // itself. The skin goes with it.
  ZpSkinGeometrySetSkin(owned, ZpSkinCreate(1, 1, w, i, nullptr));
  // Clears the initialise call from attaching, which leaves just what destruction causes.
  SkinDriver().calls.clear();
  ZpGeometryDestroy(owned);
  EXPECT_EQ((std::vector<std::string>{"deinitialize"}), SkinDriver().calls);
}

TEST_F(SkinTest, OldAtomicFormBuildsTheSkinFromItsData) {
  ZpGeometry* g = Geometry(2);
  ZpAtomic* a = AtomicWith(g);
  writers::SkinOldAtomicDesc d;
  d.numBones = 3;
  // The first vertex uses bone 2 and then bone 1, the second uses bone 0. The used-bone list keeps
  // this order of first use, 2, 1, 0, and is not sorted.
  d.indices = {0x0102, 0x0000};
  d.weights = {{0.75f, 0.25f, 0, 0}, {1, 0, 0, 0}};
  d.matrices = {writers::SkinIdentity(), writers::SkinIdentity(), writers::SkinIdentity()};
  // Word 12 of a matrix is the x of its position, which is checked after the read.
  d.matrices[2][12] = 5.0f;
  const auto payload = writers::WriteSkinOldAtomicPayload(d);
  bool ok = false;
  const std::uint32_t end = ReadThroughStream(payload, [&](ZwStream* s) {
    // The chunk belongs to the atomic, but the skin built from it is stored on the atomic's
    // geometry.
    ok = _zpSkinAtomicStreamRead(s, static_cast<std::int32_t>(payload.size()), a, _zpSkinGlobals.atomicOffset, 0) != nullptr;
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(payload.size(), end);
  ZpSkin* skin = ZpSkinGeometryGetSkin(g);
  ASSERT_NE(nullptr, skin);
  EXPECT_EQ(3, skin->numBones);
  EXPECT_EQ(2, skin->maxWeights);
  ASSERT_EQ(3, skin->numUsedBones);
  EXPECT_EQ(2, skin->usedBoneList[0]);
  EXPECT_EQ(1, skin->usedBoneList[1]);
  EXPECT_EQ(0, skin->usedBoneList[2]);
  EXPECT_FLOAT_EQ(5.0f, skin->invBoneToSkinMat[2].pos.x);

  // A geometry that has a skin skips the chunk whole and keeps its skin.
  const auto again = writers::WriteSkinOldAtomicPayload(d);
  const std::uint32_t skippedTo = ReadThroughStream(again, [&](ZwStream* s) {
    ok = _zpSkinAtomicStreamRead(s, static_cast<std::int32_t>(again.size()), a, _zpSkinGlobals.atomicOffset, 0) != nullptr;
  });
  EXPECT_TRUE(ok);
  EXPECT_EQ(again.size(), skippedTo);
  EXPECT_EQ(skin, ZpSkinGeometryGetSkin(g));

  // Damaged forms fail and leave the geometry without a skin.
  struct Bad {
    const char* what;
    writers::SkinOldAtomicDesc desc;
  };
  std::vector<Bad> bad = {{"bone index past the bones", d}, {"negative bone count", d}, {"bones past the chunk", d}};
  // The low byte becomes 3, one past the last of the three bones.
  bad[0].desc.indices[0] = 0x0103;
  bad[1].desc.numBones = -2;
  // 200 matrices would take 12800 bytes, far more than the payload with three holds.
  bad[2].desc.numBones = 200;
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.what);
    ZpGeometry* fresh = Geometry(2);
    ZpAtomic* other = AtomicWith(fresh);
    const auto bytes = writers::WriteSkinOldAtomicPayload(b.desc);
    const std::size_t live = Memory().live.size();
    ReadThroughStream(bytes, [&](ZwStream* s) {
      EXPECT_EQ(nullptr, _zpSkinAtomicStreamRead(s, static_cast<std::int32_t>(bytes.size()), other, 0, 0));
    });
    EXPECT_EQ(nullptr, ZpSkinGeometryGetSkin(fresh));
    EXPECT_EQ(live, Memory().live.size());
  }
}

TEST_F(SkinTest, AtomicKeepsItsHierarchyAcrossClones) {
  ZpAtomic* a = AtomicWith(nullptr);
  EXPECT_EQ(nullptr, ZpSkinAtomicGetHAnimHierarchy(a));
  // A made-up address is enough because the test just compares the pointer and does not look
  // behind it.
  auto* h = reinterpret_cast<ZpHAnimHierarchy*>(0x1000);
  EXPECT_EQ(a, ZpSkinAtomicSetHAnimHierarchy(a, h));
  EXPECT_EQ(h, ZpSkinAtomicGetHAnimHierarchy(a));
  ZpAtomic* clone = ZpAtomicClone(a);
  ASSERT_NE(nullptr, clone);
  // The clone is an atomic of its own, so it is handed to the fixture for destruction.
  atomics_.push_back(clone);
  EXPECT_EQ(h, ZpSkinAtomicGetHAnimHierarchy(clone));
}

TEST_F(SkinTest, PipelineChoiceFallsBackWithoutTheOtherPlugins) {
  const ZwMatrixWeights w[] = {{1, 0, 0, 0}};
  const std::uint32_t i[] = {0};
  ZpGeometry* skinned = Geometry(1);
  ZpSkinGeometrySetSkin(skinned, ZpSkinCreate(1, 1, w, i, nullptr));
  ZpAtomic* a = AtomicWith(skinned);
  ZpAtomic* plain = AtomicWith(Geometry(1));
  _zpSkinAtomicAlwaysCallBack(a, 0, 0);
  _zpSkinAtomicAlwaysCallBack(plain, 0, 0);  // no skin: no pipeline
  // Rights 1, 2 and 3 fall back to pipeline type 1 without the other plug-ins. Together with the
  // first call that makes four attachments.
  for (std::uint32_t rights : {1u, 2u, 3u}) _zpSkinAtomicRightsCallBack(a, 0, 0, rights);
  EXPECT_EQ((std::vector<std::int32_t>{1, 1, 1, 1}), SkinDriver().attachTypes);
}

class SkinWithMaterialEffectsTest : public SkinTest {
 protected:
  bool WithMaterialEffects() const override { return true; }
};

TEST_F(SkinWithMaterialEffectsTest, MaterialEffectsSelectTheSecondPipeline) {
  // Without material effects the flags are 1; registering that plug-in adds the bit 2, which gives
  // 3.
  EXPECT_EQ((std::vector<std::uint32_t>{3}), SkinDriver().createFlags);
  const ZwMatrixWeights w[] = {{1, 0, 0, 0}};
  const std::uint32_t i[] = {0};
  ZpGeometry* skinned = Geometry(1);
  ZpSkinGeometrySetSkin(skinned, ZpSkinCreate(1, 1, w, i, nullptr));
  ZpAtomic* a = AtomicWith(skinned);
  _zpSkinAtomicAlwaysCallBack(a, 0, 0);  // the atomic's switch is off
  *reinterpret_cast<std::uint8_t*>(reinterpret_cast<char*>(a) + matFXOffset_) = 1;
  _zpSkinAtomicAlwaysCallBack(a, 0, 0);
  _zpSkinAtomicRightsCallBack(a, 0, 0, 2);
  _zpSkinAtomicRightsCallBack(a, 0, 0, 3);  // no toon plug-in
  // The order follows the calls: switch off gives 1, switch on gives 2, rights 2 gives 2, and
  // rights 3 falls back to 1.
  EXPECT_EQ((std::vector<std::int32_t>{1, 2, 2, 1}), SkinDriver().attachTypes);
}

TEST_F(SkinTest, SplitDataIsReplacedAndCleared) {
  // A skin without vertices may have null arrays; the split data needs just its bone count of 3.
  ZpSkin* skin = ZpSkinCreate(0, 3, nullptr, nullptr, nullptr);
  ASSERT_EQ(skin, _zpSkinSplitDataCreate(skin, 2, 3, 1, 2));
  EXPECT_EQ(2, skin->skinSplitData.boneLimit);
  // 3 remap bytes, 2 for the one mesh and 4 for two run-length entries make 9 once the 12-byte
  // header is taken off. New arrays start zeroed.
  EXPECT_EQ(3 + 2 + 4, _zpSkinSplitDataStreamGetSize(skin) - 12);
  for (int n = 0; n < 9; ++n) EXPECT_EQ(0, skin->skinSplitData.matrixRemapIndices[n]);
  ASSERT_EQ(skin, _zpSkinSplitDataCreate(skin, 4, 3, 0, 0));  // replaces the block
  EXPECT_EQ(1, _zpSkinSplitDataDestroy(skin));
  EXPECT_EQ(nullptr, skin->skinSplitData.matrixRemapIndices);
  EXPECT_EQ(0, skin->skinSplitData.numMeshes);
  // Without arrays the split data still takes its 12-byte header in the stream.
  EXPECT_EQ(12, _zpSkinSplitDataStreamGetSize(skin));
  ZpSkinDestroy(skin);
}

}  // namespace
}  // namespace enginetest
