#pragma once
// A plain test allocator over the C heap: 16-byte aligned blocks, tags ignored,
// with the reference count the allocator interface asks for.
#include <cstddef>
#include <cstdlib>

#include "platform/allocator/allocator.h"

namespace qmtest {

class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::aligned_alloc(16, (size + 15) / 16 * 16); }
  void Free(void* p, std::size_t) override { std::free(p); }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int refs = 1;
};

}  // namespace qmtest
