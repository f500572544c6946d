// Coronas, lens-flare elements, lights and screen effects made from
// sequences the writer builds, seen through a camera on the software chip:
// the load-time checks, which corona a flare attaches to, where a corona
// lands on screen and when it draws, its occlusion sample against the depth
// buffer, flares along the line through the centre, the light's ramp, and
// the screen kinds' requests, bars, burn, overrides and refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "console/gx.h"
#include "console/host.h"
#include "effects/core/effect_type.h"
#include "effects/core/sequencer.h"
#include "effects/core/variables.h"
#include "effects/core/vfx_manager.h"
#include "effects/glue/game_glue.h"
#include "effects/gx/render_glue.h"
#include "effects/gx/screen_post.h"
#include "effects/types/corona.h"
#include "effects/types/corona_occlusion.h"
#include "effects/types/light_effect.h"
#include "effects/types/light_format.h"
#include "effects/types/screen_effect.h"
#include "engine/core/camera.h"
#include "engine/core/frame.h"
#include "engine/core/image.h"
#include "engine/core/light.h"
#include "engine/core/raster.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/itxd_resource_manager.h"
#include "framework/core/logic.h"
#include "framework/core/tex_dictionary_manager.h"
#include "writers/attribute_packet_writer.h"
#include "writers/display_setup.h"
#include "writers/light_block_writer.h"
#include "writers/vfx_sequence_writer.h"
#include "writers/vfx_texture_writer.h"

