#pragma once
// A lip-sync loading buffer of the voice-over stream manager: the facial
// animation bank that a priming stream carries would land here. The sound
// library does not hand these blocks over yet, so a buffer is never reserved
// and stays empty; a line asking for lip sync flaps its speaker's jaw
// instead.
#include <cstdint>

namespace TULM::Modules {

class FaceAnimationLoadingBuffer {
 public:
  enum State : std::int32_t { e_Empty = 0, e_Priming = 1, e_Loaded = 2, e_Playing = 3, e_Blending = 4, e_Unload = 5 };

  void Update(float) {}
  void Reset() { m_state = e_Empty; m_timer = 0.0f; }
  bool IsAnimating() const { return m_state == e_Playing || m_state == e_Blending; }

  State m_state = e_Empty;
  float m_timer = 0.0f;
};

}  // namespace TULM::Modules
