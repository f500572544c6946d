// Interesting objects in a street: 50 objects advertising themselves to 40
// NPCs, one frame of running ticks each (every object counts down to its
// cycle, staggered by its random start, and on its cycle sends its
// advertisement to every NPC linked to it, each of which makes its detection
// check), beside the plain alternative in the same run: every object
// offering itself to every NPC every frame. Goals: within 1 % of the
// console's 33.37 ms frame, and at most a tenth of the every-frame version.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench_framework.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/logic.h"
#include "framework/core/msg.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc/npc.h"
#include "writers/attribute_packet_writer.h"

namespace {

using namespace TULM;
namespace W = quillmoor::writers;
using IO = Modules::NPCDecisionMaking::NPCDM_InterestingObject;

constexpr int kObjects = 50;
constexpr int kNPCs = 40;
constexpr double kConsoleFrameMs = 1001.0 / 29.97;
constexpr float kStreet = 60.0f;  // the square's side, metres

// Deterministic spread over the street.
float Spread(int i, int prime, float side) {
  return static_cast<float>((i * prime) % 997) / 997.0f * side - 0.5f * side;
}

struct Street {
  Street() {
    // The running tick the objects count down by.
    if (PXD::iMsgRunningTick.IsNull()) PXD::MainLoop::Logic::Open();
    Modules::NPCDecisionMaking::RegisterInterestingObjectAdvertisementEvent();
    W::ChunkedPacketWriter npcPacket("NPC");
    npcPacket.Section("NPC");
    npcBytes = npcPacket.Finish();
    npcView.Bind(npcBytes.data(), npcBytes.size());
    for (int i = 0; i < kNPCs; ++i) {
      auto* npc = static_cast<Modules::NPC*>(Modules::NPC::MakeNew(npcView));
      npc->HandleAttributes(npcView);
      npc->SetPosition(ZwV3d{Spread(i, 151, kStreet), 0.0f, Spread(i, 347, kStreet)});
      npcs.emplace_back(npc);
    }
    for (int i = 0; i < kObjects; ++i) {
      W::ChunkedPacketWriter w("NPCDM_InterestingObject");
      w.Section("CSystemCommands");
      w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, Spread(i, 431, kStreet), 0, Spread(i, 613, kStreet), 1});
      // A newsstand's reach: 6 m, two users, no wait between usages.
      w.Section("NPCDM_InterestingObject").Word(0, 2).Float(1, 0.0f).Float(2, 6.0f);
      objectBytes.push_back(w.Finish());
    }
    for (int i = 0; i < kObjects; ++i) {
      objectViews.push_back(std::make_unique<PXD::CAttributePacket>());
      objectViews.back()->Bind(objectBytes[i].data(), objectBytes[i].size());
      objects.push_back(std::make_unique<IO>(*objectViews.back()));
      objects.back()->HandleAttributes(*objectViews.back());
    }
  }
  ~Street() {
    objects.clear();
    npcs.clear();
  }
  // One frame of the running tick: the objects whose cycle comes advertise.
  void Frame() {
    Time::g_simTimeElapsedMSec += 33;
    PXD::SendMsg(PXD::iMsgRunningTick);
  }
  // Every object offered to every NPC.
  void EveryPair() {
    Time::g_simTimeElapsedMSec += 33;
    for (const auto& o : objects)
      for (const auto& n : npcs) n->HandleInterestingObjectAdvertisementEvent(o.get());
  }
  // How many NPC-object pairs pass the detection check (the same for both).
  int Detections() const {
    int count = 0;
    for (const auto& o : objects)
      for (const auto& n : npcs) count += o->DetectionCheck(n.get()) ? 1 : 0;
    return count;
  }

  std::vector<std::uint8_t> npcBytes;
  PXD::CAttributePacket npcView;
  std::vector<std::vector<std::uint8_t>> objectBytes;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> objectViews;
  std::vector<std::unique_ptr<Modules::NPC>> npcs;
  std::vector<std::unique_ptr<IO>> objects;
};

void BM_Advertising(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Street street;
  for (auto _ : state) {
    street.Frame();
    benchmark::ClobberMemory();
  }
  state.counters["detections"] = static_cast<double>(street.Detections());
}
BENCHMARK(BM_Advertising)->Unit(benchmark::kMicrosecond);

void BM_EveryObjectEveryNPCEveryFrame(benchmark::State& state) {
  if (!bench_framework::Ready()) {
    state.SkipWithError("the engine did not start");
    return;
  }
  Street street;
  for (auto _ : state) {
    street.EveryPair();
    benchmark::ClobberMemory();
  }
  state.counters["detections"] = static_cast<double>(street.Detections());
}
BENCHMARK(BM_EveryObjectEveryNPCEveryFrame)->Unit(benchmark::kMicrosecond);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(kConsoleFrameMs * 1e-3);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
