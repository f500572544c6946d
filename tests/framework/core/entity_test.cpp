// Entities over a running engine: placement from the packet, entering the
// scene at post-spawn (or after being shown when they start hidden), relinks
// after moving, the enable, disable and hide counters, alpha and fades on the
// simulation clock, turning and heading.
#include "framework/core/entity.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/core/engine.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/render.h"
#include "framework/core/scene_manager.h"
#include "framework/core/logic.h"
#include "message_test_support.h"
#include "scene_test_support.h"
#include "writers/attribute_packet_writer.h"

#include "../../engine/core/engine_fixture.h"

namespace {

using namespace scenetest;
using quillmoor::writers::CompactAttribute;
using quillmoor::writers::CompactPacketWriter;
using TULM::Framework::BoneInfo;
using TULM::Framework::Entity;

// Set by hand, so time moves only when a test moves it. SetUp puts it back to 0, which keeps one
// test's time out of the next.
std::uint32_t g_simMs = 0;
std::uint32_t SimClock() { return g_simMs; }

// An entity whose model is stood in by a sphere of radius 2 around it.
class ModelEntity : public Entity {
 public:
  using Entity::Entity;
  // A plain Entity gets no scene object at post-spawn, so tests that look at GetSceneObj() after
  // it need this class.
  bool RequiresSceneObject() const override { return true; }
  // The centre is read from the entity on each call, so SetPosition alone moves the bounds. At x =
  // 20 the sphere spans 18 to 22.
  void CalcWorldBoundingSphere(ZwSphere& out) const override { out = ZwSphere{GetPosition(), 2.0f}; }
};

class EntityTest : public enginetest::EngineInitTest {
 protected:
  void SetUp() override {
    EngineInitTest::SetUp();
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    msgtest::OpenRegistry();
    TULM::Framework::EventScheduler::SetSimClock(&SimClock);
    g_simMs = 0;
    scene_ = std::make_unique<TULM::SceneManager>();
    // The image stays in a member because a test may unload the zone and load it again from the
    // same bytes.
    zoneImage_ = quillmoor::writers::WriteZoneTree(TwoLeafZone(Box(0, 0, 0, 100, 10, 10)));
    zone_ = scene_->LoadZone(zoneImage_.data(), zoneImage_.size(), TULM::Common::guid128_t(1, 0, 0, 0));
    ASSERT_NE(nullptr, zone_);
  }
  void TearDown() override {
    // Entities go first, while the zone, the scene and the clock they may be linked to still
    // exist.
    entities_.clear();
    scene_->UnloadZone(zone_);
    scene_.reset();
    TULM::Framework::EventScheduler::SetSimClock(nullptr);
    EngineInitTest::TearDown();
  }

  // A compact "Entity" packet placing the entity at pos with the given scale
  // along right, optionally hidden by command 4 and with an attribute byte.
  template <typename T = ModelEntity>
  T& Make(ZwV3d pos, float scale = 1.0f, bool hidden = false, std::uint8_t flagByte = 0) {
    // Four rows of four: right, up, at, position. The scale touches only right.x, so a scale of 2
    // gives GetScale() x = 2 and y = 1.
    const std::vector<float> m = {scale, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, pos.x, pos.y, pos.z, 1};
    std::vector<CompactAttribute> system = {CompactAttribute::Zero(), CompactAttribute::Floats(m)};
    // Commands are told apart by their place in the list. Zero and the matrix take 0 and 1, so two
    // more zeros fill 2 and 3 and the word lands at 4.
    if (hidden) {
      system.push_back(CompactAttribute::Zero());
      system.push_back(CompactAttribute::Zero());
      system.push_back(CompactAttribute::Word(1));
    }
    // The fixture owns both the bytes and the bound packet on the heap, so their addresses hold
    // while the vectors grow. The flag byte goes into the top eight bits of its word: 0x0B becomes
    // 0x0B000000.
    packets_.push_back(std::make_unique<std::vector<std::uint8_t>>(
        CompactPacketWriter(Entity::kClassId)
            .Block(Entity::kSystemCommandsClassId, system)
            .Block(Entity::kClassId, {CompactAttribute::Word(std::uint32_t{flagByte} << 24)})
            .Finish()));
    bound_.push_back(std::make_unique<PXD::CAttributePacket>());
    // EXPECT rather than ASSERT, because a fatal assertion returns void and this function returns
    // a reference.
    EXPECT_TRUE(bound_.back()->Bind(packets_.back()->data(), packets_.back()->size()));
    auto entity = std::make_unique<T>(*bound_.back(), Entity::kDefaultLinkPriority);
    entity->HandleAttributes(*bound_.back());
    // Taken before the pointer is moved away. The entity itself stays where it is on the heap, so
    // the reference holds until entities_ is cleared.
    T& ref = *entity;
    entities_.push_back(std::move(entity));
    return ref;
  }

