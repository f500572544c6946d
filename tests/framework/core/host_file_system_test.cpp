// The framework's file system "kzh:" over the core file library: a fixture
// disc in a temporary folder, archives built by the project's writer, and
// the engine's file calls going through it.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "console/dvd.h"
#include "console/host.h"
#include "engine/core/engine.h"
#include "engine/core/file_system.h"
#include "engine/core/memory_functions.h"
#include "foundation/string.h"
#include "framework/core/host_file_system.h"
#include "platform/archive/big_handler.h"
#include "platform/debug/debug_channel.h"
#include "platform/filesys/async_op.h"
#include "support/capture_channel.h"
#include "platform/filesys/handle.h"
#include "platform/filesys/manager.h"
#include "writers/archive_writer.h"

namespace {

namespace fs = std::filesystem;
namespace kfs = KZ::Core::FileSys;
namespace W = quillmoor::writers;
using TULM::Framework::SarnFileSystem;

// The system allocator behind the file system (workers allocate too),
// counting the blocks it has out.
class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  // Raises the alignment to at least 16 and rounds the size up to a multiple of it, because
  // aligned_alloc wants a size that is a multiple of its alignment. A request for 20 bytes at the
  // default alignment becomes (20 + 15) / 16 * 16 = 32. A failed allocation is not counted, so the
  // count follows real blocks.
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override {
    const KZ::Allocator::TagRequest request = KZ::Allocator::ReadTagList(tags, 16);
    const std::size_t align = request.alignment < 16 ? 16 : request.alignment;
    void* p = std::aligned_alloc(align, (size + align - 1) / align * align);
    if (p != nullptr) ++blocks;
    return p;
  }
  // Null is skipped in the count, as it is in Alloc, so matching calls bring the count back to
  // where it started. The size argument is not needed by free.
  void Free(void* p, std::size_t) override {
    if (p != nullptr) --blocks;
    std::free(p);
  }
  // The count is a constant because no reference owns these allocators: one is a function's
  // static, the other a local of a test. Releasing one never destroys it.
  int AddRef() override { return 1; }
  int Release() override { return 1; }
  std::atomic<long> blocks{0};
};

// One allocator serves the whole process. The file system stays installed between tests, so what
// it was given in Init must outlive any single fixture, and the uninstall test compares block
// counts on this same object.
MallocAllocator& FileSystemAllocator() {
  static MallocAllocator allocator;
  return allocator;
}

// The engine's memory functions, counting the blocks taken through them
// (the engine's copy of a device name among them) while installed.
std::atomic<long> g_engineBlocks{0};
// Must be filled from the engine before the two counting functions are put in place, since both
// forward through it. A block taken before they went in but freed through them would pull the
// count below zero.
ZwMemoryFunctions g_savedEngineMemory{};
void* CountedMalloc(std::size_t size, unsigned hint) {
  void* p = g_savedEngineMemory.zwmalloc(size, hint);
  if (p != nullptr) ++g_engineBlocks;
  return p;
}
void CountedFree(void* p) {
  if (p != nullptr) --g_engineBlocks;
  g_savedEngineMemory.zwfree(p);
}

using qmtest::CaptureChannel;

// Static for the same reason as the allocator: the manager keeps a pointer into it after the test
// that set it has ended. Text gathers across calls, so a test that looks for a message clears it
// first.
CaptureChannel& Channel() {
  static CaptureChannel channel;
  return channel;
}

// File records are numbered 0 to 12; the install test asks for 13 and -1 and expects null for
// both.
constexpr std::uint32_t kOpenFiles = 13;

// Brings the engine, its file-system manager and "kzh" up once per process,
// and registers "kzh" again when another test reset the manager.
SarnFileSystem* Installed() {
  // Can be called in whatever state the last test left. With no record, the file system is
  // initialised from scratch. With a record that the manager no longer knows, the existing record
  // is registered and made the default again, since a second Init would be refused. With both in
  // place, just the print channel is set. Null means that a step failed, and SetUp then stops the
  // test.
  MallocAllocator& allocator = FileSystemAllocator();
  if (ZwEngineInstance == nullptr || ZwEngineInstance->status == zwENGINESTATUSIDLE) {
    if (ZwEngineInit(nullptr, 0, 0) != 1) return nullptr;
  }
  if (!ZtFSManagerGet()->isOpen) ZtFSManagerOpen(-1);
  SarnFileSystem* sfs = SarnFileSystem::GetSingletonPtr();
  if (sfs == nullptr) return nullptr;
  if (sfs->GetZtFileSystem() == nullptr) {
    // The limit goes in before Init; the record that Init builds carries it as maxNbOpenFiles.
    sfs->SetMaxFiles(kOpenFiles);
    if (!sfs->Init(&allocator)) return nullptr;
  } else if (ZtFSManagerGetFileSystemFromName("kzh") == nullptr) {
    if (!ZtFSManagerRegister(sfs->GetZtFileSystem())) return nullptr;
    ZtFSManagerSetDefaultFileSystem(sfs->GetZtFileSystem());
  }
  kfs::Manager::GetInstance()->mPrintChannel = Channel().get();
  return sfs;
}

