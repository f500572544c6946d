// Zone meshes whose resource is a metamodel: the host entity they spawn under
// their own instance id (hidden from lookups, so the id keeps naming the zone
// mesh), its clumps as the zone tree's world atomics, and who deletes whom in
// every unload order: the zone's stream unloaded, the entity deleted first,
// the zone world deleted first, two zone meshes under one id, a resource of
// another type, and a factory that makes no entity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/class_factory.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/graphics/zone_plugin.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/core/kd_tree.h"
#include "framework/core/logic.h"
#include "framework/core/render.h"
#include "framework/core/resource_manager.h"
#include "framework/core/scene_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/metamodel/entity_model_client.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/model_part.h"
#include "framework/modules/metamodel/part_registration.h"
#include "writers/attribute_packet_writer.h"
#include "writers/metamodel_writer.h"
#include "writers/zone_tree_writer.h"

#include "../../../engine/core/world_family_fixture.h"
#include "../../core/message_test_support.h"

namespace {

using namespace TULM::Framework;
using quillmoor::writers::ChunkedPacketWriter;
using quillmoor::writers::MetaModelContents;
using quillmoor::writers::MetaModelStateDesc;
using quillmoor::writers::MetaModelValue;
using TULM::ZoneMesh;
using TULM::Common::guid128_t;
using TULM::Modules::ZoneMeshEntity;
using TULM::Modules::ZoneRender;
using TULM::Modules::ZoneWorld;

// Being constexpr, it lets the tests write resource types and state names in clear where the
// framework takes a hash.
constexpr std::uint32_t H(const char* s) { return TULM::Common::HashString_SDBM(s); }
constexpr std::uint32_t kStream = 7;
// First word of the zone tree's id, of kZoneMeshId and of the ids LoadBlock makes, so they belong
// to one stream.
constexpr std::uint32_t kStreamId = 0x20E5;
// Twice the number of atomics in the source clump, which leaves slots 2 and 3 of the tree free to
// show that nothing is written past the clump's own atomics.
constexpr std::uint32_t kWorldAtomics = 4;

// Knows a single stream: handle 7 maps to id 0x20E5 and back, another handle gives kNoStreamId and
// another id gives 0. SimManager is handed the address, so the object has static lifetime, and
// TearDown takes the pointer back.
const SimStreamQuery kStreams = {
    [](std::uint32_t h) { return h == kStream ? kStreamId : SimManager::kNoStreamId; },
    [](std::uint32_t id) { return id == kStreamId ? kStream : 0u; },
    [](std::uint32_t h) { return h == kStream; },
    [] {},
    [] {},
};

// Reference counts are kept but free nothing at zero, because the fixture owns the object as a
// plain member. The simulation and metamodel managers receive its address and must be gone before
// it.
class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::malloc(size); }
  void Free(void* p, std::size_t) override { std::free(p); }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int refs = 1;
};

class ClumpHandler : public PXD::CResourceHandler {
 public:
  ClumpHandler() { AddHandledResourceType("TULM_MESH", 0, 0); }
  // Hands out whatever next holds at the moment of loading, so next has to be set before LoadAsset
  // is called.
  void* LoadResource(CResourceLoadInfo&) override { return next; }
  // Nothing is freed here: the clump belongs to the fixture, and TearDown destroys it after the
  // resource manager has closed.
  void UnloadResource(CResourceUnloadInfo&) override {}
  ZpClump* next = nullptr;
};

// Resources of a type that is neither mesh nor metamodel.
class OddHandler : public PXD::CResourceHandler {
 public:
  OddHandler() { AddHandledResourceType("TULM_ITXD", 0, 0); }
  // The handler itself serves as the resource: a non-null pointer that has no storage of its own
  // to free on unload.
  void* LoadResource(CResourceLoadInfo&) override { return this; }
  void UnloadResource(CResourceUnloadInfo&) override {}
};

