// The zone world and its zone meshes: the fog sets its packet gives (with
// the copies for sets no command named), the start-render message, the
// table's order, capacity and LOD links, the fades of zone render objects,
// the skybox's sort keys and camera influence, the refusal of a zone mesh
// without a zone world, and the sky's far plane around the skybox layer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "../../../engine/core/engine_fixture.h"
#include "../../../support/channel_reports.h"
#include "console/gx.h"
#include "console/host.h"
#include "engine/core/atomic.h"
#include "engine/core/camera.h"
#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/graphics/zone_mesh.h"
#include "framework/core/graphics/zone_plugin.h"
#include "framework/core/graphics/zone_world.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/msg.h"
#include "framework/core/render.h"
#include "framework/core/resource_manager.h"
#include "framework/core/scene_manager.h"
#include "foundation/hash.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "writers/attribute_packet_writer.h"
#include "writers/zone_packet_writer.h"

namespace {

using quillmoor::writers::ChunkedPacketWriter;
using TULM::ZoneMesh;
using TULM::Modules::eFogSet_Pano;
using TULM::Modules::eFogSet_Sky;
using TULM::Modules::eFogSet_World;
using TULM::Modules::SkyboxRender;
using TULM::Modules::ZoneRender;
using TULM::Modules::ZoneWorld;
namespace Render = PXD::MainLoop::Render;

// Builds attribute packets in memory, makes zone worlds, zone meshes and skyboxes from them as the
// class factory would, and checks the state they end up in. The fixture starts the engine with the
// zone plug-in and owns the packet bytes, the packets and the objects, so a test describes a
// section and gets back a live object. Zone meshes and skyboxes depend on the current zone world,
// so a test makes the world first, and the fixture destroys it after them. The fade settings and
// the clock are static and shared between objects.
std::uint32_t Rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
  return std::uint32_t{r} << 24 | std::uint32_t{g} << 16 | std::uint32_t{b} << 8 | a;
}

bool Same(const ZwRGBA& a, const ZwRGBA& b) {
  return a.red == b.red && a.green == b.green && a.blue == b.blue && a.alpha == b.alpha;
}

// The engine started with the zone plug-in attached.
class ZoneWorldTest : public enginetest::EngineInitTest {
 protected:
  // The plug-in is attached between the engine's init and its open, before the tests create an
  // atomic, frame or camera. The message registry and Logic follow, then Render.
  void SetUp() override {
    enginetest::ShutDownEngine();  // an engine other tests of this program left up
    EngineInitTest::SetUp();
    ASSERT_TRUE(TULM::Modules::ZonePlugin_Attach());
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    Render::Open();
  }
  void TearDown() override {
    objects_.clear();  // zone meshes first: they unregister from the world
    world_.reset();
    // Render lets go of the camera before it is destroyed. The frame is a separate object: it is
    // fetched first, detached, and destroyed after the camera.
    Render::SetCamera(nullptr);
    if (camera_ != nullptr) {
      ZwFrame* frame = ZwCameraGetFrame(camera_);
      ZwCameraSetFrame(camera_, nullptr);
      ZwCameraDestroy(camera_);
      if (frame != nullptr) ZwFrameDestroy(frame);
    }
    // Both settings are static, so a value left by a test that stopped early would change the
    // fades of the next one.
    ZoneRender::SetFadeTimeMSec(0);
    ZoneRender::SetFadeDeltaOverride(0.0f);
    Render::Close();
    PXD::MainLoop::Logic::Close();
    EngineInitTest::TearDown();
  }

