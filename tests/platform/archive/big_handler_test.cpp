// The archive device through the core file system: archives written by the
// writer into a temporary disc folder, mounted from it, and their members
// opened by "big:", through the search path and by archive name.
#include <algorithm>
#include <thread>

#include "archive_test_support.h"
#include "foundation/endian.h"
#include "platform/archive/big_handler.h"
#include "platform/filesys/filesys_test_env.h"

namespace {

using archive_test::Bytes;
using archive_test::CaptureChannel;
using KZ::Core::BigFileStruct;
using KZ::Core::BigHandler;
using KZ::Core::MemberFileStruct;
namespace W = quillmoor::writers;
namespace kfs = KZ::Core::FileSys;
using fstest::Env;
using fstest::TheEnv;

Bytes Data(std::size_t size, int seed) { return archive_test::Pattern(size, seed); }
std::string Str(const Bytes& b) { return archive_test::AsString(b); }

// Runs a fresh archive handler as the "big:" device for each test (the
// device list lives as long as the process), with the file system's debug
// channel captured.
class ArchiveDevice : public fstest::DiscTest {
 protected:
  void SetUp() override {
    DiscTest::SetUp();
    Env& env = TheEnv();
    ASSERT_NE(env.bigDevice, nullptr);
    // A new handler starts with no archives mounted, so what one test mounts is not seen by the
    // next.
    handler_ = new BigHandler(env.allocator);
    savedDriver_ = env.bigDevice->mDriver;
    // From here on, opens on "big:" reach this test's handler. The earlier driver is kept for
    // TearDown, since the device outlasts the test.
    env.bigDevice->mDriver = handler_;
    savedChannel_ = env.manager->mPrintChannel;
    env.manager->mPrintChannel = channel_.get();
  }
  void TearDown() override {
    Env& env = TheEnv();
    // The handler never unmounts; the test releases what it mounted.
    for (BigFileStruct* a = handler_->mBigfileList.head; a != nullptr;) {
      // Read before the record is freed, because the link is stored inside it.
      BigFileStruct* next = a->next;
      // The archive's file handle is kept in the record, so it is closed while the record still
      // exists.
      CloseWait(a->hFile);
      env.allocator->Free(a->header, a->headerBytes);
      env.allocator->Free(a->name, a->nameBytes);
      // The record's memory belongs to the file system's allocator, so it is destroyed explicitly
      // and its bytes handed back with their size. A plain delete would not match.
      a->~BigFileStruct();
      env.allocator->Free(a, sizeof(BigFileStruct));
      a = next;
    }
    // The shared device and manager must stop pointing at the handler and the channel before
    // either goes away with this test.
    env.bigDevice->mDriver = savedDriver_;
    env.manager->mPrintChannel = savedChannel_;
    delete handler_;
    DiscTest::TearDown();
  }

  // Builds the archive in memory and writes it into the disc folder. The tests call Rescan after
  // their last write and before mounting.
  void WriteArchive(const std::string& rel, const std::vector<W::ArchiveMember>& members,
                    const W::ArchiveOptions& options = {}) {
    Write(rel, Str(archive_test::Build(members, options)));
  }
  // Puts "big:" in front of the disc in the search path, so a name without a device is tried in
  // the mounted archives before the folder.
  void UseArchivesFirst() {
    ASSERT_TRUE(TheEnv().manager->AddSearchLocation("big:", true));
    char path[64];
    ASSERT_TRUE(TheEnv().manager->GetSearchPath(path, sizeof path));
    ASSERT_STREQ(path, "big:;DVD:");
  }
  std::string ReadAll(const char* path) {
    kfs::Handle* h = OpenWait(path);
    // A marker that differs from the empty string, so a failed open is not mistaken for a member
    // of zero bytes.
    if (h == nullptr) return "<none>";
    // Asks for 10 bytes more than the reported size, so data delivered beyond the end would show
    // up in the comparison.
    std::string bytes = ReadWait(h, 0, kfs::GetSize(h) + 10);
    CloseWait(h);
    return bytes;
  }

