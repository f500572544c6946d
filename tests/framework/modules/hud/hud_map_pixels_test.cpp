// The HUD map element drawn through the graphics driver onto the software
// graphics chip: what its background passes leave in the frame buffer's
// colour and depth, which the map pass's clumps are tested against.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "console/gx.h"
#include "console/host.h"
#include "engine/core/camera.h"
#include "engine/core/raster.h"
#include "engine/core/texture.h"
#include "engine/core/toolkit_2d.h"
#include "engine/driver/dl_raster.h"
#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "engine/driver/mesh_fixture.h"
#include "framework/core/camera_helper.h"
#include "framework/core/event_handler.h"
#include "framework/core/graphics/display_list.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_map_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "writers/hud_writer.h"

namespace {

using namespace TULM::Modules::HUD;
namespace W = quillmoor::writers;

class HudMapPixelsTest : public drivertest::MeshTest {
 protected:
  void AttachPlugins() override {
    MeshTest::AttachPlugins();
    ASSERT_EQ(1, TULM::ZpDisplayListPluginAttach());
  }
  void SetUp() override {
    MeshTest::SetUp();
    PXD::CEventHandler::Open(PXD::CEventHandler::kFrameworkLinkPoolSize, PXD::CEventHandler::kFrameworkMsgPoolSize);
    manager_ = std::make_unique<HUDManager>();
    resources_ = std::make_unique<HUDResourceManager>(nullptr);
  }
  void TearDown() override {
    for (HudResourceData* t : trees_) resources_->FreeTree(t);
    resources_.reset();
    manager_.reset();
    for (ZpClump* c : clumps_) ZpClumpDestroy(c);
    MeshTest::TearDown();
  }
  // A square map of 96 x 64 pixels with no textures of its own.
  HUDMapElement* LoadMap() {
    W::HudElementDesc m;
    m.kind = KIND_MAP;
    m.name = "miniMap";
    m.mapRaster = {96, 64, 24};
    images_.push_back(W::WriteHud({{}, W::HudGroup("root", {m})}));
    HudResourceData* t = resources_->BuildTree(images_.back().data(), images_.back().size(), 9);
    if (t != nullptr) trees_.push_back(t);
    return HUDMapElement::FindElement("miniMap");
  }

  // An 8 x 8 mask, opaque within 3 texels of its centre, clear beyond.
  static ZwTexture* RoundMask() {
    ZwRaster* ring = ZwRasterCreate(8, 8, 32, zwDlRASTERTYPETEXTURE | (0x05 << 8));
    if (ring == nullptr) return nullptr;
    std::uint8_t* texels = ZwRasterLock(ring, 0, zwDlLOCKWRITE);
    if (texels == nullptr) return nullptr;
    for (int y = 0; y < 8; ++y)
      for (int x = 0; x < 8; ++x) {
        const float dx = static_cast<float>(x) + 0.5f - 4.0f, dy = static_cast<float>(y) + 0.5f - 4.0f;
        std::uint8_t* t = texels + y * ring->stride + x * 4;
        t[0] = dx * dx + dy * dy <= 9.0f ? 255 : 0;  // alpha, then red, green, blue
        t[1] = t[2] = t[3] = 255;
      }
    ZwRasterUnlock(ring);
    return ZwTextureCreate(ring);
  }

