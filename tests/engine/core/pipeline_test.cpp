// Render pipelines: building from node definitions, locking, editing and
// unlocking with their errors, the cluster dependency analysis and its slots,
// a super block that moves, execution and packets, the radix exchange sort,
// the render-state defaults and the immediate-mode pipelines.
#include <algorithm>
#include <cstring>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "engine/core/core_modules.h"
#include "engine/core/im3d.h"
#include "engine/core/pipeline.h"
#include "engine/core/pipeline_heap.h"
#include "engine_fixture.h"

namespace enginetest {
namespace {

// Writes a no-error record straight into the error module's part of the engine instance, so an
// engine must exist when this runs. Tests call it just before the calls they check, so that a
// later ErrorCode() reports what those calls recorded and not an earlier failure.
void ClearError() {
  auto* record = reinterpret_cast<ZwErrorRecord*>(reinterpret_cast<char*>(ZwEngineInstance) +
                                                  ZwEngineGetPluginOffset(zwID_ERRORMODULE));
  *record = ZwErrorRecord{0, E_ZW_NOERROR};
}

// Log shared by the callbacks below. They are plain function pointers and cannot carry a fixture,
// so the log lives at namespace scope. Destroying a pipeline in TearDown also appends to it, so
// SetUp empties it, and tests clear it again before a sequence they compare.
std::vector<std::string> calls;

// Declared ahead because TestNode::Def takes its address, while the definition needs state
// declared further down.
std::int32_t Body(ZxPipelineNode* node, const ZxPipelineNodeParam* param);
// Fails when the node's name contains "!init". The markers in the names do not overlap: "B!pinit"
// does not contain "!init", so it passes here and fails in PipelineNodeInit. The call is logged
// before the result is decided, so failed calls appear in the log too.
std::int32_t NodeInit(ZxNodeDefinition* def) {
  calls.push_back(std::string("init ") + def->name);
  return std::strstr(def->name, "!init") == nullptr;
}
void NodeTerm(ZxNodeDefinition* def) { calls.push_back(std::string("term ") + def->name); }
std::int32_t PipelineNodeInit(ZxPipelineNode* node) {
  calls.push_back(std::string("pinit ") + node->nodeDef->name);
  return std::strstr(node->nodeDef->name, "!pinit") == nullptr;
}
void PipelineNodeTerm(ZxPipelineNode* node) { calls.push_back(std::string("pterm ") + node->nodeDef->name); }
// Runs once the nodes are initialised. A name containing "!config" makes it fail, which tests the
// undoing of a pipeline whose nodes have all been set up.
std::int32_t Config(ZxPipelineNode* node, ZxPipeline*) {
  calls.push_back(std::string("config ") + node->nodeDef->name);
  return std::strstr(node->nodeDef->name, "!config") == nullptr;
}

// A node definition and the storage its declarations point into.
struct TestNode {
  std::string name;
  std::vector<ZxClusterRef> coi;
  std::vector<ZxClusterValidityReq> reqs;
  // Outer index is the output, inner index the cluster of interest. Cluster() appends one entry to
  // each inner vector, so each stays as long as coi and reqs.
  std::deque<std::vector<ZxClusterValid>> valid;  // per output, per cluster of interest
  std::vector<ZxOutputSpec> outputs;
  ZxNodeDefinition def{};

  // The number of outputs is fixed here, before any Cluster() call, because Cluster() adds a
  // validity for the outputs that already exist. The parameter others is the validity an output
  // gives to clusters the node does not name.
  TestNode(std::string n, std::uint32_t numOutputs, ZxClusterValid others = zxCLVALID_NOCHANGE) : name(std::move(n)) {
    for (std::uint32_t j = 0; j < numOutputs; ++j) {
      valid.emplace_back();
      outputs.push_back(ZxOutputSpec{"out", nullptr, others});
    }
  }

  // A cluster of interest with its requirement and its validity at each output.
  TestNode& Cluster(ZxClusterDefinition* c, ZxClusterValidityReq req, std::vector<ZxClusterValid> atOutputs = {},
                    ZxClusterForcePresent force = zxCLALLOWABSENT) {
    coi.push_back(ZxClusterRef{c, force, 0});
    reqs.push_back(req);
    for (std::size_t j = 0; j < valid.size(); ++j) {
      valid[j].push_back(j < atOutputs.size() ? atOutputs[j] : zxCLVALID_NOCHANGE);
    }
    return *this;
  }

  // Fills the definition anew on each call, since adding clusters may have moved the vectors'
  // storage. Calling it again is harmless for the pointers, but it also resets the methods and the
  // private size: Def() after Def(16) leaves a size of 0. InputPipesCnt is not touched.
  ZxNodeDefinition* Def(std::uint32_t privateSize = 0) {
    // Done here and not in the constructor because the inner vectors are still empty there and
    // reallocate as clusters are added.
    for (std::size_t j = 0; j < outputs.size(); ++j) outputs[j].outputClusters = valid[j].data();
    def.name = name.c_str();
    def.nodeMethods = ZxNodeMethods{&Body, &NodeInit, &NodeTerm, &PipelineNodeInit, &PipelineNodeTerm, &Config,
                                    nullptr};
    def.io = ZxIoSpec{static_cast<std::uint32_t>(coi.size()), coi.data(), reqs.data(),
                      static_cast<std::uint32_t>(outputs.size()), outputs.data()};
    def.pipelineNodePrivateDataSize = privateSize;
    def.editable = zxNODEDEFCONST;
    return &def;
  }
};

// The pipeline that Body walks. Outputs are indexes into a pipeline's node array, so a node alone
// is not enough to find its successors. PipelineTest::Unlock sets it, so the pipeline unlocked
// last is the one to execute.
ZxPipeline* executing = nullptr;
void* seenData = nullptr;
ZxHeap* seenHeap = nullptr;
// Makes Body return 0 once its outputs have been run. The first node to fail is then the end of
// the first path, and the zero travels back through its callers.
bool bodyFails = false;

// Calls on through every connected output.
std::int32_t Body(ZxPipelineNode* node, const ZxPipelineNodeParam* param) {
  calls.push_back(std::string("body ") + node->nodeDef->name);
  seenData = param->dataParam;
  seenHeap = param->heap;
  for (std::uint32_t j = 0; j < node->numOutputs; ++j) {
    ZxPipelineNode* next = &executing->nodes[node->outputs[j]];
    if (node->outputs[j] != zxNOOUTPUT && !next->nodeDef->nodeMethods.nodeBody(next, param)) return 0;
  }
  return bodyFails ? 0 : 1;
}

// Names in array order, which after an unlock is the sorted order and not the order of adding.
std::vector<std::string> NodeNames(const ZxPipeline* p) {
  std::vector<std::string> names;
  for (std::uint32_t i = 0; i < p->numNodes; ++i) names.push_back(p->nodes[i].nodeDef->name);
  return names;
}

// The range is half open: an address one past the end is outside. For nullptr the answer is false,
// so callers allow null separately where a field may be empty.
bool InBlock(const ZxPipeline* p, const void* q) {
  const auto* b = static_cast<const std::uint8_t*>(p->superBlock);
  const auto* x = static_cast<const std::uint8_t*>(q);
  return x >= b && x < b + p->superBlockSize;
}

// Every run-time pointer of an unlocked pipeline lies inside its block, and
// the tables agree with each other.
void ExpectConsistent(const ZxPipeline* p) {
  ASSERT_FALSE(p->locked);
  // The node array comes first in the block, so both pointers must be equal after the block has
  // been resized or moved.
  EXPECT_EQ(p->nodes, p->superBlock);
  ASSERT_TRUE(InBlock(p, p->embeddedPacket));
  EXPECT_EQ(p, p->embeddedPacket->pipeline);
  EXPECT_EQ(p->packetNumClusterSlots, p->embeddedPacket->numClusters);
  if (p->numInputRequirements > 0) {
    EXPECT_TRUE(InBlock(p, p->inputRequirements));
  }
  for (std::uint32_t i = 0; i < p->numNodes; ++i) {
    const ZxPipelineNode& n = p->nodes[i];
    SCOPED_TRACE(n.nodeDef->name);
    // The sort data belongs to the locked layout; an unlocked node must not keep a pointer to it.
    EXPECT_EQ(nullptr, n.topSortData);
    EXPECT_TRUE(n.numOutputs > 0 ? InBlock(p, n.outputs) : n.outputs == nullptr);
    EXPECT_TRUE(InBlock(p, n.slotsContinue));
    EXPECT_TRUE(n.nodeDef->pipelineNodePrivateDataSize == 0 || InBlock(p, n.privateData));
    // A null entry is allowed: it marks a slot that has no cluster at this node.
    for (std::uint32_t s = 0; s < p->packetNumClusterSlots; ++s) {
      EXPECT_TRUE(n.slotClusterRefs[s] == nullptr || InBlock(p, n.slotClusterRefs[s]));
    }
    // Checks the two tables against each other. Cluster of interest k leads to a slot, and that
    // slot's reference must lead back to the same cluster definition. A cluster that was removed
    // from the node has zxNOSLOT and no reference to follow.
    for (std::uint32_t k = 0; k < n.nodeDef->io.numClustersOfInterest; ++k) {
      const std::uint32_t slot = n.inputToClusterSlot[k];
      if (slot == zxNOSLOT) continue;
      ASSERT_LT(slot, p->packetNumClusterSlots);
      EXPECT_EQ(n.nodeDef->io.clustersOfInterest[k].clusterDef, n.slotClusterRefs[slot]->clusterRef);
    }
  }
}

class PipelineTest : public EngineStartedTest {
 protected:
  // The base class runs first because ClearError writes into the engine instance that it brings
  // up.
  void SetUp() override {
    EngineStartedTest::SetUp();
    calls.clear();
    bodyFails = false;
    ClearError();
  }
  // Pipelines go before the engine that owns their memory is taken down. The definitions in nodes_
  // are still alive here, which the termination callbacks need to read the names. An ASSERT that
  // ends a test early still leads here, so moveOnRealloc does not stay on.
  void TearDown() override {
    for (ZxPipeline* p : made_) _zxPipelineDestroy(p);
    Memory().moveOnRealloc = false;
    EngineStartedTest::TearDown();
  }

