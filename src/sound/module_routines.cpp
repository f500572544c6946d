// The 40 component routines of module programs. Each takes its state inside
// the instance record and returns its output; states are read and written
// big-endian through bounded views, so a damaged state reads zeros instead
// of leaving the record.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "sound/module_bank_internal.h"

namespace M = snd_module;
using M::View;

namespace {

// Half away from zero, with values beyond the 32-bit range held at its ends
// and NaN read as 0.
std::int32_t Round(float x) {
  // NaN is the one float value that does not equal itself, so it is caught here before the range
  // tests, which it would pass through as false.
  if (!(x == x)) return 0;
  // 2147483520 is the largest float below 2^31. A value that gets past both range tests therefore
  // fits a 32-bit integer; 3e9 is returned as 2147483647.
  if (x >= 2147483520.0f) return 2147483647;
  if (x <= -2147483648.0f) return -2147483647 - 1;
  return SNDI_ftoiround(x);
}

std::int32_t Clip(std::int32_t v, std::int32_t lo, std::int32_t hi) { return SNDI_clipint32(v, lo, hi); }

// Keeps the low 32 bits of a 64-bit result. Callers compute in 64 bits first, so overflow wraps
// instead of being undefined signed arithmetic: 2147483647 + 1 comes out as -2147483648.
std::int32_t Wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

std::uint32_t Random() { return iSNDrandom(); }

// ---------------------------------------------------------------------------
// Registry states.

std::int32_t UpdateClassDestructor(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  // The trigger is read and then cleared, so one firing is reported to one run of the routine and
  // the next run returns 0 unless it was set again.
  const std::int32_t t = v.I(M::kDestructorTriggered);
  v.SetI(M::kDestructorTriggered, 0);
  return t;
}

std::int32_t UpdateClassData(OvrsContext& c, std::uint32_t s) { return M::StateView(c, s).I(M::kClassDataValues); }

std::int32_t UpdateGlobalVariable(OvrsContext& c, std::uint32_t s) {
  return M::StateView(c, s).I(M::kGlobalStateValue);
}

std::int32_t UpdateCreate(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  // Word 0 is a pulse: it is handed out once and zeroed, so later runs return 0 unless something
  // sets it again.
  const std::int32_t t = v.I(0);
  v.SetI(0, 0);
  return t;
}

std::int32_t UpdateDestroy(OvrsContext& c, std::uint32_t s) {
  if (M::StateView(c, s).I(M::kDestroyTriggered) == 0 || c.instance == nullptr) return 0;
  // Destroying the instance frees the record the state lies in, so nothing may be read from or
  // written to the state after this call.
  SNDOVRSI_destroyinstance(c.instance);
  return 0;
}

// Parameters clamped to their descriptors into `out` when clamping is on.
void ClampedParameters(const View& v, std::uint32_t clampAt, std::uint32_t paramsAt, std::uint32_t n, bool clamp,
                       std::uint8_t* out) {
  // Limits are 8-byte pairs (low, high) and parameters are 4-byte words. The caller's buffer must
  // hold 4 * n bytes, and the words are written big-endian like the state they come from.
  for (std::uint32_t i = 0; i < n; ++i) {
    std::int32_t p = v.I(paramsAt + 4 * i);
    if (clamp) p = Clip(p, v.I(clampAt + 8 * i), v.I(clampAt + 8 * i + 4));
    M::Put32(out + 4 * i, static_cast<std::uint32_t>(p));
  }
}

std::int32_t CallFunction(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const bool clamp = v.U8(8) != 0;
  const std::uint32_t n = v.U8(9);
  // The limit pairs are present only when clamping is on, so the trigger word moves with them.
  // With two parameters and clamping it sits at 12 + 16 = 28 and the parameters start at 32;
  // without clamping they are at 12 and 16.
  const std::uint32_t inputs = 12 + (clamp ? 8 * n : 0);
  // The count is one byte, so 255 words is the largest set that can be copied here.
  std::uint8_t params[4 * 255];
  ClampedParameters(v, 12, inputs + 4, n, clamp, params);
  OvrsHandle* h = c.bank != nullptr ? M::HandleOf(c.bank, static_cast<std::uint32_t>(v.I(0))) : nullptr;
  // The trigger is tested but not cleared here, so the call is repeated on each run for as long as
  // the word stays non-zero.
  if (v.I(inputs) != 0 && h != nullptr) Ulbo::Function::CallFast(&h->function, params);
  return 0;
}

// ---------------------------------------------------------------------------
// Counting, random choice and triggers.

std::int32_t Counter(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t min = v.I(0), max = v.I(4), input = v.I(20);
  // An input inside the limits overrides the count and is returned directly; the stored count is
  // left as it was.
  if (input >= min && input <= max) return input;
  std::int32_t value = v.I(8);
  if (v.I(16) > 0) {
    // Passing one end jumps to the other end and drops the excess. With limits 1 to 4, a count of
    // 4 and a step of 2, the sum 6 is above 4 and the count becomes 1. A negative step works the
    // same way towards the maximum.
    value = Wrap(std::int64_t{value} + v.I(12));
    if (value > max) value = min;
    else if (value < min) value = max;
    v.SetI(8, value);
  }
  return value;
}

std::int32_t RandomPick(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  // The pick is the base in word 0 plus a remainder below the range: base 10 and range 5 give 10
  // to 14. The result is stored so that runs without a trigger repeat it.
  const std::int32_t range = v.I(4);
  // A range of 0 or less has nothing to pick from: the output stays.
  if (v.I(12) != 0 && range > 0)
    v.SetI(8, Wrap(std::int64_t{v.I(0)} + Random() % static_cast<std::uint32_t>(range)));
  return v.I(8);
}

std::int32_t RandomShuffle(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  // The trigger follows a set of variable length, so its offset is itself stored in the state.
  // Without a trigger the previous result is returned.
  if (v.I(v.U16(0)) == 0) return v.I(12);
  const std::uint32_t width = v.U8(2) == 2 ? 2 : 1;
  // Is 1 for the first pick of a new round and 0 otherwise; it shortens the choice by the last
  // entry.
  const std::int32_t avoid = v.S8(3);
  const std::uint32_t index = v.U16(8), range = v.U16(10);
  auto entry = [&](std::uint32_t i) -> std::uint32_t { return width == 2 ? v.U16(16 + 2 * i) : v.U8(16 + i); };
  auto set = [&](std::uint32_t i, std::uint32_t e) {
    if (width == 2) v.SetU16(16 + 2 * i, static_cast<std::uint16_t>(e));
    else v.SetU8(16 + i, static_cast<std::uint8_t>(e));
  };
  // With nothing left to choose among, the next number of the set is taken.
  const std::int64_t modulus = std::int64_t{range} - index - avoid;
  // Entries before index have been used in this round, so the choice runs from index upwards. With
  // range 4, index 0 and avoid 1, the modulus is 3 and j is 0 to 2.
  const std::uint32_t j = modulus > 0 ? index + Random() % static_cast<std::uint32_t>(modulus) : index;
  // The picked entry is swapped into position index, which moves it among the used ones while the
  // unused entry takes its place. Each number thus comes up once per round.
  const std::uint32_t picked = entry(j);
  set(j, entry(index));
  set(index, picked);
  v.SetI(12, Wrap(std::int64_t{picked} + v.I(4)));
  std::uint32_t next = index + 1;
  if (next >= range) {
    next = 0;
    // The round's final pick stays in the last position. Excluding that position from the next
    // first pick keeps the same number from coming twice in a row across rounds, provided the
    // range is above 1.
    v.SetU8(3, 1);
  } else {
    v.SetU8(3, 0);
  }
  v.SetU16(8, static_cast<std::uint16_t>(next));
  return v.I(12);
}

// A TABLE's entry i (of its entry size, signed), the last one for i past the end.
std::int32_t TableEntry(const View& t, std::int64_t i) {
  // An empty table gives 0 before the index is clamped; otherwise count - 1 would be an index of
  // -1.
  const std::uint32_t count = t.U16(2);
  if (count == 0) return 0;
  if (i < 0) i = 0;
  if (i >= count) i = count - 1;
  // Entries start after a 16-byte header and are 4, 2 or 1 bytes wide; a size other than 4 or 2 is
  // treated as 1, both here and in the switch below.
  const auto at = static_cast<std::uint32_t>(16 + i * (t.U8(0) == 4 ? 4 : t.U8(0) == 2 ? 2 : 1));
  switch (t.U8(0)) {
    case 4: return t.I(at);
    case 2: return t.S16(at);
    default: return t.S8(at);
  }
}

std::int32_t RandomWeighted(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  if (v.I(16) != 0) {
    const View table = M::BankView(c, static_cast<std::uint32_t>(v.I(0)));
    // Weights are signed byte percentages, and the first entry whose running sum exceeds r is
    // chosen. For weights 50, 30, 20 and r = 79 the sums are 50 and then 80, so entry 1 wins.
    const std::int32_t r = static_cast<std::int32_t>(Random() % 100);
    std::int32_t sum = 0;
    const std::int32_t range = v.I(8);
    for (std::int32_t i = 0; i < range && i < table.U16(2); ++i) {
      sum += table.S8(16 + static_cast<std::uint32_t>(i));
      if (r < sum) {
        // Reached only when a weight covers r. If the weights add up to less than 100, a larger r
        // leaves the earlier result in place.
        v.SetI(12, Wrap(std::int64_t{v.I(4)} + i));
        break;
      }
    }
  }
  return v.I(12);
}

std::int32_t RangeTrig(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t input = v.I(20);
  const bool inside = input >= v.I(0) && input <= v.I(4);
  // Fires once on entry and then latches. With a firing range of 10 to 20 and a re-arming range of
  // 0 to 5, input 12 returns 1, 13 returns 0, 8 changes nothing, 3 re-arms, and the next 12 fires
  // again.
  if (inside && v.S8(16) == 0) {
    v.SetU8(16, 1);
    v.SetU8(17, 1);
    return 1;
  }
  v.SetU8(17, 0);
  // Firing has priority where the two ranges overlap: an input inside the firing range cannot
  // re-arm the latch.
  if (!inside && input >= v.I(8) && input <= v.I(12)) v.SetU8(16, 0);
  return 0;
}

std::int32_t DelayTrig(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  // A trigger starts the timer at 0 and also restarts one that is running, so a trigger held on
  // keeps a positive delay from running out.
  if (v.I(8) != 0) v.SetF(0, 0.0f);
  const float elapsed = v.F(0);
  if (elapsed >= 0.0f) {
    // The test comes before the time is advanced. A delay of 0 fires in the run that was
    // triggered; with a period of 10 and a delay of 25, the runs see 0, 10, 20 and 30, and the
    // fourth fires.
    if (elapsed >= static_cast<float>(v.I(12))) {
      v.SetU8(4, 1);
      // A negative time means idle, which keeps the trigger from firing again until it is
      // restarted.
      v.SetF(0, -1.0f);
      return 1;
    }
    v.SetF(0, elapsed + gVariableTimerPeriod);
  }
  v.SetU8(4, 0);
  return 0;
}

std::int32_t StateGen(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::uint32_t inputs = v.U16(0);
  for (std::int32_t i = 0; i < v.S8(2); ++i) {
    // The first non-zero input wins, so lower positions have priority. With no input set, the last
    // chosen value in word 4 is kept.
    if (v.I(inputs + 4 * static_cast<std::uint32_t>(i)) != 0) {
      v.SetI(4, v.I(8 + 4 * static_cast<std::uint32_t>(i)));
      break;
    }
  }
  return v.I(4);
}

std::int32_t Merge(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  // A logical OR over the inputs: any non-zero word yields 1, whatever its value, and a count of
  // zero yields 0.
  for (std::uint32_t i = 0; i < v.U8(0); ++i)
    if (v.I(4 + 4 * i) != 0) return 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Envelopes, tables, delay lines.

void ProgramSegment(const View& v, std::uint32_t segment) {
  // Segments are pairs of duration and target. The step is measured from the current value, so a
  // segment starts where the last one left off: from 0 to 100 over 50 with a period of 10, it is
  // 20 per tick.
  const float duration = v.F(24 + 8 * segment);
  const float target = v.F(28 + 8 * segment);
  v.SetF(4, duration);
  // A segment of no length reaches its target on its first tick.
  v.SetF(8, duration > 0.0f ? (target - v.F(12)) / duration * gVariableTimerPeriod : target - v.F(12));
}

std::int32_t Envelope(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t control = v.I(v.U16(0));
  const std::int32_t prev = v.S8(2);
  std::uint32_t cur = v.U8(3);
  const std::uint32_t segments = v.U8(16);
  const std::int32_t release = v.S16(18);
  // A start from the beginning needs the control to go from 0 to 1. Going from 2 back to 1 falls
  // through to the advancing branch and resumes the segment where it was held.
  if (control == 1 && prev == 0) {
    cur = 0;
    v.SetF(12, v.F(20));
    if (segments > 0) ProgramSegment(v, 0);
  } else if (control == 3 && prev != 3 && static_cast<std::int32_t>(cur) < release) {
    // Release jumps ahead to its segment only if the envelope has not reached it yet, and ramps
    // from the current value, so the level does not jump.
    cur = static_cast<std::uint32_t>(release);
    if (cur < segments) ProgramSegment(v, cur);
  } else if ((control == 1 || control == 3) && cur < segments) {
    const float remaining = v.F(4) - gVariableTimerPeriod;
    v.SetF(4, remaining);
    if (remaining <= 0.0f) {
      // The exact target is stored rather than the last summed step, so rounding errors do not
      // carry into the next segment. Past the last segment the value drops to 0.
      v.SetF(12, v.F(28 + 8 * cur));
      ++cur;
      if (cur < segments) ProgramSegment(v, cur);
      else v.SetF(12, 0.0f);
    } else {
      v.SetF(12, v.F(12) + v.F(8));
    }
  } else if (control == 2) {
    // Held.
  } else {
    // Covers control 0, unknown control values, and an envelope that has run out of segments.
    v.SetF(12, 0.0f);
  }
  v.SetU8(3, static_cast<std::uint8_t>(cur));
  // Must be stored on each run, since the branches above recognise starts and releases by
  // comparing the control with its previous value.
  v.SetU8(2, static_cast<std::uint8_t>(control));
  return Round(v.F(12));
}

std::int32_t Table(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t input = v.I(12);
  // The lookup is skipped while the input is unchanged, and the stored output is returned.
  if (input == v.I(4)) return v.I(8);
  v.SetI(4, input);
  const View t = M::BankView(c, static_cast<std::uint32_t>(v.I(0)));
  const std::int32_t min = t.I(4), max = t.I(8);
  // The distance is taken in 64 bits because max - min can exceed the 32-bit range.
  const std::int64_t x = std::int64_t{input < min ? min : input > max ? max : input} - min;
  const float resolution = t.F(12);
  std::int32_t out;
  if (resolution == 1.0f) {
    out = TableEntry(t, x);
  } else {
    const float f = static_cast<float>(x) * resolution;
    const std::int64_t a = f >= 0.0f && f < 65536.0f ? static_cast<std::int64_t>(f) : 0;
    // The upper neighbour stops at the last entry, so interpolation at the end of the table uses
    // that entry twice.
    const std::int64_t b = std::min<std::int64_t>(a + 1, std::int64_t{t.U16(2)} - 1);
    const std::int32_t ea = TableEntry(t, a), eb = TableEntry(t, b < 0 ? 0 : b);
    // Linear interpolation between neighbours: at distance 3 with resolution 0.5, f is 1.5, and
    // entries 10 and 20 at positions 1 and 2 give 15.
    out = Round(static_cast<float>(ea) + (f - static_cast<float>(a)) * static_cast<float>(eb - ea));
  }
  v.SetI(8, out);
  return out;
}

std::int32_t DelayLine(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::uint32_t inputs = v.U16(0), maxslots = v.U16(2);
  std::uint32_t in = v.U16(4), out = v.U16(6);
  std::int32_t delay = v.I(inputs + 4);
  // The write position is placed anew only when the delay changes; otherwise both positions
  // advance together and keep their distance.
  if (delay != v.I(8)) {
    v.SetI(8, delay);
    if (delay < 0) {
      delay = 0;
      v.SetI(inputs + 4, 0);
    }
    // The delay becomes a number of ticks, at most maxslots - 1, because a full ring length would
    // put the write position back on the read position.
    std::int32_t slots = Round(static_cast<float>(delay) / gVariableTimerPeriod);
    if (slots > static_cast<std::int32_t>(maxslots) - 1) slots = static_cast<std::int32_t>(maxslots) - 1;
    if (slots < 0) slots = 0;
    in = out + static_cast<std::uint32_t>(slots);
  }
  // Positions are stored one past their slot and folded here. With 8 slots, a read position of 6
  // and a delay of 3 slots, the write position 9 becomes 1.
  if (in >= maxslots) in -= maxslots;
  if (out >= maxslots) out = 0;
  // Written before the read, so a delay of no slots returns this tick's own input.
  v.SetI(12 + 4 * in, v.I(inputs));
  const std::int32_t result = v.I(12 + 4 * out);
  v.SetU16(4, static_cast<std::uint16_t>(in + 1));
  v.SetU16(6, static_cast<std::uint16_t>(out + 1));
  return result;
}

// ---------------------------------------------------------------------------
// Arithmetic and selection.

std::int32_t Mux(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t index = v.I(4);
  // The index counts from 1; 0 and anything above the count select nothing and give 0.
  return index >= 1 && index <= v.U8(0) ? v.I(8 + 4 * static_cast<std::uint32_t>(index - 1)) : 0;
}

std::int32_t Demux(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t count = v.U8(0), prev = v.S16(2), index = v.I(4);
  // The old output is cleared before the new one is written. In the other order, an unchanged
  // index would wipe the value just stored.
  if (prev >= 1) v.SetI(12 + 4 * static_cast<std::uint32_t>(prev - 1), 0);
  if (index >= 1 && index <= count) {
    v.SetI(12 + 4 * static_cast<std::uint32_t>(index - 1), v.I(8));
    v.SetU16(2, static_cast<std::uint16_t>(index));
  }
  // Returns the first output only; the others are left in the state words that follow it.
  return v.I(12);
}

template <bool kMin>
std::int32_t MinMax(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  // The first word is taken without looking at the count, so a count of 0 or 1 returns it.
  std::int32_t best = v.I(4);
  for (std::uint32_t i = 1; i < v.U8(0); ++i) {
    const std::int32_t x = v.I(4 + 4 * i);
    if (kMin ? x < best : x > best) best = x;
  }
  return best;
}

std::int32_t Scale(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  float product = v.F(4);
  // The product is built in floating point and converted once at the end, so a large intermediate
  // value does not wrap and an excessive result is held at the 32-bit ends.
  for (std::uint32_t i = 0; i < v.U8(0); ++i) product *= static_cast<float>(v.I(8 + 4 * i));
  return Round(product);
}

std::int64_t Sum(const View& v, std::uint32_t at, std::uint32_t count) {
  // 255 words of 32 bits cannot overflow a 64-bit sum, so callers wrap just once.
  std::int64_t sum = 0;
  for (std::uint32_t i = 0; i < count; ++i) sum += v.I(at + 4 * i);
  return sum;
}

std::int32_t Add(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  return Wrap(Sum(v, 4, v.U8(0)));
}

std::int32_t Subtract(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  return Wrap(std::int64_t{v.I(0)} - v.I(4));
}

std::int32_t Multiply(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  return Wrap(std::int64_t{v.I(0)} * v.I(4));
}

std::int32_t Divide(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int64_t a = v.I(0), b = v.I(4);
  // Division by zero yields 0. The 64-bit operands also cover -2147483648 / -1, which would
  // overflow in 32 bits and here wraps back to -2147483648.
  return b == 0 ? 0 : Wrap(a / b);
}

std::int32_t Modulo(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int64_t a = v.I(0), b = v.I(4);
  // The remainder takes the sign of the dividend, so -7 modulo 3 is -1; a zero divisor gives 0.
  return b == 0 ? 0 : Wrap(a % b);
}

std::int32_t AddMax(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t sum = Wrap(Sum(v, 8, v.U8(0)));
  // Word 4 is the upper limit of the sum, and the inputs follow it from offset 8.
  return sum < v.I(4) ? sum : v.I(4);
}

std::int32_t SubtractMin(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t d = Wrap(std::int64_t{v.I(4)} - v.I(8));
  // Word 0 is the lower limit of the difference: 3 - 10 with a limit of 0 gives 0.
  return d > v.I(0) ? d : v.I(0);
}

std::int32_t MultiplyMax(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t p = Wrap(std::int64_t{v.I(4)} * v.I(8));
  return p < v.I(0) ? p : v.I(0);
}

std::int32_t Min2(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  return v.I(0) < v.I(4) ? v.I(0) : v.I(4);
}

std::int32_t Max2(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  return v.I(0) > v.I(4) ? v.I(0) : v.I(4);
}

std::int32_t Scale2(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  return Round(v.F(0) * static_cast<float>(v.I(4)) * static_cast<float>(v.I(8)));
}

std::int32_t Add2(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  return Wrap(std::int64_t{v.I(0)} + v.I(4));
}

// ---------------------------------------------------------------------------
// Oscillator and ramp.

std::int32_t Oscillator(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t period = v.I(8);
  // A period of zero or less gives silence and leaves the phase alone; it also keeps the division
  // below from seeing zero.
  if (period <= 0) return 0;
  float phase = v.F(4);
  if (!(phase == phase)) phase = 0.0f;
  // Whole cycles at once: a large phase cannot stall the driver thread.
  if (phase >= 1.0f) phase -= std::floor(phase);
  const float amplitude = static_cast<float>(v.I(12));
  float out;
  switch (v.U8(0)) {
    // The phase runs from 0 to 1 and the sine takes 1024 steps per cycle, so phase 0.25 is passed
    // as 256.
    case 0: out = static_cast<float>(iSNDsin(Round(1024.0f * phase))) * amplitude / 65536.0f; break;
    case 1: out = phase >= 0.5f ? amplitude : 0.0f; break;
    case 2: out = phase * amplitude; break;
    // A triangle that peaks at mid-cycle: with amplitude 100, phases 0.25, 0.5 and 0.75 give 50,
    // 100 and 50.
    default: out = phase < 0.5f ? 2.0f * phase * amplitude : 2.0f * (1.0f - phase) * amplitude; break;
  }
  // Advanced after the output is taken, so a new oscillator sounds at its stored phase first. The
  // stored phase may reach 1 or more and is folded on the next run.
  v.SetF(4, phase + gVariableTimerPeriod / static_cast<float>(period));
  return Round(out);
}

std::int32_t Ramp(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t target = v.I(24), time = v.I(16);
  float current = v.F(0);
  if (static_cast<float>(target) == current) return target;
  // The step is computed again only for a new target or time, and starts from the current value,
  // so a ramp can be redirected midway.
  if (target != v.I(8) || time != v.I(12)) {
    v.SetI(8, target);
    v.SetI(12, time);
    if (time <= 0) {
      v.SetF(0, static_cast<float>(target));
      return target;
    }
    // The division by 4096 is undone by the rate in word 20, where 4096 means normal speed. From 0
    // to 100 with time 50 and period 10, that rate moves the value by 20 per tick.
    v.SetF(4, (static_cast<float>(target) - current) * gVariableTimerPeriod / static_cast<float>(time) / 4096.0f);
  }
  const float step = v.F(4);
  current += step * static_cast<float>(v.I(20));
  const auto t = static_cast<float>(target);
  // The sign of the step tells which side is an overshoot. Stopping exactly on the target lets the
  // equality test at the top end the ramp.
  if (step >= 0.0f ? current > t : current < t) current = t;
  v.SetF(0, current);
  return Round(current);
}

// ---------------------------------------------------------------------------
// Players.

constexpr std::uint32_t kInputType = 0, kInputPrev = 4, kInputValue = 8;

// Outputs begin after the input records, whose number varies by player, so their offset has to be
// computed.
std::uint32_t OutputsAt(const View& p) { return M::kPlayerInputs + M::kPlayerInputBytes * p.U8(M::kPlayerNumInputs); }

void ResetOutputs(const View& p) {
  // 0xFF reads as -1 through S8, which is the mark for a player that has no sound.
  p.SetU8(M::kPlayerSampleType, 0xFF);
  std::uint32_t at = OutputsAt(p);
  if (p.U8(M::kPlayerUpdateOutputs)) {
    p.SetI(at, 0);
    p.SetI(at + 4, 0);
    at += 8;
  }
  for (std::uint32_t i = 0; i < p.U8(M::kPlayerNumUserOutputs); ++i) p.SetI(at + 4 * i, 0);
}

void ApplyAtPlay(SNDPLAYOPTS& o, std::uint32_t type, std::int32_t value) {
  switch (type) {
    case 0: o.pitchmult = static_cast<std::uint16_t>(Clip(value, 0, 65535)); break;
    case 1: o.timemult = static_cast<std::uint16_t>(Clip(value, 2048, 8192)); break;
    // A 15-bit level is reduced to 7 bits: 32767 becomes 127 and 16384 becomes 64. Negative values
    // are clipped to 0 first.
    case 2: o.vol = static_cast<std::int8_t>(Clip(value, 0, 32767) >> 8); break;
    case 3: o.azimuth = static_cast<std::uint16_t>(value); break;
    case 5: o.fxlevel0 = static_cast<std::int8_t>(Clip(value, 0, 32767) >> 8); break;
    case 6: o.lowpasscutoff = static_cast<std::uint16_t>(Clip(value, 0, 65535)); break;
    case 7: o.highpasscutoff = static_cast<std::uint16_t>(Clip(value, 0, 65535)); break;
    case 8: o.drylevel = static_cast<std::int8_t>(Clip(value, 0, 32767) >> 8); break;
    default: break;
  }
}

// An input applied to a playing voice (its masters and their channel voices).
void ApplyWhilePlaying(std::int32_t handle, std::uint32_t type, std::int32_t value) {
  const std::int32_t voice = SNDVOICEI_get(handle);
  if (voice < 0) return;
  std::int32_t it = -1;
  // One handle can stand for several masters; the iterator starts at -1 and the walk ends when a
  // negative voice is returned.
  for (std::int32_t m = iSNDpatchkey(voice, &it); m >= 0; m = iSNDpatchkey(voice, &it)) {
    CHANPUB& master = sndgs.chan[m];
    switch (type) {
      case 0:
        master.finalpitch = static_cast<std::uint16_t>(Clip(value, 0, 65535));
        SNDPLATFORM_setpitch(m);
        break;
      case 1:
        master.timemult = static_cast<std::uint16_t>(Clip(value, 2048, 8192));
        SNDPLATFORM_timemult(m, master.timemult);
        break;
      case 2:
        for (int i = 0; i < master.numchan && i < 6; ++i) {
          CHANPUB& ch = sndgs.chan[master.voices[i]];
          // Volume is kept per channel voice as a fraction from 0 to 1, then scaled by the master
          // volume before it is sent on.
          ch.programmedVol = static_cast<float>(Clip(value, 0, 32767)) / 32767.0f;
          ch.finalvol = ch.programmedVol * Snd::gMasterVol;
          Snd::Hal::SetVol(master.voices[i]);
        }
        break;
      case 3:
        // The position is changed only for single-channel sounds, so the channels of a wider sound
        // keep their own placement.
        if (master.numchan == 1) {
          master.azimuth = static_cast<std::uint16_t>(value);
          Snd::Hal::SetPan(m);
        }
        break;
      case 5:
        for (int i = 0; i < master.numchan && i < 6; ++i) {
          CHANPUB& ch = sndgs.chan[master.voices[i]];
          ch.progfxlevel = static_cast<std::int8_t>(Clip(value, 0, 32767) >> 8);
          ch.pFxVolume[0].fxLevel = static_cast<float>(ch.progfxlevel) / 127.0f;
          SNDPLATFORM_setfxlevel(master.voices[i], 0);
        }
        break;
      case 6: SNDPLATFORM_lowpass(m, Clip(value, 0, 65535)); break;
      case 7: SNDPLATFORM_highpass(m, Clip(value, 0, 65535)); break;
      case 8:
        for (int i = 0; i < master.numchan && i < 6; ++i) {
          sndgs.chan[master.voices[i]].drylevel = static_cast<std::int8_t>(Clip(value, 0, 32767) >> 8);
          Snd::Hal::SetDry(master.voices[i]);
        }
        break;
      default: break;
    }
  }
}

std::int32_t PlayBank(OvrsContext& c, const View& p, std::int32_t patnum) {
  SNDPLAYOPTS o;
  SNDplaysetdef(&o);
  // Without an effect input the send stays at 0 instead of the default level.
  o.fxlevel0 = 0;
  for (std::uint32_t i = 0; i < p.U8(M::kPlayerNumInputs); ++i) {
    const std::uint32_t at = M::kPlayerInputs + M::kPlayerInputBytes * i;
    ApplyAtPlay(o, p.U8(at + kInputType), p.I(at + kInputValue));
    // The value is recorded as applied, so the UpdateBank call that follows a start does not send
    // it again.
    p.SetI(at + kInputPrev, p.I(at + kInputValue));
  }
  return c.bank != nullptr ? SNDBANK_play(c.bank->sfxbhandle, patnum, &o) : SNDERR_INVALIDHANDLE;
}

void UnpauseBank(const View& p) {
  const std::int32_t handle = p.I(M::kPlayerHandle);
  if (SNDVOICEI_get(handle) < 0) return;
  // Pausing set pitch and volume to 0. These defaults bring back a player that has no input for
  // one of them; where inputs share a type, the last one wins.
  std::int32_t pitch = 4096, vol = 0x7FFF;
  for (std::uint32_t i = 0; i < p.U8(M::kPlayerNumInputs); ++i) {
    const std::uint32_t at = M::kPlayerInputs + M::kPlayerInputBytes * i;
    const std::uint32_t type = p.U8(at + kInputType);
    if (type != 0 && type != 2) continue;
    (type == 0 ? pitch : vol) = p.I(at + kInputValue);
    p.SetI(at + kInputPrev, p.I(at + kInputValue));
  }
  ApplyWhilePlaying(handle, 0, pitch);
  ApplyWhilePlaying(handle, 2, vol);
}

std::int32_t UpdateBank(const View& p) {
  const std::int32_t handle = p.I(M::kPlayerHandle);
  const std::int32_t voice = SNDVOICEI_get(handle);
  if (voice < 0) {
    ResetOutputs(p);
    return 0;
  }
  for (std::uint32_t i = 0; i < p.U8(M::kPlayerNumInputs); ++i) {
    const std::uint32_t at = M::kPlayerInputs + M::kPlayerInputBytes * i;
    const std::int32_t value = p.I(at + kInputValue);
    // Only inputs that changed since they were last applied are sent to the voice.
    if (value == p.I(at + kInputPrev)) continue;
    ApplyWhilePlaying(handle, p.U8(at + kInputType), value);
    p.SetI(at + kInputPrev, value);
  }
  if (p.U8(M::kPlayerUpdateOutputs)) {
    const CHANPUB& ch = sndgs.chan[voice];
    const std::uint32_t at = OutputsAt(p);
    // A missing sample rate is replaced by 1, which keeps the time divisions below from dividing
    // by zero.
    const float rate = ch.samplerate > 0 ? static_cast<float>(ch.samplerate) : 1.0f;
    const std::int32_t frame = SNDPLATFORM_getcurframe(voice);
    const float current = static_cast<float>(frame < 0 ? 0 : frame);
    p.SetI(at + 4, Round(current * 1000.0f / rate));
    // Times are in milliseconds. At rate 22050, frame 11025 of 44100 gives 500 played and 1500
    // left; a voice with a positive sustain end reports 0 left.
    p.SetI(at, ch.sustainend > 0 ? 0 : Round((static_cast<float>(ch.frames) - current) * 1000.0f / rate));
  }
  return 1;
}

std::int32_t Player(OvrsContext& c, std::uint32_t s) {
  const View p = M::StateView(c, s);
  const std::int32_t control = Clip(p.I(M::kPlayerPlayControl), 0, 2);
  const std::int8_t last = p.S8(M::kPlayerPrevControl), beforeLast = p.S8(M::kPlayerPrevControl + 1);
  // Starting, stopping and pausing act on a change of control only, so holding it at 1 does not
  // start the sound again after it ends.
  if (control != last) {
    const bool sounding = p.S8(M::kPlayerSampleType) >= 0;
    if (control == 0) {
      if (sounding) {
        SNDstop(p.I(M::kPlayerHandle));
        ResetOutputs(p);
      }
    } else if (control == 1) {
      if (sounding) {
        UnpauseBank(p);
      } else if (!(last == 2 && beforeLast == 1)) {
        const View group = M::BankView(c, static_cast<std::uint32_t>(p.I(M::kPlayerGroup)));
        const std::int32_t entries = group.I(0);
        const std::int32_t pick = entries > 0 ? Clip(p.I(M::kPlayerSampleSelect), 0, entries - 1) : 0;
        const std::uint32_t at = 4 + M::kSampleEntryBytes * static_cast<std::uint32_t>(pick);
        // Only bank patches (type 0) play: any other entry plays nothing.
        const std::uint8_t type = group.U8(at);
        const std::int32_t handle = entries > 0 && type == 0 ? PlayBank(c, p, group.I(at + 4)) : SNDERR_INVALIDHANDLE;
        // The type is stored before the handle is checked, because a failed start must end with
        // ResetOutputs putting the no-sound mark back.
        p.SetU8(M::kPlayerSampleType, type);
        p.SetI(M::kPlayerHandle, handle);
        if (handle < 0) ResetOutputs(p);
      }
    } else if (sounding) {
      SNDvol(p.I(M::kPlayerHandle), 0);
      SNDpitchmult(p.I(M::kPlayerHandle), 0);
    }
    // Two controls are remembered so that play, pause, play can be told from a fresh start: if the
    // sound has ended, the last step of that sequence does not start a new one.
    p.SetU8(M::kPlayerPrevControl + 1, static_cast<std::uint8_t>(last));
    p.SetU8(M::kPlayerPrevControl, static_cast<std::uint8_t>(control));
  }
  const std::int32_t result = control == 1 && p.S8(M::kPlayerSampleType) >= 0 ? UpdateBank(p) : control;
  // The type is read again because UpdateBank may have just found the voice gone. The result is
  // then 0; otherwise it is 1 while playing and 2 while paused.
  return p.S8(M::kPlayerSampleType) < 0 ? 0 : result;
}

// ---------------------------------------------------------------------------
// Registry functions, control classes, global variables.

std::int32_t UpdateFunction(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t t = v.U8(M::kFunctionStateTriggered);
  // Cleared after reading, so a call is passed on to the program as a single pulse.
  v.SetU8(M::kFunctionStateTriggered, 0);
  return t;
}

std::int32_t UpdateControlClass(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  if (c.instance == nullptr || c.bank == nullptr) return 0;
  const auto slot = static_cast<std::uint32_t>(v.I(8));
  // Slots count from 1 and index the instance's array of held pointers, which has one place per
  // control class, so the number is checked before use.
  if (slot < 1 || slot > c.instance->module->numControllers) return 0;
  Ulbo::Class*& held = c.instance->controlled[slot - 1];
  const bool clamp = v.U8(12) != 0;
  const std::uint32_t n = v.U8(13);
  const std::uint32_t inputs = 16 + (clamp ? 8 * n : 0);
  std::uint8_t params[4 * 255];
  // Release outranks creation, and creation outranks the update of member data. Just one of the
  // three happens in a run.
  if (v.I(inputs + 4) != 0) {
    if (held != nullptr) held->ReleaseFast();
    held = nullptr;
  } else if (v.I(inputs) != 0) {
    OvrsHandle* h = M::HandleOf(c.bank, static_cast<std::uint32_t>(v.I(0)));
    // A second creation while an instance is held is ignored; otherwise the held pointer would be
    // overwritten without being released.
    if (held == nullptr && h != nullptr) {
      ClampedParameters(v, 16, inputs + 8, n, clamp, params);
      Ulbo::Class::CreateInstanceFast(&h->klass, params, &held);
    }
  } else if (held != nullptr) {
    ClampedParameters(v, 16, inputs + 8, n, clamp, params);
    held->SetMemberDataFast(params);
  }
  int count = 0;
  // The output is the reference count of the held instance, or 0 when there is none.
  if (held != nullptr) held->GetRefCount(&count);
  return count;
}

std::int32_t SetGlobalVariable(OvrsContext& c, std::uint32_t s) {
  const View v = M::StateView(c, s);
  const std::int32_t value = v.I(20);
  // The comparison uses the value before clamping. With a maximum of 100, input 150 sends 100
  // once, a repeated 150 sends nothing, and 120 sends 100 again.
  if (value == v.I(16)) return 0;
  v.SetI(16, value);
  OvrsHandle* h = c.bank != nullptr ? M::HandleOf(c.bank, static_cast<std::uint32_t>(v.I(0))) : nullptr;
  if (h != nullptr) {
    Ulbo::Parameter p = Ulbo::FromInt(Clip(value, v.I(8), v.I(12)));
    Ulbo::GlobalVariable::SetFast(&h->global, &p);
  }
  return 0;
}

}  // namespace

// The position in this table is the routine's number, as with UpdateDestroy at 4, so entries must
// not be reordered.
const OvrsRoutine sndovrsfuncs[40] = {
    UpdateClassDestructor, UpdateClassData, UpdateGlobalVariable, UpdateCreate, UpdateDestroy, CallFunction,
    Counter, RandomPick, RandomShuffle, RandomWeighted, RangeTrig, DelayTrig, StateGen, Merge, Envelope, Table,
    DelayLine, Mux, Demux, MinMax<true>, MinMax<false>, Scale, Add, Subtract, Multiply, Divide, Modulo, Player,
    Oscillator, Ramp, AddMax, SubtractMin, MultiplyMax, Min2, Max2, Scale2, Add2, UpdateFunction,
    UpdateControlClass, SetGlobalVariable,
};
