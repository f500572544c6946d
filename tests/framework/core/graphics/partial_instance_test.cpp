// Partial instances of clumps: the image's own clump for the first instance,
// clones after it, the atomics cleaned and bound to their lighting buffers
// from writer-made blind data, blocks bound once and checked against their
// region, and the 0xC32E chunk.
#include "framework/core/graphics/clump_instance.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/stream.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/partial_instance.h"
#include "framework/core/graphics/zone_plugin.h"
#include "framework/core/resource_handler.h"
#include "support/channel_reports.h"
#include "writers/partial_instance_data_writer.h"

#include "../../../engine/core/world_family_fixture.h"

namespace {

using namespace TULM::PartialInstance;
using TULM::Framework::MESHCLUMP_IN_IMAGE;
using TULM::Framework::MESHCLUMP_PARTIAL_INSTANCE;
using TULM::Framework::MeshPlugin_GetClumpData;
using TULM::Framework::TULMAtomicPlugin_GetData;
namespace W = quillmoor::writers;

// Fixture whose tests start with a parent frame and an image clump of three atomics. A test puts a
// written block into the block member, registers those bytes as a region, and then binds them
// directly or through ClumpInstance. Lighting is found in two steps: an atomic carries an index,
// and the bound block maps that index to a buffer or to none.
class PartialInstances : public enginetest::WorldFamilyTest {
 protected:
  // ASSERT_TRUE leaves only this function, so one failed attach also leaves the plugins after it
  // unattached. MakeClump needs them all in place because it writes into their data on each
  // atomic.
  void RegisterPlugins() override {
    ASSERT_TRUE(TULM::Framework::MeshPlugin_Attach());
    ASSERT_TRUE(TULM::Framework::TULMAtomicPlugin_Attach());
    ASSERT_TRUE(ZpPartialInstancePluginAttach());
    ASSERT_TRUE(TULM::Modules::ZonePlugin_Attach());
  }
  void SetUp() override {
    WorldFamilyTest::SetUp();
    // A fatal failure in the base SetUp ends only that function, so it has to be tested here
    // before any engine object is made. Both pointers then stay null, which TearDown allows for.
    if (HasFatalFailure()) return;
    parent = ZwFrameCreate();
    image = MakeClump({0, 1, 7});
    // Assigned rather than or-ed in, so a test can later compare the whole flag word with
    // MESHCLUMP_IN_IMAGE.
    MeshPlugin_GetClumpData(image)->uiFlags = MESHCLUMP_IN_IMAGE;
  }
  void TearDown() override {
    // Drops the region while the vector still owns its bytes. This also runs after a test that has
    // unregistered the block itself or never registered one.
    UnregisterBlindDataRegion(block.data());
    // The ClumpInstance locals of the test body have gone out of scope by now, so the fixture is
    // the last user of the image clump.
    if (image != nullptr) ZpClumpDestroy(image);
    if (parent != nullptr) ZwFrameDestroy(parent);
    WorldFamilyTest::TearDown();
  }

  // A zone mesh the atomics name; never reached through the pointer.
  static TULM::ZoneMesh* SomeZoneMesh() { return reinterpret_cast<TULM::ZoneMesh*>(std::uintptr_t{0x1000}); }

  // A clump whose atomics carry the given buffer indices, some game data
  // and a zone's data.
  ZpClump* MakeClump(std::vector<std::uint8_t> indices) {
    ZpClump* c = ZpClumpCreate();
    ZwFrame* root = ZwFrameCreate();
    // A translation other than zero lets a test see that CreateInstance resets the root frame: x
    // goes from 5 to 0.
    const ZwV3d away{5.0f, 0.0f, 0.0f};
    ZwFrameTranslate(root, &away, zwCOMBINEREPLACE);
    ZpClumpSetFrame(c, root);
    for (std::uint8_t index : indices) {
      ZpAtomic* a = ZpAtomicCreate();
      ZpAtomicSetFrame(a, root);
      GetLightingDataAtomic(a)->index = index;
      // Only has to be non-null, so that Buffers can tell whether the override was cleaned away.
      TULMAtomicPlugin_GetData(a)->pExecuteCallback = [](void*) { return 1; };
      *TULM::Modules::ZonePlugin_GetData(a) =
          TULM::Modules::ZonePluginData{SomeZoneMesh(), ZwV3d{1.0f, 2.0f, 3.0f}};
      _zpClumpAddAtomic(c, a);
    }
    return c;
  }

