// Bindings of animated entities to the bodies of a physics resource built in
// memory: creation by type, keyframed bodies and phantoms following bones,
// records and filter words, and the orders in which bindings, entities and
// the world go away.
#include "physics/havok_binding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/world_family_fixture.h"
#include "foundation/hash.h"
#include "framework/core/animated_entity.h"
#include "framework/core/message_test_support.h"
#include "framework/modules/metamodel/collision_part.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "physics/binding_lazy_update_shape_collection.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/kz_material.h"
#include "physics/physics_system.h"
#include "physics/shape_query_object.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "writers/attribute_packet_writer.h"
#include "writers/physics_description.h"

namespace {

using namespace TULM::Havok;
using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using TULM::Framework::Animated;
using TULM::Framework::BoneInfo;
using TULM::Framework::CollisionPartCInfo;
using TULM::Framework::CreationType;
using TULM::Framework::Entity;

constexpr std::uint32_t H(const char* s) { return TULM::Common::HashString_SDBM(s); }

// An animated entity with a skeleton of its own: named bones at fixed
// offsets from the entity's frame.
class Skeleton : public Animated {
 public:
  using Animated::Animated;
  bool GetBoneInfoByHash(std::uint32_t hash, BoneInfo& out) const override {
    for (std::size_t i = 0; i < bones.size(); ++i) {
      if (bones[i].hash == hash) {
        out.m_word = static_cast<std::uint32_t>(i);
        return true;
      }
    }
    out.m_word = BoneInfo::kRoot;
    return false;
  }
  void GetRootToBoneMatrix(BoneInfo bone, ZwMatrix& out) const override {
    _zwMatrixSetIdentity(&out);
    if ((bone.m_word & BoneInfo::kRoot) == 0 && bone.m_word < bones.size()) out.pos = bones[bone.m_word].at;
  }
  bool GetLocalBonePos(ZwV3d& out, BoneInfo bone) const override {
    out = ZwV3d{0, 0, 0};
    if ((bone.m_word & BoneInfo::kRoot) != 0) return true;
    if (bone.m_word >= bones.size()) return false;
    out = bones[bone.m_word].at;
    return true;
  }
  struct Bone {
    std::uint32_t hash;
    ZwV3d at;
  };
  std::vector<Bone> bones;
};

struct BodyDesc {
  hkVector4 half;
  hkVector4 offset;            // placement relative to the bone
  const char* bone = nullptr;  // bone-name property
  bool culling = false;        // culling-volume property
  int material = -1;           // material-index property
};

class Bindings : public enginetest::WorldFamilyTest {
 protected:
  void SetUp() override {
    WorldFamilyTest::SetUp();
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    savedFrameTime = TULM::Time::g_simFrameTimeInSec;
    TULM::Time::g_simFrameTimeInSec = 1.0f / 60.0f;
    manager = HavokManager_Open(false);
    ASSERT_NE(nullptr, manager);
    packet =
        CompactPacketWriter(Entity::kClassId).Block(Entity::kClassId, {CompactAttribute::Word(0)}).Finish();
    ASSERT_TRUE(bound.Bind(packet.data(), packet.size()));
  }
  void TearDown() override {
    bindings.clear();
    entities.clear();
    for (auto& header : headers) header->mp_PhysicsSystem->removeReference();
    headers.clear();
    HavokManager_Close();
    TULM::Time::g_simFrameTimeInSec = savedFrameTime;
    EXPECT_EQ(0, physkit::LiveObjectCount());
    WorldFamilyTest::TearDown();
  }
  hkWorld* World() { return manager->mp_World; }

  Skeleton& MakeSkeleton(const ZwV3d& at = ZwV3d{0, 0, 0}) {
    entities.push_back(std::make_unique<Skeleton>(bound, Animated::kTickPriority));
    Skeleton& s = *entities.back();
    s.bones = {
        {H("pelvis"), ZwV3d{0, 1, 0}}, {H("head"), ZwV3d{0, 1.7f, 0}}, {H("hand"), ZwV3d{0.6f, 1.2f, 0}}};
    s.SetPosition(at);
    return s;
  }

  // A resource of boxes: each a fixed body at its offset with the
  // properties the description asks for.
  const HavokResourceHeader* Resource(const std::vector<BodyDesc>& bodies) {
    auto header = std::make_unique<HavokResourceHeader>();
    header->mp_PhysicsSystem = new KZPhysicsSystem;
    for (const BodyDesc& d : bodies) {
      auto* shape = new hkBoxShape(d.half);
      hkRigidBodyCinfo info;
      info.m_shape = shape;
      info.m_position = d.offset;
      info.m_motionType = hkMotion::MOTION_FIXED;
      auto* body = new hkRigidBody(info);
      shape->removeReference();
      if (d.bone != nullptr) body->editProperty(kPropertyBoneNameHash, hkPropertyValue(hkUint64{H(d.bone)}));
      if (d.culling) body->editProperty(kPropertyCullingVolume, hkPropertyValue(hkUint64{1}));
      if (d.material >= 0)
        body->editProperty(kPropertyMaterialIndex, hkPropertyValue(static_cast<hkUint64>(d.material)));
      EXPECT_TRUE(header->mp_PhysicsSystem->AddRigidBody(body));
      body->removeReference();
    }
    headers.push_back(std::move(header));
    return headers.back().get();
  }

  HavokBinding* Bind(Entity& entity, const HavokResourceHeader* header, CreationType type,
                     CollisionLayer layer = LAYER_NPC) {
    CollisionPartCInfo cinfo;
    cinfo.m_creationType = type;
    cinfo.m_layer = layer;
    HavokBinding* binding = HavokBinding::CreateFromResourceHeader(&entity, header, cinfo);
    if (binding != nullptr) bindings.emplace_back(binding);
    return binding;
  }

  static hkVector4 Where(const hkRigidBody* body) {
    hkTransform t;
    body->getTransform(t);
    return t.getTranslation();
  }

