// Gesture machines: spawning, stepping and dropping motiles, calling the
// callbacks of completed sequences, and callbacks that change what the
// machine runs while it is calling them.
#include <string>
#include <vector>

#include "gesture_test_support.h"

namespace {

using namespace KZ::Tarvo;
using gesture_test::Call;
using gesture_test::Calls;
using gesture_test::Hooks;
using gesture_test::RegisterRecorder;
using gesture_test::Sample;

// A sequence that completes as soon as it runs (no button is down), and one
// that waits for A and then for B (A may stay down).
const char* const kSequences = R"(
sequence "Now"
  buttons
end
sequence "AThenB"
  buttons mask 0x80
  buttons mask 0x100 ignore 0x80
end
)";

class MachineTest : public gesture_test::GestureLibraryTest {
 protected:
  void SetUp() override {
    GestureLibraryTest::SetUp();
    for (const char* name : {"cb_now", "cb_a", "cb_b", "cb_ab", "cb_other", "cb_new"}) RegisterRecorder(name);
  }

  void Use(const std::string& machines, int channel = 0) {
    ASSERT_EQ(1, Load(machines + kSequences));
    ASSERT_EQ(1, SetActiveConfig(channel, "M"));
  }

  std::vector<std::string> CallsAt(int tick) const {
    std::vector<std::string> names;
    for (const Call& c : Calls()) {
      if (c.tick == tick) names.push_back(c.callback);
    }
    return names;
  }

  // The nunchuk moves every sample, so that the controllers never rest
  // together.
  Input Moving(std::initializer_list<Button> buttons = {}, int sample = 0) {
    return Sample(0, 0, 0, sample % 2 == 0 ? 100 : -100, 0, 0, buttons);
  }
};

TEST_F(MachineTest, SampleZeroRunsNoMotileAndEachLaterSampleCompletesOnce) {
  Use("machine \"M\"\n sequence \"Now\" \"cb_now\"\nend\n");
  for (int sample = 0; sample < 6; ++sample) Feed(0, Moving({}, sample));
  EXPECT_TRUE(CallsAt(0).empty());
  for (int tick = 1; tick < 6; ++tick) EXPECT_EQ(std::vector<std::string>{"cb_now"}, CallsAt(tick)) << tick;
  for (const Call& c : Calls()) EXPECT_EQ(0, c.channel);
}

TEST_F(MachineTest, ASequenceListedTwiceCallsBothCallbacksInListOrder) {
  Use("machine \"M\"\n sequence \"Now\" \"cb_a\"\n sequence \"AThenB\" \"cb_ab\"\n sequence \"Now\" "
      "\"cb_b\"\nend\n");
  for (int sample = 0; sample < 3; ++sample) Feed(0, Moving({}, sample));
  EXPECT_EQ((std::vector<std::string>{"cb_a", "cb_b"}), CallsAt(1));
  EXPECT_EQ((std::vector<std::string>{"cb_a", "cb_b"}), CallsAt(2));
}

TEST_F(MachineTest, FindNextSequenceByNameTakesTheCallbackFormOnlyWithBlanksAroundTheHyphen) {
  Use("machine \"M\"\n sequence \"Jab\" \"Jab_Left\"\n sequence \"Jab\" \"Jab_Right\"\n sequence "
      "\"Jab-Cross\" \"X\"\n"
      "end\n");
  const MachineDefinition* m = MachineDefinitionManager::GetInstance()->FindByName("M");
  struct Case {
    const char* name;
    int after;
    int found;
  };
  const Case cases[] = {{"Jab", -1, 0},
                        {"Jab", 0, 1},
                        {"Jab", 1, -1},
                        {"Jab - Jab_Right", -1, 1},
                        {"Jab - Jab_Left", 0, -1},
                        {"Jab-Cross", -1, 2},
                        {"jab", -1, -1},
                        {"Jab", 3, -1},
                        {"Jab", -2, -1}};
  for (const Case& c : cases)
    EXPECT_EQ(c.found, m->FindNextSequenceByName(c.name, c.after)) << c.name << " " << c.after;
  EXPECT_TRUE(platform.Reported("MachineDefinition::FindNextSequenceByName lastValid index out of bounds."));
}

