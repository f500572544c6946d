// World stream file layouts: headers, embedded record trees, tables of
// contents and simulation groups written by the project's writer, checked and
// converted by the readers, and damaged images rejected without a change.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "foundation/endian.h"
#include "framework/core/world_stream_format.h"
#include "writers/world_stream_writer.h"

namespace {

using namespace TULM::Framework;
namespace W = quillmoor::writers;
namespace F = TULM::Framework::WorldStreamFormat;

// Byte i is (i * 31 + seed) mod 256, so seed 1 starts 1, 32, 63. The step is odd, so the sequence
// repeats only after 256 bytes, and data shifted by a few bytes or taken from another seed does
// not compare equal.
std::vector<std::uint8_t> Pattern(std::size_t n, int seed) {
  std::vector<std::uint8_t> v(n);
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 31 + seed) & 0xFF);
  return v;
}

// Numbers in these files are big-endian. The damage cases patch through this helper so that the
// reader sees the intended value whatever the host's byte order.
void Put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { KZ::Endian::big_put(b.data() + at, v, 4); }
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) { return KZ::Endian::big_get(b.data() + at, 4); }

// A header of three sections (stored, compressed, stored) whose record has
// two parents, the second with a force-load companion.
W::StreamFileDesc ThreeSectionDesc() {
  W::StreamFileDesc d;
  d.sections.push_back(W::StoredSection(Pattern(100, 1), 0x11));
  d.sections.push_back(W::CompressedSection(std::vector<std::uint8_t>(5000, 0x42), 0x22));
  d.sections.push_back(W::StoredSection(Pattern(64, 3), 0x33));
  // The numbers in braces are positions in this list, not ids: the first record's parents {1, 2}
  // are 0x200 and 0x300, and {3} makes 0x400 the force-load companion of 0x300. The flag 0x01 on
  // "shared" is what turns its loading off.
  d.embedded = {
      {0x100, "maps\\level", 0, {1, 2}, {}, {}},
      {0x200, "maps\\base", 0, {}, {}, {}},
      {0x300, "shared", 0x01, {}, {3}, {}},
      {0x400, "shared_extra", 0, {}, {}, {}},
  };
  return d;
}

// The header is kept twice: the fixup converts `bytes` in place, while `file` stays as written for
// checks on sizes and section data.
struct Header {
  std::vector<std::uint8_t> bytes;  // the first 2048 bytes
  std::vector<std::uint8_t> file;
  std::vector<W::StreamSectionEntry> entries;
};

Header Build(const W::StreamFileDesc& d) {
  Header h;
  std::string error;
  EXPECT_TRUE(W::WorldStreamWriter::Build(d, &h.file, &error, &h.entries)) << error;
  // If the build yields less than a full header, `bytes` stays empty instead of being copied from
  // beyond the end of the file.
  if (h.file.size() >= F::kHeaderSize) h.bytes.assign(h.file.begin(), h.file.begin() + F::kHeaderSize);
  return h;
}