namespace {

using namespace TULM::Fulgor;
namespace W = quillmoor::writers;
namespace LF = TULM::Fulgor::LightFormat;

// Shared by the texture dictionary and the first word of the ids that Load gives its sequences, so
// both lie in one scope; change them together.
constexpr std::uint32_t kScope = 0x7EC2;

// A display, a camera, a texture dictionary and the effect system, set up afresh for each test. A
// test usually goes Load, Spawn, Step, then Begin, a Render call and End, and reads pixels with
// At. Load and Spawn keep what they make in images and handles, so TearDown can release it in the
// right order.
class LightEffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    quillmoor::tools::DisplaySetup::Options options;
    options.attach = &TULM::Framework::TULMTexturePlugin_Attach;
    options.camera = true;
    display = std::make_unique<quillmoor::tools::DisplaySetup>(options);
    ASSERT_TRUE(display->Ok());
    camera = display->Camera();
    // At (0, 0, -10) looking along +z, y up.
    frame = ZwFrameCreate();
    ZwMatrix m;
    std::memset(static_cast<void*>(&m), 0, sizeof m);
    // With this basis positive x lands on the left half of the screen, which the expected places
    // of coronas and flares rely on.
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {0, 0, -10};
    ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
    ZwCameraSetFrame(camera, frame);
    // Half extents at distance 1, in the 4:3 shape of the 640 by 480 screen. At the origin, 10
    // units ahead, the view reaches 5 units to each side and 3.75 up and down.
    const ZwV2d window{0.5f, 0.375f};
    ZwCameraSetViewWindow(camera, &window);
    ZwCameraSetNearClipPlane(camera, 0.5f);
    ZwCameraSetFarClipPlane(camera, 200.0f);
    PXD::CEventHandler::Open(256, 256);
    PXD::MainLoop::Logic::Open();
    textures = W::WriteEffectTextures("test_vfx");
    dict = TULM::ITXDResourceManager::LoadITXD(kScope, textures.data(), textures.size(), false);
    ASSERT_NE(dict, nullptr);
    TEffectType::ResetRegistry();
    VFXManager_Init(nullptr);
    TEffectType::InitAllEffectModules();
    VFXManager_Open();
    render_contexts.Clear();
    // The main camera is global state, so TearDown sets it back to null before this camera goes
    // away.
    SFX_SetMainCamera(camera);
    ctx = RenderCtx{};
    ctx.pCamera = camera;
    // Matches the player number 0 that Begin and End pass to the callbacks.
    ctx.playerID = 0;
  }
  void TearDown() override {
    // The dictionary's texels go with the test: leave no stage sampling them.
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetNumTexGens(0);
    GXSetNumIndStages(0);
    // Waits for the chip to finish whatever still reads the texels before anything below frees
    // them.
    GXDrawDone();
    SFX_SetMainCamera(nullptr);
    // Handles, then inits, then the bytes the inits were loaded from: each is dropped while what
    // it was made from still exists.
    handles.clear();
    for (auto& i : images) VFXManager::UnloadInit(i.second);
    images.clear();
    VFXManager_Shutdown();
    TEffectType::ResetRegistry();
    // Comes after the manager is shut down, because effects hold textures from the dictionary. It
    // is null if SetUp stopped before or at loading it.
    if (dict != nullptr) TULM::ITXDResourceManager::UnLoadITXD(dict);
    PXD::MainLoop::Logic::Close();
    // The camera lets go of the frame before the frame is destroyed, and the display that supplied
    // the camera goes last.
    ZwCameraSetFrame(camera, nullptr);
    ZwFrameDestroy(frame);
    display.reset();
  }

  // The sequence of a text description ("sequence" line added).
  TSFXSequencerInit* Load(const std::string& events) {
    W::VFXSequenceDesc d;
    std::string error;
    // The number of images so far makes each name different: lights0, then lights1. The events
    // text may hold several event blocks, each ending in a newline if another follows.
    const std::string text = "sequence lights" + std::to_string(images.size()) + "\nflags 0x4\nlifetime 100\n" + events;
    if (!W::ParseVFXSequenceDescription(text, &d, &error)) {
      ADD_FAILURE() << error;
      return nullptr;
    }
    auto bytes = std::make_unique<std::vector<std::uint8_t>>(W::WriteVFXSequence(d));
    TULM::Common::guid128_t id{};
    id.m_data[0] = kScope;
    // Grows with images, which does not shrink during a test, so ids stay distinct.
    id.m_data[1] = static_cast<std::uint32_t>(images.size());
    TSFXSequencerInit* init = VFXManager::LoadInit(bytes->data(), static_cast<std::uint32_t>(bytes->size()), &id);
    images.emplace_back(std::move(bytes), init);
    return init;
  }
  TFXSequencer* Spawn(TSFXSequencerInit* init, float x = 0, float y = 0, float z = 0, unsigned location = 0,
                      const VFXParent& parent = kSFXOwnerID_None) {
    // Passes a failed Load on as null, and Effect does the same with a null sequence, so a bad
    // description ends in a test's own check and not in a crash here.
    if (init == nullptr) return nullptr;
    float m[4][4];
    Mat44Identity(m);
    // The translation sits in row 3 of the matrix, after the three axis rows.
    m[3][0] = x;
    m[3][1] = y;
    m[3][2] = z;
    handles.push_back(std::make_unique<VFXHandle>(Create_FromInit(init, m, location, 0, parent)));
    return static_cast<TFXSequencer*>(handles.back()->Get());
  }
  static void Step(float dt, int n = 1) {
    for (int k = 0; k < n; ++k) {
      // Puts hiddenTicks back to 0 before each step, since many steps run here with no frame drawn
      // between them and the count must not build up.
      for (TFXSequencer* s = TFXSequencer::pList; s != nullptr; s = s->pNext) s->hiddenTicks = 0;
      TEffectType::SimulateAll(dt);
      TFXSequencer::SimulateAll(dt, false);
    }
  }
  template <class T>
  static T* Effect(TFXSequencer* s, int event) {
    // Null covers both no sequence and an event whose effect was refused, which the refusal tests
    // look for. The cast is unchecked, so T has to fit the event's type code.
    return s != nullptr ? static_cast<T*>(s->Events()[event].pEffectInstance) : nullptr;
  }

  // Opens the camera's drawing on a cleared black frame.
  void Begin() {
    ZwRGBA black{0, 0, 0, 0};
    ZwCameraClear(camera, &black, 3);
    ZwCameraBeginUpdate(camera);
    // The effect callbacks sit inside the camera's update: this one follows its beginning, and the
    // one in End comes before it closes.
    VFX_First_CallBack(0, &ctx);
  }
  void End() {
    VFX_Last_CallBack(0, &ctx);
    ZwCameraEndUpdate(camera);
    // Drawing is queued, so pixels can be trusted after this wait and not before it.
    GXDrawDone();
  }
  static GXColor At(std::uint32_t x, std::uint32_t y) {
    GXDrawDone();
    return console::host::GXPeekEfbColor(x, y);
  }
  // A screen-space rectangle written at depth `depth` (0 near .. 1 far).
  static void Fill(float x0, float y0, float x1, float y1, GXColor c, float depth) {
    BeginScreenSpace(nullptr);
    // The comparison passes whatever is already there and depth is written, so the rectangle sets
    // the scene's depth even over something nearer. Blending is off for the same reason: the
    // colour replaces what was drawn.
    GXSetZMode(1, GX_ALWAYS, 1);
    GXSetBlendMode(GX_BM_NONE, GX_BL_ONE, GX_BL_ZERO, GX_LO_CLEAR);
    GXSetColorUpdate(1);
    GXSetAlphaUpdate(1);
    GXSetNumIndStages(0);
    GXSetNumChans(1);
    GXSetChanCtrl(GX_COLOR0A0, 0, GX_SRC_REG, GX_SRC_REG, 0, GX_DF_NONE, GX_AF_NONE);
    GXSetChanMatColor(GX_COLOR0A0, c);
    GXSetNumTexGens(0);
    GXSetNumTevStages(1);
    GXSetTevOrder(GX_TEVSTAGE0, GX_TEXCOORD_NULL, GX_TEXMAP_NULL, GX_COLOR0A0);
    GXSetTevOp(GX_TEVSTAGE0, GX_PASSCLR);
    GXSetTevDirect(GX_TEVSTAGE0);
    GXClearVtxDesc();
    GXSetVtxDesc(GX_VA_POS, GX_DIRECT);
    GXSetVtxAttrFmt(GX_VTXFMT7, GX_VA_POS, GX_POS_XYZ, GX_F32, 0);
    GXBegin(GX_TRIANGLESTRIP, GX_VTXFMT7, 4);
    // Screen space here runs the other way from depth: 0, the nearest, becomes z = 1 and the
    // farthest becomes z = 0.
    const float z = 1.0f - depth;
    GXPosition3f32(x0, y0, z);
    GXPosition3f32(x1, y0, z);
    GXPosition3f32(x0, y1, z);
    GXPosition3f32(x1, y1, z);
    GXEnd();
    EndScreenSpace(nullptr);
    // The calls above set the chip directly, behind the back of the state cache. Without the flush
    // a later cached setting could be skipped as already in force.
    Flush_ZwDlStateCache();
  }

  std::unique_ptr<quillmoor::tools::DisplaySetup> display;
  ZwCamera* camera = nullptr;
  ZwFrame* frame = nullptr;
  RenderCtx ctx{};
  // The dictionary is loaded from this buffer, so it is kept as a member for as long as dict is in
  // use.
  std::vector<std::uint8_t> textures;
  TULM::Framework::TextureDictionaryRecord* dict = nullptr;
  // Each sequence's bytes beside the init loaded from them.
  std::vector<std::pair<std::unique_ptr<std::vector<std::uint8_t>>, TSFXSequencerInit*>> images;
  std::vector<std::unique_ptr<VFXHandle>> handles;
};

