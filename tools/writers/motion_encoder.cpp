/*
 * Encodes bone tracks of Euler keys into several motion formats: two Ska forms, Tricky channels
 * and plain floats. The Ska encoders walk the bones once, choose a rotation and a translation form
 * for each, and collect the results in section buffers, which are then joined in a fixed order
 * behind a header that is filled in last. EncodeTrickyMotion instead writes a bone's channels one
 * after another. The encoders read the tracks through MotionTracks::Key. Ska and uncompressed data
 * is big-endian, apart from 24-bit angles, and Tricky data is little-endian.
 */
#include "writers/motion_encoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "animation/motion_layout.h"
#include "foundation/math/quaternion.h"

namespace quillmoor::writers {

namespace {

namespace L = KZ::WQT::MotionLayout;

constexpr double kTwoPi = 6.283185307179586;
// A turn spread over 65536 steps, so that 16-bit angles wrap where the circle does: 65536 *
// 9.5873802e-05 is about 6.28319.
constexpr double kAngleUnit = 9.5873802e-05;

// An append-only big-endian buffer. Wider writes end in U8, which keeps the low byte, so U16 drops
// the bits above the sixteenth.
struct Out {
  std::vector<std::uint8_t> b;
  void U8(unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); }
  void U16(unsigned v) {
    U8(v >> 8);
    U8(v);
  }
  void U32(std::uint32_t v) {
    U16(v >> 16);
    U16(v & 0xFFFF);
  }
  void F32(float v) { U32(std::bit_cast<std::uint32_t>(v)); }
  void Align(std::size_t a) {
    while (b.size() % a != 0) U8(0);
  }
  void Append(const Out& o) { b.insert(b.end(), o.b.begin(), o.b.end()); }
  std::size_t Size() const { return b.size(); }
};

// Overwrites bytes that are already there, so the header must have its full size before its fields
// are patched.
void Put16(std::vector<std::uint8_t>& b, std::size_t at, unsigned v) {
  b[at] = static_cast<std::uint8_t>(v >> 8);
  b[at + 1] = static_cast<std::uint8_t>(v);
}
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  Put16(b, at, v >> 16);
  Put16(b, at + 2, v & 0xFFFF);
}

// 16-bit angles a0, a1, a2 of a key: the decoders build the rotation as
// Quat_BuildFromEulerAnglesPYR(yaw -K·a1, pitch -K·a2, roll -K·a0).
std::array<std::uint16_t, 3> Angles(const MotionKey& k) {
  // Negated to match the decoders' minus sign, then reduced modulo 65536: a yaw of +90 degrees is
  // -16384 steps and is stored as 0xC000.
  const auto unit = [](float radians) {
    return static_cast<std::uint16_t>(static_cast<std::int64_t>(std::llround(-radians / kAngleUnit)) & 0xFFFF);
  };
  return {unit(k.roll), unit(k.yaw), unit(k.pitch)};
}

// Which components of a track change: the axis code for one (rotations: a0
// 1, a1 3, a2 2; translations: x 1, y 2, z 3), else 0.
int AxisCode(const bool changes[3], bool rotation) {
  const int n = changes[0] + changes[1] + changes[2];
  // No change at all also gives 0, as two or three changing axes do, so a still track forced into
  // an animated form stores three axes.
  if (n != 1) return 0;
  const int axis = changes[0] ? 0 : changes[1] ? 1 : 2;
  if (rotation) return axis == 0 ? 1 : axis == 1 ? 3 : 2;
  return axis + 1;
}

// The axes an axis code stores.
std::vector<int> CodeAxes(int code, bool rotation) {
  if (code == 0) return {0, 1, 2};
  // These layout tables have to be the inverse of AxisCode: rotation code 3 must lead back to a1,
  // translation code 3 to z.
  return {rotation ? L::kRotAxisOfCode[code] : L::kTransAxisOfCode[code]};
}

// Packs a 2-bit axis code per bone, 32 to a 64-bit word, the first bone in the lowest bits: codes
// 1 and then 3 give 0b1101. The count also supplies bone counts for the headers, so a bone must be
// added once to the list it belongs to.
struct MaskTable {
  std::vector<std::uint64_t> words;
  int count = 0;
  void Add(int code) {
    if (count % 32 == 0) words.push_back(0);
    words.back() |= static_cast<std::uint64_t>(code & 3) << (2 * (count % 32));
    ++count;
  }
  void Write(Out& o) const {
    for (std::uint64_t w : words) {
      o.U32(static_cast<std::uint32_t>(w >> 32));
      o.U32(static_cast<std::uint32_t>(w));
    }
  }
};

