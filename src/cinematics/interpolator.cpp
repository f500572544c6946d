// Key tracks: sampled keys read linearly (quaternions through Euler angles or
// a spherical blend), 4-component keys as cubics, spline keys as Bezier segments.
#include "cinematics/interpolator.h"

#include <cmath>

#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"

namespace TULM::Quorl {

namespace {

// Reads keyed tracks at a running time. Set stores a borrowed key array with its record type, tick
// advances the clock and leaves mCurrentKey on the first key later than it, and the getValue
// overloads blend the key before that one with it. They rely on tick for the segment and do no
// search of their own. A reader whose type does not fit the keys gives a default value and answers
// true, as an ended track does.
constexpr float kPi = 3.14159274f;
constexpr float kTwoPi = 6.28318548f;
constexpr float kRollEpsilon = 1.1920929e-07f;

}  // namespace

void Interpolator::reset() {
  mfCurrentTime = 0.0f;
  mCurrentKey = 0;
  mNumKeys = 0;
  mKeyType = kNone;
  pad = 0;
  mpKeys = nullptr;
}

// Starts at key 1 because mCurrentKey is the right-hand end of a segment, so key 0 is the left
// one. Null keys leave an empty kNone track, while n of 0 keeps everything as it was, even the
// clock.
void Interpolator::Set(std::uint16_t n, const void* keys, KeyType type) {
  if (n == 0) return;
  mfCurrentTime = 0.0f;
  mCurrentKey = 1;
  mNumKeys = n;
  mpKeys = static_cast<const unsigned char*>(keys);
  mKeyType = keys != nullptr ? type : kNone;
  if (keys == nullptr) mNumKeys = 0;
}

void Interpolator::setKeys(std::uint16_t n, const Key1d* keys) { Set(n, keys, kKey1d); }
void Interpolator::setKeys(std::uint16_t n, const Key3d* keys) { Set(n, keys, kKey3d); }
void Interpolator::setKeys(std::uint16_t n, const Key4d* keys) { Set(n, keys, kKey4d); }
void Interpolator::setKeys(std::uint16_t n, const Coeff* keys) { Set(n, keys, kCoeff); }

// With kNone the stride of 0 would make KeyTime read the first record whatever the index, so
// callers test the type first.
std::uint32_t Interpolator::Stride() const {
  switch (mKeyType) {
    case kKey1d: return SequenceFormat::kKey1dSize;
    case kKey3d: return SequenceFormat::kKey3dSize;
    case kKey4d: return SequenceFormat::kKey4dSize;
    case kCoeff: return SequenceFormat::kCoeffSize;
    default: return 0;
  }
}

// Every record starts with its time.
float Interpolator::KeyTime(std::uint32_t i) const { return ReadF32(mpKeys + i * Stride()); }

void Interpolator::tick(float dt) {
  mfCurrentTime += dt;
  if (mKeyType >= kNone || mNumKeys == 0) return;
  // A clock moved back before the current segment restarts the search at key 1; the loop then
  // steps past keys whose time is reached. With keys at 0, 1 and 2 and a time of 1.0 it stops at
  // 2, so keys 1 and 2 are blended.
  if (mCurrentKey >= 1 && mfCurrentTime < KeyTime(mCurrentKey - 1u)) mCurrentKey = 1;
  while (mCurrentKey < mNumKeys && !(mfCurrentTime < KeyTime(mCurrentKey))) ++mCurrentKey;
}

bool Interpolator::getValue(float& out) const {
  out = 0.0f;
  if (mNumKeys == 0 || mKeyType >= kNone || mKeyType == kKey3d) return true;
  const std::uint32_t stride = Stride();
  // The value a record stands for when read whole.
  auto value = [&](std::uint32_t i) {
    const unsigned char* k = mpKeys + i * stride;
    switch (mKeyType) {
      case kKey1d: return reinterpret_cast<const Key1d*>(k)->mValue();
      case kKey4d: return reinterpret_cast<const Key4d*>(k)->mW();
      default: return reinterpret_cast<const Coeff*>(k)->mValue();
    }
  };
  if (mNumKeys == 1) {
    out = value(0);
    return true;
  }
  if (mCurrentKey >= mNumKeys) {
    // Past the end the last record is read whole; for a 4-component key that is mW, the constant
    // term, which is the cubic's value at the key's own time.
    out = value(mNumKeys - 1u);
    return true;
  }
  const std::uint32_t i1 = mCurrentKey;
  const std::uint32_t i0 = i1 - 1;
  const float t = mfCurrentTime;
  const float t0 = KeyTime(i0);
  const float t1 = KeyTime(i1);
  if (mKeyType == kKey4d) {
    const Key4d* k0 = reinterpret_cast<const Key4d*>(mpKeys + i0 * stride);
    const float v = t - t0;
    // The cubic runs on the time since its own key, not on a 0..1 fraction, so the next key serves
    // just to end the segment.
    out = ((k0->mX() * v + k0->mY()) * v + k0->mZ()) * v + k0->mW();
    return false;
  }
  // Keys of equal (or falling) times: the later key's value, never a division by zero.
  if (!(t1 > t0)) {
    out = value(i1);
    return false;
  }
  const float u = (t - t0) / (t1 - t0);
  if (mKeyType == kKey1d) {
    const float v0 = value(i0);
    out = v0 + u * (value(i1) - v0);
    return false;
  }
  const Coeff* k0 = reinterpret_cast<const Coeff*>(mpKeys + i0 * stride);
  const Coeff* k1 = reinterpret_cast<const Coeff*>(mpKeys + i1 * stride);
  const float d = 30.0f * t1 - 30.0f * t0;
  const float v0 = k0->mValue();
  const float v1 = k1->mValue();
  // The angles are slopes against time scaled by 30, and the inner control points lie a third of
  // the segment in from each end. For t0 = 0, t1 = 1 and a slope of 0.1, d is 30 and p1 is v0 + 1.
  const float p1 = v0 + std::tan(k0->outAngle()) * d / 3.0f;
  const float p2 = v1 - std::tan(k1->inAngle()) * d / 3.0f;
  const float u2 = u * u;
  const float u3 = u2 * u;
  const float b0 = 1.0f - 3.0f * u + 3.0f * u2 - u3;
  const float b1 = 3.0f * u - 6.0f * u2 + 3.0f * u3;
  const float b2 = 3.0f * u2 - 3.0f * u3;
  // The four weights add up to 1: at u = 0.5 they are 0.125, 0.375, 0.375 and 0.125.
  out = v0 * b0 + p1 * b1 + p2 * b2 + v1 * u3;
  return false;
}

bool Interpolator::getValue(float (&out)[3]) const {
  out[0] = out[1] = out[2] = 0.0f;
  // Only 3-component keys are read this way; other records are not 16 bytes.
  if (mNumKeys == 0 || mKeyType != kKey3d) return true;
  const Key3d* keys = reinterpret_cast<const Key3d*>(mpKeys);
  auto copy = [&](const Key3d& k) {
    out[0] = k.mX();
    out[1] = k.mY();
    out[2] = k.mZ();
  };
  if (mNumKeys == 1) {
    copy(keys[0]);
    return true;
  }
  if (mCurrentKey >= mNumKeys) {
    copy(keys[mNumKeys - 1]);
    return true;
  }
  const Key3d& k0 = keys[mCurrentKey - 1];
  const Key3d& k1 = keys[mCurrentKey];
  const float t0 = k0.mTime();
  const float t1 = k1.mTime();
  if (!(t1 > t0)) {
    copy(k1);
    return false;
  }
  const float u = (mfCurrentTime - t0) / (t1 - t0);
  out[0] = k0.mX() + u * (k1.mX() - k0.mX());
  out[1] = k0.mY() + u * (k1.mY() - k0.mY());
  out[2] = k0.mZ() + u * (k1.mZ() - k0.mZ());
  return false;
}

bool Interpolator::getValue(float (&out)[4]) const {
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  if (mNumKeys == 0 || mKeyType != kKey4d) return true;
  const Key4d* keys = reinterpret_cast<const Key4d*>(mpKeys);
  auto copy = [](const Key4d& k, float* q) {
    q[0] = k.mX();
    q[1] = k.mY();
    q[2] = k.mZ();
    q[3] = k.mW();
  };
  if (mNumKeys == 1) {
    copy(keys[0], out);
    return true;
  }
  if (mCurrentKey >= mNumKeys) {
    copy(keys[mNumKeys - 1], out);
    return true;
  }
  const Key4d& k0 = keys[mCurrentKey - 1];
  const Key4d& k1 = keys[mCurrentKey];
  float q0[4];
  float q1[4];
  copy(k0, q0);
  copy(k1, q1);
  const float t0 = k0.mTime();
  const float t1 = k1.mTime();
  float q[4];
  if (!(t1 > t0)) {
    copy(k1, q);
  } else {
    const float u = (mfCurrentTime - t0) / (t1 - t0);
    float yaw0, pitch0, roll0, yaw1, pitch1, roll1;
    Quat_ExtractEulerAngles(q0, &yaw0, &pitch0, &roll0);
    Quat_ExtractEulerAngles(q1, &yaw1, &pitch1, &roll1);
    // Equal rolls let yaw and pitch be blended as plain angles with roll0 kept; differing rolls go
    // to the spherical blend.
    if (std::fabs(roll0 - roll1) < kRollEpsilon) {
      // Yaw goes the short way round. With 0.1 and 6.2 the gap is over pi, so 0.1 becomes 6.383;
      // halfway is 6.292, which the wrap below brings back to about 0.008.
      if (std::fabs(yaw0 - yaw1) > kPi) {
        if (yaw0 < yaw1) {
          yaw0 += kTwoPi;
        } else {
          yaw1 += kTwoPi;
        }
      }
      float yaw = yaw0 + u * (yaw1 - yaw0);
      if (yaw > kTwoPi) yaw -= kTwoPi;
      const float pitch = pitch0 + u * (pitch1 - pitch0);
      Quat_BuildFromEulerAnglesRPY(yaw, pitch, roll0, q);
    } else {
      Quat_Slerp(u, q0, q1, q);
    }
  }
  vec4flt_Normalize4(q, out);
  return false;
}

}  // namespace TULM::Quorl
