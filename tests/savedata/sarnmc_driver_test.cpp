// The save library's NAND driver: a read-mode open skips the 8-byte driver
// header, seeks count from behind it, reads stay inside the file, the
// listing never shows the banner file, and a failed write never replaces
// the file it was writing.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <vector>

#include "console/host.h"
#include "console/nand.h"
#include "savedata/sarnmc_driver.h"
#include "writers/save_container_writer.h"
#include "writers/save_game_script.h"

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh flash directory, a counting allocator and one driver, all built in SetUp.
// Files are laid down and read back through the raw NAND calls, so the driver under test is judged
// against what the flash holds rather than against its own answers. The allocator has to outlive
// the driver, and TearDown therefore destroys the driver first, checks that no allocation is left,
// and only then takes the allocator and the directory away.
class SarnmcDriver : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep test processes that run side by side out of each other's
    // directory.
    root = fs::temp_directory_path() / ("sarnmc_driver_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root);
    console::host::SetFlashRoot(root.string());
    console::host::ClearNandFaults();
    Sarnmc::SetMemAllocator(&allocator);
    driver = std::make_unique<Sarnmc::REVDriver>();
    ASSERT_TRUE(driver->IsReady());
  }
  void TearDown() override {
    driver.reset();
    EXPECT_EQ(allocator.live, 0);
    Sarnmc::SetMemAllocator(nullptr);
    console::host::ClearNandFaults();
    console::host::SetFlashRoot("");
    fs::remove_all(root);
  }
  // An ASSERT in a helper returns from the helper only, so a failed open leaves the test running
  // without the file.
  void Put(const char* name, const std::vector<std::uint8_t>& bytes) {
    NANDCreate(name, 0x30, 0);
    NANDFileInfo f;
    ASSERT_EQ(NANDOpen(name, &f, NAND_ACCESS_WRITE), NAND_RESULT_OK);
    NANDWrite(&f, bytes.data(), static_cast<u32>(bytes.size()));
    NANDClose(&f);
  }
  quillmoor::writers::SaveRunAllocator allocator;
  std::unique_ptr<Sarnmc::REVDriver> driver;
  fs::path root;
};

TEST_F(SarnmcDriver, ReadsAndSeeksCountFromBehindTheDriverHeader) {
  const std::vector<std::uint8_t> header(40, 0x11), body(100, 0x22);
  const std::vector<std::uint8_t> file = quillmoor::writers::WriteSaveContainer(header, body);
  Put("save", file);
  Sarnmc::FileInfo info;
  info.fileName = "save";
  int h = 0;
  ASSERT_EQ(driver->OpenFile(info, Sarnmc::FOM_READ, &h), Sarnmc::CR_SUCCESS);
  std::uint8_t got[28];
  u32 read = 0;
  ASSERT_EQ(driver->ReadFile(h, got, 28, &read), Sarnmc::CR_SUCCESS);
  EXPECT_EQ(std::vector<std::uint8_t>(got, got + 28), std::vector<std::uint8_t>(file.begin() + 8, file.begin() + 36));
  u32 at = 0;
  ASSERT_EQ(driver->Seek(h, 0, Sarnmc::SF_SET, &at), Sarnmc::CR_SUCCESS);
  EXPECT_EQ(at, 8u);
  // Seeking to 0 left the position at 8; 28 bytes of file header and the 40 of 0x11 later it is
  // 76, the first 0x22 of the body.
  ASSERT_EQ(driver->Seek(h, 28 + 40, Sarnmc::SF_CUR, &at), Sarnmc::CR_SUCCESS);
  ASSERT_EQ(driver->ReadFile(h, got, 4, &read), Sarnmc::CR_SUCCESS);
  EXPECT_EQ(got[0], 0x22);
  // Counted from byte 8, this offset lands 8 bytes behind the end of the file.
  EXPECT_EQ(driver->Seek(h, static_cast<std::int32_t>(file.size()), Sarnmc::SF_SET, &at), Sarnmc::CR_RANGE_ERROR);
  // A read past the end fails and closes the file.
  ASSERT_EQ(driver->Seek(h, static_cast<std::int32_t>(file.size()) - 16, Sarnmc::SF_SET, &at), Sarnmc::CR_SUCCESS);
  // The seek went to 8 + size - 16, so 8 bytes are left where 28 are asked for.
  EXPECT_EQ(driver->ReadFile(h, got, 28, &read), Sarnmc::CR_RANGE_ERROR);
  EXPECT_EQ(driver->CloseFile(h), Sarnmc::CR_ERROR);
}

TEST_F(SarnmcDriver, TheListingSkipsTheBannerFile) {
  Put("banner.bin", {1, 2, 3});
  Put("alpha", {1});
  Put("zeta", std::vector<std::uint8_t>(20000, 0));
  std::vector<std::string> names;
  Sarnmc::FindResultInfo info;
  for (int r = driver->FindFirst(&info); r == Sarnmc::CR_SUCCESS; r = driver->FindNext(&info)) {
    names.emplace_back(info.name);
    if (names.back() == "zeta") {
      // 20000 is no multiple of 16384: the length is in bytes, not rounded up to blocks.
      EXPECT_EQ(info.length, 20000);
    }
  }
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "zeta"}));
}

TEST_F(SarnmcDriver, AFailedWriteDropsTheNewContent) {
  Put("save", std::vector<std::uint8_t>(16384, 0x77));
  // Set after Put, which writes through NANDWrite as well and does not check its result.
  console::host::InjectNandFault({console::host::NandOp::Write, NAND_RESULT_FATAL_ERROR, "", 1, 1});
  Sarnmc::FileInfo info;
  info.fileName = "save";
  info.fileByteSize = 3 * 16384;
  int h = 0;
  ASSERT_EQ(driver->OpenFile(info, Sarnmc::FOM_CREATE, &h), Sarnmc::CR_SUCCESS);
  const std::vector<std::uint8_t> data(3 * 16384, 0x55);
  u32 written = 0;
  EXPECT_EQ(driver->WriteFile(h, data.data(), static_cast<u32>(data.size()), &written), Sarnmc::CR_ERROR);
  EXPECT_EQ(driver->CloseFile(h), Sarnmc::CR_ERROR);
  NANDFileInfo f;
  // The old 16384 bytes of 0x77 must still be there, not the 49152 of 0x55.
  ASSERT_EQ(NANDOpen("save", &f, NAND_ACCESS_READ), NAND_RESULT_OK);
  u32 length = 0;
  NANDGetLength(&f, &length);
  std::uint8_t first = 0;
  NANDRead(&f, &first, 1);
  NANDClose(&f);
  EXPECT_EQ(length, 16384u);
  EXPECT_EQ(first, 0x77);
  // Three files at most.
  info.fileByteSize = 0;
  int handles[4] = {};
  info.fileName = "a";
  Put("a", quillmoor::writers::WriteSaveContainer({}, {}));
  // All three opens work only if the failed write above gave its place back.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(driver->OpenFile(info, Sarnmc::FOM_READ, &handles[i]), Sarnmc::CR_SUCCESS);
  EXPECT_EQ(driver->OpenFile(info, Sarnmc::FOM_READ, &handles[3]), Sarnmc::CR_ERROR);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(driver->CloseFile(handles[i]), Sarnmc::CR_SUCCESS);
}

}  // namespace
