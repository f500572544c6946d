#pragma once
// Pieces shared by the fuzz targets of the localised-text readers: a trap
// for a broken promise, an allocator over malloc that counts live blocks,
// and the input copied into a block of exactly its size (malloc aligns it
// for the in-place readers; the sanitizers see any access past its end).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "platform/allocator/allocator.h"

namespace locale_fuzz {

inline void Check(bool condition) {
  if (!condition) __builtin_trap();
}

class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override {
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p != nullptr) ++live;
    return p;
  }
  void Free(void* p, std::size_t) override {
    if (p != nullptr) --live;
    std::free(p);
  }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }

  long live = 0;
  int refs = 0;
};

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size)
      : m_bytes(static_cast<unsigned char*>(std::malloc(size == 0 ? 1 : size))), m_size(size) {
    Check(m_bytes != nullptr);
    // An empty input still gets one defined byte behind its pointer.
    if (size != 0) {
      std::memcpy(m_bytes, data, size);
    } else {
      m_bytes[0] = 0;
    }
  }
  ~Input() { std::free(m_bytes); }
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  unsigned char* begin() { return m_bytes; }
  unsigned char* end() { return m_bytes + m_size; }
  std::size_t size() const { return m_size; }

 private:
  unsigned char* m_bytes;
  std::size_t m_size;
};

}  // namespace locale_fuzz
