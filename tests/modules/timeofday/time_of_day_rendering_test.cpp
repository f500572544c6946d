// The time-of-day rendering update over an installed zone world (fog sets,
// ring light, skybox fog), the hour-driven mesh animation and the sky dome's
// colour ring.
#include "modules/timeofday/time_of_day_rendering.h"

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "engine/core/atomic.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "framework/core/camera_helper.h"
#include "framework/core/camera_manager.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/device_render_state.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/render.h"
#include "framework/toolkits/custom_camera.h"
#include "framework/core/graphics/mesh.h"
#include "framework/core/graphics/mesh_behavior.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/graphics/zone_world.h"
#include "tod_test_support.h"

namespace todtest {
namespace {

using TULM::Modules::eFogSet_Pano;
using TULM::Modules::eFogSet_Sky;
using TULM::Modules::eFogSet_World;
using TULM::Modules::InterpZwRGBA;
using TULM::Modules::TimeOfDayManager;
using TULM::Modules::TimeOfDayUVAnim;
using TULM::Modules::TimeOfDayUVSkyDome;

// Sets game times and reads back what the rendering code derives from them. Two paths are covered:
// At() sets the clock and calls the update directly, while the mesh animation and the dome react
// to the game-time message, which the tests send themselves after PostSpawn(). The update is
// handed just the clock, so the zone world must already exist when it runs. Entities built with
// Make belong to the base fixture. Clumps, frames and cameras made by hand are unhooked from their
// users and destroyed at the end of each test, in an order that leaves no user with a dead
// pointer.
class TestZoneWorld : public TULM::Modules::ZoneWorld {};

// At namespace scope because the atomics' render callback is a plain function pointer and can't
// capture a test's local. The test zeroes it just before the draw it counts.
int g_domeRendered = 0;

// Keeps the zone world in a pointer of its own, apart from the base fixture's objects, so that a
// test can drop it and build another halfway through.
class Rendering : public TodFixture {
 protected:
  // The base set-up comes first: the engine and the message registry have to be open before Make
  // can build an entity.
  void SetUp() override {
    TodFixture::SetUp();
    world_ = std::make_unique<TestZoneWorld>();
    clock_ = Make<TimeOfDayManager>("TimeOfDayManager", "timeofdaymanager");
    for (int i = 0; i < 3; ++i) {
      auto& set = world_->mFogSettings[i];
      for (int e = 0; e < 4; ++e) {
        // The set index i is added so that the sets can be told apart: entry 0 starts at 100 in
        // set 0 and at 102 in set 2.
        set.m_fpFogStart[e] = 100.0f * (e + 1) + i;
        set.m_fpFogStop[e] = 1000.0f * (e + 1);
        // Red rises 40, 80, 120, 160 over the entries and shows which ones were blended. Green and
        // blue are constant, and the alpha of 7 proves that a final alpha of 255 was not taken
        // from an entry.
        set.m_fpFogColor[e] = ZwRGBA{static_cast<std::uint8_t>(40 * (e + 1)), 10, 250, 7};
      }
    }
    plain_ = Make<TULM::Modules::ZoneRender>("ZoneRender", "ZoneRender");
    // Two start/stop pairs, (10, 100) and (20, 200), so a half-way blend gives 15 and 150.
    sky_ = Make<TULM::Modules::SkyboxRender>("SkyboxRender", "SkyboxRender", [](ChunkedPacketWriter& w) {
      w.Float(8, 10.0f).Float(9, 100.0f).Float(10, 20.0f).Float(11, 200.0f);
    });
    meshes_[0] = plain_;
    meshes_[1] = sky_;
    world_->m_iZoneMeshCount = 2;
    // The world borrows this array of raw pointers. The array is a fixture member and the meshes
    // belong to the base fixture, so both must be detached before the world goes.
    world_->m_opZoneMeshPtr = meshes_;
  }
  // Detaches the borrowed meshes, then destroys the world, and closes the engine last through the
  // base. With the base first, the world would outlive its meshes and the engine.
  void TearDown() override {
    if (world_ != nullptr) {
      world_->m_iZoneMeshCount = 0;  // the meshes are the fixture's
      world_->m_opZoneMeshPtr = nullptr;
    }
    world_.reset();
    TodFixture::TearDown();
  }
  // Runs the update in the same call, without a running tick, so the time under test is exactly
  // the one given.
  void At(int hour, int minute, int second) {
    clock_->SetGameTime(1950, 0, hour, minute, second);
    TULM::Modules::TimeOfDayRendering_Update(clock_);
  }

