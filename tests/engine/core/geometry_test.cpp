// Geometry: creation layout and flags, vertex-count limits, morph targets that
// grow while the old data moves, pre-light sets growing 1 -> 2 -> 4, locking
// and unlocking with mesh headers, material iteration, destruction and
// reference counts.
#include <cstring>
#include <set>

#include "world_objects_fixture.h"

namespace enginetest {
namespace {

using GeometryTest = WorldObjectsTest;

TEST_F(GeometryTest, CreationLaysOutOneBlockAndSetsTheFlags) {
  // The third byte of the format word, 3 here, is the number of coordinate sets. The stored flags
  // lose that byte and gain zpGEOMETRYTEXTURED2 instead, so afterwards only numTexCoordSets still
  // tells three sets from two.
  ZpGeometry* g = ZpGeometryCreate(4, 2, 0x00030000 | zpGEOMETRYPRELIT | zpGEOMETRYNORMALS);
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(zpGEOMETRYOBJECTTYPE, g->object.type);
  EXPECT_EQ(3, g->numTexCoordSets);
  EXPECT_EQ(zpGEOMETRYTEXTURED2 | zpGEOMETRYPRELIT | zpGEOMETRYNORMALS, g->flags);
  EXPECT_EQ(1, g->refCount);
  EXPECT_EQ(1, g->numMorphTargets);
  EXPECT_EQ(1, g->numPreLitLumSets);
  EXPECT_EQ(1, g->maxNumPreLightSets);
  EXPECT_EQ(nullptr, g->mesh);
  EXPECT_EQ(0x5EEDu, DataOf(g, geometryOffset_)->tag);
  // The pre-light slot, three coordinate sets and the triangles follow the
  // structure and its plug-in data in the one allocation.
  auto* base = reinterpret_cast<std::uint8_t*>(g);
  const std::size_t size = static_cast<std::size_t>(geometryTKList.sizeOfStruct);
  EXPECT_EQ(reinterpret_cast<ZwRGBA**>(base + size), g->preLitLumX);
  // Only the pointer slot lies in the block: the coordinate sets begin one pointer after the
  // structure, so the colours it points to must live elsewhere.
  ASSERT_NE(nullptr, g->preLitLumX[0]);
  for (int s = 0; s < 3; ++s) {
    EXPECT_EQ(reinterpret_cast<ZwTexCoords*>(base + size + sizeof(void*) + s * 4 * sizeof(ZwTexCoords)),
              g->texCoords[s]);
  }
  EXPECT_EQ(nullptr, g->texCoords[3]);
  EXPECT_EQ(reinterpret_cast<ZpTriangle*>(base + size + sizeof(void*) + 3 * 4 * sizeof(ZwTexCoords)), g->triangles);
  // 0xFFFF marks a triangle without a material. ZpGeometryUnlock refuses such a triangle, so
  // creation has to write the mark into each one.
  EXPECT_EQ(0xFFFF, g->triangles[0].matIndex);
  EXPECT_EQ(0xFFFF, g->triangles[1].matIndex);
  // The second triangle ends exactly where the allocation ends, so the block has no spare bytes
  // and any array added to it must be counted in its size.
  EXPECT_EQ(base + size + sizeof(void*) + 3 * 4 * sizeof(ZwTexCoords) + 2 * sizeof(ZpTriangle),
            base + Memory().live[g]);
  const ZpMorphTarget& t = g->morphTarget[0];
  EXPECT_EQ(g, t.parentGeom);
  // The morph target is outside that block. Its four vertices start right behind the one record,
  // and the four normals follow them.
  EXPECT_EQ(reinterpret_cast<ZwV3d*>(g->morphTarget + 1), t.verts);
  EXPECT_EQ(t.verts + 4, t.normals);
  EXPECT_EQ(1, ZpGeometryDestroy(g));
}

TEST_F(GeometryTest, TextureCoordinateSetsAndStoredFlags) {
  struct Case {
    std::uint32_t format;
    std::int32_t sets;
    std::uint32_t flags;
  };
  // A count in the third byte outranks the two texture bits: 0x00010080 gives one set and stores
  // 0x4, although 0x80 alone means two. Without a count, 0x80 outranks 0x4, so 0x84 gives two sets
  // and stores only 0x80. Bits outside these, as in 0x01000011, are stored unchanged.
  for (const Case& c : {Case{0x00030000, 3, 0x80}, Case{0x4, 1, 0x4}, Case{0x84, 2, 0x80}, Case{0x80, 2, 0x80},
                        Case{0x00010080, 1, 0x4}, Case{0, 0, 0}, Case{0x01000011, 0, 0x01000011},
                        Case{0x00080000, 8, 0x80}}) {
    SCOPED_TRACE(testing::Message() << std::hex << c.format);
    ZpGeometry* g = ZpGeometryCreate(3, 1, c.format);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(c.sets, g->numTexCoordSets);
    EXPECT_EQ(c.flags, g->flags);
    for (int s = 0; s < zpMAXTEXCOORDSETS; ++s) {
      const bool native = (c.flags & zpGEOMETRYNATIVE) != 0;
      EXPECT_EQ(s < c.sets && !native, g->texCoords[s] != nullptr) << s;
    }
    ZpGeometryDestroy(g);
  }
  // Eight sets pass in the table above; nine return null.
  EXPECT_EQ(nullptr, ZpGeometryCreate(3, 1, 0x00090000)) << "more sets than the geometry holds";
}

TEST_F(GeometryTest, NativeGeometryAllocatesNoArrays) {
  ZpGeometry* g = ZpGeometryCreate(10, 5, zpGEOMETRYNATIVE | zpGEOMETRYPRELIT | zpGEOMETRYNORMALS | 0x4);
  ASSERT_NE(nullptr, g);
  // The allocation is the structure with its plug-in data and nothing more, although ten vertices,
  // five triangles, colours and normals were asked for.
  EXPECT_EQ(static_cast<std::size_t>(geometryTKList.sizeOfStruct), Memory().live[g]);
  EXPECT_EQ(nullptr, g->triangles);
  EXPECT_EQ(nullptr, g->texCoords[0]);
  EXPECT_EQ(nullptr, g->morphTarget[0].verts);
  EXPECT_EQ(nullptr, g->morphTarget[0].normals);
  // The result is the index of the new set, so 0 shows that creation had counted none, unlike the
  // ordinary pre-lit geometry, which starts with one.
  EXPECT_EQ(0, ZpGeometryAddPreLightSet(g)) << "native sets are counted only";
  EXPECT_EQ(1, g->numPreLitLumSets);
  ZpGeometryDestroy(g);
}

TEST_F(GeometryTest, VertexCountsOutOfRange) {
  // 65535 vertices is the largest count accepted, and one more fails with an error that can be
  // read back. For negative counts only the null result is checked.
  EXPECT_EQ(nullptr, ZpGeometryCreate(65536, 0, 0));
  EXPECT_EQ(2, CurrentError().pluginValue);
  EXPECT_EQ(E_ZP_TOOMANYVERTICES, CurrentError().code);
  ZpGeometry* g = ZpGeometryCreate(65535, 0, 0);
  ASSERT_NE(nullptr, g);
  ZpGeometryDestroy(g);
  EXPECT_EQ(nullptr, ZpGeometryCreate(-1, 0, 0));
  EXPECT_EQ(nullptr, ZpGeometryCreate(1, -1, 0));
}

TEST_F(GeometryTest, MorphTargetsGrowWhileTheOldDataMoves) {
  ZpGeometry* g = ZpGeometryCreate(4, 0, zpGEOMETRYNORMALS);
  ASSERT_NE(nullptr, g);
  // Each value differs by vertex and by array: vertex 2 has y = 2.5 and its normal has z = 2. Data
  // that slid by one element, or normals that landed on vertices, would therefore show.
  for (int v = 0; v < 4; ++v) {
    g->morphTarget[0].verts[v] = ZwV3d{float(v), float(v) + 0.5f, -float(v)};
    g->morphTarget[0].normals[v] = ZwV3d{0.0f, 1.0f, float(v)};
  }
  g->morphTarget[0].boundingSphere = ZwSphere{{1.0f, 2.0f, 3.0f}, 4.0f};
  // The first pass grows from 1 to 3 targets in a block that is not forced to move, the second
  // from 3 to 5 in one that is. Either way two more records push the old arrays further back, so
  // the vertex data must shift and the pointers to it must be set again.
  for (bool moving : {false, true}) {
    Memory().moveOnRealloc = moving;
    const std::int32_t first = g->numMorphTargets;
    // The result is the index of the first target added: 1 in the first pass, 3 in the second.
    EXPECT_EQ(first, ZpGeometryAddMorphTargets(g, 2));
    ASSERT_EQ(first + 2, g->numMorphTargets);
    const ZpMorphTarget& t0 = g->morphTarget[0];
    EXPECT_EQ(4.0f, t0.boundingSphere.radius);
    for (int v = 0; v < 4; ++v) {
      EXPECT_EQ(float(v) + 0.5f, t0.verts[v].y);
      EXPECT_EQ(float(v), t0.normals[v].z);
    }
    // Every target's arrays follow all the records, in target order.
    auto* area = reinterpret_cast<std::uint8_t*>(g->morphTarget + g->numMorphTargets);
    // With four vertices and normals, each target takes eight vectors, so target 2 has its
    // vertices 16 vectors into the area and its normals at 20.
    for (std::int32_t i = 0; i < g->numMorphTargets; ++i) {
      EXPECT_EQ(reinterpret_cast<ZwV3d*>(area + i * 2 * 4 * sizeof(ZwV3d)), g->morphTarget[i].verts);
      EXPECT_EQ(g->morphTarget[i].verts + 4, g->morphTarget[i].normals);
    }
    for (std::int32_t i = first; i < first + 2; ++i) {
      EXPECT_EQ(g, g->morphTarget[i].parentGeom);
      // Record 1 takes the bytes where the vertices of target 0 stood before the first growth, so
      // the spheres of new records have to be cleared explicitly.
      EXPECT_EQ(0.0f, g->morphTarget[i].boundingSphere.radius);
      EXPECT_EQ(0.0f, g->morphTarget[i].boundingSphere.center.x);
    }
  }
  Memory().moveOnRealloc = false;
  EXPECT_EQ(5, ZpGeometryAddMorphTarget(g));

  // Makes allocations with the geometry hint fail. The six targets must stay intact, because the
  // geometry is still used and destroyed below.
  Memory().failHint = zpMEMHINT_GEOMETRY;
  EXPECT_EQ(-1, ZpGeometryAddMorphTargets(g, 1));
  EXPECT_EQ(E_ZW_NOMEM, CurrentError().code);
  EXPECT_EQ(6, g->numMorphTargets) << "the geometry is unchanged";
  // Cleared before the next call, so that its -1 comes from the negative count and not from
  // failing memory.
  Memory().failHint = 0;
  EXPECT_EQ(-1, ZpGeometryAddMorphTargets(g, -1));
  ZpGeometryDestroy(g);
}

TEST_F(GeometryTest, PreLightSetsGrowOneTwoFour) {
  ZpGeometry* g = ZpGeometryCreate(10, 0, zpGEOMETRYPRELIT);
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(1, g->numPreLitLumSets);
  // Kept to show that growth replaces only the list of pointers. The colours stay where they are,
  // so a pointer to a set survives later additions.
  ZwRGBA* first = g->preLitLumX[0];
  EXPECT_EQ(1, ZpGeometryAddPreLightSet(g));
  EXPECT_EQ(2, g->maxNumPreLightSets);
  // Capacity doubles when the list is full: the second set takes it from 1 to 2 and the third from
  // 2 to 4. Three of four slots are then used, and the last must read as null.
  EXPECT_EQ(2, ZpGeometryAddPreLightSet(g));
  EXPECT_EQ(4, g->maxNumPreLightSets);
  EXPECT_EQ(3, g->numPreLitLumSets);
  EXPECT_EQ(first, g->preLitLumX[0]) << "old sets move to the new list";
  EXPECT_EQ(nullptr, g->preLitLumX[3]);
  // An added set is an allocation of its own with one colour for each of the ten vertices.
  EXPECT_EQ(10u * sizeof(ZwRGBA), Memory().live[g->preLitLumX[2]]);
  ZpGeometryDestroy(g);

  ZpGeometry* unlit = ZpGeometryCreate(10, 0, 0);
  EXPECT_EQ(-1, ZpGeometryAddPreLightSet(unlit)) << "created without the pre-lit bit";
  ZpGeometryDestroy(unlit);
  // Without vertices creation counts no set, even with the pre-lit bit. The first addition
  // therefore gets index 0, and the list grows only at the second.
  ZpGeometry* empty = ZpGeometryCreate(0, 0, zpGEOMETRYPRELIT);
  EXPECT_EQ(0, empty->numPreLitLumSets);
  EXPECT_EQ(0, ZpGeometryAddPreLightSet(empty));
  EXPECT_EQ(1, ZpGeometryAddPreLightSet(empty));
  EXPECT_EQ(2, empty->maxNumPreLightSets);
  ZpGeometryDestroy(empty);
}

TEST_F(GeometryTest, CreationFailuresLeaveNothing) {
  // Lets 0, 1 and then 2 allocations through before failing, so creation breaks off at a later
  // step each time. Null is expected in all three rounds, as a pre-lit geometry needs at least
  // three allocations.
  for (int fail = 0; fail < 3; ++fail) {
    Memory().failAfter = fail;
    EXPECT_EQ(nullptr, ZpGeometryCreate(10, 4, zpGEOMETRYPRELIT)) << fail;
  }
  Memory().failAfter = -1;
}

TEST_F(GeometryTest, SpaceIsUnlockedWithTheSharedEmptyHeader) {
  ZpGeometry* g = ZpGeometryCreateSpace(5.0f);
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(1, g->numMorphTargets);
  EXPECT_EQ(5.0f, g->morphTarget[0].boundingSphere.radius);
  EXPECT_EQ(0.0f, g->morphTarget[0].boundingSphere.center.y);
  EXPECT_EQ(0, g->numTriangles);
  // With no triangles there is nothing to group, so the geometry takes the shared empty header and
  // needs no optimiser.
  EXPECT_EQ(_zpMeshSharedEmptyHeader(), g->mesh);
  EXPECT_EQ(0u, g->mesh->numMeshes);
  EXPECT_EQ(g, ZpGeometryUnlock(g)) << "a header already there is kept";
  ZpGeometryLock(g, zpGEOMETRYLOCKPOLYGONS);
  EXPECT_EQ(nullptr, g->mesh);
  EXPECT_EQ(zpGEOMETRYLOCKPOLYGONS, g->lockedSinceLastInst);
  // Puts a header back after the polygon lock removed it. The check after the 0x2 lock below
  // relies on this, since it expects a header that is still there.
  EXPECT_EQ(g, ZpGeometryUnlock(g));
  EXPECT_EQ(zpGEOMETRYLOCKPOLYGONS, g->lockedSinceLastInst) << "unlocking keeps the lock bits";
  ZpGeometryLock(g, 0x2);
  EXPECT_NE(nullptr, g->mesh) << "only a triangle lock drops the header";
  ZpGeometryDestroy(g);
}

TEST_F(GeometryTest, UnlockingTrianglesNeedsValidMaterialsAndAnOptimiser) {
  ZpGeometry* g = ZpGeometryCreate(3, 1, 0);
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(nullptr, ZpGeometryUnlock(g)) << "the triangle names no material";
  ZpMaterial* m = ZpMaterialCreate();
  // The list comes from the engine's allocator because destroying the geometry frees it. The
  // reference from ZpMaterialCreate passes to the geometry too, so the test does not destroy the
  // material itself.
  g->matList.materials = static_cast<ZpMaterial**>(ZwEngineInstance->memoryFunctions.zwmalloc(sizeof(ZpMaterial*), 0));
  g->matList.materials[0] = m;
  g->matList.numMaterials = g->matList.space = 1;
  g->triangles[0] = ZpTriangle{{0, 1, 2}, 0};
  // The material index is now valid, so this null has another cause than the first one. The
  // geometry also keeps no half-made header.
  EXPECT_EQ(nullptr, ZpGeometryUnlock(g)) << "grouping triangles is not part of this engine";
  EXPECT_EQ(nullptr, g->mesh);
  ZpGeometryDestroy(g);
}

TEST_F(GeometryTest, MaterialIterationStopsAtTheFirstNull) {
  ZpGeometry* g = ZpGeometryCreate(0, 0, 0);
  ZpMaterial* ms[3] = {ZpMaterialCreate(), ZpMaterialCreate(), ZpMaterialCreate()};
  g->matList.materials = static_cast<ZpMaterial**>(ZwEngineInstance->memoryFunctions.zwmalloc(sizeof(ms), 0));
  std::memcpy(g->matList.materials, ms, sizeof(ms));
  g->matList.numMaterials = g->matList.space = 3;
  // Records the visits and returns null at visit number stopAt, here the second, so ms[2] must not
  // appear. The iteration still returns the geometry, so its result does not tell an early stop
  // from a full run.
  struct Seen {
    std::vector<ZpMaterial*> materials;
    std::size_t stopAt;
  } seen{{}, 2};
  auto callback = [](ZpMaterial* m, void* data) -> ZpMaterial* {
    auto* s = static_cast<Seen*>(data);
    s->materials.push_back(m);
    return s->materials.size() == s->stopAt ? nullptr : m;
  };
  EXPECT_EQ(g, ZpGeometryForAllMaterials(g, callback, &seen));
  EXPECT_EQ((std::vector<ZpMaterial*>{ms[0], ms[1]}), seen.materials);
  ms[1]->refCount = 2;  // held elsewhere too
  ZpGeometryDestroy(g);
  EXPECT_EQ(1, ms[1]->refCount) << "destroying the geometry gave back its reference";
  ZpMaterialDestroy(ms[1]);
}

TEST_F(GeometryTest, DestroyRespectsReferenceCounts) {
  ZpGeometry* g = ZpGeometryCreate(4, 1, zpGEOMETRYPRELIT);
  ZpGeometryAddRef(g);
  EXPECT_EQ(2, g->refCount);
  // Drops what creation logged, so that only calls made by the two destructions are counted.
  ObjectPluginCalls().clear();
  // Both calls return 1, though the first only lowers the count from 2 to 1 and leaves the plug-in
  // data alone. The return value thus does not say whether the geometry still exists.
  EXPECT_EQ(1, ZpGeometryDestroy(g));
  EXPECT_EQ(1, g->refCount);
  EXPECT_TRUE(ObjectPluginCalls().empty());
  EXPECT_EQ(1, ZpGeometryDestroy(g));
  EXPECT_EQ((std::vector<std::string>{"destruct"}), ObjectPluginCalls());
}

TEST_F(GeometryTest, ModuleAndPlugins) {
  EXPECT_EQ(1, _zpGeometryModule()->numInstances);
  // The two checks together accept offsets from 0 up to and including geometryOffset_.
  EXPECT_GE(ZpGeometryGetPluginOffset(zpID_GEOMETRYPLUGIN), 0);
  EXPECT_LT(ZpGeometryGetPluginOffset(zpID_GEOMETRYPLUGIN), geometryOffset_ + 1);
}

}  // namespace
}  // namespace enginetest
