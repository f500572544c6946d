/*
 * Lays the stored bytes out as structs of big-endian fields, so a block can be read or written in
 * place through the BE wrappers. Init leads to PartA and PartB, and the assertions below tie their
 * sizes and key offsets to the stored format. The constants name the bits of the three flag fields
 * and the particle types, which the drawing code tests to choose a path, a blend and a depth mode.
 * Order and width of the fields are therefore part of the format.
 */
#pragma once
// The particle system's parameter block ('.prt', version 15) as stored in an
// effect sequence, big-endian: the 12-byte TFastPartInit after the effect
// head, whose two offsets (from its own start) lead to part A (304 bytes:
// what the designer set) and part B (144 bytes: pre-computed simulation
// constants). Shared by the loader and the writer.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace TULM::Fulgor::ParticleFormat {

inline constexpr std::uint32_t kVersion = 15;

// Takes 12 bytes, so the single float that often follows completes a group of 16, as initialSize
// does after systemSize.
struct BEVec3 {
  BE<float> x, y, z;
};
struct BEVec4 {
  BE<float> x, y, z, w;
};

struct Init {
  BE<std::uint32_t> flags;
  BE<std::uint32_t> pPartA;  // offset from the start of this record
  BE<std::uint32_t> pPartB;
};

// PixelShaderParams: the three views share type and flags.
struct ShaderParams {
  // Drawing uses the second texture only if this is 1 and that texture is present.
  BE<std::uint8_t> type;   // 1: dual texture
  BE<std::uint8_t> flags;
  BE<std::uint16_t> intValue;  // dual_pass_flags in the dual view
  BE<float> floatValue[3];     // A..C; timeStartLeveling, timeEndLeveling in the level-out view
};

struct PartA {
  // The four names fill the first 64 bytes, which is why shaderParams is asserted at 64.
  std::uint8_t textureName[16];
  std::uint8_t texture2Name[16];
  std::uint8_t onDeathVFXName[16];
  std::uint8_t onCollisionVFXName[16];
  ShaderParams shaderParams;
  BEVec3 systemSize;
  BE<float> initialSize;
  BEVec3 offsetPosition;
  BE<float> initialSizeRange;
  BEVec3 colorMixerBase;
  BE<float> burstPeriod;
  BEVec3 colorMixerRange;
  BE<float> burstPeriodRange;
  BE<float> oneOverEmitterSpeedForMaxBurst;
  BE<float> burstParticleCountScalerMinusOne;
  BE<float> systemLifetime;
  BE<float> particleLifetime;
  // A name in two halves marks a value with two readings: one for particles that rotate and one
  // for those drawn stretched.
  BE<float> rotSpeed_stretchingSpeed;
  BE<float> minVelocity;
  BE<float> diffVelocity;
  BE<float> minRadius;
  BE<float> diffRadius;
  BE<float> minDispersionAngle;
  BE<float> diffDispersionAngle;
  BE<float> yaw;
  BE<float> pitch;
  BE<float> roll;
  BE<float> yawRotationSpeed;
  BE<float> pitchRotationSpeed;
  BE<std::uint32_t> flags;
  BE<std::uint32_t> flags2;
  // Two 16-bit counts share one four-byte place, which puts hardLifetime at 220.
  BE<std::int16_t> particleReservoir;
  BE<std::int16_t> maxParticles;
  BE<float> hardLifetime;
  BE<std::int16_t> burstParticleCount;
  BE<std::int16_t> burstParticleCountRange;
  BE<float> shadowAttenuationFactor;
  BE<float> boxLightCullBoxExtend;
  BE<float> RandomAlphaRange;
  BE<float> initialAngle_initStretch;
  BE<float> arcAngle;
  BE<float> angleLimit_stretchRange;
  BE<float> useEmitterVelocity;
  // Eight single-byte fields fill 256 to 263; adding or removing one would shift uvanimPeriod from
  // 264.
  BE<std::int8_t> particleType;
  BE<std::int8_t> particleBounce;
  BE<std::int8_t> particleFriction;
  BE<std::int8_t> rotationAxis;
  BE<std::uint8_t> particleFlags;
  BE<std::int8_t> iUVMirroring;
  // For billboards zero turns the alpha test off; other values pass only pixels with greater
  // alpha.
  BE<std::uint8_t> uiAlphaTestValue;
  BE<std::uint8_t> useme1;
  BE<float> uvanimPeriod;
  BE<float> uvanimOOPeriod;
  BE<float> radiusSpeed;
  BE<float> radiusDrag;
  // Stretches the half width of simulated billboards, as scaleV does their half height; the fast
  // path does not read them.
  BE<float> scaleU;
  BE<float> scaleV;
  BE<float> maxSize;
  BE<float> maxSizeRange;
  BE<float> sizeDelta;
  BE<float> sizeDeltaRange;
};

