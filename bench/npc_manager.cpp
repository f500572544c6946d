// The people's budget at a street's load: 200 creation requests for
// pedestrians over 25 models into 40 instances, with the models' streams
// arriving after their requests (deferral), the cheapest instance ejected
// and pending requests cancelled as the budget fills; beside it, a plain
// least-recently-used cache (std::unordered_map and std::list) granting the
// same requests into 40 places over 25 models, in the same run.
// The manager's own bookkeeping on the same requests: each pass times the
// requests, then making and deleting the very characters they made and
// deleted, in the same order, alone; the row is the first less the second.
// Then a frame of 40 combat NPCs on their combat root (the level's passes:
// the pre-tick, the tick, the root's update and the post-tick) beside the
// same frame of 40 NPCs on the common (innocent) root as bench/npc_think
// runs it.
// Goals: within 5 times the cache; the 200 requests within 1% of the
// console's 33.37 ms frame (both for the requests with their characters and
// for the bookkeeping alone); the combat roots within twice the common roots,
// and their frame within 1% of the console's.
#include <benchmark/benchmark.h>

#include <ctime>

#include <list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "bench_framework.h"
#include "foundation/default_allocator.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/animate_state_machine.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/combat_knowledge.h"
#include "modules/npc/designer_controls/npc_combat_initializer.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_events.h"
#include "modules/npc/pedestrian.h"
#include "modules/npc/state_machines/combat_npc_main_sm.h"
#include "modules/npc/state_machines/innocent_state_machine.h"
#include "modules/npc/state_machines/npc_child_machines.h"
#include "modules/npc/state_machines/npc_combatant_sm.h"
#include "modules/npc_manager/npc_manager.h"
#include "physics/havok_manager.h"
#include "physics/physics_system.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;
using Common::guid128_t;
using Common::guid32_t;

constexpr int kRequests = 200;
constexpr std::uint32_t kModels = 25;

// Model streams that load when the street says so.
class Streams final : public Modules::INPCModelStreams {
 public:
  std::uint32_t GetStreamHandle(guid32_t model) const override {
    auto it = handles.find(model.m_data);
    return it != handles.end() ? it->second : 0;
  }
  Framework::StreamStatus GetStatus(std::uint32_t h) const override {
    auto it = status.find(h);
    return it != status.end() ? it->second : Framework::STREAM_STATUS_INVALID;
  }
  bool IsStreamDispatching(std::uint32_t) const override { return false; }
  std::uint32_t Load(guid32_t model, float) override {
    if (std::uint32_t h = GetStreamHandle(model)) return h;
    const std::uint32_t h = next++;
    handles[model.m_data] = h;
    status[h] = Framework::STREAM_STATUS_QUEUED;
    pending.push_back(model.m_data);
    return h;
  }
  void LinkStreamMsg(std::uint32_t, std::uint32_t, PXD::CEventHandler&) override {}
  void UnLinkStreamMsg(std::uint32_t, std::uint32_t, PXD::CEventHandler&) override {}
  void LinkChildStream(std::uint32_t, std::uint32_t, float) override {}
  void EnableAllDispatchedMessage(std::uint32_t) override {}
  void DisableAllDispatchedMessage(std::uint32_t) override {}
  void Cancel(std::uint32_t h) override { Drop(h, true); }
  void Unload(std::uint32_t h) override { unloading.push_back(h); }
  void Drop(std::uint32_t h, bool cancelled) {
    for (auto it = handles.begin(); it != handles.end(); ++it) {
      if (it->second != h) continue;
      const guid32_t model(it->first);
      handles.erase(it);
      status.erase(h);
      if (cancelled)
        manager->OnModelCancelled(model, h);
      else
        manager->OnModelUnloaded(model, h);
      return;
    }
  }
  // Every asked-for model arrives, every unload finishes.
  void Arrive() {
    std::vector<std::uint32_t> now;
    now.swap(pending);
    for (std::uint32_t m : now) {
      auto it = handles.find(m);
      if (it == handles.end()) continue;
      status[it->second] = Framework::STREAM_STATUS_DISPATCHED;
      manager->OnModelLoaded(guid32_t(m));
    }
    std::vector<std::uint32_t> gone;
    gone.swap(unloading);
    for (std::uint32_t h : gone) Drop(h, false);
  }

  Modules::NPCManager* manager = nullptr;
  std::map<std::uint32_t, std::uint32_t> handles;
  std::map<std::uint32_t, Framework::StreamStatus> status;
  std::vector<std::uint32_t> pending, unloading;
  std::uint32_t next = 1;
};

