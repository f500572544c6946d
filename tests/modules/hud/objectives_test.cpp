// Objectives and the notepad: adding and announcing, the lists the notepad
// shows (mission givers first, the last five unmarked ones, the last five of a
// mission), completion and failure messages, the save block, the placed
// Objective entity, and the notepad button with what it dims and waits for.
#include "modules/hud/objective_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/locale/locale_manager.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/persistable_registry.h"
#include "framework/toolkits/controller_manager.h"
#include "hud_test_support.h"
#include "remote_input_support.h"
#include "modules/buildings/bank_heist_manager.h"
#include "modules/hud/hud_timer.h"
#include "system/ui/subtitle_manager.h"
#include "system/ui/ui_tutorial_pip.h"
#include "writers/attribute_packet_writer.h"
#include "writers/string_table_writer.h"

#include "../../framework/modules/malloc_allocator.h"

namespace {

using hudtest::Box;
using hudtest::Rect;
using TULM::Modules::Qmhud;
using TULM::Modules::HUD::HUDTextBoxElement;
using TULM::Modules::ControllerManager;
using TULM::Modules::Flags16;
using TULM::Modules::guid128_t;
using TULM::Modules::Objective;
using TULM::Modules::ObjectiveEntry;
using TULM::Modules::ObjectiveManager;
using TULM::Modules::TextMessageEntry;
namespace W = quillmoor::writers;

// Exercises the objective manager from adding an objective to its leaving the list, and the
// notepad that shows it. Objectives go into a global or a mission list, each change redraws the
// notebook lines, and flagged ones also put a message in the text queue, so the tests read the
// lists, the notebook elements and the queue side by side. Named messages complete or fail
// objectives, and a stored block carries both lists into a new manager. A second fixture adds a
// held remote button on top of the first to open and close the notebook frame by frame.
constexpr Flags16 kMission = ObjectiveEntry::kMission;
constexpr Flags16 kAnnounce = ObjectiveEntry::kAnnounce;
constexpr Flags16 kAnnounceDone = ObjectiveEntry::kAnnounceComplete;
// Each message kind has its own flag bit, found by shifting the first kind's bit by the kind's
// number. The tests mask with it to tell which kind of message was queued.
constexpr std::uint32_t kNewObjectiveBit = TextMessageEntry::kFlagFirstKind << TULM::Modules::NEW_OBJECTIVE_MESSAGE;
constexpr std::uint32_t kCompleteBit = TextMessageEntry::kFlagFirstKind << TULM::Modules::OBJ_COMPLETE_MESSAGE;

// The notebook with its 25 lines and the score texts it dims, inside the normal HUD.
W::HudElementDesc NotepadTree() {
  // Elements are found by name, so the names built here must match the ones that Line, Icon,
  // Checked and Alpha look up.
  W::HudElementDesc root = hudtest::ControllerTree();
  std::vector<W::HudElementDesc> lines = {Box("notebook_title_Text")};
  for (int k = 0; k < 25; ++k) {
    const std::string n = "notebook_line_" + std::to_string(k) + "_";
    lines.push_back(Box(n + "Text"));
    lines.push_back(Box(n + "Icon"));
    lines.push_back(Rect(n + "CheckMark"));
  }
  // This is a reference into root, so the pushes below change the tree that is returned. Copying
  // it instead would lose the notebook.
  W::HudElementDesc& normal = root.children[0].children[0];
  normal.children.push_back(W::HudGroup("notebook", lines));
  for (const char* name : {"respect_Description", "respect_Text", "crimewatch_Text", "cash_Text", "vendetta_Text"})
    normal.children.push_back(Box(name));
  normal.children.push_back(W::HudGroup("cash_Model"));
  normal.children.push_back(W::HudGroup("bank_heist_Container"));
  return root;
}

// Text ids 1 to 40 read "objective N"; the notebook's title and a mission's.
std::vector<W::StringTableEntry> Texts() {
  std::vector<W::StringTableEntry> entries;
  for (std::uint32_t id = 1; id <= 40; ++id) entries.push_back({id, {"objective " + std::to_string(id)}, {}});
  entries.push_back({ObjectiveManager::kNotebookTitleId, {"Notebook"}, {}});
  return entries;
}

class Objectives : public hudtest::HudWorld {
 protected:
  // The manager is created last and destroyed first, so the locale, the registry and the HUD tree
  // exist for its whole life. TearDown releases the locale only after the HUD world is down.
  void SetUp() override {
    HudWorld::SetUp();
    locale = hudtest::MakeLocale(&allocator, Texts(), table);
    registry = std::make_unique<TULM::Framework::PersistableRegistry>(&allocator, 8);
    Load(NotepadTree());
    objectives = std::make_unique<ObjectiveManager>();
  }
  void TearDown() override {
    objectives.reset();
    registry.reset();
    HudWorld::TearDown();
    locale.reset();
  }