  // Registers the pipeline for TearDown before locking it. A test that destroys one itself must
  // take it out of made_, or it would be destroyed twice.
  ZxPipeline* Locked() {
    ZxPipeline* p = ZxPipelineCreate();
    made_.push_back(p);
    EXPECT_EQ(p, ZxPipelineLock(p));
    return p;
  }

  // Sets executing even when the unlock fails; this has no effect until something is executed, and
  // a repaired pipeline comes through here again.
  ZxPipeline* Unlock(ZxPipeline* p) {
    ZxPipeline* r = ZxLockedPipeUnlock(p);
    executing = p;
    return r;
  }

  static std::uint32_t ErrorCode() { return CurrentError().code; }

  // Definitions outlive the pipelines that use them.
  TestNode& Node(std::string name, std::uint32_t numOutputs, ZxClusterValid others = zxCLVALID_NOCHANGE) {
    return nodes_.emplace_back(std::move(name), numOutputs, others);
  }

  std::deque<TestNode> nodes_;
  std::vector<ZxPipeline*> made_;
  // The third value of each is the creation attributes, which must turn up in the pipeline's own
  // cluster record: 0x11 for P.
  ZxClusterDefinition P{"P", 12, 0x11, ""}, Q{"Q", 8, 0x22, ""}, R{"R", 4, 0x33, ""};
};

TEST_F(PipelineTest, BuildUnlockExecuteAndRelock) {
  ZxPipeline* fresh = ZxPipelineCreate();
  made_.push_back(fresh);
  // A new pipeline starts unlocked and without a block; the first lock provides one.
  EXPECT_EQ(0, fresh->locked);
  EXPECT_EQ(0u, fresh->numNodes);
  EXPECT_EQ(nullptr, fresh->superBlock);

  TestNode &a = Node("A", 1), &b = Node("B", 1), &c = Node("C", 0);
  ZxPipeline* p = Locked();
  EXPECT_EQ(1, p->locked);
  // The locked block has one fixed size whatever the pipeline holds, which leaves room for
  // editing. Unlocking shrinks it to what the nodes need.
  EXPECT_EQ(_zxPipelineLockedSize(), p->superBlockSize);
  // Starts at a value that is not a valid result, so the 0 checked below must have been written by
  // the call.
  std::uint32_t first = 99;
  ASSERT_EQ(p, ZxLockedPipeAddFragment(p, &first, a.Def(8), b.Def(), c.Def(), nullptr));
  EXPECT_EQ(0u, first);
  ASSERT_EQ(3u, p->numNodes);
  // A fragment is a chain: output 0 of each node is joined to the node after it.
  EXPECT_EQ(1u, p->nodes[0].outputs[0]);
  EXPECT_EQ(2u, p->nodes[1].outputs[0]);

  calls.clear();
  ASSERT_EQ(p, Unlock(p));
  EXPECT_EQ(0, p->locked);
  EXPECT_LT(p->superBlockSize, _zxPipelineLockedSize());
  ExpectConsistent(p);
  // Initialisation runs from the last node to the first, then configuration.
  EXPECT_EQ((std::vector<std::string>{"init C", "pinit C", "init B", "pinit B", "init A", "pinit A", "config C",
                                      "config B", "config A"}),
            calls);
  // Counts the nodes in unlocked pipelines that use the definition, here one.
  EXPECT_EQ(1, a.def.InputPipesCnt);

  calls.clear();
  int data = 0;
  EXPECT_EQ(p, ZxPipelineExecute(p, &data, 1));
  EXPECT_EQ((std::vector<std::string>{"body A", "body B", "body C"}), calls);
  EXPECT_EQ(&data, seenData);
  EXPECT_EQ(ZxHeapGetGlobalHeap(), seenHeap);
  // C is the first to return 0; B and A pass it on, and the execution reports it as nullptr.
  bodyFails = true;
  EXPECT_EQ(nullptr, ZxPipelineExecute(p, &data, 0));

  calls.clear();
  // Both locks come before the log is compared, so a second lock that terminated anything again
  // would show up as extra entries.
  ASSERT_EQ(p, ZxPipelineLock(p));
  EXPECT_EQ(p, ZxPipelineLock(p)) << "locking a locked pipeline does nothing";
  EXPECT_EQ((std::vector<std::string>{"pterm A", "term A", "pterm B", "term B", "pterm C", "term C"}), calls);
  EXPECT_EQ(nullptr, ZxPipelineExecute(p, &data, 0)) << "a locked pipeline does not execute";
  EXPECT_EQ(1u, p->nodes[0].outputs[0]) << "connections survive the unlocked layout";
  EXPECT_EQ(2u, p->nodes[1].outputs[0]);
  EXPECT_EQ(E_ZW_NOERROR, ErrorCode());
}

TEST_F(PipelineTest, SharedDefinitionIsInitialisedOnceAndTerminatedWithItsLastNode) {
  TestNode &a = Node("A", 1), &b = Node("B", 1);
  ZxPipeline* p1 = Locked();
  ZxPipeline* p2 = Locked();
  // B stands twice in p1 and once in p2, which gives the count of 3 below while "init B" is logged
  // a single time.
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p1, nullptr, a.Def(), b.Def(), b.Def(), nullptr));
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p2, nullptr, b.Def(), nullptr));
  ASSERT_NE(nullptr, Unlock(p1));
  ASSERT_NE(nullptr, Unlock(p2));
  EXPECT_EQ(3, b.def.InputPipesCnt);
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "init B"));
  calls.clear();
  // Takes away p1's two uses of B, 3 - 2 = 1, so the definition must stay initialised for p2.
  _zxPipelineDestroy(p1);
  // p1 was made first and so is the first element; removing it keeps TearDown from destroying it
  // again.
  made_.erase(made_.begin());
  EXPECT_EQ(0, std::count(calls.begin(), calls.end(), "term B"));
  EXPECT_EQ(1, b.def.InputPipesCnt);
  _zxPipelineDestroy(p2);
  made_.clear();
  EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "term B"));
  EXPECT_EQ(0, b.def.InputPipesCnt);
}

