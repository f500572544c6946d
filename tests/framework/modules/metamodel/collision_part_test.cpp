// Collision parts over writer-made metamodels whose asset is a physics
// resource of kit bodies, in the physics manager's world.
#include "framework/modules/metamodel/collision_part.h"


#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/core/frame.h"
#include "foundation/hash.h"
#include "framework/core/animated_entity.h"
#include "framework/core/entity.h"
#include "framework/core/resource_manager.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/part_registration.h"
#include "physics/havok_binding.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "writers/attribute_packet_writer.h"
#include "writers/physics_description.h"
#include "writers/metamodel_writer.h"

#include "../../../engine/core/world_family_fixture.h"
#include "../../core/message_test_support.h"
#include "../malloc_allocator.h"

namespace {

using namespace TULM::Framework;
using quillmoor::writers::MetaModelContents;
using quillmoor::writers::MetaModelStateDesc;
using quillmoor::writers::MetaModelValue;
using TULM::Common::guid128_t;
using TULM::Havok::HavokManager;
using TULM::Framework::BoneInfo;

// Resource types, factory names and variables are keyed by this hash of their name, so a test can
// spell the name out where a number is wanted.
constexpr std::uint32_t H(const char* s) { return TULM::Common::HashString_SDBM(s); }

using MallocAllocator = qmtest::MallocAllocator;

// Hands out the physics resource the test built for each "HKO" asset.
class HkoHandler : public PXD::CResourceHandler {
 public:
  HkoHandler() { AddHandledResourceType("HKO", 0, 0); }
  // The stream's bytes are never looked at: the load returns whatever next points at. Make and the
  // pane test therefore set next just before each "HKO" load, or the new id would be given the
  // previous body set.
  void* LoadResource(CResourceLoadInfo&) override { return next; }
  // Nothing is freed here, because the headers belong to the fixture's resources vector or, in the
  // pane test, to a local pointer.
  void UnloadResource(CResourceUnloadInfo&) override {}
  TULM::Havok::HavokResourceHeader* next = nullptr;
};

// The client a metamodel instance asks about its surroundings. The pointers are borrowed from the
// fixture or the test, and a test sets the fields before it makes an instance, since the part's
// kind is settled while the instance is built.
struct Owner : MetaModelInstance::Client {
  ZwFrame* GetFrame() override { return frame; }
  Entity* GetRootLevelEntity() override { return entity; }
  bool HasSceneObject() const override { return sceneObject; }
  // Only the creation type is written; the other fields of info stay as the caller left them.
  void GetCollisionPartCInfo(CollisionPartCInfo& info) override { info.m_creationType = creation; }
  Animated* AsAnimated() override { return animated; }
  ZwFrame* frame = nullptr;
  Animated* animated = nullptr;
  Entity* entity = nullptr;
  bool sceneObject = true;
  CreationType creation = CREATE_METAMODEL_RIGIDBODY;
};

// Has no behaviour of its own. Its address is what the make-dynamic variable carries, and the test
// counts it on the bodies afterwards.
struct Listener : hkCollisionListener {
  void contactPointAddedCallback(hkContactPointAddedEvent&) override {}
};

class CollisionParts : public enginetest::WorldFamilyTest {
 protected:
  void SetUp() override {
    WorldFamilyTest::SetUp();
    // A fatal assertion in the base SetUp only leaves that function, so without this check the
    // managers would be opened over a half-made world.
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    PXD::CResourceManager::Open();
    // One allocator object fills both parameters. It is a member declared before mgr, so it also
    // outlives it.
    mgr = std::make_unique<MetaModelMgr>(&alloc, &alloc);
    mgr->RegisterStateFactory(H("State"), &NS_MetaModel::State::Create);
    RegisterMetaModelParts(*mgr);
    // The test's handler is made after the manager's own, so that it is the
    // newest under "HKO" and serves the loads.
    ASSERT_NE(TULM::Havok::HavokManager_Open(true), nullptr);
    handler = std::make_unique<HkoHandler>();
    // The smallest packet the entity is built from here: one block holding a single zero word. The
    // bytes live in a member because bound is used again later, when a test builds an animated
    // entity from it.
    packet = quillmoor::writers::CompactPacketWriter(Entity::kClassId)
                 .Block(Entity::kClassId, {quillmoor::writers::CompactAttribute::Word(0)})
                 .Finish();
    ASSERT_TRUE(bound.Bind(packet.data(), packet.size()));
    entity = std::make_unique<Entity>(bound, Entity::kDefaultLinkPriority);
    owner.entity = entity.get();
    owner.frame = ZwFrameCreate();
  }
  void TearDown() override {
    // The instances go first: each was built on a reference to owner and on a loaded metamodel, so
    // the frame, the entity, the metamodel manager and the resource manager all have to be there
    // still.
    instances.clear();
    handler.reset();
    mgr.reset();
    PXD::CResourceManager::Close();
    // Gives back the reference that came with new in Make. It happens before the headers are
    // deleted, which hold the only pointer to the system here, and before the physics manager
    // closes.
    for (auto& r : resources) r->mp_PhysicsSystem->removeReference();
    resources.clear();
    TULM::Havok::HavokManager_Close();
    // The frame is made last in SetUp, so it is still null when SetUp stopped early; TearDown runs
    // in that case too.
    if (owner.frame != nullptr) ZwFrameDestroy(owner.frame);
    entity.reset();
    // This hook and the next are static and would otherwise stay set for whatever test runs next
    // in the same process.
    MetaModelInstance::s_pClumpPartFactory = nullptr;
    MetaModelMgr::s_pCollisionUpdate = nullptr;
    WorldFamilyTest::TearDown();
  }
  hkWorld* World() { return HavokManager::GetSingletonPtr()->mp_World; }

