#pragma once
// A stateless view of the MEM2 heap that drops any high-memory request.
#include <cstddef>

#include "platform/allocator/allocator.h"

namespace TULM {
namespace Allocator {

class PhysicalAllocatorLow : public KZ::Allocator::IAllocator {
 public:
  // Tag lists longer than this are cut there when tag-4 nodes are left out.
  static constexpr int kMaxTags = 32;

  static PhysicalAllocatorLow* GetSingleton();

  // The MEM2 heap's Alloc with every tag-4 node left out (its promotion still applies).
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override;
  void Free(void* p, std::size_t size) override;
  int AddRef() override { return 1; }
  int Release() override { return 1; }
  ~PhysicalAllocatorLow() override = default;
};

}  // namespace Allocator
}  // namespace TULM