  float savedFrameTime = 0.0f;
  HavokManager* manager = nullptr;
  std::vector<std::uint8_t> packet;
  PXD::CAttributePacket bound;
  std::vector<std::unique_ptr<HavokResourceHeader>> headers;
  std::vector<std::unique_ptr<Skeleton>> entities;
  std::vector<std::unique_ptr<HavokBinding>> bindings;
};

const hkVector4 kSmall(0.1f, 0.1f, 0.1f);

TEST_F(Bindings, CreationTypesAttachTheBodiesOnlyAsBindingKinds) {
  Skeleton& s = MakeSkeleton();
  const HavokResourceHeader* two =
      Resource({{kSmall, hkVector4(0, 0, 0), "hand"}, {kSmall, hkVector4(0, 0, 0)}});
  const HavokResourceHeader* cullingOnly = Resource({{kSmall, hkVector4(0, 0, 0), "pelvis", true}});
  struct Case {
    CreationType type;
    const HavokResourceHeader* header;
    int records;  // own records, or -1: no binding
    int bindings;
  };
  const Case cases[] = {
      {TULM::Framework::CREATE_NOTHING, two, -1, 0},
      {TULM::Framework::CREATE_METAMODEL_RIGIDBODY, two, -1, 0},
      {TULM::Framework::CREATE_BINDING_RIGIDBODY, two, 2, 2},
      {TULM::Framework::CREATE_PHANTOM, two, 2, 2},
      {TULM::Framework::CREATE_LAZYSHAPE, two, 0, 2},
      // Only a culling volume: nothing bound.
      {TULM::Framework::CREATE_BINDING_RIGIDBODY, cullingOnly, -1, 0},
      {TULM::Framework::CREATE_LAZYSHAPE, cullingOnly, -1, 0},
      {TULM::Framework::CREATE_PHANTOM, cullingOnly, -1, 0},
  };
  for (const Case& c : cases) {
    HavokBinding* binding = Bind(s, c.header, c.type);
    if (c.records < 0) {
      EXPECT_EQ(nullptr, binding) << c.type;
      continue;
    }
    ASSERT_NE(nullptr, binding) << c.type;
    EXPECT_EQ(c.records, binding->GetNumCollidables()) << c.type;
    EXPECT_EQ(c.bindings, binding->GetNumBindings()) << c.type;
    for (int i = 0; i < binding->GetNumCollidables(); ++i) {
      CollidableInfo& record = binding->GetCollidable(i);
      hkWorldObject* object = record.QueryWorldObject();
      ASSERT_NE(nullptr, object);
      EXPECT_EQ(c.type == TULM::Framework::CREATE_PHANTOM, record.QueryShapePhantom() != nullptr);
      if (hkRigidBody* body = record.QueryRigidBody()) {
        EXPECT_EQ(hkMotion::MOTION_KEYFRAMED, body->getMotionType()) << "the skeleton drives it";
      }
      EXPECT_EQ(&s, GetEntity(*object));
      EXPECT_EQ(binding, GetHavokBinding(*object));
      // The object's word names its record, whose filter is the binding's.
      EXPECT_EQ(&record,
                CollisionFilter::QueryCollidableInfo(object->getCollidable()->getCollisionFilterInfo()));
      EXPECT_EQ(CalcFilterInfo(LAYER_NPC, 31, s.GetUID()), record.m_detailedFilterInfo.m_simpleFilterInfo);
      EXPECT_EQ(manager->mp_CollisionFilter->m_collisionLookupTable[LAYER_NPC],
                record.m_detailedFilterInfo.m_layerMask);
      EXPECT_EQ(0xFFFFFFFFu, record.m_detailedFilterInfo.m_materialFlagMask);
      EXPECT_EQ(nullptr, object->getWorld()) << "in the world only after Init";
    }
    EXPECT_EQ(nullptr,
              HavokBinding::CreateFromResourceHeader(&s, nullptr, CollisionPartCInfo{c.type, LAYER_NPC}));
  }
}

TEST_F(Bindings, TheEntitysOwnCreationTypeDecidesTheTwoArgumentForm) {
  Skeleton& s = MakeSkeleton();
  const HavokResourceHeader* header = Resource({{kSmall, hkVector4(0, 0, 0), "hand"}});
  EXPECT_EQ(nullptr, HavokBinding::CreateFromResourceHeader(&s, nullptr));
  // An animated entity that needs no character collision asks for nothing.
  EXPECT_EQ(nullptr, HavokBinding::CreateFromResourceHeader(&s, header));
  // Nor does an entity that is not animated.
  Entity plain(bound, Entity::kDefaultLinkPriority);
  EXPECT_EQ(nullptr, HavokBinding::CreateFromResourceHeader(&plain, header));
  s.m_flags |= Entity::kCharCollisionRequired;
  std::unique_ptr<HavokBinding> binding(HavokBinding::CreateFromResourceHeader(&s, header));
  ASSERT_NE(nullptr, binding);
  EXPECT_EQ(0, binding->GetNumCollidables());
  EXPECT_EQ(1, binding->GetNumBindings());
  ASSERT_NE(nullptr, binding->GetLazyShapePhantom());
  const unsigned int word = binding->GetLazyShapePhantom()->getCollidable()->getCollisionFilterInfo();
  EXPECT_EQ(&binding->m_phantomFilter, CollisionFilter::QueryDetailedFilterInfo(word));
  EXPECT_EQ(LAYER_CHAR_BODY, static_cast<int>(CollisionFilter::GetLayer(word)));
  EXPECT_EQ(&s, GetEntity(*binding->GetLazyShapePhantom()));
  EXPECT_EQ(binding.get(), GetHavokBinding(*binding->GetLazyShapePhantom()));
}

TEST_F(Bindings, KeyframedBodiesFollowTheirBonesThroughTheStep) {
  Skeleton& s = MakeSkeleton(ZwV3d{10, 0, 0});
  // A body on the hand 0.2 forward of it, and one without bone name (the root).
  HavokBinding* binding =
      Bind(s, Resource({{kSmall, hkVector4(0, 0, 0.2f), "hand"}, {kSmall, hkVector4(0, 0.5f, 0)}}),
           TULM::Framework::CREATE_BINDING_RIGIDBODY);
  ASSERT_NE(nullptr, binding);
  EXPECT_EQ(2u, binding->GetBoneInfoByIndex(0).m_word);
  EXPECT_EQ(BoneInfo::kRoot, binding->GetBoneInfoByIndex(1).m_word);
  EXPECT_EQ(-1, binding->GetShapeBindingLocationByIndex(0));
  hkRigidBody* hand = binding->GetCollidable(0).GetRigidBody();
  hkRigidBody* root = binding->GetCollidable(1).GetRigidBody();
  binding->Init();
  EXPECT_TRUE(binding->IsInitialized());
  EXPECT_EQ(2, World()->getNumEntities());
  EXPECT_TRUE(hand->isActive());
  EXPECT_NEAR(10.6f, Where(hand).m_x, 1e-5f);
  EXPECT_NEAR(1.2f, Where(hand).m_y, 1e-5f);
  EXPECT_NEAR(0.2f, Where(hand).m_z, 1e-5f);
  EXPECT_NEAR(0.5f, Where(root).m_y, 1e-5f);

  // The entity moves: Update keyframes the bodies, which reach the bones
  // over the next step of the frame's length.
  s.SetPosition(ZwV3d{11, 0, 0});
  binding->Update();
  EXPECT_NEAR(10.6f, Where(hand).m_x, 1e-5f) << "keyframed, not teleported";
  hkVector4 v;
  hand->getLinearVelocity(v);
  EXPECT_NEAR(60.0f, v.m_x, 1e-2f);
  World()->stepDeltaTime(1.0f / 60.0f);
  EXPECT_NEAR(11.6f, Where(hand).m_x, 1e-4f);
  EXPECT_NEAR(11.0f, Where(root).m_x, 1e-4f);
  EXPECT_GE(binding->GetIndex(hand->getCollidable(), HK_INVALID_SHAPE_KEY), 0);
  EXPECT_EQ(0, binding->GetIndex(hand->getCollidable(), HK_INVALID_SHAPE_KEY));
  EXPECT_EQ(1, binding->GetIndex(root->getCollidable(), 7));

  // A frame of no time: Update moves nothing.
  TULM::Time::g_simFrameTimeInSec = 0.0f;
  s.SetPosition(ZwV3d{20, 0, 0});
  binding->Update();
  hand->getLinearVelocity(v);
  World()->stepDeltaTime(1.0f / 60.0f);
  EXPECT_NEAR(11.6f, Where(hand).m_x, 0.2f);
  // Out and back in with no frame time: placed at once.
  binding->RemoveFromWorld();
  EXPECT_EQ(0, World()->getNumEntities());
  binding->RemoveFromWorld();
  binding->AddToWorld();
  EXPECT_EQ(2, World()->getNumEntities());
  EXPECT_NEAR(20.6f, Where(hand).m_x, 1e-4f);
}

TEST_F(Bindings, WithoutASkeletonTheBodiesFollowTheEntitysRoot) {
  entities.push_back(std::make_unique<Skeleton>(bound, Animated::kTickPriority));
  Skeleton& s = *entities.back();  // no bones: every name is the root
  s.SetPosition(ZwV3d{3, 0, -2});
  HavokBinding* binding =
      Bind(s, Resource({{kSmall, hkVector4(0, 1, 0), "hand"}}), TULM::Framework::CREATE_BINDING_RIGIDBODY);
  ASSERT_NE(nullptr, binding);
  EXPECT_EQ(BoneInfo::kRoot, binding->GetBoneInfoByIndex(0).m_word);
  binding->Init();
  const hkVector4 p = Where(binding->GetCollidable(0).GetRigidBody());
  EXPECT_NEAR(3.0f, p.m_x, 1e-5f);
  EXPECT_NEAR(1.0f, p.m_y, 1e-5f);
  EXPECT_NEAR(-2.0f, p.m_z, 1e-5f);
}

TEST_F(Bindings, PhantomsAreSetAtTheirBonesAndReportWhatTheyOverlap) {
  Skeleton& s = MakeSkeleton();
  HavokBinding* binding = Bind(s, Resource({{hkVector4(0.3f, 0.3f, 0.3f), hkVector4(0, 0, 0), "head"}}),
                               TULM::Framework::CREATE_PHANTOM, LAYER_PLAYER);
  ASSERT_NE(nullptr, binding);
  hkShapePhantom* phantom = binding->GetCollidable(0).QueryShapePhantom();
  ASSERT_NE(nullptr, phantom);
  binding->Init();
  EXPECT_EQ(1, World()->getNumPhantoms());
  EXPECT_NEAR(1.7f, phantom->getTransform().getTranslation().m_y, 1e-5f);
  s.SetPosition(ZwV3d{0, 2, 0});
  binding->Update();
  EXPECT_NEAR(3.7f, phantom->getTransform().getTranslation().m_y, 1e-5f);
}

TEST_F(Bindings, RecordsKeepTheirWordsWhileTheArrayGrows) {
  Skeleton& s = MakeSkeleton();
  std::vector<BodyDesc> many;
  for (int i = 0; i < 37; ++i)
    many.push_back({kSmall, hkVector4(0.3f * static_cast<float>(i), 0, 0), "pelvis"});
  HavokBinding* binding = Bind(s, Resource(many), TULM::Framework::CREATE_BINDING_RIGIDBODY);
  ASSERT_NE(nullptr, binding);
  ASSERT_EQ(37, binding->GetNumCollidables());
  for (int i = 0; i < 37; ++i) {
    CollidableInfo& record = binding->GetCollidable(i);
    const unsigned int word = record.GetRigidBody()->getCollidable()->getCollisionFilterInfo();
    EXPECT_EQ(&record, CollisionFilter::QueryCollidableInfo(word)) << i;
    EXPECT_EQ(record.GetRigidBody(), CollisionFilter::QueryCollidableInfo(word)->GetRigidBody()) << i;
  }
}

TEST_F(Bindings, ARayExcludingTheEntityPassesThroughEveryBindingOfIt) {
  // Two bindings under one entity id: a ray that excludes the id meets
  // neither; one binding going away leaves the other working.
  Skeleton& s = MakeSkeleton();
  const HavokResourceHeader* header = Resource({{hkVector4(0.5f, 0.5f, 0.5f), hkVector4(0, 0, 0), "pelvis"}});
  HavokBinding* first = Bind(s, header, TULM::Framework::CREATE_BINDING_RIGIDBODY);
  HavokBinding* second = Bind(s, header, TULM::Framework::CREATE_BINDING_RIGIDBODY);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  first->Init();
  second->Init();
  EXPECT_EQ(2, World()->getNumEntities());
  unsigned int own[] = {s.GetUID() & 0xFFFu};
  const FilteredWorldRayCastInput excluding(hkVector4(0, 5, 0), hkVector4(0, -5, 0), 0xFFFFFFFFu, 0xFFFFFFFFu,
                                            own, 1);
  hkClosestRayHitCollector hit;
  World()->castRay(excluding, hit);
  EXPECT_FALSE(hit.hasHit());
  const FilteredWorldRayCastInput any(hkVector4(0, 5, 0), hkVector4(0, -5, 0), 0xFFFFFFFFu, 0xFFFFFFFFu,
                                      nullptr, 0);
  hkAllRayHitCollector all;
  World()->castRay(any, all);
  EXPECT_EQ(2, all.getNumHits());
  // The bodies of one entity never meet each other.
  EXPECT_FALSE(manager->mp_CollisionFilter->isCollisionEnabled(
      *first->GetCollidable(0).GetRigidBody()->getCollidable(),
      *second->GetCollidable(0).GetRigidBody()->getCollidable()));
  // The first binding goes while its body is in the world.
  bindings.erase(bindings.begin());
  EXPECT_EQ(1, World()->getNumEntities());
  hkClosestRayHitCollector again;
  World()->castRay(any, again);
  ASSERT_TRUE(again.hasHit());
  EXPECT_EQ(second, GetHavokBinding(again.getHit().m_rootCollidable));
}

TEST_F(Bindings, ABindingDeletedByACollisionCallbackInsideTheStep) {
  // A crate falls onto a keyframed body; the crate's listener deletes the
  // binding when it is told of the contact, inside the step.
  Skeleton& s = MakeSkeleton();
  HavokBinding* binding = Bind(s, Resource({{hkVector4(0.5f, 0.5f, 0.5f), hkVector4(0, 0, 0), "pelvis"}}),
                               TULM::Framework::CREATE_BINDING_RIGIDBODY);
  ASSERT_NE(nullptr, binding);
  binding->Init();
  hkBoxShape* box = new hkBoxShape(hkVector4(0.25f, 0.25f, 0.25f));
  hkRigidBodyCinfo info;
  info.m_shape = box;
  info.m_position.set(0, 2.0f, 0);
  info.m_motionType = hkMotion::MOTION_BOX_INERTIA;
  info.m_collisionFilterInfo = CalcFilterInfo(LAYER_OBJECT, 0, 0);
  hkInertiaTensorComputer::setShapeVolumeMassProperties(box, 1.0f, info);
  hkRigidBody* crate = new hkRigidBody(info);
  box->removeReference();
  struct Deleter : hkCollisionListener {
    void contactPointAddedCallback(hkContactPointAddedEvent& event) override {
      for (const hkCdBody* side : {event.m_bodyA, event.m_bodyB})
        if (GetHavokBinding(side->getRootCollidable()) != nullptr) {
          ++calls;
          owner->clear();
          return;
        }
    }
    std::vector<std::unique_ptr<HavokBinding>>* owner = nullptr;
    int calls = 0;
  } deleter;
  deleter.owner = &bindings;
  crate->addCollisionListener(&deleter);
  hkRigidBody* bound = binding->GetCollidable(0).GetRigidBody();
  bound->addReference();
  World()->addEntity(crate);
  for (int i = 0; i < 60 && deleter.calls == 0; ++i) World()->stepDeltaTime(1.0f / 60);
  EXPECT_EQ(1, deleter.calls);
  EXPECT_TRUE(bindings.empty());
  EXPECT_EQ(1, World()->getNumEntities());
  // The body left at the end of the step and names neither the binding
  // nor its entity any more.
  EXPECT_EQ(nullptr, bound->getWorld());
  EXPECT_EQ(nullptr, GetHavokBinding(*bound));
  EXPECT_EQ(nullptr, GetEntity(*bound));
  bound->removeReference();
  // Nothing is under the crate any more: it falls on.
  const float y = crate->getPosition().m_y;
  for (int i = 0; i < 30; ++i) World()->stepDeltaTime(1.0f / 60);
  EXPECT_LT(crate->getPosition().m_y, y - 0.3f);
  crate->removeCollisionListener(&deleter);
  World()->removeEntity(crate);
  crate->removeReference();
}

TEST_F(Bindings, AManagerClosedUnderABindingLeavesItNothingToTouch) {
  Skeleton& s = MakeSkeleton();
  HavokBinding* binding =
      Bind(s, Resource({{kSmall, hkVector4(0, 0, 0), "hand"}}), TULM::Framework::CREATE_BINDING_RIGIDBODY);
  ASSERT_NE(nullptr, binding);
  binding->Init();
  hkRigidBody* body = binding->GetCollidable(0).GetRigidBody();
  body->addReference();
  // The world goes first (level end before the entity): the binding's body
  // leaves it, and the binding then neither adds nor moves anything.
  HavokManager_Close();
  EXPECT_EQ(nullptr, body->getWorld());
  binding->AddToWorld();
  binding->Update();
  EXPECT_EQ(nullptr, body->getWorld());
  body->removeReference();
  bindings.clear();
  manager = HavokManager_Open(false);
}

TEST_F(Bindings, RecordsTakeTheirMaterialsAndChildrenTheirBoneBindingsFromTheResource) {
  Skeleton& s = MakeSkeleton();
  KZMaterial flesh(1, 0x1), cloth(2, 0x2);
  std::vector<BodyDesc> desc = {{kSmall, hkVector4(0, 0, 0), "pelvis", false, 1},
                                {kSmall, hkVector4(0, 0, 0), "head", false, 0},
                                {kSmall, hkVector4(0, 0, 0), "hand", false, 7},  // past the materials
                                {kSmall, hkVector4(0, 0, 0), "hand"}};           // none named
  const HavokResourceHeader* bodies = Resource(desc);
  headers.back()->mp_PhysicsSystem->m_materials = {&flesh, &cloth};
  HavokBinding* binding = Bind(s, bodies, TULM::Framework::CREATE_BINDING_RIGIDBODY);
  ASSERT_NE(nullptr, binding);
  const KZMaterial* expected[] = {&cloth, &flesh, nullptr, nullptr};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(expected[i], binding->GetCollidable(i).m_material) << i;
    // The word's record names the material for the filter and for hits.
    const hkCollidable* c = binding->GetCollidable(i).GetRigidBody()->getCollidable();
    EXPECT_EQ(expected[i], CollisionFilter::GetMaterial(c, HK_INVALID_SHAPE_KEY)) << i;
  }
  // Children of a lazy collection carry the bone binding of their body's
  // index, where the resource has one.
  const HavokResourceHeader* lazy = Resource(desc);
  headers.back()->mp_PhysicsSystem->m_boneBindings = {0x11, 0x22, 0x33};
  HavokBinding* children = Bind(s, lazy, TULM::Framework::CREATE_LAZYSHAPE);
  ASSERT_NE(nullptr, children);
  ASSERT_EQ(4, children->GetNumBindings());
  EXPECT_EQ(0x11, children->GetShapeBindingLocationByIndex(0));
  EXPECT_EQ(0x33, children->GetShapeBindingLocationByIndex(2));
  EXPECT_EQ(0, children->GetShapeBindingLocationByIndex(3));
  EXPECT_EQ(1u, children->GetBoneInfoByIndex(1).m_word);
  EXPECT_EQ(headers.back()->mp_PhysicsSystem->GetRigidBody(3)->getCollidable()->getShape(),
            children->GetShapeByIndex(3));
}