  // Keeps the bytes and the packet until the fixture goes. Each has an allocation of its own, so
  // the returned reference and the pointer given to Bind stay valid while the vectors grow.
  const PXD::CAttributePacket& Packet(ChunkedPacketWriter& w) {
    images_.push_back(std::make_unique<std::vector<std::uint8_t>>(w.Finish()));
    packets_.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(packets_.back()->Bind(images_.back()->data(), images_.back()->size()));
    return *packets_.back();
  }
  // The zone world as the class factory makes it from its section.
  ZoneWorld* MakeWorld(const std::function<void(ChunkedPacketWriter&)>& fill) {
    ChunkedPacketWriter w("ZoneWorld");
    w.InstanceId({0x2011, 1, 1, 1}).Section("ZoneWorld");
    fill(w);
    const PXD::CAttributePacket& packet = Packet(w);
    // On a second call in one test the new world is built before reset deletes the earlier one,
    // whose pointer must not be used afterwards.
    world_.reset(static_cast<ZoneWorld*>(ZoneWorld::MakeNew(packet)));
    world_->HandleAttributes(packet);
    return world_.get();
  }
  // Makes an object of class T from a section, empty if no fill is given, and keeps it in
  // objects_. The caller gets a plain pointer that it must not delete.
  template <typename T>
  T* Make(const char* className, const std::function<void(ChunkedPacketWriter&)>& fill = {}) {
    ChunkedPacketWriter w(className);
    // Packet() adds one image per call, so the image count gives each object made here a different
    // instance id.
    w.InstanceId({0x2012, 2, 2, static_cast<std::uint32_t>(images_.size())}).Section(className);
    if (fill) fill(w);
    const PXD::CAttributePacket& packet = Packet(w);
    auto* object = static_cast<T*>(T::MakeNew(packet));
    object->HandleAttributes(packet);
    objects_.emplace_back(object);
    return object;
  }
  // The camera looks along the axes from the given point. Call this once per test: camera_ holds a
  // single camera, and that is the one TearDown destroys.
  void MakeCamera(float x, float y, float z) {
    camera_ = ZwCameraCreate();
    ZwFrame* frame = ZwFrameCreate();
    ZwMatrix m{};
    m.right = {1, 0, 0};
    m.up = {0, 1, 0};
    m.at = {0, 0, 1};
    m.pos = {x, y, z};
    ZwFrameTransform(frame, &m, zwCOMBINEREPLACE);
    ZwCameraSetFrame(camera_, frame);
    Render::SetCamera(camera_);
  }

  // Members are destroyed in reverse order, so the packets go before the bytes they are bound to.
  // The same order would destroy world_ before objects_, which is why TearDown empties them
  // explicitly.
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> images_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets_;
  std::vector<std::unique_ptr<TULM::Framework::Base>> objects_;
  std::unique_ptr<ZoneWorld> world_;
  ZwCamera* camera_ = nullptr;
  int displayId_ = 0;
};

TEST_F(ZoneWorldTest, FogSetsFromTheSectionAndCopiesOfTheWorldSet) {
  ZoneWorld* world = MakeWorld([](ChunkedPacketWriter& w) {
    // World entries take four commands each, in the order start, stop, density, colour, beginning
    // at 6. Entry 2 therefore starts at 6 + 4 * 2 = 14 and has its colour at 17. Command 5 is the
    // type and 4 the far clip distance.
    w.Word(5, 2).Float(6, 11.0f).Float(7, 99.0f).Float(8, 0.25f).Word(9, Rgba(1, 2, 3, 4));
    w.Float(14, 30.0f).Word(17, Rgba(9, 9, 9, 9)).Float(4, 250.0f);
  });
  const auto& set = world->mFogSettings;
  EXPECT_EQ(2, set[eFogSet_World].m_eFogType);
  EXPECT_EQ(11.0f, set[eFogSet_World].m_fpFogStart[0]);
  // The values of entry 0 are also the set's final ones. Those of entry 2 leave them alone, so the
  // final colour stays 1, 2, 3, 4.
  EXPECT_EQ(11.0f, set[eFogSet_World].m_fFogStartFinal);
  EXPECT_EQ(99.0f, set[eFogSet_World].m_fFogStopFinal);
  EXPECT_EQ(0.25f, set[eFogSet_World].m_fFogDensityFinal);
  EXPECT_TRUE(Same(ZwRGBA{1, 2, 3, 4}, set[eFogSet_World].m_sFogColorFinal));
  EXPECT_EQ(30.0f, set[eFogSet_World].m_fpFogStart[2]);
  EXPECT_TRUE(Same(ZwRGBA{9, 9, 9, 9}, set[eFogSet_World].m_fpFogColor[2]));
  EXPECT_EQ(20.0f, set[eFogSet_World].m_fpFogStart[1]) << "entry 1 keeps its default";
  EXPECT_EQ(250.0f, world->m_fFarClipDistance);
  // No sky or panorama command: both are the world set.
  for (auto s : {eFogSet_Sky, eFogSet_Pano}) {
    EXPECT_EQ(2, set[s].m_eFogType) << s;
    EXPECT_EQ(11.0f, set[s].m_fpFogStart[0]) << s;
    EXPECT_EQ(30.0f, set[s].m_fpFogStart[2]) << s;
    EXPECT_TRUE(Same(ZwRGBA{1, 2, 3, 4}, set[s].m_sFogColorFinal)) << s;
  }
  // The mesh table exists even though this section gives no capacity.
  EXPECT_NE(nullptr, world->m_opZoneMeshPtr);
}