// Byte i is (i * 7 + seed) mod 256. As 7 is odd, values repeat only after 256 bytes, so in these
// short files no two bytes are equal and a read from a wrong offset shows up. With seed 1 the
// bytes start 1, 8, 15, and byte 37 wraps: 259 + 1 = 260 gives 4. The 40-byte patterns with seeds
// 2 and 5 contain no zero, which sets them apart from a zero-filled tail.
std::string Pattern(std::size_t size, int seed) {
  std::string s(size, '\0');
  for (std::size_t i = 0; i < size; ++i) s[i] = static_cast<char>((i * 7 + static_cast<std::size_t>(seed)) & 0xFF);
  return s;
}

std::vector<std::uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

class HostFileSystemTest : public ::testing::Test {
 protected:
  // The folder name carries the process id, so test processes running side by side do not share a
  // disc, and leftovers under the same name are removed first. The files are written before the
  // disc root is set; a test that adds files later calls Rescan.
  void SetUp() override {
    sfs_ = Installed();
    ASSERT_NE(sfs_, nullptr);
    base_ = fs::temp_directory_path() / ("quillmoor_kzh_" + std::to_string(::getpid()));
    root_ = base_ / "disc";
    fs::remove_all(base_);
    fs::create_directories(root_);
    Write("folder/file.bin", Pattern(100, 1));
    Write("short.txt", Pattern(40, 2));
    Write("both.txt", "from the disc");
    // Beside the disc folder, where no name may reach.
    std::ofstream(base_ / "outside.txt") << "secret";
    DVDInit();
    console::host::SetDiscRoot(root_.string());
    Channel().Clear();
  }
  // The drive is let go first: closing a file waits for its reads, and a read held by an open
  // cover would keep that wait from ending. Files are closed before their folder is deleted.
  void TearDown() override {
    console::host::SetDriveState(DVD_STATE_END);
    for (ZtFile* f : open_) ZwFclose(f);
    fs::remove_all(base_);
  }

  // Takes a path relative to the disc root and makes the folders it needs. Binary mode keeps the
  // pattern bytes as they are, and the stream closes on return, so the file is complete before a
  // following Rescan.
  void Write(const std::string& rel, const std::string& bytes) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream out(root_ / rel, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  // Sets the same root once more, for files written after SetUp.
  void Rescan() { console::host::SetDiscRoot(root_.string()); }

  // Remembers each file that opened, so TearDown can close it even when a failed ASSERT leaves the
  // test early. A refused open gives null and is not listed.
  ZtFile* OpenFile(const char* name, std::uint32_t flags = ZTFS_OPEN_READ, ZtFileCallBack cb = nullptr,
                   void* data = nullptr) {
    ZtFile* f = ZtFSManagerFOpen(name, flags, cb, data);
    if (f != nullptr) open_.push_back(f);
    return f;
  }
  // Takes the handle off the list as well, or TearDown would close it a second time.
  void CloseFile(ZtFile* f) {
    ZwFclose(f);
    std::erase(open_, f);
  }
  // Sizes the buffer by the length the file reports, then cuts it to the count really read, so a
  // short read makes the comparison fail. The text "<missing>" tells a failed open from an empty
  // file.
  std::string ReadAll(const char* name) {
    ZtFile* f = OpenFile(name);
    if (f == nullptr) return "<missing>";
    std::string data(static_cast<std::size_t>(f->length), '\0');
    const std::uint32_t got = ZwFread(data.data(), 1, static_cast<std::uint32_t>(data.size()), f);
    CloseFile(f);
    data.resize(got);
    return data;
  }

  SarnFileSystem* sfs_ = nullptr;
  fs::path base_;
  fs::path root_;
  std::vector<ZtFile*> open_;
};

TEST_F(HostFileSystemTest, InstallsAsTheEnginesDefaultFileSystem) {
  ZtFileSystem* record = sfs_->GetZtFileSystem();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(ZtFSManagerGetFileSystemFromName("kzh"), record);
  EXPECT_EQ(ZtFSManagerGetDefaultFileSystem(), record);
  EXPECT_STREQ(record->deviceName, "kzh:");
  EXPECT_STREQ(record->fsGetDeviceName(record), "kzh:");
  EXPECT_EQ(record->maxNbOpenFiles, static_cast<std::int32_t>(kOpenFiles));
  for (std::uint32_t i = 0; i < kOpenFiles; ++i) {
    ZtFile* file = SarnFileSystem::GetFileObject(record, static_cast<std::int32_t>(i));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->fileSystem, record);
  }
  EXPECT_EQ(SarnFileSystem::GetFileObject(record, kOpenFiles), nullptr);
  EXPECT_EQ(SarnFileSystem::GetFileObject(record, -1), nullptr);
  EXPECT_EQ(SarnFileSystem::CloseFilesystem(nullptr), 0);
  EXPECT_EQ(SarnFileSystem::GetStatus(nullptr), ZTFILE_STATUS_ERROR);
  // Installed once: a second Init is refused and leaves it working.
  MallocAllocator other;
  // The refused allocator is a local that dies with this test, so the file system must go on using
  // the first one.
  EXPECT_FALSE(sfs_->Init(&other));
  EXPECT_EQ(ZtFSManagerGetFileSystemFromName("kzh"), record);
  EXPECT_EQ(ReadAll("kzh:/both.txt"), "from the disc");
}