// A character's lazily placed body shapes: a culling volume on the pelvis
// and three boxes, on the pelvis, the head and the hand.
class LazyBindings : public Bindings {
 protected:
  void SetUp() override {
    Bindings::SetUp();
    if (HasFatalFailure()) return;
    skeleton = &MakeSkeleton(ZwV3d{5, 0, 0});
    binding = Bind(*skeleton,
                   Resource({{hkVector4(1, 1.2f, 1), hkVector4(0, 0, 0), "pelvis", true},
                             {hkVector4(0.2f, 0.2f, 0.2f), hkVector4(0, 0, 0), "pelvis"},
                             {hkVector4(0.15f, 0.15f, 0.15f), hkVector4(0, 0, 0), "head"},
                             {hkVector4(0.1f, 0.1f, 0.1f), hkVector4(0, 0, 0), "hand"}}),
                   TULM::Framework::CREATE_LAZYSHAPE, LAYER_CHAR_BODY);
    ASSERT_NE(nullptr, binding);
    collection = binding->GetLazyShapeCollection();
    ASSERT_NE(nullptr, collection);
  }
  // Where child i stands in the world, as last placed.
  hkVector4 Child(int i) const {
    const hkTransformShape* t = collection->GetChildInfo(i).GetTransformShape();
    hkVector4 p;
    p.setAdd4(t->getTransform().getTranslation(), collection->m_position);
    return p;
  }
  // A ray in world space through the collection's own cast.
  bool Cast(const hkVector4& from, const hkVector4& to, hkShapeRayCastOutput& out) const {
    hkShapeRayCastInput ray;
    ray.m_from.setSub4(from, collection->m_position);
    ray.m_to.setSub4(to, collection->m_position);
    return collection->castRay(ray, out);
  }
  Skeleton* skeleton = nullptr;
  HavokBinding* binding = nullptr;
  BindingLazyUpdateShapeCollection* collection = nullptr;
};

