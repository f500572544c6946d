// The gesture definition file: what a load reads, what it refuses, and what
// a failed or a repeated load leaves behind.
#include <cstring>
#include <string>
#include <vector>

#include "foundation/endian.h"
#include "gesture/condition_primitives.h"
#include "gesture/motion_primitives.h"
#include "gesture_test_support.h"

namespace {

using namespace KZ::Tarvo;
using gesture_test::BuildFile;
using gesture_test::Sample;

// Matched against the message the load reports, so the text has to stay letter for letter as the
// loader words it.
constexpr const char* kTooSmall = "Error buffer is to small to serialize data.";

// Raw file bytes, for layouts the writer will not make.
struct Bytes {
  std::vector<std::uint8_t> b;
  // Only the low eight bits of the value are kept.
  Bytes& U8(std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v));
    return *this;
  }
  // The vector grows by four bytes first and the value is then written over them, most significant
  // byte first, so U32(7) appends 0 0 0 7. The address is taken after the resize because growing
  // may move the storage.
  Bytes& U32(std::uint32_t v) {
    b.resize(b.size() + 4);
    KZ::Endian::big_put(&b[b.size() - 4], v, 4);
    return *this;
  }
  // A string is a four-byte length followed by its characters, with no terminator: "Seq" becomes 0
  // 0 0 3 and three letters, seven bytes in all.
  Bytes& Text(const std::string& text) {
    U32(static_cast<std::uint32_t>(text.size()));
    b.insert(b.end(), text.begin(), text.end());
    return *this;
  }
};

// The order of the lines fixes the slot numbers the tests ask for: in "Everything" the peak is
// slot 0 and the buttons are slot 7, so a line put in between shifts the rest. Words left out
// matter too, since some tests expect the value a field has when the description does not mention
// it.
const char* const kEveryPrimitive = R"(
machine "DEFAULT_MACHINE"
  sequence "Everything" "Jab_Left"
  sequence "Pair" "Cross_Right"
end
sequence "Everything"
  peak device 1 vector 0 0 -1 min 20 max 400 angle 45 gravity yes to_plane yes constraint 0 3 4
  threshold device 2 vector 1 0 0 leaving yes magnitude 30 accept 20 reject 70 use_ignore yes ignore 0 1 0
  at_rest device 1 trigger no reject yes
  orientation device 2 vector 0 2 0 trigger no accept no reject yes magnitude 50 angle 30
  reset_delay restore yes delay 12
  set_criteria device 2 magnitude 8.5 ticks 6
  rest_in_past device 1 magnitude 10 trigger yes accept yes min 3 max 5 start 2 end 10 to_vector yes constraint 1 0 0
  buttons mask 0x180 ignore 0x1000
end
sequence "Pair"
  dual repeat2 yes
    peak device 1 vector 0 1 0 min 15 max 900 angle 60
    dual
      at_rest device 1
      none
    end
  end
  at_rest device 2
end
)";

using DefinitionFileTest = gesture_test::GestureLibraryTest;