  // The defaults make a bare Add(n) a global, unmarked and unannounced objective that listens to
  // no message. The argument order differs from AddObjective, with the text id first.
  bool Add(std::uint32_t text, Flags16 flags = 0, signed char marker = 0, const char* done = nullptr,
           const char* fail = nullptr, guid128_t* mission = nullptr) {
    return objectives->AddObjective(done, fail, text, flags, mission, marker);
  }
  // A missing box and a box without a string both give an empty result, so an empty line does not
  // prove that the element exists.
  static std::string Line(int k) {
    const auto* box = HUDTextBoxElement::FindElement(("notebook_line_" + std::to_string(k) + "_Text").c_str());
    return box != nullptr && box->m_string != nullptr ? box->m_string : "";
  }
  // Returns "-" when the icon is missing, hidden or has no string, and the empty string when it is
  // visible but its tag is empty. Tests rely on the difference between a hidden icon and marker 0.
  static std::string Icon(int k) {
    const auto* box = HUDTextBoxElement::FindElement(("notebook_line_" + std::to_string(k) + "_Icon").c_str());
    return box != nullptr && box->m_string != nullptr && Visible(("notebook_line_" + std::to_string(k) + "_Icon").c_str())
               ? box->m_string
               : "-";
  }
  static bool Checked(int k) { return Visible(("notebook_line_" + std::to_string(k) + "_CheckMark").c_str()); }
  // The notepad's non-empty lines, as "text|text".
  static std::string Lines() {
    // Empty lines are skipped, so the result gives the order of the texts but not which line each
    // one is on. Use Line for an exact position.
    std::string out;
    for (int k = 0; k < 25; ++k) {
      const std::string l = Line(k);
      if (l.empty()) continue;
      if (!out.empty()) out += "|";
      out += l;
    }
    return out;
  }
  static std::string Title() {
    const auto* box = HUDTextBoxElement::FindElement("notebook_title_Text");
    return box != nullptr && box->m_string != nullptr ? box->m_string : "";
  }
  // Registers a temporary id under the name, so the message reaches objectives that registered the
  // same name, and then unregisters it so that no registration is left behind for later sends.
  void Send(const char* name) {
    PXD::CEventId id;
    PXD::CEventHandler::RegisterMsg(id, name);
    PXD::SendMsg(id);
    PXD::CEventHandler::UnRegisterMsg(id);
  }
  std::vector<std::uint8_t> Store() {
    // The buffer is exactly as large as the manager reports, so the size check in the save test
    // also covers PersistableGetSize.
    std::vector<std::uint8_t> block(objectives->PersistableGetSize(ObjectiveManager::kPersistKey));
    objectives->PersistableStore(ObjectiveManager::kPersistKey, block.data(), static_cast<std::uint32_t>(block.size()));
    return block;
  }
  bool Restore(const std::vector<std::uint8_t>& block) {
    PXD::CEventId done;
    // An empty block is passed as a null pointer with size 0, which is the case of a save without
    // any objective data.
    return objectives->PersistableRestore(ObjectiveManager::kPersistKey, block.empty() ? nullptr : block.data(),
                                          static_cast<std::uint32_t>(block.size()), done);
  }