struct Street {
  Street() {
    havok = Havok::HavokManager_Open(false);
    groups = std::make_unique<Framework::GroupManager>(64, 4);
    Framework::Group::RegisterDefaultGroups();
    Modules::RegisterNPCEvents();
    sim = std::make_unique<Framework::SimManager>(512, 512, Common::DefaultIAllocator::GetSingletonPtr(), 2000, 4000);
    for (int i = 0; i < kRequests; ++i) {
      W::ChunkedPacketWriter w("Pedestrian");
      w.InstanceId(guid128_t(0x7E7E, 0, 0, static_cast<std::uint32_t>(i + 1)));
      const float x = static_cast<float>(i % 20) * 3.0f, z = static_cast<float>(i / 20) * 4.0f;
      w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, 0.0f, z, 1});
      w.Section("Entity").Guid(1, guid128_t(0x6000 + static_cast<std::uint32_t>(i) % kModels, 1, 2, 3));
      w.Section("NPC").Word(0, static_cast<std::uint32_t>(i % 3));
      images.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
      auto packet = std::make_unique<PXD::CAttributePacket>();
      packet->Bind(images.back()->data(), images.back()->size());
      sim->AddPacketToSpawnAttrs(*packet, 0);
      packets.push_back(std::move(packet));
    }
  }
  ~Street() {
    packets.clear();
    sim.reset();
    Framework::Group::DeRegisterDefaultGroups();
    groups.reset();
    Havok::HavokManager_Close();
  }

  Havok::HavokManager* havok = nullptr;
  std::unique_ptr<Framework::GroupManager> groups;
  std::unique_ptr<Framework::SimManager> sim;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
};

void BM_PeoplesBudget(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("no engine");
    return;
  }
  Street street;
  std::uint64_t ejected = 0, deferred = 0;
  for (auto _ : state) {
    // The level's own budgets: its characters release themselves there.
    Streams streams;
    Modules::NPCManager::Open(&streams);
    Modules::NPCManager& people = *Modules::NPCManager::m_npc;
    streams.manager = &people;
    for (int i = 0; i < kRequests; ++i) {
      people.Create(guid128_t(0x7E7E, 0, 0, static_cast<std::uint32_t>(i + 1)), Modules::kPriorityInvalid, nullptr, 0);
      if (i % 10 == 9) {
        streams.Arrive();
        PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
      }
    }
    streams.Arrive();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    ejected += people.m_numEjected;
    deferred += people.m_numDeferred;
    state.PauseTiming();
    people.Purge();
    Modules::NPCManager::Close();
    state.ResumeTiming();
  }
  state.counters["ejected"] = benchmark::Counter(static_cast<double>(ejected), benchmark::Counter::kAvgIterations);
  state.counters["deferred"] = benchmark::Counter(static_cast<double>(deferred), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PeoplesBudget)->Unit(benchmark::kMicrosecond);

// Hears which characters the manager makes for it.
class Maker final : public Framework::Base {
 public:
  Maker() : Base(&id_, 0), id_(0x0B0B, 0, 0, 1) {}
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(Modules::NPCManager::iMsgManagedEntityCreated())) return;
    if (const auto* data = static_cast<Framework::BasePtrMsgData*>(msg.pData))
      if (auto* e = Framework::_QueryInterface<Framework::Entity>(data->GetBase(), Framework::Entity::kClassId))
        made.emplace_back(e);
  }
  guid128_t id_;
  std::vector<SafePtr<Framework::Base>> made;
};

// What the requests did to characters: before each flush of the deleted,
// the ones made (packet indices) and the ones deleted since the last flush.
struct Flush {
  std::vector<int> made, deleted;
};

void RunRequests(Modules::NPCManager& people, Streams& streams, Maker* maker, std::vector<Flush>* flushes) {
  std::vector<int> index;  // of each character heard, by the order made
  std::size_t heard = 0;
  auto flush = [&] {
    streams.Arrive();
    if (flushes != nullptr) {
      Flush f;
      for (; heard < maker->made.size(); ++heard) {
        auto* e = static_cast<Framework::Entity*>(maker->made[heard].Get());
        index.push_back(e != nullptr ? static_cast<int>(e->GetInstanceId().m_data[3]) - 1 : -1);
        f.made.push_back(index.back());
      }
      for (std::size_t k = 0; k < maker->made.size(); ++k)
        if (index[k] >= 0 && maker->made[k].Get() != nullptr &&
            maker->made[k].Get()->IsLinked(PXD::iMsgDeleteEntity))
          f.deleted.push_back(index[k]);
      flushes->push_back(std::move(f));
    }
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  };
  for (int i = 0; i < kRequests; ++i) {
    people.Create(guid128_t(0x7E7E, 0, 0, static_cast<std::uint32_t>(i + 1)), Modules::kPriorityInvalid, maker, 0);
    if (i % 10 == 9) flush();
  }
  flush();
}