  // One box body of a physics resource. The offset is relative to the owner: with the owner's
  // frame at (10, 0, 0), an offset of (0, 3, 0) puts the activated body at (10, 3, 0).
  struct BodyDesc {
    hkMotion::MotionType motion;
    float mass;
    hkVector4 offset;
  };
  // A physics resource of boxes, registered under a new id; the metamodel's
  // one state holds a collision part of that asset with the attributes.
  MM_MetaModel* Make(const std::vector<BodyDesc>& bodies, std::vector<quillmoor::writers::MetaModelAttributeDesc> attrs = {}) {
    auto header = std::make_unique<TULM::Havok::HavokResourceHeader>();
    header->mp_PhysicsSystem = new KZPhysicsSystem;
    for (const BodyDesc& s : bodies) {
      auto* shape = new hkBoxShape(hkVector4(0.5f, 0.5f, 0.5f));
      hkRigidBodyCinfo info;
      info.m_shape = shape;
      info.m_position = s.offset;
      info.m_motionType = s.motion;
      info.m_mass = s.mass;
      // Volume mass properties are computed only for a positive mass. A fixed or keyframed body
      // described with mass 0 keeps the defaults of its construction info, while a keyframed one
      // of mass 3 is given that mass.
      if (s.mass > 0.0f) hkInertiaTensorComputer::setShapeVolumeMassProperties(shape, s.mass, info);
      auto* body = new hkRigidBody(info);
      // The body holds its own reference to the shape, so the one from new is dropped. The same is
      // done with the body below once the system has it; without these two calls both would
      // outlive the system.
      shape->removeReference();
      header->mp_PhysicsSystem->AddRigidBody(body);
      body->removeReference();
    }
    handler->next = header.get();
    resources.push_back(std::move(header));
    // The count is read after the push above, so the first call makes ids ending in 1 and the
    // second ids ending in 2. The metamodel's id below ends in the same number and differs in its
    // first three words.
    const guid128_t id(0xA0, 0xB0, 0xC0, static_cast<std::uint32_t>(resources.size()));
    // The single zero byte is filler that makes a stream of size 1; the handler answers with next.
    Load(id, "HKO", {0});
    MetaModelContents c;
    c.assets = {{"body", "phys/body", kHavokResourceTypeId, id}};
    // The asset reference goes in front of the caller's attributes. Its 0 is an index into
    // c.assets, just as the 0 in the state's part list is an index into c.parts.
    attrs.insert(attrs.begin(), {"Physics", MetaModelValue::Asset(0)});
    c.parts = {{"CollisionPart", "collision", attrs}};
    c.states = {MetaModelStateDesc{}};
    c.states[0].parts = {0};
    const guid128_t mmId(0x11, 0x22, 0x33, static_cast<std::uint32_t>(resources.size()));
    Load(mmId, "MetaModel", quillmoor::writers::WriteMetaModel(c));
    return static_cast<MM_MetaModel*>(PXD::CResourceManager::FindById(&mmId));
  }
  // Returns nothing because the fatal assertion at its end needs a void function. A failed load
  // ends this helper only, and the caller carries on.
  void Load(const guid128_t& id, const char* type, std::vector<std::uint8_t> bytes) {
    // The bytes are kept for the whole test. When streams grows, the inner vectors are moved and
    // keep their heap buffers, so addresses taken from earlier entries stay valid.
    streams.push_back(std::move(bytes));
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.nSize = static_cast<std::uint32_t>(streams.back().size());
    s.Type.memory.memBlock = streams.back().data();
    ASSERT_NE(PXD::CResourceManager::LoadResource("asset", &id, H(type), &s, s.Type.memory.nSize), nullptr);
  }
  MetaModelInstance& Instance(MM_MetaModel* mm) {
    // Each instance sits behind its own pointer, so the returned reference survives later calls
    // and ends only when instances is cleared.
    instances.push_back(std::make_unique<MetaModelInstance>(owner, mm, nullptr));
    return *instances.back();
  }
  // Gives null unless the instance has exactly one part. The cast is unchecked, so tests that are
  // about the part's type use dynamic_cast on the entry instead.
  CollisionPart* PartOf(MetaModelInstance& i) {
    return i.GetNumParts() == 1 ? static_cast<CollisionPart*>(i.GetPartEntry(0).part) : nullptr;
  }