// An angle track as signed offsets from its first key, so tracks that
// cross the wrap point stay contiguous.
struct AngleTrack {
  std::vector<std::array<std::uint16_t, 3>> a;
  bool changes[3] = {false, false, false};
  std::array<std::uint16_t, 3> base{};  // for delta forms: the largest angle, so deltas are >= 0
  int span[3] = {0, 0, 0};

  // Needs at least one frame, since the offsets and the bases start from a[0].
  AngleTrack(const MotionTracks& t, std::size_t bone) {
    for (std::int32_t f = 0; f < t.numFrames; ++f) a.push_back(Angles(t.Key(bone, f)));
    for (int i = 0; i < 3; ++i) {
      int lo = 0, hi = 0;
      for (const auto& k : a) {
        // The subtraction wraps and the signed cast takes the short way round: from 65530 to 4 is
        // +10, not -65526. lo and hi start at 0, which is the first key's own offset.
        const int r = static_cast<std::int16_t>(static_cast<std::uint16_t>(k[i] - a[0][i]));
        lo = std::min(lo, r);
        hi = std::max(hi, r);
      }
      changes[i] = hi != lo;
      span[i] = hi - lo;
      // With the angles 65530 and 4, hi is 10 and the base wraps to 4. A still axis has hi at 0,
      // so its base is its constant angle, which the single-axis codes leave out of the frames.
      base[i] = static_cast<std::uint16_t>(a[0][i] + hi);
    }
  }
  int MaxSpan() const { return std::max({span[0], span[1], span[2]}); }
  bool Still() const { return !changes[0] && !changes[1] && !changes[2]; }
  unsigned Delta(std::int32_t f, int axis, unsigned limit) const {
    // Distance down from the base in units of 16 steps, rounded to nearest: 10 becomes (10 + 8) /
    // 16 = 1. Larger distances stop at the limit, so a track forced into too narrow a form
    // flattens out at its far end.
    const unsigned diff = static_cast<std::uint16_t>(base[axis] - a[static_cast<std::size_t>(f)][axis]);
    return std::min<unsigned>((diff + 8) / 16, limit);
  }
};

struct TransTrack {
  bool changes[3] = {false, false, false};
  float lo[3], hi[3];
  TransTrack(const MotionTracks& t, std::size_t bone, bool scale) {
    for (int i = 0; i < 3; ++i) {
      lo[i] = hi[i] = scale ? t.Key(bone, 0).scale[i] : t.Key(bone, 0).translation[i];
      for (std::int32_t f = 0; f < t.numFrames; ++f) {
        const float v = scale ? t.Key(bone, f).scale[i] : t.Key(bone, f).translation[i];
        lo[i] = std::min(lo[i], v);
        hi[i] = std::max(hi[i], v);
      }
      changes[i] = lo[i] != hi[i];
    }
  }
  bool Still() const { return !changes[0] && !changes[1] && !changes[2]; }
  double Steps() const {
    double m = 0;
    for (int i = 0; i < 3; ++i) m = std::max(m, (static_cast<double>(hi[i]) - lo[i]) / L::kTransUnit);
    return m;
  }
  unsigned Value(float v, int axis, unsigned limit) const {
    const long q = std::lround((static_cast<double>(v) - lo[axis]) / L::kTransUnit);
    return static_cast<unsigned>(std::clamp<long>(q, 0, static_cast<long>(limit)));
  }
};

// A quantised channel list: its bones' codes, bases and per-frame values.
struct QuantList {
  MaskTable mask;
  Out bases;
  // A bone appends the same number of values to each frame, so the frames have one size and Pitch
  // can read it from the first.
  std::vector<Out> frames;  // one per frame
  explicit QuantList(std::int32_t numFrames) : frames(static_cast<std::size_t>(std::max(numFrames, 0))) {}
  std::size_t Pitch() const { return frames.empty() ? 0 : frames[0].Size(); }
  Out Joined(std::size_t align = 1) const {
    Out o;
    for (const Out& f : frames) o.Append(f);
    o.Align(align);
    return o;
  }
};

