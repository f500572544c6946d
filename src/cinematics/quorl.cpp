#include "cinematics/quorl.h"

namespace TULM::Quorl {

QuorlManager::QuorlManager(KZ::Allocator::IAllocator* allocator, unsigned int) : m_pAllocator(allocator) {}
QuorlManager::~QuorlManager() = default;

}  // namespace TULM::Quorl