TEST(StreamFormat, HeaderRoundTripsSectionsAndTheEmbeddedTree) {
  Header h = Build(ThreeSectionDesc());
  ASSERT_EQ(h.bytes.size(), F::kHeaderSize);
  ASSERT_EQ(h.entries.size(), 3u);
  // Sections lie back to back from 2048: the third starts after the first two's reads.
  EXPECT_EQ(h.file.size(), F::kHeaderSize + h.entries[0].readSize + h.entries[1].readSize + h.entries[2].readSize);
  // The third section is the last, so comparing up to the end of the file covers it whole. It is
  // stored, so its bytes must equal the pattern unchanged.
  EXPECT_TRUE(std::equal(h.file.begin() + F::kHeaderSize + h.entries[0].readSize + h.entries[1].readSize,
                         h.file.end(), Pattern(64, 3).begin()));
  EXPECT_EQ(h.entries[0].compressorID, F::kCompressorStored);
  EXPECT_EQ(h.entries[0].readOffset, 0u);
  EXPECT_NE(h.entries[1].compressorID, F::kCompressorStored);
  // 5,000 equal bytes have to shrink, so a read size below 5,000 shows that the section really was
  // compressed.
  EXPECT_LT(h.entries[1].readSize, 5000u);
  // A compressed section sits at the end of its memory.
  EXPECT_EQ(h.entries[1].readOffset + h.entries[1].readSize, h.entries[1].allocSize);
  EXPECT_EQ(h.entries[1].allocSize % F::kSectionAlignment, 0u);

  char error[160] = "";
  // Validation only checks; the fixup then works on the same buffer and converts it. Had the first
  // call changed anything, the second would meet a half-converted header.
  ASSERT_EQ(ValidateStreamHeader(h.bytes.data(), error, sizeof error), StreamHeaderCheck::Ok) << error;
  ASSERT_EQ(FixupStreamHeader(h.bytes.data(), error, sizeof error), StreamHeaderCheck::Ok) << error;
  // The buffer may be read through the struct only after a successful fixup, which converts the
  // numbers and makes the record references usable.
  const auto* hdr = reinterpret_cast<const StreamHeader*>(h.bytes.data());
  ASSERT_EQ(hdr->nSections, 3);
  EXPECT_EQ(hdr->GetSection(2)->memPolicyID, 0x33u);
  EXPECT_EQ(hdr->GetSection(1)->dataSize, 5000u);
  // Three sections have the indexes 0 to 2. An index equal to the count gives null, not an entry
  // past the table.
  EXPECT_EQ(hdr->GetSection(3), nullptr);
  const StreamFile* top = hdr->pStreamFile.get();
  ASSERT_NE(top, nullptr);
  EXPECT_EQ(top->GetGUID().m_data, 0x100u);
  EXPECT_STREQ(top->GetFileName(), "maps\\level");
  ASSERT_EQ(top->GetNumParents(), 2u);
  EXPECT_STREQ(top->GetParent(0)->GetFileName(), "maps\\base");
  const StreamFile* shared = top->GetParent(1);
  EXPECT_EQ(shared->GetGUID().m_data, 0x300u);
  EXPECT_EQ(shared->GetForceLoad(0)->GetGUID().m_data, 0x400u);
  EXPECT_EQ(shared->GetForceLoadIdx(0), 0u);
  EXPECT_EQ(top->GetParent(2), nullptr);
  EXPECT_FALSE(shared->IsLoadEnabled());
  EXPECT_FALSE(top->HasSectionInfo());  // not used in headers
}

TEST(StreamFormat, HeaderWithoutSectionsOrTree) {
  Header h = Build(W::StreamFileDesc{});
  ASSERT_EQ(FixupStreamHeader(h.bytes.data()), StreamHeaderCheck::Ok);
  const auto* hdr = reinterpret_cast<const StreamHeader*>(h.bytes.data());
  EXPECT_EQ(hdr->nSections, 0);
  // With no sections even index 0 is out of range and gives null, and a missing tree gives a null
  // record pointer. The file is still a full header long.
  EXPECT_EQ(hdr->GetSection(0), nullptr);
  EXPECT_EQ(hdr->pStreamFile.get(), nullptr);
  EXPECT_EQ(h.file.size(), F::kHeaderSize);
}