void AddQuantTrans(QuantList& list, const MotionTracks& t, std::size_t bone, const TransTrack& tr, bool eightBit,
                   bool scale) {
  const int code = AxisCode(tr.changes, false);
  list.mask.Add(code);
  // Three base floats go out even for a single-axis code, because the axes left out of the frames
  // have their constant value here.
  for (float v : tr.lo) list.bases.F32(v);
  const unsigned limit = eightBit ? 255 : 65535;
  for (std::int32_t f = 0; f < t.numFrames; ++f) {
    const MotionKey& k = t.Key(bone, f);
    for (int axis : CodeAxes(code, false)) {
      const unsigned v = tr.Value(scale ? k.scale[axis] : k.translation[axis], axis, limit);
      if (eightBit)
        list.frames[static_cast<std::size_t>(f)].U8(v);
      else
        list.frames[static_cast<std::size_t>(f)].U16(v);
    }
  }
}

SkaBoneOptions BoneOptions(const SkaOptions& o, std::size_t bone) {
  return bone < o.bones.size() ? o.bones[bone] : SkaBoneOptions{};
}

// Takes an explicit choice as it is, whatever the range. kAuto picks the narrowest form whose
// steps fit: 255 steps go to 8 bits, 256 to 16 bits, and more than 65535 to floats.
SkaTranslation ChooseTranslation(SkaTranslation asked, const TransTrack& tr) {
  if (asked != SkaTranslation::kAuto) return asked;
  if (tr.Still()) return SkaTranslation::kStatic;
  const double steps = tr.Steps();
  if (steps <= 255.0) return SkaTranslation::k8Bit;
  if (steps <= 65535.0) return SkaTranslation::k16Bit;
  return SkaTranslation::kFloat;
}

void WriteName(std::vector<std::uint8_t>& b, std::size_t at, const std::string& name, std::size_t room) {
  // Stops one short of the room and writes no terminator; the zeroed header supplies it. A room of
  // 9 leaves 8 characters.
  for (std::size_t i = 0; i < std::min(name.size(), room - 1); ++i) b[at + i] = static_cast<std::uint8_t>(name[i]);
}

