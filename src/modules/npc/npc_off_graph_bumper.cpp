/*
 * Keeps a box-shaped Havok phantom around a moving Sentient and tells whether the way is blocked.
 * Init copies the filter, builds the box in the mover's frame and adds the phantom to the world.
 * Update then turns that box into world space, shifts it towards the direction of travel, stores
 * four corner points and moves the phantom. HasCollision casts its rays between those stored
 * points, so its answer is as fresh as the last Update. The destructor takes the phantom out
 * again.
 */
#include "modules/npc/npc_off_graph_bumper.h"

#include <algorithm>
#include <cmath>

#include "modules/sentient/sentient.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {
// The box starts a little above the feet and is raised a further 0.25.
constexpr float kFirstBoxBase = 0.2f;
constexpr float kBaseRaise = 0.25f;
// The displacement keeps 0.525 m of its direction and adds 0.225 m of the
// direction of travel.
constexpr float kKeptOffset = 0.525f;
constexpr float kTravelOffset = 0.225f;

hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

// Written as a negated comparison so that a NaN length gives the zero vector too, and a standing
// mover causes no division by zero.
ZwV3d UnitOrZero(const ZwV3d& v) {
  const float length = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  if (!(length > 0.0f)) return ZwV3d{0.0f, 0.0f, 0.0f};
  return ZwV3d{v.x / length, v.y / length, v.z / length};
}
}  // namespace

NPCOffGraphBumper::~NPCOffGraphBumper() {
  if (m_pLookaheadPhantom == nullptr) return;
  // Removal comes before the reference is dropped, while the pointer is still valid. A phantom
  // made while there was no physics world has no world to leave.
  if (m_pLookaheadPhantom->getWorld() != nullptr) m_pLookaheadPhantom->getWorld()->removePhantom(m_pLookaheadPhantom);
  m_pLookaheadPhantom->removeReference();
  m_pLookaheadPhantom = nullptr;
}

void NPCOffGraphBumper::Init(Sentient* mover, const ZwV3d& offset, float halfWidth, float length, float height,
                             Havok::DetailedFilterInfo& filter) {
  // A repeated call refreshes the mover, filter and box but keeps the existing phantom, so a
  // second one is not added.
  m_pMover = mover;
  hkAabb box;
  // These bounds are in the mover's own frame, near the world origin; the first Update replaces
  // them with world bounds.
  box.m_min.set(-halfWidth, kFirstBoxBase, -length / 2.0f);
  box.m_max.set(halfWidth, kFirstBoxBase + height, length / 2.0f);
  m_collisionFilter = filter;
  unsigned int count = filter.m_numExcludeEntities;
  if (count > static_cast<unsigned int>(kMaxExcludes)) {
    Sentient::ReportChannel().Print("NPCOffGraphBumper: %u excluded ids refused beyond the first %d\n",
                                    count - kMaxExcludes, kMaxExcludes);
    count = kMaxExcludes;
  }
  for (unsigned int i = 0; i < count; ++i) m_excludes[i] = filter.m_excludeEntities != nullptr ? filter.m_excludeEntities[i] : 0;
  // Points the copied filter at this object's own array, so the caller's list may go away after
  // Init.
  m_collisionFilter.m_excludeEntities = m_excludes;
  m_collisionFilter.m_numExcludeEntities = count;
  SetOffsetBoundingBox(offset, halfWidth, length, height);
  if (m_pLookaheadPhantom != nullptr) return;  // set up once
  m_pLookaheadPhantom = new hkAabbPhantom(box, Havok::CalcFilterInfo(m_collisionFilter));
  if (mover != nullptr) Havok::SetEntity(*m_pLookaheadPhantom, mover);
  if (hkWorld* world = PhysicsWorld()) world->addPhantom(m_pLookaheadPhantom);
}

