#pragma once
// Atomic 32-bit integers. On the console every operation ran with interrupts
// disabled; on the host they are real atomics.
#include <atomic>

namespace KZ::Thread {

template <class T>
class AtomicInt {
  static_assert(sizeof(T) == 4, "AtomicInt holds one 32-bit value");

 public:
  AtomicInt(T value = 0) : mValue(value) {}
  AtomicInt(const AtomicInt&) = delete;
  AtomicInt& operator=(const AtomicInt&) = delete;

  T GetValue() const { return mValue.load(std::memory_order_acquire); }
  // Stores the value and returns the previous one.
  T SetValue(T value) { return mValue.exchange(value, std::memory_order_acq_rel); }
  // Each returns the new value.
  T Increment() { return mValue.fetch_add(1, std::memory_order_acq_rel) + 1; }
  T Decrement() { return mValue.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  T Add(T n) { return mValue.fetch_add(n, std::memory_order_acq_rel) + n; }
  // Stores `value` when the current value equals `condition`; whether it stored.
  bool SetValueConditional(T value, T condition) {
    return mValue.compare_exchange_strong(condition, value, std::memory_order_acq_rel);
  }

 private:
  std::atomic<T> mValue;
};

using AtomicInt32 = AtomicInt<int>;
using AtomicUint32 = AtomicInt<unsigned int>;

}  // namespace KZ::Thread