  std::unique_ptr<TestZoneWorld> world_;
  // This pointer and the two render pointers below do not own: the base fixture's object list
  // does.
  TimeOfDayManager* clock_ = nullptr;
  TULM::Modules::ZoneRender* plain_ = nullptr;
  TULM::Modules::SkyboxRender* sky_ = nullptr;
  TULM::ZoneMesh* meshes_[2] = {};
};

// Each period lasts six hours and t runs from 0 to 1 across it. At 21:00 the blend is half-way
// from 300 (18:00) to 400 (00:00), which gives 350. 06:00 and 12:00 still count as the end of the
// period before them (t = 1), while midnight opens the night period with t = 0.
TEST_F(Rendering, FogSetsBlendBetweenThePerTimeEntries) {
  const struct {
    int h, m, s;
    float start;  // of the world set: entries 100, 200, 300, 400 (06, 12, 18, 00)
    // Fraction of the current period that has passed; it also gives the expected density.
    float t;
  } cases[] = {
      {0, 0, 0, 400.0f, 0.0f},      {3, 0, 0, 250.0f, 0.5f},  {6, 0, 0, 100.0f, 1.0f},
      {6, 0, 1, 100.0f + 100.0f / 21600.0f, 1.0f / 21600.0f}, {12, 0, 0, 200.0f, 1.0f},
      {15, 0, 0, 250.0f, 0.5f},     {21, 0, 0, 350.0f, 0.5f},
  };
  for (const auto& c : cases) {
    At(c.h, c.m, c.s);
    ZwRGBA colour;
    float start, stop, density;
    world_->mFogSettings[eFogSet_World].GetFinalFogValues(colour, start, stop, density);
    // One second after 06:00 moves the start by 100 / 21600, about 0.0046. The tolerance of 0.001
    // is small enough to notice that step.
    EXPECT_NEAR(c.start, start, 1e-3f) << c.h << ":" << c.m << ":" << c.s;
    // Density falls in a straight line from 0.85 at t = 0 to 0.65 at t = 1, so 15:00 gives 0.75.
    EXPECT_NEAR(0.85f * (1.0f - c.t) + 0.65f * c.t, density, 1e-5f) << c.h;
    // The entries hold an alpha of 7, so the opaque result is set by the code and not blended.
    EXPECT_EQ(255, colour.alpha);
    EXPECT_EQ(250, colour.blue);
  }
  At(6, 0, 0);
  ZwRGBA colour;
  float start, stop, density;
  world_->mFogSettings[eFogSet_Pano].GetFinalFogValues(colour, start, stop, density);
  EXPECT_FLOAT_EQ(102.0f, start) << "06:00 takes entry 0 (t = 1 of the night period)";
  EXPECT_FLOAT_EQ(1000.0f, stop);
  EXPECT_EQ(40, colour.red);
  // Without a sky dome the sky set takes its own colours.
  world_->mFogSettings[eFogSet_Sky].GetFinalFogValues(colour, start, stop, density);
  EXPECT_EQ(40, colour.red);
}

// The ring light ends up as an integer from 1 to 256. An entry of 0 gives 1, not 0.
TEST_F(Rendering, RingLightAndSkyboxFog) {
  const struct {
    float entry;
    std::int32_t intensity;
  } cases[] = {{1.0f, 256}, {0.0f, 1}, {0.5f, 128}};
  for (const auto& c : cases) {
    // With the same value in each entry, the blend at 09:00 can't change the result, and the test
    // sees the conversion alone.
    for (float& e : world_->m_fpBuildingRingLightIntensitySet) e = c.entry;
    At(9, 0, 0);
    EXPECT_EQ(c.intensity, world_->m_fpBuildingRingLightIntensity) << c.entry;
  }
  At(3, 0, 0);  // t = 0.5
  EXPECT_FLOAT_EQ(15.0f, sky_->m_fFogStartFinal);
  EXPECT_FLOAT_EQ(150.0f, sky_->m_fFogStopFinal);
  At(6, 0, 0);  // t = 1: the first entry
  EXPECT_FLOAT_EQ(10.0f, sky_->m_fFogStartFinal);
}

// Covers the update with no world to write to, then the same update reached through the clock's
// own tick, with and without the flag that turns it off.
TEST_F(Rendering, NothingWithoutAZoneWorldAndTheManagerRunsTheUpdate) {
  world_->m_fpBuildingRingLightIntensity = -7;
  // The same detaching as in TearDown, needed here because the world is destroyed in mid-test.
  world_->m_iZoneMeshCount = 0;
  world_->m_opZoneMeshPtr = nullptr;
  world_.reset();
  At(12, 0, 0);  // no world: no crash, nothing to write
  world_ = std::make_unique<TestZoneWorld>();
  // Entry 1 is the noon entry. At 12:00 t is 1, so it alone decides the result and gives 256.
  world_->m_fpBuildingRingLightIntensitySet[1] = 1.0f;
  clock_->SetGameTime(1950, 0, 11, 59, 59);
  Tick(1);
  EXPECT_EQ(256, world_->m_fpBuildingRingLightIntensity) << "the clock's tick runs the update at 12:00";
  // -7 lies outside the 1 to 256 that the update writes, so any write would show.
  world_->m_fpBuildingRingLightIntensity = -7;
  clock_->m_flags = TimeOfDayManager::kFlagNoRenderingUpdate;
  Tick(1);
  EXPECT_EQ(-7, world_->m_fpBuildingRingLightIntensity);
}

// Start plus scaled difference is cut to a whole number at the end. Green is 0 + 127.5, cut to
// 127. Alpha is 255 - 127.5 = 127.5, also cut to 127; cutting the step toward zero first would
// have given 128.
TEST(InterpZwRGBA, TruncatesTheSignedDifference) {
  ZwRGBA out;
  InterpZwRGBA(out, ZwRGBA{200, 0, 10, 255}, ZwRGBA{100, 255, 11, 0}, 0.5f);
  EXPECT_EQ(150, out.red);
  EXPECT_EQ(127, out.green);
  EXPECT_EQ(10, out.blue);
  EXPECT_EQ(127, out.alpha) << "255 - 127.5 truncates to 127";
}

// The play length is word 0 over word 1, 240 / 30 = 8 s. The animation starts at hour 20 and runs
// forward for 4 hours: 22:00 is 2 / 4 = 0.5 and midnight is 1. Past that it runs back as 2 - hours
// / 4, so 02:00 gives 0.5. The result is not clamped: 05:00, nine hours in, gives -0.25.
TEST_F(Rendering, UvAnimationPlaysForwardThenBackByTheHour) {
  auto* anim = Make<TimeOfDayUVAnim>("TimeOfDayUVAnim", "timeofdayuvanim", [](ChunkedPacketWriter& w) {
    w.Word(0, 240).Word(1, 30).Word(2, 20).Word(3, 4).Word(4, 1);
  });
  EXPECT_FLOAT_EQ(8.0f, anim->m_totalForwardAnimationTime);
  EXPECT_TRUE(anim->m_repeatInReverse);
  const struct {
    int hour;
    float ratio;
  } cases[] = {{20, 0.0f}, {22, 0.5f}, {0, 1.0f}, {2, 0.5f}, {5, -0.25f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(c.ratio, anim->Ratio(c.hour, 0)) << c.hour;
  // Zero in both divisors, the rate and the span in hours. Each must give 0 and not a division by
  // zero.
  auto* still = Make<TimeOfDayUVAnim>("TimeOfDayUVAnim", "timeofdayuvanim", [](ChunkedPacketWriter& w) {
    w.Word(0, 10).Word(1, 0).Word(3, 0);
  });
  EXPECT_EQ(0.0f, still->m_totalForwardAnimationTime);
  EXPECT_EQ(0.0f, still->Ratio(13, 0)) << "a span of 0 hours stays at the start";

  // After post-spawn the game-time message moves the animation.
  PostSpawn();
  // Ratio 0.5 of the 8 s span puts the animation at 4 s.
  clock_->SetGameTime(1950, 0, 22, 0, 0);
  PXD::SendMsg(TULM::Modules::iMsgGameTimeUpdated);
  EXPECT_FLOAT_EQ(4.0f, anim->m_currentTimeInAnimation);
  EXPECT_FLOAT_EQ(4.0f, anim->GetLastUpdateSeconds());
  // 21:00 is ratio 0.25, or 2 s. Going from 4 s to 2 s is a step of -2, and adding the 8 s span
  // makes it 6, so the mesh is never advanced by a negative time.
  clock_->SetGameTime(1950, 0, 21, 0, 0);
  PXD::SendMsg(TULM::Modules::iMsgGameTimeUpdated);
  EXPECT_FLOAT_EQ(2.0f, anim->m_currentTimeInAnimation);
  EXPECT_FLOAT_EQ(6.0f, anim->GetLastUpdateSeconds()) << "a step back wraps forward by the whole span";
}

// The ring holds 12 colours two hours apart and closes on itself. At 22:30 the colour is a quarter
// of the way from entry 11 (220) back to entry 0 (0), which is 165.
TEST_F(Rendering, SkyDomeColoursTheSkyFogFromItsRing) {
  auto* dome = Make<TimeOfDayUVSkyDome>("TimeOfDayUVSkyDome", "timeofdayuvanim", [](ChunkedPacketWriter& w) {
    w.Section("timeofdayuvskydome").Word(0, 0x11223344).Word(24, 45);
  });
  EXPECT_EQ(dome, TimeOfDayUVSkyDome::GetSingletonPtr());
  EXPECT_EQ(45, dome->m_bearing);
  EXPECT_EQ(128, dome->m_fogColorTable[0].red) << "indices 0-23 are not read";
  // Written straight into the table, since the packet can't fill it. The largest red is 220, which
  // still fits a byte.
  for (int k = 0; k < 12; ++k) dome->m_fogColorTable[k] = ZwRGBA{static_cast<std::uint8_t>(20 * k), 0, 0, 255};
  const struct {
    int hour, minute;
    int red;
  } cases[] = {{0, 0, 0}, {1, 0, 10}, {2, 0, 20}, {23, 0, 110}, {22, 30, 165}};
  for (const auto& c : cases) EXPECT_EQ(c.red, dome->FogColorAt(c.hour, c.minute).red) << c.hour << ":" << c.minute;
  PostSpawn();
  // The message goes first so that the dome's current colour is already the one for 01:00 when the
  // update runs.
  clock_->SetGameTime(1950, 0, 1, 0, 0);
  PXD::SendMsg(TULM::Modules::iMsgGameTimeUpdated);
  EXPECT_EQ(10, dome->m_currentFogColor.red);
  At(1, 0, 0);
  ZwRGBA colour;
  float start, stop, density;
  world_->mFogSettings[eFogSet_Sky].GetFinalFogValues(colour, start, stop, density);
  // The sky set's own entries would give a red of 140 at 01:00, a sixth of the way from 160 to 40.
  // A red of 10 can therefore only come from the dome.
  EXPECT_EQ(10, colour.red) << "the sky set takes the dome's colour";
  EXPECT_EQ(255, colour.alpha);
  Destroy(dome);
  EXPECT_EQ(nullptr, TimeOfDayUVSkyDome::GetSingletonPtr());
}

// Two atomics on separate frames, so that both the turn and the draw are seen to reach more than
// the first one.
TEST_F(Rendering, TheDomeTurnsItsAtomicsByTheBearingAndRendersThem) {
  ZpClump* clump = ZpClumpCreate();
  ZwFrame* frames[2];
  for (ZwFrame*& f : frames) {
    f = ZwFrameCreate();
    ZpAtomic* a = ZpAtomicCreate();
    ZpAtomicSetFrame(a, f);
    _zpClumpAddAtomic(clump, a);
    // The unary plus turns the lambda into the plain function pointer that the callback slot
    // takes.
    ZpAtomicSetRenderCallBack(a, +[](ZpAtomic* atomic) {
      ++g_domeRendered;
      return atomic;
    });
  }
  // Built by hand and not with Make, which creates the object and handles its attributes in one
  // go. The mesh has to be set between those two steps, or the bearing would find no atomics to
  // turn.
  ChunkedPacketWriter w("TimeOfDayUVSkyDome");
  w.Section("timeofdayuvskydome").Word(24, 90);
  const std::vector<std::uint8_t> image = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size()));
  std::unique_ptr<TULM::Framework::Base> owner(
      TULM::Framework::Base::SafeCastToBasePtr(TimeOfDayUVSkyDome::MakeNew(packet)));
  auto* dome = static_cast<TimeOfDayUVSkyDome*>(owner.get());
  TULM::Mesh mesh;  // an image's mesh: the clump is the test's
  mesh.m_Clump = clump;
  mesh.m_Flags = TULM::Mesh::kFlagFromImage;
  dome->m_pMesh = &mesh;
  dome->HandleAttributes(packet);
  for (ZwFrame* f : frames) {
    const ZwMatrix* m = ZwFrameGetMatrix(f);
    EXPECT_NEAR(0.0f, m->at.z, 1e-5f);
    // A quarter turn takes the at axis from z to x. The absolute value leaves the direction of the
    // turn open.
    EXPECT_NEAR(1.0f, std::fabs(m->at.x), 1e-5f) << "turned a quarter about the vertical";
    EXPECT_NEAR(1.0f, m->up.y, 1e-5f);
  }
  dome->HandleAttributes(packet);  // the same bearing again: no further turn
  // A second quarter turn would have brought at.x back to 0.
  EXPECT_NEAR(1.0f, std::fabs(ZwFrameGetMatrix(frames[0])->at.x), 1e-5f);
  g_domeRendered = 0;
  dome->OnRender();
  EXPECT_EQ(2, g_domeRendered) << "every atomic of the dome";
  EXPECT_FALSE(dome->OnZoneOrphan());
  // The mesh is a local, so the dome lets go of it before the dome itself is destroyed.
  dome->m_pMesh = nullptr;
  owner.reset();
  mesh.m_Clump = nullptr;  // the clump is the test's to destroy
  ZpClumpDestroy(clump);
  for (ZwFrame* f : frames) ZwFrameDestroy(f);  // outside the clump's hierarchy
}

// The render states a draw sets, as the device sees them.
struct DomeStates {
  // Each set in call order, which lets the test check the sequence and not just the final state.
  static inline std::vector<std::pair<std::int32_t, std::intptr_t>> sets;
  static inline std::map<std::int32_t, std::intptr_t> now;
  // Static, with its record in static members, because the device holds plain function pointers.
  // The state's value travels in the pointer argument itself and is not dereferenced.
  static std::int32_t Set(std::int32_t state, void* value) {
    sets.emplace_back(state, reinterpret_cast<std::intptr_t>(value));
    now[state] = reinterpret_cast<std::intptr_t>(value);
    return 1;
  }
  // Here the argument is a real address, written at pointer width, so the caller's variable must
  // be that wide. A state not set before reads as 0.
  static std::int32_t Get(std::int32_t state, void* value) {
    *static_cast<std::intptr_t*>(value) = now[state];
    return 1;
  }
};

// The dome's atomics draw from the draw list through the dome's own callback:
// each is moved to viewport 0's camera and drawn with fog, depth test and
// depth writes off, which come back afterwards.
class SkyDomeDraw : public Rendering {
 protected:
  // The base SetUp calls this between engine initialisation and open, ahead of the first atomic,
  // so the atomics made later carry the plugin data that the test reads.
  void AttachPlugins() override {
    ASSERT_TRUE(TULM::Framework::MeshPlugin_Attach());
    ASSERT_TRUE(TULM::Framework::TULMAtomicPlugin_Attach());
  }
};

TEST_F(SkyDomeDraw, EachAtomicDrawsAtTheCameraWithoutFogOrDepth) {
  ZpClump* clump = ZpClumpCreate();
  ZwFrame* frames[2];
  ZpAtomic* atomics[2];
  for (int i = 0; i < 2; ++i) {
    frames[i] = ZwFrameCreate();
    atomics[i] = ZpAtomicCreate();
    ZpAtomicSetFrame(atomics[i], frames[i]);
    _zpClumpAddAtomic(clump, atomics[i]);
  }
  ChunkedPacketWriter w("TimeOfDayUVSkyDome");
  w.Section("timeofdayuvskydome").Word(24, 0);
  const std::vector<std::uint8_t> image = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(image.data(), image.size()));
  std::unique_ptr<TULM::Framework::Base> owner(
      TULM::Framework::Base::SafeCastToBasePtr(TimeOfDayUVSkyDome::MakeNew(packet)));
  auto* dome = static_cast<TimeOfDayUVSkyDome*>(owner.get());
  TULM::Mesh mesh;
  mesh.m_Clump = clump;
  mesh.m_Flags = TULM::Mesh::kFlagFromImage;
  dome->m_pMesh = &mesh;
  // With the mesh in place, this also installs the dome's draw callback on each atomic, as the
  // loop below checks.
  dome->HandleAttributes(packet);
  for (int i = 0; i < 2; ++i) {
    const TULM::Framework::TULMAtomicPluginData* game = TULM::Framework::TULMAtomicPlugin_GetData(atomics[i]);
    ASSERT_NE(nullptr, game);
    EXPECT_EQ(&TimeOfDayUVSkyDome::ExecuteDisplayElement, game->pExecuteCallback) << i;
    EXPECT_EQ(nullptr, game->pReleaseCallback) << i;
    EXPECT_EQ(nullptr, game->pLightingContext) << i;
  }

