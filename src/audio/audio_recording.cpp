#include "audio/audio_recording.h"

#include <cstdio>

#include "console/os.h"

namespace TULM::Audio {
namespace {
AudioCall s_calls[AudioRecording::kCapacity];
std::size_t s_count = 0;
std::size_t s_dropped = 0;

// The game's sound, stream and music requests as they come, one line each,
// so a headless run shows what it asked to hear. Per-frame requests
// (positions, volumes, listeners) stay out of the log.
void LogEvent(AudioOp op, std::uint32_t id, std::uint32_t value, const char* text) {
  const char* name = text != nullptr ? text : "";
  switch (op) {
    case AudioOp::SoundPlay:
      OSReport("audio: play sound %08X \"%s\"\n", id, name);
      break;
    case AudioOp::SoundStop:
      OSReport("audio: stop sound handle %08X\n", id);
      break;
    case AudioOp::StreamPrime:
      OSReport("audio: prime stream \"%s\" category %u priority %u\n", name, id, value);
      break;
    case AudioOp::StreamPlay:
      // The text tells the two Play calls apart: starting by file name passes one, starting a
      // primed handle does not.
      if (text != nullptr) {
        OSReport("audio: play stream \"%s\" category %u priority %u\n", name, id, value);
      } else {
        OSReport("audio: play stream handle %08X\n", id);
      }
      break;
    case AudioOp::StreamStop:
      OSReport("audio: stop stream handle %08X\n", id);
      break;
    case AudioOp::MusicPrime:
      OSReport("music: prime \"%s\"\n", name);
      break;
    case AudioOp::MusicEvent:
      if (text != nullptr && text[0] != '\0') {
        OSReport("music: event \"%s\"\n", name);
      } else {
        OSReport("music: event %u\n", value);
      }
      break;
    case AudioOp::MusicStopAll:
      OSReport("music: stop all\n");
      break;
    default:
      break;
  }
}
}  // namespace

void AudioRecording::Record(AudioOp op, std::uint32_t id, std::uint32_t value, const char* text, float x, float y,
                            float z) {
  LogEvent(op, id, value, text);
  // The oldest calls are the ones kept: request 257 raises only the dropped count, though it has
  // already been logged above.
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

// An index out of range yields entry 0, even when nothing is kept, so compare with Count() first.
const AudioCall& AudioRecording::At(std::size_t index) { return s_calls[index < s_count ? index : 0]; }

std::size_t AudioRecording::CountOf(AudioOp op) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < s_count; ++i) n += s_calls[i].op == op ? 1 : 0;
  return n;
}

AudioStandIn& AudioStandIn::Get() {
  static AudioStandIn s_standIn;
  return s_standIn;
}

// Assigns over the one static object, so references from Get() stay valid and see the defaults.
void AudioStandIn::Reset() { Get() = AudioStandIn(); }

void AudioStandIn::ReportSound(std::uint32_t handle, TrackCallbackReason reason) {
  AudioStandIn& s = Get();
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (s.soundStatus[i] != nullptr) s.soundStatus[i](handle, reason, s.soundStatusUser[i]);
  }
}

void AudioStandIn::ReportStream(std::uint32_t handle, std::int32_t status) {
  AudioStandIn& s = Get();
  for (const StreamCallbackEntry& e : s.streamCallbacks) {
    // Unused entries have handle 0, so a zero handle must not match. The loop ends after the call,
    // because a stream started inside the callback may shift the entries.
    if (handle != 0 && e.handle == handle && e.callback != nullptr) {
      e.callback(handle, status, e.userData);
      break;
    }
  }
  for (std::size_t i = 0; i < kSlots; ++i) {
    if (s.streamStatus[i] != nullptr) s.streamStatus[i](handle, status, s.streamStatusUser[i]);
  }
}

std::size_t AudioStandIn::NumSoundStatusCallbacks() {
  std::size_t n = 0;
  for (auto cb : Get().soundStatus) n += cb != nullptr ? 1 : 0;
  return n;
}

std::size_t AudioStandIn::NumStreamStatusCallbacks() {
  std::size_t n = 0;
  for (auto cb : Get().streamStatus) n += cb != nullptr ? 1 : 0;
  return n;
}

// Only the counters are reset; old entries stay in the array until new calls overwrite them.
void AudioRecording::Clear() {
  s_count = 0;
  s_dropped = 0;
}

}  // namespace TULM::Audio
