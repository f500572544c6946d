// HUD model elements drawing real clumps: the clump frame placed in front of
// the model camera (angles, scale, spin about the model's centre, later
// clumps closer), the mesh alpha and alpha-blend bit from the fade, and
// Render3D drawing every clump once with the HUD's lighting context swapped
// in and restored.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "framework/core/camera_helper.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_model_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "writers/hud_writer.h"

#include "../../../engine/core/world_family_fixture.h"

namespace {

using namespace TULM::Modules::HUD;
using namespace TULM::Framework;
namespace W = quillmoor::writers;

// What the test's atomic render callback saw.
struct Draw {
  // Taken when the callback runs, so a context swapped in only for the draw is still seen here.
  ZpAtomic* atomic;
  TULM::LightingContext* context;
};
// The render callback has no argument for test state, so this points at the running fixture's
// draws_. It is null outside SetUp to TearDown, and RecordDraw then records nothing.
std::vector<Draw>* g_draws = nullptr;

// The plugin's data lives inside the atomic itself, at the offset registration returned, so this
// is valid only once RegisterPlugins has run and before TearDown zeroes the offset.
TULMAtomicPluginData* AtomicData(ZpAtomic* a) {
  return reinterpret_cast<TULMAtomicPluginData*>(reinterpret_cast<std::uint8_t*>(a) + g_TULMAtomicPluginDataOffset);
}

// Stands in for the atomic's real drawing. It reads the lighting context at the moment of the
// call, since Render3D puts the atomic's own context back afterwards.
ZpAtomic* RecordDraw(ZpAtomic* a) {
  if (g_draws != nullptr) g_draws->push_back({a, AtomicData(a)->pLightingContext});
  return a;
}

// Runs one model element without a graphics driver: the tree holds a single KIND_MODEL root, and
// drawing ends in RecordDraw. Tests write the element's and manager's fields directly, so whatever
// they point at test-owned objects has to be unhooked before the tree and manager go.
class HudModelRenderTest : public enginetest::WorldFamilyTest {
 protected:
  // The returned offsets go into the globals that the framework's accessors and AtomicData add to
  // an object's address. Each plugin gets a constructor only, which fills its block as the object
  // is created; there is no destructor or copy callback.
  void RegisterPlugins() override {
    giMeshPluginClumpDataOffset = ZpClumpRegisterPlugin(
        sizeof(MeshPluginClumpData), kMeshPluginID,
        [](void* o, std::int32_t off, std::int32_t) -> void* {
          // The constructor is handed the start of the whole object, so the offset must be added
          // to reach the plugin's block.
          MeshPlugin_ConstructClumpData(*reinterpret_cast<MeshPluginClumpData*>(static_cast<std::uint8_t*>(o) + off));
          return o;
        },
        nullptr, nullptr);
    g_TULMAtomicPluginDataOffset = ZpAtomicRegisterPlugin(
        sizeof(TULMAtomicPluginData), kTULMAtomicPluginID,
        [](void* o, std::int32_t off, std::int32_t) -> void* {
          TULMAtomicPlugin_ConstructData(*reinterpret_cast<TULMAtomicPluginData*>(static_cast<std::uint8_t*>(o) + off));
          return o;
        },
        nullptr, nullptr);
  }
  void SetUp() override {
    WorldFamilyTest::SetUp();
    // A fatal assertion in the base SetUp leaves only that function, so without this check the
    // set-up would go on with a half-made engine.
    if (HasFatalFailure()) return;
    ASSERT_GT(giMeshPluginClumpDataOffset, 0);
    ASSERT_GT(g_TULMAtomicPluginDataOffset, 0);
    manager_ = std::make_unique<HUDManager>();
    resources_ = std::make_unique<HUDResourceManager>(nullptr);
    // Render3D draws nothing without a model camera, so the tests get a small one up front. The
    // lighting test destroys it to see the manager make its own.
    manager_->m_p3DModelCamera = PXD::CameraHelper::CreateMainRasterCamera(64, 48, 16);
    ASSERT_NE(nullptr, manager_->m_p3DModelCamera);
    W::HudElementDesc e;
    e.kind = KIND_MODEL;
    e.name = "weapon";
    // ClumpFramesSitInFrontOfTheModelCamera works its expected offsets out from this position;
    // change both together.
    e.x = 0.8f;
    e.y = 0.9f;
    // Kept in a member so that the bytes outlive the tree built from them.
    image_ = W::WriteHud({{}, e});
    tree_ = resources_->BuildTree(image_.data(), image_.size(), 9);
    ASSERT_NE(nullptr, tree_);
    model_ = static_cast<HUDModelElement*>(tree_->m_pRoot);
    g_draws = &draws_;
  }
  // The tree is freed while the resource manager that built it still exists, and both go before
  // the HUD manager. The recording pointer is cleared first, so nothing is added to draws_ during
  // the teardown.
  void TearDown() override {
    g_draws = nullptr;
    // SetUp can stop at an assertion before the tree is built.
    if (tree_ != nullptr) resources_->FreeTree(tree_);
    resources_.reset();
    manager_.reset();
    giMeshPluginClumpDataOffset = 0;
    g_TULMAtomicPluginDataOffset = 0;
    WorldFamilyTest::TearDown();
  }
  // The atomics all share the clump's frame, so one change to that frame moves the whole clump,
  // and each carries the render flag so that drawing the clump reaches it.
  ZpClump* MakeClump(int atomics) {
    ZpClump* c = ZpClumpCreate();
    ZpClumpSetFrame(c, ZwFrameCreate());
    for (int k = 0; k < atomics; ++k) {
      ZpAtomic* a = ZpAtomicCreate();
      ZpAtomicSetFrame(a, ZpClumpGetFrame(c));
      ZpAtomicSetFlags(a, zpATOMICRENDER);
      _zpClumpAddAtomic(c, a);
    }
    return c;
  }
  // Gives the model its clumps and routes their drawing to RecordDraw.
  std::vector<ZpClump*> Give(int clumps, int atomicsEach, const ZwSphere& sphere, bool spin) {
    std::vector<ZpClump*> list;
    for (int k = 0; k < clumps; ++k) list.push_back(MakeClump(atomicsEach));
    // Has to come before the callbacks are replaced: the element installs its own callback here,
    // and RecordDraw must be the one left in place.
    model_->Set3DModelClumps(list.data(), static_cast<std::uint32_t>(list.size()), &sphere, spin);
    for (ZpClump* c : list) {
      ZpClumpForAllAtomics(
          c,
          [](ZpAtomic* a, void*) -> ZpAtomic* {
            EXPECT_NE(nullptr, ZpAtomicGetRenderCallBack(a)) << "the model's callback is installed";
            ZpAtomicSetRenderCallBack(a, &RecordDraw);
            return a;
          },
          nullptr);
    }
    return list;
  }
  static const ZwMatrix& Frame(ZpClump* c) { return *ZwFrameGetMatrix(ZpClumpGetFrame(c)); }