// Power-off uninstalls the file system: with a file open and a read still
// waiting on the drive, it leaves the engine's manager, its files stop
// opening, and every block its installation took (the records through its
// allocator, the device name through the engine) is given back. Installing
// it again works as before.
TEST_F(HostFileSystemTest, UninstallGivesBackEverythingItsInstallationTook) {
  // SetUp installed it through the engine's ordinary memory functions, so it is taken out first;
  // the Init below then runs with both counters watching from its first block.
  sfs_->Uninstall();
  EXPECT_EQ(sfs_->GetZtFileSystem(), nullptr);
  EXPECT_EQ(ZtFSManagerGetFileSystemFromName("kzh"), nullptr);
  EXPECT_EQ(ZtFSManagerGetDefaultFileSystem(), nullptr);
  sfs_->Uninstall();  // a second time does nothing

  g_savedEngineMemory = ZwEngineInstance->memoryFunctions;
  ZwEngineInstance->memoryFunctions.zwmalloc = &CountedMalloc;
  ZwEngineInstance->memoryFunctions.zwfree = &CountedFree;
  g_engineBlocks = 0;
  // A baseline rather than zero: the test asks that uninstalling returns to this count, whatever
  // was out before.
  const long before = FileSystemAllocator().blocks;
  ASSERT_TRUE(sfs_->Init(&FileSystemAllocator()));
  ZtFileSystem* record = sfs_->GetZtFileSystem();
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(ZtFSManagerGetDefaultFileSystem(), record);
  EXPECT_EQ(g_engineBlocks, 1);  // the device name's copy
  EXPECT_GT(FileSystemAllocator().blocks, before);

  // These two opens go straight to the manager, not through OpenFile. Uninstalling takes the files
  // away, so they must not be on the list that TearDown closes.
  ZtFile* reading = ZtFSManagerFOpen("kzh:/folder/file.bin", ZTFS_OPEN_READ | ZTFS_OPEN_ASYNC, nullptr, nullptr);
  ASSERT_NE(reading, nullptr);
  ZtFile* idle = ZtFSManagerFOpen("kzh:/short.txt", ZTFS_OPEN_READ, nullptr, nullptr);
  ASSERT_NE(idle, nullptr);
  console::host::SetDriveState(DVD_STATE_COVER_OPEN);
  std::vector<char> buffer(16);
  // The 16 is the size accepted, not data delivered: with the cover open the request is still
  // pending, as the next check confirms.
  ASSERT_EQ(SarnFileSystem::Read(reading, buffer.data(), 16), 16u);
  EXPECT_TRUE(sfs_->IsExecutingRequests());

  // The read may already be inside the drive, which holds it until the
  // cover closes: uninstalling waits for it, so the cover closes meanwhile.
  std::thread closer([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    console::host::SetDriveState(DVD_STATE_END);
  });
  sfs_->Uninstall();
  closer.join();
  EXPECT_EQ(sfs_->GetZtFileSystem(), nullptr);
  EXPECT_EQ(sfs_->GetLoadRequests(), nullptr);
  EXPECT_EQ(ZtFSManagerGetFileSystemFromName("kzh"), nullptr);
  EXPECT_EQ(ZtFSManagerGetDefaultFileSystem(), nullptr);
  EXPECT_EQ(ZtFSManagerUnregister(record), 0);  // gone already
  EXPECT_EQ(ZtFSManagerFOpen("kzh:/both.txt", ZTFS_OPEN_READ, nullptr, nullptr), nullptr);
  EXPECT_EQ(g_engineBlocks, 0);
  EXPECT_EQ(FileSystemAllocator().blocks, before);
  // The engine's own functions go back before the file system is installed again; otherwise its
  // new blocks would be taken through the counters and the later tests would run with them in
  // place.
  ZwEngineInstance->memoryFunctions = g_savedEngineMemory;

  // Installed again (as the next test's set-up does), it reads as before.
  sfs_ = Installed();
  ASSERT_NE(sfs_, nullptr);
  EXPECT_EQ(ReadAll("kzh:/both.txt"), "from the disc");
}