// The zone-mesh entity as the test's factory makes it, counting its deaths.
class CountedHost : public ZoneMeshEntity {
 public:
  explicit CountedHost(const PXD::CAttributePacket& packet) : ZoneMeshEntity(packet, kDefaultLinkPriority) {
    ++s_made;
  }
  // Counting in the destructor catches the death whichever path leads to it: a plain delete, the
  // deferred queue, the zone world or the stream.
  ~CountedHost() override { ++s_deleted; }
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new CountedHost(packet); }
  // Static, so the counts survive from one test to the next; SetUp zeroes them, and the
  // unload-order test does so again before each case.
  static inline int s_made = 0;
  static inline int s_deleted = 0;
};

// Sets up one zone for each test: a tree with four empty world atomic slots, a zone world, and a
// clump of two atomics that metamodels can show. A test loads a resource, places a zone mesh with
// it, and then checks three records against each other: the tree's slots, the host counters, and
// the simulation manager's entity count relative to baseline.
class ZoneMeshEntityTest : public enginetest::WorldFamilyTest {
 protected:
  void RegisterPlugins() override {
    // The returned offset is where the mesh data sits inside a clump. Registration has to come
    // before the first clump is created, since clumps made earlier would have no room for the
    // data.
    giMeshPluginClumpDataOffset = ZpClumpRegisterPlugin(
        sizeof(MeshPluginClumpData), kMeshPluginID,
        [](void* o, std::int32_t off, std::int32_t) -> void* {
          // The plug-in memory is raw bytes at an offset from the object, so it is constructed in
          // place.
          MeshPlugin_ConstructClumpData(*reinterpret_cast<MeshPluginClumpData*>(static_cast<std::uint8_t*>(o) + off));
          return o;
        },
        nullptr,
        [](void* d, const void* s, std::int32_t off, std::int32_t) -> void* {
          // Runs when a clump is cloned, so that the copy gets mesh data of its own at the same
          // offset.
          MeshPlugin_CopyClumpData(*reinterpret_cast<MeshPluginClumpData*>(static_cast<std::uint8_t*>(d) + off),
                                   *reinterpret_cast<const MeshPluginClumpData*>(static_cast<const std::uint8_t*>(s) + off));
          return d;
        });
    TULMAtomicPlugin_Attach();
    TULM::Modules::ZonePlugin_Attach();
  }
  void SetUp() override {
    WorldFamilyTest::SetUp();
    // A fatal assertion in the base SetUp leaves just that function, so the failure has to be
    // asked for here before anything is built on it.
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    PXD::MainLoop::Render::Open();
    PXD::CResourceManager::Open();
    SimManager::SetStreamQuery(&kStreams);
    sim = std::make_unique<SimManager>(64, 64, &alloc, 2000, 4000);
    mgr = std::make_unique<MetaModelMgr>(&alloc, &alloc);
    mgr->RegisterStateFactory(H("State"), &NS_MetaModel::State::Create);
    RegisterMetaModelParts(*mgr);
    handler = std::make_unique<ClumpHandler>();
    odd = std::make_unique<OddHandler>();
    scene = std::make_unique<TULM::SceneManager>();
    source = ZpClumpCreate();
    ZpClumpSetFrame(source, ZwFrameCreate());
    for (int i = 0; i < 2; ++i) {
      ZpAtomic* a = ZpAtomicCreate();
      // Both atomics hang on the clump's own frame, so moving that frame moves them together.
      ZpAtomicSetFrame(a, ZpClumpGetFrame(source));
      ZpAtomicSetFlags(a, zpATOMICRENDER);
      _zpClumpAddAtomic(source, a);
    }
    // Must precede the load below, because the handler returns next as the resource.
    handler->next = source;
    LoadAsset(kClumpId, "TULM_MESH");
    EntityModelClient::InstallEntityModelServices();
    // The counting class takes the place of ZoneMeshEntity under its class id, so hosts the
    // framework spawns by that id are counted. The size passed is that of the class the factory
    // really makes.
    PXD::CClassFactory::RegisterClass(ZoneMeshEntity::kClassId, "ZoneMeshEntity", &CountedHost::MakeNew,
                                      sizeof(CountedHost));
    PXD::CClassFactory::RegisterClass(ZoneRender::kClassId, "ZoneRender", &ZoneRender::MakeNew, sizeof(ZoneRender));
    CountedHost::s_made = CountedHost::s_deleted = 0;

    ChunkedPacketWriter w("ZoneWorld");
    w.InstanceId({0x2011, 1, 1, 1}).Section("ZoneWorld");
    worldImage = w.Finish();
    // The packet is bound to the bytes of worldImage. Both are members because the unload-order
    // test builds a second zone world from them.
    ASSERT_TRUE(worldPacket.Bind(worldImage.data(), worldImage.size()));
    world.reset(static_cast<ZoneWorld*>(ZoneWorld::MakeNew(worldPacket)));
    // The world is made directly by its factory instead of through SpawnEntity, so its attributes
    // have to be applied by hand.
    world->HandleAttributes(worldPacket);

    quillmoor::writers::ZoneTreeDesc zone;
    // One node, a cube from -50 to 50 on each axis, whose list 0 names the four world atomics 0 to
    // 3. The slots exist from the start, but their atomics come later from a host's metamodel.
    zone.nodes.push_back({{{-50, -50, -50}, {50, 50, 50}}});
    for (std::uint32_t i = 0; i < kWorldAtomics; ++i) zone.worldAtomics.push_back({{{-1, -1, -1}, {1, 1, 1}}, 0, 1});
    zone.worldAtomicLists = {{0, 1, 2, 3}};
    zone.nodes[0].worldAtomicList = 0;
    zoneImage = quillmoor::writers::WriteZoneTree(zone);
    tree = scene->LoadZone(zoneImage.data(), zoneImage.size(), guid128_t(kStreamId, 0, 0, 0));
    ASSERT_NE(tree, nullptr);
    // Taken after the zone world was made, so the world counts in it; a test that has deleted the
    // world expects one less.
    baseline = sim->GetNumEntities();
  }
  // Takes things down roughly against the order of SetUp: entities go while their managers,
  // classes and tree still exist, then the tree, then the managers. The null checks cover a SetUp
  // that stopped early.
  void TearDown() override {
    world.reset();
    // Removes zone meshes a test left behind, while the tree their hosts put atomics into is still
    // loaded.
    if (sim != nullptr) sim->Unload(kStream);
    PXD::CClassFactory::UnRegisterClass(ZoneMeshEntity::kClassId);
    PXD::CClassFactory::UnRegisterClass(ZoneRender::kClassId);
    if (tree != nullptr) scene->UnloadZone(tree);
    EntityModelClient::RemoveEntityModelServices();
    scene.reset();
    handler.reset();
    odd.reset();
    mgr.reset();
    sim.reset();
    SimManager::SetStreamQuery(nullptr);
    PXD::CResourceManager::Close();
    // Last user gone: the resource that pointed at this clump went with the resource manager.
    if (source != nullptr) ZpClumpDestroy(source);
    // This offset and the factory pointer below are globals, so they are cleared to keep one
    // test's registration from reaching the next.
    giMeshPluginClumpDataOffset = 0;
    MetaModelInstance::s_pClumpPartFactory = nullptr;
    PXD::MainLoop::Render::Close();
    PXD::MainLoop::Logic::Close();
    WorldFamilyTest::TearDown();
  }

