#pragma once
// 16-bit PCM RIFF WAVE files: the material the sound writers take in and
// the renders the tools write out.
#include <cstdint>
#include <string>
#include <vector>

namespace quillmoor::writers {

struct WavData {
  int samplerate = 0;
  std::vector<std::vector<std::int16_t>> channels;
};

// False with a message for anything but 16-bit PCM with 1 to 6 channels.
bool ParseWav(const std::vector<std::uint8_t>& bytes, WavData* out, std::string* error);
std::vector<std::uint8_t> WriteWav(const WavData& wav);

}  // namespace quillmoor::writers
