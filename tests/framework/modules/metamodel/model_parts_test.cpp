// Model, child-metamodel and shadow-blob parts over writer-made metamodels
// whose assets are real resources: a clump under "TULM_MESH" and a child
// metamodel loaded through the metamodel manager.
#include <gtest/gtest.h>

#include <array>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/camera.h"
#include "engine/core/geometry.h"
#include "foundation/hash.h"
#include "framework/core/entity.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/shadow_manager.h"
#include "framework/core/resource_manager.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/collision_part.h"
#include "framework/modules/metamodel/entity_model_client.h"
#include "framework/modules/metamodel/metamodel_part.h"
#include "framework/modules/metamodel/model_part.h"
#include "framework/modules/metamodel/part_registration.h"
#include "framework/modules/metamodel/shadow_blob_part.h"
#include "platform/debug/debug_channel.h"
#include "support/channel_reports.h"
#include "writers/attribute_packet_writer.h"
#include "writers/metamodel_writer.h"

#include "../../../engine/core/world_family_fixture.h"
#include "../../core/message_test_support.h"
#include "../malloc_allocator.h"

namespace {

using namespace TULM::Framework;
using quillmoor::writers::MetaModelContents;
using quillmoor::writers::MetaModelStateDesc;
using quillmoor::writers::MetaModelValue;
using TULM::Common::guid128_t;

// Names in the written metamodels are looked up by this hash, so H("Health") finds the variable
// that Crate() writes under that text, and the same function serves resource types, factories and
// tints.
constexpr std::uint32_t H(const char* s) { return TULM::Common::HashString_SDBM(s); }

using MallocAllocator = qmtest::MallocAllocator;

// Hands out the clump the test set for each "TULM_MESH" asset.
class ClumpHandler : public PXD::CResourceHandler {
 public:
  // Handlers register while the resource manager is open, so SetUp makes this one after Open() and
  // TearDown drops it before Close().
  ClumpHandler() { AddHandledResourceType("TULM_MESH", 0, 0); }
  // The stream is ignored and the current value of next is returned, so a test sets next before it
  // loads, and the one-byte default stream of LoadAsset is enough.
  void* LoadResource(CResourceLoadInfo&) override { return next; }
  // Nothing is freed here because the fixture owns the clump: it destroys source itself once the
  // resource manager is closed.
  void UnloadResource(CResourceUnloadInfo&) override {}
  ZpClump* next = nullptr;
};

// Stands in for the owner of an instance and logs each callback in call order, so tests can
// compare whole sequences and not just the last value.
struct ClientLog : MetaModelInstance::Client {
  ZwFrame* GetFrame() override { return frame; }
  // Knows one point, "hand", and returns the address of the member itself; the attach test
  // compares that address, so the matrix must not be returned from a temporary.
  const ZwMatrix* GetAttachPoint(const char* name) override {
    asked.push_back(name);
    return std::string(name) == "hand" ? &hand : nullptr;
  }
  void SetClump(ZpClump* c) override { clumps.push_back(c); }
  // A std::string can't be built from a null pointer, so a part without a skeleton is logged as
  // the text "(null)".
  void SetSkeleton(const char* s) override { skeletons.push_back(s != nullptr ? s : "(null)"); }
  void OnCreate(ZpClump* c) override { created.push_back(c); }
  void OnDestroy(ZpClump* c) override { destroyed.push_back(c); }
  // Tests set sceneObject before they make the instance, because the flags of a new clump already
  // depend on it: 0 when unlinked, the clone's own 0b101 when linked.
  bool HasSceneObject() const override { return sceneObject; }
  Entity* AsEntity() override { return entity; }

  ZwFrame* frame = nullptr;
  ZwMatrix hand;
  bool sceneObject = false;
  Entity* entity = nullptr;
  std::vector<std::string> asked, skeletons;
  std::vector<ZpClump*> clumps, created, destroyed;
};

// Gives each test an open resource manager, a metamodel manager with the parts registered, and a
// client with a frame. Tests describe a metamodel, load it as a resource with Load() and instance
// it with Make(); the fixture keeps the bytes and instances until TearDown.
class ModelParts : public enginetest::WorldFamilyTest {
 protected:
  void RegisterPlugins() override {
    // The offset returned here says where the mesh data sits inside each clump. It goes into a
    // global, which SetUp checks for being positive and TearDown sets back to 0 for the next test.
    giMeshPluginClumpDataOffset = ZpClumpRegisterPlugin(
        sizeof(MeshPluginClumpData), kMeshPluginID,
        [](void* o, std::int32_t off, std::int32_t) -> void* {
          MeshPlugin_ConstructClumpData(*reinterpret_cast<MeshPluginClumpData*>(static_cast<std::uint8_t*>(o) + off));
          return o;
        },
        nullptr,
        [](void* d, const void* s, std::int32_t off, std::int32_t) -> void* {
          // Model parts show instances of the resource's clump, so cloning has to carry the mesh
          // data over as well; the same offset applies to the source and the copy.
          MeshPlugin_CopyClumpData(*reinterpret_cast<MeshPluginClumpData*>(static_cast<std::uint8_t*>(d) + off),
                                   *reinterpret_cast<const MeshPluginClumpData*>(static_cast<const std::uint8_t*>(s) + off));
          return d;
        });
  }
  void SetUp() override {
    WorldFamilyTest::SetUp();
    // A fatal assertion leaves just the function it is in, so a failure in the base SetUp has to
    // be checked here before anything is built on it.
    if (HasFatalFailure()) return;
    ASSERT_GT(giMeshPluginClumpDataOffset, 0);
    msgtest::OpenRegistry();
    PXD::CResourceManager::Open();
    mgr = std::make_unique<MetaModelMgr>(&alloc, &alloc);
    mgr->RegisterStateFactory(H("State"), &NS_MetaModel::State::Create);
    // With Health at 100 the predicate Health > 0 holds from the start, so the first Activate() of
    // a crate picks the alive state without the test setting a variable.
    mgr->SetVariableDefault(H("Health"), 100.0f);
    RegisterMetaModelParts(*mgr);
    handler = std::make_unique<ClumpHandler>();
    client.frame = ZwFrameCreate();
    _zwMatrixSetIdentity(&client.hand);
    client.hand.pos = {1.0f, 2.0f, 3.0f};
    // The middle atomic has no render flag. That tells two outcomes apart: a clump that keeps its
    // flags reads 0b101, one whose atomics were all switched on reads 0b111. The pattern is the
    // same from either end, so the order in which atomics are walked doesn't matter.
    source = MakeClump({zpATOMICRENDER, 0, zpATOMICRENDER});
  }
  // Runs in reverse of SetUp: instances go first, while their client, manager and frame still
  // exist, and the source clump goes after the resource manager that held it as a resource. The
  // null checks matter because gtest runs TearDown even when SetUp stopped early.
  void TearDown() override {
    instances.clear();
    handler.reset();
    mgr.reset();
    PXD::CResourceManager::Close();
    if (source != nullptr) ZpClumpDestroy(source);
    if (client.frame != nullptr) ZwFrameDestroy(client.frame);
    giMeshPluginClumpDataOffset = 0;
    // This static outlives the fixture, so it is cleared to keep one test's factory from reaching
    // the next.
    MetaModelInstance::s_pClumpPartFactory = nullptr;
    WorldFamilyTest::TearDown();
  }