TEST_F(DefinitionFileTest, EveryPrimitiveReadsItsFieldsInFileOrder) {
  ASSERT_EQ(1, Load(kEveryPrimitive));
  const SequenceDefinition* all = SequenceDefinitionManager::GetInstance()->FindByName("Everything");
  ASSERT_NE(nullptr, all);
  ASSERT_EQ(8, all->GetNumberOfTransitions());

  const auto* peak = static_cast<const MagnitudePeak*>(all->GetTransition(0));
  // The static_cast checks nothing, so the run-time type is asserted before a field is read
  // through the pointer.
  ASSERT_EQ(FT_MAGNITUDEPEAK, peak->GetRunTimeType());
  EXPECT_EQ(DV_PRIMARY_ACCELEROMETER, peak->GetDevice());
  EXPECT_EQ(-1.0f, peak->mVector.z);
  EXPECT_EQ(1.0f, peak->mVectorMagnitude);
  EXPECT_EQ(20.0f, peak->mMinMagnitude);
  EXPECT_EQ(400.0f, peak->mMaxMagnitude);
  EXPECT_EQ(45.0f, peak->mAngleTolerance);
  EXPECT_TRUE(peak->mUseGravityIncludedSignals);
  // The description says to_plane but not to_vector, so the two flags must differ; reading them in
  // the wrong order would fail both checks.
  EXPECT_FALSE(peak->mConstrainToVector);
  EXPECT_TRUE(peak->mConstrainToPlane);
  // The length is worked out from the constraint vector 0 3 4: the square root of 9 + 16 is 5.
  EXPECT_EQ(5.0f, peak->mConstraintVectorMagnitude);

  // Stored leaving-first, the reverse of the fields' order in memory.
  const auto* threshold = static_cast<const MagnitudeThreshold*>(all->GetTransition(1));
  ASSERT_EQ(FT_MAGNITUDETHRESHOLD, threshold->GetRunTimeType());
  EXPECT_EQ(DV_SECONDARY_ACCELEROMETER, threshold->mDeviceId);
  // Only "leaving" is written in the description. The flags therefore hold different values, and a
  // reader that filled them in memory order would swap them.
  EXPECT_TRUE(threshold->mTriggerLeavingRegion);
  EXPECT_FALSE(threshold->mTriggerEverywhereInRegion);
  EXPECT_EQ(30.0f, threshold->mMagnitudeThreshold);
  // Accept and reject are 20 and 70, unequal so that an exchange of the two angles shows.
  EXPECT_EQ(20.0f, threshold->mAngleAccept);
  EXPECT_EQ(70.0f, threshold->mAngleReject);
  EXPECT_TRUE(threshold->mUseIgnoreVector);
  EXPECT_EQ(1.0f, threshold->mIgnoreVector.y);

  const auto* atRest = static_cast<const AccelerometerAtRest*>(all->GetTransition(2));
  EXPECT_FALSE(atRest->mTriggerOnRest);
  // Accept is not mentioned in the description and still comes out true, unlike the peak's missing
  // to_vector, which comes out false. What an omitted word means depends on the field.
  EXPECT_TRUE(atRest->mAcceptWhenTriggered);
  EXPECT_TRUE(atRest->mRejectWhenNotTriggered);
  EXPECT_EQ(0, atRest->mTicksUntilTrigger);

  const auto* orientation = static_cast<const AccelerometerOrientation*>(all->GetTransition(3));
  // The vector is 0 2 0, not of unit length, so the magnitude shows that the length is computed
  // and not taken to be 1.
  EXPECT_EQ(2.0f, orientation->mVectorMagnitude);
  EXPECT_FALSE(orientation->mTriggerOnEnteringOrientation);
  EXPECT_FALSE(orientation->mAcceptWhenTriggered);
  EXPECT_TRUE(orientation->mRejectWhenNotTriggered);
  EXPECT_EQ(50.0f, orientation->mMagnitudeThreshold);
  EXPECT_EQ(30.0f, orientation->mAngleTolerance);

  const auto* delay = static_cast<const AtRestResetDelay*>(all->GetTransition(4));
  EXPECT_TRUE(delay->mRestoreToDefault);
  EXPECT_EQ(12, delay->mDelay);
  // A reset delay names no device in the description, and GetDevice answers DV_NONE for it.
  EXPECT_EQ(DV_NONE, delay->GetDevice());

  const auto* criteria = static_cast<const AtRestSetCriteria*>(all->GetTransition(5));
  EXPECT_EQ(DV_SECONDARY_ACCELEROMETER, criteria->mDeviceId);
  EXPECT_EQ(8.5f, criteria->mMagnitude);
  EXPECT_EQ(6, criteria->mTicksAtOrBelowMagnitude);

  const auto* past = static_cast<const AccelerometerAtRestInPast*>(all->GetTransition(6));
  EXPECT_EQ(10.0f, past->mMagnitudeThreshold);
  EXPECT_TRUE(past->mTriggerOnRest);
  EXPECT_TRUE(past->mAcceptWhenTriggered);
  EXPECT_FALSE(past->mRejectWhenNotTriggered);
  // The four tick values 3, 5, 2 and 10 are all different, so any two read in the wrong order are
  // noticed.
  EXPECT_EQ(3, past->mMinTicks);
  EXPECT_EQ(5, past->mMaxTicks);
  EXPECT_EQ(2, past->mStartTickDelta);
  EXPECT_EQ(10, past->mEndTickDelta);
  EXPECT_TRUE(past->mConstrainToVector);
  EXPECT_EQ(1.0f, past->mConstraintVectorMagnitude);

  const auto* buttons = static_cast<const ButtonEditorTransition*>(all->GetTransition(7));
  EXPECT_EQ(0x180u, buttons->mButtonMask);
  EXPECT_EQ(0x1000u, buttons->mButtonIgnoreMask);
}

