// Placed minimap meshes from writer-made packets: the clump of the packet's
// first resource goes on the map element "miniMap" for its floor on the
// first running tick, or never when it starts disabled; enable and disable
// events switch it, a mesh without its map retries on every tick, and a
// destroyed mesh takes its clump off the map.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_map_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "framework/modules/hud/minimap_mesh.h"
#include "writers/attribute_packet_writer.h"
#include "writers/hud_writer.h"

#include "../../../engine/core/engine_fixture.h"

namespace {

using namespace TULM::Modules::HUD;
using quillmoor::writers::ChunkedPacketWriter;
using TULM::Common::guid128_t;
namespace W = quillmoor::writers;

// Hands out a stand-in clump address: the map's list never touches the clump.
class MeshHandler : public PXD::CResourceHandler {
 public:
  MeshHandler() { AddHandledResourceType("TULM_MESH", 0, 0); }
  // Ignores the load info and hands back whatever next holds at that moment, so the resource's
  // bytes are never parsed.
  void* LoadResource(CResourceLoadInfo&) override { return next; }
  void UnloadResource(CResourceUnloadInfo&) override {}
  void* next = nullptr;
};

// Builds the engine, the event and resource systems, the simulation manager and the HUD managers
// afresh for each test, and owns everything a test creates: HUD trees, packets with their bytes,
// and meshes. Tests work with raw pointers into these containers.
class MiniMapMeshTest : public ::testing::Test {
 protected:
  void SetUp() override {
    enginetest::ShutDownEngine();
    enginetest::ResetMemory();
    enginetest::InstallTestDevice();
    memory_ = enginetest::CountingMemoryFunctions();
    ASSERT_EQ(1, ZwEngineInit(&memory_, 0, 0));
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    PXD::MainLoop::Logic::Open();
    PXD::CResourceManager::Open();
    sim_ = std::make_unique<TULM::Framework::SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(),
                                                         2000, 4000);
    handler_ = std::make_unique<MeshHandler>();
    // Set before the LoadResource call below, because the handler reads next during the load.
    handler_->next = &fakeClump_;
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    // One byte is enough, since MeshHandler never looks at the stream.
    s.Type.memory.nSize = 1;
    s.Type.memory.memBlock = &byte_;
    ASSERT_NE(nullptr, PXD::CResourceManager::LoadResource("mesh", &kMesh, TULM::Common::HashString_SDBM("TULM_MESH"),
                                                           &s, 1));
    hud_ = std::make_unique<HUDManager>();
    hudResources_ = std::make_unique<HUDResourceManager>(nullptr);
  }
  void TearDown() override {
    // Meshes go first: a destroyed mesh takes its clump off the map, so the map element and the
    // event system must still be there. The trees are then freed through hudResources_ before that
    // manager itself goes, and the rest closes in roughly the reverse of SetUp.
    meshes_.clear();
    for (HudResourceData* t : trees_) hudResources_->FreeTree(t);
    hudResources_.reset();
    hud_.reset();
    handler_.reset();
    sim_.reset();
    PXD::CResourceManager::Close();
    PXD::MainLoop::Logic::Close();
    enginetest::ShutDownEngine();
    enginetest::RemoveTestDevice();
  }
  // Writes a HUD image holding one map element, builds its tree and returns the element found by
  // name. The result is null when the build gives no map, so callers assert on it. The tree is
  // remembered for TearDown, and the image bytes stay in images_ for as long as the fixture lives.
  HUDMapElement* LoadMap() {
    W::HudElementDesc m;
    m.kind = KIND_MAP;
    m.name = "miniMap";
    m.mapRaster = {16, 16, 16};
    images_.push_back(W::WriteHud({{}, W::HudGroup("root", {m})}));
    if (HudResourceData* t = hudResources_->BuildTree(images_.back().data(), images_.back().size(), 9))
      trees_.push_back(t);
    return HUDMapElement::FindElement("miniMap");
  }
  // Creates a mesh from a freshly written packet. The two text entries name the enable and disable
  // events, word 2 carries the start-disabled flag in its top byte, and word 3 carries the floor
  // in its upper 16 bits: floor 2 becomes 0x00020000. A floor above 0xFFFF would lose its high
  // bits.
  MiniMapMesh* Make(bool withResource, bool startDisabled, std::uint32_t floor) {
    ChunkedPacketWriter w("MiniMapMesh");
    if (withResource) w.Resource(kMesh);
    w.Section("MiniMapMesh").Text(0, "MapMeshOn").Text(1, "MapMeshOff").Word(2, startDisabled ? 0x01000000u : 0u)
        .Word(3, floor << 16);
    // Stored before binding so that the packet is bound to bytes that outlive this call. Later
    // growth of packetImages_ moves the inner vectors but leaves their heap buffers in place.
    packetImages_.push_back(w.Finish());
    packets_.push_back(std::make_unique<PXD::CAttributePacket>());
    // EXPECT rather than ASSERT, because the fatal form needs a function returning void.
    EXPECT_TRUE(packets_.back()->Bind(packetImages_.back().data(), packetImages_.back().size()));
    auto* mesh = static_cast<MiniMapMesh*>(MiniMapMesh::MakeNew(*packets_.back()));
    // The fixture takes ownership; the returned pointer dangles once meshes_ is cleared.
    meshes_.emplace_back(mesh);
    return mesh;
  }
  // Only an address to compare with: a single char lies behind it, so it must never be
  // dereferenced.
  ZpClump* Clump() { return reinterpret_cast<ZpClump*>(&fakeClump_); }
  // Registers the name to obtain its event id, sends it and gives the registration back. The mesh
  // reacts because its packet carries the same name.
  void Send(const char* name) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }

  const guid128_t kMesh{0x3E, 0x5E, 0x11, 0x01};
  ZwMemoryFunctions memory_{};
  int display_ = 0;
  char fakeClump_ = 0;
  std::uint8_t byte_ = 0;
  std::unique_ptr<TULM::Framework::SimManager> sim_;
  std::unique_ptr<MeshHandler> handler_;
  std::unique_ptr<HUDManager> hud_;
  std::unique_ptr<HUDResourceManager> hudResources_;
  std::vector<std::vector<std::uint8_t>> images_, packetImages_;
  std::vector<HudResourceData*> trees_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets_;
  std::vector<std::unique_ptr<MiniMapMesh>> meshes_;
};