  // Makes one atomic per entry of flags, all on the clump's own frame, so moving that frame moves
  // the whole clump.
  ZpClump* MakeClump(std::vector<std::uint8_t> flags) {
    ZpClump* c = ZpClumpCreate();
    ZpClumpSetFrame(c, ZwFrameCreate());
    for (std::uint8_t f : flags) {
      ZpAtomic* a = ZpAtomicCreate();
      ZpAtomicSetFrame(a, ZpClumpGetFrame(c));
      ZpAtomicSetFlags(a, f);
      _zpClumpAddAtomic(c, a);
    }
    return c;
  }

  // Loads a resource of the type from bytes (a metamodel) or through the clump handler.
  void LoadAsset(const guid128_t& id, const char* type, std::vector<std::uint8_t> bytes = {0}) {
    // The stream points into these bytes, so they are kept for the whole test. When streams grows,
    // the inner vectors are moved and their buffers stay where they are, so earlier pointers
    // remain good.
    streams.push_back(std::move(bytes));
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.nSize = static_cast<std::uint32_t>(streams.back().size());
    s.Type.memory.memBlock = streams.back().data();
    // On failure this returns from LoadAsset alone and the caller carries on, so Load() would then
    // hand back whatever FindById gives.
    ASSERT_NE(PXD::CResourceManager::LoadResource("asset", &id, H(type), &s, s.Type.memory.nSize), nullptr);
  }
  MM_MetaModel* Load(const MetaModelContents& c) {
    // The last word is the stream count after this load, which lets a test rebuild the id
    // afterwards from streams.size(). In Load(Crate()) the crate's clump is stream 1, so the
    // metamodel gets 2, and streams.size() is 2 once Load returns.
    const guid128_t id(0x10, 0x20, 0x30, static_cast<std::uint32_t>(streams.size()) + 1);
    LoadAsset(id, "MetaModel", quillmoor::writers::WriteMetaModel(c));
    return static_cast<MM_MetaModel*>(PXD::CResourceManager::FindById(&id));
  }
  // The instance lives on the heap, so the returned reference stays valid when a later Make()
  // grows the vector; it ends when instances is cleared.
  MetaModelInstance& Make(MM_MetaModel* mm) {
    instances.push_back(std::make_unique<MetaModelInstance>(client, mm, nullptr));
    return *instances.back();
  }
  // The cast is unchecked: k has to be the index of a part made from a "ModelPart" entry.
  ModelPart* ModelOf(MetaModelInstance& i, std::uint32_t k) { return static_cast<ModelPart*>(i.GetPartEntry(k).part); }

  // "Alive" (Health > 0) shows the body, "Dead" the wreck.
  MetaModelContents Crate(std::vector<quillmoor::writers::MetaModelAttributeDesc> bodyAttrs = {}) {
    // Besides building the description, this loads the clump under kClumpId, so the asset can be
    // bound by the time an instance of the crate is made.
    handler->next = source;
    LoadAsset(kClumpId, "TULM_MESH");
    MetaModelContents c;
    // Nothing is loaded under the second id, so the "unbound" part that uses asset 1 has no clump
    // to show.
    c.assets = {{"crate", "models/crate", kClumpResourceTypeId, kClumpId},
                {"missing", "models/missing", kClumpResourceTypeId, guid128_t(9, 9, 9, 9)}};
    c.variables = {{"Health", 4}};
    // The model goes in front and the caller's attributes follow it; they apply to the body alone,
    // and the wreck keeps just its model.
    bodyAttrs.insert(bodyAttrs.begin(), {"Model", MetaModelValue::Asset(0)});
    c.parts = {{"ModelPart", "body", bodyAttrs}, {"ModelPart", "wreck", {{"Model", MetaModelValue::Asset(0)}}},
               {"ModelPart", "unbound", {{"Model", MetaModelValue::Asset(1)}}}};
    MetaModelStateDesc alive, dead;
    // Indices refer to c.parts. The alive state names body and unbound, the dead one wreck; once
    // unbound is dropped, the instance holds body at 0 and wreck at 1, which is what ModelOf(i, 0)
    // and ModelOf(i, 1) rely on.
    alive.parts = {0, 2};
    // The dead state gets no predicate, so it is the one reached when this one fails at Health 0.
    alive.predicates = {{0, PRED_GT, MetaModelValue::Float(0.0f)}};
    dead.parts = {1};
    c.states = {alive, dead};
    return c;
  }