TEST(StreamFormat, DamagedHeadersAreRejectedUnchanged) {
  const Header good = Build(ThreeSectionDesc());
  // The field at 12 holds where the record tree starts. It is read from the undamaged header and
  // given to the cases, which reach the records through it.
  const std::uint32_t top = Get32(good.bytes, 12);
  struct Case {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&, std::uint32_t top);
    StreamHeaderCheck expect;
  };
  // Byte 8 is the section count, 12 the tree's offset and 16 the table's offset. The table starts
  // at 20 with 24 bytes per entry, so 85 entries would end at 20 + 85 * 24 = 2060, past the 2048
  // bytes of the header, while 84 would still fit. A tree at 24 would lie inside the first entry.
  const Case cases[] = {
      {"magic", [](auto& b, auto) { Put32(b, 0, 0x53546F64); }, StreamHeaderCheck::BadMagic},
      {"version 5", [](auto& b, auto) { Put32(b, 4, 5); }, StreamHeaderCheck::BadVersion},
      {"table past the header", [](auto& b, auto) { b[8] = 85; }, StreamHeaderCheck::BadLayout},
      {"table offset past the header", [](auto& b, auto) { Put32(b, 16, 2040); }, StreamHeaderCheck::BadLayout},
      {"table over the fixed fields", [](auto& b, auto) { Put32(b, 16, 8); }, StreamHeaderCheck::BadLayout},
      {"read past the memory", [](auto& b, auto) { Put32(b, 20 + 24 + 20, Get32(b, 20 + 24 + 20) + 64); },
       StreamHeaderCheck::BadLayout},
      {"data larger than the memory", [](auto& b, auto) { Put32(b, 20 + 8, 0x1000); }, StreamHeaderCheck::BadLayout},
      {"tree outside", [](auto& b, auto) { Put32(b, 12, 2040); }, StreamHeaderCheck::BadLayout},
      {"tree misaligned", [](auto& b, auto t) { Put32(b, 12, t + 2); }, StreamHeaderCheck::BadLayout},
      {"tree over the section table", [](auto& b, auto) { Put32(b, 12, 24); }, StreamHeaderCheck::BadLayout},
      {"relatives outside", [](auto& b, auto t) { Put32(b, t + 12, 0x7FFFFFF0); }, StreamHeaderCheck::BadLayout},
      {"parent is the record itself",
       [](auto& b, auto t) { Put32(b, t + Get32(b, t + 12), 0); }, StreamHeaderCheck::BadLayout},
      {"two parents of each other",
       [](auto& b, auto t) {
         // Records 1 and 2 (the top's parents) become each other's parent.
         const std::uint32_t arr = t + Get32(b, t + 12);
         // Entries in a relatives array count from the start of the tree, not of the header, so
         // `t` is added to reach a record and subtracted when an array's place is stored.
         const std::uint32_t rel1 = Get32(b, arr), rel2 = Get32(b, arr + 4);
         // Byte 8 of a record counts its parents and byte 9 its force-load companions. The second
         // parent had one companion; that count is set to 0 because its new array holds a single
         // entry.
         b[t + rel1 + 8] = 1;
         b[t + rel2 + 8] = 1;
         b[t + rel2 + 9] = 0;
         Put32(b, t + rel1 + 12, 2000 - t);
         Put32(b, t + rel2 + 12, 2004 - t);
         // The two one-entry arrays lie at 2000 and 2004, inside the header and aligned, so that
         // the bounds hold and the loop between the records is what has to be noticed.
         Put32(b, 2000, rel2);
         Put32(b, 2004, rel1);
       },
       StreamHeaderCheck::BadLayout},
      {"array shared by two records",
       [](auto& b, auto t) {
         const std::uint32_t rel1 = Get32(b, t + Get32(b, t + 12));
         // Record 1 gets a parent count of 1 and the top record's own array offset, so two records
         // claim the same array although its offset is within bounds.
         b[t + rel1 + 8] = 1;
         Put32(b, t + rel1 + 12, Get32(b, t + 12));
       },
       StreamHeaderCheck::BadLayout},
      {"name without terminator",
       [](auto& b, auto t) { std::memset(b.data() + t + Get32(b, t + 4), 'x', F::kHeaderSize - t - Get32(b, t + 4)); },
       StreamHeaderCheck::BadLayout},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good.bytes;
    c.damage(bytes, top);
    // The copy is taken after the damage, so the comparison below asks whether the fixup itself
    // changed anything. A reader that converted fields while still checking would fail it.
    const std::vector<std::uint8_t> before = bytes;
    char error[160] = "";
    EXPECT_EQ(FixupStreamHeader(bytes.data(), error, sizeof error), c.expect) << c.what;
    EXPECT_NE(error[0], '\0') << c.what;
    EXPECT_EQ(bytes, before) << c.what << ": a rejected header must stay as it was";
  }
}

TEST(StreamFormat, HierarchyDeeperThanTheIteratorIsRejected) {
  W::StreamFileDesc d;
  // Each record names the next one as its parent, which gives a single chain 17 levels deep. The
  // last record has no parent.
  for (std::uint32_t i = 0; i < 17; ++i) {
    W::StreamRecordDesc r{0x10 + i, "s" + std::to_string(i), 0, {}, {}, {}};
    if (i + 1 < 17) r.parents = {i + 1};
    d.embedded.push_back(r);
  }
  Header h = Build(d);
  EXPECT_EQ(ValidateStreamHeader(h.bytes.data()), StreamHeaderCheck::BadLayout);
  d.embedded.resize(15);
  // After the cut the last record is number 14, whose parent index 15 no longer exists, so the
  // link is removed. The remaining chain of 15 levels is accepted.
  d.embedded.back().parents.clear();
  h = Build(d);
  EXPECT_EQ(ValidateStreamHeader(h.bytes.data()), StreamHeaderCheck::Ok);
}

