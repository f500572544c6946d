#include "modules/quorl/quorl_interface_project.h"

#include <gtest/gtest.h>

#include "cinematics/quorl.h"
#include "modules/igc/render_to_texture.h"

namespace {

using TULM::Modules::QuorlInterfaceProject;
using TULM::Modules::RenderToTexture;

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

// A cinematic that starts takes over the pending mark a manual load set
// left behind it (the pause menu and the spawners wait while it is set), and
// leaves the marks of player control and HUD alone; nested starts and stops
// keep the running flag until the last stop.
TEST(QuorlInterfaceProject, StartingACinematicClearsThePendingMark) {
  QuorlInterfaceProject q;
  q.SetQuiet(true);
  q.muiFlags = QuorlInterfaceProject::kFlagPlayerControlDisabled | QuorlInterfaceProject::kFlagHUDHidden;
  q.setIsIGCPending(true);
  q.startIGC(nullptr);
  EXPECT_FALSE(q.isIGCPending());
  EXPECT_EQ(0x6u, q.muiFlags);
  EXPECT_TRUE(TULM::Quorl::Quorl::smbIsIGCRunning);
  q.startIGC(nullptr);
  q.stopIGC();
  EXPECT_TRUE(TULM::Quorl::Quorl::smbIsIGCRunning);
  q.stopIGC();
  EXPECT_FALSE(TULM::Quorl::Quorl::smbIsIGCRunning);
  EXPECT_FALSE(q.isIGCPending());
}

// A sequence's actor event 3 makes the family picture: the manager comes on
// the first event whatever its text, and only the token "textureSnapAndShow"
// (any case, at most 20 characters read) starts the picture at the twelve
// numbers that follow, or at zero corners when they cannot all be read. The
// manager, and the picture with it, goes when the sequence ends and when
// the library closes.
TEST(QuorlInterfaceProject, PictureEventsStartTheFamilyPictureAtTheirCorners) {
  const struct {
    const char* text;
    bool starts;
    float corners[12];
  } cases[] = {
      {"textureSnapAndShow 1 2 3 4 5 6 7 8 9 10 11 12", true, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
      {"  TEXTURESNAPANDSHOW -1.5 0 2 1.5 0 2 -1.5 2 2 1.5 2 2", true, {-1.5f, 0, 2, 1.5f, 0, 2, -1.5f, 2, 2, 1.5f, 2, 2}},
      {"textureSnapAndShow 1 2 3", true, {}},
      {"textureSnapAndShow", true, {}},
      {"textureSnapAndShowX 1 2 3 4 5 6 7 8 9 10 11 12", false, {}},
      {"textureSnapAndShowAndMore 1 2 3 4 5 6 7 8 9 10 11 12", false, {}},
      {"snapshot 1 2 3 4 5 6 7 8 9 10 11 12", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    QuorlInterfaceProject q;
    q.SetQuiet(true);
    q.actorEvent(nullptr, 3, 0, c.text);
    ASSERT_NE(nullptr, q.m_pFamilyPictureManager);
    const RenderToTexture* picture = q.m_pFamilyPictureManager->m_pRenderToTexture;
    ASSERT_NE(nullptr, picture);
    EXPECT_EQ(c.starts ? 1 : 0, picture->m_render);
    for (int i = 0; i < 4; ++i) {
      EXPECT_FLOAT_EQ(c.corners[3 * i], picture->m_vCorners[i].x);
      EXPECT_FLOAT_EQ(c.corners[3 * i + 1], picture->m_vCorners[i].y);
      EXPECT_FLOAT_EQ(c.corners[3 * i + 2], picture->m_vCorners[i].z);
    }
    // A second event keeps the one manager and moves its picture.
    const TULM::Modules::FamilyPictureManager* before = q.m_pFamilyPictureManager;
    q.actorEvent(nullptr, 3, 0, "textureSnapAndShow 0 0 1 1 0 1 0 1 1 1 1 1");
    EXPECT_EQ(before, q.m_pFamilyPictureManager);
    EXPECT_FLOAT_EQ(1.0f, q.m_pFamilyPictureManager->m_pRenderToTexture->m_vCorners[3].y);
    q.cleanupFamilyPictureManager();
    EXPECT_EQ(nullptr, q.m_pFamilyPictureManager);
  }

  QuorlInterfaceProject q;
  q.SetQuiet(true);
  q.actorEvent(nullptr, 3, 0, nullptr);
  EXPECT_EQ(nullptr, q.m_pFamilyPictureManager) << "an event without text does nothing";
  for (int type : {0, 1, 2, 4, -1}) q.actorEvent(nullptr, type, 0, "textureSnapAndShow 1 2 3 4 5 6 7 8 9 10 11 12");
  EXPECT_EQ(nullptr, q.m_pFamilyPictureManager) << "only type 3 makes a picture";
  q.actorEvent(nullptr, 3, 0, "textureSnapAndShow 1 2 3 4 5 6 7 8 9 10 11 12");
  q.terminate();
  EXPECT_EQ(nullptr, q.m_pFamilyPictureManager);
  q.cleanupFamilyPictureManager();
}

}  // namespace