// Builds the unpacked form, with 8 bytes of info per bone. A bone's code, bases and frame values
// go into their lists in bone order and together, since no bone index is stored to match them up
// later.
EncodedMotion EncodeSkaT(const MotionTracks& t, const SkaOptions& options) {
  const std::size_t numBones = t.bones.size();
  const std::int32_t nf = t.numFrames;
  Out info;
  Out staticR, staticT, floatFrames;
  QuantList r16(nf), r8(nf), t16(nf), t8(nf), s16(nf);
  Out base16R, base8R;
  std::vector<Out> floatT(static_cast<std::size_t>(std::max(nf, 0)));
  int numStatic = 0, num8 = 0, num16 = 0, numFloatT = 0, numAnimated = 0;
  for (std::size_t bone = 0; bone < numBones; ++bone) {
    const SkaBoneOptions bo = BoneOptions(options, bone);
    const AngleTrack at(t, bone);
    SkaRotation rot = bo.rotation;
    // 255 * 16 = 4080 steps, about 22 degrees, is the widest span a byte of 16-step deltas covers.
    if (rot == SkaRotation::kAuto) rot = at.Still() ? SkaRotation::kStatic : at.MaxSpan() <= 255 * 16 ? SkaRotation::k8Bit : SkaRotation::k16Bit;
    // No packed or 24-bit list is written in this form, so those requests fall to the 8-bit and
    // 16-bit ones.
    if (rot == SkaRotation::kPacked) rot = SkaRotation::k8Bit;
    if (rot == SkaRotation::k24Bit) rot = SkaRotation::k16Bit;
    std::uint32_t flags = 0;
    int numAxis = 0;
    if (rot == SkaRotation::kStatic) {
      flags |= L::T::kRotStatic;
      ++numStatic;
      for (std::uint16_t v : at.a[0]) staticR.U16(v);
    } else if (rot == SkaRotation::k8Bit || rot == SkaRotation::k16Bit) {
      flags |= L::T::kRotAnimated;
      ++numAnimated;
      const int code = AxisCode(at.changes, true);
      numAxis = code == 0 ? 3 : 1;
      if (rot == SkaRotation::k8Bit) {
        flags |= L::T::kRot8Bit;
        ++num8;
        r8.mask.Add(code);
        for (std::uint16_t v : at.base) base8R.U16(v);
        for (std::int32_t f = 0; f < nf; ++f)
          for (int axis : CodeAxes(code, true)) r8.frames[static_cast<std::size_t>(f)].U8(at.Delta(f, axis, 255));
      } else {
        ++num16;
        r16.mask.Add(code);
        for (std::uint16_t v : at.a[0]) base16R.U16(v);
        for (std::int32_t f = 0; f < nf; ++f)
          for (int axis : CodeAxes(code, true))
            r16.frames[static_cast<std::size_t>(f)].U16(at.a[static_cast<std::size_t>(f)][axis]);
      }
    }
    const TransTrack tr(t, bone, false);
    SkaTranslation tt = ChooseTranslation(bo.translation, tr);
    // No shared flag is written in this form, so the first key's translation is stored in the
    // payload instead.
    if (tt == SkaTranslation::kShared) tt = SkaTranslation::kStatic;
    int numTAxis = 3;
    if (tt == SkaTranslation::kFloat) {
      flags |= L::T::kTransFloat;
      ++numFloatT;
      for (std::int32_t f = 0; f < nf; ++f)
        for (float v : t.Key(bone, f).translation) floatT[static_cast<std::size_t>(f)].F32(v);
    } else if (tt == SkaTranslation::k16Bit || tt == SkaTranslation::k8Bit) {
      const bool eight = tt == SkaTranslation::k8Bit;
      flags |= eight ? L::T::kTrans8Bit : L::T::kTrans16Bit;
      AddQuantTrans(eight ? t8 : t16, t, bone, tr, eight, false);
      numTAxis = AxisCode(tr.changes, false) == 0 ? 3 : 1;
    } else {
      for (float v : t.Key(bone, 0).translation) staticT.F32(v);
    }
    if (bo.scale) {
      flags |= L::T::kScale16Bit;
      AddQuantTrans(s16, t, bone, TransTrack(t, bone, true), false, true);
    }
    info.U32(flags);
    info.U16(static_cast<unsigned>(numAxis));
    info.U16(static_cast<unsigned>(numTAxis));
  }
  for (const Out& f : floatT) floatFrames.Append(f);

  Out o;
  o.b.resize(L::T::kHeaderBytes, 0);
  o.Append(info);
  // The header records section sizes and no offsets, so the order in which the masks and sections
  // are appended from here on is part of the format.
  o.Align(L::kSectionAlign);
  r16.mask.Write(o);
  r8.mask.Write(o);
  t16.mask.Write(o);
  t8.mask.Write(o);
  s16.mask.Write(o);
  // The scales are padded to 16 because their header field counts 16-byte units: 2 bones with 3
  // axes over 5 frames make 60 bytes, stored as 64, or 4 units.
  const Out rot16 = r16.Joined(), rot8 = r8.Joined(), tr16 = t16.Joined(), tr8 = t8.Joined(), sc16 = s16.Joined(16);
  for (const Out* s : std::initializer_list<const Out*>{&staticR, &base8R, &base16R, &rot16, &rot8, &floatFrames, &tr16, &tr8, &staticT, &t16.bases,
                       &t8.bases, &sc16, &s16.bases})
    o.Append(*s);

  auto& b = o.b;
  Put32(b, L::T::flags, 0);
  Put32(b, L::T::iTotal8BitYPRFramesBytes, static_cast<std::uint32_t>(rot8.Size()));
  Put16(b, L::T::numAnimatedBones, static_cast<unsigned>(numAnimated));
  Put16(b, L::T::iNum16BitBones, static_cast<unsigned>(num16));
  Put16(b, L::T::iNumFrames, static_cast<unsigned>(nf));
  Put16(b, L::T::iLastFrame, static_cast<unsigned>(std::max(nf - 1, 0)));
  Put32(b, L::T::spf, std::bit_cast<std::uint32_t>(1.0f / 30.0f));
  Put32(b, L::T::iNumBones, static_cast<std::uint32_t>(numBones));
  Put32(b, L::T::iBoneAnimInfoByteSize, static_cast<std::uint32_t>(info.Size()));
  Put32(b, L::T::iTotalByteSize, static_cast<std::uint32_t>(b.size()));
  Put16(b, L::T::iNumStaticBones, static_cast<unsigned>(numStatic));
  Put16(b, L::T::iNum8BitBones, static_cast<unsigned>(num8));
  Put32(b, L::T::iTotal16BitYPRFramesBytes, static_cast<std::uint32_t>(rot16.Size()));
  Put32(b, L::T::iTotal8BitYPRFrameBaseAngleBytes, static_cast<std::uint32_t>(base8R.Size()));
  Put32(b, L::T::iTotalStaticYPRFrameBytes, static_cast<std::uint32_t>(staticR.Size()));
  Put32(b, L::T::iTotalFloatTFramesBytes, static_cast<std::uint32_t>(floatFrames.Size()));
  Put32(b, L::T::iTotalStaticTFramesBytes, static_cast<std::uint32_t>(staticT.Size()));
  // Counts 16-bit values, not bytes; the 8-bit pitch below needs no halving.
  Put16(b, L::T::i16BitYPRFramePitch, static_cast<unsigned>(r16.Pitch() / 2));
  Put16(b, L::T::i8BitYPRFramePitch, static_cast<unsigned>(r8.Pitch()));
  Put32(b, L::T::iTotal16BitYPRFrameBaseAngleBytes, static_cast<std::uint32_t>(base16R.Size()));
  Put32(b, L::T::iTotal16BitBaseTFrameBytes, static_cast<std::uint32_t>(t16.bases.Size()));
  Put32(b, L::T::iTotal8BitBaseTFrameBytes, static_cast<std::uint32_t>(t8.bases.Size()));
  Put32(b, L::T::iTotal16BitTFrameBytes, static_cast<std::uint32_t>(tr16.Size()));
  Put32(b, L::T::iTotal8BitTFrameBytes, static_cast<std::uint32_t>(tr8.Size()));
  Put16(b, L::T::iMaxFrames, static_cast<unsigned>(nf));
  Put16(b, L::T::iNumFloatTBones, static_cast<unsigned>(numFloatT));
  Put16(b, L::T::iNum16BitTBones, static_cast<unsigned>(t16.mask.count));
  Put16(b, L::T::iNum8BitTBones, static_cast<unsigned>(t8.mask.count));
  Put16(b, L::T::i16BitTransFramePitch, static_cast<unsigned>(t16.Pitch() / 2));
  Put16(b, L::T::i8BitTransFramePitch, static_cast<unsigned>(t8.Pitch()));
  WriteName(b, L::T::name, options.name, 9);
  b[L::T::i16BitScaleFramePitch] = static_cast<std::uint8_t>(s16.Pitch() / 2);
  Put16(b, L::T::iNum16BitSBones, static_cast<unsigned>(s16.mask.count));
  Put16(b, L::T::iTotal16BitBaseSFrameBytesOn16, s16.mask.count > 0 ? 1u : 0u);
  Put16(b, L::T::iTotal16BitSFrameBytesOn16, static_cast<unsigned>(sc16.Size() / 16));
  return EncodedMotion{nf, 0, std::move(b)};
}