  // Packs the render flags into bits, the first atomic walked in bit 0: flags on, off, on give 1 +
  // 4 = 0b101. Eight atomics are the most the result can hold.
  static std::uint8_t Flags(ZpClump* clump) {
    // The walk takes a plain function and a void pointer, so the lambda can't capture; the bits
    // and the position travel in this struct.
    struct Walk {
      std::uint8_t bits = 0;
      int i = 0;
    } w;
    ZpClumpForAllAtomics(
        clump,
        [](ZpAtomic* a, void* d) {
          auto* st = static_cast<Walk*>(d);
          if ((ZpAtomicGetFlags(a) & zpATOMICRENDER) != 0) st->bits = static_cast<std::uint8_t>(st->bits | (1u << st->i));
          ++st->i;
          return a;
        },
        &w);
    return w.bits;
  }

  const guid128_t kClumpId{0xC1, 0xC2, 0xC3, 0xC4};
  // Declared before mgr and instances, which use it, so it would also be destroyed after them.
  MallocAllocator alloc;
  std::unique_ptr<MetaModelMgr> mgr;
  std::unique_ptr<ClumpHandler> handler;
  ClientLog client;
  ZpClump* source = nullptr;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<std::unique_ptr<MetaModelInstance>> instances;
};

TEST_F(ModelParts, UnboundAssetsGiveNoPartAndClumpsAreInstancedUnderTheClientFrame) {
  MetaModelInstance& i = Make(Load(Crate()));
  ASSERT_EQ(i.GetNumParts(), 2u) << "the part of the missing clump is left out";
  for (std::uint32_t k = 0; k < 2; ++k) {
    ModelPart* p = ModelOf(i, k);
    ASSERT_NE(p->GetClump(), nullptr);
    EXPECT_NE(p->GetClump(), source) << "an instance, not the resource's clump";
    EXPECT_EQ(ZwFrameGetParent(ZpClumpGetFrame(p->GetClump())), client.frame);
    EXPECT_EQ(Flags(p->GetClump()), 0) << "not scene-linked: starts hidden";
    EXPECT_FALSE(p->IsVisible());
  }
  EXPECT_EQ(Flags(source), 0b101) << "the resource's clump is untouched";
  // The client hears of the clumps in part order, body before wreck, even though no state is
  // active yet.
  EXPECT_EQ(client.created, (std::vector<ZpClump*>{ModelOf(i, 0)->GetClump(), ModelOf(i, 1)->GetClump()}));
}

TEST_F(ModelParts, UnlinkedPartsShowAndHideByRenderFlagsAsStatesChange) {
  MetaModelInstance& i = Make(Load(Crate()));
  ZpClump* body = ModelOf(i, 0)->GetClump();
  ZpClump* wreck = ModelOf(i, 1)->GetClump();
  i.Activate();
  // All three bits are set though the clone came with 0b101: showing an unlinked part turns on
  // every atomic, including the one that was off in the source.
  EXPECT_EQ(Flags(body), 0b111);
  EXPECT_EQ(Flags(wreck), 0);
  EXPECT_TRUE(ModelOf(i, 0)->IsVisible());
  i.SetVariable(H("Health"), 0.0f);
  // Setting the variable changes no state by itself; the update checks the predicates again and
  // switches from body to wreck.
  i.Update(nullptr);
  EXPECT_EQ(Flags(body), 0);
  EXPECT_EQ(Flags(wreck), 0b111);
  EXPECT_TRUE(client.clumps.empty()) << "an unlinked part never hands its clump to the client";
}

TEST_F(ModelParts, SceneLinkedPartsHandTheClumpToTheClientAndKeepTheFlags) {
  client.sceneObject = true;
  MetaModelInstance& i = Make(Load(Crate({{"Skeleton", MetaModelValue::String("crate_skel")}})));
  ZpClump* body = ModelOf(i, 0)->GetClump();
  ZpClump* wreck = ModelOf(i, 1)->GetClump();
  EXPECT_TRUE(ModelOf(i, 0)->RequiresRendering());
  EXPECT_EQ(Flags(body), 0b101) << "linked parts keep the clone's flags";
  i.Activate();
  i.SetVariable(H("Health"), 0.0f);
  i.Update(nullptr);
  // Activate hands over body. On the update the leaving part withdraws with null before the
  // entering one hands over wreck; the other way round, the client would end with no clump.
  EXPECT_EQ(client.clumps, (std::vector<ZpClump*>{body, nullptr, wreck}));
  // Two entries for three SetClump calls: each part that shows passes its skeleton, null for the
  // wreck, and the withdrawal passes none.
  EXPECT_EQ(client.skeletons, (std::vector<std::string>{"crate_skel", "(null)"}));
  EXPECT_EQ(Flags(body), 0b101);
  EXPECT_EQ(Flags(wreck), 0b101);
}

// Drawn atomics, by the clump they belong to.
std::vector<ZpClump*> g_drawn;
// Takes the place of the atomic's normal drawing, so a test can count draws per clump without a
// renderer.
ZpAtomic* RecordDraw(ZpAtomic* atomic) {
  g_drawn.push_back(ZpAtomicGetClump(atomic));
  return atomic;
}

TEST_F(ModelParts, EveryShownPartOfTheStateDrawsWhenTheClientTakesOnlyOneClump) {
  // A state of four model parts on a scene-linked client (an entity keeps one
  // clump as its model): each part still draws its own clump, a hidden part
  // draws nothing, and a part of another state stays out.
  client.sceneObject = true;
  // Set on the source before any instance exists, so that the clones made from it carry the
  // callback too.
  ZpClumpForAllAtomics(
      source, [](ZpAtomic* a, void*) { return ZpAtomicSetRenderCallBack(a, &RecordDraw); }, nullptr);
  MetaModelContents c = Crate();
  c.parts = {{"ModelPart", "body", {{"Model", MetaModelValue::Asset(0)}}},
             {"ModelPart", "wreck", {{"Model", MetaModelValue::Asset(0)}}},
             {"ModelPart", "dent", {{"Model", MetaModelValue::Asset(0)}}},
             {"ModelPart", "glass", {{"Model", MetaModelValue::Asset(0)}}},
             {"ModelPart", "lamp", {{"Model", MetaModelValue::Asset(0)}}}};
  // State 1 still names part 1, so the instance order becomes body, dent, glass, lamp, wreck.
  // Below, index 1 is therefore the dent and index 4 the wreck.
  c.states[0].parts = {0, 2, 3, 4};
  MetaModelInstance& i = Make(Load(c));
  ASSERT_EQ(i.GetNumParts(), 5u);
  i.Activate();
  // The instance holds the parts in the order the states name them: the
  // alive state's four, then the wreck.
  std::vector<ZpClump*> each;
  for (std::uint32_t k = 0; k < 4; ++k) each.push_back(ModelOf(i, k)->GetClump());
  ASSERT_EQ(client.clumps, each) << "each activated part hands its clump over in turn";

  // Renders once and counts, for each of the five parts, the recorded draws that belong to its
  // clump; clearing first keeps the runs apart.
  auto drawnCounts = [&] {
    g_drawn.clear();
    i.Render();
    std::vector<int> counts;
    for (std::uint32_t k = 0; k < 5; ++k) {
      int n = 0;
      for (ZpClump* d : g_drawn) n += d == ModelOf(i, k)->GetClump() ? 1 : 0;
      counts.push_back(n);
    }
    return counts;
  };
  // Three and not two per part: the atomic without the render flag is counted as well. The 0 is
  // the wreck, whose state isn't active.
  EXPECT_EQ(drawnCounts(), (std::vector<int>{3, 3, 3, 3, 0})) << "all three atomics of every shown part";
  ModelOf(i, 1)->Hide();
  EXPECT_EQ(drawnCounts(), (std::vector<int>{3, 0, 3, 3, 0}));
  ModelOf(i, 1)->Show();
  EXPECT_EQ(drawnCounts(), (std::vector<int>{3, 3, 3, 3, 0}));
  // The list is global and holds pointers to clumps that TearDown destroys, so it is emptied here.
  g_drawn.clear();
}

TEST_F(ModelParts, AttachPointAndXformPlaceTheClump) {
  std::array<float, 16> m{};
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  // Elements 12 to 14 hold the translation, so this 7 comes out as pos.x of the clump's frame.
  m[12] = 7.0f;
  MetaModelInstance& i = Make(Load(Crate({{"Xform", MetaModelValue::Matrix(m)}})));
  EXPECT_FLOAT_EQ(ZwFrameGetMatrix(ZpClumpGetFrame(ModelOf(i, 0)->GetClump()))->pos.x, 7.0f);
  EXPECT_FALSE(ModelOf(i, 0)->RequiresSyncs());

  MetaModelInstance& j = Make(Load(Crate({{"AttachPoint", MetaModelValue::String("hand")}})));
  ModelPart* p = ModelOf(j, 0);
  // The part keeps the client's own matrix and not a copy, so Sync() can follow it when it moves.
  EXPECT_EQ(p->GetAttachPoint(), &client.hand);
  EXPECT_TRUE(p->RequiresSyncs());
  p->Sync();
  const ZwMatrix* at = ZwFrameGetMatrix(ZpClumpGetFrame(p->GetClump()));
  EXPECT_EQ(at->pos.x, 1.0f);
  EXPECT_EQ(at->pos.y, 2.0f);
  EXPECT_EQ(at->pos.z, 3.0f);
}

TEST_F(ModelParts, DestructionTellsTheClientAndDetachesTheClump) {
  {
    // Made as a local in its own block and not through Make(), so the destructor has run before
    // the checks below.
    MetaModelInstance inst(client, Load(Crate()), nullptr);
    ASSERT_EQ(inst.GetNumParts(), 2u);
  }
  EXPECT_EQ(client.destroyed, client.created);
  EXPECT_EQ(client.frame->child, nullptr) << "no clump frame is left under the client";
}

TEST_F(ModelParts, BareClumpInstanceHasOneInvisibleUnattachedModelPart) {
  MetaModelInstance inst(client, source);
  ASSERT_EQ(inst.GetNumParts(), 1u);
  auto* p = static_cast<ModelPart*>(inst.GetPartEntry(0).part);
  EXPECT_FALSE(p->IsVisible());
  EXPECT_EQ(p->GetAttachPoint(), nullptr);
  EXPECT_EQ(p->m_pObject, nullptr);
  ASSERT_NE(p->GetClump(), nullptr);
  EXPECT_EQ(Flags(p->GetClump()), 0);
}

TEST_F(ModelParts, TintReachesEveryClumpOnlyWithACapableOne) {
  MetaModelInstance& i = Make(Load(Crate()));
  EXPECT_FALSE(i.ApplyTint(H("red"))) << "no clump carries a tint table";
  EXPECT_FALSE(i.ApplyTexSwap(H("red")));
  MeshPluginClumpData* body = MeshPlugin_GetClumpData(ModelOf(i, 0)->GetClump());
  MeshPluginClumpData* wreck = MeshPlugin_GetClumpData(ModelOf(i, 1)->GetClump());
  ASSERT_NE(body, nullptr);
  const ZwRGBA before = wreck->spColorTint[0];

  // Red is the second entry, so the lookup has to go by hash past blue; taking the first entry
  // would fail the colour checks.
  ColorTintEntry entries[2] = {{H("blue"), ZwRGBA{0, 0, 255, 255}}, {H("red"), ZwRGBA{255, 0, 0, 255}}};
  ColorTintData table{};
  table.uiEntryCount[0] = 2;
  table.uiColorTintCount = 2;
  table.spEntry[0] = entries;
  body->spColorTintData = &table;
  body->uiFlags = static_cast<std::uint8_t>(body->uiFlags | MESHCLUMP_TINT_TABLE);
  (void)before;
  EXPECT_TRUE(i.ApplyTint(H("red")));
  EXPECT_EQ(body->spColorTint[0].red, 255);
  EXPECT_EQ(body->spColorTint[0].blue, 0);
  EXPECT_EQ(wreck->spColorTint[0].red, 255) << "phase 1 copies the colours into every clump";
  EXPECT_EQ(wreck->spColorTint[0].blue, 0);
  // The table is a local, while the clump lives until TearDown, so the pointer is taken back
  // before the table goes away.
  body->spColorTintData = nullptr;
}

// --- Child metamodels ---

TEST_F(ModelParts, ChildMetamodelNestsUnderItsOwnFrameAndForwardsVariables) {
  MetaModelContents child = Crate();
  MM_MetaModel* childMM = Load(child);
  const guid128_t childId(0x10, 0x20, 0x30, static_cast<std::uint32_t>(streams.size()));
  ASSERT_EQ(PXD::CResourceManager::FindById(&childId), childMM);

  MetaModelContents parent;
  parent.assets = {{"child", "mm/crate", MM_MetaModel::kTypeId, childId},
                   {"gone", "mm/gone", MM_MetaModel::kTypeId, guid128_t(7, 7, 7, 7)}};
  std::array<float, 16> m{};
  m[0] = m[5] = m[10] = m[15] = 1.0f;
  // Element 13 is the y translation, checked below as pos.y 4 of the part's frame.
  m[13] = 4.0f;
  parent.parts = {{"MetaModelPart", "nested", {{"Child", MetaModelValue::Asset(0)}, {"Xform", MetaModelValue::Matrix(m)}}},
                  {"MetaModelPart", "unbound", {{"Child", MetaModelValue::Asset(1)}}}};
  parent.states = {MetaModelStateDesc{}};
  parent.states[0].parts = {0, 1};
  MetaModelInstance& i = Make(Load(parent));
  ASSERT_EQ(i.GetNumParts(), 1u);
  auto* part = static_cast<MetaModelPart*>(i.GetPartEntry(0).part);
  MetaModelInstance* inner = part->GetChild();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetParent(), &i);
  // The part itself acts as the client of the child instance; the cast turns it into its Client
  // base, so that the same address is compared.
  EXPECT_EQ(inner->GetClient(), static_cast<MetaModelInstance::Client*>(part));
  EXPECT_EQ(ZwFrameGetParent(part->GetFrame()), client.frame);
  EXPECT_EQ(ZwFrameGetMatrix(part->GetFrame())->pos.y, 4.0f);
  ASSERT_EQ(inner->GetNumParts(), 2u);
  ZpClump* body = static_cast<ModelPart*>(inner->GetPartEntry(0).part)->GetClump();
  // The child's clumps hang under the part's frame, which hangs under the outer client's, so the
  // Xform on the part moves the whole child.
  EXPECT_EQ(ZwFrameGetParent(ZpClumpGetFrame(body)), part->GetFrame());
  EXPECT_TRUE(part->HasVariable(H("Health")));
  EXPECT_EQ(part->GetRootLevelClient(), &client);

