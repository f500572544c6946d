#pragma once
// The game's animation variables: the table of named functions the
// character-control runtime's trees and transition conditions read, by
// index. Registered once by the global services, before any view exists.
// Each row reads the player's or a non-player character's animation inputs
// from the view's entity (0.0 for any other entity), most of them smoothed
// per view.
struct ChrCntl_AnimViewInfo_s;
struct ChrCntl_VariableFnTableEntry;

namespace TULM::Modules {

inline constexpr int kNumAnimVariables = 14;

// The view's smoothed value of row `index` moved towards `target`: at once
// after a pause of at least `blendTime` seconds of simulation time, else by
// a sine-shaped share of the difference. With `wrapHalfRange` above 0 the
// value is an angle in [0, 2 x wrapHalfRange) that turns the short way.
// Without a view or its smoothing states the target is returned.
float SmoothBlendVariable(ChrCntl_AnimViewInfo_s* view, int index, float target, float blendTime,
                          float wrapHalfRange);

// Each takes the view and the variable's index.
float Variable_True(ChrCntl_AnimViewInfo_s* view, int index);
float Variable_False(ChrCntl_AnimViewInfo_s* view, int index);
float Variable_PlayerMoveStickSpeed(ChrCntl_AnimViewInfo_s* view, int index);
float Variable_PlayerRunTurnBlend(ChrCntl_AnimViewInfo_s* view, int index);
float Variable_AgentUnderFire(ChrCntl_AnimViewInfo_s* view, int index);
float Variable_GrabStrangleBlend(ChrCntl_AnimViewInfo_s* view, int index);
float Variable_HitStrengthBlend(ChrCntl_AnimViewInfo_s* view, int index);
float Variable_PlayerStrafeBlend(ChrCntl_AnimViewInfo_s* view, int index);
float Variable_GrabMovementBlend(ChrCntl_AnimViewInfo_s* view, int index);
float Variable_AimCircumference(ChrCntl_AnimViewInfo_s* view, int index);
float Variable_AimIntensity(ChrCntl_AnimViewInfo_s* view, int index);
float Variable_PeekBlend(ChrCntl_AnimViewInfo_s* view, int index);
float Variable_NpcReactionBlend(ChrCntl_AnimViewInfo_s* view, int index);

// The table as registered (entry 0 has no function).
ChrCntl_VariableFnTableEntry* WQTVarFnTable();
void WQTVarFnTable_Open();

}  // namespace TULM::Modules
