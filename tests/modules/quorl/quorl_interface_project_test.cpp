#include "modules/quorl/quorl_interface_project.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "cinematics/quorl.h"
#include "cinematics/quorl_instance.h"
#include "cinematics/quorl_manager.h"
#include "../../framework/core/message_test_support.h"
#include "modules/igc/render_to_texture.h"
#include "writers/string_table_writer.h"
#include "../../support/message_counter.h"

namespace {

using TULM::Modules::QuorlInterfaceProject;
using TULM::Modules::RenderToTexture;
namespace W = quillmoor::writers;

// Recorded calls whose text is exactly `text`.
int CountCalls(const QuorlInterfaceProject& q, const char* text) {
  int n = 0;
  for (std::uint32_t i = 0; i < q.NumCalls(); ++i) n += std::strcmp(q.GetCall(i).text, text) == 0 ? 1 : 0;
  return n;
}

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
  q.SetQuiet(true);
  q.disablePlayerControl();
  q.hudHide();
  q.cachePlayerClump();
  EXPECT_EQ(0x6u, q.muiFlags);
  // The world's actors: their own bit, set once and cleared by the opposite call.
  q.disableActors();
  q.disableActors();
  EXPECT_EQ(0x16u, q.muiFlags);
  q.enableActors();
  EXPECT_EQ(0x6u, q.muiFlags);
  EXPECT_EQ(nullptr, QuorlInterfaceProject::smInterface.mpIGCStartingObj);
}

// A cinematic that starts takes over the marks a manual load set left
// behind it: the pending mark clears, and the HUD and player-control marks
// are consumed instead of hiding and disabling a second time. A start while
// one runs stops it first, so starts and stops always balance.
TEST(QuorlInterfaceProject, StartingACinematicConsumesTheStartersMarks) {
  QuorlInterfaceProject q;
  q.SetQuiet(true);
  q.muiFlags = QuorlInterfaceProject::kFlagPlayerControlDisabled | QuorlInterfaceProject::kFlagHUDHidden;
  q.setIsIGCPending(true);
  q.startIGC(nullptr);
  EXPECT_FALSE(q.isIGCPending());
  EXPECT_EQ(0u, q.muiFlags);
  EXPECT_EQ(0u, q.muiNumHudHides) << "the starter hid the HUD";
  EXPECT_EQ(0, CountCalls(q, "disablePlayerControl()")) << "the starter took control";
  EXPECT_TRUE(TULM::Quorl::Quorl::smbIsIGCRunning);

  // A second start: the running one is stopped, then this one hides and takes control itself.
  q.startIGC(nullptr);
  EXPECT_EQ(1u, q.muiStartIGCCount);
  EXPECT_EQ(1u, q.muiNumHudHides);
  EXPECT_EQ(1, CountCalls(q, "disablePlayerControl()"));
  EXPECT_EQ(1, CountCalls(q, "enablePlayerControl()"));
  EXPECT_TRUE(TULM::Quorl::Quorl::smbIsIGCRunning);

  q.stopIGC();
  EXPECT_EQ(0u, q.muiStartIGCCount);
  EXPECT_EQ(0u, q.muiNumHudHides);
  EXPECT_EQ(2, CountCalls(q, "enablePlayerControl()"));
  EXPECT_FALSE(TULM::Quorl::Quorl::smbIsIGCRunning);
  // A stop with nothing running changes nothing.
  q.stopIGC();
  EXPECT_EQ(2, CountCalls(q, "enablePlayerControl()"));
  EXPECT_EQ(0u, q.muiNumHudHides);
  // Without a starter's marks a start hides the HUD and takes control.
  q.startIGC(nullptr);
  EXPECT_EQ(1u, q.muiNumHudHides);
  EXPECT_EQ(2, CountCalls(q, "disablePlayerControl()"));
  q.terminate();
  EXPECT_EQ(0u, q.muiStartIGCCount);
  EXPECT_EQ(0u, q.muiNumHudHides);
  EXPECT_FALSE(TULM::Quorl::Quorl::smbIsIGCRunning);
}

// The stream manager's idle answers end a cinematic at the fifth in a row.
TEST(QuorlInterfaceProject, FiveIdleAnswersStopTheCinematic) {
  QuorlInterfaceProject q;
  q.SetQuiet(true);
  q.startIGC(nullptr);
  for (int i = 0; i < 4; ++i) EXPECT_FALSE(q.isStreamLoadDone());
  EXPECT_EQ(1u, q.muiStartIGCCount);
  EXPECT_TRUE(q.isStreamLoadDone());
  EXPECT_EQ(0u, q.muiStartIGCCount);
  EXPECT_EQ(0u, q.muiStreamIdleTickCount);
}

