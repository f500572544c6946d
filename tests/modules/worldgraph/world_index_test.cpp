// The world index: the writer's images read back field for field, the text
// description, the checks that refuse damaged images before anything is
// converted, and the manager that reports a refused index and never hands
// it to the world graph.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/stream.h"
#include "foundation/endian.h"
#include "framework/core/resource_manager.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "modules/worldgraph/world_index.h"
#include "support/channel_reports.h"
#include "writers/world_index_writer.h"

namespace {

namespace W = quillmoor::writers;
using namespace TULM::Modules;
namespace F = WorldIndexFormat;

// An aligned copy of an image (records are read in place).
struct Image {
  // The byte count is rounded up to whole 32-bit words, so 31 bytes take 8 words, while size keeps
  // the true length that the fixup must check against. The test for empty keeps memcpy away from
  // the pointer of an empty vector.
  explicit Image(const std::vector<std::uint8_t>& bytes) : words((bytes.size() + 3) / 4), size(bytes.size()) {
    if (!bytes.empty()) std::memcpy(words.data(), bytes.data(), bytes.size());
  }
  std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(words.data()); }
  // Copies out only the original bytes, without the padding of the last word, so the result can be
  // compared directly with the vector the image was made from.
  std::vector<std::uint8_t> Bytes() { return {data(), data() + size}; }
  std::vector<std::uint32_t> words;
  std::size_t size;
};

// Two folders (the second depends on the first), four zones: a venue ring of
// zones 1 and 2, a zone with no dependencies.
W::WorldIndexDesc Block() {
  W::WorldIndexDesc d;
  d.root = "city";
  // The last list of each folder holds dependencies as indices into this array, so {0} makes
  // "props" depend on "shared". Tests below rely on these exact ids, on the order and on the
  // sizes.
  d.folders = {{"shared", {0x1000, 0, 0, 0}, 4096, {}}, {"props", {0x2000, 5, 9, 9}, 8192, {0}}};
  for (std::uint32_t i = 0; i < 4; ++i) {
    W::WorldIndexZoneDesc z;
    z.name = "zone" + std::to_string(i);
    z.guid32 = 0x500 - i;
    z.sphere[0] = 100.0f * static_cast<float>(i);
    z.sphere[1] = 2.0f;
    z.sphere[2] = -50.0f;
    z.sphere[3] = 60.0f + static_cast<float>(i);
    z.kind = static_cast<std::uint8_t>(i == 0 ? 0 : 3);
    z.radiusBias = 0.5f * static_cast<float>(i);
    z.contentSize = 1024;
    // Zones 0 to 2 depend on "props" first and "shared" second. The order is checked after the
    // fixup, and zone 3 is left without any to cover the empty case.
    if (i < 3) z.deps = {1, 0};
    d.zones.push_back(z);
  }
  // Sibling links form closed rings: 1 leads to 2 and 2 back to 1. Zones 0 and 3 set no link, and
  // the read-back test shows that zone 0 then becomes its own sibling.
  d.zones[1].nextSibling = 2;
  d.zones[2].nextSibling = 1;
  d.zones[2].flags = F::kZoneFlagVenueBonus;
  return d;
}

