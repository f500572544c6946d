#pragma once
// Helpers of the locale tests: images in 4-byte aligned storage, a captured
// report hook, and the string allocator set up without pooling.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/counting_allocator.h"
#include "foundation/locale/locale_report.h"
#include "foundation/string_allocator.h"

namespace qmtest::locale {

// Bytes in storage aligned like a loaded resource.
class Image {
 public:
  explicit Image(const std::vector<std::uint8_t>& bytes) : m_size(bytes.size()), m_words(bytes.size() / 4 + 1, 0) {
    if (!bytes.empty()) std::memcpy(m_words.data(), bytes.data(), bytes.size());
  }
  explicit Image(const std::string& text)
      : Image(std::vector<std::uint8_t>(text.begin(), text.end())) {}
  unsigned char* data() { return reinterpret_cast<unsigned char*>(m_words.data()); }
  std::size_t size() const { return m_size; }
  std::vector<std::uint8_t> bytes() const {
    const auto* p = reinterpret_cast<const std::uint8_t*>(m_words.data());
    return std::vector<std::uint8_t>(p, p + m_size);
  }

 private:
  std::size_t m_size;
  std::vector<std::uint32_t> m_words;
};

// Collects what the readers report while it lives.
class ReportCapture {
 public:
  ReportCapture() {
    Messages().clear();
    TULM::Locale::SetLocaleReportHook(&Record);
  }
  ~ReportCapture() { TULM::Locale::SetLocaleReportHook(nullptr); }
  const std::vector<std::string>& messages() const { return Messages(); }
  std::string last() const { return Messages().empty() ? std::string() : Messages().back(); }

 private:
  static std::vector<std::string>& Messages() {
    static std::vector<std::string> messages;
    return messages;
  }
  static void Record(const char* message) { Messages().push_back(message); }
};

// The heap String buffers come from in these tests (never destroyed: the
// global string allocator keeps a reference to it).
inline CountingAllocator& StringHeap() {
  static auto* heap = new CountingAllocator;
  return *heap;
}

class StringFixture : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(StringAllocator::InitializeUnpooled(&StringHeap())); }
};

}  // namespace qmtest::locale
