// Textured fills of a container are bound at load to the texture named
// "<texture id>_<movie name>" in the dictionaries of the container's
// resource; the container's own texture words stay as stored.
#include <gtest/gtest.h>

#include "engine/core/engine_fixture.h"
#include "engine/core/texture.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "ui_game_support.h"
#include "foundation/endian.h"
#include "uiplayer/game/render_fill_records.h"
#include "uimovie/uimovie_container.h"
#include "writers/itxd_writer.h"

namespace {

using namespace uigame;

// Each test loads a texture dictionary into m_dictionary, then a container through m_resources,
// whose units come to point at the dictionary's textures. TearDown undoes this in reverse:
// containers, dictionary, engine.
class ContainerTextureTest : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    // A failed ASSERT here leaves SetUp, and gtest then skips the test body but still runs
    // TearDown.
    ASSERT_TRUE(TULM::Framework::TULMTexturePlugin_Attach());
    ZwEngineOpenParams params{&m_display};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }
  void TearDown() override {
    // Reset by hand, because members would otherwise live until after TearDown, when the
    // dictionary and the engine are already gone.
    m_resources.reset();
    m_animations.reset();
    // Null when a test loads no dictionary, as in BadFillsRefuseTheBuild.
    if (m_dictionary != nullptr) TULM::ITXDResourceManager::UnLoadITXD(m_dictionary);
    EngineInitTest::TearDown();
  }

  int m_display = 0;
  TULM::Framework::TextureDictionaryRecord* m_dictionary = nullptr;
  // Members are built in declaration order and destroyed in reverse, so this memory exists before
  // the two managers below and outlasts them.
  VyxAuxMemory m_memory{TULM::Common::DefaultIAllocator::GetSingletonPtr(), 0, 0};
  std::unique_ptr<AnimationManager> m_animations = std::make_unique<AnimationManager>();
  std::unique_ptr<Resources> m_resources = std::make_unique<Resources>();
};

TEST_F(ContainerTextureTest, TextureId12InMovieMIsBoundTo12UnderscoreM) {
  // The resources' first container has the id whose first word is 1.
  W::ItxdDesc dictionary;
  dictionary.name = "frontend";
  dictionary.nDictPlugins = 1;
  dictionary.nTexPlugins = 2;
  // The second texture is a decoy: a lookup by the bare id would bind "12" and fail the name check
  // below.
  dictionary.textures = {W::ItxdRgbaTexture("12_m", 4, 4, std::vector<std::uint32_t>(16, 0xFF0000FFu)),
                         W::ItxdRgbaTexture("12", 4, 4, std::vector<std::uint32_t>(16, 0xFF00FF00u))};
  const std::vector<std::uint8_t> image = W::WriteItxd(dictionary);
  // The 1 equals the first word of the id that Resources::Load makes, (1, 2, 3, 1) for the first
  // container. The binding relies on the two agreeing.
  m_dictionary = TULM::ITXDResourceManager::LoadITXD(1, image.data(), image.size(), false);
  ASSERT_NE(m_dictionary, nullptr);

  W::UiFillRecordDesc solid;
  solid.commands = {{true, false, {0, 0, 8, 8}}};
  W::UiFillRecordDesc textured = solid;
  textured.textureId = 12;
  W::UiFillRecordDesc missing = textured;
  // No "13_m" exists in the dictionary, yet the container must still load.
  missing.textureId = 13;
  // The title is an upper-case "M" while the texture is "12_m", so the lookup has to lower-case
  // the title.
  auto* slot = static_cast<VyxAnimationInfo*>(
      m_resources->Load("UIX", Container("M", kEmptyMovie, {{1, {solid, textured, missing}}})));
  ASSERT_NE(slot, nullptr);
  const VyxRuInfo& unit = *slot->GetRenderingUnit(1);
  const VyxFillStyles& styles = unit.m_ruFile.m_FillStyle;
  // One entry per fill record, in record order: solid, textured, missing.
  ASSERT_EQ(unit.m_Textures.size(), 3u);
  EXPECT_EQ(unit.m_Textures[0], nullptr);
  ASSERT_NE(unit.m_Textures[1], nullptr);
  EXPECT_STREQ(unit.m_Textures[1]->name, "12_m");
  EXPECT_EQ(unit.m_Textures[2], nullptr) << "a texture that is not found leaves null";
  // The stored texture word of the textured record is still 0.
  const std::uint32_t recordSize = KZ::Endian::big_get(styles.m_RawData, 4);
  // A record starts with its own size as a big-endian word, so adding recordSize once steps over
  // the solid record to the textured one.
  EXPECT_EQ(KZ::Endian::big_get(styles.m_RawData + recordSize + TULM::Vyx::FillRecord::kTextureWord, 4), 0u);
}