TEST_F(DefinitionFileTest, DualDeviceDescendantsFillTheNextSlotsInPreOrder) {
  ASSERT_EQ(1, Load(kEveryPrimitive));
  const SequenceDefinition* pair = SequenceDefinitionManager::GetInstance()->FindByName("Pair");
  ASSERT_NE(nullptr, pair);
  // Two top-level records fill five slots: the outer pair, its peak, the
  // inner pair with its one child, then the last record.
  ASSERT_EQ(5, pair->GetNumberOfTransitions());
  const auto* outer = static_cast<const DualDeviceTransition*>(pair->GetTransition(0));
  ASSERT_EQ(FT_DUALDEVICETRANSITION, outer->GetRunTimeType());
  // Descendants are counted through all levels: the peak, the inner pair and the inner pair's
  // at_rest make 3. The "none" child takes no slot and is not counted.
  EXPECT_EQ(3, outer->GetNumberOfTotalDescendants());
  EXPECT_EQ(outer->mDevice1Transition, pair->GetTransition(1));
  EXPECT_EQ(outer->mDevice2Transition, pair->GetTransition(2));
  // Only repeat2 is given, so the first device's flag has to stay false while the second's is
  // true.
  EXPECT_FALSE(outer->mDevice1AllowRepeatedSuccesses);
  EXPECT_TRUE(outer->mDevice2AllowRepeatedSuccesses);
  const auto* inner = static_cast<const DualDeviceTransition*>(pair->GetTransition(2));
  EXPECT_EQ(1, inner->GetNumberOfChildren());
  EXPECT_EQ(inner->mDevice1Transition, pair->GetTransition(3));
  EXPECT_EQ(nullptr, inner->mDevice2Transition);
  // Asking for the absent second child returns null and also reports a message. The call has to
  // come before the check of the report below it.
  EXPECT_EQ(nullptr, inner->GetChild(1));
  EXPECT_TRUE(platform.Reported("Asked for an unknown child number."));
  EXPECT_EQ(FT_ACCELEROMETERATREST, pair->GetTransition(4)->GetRunTimeType());
  // Slots run from 0 to 4, so index 5 is the first one past the end: null is returned and the
  // message is reported.
  EXPECT_EQ(nullptr, pair->GetTransition(5));
  EXPECT_TRUE(platform.Reported("GetTransition index out of bounds."));
}

TEST_F(DefinitionFileTest, ThirtyThreeByteFileReadsFromASixtyFourByteBuffer) {
  // Header, no machines, one sequence named with 8 characters and no
  // transitions: 33 bytes.
  Bytes file;
  // The sizes add up as 1 for the endian byte, 4 each for the version, the two counts and the
  // type, 4 + 8 for the name and 4 for the transition count: 1 + 16 + 12 + 4 = 33.
  file.U8(1).U32(7).U32(0).U32(1).U32(FT_SEQUENCEDEFINITION).Text("Eightchr").U32(0);
  ASSERT_EQ(33u, file.b.size());
  platform.files["/small.gsm"] = file.b;
  // Cleared so that the front entry below is the first allocation made by this load and not one
  // left from the set-up.
  platform.allocations.clear();
  ASSERT_EQ(1, LoadFromFiles("/small.gsm"));
  EXPECT_EQ(64u, platform.allocations.front());
  // The short read is reported and the load still returns 1: this message alone does not mean
  // failure.
  EXPECT_TRUE(platform.Reported("Could not read expected bytes!"));
  ASSERT_NE(nullptr, SequenceDefinitionManager::GetInstance()->FindByName("Eightchr"));
}

TEST_F(DefinitionFileTest, LongStringKeepsSixtyThreeCharactersAndSkipsTheRest) {
  const std::string seventy(70, 'q');
  Bytes file;
  // Both long strings have data behind them. Of 70 characters 63 are kept, and the other 7 must
  // still be stepped over, or the next count would be read from the middle of the q's.
  file.U8(1).U32(1).U32(1).U32(FT_MACHINEDEFINITION).Text(seventy).U32(1).Text("Seq").Text(seventy);
  file.U32(0);
  platform.files["/long.gsm"] = file.b;
  ASSERT_EQ(1, LoadFromFiles("/long.gsm"));
  const MachineDefinition* machine = MachineDefinitionManager::GetInstance()->GetDefinition(0);
  ASSERT_NE(nullptr, machine);
  EXPECT_EQ(std::string(63, 'q'), machine->mName);
  ASSERT_EQ(1u, machine->mSequences.size());
  EXPECT_STREQ("Seq", machine->mSequences[0].mSequenceName);
  EXPECT_EQ(std::string(63, 'q'), machine->mSequences[0].mCallbackName);
  // Names match on their first 63 characters.
  EXPECT_EQ(machine, MachineDefinitionManager::GetInstance()->FindByName(seventy.c_str()));
}