struct PartB {
  // The velocity that remains once drag has used up a particle's own: FastPosition adds K0 times
  // age without a limit.
  BEVec3 K0;
  // The largest shift in animation time that kRandomFirstFrame can give a particle.
  BE<float> randomFirstFrameMultiplier;
  // Colour change per unit of age on a scale of 0 to 255. The fast path uses the first three
  // values and takes the alpha change from the particle.
  BEVec4 RGBA_delta;
  BEVec4 RGBAmin;
  BEVec4 RGBAmax;
  BEVec4 RGBA0;
  // Offsets of 1 and 1 centre the quad on the particle; 0 or 2 puts an edge there.
  BE<float> offsetU;
  BE<float> offsetV;
  // Age at which rotation stops. For stretched particles the same formula yields the time between
  // head and tail.
  BE<float> rotDragTime_stretchingTime;
  BE<float> rotationDeceleration_stretchingDeceleration;
  BE<float> Drag;
  BE<float> notUsed_KeptForPaddingAndExpansion;
  BE<float> size_deltaDelta;
  // Stored beside Drag so that FastPosition can multiply: Drag 2 goes with 0.5.
  BE<float> oneOverDrag;
  BE<float> animSpeedU;
  BE<float> animSpeedV;
  BE<float> AlphaInRate;
  BE<float> AlphaIn0;
  BE<float> nbFramesU;
  BE<float> nbFramesV;
  // Width of one frame in texture coordinates, 0.25 for 4 frames.
  BE<float> oneOverNbFramesU;
  BE<float> oneOverNbFramesV;
};

inline constexpr std::size_t kInitSize = 12;
inline constexpr std::size_t kPartASize = 304;
inline constexpr std::size_t kPartBSize = 144;
static_assert(sizeof(Init) == kInitSize && sizeof(PartA) == kPartASize && sizeof(PartB) == kPartBSize);
// Total size alone would not reveal two swapped fields of equal width, so the start of each
// important group is pinned as well.
static_assert(offsetof(PartA, shaderParams) == 64 && offsetof(PartA, systemSize) == 80);
static_assert(offsetof(PartA, burstPeriod) == 124 && offsetof(PartA, flags) == 208);
static_assert(offsetof(PartA, particleReservoir) == 216 && offsetof(PartA, hardLifetime) == 220);
static_assert(offsetof(PartA, particleType) == 256 && offsetof(PartA, uvanimPeriod) == 264);
static_assert(offsetof(PartA, sizeDeltaRange) == 300);
static_assert(offsetof(PartB, RGBA_delta) == 16 && offsetof(PartB, offsetU) == 80);
static_assert(offsetof(PartB, Drag) == 96 && offsetof(PartB, nbFramesU) == 128);

// TFastPartInit flags.
inline constexpr std::uint32_t kInitQueried = 0x1;         // cleared on every size query
inline constexpr std::uint32_t kInitPacketsInside = 0x2;   // the pool was short at the last size query

// Part A flags (table A).
inline constexpr std::uint32_t kRandomAngle = 0x1;
inline constexpr std::uint32_t kRandomSpin = 0x2;
inline constexpr std::uint32_t kRandomSize = 0x4;
inline constexpr std::uint32_t kRandomSpeed = 0x8;
inline constexpr std::uint32_t kRadiusSqrt = 0x10;
inline constexpr std::uint32_t kRandomRadius = 0x20;
inline constexpr std::uint32_t kRandomElevation = 0x40;
// Wins over kSubtractive when both bits are set, in the fast path and in the builder path.
inline constexpr std::uint32_t kAdditive = 0x80;
inline constexpr std::uint32_t kSubtractive = 0x100;
inline constexpr std::uint32_t kVolume = 0x200;
inline constexpr std::uint32_t kEllipsoid = 0x400;
inline constexpr std::uint32_t kEllipsoidFilled = 0x800;
inline constexpr std::uint32_t kPatchCleared = 0x1000;
inline constexpr std::uint32_t kFromEmitterTree = 0x2000;
inline constexpr std::uint32_t kAngleFromVelocity = 0x4000;
inline constexpr std::uint32_t kWorldSpace = 0x8000;
inline constexpr std::uint32_t kBurstInterpolation = 0x20000;
inline constexpr std::uint32_t kRandomBurstPeriod = 0x40000;
inline constexpr std::uint32_t kPreWarm = 0x100000;
inline constexpr std::uint32_t kRandomAlphaRate = 0x200000;
inline constexpr std::uint32_t kSpinFactorPositive = 0x400000;
inline constexpr std::uint32_t kMixerA = 0x800000;
inline constexpr std::uint32_t kRandomMixer = 0x1000000;
inline constexpr std::uint32_t kLimitedAngle = 0x4000000;
inline constexpr std::uint32_t kRandomGreyMixer = 0x8000000;
inline constexpr std::uint32_t kDepthWrite = 0x10000000;
// The random amount is not a separate field: it is held in the low 12 bits of the start height's
// float.
inline constexpr std::uint32_t kRandomFirstFrame = 0x20000000;
inline constexpr std::uint32_t kSpreadAlongMotion = 0x40000000;
// Any one of these bits makes the fast path multiply the colour by the particle's packed 5-bit
// factors.
inline constexpr std::uint32_t kMixerFlags = kMixerA | kRandomMixer | kRandomGreyMixer | kBurstInterpolation;