  // Delivers to this one entity, not as a broadcast, so other entities of the test are not
  // post-spawned with it. The id is registered just for the send and dropped again to keep the
  // registration count balanced.
  void PostSpawn(Entity& e) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
    PXD::CEventHandler::SendMsgToEventHandler(id, &e);
    PXD::CEventHandler::UnRegisterMsg(id);
  }

  // An object can be linked to several nodes, so the whole list is walked. The entity must already
  // have a scene object.
  bool InLeaf(const Entity& e, const TULM::KdNode* leaf) const {
    for (auto* l = e.GetSceneObj()->m_pSceneNodeLinks; l != nullptr; l = l->next) {
      if (l->node == leaf) return true;
    }
    return false;
  }

  int display_ = 0;
  std::unique_ptr<TULM::SceneManager> scene_;
  std::vector<std::uint8_t> zoneImage_;
  TULM::KdTree* zone_ = nullptr;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> packets_;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound_;
  std::vector<std::unique_ptr<Entity>> entities_;
};

TEST_F(EntityTest, PlacementGivesFrameAndScaleAndAttributeFlags) {
  // 0x0B is binary 1011: three of the low four bits are set and one is clear.
  Entity& e = Make<Entity>(ZwV3d{20, 5, 5}, 2.0f, false, 0x0B);
  EXPECT_FLOAT_EQ(20.0f, e.GetPosition().x);
  EXPECT_FLOAT_EQ(2.0f, e.GetScale().x);
  EXPECT_FLOAT_EQ(1.0f, e.GetScale().y);
  // The mask also holds kLargeCollisionPart, so the comparison proves that this flag stayed clear,
  // not only that the other three are set.
  EXPECT_EQ(Entity::kAttributeFlag0 | Entity::kCharCollisionRequired | Entity::kNoDeletionPolicy,
            e.GetFlags() & (Entity::kAttributeFlag0 | Entity::kCharCollisionRequired | Entity::kLargeCollisionPart |
                            Entity::kNoDeletionPolicy));
  EXPECT_NE(0, e.GetFlags() & Entity::kAlphaChanged);
  std::uint32_t layer = 0;
  std::uint32_t system = 0;
  e.GetCollisionPartCInfo(layer, system);
  EXPECT_EQ(1u, layer);
  EXPECT_EQ(8u, system);
  ZwMatrix noScale;
  e.GetMatrixNoScale(noScale);
  // The frame is not rotated, so right has only an x part, and its length is |right.x|: 2 with the
  // scale, 1 without it.
  EXPECT_NEAR(1.0f, std::sqrt(noScale.right.x * noScale.right.x), 1e-6f);
  // A plain entity has no model and so no scene object.
  PostSpawn(e);
  EXPECT_EQ(nullptr, e.GetSceneObj());
}

