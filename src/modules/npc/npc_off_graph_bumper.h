#pragma once
// A box-shaped probe that a state machine carries along while its NPC moves
// off the navigation graph (backing up, strafing, circling a fight): the box
// follows the NPC, leans a little towards where it is heading and tells
// whether world geometry blocks it. It belongs to a machine of the mover
// itself, which must outlive every Update.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/safe_ptr.h"
#include "physics/collision_filter.h"

class hkAabbPhantom;

namespace TULM::Modules {

class Sentient;

class NPCOffGraphBumper {
 public:
  static constexpr int kMaxExcludes = 3;

  NPCOffGraphBumper() = default;
  // Takes the phantom out of the world and drops its reference.
  ~NPCOffGraphBumper();
  NPCOffGraphBumper(const NPCOffGraphBumper&) = delete;
  NPCOffGraphBumper& operator=(const NPCOffGraphBumper&) = delete;

  // Sets the probe up around the mover and puts its phantom into the world;
  // once per bumper. The filter's excluded ids are copied; more than three
  // are refused with a report (the first three kept).
  void Init(Sentient* mover, const ZwV3d& offset, float halfWidth, float length, float height,
            Havok::DetailedFilterInfo& filter);
  // Rebuilds the box in the mover's frame: x across, y up, z forward.
  void SetOffsetBoundingBox(const ZwV3d& offset, float halfWidth, float length, float height);
  // Moves the probe with the mover; nothing before Init.
  void Update();
  // Whether world geometry blocks the probe: two diagonals through the box,
  // cast only against what overlaps the phantom.
  bool HasCollision() const;
  // out = offset (the mover and the distance do not change it).
  static void CalcOffset(ZwV3d& out, Sentient* mover, const ZwV3d& offset, float distance);

  SafePtr<Sentient> m_pMover;
  hkAabbPhantom* m_pLookaheadPhantom = nullptr;
  Havok::DetailedFilterInfo m_collisionFilter;
  ZwV3d m_phantomBox[8] = {};
  // The world positions of corners 1, 7, 4 and 6 at the last Update.
  ZwV3d m_cornerPoints[4] = {};
  ZwV3d m_offset{0.0f, 0.0f, 0.0f};
  float m_length = 0.0f;
  std::uint32_t m_excludes[kMaxExcludes] = {};
};

}  // namespace TULM::Modules
