// Engine math and frame synchronisation against what a user would write
// instead: the table inverse square root against 1.0f / std::sqrt, the point
// transform and the matrix product against plain loops, and the lazy frame
// synchronisation (dirty list, changed subtrees only) against recomputing
// every world matrix each frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "bench_engine.h"
#include "engine/core/engine.h"
#include "engine/core/frame.h"

namespace {

using bench_engine::EngineReady;

// The fixed seed gives both inverse square root benchmarks the same values. The lower bound of
// 0.001 keeps zero out, where the result would be infinite.
std::vector<float> Positives(int count) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> dist(1e-3f, 1e4f);
  std::vector<float> v(static_cast<std::size_t>(count));
  for (float& f : v) f = dist(rng);
  return v;
}

void BM_ZwInvSqrt(benchmark::State& state) {
  // The engine benchmarks skip with an error when the engine is not up; the plain loops need no
  // such check.
  if (!EngineReady()) return state.SkipWithError("engine did not start");
  const std::vector<float> in = Positives(10000);
  for (auto _ : state) {
    float sum = 0;
    // Summing uses every result, so the compiler cannot drop the work. The std version pays for
    // the same addition, which keeps the two comparable.
    for (float f : in) sum += _zwInvSqrt(f);
    benchmark::DoNotOptimize(sum);
  }
  // Each iteration handles 10000 values, so the reported rate is per value and not per pass.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_ZwInvSqrt);

void BM_StdInvSqrt(benchmark::State& state) {
  const std::vector<float> in = Positives(10000);
  for (auto _ : state) {
    float sum = 0;
    for (float f : in) sum += 1.0f / std::sqrt(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_StdInvSqrt);

ZwMatrix SomeMatrix() {
  ZwMatrix m;
  const ZwV3d axis{1, 2, 3};
  const ZwV3d t{4, 5, 6};
  // The rotation must come first: it replaces whatever the uninitialised matrix held, and the
  // translation is then combined with it.
  ZwMatrixRotate(&m, &axis, 30.0f, zwCOMBINEREPLACE);
  ZwMatrixTranslate(&m, &t, zwCOMBINEPOSTCONCAT);
  return m;
}

std::vector<ZwV3d> Points(int count) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> dist(-100.0f, 100.0f);
  std::vector<ZwV3d> v(static_cast<std::size_t>(count));
  // Braced initialisers are evaluated left to right, so x, y and z take the random numbers in a
  // fixed order and both transform benchmarks get the same points.
  for (ZwV3d& p : v) p = ZwV3d{dist(rng), dist(rng), dist(rng)};
  return v;
}

void BM_ZwV3dTransformPoints(benchmark::State& state) {
  if (!EngineReady()) return state.SkipWithError("engine did not start");
  const ZwMatrix m = SomeMatrix();
  const std::vector<ZwV3d> in = Points(10000);
  std::vector<ZwV3d> out(in.size());
  for (auto _ : state) {
    ZwV3dTransformPoints(out.data(), in.data(), static_cast<std::int32_t>(in.size()), &m);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_ZwV3dTransformPoints);

void BM_PlainLoopTransformPoints(benchmark::State& state) {
  const ZwMatrix m = SomeMatrix();
  // Points are row vectors: the result is x * right + y * up + z * at + pos. The point (1, 0, 0),
  // for example, lands on right + pos. The rows are copied once, outside the timed loop.
  const float r[4][3] = {{m.right.x, m.right.y, m.right.z},
                         {m.up.x, m.up.y, m.up.z},
                         {m.at.x, m.at.y, m.at.z},
                         {m.pos.x, m.pos.y, m.pos.z}};
  const std::vector<ZwV3d> in = Points(10000);
  std::vector<ZwV3d> out(in.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < in.size(); ++i) {
      const ZwV3d& p = in[i];
      out[i].x = p.x * r[0][0] + p.y * r[1][0] + p.z * r[2][0] + r[3][0];
      out[i].y = p.x * r[0][1] + p.y * r[1][1] + p.z * r[2][1] + r[3][1];
      out[i].z = p.x * r[0][2] + p.y * r[1][2] + p.z * r[2][2] + r[3][2];
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(in.size()));
}
BENCHMARK(BM_PlainLoopTransformPoints);

void BM_ZwMatrixMultiply(benchmark::State& state) {
  if (!EngineReady()) return state.SkipWithError("engine did not start");
  ZwMatrix a = SomeMatrix();
  const ZwMatrix b = SomeMatrix();
  ZwMatrix out;
  for (auto _ : state) {
    // One product per iteration, so the time per iteration is the time per product. out is
    // separate from both inputs, which therefore stay the same from pass to pass.
    benchmark::DoNotOptimize(ZwMatrixMultiply(&out, &a, &b));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_ZwMatrixMultiply);

void BM_PlainMatrixMultiply4x4(benchmark::State& state) {
  float a[4][4], b[4][4], out[4][4];
  // Both inputs get the same values, (4i + j) * 0.1, so a[2][3] is 1.1.
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) a[i][j] = b[i][j] = static_cast<float>(i * 4 + j) * 0.1f;
  for (auto _ : state) {
    // A general product of 64 multiplications, which makes no use of a fixed last column.
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j)
        out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j] + a[i][3] * b[3][j];
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_PlainMatrixMultiply4x4);

// 200 hierarchies of 25 frames (a root with four chains of six), 10% of the
// frames moved before each pass.
struct Forest {
  // 200 * (1 + 4 * 6) = 5000 frames in all.
  static constexpr int kRoots = 200;
  static constexpr int kChains = 4;
  static constexpr int kDepth = 6;

  Forest() {
    for (int r = 0; r < kRoots; ++r) {
      ZwFrame* root = ZwFrameCreate();
      roots.push_back(root);
      frames.push_back(root);
      for (int chain = 0; chain < kChains; ++chain) {
        ZwFrame* parent = root;
        for (int d = 0; d < kDepth; ++d) {
          ZwFrame* f = ZwFrameCreate();
          const ZwV3d t{1.0f, 0.5f, 0.25f};
          ZwFrameTranslate(f, &t, zwCOMBINEREPLACE);
          ZwFrameAddChild(parent, f);
          frames.push_back(f);
          // The next frame hangs below this one, which makes a chain; without this step all six
          // would be children of the root.
          parent = f;
        }
      }
    }
    // Settles the frames made dirty by the building, so the first timed pass pays only for its own
    // moves.
    _zwFrameSyncDirty();
  }
  ~Forest() {
    // Destroying a root takes its whole hierarchy with it, so the other entries in frames must not
    // be destroyed again.
    for (ZwFrame* r : roots) ZwFrameDestroyHierarchy(r);
  }

  std::vector<ZwFrame*> roots;
  // All frames in one flat list, roots included, so a random index can pick a frame at any depth.
  std::vector<ZwFrame*> frames;
};

// Draws 500 indices out of 5000. The same index may come up twice, and that frame is then moved
// twice a pass. The fixed seed gives both synchronisation benchmarks the same moves. frameCount
// must not be 0, or frameCount - 1 wraps around.
std::vector<std::size_t> MovedEachPass(std::size_t frameCount) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<std::size_t> pick(0, frameCount - 1);
  std::vector<std::size_t> moved(frameCount / 10);
  for (std::size_t& m : moved) m = pick(rng);
  return moved;
}

void BM_FrameSyncDirty(benchmark::State& state) {
  if (!EngineReady()) return state.SkipWithError("engine did not start");
  Forest forest;
  const std::vector<std::size_t> moved = MovedEachPass(forest.frames.size());
  const ZwV3d step{0.01f, 0.0f, 0.0f};
  for (auto _ : state) {
    // The move goes through the engine call so that the frame is marked dirty; the synchronisation
    // below works from those marks. Moving a root makes all 25 matrices of its hierarchy stale,
    // moving the end of a chain just one.
    for (std::size_t i : moved) ZwFrameTranslate(forest.frames[i], &step, zwCOMBINEPOSTCONCAT);
    _zwFrameSyncDirty();
  }
  // Counts every frame in the forest, not only the moved ones, so the rate compares directly with
  // the full recompute.
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(forest.frames.size()));
}
BENCHMARK(BM_FrameSyncDirty);

