// A tool-made movie on the real player with the game's callbacks: its units
// drawn through the 2-D device, the driver and the software graphics chip
// (a mask cutting the shape under it), and its frame sound, "StartSoundStream"
// and Sound characters reaching the audio stand-in through the UI sound
// interface.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/default_allocator.h"
#include "audio/audio_recording.h"
#include "audio/ui_sound_interface.h"
#include "console/host.h"
#include "engine/core/camera.h"
#include "engine/core/image.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_raster.h"
#include "engine/driver/dl_texture.h"
#include "engine/driver/driver_fixture.h"
#include "framework/core/graphics/display_list.h"
#include "uimovie/uimovie_play.h"
#include "uimovie/uimovie_shapes.h"
#include "uiplayer/game/game_callbacks.h"
#include "uiplayer/game/render_units.h"
#include "uiplayer/game/ui_service.h"
#include "uiplayer/vyx_player.h"

namespace {

using namespace TULM::Vyx;
namespace W = quillmoor::writers;

// Three shape units: a red bar, a mask column and a green bar under the mask.
struct Units {
  std::vector<std::uint8_t> bytes[3];
  VyxRuInfo info[3];
  std::int32_t map[4] = {-1, 0, 1, 2};
  VyxRuTable table{4, map, 3, info};
  Units() {
    W::UiFillRecordDesc red, mask, green;
    red.rgba[0] = 255, red.rgba[1] = 0, red.rgba[2] = 0;
    W::UiFillCommand q;
    q.quad = true;
    q.coords = {10, 10, 110, 60};
    red.commands = {q};
    mask.rgba[0] = mask.rgba[1] = mask.rgba[2] = 0;
    q.coords = {40, 0, 80, 300};
    mask.commands = {q};
    green.rgba[0] = 0, green.rgba[1] = 255, green.rgba[2] = 0;
    W::UiFillCommand strip;  // a strip this time: 0..200 x 100..150
    strip.coords = {0, 100, 200, 100, 0, 150, 200, 150};
    green.commands = {strip};
    bytes[0] = W::WriteUiFillRecords({red});
    bytes[1] = W::WriteUiFillRecords({mask});
    bytes[2] = W::WriteUiFillRecords({green});
    for (int i = 0; i < 3; ++i)
      info[i].m_ruFile.m_FillStyle.Initialize(bytes[i].data(), static_cast<std::uint32_t>(bytes[i].size()));
  }
};
Units* gUnits = nullptr;

constexpr const char* kMovie =
    "stage 640 480\n"
    "character 1 shape 10 10 110 60\n"
    "character 2 shape 40 0 80 300\n"
    "character 3 shape 0 100 200 150\n"
    "character 4 sound\n"
    "export 4 ui_click.wav\n"
    "frame\n"
    "  place 1 char 1\n"
    "  place 2 char 2 clip 3\n"
    "  place 3 char 3\n"
    "  sound 4\n"
    "  action\n"
    "    geturl \"FSCommand:StartSoundStream\" \"theme.aif true 0.75\"\n"
    "    push \"s\" 0 \"Sound\"\n    newobject\n    setvariable\n"
    "    push \"UI_CLICK.WAV\" 1 \"s\"\n    getvariable\n    push \"attachSound\"\n    callmethod\n    pop\n"
    "    push 0 \"s\"\n    getvariable\n    push \"start\"\n    callmethod\n    pop\n"
    "  end\n"
    "end\n";

class GameMovieTest : public drivertest::DriverTest {
 protected:
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart(zwDlPIXELFMTRGBA6Z24);
    camera_ = ZwCameraCreate();
    raster_ = ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA);
    ZwCameraSetRaster(camera_, raster_);
    ZwRGBA background{0, 0, 64, 255};
    ASSERT_NE(nullptr, ZwCameraClear(camera_, &background, zwCAMERACLEARIMAGE | zwCAMERACLEARZ));
    ASSERT_NE(nullptr, ZwCameraBeginUpdate(camera_));
    Zt2dOpen(camera_);  // as the program's start-up does
    TULM::Audio::AudioRecording::Clear();
    service_ = new VyxManager(TULM::Common::DefaultIAllocator::GetSingletonPtr(), VyxManagerOptions_s{});
    service_->RegisterSoundHandler(&sounds_);
    player_ = new W::UiMoviePlayer;
    gUnits = &units_;
    VyxAuxRender::SetStageDimensions(640.0f, 480.0f);
    render_ = InstallGameCallbacks(false, [](void*) -> const VyxRuTable* { return &gUnits->table; });
    render_->SetScreenViewport(camera_);
  }
  void TearDown() override {
    delete player_;  // gives the sound handles back through the game's slots
    EXPECT_EQ(0, g_NumActiveSounds);
    EXPECT_EQ(0, W::UiMoviePlayer::LiveBlocks());
    UninstallGameCallbacks(render_);
    gUnits = nullptr;
    delete service_;
    _zwDlSetRenderState(zwDlRSTEXTURERASTER, nullptr);
    ZwCameraEndUpdate(camera_);
    GXDrawDone();
    ZwRasterDestroy(raster_);
    ZwCameraDestroy(camera_);
    DriverTest::TearDown();
  }
  static GXColor Pixel(std::uint32_t x, std::uint32_t y) { return console::host::GXPeekEfbColor(x, y); }

  Units units_;
  TULM::Audio::UISoundInterface sounds_;
  VyxManager* service_ = nullptr;
  W::UiMoviePlayer* player_ = nullptr;
  VyxAuxRender* render_ = nullptr;
  ZwCamera* camera_ = nullptr;
  ZwRaster* raster_ = nullptr;
};

