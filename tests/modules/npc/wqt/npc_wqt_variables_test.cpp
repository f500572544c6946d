// The NPC's aim variables: the intensity and circumference the aim pose
// reads, and whether the yaw was within what the animation can show.
#include <gtest/gtest.h>

#include "modules/npc/wqt/npc_wqt_variables.h"

namespace {

using TULM::Modules::NPC_WQTVariables;

TEST(NPCAimVariables, StartAsConstructedWithTheStrafeBlendAtOne) {
  const NPC_WQTVariables v;
  EXPECT_EQ(v.m_StrafeBlend, 1.0f);
  EXPECT_EQ(v.m_AimIntensity, 0.0f);
  EXPECT_EQ(v.m_AimCircumference, 0.0f);
  EXPECT_EQ(v.m_isAimCircumferenceEnabled, 0);
}

TEST(NPCAimVariables, YawAndPitchGiveIntensityCircumferenceAndWhetherShown) {
  constexpr float kPi = 3.14159265f;
  struct Case {
    float yaw, pitch;
    bool shown;
    float intensity, circumference;
  };
  const Case cases[] = {
      {0.0f, 0.0f, true, 0.0f, 135.0f},
      {0.7f, 0.0f, true, 0.891268f, 225.0f},
      {0.8f, 0.0f, false, 1.0f, 225.0f},
      {-0.8f, 0.0f, false, 1.0f, 45.0f},
      {0.0f, kPi / 12, true, 0.5f, 315.0f},
      {0.0f, -kPi / 6, true, 0.5f, 135.0f},
      {kPi / 8, 0.0f, true, 0.5f, 225.0f},
      {-kPi / 8, 0.0f, true, 0.5f, 45.0f},
      {kPi / 8, kPi / 12, true, 0.5f, 270.0f},  // a corner: both rows agree
      {0.0f, kPi / 2, true, 1.0f, 315.0f},      // pitch beyond its end: clamped, still shown
  };
  for (const Case& c : cases) {
    NPC_WQTVariables v;
    v.m_AimYawRadians = c.yaw;
    v.m_AimPitchRadians = c.pitch;
    EXPECT_EQ(v.ConvertAimVariables(), c.shown) << c.yaw << " " << c.pitch;
    EXPECT_NEAR(v.m_AimIntensity, c.intensity, 1e-4f) << c.yaw << " " << c.pitch;
    EXPECT_NEAR(v.m_AimCircumference, c.circumference, 1e-3f) << c.yaw << " " << c.pitch;
  }
}

}  // namespace