// The characters alone, made as the manager makes them (the packet's class,
// its attributes, post-spawn) and deleted as its ejections delete them.
void MakeAndDelete(Street& street, const std::vector<Flush>& flushes, std::vector<Framework::Entity*>& live) {
  const PXD::CEventId& postSpawn = street.sim->GetPostSpawnInitializeId();
  for (const Flush& f : flushes) {
    for (int i : f.made) {
      const PXD::CAttributePacket& packet = *street.packets[static_cast<std::size_t>(i)];
      PXD::CAttributeHandler* made = Modules::Pedestrian::MakeNew(packet);
      auto* e = Framework::_QueryInterface<Framework::Entity>(Framework::Base::SafeCastToBasePtr(made),
                                                             Framework::Entity::kClassId);
      e->HandleAttributes(packet);
      PXD::CEventHandler::SendMsgToEventHandler(postSpawn, e, nullptr);
      live[static_cast<std::size_t>(i)] = e;
    }
    for (int i : f.deleted) {
      PXD::CEventHandler::Delete(live[static_cast<std::size_t>(i)]);
      live[static_cast<std::size_t>(i)] = nullptr;
    }
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
  }
}

void BM_PeoplesBudgetBookkeeping(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("no engine");
    return;
  }
  Street street;
  // Learn once what the requests make and delete.
  std::vector<Flush> flushes;
  {
    Streams streams;
    Modules::NPCManager::Open(&streams);
    Modules::NPCManager& people = *Modules::NPCManager::m_npc;
    streams.manager = &people;
    Maker maker;
    RunRequests(people, streams, &maker, &flushes);
    people.Purge();
    Modules::NPCManager::Close();
  }
  std::size_t made = 0;
  for (const Flush& f : flushes) made += f.made.size();
  // The thread's own processor time, so that a loaded machine does not
  // count other work into the difference.
  auto now = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  };
  for (auto _ : state) {
    Streams streams;
    const double t0 = now();
    Modules::NPCManager::Open(&streams);
    Modules::NPCManager& people = *Modules::NPCManager::m_npc;
    streams.manager = &people;
    RunRequests(people, streams, nullptr, nullptr);
    const double t1 = now();
    people.Purge();
    Modules::NPCManager::Close();

    std::vector<Framework::Entity*> live(static_cast<std::size_t>(kRequests), nullptr);
    const double t2 = now();
    MakeAndDelete(street, flushes, live);
    const double t3 = now();
    for (Framework::Entity*& e : live) {
      if (e == nullptr) continue;
      e->DeActivate();
      street.sim->Remove(e);
      delete e;
    }
    const double own = (t1 - t0) - (t3 - t2);
    state.SetIterationTime(own > 0.0 ? own : 0.0);
  }
  state.counters["made"] = static_cast<double>(made);
}
BENCHMARK(BM_PeoplesBudgetBookkeeping)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The counterpart: 25 models and 40 places, least recently used out first.
void BM_LRUCache(benchmark::State& state) {
  for (auto _ : state) {
    std::list<std::uint32_t> models, places;
    std::unordered_map<std::uint32_t, std::list<std::uint32_t>::iterator> modelAt;
    std::unordered_map<std::uint32_t, std::list<std::uint32_t>::iterator> placeAt;
    for (int i = 0; i < kRequests; ++i) {
      const std::uint32_t model = 0x6000 + static_cast<std::uint32_t>(i) % kModels;
      if (auto it = modelAt.find(model); it != modelAt.end()) {
        models.splice(models.begin(), models, it->second);
      } else {
        if (models.size() >= kModels) {
          modelAt.erase(models.back());
          models.pop_back();
        }
        models.push_front(model);
        modelAt[model] = models.begin();
      }
      const auto id = static_cast<std::uint32_t>(i);
      if (places.size() >= 40) {
        placeAt.erase(places.back());
        places.pop_back();
      }
      places.push_front(id);
      placeAt[id] = places.begin();
    }
    benchmark::DoNotOptimize(places.size());
  }
}
BENCHMARK(BM_LRUCache)->Unit(benchmark::kMicrosecond);

