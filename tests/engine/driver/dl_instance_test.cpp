// Instancing: the layout of instanced data, index widths, display-list
// primitives (strips cut at degenerate joins keeping their winding, long
// meshes split under the chip's primitive limit) and sector origins.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/geometry.h"
#include "engine/core/mesh.h"
#include "engine/core/resources.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_vertex_format.h"
#include "foundation/endian.h"
#include "mesh_fixture.h"

namespace drivertest {
namespace {

// The tests describe a model as text, build it, instance it by the fast or the optimised method,
// and cut the resulting display list back into these primitives to compare them with the source
// indices. Line writes the text, Instance makes the data and Parse reads the list. The instanced
// data hangs on the geometry's repEntry, so a test that instances the same geometry again frees
// the first entry before the second call.
struct Primitive {
  std::uint8_t command;
  std::vector<std::vector<std::uint8_t>> vertices;  // each `stride` bytes
};

// The primitives of a display list; padding reads as no-operations.
std::vector<Primitive> Parse(const ZxGameCubeDisplayList& list, std::uint32_t stride) {
  std::vector<Primitive> out;
  const auto* p = static_cast<const std::uint8_t*>(list.displayList);
  std::uint32_t at = 0;
  // A primitive is a command byte, a two-byte big-endian vertex count and then count times stride
  // bytes. A zero where a command should be ends the list. The stride must be the sum of the
  // mesh's index widths, or the cuts fall in the wrong places.
  while (at < list.size && p[at] != 0) {
    Primitive prim{p[at], {}};
    const std::uint32_t n = KZ::Endian::big_get(p + at + 1, 2);
    at += 3;
    for (std::uint32_t v = 0; v < n; ++v, at += stride) prim.vertices.emplace_back(p + at, p + at + stride);
    out.push_back(prim);
  }
  // Whatever follows the last primitive must be zero to the end of the list.
  for (; at < list.size; ++at) EXPECT_EQ(0, p[at]) << "padding at " << at;
  return out;
}

// A description of `n` vertices along x and one mesh of the given indices.
std::string Line(std::uint32_t n, const std::vector<std::uint32_t>& indices, const std::string& flags = "") {
  std::string text = flags.empty() ? "" : "flags " + flags + "\n";
  text += "material \"m\" 255 255 255 255\n";
  // x equals the vertex number, so no two vertices share a position and packing has nothing to
  // merge. An empty index list leaves a mesh line with no indices.
  for (std::uint32_t i = 0; i < n; ++i) text += "vertex " + std::to_string(i) + " " + std::to_string(i % 7) + " 0\n";
  text += "mesh \"m\"";
  for (std::uint32_t i : indices) text += " " + std::to_string(i);
  return text + "\n";
}

class InstanceTest : public MeshTest {
 protected:
  // Both methods store the entry through the address they are given, so the returned entry and
  // repEntry must agree. The result points into that entry and is dead once the entry is freed.
  ZxGameCubeVertexBuffer* Instance(ZpGeometry* g, bool optimised) {
    ZwResEntry* entry = optimised ? _zwDlGeometryInstanceOptimized(g, g, &g->repEntry)
                                  : _zwDlGeometryInstanceFast(g, g, &g->repEntry);
    EXPECT_NE(nullptr, entry);
    EXPECT_EQ(entry, g->repEntry);
    return entry != nullptr ? _zxGCResEntryVertexBuffer(entry) : nullptr;
  }
};

TEST_F(InstanceTest, IndexWidthFollowsTheElementCount) {
  struct Case {
    std::uint32_t vertices;
    std::uint8_t indexType;
    std::uint32_t stride;
  };
  // The switch comes at 255 elements: the highest index, 254, would still fit in a byte, but
  // 16-bit indices are expected.
  for (const Case& c : {Case{254, GX_INDEX8, 1}, Case{255, GX_INDEX16, 2}}) {
    SCOPED_TRACE(c.vertices);
    ZpGeometry* g = Build(Line(c.vertices, {0, 1, 253})).geometry;
    ZxGameCubeVertexBuffer* vb = Instance(g, false);
    ASSERT_NE(nullptr, vb);
    ASSERT_EQ(1u, vb->numAttrArrays);  // positions only
    const ZxGameCubeVertexAttr& pos = ZxGameCubeVertexBufferAttrs(vb)[0];
    EXPECT_EQ(GX_VA_POS, pos.attr);
    EXPECT_EQ(12, pos.stride);
    EXPECT_EQ(c.indexType, pos.indexType);
    // Arrays must start on a 32-byte boundary, as display lists do.
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(pos.array) % 32);
    const auto prims = Parse(ZxGameCubeVertexBufferDisplayLists(vb)[0], c.stride);
    ASSERT_EQ(1u, prims.size());
    EXPECT_EQ(GX_TRIANGLES, prims[0].command);
    ASSERT_EQ(3u, prims[0].vertices.size());
    // With positions as the single attribute, a vertex in the list is just one index, so the
    // stride is also the index width.
    EXPECT_EQ(253u, KZ::Endian::big_get(prims[0].vertices[2].data(), static_cast<int>(c.stride)));
    // The array is big-endian floats.
    const auto* bytes = static_cast<const std::uint8_t*>(pos.array);
    EXPECT_EQ(0x3F800000u, KZ::Endian::big_get(bytes + 12, 4));  // vertex 1's x
  }
}

TEST_F(InstanceTest, EmptyMeshGetsOneEmptyPrimitiveInA32ByteList) {
  ZpGeometry* g = Build(Line(3, {})).geometry;
  ZxGameCubeVertexBuffer* vb = Instance(g, false);
  ASSERT_NE(nullptr, vb);
  const ZxGameCubeDisplayList& list = ZxGameCubeVertexBufferDisplayLists(vb)[0];
  // The command and count take three bytes, and the list is padded up to 32.
  EXPECT_EQ(32u, list.size);
  const auto* p = static_cast<const std::uint8_t*>(list.displayList);
  EXPECT_EQ(GX_TRIANGLES, p[0]);
  EXPECT_EQ(0u, KZ::Endian::big_get(p + 1, 2));
  EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 32);
}

