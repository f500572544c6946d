// Combat knowledge at a street's load: 40 fighting NPCs in two gangs, each
// with its perception and knowledge, among 60 characters (the fighters, 19
// bystanders and the player) on a floor. The scheduler updates one slot of
// ten per frame; beside it, every knowledge updated every frame, in the same
// run. With and without the cheap line of sight (a rival's fresh record
// standing in for a ray), the rays cast and the time per frame are counted.
// The knowledge's own sweep goes through CanObserve, which always casts; the
// cheap line of sight serves CanSee and CanShoot, the questions the fight's
// machines ask of their targets. So a third row adds to the scheduled frame
// what the gun fight asks every frame: each fighter with a target whether it
// can shoot it; its questions and the rays they cast are counted apart from
// the sweep's. The player stands at the grid's last place: without him on
// firm ground a knowledge makes no record.
// Goals: the scheduled frame at most 0.15 times the every-frame one; the
// cheap line of sight at least a third fewer rays; within 3% of the
// console's 33.37 ms frame.
#include <benchmark/benchmark.h>

#include <memory>
#include <set>
#include <vector>

#include "bench_framework.h"
#include "bench_player_controls.h"
#include "framework/core/attribute_packet.h"
#include "foundation/default_allocator.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/combat_perception.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_scheduler.h"
#include "modules/player/player.h"
#include "modules/player/player_state_machines.h"
#include "physics/havok_manager.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;

constexpr int kFighters = 40;
constexpr int kBystanders = 19;
constexpr float kDt = 1.0f / 30.0f;
constexpr double kConsoleFrameMs = 33.37;

class BenchFighter : public Modules::CombatNPC {
 public:
  // The fighter's own perception and knowledge.
  explicit BenchFighter(const PXD::CAttributePacket& packet)
      : CombatNPC(packet), perception(GetCombatPerception()), knowledge(GetCombatKnowledge()) {}
  float IsHostile(const Framework::Entity& e) const override { return hostile.count(&e) != 0 ? 1.0f : 0.0f; }
  float IsFriend(const Framework::Entity& e) const override { return hostile.count(&e) == 0 ? 1.0f : 0.0f; }
  std::set<const Framework::Entity*> hostile;
  Modules::CombatPerception& perception;
  Modules::CombatKnowledge& knowledge;
};

struct Street {
  Street() {
    manager = Havok::HavokManager_Open(false);
    groups = std::make_unique<Framework::GroupManager>(64, 4);
    Framework::Group::RegisterDefaultGroups();
    smManager = std::make_unique<StateMachineSys::StateMachineManager>(Common::DefaultIAllocator::GetSingletonPtr());
    Modules::BuildPlayerStateMachines();
    input = std::make_unique<bench_player_controls::PlayerControls>();
    Modules::CombatKnowledge::StartupModule();
    scheduler = std::make_unique<Modules::NPCScheduler>(10);
    for (int i = 0; i < kFighters + kBystanders; ++i) {
      const float x = static_cast<float>(i % 10) * 4.0f - 18.0f;
      const float z = static_cast<float>(i / 10) * 5.0f - 12.0f;
      W::ChunkedPacketWriter w("CombatNPC");
      w.Section("CSystemCommands");
      w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0.0f, z, 1});
      w.Section("NPC");
      packets.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
      auto packet = std::make_unique<PXD::CAttributePacket>();
      packet->Bind(packets.back()->data(), packets.back()->size());
      if (i < kFighters) {
        auto* f = new BenchFighter(*packet);
        f->HandleAttributes(*packet);
        f->SetHealth(100.0f);
        f->knowledge.GetCombatControl().SetInitializer(&init);
        fighters.emplace_back(f);
      } else {
        auto* n = static_cast<Modules::NPC*>(Modules::NPC::MakeNew(*packet));
        n->HandleAttributes(*packet);
        n->SetHealth(100.0f);
        others.emplace_back(n);
      }
      bound.push_back(std::move(packet));
    }
    {
      W::ChunkedPacketWriter w("Player");
      w.Section("CSystemCommands");
      w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 18.0f, 0.0f, 13.0f, 1});
      packets.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
      auto packet = std::make_unique<PXD::CAttributePacket>();
      packet->Bind(packets.back()->data(), packets.back()->size());
      player.reset(static_cast<Modules::Player*>(Modules::Player::MakeNew(*packet)));
      player->HandleAttributes(*packet);
      bound.push_back(std::move(packet));
    }
    // Two gangs, each hostile to the other.
    for (int a = 0; a < kFighters; ++a)
      for (int b = 0; b < kFighters; ++b)
        if ((a % 2) != (b % 2)) fighters[a]->hostile.insert(fighters[b].get());
  }
  ~Street() {
    fighters.clear();
    others.clear();
    player.reset();
    input.reset();
    smManager->DeRegisterAllStateTables();
    smManager.reset();
    scheduler.reset();
    Modules::CombatKnowledge::ShutdownModule();
    Framework::Group::DeRegisterDefaultGroups();
    groups.reset();
    Havok::HavokManager_Close();
  }
  void Step() {
    Time::g_simTimeElapsedInSec += kDt;
    Time::g_simTimeElapsedMSec += 33;
  }

  Havok::HavokManager* manager = nullptr;
  std::unique_ptr<Framework::GroupManager> groups;
  std::unique_ptr<Modules::NPCScheduler> scheduler;
  std::unique_ptr<StateMachineSys::StateMachineManager> smManager;
  std::unique_ptr<bench_player_controls::PlayerControls> input;
  std::unique_ptr<Modules::Player> player;
  Modules::NPCCombatInitializer init;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> packets;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<BenchFighter>> fighters;
  std::vector<std::unique_ptr<Modules::NPC>> others;
};