TEST_F(LazyBindings, ThePhantomFollowsTheCullingBoneAndChildrenWaitForAQuery) {
  EXPECT_EQ(0, binding->GetNumCollidables());
  EXPECT_EQ(3, binding->GetNumBindings());
  binding->Init();
  ASSERT_EQ(World(), binding->GetLazyShapePhantom()->getWorld());
  EXPECT_EQ(1, World()->getNumPhantoms());
  EXPECT_NEAR(5.0f, collection->m_position.m_x, 1e-5f);
  EXPECT_NEAR(1.0f, collection->m_position.m_y, 1e-5f);
  EXPECT_NEAR(1.0f, binding->GetLazyShapePhantom()->getTransform().getTranslation().m_y, 1e-5f);
  // Nothing placed yet: every child still at the collection's origin.
  EXPECT_EQ(1, collection->m_isDirty);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(1.0f, Child(i).m_y, 1e-5f) << i;

  hkShapeRayCastOutput out;
  ASSERT_TRUE(Cast(hkVector4(5, 5, 0), hkVector4(5, -5, 0), out));
  // Down through the head (top at 1.85) first.
  EXPECT_EQ(1u, out.m_shapeKeys[0]);
  EXPECT_NEAR((5.0f - 1.85f) / 10.0f, out.m_hitFraction, 1e-3f);
  EXPECT_NEAR(1.7f, Child(1).m_y, 1e-5f);
  EXPECT_NEAR(5.6f, Child(2).m_x, 1e-5f);
  EXPECT_EQ(0, collection->m_isDirty);
  EXPECT_EQ(0u, collection->m_disabledChildrenMask);

  // The entity moves: the phantom goes with it, the children wait.
  skeleton->SetPosition(ZwV3d{8, 0, 0});
  binding->Update();
  EXPECT_NEAR(8.0f, binding->GetLazyShapePhantom()->getTransform().getTranslation().m_x, 1e-5f);
  EXPECT_EQ(1, collection->m_isDirty);
  EXPECT_NEAR(5.6f - 5.0f + 8.0f, Child(2).m_x, 1e-5f)
      << "relative to the bone, so it moved with the phantom";
  // A query places them anew.
  skeleton->bones[2].at = ZwV3d{-0.6f, 1.2f, 0};
  EXPECT_FALSE(Cast(hkVector4(8.6f, 5, 0), hkVector4(8.6f, -5, 0), out));
  EXPECT_NEAR(7.4f, Child(2).m_x, 1e-5f);
  EXPECT_EQ(1, binding->GetIndex(binding->GetLazyShapePhantom()->getCollidable(), 1));
}

