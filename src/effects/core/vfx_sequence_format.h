#pragma once
// The "VFX" resource: one effect sequence, big-endian, loaded into a buffer
// aligned to 32 bytes and patched where it lies. A 48-byte header, then its
// 28-byte event records, then the effect heads (12 bytes, each followed by
// its type's parameter block) at the byte offsets the events give from the
// start of the header. Shared by the loader and the writer.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace TULM::Fulgor::VFXSequenceFormat {

inline constexpr char kResourceType[] = "VFX";
inline constexpr std::uint32_t kAlignment = 32;

struct Header {
  std::uint8_t nameID[16];  // packed name
  BE<std::uint32_t> version;  // nothing reads it
  BE<std::uint32_t> bFlags;
  BE<float> fLifetime;
  BE<std::uint8_t> iNumEvents;
  BE<std::uint8_t> location;
  BE<std::int16_t> layer;  // low 11 bits: draw layer
  BE<float> maxRadius;
  BE<float> proximity;
  BE<float> minLOD;  // recomputed at load
  BE<std::uint32_t> boneNameHash;
};

struct Event {
  BE<std::uint32_t> pEffectInit;  // offset of the effect head from the header
  BE<float> fTime;
  BE<std::uint32_t> flags;
  BE<std::int16_t> pool;      // 0: unlimited
  BE<std::int16_t> pool_pop;  // run-time count of live pooled effects
  BE<float> ZOffset;
  BE<float> lod_fade;
  BE<float> lod_end;
};

struct EffectHead {
  BE<std::uint32_t> type;  // four-character code
  BE<std::uint32_t> version;
  BE<std::uint32_t> flags;
};

inline constexpr std::size_t kHeaderSize = 48;
inline constexpr std::size_t kEventSize = 28;
inline constexpr std::size_t kEffectHeadSize = 12;
static_assert(sizeof(Header) == kHeaderSize && sizeof(Event) == kEventSize && sizeof(EffectHead) == kEffectHeadSize);
static_assert(offsetof(Header, iNumEvents) == 28 && offsetof(Header, boneNameHash) == 44);
static_assert(offsetof(Event, pool_pop) == 14 && offsetof(Event, lod_end) == 24);

// Sequence flags (header bFlags).
inline constexpr std::uint32_t kSeqFollowOrientation = 0x1;
inline constexpr std::uint32_t kSeqLooping = 0x2;
inline constexpr std::uint32_t kSeqAlwaysActive = 0x4;
inline constexpr std::uint32_t kSeqOnePerOwner = 0x8;
inline constexpr std::uint32_t kSeqRefire = 0x20;
inline constexpr std::uint32_t kSeqFaceCamera = 0x40;
inline constexpr std::uint32_t kSeqFullTransform = 0x80;
inline constexpr std::uint32_t kSeqInstanceFlag = 0x200;
inline constexpr std::uint32_t kSeqPlayerContext = 0x800;
inline constexpr std::uint32_t kSeqStopOnLostParent = 0x1000;
inline constexpr std::uint32_t kSeqCameraLocked = 0x4000;
inline constexpr std::uint32_t kSeqKeepOnRemoveOwner = 0x8000;
inline constexpr std::uint32_t kSeqLifetimeRandomMask = 0x1F0000;
inline constexpr int kSeqLifetimeRandomShift = 16;
inline constexpr std::uint32_t kSeqProximityFade = 0x200000;
inline constexpr std::uint32_t kSeqPersistent = 0x20000000;
inline constexpr std::uint32_t kSeqEmitterTree = 0x40000000;

// Event flags (as stored).
inline constexpr std::uint32_t kEvFollowOrientation = 0x1;
inline constexpr std::uint32_t kEvFogOff = 0x2;
inline constexpr std::uint32_t kEvBurstMaster = 0x10;
inline constexpr std::uint32_t kEvBurstSlave = 0x20;
inline constexpr std::uint32_t kEvOffsetUnrotated = 0x40;
inline constexpr std::uint32_t kEvFullTransform = 0x80;
inline constexpr std::uint32_t kEvKeptWhileHidden = 0x100;
inline constexpr std::uint32_t kEvExpireWhenDone = 0x200;
inline constexpr std::uint32_t kEvLayerMask = 0x1C00;
inline constexpr std::uint32_t kEvScreenKey = 0x2000;

// Head flags.
inline constexpr std::uint32_t kHeadNeedsPersistence = 0x1;
inline constexpr std::uint32_t kHeadNeedsEmitterTree = 0x4;
inline constexpr std::uint32_t kHeadAlwaysActive = 0x10;

// The four-character code of a type ("prt" gives '.prt').
constexpr std::uint32_t TypeCode(const char (&code)[5]) {
  return (std::uint32_t{static_cast<unsigned char>(code[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(code[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(code[2])} << 8) | std::uint32_t{static_cast<unsigned char>(code[3])};
}

}  // namespace TULM::Fulgor::VFXSequenceFormat