TEST(WorldIndex, WriterImageReadsBackFieldForField) {
  const W::WorldIndexDesc desc = Block();
  Image image(W::BuildWorldIndex(desc));
  char error[160] = "";
  WorldGraphIndexData* index = WorldGraphIndexData::InplaceFixup(image.data(), image.size, error, sizeof error);
  ASSERT_NE(index, nullptr) << error;
  ASSERT_EQ(index->NumFolders(), 2u);
  ASSERT_EQ(index->NumZones(), 4u);
  // One entry for the dependency of "props" plus two for each of zones 0 to 2 gives 7. Zones with
  // equal dependency lists still get entries of their own, and the offsets in the damage cases
  // count on that.
  EXPECT_EQ(index->NumFolderPtrs(), 1u + 3u * 2u);
  // The 32-bit id is folded from the four words 0x2000, 5, 9 and 9: the equal nines cancel out,
  // which leaves 0x2000 + 5.
  EXPECT_EQ(index->GetFolder(1)->GetGuid32().m_data, 0x2005u);
  EXPECT_EQ(index->GetFolder(1)->GetDep(0), index->GetFolder(0));
  // "shared" has no dependencies, so index 0 is already out of range and must give null.
  EXPECT_EQ(index->GetFolder(0)->GetDep(0), nullptr);
  for (std::uint32_t i = 0; i < 4; ++i) {
    const ZoneStreamData* z = index->GetZone(i);
    EXPECT_EQ(z->GetGuid32().m_data, 0x500 - i);
    EXPECT_EQ(z->GetCenter().x, 100.0f * static_cast<float>(i));
    EXPECT_EQ(z->GetCenter().y, 2.0f);
    // The stored radius comes back without the bias, which is a separate value: zone 2 has radius
    // 62 and bias 1.
    EXPECT_EQ(z->GetRadius(), 60.0f + static_cast<float>(i));
    EXPECT_EQ(z->GetRadiusBias(), 0.5f * static_cast<float>(i));
  }
  EXPECT_EQ(index->GetZone(0)->GetDep(0), index->GetFolder(1));
  EXPECT_EQ(index->GetZone(0)->GetDep(1), index->GetFolder(0));
  EXPECT_EQ(index->GetZone(0)->GetNextSibling(), index->GetZone(0));
  EXPECT_EQ(index->GetZone(1)->GetNextSibling(), index->GetZone(2));
  EXPECT_EQ(index->GetZone(2)->GetNextSibling(), index->GetZone(1));
  EXPECT_EQ(index->GetZone(2)->flags, F::kZoneFlagVenueBonus);
  // A zone without dependencies keeps a null dependency pointer.
  EXPECT_EQ(index->GetZone(3)->NumDeps(), 0u);
  EXPECT_FALSE(index->GetZone(3)->depStreamArr);
}

TEST(WorldIndex, EmptyIndexFixesUp) {
  Image image(W::BuildWorldIndex(W::WorldIndexDesc{}));
  WorldGraphIndexData* index = WorldGraphIndexData::InplaceFixup(image.data(), image.size);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->NumZones(), 0u);
  // With no zones even index 0 is out of range, and the getter answers null instead of pointing
  // past the header.
  EXPECT_EQ(index->GetZone(0), nullptr);
}

TEST(WorldIndex, RunTimeZoneBitsInTheFileAreCleared) {
  W::WorldIndexDesc desc = Block();
  // Setting all eight bits shows both halves of the rule: the run-time bits are dropped, and the
  // others survive the fixup.
  desc.zones[0].flags = 0xFF;
  Image image(W::BuildWorldIndex(desc));
  WorldGraphIndexData* index = WorldGraphIndexData::InplaceFixup(image.data(), image.size);
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->GetZone(0)->flags, 0xFF & ~F::kZoneRunTimeFlags);
}

TEST(WorldIndex, ZoneKinds) {
  struct Case {
    std::uint8_t kind;
    bool venue, interior;
  };
  // Venue holds for kinds 1, 3 and 6, interior lighting for 1, 3, 4 and 5. The two sets overlap
  // without either containing the other, so neither test can be derived from the other. Kinds 7
  // and 255 fall into neither.
  const Case cases[] = {{0, false, false}, {1, true, true},   {2, false, false}, {3, true, true},
                        {4, false, true},  {5, false, true},  {6, true, false},  {7, false, false},
                        {255, false, false}};
  for (const Case& c : cases) {
    ZoneStreamData zone{};
    zone.loadType = c.kind;
    // The kind is widened to int because a std::uint8_t would be streamed as a character, not as a
    // number.
    EXPECT_EQ(zone.IsVenue(), c.venue) << "kind " << int{c.kind};
    EXPECT_EQ(zone.LightAsInterior(), c.interior) << "kind " << int{c.kind};
  }
}

