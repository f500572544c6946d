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
#include "writers/itxd_writer.h"

namespace {

using namespace uigame;

class ContainerTextureTest : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ASSERT_TRUE(TULM::Framework::TULMTexturePlugin_Attach());
    ZwEngineOpenParams params{&m_display};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
  }
  void TearDown() override {
    m_resources.reset();
    m_animations.reset();
    if (m_dictionary != nullptr) TULM::ITXDResourceManager::UnLoadITXD(m_dictionary);
    EngineInitTest::TearDown();
  }

  int m_display = 0;
  TULM::Framework::TextureDictionaryRecord* m_dictionary = nullptr;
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
  dictionary.textures = {W::ItxdRgbaTexture("12_m", 4, 4, std::vector<std::uint32_t>(16, 0xFF0000FFu)),
                         W::ItxdRgbaTexture("12", 4, 4, std::vector<std::uint32_t>(16, 0xFF00FF00u))};
  const std::vector<std::uint8_t> image = W::WriteItxd(dictionary);
  m_dictionary = TULM::ITXDResourceManager::LoadITXD(1, image.data(), image.size(), false);
  ASSERT_NE(m_dictionary, nullptr);

  W::UiFillRecordDesc solid;
  solid.commands = {{true, false, {0, 0, 8, 8}}};
  W::UiFillRecordDesc textured = solid;
  textured.textureId = 12;
  W::UiFillRecordDesc missing = textured;
  missing.textureId = 13;
  auto* slot = static_cast<VyxAnimationInfo*>(
      m_resources->Load("UIX", Container("M", kEmptyMovie, {{1, {solid, textured, missing}}})));
  ASSERT_NE(slot, nullptr);
  const VyxRuInfo& unit = *slot->GetRenderingUnit(1);
  const VyxFillStyles& styles = unit.m_ruFile.m_FillStyle;
  ASSERT_EQ(unit.m_Textures.size(), 3u);
  EXPECT_EQ(unit.m_Textures[0], nullptr);
  ASSERT_NE(unit.m_Textures[1], nullptr);
  EXPECT_STREQ(unit.m_Textures[1]->name, "12_m");
  EXPECT_EQ(unit.m_Textures[2], nullptr) << "a texture that is not found leaves null";
  // The stored texture word of the textured record is still 0.
  const std::uint32_t recordSize = KZ::Endian::big_get(styles.m_RawData, 4);
  EXPECT_EQ(KZ::Endian::big_get(styles.m_RawData + recordSize + TULM::Vyx::FillRecord::kTextureWord, 4), 0u);
}

}  // namespace
