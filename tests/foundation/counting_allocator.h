#pragma once
// Test allocator that records every request: sizes, the tag list it was given
// (as {tag, value} pairs, in list order), frees with their sizes, and the
// reference count. Blocks come from aligned_alloc and honour tag 2. On
// request freed blocks are filled with 0xDD and held until the allocator
// goes, so a read of freed memory sees the fill instead of reused bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

#include "platform/allocator/allocator.h"

namespace qmtest {

class CountingAllocator : public KZ::Allocator::IAllocator {
 public:
  struct Tag {
    std::uint32_t tag;
    std::uintptr_t value;
    bool operator==(const Tag&) const = default;
  };
  struct Request {
    void* block;            // null when the request was refused
    std::size_t size;
    std::vector<Tag> tags;  // every node of the list up to tag 0 or a null link
  };
  struct FreeCall {
    void* block;
    std::size_t size;
  };

  CountingAllocator() = default;
  CountingAllocator(const CountingAllocator&) = delete;
  CountingAllocator& operator=(const CountingAllocator&) = delete;
  ~CountingAllocator() override {
    for (auto& [block, size] : m_live) std::free(block);
    for (void* block : m_held) std::free(block);
  }

  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    Request request{nullptr, size, ReadTags(tags)};
    if (m_failAfter == 0) {
      m_requests.push_back(std::move(request));
      return nullptr;
    }
    if (m_failAfter > 0) --m_failAfter;
    std::size_t alignment = 16;
    for (const Tag& t : request.tags) {
      if (t.tag == KZ::kTagAlignment && t.value > alignment) alignment = t.value;
    }
    const std::size_t rounded = size == 0 ? alignment : (size + alignment - 1) / alignment * alignment;
    request.block = std::aligned_alloc(alignment, rounded);
    m_live[request.block] = size;
    m_requests.push_back(request);
    return request.block;
  }

  void Free(void* block, std::size_t size) override {
    m_frees.push_back({block, size});
    if (block == nullptr) return;
    auto it = m_live.find(block);
    if (it == m_live.end()) {
      ++m_foreignFrees;  // not ours, or freed twice: recorded, never released
      return;
    }
    if (m_holdFreed) {
      std::memset(block, 0xDD, it->second);
      m_held.push_back(block);
    } else {
      std::free(block);
    }
    m_live.erase(it);
  }

  int AddRef() override { return ++m_refCount; }
  int Release() override { return --m_refCount; }

  // The tag list as {tag, value} pairs, stopping at tag 0 or a null link.
  static std::vector<Tag> ReadTags(const KZ::TagValuePair& tags) {
    std::vector<Tag> out;
    for (const KZ::TagValuePair* node = &tags; node != nullptr && node->mTag != KZ::kTagEnd; node = node->mNext) {
      out.push_back({node->mTag, node->mValue.u});
    }
    return out;
  }

  const std::vector<Request>& Requests() const { return m_requests; }
  const std::vector<FreeCall>& Frees() const { return m_frees; }
  std::size_t LiveBlocks() const { return m_live.size(); }
  std::size_t LiveBytes() const {
    std::size_t total = 0;
    for (const auto& [block, size] : m_live) total += size;
    return total;
  }
  bool IsLive(const void* block) const { return m_live.count(const_cast<void*>(block)) != 0; }
  int RefCount() const { return m_refCount; }
  int ForeignFrees() const { return m_foreignFrees; }

  // After `count` more successful requests every request returns null; -1 never fails.
  void FailAfter(int count) { m_failAfter = count; }

  // Freed blocks are filled with 0xDD and kept until the allocator goes.
  void HoldFreedBlocks() { m_holdFreed = true; }

  // Forgets the recorded requests and frees (live blocks and the count stay).
  void ClearLog() {
    m_requests.clear();
    m_frees.clear();
  }

 private:
  std::vector<Request> m_requests;
  std::vector<FreeCall> m_frees;
  std::map<void*, std::size_t> m_live;
  std::vector<void*> m_held;
  bool m_holdFreed = false;
  int m_refCount = 0;
  int m_foreignFrees = 0;
  int m_failAfter = -1;
};

}  // namespace qmtest