W::StreamTocDesc SampleToc() {
  W::StreamTocDesc d;
  d.root = "World";
  d.memPolicies = {0xA0, 0xA1, 0xA2, 0xA3};
  // The ids are out of order on purpose. Relatives are positions in this list as written, so 0x30
  // has 0x10 as parent and 0x20 as companion. The writer sorts by id, which makes 0x30 the third
  // record in the file. The last pairs are section size and policy index.
  d.records = {
      {0x30, "maps\\town", 0, {1}, {2}, {{0x120 * 256, 3}, {1000, 0}}},
      {0x10, "maps\\base", 0, {}, {}, {}},
      {0x20, "maps\\extra", 0x01, {}, {}, {}},
      {0x40, "dlc\\pack", 0x08 | 0x20, {1}, {}, {}},
  };
  return d;
}

TEST(StreamFormat, TableOfContentsLookupsPoliciesAndFlags) {
  std::string error;
  std::vector<std::uint8_t> bytes = W::BuildStreamTOC(SampleToc(), &error);
  ASSERT_FALSE(bytes.empty()) << error;
  char message[160] = "";
  // The table is converted inside `bytes`, so the vector has to outlive `toc` and the records
  // taken from it, and must not be resized meanwhile.
  StreamTOC* toc = StreamTOC::InplaceFixup(bytes.data(), bytes.size(), message, sizeof message);
  ASSERT_NE(toc, nullptr) << message;
  EXPECT_STREQ(toc->GetStreamRoot(), "World");
  ASSERT_EQ(toc->GetNumFiles(), 4u);
  // Sorted by id.
  EXPECT_EQ(toc->GetFile(0)->GetGUID().m_data, 0x10u);
  EXPECT_EQ(toc->GetFile(3)->GetGUID().m_data, 0x40u);
  // 0x25 lies between the existing ids 0x20 and 0x30, so the search has to give up in the middle
  // of the table, not at an end.
  EXPECT_EQ(toc->Lookup(guid32_t(0x25)), nullptr);

  StreamFile* town = toc->Lookup(guid32_t(0x30));
  ASSERT_NE(town, nullptr);
  EXPECT_TRUE(toc->Contains(town));
  EXPECT_STREQ(town->GetParent(0)->GetFileName(), "maps\\base");
  EXPECT_EQ(town->GetForceLoad(0)->GetGUID().m_data, 0x20u);
  // Section info 0x01 0x20 0x03: 73,728 bytes from the fourth policy.
  EXPECT_EQ(town->GetSectionAllocSize(0), 73728u);
  EXPECT_EQ(toc->GetMemPolicy(town->GetSectionMemPolicyIndex(0)), 0xA3u);
  // Sizes are kept in units of 256 bytes and rounded up: 1,000 bytes need 4 units, which read back
  // as 1,024. The content size below adds up the rounded sizes.
  EXPECT_EQ(town->GetSectionAllocSize(1), 1024u);
  EXPECT_EQ(town->GetContentSize(), 73728u + 1024u);
  // The record has two sections; an index past them gives a size of 0.
  EXPECT_EQ(town->GetSectionAllocSize(2), 0u);

  // Names: the root folder somewhere in the name, one separator, the file name.
  EXPECT_EQ(toc->LookupByName("d:\\game\\WORLD\\Maps\\Town"), town);
  // Upper and lower case and both kinds of slash compare equal. The root folder is required, and
  // the file name has to match to its end, so "town2" does not find "town".
  EXPECT_EQ(toc->LookupByName("world/maps\\town"), town);
  EXPECT_EQ(toc->LookupByName("maps\\town"), nullptr);
  EXPECT_EQ(toc->LookupByName("world\\maps\\town2"), nullptr);

  // Load-enable rules: 0x01 is off until forced on; 0x05 forced on then released.
  StreamFile* extra = toc->Lookup(guid32_t(0x20));
  EXPECT_FALSE(extra->IsLoadEnabled());
  extra->ForceLoadEnable(true);
  EXPECT_TRUE(extra->IsLoadEnabled());
  // Writing the flags directly gives a known start. ForceLoadEnable(true) turns 0x05 into 0x03: it
  // sets 0x02 and clears 0x04. The release removes 0x02 and leaves 0x01. ForceLoadEnable(false)
  // then sets 0x04, giving 0x05 again.
  extra->m_flags = 0x05;
  EXPECT_FALSE(extra->IsLoadEnabled());
  extra->ForceLoadEnable(true);
  EXPECT_EQ(extra->GetFlags(), 0x03);
  extra->ReleaseForceLoadEnable(true);
  EXPECT_EQ(extra->GetFlags(), 0x01);
  EXPECT_FALSE(extra->IsLoadEnabled());
  extra->ForceLoadEnable(false);
  EXPECT_EQ(extra->GetFlags(), 0x05);

  const StreamFile* dlc = toc->Lookup(guid32_t(0x40));
  EXPECT_TRUE(dlc->IsDownloadedContent());
  // The record's flags are 0x08 | 0x20: 0x08 marks downloaded content, and the upper half of the
  // byte is the index, 0x20 / 16 = 2.
  EXPECT_EQ(dlc->GetDownloadedContentIndex(), 2u);
  EXPECT_EQ(town->GetDownloadedContentIndex(), 0u);

  // Without a policy list every index names the id no policy has.
  W::StreamTocDesc bare = SampleToc();
  bare.memPolicies.clear();
  std::vector<std::uint8_t> bareBytes = W::BuildStreamTOC(bare);
  StreamTOC* bareToc = StreamTOC::InplaceFixup(bareBytes.data(), bareBytes.size());
  ASSERT_NE(bareToc, nullptr);
  EXPECT_EQ(bareToc->GetMemPolicy(0), F::kNoMemPolicy);
}

