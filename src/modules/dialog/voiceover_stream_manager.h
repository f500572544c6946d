#pragma once
// The voice-over side that chatter asks: the status callback handed with a
// line, and whether chatter must yield to a face-to-face conversation. No
// voice-over stream plays yet, so nobody holds status callbacks.
#include <cstdint>

namespace TULM::Modules {

class VoiceoverStatusCallbackFunctor {
 public:
  using Fn = void (*)(std::uint32_t handle, std::int32_t status, void* data);

  VoiceoverStatusCallbackFunctor(Fn fn = nullptr, void* data = nullptr) : m_fn(fn), m_data(data) {}
  // Forgets every status callback registered with this user data.
  static void ClearCallbacks(void*) {}

  Fn m_fn;
  void* m_data;
};

class VoiceoverStreamManager {
 public:
  // While the first player is in a face-to-face conversation (its behaviour
  // flag 37) or one ended less than 2000 ms ago, chatter without the bits
  // 0x2, 0x4 and 0x8 yields.
  static bool ShouldSuppressChatterDueToF2F(std::uint32_t flags);
  // A face-to-face conversation ended at this simulation time.
  static void NoteF2FEnded(std::uint32_t simTimeMs);
  static void RemoveAnyStatusCallbacks(void*) {}
  // Stops every playing voice-over stream; none plays yet, so the calls
  // are only counted.
  static void StopAllInstances() { ++s_stopAllCount; }
  static inline int s_stopAllCount = 0;

 private:
  static inline bool s_f2fEnded = false;
  static inline std::uint32_t s_f2fEndTimeMs = 0;
};

}  // namespace TULM::Modules
