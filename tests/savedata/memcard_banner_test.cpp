// The save banner from the disc folder "save/": eight icon frames when the
// first was read, a zero banner when its file is missing, buffers of the
// file length rounded up to 32, and bounded paths.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "console/dvd.h"
#include "console/host.h"
#include "console/nand.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "savedata/memcard_messages.h"
#include "writers/banner_writer.h"
#include "writers/save_game_script.h"

namespace {

namespace fs = std::filesystem;
namespace P = TULM::Persist;

class MemcardBanner : public ::testing::Test {
 public:
  void SetUp() override {
    root = fs::temp_directory_path() / ("memcard_banner_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever an earlier run with the same process id and test name left behind.
    fs::remove_all(root);
    fs::create_directories(root / "save");
  }
  // The drive lists the disc's files when it is inserted, so after the Puts.
  void Insert() { console::host::SetDiscRoot(root.string()); }
  void TearDown() override {
    // Runs after every test, including one that loaded no banner or already freed it, so it has to
    // cope with nothing being loaded.
    P::FreeSaveBanner();
    console::host::SetDiscRoot("");
    fs::remove_all(root);
  }
  // Opening the stream truncates, so a second Put of the same name replaces the file. The
  // temporary stream closes at the end of the statement, which leaves the file complete before
  // Insert.
  void Put(const std::string& name, std::size_t size, std::uint8_t fill) {
    std::ofstream(root / "save" / name, std::ios::binary) << std::string(size, static_cast<char>(fill));
  }
  fs::path root;
};

const std::uint16_t kTitle[] = {'Q', 'u', 'i', 'l', 'l', 0};

TEST_F(MemcardBanner, IconsAndBannerComeFromTheSaveFolder) {
  for (int i = 1; i <= 8; ++i) {
    // Frame 3 is left out to make a gap at index 2. The gap must not lower the count of 8 or shift
    // the later frames.
    if (i != 3) Put("icon" + std::to_string(i) + ".raw", 0x1200, static_cast<std::uint8_t>(i));
  }
  Put("banner.raw", 0x6000, 0x77);
  Insert();
  const SarnmcIface::REVSaveBanner* banner = P::LoadSaveBanner(kTitle);
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->mComment1[0], 'Q');
  EXPECT_EQ(banner->mComment2[0], 0);
  const Sarnmc::REVIconDataInfo& icon = *banner->mIconDataInfo;
  EXPECT_EQ(icon.numIconFrames, 8);
  EXPECT_EQ(icon.animationLoop, Sarnmc::REVIL_REPEAT);
  for (int i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(icon.animationPause[i], Sarnmc::REVIS_8FRAMES);
    if (i == 2) {
      EXPECT_EQ(icon.imageData[i], nullptr);  // a frame that cannot be read stays empty
      continue;
    }
    ASSERT_NE(icon.imageData[i], nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(icon.imageData[i]) % 32, 0u);
    // 0x11FF is the last byte of a 0x1200 image, so this proves both a full read and the order:
    // index 7 must hold the 8 from icon8.raw.
    EXPECT_EQ(static_cast<const std::uint8_t*>(icon.imageData[i])[0x11FF], i + 1);
  }
  EXPECT_EQ(static_cast<const std::uint8_t*>(banner->mBannerDataInfo->imageData)[0x5FFF], 0x77);
}

TEST_F(MemcardBanner, WithoutTheFirstIconThereAreNoFramesAndWithoutTheBannerItIsBlank) {
  // The second icon is present, yet the count must be 0, since the count hangs on the first icon
  // alone.
  Put("icon2.raw", 0x1200, 2);
  Insert();
  const SarnmcIface::REVSaveBanner* banner = P::LoadSaveBanner(kTitle);
  ASSERT_NE(banner, nullptr);
  EXPECT_EQ(banner->mIconDataInfo->numIconFrames, 0);
  const auto* image = static_cast<const std::uint8_t*>(banner->mBannerDataInfo->imageData);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image[0], 0);
  EXPECT_EQ(image[0x5FFF], 0);
}

