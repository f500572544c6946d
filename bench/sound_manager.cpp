// The sound manager's Update of a busy scene: 256 looped positional sounds
// (eight scripts of 32 each, with doppler) around four listeners that turn
// and move every frame, so every instance is placed against every listener,
// attenuated, panned and handed to the sequencer, whose performances steal
// the voices they lack. Beside it OpenAL Soft, on a loopback device, doing
// what a game on OpenAL would do each frame for the same scene: the
// listener, then the positions and gains of 256 playing sources, four
// times, once per listener. The goal: the update under 1% of the 33.37 ms
// frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "audio/audio_system.h"
#include "audio/microphone_manager.h"
#include "audio/sound_manager.h"
#include "audio/track.h"
#include "console/ax.h"
#include "console/host.h"
#include "console/os.h"
#include "engine/core/vector.h"
#include "writers/sound_bank_asset_writer.h"
#include "writers/sound_bank_writer.h"

#if defined(QUILLMOOR_HAVE_OPENAL)
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#endif

namespace {

namespace W = quillmoor::writers;
using namespace TULM::Audio;

constexpr unsigned kSounds = 256;
constexpr unsigned kScripts = 8;
constexpr unsigned kListeners = 4;
constexpr float kFrameSeconds = 1001.0f / 30000.0f;

// Where sound i sits: rings of 32 around the origin, 5 to 40 units out.
void SoundPosition(unsigned i, float out[3]) {
  const float angle = 6.2831853f * static_cast<float>(i % 32) / 32.0f;
  const float radius = 5.0f + 5.0f * static_cast<float>(i / 32);
  out[0] = radius * std::cos(angle);
  out[1] = 0.5f * static_cast<float>(i % 3);
  out[2] = radius * std::sin(angle);
}

// Listener l at frame f: spread around the scene, each turning a little a frame.
void ListenerPose(unsigned l, unsigned f, float position[3], float& yaw) {
  const float base = 1.5707964f * static_cast<float>(l);
  position[0] = 8.0f * std::cos(base) + 0.05f * static_cast<float>(f % 64);
  position[1] = 1.7f;
  position[2] = 8.0f * std::sin(base);
  yaw = base + 0.02f * static_cast<float>(f % 314);
}

// The audio system's memory from the C library.
class CLibraryAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    const KZ::Allocator::TagRequest r = KZ::Allocator::ReadTagList(tags, 16);
    return std::aligned_alloc(r.alignment, (size + r.alignment - 1) / r.alignment * r.alignment);
  }
  void Free(void* p, std::size_t) override { std::free(p); }
  int AddRef() override { return 1; }
  int Release() override { return 1; }
};

// Bank images live where the game loads them: console memory.
void* ArenaCopy(const std::vector<std::uint8_t>& bytes) {
  auto hi = reinterpret_cast<std::uintptr_t>(OSGetMEM2ArenaHi());
  hi = (hi - bytes.size()) & ~std::uintptr_t{31};
  OSSetMEM2ArenaHi(reinterpret_cast<void*>(hi));
  std::memcpy(reinterpret_cast<void*>(hi), bytes.data(), bytes.size());
  return reinterpret_cast<void*>(hi);
}

