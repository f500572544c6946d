#include "foundation/image.h"

#include <cstdarg>
#include <cstdio>

bool ImageView::ContainsString(const char* s) const {
  if (!Contains(s, 1)) return false;
  const std::size_t rest = m_size - static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(s) - m_data);
  return std::memchr(s, 0, rest) != nullptr;
}

void ImageView::Fail(const char* format, ...) {
  if (m_failed) return;
  m_failed = true;
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_error, sizeof m_error, format, args);
  va_end(args);
}

namespace image_detail {

namespace {
// Position of a field for messages: its byte in the image, or -1 outside it.
long long FieldPosition(const ImageView& image, const void* field) {
  if (!image.Contains(field, 4)) return -1;
  return static_cast<const unsigned char*>(field) - image.Data();
}
}  // namespace

void ReportOutside(ImageView& image, const void* field, std::uint32_t offset, std::size_t bytes) {
  image.Fail("field at byte %lld: %zu bytes at offset 0x%08X lie outside the image of %zu bytes",
             FieldPosition(image, field), bytes, offset, image.Size());
}

void ReportUnterminated(ImageView& image, const void* field, std::uint32_t offset) {
  image.Fail("field at byte %lld: the text at offset 0x%08X has no terminator inside the image of %zu bytes",
             FieldPosition(image, field), offset, image.Size());
}

}  // namespace image_detail

bool RecoverString(ImageRef<char>& field, const void* base, ImageView& image) {
  const std::uint32_t offset = field.StoredOffset();
  if (!RecoverPtr(field, base, image)) return false;
  if (field.get() != nullptr && !image.ContainsString(field.get())) {
    image_detail::ReportUnterminated(image, &field, offset);
    field.Set(nullptr);
    return false;
  }
  return true;
}