  // Loads a resource from memory under the given id. The single zero byte by default suits
  // handlers that ignore the content, as both handlers here do.
  void LoadAsset(const guid128_t& id, const char* type, std::vector<std::uint8_t> bytes = {0}) {
    // The bytes stay in the fixture for the whole test. Growth of the outer vector moves the inner
    // vectors but not their buffers, so block pointers taken earlier stay valid.
    streams.push_back(std::move(bytes));
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.nSize = static_cast<std::uint32_t>(streams.back().size());
    s.Type.memory.memBlock = streams.back().data();
    ASSERT_NE(PXD::CResourceManager::LoadResource("asset", &id, H(type), &s, s.Type.memory.nSize), nullptr);
  }

  // A metamodel of one state showing the test's clump.
  guid128_t LoadBlock() {
    // The links are by index: the part's "Model" value names asset 0, which is the clump loaded in
    // SetUp, and the state lists part 0.
    MetaModelContents c;
    c.assets = {{"block", "models/block", kClumpResourceTypeId, kClumpId}};
    c.parts = {{"ModelPart", "body", {{"Model", MetaModelValue::Asset(0)}}}};
    MetaModelStateDesc shown;
    shown.parts = {0};
    c.states = {shown};
    // The last word makes the id unique, since every load adds a stream. After SetUp there is one
    // stream, so the first block gets 2, and a second one in the same test would get 3.
    const guid128_t id(kStreamId, 0x4D4D, 0, static_cast<std::uint32_t>(streams.size()) + 1);
    LoadAsset(id, "MetaModel", quillmoor::writers::WriteMetaModel(c));
    return id;
  }