// These cases need no disc, hence no fixture. The plain form keeps the device and turns slashes
// into backslashes. The archive form drops everything up to the last colon and then the leading
// separators: "a:b:/c/d" loses "a:b:", then "/", and ends as "c\d".
TEST(HostFileSystemNames, FormatsNamesForTheDiscAndForArchives) {
  struct Case {
    const char* in;
    const char* plain;  // before any archive is mounted
    const char* big;    // once one is
  };
  const Case cases[] = {
      {"kzh:/folder/file.str", "kzh:\\folder\\file.str", "folder\\file.str"},
      {"folder/sub/name.txt", "folder\\sub\\name.txt", "folder\\sub\\name.txt"},
      {"/lead.txt", "\\lead.txt", "lead.txt"},
      {"a:b:/c/d", "a:b:\\c\\d", "c\\d"},
      {"\\\\twice\\x", "\\\\twice\\x", "twice\\x"},
      {"kzh:dir//x", "kzh:dir\\x", "dir\\\\x"},  // only the normaliser folds doubled separators
  };
  // The flag is static and shared with the other tests, so its value is put back after the loop
  // switches it both ways for every name.
  const bool saved = SarnFileSystem::m_useBigFiles;
  for (const Case& c : cases) {
    String out;
    EXPECT_TRUE(SarnFileSystem::FormatFilename(out, String(c.in)));
    EXPECT_STREQ(out.c_str(), c.plain) << c.in;
    EXPECT_TRUE(SarnFileSystem::FormatBigFilename(out, String(c.in)));
    EXPECT_STREQ(out.c_str(), c.big) << c.in;

    char buffer[128];
    SarnFileSystem::m_useBigFiles = false;
    EXPECT_STREQ(SarnFileSystem::GetBigFileSafeFilename(buffer, sizeof buffer, c.in), c.plain) << c.in;
    SarnFileSystem::m_useBigFiles = true;
    EXPECT_STREQ(SarnFileSystem::GetBigFileSafeFilename(buffer, sizeof buffer, c.in), c.big) << c.in;
  }
  SarnFileSystem::m_useBigFiles = saved;

  // Starts with text in it so that the check below proves a refused name empties the output
  // instead of leaving the old one.
  String out("left");
  EXPECT_FALSE(SarnFileSystem::FormatFilename(out, String("")));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(SarnFileSystem::FormatBigFilename(out, String("")));
  char buffer[16] = "unchanged";
  EXPECT_EQ(SarnFileSystem::GetBigFileSafeFilename(buffer, sizeof buffer, nullptr), nullptr);
  EXPECT_EQ(SarnFileSystem::GetBigFileSafeFilename(buffer, sizeof buffer, ""), nullptr);
  // A name cut to fit would open another file: it is refused, and the
  // buffer holds an empty name, never an unterminated one.
  EXPECT_EQ(SarnFileSystem::GetBigFileSafeFilename(buffer, sizeof buffer, "folder/a_long_file_name.str"), nullptr);
  EXPECT_STREQ(buffer, "");
  // "ab\cd" is five characters plus the terminator, so 6 bytes are just enough and 5 are refused.
  EXPECT_STREQ(SarnFileSystem::GetBigFileSafeFilename(buffer, 6, "ab/cd"), "ab\\cd");
  EXPECT_EQ(SarnFileSystem::GetBigFileSafeFilename(buffer, 5, "ab/cd"), nullptr);
}

// A name is resolved part by part. "." is dropped and ".." takes back the part before it, so
// "folder/sub/../file.bin" loses "sub". In "a/../../outside.txt" the first ".." uses up "a" and
// the second has nothing left to take, which refuses the name. A leading "kzh:" is removed and one
// "DVD:" or "big:" may follow; another device after that, a control character or a name that comes
// out empty is refused.
TEST(HostFileSystemNames, CorePathsStayOnTheDisc) {
  struct Case {
    const char* name;
    const char* path;  // null: refused
  };
  const std::string tooLong = "kzh:/" + std::string(300, 'x');
  const std::string fits = std::string(200, 'y');
  const Case cases[] = {
      {"kzh:/folder/file.bin", "folder\\file.bin"},
      {"KZH:\\Folder\\File.bin", "Folder\\File.bin"},
      {"folder\\.\\file.bin", "folder\\file.bin"},
      {"folder/sub/../file.bin", "folder\\file.bin"},
      {"/etc/passwd", "etc\\passwd"},  // the disc root, not the host's
      {"DVD:/a/b", "DVD:/a\\b"},
      {"dvd:a", "DVD:/a"},
      {"big:x/y", "big:x\\y"},
      {"kzh:DVD:/a", "DVD:/a"},
      {fits.c_str(), fits.c_str()},
      {"../outside.txt", nullptr},
      {"kzh:/../outside.txt", nullptr},
      {"a/../../outside.txt", nullptr},
      {"DVD:/../x", nullptr},
      {"C:\\Windows\\x", nullptr},
      {"host:/etc/passwd", nullptr},
      {"kzh:DVD:big:x", nullptr},
      {"a\nb", nullptr},
      {"a\x7f", nullptr},
      {"kzh:", nullptr},
      {"/", nullptr},
      {"a/..", nullptr},
      {"", nullptr},
      {nullptr, nullptr},
      {tooLong.c_str(), nullptr},
  };
  for (const Case& c : cases) {
    char out[SarnFileSystem::kCorePathSize];
    const bool ok = SarnFileSystem::MakeCorePath(out, sizeof out, c.name);
    if (c.path == nullptr) {
      // The name may be null here, and streaming a null char pointer is undefined, hence the
      // substitute. The buffer is printed only when the call wrongly returned true.
      EXPECT_FALSE(ok) << (c.name ? c.name : "(null)") << " gave " << out;
    } else {
      EXPECT_TRUE(ok) << c.name;
      EXPECT_STREQ(out, c.path) << c.name;
    }
  }
  char small[8];
  EXPECT_FALSE(SarnFileSystem::MakeCorePath(small, sizeof small, "folder/file.bin"));
  // No room even for the device: refused, not cut.
  EXPECT_FALSE(SarnFileSystem::MakeCorePath(small, 5, "DVD:/a"));
  EXPECT_STREQ(small, "");
  // "DVD:/a" takes six characters and a terminator, so 7 is the smallest size that works.
  EXPECT_TRUE(SarnFileSystem::MakeCorePath(small, 7, "DVD:/a"));
  EXPECT_STREQ(small, "DVD:/a");
}

