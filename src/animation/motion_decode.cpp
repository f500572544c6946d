/*
 * Decodes a motion's compressed data into bone transforms, for a whole frame or a single bone.
 * ChrCntl_AnimFrame_ConstructFrame combines the skeleton filters into per-bone flags, takes a
 * packed frame from the cache or decodes one by the motion's kind, and then spreads it over the
 * skeleton. The SKA and Tricky decoders walk bones in stored order, because a bone's values start
 * where those of the bone before it ended; a bone nobody wants must still be read past. Data that
 * ends early gives zeros or identity transforms instead of stopping the caller.
 */
#include "animation/motion_decode.h"

#include <emmintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "animation/anim_frame_cache.h"
#include "animation/chr_cntl_view.h"
#include "animation/motion_layout.h"
#include "foundation/math/quaternion.h"

namespace KZ::WQT {

// When false, the frame cache is not asked and each frame is decoded into a temporary one.
bool bCacheEnabled = true;
// Index of a bone that ConstructFrame forces to identity; a negative value, the default, turns
// this off.
int _ignoreBone = -1;

namespace {

namespace L = MotionLayout;

// Big-endian and little-endian reads of a byte range; a read past the end
// gives 0 and leaves the cursor at the end.
struct Bytes {
  const std::uint8_t* p = nullptr;
  const std::uint8_t* end = nullptr;

  // A default-made range has null pointers and holds nothing, so reads from it give 0.
  bool Has(std::size_t n) const { return p != nullptr && static_cast<std::size_t>(end - p) >= n; }
  std::uint8_t U8() {
    if (!Has(1)) return Stop();
    return *p++;
  }
  std::uint16_t U16() {
    // A value that does not fit whole is not read in part: with one byte left, the cursor goes to
    // the end and that byte is dropped.
    if (!Has(2)) return Stop();
    const std::uint16_t v = static_cast<std::uint16_t>(p[0] << 8 | p[1]);
    p += 2;
    return v;
  }
  float F32() {
    if (!Has(4)) return Stop();
    const std::uint32_t v = std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
    p += 4;
    return std::bit_cast<float>(v);
  }
  void Skip(std::size_t n) { p = Has(n) ? p + n : end; }
  std::uint8_t Stop() {
    p = end;
    return 0;
  }
};

// Does no bounds check; the callers compare the data's size with the header size or with 4 first.
std::uint32_t ReadBE(const std::uint8_t* d, std::size_t at, int bytes) {
  std::uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v = v << 8 | d[at + i];
  return v;
}

// A mask table of 2-bit axis codes with its running bone index.
struct Mask {
  const std::uint8_t* table = nullptr;
  std::size_t bytes = 0;
  int index = 0;

  int Code(int n) const {
    // A 64-bit word holds 32 codes, so bone 37 uses the word at byte 8 with shift 10: byte 8 + 7 -
    // 1 = 14, bits 2 and 3. A bone past the table gets code 0, which means all three axes are
    // stored.
    const std::size_t word = static_cast<std::size_t>(n / 32) * 8;
    if (word + 8 > bytes) return 0;
    // Bits 2(n mod 32) and above of the big-endian 64-bit word.
    const int shift = 2 * (n % 32);
    const std::uint8_t byte = table[word + 7 - shift / 8];
    return byte >> (shift % 8) & 3;
  }
  // Each call uses up one entry, so it must be made once for each bone of this mask's encoding,
  // wanted or not.
  int Next() { return Code(index++); }
};

// Stored angles are 16-bit fractions of a turn in the order 0, 1, 2; the builder takes them as 1,
// 2, 0 and negated.
void RotationFromAngles(const std::uint16_t a[3], float* q) {
  Quat_BuildFromEulerAnglesPYR(-kSkaAngleUnit * a[1], -kSkaAngleUnit * a[2], -kSkaAngleUnit * a[0], q);
}

void SetIdentityRotation(ChrCntl_Transform* out) {
  out->rotation[0] = out->rotation[1] = out->rotation[2] = 0.0f;
  out->rotation[3] = 1.0f;
}

// The 8-bit (delta) and 16-bit angle expanders by axis code.
template <bool kWrite, bool k8Bit>
void ExpandAngles(int code, Bytes& values, std::uint16_t a[3]) {
  // The value is read even when kWrite is false, because the read is what moves the cursor to the
  // next bone.
  const auto one = [&](int axis) {
    if constexpr (k8Bit) {
      const std::uint8_t d = values.U8();
      // The delta counts down from the base angle and wraps at 16 bits: base 100 and delta 10 give
      // 100 - 160 = -60, stored as 65476, the same angle.
      if (kWrite) a[axis] = static_cast<std::uint16_t>(a[axis] - 16 * d);
    } else {
      const std::uint16_t v = values.U16();
      if (kWrite) a[axis] = v;
    }
  };
  if (code == 0) {
    one(0);
    one(1);
    one(2);
  } else {
    // Only one axis varies here; the other two keep the base angles the caller loaded into a.
    one(L::kRotAxisOfCode[code]);
  }
}

// 8-bit and 16-bit translation expanders: base + v / 1024 per stored axis.
template <bool kWrite, bool k8Bit>
void ExpandOffset(int code, Bytes& values, Bytes base, float* t) {
  float b[3];
  // base is a copy of the caller's cursor, so reading it moves nothing outside. The stored values
  // are unsigned and are added to this base.
  for (float& v : b) v = base.F32();
  const auto one = [&](int axis) {
    const unsigned v = k8Bit ? values.U8() : values.U16();
    if (kWrite) t[axis] = b[axis] + static_cast<float>(v) * L::kTransUnit;
  };
  // Axes without a stored value stay at the base, so all three are filled before the stored ones
  // are replaced.
  if (kWrite) std::copy(b, b + 3, t);
  if (code == 0) {
    one(0);
    one(1);
    one(2);
  } else {
    one(L::kTransAxisOfCode[code]);
  }
}

Bytes At(const Bytes& section, std::size_t offset) {
  Bytes b = section;
  b.Skip(offset);
  return b;
}

// Section spans laid out one after another from `at`; false when one ends
// past the data.
struct Sections {
  // at must not exceed size, or the subtraction in Next would wrap to a huge number. Layout keeps
  // this by checking the header size first and by clamping after alignment.
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at;
  bool ok = true;

