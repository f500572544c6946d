// Skinning: the platform set-up of weights, the native skin chunk's reader
// against its writer and against damaged chunks, matrix indices of split
// skins, and the blending loops.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/core/error.h"
#include "engine/core/geometry.h"
#include "engine/core/matrix.h"
#include "engine/core/skin.h"
#include "engine/core/stream.h"
#include "engine/driver/dl_instance.h"
#include "engine/driver/dl_pipeline.h"
#include "engine/driver/dl_skin.h"
#include "engine/driver/dl_skin_native.h"
#include "foundation/endian.h"
#include "mesh_fixture.h"
#include "writers/skin_writer.h"

namespace drivertest {
namespace {

// Checks skinning from set-up to blended output. Weights are sorted and quantised to bytes, native
// chunks are read, written back and damaged, bones are mapped to matrix slots, and the blend loops
// are compared with a plain float version. The chunk tests build their bytes with the writer, hand
// them to the fixture's reader and look at the skin left on the geometry. The blend tests need no
// engine fixture, since they pass raw arrays straight to the loop.
class SkinTest : public MeshTest {
 protected:
  // Reads `bytes` as a native geometry's skin extension payload.
  ZwStream* Read(const std::vector<std::uint8_t>& bytes, ZpGeometry* geometry) {
    // The bytes are copied into a member because the memory stream is opened over this block,
    // which has to stay in place while the reader runs.
    data_ = bytes;
    memory_ = ZwMemory{data_.data(), static_cast<std::uint32_t>(data_.size())};
    stream_ = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory_);
    EXPECT_NE(nullptr, stream_);
    ZwStream* result = _zpSkinGeometryNativeRead(stream_, geometry);
    ZwStreamClose(stream_, nullptr);
    return result;
  }
  std::vector<std::uint8_t> data_;
  ZwMemory memory_{};
  ZwStream* stream_ = nullptr;
};

// Describes four vertices with two weights each, every pair summing to 128: 96+32, 128+0, 64+64
// and 100+28. Bone 1 is left unused, yet its matrix is the one that is moved, so a reader that
// stored matrices for used bones alone or in another order would be caught.
writers::SkinNativeDesc TwoWeightSkin() {
  writers::SkinNativeDesc d;
  d.numBones = 3;
  d.usedBones = {0, 2};
  d.maxWeights = 2;
  d.boneBytes = {0, 2, 2, 0, 0, 2, 2, 0};
  d.weightBytes = {96, 32, 128, 0, 64, 64, 100, 28};
  writers::SkinMatrix m = writers::SkinIdentity();
  m[12] = 1.5f;  // the position's x
  d.matrices = {writers::SkinIdentity(), m, writers::SkinIdentity()};
  return d;
}

// Makes a geometry without triangles whose native flag marks its data as platform data, which is
// what the skin chunk reader is given to attach to.
ZpGeometry* NativeGeometry(std::int32_t vertices) {
  return ZpGeometryCreate(vertices, 0, zpGEOMETRYNATIVEDATA | zpGEOMETRYNORMALS);
}

TEST_F(SkinTest, WeightsSortAndQuantiseToBytesSummingTo128) {
  const ZwMatrixWeights weights[2] = {{0.2f, 0.5f, 0.3f, 0.0f}, {1.0f, 0.0f, 0.0f, 0.0f}};
  // Bone numbers are packed with the lowest byte first, so the first vertex pairs weight 0.2 with
  // bone 1, 0.5 with bone 2 and 0.3 with bone 3.
  const std::uint32_t bones[2] = {0x00030201u, 0x00000004u};
  ZpSkin* skin = ZpSkinCreate(2, 5, weights, bones, nullptr);
  ASSERT_NE(nullptr, skin);
  ASSERT_TRUE(_zpSkinCreate(skin, 2));
  ASSERT_EQ(3, skin->maxWeights);
  const auto* w = static_cast<const std::uint8_t*>(skin->platformData.weights);
  const auto* b = static_cast<const std::uint8_t*>(skin->platformData.indices);
  // Sorted, the weights are 0.5, 0.3 and 0.2. Times 128 they give 64, 38.4 and 25.6, cut to 64, 38
  // and 25, which sum to 127. The missing 1 goes to the largest, making 65, so the bytes total 128
  // exactly.
  EXPECT_EQ((std::vector<std::uint8_t>{65, 38, 25}), std::vector<std::uint8_t>(w, w + 3));
  EXPECT_EQ((std::vector<std::uint8_t>{2, 3, 1}), std::vector<std::uint8_t>(b, b + 3));
  // Both arrays advance by maxWeights, here 3, for each vertex, so the second vertex starts at
  // entry 3 even though it has a single weight.
  EXPECT_EQ((std::vector<std::uint8_t>{128, 0, 0}), std::vector<std::uint8_t>(w + 3, w + 6));
  EXPECT_EQ(4, b[3]);
  ZwEngineInstance->memoryFunctions.zwfree(skin->platformData.weights);
  ZpSkinDestroy(skin);
}

TEST_F(SkinTest, SingleWeightSkinOfTwelveBonesIsBlendedByTheProcessor) {
  std::vector<ZwMatrixWeights> weights(12, ZwMatrixWeights{1, 0, 0, 0});
  std::vector<std::uint32_t> bones(12);
  // Each vertex uses its own bone, so all twelve count as used, more than the ten position
  // matrices GX holds at once.
  for (std::uint32_t v = 0; v < 12; ++v) bones[v] = v;
  ZpSkin* skin = ZpSkinCreate(12, 12, weights.data(), bones.data(), nullptr);
  ASSERT_NE(nullptr, skin);
  ASSERT_EQ(1, skin->maxWeights);
  ASSERT_EQ(12, skin->numUsedBones);
  ASSERT_TRUE(_zpSkinCreate(skin, 12));
  // The set-up raises the weight count from 1 to 2 to put the skin on the processor's path. The
  // added weight is 0, so the blend stops after the first bone and the result is unchanged.
  EXPECT_EQ(2, skin->maxWeights);
  EXPECT_FALSE(_zwDlSkinIsChipSkinned(skin));
  const auto* w = static_cast<const std::uint8_t*>(skin->platformData.weights);
  for (int v = 0; v < 12; ++v) {
    EXPECT_EQ(128, w[2 * v]);
    EXPECT_EQ(0, w[2 * v + 1]);
  }
  ZwEngineInstance->memoryFunctions.zwfree(skin->platformData.weights);
  ZpSkinDestroy(skin);
}

TEST_F(SkinTest, NativeChunkReadsWhatTheWriterWritesAndWritesItBack) {
  ZpGeometry* g = NativeGeometry(4);
  ASSERT_NE(nullptr, g);
  const std::vector<std::uint8_t> chunk = writers::WriteSkinNativeChunk(TwoWeightSkin());
  ASSERT_NE(nullptr, Read(chunk, g));
  ZpSkin* skin = ZpSkinGeometryGetSkin(g);
  ASSERT_NE(nullptr, skin);
  EXPECT_EQ(3, skin->numBones);
  EXPECT_EQ(2, skin->numUsedBones);
  EXPECT_EQ(2, skin->maxWeights);
  // The 1.5 written as element 12 of matrix 1 must come back as pos.x of that same matrix.
  EXPECT_EQ(1.5f, skin->invBoneToSkinMat[1].pos.x);
  EXPECT_EQ(1.0f, skin->invBoneToSkinMat[2].up.y);
  // Entry 6 is vertex 3's first weight, at 2 weights per vertex: weight 100 on bone 2.
  EXPECT_EQ(100, static_cast<const std::uint8_t*>(skin->platformData.weights)[6]);
  EXPECT_EQ(2, static_cast<const std::uint8_t*>(skin->platformData.indices)[6]);
  // Native geometry is marked for its first refill.
  EXPECT_EQ(0x06, g->lockedSinceLastInst & 0x06);
  EXPECT_EQ(static_cast<std::int32_t>(chunk.size()), _zpSkinGeometryNativeSize(g));

  // The write stream starts with no buffer. Closing it with this block hands over the bytes and
  // their length, and the test then frees them through the engine's allocator.
  ZwMemory m{nullptr, 0};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &m);
  ASSERT_NE(nullptr, s);
  EXPECT_NE(nullptr, _zpSkinGeometryNativeWrite(s, g));
  ZwStreamClose(s, &m);
  // Comparing whole chunks covers the fields that are not checked one by one above.
  EXPECT_EQ(chunk, std::vector<std::uint8_t>(m.start, m.start + m.length));
  if (m.start != nullptr) ZwEngineInstance->memoryFunctions.zwfree(m.start);
  ZpGeometryDestroy(g);
}