  i.Activate();
  EXPECT_EQ(Flags(body), 0b111) << "activation reaches the child's parts";
  part->Hide();
  EXPECT_EQ(Flags(body), 0);
  part->Show();
  EXPECT_EQ(Flags(body), 0b111);
  part->SetVariable(H("Health"), 0.0f);
  // The part passes the variable down to the child, and the child's own update then moves it from
  // state 0 to state 1.
  inner->Update(nullptr);
  EXPECT_EQ(inner->GetCurrentStateIndex(), 1);
  i.Deactivate();
  // Part 1 is the wreck, shown since the child changed state; deactivating the outer instance has
  // to hide whatever the child shows at that moment.
  EXPECT_EQ(Flags(static_cast<ModelPart*>(inner->GetPartEntry(1).part)->GetClump()), 0);
}

// --- Binding assets ---

// Collects what the resource handlers report while a test runs.
struct Reports : qmtest::ChannelReports {
  Reports() : ChannelReports(PXD::CResourceHandler::ReportChannel()) {}
};

TEST_F(ModelParts, AResourceOfAnotherTypeUnderTheAssetsIdLeavesItUnbound) {
  handler->next = source;
  LoadAsset(kClumpId, "TULM_MESH");
  MetaModelContents child;
  child.states = {MetaModelStateDesc{}};
  MM_MetaModel* childMM = Load(child);
  const guid128_t childId(0x10, 0x20, 0x30, static_cast<std::uint32_t>(streams.size()));
  ASSERT_EQ(PXD::CResourceManager::FindById(&childId), childMM);

  // Each asset names the other kind's resource.
  MetaModelContents c;
  c.assets = {{"clump", "models/clump", kClumpResourceTypeId, childId},
              {"child", "mm/child", MM_MetaModel::kTypeId, kClumpId}};
  c.parts = {{"ModelPart", "model", {{"Model", MetaModelValue::Asset(0)}}},
             {"MetaModelPart", "nested", {{"Child", MetaModelValue::Asset(1)}}}};
  c.states = {MetaModelStateDesc{}};
  c.states[0].parts = {0, 1};
  MM_MetaModel* mm = Load(c);
  // Started after the metamodel is loaded, so the text holds what is reported from making the
  // instance onwards.
  Reports reports;
  MetaModelInstance& i = Make(mm);
  EXPECT_EQ(i.GetNumParts(), 0u) << "neither part reads the other kind's data";
  EXPECT_EQ(mgr->GetAssetData(mm->GetAsset(0)), nullptr);
  EXPECT_EQ(mgr->GetAssetData(mm->GetAsset(1)), nullptr);
  const std::size_t first = reports.text.find("left unbound");
  ASSERT_NE(first, std::string::npos) << "a message for each";
  // The search starts one past the first hit, so a single message can't satisfy both checks.
  EXPECT_NE(reports.text.find("left unbound", first + 1), std::string::npos) << reports.text;
}

