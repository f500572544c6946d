// Messages due after game minutes: the game-time scheduler takes 127 events
// (its pool's full load) due 1 to 1440 minutes ahead and delivers them as the
// game clock runs through a day in 10-minute updates; beside it a
// std::priority_queue of {due minute, sequence} records fed the same due
// times, reading the same clock on each update and delivering by the same
// message send. Items are events delivered.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <queue>
#include <random>
#include <vector>

#include "bench_framework.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/light_scatter.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/logic.h"
#include "modules/schedulers/game_time_event_scheduler.h"
#include "modules/timeofday/time_of_day_manager.h"
#include "writers/attribute_packet_writer.h"

namespace {

using TULM::Modules::GameTimeEventScheduler;
using TULM::Modules::TimeOfDayManager;

constexpr int kEvents = 127;
constexpr int kStepMinutes = 10;
constexpr int kDayMinutes = 1440;

class Receiver : public PXD::CEventHandler {
 public:
  void HandleEvents(PXD::CMsg&) override { ++calls; }
  std::uint64_t calls = 0;
};

// The game clock, made once from a packet as the class factory does.
TimeOfDayManager* Clock() {
  static TimeOfDayManager* clock = []() -> TimeOfDayManager* {
    if (!bench_framework::Ready()) return nullptr;
    PXD::MainLoop::Logic::Open();
    PXD::CEventHandler::RegisterMsg(TULM::Modules::iMsgGameTimeUpdated, "iMsgGameTimeUpdated");
    PXD::CEventHandler::RegisterMsg(TULM::Modules::iMsgGameTimeMidnight, "iMsgGameTimeMidnight");
    PXD::CEventHandler::RegisterMsg(TULM::Modules::iMsgGameTimeReset, "iMsgGameTimeReset");
    new TULM::LightingManager();
    new TULM::LightScatter();
    quillmoor::writers::ChunkedPacketWriter w("TimeOfDayManager");
    w.InstanceId({0x70D, 7, 7, 1}).Section("timeofdaymanager");
    static std::vector<std::uint8_t> image = w.Finish();
    static PXD::CAttributePacket packet;
    if (!packet.Bind(image.data(), image.size())) return nullptr;
    auto* made = static_cast<TimeOfDayManager*>(TimeOfDayManager::MakeNew(packet));
    made->HandleAttributes(packet);
    return made;
  }();
  return clock;
}

void SetMinute(TimeOfDayManager* clock, int minute) {
  clock->SetGameTime(1950, 10 + minute / kDayMinutes, (minute / 60) % 24, minute % 60, 0);
}

// Due minutes of 1 to 1440, the same each run.
std::vector<int> DueMinutes() {
  std::mt19937 random(42);
  std::uniform_int_distribution<int> due(1, kDayMinutes);
  std::vector<int> out(kEvents);
  for (int& d : out) d = due(random);
  return out;
}

void BM_GameTimeScheduler(benchmark::State& state) {
  TimeOfDayManager* clock = Clock();
  if (clock == nullptr) {
    state.SkipWithError("the game clock could not be made");
    return;
  }
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, "iMsgBenchGameTimeDue");
  Receiver receiver;
  receiver.LinkMsg(id);
  const std::vector<int> due = DueMinutes();
  GameTimeEventScheduler scheduler(kEvents + 1);
  for (auto _ : state) {
    int now = 0;
    SetMinute(clock, now);
    PXD::SendMsg(TULM::Modules::iMsgGameTimeUpdated);
    for (int d : due) scheduler.ScheduleEvent(d, id, &receiver, nullptr);
    PXD::CMsg first(TULM::Modules::iMsgGameTimeUpdated);
    scheduler.HandleEvents(first);  // the clock's first reading
    while (scheduler.NumEvents() != 0) {
      now += kStepMinutes;
      SetMinute(clock, now);
      PXD::CMsg update(TULM::Modules::iMsgGameTimeUpdated);
      scheduler.HandleEvents(update);
    }
    scheduler.Reset();
  }
  benchmark::DoNotOptimize(receiver.calls);
  state.SetItemsProcessed(state.iterations() * kEvents);
  receiver.UnLinkMsg(id);
  PXD::CEventHandler::UnRegisterMsg(id);
}
BENCHMARK(BM_GameTimeScheduler);

void BM_PriorityQueue(benchmark::State& state) {
  TimeOfDayManager* clock = Clock();
  if (clock == nullptr) {
    state.SkipWithError("the game clock could not be made");
    return;
  }
  PXD::CEventId id;
  PXD::CEventHandler::RegisterMsg(id, "iMsgBenchGameTimeDueHeap");
  Receiver receiver;
  receiver.LinkMsg(id);
  const std::vector<int> due = DueMinutes();
  struct Record {
    float due;
    std::uint32_t sequence;
    PXD::CEventHandler* handler;
    bool operator>(const Record& o) const { return due != o.due ? due > o.due : sequence > o.sequence; }
  };
  std::vector<Record> storage;
  storage.reserve(kEvents);
  std::priority_queue<Record, std::vector<Record>, std::greater<Record>> queue(std::greater<Record>(),
                                                                               std::move(storage));
  for (auto _ : state) {
    int now = 0;
    SetMinute(clock, now);
    TimeOfDayManager::GameTime time;
    clock->GetGameTime(&time);
    const float start = GameTimeEventScheduler::ConvertTimeToMinutes(time);
    std::uint32_t sequence = 0;
    for (int d : due) queue.push(Record{start + static_cast<float>(d), sequence++, &receiver});
    while (!queue.empty()) {
      now += kStepMinutes;
      SetMinute(clock, now);
      clock->GetGameTime(&time);
      const float minutes = GameTimeEventScheduler::ConvertTimeToMinutes(time);
      while (!queue.empty() && queue.top().due <= minutes) {
        PXD::CEventHandler::SendMsgToEventHandler(id, queue.top().handler, nullptr);
        queue.pop();
      }
    }
  }
  benchmark::DoNotOptimize(receiver.calls);
  state.SetItemsProcessed(state.iterations() * kEvents);
  receiver.UnLinkMsg(id);
  PXD::CEventHandler::UnRegisterMsg(id);
}
BENCHMARK(BM_PriorityQueue);

}  // namespace

BENCHMARK_MAIN();
