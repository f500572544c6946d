// The mesh plug-in's 0xC316 chunks of geometries and clumps, read through
// the plug-in's stream callbacks from payloads the writers make: both
// geometry forms, tint and swap tables by group, what the readers refuse
// (leaving nothing allocated), the size and write callbacks against the
// reader, and tables shared by a clump's copies.
#include <gtest/gtest.h>

#include <vector>

#include "../../../engine/core/world_family_fixture.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/geometry.h"
#include "engine/core/stream.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "writers/mesh_chunk_writer.h"

namespace {

using namespace TULM::Framework;
using writers::MeshClumpChunkDesc;

// Every test works in memory: a writer makes the payload, Read passes it to a plug-in callback,
// and the test then looks at the record inside the engine object or sends it back out through
// Write. Objects made by NewClump and NewGeometry belong to the fixture.
class MeshChunk : public enginetest::WorldFamilyTest {
 protected:
  // The records sit inside geometries and clumps at the offsets the tests pass to the callbacks,
  // so the plug-in is attached before a test creates such an object.
  void RegisterPlugins() override { ASSERT_TRUE(MeshPlugin_Attach()); }
  void TearDown() override {
    // Objects go before the base teardown, because a table still held by a living clump would look
    // like one left allocated.
    for (ZpClump* c : clumps_) ZpClumpDestroy(c);
    for (ZpGeometry* g : geometries_) ZpGeometryDestroy(g);
    enginetest::WorldFamilyTest::TearDown();
  }

  // The fixture destroys this clump, so a test must not do so itself; a test that needs its own
  // order of destruction calls ZpClumpCreate directly.
  ZpClump* NewClump() {
    clumps_.push_back(ZpClumpCreate());
    return clumps_.back();
  }
  // Three zeros make an empty geometry, which is enough because only the plug-in's record is
  // looked at.
  ZpGeometry* NewGeometry() {
    geometries_.push_back(ZpGeometryCreate(0, 0, 0));
    return geometries_.back();
  }
  static MeshPluginClumpData& Data(ZpClump* c) { return *MeshPlugin_GetClumpData(c); }
  // The offset counts bytes, hence the step through a byte pointer. It holds only while the
  // plug-in's offset is the registered one.
  static MeshPluginGeometryData& Data(ZpGeometry* g) {
    return *reinterpret_cast<MeshPluginGeometryData*>(reinterpret_cast<std::uint8_t*>(g) +
                                                      giMeshPluginGeometryDataOffset);
  }

  using Reader = ZwStream* (*)(ZwStream*, std::int32_t, void*, std::int32_t, std::int32_t);
  // The reader's answer on the payload, and whether it left the stream at the payload's end.
  static bool Read(Reader reader, const std::vector<std::uint8_t>& payload, void* object, std::int32_t offset,
                   bool* atEnd = nullptr) {
    // The stream reads straight from this copy, so the copy has to outlive the stream; the
    // caller's payload stays unchanged.
    std::vector<std::uint8_t> copy = payload;
    copy.push_back(0xEE);  // a byte of the next chunk, which the reader must not take
    ZwMemory memory{copy.data(), static_cast<std::uint32_t>(copy.size())};
    ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
    // The length given is the payload's, one less than the stream holds. A reader that takes a
    // byte too many therefore still succeeds, and only the position gives it away: after a
    // four-byte payload it must be 4, not 5.
    ZwStream* r = reader(s, static_cast<std::int32_t>(payload.size()), object, offset, 0);
    // The position is taken before the close, which ends the stream's life. Tests of refused
    // payloads leave atEnd null, as they only ask whether the read failed.
    if (atEnd != nullptr) *atEnd = s->Type.memory.position == payload.size();
    ZwStreamClose(s, nullptr);
    return r != nullptr;
  }
  using Writer = ZwStream* (*)(ZwStream*, std::int32_t, const void*, std::int32_t, std::int32_t);
  // Runs a write callback into a growing memory stream and returns the bytes. The length argument
  // is 0, so the writer has to work out the sizes from the object alone.
  static std::vector<std::uint8_t> Write(Writer writer, const void* object, std::int32_t offset) {
    ZwMemory out{nullptr, 0};
    ZwStream* w = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &out);
    // This is EXPECT and not ASSERT because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_NE(nullptr, writer(w, 0, object, offset, 0));
    // Closing hands the buffer and its length over to out; before that, out is still the empty
    // block set up above.
    ZwStreamClose(w, &out);
    std::vector<std::uint8_t> bytes(out.start, out.start + out.length);
    // The buffer came from the engine's allocator, so it goes back through the engine's free
    // function, and only after the bytes have been copied.
    ZwEngineInstance->memoryFunctions.zwfree(out.start);
    return bytes;
  }