// Writes packed deltas most significant bit first.
struct BitWriter {
  std::vector<std::uint8_t> bytes;
  std::size_t bit = 0;
  void Bits(unsigned v, int n) {
    for (int i = n - 1; i >= 0; --i) {
      if (bit % 8 == 0) bytes.push_back(0);
      if ((v >> i) & 1u) bytes.back() |= static_cast<std::uint8_t>(0x80u >> (bit % 8));
      ++bit;
    }
  }
  // A 2-bit prefix gives the size: 11 for zero, 10 with 4 bits, 01 with 8, 00 with 12. The deltas
  // 0 and 5 give 11 10 0101, the byte 0xE5. Callers must keep d at 4095 or less, as higher bits
  // would be lost.
  void Delta(unsigned d) {
    if (d == 0) {
      Bits(3, 2);
    } else if (d < 16) {
      Bits(2, 2);
      Bits(d, 4);
    } else if (d < 256) {
      Bits(1, 2);
      Bits(d, 8);
    } else {
      Bits(0, 2);
      Bits(d, 12);
    }
  }
};

std::uint32_t Turn24(float radians) {
  const double turns = static_cast<double>(radians) / kTwoPi;
  // Subtracting the floor brings negative angles into range: minus a quarter turn becomes 0.75, or
  // 0xC00000. The mask turns a value rounded up to 2^24 into 0. Unlike Angles, this does not
  // negate.
  return static_cast<std::uint32_t>(std::llround((turns - std::floor(turns)) * 16777216.0)) & 0xFFFFFFu;
}

