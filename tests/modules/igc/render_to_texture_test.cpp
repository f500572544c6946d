// The family picture on the display device: what init builds from the first
// player (and keeps when there is none), the two passes queued on every
// render message but drawing only once m_render is set, the texture camera's
// white picture copied into the texture with the copy-clear setting given
// back, a second init that releases what the first made, and the look-at
// matrix with its fall-backs.
#include "modules/igc/render_to_texture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include "console/gx.h"
#include "console/gx_fixture.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/driver/dl_raster.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/display_list.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/message_test_support.h"
#include "framework/core/render.h"
#include "writers/attribute_packet_writer.h"

#include "../../engine/driver/driver_fixture.h"

namespace {

using TULM::Modules::RenderToTexture;
namespace F = TULM::Framework;

// An entity standing for the player's model; it counts show and hide.
class ModelEntity : public F::Entity {
 public:
  explicit ModelEntity(const PXD::CAttributePacket& packet) : Entity(packet, kDefaultLinkPriority) {}
  // Only counts: init must call show and hide equally often, or the player would be left in the
  // wrong state.
  void ShowModel() override { ++shows; }
  void HideModel() override { ++hides; }
  int shows = 0, hides = 0;
};

// The player manager's entry, answering for its entity.
class PlayerEntry : public F::BasePlayer {
 public:
  explicit PlayerEntry(F::Entity* entity) : BasePlayer(nullptr, 0), m_entity(entity) {}
  // Answers for the entity's class id and passes every other id to the base class; without an
  // entity it falls through as well.
  bool QueryInterface(std::uint32_t id, void*& out) override {
    if (id == F::Entity::kClassId && m_entity != nullptr) {
      out = m_entity;
      return true;
    }
    return BasePlayer::QueryInterface(id, out);
  }

