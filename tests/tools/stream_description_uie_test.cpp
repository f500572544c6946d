// UI entity tables built by stream descriptions: the asset holds the UIE
// writer's table of the records the file lists, in order; faulty lines (named by file and line) and an asset
// of another type are refused at the asset's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_description_files.h"
#include "writers/description_words.h"
#include "writers/stream_description.h"
#include "writers/uie_writer.h"

namespace {

namespace W = quillmoor::writers;
using TULM::Common::guid128_t;

constexpr const char* kTable = R"(# the stage entities
entity "player_model" {F0E5E000-0000-0000-0000-000000000001}
entity "weapon_model" {F0E5E000-0000-0000-0000-0000000000A2}
)";

class StreamDescriptionUieTest : public quillmoor::testing::StreamDescriptionFilesTest {
 protected:
  void SetUp() override {
    StreamDescriptionFilesTest::SetUp();
    WriteFile("ui/stage.entities", kTable);
  }
};

TEST_F(StreamDescriptionUieTest, AssetHoldsTheWritersTableOfTheRecordsInOrder) {
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("asset \"UIE\" \"stage\" uie \"ui/stage.entities\"", &d, &error)) << error;
  // The ids as the description's objects read them, so a record names the
  // object placed under the same id text.
  guid128_t player, weapon;
  ASSERT_TRUE(W::ParseDescriptionGuid("{F0E5E000-0000-0000-0000-000000000001}", &player));
  ASSERT_TRUE(W::ParseDescriptionGuid("{F0E5E000-0000-0000-0000-0000000000A2}", &weapon));
  const std::vector<std::uint8_t> table =
      W::BuildUIEntityTable({W::UIEntityRecord("player_model", player), W::UIEntityRecord("weapon_model", weapon)});
  ExpectAssetData(d.file.sections[0].data, table);
}

TEST_F(StreamDescriptionUieTest, FaultyLinesAndOtherTypesAreRefused) {
  const struct {
    const char* text;
    const char* message;
  } cases[] = {
      {"record \"a\" {F0E5E000-0000-0000-0000-000000000001}\n", "line 1: unknown keyword 'record'"},
      {"# one\nentity player_model {F0E5E000-0000-0000-0000-000000000001}\n", "line 2: usage: entity"},
      {"entity \"a\" {F0E5E000-0000-0000}\n", "line 1: usage: entity"},
      {"entity \"a\"\n", "line 1: usage: entity"},
      {"entity \"a\" {F0E5E000-0000-0000-0000-000000000001} extra\n", "line 1: usage: entity"},
  };
  for (const auto& c : cases) {
    std::vector<W::UIEntityRecordDesc> records;
    std::string error;
    EXPECT_FALSE(W::ParseUIEntityTableDescription(c.text, &records, &error)) << c.text;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.text << " gave: " << error;
  }
  std::vector<W::UIEntityRecordDesc> records;
  std::string error;
  ASSERT_TRUE(W::ParseUIEntityTableDescription("# nothing\n", &records, &error)) << error;
  EXPECT_TRUE(records.empty()) << "a table may be empty";

  WriteFile("ui/bad.entities", "entity \"a\"\n");
  W::StreamDescription d;
  EXPECT_FALSE(Parse("asset \"UIE\" \"stage\" uie \"ui/bad.entities\"", &d, &error));
  EXPECT_NE(error.find("bad.entities"), std::string::npos) << error;
  EXPECT_FALSE(Parse("asset \"UIX\" \"stage\" uie \"ui/stage.entities\"", &d, &error));
  EXPECT_NE(error.find("\"UIE\""), std::string::npos) << error;
}

}  // namespace
