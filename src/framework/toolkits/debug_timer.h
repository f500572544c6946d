#pragma once
// The debug timer: a 64-bit tick clock over the OS tick with five counters,
// the display-rate constants, and seconds turned into 1200 Hz game-clock
// ticks with a fractional carry.
#include <cstdint>

namespace TULM::DebugTools {

inline constexpr float TI_FIELDS_PER_SEC = 59.94f;
inline constexpr float TI_FRAMES_PER_SEC = TI_FIELDS_PER_SEC;
inline constexpr float TI_SECONDS_PER_FIELD = 1.0f / TI_FIELDS_PER_SEC;
inline constexpr float TI_SECONDS_PER_FRAME = TI_SECONDS_PER_FIELD;
inline constexpr float TI_SECONDS_PER_FRAME_2 = 1.0f / (TI_FIELDS_PER_SEC * 2.0f);
inline constexpr float TI_TICKS_PER_FRAME = 1200.0f / TI_FIELDS_PER_SEC;
inline constexpr int TI_NUM_COUNTERS = 5;

void TI_vInitOnce();
// Ticks since TI_vInitOnce; keeps increasing across a wrap of the OS tick.
std::int64_t TI_sRead();
void TI_vResetCounter(int counter);
// b - a in unsigned 32-bit arithmetic (correct across one wrap).
std::uint32_t GetCycleDifference(std::uint32_t a, std::uint32_t b);
void TI_vUpdateTickCounterAndCarryOver(float seconds, std::uint32_t& ticks, float& carry);

}  // namespace TULM::DebugTools