  // A "ZoneRender" placed in the zone's stream showing the resource, as the
  // stream's group spawns it.
  ZoneRender* Place(const guid128_t& resource, const guid128_t& instanceId) {
    // Images and packets are held by pointer, so their addresses stay put when a second zone mesh
    // is placed and the vectors grow.
    images.push_back(std::make_unique<std::vector<std::uint8_t>>(
        ChunkedPacketWriter("ZoneRender").InstanceId(instanceId).Resource(resource).Section("ZoneRender").Finish()));
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    // EXPECT rather than ASSERT, because a fatal assertion cannot return from a function that has
    // a result.
    EXPECT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
    sim->AddPacketToSpawnAttrs(*packets.back(), kStream);
    // Gives null when the spawned object is not a ZoneRender, so callers check the result before
    // use.
    return _QueryInterface<ZoneRender>(Base::SafeCastToBasePtr(sim->SpawnEntity(packets.back().get(), kStream)),
                                                  ZoneRender::kClassId);
  }

  // Narrows the host to ZoneMeshEntity. Where no host is expected, the tests ask the mesh itself
  // for the pointer instead.
  ZoneMeshEntity* HostOf(const ZoneMesh* mesh) const {
    return _QueryInterface<ZoneMeshEntity>(mesh->GetMetaModelHostEntity(), ZoneMeshEntity::kClassId);
  }

  // Collects the atomics in the order the model services visit them, the order the tree's slots
  // are compared with. The entity must have a metamodel instance, as it is dereferenced unchecked.
  std::vector<ZpAtomic*> AtomicsOf(Entity& e) const {
    std::vector<ZpAtomic*> seen;
    Entity::GetModelServices()->ForAllAtomics(
        *e.GetMetaModelInstance(),
        [](ZpAtomic* a, void* data) {
          static_cast<std::vector<ZpAtomic*>*>(data)->push_back(a);
          return a;
        },
        &seen);
    return seen;
  }

  // Checks the release from three sides: no slot holds an atomic, the resolved flag is clear, and
  // no zone mesh is named as the owner. A tree that dropped the pointers but kept the flag would
  // still count as resolved.
  bool TreeHoldsNoAtomics() const {
    for (std::uint32_t i = 0; i < tree->GetNumWorldAtomics(); ++i)
      if (tree->GetWorldAtomic(i).pAtomic != nullptr) return false;
    return (tree->GetFlags() & TULM::KdTree::kWorldAtomicsResolved) == 0 && tree->GetZoneMeshEntity() == nullptr;
  }

  const guid128_t kClumpId{0xC1, 0xC2, 0xC3, 0xC4};
  const guid128_t kZoneMeshId{kStreamId, 0x0000E001, 1, 0};
  // Declared before the managers that use it, so it is destroyed after them even if they are still
  // alive when the fixture goes.
  MallocAllocator alloc;
  std::unique_ptr<SimManager> sim;
  std::unique_ptr<MetaModelMgr> mgr;
  std::unique_ptr<ClumpHandler> handler;
  std::unique_ptr<OddHandler> odd;
  std::unique_ptr<TULM::SceneManager> scene;
  std::unique_ptr<ZoneWorld> world;
  std::vector<std::uint8_t> worldImage, zoneImage;
  PXD::CAttributePacket worldPacket;
  TULM::KdTree* tree = nullptr;
  ZpClump* source = nullptr;
  std::uint32_t baseline = 0;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
};

