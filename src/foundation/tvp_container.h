#pragma once
// An owned copy of a tag list, kept by containers that allocate later with the
// tags they were given. The copy lives in the allocator it came from, on which
// the container holds a reference.
#include "platform/allocator/allocator.h"

namespace TULM {
namespace Common {

class TVPContainer {
 public:
  // The empty tag list: one entry {tag 0, value 0, no next}.
  static constexpr KZ::TagValuePair s_nullTVP{};

  // A null allocator means the foundation's default allocator.
  explicit TVPContainer(const KZ::TagValuePair& tags = s_nullTVP,
                        KZ::Allocator::IAllocator* allocator = nullptr);
  TVPContainer(const TVPContainer& other);
  TVPContainer& operator=(const TVPContainer& other);
  ~TVPContainer();

  // The kept list (s_nullTVP when it is empty).
  const KZ::TagValuePair& GetTVP() const { return m_pTVP != nullptr ? *m_pTVP : s_nullTVP; }
  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }

  // One array of nodes from the allocator holding the list's entries in order,
  // each linked to the next; null for the empty list.
  static KZ::TagValuePair* CopyTVP(const KZ::TagValuePair& tags, KZ::Allocator::IAllocator* allocator);

  KZ::TagValuePair* m_pTVP;
  KZ::Allocator::IAllocator* m_pAllocator;
};

}  // namespace Common
}  // namespace TULM
