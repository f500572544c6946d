// Delayed messages and the live-object registry against the 33.37 ms frame.
// The event scheduler schedules 1024 messages with random delays into its
// sorted list and dispatches them on running ticks, beside a binary-heap
// queue doing the same; the registry runs one full frame of passes (pre-tick,
// tick, post-tick) over 25 categories holding 1536 members, 10 % inactive.
// Items are messages (scheduler) or member updates (registry).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "modules/baseservice/quillmoor_base_services.h"

namespace {

using TULM::Framework::EventScheduler;

constexpr int kMessages = 1024;

std::uint32_t gNowMs = 0;
std::uint32_t Clock() { return gNowMs; }

void OpenFramework() {
  static bool open = false;
  if (open) return;
  PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
  PXD::MainLoop::Logic::Open();
  EventScheduler::SetSimClock(&Clock);
  open = true;
}

class Receiver : public PXD::CEventHandler {
 public:
  void HandleEvents(PXD::CMsg&) override { ++calls; }
  std::uint64_t calls = 0;
};

// Delays of 1 ms to 2 s, the same each run.
std::vector<float> Delays() {
  std::mt19937 random(42);
  std::uniform_real_distribution<float> delay(0.001f, 2.0f);
  std::vector<float> delays(kMessages);
  for (float& d : delays) d = delay(random);
  return delays;
}

// Schedule 1024, then run 33 ms frames until every message went out.
void BM_EventScheduler(benchmark::State& state) {
  OpenFramework();
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, "iMsgBenchDelayed");
  Receiver receiver;
  receiver.LinkMsg(id);
  const std::vector<float> delays = Delays();
  EventScheduler scheduler(kMessages, 1);
  for (auto _ : state) {
    gNowMs = 0;
    for (float d : delays) scheduler.SendDelayedMsgToEventHandler(id, &receiver, d, nullptr, 0);
    while (scheduler.GetEventCount(0) != 0) {
      gNowMs += 33;
      PXD::CMsg tick(PXD::iMsgRunningTick);
      scheduler.HandleEvents(tick);
    }
  }
  benchmark::DoNotOptimize(receiver.calls);
  state.SetItemsProcessed(state.iterations() * kMessages);
  receiver.UnLinkMsg(id);
  PXD::CEventHandler::UnRegisterMsg(id);
}
BENCHMARK(BM_EventScheduler);

// The same work on a binary heap of {due time, sequence} records, delivered
// by the same message send.
void BM_BinaryHeapQueue(benchmark::State& state) {
  OpenFramework();
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, "iMsgBenchDelayedHeap");
  Receiver receiver;
  receiver.LinkMsg(id);
  const std::vector<float> delays = Delays();
  struct Record {
    std::uint32_t due;
    std::uint32_t sequence;
    PXD::CEventHandler* handler;
    bool operator>(const Record& o) const { return due != o.due ? due > o.due : sequence > o.sequence; }
  };
  std::vector<Record> storage;
  storage.reserve(kMessages);
  std::priority_queue<Record, std::vector<Record>, std::greater<Record>> queue(std::greater<Record>(),
                                                                               std::move(storage));
  for (auto _ : state) {
    std::uint32_t now = 0;
    std::uint32_t sequence = 0;
    for (float d : delays) queue.push(Record{now + static_cast<std::uint32_t>(d * 1000.0f), sequence++, &receiver});
    while (!queue.empty()) {
      now += 33;
      while (!queue.empty() && queue.top().due <= now) {
        PXD::CMsg msg(id);
        PXD::SendMsgToEventHandler(msg, queue.top().handler);
        queue.pop();
      }
    }
  }
  benchmark::DoNotOptimize(receiver.calls);
  state.SetItemsProcessed(state.iterations() * kMessages);
  receiver.UnLinkMsg(id);
  PXD::CEventHandler::UnRegisterMsg(id);
}
BENCHMARK(BM_BinaryHeapQueue);

std::uint64_t gUpdates = 0;
void Update(TULM::Framework::Base&) { ++gUpdates; }

// One frame of the registry's passes over 1536 members spread over the 25
// categories (destructibles hold the largest share), 10 % inactive.
void BM_RegistryFrame(benchmark::State& state) {
  OpenFramework();
  using Q = TULM::Modules::QuillmoorBaseServices;
  Q::UpdateFunctions& fn = Q::Functions();
  const Q::UpdateFunctions saved = fn;
  for (auto* slot : {&fn.PlayerPreTick, &fn.NPCPreTick, &fn.TrafficManagerTick, &fn.ChaseManagerTick,
                     &fn.VehicleBrainUpdateProxy, &fn.VehicleBrainUpdateStateMachine, &fn.VehicleBrainUpdate,
                     &fn.AnimatedTick, &fn.AnimatedUpdateHavokBinding, &fn.EntityTick, &fn.AICarBehaviorUpdate,
                     &fn.WheeledVehicleUpdate, &fn.WheeledVehicleUpdateWheels, &fn.WhiteboxCarUpdate,
                     &fn.AICarBehaviorUpdatePhantom, &fn.WhiteboxCarTick, &fn.AICarBehaviorTick,
                     &fn.AIRacketTruckBehaviorTick, &fn.SentientUpdateStateMachine, &fn.SentientUpdateCharacterProxy,
                     &fn.SentientUpdate, &fn.NPCTick, &fn.PlayerTick, &fn.ItemTick, &fn.GunTick,
                     &fn.ThrowableItemTick, &fn.DestructibleTick, &fn.BuildingTick, &fn.PedestrianProxyTick,
                     &fn.SentientPostTick, &fn.NPCPostTick})
    *slot = &Update;
  auto registry = std::make_unique<Q>();
  std::vector<std::unique_ptr<TULM::Framework::Base>> members;
  constexpr int kMembers = 1536;
  for (int i = 0; i < kMembers; ++i) {
    members.push_back(std::make_unique<TULM::Framework::Base>(nullptr, 0u));
    // Half are destructibles; the rest spread over the other categories.
    const unsigned category = i % 2 == 0 ? unsigned{Q::kDestructibles} : static_cast<unsigned>(i / 2) % Q::kCategoryCount;
    registry->GetManager().AddBase(category, *members.back());
    if (i % 10 == 0) members.back()->m_CEventHandlerFlags &= ~PXD::CEventHandler::kActive;
  }
  for (auto _ : state) {
    PXD::CMsg pre(PXD::iMsgRunningPreTick), tick(PXD::iMsgRunningTick), post(PXD::iMsgRunningPostTick);
    registry->HandleEvents(pre);
    registry->HandleEvents(tick);
    registry->HandleEvents(post);
  }
  benchmark::DoNotOptimize(gUpdates);
  state.counters["updates_per_frame"] =
      benchmark::Counter(static_cast<double>(gUpdates) / static_cast<double>(state.iterations()));
  state.SetItemsProcessed(static_cast<std::int64_t>(gUpdates));
  registry.reset();
  fn = saved;
}
BENCHMARK(BM_RegistryFrame);

}  // namespace

BENCHMARK_MAIN();