  // Members are destroyed in reverse order of declaration, so keep the allocator ahead of the
  // locale and the registry, which are built on it.
  qmtest::MallocAllocator allocator;
  std::unique_ptr<TULM::Locale::LocaleManager> locale;
  std::vector<std::uint8_t> table;
  std::unique_ptr<TULM::Framework::PersistableRegistry> registry;
  std::unique_ptr<ObjectiveManager> objectives;
};

TEST_F(Objectives, GlobalObjectivesAreRefusedTwiceAndMissionGiversGoFirst) {
  ASSERT_TRUE(Add(1, kAnnounce));
  ASSERT_TRUE(Add(2, kAnnounce, 3));
  EXPECT_FALSE(Add(1, kAnnounce)) << "the same text id twice";
  EXPECT_EQ(messages.GetQueueSize(), 2) << "the refused one is not announced";
  EXPECT_EQ(messages.GetQueued(1).m_sText, "[JobGiver] objective 2") << "the glyph tag and a blank first";
  EXPECT_EQ(messages.GetQueued(0).m_sText, "objective 1");
  EXPECT_EQ(messages.GetQueued(0).m_Flags & kNewObjectiveBit, kNewObjectiveBit);
  EXPECT_FLOAT_EQ(messages.GetQueued(0).m_DisplayTimeLeft, 4.0f);
  EXPECT_EQ(Lines(), "objective 1|objective 2");
  // Marker 1 moves the new entry to the front of the list itself, not just on screen: index 0 now
  // has icon id 1 and the former second objective sits at index 2. Marker 3 did not do this to
  // objective 2.
  ASSERT_TRUE(Add(3, 0, 1));
  EXPECT_EQ(Lines(), "objective 3|objective 1|objective 2") << "a mission giver is listed on line 0";
  EXPECT_EQ(Icon(0), "[MissionGiver]");
  EXPECT_EQ(Icon(1), "") << "marker 0 has an empty tag";
  EXPECT_EQ(objectives->GetObjectiveIconId(0), 1);
  EXPECT_STREQ(objectives->GetObjective(2), "objective 2");
  EXPECT_STREQ(objectives->GetObjective(3), "") << "beyond the count";
  EXPECT_EQ(objectives->GetObjectiveIconId(3), 0);
  // An index far beyond the list must be answered with false and not read as an entry.
  EXPECT_FALSE(objectives->IsObjectiveComplete(200));
  EXPECT_EQ(objectives->GetNumObjectives(), 3u);
  // Three objectives are already listed, so ids 4 to 25 add 22 more and fill it. Id 26 is new,
  // which means it is refused for lack of room and not as a duplicate.
  for (std::uint32_t id = 4; id <= 25; ++id) ASSERT_TRUE(Add(id));
  EXPECT_FALSE(Add(26)) << "the list holds 25";
}

// Marked objectives are always listed and take their share of five lines; the newest unmarked ones
// get what is left. One marked among eight leaves four lines, so objectives 5 to 8 join objective
// 1 and objectives 2 to 4 are left out.
TEST_F(Objectives, EightUnmarkedGlobalsListTheLastFiveAndMarkedOnesAlways) {
  struct Case {
    std::vector<signed char> markers;
    const char* lines;
  } cases[] = {
      {{0, 0, 0, 0, 0, 0, 0, 0}, "objective 4|objective 5|objective 6|objective 7|objective 8"},
      {{2, 0, 0, 0, 0, 0, 0, 0}, "objective 1|objective 5|objective 6|objective 7|objective 8"},
      // Six marked ones use up the five lines: every later one is listed.
      {{2, 2, 2, 2, 2, 2, 0, 0},
       "objective 1|objective 2|objective 3|objective 4|objective 5|objective 6|objective 7|objective 8"},
  };
  for (const Case& c : cases) {
    // A new manager per case lets the text ids start from 1 again without being refused as
    // duplicates. It is constructed before the assignment destroys the old one, so for a moment
    // both exist.
    objectives = std::make_unique<ObjectiveManager>();
    for (std::uint32_t i = 0; i < c.markers.size(); ++i) ASSERT_TRUE(Add(i + 1, 0, c.markers[i]));
    EXPECT_EQ(Lines(), c.lines);
  }
}

TEST_F(Objectives, GlobalsCompleteOrFailOnTheirMessagesAndTheHeistsAreCleared) {
  // Only this objective asks for a completion message. The queue must therefore hold one entry
  // after it completes and still one at the end, since the other removals announce nothing.
  ASSERT_TRUE(Add(1, kAnnounceDone, 0, "iMsgObjDoneA", "iMsgObjFailA"));
  ASSERT_TRUE(Add(2, 0, 0, "iMsgObjDoneB", "iMsgObjFailB"));
  ASSERT_TRUE(Add(ObjectiveManager::kBankHeistTextId, 0, 0, "iMsgObjDoneC", nullptr));
  ASSERT_TRUE(Add(3, 0, 0, "iMsgObjDoneD", nullptr));
  Send("iMsgObjDoneA");
  EXPECT_EQ(objectives->GetNumObjectives(), 3u);
  ASSERT_EQ(messages.GetQueueSize(), 1);
  EXPECT_EQ(messages.GetQueued(0).m_Flags & kCompleteBit, kCompleteBit);
  EXPECT_EQ(Lines(), "objective 2|objective 3") << "redrawn; the heist text has no string here";
  // The moved entries answer their messages from their new places.
  Send("iMsgObjFailB");
  EXPECT_EQ(objectives->GetNumObjectives(), 2u);
  // The heist objective is found by its text id, so objective 3 must survive even though entries
  // have moved since both were added.
  objectives->ClearBankHeistObjective();
  EXPECT_EQ(objectives->GetNumObjectives(), 1u);
  EXPECT_STREQ(objectives->GetObjective(0), "objective 3");
  Send("iMsgObjDoneD");
  EXPECT_EQ(objectives->GetNumObjectives(), 0u);
  EXPECT_EQ(Lines(), "");
  Send("iMsgObjDoneA");
  EXPECT_EQ(messages.GetQueueSize(), 1) << "a removed objective no longer listens";
}

TEST_F(Objectives, MissionObjectivesCompleteFailAndGiveWayToANewMission) {
  guid128_t first(1, 2, 3, 4), second(5, 6, 7, 8);
  // This global objective stays in its own list while a mission is shown, and its return at the
  // end proves that the mission list only covered it.
  ASSERT_TRUE(Add(30));
  ASSERT_TRUE(Add(1, kMission | kAnnounceDone, 0, "iMsgMisDone1", "iMsgMisFail1", &first));
  EXPECT_EQ(objectives->GetState(), TULM::Modules::SHOWING_MISSION_OBJECTIVES);
  EXPECT_EQ(Lines(), "objective 1") << "the globals leave the notepad";
  ASSERT_TRUE(Add(2, kMission, 0, "iMsgMisDone2", "iMsgMisFail2", &first));
  EXPECT_FALSE(Add(2, kMission, 0, nullptr, nullptr, &first)) << "a duplicate";
  Send("iMsgMisDone1");
  // Unlike a global objective, which leaves the list when done, a completed mission objective
  // stays in it and is only marked.
  EXPECT_TRUE(objectives->IsObjectiveComplete(0));
  EXPECT_TRUE(Checked(0)) << "the completed one keeps its line with a check mark";
  EXPECT_EQ(Icon(0), "-");
  EXPECT_EQ(Line(0), "objective 1");
  EXPECT_EQ(messages.GetQueueSize(), 1) << "announced as complete";
  Send("iMsgMisDone1");
  EXPECT_EQ(messages.GetQueueSize(), 1) << "completed once only";
  // Two objectives were added and one is complete, so one is still active. The repeated message
  // must not lower the count again.
  EXPECT_EQ(objectives->m_numActiveMissionObjs, 1);
  // Another mission's objective drops the first mission's list.
  ASSERT_TRUE(Add(3, kMission, 0, "iMsgMisDone3", "iMsgMisFail3", &second));
  EXPECT_EQ(objectives->GetNumObjectives(), 1u);
  EXPECT_EQ(Lines(), "objective 3");
  EXPECT_EQ(objectives->GetCurrentMissionTitle(), nullptr) << "no mission of that id: no title";
  Send("iMsgMisDone2");
  EXPECT_EQ(objectives->GetNumObjectives(), 1u) << "the dropped list no longer listens";
  // The failure of the last active one goes back to the globals.
  Send("iMsgMisFail3");
  EXPECT_EQ(objectives->GetState(), TULM::Modules::SHOWING_GLOBAL_OBJECTIVES);
  EXPECT_EQ(Lines(), "objective 30");
  EXPECT_EQ(Title(), "Notebook");
  EXPECT_STREQ(objectives->GetCurrentMissionTitle(), "Notebook");
}

TEST_F(Objectives, TheNotepadShowsTheLastFiveMissionObjectives) {
  guid128_t mission(9, 9, 9, 9);
  for (std::uint32_t id = 1; id <= 7; ++id) ASSERT_TRUE(Add(id, kMission, 0, nullptr, nullptr, &mission));
  EXPECT_EQ(Lines(), "objective 3|objective 4|objective 5|objective 6|objective 7");
  // There is no global objective to fall back on here, so ending the mission must leave both the
  // count and the notebook empty.
  objectives->ObjectiveMissionCompleted();
  EXPECT_EQ(objectives->GetNumObjectives(), 0u);
  EXPECT_EQ(Lines(), "");
}

TEST_F(Objectives, ObjectivesAddedDuringATeleportAreListedButNotAnnounced) {
  // The flag suppresses only the message: the objective is still added and drawn, even though it
  // asks to be announced.
  objectives->m_flags |= ObjectiveManager::kFlagNoAnnounce;
  ASSERT_TRUE(Add(1, kAnnounce));
  EXPECT_EQ(messages.GetQueueSize(), 0);
  EXPECT_EQ(Lines(), "objective 1");
  objectives->m_flags = 0;
  // Re-announcing picks a mission giver or target from the end, else the first open one.
  ASSERT_TRUE(Add(2, 0, 2));
  // Objective 3 is newer but unmarked, so the search from the end passes over it and picks
  // objective 2 with its target marker.
  ASSERT_TRUE(Add(3));
  messages.EmptyQueue(true);
  objectives->DisplayNewestObjectivePopup();
  ASSERT_EQ(messages.GetQueueSize(), 1);
  EXPECT_EQ(messages.GetQueued(0).m_sText, "[MissionTarget] objective 2");
}

TEST_F(Objectives, SaveAndLoadBringBackBothListsUnannouncedWithTheirMarks) {
  guid128_t mission(0x11, 0x22, 0x33, 0x44);
  for (std::uint32_t id = 1; id <= 3; ++id)
    ASSERT_TRUE(Add(id, kMission | kAnnounce | kAnnounceDone, 0, ("iMsgSaveDone" + std::to_string(id)).c_str(),
                    nullptr, &mission));
  // Completing one objective before the save puts a completed flag into the block, so the check
  // mark and the active count can be verified after loading.
  Send("iMsgSaveDone2");
  for (std::uint32_t id = 11; id <= 14; ++id) ASSERT_TRUE(Add(id, kAnnounce, id == 12 ? 4 : 0));
  const std::vector<std::uint8_t> block = Store();
  // The block is an 8-byte header followed by 32 bytes per objective: 8 + 32 * 7 = 232. The header
  // holds the mission count and then the global count as big-endian words, so their low bytes are
  // at 3 and 7.
  ASSERT_EQ(block.size(), 8u + 32u * 7u);
  EXPECT_EQ(block[3], 3);
  EXPECT_EQ(block[7], 4);
  // The unit's fields, big-endian: text id 2's unit is the second.
  EXPECT_EQ(block[8 + 32 + 11], 2);
  EXPECT_EQ(block[8 + 32 + 12 + 3], 0x11);
  EXPECT_EQ(block[8 + 32 + 29], kMission | kAnnounce | kAnnounceDone | ObjectiveEntry::kCompleted | ObjectiveEntry::kAdded);

  objectives = std::make_unique<ObjectiveManager>();
  // Messages from the adding phase are removed, so an empty queue after the restore shows that
  // loading announces nothing in spite of the saved announce flags.
  messages.EmptyQueue(true);
  ASSERT_TRUE(Restore(block));
  EXPECT_EQ(messages.GetQueueSize(), 0) << "none is announced";
  EXPECT_EQ(objectives->m_numMissionObjs, 3);
  EXPECT_EQ(objectives->m_numGlobalObjs, 4);
  // Three mission objectives were saved and one was complete, so the active count is worked out as
  // 2.
  EXPECT_EQ(objectives->m_numActiveMissionObjs, 2);
  EXPECT_EQ(Lines(), "objective 1|objective 2|objective 3");
  EXPECT_TRUE(Checked(1));
  EXPECT_FALSE(Checked(0));
  EXPECT_EQ(objectives->GetGlobal(1).m_markertype, 4);
  EXPECT_EQ(objectives->GetMission(0).m_missionGUID, mission);
  // The restored objectives answer their messages.
  Send("iMsgSaveDone3");
  EXPECT_EQ(objectives->m_numActiveMissionObjs, 1);
  // The size is unchanged although one more objective completed, because completed mission
  // objectives keep their unit in the block.
  EXPECT_EQ(Store().size(), block.size());
}

TEST_F(Objectives, ABlockIsReadOnlyWhenItsCountsFitItsSize) {
  ASSERT_TRUE(Add(1));
  ASSERT_TRUE(Add(2));
  std::vector<std::uint8_t> good = Store();
  struct Case {
    const char* what;
    std::vector<std::uint8_t> block;
    std::uint16_t globals;
  } cases[] = {
      {"whole", good, 2},
      {"no data", {}, 0},
      {"the header only", {0, 0, 0, 0, 0, 0, 0}, 0},
      {"one unit short", std::vector<std::uint8_t>(good.begin(), good.end() - 1), 0},
      {"counts that wrap", {0, 0, 0, 0, 0x08, 0, 0, 0}, 0},
      {"26 mission units", {0, 0, 0, 26, 0, 0, 0, 0}, 0},
  };
  // The two stored objectives give a good block of 8 + 64 = 72 bytes. In the wrapping case the
  // global count is 0x08000000, and times 32 that is 2^32, which is 0 in 32 bits. The needed size
  // would then seem to be 8 and match the block, so the count must be checked before the
  // multiplication is relied on.
  for (const Case& c : cases) {
    objectives = std::make_unique<ObjectiveManager>();
    // One objective is present before each restore, so a count of 0 afterwards proves that the
    // lists were emptied even when the block was refused. Restore returns true in either case.
    ASSERT_TRUE(Add(9));
    EXPECT_TRUE(Restore(c.block)) << c.what;
    EXPECT_EQ(objectives->m_numGlobalObjs, c.globals) << c.what << ": the lists are emptied first";
  }
}

TEST_F(Objectives, APlacedObjectiveAddsItselfOnItsInputMessage) {
  W::ChunkedPacketWriter w("Objective");
  w.InstanceId(guid128_t(0x0B, 1, 0, 0)).Section("Objective");
  w.Text(Objective::kInputMessage, "iMsgPlacedObjective");
  // The text id is written twice, and the second value of 0 must not overwrite the 5.
  w.Word(Objective::kTextId, 5).Word(Objective::kTextId, 0);
  w.Text(Objective::kCompleteMessage, "iMsgPlacedObjectiveDone");
  // Both values sit in the top byte of their word: 0x02000000 is read as marker type 2.
  w.Word(Objective::kAnnounce, 0x01000000u).Word(Objective::kMarkerType, 0x02000000u);
  const std::vector<std::uint8_t> bytes = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), static_cast<std::uint32_t>(bytes.size())));
  std::unique_ptr<Objective> placed(static_cast<Objective*>(Objective::MakeNew(packet)));
  placed->HandleAttributes(packet);
  EXPECT_EQ(placed->m_StringID, 5u) << "text id 0 keeps the previous one";
  EXPECT_EQ(placed->m_Flags, kAnnounce);
  EXPECT_EQ(placed->m_markerTypeNumber, 2);
  Send("iMsgPlacedObjective");
  ASSERT_EQ(objectives->GetNumObjectives(), 1u);
  EXPECT_EQ(messages.GetQueued(0).m_sText, "[MissionTarget] objective 5");
  Send("iMsgPlacedObjective");
  EXPECT_EQ(objectives->GetNumObjectives(), 1u) << "a second add is a duplicate";
  // The placed entity is destroyed before the completion message is sent. The manager must
  // therefore hold its own registration for that message, or the objective could never complete.
  placed.reset();
  Send("iMsgPlacedObjectiveDone");
  EXPECT_EQ(objectives->GetNumObjectives(), 0u) << "the objective outlives its placed entity";
}

