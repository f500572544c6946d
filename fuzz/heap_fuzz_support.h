#pragma once
// The heap the save-record targets hand to registries and save points: the
// C heap, with the reference count the allocator interface keeps (back at 1
// once every user has let go).
#include <cstddef>
#include <cstdlib>

#include "platform/allocator/allocator.h"

namespace qmfuzz {

class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::malloc(size == 0 ? 1 : size); }
  void Free(void* p, std::size_t) override { std::free(p); }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int refs = 1;
};

}  // namespace qmfuzz
