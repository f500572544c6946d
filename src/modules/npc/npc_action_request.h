/*
 * Pairs a fixed list of numeric request codes with the message payload that carries one of them to
 * an NPC. NPC::HandleActionRequestEvent switches on the code: a few codes start an action, others
 * only flip a flag, change posture or steer the navigation client. Codes without a case there have
 * no effect.
 */
#pragma once
// What a designer or a script asks of an NPC through iMsgNPCActionRequest:
// the request, the time limit handed on to the action (seconds) and its
// target.
#include "foundation/safe_ptr.h"
#include "framework/core/entity.h"
#include "framework/core/msg.h"

namespace TULM::Modules {

enum eNPCActionMessages : int {
  eNPCActionMessages_FLEE = 0,
  eNPCActionMessages_FIGHT_TO_DEATH = 1,
  eNPCActionMessages_FOLLOW = 2,
  eNPCActionMessages_FIGHT_TO_STUN = 3,
  eNPCActionMessages_TAKEHOSTAGE = 4,
  eNPCActionMessages_IDLE = 5,
  eNPCActionMessages_PEDESTRIAN = 6,
  eNPCActionMessages_ATTRACT = 7,
  eNPCActionMessages_AVOID = 8,
  eNPCActionMessages_RANDOMMOVE = 9,
  eNPCActionMessages_SURRENDER = 10,
  eNPCActionMessages_DEAD = 11,
  eNPCActionMessages_GUARD = 12,
  eNPCActionMessages_GUARD_HARD_EDGE = 13,
  eNPCActionMessages_START_COMBAT = 14,
  eNPCActionMessages_UNUSED1 = 15,
  eNPCActionMessages_UNUSED2 = 16,
  eNPCActionMessages_SET_CROUCH_PROXY = 17,
  eNPCActionMessages_SET_STANDING_PROXY = 18,
  eNPCActionMessages_SET_FORCE_NPC_KNEEL = 19,
  eNPCActionMessages_CLEAR_FORCE_NPC_KNEEL = 20,
  eNPCActionMessages_FIGHT_TO_DEATH_OVERRIDE = 21,
  eNPCActionMessages_REMOVE_FROM_FAMILY = 22,
  eNPCActionMessages_CAN_BE_FOUGHT_ONLY_BY_PLAYER = 23,
  eNPCActionMessages_CAN_BE_FOUGHT_BY_ANYONE = 24,
  eNPCActionMessages_DISABLE_PAIN_REACT = 25,
  eNPCActionMessages_ENABLE_PAIN_REACT = 26,
  eNPCActionMessages_RESET_FIRST_TIME_SEEN_PLAYER = 27,
  eNPCActionMessages_DISALLOW_CRAWLING_RECOVER = 28,
  eNPCActionMessages_CLEAR_DISALLOW_CRAWLING_RECOVER = 29,
  eNPCActionMessages_CANNOT_BE_EXECUTED = 30,
  eNPCActionMessages_CAN_BE_EXECUTED = 31,
  eNPCActionMessages_HIT_27_DEATH_ANIM = 32,
  eNPCActionMessages_END = 33,
};

class NPCActionRequestData : public PXD::IMsgData {
 public:
  // Built this way the payload is a complete idle request: action IDLE, timer -1 and no target.
  NPCActionRequestData() = default;
  NPCActionRequestData(eNPCActionMessages action, Framework::Entity* target, float timer)
      : m_eAction(action), m_fTimer(timer), m_spTarget(target) {}
  ~NPCActionRequestData() override { m_spTarget = nullptr; }

  eNPCActionMessages m_eAction = eNPCActionMessages_IDLE;
  // The handler passes this on as it stands, -1 included, and does not interpret it.
  float m_fTimer = -1.0f;
  // May be empty. The handler ignores FLEE, FOLLOW and SURRENDER without a target, and IDLE drops
  // the target even when one is given.
  SafePtr<Framework::Entity> m_spTarget;
};

}  // namespace TULM::Modules
