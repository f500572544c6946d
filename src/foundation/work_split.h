#pragma once
// The host time the game spends in a few kinds of work each frame (the
// physics step, the character proxies, animation, bone modifiers, the
// environment queries and the occlusion tests), on the host's steady clock,
// for the run's summary. A part timed inside another is taken out of the
// outer one, so the parts never count a nanosecond twice. Only the thread
// that opened the split is timed; timing never changes what is computed.
#include <atomic>
#include <cstdint>

namespace TULM::Common::WorkSplit {

enum class Part : std::uint8_t { Physics, Proxies, Animation, BoneMods, Environment, Occlusion };
inline constexpr int kParts = 6;
extern const char* const kPartNames[kParts];

// Starts timing on the calling thread (the game's main thread).
void Open();

// Set by Open: until then a scope costs one load, so the many small tests
// that open one (a proxy's update, an occlusion test) pay nothing for it in
// runs that never print their summary.
inline std::atomic<bool> gOpened{false};

// Times its part from construction to destruction.
class Scope {
 public:
  explicit Scope(Part part) : m_timed(gOpened.load(std::memory_order_relaxed) && Begin(part)) {}
  ~Scope() {
    if (m_timed) End();
  }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

 private:
  static bool Begin(Part part);
  static void End();
  bool m_timed;
};

// Ends a frame: its times join the run's totals.
void EndFrame();
std::uint32_t Frames();
// The mean host milliseconds a frame of the part over the frames ended.
double MeanMs(Part part);

}  // namespace TULM::Common::WorkSplit
