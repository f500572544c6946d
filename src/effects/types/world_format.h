/*
 * Turns big-endian parameter blocks into native records that the effect types can read directly.
 * QM_VFX_BLOCK expands a field list into a Stored record, a Params record and a Convert that walks
 * both, so a field added to a list reaches all three at once. TWorldEffectType::PatchInit checks
 * the byte count against kSize, reads the bytes as Stored and calls Convert once; effects are then
 * built over Params. Static assertions pin the stored layout, since a shifted field would decode
 * its neighbour's bytes. The flag constants at the end name bits of the converted flag words.
 */
#pragma once
// The parameter blocks of the ribbon, bolt, world and small effect types as
// stored in an effect sequence, big-endian, after the effect head: trails
// ('.trl'), beams ('.bem'), lightning ('.ltg'), light beams ('.lbm'), the
// explosion force ('.efe'), impacts ('.imp'), shapes ('.shp'), sounds
// ('.snd'), child sequences ('.vfe'), distortions ('.dst'), functions
// ('.fnc'), motions ('.mot') and templates ('.tmp').
//
// Each block is one field list (kind, name, count) from which three things
// are made: the stored record (`Stored`), the native record the type reads
// after the patch (`Params`) with its one conversion, and the writer's and
// the dump's field table. Names and global references are 16 packed bytes;
// texts are fixed fields that the native record always terminates.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "effects/core/variables.h"
#include "effects/core/vfx_name.h"
#include "foundation/image.h"

