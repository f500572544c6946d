#pragma once
// The part that puts a metamodel's physics into the world: copies of the
// rigid bodies of the physics resource bound to its asset, on the owner's
// collision layer and motion type, placed at the owner's frame and in the
// physics world while the part is active. Fixed and keyframed bodies follow
// the owner when the instance syncs; a dynamic body moves the owner's frame
// through an updater run on running post-tick.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "physics/collidable_info.h"

class hkCollisionListener;

namespace TULM::Havok {
class HavokBinding;
}

namespace TULM::Framework {

enum CreationType : std::int32_t {
  CREATE_NOTHING = 0,
  CREATE_METAMODEL_RIGIDBODY = 1,
  CREATE_BINDING_RIGIDBODY = 2,
  CREATE_LAZYSHAPE = 3,
  CREATE_PHANTOM = 4,
};

struct CollisionPartCInfo {
  CreationType m_creationType = CREATE_METAMODEL_RIGIDBODY;
  Havok::CollisionLayer m_layer = Havok::LAYER_OBJECT;
};

// Physics resources ("HKO"): a part object's bodies come from the resource
// bound to its asset.
inline constexpr std::uint32_t kHavokResourceTypeId = Common::HashString_SDBM("HKO");

class CollisionPart : public MetaModelInstance::Part {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("CollisionPart");
  static constexpr std::uint32_t kLayerAttributeId = 0x22898A7F;
  static constexpr std::uint32_t kFilterInfoVariableId = 0xB49C1276;
  static constexpr std::uint32_t kMakeDynamicVariableId = 0x2FF1B913;
  // Bit of the root-level entity's flags: it has a collision part on the large-object layer.
  static constexpr std::uint16_t kEntityLargeObjectFlag = 0x400;

  static constexpr std::uint8_t kFlagActive = 0x1;
  static constexpr std::uint8_t kFlagNoSyncs = 0x2;

  // Follows the first dynamic body of an active part with the client's frame.
  class Updater {
   public:
    Updater(Havok::CollidableInfo& info, ZwFrame* frame, Entity* entity);
    ~Updater();
    Updater(const Updater&) = delete;
    Updater& operator=(const Updater&) = delete;
    void Update();

    Havok::CollidableInfo* m_pCollidableInfo;
    ZwFrame* m_pFrame;
    Entity* m_pEntity;
    std::uint8_t m_flags = 0;  // 0x1: the offset has a translation
    Updater* m_pPrev = nullptr;
    Updater* m_pNext = nullptr;

    static Updater* s_pHead;
    static Updater* s_pTail;
  };

  // Null for CREATE_NOTHING, an unbound or bodiless resource.
  static void* Create(const MM_Object& object, MetaModelInstance& instance);
  // Every updater in list order (the manager's running post-tick, before the sync pass).
  static void UpdateAll();

  CollisionPart(const MM_Object& object, MetaModelInstance& instance, std::uint8_t flags);
  ~CollisionPart() override;
  CollisionPart(const CollisionPart&) = delete;
  CollisionPart& operator=(const CollisionPart&) = delete;

  bool RequiresSyncs() const override;
  bool AcceptsStateVariables() const override { return true; }
  bool AcceptsMatrixUpdates() const override { return true; }
  void Activate() override;
  void Deactivate() override;
  void Sync() override;
  using MetaModelInstance::Part::SetVariable;
  void SetVariable(std::uint32_t id, std::uint32_t value) override;
  void SetVariable(std::uint32_t id, void* value) override;
  void SetMatrixAndVelocity(const ZwMatrix* matrix, const ZwV3d* linear, const ZwV3d* angular) override;

  int GetNumBodies() const { return m_numCollidables; }
  Havok::CollidableInfo& GetCollidable(int i) { return m_collidableInfoArr[i]; }
  hkRigidBody* GetBody(int i) const { return m_collidableInfoArr[i].GetRigidBody(); }
  std::uint8_t GetFlags() const { return m_flags; }
  const Updater* GetUpdater() const { return m_pUpdater; }

 private:
  bool AddBodies(const hkRigidBody* const* bodies, int count, const void* resource, Entity* entity,
                 Havok::CollisionLayer layer, MetaModelInstance::Client& client);

  Havok::CollidableInfo* m_collidableInfoArr = nullptr;
  int m_numCollidables = 0;
  std::uint8_t m_flags;
  Updater* m_pUpdater = nullptr;
  hkCollisionListener* m_pCollisionListener = nullptr;
};

// Hands a physics binding built from the resource to an animated owner,
// which then drives the bodies from its skeleton.
class AnimatedHavokPart : public MetaModelInstance::Part {
 public:
  // Null unless the client is animated, the asset is a bound physics
  // resource and a binding can be built from it.
  static MetaModelInstance::Part* Create(MetaModelInstance& instance, const MM_Object& object);

  AnimatedHavokPart(const MM_Object& object, MetaModelInstance& instance, Animated& animated,
                    Havok::HavokBinding* binding);
  ~AnimatedHavokPart() override;
  AnimatedHavokPart(const AnimatedHavokPart&) = delete;
  AnimatedHavokPart& operator=(const AnimatedHavokPart&) = delete;

  void Activate() override;
  void Deactivate() override;
  void Retarget(MetaModelInstance::Client& client) override;

  Animated* m_pAnimated;
  Havok::HavokBinding* m_pBinding;
};

}  // namespace TULM::Framework