// Part A flags2 (table B).
inline constexpr std::uint32_t kDepthAlways = 0x1;
inline constexpr std::uint32_t kDieOnLastFrame = 0x2;
inline constexpr std::uint32_t kBornAtZero = 0x4;
// Either this bit or the next makes Render turn the emitter to the main camera before drawing.
inline constexpr std::uint32_t kEmitterFacesCamera = 0x8;
inline constexpr std::uint32_t kFaceCameraVariant = 0x10;
inline constexpr std::uint32_t kChildTakesColour = 0x20;
inline constexpr std::uint32_t kDieOnCollision = 0x40;
inline constexpr std::uint32_t kMasterOnDeath = 0x100;
inline constexpr std::uint32_t kMasterNoPosition = 0x400;
inline constexpr std::uint32_t kMasterNoVelocity = 0x800;
inline constexpr std::uint32_t kBurstUncapped = 0x1000;
inline constexpr std::uint32_t kAzimuthFromPlace = 0x2000;
inline constexpr std::uint32_t kElevationFromPlace = 0x4000;
inline constexpr std::uint32_t kLattice = 0x8000;
inline constexpr std::uint32_t kHollow = 0x10000;
inline constexpr std::uint32_t kSpinDeceleration = 0x20000;
inline constexpr std::uint32_t kObjectFaceCameraVariant = 0x80000;
inline constexpr std::uint32_t kObjectFacesCamera = 0x100000;
inline constexpr std::uint32_t kChildNotParented = 0x200000;
inline constexpr std::uint32_t kChildOnBone = 0x400000;
// Dims simulated billboards as they turn edge on to the camera.
inline constexpr std::uint32_t kEdgeFade = 0x800000;
inline constexpr std::uint32_t kMeshLighting = 0x1000000;
inline constexpr std::uint32_t kAngleFromAxis = 0x2000000;
inline constexpr std::uint32_t kRandomAtomic = 0x4000000;
// Selects whole-texture byte coordinates in the fast path in place of animated frames.
inline constexpr std::uint32_t kNoUVAnimation = 0x8000000;
inline constexpr std::uint32_t kFrozen = 0x10000000;
inline constexpr std::uint32_t kNoLOD = 0x20000000;
inline constexpr std::uint32_t kInheritVelocity = 0x40000000;
inline constexpr std::uint32_t kEmitterSpins = 0x80000000;

// particleFlags.
inline constexpr std::uint8_t kRotateBasis = 0x02;
inline constexpr std::uint8_t kBuilderFlag4 = 0x04;
inline constexpr std::uint8_t kCulled = 0x08;
inline constexpr std::uint8_t kChildDetached = 0x10;

// Particle types (table C).
enum ParticleType : int {
  // Types 0, 3 and 5 are drawn by the fast path, 4 by the primitive builder and 6 as a mesh. Types
  // 1 and 2 draw nothing in the render functions.
  kBillboard = 0,
  kChildSequence = 1,
  kGameObject = 2,
  kAnalytic = 3,
  kSimulatedBillboard = 4,
  kStretched = 5,
  kMesh = 6,
};
// One more than the highest type above, so it must grow with the enum.
inline constexpr int kNumParticleTypes = 7;
inline constexpr int kNumBounceEntries = 5;

}  // namespace TULM::Fulgor::ParticleFormat