TEST_F(PipelineTest, FindingNodesAndOutputs) {
  TestNode &a = Node("A", 2), &b = Node("B", 0), &c = Node("C", 0);
  ZxPipeline* p = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, nullptr, a.Def(), b.Def(), nullptr));
  std::uint32_t ci = 0;
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, &ci, c.Def(), nullptr));
  // The second call's nodes follow the two already there, so its first index is 2 and not 0.
  EXPECT_EQ(2u, ci);
  // Preset to neither a valid index nor -1, so each check shows that the search wrote the result,
  // also when it finds nothing.
  std::int32_t index = 7;
  EXPECT_EQ(&p->nodes[1], ZxPipelineFindNodeByName(p, "B", nullptr, &index));
  EXPECT_EQ(1, index);
  EXPECT_EQ(nullptr, ZxPipelineFindNodeByName(p, "b", nullptr, &index)) << "names compare case-sensitively";
  EXPECT_EQ(-1, index);
  // Node 2 is the last one, so nothing is left to search. Starting after node 0 finds it.
  EXPECT_EQ(nullptr, ZxPipelineFindNodeByName(p, "C", &p->nodes[2], &index)) << "the search starts after startNode";
  EXPECT_EQ(-1, index);
  EXPECT_EQ(&p->nodes[2], ZxPipelineFindNodeByName(p, "C", &p->nodes[0], &index));

  EXPECT_EQ(&p->nodes[0].outputs[1], ZxPipelineNodeFindOutputByIndex(&p->nodes[0], 1));
  EXPECT_EQ(nullptr, ZxPipelineNodeFindOutputByIndex(&p->nodes[0], 2));
  EXPECT_EQ(nullptr, ZxPipelineNodeFindOutputByIndex(&p->nodes[1], 0));
  EXPECT_EQ(nullptr, ZxPipelineNodeFindOutputByIndex(nullptr, 0));
  EXPECT_EQ(nullptr, ZxPipelineNodeFindInput(nullptr));

  // Paths: connected once, only to this pipeline's nodes, only while locked.
  std::uint32_t* out = ZxPipelineNodeFindOutputByIndex(&p->nodes[0], 1);
  // The fragment already joined A's output 0 to B, and a connected output is not redirected.
  EXPECT_EQ(nullptr, ZxLockedPipeAddPath(p, ZxPipelineNodeFindOutputByIndex(&p->nodes[0], 0), &p->nodes[2]));
  // The target is a real node but lies in another pipeline, where its index would mean something
  // else.
  ZxPipeline* other = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(other, nullptr, c.Def(), nullptr));
  EXPECT_EQ(nullptr, ZxLockedPipeAddPath(p, out, &other->nodes[0]));
  EXPECT_EQ(nullptr, ZxLockedPipeAddPath(p, &p->nodes[1].outputs[0], &p->nodes[2])) << "B has no outputs";
  EXPECT_EQ(nullptr, ZxLockedPipeAddPath(p, &p->nodes[0].outputs[2], &p->nodes[2])) << "A has two";
  EXPECT_EQ(p, ZxLockedPipeAddPath(p, out, &p->nodes[2]));
  EXPECT_EQ(2u, *out);
  ASSERT_NE(nullptr, Unlock(p));
  // The output belongs to the pipeline and so does the node; the call is refused because p is now
  // unlocked.
  EXPECT_EQ(nullptr, ZxLockedPipeAddPath(p, p->nodes[0].outputs, &p->nodes[1]));
}

TEST_F(PipelineTest, FragmentsThatCannotBeAddedLeaveThePipelineAsItWas) {
  TestNode &link = Node("L", 1), &noOut = Node("N", 0), &tooManyOutputs = Node("O", 33);
  TestNode &tooManyClusters = Node("K", 0);
  // The clusters are told apart by address alone, so default contents are enough.
  std::deque<ZxClusterDefinition> defs(33);
  for (ZxClusterDefinition& d : defs) tooManyClusters.Cluster(&d, zxCLREQ_OPTIONAL);

  ZxPipeline* p = Locked();
  // One definition may stand in a pipeline many times. The 62 nodes fit, but three more, 62 + 3 =
  // 65, do not, and none of the three may remain.
  std::vector<ZxNodeDefinition*> chain(62, link.Def());
  ASSERT_NE(nullptr, _zxLockedPipeAddFragmentList(p, nullptr, chain.data(), 62));
  ASSERT_EQ(62u, p->numNodes);
  EXPECT_EQ(nullptr, ZxLockedPipeAddFragment(p, nullptr, link.Def(), link.Def(), link.Def(), nullptr));
  EXPECT_EQ(E_ZX_TOOMANYNODES, ErrorCode());
  EXPECT_EQ(62u, p->numNodes);

  ZxPipeline* q = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(q, nullptr, link.Def(), link.Def(), nullptr));
  ClearError();
  // N comes first but has no output to join to the node after it, so the fragment fails partway.
  // This records no error, unlike the limits tested further down.
  EXPECT_EQ(nullptr, ZxLockedPipeAddFragment(q, nullptr, noOut.Def(), link.Def(), link.Def(), nullptr));
  EXPECT_EQ(E_ZW_NOERROR, ErrorCode());
  ASSERT_EQ(2u, q->numNodes) << "both nodes made are removed";
  EXPECT_EQ(1u, q->nodes[0].outputs[0]);
  // The end of the earlier fragment is still unconnected: adding a fragment does not join it to
  // nodes already present.
  EXPECT_EQ(zxNOOUTPUT, q->nodes[1].outputs[0]);

  struct Case {
    ZxNodeDefinition* def;
    std::uint32_t error;
  };
  // The good node ahead of the bad one checks that a fragment is taken whole or not at all: the
  // count stays at 2.
  for (const Case& c : {Case{tooManyOutputs.Def(), E_ZX_TOOMANYOUTPUTS}, Case{tooManyClusters.Def(), E_ZX_TOOMANYCLUSTERS}}) {
    ClearError();
    EXPECT_EQ(nullptr, ZxLockedPipeAddFragment(q, nullptr, link.Def(), c.def, nullptr));
    EXPECT_EQ(c.error, ErrorCode());
    EXPECT_EQ(2u, q->numNodes);
  }
  ClearError();
  EXPECT_EQ(nullptr, ZxLockedPipeAddFragment(q, nullptr, nullptr));
  EXPECT_EQ(E_ZW_NOERROR, ErrorCode()) << "an empty list is no error";
  // The pipeline still unlocks and runs.
  ASSERT_NE(nullptr, Unlock(q));
  EXPECT_EQ(q, ZxPipelineExecute(q, nullptr, 1));
}