  Bytes Next(std::size_t bytes) {
    // A failure sticks: later sections come back empty, so Layout can test ok once at the end.
    if (!ok || bytes > size - at) {
      ok = false;
      return {};
    }
    Bytes b{data + at, data + at + bytes};
    at += bytes;
    return b;
  }
};

// Rounds an offset from the start of the data up, not an address. The mask works only while
// kSectionAlign is a power of two.
std::size_t AlignUp(std::size_t v) { return (v + L::kSectionAlign - 1) & ~(L::kSectionAlign - 1); }

// TSkeletonAnimationS positioned on one frame.
struct SkaCursorT {
  Bytes info;
  Mask m16R, m8R, m16T, m8T, m16S;
  Bytes staticR, base8R, base16R, frames16R, deltas8R, floatT, frames16T, frames8T, staticT, base16T, base8T,
      frames16S, base16S;

  // The sections the header's sizes lay out; false when one ends past the data.
  bool Layout(const MotionData& m) {
    // The calls below are in the order of the sections in the data. Each one starts where the last
    // ended, so moving, adding or dropping a call shifts every section after it.
    const std::uint8_t* d = m.data;
    if (m.size < L::T::kHeaderBytes) return false;
    const auto u16 = [d](std::size_t at) { return static_cast<int>(ReadBE(d, at, 2)); };
    const auto u32 = [d](std::size_t at) { return static_cast<std::size_t>(ReadBE(d, at, 4)); };
    Sections s{d, m.size, L::T::kHeaderBytes};
    info = s.Next(u32(L::T::iBoneAnimInfoByteSize));
    s.at = std::min(AlignUp(s.at), m.size);
    const auto mask = [&](Mask& mk, int n) {
      const Bytes b = s.Next(L::MaskBytes(n));
      // Each mask starts at index 0, which ties a cursor to a single walk over the bones.
      mk = Mask{b.p, static_cast<std::size_t>(b.end - b.p), 0};
    };
    mask(m16R, u16(L::T::iNum16BitBones));
    mask(m8R, u16(L::T::iNum8BitBones));
    mask(m16T, u16(L::T::iNum16BitTBones));
    mask(m8T, u16(L::T::iNum8BitTBones));
    mask(m16S, u16(L::T::iNum16BitSBones));
    s.Next(u32(L::T::iMaskPadBytes));
    staticR = s.Next(u32(L::T::iTotalStaticYPRFrameBytes));
    base8R = s.Next(u32(L::T::iTotal8BitYPRFrameBaseAngleBytes));
    base16R = s.Next(u32(L::T::iTotal16BitYPRFrameBaseAngleBytes));
    frames16R = s.Next(u32(L::T::iTotal16BitYPRFramesBytes));
    deltas8R = s.Next(u32(L::T::iTotal8BitYPRFramesBytes));
    floatT = s.Next(u32(L::T::iTotalFloatTFramesBytes));
    frames16T = s.Next(u32(L::T::iTotal16BitTFrameBytes));
    frames8T = s.Next(u32(L::T::iTotal8BitTFrameBytes));
    staticT = s.Next(u32(L::T::iTotalStaticTFramesBytes));
    base16T = s.Next(u32(L::T::iTotal16BitBaseTFrameBytes));
    base8T = s.Next(u32(L::T::iTotal8BitBaseTFrameBytes));
    frames16S = s.Next(std::size_t(u16(L::T::iTotal16BitSFrameBytesOn16)) * 16);
    // The base size field serves only as a yes or no here; the length comes from the bone count,
    // three floats for each bone.
    base16S = s.Next(u16(L::T::iTotal16BitBaseSFrameBytesOn16) != 0 ? std::size_t(u16(L::T::iNum16BitSBones)) * 12 : 0);
    return s.ok;
  }

  bool Init(const MotionData& m, int f) {
    if (!Layout(m)) return false;
    const std::uint8_t* d = m.data;
    const auto u16 = [d](std::size_t at) { return static_cast<std::size_t>(ReadBE(d, at, 2)); };
    // Rejects a motion without frames and a frame outside it, before the frame number is used as a
    // multiplier.
    if (u16(L::T::iNumFrames) == 0 || f < 0 || std::size_t(f) >= u16(L::T::iNumFrames)) return false;
    const std::size_t frame = static_cast<std::size_t>(f);
    // Only the per-frame sections move to the frame; static values, bases and masks are common to
    // all frames. The 16-bit pitches count values, hence the factor 2, while a float bone takes 12
    // bytes.
    frames16R.Skip(frame * u16(L::T::i16BitYPRFramePitch) * 2);
    deltas8R.Skip(frame * u16(L::T::i8BitYPRFramePitch));
    floatT.Skip(frame * u16(L::T::iNumFloatTBones) * 12);
    frames16T.Skip(frame * u16(L::T::i16BitTransFramePitch) * 2);
    frames8T.Skip(frame * u16(L::T::i8BitTransFramePitch));
    frames16S.Skip(frame * d[L::T::i16BitScaleFramePitch] * 2);
    return true;
  }