// The notepad button.
class Notepad : public Objectives {
 protected:
  void SetUp() override {
    Objectives::SetUp();
    remote = std::make_unique<hudtest::HeldRemote>();
    controls = std::make_unique<ControllerManager>(&allocator, ControllerManager::ControllerTuneVars{}, 128);
    subtitles = std::make_unique<TULM::Modules::SubtitleManager>();
    // These flags are static and outlive a test. Setting them here keeps a test that stopped while
    // closing was blocked from affecting the next one.
    TULM::UI::UITutorialPiPScreen::s_okayOn = true;
    TULM::UI::UITutorialPiPScreen::s_okayOff = true;
    hud->Show();
    // The notebook starts closed, as in the game's HUD resource.
    hud->Hide("notebook", true);
  }
  void TearDown() override {
    subtitles.reset();
    controls.reset();
    remote.reset();
    Objectives::TearDown();
  }
  // Steps the remote once and runs one frame, so each call is one frame of the button being down
  // or up. Two calls with true are a continued hold, not two presses.
  void Held(bool held) {
    remote->Step(held ? hudtest::HeldRemote::kNotepad : 0);
    Frame();
  }
  // Reads the fourth colour component of the cash text, from 0 for invisible to 255 for opaque, as
  // a sample of all the texts that the notepad dims.
  static int Alpha() { return HUDTextBoxElement::FindElement("cash_Text")->GetFontColor()[3]; }