// Walks the siblings through next and goes down through child. A frame's ltm is written before its
// children are visited, because they multiply by it. A null frame ends the walk, so leaves need no
// special case.
void RecomputeAll(ZwFrame* frame, const ZwMatrix* parentLtm) {
  for (; frame != nullptr; frame = frame->next) {
    ZwMatrixMultiply(&frame->ltm, &frame->modelling, parentLtm);
    RecomputeAll(frame->child, &frame->ltm);
  }
}

// Baseline: the same moves, then every world matrix recomputed.
void BM_FullRecomputeEveryPass(benchmark::State& state) {
  if (!EngineReady()) return state.SkipWithError("engine did not start");
  Forest forest;
  const std::vector<std::size_t> moved = MovedEachPass(forest.frames.size());
  const ZwV3d step{0.01f, 0.0f, 0.0f};
  for (auto _ : state) {
    // Writes the modelling matrix directly, past the dirty list, so the baseline pays nothing for
    // the engine's bookkeeping.
    for (std::size_t i : moved) ZwMatrixTranslate(&forest.frames[i]->modelling, &step, zwCOMBINEPOSTCONCAT);
    for (ZwFrame* root : forest.roots) {
      // A root has no parent, so its world matrix is simply its modelling matrix.
      std::memcpy(static_cast<void*>(&root->ltm), &root->modelling, sizeof(ZwMatrix));
      // Starts at the child, not at the root, so the walk stays inside this hierarchy and never
      // follows the root's own next.
      RecomputeAll(root->child, &root->ltm);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(forest.frames.size()));
}
BENCHMARK(BM_FullRecomputeEveryPass);

// World matrix of the leaf of a 64-deep chain whose root moved.
void BM_FrameGetLTMDeepChain(benchmark::State& state) {
  if (!EngineReady()) return state.SkipWithError("engine did not start");
  ZwFrame* root = ZwFrameCreate();
  ZwFrame* leaf = root;
  // Adds 64 frames below the root, 65 in all, each the only child of the one before.
  for (int i = 0; i < 64; ++i) {
    ZwFrame* f = ZwFrameCreate();
    ZwFrameAddChild(leaf, f);
    leaf = f;
  }
  const ZwV3d step{0.01f, 0.0f, 0.0f};
  for (auto _ : state) {
    // Moving the root in every pass makes the leaf's matrix stale again; without it, later passes
    // would ask for a matrix that is already up to date.
    ZwFrameTranslate(root, &step, zwCOMBINEPOSTCONCAT);
    benchmark::DoNotOptimize(ZwFrameGetLTM(leaf));
  }
  // Settles the last move of the root before the chain is destroyed.
  _zwFrameSyncDirty();
  ZwFrameDestroyHierarchy(root);
}
BENCHMARK(BM_FrameGetLTMDeepChain);

}  // namespace

BENCHMARK_MAIN();