TEST_F(EntityTest, EntersTheSceneAtPostSpawnAndRelinksAfterMoving) {
  ModelEntity& e = Make(ZwV3d{20, 5, 5});
  EXPECT_EQ(nullptr, e.GetSceneObj());
  PostSpawn(e);
  ASSERT_NE(nullptr, e.GetSceneObj());
  EXPECT_TRUE(e.GetSceneObj()->IsInScene());
  EXPECT_TRUE(InLeaf(e, zone_->GetRoot()->m_pBack));
  PostSpawn(e);  // linked once only: a second message does not reach it
  // A second link to the same leaf would make this 2.
  EXPECT_EQ(1, zone_->GetRoot()->m_pBack->m_numDynamicObjs);

  // A move of 0.004 is too small to count: the update leaves the scene object's sphere at x = 20.
  // The move to 80 below does relink.
  e.SetPosition(ZwV3d{20.004f, 5, 5});
  scene_->UpdateSceneObjects();
  EXPECT_FLOAT_EQ(20.0f, e.GetSceneObj()->m_worldBoundingSphere.center.x);
  e.SetPosition(ZwV3d{80, 5, 5});
  scene_->UpdateSceneObjects();
  EXPECT_TRUE(InLeaf(e, zone_->GetRoot()->m_pFront));
  EXPECT_FALSE(InLeaf(e, zone_->GetRoot()->m_pBack));

  // Unloading the zone orphans it into the holding area.
  scene_->UnloadZone(zone_);
  EXPECT_TRUE(InLeaf(e, scene_->GetHoldingArea().m_pKdNode));
  // The old pointer died with the unload, and TearDown unloads whatever zone_ holds, so it must be
  // set again. The entity still stands at x = 80, so the next update takes it from the holding
  // area to the new front leaf.
  zone_ = scene_->LoadZone(zoneImage_.data(), zoneImage_.size(), TULM::Common::guid128_t(1, 0, 0, 0));
  scene_->UpdateSceneObjects();
  EXPECT_TRUE(InLeaf(e, zone_->GetRoot()->m_pFront));
}

TEST_F(EntityTest, TheLightingContextComesWithTheSceneObjectAndFollowsIt) {
  TULM::LightingManager lighting;
  ModelEntity& e = Make(ZwV3d{20, 5, 5});
  EXPECT_EQ(nullptr, e.GetLightingContext());
  PostSpawn(e);
  TULM::LightingContext* context = e.GetLightingContext();
  ASSERT_NE(nullptr, context);
  EXPECT_EQ(e.GetSceneObj(), context->GetSceneObj()) << "in the scene: the scene object's sphere is read";
  // The flag follows the references only at UpdateLighting: set while one is held, cleared by the
  // update after the last is dropped.
  e.AddLightingReference();
  e.UpdateLighting();
  EXPECT_NE(0u, context->m_Flags & TULM::LightingContext::kStaticLit);
  EXPECT_EQ(0u, context->m_LightCount) << "no light anywhere";
  e.RemoveLightingReference();
  e.RemoveLightingReference();  // not below none
  e.UpdateLighting();
  EXPECT_EQ(0u, context->m_Flags & TULM::LightingContext::kStaticLit);
  // The context outlives the removal and loses only its pointer to the scene object, so the
  // pointer fetched above stays usable.
  e.RemoveFromScene();
  EXPECT_EQ(nullptr, context->GetSceneObj());
  EXPECT_EQ(2.0f, context->m_boundingSphere.radius) << "the last sphere is kept";
  EXPECT_TRUE(e.AddToScene());
  EXPECT_EQ(e.GetSceneObj(), context->GetSceneObj());
}

TEST_F(EntityTest, AnEntityPlacedHiddenEntersOnlyWhenShown) {
  ModelEntity& e = Make(ZwV3d{20, 5, 5}, 1.0f, true);
  EXPECT_EQ(1, e.GetHideCount());
  PostSpawn(e);
  // Post-spawn creates the scene object even for a hidden entity. Only the entry waits, until
  // ShowModel takes the hide count from 1 to 0.
  ASSERT_NE(nullptr, e.GetSceneObj());
  EXPECT_FALSE(e.GetSceneObj()->IsInScene());
  e.ShowModel();
  EXPECT_TRUE(e.GetSceneObj()->IsInScene());
}