// A plain corona without the occlusion flag. It ends in a newline so that tests can join it to
// other event blocks.
const char* const kCorona = "event 0\n  type .flc 2\n  flc textureName spot\n  flc radius 0.5\n";

TEST_F(LightEffectsTest, TheTypesAreRegisteredAndTheirBlocksCheckedAtLoad) {
  struct Row {
    const char* code;
    std::uint32_t version;
    int flags;
  };
  // Flares alone carry kNotSubmitted: they are drawn by the corona they hang on, as the line test
  // below shows by rendering just the corona.
  for (const Row& r : {Row{".flc", 2, 0}, Row{".flr", 3, TEffectType::kNotSubmitted}, Row{".lit", 2, 0},
                       Row{".scr", 3, 0}}) {
    TEffectType* t = TEffectType::GetType(W::VFXTypeCode(r.code));
    ASSERT_NE(t, nullptr) << r.code;
    EXPECT_EQ(t->version, r.version) << r.code;
    EXPECT_EQ(t->flags, r.flags) << r.code << ": the type makes effects";
  }
  struct Case {
    const char* what;
    const char* event;
    bool enabled;
  };
  // The pairs sit on either side of each limit: screen kind 13 is the last accepted and 14 the
  // first refused, and flare type 2 passes where 3 does not.
  const Case cases[] = {
      {"screen kind 13", "type .scr 3\n  scr type 13\n", true},
      {"screen kind 14", "type .scr 3\n  scr type 14\n", false},
      {"screen kind 255", "type .scr 3\n  scr type 255\n", false},
      {"flare star", "type .flr 3\n  flr type 2\n", true},
      {"flare type 3", "type .flr 3\n  flr type 3\n", false},
      {"corona", "type .flc 2\n  flc radius 2\n", true},
      {"light", "type .lit 2\n  lit radius 3\n", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TSFXSequencerInit* init = Load(std::string("event 0\n  ") + c.event);
    ASSERT_NE(init, nullptr);
    // A bad block costs its own event and not the sequence: the init still loads, with a null
    // pEffectInit for that event.
    EXPECT_EQ(init->pEvents[0].pEffectInit != nullptr, c.enabled);
  }
  // A block cut short by the end of the image disables its event.
  W::VFXSequenceDesc d;
  d.name = "short";
  W::VFXEventDesc e;
  e.typeCode = W::VFXTypeCode(".flc");
  e.version = 2;
  e.params = W::DefaultLightBlock(e.typeCode);
  // Eight bytes less than a whole corona block, and as the last event it has nothing after it in
  // the image to be read in their place.
  e.params.resize(LF::kCoronaSize - 8);
  d.events = {e};
  std::vector<std::uint8_t> bytes = W::WriteVFXSequence(d);
  TULM::Common::guid128_t id{};
  id.m_data[0] = 0x51;
  // Loaded without the fixture, so nothing in images covers it. The test has to unload it itself,
  // while the local bytes still exist.
  TSFXSequencerInit* init = VFXManager::LoadInit(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &id);
  ASSERT_NE(init, nullptr);
  EXPECT_EQ(init->pEvents[0].pEffectInit, nullptr);
  VFXManager::UnloadInit(init);
}

TEST_F(LightEffectsTest, FlaresAttachToTheNearestCoronaBeforeThemInEventOrder) {
  const std::string flare = "event 0\n  type .flr 3\n  flr textureName spot\n";
  const std::string element = "event 0\n  type .scr 3\n  scr flags 0x10\n";
  // Every block says event 0, yet Events() and iChannel count them by place: flare 0, corona 1,
  // flare 2, screen element 3, corona 4, flare 5.
  TFXSequencer* s = Spawn(Load(flare + kCorona + flare + element + kCorona + flare));
  ASSERT_NE(s, nullptr);
  TFXSequencer* other = Spawn(Load(std::string(kCorona) + flare));
  Step(0.05f);
  auto* first = Effect<TFlare>(s, 0);
  auto* c1 = Effect<TEffectCorona>(s, 1);
  auto* c4 = Effect<TEffectCorona>(s, 4);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(c1, nullptr);
  ASSERT_NE(c4, nullptr);
  EXPECT_EQ(first->Corona(), nullptr) << "before every corona: never attached";
  std::vector<int> order;
  // The list mixes kinds: channel 2 is a flare and channel 3 the screen effect with flag 0x10,
  // both hung on corona 1 because corona 4 comes after them.
  for (TFlare* f = c1->flares.First(); f != nullptr; f = c1->flares.Next(f)) order.push_back(f->iChannel);
  EXPECT_EQ(order, (std::vector<int>{2, 3}));
  ASSERT_NE(Effect<TFlare>(s, 5), nullptr);
  EXPECT_EQ(Effect<TFlare>(s, 5)->Corona(), c4);
  EXPECT_NE(Effect<TEffectScreen>(s, 3)->effectFlags & TEffect::kNotDrawn, 0) << "an element is not drawn itself";
  EXPECT_EQ(Effect<TFlare>(other, 1)->Corona(), Effect<TEffectCorona>(other, 0)) << "a corona of its own sequence";
  // A flare whose texture is missing is refused.
  TFXSequencer* missing = Spawn(Load(std::string(kCorona) + "event 0\n  type .flr 3\n  flr textureName nothere\n"));
  Step(0.05f);
  // The refusal stays with the one event; the corona before it is still made.
  EXPECT_NE(Effect<TEffectCorona>(missing, 0), nullptr);
  EXPECT_EQ(Effect<TFlare>(missing, 1), nullptr);
}

TEST_F(LightEffectsTest, ACoronaDrawsOnlyInFrontOfTheNearClipAndOnScreen) {
  struct Case {
    const char* what;
    float x, y, z;
    bool drawn;
    float sx, sy;  // expected place in pixels
  };
  // Camera at z = -10 looking along +z, near clip 0.5; +x lies to the left.
  const Case cases[] = {
      {"ahead", 0, 0, 0, true, 320, 240},
      {"to the left", 2, 0, 0, true, 320 - 2.0f / 10.0f / 0.5f * 320, 240},
      {"above", 0, 1, 0, true, 320, 240 - 1.0f / 10.0f / 0.375f * 240},
      {"behind the camera", 0, 0, -20, false, 0, 0},
      {"inside the near clip", 0, 0, -9.7f, false, 0, 0},
      {"far off to the side", 60, 0, 0, false, 0, 0},
  };
  // For the corona at x = 2, 2 / 10 / 0.5 is 0.4 of the half width, 128 pixels, which puts it at
  // 192. The one above moves up 64 pixels to 176. The one at z = -9.7 is 0.3 from the camera,
  // short of the near clip at 0.5, and x = 60 is far past the 5 units in view.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TFXSequencer* s = Spawn(Load(kCorona), c.x, c.y, c.z);
    Step(0.05f);
    auto* corona = Effect<TEffectCorona>(s, 0);
    ASSERT_NE(corona, nullptr);
    Begin();
    TSampleInfo info;
    // Called directly for its result and its info. The info is examined just for coronas that
    // draw, as the others have no place on screen.
    EXPECT_EQ(corona->Corona_Render(camera, info), c.drawn);
    End();
    if (c.drawn) {
      EXPECT_NEAR(info.x, c.sx, 0.5f);
      EXPECT_NEAR(info.y, c.sy, 0.5f);
      EXPECT_NEAR(info.dx, 320.0f - info.x, 1e-3f);
      // At distance 10 the view is 2 * 0.5 * 10 = 10 units wide, so 640 pixels give 64 to the
      // unit.
      EXPECT_NEAR(info.sx, 0.5f / 0.5f * 640.0f / 10.0f, 0.01f) << "pixels per unit at its distance";
      EXPECT_EQ(info.sampled, 0) << "no occlusion test asked";
      EXPECT_GT(At(static_cast<std::uint32_t>(info.x), static_cast<std::uint32_t>(info.y)).r, 0);
    }
    handles.back()->Release();
    Step(0.05f);
  }
}

