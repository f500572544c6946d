// Float math against what a user would write instead: batched vector-matrix
// products against a plain loop the compiler may vectorise, the refined square
// roots against 1.0f / std::sqrt and std::sqrt, and slerp against the same
// formula in float with the float math functions. Ratios are printed at the end.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "foundation/math/matrix.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"

namespace {

constexpr int kCount = 10000;

// The casts to float(*)[4] below rely on this layout: 16 bytes with no padding, so an array of
// Vec4 has the stride of an array of float[4]. Another member would break them.
struct alignas(16) Vec4 {
  float v[4];
};

// The same seed gives the same vectors, which is how two benchmarks that are compared get
// identical input.
std::vector<Vec4> RandomVectors(int count, float lo, float hi, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> dist(lo, hi);
  std::vector<Vec4> out(static_cast<std::size_t>(count));
  for (Vec4& v : out)
    for (float& f : v.v) f = dist(rng);
  return out;
}

void TestMatrix(float m[4][4]) {
  mat44flt_EulerAngles34(0.4f, -0.7f, 1.3f, m);
  // Row 3 is the translation, because vectors multiply from the left: in BM_PlainLoop44 the vector
  // (0, 0, 0, 1) comes out as (10, -4, 2.5, 1).
  vec4flt_Set4(10.0f, -4.0f, 2.5f, 1.0f, m[3]);
}

// --- vector times matrix over 10^4 vectors ---

void BM_MultiplyList44(benchmark::State& state) {
  float m[4][4];
  TestMatrix(m);
  const std::vector<Vec4> in = RandomVectors(kCount, -100.0f, 100.0f, 1);
  std::vector<Vec4> out(in.size());
  for (auto _ : state) {
    vec4flt_mat44fltMultiplyList44(m, reinterpret_cast<const float(*)[4]>(in.data()),
                                   reinterpret_cast<float(*)[4]>(out.data()), kCount);
    // A barrier for the compiler, not for the processor: memory counts as read and changed here,
    // which is meant to keep the writes of one pass from being merged with those of the next.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_MultiplyList44);

void BM_PlainLoop44(benchmark::State& state) {
  float m[4][4];
  TestMatrix(m);
  const std::vector<Vec4> in = RandomVectors(kCount, -100.0f, 100.0f, 1);
  std::vector<Vec4> out(in.size());
  for (auto _ : state) {
    // __restrict promises that input and output do not overlap, which holds for two separate
    // vectors, and lets the compiler vectorise without checking for it.
    const Vec4* __restrict src = in.data();
    Vec4* __restrict dst = out.data();
    for (int n = 0; n < kCount; ++n)
      for (int j = 0; j < 4; ++j)
        dst[n].v[j] =
            src[n].v[0] * m[0][j] + src[n].v[1] * m[1][j] + src[n].v[2] * m[2][j] + src[n].v[3] * m[3][j];
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_PlainLoop44);

void BM_MultiplyList33(benchmark::State& state) {
  float m[4][4];
  TestMatrix(m);
  const std::vector<Vec4> in = RandomVectors(kCount, -100.0f, 100.0f, 1);
  std::vector<Vec4> out(in.size());
  for (auto _ : state) {
    vec4flt_mat44fltMultiplyList33(m, reinterpret_cast<const float(*)[4]>(in.data()),
                                   reinterpret_cast<float(*)[4]>(out.data()), kCount);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_MultiplyList33);

// One call per vector, as code that transforms a few points at a time does.
void BM_Multiply44PerVector(benchmark::State& state) {
  float m[4][4];
  TestMatrix(m);
  const std::vector<Vec4> in = RandomVectors(kCount, -100.0f, 100.0f, 1);
  std::vector<Vec4> out(in.size());
  for (auto _ : state) {
    for (int n = 0; n < kCount; ++n) vec4flt_mat44fltMultiply44(m, in[n].v, out[n].v);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_Multiply44PerVector);

// --- square roots over 10^4 values ---

std::vector<float> RandomScalars(unsigned seed) {
  std::mt19937 rng(seed);
  // The range stays above zero, so no input leads to a division by zero or the root of a negative
  // number. Being uniform, it gives mostly large values: only about one in a thousand lies below
  // 1000.
  std::uniform_real_distribution<float> dist(1e-3f, 1e6f);
  std::vector<float> out(kCount);
  for (float& f : out) f = dist(rng);
  return out;
}

void BM_FloatRsqrt(benchmark::State& state) {
  const std::vector<float> in = RandomScalars(2);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) out[i] = float_Rsqrt(1.0f, in[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FloatRsqrt);

void BM_StdRsqrt(benchmark::State& state) {
  const std::vector<float> in = RandomScalars(2);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) out[i] = 1.0f / std::sqrt(in[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdRsqrt);

void BM_FloatSqrt(benchmark::State& state) {
  const std::vector<float> in = RandomScalars(3);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) out[i] = float_Sqrt(in[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FloatSqrt);

void BM_StdSqrt(benchmark::State& state) {
  const std::vector<float> in = RandomScalars(3);
  std::vector<float> out(in.size());
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i) out[i] = std::sqrt(in[i]);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_StdSqrt);

// --- slerp over 10^4 pairs ---

std::vector<Vec4> RandomRotations(unsigned seed) {
  std::vector<Vec4> out = RandomVectors(kCount, -3.0f, 3.0f, seed);
  // Each vector starts as random numbers from -3 to 3. The first three serve as the angles, and
  // the quaternion then overwrites all of it in place.
  for (Vec4& q : out) Quat_BuildFromEulerAnglesRPY(q.v[0], q.v[1], q.v[2], q.v);
  return out;
}

void BM_QuatSlerp(benchmark::State& state) {
  const std::vector<Vec4> a = RandomRotations(4), b = RandomRotations(5);
  std::vector<Vec4> out(a.size());
  for (auto _ : state) {
    // The blend factor cycles through 256 steps with both ends included: i = 0 gives 0, i = 255
    // gives 1 to within rounding, and i = 256 starts again at 0.
    for (int i = 0; i < kCount; ++i)
      Quat_Slerp(static_cast<float>(i & 255) * (1.0f / 255.0f), a[i].v, b[i].v, out[i].v);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_QuatSlerp);

// The same formula in float precision throughout, as a user would write it.
void FloatSlerp(float t, const float* q1, const float* q2, float* out) {
  // For unit quaternions this dot product is the cosine of the angle between them.
  float c = q1[0] * q2[0] + q1[1] * q2[1] + q1[2] * q2[2] + q1[3] * q2[3];
  float sign = 1.0f;
  // q and -q are the same rotation, so a negative cosine means that the other sign of q2 is
  // nearer. For c = -0.6 the weights are worked out with 0.6 and k2 is negated at the end.
  if (c < 0.0f) {
    c = -c;
    sign = -1.0f;
  }
  float k1 = 1.0f - t, k2 = t;
  // Above a cosine of 0.99, an angle of about 8 degrees, the linear weights stay, which avoids
  // dividing by a sine near zero. It also keeps a c that rounding has pushed past 1 away from
  // acos.
  if (1.0f - c > 0.01f) {
    const float theta = std::acos(c);
    const float k = 1.0f / std::sin(theta);
    // For c = 0.5 and t = 0.5, theta is 1.047 and its sine 0.866, so both weights are 0.5 / 0.866
    // = 0.577.
    k1 = std::sin((1.0f - t) * theta) * k;
    k2 = std::sin(t * theta) * k;
  }
  k2 *= sign;
  // The result is not normalised, so the linear branch can come out slightly short: about 0.9975
  // for c = 0.99 at t = 0.5. Each component is read before it is written, so out may be q1 or q2
  // itself.
  for (int i = 0; i < 4; ++i) out[i] = k1 * q1[i] + k2 * q2[i];
}

void BM_FloatPrecisionSlerp(benchmark::State& state) {
  const std::vector<Vec4> a = RandomRotations(4), b = RandomRotations(5);
  std::vector<Vec4> out(a.size());
  for (auto _ : state) {
    for (int i = 0; i < kCount; ++i)
      FloatSlerp(static_cast<float>(i & 255) * (1.0f / 255.0f), a[i].v, b[i].v, out[i].v);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FloatPrecisionSlerp);

// Records each benchmark's time per iteration for the ratio table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // CPU time: the machine may be shared. With repetitions the median counts.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      // With repetitions the single runs are stored first under the same name, and the median then
      // replaces them. The other aggregates must not overwrite it.
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
      // The time is in the benchmark's own unit, so a ratio only makes sense while both sides are
      // registered with the same one, as they are here.
      times_[run.run_name.str()] = run.GetAdjustedCPUTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void PrintRatio(const char* ours, const char* theirs) const {
    const auto a = times_.find(ours), b = times_.find(theirs);
    // A benchmark that was filtered out or failed has no entry, and its ratio is left out
    // silently. The names must match the registered ones exactly.
    if (a == times_.end() || b == times_.end() || b->second <= 0.0) return;
    std::printf("%-28s / %-28s = %6.2f\n", ours, theirs, a->second / b->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

// Written out instead of BENCHMARK_MAIN because the reporter has to outlive the runs: the ratios
// need the times of both sides.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already removed the flags it knows, so whatever is left is a mistake and ends
  // the program before anything runs.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nTime ratios (ours / alternative; above 1 means ours is slower):\n");
  reporter.PrintRatio("BM_MultiplyList44", "BM_PlainLoop44");
  reporter.PrintRatio("BM_Multiply44PerVector", "BM_PlainLoop44");
  // The three matrix rows share one divisor, the full four-column loop, so they can also be
  // compared with each other.
  reporter.PrintRatio("BM_MultiplyList33", "BM_PlainLoop44");
  reporter.PrintRatio("BM_FloatRsqrt", "BM_StdRsqrt");
  reporter.PrintRatio("BM_FloatSqrt", "BM_StdSqrt");
  reporter.PrintRatio("BM_QuatSlerp", "BM_FloatPrecisionSlerp");
  benchmark::Shutdown();
  return 0;
}
