// Metamodel manager and instances over writer-made images: variable
// defaults, factories, states chosen by predicates, part activation, the
// update and sync lists, the camera target and the build stacks.
#include "framework/modules/metamodel/metamodel_instance.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "foundation/hash.h"
#include "framework/core/logic.h"
#include "framework/core/graphics/occluder_mgr.h"
#include "framework/core/message_test_support.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "writers/metamodel_writer.h"
#include "../malloc_allocator.h"

namespace {

using namespace TULM::Framework;
using quillmoor::writers::MetaModelContents;
using quillmoor::writers::MetaModelStateDesc;
using quillmoor::writers::MetaModelValue;

// Runs metamodel instances against a real manager, using metamodels written in memory and fixed up
// by Load. MakeManager registers the test factories, Make builds an instance, and the tests then
// set variables and call Activate, Update, SyncAll or the camera target's UpdateAll. Results are
// read from g_log, which each TestPart appends to, from the ids kept by a RecordingState, and from
// the instance's part entries. The update and sync lists and the two build stacks are static, so a
// test must leave them empty for the next.
constexpr std::uint32_t H(const char* s) { return TULM::Common::HashString_SDBM(s); }

using NullAllocator = qmtest::MallocAllocator;

// What every test part did, in order.
std::vector<std::string> g_log;

// Logs its calls under its own name, so a test can compare the order of calls across several
// parts. Whether it takes variables depends on the presence of a Listens attribute, not on its
// value.
class TestPart : public MetaModelInstance::Part {
 public:
  TestPart(const MM_Object& o, MetaModelInstance& i) : Part(&o, i), name(o.m_pName.get() ? o.m_pName.get() : "") {}
  ~TestPart() override { g_log.push_back("delete " + name); }
  bool RequiresSyncs() const override { return true; }
  bool AcceptsStateVariables() const override { return GetAttributeByName(H("Listens")) != nullptr; }
  void Activate() override { g_log.push_back("activate " + name); }
  void Deactivate() override { g_log.push_back("deactivate " + name); }
  void Sync() override { ++syncs; }
  void SetVariable(std::uint32_t id, float v) override {
    // Distance is logged as -1 to stand out. Other values are cut to whole numbers, so 5.0 on the
    // part "light" gives "light var 5".
    g_log.push_back(name + " var " + std::to_string(id == H("Distance") ? -1 : static_cast<int>(v)));
  }
  static void* Create(const MM_Object& o, MetaModelInstance& i) { return new TestPart(o, i); }
  std::string name;
  int syncs = 0;
};

class RecordingState : public NS_MetaModel::State {
 public:
  using State::State;
  void SetVariable(std::uint32_t id, float) override { ids.push_back(id); }
  static NS_MetaModel::State* Create(const MM_State& s, MetaModelInstance& i) {
    auto* st = new RecordingState(s, i);
    s_last = st;
    return st;
  }
  std::vector<std::uint32_t> ids;
  // The state built most recently, not owned here. Use it only while its instance is alive and
  // before another instance is made, which could replace it.
  static inline RecordingState* s_last = nullptr;
};

struct TestClient : MetaModelInstance::Client {
  ZwFrame* GetFrame() override { return nullptr; }
};

struct Block {
  explicit Block(const std::vector<std::uint8_t>& b) : words(b.size() / 8 + 1), size(b.size()) {
    std::memcpy(words.data(), b.data(), b.size());
  }
  std::vector<std::uint64_t> words;
  std::size_t size;
};

class MetaModels : public ::testing::Test {
 protected:
  // The log is global and parts deleted at the end of a test still write to it, so it is cleared
  // here. The registry is opened first because the manager links to registered messages when it is
  // made.
  void SetUp() override {
    msgtest::OpenRegistry();
    g_log.clear();
    MakeManager();
  }
  void MakeManager() {
    // Without this the old manager would still be alive while the next line builds the new one.
    mgr.reset();
    mgr = std::make_unique<MetaModelMgr>(&alloc, &alloc);
    mgr->RegisterStateFactory(H("State"), &RecordingState::Create);
    mgr->RegisterStateFactory(H("LodState"), &NS_MetaModel::LodState::Create);
    mgr->RegisterPartFactory(H("TestPart"), &TestPart::Create);
    mgr->SetVariableDefault(H("Health"), 100.0f);
  }
  void TearDown() override {
    // Instances go before the manager they were built with. One left behind in a static list would
    // be met by the next test.
    instances.clear();
    mgr.reset();
    EXPECT_EQ(MetaModelInstance::GetUpdateListHead(), nullptr);
    EXPECT_EQ(MetaModelInstance::GetSyncListHead(), nullptr);
  }
  MM_MetaModel* Load(const MetaModelContents& c) {
    // Fixup works in place, so the metamodel returned lies inside this block, which blocks keeps
    // alive for the whole test.
    blocks.push_back(std::make_unique<Block>(quillmoor::writers::WriteMetaModel(c)));
    MM_MetaModel* mm = MM_MetaModel::Fixup(blocks.back()->words.data(), blocks.back()->size);
    EXPECT_NE(mm, nullptr);
    return mm;
  }
  MetaModelInstance& Make(MM_MetaModel* mm) {
    // The manager is not passed in, so MakeManager must have run before an instance is built.
    instances.push_back(std::make_unique<MetaModelInstance>(client, mm, nullptr));
    return *instances.back();
  }
  // The index k counts the instance's own entries, which follow the order in which the states list
  // their parts, not the metamodel's part list. For Health() they are body, light, wreck.
  TestPart* PartOf(MetaModelInstance& i, std::uint32_t k) { return static_cast<TestPart*>(i.GetPartEntry(k).part); }

