// The engine file-system toolkit over the host test file system.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/file_system.h"
#include "engine_fixture.h"
#include "test_file_system.h"

namespace enginetest {
namespace {

namespace fs = std::filesystem;

// The manager's error callback gets no user pointer, so the codes go to a static list that tests
// clear before the step they check.
std::vector<std::int32_t>& ManagerErrors() {
  static std::vector<std::int32_t> errors;
  return errors;
}

void OnManagerError(std::int32_t code, ZtFSManager*) { ManagerErrors().push_back(code); }

class FileSystemTest : public EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    // The process id keeps test processes that run at the same time out of each other's
    // directories.
    root_ = fs::path(::testing::TempDir()) / ("zt_fs_" + std::to_string(::getpid()));
    fs::create_directories(root_);
    ZtFSManagerOpen(-1);
    ManagerErrors().clear();
    ZtFSManagerSetErrorCallBack(&OnManagerError);
  }

  void TearDown() override {
    systems_.clear();  // frees the device-name copies through the engine
    // Opening the manager again empties its list, so none of the records destroyed above stays
    // registered for the next test.
    ZtFSManagerOpen(-1);
    fs::remove_all(root_);
    EngineInitTest::TearDown();
  }

  // Builds a file system with the given number of file slots and registers it, unless the test
  // wants to change the record first. The objects sit behind unique_ptr, so the returned pointer
  // stays valid when the vector grows.
  HostFileSystem* Add(const char* name, const char* device, std::int32_t slots = 4, bool registerIt = true) {
    systems_.push_back(std::make_unique<HostFileSystem>(name, device, root_.string(), slots));
    HostFileSystem* h = systems_.back().get();
    EXPECT_EQ(ZTFS_ERROR_NOERROR, h->Result());
    if (registerIt) {
      EXPECT_EQ(1, ZtFSManagerRegister(h->Record()));
    }
    return h;
  }

  void WriteFile(const std::string& name, const std::string& bytes) {
    // The temporary stream closes at the end of the statement, so the bytes are on disk before the
    // engine opens the file.
    std::ofstream(root_ / name, std::ios::binary) << bytes;
  }

  fs::path root_;
  std::vector<std::unique_ptr<HostFileSystem>> systems_;
};

TEST_F(FileSystemTest, DevicePrefixChoosesTheFileSystemIgnoringCase) {
  HostFileSystem* kzh = Add("kzh", "kzh:");
  HostFileSystem* big = Add("big", "big:");
  EXPECT_EQ(kzh->Record(), ZtFSManagerGetFileSystemFromFileName("KZH:data.bin"));
  EXPECT_EQ(big->Record(), ZtFSManagerGetFileSystemFromFileName("Big:\\a.dat"));
  // A device name is a copy of the engine's allocator.
  EXPECT_STREQ("kzh:", kzh->Record()->deviceName);
  EXPECT_EQ(1u, Memory().live.count(kzh->Record()->deviceName));
  EXPECT_FALSE(SizesWithHint(zwMEMHINT_DEVICENAME).empty());
}

TEST_F(FileSystemTest, FirstMatchingPrefixWins) {
  HostFileSystem* nested = Add("nest", "kzh:a:");
  EXPECT_EQ(nested->Record(), ZtFSManagerGetFileSystemFromFileName("kzh:a:b"));
  // The file system registered last is asked first. Its shorter prefix "kzh:" therefore wins over
  // "kzh:a:", although the longer one matches the name too.
  HostFileSystem* kzh = Add("kzh", "kzh:");
  EXPECT_EQ(kzh->Record(), ZtFSManagerGetFileSystemFromFileName("kzh:a:b"));
}

TEST_F(FileSystemTest, NamesMatchCaseSensitively) {
  HostFileSystem* main = Add("Main", "m:");
  EXPECT_EQ(main->Record(), ZtFSManagerGetFileSystemFromName("Main"));
  // Drops anything recorded during setup, so the comparison below sees exactly one error.
  ManagerErrors().clear();
  EXPECT_EQ(nullptr, ZtFSManagerGetFileSystemFromName("main"));
  EXPECT_EQ(std::vector<std::int32_t>{ZTFSM_ERROR_NOFILESYSTEMFORNAME}, ManagerErrors());
}