TEST_F(MiniMapMeshTest, FirstTickPutsTheClumpOnTheMapUnlessStartingDisabled) {
  struct Case {
    const char* what;
    bool startDisabled;
    std::int32_t state;
    bool listed;
  } cases[] = {{"starts enabled", false, MiniMapMesh::STATE_ENABLED, true},
               {"starts disabled", true, MiniMapMesh::STATE_DISABLED, false}};
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MiniMapMesh* mesh = Make(true, c.startDisabled, MINIMAPFLOOR_SECOND);
    EXPECT_EQ(Clump(), mesh->m_pClumpPtr);
    EXPECT_EQ(MINIMAPFLOOR_SECOND, mesh->m_floor);
    // The mesh waits on the running tick from creation; one tick must both settle its state and
    // unlink it, in either case.
    EXPECT_TRUE(mesh->IsLinked(PXD::iMsgRunningTick));
    PXD::SendMsg(PXD::iMsgRunningTick);
    EXPECT_EQ(c.state, mesh->m_iState);
    EXPECT_FALSE(mesh->IsLinked(PXD::iMsgRunningTick));
    EXPECT_EQ(c.listed, map->isClumpInList(Clump(), MINIMAPFLOOR_SECOND));
    // Destroys the mesh, so it must not be touched afterwards. It also empties the shared map for
    // the next case.
    meshes_.clear();
    EXPECT_FALSE(map->isClumpInList(Clump(), MINIMAPFLOOR_SECOND)) << "destroyed: off the map";
  }
}

TEST_F(MiniMapMeshTest, EventsSwitchTheMesh) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  MiniMapMesh* mesh = Make(true, true, MINIMAPFLOOR_EXTERIOR);
  // Settles the starting state first, so that the later changes come from the named events alone.
  PXD::SendMsg(PXD::iMsgRunningTick);
  ASSERT_EQ(MiniMapMesh::STATE_DISABLED, mesh->m_iState);
  Send("MapMeshOn");
  EXPECT_EQ(MiniMapMesh::STATE_ENABLED, mesh->m_iState);
  EXPECT_TRUE(map->isClumpInList(Clump(), MINIMAPFLOOR_EXTERIOR));
  // The map was already there, so enabling by event succeeded at once and left no retry on the
  // tick.
  EXPECT_FALSE(mesh->IsLinked(PXD::iMsgRunningTick));
  Send("MapMeshOff");
  EXPECT_EQ(MiniMapMesh::STATE_DISABLED, mesh->m_iState);
  EXPECT_FALSE(map->isClumpInList(Clump(), MINIMAPFLOOR_EXTERIOR));
  Send("MapMeshOff");  // already disabled: nothing
  EXPECT_EQ(0, map->m_numClumps);
}

TEST_F(MiniMapMeshTest, WithoutTheMapTheMeshRetriesEveryTick) {
  MiniMapMesh* mesh = Make(true, false, MINIMAPFLOOR_EXTERIOR);
  for (int tick = 0; tick < 3; ++tick) {
    PXD::SendMsg(PXD::iMsgRunningTick);
    // The state says enabled although no clump is listed yet; the remaining tick link is what
    // shows that the work is still pending.
    EXPECT_EQ(MiniMapMesh::STATE_ENABLED, mesh->m_iState);
    EXPECT_TRUE(mesh->IsLinked(PXD::iMsgRunningTick)) << tick;
  }
  // The map appears only after three failed attempts, and the next tick alone must find it and end
  // the retries.
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_FALSE(mesh->IsLinked(PXD::iMsgRunningTick));
  EXPECT_TRUE(map->isClumpInList(Clump(), MINIMAPFLOOR_EXTERIOR));
}

TEST_F(MiniMapMeshTest, WithoutAClumpNothingIsListed) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  MiniMapMesh* mesh = Make(false, false, MINIMAPFLOOR_EXTERIOR);
  EXPECT_EQ(nullptr, mesh->m_pClumpPtr);
  // With no clump, both calls report failure even though the map exists.
  EXPECT_FALSE(mesh->Enable());
  EXPECT_FALSE(mesh->Disable());
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_TRUE(mesh->IsLinked(PXD::iMsgRunningTick)) << "keeps retrying";
  EXPECT_EQ(0, map->m_numClumps);
}

}  // namespace
