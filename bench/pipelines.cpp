// Render pipelines: unlocking (sort, cluster dependency analysis, table
// packing) for 8, 32 and 64 nodes; the overhead ZxPipelineExecute adds per
// atomic over calling the same node bodies directly; the radix exchange sort
// of the pipeline's input requirements against std::sort.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <vector>

#include "bench_engine.h"
#include "engine/core/engine.h"
#include "engine/core/pipeline.h"

namespace {

using bench_engine::EngineReady;

// Per atomic: what a node body does at least (look at its data, pass on).
ZxPipeline* executing = nullptr;
// Volatile forces a real load and store in each Body call, so the compiler cannot drop the bodies
// or fold a chain of them into nothing.
volatile std::uint32_t sink = 0;

// Recurses along the chain through output 0 and returns 1 from the last node, so one call on the
// head runs the nodes behind it too. It looks up the next node in `executing`, which must point to
// the pipeline being run before the first body is entered.
std::int32_t Body(ZxPipelineNode* node, const ZxPipelineNodeParam* param) {
  sink = sink + static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(param->dataParam));
  if (node->numOutputs == 0 || node->outputs[0] == zxNOOUTPUT) return 1;
  ZxPipelineNode* next = &executing->nodes[node->outputs[0]];
  return next->nodeDef->nodeMethods.nodeBody(next, param);
}

// Definitions of a chain: each node names three of six clusters, some
// required, some optional, one it writes for the nodes behind it.
struct Chain {
  // A deque keeps elements in place while it grows at the end. The references hold addresses of
  // clusters, and each def points into its own Node, so a container that moves its elements would
  // leave those pointers dangling.
  std::deque<ZxClusterDefinition> clusters;
  struct Node {
    ZxClusterRef coi[3];
    ZxClusterValidityReq reqs[3];
    ZxClusterValid valid[3];
    ZxOutputSpec output;
    ZxNodeDefinition def;
  };
  std::deque<Node> nodes;

