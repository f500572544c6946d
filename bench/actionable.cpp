// The player's actionable search in a level of 5,000 entities (save spots
// and disposable objects, each on a small box): ExamineCollidables over the
// objects the search's box phantom collected (50, 200 or 500 of them near
// the player), beside a brute-force scan that examines every entity of the
// level with the same tests; and one frame's share of the search (the box
// moved to the player, then that frame's slot of collect, examine,
// interest points and destructibles), against the console's 33.37 ms frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench_framework.h"
#include "bench_player_controls.h"
#include "engine/core/world.h"
#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/destructible/destructible.h"
#include "modules/player/player.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/player/player_state_machines.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "savedata/save_game.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;

constexpr int kLevelEntities = 5000;

struct Level {
  explicit Level(int nearby) {
    manager = Havok::HavokManager_Open(false);
    smManager = std::make_unique<StateMachineSys::StateMachineManager>(Common::DefaultIAllocator::GetSingletonPtr());
    Modules::BuildPlayerStateMachines();
    input = std::make_unique<bench_player_controls::PlayerControls>();

    player.reset(static_cast<Modules::Player*>(Modules::Player::MakeNew(Packet("Player", 0.0f, 0.0f))));
    player->HandleAttributes(Packet("Player", 0.0f, 0.0f));
    player->m_ActionableItemDistance = 1.5f;
    player->m_ActionableItemAngle = 0.5f;
    // The nearby ones on a ring inside the box about the player, the rest
    // on a grid far outside it.
    box = new hkBoxShape(hkVector4(0.2f, 0.6f, 0.2f), 0.0f);
    for (int i = 0; i < kLevelEntities; ++i) {
      float x, z;
      if (i < nearby) {
        const float a = 6.2831853f * static_cast<float>(i) / static_cast<float>(nearby);
        const float r = 0.8f + 3.0f * static_cast<float>(i % 7) / 7.0f;
        x = r * std::sin(a);
        z = r * std::cos(a);
      } else {
        x = 10.0f + 2.0f * static_cast<float>(i % 100);
        z = 10.0f + 2.0f * static_cast<float>(i / 100);
      }
      Framework::Entity* e = nullptr;
      if (i % 2 == 0) {
        auto* spot = new Modules::SaveGame(Packet("SaveGame", x, z));
        spot->HandleAttributes(Packet("SaveGame", x, z));
        e = spot;
      } else {
        auto* object = new Modules::Destructible(Packet("Destructible", x, z));
        object->HandleAttributes(Packet("Destructible", x, z));
        object->m_destructibleFlags = Modules::Destructible::kFlagDisposable | Modules::Destructible::kFlagTargetable;
        e = object;
      }
      entities.push_back(e);
      all.emplace_back(e);
      hkRigidBodyCinfo info;
      info.m_shape = box;
      info.m_motionType = hkMotion::MOTION_FIXED;
      info.m_position = hkVector4(x, 0.6f, z);
      auto* body = new hkRigidBody(info);
      body->getCollidableRw()->setCollisionFilterInfo(Havok::CalcFilterInfo(Havok::LAYER_OBJECT, 0, 0));
      Havok::SetEntity(*body, e);
      manager->mp_World->addEntity(body);
      bodies.push_back(body);
    }
    // The machines come with the first pass.
    Frame(0);
    search = static_cast<Modules::PlayerActionableTargetSM*>(
        player->m_smTree.FindStateMachine(Modules::PlayerActionableTargetSM::kStateMachineID));
    // The box made about the player, its overlaps found.
    if (search != nullptr) search->UpdateActionablePhantom();
  }
  ~Level() {
    player.reset();
    for (hkRigidBody* body : bodies) {
      manager->mp_World->removeEntity(body);
      body->removeReference();
    }
    box->removeReference();
    all.clear();
    for (Framework::Entity* e : entities) delete e;
    input.reset();
    smManager->DeRegisterAllStateTables();
    smManager.reset();
    Havok::HavokManager_Close();
  }
  const PXD::CAttributePacket& Packet(const char* type, float x, float z) {
    W::ChunkedPacketWriter w(type);
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0.0f, z, 1});
    packetBytes.push_back(w.Finish());
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    packets.back()->Bind(packetBytes.back().data(), packetBytes.back().size());
    return *packets.back();
  }
  void Frame(std::uint32_t n) {
    Time::g_elapsedFrameCount = n;
    Time::g_simTimeElapsedMSec += 33;
    Time::g_elapsedTimeMSec += 33;
    Time::g_simFrameTimeInSec = 1.0f / 30.0f;
    Modules::Player::PlayerPreTick(*player);
    Modules::Sentient::SentientUpdateStateMachine(*player);
  }

  Havok::HavokManager* manager = nullptr;
  std::unique_ptr<StateMachineSys::StateMachineManager> smManager;
  std::unique_ptr<bench_player_controls::PlayerControls> input;
  std::vector<std::vector<std::uint8_t>> packetBytes;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::unique_ptr<Modules::Player> player;
  hkBoxShape* box = nullptr;
  std::vector<Framework::Entity*> entities;
  std::vector<SafePtr<Framework::Entity>> all;
  std::vector<hkRigidBody*> bodies;
  Modules::PlayerActionableTargetSM* search = nullptr;
};

// The level of range(0) objects near the player, or null with the run
// marked as an error when it cannot be set up.
std::unique_ptr<Level> MakeLevel(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return nullptr;
  }
  auto level = std::make_unique<Level>(static_cast<int>(state.range(0)));
  if (level->search == nullptr) {
    state.SkipWithError("no actionable search");
    return nullptr;
  }
  return level;
}

// The collected objects examined: the search's own pass.
void BM_ExamineCollidables(benchmark::State& state) {
  std::unique_ptr<Level> level = MakeLevel(state);
  if (level == nullptr) return;
  level->search->CollectCollidables();
  if (level->search->GetCollectedEntities().size() < static_cast<std::size_t>(state.range(0))) {
    state.SkipWithError("the box did not collect the nearby objects");
    return;
  }
  for (auto _ : state) level->search->ExamineCollidables();
  state.counters["collected"] = static_cast<double>(level->search->GetCollectedEntities().size());
  state.counters["actions"] = static_cast<double>(level->player->m_ActionableInfo.m_EnabledActions);
}
BENCHMARK(BM_ExamineCollidables)->Arg(50)->Arg(200)->Arg(500);

// Every entity of the level examined with the same tests, no phantom.
void BM_BruteForceScan(benchmark::State& state) {
  std::unique_ptr<Level> level = MakeLevel(state);
  if (level == nullptr) return;
  for (auto _ : state) level->search->ExamineEntities(level->all);
  state.counters["scanned"] = static_cast<double>(level->all.size());
  state.counters["actions"] = static_cast<double>(level->player->m_ActionableInfo.m_EnabledActions);
}
BENCHMARK(BM_BruteForceScan)->Arg(50)->Arg(200)->Arg(500);

// One frame's share of the search: four frames, one of each slot, per
// four iterations.
void BM_SearchFrame(benchmark::State& state) {
  std::unique_ptr<Level> level = MakeLevel(state);
  if (level == nullptr) return;
  std::uint32_t frame = 0;
  for (auto _ : state) {
    Time::g_elapsedFrameCount = frame++;
    level->search->UpdateActionablePhantom();
  }
}
BENCHMARK(BM_SearchFrame)->Arg(500);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