TEST_F(ZoneWorldTest, SkyAndPanoramaCommandsAndTypesOutOfRange) {
  ZoneWorld* world = MakeWorld([](ChunkedPacketWriter& w) {
    // 36 before 44: the current sky colour is entry 0's default.
    w.Float(36, 70.0f).Word(44, Rgba(200, 0, 0, 255)).Float(43, 600.0f);
    // The types for the sky and the world lie outside the accepted range on either side and are
    // ignored; the panorama's 3 is taken.
    w.Word(22, 3).Word(35, 6).Word(5, static_cast<std::uint32_t>(-1));
    w.Float(25, 5.0f).Word(31, Rgba(7, 7, 7, 7)).Word(34, Rgba(8, 8, 8, 8));
  });
  const auto& set = world->mFogSettings;
  // Sky commands are grouped by field, not by entry: 36 is the start of entry 0, 43 the stop of
  // entry 3 and 44 the colour of entry 0. Command 36 takes entry 0's colour as the final one at
  // that moment, so the red sent later reaches the entry but not the final colour.
  EXPECT_TRUE(Same(ZwRGBA{72, 70, 86, 255}, set[eFogSet_Sky].m_sFogColorFinal));
  EXPECT_TRUE(Same(ZwRGBA{200, 0, 0, 255}, set[eFogSet_Sky].m_fpFogColor[0]));
  EXPECT_EQ(70.0f, set[eFogSet_Sky].m_fpFogStart[0]);
  EXPECT_EQ(600.0f, set[eFogSet_Sky].m_fpFogStop[3]);
  EXPECT_EQ(64.0f, set[eFogSet_Sky].m_fpFogStart[1]) << "the sky's default";
  EXPECT_EQ(1, set[eFogSet_Sky].m_eFogType) << "type 6 changes nothing";
  EXPECT_EQ(1, set[eFogSet_World].m_eFogType) << "type -1 changes nothing";
  EXPECT_EQ(3, set[eFogSet_Pano].m_eFogType);
  EXPECT_EQ(5.0f, set[eFogSet_Pano].m_fpFogStart[1]);
  // Here the colour command of entry 0 sets the final colour by itself; no start of entry 0 was
  // given for the panorama.
  EXPECT_TRUE(Same(ZwRGBA{7, 7, 7, 7}, set[eFogSet_Pano].m_sFogColorFinal));
  EXPECT_TRUE(Same(ZwRGBA{8, 8, 8, 8}, set[eFogSet_Pano].m_fpFogColor[3]));
  EXPECT_EQ(0.0f, set[eFogSet_Pano].m_fpFogDensity[0]);
}

