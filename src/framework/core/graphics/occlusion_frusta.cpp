// Occlusion frusta per view: the occluders a view's candidate list names are
// sorted inverted first, then near to far, and each builds the planes that
// bound what it hides from the eye, unless nearer frusta hide it already.
// Frusta and planes live in the manager's scratch block, whose plane room is
// the console's (3328 bytes less 12 per frustum slot reserved).
#include "framework/core/graphics/occlusion_frusta.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "framework/core/kd_tree.h"
#include "framework/core/graphics/occluder_table_format.h"
#include "foundation/work_split.h"

namespace TULM::Framework::Modules {

namespace {

namespace F = OccluderTableFormat;

constexpr float kSlabSlack = 0.001f;
constexpr int kInsideRegion = 13;
constexpr std::uint32_t kMaxPairs = 48;
constexpr std::uint32_t kMaxFrontFaces = 64;
constexpr std::uint32_t kMaxSilhouetteEdges = 32;
constexpr std::uint32_t kMaxInteriorEdges = 96;
constexpr float kCapSearchStart = -10.0f;

constexpr std::int8_t siSilhouetteIndices[27][6] = {
    {1, 5, 4, 6, 2, 3},     {5, 4, 0, 2, 3, 1},     {5, 4, 0, 2, 3, 7},  {3, 1, 0, 4, 6, 2},
    {3, 1, 0, 2, -1, 2},    {0, 2, 3, 7, 5, 1},     {3, 1, 0, 4, 6, 7},  {6, 7, 3, 1, 0, 2},
    {7, 5, 1, 0, 2, 6},     {6, 2, 0, 1, 5, 4},     {0, 1, 5, 4, -1, 4}, {3, 7, 5, 4, 0, 1},
    {2, 0, 4, 6, -1, 6},    {-1, -1, -1, -1, -1, -1}, {7, 5, 1, 3, -1, 3}, {0, 4, 6, 7, 3, 2},
    {3, 2, 6, 7, -1, 7},    {5, 1, 3, 2, 6, 7},     {0, 1, 5, 7, 6, 2},  {0, 1, 5, 7, 6, 4},
    {4, 0, 1, 3, 7, 6},     {5, 7, 6, 2, 0, 4},     {6, 4, 5, 7, -1, 7}, {6, 4, 5, 1, 3, 7},
    {2, 0, 4, 5, 7, 3},     {3, 2, 6, 4, 5, 7},     {6, 4, 5, 1, 3, 2},
};
// For face bit i, the region from which that face alone is seen.
constexpr int siSilhouetteFaceIndices[6] = {4, 22, 16, 10, 14, 12};

struct Vec {
  float v[4];
};

float Dot3(const float* a, const float* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
float PlaneValue(const float plane[4], const float* p) { return Dot3(plane, p) + plane[3]; }

void SetPlane(float out[4], const float n[3], float d) {
  out[0] = n[0];
  out[1] = n[1];
  out[2] = n[2];
  out[3] = d;
}

// Where the next planes go. Room is counted as on the console: the frustum
// slots reserved take 12 bytes each, every plane 16.
struct PlaneCursor {
  float* next;
  std::size_t consoleBytes;

  bool Fits(std::uint32_t planes) const {
    return consoleBytes + std::size_t{16} * planes <= OccluderMgr::kScratchBytes;
  }
  void Advance(std::uint32_t planes) {
    next += 4 * planes;
    consoleBytes += std::size_t{16} * planes;
  }
};

void GetAABBoxVertexFromIndex(const OccluderAABB& box, int index, float out[4]) {
  out[0] = (index & 1) != 0 ? box.m_max[0] : box.m_min[0];
  out[1] = (index & 2) != 0 ? box.m_max[1] : box.m_min[1];
  out[2] = (index & 4) != 0 ? box.m_max[2] : box.m_min[2];
  out[3] = 0.0f;
}

void GetOOBBoxVertexFromIndex(const OccluderOOBB& box, int index, float out[4]) {
  for (int c = 0; c < 3; ++c) {
    float v = box.xfrm[3][c];
    for (int i = 0; i < 3; ++i) v += ((index >> i) & 1 ? 1.0f : -1.0f) * box.hsze[i] * box.xfrm[i][c];
    out[c] = v;
  }
  out[3] = 0.0f;
}

// The view plane through the eye along the camera's at axis, and the sign
// bits of its normal (the index of the box corner nearest along it).
void ClassifyMinVertForViewPlane(const ZwMatrix& view, float plane[4], int& mask) {
  const float n[3] = {view.at.x, view.at.y, view.at.z};
  const float pos[3] = {view.pos.x, view.pos.y, view.pos.z};
  SetPlane(plane, n, -Dot3(n, pos));
  mask = (std::signbit(n[0]) ? 1 : 0) | (std::signbit(n[1]) ? 2 : 0) | (std::signbit(n[2]) ? 4 : 0);
}

void InsertOccluderToSortedList(OccluderSortRecord* records, std::uint32_t& n, const Occluder* occluder,
                                const float viewPlane[4], int mask) {
  float corner[4];
  GetAABBoxVertexFromIndex(occluder->aabb, mask, corner);
  const float z = PlaneValue(viewPlane, corner);
  if (occluder->bInverted != 0 && z > 0.0f) return;
  if (z < 0.0f) {
    GetAABBoxVertexFromIndex(occluder->aabb, ~mask & 7, corner);
    if (PlaneValue(viewPlane, corner) < 0.0f) return;  // wholly behind the eye
  }
  if (n < OccluderMgr::kMaxSortRecords) records[n++] = OccluderSortRecord{occluder, z};
}

bool OccluderSortRecordPredicate(const OccluderSortRecord& a, const OccluderSortRecord& b) {
  const bool ai = a.pOccluder->bInverted != 0, bi = b.pOccluder->bInverted != 0;
  if (ai != bi) return ai;
  return a.zdist < b.zdist;
}

// Insertion sort: at most 32 records, and any float (even NaN) keeps it finite.
void SortRecords(OccluderSortRecord* records, std::uint32_t n) {
  for (std::uint32_t i = 1; i < n; ++i) {
    const OccluderSortRecord r = records[i];
    std::uint32_t j = i;
    for (; j > 0 && OccluderSortRecordPredicate(r, records[j - 1]); --j) records[j] = records[j - 1];
    records[j] = r;
  }
}

bool TestAABoxCulledFromView(const OccluderAABB& box, const ZwCamera* camera) {
  for (int p = 1; p < 6; ++p) {
    const ZwPlane& cp = camera->frustumPlanes[p].plane;
    const float inward[4] = {-cp.normal.x, -cp.normal.y, -cp.normal.z, cp.distance};
    if (TestAABBoxRelationToPlane(inward, box.m_min, box.m_max) == 0) return true;
  }
  return false;
}

bool TestOOBoxCulledFromView(const OccluderOOBB& box, const ZwCamera* camera) {
  for (int p = 1; p < 6; ++p) {
    const ZwPlane& cp = camera->frustumPlanes[p].plane;
    const float inward[4] = {-cp.normal.x, -cp.normal.y, -cp.normal.z, cp.distance};
    if (TestOOBBoxRelationToPlane(inward, box.xfrm, box.irot, box.hsze) == 0) return true;
  }
  return false;
}

bool TestAABBoxInsideAABBox(const float* min, const float* max, const OccluderAABB& box) {
  for (int i = 0; i < 3; ++i) {
    if (!(min[i] > box.m_min[i] && max[i] < box.m_max[i])) return false;
  }
  return true;
}

// The oriented box's six face planes, normals pointing inward.
void InwardFacePlanes(const OccluderOOBB& box, float planes[6][4]) {
  for (int i = 0; i < 3; ++i) {
    const float* axis = box.xfrm[i];
    const float c = Dot3(axis, box.xfrm[3]);
    const float neg[3] = {-axis[0], -axis[1], -axis[2]};
    SetPlane(planes[2 * i], axis, -c + box.hsze[i]);
    SetPlane(planes[2 * i + 1], neg, c + box.hsze[i]);
  }
}

bool TestAABBoxInsideOOBBox(const float* min, const float* max, const OccluderOOBB& box) {
  float planes[6][4];
  InwardFacePlanes(box, planes);
  for (const auto& p : planes) {
    if (TestAABBoxRelationToPlane(p, min, max) != 1) return false;
  }
  return true;
}

bool TestOOBBoxInsideOOBBox(const OccluderOOBB& inner, const OccluderOOBB& box) {
  float planes[6][4];
  InwardFacePlanes(box, planes);
  for (const auto& p : planes) {
    if (TestOOBBoxRelationToPlane(p, inner.xfrm, inner.irot, inner.hsze) != 1) return false;
  }
  return true;
}

bool TestAABBoxInsideBoxOccluder(const OccluderAABB& box, const Occluder* occluder) {
  switch (occluder->type) {
    case F::kTypeAABox: return TestAABBoxInsideAABBox(box.m_min, box.m_max, occluder->aabb);
    case F::kTypeOOBox:
      return TestAABBoxInsideOOBBox(box.m_min, box.m_max, static_cast<const OrientedBoxOccluder*>(occluder)->oobb);
    default: return false;
  }
}

bool TestOOBBoxInsideBoxOccluder(const OccluderOOBB& box, const OccluderAABB& bounds, const Occluder* occluder) {
  switch (occluder->type) {
    case F::kTypeAABox: return TestAABBoxInsideAABBox(bounds.m_min, bounds.m_max, occluder->aabb);
    case F::kTypeOOBox: return TestOOBBoxInsideOOBBox(box, static_cast<const OrientedBoxOccluder*>(occluder)->oobb);
    default: return false;
  }
}

// relation(plane) is the box's side of one plane, behind(planes, n) whether
// it lies wholly on the negative side of all n.
template <typename Relation, typename Behind, typename Outside, typename Inside>
bool TestForOcclusion(const OcclusionFrustum* frusta, unsigned int count, const Occluder* self, Relation relation,
                      Behind behind, Outside outside, Inside inside) {
  for (unsigned int f = 0; f < count; ++f) {
    const OcclusionFrustum& fr = frusta[f];
    const Occluder* gen = fr.mp_genOccluder;
    if (gen == self) continue;
    if (gen->bInverted != 0) {
      const int t = outside(gen);
      if (t == 2) return true;
      if (t == 1) {
        for (std::uint32_t p = 0; p < fr.m_numPlanes; ++p) {
          if (relation(fr.mp_planeEqns + 4 * p) == 1) return true;
        }
      }
      continue;
    }
    if (gen->bShowContainedObjects != 0 && inside(gen)) continue;
    if (behind(fr.mp_planeEqns, fr.m_numPlanes)) return true;
  }
  return false;
}

// The frusta of the view last built, their planes laid out for the box
// tests: four planes a group as x, y, z and w columns and their magnitudes,
// so that a box meets four planes with no shuffling. A plain frustum hides
// a box that lies wholly behind all its planes; the others (inverted
// occluders, occluders that show what they contain, frusta of more planes
// than a layout holds) go through the one-frustum test. Each plane's
// arithmetic is BoxExtent::WhollyBehindAll's, so the answers are the same.
constexpr std::uint32_t kPlaneGroups = 8;

struct FrustumLayout {
  __m128 x[kPlaneGroups], y[kPlaneGroups], z[kPlaneGroups], w[kPlaneGroups];
  __m128 ax[kPlaneGroups], ay[kPlaneGroups], az[kPlaneGroups], aw[kPlaneGroups];  // |x| ... |w|
  const Occluder* gen;
  std::uint32_t groups;
  int lastWanted;  // the planes of the last group
  bool plain;
  bool finiteW;  // every plane's w is finite: |w| x 0 adds nothing
};

// Most frusta leave most boxes in front of one or two of their planes, so
// a box first meets the two planes of each plain frustum that cut most of
// the view away, four frusta at once (one frustum a lane), and only the
// frusta behind both of whose planes it lies go through their whole test.
// A lane's arithmetic is that plane's in BehindLayout, so a frustum passed
// over here would have turned the box away there too.
constexpr std::uint32_t kKeyPlanes = 2;
constexpr std::uint32_t kFrustumQuads = (OccluderMgr::kMaxFrusta + 3) / 4;
constexpr std::uint32_t kRecentHiders = 4;
constexpr std::uint32_t kFirstRecentHiders = 0x03020100u;  // frusta 0 to 3, distinct

struct FrustumQuad {
  __m128 x[kKeyPlanes], y[kKeyPlanes], z[kKeyPlanes], w[kKeyPlanes];
  __m128 ax[kKeyPlanes], ay[kKeyPlanes], az[kKeyPlanes], aw[kKeyPlanes];
  int screened;  // the lanes of plain frusta
  int always;    // the lanes of the other frusta, tested whole
};

struct ViewLayout {
  const OcclusionFrustum* frusta = nullptr;  // null while none is valid
  unsigned int count = 0;
  unsigned int quads = 0;
  FrustumLayout layouts[OccluderMgr::kMaxFrusta];
  FrustumQuad quad[kFrustumQuads];
  // The plain frusta that hid boxes last, a byte each, the latest in the
  // low byte: boxes near one another, and the many far ones behind the
  // nearest occluders, are often hidden by the same few frusta, so those
  // are tried first. Only which frustum is asked first depends on them,
  // never the answer.
  std::atomic<std::uint32_t> recentHiders{0};
};

ViewLayout sViewLayout;

// The planes that turn away most points of a coarse sample of the view
// (its centre and four points off it, near and far), best first. Which
// planes they are only decides how soon a box is turned away.
void ChooseKeyPlanes(const OcclusionFrustum& fr, const ZwMatrix& view, std::uint32_t key[kKeyPlanes]) {
  constexpr float kOffsets[5][2] = {{0.0f, 0.0f}, {-0.5f, -0.3f}, {0.5f, -0.3f}, {-0.5f, 0.3f}, {0.5f, 0.3f}};
  constexpr float kDepths[2] = {15.0f, 80.0f};
  float samples[10][3];
  for (int i = 0; i < 10; ++i) {
    const float* o = kOffsets[i / 2];
    const float d = kDepths[i % 2];
    samples[i][0] = view.pos.x + d * (view.at.x + o[0] * view.right.x + o[1] * view.up.x);
    samples[i][1] = view.pos.y + d * (view.at.y + o[0] * view.right.y + o[1] * view.up.y);
    samples[i][2] = view.pos.z + d * (view.at.z + o[0] * view.right.z + o[1] * view.up.z);
  }
  int best[kKeyPlanes] = {-1, -1};
  for (std::uint32_t k = 0; k < kKeyPlanes; ++k) key[k] = 0;
  for (std::uint32_t p = 0; p < fr.m_numPlanes; ++p) {
    int away = 0;
    for (const float* q : samples) away += PlaneValue(fr.mp_planeEqns + 4 * p, q) > 0.0f ? 1 : 0;
    if (away > best[0]) {
      best[1] = best[0];
      key[1] = key[0];
      best[0] = away;
      key[0] = p;
    } else if (away > best[1]) {
      best[1] = away;
      key[1] = p;
    }
  }
  if (best[1] < 0) key[1] = key[0];
}

void BuildViewLayout(const OcclusionFrustum* frusta, unsigned int count, const ZwMatrix& view) {
  sViewLayout.frusta = nullptr;
  if (frusta == nullptr || count == 0 || count > OccluderMgr::kMaxFrusta) return;
  const __m128 sign = _mm_set1_ps(-0.0f);
  float keys[kFrustumQuads][kKeyPlanes][4][4] = {};  // quad, key plane, column, lane
  sViewLayout.quads = (count + 3u) / 4u;
  for (unsigned int q = 0; q < sViewLayout.quads; ++q) {
    sViewLayout.quad[q].screened = 0;
    sViewLayout.quad[q].always = 0;
  }
  for (unsigned int f = 0; f < count; ++f) {
    const OcclusionFrustum& fr = frusta[f];
    FrustumLayout& l = sViewLayout.layouts[f];
    FrustumQuad& quad = sViewLayout.quad[f / 4];
    const int lane = 1 << (f % 4);
    l.gen = fr.mp_genOccluder;
    l.plain = l.gen != nullptr && l.gen->bInverted == 0 && l.gen->bShowContainedObjects == 0 &&
              fr.m_numPlanes <= 4 * kPlaneGroups;
    l.groups = 0;
    l.lastWanted = 0xF;
    l.finiteW = true;
    if (!l.plain || fr.m_numPlanes == 0) {
      quad.always |= lane;
      if (!l.plain) continue;
    } else {
      quad.screened |= lane;
      std::uint32_t key[kKeyPlanes];
      ChooseKeyPlanes(fr, view, key);
      for (std::uint32_t k = 0; k < kKeyPlanes; ++k)
        for (int c = 0; c < 4; ++c) keys[f / 4][k][c][f % 4] = fr.mp_planeEqns[4 * key[k] + c];
    }
    l.groups = (fr.m_numPlanes + 3u) / 4u;
    for (std::uint32_t g = 0; g < l.groups; ++g) {
      const std::uint32_t n = std::min<std::uint32_t>(fr.m_numPlanes - 4 * g, 4);
      float columns[4][4] = {};
      for (std::uint32_t k = 0; k < n; ++k) {
        for (int c = 0; c < 4; ++c) columns[c][k] = fr.mp_planeEqns[4 * (4 * g + k) + c];
        l.finiteW = l.finiteW && std::isfinite(columns[3][k]);
      }
      if (g + 1 == l.groups) l.lastWanted = (1 << n) - 1;
      l.x[g] = _mm_loadu_ps(columns[0]);
      l.y[g] = _mm_loadu_ps(columns[1]);
      l.z[g] = _mm_loadu_ps(columns[2]);
      l.w[g] = _mm_loadu_ps(columns[3]);
      l.ax[g] = _mm_andnot_ps(sign, l.x[g]);
      l.ay[g] = _mm_andnot_ps(sign, l.y[g]);
      l.az[g] = _mm_andnot_ps(sign, l.z[g]);
      l.aw[g] = _mm_andnot_ps(sign, l.w[g]);
    }
  }
  for (unsigned int q = 0; q < sViewLayout.quads; ++q) {
    FrustumQuad& quad = sViewLayout.quad[q];
    for (std::uint32_t k = 0; k < kKeyPlanes; ++k) {
      quad.x[k] = _mm_loadu_ps(keys[q][k][0]);
      quad.y[k] = _mm_loadu_ps(keys[q][k][1]);
      quad.z[k] = _mm_loadu_ps(keys[q][k][2]);
      quad.w[k] = _mm_loadu_ps(keys[q][k][3]);
      quad.ax[k] = _mm_andnot_ps(sign, quad.x[k]);
      quad.ay[k] = _mm_andnot_ps(sign, quad.y[k]);
      quad.az[k] = _mm_andnot_ps(sign, quad.z[k]);
      quad.aw[k] = _mm_andnot_ps(sign, quad.w[k]);
    }
  }
  sViewLayout.recentHiders.store(kFirstRecentHiders, std::memory_order_relaxed);
  sViewLayout.frusta = frusta;
  sViewLayout.count = count;
}

// The lanes of a quad's frusta behind whose key planes the box lies. The w
// term is always added: where BehindLayout leaves it out (h3 0, w finite)
// it changes the radius at most in the sign of a zero, which neither
// comparison with 0 sees.
int BehindKeyPlanes(const FrustumQuad& q, const __m128 h[4], const __m128 c[3]) {
  const __m128 zero = _mm_setzero_ps();
  int behind = 0xF;
  for (std::uint32_t k = 0; k < kKeyPlanes; ++k) {
    __m128 r = _mm_mul_ps(q.ax[k], h[0]);
    r = _mm_add_ps(r, _mm_mul_ps(q.ay[k], h[1]));
    r = _mm_add_ps(r, _mm_mul_ps(q.az[k], h[2]));
    r = _mm_add_ps(r, _mm_mul_ps(q.aw[k], h[3]));
    __m128 s = _mm_add_ps(_mm_mul_ps(q.x[k], c[0]), _mm_mul_ps(q.y[k], c[1]));
    s = _mm_add_ps(_mm_add_ps(s, _mm_mul_ps(q.z[k], c[2])), q.w[k]);
    const __m128 a = _mm_sub_ps(r, s);
    const __m128 b = _mm_add_ps(r, s);
    behind &= _mm_movemask_ps(_mm_andnot_ps(_mm_cmpgt_ps(b, zero), _mm_cmpgt_ps(a, zero)));
  }
  return behind;
}

// Whether the box lies wholly behind all of a plain frustum's planes.
// WhollyBehindAll's radius starts from 0 + |x| h0: a sum that differs from
// |x| h0 at most in the sign of a zero, as does leaving out |w| h3 when h3
// is 0 and w finite, and neither comparison with 0 sees the sign of a zero.
template <bool kWTerm>
bool BehindLayout(const FrustumLayout& l, const __m128 h[4], const __m128 c[3]) {
  const __m128 zero = _mm_setzero_ps();
  for (std::uint32_t g = 0; g < l.groups; ++g) {
    __m128 r = _mm_mul_ps(l.ax[g], h[0]);
    r = _mm_add_ps(r, _mm_mul_ps(l.ay[g], h[1]));
    r = _mm_add_ps(r, _mm_mul_ps(l.az[g], h[2]));
    if (kWTerm) r = _mm_add_ps(r, _mm_mul_ps(l.aw[g], h[3]));
    __m128 s = _mm_add_ps(_mm_mul_ps(l.x[g], c[0]), _mm_mul_ps(l.y[g], c[1]));
    s = _mm_add_ps(_mm_add_ps(s, _mm_mul_ps(l.z[g], c[2])), l.w[g]);
    const __m128 a = _mm_sub_ps(r, s);
    const __m128 b = _mm_add_ps(r, s);
    const int behind = _mm_movemask_ps(_mm_andnot_ps(_mm_cmpgt_ps(b, zero), _mm_cmpgt_ps(a, zero)));
    const int wanted = g + 1 == l.groups ? l.lastWanted : 0xF;
    if ((behind & wanted) != wanted) return false;
  }
  return true;
}

void AddSilhouettePlane(float plane[4], const float* prev, const float* cur, const float* eye) {
  const float a[3] = {cur[0] - prev[0], cur[1] - prev[1], cur[2] - prev[2]};
  const float b[3] = {eye[0] - prev[0], eye[1] - prev[1], eye[2] - prev[2]};
  float n[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  const float len = std::sqrt(Dot3(n, n));
  // An eye on the edge's line gives no direction: the plane stays zero and hides nothing.
  if (len > 0.0f) {
    for (float& c : n) c /= len;
  }
  SetPlane(plane, n, -Dot3(n, cur));
}

void PutVerticalBoxPlanesFirst(float* planes, int region) {
  const int inSlab = region % 9;
  if (inSlab < 3 || inSlab > 5) return;
  const int other = siSilhouetteIndices[region][4] != -1 ? 3 : 2;
  float tmp[4];
  std::memcpy(tmp, planes + 4, sizeof tmp);
  std::memcpy(planes + 4, planes + 4 * other, sizeof tmp);
  std::memcpy(planes + 4 * other, tmp, sizeof tmp);
}

// Silhouette planes through the row's corners and the eye; corner(index, out).
template <typename Corner>
void AddBoxSilhouettePlanes(float* planes, int s, int region, const float* eye, Corner corner) {
  const std::int8_t* row = siSilhouetteIndices[region];
  float prev[4];
  float cur[4];
  corner(row[5], prev);
  for (int k = 0; k < s; ++k) {
    corner(row[k], cur);
    AddSilhouettePlane(planes + 4 * k, prev, cur, eye);
    std::memcpy(prev, cur, sizeof prev);
  }
}

// A box's corners and axes, world-aligned or oriented.
struct BoxShape {
  const OccluderAABB* aabb = nullptr;
  const OccluderOOBB* oobb = nullptr;

  void Corner(int index, float out[4]) const {
    if (oobb != nullptr) {
      GetOOBBoxVertexFromIndex(*oobb, index, out);
    } else {
      GetAABBoxVertexFromIndex(*aabb, index, out);
    }
  }
  // The unit direction of the box's axis, scaled.
  void Axis(int axis, float scale, float out[3]) const {
    for (int c = 0; c < 3; ++c) out[c] = scale * (oobb != nullptr ? oobb->xfrm[axis][c] : (c == axis ? 1.0f : 0.0f));
  }
  // The eye's region, in the box's own frame for an oriented box.
  int Region(const float* eye, int classes[3]) const {
    if (oobb == nullptr) return ClassifyViewPos(eye, aabb->m_min, aabb->m_max, classes);
    const float rel[3] = {eye[0] - oobb->xfrm[3][0], eye[1] - oobb->xfrm[3][1], eye[2] - oobb->xfrm[3][2]};
    const float local[3] = {Dot3(oobb->irot[0], rel), Dot3(oobb->irot[1], rel), Dot3(oobb->irot[2], rel)};
    const float lo[3] = {-oobb->hsze[0], -oobb->hsze[1], -oobb->hsze[2]};
    return ClassifyViewPos(local, lo, oobb->hsze, classes);
  }
};

OcclusionFrustum* CreateFrustumForBox(const Occluder* occluder, const BoxShape& shape, const float* eye,
                                      OcclusionFrustum* frusta, unsigned int count, PlaneCursor& cursor) {
  int classes[3];
  const int region = shape.Region(eye, classes);
  if (region == kInsideRegion) return nullptr;
  const int n = (classes[0] != 1) + (classes[1] != 1) + (classes[2] != 1);
  const int s = n == 1 ? 4 : 6;
  const bool contained = occluder->bShowContainedObjects != 0;
  OcclusionFrustum& f = frusta[count];
  f.mp_genOccluder = occluder;
  f.mp_planeEqns = cursor.next;
  f.m_numPlanes = static_cast<std::uint16_t>(contained ? s : s + n);
  f.m_numFrontalPlanes = static_cast<std::uint8_t>(contained ? 0 : n);
  f.m_numBackPlanes = static_cast<std::uint8_t>(contained ? 6 - n : 0);
  if (!cursor.Fits(f.m_numPlanes + f.m_numBackPlanes)) return nullptr;
  float* planes = f.mp_planeEqns;
  AddBoxSilhouettePlanes(planes, s, region, eye, [&](int i, float out[4]) { shape.Corner(i, out); });
  PutVerticalBoxPlanesFirst(planes, region);
  const std::int8_t* row = siSilhouetteIndices[region];
  float* out = planes + 4 * s;
  int axis = 0;
  float corner[4];
  float normal[3];
  for (int k = 0; k < n; ++k) {
    axis = CalcPlaneAxis(region, 2 * k, 2 * k + 1, (2 * k + 2) % 6);
    shape.Axis(axis, static_cast<float>(classes[axis] - 1), normal);
    // An ordinary box's face; a show-contained box's far face, behind it.
    shape.Corner(contained ? (row[2 * k + 1] ^ 7) : row[2 * k + 1], corner);
    SetPlane(out, normal, -Dot3(normal, corner));
    out += 4;
  }
  if (contained) {
    // Both faces of every axis within whose slab the eye lies.
    for (int pair = 0; pair < (6 - 2 * n) / 2; ++pair) {
      const int a = (axis + 1 + pair) % 3;
      for (const int sign : {1, -1}) {
        shape.Axis(a, static_cast<float>(sign), normal);
        shape.Corner(sign > 0 ? 0 : 7, corner);
        SetPlane(out, normal, -Dot3(normal, corner));
        out += 4;
      }
    }
  }
  return &f;
}

// The frusta of an inverted box seen from inside: one per qualifying face,
// through which the eye looks out. An axis-aligned box takes its open faces
// and builds for the first that qualifies only; an oriented box builds one
// for each of its active faces that qualifies.
void CreateFrustaForInvertedBox(const Occluder* occluder, const BoxShape& shape, const float* eye,
                                const ZwCamera* camera, OcclusionFrustum* frusta, unsigned int& count,
                                PlaneCursor& cursor, bool oriented) {
  int classes[3];
  if (shape.Region(eye, classes) != kInsideRegion) return;
  unsigned outcodes[8];
  for (int c = 0; c < 8; ++c) {
    float corner[4];
    shape.Corner(c, corner);
    outcodes[c] = 0;
    for (int p = 1; p < 6; ++p) {
      const ZwPlane& cp = camera->frustumPlanes[p].plane;
      const float n[3] = {cp.normal.x, cp.normal.y, cp.normal.z};
      if (Dot3(n, corner) - cp.distance > 0.0f) outcodes[c] |= 1u << p;
    }
  }
  for (int i = 0; i < 6 && count < OccluderMgr::kMaxFrusta; ++i) {
    const bool active = (occluder->invertedActiveFaces >> i & 1) != 0;
    if (active != oriented) continue;
    const int region = siSilhouetteFaceIndices[i];
    const std::int8_t* row = siSilhouetteIndices[region];
    if ((outcodes[row[0]] & outcodes[row[1]] & outcodes[row[2]] & outcodes[row[3]]) != 0) continue;
    if (!cursor.Fits(5)) return;
    OcclusionFrustum& f = frusta[count];
    f.mp_genOccluder = occluder;
    f.mp_planeEqns = cursor.next;
    f.m_numPlanes = 5;
    f.m_numFrontalPlanes = 1;
    f.m_numBackPlanes = 0;
    float* planes = f.mp_planeEqns;
    AddBoxSilhouettePlanes(planes, 4, region, eye, [&](int k, float out[4]) { shape.Corner(k, out); });
    for (int k = 0; k < 16; ++k) planes[k] = -planes[k];
    const int axis = CalcPlaneAxis(region, 0, 1, 2);
    float normal[3];
    float corner[4];
    shape.Axis(axis, (row[0] >> axis & 1) == 0 ? 1.0f : -1.0f, normal);
    shape.Corner(row[1], corner);
    SetPlane(planes + 16, normal, -Dot3(normal, corner));
    cursor.Advance(5);
    ++count;
    if (!oriented) return;
  }
}

// The {frustum, plane} pairs whose planes the mesh's box straddles.
struct FrustumPlaneIndexPair {
  std::int16_t frustumInd;
  std::int16_t planeInd;
};

enum class MeshBoxResult { kHidden, kPairs, kTooMany };

MeshBoxResult TestAABBoxOfCMeshForOcclusion(FrustumPlaneIndexPair* pairs, std::uint32_t& pairCount,
                                           const OcclusionFrustum* frusta, unsigned int count,
                                           const MeshOccluder* mesh) {
  pairCount = 0;
  for (unsigned int f = 0; f < count; ++f) {
    const std::uint32_t first = pairCount;
    bool any = false;
    bool abandoned = false;
    for (std::uint32_t p = 0; p < frusta[f].m_numPlanes; ++p) {
      const int r = TestAABBoxRelationToPlane(frusta[f].mp_planeEqns + 4 * p, mesh->aabb.m_min, mesh->aabb.m_max);
      if (r == 1) {
        abandoned = true;
        break;
      }
      if (r == 2) {
        any = true;
        if (pairCount == kMaxPairs) return MeshBoxResult::kTooMany;
        pairs[pairCount++] = FrustumPlaneIndexPair{static_cast<std::int16_t>(f), static_cast<std::int16_t>(p)};
      }
    }
    if (abandoned) {
      pairCount = first;
      continue;
    }
    if (!any) return MeshBoxResult::kHidden;
  }
  return MeshBoxResult::kPairs;
}

struct MeshLists {
  std::uint16_t front[kMaxFrontFaces];
  std::uint16_t silhouette[kMaxSilhouetteEdges];
  std::uint16_t interior[kMaxInteriorEdges];
  std::uint32_t numFront = 0;
  std::uint32_t numSilhouette = 0;
  std::uint32_t numInterior = 0;
};

bool TestBit(const std::uint32_t* set, std::uint32_t i) { return (set[i >> 5] >> (i & 31) & 1u) != 0; }

// False when the mesh can build no frustum: no front face, or more front
// faces, silhouette or interior edges than the lists hold.
bool ClassifyFacesAndEdges(const MeshOccluder* mesh, const float* eye, MeshLists& lists) {
  std::uint32_t edgeSet[F::kMaxMeshEdges / 32] = {};
  std::uint32_t dirSet[F::kMaxMeshEdges / 32] = {};
  for (std::uint32_t i = 0; i < mesh->numFaces; ++i) {
    if (!(PlaneValue(mesh->aFacePlanes[i], eye) > 0.0f)) continue;
    if (lists.numFront == kMaxFrontFaces) return false;
    lists.front[lists.numFront++] = static_cast<std::uint16_t>(i);
    const OccluderFace& face = mesh->aFaces[i];
    for (std::uint32_t k = 0; k < face.numEdges; ++k) {
      const std::uint32_t e = face.aEdgeRecords[k] & F::kEdgeIndexMask;
      edgeSet[e >> 5] ^= 1u << (e & 31);
      if ((face.aEdgeRecords[k] & F::kEdgeReversed) != 0) dirSet[e >> 5] |= 1u << (e & 31);
      if (!TestBit(edgeSet, e)) {
        if (lists.numInterior == kMaxInteriorEdges) return false;
        lists.interior[lists.numInterior++] = static_cast<std::uint16_t>(e);
      }
    }
  }
  if (lists.numFront == 0) return false;
  for (std::uint32_t e = 0; e < mesh->numEdges; ++e) {
    if (!TestBit(edgeSet, e)) continue;
    if (lists.numSilhouette == kMaxSilhouetteEdges) return false;
    lists.silhouette[lists.numSilhouette++] =
        static_cast<std::uint16_t>(e | (TestBit(dirSet, e) ? F::kEdgeReversed : 0));
  }
  return true;
}

// The vertex a silhouette edge record selects by its direction bit, and the other.
std::uint16_t SelectedVertex(const MeshOccluder* mesh, std::uint16_t record, bool other = false) {
  const OccluderEdge& e = mesh->aEdges[record & F::kEdgeIndexMask];
  const bool reversed = (record & F::kEdgeReversed) != 0;
  return e.aVertexIndices[reversed != other ? 1 : 0];
}

bool TestCMeshForOcclusionWithCachedPlanes(const FrustumPlaneIndexPair* pairs, std::uint32_t pairCount,
                                           const OcclusionFrustum* frusta, const MeshOccluder* mesh,
                                           const MeshLists& lists) {
  if (pairCount == 0) return false;
  std::uint32_t setA[F::kMaxMeshVerts / 32] = {};
  std::uint32_t setB[F::kMaxMeshVerts / 32] = {};
  for (std::uint32_t i = 0; i < lists.numSilhouette; ++i) {
    const std::uint32_t v = SelectedVertex(mesh, lists.silhouette[i]);
    setA[v >> 5] |= 1u << (v & 31);
  }
  for (std::uint32_t i = 0; i < lists.numInterior; ++i) {
    for (const std::uint16_t v : mesh->aEdges[lists.interior[i]].aVertexIndices) setB[v >> 5] |= 1u << (v & 31);
  }
  for (std::uint32_t i = 0; i < pairCount; ++i) {
    if (i > 0 && pairs[i].frustumInd != pairs[i - 1].frustumInd) return true;
    const OcclusionFrustum& f = frusta[pairs[i].frustumInd];
    const float* plane = f.mp_planeEqns + 4 * pairs[i].planeInd;
    const std::uint32_t* set = pairs[i].planeInd < f.m_numFrontalPlanes ? setB : setA;
    for (std::uint32_t v = 0; v < mesh->numVerts; ++v) {
      if (TestBit(set, v) && PlaneValue(plane, mesh->aVerts[v]) > 0.0f) return false;
    }
  }
  return true;
}

OcclusionFrustum* CreateFrustumForCMesh(const MeshOccluder* mesh, const ZwCamera* camera, const ZwMatrix& view,
                                        OcclusionFrustum* frusta, unsigned int count, PlaneCursor& cursor) {
  if (mesh->numFaces == 0 || TestAABoxCulledFromView(mesh->aabb, camera)) return nullptr;
  FrustumPlaneIndexPair pairs[kMaxPairs];
  std::uint32_t pairCount = 0;
  if (TestAABBoxOfCMeshForOcclusion(pairs, pairCount, frusta, count, mesh) != MeshBoxResult::kPairs) return nullptr;
  const float eye[4] = {view.pos.x, view.pos.y, view.pos.z, 0.0f};
  MeshLists lists;
  if (!ClassifyFacesAndEdges(mesh, eye, lists)) return nullptr;
  if (TestCMeshForOcclusionWithCachedPlanes(pairs, pairCount, frusta, mesh, lists)) return nullptr;
  if (lists.numSilhouette == 0) return nullptr;
  OcclusionFrustum& f = frusta[count];
  f.mp_genOccluder = mesh;
  f.mp_planeEqns = cursor.next;
  float* planes = f.mp_planeEqns;
  std::uint32_t frontal = 0;
  if (lists.numFront <= 4) {
    frontal = lists.numFront;
    if (!cursor.Fits(frontal + lists.numSilhouette)) return nullptr;
    for (std::uint32_t i = 0; i < frontal; ++i) std::memcpy(planes + 4 * i, mesh->aFacePlanes[lists.front[i]], 16);
  } else {
    // A cap facing the eye through the deepest silhouette vertex.
    const float at[3] = {view.at.x, view.at.y, view.at.z};
    float depth = kCapSearchStart;
    const float* deepest = nullptr;
    for (std::uint32_t i = 0; i < lists.numSilhouette; ++i) {
      const float* v = mesh->aVerts[SelectedVertex(mesh, lists.silhouette[i])];
      const float d = Dot3(at, v) - Dot3(at, eye);
      if (d > depth) {
        depth = d;
        deepest = v;
      }
    }
    frontal = 1;
    // Without a cap the frustum would hide what lies in front of the mesh.
    if (deepest == nullptr || !cursor.Fits(frontal + lists.numSilhouette)) return nullptr;
    const float n[3] = {-at[0], -at[1], -at[2]};
    SetPlane(planes, n, -Dot3(n, deepest));
  }
  for (std::uint32_t i = 0; i < lists.numSilhouette; ++i) {
    const float* prev = mesh->aVerts[SelectedVertex(mesh, lists.silhouette[i])];
    const float* cur = mesh->aVerts[SelectedVertex(mesh, lists.silhouette[i], true)];
    AddSilhouettePlane(planes + 4 * (frontal + i), prev, cur, eye);
  }
  f.m_numPlanes = static_cast<std::uint16_t>(frontal + lists.numSilhouette);
  f.m_numFrontalPlanes = static_cast<std::uint8_t>(frontal);
  f.m_numBackPlanes = 0;
  return &f;
}

std::uint32_t GuidAt(const OccluderListSet* set, std::uint32_t k) {
  const unsigned char* p = set->occluderGuids + 4 * k;
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

int TestOOBBoxRelationToPlane(const float plane[4], const float xfrm[4][4], const float[3][4], const float hsze[4]) {
  float r = 0.0f;
  for (int i = 0; i < 3; ++i) r += std::fabs(Dot3(xfrm[i], plane)) * hsze[i];
  const float s = PlaneValue(plane, xfrm[3]);
  const float a = r - s;
  const float b = r + s;
  return -1 + (a > 0.0f ? 1 : 0) + (b > 0.0f ? 2 : 0);
}

int ClassifyViewPos(const float eye[3], const float min[3], const float max[3], int classes[3]) {
  for (int i = 0; i < 3; ++i) classes[i] = (eye[i] > min[i] - kSlabSlack ? 1 : 0) + (eye[i] > max[i] + kSlabSlack ? 1 : 0);
  return classes[0] + 3 * classes[1] + 9 * classes[2];
}

int CalcPlaneAxis(int region, int i, int j, int k) {
  const std::int8_t* row = siSilhouetteIndices[region];
  const int agree = ~(row[i] ^ row[j]) & ~(row[i] ^ row[k]) & 7;
  return agree >> 1;
}

int TestAABBoxOutsideInvertedOccluder(const OccluderAABB* box, const Occluder* occluder) {
  const OccluderAABB& o = occluder->aabb;
  bool separated = false;
  for (int i = 0; i < 3; ++i) separated = separated || box->m_min[i] > o.m_max[i] || box->m_max[i] < o.m_min[i];
  if (!separated) return 0;
  switch (~occluder->invertedActiveFaces & 0x3F) {
    case 0x01: return box->m_min[2] > o.m_min[2] ? 2 : 1;
    case 0x02: return box->m_max[2] < o.m_max[2] ? 2 : 1;
    case 0x04: return box->m_min[1] > o.m_min[1] ? 2 : 1;
    case 0x08: return box->m_max[1] < o.m_max[1] ? 2 : 1;
    case 0x10: return box->m_max[0] < o.m_max[0] ? 2 : 1;
    case 0x20: return box->m_min[0] > o.m_min[0] ? 2 : 1;
    default: return 2;
  }
}

namespace {

// The box against each of n frusta through the one-frustum test.
[[gnu::noinline]] bool TestAABBoxAgainstEach(const OcclusionFrustum* frusta, unsigned int n, const OccluderAABB* box,
                                             const Occluder* self) {
  const BoxExtent extent(box->m_min, box->m_max);
  return TestForOcclusion(
      frusta, n, self, [&](const float* plane) { return extent.RelationTo(plane); },
      [&](const float* planes, std::uint32_t m) { return extent.WhollyBehindAll(planes, m); },
      [&](const Occluder* gen) { return TestAABBoxOutsideInvertedOccluder(box, gen); },
      [&](const Occluder* gen) { return TestAABBoxInsideBoxOccluder(*box, gen); });
}

}  // namespace

bool OccluderMgr::TestAABBoxForOcclusion(const OcclusionFrustum* frusta, unsigned int count, const OccluderAABB* box,
                                         const Occluder* self) {
  const Common::WorkSplit::Scope timed(Common::WorkSplit::Part::Occlusion);
  if (frusta == nullptr || frusta != sViewLayout.frusta || count != sViewLayout.count)
    return TestAABBoxAgainstEach(frusta, count, box, self);
  // BoxExtent's half extents and centre, lane by lane the same operations.
  const __m128 min = _mm_loadu_ps(box->m_min);
  const __m128 half = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(box->m_max), min), _mm_set1_ps(0.5f));
  const __m128 centre = _mm_add_ps(min, half);
  const __m128 h[4] = {_mm_shuffle_ps(half, half, 0x00), _mm_shuffle_ps(half, half, 0x55),
                       _mm_shuffle_ps(half, half, 0xAA), _mm_shuffle_ps(half, half, 0xFF)};
  const __m128 c[3] = {_mm_shuffle_ps(centre, centre, 0x00), _mm_shuffle_ps(centre, centre, 0x55),
                       _mm_shuffle_ps(centre, centre, 0xAA)};
  const bool noW = _mm_cvtss_f32(h[3]) == 0.0f;
  const auto behind = [&](const FrustumLayout& l) {
    return noW && l.finiteW ? BehindLayout<false>(l, h, c) : BehindLayout<true>(l, h, c);
  };
  // The recent hiders stay distinct: one that hides again moves to the
  // front, a new one goes in front and the oldest drops out.
  const std::uint32_t recent = sViewLayout.recentHiders.load(std::memory_order_relaxed);
  unsigned int tried = 0;  // a bit a frustum
  for (std::uint32_t i = 0; i < kRecentHiders; ++i) {
    const unsigned int f = recent >> (8 * i) & 0xFFu;
    if (f >= count) continue;
    tried |= 1u << f;
    const FrustumLayout& l = sViewLayout.layouts[f];
    if (!l.plain || l.gen == self || !behind(l)) continue;
    if (i != 0) {
      const std::uint32_t newer = recent & ((1u << (8 * i)) - 1u);
      const auto older = static_cast<std::uint32_t>(recent & ~((std::uint64_t{1} << (8 * i + 8)) - 1u));
      sViewLayout.recentHiders.store(f | newer << 8 | older, std::memory_order_relaxed);
    }
    return true;
  }
  for (unsigned int q = 0; q < sViewLayout.quads; ++q) {
    const FrustumQuad& quad = sViewLayout.quad[q];
    int lanes = (BehindKeyPlanes(quad, h, c) & quad.screened) | quad.always;
    while (lanes != 0) {
      const unsigned int f = 4 * q + static_cast<unsigned int>(__builtin_ctz(static_cast<unsigned int>(lanes)));
      lanes &= lanes - 1;
      const FrustumLayout& l = sViewLayout.layouts[f];
      if (l.gen == self) continue;
      if (!l.plain) {
        if (TestAABBoxAgainstEach(frusta + f, 1, box, self)) return true;
        continue;
      }
      if ((tried >> f & 1u) == 0 && behind(l)) {
        sViewLayout.recentHiders.store(f | recent << 8, std::memory_order_relaxed);
        return true;
      }
    }
  }
  return false;
}

bool OccluderMgr::TestOOBBoxForOcclusion(const OcclusionFrustum* frusta, unsigned int count, const OccluderOOBB* box,
                                         const OccluderAABB* bounds, const Occluder* self) {
  const auto relation = [&](const float* plane) {
    return TestOOBBoxRelationToPlane(plane, box->xfrm, box->irot, box->hsze);
  };
  return TestForOcclusion(
      frusta, count, self, relation,
      [&](const float* planes, std::uint32_t n) {
        for (std::uint32_t p = 0; p < n; ++p)
          if (relation(planes + 4 * p) != 0) return false;
        return true;
      },
      [&](const Occluder* gen) { return TestAABBoxOutsideInvertedOccluder(bounds, gen); },
      [&](const Occluder* gen) { return TestOOBBoxInsideBoxOccluder(*box, *bounds, gen); });
}

OcclusionFrustum* OccluderMgr::GetOcclusionFrustaForView(unsigned int& count, const ZwCamera* camera,
                                                         const OccluderListSet* set, int index) {
  const Common::WorkSplit::Scope timed(Common::WorkSplit::Part::Occlusion);
  count = 0;
  sViewLayout.frusta = nullptr;
  ZwFrame* frame = camera != nullptr ? ZwCameraGetFrame(camera) : nullptr;
  if (spMemoryBuffer == nullptr || frame == nullptr || set == nullptr) return nullptr;
  const ZwMatrix& view = *ZwFrameGetMatrix(frame);
  float viewPlane[4];
  int mask = 0;
  ClassifyMinVertForViewPlane(view, viewPlane, mask);

  OccluderSortRecord records[kMaxSortRecords];
  std::uint32_t numRecords = 0;
  auto consider = [&](std::uint32_t k) {
    // Index 0 never names a guid; an index past the guids names nothing.
    if (k == 0 || k >= set->numOccluderGuids || set->occluderGuids == nullptr) return;
    if (const Occluder* o = m_OccluderHashTable.Lookup(GuidAt(set, k)))
      InsertOccluderToSortedList(records, numRecords, o, viewPlane, mask);
  };
  const auto word = static_cast<std::uint32_t>(index);
  if ((word & 0x80000000u) == 0) {
    for (std::uint32_t at = word; set->combinedOccluderList != nullptr && at < set->combinedOccluderListSize; ++at) {
      const std::uint8_t k = set->combinedOccluderList[at];
      if (k == 0) break;
      consider(k);
    }
  } else {
    for (int shift = 24; shift >= 0; shift -= 8) {
      const std::uint32_t k = (word >> shift) & (shift == 24 ? 0x7Fu : 0xFFu);
      if (k == 0) break;
      consider(k);
    }
  }
  if (numRecords == 0) return nullptr;
  SortRecords(records, numRecords);

  auto* frusta = reinterpret_cast<OcclusionFrustum*>(spMemoryBuffer);
  const std::size_t slots = numRecords + (records[0].pOccluder->bInverted != 0 ? 6 : 0);
  PlaneCursor cursor{reinterpret_cast<float*>(spMemoryBuffer + slots * sizeof(OcclusionFrustum)),
                     slots * kConsoleFrustumBytes};
  const float eye[4] = {view.pos.x, view.pos.y, view.pos.z, 0.0f};
  std::uint32_t r = 0;
  for (; r < numRecords && records[r].pOccluder->bInverted != 0; ++r) {
    if (count != 0) continue;
    const Occluder* o = records[r].pOccluder;
    if (o->type == F::kTypeOOBox) {
      CreateFrustaForInvertedBox(o, BoxShape{&o->aabb, &static_cast<const OrientedBoxOccluder*>(o)->oobb}, eye, camera,
                                 frusta, count, cursor, true);
    } else if (o->type == F::kTypeAABox) {
      CreateFrustaForInvertedBox(o, BoxShape{&o->aabb, nullptr}, eye, camera, frusta, count, cursor, false);
    }
  }
  for (; r < numRecords && count != kMaxFrusta; ++r) {
    const Occluder* o = records[r].pOccluder;
    OcclusionFrustum* built = nullptr;
    if (o->type == F::kTypeOOBox) {
      const OccluderOOBB& oobb = static_cast<const OrientedBoxOccluder*>(o)->oobb;
      if (!TestOOBoxCulledFromView(oobb, camera) && !TestOOBBoxForOcclusion(frusta, count, &oobb, &o->aabb, o))
        built = CreateFrustumForBox(o, BoxShape{&o->aabb, &oobb}, eye, frusta, count, cursor);
    } else if (o->type == F::kTypeAABox) {
      if (!TestAABoxCulledFromView(o->aabb, camera) && !TestAABBoxForOcclusion(frusta, count, &o->aabb, o))
        built = CreateFrustumForBox(o, BoxShape{&o->aabb, nullptr}, eye, frusta, count, cursor);
    } else if (o->type == F::kTypeMesh) {
      built = CreateFrustumForCMesh(static_cast<const MeshOccluder*>(o), camera, view, frusta, count, cursor);
    }
    if (built == nullptr) continue;
    cursor.Advance(built->m_numPlanes + built->m_numBackPlanes);
    ++count;
  }
  if (count == 0) return nullptr;
  BuildViewLayout(frusta, count, view);
  return frusta;
}

}  // namespace TULM::Framework::Modules