  // States "Alive" (Health > 0: parts body, light) and "Dead" (parts wreck, light).
  static MetaModelContents Health() {
    MetaModelContents c;
    c.variables = {{"Health", 4}};
    c.parts = {{"TestPart", "body"}, {"TestPart", "wreck"}, {"TestPart", "light", {{"Listens", MetaModelValue::Bool(true)}}}};
    MetaModelStateDesc alive, dead;
    alive.parts = {0, 2};
    alive.predicates = {{0, PRED_GT, MetaModelValue::Float(0.0f)}};
    dead.parts = {1, 2};
    c.states = {alive, dead};
    return c;
  }

  NullAllocator alloc;
  std::unique_ptr<MetaModelMgr> mgr;
  TestClient client;
  std::vector<std::unique_ptr<Block>> blocks;
  std::vector<std::unique_ptr<MetaModelInstance>> instances;
};

TEST_F(MetaModels, VariableDefaultsAndFirstByteBool) {
  float f = 0;
  bool b = false;
  std::uint32_t u = 0;
  EXPECT_TRUE(mgr->GetVariableDefault(H("Health"), f));
  EXPECT_EQ(f, 100.0f);
  EXPECT_TRUE(mgr->GetVariableDefault(H("Health"), b));
  EXPECT_TRUE(b);  // 100.0 is 0x42C80000: first byte 0x42
  EXPECT_TRUE(mgr->GetVariableDefault(H("Health"), u));
  EXPECT_EQ(u, 0x42C80000u);
  // The bits of 1e-40 are 0x000116C2, so the bool reads false although the float is not zero.
  mgr->SetVariableDefault(H("Health"), 1e-40f);  // a denormal: first byte 0
  EXPECT_TRUE(mgr->GetVariableDefault(H("Health"), b));
  EXPECT_FALSE(b);
  EXPECT_FALSE(mgr->GetVariableDefault(H("Armour"), f));
}

TEST_F(MetaModels, ConstructUsesTheDefaultPartFactoryOnlyWhenGiven) {
  MetaModelContents c;
  c.parts = {{"UnknownPart", "x"}};
  c.states = {MetaModelStateDesc{}};
  c.states[0].parts = {0};
  MM_MetaModel* mm = Load(c);
  MetaModelInstance& none = Make(mm);
  EXPECT_EQ(none.GetNumParts(), 0u);
  mgr->RegisterDefaultPartFactory(&TestPart::Create);
  MetaModelInstance& some = Make(mm);
  ASSERT_EQ(some.GetNumParts(), 1u);
  EXPECT_EQ(PartOf(some, 0)->name, "x");
}

TEST_F(MetaModels, AssetsAreBoundOnce) {
  MetaModelContents c = Health();
  c.assets = {{"a", "p", 0x300FB84A, TULM::Common::guid128_t(1, 2, 3, 4)}};
  MM_MetaModel* mm = Load(c);
  EXPECT_EQ(mm->m_flags & 4u, 0u);
  Make(mm);
  EXPECT_EQ(mm->m_flags, 4u);  // bound, the missing resource left unbound
  EXPECT_EQ(mgr->GetAssetData(mm->GetAsset(0)), nullptr);
  mm->m_flags = 4u;
  Make(mm);
  EXPECT_EQ(mm->m_flags, 4u);
}

TEST_F(MetaModels, HealthPicksTheStateAndSwitchesOnTheNextUpdate) {
  MM_MetaModel* mm = Load(Health());
  MetaModelInstance& i = Make(mm);
  ASSERT_EQ(i.GetNumParts(), 3u);
  // The shared part is built once, with the bits of both states.
  EXPECT_EQ(PartOf(i, 1)->name, "light");
  // Bit n stands for state n: light is listed by state 0 and by state 1.
  EXPECT_EQ(i.GetPartEntry(1).states, 0b11);
  float h = 0;
  EXPECT_TRUE(i.GetVariable(H("Health"), h));
  EXPECT_EQ(h, 100.0f);
  i.Activate();
  EXPECT_EQ(i.GetCurrentStateIndex(), 0);
  EXPECT_EQ(g_log, (std::vector<std::string>{"activate body", "activate light"}));
  g_log.clear();

  // Listening parts get the value at once, but the choice of state waits for Update, which is why
  // the log below begins with "light var 0". Update then deactivates the old state's parts before
  // it activates the new one's.
  i.SetVariable(H("Health"), 0.0f);
  EXPECT_EQ(i.GetCurrentStateIndex(), 0);  // not before the update
  EXPECT_NE(i.GetFlags() & MetaModelInstance::kVariablesChanged, 0);
  i.Update(nullptr);
  EXPECT_EQ(i.GetCurrentStateIndex(), 1);
  // light listens to variables; it stays active without a second Activate.
  EXPECT_EQ(g_log, (std::vector<std::string>{"light var 0", "deactivate body", "activate wreck"}));
  EXPECT_NE(i.GetPartEntry(1).flags & MetaModelInstance::kActive, 0);

  // The same value again changes nothing.
  g_log.clear();
  i.Update(nullptr);
  i.SetVariable(H("Health"), 0.0f);
  EXPECT_EQ(i.GetFlags() & MetaModelInstance::kVariablesChanged, 0);
}

TEST_F(MetaModels, FirstStateWithoutPredicatesIsAlwaysCurrentAndNoneHoldingClears) {
  MetaModelContents c = Health();
  // States are tried in order and the first whose predicates all hold is taken. With Dead in
  // front, Alive is not reached even at Health 100.
  std::swap(c.states[0], c.states[1]);
  MetaModelInstance& i = Make(Load(c));
  i.Activate();
  EXPECT_EQ(i.GetCurrentStateIndex(), 0);
  EXPECT_EQ(PartOf(i, 0)->name, "wreck");

  MetaModelContents d = Health();
  d.states.pop_back();  // only "Alive"
  MetaModelInstance& j = Make(Load(d));
  j.Activate();
  ASSERT_NE(j.GetCurrentState(), nullptr);
  // The value fails Health > 0 and there is no state without predicates to fall back on.
  j.SetVariable(H("Health"), -5.0f);
  j.Update(nullptr);
  EXPECT_EQ(j.GetCurrentState(), nullptr);
  for (std::uint32_t k = 0; k < j.GetNumParts(); ++k) EXPECT_EQ(j.GetPartEntry(k).flags & MetaModelInstance::kActive, 0);
}

TEST_F(MetaModels, PartInStatesZeroAndTwoBuiltOnceWithMask101) {
  MetaModelContents c;
  c.variables = {{"Level", 2}};
  c.parts = {{"TestPart", "shared"}, {"TestPart", "one"}};
  MetaModelStateDesc s0, s1, s2;
  s0.parts = {0};
  s0.predicates = {{0, PRED_EQ, MetaModelValue::UInt(0)}};
  s1.parts = {1};
  s1.predicates = {{0, PRED_EQ, MetaModelValue::UInt(1)}};
  s2.parts = {0};
  // Level 7 fails both equality tests and falls through to state 2, which has no predicates. That
  // state lists the same part as state 0, so the part has nothing to switch.
  c.states = {s0, s1, s2};
  MetaModelInstance& i = Make(Load(c));
  ASSERT_EQ(i.GetNumParts(), 2u);
  EXPECT_EQ(i.GetPartEntry(0).states, 0b101);
  i.Activate();
  g_log.clear();
  i.SetVariable(H("Level"), std::uint32_t{7});
  i.Update(nullptr);
  EXPECT_EQ(i.GetCurrentStateIndex(), 2);
  EXPECT_TRUE(g_log.empty());  // still active, not activated again
}

TEST_F(MetaModels, DistanceReachesStatesButNoPart) {
  MetaModelContents c = Health();
  c.variables.push_back({"Distance", 4});
  MetaModelInstance& i = Make(Load(c));
  i.Activate();
  g_log.clear();
  RecordingState* state = RecordingState::s_last;
  // The part "light" listens to variables, so an empty log shows that Distance is held back from
  // parts. Health, set below, gets through.
  i.SetVariable(H("Distance"), 12.0f);
  EXPECT_TRUE(g_log.empty());
  EXPECT_EQ(state->ids, (std::vector<std::uint32_t>{H("Distance")}));
  i.SetVariable(H("Health"), 5.0f);
  EXPECT_EQ(g_log, (std::vector<std::string>{"light var 5"}));
}

TEST_F(MetaModels, CameraTargetRanges) {
  MetaModelContents c;
  c.variables = {{"Distance", 4}};
  auto range = [](float lo, float hi) {
    MetaModelStateDesc s;
    s.object = {"LodState"};
    s.predicates = {{0, PRED_GE, MetaModelValue::Float(lo)}, {0, PRED_LE, MetaModelValue::Float(hi)}};
    return s;
  };
  // Six states but five distinct ranges, and the target holds four. It keeps the limits squared,
  // 10 to 20 as 100 to 400, to compare them with squared distances.
  c.states = {range(0, 10), range(0, 10), range(10, 20), range(20, 30), range(30, 40), range(40, 50)};
  MetaModelInstance& i = Make(Load(c));
  ASSERT_NE(i.m_pCameraTarget, nullptr);
  const auto& t = *i.m_pCameraTarget;
  // The duplicate pair is stored once, a fifth distinct pair is ignored.
  const float want[4][2] = {{0, 100}, {100, 400}, {400, 900}, {900, 1600}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_EQ(t.m_ranges[k][0], want[k][0]);
    EXPECT_EQ(t.m_ranges[k][1], want[k][1]);
  }
  i.Activate();
  // Camera at distance 5 / 0.85 (the target scales squared distances by 0.7225).
  MetaModelInstance::CameraTarget::UpdateAll(ZwV3d{0, 0, 5.0f / 0.85f});
  float d = 0;
  EXPECT_TRUE(i.GetLastCameraDistanceSquared(d));
  EXPECT_NEAR(d, 25.0f, 1e-3f);
  EXPECT_EQ(t.m_uActive, 0b1);
  EXPECT_TRUE(i.GetVariable(H("Distance"), d));
  EXPECT_NEAR(d, 5.0f, 1e-4f);
  // Inside the same range: no variable change.
  i.SetVariable(H("Distance"), 99.0f);
  i.Update(nullptr);
  MetaModelInstance::CameraTarget::UpdateAll(ZwV3d{0, 0, 6.0f / 0.85f});
  EXPECT_TRUE(i.GetVariable(H("Distance"), d));
  EXPECT_EQ(d, 99.0f);
  MetaModelInstance::CameraTarget::UpdateAll(ZwV3d{0, 0, 15.0f / 0.85f});
  EXPECT_EQ(t.m_uActive, 0b10);
  EXPECT_TRUE(i.GetVariable(H("Distance"), d));
  EXPECT_NEAR(d, 15.0f, 1e-3f);
  i.Update(nullptr);
  EXPECT_EQ(i.GetCurrentStateIndex(), 2);  // the 10-20 state

  // Without LodState states there is no camera target. The getter then returns false but still
  // sets d, which held about 15, to 0.
  MetaModelInstance& noTarget = Make(Load(Health()));
  EXPECT_FALSE(noTarget.GetLastCameraDistanceSquared(d));
  EXPECT_EQ(d, 0.0f);
}

TEST_F(MetaModels, SyncListDrainsAndReAddingMovesToTheTail) {
  MM_MetaModel* mm = Load(Health());
  MetaModelInstance& a = Make(mm);
  MetaModelInstance& b = Make(mm);
  EXPECT_EQ(MetaModelInstance::GetSyncListHead(), &a);
  a.Activate();  // re-added: now behind b
  EXPECT_EQ(MetaModelInstance::GetSyncListHead(), &b);
  MetaModelInstance::SyncAll();
  EXPECT_EQ(MetaModelInstance::GetSyncListHead(), nullptr);
  // a was added both when built and when activated, but it has one place in the list and so syncs
  // once.
  EXPECT_EQ(PartOf(a, 0)->syncs, 1);
  MetaModelInstance::SyncAll();  // empty: nothing
  EXPECT_EQ(PartOf(a, 0)->syncs, 1);
  // The update list visits every instance.
  MetaModelInstance::UpdateAll(nullptr);
  EXPECT_TRUE(a.IsInUpdateList() && b.IsInUpdateList());
}

TEST_F(MetaModels, RunningPostTickSyncsThroughTheManager) {
  // Reopening the logic registers its tick messages anew. The manager from SetUp was made before
  // that, so it has to be replaced by one that can link to them.
  PXD::MainLoop::Logic::Close();
  PXD::MainLoop::Logic::Open();
  MakeManager();  // links the tick now registered
  MetaModelInstance& a = Make(Load(Health()));
  PXD::CMsg msg(PXD::iMsgRunningPostTick);
  mgr->HandleEvents(msg);
  EXPECT_EQ(MetaModelInstance::GetSyncListHead(), nullptr);
  EXPECT_EQ(PartOf(a, 0)->syncs, 1);
}

TEST_F(MetaModels, AFifthNestedChildIsRefused) {
  MM_MetaModel* mm = Load(Health());
  std::vector<std::unique_ptr<MetaModelInstance>> chain;  // the root, then four children
  for (int depth = 0; depth < 5; ++depth) {
    chain.push_back(std::make_unique<MetaModelInstance>(client, mm, nullptr));
    EXPECT_FALSE(chain.back()->IsRefused()) << depth;
    if (depth > 0) {
      EXPECT_EQ(chain.back()->GetParent(), chain[depth - 1].get());
    }
    // Depths 0 to 3 fill the stack. The push at depth 4 returns false but still counts: chain[4]
    // was built with four on the stack and accepted, and only after this push is the next instance
    // refused.
    EXPECT_EQ(MetaModelInstance::InstanceContextPush(chain.back().get()), depth < 4) << depth;
  }
  MetaModelInstance fifth(client, mm, nullptr);
  EXPECT_TRUE(fifth.IsRefused());
  EXPECT_EQ(fifth.GetNumParts(), 0u);
  // Five pops match the five pushes, the refused one included.
  for (int k = 0; k < 5; ++k) MetaModelInstance::InstanceContextPop();
  EXPECT_EQ(MetaModelInstance::GetInstancingContext(), nullptr);
  EXPECT_EQ(chain[3]->AllocateChildUID(), 0);
  EXPECT_EQ(chain[1]->AllocateChildUID(), 1);  // counted on the root
}

TEST_F(MetaModels, OccluderAssetsBindToTheOccluderManagersCopies) {
  MetaModelContents c = Health();
  // Words 0 and 1 add up to 0x100000005, which wraps to the key 5 used for box below. The second
  // GUID gives 14, which is not added.
  c.assets = {{"occ", "occ/a", MM_MetaModel::kOccluderTypeId, TULM::Common::guid128_t(0x100, 0xFFFFFF05, 3, 4)},
              {"gone", "occ/b", MM_MetaModel::kOccluderTypeId, TULM::Common::guid128_t(7, 7, 7, 7)}};
  MM_MetaModel* mm = Load(c);
  // A second image of the same contents is needed because assets are bound once per metamodel:
  // early uses up its binding before the occluder manager exists.
  MM_MetaModel* early = Load(c);
  Make(early);  // bound before the occluder manager exists: nothing to find
  EXPECT_EQ(mgr->GetAssetData(early->GetAsset(0)), nullptr);
  TULM::Framework::Modules::OccluderMgr occluders(&alloc);
  TULM::Framework::Modules::Occluder box{};
  // Keyed by GUID words 0 + 1, modulo 2^32.
  occluders.m_OccluderHashTable.Add(5u, &box);
  Make(mm);
  EXPECT_EQ(mgr->GetAssetData(mm->GetAsset(0)), &box);
  EXPECT_EQ(mgr->GetAssetData(mm->GetAsset(1)), nullptr);
  EXPECT_EQ(mgr->GetAssetResourceData(mm->GetAsset(0)), nullptr) << "an occluder is no resource";
  // The occluder manager and box are locals that end before TearDown runs, so the instances bound
  // to them are destroyed here.
  instances.clear();
}

// Records the lighting data on top of the stack while it was built.
class LitPart : public MetaModelInstance::Part {
 public:
  LitPart(const MM_Object& o, MetaModelInstance& i) : Part(&o, i), seen(MetaModelInstance::GetCurrentLightingData()) {}
  static void* Create(const MM_Object& o, MetaModelInstance& i) {
    return static_cast<MetaModelInstance::Part*>(new LitPart(o, i));
  }
  const void* seen;
};

TEST_F(MetaModels, ARefusedLightingPushTakesNothingOffTheStack) {
  mgr->RegisterPartFactory(H("LitPart"), &LitPart::Create);
  MetaModelContents c;
  c.parts = {{"LitPart", "first"}, {"LitPart", "second"}, {"LitPart", "third"}};
  c.states = {MetaModelStateDesc{}};
  c.states[0].parts = {0, 1, 2};
  MM_MetaModel* mm = Load(c);
  // An instance built four levels deep (it takes the top entry as its
  // lighting, with no entries of its own): every part's own push is refused.
  const MM_InstanceLightingData::MM_InstanceLightingInfo outer[4] = {};
  for (const auto& o : outer) ASSERT_TRUE(MetaModelInstance::LightingDataPush(&o));
  ASSERT_FALSE(MetaModelInstance::LightingDataPush(&outer[0]));
  // A refused push must not be followed by a pop. If it were, the first part would take outer[3]
  // away, the second would see outer[2] and the third outer[1].
  MetaModelInstance& i = Make(mm);
  ASSERT_EQ(i.GetNumParts(), 3u);
  for (std::uint32_t k = 0; k < 3; ++k)
    EXPECT_EQ(static_cast<LitPart*>(i.GetPartEntry(k).part)->seen, &outer[3]) << "part " << k;
  // The four outer entries are all still there.
  for (int depth = 3; depth >= 0; --depth) {
    EXPECT_EQ(MetaModelInstance::GetCurrentLightingData(), &outer[depth]) << depth;
    MetaModelInstance::LightingDataPop();
  }
  EXPECT_EQ(MetaModelInstance::GetCurrentLightingData(), nullptr);
}

TEST_F(MetaModels, AddPartAsSiblingAndTintWithoutClumps) {
  MetaModelInstance& i = Make(Load(Health()));
  i.Activate();
  MM_MetaModel* other = Load(Health());
  auto* extra = new TestPart(*other->GetPartObject(0), i);
  extra->name = "extra";
  // Without a sibling the call fails and extra stays with the caller, which adds it on the next
  // line.
  EXPECT_FALSE(i.AddPartAsSibling(nullptr, extra));
  EXPECT_TRUE(i.AddPartAsSibling(PartOf(i, 0), extra));
  ASSERT_EQ(i.GetNumParts(), 4u);
  // The new part goes to the end and takes the sibling's state mask; as body is active, it is
  // active too.
  EXPECT_EQ(i.GetPartEntry(3).states, i.GetPartEntry(0).states);
  EXPECT_NE(i.GetPartEntry(3).flags & MetaModelInstance::kActive, 0);
  EXPECT_FALSE(i.ApplyTint(H("red")));
  EXPECT_FALSE(i.ApplyTexSwap(H("red")));
}

}  // namespace