// Damaged images: each is refused with its reason and left byte for byte.
TEST(WorldIndex, DamagedImagesAreRefusedUntouched) {
  const std::vector<std::uint8_t> good = W::BuildWorldIndex(Block());
  // The sections follow one another in this order: header, two folder records, four zone records,
  // pointer table. The offsets of the cases are computed from it, so a change in the writer's
  // layout or in the counts of Block() has to be carried over here.
  const std::uint32_t folders = F::kHeaderSize, zones = folders + 2 * F::kFolderRecordSize;
  const std::uint32_t ptrs = zones + 4 * F::kZoneRecordSize;
  // Gives the image offset of a field in zone i. The cases use 0 for the id, 8 for the second
  // centre coordinate, 16 for the radius, 24 for the bias, 28 for the dependency offset and 32 for
  // the next sibling.
  auto zone = [&](std::uint32_t i, std::uint32_t field) { return zones + i * F::kZoneRecordSize + field; };
  struct Case {
    const char* what;
    std::uint32_t at;  // offset of a 32-bit word to overwrite
    // Float fields are damaged through their IEEE bit patterns: 0xBF800000 is -1, 0x7FC00000 is a
    // NaN and 0x7F800000 is positive infinity.
    std::uint32_t value;
    const char* reason;
  };
  // Some values sit just beyond a limit. The table has entries 0 to 6, so ptrs + 7 * 4 is the
  // first offset outside it and a count of 8 cannot fit. A folder count of 0x10000000 times the
  // record size exceeds 32 bits, so a wrapped product must not pass. The open ring runs 0, 1, 2, 1
  // and never returns to zone 0. The duplicate folder id works by the fold: 0x1000 - 5 in the
  // first word plus the remaining 5 gives 0x1000, the id of "shared".
  const Case cases[] = {
      {"magic", 0, 0x3B004EBA, "magic"},
      {"version", 4, 3, "version"},
      {"folder array past the end", 8, static_cast<std::uint32_t>(good.size()) - 8, "folder records"},
      {"folder count too large", 12, 0x10000000, "folder records"},
      {"zone array misaligned", 16, zones + 2, "zone records"},
      {"zone count too large", 20, 5, "zone records"},
      {"pointer table past the end", 24, static_cast<std::uint32_t>(good.size()), "folder pointers"},
      {"pointer entry between records", ptrs, folders + 4, "not on a folder record"},
      {"pointer entry on a zone", ptrs, zones, "not on a folder record"},
      {"pointer entry null", ptrs, 0, "not on a folder record"},
      {"folder dependencies outside the table", folders + F::kFolderRecordSize + 20, ptrs + 7 * 4, "pointer table"},
      {"folder dependency count too large", folders + F::kFolderRecordSize + 16, 8, "pointer table"},
      {"zone dependencies not on an entry", zone(0, 28), ptrs + 2, "pointer table"},
      {"zone dependencies without a table offset", zone(0, 28), 0, "pointer table"},
      {"sibling null", zone(0, 32), 0, "next sibling"},
      {"sibling between records", zone(0, 32), zone(1, 4), "next sibling"},
      {"sibling ring open", zone(0, 32), zone(1, 0), "does not close"},
      {"duplicate zone GUID", zone(3, 0), 0x500, "two zones"},
      {"duplicate folder GUID", folders + F::kFolderRecordSize, 0x1000 - 5, "two folders"},
      {"radius negative", zone(1, 16), 0xBF800000, "not a usable number"},
      {"centre not a number", zone(1, 8), 0x7FC00000, "not a usable number"},
      {"radius bias infinite", zone(2, 24), 0x7F800000, "not a usable number"},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy, so exactly one word is wrong and the reason found
    // belongs to it.
    std::vector<std::uint8_t> bad = good;
    // The image stores its words big-endian, so the value is written in that order whatever the
    // host uses.
    KZ::Endian::big_put(bad.data() + c.at, c.value, 4);
    Image image(bad);
    char error[160] = "";
    EXPECT_EQ(WorldGraphIndexData::InplaceFixup(image.data(), image.size, error, sizeof error), nullptr) << c.what;
    EXPECT_NE(std::strstr(error, c.reason), nullptr) << c.what << ": " << error;
    // The fixup converts in place. Comparing all bytes catches a check that runs only after some
    // fields have already been converted.
    EXPECT_EQ(image.Bytes(), bad) << c.what << ": a refused image is changed";
  }
  // Three lengths that must fail: nothing at all, a fragment of 31 bytes, and a complete image
  // lacking its last byte.
  for (std::size_t cut : {std::size_t{0}, std::size_t{31}, good.size() - 1}) {
    Image image(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<long>(cut)));
    EXPECT_EQ(WorldGraphIndexData::InplaceFixup(image.data(), image.size), nullptr) << cut << " bytes";
  }
}

