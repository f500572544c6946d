// Dialog trees written by the project's writer and loaded back: the tables
// a loaded tree reads, the checks that refuse a damaged image (leaving it as
// it was), node types without a kind, the shuffled variations, walks that
// end at a missing connection or go round, and the loader's cache of the
// last four trees by stream.
#include "modules/dialog/dialog_tree.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/core/engine.h"
#include "engine/core/random.h"
#include "framework/core/resource_manager.h"
#include "framework/core/resource_test_support.h"
#include "modules/dialog/dialog_tree_resource_handler.h"
#include "writers/description_words.h"
#include "writers/dialog_tree_writer.h"
#include "../../engine/core/engine_fixture.h"

namespace {

using namespace TULM::Modules;
namespace W = quillmoor::writers;
namespace F = TULM::DialogTreeFormat;
using Bytes = std::vector<std::uint8_t>;

// A failed write only marks the test as failed, because EXPECT does not return; the caller then
// goes on with whatever bytes came out, possibly none.
Bytes Write(const W::DialogTreeContents& contents) {
  Bytes bytes;
  std::string error;
  EXPECT_TRUE(W::WriteDialogTree(contents, &bytes, &error)) << error;
  return bytes;
}

// Parsing and writing share one error string, so the message printed belongs to the step that
// failed. A description that does not parse is still handed to Write, and both failures show up in
// the same run.
Bytes WriteText(std::string_view text) {
  W::DialogTreeContents contents;
  std::string error;
  EXPECT_TRUE(W::ParseDialogTreeDescription(text, &contents, &error)) << error;
  return Write(contents);
}

Bytes Sample() { return WriteText(W::kSampleDialogTree); }

// The handle of the stream "in dispatch" while a test loads.
std::uint32_t g_dispatchHandle = 0;
// The stream query takes the address of a plain function, which can carry no state of its own, so
// the handle reaches it through the global above.
std::uint32_t DispatchHandle() { return g_dispatchHandle; }

// Runs a started engine with a stream query that answers for the tests and a handler over a
// counting allocator. Tests either go through Load, which exercises the handler and its cache, or
// call DialogTree::Load on raw bytes when they need the refusal's reason.
class DialogTrees : public enginetest::EngineInitTest {
 protected:
  // Each ASSERT leaves this function at the first failure, in which case the test body is not run
  // but TearDown still is; handler_ may then be null, which its reset accepts.
  void SetUp() override {
    EngineInitTest::SetUp();
    ASSERT_EQ(1, ZpRandomPluginAttach());
    ZwEngineOpenParams params{&display_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    ASSERT_EQ(1, ZwEngineStart());
    // The generator starts from the same seed before each test, so what is drawn from it does not
    // depend on which tests ran earlier.
    ZpRandomSeed(zpRANDOMDEFAULTSEED);
    query_.GetDispatchStreamHandle = &DispatchHandle;
    PXD::CResourceManager::SetStreamQuery(&query_);
    handler_ = std::make_unique<DialogTreeResourceHandler>(&alloc_);
  }
  // The load infos give back their data while the handler and its allocator still exist, and the
  // query is withdrawn only after the handler is gone. images_ and streams_ are not cleared here:
  // they go with the fixture object, after everything that read from them.
  void TearDown() override {
    for (auto& info : loaded_) info->ReleaseResourceData();
    loaded_.clear();
    handler_.reset();
    PXD::CResourceManager::SetStreamQuery(nullptr);
    g_dispatchHandle = 0;
    EngineInitTest::TearDown();
  }

  // The tree loaded through the handler as a stream section of stream
  // `handle` would be; null when refused.
  DialogTree* Load(Bytes image, std::uint32_t handle = 1) {
    // Image and stream each sit behind a unique_ptr, so their addresses stay put when a later Load
    // makes the vectors grow. The stream reads from the stored image and the info keeps a pointer
    // to the stream.
    images_.push_back(std::make_unique<Bytes>(std::move(image)));
    streams_.push_back(std::make_unique<ZwStream>(restest::MemoryStream(*images_.back())));
    auto info = std::make_unique<PXD::CResourceHandler::CResourceLoadInfo>();
    info->m_pStream = streams_.back().get();
    info->m_dataSize = static_cast<std::uint32_t>(images_.back()->size());
    // The handle is set just around LoadResource and put back to 0 at once, so a load is filed
    // under the handle its caller named and nothing outside a load sees an old one.
    g_dispatchHandle = handle;
    void* tree = handler_->LoadResource(*info);
    g_dispatchHandle = 0;
    // A refused load gives its data back here and never enters loaded_, so TearDown does not
    // release it a second time.
    if (tree == nullptr) {
      info->ReleaseResourceData();
      return nullptr;
    }
    // Release waits for TearDown, so a test can load several trees and go on using the earlier
    // pointers.
    loaded_.push_back(std::move(info));
    return static_cast<DialogTree*>(tree);
  }

  // Members are destroyed in reverse order of declaration, so alloc_ and query_ outlive handler_,
  // and the images outlive the streams over them. Keep that order when adding a field.
  int display_ = 0;
  restest::CountingAllocator alloc_;
  PXD::ResourceStreamQuery query_{};
  std::unique_ptr<DialogTreeResourceHandler> handler_;
  std::vector<std::unique_ptr<Bytes>> images_;
  std::vector<std::unique_ptr<ZwStream>> streams_;
  std::vector<std::unique_ptr<PXD::CResourceHandler::CResourceLoadInfo>> loaded_;
};

// The expected numbers and texts belong to the writer's sample description; a change to that text
// has to be followed here and in the tests that damage or walk the sample by node index.
TEST_F(DialogTrees, TheSampleLoadsWithEveryTableInPlace) {
  DialogTree* tree = Load(Sample());
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->m_numNodes.get(), 13);
  EXPECT_EQ(tree->m_voiceProfile.get(), 0x2Au);
  const DialogNode* start = tree->GetNode(0);
  EXPECT_TRUE(start->IsPredicate());
  EXPECT_EQ(start->GetNodeAtIndex(1), tree->GetNode(9));
  EXPECT_EQ(start->GetNodeAtIndex(2), nullptr) << "no third connection";
  EXPECT_EQ(start->GetNodeAtIndex(-1), nullptr);
  EXPECT_TRUE(tree->GetNode(1)->IsVoiceOver());
  EXPECT_FALSE(tree->GetNode(1)->IsPlayerVoiceOver());
  EXPECT_TRUE(tree->GetNode(6)->IsPlayerVoiceOver());
  EXPECT_TRUE(tree->GetNode(8)->IsTerminal());
  // Thirteen nodes take the indexes 0 to 12, so 13 is the first one past the end.
  EXPECT_EQ(tree->GetNode(13), nullptr);

