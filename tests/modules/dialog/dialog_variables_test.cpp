// Dialog variables and predicates over a player and an NPC: the boolean
// queries, comparisons by variable type (integers read 0, an unknown type
// gives 0 and acts not), the switch's default, predicates over predicates
// that run both operands, actions that queue dialog events, and the
// recently-met list kinds with list ids outside the seven lists.
#include "modules/dialog/dialog_variables.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "modules/dialog/dialog_event_queue.h"
#include "modules/dialog/dialog_tree.h"
#include "modules/npc/npc.h"
#include "modules/scoring/money_ledger.h"
#include "modules/sentient/mru_manager.h"
#include "writers/dialog_tree_writer.h"
#include "../npc/bribed_streets.h"
#include "../player/player_test_support.h"

namespace {

using namespace TULM::Modules;
namespace DV = TULM::Modules::DialogVariables;
namespace W = quillmoor::writers;

// Puts a player and a bribable NPC in one pair together with the lists, event queue, ledger and
// streets that the variables read or change. Tests ask a variable directly, evaluate a single node
// through Eval, or walk a whole tree from Tree.
class DialogVariablesTest : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be asked for
    // here before the player is made.
    if (HasFatalFailure()) return;
    player = MakePlayer();
    ASSERT_NE(player, nullptr);
    npc = std::make_unique<NPC>(Bind(W::ChunkedPacketWriter("NPC").Finish()));
    // Without an instance id of its own the character is listed by pointer.
    npc->m_PXDflags.mFlags |= MRUList::kPXDFlagKeptByPointer;
    pair.pSentient1 = player;
    pair.pSentient2 = npc.get();
    mru = std::make_unique<MRUManager>(1u);
    queue = std::make_unique<DialogEventQueue>(1u);
    money = std::make_unique<MoneyLedger>(0u);
    // An officer, so that he is bribed while his streets are.
    npc->m_familyType = FAMILY_TYPE_LAW;
    streets = std::make_unique<npctest::BribedStreets>();
  }
  // Resetting an empty pointer does nothing, so a test may delete the NPC itself. The player is
  // not deleted here; this fixture holds only a plain pointer to it.
  void TearDown() override {
    images.clear();
    streets.reset();
    money.reset();
    queue.reset();
    mru.reset();
    npc.reset();
    PlayerWorld::TearDown();
  }

  // A tree of one description, kept for the test.
  DialogTree* Tree(std::string_view text) {
    W::DialogTreeContents contents;
    std::string error;
    EXPECT_TRUE(W::ParseDialogTreeDescription(text, &contents, &error)) << error;
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(W::WriteDialogTree(contents, &bytes, &error)) << error;
    // The view is laid over the stored image's own bytes, so the image goes into images and stays
    // until TearDown instead of ending with this function.
    images.push_back(std::make_unique<playertest::Image>(bytes));
    ImageView view(images.back()->Data(), images.back()->size);
    DialogTree* tree = DialogTree::Load(view);
    EXPECT_NE(tree, nullptr) << view.Error();
    return tree;
  }
  // The result of a one-node predicate tree.
  std::int32_t Eval(std::int32_t type, const std::string& record) {
    DialogTree* tree = Tree("node p " + std::to_string(type) + "\n  " + record + "\n  to none none\nend\n");
    return tree != nullptr ? tree->EvaluatePredicate(tree->GetNode(0), &pair) : -1;
  }
  // Copies the ids in the queue's order, so a comparison checks the sequence of the events as well
  // as which were queued.
  std::vector<std::uint32_t> QueuedIds() const {
    std::vector<std::uint32_t> ids;
    for (const DialogEvent& e : queue->m_events) ids.push_back(e.eventID);
    return ids;
  }

  Player* player = nullptr;
  std::unique_ptr<NPC> npc;
  SentientPair pair;
  std::unique_ptr<MRUManager> mru;
  std::unique_ptr<DialogEventQueue> queue;
  std::unique_ptr<MoneyLedger> money;
  std::unique_ptr<npctest::BribedStreets> streets;
  std::vector<std::unique_ptr<playertest::Image>> images;
};

