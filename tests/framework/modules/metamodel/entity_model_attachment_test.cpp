// Entities and their models: a writer-made packet naming a metamodel (by the
// "Entity" section's model id or as the packet's first resource) gives the
// entity an instance whose current state's clump becomes the entity's; a
// Health change switches the state and with it the clump; alpha reaches every
// part's clump; hidden entities keep their parts hidden; a mesh resource
// makes a one-part instance carrying the resource's id; the model ends with
// the entity or moves to another one; an animated entity's distance flags
// follow its instance's last camera distance.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "animation/chr_cntl.h"
#include "engine/core/hanim.h"
#include "foundation/hash.h"
#include "framework/core/animated_entity.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/mesh_behavior.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/resource_manager.h"
#include "framework/core/scene_manager.h"
#include "framework/modules/metamodel/entity_model_client.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/model_part.h"
#include "framework/modules/metamodel/part_registration.h"
#include "writers/attribute_packet_writer.h"
#include "writers/metamodel_writer.h"

#include "../../../engine/core/world_family_fixture.h"
#include "../../core/message_test_support.h"

namespace {

using namespace TULM::Framework;
using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using quillmoor::writers::MetaModelContents;
using quillmoor::writers::MetaModelStateDesc;
using quillmoor::writers::MetaModelValue;
using TULM::Common::guid128_t;

// Turns the name of a type, class or variable into the number the managers key it by; "Health" is
// passed this way wherever it is set.
constexpr std::uint32_t H(const char* s) { return TULM::Common::HashString_SDBM(s); }

// Serves the metamodel manager from the C heap and ignores tags and sizes on release. The count is
// only kept, never acted on: the object is a member of the fixture and lives as long as it does.
class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::malloc(size); }
  void Free(void* p, std::size_t) override { std::free(p); }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int refs = 1;
};

// Hands out the test's clump for every "TULM_MESH" resource.
class ClumpHandler : public PXD::CResourceHandler {
 public:
  ClumpHandler() { AddHandledResourceType("TULM_MESH", 0, 0); }
  // The stream is ignored and next is returned, whatever id is asked for. SetUp points next at the
  // two-atomic clump, and LoadSkeleton moves it, so it must be set before each mesh load that
  // wants another clump.
  void* LoadResource(CResourceLoadInfo&) override { return next; }
  // The clumps handed out stay with the fixture, which destroys them itself in TearDown.
  void UnloadResource(CResourceUnloadInfo&) override {}
  ZpClump* next = nullptr;
};

// The one character the data hooks can find. An animated entity's packet has to name the known id,
// or the lookup below gives null.
struct CharacterRegistry {
  guid128_t known{0x51, 0x52, 0x53, 0x54};
  ChrCntl_ChrInfo_s character{};
};
// A function-local static, because the hooks are plain function pointers whose lambdas capture
// nothing and so can't reach the fixture.
CharacterRegistry& Characters() {
  static CharacterRegistry r;
  return r;
}
// The first hook looks up a character by id; the other two take a view info and do nothing.
const Animated::DataHooks kCharacterHooks = {
    [](const guid128_t* id) -> ChrCntl_ChrInfo_s* {
      return *id == Characters().known ? &Characters().character : nullptr;
    },
    [](ChrCntl_AnimViewInfo_s*) {},
    [](ChrCntl_AnimViewInfo_s*) {},
};

