#pragma once
// The visual-effects library's allocator: a private general heap over one
// block of its own.
#include <cstddef>
#include <cstdint>

#include "platform/allocator/allocator.h"
#include "platform/allocator/general_heap.h"

namespace TULM {
namespace Allocator {

class VFXAllocator : public KZ::Allocator::IAllocator {
 public:
  VFXAllocator(std::size_t coreSize, std::uint32_t defaultAlignment);
  ~VFXAllocator() override;
  VFXAllocator(const VFXAllocator&) = delete;
  VFXAllocator& operator=(const VFXAllocator&) = delete;

  // Alignment: the default, or the value of a tag 2; low end, no offset.
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override;
  void Free(void* p, std::size_t size) override;
  int AddRef() override { return ++m_refCount; }
  // Deletes the allocator at 0.
  int Release() override;

  void* GetCore() const { return m_pCore; }
  std::uint32_t GetCoreSize() const { return m_coreSize; }
  KZ::Allocator::GeneralAllocator* GetGeneralAllocator() const { return m_pAllocator; }

 private:
  unsigned char* m_pCore = nullptr;
  std::uint32_t m_coreSize;
  std::int32_t m_refCount = 1;
  std::uint32_t m_defaultAlignment;
  KZ::Allocator::GeneralAllocator* m_pAllocator = nullptr;
  bool m_regionCore = false;  // host: the core is a heap-region core of its own
};

}  // namespace Allocator
}  // namespace TULM