TEST_F(SkinTest, DamagedNativeChunksFailWithoutASkin) {
  struct Case {
    const char* name;
    std::vector<std::uint8_t> chunk;
    std::uint32_t error;  // engine error recorded, or 0
  };
  // Applies one change to the good description before writing it, so a case differs from a chunk
  // known to read in a single respect.
  auto with = [](auto change) {
    writers::SkinNativeDesc d = TwoWeightSkin();
    change(d);
    return writers::WriteSkinNativeChunk(d);
  };
  std::vector<std::uint8_t> shortChunk = writers::WriteSkinNativeChunk(TwoWeightSkin());
  shortChunk.resize(shortChunk.size() - 5);
  // A chunk longer than the stream: what it holds reads, its end does not.
  std::vector<std::uint8_t> pastStream = writers::WriteSkinNativeChunk(TwoWeightSkin());
  // The length field leaves out the 12-byte chunk header, hence the subtraction. The result claims
  // 40 bytes more than the stream holds.
  const auto claimed = static_cast<std::uint32_t>(pastStream.size() + 40 - 12);
  // Stores the claimed length in bytes 4 to 7, lowest byte first.
  for (int i = 0; i < 4; ++i) pastStream[4 + i] = static_cast<std::uint8_t>(claimed >> (8 * i));
  std::vector<std::uint8_t> countsBeyond = writers::WriteSkinNativeChunk(TwoWeightSkin());
  // 200 matrices of 64 bytes would need 12800 bytes, far more than a chunk written for three
  // bones.
  countsBeyond[16] = 200;  // numBones: matrices beyond the chunk
  // The bone cases sit at or past the limit: with numBones 3 the valid bones are 0 to 2, so 3 is
  // the first one out of range.
  const Case cases[] = {
      {"version 0x34000", with([](writers::SkinNativeDesc& d) { d.version = 0x34000; }), E_ZP_SKINBADVERSION},
      {"platform 5", with([](writers::SkinNativeDesc& d) { d.platform = 5; }), 0},
      {"short chunk", shortChunk, 0},
      {"chunk longer than the stream", pastStream, 0},
      {"counts beyond the chunk", countsBeyond, 0},
      {"five weights", with([](writers::SkinNativeDesc& d) { d.maxWeights = 5; }), 0},
      {"vertex bone not below numBones", with([](writers::SkinNativeDesc& d) { d.boneBytes[5] = 3; }), 0},
      {"used bone not below numBones", with([](writers::SkinNativeDesc& d) { d.usedBones[1] = 7; }), 0},
      {"split data beyond the chunk",
       with([](writers::SkinNativeDesc& d) {
         // Just the counts are set; the description is given no arrays for the two meshes and the
         // run.
         d.split.numMeshes = 2;
         d.split.numRLE = 1;
       }),
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearError();
    // Counted before the geometry is made and again after it is destroyed, so anything a failed
    // read allocated and did not release shows up as a difference.
    const std::size_t before = LiveBlocks().size();
    ZpGeometry* g = NativeGeometry(4);
    ASSERT_NE(nullptr, g);
    EXPECT_EQ(nullptr, Read(c.chunk, g));
    EXPECT_EQ(nullptr, ZpSkinGeometryGetSkin(g));
    // An error code is compared for the version case alone; the others are judged by the null
    // result and the missing skin.
    if (c.error != 0) {
      EXPECT_EQ(c.error, CurrentError().code);
    }
    ZpGeometryDestroy(g);
    EXPECT_EQ(before, LiveBlocks().size());
  }
  ClearError();
}

// A model of palettes on its meshes gets them as split data, and its
// vertices' matrix indices are the slots of their bones in the palette of
// the mesh being drawn, not in the used bones.
TEST_F(SkinTest, MeshPalettesOfAModelBecomeSplitDataAndPickTheMatrixSlots) {
  // Every vertex hangs on the bone of its own number. The first mesh's palette is one run of three
  // bones from 0, while the second lists bone 3 before bone 2, so slot order differs from bone
  // order.
  writers::ModelObjects& m = Build(
      "material \"m\" 255 255 255 255\n"
      "bone 0 0 0\nbone 0 1 0\nbone 0 2 0\nbone 0 3 0\n"
      "vertex 0 0 0 bones 0 1\nvertex 0 1 0 bones 1 1\nvertex 0 2 0 bones 2 1\nvertex 0 3 0 bones 3 1\n"
      "mesh \"m\" 0 1 2\npalette 0 3\n"
      "mesh \"m\" 2 3 2\npalette 3 1 2 1\n");
  ASSERT_NE(nullptr, m.geometry);
  const ZpSkin* skin = ZpSkinGeometryGetSkin(m.geometry);
  ASSERT_NE(nullptr, skin);
  const ZpSkinSplitData& split = skin->skinSplitData;
  ASSERT_EQ(2, split.numMeshes);
  ASSERT_EQ(3, split.numRLE);
  // The pairs are first run and number of runs: mesh 0 has one run from run 0, and mesh 1 has two
  // from run 1.
  EXPECT_EQ((std::vector<std::uint8_t>{0, 1, 1, 2}), std::vector<std::uint8_t>(split.meshRLECount, split.meshRLECount + 4));
  // The pairs are first bone and length: 0 to 2 for mesh 0, then 3 alone and 2 alone for mesh 1.
  EXPECT_EQ((std::vector<std::uint8_t>{0, 3, 3, 1, 2, 1}), std::vector<std::uint8_t>(split.meshRLE, split.meshRLE + 6));
  // These are the vertices the two triangles use, and the indices come back in this order, one for
  // each entry, in a block the caller frees.
  const std::uint16_t first[3] = {0, 1, 2}, second[2] = {2, 3};
  std::uint8_t* lower = _zwDlSkinMatrixIndices(skin, 0, first, 3);
  ASSERT_NE(nullptr, lower);
  EXPECT_EQ((std::vector<std::uint8_t>{0, 3, 6}), std::vector<std::uint8_t>(lower, lower + 3));
  ZwEngineInstance->memoryFunctions.zwfree(lower);
  std::uint8_t* upper = _zwDlSkinMatrixIndices(skin, 1, second, 2);
  ASSERT_NE(nullptr, upper);
  // In the palette 3, 2, vertex 2's bone 2 is in slot 1 and gives 3, and vertex 3's bone 3 is in
  // slot 0 and gives 0. The same vertex 2 got 6 in the first mesh.
  EXPECT_EQ((std::vector<std::uint8_t>{3, 0}), std::vector<std::uint8_t>(upper, upper + 2));
  ZwEngineInstance->memoryFunctions.zwfree(upper);
}

// The factor of three comes from the chip's matrix memory, which is addressed by row, with a
// position matrix taking three rows.
TEST_F(SkinTest, MatrixIndexIsThreeTimesTheBonesPlaceInTheMeshPalette) {
  ZpSkin skin{};
  skin.numBones = 8;
  std::uint32_t indices[3] = {5, 6, 1};
  skin.matrixIndices = indices;
  std::uint8_t used[3] = {1, 5, 6};
  skin.usedBoneList = used;
  skin.numUsedBones = 3;
  // Mesh 1 has runs (4, 2) and (6, 1): palette 4, 5, 6.
  std::uint8_t counts[4] = {0, 1, 1, 2};
  // Run 0, bones 0 and 1, belongs to mesh 0; a lookup that ignored the mesh number would search
  // the wrong palette.
  std::uint8_t runs[6] = {0, 2, 4, 2, 6, 1};
  skin.skinSplitData = {10, 2, 3, nullptr, counts, runs};
  const std::uint16_t mesh[3] = {0, 1, 2};
  std::uint8_t* split = _zwDlSkinMatrixIndices(&skin, 1, mesh, 3);
  ASSERT_NE(nullptr, split);
  // Bone 1 of the third vertex is not in this mesh's palette, so the third index is left
  // unchecked.
  EXPECT_EQ(3, split[0]);  // bone 5, second in the palette
  EXPECT_EQ(6, split[1]);  // bone 6, third
  ZwEngineInstance->memoryFunctions.zwfree(split);
  // With no split data the used bones 1, 5, 6 act as the palette: bone 5 is in slot 1, bone 6 in
  // slot 2 and bone 1 in slot 0, giving 3, 6, 0.
  skin.skinSplitData = {};
  std::uint8_t* whole = _zwDlSkinMatrixIndices(&skin, 0, mesh, 3);
  ASSERT_NE(nullptr, whole);
  EXPECT_EQ((std::vector<std::uint8_t>{3, 6, 0}), std::vector<std::uint8_t>(whole, whole + 3));
  ZwEngineInstance->memoryFunctions.zwfree(whole);
}

TEST(SkinBlendTest, WeightsBlendQuantisedPositionsAndAZeroWeightEndsTheSum) {
  ZwMatrix m[2];
  _zwMatrixSetIdentity(&m[0]);
  _zwMatrixSetIdentity(&m[1]);
  m[1].pos = {2.0f, 0.0f, 0.0f};
  // One vertex at (1, 1, 1) as signed 16-bit with 8 fraction bits.
  std::uint8_t in[6];
  // With 8 fraction bits 1.0 is stored as 256, high byte first.
  for (int c = 0; c < 3; ++c) KZ::Endian::big_put(in + 2 * c, 256, 2);
  struct Case {
    std::uint32_t weights;
    std::vector<std::uint8_t> w, b;
    float x;
  };
  // Bone 0 leaves x at 1 and bone 1 moves it to 3. The last case is 32/128 of 3, plus 32/128 of 1,
  // plus 64/128 of 3, which is 2.5. In the second case the weights after the zero are not added,
  // so x stays 1.
  const Case cases[] = {
      {2, {64, 64}, {0, 1}, 2.0f},             // half way to the moved bone
      {4, {128, 0, 64, 64}, {0, 1, 1, 1}, 1.0f},  // second weight 0: one bone only
      {3, {32, 32, 64}, {1, 0, 1}, 2.5f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.weights);
    std::uint8_t out[6] = {};
    _zwDlSkinBlend(c.weights, out, in, nullptr, nullptr, c.w.data(), c.b.data(), m, 1, 3, 8, 4, 12);
    // The result keeps the input's format, so 2.5 is expected as 640.
    EXPECT_EQ(static_cast<std::uint32_t>(c.x * 256), KZ::Endian::big_get(out, 2));
    EXPECT_EQ(256u, KZ::Endian::big_get(out + 2, 2));
  }
}

// The blend written out one float at a time, as the loops must compute it.
float PlainLoad(std::uint32_t type, const std::uint8_t* p) {
  switch (type) {
    case 0: return static_cast<float>(p[0]);
    case 1: return static_cast<float>(static_cast<std::int8_t>(p[0]));
    case 2: return static_cast<float>(KZ::Endian::big_get(p, 2));
    // The cast to a signed 16-bit value comes first so that 0xFFFF loads as -1 and not 65535.
    case 3: return static_cast<float>(static_cast<std::int16_t>(KZ::Endian::big_get(p, 2)));
    default: {
      const std::uint32_t bits = KZ::Endian::big_get(p, 4);
      float f;
      std::memcpy(&f, &bits, 4);
      return f;
    }
  }
}

void PlainStore(std::uint32_t type, std::uint8_t* p, float v) {
  // Floats are stored as they are, with no rounding or clamping, so infinities pass through to the
  // output.
  if (type >= 4) {
    std::uint32_t bits;
    std::memcpy(&bits, &v, 4);
    KZ::Endian::big_put(p, bits, 4);
    return;
  }
  const float lo[4] = {0.0f, -128.0f, 0.0f, -32768.0f}, hi[4] = {255.0f, 127.0f, 65535.0f, 32767.0f};
  // Adding a half with the value's own sign and then cutting the fraction rounds halves away from
  // zero: 2.5 becomes 3 and -2.5 becomes -3.
  float r = v + std::copysign(0.5f, v);
  r = r > lo[type] ? r : lo[type];  // NaN to the low bound
  r = r < hi[type] ? r : hi[type];
  // Clamping comes before this cast because a float outside the integer's range has no defined
  // conversion. Going through a signed integer keeps negatives valid too: -3 ends as the bytes FF
  // FD.
  const auto q = static_cast<std::uint32_t>(static_cast<std::int32_t>(r));
  if (type < 2)
    p[0] = static_cast<std::uint8_t>(q);
  else
    KZ::Endian::big_put(p, q & 0xFFFFu, 2);
}

// Serves as the reference for the loops under test. A vertex's weights and bones are the next
// `weights` bytes of their arrays, and null normal pointers leave normals out.
void PlainBlend(std::uint32_t weights, std::uint8_t* po, const std::uint8_t* pi, std::uint8_t* no,
                const std::uint8_t* ni, const std::uint8_t* wb, const std::uint8_t* bb, const ZwMatrix* matrices,
                std::uint32_t count, std::uint32_t posType, std::uint32_t posFrac, std::uint32_t nrmType,
                std::uint32_t nrmElement) {
  const std::uint32_t sizes[5] = {1, 1, 2, 2, 4};
  const std::uint32_t pc = sizes[posType], nc = sizes[nrmType];
  const float posScale = posType >= 4 ? 1.0f : static_cast<float>(1u << posFrac), posInv = 1.0f / posScale;
  // Normals have a fixed scale by type, 64 for signed bytes and 16384 for signed 16-bit values,
  // whereas positions take theirs from posFrac.
  const float nrmScale = nrmType == 1 ? 64.0f : nrmType == 3 ? 16384.0f : 1.0f, nrmInv = 1.0f / nrmScale;
  for (std::uint32_t v = 0; v < count; ++v) {
    const std::uint8_t* p = pi + 3 * pc * v;
    const float px = PlainLoad(posType, p) * posInv, py = PlainLoad(posType, p + pc) * posInv,
                pz = PlainLoad(posType, p + 2 * pc) * posInv;
    // The step is the whole element, but just its first vector is blended. With three vectors per
    // element the other two are left untouched in the destination.
    const std::uint8_t* n = ni != nullptr ? ni + nrmElement * v : nullptr;
    const float nx = n != nullptr ? PlainLoad(nrmType, n) * nrmInv : 0.0f;
    const float ny = n != nullptr ? PlainLoad(nrmType, n + nc) * nrmInv : 0.0f;
    const float nz = n != nullptr ? PlainLoad(nrmType, n + 2 * nc) * nrmInv : 0.0f;
    float r[3] = {0, 0, 0}, s[3] = {0, 0, 0};
    for (std::uint32_t k = 0; k < weights; ++k) {
      const std::uint8_t wk = wb[weights * v + k];
      // The first weight is applied even when it is 0, and zero times an infinite matrix entry
      // gives NaN, which then stays in the sum. Skipping it would change the bytes for the
      // matrices with infinities.
      if (k > 0 && wk == 0) break;
      const float w = static_cast<float>(wk) * (1.0f / 128.0f);
      const ZwMatrix& m = matrices[bb[weights * v + k]];
      // Positions add the matrix's translation; the normals below use the same rows without it.
      r[0] += w * (px * m.right.x + py * m.up.x + pz * m.at.x + m.pos.x);
      r[1] += w * (px * m.right.y + py * m.up.y + pz * m.at.y + m.pos.y);
      r[2] += w * (px * m.right.z + py * m.up.z + pz * m.at.z + m.pos.z);
      s[0] += w * (nx * m.right.x + ny * m.up.x + nz * m.at.x);
      s[1] += w * (nx * m.right.y + ny * m.up.y + nz * m.at.y);
      s[2] += w * (nx * m.right.z + ny * m.up.z + nz * m.at.z);
    }
    for (std::uint32_t c = 0; c < 3; ++c) PlainStore(posType, po + 3 * pc * v + pc * c, r[c] * posScale);
    if (no != nullptr)
      for (std::uint32_t c = 0; c < 3; ++c) PlainStore(nrmType, no + nrmElement * v + nc * c, s[c] * nrmScale);
  }
}

// Random data in every component type, 1 to 4 weights, with and without
// normals (one or three per element): zero weights anywhere (the first zero
// ends the sum), values that saturate, matrices with infinities and flag
// words in their first row. The destinations must match byte for byte.
TEST(SkinBlendTest, EveryTypeAndWeightCountMatchesAPlainFloatBlend) {
  // The fixed seed gives the same data on every run, so a mismatch can be repeated.
  std::mt19937 rng(20261227);
  std::uniform_real_distribution<float> entry(-3.0f, 3.0f);
  // There are 256 matrices because the bone bytes below are random, and any value from 0 to 255
  // has to be a valid index.
  std::vector<ZwMatrix> matrices(256);
  for (ZwMatrix& m : matrices) {
    float* f = &m.right.x;
    for (int i = 0; i < 16; ++i) f[i] = entry(rng);
    // Set after the loop, which walks the matrix as 16 floats and would otherwise overwrite the
    // flags. A loop that loads whole rows must not let this word reach the result.
    m.flags = 0x00020003u;
  }
  matrices[7].pos.y = std::numeric_limits<float>::infinity();
  matrices[9].up.x = -std::numeric_limits<float>::infinity();
  // An odd count leaves a remainder for a loop that handles vertices in twos or fours.
  constexpr std::uint32_t kCount = 301;
  const std::uint32_t sizes[5] = {1, 1, 2, 2, 4};
  auto fill = [&](std::vector<std::uint8_t>& bytes, std::uint32_t type, std::uint32_t element) {
    for (auto& byte : bytes) byte = static_cast<std::uint8_t>(rng());
    // Random bytes are fine for integers, but as floats they could be NaN, so the first vector of
    // each float element is replaced with finite values.
    if (type != 4) return;
    std::uniform_real_distribution<float> value(-40000.0f, 40000.0f);
    for (std::size_t at = 0; at + 12 <= bytes.size(); at += element)
      for (int c = 0; c < 3; ++c) {
        const float f = value(rng);
        std::uint32_t bits;
        std::memcpy(&bits, &f, 4);
        KZ::Endian::big_put(&bytes[at + 4 * static_cast<std::size_t>(c)], bits, 4);
      }
  };
  for (std::uint32_t weights = 1; weights <= 4; ++weights) {
    for (std::uint32_t posType = 0; posType <= 4; ++posType) {
      // 99 marks the runs without normals. It never reaches the blend, which gets null pointers
      // and type 4 instead.
      for (std::uint32_t nrmType : {1u, 3u, 4u, 99u}) {
        for (std::uint32_t perElement : {1u, 3u}) {
          // Without normals the element size has no effect, so the second pass would repeat the
          // first.
          if (nrmType == 99 && perElement == 3) continue;
          SCOPED_TRACE(testing::Message() << weights << " weights, positions " << posType << ", normals " << nrmType
                                          << " x" << perElement);
          const bool normals = nrmType != 99;
          const std::uint32_t nt = normals ? nrmType : 4, nrmElement = 3 * sizes[nt] * perElement;
          const std::uint32_t posFrac = rng() % 15;
          std::vector<std::uint8_t> pin(3 * sizes[posType] * kCount), nin(normals ? nrmElement * kCount : 0);
          fill(pin, posType, 3 * sizes[posType]);
          fill(nin, nt, nrmElement);
          std::vector<std::uint8_t> wb(weights * kCount), bb(weights * kCount);
          for (auto& b : bb) b = static_cast<std::uint8_t>(rng());
          // At least a quarter of the weights are zero on average and the rest are not made to sum
          // to 128, so sums can pass 1 and push integer outputs into their limits.
          for (auto& w : wb) w = rng() % 4 == 0 ? 0 : static_cast<std::uint8_t>(rng() % 129);
          // Both outputs start with the same filler, so a byte the blend should leave alone, such
          // as the second and third vectors of a normal element, shows up if it is written.
          std::vector<std::uint8_t> pout(pin.size(), 0xAA), nout(nin.size(), 0xAA);
          std::vector<std::uint8_t> pwant(pout), nwant(nout);
          _zwDlSkinBlend(weights, pout.data(), pin.data(), normals ? nout.data() : nullptr,
                         normals ? nin.data() : nullptr, wb.data(), bb.data(), matrices.data(), kCount, posType,
                         posFrac, nt, nrmElement);
          PlainBlend(weights, pwant.data(), pin.data(), normals ? nwant.data() : nullptr,
                     normals ? nin.data() : nullptr, wb.data(), bb.data(), matrices.data(), kCount, posType, posFrac,
                     nt, nrmElement);
          EXPECT_EQ(pwant, pout);
          EXPECT_EQ(nwant, nout);
        }
      }
    }
  }
}

}  // namespace
}  // namespace drivertest