void NPCOffGraphBumper::SetOffsetBoundingBox(const ZwV3d& offset, float halfWidth, float length, float height) {
  m_offset = offset;
  // The raise is part of the stored offset, so it lifts the box's lower face and also enters the
  // direction that Update keeps. Offset x and z do not move the corners here.
  m_offset.y += kBaseRaise;
  m_length = length;
  const float b = m_offset.y, w = halfWidth, h = height, half = length / 2.0f;
  m_phantomBox[0] = ZwV3d{-w, b, -half};
  m_phantomBox[1] = ZwV3d{-w, b + h, -half};
  m_phantomBox[2] = ZwV3d{w, b + h, -half};
  m_phantomBox[3] = ZwV3d{w, b, -half};
  m_phantomBox[4] = ZwV3d{-w, b, half};
  m_phantomBox[5] = ZwV3d{-w, b + h, half};
  m_phantomBox[6] = ZwV3d{w, b + h, half};
  m_phantomBox[7] = ZwV3d{w, b, half};
}

void NPCOffGraphBumper::Update() {
  Sentient* mover = m_pMover.Get();
  if (m_pLookaheadPhantom == nullptr || mover == nullptr) return;
  ZwV3d world[8];
  ZwV3dTransformPoints(world, m_phantomBox, 8, mover->GetMatrix());
  ZwV3d velocity{0.0f, 0.0f, 0.0f};
  mover->GetVelocity(velocity);
  velocity.y = 0.0f;
  const ZwV3d travel = UnitOrZero(velocity);
  // The last displacement feeds the next one: its direction is kept and blended with the travel
  // direction. From (0, 0.25, 0) with travel along z, the result is (0, 0.525, 0.225), and the
  // next Update leans further to about (0, 0.483, 0.432).
  const ZwV3d kept = UnitOrZero(m_offset);
  m_offset = ZwV3d{kKeptOffset * kept.x + kTravelOffset * travel.x, kKeptOffset * kept.y + kTravelOffset * travel.y,
                   kKeptOffset * kept.z + kTravelOffset * travel.z};
  ZwV3d lo{0.0f, 0.0f, 0.0f}, hi{0.0f, 0.0f, 0.0f};
  for (int i = 0; i < 8; ++i) {
    world[i] = ZwV3d{world[i].x + m_offset.x, world[i].y + m_offset.y, world[i].z + m_offset.z};
    // Corner 0 seeds both bounds, so the zero start values never stretch the box towards the
    // origin. The bounds enclose the turned box, since an hkAabb cannot rotate.
    lo = i == 0 ? world[i] : ZwV3d{std::min(lo.x, world[i].x), std::min(lo.y, world[i].y), std::min(lo.z, world[i].z)};
    hi = i == 0 ? world[i] : ZwV3d{std::max(hi.x, world[i].x), std::max(hi.y, world[i].y), std::max(hi.z, world[i].z)};
  }
  // Stored in pairs for HasCollision: 1 to 7 runs from the upper rear edge to the lower front one,
  // 4 to 6 crosses the front face from low to high.
  m_cornerPoints[0] = world[1];
  m_cornerPoints[1] = world[7];
  m_cornerPoints[2] = world[4];
  m_cornerPoints[3] = world[6];
  hkAabb box;
  box.m_min.set(lo.x, lo.y, lo.z);
  box.m_max.set(hi.x, hi.y, hi.z);
  m_pLookaheadPhantom->setAabb(box);
}

bool NPCOffGraphBumper::HasCollision() const {
  // Without an overlap the rays could hit nothing, so they are not cast.
  if (m_pLookaheadPhantom == nullptr || m_pLookaheadPhantom->getNumOverlappingCollidables() == 0) return false;
  const unsigned int filter = Havok::CalcFilterInfo(m_collisionFilter);
  for (int ray = 0; ray < 2; ++ray) {
    const Havok::WorldRayCastInput input(m_cornerPoints[2 * ray], m_cornerPoints[2 * ray + 1], filter);
    hkClosestRayHitCollector collector;
    m_pLookaheadPhantom->castRay(input, collector);
    if (collector.hasHit()) return true;
  }
  return false;
}

void NPCOffGraphBumper::CalcOffset(ZwV3d& out, Sentient*, const ZwV3d& offset, float) { out = offset; }

}  // namespace TULM::Modules