// Each case builds a locked pipeline that cannot unlock; adding the repair
// must then let it unlock.
TEST_F(PipelineTest, UnlockErrorsLeaveThePipelineLockedAndEditable) {
  TestNode &two = Node("T", 2), &one = Node("O", 1), &end = Node("E", 0);
  TestNode &requiresP = Node("RP", 0), &dropsP = Node("DP", 1), &twice = Node("TW", 1);
  // PL has one output, as DP, TW and NC have, so it can replace any of them in a node whose output
  // table is already laid out. It names no cluster and passes others on unchanged, which removes
  // the cause of those errors.
  TestNode &nullCluster = Node("NC", 1), &plain = Node("PL", 1);
  requiresP.Cluster(&P, zxCLREQ_REQUIRED);
  dropsP.Cluster(&P, zxCLREQ_DONTWANT, {zxCLVALID_INVALID});
  twice.Cluster(&P, zxCLREQ_OPTIONAL).Cluster(&P, zxCLREQ_OPTIONAL);
  nullCluster.Cluster(nullptr, zxCLREQ_OPTIONAL);

  // The functions take the pipeline as a parameter because each case is built anew for both
  // settings of moveOnRealloc.
  struct Case {
    const char* what;
    std::uint32_t error;
    std::function<void(ZxPipeline*)> build;
    std::function<void(ZxPipeline*)> repair;
  };
  const std::vector<Case> cases = {
      {"entry node fed by an output", E_ZX_BADENTRYPOINT,
       [&](ZxPipeline* p) {
         // O, T, E in a chain, then T's free output goes back to node 0. The entry must have no
         // incoming connection; cutting that path repairs it.
         ZxLockedPipeAddFragment(p, nullptr, one.Def(), two.Def(), end.Def(), nullptr);
         ZxLockedPipeAddPath(p, &p->nodes[1].outputs[1], &p->nodes[0]);
       },
       [&](ZxPipeline* p) { p->nodes[1].outputs[1] = zxNOOUTPUT; }},
      {"a node nothing feeds", E_ZX_NODEWITHOUTINPUT,
       [&](ZxPipeline* p) {
         // Two fragments, so the second E at index 2 has nothing leading to it. T's output 1 is
         // still free, and the repair uses it to reach that node.
         ZxLockedPipeAddFragment(p, nullptr, two.Def(), end.Def(), nullptr);
         ZxLockedPipeAddFragment(p, nullptr, end.Def(), nullptr);
       },
       [&](ZxPipeline* p) { ZxLockedPipeAddPath(p, &p->nodes[0].outputs[1], &p->nodes[2]); }},
      {"a cycle after the entry", E_ZX_NODENOTREACHED,
       [&](ZxPipeline* p) {
         // Nodes 0, 1, 2 in a chain with node 2 leading back to 1. The entry is unfed and the
         // others all have an input, so the checks before this one pass; but node 1 waits for node
         // 2 and node 2 for node 1, so a topological sort cannot place them.
         ZxLockedPipeAddFragment(p, nullptr, one.Def(), two.Def(), one.Def(), nullptr);
         ZxLockedPipeAddPath(p, &p->nodes[2].outputs[0], &p->nodes[1]);
       },
       [&](ZxPipeline* p) {
         p->nodes[2].outputs[0] = zxNOOUTPUT;
       }},
      {"a required cluster dropped on the way", E_ZX_CLUSTERDROPPED,
       [&](ZxPipeline* p) { ZxLockedPipeAddFragment(p, nullptr, dropsP.Def(), requiresP.Def(), nullptr); },
       [&](ZxPipeline* p) { p->nodes[0].nodeDef = plain.Def(); }},
      {"a cluster named twice", E_ZX_CLUSTERTWICE,
       [&](ZxPipeline* p) { ZxLockedPipeAddFragment(p, nullptr, twice.Def(), end.Def(), nullptr); },
       [&](ZxPipeline* p) { p->nodes[0].nodeDef = plain.Def(); }},
      {"a cluster without definition", E_ZX_NULLCLUSTER,
       [&](ZxPipeline* p) { ZxLockedPipeAddFragment(p, nullptr, nullCluster.Def(), end.Def(), nullptr); },
       [&](ZxPipeline* p) { p->nodes[0].nodeDef = plain.Def(); }},
  };
  // Runs each case once with a block that is resized in place and once with one that moves, as a
  // failed unlock must leave valid pointers in both.
  for (bool moving : {false, true}) {
    Memory().moveOnRealloc = moving;
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (moving ? ", moving block" : ""));
      ZxPipeline* p = Locked();
      c.build(p);
      const std::uint32_t nodes = p->numNodes;
      // Cleared after building, so the code checked comes from the unlock alone.
      ClearError();
      calls.clear();
      EXPECT_EQ(nullptr, Unlock(p));
      EXPECT_EQ(c.error, ErrorCode());
      EXPECT_EQ(1, p->locked);
      EXPECT_EQ(nodes, p->numNodes);
      EXPECT_TRUE(calls.empty()) << "no node was initialised";
      for (std::uint32_t i = 0; i < p->numNodes; ++i) {
        // A failed unlock must leave the editing layout intact, with outputs and sort data inside
        // the current block; the repairs below write through these pointers.
        EXPECT_TRUE(InBlock(p, p->nodes[i].outputs) || p->nodes[i].numOutputs == 0);
        EXPECT_TRUE(InBlock(p, p->nodes[i].topSortData));
      }
      c.repair(p);
      ClearError();
      ASSERT_EQ(p, Unlock(p)) << ErrorCode();
      ExpectConsistent(p);
      EXPECT_EQ(p, ZxPipelineExecute(p, nullptr, 1));
    }
  }
  ClearError();
  // Created but never locked, so it is the state and not the contents that is refused.
  ZxPipeline* unlocked = ZxPipelineCreate();
  made_.push_back(unlocked);
  EXPECT_EQ(nullptr, ZxLockedPipeUnlock(unlocked));
  EXPECT_EQ(E_ZX_NOTLOCKED, ErrorCode());
  ClearError();
  EXPECT_EQ(nullptr, ZxLockedPipeUnlock(nullptr));
  EXPECT_EQ(E_ZW_NULLARGUMENT, ErrorCode());
}

TEST_F(PipelineTest, FailingInitialisationTerminatesWhatRanAndStaysLocked) {
  TestNode &a = Node("A", 1), &b = Node("B!pinit", 1), &c = Node("C", 0), &cfg = Node("C!config", 0);
  ZxPipeline* p = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, nullptr, a.Def(), b.Def(), c.Def(), nullptr));
  calls.clear();
  EXPECT_EQ(nullptr, Unlock(p));
  // Setup runs from the last node to the first. C completes, then B passes init and fails pinit,
  // so B gets term without pterm, while C gets both. A was never started and does not appear.
  EXPECT_EQ((std::vector<std::string>{"init C", "pinit C", "init B!pinit", "pinit B!pinit", "term B!pinit",
                                      "pterm C", "term C"}),
            calls);
  EXPECT_EQ(1, p->locked);
  EXPECT_EQ(0, b.def.InputPipesCnt);
  EXPECT_EQ(0, c.def.InputPipesCnt);

  ZxPipeline* q = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(q, nullptr, a.Def(), cfg.Def(), nullptr));
  calls.clear();
  EXPECT_EQ(nullptr, Unlock(q));
  // Configuration starts when both nodes are initialised, so its failure must terminate both, and
  // not just the node whose configuration failed.
  EXPECT_EQ(2, std::count_if(calls.begin(), calls.end(), [](const std::string& s) { return s.rfind("pterm", 0) == 0; }));
  EXPECT_EQ(0, a.def.InputPipesCnt);
  EXPECT_EQ(1, q->locked);
  // Repaired, it unlocks.
  q->nodes[1].nodeDef = c.Def();
  EXPECT_EQ(q, Unlock(q));
}

