#pragma once
// The host time the game spends in a few kinds of work each frame (the
// physics step, the character proxies, animation, bone modifiers, the
// environment queries and the occlusion tests), on the host's steady clock,
// for the run's summary. A part timed inside another is taken out of the
// outer one, so the parts never count a nanosecond twice. Only the thread
// that opened the split is timed; timing never changes what is computed.
#include <cstdint>

namespace TULM::Common::WorkSplit {

enum class Part : std::uint8_t { Physics, Proxies, Animation, BoneMods, Environment, Occlusion };
inline constexpr int kParts = 6;
extern const char* const kPartNames[kParts];

// Starts timing on the calling thread (the game's main thread).
void Open();

// Times its part from construction to destruction.
class Scope {
 public:
  explicit Scope(Part part);
  ~Scope();
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  bool m_timed;
};

// Ends a frame: its times join the run's totals.
void EndFrame();
std::uint32_t Frames();
// The mean host milliseconds a frame of the part over the frames ended.
double MeanMs(Part part);

}  // namespace TULM::Common::WorkSplit