  BigHandler* handler_ = nullptr;
  kfs::DeviceDriver* savedDriver_ = nullptr;
  KZ::Core::Debug::Channel* savedChannel_ = nullptr;
  CaptureChannel channel_;
};

// Includes a member without data and names with backslashes, so every form is tried with an empty
// file and with directories.
const std::vector<W::ArchiveMember>& FormMembers() {
  static const std::vector<W::ArchiveMember> members = {
      {"Dir\\File.bin", Data(20, 1)}, {"a.txt", Data(5, 2)}, {"Dir\\Sub\\empty", {}}};
  return members;
}

TEST_F(ArchiveDevice, MountsEveryFormFromTheDiscFolder) {
  for (const archive_test::Form& form : archive_test::AllForms())
    WriteArchive(std::string("forms/") + form.label + ".big", FormMembers(), archive_test::OptionsFor(form));
  Rescan();
  Env& env = TheEnv();
  for (const archive_test::Form& form : archive_test::AllForms()) {
    SCOPED_TRACE(form.label);
    const std::string path = std::string("DVD:/forms/") + form.label + ".big";
    // Taken before the mount, so the loop below looks at the requests of this one archive and not
    // at those of earlier rounds.
    const std::size_t from = env.allocator->RequestCount();
    BigFileStruct* archive = handler_->AddArchiveFromFile(path.c_str(), 0);
    ASSERT_NE(archive, nullptr) << channel_.Text();
    EXPECT_STREQ(archive->name, path.c_str());
    EXPECT_EQ(archive->mBig.GetEntryCount(), 3);
    EXPECT_EQ(archive->location, kfs::GetLocation(archive->hFile));
    // Rounds up to a multiple of 32: a header of 50 bytes gives 81 / 32 = 2, hence 64, while one
    // of 64 stays 64.
    const std::uint32_t rounded = (archive->mBig.GetHeaderSize() + 31) / 32 * 32;
    EXPECT_EQ(archive->headerBytes, rounded);
    // The shared position is where the header read left the file.
    EXPECT_EQ(archive->curroffset, std::min<std::uint64_t>(rounded, kfs::GetSize(archive->hFile)));

    // The header buffer must be requested under its own name, with the rounded size and 64-byte
    // alignment. The handler's records are counted separately.
    bool header = false;
    int records = 0;
    const auto requests = env.allocator->Requests();
    for (std::size_t i = from; i < requests.size(); ++i) {
      if (requests[i].name == "Big Header") {
        header = true;
        EXPECT_EQ(requests[i].size, rounded);
        EXPECT_EQ(requests[i].alignment, 64u);
      } else if (requests[i].name == "BigFileHandler") {
        ++records;
        EXPECT_EQ(requests[i].flags, 1u);
      }
    }
    EXPECT_TRUE(header);
    EXPECT_EQ(records, 2);  // the path copy and the archive record

    // The full form of a member name: device, archive path as mounted, a bar, then the member. The
    // lower-case spelling still finds Dir\File.bin.
    const std::string member = "big:" + path + "|dir\\file.bin";
    EXPECT_EQ(ReadAll(member.c_str()), Str(FormMembers()[0].data));
    const std::string empty = "big:" + path + "|DIR\\SUB\\EMPTY";
    // An empty result means that the open succeeded and gave no bytes. A failed open would give
    // the marker instead.
    EXPECT_EQ(ReadAll(empty.c_str()), "");
  }
  // Every archive from the loop is still mounted.
  EXPECT_EQ(handler_->GetArchives().count, static_cast<int>(archive_test::AllForms().size()));
  EXPECT_EQ(channel_.Text(), "");
}

TEST_F(ArchiveDevice, SearchPathLooksInTheArchivesFirstThenOnTheDisc) {
  WriteArchive("data.big", {{"both.txt", Data(16, 5)}, {"Dir\\File.bin", Data(64, 6)}});
  Rescan();
  BigFileStruct* archive = handler_->AddArchiveFromFile("DVD:/data.big", 0);
  ASSERT_NE(archive, nullptr);
  UseArchivesFirst();

  EXPECT_EQ(ReadAll("both.txt"), Str(Data(16, 5)));
  EXPECT_EQ(ReadAll("only_disc.txt"), "disc only");
  // Member names ignore case but compare separators as stored.
  EXPECT_EQ(ReadAll("dir\\FILE.BIN"), Str(Data(64, 6)));
  // One separator of either kind after the device prefix, or none at all, leads to the same
  // member.
  EXPECT_EQ(ReadAll("big:/dir\\file.bin"), Str(Data(64, 6)));
  EXPECT_EQ(ReadAll("big:\\Dir\\File.bin"), Str(Data(64, 6)));
  EXPECT_EQ(ReadAll("big:Dir\\File.bin"), Str(Data(64, 6)));
  EXPECT_EQ(ReadAll("dir/file.bin"), Pattern(1000, 1));  // not in the archive: the disc's file
  EXPECT_EQ(ReadAll("big:/only_disc.txt"), "<none>");  // a device prefix has no fallback

  // A member's handle runs where the archive file's operations run, with the
  // archive's handle as its parent.
  kfs::Handle* h = OpenWait("dir\\file.bin");
  ASSERT_NE(h, nullptr);
  EXPECT_EQ(h->mDriver, handler_);
  // File operations on the member go through the archive's open handle, so both handles report the
  // disc as their device rather than "big:".
  EXPECT_EQ(h->mpParentFile, archive->hFile);
  EXPECT_EQ(h->mDevice, archive->hFile->mDevice);
  EXPECT_EQ(h->mDevice, fstest::DiscDevice());
  EXPECT_EQ(kfs::GetSize(h), 64u);
  const auto* member = static_cast<const MemberFileStruct*>(h->mDevFileHandle);
  // A member's location is that of its archive plus its offset inside it.
  EXPECT_EQ(kfs::GetLocation(h), archive->location + member->baseoffset);
  CloseWait(h);
}

TEST_F(ArchiveDevice, ArchiveNameBeforeTheBarSelectsOneArchive) {
  // Both archives hold same.bin, filled from different seeds, so the bytes read tell which archive
  // answered.
  WriteArchive("first.big", {{"same.bin", Data(8, 1)}});
  WriteArchive("Dir/second.big", {{"same.bin", Data(8, 2)}, {"Dir\\file.bin", Data(8, 3)}});
  Rescan();
  ASSERT_NE(handler_->AddArchiveFromFile("DVD:/first.big", 0), nullptr);
  // A relative path mounts through the search path and is kept as given.
  ASSERT_NE(handler_->AddArchiveFromFile("dir\\second.big", 0), nullptr) << channel_.Text();
  // Called after both mounts, so the relative path above was still resolved with the search path
  // as it stood before.
  UseArchivesFirst();

  EXPECT_EQ(ReadAll("same.bin"), Str(Data(8, 1)));  // first mounted wins
  EXPECT_EQ(ReadAll("big:dir\\second.big|same.bin"), Str(Data(8, 2)));
  EXPECT_EQ(ReadAll("big:dir\\second.big|dir\\file.bin"), Str(Data(8, 3)));
  EXPECT_EQ(ReadAll("dir\\second.big|DIR\\FILE.BIN"), Str(Data(8, 3)));  // through the search path
  // The archive's own path contains a device prefix. The bar, not the colon, marks where the
  // member name begins.
  EXPECT_EQ(ReadAll("big:DVD:/first.big|same.bin"), Str(Data(8, 1)));
  // The search ends with the named archive; archive names compare exactly.
  EXPECT_EQ(ReadAll("big:DVD:/first.big|dir\\file.bin"), "<none>");
  // The archive was mounted as dir\second.big, so the capital D is enough to miss it, although
  // case is ignored in member names.
  EXPECT_EQ(ReadAll("big:Dir\\second.big|same.bin"), "<none>");
  EXPECT_EQ(ReadAll("big:nothing.big|same.bin"), "<none>");
}

TEST_F(ArchiveDevice, MemberReadsEndAtTheMemberEnd) {
  const Bytes before = Data(100, 1);
  const Bytes member = Data(1024, 2);
  const Bytes after = Data(300, 3);
  // The member lies between two others, so a read running past its end would return bytes that do
  // not belong to it.
  WriteArchive("reads.big", {{"before", before}, {"member", member}, {"after", after}});
  Rescan();
  ASSERT_NE(handler_->AddArchiveFromFile("DVD:/reads.big", 0), nullptr);

  kfs::Handle* h = OpenWait("big:member");
  kfs::Handle* other = OpenWait("big:after");
  ASSERT_NE(h, nullptr);
  ASSERT_NE(other, nullptr);
  int status = 0;
  // Starts at 900 and asks for 1000 bytes, of which 1024 - 900 = 124 exist. The shortened read
  // still counts as complete, not as an error.
  EXPECT_EQ(ReadWait(h, 900, 1000, &status), Str(Bytes(member.begin() + 900, member.end())));
  EXPECT_EQ(status, kfs::OPSTATUS_COMPLETE);
  // At the end and past it: nothing, never the following member's bytes.
  EXPECT_EQ(ReadWait(h, 1024, 10, &status), "");
  EXPECT_EQ(status, kfs::OPSTATUS_COMPLETE);
  EXPECT_EQ(ReadWait(h, 2000, 10, &status), "");
  EXPECT_EQ(status, kfs::OPSTATUS_COMPLETE);
  EXPECT_EQ(ReadWait(h, 1025, 10), "");
  // And the member reads on from a good position afterwards.
  EXPECT_EQ(ReadWait(h, 0, 10), Str(Bytes(member.begin(), member.begin() + 10)));

  // Members of one archive share the file's position.
  for (int i = 0; i < 5; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * 50;
    // Alternating between two handles moves the archive file away before each read, so a read that
    // trusted the last position would return the other member's data. The highest range, 200 to
    // 220, lies inside both members.
    EXPECT_EQ(ReadWait(h, at, 20), Str(Bytes(member.begin() + at, member.begin() + at + 20)));
    EXPECT_EQ(ReadWait(other, at, 20), Str(Bytes(after.begin() + at, after.begin() + at + 20)));
  }

  // Reads cut into slices re-seek for every slice.
  TheEnv().manager->SetReadQuantumSize(100);
  // The 1024 bytes arrive as ten slices of 100 and one of 24, although 5000 were asked for.
  EXPECT_EQ(ReadWait(h, 0, 5000), Str(member));
  // The manager is shared with other tests, so the limit is lifted again.
  TheEnv().manager->SetReadQuantumSize(kfs::kUnlimitedReadSize);
  CloseWait(h);
  CloseWait(other);
}

TEST_F(ArchiveDevice, MembersOfOneArchiveReadFromManyThreads) {
  std::vector<W::ArchiveMember> members;
  // Each member is filled from its own seed, so bytes from another thread's member would not
  // compare equal.
  for (int i = 0; i < 4; ++i) members.push_back({"m" + std::to_string(i), Data(4096, i + 10)});
  WriteArchive("threads.big", members);
  Rescan();
  ASSERT_NE(handler_->AddArchiveFromFile("DVD:/threads.big", 0), nullptr);

  // Atomic because four threads add to it. Problems are counted there and checked once on the main
  // thread.
  std::atomic<int> bad{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // Takes t by value, since the loop changes it while earlier threads are still running. The
    // rest is captured by reference and stays alive until the joins.
    threads.emplace_back([&, t] {
      const std::string name = "big:m" + std::to_string(t);
      kfs::Handle* h = OpenWait(name.c_str());
      if (h == nullptr) {
        ++bad;
        return;
      }
      const Bytes& data = members[static_cast<std::size_t>(t)].data;
      for (int i = 0; i < 50; ++i) {
        // Scatters the positions differently for each thread. The largest possible one is 3999,
        // and 3999 + 96 = 4095 still fits in the 4096 bytes.
        const std::size_t at = static_cast<std::size_t>((i * 397 + t * 101) % 4000);
        if (ReadWait(h, at, 96) != Str(Bytes(data.begin() + at, data.begin() + at + 96))) ++bad;
      }
      CloseWait(h);
    });
  }
  // Joining comes before the count is read and before the members and the counter go out of scope.
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(bad.load(), 0);
}

// Forwards to the disc driver, counting the seeks that reach it.
class CountingParent : public kfs::DeviceDriver {
 public:
  CountingParent() : DeviceDriver("count:") {}
  // Opening and closing do nothing here, because the file passed in is one the archive's handle
  // already has open.
  void* Open(const char*, unsigned, kfs::Handle**) override { return nullptr; }
  void Close(void*) override {}
  std::int64_t Read(void* file, void* buffer, std::uint64_t size, kfs::DeviceDriver*, void*) override {
    return kfs::libdevice->Read(file, buffer, size, kfs::libdevice, file);
  }
  std::uint64_t Seek(void* file, std::uint64_t position, int origin, kfs::DeviceDriver*, void*) override {
    // Counted before forwarding, so the test can tell a seek that moved the archive file from one
    // the handler answered by itself.
    ++seeks;
    return kfs::libdevice->Seek(file, position, origin, kfs::libdevice, file);
  }
  std::uint64_t GetSize(void* file) override { return kfs::libdevice->GetSize(file); }
  int seeks = 0;
};

TEST_F(ArchiveDevice, MemberSeeksStayInsideTheMember) {
  const Bytes member = Data(200, 4);
  WriteArchive("seek.big", {{"lead", Data(40, 1)}, {"member", member}, {"tail", Data(40, 2)}});
  Rescan();
  BigFileStruct* archive = handler_->AddArchiveFromFile("DVD:/seek.big", 0);
  ASSERT_NE(archive, nullptr);

  // Driven directly on this thread (the disc worker is idle meanwhile).
  kfs::Handle* parent = nullptr;
  // Opening through the handler directly returns the member's record and stores the archive's
  // handle in parent. The file system makes no handle for it, which is why the test closes the
  // record itself at the end.
  void* file = handler_->Open("big:MEMBER", 0, &parent);
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(parent, archive->hFile);
  EXPECT_EQ(handler_->GetSize(file), 200u);
  CountingParent counting;
  // The disc driver's own file beneath the archive handle, which the counting parent passes on.
  void* disc = parent->mDevFileHandle;
  auto seek = [&](std::uint64_t p, int origin) { return handler_->Seek(file, p, origin, &counting, disc); };
  auto read = [&](std::size_t n) {
    Bytes out(n);
    const std::int64_t got = handler_->Read(file, out.data(), n, &counting, disc);
    // Shrinks the buffer to what was delivered. An error and the end of data both become an empty
    // result.
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
  };
  auto slice = [&](std::size_t at, std::size_t n) { return Bytes(member.begin() + at, member.begin() + at + n); };

  // Positions passed in and returned count from the member's start, not from the archive's.
  EXPECT_EQ(seek(10, kfs::kSeekBegin), 10u);
  EXPECT_EQ(counting.seeks, 1);
  EXPECT_EQ(read(5), slice(10, 5));
  // Already there: the archive file does not move.
  EXPECT_EQ(seek(15, kfs::kSeekBegin), 15u);
  EXPECT_EQ(counting.seeks, 1);
  // The read of 5 bytes at 10 ended at 15, and five more make 20.
  EXPECT_EQ(seek(5, kfs::kSeekCurrent), 20u);
  EXPECT_EQ(read(4), slice(20, 4));
  // Offsets are unsigned, so going back relies on wrap-around: all ones minus 3 is 2^64 - 4, which
  // acts as -4. The read of 4 bytes at 20 left the position at 24, so this returns to 20.
  EXPECT_EQ(seek(~std::uint64_t{0} - 3, kfs::kSeekCurrent), 20u);  // four back
  EXPECT_EQ(seek(~std::uint64_t{0} - 9, kfs::kSeekEnd), 190u);       // ten before the end
  // Asks for 100 bytes from 190 and gets the last 10 of the 200.
  EXPECT_EQ(read(100), slice(190, 10));
  // The end itself is a valid position, with nothing left to read there.
  EXPECT_EQ(seek(0, kfs::kSeekEnd), 200u);
  EXPECT_EQ(read(10), Bytes{});

  // Past the end fails; reads then give nothing until a seek succeeds.
  EXPECT_EQ(seek(201, kfs::kSeekBegin), 0u);
  EXPECT_EQ(read(10), Bytes{});
  EXPECT_EQ(seek(1, kfs::kSeekEnd), 0u);
  EXPECT_EQ(read(10), Bytes{});
  EXPECT_EQ(seek(5, kfs::kSeekCurrent), 0u);  // no known position to move from
  EXPECT_EQ(seek(0, kfs::kSeekBegin), 0u);
  // Bytes arriving here show that the zero returned just above meant success, and that the member
  // recovers after failed seeks.
  EXPECT_EQ(read(3), slice(0, 3));

  EXPECT_EQ(handler_->QueryLocation(file), archive->location + static_cast<MemberFileStruct*>(file)->baseoffset);
  handler_->Close(file);
}

TEST_F(ArchiveDevice, DamagedArchivesAreRefusedOrTrimmedAtMount) {
  const Bytes good = archive_test::Build({{"one.bin", Data(10, 1)}, {"two.bin", Data(30, 2)}});
  // Each damaged file starts from a fresh copy of the good archive and differs from it in one
  // place.
  auto damaged = [&](auto change) {
    Bytes b = good;
    change(b);
    return Str(b);
  };
  const std::uint32_t headerSize = KZ::Core::Big::GetHeaderSize(good.data(), good.size());
  // The fixed part takes 16 bytes. Each entry takes 4 for the offset, 4 for the size and 8 for a
  // name such as one.bin with its NUL.
  ASSERT_EQ(headerSize, 16u + 16u + 16u);
  Write("text.big", "just some text, not an archive at all");
  // Ten bytes keep the start of the header but end before its 16-byte fixed part does.
  Write("cut.big", Str(Bytes(good.begin(), good.begin() + 10)));
  Write("empty.big", "");
  // The header size is stored at offset 12. This value is larger than the whole file, and the 8 in
  // the next case is less than the 16 fixed bytes.
  Write("huge_header.big", damaged([](Bytes& b) { KZ::Endian::big_put(b.data() + 12, 0x10000, 4); }));
  Write("small_header.big", damaged([](Bytes& b) { KZ::Endian::big_put(b.data() + 12, 8, 4); }));
  Write("member_past_end.big",
        damaged([](Bytes& b) { KZ::Endian::big_put(b.data() + 16 + 16 + 4, 0x7FFF, 4); }));
  // The last header byte is the NUL that ends two.bin. Overwriting it damages the second entry
  // alone, so the first is still served.
  Write("name_without_nul.big", damaged([&](Bytes& b) { b[headerSize - 1] = 'X'; }));
  Write("tiny.big", Str(archive_test::Build({})));
  Rescan();

  Env& env = TheEnv();
  struct Case {
    const char* path;
    bool mounted;
    // How many members remain after the mount has dropped those it cannot serve.
    int members;
    const char* message;
  };
  const Case cases[] = {
      {"DVD:/text.big", false, 0, "BigHandler: DVD:/text.big is not an archive"},
      {"DVD:/cut.big", false, 0, "the header is cut short (10 bytes)"},
      {"DVD:/empty.big", false, 0, "is not an archive"},
      {"DVD:/missing.big", false, 0, "BigHandler: cannot open archive DVD:/missing.big"},
      {"DVD:/huge_header.big", false, 0, "header size 65536 exceeds the file's"},
      {"DVD:/small_header.big", false, 0, "smaller than the header's fixed part"},
      {"DVD:/member_past_end.big", true, 1, "member \"two.bin\""},
      {"DVD:/name_without_nul.big", true, 1, "does not end inside the directory"},
      {"DVD:/tiny.big", true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    // Cleared so that the message searched for below comes from this archive and not from an
    // earlier one.
    channel_.Clear();
    const std::size_t from = env.allocator->RequestCount();
    BigFileStruct* archive = handler_->AddArchiveFromFile(c.path, 0);
    EXPECT_EQ(archive != nullptr, c.mounted);
    EXPECT_NE(channel_.Text().find(c.message), std::string::npos) << channel_.Text();
    if (archive == nullptr) {
      // Nothing stays behind: the archive file is closed, the header freed.
      EXPECT_EQ(env.allocator->LiveSince(from), std::vector<std::string>{});
    } else {
      EXPECT_EQ(archive->mBig.GetEntryCount(), c.members);
    }
  }
  // The served member of a trimmed archive reads; the skipped one is absent.
  EXPECT_EQ(ReadAll("big:DVD:/member_past_end.big|one.bin"), Str(Data(10, 1)));
  // The archive stays mounted, yet the member whose size runs past the end of the file cannot be
  // opened.
  EXPECT_EQ(ReadAll("big:DVD:/member_past_end.big|two.bin"), "<none>");
  EXPECT_EQ(ReadAll("big:DVD:/name_without_nul.big|one.bin"), Str(Data(10, 1)));
}

}  // namespace
