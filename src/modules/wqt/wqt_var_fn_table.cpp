/*
 * Supplies the values that animation trees and transitions read by table index. A row's function
 * finds the player or NPC behind the view with Classify, picks one field of its m_WQTVariables and
 * returns it, either directly or through SmoothBlendVariable. Smoothing keeps its state in the
 * view, one slot per row, so the index passed to a function must be that of its own row.
 * WQTVarFnTable_Open hands the table to the runtime.
 */
#include "modules/wqt/wqt_var_fn_table.h"

#include <cmath>

#include "animation/chr_cntl_extensions.h"
#include "animation/chr_cntl_view.h"
#include "framework/core/animated_entity.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

constexpr float kPi = 3.14159265f;
// Any value not above 0 makes SmoothBlendVariable treat the variable as a plain number instead of
// an angle.
constexpr float kNoWrap = -1.0f;
constexpr float kMovementBlendTime = 0.3f;
constexpr float kAimBlendTime = 0.1f;
constexpr float kAimCircumferenceHalfRange = 180.0f;

// The view's entity as a player or a non-player character (the player
// asked first); both null for anything else.
struct Viewed {
  Player* player = nullptr;
  NPC* npc = nullptr;
};
Viewed Classify(ChrCntl_AnimViewInfo_s* view) {
  Viewed v;
  Framework::Animated* entity = view != nullptr ? view->parentObject : nullptr;
  if (entity == nullptr) return v;
  void* out = nullptr;
  if (entity->QueryInterface(Player::kInterfaceId, out) && out != nullptr) {
    v.player = static_cast<Player*>(out);
    return v;
  }
  // Reset so that the check below sees only what the NPC query stores.
  out = nullptr;
  if (entity->QueryInterface(NPC::kInterfaceId, out) && out != nullptr) v.npc = static_cast<NPC*>(out);
  return v;
}

// The player when it is the paired partner of the view's sentient.
Player* PairedPlayer(const Sentient& s) {
  // Null when there is no partner or when the partner is not a player, so callers need a single
  // test.
  Sentient* partner = s.m_pPairedInfo.m_pPairedAnimEntity.Get();
  if (partner == nullptr) return nullptr;
  void* out = nullptr;
  return partner->QueryInterface(Player::kInterfaceId, out) ? static_cast<Player*>(out) : nullptr;
}

// A row's position is its index, which also selects the smoothing slot in each view. Inserting or
// reordering rows therefore renumbers the variables behind them. A new row needs kNumAnimVariables
// raised as well; with too few rows the rest would be filled with null entries.
ChrCntl_VariableFnTableEntry gChrCntl_AnimVariableTable[kNumAnimVariables] = {
    {"null entry", nullptr},
    {"true", &Variable_True},
    {"false", &Variable_False},
    {"pl stick speed", &Variable_PlayerMoveStickSpeed},
    {"pl run turn blend", &Variable_PlayerRunTurnBlend},
    {"agent under fire", &Variable_AgentUnderFire},
    {"pl grab strangle blend", &Variable_GrabStrangleBlend},
    {"hit strength blend", &Variable_HitStrengthBlend},
    {"pl strafe blend", &Variable_PlayerStrafeBlend},
    {"grab movement blend", &Variable_GrabMovementBlend},
    {"pl aim circumference", &Variable_AimCircumference},
    {"pl aim intensity", &Variable_AimIntensity},
    {"pl peek blend", &Variable_PeekBlend},
    {"npc reaction blend", &Variable_NpcReactionBlend},
};

}  // namespace

float SmoothBlendVariable(ChrCntl_AnimViewInfo_s* view, int index, float target, float blendTime,
                          float wrapHalfRange) {
  if (view == nullptr || view->pBlendVariables == nullptr || index < 0 || index >= ChrCntl_Variable_GetNumVarFns())
    return target;
  ChrCntl_BlendVariable_s& state = view->pBlendVariables[index];
  const float now = Time::g_simTimeElapsedInSec;
  // Time since this slot was last evaluated, not since the target changed.
  const float dt = now - state.setTime;
  // Also catches a blendTime of 0 at an unchanged or later time, so the division below does not
  // see it.
  if (dt >= blendTime) {
    state.actual = target;
  } else {
    // The share grows from 0 at dt 0 towards 1 at blendTime. With a blendTime of 0.3 and a read
    // every 0.1 s, s is sin(30 degrees) = 0.5, so a value going from 0 to 1 passes 0.5 and then
    // 0.75: each read covers a share of what is left.
    const float s = std::sin(0.5f * kPi * dt / blendTime);
    const float diff = target - state.actual;
    state.actual += diff * s;
    if (wrapHalfRange > 0.0f) {
      const float range = 2.0f * wrapHalfRange;
      // More than half a turn upwards is shorter downwards. Taking off range * s turns the step
      // into (diff - range) * s: from 10 to 350 with s 0.75, 10 + 255 - 270 gives -5, which wraps
      // to 355. A difference of exactly half a turn goes the direct way.
      if (diff > wrapHalfRange) {
        state.actual -= range * s;
        if (state.actual < 0.0f) state.actual += range;
      } else if (diff < -wrapHalfRange) {
        // The mirror case: from 350 to 10 with s 0.5, 350 - 170 + 180 gives 360, which wraps to 0.
        state.actual += range * s;
        if (state.actual >= range) state.actual -= range;
      }
    }
  }
  // Every evaluation restarts the interval. A second read at the same simulation time has dt 0 and
  // s 0, so it returns the same value without moving it on, even if the target differs.
  state.setTime = now;
  return state.actual;
}

float Variable_True(ChrCntl_AnimViewInfo_s*, int) { return 1.0f; }
float Variable_False(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }

