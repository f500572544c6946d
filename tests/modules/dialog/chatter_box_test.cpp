// Placed chatter boxes and the scripted conversations: their packets, the
// voice-over priority and chatter flags of a class, activation, delays,
// sequences, lines said once, failures, stops, the AI chatter switches, a
// started conversation alternating its speakers, and a box destroyed while
// its line plays. Lines run through the voice-over and chatter managers
// over assets made by the project's writers.
#include "modules/dialog/chatter_box.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/random.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/simulation_manager.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "cinematics/quorl.h"
#include "modules/npc/npc.h"
#include "../player/player_test_support.h"
#include "chatter_test_support.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;
using TULM::Framework::SimManager;
using guid128_t = TULM::Common::guid128_t;

constexpr guid128_t kSpeakerA{0xCB, 0, 0, 1};
constexpr guid128_t kSpeakerB{0xCB, 0, 0, 2};
constexpr guid128_t kAsset{0xCB, 0xA5, 0, 1};
// The categories loaded into the shared asset. A box can say a line only if its category is here;
// the failure test relies on cb_unknown being absent, and the conversation test uses the order as
// its tuple order.
const char* const kLines[] = {"cb_greet", "cb_reply", "cb_joke", "cb_laugh", "cb_bye", "cb_nod"};

// Simulated milliseconds for the scheduler. SetUp puts it back to 1000 and Frame moves it on, so
// unlike the frame time it adds up over a test.
std::uint32_t g_simMs = 0;
std::uint32_t SimClock() { return g_simMs; }

// Counts one message.
class ChatterBoxCounter : public PXD::CEventHandler {
 public:
  // Takes an id that somebody else registered and keeps a reference to it, so the id has to
  // outlive the counter. The fixture's ScopedMsg members do, as the counters are locals of the
  // tests.
  explicit ChatterBoxCounter(PXD::CEventId& id) : m_id(id) { LinkMsg(m_id); }
  ~ChatterBoxCounter() override { UnLinkMsg(m_id); }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(m_id)) ++count;
  }
  PXD::CEventId& m_id;
  int count = 0;
};

// Two NPCs share one chatter asset, and boxes speak through them or through a channel of their
// own. A test places a box, sends its listen message, moves time with Frame and ends the playing
// line with EndLine; the line's state is read from the first playback instance.
class ChatterBoxWorld : public playertest::PlayerWorld {
 protected:
  void RegisterPlugins() override { ZpRandomPluginAttach(); }
  void SetUp() override {
    // The tick ids are registered before anything links them.
    PXD::MainLoop::Logic::Close();
    PXD::MainLoop::Logic::Open();
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    // The clock is in place before the scheduler that reads it is made, and TearDown takes it away
    // after the scheduler has gone.
    TULM::Framework::EventScheduler::SetSimClock(&SimClock);
    g_simMs = 1000;
    scheduler = std::make_unique<TULM::Framework::EventScheduler>(64, 1);
    sim = std::make_unique<SimManager>(64, 64, &alloc, 2000, 4000);
    lines = std::make_unique<chattertest::ChatterLines>(&alloc);
    std::vector<std::uint32_t> hashes;
    for (const char* l : kLines) hashes.push_back(TULM::Common::HashString_SDBM(l));
    // Has to come before the NPCs, which are given this asset as they are made. Without it no line
    // could start, so a failure ends the test here.
    ASSERT_NE(nullptr, lines->LoadCategories(kAsset, hashes));
    a = MakeNPC(kSpeakerA);
    b = MakeNPC(kSpeakerB);
  }
  void TearDown() override {
    // Boxes go first because they are linked to messages and may still have a line playing through
    // an NPC. The NPCs follow, then the managers that carry their lines.
    boxes.clear();
    a.reset();
    b.reset();
    lines.reset();
    sim.reset();
    scheduler.reset();
    TULM::Framework::EventScheduler::SetSimClock(nullptr);
    // A static that outlives the fixture. Clearing it here keeps a test that stopped halfway from
    // silencing the lines of the next one.
    TULM::Quorl::Quorl::smbIsIGCRunningWithAudio = false;
    PlayerWorld::TearDown();
    PXD::MainLoop::Logic::Close();
  }