// A sequence's stream names live in the folder named after the instance's
// own stream; names from data that climb out of it, name a drive or a root,
// or do not fit are refused.
TEST(QuorlInterfaceProject, SequenceStreamPathsStayInTheirFolder) {
  const struct {
    const char* folder;
    const char* name;
    const char* path;  // null: refused
  } cases[] = {
      {"city\\level.str", "flight", "city\\level\\flight.str"},
      {"city\\level.str", "flight.seq", "city\\level\\flight.str"},
      {"city\\level", "part/two", "city\\level\\part\\two.str"},
      {"city.v2\\level", "flight", "city.v2\\level\\flight.str"},
      {nullptr, "flight", "\\flight.str"},
      {"city\\level.str", "..\\..\\flash", nullptr},
      {"city\\level.str", "a..b", nullptr},
      {"city\\level.str", "C:\\boot", nullptr},
      {"city\\level.str", "/flight", nullptr},
      {"city\\level.str", "\\flight", nullptr},
      {"city\\level.str", "", nullptr},
      {"city\\level.str", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    char out[QuorlInterfaceProject::kMaxStreamPath];
    const bool built = QuorlInterfaceProject::BuildStreamPath(c.folder, c.name, out);
    EXPECT_EQ(c.path != nullptr, built);
    if (c.path != nullptr) {
      EXPECT_STREQ(c.path, out);
    } else {
      EXPECT_STREQ("", out);
    }
  }
  const std::string longName(QuorlInterfaceProject::kMaxStreamPath, 'a');
  char out[QuorlInterfaceProject::kMaxStreamPath];
  EXPECT_FALSE(QuorlInterfaceProject::BuildStreamPath("city", longName.c_str(), out));
  const std::string fits(QuorlInterfaceProject::kMaxStreamPath - 10, 'a');
  EXPECT_TRUE(QuorlInterfaceProject::BuildStreamPath("city", fits.c_str(), out));
}

// Script event 2 sends the message its text names, read no further than
// the event's length; the title event puts its line in line 1 unless it
// names line 2.
TEST(QuorlInterfaceProject, ScriptEventsReadTheirTextWithinItsLength) {
  msgtest::OpenRegistry();
  QuorlInterfaceProject q;
  q.SetQuiet(true);
  {
    qmtest::MessageCounter counter("iMsgSeq");
    q.event(2, 7, "iMsgSequenceEvent");
    EXPECT_EQ(1, counter.count);
    q.event(2, 0, "iMsgSeq");
    EXPECT_EQ(2, counter.count) << "no length: the whole text";
    q.event(2, 3, "iMsgSeq");
    EXPECT_EQ(2, counter.count);
  }
  // Events of unknown types, and those whose managers are missing, do nothing.
  for (int type : {0, 1, 3, 4, 6, 7, 8, -1}) q.event(type, 5, "city,9");
  q.event(5, 0, "IGC_TITLE 1 3");
  q.event(5, 0, "IGC_TITLE 0 2");
  EXPECT_STREQ("", q.GetTitleLine(1));
  EXPECT_STREQ("", q.GetTitleLine(2));
}

// Only a subtitle block of kind 3 with a size and the block's first word
// is taken; it waits for the next start, which drops it after use.
TEST(QuorlInterfaceProject, CapturedSubtitleBlocksWaitForTheNextStart) {
  QuorlInterfaceProject q;
  q.SetQuiet(true);
  std::vector<std::uint8_t> block = W::BuildTextOverlay({}, {{2, 0, 100, 0}}, TULM::Locale::Format::kSubtitleBlockChunkID);
  std::vector<std::uint8_t> other = block;
  other[0] = 'T';
  // A text-overlay file as the resource loader keeps it is no subtitle block.
  std::vector<std::uint8_t> file = W::BuildTextOverlay({}, {{2, 0, 100, 0}});
  const auto size = static_cast<std::uint32_t>(block.size());
  const struct {
    QuorlInterfaceProject::UserData data;
    bool taken;
  } cases[] = {
      {{2, block.data(), size}, false},
      {{3, nullptr, size}, false},
      {{3, block.data(), 0}, false},
      {{3, block.data(), 3}, false},
      {{3, other.data(), size}, false},
      {{3, file.data(), size}, false},
      {{3, block.data(), size}, true},
  };
  for (const auto& c : cases) {
    QuorlInterfaceProject::UserData data = c.data;
    q.audioUserDataCallbackImpl(&data);
    EXPECT_EQ(c.taken, q.HasRawSubtitleData());
  }
  q.audioUserDataCallbackImpl(nullptr);
  EXPECT_TRUE(q.HasRawSubtitleData());
  q.startIGC(nullptr);
  EXPECT_FALSE(q.HasRawSubtitleData());
  EXPECT_EQ(0u, q.muiSubtitleSessionNumber) << "no subtitle manager here";
  q.stopIGC();
}

// The sound layer may deliver blocks from its own thread while the main
// thread starts and stops cinematics: the mailbox hands each over whole.
TEST(QuorlInterfaceProject, SubtitleBlocksCrossThreadsThroughTheMailbox) {
  QuorlInterfaceProject q;
  q.SetQuiet(true);
  std::vector<std::uint8_t> block = W::BuildTextOverlay({}, {{2, 0, 100, 0}, {3, 100, 100, 0}},
                                                        TULM::Locale::Format::kSubtitleBlockChunkID);
  std::atomic<bool> done{false};
  std::thread sound([&] {
    QuorlInterfaceProject::UserData data{3, block.data(), static_cast<std::uint32_t>(block.size())};
    for (int i = 0; i < 200; ++i) q.audioUserDataCallbackImpl(&data);
    done.store(true, std::memory_order_release);
  });
  int starts = 0;
  while (!done.load(std::memory_order_acquire) || starts < 10) {
    q.startIGC(nullptr);
    q.stopIGC();
    ++starts;
  }
  sound.join();
  q.startIGC(nullptr);
  EXPECT_FALSE(q.HasRawSubtitleData());
  q.stopIGC();
}

// A skip needs a sequence the library lets be skipped; it then turns the
// screen black over 1 s and marks the instance interrupted. Once the fade
// is over the instance hands the world back.
TEST(QuorlInterfaceProject, SkipsCountOnlyOnSkippableSequences) {
  TULM::Quorl::QuorlInstance instance(nullptr, 0);
  QuorlInterfaceProject q;
  q.SetQuiet(true);
  EXPECT_FALSE(q.interrupt(nullptr, true));
  EXPECT_FALSE(q.interrupt(&instance, true)) << "no manager: not skippable";
  EXPECT_EQ(TULM::Quorl::QuorlInstance::kNotInterrupted, instance.m_interruptState);
  {
    TULM::Quorl::QuorlManager manager(nullptr, 1u);
    EXPECT_FALSE(q.interrupt(&instance, true));
    EXPECT_EQ(TULM::Quorl::QuorlInstance::kNotInterrupted, instance.m_interruptState);
    manager.mbIsSkippable = true;
    instance.m_nonSequenceActorsActive = true;
    EXPECT_FALSE(q.interrupt(&instance, true)) << "the world's actors keep going: no skip";
    EXPECT_EQ(TULM::Quorl::QuorlInstance::kNotInterrupted, instance.m_interruptState);
    instance.m_nonSequenceActorsActive = false;
    q.muiFlags = QuorlInterfaceProject::kFlagClosingFadeStarted;
    EXPECT_FALSE(q.interrupt(&instance, true)) << "the closing fade already runs";
    q.muiFlags = 0;
    EXPECT_FALSE(q.interrupt(&instance, false)) << "no button held";
    EXPECT_EQ(TULM::Quorl::QuorlInstance::kNotInterrupted, instance.m_interruptState);
    EXPECT_FALSE(q.interrupt(&instance, true));
    EXPECT_NE(TULM::Quorl::QuorlInstance::kNotInterrupted, instance.m_interruptState);
    EXPECT_EQ(1, CountCalls(q, "screenFadeIn(0.000 0.000 0.000, 1.000)"));
    // While interrupted only the faded state ends the skip.
    instance.m_interruptState = TULM::Quorl::QuorlInstance::kInterrupted;
    EXPECT_FALSE(q.interrupt(&instance, true));
    instance.m_interruptState = TULM::Quorl::QuorlInstance::kInterruptFaded;
    EXPECT_TRUE(q.interrupt(&instance, false));
    EXPECT_EQ(1, CountCalls(q, "screenFadeIn(0.000 0.000 0.000, 1.000)"));
  }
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
