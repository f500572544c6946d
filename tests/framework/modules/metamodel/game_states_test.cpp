// The game's metamodel states (destructible, building, milestone) and the
// minimap part over writer-made metamodels: effect ids read from the state's
// asset attributes, "EnableVFX", the milestone exit rule on "Health", and the
// minimap part's clump on the HUD map element "miniMap".
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "foundation/hash.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/modules/hud/hud_manager.h"
#include "framework/modules/hud/hud_map_element.h"
#include "framework/modules/hud/hud_resource_manager.h"
#include "framework/modules/metamodel/game_states.h"
#include "framework/modules/metamodel/metamodel_mgr.h"
#include "framework/modules/metamodel/minimap_part.h"
#include "framework/modules/metamodel/model_part.h"
#include "writers/hud_writer.h"
#include "writers/metamodel_writer.h"

#include "../../../engine/core/world_family_fixture.h"
#include "../../core/message_test_support.h"

namespace {

using namespace TULM::Framework;
using quillmoor::writers::MetaModelContents;
using quillmoor::writers::MetaModelStateDesc;
using quillmoor::writers::MetaModelValue;
using TULM::Common::guid128_t;
namespace HUD = TULM::Modules::HUD;
namespace W = quillmoor::writers;

// Variable ids, class names and resource types all go through this hash, so a test can spell a
// name such as "Health" and reach the same id the loaded metamodel uses.
constexpr std::uint32_t H(const char* s) { return TULM::Common::HashString_SDBM(s); }

// Counts references without deleting itself at zero, because the fixture holds it by value as a
// member and passes its address to the manager.
class MallocAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair&) override { return std::malloc(size); }
  void Free(void* p, std::size_t) override { std::free(p); }
  int AddRef() override { return ++refs; }
  int Release() override { return --refs; }
  int refs = 1;
};

// Stands in for mesh loading: whatever bytes arrive, the result is the clump that `next` points to
// at that moment. Unloading leaves the clump alone because the fixture owns it and destroys it in
// TearDown.
class ClumpHandler : public PXD::CResourceHandler {
 public:
  ClumpHandler() { AddHandledResourceType("TULM_MESH", 0, 0); }
  void* LoadResource(CResourceLoadInfo&) override { return next; }
  void UnloadResource(CResourceUnloadInfo&) override {}
  ZpClump* next = nullptr;
};

// Supplies the frame under which an instance hangs its parts' clumps; the minimap tests check for
// this frame as the parent.
struct FrameClient : MetaModelInstance::Client {
  ZwFrame* GetFrame() override { return frame; }
  bool HasSceneObject() const override { return false; }
  ZwFrame* frame = nullptr;
};

// Each test describes a metamodel with the writers, loads its bytes as a resource through Make,
// then drives the resulting instance with SetVariable, Activate and Update. The fixture keeps the
// bytes, instances and HUD objects until TearDown, so tests can hold plain references and
// pointers.
class GameStates : public enginetest::WorldFamilyTest {
 protected:
  void SetUp() override {
    WorldFamilyTest::SetUp();
    // A fatal failure in the base SetUp returns from that function alone, so it has to be checked
    // here before anything is built on the world.
    if (HasFatalFailure()) return;
    msgtest::OpenRegistry();
    PXD::MainLoop::Logic::Open();
    PXD::CResourceManager::Open();
    mgr = std::make_unique<MetaModelMgr>(&alloc, &alloc);
    mgr->RegisterStateFactory(H("State"), &NS_MetaModel::State::Create);
    RegisterGameMetaModelClasses(*mgr);
    handler = std::make_unique<ClumpHandler>();
    client.frame = ZwFrameCreate();
    source = ZpClumpCreate();
    // The source needs a frame of its own, since the tests expect a part's clump to have a frame
    // parented to the client's.
    ZpClumpSetFrame(source, ZwFrameCreate());
  }
  void TearDown() override {
    // Instances go first, while the metamodels, the map and the client frame they use still exist.
    // The trees are then freed through the resource manager that built them, before it is reset.
    // In a test that skipped LoadMap the tree list is empty, so the null resource manager isn't
    // touched.
    instances.clear();
    for (HUD::HudResourceData* t : trees) hudResources->FreeTree(t);
    hudResources.reset();
    hud.reset();
    handler.reset();
    mgr.reset();
    PXD::CResourceManager::Close();
    PXD::MainLoop::Logic::Close();
    // Both pointers are still null if SetUp returned early, hence the checks.
    if (source != nullptr) ZpClumpDestroy(source);
    if (client.frame != nullptr) ZwFrameDestroy(client.frame);
    WorldFamilyTest::TearDown();
  }

