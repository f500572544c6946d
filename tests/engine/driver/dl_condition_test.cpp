// Conditioning: de-duplication per attribute with linked streams, packing,
// index rewriting, and the element writers' quantisation and byte order.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/driver/dl_condition.h"
#include "mesh_fixture.h"

namespace drivertest {
namespace {

// Copies n raw bytes into a vector, so that one comparison covers a whole encoding and a mismatch
// prints both byte lists. The caller must make sure that n bytes are readable at p.
std::vector<std::uint8_t> Bytes(const void* p, std::size_t n) {
  const auto* b = static_cast<const std::uint8_t*>(p);
  return {b, b + n};
}

// Each value is scaled by two to the fraction bits and truncated: 3.3 * 16 = 52.8 is stored as 52.
// The origin is snapped to the same grid first: 2.2 * 16 = 35.2 becomes 35, or 2.1875, and (3.3 -
// 2.1875) * 16 = 17.8 is stored as 17.
TEST(ElementWriterTest, PositionsQuantiseWithSnappedOriginAndStoreBigEndian) {
  struct Case {
    const char* name;
    std::uint32_t type;
    float value;
    const float* origin;
    std::uint32_t frac;
    std::vector<std::uint8_t> first;  // bytes of the x component
    // Bytes written for all three components, which is also the writer's return value; 0 means the
    // type was refused.
    std::uint32_t size;
  };
  static const float kOrigin = 2.2f;
  const Case cases[] = {
      {"3.3 with 4 fraction bits", 3, 3.3f, nullptr, 4, {0x00, 52}, 6},
      {"origin 2.2 snaps to 2.1875", 3, 3.3f, &kOrigin, 4, {0x00, 17}, 6},
      {"negative signed 16-bit", 3, -1.0f, nullptr, 8, {0xFF, 0x00}, 6},
      {"signed 8-bit truncates toward zero", 1, -1.9f, nullptr, 0, {0xFF}, 3},
      {"unsigned 8-bit keeps the low bits", 0, 300.0f, nullptr, 0, {300 & 0xFF}, 3},
      {"float copied without origin", 4, 1.0f, &kOrigin, 4, {0x3F, 0x80, 0x00, 0x00}, 12},
      {"unknown type writes nothing", 7, 1.0f, nullptr, 0, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ZwV3d p{c.value, c.value, c.value};
    const ZwV3d origin = c.origin != nullptr ? ZwV3d{*c.origin, *c.origin, *c.origin} : ZwV3d{};
    std::uint8_t out[16];
    // The fill makes a stray write visible: the unknown type expects no bytes, so only an
    // untouched 0xAA at the start shows that nothing was stored.
    std::memset(out, 0xAA, sizeof out);
    const std::uint32_t written = _zwGCNVtxFmtInstPos3D(out, &p, c.type, 1, 0, c.origin != nullptr ? &origin : nullptr,
                                                        static_cast<float>(1u << c.frac));
    EXPECT_EQ(c.size, written);
    EXPECT_EQ(c.first, Bytes(out, c.first.size()));
    if (c.size == 0) {
      EXPECT_EQ(0xAA, out[0]);
    }
  }
}

// Normals carry no scale argument, so their fraction bits are fixed by the type: 6 for type 1,
// where 1.0 becomes 64, and 14 for type 3, where 1.0 becomes 0x4000. Types 0 and 2 return 0.
TEST(ElementWriterTest, NormalsColoursAndTextureCoordinates) {
  std::uint8_t out[16] = {};
  const ZwV3d one{1.0f, -1.0f, 0.5f};
  EXPECT_EQ(3u, _zwGCNVtxFmtInstNrm(out, &one, 1, 1, 0));
  EXPECT_EQ((std::vector<std::uint8_t>{64, 0xC0, 32}), Bytes(out, 3));
  EXPECT_EQ(6u, _zwGCNVtxFmtInstNrm(out, &one, 3, 1, 0));
  EXPECT_EQ((std::vector<std::uint8_t>{0x40, 0x00, 0xC0, 0x00, 0x20, 0x00}), Bytes(out, 6));
  EXPECT_EQ(0u, _zwGCNVtxFmtInstNrm(out, &one, 0, 1, 0));
  EXPECT_EQ(0u, _zwGCNVtxFmtInstNrm(out, &one, 2, 1, 0));

  // Compressed components count 128 as 1.0, so the 8-bit form halves them (-128 becomes -64, or
  // 0xC0) and the 16-bit form multiplies by 128 (64 becomes 0x2000). The fourth member, 99, must
  // not reach the output.
  const ZpVertexNormal compressed{-128, 64, 0, 99};
  EXPECT_EQ(3u, _zwGCNVtxFmtInstNrmCmp(out, &compressed, 1, 1, 0));
  EXPECT_EQ((std::vector<std::uint8_t>{0xC0, 32, 0}), Bytes(out, 3));
  EXPECT_EQ(6u, _zwGCNVtxFmtInstNrmCmp(out, &compressed, 3, 1, 0));
  EXPECT_EQ((std::vector<std::uint8_t>{0xC0, 0x00, 0x20, 0x00, 0, 0}), Bytes(out, 6));

  // A normal-binormal-tangent element is three vectors; only the first is written.
  std::uint8_t nbt[2 * 9];
  // The expected zeros of the unwritten vectors come from this fill. Each element still advances 9
  // bytes, so the second normal's y of 64 lands at byte 10.
  std::memset(nbt, 0, sizeof nbt);
  const ZwV3d two[2] = {{1, 0, 0}, {0, 1, 0}};
  EXPECT_EQ(18u, _zwGCNVtxFmtInstNBT(nbt, two, 1, 2, 0));
  EXPECT_EQ((std::vector<std::uint8_t>{64, 0, 0, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0}), Bytes(nbt, 18));

  struct Colour {
    std::uint32_t format;
    std::vector<std::uint8_t> bytes;
  };
  // Red and alpha are full, green is half and blue is empty, so each field shows in the packed
  // bits. Format 0 gives 31 << 11 | 32 << 5 = 0xFC00, and format 4 packs four 6-bit fields, 63,
  // 32, 0 and 63, into three bytes.
  const ZwRGBA c{255, 128, 0, 255};
  const Colour colours[] = {
      {0, {0xFC, 0x00}}, {1, {255, 128, 0}}, {2, {255, 128, 0, 255}}, {3, {0xF8, 0x0F}},
      {4, {0xFE, 0x00, 0x3F}}, {5, {255, 128, 0, 255}}, {6, {}},
  };
  for (const Colour& k : colours) {
    SCOPED_TRACE(k.format);
    EXPECT_EQ(k.bytes.size(), _zwGCNVtxFmtInstClr(out, &c, k.format, 1, 0));
    EXPECT_EQ(k.bytes, Bytes(out, k.bytes.size()));
  }

  // With a scale of 1024, 0.5 becomes 512 (0x0200) and -0.25 becomes -256 (0xFF00). The float type
  // ignores the scale and stores the IEEE bits, high byte first.
  const ZwTexCoords uv{0.5f, -0.25f};
  EXPECT_EQ(4u, _zwGCNVtxFmtInstTex(out, &uv, 3, 1, 0, 1024.0f));
  EXPECT_EQ((std::vector<std::uint8_t>{0x02, 0x00, 0xFF, 0x00}), Bytes(out, 4));
  EXPECT_EQ(8u, _zwGCNVtxFmtInstTex(out, &uv, 4, 1, 0, 1024.0f));
  EXPECT_EQ((std::vector<std::uint8_t>{0x3F, 0x00, 0x00, 0x00, 0xBE, 0x80, 0x00, 0x00}), Bytes(out, 8));
}

TEST(ElementWriterTest, StrideLeavesTheBytesBetweenElementsAndManyElementsMatchOneByOne) {
  std::vector<ZwV3d> points;
  for (int i = 0; i < 19; ++i) points.push_back({i * 0.5f, -i * 0.25f, i * 1.0f});
  std::vector<std::uint8_t> strided(19 * 10, 0xEE), single(19 * 6);
  // The return value counts bytes written, 19 * 6 = 114, and not the 190 bytes that the stride of
  // 10 spans.
  EXPECT_EQ(19u * 6, _zwGCNVtxFmtInstPos3D(strided.data(), points.data(), 3, 19, 10, nullptr, 256.0f));
  for (int i = 0; i < 19; ++i) {
    _zwGCNVtxFmtInstPos3D(single.data() + 6 * i, &points[i], 3, 1, 0, nullptr, 256.0f);
    EXPECT_EQ(Bytes(single.data() + 6 * i, 6), Bytes(strided.data() + 10 * i, 6)) << i;
    // Byte 6 is the first of the four gap bytes after each element, where an overrun would show
    // first.
    EXPECT_EQ(0xEE, strided[10 * i + 6]);
  }
}

// Type numbers 0, 5 and 11 have no size. Equality compares bits, so 0.0 and -0.0 differ here
// although the float operator == calls them equal.
TEST(TypeTest, SizesAndBitwiseEquality) {
  const std::uint32_t sizes[] = {0, 1, 2, 3, 4, 0, 4, 8, 12, 16, 4, 0};
  for (std::uint32_t t = 0; t < 12; ++t) EXPECT_EQ(sizes[t], TypeGetSize(t)) << t;
  const float zero = 0.0f, negativeZero = -0.0f;
  EXPECT_FALSE(TypeCheckEqual(4, &zero, &negativeZero));
  EXPECT_TRUE(TypeCheckEqual(4, &zero, &zero));
}

class ConditionTest : public MeshTest {};

// A cube of 8 corners as 24 vertices, four per face with the face's normal.
struct Cube {
  std::vector<ZwV3d> positions;
  std::vector<ZwV3d> normals;
  std::vector<std::uint16_t> indices;
  // Every corner belongs to three faces and is pushed once for each, so the 24 vertices hold 8
  // distinct positions and 6 distinct normals. All coordinates are exactly 1 or -1, so repeated
  // corners match bit for bit.
  Cube() {
    const float n[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const auto& f : n) {
      // The normal's nonzero component gives the face's axis, and the other two follow cyclically:
      // axis 1 gives u = 2 and v = 0. Bit 0 of k then picks the side along u and bit 1 the side
      // along v.
      const int axis = f[0] != 0 ? 0 : f[1] != 0 ? 1 : 2;
      const int u = (axis + 1) % 3, v = (axis + 2) % 3;
      // Taken before the face's corners are pushed, so that its indices start at its own first
      // vertex.
      const std::uint16_t base = static_cast<std::uint16_t>(positions.size());
      for (int k = 0; k < 4; ++k) {
        float p[3];
        p[axis] = f[axis];
        p[u] = (k & 1) ? 1.0f : -1.0f;
        p[v] = (k & 2) ? 1.0f : -1.0f;
        positions.push_back({p[0], p[1], p[2]});
        normals.push_back({f[0], f[1], f[2]});
      }
      // Two triangles share the edge between corners 1 and 2, which makes 6 indices a face and 36
      // in all.
      for (std::uint16_t i : {0, 1, 2, 2, 1, 3}) indices.push_back(static_cast<std::uint16_t>(base + i));
    }
  }
};

TEST_F(ConditionTest, CubeConditionsToEightPositionsAndSixNormals) {
  const Cube cube;
  // Type 8 is the 12-byte element of the size table, three floats. A null link list lets each
  // attribute be de-duplicated on its own.
  const ZwGCNAttrStream streams[2] = {{cube.positions.data(), 8, nullptr}, {cube.normals.data(), 8, nullptr}};
  ZwGCNVertexMap* maps = VertexDataCreateMaps(streams, 2, 24);
  ASSERT_NE(nullptr, maps);
  EXPECT_EQ(8u, maps[0].numUnique);
  EXPECT_EQ(6u, maps[1].numUnique);
  // Each duplicate points at the lowest vertex of its value.
  for (std::uint32_t v = 0; v < 24; ++v) {
    // -1 marks the first vertex with its value. Any other entry names that vertex directly, so
    // following a map takes one step and never a chain.
    if (maps[0].map[v] == -1) continue;
    const auto t = static_cast<std::uint32_t>(maps[0].map[v]);
    EXPECT_LT(t, v);
    EXPECT_EQ(-1, maps[0].map[t]);
    EXPECT_EQ(0, std::memcmp(&cube.positions[t], &cube.positions[v], 12));
  }
  ZwGCNRemappedData* data = VertexDataCreateRemapped(maps, streams, 2, 24);
  ASSERT_NE(nullptr, data);
  EXPECT_EQ(8u, data[0].count);
  EXPECT_EQ(6u, data[1].count);
  // Both attributes start from the same index list, but each gets its own rewritten list because
  // their packed arrays differ in length and order.
  const std::uint16_t* sources[2] = {cube.indices.data(), cube.indices.data()};
  std::uint16_t** lists = IndexDataCreateRemapped(maps, sources, 2, 36);
  ASSERT_NE(nullptr, lists);
  // Every rewritten index names the packed element of the original value.
  for (std::uint32_t i = 0; i < 36; ++i) {
    // These bounds are asserted first because the comparisons below read the packed arrays at
    // these indices.
    ASSERT_LT(lists[0][i], 8);
    ASSERT_LT(lists[1][i], 6);
    EXPECT_EQ(0, std::memcmp(static_cast<const ZwV3d*>(data[0].data) + lists[0][i], &cube.positions[cube.indices[i]], 12));
    EXPECT_EQ(0, std::memcmp(static_cast<const ZwV3d*>(data[1].data) + lists[1][i], &cube.normals[cube.indices[i]], 12));
  }
  // Linked, positions merge only where normals agree too: all 24 stay apart.
  const std::uint8_t toNormal[2] = {1, zwGCNLINKEND};
  // The link list names stream 1 and ends with zwGCNLINKEND. Corner (1, 1, 1) occurs with the
  // normals +x, +y and +z, so its three copies no longer count as equal.
  const ZwGCNAttrStream linked[2] = {{cube.positions.data(), 8, toNormal}, {cube.normals.data(), 8, nullptr}};
  ZwGCNVertexMap* linkedMaps = VertexDataCreateMaps(linked, 2, 24);
  ASSERT_NE(nullptr, linkedMaps);
  EXPECT_EQ(24u, linkedMaps[0].numUnique);
  // The caller owns each builder's result and gives it back with a single zwfree, the array of
  // index lists included.
  ZwEngineInstance->memoryFunctions.zwfree(linkedMaps);
  ZwEngineInstance->memoryFunctions.zwfree(lists);
  ZwEngineInstance->memoryFunctions.zwfree(data);
  ZwEngineInstance->memoryFunctions.zwfree(maps);
}

void* FailingMalloc(std::size_t, unsigned) { return nullptr; }

TEST_F(ConditionTest, BuildersReturnNullWhenMemoryRunsOut) {
  const Cube cube;
  const ZwGCNAttrStream streams[1] = {{cube.positions.data(), 8, nullptr}};
  // Built while memory is still available, so that the two later builders get valid maps and can
  // fail only on their own allocation.
  ZwGCNVertexMap* maps = VertexDataCreateMaps(streams, 1, 24);
  ASSERT_NE(nullptr, maps);
  const auto saved = ZwEngineInstance->memoryFunctions.zwmalloc;
  ZwEngineInstance->memoryFunctions.zwmalloc = &FailingMalloc;
  const std::uint16_t* sources[1] = {cube.indices.data()};
  EXPECT_EQ(nullptr, VertexDataCreateMaps(streams, 1, 24));
  EXPECT_EQ(nullptr, VertexDataCreateRemapped(maps, streams, 1, 24));
  EXPECT_EQ(nullptr, IndexDataCreateRemapped(maps, sources, 1, 36));
  // The allocator must be restored before the test ends. The checks above are EXPECTs, which do
  // not return early, so a failure still reaches this line.
  ZwEngineInstance->memoryFunctions.zwmalloc = saved;
  ZwEngineInstance->memoryFunctions.zwfree(maps);
  ClearError();
}

}  // namespace
}  // namespace drivertest