TEST_F(GameMovieTest, UnitsReachTheChipAndTheMaskCutsTheShapeUnderIt) {
  std::string error;
  ASSERT_TRUE(player_->AddDescription("base", kMovie, &error)) << error;
  player_->Load("base", "_level0");
  player_->Update(0);
  render_->Render(camera_);
  GXDrawDone();
  struct Case {
    std::uint32_t x, y;
    std::uint8_t r, g, b;
  } cases[] = {
      {20, 20, 255, 0, 0},    // the red bar
      {100, 55, 255, 0, 0},
      {60, 120, 0, 255, 0},   // the green bar inside the mask
      {45, 145, 0, 255, 0},
      {20, 120, 0, 0, 64},    // the green bar outside the mask: cut
      {120, 120, 0, 0, 64},
      {60, 200, 0, 0, 64},    // the mask itself draws no colour
      {300, 300, 0, 0, 64},
  };
  for (const Case& c : cases) {
    const GXColor p = Pixel(c.x, c.y);
    EXPECT_NEAR(c.r, p.r, 4) << c.x << "," << c.y;
    EXPECT_NEAR(c.g, p.g, 4) << c.x << "," << c.y;
    EXPECT_NEAR(c.b, p.b, 4) << c.x << "," << c.y;
  }
  EXPECT_EQ(0, VyxAuxRender::GetActiveMaskCount());
}