TEST_F(ZoneMeshEntityTest, AMetamodelZoneMeshHostsAHiddenEntityWhoseAtomicsAreTheZonesWorldAtomics) {
  ZoneRender* mesh = Place(LoadBlock(), kZoneMeshId);
  ASSERT_NE(mesh, nullptr);
  EXPECT_TRUE(mesh->IsInitialized());
  EXPECT_EQ(world->GetZoneMeshIndex(mesh), 0);
  ZoneMeshEntity* host = HostOf(mesh);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->m_pMesh, mesh);
  EXPECT_EQ(host->GetInstanceId(), kZoneMeshId) << "spawned under the zone mesh's own id";
  EXPECT_EQ(sim->FindBase(kZoneMeshId), mesh) << "the shared id still names the zone mesh";
  EXPECT_NE(host->GetFlags() & Entity::kIsTerrain, 0);
  EXPECT_EQ(host->GetSceneObj(), nullptr) << "its atomics live in the zone's tree";

  ASSERT_NE(host->GetMetaModelInstance(), nullptr);
  const std::vector<ZpAtomic*> atomics = AtomicsOf(*host);
  // The two atomics of the source clump, reached through the metamodel's single part.
  ASSERT_EQ(atomics.size(), 2u);
  EXPECT_TRUE(host->HasResolvedZone());
  EXPECT_EQ(tree->GetZoneMeshEntity(), mesh);
  EXPECT_TRUE(tree->IsRenderEnabled());
  for (std::uint32_t i = 0; i < atomics.size(); ++i) {
    EXPECT_EQ(tree->GetWorldAtomic(i).pAtomic, atomics[i]);
    const TULM::Modules::ZonePluginData* zone = TULM::Modules::ZonePlugin_GetData(atomics[i]);
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->opZoneMesh, mesh) << "drawn through the zone mesh's render states";
    const TULMAtomicPluginData* game = TULMAtomicPlugin_GetData(atomics[i]);
    ASSERT_NE(game, nullptr);
    EXPECT_EQ(game->pExecuteCallback, &ZoneMesh::ExecuteDisplayElement);
    EXPECT_NE(game->uiAtomicFlags & ZoneMeshEntity::kAtomicExterior, 0) << "lit as an exterior by default";
  }
  // Two atomics for four slots: 0 and 1 are filled, and the rest stay empty.
  EXPECT_EQ(tree->GetWorldAtomic(2).pAtomic, nullptr);
  // Changing the setting has to reach atomics already placed in the tree, so the same pointers are
  // looked at again.
  host->SetIsExterior(false);
  for (ZpAtomic* a : atomics) EXPECT_EQ(TULMAtomicPlugin_GetData(a)->uiAtomicFlags & ZoneMeshEntity::kAtomicExterior, 0);
}