TEST_F(PipelineTest, SortPutsNodesInTopologicalOrderAndRelockingKeepsIt) {
  // Built as D, B, A(entry), C with A -> B -> C and A -> D -> C.
  TestNode &a = Node("A", 2), &b = Node("B", 1), &c = Node("C", 0), &d = Node("D", 1);
  ZxPipeline* p = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, nullptr, d.Def(), nullptr));
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, nullptr, b.Def(), nullptr));
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, nullptr, a.Def(), c.Def(), nullptr));
  ZxLockedPipeAddPath(p, &p->nodes[2].outputs[0], &p->nodes[1]);  // A -> B (A's output 0 went to C)
  // Written directly because ZxLockedPipeAddPath refuses an output that is already connected. The
  // indexes here are in order of adding: D 0, B 1, A 2, C 3.
  p->nodes[2].outputs[0] = 1;
  p->nodes[2].outputs[1] = 0;  // A -> D
  ZxLockedPipeAddPath(p, &p->nodes[1].outputs[0], &p->nodes[3]);  // B -> C
  ZxLockedPipeAddPath(p, &p->nodes[0].outputs[0], &p->nodes[3]);  // D -> C
  // A was added third, so the entry has to be named; the sort then moves it to index 0.
  p->entryPoint = 2;
  ASSERT_EQ(p, Unlock(p));
  EXPECT_EQ(0u, p->entryPoint);
  const std::vector<std::string> order = NodeNames(p);
  // C comes last since it waits for both B and D. B precedes D because A's output 0 leads to B and
  // output 1 to D.
  EXPECT_EQ((std::vector<std::string>{"A", "B", "D", "C"}), order);
  // Outputs follow the nodes they name.
  EXPECT_EQ("B", std::string(p->nodes[p->nodes[0].outputs[0]].nodeDef->name));
  EXPECT_EQ("D", std::string(p->nodes[p->nodes[0].outputs[1]].nodeDef->name));
  EXPECT_EQ("C", std::string(p->nodes[p->nodes[2].outputs[0]].nodeDef->name));
  calls.clear();
  EXPECT_EQ(p, ZxPipelineExecute(p, nullptr, 1));
  // Execution follows the paths and not the node array, so C runs once for B and once for D.
  EXPECT_EQ((std::vector<std::string>{"body A", "body B", "body C", "body D", "body C"}), calls);

  // Sorting nodes that are already in order must change nothing, or indexes would shift with each
  // edit.
  for (int round = 0; round < 3; ++round) {
    ASSERT_EQ(p, ZxPipelineLock(p));
    ASSERT_EQ(p, Unlock(p));
    EXPECT_EQ(order, NodeNames(p));
  }
}

TEST_F(PipelineTest, ClustersFlowingOnShareAScopeAndSlot) {
  TestNode &a = Node("A", 1), &b = Node("B", 0);
  a.Cluster(&P, zxCLREQ_REQUIRED, {zxCLVALID_NOCHANGE});
  b.Cluster(&P, zxCLREQ_REQUIRED);
  ZxPipeline* p = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, nullptr, a.Def(), b.Def(), nullptr));
  ASSERT_EQ(p, Unlock(p));
  ExpectConsistent(p);
  EXPECT_EQ(1u, p->packetNumClusterSlots);
  // A requires P and nothing before it makes P, so the pipeline must be given it from outside.
  ASSERT_EQ(1u, p->numInputRequirements);
  EXPECT_EQ(&P, p->inputRequirements[0].clusterDef);
  EXPECT_EQ(zxCLREQ_REQUIRED, p->inputRequirements[0].rqdOrOpt);
  EXPECT_EQ(0u, p->inputRequirements[0].slotIndex);
  EXPECT_EQ(0u, p->nodes[0].inputToClusterSlot[0]);
  EXPECT_EQ(0u, p->nodes[1].inputToClusterSlot[0]);
  // Compares pointers: both nodes refer to the same record, not to two equal ones.
  EXPECT_EQ(p->nodes[0].slotClusterRefs[0], p->nodes[1].slotClusterRefs[0]) << "one pipeline cluster";
  EXPECT_EQ(0x11u, p->nodes[0].slotClusterRefs[0]->creationAttributes);
  EXPECT_EQ(1u, p->nodes[0].slotsContinue[1]) << "P leaves A through output 0";
  EXPECT_EQ(1u, p->nodes[0].slotsContinue[0]);
  // B has no outputs, so P cannot go on from it.
  EXPECT_EQ(0u, p->nodes[1].slotsContinue[1]);
}

TEST_F(PipelineTest, SlotsAreReusedForClustersThatNeverMeet) {
  // A writes P for B, which drops everything; C writes Q for D. P and Q
  // never meet at one node, so they share slot 0.
  TestNode &a = Node("A", 1, zxCLVALID_INVALID), &b = Node("B", 1, zxCLVALID_INVALID);
  TestNode &c = Node("C", 1, zxCLVALID_INVALID), &d = Node("D", 0);
  // DONTWANT with VALID at the output is how a node says that it makes a cluster itself: it needs
  // none coming in, and those behind it can use it.
  a.Cluster(&P, zxCLREQ_DONTWANT, {zxCLVALID_VALID});
  b.Cluster(&P, zxCLREQ_REQUIRED, {zxCLVALID_INVALID});
  c.Cluster(&Q, zxCLREQ_DONTWANT, {zxCLVALID_VALID});
  d.Cluster(&Q, zxCLREQ_REQUIRED);
  ZxPipeline* p = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, nullptr, a.Def(), b.Def(), c.Def(), d.Def(), nullptr));
  ASSERT_EQ(p, Unlock(p));
  ExpectConsistent(p);
  EXPECT_EQ(0u, p->numInputRequirements) << "A makes P itself";
  // P lives from A to B and Q from C to D. The two lifetimes do not overlap, so one slot in the
  // packet serves both in turn.
  EXPECT_EQ(0u, p->nodes[1].inputToClusterSlot[0]);
  EXPECT_EQ(0u, p->nodes[3].inputToClusterSlot[0]);
  EXPECT_EQ(1u, p->packetNumClusterSlots);
  EXPECT_EQ(&P, p->nodes[1].slotClusterRefs[0]->clusterRef);
  EXPECT_EQ(&Q, p->nodes[3].slotClusterRefs[0]->clusterRef);

  // B reading P while writing Q holds both: they meet there.
  TestNode &b1 = Node("B1", 1, zxCLVALID_INVALID);
  // P ends at this node and Q begins at it, but both are present while its body runs, so sharing a
  // slot would overwrite P.
  b1.Cluster(&P, zxCLREQ_REQUIRED, {zxCLVALID_INVALID}).Cluster(&Q, zxCLREQ_DONTWANT, {zxCLVALID_VALID});
  ZxPipeline* m = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(m, nullptr, a.Def(), b1.Def(), d.Def(), nullptr));
  ASSERT_EQ(m, Unlock(m));
  EXPECT_EQ(2u, m->packetNumClusterSlots);
  EXPECT_NE(m->nodes[1].inputToClusterSlot[0], m->nodes[1].inputToClusterSlot[1]);

  // If B passes P on unchanged and C reads both, they meet at B and C.
  TestNode &b2 = Node("B2", 1, zxCLVALID_INVALID), &c2 = Node("C2", 0);
  b2.Cluster(&P, zxCLREQ_REQUIRED, {zxCLVALID_NOCHANGE}).Cluster(&Q, zxCLREQ_DONTWANT, {zxCLVALID_VALID});
  // Names Q before P, the reverse of B2. inputToClusterSlot follows this order, so P is entry 0 at
  // B2 and entry 1 at C2, which is why the comparison below uses different indexes.
  c2.Cluster(&Q, zxCLREQ_REQUIRED).Cluster(&P, zxCLREQ_REQUIRED);
  ZxPipeline* q = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(q, nullptr, a.Def(), b2.Def(), c2.Def(), nullptr));
  ASSERT_EQ(q, Unlock(q));
  ExpectConsistent(q);
  EXPECT_NE(q->nodes[2].inputToClusterSlot[0], q->nodes[2].inputToClusterSlot[1]);
  EXPECT_EQ(q->nodes[1].inputToClusterSlot[0], q->nodes[2].inputToClusterSlot[1]) << "P keeps its slot from B to C";
  EXPECT_EQ(2u, q->packetNumClusterSlots);
}

