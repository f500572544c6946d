#include "modules/npc/state_machines/stumble_sm.h"

#include "gesture/tarvo_callbacks.h"
#include "gesture/tarvo_setup.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

bool Fired(KZ::Tarvo::GestureIDX gesture) {
  return KZ::Tarvo::IsGestureTriggered(KZ::Tarvo::getTarvoGestureHash(gesture));
}

}  // namespace

bool StumbleSM::CheckStumbleStart(Player& thrower, float elapsedStateTime, int currPairedState) {
  const bool forward = Fired(KZ::Tarvo::GESTURE_IDX_THROW_NPC_FORWARD);
  const bool thrown =
      forward || Fired(KZ::Tarvo::GESTURE_IDX_THROW_NPC_LEFT) || Fired(KZ::Tarvo::GESTURE_IDX_THROW_NPC_RIGHT);
  if (thrower.IsEventHappening(thrower.GetEventHash(kEventGrabIdle)) && !thrown) return false;
  ThrowType type = THROW_NONE;
  if (currPairedState == 28)
    type = THROW_LEFT;
  else if (currPairedState == 29)
    type = THROW_RIGHT;
  else if (currPairedState == 24 || currPairedState == 27 || forward)
    type = THROW_BACK;
  if (type == THROW_NONE) return false;
  SetStumbleData(thrower, elapsedStateTime, type);
  return true;
}

void StumbleSM::SetStumbleData(Player& thrower, float elapsedStateTime, ThrowType type) {
  s_thrower = &thrower;
  s_elapsedStateTime = elapsedStateTime;
  s_throwType = type;
}

}  // namespace TULM::Modules
