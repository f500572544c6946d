// The stumble start of a thrown character: the player's grab hold and the
// throw gestures, and the throw each paired master state gives.
#include "modules/npc/state_machines/stumble_sm.h"

#include "tarvo_test_support.h"

namespace {

using namespace tarvo_test;
using TULM::Modules::StumbleSM;

TEST_F(TarvoTest, AThrowStartsAStumbleByItsPairedState) {
  TestPlayer& p = WithPlayer();
  At(100);
  // Not holding the grab: the state alone decides.
  const struct {
    int state;
    bool starts;
    StumbleSM::ThrowType type;
  } released[] = {{28, true, StumbleSM::THROW_LEFT},
                  {29, true, StumbleSM::THROW_RIGHT},
                  {24, true, StumbleSM::THROW_BACK},
                  {27, true, StumbleSM::THROW_BACK},
                  {30, false, StumbleSM::THROW_NONE}};
  for (const auto& c : released) {
    StumbleSM::s_stumbleData.m_throwType = StumbleSM::THROW_NONE;
    EXPECT_EQ(c.starts, StumbleSM::CheckStumbleStart(p, 1.5f, c.state)) << c.state;
    EXPECT_EQ(c.type, StumbleSM::s_stumbleData.m_throwType) << c.state;
  }
  EXPECT_EQ(&p, StumbleSM::s_stumbleData.m_thrower.Get());
  EXPECT_EQ(1.5f, StumbleSM::s_stumbleData.m_throwTimeElapsed);
  // Holding the grab, nothing starts until a throw gesture fires.
  p.events = {StumbleSM::kEventGrabIdle};
  EXPECT_FALSE(StumbleSM::CheckStumbleStart(p, 0.0f, 28));
  setTarvoGestureEvent(&TarvoGestureEvent[GESTURE_IDX_THROW_NPC_LEFT], 100, 10, nullptr);
  EXPECT_TRUE(StumbleSM::CheckStumbleStart(p, 0.0f, 28));
  EXPECT_FALSE(StumbleSM::CheckStumbleStart(p, 0.0f, 30)) << "another state needs the forward throw";
  ClearSlots();
  setTarvoGestureEvent(&TarvoGestureEvent[GESTURE_IDX_THROW_NPC_FORWARD], 100, 10, nullptr);
  EXPECT_TRUE(StumbleSM::CheckStumbleStart(p, 0.0f, 30));
  EXPECT_EQ(StumbleSM::THROW_BACK, StumbleSM::s_stumbleData.m_throwType);
  ClearSlots();
}

}  // namespace