  std::unique_ptr<HUDManager> manager_;
  std::unique_ptr<HUDResourceManager> resources_;
  std::vector<std::uint8_t> image_;
  HudResourceData* tree_ = nullptr;
  HUDModelElement* model_ = nullptr;
  std::vector<Draw> draws_;
  // The fade test lends this to the element, which does not own it; the pointer is cleared again
  // before the tree is freed.
  HUDTransition transition_;
};

// The absolute tolerance forgives the rounding of sines and cosines at 90 degrees, yet is a
// hundred times finer than the 0.01 step between two clumps.
void ExpectV(const ZwV3d& want, const ZwV3d& got, const char* what) {
  EXPECT_NEAR(want.x, got.x, 1e-4f) << what;
  EXPECT_NEAR(want.y, got.y, 1e-4f) << what;
  EXPECT_NEAR(want.z, got.z, 1e-4f) << what;
}

// Rows of the frame matrix are compared with hand-worked axes. For the element at (0.8, 0.9) the
// offsets are sr = 0.5 - 0.8 = -0.3 and su = 0.75 * (0.5 - 0.9) = -0.3, so an unturned first clump
// sits at (-0.3, -0.3, 0.866) and the second at depth 0.856.
TEST_F(HudModelRenderTest, ClumpFramesSitInFrontOfTheModelCamera) {
  // Screen offsets of an element at (0.8, 0.9).
  const float sr = 0.5f - 0.8f, su = 0.75f * (0.5f - 0.9f), in = 0.866f;
  // Angles and spinLeft are in degrees. In the quarter spin the centre (1, 0, 0) maps to right +
  // pos = (0, 0, 1) + (1 + sr, su, -1 + in) = (1 + sr, su, in), just where it lies without a spin;
  // that is why the position changes along with the axes.
  struct Case {
    const char* what;
    float scale, angleX, angleY, angleZ;
    ZwV3d centre;
    bool spin;
    float spinLeft;
    std::uint32_t clump;
    ZwV3d right, up, at, pos;
  } cases[] = {
      {"plain", 1, 0, 0, 0, {0, 0, 0}, false, 0, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {sr, su, in}},
      {"second clump closer", 1, 0, 0, 0, {0, 0, 0}, false, 0, 1, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {sr, su, in - 0.01f}},
      {"scaled", 2, 0, 0, 0, {0, 0, 0}, false, 0, 0, {2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {sr, su, in}},
      {"turned about y", 1, 0, 90, 0, {0, 0, 0}, false, 0, 0, {0, 0, -1}, {0, 1, 0}, {1, 0, 0}, {sr, su, in}},
      {"negative x and z ignored", 1, -30, 0, -45, {0, 0, 0}, false, 0, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
       {sr, su, in}},
      {"turned about z", 1, 0, 0, 90, {0, 0, 0}, false, 0, 0, {0, 1, 0}, {-1, 0, 0}, {0, 0, 1}, {sr, su, in}},
      {"full spin left is no turn", 1, 0, 0, 0, {1, 0, 0}, true, 360, 0, {1, 0, 0}, {0, 1, 0}, {0, 0, 1},
       {sr, su, in}},
      {"quarter spin turns about the centre", 1, 0, 0, 0, {1, 0, 0}, true, 90, 0, {0, 0, 1}, {0, 1, 0}, {-1, 0, 0},
       {1 + sr, su, -1 + in}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    model_->m_modelScale = c.scale;
    model_->m_modelAngleX = c.angleX;
    model_->m_modelAngleY = c.angleY;
    model_->m_modelAngleZ = c.angleZ;
    const ZwSphere sphere{c.centre, 1.0f};
    // Two clumps in each case, so that index 1 exists for the row about the closer clump.
    std::vector<ZpClump*> clumps = Give(2, 1, sphere, c.spin);
    // Written after Give, because handing over clumps with a spin starts the count at 360 and
    // would overwrite the case's value.
    model_->m_transitionFrames = c.spinLeft;
    model_->Update3DModelFrame(c.clump);
    const ZwMatrix& m = Frame(clumps[c.clump]);
    ExpectV(c.right, m.right, "right");
    ExpectV(c.up, m.up, "up");
    ExpectV(c.at, m.at, "at");
    ExpectV(c.pos, m.pos, "position");
  }
  model_->Update3DModelFrame(7);  // no such clump: nothing happens
}

// The alpha is the fade point times 255, cut to a whole number: 0.5 gives 127.5, stored as 127.
// The translucent bit is set just in the rows whose alpha is below 255, so a fully faded-in model
// goes back to opaque drawing.
TEST_F(HudModelRenderTest, FadeSetsTheMeshAlphaAndBlending) {
  struct Case {
    const char* what;
    bool transition;
    float fadePoint;
    std::uint8_t alpha;
    bool blended;
  } cases[] = {{"no transition: opaque", false, 0.0f, 255, false},
               {"half faded", true, 0.5f, 127, true},
               {"faded in", true, 1.0f, 255, false},
               {"faded out", true, 0.0f, 0, true}};
  std::vector<ZpClump*> clumps = Give(1, 1, ZwSphere{{0, 0, 0}, 1}, false);
  MeshPluginClumpData* data = MeshPlugin_GetClumpData(clumps[0]);
  ASSERT_NE(nullptr, data);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the previous row, since the flags and the transition pointer stay on the element
    // between cases.
    model_->m_flags &= ~(ELEMENT_FLAG_TRANSITION_IN | ELEMENT_FLAG_TRANSITION_FADE);
    model_->m_transitionInfo = nullptr;
    if (c.transition) {
      transition_.m_transitionFadePoint = c.fadePoint;
      model_->m_transitionInfo = &transition_;
      model_->m_flags |= ELEMENT_FLAG_TRANSITION_IN | ELEMENT_FLAG_TRANSITION_FADE;
    }
    model_->UpdateModelAlpha(0);
    EXPECT_EQ(c.alpha, data->uiAlpha);
    EXPECT_EQ(c.blended, (data->uiFlags & MESHCLUMP_TRANSLUCENT) != 0);
  }
  // The fixture owns the transition, so the element lets go of it before the tree is freed.
  model_->m_transitionInfo = nullptr;
}

// Two clumps of two atomics give four draws a frame. Each atomic is labelled with a different
// context, so a context restored to the wrong atomic would show as clearly as one not restored.
TEST_F(HudModelRenderTest, Render3DDrawsEachClumpOnceUnderTheHudLighting) {
  std::vector<ZpClump*> clumps = Give(2, 2, ZwSphere{{0, 0, 0}, 1}, true);
  // Every atomic has a lighting context of its own: 0x1000, 0x1010, ...
  struct Numbering {
    std::uintptr_t next;
  };
  const auto number = [](ZpAtomic* a, void* d) -> ZpAtomic* {
    auto* n = static_cast<Numbering*>(d);
    // The number is only a label: the test compares these pointers and never follows them. The
    // four atomics get 0x1000, 0x1010, 0x1020 and 0x1030.
    AtomicData(a)->pLightingContext = reinterpret_cast<TULM::LightingContext*>(n->next);
    n->next += 0x10;
    return a;
  };
  Numbering give{0x1000};
  for (ZpClump* c : clumps) ZpClumpForAllAtomics(c, number, &give);
  TULM::LightingContext hudContext(0);
  TULM::LightingContext* hud = &hudContext;
  manager_->m_p3DModelLightingContext = hud;
  // Each Render3D takes 36 degrees off the spin: 324 are left after the first frame and none after
  // the tenth, so ten frames settle the model.
  for (int frame = 1; frame <= 10; ++frame) {
    draws_.clear();
    model_->Render3D();
    ASSERT_EQ(4u, draws_.size()) << "every atomic of both clumps once";
    for (const Draw& d : draws_) EXPECT_EQ(hud, d.context);
    EXPECT_FLOAT_EQ(360.0f - 36.0f * static_cast<float>(frame), model_->m_transitionFrames);
  }
  // Starts from the same number and walks the clumps in the same order as the labelling, so the
  // expected label is simply counted up again.
  Numbering check{0x1000};
  for (ZpClump* c : clumps)
    ZpClumpForAllAtomics(
        c,
        [](ZpAtomic* a, void* d) -> ZpAtomic* {
          auto* n = static_cast<Numbering*>(d);
          EXPECT_EQ(reinterpret_cast<TULM::LightingContext*>(n->next), AtomicData(a)->pLightingContext)
              << "each atomic gets its own context back";
          n->next += 0x10;
          return a;
        },
        &check);
  // Settled: no spin left, facing straight on.
  const ZwMatrix& m = Frame(clumps[0]);
  ExpectV({1, 0, 0}, m.right, "right");
  // Without the model camera nothing is drawn.
  PXD::CameraHelper::Destroy(manager_->m_p3DModelCamera);
  // Destroying the camera does not clear the manager's pointer, and Render3D goes by that pointer.
  manager_->m_p3DModelCamera = nullptr;
  draws_.clear();
  model_->Render3D();
  EXPECT_TRUE(draws_.empty());
  manager_->m_p3DModelLightingContext = nullptr;  // the test's own context
}

// The light and its context come from Create3DModelLighting, while the camera appears with the
// first Update3DModelLighting, which also hangs the light's frame under the camera's. Either call
// may be repeated without replacing what exists.
TEST_F(HudModelRenderTest, ModelLightingMakesTheCameraOnFirstUseWithTheLightUnderIt) {
  PXD::CameraHelper::Destroy(manager_->m_p3DModelCamera);
  manager_->m_p3DModelCamera = nullptr;
  ASSERT_TRUE(manager_->Create3DModelLighting());
  ZpLight* light = manager_->m_p3DModelLight;
  ZwFrame* frame = manager_->m_p3DModelLightFrame;
  ASSERT_NE(nullptr, light);
  ASSERT_NE(nullptr, frame);
  EXPECT_EQ(zpLIGHTPOINT, ZpLightGetType(light));
  EXPECT_FLOAT_EQ(100.0f, ZpLightGetRadius(light));
  EXPECT_FLOAT_EQ(0.45f, ZpLightGetColor(light)->red);
  EXPECT_EQ(frame, ZpLightGetFrame(light));
  // Relative to the parent frame, which is the camera's after the update below, so the light keeps
  // its place beside the camera wherever that goes.
  ExpectV({2, 2, -2}, ZwFrameGetMatrix(frame)->pos, "light position");
  TULM::LightingContext* context = manager_->m_p3DModelLightingContext;
  ASSERT_NE(nullptr, context);
  EXPECT_EQ(TULM::LightingContext::kStaticLit | TULM::LightingContext::kAmbientInit, context->m_Flags);
  EXPECT_EQ(1u, context->m_LightCount);
  EXPECT_FLOAT_EQ(0.45f, context->m_lights[0].attenRgb.red);
  EXPECT_EQ(1.0f, context->m_lights[0].falloff);
  EXPECT_FLOAT_EQ(0.15f, context->m_ambient.green);
  ASSERT_TRUE(manager_->Create3DModelLighting());
  EXPECT_EQ(light, manager_->m_p3DModelLight) << "made only when missing";
  EXPECT_EQ(context, manager_->m_p3DModelLightingContext);
  ZwSphere sphere{{0, 0, 0}, 1};
  manager_->Update3DModelLighting(&sphere);
  ZwCamera* camera = manager_->m_p3DModelCamera;
  ASSERT_NE(nullptr, camera);
  // The clip range 0.5 to 5 takes in the depth of 0.866 at which an unturned model is placed.
  EXPECT_FLOAT_EQ(0.5f, ZwCameraGetNearClipPlane(camera));
  EXPECT_FLOAT_EQ(5.0f, ZwCameraGetFarClipPlane(camera));
  // The fixture's camera was asked for with 16 bits of depth, so 32 also shows that this one is
  // the manager's own.
  EXPECT_EQ(32, ZwCameraGetZRaster(camera)->depth);
  EXPECT_EQ(ZwCameraGetFrame(camera), ZwFrameGetParent(frame));
  manager_->Update3DModelLighting(&sphere);
  EXPECT_EQ(camera, manager_->m_p3DModelCamera) << "made once";
  // The pointers are cleared as well as the objects freed, which is what lets a second call pass.
  manager_->Destroy3DModelLighting();
  EXPECT_EQ(nullptr, manager_->m_p3DModelCamera);
  EXPECT_EQ(nullptr, manager_->m_p3DModelLight);
  EXPECT_EQ(nullptr, manager_->m_p3DModelLightFrame);
  EXPECT_EQ(nullptr, manager_->m_p3DModelLightingContext);
  EXPECT_EQ(nullptr, manager_->m_p3DModelSceneObj);
  manager_->Destroy3DModelLighting();  // twice: nothing left to free
}

}  // namespace
