// The score keeper over writer-built documents: loading and refusing
// documents, the operation lists, watchers, the nesting bound, skills, the
// messages into score events, the placed watcher and event objects, and the
// saved record.
#include "modules/scoring/score_keeper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "foundation/default_allocator.h"
#include "foundation/hash.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_watcher_entity.h"
#include "system/ui/ui_front_end_screen.h"
#include "writers/attribute_packet_writer.h"
#include "writers/score_document_writer.h"
#include "support/score_document_image.h"
#include "support/score_owner.h"

namespace {

using namespace TULM::Modules;
using TULM::Common::HashString_SDBM;
using quillmoor::writers::ChunkedPacketWriter;

// Scores, events and skills are looked up by this 32-bit hash of their names, so the tests pass
// hashes where the document text has names. Being constexpr, it can also be evaluated at compile
// time.
constexpr std::uint32_t H(const char* name) { return HashString_SDBM(name); }

// Reads a big-endian word, the byte order of both the document image and the saved record: bytes
// 0, 0, 0, 2 give 2. The caller must keep at + 3 inside the vector, as nothing is checked here.
std::uint32_t Get32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// Simulated time for the event scheduler. SetUp puts it back to 0 and no test moves it, so what
// the tests see arrive does so at time 0.
std::uint32_t gNow = 0;
std::uint32_t Clock() { return gNow; }

// Counts the arrivals of one named message. Registering the same name elsewhere gives the same
// message, so a test needs to share just the name with the sender. Make it before the action under
// test, since earlier messages are not counted.
class Listener : public PXD::CEventHandler {
 public:
  explicit Listener(const char* name) {
    RegisterMsg(id, name);
    LinkMsg(id);
  }
  // Undoes the constructor in reverse: the link goes while the id is still registered, and no
  // message can then reach a destroyed listener.
  ~Listener() override {
    UnLinkMsg(id);
    UnRegisterMsg(id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (msg.IsMsg(id)) ++count;
  }
  PXD::CEventId id;
  int count = 0;
};

// Fixture with a message system, a scheduler, a simulation manager and a keeper without an owner.
// A test loads a document written as text, acts through the keeper or through messages, and then
// reads scores and the list of events run. The loaded image stays in a member because the keeper
// goes on reading it after LoadDocument returns.
class ScoreKeeperTest : public ::testing::Test {
 protected:
  // The message system and the clock come first and the keeper last, so that each part finds what
  // it builds on.
  void SetUp() override {
    PXD::CEventHandler::Open(2048, 512);
    PXD::MainLoop::Logic::Open();
    TULM::Framework::EventScheduler::SetSimClock(&Clock);
    // These two are globals and outlive a test, so every test has to start them at 0 again.
    gNow = 0;
    TULM::Time::g_simTimeElapsedMSec = 0;
    scheduler = std::make_unique<TULM::Framework::EventScheduler>(256, 1);
    sim = std::make_unique<TULM::Framework::SimManager>(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(),
                                                       2000, 4000);
    keeper = std::make_unique<ScoreKeeper>(nullptr, 3u, 1u);
  }
  // Takes things down in reverse. Placed objects go first because a registered watcher removes
  // itself from the keeper's list when deleted; the owner goes next because it was built on a
  // reference to the keeper. The clock is cleared once the scheduler is gone.
  void TearDown() override {
    objects.clear();
    owner.reset();
    keeper.reset();
    sim.reset();
    scheduler.reset();
    TULM::Framework::EventScheduler::SetSimClock(nullptr);
    PXD::MainLoop::Logic::Close();
  }
  // Gives the keeper an owner: events issued for the owner (watchers,
  // mapped messages, skill levels, placed events) run only then.
  void Own() { owner = std::make_unique<qmtest::ScoreOwner>(*keeper); }

  // Builds the image from text and returns the keeper's answer. Text the writer cannot build gives
  // an empty image and fails the test with the writer's error. The call overwrites the previous
  // image, so it must not be used while a document loaded from that image is still bound.
  bool Load(const char* text) {
    std::string error;
    image = quillmoor::writers::BuildScoreDocument(text, &error);
    EXPECT_FALSE(image.empty()) << error;
    return keeper->LoadDocument(image.data(), image.size());
  }
  // Reads a score that must exist. The odd start value makes a failed lookup stand out in the
  // comparison that follows. EXPECT is used because gtest's ASSERT macros cannot return from a
  // function with a result.
  float Value(const char* name) {
    float v = -12345.0f;
    EXPECT_TRUE(keeper->GetScoreValue(H(name), v)) << name;
    return v;
  }
  // Issues an event with a player-caused context.
  void Issue(const char* name) { keeper->IssueScoreEvent(H(name), ScoreContext(1)); }
  // The events run since the first `from`.
  std::vector<std::uint32_t> Issued(std::size_t from = 0) const { return run.Since(from); }
  // Builds a placed object the way a packet does: bind the bytes, let MakeNew create it, then let
  // HandleAttributes fill it. The bytes must describe a T, as the cast is not checked. The fixture
  // owns the object, so the returned pointer is good until objects is cleared.
  template <typename T>
  T* Make(const std::vector<std::uint8_t>& bytes) {
    packets.push_back(std::make_unique<PXD::CAttributePacket>());
    // Binding uses this copy, not the caller's temporary. When packetImages grows, the inner
    // vectors are moved and keep their heap buffers, so pointers held by earlier packets stay
    // valid.
    packetImages.push_back(bytes);
    EXPECT_TRUE(packets.back()->Bind(packetImages.back().data(), packetImages.back().size()));
    T* object = static_cast<T*>(T::MakeNew(*packets.back()));
    object->HandleAttributes(*packets.back());
    objects.emplace_back(object);
    return object;
  }

