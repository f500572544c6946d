#pragma once
// What the face-creation fuzz targets share: a check that stops the run, and
// an allocator that tracks its live blocks, so a target can require that
// every block came back and that nothing is freed twice or unknown.
#include <cstdlib>
#include <set>

#include "platform/allocator/allocator.h"

namespace facegenfuzz {

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class Allocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    void* p = std::malloc(size == 0 ? 1 : size);
    live.insert(p);
    return p;
  }
  void Free(void* p, std::size_t) override {
    if (p == nullptr) return;
    Check(live.erase(p) == 1);
    std::free(p);
  }
  int AddRef() override { return 1; }
  int Release() override { return 1; }
  std::set<void*> live;
};

}  // namespace facegenfuzz