class EntityModelAttachment : public enginetest::WorldFamilyTest {
 protected:
  void RegisterPlugins() override {
    ZpHAnimPluginAttach();
    // Room for the mesh data is reserved in every clump made after this call, so the registration
    // has to come before the first clump is created. The offset it returns is how the data is
    // found again.
    giMeshPluginClumpDataOffset = ZpClumpRegisterPlugin(
        sizeof(MeshPluginClumpData), kMeshPluginID,
        [](void* o, std::int32_t off, std::int32_t) -> void* {
          // The data sits at an offset inside the clump, so the address is counted in bytes from
          // the start of the object. The copy callback below does the same for both clumps.
          MeshPlugin_ConstructClumpData(*reinterpret_cast<MeshPluginClumpData*>(static_cast<std::uint8_t*>(o) + off));
          return o;
        },
        nullptr,
        [](void* d, const void* s, std::int32_t off, std::int32_t) -> void* {
          MeshPlugin_CopyClumpData(*reinterpret_cast<MeshPluginClumpData*>(static_cast<std::uint8_t*>(d) + off),
                                   *reinterpret_cast<const MeshPluginClumpData*>(static_cast<const std::uint8_t*>(s) + off));
          return d;
        });
  }
  void SetUp() override {
    WorldFamilyTest::SetUp();
    if (HasFatalFailure()) return;
    // Catches a failed registration before any clump is made. TearDown puts the offset back to 0,
    // so a value from the previous test can't satisfy this check.
    ASSERT_GT(giMeshPluginClumpDataOffset, 0);
    msgtest::OpenRegistry();
    PXD::CResourceManager::Open();
    mgr = std::make_unique<MetaModelMgr>(&alloc, &alloc);
    mgr->RegisterStateFactory(H("State"), &NS_MetaModel::State::Create);
    // With Health at 100 by default, a crate that nobody has touched fulfils "Health > 0" and
    // starts in its first state.
    mgr->SetVariableDefault(H("Health"), 100.0f);
    RegisterMetaModelParts(*mgr);
    handler = std::make_unique<ClumpHandler>();
    scene = std::make_unique<TULM::SceneManager>();
    // The clump behind most models here: one root frame and two atomics that both use it. The
    // atomic walk later counts on the number two.
    source = ZpClumpCreate();
    ZpClumpSetFrame(source, ZwFrameCreate());
    for (int i = 0; i < 2; ++i) {
      ZpAtomic* a = ZpAtomicCreate();
      ZpAtomicSetFrame(a, ZpClumpGetFrame(source));
      ZpAtomicSetFlags(a, zpATOMICRENDER);
      _zpClumpAddAtomic(source, a);
    }
    // Set before the load on the next line, which stores this clump under kClumpId.
    handler->next = source;
    LoadAsset(kClumpId, "TULM_MESH");
    EntityModelClient::InstallEntityModelServices();
  }
  void TearDown() override {
    // Entities go first, while the services, the scene, the metamodels and the clumps their models
    // were made from are all still there.
    made.clear();
    for (ZpClump* c : skeletons) ZpClumpDestroy(c);
    EntityModelClient::RemoveEntityModelServices();
    // The hooks are static, so they are taken away here, whether or not the test had set them.
    Animated::SetDataHooks(nullptr);
    scene.reset();
    handler.reset();
    mgr.reset();
    PXD::CResourceManager::Close();
    // Null when SetUp stopped before making the clump. It is destroyed only after the resource
    // manager, which was handed this pointer, has closed.
    if (source != nullptr) ZpClumpDestroy(source);
    giMeshPluginClumpDataOffset = 0;
    MetaModelInstance::s_pClumpPartFactory = nullptr;
    WorldFamilyTest::TearDown();
  }

  void LoadAsset(const guid128_t& id, const char* type, std::vector<std::uint8_t> bytes = {0}) {
    // The bytes stay in the fixture until the test ends. Growing the outer vector moves the inner
    // ones without moving their buffers, so block addresses already given out remain right.
    streams.push_back(std::move(bytes));
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.nSize = static_cast<std::uint32_t>(streams.back().size());
    s.Type.memory.memBlock = streams.back().data();
    ASSERT_NE(PXD::CResourceManager::LoadResource("asset", &id, H(type), &s, s.Type.memory.nSize), nullptr);
  }

  // "Alive" (Health > 0) shows the body, "Dead" the wreck; both are the
  // test's clump, instanced once per part.
  guid128_t LoadCrate(bool withDistance = false) {
    MetaModelContents c;
    c.assets = {{"crate", "models/crate", kClumpResourceTypeId, kClumpId}};
    c.variables = {{"Health", 4}};
    // Added after Health, so that Health keeps index 0, the index the predicate below refers to.
    if (withDistance) c.variables.push_back({"Distance", 4});
    c.parts = {{"ModelPart", "body", {{"Model", MetaModelValue::Asset(0)}}},
               {"ModelPart", "wreck", {{"Model", MetaModelValue::Asset(0)}}}};
    MetaModelStateDesc alive, dead;
    alive.parts = {0};
    // The leading 0 is the position of Health in c.variables. The second state has no predicate at
    // all, so it is what remains once Health is no longer above 0: at 40 the first state holds, at
    // 0 the second.
    alive.predicates = {{0, PRED_GT, MetaModelValue::Float(0.0f)}};
    dead.parts = {1};
    c.states = {alive, dead};
    // Each load adds a stream, so the count gives every metamodel its own id. After SetUp's single
    // load, the first crate ends in 2.
    const guid128_t id(0x4D, 0x4D, 0, static_cast<std::uint32_t>(streams.size()) + 1);
    LoadAsset(id, "MetaModel", quillmoor::writers::WriteMetaModel(c));
    return id;
  }

  // A clump whose root frame carries an animation hierarchy of `nodes`
  // nodes, handed out for the mesh resource `id`; nodes 0 makes one
  // without.
  void LoadSkeleton(const guid128_t& id, std::int32_t nodes) {
    ZpClump* c = ZpClumpCreate();
    ZpClumpSetFrame(c, ZwFrameCreate());
    if (nodes > 0) {
      ZpHAnimHierarchy* h = ZpHAnimHierarchyCreate(nodes, nullptr, nullptr, 0, 36);
      ASSERT_NE(h, nullptr);
      // The hierarchy hangs on the root frame, and that is where the clump's node count can be
      // found.
      ZpHAnimFrameSetHierarchy(ZpClumpGetFrame(c), h);
    }
    // Recorded for TearDown to destroy, since neither the handler nor its unload does.
    skeletons.push_back(c);
    // The handler keeps handing out this clump afterwards; a later mesh load that wants another
    // one must set next again.
    handler->next = c;
    LoadAsset(id, "TULM_MESH");
  }