TEST_F(MachineTest, ACompletedSequenceNamedInTheCallbackFormCallsTheEntryItsNameFinds) {
  // "Dash - cb_a" finds the entry of "Dash" whose callback is cb_a, not its
  // own entry.
  ASSERT_EQ(1, Load("machine \"M\"\n sequence \"Dash - cb_a\" \"cb_b\"\n sequence \"Dash\" \"cb_a\"\nend\n"
                    "sequence \"Dash - cb_a\"\n buttons\nend\n"));
  ASSERT_EQ(1, SetActiveConfig(0, "M"));
  for (int sample = 0; sample < 3; ++sample) Feed(0, Moving({}, sample));
  EXPECT_EQ(std::vector<std::string>{"cb_a"}, CallsAt(1));
  EXPECT_EQ(std::vector<std::string>{"cb_a"}, CallsAt(2));
}

TEST_F(MachineTest, OnlyTheOldestMotilePastTheFirstTransitionSurvives) {
  Use("machine \"M\"\n sequence \"AThenB\" \"cb_ab\"\nend\n");
  Machine* machine = MachineOn(0);
  for (int sample = 0; sample < 4; ++sample) {
    Feed(0, Moving({BUTTON_A}, sample));
    // The pool's 32 motiles are either idle or running.
    EXPECT_EQ(Machine::kPooledMotiles,
              machine->GetNumberOfActiveMotiles() + machine->GetNumberOfIdleMotiles());
  }
  ASSERT_EQ(1, machine->GetNumberOfActiveMotiles());
  EXPECT_EQ(1, machine->GetActiveMotile(0)->mSequenceIndex);
  EXPECT_EQ(1, machine->GetActiveMotile(0)->mRuntimeData.mTimestampSequenceStart);
  EXPECT_TRUE(Calls().empty());
  const int tick = Feed(0, Moving({BUTTON_A, BUTTON_B}, 4));
  EXPECT_EQ(std::vector<std::string>{"cb_ab"}, CallsAt(tick));
  EXPECT_EQ(1u, Calls().size());
}

TEST_F(MachineTest, MotilesWaitingAtTheStartAreNotDuplicates) {
  Use("machine \"M\"\n sequence \"AThenB\" \"cb_ab\"\nend\n");
  Machine* machine = MachineOn(0);
  Feed(0, Moving({}, 0));
  EXPECT_EQ(1, machine->GetNumberOfActiveMotiles());
  EXPECT_EQ(-1, machine->GetActiveMotile(0)->mSequenceIndex);
  // The motile of sample 0 has not run, so sample 1 adds a second; both
  // then wait at the first transition, and no third is added.
  for (int sample = 1; sample < 4; ++sample) {
    Feed(0, Moving({}, sample));
    ASSERT_EQ(2, machine->GetNumberOfActiveMotiles());
    EXPECT_EQ(0, machine->GetActiveMotile(0)->mSequenceIndex);
    EXPECT_EQ(0, machine->GetActiveMotile(1)->mSequenceIndex);
  }
  // Both pass the first transition together: the younger is dropped.
  Feed(0, Moving({BUTTON_A}, 4));
  ASSERT_EQ(1, machine->GetNumberOfActiveMotiles());
  EXPECT_EQ(1, machine->GetActiveMotile(0)->mSequenceIndex);
}