namespace TULM::Fulgor::WorldFormat {

// Field kinds.
template <std::size_t N>
struct TextBytes {
  // May be full to the last byte with no terminator, so string functions must not read it
  // directly; the ToNative for texts adds the zero.
  char c[N];
};
template <std::size_t N>
struct Text {
  // The extra byte makes the native text longer than the stored one, so members after a text can
  // sit at different offsets in Params and in Stored.
  char c[N + 1];  // always terminated
};

// Pairs the type a field has in the stored block with the type it has in Params; a new kind also
// needs a ToNative overload that takes the pair.
template <class S, class N>
struct KindOf {
  using Stored = S;
  using Native = N;
};
using U8 = KindOf<BE<std::uint8_t>, std::uint8_t>;
using S8 = KindOf<BE<std::int8_t>, std::int8_t>;
using U16 = KindOf<BE<std::uint16_t>, std::uint16_t>;
using S16 = KindOf<BE<std::int16_t>, std::int16_t>;
using U32 = KindOf<BE<std::uint32_t>, std::uint32_t>;
using S32 = KindOf<BE<std::int32_t>, std::int32_t>;
using F32 = KindOf<BE<float>, float>;
using Name = KindOf<VFXName_, VFXName_>;
using Ref = KindOf<TGlobalSourceRef, TGlobalSourceRef>;
using Text12 = KindOf<TextBytes<12>, Text<12>>;
using Text14 = KindOf<TextBytes<14>, Text<14>>;
using Text32 = KindOf<TextBytes<32>, Text<32>>;

// A count of 1 gives a plain member and a larger count an array, so in Beam lifetime is one float
// while Offset0 is three to index. Counts start at 1, since C++ has no array of zero elements.
template <class K, int N>
using StoredT = std::conditional_t<N == 1, typename K::Stored, typename K::Stored[N]>;
// Must choose by the same test as StoredT, or Convert would pair a scalar with an array and find
// no ToNative for them.
template <class K, int N>
using NativeT = std::conditional_t<N == 1, typename K::Native, typename K::Native[N]>;

template <class T>
inline void ToNative(const BE<T>& in, T& out) {
  // Byte order is settled here, once per number, so code that reads Params does no swapping.
  out = in.get();
}
inline void ToNative(const VFXName_& in, VFXName_& out) { out = in; }
// References are carried over unresolved; LinkBlockRefs works on them later in the native record,
// by their offsets in Params.
inline void ToNative(const TGlobalSourceRef& in, TGlobalSourceRef& out) { out = in; }
template <std::size_t N>
inline void ToNative(const TextBytes<N>& in, Text<N>& out) {
  // A stored text of 12 characters fills c[0] to c[11] and the zero goes to c[12]; a shorter one
  // keeps its own earlier zero and ends there.
  std::memcpy(out.c, in.c, N);
  out.c[N] = '\0';
}
// Goes element by element through the overloads above, so an F32 field of count 3 becomes three
// conversions. The element overloads stand first because ordinary lookup inside a template sees
// what is declared before it.
template <class S, class T, std::size_t N>
inline void ToNative(const S (&in)[N], T (&out)[N]) {
  for (std::size_t i = 0; i < N; ++i) ToNative(in[i], out[i]);
}

// The field lists, in stored order.
#define QM_VFX_BEAM_FIELDS(X)                                                                                  \
  X(Name, textureName, 1) X(U16, flags, 1) X(S8, blendtype, 1) X(S8, axis, 1) X(F32, lifetime, 1)             \
  X(F32, Radius0, 1) X(F32, Radius1, 1) X(F32, R, 1) X(F32, G, 1) X(F32, B, 1) X(F32, A, 1) X(F32, Offset0, 3) \
  X(F32, Offset1, 3) X(F32, dissipation, 1) X(F32, textureScroll, 1) X(F32, textureDensity, 1)                 \
  X(F32, fadeRate, 1) X(Ref, Variable_Alpha, 1)

// The two S8 and the S16 after flags fill bytes 36 to 39, so lifetime starts at 40. nbFramesU is a
// float here but U32 in lightning and S16 in distortions, so check the kind before sharing code
// between these types.
#define QM_VFX_TRAIL_FIELDS(X)                                                                               \
  X(Name, textureName, 1) X(Name, dualTextureName, 1) X(U32, flags, 1) X(S8, blendType, 1)                  \
  X(S8, alignAxis, 1) X(S16, trailRes, 1) X(F32, lifetime, 1) X(F32, length, 1) X(F32, lengthShrink, 1)     \
  X(F32, fadeHeadEnd, 1) X(F32, fadeTailStart, 1) X(F32, headRadius, 1) X(F32, tailRadius, 1) X(F32, R, 1) \
  X(F32, G, 1) X(F32, B, 1) X(F32, A, 1) X(F32, offset, 3) X(F32, nbFramesU, 1) X(F32, oonbFramesU, 1)     \
  X(F32, speedU, 1) X(F32, densityV, 1) X(F32, speedV, 1) X(F32, shadowAttenuation, 1)                     \
  X(Ref, Variable_Alpha, 1) X(F32, fadeOutTimeAtHeadLoss, 1) X(U32, padding, 1)

// textureName is a fixed 12 byte text here, while the source, destination and effect names are 16
// byte packed names, so the two are not interchangeable. The offset is three separate members, not
// an array as in trails.
#define QM_VFX_LIGHTNING_FIELDS(X)                                                                            \
  X(Name, sourceName, 1) X(F32, Strength, 1) X(F32, radius, 1) X(F32, offsetX, 1) X(F32, offsetY, 1)         \
  X(F32, offsetZ, 1) X(U32, flags, 1) X(S32, maxBolts, 1) X(F32, lifetime, 1) X(Name, destinationName, 1)    \
  X(Name, strikeSFXName, 1) X(Name, hitSFXName, 1) X(Text12, textureName, 1) X(U32, nbFramesU, 1)            \
  X(F32, animSpeedU, 1) X(F32, Red, 1) X(F32, Green, 1) X(F32, Blue, 1) X(F32, boltWidth, 1)                 \
  X(F32, brightness, 1) X(S32, maxSegmentsPerBolt, 1) X(F32, timeBetweenBolts, 1)                            \
  X(F32, timeBetweenSubFlashes, 1) X(F32, subFadeRate, 1) X(F32, fadeRate, 1) X(F32, maxStrayDistanceScale, 1) \
  X(F32, strikeTravelTime, 1) X(U32, padding, 1)

// The 14 byte texture text ends at 46, where the S16 brings the block back to a multiple of 4.
// padding fills 140 to 143 ahead of the two references; dropping it would move MaxLength and fail
// the checks below.
#define QM_VFX_LIGHTBEAM_FIELDS(X)                                                                               \
  X(Name, ShapeTargetNameID, 1) X(Name, SFX, 1) X(Text14, textureName, 1) X(S16, UTextureCount, 1)              \
  X(F32, TextureSpeedV, 1) X(F32, TextureSpeedU, 1) X(F32, TextureSizeV, 1) X(U32, Flags, 1)                    \
  X(F32, FalloffAngle, 1) X(F32, NearDist, 1) X(F32, FarDist, 1) X(F32, RangePeakRatio, 1) X(F32, Red, 1)       \
  X(F32, Green, 1) X(F32, Blue, 1) X(F32, CameraFadeAngle, 1) X(F32, NormalWeighting, 1)                        \
  X(F32, StartSegmentAlpha, 1) X(F32, EndSegmentAlpha, 1) X(F32, endAlpha, 1) X(F32, sideAlpha, 1)              \
  X(F32, Lifetime, 1) X(S32, NumNodes, 1) X(F32, OffsetX, 1) X(F32, OffsetY, 1) X(F32, OffsetZ, 1)              \
  X(F32, SFXVelocityScale, 1) X(U32, padding, 1) X(Ref, MaxLength, 1) X(Ref, MaxAlpha, 1)

// The two shake names are 32 bit words, not 16 byte names, so Convert puts them in host byte order
// like any number.
#define QM_VFX_EFE_FIELDS(X)                                                                                    \
  X(U32, flags, 1) X(F32, offset, 3) X(F32, BeginIntensity, 1) X(F32, MidpointIntensity, 1)                    \
  X(F32, MidpointDistance, 1) X(F32, EffectRange, 1) X(F32, EffectSpeed, 1) X(F32, lifetime, 1)                \
  X(S32, DamageType, 1) X(F32, Damage, 1) X(F32, Force, 1) X(F32, LiftForce, 1) X(U32, CameraShakeName, 1)     \
  X(F32, CameraShakeIntensity, 1) X(U32, ControllerShakeName, 1) X(F32, ControllerShakeIntensity, 1)           \
  X(F32, CameraShakeVelocity, 1) X(F32, CameraShakeAmplitude, 1) X(F32, CameraShakeNoise, 1)                   \
  X(F32, CameraShakeDuration, 1) X(F32, CameraShakeIntensityToDurationScaler, 1)

// blendType is unsigned here but signed in beams and trails: a stored 0xFF becomes 255 here and -1
// there. SetBuilderBlend turns both into alpha blending, but a test such as blend < 0 would tell
// them apart.
#define QM_VFX_IMPACT_FIELDS(X)                                                                                   \
  X(Name, textureName, 1) X(U16, flags, 1) X(S8, useme, 1) X(S8, axis, 1) X(U8, blendType, 1) X(U8, AlphaTest, 1) \
  X(S8, framesU, 1) X(S8, framesV, 1) X(F32, lifetime, 1) X(F32, size, 1) X(F32, deltasize, 1) X(F32, R, 1)       \
  X(F32, G, 1) X(F32, B, 1) X(F32, AlphaIn, 1) X(F32, AlphaInRate, 1) X(F32, Alpha0, 1) X(F32, AlphaDelta, 1)     \
  X(F32, AlphaMin, 1) X(F32, AlphaMax, 1) X(F32, shadowAttenuationFactor, 1) X(F32, angleThreshold, 1)           \
  X(F32, distanceThreshold, 1) X(F32, stretchLimit, 1) X(F32, ooframesU, 1) X(F32, ooframesV, 1)

// scale sits at 40 while scaleY and scaleZ close the block at 80 and 84, so the three cannot be
// read as one vector.
#define QM_VFX_SHAPE_FIELDS(X)                                                                                 \
  X(Name, ShapeName, 1) X(Name, ShapeResource, 1) X(U32, flags, 1) X(F32, lifetime, 1) X(F32, scale, 1)       \
  X(F32, offsetX, 1) X(F32, offsetY, 1) X(F32, offsetZ, 1) X(F32, yaw, 1) X(F32, pitch, 1) X(F32, roll, 1)    \
  X(F32, yawSpeed, 1) X(F32, pitchSpeed, 1) X(F32, rollSpeed, 1) X(F32, scaleY, 1) X(F32, scaleZ, 1)

#define QM_VFX_SOUND_FIELDS(X) \
  X(U32, flags, 1) X(F32, lifetime, 1) X(Name, audioScript, 1) X(F32, volume, 1) X(U32, padding, 1)

// Three references stand together at 32, 48 and 64, which puts SpreadRange at 80.
#define QM_VFX_VFE_FIELDS(X)                                                                                    \
  X(Name, SFX, 1) X(Name, Shape_Emitter, 1) X(Ref, Variable_Spread, 1) X(Ref, Variable_Speed, 1)                \
  X(Ref, Variable_Alpha, 1) X(F32, SpreadRange, 1) X(U32, flags, 1) X(F32, lifetime, 1) X(F32, offset, 3)      \
  X(F32, yaw, 1) X(F32, pitch, 1) X(F32, roll, 1) X(U32, padding, 1)

// The four bytes from type to useme2 fill 16 to 19, so flags starts at 20; the two S16 frame
// counts likewise share 84 to 87.
#define QM_VFX_DISTORTION_FIELDS(X)                                                                               \
  X(Name, textureName, 1) X(U8, type, 1) X(U8, blendtype, 1) X(U8, useme1, 1) X(U8, useme2, 1) X(U32, flags, 1)  \
  X(F32, lifetime, 1) X(F32, offset, 3) X(F32, SizeInitial, 1) X(F32, SizeSpeed, 1) X(F32, SizeDrag, 1)          \
  X(F32, SizeMax, 1) X(F32, AmpIn, 1) X(F32, AmpInRate, 1) X(F32, Amp0, 1) X(F32, AmpDelta, 1) X(F32, AmpMax, 1) \
  X(F32, animSpeedU, 1) X(F32, animSpeedV, 1) X(S16, nbFramesU, 1) X(S16, nbFramesV, 1) X(F32, oonbFramesU, 1)   \
  X(F32, oonbFramesV, 1) X(F32, offsetU, 1) X(F32, offsetV, 1)

// Maxima come before minima in both pairs. Reversing a pair keeps the size and the checked
// offsets, so it would compile and decode the limits swapped. The three pad bytes keep Flags at
// 36.
#define QM_VFX_FUNCTION_FIELDS(X)                                                                              \
  X(Name, nameID, 1) X(Ref, MixFunction, 1) X(U8, MixMode, 1) X(U8, pad8a, 1) X(U8, pad8b, 1) X(U8, pad8c, 1) \
  X(U32, Flags, 1) X(S32, Type, 1) X(F32, TimeRange, 1) X(F32, TimeShift, 1) X(F32, fMax, 1) X(F32, fMin, 1)  \
  X(F32, TuneValue, 1) X(F32, fClampMax, 1) X(F32, fClampMin, 1) X(F32, fIn, 1) X(F32, fInRate, 1)            \
  X(F32, fOut, 1) X(F32, fOutRate, 1)

// pad8c completes the four bytes ahead of MotionScale, which therefore starts at 20.
#define QM_VFX_MOTION_FIELDS(X)                                                                                    \
  X(Name, MotionSourceNameID, 1) X(S8, MotionSourceType, 1) X(S8, MotionTypeY, 1) X(S8, MotionTypeXZ, 1)           \
  X(S8, pad8c, 1) X(F32, MotionScale, 1) X(U32, MotionFlags, 1) X(F32, lifetime, 1) X(F32, offset, 3)              \
  X(F32, BoundingBoxX, 1) X(F32, BoundingBoxY, 1) X(F32, BoundingBoxZ, 1) X(F32, Beveling, 1) X(F32, BevelCurve, 1) \
  X(F32, TimeX, 1) X(F32, TimeY, 1) X(F32, TimeZ, 1) X(F32, TimeOffsetX, 1) X(F32, TimeOffsetY, 1)                 \
  X(F32, TimeOffsetZ, 1)

// The AI sound a sequence sends when it plays (the effect lives with the
// game's AI sounds).
#define QM_VFX_AISOUND_FIELDS(X) \
  X(U32, type, 1) X(U32, volume, 1) X(U32, priority, 1) X(F32, radius, 1) X(F32, intensity, 1)

// With the added zero, printMsg takes 33 bytes in Params, so lifetime moves from 32 to 36 and the
// record grows from 36 to 40 bytes. Copying one record over the other whole would misplace
// lifetime.
#define QM_VFX_TEMPLATE_FIELDS(X) X(Text32, printMsg, 1) X(F32, lifetime, 1)

#define QM_VFX_STORED_FIELD(kind, name, n) StoredT<kind, n> name;
#define QM_VFX_NATIVE_FIELD(kind, name, n) NativeT<kind, n> name;
// in and out are the parameter names of the block's Convert, where the list is expanded to one
// call per field; the field's kind picks the overload.
#define QM_VFX_CONVERT_FIELD(kind, name, n) ToNative(in.name, out.name);

// One block: its stored and native records, the conversion, and its code,
// version and stored size.
#define QM_VFX_BLOCK(Block, FIELDS, code, ver, bytes)                   \
  struct Block {                                                        \
    static constexpr char kCode[5] = code;                              \
    static constexpr std::uint32_t kVersion = ver;                      \
    static constexpr std::size_t kSize = bytes;                         \
    struct Stored {                                                     \
      FIELDS(QM_VFX_STORED_FIELD)                                       \
    };                                                                  \
    struct Params {                                                     \
      FIELDS(QM_VFX_NATIVE_FIELD)                                       \
    };                                                                  \
    static void Convert(const Stored& in, Params& out) { FIELDS(QM_VFX_CONVERT_FIELD) } \
  };                                                                    \
  static_assert(sizeof(Block::Stored) == Block::kSize, #Block " block size");

// The last number is the sum of the stored field sizes, stated separately so that the assertion
// catches a list edit. For Beam: 16 + 2 + 1 + 1, then 17 floats for 68, then a 16 byte reference,
// 104 in all. TWorldEffectType passes the version to TEffectType and refuses a block shorter than
// the size.
QM_VFX_BLOCK(Beam, QM_VFX_BEAM_FIELDS, ".bem", 2, 104)
QM_VFX_BLOCK(Trail, QM_VFX_TRAIL_FIELDS, ".trl", 6, 144)
QM_VFX_BLOCK(Lightning, QM_VFX_LIGHTNING_FIELDS, ".ltg", 0, 168)
QM_VFX_BLOCK(LightBeam, QM_VFX_LIGHTBEAM_FIELDS, ".lbm", 0, 176)
QM_VFX_BLOCK(EFE, QM_VFX_EFE_FIELDS, ".efe", 4, 92)
QM_VFX_BLOCK(Impact, QM_VFX_IMPACT_FIELDS, ".imp", 9, 96)
QM_VFX_BLOCK(Shape, QM_VFX_SHAPE_FIELDS, ".shp", 0, 88)
QM_VFX_BLOCK(Sound, QM_VFX_SOUND_FIELDS, ".snd", 2, 32)
QM_VFX_BLOCK(VFE, QM_VFX_VFE_FIELDS, ".vfe", 0, 120)
QM_VFX_BLOCK(Distortion, QM_VFX_DISTORTION_FIELDS, ".dst", 2, 104)
QM_VFX_BLOCK(Function, QM_VFX_FUNCTION_FIELDS, ".fnc", 0, 88)
QM_VFX_BLOCK(Motion, QM_VFX_MOTION_FIELDS, ".mot", 0, 88)
QM_VFX_BLOCK(Template, QM_VFX_TEMPLATE_FIELDS, ".tmp", 0, 36)
QM_VFX_BLOCK(AISound, QM_VFX_AISOUND_FIELDS, ".ais", 2, 20)

static_assert(offsetof(Beam::Stored, Offset0) == 48 && offsetof(Beam::Stored, Variable_Alpha) == 88);
// The size check alone misses two fields trading places; these offsets catch a move across them.
// trailRes at 38 is 32 for two names, 4 for flags and 2 for the signed bytes.
static_assert(offsetof(Trail::Stored, trailRes) == 38 && offsetof(Trail::Stored, Variable_Alpha) == 120 &&
              offsetof(Trail::Stored, fadeOutTimeAtHeadLoss) == 136);
// textureName at 96 is four names, 64 bytes, plus eight 4 byte fields.
static_assert(offsetof(Lightning::Stored, textureName) == 96 && offsetof(Lightning::Stored, nbFramesU) == 108 &&
              offsetof(Lightning::Stored, maxSegmentsPerBolt) == 136);
static_assert(offsetof(LightBeam::Stored, UTextureCount) == 46 && offsetof(LightBeam::Stored, NumNodes) == 120 &&
              offsetof(LightBeam::Stored, MaxLength) == 144);
static_assert(offsetof(EFE::Stored, DamageType) == 40 && offsetof(EFE::Stored, CameraShakeName) == 56);
static_assert(offsetof(Impact::Stored, blendType) == 20 && offsetof(Impact::Stored, lifetime) == 24 &&
              offsetof(Impact::Stored, ooframesV) == 92);
static_assert(offsetof(Shape::Stored, yaw) == 56 && offsetof(Shape::Stored, scaleZ) == 84);
static_assert(offsetof(VFE::Stored, SpreadRange) == 80 && offsetof(VFE::Stored, yaw) == 104);
static_assert(offsetof(Distortion::Stored, nbFramesU) == 84 && offsetof(Distortion::Stored, offsetV) == 100);
static_assert(offsetof(Function::Stored, Flags) == 36 && offsetof(Function::Stored, fOutRate) == 84);
static_assert(offsetof(Motion::Stored, MotionFlags) == 24 && offsetof(Motion::Stored, TimeOffsetZ) == 84);

// Flag words named by the types.
inline constexpr int kBeamTextureAlong = 0x1, kBeamSpreadAcross = 0x2, kBeamAltOrigin = 0x4, kBeamFixedAdvance = 0x8,
                     kBeamSwapEnds = 0x10, kBeamSharpEdges = 0x20, kBeamEndOnFade = 0x40;
// Bits combine: 0x140 holds kTrailUScroll and kTrailVPerLength. The constants are unsigned because
// kTrailStoredEdge is bit 31, beyond the positive range of a 32 bit int.
inline constexpr std::uint32_t kTrailOffsetAdded = 0x2, kTrailOffsetWritten = 0x4, kTrailUScroll = 0x40,
                               kTrailVFree = 0x80, kTrailVPerLength = 0x100, kTrailFromContext = 0x200,
                               kTrailFadeAtLoss = 0x1000, kTrailRandomU = 0x10000, kTrailStopAtLength = 0x20000,
                               kTrailStoredEdge = 0x80000000u;
inline constexpr std::uint32_t kLightningFollow = 0x1, kLightningClearOrientation = 0x2;
// The bit for an added offset differs by type: 0x40 here, 0x1 for shapes and 0x2 for trails, child
// sequences and distortions. Test a flag word with its own type's constants.
inline constexpr std::uint32_t kLightBeamAlphaPerNode = 0x1, kLightBeamLengthPerNode = 0x2, kLightBeamFan = 0x4,
                               kLightBeamNoDepth = 0x8, kLightBeamAlphaBlend = 0x10, kLightBeamOffsetAdded = 0x40;
inline constexpr int kEfeNoPlayers = 0x1, kEfeShakeFlag = 0x2, kEfeOverride = 0x4, kEfeDurationScales = 0x8;
inline constexpr std::uint32_t kShapeOffsetAdded = 0x1, kShapeSeparateScales = 0x2;
inline constexpr std::uint32_t kSoundStopWithEffect = 0x2, kSoundPackedName = 0x80000000u;
inline constexpr std::uint32_t kVfeOffsetAdded = 0x2, kVfeOffsetNotOnShape = 0x4, kVfeNoParent = 0x8,
                               kVfeToBone = 0x10, kVfeSoftKill = 0x100;
inline constexpr int kDistortionOffsetAdded = 0x2, kDistortionOffsetWritten = 0x4;
// kFunctionWritten is bit 30, so comparing a whole flags word with kFunctionLoop fails once it is
// set; test with a mask.
inline constexpr std::uint32_t kFunctionLoop = 0x1, kFunctionRandomFlow = 0x2, kFunctionRandomStart = 0x4,
                               kFunctionWritten = 0x40000000;
inline constexpr std::uint32_t kMotionConstantSpeed = 0x1, kMotionRelative = 0x2, kMotionSplineSpeed = 0x4;

}  // namespace TULM::Fulgor::WorldFormat
