#include "motion_clip_writer.h"

#include <algorithm>
#include <cmath>

#include "console/wpad.h"

namespace quillmoor::writers {
namespace {

using console::host::MotionClip;
using console::host::MotionSample;

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xFF));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void PutU32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<std::uint8_t>((v >> shift) & 0xFF));
}

// One motion of a profile: a push along `direction` and the stop after it
// (a full sine period of `length` samples, `cycles` times), on the remote or
// the nunchuk.
struct Motion {
  const char* kind;
  bool nunchuk;
  float direction[3];
  float amplitude;  // counts
  int length;
  int cycles;
};

constexpr Motion kMotions[] = {
    {"rest", false, {0, 0, 0}, 0.0f, 0, 0},
    {"jab", true, {0, 1, 0}, 300.0f, 8, 1},
    {"cross", false, {-0.5f, 1, 0}, 300.0f, 8, 1},
    {"uppercut", false, {0, 0.4f, 1}, 300.0f, 8, 1},
    {"swing", false, {-1, 0, 0}, 400.0f, 10, 1},
    {"shake", false, {0, 0, 1}, 250.0f, 6, 4},
    {"tilt", false, {0, 0, 0}, 0.0f, 20, 0},  // a slow roll, not a push
};

constexpr int kLeadSamples = 10;  // at rest before the motion
constexpr int kTailSamples = 20;  // and after it
constexpr float kTwoPi = 6.2831853f;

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

std::vector<std::uint8_t> WriteMotionClip(const MotionClip& clip) {
  std::vector<std::uint8_t> out;
  out.reserve(console::host::kMotionClipHeaderSize + clip.samples.size() * console::host::kMotionClipSampleSize);
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(console::host::kMotionClipMagic[i]));
  PutU16(out, console::host::kMotionClipVersion);
  PutU16(out, 0);
  PutU32(out, clip.period);
  PutU32(out, static_cast<std::uint32_t>(clip.samples.size()));
  for (const MotionSample& s : clip.samples) {
    for (int k = 0; k < 3; ++k) PutU16(out, static_cast<std::uint16_t>(s.remote[k]));
    for (int k = 0; k < 3; ++k) PutU16(out, static_cast<std::uint16_t>(s.nunchuk[k]));
  }
  return out;
}

const std::vector<std::string>& MotionClipKinds() {
  static const std::vector<std::string> kinds = [] {
    std::vector<std::string> names;
    for (const Motion& m : kMotions) names.emplace_back(m.kind);
    return names;
  }();
  return kinds;
}

bool SynthesizeMotionClip(const std::string& kind, MotionClip* out) {
  const Motion* motion = nullptr;
  for (const Motion& m : kMotions)
    if (kind == m.kind) motion = &m;
  if (motion == nullptr) return false;
  const float g = static_cast<float>(WPAD_ACC_COUNTS_PER_G);
  const float flat[3] = {0.0f, 0.0f, g};
  MotionClip clip;
  clip.period = console::host::kMotionClipFramePeriod;
  for (int i = 0; i < kLeadSamples; ++i) clip.samples.push_back(Sample(flat, flat));

  float remote[3] = {0.0f, 0.0f, g};
  if (kind == "tilt") {
    // A quarter turn to the right: the reading of gravity moves from z to -x.
    for (int i = 1; i <= motion->length; ++i) {
      const float angle = (kTwoPi / 4.0f) * static_cast<float>(i) / static_cast<float>(motion->length);
      remote[0] = -g * std::sin(angle);
      remote[2] = g * std::cos(angle);
      clip.samples.push_back(Sample(remote, flat));
    }
  } else {
    const float* d = motion->direction;
    const float length = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    for (int n = 0; n < motion->length * motion->cycles; ++n) {
      const float a = motion->amplitude * std::sin(kTwoPi * static_cast<float>(n % motion->length) /
                                                   static_cast<float>(motion->length));
      float moved[3];
      for (int k = 0; k < 3; ++k) moved[k] = flat[k] + a * d[k] / length;
      clip.samples.push_back(motion->nunchuk ? Sample(flat, moved) : Sample(moved, flat));
    }
  }
  for (int i = 0; i < kTailSamples; ++i) clip.samples.push_back(Sample(remote, flat));
  *out = std::move(clip);
  return true;
}

}  // namespace quillmoor::writers
