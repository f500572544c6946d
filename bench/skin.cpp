// Processor skinning: the blending loops over quantised big-endian arrays
// (16-bit positions and normals, weight bytes) beside a plain float loop over
// native floats and float weights, at 2, 3 and 4 weights per vertex.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/matrix.h"
#include "engine/driver/dl_skin.h"
#include "foundation/endian.h"

namespace {

// Measures how many vertices per millisecond are skinned by _zwDlSkinBlend on packed data and by a
// plain float loop. Both benchmarks build the same Data, which stores one set of vertices, weights
// and bone indices in packed and in float form, and transform the full set in each iteration.
// Outputs go to arrays of their own, so the inputs stay the same from one iteration to the next.
constexpr std::uint32_t kVertices = 4096;
constexpr std::uint32_t kBones = 16;

// Packed vectors take 6 bytes (three 16-bit values) and float vectors three floats; weights and
// bone indices lie vertex by vertex, with `weights` entries for each.
struct Data {
  std::vector<ZwMatrix> matrices;
  std::vector<std::uint8_t> positions, normals, outPositions, outNormals;
  std::vector<std::uint8_t> weightBytes, boneBytes;
  std::vector<float> floatPositions, floatNormals, floatOut, floatOutNormals, floatWeights;

  explicit Data(std::uint32_t weights)
      : matrices(kBones),
        positions(6 * kVertices),
        normals(6 * kVertices),
        outPositions(6 * kVertices),
        outNormals(6 * kVertices),
        weightBytes(weights * kVertices),
        boneBytes(weights * kVertices),
        floatPositions(3 * kVertices),
        floatNormals(3 * kVertices),
        floatOut(3 * kVertices),
        floatOutNormals(3 * kVertices),
        floatWeights(weights * kVertices) {
    for (std::uint32_t b = 0; b < kBones; ++b) {
      _zwMatrixSetIdentity(&matrices[b]);
      // A different shift and a slight shear per bone, so that blending two bones gives a
      // different result from using one.
      matrices[b].pos = {0.1f * static_cast<float>(b), 0.0f, 0.0f};
      matrices[b].right.y = 0.01f * static_cast<float>(b);
    }
    for (std::uint32_t v = 0; v < kVertices; ++v) {
      for (int c = 0; c < 3; ++c) {
        const float p = static_cast<float>((v * 7 + static_cast<std::uint32_t>(c) * 3) % 64) / 8.0f;
        floatPositions[3 * v + c] = p;
        floatNormals[3 * v + c] = c == 2 ? 1.0f : 0.0f;
        // Positions carry 8 fraction bits: vertex 1, component 2 gives (7 + 6) % 64 / 8 = 1.625,
        // stored as 416. The values are multiples of 1/8 below 8, so both forms hold them exactly.
        // Normals use 16384 for 1.0.
        KZ::Endian::big_put(&positions[6 * v + 2 * c], static_cast<std::uint32_t>(static_cast<std::int32_t>(p * 256)),
                            2);
        KZ::Endian::big_put(&normals[6 * v + 2 * c], c == 2 ? 16384u : 0u, 2);
      }
      // Weights are halves of what is left, and the last one takes the remainder, so they sum to
      // exactly 128: 64, 64 for two, 64, 32, 32 for three and 64, 32, 16, 16 for four.
      std::uint32_t left = 128;
      for (std::uint32_t k = 0; k < weights; ++k) {
        const std::uint32_t w = k + 1 == weights ? left : left / 2;
        left -= w;
        weightBytes[weights * v + k] = static_cast<std::uint8_t>(w);
        floatWeights[weights * v + k] = static_cast<float>(w) / 128.0f;
        // Steps of 5 modulo 16 give a vertex up to four different bones: vertex 0 uses 0, 5, 10
        // and 15.
        boneBytes[weights * v + k] = static_cast<std::uint8_t>((v + k * 5) % kBones);
      }
    }
  }
};

void BM_SkinBlend(benchmark::State& state) {
  const auto weights = static_cast<std::uint32_t>(state.range(0));
  Data d(weights);
  for (auto _ : state) {
    _zwDlSkinBlend(weights, d.outPositions.data(), d.positions.data(), d.outNormals.data(), d.normals.data(),
                   d.weightBytes.data(), d.boneBytes.data(), d.matrices.data(), kVertices, 3, 8, 3, 6);
    benchmark::ClobberMemory();
  }
  // kIsRate divides by seconds, so the count is divided by 1000 first to give a rate per
  // millisecond: 1000 iterations in 0.1 s come out as 40960.
  state.counters["vertices_per_ms"] =
      benchmark::Counter(static_cast<double>(kVertices) * static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate);
}

// What a plain implementation does: float arrays, float weights, the same
// terms per vertex.
void BM_FloatLoop(benchmark::State& state) {
  const auto weights = static_cast<std::uint32_t>(state.range(0));
  Data d(weights);
  for (auto _ : state) {
    for (std::uint32_t v = 0; v < kVertices; ++v) {
      const float* p = &d.floatPositions[3 * v];
      const float* n = &d.floatNormals[3 * v];
      float rp[3] = {0, 0, 0}, rn[3] = {0, 0, 0};
      for (std::uint32_t k = 0; k < weights; ++k) {
        const float w = d.floatWeights[weights * v + k];
        // A zero weight after the first ends the vertex's list. The weights built by Data for 2 to
        // 4 influences are all above zero, so here the test costs time but never cuts the loop
        // short.
        if (k > 0 && w == 0.0f) break;
        const ZwMatrix& m = d.matrices[d.boneBytes[weights * v + k]];
        rp[0] += w * (p[0] * m.right.x + p[1] * m.up.x + p[2] * m.at.x + m.pos.x);
        rp[1] += w * (p[0] * m.right.y + p[1] * m.up.y + p[2] * m.at.y + m.pos.y);
        rp[2] += w * (p[0] * m.right.z + p[1] * m.up.z + p[2] * m.at.z + m.pos.z);
        // Normals are directions, so the bone's translation is left out, and the sum is not
        // renormalised.
        rn[0] += w * (n[0] * m.right.x + n[1] * m.up.x + n[2] * m.at.x);
        rn[1] += w * (n[0] * m.right.y + n[1] * m.up.y + n[2] * m.at.y);
        rn[2] += w * (n[0] * m.right.z + n[1] * m.up.z + n[2] * m.at.z);
      }
      std::memcpy(&d.floatOut[3 * v], rp, sizeof rp);
      std::memcpy(&d.floatOutNormals[3 * v], rn, sizeof rn);
    }
    // Nothing reads the results, so this makes the compiler treat the stores as seen and keep
    // them.
    benchmark::ClobberMemory();
  }
  state.counters["vertices_per_ms"] =
      benchmark::Counter(static_cast<double>(kVertices) * static_cast<double>(state.iterations()) / 1000.0,
                         benchmark::Counter::kIsRate);
}

BENCHMARK(BM_SkinBlend)->Arg(2)->Arg(3)->Arg(4);
BENCHMARK(BM_FloatLoop)->Arg(2)->Arg(3)->Arg(4);

}  // namespace

BENCHMARK_MAIN();