TEST_F(LightEffectsTest, TheOcclusionSampleHidesACoronaBehindNearerScene) {
  // A white corona with the occlusion test: hidden where the scene is nearer.
  TFXSequencer* s = Spawn(Load("event 0\n  type .flc 2\n  flc flags 0x1\n  flc radius 0.4\n"));
  Step(0.05f);
  auto* corona = Effect<TEffectCorona>(s, 0);
  ASSERT_NE(corona, nullptr);
  // The open case runs first and proves that the sprite shows, so its absence behind the pillar
  // means something.
  for (bool pillar : {false, true}) {
    SCOPED_TRACE(pillar ? "behind the pillar" : "in the open");
    Begin();
    // By the usual perspective mapping with clips at 0.5 and 200, a corona 10 units away has a
    // depth near 0.95: in front of this backdrop at 0.999 and behind the pillar at 0.01.
    Fill(0, 0, 640, 480, GXColor{0, 0, 0, 255}, 0.999f);
    // Spans 40 pixels either side of the centre, wider than the corona's 0.4 * 64, about 26. It
    // has no red, so red at the centre would have to come from the white sprite.
    if (pillar) Fill(280, 0, 360, 480, GXColor{0, 0, 40, 255}, 0.01f);
    const std::uint32_t before = Flares_SampleCount();
    TSampleInfo info;
    // True in both cases: a hidden corona still counts as drawn here, because the sample takes
    // away its pixels and not the call.
    EXPECT_TRUE(corona->Corona_Render(camera, info));
    End();
    EXPECT_EQ(info.sampled, 1);
    EXPECT_EQ(Flares_SampleCount(), before + 1);
    const GXColor c = At(320, 240);
    if (pillar) {
      EXPECT_EQ(c.r, 0) << "the sample hid the sprite";
      EXPECT_GT(c.b, 30) << "the pillar is left as it was";
    } else {
      EXPECT_GT(c.r, 200);
    }
  }
}

TEST_F(LightEffectsTest, FlaresLieOnTheLineThroughTheCentreAndOnlyWhenTheCoronaDraws) {
  // A corona off to the left with a ring at the screen centre (offset 1).
  const std::string seq = std::string("event 0\n  type .flc 2\n  flc radius 0.2\n  flc a 1\n") +
                          "event 0\n  type .flr 3\n  flr textureName spot\n  flr type 1\n  flr radius0 0\n"
                          "  flr radius1 2\n  flr flareRGBA0 0x00FF00FF\n  flr flareRGBA1 0x00FF00FF\n"
                          "  flr flareOffset 1\n";
  TSFXSequencerInit* init = Load(seq);
  for (bool visible : {true, false}) {
    SCOPED_TRACE(visible ? "corona in view" : "corona behind the camera");
    // The second place is 20 units behind the camera at z = -10. In the first the corona itself
    // lands 192 pixels left of the centre, so green at the centre can be put down to the ring.
    TFXSequencer* s = Spawn(init, 3, 0, visible ? 0.0f : -30.0f);
    Step(0.05f);
    auto* corona = Effect<TEffectCorona>(s, 0);
    ASSERT_NE(corona, nullptr);
    ASSERT_FALSE(corona->flares.Empty());
    Begin();
    // The flare is not rendered on its own: its corona draws it, or leaves it out when it does not
    // draw.
    corona->Render();
    End();
    const GXColor centre = At(320, 240);
    if (visible) {
      EXPECT_GT(centre.g, 200) << "the ring sits at the centre";
      EXPECT_EQ(At(320, 60).g, 0);
    } else {
      EXPECT_EQ(centre.g, 0) << "a corona that does not draw draws no flares";
    }
    handles.back()->Release();
    Step(0.05f);
  }
}