TEST_F(LazyBindings, KeysSkipDisabledChildren) {
  struct Case {
    std::uint32_t disabled;
    hkShapeKey key, valid;
  };
  const Case cases[] = {
      {0x0, 0, 0},
      {0x3, 0, 2},
      {0x3, 1, 2},
      {0x3, 3, HK_INVALID_SHAPE_KEY},
      {0x4, 2, HK_INVALID_SHAPE_KEY},
      {0x2, 1, 2},
      {0x7, 0, HK_INVALID_SHAPE_KEY},
      {0xFFFFFFFF, 0, HK_INVALID_SHAPE_KEY},
  };
  for (const Case& c : cases) {
    collection->m_disabledChildrenMask = c.disabled;
    EXPECT_EQ(c.valid, collection->getValidKey(c.key)) << c.disabled << " " << c.key;
  }
  collection->m_disabledChildrenMask = 0x1;
  EXPECT_EQ(1u, collection->getFirstKey());
  EXPECT_EQ(2u, collection->getNextKey(1));
  EXPECT_EQ(HK_INVALID_SHAPE_KEY, collection->getNextKey(2));
  collection->m_disabledChildrenMask = 0;
  // Each child's word names its record.
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(
        &collection->GetChildInfo(i),
        CollisionFilter::QueryCollidableInfo(collection->getCollisionFilterInfo(static_cast<hkShapeKey>(i))));
}

