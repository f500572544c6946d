#pragma once
// Sorted registry arrays: small ordered dictionaries stored as one array of
// {key, value} records in strictly ascending key order (the key type's < and
// ==). Lookups are binary searches; insertion scans linearly from the front
// and moves the later records up, removal moves them down. Value addresses
// handed out point into the array and stay valid only until the next
// insertion or removal.
//   RegArr<Value, Key>        - records in an Array (global array operators)
//   ManagedRegArr<Value, Key> - records in a ManagedArray bound to an allocator
#include <cassert>
#include <cstdint>
#include <functional>

#include "foundation/array.h"
#include "foundation/managed_array.h"

namespace RegArrDetail {

template <typename Value, typename Key>
struct RegData {
  Key mKey;
  Value mData;
};

// The shared operations over the record array Arr (Array or ManagedArray of RegData).
template <typename Value, typename Key, typename Arr>
class RegArrBase {
 public:
  using RegData = RegArrDetail::RegData<Value, Key>;

  // Index of the record with this key, or -1 (binary search for the lower bound).
  int FindIndex(const Key& key) const {
    int l = -1;
    int hi = static_cast<int>(mArr.m_Size);
    while (l + 1 != hi) {
      const int m = (l + hi) / 2;
      if (mArr.m_arr[m].mKey < key) {
        l = m;
      } else {
        hi = m;
      }
    }
    if (hi < static_cast<int>(mArr.m_Size) && mArr.m_arr[hi].mKey == key) return hi;
    return -1;
  }

  // Adds a record for key at its sorted place and returns its value slot for
  // the caller to fill; null (nothing changed) when the key is present. Value
  // types with a default constructor get a fresh value; for plain values the
  // slot still holds the value moved up out of it, so callers always assign.
  Value* Insert(const Key& key) {
    std::uint32_t i = 0;
    for (; i < mArr.m_Size; ++i) {
      if (key == mArr.m_arr[i].mKey) return nullptr;
      if (key < mArr.m_arr[i].mKey) break;
    }
    RegData& record = mArr.Insert(i);
    record.mKey = key;
    return &record.mData;
  }

  // The value slot of the record with key, unchanged; or a new record holding
  // insertedValueIfNotFound.
  Value* FindOrInsert(const Key& key, const Value& insertedValueIfNotFound) {
    std::uint32_t i = 0;
    for (; i < mArr.m_Size; ++i) {
      if (key == mArr.m_arr[i].mKey) return &mArr.m_arr[i].mData;
      if (key < mArr.m_arr[i].mKey) break;
    }
    if (IsInArray(&insertedValueIfNotFound)) {
      const Value copy(insertedValueIfNotFound);  // the record moves when the array grows
      RegData& record = mArr.Insert(i);
      record.mKey = key;
      record.mData = copy;
      return &record.mData;
    }
    RegData& record = mArr.Insert(i);
    record.mKey = key;
    record.mData = insertedValueIfNotFound;
    return &record.mData;
  }

  bool Remove(const Key& key) {
    const int index = FindIndex(key);
    if (index < 0) return false;
    mArr.Delete(static_cast<std::uint32_t>(index));
    return true;
  }

  // Copies key and value of record index (not checked in release builds).
  void GetKeyValuePairFromIndex(int index, Key& key, Value& value) const {
    assert(index >= 0 && static_cast<std::uint32_t>(index) < mArr.m_Size);
    key = mArr.m_arr[index].mKey;
    value = mArr.m_arr[index].mData;
  }

  std::uint32_t Size() const { return mArr.m_Size; }

  Arr mArr;

 protected:
  RegArrBase() = default;
  RegArrBase(KZ::Allocator::IAllocator* allocator, const KZ::TagValuePair& tags) : mArr(allocator, tags) {}

 private:
  bool IsInArray(const Value* p) const {
    const void* q = p;
    return mArr.m_Size != 0 && std::less_equal<const void*>()(static_cast<const void*>(mArr.m_arr), q) &&
           std::less<const void*>()(q, static_cast<const void*>(mArr.m_arr + mArr.m_Size));
  }
};

}  // namespace RegArrDetail

template <typename Value, typename Key>
class RegArr : public RegArrDetail::RegArrBase<Value, Key, Array<RegArrDetail::RegData<Value, Key>>> {
 public:
  using RegData = RegArrDetail::RegData<Value, Key>;
  RegArr() = default;
};

template <typename Value, typename Key>
class ManagedRegArr : public RegArrDetail::RegArrBase<Value, Key, ManagedArray<RegArrDetail::RegData<Value, Key>>> {
  using Base = RegArrDetail::RegArrBase<Value, Key, ManagedArray<RegArrDetail::RegData<Value, Key>>>;

 public:
  using RegData = RegArrDetail::RegData<Value, Key>;
  ManagedRegArr(KZ::Allocator::IAllocator* allocator, const KZ::TagValuePair& tags) : Base(allocator, tags) {}
};