TEST_F(ModelParts, MetamodelsForgottenAtLevelCloseBindAgain) {
  MM_MetaModel* crate = Load(Crate());
  Make(crate);
  ASSERT_NE(mgr->GetAssetData(crate->GetAsset(0)), nullptr);
  // The instances were built on the bindings that the next call drops, so they go first.
  instances.clear();
  mgr->ResetArrays();
  EXPECT_EQ(mgr->GetAssetData(crate->GetAsset(0)), nullptr) << "its binding went with the arrays";
  // Another metamodel binds now, taking the freed places first.
  MetaModelContents child;
  child.states = {MetaModelStateDesc{}};
  MM_MetaModel* childMM = Load(child);
  const guid128_t childId(0x10, 0x20, 0x30, static_cast<std::uint32_t>(streams.size()));
  MetaModelContents parent;
  parent.assets = {{"child", "mm/child", MM_MetaModel::kTypeId, childId}};
  parent.parts = {{"MetaModelPart", "nested", {{"Child", MetaModelValue::Asset(0)}}}};
  parent.states = {MetaModelStateDesc{}};
  parent.states[0].parts = {0};
  MM_MetaModel* parentMM = Load(parent);
  Make(parentMM);
  EXPECT_EQ(mgr->GetAssetResourceData(parentMM->GetAsset(0)), childMM);
  // The crate, still loaded, binds again to its own clump.
  MetaModelInstance& again = Make(crate);
  ASSERT_EQ(again.GetNumParts(), 2u);
  // The other metamodel has bound since the reset. A crate that held on to its old place could now
  // read the child metamodel here, so getting source back shows a fresh binding.
  EXPECT_EQ(mgr->GetAssetResourceData(crate->GetAsset(0)), source);
  EXPECT_NE(ModelOf(again, 0)->GetClump(), nullptr);
}

