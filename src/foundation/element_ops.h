#pragma once
// Element lifetimes shared by the array containers: elements are relocated by
// copy construction (never by raw byte copies) and destroyed highest first.
#include <cstdint>
#include <new>

namespace TULM::Common {

// Destroys arr[from, to), highest index first.
template <typename T>
void DestroyElements(T* arr, std::uint32_t from, std::uint32_t to) {
  for (std::uint32_t i = to; i > from; --i) arr[i - 1].~T();
}

// Copy-constructs `count` elements of `from` into `to`, destroying each
// source element after its copy.
template <typename T>
void RelocateElements(T* from, T* to, std::uint32_t count) {
  for (std::uint32_t i = 0; i < count; ++i) {
    ::new (static_cast<void*>(to + i)) T(from[i]);
    from[i].~T();
  }
}

}  // namespace TULM::Common
