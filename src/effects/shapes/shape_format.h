#pragma once
// Shape resources as stored, big-endian: a 24-byte head (a class word the
// loader ignores, the type, the packed name), then per type a line strip
// (length, node count, 32-byte nodes), a wave, a polar curve, or a skeleton
// (strip and bone counts, then per strip a bone count and its bone-name
// hashes). Shared by the reader (ShapeManager::ConstructShapeResource) and
// the writer.
#include <cstddef>
#include <cstdint>

#include "foundation/image.h"

namespace TULM::Fulgor::ShapeFormat {

enum Type : std::int32_t { kLineStrip = 0, kWave = 1, kPolar = 3, kSkeleton = 4 };

struct Head {
  BE<std::uint32_t> classWord;  // written in place when constructed; 0 in files
  BE<std::int32_t> m_Type;
  std::uint8_t m_HashID[16];
};

struct Node {
  BE<float> m_position[3];
  BE<std::int16_t> m_Flags;
  BE<std::uint8_t> m_StripLen;
  BE<std::uint8_t> m_Cmd;  // 1 starts a strip, 2 continues it
  BE<float> m_normal[3];  // its fourth float is the connect word below
  BE<std::int16_t> m_ConnectNodeIndex;
  BE<std::int16_t> m_useme;
};

struct LineStrip {
  Head head;
  BE<float> m_fLength;
  BE<std::int32_t> m_iNumNodes;  // nodes follow
};

struct Wave {
  Head head;
  BE<std::uint32_t> unused[2];
  BE<float> m_normal[4];
  BE<float> m_fRangeStart, m_fRangeEnd, m_fPeriod, m_fAmplitude;
};

struct Polar {
  Head head;
  BE<std::uint32_t> unused[2];
  BE<float> m_normal[4];
  BE<float> m_fPeriod, m_fAmplitude;
};

struct Skeleton {
  Head head;
  BE<std::int32_t> m_iNumStrips;
  BE<std::int32_t> m_iNumBones;  // then per strip: a count n and n name hashes
};

inline constexpr std::size_t kHeadSize = 24, kNodeSize = 32, kLineStripSize = 32, kWaveSize = 64, kPolarSize = 56,
                             kSkeletonSize = 32;
inline constexpr std::uint8_t kCmdStart = 1, kCmdContinue = 2;
static_assert(sizeof(Head) == kHeadSize && sizeof(Node) == kNodeSize && sizeof(LineStrip) == kLineStripSize &&
              sizeof(Wave) == kWaveSize && sizeof(Polar) == kPolarSize && sizeof(Skeleton) == kSkeletonSize);
static_assert(offsetof(Node, m_Cmd) == 15 && offsetof(Node, m_ConnectNodeIndex) == 28);
static_assert(offsetof(Wave, m_normal) == 32 && offsetof(Wave, m_fAmplitude) == 60 && offsetof(Polar, m_fPeriod) == 48);

}  // namespace TULM::Fulgor::ShapeFormat