  // The two ways a packet can name its model: as the second attribute of the Entity block, or as
  // the packet's first resource with the Entity block holding just its zero word.
  enum class Naming { kModelCommand, kFirstResource };

  // Builds a packet, binds it and makes an entity from it. Packet bytes, bound packet and entity
  // all stay in the fixture, so the returned reference is good until made is cleared, even when
  // further entities are added.
  template <typename T = Entity>
  T& Make(const guid128_t& model, Naming naming, bool hidden = false, std::uint32_t classId = Entity::kClassId) {
    std::vector<CompactAttribute> system = {CompactAttribute::Zero()};
    if (hidden) {
      // Attributes are told apart by position. One zero is already there, so three more put the
      // word 1 in the fifth place, the one that hides the entity.
      for (int i = 0; i < 3; ++i) system.push_back(CompactAttribute::Zero());
      system.push_back(CompactAttribute::Word(1));
    }
    CompactPacketWriter w(classId);
    w.Block(Entity::kSystemCommandsClassId, system);
    if (naming == Naming::kModelCommand) {
      // With a guid that names nothing, or a zero one, the entity is still made but has no model.
      // Tests use this to get an empty entity.
      w.Block(Entity::kClassId, {CompactAttribute::Word(0), CompactAttribute::Guid(model)});
    } else {
      w.Resource(model).Block(Entity::kClassId, {CompactAttribute::Word(0)});
    }
    if (classId == Animated::kClassId)
      w.Block(Animated::kClassId, {CompactAttribute::Zero(), CompactAttribute::Guid(Characters().known)});
    packets.push_back(w.Finish());
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound.back()->Bind(packets.back().data(), packets.back().size()));
    auto entity = std::make_unique<T>(*bound.back(), Entity::kDefaultLinkPriority);
    // Construction alone is not enough: the same packet is then handed over once more for its
    // attributes to be handled.
    entity->HandleAttributes(*bound.back());
    T& ref = *entity;
    made.push_back(std::move(entity));
    return ref;
  }

  // Sends the post-spawn message to one entity directly. The message id is registered just for
  // this call and released again, so calls don't depend on each other.
  static void PostSpawn(Entity& e) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
    PXD::CEventHandler::SendMsgToEventHandler(id, &e);
    PXD::CEventHandler::UnRegisterMsg(id);
  }

  // Nothing is checked: the entity must have a model, k must be below its number of parts, and the
  // part must be a ModelPart.
  static ModelPart* PartOf(const Entity& e, std::uint32_t k) {
    return static_cast<ModelPart*>(e.GetMetaModelInstance()->GetPartEntry(k).part);
  }

  const guid128_t kClumpId{0xC1, 0xC2, 0xC3, 0xC4};
  MallocAllocator alloc;
  std::unique_ptr<MetaModelMgr> mgr;
  std::unique_ptr<ClumpHandler> handler;
  std::unique_ptr<TULM::SceneManager> scene;
  ZpClump* source = nullptr;
  // Raw pointers that the fixture owns; the other clumps seen in tests belong to a model, except
  // source.
  std::vector<ZpClump*> skeletons;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<std::vector<std::uint8_t>> packets;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<Entity>> made;
};

TEST_F(EntityModelAttachment, APacketNamingAMetamodelGivesTheCurrentStatesClumpAndHealthSwitchesIt) {
  const guid128_t crate = LoadCrate();
  // Both entities use the same loaded metamodel, and the first one is still alive during the
  // second round, so each must get part clumps of its own.
  for (const Naming naming : {Naming::kModelCommand, Naming::kFirstResource}) {
    SCOPED_TRACE(naming == Naming::kModelCommand ? "model command" : "first resource");
    Entity& e = Make(crate, naming);
    MetaModelInstance* model = e.GetMetaModelInstance();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(model->GetMetaModel(), PXD::CResourceManager::FindById(&crate));
    EXPECT_EQ(model->GetClient()->AsEntity(), &e);
    ASSERT_EQ(model->GetNumParts(), 2u);
    ZpClump* body = PartOf(e, 0)->GetClump();
    ZpClump* wreck = PartOf(e, 1)->GetClump();
    ASSERT_NE(body, nullptr);
    ASSERT_NE(wreck, nullptr);
    // The part's clump hangs directly under the entity's frame and so moves with it.
    EXPECT_EQ(ZwFrameGetParent(ZpClumpGetFrame(body)), e.GetZwFrame());
    EXPECT_EQ(model->GetCurrentStateIndex(), 0);
    EXPECT_EQ(e.GetClump(), body) << "the current state's clump is the entity's";
    EXPECT_TRUE(PartOf(e, 0)->IsVisible());

    ASSERT_NE(e.GetSceneObj(), nullptr) << "an entity with a model needs a scene object";
    EXPECT_TRUE(e.GetSceneObj()->IsInScene()) << "shown at once, not hidden";
    PostSpawn(e);
    EXPECT_TRUE(e.GetSceneObj()->IsInScene());

    // The render poll's update re-evaluates the states after the change.
    model->SetVariable(H("Health"), 0.0f);
    // Setting the variable only stores it. The clump is the old one until the update has run.
    EXPECT_EQ(e.GetClump(), body);
    MetaModelInstance::UpdateAll(nullptr);
    EXPECT_EQ(model->GetCurrentStateIndex(), 1);
    EXPECT_EQ(e.GetClump(), wreck);
    model->SetVariable(H("Health"), 40.0f);
    MetaModelInstance::UpdateAll(nullptr);
    EXPECT_EQ(e.GetClump(), body);
  }
}