  // The default payload is a single zero byte, enough for ClumpHandler, which ignores the content.
  // The ASSERT ends this helper but not the calling test.
  void LoadAsset(const guid128_t& id, const char* type, std::vector<std::uint8_t> bytes = {0}) {
    // The stream points into these bytes, so they are kept for the whole test. Growth of the outer
    // vector moves the inner vectors without relocating their buffers, so earlier data pointers
    // stay valid.
    streams.push_back(std::move(bytes));
    ZwStream s{};
    s.type = zwSTREAMMEMORY;
    s.accessType = zwSTREAMREAD;
    s.Type.memory.nSize = static_cast<std::uint32_t>(streams.back().size());
    s.Type.memory.memBlock = streams.back().data();
    ASSERT_NE(PXD::CResourceManager::LoadResource("asset", &id, H(type), &s, s.Type.memory.nSize), nullptr);
  }
  MetaModelInstance& Make(const MetaModelContents& c) {
    // The id is taken before LoadAsset adds a stream, and the list only grows, so each metamodel
    // gets its own id. With no streams yet the last word is 1; after MinimapModel has loaded its
    // clump it is 2.
    const guid128_t id(0x10, 0x20, 0x30, static_cast<std::uint32_t>(streams.size()) + 1);
    LoadAsset(id, "MetaModel", W::WriteMetaModel(c));
    auto* mm = static_cast<MM_MetaModel*>(PXD::CResourceManager::FindById(&id));
    // Held by unique_ptr so that the returned reference survives later growth of the vector.
    instances.push_back(std::make_unique<MetaModelInstance>(client, mm, nullptr));
    return *instances.back();
  }

  // Two states chosen by "Health": the first (of class `cls`, with the given
  // effect attributes) while Health > bound, a plain state otherwise.
  MetaModelContents TwoStates(const char* cls, bool withEnter, bool withExit, float bound = 50.0f) {
    // Attributes and predicates refer to assets and variables by position, so the order of the two
    // lists below matters: Asset(1) is "rubble" and predicate variable 2 is "Distance".
    MetaModelContents c;
    c.assets = {{"dust", "vfx/dust", 0x1234, kEnterFx}, {"rubble", "vfx/rubble", 0x1234, kExitFx}};
    c.variables = {{"Health", 4}, {"EnableVFX", 1}, {"Distance", 4}};
    MetaModelStateDesc first, second;
    first.object.className = cls;
    if (withEnter) first.object.attributes.push_back({"OnEnterVFX", MetaModelValue::Asset(0)});
    if (withExit) first.object.attributes.push_back({"OnExitVFX", MetaModelValue::Asset(1)});
    // An asset attribute of another name is not an effect.
    first.object.attributes.push_back({"Other", MetaModelValue::Asset(0)});
    // Both conditions must hold for the first state. With the default bound, Health 100 and
    // Distance 0 select it; Health 50 or Distance 20 falls through to the second, which has no
    // predicates.
    first.predicates = {{0, PRED_GT, MetaModelValue::Float(bound)}, {2, PRED_LT, MetaModelValue::Float(10.0f)}};
    c.states = {first, second};
    return c;
  }

  // Returns null if the element can't be found, so callers assert on the result. Call it before
  // activating a part that is meant to find the map.
  HUD::HUDMapElement* LoadMap() {
    hud = std::make_unique<HUD::HUDManager>();
    hudResources = std::make_unique<HUD::HUDResourceManager>(nullptr);
    W::HudElementDesc m;
    m.kind = HUD::KIND_MAP;
    m.name = "miniMap";
    m.mapRaster = {32, 32, 32};
    // The image bytes are stored in the fixture so that they outlive the tree built from them.
    images.push_back(W::WriteHud({{}, W::HudGroup("root", {m})}));
    HUD::HudResourceData* t = hudResources->BuildTree(images.back().data(), images.back().size(), 9);
    if (t != nullptr) trees.push_back(t);
    return HUD::HUDMapElement::FindElement("miniMap");
  }

