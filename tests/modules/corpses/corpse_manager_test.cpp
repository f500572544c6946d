// Corpses: the fade by mode and time (none, normal, quick capped at 5 s),
// the list without gaps (culled, forced, removed by the corpse itself,
// all deleted at a checkpoint), the culling by the camera when the list is
// full, the fixed capsule from ankle to neck, the settings entity and
// interesting objects that move with their corpse.
#include "modules/corpses/corpse_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string_view>
#include <vector>

#include "framework/core/camera_manager.h"
#include "framework/toolkits/custom_camera.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/traffic/traffic_manager.h"
#include "modules/utils/collision_layers.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;

class Corpses : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    CorpseManager_Open(3, &alloc);
    manager = CorpseManager::GetSingletonPtr();
    ASSERT_NE(manager, nullptr);
  }
  void TearDown() override {
    corpses.clear();
    CorpseManager_Close();
    PlayerWorld::TearDown();
  }
  Corpse* Make(bool listed = true) {
    const PXD::CAttributePacket& packet = Bind(W::ChunkedPacketWriter("Corpse").Finish());
    corpses.push_back(std::make_unique<Corpse>(packet));
    Corpse* c = corpses.back().get();
    c->HandleAttributes(packet);
    if (listed) manager->m_pCorpseList[manager->m_numCorpses++] = c;
    return c;
  }
  // Ticks for `seconds` of running time; the number of ticks.
  int Run(Corpse* c, float seconds) {
    int n = 0;
    for (float t = 0.0f; t < seconds && c->IsActive(); t += kStepSeconds, ++n)
      PXD::SendMsgToEventHandler(PXD::iMsgRunningTick, c);
    return n;
  }

  CorpseManager* manager = nullptr;
  std::vector<std::unique_ptr<Corpse>> corpses;
};

TEST_F(Corpses, FadesByModeAndTime) {
  Corpse* none = Make();
  none->SetCorpseFade(CORPSE_FADE_NONE);
  Run(none, 10.0f);
  EXPECT_TRUE(none->IsActive()) << "never fades";
  EXPECT_FLOAT_EQ(none->GetAlpha(), 1.0f);

  Corpse* normal = Make();
  EXPECT_FLOAT_EQ(normal->m_dieFadeTimer, 0.0f) << "no settings: no time to lie";
  normal->SetCorpseFade(CORPSE_FADE_NORMAL);
  Run(normal, 1.25f);
  EXPECT_NEAR(normal->GetAlpha(), 0.5f, 0.05f) << "half way through the 2.5 s fade";
  Run(normal, 2.0f);
  EXPECT_FALSE(normal->IsActive()) << "faded out and queued for deletion";

  manager->m_corpseTimeUntilFadeNotInMission = 30.0f;
  Corpse* quick = Make();
  quick->SetCorpseFade(CORPSE_FADE_QUICK);
  EXPECT_FLOAT_EQ(quick->m_dieFadeTimer, 5.0f);
  manager->m_corpseTimeUntilFadeNotInMission = 3.0f;
  Corpse* quickShort = Make(false);
  quickShort->SetCorpseFade(CORPSE_FADE_QUICK);
  EXPECT_FLOAT_EQ(quickShort->m_dieFadeTimer, 3.0f);
}

TEST_F(Corpses, TheListStaysWithoutGaps) {
  Corpse* a = Make();
  Corpse* b = Make();
  Corpse* c = Make();
  ASSERT_EQ(manager->GetNumCorpses(), 3);
  // Gone by itself: the destructor takes it out and the last moves in.
  for (std::size_t i = 0; i < corpses.size(); ++i)
    if (corpses[i].get() == a) corpses.erase(corpses.begin() + static_cast<long>(i));
  EXPECT_EQ(manager->GetNumCorpses(), 2);
  EXPECT_EQ(manager->GetCorpse(0), c);
  EXPECT_EQ(manager->GetCorpse(1), b);
  EXPECT_FALSE(manager->RemoveCorpse(a));

  // A forced pass with nothing far away and unseen takes one.
  manager->Update(0.0f, true);
  EXPECT_EQ(manager->GetNumCorpses(), 1);
  manager->Update(0.0f, false);
  EXPECT_EQ(manager->GetNumCorpses(), 1) << "an unforced pass keeps what is near";

  // A restored checkpoint deletes every corpse.
  Make();
  manager->DeleteAllCorpses();
  EXPECT_EQ(manager->GetNumCorpses(), 0);
  for (const auto& k : corpses) EXPECT_FALSE(k->IsActive());
}

// The camera at the origin looking down +z, for the culling pass.
class CameraAtTheOrigin {
 public:
  CameraAtTheOrigin() {
    info.m_pvPos = &eye;
    info.m_pvRot = &rot;
    info.m_pfFOV = &fov;
    cameras->PushCameraInfo(0, &info, 0.0f, TULM::Framework::CAMERA_INTERP_NONE, false);
    auto& camera = cameras->GetBlender(0);
    camera.m_rot = ZwV3d{0, 0, 0};
    camera.m_fov = fov;
    camera.m_yawVel = 0.0f;
    ResetOffCameraCaches();
  }
  ~CameraAtTheOrigin() { ResetOffCameraCaches(); }

