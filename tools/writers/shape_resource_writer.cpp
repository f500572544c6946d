/*
 * Builds shape resources as byte vectors laid out by the structs of shape_format.h. Each of the
 * four writers sizes a zero-filled buffer first, has Head stamp the type and the packed name at
 * its start, then casts the same bytes to the shape's struct and fills it in. Fields that are not
 * assigned therefore stay zero. Line strips and skeletons carry variable-length data right behind
 * the fixed struct.
 */
#include "shape_resource_writer.h"

#include <cmath>
#include <cstring>

#include "effects/core/vfx_name.h"
#include "effects/shapes/shape_format.h"
#include "foundation/hash.h"

namespace quillmoor::writers {
namespace {

namespace SF = TULM::Fulgor::ShapeFormat;

// `out` must already have its final size, at least a Head, because the fields are written in place
// and nothing grows here.
void Head(std::vector<std::uint8_t>& out, SF::Type type, const std::string& name) {
  auto& h = *reinterpret_cast<SF::Head*>(out.data());
  h.classWord = 0;
  h.m_Type = type;
  TULM::Fulgor::VFXName_ packed;
  packed.Pack(name.c_str());
  std::memcpy(h.m_HashID, packed.m_bytes, 16);
}

void Up(BE<float> (&normal)[4]) {
  for (int i = 0; i < 4; ++i) normal[i] = i == 1 ? 1.0f : 0.0f;
}

}  // namespace

// `k` numbers the nodes across the strips while `j` restarts in each. Node 0's connect index holds
// the number of segments, and node i + 1's holds the end node of segment i. Strips of 3 and 2
// points give 3, 1, 2, 4, 4: three segments ending at nodes 1, 2 and 4, with the last node keeping
// its own index.
std::vector<std::uint8_t> WriteLineStripShape(const std::string& name,
                                              const std::vector<std::vector<ShapePoint>>& strips) {
  std::size_t n = 0;
  for (const auto& s : strips) n += s.size();
  std::vector<std::uint8_t> out(SF::kLineStripSize + n * SF::kNodeSize, 0);
  Head(out, SF::kLineStrip, name);
  auto* nodes = reinterpret_cast<SF::Node*>(out.data() + SF::kLineStripSize);
  int k = 0, segments = 0;
  float length = 0.0f;
  for (const auto& s : strips) {
    for (std::size_t j = 0; j < s.size(); ++j, ++k) {
      SF::Node& node = nodes[k];
      node.m_position[0] = s[j].x;
      node.m_position[1] = s[j].y;
      node.m_position[2] = s[j].z;
      node.m_normal[1] = 1.0f;
      node.m_Cmd = j == 0 ? SF::kCmdStart : SF::kCmdContinue;
      // The length sits on a strip's first node and is one byte, so a strip of 300 points stores
      // 255.
      node.m_StripLen = static_cast<std::uint8_t>(j == 0 ? (s.size() > 255 ? 255 : s.size()) : 0);
      node.m_ConnectNodeIndex = static_cast<std::int16_t>(k);
      if (j > 0) {
        // Segment `segments` ends here; node segments + 1 names it.
        nodes[segments + 1].m_ConnectNodeIndex = static_cast<std::int16_t>(k);
        // Measured only within a strip; the gap between two strips adds nothing.
        length += std::sqrt((s[j].x - s[j - 1].x) * (s[j].x - s[j - 1].x) + (s[j].y - s[j - 1].y) * (s[j].y - s[j - 1].y) +
                            (s[j].z - s[j - 1].z) * (s[j].z - s[j - 1].z));
        ++segments;
      }
    }
  }
  for (int j = segments + 1; j < k; ++j) nodes[j].m_ConnectNodeIndex = static_cast<std::int16_t>(j);
  if (k > 0) nodes[0].m_ConnectNodeIndex = static_cast<std::int16_t>(segments);
  auto& strip = *reinterpret_cast<SF::LineStrip*>(out.data());
  strip.m_fLength = length;
  strip.m_iNumNodes = static_cast<std::int32_t>(n);
  return out;
}

std::vector<std::uint8_t> WriteWaveShape(const std::string& name, float start, float end, float period,
                                         float amplitude) {
  std::vector<std::uint8_t> out(SF::kWaveSize, 0);
  Head(out, SF::kWave, name);
  auto& w = *reinterpret_cast<SF::Wave*>(out.data());
  Up(w.m_normal);
  w.m_fRangeStart = start;
  w.m_fRangeEnd = end;
  w.m_fPeriod = period;
  w.m_fAmplitude = amplitude;
  return out;
}

std::vector<std::uint8_t> WritePolarShape(const std::string& name, float period, float amplitude) {
  std::vector<std::uint8_t> out(SF::kPolarSize, 0);
  Head(out, SF::kPolar, name);
  auto& p = *reinterpret_cast<SF::Polar*>(out.data());
  Up(p.m_normal);
  p.m_fPeriod = period;
  p.m_fAmplitude = amplitude;
  return out;
}

// Behind the header each strip takes one word for its bone count and one for each hash. Strips {a,
// b} and {c} need 2 + 3 = 5 words, 20 bytes: 2, a, b, 1, c. An empty strip still writes its count
// of 0.
std::vector<std::uint8_t> WriteSkeletonShape(const std::string& name,
                                             const std::vector<std::vector<std::string>>& strips) {
  std::size_t bones = 0;
  for (const auto& s : strips) bones += s.size();
  std::vector<std::uint8_t> out(SF::kSkeletonSize + 4 * (strips.size() + bones), 0);
  Head(out, SF::kSkeleton, name);
  auto& sk = *reinterpret_cast<SF::Skeleton*>(out.data());
  sk.m_iNumStrips = static_cast<std::int32_t>(strips.size());
  sk.m_iNumBones = static_cast<std::int32_t>(bones);
  auto* w = reinterpret_cast<BE<std::uint32_t>*>(out.data() + SF::kSkeletonSize);
  std::size_t at = 0;
  for (const auto& s : strips) {
    w[at++] = static_cast<std::uint32_t>(s.size());
    for (const std::string& bone : s) w[at++] = TULM::Common::HashString_SDBM(bone.c_str());
  }
  return out;
}

}  // namespace quillmoor::writers
