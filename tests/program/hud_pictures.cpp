// The game HUD's displays drawn on the software graphics chip, each driven by
// the controller's own operations on the virtual clock: the game HUD resource
// (both layouts written, the standard or the wide-screen one loaded), the
// level services the controller reaches, the built-in bitmap font, and one
// PNG per display state into the folder given as the first argument. The
// pictures involve no disc load, so tests/program/hud_pictures.sh compares
// them frame-exact with reviewed goldens.
// Usage: hud_pictures OUT_DIR [gtest options]
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/frame_dump.h"
#include "console/gx.h"
#include "engine/core/camera.h"
#include "engine/core/toolkit_2d.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/render.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/tex_dictionary_manager.h"
#include "foundation/hash.h"
#include "framework/toolkits/font_manager.h"
#include "modules/families/family_manager.h"
#include "modules/hud/fanfares.h"
#include "modules/hud/mob_war_manager.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"
#include "writers/attribute_packet_writer.h"
#include "writers/bitmap_font_writer.h"
#include "writers/display_setup.h"
#include "writers/itxd_writer.h"
#include "writers/qmhud_layout_writer.h"

#include "../framework/modules/malloc_allocator.h"
#include "../modules/hud/hud_test_support.h"
#include "../support/score_document_image.h"

namespace {

namespace M = TULM::Modules;
namespace W = quillmoor::writers;
using M::Qmhud;

std::string g_outDir = ".";

constexpr std::uint32_t kWidth = 640, kHeight = 480;
constexpr std::uint32_t kFontScope = 0x4F7D;
constexpr const char* kFontName = "hud_font";
// The frame of two NTSC fields, in whole milliseconds as the simulation clock counts.
constexpr std::uint32_t kFrameMs = 33;

// Texts of the displays' ids.
constexpr std::uint32_t kTextYes = 0x11, kTextNo = 0x22, kTextQuestion = 0x33;
std::vector<W::StringTableEntry> Texts() {
  return {{kTextYes, {"Yes"}, {}},
          {kTextNo, {"No"}, {}},
          {kTextQuestion, {"Pay the toll?"}, {}},
          {0xD477A085u, {"Entering"}, {}},
          {0xB48D8B9Bu, {"Family:"}, {}},
          {0xC2B88A77u, {"pressure"}, {}},
          {0x95089B80u, {"respect"}, {}},
          {0xB4FB17D6u, {"crime watch"}, {}},
          {0xF2B53F1Eu, {"Level up!"}, {}},
          {0x9940DEDBu, {"Throw"}, {}}};
}

class HudPictures : public hudtest::HudWorld, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    quillmoor::tools::DisplaySetup::Options options;
    options.attach = &TULM::Framework::TULMTexturePlugin_Attach;
    options.camera = true;
    display = std::make_unique<quillmoor::tools::DisplaySetup>(options);
    ASSERT_TRUE(display->Ok());
    ASSERT_NE(0, Zt2dOpen(display->Camera()));
    HudWorld::SetUp();
    // The font every text box falls back to, over its own texture.
    fonts = std::make_unique<TULM::Framework::FontManager>(nullptr);
    // Text sizes in screen fractions, as the HUD's first render leaves them.
    fonts->SetCamera(display->Camera());
    W::ItxdDesc dictionary;
    dictionary.name = "fonts";
    dictionary.textures.push_back(W::BitmapFontItxdTexture(kFontName));
    const std::vector<std::uint8_t> textures = W::WriteItxd(dictionary);
    fontDictionary = TULM::ITXDResourceManager::LoadITXD(kFontScope, textures.data(), textures.size(), false);
    ASSERT_NE(fontDictionary, nullptr);
    ZwTexture* texture =
        TULM::Framework::LookupTextureHierarchical(TULM::Common::guid128_t(kFontScope, 0, 0, 0), kFontName);
    ASSERT_NE(texture, nullptr);
    fontImage = W::BitmapFontFfn();
    ASSERT_TRUE(fonts->ReadFont(fontImage.data(), fontImage.size(), texture,
                                TULM::Common::HashString_SDBM(kFontName), nullptr));
    buttonImage = W::BitmapButtonFontFfn();
    ASSERT_TRUE(fonts->ReadFont(buttonImage.data(), buttonImage.size(), texture, Qmhud::kButtonFontId, nullptr));
    ASSERT_TRUE(fonts->SetFont(TULM::Common::HashString_SDBM(kFontName)));
    // The glyph tags of texts map to the button font's characters, as the main loops set up.
    Qmhud::InitButtonFont();
    locale = hudtest::MakeLocale(&allocator, Texts(), table);
    scores = std::make_unique<M::ScoreKeeper>(&allocator, 8u, 1u);
    families = std::make_unique<M::FamilyManager>(12u);
    hoods = std::make_unique<M::NeighborhoodManager>(11u);
    wars = std::make_unique<M::MobWarManager>();
    fanfares = std::make_unique<M::FanfareManager>();
    if (PXD::iMsgDoRender.IsNull()) PXD::CEventHandler::RegisterMsg(PXD::iMsgDoRender, "iMsgDoRender");

