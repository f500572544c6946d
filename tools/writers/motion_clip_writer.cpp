/*
 * Makes synthetic accelerometer clips for a remote and a nunchuk, and packs clips into
 * little-endian bytes. SynthesizeMotionClip looks a name up in two constant tables: a profile of
 * kMotions is computed sample by sample as movement around a resting reading, while an entry of
 * kCombinations is made by synthesizing its two profiles and adding their departures from rest.
 * The computed readings pass through Counts, which rounds and limits them. WriteMotionClip does
 * not depend on the synthesis and takes a clip from either path or from elsewhere.
 */
#include "motion_clip_writer.h"

#include <algorithm>
#include <cmath>

#include "console/wpad.h"

namespace quillmoor::writers {
namespace {

using console::host::MotionClip;
using console::host::MotionSample;

// Low byte first, and PutU32 keeps the same order: 0x1234 becomes 34 12.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

// One motion of a profile: a push along `direction` and the stop after it
// (a full sine period of `length` samples, `cycles` times), on the remote or
// the nunchuk; when `second` is not zero, kGapSamples at rest and then one
// more push along it.
struct Motion {
  // The name SynthesizeMotionClip compares with and MotionClipKinds lists, so it must differ from
  // the other rows and from the combinations.
  const char* kind;
  // Picks the controller that both pushes move; the other one reads rest throughout.
  bool nunchuk;
  // Its length does not matter, as the push divides by it: {-0.5, 1, 0} and {-1, 2, 0} would give
  // the same samples.
  float direction[3];
  float second[3];
  float amplitude;  // counts
  // Samples in one sine period; for tilt, the number of steps of the roll.
  int length;
  // A push takes length * cycles samples, so shake lasts 6 * 4 = 24 and a row with 0 adds none.
  int cycles;
};

// A two-push row with 8 samples a push comes to 10 + 8 + 8 + 8 + 20 = 54 samples. Rows can differ
// in strength alone: throw_item and execution_leadpipekill_std both push the remote along +x
// twice, with 300 and 400 counts. A row with a zero direction must have length or cycles at 0,
// unless it is handled by name as tilt is.
constexpr Motion kMotions[] = {
    {"rest", false, {0, 0, 0}, {0, 0, 0}, 0.0f, 0, 0},
    {"jab", true, {0, 1, 0}, {0, 0, 0}, 300.0f, 8, 1},
    {"cross", false, {-0.5f, 1, 0}, {0, 0, 0}, 300.0f, 8, 1},
    {"uppercut", false, {0, 0.4f, 1}, {0, 0, 0}, 300.0f, 8, 1},
    {"swing", false, {-1, 0, 0}, {0, 0, 0}, 400.0f, 10, 1},
    {"shake", false, {0, 0, 1}, {0, 0, 0}, 250.0f, 6, 4},
    {"tilt", false, {0, 0, 0}, {0, 0, 0}, 0.0f, 20, 0},  // a slow roll, not a push
    // The gestures of the game's two machines: two pushes along the axes.
    {"throw_item", false, {1, 0, 0}, {1, 0, 0}, 300.0f, 8, 1},
    {"open_doors", false, {1, 0, 0}, {-1, 0, 0}, 300.0f, 8, 1},
    {"reload_shotgun", false, {1, 0, 0}, {0, 1, 0}, 300.0f, 8, 1},
    {"execute_generic", false, {1, 0, 0}, {0, -1, 0}, 300.0f, 8, 1},
    {"pistol_whip", false, {1, 0, 0}, {0, 0, 1}, 300.0f, 8, 1},
    {"weapon_butt_attack", false, {1, 0, 0}, {0, 0, -1}, 300.0f, 8, 1},
    {"jab_right", false, {-1, 0, 0}, {1, 0, 0}, 300.0f, 8, 1},
    {"cross_left", true, {1, 0, 0}, {1, 0, 0}, 300.0f, 8, 1},
    {"uppercut_left", true, {1, 0, 0}, {-1, 0, 0}, 300.0f, 8, 1},
    {"charge_attack_right_start", false, {-1, 0, 0}, {-1, 0, 0}, 300.0f, 8, 1},
    {"charge_attack_right_maintain", false, {-1, 0, 0}, {0, 1, 0}, 300.0f, 8, 1},
    {"charge_attack_right_finish", false, {-1, 0, 0}, {0, -1, 0}, 300.0f, 8, 1},
    {"overhand_smash", false, {-1, 0, 0}, {0, 0, 1}, 300.0f, 8, 1},
    {"knee_left", true, {1, 0, 0}, {0, -1, 0}, 300.0f, 8, 1},
    {"knee_right", true, {1, 0, 0}, {0, 0, 1}, 300.0f, 8, 1},
    {"head_butt", false, {-1, 0, 0}, {0, 0, -1}, 300.0f, 8, 1},
    {"kick", true, {1, 0, 0}, {0, 0, -1}, 300.0f, 8, 1},
    {"stomp", true, {-1, 0, 0}, {1, 0, 0}, 300.0f, 8, 1},
    {"swing_npc_left", true, {-1, 0, 0}, {-1, 0, 0}, 300.0f, 8, 1},
    {"swing_npc_right", false, {0, 1, 0}, {1, 0, 0}, 300.0f, 8, 1},
    {"table_slam_left", true, {-1, 0, 0}, {0, -1, 0}, 300.0f, 8, 1},
    {"table_slam_right", false, {0, 1, 0}, {-1, 0, 0}, 300.0f, 8, 1},
    {"wall_slam", false, {0, 1, 0}, {0, 1, 0}, 300.0f, 8, 1},
    {"throw_npc_left", true, {-1, 0, 0}, {0, 0, 1}, 300.0f, 8, 1},
    {"throw_npc_right", false, {0, 1, 0}, {0, -1, 0}, 300.0f, 8, 1},
    {"throw_npc_forward", false, {0, 1, 0}, {0, 0, 1}, 300.0f, 8, 1},
    {"pull_to_standing", false, {0, 1, 0}, {0, 0, -1}, 300.0f, 8, 1},
    {"ledge_lean_npc", false, {0, -1, 0}, {1, 0, 0}, 300.0f, 8, 1},
    {"ledge_unlean_npc", false, {0, -1, 0}, {-1, 0, 0}, 300.0f, 8, 1},
    {"ledge_push_npc", false, {0, -1, 0}, {0, 1, 0}, 300.0f, 8, 1},
    {"strangle_start", false, {0, -1, 0}, {0, -1, 0}, 300.0f, 8, 1},
    {"strangle_maintain_forward", false, {0, -1, 0}, {0, 0, 1}, 300.0f, 8, 1},
    {"strangle_maintain_backward", false, {0, -1, 0}, {0, 0, -1}, 300.0f, 8, 1},
    {"garrote_maintain_left", true, {-1, 0, 0}, {0, 0, -1}, 300.0f, 8, 1},
    {"garrote_maintain_right", false, {0, 0, 1}, {1, 0, 0}, 300.0f, 8, 1},
    {"neck_snap", false, {0, 0, 1}, {-1, 0, 0}, 300.0f, 8, 1},
    {"swing_start", false, {0, 0, 1}, {0, 1, 0}, 300.0f, 8, 1},
    {"swing_left", true, {0, -1, 0}, {1, 0, 0}, 300.0f, 8, 1},
    {"swing_right", false, {0, 0, 1}, {0, -1, 0}, 300.0f, 8, 1},
    {"swing_overhead_2hand", false, {0, 0, 1}, {0, 0, 1}, 300.0f, 8, 1},
    {"swing_overhead_1hand", false, {0, 0, 1}, {0, 0, -1}, 300.0f, 8, 1},
    {"clavicle_left", true, {0, -1, 0}, {-1, 0, 0}, 300.0f, 8, 1},
    {"clavicle_right", false, {0, 0, -1}, {1, 0, 0}, 300.0f, 8, 1},
    {"jab_gut", false, {0, 0, -1}, {-1, 0, 0}, 300.0f, 8, 1},
    {"vehicle_sharpturn", false, {0, 0, -1}, {0, 1, 0}, 300.0f, 8, 1},
    {"vehicle_horn", false, {0, 0, -1}, {0, -1, 0}, 300.0f, 8, 1},
    {"vehicle_crew_left", true, {0, -1, 0}, {0, 0, 1}, 300.0f, 8, 1},
    {"vehicle_crew_right", false, {0, 0, -1}, {0, 0, 1}, 300.0f, 8, 1},
    {"vehicle_get_into_car", false, {0, 0, -1}, {0, 0, -1}, 300.0f, 8, 1},
    {"vehicle_get_out_of_car", true, {0, -1, 0}, {0, 0, -1}, 300.0f, 8, 1},
    {"any_gesture", true, {0, 0, 1}, {1, 0, 0}, 300.0f, 8, 1},
    {"sloppy_left", true, {0, 0, 1}, {-1, 0, 0}, 300.0f, 8, 1},
    {"sloppy_right", true, {0, 0, 1}, {0, -1, 0}, 300.0f, 8, 1},
    {"anti_sloppy_left", true, {0, 0, 1}, {0, 0, 1}, 300.0f, 8, 1},
    {"anti_sloppy_right", true, {0, 0, 1}, {0, 0, -1}, 300.0f, 8, 1},
    {"execution_leadpipekill_std", false, {1, 0, 0}, {1, 0, 0}, 400.0f, 8, 1},
    {"execution_leadpipekill_knl", false, {1, 0, 0}, {-1, 0, 0}, 400.0f, 8, 1},
    {"execution_leadpipekill_crl", false, {1, 0, 0}, {0, 1, 0}, 400.0f, 8, 1},
    {"execution_leadpipekill_grd", false, {1, 0, 0}, {0, -1, 0}, 400.0f, 8, 1},
    {"execution_leadpipekill_cro", false, {1, 0, 0}, {0, 0, 1}, 400.0f, 8, 1},
    {"execution_tireironkill_std", false, {1, 0, 0}, {0, 0, -1}, 400.0f, 8, 1},
    {"execution_tireironkill_knl", false, {-1, 0, 0}, {1, 0, 0}, 400.0f, 8, 1},
    {"execution_tireironkill_crl", false, {-1, 0, 0}, {-1, 0, 0}, 400.0f, 8, 1},
    {"execution_tireironkill_grd", false, {-1, 0, 0}, {0, 1, 0}, 400.0f, 8, 1},
    {"execution_tireironkill_cro", false, {-1, 0, 0}, {0, -1, 0}, 400.0f, 8, 1},
    {"execution_batonkill_std", false, {-1, 0, 0}, {0, 0, 1}, 400.0f, 8, 1},
    {"execution_batonkill_knl", false, {-1, 0, 0}, {0, 0, -1}, 400.0f, 8, 1},
    {"execution_batonkill_crl", false, {0, 1, 0}, {1, 0, 0}, 400.0f, 8, 1},
    {"execution_batonkill_grd", false, {0, 1, 0}, {-1, 0, 0}, 400.0f, 8, 1},
    {"execution_batonkill_cro", false, {0, 1, 0}, {0, 1, 0}, 400.0f, 8, 1},
    {"execution_poolcuekill_std", false, {0, 1, 0}, {0, -1, 0}, 400.0f, 8, 1},
    {"execution_poolcuekill_knl", false, {0, 1, 0}, {0, 0, 1}, 400.0f, 8, 1},
    {"execution_poolcuekill_crl", false, {0, 1, 0}, {0, 0, -1}, 400.0f, 8, 1},
    {"execution_poolcuekill_grd", false, {0, -1, 0}, {1, 0, 0}, 400.0f, 8, 1},
    {"execution_poolcuekill_cro", false, {0, -1, 0}, {-1, 0, 0}, 400.0f, 8, 1},
    {"execution_2x4kill_std", false, {0, -1, 0}, {0, 1, 0}, 400.0f, 8, 1},
    {"execution_2x4kill_knl", false, {0, -1, 0}, {0, -1, 0}, 400.0f, 8, 1},
    {"execution_2x4kill_crl", false, {0, -1, 0}, {0, 0, 1}, 400.0f, 8, 1},
    {"execution_2x4kill_grd", false, {0, -1, 0}, {0, 0, -1}, 400.0f, 8, 1},
    {"execution_2x4kill_cro", false, {0, 0, 1}, {1, 0, 0}, 400.0f, 8, 1},
    {"execution_revolverkill_std", false, {0, 0, 1}, {-1, 0, 0}, 400.0f, 8, 1},
    {"execution_revolverkill_knl", false, {0, 0, 1}, {0, 1, 0}, 400.0f, 8, 1},
    {"execution_revolverkill_crl", false, {0, 0, 1}, {0, -1, 0}, 400.0f, 8, 1},
    {"execution_revolverkill_grd", false, {0, 0, 1}, {0, 0, 1}, 400.0f, 8, 1},
    {"execution_revolverkill_cro", false, {0, 0, 1}, {0, 0, -1}, 400.0f, 8, 1},
    {"execution_magnumkill_std", false, {0, 0, -1}, {1, 0, 0}, 400.0f, 8, 1},
    {"execution_magnumkill_knl", false, {0, 0, -1}, {-1, 0, 0}, 400.0f, 8, 1},
    {"execution_magnumkill_crl", false, {0, 0, -1}, {0, 1, 0}, 400.0f, 8, 1},
    {"execution_magnumkill_grd", false, {0, 0, -1}, {0, -1, 0}, 400.0f, 8, 1},
    {"execution_magnumkill_cro", false, {0, 0, -1}, {0, 0, 1}, 400.0f, 8, 1},
    {"execution_tommygunkill_std", false, {0, 0, -1}, {0, 0, -1}, 400.0f, 8, 1},
    {"execution_tommygunkill_knl", true, {1, 0, 0}, {1, 0, 0}, 400.0f, 8, 1},
    {"execution_tommygunkill_crl", true, {1, 0, 0}, {-1, 0, 0}, 400.0f, 8, 1},
    {"execution_tommygunkill_grd", true, {1, 0, 0}, {0, 1, 0}, 400.0f, 8, 1},
    {"execution_tommygunkill_cro", true, {1, 0, 0}, {0, -1, 0}, 400.0f, 8, 1},
    {"execution_1hgunshotkill_std", true, {1, 0, 0}, {0, 0, 1}, 400.0f, 8, 1},
    {"execution_1hgunshotkill_knl", true, {1, 0, 0}, {0, 0, -1}, 400.0f, 8, 1},
    {"execution_1hgunshotkill_crl", true, {-1, 0, 0}, {1, 0, 0}, 400.0f, 8, 1},
    {"execution_1hgunshotkill_grd", true, {-1, 0, 0}, {-1, 0, 0}, 400.0f, 8, 1},
    {"execution_1hgunshotkill_cro", true, {-1, 0, 0}, {0, 1, 0}, 400.0f, 8, 1},
    {"execution_2hgunshotkill_std", true, {-1, 0, 0}, {0, -1, 0}, 400.0f, 8, 1},
    {"execution_2hgunshotkill_knl", true, {-1, 0, 0}, {0, 0, 1}, 400.0f, 8, 1},
    {"execution_2hgunshotkill_crl", true, {-1, 0, 0}, {0, 0, -1}, 400.0f, 8, 1},
    {"execution_2hgunshotkill_grd", true, {0, 1, 0}, {1, 0, 0}, 400.0f, 8, 1},
    {"execution_2hgunshotkill_cro", true, {0, 1, 0}, {-1, 0, 0}, 400.0f, 8, 1},
    {"execution_2hmeleeweaponkill_std", true, {0, 1, 0}, {0, 1, 0}, 400.0f, 8, 1},
    {"execution_2hmeleeweaponkill_knl", true, {0, 1, 0}, {0, -1, 0}, 400.0f, 8, 1},
    {"execution_2hmeleeweaponkill_crl", true, {0, 1, 0}, {0, 0, 1}, 400.0f, 8, 1},
    {"execution_2hmeleeweaponkill_grd", true, {0, 1, 0}, {0, 0, -1}, 400.0f, 8, 1},
    {"execution_2hmeleeweaponkill_cro", true, {0, -1, 0}, {1, 0, 0}, 400.0f, 8, 1},
    {"execution_grabunarmedkill_std", true, {0, -1, 0}, {-1, 0, 0}, 400.0f, 8, 1},
    {"execution_grabunarmedkill_knl", true, {0, -1, 0}, {0, 1, 0}, 400.0f, 8, 1},
    {"execution_grabunarmedkill_crl", true, {0, -1, 0}, {0, -1, 0}, 400.0f, 8, 1},
    {"execution_grabunarmedkill_grd", true, {0, -1, 0}, {0, 0, 1}, 400.0f, 8, 1},
    {"execution_grabunarmedkill_cro", true, {0, -1, 0}, {0, 0, -1}, 400.0f, 8, 1},
};

// Two profiles played together, the second `offset` samples after the first
// (their moves from rest add up).
struct Combination {
  const char* kind;
  // Both names are resolved through SynthesizeMotionClip, so a combination that led back to itself
  // would recurse without end.
  const char* first;
  const char* second;
  // Must not be negative, since it is added to sample counts as an unsigned number.
  int offset;
};

constexpr Combination kCombinations[] = {
    // The nunchuk's jab, and the remote's cross five samples behind it.
    {"jab_cross", "jab", "cross", 5},
};

// The lead also supplies the resting sample of a combination, which is read from the front of the
// first clip, so it must stay at 1 or more.
constexpr int kLeadSamples = 10;  // at rest before the motion
constexpr int kTailSamples = 20;  // and after it
constexpr int kGapSamples = 8;    // between the two pushes of a two-push motion
constexpr float kTwoPi = 6.2831853f;

// Rounds to the nearest count, halves away from zero, and clamps to plus or minus WPAD_ACC_MAX
// before narrowing to 16 bits, so a sum that is too large saturates instead of wrapping to the
// other sign.
std::int16_t Counts(float v) {
  const long rounded = std::lround(v);
  return static_cast<std::int16_t>(std::clamp<long>(rounded, -WPAD_ACC_MAX, WPAD_ACC_MAX));
}

MotionSample Sample(const float remote[3], const float nunchuk[3]) {
  MotionSample s{};
  for (int k = 0; k < 3; ++k) {
    s.remote[k] = Counts(remote[k]);
    s.nunchuk[k] = Counts(nunchuk[k]);
  }
  return s;
}

}  // namespace

// The header takes 4 + 2 + 2 + 4 + 4 = 16 bytes and a sample 12, so the 43 samples of jab_cross
// come to 532 bytes. A clip without samples gives the header alone.
std::vector<std::uint8_t> WriteMotionClip(const MotionClip& clip) {
  std::vector<std::uint8_t> out;
  out.reserve(console::host::kMotionClipHeaderSize + clip.samples.size() * console::host::kMotionClipSampleSize);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(console::host::kMotionClipMagic[i]));
  PutU16(out, console::host::kMotionClipVersion);
  PutU16(out, 0);
  PutU32(out, clip.period);
  PutU32(out, static_cast<std::uint32_t>(clip.samples.size()));
  for (const MotionSample& s : clip.samples) {
    // The cast keeps the two's-complement bits: -300 is 0xFED4 and goes out as D4 FE.
    for (int k = 0; k < 3; ++k) PutU16(out, static_cast<std::uint16_t>(s.remote[k]));
    for (int k = 0; k < 3; ++k) PutU16(out, static_cast<std::uint16_t>(s.nunchuk[k]));
  }
  return out;
}