  EXPECT_STREQ(tree->GetHudText(1), "Walk away");
  EXPECT_EQ(tree->GetHudText(2), nullptr);
  EXPECT_EQ(tree->GetHudText(-1), nullptr);
  EXPECT_STREQ(tree->GetSubtitleText(4), "For you, anything.");
  ASSERT_NE(tree->GetAudioAssetGuid(1), nullptr);
  EXPECT_STREQ(tree->GetAudioAssetGuid(1)->szString(), "shop_bribed");
  EXPECT_EQ(tree->GetAudioAssetGuid(2), nullptr);
  TULM::Common::guid128_t face{};
  ASSERT_TRUE(W::ParseDescriptionGuid("{0D000002-0000-0000-0000-000000000001}", &face));
  EXPECT_EQ(tree->GetFaceAssetGuid(0)->Guid(), face);

  // Body actions by matrix row and column; -1 names the first body asset,
  // and a row or column outside the matrix reads body action 0.
  struct BodyCase {
    std::int32_t row, column;
    const char* asset;
  };
  // Row 1, column 0 holds body action 1, which names shop_wave. Row 5 and column 9 lie outside the
  // matrix, so both fall back to body action 0 and give shop_idle.
  const BodyCase bodies[] = {{0, 0, "shop_idle"}, {0, 1, "shop_wave"}, {0, 2, "shop_idle"},
                             {1, 0, "shop_wave"}, {5, 0, "shop_idle"}, {0, 9, "shop_idle"}};
  for (const BodyCase& c : bodies)
    EXPECT_STREQ(tree->GetBodyAssetName(c.row, c.column), c.asset) << c.row << ", " << c.column;
  EXPECT_EQ(tree->GetBodyVariation(-1, 0), nullptr);
  ASSERT_NE(tree->GetBodyVariation(0, 0), nullptr);
  EXPECT_EQ(tree->GetBodyVariation(0, 0)->m_cameraFlags.get(), 1u);
  // The std::string on the right makes this a comparison of text; two char pointers would be
  // compared by address.
  EXPECT_EQ(tree->GetBodyAssetNameFromVariation(-1), std::string("shop_idle"));
  EXPECT_EQ(tree->GetBodyAssetNameFromVariation(2), nullptr);

