#include "modules/wqt/wqt_var_fn_table.h"

#include "animation/chr_cntl_extensions.h"

namespace TULM::Modules {

namespace {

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

float Variable_True(ChrCntl_AnimViewInfo_s*, int) { return 1.0f; }
float Variable_False(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }
float Variable_PlayerMoveStickSpeed(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }
float Variable_PlayerRunTurnBlend(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }
float Variable_AgentUnderFire(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }
float Variable_GrabStrangleBlend(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }
float Variable_HitStrengthBlend(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }
float Variable_PlayerStrafeBlend(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }
float Variable_GrabMovementBlend(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }
float Variable_AimCircumference(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }
float Variable_AimIntensity(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }
float Variable_PeekBlend(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }
float Variable_NpcReactionBlend(ChrCntl_AnimViewInfo_s*, int) { return 0.0f; }

ChrCntl_VariableFnTableEntry* WQTVarFnTable() { return gChrCntl_AnimVariableTable; }

void WQTVarFnTable_Open() { ChrCntl_RegisterVariableFnTable(gChrCntl_AnimVariableTable, kNumAnimVariables); }

}  // namespace TULM::Modules
