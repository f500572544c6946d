#pragma once
// The allocator interfaces every subsystem receives its memory through, and
// the tag list that describes one allocation. Header-only: the foundation
// uses these without linking the platform library.
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace KZ {

// One node of a tag list; tag 0 ends the list.
struct TagValuePair {
  // Pointer-sized so a pointer value fits on the host.
  union Value {
    std::intptr_t i;
    std::uintptr_t u;
    float f;
    void* p;
  };

  std::uint32_t mTag = 0;
  Value mValue{};
  const TagValuePair* mNext = nullptr;

  constexpr TagValuePair() = default;
  // Any integer value ({2, 32}, {4, 0}); signed values keep their sign.
  template <typename T>
    requires std::is_integral_v<T>
  constexpr TagValuePair(std::uint32_t tag, T value) : mTag(tag) {
    if constexpr (std::is_signed_v<T>) {
      mValue.i = static_cast<std::intptr_t>(value);
    } else {
      mValue.u = static_cast<std::uintptr_t>(value);
    }
  }
  TagValuePair(std::uint32_t tag, float value) : mTag(tag) {
    mValue.u = 0;
    mValue.f = value;
  }
  TagValuePair(std::uint32_t tag, void* value) : mTag(tag) { mValue.p = value; }
};

inline constexpr std::uint32_t kTagEnd = 0;
inline constexpr std::uint32_t kTagAlignment = 2;
inline constexpr std::uint32_t kTagAlignmentOffset = 3;
inline constexpr std::uint32_t kTagHighMemory = 4;

namespace Allocator {

// Allocation flags of the core interface, passed unchanged to the general heap.
inline constexpr unsigned kFlagHigh = 1;
inline constexpr unsigned kFlagExactFit = 4;

class IAllocator {
 public:
  virtual void* Alloc(std::size_t size, const TagValuePair& tags) = 0;
  virtual void Free(void* p, std::size_t size) = 0;
  virtual int AddRef() = 0;
  virtual int Release() = 0;
  virtual ~IAllocator() = default;
};

class ICoreAllocator {
 public:
  virtual ~ICoreAllocator() = default;
  virtual void* Alloc(std::size_t size, const char* name, unsigned flags) = 0;
  virtual void* Alloc(std::size_t size, const char* name, unsigned flags, unsigned alignment,
                      unsigned alignmentOffset) = 0;
  virtual void Free(void* p, std::size_t size = 0) = 0;
};

// Observer an ICoreAllocator may be given; the core runtime never calls it.
class ICoreAllocListener {
 public:
  virtual ~ICoreAllocListener() = default;
};

// What a tag list asks of one allocation.
struct TagRequest {
  std::size_t alignment;           // the allocator's default unless tag 2 asks for more
  std::size_t alignmentOffset = 0;
  bool alignmentGiven = false;     // tag 2 present with more than the default
  bool placementGiven = false;     // tag 4 present: automatic placement is off
  bool high = false;               // with placementGiven: place at the high end

  // Default alignment and no offset go to the heap's plain allocation.
  bool IsPlain() const { return !alignmentGiven && alignmentOffset == 0; }
};

// Reads a tag list front to back, stopping at tag 0 or a null link; later
// nodes override earlier ones and unknown tags are ignored. An alignment at or
// below the default (8 or less on the console) means the default.
inline TagRequest ReadTagList(const TagValuePair& tags, std::size_t defaultAlignment) {
  TagRequest request{defaultAlignment};
  for (const TagValuePair* node = &tags; node != nullptr && node->mTag != kTagEnd; node = node->mNext) {
    switch (node->mTag) {
      case kTagAlignment:
        request.alignmentGiven = node->mValue.u > defaultAlignment;
        request.alignment = request.alignmentGiven ? node->mValue.u : defaultAlignment;
        break;
      case kTagAlignmentOffset:
        request.alignmentOffset = node->mValue.u;
        break;
      case kTagHighMemory:
        request.placementGiven = true;
        request.high = node->mValue.u != 0;
        break;
      default:
        break;
    }
  }
  return request;
}

// The core interface's requests as tag lists for an IAllocator: the
// alignment, its offset when given, and high placement when asked for.
inline void* AllocByTags(IAllocator& allocator, std::size_t size, bool high, std::uintptr_t alignment) {
  const TagValuePair align(kTagAlignment, alignment);
  TagValuePair highTag(kTagHighMemory, std::uintptr_t{1});
  highTag.mNext = &align;
  return allocator.Alloc(size, high ? highTag : align);
}

inline void* AllocByTags(IAllocator& allocator, std::size_t size, bool high, std::uintptr_t alignment,
                         std::uintptr_t alignmentOffset) {
  const TagValuePair offset(kTagAlignmentOffset, alignmentOffset);
  TagValuePair align(kTagAlignment, alignment);
  align.mNext = &offset;
  TagValuePair highTag(kTagHighMemory, std::uintptr_t{1});
  highTag.mNext = &align;
  return allocator.Alloc(size, high ? highTag : align);
}

}  // namespace Allocator
}  // namespace KZ