 private:
  std::unique_ptr<TULM::Framework::CameraManager> cameras = std::make_unique<TULM::Framework::CameraManager>();
  CustomCameraInfo info;
  ZwV3d eye{0, 0, 0}, rot{0, 0, 0};
  float fov = 1.0f;
};

// A ninth corpse asked for while all eight lie in view makes room by
// deleting the one nearest the camera (the request itself then fails here:
// no corpse template is loaded). With a far corpse out of view in the full
// list, only that one goes.
TEST_F(Corpses, AFullListMakesRoomNearestInViewFirstButFarUnseenOnesBefore) {
  CorpseManager_Close();
  CorpseManager_Open(8, &alloc);
  manager = CorpseManager::GetSingletonPtr();
  CameraAtTheOrigin camera;
  const float ahead[8] = {40.0f, 25.0f, 60.0f, 12.0f, 80.0f, 30.0f, 12.5f, 55.0f};
  for (float z : ahead) Make()->SetPosition(ZwV3d{0.0f, 0.0f, z});
  Corpse* nearest = corpses[3].get();
  ASSERT_EQ(manager->GetNumCorpses(), 8);
  auto dead = std::make_unique<Corpse>(Bind(W::ChunkedPacketWriter("Corpse").Finish()));
  EXPECT_EQ(manager->CreateCorpse(*dead, CORPSE_FADE_NORMAL, nullptr), nullptr);
  EXPECT_EQ(manager->GetNumCorpses(), 7);
  EXPECT_FALSE(nearest->IsActive()) << "the nearest in view made room";
  for (const auto& c : corpses) {
    if (c.get() != nearest) {
      EXPECT_TRUE(c->IsActive()) << "at z " << c->GetPosition().z;
    }
  }

  // One behind the camera at 150, one in view at 20, the
  // list full: the forced pass takes the far unseen one only.
  manager->DeleteAllCorpses();
  corpses.clear();
  for (int i = 0; i < 6; ++i) Make()->SetPosition(ZwV3d{0.0f, 0.0f, 30.0f + static_cast<float>(i)});
  Corpse* near = Make();
  near->SetPosition(ZwV3d{0.0f, 0.0f, 20.0f});
  Corpse* far = Make();
  far->SetPosition(ZwV3d{0.0f, 0.0f, -150.0f});
  manager->Update(0.0f, true);
  EXPECT_FALSE(far->IsActive());
  EXPECT_TRUE(near->IsActive());
  EXPECT_EQ(manager->GetNumCorpses(), 7);
  // Unforced, the same far corpse would have gone on its own; one in view
  // beyond the despawn distance stays.
  Corpse* farInView = Make();
  farInView->SetPosition(ZwV3d{0.0f, 0.0f, 150.0f});
  manager->Update(0.0f, false);
  EXPECT_TRUE(farInView->IsActive());
  EXPECT_EQ(manager->GetNumCorpses(), 8);
}

// A corpse whose left ankle and neck stand where the test says.
class PosedCorpse : public Corpse {
 public:
  using Corpse::Corpse;
  bool GetBoneInfo(const char* name, TULM::Framework::BoneInfo& out) const override {
    out.m_word = std::string_view(name) == "JO_ankle_L" ? 1u : std::string_view(name) == "JO_neck" ? 2u : 0u;
    return out.m_word != 0;
  }
  bool GetLocalBonePos(ZwV3d& out, TULM::Framework::BoneInfo bone) const override {
    out = bone.m_word == 1 ? ankle : bone.m_word == 2 ? neck : ZwV3d{0, 0, 0};
    return true;
  }
  ZwV3d ankle{0, 0, 0}, neck{0, 0, 0};
};