void Report(benchmark::State& state, std::uint64_t rays) {
  state.counters["rays/frame"] = benchmark::Counter(static_cast<double>(rays), benchmark::Counter::kAvgIterations);
}

void BM_Scheduled(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("no engine");
    return;
  }
  Modules::CombatPerception::s_useCheapLOS = state.range(0) != 0;
  Street street;
  const std::uint64_t before = Modules::CombatPerception::s_raysCast;
  for (auto _ : state) {
    street.Step();
    street.scheduler->RunSlot();
  }
  Report(state, Modules::CombatPerception::s_raysCast - before);
  Modules::CombatPerception::s_useCheapLOS = true;
}
BENCHMARK(BM_Scheduled)->Arg(1)->Arg(0)->ArgName("cheapLOS")->Unit(benchmark::kMicrosecond);

void BM_EveryFrame(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("no engine");
    return;
  }
  Modules::CombatPerception::s_useCheapLOS = state.range(0) != 0;
  Street street;
  const std::uint64_t before = Modules::CombatPerception::s_raysCast;
  for (auto _ : state) {
    street.Step();
    for (auto& f : street.fighters) {
      f->knowledge.Observe(Time::g_simTimeElapsedInSec);
      f->knowledge.ProcessSituation();
    }
  }
  Report(state, Modules::CombatPerception::s_raysCast - before);
  Modules::CombatPerception::s_useCheapLOS = true;
}
BENCHMARK(BM_EveryFrame)->Arg(1)->Arg(0)->ArgName("cheapLOS")->Unit(benchmark::kMicrosecond);

void BM_ScheduledGunFight(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("no engine");
    return;
  }
  Modules::CombatPerception::s_useCheapLOS = state.range(0) != 0;
  Street street;
  const std::uint64_t before = Modules::CombatPerception::s_raysCast;
  std::uint64_t shootable = 0;
  std::uint64_t asked = 0;
  std::uint64_t fightRays = 0;
  for (auto _ : state) {
    street.Step();
    street.scheduler->RunSlot();
    const std::uint64_t fightBefore = Modules::CombatPerception::s_raysCast;
    for (auto& f : street.fighters) {
      Framework::Entity* target = f->knowledge.GetTargetEntity();
      if (target == nullptr) continue;
      ++asked;
      if (f->perception.CanShoot(target, false, nullptr)) ++shootable;
    }
    fightRays += Modules::CombatPerception::s_raysCast - fightBefore;
  }
  Report(state, Modules::CombatPerception::s_raysCast - before);
  state.counters["shootable/frame"] =
      benchmark::Counter(static_cast<double>(shootable), benchmark::Counter::kAvgIterations);
  // The questions the cheap line of sight can answer, and the rays they
  // still cast: the share of them a fresh record spares.
  state.counters["asked/frame"] = benchmark::Counter(static_cast<double>(asked), benchmark::Counter::kAvgIterations);
  state.counters["fight rays/frame"] =
      benchmark::Counter(static_cast<double>(fightRays), benchmark::Counter::kAvgIterations);
  Modules::CombatPerception::s_useCheapLOS = true;
}
BENCHMARK(BM_ScheduledGunFight)->Arg(1)->Arg(0)->ArgName("cheapLOS")->Unit(benchmark::kMicrosecond);

void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kConsoleFrameMs / 1000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