  // Besides describing the model, this loads the clump resource, so it must run before the
  // instance is made; passing it as Make's argument ensures that.
  MetaModelContents MinimapModel(bool withFloor, std::uint32_t floor = 0) {
    // Must be set before the load below, because the handler hands out `next` as the loaded
    // resource.
    handler->next = source;
    LoadAsset(kClumpId, "TULM_MESH");
    MetaModelContents c;
    c.assets = {{"map", "models/map", kClumpResourceTypeId, kClumpId},
                {"other", "models/other", 0x1234, guid128_t(7, 7, 7, 7)}};
    std::vector<W::MetaModelAttributeDesc> attrs = {{"Model", MetaModelValue::Asset(0)}};
    if (withFloor) attrs.push_back({"MinimapFloor", MetaModelValue::UInt(floor)});
    // The second part has the same class but points at an asset whose type id isn't the clump
    // type. The state lists both, so an instance with one part shows that the second was rejected.
    c.parts = {{"MinimapPart", "map", attrs}, {"MinimapPart", "notAClump", {{"Model", MetaModelValue::Asset(1)}}}};
    MetaModelStateDesc s;
    s.parts = {0, 1};
    c.states = {s};
    return c;
  }

  const guid128_t kEnterFx{0xE1, 0xE2, 0xE3, 0xE4};
  const guid128_t kExitFx{0xF1, 0xF2, 0xF3, 0xF4};
  const guid128_t kClumpId{0xC1, 0xC2, 0xC3, 0xC4};
  // Declared before the manager that keeps its address, so it is destroyed after it.
  MallocAllocator alloc;
  std::unique_ptr<MetaModelMgr> mgr;
  std::unique_ptr<ClumpHandler> handler;
  std::unique_ptr<HUD::HUDManager> hud;
  std::unique_ptr<HUD::HUDResourceManager> hudResources;
  std::vector<std::vector<std::uint8_t>> images;
  std::vector<HUD::HudResourceData*> trees;
  FrameClient client;
  ZpClump* source = nullptr;
  std::vector<std::vector<std::uint8_t>> streams;
  std::vector<std::unique_ptr<MetaModelInstance>> instances;
};

// Only the enter attribute is written, so one instance covers both a present and an absent effect.
// The extra "Other" attribute also carries the enter asset and must not end up as the exit effect.
TEST_F(GameStates, FactoriesBuildTheirClassesAndReadTheEffects) {
  struct Case {
    const char* cls;
    bool destructible, milestone;
  } cases[] = {{"DestructibleState", true, false},
               {"BuildingDestructibleState", true, false},
               {"BuildingState", false, false},
               {"MilestoneState", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cls);
    MetaModelInstance& i = Make(TwoStates(c.cls, true, false));
    NS_MetaModel::State* s = i.GetState(0);
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(c.destructible, s->RequiresSyncs());
    EXPECT_EQ(c.destructible, s->AcceptsStateVariables());
    if (c.destructible) {
      // The cast also succeeds for BuildingDestructibleState, which therefore has to derive from
      // DestructibleState; BuildingState is checked below for the opposite.
      auto* d = dynamic_cast<DestructibleState*>(s);
      ASSERT_NE(nullptr, d);
      EXPECT_EQ(kEnterFx, d->m_onEnterVFX);
      EXPECT_FALSE(d->m_onExitVFX.IsValid()) << "absent: invalid";
      // No variable has been set yet, so this is the starting value: effects are on until
      // EnableVFX turns them off.
      EXPECT_TRUE(d->m_bVFXEnabled);
    } else if (c.milestone) {
      auto* m = dynamic_cast<MilestoneState*>(s);
      ASSERT_NE(nullptr, m);
      EXPECT_EQ(TULM::Fulgor::VFXGUID(kEnterFx), m->m_onEnter);
      EXPECT_TRUE(m->m_onExit.IsClear());
    } else {
      EXPECT_NE(nullptr, dynamic_cast<BuildingState*>(s));
      EXPECT_EQ(nullptr, dynamic_cast<DestructibleState*>(s));
    }
  }
  EXPECT_EQ(H("DestructibleState"), DestructibleState::CLASS_ID());
  EXPECT_EQ(H("MinimapPart"), MinimapPart::CLASS_ID());
}

