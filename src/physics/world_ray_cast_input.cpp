/*
 * Fills the kit's ray-cast input with end points and a filter word, and reads the surface material
 * back from a hit. The ZwV3d constructors delegate to the hkVector4 ones, so each class sets its
 * fields in one place.
 */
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
  // The DetailedFilterInfo base is already built when the body runs, so the word is derived from a
  // filled record. The cast selects that base part of this object.
  m_filterInfo = CalcFilterInfo(static_cast<const DetailedFilterInfo&>(*this));
}

FilteredWorldRayCastInput::FilteredWorldRayCastInput(const ZwV3d& from, const ZwV3d& to, unsigned int layerMask,
                                                     unsigned int materialFlagMask, unsigned int* excludes,
                                                     unsigned int count)
    : FilteredWorldRayCastInput(hkVector4(from.x, from.y, from.z, 0.0f), hkVector4(to.x, to.y, to.z, 0.0f),
                                layerMask, materialFlagMask, excludes, count) {}

KZMaterial* GetMaterialHitByRaycast(const hkWorldRayCastOutput& output) {
  // Under a MOPP tree the first key is the tree's collection, the second
  // the triangle.
  const hkShape* root = output.m_rootCollidable->getShape();
  const bool tree = root != nullptr && root->getType() == HK_SHAPE_MOPP;
  // With shape keys {3, 41}, a MOPP root looks up 41, while another root shape, or none, looks up
  // 3.
  return CollisionFilter::GetMaterial(output.m_rootCollidable, output.m_shapeKeys[tree ? 1 : 0]);
}

}  // namespace TULM::Havok
