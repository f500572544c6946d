#include "framework/core/input_device_manager.h"

#include "framework/core/memory/global_heap_allocator.h"

namespace TULM {
namespace {
constexpr std::uint32_t kConsumerMemorySize = 0x1800000;
}

Platform::Platform()
    : m_platformHeapSize(static_cast<std::uint32_t>(Allocator::RVL_HeapSize())),
      m_applicationHeapSize(m_platformHeapSize),
      // The host's heap can be larger than the console's memory.
      m_applicationSize(m_platformHeapSize < kConsumerMemorySize ? kConsumerMemorySize - m_platformHeapSize : 0),
      m_consumerMemorySize(kConsumerMemorySize) {}

Platform& Platform::GetSingleton() {
  if (Platform* platform = GetSingletonPtr()) return *platform;
  static Platform platform;
  return platform;
}

}  // namespace TULM