  // Choices: a record's countdown, or 5 s without one.
  EXPECT_EQ(tree->GetNode(2)->GetCountdownTimerValue(), 8.0f);
  EXPECT_TRUE(tree->GetNode(2)->IsTimerValueValid());
  // The 5 s default is a usable number but not a valid timer, so a caller has to ask
  // IsTimerValueValid to tell it from a recorded countdown of 5.
  EXPECT_EQ(tree->GetNode(12)->GetCountdownTimerValue(), 5.0f);
  EXPECT_FALSE(tree->GetNode(12)->IsTimerValueValid());
}

// Unlike a choice without a record, which reads 5, a recorded -1 comes back as it stands. Validity
// therefore depends on the value too, not just on the record being there.
TEST_F(DialogTrees, ACountdownOfMinusOneIsNoTimer) {
  W::DialogTreeContents contents;
  std::string error;
  ASSERT_TRUE(W::ParseDialogTreeDescription("node ask input\n timer -1\n prompts 0 0\nend\n", &contents, &error));
  DialogTree* tree = Load(Write(contents));
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->GetNode(0)->GetCountdownTimerValue(), -1.0f);
  EXPECT_FALSE(tree->GetNode(0)->IsTimerValueValid());
}

// Each case damages a fresh copy of the sample in one place and calls DialogTree::Load directly,
// since the handler would return only null and not the reason.
TEST_F(DialogTrees, DamagedTreesAreRefusedWithTheirReasonAndLeftAsTheyWere) {
  const Bytes sample = Sample();
  // Nodes follow the header back to back at 20 bytes each, so node 7 starts 140 bytes after the
  // header.
  const auto node = [](Bytes& b, int i) { return reinterpret_cast<DialogNode*>(b.data() + F::kHeaderSize) + i; };
  const auto tree = [](Bytes& b) { return reinterpret_cast<DialogTree*>(b.data()); };
  // A payload offset counts from its own node, not from the image start, so the node's position
  // has to be added to reach the record.
  const auto record = [&](Bytes& b, int i) { return b.data() + F::kHeaderSize + 20 * i + node(b, i)->m_payload.StoredOffset(); };
  struct Case {
    const char* what;
    std::function<void(Bytes&)> damage;
    const char* reason;
  };
  // The reason is only a part of the expected message, enough to prove that the intended check
  // refused the image and not another one that happened to trip first.
  const Case cases[] = {
      {"another version", [&](Bytes& b) { tree(b)->m_version = 3; }, "version 3, not 2"},
      {"a short header", [](Bytes& b) { b.resize(40); }, "outside the image"},
      {"a negative node count", [&](Bytes& b) { tree(b)->m_numNodes = -1; }, "-1 nodes"},
      {"more nodes than bytes", [&](Bytes& b) { tree(b)->m_numNodes = 1000; }, "do not fit"},
      {"connections past the end",
       [&](Bytes& b) { node(b, 0)->m_ppNodesConnectedTo.SetStoredOffset(static_cast<std::uint32_t>(b.size())); },
       "outside the image"},
      {"a connection into the middle of a node",
       [&](Bytes& b) {
         // Node 0 starts right after the header, so its table offset is added to the header size
         // alone. Moving the first entry by 4 keeps it inside the image but lands it within a
         // 20-byte node, so a plain bounds check would let it through.
         auto* entries = reinterpret_cast<ImageRef<DialogNode>*>(b.data() + F::kHeaderSize +
                                                                  node(b, 0)->m_ppNodesConnectedTo.StoredOffset());
         entries[0].SetStoredOffset(entries[0].StoredOffset() + 4);
       },
       "is no node"},
      {"two nodes sharing a voice-over table",
       [&](Bytes& b) {
         // Node 9 lies 8 nodes, or 160 bytes, after node 1. As payload offsets count from the
         // node, an offset of 400 in node 1 and of 240 in node 9 reach the same table.
         node(b, 9)->m_payload.SetStoredOffset(node(b, 1)->m_payload.StoredOffset() - 8 * 20);
       },
       "share"},
      {"a switch's cases past the end",
       [&](Bytes& b) { reinterpret_cast<DialogPredSwitch*>(record(b, 7))->numCases = 1000; }, "run past"},
      {"a negative switch case count",
       [&](Bytes& b) { reinterpret_cast<DialogPredSwitch*>(record(b, 7))->numCases = -2; }, "run past"},
      {"an operand that is no predicate",
       [&](Bytes& b) {
         // An operand's offset counts from the record that holds it, hence the subtraction of the
         // record's position. The target is node 1, a voice-over: a real node at a proper
         // boundary, so only the check of its kind can refuse it. The arithmetic is unsigned, so a
         // target that lies before the record is stored as a wrapped 32-bit offset.
         auto* preds = reinterpret_cast<DialogPredTwoPreds*>(record(b, 3));
         const std::uint32_t at = static_cast<std::uint32_t>(record(b, 3) - b.data());
         preds->pPred1.SetStoredOffset(F::kHeaderSize + 20 * 1 - at);
       },
       "no predicate node"},
      {"a misaligned voice-over table",
       [&](Bytes& b) { node(b, 1)->m_payload.SetStoredOffset(node(b, 1)->m_payload.StoredOffset() + 2); },
       "not aligned"},
      {"a text that runs off the end",
       [&](Bytes& b) {
         // The last byte is made non-zero and the first text is pointed at it, so the text starts
         // inside the image but has no terminator before the end.
         b.back() = 'x';
         auto* table = reinterpret_cast<ImageRef<char>*>(b.data() + tree(b)->m_hudText.StoredOffset());
         table[0].SetStoredOffset(static_cast<std::uint32_t>(b.size() - 1));
       },
       "does not end inside"},
      {"a negative body action",
       [&](Bytes& b) {
         // The matrix sits 20 bytes into the tree and its offset counts from there, so a stored
         // 300 means byte 320 of the image. The offset of the variations then counts from the
         // table itself.
         const std::uint32_t tables = 20 + tree(b)->m_bodyactionMatrix.m_pTables.StoredOffset();
         auto* table = reinterpret_cast<VariationTable*>(b.data() + tables);
         reinterpret_cast<Variation*>(b.data() + tables + table->m_pVariations.StoredOffset())->nIndex = -3;
       },
       "names body action -3"},
      {"a body action past the records",
       [&](Bytes& b) {
         // The same path as above to the first variation of the first table, this time with an
         // index too high instead of below zero.
         const std::uint32_t tables = 20 + tree(b)->m_bodyactionMatrix.m_pTables.StoredOffset();
         auto* table = reinterpret_cast<VariationTable*>(b.data() + tables);
         reinterpret_cast<Variation*>(b.data() + tables + table->m_pVariations.StoredOffset())->nIndex = 100000;
       },
       "body actions"},
  };
  for (const Case& c : cases) {
    Bytes damaged = sample;
    c.damage(damaged);
    // The copy is taken after the damage, so the last comparison catches bytes changed by Load
    // itself, such as offsets already turned into pointers when a later check refuses the image.
    const Bytes before = damaged;
    ImageView image(damaged.data(), damaged.size());
    EXPECT_EQ(DialogTree::Load(image), nullptr) << c.what;
    EXPECT_NE(std::string(image.Error()).find(c.reason), std::string::npos) << c.what << ": " << image.Error();
    EXPECT_EQ(damaged, before) << c.what << ": a refused image is left as it was";
  }
}