TEST_F(PipelineTest, OptionalClusterDroppedOnEveryPathIsKilledBehind) {
  // A -> B -> C; A drops R (INVALID), B and C would read it optionally and
  // B passes it on unchanged: R is removed from B and C.
  TestNode &a = Node("A", 1), &b = Node("B", 1), &c = Node("C", 0);
  // P is required alongside R to show that the removal takes R alone and leaves a cluster that
  // flows on.
  a.Cluster(&R, zxCLREQ_DONTWANT, {zxCLVALID_INVALID}).Cluster(&P, zxCLREQ_REQUIRED, {zxCLVALID_NOCHANGE});
  b.Cluster(&R, zxCLREQ_OPTIONAL, {zxCLVALID_NOCHANGE});
  c.Cluster(&R, zxCLREQ_OPTIONAL).Cluster(&P, zxCLREQ_OPTIONAL);
  ZxPipeline* p = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, nullptr, a.Def(), b.Def(), c.Def(), nullptr));
  ASSERT_EQ(p, Unlock(p));
  ExpectConsistent(p);
  // Optional readers are not an error when the cluster is dropped; they get zxNOSLOT, where a
  // required one would fail the unlock.
  EXPECT_EQ(zxNOSLOT, p->nodes[1].inputToClusterSlot[0]);
  EXPECT_EQ(zxNOSLOT, p->nodes[2].inputToClusterSlot[0]);
  EXPECT_NE(zxNOSLOT, p->nodes[2].inputToClusterSlot[1]) << "P still reaches C";
  ASSERT_EQ(1u, p->numInputRequirements);
  EXPECT_EQ(&P, p->inputRequirements[0].clusterDef);

  // With a second path into C that keeps R, C still has it.
  TestNode &a2 = Node("A2", 2), &b2 = Node("B2", 1), &k = Node("K", 1);
  // Output 0 drops R on the way to B2, output 1 keeps it on the way to K. One path that still
  // carries R is enough for C to have it.
  a2.Cluster(&R, zxCLREQ_DONTWANT, {zxCLVALID_INVALID, zxCLVALID_NOCHANGE});
  b2.Cluster(&R, zxCLREQ_OPTIONAL, {zxCLVALID_NOCHANGE});
  ZxPipeline* q = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(q, nullptr, a2.Def(), b2.Def(), c.Def(), nullptr));
  std::uint32_t ki = 0;
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(q, &ki, k.Def(), nullptr));
  // K names no cluster and its output defaults to NOCHANGE, so R passes through it to C.
  ZxLockedPipeAddPath(q, &q->nodes[0].outputs[1], &q->nodes[ki]);
  ZxLockedPipeAddPath(q, &q->nodes[ki].outputs[0], &q->nodes[2]);
  ASSERT_EQ(q, Unlock(q));
  ExpectConsistent(q);
  // Looked up by name because unlocking may reorder the nodes, so C's index from building need not
  // hold.
  const ZxPipelineNode* cNode = ZxPipelineFindNodeByName(q, "C", nullptr, nullptr);
  ASSERT_NE(nullptr, cNode);
  EXPECT_NE(zxNOSLOT, cNode->inputToClusterSlot[0]);
}

TEST_F(PipelineTest, InputRequirementsAreSortedByDefinitionAddress) {
  std::deque<ZxClusterDefinition> defs(12);
  TestNode &a = Node("A", 0);
  std::vector<std::size_t> order(defs.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // A fixed seed gives the same shuffle on each run, so a failure can be repeated.
  std::mt19937 random(5);
  std::shuffle(order.begin(), order.end(), random);
  // Added in shuffled order so that sorted output cannot come from the order of adding.
  // Definitions 0, 3, 6 and 9 are required, the other eight optional.
  for (std::size_t i : order) a.Cluster(&defs[i], i % 3 == 0 ? zxCLREQ_REQUIRED : zxCLREQ_OPTIONAL);
  ZxPipeline* p = Locked();
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, nullptr, a.Def(), nullptr));
  ASSERT_EQ(p, Unlock(p));
  ASSERT_EQ(12u, p->numInputRequirements);
  for (std::uint32_t i = 1; i < 12; ++i) {
    EXPECT_LT(reinterpret_cast<std::uintptr_t>(p->inputRequirements[i - 1].clusterDef),
              reinterpret_cast<std::uintptr_t>(p->inputRequirements[i].clusterDef));
  }
  // Checks that the flag moved along with its definition during the sort.
  for (std::uint32_t i = 0; i < 12; ++i) {
    const ZxPipelineRequiresCluster& r = p->inputRequirements[i];
    const std::size_t index = static_cast<std::size_t>(r.clusterDef - &defs[0]);
    EXPECT_EQ(index % 3 == 0 ? zxCLREQ_REQUIRED : zxCLREQ_OPTIONAL, r.rqdOrOpt);
  }
  // The clusters all meet at the one node, so no two can share a slot.
  EXPECT_EQ(12u, p->packetNumClusterSlots);
}

