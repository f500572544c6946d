// Metamodels built by stream descriptions: the asset holds the writer's image
// of the metamodel description the file gives; an asset of another type and
// a faulty description (its own file and line named) are refused at the
// asset's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_description_files.h"
#include "writers/metamodel_writer.h"
#include "writers/stream_description.h"

namespace {

namespace W = quillmoor::writers;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kMan = R"(guid {59A4D3A0-0000-0000-0000-0000000000C2}
asset "body" "TULM_MESH" {59A4D3A0-0000-0000-0000-0000000000C1}
part "ModelPart" "body"
  asset "Model" "body"
end
state "Default"
  part "body"
end
)";

class StreamDescriptionMetaModelTest : public quillmoor::testing::StreamDescriptionFilesTest {
 protected:
  void SetUp() override {
    StreamDescriptionFilesTest::SetUp();
    WriteFile("yard/man.metamodel", kMan);
    WriteFile("yard/open.metamodel", "state \"s\"\n");
  }
};

TEST_F(StreamDescriptionMetaModelTest, AssetHoldsTheWritersImageOfTheDescription) {
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("asset \"MetaModel\" \"man\" metamodel \"yard/man.metamodel\"", &d, &error)) << error;
  W::MetaModelContents contents;
  ASSERT_TRUE(W::ParseMetaModelDescription(kMan, &contents, &error)) << error;
  const Bytes image = W::WriteMetaModel(contents);

  ExpectAssetData(d.file.sections[0].data, image);
}

TEST_F(StreamDescriptionMetaModelTest, BadMetaModelAssetsAreRefusedAtTheirLine) {
  const struct {
    const char* asset;
    const char* error;
  } cases[] = {
      {"asset \"TULM_MESH\" \"m\" metamodel \"yard/man.metamodel\"",
       "line 2: \"yard/man.metamodel\" describes a \"MetaModel\" resource, not \"TULM_MESH\""},
      {"asset \"MetaModel\" \"m\" metamodel \"yard/open.metamodel\"",
       "line 2: yard/open.metamodel:1: a state has no end"},
      {"asset \"MetaModel\" \"m\" metamodel \"yard/none.metamodel\"",
       "line 2: file \"yard/none.metamodel\" does not exist"},
  };
  for (const auto& c : cases) {
    W::StreamDescription d;
    std::string error;
    EXPECT_FALSE(Parse(c.asset, &d, &error)) << c.asset;
    EXPECT_EQ(error, c.error) << c.asset;
  }
}

}  // namespace