// What the writers describe is what the classes read back.
TEST_F(ZoneWorldTest, WrittenPacketsReadBack) {
  namespace W = quillmoor::writers;
  W::ZoneWorldDesc desc;
  desc.startRender = "iMsgZoneTestStart";
  desc.farClip = 300.0f;
  desc.maxZoneMeshes = 4;
  desc.background = W::FogColourDesc{10, 20, 30, 255};
  W::FogSetDesc world;
  world.type = 1;
  W::FogSetDesc sky;
  sky.type = 0;
  // Each value carries its entry's index, in red for the world and in blue for the sky, so a
  // mix-up of entries, fields or sets shows in the checks.
  for (int e = 0; e < 4; ++e) {
    world.entries[e] = W::FogEntryDesc{10.0f + e, 100.0f + e, 0.5f, {static_cast<std::uint8_t>(e), 1, 2, 255}};
    sky.entries[e] = W::FogEntryDesc{200.0f + e, 900.0f + e, 0.0f, {9, 8, static_cast<std::uint8_t>(e), 255}};
  }
  desc.world = world;
  desc.sky = sky;
  desc.ringLight = std::array<float, 4>{0.1f, 0.2f, 0.3f, 0.4f};
  // The writer returns a finished image, so the steps of Packet() and MakeWorld() are done by
  // hand. The bytes still go into images_, to outlive the packet.
  images_.push_back(std::make_unique<std::vector<std::uint8_t>>(W::WriteZoneWorldPacket(desc, {7, 7, 7, 7})));
  packets_.push_back(std::make_unique<PXD::CAttributePacket>());
  ASSERT_TRUE(packets_.back()->Bind(images_.back()->data(), images_.back()->size()));
  world_.reset(static_cast<ZoneWorld*>(ZoneWorld::MakeNew(*packets_.back())));
  world_->HandleAttributes(*packets_.back());
  const auto& set = world_->mFogSettings;
  EXPECT_TRUE(world_->m_oStartRender.IsValid());
  EXPECT_EQ(300.0f, world_->m_fFarClipDistance);
  EXPECT_TRUE(Same(ZwRGBA{10, 20, 30, 255}, world_->m_sBackgroundColor));
  for (int e = 0; e < 4; ++e) {
    EXPECT_EQ(10.0f + e, set[eFogSet_World].m_fpFogStart[e]) << e;
    EXPECT_EQ(100.0f + e, set[eFogSet_World].m_fpFogStop[e]) << e;
    EXPECT_EQ(0.5f, set[eFogSet_World].m_fpFogDensity[e]) << e;
    EXPECT_EQ(e, set[eFogSet_World].m_fpFogColor[e].red) << e;
    EXPECT_EQ(200.0f + e, set[eFogSet_Sky].m_fpFogStart[e]) << e;
    EXPECT_EQ(900.0f + e, set[eFogSet_Sky].m_fpFogStop[e]) << e;
    EXPECT_EQ(e, set[eFogSet_Sky].m_fpFogColor[e].blue) << e;
    EXPECT_FLOAT_EQ(0.1f * (e + 1), world_->m_fpBuildingRingLightIntensitySet[e]) << e;
  }
  EXPECT_EQ(0, set[eFogSet_Sky].m_eFogType);
  // The final sky colour is taken when entry 0's start is read, so this holds only if the writer
  // puts the colours ahead of it.
  EXPECT_TRUE(Same(ZwRGBA{9, 8, 0, 255}, set[eFogSet_Sky].m_sFogColorFinal)) << "colours written before entry 0's start";
  EXPECT_EQ(10.0f, set[eFogSet_Pano].m_fpFogStart[0]) << "no panorama set: the world's copy";

  W::SkyboxDesc skyDesc;
  skyDesc.layer = 10;
  skyDesc.zWriteDisable = true;
  skyDesc.influence = {1.0f, 0.0f, 1.0f};
  skyDesc.foggable = false;
  skyDesc.clearDepthAfter = true;
  images_.push_back(std::make_unique<std::vector<std::uint8_t>>(W::WriteSkyboxPacket(skyDesc, {8, 8, 8, 8})));
  packets_.push_back(std::make_unique<PXD::CAttributePacket>());
  ASSERT_TRUE(packets_.back()->Bind(images_.back()->data(), images_.back()->size()));
  auto* skybox = static_cast<SkyboxRender*>(SkyboxRender::MakeNew(*packets_.back()));
  objects_.emplace_back(skybox);
  skybox->HandleAttributes(*packets_.back());
  // Layer 10 without depth writes gives 20 + 10.
  EXPECT_EQ(30u, skybox->GetSortKey());
  EXPECT_EQ(0, skybox->m_uiFoggable);
  EXPECT_EQ(1u, skybox->m_skyRenderOptions);
  EXPECT_EQ(1.0f, skybox->m_fCameraInfluenceZ);
}

// The zone world renders on its start-render message only, and sends the
// end message after; without command 0 it never renders.
TEST_F(ZoneWorldTest, RendersOnItsStartMessageOnly) {
  // The camera travels as the message's data: the world renders with it and passes it on in the
  // end message.
  MakeCamera(0, 0, 0);
  ZoneWorld* silent = MakeWorld([](ChunkedPacketWriter&) {});
  EXPECT_FALSE(silent->m_oStartRender.IsValid());
  // This call destroys the silent world, so the one message sent below has a single zone world to
  // reach.
  ZoneWorld* world = MakeWorld([](ChunkedPacketWriter& w) {
    w.Text(0, "iMsgZoneTestRender").Text(1, "iMsgZoneTestRendered").Float(4, 123.0f);
  });
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler ended("ended", &log);
  ended.Link(world->m_oEndRender);
  PXD::SendMsg(world->m_oStartRender, camera_, false);
  ASSERT_EQ(1u, log.size());
  EXPECT_EQ(camera_, log[0].data);
  // Rendering puts the world's clip planes on the camera: the far one from command 4, the near one
  // from its default.
  EXPECT_EQ(123.0f, ZwCameraGetFarClipPlane(camera_));
  EXPECT_FLOAT_EQ(0.1f, ZwCameraGetNearClipPlane(camera_));
}

