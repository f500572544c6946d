// A gunfight's quiet side: 20 combat NPCs patrolling a street among 30 props
// and 8 supporters ringing a melee, per frame. Each patroller refreshes its
// look-ahead box and steers round what overlaps it within 1 m; beside it,
// the same NPCs find what is ahead the way a user would without the box, by
// scanning every character and prop by distance. The supporters re-decide
// their ring (distance band, back and side checks) every frame. Goals:
// within 3% of the console's 33.37 ms frame; the box at most half the
// scanning version's time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

#include "bench_framework.h"
#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/item/item.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/knowledge.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_events.h"
#include "modules/npc/state_machines/combat_npc_main_sm.h"
#include "modules/npc/state_machines/npc_combatant_sm.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/npc/state_machines/npc_melee_supporter_sm.h"
#include "modules/npc/state_machines/npc_patrol_sm.h"
#include "modules/utils/phantom_utils.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "physics/world_object_properties.h"
#include "physkit/shape.h"
#include "physkit/world.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;

constexpr int kPatrollers = 20;
constexpr int kSupporters = 8;
constexpr int kProps = 30;
constexpr double kConsoleFrameMs = 1001.0 / 29.97;
constexpr float kStreet = 40.0f;

float Spread(int i, int prime, float side) {
  return static_cast<float>((i * prime) % 997) / 997.0f * side - 0.5f * side;
}

class Prop : public Modules::Sentient {
 public:
  explicit Prop(const PXD::CAttributePacket& packet) : Sentient(packet, 0, 4) {}
};

struct Packet {
  explicit Packet(std::vector<std::uint8_t> b) : bytes(std::move(b)) { view.Bind(bytes.data(), bytes.size()); }
  std::vector<std::uint8_t> bytes;
  PXD::CAttributePacket view;
};

std::vector<std::uint8_t> At(const char* kind, const char* section, float x, float z) {
  W::ChunkedPacketWriter w(kind);
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0.0f, z, 1});
  w.Section(section);
  return w.Finish();
}

struct Street {
  Street() {
    KZPhysicsSystem::RegisterTypes();
    physics = Havok::HavokManager_Open(false);
    groups = std::make_unique<Framework::GroupManager>(64, 4);
    Framework::Group::RegisterDefaultGroups();
    Modules::CombatKnowledge::StartupModule();
    machines = std::make_unique<StateMachineSys::StateMachineManager>(Common::DefaultIAllocator::GetSingletonPtr());
    Modules::BuildNPCChildStateMachines();
    for (int i = 0; i < kProps; ++i) {
      packets.push_back(std::make_unique<Packet>(At("Prop", "Sentient", Spread(i, 151, kStreet), Spread(i, 347, kStreet))));
      auto prop = std::make_unique<Prop>(packets.back()->view);
      prop->HandleAttributes(packets.back()->view);
      const ZwV3d p = prop->GetPosition();
      auto* shape = new hkBoxShape(hkVector4(0.4f, 0.5f, 0.4f));
      hkRigidBodyCinfo info;
      info.m_shape = shape;
      info.m_position.set(p.x, 0.5f, p.z);
      info.m_motionType = hkMotion::MOTION_FIXED;
      info.m_collisionFilterInfo = Havok::CalcFilterInfo(Havok::LAYER_WORLD, 0, 0);
      auto* body = new hkRigidBody(info);
      shape->removeReference();
      Havok::SetEntity(*body, prop.get());
      physics->mp_World->addEntity(body);
      bodies.push_back(body);
      props.push_back(std::move(prop));
    }
    for (int i = 0; i < kPatrollers + kSupporters + 1; ++i) {
      const float x = i < kPatrollers ? Spread(i, 431, kStreet) : 0.5f * static_cast<float>(i - kPatrollers);
      const float z = i < kPatrollers ? Spread(i, 613, kStreet) : 4.0f;
      packets.push_back(std::make_unique<Packet>(At("CombatNPC", "NPC", x, z)));
      auto* npc = static_cast<Modules::CombatNPC*>(Modules::CombatNPC::MakeNew(packets.back()->view));
      npc->HandleAttributes(packets.back()->view);
      npc->SetHealth(100.0f);
      npcs.emplace_back(npc);
    }
    Modules::CombatNPC* fighter = npcs.back().get();  // the one the supporters ring
    fighter->SetPosition(ZwV3d{2.0f, 0.0f, 0.0f});
    Framework::AnimateStateMachineParams params;
    params.m_classID = Framework::AnimateStateMachine::kStateMachineID;
    for (int i = 0; i < kPatrollers; ++i) {
      params.m_pAnimated = npcs[i].get();
      auto* sm = new Modules::NPCPatrolSM(0, &params);
      PhantomUtils::UpdatePhantom(npcs[i].get(), sm->m_pLookaheadPhantom,
                                           Modules::NPCPatrolSM::kNpcPatrolSMLookaheadPhantomBox,
                                           Modules::NPCPatrolSM::kLookaheadFilterLayer);
      // As the patrol's set-up makes it: the box lists the characters' proxies.
      sm->m_pLookaheadPhantom->setListsPhantoms(true);
      PhantomUtils::ActivatePhantom(sm->m_pLookaheadPhantom);
      patrols.emplace_back(sm);
    }
    for (int i = 0; i < kSupporters; ++i) {
      Modules::CombatNPC* s = npcs[kPatrollers + i].get();
      s->m_EOITarget = fighter;
      s->GetCombatKnowledge().ForceTarget(fighter);
      s->GetCombatKnowledge().SetSituationFlag(Modules::SIT_ENEMYREACHABLE);
      params.m_pAnimated = s;
      auto* sm = new Modules::NPCMeleeSupporterSM(0, &params);
      sm->InitBumper();
      supporters.emplace_back(sm);
    }
  }
  ~Street() {
    patrols.clear();
    supporters.clear();
    npcs.clear();
    for (hkRigidBody* body : bodies) {
      physics->mp_World->removeEntity(body);
      body->removeReference();
    }
    props.clear();
    machines.reset();
    Modules::CombatKnowledge::ShutdownModule();
    Framework::Group::DeRegisterDefaultGroups();
    groups.reset();
    Havok::HavokManager_Close();
  }