TEST_F(MachineTest, MotilesAreDroppedOnceBothControllersHaveRestedLongerThanTheirDelay) {
  struct Case {
    const char* sequence;
    // Motiles running after each sample with both controllers at rest.
    std::vector<int> running;
  };
  const Case cases[] = {
      {"sequence \"Wait\"\n buttons mask 0x80\n buttons mask 0x100 ignore 0x80\nend\n", {0}},
      {"sequence \"Wait\"\n reset_delay delay 3\n buttons mask 0x80\n buttons mask 0x100 ignore 0x80\nend\n",
       {1, 1, 1, 0}},
  };
  // Each case on a channel of its own, whose history starts afresh.
  int channel = 3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sequence);
    ASSERT_EQ(1, Load(std::string("machine \"M\"\n sequence \"Wait\" \"cb_ab\"\nend\n") + c.sequence));
    ASSERT_EQ(1, SetActiveConfig(channel, "M"));
    const TarvoHistory* history = TarvoHistory::GetInstance();
    // Still controllers with A held, until both are at rest.
    int guard = 0;
    for (;; ++guard) {
      ASSERT_LT(guard, 30);
      Feed(channel, Sample(0, 0, 0, 0, 0, 0, {BUTTON_A}));
      const TarvoOutput* newest = history->Newest(channel);
      if (newest->mPrimaryControllerOutput.mAtRestGesture != 0 &&
          newest->mSecondaryControllerOutput.mAtRestGesture != 0)
        break;
      ASSERT_EQ(1, MachineOn(channel)->GetNumberOfActiveMotiles());
    }
    for (std::size_t i = 0; i < c.running.size(); ++i) {
      if (i > 0) Feed(channel, Sample(0, 0, 0, 0, 0, 0, {BUTTON_A}));
      EXPECT_EQ(c.running[i], MachineOn(channel)->GetNumberOfActiveMotiles()) << "rest sample " << i;
    }
    ++channel;
  }
}

TEST_F(MachineTest, CustomAtRestCriteriaCountTheQuietSamplesOfTheirDevice) {
  // The remote always moves; the nunchuk shakes by the amplitude, which the
  // default test never takes for rest.
  struct Case {
    int nunchuk;
    std::vector<int> index;  // the waiting motile's transition after samples 1 to 5
  };
  const Case cases[] = {{20, {1, 1, 1, 2, 2}}, {100, {1, 1, 1, 1, 1}}};
  int channel = 5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.nunchuk);
    ASSERT_EQ(
        1,
        Load("machine \"M\"\n sequence \"Quiet\" \"cb_ab\"\nend\nsequence \"Quiet\"\n"
             " set_criteria device 2 magnitude 50 ticks 2\n at_rest device 2\n buttons mask 0x100\nend\n"));
    ASSERT_EQ(1, SetActiveConfig(channel, "M"));
    for (int sample = 0; sample < 6; ++sample) {
      const float sign = sample % 2 == 0 ? 1.0f : -1.0f;
      Feed(channel, Sample(100 * sign, 0, 0, static_cast<float>(c.nunchuk) * sign, 0, 0));
      if (sample == 0) continue;
      ASSERT_EQ(1, MachineOn(channel)->GetNumberOfActiveMotiles());
      EXPECT_EQ(c.index[static_cast<std::size_t>(sample - 1)],
                MachineOn(channel)->GetActiveMotile(0)->mSequenceIndex)
          << "sample " << sample;
    }
    ++channel;
  }
}

TEST_F(MachineTest, MoreSequencesThanThePoolAllocateMotiles) {
  std::string description = "machine \"M\"\n";
  std::string sequences;
  for (int i = 0; i < 40; ++i) {
    description += " sequence \"S" + std::to_string(i) + "\" \"cb_ab\"\n";
    sequences += "sequence \"S" + std::to_string(i) + "\"\n buttons mask 0x80\nbuttons mask 0x100\nend\n";
  }
  ASSERT_EQ(1, Load(description + "end\n" + sequences));
  ASSERT_EQ(1, SetActiveConfig(0, "M"));
  Feed(0, Moving({}, 0));
  EXPECT_EQ(40, MachineOn(0)->GetNumberOfActiveMotiles());
  EXPECT_EQ(0, MachineOn(0)->GetNumberOfIdleMotiles());
  // Motiles go back to the pool, which keeps them all.
  ASSERT_EQ(1, SetActiveConfig(0, "M"));
  EXPECT_EQ(0, MachineOn(0)->GetNumberOfActiveMotiles());
  EXPECT_EQ(40, MachineOn(0)->GetNumberOfIdleMotiles());
}