  // Reads one bone and leaves all cursors at the next one. With kWrite false it makes the same
  // reads but stores nothing, and out may be null. Both forms must take the same amount from each
  // section, or all later bones decode from the wrong place.
  template <bool kWrite>
  void Bone(ChrCntl_Transform* out) {
    const std::uint32_t flags = std::uint32_t{info.U16()} << 16 | info.U16();
    const std::int16_t numAxis = static_cast<std::int16_t>(info.U16());
    // The record is 8 bytes for each bone; its last two are read only to reach the next record.
    info.U16();
    std::uint16_t a[3];
    if (flags & L::T::kRotStatic) {
      for (auto& v : a) v = staticR.U16();
      if (kWrite) RotationFromAngles(a, out->rotation);
    } else if ((flags & L::T::kRotAnimated) && numAxis > 0) {
      const bool is8 = (flags & L::T::kRot8Bit) != 0;
      Mask& mask = is8 ? m8R : m16R;
      // The position in the mask is also the position in the base table, so it is taken before
      // Next advances it. A base entry is three 16-bit angles, 6 bytes.
      const int index = mask.index;
      const int code = mask.Next();
      Bytes base = At(is8 ? base8R : base16R, std::size_t(index) * 6);
      for (auto& v : a) v = base.U16();
      if (is8)
        ExpandAngles<kWrite, true>(code, deltas8R, a);
      else
        ExpandAngles<kWrite, false>(code, frames16R, a);
      if (kWrite) RotationFromAngles(a, out->rotation);
    } else if (kWrite) {
      // Neither static nor animated with an axis: no rotation bytes are stored, so nothing is
      // read.
      SetIdentityRotation(out);
    }
    float* t = kWrite ? out->translation : nullptr;
    float ignored[3];
    if (!kWrite) t = ignored;
    if (flags & L::T::kTransFloat) {
      for (int i = 0; i < 3; ++i) t[i] = floatT.F32();
    } else if (flags & (L::T::kTrans16Bit | L::T::kTrans8Bit)) {
      const bool is16 = (flags & L::T::kTrans16Bit) != 0;
      Mask& mask = is16 ? m16T : m8T;
      const int index = mask.index;
      const int code = mask.Next();
      const Bytes base = At(is16 ? base16T : base8T, std::size_t(index) * 12);
      if (is16)
        ExpandOffset<kWrite, false>(code, frames16T, base, t);
      else
        ExpandOffset<kWrite, true>(code, frames8T, base, t);
    } else {
      // This is the default, not a flagged case: a bone with none of the translation flags takes
      // 12 bytes from the static section.
      for (int i = 0; i < 3; ++i) t[i] = staticT.F32();
    }
    if (flags & L::T::kScale16Bit) {
      // Transforms carry no scale: read and drop.
      const int index = m16S.index;
      const int code = m16S.Next();
      ExpandOffset<false, false>(code, frames16S, At(base16S, std::size_t(index) * 12), ignored);
    }
    if (kWrite) out->translation[3] = 1.0f;
  }
};

// Reads a packed-delta stream most significant bit first.
struct BitStream {
  const std::uint8_t* data = nullptr;
  std::size_t bytes = 0;
  std::size_t bit = 0;

  // Bytes past the end count as 0, so a window that reaches over the end of the stream can still
  // be formed.
  std::uint32_t Byte(std::size_t i) const { return i < bytes ? data[i] : 0u; }
  std::uint32_t Bits(int n) {
    if (n == 0) return 0;
    const std::size_t at = bit >> 3;
    const int off = static_cast<int>(bit & 7);
    // Three bytes hold any field of up to 17 bits, since it may start at bit 7 of the first. At
    // bit 5, a 4-bit field is the window shifted right by 24 - 5 - 4 = 15, which takes three bits
    // of the first byte and one of the second.
    const std::uint32_t window = Byte(at) << 16 | Byte(at + 1) << 8 | Byte(at + 2);
    bit += static_cast<std::size_t>(n);
    return window >> (24 - off - n) & ((1u << n) - 1u);
  }
  // A 2-bit selector picks the payload's width from the table, and the payload follows it
  // directly.
  std::uint32_t Delta() { return Bits(L::kPackedPayloadBits[Bits(2)]); }
  // The right side of += is evaluated first, so the selector's two bits are already counted when
  // the width is added.
  void SkipDelta() { bit += static_cast<std::size_t>(L::kPackedPayloadBits[Bits(2)]); }
};

// SkeletonAnimationS positioned on one frame.
struct SkaCursorS {
  Bytes info;
  Mask mP, m16T, m8T;
  Bytes staticR, baseR, floatT, frames16T, frames8T, staticT, base16T, base8T, frames24;
  BitStream stream;
  Bytes shared;
  int bone = 0;

  Bytes offsets, streams;

  // The sections the header's sizes lay out; false when one ends past the data.
  bool Layout(const MotionData& m) {
    // As in the other layout, call order is data order, but the field widths differ: several sizes
    // here are 16-bit where the other header has 32-bit ones, and the stream size is in 4-byte
    // words.
    const std::uint8_t* d = m.data;
    if (m.size < L::S::kHeaderBytes) return false;
    const auto u16 = [d](std::size_t at) { return static_cast<std::size_t>(ReadBE(d, at, 2)); };
    const auto u32 = [d](std::size_t at) { return static_cast<std::size_t>(ReadBE(d, at, 4)); };
    Sections s{d, m.size, L::S::kHeaderBytes};
    info = s.Next(u16(L::S::iBoneAnimInfoByteSize));
    s.at = std::min(AlignUp(s.at), m.size);
    const auto mask = [&](Mask& mk, std::size_t n) {
      const Bytes b = s.Next(L::MaskBytes(static_cast<int>(n)));
      mk = Mask{b.p, static_cast<std::size_t>(b.end - b.p), 0};
    };
    mask(mP, u16(L::S::iNum16BitBones));
    mask(m16T, u16(L::S::iNum16BitTBones));
    mask(m8T, u16(L::S::iNum8BitTBones));
    s.Next(u16(L::S::iMaskPadBytes));
    staticR = s.Next(u32(L::S::iTotalStaticYPRFrameBytes));
    baseR = s.Next(u32(L::S::iTotal16BitYPRFrameBaseAngleBytes));
    floatT = s.Next(u32(L::S::iTotalFloatTFramesBytes));
    frames16T = s.Next(u16(L::S::iTotal16BitTFrameBytes));
    frames8T = s.Next(u16(L::S::iTotal8BitTFrameBytes));
    staticT = s.Next(u32(L::S::iTotalStaticTFramesBytes));
    base16T = s.Next(u16(L::S::iTotal16BitBaseTFrameBytes));
    base8T = s.Next(u16(L::S::iTotal8BitBaseTFrameBytes));
    offsets = s.Next(u16(L::S::iRotBitsOffsetsBytes));
    streams = s.Next(u16(L::S::iRotBitsWords) * 4);
    frames24 = s.Next(u16(L::S::iTotal24BitRotBytes));
    return s.ok;
  }

