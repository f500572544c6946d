#pragma once
// The game's animation variables: the table of named functions the
// character-control runtime's trees and transition conditions read, by
// index. Registered once by the global services, before any view exists.
struct ChrCntl_AnimViewInfo_s;
struct ChrCntl_VariableFnTableEntry;

namespace TULM::Modules {

inline constexpr int kNumAnimVariables = 14;

// Each takes the view and the variable's index. The player's variables
// answer 0.0 while there is no player.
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