// Builds the packed form, with a single flag byte per bone. Packed deltas vary in length, so the
// frames have no fixed pitch; each has its own BitWriter, and an offset table tells where its
// bytes begin.
EncodedMotion EncodeSkaS(const MotionTracks& t, const SkaOptions& options) {
  const std::size_t numBones = t.bones.size();
  const std::int32_t nf = t.numFrames;
  Out info, staticR, baseR, staticT, floatFrames;
  QuantList t16(nf), t8(nf);
  MaskTable maskP;
  std::vector<BitWriter> streams(static_cast<std::size_t>(std::max(nf, 0)));
  std::vector<Out> rot24(static_cast<std::size_t>(std::max(nf, 0))), floatT(rot24.size());
  int numStatic = 0, numFloatT = 0;
  for (std::size_t bone = 0; bone < numBones; ++bone) {
    const SkaBoneOptions bo = BoneOptions(options, bone);
    const AngleTrack at(t, bone);
    SkaRotation rot = bo.rotation;
    if (rot == SkaRotation::kAuto) rot = at.Still() ? SkaRotation::kStatic : SkaRotation::kPacked;
    if (rot == SkaRotation::k8Bit || rot == SkaRotation::k16Bit) rot = SkaRotation::kPacked;
    unsigned flags = 0;
    if (rot == SkaRotation::kStatic) {
      flags |= L::S::kRotStatic;
      ++numStatic;
      for (std::uint16_t v : at.a[0]) staticR.U16(v);
    } else if (rot == SkaRotation::kPacked) {
      flags |= L::S::kRotPacked;
      const int code = AxisCode(at.changes, true);
      maskP.Add(code);
      for (std::uint16_t v : at.base) baseR.U16(v);
      for (std::int32_t f = 0; f < nf; ++f)
        for (int axis : CodeAxes(code, true)) streams[static_cast<std::size_t>(f)].Delta(at.Delta(f, axis, 4095));
    } else if (rot == SkaRotation::k24Bit) {
      flags |= L::S::kRot24Bit;
      // Bones with 24-bit angles share the mask and base lists with the packed ones. Adding a code
      // and three base angles here too keeps both lists in step for the bones that follow.
      maskP.Add(0);
      for (std::uint16_t v : at.a[0]) baseR.U16(v);
      for (std::int32_t f = 0; f < nf; ++f) {
        const MotionKey& k = t.Key(bone, f);
        for (float r : {k.roll, k.yaw, k.pitch}) {
          const std::uint32_t v = Turn24(r);
          Out& o = rot24[static_cast<std::size_t>(f)];
          // Low byte first, against the big-endian order of the rest of the payload.
          o.U8(v & 0xFF);
          o.U8((v >> 8) & 0xFF);
          o.U8(v >> 16);
        }
      }
    }
    const TransTrack tr(t, bone, false);
    const SkaTranslation tt = ChooseTranslation(bo.translation, tr);
    if (tt == SkaTranslation::kFloat) {
      flags |= L::S::kTransFloat;
      ++numFloatT;
      for (std::int32_t f = 0; f < nf; ++f)
        for (float v : t.Key(bone, f).translation) floatT[static_cast<std::size_t>(f)].F32(v);
    } else if (tt == SkaTranslation::k16Bit || tt == SkaTranslation::k8Bit) {
      const bool eight = tt == SkaTranslation::k8Bit;
      flags |= eight ? L::S::kTrans8Bit : L::S::kTrans16Bit;
      AddQuantTrans(eight ? t8 : t16, t, bone, tr, eight, false);
    } else if (tt == SkaTranslation::kShared) {
      // Sets the flag alone and leaves the translation out of this payload;
      // EncodeSkaSharedTranslations makes a separate list of translations.
      flags |= L::S::kTransShared;
    } else {
      for (float v : t.Key(bone, 0).translation) staticT.F32(v);
    }
    info.U8(flags);
  }
  for (const Out& f : floatT) floatFrames.Append(f);
  Out offsets, bits, frames24;
  for (const BitWriter& s : streams) {
    // Recorded before the append, so it is the byte where this frame starts: streams of 3, 5 and 2
    // bytes give 0, 3 and 8. The field holds 16 bits, so the offsets must stay below 65536.
    offsets.U16(static_cast<unsigned>(bits.Size()));
    bits.b.insert(bits.b.end(), s.bytes.begin(), s.bytes.end());
  }
  // Fills up the last word, so that the word count in the header is exact.
  bits.Align(4);
  for (const Out& f : rot24) frames24.Append(f);

  Out o;
  o.b.resize(L::S::kHeaderBytes, 0);
  o.Append(info);
  o.Align(L::kSectionAlign);
  maskP.Write(o);
  t16.mask.Write(o);
  t8.mask.Write(o);
  const Out tr16 = t16.Joined(), tr8 = t8.Joined();
  for (const Out* s : std::initializer_list<const Out*>{&staticR, &baseR, &floatFrames, &tr16, &tr8, &staticT, &t16.bases, &t8.bases, &offsets, &bits,
                       &frames24})
    o.Append(*s);

  auto& b = o.b;
  Put32(b, L::S::flags, 1);
  Put32(b, L::S::iTotalStaticYPRFrameBytes, static_cast<std::uint32_t>(staticR.Size()));
  Put32(b, L::S::iTotalFloatTFramesBytes, static_cast<std::uint32_t>(floatFrames.Size()));
  Put32(b, L::S::iTotalStaticTFramesBytes, static_cast<std::uint32_t>(staticT.Size()));
  Put32(b, L::S::iTotal16BitYPRFrameBaseAngleBytes, static_cast<std::uint32_t>(baseR.Size()));
  Put16(b, L::S::iNumBones, static_cast<unsigned>(numBones));
  Put16(b, L::S::iBoneAnimInfoByteSize, static_cast<unsigned>(info.Size()));
  Put16(b, L::S::iTotal16BitBaseTFrameBytes, static_cast<unsigned>(t16.bases.Size()));
  Put16(b, L::S::iTotal8BitBaseTFrameBytes, static_cast<unsigned>(t8.bases.Size()));
  Put16(b, L::S::iTotal16BitTFrameBytes, static_cast<unsigned>(tr16.Size()));
  Put16(b, L::S::iTotal8BitTFrameBytes, static_cast<unsigned>(tr8.Size()));
  Put16(b, L::S::iNumFrames, static_cast<unsigned>(nf));
  Put16(b, L::S::iRotBitsOffsetsBytes, static_cast<unsigned>(offsets.Size()));
  Put16(b, L::S::iRotBitsWords, static_cast<unsigned>(bits.Size() / 4));
  Put16(b, L::S::iNum16BitBones, static_cast<unsigned>(maskP.count));
  Put16(b, L::S::iNumStaticBones, static_cast<unsigned>(numStatic));
  Put16(b, L::S::iTotal24BitRotBytes, static_cast<unsigned>(frames24.Size()));
  Put16(b, L::S::iNumFloatTBones, static_cast<unsigned>(numFloatT));
  Put16(b, L::S::iNum16BitTBones, static_cast<unsigned>(t16.mask.count));
  Put16(b, L::S::iNum8BitTBones, static_cast<unsigned>(t8.mask.count));
  Put16(b, L::S::i16BitTransFramePitch, static_cast<unsigned>(t16.Pitch() / 2));
  Put16(b, L::S::i8BitTransFramePitch, static_cast<unsigned>(t8.Pitch()));
  return EncodedMotion{nf, 0, std::move(b)};
}