  bool Init(const MotionData& m, int f) {
    if (!Layout(m)) return false;
    const std::uint8_t* d = m.data;
    const auto u16 = [d](std::size_t at) { return static_cast<std::size_t>(ReadBE(d, at, 2)); };
    const std::size_t numFrames = u16(L::S::iNumFrames);
    if (numFrames == 0 || f < 0 || std::size_t(f) >= numFrames) return false;
    const std::size_t frame = static_cast<std::size_t>(f);
    floatT.Skip(frame * u16(L::S::iNumFloatTBones) * 12);
    frames16T.Skip(frame * u16(L::S::i16BitTransFramePitch) * 2);
    frames8T.Skip(frame * u16(L::S::i8BitTransFramePitch));
    // There is no pitch field for this section, so the stride is its size divided by the frame
    // count: 1200 bytes over 100 frames make 12 for each. The zero check above must come before
    // this division.
    frames24.Skip(frame * (u16(L::S::iTotal24BitRotBytes) / numFrames));
    offsets.Skip(frame * 2);
    // Packed frames differ in length, so a table gives the byte where each one starts in the
    // streams. A frame without a table entry gets the end of the streams, and thus an empty stream
    // that reads as zeros.
    const std::size_t start = offsets.Has(2) ? offsets.U16() : static_cast<std::size_t>(streams.end - streams.p);
    const std::size_t total = static_cast<std::size_t>(streams.end - streams.p);
    stream = BitStream{streams.p + std::min(start, total), total - std::min(start, total), 0};
    // With no shared buffer both pointers are null, and shared translations then read as zeros.
    shared = Bytes{m.shared, m.shared == nullptr ? nullptr : m.shared + m.sharedSize};
    return true;
  }