TEST(StreamFormat, TableRecordsOutOfOrderAreFoundOnlyWhereTheHalvingLands) {
  W::StreamTocDesc d;
  d.root = "r";
  // Ids in the order 50, 10, 40, 20, 30 mislead the search. It starts at the middle record, 40,
  // which is found at once. For 20 and 30 it turns left although they lie to the right, and for 50
  // it turns right although it lies to the left.
  for (std::uint32_t id : {50u, 10u, 40u, 20u, 30u}) d.records.push_back({id, "f" + std::to_string(id), 0, {}, {}, {}});
  d.sortById = false;
  std::vector<std::uint8_t> bytes = W::BuildStreamTOC(d);
  StreamTOC* toc = StreamTOC::InplaceFixup(bytes.data(), bytes.size());
  ASSERT_NE(toc, nullptr);
  int found = 0;
  for (std::uint32_t id : {50u, 10u, 40u, 20u, 30u}) found += toc->Lookup(guid32_t(id)) != nullptr;
  // Only the bounds are fixed: some id is found and some id is missed.
  EXPECT_GT(found, 0);
  EXPECT_LT(found, 5);
  // By name every record is still found.
  EXPECT_NE(toc->LookupByName("r\\f10"), nullptr);
}

TEST(StreamFormat, DamagedTablesAreRejectedUnchanged) {
  const std::vector<std::uint8_t> good = W::BuildStreamTOC(SampleToc());
  const std::uint32_t pool = Get32(good, 12);
  struct Case {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&, std::uint32_t pool);
  };
  // Records start at 28 and take 20 bytes each, so 28 + 20 * 2 is 0x30, third after sorting, and
  // 28 + 20 * 4 is the first offset past the four records. Pool entries are offsets from the start
  // of the table. 0x4000 records would need 327,680 bytes. Within a record, 4 is the name, 12 the
  // relatives and 16 the section info.
  const Case cases[] = {
      {"version 7", [](auto& b, auto) { Put32(b, 4, 7); }},
      {"magic", [](auto& b, auto) { Put32(b, 0, 0x9CBA7B29); }},
      {"more records than bytes", [](auto& b, auto) { KZ::Endian::big_put(b.data() + 16, 0x4000, 2); }},
      {"pool entry between records", [](auto& b, auto p) { Put32(b, p, 28 + 10); }},
      {"pool entry past the records", [](auto& b, auto p) { Put32(b, p, 28 + 20 * 4); }},
      {"pool over the records", [](auto& b, auto) { Put32(b, 12, 28); }},
      {"relatives outside the pool", [](auto& b, auto) { Put32(b, 28 + 20 * 2 + 12, 4); }},  // record 0x30
      {"root without terminator", [](auto& b, auto) { Put32(b, 8, static_cast<std::uint32_t>(b.size() - 1)); b.back() = 'x'; }},
      {"name over the pool", [](auto& b, auto p) { Put32(b, 28 + 4, p); }},
      {"section info outside", [](auto& b, auto) { Put32(b, 28 + 20 * 2 + 16, static_cast<std::uint32_t>(b.size() - 2)); }},
      {"policies outside", [](auto& b, auto) { Put32(b, 20, 0x10000); }},
      {"parent is itself", [](auto& b, auto p) { Put32(b, p, 28 + 20 * 2); }},  // 0x30's parent entry names 0x30
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = good;
    c.damage(bytes, pool);
    // As with the headers, the snapshot holds the damaged bytes, so any conversion begun before
    // the rejection would show.
    const std::vector<std::uint8_t> before = bytes;
    char error[160] = "";
    EXPECT_EQ(StreamTOC::InplaceFixup(bytes.data(), bytes.size(), error, sizeof error), nullptr) << c.what;
    EXPECT_NE(error[0], '\0') << c.what;
    EXPECT_EQ(bytes, before) << c.what;
  }
  // 20 bytes end before the first record at 28, so the size has to be checked before the fixed
  // fields are read. The message buffer is optional and left out here.
  std::vector<std::uint8_t> shortTable(good.begin(), good.begin() + 20);
  EXPECT_EQ(StreamTOC::InplaceFixup(shortTable.data(), shortTable.size()), nullptr);
}

