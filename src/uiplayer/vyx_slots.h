#pragma once
// Slot tables: what a 32-bit field of a loaded image cannot hold on a 64-bit
// host (a value, a platform handle, a label table) goes into a slot, and the
// field holds the slot number with a generation in its top byte. 0 is never
// a slot number, so it keeps meaning "none"; a stale number (its slot freed
// and reused) finds nothing.
#include <cstdint>
#include <vector>

namespace TULM::Vyx {

template <class T>
class VyxSlotTable {
 public:
  static constexpr std::uint32_t kIndexBits = 24;
  static constexpr std::uint32_t kIndexMask = (1u << kIndexBits) - 1;

  // The slot number of the new entry, 0 when the table is full.
  std::uint32_t Add(const T& item) {
    std::uint32_t index = mFree;
    if (index != 0) {
      mFree = mEntries[index].nextFree;
    } else {
      if (mEntries.empty()) mEntries.push_back(Entry{});  // index 0 is never used
      if (mEntries.size() > kIndexMask) return 0;
      index = static_cast<std::uint32_t>(mEntries.size());
      mEntries.push_back(Entry{});
    }
    Entry& entry = mEntries[index];
    entry.item = item;
    entry.used = true;
    ++mLive;
    return (std::uint32_t{entry.generation} << kIndexBits) | index;
  }

  // The entry of a slot number, or null when it names no live slot.
  const T* Find(std::uint32_t number) const {
    const std::uint32_t index = number & kIndexMask;
    if (index == 0 || index >= mEntries.size()) return nullptr;
    const Entry& entry = mEntries[index];
    if (!entry.used || entry.generation != (number >> kIndexBits)) return nullptr;
    return &entry.item;
  }
  T Get(std::uint32_t number) const {
    const T* item = Find(number);
    return item != nullptr ? *item : T{};
  }
  bool Set(std::uint32_t number, const T& item) {
    T* found = const_cast<T*>(Find(number));
    if (found == nullptr) return false;
    *found = item;
    return true;
  }

  // Frees the slot and gives its entry back (T{} when it named none).
  T Remove(std::uint32_t number) {
    if (Find(number) == nullptr) return T{};
    Entry& entry = mEntries[number & kIndexMask];
    T item = entry.item;
    entry.item = T{};
    entry.used = false;
    entry.generation = static_cast<std::uint8_t>(entry.generation + 1);
    entry.nextFree = mFree;
    mFree = number & kIndexMask;
    --mLive;
    return item;
  }

  int GetLiveCount() const { return mLive; }

 private:
  struct Entry {
    T item{};
    std::uint32_t nextFree = 0;
    std::uint8_t generation = 0;
    bool used = false;
  };
  std::vector<Entry> mEntries;
  std::uint32_t mFree = 0;
  int mLive = 0;
};

}  // namespace TULM::Vyx
