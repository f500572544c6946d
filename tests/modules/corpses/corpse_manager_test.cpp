// Corpses: the fade by mode and time (none, normal, quick capped at 5 s),
// the list without gaps (culled, forced, removed by the corpse itself,
// all deleted at a checkpoint), the settings entity and interesting objects
// that move with their corpse.
#include "modules/corpses/corpse_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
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