TEST_F(DefinitionFileTest, OnlyAByteOfOneIsTrue) {
  // The description passes 2 and 255 straight through as bytes. A reader that treated every
  // nonzero byte as true would turn all three flags on.
  ASSERT_EQ(1, Load("sequence \"S\"\n at_rest device 1 trigger 2 accept 1 reject 255\nend\n"));
  const auto* rest = static_cast<const AccelerometerAtRest*>(
      SequenceDefinitionManager::GetInstance()->FindByName("S")->GetTransition(0));
  EXPECT_FALSE(rest->mTriggerOnRest);
  EXPECT_TRUE(rest->mAcceptWhenTriggered);
  EXPECT_FALSE(rest->mRejectWhenNotTriggered);
}

// A machine with a running motile on channel 0, so that a reset shows as
// the motiles going.
class LoadedDefinitionFileTest : public DefinitionFileTest {
 protected:
  void SetUp() override {
    DefinitionFileTest::SetUp();
    ASSERT_EQ(1, Load(R"(
machine "DEFAULT_MACHINE"
  sequence "Old" "Jab_Left"
end
sequence "Old"
  buttons mask 0x80
  buttons mask 0x100
end
)"));
    // The channel has to be attached to the machine before the samples are fed, since the motiles
    // come from that machine's sequences.
    SetActiveConfig(0, "DEFAULT_MACHINE");
    Feed(0, Sample(0, 0, 0, 0, 0, 0, {BUTTON_A}), 3);
    // The tests detect a reset by this count dropping to 0, which would prove nothing if no motile
    // were running to begin with.
    ASSERT_GT(MachineOn(0)->GetNumberOfActiveMotiles(), 0);
    oldMachine = MachineDefinitionManager::GetInstance()->FindByName("DEFAULT_MACHINE");
    // Drops whatever the set-up reported, so that later checks see only messages from the test's
    // own loads.
    platform.reports.clear();
  }

  // The old definitions are all still there and attached.
  void ExpectOldDefinitions() {
    EXPECT_EQ(1, MachineDefinitionManager::GetInstance()->GetNumberOfDefinitions());
    EXPECT_EQ(oldMachine, MachineDefinitionManager::GetInstance()->FindByName("DEFAULT_MACHINE"));
    EXPECT_EQ(1, SequenceDefinitionManager::GetInstance()->GetNumberOfDefinitions());
    EXPECT_NE(nullptr, SequenceDefinitionManager::GetInstance()->FindByName("Old"));
    EXPECT_EQ(oldMachine, MachineOn(0)->mMachineDefinition);
  }

  const MachineDefinition* oldMachine = nullptr;
};

TEST_F(LoadedDefinitionFileTest, BadHeaderFailsBeforeAnyMachineIsReset) {
  // The first three cases start as copies of this valid file and get one header field spoiled
  // below, so the header is the only reason they can fail.
  const std::vector<std::uint8_t> good = BuildFile("machine \"DEFAULT_MACHINE\"\nend\n");
  struct Case {
    const char* what;
    std::vector<std::uint8_t> bytes;
  };
  // The header is five bytes, the endian byte and a four-byte version, so the four-byte case ends
  // one byte short of it.
  std::vector<Case> cases = {{"endian 0", good},
                             {"endian 2", good},
                             {"version 0", good},
                             {"four bytes", {1, 0, 0, 0}},
                             {"empty", {}}};
  cases[0].bytes[0] = 0;
  cases[1].bytes[0] = 2;
  std::memset(&cases[2].bytes[1], 0, 4);
  // Taken before the loads. The count must be the same after each of them, which shows that a
  // header failure leaves the running motiles alone.
  const int running = MachineOn(0)->GetNumberOfActiveMotiles();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    platform.files["/bad.gsm"] = c.bytes;
    EXPECT_EQ(0, LoadFromFiles("/bad.gsm"));
    EXPECT_EQ(running, MachineOn(0)->GetNumberOfActiveMotiles());
    ExpectOldDefinitions();
  }
  EXPECT_EQ(0, LoadFromFiles("/missing.gsm"));
  EXPECT_EQ(running, MachineOn(0)->GetNumberOfActiveMotiles());
}