  std::unique_ptr<HUDManager> manager_;
  std::unique_ptr<HUDResourceManager> resources_;
  std::vector<std::vector<std::uint8_t>> images_;
  std::vector<HudResourceData*> trees_;
  std::vector<ZpClump*> clumps_;
};

// The depth the background pass leaves decides where the map pass's clumps
// show: none inside the mask (the clumps pass the depth test there), the
// near screen depth outside it (they fail). Without a mask texture the
// whole square is open; with a round mask the square's corners are closed.
TEST_F(HudMapPixelsTest, TheBackgroundWritesDepthOnlyWhereTheMaskLeavesTheMapOut) {
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  ZwCamera* screen = PXD::CameraHelper::CreateMainRasterCamera(320, 240, 0);
  ASSERT_NE(nullptr, screen);
  manager_->SetCurrentCamera(screen);
  ASSERT_EQ(1, Zt2dOpen(screen));
  map->m_bgColor[0] = 200, map->m_bgColor[1] = 40, map->m_bgColor[2] = 40, map->m_bgColor[3] = 255;
  map->m_borderTexture.color[3] = 0;  // a clear border: the background shows
  ZwTexture* mask = RoundMask();
  ASSERT_NE(nullptr, mask);
  // The map covers (32, 48) .. (128, 112) of the screen.
  struct Pixel {
    const char* what;
    std::uint32_t x, y;
    bool openWithoutMask, openWithMask;
  } pixels[] = {{"centre", 80, 80, true, true},
                {"top left corner of the square", 35, 51, true, false},
                {"bottom right corner of the square", 125, 109, true, false}};
  for (const bool masked : {false, true}) {
    map->m_maskTexture.tex = masked ? mask : nullptr;
    map->m_maskTexture.u = map->m_maskTexture.v = 0.0f;
    map->m_maskTexture.w = map->m_maskTexture.h = masked ? 1.0f : 0.0f;
    ZwRGBA black{0, 0, 0, 255};
    ZwCameraClear(screen, &black, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
    ASSERT_NE(nullptr, ZwCameraBeginUpdate(screen));
    map->DoRender({0.1f, 0.2f});
    ZwCameraEndUpdate(screen);
    GXDrawDone();
    const std::uint32_t cleared = console::host::GXPeekEfbDepth(10, 10);  // beside the map
    for (const Pixel& p : pixels) {
      const bool open = masked ? p.openWithMask : p.openWithoutMask;
      EXPECT_EQ(open, console::host::GXPeekEfbDepth(p.x, p.y) == cleared)
          << p.what << (masked ? " with the round mask" : " without a mask");
    }
    // Inside the mask the background colour shows through the clear border.
    const GXColor centre = console::host::GXPeekEfbColor(80, 80);
    EXPECT_NEAR(200, centre.r, 8) << masked;
    EXPECT_NEAR(40, centre.g, 8) << masked;
    EXPECT_NEAR(40, centre.b, 8) << masked;
  }
  map->m_maskTexture.tex = nullptr;
  ZwTextureDestroy(mask);
  Zt2dOpen(nullptr);
  manager_->SetCurrentCamera(nullptr);
  PXD::CameraHelper::Destroy(screen);
}


// One clump of street geometry, a grey floor wider than the map camera sees,
// 10 units below it: its pixels fill the square map without a mask, and stay
// inside the circle of a round one.
TEST_F(HudMapPixelsTest, TheClumpShowsInsideTheMaskOnly) {
  writers::ModelObjects& model = Build(
      "flags prelit\n"
      "material \"m\" 255 255 255 255\n"
      "vertex -100 -10 -100 colour 128 128 128 255\nvertex 100 -10 -100 colour 128 128 128 255\n"
      "vertex -100 -10 100 colour 128 128 128 255\nvertex 100 -10 100 colour 128 128 128 255\n"
      "mesh \"m\" 0 1 2\nmesh \"m\" 1 3 2\n");
  ZpClump* clump = ZpClumpCreate();
  ZwFrame* frame = ZwFrameCreate();
  ZwFrameSetIdentity(frame);
  ZpClumpSetFrame(clump, frame);
  ZpAtomic* atomic = ZpAtomicCreate();
  ZpAtomicSetFrame(atomic, frame);
  ZpAtomicSetGeometry(atomic, model.geometry, 0);
  _zpClumpAddAtomic(clump, atomic);
  clumps_.push_back(clump);
  HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  ASSERT_TRUE(map->AddClump(clump, MINIMAPFLOOR_EXTERIOR));
  map->m_currentFloor = MINIMAPFLOOR_EXTERIOR;
  ZwCamera* screen = PXD::CameraHelper::CreateMainRasterCamera(320, 240, 0);
  ASSERT_NE(nullptr, screen);
  manager_->SetCurrentCamera(screen);
  ASSERT_EQ(1, Zt2dOpen(screen));
  map->m_bgColor[0] = 200, map->m_bgColor[1] = 40, map->m_bgColor[2] = 40, map->m_bgColor[3] = 255;
  map->m_borderTexture.color[3] = 0;
  ZwTexture* mask = RoundMask();
  ASSERT_NE(nullptr, mask);
  auto grey = [](GXColor c) { return c.r > 100 && c.r < 160 && c.g > 100 && c.g < 160; };
  for (const bool masked : {false, true}) {
    map->m_maskTexture.tex = masked ? mask : nullptr;
    map->m_maskTexture.w = map->m_maskTexture.h = masked ? 1.0f : 0.0f;
    ZwRGBA black{0, 0, 0, 255};
    ZwCameraClear(screen, &black, zwCAMERACLEARIMAGE | zwCAMERACLEARZ);
    ASSERT_NE(nullptr, ZwCameraBeginUpdate(screen));
    map->DoRender({0.1f, 0.2f});
    ZwCameraEndUpdate(screen);
    GXDrawDone();
    EXPECT_EQ(1u, map->m_clumpsDrawn);
    map->m_clumpsDrawn = 0;
    EXPECT_TRUE(grey(console::host::GXPeekEfbColor(80, 80))) << "centre, masked " << masked;
    EXPECT_EQ(!masked, grey(console::host::GXPeekEfbColor(35, 51))) << "corner, masked " << masked;
    EXPECT_FALSE(grey(console::host::GXPeekEfbColor(10, 10))) << "beside the map, masked " << masked;
  }
  map->m_maskTexture.tex = nullptr;
  map->RemoveClump(clump, MINIMAPFLOOR_EXTERIOR);
  ZwTextureDestroy(mask);
  Zt2dOpen(nullptr);
  manager_->SetCurrentCamera(nullptr);
  PXD::CameraHelper::Destroy(screen);
}

}  // namespace
