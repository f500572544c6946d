#pragma once
// The gesture library's growable array. Storage comes from the platform;
// elements move by byte copy, so they must be trivially copyable. A failed
// allocation clears mGood and leaves the vector as it was.
#include <cstdint>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "gesture/gesture.h"

namespace KZ::Tarvo {

template <typename T>
class TarvoVector {
  static_assert(std::is_trivially_copyable_v<T>, "elements are moved by byte copy");

 public:
  TarvoVector() = default;
  // Over storage the vector does not own (never freed, never grown past it).
  TarvoVector(T* storage, std::uint32_t capacity)
      : mCreatedInPlace(1), mNumAllocatedElements(capacity), elements(storage) {}
  ~TarvoVector() { Release(); }
  TarvoVector(const TarvoVector&) = delete;
  TarvoVector& operator=(const TarvoVector&) = delete;

  std::uint32_t size() const { return mNumValidElements; }
  std::uint32_t capacity() const { return mNumAllocatedElements; }
  bool empty() const { return mNumValidElements == 0; }
  bool good() const { return mGood != 0; }
  T& operator[](std::uint32_t i) { return elements[i]; }
  const T& operator[](std::uint32_t i) const { return elements[i]; }
  T* begin() { return elements; }
  T* end() { return elements + mNumValidElements; }
  const T* begin() const { return elements; }
  const T* end() const { return elements + mNumValidElements; }

  void SetNoShrink(bool noShrink) { mNoShrink = noShrink ? 1 : 0; }

  // Grows the capacity to at least n; false (mGood 0) when that fails.
  bool reserve(std::uint32_t n) {
    if (n <= mNumAllocatedElements) return true;
    return Reallocate(n);
  }

  bool push_back(const T& value) {
    if (mNumValidElements == mNumAllocatedElements) {
      const std::uint32_t grown = mNumAllocatedElements == 0 ? 1 : mNumAllocatedElements * 2;
      if (grown <= mNumAllocatedElements || !Reallocate(grown)) {
        mGood = 0;
        return false;
      }
    }
    std::memcpy(static_cast<void*>(&elements[mNumValidElements]), &value, sizeof(T));
    ++mNumValidElements;
    return true;
  }

  // Removes element i; false when i is out of range.
  bool erase(std::uint32_t i) {
    if (i >= mNumValidElements) return false;
    std::memmove(static_cast<void*>(&elements[i]), &elements[i + 1], sizeof(T) * (mNumValidElements - i - 1));
    --mNumValidElements;
    if (!mCreatedInPlace && !mNoShrink && mNumValidElements * 4 < mNumAllocatedElements)
      Reallocate(mNumAllocatedElements / 4);
    return true;
  }

  // Sets the size to n, filling new slots with `value`.
  bool resize(std::uint32_t n, const T& value) {
    if (!reserve(n)) return false;
    for (std::uint32_t i = mNumValidElements; i < n; ++i)
      std::memcpy(static_cast<void*>(&elements[i]), &value, sizeof(T));
    mNumValidElements = n;
    return true;
  }

  void clear() { mNumValidElements = 0; }

 private:
  // Moves the elements into storage for n (n >= size); a shrink that cannot
  // allocate keeps the old storage.
  bool Reallocate(std::uint32_t n) {
    if (mCreatedInPlace) {
      mGood = 0;
      return false;
    }
    T* fresh = nullptr;
    if (n > 0) {
      const std::uint64_t bytes = std::uint64_t{sizeof(T)} * n;
      if (bytes > 0xFFFFFFFFu) {
        mGood = 0;
        return false;
      }
      fresh = static_cast<T*>(Platform()->Alloc(static_cast<unsigned long>(bytes)));
      if (fresh == nullptr) {
        if (n < mNumAllocatedElements) return true;
        mGood = 0;
        return false;
      }
      if (mNumValidElements > 0)
        std::memcpy(static_cast<void*>(fresh), elements, sizeof(T) * mNumValidElements);
    }
    if (elements != nullptr) Platform()->Free(elements);
    elements = fresh;
    mNumAllocatedElements = n;
    return true;
  }

  void Release() {
    if (!mCreatedInPlace && elements != nullptr) Platform()->Free(elements);
    elements = nullptr;
    mNumValidElements = mNumAllocatedElements = 0;
  }

  std::uint8_t mGood = 1;
  std::uint8_t mCreatedInPlace = 0;
  std::uint8_t mNoShrink = 0;
  std::uint32_t mNumValidElements = 0;
  std::uint32_t mNumAllocatedElements = 0;
  T* elements = nullptr;
};

// Storage from the platform for one T, constructed in place; null when the
// platform has none. Destroy runs the destructor and returns the storage.
template <typename T, typename... Args>
T* New(Args&&... args) {
  void* storage = Platform()->Alloc(static_cast<unsigned long>(sizeof(T)));
  if (storage == nullptr) return nullptr;
  return new (storage) T(std::forward<Args>(args)...);
}

template <typename T>
void Destroy(T* object) {
  if (object == nullptr) return;
  object->~T();
  Platform()->Free(object);
}

}  // namespace KZ::Tarvo
