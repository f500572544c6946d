// The gesture library's Update: four channels each take one sample a frame
// of the recorded motion clips (jab, cross, uppercut, swing, shake, tilt and
// rest, with the pointer in view) and run a machine of 70 sequences (the
// sample disc's five, fourteen times over with other cone widths), against
// the console's 33.37 ms frame.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "gesture/gesture.h"
#include "gesture/gesture_callbacks.h"
#include "writers/gesture_definition_writer.h"
#include "writers/gesture_description.h"
#include "writers/motion_clip_writer.h"

namespace {

using namespace KZ::Tarvo;

// Memory from malloc, files from the host.
class HostPlatform : public EmptyPlatform {
 public:
  void* Alloc(unsigned long size) override { return std::malloc(size); }
  void Free(void* p) override { std::free(p); }
  int fopen(const char* path, OpenMode) override {
    if (mFile != nullptr) return -1;
    mFile = std::fopen(path, "rb");
    return mFile != nullptr ? 0 : -1;
  }
  unsigned long fsize(int) override {
    std::fseek(mFile, 0, SEEK_END);
    const long size = std::ftell(mFile);
    std::fseek(mFile, 0, SEEK_SET);
    return size > 0 ? static_cast<unsigned long>(size) : 0;
  }
  unsigned long fread(int, void* buffer, unsigned long size) override { return std::fread(buffer, 1, size, mFile); }
  int fclose(int) override {
    if (mFile != nullptr) std::fclose(mFile);
    mFile = nullptr;
    return 0;
  }

 private:
  std::FILE* mFile = nullptr;
};

// The sample disc's sequences, each in fourteen variants.
std::string MachineDescription() {
  std::string machine = "machine \"DEFAULT_MACHINE\"\n";
  std::string sequences;
  for (int v = 0; v < 14; ++v) {
    const std::string n = std::to_string(v);
    const std::string wide = std::to_string(12 + v);
    machine += "sequence \"Jab" + n + "\" \"Jab_Left\"\nsequence \"Cross" + n + "\" \"Cross_Right\"\n" +
               "sequence \"Uppercut" + n + "\" \"Uppercut_Right\"\nsequence \"Shake" + n +
               "\" \"Reload_Normal\"\nsequence \"Rest" + n + "\" \"AtRest_Gesture\"\n";
    sequences += "sequence \"Jab" + n + "\"\n peak device 2 vector 0 1 0 min 150 max 2000 angle " + wide +
                 "\n peak device 2 vector 0 -1 0 min 150 max 2000 angle " + wide + "\nend\n";
    sequences += "sequence \"Cross" + n + "\"\n peak device 1 vector -0.5 1 0 min 300 max 4000 angle " + wide +
                 "\n peak device 1 vector 0.5 -1 0 min 300 max 4000 angle " + wide + "\nend\n";
    sequences += "sequence \"Uppercut" + n + "\"\n peak device 1 vector 0 0.4 1 min 300 max 4000 angle " + wide +
                 "\n peak device 1 vector 0 -0.4 -1 min 300 max 4000 angle " + wide + "\nend\n";
    sequences += "sequence \"Shake" + n + "\"\n";
    for (int k = 0; k < 3; ++k)
      sequences += " threshold device 1 vector 0 0 1 magnitude 300 accept " + wide +
                   " reject 181\n threshold device 1 vector 0 0 -1 magnitude 300 accept " + wide + " reject 181\n";
    sequences += "end\n";
    sequences += "sequence \"Rest" + n + "\"\n rest_in_past device 1 magnitude 30 trigger yes accept yes min " +
                 std::to_string(20 + v) + " max 60 start 0 end 60\n rest_in_past device 2 magnitude 30 trigger yes " +
                 "accept yes min 25 max 60 start 0 end 60\nend\n";
  }
  return machine + "end\n" + sequences;
}

// Writes the definition file; its path, or empty when it cannot be made.
std::string DefinitionFile() {
  quillmoor::writers::GestureFileDesc desc;
  std::string error;
  if (!quillmoor::writers::ParseGestureDescription(MachineDescription(), &desc, &error)) {
    std::fprintf(stderr, "gesture bench: %s\n", error.c_str());
    return "";
  }
  const std::vector<std::uint8_t> bytes = quillmoor::writers::WriteGestureDefinitions(desc);
  const std::string path = (std::filesystem::temp_directory_path() / "quillmoor_bench_gsmachine.gsm").string();
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) return "";
  std::fwrite(bytes.data(), 1, bytes.size(), out);
  std::fclose(out);
  return path;
}

int g_completed = 0;
void Count(const TarvoOutput*, void*) { ++g_completed; }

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
  static HostPlatform platform;
  Initialize(&platform);
  for (const char* name : {"Jab_Left", "Cross_Right", "Uppercut_Right", "Reload_Normal", "AtRest_Gesture"})
    CallbackManager::GetInstance()->RegisterCallback(name, Count, nullptr);
  const std::string path = DefinitionFile();
  if (path.empty() || LoadFromFiles(path.c_str()) != 1) {
    state.SkipWithError("the definition file did not load");
    return;
  }
  for (int channel = 0; channel < 4; ++channel) SetActiveConfig(channel, "DEFAULT_MACHINE");
  g_completed = 0;
  const std::vector<Input> samples = RecordedSamples();
  std::size_t next = 0;
  for (auto _ : state) {
    for (int channel = 0; channel < 4; ++channel) {
      Input input = samples[(next + static_cast<std::size_t>(channel) * 17) % samples.size()];
      benchmark::DoNotOptimize(Update(channel, input));
    }
    next = (next + 1) % samples.size();
  }
  state.counters["completed_per_frame"] = benchmark::Counter(g_completed, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_GestureUpdate4Channels);

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