TEST_F(ZoneWorldTest, TableKeepsOrderCapacityAndRelinksLods) {
  // Command 2 sets the table's capacity, here 3 for four meshes.
  ZoneWorld* world = MakeWorld([](ChunkedPacketWriter& w) { w.Word(2, 3); });
  ZoneRender* meshes[4];
  for (int i = 0; i < 4; ++i) {
    meshes[i] = Make<ZoneRender>("ZoneRender");
    // LOD links are found by id, so each mesh gets one of its own.
    meshes[i]->m_GUID = TULM::Common::guid128_t{0x100u + static_cast<std::uint32_t>(i), 0, 0, 0};
  }
  EXPECT_EQ(0, world->m_iZoneMeshCount) << "without atomics none registered";
  for (ZoneRender* m : meshes) world->AddZoneMesh(m);
  // Adding returns the number of meshes held. The fourth mesh was turned away, and adding the
  // first again leaves the count at 3.
  EXPECT_EQ(3, world->AddZoneMesh(meshes[0])) << "a mesh held already, and the fourth beyond the capacity";
  EXPECT_EQ(-1, world->GetZoneMeshIndex(meshes[3]));
  meshes[2]->m_oHigherLodGuid = meshes[0]->m_GUID;
  meshes[1]->m_oHigherLodGuid = meshes[3]->m_GUID;  // not in the table
  // Linking works in both directions: mesh 2 names mesh 0 as its higher level, and mesh 0 gets
  // mesh 2 as its lower one. An id that no mesh in the table has leaves the link null.
  world->LinkZoneMeshLods();
  EXPECT_EQ(meshes[0], meshes[2]->m_opHigherLodRef);
  EXPECT_EQ(meshes[2], meshes[0]->m_opLowerLodRef);
  EXPECT_EQ(nullptr, meshes[1]->m_opHigherLodRef);
  // Removal closes the gap and keeps the order, so meshes 0 and 2 move to places 0 and 1.
  EXPECT_EQ(2, world->RemoveZoneMesh(meshes[1]));
  EXPECT_EQ(meshes[0], world->m_opZoneMeshPtr[0]);
  EXPECT_EQ(meshes[2], world->m_opZoneMeshPtr[1]);
  // Removing a mesh that is not in the table leaves the count as it was.
  EXPECT_EQ(2, world->RemoveZoneMesh(meshes[1]));
  EXPECT_EQ(1, world->RemoveZoneMesh(meshes[0]));
  // Mesh 2 still holds the id of mesh 0, but its pointer must be cleared or it would go on naming
  // a mesh outside the table.
  EXPECT_EQ(nullptr, meshes[2]->m_opHigherLodRef) << "relinked on removal";
  world->RemoveZoneMesh(meshes[2]);
}

// A zone mesh made while no zone world exists is refused with a report;
// the zone world's destruction afterwards has nothing of it to delete.
TEST_F(ZoneWorldTest, ZoneMeshWithoutAZoneWorldIsRefused) {
  // The report collector has to be in place before the mesh is made, as the refusal is reported
  // while it is set up.
  qmtest::ChannelReports reports(ZoneWorld::ReportChannel());
  // The object is still created and owned by the fixture; being refused shows in IsInitialized().
  ZoneRender* early = Make<ZoneRender>("ZoneRender");
  EXPECT_FALSE(early->IsInitialized());
  EXPECT_NE(std::string::npos, reports.text.find("no zone world")) << reports.text;
  MakeWorld([](ChunkedPacketWriter&) {});
  EXPECT_EQ(0, world_->m_iZoneMeshCount);
}

