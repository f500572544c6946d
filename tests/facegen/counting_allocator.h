#pragma once
// An allocator over malloc that counts live blocks, so tests see leaks and
// double frees of the face code.
#include <cstdlib>
#include <set>

#include "platform/allocator/allocator.h"

namespace facetest {

class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  ~CountingAllocator() override = default;
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    if (failAfter >= 0 && allocations >= failAfter) return nullptr;
    ++allocations;
    void* p = std::aligned_alloc(16, (size + 15) / 16 * 16 + 16);
    live.insert(p);
    return p;
  }
  void Free(void* p, std::size_t) override {
    if (p == nullptr) return;
    if (live.erase(p) == 0) ++badFrees;
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }

  std::set<void*> live;
  int allocations = 0;
  int badFrees = 0;
  int refs = 0;
  int failAfter = -1;  // refuse allocations once this many were made
};

}  // namespace facetest