  // The patrollers walk a slow circle, facing their way.
  void Move(int frame) {
    for (int i = 0; i < kPatrollers; ++i) {
      const float a = 0.02f * static_cast<float>(frame) + 0.9f * static_cast<float>(i);
      ZwMatrix m = *npcs[i]->GetMatrix();
      m.right = {std::cos(a), 0.0f, -std::sin(a)};
      m.up = {0.0f, 1.0f, 0.0f};
      m.at = {std::sin(a), 0.0f, std::cos(a)};
      m.pos = {Spread(i, 431, kStreet) + 3.0f * std::sin(a), 0.0f, Spread(i, 613, kStreet) + 3.0f * std::cos(a)};
      npcs[i]->SetMatrixNoScale(m);
      patrols[i]->m_targetDir = ZwV3d{5.0f * m.at.x, 0.0f, 5.0f * m.at.z};
      patrols[i]->m_goalDir = patrols[i]->m_targetDir;
    }
  }
  void Supporters() {
    for (auto& s : supporters) s->UpdateSupporterIdle();
  }
  // The patrol's own look-ahead: the box, then what overlaps it.
  float BoxFrame() {
    float steer = 0.0f;
    for (auto& sm : patrols) {
      sm->UpdateMove();
      steer += sm->m_avoidDir.x;
    }
    return steer;
  }
  // Every character and prop by distance, as without the box.
  float ScanFrame() {
    float steer = 0.0f;
    for (int i = 0; i < kPatrollers; ++i) {
      Modules::NPCPatrolSM& sm = *patrols[i];
      const Modules::CombatNPC& me = *npcs[i];
      ZwV3d sum{0.0f, 0.0f, 0.0f};
      const auto consider = [&](const Framework::Entity& e) {
        if (&e == &me) return;
        const float d = me.DistanceToTarget(e);
        if (!(d < Modules::NPCPatrolSM::kLookaheadDistance)) return;
        ZwV3d v;
        sm.FindAvoidVector(e, v, d, sm.m_avoidBuffer);
        sum = ZwV3d{sum.x + v.x, sum.y + v.y, sum.z + v.z};
      };
      for (const auto& n : npcs) consider(*n);
      for (const auto& p : props) consider(*p);
      steer += sum.x;
    }
    return steer;
  }

  Havok::HavokManager* physics = nullptr;
  std::unique_ptr<Framework::GroupManager> groups;
  std::unique_ptr<StateMachineSys::StateMachineManager> machines;
  std::vector<std::unique_ptr<Packet>> packets;
  std::vector<std::unique_ptr<Prop>> props;
  std::vector<hkRigidBody*> bodies;
  std::vector<std::unique_ptr<Modules::CombatNPC>> npcs;
  std::vector<std::unique_ptr<Modules::NPCPatrolSM>> patrols;
  std::vector<std::unique_ptr<Modules::NPCMeleeSupporterSM>> supporters;
};