TEST_F(ZoneWorldTest, FadesOfZoneRenderObjects) {
  MakeWorld([](ChunkedPacketWriter&) {});
  // Adding 500 takes the 32-bit clock from 0xFFFFFF00 past zero to 0xF4. The unsigned difference
  // is still 500, where a plain comparison of the two times would fail.
  TULM::Time::g_elapsedTimeMSec = 0xFFFFFF00u;  // the fade-in counts across the wrap
  ZoneRender::SetFadeTimeMSec(1000);
  ZoneRender* fresh = Make<ZoneRender>("ZoneRender");
  EXPECT_EQ(0, fresh->m_AlphaVal);
  fresh->m_fVisibleDistance = 200.0f;
  fresh->m_fDistanceFromCamera = 500.0f;  // beyond: the fade-in still decides
  TULM::Time::g_elapsedTimeMSec += 500;
  fresh->Update(0.0f);
  // Half way through the fade-in alpha is about a quarter of 255, so the ramp is not a straight
  // one.
  EXPECT_EQ(64, fresh->m_AlphaVal);
  TULM::Time::g_elapsedTimeMSec += 500;
  fresh->Update(0.0f);
  EXPECT_EQ(0, fresh->m_AlphaVal) << "the fade-in is over; the distance fade gives 0";
  // Cleared before the next object is made, so that it starts at 255 with no fade-in.
  ZoneRender::SetFadeTimeMSec(0);

  ZoneRender* zone = Make<ZoneRender>("ZoneRender");
  EXPECT_EQ(255, zone->m_AlphaVal);
  zone->m_fVisibleDistance = 200.0f;
  // The band is the last 32 units before the visible distance of 200. At 168 the zone is still
  // opaque; at 184, half way in, it has 63, again about a quarter; from 200 on it has 0.
  const struct {
    float distance;
    std::int32_t alpha;
  } cases[] = {{100.0f, 255}, {168.0f, 255}, {184.0f, 63}, {200.0f, 0}, {260.0f, 0}};
  for (const auto& c : cases) {
    zone->m_fDistanceFromCamera = c.distance;
    zone->Update(0.0f);
    EXPECT_EQ(c.alpha, zone->m_AlphaVal) << c.distance;
  }
  // With a band of 64 the distance 168, opaque a moment ago, is half way between 136 and 200.
  ZoneRender::SetFadeDeltaOverride(64.0f);
  zone->m_fDistanceFromCamera = 168.0f;
  zone->Update(0.0f);
  EXPECT_EQ(63, zone->m_AlphaVal) << "the override's band";
  ZoneRender::SetFadeDeltaOverride(0.0f);

  // Fade delta 100 with a visible distance of 200: a band of 40.
  ChunkedPacketWriter w("ZoneRender");
  // The section goes to an object that already has its visible distance, which limits the delta it
  // asks for.
  w.Section("ZoneRender").Float(4, 100.0f);
  zone->HandleAttributes(Packet(w));
  EXPECT_EQ(40.0f, zone->GetFadeDelta());
}

// The material dispatch takes a zone atomic's alpha override from the zone
// mesh it belongs to, so a fading zone fades on screen; an atomic of no zone,
// or a copy of a zone's atomic, is opaque.
TEST_F(ZoneWorldTest, AZoneAtomicTakesItsZoneMeshsFadeAlpha) {
  MakeWorld([](ChunkedPacketWriter&) {});
  ZoneRender* zone = Make<ZoneRender>("ZoneRender");
  // The loop below calls through this pointer, so a null one has to end the test here.
  ASSERT_NE(nullptr, TULM::gMaterialPipelineHooks.zoneEntityAlpha) << "installed with the zone plug-in";
  ZpAtomic* atomic = ZpAtomicCreate();
  ZoneMesh::AddAtomicToWorld(atomic, zone);
  ZpAtomic* other = ZpAtomicCreate();
  // The alpha is changed after the atomic was tied to the zone, so the hook must read it from the
  // mesh at each call and not from a stored copy.
  for (std::int32_t alpha : {255, 200, 64, 0}) {
    zone->m_AlphaVal = alpha;
    EXPECT_EQ(alpha, TULM::gMaterialPipelineHooks.zoneEntityAlpha(atomic));
    EXPECT_EQ(255, TULM::gMaterialPipelineHooks.zoneEntityAlpha(other)) << "no zone";
  }
  ZpAtomic* copy = ZpAtomicClone(atomic);
  ASSERT_NE(nullptr, copy);
  EXPECT_EQ(255, TULM::gMaterialPipelineHooks.zoneEntityAlpha(copy)) << "a copy belongs to no zone";
  // Fetched while the atomic still exists. Every atomic is detached from its frame before it is
  // destroyed, and the shared frame is then destroyed once.
  ZwFrame* frame = ZpAtomicGetFrame(atomic);  // the copy shares it
  for (ZpAtomic* a : {copy, other, atomic}) {
    ZpAtomicSetFrame(a, nullptr);
    ZpAtomicDestroy(a);
  }
  if (frame != nullptr) ZwFrameDestroy(frame);
}