const std::vector<std::string>& MotionClipKinds() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The profiles come first in table order, then the combinations.
  static const std::vector<std::string> kinds = [] {
    std::vector<std::string> names;
    for (const Motion& m : kMotions) names.emplace_back(m.kind);
    for (const Combination& c : kCombinations) names.emplace_back(c.kind);
    return names;
  }();
  return kinds;
}

// Fills *out only when it returns true; an unknown name leaves it untouched. The pointer must not
// be null. A plain profile is 10 samples at rest, the motion, and 20 more samples: 30 for rest, 38
// for jab, 50 for tilt.
bool SynthesizeMotionClip(const std::string& kind, MotionClip* out) {
  for (const Combination& c : kCombinations) {
    if (kind != c.kind) continue;
    MotionClip first;
    MotionClip second;
    if (!SynthesizeMotionClip(c.first, &first) || !SynthesizeMotionClip(c.second, &second)) return false;
    // Long enough for whichever clip ends later: jab and cross have 38 samples each, so an offset
    // of 5 gives max(38, 43) = 43.
    const std::size_t count = std::max(first.samples.size(), second.samples.size() + c.offset);
    // Serves for both clips, as the profiles start with the same flat reading.
    const MotionSample rest = first.samples.front();
    MotionClip clip;
    clip.period = first.period;
    for (std::size_t i = 0; i < count; ++i) {
      const MotionSample& a = i < first.samples.size() ? first.samples[i] : rest;
      // Wraps to a huge value while i is below the offset; inSecond tests i first, so j is not
      // used then.
      const std::size_t j = i - static_cast<std::size_t>(c.offset);
      const bool inSecond = i >= static_cast<std::size_t>(c.offset) && j < second.samples.size();
      const MotionSample& b = inSecond ? second.samples[j] : rest;
      MotionSample s{};
      for (int k = 0; k < 3; ++k) {
        // Both readings include gravity, so one rest is taken off: with g on z at rest, g + 50 and
        // g + 20 give g + 70 and not 2g + 70. The 16-bit values are added as int, and Counts
        // clamps the sum again.
        s.remote[k] = Counts(static_cast<float>(a.remote[k] + b.remote[k] - rest.remote[k]));
        s.nunchuk[k] = Counts(static_cast<float>(a.nunchuk[k] + b.nunchuk[k] - rest.nunchuk[k]));
      }
      clip.samples.push_back(s);
    }
    *out = std::move(clip);
    return true;
  }
  const Motion* motion = nullptr;
  for (const Motion& m : kMotions)
    if (kind == m.kind) motion = &m;
  if (motion == nullptr) return false;
  const float g = static_cast<float>(WPAD_ACC_COUNTS_PER_G);
  // Lying flat, the sensor reads one g on z from gravity; the pushes are added on top of this.
  const float flat[3] = {0.0f, 0.0f, g};
  MotionClip clip;
  clip.period = console::host::kMotionClipFramePeriod;
  for (int i = 0; i < kLeadSamples; ++i) clip.samples.push_back(Sample(flat, flat));

  // Declared outside the branches because the tail uses it: after tilt it holds the rolled
  // reading, after the pushes it is still flat.
  float remote[3] = {0.0f, 0.0f, g};
  // Chosen by name and not by the row's data; of the row, this branch uses the length alone.
  if (kind == "tilt") {
    // A quarter turn to the right: the reading of gravity moves from z to -x.
    for (int i = 1; i <= motion->length; ++i) {
      const float angle = (kTwoPi / 4.0f) * static_cast<float>(i) / static_cast<float>(motion->length);
      remote[0] = -g * std::sin(angle);
      remote[2] = g * std::cos(angle);
      clip.samples.push_back(Sample(remote, flat));
    }
  } else {
    // Adds a sine along the unit direction to gravity; the positive half is the push and the
    // negative half the stop. For jab the nunchuk's y reads 0, 212, 300, 212, 0, -212, -300, -212.
    auto push = [&](const float* d) {
      // Zero for the rest row, where the loop below does not run and so nothing is divided by it.
      const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
      for (int n = 0; n < motion->length * motion->cycles; ++n) {
        const float a = motion->amplitude * std::sin(kTwoPi * static_cast<float>(n % motion->length) /
                                                     static_cast<float>(motion->length));
        float moved[3];
        for (int k = 0; k < 3; ++k) moved[k] = flat[k] + a * d[k] / length;
        clip.samples.push_back(motion->nunchuk ? Sample(flat, moved) : Sample(moved, flat));
      }
    };
    push(motion->direction);
    const float* second = motion->second;
    if (second[0] != 0.0f || second[1] != 0.0f || second[2] != 0.0f) {
      for (int i = 0; i < kGapSamples; ++i) clip.samples.push_back(Sample(flat, flat));
      push(second);
    }
  }
  for (int i = 0; i < kTailSamples; ++i) clip.samples.push_back(Sample(remote, flat));
  *out = std::move(clip);
  return true;
}

}  // namespace quillmoor::writers
