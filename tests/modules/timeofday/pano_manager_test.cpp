// The panorama table reader and the panorama manager over writer-made
// tables: priorities from the request lists, parents, the dusk and dawn
// swap through the stream enable manager with the deferred unload ring,
// and the enable/disable pairing.
#include "modules/timeofday/pano_manager.h"

#include <cstring>

#include "engine/core/stream.h"
#include "modules/streaming/stream_enable_manager.h"
#include "tod_test_support.h"
#include "writers/pano_resource_writer.h"

namespace todtest {
namespace {

using TULM::Modules::PanoManager;
using TULM::Modules::StreamEnableManager;
using TULM::Modules::TimeOfDayManager;
using TULM::Common::guid32_t;
namespace Format = TULM::Modules::PanoResourceFormat;
namespace W = quillmoor::writers;
using Entry = PanoManager::PanoEntry;

// A table's bytes, 4-byte aligned, and its checked view.
struct LoadedTable {
  // Copies the built bytes into 32-bit words, rounding the word count up, so 13 bytes take 4 words
  // and resize zeroes the spare tail. The reader is given the exact byte count, not the padded
  // one, so its size checks see the real length. The verdict is stored instead of asserted because
  // some tests build tables that must be refused.
  explicit LoadedTable(const W::PanoTableDesc& desc) {
    const std::vector<std::uint8_t> bytes = W::BuildPanoTable(desc);
    words.resize((bytes.size() + 3) / 4);
    std::memcpy(words.data(), bytes.data(), bytes.size());
    size = bytes.size();
    ok = Format::Read(words.data(), size, &table, error, sizeof error);
  }
  std::vector<std::uint32_t> words;
  std::size_t size = 0;
  Format::Table table;
  char error[96] = "";
  bool ok = false;
};

// The good table holds two records, two adds and one remove. Each bad case rewrites header fields
// over that same body, so the counts claim more than the bytes contain.
TEST(PanoTable, TheReaderRefusesAWrongVersionAndCountsBeyondTheSize) {
  W::PanoTableDesc good;
  good.records = {{1, 0x11, 0x12, 0}, {2, 0x21, 0x22, 1}};
  good.adds = {1, 2};
  good.removes = {2};
  LoadedTable ok(good);
  ASSERT_TRUE(ok.ok) << ok.error;
  EXPECT_EQ(2u, ok.table.nRecords);
  EXPECT_EQ(0x22u, static_cast<std::uint32_t>(ok.table.records[1].nightGuid));
  EXPECT_EQ(2u, static_cast<std::uint32_t>(ok.table.removes[0].guid));

  // An empty optional leaves the field as the writer computes it. The large values aim at 32-bit
  // arithmetic: 0x10000000 records of four 32-bit values come to 2^32 bytes, which wraps to 0, and
  // 0x40000000 + 0xC0000000 requests also sum to 0. A reader that multiplied or added in 32 bits
  // would accept both.
  const struct {
    const char* what;
    std::optional<std::uint32_t> version, records, adds, removes;
    const char* message;
  } cases[] = {
      {"version", 0xA4DC64A9, {}, {}, {}, "0xA4DC64A8"},
      {"records", {}, 3, {}, {}, "counts"},
      {"adds", {}, {}, 3, {}, "counts"},
      {"removes", {}, {}, {}, 2, "counts"},
      {"wrapping counts", {}, 0x10000000, {}, {}, "counts"},
      {"huge request counts", {}, {}, 0x40000000, 0xC0000000, "counts"},
  };
  for (const auto& c : cases) {
    W::PanoTableDesc bad = good;
    bad.version = c.version;
    bad.recordCount = c.records;
    bad.addCount = c.adds;
    bad.removeCount = c.removes;
    LoadedTable t(bad);
    EXPECT_FALSE(t.ok) << c.what;
    EXPECT_NE(nullptr, std::strstr(t.error, c.message)) << c.what << ": " << t.error;
  }
  Format::Table table;
  // The words hold a valid table, so only the stated size of 12 can cause the refusal. The null
  // error buffer of size 0 shows that a caller may decline the message.
  EXPECT_FALSE(Format::Read(ok.words.data(), 12, &table, nullptr, 0)) << "shorter than the header";
  EXPECT_FALSE(Format::Read(nullptr, 0, &table, nullptr, 0));
  // A table with no records and no requests is valid, so zero counts must not be treated as an
  // error.
  W::PanoTableDesc empty;
  EXPECT_TRUE(LoadedTable(empty).ok);
}

// The parser takes one record or request per line and ignores text after a hash sign. Fields left
// out of a record become 0, as with the day stream of 0x20. An unknown field, a request without a
// GUID and an unknown keyword are each refused, and errors count lines from 1.
TEST(PanoTable, TheTextDescriptionNamesRecordsAndRequests) {
  W::PanoTableDesc desc;
  std::string error;
  ASSERT_TRUE(W::ParsePanoTableDescription(
      "pano 0x10 day 0x100 night 0x200\npano 0x20 parent 0x10 # a child\nadd 0x10\nremove 0x20\n", &desc, &error))
      << error;
  ASSERT_EQ(2u, desc.records.size());
  EXPECT_EQ(0x200u, desc.records[0].nightGuid);
  EXPECT_EQ(0x10u, desc.records[1].parentGuid);
  EXPECT_EQ(0u, desc.records[1].dayGuid);
  EXPECT_EQ((std::vector<std::uint32_t>{0x10}), desc.adds);
  EXPECT_FALSE(W::ParsePanoTableDescription("pano 1 dusk 2\n", &desc, &error));
  EXPECT_NE(std::string::npos, error.find("line 1")) << error;
  EXPECT_FALSE(W::ParsePanoTableDescription("add\n", &desc, &error));
  EXPECT_FALSE(W::ParsePanoTableDescription("panorama 1\n", &desc, &error));
}

class Panoramas : public TodFixture {
 protected:
  // The stream enable manager and the clock are in place before the panorama manager is made. The
  // clock is set to noon, so a test that doesn't move it sees day streams loaded. The 16 is the
  // number of unloads that can wait in the ring, which the seventeenth-unload test relies on.
  void SetUp() override {
    TodFixture::SetUp();
    sem_ = std::make_unique<StreamEnableManager>();
    clock_ = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
    clock_->SetGameTime(1950, 0, 12, 0, 0);
    pano_ = std::make_unique<PanoManager>(256, 16);
  }
  // The panorama manager goes first: its destructor releases streams through the stream enable
  // manager, and the tables registered with it are still in tables_ at that point.
  void TearDown() override {
    pano_.reset();
    tables_.clear();
    sem_.reset();
    TodFixture::TearDown();
  }
  // Each table stays in tables_ until TearDown, and the unique_ptr keeps its address fixed when
  // the vector grows, so the returned reference can later be handed to UnregisterTable. The check
  // is an EXPECT because ASSERT can't be used in a function that returns a value.
  const Format::Table& Load(const W::PanoTableDesc& desc) {
    tables_.push_back(std::make_unique<LoadedTable>(desc));
    EXPECT_TRUE(tables_.back()->ok) << tables_.back()->error;
    pano_->RegisterTable(tables_.back()->table);
    return tables_.back()->table;
  }
  // Whether the panoramas' context keeps the stream loaded.
  bool Forced(std::uint32_t stream) const {
    const StreamEnableManager::StreamRef* ref = sem_->FindStreamRef(guid32_t(stream));
    // A stream without a reference counts as released. Only the panoramas' own bit is tested, so
    // another context holding the stream would not make this true.
    return ref != nullptr && (ref->m_enableMask & PanoManager::kStreamContext) != 0;
  }
  // Gives null for a GUID that is not registered, so dereference the result only for entries the
  // test has loaded.
  Entry* At(std::uint32_t guid) { return pano_->Find(guid32_t(guid)); }