// The table follows one pattern: 0x01 gives 0, with or without 0x10. The other values start from
// 1, 0x04 adds 2, and 0x02 adds 4 unless 0x08 is also set. So 0x06 gives 1 + 2 + 4 = 7, while 0x0A
// stays at 1 and 0x0F gives 3.
TEST(HostFileSystemNames, CoreOpenFlags) {
  struct Case {
    std::uint32_t flags;
    unsigned core;
  };
  const Case cases[] = {
      {0x01, 0}, {0x11, 0}, {0x03, 5}, {0x02, 5}, {0x00, 1}, {0x04, 3},
      {0x06, 7}, {0x0A, 1}, {0x09, 1}, {0x0F, 3}, {0x05, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(SarnFileSystem::CoreOpenFlags(c.flags), c.core) << c.flags;
}

TEST_F(HostFileSystemTest, OpensReadsSizesAndCloses) {
  ZtFile* f = OpenFile("kzh:/folder/file.bin");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->length, 100);
  EXPECT_EQ(f->position, 0);
  EXPECT_EQ(f->isAsync, 0);
  EXPECT_EQ(ztFileGetStatus(f), ZTFILE_STATUS_READY);
  EXPECT_EQ(f->error, ZTFILE_ERROR_NOERROR);

  const std::string expected = Pattern(100, 1);
  char buffer[64];
  ASSERT_EQ(ZwFread(buffer, 1, 32, f), 32u);
  EXPECT_EQ(std::string(buffer, 32), expected.substr(0, 32));
  EXPECT_EQ(ZwFtell(f), 32);
  ASSERT_EQ(ZwFseek(f, 60, 0), 0);
  // Starts at 60 and takes exactly the last 40 bytes, so end of file is reported on reaching byte
  // 100, without a read beyond it.
  ASSERT_EQ(ZwFread(buffer, 1, 40, f), 40u);
  EXPECT_EQ(std::string(buffer, 40), expected.substr(60, 40));
  EXPECT_EQ(ZwFeof(f), 1);
  CloseFile(f);

  // Names in any case and with either separator reach the same file.
  EXPECT_EQ(ReadAll("FOLDER\\FILE.BIN"), expected);
  EXPECT_EQ(ZwFexist("kzh:/folder/file.bin"), 1);
  EXPECT_EQ(ZwFexist("kzh:/folder/none.bin"), 0);
  EXPECT_EQ(OpenFile("kzh:/folder/none.bin"), nullptr);
}

TEST_F(HostFileSystemTest, ReadPastTheEndIsRoundedTo32AndZeroFilled) {
  ZtFile* f = OpenFile("kzh:/short.txt");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->length, 40);
  // The fill value is neither zero nor left to chance, so the checks can tell bytes the read
  // cleared from bytes it never touched.
  std::vector<std::uint8_t> buffer(100, 0xAA);
  // The 40-byte file is readable up to the next multiple of 32, which is 64, so a request for 100
  // is cut to 64. The position moves to 64, past the real length, and from there the next read
  // gets nothing.
  EXPECT_EQ(SarnFileSystem::Read(f, buffer.data(), 100), 64u);
  EXPECT_EQ(f->position, 64);
  EXPECT_EQ(f->initialPos, 0);
  const std::string expected = Pattern(40, 2);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 40), expected);
  for (std::size_t i = 40; i < 64; ++i) EXPECT_EQ(buffer[i], 0) << i;     // never read: zeros
  for (std::size_t i = 64; i < 100; ++i) EXPECT_EQ(buffer[i], 0xAA) << i;  // past the read: untouched
  EXPECT_EQ(SarnFileSystem::Read(f, buffer.data(), 100), 0u);
  EXPECT_EQ(SarnFileSystem::Eof(f), 1);

  // Inside the rounded end a read from past the file's end gives zeros only.
  SarnFileSystem::SetPosition(f, 8, ZTFILE_POS_END);  // 32
  std::vector<std::uint8_t> tail(20, 0xAA);
  EXPECT_EQ(SarnFileSystem::Read(f, tail.data(), 20), 20u);
  EXPECT_EQ(std::string(tail.begin(), tail.begin() + 8), expected.substr(32, 8));
  for (std::size_t i = 8; i < 20; ++i) EXPECT_EQ(tail[i], 0) << i;

  EXPECT_EQ(SarnFileSystem::Read(nullptr, buffer.data(), 10), 0u);
  // Back at the start there is data to read, so the two zeros below come from the null buffer and
  // the zero size, not from being at the end.
  SarnFileSystem::SetPosition(f, 0, ZTFILE_POS_BEGIN);
  EXPECT_EQ(SarnFileSystem::Read(f, nullptr, 10), 0u);
  EXPECT_EQ(SarnFileSystem::Read(f, buffer.data(), 0), 0u);
}

