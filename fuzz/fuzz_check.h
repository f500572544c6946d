#pragma once
// The fuzz targets' check: a broken promise stops the run where it is seen.

namespace qmfuzz {

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

}  // namespace qmfuzz
