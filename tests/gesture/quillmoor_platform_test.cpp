// The game's gesture platform over the disc driver: handles, modes, reads,
// closes and blocks.
#include "gesture/quillmoor_platform.h"

#include <cstdint>
#include <string>

#include "platform/filesys/filesys_test_env.h"

namespace {

using KZ::Tarvo::OPEN_READ;
using KZ::Tarvo::OPEN_WRITE;
using KZ::Tarvo::OpenMode;
using KZ::Tarvo::QuillmoorPlatform;

// Puts a 100-byte file on the test disc and opens it through a platform of its own for each test.
class GesturePlatform : public fstest::DiscTest {
 protected:
  void SetUp() override {
    DiscTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so this one has to
    // check before it uses the disc.
    if (HasFatalFailure()) return;
    Write("gsmachine.gsm", Pattern(100, 5));
    Rescan();
  }

  // Asks for `ask` bytes and cuts the string to the count that fread returned. A request for 128
  // on the 100-byte file gives a string of 100, so comparing it checks both length and content.
  std::string ReadAll(int handle, unsigned long ask) {
    std::string bytes(ask, '\0');
    const unsigned long got = platform.fread(handle, bytes.data(), ask);
    bytes.resize(got);
    return bytes;
  }

  // Destroyed with the fixture, after TearDown but before the DiscTest base, so handles a test
  // left open are closed only then.
  QuillmoorPlatform platform;
};

TEST_F(GesturePlatform, EveryModeOpensForReading) {
  // Write and unknown modes are reported (to nobody) and still read.
  for (OpenMode mode : {OPEN_READ, OPEN_WRITE, static_cast<OpenMode>(7)}) {
    const int handle = platform.fopen("/gsmachine.gsm", mode);
    ASSERT_GT(handle, 0) << mode;
    EXPECT_EQ(100u, platform.fsize(handle));
    // Asking for the rounded size reads what the file holds.
    EXPECT_EQ(Pattern(100, 5), ReadAll(handle, 128)) << mode;
    EXPECT_EQ(0u, platform.fread(handle, nullptr, 10));
    char byte = 1;
    EXPECT_EQ(0u, platform.fwrite(handle, &byte, 1)) << "the disc takes no writes";
    EXPECT_EQ(1, platform.fclose(handle));
  }
}

TEST_F(GesturePlatform, AMissingFileIsHandleZeroAndEveryCallOnItIsSafe) {
  for (const char* path : {"/missing.gsm", "", "/Dir"}) {
    EXPECT_EQ(0, platform.fopen(path, OPEN_READ)) << path;
  }
  EXPECT_EQ(0, platform.fopen(nullptr, OPEN_READ));
  char buffer[32];
  EXPECT_EQ(0u, platform.fsize(0));
  EXPECT_EQ(0u, platform.fread(0, buffer, sizeof buffer));
  EXPECT_EQ(1, platform.fclose(0)) << "a close always answers 1";
  // No open succeeded in this test, so none of these numbers was ever handed out as a handle.
  for (int stray : {-1, 1, 0x101, 0x7FFFFFFF}) {
    EXPECT_EQ(0u, platform.fsize(stray)) << stray;
    EXPECT_EQ(1, platform.fclose(stray)) << stray;
  }
}

TEST_F(GesturePlatform, HandlesNameSlotsAndGoStaleWhenClosed) {
  int handles[QuillmoorPlatform::kMaxFiles];
  for (int& h : handles) {
    h = platform.fopen("/gsmachine.gsm", OPEN_READ);
    ASSERT_GT(h, 0);
  }
  EXPECT_EQ(0, platform.fopen("/gsmachine.gsm", OPEN_READ)) << "every slot taken";
  // With every slot taken, closing this one leaves a single free slot, so the next open has to
  // reuse it.
  const int old = handles[1];
  EXPECT_EQ(1, platform.fclose(old));
  EXPECT_EQ(0u, platform.fsize(old));
  // This file has 1000 bytes against 100 for the other, so fsize shows which file a handle
  // reaches.
  const int reused = platform.fopen("/Dir/File.bin", OPEN_READ);
  ASSERT_GT(reused, 0);
  EXPECT_NE(old, reused) << "the reused slot has a new generation";
  EXPECT_EQ(0u, platform.fsize(old)) << "the old handle does not reach the new file";
  EXPECT_EQ(1000u, platform.fsize(reused));
  EXPECT_EQ(1, platform.fclose(old));
  EXPECT_EQ(1000u, platform.fsize(reused)) << "closing a stale handle closes nothing";
  // The platform closes what is still open when it goes.
}

// The sizes include ones that are not multiples of 32, since the alignment must hold for the
// address whatever the length.
TEST_F(GesturePlatform, BlocksAreThirtyTwoByteAligned) {
  for (unsigned long size : {1ul, 31ul, 32ul, 100ul, 4096ul}) {
    void* p = platform.Alloc(size);
    ASSERT_NE(nullptr, p) << size;
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(p) % 32) << size;
    platform.Free(p);
  }
  platform.Free(nullptr);
  platform.PlatformAssert(false, "ignored");
}

}  // namespace