// A textured record on the chip: an 2 x 2 bitmap of four colours across a
// 40 x 40 quad, bound by its dictionary name.
TEST_F(GameMovieTest, TexturedRecordsSampleTheirBoundTexture) {
  ZwRaster* bitmap = ZwRasterCreate(2, 2, 32, zwDlRASTERTYPETEXTURE | (0x05 << 8));
  ASSERT_NE(nullptr, bitmap);
  const std::uint8_t rgba[16] = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
  // A linear lock: rows of stride bytes, each texel alpha, red, green, blue.
  std::uint8_t* texels = ZwRasterLock(bitmap, 0, zwDlLOCKWRITE);
  ASSERT_NE(nullptr, texels);
  for (int i = 0; i < 4; ++i) {
    std::uint8_t* t = texels + (i / 2) * bitmap->stride + (i % 2) * 4;
    t[0] = rgba[4 * i + 3], t[1] = rgba[4 * i], t[2] = rgba[4 * i + 1], t[3] = rgba[4 * i + 2];
  }
  ZwRasterUnlock(bitmap);
  ZwTexture* texture = ZwTextureCreate(bitmap);
  W::UiShapeFill fill;
  fill.kind = W::UiShapeFill::TexturedRect;
  fill.points = {300, 300, 340, 340};
  fill.textureId = 12;
  fill.textureWidth = fill.textureHeight = 2;
  fill.texels.assign(rgba, rgba + 16);
  std::vector<W::UiFillRecordDesc> records;
  std::string error;
  ASSERT_TRUE(W::TessellateUiShape({fill}, &records, &error)) << error;
  units_.bytes[0] = W::WriteUiFillRecords(records);
  VyxRuInfo& unit = units_.info[0];
  unit.m_ruFile.m_FillStyle.Initialize(units_.bytes[0].data(), static_cast<std::uint32_t>(units_.bytes[0].size()));
  struct Find {
    static ZwTexture* By(void* t, const char* name) {
      return std::string(name) == "12_frontend" ? static_cast<ZwTexture*>(t) : nullptr;
    }
  };
  VyxBindRenderingUnitTextures(unit, "frontend", &Find::By, texture);
  ASSERT_EQ(texture, unit.m_Textures[0]);
  // The UI pass's states: no culling, no depth test, nearest texels for exact colours.
  _zwDlSetRenderState(zwDlRSCULLMODE, reinterpret_cast<void*>(std::uintptr_t{1}));
  _zwDlSetRenderState(zwDlRSZTESTENABLE, nullptr);
  _zwDlSetRenderState(zwDlRSTEXTUREFILTER, reinterpret_cast<void*>(std::uintptr_t{1}));
  VyxMatrix identity;
  gVyxFuncs.pfnSetVertexMatrix(&identity);
  VyxCXForm cx;
  gVyxFuncs.pfnSetColourTransform(&cx);
  gVyxFuncs.pfnDrawRenderingUnit(&unit, VyxMaskRenderOperation_None);
  GXDrawDone();
  struct Case {
    std::uint32_t x, y;
    std::uint8_t r, g, b;
  } cases[] = {{305, 305, 255, 0, 0}, {338, 310, 0, 255, 0}, {310, 338, 0, 0, 255}, {335, 335, 255, 255, 255},
               {345, 320, 0, 0, 64}};  // outside the quad
  for (const Case& c : cases) {
    const GXColor p = Pixel(c.x, c.y);
    EXPECT_NEAR(c.r, p.r, 8) << c.x << "," << c.y;
    EXPECT_NEAR(c.g, p.g, 8) << c.x << "," << c.y;
    EXPECT_NEAR(c.b, p.b, 8) << c.x << "," << c.y;
  }
  _zwDlSetRenderState(zwDlRSTEXTURERASTER, nullptr);
  ZwTextureDestroy(texture);
}

TEST_F(GameMovieTest, TheUiPassIsQueuedIntoLayer15OfADrawList) {
  std::string error;
  ASSERT_TRUE(player_->AddDescription("base", kMovie, &error)) << error;
  player_->Load("base", "_level0");
  player_->Update(0);
  ASSERT_TRUE(TULM::ZpDisplayListOpenElementPool());
  TULM::ZpDisplayList* list = TULM::ZpDisplayListCreate(18, 4);
  ASSERT_NE(nullptr, list);
  EXPECT_FALSE(VyxAuxRender::QueueRender(nullptr, camera_));
  ASSERT_TRUE(VyxAuxRender::QueueRender(list, camera_));
  EXPECT_EQ(1, TULM::ZpDisplayListExecuteLayers(list, 0, 14));
  GXDrawDone();
  EXPECT_NEAR(64, Pixel(20, 20).b, 4);  // nothing drawn below layer 15
  EXPECT_EQ(1, TULM::ZpDisplayListExecuteLayer(list, VyxAuxRender::kDrawLayer));
  GXDrawDone();
  EXPECT_NEAR(255, Pixel(20, 20).r, 4);
  TULM::ZpDisplayListClear(list);
  TULM::ZpDisplayListDestroy(list);
  TULM::ZpDisplayListCloseElementPool();  // opened here: the fixture attaches no draw-list plug-in
}