// However the zone mesh and its host go, each host dies exactly once, the
// zone's tree keeps no pointer into a dead instance, and the records empty.
TEST_F(ZoneMeshEntityTest, EveryUnloadOrderDeletesTheHostOnceAndEmptiesTheTree) {
  enum class Order { kStreamUnloaded, kEntityDeletedFirst, kEntityDeferredFirst, kZoneWorldFirst };
  const struct {
    const char* what;
    Order order;
  } cases[] = {
      {"the zone's stream unloaded", Order::kStreamUnloaded},
      {"the entity deleted first", Order::kEntityDeletedFirst},
      {"the entity's deferred deletion run first", Order::kEntityDeferredFirst},
      {"the zone world deleted first", Order::kZoneWorldFirst},
  };
  const guid128_t block = LoadBlock();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The case before may have deleted the zone world. Building it again from the bound packet
    // keeps the cases independent of their order.
    if (world == nullptr) {
      world.reset(static_cast<ZoneWorld*>(ZoneWorld::MakeNew(worldPacket)));
      world->HandleAttributes(worldPacket);
    }
    CountedHost::s_made = CountedHost::s_deleted = 0;
    // The same id is used in each case, so something left over from the case before would show up
    // in the counts or the lookup.
    ZoneRender* mesh = Place(block, kZoneMeshId);
    ASSERT_NE(mesh, nullptr);
    ASSERT_NE(HostOf(mesh), nullptr);
    // Proves that the tree was filled; otherwise the checks for an empty tree further down would
    // pass without a release.
    ASSERT_FALSE(TreeHoldsNoAtomics());
    switch (c.order) {
      case Order::kStreamUnloaded:
        // Nothing to do beforehand: the unload after the switch is the event under test here, and
        // in the other cases it must find the host already gone.
        break;
      case Order::kEntityDeletedFirst:
        // The host dies while its zone mesh lives on, so the mesh has to lose its pointer or the
        // later unload would delete the host a second time.
        delete HostOf(mesh);
        EXPECT_EQ(mesh->GetMetaModelHostEntity(), nullptr);
        EXPECT_TRUE(TreeHoldsNoAtomics());
        EXPECT_FALSE(tree->IsRenderEnabled());
        break;
      case Order::kEntityDeferredFirst:
        // Delete queues the host, and the next call runs the queue, so the host's death happens
        // between these lines and the unload.
        PXD::CEventHandler::Delete(HostOf(mesh));
        PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
        EXPECT_EQ(mesh->GetMetaModelHostEntity(), nullptr);
        EXPECT_TRUE(TreeHoldsNoAtomics());
        break;
      case Order::kZoneWorldFirst:
        // The mesh pointer is not used after this, since the zone mesh goes with its world.
        world.reset();
        EXPECT_EQ(CountedHost::s_deleted, 1) << "the zone mesh took its host with it";
        EXPECT_TRUE(TreeHoldsNoAtomics());
        break;
    }
    // Runs in every case, including those where the host is dead already, which is how a second
    // deletion would show as a count of 2.
    sim->Unload(kStream);
    EXPECT_EQ(CountedHost::s_made, 1);
    EXPECT_EQ(CountedHost::s_deleted, 1);
    EXPECT_TRUE(TreeHoldsNoAtomics());
    // With the world alive the count is back at baseline; in the last case the world is gone too,
    // hence one less.
    EXPECT_EQ(sim->GetNumEntities(), world != nullptr ? baseline : baseline - 1) << "the zone world is recorded too";
    EXPECT_EQ(sim->Find(kZoneMeshId), nullptr);
    if (world != nullptr) {
      EXPECT_EQ(world->m_iZoneMeshCount, 0);
    }
  }
}

// Two zone meshes placed under one id: each deletes only its own host, and
// the tree, resolved by the later one, keeps its atomics when the earlier
// one goes.
TEST_F(ZoneMeshEntityTest, TwoZoneMeshesUnderOneIdEachOwnTheirHost) {
  const guid128_t block = LoadBlock();
  ZoneRender* first = Place(block, kZoneMeshId);
  ZoneRender* second = Place(block, kZoneMeshId);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  ZoneMeshEntity* firstHost = HostOf(first);
  ZoneMeshEntity* secondHost = HostOf(second);
  ASSERT_NE(firstHost, nullptr);
  ASSERT_NE(secondHost, nullptr);
  ASSERT_NE(firstHost, secondHost);
  EXPECT_EQ(tree->GetZoneMeshEntity(), second);
  // Both zone meshes carry the id, so either may be found; what matters is that neither host is.
  Base* named = sim->FindBase(kZoneMeshId);
  EXPECT_TRUE(named == first || named == second) << "the id names a zone mesh, never a host";

  // Taken before the first mesh goes, to compare the tree's slot with the surviving host's atomic
  // afterwards.
  const std::vector<ZpAtomic*> kept = AtomicsOf(*secondHost);
  // The mesh is deleted by hand instead of by its stream, so it is deactivated first.
  first->DeActivate();
  delete first;
  EXPECT_EQ(CountedHost::s_deleted, 1);
  EXPECT_EQ(second->GetMetaModelHostEntity(), secondHost);
  EXPECT_EQ(tree->GetZoneMeshEntity(), second) << "the earlier host does not release the later one's atomics";
  EXPECT_EQ(tree->GetWorldAtomic(0).pAtomic, kept[0]);
  EXPECT_TRUE(tree->IsRenderEnabled());

  // Just the second mesh is left for the unload, which brings the deaths from 1 to 2 and the count
  // back to baseline.
  sim->Unload(kStream);
  EXPECT_EQ(CountedHost::s_made, 2);
  EXPECT_EQ(CountedHost::s_deleted, 2);
  EXPECT_TRUE(TreeHoldsNoAtomics());
  EXPECT_EQ(sim->GetNumEntities(), baseline);
}