  // The same contract as in the other layout: the skipping form must use up exactly what the
  // writing form does, including bits of the stream.
  template <bool kWrite>
  void Bone(ChrCntl_Transform* out) {
    const unsigned flags = info.U8();
    std::uint16_t a[3];
    if (flags & L::S::kRotStatic) {
      for (auto& v : a) v = staticR.U16();
      if (kWrite) RotationFromAngles(a, out->rotation);
    } else if (flags & L::S::kRotPacked) {
      const int index = mP.index;
      const int code = mP.Next();
      Bytes base = At(baseR, std::size_t(index) * 6);
      for (auto& v : a) v = base.U16();
      const auto one = [&](int axis) {
        if (kWrite)
          a[axis] = static_cast<std::uint16_t>(a[axis] - 16 * stream.Delta());
        else
          stream.SkipDelta();
      };
      if (code == 0) {
        one(0);
        one(1);
        one(2);
      } else {
        one(L::kRotAxisOfCode[code]);
      }
      if (kWrite) RotationFromAngles(a, out->rotation);
    } else if (flags & L::S::kRot24Bit) {
      // Keeps the packed index and base angles in step.
      ++mP.index;
      std::uint32_t v[3] = {};
      for (auto& x : v) {
        // These three bytes are least significant first, unlike the big-endian values of the other
        // sections.
        const std::uint32_t b0 = frames24.U8(), b1 = frames24.U8(), b2 = frames24.U8();
        x = b0 | b1 << 8 | b2 << 16;
      }
      if (kWrite) {
        // A full turn is 2^24 steps, so 4194304 is a quarter turn. These angles are not negated,
        // unlike those that go through RotationFromAngles.
        constexpr float kTurn = 6.28318530718f / 16777216.0f;
        Quat_BuildFromEulerAnglesPYR(kTurn * static_cast<float>(v[1]), kTurn * static_cast<float>(v[2]),
                                     kTurn * static_cast<float>(v[0]), out->rotation);
      }
    } else if (kWrite) {
      SetIdentityRotation(out);
    }
    float ignored[3];
    float* t = kWrite ? out->translation : ignored;
    if (flags & L::S::kTransAny) {
      // 8-bit is tested before 16-bit here; the other layout gives 16-bit the precedence.
      if (flags & (L::S::kTrans8Bit | L::S::kTrans16Bit)) {
        const bool is8 = (flags & L::S::kTrans8Bit) != 0;
        Mask& mask = is8 ? m8T : m16T;
        const int index = mask.index;
        const int code = mask.Next();
        const Bytes base = At(is8 ? base8T : base16T, std::size_t(index) * 12);
        if (is8)
          ExpandOffset<kWrite, true>(code, frames8T, base, t);
        else
          ExpandOffset<kWrite, false>(code, frames16T, base, t);
      } else {
        for (int i = 0; i < 3; ++i) t[i] = floatT.F32();
      }
    } else if (flags & L::S::kTransShared) {
      // Shared translations are looked up by bone number, 12 bytes each, instead of being read in
      // sequence.
      Bytes s = At(shared, std::size_t(bone) * 12);
      for (int i = 0; i < 3; ++i) t[i] = s.F32();
    } else {
      for (int i = 0; i < 3; ++i) t[i] = staticT.F32();
    }
    // Counts skipped bones and those with their own translation too, otherwise the shared lookup
    // would point at the wrong bone.
    ++bone;
    if (kWrite) out->translation[3] = 1.0f;
  }
};

// The first big-endian word tells the two SKA layouts apart: nonzero means SkaCursorS, zero means
// SkaCursorT.
bool IsPackedLayout(const MotionData& m) { return m.size >= 4 && ReadBE(m.data, 0, 4) != 0; }

// Writes the extracted bones without gaps and returns their number. If three bones are evaluated
// and the middle one is not extracted, all three are read but only out[0] and out[1] are written.
// A bone not flagged as evaluated is taken to have no stored data, so nothing is read for it.
template <typename Cursor>
int WalkSka(Cursor& c, const Flags8* flags, int numBones, ChrCntl_Transform* out, int maxOut) {
  int written = 0;
  for (int i = 0; i < numBones; ++i) {
    if ((flags[i] & kBoneEvaluated) == 0) continue;
    if ((flags[i] & kBoneExtracted) != 0 && written < maxOut)
      c.template Bone<true>(&out[written++]);
    else
      c.template Bone<false>(nullptr);
  }
  return written;
}

template <typename Cursor>
bool SkaBone(Cursor& c, int index, ChrCntl_Transform* out) {
  // There is no table of bone positions, so the bones before the wanted one are read past; the
  // cost grows with index. index counts stored bones, not skeleton bones.
  for (int i = 0; i < index; ++i) c.template Bone<false>(nullptr);
  c.template Bone<true>(out);
  return true;
}

// Tricky numbers, little-endian.
float F3(const std::uint8_t* p) {
  // The three bytes are the upper 24 bits of a float and the lowest mantissa byte is 0: bytes 00,
  // 80, 3F give 0x3F800000, which is 1.0.
  return std::bit_cast<float>(std::uint32_t{p[2]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[0]} << 8);
}
float F4(const std::uint8_t* p) {
  return std::bit_cast<float>(std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}
std::uint16_t LE16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

// Size of the channel at p including its header, 0 when it does not fit.
std::size_t ChannelSize(const std::uint8_t* p, const std::uint8_t* end, int depth) {
  // Two header bytes hold the type in the low four bits and a 12-bit count in the rest: 0x56, 0x01
  // is type 6 with 1 * 16 + 5 = 21 samples, 8 + 21 = 29 bytes in all. A valid channel has at least
  // 2 bytes, so 0 is free to mean failure.
  if (end - p < 2) return 0;
  const int type = p[0] & 15;
  const std::size_t n = std::size_t{p[1]} * 16 + (p[0] >> 4);
  std::size_t size = 0;
  switch (type) {
    case 0: size = 5; break;
    case 1: size = 8; break;
    case 2: size = 11; break;
    case 3: size = 14; break;
    case 4: size = 2 + 4 * n; break;
    case 5: {
      // A channel of type 5 holds n more channels; the depth limit bounds the recursion whatever
      // the data says.
      if (depth >= L::Tricky::kMaxNesting) return 0;
      size = 2;
      for (std::size_t i = 0; i < n; ++i) {
        // Each child is checked against end before it is added, so p + size stays within the data.
        const std::size_t child = ChannelSize(p + size, end, depth + 1);
        if (child == 0) return 0;
        size += child;
      }
      break;
    }
    case 6: size = 8 + n; break;
    case 7: size = 8 + 2 * n; break;
    case 8: size = 4; break;
    case 9: size = 3; break;
    case 10: case 11: case 12: case 13: size = 2; break;
    default: return 0;
  }
  return size <= static_cast<std::size_t>(end - p) ? size : 0;
}

// Sample interpolation shared by types 4, 6 and 7: sample i, or toward
// i + 1 when the fraction is at least 0.01. Indices are held inside the
// samples.
template <bool kWeighted, typename Sample>
float Samples(std::size_t n, float x, Sample sample) {
  // Needed before n - 1 below, which would wrap for an unsigned zero.
  if (n == 0) return 0.0f;
  const float xi = std::trunc(x);
  std::size_t i = 0;
  float t = 0.0f;
  if (x > 0.0f) {
    // The comparison is made in float, so a huge x is never cast to an integer. A negative x, or
    // one not a number, skips this block and gives sample 0.
    i = xi >= static_cast<float>(n - 1) ? n - 1 : static_cast<std::size_t>(xi);
    t = x - static_cast<float>(i);
  }
  const float si = sample(i);
  // Also covers x past the last sample, where t may be above 1. With samples 10, 20, 40 and x =
  // 1.25, i is 1, t is 0.25 and the result is 25.
  if (t < 0.01f || i + 1 >= n) return si;
  // Quantised samples weigh both ends; float samples step from the first.
  if constexpr (kWeighted) return si * (1.0f - t) + sample(i + 1) * t;
  return si + t * (sample(i + 1) - si);
}

// Has no length checks of its own for most types: p must have passed ChannelSize with the same
// end, as TrickyDecode ensures.
float Evaluate(const std::uint8_t* p, const std::uint8_t* end, float x, int depth) {
  const int type = p[0] & 15;
  const std::size_t n = std::size_t{p[1]} * 16 + (p[0] >> 4);
  const std::uint8_t* q = p + 2;
  switch (type) {
    case 0: return F3(q);
    // Types 1 to 3 are polynomials in the frame number, highest power first.
    case 1: return x * F3(q) + F3(q + 3);
    case 2: return (x * F3(q) + F3(q + 3)) * x + F3(q + 6);
    case 3: return ((x * F3(q) + F3(q + 3)) * x + F3(q + 6)) * x + F3(q + 9);
    case 4: return Samples<false>(n, x, [q](std::size_t i) { return F4(q + 4 * i); });
    case 5: {
      for (std::size_t i = 0; i < n; ++i) {
        const std::size_t size = ChannelSize(q, end, depth + 1);
        // The child's count gives its length in frames even for a type whose size does not depend
        // on it. Neighbours share a boundary: with counts 5 and 10 the spans are 4 and 9, so x = 4
        // ends the first child and x = 6 is x = 2 in the second.
        const float span = static_cast<float>(std::size_t{q[1]} * 16 + (q[0] >> 4)) - 1.0f;
        if (x <= span) return Evaluate(q, end, x, depth + 1);
        x -= span;
        q += size;
      }
      // Past the last child the channel gives 0; it does not hold the final value.
      return 0.0f;
    }
    case 6:
    case 7: {
      const float o = F3(q);
      const float k = F3(q + 3);
      const std::uint8_t* s = q + 6;
      if (type == 6) {
        return Samples<true>(n, x, [&](std::size_t i) { return o + k * static_cast<float>(s[i]); });
      }
      return Samples<true>(n, x, [&](std::size_t i) { return o + k * static_cast<float>(LE16(s + 2 * i)); });
    }
    // Types 8 to 13 are constants, 1 for type 13 and 0 for the others; three of type 10 and one of
    // type 13 make the rotation (0, 0, 0, 1).
    case 13: return 1.0f;
    default: return 0.0f;
  }
}

void TrickyBone(const std::uint8_t** p, const std::uint8_t* end, float x, bool scale, ChrCntl_Transform* out) {
  // Four rotation channels come first, then three for translation. The w of translation is not
  // written here.
  for (int i = 0; i < 4; ++i) out->rotation[i] = TrickyDecode(p, end, x);
  for (int i = 0; i < 3; ++i) out->translation[i] = TrickyDecode(p, end, x);
  // The scale is not kept, but its channels must be passed to reach the next bone.
  if (scale) *p = TrickySkipChannels(*p, end, L::Tricky::kChannelsPerBone - L::Tricky::kChannelsNoScale);
}

bool HasScale(const MotionData& m) { return (static_cast<std::uint32_t>(m.compression) & kChrCntl_TrickyNoScale) == 0; }
}  // namespace

// The top bit is not part of the kind; HasScale tests its flag in the same field.
int MotionKind(const MotionData& m) { return static_cast<int>(static_cast<std::uint32_t>(m.compression) & 0x7FFFFFFFu); }

float TrickyDecode(const std::uint8_t** cursor, const std::uint8_t* end, float x) {
  const std::uint8_t* p = *cursor;
  const std::size_t size = ChannelSize(p, end, 0);
  // A bad channel sends the cursor to the end, because the start of the next one cannot be known.
  // All later reads from this cursor then give 0 as well.
  if (size == 0) {
    *cursor = end;
    return 0.0f;
  }
  *cursor = p + size;
  return Evaluate(p, end, x, 0);
}

const std::uint8_t* TrickySkipChannels(const std::uint8_t* p, const std::uint8_t* end, int n) {
  for (int i = 0; i < n && p != end; ++i) {
    const std::size_t size = ChannelSize(p, end, 0);
    p = size == 0 ? end : p + size;
  }
  return p;
}

// Returns null when the layout fits, otherwise a message. Only section and channel sizes are
// checked, not the values in them; for other kinds nothing is checked.
const char* ChrCntl_Motion_CheckData(const MotionData& m) {
  switch (MotionKind(m)) {
    case CHRCNTL_COMPRESSION_SKA:
      if (IsPackedLayout(m)) {
        SkaCursorS c;
        return c.Layout(m) ? nullptr : "its packed SKA sections run past its data";
      } else {
        SkaCursorT c;
        return c.Layout(m) ? nullptr : "its SKA sections run past its data";
      }
    case CHRCNTL_COMPRESSION_TRICKY: {
      // Channels one after another; zero bytes may pad the end.
      const std::uint8_t* end = m.data + m.size;
      for (const std::uint8_t* p = m.data; p != end;) {
        const std::size_t size = ChannelSize(p, end, 0);
        if (size != 0) {
          p += size;
          continue;
        }
        // Longer runs of zeros also parse as type 0 channels of 5 bytes. Of seven zero bytes, five
        // pass as a channel and the last two, too short for another, are accepted here.
        return std::all_of(p, end, [](std::uint8_t b) { return b == 0; }) ? nullptr
                                                                           : "a Tricky channel runs past its data";
      }
      return nullptr;
    }
    default: return nullptr;
  }
}

// Returns the number of transforms written; 0 covers missing data, a bad layout and a frame
// outside the motion. The caller fills the rest of out.
int SKA_DecodeFrame(const MotionData& m, int frame, const Flags8* flags, int numBones, ChrCntl_Transform* out,
                    int maxOut) {
  if (m.data == nullptr) return 0;
  if (IsPackedLayout(m)) {
    SkaCursorS c;
    return c.Init(m, frame) ? WalkSka(c, flags, numBones, out, maxOut) : 0;
  }
  SkaCursorT c;
  return c.Init(m, frame) ? WalkSka(c, flags, numBones, out, maxOut) : 0;
}

bool SKA_DecodeBone(const MotionData& m, int frame, int index, ChrCntl_Transform* out) {
  if (m.data == nullptr) return false;
  if (IsPackedLayout(m)) {
    SkaCursorS c;
    return c.Init(m, frame) && SkaBone(c, index, out);
  }
  SkaCursorT c;
  return c.Init(m, frame) && SkaBone(c, index, out);
}

// Takes a fractional frame, as the channels are evaluated between samples. There is no frame
// table: each channel covers the whole motion, so every frame starts at the beginning of the data.
int Tricky_DecodeFrame(const MotionData& m, float frame, const Flags8* flags, int numBones, ChrCntl_Transform* out,
                       int maxOut) {
  if (m.data == nullptr) return 0;
  const std::uint8_t* p = m.data;
  const std::uint8_t* end = m.data + m.size;
  const bool scale = HasScale(m);
  const int channels = scale ? L::Tricky::kChannelsPerBone : L::Tricky::kChannelsNoScale;
  int written = 0;
  for (int i = 0; i < numBones && p != end; ++i) {
    if ((flags[i] & kBoneEvaluated) == 0) continue;
    if ((flags[i] & kBoneExtracted) != 0 && written < maxOut)
      TrickyBone(&p, end, frame, scale, &out[written++]);
    else
      p = TrickySkipChannels(p, end, channels);
  }
  return written;
}

bool Tricky_DecodeBone(const MotionData& m, float frame, int index, ChrCntl_Transform* out) {
  if (m.data == nullptr) return false;
  const std::uint8_t* end = m.data + m.size;
  const bool scale = HasScale(m);
  const std::uint8_t* p = TrickySkipChannels(
      m.data, end, index * (scale ? L::Tricky::kChannelsPerBone : L::Tricky::kChannelsNoScale));
  // Nothing is left at this index, so out stays untouched and the caller decides what it holds.
  if (p == end) return false;
  TrickyBone(&p, end, frame, scale, out);
  return true;
}

int Uncompressed_DecodeFrame(const MotionData& m, int frame, int numBones, ChrCntl_Transform* out, int maxOut) {
  if (m.data == nullptr || frame < 0 || numBones <= 0) return 0;
  // maxOut limits what is written, but the stride below uses numBones, since a stored frame has
  // its full length either way.
  const int count = std::min(numBones, maxOut);
  Bytes b{m.data, m.data + m.size};
  b.Skip(std::size_t(frame) * std::size_t(numBones) * 32);
  // Whole transforms only, each its seven big-endian floats (the eighth
  // word is padding; the output's own w of translation stays as it is).
  const int whole = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(b.end - b.p) / 32, count));
  // The byte reversal is right only where floats are little-endian in memory.
  static_assert(std::endian::native == std::endian::little);
  // Each 32-bit word's bytes reversed, four words at once: bytes swapped
  // within 16-bit halves, then the halves.
  const auto swapWords = [](__m128i v) {
    // The bytes 3F 80 00 00 become 80 3F 00 00 here and 00 00 80 3F after the shuffles, which is
    // 1.0 in little-endian order.
    v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
    return _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xB1), 0xB1);
  };
  // The first argument is the highest lane, so the mask selects the fourth float, w.
  const __m128i keepW = _mm_set_epi32(-1, 0, 0, 0);
  for (int i = 0; i < whole; ++i) {
    const std::uint8_t* at = b.p + std::size_t(i) * 32;
    // Unaligned loads, because neither the motion data nor out is known to lie on a 16-byte
    // boundary.
    const __m128i rotation = swapWords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
    const __m128i translation = swapWords(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16)));
    auto* t = reinterpret_cast<__m128i*>(out[i].translation);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[i].rotation), rotation);
    _mm_storeu_si128(t, _mm_or_si128(_mm_andnot_si128(keepW, translation), _mm_and_si128(keepW, _mm_loadu_si128(t))));
  }
  return whole;
}