TEST_F(InstanceTest, StripJoinedByDegeneratesBecomesSeveralStripsKeepingWinding) {
  // Two strips joined by repeated indices: 0 1 2 3 | 3 3 4 | 4 5 6 7 and an
  // odd join before the last strip so that it starts at an odd triangle.
  const std::vector<std::uint32_t> indices = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7, 7, 8, 9, 10, 11};
  ZpGeometry* g = Build(Line(12, indices, "strip optimise")).geometry;
  ZxGameCubeVertexBuffer* fast = Instance(g, false);
  ASSERT_NE(nullptr, fast);
  // The fast method keeps the strip whole, degenerate triangles included.
  EXPECT_EQ(1u, Parse(ZxGameCubeVertexBufferDisplayLists(fast)[0], 1).size());
  // Freeing empties repEntry for the optimised call. The fast pointer must not be used after this.
  ZwResourcesFreeResEntry(g->repEntry);

  ZxGameCubeVertexBuffer* vb = Instance(g, true);
  ASSERT_NE(nullptr, vb);
  const auto prims = Parse(ZxGameCubeVertexBufferDisplayLists(vb)[0], 1);
  ASSERT_GE(prims.size(), 2u);
  // Every triangle of the split form is a triangle of the original strip
  // with the same winding: triangle t of a strip starting at index s is
  // original triangle s + t, and its parity is the original's.
  std::vector<std::uint32_t> drawn;
  for (const Primitive& prim : prims) {
    EXPECT_EQ(GX_TRIANGLESTRIP, prim.command);
    std::vector<std::uint32_t> idx;
    // The packed index can stand for the original one because the 12 positions are all different
    // and are expected to keep their order.
    for (const auto& v : prim.vertices) idx.push_back(v[0]);
    for (std::size_t t = 0; t + 2 < idx.size(); ++t) {
      const std::uint32_t a = idx[t], b = idx[t + 1], c = idx[t + 2];
      // A split strip may still contain degenerate triangles. They draw nothing, so they are not
      // looked up.
      if (a == b || b == c || a == c) continue;
      bool found = false;
      for (std::size_t o = 0; o + 2 < indices.size(); ++o) {
        // Each real triangle occurs once in the source strip, so one offset at most can match and
        // its parity is unambiguous.
        if (indices[o] == a && indices[o + 1] == b && indices[o + 2] == c) {
          found = true;
          EXPECT_EQ(o % 2, t % 2) << "winding of triangle " << a << " " << b << " " << c;
        }
      }
      EXPECT_TRUE(found) << a << " " << b << " " << c;
      // The indices are below 100, so the key is unique: 4 5 6 becomes 40506.
      drawn.push_back(a * 10000 + b * 100 + c);
    }
  }
  // Every real triangle of the original is drawn.
  std::size_t real = 0;
  for (std::size_t o = 0; o + 2 < indices.size(); ++o)
    if (indices[o] != indices[o + 1] && indices[o + 1] != indices[o + 2] && indices[o] != indices[o + 2]) ++real;
  // The 15 indices make 13 triangles, six of them degenerate, so seven are expected.
  EXPECT_EQ(real, drawn.size());
}

