// The crime-watch fanfare's badges: a level going down hides the lost badges
// without flashing, a rise flashes the new ones, levels past five and
// dimming without badges.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hud_test_support.h"
#include "modules/hud/fanfares.h"

namespace {

using hudtest::Rect;
using TULM::Modules::Fanfare;
namespace W = quillmoor::writers;

class Fanfares : public hudtest::HudWorld {
 protected:
  void LoadBadges() {
    std::vector<W::HudElementDesc> badges;
    for (int i = 1; i <= 5; ++i) badges.push_back(Rect("CrimewatchLevel" + std::to_string(i)));
    Load(W::HudGroup("qmhud_pause_root", {W::HudGroup("qmhud_root", {W::HudGroup("normal_HUD", badges)})}));
  }
  static bool Lit(int level) { return Visible(("CrimewatchLevel" + std::to_string(level)).c_str()); }
  // Running ticks of `ms` each, reaching the fanfare's repeater.
  void Ticks(int n, std::uint32_t ms = 100) {
    for (int i = 0; i < n; ++i) {
      TULM::Time::g_simTimeElapsedMSec += ms;
      TULM::Time::g_elapsedTimeMSec += ms;
      PXD::SendMsg(PXD::iMsgRunningTick);
    }
  }
  Fanfare fanfare;
};

TEST_F(Fanfares, ALevelGoingDownHidesTheLostBadgesWithoutFlashing) {
  LoadBadges();
  fanfare.m_CurrentLevel = fanfare.m_NewLevel = 3;
  for (int level = 1; level <= 5; ++level) hud->Hide(("CrimewatchLevel" + std::to_string(level)).c_str(), true);
  ASSERT_TRUE(fanfare.SetNewLevel(1));
  fanfare.Enable();
  Ticks(3);
  EXPECT_TRUE(Lit(1));
  EXPECT_FALSE(Lit(2));
  EXPECT_FALSE(Lit(3));
  EXPECT_EQ(1u, fanfare.m_CurrentLevel);
  EXPECT_EQ(Fanfare::State_Idle, fanfare.m_State);
}

TEST_F(Fanfares, ARiseFlashesTheNewBadgesAndLeavesThemLit) {
  LoadBadges();
  for (int level = 1; level <= 5; ++level) hud->Hide(("CrimewatchLevel" + std::to_string(level)).c_str(), true);
  ASSERT_TRUE(fanfare.SetNewLevel(2));
  fanfare.Enable();
  Ticks(1);
  EXPECT_TRUE(Lit(1)) << "the first flash at the start";
  EXPECT_TRUE(Lit(2));
  Ticks(12);
  EXPECT_EQ(2u, fanfare.m_CurrentLevel);
  EXPECT_TRUE(Lit(1));
  EXPECT_TRUE(Lit(2));
  EXPECT_FALSE(Lit(3));
}

TEST_F(Fanfares, LevelsPastFiveAndDimming) {
  EXPECT_TRUE(fanfare.SetNewLevel(3));
  EXPECT_FALSE(fanfare.SetNewLevel(3));
  EXPECT_TRUE(fanfare.SetNewLevel(9));
  EXPECT_EQ(5u, fanfare.m_NewLevel);
  EXPECT_FALSE(fanfare.SetNewLevel(6)) << "six is five as well";
  // Without badge elements the dim state is still kept for later effects.
  fanfare.SetIsDimmed(true);
  EXPECT_TRUE(fanfare.m_IsDimmed);
  LoadBadges();
  fanfare.SetIsDimmed(false);
  EXPECT_EQ(255, hudtest::HUDRectElement::FindElement("CrimewatchLevel4")->m_color[3]);
  fanfare.SetIsDimmed(true);
  EXPECT_EQ(127, hudtest::HUDRectElement::FindElement("CrimewatchLevel4")->m_color[3]);
  fanfare.InvalidatePointers();
  EXPECT_EQ(nullptr, fanfare.m_apBadges[3]);
}

}  // namespace
