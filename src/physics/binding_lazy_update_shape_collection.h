#pragma once
// The shape collection of a binding's lazy phantom: the bound entity's body
// shapes, each in a transform shape kept relative to the culling bone's
// position. Moving the phantom only marks the children dirty; a query that
// reaches the collection places them first (at most once a frame), and a
// registered culling function can keep a ray off the children it cannot
// touch. The collection never makes simulation contacts.
#include <cstdint>

#include "foundation/managed_array.h"
#include "physics/collidable_info.h"
#include "physics/havok_binding.h"

namespace TULM::Havok {

class BindingLazyUpdateShapeCollection : public hkShapeCollection {
 public:
  // Children that take part in the masks.
  static constexpr int kMaxMaskedChildren = 32;

  BindingLazyUpdateShapeCollection(TULM::Framework::Entity* entity, const hkShape* cullingShape);
  ~BindingLazyUpdateShapeCollection() override;

  // A child for the resource body: its shape in a transform shape, set up
  // from the body, carrying the resource's bone binding value of the body's
  // index (when the resource has one).
  void AttachFromRigidBodyResource(const hkRigidBody* body, const HavokResourceHeader* header,
                                   CollisionLayer layer, int bodyIndex);
  // Holds a reference of the shape.
  void SetCullingShape(const hkShape* shape);
  // The binding is going: the collection no longer reads the entity, and
  // queries meet none of its children.
  void Detach();
  const CollidableInfo& GetChildInfo(int i) const { return (*m_childInfo)[static_cast<std::uint32_t>(i)]; }

  // Places the children not yet current this frame and not disabled.
  void UpdateShapePositions() const;
  // k, or the next key whose child is not disabled; HK_INVALID_SHAPE_KEY
  // past the last child.
  hkShapeKey getValidKey(hkShapeKey key) const;

  // Keys skip the disabled children.
  int getNumChildShapes() const override { return static_cast<int>(m_childInfo->Size()); }
  hkShapeKey getFirstKey() const override { return getValidKey(0); }
  hkShapeKey getNextKey(hkShapeKey key) const override { return getValidKey(key + 1); }
  // The word naming the child's record.
  hkUint32 getCollisionFilterInfo(hkShapeKey key) const override;
  // The child's transform shape.
  const hkShape* getChildShape(hkShapeKey key) const override;
  // The culling shape's box.
  void getAabb(const hkTransform& localToWorld, hkReal tolerance, hkAabb& out) const override;
  // Rays: the culling function (given the ray in world space) picks the
  // children to meet; they are placed, then cast against.
  bool castRay(const hkShapeRayCastInput& input, hkShapeRayCastOutput& output) const override;
  void castRayWithCollector(const hkShapeRayCastInput& input, const hkCdBody& body,
                            hkRayHitCollector& collector) const override;

  const hkShape* m_cullingShape;
  hkVector4 m_position;
  ManagedArray<CollidableInfo>* m_childInfo;
  TULM::Framework::Entity* m_entity;
  // Changed by queries, which the kit makes through const shapes.
  mutable std::uint32_t m_disabledChildrenMask = 0;
  mutable std::uint32_t m_updatedChildrenMask = 0;
  HavokBinding::RaycastCullingFunc m_raycastCullingFunc = nullptr;
  void* m_raycastCullingContext = nullptr;
  mutable std::uint8_t m_isDirty = 1;

 private:
  // Applies the culling function to a ray in the collection's space: false
  // when it leaves no child to meet. The children it rules out are
  // disabled until EndRay.
  bool BeginRay(const hkShapeRayCastInput& input, float maxFraction) const;
  void EndRay() const { m_disabledChildrenMask = 0; }
};

}  // namespace TULM::Havok
