#pragma once
// Ray-cast inputs that carry a collision filter word.
#include "engine/core/vector.h"
#include "physics/collision_filter.h"

namespace TULM::Havok {

// A ray input with the given word; the shape-collection filter is on.
class WorldRayCastInput : public hkWorldRayCastInput {
 public:
  WorldRayCastInput(const hkVector4& from, const hkVector4& to, unsigned int filterInfo);
  WorldRayCastInput(const ZwV3d& from, const ZwV3d& to, unsigned int filterInfo);
};

// A ray input with a detailed filter record of its own: it hits what is on
// a layer of `layerMask` (or layer 0), whose material flags share a bit with
// `materialFlagMask` and whose entity is not among the `count` excluded ids.
// The word names this very object, so it is neither copied nor moved; the
// exclusion array is referenced and must outlive the cast.
class FilteredWorldRayCastInput : public hkWorldRayCastInput, public DetailedFilterInfo {
 public:
  FilteredWorldRayCastInput(const hkVector4& from, const hkVector4& to, unsigned int layerMask,
                            unsigned int materialFlagMask, unsigned int* excludes, unsigned int count);
  // Points with w = 0.
  FilteredWorldRayCastInput(const ZwV3d& from, const ZwV3d& to, unsigned int layerMask,
                            unsigned int materialFlagMask, unsigned int* excludes, unsigned int count);
  FilteredWorldRayCastInput(const FilteredWorldRayCastInput&) = delete;
  FilteredWorldRayCastInput& operator=(const FilteredWorldRayCastInput&) = delete;
};

// The surface material at a ray hit: GetMaterial of the root collidable
// with the hit's key (the second under a MOPP tree, the triangle's); null
// without one. Only for an output that holds a hit.
KZMaterial* GetMaterialHitByRaycast(const hkWorldRayCastOutput& output);

}  // namespace TULM::Havok