TEST_F(LazyBindings, ARayPlacesOnlyTheChildrenItsCullingBoxesAllow) {
  // Boxes around the head (child 1) and the hand (child 2); the pelvis
  // child has none, so only a culling function without context reaches it.
  HavokBinding::DynamicCullingVolumeDef defs[2];
  defs[0].Init(0x2, false, 0.25f, 1, 0, 0, 0, 0, 0);
  defs[1].Init(0x4, true, 0.2f, 2, 0, 0, 0, 0, 0);
  EXPECT_EQ(-1, defs[0].bones[6]);
  binding->RegisterRaycastCullingFunc(&HavokBinding::AABBListRaycastCullingFunc, defs);
  binding->Init();

  hkShapeRayCastOutput out;
  // Down through the head: only the head child is placed and met.
  ASSERT_TRUE(Cast(hkVector4(5, 5, 0), hkVector4(5, -5, 0), out));
  EXPECT_EQ(1u, out.m_shapeKeys[0]);
  EXPECT_NEAR(1.7f, Child(1).m_y, 1e-5f);
  EXPECT_NEAR(1.0f, Child(0).m_y, 1e-5f) << "the pelvis child stays where it was";
  EXPECT_NEAR(5.0f, Child(2).m_x, 1e-5f) << "the hand child stays where it was";
  EXPECT_EQ(0u, collection->m_disabledChildrenMask);
  // A later ray through the hand places it then.
  out.reset();
  ASSERT_TRUE(Cast(hkVector4(5.6f, 5, 0), hkVector4(5.6f, -5, 0), out));
  EXPECT_EQ(2u, out.m_shapeKeys[0]);
  EXPECT_NEAR(5.6f, Child(2).m_x, 1e-5f);
  // A ray through no box: no hit, nothing left disabled.
  out.reset();
  EXPECT_FALSE(Cast(hkVector4(5, 1.0f, 5), hkVector4(5, 1.0f, 3), out));
  EXPECT_EQ(0u, collection->m_disabledChildrenMask);
  EXPECT_NEAR(1.0f, Child(0).m_y, 1e-5f);
  // A collector's cast obeys the same boxes.
  hkAllRayHitCollector all;
  hkShapeRayCastInput ray;
  ray.m_from.setSub4(hkVector4(5, 5, 0), collection->m_position);
  ray.m_to.setSub4(hkVector4(5, -5, 0), collection->m_position);
  collection->castRayWithCollector(ray, *binding->GetLazyShapePhantom()->getCollidable(), all);
  ASSERT_EQ(1, all.getNumHits());
  EXPECT_EQ(1u, all.getHit(0).m_shapeKeys[0]);
  EXPECT_EQ(0u, collection->m_disabledChildrenMask);
}

