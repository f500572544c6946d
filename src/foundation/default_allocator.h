#pragma once
// The allocator foundation code uses when it was given none, and the adaptor
// that offers an IAllocator through the core runtime's ICoreAllocator.
#include <cstddef>
#include <cstdint>

#include "platform/allocator/allocator.h"

namespace TULM {
namespace Common {

// Serves blocks from the global array operators until start-up installs the
// global heap in its place (SetDefaultIAllocator).
class DefaultIAllocator : public KZ::Allocator::IAllocator {
 public:
  constexpr DefaultIAllocator() = default;
  ~DefaultIAllocator() override = default;

  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override;
  void Free(void* p, std::size_t size) override;
  int AddRef() override;
  int Release() override;

  // The current default allocator; the built-in instance while none is installed.
  static KZ::Allocator::IAllocator* GetSingletonPtr();

 private:
  friend void SetDefaultIAllocator(KZ::Allocator::IAllocator* allocator);

  std::int32_t m_refCount = 0;

  static KZ::Allocator::IAllocator* s_allocator;
  // The built-in instance (constant-initialised, never destroyed: blocks may
  // still be freed through it while other statics are torn down).
  static DefaultIAllocator& s_tulmCommonDefaultIAllocator;
};

// Replaces the default allocator; null makes the next GetSingletonPtr fall back
// to the built-in instance.
void SetDefaultIAllocator(KZ::Allocator::IAllocator* allocator);

// Offers an IAllocator through ICoreAllocator. Requests of at least the
// threshold (when it is not 0) ask for the high end of the heap.
class DefaultICoreAllocator : public KZ::Allocator::ICoreAllocator {
 public:
  explicit DefaultICoreAllocator(KZ::Allocator::IAllocator* allocator = nullptr,
                                 std::uint32_t highAllocThreshold = 0);
  ~DefaultICoreAllocator() override;

  // Holds a reference on its allocator, so it is not copied.
  DefaultICoreAllocator(const DefaultICoreAllocator&) = delete;
  DefaultICoreAllocator& operator=(const DefaultICoreAllocator&) = delete;

  void* Alloc(std::size_t size, const char* name, unsigned flags) override;
  void* Alloc(std::size_t size, const char* name, unsigned flags, unsigned alignment,
              unsigned alignmentOffset) override;
  void Free(void* p, std::size_t size = 0) override;

  KZ::Allocator::IAllocator* GetIAllocator() const { return m_pIAllocator; }
  std::uint32_t GetHighAllocThreshold() const { return m_highAllocThreshold; }

 private:
  bool WantsHigh(std::size_t size) const {
    return m_highAllocThreshold != 0 && size >= m_highAllocThreshold;
  }

  KZ::Allocator::IAllocator* m_pIAllocator;
  std::uint32_t m_highAllocThreshold;
};

}  // namespace Common
}  // namespace TULM