  // Viewport 0 looks from (30, 5, -40).
  ZwCamera* main = PXD::CameraHelper::CreateMainRasterCamera(64, 48, 24);
  ASSERT_NE(nullptr, main);
  PXD::MainLoop::Render::SetCamera(main);
  auto cameras = std::make_unique<TULM::Framework::CameraManager>();
  ASSERT_TRUE(cameras->CreateViewport(0, 0.0f, 0.0f, 1.0f, 1.0f));
  ZwV3d pos{30.0f, 5.0f, -40.0f};
  ZwV3d rot{0.0f, 0.0f, 0.0f};
  float fov = 1.0f;
  TULM::Modules::CustomCameraInfo info;
  // The camera info keeps the addresses of these locals, so they have to stay alive until the
  // update has read them.
  info.m_pvPos = &pos;
  info.m_pvRot = &rot;
  info.m_pfFOV = &fov;
  cameras->PushCameraInfo(0, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
  cameras->Update();

  DomeStates::sets.clear();
  // The states start at 1, so putting them back is distinct from leaving them off.
  DomeStates::now = {{TULM::zwRENDERSTATEFOGENABLE, 1},
                     {TULM::zwRENDERSTATEZTESTENABLE, 1},
                     {TULM::zwRENDERSTATEZWRITEENABLE, 1}};
  // Hooked in right before the draw, so the record holds no state changes from the set-up.
  ZwEngineInstance->device.setRenderState = &DomeStates::Set;
  ZwEngineInstance->device.getRenderState = &DomeStates::Get;
  // The second atomic is drawn on purpose: the first must stay at the origin, which shows that the
  // callback moves just the atomic it is given.
  EXPECT_EQ(1, TimeOfDayUVSkyDome::ExecuteDisplayElement(atomics[1]));
  const ZwV3d at = ZwFrameGetLTM(frames[1])->pos;
  EXPECT_FLOAT_EQ(30.0f, at.x);
  EXPECT_FLOAT_EQ(5.0f, at.y);
  EXPECT_FLOAT_EQ(-40.0f, at.z);
  const std::vector<std::pair<std::int32_t, std::intptr_t>> expected = {
      {TULM::zwRENDERSTATEFOGENABLE, 0},    {TULM::zwRENDERSTATEZTESTENABLE, 0},
      {TULM::zwRENDERSTATEZWRITEENABLE, 0}, {TULM::zwRENDERSTATEFOGENABLE, 1},
      {TULM::zwRENDERSTATEZTESTENABLE, 1},  {TULM::zwRENDERSTATEZWRITEENABLE, 1}};  // off, then back
  EXPECT_EQ(expected, DomeStates::sets);
  EXPECT_FLOAT_EQ(0.0f, ZwFrameGetLTM(frames[0])->pos.x) << "only the atomic drawn moves";

  // The camera manager goes first, then the global camera is cleared, and only then is the camera
  // destroyed, so neither is left pointing at it.
  cameras.reset();
  PXD::MainLoop::Render::SetCamera(nullptr);
  PXD::CameraHelper::Destroy(main);
  dome->m_pMesh = nullptr;
  owner.reset();
  mesh.m_Clump = nullptr;
  ZpClumpDestroy(clump);
  for (ZwFrame* f : frames) ZwFrameDestroy(f);
}

// The placed mesh behaviour: each running tick advances its mesh by the
// frame time and puts the clump's frame at the placed matrix; a mesh that
// goes with its resource while the behaviour lives is forgotten.
TEST_F(Rendering, AMeshBehaviourHoldsItsClumpAtItsMatrixAndForgetsAMeshThatGoes) {
  // Sixteen floats, four to a row: right (0, 0, 1), up (0, 1, 0), at (-1, 0, 0) and position (4,
  // 5, 6).
  auto* behaviour = Make<TULM::MeshBehavior>("MeshBehavior", "CSystemCommands", [](ChunkedPacketWriter& w) {
    w.Floats(1, {0, 0, 1, 0, 0, 1, 0, 0, -1, 0, 0, 0, 4, 5, 6, 1});
  });
  EXPECT_FLOAT_EQ(4.0f, behaviour->m_WorldMatrix.pos.x);
  EXPECT_EQ(nullptr, behaviour->m_pMesh.Get()) << "no mesh resource attached";
  ZpClump* clump = ZpClumpCreate();
  ZwFrame* frame = ZwFrameCreate();
  ZwFrameSetIdentity(frame);
  ZpClumpSetFrame(clump, frame);
  auto mesh = std::make_unique<TULM::Mesh>();
  mesh->BindImage(clump, nullptr, nullptr);
  behaviour->m_pMesh = mesh.get();
  // A process-wide hook, so it has to be set back to null before the test ends or later tests
  // would run with this frame time.
  TULM::Framework::Entity::SetFrameTimeSource([] { return 0.25f; });
  Tick();
  EXPECT_FLOAT_EQ(0.25f, behaviour->GetLastUpdateSeconds());
  const ZwMatrix* m = ZwFrameGetMatrix(frame);
  EXPECT_FLOAT_EQ(6.0f, m->pos.z);
  EXPECT_FLOAT_EQ(1.0f, m->right.z);
  EXPECT_FLOAT_EQ(-1.0f, m->at.x);
  mesh.reset();  // the resource unloads first
  EXPECT_EQ(nullptr, behaviour->m_pMesh.Get());
  // Cleared so that another write by the behaviour would show up as 6 again.
  ZwFrameGetMatrix(frame)->pos = {0, 0, 0};
  Tick();
  EXPECT_FLOAT_EQ(0.0f, ZwFrameGetMatrix(frame)->pos.z) << "nothing moves without a mesh";
  TULM::Framework::Entity::SetFrameTimeSource(nullptr);
  Destroy(behaviour);
  ZpClumpDestroy(clump);
}

}  // namespace
}  // namespace todtest