TEST_F(LightEffectsTest, DirectionalCoronasFadeAsTheyTurnAwayAndCentreBurnFallsOff) {
  TFXSequencer* s = Spawn(Load("event 0\n  type .flc 2\n  flc flags 0x40000\n  flc fadeAngle 0\n"));
  Step(0.05f);
  auto* corona = Effect<TEffectCorona>(s, 0);
  ASSERT_NE(corona, nullptr);
  TSampleInfo info;
  // No distance from the screen centre, which gives the full burn of 1 whatever the direction.
  info.dx = info.dy = 0.0f;
  // Facing along +z, away from the camera behind it: the view ray and the
  // axis agree.
  corona->FillInfo(camera, info, 640, 480);
  EXPECT_FLOAT_EQ(info.burn, 1.0f);
  EXPECT_NEAR(info.dirburn, 1.0f, 1e-5f);
  // Row 2 is the axis the corona faces along. Negating it turns the corona round on the spot, with
  // no step in between, so the drop in dirburn comes from direction alone.
  for (int k = 0; k < 3; ++k) corona->combinedMatrix[2][k] = -corona->combinedMatrix[2][k];
  corona->FillInfo(camera, info, 640, 480);
  EXPECT_NEAR(info.dirburn, 0.0f, 1e-5f);
  // The offset of a corner: hypot(320, 240) = 400, half the diagonal of the screen, where the burn
  // has fallen to 0.
  info.dx = 320.0f;
  info.dy = 240.0f;
  corona->FillInfo(camera, info, 640, 480);
  EXPECT_FLOAT_EQ(info.burn, 0.0f) << "at a corner";
}

TEST_F(LightEffectsTest, ALightRampsInDecaysAndScalesByItsVariable) {
  // Taken before the spawn so that the later checks compare differences and do not depend on other
  // lights.
  const int lights = SFX_Light_Count();
  TFXSequencer* s = Spawn(Load("event 0\n  type .lit 2\n  lit flags 0x2\n  lit offset 0 2 0\n  lit radius 6\n"
                               "  lit IntensityIn 0\n  lit IntensityInRate 2\n  lit Intensity0 1.5\n"
                               "  lit IntensityDelta -1\n  lit IntensityMax 1\n  lit red 1\n  lit green 0.5\n"
                               "  lit blue 0.25\n  lit lifetime 3\n  lit Variable_Intensity lamp_power\n"),
                          4, 0, 0);
  ASSERT_NE(s, nullptr);
  VFXName_ power;
  power.Pack("lamp_power");
  TSFXGlobal* global = SFXGlobal_Register(&power);
  ASSERT_NE(global, nullptr);
  // A factor of 1 leaves the ramp as it is for the first part of the test; the lower value comes
  // later.
  global->fV = 1.0f;
  Step(0.1f);
  auto* light = Effect<TEffectLight>(s, 0);
  ASSERT_NE(light, nullptr);
  ASSERT_NE(light->light, nullptr);
  EXPECT_EQ(SFX_Light_Count(), lights + 1);
  EXPECT_FLOAT_EQ(ZpLightGetRadius(light->light), 6.0f);
  // The offset was added at creation: the light sits 2 above the spawn.
  const ZwMatrix* ltm = ZwFrameGetLTM(ZpLightGetFrame(light->light));
  EXPECT_FLOAT_EQ(ltm->pos.x, 4.0f);
  EXPECT_FLOAT_EQ(ltm->pos.y, 2.0f);
  // Each step gives the light min(2t, 1.5 - t) kept to 0..1 at the time
  // before it.
  float peak = 0.0f;
  // Forty steps cover 2 seconds, enough to pass 1.5, where the decay reaches 0, yet short of the
  // lifetime of 3. The rise 2t and the fall 1.5 - t meet at t = 0.5 with the value 1.
  for (int k = 0; k < 40; ++k) {
    Step(0.05f);
    // The effect's time has already moved on when the step returns, while the colour was worked
    // out before that.
    const float t = light->time - 0.05f;
    const float expected = std::fmin(std::fmax(std::fmin(2.0f * t, 1.5f - t), 0.0f), 1.0f);
    SCOPED_TRACE(t);
    EXPECT_NEAR(light->Colour()[0], expected, 1e-4f);
    EXPECT_NEAR(light->Colour()[1], 0.5f * expected, 1e-4f);
    // Read from the engine's light and not from the effect, to show that the colour is handed on.
    // Blue is 0.25 of the ramp.
    EXPECT_NEAR(ZpLightGetColor(light->light)->blue, 0.25f * expected, 1e-4f);
    peak = std::fmax(peak, light->Colour()[0]);
  }
  EXPECT_FLOAT_EQ(peak, 1.0f) << "clamped at the maximum";
  EXPECT_FLOAT_EQ(light->Colour()[0], 0.0f) << "decayed away";
  global->fV = 0.5f;
  light->Reset();
  // After the reset the second step works from time 0.25: the rise gives 2 * 0.25 = 0.5, and the
  // variable halves that to 0.25.
  Step(0.25f, 2);
  EXPECT_NEAR(light->Colour()[0], 0.5f * 0.5f, 1e-4f) << "the variable scales the ramp";
  SFXGlobal_UnRegister(global);
  handles.back()->Kill();
  // The effect is given a few steps to go after the kill before the lights are counted again.
  Step(0.05f, 4);
  EXPECT_EQ(SFX_Light_Count(), lights) << "the effect's light goes with it";
}