TEST(StreamFormat, SimulationGroupsAreCheckedBeforeUse) {
  W::SimGroupDesc d;
  d.guid = 0xABCD;
  d.flags = 1;
  // The second packet's 10 bytes are not a multiple of 4, so the third can only start aligned if
  // padding follows: the second takes up at least 12 bytes.
  d.packets = {Pattern(24, 1), Pattern(10, 2), Pattern(40, 3)};
  d.sharedData = Pattern(7, 4);
  const std::vector<std::uint8_t> group = W::BuildSimGroup(d);
  SimGroupView view(group.data(), static_cast<std::uint32_t>(group.size()));
  ASSERT_TRUE(view.Valid()) << SimGroupView::CheckName(view.Result());
  EXPECT_EQ(view.Guid().m_data, 0xABCDu);
  EXPECT_TRUE(view.DispatchByDefault());
  ASSERT_EQ(view.NumEnts(), 3u);
  EXPECT_EQ(view.SharedDataSize(), 7u);
  for (std::uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(view.PacketOffset(i) % 4, 0u);
    EXPECT_TRUE(std::equal(d.packets[i].begin(), d.packets[i].end(), view.Packet(i)));
    // The extent may exceed the packet's own size, because it can include the padding before the
    // next packet.
    EXPECT_GE(view.PacketExtent(i), d.packets[i].size());
  }
  // No packet follows the last one, so its extent runs to the end of the group.
  EXPECT_EQ(view.PacketOffset(2) + view.PacketExtent(2), group.size());

  struct Case {
    const char* what;
    void (*damage)(std::vector<std::uint8_t>&);
    SimGroupView::Check expect;
  };
  // The packet table starts at 48 with 4 bytes per entry, so 48 + 4 is the second packet's offset,
  // and an offset of 8 points into the header. 0x40000000 entries of 4 bytes make 2^32, which
  // wraps to 0 in 32 bits, so a plain 32-bit product would let that count through. A cut at 40
  // ends before the table.
  const Case cases[] = {
      {"version 2", [](auto& b) { Put32(b, F::kSimGroupVersionOffset, 2); }, SimGroupView::Check::BadVersion},
      {"magic", [](auto& b) { Put32(b, F::kSimGroupMagicOffset, 0x53696D48); }, SimGroupView::Check::BadMagic},
      {"packet past the end", [](auto& b) { Put32(b, 48 + 4, static_cast<std::uint32_t>(b.size())); },
       SimGroupView::Check::BadPacketTable},
      {"packet inside the header", [](auto& b) { Put32(b, 48, 8); }, SimGroupView::Check::BadPacketTable},
      {"more packets than the table holds", [](auto& b) { Put32(b, F::kSimGroupNumEntsOffset, 0x40000000); },
       SimGroupView::Check::BadPacketTable},
      {"cut inside the header", [](auto& b) { b.resize(40); }, SimGroupView::Check::TooShort},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> bytes = group;
    c.damage(bytes);
    // A view can be built over damaged bytes without failing; the outcome is kept in Result().
    // Callers therefore have to check it before they ask for packets.
    SimGroupView damaged(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_EQ(damaged.Result(), c.expect) << c.what;
  }
}

}  // namespace