// A type without a kind counts as a predicate that evaluates to 0, and 0 selects the first
// connection. The second connection is there so that a wrong choice would show as another node and
// not as null.
TEST_F(DialogTrees, NodeTypesWithoutAKindFollowTheirFirstConnection) {
  for (const std::int32_t type : {0, 27, 45, 1000, -4}) {
    W::DialogTreeContents contents;
    contents.nodes.resize(3);
    contents.nodes[0].name = "odd";
    contents.nodes[0].type = type;
    contents.nodes[0].connections = {"first", "second"};
    contents.nodes[1].name = "first";
    contents.nodes[2].name = "second";
    // All five loads use the default handle 1; each round looks only at the tree it has just
    // received.
    DialogTree* tree = Load(Write(contents));
    ASSERT_NE(tree, nullptr) << type;
    DialogNode* odd = tree->GetNode(0);
    EXPECT_TRUE(odd->IsPredicate()) << type;
    EXPECT_EQ(tree->EvaluatePredicate(odd, nullptr), 0) << type;
    EXPECT_EQ(tree->GetNextNode(odd, nullptr), tree->GetNode(1)) << type;
    EXPECT_EQ(tree->SkipPredicates(odd, nullptr), tree->GetNode(1)) << type;
  }
}

TEST_F(DialogTrees, VariationsPlayOnceEachBeforeARoundRepeats) {
  // The history has 16 bits, so the counts cover no line, a single line, a round that leaves bits
  // unused, one that fills them exactly, and one with lines beyond them.
  for (const int count : {0, 1, 3, 16, 20}) {
    W::DialogTreeContents contents;
    contents.nodes.resize(1);
    contents.nodes[0].name = "line";
    contents.nodes[0].type = F::kVoiceOverNode;
    contents.nodes[0].lines.resize(static_cast<std::size_t>(count));
    DialogTree* tree = Load(Write(contents));
    ASSERT_NE(tree, nullptr);
    VoiceOverVariationTable* table = tree->GetNode(0)->Variations();
    ASSERT_NE(table, nullptr);
    // An empty table answers 0, which is no index into it, so the range check below could not hold
    // for this count.
    if (count == 0) {
      EXPECT_EQ(table->GetNextShuffledVoiceover(), 0);
      continue;
    }
    // Rounds of the first sixteen: within one, none of them twice; past the
    // sixteenth any line may come again.
    const int tracked = count < 16 ? count : 16;
    std::set<int> round;
    std::set<int> seen;
    int rounds = 0;
    // Forty picks per line leave room for many rounds: with 3 lines, 120 picks make 40 rounds of
    // three.
    for (int pick = 0; pick < 40 * count; ++pick) {
      // The history is read before the pick because a full one is what starts a new round;
      // afterwards it already holds the new pick.
      const std::uint16_t before = table->m_variationHistory.get();
      const int v = table->GetNextShuffledVoiceover();
      ASSERT_GE(v, 0);
      ASSERT_LT(v, count);
      seen.insert(v);
      // With 3 lines the full history is 7, with 16 or more it is 65535. The pick that finds it
      // full is the first of the next round, so the set is emptied before that pick is entered.
      if (before == ((1u << tracked) - 1u)) {
        round.clear();
        ++rounds;
      }
      // With 20 lines, 16 to 19 have no bit in the history and may repeat within a round, so they
      // are kept out of the check.
      if (v < 16) {
        EXPECT_EQ(round.count(v), 0u) << count << " lines: " << v << " twice in a round";
        round.insert(v);
      }
    }
    EXPECT_EQ(static_cast<int>(seen.size()), count) << "every line comes";
    EXPECT_GT(rounds, 1) << count;
    table->ClearShuffleState();
    EXPECT_EQ(table->m_variationHistory.get(), 0u);
  }
}