// A description with filled shapes builds a container whose units the game
// parses, and a dictionary whose textures its load binds.
TEST_F(ContainerTextureTest, ABuiltContainerBindsTheTexturesOfItsOwnDictionary) {
  // The fill of character 3 comes before those of character 1, so fills need not follow the order
  // of the characters.
  const char* description =
      "title Menu\n"
      "character 1 shape 0 0 64 32\n"
      "character 3 shape 0 0 32 32\n"
      "fill 3 polygon 0 0 32 0 16 32 colour 0x00FF00FF\n"
      "fill 1 rect 0 0 64 32 colour 0xFF0000FF\n"
      "fill 1 texture 12 0 0 64 32 size 4 2 gradient 0x000000FF 0xFFFFFFFF\n"
      "frame\nplace 1 char 1\nplace 2 char 3\nend\n";
  W::UiContainerBuild build;
  std::string error;
  // The title line wins over the name passed here, which serves only a description without one.
  ASSERT_TRUE(W::BuildUiContainer(description, "ignored", &build, &error)) << error;
  EXPECT_EQ("Menu", build.title);
  // Only the texture fill yields a texture; the two colour fills yield none.
  ASSERT_EQ(1u, build.textures.textures.size());
  const W::ItxdTextureDesc& texture = build.textures.textures[0];
  EXPECT_EQ("12_menu", texture.name) << "the game binds under the lower-cased title";
  // The gradient's ends, in the tiled layout (alpha, red of texel 0; of texel 3).
  EXPECT_EQ(0xFF, texture.texels[0]);
  // Alpha and red alternate, two bytes a texel, so texel 0 has bytes 0 and 1 and texel 3 has bytes
  // 6 and 7. Red runs from 0x00 to 0xFF along the row of four.
  EXPECT_EQ(0x00, texture.texels[1]);
  EXPECT_EQ(0xFF, texture.texels[7]);
  const std::vector<std::uint8_t> image = W::WriteItxd(build.textures);
  m_dictionary = TULM::ITXDResourceManager::LoadITXD(1, image.data(), image.size(), false);
  ASSERT_NE(m_dictionary, nullptr);

  auto* slot = static_cast<VyxAnimationInfo*>(m_resources->Load("UIX", build.container));
  ASSERT_NE(slot, nullptr);
  EXPECT_STREQ("menu", slot->vyxFileName);
  ASSERT_EQ(2u, slot->numRuFiles);
  // Characters 1 and 3 give two units but four mappings, which fits one entry for each number from
  // 0 to 3. Character 2 has no unit and gives null.
  EXPECT_EQ(4u, slot->numMappings);
  EXPECT_EQ(nullptr, slot->GetRenderingUnit(2));
  const VyxRuInfo& banner = *slot->GetRenderingUnit(1);
  ASSERT_EQ(2u, banner.m_Textures.size());
  EXPECT_EQ(nullptr, banner.m_Textures[0]);
  ASSERT_NE(nullptr, banner.m_Textures[1]);
  EXPECT_STREQ("12_menu", banner.m_Textures[1]->name);
  EXPECT_EQ(1u, slot->GetRenderingUnit(3)->m_Textures.size());
}

// Fills the player could not draw, or that name no shape, refuse the build
// with the line at fault.
TEST_F(ContainerTextureTest, BadFillsRefuseTheBuild) {
  const struct {
    const char* fills;
    const char* message;
  } cases[] = {
      {"fill 2 rect 0 0 1 1 colour 0xFF\n", "line 3: fills belong to a shape character"},
      {"fill 9 rect 0 0 1 1 colour 0xFF\n", "line 3: fills belong to a shape character"},
      {"fill 1 rect 0 0 1 colour 0xFF\n", "line 3: fill CHAR rect"},
      {"fill 1 polygon 0 0 1 1 colour 0xFF\n", "line 3: fill CHAR polygon"},
      {"fill 1 texture 0 0 0 8 8 size 2 2 gradient 0 0\n", "line 3: fill CHAR texture"},
      {"fill 1 texture 4 0 0 8 8 size 0 2 gradient 0 0\n", "line 3: fill CHAR texture"},
      {"fill 1 circle 0 0 8\n", "line 3: fill CHAR rect|polygon|texture"},
      {"fill 1 rect 0 0 3000 8 colour 0xFF\n", "shape 1: fill 0: coordinates beyond the 16-bit range"},
  };
  for (const auto& c : cases) {
    W::UiContainerBuild build;
    std::string error;
    const std::string description = std::string("character 1 shape 0 0 8 8\ncharacter 2 sound\n") + c.fills;
    EXPECT_FALSE(W::BuildUiContainer(description, "m", &build, &error)) << c.fills;
    // Position 0 means the error starts with the expected text; what follows it is left open.
    EXPECT_EQ(0u, error.find(c.message)) << c.fills << " gave " << error;
  }
  W::UiContainerBuild build;
  std::string error;
  // With no title line the passed name is used, and 63 characters is the longest accepted.
  EXPECT_FALSE(W::BuildUiContainer("frame\nend\n", std::string(64, 'x'), &build, &error));
  EXPECT_TRUE(W::BuildUiContainer("frame\nend\n", std::string(63, 'x'), &build, &error)) << error;
}

}  // namespace
