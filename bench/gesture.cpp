// The gesture library's Update: four channels each take one sample a frame
// of the recorded motion clips (the sample disc's jab, cross, uppercut,
// shake, swing, tilt and rest, with the pointer in view), against the
// console's 33.37 ms frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gesture/gesture.h"
#include "writers/motion_clip_writer.h"

namespace {

using namespace KZ::Tarvo;

class MallocPlatform : public EmptyPlatform {
 public:
  void* Alloc(unsigned long size) override { return std::malloc(size); }
  void Free(void* p) override { std::free(p); }
};

// The clips back to back, as the input device manager hands them over:
// remote accelerations doubled, the sensor bar's two points in view.
std::vector<Input> RecordedSamples() {
  std::vector<Input> samples;
  for (const std::string& kind : quillmoor::writers::MotionClipKinds()) {
    console::host::MotionClip clip;
    quillmoor::writers::SynthesizeMotionClip(kind, &clip);
    int n = 0;
    for (const console::host::MotionSample& s : clip.samples) {
      Input input{};
      for (int k = 0; k < 3; ++k) {
        input.analog[2 + k] = static_cast<std::int16_t>(s.remote[k] * 2);
        input.analog[5 + k] = s.nunchuk[k];
      }
      input.numSensorPoints = 2;
      input.sensorPoints[0] = {412 + n % 7, 384};
      input.sensorPoints[1] = {612 + n % 7, 390};
      samples.push_back(input);
      ++n;
    }
  }
  return samples;
}

void BM_GestureUpdate4Channels(benchmark::State& state) {
  static MallocPlatform platform;
  Initialize(&platform);
  for (int channel = 0; channel < 4; ++channel) SetActiveConfig(channel, "DEFAULT_MACHINE");
  const std::vector<Input> samples = RecordedSamples();
  std::size_t next = 0;
  for (auto _ : state) {
    for (int channel = 0; channel < 4; ++channel) {
      Input input = samples[(next + static_cast<std::size_t>(channel) * 17) % samples.size()];
      benchmark::DoNotOptimize(Update(channel, input));
    }
    next = (next + 1) % samples.size();
  }
}
BENCHMARK(BM_GestureUpdate4Channels);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
