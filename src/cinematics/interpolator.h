#pragma once
// One key track of a sequence: sampled 1-, 3- or 4-component keys or a spline
// curve, read at the time since the keys were set. The keys are not owned:
// they lie in the loaded sequence binary.
#include <cstdint>

#include "cinematics/sequence_format.h"

namespace TULM::Quorl {

class Interpolator {
 public:
  enum KeyType : std::uint16_t { kKey1d = 0, kKey3d = 1, kKey4d = 2, kCoeff = 3, kNone = 4 };

  Interpolator() { reset(); }

  void reset();
  // n of 0 changes nothing (an earlier track keeps playing).
  void setKeys(std::uint16_t n, const Key1d* keys);
  void setKeys(std::uint16_t n, const Key3d* keys);
  void setKeys(std::uint16_t n, const Key4d* keys);
  void setKeys(std::uint16_t n, const Coeff* keys);
  void tick(float dt);
  // Each answers true when the track has ended (no keys, one key, or the
  // time past the last key).
  bool getValue(float& out) const;
  bool getValue(float (&out)[3]) const;
  bool getValue(float (&out)[4]) const;

  float mfCurrentTime;
  std::uint16_t mCurrentKey;
  std::uint16_t mNumKeys;
  std::uint16_t mKeyType;
  std::uint16_t pad;
  const unsigned char* mpKeys;  // the key array, read as the records of mKeyType

 private:
  std::uint32_t Stride() const;
  float KeyTime(std::uint32_t i) const;
  void Set(std::uint16_t n, const void* keys, KeyType type);
};

}  // namespace TULM::Quorl