TEST_F(MachineTest, AnUnknownConfigLeavesTheChannelRecordingOnly) {
  Use("machine \"M\"\n sequence \"Now\" \"cb_now\"\nend\n");
  platform.reports.clear();
  EXPECT_EQ(1, SetActiveConfig(0, "NO_SUCH_MACHINE"));
  EXPECT_FALSE(MachineOn(0)->IsMachineDefinitionAttached());
  EXPECT_STREQ("", MachineOn(0)->GetMachineDefinitionName());
  const int before = TarvoHistory::GetInstance()->Size(0);
  for (int sample = 0; sample < 4; ++sample) Feed(0, Moving({}, sample));
  EXPECT_TRUE(Calls().empty());
  EXPECT_EQ(std::min(before + 4, 60), TarvoHistory::GetInstance()->Size(0));
  EXPECT_EQ(0, MachineOn(0)->GetNumberOfActiveMotiles());
  EXPECT_TRUE(platform.reports.empty());
}

TEST_F(MachineTest, TheObserverSeesEachStepOfItsSequenceAndOnlyItRuns) {
  Use("machine \"M\"\n sequence \"Now\" \"cb_now\"\n sequence \"AThenB\" \"cb_ab\"\nend\n");
  std::vector<SequenceEventCallbackData> events;
  MachineOn(0)->SetSequenceEventCallback(
      [](const SequenceEventCallbackData* e, void* user) {
        static_cast<std::vector<SequenceEventCallbackData>*>(user)->push_back(*e);
      },
      "AThenB", &events);
  Feed(0, Moving({}, 0));
  Feed(0, Moving({BUTTON_A}, 1));
  const int tick = Feed(0, Moving({BUTTON_A, BUTTON_B}, 2));
  EXPECT_TRUE(CallsAt(1).empty());  // "Now" is never spawned
  EXPECT_EQ(std::vector<std::string>{"cb_ab"}, CallsAt(tick));
  ASSERT_EQ(3u, events.size());
  EXPECT_EQ(1, events[0].tick);
  EXPECT_EQ(0, events[0].transitionIndex);
  EXPECT_EQ(TR_ADVANCE, events[0].transitionResult);
  EXPECT_EQ(1, events[1].transitionIndex);
  EXPECT_EQ(TR_NONE, events[1].transitionResult);
  EXPECT_EQ(TR_ACCEPT, events[2].transitionResult);
  EXPECT_EQ(tick, events[2].tick);
}

TEST_F(MachineTest, ACallbackThatLoadsAFileEndsTheSampleAndTheNewDefinitionsRunNext) {
  Use("machine \"M\"\n sequence \"Now\" \"cb_a\"\n sequence \"Now\" \"cb_b\"\nend\n");
  platform.files["/next.gsm"] = gesture_test::BuildFile(
      "machine \"M\"\n sequence \"Fresh\" \"cb_new\"\nend\nsequence \"Fresh\"\n buttons\n buttons\nend\n");
  // Loaded twice over: both replaced sets wait until the update is over.
  int loads = 0;
  Hooks()["cb_a"] = [&] { loads += LoadFromFiles("/next.gsm") + LoadFromFiles("/next.gsm"); };
  for (int sample = 0; sample < 4; ++sample) Feed(0, Moving({}, sample));
  EXPECT_EQ(2, loads);
  // The old list's second callback is not called after the load.
  EXPECT_EQ(std::vector<std::string>{"cb_a"}, CallsAt(1));
  // The new sequence's motile runs in the sample it is spawned.
  EXPECT_EQ(std::vector<std::string>{"cb_new"}, CallsAt(2));
  EXPECT_EQ(std::vector<std::string>{"cb_new"}, CallsAt(3));
  EXPECT_EQ(nullptr, SequenceDefinitionManager::GetInstance()->FindByName("Now"));
}