// The result stays between 0 and the real length of 100, not the rounded one that reads use. From
// the end, -20 means 120 and is held at 100, while 200 means -100 and is held at 0. The two
// extreme offsets would overflow 32-bit arithmetic: 50 + 0x7FFFFFFF and 100 - INT32_MIN both need
// 64 bits before the clamp.
TEST_F(HostFileSystemTest, SetPositionClampsToTheFile) {
  ZtFile* f = OpenFile("kzh:/folder/file.bin");
  ASSERT_NE(f, nullptr);
  struct Case {
    std::int64_t start;
    std::int32_t offset;
    ZtFileSeekMethod method;
    std::int64_t result;
  };
  const Case cases[] = {
      {0, 10, ZTFILE_POS_END, 90},        {0, -5, ZTFILE_POS_BEGIN, 0},
      {0, 1000, ZTFILE_POS_BEGIN, 100},   {0, 0, ZTFILE_POS_END, 100},
      {0, -20, ZTFILE_POS_END, 100},      {0, 200, ZTFILE_POS_END, 0},
      {50, 25, ZTFILE_POS_CURRENT, 75},   {50, -80, ZTFILE_POS_CURRENT, 0},
      {50, 0x7FFFFFFF, ZTFILE_POS_CURRENT, 100}, {0, INT32_MIN, ZTFILE_POS_END, 100},
  };
  for (const Case& c : cases) {
    f->position = c.start;
    EXPECT_EQ(SarnFileSystem::SetPosition(f, c.offset, c.method), c.result) << c.offset << " " << c.method;
    EXPECT_EQ(f->position, c.result);
    EXPECT_EQ(ztFileGetStatus(f), ZTFILE_STATUS_READY);
  }
  f->position = 33;
  // An unknown method answers -1 and leaves the position alone, so a caller can tell it from a
  // clamped seek.
  EXPECT_EQ(SarnFileSystem::SetPosition(f, 1, static_cast<ZtFileSeekMethod>(9)), -1);
  EXPECT_EQ(f->position, 33);
  EXPECT_EQ(SarnFileSystem::SetPosition(nullptr, 1, ZTFILE_POS_BEGIN), -1);
}

TEST_F(HostFileSystemTest, NamesNeverLeaveTheDiscFolder) {
  // The file has to be there, or the refusals below would prove nothing more than a missing file.
  ASSERT_TRUE(fs::exists(base_ / "outside.txt"));
  const char* escapes[] = {
      "kzh:/../outside.txt", "../outside.txt", "folder/../../outside.txt", "DVD:/../outside.txt",
      "DVD:../outside.txt", "kzh:DVD:/../outside.txt", "..\\outside.txt",
  };
  for (const char* name : escapes) {
    Channel().Clear();
    EXPECT_EQ(OpenFile(name), nullptr) << name;
    EXPECT_EQ(ZwFexist(name), 0) << name;
    // The message is checked as well as the result, because a null handle alone could also mean
    // that the name was looked up and not found.
    EXPECT_NE(Channel().Text().find("leaves the disc"), std::string::npos) << name << ": " << Channel().Text();
  }
  // A host path is read as a path on the disc.
  const std::string hostPath = (base_ / "outside.txt").string();
  EXPECT_EQ(OpenFile(hostPath.c_str()), nullptr);
  Channel().Clear();
  EXPECT_EQ(OpenFile("C:/outside.txt"), nullptr);
  EXPECT_NE(Channel().Text().find("unknown device"), std::string::npos) << Channel().Text();
  // Inside the disc ".." is fine.
  EXPECT_EQ(ReadAll("kzh:/folder/../both.txt"), "from the disc");
}

TEST_F(HostFileSystemTest, AsynchronousReadsCompleteThroughSync) {
  struct Seen {
    std::vector<ZtFSFileOperation> ops;
    std::vector<std::uint32_t> sizes;
  } seen;
  // Captures nothing, so it converts to the plain function pointer the engine takes; the record to
  // fill arrives through the data argument.
  auto callback = [](ZtFile*, std::uint32_t size, ZtFileStatus, ZtFSFileOperation op, void* data) {
    auto* s = static_cast<Seen*>(data);
    s->ops.push_back(op);
    s->sizes.push_back(size);
  };
  ZtFile* f = OpenFile("kzh:/folder/file.bin", ZTFS_OPEN_READ | ZTFS_OPEN_ASYNC, callback, &seen);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->isAsync, 1);
  ASSERT_EQ(seen.ops.size(), 1u);
  EXPECT_EQ(seen.ops[0], ZTFS_FILEOP_OPEN);

  std::vector<char> buffer(40);
  // The test calls Read directly, so it fills in the callback for the outstanding operation
  // itself.
  f->outstandingCB = callback;
  f->outstandingCBData = &seen;
  // Returns the size and moves the position when the read is queued. The buffer may be looked at
  // only after Sync with 1, which waits for the read and by whose return the callback has run.
  EXPECT_EQ(SarnFileSystem::Read(f, buffer.data(), 40), 40u);
  EXPECT_EQ(f->position, 40);
  EXPECT_EQ(SarnFileSystem::Sync(f, 1), ZTFILE_STATUS_READY);
  EXPECT_FALSE(sfs_->IsExecutingRequests());
  EXPECT_EQ(ztFileGetStatus(f), ZTFILE_STATUS_READY);
  ASSERT_EQ(seen.ops.size(), 2u);
  EXPECT_EQ(seen.ops[1], ZTFS_FILEOP_READ);
  EXPECT_EQ(seen.sizes[1], 40u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.end()), Pattern(100, 1).substr(0, 40));
  // A ready file answers at once.
  EXPECT_EQ(SarnFileSystem::Sync(f, 0), ZTFILE_STATUS_READY);
}

