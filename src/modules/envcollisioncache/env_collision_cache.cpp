/*
 * Casts short rays from a start point near the owner, a few each frame, and answers queries from
 * the stored results. SetupTests copies the tests, gives each a frame slot and sizes the phantom's
 * box; Update then lets PerformTests run the slot that matches the current frame count. Each test
 * builds its ray, sends it through CastRay to the phantom or the world, and records the outcome
 * with its frame number. Tests and results are parallel arrays sharing one index, and the queries
 * judge freshness by comparing the recorded frame with the current one. Init and SetupTests have
 * to come before the first test.
 */
#include "modules/envcollisioncache/env_collision_cache.h"

#include <algorithm>
#include <cmath>

#include "framework/core/entity.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/sentient/sentient.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "physkit/world.h"
#include "foundation/work_split.h"

namespace TULM::Modules {

namespace {

// The rays' filter: the player layer, the cache's layer sideways, and
// surfaces of the two world material groups.
constexpr unsigned int kLayerMask = 0x2;
constexpr unsigned int kSideLayerMask = 0x40000;
constexpr unsigned int kMaterialMask = 0x30000;
// The phantom's margin around the longest test.
constexpr float kPhantomMargin = 0.05f;
// Scripted-sequence control of the owner stops the tests.
constexpr std::uint32_t kScriptedControl = 0x1 | 0x8;

hkVector4 ToHk(const ZwV3d& v) { return hkVector4(v.x, v.y, v.z, 0.0f); }

// A zero vector comes back unchanged, which avoids a division by zero.
ZwV3d Normalised(const ZwV3d& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (len <= 0.0f) return v;
  return ZwV3d{v.x / len, v.y / len, v.z / len};
}

ZwV3d Sum(const ZwV3d& a, const ZwV3d& b) { return ZwV3d{a.x + b.x, a.y + b.y, a.z + b.z}; }
ZwV3d Negated(const ZwV3d& a) { return ZwV3d{-a.x, -a.y, -a.z}; }

std::uint32_t RenderFrameCount() { return Time::g_elapsedFrameCount; }

}  // namespace

// Changes only the phantom bit of the flags, so a test stays enabled or disabled as it was. The
// frame index is left alone because CalculateTestFrameIndices assigns it.
void EnvCollisionCache::DirectionTestInfo::Init(std::uint32_t dir, float distance, bool usePhantom) {
  m_dir = dir;
  m_distance = distance;
  if (usePhantom)
    m_flags |= kUsePhantom;
  else
    m_flags &= ~kUsePhantom;
}

// Recording and freshness checks both read the count here, so an installed function replaces the
// counter for both at once and ages stay comparable.
std::uint32_t EnvCollisionCache::FrameCount() { return s_frameCount != nullptr ? s_frameCount() : RenderFrameCount(); }

// The phantom leaves the world before the reference from its creation is dropped. With no world
// left, only the reference is released.
EnvCollisionCache::~EnvCollisionCache() {
  if (m_pAabbPhantom != nullptr) {
    if (hkWorld* world = World()) world->removePhantom(m_pAabbPhantom);
    m_pAabbPhantom->removeReference();
    m_pAabbPhantom = nullptr;
  }
  delete[] m_pDirectionTestArr;
  delete[] m_pTestResultArr;
}

hkWorld* EnvCollisionCache::World() const {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

// The filter info is read only when MovePhantom creates the phantom, so it has to be set before
// the first cast. A null start function makes the owner's position the start point.
void EnvCollisionCache::Init(Framework::Entity* owner, std::uint32_t collisionFilterInfo, StartPointFn startPointFn) {
  m_pOwner = owner;
  m_collisionFilterInfo = collisionFilterInfo;
  m_testStartPtCallbackFn = startPointFn;
}

// Replaces the whole set and all earlier results, so pointers returned by the queries or by
// GetTests end here. The tests must not be the cache's own array, which is deleted before the
// copy.
void EnvCollisionCache::SetupTests(const DirectionTestInfo* tests, std::uint32_t count,
                                   std::uint32_t numFramesForAllTests) {
  m_flags &= ~kFlagUsesPhantom;
  m_numDirectionTests = count;
  m_numFramesForAllTests = numFramesForAllTests;
  // The old arrays stay allocated, but a count of 0 keeps the loops over tests from visiting them.
  if (count == 0 || tests == nullptr) {
    m_numDirectionTests = 0;
    return;
  }
  delete[] m_pDirectionTestArr;
  delete[] m_pTestResultArr;
  m_pDirectionTestArr = new DirectionTestInfo[count];
  m_pTestResultArr = new TestResult[count];
  std::copy(tests, tests + count, m_pDirectionTestArr);
  // The enabled tests are counted before the slots are worked out, because the slot spacing
  // divides by that count.
  m_numEnabledTests = 0;
  for (std::uint32_t i = 0; i < count; ++i)
    if ((m_pDirectionTestArr[i].m_flags & DirectionTestInfo::kEnabled) != 0) ++m_numEnabledTests;
  CalculateTestFrameIndices();
  SetupPhantom();
}

// Spreads the enabled tests evenly over the frame span. Eight enabled tests over 4 frames give a
// ratio of 0.5 and the slots 0,0,1,1,2,2,3,3; three tests over 6 frames give 0, 2 and 4, leaving
// the other slots empty. The indices never decrease along the array, which PerformTests needs.
void EnvCollisionCache::CalculateTestFrameIndices() {
  const float ratio =
      m_numEnabledTests == 0 ? 0.0f : static_cast<float>(m_numFramesForAllTests) / static_cast<float>(m_numEnabledTests);
  std::uint32_t k = 0;
  for (std::uint32_t i = 0; i < m_numDirectionTests; ++i) {
    DirectionTestInfo& t = m_pDirectionTestArr[i];
    t.m_frameIdx = static_cast<std::uint32_t>(static_cast<float>(k) * ratio);
    if ((t.m_flags & DirectionTestInfo::kEnabled) != 0) ++k;
  }
}

// Sizes a box relative to the start point. With a longest side test of 1.0 and a down test of 2.0,
// x and z run from -1.05 to 1.05 and y from -2.05 to 0.05. Disabled tests count too, so
// EnableTests need not resize the box.
void EnvCollisionCache::SetupPhantom() {
  float longest = 0.0f;
  float down = 0.0f;
  bool any = false;
  for (std::uint32_t i = 0; i < m_numDirectionTests; ++i) {
    const DirectionTestInfo& t = m_pDirectionTestArr[i];
    if ((t.m_flags & DirectionTestInfo::kUsePhantom) == 0) continue;
    any = true;
    if (t.m_dir == kDown)
      down = std::max(down, t.m_distance);
    else
      longest = std::max(longest, t.m_distance);
  }
  if (!any) return;
  m_flags |= kFlagUsesPhantom;
  const float half = longest + kPhantomMargin;
  m_phantomLocalAabb.m_min.set(-half, -(down + kPhantomMargin), -half);
  m_phantomLocalAabb.m_max.set(half, kPhantomMargin, half);
}

// Places the local box around the start point, creating the phantom on first use.
void EnvCollisionCache::MovePhantom(const ZwV3d& start) {
  hkAabb box;
  box.m_min.setAdd4(m_phantomLocalAabb.m_min, ToHk(start));
  box.m_max.setAdd4(m_phantomLocalAabb.m_max, ToHk(start));
  if (m_pAabbPhantom == nullptr) {
    hkWorld* world = World();
    // Without a world no phantom is made, and a later call tries again.
    if (world == nullptr) return;
    m_pAabbPhantom = new hkAabbPhantom(box, m_collisionFilterInfo);
    if (m_pOwner != nullptr) Havok::SetEntity(*m_pAabbPhantom, m_pOwner);
    world->addPhantom(m_pAabbPhantom);
  } else {
    m_pAabbPhantom->setAabb(box);
  }
  m_lastPhantomUpdateTime = Time::g_simTimeElapsedMSec;
}

// Compares the ray's extent on each axis with the box. As a box is convex, having both ends inside
// means the whole segment is inside; touching a face still counts.
bool EnvCollisionCache::RayInsidePhantom(const hkWorldRayCastInput& input) const {
  if (m_pAabbPhantom == nullptr) return false;
  const hkAabb& box = m_pAabbPhantom->getAabb();
  for (int axis = 0; axis < 3; ++axis) {
    const float lo = std::min(input.m_from(axis), input.m_to(axis));
    const float hi = std::max(input.m_from(axis), input.m_to(axis));
    if (lo < box.m_min(axis) || hi > box.m_max(axis)) return false;
  }
  return true;
}

// A ray inside the phantom's box meets what overlaps the box, wherever the
// box stands, so the phantom follows the start point only when a ray would
// leave it; the rays of several frames share one overlap update.
void EnvCollisionCache::CastRay(const hkWorldRayCastInput& input, hkRayHitCollector& collector, bool forceUsePhantom) {
  if ((m_flags & kFlagUsesPhantom) != 0) {
    bool inside = RayInsidePhantom(input);
    // An unforced ray causes a move only when there is no phantom yet. A forced one moves the
    // existing box as well.
    if (!inside && (forceUsePhantom || m_pAabbPhantom == nullptr)) {
      ZwV3d start;
      GetRayCastsStartPt(start);
      MovePhantom(start);
      // An unforced ray that has just created the phantom still goes to the world; the new box
      // serves later rays.
      inside = forceUsePhantom && RayInsidePhantom(input);
    }
    if (inside) {
      ++m_numRaysCast;
      m_pAabbPhantom->castRay(input, collector);
      return;
    }
  }
  // A forced ray never falls back to the world. If it does not fit even after the move, the
  // collector stays empty and PerformTest records a miss.
  if (forceUsePhantom) return;
  if (hkWorld* world = World()) {
    ++m_numRaysCast;
    world->castRay(input, collector);
  }
}

// The callback takes precedence and is handed the owner even when that is null. With neither
// callback nor owner, the start is the origin.
void EnvCollisionCache::GetRayCastsStartPt(ZwV3d& out) const {
  if (m_testStartPtCallbackFn != nullptr)
    m_testStartPtCallbackFn(m_pOwner, out);
  else
    out = m_pOwner != nullptr ? m_pOwner->GetPosition() : ZwV3d{0.0f, 0.0f, 0.0f};
}

// Diagonals are sums of two axes, normalised so that a test's distance means the same in each
// direction. Without an owner matrix the default axes apply: kRight gives (-1, 0, 0) and
// kForwardRight about (-0.707, 0, 0.707).
void EnvCollisionCache::GetDirectionVector(std::uint32_t dir, ZwV3d& out) const {
  const ZwMatrix* m = m_pOwner != nullptr ? m_pOwner->GetMatrix() : nullptr;
  const ZwV3d forward = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
  const ZwV3d frameRight = m != nullptr ? m->right : ZwV3d{1.0f, 0.0f, 0.0f};
  const ZwV3d up = m != nullptr ? m->up : ZwV3d{0.0f, 1.0f, 0.0f};
  const ZwV3d right = Negated(frameRight);
  switch (dir) {
    case kForwardLeft: out = Normalised(Sum(forward, frameRight)); break;
    case kForward: out = Normalised(forward); break;
    case kForwardRight: out = Normalised(Sum(forward, right)); break;
    case kRight: out = Normalised(right); break;
    case kBackRight: out = Normalised(Sum(Negated(forward), right)); break;
    case kBackward: out = Normalised(Negated(forward)); break;
    case kBackLeft: out = Normalised(Sum(Negated(forward), frameRight)); break;
    case kLeft: out = Normalised(frameRight); break;
    case kDown: out = Normalised(Negated(up)); break;
    default: break;
  }
}

// The frame time is ignored, as the pace comes from the frame count. An owner that does not answer
// as a Sentient runs no tests.
void EnvCollisionCache::Update(float) {
  if ((m_flags & kFlagEnabled) == 0 || m_pOwner == nullptr) return;
  void* out = nullptr;
  if (!m_pOwner->QueryInterface(Sentient::kInterfaceId, out) || out == nullptr) return;
  if ((static_cast<Sentient*>(out)->m_scriptedSequenceTargetFlags.mFlags & kScriptedControl) != 0) return;
  PerformTests();
}

void EnvCollisionCache::PerformTests() {
  const Common::WorkSplit::Scope timed(Common::WorkSplit::Part::Environment);
  // Before any tests are set up there is no frame span to share out.
  if (m_numFramesForAllTests == 0 || m_numDirectionTests == 0 || m_numEnabledTests == 0) return;
  ZwV3d start;
  GetRayCastsStartPt(start);
  // With a span of 4, frame 10 falls in slot 2 and runs the enabled tests whose index is 2.
  const std::uint32_t slot = FrameCount() % m_numFramesForAllTests;
  for (std::uint32_t i = 0; i < m_numDirectionTests; ++i) {
    const DirectionTestInfo& t = m_pDirectionTestArr[i];
    // Stopping early relies on the ascending slot indices from CalculateTestFrameIndices.
    if (t.m_frameIdx > slot) break;
    if (t.m_frameIdx == slot && (t.m_flags & DirectionTestInfo::kEnabled) != 0) PerformTest(i, start);
  }
}

// Runs chosen tests at once, whatever their frame slot. Bit i selects the test at array index i,
// not a Direction value: 0x5 runs tests 0 and 2. The limit of 32 keeps the shift within the width
// of the mask.
void EnvCollisionCache::PerformTest(std::uint32_t dirs) {
  if (m_numDirectionTests == 0) return;
  ZwV3d start;
  GetRayCastsStartPt(start);
  for (std::uint32_t i = 0; i < m_numDirectionTests && i < 32; ++i) {
    if ((dirs & (1u << i)) != 0 && (m_pDirectionTestArr[i].m_flags & DirectionTestInfo::kEnabled) != 0)
      PerformTest(i, start);
  }
}

void EnvCollisionCache::PerformTest(std::uint32_t index, const ZwV3d& start) {
  const DirectionTestInfo& t = m_pDirectionTestArr[index];
  TestResult& r = m_pTestResultArr[index];
  // Starts at zero because GetDirectionVector leaves it untouched for a value that is not a single
  // direction; the ray then has no length.
  ZwV3d dir{0.0f, 0.0f, 0.0f};
  GetDirectionVector(t.m_dir, dir);
  const ZwV3d end{start.x + dir.x * t.m_distance, start.y + dir.y * t.m_distance, start.z + dir.z * t.m_distance};
  const bool isDown = t.m_dir == kDown;
  Havok::FilteredWorldRayCastInput input(start, end, kLayerMask | (isDown ? 0u : kSideLayerMask), kMaterialMask,
                                         nullptr, 0);
  const bool force = (t.m_flags & DirectionTestInfo::kUsePhantom) != 0;
  const hkWorldRayCastOutput* hit = nullptr;
  // The chosen hit points into one of these collectors, so both have to live until the result has
  // been recorded.
  hkClosestRayHitCollector closest;
  hkAllRayHitCollector all;
  if (isDown) {
    // Cleared before the cast, so a miss reports zone 0 and not the zone of an earlier test.
    m_supportingZoneGUID = 0;
    CastRay(input, all, force);
    // The nearest hit may not be a zone mesh, so the down ray gathers all hits and takes the first
    // suitable one in order of distance. Side rays accept the closest hit directly.
    all.sortHits();
    for (int i = 0; i < all.getNumHits(); ++i) {
      const hkWorldRayCastOutput& h = all.getHit(i);
      if (h.m_rootCollidable == nullptr) continue;
      if (Havok::CollisionFilter::GetLayer(h.m_rootCollidable->getCollisionFilterInfo()) != Havok::LAYER_WORLD)
        continue;
      Framework::Entity* entity = Havok::GetEntity(h.m_rootCollidable);
      void* zone = nullptr;
      if (entity == nullptr || !entity->QueryInterface(ZoneMeshEntity::kClassId, zone) || zone == nullptr)
        continue;
      m_supportingZoneGUID = Havok::GetZoneStreamId(h.m_rootCollidable, entity);
      hit = &h;
      break;
    }
  } else {
    CastRay(input, closest, force);
    if (closest.hasHit()) hit = &closest.getHit();
  }
  // Recording.
  r.m_frameNumOfTest = FrameCount();
  r.m_hit = hit != nullptr ? 1 : 0;
  if (hit != nullptr) {
    r.m_hitFraction = hit->m_hitFraction;
    // The direction has unit length, so the fraction scales the distance directly: 2.0 at a
    // fraction of 0.25 gives 0.5 along the ray and a stored square of 0.25.
    const float along = t.m_distance * hit->m_hitFraction;
    r.m_contactPoint = ZwV3d{start.x + dir.x * along, start.y + dir.y * along, start.z + dir.z * along};
    r.m_contactNormal = ZwV3d{hit->m_normal(0), hit->m_normal(1), hit->m_normal(2)};
    r.m_pKZMaterial = Havok::GetMaterialHitByRaycast(*hit);
    r.m_distSqFromStartPt = along * along;
  } else {
    r.m_hitFraction = 1.0f;
    r.m_contactPoint = ZwV3d{0.0f, 0.0f, 0.0f};
    r.m_contactNormal = ZwV3d{0.0f, 0.0f, 0.0f};
    r.m_pKZMaterial = nullptr;
    r.m_distSqFromStartPt = t.m_distance * t.m_distance;
  }
}

// Unsigned subtraction keeps the age right when the counter wraps. With a span of 4, a result from
// frame 10 stays fresh through frame 14, when its slot comes round again.
bool EnvCollisionCache::IsFresh(const TestResult& result) const {
  return FrameCount() - result.m_frameNumOfTest <= m_numFramesForAllTests;
}

// The first test matching one of the bits decides alone; with no match the answer is stale.
bool EnvCollisionCache::IsStale(std::uint32_t dirs) const {
  for (std::uint32_t i = 0; i < m_numDirectionTests; ++i)
    if ((m_pDirectionTestArr[i].m_dir & dirs) != 0) return !IsFresh(m_pTestResultArr[i]);
  return true;
}

// Compares the direction for equality, so a combined mask finds only a test set up with that same
// mask. Null can mean a miss, an outdated hit or no such test. The result is overwritten in place
// by the next test.
const EnvCollisionCache::TestResult* EnvCollisionCache::QueryHit(std::uint32_t dir, int bAllowStaleData) const {
  for (std::uint32_t i = 0; i < m_numDirectionTests; ++i) {
    const TestResult& r = m_pTestResultArr[i];
    if (m_pDirectionTestArr[i].m_dir == dir && r.m_hit != 0 && (bAllowStaleData != 0 || IsFresh(r))) return &r;
  }
  return nullptr;
}

// The frame number is only ever raised, so the caller must initialise it. The search ends at the
// first hit, which leaves later tests out of the maximum, and freshness is not checked.
const EnvCollisionCache::TestResult* EnvCollisionCache::QueryHitAndFrameNum(std::uint32_t dir,
                                                                            std::uint32_t& frameNum) const {
  for (std::uint32_t i = 0; i < m_numDirectionTests; ++i) {
    if (m_pDirectionTestArr[i].m_dir != dir) continue;
    const TestResult& r = m_pTestResultArr[i];
    frameNum = std::max(frameNum, r.m_frameNumOfTest);
    if (r.m_hit != 0) return &r;
  }
  return nullptr;
}

// Takes a mask of directions and returns the nearest recorded hit that passes the filters. A
// surface mask of 0, or a distance or angle at or below 0, switches that filter off.
const EnvCollisionCache::TestResult* EnvCollisionCache::QueryClosestHit(std::uint32_t dirs,
                                                                        std::uint32_t reqSurfaceFlagMask,
                                                                        float maxDist, float maxAngle,
                                                                        std::uint32_t maxAngleDir,
                                                                        int bAllowStaleData) const {
  ZwV3d reference{0.0f, 0.0f, 0.0f};
  if (maxAngle > 0.0f) {
    const ZwMatrix* m = m_pOwner != nullptr ? m_pOwner->GetMatrix() : nullptr;
    const ZwV3d frameRight = m != nullptr ? m->right : ZwV3d{1.0f, 0.0f, 0.0f};
    const ZwV3d forward = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
    // The reference is the normal of a wall facing the owner. kLeft points along the frame's right
    // axis, so a wall there faces back along its negation; values other than kLeft and kRight are
    // treated as forward.
    reference = maxAngleDir == kLeft ? Negated(frameRight) : maxAngleDir == kRight ? frameRight : Negated(forward);
  }
  const float minCos = std::cos(maxAngle);
  const TestResult* best = nullptr;
  for (std::uint32_t i = 0; i < m_numDirectionTests; ++i) {
    if ((m_pDirectionTestArr[i].m_dir & dirs) == 0) continue;
    const TestResult& r = m_pTestResultArr[i];
    if (r.m_hit == 0 || (bAllowStaleData == 0 && !IsFresh(r))) continue;
    // One matching flag is enough, but a hit without a material fails.
    if (reqSurfaceFlagMask != 0 &&
        (r.m_pKZMaterial == nullptr ||
         (static_cast<std::uint32_t>(r.m_pKZMaterial->m_materialFlags) & reqSurfaceFlagMask) == 0))
      continue;
    if (maxDist > 0.0f && r.m_distSqFromStartPt > maxDist * maxDist) continue;
    if (maxAngle > 0.0f) {
      const ZwV3d& n = r.m_contactNormal;
      // The angle is in radians. For 1.0472 (60 degrees) the limit is 0.5: a normal 45 degrees off
      // gives 0.707 and passes, one 70 degrees off gives 0.342 and is skipped.
      if (n.x * reference.x + n.y * reference.y + n.z * reference.z < minCos) continue;
    }
    // On equal distances the earlier test wins.
    if (best == nullptr || r.m_distSqFromStartPt < best->m_distSqFromStartPt) best = &r;
  }
  return best;
}

// Leaves the recorded results in place, so queries can still return them. The remaining tests are
// spread over the full frame span again.
std::uint32_t EnvCollisionCache::DisableTests(std::uint32_t dirs) {
  std::uint32_t all = 0;
  for (std::uint32_t i = 0; i < m_numDirectionTests; ++i) {
    DirectionTestInfo& t = m_pDirectionTestArr[i];
    all |= t.m_dir;
    // Counting only real changes keeps a repeated call from lowering the count twice.
    if ((t.m_dir & dirs) != 0 && (t.m_flags & DirectionTestInfo::kEnabled) != 0) {
      t.m_flags &= ~DirectionTestInfo::kEnabled;
      --m_numEnabledTests;
    }
  }
  CalculateTestFrameIndices();
  return all;
}

// The counterpart of DisableTests: a test already enabled is not counted again, and the slots are
// recalculated once the count is final.
std::uint32_t EnvCollisionCache::EnableTests(std::uint32_t dirs) {
  std::uint32_t all = 0;
  for (std::uint32_t i = 0; i < m_numDirectionTests; ++i) {
    DirectionTestInfo& t = m_pDirectionTestArr[i];
    all |= t.m_dir;
    if ((t.m_dir & dirs) != 0 && (t.m_flags & DirectionTestInfo::kEnabled) == 0) {
      t.m_flags |= DirectionTestInfo::kEnabled;
      ++m_numEnabledTests;
    }
  }
  CalculateTestFrameIndices();
  return all;
}

}  // namespace TULM::Modules