// --- Shadow blobs ---

TEST(ShadowBlobTextureName, FileNameWithoutFoldersOrExtension) {
  // Either kind of slash ends a folder, and just the last dot starts the extension: "a\\b/c.d.e"
  // loses "a\\b/" and then ".e", leaving "c.d". In ".hidden" the dot comes first, so nothing is
  // left.
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {{"textures/shadows/blob.tga", "blob"}, {"textures\\shadows\\blob.png", "blob"},
               {"a\\b/c.d.e", "c.d"}, {"plain", "plain"}, {"dir/", ""}, {"", ""}, {".hidden", ""}};
  for (const Case& c : cases) {
    char out[64];
    ShadowBlobPart::TextureNameFromPath(c.path, out, sizeof out);
    EXPECT_STREQ(out, c.name) << c.path;
  }
  // Four bytes hold three characters and the terminator, hence "abc".
  char small[4];
  ShadowBlobPart::TextureNameFromPath("abcdefgh", small, sizeof small);
  EXPECT_STREQ(small, "abc") << "cut to the room given";
}

// Adds a real entity and a shadow manager to the metamodel setup, for parts that submit shadows
// and for the client that wraps an entity.
class ShadowBlobs : public ModelParts {
 protected:
  void SetUp() override {
    ModelParts::SetUp();
    if (HasFatalFailure()) return;
    packet = quillmoor::writers::CompactPacketWriter(Entity::kClassId)
                 .Block(Entity::kClassId, {quillmoor::writers::CompactAttribute::Word(0)})
                 .Finish();
    ASSERT_TRUE(bound.Bind(packet.data(), packet.size()));
    entity = std::make_unique<Entity>(bound, Entity::kDefaultLinkPriority);
    shadows = std::make_unique<TULM::Graphics::ShadowManager>(nullptr);
  }
  void TearDown() override {
    instances.clear();
    // Tests lend the fixture's source clump to the entity. It is taken back before the entity is
    // destroyed, since the base TearDown destroys that clump itself.
    if (entity) entity->m_pClump = nullptr;
    entity.reset();
    shadows.reset();
    ModelParts::TearDown();
  }
  MM_MetaModel* Blob(std::vector<quillmoor::writers::MetaModelAttributeDesc> attrs) {
    MetaModelContents c;
    c.parts = {{"ShadowBlobPart", "blob", attrs}};
    c.states = {MetaModelStateDesc{}};
    c.states[0].parts = {0};
    return Load(c);
  }
  // The attribute packet is bound to these bytes, so they are kept as a member next to it.
  std::vector<std::uint8_t> packet;
  PXD::CAttributePacket bound;
  std::unique_ptr<Entity> entity;
  std::unique_ptr<TULM::Graphics::ShadowManager> shadows;
};