  std::unique_ptr<NPC> MakeNPC(const guid128_t& id) {
    W::ChunkedPacketWriter w("NPC");
    w.InstanceId(id);
    std::vector<std::uint8_t> bytes = w.Finish();
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    auto npc = std::make_unique<NPC>(Bind(bytes));
    // Gives the asset to channel 0, so that lines asked of this NPC find their categories.
    npc->SetChatterAsset(0, &kAsset);
    return npc;
  }

  // A box of class T built from its packet; `igc` names a conversation's own section.
  template <typename T>
  T& Place(const char* section, const std::function<void(W::ChunkedPacketWriter&)>& fill, const char* igc = nullptr) {
    // The section's name is passed apart from T because the two can differ: a SimpleChatterBox and
    // a SingleEventHandRolledIgc both read the SingleEventChatterBox section.
    W::ChunkedPacketWriter w(section);
    w.InstanceId({0xCB, 0xB0, 0, static_cast<std::uint32_t>(boxes.size())});
    w.Section(section);
    fill(w);
    // The conversation classes take their asset from a second section, since they speak through
    // their own channel and not through an NPC's asset.
    if (igc != nullptr) w.Section(igc).Guid(0, kAsset);
    std::vector<std::uint8_t> bytes = w.Finish();
    bytes[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    const PXD::CAttributePacket& packet = Bind(bytes);
    // Stored before the attributes are handled, so the box is already owned when it starts to
    // listen.
    boxes.emplace_back(static_cast<T*>(T::MakeNew(packet)));
    boxes.back()->HandleAttributes(packet);
    return *static_cast<T*>(boxes.back().get());
  }

  // The six attributes of single-event tuple k.
  static void Tuple(W::ChunkedPacketWriter& w, std::uint32_t first, std::uint32_t k, const guid128_t& who,
                    const char* line, float delay, const char* done) {
    // Tuples lie one after another with six ids each, so tuple 7 begins 42 ids after the first.
    // The spatialize flag and the completion delay are not written here; a test that needs them
    // adds them itself.
    const std::uint32_t base = first + k * CharacterChatterEventTuple::kNumAttributes;
    w.Guid(base + CharacterChatterEventTuple::kCharacter, who);
    // A null line leaves the attribute out, which is how a test marks the end of a sequence; it is
    // not the same as an empty text.
    if (line != nullptr) w.Text(base + CharacterChatterEventTuple::kChatter, line);
    w.Float(base + CharacterChatterEventTuple::kDelayStart, delay);
    if (done != nullptr) w.Text(base + CharacterChatterEventTuple::kEventCompleted, done);
  }

  // One running frame of dt seconds.
  void Frame(float dt = 0.5f) {
    // The frame time and the clock are set before the tick is sent, as the tick's listeners read
    // them. The default half second adds 500 ms. The voice-over and chatter managers run after the
    // tick, so a line asked for during it is taken up in the same frame.
    TULM::Time::g_frameTimeSec = dt;
    g_simMs += static_cast<std::uint32_t>(dt * 1000.0f);
    PXD::SendMsg(PXD::iMsgRunningTick);
    lines->Frame(dt);
  }
  // Ends the line the first playback instance holds.
  void EndLine() { lines->Report(0, 3); }
  // Looks at the stream's handle, which can stay set for a while after EndLine: the stream is
  // given back in a later frame. A test that expects silence after a line runs a Frame first.
  bool Speaking() const { return lines->voice->m_PlaybackInstance[0].m_hAudioStream != 0; }
  // Null when the line is not tied to an entity, so it says nothing about whether a line is
  // playing; Speaking does.
  const TULM::Framework::Base* LineSpeaker() const {
    return lines->voice->m_PlaybackInstance[0].m_pSpatializeEntity.Get();
  }

  std::unique_ptr<TULM::Framework::EventScheduler> scheduler;
  std::unique_ptr<SimManager> sim;
  std::unique_ptr<chattertest::ChatterLines> lines;
  std::unique_ptr<NPC> a, b;
  std::vector<std::unique_ptr<TULM::Framework::Base>> boxes;
  msgtest::ScopedMsg listen{"cb_listen"};
  msgtest::ScopedMsg listen2{"cb_listen2"};
  msgtest::ScopedMsg reset{"cb_reset"};
  msgtest::ScopedMsg stop{"cb_stop"};
  msgtest::ScopedMsg done{"cb_done"};
  msgtest::ScopedMsg done2{"cb_done2"};
};

// ---------------------------------------------------------------------------
// Priorities, chatter flags and the box flags attribute

TEST(ChatterBoxFlags, PriorityClassesMapToVoiceoverPrioritiesAndChatterFlags) {
  // The last row is a class number past the named ones and gets the same result as NO_PRIORITY.
  const struct {
    std::uint32_t cls, priority, flags;
  } classes[] = {{NO_PRIORITY, 0, 0x100000},
                 {LOWER_THAN_SCRIPTED_CHATTER, 400, 0x100000},
                 {SCRIPTED_CHATTER, 600, 0x100000},
                 {LOWER_THAN_AI_CHATTER, 1000, 0x100000},
                 {AI_CHATTER, 1200, 0x100000},
                 {HIGHER_THAN_AI_CHATTER, 2000, 0x100000},
                 {LOWER_THAN_F2F, 2200, 0x1000000},
                 {HIGHER_THAN_F2F, 2600, 0x40010},
                 {IGC, 2800, 0x20010},
                 {TUTORIAL, 3000, 0x200000},
                 {10, 0, 0x100000}};
  for (const auto& c : classes) {
    EXPECT_EQ(c.priority, ChatterBoxBase::GetVoiceoverPriorityValue(c.cls)) << c.cls;
    EXPECT_EQ(c.flags, ChatterBoxBase::MapFlags(c.cls, 0)) << c.cls;
  }
  // Bit 0x04 replaces the class's own flags: IGC alone gives 0x20010, but with 0x04 it gives
  // 0x400020. Bit 0x08 adds 0x40 to whatever is there, so TUTORIAL with both gives 0x400060 and
  // AI_CHATTER gives 0x100040. Bits 0x20 and 0x40 choose between adding 0x80 and 0x100, and count
  // only together with 0x10.
  const struct {
    std::uint32_t cls, boxFlags, flags;
  } added[] = {
      {IGC, 0x04, 0x400020},             // forced whatever the class
      {TUTORIAL, 0x04 | 0x08, 0x400060},
      {AI_CHATTER, 0x08, 0x100040},
      {AI_CHATTER, 0x10 | 0x20, 0x100080},
      {AI_CHATTER, 0x10 | 0x40, 0x100100},
      {AI_CHATTER, 0x10 | 0x20 | 0x40, 0x100080},  // 0x20 first
      {AI_CHATTER, 0x20, 0x100000},      // without 0x10 nothing is added
  };
  for (const auto& c : added) EXPECT_EQ(c.flags, ChatterBoxBase::MapFlags(c.cls, c.boxFlags)) << std::hex << c.boxFlags;
}

// ---------------------------------------------------------------------------
// Packets

TEST_F(ChatterBoxWorld, PacketsFillTheTuplesOfEachKind) {
  auto& single = Place<SingleEventChatterBox>("SingleEventChatterBox", [&](W::ChunkedPacketWriter& w) {
    w.Word(ChatterBoxBase::kFlags, 0x40).Word(ChatterBoxBase::kPriorityClass, IGC);
    w.Text(SingleEventChatterBox::kListenEvent, listen.name().c_str());
    // Fills the last of the tuples, the one where a wrong stride would show most.
    Tuple(w, SingleEventChatterBox::kFirstTuple, 7, kSpeakerB, "cb_bye", 1.5f, done.name().c_str());
    w.Word(SingleEventChatterBox::kFirstTuple + 7 * 6 + CharacterChatterEventTuple::kSpatialize, 0);
    w.Float(SingleEventChatterBox::kFirstTuple + 7 * 6 + CharacterChatterEventTuple::kDelayCompleted, 2.0f);
    // One id past the last tuple. The text must be passed over and not be written behind the
    // array.
    w.Text(SingleEventChatterBox::kLastTuple + 1, "ignored");
  });
  EXPECT_EQ(0x40u | ChatterBoxBase::kFlagNoSpeaker, single.m_flags) << "0x40 brings 0x10";
  EXPECT_EQ(IGC, single.m_priorityclass);
  EXPECT_EQ(listen.id().GetHash(), single.m_listenEvent.GetHash());
  const CharacterChatterEventTuple& t = single.m_ChatterEventTuple[7];
  EXPECT_EQ(kSpeakerB, t.guidCharacter);
  EXPECT_EQ(TULM::Common::HashString_SDBM("cb_bye"), t.hashedChatter);
  EXPECT_EQ(0, t.bSpatialize);
  EXPECT_FLOAT_EQ(1.5f, t.delayStart);
  EXPECT_FLOAT_EQ(2.0f, t.delayCompleted);
  EXPECT_EQ(done.id().GetHash(), t.eventCompleted.GetHash());
  // The neighbouring tuple was not written, so it has to keep its defaults; a value here would
  // mean that tuple 7's attributes had landed one place too low.
  EXPECT_EQ(0u, single.m_ChatterEventTuple[6].hashedChatter);
  EXPECT_EQ(1, single.m_ChatterEventTuple[6].bSpatialize) << "positioned by default";

  // The simple box reads the single-event section, one tuple from id 7.
  auto& simple = Place<SimpleChatterBox>("SingleEventChatterBox", [&](W::ChunkedPacketWriter& w) {
    Tuple(w, SimpleChatterBox::kFirstTuple, 0, kSpeakerA, "cb_greet", 0.0f, nullptr);
  });
  EXPECT_EQ(TULM::Common::HashString_SDBM("cb_greet"), simple.m_ChatterEventTuple.hashedChatter);
  EXPECT_EQ(SCRIPTED_CHATTER, simple.m_priorityclass) << "the default class";

  // The multi-event box: seven commands a tuple, its listen event first.
  auto& multi = Place<MultiEventChatterBox>("MultiEventChatterBox", [&](W::ChunkedPacketWriter& w) {
    w.Text(MultiEventChatterBox::kFirstTuple + 7 * 3, listen2.name().c_str());
    // With its listen event in front, a tuple here takes 7 ids: tuple 3 begins 21 after the first,
    // and its line is found at 21 + 1 + the field's own number.
    w.Text(MultiEventChatterBox::kFirstTuple + 7 * 3 + 1 + CharacterChatterEventTuple::kChatter, "cb_joke");
    w.Text(MultiEventChatterBox::kFirstControl + kControlStop, stop.name().c_str());
  });
  EXPECT_EQ(listen2.id().GetHash(), multi.m_listenEvent[3].GetHash());
  EXPECT_EQ(TULM::Common::HashString_SDBM("cb_joke"), multi.m_ChatterEventTuple[3].hashedChatter);
  EXPECT_EQ(stop.id().GetHash(), multi.m_stopEvent.GetHash());
  void* out = nullptr;
  EXPECT_TRUE(multi.QueryInterface(0x862F2A73u, out));
  // The interface is returned as void*, so the address has to be that of the ChatterBoxBase part.
  // The expected pointer is cast first, because a comparison with the derived address could
  // differ.
  EXPECT_EQ(static_cast<ChatterBoxBase*>(&multi), out);
}

// ---------------------------------------------------------------------------
// Lines said from the box's own characters

TEST_F(ChatterBoxWorld, ASequenceSaysItsTuplesInOrderWithTheirDelaysAndEndsAtTheFirstWithoutALine) {
  ChatterBoxCounter completions(done);
  // Tuples 0 and 1 wait one second, tuple 2 does not wait, and tuple 3 has a character and a
  // completion message but no line.
  auto& box = Place<SingleEventChatterBox>("SingleEventChatterBox", [&](W::ChunkedPacketWriter& w) {
    w.Text(SingleEventChatterBox::kListenEvent, listen.name().c_str());
    Tuple(w, SingleEventChatterBox::kFirstTuple, 0, kSpeakerA, "cb_greet", 1.0f, done.name().c_str());
    Tuple(w, SingleEventChatterBox::kFirstTuple, 1, kSpeakerB, "cb_reply", 1.0f, done.name().c_str());
    Tuple(w, SingleEventChatterBox::kFirstTuple, 2, kSpeakerA, "cb_joke", 0.0f, done.name().c_str());
    Tuple(w, SingleEventChatterBox::kFirstTuple, 3, kSpeakerA, nullptr, 0.0f, done.name().c_str());
  });
  EXPECT_FALSE(box.IsActive());
  PXD::SendMsg(listen.id());
  ASSERT_TRUE(box.IsActive());
  // The box listens to the running tick just while it is active, and has to unlink when the
  // sequence is over.
  EXPECT_TRUE(box.IsLinked(PXD::iMsgRunningTick));
  EXPECT_FLOAT_EQ(1.0f, box.m_fTimeUntilNextItem);
  const TULM::Framework::Base* speakers[] = {a.get(), b.get(), a.get()};
  for (std::uint32_t item = 0; item < 3; ++item) {
    SCOPED_TRACE(item);
    // Two frames of half a second use up the delay of 1.0 without a sound, and the two after them
    // start the line. Item 2 has no delay and goes straight to the second pair of frames.
    if (item < 2) {
      Frame();
      Frame();
      EXPECT_FALSE(Speaking()) << "still waiting out its delay";
    }
    Frame();
    Frame();
    ASSERT_TRUE(Speaking());
    EXPECT_EQ(item, box.m_nCurrentItem);
    EXPECT_EQ(speakers[item], LineSpeaker());
    EXPECT_EQ(1, box.m_ChatterEventTuple[item].bHasBeenPlayedOnce);
    EndLine();
    // Completion is sent while the end of the line is being reported, with no further frame
    // needed.
    EXPECT_EQ(static_cast<int>(item + 1), completions.count);
  }
  // The sequence moves on to tuple 3, cannot start it and resets itself, which is what ends a
  // sequence with fewer lines than tuples.
  Frame();
  Frame();
  EXPECT_FALSE(box.IsActive()) << "tuple 3 has no line";
  EXPECT_FALSE(box.IsLinked(PXD::iMsgRunningTick));
  EXPECT_EQ(3, completions.count) << "a failed start without 0x01 completes nothing";
}

TEST_F(ChatterBoxWorld, ALineThatCannotStartCompletesOnlyWhenAsked) {
  // Five different causes with flag 0x01 set, each of which must still send the completion, so
  // that a script waiting for it goes on. The last row repeats the first cause without the flag
  // and must send nothing.
  const struct {
    const char* why;
    guid128_t who;
    const char* line;
    bool igcRunning;
    std::uint32_t flags;
    int completions;
  } cases[] = {
      {"no character", guid128_t(0, 0, 0, 0), "cb_greet", false, 0x01, 1},
      {"unknown character", {0xCB, 0, 0, 99}, "cb_greet", false, 0x01, 1},
      {"no line", kSpeakerA, nullptr, false, 0x01, 1},
      {"a cinematic with audio", kSpeakerA, "cb_greet", true, 0x01, 1},
      {"a category the asset lacks", kSpeakerA, "cb_unknown", false, 0x01, 1},
      {"no character, no flag", guid128_t(0, 0, 0, 0), "cb_greet", false, 0x00, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    ChatterBoxCounter completions(done);
    auto& box = Place<SimpleChatterBox>("SingleEventChatterBox", [&](W::ChunkedPacketWriter& w) {
      w.Word(ChatterBoxBase::kFlags, c.flags).Text(SimpleChatterBox::kListenEvent, listen.name().c_str());
      Tuple(w, SimpleChatterBox::kFirstTuple, 0, c.who, c.line, 0.0f, done.name().c_str());
    });
    // Up for just this trigger and its frame, and put down before the checks, so a failed check
    // cannot carry it into the next row.
    TULM::Quorl::Quorl::smbIsIGCRunningWithAudio = c.igcRunning;
    PXD::SendMsg(listen.id());
    Frame();
    TULM::Quorl::Quorl::smbIsIGCRunningWithAudio = false;
    EXPECT_FALSE(Speaking());
    EXPECT_FALSE(box.IsActive()) << "reset at once";
    EXPECT_EQ(c.completions, completions.count);
    // Each row's box hears the same listen message, so an older one left alive would answer along
    // with the new one.
    boxes.clear();
  }
}

TEST_F(ChatterBoxWorld, ALineSaidOnceLeavesTheBoxActiveUntilItsResetEvent) {
  ChatterBoxCounter completions(done);
  auto& box = Place<SimpleChatterBox>("SingleEventChatterBox", [&](W::ChunkedPacketWriter& w) {
    // Both flags together, to show that a line held back because it was already said is not
    // treated as a failed start: the second trigger sends no completion.
    w.Word(ChatterBoxBase::kFlags, ChatterBoxBase::kFlagOnce | ChatterBoxBase::kFlagCompleteOnFailure);
    w.Text(SimpleChatterBox::kListenEvent, listen.name().c_str());
    w.Text(SimpleChatterBox::kFirstControl + kControlReset, reset.name().c_str());
    Tuple(w, SimpleChatterBox::kFirstTuple, 0, kSpeakerA, "cb_greet", 0.0f, done.name().c_str());
  });
  PXD::SendMsg(listen.id());
  Frame();
  ASSERT_TRUE(Speaking());
  EndLine();
  EXPECT_EQ(1, completions.count);
  EXPECT_FALSE(box.IsActive());
  Frame();  // the ended stream is given back

  PXD::SendMsg(listen.id());
  // Two frames give the line ample chance to start, since its delay is zero and one frame was
  // enough the first time.
  Frame();
  Frame();
  EXPECT_FALSE(Speaking()) << "said once";
  EXPECT_EQ(1, completions.count) << "no completion for a line not said again";
  EXPECT_TRUE(box.IsActive()) << "still active, deaf to its listen event";
  PXD::SendMsg(reset.id());
  EXPECT_FALSE(box.IsActive());
}

TEST_F(ChatterBoxWorld, StopsEndTheLineAtOnceOrAfterIt) {
  ChatterBoxCounter completions(done);
  auto& box = Place<SingleEventChatterBox>("SingleEventChatterBox", [&](W::ChunkedPacketWriter& w) {
    w.Text(SingleEventChatterBox::kListenEvent, listen.name().c_str());
    w.Text(SingleEventChatterBox::kFirstControl + kControlStop, stop.name().c_str());
    Tuple(w, SingleEventChatterBox::kFirstTuple, 0, kSpeakerA, "cb_greet", 0.0f, done.name().c_str());
    Tuple(w, SingleEventChatterBox::kFirstTuple, 1, kSpeakerB, "cb_reply", 0.0f, done.name().c_str());
  });
  // Stopped by its message: the speaker goes quiet and the box is idle.
  PXD::SendMsg(listen.id());
  Frame();
  ASSERT_TRUE(Speaking());
  PXD::SendMsg(stop.id());
  EXPECT_FALSE(box.IsActive());
  EXPECT_FALSE(a->IsSayingChatter());
  EXPECT_FALSE(box.IsLinked(PXD::iMsgRunningTick));
  // The speaker's channel reports a stopped line as ended.
  const int afterStop = completions.count;
  Frame();
  EXPECT_FALSE(Speaking()) << "tuple 1 does not follow a stop";

  // Mode 2: the line ends and the sequence stops there.
  PXD::SendMsg(listen.id());
  Frame();
  ASSERT_TRUE(Speaking());
  // Leaves the line playing and the box active; the end is put off until the line is reported as
  // over, where the box stops in place of moving on to tuple 1. That last line still completes,
  // hence one more on the counter.
  box.Stop(ChatterBoxBase::kStopAfterLine);
  EXPECT_TRUE(box.IsActive());
  EndLine();
  EXPECT_EQ(afterStop + 1, completions.count);
  EXPECT_FALSE(box.IsActive()) << "tuple 1 is not said";
}

TEST_F(ChatterBoxWorld, TheLastMatchingListenEventChoosesTheLineOfAMultiEventBox) {
  ChatterBoxCounter first(done);
  ChatterBoxCounter second(done2);
  auto& box = Place<MultiEventChatterBox>("MultiEventChatterBox", [&](W::ChunkedPacketWriter& w) {
    // Tuples 1 and 4 listen to the same message but differ in speaker, line and completion, so
    // each later check tells which of them was chosen.
    for (std::uint32_t k : {1u, 4u}) {
      const std::uint32_t base = MultiEventChatterBox::kFirstTuple + 7 * k;
      w.Text(base, listen.name().c_str());
      w.Guid(base + 1 + CharacterChatterEventTuple::kCharacter, k == 1 ? kSpeakerA : kSpeakerB);
      w.Text(base + 1 + CharacterChatterEventTuple::kChatter, k == 1 ? "cb_greet" : "cb_bye");
      w.Text(base + 1 + CharacterChatterEventTuple::kEventCompleted, (k == 1 ? done : done2).name().c_str());
    }
  });
  PXD::SendMsg(listen.id());
  // The choice is made while the message is handled, before any frame: both tuples match, and the
  // one with the higher number stays.
  EXPECT_EQ(4, box.m_nCurrentItem);
  Frame();
  ASSERT_TRUE(Speaking());
  EXPECT_EQ(b.get(), LineSpeaker());
  EndLine();
  EXPECT_EQ(0, first.count);
  EXPECT_EQ(1, second.count);
  EXPECT_FALSE(box.IsActive()) << "one line per trigger";
}

TEST_F(ChatterBoxWorld, TheAIChatterSwitchSurvivesAResetAndIsUndoneWithTheBox) {
  msgtest::ScopedMsg quiet{"cb_quiet"};
  msgtest::ScopedMsg talk{"cb_talk"};
  // This box has no listen event and no line, so it stays idle throughout; its two switch messages
  // have to work without activation.
  Place<SimpleChatterBox>("SingleEventChatterBox", [&](W::ChunkedPacketWriter& w) {
    w.Text(SimpleChatterBox::kFirstControl + kControlDisableAI, quiet.name().c_str());
    w.Text(SimpleChatterBox::kFirstControl + kControlEnableAI, talk.name().c_str());
  });
  auto& box = *static_cast<ChatterBoxBase*>(boxes.back().get());
  ChatterPlaybackManager& playback = *lines->playback;
  PXD::SendMsg(quiet.id());
  EXPECT_TRUE(playback.IsAIChatterDisabled()) << "heard while idle";
  EXPECT_TRUE(box.Is(ChatterBoxBase::kAIChatterDisabled));
  // A reset clears the run of a line but must keep this mark, since it is how the box knows that
  // it still owes the playback manager a release.
  box.Reset();
  EXPECT_TRUE(box.Is(ChatterBoxBase::kAIChatterDisabled));
  PXD::SendMsg(talk.id());
  EXPECT_FALSE(playback.IsAIChatterDisabled());
  // Switched off again so that the box is destroyed while it holds the switch. Were it not given
  // back, AI chatter would stay off with nobody left to turn it on.
  PXD::SendMsg(quiet.id());
  boxes.clear();
  EXPECT_FALSE(playback.IsAIChatterDisabled()) << "the destroyed box gives AI chatter back";
}

TEST_F(ChatterBoxWorld, ACompletionWithADelayGoesThroughTheScheduler) {
  ChatterBoxCounter completions(done);
  Place<SimpleChatterBox>("SingleEventChatterBox", [&](W::ChunkedPacketWriter& w) {
    w.Text(SimpleChatterBox::kListenEvent, listen.name().c_str());
    Tuple(w, SimpleChatterBox::kFirstTuple, 0, kSpeakerA, "cb_greet", 0.0f, done.name().c_str());
    w.Float(SimpleChatterBox::kFirstTuple + CharacterChatterEventTuple::kDelayCompleted, 1.0f);
  });
  PXD::SendMsg(listen.id());
  Frame();
  EndLine();
  EXPECT_EQ(0, completions.count);
  // The end of the line queues one event and sends nothing yet. Three frames bring 1.5 s, past the
  // delay of 1.0, and the completion arrives once.
  EXPECT_EQ(1u, scheduler->GetEventCount());
  Frame();
  Frame();
  Frame();
  EXPECT_EQ(1, completions.count);
}

TEST_F(ChatterBoxWorld, ABoxDestroyedWhileItsLineIsPlayingHearsNothingMore) {
  ChatterBoxCounter completions(done);
  Place<SimpleChatterBox>("SingleEventChatterBox", [&](W::ChunkedPacketWriter& w) {
    w.Text(SimpleChatterBox::kListenEvent, listen.name().c_str());
    Tuple(w, SimpleChatterBox::kFirstTuple, 0, kSpeakerA, "cb_greet", 0.0f, done.name().c_str());
  });
  // The second box is a conversation, which speaks through a channel of its own, while the first
  // speaks through an NPC. Destroying both covers the two ways a playing line can point back to
  // its box.
  Place<SingleEventHandRolledIgc>(
      "SingleEventChatterBox",
      [&](W::ChunkedPacketWriter& w) {
        w.Text(SingleEventChatterBox::kListenEvent, listen2.name().c_str());
        Tuple(w, SingleEventChatterBox::kFirstTuple, 0, kSpeakerB, "cb_reply", 0.0f, done.name().c_str());
      },
      "SingleEventHandRolledIgc");
  PXD::SendMsg(listen.id());
  PXD::SendMsg(listen2.id());
  Frame();
  Frame();
  ASSERT_TRUE(Speaking());
  // Both boxes go while their lines are still held by the playback instances. The reports that
  // follow concern lines whose boxes are gone, so neither may reach a freed object or send the
  // completion.
  boxes.clear();
  lines->Report(0, 3);
  lines->Report(1, 3);
  Frame();
  EXPECT_EQ(0, completions.count);
}

// ---------------------------------------------------------------------------
// Scripted conversations

TEST_F(ChatterBoxWorld, AStartedConversationAlternatesItsTwoSpeakers) {
  ChatterBoxCounter completions(done);
  auto& igc = Place<SingleEventHandRolledIgc>(
      "SingleEventChatterBox",
      [&](W::ChunkedPacketWriter& w) {
        w.Word(ChatterBoxBase::kPriorityClass, IGC);
        // Each tuple names the first speaker, so a line from the second can come only from the
        // pair passed to Start.
        for (std::uint32_t k = 0; k < 6; ++k)
          Tuple(w, SingleEventChatterBox::kFirstTuple, k, kSpeakerA, kLines[k], 0.0f, done.name().c_str());
      },
      "SingleEventHandRolledIgc");
  EXPECT_EQ(kAsset, igc.m_chatGUID);
  SentientParam missing;
  // The second speaker is left unset. The refusal must leave the box idle, or the proper Start
  // below would be turned away as already active.
  missing.pSentient1 = a.get();
  EXPECT_FALSE(igc.Start(missing)) << "a speaker is missing";
  EXPECT_FALSE(igc.IsActive());
  SentientParam pair;
  pair.pSentient1 = a.get();
  pair.pSentient2 = b.get();
  ASSERT_TRUE(igc.Start(pair));
  EXPECT_FALSE(igc.Start(pair)) << "already active";
  for (std::uint32_t item = 0; item < 6; ++item) {
    SCOPED_TRACE(item);
    Frame();
    Frame();
    ASSERT_TRUE(Speaking());
    // Even tuples go to the first of the pair and odd ones to the second: tuple 3 is said by b
    // although its packet names the other NPC.
    EXPECT_EQ(item % 2 == 0 ? static_cast<TULM::Framework::Base*>(a.get()) : b.get(), LineSpeaker());
    EndLine();
  }
  EXPECT_EQ(6, completions.count);
  Frame();
  Frame();
  EXPECT_FALSE(igc.IsActive()) << "tuple 6 has no line";
  // The pair is dropped when the conversation ends, so the next start does not take over the old
  // speakers.
  EXPECT_EQ(nullptr, igc.m_sentients.pSentient1.Get());
}

TEST_F(ChatterBoxWorld, AConversationWithoutAPairSpeaksThroughItsTuplesObjectsOrNoSpeaker) {
  auto& multi = Place<MultiEventHandRolledIgc>(
      "MultiEventChatterBox",
      [&](W::ChunkedPacketWriter& w) {
        const std::uint32_t base = MultiEventChatterBox::kFirstTuple;
        w.Text(base, listen.name().c_str());
        // Started by message, the conversation has no pair, so the tuple's own character becomes
        // the line's speaker while the box's channel still carries the line.
        w.Guid(base + 1 + CharacterChatterEventTuple::kCharacter, kSpeakerB);
        w.Text(base + 1 + CharacterChatterEventTuple::kChatter, "cb_nod");
        w.Text(MultiEventChatterBox::kFirstControl + kControlStop, stop.name().c_str());
      },
      "MultiEventHandRolledIgc");
  PXD::SendMsg(listen.id());
  Frame();
  ASSERT_TRUE(Speaking());
  EXPECT_EQ(b.get(), LineSpeaker());
  EXPECT_TRUE(multi.IsSayingChatter()) << "through the box's own channel";
  PXD::SendMsg(stop.id());
  EXPECT_FALSE(multi.IsActive());
  EXPECT_FALSE(multi.IsSayingChatter());
  // Lets the stopped line's stream be given back, so that the next line takes the first playback
  // instance, the one LineSpeaker reads.
  Frame();

  // 0x10: the line has no speaking character, whatever the tuple names.
  multi.HandleFlagsAttribute(ChatterBoxBase::kFlagNoSpeaker);
  // In the failure test a tuple with a zero character cannot start its line. Here the flag lifts
  // that need, so the line plays and its speaker is null.
  multi.m_ChatterEventTuple[0].guidCharacter = guid128_t(0, 0, 0, 0);
  PXD::SendMsg(listen.id());
  Frame();
  EXPECT_TRUE(multi.IsSayingChatter());
  EXPECT_EQ(nullptr, LineSpeaker());
}

}  // namespace