std::vector<std::uint8_t> SceneBank() {
  W::SoundBankDesc bank;
  for (unsigned p = 0; p < kScripts; ++p) {
    W::SoundTimbreDesc t;
    std::vector<std::int16_t> tone(3200);
    for (std::size_t k = 0; k < tone.size(); ++k)
      tone[k] = static_cast<std::int16_t>(8000.0 * std::sin(6.2831853 * (110.0 + 20.0 * p) * static_cast<double>(k) / 32000.0));
    t.channels = {tone};
    t.rendermode = 0x0004;  // main-processor voices
    bank.patches.push_back(W::SoundPatchDesc{{t}});
  }
  W::SoundBankAssetDesc d;
  W::SessionInstrumentDesc ins;
  ins.id = 0x100;
  for (unsigned p = 0; p < kScripts; ++p) ins.tones.push_back({static_cast<int>(p), 1.0f});
  d.banks = {{{ins}}};
  for (unsigned s = 0; s < kScripts; ++s) {
    W::SessionEmitterDesc e;
    e.name = "scene_loop_" + std::to_string(s);
    e.instrument = 0x100;
    e.flags = EmitterFlags::kPositional | EmitterFlags::kDoppler;
    e.radius = 60.0f;
    e.polyMax = kSounds / kScripts;
    e.trackFlags = TrackFlags::kLooped;
    // Key-on of tone s, then hold for a second before the loop's end.
    e.variations = {{W::SessionCommandDesc{0, 2, static_cast<std::int8_t>(s), 100}, W::SessionCommandDesc{1000, 1, 0, 0}}};
    d.emitters.push_back(e);
  }
  d.bankImage = W::WriteSoundBank(bank);
  return W::WriteSoundBankAsset(d);
}

struct Scene {
  CLibraryAllocator allocator;
  std::uint32_t mics[kListeners] = {};
  std::uint32_t bank = 0;
  std::uint32_t now = 1000;
  unsigned frame = 0;

  Scene() {
    console::host::SetClockMode(console::host::ClockMode::Virtual);
    console::host::SetAudioSink("none");
    SystemOpts options;
    if (!System::Init(&allocator, options, false)) std::abort();
    const std::vector<std::uint8_t> asset = SceneBank();
    BankLoadOpts load;
    bank = SoundManager::LoadBank(ArenaCopy(asset), static_cast<std::uint32_t>(asset.size()), load);
    if (bank == 0) std::abort();
    for (std::uint32_t& mic : mics)
      if (!MicrophoneManager::GetActiveMicrophone(mic)) std::abort();
    PlaceListeners();
    for (unsigned i = 0; i < kSounds; ++i) {
      const std::string name = "scene_loop_" + std::to_string(i % kScripts);
      const std::uint32_t h = SoundManager::Play(name.c_str(), PlaybackOpts{});
      float p[3];
      SoundPosition(i, p);
      if (h == 0 || !SoundManager::SetPosition(h, ZwV3d{p[0], p[1], p[2]})) std::abort();
    }
    // Let every performance start before the measured frames.
    for (int f = 0; f < 4; ++f) {
      now += 33;
      System::Update(now);
    }
  }
  ~Scene() {
    SoundManager::UnloadBank(bank);
    System::Shutdown();
  }

  void PlaceListeners() {
    for (unsigned l = 0; l < kListeners; ++l) {
      float p[3], yaw;
      ListenerPose(l, frame, p, yaw);
      AMicrophoneManager::GetSingletonPtr()->SetPosition(mics[l], ZwV3d{p[0], p[1], p[2]}, ZwV3d{0, yaw, 0}, 1.0f);
    }
  }

  // One game frame: the camera moves, the sound manager updates.
  void Frame() {
    ++frame;
    PlaceListeners();
    ASoundManager::GetSingletonPtr()->Update(kFrameSeconds);
  }
};

void BM_SoundManagerUpdate(benchmark::State& state) {
  Scene scene;
  for (auto _ : state) scene.Frame();
  ASoundManager* sounds = ASoundManager::GetSingletonPtr();
  unsigned performing = 0;
  for (unsigned i = 0; i < kSounds; ++i) {
    const EmitterInstance* inst = sounds->GetEmitterInstance(static_cast<unsigned char>(i));
    performing += inst != nullptr && inst->pPerformance != nullptr ? 1 : 0;
  }
  state.counters["instances"] = static_cast<double>(sounds->NumUsedEntries());
  state.counters["performances"] = static_cast<double>(performing);
}
BENCHMARK(BM_SoundManagerUpdate)->Unit(benchmark::kMicrosecond);

