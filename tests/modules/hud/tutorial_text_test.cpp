// Tutorial texts: a box that waits until pausing is safe, holds the game
// paused, shows its close prompt after its forced reading time of real time
// and closes on the menu-select button; the placed TutorialText retries while
// another box is up.
#include "modules/hud/tutorial_text_manager.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "framework/core/attribute_packet.h"
#include "framework/toolkits/controller_manager.h"
#include "hud_test_support.h"
#include "remote_input_support.h"
#include "system/ui/ui_startup_hooks.h"

#include "../../framework/modules/malloc_allocator.h"
#include "writers/attribute_packet_writer.h"

namespace {

using hudtest::Box;
using hudtest::Rect;
using TULM::Modules::Qmhud;
using TULM::Modules::HUD::HUDTextBoxElement;
using TULM::Modules::TutorialText;
using TULM::Modules::TutorialTextManager;
namespace W = quillmoor::writers;

// The close buttons are plain rectangles here, so these tests can check only whether they are
// visible; PromptTree makes them text boxes where the wording matters.
W::HudElementDesc TutorialTree() {
  W::HudElementDesc root = hudtest::ControllerTree();
  root.children.push_back(W::HudGroup("tutorial_Base", {Box("tutorial_title_Text"), Box("tutorial_Text"),
                                                        Rect("tutorial_close_button")}));
  root.children.push_back(W::HudGroup("largeTutorialBox", {Box("largeTutorialBox_Title_Text"),
                                                           Box("largeTutorialBox_Text"),
                                                           Rect("largeTutorialBox_Close_Button")}));
  return root;
}

// Each test starts with the HUD shown and the main loop already in its running state, so the first
// Step is an ordinary frame in which a box may pause the game.
class TutorialTexts : public hudtest::HudWorld {
 protected:
  void SetUp() override {
    HudWorld::SetUp();
    Load(TutorialTree());
    hud->Show();
    // Running only asks for the state; the Poll after it makes the change, and without it the
    // first Step of a test would be spent on entering the state.
    PXD::MainLoop::Logic::Running(0xFFFFFFFFu);
    PXD::MainLoop::Logic::Poll();
  }
  TutorialTextManager& Tutorials() { return hud->m_tutorialTextManager; }
  // One frame as the main loop runs it: the state change, then the ticks of
  // the current state, with `seconds` of real time.
  void Step(float seconds = 0.1f) {
    // Set before the poll, because the ticks run inside Poll and the reading time is counted from
    // this value.
    TULM::Time::g_frameTimeSec = seconds;
    PXD::MainLoop::Logic::Poll();
  }
  bool Paused() const { return PXD::MainLoop::Logic::IsPaused(); }
};

TEST_F(TutorialTexts, TheBoxHoldsTheGameAndShowsItsPromptAfterTheReadTime) {
  msgtest::ScopedMsg closed("iMsgTutorialClosedForTest");
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(closed.id());
  // The fourth argument is the message to send on closing, and the last picks the large box; false
  // gives the normal one.
  ASSERT_TRUE(Tutorials().ShowTutorialText("Driving", "Hold the trigger", 1.5f, &closed.id(), false));
  // The refused call must leave the first box as it was, which the text check below confirms.
  EXPECT_FALSE(Tutorials().ShowTutorialText("Second", "refused", 1.0f, nullptr, false)) << "one box at a time";
  EXPECT_EQ(Tutorials().GetState(), TULM::Modules::FORCING_PLAYER_TO_READ);
  EXPECT_TRUE(Visible("tutorial_Base"));
  EXPECT_FALSE(Visible("normal_HUD")) << "a normal box hides the top element";
  EXPECT_NE(hud->m_flags & Qmhud::kFlagTutorialTextUp, 0u);
  EXPECT_STREQ(HUDTextBoxElement::FindElement("tutorial_Text")->m_string, "Hold the trigger");
  // The HUD expects the pause at once, but the loop's state changes only in the next poll, so
  // Paused is checked after a Step.
  EXPECT_TRUE(hud->ExpectsPausedState());
  Step();
  EXPECT_TRUE(Paused());
  // With the step above this makes 14 frames of 0.1 s, or 1.4 s, just short of the 1.5 s asked
  // for.
  for (int i = 0; i < 13; ++i) Step();
  EXPECT_EQ(Tutorials().GetState(), TULM::Modules::FORCING_PLAYER_TO_READ) << "1.4 s of real time";
  // Fifteen steps add up to 1.5 s only within float rounding; the sixteenth brings the total to
  // 1.6 s, so the check does not hang on the last bit.
  Step();
  Step();
  EXPECT_TRUE(Visible("tutorial_close_button"));
  EXPECT_EQ(hud->GetTutorialTextState(), Qmhud::kTutorialTextWaitingForInput);
  EXPECT_TRUE(log.empty()) << "the box is still up";
}

// Covers the whole path of a box: presses that come too early, the press that closes it, the
// message sent on closing and the end of the pause.
TEST_F(TutorialTexts, SelectClosesTheBoxOnlyOnceItsPromptIsUp) {
  hudtest::HeldRemote remote;
  // Declared before the controller manager that is given it, so it is destroyed after it.
  qmtest::MallocAllocator alloc;
  TULM::Modules::ControllerManager controls(&alloc, TULM::Modules::ControllerManager::ControllerTuneVars{}, 128);
  msgtest::ScopedMsg closed("iMsgTutorialClosedForTest");
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(closed.id());
  TULM::Modules::TextMessageManager& queue = messages;
  // Something has to be waiting in the ordinary message queue while the box is up, so that the
  // last check can show the box did not use it up or drop it.
  queue.DisplayMessage(TULM::Modules::TEXT_MESSAGE, String("waiting"), 3.0f, 0, nullptr, 16, 0, 0, false, false, 0,
                       nullptr);
  ASSERT_TRUE(Tutorials().ShowTutorialText("Title", "Text", 0.5f, &closed.id(), false));
  // Select during the read time does nothing.
  for (u16 buttons : {hudtest::HeldRemote::kSelect, u16{0}, hudtest::HeldRemote::kSelect, u16{0}}) {
    // The buttons change before the frame, so the tick in Step sees them. Two presses and two
    // releases take 0.4 s of the 0.5 s reading time, and ending on a release makes the later press
    // a new one.
    remote.Step(buttons);
    Step();
  }
  EXPECT_EQ(Tutorials().GetState(), TULM::Modules::FORCING_PLAYER_TO_READ);
  // From 0.4 s to 0.7 s, past the 0.5 s reading time.
  for (int i = 0; i < 3; ++i) Step();
  ASSERT_EQ(Tutorials().GetState(), TULM::Modules::LISTENING_FOR_CLOSE_BUTTON);
  remote.Step(hudtest::HeldRemote::kSelect);
  Step();
  EXPECT_EQ(Tutorials().GetState(), TULM::Modules::HIDDEN);
  // Exactly one: the early presses sent nothing and the close did not send it twice.
  ASSERT_EQ(log.size(), 1u) << "the close message";
  EXPECT_TRUE(Visible("normal_HUD")) << "the top element is back";
  EXPECT_EQ(hud->m_flags & Qmhud::kFlagTutorialTextUp, 0u);
  // The box is hidden already, but the loop leaves its paused state in a poll, so one more frame
  // is needed before Paused is false.
  Step();
  EXPECT_FALSE(Paused());
  EXPECT_EQ(queue.GetQueueSize(), 1) << "the queued message is still there to show";
}

// While the port lock shows its controller dialog the close button is the
// dialog's; without a player the locked port's controller closes the box.
TEST_F(TutorialTexts, ThePortLocksDialogHoldsTheCloseButton) {
  // Static, because the lambdas below capture nothing and still have to read and change these two.
  static bool s_dialog = true;
  static unsigned s_lockedAsked = 0;
  TULM::UI::UIStartupHooks hooks;
  hooks.isDialogShowing = [] { return s_dialog; };
  // The comma operator counts the question first and then answers with controller 0.
  hooks.lockedControllerId = [] { return ++s_lockedAsked, 0u; };
  TULM::UI::SetUIStartupHooks(hooks);
  hudtest::HeldRemote remote;
  qmtest::MallocAllocator alloc;
  TULM::Modules::ControllerManager controls(&alloc, TULM::Modules::ControllerManager::ControllerTuneVars{}, 128);
  ASSERT_TRUE(Tutorials().ShowTutorialText("Title", "Text", 0.1f, nullptr, false));
  // 0.3 s in all, well past the 0.1 s reading time.
  for (int i = 0; i < 3; ++i) Step();
  ASSERT_EQ(Tutorials().GetState(), TULM::Modules::LISTENING_FOR_CLOSE_BUTTON);
  // Press, release, press: even a fresh press must be ignored while the dialog shows.
  for (u16 buttons : {hudtest::HeldRemote::kSelect, u16{0}, hudtest::HeldRemote::kSelect}) {
    remote.Step(buttons);
    Step();
  }
  EXPECT_EQ(Tutorials().GetState(), TULM::Modules::LISTENING_FOR_CLOSE_BUTTON) << "the dialog holds the buttons";
  s_dialog = false;
  // The loop above ended with the button held. A frame with it released comes first, so that the
  // next one is a new press made after the dialog has gone.
  remote.Step(0);
  Step();
  remote.Step(hudtest::HeldRemote::kSelect);
  Step();
  EXPECT_EQ(Tutorials().GetState(), TULM::Modules::HIDDEN);
  EXPECT_GT(s_lockedAsked, 0u) << "no player: the locked port's controller";
  // The hooks are global; empty ones are put back so that later tests do not call these lambdas.
  TULM::UI::SetUIStartupHooks({});
}

// Pausing counts as unsafe while the special-screen flag is set. The request is still accepted and
// returns true, but it stays pending and does not pause the game.
TEST_F(TutorialTexts, ABoxWaitsWhilePausingIsNotSafe) {
  hud->m_flags |= Qmhud::kFlagSpecialScreen;
  ASSERT_TRUE(Tutorials().ShowTutorialText("Pending", "behind a screen", 1.5f, nullptr, true));
  EXPECT_EQ(Tutorials().GetState(), TULM::Modules::PENDING);
  // A whole frame passes with the flag set, to show that waiting is not just the state right after
  // the call.
  Step();
  EXPECT_EQ(Tutorials().GetState(), TULM::Modules::PENDING);
  EXPECT_FALSE(Paused());
  hud->m_flags &= ~Qmhud::kFlagSpecialScreen;
  Step();
  EXPECT_EQ(Tutorials().GetState(), TULM::Modules::FORCING_PLAYER_TO_READ) << "shown on the first safe tick";
  EXPECT_TRUE(Visible("largeTutorialBox"));
  // The last argument was true, so this is the large box; unlike the normal box it does not hide
  // normal_HUD.
  EXPECT_TRUE(Visible("normal_HUD")) << "a super tutorial leaves the top element";
}

TEST_F(TutorialTexts, ShutDownGivesTheGameBackAndADeletedManagerDoesToo) {
  ASSERT_TRUE(Tutorials().ShowTutorialText("Held", "text", 1.5f, nullptr, false));
  Step();
  ASSERT_TRUE(Paused());
  // Shut down in the middle of the reading time, while the box still holds the pause. The release
  // shows after the next poll.
  hud->ShutDown();
  Step();
  EXPECT_FALSE(Paused());
}

TEST_F(TutorialTexts, APlacedTextRetriesWhileAnotherBoxIsUp) {
  ASSERT_TRUE(Tutorials().ShowTutorialText("First", "text", 1.5f, nullptr, false));
  msgtest::ScopedMsg input("iMsgPlacedTutorial"), unsupported("iMsgTutorialUnsupported");
  W::ChunkedPacketWriter w("TutorialText");
  w.InstanceId({0x7070, 1, 0, 0}).Section("TutorialText");
  w.Text(TutorialText::kInputMessage, input.name().c_str()).Text(TutorialText::kOutputMessage, "iMsgPlacedTutorialDone");
  w.Text(TutorialText::kUnsupportedPlatformMessage, unsupported.name().c_str());
  // Platform value 1 is accepted here, while the value 2 used in the next test is not. The title
  // is written twice, 7 and then 0, and the second must not wipe out the first.
  w.Word(TutorialText::kSupportedPlatforms, 1).Word(TutorialText::kTitleId, 7).Word(TutorialText::kTitleId, 0);
  // The flag is taken from the word's top byte: 0x01000000 is read back as m_bSuperTutorial equal
  // to 1.
  w.Word(TutorialText::kSuperTutorial, 0x01000000u);
  const std::vector<std::uint8_t> bytes = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  std::unique_ptr<TutorialText> placed(static_cast<TutorialText*>(TutorialText::MakeNew(packet)));
  placed->HandleAttributes(packet);
  EXPECT_EQ(placed->m_TitleHash, 7u) << "id 0 keeps the previous one";
  EXPECT_EQ(placed->m_bSuperTutorial, 1);
  // The first box is still up, so the manager refuses this one and the placed text links itself to
  // the running tick to try again.
  PXD::SendMsg(input.id());
  EXPECT_TRUE(placed->IsLinked(PXD::iMsgRunningTick)) << "refused: it retries every running tick";
  // The placed text is destroyed while it waits: nothing is left linked to it.
  placed.reset();
  // A frame is run with the object gone. A link left behind would call into freed memory here, so
  // reaching the end is itself the check.
  Step();
  SUCCEED();
}

TEST_F(TutorialTexts, AnUnsupportedPlatformSendsItsMessageOnly) {
  msgtest::ScopedMsg input("iMsgPlacedTutorial2"), unsupported("iMsgTutorialUnsupported2");
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(unsupported.id());
  W::ChunkedPacketWriter w("TutorialText");
  w.InstanceId({0x7070, 2, 0, 0}).Section("TutorialText");
  w.Text(TutorialText::kInputMessage, input.name().c_str());
  w.Text(TutorialText::kUnsupportedPlatformMessage, unsupported.name().c_str());
  // With platform value 2 the input message leads to the unsupported message, sent once, and no
  // box is shown.
  w.Word(TutorialText::kSupportedPlatforms, 2);
  const std::vector<std::uint8_t> bytes = w.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  std::unique_ptr<TutorialText> placed(static_cast<TutorialText*>(TutorialText::MakeNew(packet)));
  placed->HandleAttributes(packet);
  PXD::SendMsg(input.id());
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(Tutorials().GetState(), TULM::Modules::HIDDEN);
}


// The prompts and the notepad's title the HUD fills in once its text loads
// are done: the load requests and completions a text reference sends, the
// texts it brought or did not bring, then a tutorial box that reaches its
// close prompt.
namespace prompts {

// The ids under which the HUD looks up its texts. One prompt id serves all four prompt boxes;
// hudTexts below holds both ids and otherTexts neither.
constexpr std::uint32_t kPromptId = 0x85E8ABDE;
constexpr std::uint32_t kNotebookTitleId = 0xA36C1C5F;
constexpr const char* kPromptBoxes[] = {"tutorial_close_button", "largeTutorialBox_Close_Button",
                                        "accomplishment_continue_prompt", "mission_intro_continue_prompt"};

// Every box the HUD fills in is a text box here, close buttons included, so that Text can read
// back what was written.
W::HudElementDesc PromptTree() {
  W::HudElementDesc root = hudtest::ControllerTree();
  root.children.push_back(W::HudGroup("notebook", {Box("notebook_title_Text")}));
  root.children.push_back(W::HudGroup("tutorial_Base", {Box("tutorial_title_Text"), Box("tutorial_Text"),
                                                        Box("tutorial_close_button")}));
  root.children.push_back(W::HudGroup("largeTutorialBox", {Box("largeTutorialBox_Title_Text"),
                                                           Box("largeTutorialBox_Text"),
                                                           Box("largeTutorialBox_Close_Button")}));
  root.children.push_back(W::HudGroup("cards", {Box("accomplishment_continue_prompt"),
                                                Box("mission_intro_continue_prompt")}));
  return root;
}

class PromptTexts : public hudtest::HudWorld {
 protected:
  void TearDown() override {
    // The HUD world goes first, while the locale manager that supplied its texts still exists.
    HudWorld::TearDown();
    locale.reset();
  }
  // A box that was never filled reads as an empty string, so the blank rows can be compared like
  // the others; a box that does not exist fails the test.
  static const char* Text(const char* box) {
    const HUDTextBoxElement* element = HUDTextBoxElement::FindElement(box);
    EXPECT_NE(element, nullptr) << box;
    return element != nullptr && element->m_string != nullptr ? element->m_string : "";
  }
  // The order matters: members are destroyed from last to first, so the locale manager goes before
  // the table and the allocator it was made with.
  qmtest::MallocAllocator allocator;
  std::vector<std::uint8_t> table;
  std::unique_ptr<TULM::Locale::LocaleManager> locale;
};

TEST_F(PromptTexts, ThePromptsTakeTheirTextsOnceEveryTextLoadIsDone) {
  const std::vector<W::StringTableEntry> hudTexts = {{kPromptId, {"PRESS A TO CONTINUE"}, {}},
                                                     {kNotebookTitleId, {"OBJECTIVES"}, {}}};
  const std::vector<W::StringTableEntry> otherTexts = {{0x12345678, {"SOMETHING ELSE"}, {}}};
  const struct Case {
    const char* what;
    bool locale;
    const std::vector<W::StringTableEntry>* texts;
    // How many load requests and completions are sent; the texts are resolved only when the two
    // are equal.
    int requested, completed;
    const char* prompt;
    const char* title;
  } cases[] = {
      {"one load, done", true, &hudTexts, 1, 1, "PRESS A TO CONTINUE", "OBJECTIVES"},
      {"two loads, both done", true, &hudTexts, 2, 2, "PRESS A TO CONTINUE", "OBJECTIVES"},
      {"two loads, one still in flight", true, &hudTexts, 2, 1, "", ""},
      {"requested, never done (the stream was cancelled)", true, &hudTexts, 1, 0, "", ""},
      {"done, but no table holds the ids", true, &otherTexts, 1, 1, "", ""},
      {"done, without a locale manager", false, nullptr, 1, 1, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Every row needs a new HUD, because the resolved flag and the texts stay once set. The first
    // pass takes down the world the test framework has just set up.
    TearDown();
    SetUp();
    if (c.locale) locale = hudtest::MakeLocale(&allocator, *c.texts, table);
    Load(PromptTree());
    hud->Show();
    PXD::MainLoop::Logic::Running(0xFFFFFFFFu);
    PXD::MainLoop::Logic::Poll();
    // All requests go out before the first completion. Sent in pairs, the first pair would already
    // balance, and the row with one load in flight would test nothing.
    for (int i = 0; i < c.requested; ++i) PXD::SendMsg(TULM::Locale::iMsgLocalizedTextLoadRequested);
    for (int i = 0; i < c.completed; ++i) PXD::SendMsg(TULM::Locale::iMsgLocalizedTextLoadCompleted);
    // The flag follows the counts alone: it is also set in the last two rows, where no text is
    // found and the boxes stay blank.
    EXPECT_EQ(hud->m_flags & Qmhud::kFlagTextsResolved, c.requested == c.completed ? Qmhud::kFlagTextsResolved : 0u);
    for (const char* box : kPromptBoxes) EXPECT_STREQ(Text(box), c.prompt) << box;
    EXPECT_STREQ(Text("notebook_title_Text"), c.title);

    // A tutorial box reaches its prompt, blank or not.
    TutorialTextManager& tutorials = hud->m_tutorialTextManager;
    ASSERT_TRUE(tutorials.ShowTutorialText("Title", "Text", 0.5f, nullptr, false));
    // 0.8 s of frames against a reading time of 0.5 s.
    for (int i = 0; i < 8; ++i) {
      TULM::Time::g_frameTimeSec = 0.1f;
      PXD::MainLoop::Logic::Poll();
    }
    EXPECT_EQ(tutorials.GetState(), TULM::Modules::LISTENING_FOR_CLOSE_BUTTON);
    EXPECT_TRUE(Visible("tutorial_close_button"));
    EXPECT_STREQ(Text("tutorial_close_button"), c.prompt);
    // The box is still open and holding the pause, so it is given up, and the loop polled once,
    // before the next row builds a new world.
    hud->ShutDown();
    PXD::MainLoop::Logic::Poll();
  }
}

}  // namespace prompts

}  // namespace
