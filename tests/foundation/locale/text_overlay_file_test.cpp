/*
 * Checks that an overlay image is read as a 16-byte header, the titles and then the subtitles,
 * each entry being 16 bytes with big-endian fields. The constructor validates the counts against
 * the image size; after a rejection the object remains usable but has no entries. The getters
 * point into the Image, which must therefore outlive the file object.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "foundation/endian.h"
#include "foundation/locale/locale_format.h"
#include "foundation/locale/text_overlay_file.h"
#include "foundation/locale/locale_test_support.h"
#include "writers/string_table_writer.h"

namespace {

namespace F = TULM::Locale::Format;
namespace W = quillmoor::writers;
using qmtest::locale::Image;
using TULM::Locale::TextOverlayFile;

TEST(TextOverlayFile, TitlesThenSubtitles) {
  // The extreme values show that ids and times are read as unsigned and user data as signed.
  Image image(W::BuildTextOverlay({{0xA1, 0, 3000, 7}, {0xA2, 3000, 100, -2}},
                                  {{0xB1, 500, 1500, 0}, {0xFFFFFFFFu, 0xFFFFFFFFu, 1, INT32_MIN}, {0xB3, 9, 9, 9}}));
  TextOverlayFile file(image.data(), image.size(), 42);
  ASSERT_TRUE(file.IsValid());
  EXPECT_EQ(file.GetID(), 42u);
  ASSERT_EQ(file.GetNumTitles(), 2u);
  ASSERT_EQ(file.GetNumSubtitles(), 3u);
  EXPECT_EQ(file.GetHeader()->m_uFileSizeBytes.get(), image.size());
  EXPECT_EQ(file.GetTitle(1)->m_uHashID.get(), 0xA2u);
  EXPECT_EQ(file.GetTitle(1)->m_iUserData.get(), -2);
  const TULM::Locale::TextOverlayFileEntry* s = file.GetSubtitle(1);
  EXPECT_EQ(s->m_uHashID.get(), 0xFFFFFFFFu);
  EXPECT_EQ(s->m_uStartTimeMS.get(), 0xFFFFFFFFu);
  EXPECT_EQ(s->m_uDurationMS.get(), 1u);
  EXPECT_EQ(s->m_iUserData.get(), INT32_MIN);
  // Two titles of 16 bytes follow the header, so the first subtitle is at byte 48.
  EXPECT_EQ(reinterpret_cast<const unsigned char*>(file.GetSubtitle(0)) - image.data(), 16 + 2 * 16);
  EXPECT_EQ(file.GetTitle(2), nullptr);
  EXPECT_EQ(file.GetSubtitle(3), nullptr);
}

TEST(TextOverlayFile, CountsMustFitTheFile) {
  const std::vector<std::uint8_t> good = W::BuildTextOverlay({{1, 0, 1, 0}}, {{2, 0, 1, 0}});
  struct Case {
    const char* what;
    std::uint32_t titles, subtitles;
    bool ok;
  };
  // The good file has room for two entries, and using fewer is allowed. In 32 bits 0xFFFFFFFF + 2
  // wraps to 1, and 0x20000000 entries of 16 bytes wrap to 0; both would then appear to fit.
  const Case cases[] = {{"as written", 1, 1, true},        {"fewer entries", 0, 1, true},
                        {"one too many", 2, 1, false},     {"subtitles too many", 1, 2, false},
                        {"wrapping sum", 0xFFFFFFFFu, 2, false}, {"huge", 0x10000000u, 0x10000000u, false}};
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    KZ::Endian::big_put(bytes.data() + F::kOverlayNumTitlesOffset, c.titles, 4);
    KZ::Endian::big_put(bytes.data() + F::kOverlayNumSubtitlesOffset, c.subtitles, 4);
    Image image(bytes);
    qmtest::locale::ReportCapture reports;
    TextOverlayFile file(image.data(), image.size(), 1);
    EXPECT_EQ(file.IsValid(), c.ok) << c.what;
    EXPECT_EQ(reports.messages().size(), c.ok ? 0u : 1u) << c.what;
    if (!c.ok) {
      // The counts in the damaged header must not show through once the file is rejected.
      EXPECT_EQ(file.GetNumTitles(), 0u);
      EXPECT_EQ(file.GetTitle(0), nullptr);
      EXPECT_EQ(file.GetSubtitle(0), nullptr);
    }
  }
  for (std::size_t n = 0; n < F::kOverlayHeaderSize; ++n) {
    Image image(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
    EXPECT_FALSE(TextOverlayFile::Validate(image.data(), image.size())) << n;
  }
  // A header without entries is a valid file.
  Image empty(W::BuildTextOverlay({}, {}));
  TextOverlayFile none(empty.data(), empty.size(), 0);
  EXPECT_TRUE(none.IsValid());
  EXPECT_EQ(none.GetNumSubtitles(), 0u);
}

}  // namespace