TEST_F(DialogVariablesTest, BooleanQueriesAnswerForThePair) {
  struct Case {
    const char* what;
    std::int32_t index;
    std::function<void()> set;
    std::int32_t expected;
  };
  // The two cases of 66 differ in the player's flags alone, and the two of 9 in the amount needed
  // alone, so each pair shows what turns its answer.
  const Case cases[] = {
      {"47, not bribed", 47, [] {}, 0},
      {"47, bribed", 47, [&] { streets->Set(true); }, 1},
      {"69 without a checkpoint mission", 69, [] {}, 1},
      {"4 without the hit missions", 4, [] {}, 0},
      {"52, the player's behaviour bit", 52, [&] { player->m_behaviorFlags[1] |= 0x80u; }, 1},
      {"66, plain player flags", 66, [] {}, 1},
      {"66, 0x20000 without 0x2000000 asks the crew", 66, [&] { player->m_PlayerFlags[1] = 0x20000u; }, 0},
      {"17, met face to face", 17, [&] { mru->AddNPCToList(npc.get(), MRULIST_RecentlyF2FByPlayer); }, 1},
      {"9, money enough for the bribe", 9, [&] { npc->m_bribeAmountNeeded = 0; }, 1},
      {"9, money short of the bribe", 9, [&] { npc->m_bribeAmountNeeded = 500; }, 0},
      {"3 is no query", 3, [] {}, 0},
      {"70 is no query", 70, [] {}, 0},
  };
  // Streets, player flags and lists are put back before each case, so the order of the table does
  // not matter. The bribe amount is not, which is why each case of query 9 sets its own.
  for (const Case& c : cases) {
    streets->Set(false);
    player->m_behaviorFlags[1] = 0;
    player->m_PlayerFlags[1] = 0;
    mru->RemoveNPCFromAllLists(npc.get());
    c.set();
    EXPECT_EQ(DV::GetBooleanVariable(0, c.index, &pair), c.expected) << c.what;
  }
  // Query 69 answers 1 for the full pair above, so a 0 here can only come from the absent
  // character.
  SentientPair alone;
  alone.pSentient1 = player;
  EXPECT_EQ(DV::GetBooleanVariable(0, 69, &alone), 0) << "without the NPC";
  EXPECT_EQ(DV::GetBooleanVariable(0, 69, nullptr), 0) << "without a pair";
}

TEST_F(DialogVariablesTest, ComparisonsReadTheVariableOfTheirType) {
  struct Case {
    const char* what;
    std::int32_t type;
    const char* record;
    bool bribed;
    std::int32_t expected;
  };
  // The unknown types are compared so that a variable read as 0 would give 1: 0 equals the
  // constant 0, and 47 equals itself. The 0 expected shows that the type is refused, not read.
  // Query 69 answers 1 here, so while he is bribed AND sees 1 and 1 and gives 1, and XOR gives 0.
  // The normal switch reads 0, finds its case and gives 4 instead of the default 1.
  const Case cases[] = {
      {"bool 47 = 1, bribed", 2, "var bool 0 47 const 1", true, 1},
      {"bool 47 = 1, not bribed", 2, "var bool 0 47 const 1", false, 0},
      {"integers read 0", 2, "var int 0 12 const 0", false, 1},
      {"integers read 0, not 3", 5, "var int 0 12 const 3", false, 0},
      {"normal variables read 0.0", 7, "var normal 0 1 const -0.5", false, 1},
      {"an unknown type", 2, "var 3 0 47 const 0", true, 0},
      {"two variables of an unknown type", 8, "vars 3 0 47 0 47", true, 0},
      {"bool 47 = bool 47", 8, "vars bool 0 47 0 47", true, 1},
      {"bool 47 AND bool 69", 15, "vars bool 0 47 0 69", true, 1},
      {"bool 47 XOR bool 69", 19, "vars bool 0 47 0 69", true, 0},
      {"NOT bool 47", 14, "var bool 0 47", false, 1},
      {"a switch without cases", 26, "switch int 0 0\n  default 1", false, 1},
      {"a switch over a normal variable", 26, "switch normal 0 0\n  case 0 4\n  default 1", false, 4},
      {"a switch of an unknown type", 26, "switch 7 0 0\n  default 1", false, 0},
      {"a random pick", 28, "var bool 0 47 const 1", true, 0},
  };
  for (const Case& c : cases) {
    streets->Set(c.bribed);
    EXPECT_EQ(Eval(c.type, c.record), c.expected) << c.what;
  }
}

// An action evaluates to 0 whether or not it did anything, so the queue is what tells: of the four
// calls just indexes 3 and 35 of the bool type leave an event.
TEST_F(DialogVariablesTest, ActionsQueueEventsOnlyForTheirIndexes) {
  EXPECT_EQ(Eval(36, "var bool 0 3 const 1"), 0);
  EXPECT_EQ(Eval(36, "var bool 0 4 const 1"), 0);
  EXPECT_EQ(Eval(36, "var 3 0 35 const 1"), 0) << "an unknown type acts not";
  EXPECT_EQ(Eval(36, "var bool 0 35 const 0"), 0) << "the value is ignored";
  // An ASSERT, because the lines below read the first event and must not do so on an empty queue.
  ASSERT_EQ(QueuedIds(), (std::vector<std::uint32_t>{3, 35}));
  const DialogEvent& first = *queue->m_events.Begin();
  EXPECT_EQ(first.sentient1.Get(), player);
  EXPECT_EQ(first.sentient2.Get(), npc.get());

  // The squeezes move the zone's bounds halfway to its centre; putting the
  // character in the zone sets its pressure just above the bottom.
  F2FPressureSettings squeezes;
  squeezes.m_F2FSqueezeLow = 0.5f;
  squeezes.m_F2FSqueezeHigh = 0.5f;
  npc->m_pF2FPressureSettings = &squeezes;
  npc->m_submissionThresholdMin = 40.0f;
  npc->m_submissionThresholdMax = 60.0f;
  // The order matters, as the second squeeze works from the zone the first one left. From 40 to 60
  // the centre is 50, so the bottom goes to 45; from 45 to 60 the centre is 52.5, so the top goes
  // to 56.25. Integer index 8 leaves both bounds alone.
  Eval(36, "var int 0 6 const 0");
  Eval(36, "var int 0 7 const 0");
  Eval(36, "var int 0 8 const 0");
  EXPECT_FLOAT_EQ(npc->m_submissionThresholdMin, 45.0f);
  EXPECT_FLOAT_EQ(npc->m_submissionThresholdMax, 56.25f);
  // The same index 8 as a bool puts him in the zone: the squeezed bottom of 45 plus 1 gives 46.
  Eval(36, "var bool 0 8 const 1");
  EXPECT_FLOAT_EQ(npc->m_pressure, 46.0f);
}

