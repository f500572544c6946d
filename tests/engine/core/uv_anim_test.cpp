/*
 * Checks the two key-frame schemes of texture-coordinate animation, linear and parametrised, and
 * the streams that store them. The plain math tests build frames by hand, pass them to the
 * interpolate, blend, add and reciprocal functions, and compare single values. The matrix and
 * stream tests run on a started engine, because they open engine streams and free blocks through
 * the engine's memory functions. Stream tests go round in a circle: bytes from the test writers
 * are read into structures, checked, written back and compared with the same bytes, then damaged
 * copies must be refused.
 */
#include "engine/core/uv_anim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/core/chunk_payload_reader.h"
#include "engine/core/stream.h"
#include "engine_fixture.h"
#include "writers/engine_plugin_writer.h"

namespace {

using enginetest::EngineStartedTest;

// Takes at most six values, since the copy has no bound of its own; values left out stay zero.
// They run as the 2x2 part in 0 to 3 and the translation in 4 and 5.
ZpUVAnimInterpFrame Linear(std::initializer_list<float> v) {
  ZpUVAnimInterpFrame f{};
  std::copy(v.begin(), v.end(), f.data.linear.uv);
  return f;
}

// The braces at the callers fill theta, s0, s1, skew, x and y in that order. prevFrame stays null.
ZpUVAnimKeyFrame ParamKey(float time, ZpUVAnimParamKeyFrameData data) {
  ZpUVAnimKeyFrame k{};
  k.time = time;
  k.data.param = data;
  return k;
}

TEST(UVAnimMathTest, ParametrisedAngleTakesTheShortWay) {
  ZpUVAnimKeyFrame a = ParamKey(0.0f, {3.0f, 1, 1, 0, 0, 0});
  ZpUVAnimKeyFrame b = ParamKey(2.0f, {-3.0f, 3, 1, 0, 4, 0});
  ZpUVAnimInterpFrame out{};
  // Time 1 lies halfway between keys at 0 and 2. Theta runs from 3 to -3, a difference of -6,
  // which wraps to 2 pi - 6, about 0.283; half of that added to 3 gives about 3.1416. The other
  // values are plain midpoints, such as s0 from 1 to 3 giving 2.
  ZpUVAnimParamKeyFrameInterpolate(&out, &a, &b, 1.0f, nullptr);
  EXPECT_NEAR(3.0f + 0.5f * (2.0f * 3.14159265f - 6.0f), out.data.param.theta, 1e-5f);  // through pi
  EXPECT_FLOAT_EQ(2.0f, out.data.param.s0);
  EXPECT_FLOAT_EQ(2.0f, out.data.param.x);

  // Blending wraps the same way, the other direction too.
  ZpUVAnimInterpFrame p{}, q{};
  p.data.param = {-3.0f, 1, 1, 0, 0, 0};
  q.data.param = {3.0f, 1, 1, 0, 0, 0};
  ZpUVAnimParamKeyFrameBlend(&out, &p, &q, 0.5f);
  EXPECT_NEAR(-3.0f - 0.5f * (2.0f * 3.14159265f - 6.0f), out.data.param.theta, 1e-5f);
  q.data.param.theta = -1.0f;  // no wrap within half a turn
  // From -3 to -1 is a step of 2, less than pi, so a quarter of it is simply added: -3 + 0.5 =
  // -2.5.
  ZpUVAnimParamKeyFrameBlend(&out, &p, &q, 0.25f);
  EXPECT_NEAR(-2.5f, out.data.param.theta, 1e-5f);

  // Two key frames at one time give the first.
  ZpUVAnimKeyFrame same = ParamKey(0.0f, {1.0f, 2, 2, 0, 0, 0});
  // The time span is zero here, so a fraction of it cannot be formed by division.
  ZpUVAnimParamKeyFrameInterpolate(&out, &a, &same, 0.0f, nullptr);
  EXPECT_FLOAT_EQ(3.0f, out.data.param.theta);
}

TEST(UVAnimMathTest, LinearRecipThenAddRestoresTheFrame) {
  const ZpUVAnimInterpFrame start = Linear({2, 1, 0.5f, 3, 0.25f, -1});
  const ZpUVAnimInterpFrame frame = Linear({1, -2, 4, 0.5f, 7, 8});
  ZpUVAnimInterpFrame rel = frame;
  // Rewrites rel in place as the frame relative to start, which is why it begins as a copy. The
  // 2x2 part of start has determinant 2 * 3 - 1 * 0.5 = 5.5, so it can be inverted and the add
  // below can restore the frame.
  ZpUVAnimLinearKeyFrameMulRecip(&rel, const_cast<ZpUVAnimInterpFrame*>(&start));
  ZpUVAnimInterpFrame back{};
  ZpUVAnimLinearKeyFrameAdd(&back, const_cast<ZpUVAnimInterpFrame*>(&start), &rel);
  for (int i = 0; i < 6; ++i) EXPECT_NEAR(frame.data.linear.uv[i], back.data.linear.uv[i], 1e-5f) << i;

  // A singular start changes only the translation.
  const ZpUVAnimInterpFrame singular = Linear({1, 2, 2, 4, 1, 1});
  rel = frame;
  ZpUVAnimLinearKeyFrameMulRecip(&rel, const_cast<ZpUVAnimInterpFrame*>(&singular));
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(frame.data.linear.uv[i], rel.data.linear.uv[i]);
  EXPECT_FLOAT_EQ(6.0f, rel.data.linear.uv[4]);
  EXPECT_FLOAT_EQ(7.0f, rel.data.linear.uv[5]);

  // The parametrised scheme neither adds nor takes reciprocals.
  ZpUVAnimInterpFrame p{}, unchanged{};
  p.data.param = {1, 2, 3, 4, 5, 6};
  unchanged = p;
  ZpUVAnimParamKeyFrameAdd(&p, &p, &p);
  ZpUVAnimParamKeyFrameMulRecip(&p, &p);
  // Comparing bytes covers the whole frame, and p serves as output and both inputs, so a write to
  // any value would show.
  EXPECT_EQ(0, std::memcmp(&unchanged, &p, sizeof p));

  // Linear interpolation and blending value by value.
  ZpUVAnimKeyFrame k1{}, k2{};
  k1.time = 1.0f;
  k2.time = 3.0f;
  k2.data.linear = {{4, 8, 12, 16, 20, 24}};
  ZpUVAnimInterpFrame out{};
  // The fraction is (1.5 - 1) / (3 - 1) = 0.25, and k1 holds zeros, so each result is a quarter of
  // k2: 4 gives 1 and 24 gives 6.
  ZpUVAnimLinearKeyFrameInterpolate(&out, &k1, &k2, 1.5f, nullptr);
  EXPECT_FLOAT_EQ(1.0f, out.data.linear.uv[0]);
  EXPECT_FLOAT_EQ(6.0f, out.data.linear.uv[5]);
}

using UVAnimMatrixTest = EngineStartedTest;

TEST_F(UVAnimMatrixTest, ApplyAndFromMatrixRoundTrip) {
  ZwMatrix m;
  const ZpUVAnimInterpFrame linear = Linear({0.5f, 0.25f, -0.25f, 2, 0.125f, 3});
  ZpUVAnimLinearKeyFrameApply(&m, const_cast<ZpUVAnimInterpFrame*>(&linear));
  // uv[2] lands in up.x and uv[5] in pos.y, while the at axis is zero, so a third coordinate has
  // no effect.
  EXPECT_FLOAT_EQ(-0.25f, m.up.x);
  EXPECT_FLOAT_EQ(3.0f, m.pos.y);
  EXPECT_FLOAT_EQ(0.0f, m.at.z);
  ZpUVAnimKeyFrame key{};
  _zpUVAnimKeyFrameInitFromMatrix(zpUVANIMLINEARKEYFRAME, &key, nullptr, &m, 0.5f);
  EXPECT_FLOAT_EQ(0.5f, key.time);
  for (int i = 0; i < 6; ++i) EXPECT_FLOAT_EQ(linear.data.linear.uv[i], key.data.linear.uv[i]);

  // The parametrised transform turns about the texture's centre.
  ZpUVAnimInterpFrame param{};
  param.data.param = {0.7f, 1.0f, 1.0f, 0.0f, 0.0f, 0.0f};
  // With unit scales and no offset only the turn by 0.7 is left, and (0.5, 0.5) must map to
  // itself.
  ZpUVAnimParamKeyFrameApply(&m, &param);
  const ZwV3d centre{0.5f, 0.5f, 0.0f};
  ZwV3d mapped;
  ZwV3dTransformPoint(&mapped, &centre, &m);
  EXPECT_NEAR(0.5f, mapped.x, 1e-5f);
  EXPECT_NEAR(0.5f, mapped.y, 1e-5f);

  // The angle is recovered exactly for equal scales.
  param.data.param = {-1.2f, 2.0f, 2.0f, 0.0f, 0.25f, -0.75f};
  ZpUVAnimParamKeyFrameApply(&m, &param);
  ZpUVAnimKeyFrame previous{};
  _zpUVAnimKeyFrameInitFromMatrix(zpUVANIMPARAMKEYFRAME, &key, &previous, &m, 1.0f);
  // The key keeps the very pointer it was given, so the previous frame has to outlive it.
  EXPECT_EQ(&previous, key.prevFrame);
  EXPECT_NEAR(-1.2f, key.data.param.theta, 1e-5f);
  EXPECT_NEAR(2.0f, key.data.param.s0, 1e-5f);
  EXPECT_NEAR(2.0f, key.data.param.s1, 1e-5f);
  EXPECT_NEAR(0.0f, key.data.param.skew, 1e-5f);
  EXPECT_NEAR(0.25f, key.data.param.x, 1e-5f);
  EXPECT_NEAR(-0.75f, key.data.param.y, 1e-5f);

  // Another scheme leaves the data alone.
  ZpUVAnimKeyFrame other{};
  other.data.linear.uv[0] = 9.0f;
  // The time is stored whatever the scheme; only the data depends on it.
  _zpUVAnimKeyFrameInitFromMatrix(0x116, &other, nullptr, &m, 2.0f);
  EXPECT_FLOAT_EQ(9.0f, other.data.linear.uv[0]);
  EXPECT_FLOAT_EQ(2.0f, other.time);
}

// Reads bytes through a memory stream with `read`; the stream's end position.
template <typename Read>
std::uint32_t OverStream(const std::vector<std::uint8_t>& bytes, Read read) {
  ZwMemory memory{const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  read(s);
  // The position lives in the stream, so it is taken before the close.
  const std::uint32_t position = s->Type.memory.position;
  ZwStreamClose(s, nullptr);
  return position;
}

// Starts from an empty block, which the stream allocates as it writes. Closing with &out hands the
// block and its length to the caller, who must copy the bytes and then free it with the engine's
// own function.
std::vector<std::uint8_t> Written(auto write) {
  ZwMemory out{nullptr, 0};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &out);
  write(s);
  ZwStreamClose(s, &out);
  std::vector<std::uint8_t> bytes(out.start, out.start + out.length);
  ZwEngineInstance->memoryFunctions.zwfree(out.start);
  return bytes;
}

TEST_F(UVAnimMatrixTest, KeyFrameStreamKeepsPreviousFramesByIndex) {
  writers::UVAnimStreamDesc desc;
  desc.name = "scrolling water, a name longer than thirty-one characters";
  desc.uvChannelOfNode = {0, 1, 0, 0, 0, 0, 0, 0};
  // The last number of each entry is the index of its previous frame, -1 for none. Two tracks are
  // interleaved: frame 2 follows 0 and frame 3 follows 1.
  desc.keyFrames = {{0.0f, {1, 0, 0, 1, 0, 0}, -1},
                    {0.0f, {1, 0, 0, 1, 0.5f, 0}, -1},
                    {1.0f, {1, 0, 0, 1, 0.25f, 0}, 0},
                    {1.0f, {2, 0, 0, 2, 0, 0}, 1},
                    {2.0f, {1, 0, 0, 1, 1, 1}, 7}};  // names no earlier frame
  const auto bytes = writers::WriteUVAnimKeyFrameStream(desc);
  ASSERT_EQ(_zpUVAnimKeyFramesStreamGetSize(5), bytes.size());
  ZpUVAnimCustomData custom{};
  ZpUVAnimKeyFrame frames[5];
  bool ok = false;
  // The end position must equal the size, so the read takes every byte and no more.
  EXPECT_EQ(bytes.size(), OverStream(bytes, [&](ZwStream* s) { ok = _zpUVAnimKeyFramesStreamRead(s, &custom, frames, 5); }));
  ASSERT_TRUE(ok);
  // The kept name has 32 bytes, 31 characters and the terminator.
  EXPECT_EQ(31u, std::strlen(custom.name));
  EXPECT_EQ(0, std::strncmp(custom.name, desc.name.c_str(), 31));
  EXPECT_EQ(1u, custom.uvChannelOfNode[1]);
  EXPECT_EQ(1, custom.refCount);
  EXPECT_EQ(nullptr, frames[0].prevFrame);
  EXPECT_EQ(&frames[0], frames[2].prevFrame);
  EXPECT_EQ(&frames[1], frames[3].prevFrame);
  EXPECT_EQ(nullptr, frames[4].prevFrame);
  EXPECT_FLOAT_EQ(0.25f, frames[2].data.linear.uv[4]);
  EXPECT_FLOAT_EQ(2.0f, frames[4].time);

  // Written back, the first four frames give the writer's bytes.
  const auto again = Written([&](ZwStream* s) { _zpUVAnimKeyFramesStreamWrite(s, &custom, frames, 4); });
  desc.keyFrames.pop_back();
  auto expected = writers::WriteUVAnimKeyFrameStream(desc);
  std::memcpy(expected.data() + 4, custom.name, 32);  // the name as kept
  EXPECT_EQ(expected, again);

  // A stream that ends early fails.
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 3);
  // ok is still true from the full read, so the false below comes from this call.
  OverStream(cut, [&](ZwStream* s) { ok = _zpUVAnimKeyFramesStreamRead(s, &custom, frames, 5); });
  EXPECT_FALSE(ok);
}