  std::vector<ZpClump*> clumps_;
  std::vector<ZpGeometry*> geometries_;
};

// The reader takes three forms but the writer has one: version 1 without a box. A boxed or older
// payload therefore doesn't come back byte for byte, only its flags and priority do.
TEST_F(MeshChunk, GeometryFormsAndWhatTheWriterGivesBack) {
  writers::MeshGeometryChunkDesc boxed;
  boxed.flags = 0x4211;
  boxed.priority = 7;
  // The box must be read past, which the atEnd check shows, yet it is absent from what is written
  // afterwards.
  boxed.box = std::array<float, 6>{-1, -2, -3, 1, 2, 3};
  const struct {
    const char* what;
    std::vector<std::uint8_t> payload;
    std::uint16_t flags;
    std::uint32_t priority;
  } cases[] = {
      {"version 1 with a box", writers::WriteMeshGeometryPayload(boxed), 0x4211, 7},
      {"version 1 without", writers::WriteMeshGeometryPayload({0x0208, 200, std::nullopt}), 0x0208, 200},
      {"older four bytes", writers::WriteOldMeshGeometryPayload(0x1234, 9), 0x1234, 9},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZpGeometry* g = NewGeometry();
    bool atEnd = false;
    ASSERT_TRUE(Read(&MeshPlugin_GeometryChunkRead, c.payload, g, giMeshPluginGeometryDataOffset, &atEnd));
    EXPECT_TRUE(atEnd);
    EXPECT_EQ(c.flags, Data(g).uiFlags);
    EXPECT_EQ(c.priority, Data(g).uiPriority);
    EXPECT_EQ(1, Data(g).uiLayer) << "the layer is never streamed";
    const std::vector<std::uint8_t> written =
        Write(&MeshPlugin_GeometryChunkWrite, g, giMeshPluginGeometryDataOffset);
    // The record keeps the priority in a wider field than the payload does, so the expected value
    // is narrowed to a byte. The rows stay within that range, 200 being the largest.
    EXPECT_EQ(
        writers::WriteMeshGeometryPayload({c.flags, static_cast<std::uint8_t>(c.priority), std::nullopt}),
        written);
    // The size callback has to agree with the writer to the byte, or a chunk header built from it
    // would give the wrong length.
    EXPECT_EQ(static_cast<std::int32_t>(written.size()),
              MeshPlugin_GeometryChunkSize(g, giMeshPluginGeometryDataOffset, 0));
  }
}

TEST_F(MeshChunk, ShortGeometryPayloadsFail) {
  std::vector<std::uint8_t> boxed = writers::WriteMeshGeometryPayload({1, 2, std::array<float, 6>{}});
  // Three bytes are too few even for the older form. The other two cut a boxed payload after eight
  // bytes and one byte before its end, so a single missing byte must fail just as a large gap
  // does.
  const std::vector<std::vector<std::uint8_t>> cases = {
      {1, 0, 0},
      std::vector<std::uint8_t>(boxed.begin(), boxed.begin() + 8),
      std::vector<std::uint8_t>(boxed.begin(), boxed.end() - 1),
  };
  for (const auto& payload : cases) {
    SCOPED_TRACE(payload.size());
    EXPECT_FALSE(Read(&MeshPlugin_GeometryChunkRead, payload, NewGeometry(), giMeshPluginGeometryDataOffset));
  }
}