TEST_F(HostFileSystemTest, NinthAsynchronousReadFailsAtOnce) {
  ZtFile* f = OpenFile("kzh:/folder/file.bin", ZTFS_OPEN_READ | ZTFS_OPEN_ASYNC);
  ASSERT_NE(f, nullptr);
  // With the drive held, reads stay in flight.
  console::host::SetDriveState(DVD_STATE_COVER_OPEN);
  // One buffer for each read, all filled with 'x', so that the ninth can be shown to be untouched
  // at the end.
  std::vector<std::vector<char>> buffers(9, std::vector<char>(8, 'x'));
  for (int i = 0; i < 8; ++i) {
    // Set by hand for each read, so that buffer i receives bytes i * 8 to i * 8 + 7.
    f->position = i * 8;
    EXPECT_EQ(SarnFileSystem::Read(f, buffers[i].data(), 8), 8u) << i;
  }
  EXPECT_TRUE(sfs_->IsExecutingRequests());
  Channel().Clear();
  f->position = 64;
  // The refusal comes back as 0 instead of waiting for a slot. The file still reports busy because
  // of its eight earlier reads, and one waiting Sync later completes them all.
  EXPECT_EQ(SarnFileSystem::Read(f, buffers[8].data(), 8), 0u);
  EXPECT_NE(Channel().Text().find("read slots are busy"), std::string::npos) << Channel().Text();
  EXPECT_EQ(SarnFileSystem::Sync(f, 0), ZTFILE_STATUS_BUSY);

  console::host::SetDriveState(DVD_STATE_END);
  EXPECT_EQ(SarnFileSystem::Sync(f, 1), ZTFILE_STATUS_READY);
  EXPECT_FALSE(sfs_->IsExecutingRequests());
  const std::string expected = Pattern(100, 1);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(std::string(buffers[i].begin(), buffers[i].end()), expected.substr(i * 8, 8)) << i;
  }
  EXPECT_EQ(std::string(buffers[8].begin(), buffers[8].end()), std::string(8, 'x'));
}

// Two files each have a read held by the open cover. Aborting one must free its slot without
// waiting for the drive and must leave the other file's read alone, which then finishes normally.
TEST_F(HostFileSystemTest, AbortReleasesTheFilesReads) {
  ZtFile* a = OpenFile("kzh:/folder/file.bin", ZTFS_OPEN_READ | ZTFS_OPEN_ASYNC);
  ZtFile* b = OpenFile("kzh:/short.txt", ZTFS_OPEN_READ | ZTFS_OPEN_ASYNC);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  console::host::SetDriveState(DVD_STATE_COVER_OPEN);
  std::vector<char> bufA(16), bufB(16, 'x');
  ASSERT_EQ(SarnFileSystem::Read(a, bufA.data(), 16), 16u);
  ASSERT_EQ(SarnFileSystem::Read(b, bufB.data(), 16), 16u);
  EXPECT_EQ(SarnFileSystem::Abort(b), 1);
  EXPECT_EQ(ztFileGetStatus(b), ZTFILE_STATUS_CLOSED);
  int inUse = 0;
  for (int i = 0; i < SarnFileSystem::kNumLoadRequests; ++i) {
    const auto& slot = sfs_->GetLoadRequests()[i];
    // A slot counts as taken while it has an operation; the one still taken must belong to the
    // file that was not aborted.
    if (slot.m_pfileOp != nullptr) {
      ++inUse;
      EXPECT_EQ(slot.pZtFile, a);
    }
  }
  EXPECT_EQ(inUse, 1);
  console::host::SetDriveState(DVD_STATE_END);
  EXPECT_EQ(SarnFileSystem::Sync(a, 1), ZTFILE_STATUS_READY);
  EXPECT_EQ(std::string(bufA.begin(), bufA.end()), Pattern(100, 1).substr(0, 16));
  EXPECT_FALSE(sfs_->IsExecutingRequests());
}

// No Sync is called here: closing has to finish the read itself, because the buffer belongs to the
// caller and must not be written after the close returns.
TEST_F(HostFileSystemTest, CloseWaitsForTheFilesReads) {
  ZtFile* f = OpenFile("kzh:/folder/file.bin", ZTFS_OPEN_READ | ZTFS_OPEN_ASYNC);
  ASSERT_NE(f, nullptr);
  std::vector<char> buffer(32);
  ASSERT_EQ(SarnFileSystem::Read(f, buffer.data(), 32), 32u);
  CloseFile(f);
  EXPECT_FALSE(sfs_->IsExecutingRequests());
}