  // Collects the bound buffer of each atomic and checks on the way that its overrides are cleaned.
  // It therefore suits only clumps that have been through CreateInstance, as the values set by
  // MakeClump would fail it. Callers index the result by position, relying on the walk following
  // the order in which MakeClump added the atomics, in clones too.
  static std::vector<const NgcVertexBuffer*> Buffers(ZpClump* clump) {
    std::vector<const NgcVertexBuffer*> out;
    ZpClumpForAllAtomics(
        clump,
        [](ZpAtomic* a, void* d) {
          // The callback captures nothing, so the result vector reaches it through the void
          // pointer.
          static_cast<std::vector<const NgcVertexBuffer*>*>(d)->push_back(GetLightingDataAtomic(a)->vertexBuffer);
          EXPECT_EQ(TULMAtomicPlugin_GetData(a)->pExecuteCallback, nullptr) << "the overrides are cleaned";
          const TULM::Modules::ZonePluginData* zone = TULM::Modules::ZonePlugin_GetData(a);
          EXPECT_EQ(zone->opZoneMesh, nullptr) << "and the zone's data";
          EXPECT_EQ(zone->sTranslation.x, 0.0f);
          EXPECT_EQ(zone->sTranslation.z, 0.0f);
          return a;
        },
        &out);
    return out;
  }

