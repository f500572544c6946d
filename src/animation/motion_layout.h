#pragma once
// Byte layouts of the motion encodings, shared by the decoders and the
// encoders: field offsets of the two SKA headers, bone flag bits and
// Tricky channel types. All SKA values are big-endian; Tricky payloads
// little-endian.
#include <cstddef>

namespace KZ::WQT::MotionLayout {

// TSkeletonAnimationS: 240-byte header, then 8-byte TBoneAnimInfoS records.
namespace T {
inline constexpr std::size_t kHeaderBytes = 240;
inline constexpr std::size_t kBoneInfoBytes = 8;
inline constexpr std::size_t flags = 0, iTotal8BitYPRFramesBytes = 4, numAnimatedBones = 8, iNum16BitBones = 10,
                             iNumFrames = 12, iLastFrame = 14, spf = 16, iNumBones = 28,
                             iBoneAnimInfoByteSize = 36, iTotalByteSize = 40, iNumStaticBones = 44,
                             iNum8BitBones = 46, iTotal16BitYPRFramesBytes = 48,
                             iTotal8BitYPRFrameBaseAngleBytes = 52, iTotalStaticYPRFrameBytes = 56,
                             iTotalFloatTFramesBytes = 64, iTotalStaticTFramesBytes = 68,
                             i16BitYPRFramePitch = 88, i8BitYPRFramePitch = 90,
                             iTotal16BitYPRFrameBaseAngleBytes = 92, iTotal16BitBaseTFrameBytes = 96,
                             iTotal8BitBaseTFrameBytes = 100, iTotal16BitTFrameBytes = 104,
                             iTotal8BitTFrameBytes = 108, iMaxFrames = 112, iNumFloatTBones = 114,
                             iNum16BitTBones = 116, iNum8BitTBones = 118, i16BitTransFramePitch = 120,
                             i8BitTransFramePitch = 122, iMaskPadBytes = 124, name = 128,
                             i16BitScaleFramePitch = 137, iNum16BitSBones = 138,
                             iTotal16BitBaseSFrameBytesOn16 = 140, iTotal16BitSFrameBytesOn16 = 142;
// TBoneAnimInfoS flags.
inline constexpr unsigned kRotStatic = 0x10, kRotAnimated = 0x20, kRot8Bit = 0x200, kTransFloat = 0x40,
                          kTrans16Bit = 0x80, kTrans8Bit = 0x100, kScale16Bit = 0x800;
}  // namespace T

// SkeletonAnimationS (packed deltas): 128-byte header, then one flag byte
// per bone.
namespace S {
inline constexpr std::size_t kHeaderBytes = 128;
inline constexpr std::size_t flags = 0, iTotalStaticYPRFrameBytes = 4, iTotalFloatTFramesBytes = 8,
                             iTotalStaticTFramesBytes = 12, iTotal16BitYPRFrameBaseAngleBytes = 20,
                             iNumBones = 24, iBoneAnimInfoByteSize = 26, iTotal16BitBaseTFrameBytes = 28,
                             iTotal8BitBaseTFrameBytes = 30, iTotal16BitTFrameBytes = 32,
                             iTotal8BitTFrameBytes = 34, iNumFrames = 36, iRotBitsOffsetsBytes = 38,
                             iRotBitsWords = 40, iNum16BitBones = 42, iNumStaticBones = 44,
                             iTotal24BitRotBytes = 46, iNumFloatTBones = 48, iNum16BitTBones = 50,
                             iNum8BitTBones = 52, i16BitTransFramePitch = 54, i8BitTransFramePitch = 56,
                             iMaskPadBytes = 58;
// BoneAnimInfoS flags.
inline constexpr unsigned kRotStatic = 0x01, kRotPacked = 0x02, kRot24Bit = 0x40, kTransFloat = 0x04,
                          kTrans16Bit = 0x08, kTrans8Bit = 0x10, kTransAny = 0x1C, kTransShared = 0x20;
}  // namespace S

// Sections start 16-aligned from the data's start (itself 16-aligned).
inline constexpr std::size_t kSectionAlign = 16;
// A mask table of n bones: 64-bit words of 2-bit codes, 32 bones a word.
constexpr std::size_t MaskBytes(int n) { return n <= 0 ? 0 : static_cast<std::size_t>((n - 1) / 32 + 1) * 8; }
// Translation and scale steps.
inline constexpr float kTransUnit = 0.0009765625f;

// Axis codes: rotations 0 all, 1 a0, 3 a1, 2 a2; translations 0 xyz, 1 x,
// 2 y, 3 z.
inline constexpr int kRotAxisOfCode[4] = {-1, 0, 2, 1};
inline constexpr int kTransAxisOfCode[4] = {-1, 0, 1, 2};

// Packed delta prefixes: 00 12 bits, 01 8 bits, 10 4 bits, 11 zero.
inline constexpr int kPackedPayloadBits[4] = {12, 8, 4, 0};

namespace Tricky {
inline constexpr int kChannelsPerBone = 10;   // rotation x, y, z, w, translation x, y, z, scale x, y, z
inline constexpr int kChannelsNoScale = 7;
inline constexpr int kMaxNesting = 8;          // type 5 segments within segments
}  // namespace Tricky

}  // namespace KZ::WQT::MotionLayout