TEST_F(GameMovieTest, FrameSoundsAndSoundStreamsReachTheAudioStandIn) {
  std::string error;
  ASSERT_TRUE(player_->AddDescription("base", kMovie, &error)) << error;
  // The service registers the command; the recording table's command slot is the tool's.
  gVyxFuncs.pfnCommand = [](const char* command, const char* parameters) {
    if (std::string(command) == "StartSoundStream") VyxCommandStartSoundStream(parameters);
  };
  player_->Load("base", "_level0");
  player_->Update(0);
  EXPECT_EQ(1, g_NumActiveSounds);
  using TULM::Audio::AudioOp;
  using TULM::Audio::AudioRecording;
  // The frame sound, then the script's Sound object.
  ASSERT_EQ(2u, AudioRecording::CountOf(AudioOp::SoundPlay));
  ASSERT_EQ(1u, AudioRecording::CountOf(AudioOp::StreamPlay));
  bool sound = false, stream = false;
  for (std::size_t i = 0; i < AudioRecording::Count(); ++i) {
    const auto& call = AudioRecording::At(i);
    if (call.op == AudioOp::SoundPlay) sound = sound || std::string(call.text) == "ui_click.emx";
    if (call.op == AudioOp::StreamPlay) {
      stream = std::string(call.text) == "audiostreams\\theme.exa";
      EXPECT_EQ(10u, call.value);  // priority
    }
  }
  EXPECT_TRUE(sound);
  EXPECT_TRUE(stream);
}

// A Sound object kept in _global outlives the movie that exported its sound:
// once that movie is unloaded (and its handle freed through the game's
// slot), starting the sound from another movie plays nothing.
TEST_F(GameMovieTest, ASoundWhoseExportingMovieIsUnloadedStartsNothing) {
  std::string error;
  ASSERT_TRUE(player_->AddDescription("library",
                                      "character 1 sound\nexport 1 ui_click.wav\nframe\n  action\n"
                                      "    push \"s\" 0 \"Sound\"\n    newobject\n    setvariable\n"
                                      "    push \"ui_click.wav\" 1 \"s\"\n    getvariable\n"
                                      "    push \"attachSound\"\n    callmethod\n    pop\n"
                                      "    push \"_global\"\n    getvariable\n    push \"keep\" \"s\"\n"
                                      "    getvariable\n    setmember\n    stop\n  end\nend\n",
                                      &error))
      << error;
  const std::string start =
      "frame\n  action\n    push 0 \"_global\"\n    getvariable\n    push \"keep\"\n    getmember\n"
      "    push \"start\"\n    callmethod\n    pop\n    stop\n  end\nend\n";
  ASSERT_TRUE(player_->AddDescription("caller", start, &error)) << error;
  ASSERT_TRUE(player_->AddDescription("again", start, &error)) << error;
  using TULM::Audio::AudioOp;
  using TULM::Audio::AudioRecording;
  player_->Load("library", "_level2");
  player_->Update(0);
  EXPECT_EQ(1, g_NumActiveSounds);
  player_->Load("caller", "_level1");
  player_->Update(0);
  EXPECT_EQ(1u, AudioRecording::CountOf(AudioOp::SoundPlay)) << "attached while its movie is loaded";
  player_->Load("", "_level2");
  player_->Update(0);
  EXPECT_EQ(0, g_NumActiveSounds) << "the library's handle went with it";
  AudioRecording::Clear();
  player_->Load("again", "_level3");
  player_->Update(0);
  EXPECT_EQ(0u, AudioRecording::CountOf(AudioOp::SoundPlay));
}

}  // namespace