float Variable_PlayerMoveStickSpeed(ChrCntl_AnimViewInfo_s* view, int) {
  const Viewed v = Classify(view);
  return v.player != nullptr ? v.player->m_WQTVariables.m_WalkRunMoveStickSpeed : 0.0f;
}

float Variable_PlayerRunTurnBlend(ChrCntl_AnimViewInfo_s* view, int index) {
  const Viewed v = Classify(view);
  if (v.player == nullptr) return 0.0f;
  // Only a player gets this far; for an NPC the function returns 0 and leaves the smoothing slot
  // untouched.
  return SmoothBlendVariable(view, index, v.player->m_WQTVariables.m_WalkRunTurnAmnt, kMovementBlendTime, kNoWrap);
}

// Returns the hit strength amount itself, unsmoothed, not a yes or no.
float Variable_AgentUnderFire(ChrCntl_AnimViewInfo_s* view, int) {
  const Viewed v = Classify(view);
  if (v.player != nullptr) return v.player->m_WQTVariables.m_HitStrengthBlendAmt;
  if (v.npc != nullptr) return v.npc->m_WQTVariables.m_HitStrengthBlendAmt;
  return 0.0f;
}

// A player uses its own amount. Any other sentient, not only an NPC, takes the amount of the
// player it is paired with, so both sides of a grab read one number.
float Variable_GrabStrangleBlend(ChrCntl_AnimViewInfo_s* view, int) {
  const Viewed v = Classify(view);
  if (v.player != nullptr) return v.player->m_WQTVariables.m_GrabStrangleBlendAmount;
  Framework::Animated* entity = view != nullptr ? view->parentObject : nullptr;
  void* out = nullptr;
  if (entity == nullptr || !entity->QueryInterface(Sentient::kInterfaceId, out) || out == nullptr) return 0.0f;
  const Player* partner = PairedPlayer(*static_cast<Sentient*>(out));
  return partner != nullptr ? partner->m_WQTVariables.m_GrabStrangleBlendAmount : 0.0f;
}

// Gives the same number as the "agent under fire" row; nothing is smoothed, so the differing index
// has no effect.
float Variable_HitStrengthBlend(ChrCntl_AnimViewInfo_s* view, int index) { return Variable_AgentUnderFire(view, index); }

float Variable_PlayerStrafeBlend(ChrCntl_AnimViewInfo_s* view, int index) {
  const Viewed v = Classify(view);
  float target;
  if (v.player != nullptr)
    target = v.player->m_WQTVariables.m_StrafeBlend;
  else if (v.npc != nullptr)
    target = v.npc->m_WQTVariables.m_StrafeBlend;
  else
    return 0.0f;
  return SmoothBlendVariable(view, index, target, kMovementBlendTime, kNoWrap);
}

float Variable_GrabMovementBlend(ChrCntl_AnimViewInfo_s* view, int index) {
  const Viewed v = Classify(view);
  float target;
  if (v.player != nullptr) {
    // The same input as "pl strafe blend", but smoothed in this row's own slot.
    target = v.player->m_WQTVariables.m_StrafeBlend;
  } else if (v.npc != nullptr) {
    // A grabbed NPC follows its partner's strafe blend, not its own, so that both blend towards
    // the same target. Each view still smooths separately.
    const Player* partner = PairedPlayer(*v.npc);
    if (partner == nullptr) return 0.0f;
    target = partner->m_WQTVariables.m_StrafeBlend;
  } else {
    return 0.0f;
  }
  return SmoothBlendVariable(view, index, target, kMovementBlendTime, kNoWrap);
}

// An NPC counts only while its enable field is set; otherwise the result is 0 at once, with no
// blend down. The player has no such condition.
float Variable_AimCircumference(ChrCntl_AnimViewInfo_s* view, int index) {
  const Viewed v = Classify(view);
  float target;
  if (v.player != nullptr)
    target = v.player->m_WQTVariables.m_AimCircumference;
  else if (v.npc != nullptr && v.npc->m_WQTVariables.m_isAimCircumferenceEnabled != 0)
    target = v.npc->m_WQTVariables.m_AimCircumference;
  else
    return 0.0f;
  // A half range of 180 makes this an angle in degrees that turns the short way past 360.
  return SmoothBlendVariable(view, index, target, kAimBlendTime, kAimCircumferenceHalfRange);
}

float Variable_AimIntensity(ChrCntl_AnimViewInfo_s* view, int index) {
  const Viewed v = Classify(view);
  float target;
  if (v.player != nullptr)
    target = v.player->m_WQTVariables.m_AimIntensity;
  else if (v.npc != nullptr)
    target = v.npc->m_WQTVariables.m_AimIntensity;
  else
    return 0.0f;
  return SmoothBlendVariable(view, index, target, kAimBlendTime, kNoWrap);
}

float Variable_PeekBlend(ChrCntl_AnimViewInfo_s* view, int) {
  const Viewed v = Classify(view);
  return v.player != nullptr ? v.player->m_WQTVariables.m_PeekBlendAmt : 0.0f;
}

// The one row that reads an NPC alone; a player gets 0.
float Variable_NpcReactionBlend(ChrCntl_AnimViewInfo_s* view, int) {
  const Viewed v = Classify(view);
  return v.npc != nullptr ? v.npc->m_WQTVariables.m_FearRespectReactionBlend : 0.0f;
}

ChrCntl_VariableFnTableEntry* WQTVarFnTable() { return gChrCntl_AnimVariableTable; }

// Passes the row count along with the table, which has static storage and so outlives every view.
void WQTVarFnTable_Open() { ChrCntl_RegisterVariableFnTable(gChrCntl_AnimVariableTable, kNumAnimVariables); }

}  // namespace TULM::Modules