TEST_F(LoadedDefinitionFileTest, BadBodyFailsTheLoadAndReplacesNoDefinition) {
  const std::string header = "machine \"DEFAULT_MACHINE\"\n sequence \"New\" \"Cross_Left\"\nend\n";
  // Descriptions that write, then a patch of the written bytes (offset from
  // the end, value) for what the writer will not write.
  struct Case {
    const char* what;
    std::string sequences;
    int patchFromEnd;
    std::vector<std::uint8_t> patch;
    // Null where the case checks only that the load fails, not which message it gives.
    const char* report;
  };
  // A buttons record is 12 bytes, its type and two masks, and ends the file in the cases that
  // patch 12 or 16 from the end. So 12 is the type word and 16 the transition count before it; the
  // patch 0 0x10 0 0 makes that count 1048576. In the dual case six more bytes follow the child's
  // record, which puts its type at 12 + 6 = 18.
  const std::vector<Case> cases = {
      {"device 3", "sequence \"New\"\n at_rest device 3\nend\n", 0, {}, nullptr},
      {"device -1", "sequence \"New\"\n at_rest device -1\nend\n", 0, {}, nullptr},
      {"transition type 11", "sequence \"New\"\n buttons\nend\n", 12, {0, 0, 0, 11}, nullptr},
      {"machine type in a sequence", "sequence \"New\"\n buttons\nend\n", 12, {0, 0, 0, 0}, nullptr},
      {"sequence type as a transition", "sequence \"New\"\n buttons\nend\n", 12, {0, 0, 0, 1}, nullptr},
      {"dual child of type 1",
       "sequence \"New\"\n dual\n  buttons\n  none\n end\nend\n",
       18,
       {0, 0, 0, 1},
       nullptr},
      {"transition count past the bytes",
       "sequence \"New\"\n buttons\nend\n",
       16,
       {0, 0x10, 0, 0},
       kTooSmall},
      {"five nested duals",
       "sequence \"New\"\n dual\n dual\n dual\n dual\n dual\n at_rest device 1\n at_rest device 2\n end\n "
       "none\n "
       "end\n none\n end\n none\n end\n none\n end\nend\n",
       0,
       {},
       "Dual-device transitions nest too deep."},
      {"dual children past the count",
       "sequence \"New\"\n dual\n  at_rest device 1\n  at_rest device 2\n end\nend\n",
       0,
       {},
       "A transition's children do not fit the sequence's transition count."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::uint8_t> bytes = BuildFile(header + c.sequences);
    // An empty patch is skipped: with an offset of 0 the index would be one past the last byte.
    if (!c.patch.empty()) std::memcpy(&bytes[bytes.size() - c.patchFromEnd], c.patch.data(), c.patch.size());
    // This case cannot be patched by a fixed value in the table, so the file is written again from
    // a parsed description whose slot count is overridden. The dual and its two children need 3
    // slots and the file claims 2.
    if (std::string(c.what) == "dual children past the count") {
      // Two slots claimed for three: the count is the last word before the
      // first record's type.
      quillmoor::writers::GestureFileDesc desc;
      std::string error;
      ASSERT_TRUE(quillmoor::writers::ParseGestureDescription(header + c.sequences, &desc, &error));
      desc.sequences[0].slotCountOverride = 2;
      bytes = quillmoor::writers::WriteGestureDefinitions(desc);
    }
    platform.files["/bad.gsm"] = bytes;
    // Without this a message from an earlier case could satisfy the check for a later one.
    platform.reports.clear();
    EXPECT_EQ(0, LoadFromFiles("/bad.gsm"));
    if (c.report != nullptr) {
      EXPECT_TRUE(platform.Reported(c.report));
    }
    // The machines were reset, and keep the definitions they had.
    EXPECT_EQ(0, MachineOn(0)->GetNumberOfActiveMotiles());
    ExpectOldDefinitions();
  }
}

TEST_F(LoadedDefinitionFileTest, FourNestedDualsRead) {
  // One level less than the five that the bad-body test expects to fail, so the two tests together
  // fix the limit at four.
  ASSERT_EQ(
      1, Load("sequence \"Deep\"\n dual\n dual\n dual\n dual\n at_rest device 1\n at_rest device 2\n end\n "
              "none\n end\n none\n end\n none\n end\nend\n"));
  // Four duals and two at_rest records make 6 slots; the three "none" children take none.
  EXPECT_EQ(6, SequenceDefinitionManager::GetInstance()->FindByName("Deep")->GetNumberOfTransitions());
}

TEST_F(LoadedDefinitionFileTest, CountsLargerThanTheBytesLeftFail) {
  // Each count word patched to a value the remaining bytes cannot hold.
  Bytes machines;
  // The file ends right after the machine count. Multiplied by a record size that is a multiple of
  // four, 0x40000000 gives 0 in 32-bit arithmetic, so a size check done that way would let the
  // count pass.
  machines.U8(1).U32(1).U32(0x40000000);
  Bytes entries;
  // An entry is two strings and so at least two length words, 8 bytes. 0x20000000 times 8 is 2 to
  // the 32nd, which is again 0 in 32 bits.
  entries.U8(1).U32(1).U32(1).U32(FT_MACHINEDEFINITION).Text("M").U32(0x20000000);
  Bytes sequences;
  // With no machines the sequence count comes next; 0xFFFFFFFF is -1 if it is taken as a signed
  // number.
  sequences.U8(1).U32(1).U32(0).U32(0xFFFFFFFF);
  for (const Bytes* file : {&machines, &entries, &sequences}) {
    platform.files["/count.gsm"] = file->b;
    platform.reports.clear();
    platform.allocations.clear();
    EXPECT_EQ(0, LoadFromFiles("/count.gsm"));
    EXPECT_TRUE(platform.Reported(kTooSmall));
    // Nothing near the claimed count was asked for.
    for (unsigned long size : platform.allocations) {
      EXPECT_LT(size, 4096u);
    }
    ExpectOldDefinitions();
  }
}

TEST_F(LoadedDefinitionFileTest, EveryCutOfAFileFailsWithinItsBytes) {
  // Memory is zeroed, so a reader that took the rounded buffer for data
  // would read the missing tail as zeros and accept some of these.
  const std::vector<std::uint8_t> whole = BuildFile(kEveryPrimitive);
  // Starts at 5, the size of the header, because shorter files fail on the header itself and are
  // covered by the bad-header test. The upper bound leaves out the whole file, which has to load.
  for (std::size_t size = 5; size < whole.size(); ++size) {
    SCOPED_TRACE(size);
    platform.files["/cut.gsm"] = std::vector<std::uint8_t>(whole.begin(), whole.begin() + size);
    platform.reports.clear();
    ASSERT_EQ(0, LoadFromFiles("/cut.gsm"));
    EXPECT_TRUE(platform.Reported(kTooSmall));
  }
  // Has to stand before the load of the whole file below, which replaces the old definitions.
  ExpectOldDefinitions();
  platform.files["/cut.gsm"] = whole;
  // The uncut bytes load, so the failures above come from the cuts and not from the contents.
  EXPECT_EQ(1, LoadFromFiles("/cut.gsm"));
}

TEST_F(LoadedDefinitionFileTest, ASecondLoadReplacesTheDefinitionsAndReResolvesTheMachines) {
  // A second channel on the same machine, to show that one load updates every channel using the
  // name and not just the first.
  SetActiveConfig(1, "DEFAULT_MACHINE");
  ASSERT_EQ(
      1, Load("machine \"OTHER\"\nend\nmachine \"DEFAULT_MACHINE\"\n sequence \"New\" \"Cross_Left\"\nend\n"
              "sequence \"New\"\n buttons\nend\n"));
  // Looked up again after the load, because the pointer saved in SetUp belongs to the replaced
  // definitions.
  const MachineDefinition* replaced = MachineDefinitionManager::GetInstance()->FindByName("DEFAULT_MACHINE");
  ASSERT_NE(nullptr, replaced);
  EXPECT_STREQ("New", replaced->mSequences[0].mSequenceName);
  EXPECT_EQ(nullptr, SequenceDefinitionManager::GetInstance()->FindByName("Old"));
  // Both channels follow the name to the new definition.
  EXPECT_EQ(replaced, MachineOn(0)->mMachineDefinition);
  EXPECT_EQ(replaced, MachineOn(1)->mMachineDefinition);
  EXPECT_EQ(0, MachineOn(0)->GetNumberOfActiveMotiles());
  // A channel whose name the new file lacks is left without a definition.
  ASSERT_EQ(1, SetActiveConfig(2, "OTHER"));
  ASSERT_EQ(1, Load("machine \"DEFAULT_MACHINE\"\nend\n"));
  EXPECT_FALSE(MachineOn(2)->IsMachineDefinitionAttached());
  // The machine loses its definition but still gives the name it was set to.
  EXPECT_STREQ("OTHER", MachineOn(2)->GetMachineDefinitionName());
}

}  // namespace
