/*
 * Opens the WQT module's variable function table and checks that it becomes the registered one, by
 * entry count, address, names and the value each entry gives without a player. The registration is
 * global, so the table that was in force is saved first and put back at the end.
 */
#include "modules/wqt/wqt_var_fn_table.h"

#include <gtest/gtest.h>

#include <string>

#include "animation/chr_cntl_extensions.h"
#include "modules/player/player_state_machines.h"

namespace {

TEST(WQTVarFnTable, OpeningRegistersTheGamesFourteenVariables) {
  // Pointer and count are both needed to register the old table again; opening the module replaces
  // them.
  const ChrCntl_VariableFnTableEntry* before = ChrCntl_Variable_GetTable();
  const int count = ChrCntl_Variable_GetNumVarFns();
  TULM::Modules::WQTVarFnTable_Open();
  ASSERT_EQ(ChrCntl_Variable_GetNumVarFns(), 14);
  ASSERT_EQ(ChrCntl_Variable_GetTable(), TULM::Modules::WQTVarFnTable());
  const char* names[14] = {"null entry",         "true",
                           "false",              "pl stick speed",
                           "pl run turn blend",  "agent under fire",
                           "pl grab strangle blend", "hit strength blend",
                           "pl strafe blend",    "grab movement blend",
                           "pl aim circumference", "pl aim intensity",
                           "pl peek blend",      "npc reaction blend"};
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(std::string(ChrCntl_Variable_GetTable()[i].name), names[i]) << i;
    // This holds both ways: entry 0 must have no evalFn, and the other thirteen must have one.
    EXPECT_EQ(ChrCntl_Variable_GetTable()[i].evalFn == nullptr, i == 0) << i;
    // No player: only "true" answers anything but 0.0.
    EXPECT_EQ(ChrCntl_Variable_EvalValue(i, nullptr), i == 1 ? 1.0f : 0.0f) << names[i];
  }
  // Without a player the grab cannot turn.
  EXPECT_FALSE(TULM::Modules::PlayerGrappleSM::CanRotate(nullptr, TULM::Modules::ROTATE_LEFT));
  ChrCntl_RegisterVariableFnTable(const_cast<ChrCntl_VariableFnTableEntry*>(before), count);
}

}  // namespace