// 40 NPCs on one kind of root, run as the level runs them.
struct Roots {
  static constexpr int kNPCs = 40;
  explicit Roots(bool combat) {
    KZPhysicsSystem::RegisterTypes();
    physics = Havok::HavokManager_Open(false);
    groups = std::make_unique<Framework::GroupManager>(64, 4);
    Framework::Group::RegisterDefaultGroups();
    Modules::RegisterNPCEvents();
    Modules::RegisterCombatNPCEvents();
    Modules::CombatKnowledge::StartupModule();
    machines = std::make_unique<StateMachineSys::StateMachineManager>(Common::DefaultIAllocator::GetSingletonPtr());
    Modules::BuildNPCChildStateMachines();
    Modules::InnocentStateMachine::BuildInnocentMainStateTable();
    Modules::BuildNPCCombatantStateTables();
    Modules::CombatNPCStateMachine::BuildCombatMainStateTable();
    const char* kind = combat ? "CombatNPC" : "NPC";
    W::ChunkedPacketWriter w(kind);
    w.Section("NPC");
    image = w.Finish();
    packet.Bind(image.data(), image.size());
    const std::uint32_t root = StateMachineSys::StateMachineManager::GetStateTableIDFromName(
        combat ? Modules::CombatNPCStateMachine::kTableName : Modules::InnocentStateMachine::kTableName);
    for (int i = 0; i < kNPCs; ++i) {
      auto* npc = static_cast<Modules::NPC*>(combat ? Modules::CombatNPC::MakeNew(packet) : Modules::NPC::MakeNew(packet));
      npc->HandleAttributes(packet);
      npc->SetPosition(ZwV3d{static_cast<float>(i % 8) * 4.0f, 0.0f, static_cast<float>(i / 8) * 4.0f});
      npc->SetHealth(100.0f);
      if (combat) static_cast<Modules::CombatNPC*>(npc)->GetCombatKnowledge().GetCombatControl().SetInitializer(&initializer);
      Framework::AnimateStateMachineParams params;
      params.m_classID = Framework::AnimateStateMachine::kStateMachineID;
      params.m_pAnimated = npc;
      if (StateMachineSys::StateMachine* sm = machines->CreateStateMachineFromTableID(root, &params))
        npc->m_smTree.Insert(Context(*npc), 0.0f, sm, nullptr, true);
      npcs.emplace_back(npc);
    }
  }
  ~Roots() {
    for (auto& npc : npcs) npc->m_smTree.Clear();
    npcs.clear();
    machines->DeRegisterAllStateTables();
    machines.reset();
    Modules::CombatKnowledge::ShutdownModule();
    Framework::Group::DeRegisterDefaultGroups();
    groups.reset();
    Havok::HavokManager_Close();
  }
  static StateMachineSys::Context Context(Modules::NPC& npc) {
    return reinterpret_cast<StateMachineSys::Context>(static_cast<Modules::Sentient*>(&npc));
  }
  void Frame() {
    constexpr float kDt = 1.0f / 30.0f;
    Time::g_simTimeElapsedMSec += 33;
    Time::g_simTimeElapsedInSec += kDt;
    for (auto& npc : npcs) npc->NPCPreTick();
    for (auto& npc : npcs) npc->NPCTick(kDt);
    for (auto& npc : npcs) npc->m_smTree.Update(Context(*npc), kDt, 0);
    for (auto& npc : npcs) npc->NPCPostTick();
  }
  int Running() const {
    int roots = 0;
    for (const auto& npc : npcs) roots += npc->m_smTree.GetRoot() != nullptr ? 1 : 0;
    return roots;
  }

  Modules::NPCCombatInitializer initializer;
  Havok::HavokManager* physics = nullptr;
  std::unique_ptr<Framework::GroupManager> groups;
  std::unique_ptr<StateMachineSys::StateMachineManager> machines;
  std::vector<std::uint8_t> image;
  PXD::CAttributePacket packet;
  std::vector<std::unique_ptr<Modules::NPC>> npcs;
};

void RootFrames(benchmark::State& state, bool combat) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("no engine");
    return;
  }
  Roots roots(combat);
  for (auto _ : state) {
    roots.Frame();
    benchmark::ClobberMemory();
  }
  state.counters["roots"] = roots.Running();
}
void BM_CombatRoots(benchmark::State& state) { RootFrames(state, true); }
void BM_CommonRoots(benchmark::State& state) { RootFrames(state, false); }
BENCHMARK(BM_CombatRoots)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommonRoots)->Unit(benchmark::kMicrosecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 29.97 * 1e-3);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