TEST_F(InstanceTest, FastMethodSplitsMeshesBeyondThePrimitiveLimit) {
  struct Case {
    const char* name;
    const char* flags;
    std::uint32_t indices;
  };
  // A primitive's count is two bytes wide, so it cannot exceed 65535. 65538 is the next multiple
  // of three above that, the shortest triangle list that has to be split.
  const Case cases[] = {{"triangle list", "", 65538}, {"strip", "strip", 70001}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::uint32_t> idx(c.indices);
    // Any three successive values differ, even across the wrap at 38 39 0, and values below 40
    // keep the indices one byte wide.
    for (std::uint32_t i = 0; i < c.indices; ++i) idx[i] = i % 40;
    // Fixed-up so that no triangle of the strip is degenerate.
    ZpGeometry* g = Build(Line(40, idx, c.flags)).geometry;
    ZxGameCubeVertexBuffer* vb = Instance(g, false);
    ASSERT_NE(nullptr, vb);
    const auto prims = Parse(ZxGameCubeVertexBufferDisplayLists(vb)[0], 1);
    ASSERT_EQ(2u, prims.size());
    std::uint32_t total = 0;
    for (const Primitive& p : prims) {
      EXPECT_LE(p.vertices.size(), zwGCNMAXPRIMVERTICES);
      total += static_cast<std::uint32_t>(p.vertices.size());
    }
    // Empty flags mean a triangle list. It may be cut between triangles only, so the first count
    // divides by three and no index is repeated.
    if (c.flags[0] == 0) {
      EXPECT_EQ(0u, prims[0].vertices.size() % 3);
      EXPECT_EQ(c.indices, total);
    } else {
      // The second strip restarts two indices back, at an even triangle.
      const std::uint32_t first = static_cast<std::uint32_t>(prims[0].vertices.size());
      // A first strip of n indices ends with triangle n - 3, and triangle n - 2 needs indices n -
      // 2 and n - 1 again. Starting the second strip there keeps the winding if n - 2 is even, and
      // the two repeats make the total 70003.
      EXPECT_EQ(0u, (first - 2) % 2);
      EXPECT_EQ(idx[first - 2], prims[1].vertices[0][0]);
      EXPECT_EQ(c.indices + 2, total);
    }
    ZwResourcesFreeResEntry(g->repEntry);
  }
}

TEST_F(InstanceTest, OptimisedInstancingPacksAttributesAndNarrowsIndices) {
  // 300 vertices of 7 distinct positions: 16-bit indices fast, 8-bit optimised.
  std::vector<std::uint32_t> idx;
  // One hundred triangles use each of the 300 vertices once, in order, so list position and vertex
  // number agree.
  for (std::uint32_t i = 0; i + 2 < 300; i += 3) idx.insert(idx.end(), {i, i + 1, i + 2});
  std::string text = "material \"m\" 255 255 255 255\n";
  // Positions repeat every seven vertices and the uv is the same throughout, so packing leaves
  // seven positions and one uv.
  for (std::uint32_t i = 0; i < 300; ++i) text += "vertex " + std::to_string(i % 7) + " 0 0 uv 0.5 0.5\n";
  text += "mesh \"m\"";
  for (std::uint32_t i : idx) text += " " + std::to_string(i);
  ZpGeometry* g = Build(text + "\n").geometry;
  ZxGameCubeVertexBuffer* fast = Instance(g, false);
  ASSERT_NE(nullptr, fast);
  EXPECT_EQ(GX_INDEX16, ZxGameCubeVertexBufferAttrs(fast)[0].indexType);
  // The size is copied now because the entry is freed on the next line.
  const std::int32_t fastSize = g->repEntry->size;
  ZwResourcesFreeResEntry(g->repEntry);
  ZxGameCubeVertexBuffer* vb = Instance(g, true);
  ASSERT_NE(nullptr, vb);
  ASSERT_EQ(2u, vb->numAttrArrays);
  EXPECT_EQ(GX_INDEX8, ZxGameCubeVertexBufferAttrs(vb)[0].indexType);
  EXPECT_EQ(GX_INDEX8, ZxGameCubeVertexBufferAttrs(vb)[1].indexType);
  EXPECT_EQ(GX_VA_TEX0, ZxGameCubeVertexBufferAttrs(vb)[1].attr);
  EXPECT_LT(g->repEntry->size, fastSize);
  // Not from the arena: never evicted.
  EXPECT_FALSE(ZwLLLinkAttached(&g->repEntry->link));
  // Vertex 8's position (x = 1) is packed element 1; its uv is element 0.
  const auto prims = Parse(ZxGameCubeVertexBufferDisplayLists(vb)[0], 2);
  ASSERT_EQ(1u, prims.size());
  EXPECT_EQ(1, prims[0].vertices[8][0]);
  EXPECT_EQ(0, prims[0].vertices[8][1]);
}