TEST_F(FileSystemTest, UnknownPrefixFallsBackToTheDefault) {
  HostFileSystem* kzh = Add("kzh", "kzh:");
  // The colon is an ordinary character in a host file name, so the unchanged engine name can be
  // opened under the root directory.
  WriteFile("c:file.txt", "abc");
  ManagerErrors().clear();
  // No default file system is set yet, so an unknown prefix ends in an error and not in a guess.
  EXPECT_EQ(nullptr, ZtFSManagerFOpen("c:file.txt", ZTFS_OPEN_READ, nullptr, nullptr));
  EXPECT_EQ(std::vector<std::int32_t>{ZTFSM_ERROR_NOFILESYSTEMFORNAME}, ManagerErrors());

  ZtFSManagerSetDefaultFileSystem(kzh->Record());
  ZtFile* f = ZtFSManagerFOpen("c:file.txt", ZTFS_OPEN_READ, nullptr, nullptr);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(kzh->Record(), f->fileSystem);
  EXPECT_EQ("c:file.txt", kzh->Opens().back().name);  // passed on unchanged
  // ZtFSManagerFOpen takes no priority argument, so 2 is what a file gets by default.
  EXPECT_EQ(2, f->priority);
  EXPECT_EQ(0, ZwFclose(f));
}

TEST_F(FileSystemTest, NoFileSystemRegisteredFindsNothing) {
  EXPECT_EQ(nullptr, ZtFSManagerGetFileSystemFromFileName("kzh:x"));
  EXPECT_EQ(nullptr, ZwFopen("x", "rb"));
  EXPECT_EQ(0, ZwFexist("x"));
}

TEST_F(FileSystemTest, EverySlotInUseFailsWithError8) {
  // Two slots, so the third open is the first one that must fail.
  Add("kzh", "kzh:", 2);
  WriteFile("f", "data");
  ZtFile* a = ZwFopen("kzh:f", "rb");
  ZtFile* b = ZwFopen("kzh:f", "rb");
  ASSERT_TRUE(a && b);
  EXPECT_NE(a, b);
  ManagerErrors().clear();
  EXPECT_EQ(nullptr, ZwFopen("kzh:f", "rb"));
  EXPECT_EQ(ZTFSM_ERROR_NOFREESLOT, ZtFSManagerGetLastError());
  EXPECT_EQ(std::vector<std::int32_t>{ZTFSM_ERROR_NOFREESLOT}, ManagerErrors());
  ZwFclose(a);
  ZtFile* c = ZwFopen("kzh:f", "rb");
  EXPECT_EQ(a, c);  // the closed slot is claimed again
  ZwFclose(b);
  ZwFclose(c);
}

TEST_F(FileSystemTest, FailedOpenGivesTheSlotBack) {
  // With a single slot, one that stayed claimed after the failed open would make the next open
  // fail as well.
  HostFileSystem* h = Add("kzh", "kzh:", 1);
  EXPECT_EQ(nullptr, ZwFopen("kzh:missing", "rb"));
  EXPECT_EQ(ZTFILE_STATUS_CLOSED, h->Record()->fsGetObject(h->Record(), 0)->status);
  WriteFile("present", "x");
  EXPECT_NE(nullptr, ZwFopen("kzh:present", "rb"));
}

TEST_F(FileSystemTest, ModeStringsMapToOpenFlags) {
  struct Case {
    const char* mode;
    std::uint32_t flags;
  };
  // The suffixes do not act alike: b turns 0x0A into 0x0E after a but leaves r at 0x01. A plus
  // after r or a gives the same 0x0B, "wr" means the same as "w+", and an empty mode gives no
  // flags at all.
  const Case cases[] = {{"rb", 0x01}, {"wb", 0x06}, {"ab", 0x0E}, {"r+", 0x0B}, {"a+", 0x0B},
                        {"w+", 0x07}, {"a", 0x0A},  {"wr", 0x07}, {"r", 0x01},  {"", 0x00}};
  HostFileSystem* h = Add("kzh", "kzh:");
  for (const Case& c : cases) {
    EXPECT_EQ(c.flags, _ztFSModeToFlags(c.mode)) << c.mode;
  }
  // ZwFopen hands the flags to the file system's open.
  ZtFile* f = ZwFopen("kzh:new.bin", "wb");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(0x06u, h->Opens().back().flags);
  ZwFclose(f);
}