TEST(WorldIndexDescription, TextBuildsTheSameIndexAsTheDescription) {
  // The text mirrors Block(): ids count down from 0x500, so zone 1 is 0x4FF. Omitted bias and
  // flags have to come out as zero, "bonus" sets the venue bonus flag, and the ring line links
  // both zones to each other.
  const char* text = R"(# a small block
root "city"
folder "shared" size 4096 id 0x1000
folder "props" size 8192 guid 0x2000 5 9 9 dep "shared"
zone "zone0" sphere 0 2 -50 60 size 1024 kind 0 id 0x500 dep "props" dep "shared"
zone "zone1" sphere 100 2 -50 61 size 1024 kind 3 bias 0.5 id 0x4FF dep "props" dep "shared"
zone "zone2" sphere 200 2 -50 62 size 1024 kind 3 bias 1 bonus id 0x4FE dep "props" dep "shared"
zone "zone3" sphere 300 2 -50 63 size 1024 kind 3 bias 1.5 id 0x4FD
ring "zone1" "zone2"
)";
  W::WorldIndexDesc parsed;
  std::string error;
  ASSERT_TRUE(W::ParseWorldIndexDescription(text, &parsed, &error)) << error;
  // Whole images are compared, so record order, dependency order and the numbers written from the
  // text must all agree with the hand-built description.
  EXPECT_EQ(W::BuildWorldIndex(parsed), W::BuildWorldIndex(Block()));
  // Without an id a stream's id comes from its name below the root.
  ASSERT_TRUE(W::ParseWorldIndexDescription("root \"city\"\nzone \"z\" sphere 0 0 0 1 size 1", &parsed, &error));
  // The same output object is parsed into twice. Finding "z" at index 0 also shows that the second
  // parse replaces the earlier zones instead of adding to them.
  EXPECT_EQ(parsed.zones[0].guid32, W::WorldIndexStreamId("city", "z"));
}

TEST(WorldIndexDescription, FaultsNameTheirLine) {
  // Each input ends with the faulty line, and the lines before it only set up the conflict. The
  // last case mixes both id forms: guid 1 2 0 0 folds to 3, which the first folder already holds
  // as a plain id.
  const char* cases[][2] = {
      {"zone \"a\" size 1", "line 1"},
      {"folder \"f\" size 1\nzone \"a\" sphere 0 0 0 1 size 1 dep \"g\"", "line 2"},
      {"zone \"a\" sphere 0 0 0 -1 size 1", "line 1"},
      {"zone \"a\" sphere 0 0 0 1 size 1\nzone \"a\" sphere 0 0 0 1 size 1", "line 2"},
      {"zone \"a\" sphere 0 0 0 1 size 1\nring \"a\"\nring \"a\"", "line 3"},
      {"zone \"a\" sphere 0 0 0 1 size 1\nroot \"x\"", "line 2"},
      {"vault \"a\"", "line 1"},
      {"folder \"f\" size 1 id 5 guid 1 2 3 4", "line 1"},
      {"zone \"a\" sphere 0 0 0 1 size 1 id 5\nzone \"b\" sphere 0 0 0 1 size 1 id 5", "line 2"},
      {"folder \"f\" size 1 id 3\nfolder \"g\" size 1 guid 1 2 0 0", "line 2"},
  };
  for (const auto& c : cases) {
    W::WorldIndexDesc out;
    std::string error;
    EXPECT_FALSE(W::ParseWorldIndexDescription(c[0], &out, &error)) << c[0];
    // A result of 0 from rfind with start position 0 means that the message begins with the
    // expected text, so the line number has to come first.
    EXPECT_EQ(error.rfind(c[1], 0), 0u) << c[0] << ": " << error;
  }
}

TEST(WorldIndexDescription, TableRecordsCarryDependenciesAndSizes) {
  // Folders come first and zones after them, so zone 0 is record 2 and the total is 2 + 4. Parents
  // are record indices, which equal the folder indices for the same reason. The argument 3 returns
  // as the second value of a zone's section, next to its content size.
  const std::vector<W::StreamRecordDesc> records = W::WorldIndexTocRecords(Block(), 3);
  ASSERT_EQ(records.size(), 6u);
  EXPECT_EQ(records[1].guid, 0x2005u);
  EXPECT_EQ(records[1].parents, std::vector<std::uint32_t>{0});
  EXPECT_EQ(records[2].fileName, "zone0");
  EXPECT_EQ(records[2].parents, (std::vector<std::uint32_t>{1, 0}));
  ASSERT_EQ(records[2].sections.size(), 1u);
  EXPECT_EQ(records[2].sections[0].first, 1024u);
  EXPECT_EQ(records[2].sections[0].second, 3u);
}

// --- the manager ---

