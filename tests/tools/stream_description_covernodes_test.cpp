// Cover node tables built by stream descriptions: the asset holds the cover
// table writer's image of the nodes the file describes, which the cover
// manager's own check accepts; a faulty description (named by file) and an
// asset of another type are refused at the asset's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/cover/cover_hint_node_manager.h"
#include "stream_description_files.h"
#include "writers/cover_node_table_writer.h"
#include "writers/stream_description.h"

namespace {

namespace W = quillmoor::writers;

constexpr const char* kCrates = R"(# two nodes behind a crate
batch
node {12BEC0C1-0000-0000-0000-000000000C01}
  type 1
  position 10.45 0 34.8
  facing -1 0 0
end
batch iMsgCratesOn
node {12BEC0C1-0000-0000-0000-000000000C07}
  type 16
  position 11.2 0 34.8
  facing -1 0 0
  range 1 30
end
)";

class StreamDescriptionCoverNodesTest : public quillmoor::testing::StreamDescriptionFilesTest {
 protected:
  void SetUp() override {
    StreamDescriptionFilesTest::SetUp();
    WriteFile("cover/crates.covernodes", kCrates);
  }
};

TEST_F(StreamDescriptionCoverNodesTest, AssetHoldsTheWritersTableWhichTheManagerAccepts) {
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("asset \"COVERNODETABLE\" \"crates\" covernodes \"cover/crates.covernodes\"", &d, &error))
      << error;
  W::CoverNodeTableDesc desc;
  ASSERT_TRUE(W::ParseCoverNodeTableDescription(kCrates, &desc, &error)) << error;
  ASSERT_EQ(desc.batches.size(), 2u);
  const std::vector<std::uint8_t> table = W::WriteCoverNodeTable(desc);
  ExpectAssetData(d.file.sections[0].data, table);
  char reason[96] = "";
  EXPECT_TRUE(TULM::Modules::CoverHintNodeManager::ValidateTable(table.data(), table.size(), reason, sizeof reason))
      << reason;
  EXPECT_EQ(table.size(), 12u + 2 * (28u + 136u));
}

TEST_F(StreamDescriptionCoverNodesTest, FaultyDescriptionsAndOtherTypesAreRefused) {
  WriteFile("cover/bad.covernodes", "batch\nnode {12BEC0C1-0000-0000-0000-000000000C01}\n  position 1 2\nend\n");
  W::StreamDescription d;
  std::string error;
  EXPECT_FALSE(Parse("asset \"COVERNODETABLE\" \"crates\" covernodes \"cover/bad.covernodes\"", &d, &error));
  EXPECT_NE(error.find("bad.covernodes"), std::string::npos) << error;
  EXPECT_FALSE(Parse("asset \"GRAPH\" \"crates\" covernodes \"cover/crates.covernodes\"", &d, &error));
  EXPECT_NE(error.find("\"COVERNODETABLE\""), std::string::npos) << error;
  EXPECT_FALSE(Parse("asset \"COVERNODETABLE\" \"crates\" covernodes \"cover/missing.covernodes\"", &d, &error));
}

}  // namespace
