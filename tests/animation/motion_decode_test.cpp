/*
 * Checks the decoders for the stored motion formats against keys whose values are known. The first
 * tests encode a small set of tracks with the writers, decode it again through DecodeAll, which
 * picks the decoder from the data's kind, and compare bone by bone. Others pin down single rules
 * with hand-picked numbers, such as the scale of a delta or the bytes a channel takes up. The last
 * ones cover data that is cut short, claims no frames or is asked for frames outside its range.
 */
#include "animation/motion_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "anim_fixture.h"
#include "animation/motion_layout.h"
#include "foundation/math/quaternion.h"
#include "writers/motion_encoder.h"

namespace {

using namespace quillmoor::writers;
using KZ::WQT::Flags8;
using KZ::WQT::MotionData;

// Three bones over five frames, within the reach of every quantised form: a swinging bone, a bone turning about one
// axis while sliding on x, and a bone that holds still.
MotionTracks SampleTracks() {
  // Bone 1 slides by 0.05 a frame, so at frame 3 its x is 1.15, a number the flag test uses. Bone
  // 2 has a single key, which stands for all five frames.
  MotionTracks t;
  t.numFrames = 5;
  t.bones.resize(3);
  for (int f = 0; f < 5; ++f) {
    MotionKey a;
    a.pitch = 0.09f * f;
    a.yaw = -0.05f * f;
    a.roll = 0.2f;
    a.translation = {0.5f + 0.01f * f, -0.25f, 2.0f - 0.02f * f};
    a.scale = {1.0f, 1.0f + 0.01f * f, 1.0f};
    t.bones[0].push_back(a);
    MotionKey b;
    b.yaw = 0.3f - 0.07f * f;
    b.translation = {1.0f + 0.05f * f, 0.0f, 0.0f};
    t.bones[1].push_back(b);
  }
  MotionKey still;
  still.pitch = 0.4f;
  still.translation = {0.0f, 3.0f, 0.0f};
  t.bones[2].push_back(still);
  return t;
}

// The result only points into the motion and the shared table, so both must outlive it.
MotionData DataOf(const EncodedMotion& m, const std::vector<std::uint8_t>* shared = nullptr) {
  return MotionData{m.data.data(), m.data.size(), m.compression, shared ? shared->data() : nullptr,
                    shared ? shared->size() : 0};
}

// Rotations compare up to sign (q and -q are one rotation).
float RotationError(const float* a, const std::array<float, 4>& b) {
  // Takes the largest component difference against b and against -b, and returns the smaller. For
  // a = -b the first may be large but the second is 0, so the rotations count as equal.
  float same = 0, opposite = 0;
  for (int i = 0; i < 4; ++i) {
    same = std::max(same, std::fabs(a[i] - b[static_cast<std::size_t>(i)]));
    opposite = std::max(opposite, std::fabs(a[i] + b[static_cast<std::size_t>(i)]));
  }
  return std::min(same, opposite);
}

// Decodes one frame for every bone and returns how many bones were decoded, or -1 for a kind
// without a decoder. SKA and uncompressed data take whole frames, so 4.9 becomes 4 there, while
// Tricky receives the fraction.
int DecodeAll(const EncodedMotion& m, float frame, std::vector<ChrCntl_Transform>& out, int bones,
              const std::vector<std::uint8_t>* shared = nullptr) {
  // 0x03 marks a bone that is present in the data and wanted, so nothing is skipped.
  std::vector<Flags8> flags(static_cast<std::size_t>(bones), 0x03);
  // Every component starts at 9, a value the tracks do not produce, so whatever a decoder leaves
  // alone can be recognised afterwards.
  out.assign(static_cast<std::size_t>(bones), ChrCntl_Transform{{9, 9, 9, 9}, {9, 9, 9, 9}});
  const MotionData d = DataOf(m, shared);
  switch (KZ::WQT::MotionKind(d)) {
    case 0: return KZ::WQT::SKA_DecodeFrame(d, static_cast<int>(frame), flags.data(), bones, out.data(), bones);
    case 1: return KZ::WQT::Tricky_DecodeFrame(d, frame, flags.data(), bones, out.data(), bones);
    case 3: return KZ::WQT::Uncompressed_DecodeFrame(d, static_cast<int>(frame), bones, out.data(), bones);
  }
  return -1;
}

// One encoding and how closely it must match. A negative tolerance marks a form that keeps only
// the first key: it is then compared with frame 0 at every frame, under the small floor set where
// the comparison is made.
struct RoundTrip {
  const char* name;
  std::function<EncodedMotion(const MotionTracks&)> encode;
  float rotationTolerance;
  float translationTolerance;
  bool shared = false;
};

TEST(MotionDecode, EachEncodingGivesTheKeyTracksBackWithinItsQuantisation) {
  // Returns an encoder that gives every bone the same forms, so that a case tests exactly the pair
  // it names.
  const auto ska = [](bool packed, SkaRotation r, SkaTranslation t, bool scale = false) {
    return [=](const MotionTracks& tracks) {
      SkaOptions o;
      o.packed = packed;
      o.bones.assign(tracks.bones.size(), SkaBoneOptions{r, t, scale});
      return EncodeSkaMotion(tracks, o);
    };
  };
  // 8-bit rotation steps are 16 angle units; packed deltas too.
  const float k16 = 16 * 9.6e-5f;
  const std::vector<RoundTrip> cases = {
      {"ska auto", ska(false, SkaRotation::kAuto, SkaTranslation::kAuto), k16, 1.0f / 1024},
      {"ska 16-bit, float", ska(false, SkaRotation::k16Bit, SkaTranslation::kFloat), 1e-4f, 1e-6f},
      {"ska 8-bit, 8-bit", ska(false, SkaRotation::k8Bit, SkaTranslation::k8Bit), k16, 1.0f / 1024},
      {"ska 16-bit, 16-bit, scale", ska(false, SkaRotation::k16Bit, SkaTranslation::k16Bit, true), 1e-4f,
       1.0f / 1024},
      {"ska static", ska(false, SkaRotation::kStatic, SkaTranslation::kStatic), -1, -1},
      {"packed auto", ska(true, SkaRotation::kAuto, SkaTranslation::kAuto), k16, 1.0f / 1024},
      {"packed deltas, 16-bit", ska(true, SkaRotation::kPacked, SkaTranslation::k16Bit), k16, 1.0f / 1024},
      {"packed 24-bit, float", ska(true, SkaRotation::k24Bit, SkaTranslation::kFloat), 1e-5f, 1e-6f},
      {"packed 24-bit, shared", ska(true, SkaRotation::k24Bit, SkaTranslation::kShared), 1e-5f, -1, true},
      {"tricky floats", [](const MotionTracks& t) { return EncodeTrickyMotion(t); }, 1e-6f, 1e-6f},
      {"tricky bytes",
       [](const MotionTracks& t) { return EncodeTrickyMotion(t, TrickyOptions{TrickySamples::kByte, true}); }, 4e-3f,
       4e-3f},
      {"tricky u16 without scale",
       [](const MotionTracks& t) { return EncodeTrickyMotion(t, TrickyOptions{TrickySamples::kU16, false}); }, 1e-4f,
       1e-4f},
      {"uncompressed", [](const MotionTracks& t) { return EncodeUncompressedTracks(t); }, 0.0f, 0.0f},
  };
  const MotionTracks tracks = SampleTracks();
  // Holds the translations for the kShared case, which are not in the motion itself and have to be
  // passed along when decoding.
  const std::vector<std::uint8_t> shared = EncodeSkaSharedTranslations(tracks);
  for (const RoundTrip& c : cases) {
    SCOPED_TRACE(c.name);
    const EncodedMotion m = c.encode(tracks);
    std::vector<ChrCntl_Transform> out;
    for (int f = 0; f < tracks.numFrames; ++f) {
      ASSERT_EQ(3, DecodeAll(m, static_cast<float>(f), out, 3, c.shared ? &shared : nullptr));
      for (std::size_t b = 0; b < 3; ++b) {
        // Names the frame and bone in a failure, since the same checks run for many combinations.
        SCOPED_TRACE("frame " + std::to_string(f) + " bone " + std::to_string(b));
        // Static forms hold the first key.
        const MotionKey& key = tracks.Key(b, c.rotationTolerance < 0 ? 0 : f);
        // The floor replaces the -1 of static forms and the 0 of uncompressed data, leaving room
        // for float rounding.
        EXPECT_LE(RotationError(out[b].rotation, MotionKeyRotation(key)), std::max(c.rotationTolerance, 1e-5f));
        const MotionKey& tkey = tracks.Key(b, c.translationTolerance < 0 ? 0 : f);
        for (int i = 0; i < 3; ++i)
          EXPECT_NEAR(tkey.translation[static_cast<std::size_t>(i)], out[b].translation[i],
                      std::max(c.translationTolerance, 1e-6f));
        // SKA decoding sets the translation's fourth component to 1, so the 9 placed there by
        // DecodeAll must be gone.
        if (KZ::WQT::MotionKind(DataOf(m)) == 0) {
          EXPECT_EQ(1.0f, out[b].translation[3]);
        }
        // An uncompressed record's eighth word is padding: the output's w stays.
        if (KZ::WQT::MotionKind(DataOf(m)) == 3) {
          EXPECT_EQ(9.0f, out[b].translation[3]);
        }
      }
    }
  }
}

// A key's pitch turns the bone about x, its yaw about y and its roll about
// z in every encoding: a turn on one angle gives a quaternion with only that
// axis's component (and w).
TEST(MotionDecode, EachAngleTurnsAboutItsOwnAxis) {
  const auto ska = [](bool packed, SkaRotation r) {
    return [=](const MotionTracks& tracks) {
      SkaOptions o;
      o.packed = packed;
      // Translation is left static, as only rotation matters in this test.
      o.bones.assign(tracks.bones.size(), SkaBoneOptions{r, SkaTranslation::kStatic, false});
      return EncodeSkaMotion(tracks, o);
    };
  };
  const std::vector<std::pair<const char*, std::function<EncodedMotion(const MotionTracks&)>>> encoders = {
      {"ska 16-bit", ska(false, SkaRotation::k16Bit)},
      {"ska 8-bit", ska(false, SkaRotation::k8Bit)},
      {"packed deltas", ska(true, SkaRotation::kPacked)},
      {"packed 24-bit", ska(true, SkaRotation::k24Bit)},
      {"tricky", [](const MotionTracks& t) { return EncodeTrickyMotion(t); }},
      {"uncompressed", [](const MotionTracks& t) { return EncodeUncompressedTracks(t); }},
  };
  // Bone 0 pitches, bone 1 yaws, bone 2 rolls, each from 0 to 0.15 radians
  // (within an 8-bit step's reach).
  MotionTracks t;
  t.numFrames = 2;
  t.bones.resize(3);
  const float angle = 0.15f;
  // A turn by an angle about one axis is the quaternion with sin(angle / 2) on that axis and
  // cos(angle / 2) as w. Here that is about 0.075 and 0.997, with zeros on the other two axes.
  const float s = std::sin(angle / 2), c = std::cos(angle / 2);
  for (std::size_t b = 0; b < 3; ++b) {
    // The first key is unturned, so frame 1 has to come from the stored change and not from a base
    // value.
    t.bones[b].push_back(MotionKey{});
    MotionKey k;
    (b == 0 ? k.pitch : b == 1 ? k.yaw : k.roll) = angle;
    t.bones[b].push_back(k);
  }
  for (const auto& [name, encode] : encoders) {
    SCOPED_TRACE(name);
    std::vector<ChrCntl_Transform> out;
    ASSERT_EQ(3, DecodeAll(encode(t), 1.0f, out, 3));
    for (int b = 0; b < 3; ++b) {
      SCOPED_TRACE("bone " + std::to_string(b));
      // Absolute values accept q as well as -q, which means this checks the axis of the turn and
      // not its direction.
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_NEAR(axis == b ? s : 0.0f, std::fabs(out[static_cast<std::size_t>(b)].rotation[axis]), 1e-3f);
      EXPECT_NEAR(c, std::fabs(out[static_cast<std::size_t>(b)].rotation[3]), 1e-3f);
    }
  }
}

TEST(MotionDecode, BoneFlagsPassSkipOrDecode) {
  const MotionTracks tracks = SampleTracks();
  const std::vector<EncodedMotion> motions = {EncodeSkaMotion(tracks), EncodeSkaMotion(tracks, SkaOptions{true, {}, ""}),
                                              EncodeTrickyMotion(tracks)};
  // Bone 0 of the walk has no data; walk bone 1 is motion bone 0, skipped;
  // walk bones 2 and 3 are motion bones 1 and 2, decoded.
  const Flags8 flags[4] = {0x02, 0x01, 0x03, 0x03};
  for (const EncodedMotion& m : motions) {
    ChrCntl_Transform out[4];
    const MotionData d = DataOf(m);
    const int n = KZ::WQT::MotionKind(d) == 0 ? KZ::WQT::SKA_DecodeFrame(d, 3, flags, 4, out, 4)
                                              : KZ::WQT::Tricky_DecodeFrame(d, 3.0f, flags, 4, out, 4);
    // Only decoded bones fill the output, with no gaps: out[0] is motion bone 1 and out[1] is
    // motion bone 2, although they are bones 2 and 3 of the walk.
    ASSERT_EQ(2, n);
    EXPECT_LE(RotationError(out[0].rotation, MotionKeyRotation(tracks.Key(1, 3))), 2e-3f);
    // Motion bone 1 at frame 3: 1.0 + 0.05 * 3.
    EXPECT_NEAR(1.15f, out[0].translation[0], 1e-3f);
    EXPECT_NEAR(3.0f, out[1].translation[1], 1e-3f);
    // One bone alone: the index-th bone the data holds.
    ChrCntl_Transform one;
    // Index 1 counts the motion's own bones, skipped ones included, so it names the same bone as
    // out[0] above.
    ASSERT_TRUE(KZ::WQT::MotionKind(d) == 0 ? KZ::WQT::SKA_DecodeBone(d, 3, 1, &one)
                                            : KZ::WQT::Tricky_DecodeBone(d, 3.0f, 1, &one));
    // Compared exactly, because the single-bone path must arrive at the very same number as the
    // whole-frame path.
    EXPECT_EQ(out[0].translation[0], one.translation[0]);
  }
}

TEST(MotionDecode, EightBitRotationIsTheBaseLessSixteenTimesTheDelta) {
  // a0 runs 0x1000 then 0x0F00: base 0x1000, deltas 0 and 0x10.
  MotionTracks t;
  t.numFrames = 2;
  t.bones.resize(1);
  for (int v : {0x1000, 0x0F00}) {
    MotionKey k;
    // A stored angle is the negative of the key's, so the sign is turned here to make the encoder
    // store v itself.
    k.roll = -static_cast<float>(v) * KZ::WQT::kSkaAngleUnit;
    t.bones[0].push_back(k);
  }
  SkaOptions o;
  // The form is forced, since the automatic choice might pick another one for such short tracks.
  o.bones = {SkaBoneOptions{SkaRotation::k8Bit, SkaTranslation::kStatic, false}};
  const EncodedMotion m = EncodeSkaMotion(t, o);
  std::vector<ChrCntl_Transform> out;
  ASSERT_EQ(1, DecodeAll(m, 1.0f, out, 1));
  float expected[4];
  // 0x1000 - 16 * 0x10 = 0x0F00, so the decoded roll is that many angle units, negated.
  Quat_BuildFromEulerAnglesPYR(0.0f, 0.0f, -KZ::WQT::kSkaAngleUnit * 0x0F00, expected);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(expected[i], out[0].rotation[i]);
}

TEST(MotionDecode, PackedStreamOfByte0x8DGivesThreeThenAnEightBitValue) {
  // One packed bone, all three angles: deltas 3 (prefix 10, 0011), then 0x5A
  // (prefix 01 spanning into the next byte), then 0.
  MotionTracks t;
  t.numFrames = 2;
  t.bones.resize(1);
  const int base[3] = {0x2000, 0x3000, 0x4000};
  const int delta[3] = {3, 0x5A, 0};
  for (int f = 0; f < 2; ++f) {
    int a[3];
    // At frame 1 the angles are 0x2000 - 16 * 3 = 0x1FD0, 0x3000 - 16 * 0x5A = 0x2A60 and an
    // unchanged 0x4000. Being whole multiples of 16 below the base, they are stored without loss.
    for (int i = 0; i < 3; ++i) a[i] = base[i] - (f == 1 ? 16 * delta[i] : 0);
    MotionKey k;
    // Stored angle 0 is the key's roll, 1 its yaw and 2 its pitch, each negated.
    k.roll = -KZ::WQT::kSkaAngleUnit * a[0];
    k.yaw = -KZ::WQT::kSkaAngleUnit * a[1];
    k.pitch = -KZ::WQT::kSkaAngleUnit * a[2];
    t.bones[0].push_back(k);
  }
  // A third frame moves a2, so all three angles are stored.
  MotionKey extra = t.bones[0][0];
  // One step of 16 units below the base, the smallest change that makes the third angle vary.
  extra.pitch = -KZ::WQT::kSkaAngleUnit * (base[2] - 16);
  t.bones[0].push_back(extra);
  // Raised to match the added key before the tracks are encoded.
  t.numFrames = 3;
  SkaOptions o;
  o.packed = true;
  o.bones = {SkaBoneOptions{SkaRotation::kPacked, SkaTranslation::kStatic, false}};
  const EncodedMotion m = EncodeSkaMotion(t, o);
  // Find frame 1's stream through the offsets and check its first byte.
  namespace L = KZ::WQT::MotionLayout;
  // The data's 16-bit numbers are stored high byte first, whatever the machine's own order.
  const auto u16 = [&](std::size_t at) { return static_cast<std::size_t>(m.data[at] << 8 | m.data[at + 1]); };
  const std::size_t offsetsBytes = u16(L::S::iRotBitsOffsetsBytes);
  // This size is kept in four-byte words, unlike the two byte counts around it.
  const std::size_t streamBytes = u16(L::S::iRotBitsWords) * 4;
  const std::size_t rot24 = u16(L::S::iTotal24BitRotBytes);
  // Found by counting back from the end of the data: the 24-bit rotations come last, the packed
  // streams before them and the table of stream offsets before those.
  const std::size_t streams = m.data.size() - rot24 - streamBytes;
  const std::size_t offsets = streams - offsetsBytes;
  // Offsets are two bytes each, so frame 1's is at offsets + 2. The byte there is 10 0011 01 in
  // binary, which is 0x8D: prefix 10 with the value 3, then prefix 01, whose eight-bit value 0x5A
  // follows.
  EXPECT_EQ(0x8D, m.data[streams + u16(offsets + 2)]);
  std::vector<ChrCntl_Transform> out;
  ASSERT_EQ(1, DecodeAll(m, 1.0f, out, 1));
  float expected[4];
  // The third angle's delta is 0 at this frame, so its base stands unreduced.
  Quat_BuildFromEulerAnglesPYR(-KZ::WQT::kSkaAngleUnit * (base[1] - 16 * 0x5A), -KZ::WQT::kSkaAngleUnit * base[2],
                               -KZ::WQT::kSkaAngleUnit * (base[0] - 16 * 3), expected);
  for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(expected[i], out[0].rotation[i]);
}

TEST(MotionDecode, SixteenBitTranslationOf0x400AddsExactlyOne) {
  MotionTracks t;
  t.numFrames = 2;
  t.bones.resize(1);
  MotionKey k;
  k.translation = {0.5f, 0.0f, 0.0f};
  t.bones[0].push_back(k);
  k.translation = {1.5f, 0.0f, 0.0f};
  t.bones[0].push_back(k);
  SkaOptions o;
  // The rotation form is identity, which stores no angles and must decode to (0, 0, 0, 1).
  o.bones = {SkaBoneOptions{SkaRotation::kIdentity, SkaTranslation::k16Bit, false}};
  std::vector<ChrCntl_Transform> out;
  ASSERT_EQ(1, DecodeAll(EncodeSkaMotion(t, o), 1.0f, out, 1));
  // 0x400 is 1,024 steps of 1/1024, exactly 1.0 on top of the base 0.5. These numbers have no
  // rounding in a float, so equality is exact.
  EXPECT_EQ(1.5f, out[0].translation[0]);
  EXPECT_EQ(0.0f, out[0].rotation[0]);
  EXPECT_EQ(1.0f, out[0].rotation[3]);
}

// One encoded channel, the frame it is evaluated at and the value expected there.
struct ChannelCase {
  const char* name;
  std::vector<std::uint8_t> bytes;
  float x;
  float value;
};

// Builds a channel's bytes in their stored order: header, 3-byte floats, full floats, then integer
// samples of one or two bytes. Each type uses only some of these, so the rest are left empty.
std::vector<std::uint8_t> Channel(int type, int count, const std::vector<float>& f3s, const std::vector<float>& floats = {},
                                  const std::vector<int>& samples = {}, bool u16 = false) {
  std::vector<std::uint8_t> out;
  AppendTrickyHeader(out, type, count);
  for (float v : f3s) AppendTrickyF3(out, v);
  for (float v : floats) AppendTrickyFloat(out, v);
  for (int s : samples) {
    if (u16)
      AppendTrickyU16(out, static_cast<std::uint16_t>(s));
    else
      out.push_back(static_cast<std::uint8_t>(s));
  }
  return out;
}

TEST(MotionDecode, TrickyFormulasAtFractionalFrames) {
  // The 3-byte float loses precision, so expected values are computed from what it can hold and
  // not from the number written.
  const float a = TrickyF3Value(0.5f), b = TrickyF3Value(-2.0f), c = TrickyF3Value(3.0f), d = TrickyF3Value(0.25f);
  // Two sample lists in a row: three samples span frames 0 to 2 and two samples span one more.
  // Frame 2.5 is thus 0.5 into the second, halfway from 10 to 20, while frame 4 lies beyond both
  // and gives 0.
  std::vector<std::uint8_t> segments;
  AppendTrickyHeader(segments, 5, 2);
  for (const auto& s : {Channel(4, 3, {}, {1.0f, 2.0f, 3.0f}), Channel(4, 2, {}, {10.0f, 20.0f})})
    segments.insert(segments.end(), s.begin(), s.end());
  // Worked examples: the quadratic gives (2 * 0.5 - 2) * 2 + 3 = 1. Samples blend between
  // neighbours, so 2.5 lies midway between 2 and 4, but a fraction below 0.01 is dropped and 2.005
  // reads sample 2 alone. Byte and u16 samples are scaled and offset: 1 + 0.5 * 6 = 4 and -1 +
  // 0.25 * 1000 = 249.
  const std::vector<ChannelCase> cases = {
      {"constant", Channel(0, 0, {1.2345f}), 7.0f, TrickyF3Value(1.2345f)},
      {"linear", Channel(1, 0, {a, b}), 3.0f, 3.0f * a + b},
      {"quadratic", Channel(2, 0, {a, b, c}), 2.0f, (2.0f * a + b) * 2.0f + c},
      {"cubic", Channel(3, 0, {a, b, c, d}), 1.5f, ((1.5f * a + b) * 1.5f + c) * 1.5f + d},
      {"samples, fraction below 0.01", Channel(4, 4, {}, {0.0f, 1.0f, 2.0f, 4.0f}), 2.005f, 2.0f},
      {"samples, halfway", Channel(4, 4, {}, {0.0f, 1.0f, 2.0f, 4.0f}), 2.5f, 3.0f},
      {"samples past the end hold the last", Channel(4, 2, {}, {5.0f, 6.0f}), 9.0f, 6.0f},
      {"segments: first", segments, 1.5f, 2.5f},
      {"segments: second, reduced by the first's span", segments, 2.5f, 15.0f},
      {"segments: none matches", segments, 4.0f, 0.0f},
      {"byte samples", Channel(6, 3, {1.0f, 0.5f}, {}, {0, 4, 8}), 1.5f, 1.0f + 0.5f * 6.0f},
      {"u16 samples", Channel(7, 2, {-1.0f, 0.25f}, {}, {4, 1000}, true), 1.0f, -1.0f + 250.0f},
      {"type 8", {0x08, 0x00, 0x12, 0x34}, 1.0f, 0.0f},
      {"type 9", {0x09, 0x00, 0x12}, 1.0f, 0.0f},
      {"type 12", {0x0C, 0x00}, 1.0f, 0.0f},
      {"type 13", {0x0D, 0x00}, 1.0f, 1.0f},
  };
  for (const ChannelCase& cc : cases) {
    SCOPED_TRACE(cc.name);
    std::vector<std::uint8_t> bytes = cc.bytes;
    bytes.push_back(0xEE);  // the next channel's first byte
    const std::uint8_t* p = bytes.data();
    EXPECT_FLOAT_EQ(cc.value, KZ::WQT::TrickyDecode(&p, bytes.data() + bytes.size(), cc.x));
    // The pointer must stop right after this channel, even for types that only give a constant.
    // Channels are stored back to back, so one byte too many or too few would garble everything
    // after it.
    EXPECT_EQ(bytes.data() + cc.bytes.size(), p);
  }
}

TEST(MotionDecode, TrickyChannelsThatDoNotFitGiveZeroAndEndTheData) {
  // In these headers the low four bits are the type and the next ones the count: 0x44 is type 4
  // with four samples, and 0x05 | 0x10 is type 5 with one segment.
  const std::vector<std::vector<std::uint8_t>> cases = {
      {0x00, 0x00, 0x01},            // 3-byte float cut short
      {0x44, 0x00, 0, 0, 0, 0},      // four samples, one present
      {0x05 | 0x10, 0x00},           // a segment list missing its segment
      {0x0E, 0x00},                  // no such type
      {0x0F, 0x00, 0x01},
  };
  for (const auto& bytes : cases) {
    const std::uint8_t* p = bytes.data();
    EXPECT_EQ(0.0f, KZ::WQT::TrickyDecode(&p, bytes.data() + bytes.size(), 1.0f));
    // Moving the pointer to the end leaves nothing for later channels to misread.
    EXPECT_EQ(bytes.data() + bytes.size(), p);
  }
  // Segments nested deeper than the decoder follows are refused, not recursed.
  std::vector<std::uint8_t> deep;
  for (int i = 0; i < 64; ++i) AppendTrickyHeader(deep, 5, 1);
  // The innermost channel would give 1, so a result of 0 shows that the nesting was refused before
  // reaching it.
  AppendTrickyHeader(deep, 13, 0);
  const std::uint8_t* p = deep.data();
  EXPECT_EQ(0.0f, KZ::WQT::TrickyDecode(&p, deep.data() + deep.size(), 0.0f));
}

TEST(MotionDecode, TruncatedOrDamagedDataNeverReadsPastItsEnd) {
  const MotionTracks tracks = SampleTracks();
  const std::vector<EncodedMotion> motions = {
      EncodeSkaMotion(tracks), EncodeSkaMotion(tracks, SkaOptions{true, {}, ""}),
      EncodeSkaMotion(tracks, SkaOptions{true, std::vector<SkaBoneOptions>(3, {SkaRotation::k24Bit, SkaTranslation::kShared, false}), ""}),
      EncodeTrickyMotion(tracks), EncodeUncompressedTracks(tracks)};
  for (const EncodedMotion& m : motions) {
    // Each possible length is tried, from no data at all up to the full motion, so a cut falls
    // inside every header, table and sample.
    for (std::size_t size = 0; size <= m.data.size(); ++size) {
      // A copy of exactly `size` bytes, so a sanitizer sees any overrun.
      std::vector<std::uint8_t> cut(m.data.begin(), m.data.begin() + static_cast<std::ptrdiff_t>(size));
      // Frame count and compression stay as they were, so the decoder is promised more than the
      // bytes contain.
      EncodedMotion c{m.numFrames, m.compression, cut};
      std::vector<ChrCntl_Transform> out;
      // The frames include the last, a fraction beyond it and one too large for 16 bits. No shared
      // table is passed, so the kShared motion is also decoded without its translations.
      for (float f : {0.0f, 4.0f, 4.9f, 70000.0f}) EXPECT_LE(DecodeAll(c, f, out, 3), 3);
    }
  }
}

TEST(MotionDecode, SkaWithoutFramesDecodesNothing) {
  MotionTracks t = SampleTracks();
  for (bool packed : {false, true}) {
    EncodedMotion m = EncodeSkaMotion(t, SkaOptions{packed, {}, ""});
    namespace L = KZ::WQT::MotionLayout;
    // Plain and packed SKA keep their frame count at different offsets.
    const std::size_t at = packed ? L::S::iNumFrames : L::T::iNumFrames;
    // Both bytes of the count are cleared while the rest of the data stays intact, so only the
    // count can stop the decoder.
    m.data[at] = m.data[at + 1] = 0;
    std::vector<ChrCntl_Transform> out;
    EXPECT_EQ(0, DecodeAll(m, 0.0f, out, 3));
    // Still the 9 set by DecodeAll: returning 0 also means that the output was not touched.
    EXPECT_EQ(9.0f, out[0].rotation[0]);
  }
}

// A motion reference as stored, for the frame-number rules.
struct StoredRef {
  alignas(4) std::uint8_t bytes[sizeof(ChrCntl_MotionRef_s)] = {};
  // Sets only the frame count and the loop flag; every other byte of the reference stays zero.
  StoredRef(int numFrames, bool looping) {
    Ref()->motion.numFrames = numFrames;
    Ref()->isLooping = looping ? 1 : 0;
  }
  // Views the bytes as a reference in place, so the pointer is good only as long as this object
  // lives.
  ChrCntl_MotionRef_s* Ref() { return reinterpret_cast<ChrCntl_MotionRef_s*>(bytes); }
};

// A motion that does not loop is held between 0 and numFrames - 1. A looping one wraps by that
// same span: with 30 frames, 40 becomes 40 - 29 = 11. With one frame the span would be 0, so 1 is
// used and 3.25 becomes 0.25. Negative frames give 0 in both modes, and so does NaN for the motion
// that does not loop.
TEST(MotionDecode, FrameNumbersHoldOrWrap) {
  struct Case {
    int numFrames;
    bool looping;
    float frame;
    float expected;
  } cases[] = {
      {30, false, 40.0f, 29.0f},
      {30, false, 12.5f, 12.5f},
      {30, false, -3.0f, 0.0f},
      {30, false, std::nanf(""), 0.0f},
      // A frame count past what a float counts exactly holds the frame there.
      {0x7FFFFFFF, false, 3e9f, 16777216.0f},
      {30, true, 40.0f, 11.0f},
      {30, true, 29.5f, 0.5f},
      // A loop is only wrapped, never held at its last key.
      {1, true, 0.75f, 0.75f},
      {1, true, 3.25f, 0.25f},
      {30, true, -3.0f, 0.0f},
  };
  for (const Case& c : cases) {
    StoredRef ref(c.numFrames, c.looping);
    // Compared exactly: the results are whole numbers or simple fractions that a float holds
    // without rounding.
    EXPECT_EQ(c.expected, KZ::WQT::ChrCntl_AnimFrame_ClampFrame(ref.Ref(), c.frame))
        << c.numFrames << (c.looping ? " looping" : "") << " at " << c.frame;
  }
}

}  // namespace