TEST_F(ZoneWorldTest, SkyboxSortKeysAndCameraInfluence) {
  MakeWorld([](ChunkedPacketWriter&) {});
  // The key is the layer plus 120, or plus 20 for a skybox that does not write depth, so for the
  // same layer the latter has the smaller key.
  const struct {
    std::int32_t layer;
    bool noDepthWrite;
    std::uint32_t key;
  } cases[] = {{0, false, 120}, {10, false, 130}, {0, true, 20}, {10, true, 30}};
  for (const auto& c : cases) {
    SkyboxRender* sky = Make<SkyboxRender>("SkyboxRender", [&](ChunkedPacketWriter& w) {
      w.Word(5, c.noDepthWrite ? 0x01000000u : 0u).Word(1, static_cast<std::uint32_t>(c.layer));
    });
    EXPECT_EQ(c.key, sky->GetSortKey()) << c.layer << " " << c.noDepthWrite;
  }
  MakeCamera(100.0f, 50.0f, -30.0f);
  SkyboxRender* sky = Make<SkyboxRender>("SkyboxRender", [](ChunkedPacketWriter& w) {
    w.Float(2, 1.0f).Float(3, 0.0f).Float(4, 1.0f);
  });
  // The sphere is set by hand, as this skybox has no mesh. Influence 1, 0, 1 moves its centre to
  // (100, 10, -30); the camera at height 50 is 40 away, and taking off the radius of 5 leaves 35.
  sky->m_sBoundingSphere = ZwSphere{{0.0f, 10.0f, 0.0f}, 5.0f};
  sky->ComputeDistanceFromCamera(camera_);
  // Centred on the camera horizontally, fixed in height: 40 below it.
  EXPECT_FLOAT_EQ(35.0f, sky->m_fDistanceFromCamera);
}

// Hands out the test's clump for every "TULM_MESH" resource.
class ClumpHandler : public PXD::CResourceHandler {
 public:
  ClumpHandler() { AddHandledResourceType("TULM_MESH", 0, 0); }
  // The same clump is returned for each load and unloading does nothing, so the test keeps
  // ownership and destroys it at the end.
  void* LoadResource(CResourceLoadInfo&) override { return clump; }
  void UnloadResource(CResourceUnloadInfo&) override {}
  ZpClump* clump = nullptr;
};

// Counted at file scope because an atomic's render callback is a plain function pointer, which
// cannot carry captured state.
int g_skyQueued = 0;

// A skybox showing a mesh is a distant object of the scene, outside every
// zone: the scene's render reaches it and it queues each of its atomics; it
// leaves the scene when it goes. Without a mesh it has no scene object.
TEST_F(ZoneWorldTest, ASkyboxWithAMeshIsADistantSceneObjectThatQueuesItsAtomics) {
  MakeWorld([](ChunkedPacketWriter&) {});
  PXD::CResourceManager::Open();
  // The scene manager has to exist before the skybox is made, since the skybox joins the scene
  // while it reads its section.
  auto scene = std::make_unique<TULM::SceneManager>();
  ClumpHandler handler;
  handler.clump = ZpClumpCreate();
  ZpClumpSetFrame(handler.clump, ZwFrameCreate());
  for (int i = 0; i < 2; ++i) {
    ZpAtomic* a = ZpAtomicCreate();
    ZpAtomicSetFrame(a, ZpClumpGetFrame(handler.clump));
    ZpAtomicSetRenderCallBack(a, +[](ZpAtomic* atomic) {
      ++g_skyQueued;
      return atomic;
    });
    _zpClumpAddAtomic(handler.clump, a);
  }
  const TULM::Common::guid128_t id{0x5C, 0x5C, 0x5C, 0x5C};
  // The handler ignores the stream, so a single byte is enough to load from.
  std::vector<std::uint8_t> bytes{0};
  ZwStream stream{};
  stream.type = zwSTREAMMEMORY;
  stream.accessType = zwSTREAMREAD;
  stream.Type.memory.nSize = 1;
  stream.Type.memory.memBlock = bytes.data();
  ASSERT_NE(nullptr, PXD::CResourceManager::LoadResource("sky", &id, TULM::Common::HashString_SDBM("TULM_MESH"),
                                                         &stream, 1));

  SkyboxRender* bare = Make<SkyboxRender>("SkyboxRender");
  EXPECT_EQ(nullptr, bare->GetSceneObj()) << "no mesh, no scene object";
  // Make() is not used here: the packet needs a resource reference, and the skybox has to be
  // destroyed in the middle of the test, so a local pointer owns it.
  ChunkedPacketWriter w("SkyboxRender");
  w.InstanceId({0x2013, 3, 3, 3}).Resource(id).Section("SkyboxRender").Float(2, 1.0f).Float(4, 1.0f);
  const PXD::CAttributePacket& packet = Packet(w);
  std::unique_ptr<SkyboxRender> sky(static_cast<SkyboxRender*>(SkyboxRender::MakeNew(packet)));
  sky->HandleAttributes(packet);
  TULM::SceneObj* obj = sky->GetSceneObj();
  ASSERT_NE(nullptr, obj);
  EXPECT_TRUE(obj->IsInScene());
  EXPECT_EQ(TULM::RENDER_OBJ_TYPE_DISTANT_OBJECTS, obj->m_typeID);
  EXPECT_NE(0, obj->m_flags & TULM::SceneObj::kExcluded);

  MakeCamera(0.0f, 0.0f, 0.0f);
  ZwCameraSetFarClipPlane(camera_, 300.0f);
  // The sync brings the camera's view up to date with the far plane just set, before the scene
  // takes its view from it.
  ZwCameraSync(camera_);
  scene->SetupViewAndOcclusionInfoFromCamera(camera_, true);
  g_skyQueued = 0;
  scene->Render();
  EXPECT_EQ(2, g_skyQueued) << "both atomics, through their render callbacks";

  sky.reset();  // leaves the scene
  // Counting starts again, so a call left from the first render cannot hide or imitate one from
  // the second.
  g_skyQueued = 0;
  scene->Render();
  EXPECT_EQ(0, g_skyQueued);
  // The remaining skybox goes first, then the scene and the resource manager; the clump goes last,
  // as they may still refer to it.
  objects_.clear();
  scene.reset();
  PXD::CResourceManager::Close();
  ZpClumpDestroy(handler.clump);
}