  std::unique_ptr<hudtest::HeldRemote> remote;
  std::unique_ptr<ControllerManager> controls;
  std::unique_ptr<TULM::Modules::SubtitleManager> subtitles;
};

TEST_F(Notepad, OpensWhileTheButtonIsHeldAndClosesOnRelease) {
  ASSERT_TRUE(Add(1));
  Held(true);
  EXPECT_TRUE(Visible("notebook"));
  EXPECT_EQ(Alpha(), 0) << "the score texts are dimmed";
  EXPECT_TRUE(subtitles->IsSuppressed());
  EXPECT_NE(hud->m_flags & Qmhud::kFlagTimedHidingFrozen, 0u);
  // A second frame with the button down must keep the notebook open and not toggle it.
  Held(true);
  EXPECT_TRUE(Visible("notebook"));
  Held(false);
  EXPECT_FALSE(Visible("notebook"));
  EXPECT_EQ(Alpha(), 255);
  EXPECT_FALSE(subtitles->IsSuppressed());
  EXPECT_EQ(hud->m_flags & Qmhud::kFlagTimedHidingFrozen, 0u) << "the forced message update lifts the freeze";
}

TEST_F(Notepad, StaysShutWhileSuppressedOrUnderATutorialText) {
  struct Case {
    const char* what;
    std::uint32_t suppressors, flags;
    bool busy;
  } cases[] = {
      {"the pause menu", TULM::Modules::HUDSUPPRESSOR_PAUSE_MENU, 0, false},
      {"a tutorial text", 0, Qmhud::kFlagTutorialTextUp, false},
      {"the dialogue busy", 0, 0, true},
  };
  // Each case sets up one blocker, presses, and then undoes the blocker before releasing the
  // button. The release matters because the next case must begin with a new press.
  for (const Case& c : cases) {
    if (c.suppressors != 0)
      hud->Suppress(TULM::Modules::SUPPRESSROOT_PAUSE, static_cast<TULM::Modules::HUDSuppressor>(c.suppressors));
    hud->m_flags |= c.flags;
    messages.m_bBusy = c.busy;
    Held(true);
    EXPECT_FALSE(Visible("notebook")) << c.what;
    if (c.suppressors != 0)
      hud->UnSuppress(TULM::Modules::SUPPRESSROOT_PAUSE, static_cast<TULM::Modules::HUDSuppressor>(c.suppressors),
                      true);
    hud->m_flags &= ~c.flags;
    messages.m_bBusy = false;
    Held(false);
  }
}