// The result only points into the motion's buffers, so ref must outlive it. Without a motion or
// data, data stays null, which the callers test.
MotionData ChrCntl_Motion_GetData(const ChrCntl_MotionRef_s* ref) {
  MotionData m;
  if (ref == nullptr || !ref->motion.compressedData) return m;
  m.data = ref->motion.compressedData.get();
  m.size = ChrCntl_Motion_DataSize(ref);
  m.compression = ref->motion.compression;
  m.shared = ChrCntl_Motion_SharedBuffer(ref, &m.sharedSize);
  return m;
}

float ChrCntl_AnimFrame_ClampFrame(const ChrCntl_MotionRef_s* ref, float frame) {
  const float numFrames = static_cast<float>(std::int32_t{ref->motion.numFrames});
  // A loop only wraps: an interpolating motion plays on past its last key.
  if (ref->isLooping != 0) {
    frame = ChrCntl_AnimTree_WrapFrameNum(frame, numFrames);
  } else if (frame > numFrames - 1.0f) {
    // In a motion of 30 frames, 35.5 becomes 29. With no frames this gives -1, which the next test
    // turns into 0.
    frame = numFrames - 1.0f;
  }
  // A negative frame or one not a number starts the motion.
  if (!(frame >= 0.0f)) frame = 0.0f;
  // Frame numbers stay exact integers in a float (and fit an int).
  return std::min(frame, 16777216.0f);
}

}  // namespace KZ::WQT