TEST_F(UVAnimMatrixTest, MaterialChunkNamesTheSlotsInUse) {
  std::array<std::optional<std::string>, 8> slots{};
  slots[0] = "water";
  slots[3] = "lava";
  const auto bytes = writers::WriteUVAnimMaterialPayload(slots);
  // Mask 0x9 has bits 0 and 3 set, for slots 0 and 3. With no slot in use the size is 0, without
  // even a header.
  EXPECT_EQ(80, _zpUVAnimMaterialChunkSize(0x9));
  EXPECT_EQ(0, _zpUVAnimMaterialChunkSize(0));
  ASSERT_EQ(80u, bytes.size());
  ZpUVAnimMaterialChunk chunk;
  bool ok = false;
  OverStream(bytes, [&](ZwStream* s) {
    ZwChunkPayloadReader in(s, static_cast<std::int32_t>(bytes.size()));
    ok = _zpUVAnimReadMaterialChunk(in, &chunk);
  });
  ASSERT_TRUE(ok);
  EXPECT_EQ(0x9u, chunk.mask);
  EXPECT_STREQ("water", chunk.names[0]);
  EXPECT_STREQ("lava", chunk.names[3]);
  EXPECT_EQ(bytes, Written([&](ZwStream* s) { _zpUVAnimWriteMaterialChunk(s, &chunk); }));

  // Damaged chunks are refused.
  struct Case {
    const char* what;
    std::vector<std::uint8_t> payload;
  };
  std::vector<std::uint8_t> cut(bytes.begin(), bytes.end() - 1);
  std::vector<std::uint8_t> moreSlots = bytes;
  // 0x0B sets bits 0, 1 and 3, so the reader would need one name more than the payload holds.
  moreSlots[12] = 0x0B;  // three slots named, two stored
  std::vector<std::uint8_t> notStruct = bytes;
  notStruct[0] = 2;  // a chunk that is skipped, leaving nothing
  std::vector<std::uint8_t> oldVersion = bytes;
  oldVersion[11] = 0x00;  // version bits 0
  const Case cases[] = {{"cut short", cut}, {"more slots than names", moreSlots}, {"no struct chunk", notStruct},
                        {"empty", {}}, {"version refused", oldVersion}};
  for (const Case& c : cases) {
    OverStream(c.payload, [&](ZwStream* s) {
      ZwChunkPayloadReader in(s, static_cast<std::int32_t>(c.payload.size()));
      ok = _zpUVAnimReadMaterialChunk(in, &chunk);
    });
    EXPECT_FALSE(ok) << c.what;
  }
}

}  // namespace