TEST_F(Notepad, WaitsForThePictureInPictureBeforeClosing) {
  Held(true);
  ASSERT_TRUE(Visible("notebook"));
  TULM::UI::UITutorialPiPScreen::s_okayOn = false;
  // The counter is static and may already have been raised by earlier tests, so only its
  // difference is compared.
  const int unpauses = TULM::Modules::UITutorialPiP::s_unpauses;
  Held(false);
  EXPECT_TRUE(Visible("notebook")) << "the movie may not come back yet";
  TULM::UI::UITutorialPiPScreen::s_okayOn = true;
  // The button was already up in the frame before, so the close must be tried again on later
  // frames and not only at the moment of release. The unpause count rises by one in total, so the
  // refused try did not unpause.
  Held(false);
  EXPECT_FALSE(Visible("notebook"));
  EXPECT_EQ(TULM::Modules::UITutorialPiP::s_unpauses, unpauses + 1);
}

TEST_F(Notepad, AnotherTopElementMakesTheTextsOpaqueButLeavesTheNotebook) {
  Held(true);
  ASSERT_TRUE(Visible("notebook"));
  // Losing the top element while the button is still down gives back the texts and subtitles at
  // once, but the notebook itself stays open.
  hud->m_pTopElement = nullptr;
  Held(true);
  EXPECT_TRUE(Visible("notebook"));
  EXPECT_EQ(Alpha(), 255);
  EXPECT_FALSE(subtitles->IsSuppressed());
}

TEST_F(Notepad, TheHeistContainerComesBackOnlyDuringAHeist) {
  TULM::Modules::BankHeistManager heists;
  // Alpha 0 hides the container outright. Returning to 1 is not enough to show it again, because a
  // running heist is also required.
  hud->SetAlphaForNotepad(0.0f);
  EXPECT_FALSE(Visible("bank_heist_Container"));
  hud->SetAlphaForNotepad(1.0f);
  EXPECT_FALSE(Visible("bank_heist_Container"));
  heists.m_bankHeistFlags = TULM::Modules::BankHeistManager::kLivingWorldHeistRunning;
  // Half alpha gives 0.5 * 255 = 127.5, cut to 127. With a heist running, the container is shown
  // even though the texts are only partly opaque.
  hud->SetAlphaForNotepad(0.5f);
  EXPECT_TRUE(Visible("bank_heist_Container"));
  EXPECT_EQ(Alpha(), 127);
}

}  // namespace