  // Node i names clusters i, i+1 and i+2, modulo 6: node 0 takes 0, 1, 2 and node 4 takes 4, 5, 0.
  // The third is the one marked valid on output, so node 0 writes cluster 2, which is optional for
  // node 1 and required by node 2.
  explicit Chain(std::uint32_t count) {
    for (int i = 0; i < 6; ++i) clusters.push_back(ZxClusterDefinition{"cluster", 16, 0, ""});
    for (std::uint32_t i = 0; i < count; ++i) {
      Node& n = nodes.emplace_back();
      for (std::uint32_t k = 0; k < 3; ++k) {
        n.coi[k] = ZxClusterRef{&clusters[(i + k) % 6], zxCLALLOWABSENT, 0};
        n.reqs[k] = k == 0 ? zxCLREQ_REQUIRED : k == 1 ? zxCLREQ_OPTIONAL : zxCLREQ_DONTWANT;
        n.valid[k] = k == 2 ? zxCLVALID_VALID : zxCLVALID_NOCHANGE;
      }
      n.output = ZxOutputSpec{"out", n.valid, zxCLVALID_NOCHANGE};
      // The last node gets zero outputs, which is what ends the recursion in Body; the others have
      // one. With a count of 1 the only node is also the last.
      n.def = ZxNodeDefinition{"node", {&Body, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
                               {3, n.coi, n.reqs, i + 1 < count ? 1u : 0u, &n.output}, 16, zxNODEDEFCONST, 0};
    }
  }

  // Adds the nodes in chain order and returns without unlocking, so the execute benchmarks must
  // call ZxLockedPipeUnlock before they run the pipeline.
  ZxPipeline* Build() {
    ZxPipeline* p = ZxPipelineCreate();
    ZxPipelineLock(p);
    std::vector<ZxNodeDefinition*> defs;
    for (Node& n : nodes) defs.push_back(&n.def);
    _zxLockedPipeAddFragmentList(p, nullptr, defs.data(), static_cast<std::uint32_t>(defs.size()));
    return p;
  }
};

void BM_PipelineUnlock(benchmark::State& state) {
  if (!EngineReady()) {
    state.SkipWithError("engine did not start");
    return;
  }
  Chain chain(static_cast<std::uint32_t>(state.range(0)));
  ZxPipeline* p = chain.Build();
  for (auto _ : state) {
    // The lock is kept off the clock so that the figure covers the unlock alone.
    // BM_PipelineLockUnlockCycle times the pair and so has no pause and resume calls inside its
    // loop.
    state.PauseTiming();
    ZxPipelineLock(p);
    state.ResumeTiming();
    benchmark::DoNotOptimize(ZxLockedPipeUnlock(p));
  }
  state.counters["slots"] = p->packetNumClusterSlots;
  _zxPipelineDestroy(p);
}
BENCHMARK(BM_PipelineUnlock)->Arg(8)->Arg(32)->Arg(64);

void BM_PipelineLockUnlockCycle(benchmark::State& state) {
  if (!EngineReady()) return;
  Chain chain(static_cast<std::uint32_t>(state.range(0)));
  ZxPipeline* p = chain.Build();
  for (auto _ : state) {
    ZxPipelineLock(p);
    benchmark::DoNotOptimize(ZxLockedPipeUnlock(p));
  }
  _zxPipelineDestroy(p);
}
BENCHMARK(BM_PipelineLockUnlockCycle)->Arg(8)->Arg(32)->Arg(64);

// One execution per atomic through a pipeline of `range` nodes.
void BM_PipelineExecutePerAtomic(benchmark::State& state) {
  if (!EngineReady()) return;
  Chain chain(static_cast<std::uint32_t>(state.range(0)));
  ZxPipeline* p = chain.Build();
  ZxLockedPipeUnlock(p);
  // Set before the loop because Body finds its successors through this pointer and not through its
  // arguments.
  executing = p;
  int atomic = 1;
  for (auto _ : state) benchmark::DoNotOptimize(ZxPipelineExecute(p, &atomic, 1));
  _zxPipelineDestroy(p);
}
BENCHMARK(BM_PipelineExecutePerAtomic)->Arg(1)->Arg(4);

// The same bodies called directly, without the pipeline around them.
void BM_DirectBodiesPerAtomic(benchmark::State& state) {
  if (!EngineReady()) return;
  Chain chain(static_cast<std::uint32_t>(state.range(0)));
  ZxPipeline* p = chain.Build();
  ZxLockedPipeUnlock(p);
  executing = p;
  int atomic = 1;
  const ZxPipelineNodeParam param{&atomic, ZxHeapGetGlobalHeap()};
  // Only the first body is called from here; Body itself makes the further calls, so the
  // pipeline's own work is left out of the timing.
  for (auto _ : state) benchmark::DoNotOptimize(Body(&p->nodes[0], &param));
  _zxPipelineDestroy(p);
}
BENCHMARK(BM_DirectBodiesPerAtomic)->Arg(1)->Arg(4);

// The fixed seed gives both sorts identical input for a given count. Clearing the low four bits
// makes the keys look like 16-byte aligned addresses, for example 0x1237 becomes 0x1230. They are
// sort keys only and must not be dereferenced.
std::vector<ZxPipelineRequiresCluster> Requirements(std::size_t count) {
  std::mt19937_64 random(7);
  std::vector<ZxPipelineRequiresCluster> records(count);
  for (std::size_t i = 0; i < count; ++i) {
    records[i].clusterDef = reinterpret_cast<ZxClusterDefinition*>(static_cast<std::uintptr_t>(random()) & ~0xFull);
    records[i].rqdOrOpt = zxCLREQ_REQUIRED;
    records[i].slotIndex = static_cast<std::uint32_t>(i);
  }
  return records;
}

void BM_RadixExchangeSort(benchmark::State& state) {
  const auto source = Requirements(static_cast<std::size_t>(state.range(0)));
  std::vector<ZxPipelineRequiresCluster> records;
  for (auto _ : state) {
    // The previous iteration left the records sorted, so the shuffled source is copied back each
    // time. The copy is timed, equally here and in BM_StdSort.
    records = source;
    _zx_zxRadixExchangeSort(records.data(), static_cast<std::uint32_t>(records.size()),
                            sizeof(ZxPipelineRequiresCluster), 0, 0, UINTPTR_MAX);
    benchmark::DoNotOptimize(records.data());
  }
}
BENCHMARK(BM_RadixExchangeSort)->Arg(4)->Arg(12)->Arg(32)->Arg(1000);

void BM_StdSort(benchmark::State& state) {
  const auto source = Requirements(static_cast<std::size_t>(state.range(0)));
  std::vector<ZxPipelineRequiresCluster> records;
  for (auto _ : state) {
    records = source;
    // The addresses are compared as integers because the language leaves the order of unrelated
    // pointers under < unspecified.
    std::sort(records.begin(), records.end(), [](const ZxPipelineRequiresCluster& a, const ZxPipelineRequiresCluster& b) {
      return reinterpret_cast<std::uintptr_t>(a.clusterDef) < reinterpret_cast<std::uintptr_t>(b.clusterDef);
    });
    benchmark::DoNotOptimize(records.data());
  }
}
BENCHMARK(BM_StdSort)->Arg(4)->Arg(12)->Arg(32)->Arg(1000);

}  // namespace

BENCHMARK_MAIN();