// One part without attributes shows the defaults, a second one with values that all differ from
// them shows that each attribute reaches its own field.
TEST_F(ShadowBlobs, AttributesAndDefaultsFillTheShadow) {
  MetaModelInstance& d = Make(Blob({}));
  auto* p = static_cast<ShadowBlobPart*>(d.GetPartEntry(0).part);
  EXPECT_EQ(p->m_shadow.type, 0);
  EXPECT_EQ(p->m_shadow.length, 1.5f);
  EXPECT_EQ(p->m_shadow.width, 1.5f);
  EXPECT_EQ(p->m_shadow.height, 4.0f);
  EXPECT_EQ(p->m_shadow.opacity, 0.5f);
  EXPECT_STREQ(p->m_pAttachPoint, "JO_pelvis");
  EXPECT_TRUE(p->RequiresRendering());

  MetaModelInstance& s = Make(Blob({{"Length", MetaModelValue::Float(2.0f)}, {"Width", MetaModelValue::Float(3.0f)},
                                    {"Height", MetaModelValue::Float(5.0f)}, {"Opacity", MetaModelValue::Float(0.25f)},
                                    {"AttachPoint", MetaModelValue::String("JO_head")}}));
  auto* q = static_cast<ShadowBlobPart*>(s.GetPartEntry(0).part);
  EXPECT_EQ(q->m_shadow.length, 2.0f);
  EXPECT_EQ(q->m_shadow.width, 3.0f);
  EXPECT_EQ(q->m_shadow.height, 5.0f);
  EXPECT_EQ(q->m_shadow.opacity, 0.25f);
  EXPECT_STREQ(q->m_pAttachPoint, "JO_head");
}

TEST_F(ShadowBlobs, SubmitsOnlyForAnEntityWithItsModelAndRetriesBefore) {
  MetaModelInstance& i = Make(Blob({}));
  i.Activate();
  auto* p = static_cast<ShadowBlobPart*>(i.GetPartEntry(0).part);
  // A camera at the origin; the texture is only bound when drawn.
  ZwCamera* camera = ZwCameraCreate();
  // The camera borrows the client's frame, so it is detached again before the camera is destroyed;
  // the frame stays with the fixture.
  ZwCameraSetFrame(camera, client.frame);
  shadows->SubmitBegin(camera);
  static char texture;
  // The address just serves as a non-null texture that can be compared; nothing in this test draws
  // with it.
  p->m_shadow.ptexture = reinterpret_cast<ZwTexture*>(&texture);
  // Taken after SubmitBegin, which selects the context. No further selection follows, so the same
  // reference sees all three renders.
  const auto& context = shadows->GetContext(shadows->GetCurrentContext());
  i.Render();
  EXPECT_EQ(context.n, 0) << "the client is no entity";

  client.entity = entity.get();
  i.Render();
  EXPECT_EQ(context.n, 0) << "no model yet";
  // A failed attempt leaves the bone unset, so the lookup is tried again on the next render and
  // succeeds once the entity has its clump.
  EXPECT_FALSE(p->m_boneInfoSet);
  entity->m_pClump = source;
  i.Render();
  ASSERT_EQ(context.n, 1);
  EXPECT_TRUE(p->m_boneInfoSet);
  ASSERT_NE(context.phead[0], nullptr);
  EXPECT_EQ(context.phead[0]->pentity, entity.get());
  // 4.0 is the part's default height, carried over as the depth of the shadow.
  EXPECT_EQ(context.phead[0]->dz, 4.0f);
  ZwCameraSetFrame(camera, nullptr);
  ZwCameraDestroy(camera);
  i.Deactivate();
  EXPECT_FALSE(p->m_boneInfoSet) << "deactivation forgets the bone";
  client.entity = nullptr;
}