namespace {

using namespace KZ::WQT;

// Decodes the selected bones into `packed`; unwritten transforms of the
// frame's output count become identity.
void DecodeByKind(const MotionData& m, float frame, const Flags8* flags, int numEvaluated, int numOut,
                  ChrCntl_AnimFrame* packed) {
  // SKA and uncompressed data hold whole frames, so the fraction is cut off: 12.9 decodes frame
  // 12. Only Tricky gets the fraction.
  const int f = static_cast<int>(frame);
  int written = 0;
  switch (MotionKind(m)) {
    case CHRCNTL_COMPRESSION_SKA: written = SKA_DecodeFrame(m, f, flags, numEvaluated, packed->transform, numOut); break;
    case CHRCNTL_COMPRESSION_TRICKY:
      written = Tricky_DecodeFrame(m, frame, flags, numEvaluated, packed->transform, numOut);
      break;
    case CHRCNTL_COMPRESSION_NONE:
      written = Uncompressed_DecodeFrame(m, f, numEvaluated, packed->transform, numOut);
      break;
    default: break;
  }
  for (int i = written; i < numOut; ++i) ChrCntl_Transform_SetIdentity(&packed->transform[i]);
}

}  // namespace

// Returns a newly allocated frame that the caller must release, or null when an input, the data or
// a free frame is missing. The result also carries the combined filter in sfRef.
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_ConstructFrame(const ChrCntl_AnimViewInfo_s* view,
                                                       const ChrCntl_MotionRef_s* ref,
                                                       const SkeletonFilterRef* filter,
                                                       const ChrCntl_Skeleton_s* skeleton, float frame) {
  if (filter == nullptr || !filter->m_filter || ref == nullptr || skeleton == nullptr) return nullptr;
  const MotionData m = ChrCntl_Motion_GetData(ref);
  if (m.data == nullptr) return nullptr;
  ChrCntl_AnimFrameRef* result = ChrCntl_AnimFrame_AllocateFrame();
  if (result == nullptr) return nullptr;
  frame = ChrCntl_AnimFrame_ClampFrame(ref, frame);

  Flags8 flags[ChrCntl_Skeleton_s::kMaxBones] = {};
  int numEvaluated = 0;
  int numExtracted = 0;
  ChrCntl_AnimFrameSFRef primary;
  SkeletonFilter_FromStored(filter->m_filter.get(), &primary);
  const SkeletonFilter* dynamic =
      view != nullptr && view->dynSkelFilt != nullptr ? view->dynSkelFilt->GetFilter() : nullptr;
  if (dynamic != nullptr) {
    // The view's dynamic filter is not part of the filter cache's key, so a combination with it is
    // made afresh and never stored there.
    FrameUtil_CombineSkeletonFilters(numEvaluated, numExtracted, flags, &result->sfRef.m_filter, skeleton,
                                     &primary.m_filter, &dynamic, 1);
  } else {
    SkeletonFilterCache* cache = SkeletonFilterCache::GetSingletonPtr();
    // parms points at this call's locals and at the result's filter: a hit fills them, and after a
    // miss the same pointers give the cache the values just computed.
    const SkeletonFilterCache::CacheParms_s parms{&numEvaluated, &numExtracted, &result->sfRef, flags};
    unsigned handle = 0;
    if (cache == nullptr || !cache->CacheSkeletonFilter(filter->m_ID, static_cast<int>(skeleton->nameID),
                                                        skeleton->numBones, parms, handle)) {
      FrameUtil_CombineSkeletonFilters(numEvaluated, numExtracted, flags, &result->sfRef.m_filter, skeleton,
                                       &primary.m_filter, nullptr, 0);
      if (cache != nullptr) cache->UpdateCacheEntry(handle, parms);
    }
  }

  ChrCntl_AnimFrame* packed = nullptr;
  ChrCntl_AnimFrameRef* temporary = nullptr;
  bool hit = false;
  AnimFrameCache* frameCache = AnimFrameCache::GetSingletonPtr();
  if (bCacheEnabled && frameCache != nullptr)
    hit = frameCache->CacheFrame(ref->id, ChrCntl_Motion_RegisteredId(ref), static_cast<int>(frame), numExtracted,
                                 &packed);
  // No slot from the cache, so a second frame takes the packed bones. If that fails, the first one
  // must be given back before returning.
  if (packed == nullptr) {
    temporary = ChrCntl_AnimFrame_AllocateFrame();
    if (temporary == nullptr) {
      ChrCntl_AnimFrame_ReleaseFrame(result);
      return nullptr;
    }
    packed = &temporary->frame;
  }
  // On a miss with a slot, packed points into the cache, so decoding fills the entry for later
  // calls.
  if (!hit) DecodeByKind(m, frame, flags, numEvaluated, numExtracted, packed);
  // packed has its transforms without gaps; this step places them by bone, using the combined
  // filter. It must come before the temporary frame is released.
  FrameUtil_AssembleAnimationFrame(&result->frame, packed, &result->sfRef.m_filter, numEvaluated);
  ChrCntl_AnimFrame_ReleaseFrame(temporary);
  if (_ignoreBone >= 0 && _ignoreBone < ChrCntl_Skeleton_s::kMaxBones)
    ChrCntl_Transform_SetIdentity(&result->frame.transform[_ignoreBone]);
  return result;
}

