/*
 * Keeps a street map bound in place and follows a position along its graph, so that the street
 * underfoot and the one crossing ahead can be given as name hashes. A load binds the map only
 * after all of it has been checked. The tracked segment is a pair of node indices: Init picks the
 * pair and hashes the names, Update moves it to a neighbouring segment, and Gets turns it into
 * hashes using the position those two last stored. Init has to come first after a bind, since
 * until then the pair is node 0 twice and name hashes read as 0.
 */
#include "modules/hud/street_map_handler.h"

#include <cmath>

#include "foundation/hash.h"
#include "platform/debug/debug_channel.h"

namespace TULM {

namespace {

using StreetMapFormat::kEmptyStreet;
using StreetMapFormat::kLinkCount;

float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZwV3d Sub(const ZwV3d& a, const ZwV3d& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// The smallest squared distance searches start from.
constexpr float kInitBest = 1e10f;
// 1e8 is 10,000 units squared: FindNearestStreet finds nothing when the closest segment is that
// far away or farther.
constexpr float kStreetBest = 1e8f;

}  // namespace

StreetMapHandler::StreetMapHandler() { AddHandledResourceType(StreetMapFormat::kResourceType, 0, 2); }

StreetMapHandler::~StreetMapHandler() = default;

// The pointer returned is the one BindMap keeps reading from, so the bytes must stay in place
// until UnloadResource.
void* StreetMapHandler::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(nullptr, KZ::TagValuePair{}, 0);
  if (data == nullptr) {
    ReportChannel().Print("StreetMapHandler: no memory for a street map of %u bytes\n", info.m_dataSize);
    return nullptr;
  }
  if (!BindMap(data, info.m_dataSize)) {
    if (info.HoldsData()) info.ReleaseResourceData();
    return nullptr;
  }
  return data;
}

void StreetMapHandler::UnloadResource(CResourceUnloadInfo& info) { ForgetMap(info.m_pData); }

// Members change only after the check has passed, so a refused map leaves the earlier one in use.
bool StreetMapHandler::BindMap(const void* data, std::size_t size) {
  char error[128] = "";
  if (!StreetMapFormat::Validate(data, size, error, sizeof error)) {
    ReportChannel().Print("StreetMapHandler: street map refused: %s\n", error);
    return false;
  }
  const auto* bytes = static_cast<const unsigned char*>(data);
  m_Header = static_cast<const StreetMapFormat::Header*>(data);
  m_Node = reinterpret_cast<const StreetMapNode*>(bytes + m_Header->nodeOffset.get());
  m_StreetTags = reinterpret_cast<const char*>(bytes + m_Header->nameOffset.get());
  // A new map has new names and nodes: hash them again and start tracking afresh.
  m_StreetNames = nullptr;
  // Node 0 is in range for any map that has nodes, so Update can read the pair even before Init.
  m_NearestStreetN1Index = 0;
  m_NearestStreetN2Index = 0;
  return true;
}

void StreetMapHandler::ForgetMap(const void* data) {
  // The header sits at the start of the bytes, so it identifies the map. Unloading an older map
  // after a newer one was bound changes nothing.
  if (data == nullptr || data != m_Header) return;
  m_Header = nullptr;
  m_Node = nullptr;
  m_StreetTags = nullptr;
  m_StreetNames = nullptr;
  m_NearestStreetN1Index = 0;
  m_NearestStreetN2Index = 0;
}

const char* StreetMapHandler::GetStreetName(std::int32_t i) const {
  if (m_Header == nullptr || i < 0 || i >= GetNameCount()) return nullptr;
  return StreetMapFormat::NameAt(m_Header, i);
}

std::uint32_t StreetMapHandler::StreetHashOf(std::uint32_t streetIndex) const {
  if (m_StreetNames == nullptr || streetIndex >= static_cast<std::uint32_t>(GetNameCount())) return 0;
  return m_StreetNames[streetIndex];
}

float StreetMapHandler::GetX(std::int32_t node) const {
  return static_cast<float>(StreetMapFormat::Unpack(m_Node[node]).x) * m_Header->scalex.get();
}

// Either output may be null. Stored values are integer steps times the header's scale: a raw x of
// -200 with a scalex of 0.5 gives -100. The node index is not checked here, and a map must be
// bound.
void StreetMapHandler::GetXYZW(ZwV3d* position, float* halfWidth, std::int32_t node) const {
  const StreetMapFormat::NodeFields f = StreetMapFormat::Unpack(m_Node[node]);
  if (position != nullptr) {
    position->x = static_cast<float>(f.x) * m_Header->scalex.get();
    position->y = static_cast<float>(f.y) * m_Header->scaley.get();
    position->z = static_cast<float>(f.z) * m_Header->scalez.get();
  }
  if (halfWidth != nullptr) *halfWidth = static_cast<float>(f.w) * m_Header->scalew.get();
}

ZwV3d StreetMapHandler::NodePosition(std::int32_t node) const {
  ZwV3d p;
  GetXYZW(&p, nullptr, node);
  return p;
}

// An unusable link has only its street set to empty; its node index keeps the raw value, so
// callers must test StreetIndex before using NextNodeIndex.
void StreetMapHandler::getLinkData(StreetMapNodeLink links[kLinkCount], const StreetMapNode* node) const {
  const StreetMapFormat::NodeFields f = StreetMapFormat::Unpack(*node);
  const auto nodes = static_cast<std::uint32_t>(GetNodeCount());
  const auto names = static_cast<std::uint32_t>(GetNameCount());
  for (int i = 0; i < kLinkCount; ++i) {
    links[i] = f.links[i];
    if (links[i].NextNodeIndex >= nodes || links[i].StreetIndex >= names) links[i].StreetIndex = kEmptyStreet;
  }
}

float StreetMapHandler::SqDistToNode(std::int32_t node, const ZwV3d* point) const {
  const ZwV3d d = Sub(NodePosition(node), *point);
  return Dot(d, d);
}

// Projects the point on the segment and clamps to its ends. For a (0,0,0), b (10,0,0) and point
// (4,0,3), c1 is 40, c2 is 100 and t is 0.4, so the result is 9. When a equals b, c1 is 0 and the
// first return avoids dividing by zero.
float StreetMapHandler::SqDistPointToLine(const ZwV3d* point, const ZwV3d* a, const ZwV3d* b) {
  const ZwV3d v = Sub(*b, *a);
  const ZwV3d w = Sub(*point, *a);
  const float c1 = Dot(w, v);
  if (c1 <= 0.0f) return Dot(w, w);
  const float c2 = Dot(v, v);
  if (c2 <= c1) {
    const ZwV3d e = Sub(*point, *b);
    return Dot(e, e);
  }
  const float t = c1 / c2;
  const ZwV3d onLine{a->x + t * v.x - point->x, a->y + t * v.y - point->y, a->z + t * v.z - point->z};
  return Dot(onLine, onLine);
}

// The direction runs from b to a: a (3,0,4) and b (0,0,0) give (0.6, 0, 0.8).
void StreetMapHandler::GetUnitVector(ZwV3d* out, const ZwV3d* a, const ZwV3d* b) {
  const ZwV3d d = Sub(*a, *b);
  const float length = std::sqrt(Dot(d, d));
  // Two equal points have no direction.
  if (length <= 0.0f) {
    *out = {0.0f, 0.0f, 0.0f};
    return;
  }
  *out = {d.x / length, d.y / length, d.z / length};
}

// Two binary searches narrow the nodes to an X window, then true distances pick the nearest. This
// relies on the nodes being sorted by X, which Validate checks.
void StreetMapHandler::findNearestNode() {
  m_NearestStreetN1Index = 0;
  const std::int32_t count = GetNodeCount();
  if (count == 0) return;
  if (count == 1) {
    m_NearestStreetN2Index = 0;
    return;
  }
  // Returns the last index probed, which may lie on either side of t. With X at 0, 10, 20, 30 and
  // t 15 it probes 1, then 2, and returns 2.
  const auto search = [&](float t) {
    std::int32_t lo = 0, hi = count - 1, found = 0;
    while (hi - lo > 1) {
      const std::int32_t mid = (lo + hi) / 2;
      found = mid;
      const float x = GetX(mid);
      if (x == t) break;
      if (t < x) {
        hi = mid;
      } else {
        lo = mid;
      }
    }
    return found;
  };
  const std::int32_t start = search(m_marker.x - kNodeWindow);
  const std::int32_t end = search(m_marker.x + kNodeWindow);
  m_NearestStreetN1Index = start;
  float best = SqDistToNode(start, &m_marker);
  for (std::int32_t i = start; i <= end; ++i) {
    if (i == m_NearestStreetN1Index) continue;
    const float d = SqDistToNode(i, &m_marker);
    if (best > d) {
      m_NearestStreetN1Index = i;
      best = d;
    }
  }
}

bool StreetMapHandler::Init(const ZwV3d* position) {
  m_marker = *position;
  if (m_Header == nullptr) return false;
  // Done once per bound map: the pointer marks the hashes as filled. Validate's limit of 256 names
  // keeps i inside m_StreetHash.
  if (m_StreetNames == nullptr) {
    for (std::int32_t i = 0; i < GetNameCount(); ++i) m_StreetHash[i] = Common::HashString_SDBM(GetStreetName(i));
    m_StreetNames = m_StreetHash;
  }
  if (GetNodeCount() == 0) return true;
  findNearestNode();
  const std::int32_t n1 = m_NearestStreetN1Index;
  const ZwV3d a = NodePosition(n1);
  StreetMapNodeLink links[kLinkCount];
  getLinkData(links, &m_Node[n1]);
  float best = kInitBest;
  for (const StreetMapNodeLink& link : links) {
    if (link.StreetIndex == kEmptyStreet) continue;
    const ZwV3d b = NodePosition(static_cast<std::int32_t>(link.NextNodeIndex));
    const float d = SqDistPointToLine(position, &a, &b);
    if (best > d) {
      best = d;
      m_NearestStreetN2Index = static_cast<std::int32_t>(link.NextNodeIndex);
    }
  }
  float w = 0.0f;
  GetXYZW(nullptr, &w, n1);
  // The nearest node need not be an end of the nearest segment, for instance when a long one
  // passes close by. So if the best link is not within the node's half width (best 49 against a
  // width of 6, squared 36), all segments are searched.
  if (!(best < w * w)) {
    std::int32_t first = 0, second = 0;
    if (FindNearestStreet(&first, &second)) {
      m_NearestStreetN1Index = second;
      m_NearestStreetN2Index = first;
    }
  }
  return true;
}

// Tests a segment from its lower-numbered end, so b.x is not below a.x in the sorted array. The
// outputs are written only when something is found.
bool StreetMapHandler::FindNearestStreet(std::int32_t* first, std::int32_t* second) {
  if (m_Header == nullptr) return false;
  float best = kStreetBest;
  bool found = false;
  const ZwV3d& m = m_marker;
  for (std::int32_t i = 0; i < GetNodeCount(); ++i) {
    StreetMapNodeLink links[kLinkCount];
    getLinkData(links, &m_Node[i]);
    const ZwV3d a = NodePosition(i);
    for (const StreetMapNodeLink& link : links) {
      const auto next = static_cast<std::int32_t>(link.NextNodeIndex);
      if (link.StreetIndex == kEmptyStreet || next < i) continue;
      const ZwV3d b = NodePosition(next);
      if (a.x < m.x) {
        if (m.x - b.x > kStreetWindow) continue;
      } else if (a.x - m.x > kStreetWindow) {
        // The links of a node share a, so a start too far to the right rules out the rest of them
        // too.
        break;
      }
      const float zMin = std::fmin(a.z, b.z), zMax = std::fmax(a.z, b.z);
      if (m.z < zMin - kStreetWindow || m.z > zMax + kStreetWindow) continue;
      const float d = SqDistPointToLine(&m, &a, &b);
      if (best > d) {
        best = d;
        *first = i;
        *second = next;
        found = true;
      }
    }
  }
  return found;
}

// Moves at most one segment per call, so a jump in position needs Init instead.
bool StreetMapHandler::Update(const ZwV3d* position) {
  m_marker = *position;
  if (m_Header == nullptr || GetNodeCount() == 0) return false;
  const std::int32_t n1 = m_NearestStreetN1Index, n2 = m_NearestStreetN2Index;
  const ZwV3d p1 = NodePosition(n1), p2 = NodePosition(n2);
  float best = SqDistPointToLine(position, &p1, &p2);
  bool moved = false;
  std::int32_t newN1 = n1, newN2 = n2;
  // Each end's other links; a candidate must be nearer by the margin.
  const auto consider = [&](std::int32_t end, const ZwV3d& endPos, std::int32_t other) {
    StreetMapNodeLink links[kLinkCount];
    getLinkData(links, &m_Node[end]);
    for (const StreetMapNodeLink& link : links) {
      const auto next = static_cast<std::int32_t>(link.NextNodeIndex);
      if (link.StreetIndex == kEmptyStreet || next == other) continue;
      const ZwV3d q = NodePosition(next);
      const float d = SqDistPointToLine(position, &endPos, &q);
      // The margin stops the pair flickering between two segments about equally near: with best at
      // 20, a candidate must be below 19.
      if (best > d + kSwitchMargin) {
        best = d;
        newN1 = next;
        newN2 = end;
        moved = true;
      }
    }
  };
  // Both calls look from the old pair, since the new one is stored only after them.
  consider(n1, p1, n2);
  consider(n2, p2, n1);
  if (moved) {
    m_NearestStreetN1Index = newN1;
    m_NearestStreetN2Index = newN2;
  }
  return moved;
}

void StreetMapHandler::Gets(std::uint32_t& street, std::uint32_t& crossStreet, const ZwV3d* facing) {
  street = 0;
  crossStreet = 0;
  if (m_Header == nullptr || GetNodeCount() == 0) return;
  const std::int32_t n1 = m_NearestStreetN1Index, n2 = m_NearestStreetN2Index;
  ZwV3d p1, p2;
  float w = 0.0f;
  GetXYZW(&p1, &w, n1);
  GetXYZW(&p2, nullptr, n2);
  // Beyond the half width the street stays 0, but a cross street is still looked for.
  if (SqDistPointToLine(&m_marker, &p1, &p2) < w * w) {
    StreetMapNodeLink links[kLinkCount];
    getLinkData(links, &m_Node[n1]);
    for (const StreetMapNodeLink& link : links) {
      if (link.StreetIndex != kEmptyStreet && static_cast<std::int32_t>(link.NextNodeIndex) == n2) {
        street = StreetHashOf(link.StreetIndex);
        break;
      }
    }
  }
  ZwV3d u;
  GetUnitVector(&u, &p1, &m_marker);
  // u points from the marker to n1. Standing exactly on n1 gives a zero vector, so n2 then counts
  // as ahead.
  const bool n1Ahead = Dot(u, *facing) > 0.0f;
  const std::int32_t ahead = n1Ahead ? n1 : n2, behind = n1Ahead ? n2 : n1;
  const ZwV3d aheadPos = n1Ahead ? p1 : p2;
  const ZwV3d toAhead = Sub(aheadPos, m_marker);
  if (Dot(toAhead, toAhead) >= kCrossStreetRangeSq) return;
  StreetMapNodeLink links[kLinkCount];
  getLinkData(links, &m_Node[ahead]);
  // The link most nearly square to the facing wins: 0.1 beats 0.9, and the absolute value treats
  // left and right alike. With a unit facing, a link exactly along it is not taken.
  float bestDot = 1.0f;
  for (const StreetMapNodeLink& link : links) {
    const auto next = static_cast<std::int32_t>(link.NextNodeIndex);
    if (link.StreetIndex == kEmptyStreet || next == behind) continue;
    const ZwV3d q = NodePosition(next);
    ZwV3d v;
    GetUnitVector(&v, &aheadPos, &q);
    const float d = std::fabs(Dot(v, *facing));
    if (d < bestDot) {
      bestDot = d;
      crossStreet = StreetHashOf(link.StreetIndex);
    }
  }
}

}  // namespace TULM