  std::unique_ptr<TULM::Framework::EventScheduler> scheduler;
  std::unique_ptr<TULM::Framework::SimManager> sim;
  std::unique_ptr<ScoreKeeper> keeper;
  std::unique_ptr<qmtest::ScoreOwner> owner;
  // Records the events as they run. A test takes Count() before a step and passes it to Issued()
  // afterwards to see the events of that step alone.
  qmtest::EventsRun run;
  // Bytes of the bound document. Changing or freeing them while the document is loaded pulls them
  // from under the keeper.
  std::vector<std::uint8_t> image;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> packets;
  std::vector<std::vector<std::uint8_t>> packetImages;
  std::vector<std::unique_ptr<TULM::Framework::Base>> objects;
};

TEST_F(ScoreKeeperTest, LoadsOneCheckedDocumentAnnouncesItAndDropsItOnUnload) {
  // Must exist before Load, because the announcement goes out during the loading.
  Listener loaded("iMsgScoreDocumentLoaded");
  EXPECT_FALSE(keeper->HasDocument());
  float v = 0.0f;
  EXPECT_FALSE(keeper->GetScoreValue(H("respect"), v));
  ASSERT_TRUE(Load("score respect 7\nend\n"));
  EXPECT_EQ(loaded.count, 1);
  EXPECT_EQ(Value("respect"), 7.0f);
  // A second document binds nothing and changes nothing.
  std::string error;
  // Kept in a local vector: going through Load would overwrite the image that the first document
  // still uses.
  std::vector<std::uint8_t> second = quillmoor::writers::BuildScoreDocument("score respect 99\nend\n", &error);
  EXPECT_FALSE(keeper->LoadDocument(second.data(), second.size()));
  EXPECT_EQ(Value("respect"), 7.0f);
  EXPECT_EQ(loaded.count, 1);
  // Unloading the resource drops it: a keeper without a document.
  PXD::CResourceHandler::CResourceUnloadInfo unload;
  // The resource to drop is named by its data pointer, here the start of the bound image.
  unload.m_pData = image.data();
  keeper->UnloadResource(unload);
  EXPECT_FALSE(keeper->HasDocument());
  EXPECT_FALSE(keeper->GetScoreValue(H("respect"), v));
  EXPECT_FALSE(keeper->SetScoreValue(H("respect"), 1.0f, true));
  // A size of 0 means that there is nothing to save without a document.
  EXPECT_EQ(keeper->PersistableGetSize(ScoreKeeper::kPersistKey), 0u);
}

TEST_F(ScoreKeeperTest, RefusesOtherVersionsAndDamagedDocuments) {
  EXPECT_FALSE(Load("version 7\nscore respect 7\nend\n"));
  EXPECT_FALSE(keeper->HasDocument());
  // A list record of 0 bytes would loop for ever: the document is refused.
  std::string error;
  // Built without Load, so that the bytes can be damaged between writing and loading.
  image = quillmoor::writers::BuildScoreDocument("score respect 7\n  add_constant respect 1\nend\n", &error);
  // The word at 32 is the offset of the score table, and the word 12 bytes into a score's entry is
  // the offset of its operation list. A list record begins with its size in two bytes, which are
  // zeroed below.
  const std::size_t score = Get32(image, 32);
  const std::size_t list = Get32(image, score + 12);
  image[list] = 0;
  image[list + 1] = 0;
  EXPECT_FALSE(keeper->LoadDocument(image.data(), image.size()));
  EXPECT_FALSE(keeper->HasDocument());
  float v = 0.0f;
  EXPECT_FALSE(keeper->GetScoreValue(H("respect"), v));
  // The keeper then takes a good one.
  EXPECT_TRUE(Load("score respect 7\nend\n"));
}

TEST_F(ScoreKeeperTest, DocumentScoresChangeOnlyForPlayerOrGenderContexts) {
  ASSERT_TRUE(Load("score respect 40\nend\n"));
  float v = 5.0f;
  // A refused GET must not touch the caller's value: v stays 5 and serves as the operand of the
  // ADD below, 40 + 5 = 45.
  EXPECT_FALSE(keeper->ModifyScoreOrExternal(v, H("respect"), ScoreContext(0), MODIFY_OPCODE_GET, 1, 0));
  EXPECT_EQ(v, 5.0f);
  EXPECT_FALSE(keeper->ModifyScoreOrExternal(v, H("respect"), ScoreContext(2), MODIFY_OPCODE_SET, 1, 0));
  EXPECT_EQ(Value("respect"), 40.0f);
  EXPECT_TRUE(keeper->ModifyScoreOrExternal(v, H("respect"), ScoreContext(4), MODIFY_OPCODE_ADD, 1, 0));
  EXPECT_EQ(Value("respect"), 45.0f);
  // The operand is set afresh before the MUL: 45 x 2 = 90.
  v = 2.0f;
  EXPECT_TRUE(keeper->ModifyScoreOrExternal(v, H("respect"), ScoreContext(1), MODIFY_OPCODE_MUL, 1, 0));
  EXPECT_EQ(Value("respect"), 90.0f);
  EXPECT_FALSE(keeper->ModifyScoreOrExternal(v, H("nothing"), ScoreContext(1), MODIFY_OPCODE_GET, 1, 0));
  EXPECT_FALSE(keeper->ModifyScoreOrExternal(v, H("respect"), ScoreContext(1), MODIFY_OPCODE_INVALID, 1, 0));
}

// One event runs a whole list in order, and later lines depend on earlier ones. For c: a is first
// raised from 40 to 100, set makes c 100, adding c to itself makes 200, and halving brings back
// 100, which is below b's 120 and so passes the max unchanged. The write to the unknown score is
// skipped without ending the list, as the lines after it still take effect.
TEST_F(ScoreKeeperTest, OperationsComputeAsTheirOpCodesSay) {
  ASSERT_TRUE(Load(R"(
table levels
  10 1
  20 2
end
score a 40
end
score b 140
end
score c 3
end
score r1 120
end
score r2 -120
end
score r3 100
  add_constant rewrites 1
end
score rewrites 0
end
score t 0
end
score low 5
end
score locked 1 locked
end
event ops
  min_constant a 100
  min_constant b 100
  max_constant b 120
  set c a
  add c c
  mul_constant c 0.5
  round_constant r1 50
  round_constant r2 50
  round_constant r3 50
  set_table t levels b
  add_table t levels a
  set_table low levels low
  set_constant locked 9
  add_constant unknown_score 1
  max c b
  set_context t a 0
end
event stop_early
  add_constant c 1
  raw 40
  add_constant c 1000
end
)"));
  Issue("ops");
  EXPECT_EQ(Value("a"), 100.0f) << "MIN raises to the constant";
  EXPECT_EQ(Value("b"), 120.0f) << "MIN leaves 140, MAX lowers it to 120";
  // Rounding goes away from zero to the next multiple, not to the nearest: 120 by 50 gives 150 and
  // -120 gives -150, while an exact multiple such as 100 stays.
  EXPECT_EQ(Value("r1"), 150.0f);
  EXPECT_EQ(Value("r2"), -150.0f);
  EXPECT_EQ(Value("r3"), 100.0f);
  EXPECT_EQ(Value("rewrites"), 0.0f) << "100 is not rewritten, so its list does not run";
  // The table's first input is 10, so an input of 5 finds no row and low keeps its value.
  EXPECT_EQ(Value("low"), 5.0f) << "below the table's first input nothing is written";
  EXPECT_EQ(Value("locked"), 1.0f);
  // An input past the last row takes that row: b at 120 and a at 100 both yield 2.
  EXPECT_EQ(Value("t"), 100.0f) << "2 from the table, plus 2, then set_context copies a";
  EXPECT_EQ(Value("c"), 100.0f) << "c = 100, c += c, c *= 0.5, MAX lowers it to b";
  // Continues from c = 100: the first line adds 1, op code 40 ends the list, and the 1000 after it
  // is not added.
  Issue("stop_early");
  EXPECT_EQ(Value("c"), 101.0f) << "an op code above 32 ends the list";
}

// Many scores share their first slots in the keeper's table of name
// hashes: every one is found with its own value, names that are no score
// are not, and writes reach the score named.
TEST_F(ScoreKeeperTest, EveryScoreOfALargeDocumentIsFoundByItsName) {
  // Three hundred names make collisions in the hash table likely, and each value equals its index,
  // so a lookup that lands on the wrong score shows at once.
  std::string text;
  for (int i = 0; i < 300; ++i) text += "score s" + std::to_string(i) + " " + std::to_string(i) + "\nend\n";
  ASSERT_TRUE(Load(text.c_str()));
  for (int i = 0; i < 300; ++i) {
    const std::string name = "s" + std::to_string(i);
    EXPECT_EQ(Value(name.c_str()), static_cast<float>(i)) << name;
    float v = 0.0f;
    // A name that is no score has to end its search with a miss, even where its slots are taken by
    // others.
    EXPECT_FALSE(keeper->GetScoreValue(H(("t" + std::to_string(i)).c_str()), v)) << i;
  }
  ASSERT_TRUE(keeper->SetScoreValue(H("s123"), -5.0f, true));
  EXPECT_EQ(Value("s123"), -5.0f);
  // The scores numbered next to the written one must keep their values.
  EXPECT_EQ(Value("s122"), 122.0f);
  EXPECT_EQ(Value("s124"), 124.0f);
}

// A list may start inside another one: the inner event starts at the second
// record of the outer event's list. Each runs its own records, whichever
// start the keeper met first when it resolved the operands (the events are
// in name-hash order, and the two names swap roles).
TEST_F(ScoreKeeperTest, AListStartingInsideAnotherRunsItsOwnRecords) {
  // Swapping the names swaps the order of the two events in the hash-sorted table, so both orders
  // of resolving the shared list are covered.
  for (const auto& [outer, inner] : {std::pair{"alpha", "omega"}, std::pair{"omega", "alpha"}}) {
    SCOPED_TRACE(outer);
    // A keeper that holds a document refuses another, so each pass needs a new one.
    keeper = std::make_unique<ScoreKeeper>(nullptr, 3u, 1u);
    std::string error;
    const std::string text = std::string("score s 0\nend\nscore t 5\nend\nevent ") + outer +
                             "\n  add_constant s 1\n  add s t\n  add_constant money 10\nend\nevent " + inner +
                             "\n  add_constant s 100\nend\n";
    image = quillmoor::writers::BuildScoreDocument(text.c_str(), &error);
    ASSERT_FALSE(image.empty()) << error;
    // The word at 36 is the offset of the event table. Its entries are 8 bytes, the name hash and
    // then the list offset, sorted by hash; the two comparisons below work out which entry belongs
    // to which event.
    const std::uint32_t events = Get32(image, 36);
    const bool innerFirst = H(inner) < H(outer);
    const std::size_t outerAt = events + (innerFirst ? 8 : 0), innerAt = events + (innerFirst ? 0 : 8);
    // The outer list's first record takes 12 bytes, so its start plus 12 is the second record.
    const std::uint32_t second = Get32(image, outerAt + 4) + 12;
    // Overwrites the inner event's list offset, high byte first, with shifts of 24, 16, 8 and 0.
    // Its own list, which would add 100, is thereby cut off.
    for (int k = 0; k < 4; ++k) image[innerAt + 4 + k] = static_cast<std::uint8_t>(second >> (24 - 8 * k));
    ASSERT_TRUE(keeper->LoadDocument(image.data(), image.size()));
    // Starting at the second record, s goes from 0 to 0 + 5; the first record's 1 must not be
    // added.
    Issue(inner);
    EXPECT_EQ(Value("s"), 5.0f) << "the shared tail adds t";
    // The outer event runs from its first record: 5 + 1 + 5 = 11.
    Issue(outer);
    EXPECT_EQ(Value("s"), 11.0f);
    keeper.reset();
  }
}

// A watcher fires when the score moves from outside its range to inside it. The range includes 10
// and excludes 20, and a move within it stays silent.
TEST_F(ScoreKeeperTest, WatchersFireOnEnteringTheirHalfOpenRange) {
  Own();
  ASSERT_TRUE(Load("score w 5\n  watch 10 20 entered\nend\nevent entered\n  add_constant fired 1\nend\n"
                   "score fired 0\nend\n"));
  struct Step {
    float to;
    bool fires;
  };
  // From 5: 10 enters, 15 is already inside, 25 leaves, 19.5 enters, 20 is outside again and 19
  // enters. That makes three entries, which is the total checked through the score fired.
  for (const Step step : {Step{10.0f, true}, Step{15.0f, false}, Step{25.0f, false}, Step{19.5f, true},
                          Step{20.0f, false}, Step{19.0f, true}}) {
    // Taken before the write, so that just the events of this step are compared.
    const std::size_t from = run.Count();
    ASSERT_TRUE(keeper->SetScoreValue(H("w"), step.to, true));
    EXPECT_EQ(Issued(from), step.fires ? std::vector<std::uint32_t>{H("entered")} : std::vector<std::uint32_t>{})
        << step.to;
  }
  EXPECT_EQ(Value("fired"), 3.0f) << "each entry ran the event's list for the owner";
  // Restores and the player's MIN, MAX and rounding leave the watchers alone.
  const std::size_t from = run.Count();
  // The score stands at 19, inside the range. The first write takes it out to 5 and the second
  // back in to 12, which would fire under an ordinary write.
  ASSERT_TRUE(keeper->SetScore(keeper->FindScore(H("w")), 5.0f, ScoreKeeper::kSetQuiet, 0));
  ASSERT_TRUE(keeper->SetScore(keeper->FindScore(H("w")), 12.0f, ScoreKeeper::kSetNoWatchers, 0));
  EXPECT_EQ(Issued(from), std::vector<std::uint32_t>{});
}

// A score's watchers each fire on their own range, also with values between
// two ranges and an empty range among them.
TEST_F(ScoreKeeperTest, EachWatcherOfAScoreFiresOnItsOwnRange) {
  Own();
  ASSERT_TRUE(Load("score w 0\n  watch 10 20 low\n  watch 30 30 never\n  watch 40 50 high\nend\n"
                   "event low\nend\nevent never\nend\nevent high\nend\n"));
  struct Step {
    float to;
    std::vector<std::uint32_t> fired;
  };
  // From 0, the jump to 25 passes over the low range without firing, since only the value arrived
  // at counts. 30 is the bound of the empty range and fires nothing, and 40 fires because the
  // lower bound belongs to the range.
  const Step steps[] = {{25.0f, {}}, {45.0f, {H("high")}}, {15.0f, {H("low")}}, {30.0f, {}},
                        {55.0f, {}}, {-1.0f, {}},          {40.0f, {H("high")}}};
  for (const Step& step : steps) {
    const std::size_t from = run.Count();
    ASSERT_TRUE(keeper->SetScoreValue(H("w"), step.to, true));
    EXPECT_EQ(Issued(from), step.fired) << step.to;
  }
}

// Each write of a list between document scores, from a constant or from a
// score: what it computes for the player, which of them tell the watchers,
// and that a context of neither the player nor a woman changes nothing.
TEST_F(ScoreKeeperTest, ListWritesBetweenScoresComputeAndWatchAsTheirOpCodesSay) {
  struct Case {
    const char* op;
    float expected;
    // Whether the write tells the watchers, which is not the same as whether it changes d.
    bool watched;
  };
  // d starts at 10, s holds 4; d's watcher takes every value but 10.
  const Case cases[] = {
      {"set_constant d 4", 4.0f, true},  {"add_constant d 4", 14.0f, true}, {"mul_constant d 4", 40.0f, true},
      {"min_constant d 4", 10.0f, false}, {"min_constant d 12", 12.0f, false}, {"max_constant d 4", 4.0f, false},
      {"max_constant d 12", 10.0f, false}, {"set d s", 4.0f, true},          {"add d s", 14.0f, true},
      {"mul d s", 40.0f, true},           {"min d s", 10.0f, false},        {"max d s", 4.0f, false},
      {"add d d", 20.0f, true},
  };
  // SET, ADD and MUL tell the watchers; MIN and MAX do not, even when they change the score. For
  // instance min_constant 12 raises d from 10 to 12 and max_constant 4 lowers it to 4, both
  // silently.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.op);
    // A new keeper per case, so that d starts at 10 each time and the next document is accepted.
    keeper = std::make_unique<ScoreKeeper>(nullptr, 3u, 1u);
    Own();
    // The two ranges leave out 10 and the gap up to 10.5. Since d starts at 10, outside both, any
    // other result in the table enters exactly one of them.
    const std::string text = std::string("score d 10\n  watch -1000 10 seen\n  watch 10.5 1000 seen\nend\n"
                                         "score s 4\nend\nevent seen\nend\nevent e\n  ") +
                             c.op + "\nend\n";
    ASSERT_TRUE(Load(text.c_str()));
    // The event is issued, but its write is refused under context 0.
    keeper->IssueScoreEvent(H("e"), ScoreContext(0));
    EXPECT_EQ(Value("d"), 10.0f) << "no context of the player's";
    // Counted after that first event, so that it is not part of the total below.
    const std::size_t from = run.Count();
    Issue("e");
    EXPECT_EQ(Value("d"), c.expected);
    EXPECT_EQ(Issued(from).size(), c.watched ? 2u : 1u) << "the event, and the watcher's when told";
    // The owner refers to the keeper and has to go before it.
    owner.reset();
    keeper.reset();
  }
}

TEST_F(ScoreKeeperTest, ListsThatReenterStopAtTheNestingBound) {
  // Each set of "loop" runs its list, which sets "loop" again.
  ASSERT_TRUE(Load("score loop 0\n  add_constant loop 1\nend\nevent again\n  add_constant loop 1\n"
                   "  add_constant after 1\nend\nscore after 0\nend\n"));
  // The write of 0 runs the list, whose write of 1 runs it again, one level deeper each time.
  // Every level adds 1, so the final value tells how many levels ran before the bound stopped
  // them.
  ASSERT_TRUE(keeper->SetScoreValue(H("loop"), 0.0f, true));
  EXPECT_EQ(Value("loop"), static_cast<float>(ScoreKeeper::kMaxNesting));
  // The keeper goes on working afterwards: an event's list runs whole.
  Issue("again");
  // The bound ends just the nested runs. The event's own list carries on with its second line, and
  // loop has climbed by another full set of levels.
  EXPECT_EQ(Value("after"), 1.0f);
  EXPECT_EQ(Value("loop"), static_cast<float>(ScoreKeeper::kMaxNesting) * 2.0f);
  // A write that skips the score's list does not reenter.
  ASSERT_TRUE(keeper->SetScore(keeper->FindScore(H("loop")), 3.0f, ScoreKeeper::kSetNoScoreOps, 0));
  EXPECT_EQ(Value("loop"), 3.0f);
}

TEST_F(ScoreKeeperTest, ListsThatFanOutStopAtTheOperationBudget) {
  // Four writes, each rerunning the list: 4^16 runs without a budget.
  ASSERT_TRUE(Load("score fan 0\n  add_constant fan 1\n  add_constant fan 1\n  add_constant fan 1\n"
                   "  add_constant fan 1\nend\nevent after\n  add_constant done 1\nend\nscore done 0\nend\n"));
  // Each line that runs adds 1 to fan, so its value counts the writes made and can be held
  // directly against the operation budget.
  ASSERT_TRUE(keeper->SetScoreValue(H("fan"), 0.0f, true));
  EXPECT_GT(Value("fan"), 0.0f);
  EXPECT_LE(Value("fan"), static_cast<float>(ScoreKeeper::kMaxOperations));
  // The next outermost run has its own budget.
  Issue("after");
  // Had the used-up budget been carried over, this event's list would not have run and done would
  // still be 0.
  EXPECT_EQ(Value("done"), 1.0f);
}

TEST_F(ScoreKeeperTest, FrozenScoringRefusesWritesAndEvents) {
  ASSERT_TRUE(Load("score s 1\nend\nevent e\n  add_constant s 1\nend\n"));
  // The flag is set by hand. With it on, both the direct write of 5 and the event's addition must
  // fail, which leaves s at its starting 1.
  keeper->m_uiSKFlags |= ScoreKeeper::kFlagFrozen;
  EXPECT_FALSE(keeper->SetScoreValue(H("s"), 5.0f, true));
  Issue("e");
  EXPECT_EQ(Value("s"), 1.0f);
}

TEST_F(ScoreKeeperTest, SendMessageSchedulesTheNamedMessageAndDisplayTogglesTheBit) {
  Listener ten("iMsgRespectTen");
  ASSERT_TRUE(Load("score s 0\nend\nevent e\n  send_message \"iMsgRespectTen\" 0\n  send_message none 0\n"
                   "  display s 1\nend\nevent off\n  display s 0\nend\n"));
  EXPECT_FALSE(keeper->IsScoreDisplayed(keeper->FindScore(H("s"))));
  // The message arrives during this call. The entry with no message sends nothing and does not end
  // the list, for the display line after it still sets the bit.
  Issue("e");
  EXPECT_EQ(ten.count, 1);
  EXPECT_TRUE(keeper->IsScoreDisplayed(keeper->FindScore(H("s"))));
  Issue("off");
  EXPECT_FALSE(keeper->IsScoreDisplayed(keeper->FindScore(H("s"))));
}

TEST_F(ScoreKeeperTest, MappedMessagesIssueTheirScoreEventsUntilTheDocumentUnloads) {
  Own();
  ASSERT_TRUE(Load("event shot\n  add_constant shots 1\nend\nscore shots 0\nend\n"
                   "message \"iMsgPlayerShotSomeone\" shot\n"));
  PXD::CEventId shot;
  // Registering the name gives this test the id of the message that the document maps to the
  // event.
  PXD::CEventHandler::RegisterMsg(shot, "iMsgPlayerShotSomeone");
  PXD::SendMsg(shot);
  EXPECT_EQ(Issued(), std::vector<std::uint32_t>{H("shot")});
  EXPECT_EQ(Value("shots"), 1.0f);
  // The mapping belongs to the document. After the drop the same message finds nothing linked, so
  // the record of events still holds the single entry from before.
  keeper->DropDocument();
  PXD::SendMsg(shot);
  EXPECT_EQ(Issued(), std::vector<std::uint32_t>{H("shot")});
  PXD::CEventHandler::UnRegisterMsg(shot);
}

TEST_F(ScoreKeeperTest, SkillsReadTheirLevelsAndTakeAnOutOfRangeLevelAsTheLast) {
  Own();
  ASSERT_TRUE(Load(R"(
score shooting_level 0
end
score skill_points 25
end
name 0xDB80E50A skill_cap
table 0xDB80E50A
  0 2
end
skill shooting text 0x100 level shooting_level
  level shooting_0 0 0x200
  level shooting_1 10 0x201
  level shooting_2 30 0x202
end
event shooting_1
end
event shooting_2
end
event set_two
  set_skill shooting 2
end
event set_nine
  set_skill shooting 9
end
)"));
  ASSERT_EQ(keeper->GetNumCharacterSkills(), 1u);
  EXPECT_EQ(keeper->GetCharacterSkillIndexByHashedName(H("shooting")), 0u);
  // An unknown skill yields the number of skills, here 1, which is one past the last index.
  EXPECT_EQ(keeper->GetCharacterSkillIndexByHashedName(H("driving")), 1u);
  EXPECT_EQ(keeper->GetLocalizedName(0), 0x100u);
  EXPECT_EQ(keeper->GetNumberOfLevels(0), 3u);
  // A skill index out of range answers 0 levels.
  EXPECT_EQ(keeper->GetNumberOfLevels(5), 0u);
  EXPECT_EQ(keeper->GetCharacterSkillLevel(0), 0u);
  EXPECT_EQ(keeper->GetCharacterSkillPoints(0), 0u);
  EXPECT_EQ(keeper->GetCharacterSkillPointsNext(0), 0u);
  // The two getters count differently. GetLevelCost counts from one, so 2 is shooting_1 with its
  // cost of 10; GetLevelLocalizedString counts from zero, so 1 is that same level with its text
  // 0x201.
  EXPECT_EQ(keeper->GetLevelCost(0, 2), 10u);
  EXPECT_EQ(keeper->GetLevelLocalizedString(0, 1), 0x201u);
  EXPECT_EQ(keeper->GetLevelLocalizedString(0, 99), 0x202u) << "the last valid level";
  EXPECT_EQ(keeper->GetLevelCost(0, 0), 30u) << "level -1 is taken as the last";

  // Level up: the level score rises and the next level's event is issued.
  EXPECT_TRUE(keeper->CanSkillLevelUp(0));
  std::size_t from = run.Count();
  // Raises the level score from 0 to 1 and issues that level's event.
  keeper->SkillLevelUp(0);
  EXPECT_EQ(keeper->GetCharacterSkillLevel(0), 1u);
  EXPECT_EQ(Issued(from), std::vector<std::uint32_t>{H("shooting_1")});
  // At level 1 the points are the cost of the first level, 0, and the next points are the cost of
  // the second, 10.
  EXPECT_EQ(keeper->GetCharacterSkillPoints(0), 0u);
  EXPECT_EQ(keeper->GetCharacterSkillPointsNext(0), 10u);
  // A level score far past the levels reads as the last level everywhere.
  ASSERT_TRUE(keeper->SetScoreValue(H("shooting_level"), 1e6f, true));
  EXPECT_EQ(keeper->GetCharacterSkillPoints(0), 30u);
  EXPECT_EQ(keeper->GetCharacterSkillPointsNext(0), 0xFFFFFFFFu);
  EXPECT_FALSE(keeper->CanSkillLevelUp(0));
  keeper->AddCharacterSkillPoints(0, 0);  // issues the last level's event, reads nothing past it

  // SET_SKILL inside the levels sets the score and issues the level's event;
  // outside them it does nothing.
  from = run.Count();
  // Level 9 lies outside the three levels, so the list's line has no effect and the event itself
  // is the sole one recorded.
  Issue("set_nine");
  EXPECT_EQ(Issued(from), std::vector<std::uint32_t>{H("set_nine")}) << "only set_nine itself";
  from = run.Count();
  Issue("set_two");
  EXPECT_EQ(Value("shooting_level"), 10.0f);
  EXPECT_EQ(Issued(from), (std::vector<std::uint32_t>{H("set_two"), H("shooting_2")}));
}

TEST_F(ScoreKeeperTest, TheSavedRecordRoundTripsAndWrongSizesAreIgnored) {
  ASSERT_TRUE(Load("score a 1\nend\nscore b 2\nend\n"));
  const std::uint32_t size = keeper->PersistableGetSize(ScoreKeeper::kPersistKey);
  // Eight bytes for each score, its hash and its value, plus eight more for the record itself: two
  // scores give 24.
  ASSERT_EQ(size, 8u * 2 + 8);
  ASSERT_TRUE(keeper->SetScoreValue(H("a"), 11.0f, true));
  ASSERT_TRUE(keeper->SetScoreValue(H("b"), -2.5f, true));
  std::vector<std::uint8_t> record(size);
  // Storing also raises the saved flag, checked next. The record begins with the number of scores
  // as a big-endian word, and the first score's hash follows at byte 4.
  keeper->PersistableStore(ScoreKeeper::kPersistKey, record.data(), size);
  EXPECT_NE(keeper->m_uiSKFlags & ScoreKeeper::kFlagSaved, 0u);
  EXPECT_EQ(Get32(record, 0), 2u);
  // Both scores are cleared so that a restore that does nothing can be told from one that works.
  ASSERT_TRUE(keeper->SetScoreValue(H("a"), 0.0f, true));
  ASSERT_TRUE(keeper->SetScoreValue(H("b"), 0.0f, true));
  PXD::CEventId done;
  // A record whose count disagrees with its size leaves every score as it is.
  std::vector<std::uint8_t> wrong = record;
  // The low byte of the count now says 3 scores, which would need 8 x 3 + 8 = 32 bytes, while 24
  // are given. The call still returns true; the record is merely ignored.
  wrong[3] = 3;
  EXPECT_TRUE(keeper->PersistableRestore(ScoreKeeper::kPersistKey, wrong.data(), size, done));
  EXPECT_EQ(Value("a"), 0.0f);
  // Three bytes cannot even hold the count, so the size has to be checked before the count is
  // read.
  EXPECT_TRUE(keeper->PersistableRestore(ScoreKeeper::kPersistKey, record.data(), 3, done));
  EXPECT_EQ(Value("a"), 0.0f);
  // A count whose size wraps 32 bits (8 x 0x20000000 + 8) is not the 8 bytes
  // it claims: nothing is read past them.
  const std::uint8_t wraps[8] = {0x20, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_TRUE(keeper->PersistableRestore(ScoreKeeper::kPersistKey, wraps, sizeof wraps, done));
  EXPECT_EQ(Value("a"), 0.0f);
  EXPECT_TRUE(keeper->PersistableRestore(ScoreKeeper::kPersistKey, record.data(), size, done));
  EXPECT_EQ(Value("a"), 11.0f);
  EXPECT_EQ(Value("b"), -2.5f);
  // An unknown hash in the record is skipped; no record resets from the backup.
  record[4] ^= 0xFF;
  // b is moved away from its saved value, so that its return to -2.5 proves that the entry after
  // the unknown hash was still applied.
  ASSERT_TRUE(keeper->SetScoreValue(H("b"), 4.0f, true));
  EXPECT_TRUE(keeper->PersistableRestore(ScoreKeeper::kPersistKey, record.data(), size, done));
  EXPECT_EQ(Value("b"), -2.5f);
  // A null record with size 0 puts back the values the document started with, 1 and 2.
  EXPECT_TRUE(keeper->PersistableRestore(ScoreKeeper::kPersistKey, nullptr, 0, done));
  EXPECT_EQ(Value("a"), 1.0f);
  EXPECT_EQ(Value("b"), 2.0f);
}

TEST_F(ScoreKeeperTest, PlacedObjectsIssueEventsAndWatchScoresByMode) {
  ASSERT_TRUE(Load("score s 5\nend\nevent bump\n  add_constant s 1\nend\n"));
  Listener changed("iMsgScoreChanged");
  // Attribute 0 is the message to wait for and attribute 1 the hash of the score event to issue
  // when it comes.
  auto* execute = Make<ExecuteScoreEvent>(ChunkedPacketWriter("ExecuteScoreEvent")
                                              .Section("ExecuteScoreEvent")
                                              .Text(0, "iMsgDoBump")
                                              .Word(1, H("bump"))
                                              .Finish());
  EXPECT_EQ(execute->m_hashedScoreEventName, H("bump"));
  // The attributes are, in order, the score's hash, the message that activates the watcher, the
  // one that deactivates it, the mode, and the message it sends when a change fits the mode.
  auto* watcher = Make<ScoreWatcherEntity>(ChunkedPacketWriter("ScoreWatcherEntity")
                                               .Section("ScoreWatcherEntity")
                                               .Word(0, H("s"))
                                               .Text(1, "iMsgWatchOn")
                                               .Text(2, "iMsgWatchOff")
                                               .Word(3, SCORE_WATCHER_MODE_INCREASE)
                                               .Text(4, "iMsgScoreChanged")
                                               .Finish());
  // Registered under the same names as in the packets, these ids let the test play the sender.
  PXD::CEventId on, off, bump;
  PXD::CEventHandler::RegisterMsg(on, "iMsgWatchOn");
  PXD::CEventHandler::RegisterMsg(off, "iMsgWatchOff");
  PXD::CEventHandler::RegisterMsg(bump, "iMsgDoBump");
  // Inactive until activated.
  ASSERT_TRUE(keeper->SetScoreValue(H("s"), 6.0f, true));
  EXPECT_EQ(changed.count, 0);
  PXD::SendMsg(on);
  // Activation takes in the current score, 6, so the first comparison is made against that and not
  // against 0.
  EXPECT_EQ(watcher->m_fCurrentValue, 6.0f);
  EXPECT_NE(keeper->FindWatcherEntity(watcher), 0xFFFFFFFFu);
  // INCREASE compares with the last value seen: 5, 3, 4 sends only for 4.
  for (const float v : {5.0f, 3.0f, 4.0f, 4.0f}) ASSERT_TRUE(keeper->SetScoreValue(H("s"), v, true));
  EXPECT_EQ(changed.count, 1);
  // The mode can be switched while the watcher is active. The last value seen is 4, so writing 2
  // is a decrease.
  watcher->m_watcherMode = SCORE_WATCHER_MODE_DECREASE;
  ASSERT_TRUE(keeper->SetScoreValue(H("s"), 2.0f, true));
  EXPECT_EQ(changed.count, 2);
  watcher->m_watcherMode = SCORE_WATCHER_MODE_ANY_CHANGE;
  // Without an owner the placed event does nothing; with one it runs.
  PXD::SendMsg(bump);
  EXPECT_EQ(Issued(), std::vector<std::uint32_t>{});
  EXPECT_EQ(Value("s"), 2.0f);
  Own();
  // The same message as before, now with an owner: bump runs and raises s from 2 to 3.
  PXD::SendMsg(bump);
  EXPECT_EQ(Issued(), std::vector<std::uint32_t>{H("bump")});
  EXPECT_EQ(changed.count, 3) << "the bump to 3 is a change";
  ASSERT_TRUE(keeper->SetScoreValue(H("s"), 9.0f, true));
  EXPECT_EQ(changed.count, 4);
  PXD::SendMsg(off);
  // The all-ones index means that the watcher is not in the keeper's list; its message must then
  // no longer be sent.
  EXPECT_EQ(keeper->FindWatcherEntity(watcher), 0xFFFFFFFFu);
  ASSERT_TRUE(keeper->SetScoreValue(H("s"), 1.0f, true));
  EXPECT_EQ(changed.count, 4);
  // A watcher of a score that does not exist keeps 0 when activated; a
  // watcher deleted while registered leaves the keeper's list.
  auto* none = Make<ScoreWatcherEntity>(ChunkedPacketWriter("ScoreWatcherEntity")
                                            .Section("ScoreWatcherEntity")
                                            .Word(0, H("missing"))
                                            .Text(1, "iMsgWatchOn")
                                            .Finish());
  // Both watchers listen to this message, so the first one registers again alongside the new one.
  PXD::SendMsg(on);
  EXPECT_EQ(none->m_fCurrentValue, 0.0f);
  // Deletes both watchers while they are registered; their raw pointers must not be used after
  // this.
  objects.clear();
  EXPECT_EQ(keeper->m_aWatcherEntities.Size(), 0u);
  // A write with the watchers gone: an entry left in the keeper's list would now lead to a deleted
  // object.
  ASSERT_TRUE(keeper->SetScoreValue(H("s"), 2.0f, true));
  PXD::CEventHandler::UnRegisterMsg(on);
  PXD::CEventHandler::UnRegisterMsg(off);
  PXD::CEventHandler::UnRegisterMsg(bump);
}

// A watcher whose own message deactivates it leaves the keeper's list while
// the keeper tells the watchers of one set: the watcher that moves into its
// place is still told of that set.
TEST_F(ScoreKeeperTest, AWatcherThatLeavesWhileToldDoesNotHideTheNextOne) {
  ASSERT_TRUE(Load("score s 0\nend\n"));
  const auto watcher = [&](const char* on, const char* off, const char* changed) {
    return Make<ScoreWatcherEntity>(ChunkedPacketWriter("ScoreWatcherEntity")
                                        .Section("ScoreWatcherEntity")
                                        .Word(0, H("s"))
                                        .Text(1, on)
                                        .Text(2, off)
                                        .Word(3, SCORE_WATCHER_MODE_ANY_CHANGE)
                                        .Text(4, changed)
                                        .Finish());
  };
  // Its deactivating message is the very one it sends on a change. Telling it of a change
  // therefore removes it from the list while the keeper is still going through that list.
  auto* leaving = watcher("iMsgLeaverOn", "iMsgLeaverChanged", "iMsgLeaverChanged");
  auto* staying = watcher("iMsgStayerOn", "iMsgStayerOff", "iMsgStayerChanged");
  Listener stayerChanged("iMsgStayerChanged");
  PXD::CEventId leaverOn, stayerOn;
  PXD::CEventHandler::RegisterMsg(leaverOn, "iMsgLeaverOn");
  PXD::CEventHandler::RegisterMsg(stayerOn, "iMsgStayerOn");
  PXD::SendMsg(leaverOn);
  PXD::SendMsg(stayerOn);
  // The order of activation matters: the leaving watcher has to come first, so that its removal
  // moves the staying one from index 1 to index 0, a place the keeper has already dealt with.
  ASSERT_EQ(keeper->FindWatcherEntity(leaving), 0u);
  ASSERT_EQ(keeper->FindWatcherEntity(staying), 1u);
  // The keeper tells index 0, which removes itself; stepping straight on to index 1 would miss the
  // watcher that has just moved down.
  ASSERT_TRUE(keeper->SetScoreValue(H("s"), 3.0f, true));
  EXPECT_EQ(keeper->FindWatcherEntity(leaving), 0xFFFFFFFFu) << "its message deactivated it";
  EXPECT_EQ(stayerChanged.count, 1) << "the watcher moved into its place was told too";
  EXPECT_EQ(staying->m_fCurrentValue, 3.0f);
  // A later write reaches the staying watcher once, as usual.
  ASSERT_TRUE(keeper->SetScoreValue(H("s"), 4.0f, true));
  EXPECT_EQ(stayerChanged.count, 2);
  PXD::CEventHandler::UnRegisterMsg(stayerOn);
  PXD::CEventHandler::UnRegisterMsg(leaverOn);
}

// A receiver of the list's message unloads the document and its image is
// gone: the list stops there.
class Unloader : public PXD::CEventHandler {
 public:
  // Holds plain pointers, so the keeper and the image must outlive this object.
  Unloader(ScoreKeeper* k, std::vector<std::uint8_t>* image) : keeper(k), bytes(image) {
    RegisterMsg(id, "iMsgUnloadScores");
    LinkMsg(id);
  }
  ~Unloader() override {
    UnLinkMsg(id);
    UnRegisterMsg(id);
  }
  void HandleEvents(PXD::CMsg& msg) override {
    if (!msg.IsMsg(id)) return;
    // The document is dropped before its bytes are overwritten. The fill stands in for freed
    // memory: a list that went on reading would meet 0xFF bytes instead of its next record.
    keeper->DropDocument();
    std::fill(bytes->begin(), bytes->end(), 0xFF);
  }
  PXD::CEventId id;
  ScoreKeeper* keeper;
  std::vector<std::uint8_t>* bytes;
};

TEST_F(ScoreKeeperTest, AListStopsWhenItsDocumentUnloadsUnderIt) {
  ASSERT_TRUE(Load("score s 0\nend\nevent e\n  add_constant s 1\n  send_message \"iMsgUnloadScores\" 0\n"
                   "  add_constant s 1\nend\n"));
  Unloader unloader(keeper.get(), &image);
  // The list adds 1, then its message unloads the document in the middle of the run. The third
  // line must not be read, and with the document gone s can no longer be found.
  Issue("e");
  EXPECT_FALSE(keeper->HasDocument());
  float v = 0.0f;
  EXPECT_FALSE(keeper->GetScoreValue(H("s"), v));
  // The keeper takes a new document afterwards.
  EXPECT_TRUE(Load("score s 3\nend\n"));
  EXPECT_EQ(Value("s"), 3.0f);
}

TEST_F(ScoreKeeperTest, TheLedgersAndTheContextsExternalVariables) {
  MoneyLedger ledger(3);
  ledger.SetMoney(1000);
  // ADD drops the fraction, so -250.7 takes 250 from the 1000, and money refuses the SET to 5. The
  // list goes on after that refusal, as the last line still scales the income.
  ASSERT_TRUE(Load("event pay\n  add_constant money -250.7\n  add_constant money 0\n  set_constant money 5\n"
                   "  mul_constant business_income 1.5\nend\n"));
  Issue("pay");
  EXPECT_EQ(ledger.GetMoney(), 750) << "250 removed, 0 added, SET refused";
  // The test sets no start value: 1.5 after the MUL relies on the tuner beginning at 1.
  EXPECT_EQ(ledger.m_businessIncomeTuner, 1.5f);
  float v = 0.0f;
  EXPECT_FALSE(keeper->ModifyScoreOrExternal(v, H("money"), ScoreContext(0), MODIFY_OPCODE_GET, 1, 0))
      << "money needs a player-caused context";
  EXPECT_TRUE(keeper->ModifyScoreOrExternal(v, H("money"), ScoreContext(1), MODIFY_OPCODE_GET, 1, 0));
  EXPECT_EQ(v, 750.0f);
  // One 4 is the rank that other_rank reads back; the other is the flag that makes gender read 1.
  ScoreContext about(FAMILY_TYPE_NONE, 4, FAMILY_TYPE_NONE, 4);
  EXPECT_TRUE(keeper->ModifyScoreOrExternal(v, H("other_rank"), about, MODIFY_OPCODE_GET, 1, 0));
  EXPECT_EQ(v, 4.0f);
  EXPECT_TRUE(keeper->ModifyScoreOrExternal(v, H("gender"), about, MODIFY_OPCODE_GET, 1, 0));
  EXPECT_EQ(v, 1.0f);
  EXPECT_FALSE(keeper->ModifyScoreOrExternal(v, H("gender"), about, MODIFY_OPCODE_SET, 1, 0));
  // The name is external, yet this context gives it nothing to read, so GET is refused.
  EXPECT_FALSE(keeper->ModifyScoreOrExternal(v, H("strangle_damage"), about, MODIFY_OPCODE_GET, 1, 0));
}

// Every name of the external-variable table is external; the keeper's
// document scores are not, unless one shares a name with an external
// variable, which then takes its reads and writes.
TEST_F(ScoreKeeperTest, ExternalVariableNamesTakeTheReadsAndWritesOfScoresSoNamed) {
  for (const char* name : {"vendetta",
                           "family_strength",
                           "family_strength_vantorre",
                           "family_strength_maldessi",
                           "family_strength_ostarro",
                           "family_strength_pelizzo",
                           "family_strength_rubecca",
                           "family_strength_zuzuzav",
                           "family_strength_criminal",
                           "mobwar_points",
                           "crimewatch",
                           "money",
                           "business_income",
                           "racket_income",
                           "bribe_time",
                           "pip_speed",
                           "pip_gravity",
                           "pip_gravity_well_radius",
                           "pip_snap_time_out",
                           "damage_type",
                           "other_rank",
                           "gender",
                           "rank",
                           "light_punch_damage",
                           "medium_punch_damage",
                           "hard_punch_damage",
                           "health_regeneration",
                           "stun_threshold",
                           "grab_time",
                           "grab_break_threshold",
                           "strangle_break_threshold",
                           "kneel_percentage",
                           "knockout_percentage",
                           "pain_threshold",
                           "block_damage_absorb",
                           "number_of_blocks",
                           "stun_time",
                           "ko_time",
                           "kneel_time",
                           "sprint_time",
                           "grabbed_fall_down_hit_min",
                           "neck_snap",
                           "grab_hold",
                           "rival_knowledge",
                           "law_knowledge",
                           "vault_anim",
                           "sprint_run_walk_anim",
                           "strafe_crouchwalk_anim",
                           "evade_animation",
                           "execution_threshold",
                           "crew_damage",
                           "melee_disarm",
                           "backup_charge",
                           "recovery_animation",
                           "attack_animation",
                           "shooting_animation",
                           "pistol_animation",
                           "revolver_animation",
                           "tommygun_animation",
                           "shotgun_animation",
                           "ooc_health_cap",
                           "ooc_regen_per_sec",
                           "ooc_time_definition",
                           "reticule_shrink_time",
                           "reticule_max_size",
                           "reticule_min_size",
                           "f2f_direct_pressure",
                           "car_bomb",
                           "chief_bribe",
                           "cop_bribe",
                           "fbi_bribe",
                           "weak_spot_revealer",
                           "hot_wiring",
                           "overhead_smash",
                           "pistol_whip",
                           "power_attack_time",
                           "breaking_point_time",
                           "disarm",
                           "crew_health",
                           "max_health",
                           "combo_limit",
                           "max_bombs",
                           "max_dynamite",
                           "max_molotovs",
                           "strangle_damage"})
    EXPECT_TRUE(ScoreKeeper::IsExternalVariable(H(name))) << name;
  // Given as a bare hash, since the test has no name to hash for it.
  EXPECT_TRUE(ScoreKeeper::IsExternalVariable(0x1722F6A0)) << "the context NPC's face-to-face multiplier";
  for (const char* name : {"respect", "respect_level", "skill_points", "s"})
    EXPECT_FALSE(ScoreKeeper::IsExternalVariable(H(name))) << name;

  // "gender" reads the context and cannot be set; "s" is the document's.
  ASSERT_TRUE(
      Load("score gender 7\nend\nscore s 0\nend\n"
           "event e\n  set_constant gender 3\n  add s gender\n  add_constant s 10\nend\n"));
  // The SET of gender is refused, then the context's gender, 0, and the constant 10 are added to
  // s.
  Issue("e");
  // GetScoreValue looks at the document's scores directly, which is how the untouched 7 can still
  // be seen behind the external variable.
  EXPECT_EQ(Value("gender"), 7.0f) << "the write went to the external variable, which refuses it";
  EXPECT_EQ(Value("s"), 10.0f) << "a player-caused context without the gender flag reads 0";
  // The same list with the woman flag: gender now reads 1, so s goes from 10 to 10 + 1 + 10 = 21.
  keeper->IssueScoreEvent(H("e"), ScoreContext(ScoreContext::kFlagPlayerCaused | ScoreContext::kFlagWoman));
  EXPECT_EQ(Value("s"), 21.0f);
}

TEST_F(ScoreKeeperTest, AGameStartMovesThePendingRespectAndStateNineFreezesScoring) {
  ASSERT_TRUE(Load("name 0x6E832869 pending_respect\nscore 0x6E832869 15\nend\nscore respect 5\nend\n"
                   "score s 0\nend\n"));
  PXD::CEventId newGame;
  PXD::CEventHandler::RegisterMsg(newGame, "iMsgGamePersistenceNewGame");
  // The front end's state is a static shared by all tests, so it is saved here and put back at the
  // end. The checks in between are EXPECTs, which do not leave the test early and skip that.
  const std::int32_t state = TULM::UI::UIFrontEndScreen::s_CurrentState;
  TULM::UI::UIFrontEndScreen::s_CurrentState = 3;
  // In state 3 the start moves the whole pending score over, 5 + 15 = 20, empties it, and leaves
  // scoring open.
  PXD::SendMsg(newGame);
  EXPECT_EQ(Value("respect"), 20.0f);
  float pending = -1.0f;
  EXPECT_TRUE(keeper->GetScoreValue(0x6E832869, pending));
  EXPECT_EQ(pending, 0.0f);
  EXPECT_EQ(keeper->m_uiSKFlags & ScoreKeeper::kFlagFrozen, 0u);
  // The same message in state 9 sets the frozen flag, after which an ordinary write is refused.
  TULM::UI::UIFrontEndScreen::s_CurrentState = 9;
  PXD::SendMsg(newGame);
  EXPECT_NE(keeper->m_uiSKFlags & ScoreKeeper::kFlagFrozen, 0u);
  EXPECT_FALSE(keeper->SetScoreValue(H("s"), 1.0f, true));
  TULM::UI::UIFrontEndScreen::s_CurrentState = state;
  PXD::CEventHandler::UnRegisterMsg(newGame);
}

}  // namespace