 private:
  // Not owned: the fixture deletes the entity itself after this entry has gone.
  F::Entity* m_entity;
};

// Holds a main camera with its own display list, a picture, and, only after MakePlayer, a first
// player whose model can be cloned.
class FamilyPicture : public drivertest::DriverTest {
 protected:
  void AttachPlugins() override { ASSERT_EQ(1, TULM::ZpDisplayListPluginAttach()); }
  void SetUp() override {
    DriverTest::SetUp();
    OpenAndStart();
    msgtest::OpenRegistry();
    PXD::MainLoop::Render::Open();
    camera = ZwCameraCreate();
    ZwCameraSetRaster(camera, ZwRasterCreate(640, 480, 0, zwDlRASTERTYPECAMERA));
    ZwCameraSetZRaster(camera, ZwRasterCreate(640, 480, 0, zwDlRASTERTYPEZBUFFER));
    frame = ZwFrameCreate();
    // An identity frame leaves the camera at the origin, looking along +z, so a quad at z = 3 is
    // in view and one at z = -3 is behind it.
    _zwMatrixSetIdentity(ZwFrameGetMatrix(frame));
    ZwCameraSetFrame(camera, frame);
    list = TULM::ZpShaderCreateDisplayList();
    TULM::ZpDisplayListSetCameraDisplayList(camera, list);
    PXD::MainLoop::Render::SetCamera(camera);
    // Made last, after the message registry and the render loop are open, because the picture is
    // called on the render message.
    picture = std::make_unique<RenderToTexture>();
  }
  void TearDown() override {
    // The picture goes first, while the camera, the list and the player it worked with still
    // exist. The player manager then goes before the entry registered in it.
    picture.reset();
    players.reset();
    entry.reset();
    if (player != nullptr) {
      // The model is taken off the entity before the delete, so that it is destroyed exactly once,
      // by the call below.
      player->SetClump(nullptr);
      delete player;
    }
    if (model != nullptr) ZpClumpDestroy(model);
    TULM::ZpDisplayListClear(list);
    TULM::ZpDisplayListSetCameraDisplayList(camera, nullptr);
    TULM::ZpDisplayListDestroy(list);
    // Both rasters are fetched while the camera can still be asked for them; they are destroyed
    // separately after it.
    ZwRaster* image = ZwCameraGetRaster(camera);
    ZwRaster* depth = ZwCameraGetZRaster(camera);
    // The frame is detached first, so that the camera no longer refers to it when the two are
    // destroyed in turn.
    ZwCameraSetFrame(camera, nullptr);
    ZwCameraDestroy(camera);
    ZwRasterDestroy(image);
    ZwRasterDestroy(depth);
    ZwFrameDestroy(frame);
    PXD::MainLoop::Render::Close();
    DriverTest::TearDown();
  }
  // The first player: an entity with a model of one frame and no atomics.
  void MakePlayer() {
    const std::vector<std::uint8_t> bytes = quillmoor::writers::ChunkedPacketWriter("Entity").Finish();
    // Kept in a member, so the memory the packet is bound to lives as long as the entity built
    // from it.
    packetBytes = bytes;
    PXD::CAttributePacket packet;
    ASSERT_TRUE(packet.Bind(packetBytes.data(), packetBytes.size()));
    player = new ModelEntity(packet);
    model = ZpClumpCreate();
    ZpClumpSetFrame(model, ZwFrameCreate());
    player->SetClump(model);
    players = std::make_unique<F::PlayerManager>(4);
    entry = std::make_unique<PlayerEntry>(player);
    ASSERT_EQ(0, players->RegisterPlayer(entry.get(), 0));
  }
  // One frame of the render pass: the render message, then the camera's list.
  void RenderFrame() {
    // The message only queues the passes; nothing is drawn until the list is executed between
    // BeginUpdate and EndUpdate.
    PXD::CMsg msg(PXD::iMsgDoRender, camera);
    PXD::SendMsg(msg);
    ZwCameraBeginUpdate(camera);
    // The player layer runs before the others, so the texture is filled before the picture pass
    // draws with it.
    TULM::ZpDisplayListExecuteLayer(list, RenderToTexture::kPlayerPassLayer);
    TULM::ZpDisplayListExecuteLayers(list, 0, 15);
    // Emptied every frame, or the next one would run these passes again beside its own.
    TULM::ZpDisplayListClear(list);
    ZwCameraEndUpdate(camera);
  }
  GXColor TextureTexel(std::uint32_t x, std::uint32_t y) {
    // GX textures are stored in small tiles, not row by row, so a texel cannot be indexed
    // directly. A texture object is laid over the raster's memory and the console layer's decoder
    // finds the texel.
    ZwDlRasterExt* ext = _zwDlRasterGetExtension(picture->m_pTexture->raster);
    GXTexObj obj;
    GXInitTexObj(&obj, ext->texels, 512, 512, static_cast<GXTexFmt>(ext->gxFormat), GX_CLAMP, GX_CLAMP, FALSE);
    return console::host::GXDecodeTexel(&obj, x, y);
  }
  // Two columns, each bottom corner before top: left at x = -1, then right at x = 1. At z = -3 the
  // quad is behind the main camera, which is enough for tests that look only at counts, objects or
  // the texture.
  const ZwV3d c0{-1, 0, -3}, c1{-1, 1, -3}, c2{1, 0, -3}, c3{1, 1, -3};

