#include "modules/quorl/quorl_interface_project.h"

#include <gtest/gtest.h>

namespace {

using TULM::Modules::QuorlInterfaceProject;

// The pending and pushed marks each change only their own bit: the marks a
// starting cinematic ORs in (player control, HUD) stay, and the actions
// that belong to later subsystems leave the word alone.
TEST(QuorlInterfaceProject, MarksChangeOnlyTheirOwnBits) {
  QuorlInterfaceProject q;
  q.muiFlags = QuorlInterfaceProject::kFlagPlayerControlDisabled | QuorlInterfaceProject::kFlagHUDHidden;
  const struct {
    void (QuorlInterfaceProject::*set)(bool);
    bool (QuorlInterfaceProject::*get)() const;
    std::uint32_t bit;
  } marks[] = {
      {&QuorlInterfaceProject::setIsIGCPending, &QuorlInterfaceProject::isIGCPending, 0x20},
      {&QuorlInterfaceProject::setHasPushedEventScheduler, &QuorlInterfaceProject::hasPushedEventScheduler,
       0x40},
  };
  for (const auto& m : marks) {
    EXPECT_FALSE((q.*m.get)());
    (q.*m.set)(true);
    (q.*m.set)(true);
    EXPECT_TRUE((q.*m.get)());
    EXPECT_EQ(0x6u | m.bit, q.muiFlags);
    (q.*m.set)(false);
    EXPECT_FALSE((q.*m.get)());
    EXPECT_EQ(0x6u, q.muiFlags);
  }
  q.disablePlayerControl();
  q.hudHide();
  q.cachePlayerClump();
  q.disableActors();
  EXPECT_EQ(0x6u, q.muiFlags);
  EXPECT_EQ(nullptr, QuorlInterfaceProject::smInterface.mpIGCStartingObj);
}

}  // namespace