TEST_F(MachineTest, ACallbackThatLoadsTheSameNamesRunsTheNewSequencesOnEveryChannel) {
  Use("machine \"M\"\n sequence \"Now\" \"cb_a\"\n sequence \"AThenB\" \"cb_ab\"\nend\n");
  ASSERT_EQ(1, SetActiveConfig(1, "M"));
  // The same machine and sequence names; "Now" waits for B now. The replaced
  // sequences are gone once the loading update returns.
  platform.files["/same.gsm"] = gesture_test::BuildFile(
      "machine \"M\"\n sequence \"AThenB\" \"cb_ab\"\n sequence \"Now\" \"cb_new\"\nend\n"
      "sequence \"Now\"\n buttons mask 0x100\nend\n"
      "sequence \"AThenB\"\n buttons mask 0x80\n buttons mask 0x100 ignore 0x80\nend\n");
  Hooks()["cb_a"] = [] { EXPECT_EQ(1, LoadFromFiles("/same.gsm")); };
  Feed(1, Moving({}, 0));
  Feed(0, Moving({}, 0));
  Feed(0, Moving({}, 1));
  ASSERT_EQ(std::vector<std::string>{"cb_a"}, CallsAt(1));
  Calls().clear();
  for (int channel = 0; channel < 2; ++channel) {
    SCOPED_TRACE(channel);
    const int start = channel == 0 ? 2 : 1;
    for (int sample = start; sample < start + 3; ++sample) Feed(channel, Moving({}, sample));
    const int b = Feed(channel, Moving({BUTTON_B}, start + 3));
    const int a = Feed(channel, Moving({BUTTON_A}, start + 4));
    Feed(channel, Moving({BUTTON_A, BUTTON_B}, start + 5));
    std::vector<std::string> calls;
    std::vector<int> ticks;
    for (const Call& c : Calls()) {
      if (c.channel != channel) continue;
      calls.push_back(c.callback);
      ticks.push_back(c.tick);
    }
    // The new "Now" on B alone (the old one took no button), then A and B.
    EXPECT_EQ((std::vector<std::string>{"cb_new", "cb_ab"}), calls);
    EXPECT_EQ((std::vector<int>{b, a + 1}), ticks);
  }
}

TEST_F(MachineTest, ACallbackThatFailsALoadKeepsTheDefinitions) {
  Use("machine \"M\"\n sequence \"Now\" \"cb_a\"\nend\n");
  platform.files["/broken.gsm"] = std::vector<std::uint8_t>{1, 0, 0, 0, 1, 0, 0, 0, 9};
  Hooks()["cb_a"] = [] { EXPECT_EQ(0, LoadFromFiles("/broken.gsm")); };
  for (int sample = 0; sample < 4; ++sample) Feed(0, Moving({}, sample));
  for (int tick = 1; tick < 4; ++tick) EXPECT_EQ(std::vector<std::string>{"cb_a"}, CallsAt(tick)) << tick;
  EXPECT_EQ(MachineDefinitionManager::GetInstance()->FindByName("M"), MachineOn(0)->mMachineDefinition);
  EXPECT_NE(nullptr, SequenceDefinitionManager::GetInstance()->FindByName("Now"));
}

TEST_F(MachineTest, ACallbackThatChangesTheActiveConfigStopsTheOldList) {
  Use("machine \"M\"\n sequence \"Now\" \"cb_a\"\n sequence \"Now\" \"cb_b\"\nend\n"
      "machine \"OTHER\"\n sequence \"Now\" \"cb_other\"\nend\n");
  ASSERT_EQ(1, SetActiveConfig(1, "M"));
  Hooks()["cb_a"] = [] {
    SetActiveConfig(0, "OTHER");
    SetActiveConfig(1, "OTHER");
  };
  for (int sample = 0; sample < 4; ++sample) Feed(0, Moving({}, sample));
  EXPECT_EQ(std::vector<std::string>{"cb_a"}, CallsAt(1));
  EXPECT_EQ(std::vector<std::string>{"cb_other"}, CallsAt(2));
  EXPECT_EQ(std::vector<std::string>{"cb_other"}, CallsAt(3));
  EXPECT_STREQ("OTHER", MachineOn(1)->GetMachineDefinitionName());
  // Channel 1 was changed from channel 0's callback and runs on its own.
  for (int sample = 0; sample < 3; ++sample) Feed(1, Moving({}, sample));
  for (const Call& c : Calls()) {
    if (c.channel == 1) {
      EXPECT_EQ("cb_other", c.callback);
    }
  }
}

}  // namespace
