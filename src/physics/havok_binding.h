#pragma once
// An animated entity's link to the physics bodies of its resource. By the
// entity's creation type the resource's bodies become keyframed copies
// following the entity's bones, shape phantoms placed at the bones, or the
// children of one lazily placed shape collection inside a phantom that
// follows the culling volume's bone; the children are put in place only
// when a query reaches the collection.
#include <cstdint>

#include "foundation/managed_array.h"
#include "physics/collidable_info.h"
#include "physics/havok_resource.h"

class hkShape;
class hkSimpleShapePhantom;
class hkShapeRayCastInput;
class hkCollisionDispatcher;

namespace PXD {
class CAttributePacket;
}

namespace TULM::Framework {
struct CollisionPartCInfo;
}

namespace TULM::Havok {

class BindingLazyUpdateShapeCollection;

class HavokBinding {
 public:
  // The mask of the lazy collection's children a ray (in world space) may
  // touch, up to its maximum fraction.
  using RaycastCullingFunc = std::uint32_t (*)(TULM::Framework::Entity* entity,
                                               const hkShapeRayCastInput& ray, float maxFraction,
                                               void* context);

  // One box around a group of bones, a record of a list ending at the
  // record with isLastDef: a ray through the box (grown by radius) enables
  // the children of subshapesMask.
  struct DynamicCullingVolumeDef {
    void Init(unsigned int mask, bool isLast, float radius, std::int8_t b0, std::int8_t b1, std::int8_t b2,
              std::int8_t b3, std::int8_t b4, std::int8_t b5);

    std::uint32_t subshapesMask = 0;
    // Bone indices; the list ends at the first value 0 or below.
    std::int8_t bones[7] = {};
    std::int8_t isLastDef = 0;
    float radius = 0.0f;
  };

  // The binding of the first ordinary physics resource the packet names.
  static HavokBinding* CreateFromAttributePacket(TULM::Framework::Entity* entity,
                                                 const PXD::CAttributePacket& packet);
  // The binding by the entity's own creation type and layer: only an
  // animated entity of type binding rigid body, lazy shape or phantom gets
  // one.
  static HavokBinding* CreateFromResourceHeader(TULM::Framework::Entity* entity,
                                                const HavokResourceHeader* header);
  // The binding by the given creation type and layer; null when nothing of
  // the resource was attached.
  static HavokBinding* CreateFromResourceHeader(TULM::Framework::Entity* entity,
                                                const HavokResourceHeader* header,
                                                const TULM::Framework::CollisionPartCInfo& cinfo);

  HavokBinding(const HavokBinding&) = delete;
  HavokBinding& operator=(const HavokBinding&) = delete;
  // Removes everything from the world and releases it.
  ~HavokBinding();

  // Adds everything to the world and marks the binding initialised.
  void Init();
  // Moves the bound objects to the entity's current bone transforms, and
  // the lazy phantom to its bone.
  void Update();
  // Add or remove every object (those already in or out are skipped). The
  // lazy phantom enters the world only with a culling shape.
  void AddToWorld();
  void RemoveFromWorld();

  bool IsInitialized() const { return m_isInitialized != 0; }

  // Indices 0 to n - 1 are the own records, n and up the lazy children.
  int GetNumBindings() const;
  const hkShape* GetShapeByIndex(int i) const;
  // A child's bone binding value from the resource; -1 for an own record.
  int GetShapeBindingLocationByIndex(int i) const;
  TULM::Framework::BoneInfo GetBoneInfoByIndex(int i) const;
  // The index of what `collidable` (and, for the lazy phantom, `shapeKey`)
  // stands for; -1 for a collidable of no record.
  int GetIndex(const hkCollidable* collidable, unsigned int shapeKey) const;
  static void SetBoundObjShapeUserData(hkShape* shape, int value);

  int GetNumCollidables() const { return static_cast<int>(m_worldObjectBindings->Size()); }
  CollidableInfo& GetCollidable(int i) { return (*m_worldObjectBindings)[static_cast<std::uint32_t>(i)]; }
  hkSimpleShapePhantom* GetLazyShapePhantom() const { return m_lazyShapePhantom; }
  BindingLazyUpdateShapeCollection* GetLazyShapeCollection() const;

  // The culling volume and the bone it (and the lazy phantom) follows.
  void SetCullingShape(const hkShape* shape, const TULM::Framework::BoneInfo& bone);
  // Stored on the lazy collection, when there is one.
  void RegisterRaycastCullingFunc(RaycastCullingFunc func, void* context);
  // The stock culling function: `context` a DynamicCullingVolumeDef list
  // (every child without one).
  static std::uint32_t AABBListRaycastCullingFunc(TULM::Framework::Entity* entity,
                                                  const hkShapeRayCastInput& ray, float maxFraction,
                                                  void* context);

  // Makes the lazy collection's queries place its children first and its
  // pairs produce no contacts.
  static void RegisterAgent(hkCollisionDispatcher* dispatcher);

  TULM::Framework::Entity* m_entity = nullptr;
  ManagedArray<CollidableInfo>* m_worldObjectBindings = nullptr;
  DetailedFilterInfo m_phantomFilter;
  hkSimpleShapePhantom* m_lazyShapePhantom = nullptr;
  const hkShape* m_cullingShape = nullptr;
  TULM::Framework::BoneInfo m_cullingShapeBone;
  std::uint8_t m_isInitialized = 0;

 private:
  explicit HavokBinding(TULM::Framework::Entity* entity);

  void AttachFromRigidBodyResource(const hkRigidBody* body, const HavokResourceHeader* header,
                                   int creationType, const DetailedFilterInfo& filter);
  void AttachAsRigidBody(const hkRigidBody* body, const HavokResourceHeader* header,
                         const DetailedFilterInfo& filter);
  void AttachAsPhantom(const hkRigidBody* body, const HavokResourceHeader* header,
                       const DetailedFilterInfo& filter);
  void AttachAsLazyShape(const hkRigidBody* body, const HavokResourceHeader* header,
                         const DetailedFilterInfo& filter);
  void CreateLazyShapePhantom(const DetailedFilterInfo& filter);
  void UpdateBoundPositions();
  void UpdateLazyShapePhantomPos();
};

}  // namespace TULM::Havok