    // The game HUD resource with both layouts; the console's aspect picks one.
    TULM::Modules::HUD::HUDResourceManager::s_useHiDefWideScreen = GetParam();
    image = W::WriteQmhudResource();
    tree = resources->BuildTree(image.data(), image.size(), 7);
    ASSERT_NE(tree, nullptr);
    hud->init();
    hud->Show();
    PXD::CMsg done(TULM::Locale::iMsgLocalizedTextLoadCompleted);
    hud->HandleEvents(done);
    Frame(kFrameMs);
  }
  void TearDown() override {
    npcs.clear();
    fanfares.reset();
    wars.reset();
    HudWorld::TearDown();
    hoods.reset();
    families.reset();
    scores.reset();
    locale.reset();
    if (fontDictionary != nullptr) TULM::ITXDResourceManager::UnLoadITXD(fontDictionary);
    fonts.reset();
    TULM::Modules::HUD::HUDResourceManager::s_useHiDefWideScreen = false;
    display.reset();
  }

  // One running frame reaching every linked handler (the controller, the
  // element tree's transitions, the repeaters, button animations and popup).
  void Step(std::uint32_t ms = kFrameMs) {
    TULM::Time::g_simFrameTimeMSec = ms;
    TULM::Time::g_simFrameTimeInSec = static_cast<float>(ms) / 1000.0f;
    TULM::Time::g_frameTimeSec = static_cast<float>(ms) / 1000.0f;
    TULM::Time::g_simTimeElapsedMSec += ms;
    TULM::Time::g_elapsedTimeMSec += ms;
    PXD::CMsg tick(PXD::iMsgRunningTick);
    if (!hud->IsLinked(PXD::iMsgRunningTick)) hud->HandleEvents(tick);
    PXD::SendMsg(PXD::iMsgRunningTick);
    PXD::CMsg render(PXD::iMsgDoRender);
    hud->HandleEvents(render);
  }
  void Steps(int n, std::uint32_t ms = kFrameMs) {
    for (int i = 0; i < n; ++i) Step(ms);
  }

  // The HUD drawn over black into the screen camera and written as
  // OUT_DIR/NAME.png (NAME_wide.png in the wide-screen layout).
  void Picture(const char* name) {
    ZwCamera* camera = display->Camera();
    ZwRGBA black{0, 0, 0, 255};
    ZwCameraClear(camera, &black, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
    ZwCameraBeginUpdate(camera);
    manager->Render(camera);
    ZwCameraEndUpdate(camera);
    GXDrawDone();
    console::host::FrameImage frame;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.rgb.resize(std::size_t{kWidth} * kHeight * 3);
    console::host::GXReadEfbRgb(0, 0, kWidth, kHeight, frame.rgb.data());
    std::string path = g_outDir;
    path.append("/hud_").append(name);
    if (GetParam()) path.append("_wide");
    path.append(".png");
    ASSERT_TRUE(console::host::WritePng(path.c_str(), frame)) << path;
  }

  M::NPC& MakeNPC(float health = 100.0f) {
    packets.push_back(std::make_unique<Packet>(W::ChunkedPacketWriter("NPC").Finish()));
    auto npc = std::make_unique<M::NPC>(packets.back()->packet);
    npc->m_health = health;
    M::NPC& ref = *npc;
    npcs.push_back(std::move(npc));
    return ref;
  }

  struct Packet {
    explicit Packet(std::vector<std::uint8_t> b) : bytes(std::move(b)) {
      EXPECT_TRUE(packet.Bind(bytes.data(), bytes.size()));
    }
    std::vector<std::uint8_t> bytes;
    PXD::CAttributePacket packet;
  };

  std::unique_ptr<quillmoor::tools::DisplaySetup> display;
  std::unique_ptr<TULM::Framework::FontManager> fonts;
  TULM::Framework::TextureDictionaryRecord* fontDictionary = nullptr;
  std::vector<std::uint8_t> fontImage, buttonImage;
  qmtest::MallocAllocator allocator;
  std::vector<std::uint8_t> table;
  std::unique_ptr<TULM::Locale::LocaleManager> locale;
  qmtest::ScoreDocumentImage document;
  std::unique_ptr<M::ScoreKeeper> scores;
  std::unique_ptr<M::FamilyManager> families;
  std::unique_ptr<M::NeighborhoodManager> hoods;
  std::unique_ptr<M::MobWarManager> wars;
  std::unique_ptr<M::FanfareManager> fanfares;
  std::vector<std::unique_ptr<Packet>> packets;
  std::vector<std::unique_ptr<M::NPC>> npcs;
};

