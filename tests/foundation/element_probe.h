#pragma once
// Element type for container tests. Every object remembers its own address,
// so an element moved by a raw byte copy (or used after destruction) is caught
// at its next operation; constructions, copies, assignments and destructions
// are counted, and destructions are logged by value in order.
#include <vector>

#include <gtest/gtest.h>

namespace qmtest {

struct ProbeStats {
  int defaults = 0;
  int copies = 0;
  int assigns = 0;
  int destroys = 0;
  int live = 0;
  int broken = 0;  // operations on an object that is not at the address it was built at
  std::vector<int> destroyed;
};

struct Probe {
  using Stats = ProbeStats;
  static inline Stats stats;
  static void Reset() { stats = Stats{}; }

  static constexpr int kDefault = -1;

  Probe() : value(kDefault), self(this) {
    ++stats.defaults;
    ++stats.live;
  }
  Probe(int v) : value(v), self(this) { ++stats.live; }  // NOLINT: tests build probes from ints
  Probe(const Probe& other) : value(other.value), self(this) {
    Check(other);
    ++stats.copies;
    ++stats.live;
  }
  Probe& operator=(const Probe& other) {
    Check(*this);
    Check(other);
    value = other.value;
    ++stats.assigns;
    return *this;
  }
  ~Probe() {
    Check(*this);
    self = nullptr;
    ++stats.destroys;
    --stats.live;
    stats.destroyed.push_back(value);
  }
  bool operator==(const Probe& other) const { return value == other.value; }

  static void Check(const Probe& p) {
    if (p.self != &p) ++stats.broken;
  }

  int value;
  const Probe* self;
};

}  // namespace qmtest