// Writes one channel as a header and, unless it is constant, its samples. A constant 0 or 1 is
// told by the type alone and other constants take one F3 value, with a count of 0. The vector must
// not be empty.
void TrickyChannel(std::vector<std::uint8_t>& out, const std::vector<float>& v, TrickySamples form) {
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  if (*lo == *hi) {
    if (*lo == 0.0f) {
      AppendTrickyHeader(out, 12, 0);
    } else if (*lo == 1.0f) {
      AppendTrickyHeader(out, 13, 0);
    } else {
      AppendTrickyHeader(out, 0, 0);
      AppendTrickyF3(out, *lo);
    }
    return;
  }
  const int n = static_cast<int>(v.size());
  if (form == TrickySamples::kFloat) {
    AppendTrickyHeader(out, 4, n);
    for (float x : v) AppendTrickyFloat(out, x);
    return;
  }
  const bool bytes = form == TrickySamples::kByte;
  // Offset and step are cut to what F3 can store before the samples are computed, so the samples
  // fit the values a reader gets and not the exact ones.
  const float o = TrickyF3Value(*lo);
  const float k = TrickyF3Value((*hi - o) / (bytes ? 255.0f : 65535.0f));
  AppendTrickyHeader(out, bytes ? 6 : 7, n);
  AppendTrickyF3(out, o);
  AppendTrickyF3(out, k);
  for (float x : v) {
    // The cut moves o and k towards zero, so the quotient can fall just below 0 or above the top
    // value; without the clamp the cast would wrap such a sample to the other end.
    const long s = std::clamp<long>(std::lround((x - o) / k), 0, bytes ? 255 : 65535);
    if (bytes)
      out.push_back(static_cast<std::uint8_t>(s));
    else
      AppendTrickyU16(out, static_cast<std::uint16_t>(s));
  }
}

}  // namespace

// Frames below 0 read the first key and frames past the end hold the last, so a single key serves
// a still bone. The track must have a key, since size() - 1 would wrap on an empty one.
const MotionKey& MotionTracks::Key(std::size_t bone, std::int32_t frame) const {
  const std::vector<MotionKey>& track = bones[bone];
  return track[std::min(static_cast<std::size_t>(std::max(frame, 0)), track.size() - 1)];
}