// Archives stay mounted for the run: the fixture takes them down again so
// that the other tests see the disc alone.
class HostFileSystemArchiveTest : public HostFileSystemTest {
 protected:
  // The base class goes first, since it closes files that may have been opened from an archive's
  // members while that archive is still mounted. It also lets the drive go.
  void TearDown() override {
    HostFileSystemTest::TearDown();
    KZ::Core::BigHandler* handler = sfs_->GetBigHandler();
    if (handler != nullptr) {
      for (KZ::Core::BigFileStruct* a = handler->mBigfileList.head; a != nullptr;) {
        // Read before the node is freed at the end of the loop body.
        KZ::Core::BigFileStruct* next = a->next;
        kfs::AsyncOp close;
        close.Close(a->hFile, nullptr, nullptr, 0);
        close.GetStatus(KZ::Thread::kTimeoutNone);
        handler->mAllocator->Free(a->header, a->headerBytes);
        handler->mAllocator->Free(a->name, a->nameBytes);
        // The destructor is called by hand because the node's memory goes back to the handler's
        // allocator, not to delete. The header and the name are freed before it, as they are
        // reached through the node.
        a->~BigFileStruct();
        handler->mAllocator->Free(a, sizeof(KZ::Core::BigFileStruct));
        a = next;
      }
      // The nodes are gone, so the list must not go on pointing at them when the next test mounts
      // an archive.
      handler->mBigfileList = {};
    }
    SarnFileSystem::m_useBigFiles = false;
  }

  // Builds the archive in memory, stores it on the disc and sets the root again so that it can be
  // found. A failed ASSERT leaves only this helper, not the test that called it.
  void WriteArchive(const std::string& rel, const std::vector<W::ArchiveMember>& members) {
    std::vector<std::uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(W::BuildArchive(members, W::ArchiveOptions{}, &bytes, &error)) << error;
    Write(rel, std::string(bytes.begin(), bytes.end()));
    Rescan();
  }
};

TEST_F(HostFileSystemArchiveTest, MountsArchivesUnderBigAndReadsTheirMembers) {
  WriteArchive("QUILLMO0.VIV", {{"folder\\inner.txt", Bytes(Pattern(40, 5))},
                                {"both.txt", Bytes("from the archive")}});
  // The flag is off until a mount succeeds. From then on names lose their device, and the three
  // failed mounts below do not turn it off.
  EXPECT_FALSE(SarnFileSystem::m_useBigFiles);
  EXPECT_EQ(ZwFexist("QUILLMO0.VIV"), 1);
  EXPECT_EQ(ZwFexist("QUILLMO1.VIV"), 0);
  ASSERT_TRUE(sfs_->AddBigFile("QUILLMO0.VIV"));
  EXPECT_TRUE(SarnFileSystem::m_useBigFiles);
  EXPECT_FALSE(sfs_->AddBigFile("QUILLMO1.VIV"));
  EXPECT_FALSE(sfs_->AddBigFile("../outside.txt"));
  EXPECT_FALSE(sfs_->AddBigFile(nullptr));

  char path[64];
  ASSERT_TRUE(kfs::Manager::GetInstance()->GetSearchPath(path, sizeof path));
  // "big:" stands first in the search path, so a name without a device is looked up in the
  // archives before the disc. Naming "DVD:" skips that search, which is how the disc's own
  // both.txt is still reached below.
  EXPECT_EQ(std::string(path).substr(0, 5), "big:;");

  char name[128];
  ASSERT_STREQ(SarnFileSystem::GetBigFileSafeFilename(name, sizeof name, "kzh:/folder/inner.txt"),
               "folder\\inner.txt");
  EXPECT_EQ(ReadAll(name), Pattern(40, 5));
  EXPECT_EQ(ReadAll("big:folder/inner.txt"), Pattern(40, 5));
  // Archives come before the disc; disc-only files still open.
  EXPECT_EQ(ReadAll("both.txt"), "from the archive");
  EXPECT_EQ(ReadAll("folder\\file.bin"), Pattern(100, 1));
  EXPECT_EQ(ReadAll("DVD:/both.txt"), "from the disc");

  // A rounded read of a member ends at the member: the rest is zeros, not
  // the next member's bytes.
  ZtFile* f = OpenFile(name);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->length, 40);
  std::vector<std::uint8_t> buffer(100, 0xAA);
  EXPECT_EQ(SarnFileSystem::Read(f, buffer.data(), 100), 64u);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 40), Pattern(40, 5));
  for (std::size_t i = 40; i < 64; ++i) EXPECT_EQ(buffer[i], 0) << i;
}

// The file exists but is plain text, so the mount fails on its contents. The flag must stay off,
// so that names keep their disc form and files on the disc still open.
TEST_F(HostFileSystemArchiveTest, ABadArchiveIsRefusedWithAMessage) {
  Write("QUILLMO2.VIV", "not an archive at all, just text");
  Rescan();
  Channel().Clear();
  EXPECT_FALSE(sfs_->AddBigFile("QUILLMO2.VIV"));
  EXPECT_FALSE(Channel().Text().empty());
  EXPECT_FALSE(SarnFileSystem::m_useBigFiles);
  EXPECT_EQ(ReadAll("both.txt"), "from the disc");
}

}  // namespace
