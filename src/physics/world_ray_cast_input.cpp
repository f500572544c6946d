#include "physics/world_ray_cast_input.h"

namespace TULM::Havok {

WorldRayCastInput::WorldRayCastInput(const hkVector4& from, const hkVector4& to, unsigned int filterInfo) {
  m_from = from;
  m_to = to;
  m_enableShapeCollectionFilter = true;
  m_filterInfo = filterInfo;
}

WorldRayCastInput::WorldRayCastInput(const ZwV3d& from, const ZwV3d& to, unsigned int filterInfo)
    : WorldRayCastInput(hkVector4(from.x, from.y, from.z, 0.0f), hkVector4(to.x, to.y, to.z, 0.0f), filterInfo) {}

FilteredWorldRayCastInput::FilteredWorldRayCastInput(const hkVector4& from, const hkVector4& to,
                                                     unsigned int layerMask, unsigned int materialFlagMask,
                                                     unsigned int* excludes, unsigned int count)
    : hkWorldRayCastInput(), DetailedFilterInfo(layerMask, materialFlagMask, excludes, count) {
  m_from = from;
  m_to = to;
  m_enableShapeCollectionFilter = true;
  m_filterInfo = CalcFilterInfo(static_cast<const DetailedFilterInfo&>(*this));
}

FilteredWorldRayCastInput::FilteredWorldRayCastInput(const ZwV3d& from, const ZwV3d& to, unsigned int layerMask,
                                                     unsigned int materialFlagMask, unsigned int* excludes,
                                                     unsigned int count)
    : FilteredWorldRayCastInput(hkVector4(from.x, from.y, from.z, 0.0f), hkVector4(to.x, to.y, to.z, 0.0f),
                                layerMask, materialFlagMask, excludes, count) {}

KZMaterial* GetMaterialHitByRaycast(const hkWorldRayCastOutput& output) {
  // The kit's shapes so far have no MOPP trees, whose triangle key would be
  // the second entry.
  return CollisionFilter::GetMaterial(output.m_rootCollidable, output.m_shapeKeys[0]);
}

}  // namespace TULM::Havok
