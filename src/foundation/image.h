#pragma once
// Loaded data images: big-endian value types for their fields, and the
// fix-up of their stored 32-bit offsets into references.
//
// An image is one block loaded from a file and used where it lies. Its
// structures declare fields with BE<T> (big-endian values that swap on read,
// aligned as on the console, so layouts match the file byte for byte) and
// ImageRef<T> (a 32-bit offset to another part of the image, 0 for none).
//
// Reader side: wrap the block in an ImageView, check magic, version and
// sizes, then convert each offset field exactly once with RecoverPtr. It
// checks that the target lies inside the image and rewrites the field in
// place as an offset from the field itself; ImageRef<T>::get() then yields
// the pointer. A failing field becomes null and the view records the first
// failure (Ok(), Error()), which the reader reports before rejecting the load.
//
// Writer side: fill an ImageRef with Set(pointer) and turn it into a stored
// offset from the block start with PtrToOffset.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// A big-endian value of type T as stored in an image.
template <typename T>
class BE {
  static_assert((std::is_arithmetic_v<T> || std::is_enum_v<T>) && !std::is_same_v<T, bool>,
                "BE holds integers, floats and enumerations");
  static_assert(sizeof(T) == 1 || sizeof(T) == 2 || sizeof(T) == 4 || sizeof(T) == 8, "unsupported size");
  using Bits = std::conditional_t<sizeof(T) == 1, std::uint8_t,
               std::conditional_t<sizeof(T) == 2, std::uint16_t,
               std::conditional_t<sizeof(T) == 4, std::uint32_t, std::uint64_t>>>;

 public:
  BE() = default;
  BE(T value) { set(value); }

  T get() const {
    Bits bits = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) bits = static_cast<Bits>((bits << 8) | m_bytes[i]);
    if constexpr (sizeof(T) == 1) {
      return static_cast<T>(bits);
    } else {
      return std::bit_cast<T>(bits);
    }
  }

  void set(T value) {
    Bits bits;
    if constexpr (sizeof(T) == 1) {
      bits = static_cast<Bits>(value);
    } else {
      bits = std::bit_cast<Bits>(value);
    }
    for (std::size_t i = sizeof(T); i-- > 0;) {
      m_bytes[i] = static_cast<unsigned char>(bits);
      if constexpr (sizeof(T) > 1) bits = static_cast<Bits>(bits >> 8);
    }
  }

  operator T() const { return get(); }
  BE& operator=(T value) {
    set(value);
    return *this;
  }

 private:
  alignas(sizeof(T)) unsigned char m_bytes[sizeof(T)];
};

static_assert(sizeof(BE<std::uint16_t>) == 2 && alignof(BE<std::uint32_t>) == 4 && sizeof(BE<double>) == 8);
static_assert(std::is_trivially_copyable_v<BE<std::uint32_t>>);

// A loaded image: its bytes and size, and the first failure found in it.
class ImageView {
 public:
  ImageView(void* data, std::size_t size) : m_data(static_cast<unsigned char*>(data)), m_size(size) {}

  unsigned char* Data() const { return m_data; }
  std::size_t Size() const { return m_size; }

  // True when the bytes [p, p + bytes) lie inside the image.
  bool Contains(const void* p, std::size_t bytes) const {
    const std::uintptr_t begin = reinterpret_cast<std::uintptr_t>(m_data);
    const std::uintptr_t at = reinterpret_cast<std::uintptr_t>(p);
    return at >= begin && at - begin <= m_size && bytes <= m_size - (at - begin);
  }

  // True when a NUL ends the text at s before the end of the image.
  bool ContainsString(const char* s) const;

  // The count objects of T at byte offset offset of the image, or null (and a
  // recorded failure) when they do not fit.
  template <typename T>
  T* At(std::size_t offset, std::size_t count = 1) {
    if (offset > m_size || count > (m_size - offset) / sizeof(T)) {
      Fail("%zu bytes at offset 0x%zX lie outside the image of %zu bytes", count * sizeof(T), offset, m_size);
      return nullptr;
    }
    return reinterpret_cast<T*>(m_data + offset);
  }

  bool Ok() const { return !m_failed; }
  // The first failure recorded, or "" when there is none.
  const char* Error() const { return m_error; }
  // Records a failure; only the first one's message is kept.
  void Fail(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  unsigned char* m_data;
  std::size_t m_size;
  bool m_failed = false;
  char m_error[128] = "";
};

// A 32-bit reference inside an image. Stored: the big-endian byte offset of
// the target from a base the reader knows (0: none). After RecoverPtr: the
// native offset of the target from this field (0 still none). It means
// something only at its own address, so it is never copied.
template <typename T>
class ImageRef {
 public:
  ImageRef() = default;
  ImageRef(const ImageRef&) = delete;
  ImageRef& operator=(const ImageRef&) = delete;

  // The offset as stored in the file (before the fix-up).
  std::uint32_t StoredOffset() const {
    return (std::uint32_t{m_word[0]} << 24) | (std::uint32_t{m_word[1]} << 16) | (std::uint32_t{m_word[2]} << 8) |
           std::uint32_t{m_word[3]};
  }
  void SetStoredOffset(std::uint32_t offset) {
    m_word[0] = static_cast<unsigned char>(offset >> 24);
    m_word[1] = static_cast<unsigned char>(offset >> 16);
    m_word[2] = static_cast<unsigned char>(offset >> 8);
    m_word[3] = static_cast<unsigned char>(offset);
  }

  // The target after the fix-up, or null.
  T* get() const {
    const std::int32_t rel = Relative();
    if (rel == 0) return nullptr;
    const std::intptr_t self = reinterpret_cast<std::intptr_t>(m_word);
    return reinterpret_cast<T*>(self + (rel == kSelf ? 0 : rel));
  }
  T* operator->() const { return get(); }
  std::add_lvalue_reference_t<T> operator*() const { return *get(); }
  explicit operator bool() const { return Relative() != 0; }