TEST_F(MeshChunk, TintAndSwapTablesByGroup) {
  // Tints fill only group 1 and swaps only groups 0 and 2, so a reader that mixed up groups or
  // skipped the empty ones would put entries in the wrong place. The translucent flag has no table
  // and must simply pass through.
  MeshClumpChunkDesc desc;
  desc.flags = MESHCLUMP_TINT_TABLE | MESHCLUMP_TEXSWAP_TABLE | MESHCLUMP_TRANSLUCENT;
  desc.tints[1] = {{0x11, {1, 2, 3, 4}}, {0x22, {5, 6, 7, 8}}};
  desc.swaps[0] = {{0x33, 0xDEAD0001}};
  desc.swaps[2] = {{0x44, 0xDEAD0002}, {0x55, 0xDEAD0003}};
  ZpClump* c = NewClump();
  bool atEnd = false;
  ASSERT_TRUE(Read(&MeshPlugin_ClumpChunkRead, writers::WriteMeshClumpPayload(desc), c,
                   giMeshPluginClumpDataOffset, &atEnd));
  EXPECT_TRUE(atEnd);
  const MeshPluginClumpData& d = Data(c);
  EXPECT_EQ(desc.flags, d.uiFlags);
  ASSERT_NE(nullptr, d.spColorTintData);
  // An empty group keeps its place in the table with a count of 0 and a null entry pointer, so
  // code walking the groups has to go by the count.
  EXPECT_EQ(0, d.spColorTintData->uiEntryCount[0]);
  EXPECT_EQ(nullptr, d.spColorTintData->spEntry[0]);
  ASSERT_EQ(2, d.spColorTintData->uiEntryCount[1]);
  // The second entry is checked because it is found only if the first was stepped over by the
  // right size.
  EXPECT_EQ(0x22u, d.spColorTintData->spEntry[1][1].key);
  EXPECT_EQ(7, d.spColorTintData->spEntry[1][1].color.blue);
  ASSERT_NE(nullptr, d.spTexSwapData);
  ASSERT_EQ(2, d.spTexSwapData->uiEntryCount[2]);
  EXPECT_EQ(0x55u, d.spTexSwapData->spEntry[2][1].key);
  EXPECT_EQ(nullptr, d.spTexSwapData->spEntry[2][1].texture) << "a name that resolves to nothing";
  // The writer gives the payload back (the unresolved swaps as hash 0), of the size the size callback
  // reports.
  const std::vector<std::uint8_t> written =
      Write(&MeshPlugin_ClumpChunkWrite, c, giMeshPluginClumpDataOffset);
  // The record keeps a texture pointer and not the hash, so a swap that resolved to null can't
  // give its hash back: key 0x44 returns with 0 in place of 0xDEAD0002. Keys and counts are
  // unaffected.
  for (auto& g : desc.swaps)
    for (auto& e : g) e.textureHash = 0;
  EXPECT_EQ(writers::WriteMeshClumpPayload(desc), written);
  EXPECT_EQ(static_cast<std::int32_t>(written.size()),
            MeshPlugin_ClumpChunkSize(c, giMeshPluginClumpDataOffset, 0));
  // Choosing by key reads the streamed table.
  MeshPlugin_SetClumpTintGroup(c, 0x22);
  // Key 0x22 matches the second entry of group 1, {5, 6, 7, 8}, whose alpha is 8. The choice works
  // because the payload's flags, with the tint table bit, were stored in the record.
  EXPECT_EQ(8, Data(c).spColorTint[1].alpha);
}