  ZwFrame* parent = nullptr;
  ZpClump* image = nullptr;
  // Registration goes by address, so these bytes must stay where they are while registered. Tests
  // refill the vector only when its region is not registered.
  std::vector<std::uint8_t> block;
};

TEST_F(PartialInstances, TheFirstInstanceTakesTheImageClumpLaterOnesClone) {
  // Two entries: index 0 has four bytes, index 1 is present but has no buffer.
  block = W::WritePartialInstanceData({std::vector<std::uint8_t>{1, 2, 3, 4}, std::nullopt});
  RegisterBlindDataRegion(block.data(), block.size());
  ClumpInstance first, second, third;
  first.CreateInstance(image, block.data());
  ASSERT_EQ(first.GetClump(), image);
  EXPECT_NE(MeshPlugin_GetClumpData(image)->uiFlags & MESHCLUMP_PARTIAL_INSTANCE, 0);
  EXPECT_EQ(ZwFrameGetMatrix(ZpClumpGetFrame(image))->pos.x, 0.0f) << "the root frame starts at identity";
  // Gives the image clump a parent, so that the detaching done by Destroy can be seen further
  // down.
  ZwFrameAddChild(parent, ZpClumpGetFrame(image));
  second.CreateInstance(image, block.data());
  ASSERT_NE(second.GetClump(), nullptr);
  EXPECT_NE(second.GetClump(), image);
  // A clone must not inherit either flag: it is neither the image's own clump nor the one on loan
  // from it.
  EXPECT_EQ(MeshPlugin_GetClumpData(second.GetClump())->uiFlags & (MESHCLUMP_IN_IMAGE | MESHCLUMP_PARTIAL_INSTANCE), 0);
  // Index 0 has a buffer, 1 names none, 7 is past the count.
  for (ZpClump* c : {first.GetClump(), second.GetClump()}) {
    const auto buffers = Buffers(c);
    ASSERT_EQ(buffers.size(), 3u);
    ASSERT_NE(buffers[0], nullptr);
    EXPECT_EQ(buffers[0]->data.size, 4u);
    EXPECT_EQ(buffers[0]->data.pData[3], 4);
    EXPECT_EQ(buffers[1], nullptr);
    EXPECT_EQ(buffers[2], nullptr);
  }
  EXPECT_EQ(Buffers(first.GetClump())[0], Buffers(second.GetClump())[0]) << "one side record per block";
  // Handing the image clump back clears its data and flag and detaches it,
  // but leaves it to its image; a third instance takes it again.
  first.Destroy();
  EXPECT_EQ(first.GetClump(), nullptr);
  // Comparing the whole word shows both halves of the rule: the partial instance flag is gone and
  // the in-image flag is kept.
  EXPECT_EQ(MeshPlugin_GetClumpData(image)->uiFlags, MESHCLUMP_IN_IMAGE);
  EXPECT_EQ(ZwFrameGetParent(ZpClumpGetFrame(image)), nullptr);
  EXPECT_EQ(Buffers(image)[0], nullptr);
  // The second instance is still alive here, so taking the image clump depends on that clump being
  // free and not on how many instances exist.
  third.CreateInstance(image, nullptr);
  EXPECT_EQ(third.GetClump(), image);
  EXPECT_EQ(Buffers(image)[0], nullptr) << "no blind data";
  // An always-cloned instance never takes the image clump.
  ClumpInstance clone;
  // Frees the image clump first. Were it still taken, a plain CreateInstance would clone as well
  // and the check below would prove nothing.
  third.Destroy();
  clone.CreateInstanceAlwaysClone(image);
  EXPECT_NE(clone.GetClump(), image);
  EXPECT_EQ(MeshPlugin_GetClumpData(image)->uiFlags, MESHCLUMP_IN_IMAGE);
}

TEST_F(PartialInstances, BlindDataOutsideItsRegionGivesNoLightingData) {
  std::vector<std::uint8_t> good = W::WritePartialInstanceData({std::vector<std::uint8_t>(8, 9)});
  struct Case {
    const char* name;
    std::size_t regionBytes;  // of the block's bytes in the region
    void (*damage)(std::vector<std::uint8_t>&);
  };
  // The damaged bytes are the low or high ends of big-endian words: count at 0, record offset at
  // 4, data offset at 8, size at 12. Setting byte 3 to 200 thus claims 200 entries, byte 0 to 0x80
  // sets the sign bit of the count, and byte 15 to 0x40 claims 64 bytes where 8 were written.
  const Case cases[] = {
      {"count past the block", good.size(), [](auto& b) { b[3] = 200; }},
      {"negative count", good.size(), [](auto& b) { b[0] = 0x80; }},
      {"record offset past the block", good.size(), [](auto& b) { b[7] = 0xF0; }},
      {"data past the block", good.size(), [](auto& b) { b[11] = 0xF0; }},
      {"size past the block", good.size(), [](auto& b) { b[15] = 0x40; }},
      {"region cut short", 10, [](auto&) {}},
  };
  for (const Case& c : cases) {
    block = good;
    c.damage(block);
    // In the last case the block itself is intact, but a region of 10 bytes ends inside the third
    // word.
    RegisterBlindDataRegion(block.data(), c.regionBytes);
    // Made anew for each case and before the bind, so a report from an earlier case cannot satisfy
    // the search.
    qmtest::ChannelReports reports(PXD::CResourceHandler::ReportChannel());
    EXPECT_EQ(BindPartialInstanceData(block.data()), nullptr) << c.name;
    EXPECT_NE(reports.text.find("no lighting data"), std::string::npos) << c.name;
    ClumpInstance i;
    // Refused blind data costs the instance its lighting but not its clump: one is still made, and
    // its first atomic has a null buffer.
    i.CreateInstance(image, block.data());
    EXPECT_EQ(Buffers(i.GetClump())[0], nullptr) << c.name;
    UnregisterBlindDataRegion(block.data());
  }
  // A block in no registered region is not read at all.
  block = good;
  EXPECT_EQ(BindPartialInstanceData(block.data()), nullptr);
  RegisterBlindDataRegion(block.data(), block.size());
  const AttachPartialInstanceData_Context* bound = BindPartialInstanceData(block.data());
  ASSERT_NE(bound, nullptr);
  EXPECT_EQ(bound->maxAtomics, 1);
  EXPECT_EQ(BindPartialInstanceData(block.data()), bound) << "bound once";
  // The bound record lives outside the block. Turning offsets into pointers in place would change
  // these bytes.
  EXPECT_EQ(block, good) << "the block is not written";
}

// The dispatch takes an atomic's baked colours only when they cover every
// vertex of its geometry: a short buffer would have the chip read past it.
TEST_F(PartialInstances, TheDispatchGetsBakedColoursCoveringEveryVertex) {
  // The pipeline reaches the function through this hook, which is already set once the fixture is
  // up.
  ASSERT_EQ(TULM::gMaterialPipelineHooks.vertexLighting, &GetVertexLighting);
  constexpr std::int32_t kVertices = 4;
  // Four vertices at three bytes each need 12 bytes, so buffers of 12 and 17 are used while 11 and
  // none give null.
  const struct {
    const char* what;
    std::size_t bytes;  // of the buffer; 0: no buffer
    bool used;
  } cases[] = {
      {"three bytes a vertex", kVertices * kVertexLightingBytes, true},
      {"more than needed", kVertices * kVertexLightingBytes + 5, true},
      {"one byte short", kVertices * kVertexLightingBytes - 1, false},
      {"no buffer", 0, false},
  };
  for (const auto& c : cases) {
    block = W::WritePartialInstanceData({c.bytes == 0 ? std::nullopt
                                                      : std::optional(std::vector<std::uint8_t>(c.bytes, 0x3F))});
    RegisterBlindDataRegion(block.data(), block.size());
    ZpClump* clump = MakeClump({0});
    ZpAtomic* atomic = nullptr;
    ZpClumpForAllAtomics(
        clump,
        [](ZpAtomic* a, void* d) {
          *static_cast<ZpAtomic**>(d) = a;
          return a;
        },
        &atomic);
    ZpGeometry* geometry = ZpGeometryCreate(kVertices, 2, 0);
    ZpAtomicSetGeometry(atomic, geometry, 0);
    // Drops the creator's reference. The atomic holds its own, so the geometry lives on until the
    // clump is destroyed.
    ZpGeometryDestroy(geometry);
    EXPECT_EQ(GetVertexLighting(atomic), nullptr) << c.what << ": nothing bound yet";
    // Binds by hand, without a ClumpInstance, so only the size check in GetVertexLighting is under
    // test.
    GetLightingDataAtomic(atomic)->vertexBuffer =
        c.bytes == 0 ? nullptr : BindPartialInstanceData(block.data())->pInstanceDataArray[0];
    const std::uint8_t* colours = GetVertexLighting(atomic);
    if (c.used) {
      ASSERT_NE(colours, nullptr) << c.what;
      EXPECT_EQ(colours[0], 0x3F);
    } else {
      EXPECT_EQ(colours, nullptr) << c.what;
    }
    // The clump goes before its region, since its atomic still points at a buffer bound from the
    // block.
    ZpClumpDestroy(clump);
    UnregisterBlindDataRegion(block.data());
  }
}

TEST_F(PartialInstances, TheChunkIsOneByteAndSkippedOtherwise) {
  ZpAtomic* atomic = ZpAtomicCreate();
  const std::int32_t offset = g_LightingDataAtomicOffset;
  EXPECT_EQ(PartialInstance_AtomicChunkSize(atomic, offset, 0), 0) << "index 0 writes nothing";
  // The skipped chunk must consume 5 and 6, so that the one-byte chunk after it reads 7. Any other
  // index would mean the stream was left at the wrong place.
  std::uint8_t bytes[4] = {5, 6, 7, 8};
  ZwStream s{};
  s.type = zwSTREAMMEMORY;
  s.accessType = zwSTREAMREAD;
  s.Type.memory.nSize = sizeof bytes;
  s.Type.memory.memBlock = bytes;
  ASSERT_EQ(PartialInstance_AtomicChunkRead(&s, 2, atomic, offset, 0), &s);
  EXPECT_EQ(GetLightingDataAtomic(atomic)->index, 0) << "a chunk of two bytes is skipped";
  ASSERT_EQ(PartialInstance_AtomicChunkRead(&s, 1, atomic, offset, 0), &s);
  EXPECT_EQ(GetLightingDataAtomic(atomic)->index, 7);
  EXPECT_EQ(PartialInstance_AtomicChunkSize(atomic, offset, 0), 1);
  ZpAtomic* copy = ZpAtomicClone(atomic);
  // Cloning carries the index over, which is what lets a cloned clump find its buffers in the
  // block.
  EXPECT_EQ(GetLightingDataAtomic(copy)->index, 7);
  ZpAtomicDestroy(copy);
  ZpAtomicDestroy(atomic);
}

}  // namespace