// A skybox showing a metamodel: its "Entity" host's atomics go on the skybox
// layer under the skybox's sort key and draw through it, the host's scene
// object is put among the distant objects (the skybox owns none), and each
// render moves the host by the camera influence.
TEST_F(ZoneMeshEntityTest, AMetamodelSkyboxDrawsThroughItsHostEntity) {
  using TULM::Modules::SkyboxRender;
  // SetUp registers the zone mesh's host class but not the plain Entity a skybox uses, so it is
  // added here and removed at the end.
  PXD::CClassFactory::RegisterClass(Entity::kClassId, "Entity", &Entity::MakeNew, sizeof(Entity));
  // Built by hand because Place writes ZoneRender packets. The floats 1.0 and 0.5 are the camera
  // influence checked further down.
  images.push_back(std::make_unique<std::vector<std::uint8_t>>(ChunkedPacketWriter("SkyboxRender")
                                                                   .InstanceId(kZoneMeshId)
                                                                   .Resource(LoadBlock())
                                                                   .Section("SkyboxRender")
                                                                   .Word(1, 10)
                                                                   .Word(5, 1)
                                                                   .Float(2, 1.0f)
                                                                   .Float(4, 0.5f)
                                                                   .Finish()));
  packets.push_back(std::make_unique<PXD::CAttributePacket>());
  ASSERT_TRUE(packets.back()->Bind(images.back()->data(), images.back()->size()));
  PXD::CClassFactory::RegisterClass(SkyboxRender::kClassId, "SkyboxRender", &SkyboxRender::MakeNew,
                                    sizeof(SkyboxRender));
  sim->AddPacketToSpawnAttrs(*packets.back(), kStream);
  SkyboxRender* sky = _QueryInterface<SkyboxRender>(
      Base::SafeCastToBasePtr(sim->SpawnEntity(packets.back().get(), kStream)), SkyboxRender::kClassId);
  ASSERT_NE(sky, nullptr);
  ASSERT_TRUE(sky->IsInitialized());
  Entity* host = sky->GetMetaModelHostEntity();
  ASSERT_NE(host, nullptr);
  ASSERT_NE(host->GetSceneObj(), nullptr);
  // The skybox answers with the host's scene object, so the two pointers must be identical, here
  // and again after the host has moved.
  EXPECT_EQ(sky->GetSceneObj(), host->GetSceneObj());
  EXPECT_EQ(host->GetSceneObj()->m_typeID, TULM::RENDER_OBJ_TYPE_DISTANT_OBJECTS);
  EXPECT_NE(host->GetSceneObj()->m_flags & TULM::SceneObj::kExcluded, 0);
  EXPECT_TRUE(host->GetSceneObj()->IsInScene());
  const std::vector<ZpAtomic*> atomics = AtomicsOf(*host);
  ASSERT_EQ(atomics.size(), 2u);
  for (ZpAtomic* a : atomics) {
    EXPECT_EQ(TULM::Modules::ZonePlugin_GetData(a)->opZoneMesh, sky) << "drawn through the skybox";
    const TULMAtomicPluginData* game = TULMAtomicPlugin_GetData(a);
    EXPECT_EQ(game->pExecuteCallback, &ZoneMesh::ExecuteDisplayElement);
    EXPECT_NE(game->uiAtomicFlags & 0x0001, 0);
  }

  ZwCamera* camera = ZwCameraCreate();
  ZwFrame* eye = ZwFrameCreate();
  ZwCameraSetFrame(camera, eye);
  // The position is written straight into the matrix, so the frame has to be told of the change by
  // the call that follows.
  ZwFrameGetMatrix(eye)->pos = ZwV3d{100.0f, 50.0f, -20.0f};
  ZwFrameUpdateObjects(eye);
  // The distance is 0 although the camera stands well away from the origin: the skybox does not
  // measure it, but moves its host in the same call.
  EXPECT_EQ(sky->ComputeDistanceFromCamera(camera), 0.0f);
  EXPECT_EQ(sky->m_fDistanceFromCamera, 0.0f);
  EXPECT_EQ(sky->m_eViewTest, 1);
  // Each axis is the camera's position times its influence: 100 * 1.0 = 100, 50 * 0 = 0 as no
  // influence was written for y, and -20 * 0.5 = -10.
  const ZwV3d at = ZwFrameGetMatrix(host->GetZwFrame())->pos;
  EXPECT_FLOAT_EQ(at.x, 100.0f);
  EXPECT_FLOAT_EQ(at.y, 0.0f);
  EXPECT_FLOAT_EQ(at.z, -10.0f);
  EXPECT_EQ(sky->GetSceneObj(), host->GetSceneObj());
  // Detached first, so that the camera does not keep a pointer to the destroyed frame.
  ZwCameraSetFrame(camera, nullptr);
  ZwFrameDestroy(eye);
  ZwCameraDestroy(camera);
  // The skybox and its host go while their classes are still registered.
  sim->Unload(kStream);
  EXPECT_EQ(sim->GetNumEntities(), baseline);
  PXD::CClassFactory::UnRegisterClass(SkyboxRender::kClassId);
  PXD::CClassFactory::UnRegisterClass(Entity::kClassId);
}