// A building fixture's model: a u32 state variable and four states, the
// first two sharing the "whole" part (as a window shows a pane whole both
// when open and when repaired), the other two the "burst" one.
TEST_F(EntityModelAttachment, AStateVariableSetOnAStaticEntityShowsTheNewStatesPartOnTheNextUpdate) {
  // The same number is written as text in the metamodel's variable list. The tests below pass it
  // to SetVariable as it is, without hashing a name.
  constexpr std::uint32_t kState = 0xF86F4484;
  MetaModelContents c;
  c.assets = {{"pane", "models/pane", kClumpResourceTypeId, kClumpId}};
  c.variables = {{"0xF86F4484", 2}};
  c.parts = {{"ModelPart", "whole", {{"Model", MetaModelValue::Asset(0)}}},
             {"ModelPart", "burst", {{"Model", MetaModelValue::Asset(0)}}}};
  MetaModelStateDesc whole, repaired, burst, smouldering;
  whole.parts = repaired.parts = {0};
  burst.parts = smouldering.parts = {1};
  // The predicates don't overlap, so each value picks one state: 0 and 1 the first, 3 the second,
  // 2 the third and 4 the fourth.
  whole.predicates = {{0, PRED_LT, MetaModelValue::UInt(2)}};
  repaired.predicates = {{0, PRED_EQ, MetaModelValue::UInt(3)}};
  burst.predicates = {{0, PRED_EQ, MetaModelValue::UInt(2)}};
  smouldering.predicates = {{0, PRED_EQ, MetaModelValue::UInt(4)}};
  c.states = {whole, repaired, burst, smouldering};
  const guid128_t id(0x4D, 0x57, 0, 1);
  LoadAsset(id, "MetaModel", quillmoor::writers::WriteMetaModel(c));

  Entity& e = Make(id, Naming::kFirstResource);
  PostSpawn(e);
  MetaModelInstance* model = e.GetMetaModelInstance();
  ASSERT_NE(model, nullptr);
  // One update and one sync clear what creation left pending, so the list checks in the loop see
  // only the changes made there.
  MetaModelInstance::UpdateAll(nullptr);
  MetaModelInstance::SyncAll();
  ASSERT_EQ(model->GetCurrentStateIndex(), 0);
  ASSERT_EQ(e.GetClump(), PartOf(e, 0)->GetClump());

  // A value to set, with the state index and the part it should lead to. The state is an index
  // into c.states and not the value: value 3 gives state 1 and value 4 gives state 3.
  struct Step {
    std::uint32_t value;
    std::uint16_t state;
    std::uint32_t part;
  };
  // The order covers both kinds of change. From 2 to 4 and from 3 to 1 the state changes but the
  // part stays, so the clump is the same and the model must still ask for a sync. From 4 to 3 and
  // from 1 to 2 the part changes as well.
  for (const Step& s : {Step{2, 2, 1}, Step{4, 3, 1}, Step{3, 1, 0}, Step{1, 0, 0}, Step{2, 2, 1}, Step{0, 0, 0}}) {
    SCOPED_TRACE(s.value);
    model->SetVariable(kState, s.value);
    MetaModelInstance::UpdateAll(nullptr);
    EXPECT_EQ(model->GetCurrentStateIndex(), s.state);
    EXPECT_EQ(e.GetClump(), PartOf(e, s.part)->GetClump()) << "the entity draws the new state's clump";
    EXPECT_TRUE(PartOf(e, s.part)->IsVisible());
    // There are two parts, so 1 - part is the other one, which must be hidden.
    EXPECT_FALSE(PartOf(e, 1 - s.part)->IsVisible());
    EXPECT_TRUE(model->IsInSyncList()) << "a changed state is synced and relinked on the next pass";
    MetaModelInstance::SyncAll();
    EXPECT_FALSE(model->IsInSyncList());
  }

  // Two changes before one update: the last one is shown, and a change
  // undone before the update leaves the state as it was.
  model->SetVariable(kState, 4u);
  // The loop ended in state 0. Of the two values only the 3 counts, and the update goes straight
  // to state 1.
  model->SetVariable(kState, 3u);
  MetaModelInstance::UpdateAll(nullptr);
  EXPECT_EQ(model->GetCurrentStateIndex(), 1);
  EXPECT_EQ(e.GetClump(), PartOf(e, 0)->GetClump());
  MetaModelInstance::SyncAll();
  model->SetVariable(kState, 2u);
  // Back to the value in force before the 2 was set, so the update finds state 1 again.
  model->SetVariable(kState, 3u);
  MetaModelInstance::UpdateAll(nullptr);
  EXPECT_EQ(model->GetCurrentStateIndex(), 1);
  EXPECT_EQ(e.GetClump(), PartOf(e, 0)->GetClump());

  // The entity goes with a change still waiting for the update.
  model->SetVariable(kState, 2u);
  // Destroying the entity has to take its model off the update and sync lists, which hold plain
  // links. The two passes at the end would otherwise run into a deleted model.
  made.clear();
  EXPECT_EQ(MetaModelInstance::GetUpdateListHead(), nullptr);
  EXPECT_EQ(MetaModelInstance::GetSyncListHead(), nullptr);
  MetaModelInstance::UpdateAll(nullptr);
  MetaModelInstance::SyncAll();
}