// The corpse stands in the world as one fixed capsule of radius 0.15 from
// its ankle to its neck, turned with the corpse, on layer 21 (which meets
// the world's layer), subsystem 31, in its own group; with ankle and neck
// at one point it has none.
TEST_F(Corpses, ItsFirstTickBuildsAFixedCapsuleFromAnkleToNeckOnLayer21) {
  TULM::Havok::SetupCollisionLayers();
  const PXD::CAttributePacket& packet = Bind(W::ChunkedPacketWriter("Corpse").Finish());
  PosedCorpse lying(packet);
  lying.HandleAttributes(packet);
  lying.ankle = ZwV3d{0.0f, 0.15f, -0.8f};
  lying.neck = ZwV3d{0.0f, 0.15f, 0.7f};
  // Turned a quarter about y: the model's +z runs along the world's +x.
  ZwMatrix m = *lying.GetMatrix();
  m.right = ZwV3d{0, 0, -1};
  m.up = ZwV3d{0, 1, 0};
  m.at = ZwV3d{1, 0, 0};
  m.pos = ZwV3d{3, 0, 5};
  lying.SetMatrix(m);
  PXD::SendMsgToEventHandler(PXD::iMsgRunningTick, &lying);
  ASSERT_NE(lying.m_rigidBody, nullptr);
  EXPECT_EQ(lying.m_rigidBody->getMotionType(), hkMotion::MOTION_FIXED);
  const unsigned int filter = lying.m_rigidBody->getCollidable()->getCollisionFilterInfo();
  EXPECT_EQ(filter & 0x1Fu, 21u) << "layer";
  EXPECT_EQ((filter >> 5) & 0x1Fu, 31u) << "subsystem";
  EXPECT_EQ((filter >> 16) & 0xFFFu, lying.GetUID() & 0xFFFu) << "its own group";

  // Rays straight down from the world's layer: across the turned body they
  // hit it 0.3 above the floor (0.15 up, radius 0.15); where an unturned
  // body would lie, and past the neck plus the radius, nothing.
  struct Ray {
    float x, z;
    bool hits;
  };
  const Ray rays[] = {{3.0f, 5.0f, true}, {2.3f, 5.0f, true}, {3.65f, 5.0f, true},
                      {3.0f, 5.6f, false}, {3.9f, 5.0f, false}, {2.0f, 5.0f, false}};
  for (const Ray& r : rays) {
    SCOPED_TRACE(testing::Message() << "ray at x " << r.x << ", z " << r.z);
    hkWorldRayCastInput in;
    in.m_from = hkVector4(r.x, 2.0f, r.z, 0.0f);
    in.m_to = hkVector4(r.x, -1.0f, r.z, 0.0f);
    in.m_filterInfo = TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0);
    hkWorldRayCastOutput out;
    world->castRay(in, out);
    ASSERT_EQ(out.hasHit(), r.hits);
    if (r.hits) {
      EXPECT_EQ(out.m_rootCollidable, lying.m_rigidBody->getCollidable());
      EXPECT_NEAR(2.0f - 3.0f * out.m_hitFraction, 0.3f, 0.01f);
    }
  }

  PosedCorpse folded(packet);
  folded.HandleAttributes(packet);
  folded.ankle = folded.neck = ZwV3d{0.2f, 0.5f, 0.1f};
  folded.neck.y += 0.0005f;
  PXD::SendMsgToEventHandler(PXD::iMsgRunningTick, &folded);
  EXPECT_EQ(folded.m_rigidBody, nullptr) << "ankle and neck within 0.001: no collision";
  EXPECT_EQ(folded.m_collisionCapsule, nullptr);
}

TEST_F(Corpses, ACapacityOfNothingMakesNoCorpse) {
  CorpseManager_Close();
  CorpseManager_Open(0, &alloc);
  manager = CorpseManager::GetSingletonPtr();
  auto npc = std::make_unique<Corpse>(Bind(W::ChunkedPacketWriter("Corpse").Finish()));
  EXPECT_EQ(manager->CreateCorpse(*npc, CORPSE_FADE_NORMAL, nullptr), nullptr);
  EXPECT_EQ(manager->m_numRequests, 1);
}

TEST_F(Corpses, TheSettingsEntityWritesTheManagerAndGoes) {
  W::ChunkedPacketWriter w("CorpseManagerSettings");
  w.Section("CorpseManagerSettings").Guid(0, TULM::Common::guid128_t(1, 2, 3, 4)).Float(1, 150.0f).Float(2, 8.0f).Float(3, 20.0f);
  const PXD::CAttributePacket& packet = Bind(w.Finish());
  auto settings = std::make_unique<CorpseManagerSettings>(packet);
  settings->HandleAttributes(packet);
  EXPECT_TRUE(manager->m_defaultCorpseGuid == TULM::Common::guid128_t(1, 2, 3, 4));
  EXPECT_FLOAT_EQ(manager->m_minDespawnDistance, 150.0f);
  EXPECT_FLOAT_EQ(manager->m_corpseTimeUntilFadeInMission, 8.0f);
  EXPECT_FLOAT_EQ(manager->GetCorpseTimeUntilFade(), 20.0f) << "no checkpoint mission";
  PXD::SendMsgToEventHandler(PXD::iMsgRunningTick, settings.get());
  EXPECT_FALSE(settings->IsActive()) << "gone on its first tick";
}

TEST_F(Corpses, InterestingObjectsMoveWithTheirCorpse) {
  Corpse* c = Make();
  NPCDecisionMaking::NPCDM_InterestingObject object(Bind(W::ChunkedPacketWriter("NPCDM_InterestingObject").Finish()));
  c->m_pInterestingObject = &object;
  c->SetPosition(ZwV3d{4.0f, 0.0f, -2.0f});
  EXPECT_FLOAT_EQ(object.m_pos.x, 4.0f);
  EXPECT_FLOAT_EQ(object.m_pos.z, -2.0f);
  c->m_pInterestingObject = nullptr;
}

}  // namespace