  MallocAllocator alloc;
  std::unique_ptr<MetaModelMgr> mgr;
  std::unique_ptr<HkoHandler> handler;
  std::vector<std::unique_ptr<TULM::Havok::HavokResourceHeader>> resources;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<std::uint8_t> packet;
  PXD::CAttributePacket bound;
  std::unique_ptr<Entity> entity;
  Owner owner;
  std::vector<std::unique_ptr<MetaModelInstance>> instances;
};

TEST_F(CollisionParts, NoBodiesOrNothingToCreateGivesNoPart) {
  EXPECT_EQ(Instance(Make({})).GetNumParts(), 0u);
  // The second case has a body to copy, so it is the creation type alone that keeps the part from
  // being made.
  owner.creation = CREATE_NOTHING;
  EXPECT_EQ(Instance(Make({{hkMotion::MOTION_FIXED, 0.0f, hkVector4()}})).GetNumParts(), 0u);
}

TEST_F(CollisionParts, BodiesAreCopiesBoundToTheEntityAndThePart) {
  MetaModelInstance& i = Instance(Make({{hkMotion::MOTION_FIXED, 0.0f, hkVector4(0, 1, 0)},
                                        {hkMotion::MOTION_KEYFRAMED, 0.0f, hkVector4(0, 2, 0)}}));
  CollisionPart* p = PartOf(i);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(p->GetNumBodies(), 2);
  // The header of the latest Make call, whose bodies are the originals that the part's bodies are
  // compared with.
  const KZPhysicsSystem* system = resources.back()->mp_PhysicsSystem;
  for (int k = 0; k < 2; ++k) {
    hkRigidBody* body = p->GetBody(k);
    EXPECT_NE(body, system->GetRigidBody(k));
    EXPECT_EQ(TULM::Havok::GetEntity(*body), entity.get());
    // The stored pointer is untyped, so the part is first converted to the base it was stored as.
    // A direct conversion to void pointer could give another address if the base does not sit at
    // the start of the object.
    EXPECT_EQ(TULM::Havok::GetMetaModelInstancePart(body->getCollidable()),
              static_cast<void*>(static_cast<MetaModelInstance::Part*>(p)));
    EXPECT_EQ(body->getCollidable()->getCollisionFilterInfo(), TULM::Havok::AsFilterInfo(&p->GetCollidable(k)));
    EXPECT_EQ(TULM::Havok::CollisionFilter::GetLayer(body->getCollidable()->getCollisionFilterInfo()),
              static_cast<unsigned>(TULM::Havok::LAYER_OBJECT));
    EXPECT_EQ(body->getWorld(), nullptr) << "in the world only while active";
  }
  EXPECT_TRUE(p->RequiresSyncs());
  EXPECT_EQ(entity->m_flags & CollisionPart::kEntityLargeObjectFlag, 0);
}

TEST_F(CollisionParts, LayerAttributeAndLargeObjects) {
  // Without a Layer attribute a part takes layer 8; with one it takes the attribute's value, and
  // 18 also marks the entity as a large object. The last row shows that a missing scene object
  // outweighs the attribute: 18 is asked for, but the body lands on layer 1 and the entity is not
  // marked.
  struct Case {
    bool scene;
    bool attribute;
    std::uint32_t layer;
    std::uint32_t expected;
    bool large;
  } cases[] = {{true, false, 0, 8, false}, {true, true, 5, 5, false}, {true, true, 18, 18, true}, {false, true, 18, 1, false}};
  for (const Case& c : cases) {
    // The entity is shared by all rows, so the large object flag set by the third row would still
    // be there in the fourth.
    entity->m_flags = 0;
    owner.sceneObject = c.scene;
    std::vector<quillmoor::writers::MetaModelAttributeDesc> attrs;
    if (c.attribute) attrs.push_back({"Layer", MetaModelValue::UInt(c.layer), "", CollisionPart::kLayerAttributeId});
    CollisionPart* p = PartOf(Instance(Make({{hkMotion::MOTION_FIXED, 0.0f, hkVector4()}}, attrs)));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(TULM::Havok::CollisionFilter::GetLayer(p->GetBody(0)->getCollidable()->getCollisionFilterInfo()), c.expected)
        << c.layer;
    EXPECT_EQ((entity->m_flags & CollisionPart::kEntityLargeObjectFlag) != 0, c.large) << c.layer;
    EXPECT_EQ((p->GetFlags() & CollisionPart::kFlagNoSyncs) != 0, !c.scene);
    if (!c.scene) {
      EXPECT_FALSE(p->RequiresSyncs());
    }
  }
}

TEST_F(CollisionParts, ActivationPlacesBodiesOnceAndDynamicOnesSleep) {
  const ZwV3d at{10.0f, 0.0f, 0.0f};
  // The frame is placed before activation, which is when the bodies take the owner's position.
  ZwFrameTranslate(owner.frame, &at, zwCOMBINEREPLACE);
  MetaModelInstance& i = Instance(Make({{hkMotion::MOTION_KEYFRAMED, 0.0f, hkVector4(0, 1, 0)},
                                        {hkMotion::MOTION_BOX_INERTIA, 2.0f, hkVector4(0, 3, 0)}}));
  CollisionPart* p = PartOf(i);
  ASSERT_NE(p, nullptr);
  i.Activate();
  // The instance has already activated its part, so this is the second activation.
  p->Activate();
  EXPECT_EQ(World()->getNumEntities(), 2) << "activating twice adds the bodies once";
  hkTransform t;
  p->GetBody(1)->getTransform(t);
  // The owner's x of 10 plus the body's offset of 0; the y of 3 below comes from the offset alone.
  EXPECT_FLOAT_EQ(t.getTranslation().m_x, 10.0f);
  EXPECT_FLOAT_EQ(t.getTranslation().m_y, 3.0f);
  EXPECT_TRUE(p->GetBody(0)->isActive()) << "mass 0: awake";
  EXPECT_FALSE(p->GetBody(1)->isActive()) << "mass 2: asleep";
  ASSERT_NE(p->GetUpdater(), nullptr);
  // There is one updater and it belongs to body 1, the one with motion of its own. The keyframed
  // body 0 has none.
  EXPECT_EQ(p->GetUpdater()->m_pCollidableInfo, &p->GetCollidable(1));
  EXPECT_EQ(p->GetUpdater()->m_flags, 0x1);
  i.Deactivate();
  EXPECT_EQ(World()->getNumEntities(), 0);
  EXPECT_EQ(p->GetUpdater(), nullptr);
  // The list is static and shared by all parts, so an entry left behind would be reached by the
  // next collision update after its part was gone.
  EXPECT_EQ(CollisionPart::Updater::s_pHead, nullptr);
}

TEST_F(CollisionParts, ADynamicBodyMovesItsOwnerEvenWithoutASceneObject) {
  owner.sceneObject = false;
  MetaModelInstance& i = Instance(Make({{hkMotion::MOTION_BOX_INERTIA, 1.0f, hkVector4()}}));
  CollisionPart* p = PartOf(i);
  ASSERT_NE(p, nullptr);
  i.Activate();
  ASSERT_NE(p->GetUpdater(), nullptr) << "no syncs, still an updater";
  const ZwV3d push{0.0f, 0.0f, 5.0f};
  // Only the linear velocity is given; the null matrix leaves the position alone.
  i.SetMatrixAndVelocity(nullptr, &push, nullptr);
  // The step has to come before the collision update, which carries the body's new place back to
  // the owner's frame. At 5 units a second, one step of a thirtieth covers about 0.17 along z,
  // well over the 0.05 asked for below.
  World()->stepDeltaTime(1.0f / 30.0f);
  MetaModelMgr::s_pCollisionUpdate();
  const ZwMatrix* m = ZwFrameGetMatrix(owner.frame);
  EXPECT_GT(m->pos.z, 0.05f);
  EXPECT_LT(m->pos.y, 0.0f) << "gravity pulls it down";
}

TEST_F(CollisionParts, SyncMovesFixedBodiesWithTheOwner) {
  MetaModelInstance& i = Instance(Make({{hkMotion::MOTION_FIXED, 0.0f, hkVector4(0, 1, 0)}}));
  CollisionPart* p = PartOf(i);
  ASSERT_NE(p, nullptr);
  i.Activate();
  const ZwV3d to{0.0f, 0.0f, 4.0f};
  // The owner moves after activation, and it is the Sync call that takes the fixed body along: z
  // becomes 0 + 4, while y keeps the offset of 1.
  ZwFrameTranslate(owner.frame, &to, zwCOMBINEREPLACE);
  p->Sync();
  hkTransform t;
  p->GetBody(0)->getTransform(t);
  EXPECT_FLOAT_EQ(t.getTranslation().m_z, 4.0f);
  EXPECT_FLOAT_EQ(t.getTranslation().m_y, 1.0f);
  EXPECT_EQ(p->GetBody(0)->getWorld(), World()) << "back in the world";
}

TEST_F(CollisionParts, PointerVariableTurnsFixedBodiesDynamic) {
  MetaModelInstance& i = Instance(Make({{hkMotion::MOTION_FIXED, 0.0f, hkVector4()},
                                        {hkMotion::MOTION_KEYFRAMED, 3.0f, hkVector4(0, 2, 0)}}));
  CollisionPart* p = PartOf(i);
  ASSERT_NE(p, nullptr);
  i.Activate();
  // Kept only to compare addresses: the fixed body is replaced by a new one, so this pointer is
  // not to be followed after the variable is set.
  hkRigidBody* old = p->GetBody(0);
  Listener listener;
  // The cast selects the pointer overload of SetVariable. The filter info further down goes
  // through the unsigned one.
  i.SetVariable(CollisionPart::kMakeDynamicVariableId, static_cast<void*>(&listener));
  ASSERT_NE(p->GetBody(0), old);
  for (int k = 0; k < 2; ++k) {
    hkRigidBody* b = p->GetBody(k);
    EXPECT_EQ(b->getMotionType(), hkMotion::MOTION_BOX_INERTIA);
    // Body 0 was described with mass 0, which a moving body can't have, so it comes out with at
    // least 1. Body 1 brings its own 3.
    EXPECT_GE(b->getMass(), 1.0f);
    EXPECT_EQ(b->getWorld(), World());
    EXPECT_EQ(TULM::Havok::GetEntity(*b), entity.get()) << "properties copied";
    EXPECT_EQ(b->getNumCollisionListeners(), 1);
  }
  EXPECT_EQ(p->GetBody(1)->getMass(), 3.0f) << "the mass kept";
  // Still two, so the replaced body left the world when its successor entered.
  EXPECT_EQ(World()->getNumEntities(), 2);
  i.SetVariable(CollisionPart::kFilterInfoVariableId, 0x1234u);
  EXPECT_EQ(p->GetBody(0)->getCollidable()->getCollisionFilterInfo(), 0x1234u);
  i.Deactivate();
}

}  // namespace

