/*
 * Sets up the managers that traffic code needs in one fixture and builds its objects from written
 * packets, so that a test runs the same loading path as a level. SetUp fixes the random seed and
 * the camera pose to make spawning repeatable. Graphs go from a description to bytes, to an
 * aligned image and then to the graph manager, and the fixture keeps all three stages so that a
 * graph can be reloaded. Teardown runs the other way: objects first, then graphs while their
 * manager still exists, then the managers.
 */
#pragma once
// A small street for the traffic tests: the level world of the scripting
// tests with the engine's random plug-in, viewport 0's camera at (0, 1, 0)
// looking along +z, graphs the graph writer builds, the group manager, and
// traffic managers, spawn lists and node controllers made from packets.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <new>
#include <vector>

#include "../generic/level_script_world.h"
#include "engine/core/random.h"
#include "framework/core/camera_manager.h"
#include "framework/core/class_factory.h"
#include "framework/toolkits/custom_camera.h"
#include "framework/toolkits/group_manager.h"
#include "modules/traffic/entity_list.h"
#include "modules/traffic/node_controller.h"
#include "modules/traffic/traffic_manager.h"
#include "navigation/graph_manager.h"
#include "writers/graph_writer.h"

namespace traffictest {

namespace M = TULM::Modules;
namespace Nav = TULM::Framework::Navigation;
namespace W = quillmoor::writers;
using leveltest::Listener;
using TULM::Common::guid128_t;
using TULM::Framework::Entity;
using Graph = Nav::Graph;

// The same id in the two forms its users take, the writer's four words and a guid; change both
// together.
inline constexpr std::uint32_t kGraphWords[4] = {0x7AF, 1, 2, 3};
inline const guid128_t kGraphId(0x7AF, 1, 2, 3);

// The value sits in the first word; the other words keep what the description starts with.
inline W::GraphPropertyValueDesc U32(std::uint32_t id, std::uint32_t v) {
  W::GraphPropertyValueDesc p;
  p.hashedName = id;
  p.type = 2;
  p.words[0] = v;
  return p;
}

// Only x and z are set, so the height stays at the description's own default.
inline W::GraphNodeDesc NodeAt(float x, float z, std::uint16_t instance = 0xFFFF) {
  W::GraphNodeDesc n;
  n.pos[0] = x;
  n.pos[2] = z;
  n.propertyInstance = instance;
  return n;
}

class TrafficWorld : public leveltest::LevelWorld {
 protected:
  void RegisterPlugins() override {
    LevelWorld::RegisterPlugins();
    // A failed ASSERT leaves only this function, so callers must check HasFatalFailure before they
    // go on.
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    LevelWorld::SetUp();
    if (HasFatalFailure()) return;
    // Lets the factory build the plain entities whose packets Templates stores.
    PXD::CClassFactory::RegisterClass(Entity::kClassId, "Entity", &Entity::MakeNew, sizeof(Entity));
    M::ResetOffCameraCaches();
    // A fixed seed makes the random choices repeat from run to run.
    ZpRandomSeed(7);
    cameras = std::make_unique<TULM::Framework::CameraManager>();
    // The info points into the fixture, so TearDown drops the camera manager before these members
    // go.
    info.m_pvPos = &eye;
    info.m_pvRot = &rot;
    info.m_pfFOV = &fov;
    cameras->PushCameraInfo(0, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
    MoveCamera(0.0f, 0.0f);
    graphs = std::make_unique<Nav::GraphManager>(nullptr, 100);
    groups = std::make_unique<TULM::Framework::GroupManager>(64, 4);
  }
  void TearDown() override {
    Flush();
    // An object already deleted reads as null through its SafePtr and is skipped, so nothing is
    // deleted twice.
    for (SafePtr<TULM::Framework::Base>& e : owned)
      if (TULM::Framework::Base* b = e.Get()) delete b;
    owned.clear();
    Flush();
    // Unload calls the graph manager, so this has to come before graphs.reset().
    for (Loaded& l : loaded) Unload(l);
    loaded.clear();
    groups.reset();
    graphs.reset();
    cameras.reset();
    M::ResetOffCameraCaches();
    LevelWorld::TearDown();
  }

  // Viewport 0's camera at (x, 1, z), looking along +z (yaw 0).
  void MoveCamera(float x, float z, float yaw = 0.0f) {
    // Writes the blended result directly; eye and rot keep their starting values. The zero turning
    // speed keeps any lead into a turn out of the view tests.
    auto& blender = cameras->GetBlender(0);
    blender.m_pos = ZwV3d{x, 1.0f, z};
    blender.m_rot = ZwV3d{0.0f, yaw, 0.0f};
    blender.m_fov = 1.0f;
    blender.m_yawVel = 0.0f;
  }

  // Has no destructor and copies its raw pointers, so copying one into the vector is harmless but
  // only Unload frees anything. The bytes are never altered after building, which is what Reload
  // depends on.
  struct Loaded {
    std::vector<std::uint8_t> bytes;
    std::uint8_t* image = nullptr;
    Graph* graph = nullptr;
  };
  // Builds, checks and adds a graph (with an R-tree) under kGraphId.
  Graph* Load(W::GraphDesc d) {
    // The description came by value, so the caller's own keeps its id and R-tree setting.
    for (int i = 0; i < 4; ++i) d.guid[i] = kGraphWords[i];
    d.rtree = true;
    Loaded l;
    l.bytes = W::BuildGraph(d);
    EXPECT_FALSE(l.bytes.empty());
    // ASSERT macros need a void function, so this one checks with EXPECT and returns null by hand.
    if (l.bytes.empty()) return nullptr;
    Map(l);
    // Recorded even if Map failed, so that TearDown still frees the image.
    loaded.push_back(l);
    return l.graph;
  }
  void Map(Loaded& l) {
    // The graph is made from a 16-byte aligned copy, not from the vector's bytes. The matching
    // operator delete in Unload must name the same alignment.
    l.image = static_cast<std::uint8_t*>(::operator new(l.bytes.size(), std::align_val_t{16}));
    std::copy(l.bytes.begin(), l.bytes.end(), l.image);
    l.graph = Graph::CreateGraph(l.image, l.bytes.size());
    ASSERT_NE(l.graph, nullptr);
    graphs->AddGraph(l.graph);
  }
  // Takes the graph out of the manager, deletes it, and only then frees the image it was made
  // from. Both pointers end null, so a second call does nothing.
  void Unload(Loaded& l) {
    if (l.graph != nullptr) graphs->RemoveGraph(l.graph);
    delete l.graph;
    l.graph = nullptr;
    if (l.image != nullptr) ::operator delete(l.image, std::align_val_t{16});
    l.image = nullptr;
  }
  // The graph unloaded and loaded again from its file.
  Graph* Reload(std::size_t i = 0) {
    Unload(loaded[i]);
    Map(loaded[i]);
    return loaded[i].graph;
  }

  using Fill = std::function<void(W::ChunkedPacketWriter&)>;
  // A manager given its section and told of post-spawn.
  M::TrafficManager* Manager(const Fill& fill, bool postSpawn = true) {
    W::ChunkedPacketWriter w("TrafficManager");
    w.InstanceId(guid128_t(0x7E0, 0, 0, ++serial));
    w.Section("TrafficManager");
    fill(w);
    auto* tm = Place<M::TrafficManager>(w.Finish());
    if (postSpawn) PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, tm, nullptr);
    return tm;
  }
  template <typename List>
  List* MakeList(const guid128_t& id, const std::vector<guid128_t>& entries) {
    W::ChunkedPacketWriter w(List::kClassId == M::NPCList::kClassId       ? "NPCList"
                             : List::kClassId == M::VehicleList::kClassId ? "VehicleList"
                                                                          : "WhiteboxCarList");
    w.InstanceId(id);
    w.Section(List::kClassId == M::NPCList::kClassId       ? "NPCList"
              : List::kClassId == M::VehicleList::kClassId ? "VehicleList"
                                                           : "WhiteboxCarList");
    for (std::size_t i = 0; i < entries.size(); ++i) w.Guid(static_cast<std::uint32_t>(i), entries[i]);
    return Place<List>(w.Finish());
  }
  // Stored templates of plain entities.
  void Templates(std::initializer_list<guid128_t> ids) {
    std::vector<std::vector<std::uint8_t>> packets;
    for (const guid128_t& id : ids) {
      W::ChunkedPacketWriter w("Entity");
      w.InstanceId(id);
      w.Section("CSystemCommands").Floats(1, At(0, 0, 0));
      packets.push_back(w.Finish());
    }
    Store(std::move(packets));
  }
  M::NodeController* Controller(float x, float y, float z, std::uint32_t flags, bool postSpawn = true) {
    W::ChunkedPacketWriter w("NodeController");
    w.InstanceId(guid128_t(0x7E1, 0, 0, ++serial));
    w.Section("CSystemCommands").Floats(1, At(x, y, z));
    // Every controller made here has the same two message names.
    w.Section("NodeController").Word(0, flags).Text(1, "iMsgTrafficTestOpen").Text(2, "iMsgTrafficTestClose");
    auto* c = Place<M::NodeController>(w.Finish());
    if (postSpawn) PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, c, nullptr);
    return c;
  }
  // The entities a manager holds now.
  static std::vector<Entity*> Held(const M::TrafficManager& tm) {
    std::vector<Entity*> out;
    for (int i = 0; i < tm.m_NumActive; ++i)
      if (Entity* e = tm.m_SpawnedList[i].Get()) out.push_back(e);
    return out;
  }
  void Destroy(TULM::Framework::Base* object) {
    for (SafePtr<TULM::Framework::Base>& e : owned)
      if (e.Get() == object) e = nullptr;
    delete object;
  }

  std::unique_ptr<TULM::Framework::CameraManager> cameras;
  std::unique_ptr<Nav::GraphManager> graphs;
  std::unique_ptr<TULM::Framework::GroupManager> groups;
  std::vector<Loaded> loaded;
  ZwV3d eye{0.0f, 1.0f, 0.0f};
  ZwV3d rot{0.0f, 0.0f, 0.0f};
  float fov = 1.0f;
  TULM::Modules::CustomCameraInfo info;
  // Raised before each use, so ids start at 1; managers and controllers draw from the same count.
  std::uint32_t serial = 0;
};

}  // namespace traffictest