// Three picks from the three columns of row 0 have to use each column once, which the two sets
// show whatever order the shuffle takes.
TEST_F(DialogTrees, TheBodyActionRowsShuffleTheirColumns) {
  DialogTree* tree = Load(Sample());
  ASSERT_NE(tree, nullptr);
  VariationMatrix& m = tree->m_bodyactionMatrix;
  std::set<std::int32_t> picked;
  std::set<std::uint16_t> columns;
  for (int i = 0; i < 3; ++i) {
    // 99 is no column of this row, so a call that failed to write the column would show in the set
    // compared below.
    std::uint16_t column = 99;
    const std::int32_t action = m.GetShuffledVariationFromTable(0, column);
    EXPECT_EQ(m.GetVariationFromTable(0, column), action) << "the column names the pick";
    picked.insert(action);
    columns.insert(column);
  }
  EXPECT_EQ(picked, (std::set<std::int32_t>{0, 1, 2}));
  EXPECT_EQ(columns, (std::set<std::uint16_t>{0, 1, 2}));
  std::uint16_t column = 7;
  EXPECT_EQ(m.GetShuffledVariationFromTable(2, column), 0) << "a row outside the matrix";
  EXPECT_EQ(m.GetShuffledVariationFromTable(-1, column), 0);
  EXPECT_EQ(m.GetVariationFromTable(1, 0), 1);
}