namespace {

TEST_F(CollisionParts, BindingTypesWithoutAnAnimatedOwnerCopyTheBodies) {
  for (CreationType type : {CREATE_BINDING_RIGIDBODY, CREATE_LAZYSHAPE, CREATE_PHANTOM}) {
    owner.creation = type;
    MetaModelInstance& i = Instance(Make({{hkMotion::MOTION_FIXED, 0.0f, hkVector4()}}));
    ASSERT_EQ(i.GetNumParts(), 1u) << type;
    // Checked with dynamic_cast because a binding part would also count as one part.
    EXPECT_NE(dynamic_cast<CollisionPart*>(i.GetPartEntry(0).part), nullptr) << type;
  }
}

}  // namespace

namespace {

TEST_F(CollisionParts, AnAnimatedOwnerGetsABindingOfItsOwnCreationType) {
  auto animated = std::make_unique<Animated>(bound, Animated::kTickPriority);
  owner.animated = animated.get();
  owner.creation = CREATE_LAZYSHAPE;
  const std::vector<BodyDesc> bodies = {{hkMotion::MOTION_FIXED, 0.0f, hkVector4(0, 1, 0)},
                                        {hkMotion::MOTION_BOX_INERTIA, 2.0f, hkVector4(0, 2, 0)}};
  // An animated owner that needs no character collision asks for no binding:
  // the part copies the bodies.
  {
    MetaModelInstance& plain = Instance(Make(bodies));
    ASSERT_EQ(plain.GetNumParts(), 1u);
    EXPECT_NE(dynamic_cast<CollisionPart*>(plain.GetPartEntry(0).part), nullptr);
    // The plain part is gone before the flag is set, so the next instance is the only one tied to
    // this owner.
    instances.clear();
  }
  // One that does gets the lazily placed shapes of its body.
  animated->m_flags |= Entity::kCharCollisionRequired;
  MetaModelInstance& i = Instance(Make(bodies));
  ASSERT_EQ(i.GetNumParts(), 1u);
  auto* p = dynamic_cast<AnimatedHavokPart*>(i.GetPartEntry(0).part);
  ASSERT_NE(p, nullptr);
  TULM::Havok::HavokBinding* binding = p->m_pBinding;
  ASSERT_NE(binding, nullptr);
  // With lazily placed shapes the two bodies count as bindings and not as collidables of their
  // own.
  EXPECT_EQ(binding->GetNumCollidables(), 0);
  ASSERT_EQ(binding->GetNumBindings(), 2);
  ASSERT_NE(binding->GetLazyShapePhantom(), nullptr);
  for (int k = 0; k < 2; ++k)
    EXPECT_EQ(binding->GetBoneInfoByIndex(k).m_word, BoneInfo::kRoot) << "no bone name: the root";

  i.Activate();
  // Activation is what makes the binding known to the animated entity, and deactivation takes it
  // away again.
  EXPECT_EQ(animated->GetCollisionBinding(), binding);
  animated->AnimatedUpdateHavokBinding();  // first: initialised
  EXPECT_TRUE(binding->IsInitialized());
  animated->AnimatedUpdateHavokBinding();
  // Without a culling volume the lazy phantom stays out of the world.
  EXPECT_EQ(World()->getNumPhantoms(), 0);
  EXPECT_EQ(World()->getNumEntities(), 0);

  i.Deactivate();
  EXPECT_EQ(animated->GetCollisionBinding(), nullptr);
  // Activated again so that the instance is deleted while active, the case in which the owner
  // still points at the binding.
  i.Activate();
  instances.clear();  // the part deletes its binding and leaves the owner none
  EXPECT_EQ(animated->GetCollisionBinding(), nullptr);
  // The animated entity is local and ends with this test, while owner lives on into TearDown.
  owner.animated = nullptr;
}

}  // namespace