TEST_F(FileSystemTest, ReadWriteSeekTellAndEnd) {
  Add("kzh", "kzh:");
  ZtFile* w = ZwFopen("kzh:rw.bin", "wb");
  ASSERT_NE(nullptr, w);
  const char data[] = "0123456789012345678901234567890123456789";  // 40 bytes
  // The result counts items, not bytes: 40 bytes in items of 4 make 10.
  EXPECT_EQ(10u, ZwFwrite(data, 4, 10, w));
  ZwFclose(w);

  EXPECT_EQ(1, ZwFexist("kzh:rw.bin"));
  EXPECT_EQ(0, ZwFexist("kzh:none.bin"));
  ZtFile* r = ZwFopen("kzh:rw.bin", "rb");
  ASSERT_NE(nullptr, r);
  char buffer[64];
  EXPECT_EQ(0, ZwFseek(r, 1, 0));
  EXPECT_EQ(9u, ZwFread(buffer, 4, 10, r));  // 39 bytes come back: nine whole items
  // The position is at the end although only nine items were reported, because the three bytes of
  // the incomplete tenth item were read too.
  EXPECT_EQ(40, ZwFtell(r));
  EXPECT_EQ(1, ZwFeof(r));
  // From the end, a positive offset counts backwards, unlike in the C library: 40 - 5 = 35. From
  // the current position the sign works as usual, 35 - 5 = 30.
  EXPECT_EQ(0, ZwFseek(r, 5, 2));
  EXPECT_EQ(35, ZwFtell(r));
  EXPECT_EQ(0, ZwFseek(r, -5, 1));
  EXPECT_EQ(30, ZwFtell(r));
  EXPECT_EQ(-1, ZwFseek(r, 100, 0));  // the file system refuses: reported, not hidden
  // Items of size zero give a count of zero, where dividing the bytes read by the item size would
  // have no answer.
  EXPECT_EQ(0u, ZwFread(buffer, 0, 10, r));
  ZwFclose(r);
}

TEST_F(FileSystemTest, BadSeekOriginLeavesAnAsynchronousFileAlone) {
  HostFileSystem* h = Add("kzh", "kzh:");
  WriteFile("a.bin", "abcdef");
  ZtFile* f = ZtFSManagerFOpen("kzh:a.bin", ZTFS_OPEN_READ | ZTFS_OPEN_ASYNC, nullptr, nullptr);
  ASSERT_NE(nullptr, f);
  // Completes the pending open, so the file is ready and a seek could begin.
  h->Pump();
  const ZtFSFileOperation op = f->outstandingFileOp;
  // Only origins 0 to 2 exist. The check must come before the file is marked busy, or it would
  // wait for a seek that was never issued.
  EXPECT_EQ(-1, ZwFseek(f, 0, 3));
  EXPECT_EQ(op, f->outstandingFileOp);
  EXPECT_EQ(ZTFILE_STATUS_READY, f->status);
  ZwFclose(f);
}

// Keeps the callback's arguments as they were at the time of the call, since the file's own status
// and operation change with the next request.
struct Completion {
  ZtFile* file;
  std::uint32_t value;
  ZtFileStatus status;
  ZtFSFileOperation op;
  void* data;
};

std::vector<Completion>& Completions() {
  static std::vector<Completion> c;
  return c;
}

void OnComplete(ZtFile* file, std::uint32_t value, ZtFileStatus status, ZtFSFileOperation op, void* data) {
  Completions().push_back({file, value, status, op, data});
}

