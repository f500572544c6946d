// The save spot's question: which answers end the save process, which open
// the save screen, and that the process reports its end once.
#include <gtest/gtest.h>

#include "savedata/save_game.h"
#include "system/ui/ui_popup.h"

namespace {

using TULM::Modules::SaveGame;
int gScreensOpened = 0;

TEST(SaveGame, TheAnswerDecidesWhetherTheSaveScreenOpensAndTheProcessEnds) {
  SaveGame::s_openInGameSaveScreen = [] { ++gScreensOpened; };
  struct Case {
    const char* what;
    int choice;
    bool aborted;
    bool ends;
    int screens;
  };
  const Case cases[] = {
      {"no", 0, false, true, 0},
      {"yes", 1, false, true, 1},
      {"aborted", 1, true, true, 0},
      {"a cancel", -1, false, false, 0},
      {"an unknown option", 2, false, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    gScreensOpened = 0;
    SaveGame::m_bSavingProcessCompleted = false;
    // The popup is deleted in every case (AddressSanitizer sees a leak or a double delete).
    SaveGame::ConfirmSaveCallback(c.choice, new TULM::UI::UIPopupInfo, c.aborted);
    EXPECT_EQ(gScreensOpened, c.screens);
    EXPECT_EQ(SaveGame::SaveProcessCleanUp(), c.ends);
    EXPECT_FALSE(SaveGame::SaveProcessCleanUp());  // reported once
  }
  SaveGame::s_openInGameSaveScreen = nullptr;
  // Without a screen to open, yes still ends the process.
  SaveGame::ConfirmSaveCallback(1, new TULM::UI::UIPopupInfo, false);
  EXPECT_TRUE(SaveGame::SaveProcessCleanUp());
}

}  // namespace
