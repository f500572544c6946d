// One player's per-frame work against the console's 33.37 ms frame: the
// pre-tick, the state-machine pass over the whole tree (the master's five
// machines, the logical machine's nine messages with the crouch, free-aim,
// facing and movement tests and its three children), and the tick with
// Simulate, on a floor with a wall ahead of the player; the movement stick
// is pushed at the wall so that every frame's movement test sweeps the
// proxy into it.
#include <benchmark/benchmark.h>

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
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/havok_resource.h"
#include "physics/physics_system.h"
#include "writers/attribute_packet_writer.h"
#include "writers/physics_description.h"
#include "writers/physics_resource_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;

constexpr float kDt = 1.0f / 30.0f;

// A floor and a wall that the player, 0.38 m in radius, touches behind him
// (along -z, where the stick pushed up points with no camera turned).
constexpr const char* kGround = R"(type HKT
name "bench_ground"
body "floor" fixed
  transform 0 -0.5 0
    box 20 0.5 20
  end
end
body "wall" fixed
  transform 0 1.5 -0.59
    box 5 1.5 0.2
  end
end
)";

struct Level {
  Level() {
    KZPhysicsSystem::RegisterTypes();
    manager = Havok::HavokManager_Open(false);
    W::PhysicsResourceDesc desc;
    std::string error;
    W::ParsePhysicsDescription(kGround, &desc, &error);
    bytes = W::WritePhysicsResource(desc);
    header.reset(Havok::HavokResource::CheckAndReadHavokData(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
    KZPhysicsSystem* system = header->GetPhysicsSystem();
    for (int i = 0; i < system->GetNumRigidBodies(); ++i) {
      hkRigidBody* body = system->GetRigidBody(i);
      body->getCollidableRw()->setCollisionFilterInfo(Havok::CalcFilterInfo(Havok::LAYER_WORLD, 0, 0));
      manager->mp_World->addEntity(body);
      bodies.push_back(body);
    }
    smManager = std::make_unique<StateMachineSys::StateMachineManager>(Common::DefaultIAllocator::GetSingletonPtr());
    BuildTables();
    input = std::make_unique<bench_player_controls::PlayerControls>();

    W::ChunkedPacketWriter w("Player");
    w.Section("CSystemCommands");
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.0f, 0.0f, 0.0f, 1});
    w.Section("Player");
    w.Float(63, 45.0f);
    packetBytes = w.Finish();
    packet.Bind(packetBytes.data(), packetBytes.size());
    player.reset(static_cast<Modules::Player*>(Modules::Player::MakeNew(packet)));
    player->HandleAttributes(packet);
  }
  ~Level() {
    player.reset();
    input.reset();
    smManager->DeRegisterAllStateTables();
    smManager.reset();
    for (hkRigidBody* body : bodies) manager->mp_World->removeEntity(body);
    header.reset();
    Havok::HavokManager_Close();
  }
  static void BuildTables() { Modules::BuildPlayerStateMachines(); }
  // One frame: the stick pushed at the wall, then the player's passes.
  void Frame() {
    Framework::Controller_Info record{};
    record.controllerEnabled = true;
    record.leftStick = {0.0f, 1.0f};
    input->controls->UpdatePort(0, &record, 33);
    Time::g_simTimeElapsedMSec += 33;
    Time::g_elapsedTimeMSec += 33;
    Time::g_simFrameTimeInSec = kDt;
    Modules::Player::PlayerPreTick(*player);
    Modules::Sentient::SentientUpdateStateMachine(*player);
    Modules::Player::PlayerTick(*player);
  }

  Havok::HavokManager* manager = nullptr;
  std::vector<std::uint8_t> bytes;
  std::unique_ptr<Havok::HavokResourceHeader> header;
  std::vector<hkRigidBody*> bodies;
  std::unique_ptr<StateMachineSys::StateMachineManager> smManager;
  std::unique_ptr<bench_player_controls::PlayerControls> input;
  std::vector<std::uint8_t> packetBytes;
  PXD::CAttributePacket packet;
  std::unique_ptr<Modules::Player> player;
};

void BM_PlayerFrame(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Level level;
  for (int i = 0; i < 10; ++i) level.Frame();
  for (auto _ : state) level.Frame();
  state.counters["movement_blocked"] = level.player->TestPlayerFlag(Modules::PlayerFlags::MovementBlocked) ? 1 : 0;
}
BENCHMARK(BM_PlayerFrame);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