TEST_F(FileSystemTest, AsynchronousCompletionCallbacksFire) {
  HostFileSystem* h = Add("kzh", "kzh:");
  WriteFile("async.bin", std::string(100, 'q'));
  Completions().clear();
  int tag = 0;
  // The address of tag is only an identity: the same pointer must come back with the completion.
  ZtFile* f = ZtFSManagerFOpen("kzh:async.bin", ZTFS_OPEN_READ | ZTFS_OPEN_ASYNC, &OnComplete, &tag);
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(ZTFILE_STATUS_OPENING, f->status);
  EXPECT_EQ(ZTFS_FILEOP_OPEN, f->outstandingFileOp);
  // The callback does not run inside the open call; it waits until the file system is pumped.
  EXPECT_TRUE(Completions().empty());
  h->Pump();
  ASSERT_EQ(1u, Completions().size());
  EXPECT_EQ(ZTFS_FILEOP_OPEN, Completions()[0].op);
  EXPECT_EQ(ZTFILE_STATUS_READY, Completions()[0].status);
  EXPECT_EQ(&tag, Completions()[0].data);
  // The pending operation is cleared once it is reported, while the callback was still told which
  // one had finished.
  EXPECT_EQ(ZTFS_FILEOP_NONE, f->outstandingFileOp);

  // A seek reports the position it reached.
  EXPECT_EQ(0, ZwFseek(f, 30, 0));
  EXPECT_EQ(ZTFILE_STATUS_BUSY, f->status);
  h->Pump();
  ASSERT_EQ(2u, Completions().size());
  EXPECT_EQ(ZTFS_FILEOP_SEEK, Completions()[1].op);
  EXPECT_EQ(30u, Completions()[1].value);

  // A read reports its size.
  char buffer[50];
  // The full count comes back at once, before any data has to be there, so the buffer must stay
  // alive until the pump. From position 30 of 100 bytes, all 50 are available.
  EXPECT_EQ(50u, ZwFread(buffer, 1, 50, f));
  h->Pump();
  ASSERT_EQ(3u, Completions().size());
  EXPECT_EQ(ZTFS_FILEOP_READ, Completions()[2].op);
  EXPECT_EQ(50u, Completions()[2].value);

  // Nothing outstanding: the trigger only clears the operation.
  ztFSTriggerFileOutstandingOpCallback(f);
  // A null file is accepted and calls nothing.
  ztFSTriggerFileOutstandingOpCallback(nullptr);
  EXPECT_EQ(3u, Completions().size());
  ZwFclose(f);
}

TEST_F(FileSystemTest, DefaultAsynchronousFileSystemAddsTheFlag) {
  HostFileSystem* h = Add("kzh", "kzh:");
  // The default is a setting of the record, so it also applies to ZwFopen, whose mode string has
  // no way to ask for asynchronous access.
  h->Record()->defaultToAsync = 1;
  WriteFile("d.bin", "1234");
  ZtFile* f = ZwFopen("kzh:d.bin", "rb");
  ASSERT_NE(nullptr, f);
  EXPECT_EQ(ZTFS_OPEN_READ | ZTFS_OPEN_ASYNC, h->Opens().back().flags);
  EXPECT_EQ(ZTFS_FILEOP_OPEN, f->outstandingFileOp);
  h->Pump();
  EXPECT_EQ(ZTFILE_STATUS_READY, f->status);
  ZwFclose(f);
}

TEST_F(FileSystemTest, ManagerLimitRefusesFurtherFileSystems) {
  ZtFSManagerOpen(1);
  ZtFSManagerSetErrorCallBack(&OnManagerError);
  Add("one", "one:");
  // Built without Add, which would report the expected refusal as a test failure.
  systems_.push_back(std::make_unique<HostFileSystem>("two", "two:", root_.string(), 1));
  EXPECT_EQ(ZTFS_ERROR_TOOMANYFILESYSTEMS, systems_.back()->Result());
  // The limit holds at registration as well as during preparation, so a record that failed to
  // prepare cannot slip in afterwards.
  EXPECT_EQ(0, ZtFSManagerRegister(systems_.back()->Record()));
  EXPECT_EQ(1, ZtFSManagerGet()->numFileSystems);

  // Opening with -1 lifts the limit and starts from an empty list, which is why the count below is
  // 5 and not 6.
  ZtFSManagerOpen(-1);
  for (const char* name : {"a", "b", "c", "d", "e"}) Add(name, (std::string(name) + ":").c_str());
  EXPECT_EQ(5, ZtFSManagerGet()->numFileSystems);
}