// Around the skybox layer the chip's projection takes the sky's far plane,
// so a quad 1000 away draws; after it, the world's planes come back.
TEST_F(ZoneWorldTest, SkyLayerProjectionForAFarPlaneOf2300) {
  MakeCamera(0, 0, 0);
  ZoneWorld* world = MakeWorld([](ChunkedPacketWriter& w) { w.Float(4, 300.0f); });
  ZwCameraSetNearClipPlane(camera_, 0.5f);
  // In a GX projection vector element 0 is the kind, 0 for perspective, and elements 5 and 6 give
  // depth: -n / (f - n) and -n * f / (f - n). With n = 0.5 and f = 300 the divisor is 299.5.
  const float start[7] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, -0.5f / 299.5f, -0.5f / 299.5f * 300.0f};
  GXSetProjectionv(start);
  ASSERT_EQ(1, ZoneWorld::SkyboxPreRender(0, nullptr));
  float p[7];
  GXGetProjectionv(p);
  // The near plane of 0.5 comes from the camera and only the far one changes, so the divisor is
  // 2300 - 0.5.
  EXPECT_FLOAT_EQ(-0.5f / 2299.5f, p[5]);
  EXPECT_FLOAT_EQ(-0.5f / 2299.5f * 2300.0f, p[6]);
  EXPECT_EQ(2300.0f, ZwCameraGetFarClipPlane(camera_));
  // Depth 1 at the far plane, 0 at the near one.
  for (float z : {-0.5f, -2300.0f}) {
    // GX clip depth runs from -1 at the near plane to 0 at the far one, hence the 1 added. At z =
    // -0.5 the sum in brackets is -0.5, which divided by 0.5 gives -1 and so depth 0; at -2300 the
    // sum is 0 and the depth 1.
    const float depth = (p[5] * z + p[6]) / -z + 1.0f;
    EXPECT_NEAR(z == -0.5f ? 0.0f : 1.0f, depth, 1e-5f) << z;
  }
  ASSERT_EQ(1, ZoneWorld::SkyboxPostRender(0, nullptr));
  GXGetProjectionv(p);
  // The near plane is the world's own 0.1, not the 0.5 the test had put on the camera, so the
  // divisor is 299.9.
  EXPECT_FLOAT_EQ(-0.1f / 299.9f, p[5]);
  EXPECT_FLOAT_EQ(300.0f, ZwCameraGetFarClipPlane(camera_));
  EXPECT_FLOAT_EQ(world->m_fNearClipDistance, ZwCameraGetNearClipPlane(camera_));
  // Kind 1 is orthographic, where the depth terms are -1 / (f - n) and -f / (f - n). The rewrite
  // must look at the kind, as the perspective formula would give other values.
  const float ortho[7] = {1.0f, 1.0f, 0.0f, 1.0f, 0.0f, -1.0f, 0.0f};
  GXSetProjectionv(ortho);
  ZoneWorld::RewriteProjectionDepth(0.5f, 2300.0f);
  GXGetProjectionv(p);
  EXPECT_FLOAT_EQ(-1.0f / 2299.5f, p[5]);
  EXPECT_FLOAT_EQ(-2300.0f / 2299.5f, p[6]);
  Render::SetCamera(nullptr);
  EXPECT_EQ(0, ZoneWorld::SkyboxPreRender(0, nullptr)) << "no camera: nothing";
}

}  // namespace