TEST_F(PipelineTest, MovingSuperBlockKeepsEveryInternalReference) {
  Memory().moveOnRealloc = true;
  TestNode &a = Node("A", 2), &b = Node("B", 1), &c = Node("C", 0), &d = Node("D", 1);
  // Q reaches B through output 0 and is dropped towards D through output 1, so the two paths carry
  // different clusters when they join at C.
  a.Cluster(&P, zxCLREQ_REQUIRED, {zxCLVALID_NOCHANGE, zxCLVALID_NOCHANGE}).Cluster(&Q, zxCLREQ_DONTWANT, {zxCLVALID_VALID, zxCLVALID_INVALID});
  b.Cluster(&Q, zxCLREQ_REQUIRED, {zxCLVALID_NOCHANGE}).Cluster(&P, zxCLREQ_OPTIONAL);
  c.Cluster(&P, zxCLREQ_REQUIRED).Cluster(&Q, zxCLREQ_OPTIONAL);
  d.Cluster(&R, zxCLREQ_DONTWANT, {zxCLVALID_VALID});
  ZxPipeline* p = Locked();
  // The private sizes differ per node, so data placed by a wrong offset or size is more likely to
  // leave the block or overlap.
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, nullptr, a.Def(16), b.Def(24), c.Def(4), nullptr));
  std::uint32_t di = 0;
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, &di, d.Def(), nullptr));
  ZxLockedPipeAddPath(p, &p->nodes[0].outputs[1], &p->nodes[di]);
  ZxLockedPipeAddPath(p, &p->nodes[di].outputs[0], &p->nodes[2]);

  void* lastBlock = p->superBlock;
  std::vector<std::string> order;
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(p, Unlock(p));
    EXPECT_NE(lastBlock, p->superBlock) << "the block moved";
    ExpectConsistent(p);
    // The first round records the sorted order; the later rounds must reproduce it.
    if (order.empty()) order = NodeNames(p);
    EXPECT_EQ(order, NodeNames(p));
    // Private data is usable and in the block.
    std::memset(p->nodes[0].privateData, 0xAB, 16);
    // 24 is the size given to B, which sorts to place 1 behind A; the order A, B, D, C is that of
    // the same shape in the sort test.
    std::memset(p->nodes[1].privateData, 0xCD, 24);
    calls.clear();
    EXPECT_EQ(p, ZxPipelineExecute(p, nullptr, 1));
    // A, B, C, D, C: C is run through both paths.
    EXPECT_EQ(5u, calls.size());
    lastBlock = p->superBlock;
    ASSERT_EQ(p, ZxPipelineLock(p));
    EXPECT_NE(lastBlock, p->superBlock);
    // The sort data was null while unlocked, so locking has to set it again, and both pointers
    // must refer to the block as it is after the move.
    for (std::uint32_t i = 0; i < p->numNodes; ++i) {
      EXPECT_TRUE(InBlock(p, p->nodes[i].outputs));
      EXPECT_TRUE(InBlock(p, p->nodes[i].topSortData));
    }
    EXPECT_EQ("B", std::string(p->nodes[p->nodes[0].outputs[0]].nodeDef->name));
    lastBlock = p->superBlock;
  }
}

TEST_F(PipelineTest, ExecutionDestroysAPacketInUseAndGivesItsDataBack) {
  // Static because the member function of a local struct cannot use the test's automatic
  // variables.
  static ZxHeap* heap;
  heap = ZxHeapGetGlobalHeap();
  struct Filler {
    static std::int32_t Body(ZxPipelineNode*, const ZxPipelineNodeParam* param) {
      ZxPacket* packet = executing->embeddedPacket;
      ZxCluster* c = ZxPacketGetClusters(packet);
      c[0].clusterRef = executing->nodes[0].slotClusterRefs[0];
      // Taken from the heap that the execution passes in, so destroying the packet has to give it
      // back there.
      c[0].data = ZxHeapAlloc(param->heap, 100);
      c[0].numUsed = 3;
      static int external;
      c[1].clusterRef = executing->nodes[0].slotClusterRefs[1];
      c[1].data = &external;
      // This data points to a static variable, which the heap never allocated. The flag marks it
      // as not belonging to the packet, so it must be forgotten but not freed.
      c[1].flags = zxCLUSTERFLAG_EXTERNALDATA;
      // Marks the packet as left behind by the body; the execution then has to destroy it and set
      // the state back to unused.
      executing->embeddedPacketState = zxPKST_INUSE;
      return 1;
    }
  };
  TestNode &a = Node("A", 0);
  a.Cluster(&P, zxCLREQ_REQUIRED).Cluster(&Q, zxCLREQ_REQUIRED);
  ZxPipeline* p = Locked();
  ZxNodeDefinition* def = a.Def();
  // Must come after Def(), which sets the standard methods. Another Def() call on this node would
  // undo it.
  def->nodeMethods.nodeBody = &Filler::Body;
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, nullptr, def, nullptr));
  ASSERT_EQ(p, Unlock(p));
  ASSERT_EQ(2u, p->packetNumClusterSlots);
  EXPECT_EQ(p, ZxPipelineExecute(p, nullptr, 1));
  EXPECT_EQ(zxPKST_UNUSED, p->embeddedPacketState);
  const ZxCluster* c = ZxPacketGetClusters(p->embeddedPacket);
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(nullptr, c[i].data);
    EXPECT_EQ(nullptr, c[i].clusterRef);
    EXPECT_EQ(0u, c[i].flags);
    EXPECT_EQ(0u, c[i].numUsed);
  }
  EXPECT_EQ(1u, heap->entriesUsed) << "the block merged back into the heap's one free block";
  EXPECT_EQ(1, heap->dirty);
  // Running again shows that the cleared packet can be filled anew and that the heap does not gain
  // free blocks with each run.
  EXPECT_EQ(p, ZxPipelineExecute(p, nullptr, 1));
  EXPECT_EQ(1u, heap->entriesUsed);
}

TEST_F(PipelineTest, EmptyPipelineUnlocksAndDoesNotExecute) {
  ZxPipeline* p = Locked();
  ASSERT_EQ(p, Unlock(p));
  EXPECT_EQ(0, p->locked);
  // Without nodes there is no entry to start from, so the result is nullptr although the unlock
  // succeeded.
  EXPECT_EQ(nullptr, ZxPipelineExecute(p, nullptr, 1));
  ASSERT_EQ(p, ZxPipelineLock(p));
  TestNode &a = Node("A", 0);
  ASSERT_NE(nullptr, ZxLockedPipeAddFragment(p, nullptr, a.Def(), nullptr));
  EXPECT_EQ(p, Unlock(p));
  EXPECT_EQ(p, ZxPipelineExecute(p, nullptr, 1));
}

TEST_F(PipelineTest, RenderStateDefaultsAfterStart) {
  ZxPipelineGlobals* g = _zxPipelineGetGlobals();
  ASSERT_NE(nullptr, g);
  EXPECT_EQ(_zxPipelineMaxNodes, g->maxNodesPerPipeline);
  ZxRenderStateVector v;
  // Filled with a pattern that is neither zero nor an expected default, so a field the call does
  // not write shows up, including those expected to be 0 or null.
  std::memset(&v, 0x5A, sizeof(v));
  ASSERT_EQ(&v, ZxRenderStateVectorSetDefaultRenderStateVector(&v));
  EXPECT_EQ(7u, v.flags);
  EXPECT_EQ(2, v.shadeMode);
  EXPECT_EQ(5, v.srcBlend);
  EXPECT_EQ(6, v.destBlend);
  EXPECT_EQ(nullptr, v.textureRaster);
  EXPECT_EQ(1, v.addressModeU);
  EXPECT_EQ(1, v.addressModeV);
  EXPECT_EQ(2, v.filterMode);
  EXPECT_EQ(255, v.borderColor.red);
  EXPECT_EQ(255, v.borderColor.alpha);
  EXPECT_EQ(0, v.fogType);
  EXPECT_EQ(255, v.fogColor.blue);
  EXPECT_EQ(nullptr, ZxRenderStateVectorSetDefaultRenderStateVector(nullptr));
  EXPECT_EQ(E_ZW_NULLARGUMENT, ErrorCode());
}

TEST_F(EngineInitTest, RenderStateDefaultsOfACallerVectorWaitForTheStart) {
  ZxRenderStateVector v{};
  EXPECT_EQ(nullptr, ZxRenderStateVectorSetDefaultRenderStateVector(&v));
  EXPECT_EQ(E_ZW_WRONGSTATE, CurrentError().code);
  EXPECT_EQ(nullptr, ZxPipelineCreate()) << "no pipelines before the system opens";
}