// Gets one bone without building a frame or using either cache, and applies only the given filter.
// Null is returned for missing input or data; a bone outside the filter, or one that fails to
// decode, gives identity.
ChrCntl_Transform* ChrCntl_AnimFrame_ConstructBoneTransform(ChrCntl_Transform* out, const ChrCntl_AnimViewInfo_s*,
                                                            const ChrCntl_MotionRef_s* ref,
                                                            const SkeletonFilterRef* filter, float frame, int bone) {
  if (out == nullptr || ref == nullptr || filter == nullptr || !filter->m_filter) return nullptr;
  const MotionData m = ChrCntl_Motion_GetData(ref);
  if (m.data == nullptr) return nullptr;
  frame = ChrCntl_AnimFrame_ClampFrame(ref, frame);
  ChrCntl_AnimFrameSFRef primary;
  SkeletonFilter_FromStored(filter->m_filter.get(), &primary);
  ChrCntl_Transform_SetIdentity(out);
  if (bone < 0 || bone >= primary.m_filter.m_boneCount || !primary.m_filter.IsConnected(bone)) return out;
  // Stored bones are numbered by their place in the filter: if it holds bones 0, 2 and 5, bone 5
  // has index 2.
  const int index = primary.m_filter.CountConnected(bone);
  bool ok = false;
  switch (MotionKind(m)) {
    case CHRCNTL_COMPRESSION_SKA: ok = SKA_DecodeBone(m, static_cast<int>(frame), index, out); break;
    case CHRCNTL_COMPRESSION_TRICKY: ok = Tricky_DecodeBone(m, frame, index, out); break;
    case CHRCNTL_COMPRESSION_NONE: {
      // The asked frame, laid out with one entry per bone the filter holds.
      const int bones = primary.m_filter.CountConnected(primary.m_filter.m_boneCount);
      MotionData one = m;
      // Treats the wanted transform as a motion of one bone and one frame. Frame 2 with 10 bones
      // and index 3 starts at (20 + 3) * 32 = 736; a start past the data gives an empty range and
      // then identity.
      const std::size_t at = (std::size_t(frame) * std::size_t(bones) + std::size_t(index)) * 32;
      one.data = at <= m.size ? m.data + at : m.data + m.size;
      one.size = at <= m.size ? m.size - at : 0;
      ok = Uncompressed_DecodeFrame(one, 0, 1, out, 1) == 1;
      break;
    }
    default: break;
  }
  // A decoder may have failed before writing anything, so the result is reset as a whole.
  if (!ok) ChrCntl_Transform_SetIdentity(out);
  // The Tricky and uncompressed decoders leave this w alone, so it is set here for all kinds.
  out->translation[3] = 1.0f;
  return out;
}