  // Points the field at target (null for none). False, leaving the field
  // null, when the target is more than 2 GiB away.
  bool Set(const T* target) {
    if (target == nullptr) {
      SetRelative(0);
      return true;
    }
    const std::intptr_t rel = reinterpret_cast<std::intptr_t>(target) - reinterpret_cast<std::intptr_t>(m_word);
    if (rel <= INT32_MIN || rel > INT32_MAX) {
      SetRelative(0);
      return false;
    }
    SetRelative(rel == 0 ? kSelf : static_cast<std::int32_t>(rel));
    return true;
  }

 private:
  // A field that refers to its own address: 0 is taken by "none".
  static constexpr std::int32_t kSelf = INT32_MIN;

  std::int32_t Relative() const {
    std::int32_t rel;
    std::memcpy(&rel, m_word, sizeof rel);
    return rel;
  }
  void SetRelative(std::int32_t rel) { std::memcpy(m_word, &rel, sizeof rel); }

  alignas(4) unsigned char m_word[4];
};

static_assert(sizeof(ImageRef<int>) == 4 && alignof(ImageRef<int>) == 4);

namespace image_detail {
void ReportOutside(ImageView& image, const void* field, std::uint32_t offset, std::size_t bytes);
void ReportUnterminated(ImageView& image, const void* field, std::uint32_t offset);
}  // namespace image_detail

// Offset to reference in place: a stored offset other than 0 must put count
// objects of T (from base + offset on) inside the image; the field then refers
// to base + offset. 0 stays null. A failing field becomes null, the failure is
// recorded in the view and the result is false. Convert each field once.
template <typename T>
bool RecoverPtr(ImageRef<T>& field, const void* base, ImageView& image, std::size_t count = 1) {
  const std::uint32_t offset = field.StoredOffset();
  if (offset == 0) {
    field.Set(nullptr);
    return true;
  }
  const std::uintptr_t target = reinterpret_cast<std::uintptr_t>(base) + offset;
  const void* p = reinterpret_cast<const void*>(target);
  if (count > image.Size() / sizeof(T) || !image.Contains(p, count * sizeof(T))) {
    image_detail::ReportOutside(image, &field, offset, count * sizeof(T));
    field.Set(nullptr);
    return false;
  }
  if (!field.Set(static_cast<const T*>(p))) {
    image_detail::ReportOutside(image, &field, offset, count * sizeof(T));
    return false;
  }
  return true;
}

// The common case: the offset counts from the first byte of the image.
template <typename T>
bool RecoverPtr(ImageRef<T>& field, ImageView& image, std::size_t count = 1) {
  return RecoverPtr(field, image.Data(), image, count);
}

// As RecoverPtr, for a zero-terminated text that must end inside the image.
bool RecoverString(ImageRef<char>& field, const void* base, ImageView& image);
inline bool RecoverString(ImageRef<char>& field, ImageView& image) {
  return RecoverString(field, image.Data(), image);
}

// Reference to stored offset in place (writer side): the field becomes the
// byte offset of its target from base, or 0 for null (32-bit wrap-around).
template <typename T>
void PtrToOffset(ImageRef<T>& field, const void* base) {
  const T* target = field.get();
  if (target == nullptr) {
    field.SetStoredOffset(0);
    return;
  }
  field.SetStoredOffset(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(target) -
                                                   reinterpret_cast<std::uintptr_t>(base)));
}

// base + offset as a pointer to T, or null for 0; checks nothing.
template <typename T>
T* FixupPtr(std::uint32_t offset, const void* base) {
  if (offset == 0) return nullptr;
  return reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(base) + offset);
}

// The target of a field that still holds its stored offset, or null for 0;
// writes nothing.
template <typename T>
T* FixupPtr(const ImageRef<T>& field, const void* base) {
  return FixupPtr<T>(field.StoredOffset(), base);
}

// As above, but the count objects of T must lie inside the image; otherwise
// null and a recorded failure.
template <typename T>
T* FixupPtr(const ImageRef<T>& field, const void* base, ImageView& image, std::size_t count = 1) {
  const std::uint32_t offset = field.StoredOffset();
  T* p = FixupPtr<T>(offset, base);
  if (p != nullptr && (count > image.Size() / sizeof(T) || !image.Contains(p, count * sizeof(T)))) {
    image_detail::ReportOutside(image, &field, offset, count * sizeof(T));
    return nullptr;
  }
  return p;
}

// pointer - base as a 32-bit byte offset, or 0 for null; writes nothing.
template <typename T>
std::uint32_t UnFixupPtr(const T* pointer, const void* base) {
  if (pointer == nullptr) return 0;
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer) -
                                    reinterpret_cast<std::uintptr_t>(base));
}

// Adds a byte delta to a pointer in place, without any test: a null pointer
// is shifted too (string allocator pools, parser cursors).
template <typename T>
void ShiftPtr(T*& pointer, std::int32_t delta) {
  pointer = reinterpret_cast<T*>(reinterpret_cast<std::uintptr_t>(pointer) + static_cast<std::uintptr_t>(delta));
}

// Moves the target of a fixed-up field by a byte delta, for a field copied
// away from its target (or whose target moved without it). Fields that move
// together with their targets need no shift. A null field stays null. False,
// leaving the field null, when the new target is more than 2 GiB away.
template <typename T>
bool ShiftPtr(ImageRef<T>& field, std::int32_t delta) {
  T* target = field.get();
  if (target == nullptr) return true;
  ShiftPtr(target, delta);
  return field.Set(target);
}