TEST_F(FileSystemTest, PreparingRefusesTakenAndOverlongNames) {
  Add("kzh", "kzh:");
  // These objects are locals and go before TearDown, so the engine is still there to take back
  // their device names. The name alone clashes here; the device name is new.
  HostFileSystem same("kzh", "other:", root_.string(), 1);
  EXPECT_EQ(ZTFS_ERROR_FILESYSTEMNAMEINUSE, same.Result());
  // Here only the device name clashes, and it does so without regard to case, just as file names
  // match their prefixes.
  HostFileSystem device("dup", "KZH:", root_.string(), 1);
  EXPECT_EQ(ZTFS_ERROR_FILESYSTEMDEVICENAMEREGISTERED, device.Result());
  // Seven characters are too many for a name, while the four of "spar" below are accepted.
  HostFileSystem longName("toolong", "t:", root_.string(), 1);
  EXPECT_EQ(ZTFS_ERROR_FILENAMETOOLONG, longName.Result());
  // A prepared but unregistered record may take a new device name.
  HostFileSystem spare("spar", "s:", root_.string(), 1);
  ASSERT_EQ(ZTFS_ERROR_NOERROR, spare.Result());
  EXPECT_EQ(ZTFS_STATUS_READY, spare.Record()->status);
  // The earlier copy "s:" has to be freed when the new name is set, or the leak check in TearDown
  // would find it.
  EXPECT_EQ(ZTFS_ERROR_NOERROR, ZtFileSystemSetDeviceName(spare.Record(), "t:"));
  EXPECT_STREQ("t:", spare.Record()->deviceName);
}

TEST_F(FileSystemTest, RegisterCallbackHearsTheName) {
  static std::string heard;
  heard.clear();
  // Left unregistered so that the callback is in place before the registration that should trigger
  // it.
  HostFileSystem* h = Add("cb", "cb:", 1, false);
  h->Record()->CallBacks.registerCallBack = [](const char* name) { heard = name; };
  EXPECT_EQ(1, ZtFSManagerRegister(h->Record()));
  EXPECT_EQ("cb", heard);
  EXPECT_EQ(0, ZtFSManagerRegister(h->Record()));  // the name is registered now
}

// Unregistering takes a file system out from anywhere in the list (its
// prefix and name stop resolving, the others stay), clears the default when
// it was that, tells its unregister callback, and refuses what is not there.
TEST_F(FileSystemTest, UnregisterTakesOneFileSystemOut) {
  // Static because the callback is a plain function pointer that cannot capture, and cleared
  // because it outlives the test run.
  static std::string heard;
  heard.clear();
  // Three file systems let the removal hit the middle of the list first and then, with thre, the
  // most recently registered one.
  HostFileSystem* first = Add("one", "one:");
  HostFileSystem* middle = Add("two", "two:");
  HostFileSystem* last = Add("thre", "thre:");
  middle->Record()->CallBacks.unregisterCallBack = [](const char* name) { heard = name; };
  ZtFSManagerSetDefaultFileSystem(middle->Record());
  ASSERT_EQ(3, ZtFSManagerGet()->numFileSystems);

  EXPECT_EQ(1, ZtFSManagerUnregister(middle->Record()));
  EXPECT_EQ("two", heard);
  EXPECT_EQ(2, ZtFSManagerGet()->numFileSystems);
  EXPECT_EQ(nullptr, ZtFSManagerGetDefaultFileSystem());
  EXPECT_EQ(nullptr, ZtFSManagerGetFileSystemFromName("two"));
  EXPECT_EQ(nullptr, ZtFSManagerGetFileSystemFromFileName("two:a.bin"));
  EXPECT_EQ(first->Record(), ZtFSManagerGetFileSystemFromFileName("one:a.bin"));
  EXPECT_EQ(last->Record(), ZtFSManagerGetFileSystemFromFileName("thre:a.bin"));

  ManagerErrors().clear();
  // A record already taken out and a null pointer are refused alike, with the same error each.
  EXPECT_EQ(0, ZtFSManagerUnregister(middle->Record()));
  EXPECT_EQ(0, ZtFSManagerUnregister(nullptr));
  EXPECT_EQ((std::vector<std::int32_t>{ZTFSM_ERROR_NOFILESYSTEM, ZTFSM_ERROR_NOFILESYSTEM}), ManagerErrors());
  // The default stays when another one goes; the name may be registered again.
  ZtFSManagerSetDefaultFileSystem(first->Record());
  EXPECT_EQ(1, ZtFSManagerUnregister(last->Record()));
  EXPECT_EQ(first->Record(), ZtFSManagerGetDefaultFileSystem());
  // Unregistering leaves the record itself prepared, so it can go back in without being set up
  // again.
  EXPECT_EQ(1, ZtFSManagerRegister(middle->Record()));
  EXPECT_EQ(middle->Record(), ZtFSManagerGetFileSystemFromName("two"));
}

}  // namespace
}  // namespace enginetest