namespace {

// Reads a whole sample file unchanged. The check is not fatal, since the function returns a value:
// a missing file is reported and gives empty text.
std::string SampleText(const char* file) {
  std::ifstream in(std::string(QUILLMOOR_SAMPLE_DIR) + "/streams/" + file, std::ios::binary);
  EXPECT_TRUE(in.good()) << file;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sample range's window pane, its metamodel and its glass body built
// from their descriptions by the project's writers: the pane's glass enters
// the world on the window layer standing for the pane, and a bullet's ray
// (its layer and material-flag masks) meets it there.
TEST_F(CollisionParts, TheRangesPaneStandsInTheWorldAsAWindow) {
  quillmoor::writers::PhysicsResourceDesc body;
  std::string error;
  ASSERT_TRUE(quillmoor::writers::ParsePhysicsDescription(SampleText("city/range/pane_body.physics"), &body, &error))
      << error;
  streams.push_back(quillmoor::writers::WritePhysicsResource(body));
  // The physics types are registered before the written resource is read back.
  KZPhysicsSystem::RegisterTypes();
  std::unique_ptr<TULM::Havok::HavokResourceHeader> glass(TULM::Havok::HavokResource::CheckAndReadHavokData(
      streams.back().data(), static_cast<std::uint32_t>(streams.back().size())));
  ASSERT_NE(glass, nullptr);
  MetaModelContents c;
  ASSERT_TRUE(quillmoor::writers::ParseMetaModelDescription(SampleText("city/range/pane.metamodel"), &c, &error))
      << error;
  // Only the collision part: the model's mesh is not loaded here.
  const auto collision = std::find_if(c.parts.begin(), c.parts.end(),
                                      [](const auto& p) { return p.className == "CollisionPart"; });
  ASSERT_NE(collision, c.parts.end());
  // The list is built from a copy before the old parts are dropped, so the iterator into c.parts
  // is still good here. The state's part list is then rewritten, because its old indices counted
  // the parts just removed.
  c.parts = {*collision};
  c.states[0].parts = {0};
  const auto asset = std::find_if(c.assets.begin(), c.assets.end(),
                                  [](const auto& a) { return a.typeId == kHavokResourceTypeId; });
  ASSERT_NE(asset, c.assets.end());
  handler->next = glass.get();
  // Loaded under the guid the description itself names, so the metamodel's asset reference finds
  // the glass.
  Load(asset->guid, "HKO", {0});
  const guid128_t mmId(0x77, 0x66, 0x55, 0x44);
  Load(mmId, "MetaModel", quillmoor::writers::WriteMetaModel(c));
  auto* mm = static_cast<MM_MetaModel*>(PXD::CResourceManager::FindById(&mmId));
  ASSERT_NE(mm, nullptr);

  const ZwV3d at{9.0f, 0.0f, 35.4f};
  ZwFrameTranslate(owner.frame, &at, zwCOMBINEREPLACE);
  MetaModelInstance& i = Instance(mm);
  CollisionPart* p = PartOf(i);
  ASSERT_NE(p, nullptr);
  i.Activate();
  // The ray runs along x from 5 to 15 at height 1, on the z the pane was placed at, so it is 10
  // long and a hit fraction of 0.1 is one unit.
  const TULM::Havok::FilteredWorldRayCastInput shot(hkVector4(5, 1, 35.4f), hkVector4(15, 1, 35.4f), 0x00064322u,
                                                    0x00100001u, nullptr, 0);
  hkWorldRayCastOutput out;
  World()->castRay(shot, out);
  ASSERT_TRUE(out.hasHit());
  EXPECT_EQ(TULM::Havok::CollisionFilter::GetLayer(out.m_rootCollidable->getCollisionFilterInfo()),
            static_cast<unsigned>(TULM::Havok::LAYER_WINDOW));
  EXPECT_EQ(TULM::Havok::GetEntity(out.m_rootCollidable), entity.get());
  // A fraction of 0.394 gives 5 + 3.94 = 8.94, which is 0.06 in front of the frame's x of 9.
  EXPECT_NEAR(5.0f + 10.0f * out.m_hitFraction, 8.94f, 0.01f) << "the glass's near face and its radius";
  i.Deactivate();
  // The glass is a local of this test, so the instance built on it is deleted here and not left to
  // TearDown.
  instances.clear();
}

}  // namespace