TEST_F(EntityModelAttachment, UnknownOrMissingModelsAttachNothing) {
  struct Case {
    const char* what;
    guid128_t id;
  } const cases[] = {
      {"no resource of that id", guid128_t(9, 9, 9, 9)},
      {"a zero id", guid128_t(0, 0, 0, 0)},
  };
  // An entity without a model gets no scene object either, so all three pointers stay null.
  for (const Case& c : cases) {
    Entity& e = Make(c.id, Naming::kModelCommand);
    EXPECT_EQ(e.GetMetaModelInstance(), nullptr) << c.what;
    EXPECT_EQ(e.GetClump(), nullptr) << c.what;
    EXPECT_EQ(e.GetSceneObj(), nullptr) << c.what;
  }
  // A resource of another type attaches nothing either.
  const guid128_t other(7, 7, 7, 7);
  LoadAsset(other, "TULM_MESH");
  // This entity starts with a model that works, so that the attach below has something to lose.
  Entity& e = Make(other, Naming::kModelCommand);
  ASSERT_NE(e.GetMetaModelInstance(), nullptr) << "a mesh does attach";
  // Made by hand and not through the manager, and it is neither a metamodel nor a mesh.
  PXD::CResource resource("odd", nullptr, guid128_t(6, 6, 6, 6));
  e.AttachModel(&resource);
  EXPECT_EQ(e.GetMetaModelInstance(), nullptr) << "the old model is deleted, no new one is made";
  EXPECT_EQ(e.GetClump(), nullptr);
}

TEST_F(EntityModelAttachment, AMeshMakesAOnePartModelCarryingTheResourcesId) {
  Entity& e = Make(kClumpId, Naming::kModelCommand);
  MetaModelInstance* model = e.GetMetaModelInstance();
  ASSERT_NE(model, nullptr);
  // There is no metamodel behind such an instance, so the id it reports is that of the mesh.
  EXPECT_EQ(model->GetMetaModel(), nullptr);
  ASSERT_EQ(model->GetNumParts(), 1u);
  EXPECT_EQ(model->GetMetaModelGuid(), kClumpId);
  EXPECT_NE(PartOf(e, 0)->GetClump(), source) << "an instance of the resource's clump";

  // The atomic walk reaches the model's atomics; alpha reaches its clumps.
  std::vector<ZpAtomic*> seen;
  e.OnPerformForAllAtomics(
      [](ZpAtomic* a, void* data) {
        // The walk passes its last argument through untouched, and here that is the vector to
        // fill.
        static_cast<std::vector<ZpAtomic*>*>(data)->push_back(a);
        return a;
      },
      &seen);
  // The two atomics of the fixture's clump, reached through the copy the model made of it.
  EXPECT_EQ(seen.size(), 2u);
  MeshPluginClumpData* mesh = MeshPlugin_GetClumpData(PartOf(e, 0)->GetClump());
  ASSERT_NE(mesh, nullptr);
  EXPECT_EQ(mesh->uiFlags & MESHCLUMP_TRANSLUCENT, 0) << "opaque at full alpha";
  e.SetAlpha(0.5f);
  e.ApplyAlpha(false);
  // 0.5 of 255 is 127.5, which is rounded up to 128; cutting it off would give 127. The
  // translucent flag has to come on with it.
  EXPECT_EQ(mesh->uiAlpha, 128);
  EXPECT_NE(mesh->uiFlags & MESHCLUMP_TRANSLUCENT, 0);
  e.SetAlpha(1.0f);
  e.ApplyAlpha(false);
  EXPECT_EQ(mesh->uiAlpha, 255);
}