TEST_F(DialogTrees, WalksStopAtMissingConnectionsAndGoRoundNoMoreThanTheNodes) {
  DialogTree* sample = Load(Sample());
  ASSERT_NE(sample, nullptr);
  // No characters: the bribe test reads 0 and the walk greets.
  EXPECT_EQ(sample->SkipPredicates(sample->GetNode(0), nullptr), sample->GetNode(1));
  EXPECT_EQ(sample->GetNextVoiceOverNode(sample->GetNode(1), nullptr), sample->GetNode(2));
  EXPECT_EQ(sample->SkipPredicates(sample->GetNode(8), nullptr), sample->GetNode(8)) << "an end stays";

  // The nodes are numbered in the order written, from loop as 0 to end as 5. loop and round lead
  // to each other, pick selects a connection it does not have, and self and not are operands of
  // each other.
  const char* text = R"(
node loop 27
  to round
end
node round 27
  to loop
end
node pick 26
  switch int 0 0
  case 0 7
  default 0
  to end end
end
node self 21
  preds self not
  to end end
end
node not 20
  preds self
  to end end
end
node end terminal
end
)";
  // A handle of its own files this tree beside the sample instead of under the same stream.
  DialogTree* tree = Load(WriteText(text), 2);
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->SkipPredicates(tree->GetNode(0), nullptr), nullptr) << "predicates that go round";
  // The integer variable reads 0, which matches the case giving 7. Evaluation returns that 7
  // unchanged; it is the step to the next node that finds just two connections and gives null.
  EXPECT_EQ(tree->EvaluatePredicate(tree->GetNode(2), nullptr), 7);
  EXPECT_EQ(tree->GetNextNode(tree->GetNode(2), nullptr), nullptr) << "connection 7 of two";
  // No particular answer is required for operands that form a ring, only that evaluation comes
  // back with a truth value.
  const std::int32_t r = tree->EvaluatePredicate(tree->GetNode(3), nullptr);
  EXPECT_TRUE(r == 0 || r == 1) << "operands that name each other end";
}

TEST_F(DialogTrees, TheLoaderKeepsTheLastFourTreesByStreamAndNeverARefusedOne) {
  // Indexed by handle, so slot 0 stays unused.
  DialogTree* trees[6] = {};
  for (std::uint32_t handle = 1; handle <= 5; ++handle) {
    trees[handle] = Load(Sample(), handle);
    ASSERT_NE(trees[handle], nullptr);
  }
  EXPECT_EQ(handler_->GetDialogTree(1), nullptr) << "the first left the cache";
  for (std::uint32_t handle = 2; handle <= 5; ++handle) EXPECT_EQ(handler_->GetDialogTree(handle), trees[handle]);
  EXPECT_EQ(handler_->GetDialogTree(99), nullptr);
  // The version is lowered to 1 so that the handler refuses a tree that would otherwise load. It
  // comes under a new handle with the cache full, when handle 2 is the oldest entry and the next
  // to leave.
  Bytes old = Sample();
  reinterpret_cast<DialogTree*>(old.data())->m_version = 1;
  EXPECT_EQ(Load(old, 6), nullptr);
  EXPECT_EQ(handler_->GetDialogTree(6), nullptr);
  EXPECT_EQ(handler_->GetDialogTree(2), trees[2]) << "a refused tree evicts nothing";
  EXPECT_EQ(handler_->m_fifoCache.Size(), 4);
}

}  // namespace
