// The UI entity table: little-endian records read field by field at any
// address, bounded by the resource size with trailing bytes ignored, and
// the first record of a name found.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/hash.h"
#include "system/ui/ui_entity_table.h"
#include "writers/uie_writer.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Common::guid128_t;
using TULM::Vyx::UIEntityTable;

TEST(UIEntityTable, RecordsAreLittleEndianAtAnyAddress) {
  const std::vector<std::uint8_t> bytes =
      W::BuildUIEntityTable({{0x11223344u, guid128_t(0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u)}});
  ASSERT_EQ(bytes.size(), 20u);
  EXPECT_EQ((std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8)),
            (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0x04, 0x03, 0x02, 0x01}));
  // One byte past an aligned start.
  std::vector<std::uint8_t> shifted(bytes.size() + 1);
  std::memcpy(shifted.data() + 1, bytes.data(), bytes.size());
  const UIEntityTable table(shifted.data() + 1, bytes.size());
  ASSERT_EQ(table.GetNumRecords(), 1u);
  TULM::Vyx::UIEntityTableRecord r;
  ASSERT_TRUE(table.GetRecord(0, r));
  EXPECT_EQ(r.m_uNameHash, 0x11223344u);
  EXPECT_EQ(r.m_InstanceId, guid128_t(0x01020304u, 0x05060708u, 0x090A0B0Cu, 0x0D0E0F10u));
  EXPECT_FALSE(table.GetRecord(1, r));
}

TEST(UIEntityTable, NamesFindTheirFirstRecordWithinTheSize) {
  std::vector<std::uint8_t> bytes = W::BuildUIEntityTable({W::UIEntityRecord("player_model", guid128_t(1, 2, 3, 4)),
                                                           W::UIEntityRecord("PLAYER_MODEL", guid128_t(5, 6, 7, 8)),
                                                           W::UIEntityRecord("weapon", guid128_t(9, 9, 9, 9))});
  // A record cut short by the size is not read, whatever follows.
  bytes.resize(bytes.size() - 1);
  const UIEntityTable table(bytes.data(), bytes.size());
  EXPECT_EQ(table.GetNumRecords(), 2u);
  guid128_t id;
  ASSERT_TRUE(table.Find("Player_Model", id));
  EXPECT_EQ(id, guid128_t(1, 2, 3, 4)) << "the first of two records under one name";
  EXPECT_FALSE(table.Find("weapon", id)) << "the cut record";
  EXPECT_FALSE(table.Find(TULM::Common::HashString_SDBM("missing"), id));

  const UIEntityTable empty;
  EXPECT_EQ(empty.GetNumRecords(), 0u);
  EXPECT_FALSE(empty.Find("player_model", id));
  EXPECT_EQ(UIEntityTable(nullptr, 400).GetNumRecords(), 0u);
  EXPECT_EQ(UIEntityTable(bytes.data(), 19).GetNumRecords(), 0u);
}

}  // namespace
