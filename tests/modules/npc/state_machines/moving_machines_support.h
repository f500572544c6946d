#pragma once
// A world for the NPC moving machines: the NPCs' world with the engine's
// generator attached, a floor, the path finder and a graph manager, the
// NPC child tables built, and helpers that run one machine in its NPC's own
// tree.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../../../navigation/graph_fixture.h"
#include "../npc_world_support.h"
#include "engine/core/random.h"
#include "framework/toolkits/animate_state_machine.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "navigation/graph_manager.h"
#include "navigation/path_finder.h"
#include "physics/collision_filter.h"

namespace movetest {

using TULM::StateMachineSys::Context;
using TULM::StateMachineSys::StateMachineManager;

class MovingMachines : public npctest::NPCWorld {
 protected:
  // The follow-path machine draws its blocker side from the engine's
  // generator.
  void RegisterPlugins() override {
    NPCWorld::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    NPCWorld::SetUp();
    if (HasFatalFailure()) return;
    graphs = std::make_unique<TULM::Framework::Navigation::GraphManager>(nullptr, 100);
    finder = std::make_unique<TULM::Framework::Navigation::PathFinder>(nullptr, 16, 16, 16, 2000, 2000);
    ASSERT_TRUE(TULM::Modules::BuildNPCChildStateMachines());
    Floor();
  }
  void TearDown() override {
    for (SafePtr<TULM::Modules::NPC>& n : npcs)
      if (n.Get() != nullptr) n->m_smTree.Clear();
    while (graphs && graphs->GetGraphCount() > 0) graphs->RemoveGraph(graphs->GetGraph(0));
    NPCWorld::TearDown();
    finder.reset();
    loaded.clear();
    graphs.reset();
  }

  // A fixed world box of half extents `half` centred at `at`.
  void Box(hkVector4 half, hkVector4 at, unsigned layer = TULM::Havok::LAYER_WORLD) {
    hkBoxShape* shape = new hkBoxShape(half);
    hkRigidBodyCinfo info;
    info.m_shape = shape;
    info.m_position = at;
    info.m_motionType = hkMotion::MOTION_FIXED;
    info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(static_cast<int>(layer), 0, 0);
    hkRigidBody* body = new hkRigidBody(info);
    shape->removeReference();
    world->addEntity(body);
    body->removeReference();
  }
  void Floor() { Box(hkVector4(60.0f, 0.5f, 60.0f), hkVector4(0.0f, -0.5f, 0.0f)); }

  // The graph with its R-tree (the nearest-node searches of all graphs
  // walk it), added to the manager.
  navtest::LoadedGraph& Load(quillmoor::writers::GraphDesc desc) {
    desc.rtree = true;
    loaded.push_back(std::make_unique<navtest::LoadedGraph>(desc));
    if (loaded.back()->Get() != nullptr) graphs->AddGraph(loaded.back()->Get());
    return *loaded.back();
  }

  Context Ctx(TULM::Modules::Sentient* n) const { return reinterpret_cast<Context>(n); }
  // The machine of `table` made for `n`, set up by `init` and made the root
  // of its tree.
  template <typename T, typename Init>
  T* Run(TULM::Modules::Sentient* n, const char* table, Init&& init) {
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = n;
    auto* sm = smManager->CreateStateMachineFromTableID(StateMachineManager::GetStateTableIDFromName(table),
                                                        &params);
    if (sm == nullptr || sm->GetStateMachineID() != T::kStateMachineID) return nullptr;
    auto* machine = static_cast<T*>(sm);
    init(*machine);
    n->m_smTree.Insert(Ctx(n), 0.0f, machine, nullptr, true);
    return machine;
  }
  template <typename T>
  T* Run(TULM::Modules::Sentient* n, const char* table) {
    return Run<T>(n, table, [](T&) {});
  }
  void Step(TULM::Modules::Sentient* n, float dt = kFrame) {
    TULM::Time::g_simTimeElapsedMSec += static_cast<std::uint32_t>(dt * 1000.0f);
    TULM::Time::g_simFrameTimeInSec = dt;
    n->m_smTree.Update(Ctx(n), dt, 0);
  }
  // Whether the tree still runs a machine.
  static bool Running(TULM::Modules::Sentient* n) { return n->m_smTree.GetRoot() != nullptr; }

  static constexpr float kFrame = 1.0f / 30.0f;
  std::unique_ptr<TULM::Framework::Navigation::GraphManager> graphs;
  std::unique_ptr<TULM::Framework::Navigation::PathFinder> finder;
  std::vector<std::unique_ptr<navtest::LoadedGraph>> loaded;
};

}  // namespace movetest