// Health at half (the normal colour), at a fifth (the low colour) and at a
// tenth, blinking: one picture lit and one dark.
TEST_P(HudPictures, Health) {
  hud->SetHealthBarMax(100);
  hud->SetHealthBar(50);
  Steps(2);
  Picture("health_50");
  hud->SetHealthBar(20);
  Steps(2);
  Picture("health_20");
  hud->SetHealthBar(10);
  bool lit = false, dark = false;
  for (int i = 0; i < 60 && !(lit && dark); ++i) {
    Step();
    const bool shown = Qmhud::isVisible("healthMeter");
    if (shown && !lit) Picture("health_10_lit");
    if (!shown && !dark) Picture("health_10_dark");
    (shown ? lit : dark) = true;
  }
  EXPECT_TRUE(lit && dark) << "the meter blinks at a tenth";
}

// The crew member's health and rank: rank 3 lights three of the six
// chevrons in the crew colour.
TEST_P(HudPictures, CrewRankChevrons) {
  M::NPC& crew = MakeNPC(60.0f);
  crew.m_properties[1] = 3;
  hud->UpdateCrewHud(&crew);
  Steps(2);
  EXPECT_TRUE(Qmhud::isVisible("crewChevron3"));
  EXPECT_FALSE(Qmhud::isVisible("crewChevron4"));
  Picture("crew_rank_3");
}

// A message with an animated stick glyph: the glyph at its first picture,
// and again once the animation has turned to its next one.
TEST_P(HudPictures, MessageWithAnimatedGlyph) {
  messages.DisplayMessage(M::TEXT_MESSAGE, String("Press [LeftStickUDLR] to look around"), 0.0f, 0, nullptr,
                          M::TextMessageEntry::kNoButton, 3, 4, false, false, 0, nullptr);
  Steps(3);
  const auto* box = hudtest::HUDTextBoxElement::FindElement("messageBox_Text");
  ASSERT_NE(box, nullptr);
  ASSERT_NE(box->m_string, nullptr);
  const std::string first = box->m_string;
  EXPECT_NE(first.find("[LeftStick"), std::string::npos) << first;
  Picture("message_glyph_first");
  int frames = 0;
  while (frames < 60 && first == box->m_string) {
    Step();
    ++frames;
  }
  ASSERT_NE(first, box->m_string) << "the glyph never turned";
  Picture("message_glyph_next");
}

// The action button naming the action at hand with its animated glyph: the
// hold-and-throw prompt's stick, at rest and pushed up.
TEST_P(HudPictures, ActionButtonWithAnimatedGlyph) {
  TULM::Framework::PlayerManager players(2);
  W::ChunkedPacketWriter w("Player");
  w.Section("CSystemCommands");
  w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  w.Section("Player");
  packets.push_back(std::make_unique<Packet>(w.Finish()));
  auto* player = static_cast<M::Player*>(M::Player::MakeNew(packets.back()->packet));
  ASSERT_NE(player, nullptr);
  const std::unique_ptr<M::Player> owned(player);
  player->HandleAttributes(packets.back()->packet);
  ASSERT_EQ(M::GetFirstPlayer(), player);
  player->m_ActionableInfo.m_EnabledActions = 1u << M::ACTION_HOLDTHROW;
  hud->UpdateActionButton();
  Steps(2);
  const auto* glyph = hudtest::HUDTextBoxElement::FindElement("csa_button_Text");
  ASSERT_NE(glyph, nullptr);
  ASSERT_NE(glyph->m_string, nullptr);
  const std::string first = glyph->m_string;
  EXPECT_TRUE(Qmhud::isVisible("actionButton_Text"));
  Picture("action_button_first");
  for (int frames = 0; frames < 60 && first == glyph->m_string; ++frames) Step();
  EXPECT_NE(first, glyph->m_string) << "the glyph never turned";
  Picture("action_button_next");
}

// A popup with a question and two choices, the second selected: its colour
// and the indicator beside it.
TEST_P(HudPictures, PopupWithTwoChoices) {
  popup->SetPopup([](std::uint32_t, void*) {}, 0, kTextQuestion, kTextYes, kTextNo, M::TWO_CHOICE_NO_BG, nullptr, 1);
  Steps(2);
  ASSERT_TRUE(popup->IsActive());
  Picture("popup_two_choices");
}

