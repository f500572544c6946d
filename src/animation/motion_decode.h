#pragma once
// Motion decoding: SKA (kind 0, both layouts), Tricky (kind 1) and
// uncompressed (kind 3) key data turned into bone transforms, and frame
// construction for one motion at a frame number (filtered, cached and
// assembled into a full frame). Every read is bounded by the motion's data:
// data that does not fit decodes nothing past its end.
#include <cstddef>
#include <cstdint>

#include "animation/anim_frame.h"
#include "animation/chr_cntl_data.h"
#include "animation/skeleton_filter.h"

struct ChrCntl_AnimViewInfo_s;

namespace KZ::WQT {

// A motion's key data as the decoders read it.
struct MotionData {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
  std::int32_t compression = 0;             // kind in the low 31 bits
  const std::uint8_t* shared = nullptr;     // the bank's shared buffer (SKA translations), or null
  std::size_t sharedSize = 0;
};

// The kind in the low 31 bits of compression: 0 SKA, 1 Tricky, 3 uncompressed.
int MotionKind(const MotionData& motion);

// The motion data of a registered motion reference in its checked bank.
MotionData ChrCntl_Motion_GetData(const ChrCntl_MotionRef_s* ref);

// Whether a motion's data holds what it claims: every section an SKA header
// sizes, every Tricky channel (zero bytes may pad the end). Null when it
// does, else what runs past the data.
const char* ChrCntl_Motion_CheckData(const MotionData& motion);

// Header sizes of the two SKA layouts.
inline constexpr std::size_t kSkaPackedHeaderBytes = 128;   // SkeletonAnimationS
inline constexpr std::size_t kSkaHeaderBytes = 240;         // TSkeletonAnimationS
// Radians per unit of a 16-bit angle.
inline constexpr float kSkaAngleUnit = 9.5873802e-05f;

// Decodes the bones of frame `frame` selected by the flags (0x01 data
// present, 0x02 wanted) of the first numBones bones into consecutive
// transforms of out, at most maxOut; returns the transforms written.
int SKA_DecodeFrame(const MotionData& motion, int frame, const Flags8* flags, int numBones, ChrCntl_Transform* out,
                    int maxOut);
int Tricky_DecodeFrame(const MotionData& motion, float frame, const Flags8* flags, int numBones,
                       ChrCntl_Transform* out, int maxOut);
// Copies the first min(numBones, maxOut) entries of frame `frame`, each
// entry's translation w left as it was; numBones is the frame's pitch.
int Uncompressed_DecodeFrame(const MotionData& motion, int frame, int numBones, ChrCntl_Transform* out, int maxOut);
// One motion bone (the index-th the data holds) at a frame; false when the
// data ends first.
bool SKA_DecodeBone(const MotionData& motion, int frame, int index, ChrCntl_Transform* out);
bool Tricky_DecodeBone(const MotionData& motion, float frame, int index, ChrCntl_Transform* out);

// One Tricky channel over [*cursor, end) at frame x; the cursor moves past
// it (to end when the channel does not fit, which gives 0.0).
float TrickyDecode(const std::uint8_t** cursor, const std::uint8_t* end, float x);
const std::uint8_t* TrickySkipChannels(const std::uint8_t* p, const std::uint8_t* end, int n);

// Frame numbers: a motion that does not loop holds at numFrames - 1 (and
// at 0 below it); a looping motion wraps.
float ChrCntl_AnimFrame_ClampFrame(const ChrCntl_MotionRef_s* ref, float frame);

// Whether frames are cached (initially true), and the bone every built
// frame sets to identity (-1 none).
extern bool bCacheEnabled;
extern int _ignoreBone;

}  // namespace KZ::WQT

// The motion's pose at `frame` as a new stack frame, or null.
ChrCntl_AnimFrameRef* ChrCntl_AnimFrame_ConstructFrame(const ChrCntl_AnimViewInfo_s* view,
                                                       const ChrCntl_MotionRef_s* ref,
                                                       const KZ::WQT::SkeletonFilterRef* filter,
                                                       const ChrCntl_Skeleton_s* skeleton, float frame);
// One bone of the motion at `frame` (identity for a bone the motion's
// filter does not hold); translation w 1.0; null without a reference,
// data or filter.
ChrCntl_Transform* ChrCntl_AnimFrame_ConstructBoneTransform(ChrCntl_Transform* out,
                                                            const ChrCntl_AnimViewInfo_s* view,
                                                            const ChrCntl_MotionRef_s* ref,
                                                            const KZ::WQT::SkeletonFilterRef* filter, float frame,
                                                            int bone);