std::array<float, 4> MotionKeyRotation(const MotionKey& key) {
  std::array<float, 4> q{};
  Quat_BuildFromEulerAnglesPYR(key.yaw, key.pitch, key.roll, q.data());
  return q;
}

EncodedMotion EncodeSkaMotion(const MotionTracks& tracks, const SkaOptions& options) {
  return options.packed ? EncodeSkaS(tracks, options) : EncodeSkaT(tracks, options);
}

// Takes the first key of the bones in order, 12 bytes each, so bone 5 starts at byte 60.
std::vector<std::uint8_t> EncodeSkaSharedTranslations(const MotionTracks& tracks) {
  Out o;
  for (std::size_t bone = 0; bone < tracks.bones.size(); ++bone)
    for (float v : tracks.Key(bone, 0).translation) o.F32(v);
  return o.b;
}

// The type takes the low nibble and the count the 12 bits above it: type 6 with 300 samples,
// 0x12C, gives C6 12. A count above 4095 would lose its top bits.
void AppendTrickyHeader(std::vector<std::uint8_t>& out, int type, int count) {
  out.push_back(static_cast<std::uint8_t>((type & 15) | (count & 15) << 4));
  out.push_back(static_cast<std::uint8_t>((count >> 4) & 0xFF));
}

// Keeps the upper three bytes of the float, the lowest of them first: 1.5 is 0x3FC00000 and gives
// 00 C0 3F.
void AppendTrickyF3(std::vector<std::uint8_t>& out, float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  out.push_back(static_cast<std::uint8_t>(bits >> 8));
  out.push_back(static_cast<std::uint8_t>(bits >> 16));
  out.push_back(static_cast<std::uint8_t>(bits >> 24));
}

void AppendTrickyFloat(std::vector<std::uint8_t>& out, float value) {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
}

void AppendTrickyU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

// What remains of a value once AppendTrickyF3 has dropped its low byte; the cut goes towards zero.
float TrickyF3Value(float value) { return std::bit_cast<float>(std::bit_cast<std::uint32_t>(value) & 0xFFFFFF00u); }

EncodedMotion EncodeTrickyMotion(const MotionTracks& tracks, const TrickyOptions& options) {
  EncodedMotion m{tracks.numFrames, 1, {}};
  // Without scale the top bit is set beside the code 1, and a bone has 7 channels instead of 10.
  if (!options.scale) m.compression = static_cast<std::int32_t>(0x80000001u);
  // TrickyChannel needs at least one sample, and the header's count has 12 bits.
  const std::int32_t nf = std::clamp(tracks.numFrames, 1, 4095);
  for (std::size_t bone = 0; bone < tracks.bones.size(); ++bone) {
    // Quaternion in 0 to 3, translation in 4 to 6, scale in 7 to 9. The order tells the channels
    // apart, since their headers hold a type and a count alone.
    std::vector<std::vector<float>> channels(options.scale ? 10 : 7);
    for (std::int32_t f = 0; f < nf; ++f) {
      const MotionKey& k = tracks.Key(bone, f);
      const std::array<float, 4> q = MotionKeyRotation(k);
      for (int i = 0; i < 4; ++i) channels[static_cast<std::size_t>(i)].push_back(q[static_cast<std::size_t>(i)]);
      for (int i = 0; i < 3; ++i) channels[static_cast<std::size_t>(4 + i)].push_back(k.translation[static_cast<std::size_t>(i)]);
      if (options.scale)
        for (int i = 0; i < 3; ++i) channels[static_cast<std::size_t>(7 + i)].push_back(k.scale[static_cast<std::size_t>(i)]);
    }
    for (const auto& c : channels) TrickyChannel(m.data, c, options.samples);
  }
  return m;
}

// Goes frame by frame. A bone takes 8 floats, 32 bytes, the last fixed at 1: with 10 bones, bone 2
// of frame 3 starts at (3 * 10 + 2) * 32 = 1024.
EncodedMotion EncodeUncompressedTracks(const MotionTracks& tracks) {
  Out o;
  for (std::int32_t f = 0; f < tracks.numFrames; ++f) {
    for (std::size_t bone = 0; bone < tracks.bones.size(); ++bone) {
      const MotionKey& k = tracks.Key(bone, f);
      for (float v : MotionKeyRotation(k)) o.F32(v);
      for (float v : k.translation) o.F32(v);
      o.F32(1.0f);
    }
  }
  return EncodedMotion{tracks.numFrames, 3, std::move(o.b)};
}

}  // namespace quillmoor::writers