TEST_F(EntityTest, DisableEnableAndHideCounters) {
  ModelEntity& e = Make(ZwV3d{20, 5, 5});
  PostSpawn(e);
  e.Disable();
  e.Disable();
  // Two disables and one enable leave the count at 1, so the entity stays inactive and out of the
  // scene until the second enable.
  e.Enable();
  EXPECT_FALSE(e.IsActive());
  EXPECT_FALSE(e.GetSceneObj()->IsInScene());
  e.Enable();
  EXPECT_TRUE(e.IsActive());
  EXPECT_TRUE(e.GetSceneObj()->IsInScene());

  ModelEntity& never = Make(ZwV3d{30, 5, 5});
  PostSpawn(never);
  // Clearing the bit directly leaves the disable count at 0. Enable must still activate the
  // entity, without taking the count to -1.
  never.m_CEventHandlerFlags &= ~PXD::CEventHandler::kActive;
  never.Enable();  // never disabled: still activates and shows
  EXPECT_TRUE(never.IsActive());
  EXPECT_EQ(0, never.GetDisableCount());

  e.HideModel();
  e.HideModel();
  // The count goes 2, then 1, so the object stays out. ReShowModel brings it to 0.
  e.ShowModel();
  EXPECT_FALSE(e.GetSceneObj()->IsInScene());
  e.ReShowModel();
  EXPECT_TRUE(e.GetSceneObj()->IsInScene());
  EXPECT_EQ(0, e.GetHideCount());

  e.DisableSim();
  e.DisableSim();
  e.EnableSim();
  EXPECT_EQ(1, e.GetDisableSimCount());
  e.EnableSim();
  // One enable more than there were disables: the count stops at 0.
  e.EnableSim();
  EXPECT_EQ(0, e.GetDisableSimCount());
}

TEST_F(EntityTest, AnEntityDestroyedWithItsSimulationOnLeavesTheTick) {
  ModelEntity& e = Make(ZwV3d{20, 5, 5});
  PostSpawn(e);
  if (PXD::iMsgRunningTick.IsNull()) PXD::CEventHandler::RegisterMsg(PXD::iMsgRunningTick, "iMsgRunningTick");
  // Counts are compared with this starting value, since other handlers may be linked to the shared
  // tick.
  const int before = msgtest::LinkCount(PXD::iMsgRunningTick);
  e.DisableSim();
  e.EnableSim();  // links the tick
  EXPECT_EQ(before + 1, msgtest::LinkCount(PXD::iMsgRunningTick));
  // Destroyed with the simulation still on, so the destructor itself has to take the link off. A
  // link left behind would make the send below call a dead object.
  entities_.clear();
  EXPECT_EQ(before, msgtest::LinkCount(PXD::iMsgRunningTick));
  PXD::SendMsg(PXD::iMsgRunningTick);  // reaches nobody that is gone
}

TEST_F(EntityTest, AlphaAndFadesFollowTheSimulationClock) {
  Entity& e = Make<Entity>(ZwV3d{20, 5, 5});
  // Clears the changed flag, so the checks below see only what SetAlpha does to it.
  e.ApplyAlpha(false);
  EXPECT_EQ(0, e.GetFlags() & Entity::kAlphaChanged);
  // Clamped to 1.0, which is the alpha it already has, so the flag stays clear.
  e.SetAlpha(1.7f);
  EXPECT_EQ(1.0f, e.GetAlpha());
  EXPECT_EQ(0, e.GetFlags() & Entity::kAlphaChanged);  // the value did not change
  e.SetAlpha(-0.5f);
  EXPECT_EQ(0.0f, e.GetAlpha());
  EXPECT_NE(0, e.GetFlags() & Entity::kAlphaChanged);
  e.SetAlpha(1.0f);

  g_simMs = 1000;
  // The arguments are the duration, whether to delete at the end and whether to hide at the end.
  // Starting at 1000, the clock at 1500 is (1500 - 1000) / 1000 = half way, so alpha is 0.5.
  e.FadeOut(1000, false, false);
  g_simMs = 1500;
  e.UpdateFade();
  EXPECT_FLOAT_EQ(0.5f, e.GetAlpha());
  g_simMs = 2000;
  e.UpdateFade();
  EXPECT_EQ(0.0f, e.GetAlpha());
  g_simMs = 2600;
  e.UpdateFade();
  EXPECT_EQ(0.0f, e.GetAlpha());

  ModelEntity& hider = Make(ZwV3d{30, 5, 5});
  PostSpawn(hider);
  hider.FadeOut(100, false, true);
  g_simMs += 200;
  // The fade is over at the first update. The repeats show that a finished fade does not hide
  // again, which would raise the count to 3.
  for (int i = 0; i < 3; ++i) hider.UpdateFade();
  EXPECT_EQ(1, hider.GetHideCount());  // hidden exactly once
  EXPECT_FALSE(hider.GetSceneObj()->IsInScene());

  Entity& doomed = Make<Entity>(ZwV3d{40, 5, 5});
  doomed.FadeOut(100, true, false);
  EXPECT_TRUE(doomed.IsActive());
  // Exactly the duration, 2800 to 2900, already counts as finished.
  g_simMs += 100;
  doomed.UpdateFade();
  EXPECT_FALSE(doomed.IsActive());  // queued for the deferred deletion
}