TEST_F(LazyBindings, WorldQueriesPlaceTheChildrenTheyReachThroughThePhantom) {
  HavokBinding::DynamicCullingVolumeDef defs[2];
  defs[0].Init(0x2, false, 0.25f, 1, 0, 0, 0, 0, 0);
  defs[1].Init(0x4, true, 0.2f, 2, 0, 0, 0, 0, 0);
  binding->RegisterRaycastCullingFunc(&HavokBinding::AABBListRaycastCullingFunc, defs);
  binding->Init();
  const hkCollidable* phantom = binding->GetLazyShapePhantom()->getCollidable();

  // A world ray down through the head meets the head child, and places
  // only it: the hand child stays where it was.
  const FilteredWorldRayCastInput down(hkVector4(5, 5, 0), hkVector4(5, -5, 0), 0xFFFFFFFFu, 0xFFFFFFFFu,
                                       nullptr, 0);
  hkWorldRayCastOutput out;
  World()->castRay(down, out);
  ASSERT_TRUE(out.hasHit());
  EXPECT_EQ(phantom, out.m_rootCollidable);
  EXPECT_EQ(skeleton, GetEntity(out.m_rootCollidable));
  EXPECT_EQ(1, binding->GetIndex(out.m_rootCollidable, out.m_shapeKeys[0]));
  EXPECT_NEAR(5.0f, Child(2).m_x, 1e-5f);
  EXPECT_EQ(0u, collection->m_disabledChildrenMask);
  // A ray that excludes the entity passes.
  unsigned int own[] = {skeleton->GetUID() & 0xFFFu};
  const FilteredWorldRayCastInput excluding(hkVector4(5, 5, 0), hkVector4(5, -5, 0), 0xFFFFFFFFu, 0xFFFFFFFFu,
                                            own, 1);
  out.reset();
  World()->castRay(excluding, out);
  EXPECT_FALSE(out.hasHit());

  // A small sphere at the hand meets it only once the query has placed it.
  hkSphereShape* sphere = new hkSphereShape(0.05f);
  SphereQueryObject query(*sphere);
  sphere->removeReference();
  query.SetPosition(ZwV3d{5.6f, 1.2f, 0});
  AllEntityCdBodyPairCollector entities;
  query.GetInterpenetrations(entities, nullptr);
  ASSERT_EQ(1, entities.GetNumEntityHits());
  EXPECT_EQ(skeleton, entities.GetEntityHit(0));
  EXPECT_NEAR(5.6f, Child(2).m_x, 1e-5f);

  // The hand moves within the skeleton: a linear cast places it again
  // before sweeping a sphere down onto it.
  skeleton->bones[2].at = ZwV3d{-0.6f, 1.2f, 0};
  binding->Update();
  hkMotionState at;
  at.getTransform().setIdentity();
  at.getTransform().setTranslation(hkVector4(4.4f, 3, 0));
  hkCollidable mover(sphere, &at, 0);
  hkLinearCastInput path;
  path.m_to.set(4.4f, -1, 0);
  hkAllCdPointCollector hits;
  World()->linearCast(&mover, path, hits);
  ASSERT_GT(hits.getNumHits(), 0);
  hits.sortHits();
  EXPECT_EQ(phantom, hits.getHits()[0].m_rootCollidableB);
  EXPECT_NEAR(4.4f, Child(2).m_x, 1e-5f);
  // The sphere's bottom (2.95) meets the hand's top (1.3): 1.65 of 4 down.
  EXPECT_NEAR(1.65f / 4.0f, hits.getHits()[0].m_contact.m_distance, 0.02f);
}

TEST_F(LazyBindings, StockCullingFunctionTestsTheRayAgainstBoxesAroundBoneGroups) {
  // Bones 1 (head, 5 1.7 0) and 2 (hand, 5.6 1.2 0).
  HavokBinding::DynamicCullingVolumeDef defs[3];
  defs[0].Init(0x1, false, 0.1f, 1, 2, 0, 0, 0, 0);  // both: x 4.9..5.7, y 1.1..1.8
  defs[1].Init(0x2, false, 0.1f, 1, 0, 0, 0, 0, 0);  // the head only
  defs[2].Init(0x4, true, 0.1f, 2, -1, 1, 0, 0, 0);  // the hand (ends at -1)
  struct Case {
    const char* what;
    hkVector4 from, to;
    float maxFraction;
    std::uint32_t mask;
  };
  const Case cases[] = {
      {"down through the head", hkVector4(5, 5, 0), hkVector4(5, -5, 0), 1.0f, 0x3},
      {"down through the hand", hkVector4(5.6f, 5, 0), hkVector4(5.6f, -5, 0), 1.0f, 0x5},
      {"beside everything", hkVector4(8, 5, 0), hkVector4(8, -5, 0), 1.0f, 0},
      {"stopping short of the boxes", hkVector4(5, 5, 0), hkVector4(5, -5, 0), 0.2f, 0},
      {"starting inside the head box, going away", hkVector4(5, 1.7f, 0), hkVector4(5, 1.7f, 9), 1.0f, 0x3},
  };
  for (const Case& c : cases) {
    hkShapeRayCastInput ray;
    ray.m_from = c.from;
    ray.m_to = c.to;
    EXPECT_EQ(c.mask, HavokBinding::AABBListRaycastCullingFunc(skeleton, ray, c.maxFraction, defs)) << c.what;
  }
  hkShapeRayCastInput ray;
  EXPECT_EQ(0xFFFFFFFFu, HavokBinding::AABBListRaycastCullingFunc(skeleton, ray, 1.0f, nullptr));
}

TEST_F(LazyBindings, WithoutACullingVolumeThePhantomNeverEntersTheWorld) {
  Skeleton& other = MakeSkeleton();
  HavokBinding* bare =
      Bind(other, Resource({{kSmall, hkVector4(0, 0, 0), "head"}}), TULM::Framework::CREATE_LAZYSHAPE);
  ASSERT_NE(nullptr, bare);
  bare->Init();
  EXPECT_EQ(nullptr, bare->GetLazyShapePhantom()->getWorld());
  EXPECT_TRUE(bare->IsInitialized());
  // With the culling shape set later it does.
  bare->SetCullingShape(binding->m_cullingShape, BoneInfo{0});
  bare->AddToWorld();
  EXPECT_EQ(World(), bare->GetLazyShapePhantom()->getWorld());
  bare->RemoveFromWorld();
  EXPECT_EQ(nullptr, bare->GetLazyShapePhantom()->getWorld());
}