class WorldGraphManagerTest : public ::testing::Test {
 protected:
  void SetUp() override { PXD::CResourceManager::Open(); }
  // The manager has to go while the resource manager is still open. Left to the fixture's
  // destructor, it would be destroyed only after Close().
  void TearDown() override {
    manager_.reset();
    PXD::CResourceManager::Close();
  }

  // Loads the bytes as the resource manager would; null when refused.
  WorldGraphIndexData* Load(const std::vector<std::uint8_t>& bytes) {
    // The bytes are kept in the fixture because the stream refers to them without owning them, and
    // a loaded index may still be used after this call returns.
    blocks_.push_back(bytes);
    std::vector<std::uint8_t>& kept = blocks_.back();
    ZwStream stream{};
    stream.type = zwSTREAMMEMORY;
    stream.Type.memory.memBlock = kept.data();
    stream.Type.memory.nSize = static_cast<std::uint32_t>(kept.size());
    stream.Type.memory.position = 0;
    PXD::CResourceHandler::CResourceLoadInfo info;
    info.m_pStream = &stream;
    info.m_dataSize = static_cast<std::uint32_t>(kept.size());
    info.m_flags = PXD::CResourceHandler::CResourceLoadInfo::kFlagResident;
    return static_cast<WorldGraphIndexData*>(manager_->LoadResource(info));
  }

  std::unique_ptr<WorldGraphManager> manager_ = std::make_unique<WorldGraphManager>();
  // Room for 16 blocks covers the eleven loads of the largest test, so the outer vector does not
  // reallocate while earlier blocks are in use.
  std::vector<std::vector<std::uint8_t>> blocks_ = [] {
    std::vector<std::vector<std::uint8_t>> v;
    v.reserve(16);
    return v;
  }();
};

TEST_F(WorldGraphManagerTest, RefusedIndexIsReportedAndNeverReachesTheGraph) {
  // Set up before the load so that the text reported during it is captured.
  qmtest::ChannelReports reports(PXD::CResourceHandler::ReportChannel());
  std::vector<std::uint8_t> bad = W::BuildWorldIndex(Block());
  // Skipping the header and two folder records leads to zone 0, and 32 is the offset of its next
  // sibling.
  KZ::Endian::big_put(bad.data() + F::kHeaderSize + 2 * F::kFolderRecordSize + 32, 0, 4);  // zone 0 has no sibling
  EXPECT_EQ(Load(bad), nullptr);
  EXPECT_NE(reports.text.find("WGI: world index refused: zone 0: next sibling"), std::string::npos) << reports.text;
  EXPECT_EQ(manager_->GetNumIndices(), 0u);
  EXPECT_EQ(manager_->GetWorldGraph()->GetNumIndices(), 0u);
}

TEST_F(WorldGraphManagerTest, EleventhIndexIsReportedAndNotRecorded) {
  qmtest::ChannelReports reports(PXD::CResourceHandler::ReportChannel());
  std::vector<WorldGraphIndexData*> loaded;
  for (int i = 0; i < 11; ++i) {
    W::WorldIndexDesc desc = Block();
    // Shifts the zone ids per index, 0x500 to 0x1500 and so on, so that no zone id repeats between
    // the indices. Folder ids stay the same in all eleven.
    for (auto& z : desc.zones) z.guid32 += 0x1000u * static_cast<std::uint32_t>(i);
    loaded.push_back(Load(W::BuildWorldIndex(desc)));
    // The eleventh load also returns its index: going over the limit is reported and leaves the
    // counts at 10, but it is not a refusal like that of a damaged image.
    ASSERT_NE(loaded.back(), nullptr);
  }
  EXPECT_EQ(manager_->GetNumIndices(), 10u);
  EXPECT_EQ(manager_->GetWorldGraph()->GetNumIndices(), 10u);
  EXPECT_NE(reports.text.find("more than 10 world indices"), std::string::npos) << reports.text;
  PXD::CResourceHandler::CResourceUnloadInfo unload;
  // Unloads an index from the middle of the recorded ten. The manager and the graph must both drop
  // it, since their counts are expected to stay equal.
  unload.m_pData = loaded[3];
  manager_->UnloadResource(unload);
  EXPECT_EQ(manager_->GetNumIndices(), 9u);
  EXPECT_EQ(manager_->GetWorldGraph()->GetNumIndices(), 9u);
}

}  // namespace