TEST_F(EntityTest, AFadedEntityGetsFullAlphaBackUnderAFullScreenEffectOrWithoutRendering) {
  // The render switch is shared by the whole process, so its value is kept here and put back at
  // the end.
  const bool rendering = PXD::MainLoop::Render::IsEnabled();
  PXD::MainLoop::Render::SetEnabled(1);
  TULM::Modules::ScreenFX fx;
  Entity& e = Make<Entity>(ZwV3d{20, 5, 5});
  e.SetAlpha(0.2f);
  // Clears the changed flag, so finding it set later shows that SetMaxAlphaIfFadedDown raised it.
  e.ApplyAlpha(false);
  e.SetMaxAlphaIfFadedDown();
  EXPECT_EQ(0.2f, e.GetAlpha()) << "no screen effect";

  fx.fade.active = true;
  fx.fade.direction = TULM::Modules::ScreenFX::DIRECTION_IN;
  fx.fade.duration = 1.0f;
  // Progress is time over duration: 0.85 is not enough, 0.9 is.
  fx.fade.time = 0.85f;
  e.SetMaxAlphaIfFadedDown();
  EXPECT_EQ(0.2f, e.GetAlpha()) << "the effect is not far enough";
  fx.fade.time = 0.9f;
  e.SetMaxAlphaIfFadedDown();
  EXPECT_EQ(1.0f, e.GetAlpha());
  EXPECT_NE(0, e.GetFlags() & Entity::kAlphaChanged) << "the model takes the new alpha";
  // With the effect off, the second half depends on disabled rendering alone.
  fx.fade.active = false;

  PXD::MainLoop::Render::SetEnabled(0);
  Entity& hidden = Make<Entity>(ZwV3d{30, 5, 5});
  hidden.SetAlpha(0.3f);
  hidden.ApplyAlpha(false);
  hidden.SetMaxAlphaIfFadedDown();
  EXPECT_EQ(1.0f, hidden.GetAlpha());
  EXPECT_NE(0, hidden.GetFlags() & Entity::kAlphaChanged);
  PXD::MainLoop::Render::SetEnabled(rendering ? 1 : 0);
}