TEST_F(InstanceTest, SectorPositionsAreRelativeToTheSnappedTightBoxMinimum) {
  writers::ModelObjects& m = Build(
      "format position 3 4\n"
      "material \"m\" 255 255 255 255\n"
      "sector\n"
      "vertex 2.2 2.2 2.2\n"
      "vertex 3.3 2.2 2.2\n"
      "vertex 2.2 3.3 2.2\n"
      "mesh \"m\" 0 1 2\n");
  ASSERT_EQ(1u, m.sectors.size());
  ZpWorldSector* sector = m.sectors[0];
  ZwResEntry* entry = _zwDlWorldSectorInstanceFast(m.world, sector, sector, &sector->repEntry);
  ASSERT_NE(nullptr, entry);
  const ZxGameCubeVertexBuffer* vb = _zxGCResEntryVertexBuffer(entry);
  const ZxGameCubeVertexAttr& pos = ZxGameCubeVertexBufferAttrs(vb)[0];
  // Three components of two bytes each. The expected values fit steps of 1/16: 2.2 is 35.2 steps
  // and snaps to 35, which is 2.1875, and 3.3 lies 17.8 steps above that, truncated to 17.
  EXPECT_EQ(6, pos.stride);
  const auto* b = static_cast<const std::uint8_t*>(pos.array);
  // Origin 2.2 snaps to 2.1875: 2.2 -> 0 (0.2 truncated), 3.3 -> 17.
  EXPECT_EQ(0u, KZ::Endian::big_get(b, 2));
  EXPECT_EQ(17u, KZ::Endian::big_get(b + 6, 2));
  // Vertex 2 starts at byte 12 and its y is two bytes further on.
  EXPECT_EQ(17u, KZ::Endian::big_get(b + 12 + 2, 2));
}

TEST_F(InstanceTest, AllocationFailureLeavesNoInstancedDataAndNoBlocks) {
  ZpGeometry* g = Build(Line(10, {0, 1, 2}, "optimise")).geometry;
  // Counted after the build, so that a difference can come only from the instancing call.
  const std::size_t before = LiveBlocks().size();
  const auto saved = ZwEngineInstance->memoryFunctions.zwmalloc;
  for (int failAt = 0; failAt < 6; ++failAt) {
    SCOPED_TRACE(failAt);
    // The replacement allocator is a plain function pointer and its lambda cannot capture, so the
    // counter is static. It is set again on each pass because a static is initialised once.
    static int countdown;
    countdown = failAt;
    ZwEngineInstance->memoryFunctions.zwmalloc = [](std::size_t size, unsigned hint) -> void* {
      // With failAt 2 the calls see 2, 1 and 0, so the third fails. The count then goes negative
      // and later calls succeed.
      return countdown-- == 0 ? nullptr : Malloc(size, hint);
    };
    ZwResEntry* entry = _zwDlGeometryInstanceOptimized(g, g, &g->repEntry);
    // The real allocator is restored before anything is checked or freed.
    ZwEngineInstance->memoryFunctions.zwmalloc = saved;
    if (entry == nullptr) {
      EXPECT_EQ(nullptr, g->repEntry);
      EXPECT_EQ(before, LiveBlocks().size());
    } else {
      // Once failAt passes the number of allocations made, instancing succeeds and the entry has
      // to be freed here.
      ZwResourcesFreeResEntry(entry);
    }
  }
  ClearError();
}

}  // namespace
}  // namespace drivertest