// The radix exchange sort against std::sort over random keys and counts.
TEST(RadixExchangeSort, SortsLikeStdSort) {
  // The key sits between two other fields, so the sort has to respect both the key's offset and
  // the record size.
  struct Record {
    std::uint32_t tag;
    std::uintptr_t key;
    std::uint32_t payload;
  };
  std::mt19937_64 random(42);
  // Covers the empty array, small counts and larger ones that need many partitions.
  for (std::uint32_t count : {0u, 2u, 5u, 6u, 7u, 31u, 200u, 2000u}) {
    for (std::uintptr_t high : {std::uintptr_t{0xFF}, std::uintptr_t{0xFFFFFFFF}, UINTPTR_MAX}) {
      SCOPED_TRACE(testing::Message() << count << " records up to " << high);
      std::vector<Record> records(count);
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uintptr_t key = static_cast<std::uintptr_t>(random()) & high;
        // From index 7 on, each seventh record repeats the key before it, so equal keys occur even
        // where random 64-bit values would practically never collide.
        records[i] = Record{i, i % 7 == 0 && i > 0 ? records[i - 1].key : key, 0};
        // Derived from the key, so a record whose key moved without its other fields can be
        // detected afterwards.
        records[i].payload = static_cast<std::uint32_t>(records[i].key * 3);
      }
      std::vector<Record> expected = records;
      std::stable_sort(expected.begin(), expected.end(), [](const Record& a, const Record& b) { return a.key < b.key; });
      _zx_zxRadixExchangeSort(records.data(), count, sizeof(Record), offsetof(Record, key), 0, high);
      // Compares keys and payloads but not tags: records with equal keys may come out in another
      // order than from the stable sort.
      for (std::uint32_t i = 0; i < count; ++i) {
        ASSERT_EQ(expected[i].key, records[i].key) << i;
        EXPECT_EQ(static_cast<std::uint32_t>(records[i].key * 3), records[i].payload) << "records move whole";
      }
    }
  }
}

TEST(RadixExchangeSort, RefusedArgumentsLeaveRecordsUnchanged) {
  std::vector<std::uintptr_t> keys = {9, 3, 7, 1, 8, 2, 6};
  const std::vector<std::uintptr_t> original = keys;
  // The arguments after the key offset are the lowest and highest key. An equal pair, 10 and 10,
  // is refused although the keys are unsorted, and so is the reversed pair below.
  _zx_zxRadixExchangeSort(keys.data(), 7, sizeof(std::uintptr_t), 0, 10, 10);
  EXPECT_EQ(original, keys);
  _zx_zxRadixExchangeSort(keys.data(), 7, sizeof(std::uintptr_t), 0, 11, 10);
  EXPECT_EQ(original, keys);
  _zx_zxRadixExchangeSort(keys.data(), 7, sizeof(std::uintptr_t) - 1, 0, 0, 10);
  EXPECT_EQ(original, keys) << "the record cannot hold the key";
  _zx_zxRadixExchangeSort(nullptr, 7, sizeof(std::uintptr_t), 0, 0, 10);
  _zx_zxRadixExchangeSort(keys.data(), 1, sizeof(std::uintptr_t), 0, 0, 10);
  EXPECT_EQ(original, keys);
  // Keys above highKey's top bit still come out ordered.
  _zx_zxRadixExchangeSort(keys.data(), 7, sizeof(std::uintptr_t), 0, 0, 3);
  // highKey 3 needs two bits, while 9 is 1001 and 6 is 110 in binary. Sorting by the two low bits
  // alone would put 8 before 1, so the higher bits must still count.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
}

// Built on the fixture that does not start the engine, so that a test can set the device's failure
// flags before the start.
class Im3DTest : public EngineInitTest {
 protected:
  bool Start() {
    ZwEngineOpenParams params{&displayId_};
    return ZwEngineOpen(&params) == 1 && ZwEngineStart() == 1;
  }
  int displayId_ = 0;
};

TEST_F(Im3DTest, PlatformDefaultsAreCurrentAndComeBackOnNull) {
  ASSERT_TRUE(Start());
  ZxPipeline* transform = Device().im3DTransform;
  ZxPipeline* render = Device().im3DRender;
  ASSERT_NE(nullptr, transform);
  ASSERT_NE(nullptr, render);
  EXPECT_EQ(1u, transform->pluginId);
  EXPECT_EQ(transform, ZwIm3DGetTransformPipeline());
  // Types 1 to 5 share one default render pipeline; type 6 is valid but has none.
  for (std::int32_t t : {1, 2, 3, 4, 5}) EXPECT_EQ(render, ZwIm3DGetRenderPipeline(t)) << t;
  EXPECT_EQ(nullptr, ZwIm3DGetRenderPipeline(6));
  EXPECT_STREQ("ImmInstance.csl", transform->nodes[0].nodeDef->name);

  ZxPipeline* mine = ZxPipelineCreate();
  // Setting returns the pipeline now in force, so passing nullptr returns the default that came
  // back, or nullptr for type 6.
  EXPECT_EQ(mine, ZwIm3DSetRenderPipeline(mine, 4));
  EXPECT_EQ(mine, ZwIm3DGetRenderPipeline(4));
  EXPECT_EQ(render, ZwIm3DGetRenderPipeline(3));
  EXPECT_EQ(render, ZwIm3DSetRenderPipeline(nullptr, 4));
  EXPECT_EQ(nullptr, ZwIm3DSetRenderPipeline(nullptr, 6)) << "no point-list default";
  EXPECT_EQ(mine, ZwIm3DSetTransformPipeline(mine));
  EXPECT_EQ(transform, ZwIm3DSetTransformPipeline(nullptr));

  // 0 and 7 lie just outside the valid range of 1 to 6.
  for (std::int32_t bad : {0, 7}) {
    ClearError();
    EXPECT_EQ(nullptr, ZwIm3DSetRenderPipeline(mine, bad));
    EXPECT_EQ(E_ZX_BADPRIMTYPE, CurrentError().code);
  }
  // The refused calls must not have stored mine under any type. This also confirms that nothing
  // refers to mine before it is destroyed.
  for (std::int32_t t : {1, 2, 3, 4, 5}) EXPECT_EQ(render, ZwIm3DGetRenderPipeline(t));
  _zxPipelineDestroy(mine);
  ZwEngineStop();
  // The transform and the render default, one each; mine was destroyed by the test and is not
  // counted.
  EXPECT_EQ(2, Device().im3DDestroyed);
}

TEST_F(Im3DTest, FailingPlatformPipelinesFailTheStartAndLeaveNothing) {
  for (bool transformFails : {true, false}) {
    Device().im3DTransformFails = transformFails;
    Device().im3DRenderFails = !transformFails;
    ZwEngineOpenParams params{&displayId_};
    ASSERT_EQ(1, ZwEngineOpen(&params));
    EXPECT_EQ(0, ZwEngineStart());
    // The transform pipeline is made first. If it fails there is nothing to undo; if the render
    // pipeline fails, the one transform pipeline already made has to be destroyed.
    EXPECT_EQ(transformFails ? 0 : 1, Device().im3DDestroyed);
    Device().im3DDestroyed = 0;
    // A failed start leaves the engine open and able to close, which the next round relies on to
    // open it again.
    ASSERT_EQ(1, ZwEngineClose());
  }
}

}  // namespace
}  // namespace enginetest
