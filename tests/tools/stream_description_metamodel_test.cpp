// Metamodels built by stream descriptions: the asset holds the writer's image
// of the metamodel description the file gives; an asset of another type and
// a faulty description (its own file and line named) are refused at the
// asset's line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "stream_description_files.h"
#include "writers/itxd_writer.h"
#include "writers/metamodel_writer.h"
#include "writers/shadow_texture_writer.h"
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

// The metamodel id is the guid given in kMan, so the lighting names the metamodel next to it in
// the yard folder.
constexpr const char* kManLighting = R"(metamodel {59A4D3A0-0000-0000-0000-0000000000C2}
instance
  entry 0 0
    buffer 200 100 50 255 3
  end
end
)";

class StreamDescriptionMetaModelTest : public quillmoor::testing::StreamDescriptionFilesTest {
 protected:
  void SetUp() override {
    StreamDescriptionFilesTest::SetUp();
    WriteFile("yard/man.metamodel", kMan);
    WriteFile("yard/open.metamodel", "state \"s\"\n");
    WriteFile("yard/man.lighting", kManLighting);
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

TEST_F(StreamDescriptionMetaModelTest, InstanceLightingAndShadowTextureAssets) {
  W::StreamDescription d;
  std::string error;
  ASSERT_TRUE(Parse("asset \"MM_InstanceLightingData\" \"man\" instancelighting \"yard/man.lighting\"", &d, &error))
      << error;
  W::InstanceLightingContents contents;
  ASSERT_TRUE(W::ParseInstanceLightingDescription(kManLighting, &contents, &error)) << error;
  ExpectAssetData(d.file.sections[0].data, W::WriteInstanceLighting(contents));

  W::StreamDescription shadows;
  ASSERT_TRUE(Parse("asset \"TULM_ITXD\" \"shadows\" shadowtexture \"shadow_player\"", &shadows, &error)) << error;
  W::ItxdDesc dict;
  // The dictionary takes the asset's name, while the texture inside it takes the quoted word after
  // shadowtexture.
  dict.name = "shadows";
  dict.textures.push_back(W::ShadowBlobTexture("shadow_player"));
  ExpectAssetData(shadows.file.sections[0].data, W::WriteItxd(dict));
  // Opaque black at the centre, clear at the corners.
  const W::ItxdTextureDesc& t = dict.textures[0];
  ASSERT_EQ(t.width, W::kShadowTextureSize);
  EXPECT_EQ(t.texels[1], 0) << "black";
  EXPECT_EQ(t.texels[0], 0) << "a clear corner";
  // The texels are stored in tiles of 4 by 4 at 64 bytes a tile, so the centre is found by tile
  // row and column. With a size of 64, c is 32, the tile is 8 * 16 + 8 = 136 and its first byte is
  // 136 * 64 = 8704.
  const int c = W::kShadowTextureSize / 2, tile = (c / 4 * (W::kShadowTextureSize / 4) + c / 4) * 64;
  EXPECT_GT(t.texels[static_cast<std::size_t>(tile)], 200) << "near opaque at the centre";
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
      {"asset \"MetaModel\" \"m\" instancelighting \"yard/man.lighting\"",
       "line 2: \"yard/man.lighting\" describes a \"MM_InstanceLightingData\" resource, not \"MetaModel\""},
      {"asset \"MM_InstanceLightingData\" \"m\" instancelighting \"yard/man.metamodel\"",
       "line 2: yard/man.metamodel:1: unknown keyword 'guid' (expected metamodel or instance)"},
      {"asset \"TEX\" \"m\" shadowtexture \"shadow_player\"", "line 2: shadowtexture makes a \"TULM_ITXD\" resource"},
  };
  for (const auto& c : cases) {
    W::StreamDescription d;
    std::string error;
    EXPECT_FALSE(Parse(c.asset, &d, &error)) << c.asset;
    // The whole message is compared, so a change to the wording or to either line number shows up
    // here.
    EXPECT_EQ(error, c.error) << c.asset;
  }
}

}  // namespace