TEST_F(MemcardBanner, DiscReadsRoundUpTo32AndRefuseOverlongPaths) {
  // 33 bytes round up to 64: index 32 is the last byte from the file and index 33 the first of the
  // zero padding.
  Put("odd.raw", 33, 5);
  Insert();
  std::uint32_t size = 0;
  void* data = P::ReadDiscFile("save/", "odd.raw", &size);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(size, 64u);
  EXPECT_EQ(static_cast<const std::uint8_t*>(data)[32], 5);
  EXPECT_EQ(static_cast<const std::uint8_t*>(data)[33], 0);
  // The caller owns the buffer and gives it back with the rounded size, 64, not the file's 33.
  TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe()->Free(data, size);
  EXPECT_EQ(P::ReadDiscFile("save/", "missing.raw", &size), nullptr);
  const std::string longName(80, 'x');
  EXPECT_EQ(P::ReadDiscFile("save/", longName.c_str(), &size), nullptr);
}

TEST_F(MemcardBanner, AnImageFileShorterThanItsImageIsRefusedAndTheBannerFileGetsZeros) {
  const fs::path flash = root / "flash";
  console::host::SetFlashRoot(flash.string());
  struct Case {
    const char* file;
    std::size_t length;
    int frames;  // frames the banner counts
    int empty;   // icon left empty, or -1
    bool blankBanner;
  };
  // Rounding must not hide a short file: 0x11F0 rounds up to 0x1200 and 0x5FFF to 0x6000, the full
  // image sizes, so the true length has to decide.
  const Case cases[] = {
      {"icon1.raw", 0x11F0, 0, 0, false},  // within the last 32 bytes: still short
      {"icon4.raw", 0x100, 8, 3, false},
      {"banner.raw", 0x5FFF, 8, -1, true},
      {"banner.raw", 0x20, 8, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " of " + std::to_string(c.length));
    for (int i = 1; i <= 8; ++i) Put("icon" + std::to_string(i) + ".raw", 0x1200, static_cast<std::uint8_t>(i));
    Put("banner.raw", 0x6000, 0x77);
    // Comes after the full set, so only this file is short and the previous round's short file is
    // whole again. The fill 0x55 appears in no expected image.
    Put(c.file, c.length, 0x55);
    Insert();
    const SarnmcIface::REVSaveBanner* banner = P::LoadSaveBanner(kTitle);
    ASSERT_NE(banner, nullptr);
    const Sarnmc::REVIconDataInfo& icon = *banner->mIconDataInfo;
    EXPECT_EQ(icon.numIconFrames, c.frames);
    // In the icon1 case only index 0 is null: the other seven images are still loaded although the
    // count is 0.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(icon.imageData[i] == nullptr, i == c.empty) << i;
    const auto* image = static_cast<const std::uint8_t*>(banner->mBannerDataInfo->imageData);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image[0x5FFF], c.blankBanner ? 0 : 0x77);

    // The library's banner file holds zeros where an image was refused.
    quillmoor::writers::BannerDesc d;
    d.comment1.assign(kTitle, kTitle + 5);
    d.banner.assign(0x6000, c.blankBanner ? 0 : 0x77);
    // With no frames counted the expected file still has one icon. In the icon1 case that is index
    // 0, which equals c.empty, so it is all zeros.
    for (int i = 0; i < std::max(c.frames, 1); ++i) {
      d.icons.emplace_back(0x1200, i == c.empty ? 0 : static_cast<std::uint8_t>(i + 1));
      d.speeds.push_back(Sarnmc::REVIS_8FRAMES);
    }
    quillmoor::writers::SaveRun run;
    ASSERT_TRUE(run.Start(SarnmcIface::GameInfo(kTitle, 0x514D4F52, false, banner)));
    run.memcard->SaveBanners();
    std::ifstream in(fs::path(console::host::NandHomeFolder()) / "banner.bin", std::ios::binary);
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(written == quillmoor::writers::WriteBannerFile(d));
    // The save run was given a pointer to this banner, so it is freed only once banner.bin has
    // been written and compared.
    P::FreeSaveBanner();
  }
  console::host::SetFlashRoot("");
}

}  // namespace