TEST_F(GameStates, DestructibleEffectsFollowEnableVFX) {
  struct Case {
    const char* what;
    bool enabled;
    std::uint32_t enters, exits;
  } cases[] = {{"enabled", true, 1, 1}, {"disabled", false, 0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MetaModelInstance& i = Make(TwoStates("DestructibleState", true, true));
    auto* d = static_cast<DestructibleState*>(i.GetState(0));
    // Set on the instance before Activate, so that 100 > 50 and 0 < 10 choose state 0 as the first
    // current state.
    i.SetVariable(H("Health"), 100.0f);
    i.SetVariable(H("Distance"), 0.0f);
    d->SetVariable(DestructibleState::kEnableVFXId, static_cast<std::uint8_t>(c.enabled ? 1 : 0));
    // This goes to the state object and not the instance, so the instance's Health stays at 100.
    // In the enabled case, a state that ignored the id would take this zero as a switch-off.
    d->SetVariable(H("Health"), std::uint8_t{0});  // other ids change nothing
    EXPECT_EQ(c.enabled, d->m_bVFXEnabled);
    i.Activate();
    ASSERT_EQ(d, i.GetCurrentState());
    EXPECT_EQ(c.enters, d->m_enterEffectsStarted);
    // 0 > 50 fails, so the next Update moves to state 1 and runs the exit of state 0.
    i.SetVariable(H("Health"), 0.0f);
    i.Update(nullptr);
    EXPECT_EQ(i.GetState(1), i.GetCurrentState()) << "the state still changes";
    EXPECT_EQ(c.exits, d->m_exitEffectsStarted);
    EXPECT_TRUE(d->m_hOnEnter.IsEmpty());
  }
}

// EnableVFX is left at its enabled default, so the zero counts come from the missing attributes
// and not from the switch.
TEST_F(GameStates, StatesWithoutEffectsPlayNothing) {
  MetaModelInstance& i = Make(TwoStates("DestructibleState", false, false));
  auto* d = static_cast<DestructibleState*>(i.GetState(0));
  i.SetVariable(H("Health"), 100.0f);
  i.Activate();
  i.SetVariable(H("Health"), 0.0f);
  i.Update(nullptr);
  EXPECT_EQ(0u, d->m_enterEffectsStarted);
  EXPECT_EQ(0u, d->m_exitEffectsStarted);
}

// The exit effect depends on which predicate failed, not just on leaving the state. Health 10 or
// 50 fails "> 50" and plays it; Health 100 with Distance 20 leaves through "< 10" and stays
// silent.
TEST_F(GameStates, MilestoneExitPlaysOnlyWhenHealthMovedItOut) {
  struct Case {
    const char* what;
    float health, distance;
    std::uint32_t exits;
  } cases[] = {
      {"health crossed its bound", 10.0f, 0.0f, 1},
      {"health still fine, left by distance", 100.0f, 20.0f, 0},
      {"health exactly at the bound fails GT", 50.0f, 0.0f, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MetaModelInstance& i = Make(TwoStates("MilestoneState", true, true));
    auto* m = static_cast<MilestoneState*>(i.GetState(0));
    i.SetVariable(H("Health"), 100.0f);
    i.SetVariable(H("Distance"), 0.0f);
    i.Activate();
    ASSERT_EQ(m, i.GetCurrentState());
    EXPECT_EQ(1u, m->m_enterEffectsStarted);
    // Both values are set before the single Update, so the state is chosen once, from the final
    // pair.
    i.SetVariable(H("Health"), c.health);
    i.SetVariable(H("Distance"), c.distance);
    i.Update(nullptr);
    ASSERT_EQ(i.GetState(1), i.GetCurrentState());
    EXPECT_EQ(c.exits, m->m_exitEffectsStarted);
  }
}

TEST_F(GameStates, MilestoneWithoutHealthVariablePlaysNoExit) {
  MetaModelContents c = TwoStates("MilestoneState", false, true);
  // "Strength" takes position 0, so the first predicate now reads Strength > 50. The state is left
  // through that same predicate, yet with no variable named "Health" the exit effect must stay
  // silent.
  c.variables = {{"Strength", 4}, {"EnableVFX", 1}, {"Distance", 4}};  // no "Health"
  MetaModelInstance& i = Make(c);
  auto* m = static_cast<MilestoneState*>(i.GetState(0));
  i.SetVariable(H("Strength"), 100.0f);
  i.Activate();
  ASSERT_EQ(m, i.GetCurrentState());
  i.SetVariable(H("Strength"), 0.0f);
  i.Update(nullptr);
  ASSERT_EQ(i.GetState(1), i.GetCurrentState());
  EXPECT_EQ(0u, m->m_exitEffectsStarted);
}

// A missing attribute and an explicit 0 are different inputs: the first gives the exterior floor,
// the second the unspecified one. That is why the cases carry withFloor beside the number.
TEST_F(GameStates, MinimapPartNeedsAClumpAndReadsItsFloor) {
  struct Case {
    const char* what;
    bool withFloor;
    std::uint32_t floor;
    HUD::MinimapFloor expected;
  } cases[] = {{"no attribute: exterior", false, 0, HUD::MINIMAPFLOOR_EXTERIOR},
               {"third floor", true, 4, HUD::MINIMAPFLOOR_THIRD},
               {"unspecified", true, 0, HUD::MINIMAPFLOOR_UNSPECIFIED}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    MetaModelInstance& i = Make(MinimapModel(c.withFloor, c.floor));
    ASSERT_EQ(1u, i.GetNumParts()) << "the part of a non-clump asset is left out";
    auto* p = static_cast<MinimapPart*>(i.GetPartEntry(0).part);
    EXPECT_EQ(c.expected, p->m_floor);
    ASSERT_NE(nullptr, p->GetClump());
    // The part must hold a clump of its own and not the shared resource, and that clump's frame
    // must hang under the client's frame.
    EXPECT_NE(source, p->GetClump());
    EXPECT_EQ(client.frame, ZwFrameGetParent(ZpClumpGetFrame(p->GetClump())));
  }
}

TEST_F(GameStates, MinimapPartPutsItsClumpOnTheMapUntilDestroyed) {
  HUD::HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  MetaModelInstance& i = Make(MinimapModel(true, 3));
  auto* p = static_cast<MinimapPart*>(i.GetPartEntry(0).part);
  // Saved now because the part is gone after instances.clear(); from then on the pointer serves
  // just as a key for looking in the map's list.
  ZpClump* clump = p->GetClump();
  i.Activate();
  EXPECT_TRUE(map->isClumpInList(clump, HUD::MINIMAPFLOOR_SECOND));
  EXPECT_FALSE(p->IsRetrying());
  i.Deactivate();
  EXPECT_TRUE(map->isClumpInList(clump, HUD::MINIMAPFLOOR_SECOND)) << "deactivation keeps it";
  i.Activate();
  EXPECT_FALSE(p->IsRetrying()) << "already on the map: nothing to retry";
  // The second Activate must not add a duplicate entry, so the count stays at 1.
  EXPECT_EQ(1, map->m_numClumps);
  // Destroying the instance is what takes the clump off the map. `i` and `p` dangle from here on.
  instances.clear();
  EXPECT_FALSE(map->isClumpInList(clump, HUD::MINIMAPFLOOR_SECOND));
  EXPECT_EQ(0, map->m_numClumps);
}

TEST_F(GameStates, MinimapPartRetriesEveryRunningTickUntilTheMapAccepts) {
  HUD::HUDMapElement* map = LoadMap();
  ASSERT_NE(nullptr, map);
  // A full clump list refuses the part's clump.
  std::vector<char> storage(HUD::HUDMapElement::kMaxClumps);
  // The address of each byte serves as a distinct list entry with no clump behind it. The vector
  // is sized up front, so the addresses stay put and the first can be removed again below.
  for (std::uint32_t k = 0; k < HUD::HUDMapElement::kMaxClumps; ++k)
    ASSERT_TRUE(map->AddClump(reinterpret_cast<ZpClump*>(&storage[k]), HUD::MINIMAPFLOOR_EXTERIOR));
  MetaModelInstance& i = Make(MinimapModel(false));
  auto* p = static_cast<MinimapPart*>(i.GetPartEntry(0).part);
  i.Activate();
  EXPECT_TRUE(p->IsRetrying());
  // Several ticks show that a refused attempt leaves the retry running instead of using it up.
  for (int tick = 0; tick < 3; ++tick) {
    PXD::SendMsg(PXD::iMsgRunningTick);
    EXPECT_TRUE(p->IsRetrying()) << tick;
    EXPECT_FALSE(map->isClumpInList(p->GetClump(), HUD::MINIMAPFLOOR_EXTERIOR));
  }
  // Frees one slot, so the attempt on the next tick succeeds and the retrying ends.
  ASSERT_TRUE(map->RemoveClump(reinterpret_cast<ZpClump*>(&storage[0]), HUD::MINIMAPFLOOR_EXTERIOR));
  PXD::SendMsg(PXD::iMsgRunningTick);
  EXPECT_FALSE(p->IsRetrying());
  EXPECT_TRUE(map->isClumpInList(p->GetClump(), HUD::MINIMAPFLOOR_EXTERIOR));
}

// LoadMap isn't called, so there is no "miniMap" element. Retrying is for a map that refuses the
// clump, not for a missing one.
TEST_F(GameStates, MinimapPartWithoutAMapDoesNothing) {
  MetaModelInstance& i = Make(MinimapModel(false));
  auto* p = static_cast<MinimapPart*>(i.GetPartEntry(0).part);
  i.Activate();
  EXPECT_FALSE(p->IsRetrying());
}

}  // namespace