  ZwCamera* camera = nullptr;
  ZwFrame* frame = nullptr;
  TULM::ZpDisplayList* list = nullptr;
  std::vector<std::uint8_t> packetBytes;
  ModelEntity* player = nullptr;
  ZpClump* model = nullptr;
  std::unique_ptr<F::PlayerManager> players;
  std::unique_ptr<PlayerEntry> entry;
  std::unique_ptr<RenderToTexture> picture;
};

TEST_F(FamilyPicture, WithoutAPlayerOnlyTheCornersAreKeptAndThePassesStayIdle) {
  picture->init(nullptr, c0, c1, c2, c3);
  EXPECT_EQ(picture->m_vCorners[1].y, 1.0f);
  EXPECT_EQ(picture->m_pCamera, nullptr);
  EXPECT_EQ(picture->m_clonedPlayerClump, nullptr);
  EXPECT_EQ(picture->m_pTexture, nullptr);
  // Even with drawing switched on, the passes count nothing, because there is no texture camera,
  // clone or texture to work with.
  picture->m_render = 1;
  RenderFrame();
  // The main camera is taken from the render message, so it is known even though init built
  // nothing.
  EXPECT_EQ(picture->m_pMainCamera, camera);
  EXPECT_EQ(picture->GetPlayerPasses(), 0u);
  EXPECT_EQ(picture->GetPicturePasses(), 0u);
}

TEST_F(FamilyPicture, BeforeRenderIsSetThePassesAreQueuedEveryFrameButDrawNothing) {
  MakePlayer();
  picture->init(nullptr, c0, c1, c2, c3);
  ASSERT_NE(picture->m_clonedPlayerClump, nullptr);
  EXPECT_NE(picture->m_clonedPlayerClump, model) << "a clone, not the player's model";
  ASSERT_NE(picture->m_pCamera, nullptr);
  ASSERT_NE(picture->m_pTexture, nullptr);
  EXPECT_EQ(picture->m_pTexture->raster->width, 512);
  EXPECT_EQ(ZwCameraGetRaster(picture->m_pCamera)->height, 512);
  EXPECT_EQ(ZwCameraGetZRaster(picture->m_pCamera)->cType, zwDlRASTERTYPEZBUFFER);
  // One show and one hide for each init, so the player's model ends up hidden again.
  EXPECT_EQ(player->shows, 1);
  EXPECT_EQ(player->hides, 1);
  const unsigned int freeBefore = TULM::ZpDisplayListGetNumFreeElements();
  // Sent by hand rather than through RenderFrame, so that the queued elements can be counted
  // before the list is cleared: the pool has two fewer free, one for each pass.
  PXD::CMsg msg(PXD::iMsgDoRender, camera);
  PXD::SendMsg(msg);
  EXPECT_EQ(TULM::ZpDisplayListGetNumFreeElements(), freeBefore - 2) << "both passes queued";
  TULM::ZpDisplayListClear(list);
  RenderFrame();
  EXPECT_EQ(picture->GetPlayerPasses(), 0u);
  EXPECT_EQ(picture->GetPicturePasses(), 0u);
}

TEST_F(FamilyPicture, ThePlayerPassCopiesItsWhitePictureIntoTheTextureAndGivesTheSettingsBack) {
  MakePlayer();
  picture->init(nullptr, c0, c1, c2, c3);
  ASSERT_NE(picture->m_pTexture, nullptr);
  ZwDlRasterExt* ext = _zwDlRasterGetExtension(picture->m_pTexture->raster);
  // Zeroed first, so that white texels can come only from the pass. The texture has 512 by 512
  // texels of two bytes each.
  std::memset(ext->texels, 0, 512 * 512 * 2);
  picture->m_render = 1;
  // A known value to compare with afterwards, since the pass changes this setting for its copy.
  ZwGameCubeSetCopyClear(0);
  RenderFrame();
  EXPECT_EQ(picture->GetPlayerPasses(), 1u);
  EXPECT_EQ(picture->GetPicturePasses(), 1u);
  // Two opposite corners and a point between them, so a copy that covers only part of the texture
  // fails.
  for (auto [x, y] : {std::pair{0u, 0u}, std::pair{511u, 511u}, std::pair{256u, 100u}}) {
    const GXColor t = TextureTexel(x, y);
    EXPECT_EQ(t.r, 255) << x << "," << y;
    EXPECT_EQ(t.g, 255) << x << "," << y;
    EXPECT_EQ(t.b, 255) << x << "," << y;
  }
  EXPECT_EQ(ZwGameCubeGetCopyClear(), 0) << "the copy-clear setting is given back";
  EXPECT_EQ(PXD::MainLoop::Render::GetCamera(), camera) << "the main camera renders again";
  RenderFrame();
  EXPECT_EQ(picture->GetPlayerPasses(), 2u) << "refreshed every frame";
}

TEST_F(FamilyPicture, ThePictureIsDrawnTintedOnItsQuadAndZeroCornersDrawNothing) {
  MakePlayer();
  // In front of the main camera, which looks along +z from the origin.
  picture->init(nullptr, {-1, -1, 3}, {-1, 1, 3}, {1, -1, 3}, {1, 1, 3});
  picture->m_render = 1;
  ZwRGBA black{0, 0, 0, 255};
  ZwCameraClear(camera, &black, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
  RenderFrame();
  // Waits until the graphics processor has finished, so that the pixel read next is the final one.
  GXDrawDone();
  const GXColor centre = console::host::GXPeekEfbColor(320, 240);
  // White times the tint: 0.42 * 255 is about 107, 0.34 * 255 about 87 and 0.2745 * 255 about 70,
  // with 6 either way for rounding.
  EXPECT_NEAR(centre.r, 0.42 * 255, 6) << "the white picture times the tint";
  EXPECT_NEAR(centre.g, 0.34 * 255, 6);
  EXPECT_NEAR(centre.b, 0.2745 * 255, 6);
  const ZwV3d zero{0, 0, 0};
  // With all four corners at one point the quad has no area, so it covers no pixel.
  picture->init(nullptr, zero, zero, zero, zero);
  picture->m_render = 1;
  ZwCameraClear(camera, &black, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
  RenderFrame();
  GXDrawDone();
  // One pass from the first frame and one from this one: the count carries on across a second
  // init.
  EXPECT_EQ(picture->GetPicturePasses(), 2u) << "the degenerate quad is still a pass";
  const GXColor none = console::host::GXPeekEfbColor(320, 240);
  // Compared with the earlier red of about 107, not with black, because the player pass can leave
  // its own clear colour in the frame buffer.
  EXPECT_GT(std::abs(static_cast<int>(none.r) - static_cast<int>(centre.r)), 20) << "no picture at the centre";
}

// The picture on a quad leaning away from the main camera (its top corners
// further off) against a reviewed picture (UPDATE_GOLDENS=1 rewrites it): the
// texture camera's white clear, tinted, fills the quad between the four
// corners in the caller's order. The player pass leaves its clear in the
// shared frame buffer, so the main picture is cleared after it, as the
// scene's own drawing covers it in the game.
TEST_F(FamilyPicture, TheQuadMatchesItsReviewedPicture) {
  MakePlayer();
  // The far corners also lie closer together: x / z is 1.2 / 3 = 0.4 at the bottom and 0.8 / 4 =
  // 0.2 at the top, so the quad appears half as wide at its top edge.
  picture->init(nullptr, {-1.2f, -0.8f, 3.0f}, {-0.8f, 0.9f, 4.0f}, {1.2f, -0.8f, 3.0f}, {0.8f, 0.9f, 4.0f});
  picture->m_render = 1;
  PXD::CMsg msg(PXD::iMsgDoRender, camera);
  PXD::SendMsg(msg);
  ZwCameraBeginUpdate(camera);
  // The layers are run one by one instead of through RenderFrame, because the clear has to fall
  // between the two passes.
  TULM::ZpDisplayListExecuteLayer(list, RenderToTexture::kPlayerPassLayer);
  ZwRGBA dark{24, 32, 72, 255};
  ZwCameraClear(camera, &dark, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
  TULM::ZpDisplayListExecuteLayer(list, RenderToTexture::kPicturePassLayer);
  TULM::ZpDisplayListClear(list);
  ZwCameraEndUpdate(camera);
  EXPECT_EQ(picture->GetPicturePasses(), 1u);
  GXDrawDone();
  gxtest::ExpectGolden("family_picture", 640, 480,
                       std::filesystem::path(QUILLMOOR_SOURCE_DIR) / "tests/modules/igc/golden");
}

TEST_F(FamilyPicture, ASecondInitReleasesWhatTheFirstMade) {
  MakePlayer();
  picture->init(nullptr, c0, c1, c2, c3);
  // Counted after the first init, so the figure already includes one complete picture; the second
  // init must free as much as it allocates to match it.
  const std::size_t live = drivertest::LiveBlocks().size();
  // The corners in reverse order, so corner 0 moves from x = -1 to x = 1 and shows that the new
  // ones were taken.
  picture->init(nullptr, c3, c2, c1, c0);
  EXPECT_EQ(drivertest::LiveBlocks().size(), live) << "nothing of the first picture is left behind";
  EXPECT_EQ(picture->m_vCorners[0].x, c3.x);
  EXPECT_EQ(player->shows, 2);
  EXPECT_EQ(player->hides, 2);
}

TEST_F(FamilyPicture, ADestroyedPictureIsNoLongerCalledOnTheRenderMessage) {
  MakePlayer();
  picture->init(nullptr, c0, c1, c2, c3);
  picture->m_render = 1;
  picture.reset();
  const unsigned int freeBefore = TULM::ZpDisplayListGetNumFreeElements();
  PXD::CMsg msg(PXD::iMsgDoRender, camera);
  PXD::SendMsg(msg);
  // An unchanged count means that nothing was queued on behalf of the destroyed picture.
  EXPECT_EQ(TULM::ZpDisplayListGetNumFreeElements(), freeBefore);
}

TEST_F(FamilyPicture, APictureDestroyedAfterItsPassesWereQueuedIsSkippedByThem) {
  MakePlayer();
  picture->init(nullptr, c0, c1, c2, c3);
  picture->m_render = 1;
  PXD::CMsg msg(PXD::iMsgDoRender, camera);
  PXD::SendMsg(msg);
  // The list still holds both passes queued for this picture. Running them must not touch the
  // freed object, and both calls must still return 1.
  picture.reset();
  ZwCameraBeginUpdate(camera);
  EXPECT_EQ(1, TULM::ZpDisplayListExecuteLayer(list, RenderToTexture::kPlayerPassLayer));
  EXPECT_EQ(1, TULM::ZpDisplayListExecuteLayers(list, 0, 15));
  TULM::ZpDisplayListClear(list);
  ZwCameraEndUpdate(camera);
  EXPECT_EQ(PXD::MainLoop::Render::GetCamera(), camera);
}

TEST_F(FamilyPicture, ACameraWithoutAListGetsNoPass) {
  const unsigned int freeBefore = TULM::ZpDisplayListGetNumFreeElements();
  // Only the link to the camera is removed; the list itself stays alive and is attached again
  // before the check, as the other code of the fixture expects.
  TULM::ZpDisplayListSetCameraDisplayList(camera, nullptr);
  PXD::CMsg msg(PXD::iMsgDoRender, camera);
  PXD::SendMsg(msg);
  TULM::ZpDisplayListSetCameraDisplayList(camera, list);
  EXPECT_EQ(TULM::ZpDisplayListGetNumFreeElements(), freeBefore);
}

TEST(FamilyPictureLookAt, RowsAreRightUpAndForwardWithFallBacks) {
  struct Case {
    const char* what;
    float back[4];
    float up[4];
    float right[3];
  };
  const Case cases[] = {
      {"along z", {0, 0, 5, 0}, {0, 1, 0, 0}, {-1, 0, 0}},
      {"no direction", {0, 0, 0, 0}, {0, 1, 0, 0}, {1, 0, 0}},
      {"back along up", {0, 2, 0, 0}, {0, 1, 0, 0}, {1, 0, 0}},
  };
  for (Case c : cases) {
    float m[4][4] = {};
    RenderToTexture::computeLookAtMatrix(m, c.up, c.back);
    for (int k = 0; k < 3; ++k) EXPECT_FLOAT_EQ(m[0][k], c.right[k]) << c.what;
    EXPECT_FLOAT_EQ(m[0][3], 0.0f) << c.what;
  }
  float m[4][4] = {};
  float up[4] = {0, 1, 0, 0};
  float back[4] = {0.1f, 0.09f, 0.25f, 0};
  RenderToTexture::computeLookAtMatrix(m, up, back);
  // About 0.284, so row 2 should begin with about -0.352 and end its direction with about -0.881.
  const float len = std::sqrt(0.1f * 0.1f + 0.09f * 0.09f + 0.25f * 0.25f);
  EXPECT_NEAR(m[2][0], -0.1f / len, 1e-6f) << "row 2 looks at the target";
  EXPECT_NEAR(m[2][2], -0.25f / len, 1e-6f);
  // Rows 0 and 1 must be perpendicular even though the up vector passed in is not perpendicular to
  // back.
  const float dot01 = m[0][0] * m[1][0] + m[0][1] * m[1][1] + m[0][2] * m[1][2];
  EXPECT_NEAR(dot01, 0.0f, 1e-6f);
  EXPECT_GT(m[1][1], 0.0f) << "up stays up";
}

}  // namespace