TEST_F(LazyBindings, ABindingDestroyedWhileItsPhantomIsInTheWorldLeavesNothingBehind) {
  binding->Init();
  hkSimpleShapePhantom* phantom = binding->GetLazyShapePhantom();
  phantom->addReference();
  const auto* left = static_cast<const BindingLazyUpdateShapeCollection*>(phantom->getCollidable()->getShape());
  bindings.clear();
  EXPECT_EQ(nullptr, phantom->getWorld());
  EXPECT_EQ(0, World()->getNumPhantoms());
  EXPECT_EQ(nullptr, GetEntity(*phantom));
  EXPECT_EQ(nullptr, GetHavokBinding(*phantom));
  // The collection outlives its binding without reading the entity: it
  // meets nothing, and its box is still the culling shape's.
  hkShapeRayCastInput through;
  through.m_from.set(0, 5, 0);
  through.m_to.set(0, -5, 0);
  hkShapeRayCastOutput hit;
  EXPECT_FALSE(left->castRay(through, hit));
  hkAabb box;
  left->getAabb(hkTransform::getIdentity(), 0.0f, box);
  EXPECT_NEAR(1.2f, box.m_max.m_y, 1e-4f);
  // A ray through where it was meets nothing.
  const FilteredWorldRayCastInput ray(hkVector4(5, 5, 0), hkVector4(5, -5, 0), 0xFFFFFFFFu, 0xFFFFFFFFu,
                                      nullptr, 0);
  hkWorldRayCastOutput out;
  World()->castRay(ray, out);
  EXPECT_FALSE(out.hasHit());
  phantom->removeReference();
}

}  // namespace

namespace {

// A character of the sample city, its body resource read from its
// description and written by the project's writer, bound lazily on the
// character-body layer as the characters bind it. A bullet's ray (its layer
// and material-flag masks) through the figure meets one of its body shapes;
// a melee attack volume's material mask meets them too.
class SampleCharacterBindings : public Bindings {
 protected:
  const HavokResourceHeader* SampleResource(const char* file) {
    std::ifstream in(std::string(QUILLMOOR_SAMPLE_DIR) + "/streams/" + file, std::ios::binary);
    EXPECT_TRUE(in.good()) << file;
    std::ostringstream text;
    text << in.rdbuf();
    quillmoor::writers::PhysicsResourceDesc desc;
    std::string error;
    EXPECT_TRUE(quillmoor::writers::ParsePhysicsDescription(text.str(), &desc, &error)) << file << ": " << error;
    bytes.push_back(quillmoor::writers::WritePhysicsResource(desc));
    KZPhysicsSystem::RegisterTypes();
    auto* header = HavokResource::CheckAndReadHavokData(bytes.back().data(),
                                                        static_cast<std::uint32_t>(bytes.back().size()));
    EXPECT_NE(nullptr, header) << file;
    if (header != nullptr) loaded.emplace_back(header);
    return header;
  }
  // The bindings go before the resources they were made from.
  void TearDown() override {
    bindings.clear();
    loaded.clear();
    Bindings::TearDown();
  }
  std::vector<std::vector<std::uint8_t>> bytes;
  std::vector<std::unique_ptr<HavokResourceHeader>> loaded;
};

TEST_F(SampleCharacterBindings, BulletsAndAttackVolumesMeetTheCitysCharacterBodies) {
  const HavokResourceHeader* header = SampleResource("city/street/body.physics");
  ASSERT_NE(nullptr, header);
  // Without the figure's bones every shape sits at its offset from the root.
  Skeleton& person = MakeSkeleton(ZwV3d{5, 0, 0});
  HavokBinding* binding = Bind(person, header, TULM::Framework::CREATE_LAZYSHAPE, LAYER_CHAR_BODY);
  ASSERT_NE(nullptr, binding);
  binding->Init();
  const struct {
    const char* who;
    unsigned int layerMask, materialFlagMask;
  } rays[] = {{"a bullet", 0x00064322u, 0x00100001u},
              {"the free-aim ray", 0x00064122u, 0x00100001u},
              {"a melee attack volume", 0x00064340u, 0x007F0000u}};
  for (const auto& r : rays) {
    // Across the chest (its capsule 0.13 around the root's x axis, 0.05 up).
    const FilteredWorldRayCastInput across(hkVector4(5, 0.05f, -3), hkVector4(5, 0.05f, 3), r.layerMask,
                                           r.materialFlagMask, nullptr, 0);
    hkWorldRayCastOutput out;
    World()->castRay(across, out);
    ASSERT_TRUE(out.hasHit()) << r.who;
    EXPECT_EQ(&person, GetEntity(out.m_rootCollidable)) << r.who;
    const int index = binding->GetIndex(out.m_rootCollidable, out.m_shapeKeys[0]);
    ASSERT_GE(index, 0) << r.who;
    EXPECT_GE(binding->GetShapeBindingLocationByIndex(index), 0) << r.who << ": a body location";
    EXPECT_NEAR(0.5f - 0.23f / 6.0f, out.m_hitFraction, 0.02f) << r.who << ": the chest's near side";
  }
  // A ray that accepts none of the flesh's flags passes through.
  const FilteredWorldRayCastInput blind(hkVector4(5, 0.05f, -3), hkVector4(5, 0.05f, 3), 0x00064322u, 0x00000100u,
                                        nullptr, 0);
  hkWorldRayCastOutput out;
  World()->castRay(blind, out);
  EXPECT_FALSE(out.hasHit());
}

}  // namespace