TEST_F(ZoneMeshEntityTest, AResourceOfAnotherTypeOrAFactoryWithoutAnEntityRegistersNothing) {
  // A mesh resource the handler gives no clump is refused as a mesh; a
  // resource of another type gets a host without a model.
  const guid128_t odd(kStreamId, 0x0DD, 0, 1);
  // Loaded with the default byte, as OddHandler never reads the stream.
  LoadAsset(odd, "TULM_ITXD");
  ZoneRender* mesh = Place(odd, kZoneMeshId);
  ASSERT_NE(mesh, nullptr);
  ZoneMeshEntity* host = HostOf(mesh);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->GetMetaModelInstance(), nullptr);
  EXPECT_FALSE(host->HasResolvedZone());
  EXPECT_TRUE(TreeHoldsNoAtomics());
  sim->Unload(kStream);
  // A host without a model is still owned by its zone mesh and goes with it.
  EXPECT_EQ(CountedHost::s_deleted, 1);
  EXPECT_EQ(sim->GetNumEntities(), baseline);

  // A "ZoneMeshEntity" class whose factory makes an object that is no
  // entity: the object is deleted at once and the zone mesh stays
  // uninitialised.
  PXD::CClassFactory::UnRegisterClass(ZoneMeshEntity::kClassId);
  // Replaces the counting class under the same id, so the old entry had to go first. TearDown
  // unregisters by id and so removes this one.
  PXD::CClassFactory::RegisterClass(ZoneMeshEntity::kClassId, "ZoneMeshEntity", &Base::MakeNew, sizeof(Base));
  // A proper metamodel this time, so the refusal can come from the factory alone.
  ZoneRender* refused = Place(LoadBlock(), kZoneMeshId);
  ASSERT_NE(refused, nullptr);
  EXPECT_FALSE(refused->IsInitialized());
  EXPECT_EQ(refused->GetMetaModelHostEntity(), nullptr);
  EXPECT_EQ(world->m_iZoneMeshCount, 0);
  // Baseline plus one is the uninitialised zone mesh itself; the unload below has to remove it as
  // well.
  EXPECT_EQ(sim->GetNumEntities(), baseline + 1) << "only the zone mesh is recorded";
  sim->Unload(kStream);
  EXPECT_EQ(sim->GetNumEntities(), baseline);
}

}  // namespace