TEST_F(EntityTest, AnEntityWithoutBonesAnswersItsBoneQueriesWithItself) {
  Entity& e = Make<Entity>(ZwV3d{20, 5, 5});
  // Starts with a value other than kRoot, so the check shows that a failed lookup still writes its
  // answer.
  BoneInfo info{0x1234};
  EXPECT_FALSE(e.GetBoneInfoByHash(0x9E3779B9u, info));
  EXPECT_EQ(info.m_word, BoneInfo::kRoot);
  EXPECT_FALSE(e.DoesBoneExist("JO_pelvis"));
  EXPECT_FALSE(e.HasCollisionBinding());
  // The root and an arbitrary index must give the same answers, as there are no bones to tell
  // apart.
  for (BoneInfo bone : {BoneInfo{BoneInfo::kRoot}, BoneInfo{7}}) {
    ZwV3d local{0, 0, 0}, world{0, 0, 0};
    e.GetLocalBonePos(local, bone);
    e.GetWorldBonePos(world, bone);
    EXPECT_EQ(local.x, 20.0f);
    EXPECT_EQ(local.y, 5.0f);
    EXPECT_EQ(world.x, 20.0f);
    EXPECT_EQ(world.z, 5.0f);
    // Its bones' world matrix is its own (blob shadows stand on it, bound
    // children follow it), not the origin's.
    ZwMatrix m;
    e.GetWorldToBoneMatrix(bone, m);
    EXPECT_EQ(m.pos.x, 20.0f);
    EXPECT_EQ(m.pos.y, 5.0f);
    EXPECT_EQ(m.pos.z, 5.0f);
    EXPECT_EQ(m.up.y, 1.0f);
  }
  // Placed at the origin, so the 20 and 5 read below can only come from the parent.
  Entity& child = Make<Entity>(ZwV3d{0, 0, 0});
  child.Bind(&e, BoneInfo{BoneInfo::kRoot}, BoneInfo{BoneInfo::kRoot}, Entity::kBindPositionOnly);
  child.UpdateMatrixFromBinding();
  EXPECT_EQ(child.GetPosition().x, 20.0f);
  EXPECT_EQ(child.GetPosition().z, 5.0f);
  // Ends the binding while both entities are alive, before TearDown destroys them.
  child.UnBind();
}

TEST_F(EntityTest, TurningIsLimitedAndStopsWithinEightTenthsOfADegree) {
  Entity& e = Make<Entity>(ZwV3d{0, 0, 0});
  // Facing +z; +x lies on the side of the right vector.
  const float turned = e.TurnToDirection(ZwV3d{1, 0, 0}, 0.1f);
  EXPECT_NEAR(0.1f, std::fabs(turned), 1e-6f);
  const ZwMatrix* m = e.GetMatrix();
  EXPECT_NEAR(std::sin(0.1f), std::fabs(m->at.x), 1e-4f);
  EXPECT_GT(m->at.x * 1.0f, 0.0f) << "turned towards the target";
  const float other = Make<Entity>(ZwV3d{0, 0, 0}).TurnToDirection(ZwV3d{-1, 0, 0}, 0.1f);
  EXPECT_NEAR(-turned, other, 1e-6f);

  Entity& close = Make<Entity>(ZwV3d{0, 0, 0});
  // 0.8 degrees is about 0.014 radians. A target this close gives a turn of 0 and the heading
  // stays as it was.
  const float small = 0.8f * 3.14159265f / 180.0f;
  EXPECT_EQ(0.0f, close.TurnToDirection(ZwV3d{std::sin(small), 0, std::cos(small)}, 0.1f));
  EXPECT_FLOAT_EQ(1.0f, close.GetMatrix()->at.z);

  // A near target within the limit is reached exactly.
  Entity& near = Make<Entity>(ZwV3d{0, 0, 0});
  // 0.05 radians is about 2.9 degrees: beyond the 0.8 degree tolerance and below the limit, so the
  // whole angle is turned.
  EXPECT_NEAR(0.05f, std::fabs(near.TurnToDirection(ZwV3d{std::sin(0.05f), 0, std::cos(0.05f)}, 0.1f)), 1e-4f);

  Entity& heading = Make<Entity>(ZwV3d{3, 0, 0});
  heading.SetHeadingToDirection(ZwV3d{0, 5, 0});  // parallel to up: nothing happens
  EXPECT_FLOAT_EQ(1.0f, heading.GetMatrix()->at.z);
  // The direction is target minus own position: (3, 0, -10) - (3, 0, 0) = (0, 0, -10), so at.z is
  // -1. Taking the target itself as the direction would give about -0.958.
  heading.SetHeadingToPosition(ZwV3d{3, 0, -10});
  EXPECT_NEAR(-1.0f, heading.GetMatrix()->at.z, 1e-6f);
  EXPECT_FLOAT_EQ(3.0f, heading.GetPosition().x);
}

}  // namespace