TEST_F(LightEffectsTest, ScreenKindsRequestTheirPassesAndKindNineNothing) {
  struct Case {
    int kind;
    bool (*pending)();
  };
  // Each kind is paired with the query of the pass it should ask for; null marks the kind that
  // must leave no work behind.
  const Case cases[] = {
      {1, &ScreenBlur::Pending}, {2, &ScreenBloom::Pending}, {8, &ScreenLuma::Pending},
      {13, &ScreenSaturate::Pending}, {9, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    TFXSequencer* s = Spawn(Load("event 0\n  type .scr 3\n  scr type " + std::to_string(c.kind) +
                                 "\n  scr DG 1\n  scr DB 1\n"));
    Step(0.05f);
    auto* screen = Effect<TEffectScreen>(s, 0);
    ASSERT_NE(screen, nullptr);
    EXPECT_NEAR(screen->alpha, 1.0f, 1e-5f);
    Begin();
    screen->Render();
    // Render just files a request; the pass itself runs in Glue_Post, which has to come before End
    // closes the camera's update.
    EXPECT_EQ(Glue_HasPostWork(1), c.pending != nullptr);
    if (c.pending != nullptr) {
      EXPECT_TRUE(c.pending());
    }
    Glue_Post(camera, 1);
    End();
    // The pass uses up its request, so one kind's work cannot be mistaken for the next one's.
    EXPECT_FALSE(Glue_HasPostWork(1));
    handles.back()->Release();
    Step(0.05f);
  }
}

TEST_F(LightEffectsTest, LetterboxBarsGrowToHalfTheScreenEach) {
  struct Case {
    float alpha;
    int topRows;  // rows of bar from the top
  };
  // Alpha sets the height of the bars and not their opacity: 0.25 * 480 is 120 rows each, while
  // 0.8 would give 384 and is held to half the screen, 240.
  for (const Case& c : {Case{0.25f, 120}, Case{0.8f, 240}}) {
    SCOPED_TRACE(c.alpha);
    TFXSequencer* s = Spawn(Load("event 0\n  type .scr 3\n  scr type 5\n  scr R 1\n  scr G 0\n  scr B 0\n"
                                 "  scr AlphaMax " +
                                 std::to_string(c.alpha) + "\n"));
    Step(0.05f);
    Begin();
    Effect<TEffectScreen>(s, 0)->Render();
    End();
    // Reads just inside the inner edge of each bar: for 120 rows these are row 118 from the top
    // bar and row 361 from the bottom one.
    EXPECT_GT(At(320, static_cast<std::uint32_t>(c.topRows - 2)).r, 200);
    EXPECT_GT(At(320, static_cast<std::uint32_t>(480 - c.topRows + 1)).r, 200);
    // At 240 rows each the bars meet, so the middle is black in the smaller case alone.
    if (c.topRows < 240) {
      EXPECT_EQ(At(320, 240).r, 0);
    }
    handles.back()->Release();
    Step(0.05f);
  }
}

TEST_F(LightEffectsTest, CameraBurnHidesASourceBehindTheCameraAndTheLocationRefuses) {
  const std::string burn = "event 0\n  type .scr 3\n  scr type 0\n  scr cameraburn 255\n";
  for (float z : {0.0f, -30.0f}) {
    TFXSequencer* s = Spawn(Load(burn), 0, 0, z);
    Step(0.05f);
    auto* screen = Effect<TEffectScreen>(s, 0);
    ASSERT_NE(screen, nullptr);
    float colour[4], second[4];
    // GetColors reports whether the effect shows at all, so the colours are examined just for the
    // source in front.
    EXPECT_EQ(screen->GetColors(camera, colour, second), z == 0.0f) << z;
    if (z == 0.0f) {
      EXPECT_NEAR(colour[3], 1.0f, 1e-5f);
    }
  }
  TSFXSequencerInit* located = Load("event 0\n  type .scr 3\n  scr location 2\n");
  // The effect is tied to location 2: a sequence spawned at 3 is refused, one at 2 fits, and one
  // at 0 has no location to conflict with it.
  TFXSequencer* elsewhere = Spawn(located, 0, 0, 0, 3);
  TFXSequencer* here = Spawn(located, 0, 0, 0, 2);
  TFXSequencer* anywhere = Spawn(located, 0, 0, 0, 0);
  Step(0.05f);
  EXPECT_EQ(Effect<TEffectScreen>(elsewhere, 0), nullptr) << "another location refuses";
  EXPECT_NE(Effect<TEffectScreen>(here, 0), nullptr);
  EXPECT_NE(Effect<TEffectScreen>(anywhere, 0), nullptr);
  // A named texture that is missing refuses the effect; one that is there is held.
  TFXSequencer* s = Spawn(Load("event 0\n  type .scr 3\n  scr type 7\n  scr textureName nothere\n"
                               "event 0\n  type .scr 3\n  scr type 7\n  scr textureName spot\n"));
  Step(0.05f);
  EXPECT_EQ(Effect<TEffectScreen>(s, 0), nullptr);
  ASSERT_NE(Effect<TEffectScreen>(s, 1), nullptr);
  EXPECT_NE(Effect<TEffectScreen>(s, 1)->pTexture, nullptr);
}

TEST_F(LightEffectsTest, AContextsAttributesOverrideTheBloomColours) {
  // 0x11 to 0x14 hold the first colour with its alpha and 0x15 switches it on; 0x16 to 0x18 hold
  // the second colour, switched by 0x19. Both switches start at 0, so the other values are present
  // but must have no effect yet.
  VFXAttr attrs[] = {{0x11, 0.25f}, {0x12, 0.5f}, {0x13, 0.75f}, {0x14, 0.5f}, {0x15, 0.0f},
                     {0x16, 0.1f},  {0x17, 0.2f}, {0x18, 0.3f},  {0x19, 0.0f}};
  VFXContextPtr context(new VFXContext);
  context->Init(VFXAttr::Chain(attrs));
  TFXSequencer* s = Spawn(Load("event 0\n  type .scr 3\n  scr type 2\n  scr R 1\n  scr G 1\n  scr B 1\n"
                               "  scr DR 0.9\n"));
  handles.back()->SetContext(context);
  Step(0.05f);
  auto* screen = Effect<TEffectScreen>(s, 0);
  ASSERT_NE(screen, nullptr);
  float colour[4], second[4];
  ASSERT_TRUE(screen->GetColors(camera, colour, second));
  EXPECT_FLOAT_EQ(colour[0], 1.0f) << "switch off: the block's colour";
  EXPECT_FLOAT_EQ(second[0], 0.9f);
  const float on = 1.0f;
  // Set on the live context, with no step before the next GetColors: the attributes are looked up
  // at each call and not fixed when the effect is made.
  context->Set(0x15, &on);
  context->Set(0x19, &on);
  ASSERT_TRUE(screen->GetColors(camera, colour, second));
  EXPECT_FLOAT_EQ(colour[0], 0.25f);
  EXPECT_FLOAT_EQ(colour[2], 0.75f);
  EXPECT_FLOAT_EQ(colour[3], 0.5f) << "the overridden alpha times the effect's scale";
  EXPECT_FLOAT_EQ(second[0], 0.1f);
  EXPECT_FLOAT_EQ(second[2], 0.3f);
  EXPECT_FLOAT_EQ(second[3], 0.0f);
}

TEST_F(LightEffectsTest, AScreenEffectRampsItsAlphaAndEndsWithItsLifetime) {
  // Alpha0 is set high so that the rise of 2 per second, and not the decay, shapes the early
  // alpha: 0.5 after a quarter of a second.
  TFXSequencer* s = Spawn(Load("event 0\n  type .scr 3\n  scr type 0\n  scr AlphaIn 0\n  scr AlphaInRate 2\n"
                               "  scr Alpha0 10\n  scr lifetime 1\n"));
  Step(0.25f);
  auto* screen = Effect<TEffectScreen>(s, 0);
  ASSERT_NE(screen, nullptr);
  // Compared with the effect's own time, so the check does not depend on how much of the first
  // step the effect was given.
  EXPECT_NEAR(screen->alpha, 2.0f * screen->time, 1e-5f);
  Step(0.25f, 5);
  // A finished effect stays in its event's slot. Making sure of that first means the pointer is
  // still good for reading the flags.
  ASSERT_EQ(s->Events()[0].pEffectInstance, screen);
  EXPECT_NE(screen->effectFlags & TEffect::kDone, 0);
}

TEST_F(LightEffectsTest, ALookUpTableSlotIsHeldWhileDrawnAndGivenUpWhenTooFaint) {
  TFXSequencer* s = Spawn(Load("event 0\n  type .scr 3\n  scr type 11\n  scr textureName spot\n  scr R 1\n"));
  Step(0.05f);
  auto* screen = Effect<TEffectScreen>(s, 0);
  ASSERT_NE(screen, nullptr);
  // Read after the effect exists but before it is drawn, so the extra request counted below
  // belongs to Render.
  const int before = ScreenLUTColor::ActiveRequests();
  Begin();
  screen->Render();
  End();
  EXPECT_GE(screen->lutIndex, 0);
  EXPECT_EQ(ScreenLUTColor::ActiveRequests(), before + 1);
  // Nothing gives the slot back at once: the next Render finds the effect too faint, releases it
  // and sets lutIndex to -1.
  screen->ScaleAlpha(0.0f);
  Begin();
  screen->Render();
  End();
  EXPECT_EQ(screen->lutIndex, -1);
  EXPECT_EQ(ScreenLUTColor::ActiveRequests(), before);
}

TEST_F(LightEffectsTest, GlowsKeepFourKindsWithOwnersAndForgetEffectsThatGo) {
  const std::vector<std::uint8_t> bytes = quillmoor::writers::ChunkedPacketWriter("Entity").Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  auto owner = std::make_unique<TULM::Framework::Entity>(packet, TULM::Framework::Entity::kDefaultLinkPriority);
  const std::string glow = "event 0\n  type .scr 3\n  scr type 3\n";
  std::vector<TEffectScreen*> effects;
  for (int k = 0; k < 5; ++k) {
    // Loaded anew each time round, so the five effects come from five sequences, and each of the
    // first four is found below at the head of a kind of its own.
    TFXSequencer* s = Spawn(Load(glow), 0, 0, 0, 0, VFXParentToBone(owner.get(), 0));
    Step(0.05f);
    ASSERT_NE(Effect<TEffectScreen>(s, 0), nullptr);
    effects.push_back(Effect<TEffectScreen>(s, 0));
  }
  TFXSequencer* ownerless = Spawn(Load(glow));
  Step(0.05f);
  Begin();
  for (TEffectScreen* e : effects) e->Render();
  effects[0]->Render();  // twice in a frame: listed once
  Effect<TEffectScreen>(ownerless, 0)->Render();
  EXPECT_EQ(glows.n, Glows::kMaxKinds) << "a fifth kind is ignored";
  EXPECT_TRUE(Glue_HasPostWork(0));
  for (int i = 0; i < glows.n; ++i) {
    EXPECT_EQ(glows.kinds[i].pFirst, effects[static_cast<std::size_t>(i)]);
    // A second listing of effects[0] would have chained an entry behind the first, so a null link
    // shows it was taken once.
    EXPECT_EQ(glows.kinds[i].pFirst->pNext_Glow, nullptr);
  }
  // A listed effect that goes leaves the list before the glow pass reads it.
  handles[1]->Kill();
  Step(0.05f, 4);
  // The kind keeps its place with an empty list, so the pass has to accept a kind without effects.
  EXPECT_EQ(glows.kinds[1].pFirst, nullptr);
  Glue_Post(camera, 0);
  End();
  EXPECT_EQ(glows.n, 0) << "the pass forgets the frame's kinds";
  EXPECT_FALSE(Glue_HasPostWork(0));
  // The pass must leave colour writes on, or later drawing would not show.
  EXPECT_TRUE(console::host::GXPeekPixelState().colourUpdate);
}

// Stopping by name and removing an owner, against entities made from their
// packets: the owner id holds the entity and the bone, an all-zero name
// stops any sequence, an unknown one nothing, and a sequence flagged to
// survive its owner's removal keeps running; an entity that goes while its
// sequences follow it leaves them without a parent.
TEST_F(LightEffectsTest, StopByNameAndRemoveOwnerFindTheirEntitysInstances) {
  const std::vector<std::uint8_t> bytes = quillmoor::writers::ChunkedPacketWriter("Entity").Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  auto owner = std::make_unique<TULM::Framework::Entity>(packet, TULM::Framework::Entity::kDefaultLinkPriority);
  auto other = std::make_unique<TULM::Framework::Entity>(packet, TULM::Framework::Entity::kDefaultLinkPriority);
  // Kind 9 asks for no pass, so these sequences run without drawing anything.
  const std::string nothing = "event 0\n  type .scr 3\n  scr type 9\n";
  // Stands in for Load because the names and flags matter here: stopping goes by name, and one
  // sequence needs the flag that keeps it past its owner's removal.
  auto load = [&](const char* name, std::uint32_t flags) {
    W::VFXSequenceDesc d;
    std::string error;
    EXPECT_TRUE(W::ParseVFXSequenceDescription(std::string("sequence ") + name + "\nflags " + std::to_string(flags) +
                                                   "\n" + nothing,
                                               &d, &error))
        << error;
    auto image = std::make_unique<std::vector<std::uint8_t>>(W::WriteVFXSequence(d));
    TULM::Common::guid128_t id{};
    id.m_data[0] = kScope;
    id.m_data[1] = 0x600u + static_cast<std::uint32_t>(images.size());
    TSFXSequencerInit* init = VFXManager::LoadInit(image->data(), static_cast<std::uint32_t>(image->size()), &id);
    images.emplace_back(std::move(image), init);
    return init;
  };
  TSFXSequencerInit* a = load("owned_a", 0x4);
  TSFXSequencerInit* b = load("owned_b", 0x4);
  TSFXSequencerInit* kept = load("owned_kept", 0x4 | VFXSequenceFormat::kSeqKeepOnRemoveOwner);
  // Against boneA, each of the next three differs in one thing: actorA in the bone, boneB in the
  // sequence and otherA in the entity. A wrong match therefore shows which part of the comparison
  // failed. Bone -1 stands for the entity itself.
  TFXSequencer* actorA = Spawn(a, 0, 0, 0, 0, VFXParentToBone(owner.get(), -1));
  TFXSequencer* boneA = Spawn(a, 0, 0, 0, 0, VFXParentToBone(owner.get(), 3));
  TFXSequencer* boneB = Spawn(b, 0, 0, 0, 0, VFXParentToBone(owner.get(), 3));
  TFXSequencer* otherA = Spawn(a, 0, 0, 0, 0, VFXParentToBone(other.get(), 3));
  TFXSequencer* keptActor = Spawn(kept, 0, 0, 0, 0, VFXParentToBone(owner.get(), -1));
  for (TFXSequencer* s : {actorA, boneA, boneB, otherA, keptActor}) ASSERT_NE(s, nullptr);
  Step(0.05f);
  // A stop is first a flag on the sequence, so it can be read straight after the call, before any
  // step has had the chance to remove the sequence.
  auto stopped = [](const TFXSequencer* s) { return (s->bFlags & kSeqStoppedByRequest) != 0; };
  Stop_ByName(VFXName("owned_a"), owner.get(), 3);
  EXPECT_TRUE(stopped(boneA));
  EXPECT_FALSE(stopped(boneB)) << "another sequence";
  EXPECT_FALSE(stopped(otherA)) << "another entity";
  EXPECT_FALSE(stopped(actorA)) << "another bone";
  Stop_ByName(VFXName("not_loaded"), owner.get(), 3);
  EXPECT_FALSE(stopped(boneB)) << "an unknown name stops nothing";
  Stop_ByName(VFXName(), owner.get(), 3);
  EXPECT_TRUE(stopped(boneB)) << "an all-zero name stops any sequence";
  EXPECT_FALSE(stopped(otherA));
  // Takes the entity without a bone. The two sequences on bone 3 are stopped by now, so actorA is
  // the one that shows its effect.
  RemoveOwner(owner.get());
  EXPECT_TRUE(stopped(actorA));
  EXPECT_FALSE(stopped(keptActor)) << "kept on its owner's removal";
  EXPECT_FALSE(stopped(otherA));
  // The owner goes while its instances still follow it.
  owner.reset();
  Step(0.05f, 3);
  // The stopped sequences may be gone after these steps, so they are reached through their
  // handles, which can give null, and not through the pointers kept above.
  for (std::size_t i = 0; i < handles.size(); ++i) {
    auto* s = static_cast<TFXSequencer*>(handles[i]->Get());
    if (s != nullptr && s != otherA) {
      EXPECT_EQ(s->parenting.pActor.Get(), nullptr) << i;
    }
  }
  // Its entity is still there and nothing stopped it, so this pointer can be used directly, and
  // its parent must be unchanged.
  EXPECT_EQ(otherA->parenting.pActor.Get(), other.get());
}

}  // namespace
