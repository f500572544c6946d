#include "audio/audio_recording.h"

#include <cstdio>

namespace TULM::Audio {
namespace {
AudioCall s_calls[AudioRecording::kCapacity];
std::size_t s_count = 0;
std::size_t s_dropped = 0;
}  // namespace

void AudioRecording::Record(AudioOp op, std::uint32_t id, std::uint32_t value, const char* text, float x, float y,
                            float z) {
  if (s_count == kCapacity) {
    ++s_dropped;
    return;
  }
  AudioCall& call = s_calls[s_count++];
  call.op = op;
  call.id = id;
  call.value = value;
  call.vector[0] = x;
  call.vector[1] = y;
  call.vector[2] = z;
  std::snprintf(call.text, sizeof call.text, "%s", text != nullptr ? text : "");
}

std::size_t AudioRecording::Count() { return s_count; }

std::size_t AudioRecording::Dropped() { return s_dropped; }

const AudioCall& AudioRecording::At(std::size_t index) { return s_calls[index < s_count ? index : 0]; }

std::size_t AudioRecording::CountOf(AudioOp op) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s_count; ++i) n += s_calls[i].op == op ? 1 : 0;
  return n;
}

void AudioRecording::Clear() {
  s_count = 0;
  s_dropped = 0;
}

}  // namespace TULM::Audio