// Placed mesh behaviours showing one image mesh: the first shows the image's
// own clump, the others clones, each hanging under its entity's frame. After
// their ticks every shown clump stands at its behaviour's matrix, once.
TEST_F(EntityModelAttachment, MeshBehavioursSharingAnImageMeshEachStandAtTheirOwnMatrix) {
  // The flag makes the clump count as part of an image, which decides that the first behaviour
  // shows the clump itself and only the later ones get clones.
  MeshPlugin_GetClumpData(source)->uiFlags |= MESHCLUMP_IN_IMAGE;
  TULM::Mesh mesh;
  mesh.BindImage(source, nullptr, nullptr);
  const ZwV3d places[] = {{-11.0f, 0.0f, 8.0f}, {9.0f, 2.0f, 8.0f}, {0.0f, 0.0f, -5.0f}};
  std::vector<std::unique_ptr<TULM::MeshBehavior>> behaviours;
  for (const ZwV3d& at : places) {
    CompactPacketWriter w(H("MeshBehavior"));
    w.Block(Entity::kSystemCommandsClassId,
            {CompactAttribute::Zero(), CompactAttribute::Floats({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at.x, at.y, at.z, 1})});
    w.Resource(kClumpId).Block(Entity::kClassId, {CompactAttribute::Word(0)});
    packets.push_back(w.Finish());
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    ASSERT_TRUE(bound.back()->Bind(packets.back().data(), packets.back().size()));
    behaviours.push_back(std::make_unique<TULM::MeshBehavior>(*bound.back()));
    behaviours.back()->HandleAttributes(*bound.back());
    behaviours.back()->m_pMesh = &mesh;  // the test's stand-in for the mesh resource
  }
  // Source now hangs in a behaviour and is no longer just the pattern for clones, so its place is
  // checked like the others.
  ASSERT_EQ(behaviours[0]->GetClump(), source) << "the first instance of an image clump is the image's";
  ASSERT_NE(behaviours[1]->GetClump(), source);
  // The second round would show a matrix being added on top of the last one: a clump meant to
  // stand at x = -11 would then be at -22.
  for (int round = 0; round < 2; ++round) {
    for (auto& b : behaviours) b->MeshUpdate(1.0f / 30.0f);
    for (std::size_t i = 0; i < behaviours.size(); ++i) {
      SCOPED_TRACE(i);
      ZpClump* shown = behaviours[i]->GetClump();
      ASSERT_NE(shown, nullptr);
      // The world matrix combines the clump's frame with its parents, so an entity frame applied
      // twice would be seen here too.
      const ZwMatrix* world = ZwFrameGetLTM(ZpClumpGetFrame(shown));
      EXPECT_FLOAT_EQ(world->pos.x, places[i].x);
      EXPECT_FLOAT_EQ(world->pos.y, places[i].y);
      EXPECT_FLOAT_EQ(world->pos.z, places[i].z);
    }
  }
  // The behaviours go while mesh and source are still whole. Only then is the image flag taken
  // off, so that TearDown destroys source as an ordinary clump.
  behaviours.clear();
  MeshPlugin_GetClumpData(source)->uiFlags &= static_cast<std::uint8_t>(~MESHCLUMP_IN_IMAGE);
  mesh.m_Clump = nullptr;  // the fixture destroys the clump
}

TEST_F(EntityModelAttachment, AlphaReachesInactivePartsToo) {
  Entity& e = Make(LoadCrate(), Naming::kModelCommand);
  e.SetAlpha(0.2f);
  e.ApplyAlpha(false);
  for (std::uint32_t k = 0; k < 2; ++k) {
    const MeshPluginClumpData* mesh = MeshPlugin_GetClumpData(PartOf(e, k)->GetClump());
    ASSERT_NE(mesh, nullptr);
    // 0.2 of 255 is 51. Part 1 belongs to the state that is not current, and it has to have the
    // value already when it is shown later.
    EXPECT_EQ(mesh->uiAlpha, 51) << k;
  }
}

TEST_F(EntityModelAttachment, AHiddenEntityKeepsItsPartsHiddenUntilShown) {
  Entity& e = Make(LoadCrate(), Naming::kModelCommand, true);
  ASSERT_NE(e.GetMetaModelInstance(), nullptr);
  ASSERT_NE(e.GetSceneObj(), nullptr);
  EXPECT_FALSE(e.GetSceneObj()->IsInScene());
  EXPECT_FALSE(PartOf(e, 0)->IsVisible());
  // Post-spawn must leave the entity hidden; only ShowModel brings it into the scene, together
  // with its current part.
  PostSpawn(e);
  EXPECT_FALSE(e.GetSceneObj()->IsInScene());
  e.ShowModel();
  EXPECT_TRUE(e.GetSceneObj()->IsInScene());
  EXPECT_TRUE(PartOf(e, 0)->IsVisible());
  e.HideModel();
  EXPECT_FALSE(e.GetSceneObj()->IsInScene());
  EXPECT_FALSE(PartOf(e, 0)->IsVisible());
}