// The shadow manager's pool, contexts and submission rules, for the entity
// at the origin seen from cameras at chosen distances.
TEST_F(ShadowBlobs, SubmissionsFadeWithDistanceAndShareAPoolOfSixtyFour) {
  using TULM::Graphics::ShadowInfo;
  using TULM::Graphics::ShadowManager;
  static char textures[2];
  ZwFrame* eye = ZwFrameCreate();
  ZwCamera* camera = ZwCameraCreate();
  const ZwV2d window{1.0f, 0.75f};
  ZwCameraSetViewWindow(camera, &window);
  ZwCameraSetFrame(camera, eye);
  // Puts the eye at the given distance along z, begins a new submission and returns its context.
  // The move replaces the old position, so distances don't add up, and it comes before
  // SubmitBegin, which takes the camera.
  auto from = [&](float distance) {
    const ZwV3d at{0.0f, 0.0f, distance};
    ZwFrameTranslate(eye, &at, zwCOMBINEREPLACE);
    shadows->SubmitBegin(camera);
    return &shadows->GetContext(shadows->GetCurrentContext());
  };
  ShadowInfo info(0);
  info.ptexture = reinterpret_cast<ZwTexture*>(&textures[0]);
  const TULM::Framework::BoneInfo root{};

  const auto* near = from(10.0f);
  shadows->SubmitShadow(entity.get(), info, root);
  ASSERT_EQ(near->n, 1);
  const ShadowManager::Shadow* s = near->phead[0];
  // 0.05 * 20 gives a weight of 1 at distance 10. The 20 equals 30 - 10, and at 30 the next
  // submission is no longer queued.
  EXPECT_FLOAT_EQ(s->weight, 0.05f * 20.0f);
  EXPECT_FLOAT_EQ(s->mtx.pos.y, 0.05f) << "over empty space: 0.05 above the entity's frame";
  EXPECT_FLOAT_EQ(s->dx, 0.75f);
  EXPECT_FLOAT_EQ(s->mtx.at.y, -1.0f) << "projected straight down";
  EXPECT_EQ(from(30.0f)->n, 0);
  shadows->SubmitShadow(entity.get(), info, root);
  EXPECT_EQ(shadows->GetContext(shadows->GetCurrentContext()).n, 0) << "a screen measure of 30 is too far";
  // At or below 8/255 the shadow is not queued; an unknown type is not drawn.
  const auto* faint = from(0.0f);
  ShadowInfo dim = info;
  // Exactly the limit, so this also pins that equality is refused. The eye is at distance 0 here,
  // which rules out distance as the cause.
  dim.opacity = 8.0f / 255.0f;
  shadows->SubmitShadow(entity.get(), dim, root);
  ShadowInfo other = info;
  other.type = 5;
  shadows->SubmitShadow(entity.get(), other, root);
  EXPECT_EQ(faint->n, 0);
  // Equal textures stay together in the type-0 list.
  const auto* grouped = from(1.0f);
  ShadowInfo second = info;
  second.ptexture = reinterpret_cast<ZwTexture*>(&textures[1]);
  shadows->SubmitShadow(entity.get(), info, root);
  shadows->SubmitShadow(entity.get(), second, root);
  shadows->SubmitShadow(entity.get(), info, root);
  ASSERT_EQ(grouped->n, 3);
  // Submitted as first, second, first texture, the list reads second, first, first: a new texture
  // goes to the head, and the third shadow joins the one that shares its texture and not the head.
  EXPECT_EQ(grouped->phead[0]->ptexture, second.ptexture);
  EXPECT_EQ(grouped->phead[0]->next->ptexture, info.ptexture);
  EXPECT_EQ(grouped->phead[0]->next->next->ptexture, info.ptexture);
  // Sixty-four live: the next is dropped, whatever its weight.
  const auto* full = from(0.0f);
  // Shadows queued in earlier contexts still take up the pool, so just the remainder is filled
  // here.
  const int live = ShadowManager::kNumShadows - shadows->GetNumFree();
  for (int k = live; k < ShadowManager::kNumShadows; ++k) shadows->SubmitShadow(entity.get(), info, root);
  EXPECT_EQ(shadows->GetNumFree(), 0);
  const int queued = full->n;
  shadows->SubmitShadow(entity.get(), info, root);
  EXPECT_EQ(full->n, queued);
  // Each selection frees the context it replaces: five later, all are back.
  for (int k = 0; k < ShadowManager::kNumContexts; ++k) from(50.0f);
  // No shadow is submitted during these selections, so each one only gives shadows back until the
  // pool is full again.
  EXPECT_EQ(shadows->GetNumFree(), ShadowManager::kNumShadows);
  ZwCameraSetFrame(camera, nullptr);
  ZwCameraDestroy(camera);
  ZwFrameDestroy(eye);
}

// --- An entity as the client ---

TEST_F(ShadowBlobs, AnEntityBuildsItsInstanceAndReceivesTheClumpOfTheCurrentState) {
  // Declared before the instances that use it as their client, so it is destroyed after them.
  // These instances belong to the local pointers and not to the fixture's list.
  EntityModelClient owner(*entity);
  std::unique_ptr<MetaModelInstance> model(owner.MakeInstance(Load(Crate())));
  ASSERT_NE(model, nullptr);
  // MakeInstance also takes a clump, so the cast picks the metamodel overload; a null metamodel
  // gives no instance.
  EXPECT_EQ(owner.MakeInstance(static_cast<MM_MetaModel*>(nullptr)), nullptr);
  // Starts at 0, so the 100 below must have been written by GetVariable; it is the default set in
  // SetUp, as the crate is given no other value.
  float health = 0.0f;
  EXPECT_TRUE(model->GetVariable(H("Health"), health));
  EXPECT_EQ(health, 100.0f);
  ASSERT_EQ(model->GetNumParts(), 2u);
  auto* body = static_cast<ModelPart*>(model->GetPartEntry(0).part);
  auto* wreck = static_cast<ModelPart*>(model->GetPartEntry(1).part);
  EXPECT_TRUE(body->IsSceneManagerLinked());
  EXPECT_EQ(ZwFrameGetParent(ZpClumpGetFrame(body->GetClump())), entity->GetZwFrame());

  model->Activate();
  EXPECT_EQ(model->GetCurrentStateIndex(), 0);
  EXPECT_EQ(entity->GetClump(), body->GetClump());
  model->SetVariable(H("Health"), 0.0f);
  EXPECT_EQ(entity->GetClump(), body->GetClump()) << "not before the next update";
  model->Update(nullptr);
  EXPECT_EQ(model->GetCurrentStateIndex(), 1);
  EXPECT_EQ(entity->GetClump(), wreck->GetClump());
  model->Deactivate();
  EXPECT_EQ(entity->GetClump(), nullptr);
  model.reset();

  struct Case {
    std::uint16_t flags;
    CreationType type;
    TULM::Havok::CollisionLayer layer;
  } cases[] = {{0, CREATE_METAMODEL_RIGIDBODY, TULM::Havok::LAYER_OBJECT},
               {Entity::kLargeCollisionPart, CREATE_LAZYSHAPE, TULM::Havok::LAYER_CHAR_BODY}};
  for (const Case& c : cases) {
    // Replaces all the entity's flags, so each case starts from its own value and not from the one
    // before.
    entity->m_flags = c.flags;
    CollisionPartCInfo info;
    owner.GetCollisionPartCInfo(info);
    EXPECT_EQ(info.m_creationType, c.type);
    EXPECT_EQ(info.m_layer, c.layer);
  }
  EXPECT_EQ(owner.AsEntity(), entity.get());
  // The wrapped entity is a plain one, so the client offers it as an entity but not as an animated
  // one.
  EXPECT_EQ(owner.AsAnimated(), nullptr);

  // A bare clump makes the one-part instance.
  std::unique_ptr<MetaModelInstance> bare(owner.MakeInstance(source));
  ASSERT_NE(bare, nullptr);
  EXPECT_EQ(bare->GetNumParts(), 1u);
}

}  // namespace
