// The save file's container and the banner file, written by the project's
// writers and read back by the checks the library and the dumps use.
#include <gtest/gtest.h>

#include <vector>

#include "savedata/banner_file.h"
#include "savedata/save_container.h"
#include "writers/banner_writer.h"
#include "writers/save_container_writer.h"

namespace {

using quillmoor::writers::SaveContainerForm;
using SarnmcIface::ContainerStatus;

// Takes containers and banner files from the project's writers and holds the readers to exact
// sizes and exact reasons for refusal. Damage is done either by the writer, through its form
// argument, or by flipping single bits in a good file. A file with two faults shows which check
// comes first, so changing the order of the checks can change the results expected here.
TEST(SaveContainer, BlocksHoldTheContentAndTheDriverHeader) {
  // 16376 and the 8 bytes of driver header fill one 16384-byte block exactly; one byte more opens
  // a second.
  EXPECT_EQ(SarnmcIface::FileBlocks(16376), 1u);
  EXPECT_EQ(SarnmcIface::FileBlocks(16377), 2u);
  // 28 bytes of file header + 440 + 655360; with the driver header that is 655836, 476 bytes into
  // the 41st block.
  EXPECT_EQ(SarnmcIface::ContentSize(440, 0xA0000), 655828u);
  EXPECT_EQ(SarnmcIface::FileBlocks(SarnmcIface::ContentSize(440, 0xA0000)), 41u);
  const std::vector<std::uint8_t> file =
      quillmoor::writers::WriteSaveContainer(std::vector<std::uint8_t>(440, 1), std::vector<std::uint8_t>(0xA0000, 2));
  EXPECT_EQ(file.size(), 41u * 16384);
  EXPECT_EQ(file[655836], 0);  // zeros after the content
}

TEST(SaveContainer, EveryDamagedFormIsRefusedWithItsReason) {
  const std::vector<std::uint8_t> header(440, 0x5A), body(30000, 0xC3);
  struct Case {
    SaveContainerForm form;
    ContainerStatus status;
  };
  for (const Case& c : {Case{SaveContainerForm::kGood, ContainerStatus::kOk},
                        Case{SaveContainerForm::kTruncated, ContainerStatus::kDriverHeader},
                        Case{SaveContainerForm::kBitFlipped, ContainerStatus::kUserBodyCrc},
                        Case{SaveContainerForm::kWrongVersion, ContainerStatus::kVersion},
                        Case{SaveContainerForm::kWrongSize, ContainerStatus::kFileSize}}) {
    const std::vector<std::uint8_t> file = quillmoor::writers::WriteSaveContainer(header, body, c.form);
    EXPECT_EQ(SarnmcIface::CheckContainer(file.data(), file.size(), nullptr), c.status) << static_cast<int>(c.form);
  }
  std::vector<std::uint8_t> file = quillmoor::writers::WriteSaveContainer(header, {});
  EXPECT_EQ(SarnmcIface::CheckContainer(file.data(), file.size(), nullptr), ContainerStatus::kOk);
  file[3] ^= 1;  // the driver header no longer describes the content
  EXPECT_EQ(SarnmcIface::CheckContainer(file.data(), file.size(), nullptr), ContainerStatus::kDriverHeader);
  // Flipping the same bit again restores the file, so the next check meets only its own fault.
  file[3] ^= 1;
  file[9] ^= 1;  // the version
  EXPECT_EQ(SarnmcIface::CheckContainer(file.data(), file.size(), nullptr), ContainerStatus::kVersion);
  file[9] ^= 1;
  file[23] ^= 1;  // the body size, against the header's own CRC
  EXPECT_EQ(SarnmcIface::CheckContainer(file.data(), file.size(), nullptr), ContainerStatus::kHeaderCrc);
  // The size field is still damaged, but 20 bytes cannot hold the 36 of both headers, and the
  // length is looked at first.
  EXPECT_EQ(SarnmcIface::CheckContainer(file.data(), 20, nullptr), ContainerStatus::kTooShort);
}

TEST(SaveContainer, AHeaderIsValidOnlyForSizesTheFileHolds) {
  SarnmcIface::FileHeader h;
  // 0x7FFFFFFF plus the other parts no longer fits a signed 32-bit sum; it must still be refused,
  // not wrap into a size that fits.
  h.Init(100, 0x7FFFFFFF, 16384, 0, 0);
  // Signed last, over the sizes just set, so that a refusal comes from the sizes and not from a
  // stale signature.
  h.mFileHeaderSignature = h.Signature();
  EXPECT_FALSE(h.IsValid(16384));  // a body that does not fit
  h.Init(100, 200, 16384, 0, 0);
  h.mFileHeaderSignature = h.Signature();
  EXPECT_TRUE(h.IsValid(16384));
  EXPECT_FALSE(h.IsValid(32768));  // another length than the stored one
}

TEST(BannerFile, SizesSpeedsAndFlagRoundTrip) {
  struct Case {
    int icons;
    std::vector<int> speeds;
    bool backAndForth;
    std::uint32_t size;
    std::uint16_t iconSpeed;
  };
  // One more icon adds 4608 bytes. Speeds take two bits a frame, the first frame lowest, and a
  // value outside 1 to 3 is stored as 2: {3, 0} gives binary 10 11, or 0x000B.
  const Case cases[] = {
      {1, {1}, false, 29344, 0x0001},
      {2, {3, 0}, true, 33952, 0x000B},
      {8, {1, 2, 3, 0, 7, 1, 2, 3}, false, 61600, 0xE6B9},
  };
  for (const Case& c : cases) {
    quillmoor::writers::BannerDesc d;
    d.comment1 = {'A', 'B'};
    d.icons.assign(c.icons, std::vector<std::uint8_t>(NAND_BANNER_ICON_SIZE, 0x42));
    d.speeds = c.speeds;
    d.backAndForth = c.backAndForth;
    const std::vector<std::uint8_t> file = quillmoor::writers::WriteBannerFile(d);
    ASSERT_EQ(file.size(), c.size);
    SarnmcIface::BannerFileInfo info;
    ASSERT_EQ(SarnmcIface::ReadBannerFile(file.data(), file.size(), &info), SarnmcIface::BannerStatus::kOk);
    EXPECT_EQ(info.icons, static_cast<std::uint32_t>(c.icons));
    EXPECT_EQ(info.iconSpeed, c.iconSpeed) << c.icons;
    EXPECT_EQ(info.flag, c.backAndForth ? 0x10u : 0u);
    EXPECT_EQ(info.comment[0][1], 'B');
  }
  std::vector<std::uint8_t> file = quillmoor::writers::WriteBannerFile({});
  EXPECT_EQ(SarnmcIface::ReadBannerFile(file.data(), file.size() - 1, nullptr), SarnmcIface::BannerStatus::kBadSize);
  file[9] |= 0x0C;  // a speed after the last frame
  EXPECT_EQ(SarnmcIface::ReadBannerFile(file.data(), file.size(), nullptr), SarnmcIface::BannerStatus::kSpeeds);
  file[0] = 0;
  // The bad speed is still in the file; the signature is judged before it.
  EXPECT_EQ(SarnmcIface::ReadBannerFile(file.data(), file.size(), nullptr), SarnmcIface::BannerStatus::kSignature);
}

}  // namespace
