// qmtool audio: "sample DIR" writes sample audio resource images, each behind
// a kind byte (0 configuration, 1 mix, 2 stream bank, 3 music project,
// 4 Vellor object, 5 DSP effect): the seeds in fuzz/corpus/audio_headers.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "qmtool/command.h"
#include "writers/audio_asset_writer.h"

namespace {

// Builds sample audio resource descriptions in memory, runs each through its writer and saves the
// results as small files in a given directory. RunAudio accepts just the sample form and passes
// the directory to Sample. Sample prepares the images before the first write, then puts the kind
// byte in front of each and stops at the first file that cannot be written.
constexpr const char* kCmd = "audio";
namespace W = quillmoor::writers;

int Sample(const char* dir) {
  struct File {
    const char* name;
    std::uint8_t kind;
    std::vector<std::uint8_t> bytes;
  };
  W::AudioConfigContents config;
  config.mixCategories = {{"music", "group", "master"}, {"sfx", "", "master"}};
  config.banks = {{"weapons", 4096, 2}};
  // Copied once the categories and banks are filled in, so the damaged description differs from
  // the good one in its count override alone: 1000 against two real categories.
  W::AudioConfigContents configDamaged = config;
  configDamaged.categoryCountOverride = 1000;
  W::AudioMixContents mix;
  mix.channels = {W::AudioMixChannelDesc{0x1234}, W::AudioMixChannelDesc{0x5678, 0.5f}};
  W::AudioMixContents mixDamaged = mix;
  mixDamaged.countOverride = 99;
  W::AudioStreamBankContents bank;
  W::AudioStreamDesc a;
  a.id = TULM::Common::guid128_t(0, 0, 0, 1);
  a.name = "speech_01";
  W::AudioStreamDesc b;
  b.id = TULM::Common::guid128_t(0, 0, 0, 2);
  b.name = "a_stream_name_of_seventeen";
  b.subtitleEntries = 2;
  bank.streams = {a, b};
  W::MusicProjectContents music;
  music.mapFile = {1, 2, 3, 4};
  music.nameFile = {5, 6};
  music.musicStreamName = "theme";
  W::VellorObjectContents vellor;
  vellor.data = {9, 9, 9};
  W::DspEffectContents dsp;
  dsp.data = {7, 7};
  const std::vector<File> files = {
      {"config.bin", 0, W::WriteAudioConfig(config)},
      {"config_damaged.bin", 0, W::WriteAudioConfig(configDamaged)},
      {"mix.bin", 1, W::WriteAudioMix(mix)},                 {"mix_damaged.bin", 1, W::WriteAudioMix(mixDamaged)},
      {"streams.bin", 2, W::WriteAudioStreamBank(bank)},     {"music.bin", 3, W::WriteMusicProject(music)},
      {"vellor.bin", 4, W::WriteVellorObject(vellor)},       {"dsp.bin", 5, W::WriteDspEffect(dsp)},
  };
  for (const File& f : files) {
    // The kind byte goes first and the writer's bytes follow unchanged, so a file is one byte
    // longer than its image; dsp.bin starts with 5.
    std::vector<std::uint8_t> bytes = {f.kind};
    bytes.insert(bytes.end(), f.bytes.begin(), f.bytes.end());
    const std::string path = std::string(dir) + "/" + f.name;
    // Files written before a failure stay in the directory.
    if (!qmtool::WriteFile(kCmd, path.c_str(), bytes.data(), bytes.size())) return 1;
    std::printf("%s: %zu bytes\n", path.c_str(), bytes.size());
  }
  return 0;
}

int RunAudio(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "sample") == 0) return Sample(argv[2]);
  return qmtool::Fail(kCmd, "usage: audio sample DIR");
}

// RunAudio is local to this file, so callers elsewhere reach it through the pointer stored here.
qmtool::Command audio{"audio", "sample DIR", "write sample audio resource images", &RunAudio};

}  // namespace
