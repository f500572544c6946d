#include "savedata/memcard_handler.h"

namespace TULM::Persist {

MemcardHandler::MemcardHandler(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {}

MemcardHandler::~MemcardHandler() = default;

}  // namespace TULM::Persist