TEST_F(EntityModelAttachment, TheBoundingSphereAndCentroidComeFromTheModel) {
  Entity& e = Make(LoadCrate(), Naming::kModelCommand);
  // The sphere is worked out in world space, so its centre follows the position: 3 in x and 5 in
  // z.
  e.SetPosition(ZwV3d{3.0f, 4.0f, 5.0f});
  ZwSphere sphere{};
  e.CalcWorldBoundingSphere(sphere);
  EXPECT_FLOAT_EQ(sphere.center.x, 3.0f);
  EXPECT_FLOAT_EQ(sphere.center.z, 5.0f);
  e.SetWorldBoundingSphere(ZwSphere{{1.0f, 2.0f, 3.0f}, 4.0f});
  ZwV3d centroid{};
  // The centroid is the centre of the sphere that was just set, not of the computed one, which is
  // why the values can be compared exactly.
  e.GetCentroid(centroid);
  EXPECT_EQ(centroid.x, 1.0f);
  EXPECT_EQ(centroid.y, 2.0f);
  EXPECT_EQ(centroid.z, 3.0f);
  EXPECT_TRUE(e.GetMetaModelInstance()->IsInSyncList()) << "moving marks the model for its sync";
  MetaModelInstance::SyncAll();
  EXPECT_FALSE(e.GetMetaModelInstance()->IsInSyncList());
}

TEST_F(EntityModelAttachment, TheModelEndsWithItsEntityOrMovesToAnother) {
  const guid128_t crate = LoadCrate();
  {
    Entity& e = Make(crate, Naming::kModelCommand);
    ZwFrame* frame = e.GetZwFrame();
    // The part clumps' frames are children of the entity's frame. This makes sure there is
    // something to remove before the check further down that nothing is left.
    ASSERT_NE(frame->child, nullptr);
    e.DeleteMetaModelInstance();
    EXPECT_EQ(e.GetMetaModelInstance(), nullptr);
    EXPECT_EQ(e.GetClump(), nullptr);
    EXPECT_EQ(frame->child, nullptr) << "no clump frame is left under the entity";
    EXPECT_EQ(MetaModelInstance::GetUpdateListHead(), nullptr);
  }
  Entity& from = Make(crate, Naming::kModelCommand);
  // The id names no resource, so this entity is empty and ready to receive a model.
  Entity& to = Make(guid128_t(9, 9, 9, 9), Naming::kModelCommand);
  MetaModelInstance* model = from.GetMetaModelInstance();
  ZwFrame* fromFrame = from.GetZwFrame();
  ZpClump* body = PartOf(from, 0)->GetClump();
  EXPECT_TRUE(from.TransferModelTo(to));
  EXPECT_EQ(from.GetMetaModelInstance(), nullptr);
  EXPECT_EQ(from.GetSceneObj(), nullptr);
  EXPECT_EQ(from.GetClump(), nullptr);
  EXPECT_EQ(to.GetMetaModelInstance(), model);
  // The clump frames are not hung under a new parent. The receiving entity takes over the whole
  // frame, and the parts keep their places.
  EXPECT_EQ(to.GetZwFrame(), fromFrame) << "the frame the clumps hang under goes with them";
  EXPECT_EQ(model->GetClient()->AsEntity(), &to);
  EXPECT_EQ(to.GetClump(), body);
  made.clear();
  EXPECT_EQ(MetaModelInstance::GetUpdateListHead(), nullptr) << "destroyed with its new entity";
}