#if defined(QUILLMOOR_HAVE_OPENAL)
// OpenAL Soft rendering into memory (no sound device needed), 256 mono
// sources playing a looped tone.
struct OpenAlScene {
  ALCdevice* device = nullptr;
  ALCcontext* context = nullptr;
  ALuint buffer = 0;
  ALuint sources[kSounds] = {};
  unsigned frame = 0;
  bool ok = false;

  OpenAlScene() {
    auto openLoopback = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    if (openLoopback == nullptr) return;
    device = openLoopback(nullptr);
    if (device == nullptr) return;
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_FLOAT_SOFT,
                            ALC_FREQUENCY, 32000, ALC_MONO_SOURCES, static_cast<ALCint>(kSounds), 0};
    context = alcCreateContext(device, attrs);
    if (context == nullptr || alcMakeContextCurrent(context) != ALC_TRUE) return;
    std::vector<std::int16_t> tone(3200);
    for (std::size_t k = 0; k < tone.size(); ++k)
      tone[k] = static_cast<std::int16_t>(8000.0 * std::sin(6.2831853 * 110.0 * static_cast<double>(k) / 32000.0));
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), static_cast<ALsizei>(tone.size() * 2), 32000);
    alGenSources(static_cast<ALsizei>(kSounds), sources);
    if (alGetError() != AL_NO_ERROR) return;
    for (ALuint s : sources) {
      alSourcei(s, AL_BUFFER, static_cast<ALint>(buffer));
      alSourcei(s, AL_LOOPING, AL_TRUE);
      alSourcef(s, AL_REFERENCE_DISTANCE, 5.0f);
      alSourcef(s, AL_MAX_DISTANCE, 60.0f);
    }
    alSourcePlayv(static_cast<ALsizei>(kSounds), sources);
    ok = alGetError() == AL_NO_ERROR;
  }
  ~OpenAlScene() {
    if (context != nullptr) {
      alSourceStopv(static_cast<ALsizei>(kSounds), sources);
      alDeleteSources(static_cast<ALsizei>(kSounds), sources);
      alDeleteBuffers(1, &buffer);
      alcMakeContextCurrent(nullptr);
      alcDestroyContext(context);
    }
    if (device != nullptr) alcCloseDevice(device);
  }

  // One game frame: per listener, its pose and then every source's
  // position and gain relative to it, the updates batched per pass.
  void Frame() {
    ++frame;
    for (unsigned l = 0; l < kListeners; ++l) {
      float p[3], yaw;
      ListenerPose(l, frame, p, yaw);
      alcSuspendContext(context);
      alListenerfv(AL_POSITION, p);
      const ALfloat orientation[6] = {std::sin(yaw), 0.0f, -std::cos(yaw), 0.0f, 1.0f, 0.0f};
      alListenerfv(AL_ORIENTATION, orientation);
      for (unsigned i = 0; i < kSounds; ++i) {
        float s[3];
        SoundPosition(i, s);
        const float dx = s[0] - p[0], dy = s[1] - p[1], dz = s[2] - p[2];
        const float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        alSourcefv(sources[i], AL_POSITION, s);
        alSourcef(sources[i], AL_GAIN, distance < 60.0f ? 1.0f - distance / 60.0f : 0.0f);
      }
      alcProcessContext(context);
    }
  }
};

void BM_OpenAlSources(benchmark::State& state) {
  OpenAlScene scene;
  if (!scene.ok) {
    state.SkipWithError("OpenAL Soft's loopback device is not available");
    return;
  }
  for (auto _ : state) scene.Frame();
}
BENCHMARK(BM_OpenAlSources)->Unit(benchmark::kMicrosecond);
#endif

// The console's frame at 29.97 Hz, 33.37 ms, as a row to compare against.
void BM_ConsoleFrame(benchmark::State& state) {
  for (auto _ : state) state.SetIterationTime(1001.0 / 30000.0);
}
BENCHMARK(BM_ConsoleFrame)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