// Refused payloads fail the read and leave the record as it was; the
// fixture's teardown finds any table left allocated.
TEST_F(MeshChunk, ClumpPayloadsTheReaderRefuses) {
  MeshClumpChunkDesc good;
  good.flags = MESHCLUMP_TINT_TABLE | MESHCLUMP_TEXSWAP_TABLE;
  good.tints[0] = {{1, {}}};
  good.swaps[1] = {{2, 3}};
  const std::vector<std::uint8_t> whole = writers::WriteMeshClumpPayload(good);
  // Both are copies of the accepted payload and differ from it only in the version, so nothing
  // else can cause the refusal.
  MeshClumpChunkDesc version2 = good, version0 = good;
  version2.version = 2;
  version0.version = 0;
  std::vector<std::uint8_t> countsPast = whole;
  // The flags byte is at 4 and the three tint counts at 5 to 7, so group 1's count is byte 6. At
  // eight bytes an entry, 200 entries would need 1600 bytes, far more than the payload has.
  countsPast[5 + 1] = 200;  // group 1 of the tints claims 200 entries
  // The last two payloads hold a complete tint table and break off in the swaps, so a reader that
  // has already built the tints must release them. The cut at 5 + 3 + 8 = 16 keeps the header, the
  // tint counts and the one tint entry, and ends right before the swap counts.
  const struct {
    const char* what;
    std::vector<std::uint8_t> payload;
  } cases[] = {
      {"version 2", writers::WriteMeshClumpPayload(version2)},
      {"version 0", writers::WriteMeshClumpPayload(version0)},
      {"no flags byte", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 4)},
      {"tint counts past the payload", countsPast},
      {"swap table cut short", std::vector<std::uint8_t>(whole.begin(), whole.end() - 1)},
      {"swap counts missing", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 5 + 3 + 8)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ZpClump* clump = NewClump();
    EXPECT_FALSE(Read(&MeshPlugin_ClumpChunkRead, c.payload, clump, giMeshPluginClumpDataOffset));
    // A new clump starts with no flags and no tables, so these values mean that the failed read
    // stored nothing, not even the flags it had met before the fault.
    EXPECT_EQ(0, Data(clump).uiFlags);
    EXPECT_EQ(nullptr, Data(clump).spColorTintData);
    EXPECT_EQ(nullptr, Data(clump).spTexSwapData);
  }
}

// A copy shares the streamed tables and drops the image flag; the tables go
// with the last clump holding them, whichever is destroyed first.
TEST_F(MeshChunk, CopiesShareTheTables) {
  MeshClumpChunkDesc desc;
  desc.flags = MESHCLUMP_TINT_TABLE | MESHCLUMP_IN_IMAGE;
  desc.tints[2] = {{9, {10, 20, 30, 40}}};
  // Both orders are run because a table owned by the original alone would pass when the copy goes
  // first and fail in the other case.
  for (bool originalFirst : {true, false}) {
    SCOPED_TRACE(originalFirst ? "original destroyed first" : "copy destroyed first");
    // Made without NewClump, since the test destroys both clumps itself and the fixture would
    // destroy them a second time.
    ZpClump* original = ZpClumpCreate();
    ZpClumpSetFrame(original, ZwFrameCreate());  // a clone copies the frame hierarchy
    ASSERT_TRUE(Read(&MeshPlugin_ClumpChunkRead, writers::WriteMeshClumpPayload(desc), original,
                     giMeshPluginClumpDataOffset));
    ZpClump* copy = ZpClumpClone(original);
    ASSERT_NE(nullptr, copy);
    EXPECT_EQ(Data(original).spColorTintData, Data(copy).spColorTintData);
    EXPECT_EQ(0, Data(copy).uiFlags & MESHCLUMP_IN_IMAGE);
    ZpClumpDestroy(originalFirst ? original : copy);
    ZpClump* left = originalFirst ? copy : original;
    // Reading an entry through the survivor shows that the table outlived the first destruction:
    // blue is 30, the third byte of {10, 20, 30, 40}.
    EXPECT_EQ(30, Data(left).spColorTintData->spEntry[2][0].color.blue);
    ZpClumpDestroy(left);
  }
  // A record copied onto one that holds a table lets go of it first.
  ZpClump* a = NewClump();
  // Each read builds its own table, so a and b start with different pointers although the payload
  // is the same.
  ZpClump* b = NewClump();
  ASSERT_TRUE(
      Read(&MeshPlugin_ClumpChunkRead, writers::WriteMeshClumpPayload(desc), a, giMeshPluginClumpDataOffset));
  ASSERT_TRUE(
      Read(&MeshPlugin_ClumpChunkRead, writers::WriteMeshClumpPayload(desc), b, giMeshPluginClumpDataOffset));
  // The destination comes first. b's own table loses its only holder here and must be freed, while
  // a's gains a second one; the fixture then destroys both clumps.
  MeshPlugin_CopyClumpData(Data(b), Data(a));
  EXPECT_EQ(Data(a).spColorTintData, Data(b).spColorTintData);
}

}  // namespace