// Aiming at a character: the target panel with its name, health and the
// pressure meter between its low and high marks.
TEST_P(HudPictures, TargetPanelWithPressureMeter) {
  M::NPC& npc = MakeNPC(80.0f);
  npc.m_hudDisplayName.assign("Sal");
  npc.m_properties[0] = 0x8000;  // a category that shows the meter
  npc.m_submissionThresholdMin = 30.0f;
  npc.m_submissionThresholdMax = 70.0f;
  npc.m_pressure = 50.0f;
  M::TargetInfo info;
  info.m_targetingMode = M::TARGET_ACTIVE;
  info.m_pTarget = &npc;
  info.m_Health = 80.0f;
  info.m_MaxHealth = 100.0f;
  info.m_flags = M::TargetInfo::kVisible;
  hud->SetTargetInfo(info);
  Steps(3);
  EXPECT_TRUE(Qmhud::isVisible("targetHealthContainer"));
  EXPECT_TRUE(Qmhud::isVisible("targetPressureMeterMed"));
  Picture("target_pressure");
}

// The held item with its ammunition: 7 in the clip and 21 outside.
TEST_P(HudPictures, ItemPanelWithAmmunition) {
  M::ItemInfo info;
  info.m_Enabled = 1;
  info.m_ItemType = 5;
  info.m_HasAmmoData = 1;
  info.m_AmmoInClip = 7;
  info.m_AmmoClipSize = 12;
  info.m_AmmoOutsideClip = 21;
  hud->SetItemInfo(info);
  // Drawing a firearm, the player shows the panel and its icon.
  hud->Show("weaponDisplay", 0, false);
  hud->Show("weaponDisplayIcon", 0, false);
  Steps(2);
  EXPECT_STREQ(hud->GetAmmoCount(), "7-21");
  Picture("item_ammo");
}

// A respect gain across a level threshold: the fanfare's gain text and the
// level-up text over the respect meter.
TEST_P(HudPictures, RespectFanfare) {
  document.Load(*scores, "score respect_level 2\nend\nscore max_respect_level 5\nend\n"
                         "table respect_level_thresholds\n  0 0\n  1 120\n  2 300\nend\n");
  hud->IssueHudNumericEvent(Qmhud::HUD_EVENT_RESPECT, 130.0f, 100.0f, 0, 0);
  Steps(2);
  Picture("fanfare_level_up");
}

// Entering a neighbourhood: its name and family texts (taken while the
// crime-watch badges flashing over them are dark), and once the fanfare has
// flashed them the three new badges lit for good.
TEST_P(HudPictures, NeighbourhoodBannerAndCrimeWatchBadges) {
  hoods->m_Neighborhoods[M::NEIGHBORHOOD_QUEENS].m_CrimeWatchLevel = 650.0f;  // level 3
  hud->UpdateCurrentNeighborhoodInfo(M::NEIGHBORHOOD_LITTLE_ITALY, M::NEIGHBORHOOD_QUEENS, true);
  const auto lit = [] {
    int n = 0;
    for (int i = 1; i <= 5; ++i) n += Qmhud::isVisible(("CrimewatchLevel" + std::to_string(i)).c_str()) ? 1 : 0;
    return n;
  };
  bool dark = false, flash = false;
  for (int i = 0; i < 40 && !(dark && flash); ++i) {
    Step();
    ASSERT_TRUE(Qmhud::isVisible("EnteringQueens"));
    ASSERT_NE(hud->m_crimewatchFanfare.m_State, M::Repeating::State_Idle) << "the fanfare ended before both pictures";
    if (!dark && lit() == 0) {
      Picture("neighborhood_banner");
      dark = true;
    }
    // Lit mid-flash the badges look as they do once the fanfare ends (the last picture).
    if (dark && lit() == 3) flash = true;
  }
  ASSERT_TRUE(dark && flash);
  Steps(150);
  EXPECT_FALSE(Qmhud::isVisible("EnteringQueens")) << "the banner shows for 4 s";
  EXPECT_EQ(hud->m_crimewatchFanfare.m_CurrentLevel, 3u);
  EXPECT_EQ(lit(), 3);
  Picture("crimewatch_badges");
}

}  // namespace

INSTANTIATE_TEST_SUITE_P(Layouts, HudPictures, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) { return info.param ? "wide" : "standard"; });

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  if (argc < 2) {
    std::fprintf(stderr, "usage: hud_pictures OUT_DIR [gtest options]\n");
    return 2;
  }
  g_outDir = argv[1];
  return RUN_ALL_TESTS();
}