void BM_PatrolLookahead(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Street street;
  int frame = 1;
  float steer = 0.0f;
  for (auto _ : state) {
    // The walk is the characters' own (their proxies move and meet what
    // they touch) and the same for both ways of looking ahead: not timed.
    state.PauseTiming();
    street.Move(frame++);
    state.ResumeTiming();
    steer += street.BoxFrame();
    benchmark::DoNotOptimize(steer);
  }
}
BENCHMARK(BM_PatrolLookahead)->Unit(benchmark::kMicrosecond);

void BM_PatrolScanAll(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Street street;
  int frame = 1;
  float steer = 0.0f;
  for (auto _ : state) {
    state.PauseTiming();
    street.Move(frame++);
    state.ResumeTiming();
    steer += street.ScanFrame();
    benchmark::DoNotOptimize(steer);
  }
}
BENCHMARK(BM_PatrolScanAll)->Unit(benchmark::kMicrosecond);

// The supporters' ring decisions of one frame.
void BM_SupporterRing(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Street street;
  for (auto _ : state) {
    street.Supporters();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_SupporterRing)->Unit(benchmark::kMicrosecond);

// Twenty gangsters of the street, each with a gun of his own and the same
// enemy (a fighter standing among them where the player would be), for 600
// frames: beside the gun fight, the same 20 standing idle on their common
// root. Goals: the fight at most 1.5x the idle frames, and within 5% of the
// console's frame.
struct GunStreet {
  explicit GunStreet(bool fight) {
    KZPhysicsSystem::RegisterTypes();
    physics = Havok::HavokManager_Open(false);
    groups = std::make_unique<Framework::GroupManager>(64, 4);
    Framework::Group::RegisterDefaultGroups();
    Modules::RegisterNPCEvents();
    Modules::RegisterCombatNPCEvents();
    Modules::CombatKnowledge::StartupModule();
    machines = std::make_unique<StateMachineSys::StateMachineManager>(Common::DefaultIAllocator::GetSingletonPtr());
    Modules::BuildNPCChildStateMachines();
    Modules::BuildNPCCombatantStateTables();
    // The combat NPCs' common root: the idle ones stand in its default state.
    Modules::CombatNPCStateMachine::BuildCombatMainStateTable();
    Time::g_simTimeElapsedMSec = 100000;
    Time::g_simTimeElapsedInSec = 100.0f;
    packets.push_back(std::make_unique<Packet>(At("CombatNPC", "NPC", 0.0f, 0.0f)));
    enemy.reset(static_cast<Modules::CombatNPC*>(Modules::CombatNPC::MakeNew(packets.back()->view)));
    enemy->HandleAttributes(packets.back()->view);
    enemy->SetHealth(1.0e9f);
    for (int i = 0; i < kPatrollers; ++i) {
      const float a = 0.314159f * static_cast<float>(i);
      const float r = 8.0f + 0.5f * static_cast<float>(i % 5);
      packets.push_back(std::make_unique<Packet>(At("CombatNPC", "NPC", r * std::sin(a), r * std::cos(a))));
      auto* npc = static_cast<Modules::CombatNPC*>(Modules::CombatNPC::MakeNew(packets.back()->view));
      npc->HandleAttributes(packets.back()->view);
      npc->SetHealth(100.0f);
      // Facing the enemy at the ring's centre.
      ZwMatrix m = *npc->GetMatrix();
      m.at = {-std::sin(a), 0.0f, -std::cos(a)};
      m.right = {-std::cos(a), 0.0f, std::sin(a)};
      m.up = {0.0f, 1.0f, 0.0f};
      npc->SetMatrixNoScale(m);
      npcs.emplace_back(npc);
      W::ChunkedPacketWriter w("Gun");
      w.Section("CSystemCommands");
      w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
      w.Section("Gun");
      packets.push_back(std::make_unique<Packet>(w.Finish()));
      guns.push_back(std::make_unique<Modules::Gun>(packets.back()->view));
      Modules::Gun* gun = guns.back().get();
      gun->HandleAttributes(packets.back()->view);
      npc->PickupItem(gun);
      gun->m_AmmoClipSize = 12;
      gun->m_AmmoInClip = 12;
      npc->m_pActiveItem = gun;
      npc->SetBehaviorFlag(Modules::Sentient::kBehaviorItemDrawn, true);
      const StateMachineSys::Context ctx = reinterpret_cast<StateMachineSys::Context>(static_cast<Modules::Sentient*>(npc));
      // The combat tuning the street's gangsters take from their initializer.
      npc->GetCombatKnowledge().GetCombatControl().SetInitializer(&initializer);
      if (fight) {
        npc->GetCombatKnowledge().ForceTarget(enemy.get());
        npc->m_EOITarget = enemy.get();
        Framework::AnimateStateMachineParams params;
        params.m_classID = Framework::AnimateStateMachine::kStateMachineID;
        params.m_pAnimated = npc;
        StateMachineSys::StateMachine* sm = machines->CreateStateMachineFromTableID(
            StateMachineSys::StateMachineManager::GetStateTableIDFromName("GunCombatST"), &params);
        if (sm != nullptr) npc->m_smTree.Insert(ctx, 0.0f, sm, nullptr, true);
      } else {
        npc->InitStateMachine();
      }
    }
  }
  ~GunStreet() {
    for (auto& n : npcs) n->m_smTree.Clear();
    guns.clear();
    npcs.clear();
    enemy.reset();
    machines->DeRegisterAllStateTables();
    machines.reset();
    Modules::CombatKnowledge::ShutdownModule();
    Framework::Group::DeRegisterDefaultGroups();
    groups.reset();
    Havok::HavokManager_Close();
  }
  // One frame of the 20: the clock, then each one's tick, knowledge and
  // machines.
  void Frame() {
    constexpr float kStep = 1.0f / 29.97f;
    Time::g_simTimeElapsedMSec += 33;
    Time::g_simTimeElapsedInSec = static_cast<float>(Time::g_simTimeElapsedMSec) * 0.001f;
    for (auto& n : npcs) {
      // Endless rounds: the bench measures the fight, not its end.
      if (auto* gun = dynamic_cast<Modules::Gun*>(n->m_pActiveItem.Get())) {
        shots += 12 - gun->m_AmmoInClip;
        gun->m_AmmoInClip = 12;
      }
      n->NPCPreTick();
      n->NPCTick(kStep);
      if (Modules::Knowledge* k = n->m_pKnowledge) {
        k->Observe(Time::g_simTimeElapsedInSec);
        k->ProcessSituation();
      }
      n->m_smTree.Update(reinterpret_cast<StateMachineSys::Context>(static_cast<Modules::Sentient*>(n.get())), kStep, 0);
    }
  }
  // Machines running under the 20 (a root and what it has started).
  int Machines() const {
    int count = 0;
    const auto walk = [&](auto&& self, const StateMachineSys::StateMachine* m) -> void {
      for (; m != nullptr; m = m->GetNextSibling()) {
        ++count;
        self(self, m->GetFirstChild());
      }
    };
    for (const auto& n : npcs) walk(walk, n->m_smTree.GetRoot());
    return count;
  }

  int CombatRoots() const {
    int count = 0;
    for (const auto& n : npcs) {
      const StateMachineSys::StateMachine* root = n->m_smTree.GetRoot();
      if (root != nullptr && root->GetStateMachineID() == Modules::CombatNPCStateMachine::kStateMachineID) ++count;
    }
    return count;
  }

  std::uint64_t shots = 0;
  Modules::NPCCombatInitializer initializer;
  Havok::HavokManager* physics = nullptr;
  std::unique_ptr<Framework::GroupManager> groups;
  std::unique_ptr<StateMachineSys::StateMachineManager> machines;
  std::vector<std::unique_ptr<Packet>> packets;
  std::unique_ptr<Modules::CombatNPC> enemy;
  std::vector<std::unique_ptr<Modules::CombatNPC>> npcs;
  std::vector<std::unique_ptr<Modules::Gun>> guns;
};

// 600 frames of each from the start of the fight, timed per frame.
void GunStreetFrames(benchmark::State& state, bool fight) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  GunStreet street(fight);
  for (auto _ : state) {
    street.Frame();
    benchmark::ClobberMemory();
  }
  // What the frames did: the rounds fired, the machines running at the end
  // and how many of the 20 stand on the combat root.
  state.counters["shots"] = static_cast<double>(street.shots);
  state.counters["machines"] = street.Machines();
  state.counters["combat_roots"] = street.CombatRoots();
}
void BM_GunCombat20(benchmark::State& state) { GunStreetFrames(state, true); }
void BM_Idle20(benchmark::State& state) { GunStreetFrames(state, false); }
BENCHMARK(BM_GunCombat20)->Iterations(600)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Idle20)->Iterations(600)->Unit(benchmark::kMicrosecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kConsoleFrameMs * 1e-3);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