TEST_F(DialogVariablesTest, PredicatesOverPredicatesRunBothOperands) {
  // Nodes are numbered as written: and is 0, bribed 1, queue 2, not 3, no 4 and yes 5. A result of
  // 0 takes the first connection, no, and 1 takes yes. Operands are reached through preds, not
  // through connections.
  DialogTree* tree = Tree(R"(
node and 21
  preds bribed queue
  to no yes
end
node bribed 2
  var bool 0 47 const 1
  to none none
end
node queue 36
  var bool 0 38 const 1
  to none
end
node not 20
  preds bribed
  to no yes
end
node no terminal
end
node yes terminal
end
)");
  ASSERT_NE(tree, nullptr);
  // The first operand is already 0, which settles the AND and leads to no. The event 38 in the
  // queue proves that the second was evaluated all the same, so an action used as an operand keeps
  // its effect.
  streets->Set(false);
  EXPECT_EQ(tree->SkipPredicates(tree->GetNode(0), &pair), tree->GetNode(4));
  EXPECT_EQ(QueuedIds(), (std::vector<std::uint32_t>{38})) << "the second operand ran";
  EXPECT_EQ(tree->SkipPredicates(tree->GetNode(3), &pair), tree->GetNode(5));
  streets->Set(true);
  EXPECT_EQ(tree->SkipPredicates(tree->GetNode(3), &pair), tree->GetNode(4));
}

TEST_F(DialogVariablesTest, ListKindsKeepToTheSevenLists) {
  // Ids 17, 24 and 31 all mean list 5, counted from 12, 19 and 26 for the test, add and remove
  // kinds. Type 30 gives 1 when he is listed and type 31 when he is not.
  const NPC* n = npc.get();
  EXPECT_EQ(Eval(32, "list 24"), 0);  // 24 - 19: met face to face
  EXPECT_TRUE(mru->IsNPCInList(n, MRULIST_RecentlyF2FByPlayer));
  EXPECT_EQ(Eval(30, "list 17"), 1);
  EXPECT_EQ(Eval(31, "list 17"), 0);
  // Id 12 is the first list, which he was never added to, so the negated test gives 1.
  EXPECT_EQ(Eval(31, "list 12"), 1);
  EXPECT_EQ(Eval(33, "list 31"), 0);  // 31 - 26
  EXPECT_FALSE(mru->IsNPCInList(n, MRULIST_RecentlyF2FByPlayer));
  // Ids outside the lists give 0 and change nothing.
  struct Case {
    std::int32_t type;
    const char* record;
  };
  // Type 31 with id 40 is the telling one: he is in no such list, yet the answer is 0, so the
  // range is checked before the negation. Ids 11 and 18 fall one below the first list of their
  // kinds, at -1.
  const Case outside[] = {{30, "list 40"}, {31, "list 40"}, {31, "list 11"}, {32, "list 18"}, {32, "list 99"},
                          {33, "list -1"}};
  for (const Case& c : outside) EXPECT_EQ(Eval(c.type, c.record), 0) << c.type << " " << c.record;
  // The removal above left him in no list, so an entry found here would have come from one of the
  // calls with an id outside.
  for (int list = 0; list < MRULIST_Count; ++list)
    EXPECT_FALSE(mru->IsNPCInList(n, static_cast<MRUListType>(list))) << list;
  // Without the NPC the list kinds do nothing.
  pair.pSentient2 = nullptr;
  // Adding returns 0 even when it works, so the list has to be looked at to see that nothing was
  // added.
  EXPECT_EQ(Eval(32, "list 24"), 0);
  EXPECT_FALSE(mru->IsNPCInList(n, MRULIST_RecentlyF2FByPlayer));
}

TEST_F(DialogVariablesTest, ACharacterDeletedLeavesTheLists) {
  mru->AddNPCToList(npc.get(), MRULIST_WorkedWithPlayer);
  ASSERT_TRUE(mru->IsNPCInList(npc.get(), MRULIST_WorkedWithPlayer));
  // The lists outlive the character here, the reverse of the order in TearDown. Entry 0 must then
  // read null instead of keeping the old address, and a query over the pair answers 0.
  npc.reset();
  EXPECT_EQ(mru->GetList(MRULIST_WorkedWithPlayer)->Entry(0).sentientPTR.Get(), nullptr);
  EXPECT_EQ(DV::GetBooleanVariable(0, 14, &pair), 0);
}

}  // namespace