  std::unique_ptr<StreamEnableManager> sem_;
  TimeOfDayManager* clock_ = nullptr;
  std::unique_ptr<PanoManager> pano_;
  std::vector<std::unique_ptr<LoadedTable>> tables_;
};

TEST_F(Panoramas, RequestsRaiseAndLowerAndBothListsLeaveItUnloaded) {
  W::PanoTableDesc desc;
  desc.records = {{1, 0x11, 0x12, 0}, {2, 0x21, 0x22, 0}, {3, 0x31, 0x32, 0}};
  // 77 and 78 match no record and must be passed over without creating entries. GUID 2 is in both
  // lists and ends at -99, not at 1 - 1 = 0.
  desc.adds = {1, 2, 77};
  desc.removes = {2, 78};
  const Format::Table& table = Load(desc);
  EXPECT_EQ(3u, pano_->NumEntries());
  EXPECT_EQ(1, At(1)->priority);
  EXPECT_TRUE(Forced(0x11)) << "day: the day stream";
  EXPECT_FALSE(Forced(0x12));
  EXPECT_EQ(-99, At(2)->priority) << "named in both lists";
  EXPECT_FALSE(At(2)->IsLoaded());
  EXPECT_FALSE(Forced(0x21));
  EXPECT_FALSE(At(3)->IsLoaded());
  pano_->UnregisterTable(table);
  EXPECT_EQ(0u, pano_->NumEntries());
  // At 60 ticks a second, 31 ticks are just over the half second for which a release may be
  // deferred.
  Tick(31);
  EXPECT_FALSE(Forced(0x11));
}

TEST_F(Panoramas, AChildWaitsForItsParent) {
  W::PanoTableDesc desc;
  desc.records = {{10, 0x101, 0x102, 0}, {20, 0x201, 0x202, 10}, {30, 0x301, 0x302, 99}};
  // Entry 10 is not requested, so it stays at priority 0 and holds back 20 even though 20 itself
  // was raised. Entry 30 names parent 99, which has no record.
  desc.adds = {20, 30};
  Load(desc);
  EXPECT_NE(0, At(10)->flags & Entry::kParent);
  EXPECT_FALSE(At(20)->IsLoaded()) << "the parent has priority 0";
  EXPECT_TRUE(At(30)->IsLoaded()) << "a parent that does not exist does not hold it back";
  // The second argument is a change, not a new value: 0 + 1 loads the parent and then its child,
  // and the later -1 brings it back to 0 and unloads both.
  pano_->UpdatePriority(guid32_t(10), 1);
  EXPECT_TRUE(Forced(0x101));
  EXPECT_TRUE(Forced(0x201)) << "raising the parent loads the child";
  pano_->UpdatePriority(guid32_t(10), -1);
  EXPECT_FALSE(At(10)->IsLoaded());
  EXPECT_FALSE(At(20)->IsLoaded());
  EXPECT_TRUE(Forced(0x201)) << "released 0.5 s later";
  Tick(31);
  EXPECT_FALSE(Forced(0x101));
  EXPECT_FALSE(Forced(0x201));
  EXPECT_EQ(0, pano_->NumQueuedUnloads());
}

TEST_F(Panoramas, DuskSwapsToTheNightStreamsAndReleasesTheDayHalfASecondLater) {
  W::PanoTableDesc desc;
  desc.records = {{1, 0x11, 0x12, 0}, {2, 0x21, 0x21, 0}, {3, 0x31, 0, 0}};
  desc.adds = {1, 2, 3};
  Load(desc);
  // One tick at the default scale moves the clock one game second, so the first tick reaches
  // 19:00:00. The second makes sure the swap has run whichever of the two managers ticks first.
  clock_->SetGameTime(1950, 0, 18, 59, 59);
  Tick(1);  // 19:00:00; the manager may tick before the clock
  EXPECT_TRUE(pano_->IsNight());
  Tick(1);
  EXPECT_TRUE(Forced(0x12));
  EXPECT_TRUE(Forced(0x11)) << "queued, not yet released";
  EXPECT_NE(0, At(1)->flags & Entry::kDayQueued);
  EXPECT_TRUE(Forced(0x21)) << "the same stream by day and night is not swapped";
  EXPECT_TRUE(Forced(0x31)) << "no night stream: keeps its day stream";
  // The day stream was queued in the first or second tick, so it has now waited 29 or 28 frames,
  // short of the 30 that make half a second. Three more ticks bring that to 32 or 31.
  Tick(28);
  EXPECT_TRUE(Forced(0x11));
  Tick(3);
  EXPECT_FALSE(Forced(0x11));
  EXPECT_EQ(0, At(1)->flags & Entry::kDayQueued);
  EXPECT_TRUE(Forced(0x12));
}

TEST_F(Panoramas, AQuickReversalKeepsTheStreamWithoutLoadingItAgain) {
  W::PanoTableDesc desc;
  desc.records = {{1, 0x11, 0x12, 0}};
  desc.adds = {1};
  Load(desc);
  clock_->SetGameTime(1950, 0, 19, 0, 0);
  Tick(1);  // night
  ASSERT_NE(0, At(1)->flags & Entry::kDayQueued);
  clock_->SetGameTime(1950, 0, 12, 0, 0);
  Tick(1);  // day again within 0.5 s
  // The exact flags show both halves of the reversal: the day stream is enabled with its queued
  // bit cleared, and the night stream has taken its place in the queue.
  EXPECT_EQ(Entry::kLoaded | Entry::kDayEnabled | Entry::kNightQueued, At(1)->flags);
  EXPECT_TRUE(Forced(0x11));
  Tick(40);
  EXPECT_TRUE(Forced(0x11)) << "the cancelled release never happens";
  EXPECT_FALSE(Forced(0x12));
}

TEST_F(Panoramas, TheSeventeenthDeferredUnloadReleasesTheOldestAtOnce) {
  W::PanoTableDesc desc;
  // Entry i has day stream 0x1000 + i and no night stream, so each unload queues a single release.
  for (std::uint32_t i = 1; i <= 17; ++i) desc.records.push_back({i, 0x1000 + i, 0, 0});
  for (std::uint32_t i = 1; i <= 17; ++i) desc.adds.push_back(i);
  Load(desc);
  // No tick runs in this test, so no release can fall due by time. Only a full ring can push one
  // out.
  for (std::uint32_t i = 1; i <= 16; ++i) pano_->Unload(*At(i), true);
  EXPECT_EQ(16, pano_->NumQueuedUnloads());
  EXPECT_TRUE(Forced(0x1001));
  pano_->Unload(*At(17), true);
  EXPECT_EQ(16, pano_->NumQueuedUnloads());
  EXPECT_FALSE(Forced(0x1001)) << "the oldest went to make room";
  EXPECT_EQ(0, At(1)->flags & Entry::kDayQueued);
  EXPECT_TRUE(Forced(0x1002));
  pano_->FlushUnloadQueue();
  EXPECT_FALSE(Forced(0x1017));
}

TEST_F(Panoramas, DisableAndEnablePair) {
  W::PanoTableDesc desc;
  desc.records = {{1, 0x11, 0x12, 0}, {2, 0x21, 0x22, 1}};
  desc.adds = {1, 2};
  Load(desc);
  pano_->Enable();  // not disabled: nothing
  EXPECT_TRUE(Forced(0x11));
  // The deferred unload is cancelled by the load that follows. Disable must still release 0x11 at
  // once, since it is checked without a tick.
  pano_->Unload(*At(1), true);
  pano_->Load(*At(1));
  pano_->Disable();
  EXPECT_TRUE(pano_->IsDisabled());
  EXPECT_FALSE(Forced(0x11));
  Tick(40);
  EXPECT_FALSE(Forced(0x21));
  // Disabling does not nest: after two Disable calls, a single Enable brings the streams back.
  pano_->Disable();  // again: nothing
  pano_->UpdatePriority(guid32_t(1), 1);
  EXPECT_FALSE(Forced(0x11)) << "nothing loads while disabled";
  pano_->Enable();
  EXPECT_TRUE(Forced(0x11));
  EXPECT_TRUE(Forced(0x21));
}

TEST_F(Panoramas, TwoTablesUnderOneIdAndParentsNamingEachOther) {
  W::PanoTableDesc a;
  a.records = {{5, 0x51, 0x52, 6}, {6, 0x61, 0x62, 5}};
  a.adds = {5, 6};
  W::PanoTableDesc b;
  b.records = {{5, 0x91, 0x92, 0}};
  b.adds = {5};
  Load(a);
  const Format::Table& second = Load(b);
  EXPECT_EQ(2u, pano_->NumEntries());
  // Both tables request GUID 5, so its priority is 1 + 1 = 2, although the entry exists once with
  // the first table's streams. Unregistering the second table takes back only its request.
  EXPECT_EQ(2, At(5)->priority);
  EXPECT_FALSE(Forced(0x91)) << "a guid already present is not added again";
  pano_->UnregisterTable(second);
  ASSERT_NE(nullptr, At(5)) << "the second table's record did not own the entry";
  EXPECT_EQ(1, At(5)->priority);
  // Parents of each other: unloading ends.
  pano_->Unload(*At(5), false);
  EXPECT_FALSE(At(5)->IsLoaded());
  EXPECT_FALSE(At(6)->IsLoaded());
  pano_->Disable();
}

TEST_F(Panoramas, TheResourceHandlerLoadsGoodTablesAndRefusesBadOnes) {
  ASSERT_NE(nullptr, PXD::CResourceHandler::FindHandler(TULM::Common::HashString_SDBM("PanoResource")));
  // Wraps the table's words in a resident memory stream. The pointer returned by the load is the
  // words themselves, not a copy, so the LoadedTable must outlive the registration.
  auto load = [&](LoadedTable& t) {
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.nSize = static_cast<std::uint32_t>(t.size);
    s.Type.memory.memBlock = reinterpret_cast<std::uint8_t*>(t.words.data());
    PXD::CResourceHandler::CResourceLoadInfo info;
    info.m_pStream = &s;
    info.m_dataSize = static_cast<std::uint32_t>(t.size);
    info.m_flags = PXD::CResourceHandler::CResourceLoadInfo::kFlagResident;
    return pano_->LoadResource(info);
  };
  W::PanoTableDesc desc;
  desc.records = {{1, 0x11, 0x12, 0}};
  desc.adds = {1};
  LoadedTable good(desc);
  void* data = load(good);
  ASSERT_EQ(good.words.data(), data);
  EXPECT_TRUE(Forced(0x11));
  desc.records.push_back({2, 0x21, 0x22, 0});
  // The header claims 3 records over a body of 2. The whole table is refused, so even the complete
  // record 2 is not registered.
  desc.recordCount = 3;
  LoadedTable bad(desc);
  EXPECT_EQ(nullptr, load(bad));
  EXPECT_EQ(nullptr, At(2)) << "a refused table registers nothing";
  PXD::CResourceHandler::CResourceUnloadInfo unload;
  unload.m_pData = data;
  pano_->UnloadResource(unload);
  EXPECT_EQ(0u, pano_->NumEntries());
  // The manager destroyed with entries loaded releases their streams.
  Load(W::PanoTableDesc{{{7, 0x71, 0x72, 0}}, {7}, {}, {}, {}, {}, {}});
  EXPECT_TRUE(Forced(0x71));
  // Destroyed here while sem_ is still alive, so the releases can be observed. The reset in
  // TearDown then finds a null pointer.
  pano_.reset();
  EXPECT_FALSE(Forced(0x71));
}

}  // namespace
}  // namespace todtest
