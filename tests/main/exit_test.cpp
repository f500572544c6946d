// Exit requests: the first one counts, and main stops once the save-data
// handler allows it.
#include "main/rvl/exit.h"

#include <gtest/gtest.h>

#include "savedata/memcard_handler.h"

namespace {

class ExitTest : public ::testing::Test {
 protected:
  void TearDown() override { RVL::Exit::ClearForTest(); }
};

TEST_F(ExitTest, FirstRequestWins) {
  EXPECT_TRUE(RVL::Exit::DontExit());
  RVL::Exit::Reset();
  RVL::Exit::Shutdown();
  RVL::Exit::WiiMenu();
  EXPECT_EQ(RVL::Exit::GetShutdownType(), RVL::Exit::kRestart);
}

TEST_F(ExitTest, ARequestEndsTheProgramWhenTheSaveDataHandlerAllowsIt) {
  RVL::Exit::Shutdown();
  EXPECT_FALSE(RVL::Exit::DontExit());  // no save-data handler
  TULM::Persist::MemcardHandler handler(nullptr);  // nothing being saved
  EXPECT_FALSE(RVL::Exit::DontExit());
}

}  // namespace