TEST_F(EntityModelAttachment, AnAnimatedEntitysDistanceFlagsFollowItsModelsCameraDistance) {
  // Set before the entity is made, because its packet names a character that only these hooks can
  // find.
  Animated::SetDataHooks(&kCharacterHooks);
  Animated& a = Make<Animated>(LoadCrate(true), Naming::kModelCommand, false, Animated::kClassId);
  a.m_animatedFlags |= Animated::kAlwaysEvaluate;
  ASSERT_NE(a.GetAnimViewInfo(), nullptr);
  MetaModelInstance* model = a.GetMetaModelInstance();
  ASSERT_NE(model, nullptr);
  ASSERT_NE(model->m_pCameraTarget, nullptr);
  // A distant entity carries both flags and one at middle distance only the second, so the test
  // masks with the two together.
  const std::uint32_t kDistanceFlags = Animated::kOptFar | Animated::kOptMedium;
  struct Case {
    float distanceSquared;
    std::uint32_t flags;
  } const cases[] = {{50.0f, 0}, {150.0f, Animated::kOptMedium}, {500.0f, kDistanceFlags}};
  for (const Case& c : cases) {
    // Written straight into the model's camera target, so no camera is needed. The animation
    // update then turns it into flags.
    model->m_pCameraTarget->m_distanceSquared = c.distanceSquared;
    ASSERT_TRUE(a.UpdateAnim(0.016f, true));
    EXPECT_EQ(a.GetAnimViewInfo()->flags & kDistanceFlags, c.flags) << c.distanceSquared;
  }
  // Without the services nothing is known of the distance.
  EntityModelClient::RemoveEntityModelServices();
  // The target still holds 500 from the last case, which would mean both flags. They are cleared
  // because the distance is asked for through the services.
  ASSERT_TRUE(a.UpdateAnim(0.016f, true));
  EXPECT_EQ(a.GetAnimViewInfo()->flags & kDistanceFlags, 0u);
  // Put back so that TearDown removes services that are installed.
  EntityModelClient::InstallEntityModelServices();
}

// An animated entity's post-spawn updates its model once, before any tick:
// a state variable changed since the model was made picks its state then.
TEST_F(EntityModelAttachment, AnAnimatedEntitysPostSpawnUpdatesItsModelOnce) {
  Animated::SetDataHooks(&kCharacterHooks);
  Animated& a = Make<Animated>(LoadCrate(), Naming::kModelCommand, false, Animated::kClassId);
  MetaModelInstance* model = a.GetMetaModelInstance();
  ASSERT_NE(model, nullptr);
  ASSERT_EQ(model->GetCurrentStateIndex(), 0);
  // Changed after the model was made but before post-spawn, so the state still rests on the
  // default of 100.
  model->SetVariable(H("Health"), 0.0f);
  EXPECT_EQ(model->GetCurrentStateIndex(), 0) << "states are evaluated by an update";
  PostSpawn(a);
  // No UpdateAll is called in this test, so the new state can only come from the post-spawn
  // message.
  EXPECT_EQ(model->GetCurrentStateIndex(), 1);
}

// An animated entity given a metamodel takes the animation hierarchy of the
// part clump whose hierarchy has the most nodes, wherever that part stands;
// parts without one, and assets of another type, give none.
TEST_F(EntityModelAttachment, AnAnimatedEntityTakesTheLargestHierarchyOfItsMetamodelsParts) {
  Animated::SetDataHooks(&kCharacterHooks);
  const guid128_t none{0x5C, 1, 0, 0}, small{0x5C, 2, 0, 0}, large{0x5C, 3, 0, 0};
  // These calls leave the handler pointing at the last skeleton. That does no harm here, as the
  // loads that follow are metamodels and not meshes.
  LoadSkeleton(none, 0);
  LoadSkeleton(small, 3);
  LoadSkeleton(large, 5);
  // The expected matrix count is the node count of the largest hierarchy. The first two rows hold
  // the 5-node clump in last and in first place, so taking simply the first or the last part's
  // hierarchy would fail one of them.
  const struct {
    const char* what;
    std::vector<guid128_t> parts;
    bool otherType;
    std::uint16_t matrices;
  } cases[] = {
      {"the largest after a smaller one", {small, none, large}, false, 5},
      {"the largest before a smaller one", {large, small}, false, 5},
      {"parts without hierarchies", {none}, false, 0},
      {"an asset of another type", {large}, true, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    MetaModelContents contents;
    MetaModelStateDesc state;
    for (std::size_t i = 0; i < c.parts.size(); ++i) {
      const std::string name = "part" + std::to_string(i);
      // Asset i, part i and the state's entry i belong together, which is why the same index is
      // used in all three lists. In the last row the id is that of the 5-node clump, and only the
      // type recorded for it differs.
      contents.assets.push_back({name, "", c.otherType ? H("NotAMesh") : kClumpResourceTypeId, c.parts[i]});
      contents.parts.push_back({"ModelPart", name, {{"Model", MetaModelValue::Asset(static_cast<int>(i))}}});
      state.parts.push_back(static_cast<int>(i));
    }
    // A single state without predicates, so all parts belong to the current state.
    contents.states = {state};
    const guid128_t id(0x4D, 0x5C, 0, static_cast<std::uint32_t>(streams.size()) + 1);
    LoadAsset(id, "MetaModel", quillmoor::writers::WriteMetaModel(contents));
    Animated& a = Make<Animated>(id, Naming::kFirstResource, false, Animated::kClassId);
    // For the row with the other asset type nothing is claimed about the model itself; only the
    // matrix count of 0 is checked.
    if (!c.otherType) {
      EXPECT_NE(a.GetMetaModelInstance(), nullptr);
    }
    EXPECT_EQ(a.GetMatrixCount(), c.matrices);
  }
}

}  // namespace
