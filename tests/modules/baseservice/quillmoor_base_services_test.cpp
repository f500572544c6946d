// The live-object registry: passes in their fixed order, inactive members
// skipped, removals and additions during a pass, compaction, NPC thinking.
#include "modules/baseservice/quillmoor_base_services.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "framework/core/event_handler.h"
#include "framework/core/animated_entity.h"
#include "modules/vehicles/behaviors/ai_car_behavior.h"
#include "framework/core/logic.h"
#include "physics/wheeled_vehicle.h"

namespace {

using TULM::Framework::Base;
using TULM::Modules::BaseService;
using TULM::Modules::BaseServiceManager;
using TULM::Modules::QuillmoorBaseServices;
using Q = QuillmoorBaseServices;

// One entry for each call of a recorded pass, in call order. An object appears once per pass that
// reached it, so the log shows both the order of the passes and who was visited.
std::vector<std::pair<std::string, Base*>> gLog;
// Run from inside each recorded pass when set, which lets a test change the lists while one of
// them is being walked.
std::function<void(Base&)> gDuringPass;

// The name is a template argument so that each pass gets a function of its own with a plain
// address. The table takes only such pointers, and the last test compares these addresses.
template <const char* kName>
void Record(Base& b) {
  // The entry is written before the hook runs, so an object whose turn changes the lists is
  // already in the log.
  gLog.emplace_back(kName, &b);
  if (gDuringPass) gDuringPass(b);
}

// A string literal cannot be a template argument, but an array at namespace scope can:
// QM_NAME(PlayerTick) defines kPlayerTick holding "PlayerTick".
#define QM_NAME(n) constexpr char k##n[] = #n;
QM_NAME(PlayerPreTick)
QM_NAME(NPCPreTick)
QM_NAME(TrafficManagerTick)
QM_NAME(ChaseManagerTick)
QM_NAME(VehicleBrainUpdate)
QM_NAME(AnimatedTick)
QM_NAME(EntityTick)
QM_NAME(AICarBehaviorTick)
QM_NAME(SentientUpdateStateMachine)
QM_NAME(NPCTick)
QM_NAME(PlayerTick)
QM_NAME(ItemTick)
QM_NAME(GunTick)
QM_NAME(DestructibleTick)
QM_NAME(BuildingTick)
QM_NAME(SentientPostTick)
QM_NAME(NPCPostTick)
#undef QM_NAME

std::vector<std::string> gDirect;
bool gThink = true;

class RegistryTest : public ::testing::Test {
 protected:
  // The function table is static and shared by all tests, so it is emptied and filled anew each
  // time.
  void SetUp() override {
    PXD::CEventHandler::Open(256, 256);
    PXD::MainLoop::Logic::Open();
    gLog.clear();
    gDirect.clear();
    gDuringPass = nullptr;
    gThink = true;
    Q::UpdateFunctions& fn = Q::Functions();
    fn = Q::UpdateFunctions{};
    fn.PlayerPreTick = &Record<kPlayerPreTick>;
    fn.NPCPreTick = &Record<kNPCPreTick>;
    fn.TrafficManagerTick = &Record<kTrafficManagerTick>;
    fn.ChaseManagerTick = &Record<kChaseManagerTick>;
    fn.VehicleBrainUpdate = &Record<kVehicleBrainUpdate>;
    fn.AnimatedTick = &Record<kAnimatedTick>;
    fn.EntityTick = &Record<kEntityTick>;
    fn.AICarBehaviorTick = &Record<kAICarBehaviorTick>;
    fn.SentientUpdateStateMachine = &Record<kSentientUpdateStateMachine>;
    // The characters' own passes would take these plain objects for sentients.
    fn.SentientUpdateCharacterProxy = [](Base&) {};
    fn.SentientUpdate = [](Base&) {};
    fn.NPCTick = &Record<kNPCTick>;
    fn.PlayerTick = &Record<kPlayerTick>;
    fn.ItemTick = &Record<kItemTick>;
    fn.GunTick = &Record<kGunTick>;
    fn.DestructibleTick = &Record<kDestructibleTick>;
    fn.BuildingTick = &Record<kBuildingTick>;
    fn.SentientPostTick = &Record<kSentientPostTick>;
    fn.NPCPostTick = &Record<kNPCPostTick>;
    // These two are called without an object, so they cannot go into gLog and have a list of their
    // own.
    fn.RoadblockManagerTick = [] { gDirect.push_back("roadblock"); };
    fn.RacketTruckThugManagerTick = [] { gDirect.push_back("thugs"); };
    fn.IsNPCThinking = [] { return gThink; };
    // Made last: the registry installs its own functions where the table is still empty, so the
    // recorders must already be in their places.
    registry = std::make_unique<QuillmoorBaseServices>();
  }
  // The registry goes before the objects its lists refer to. The hook is dropped as well, since it
  // may hold references to locals of the finished test.
  void TearDown() override {
    registry.reset();
    Q::Functions() = Q::UpdateFunctions{};
    gDuringPass = nullptr;
    bases.clear();
    PXD::MainLoop::Logic::Close();
  }
  // The fixture owns the object. The returned pointer stays good when the vector grows, because
  // only the unique_ptrs move.
  Base* NewBase() {
    bases.push_back(std::make_unique<Base>(nullptr, 0u));
    return bases.back().get();
  }
  void Add(unsigned c, Base* b) { registry->GetManager().AddBase(c, *b); }
  static void Send(PXD::CEventId& id) { PXD::SendMsg(id); }
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (auto& e : gLog) names.push_back(e.first);
    return names;
  }

  std::unique_ptr<QuillmoorBaseServices> registry;
  std::vector<std::unique_ptr<Base>> bases;
};

TEST_F(RegistryTest, ReservesTheCategoryListsItIsMadeWith) {
  BaseServiceManager& m = registry->GetManager();
  // Valid categories are therefore 0 to 24, and 25 is the first index for which GetService gives
  // null.
  ASSERT_EQ(m.GetCategoryCount(), 25u);
  EXPECT_EQ(m.GetService(0)->GetCapacity(), 256u);
  EXPECT_EQ(m.GetService(10)->GetCapacity(), 1536u);
  EXPECT_EQ(m.GetService(21)->GetCapacity(), 64u);
  EXPECT_EQ(m.GetService(22)->GetCapacity(), 80u);
  EXPECT_EQ(m.GetService(25), nullptr);
}

TEST_F(RegistryTest, PassesRunInTheFixedOrderOfTheFrame) {
  Base* player = NewBase();
  Base* npc = NewBase();
  Base* car = NewBase();
  Base* gun = NewBase();
  Base* traffic = NewBase();
  // The order of these calls has no bearing on the result: traffic is added almost last, yet its
  // pass is the first of the running tick.
  Add(Q::kPlayerPreTick, player);
  Add(Q::kPlayer, player);
  Add(Q::kNPCPreTick, npc);
  Add(Q::kGangsterStateMachines, npc);
  Add(Q::kNPCTick, npc);
  Add(Q::kNPCPostTick, npc);
  Add(Q::kCharacterPostTick, npc);
  Add(Q::kCars, car);
  // Being in this list adds nothing to the log; the car's AnimatedTick and EntityTick come from
  // kCars.
  Add(Q::kCarsNoPass, car);
  Add(Q::kGuns, gun);
  Add(Q::kTrafficManager, traffic);
  Add(Q::kDestructibles, gun);  // any object may be in several lists
  // Each message drives only its own part of the frame, so all three are needed for the full
  // sequence.
  Send(PXD::iMsgRunningPreTick);
  Send(PXD::iMsgRunningTick);
  Send(PXD::iMsgRunningPostTick);
  const std::vector<std::string> expected = {
      "PlayerPreTick", "NPCPreTick",                                      // pre-tick
      "TrafficManagerTick", "AnimatedTick", "EntityTick",                 // traffic, then the car
      "SentientUpdateStateMachine", "NPCTick",                            // the NPC
      "SentientUpdateStateMachine", "AnimatedTick", "EntityTick", "PlayerTick",  // the player
      "EntityTick", "ItemTick", "GunTick",                                // the gun as an item
      "EntityTick", "DestructibleTick",                                   // the gun as a destructible
      "SentientPostTick", "NPCPostTick"};                                 // post-tick
  EXPECT_EQ(Names(), expected);
  // The separate list fixes the order of the two managers to each other, not their place among the
  // passes.
  EXPECT_EQ(gDirect, (std::vector<std::string>{"roadblock", "thugs"}));
}

TEST_F(RegistryTest, PausedTicksUpdateNobodyAndCategory18IsNeverVisited) {
  Base* car = NewBase();
  Add(Q::kCarsNoPass, car);
  Add(Q::kPlayer, NewBase());
  Send(PXD::iMsgPausedPreTick);
  Send(PXD::iMsgPausedTick);
  Send(PXD::iMsgPausedPostTick);
  EXPECT_TRUE(gLog.empty());
  // The player makes this tick leave entries, so the loop below has something to compare with the
  // car.
  Send(PXD::iMsgRunningTick);
  for (auto& e : gLog) EXPECT_NE(e.second, car);
  EXPECT_FALSE(gLog.empty());
}

TEST_F(RegistryTest, WithNPCThinkingOffNPCsStopWhileThePlayerGoesOn) {
  Base* npc = NewBase();
  Base* player = NewBase();
  // The NPC is put in seven lists at once, so a single one of them still running would bring it
  // into the log.
  for (unsigned c : {2u, 3u, 4u, 5u, 6u, 7u, 8u}) Add(c, npc);
  Add(Q::kPlayer, player);
  gThink = false;
  Send(PXD::iMsgRunningTick);
  for (auto& e : gLog) EXPECT_NE(e.second, npc) << e.first;
  // The player's last entry closes the log, which shows that the tick went on past the NPC lists.
  EXPECT_EQ(gLog.back(), std::make_pair(std::string("PlayerTick"), player));
}

TEST_F(RegistryTest, InactiveMembersKeepTheirPlaceAndComeBackWhenActive) {
  Base* a = NewBase();
  Base* b = NewBase();
  Add(Q::kBuildings, a);
  Add(Q::kBuildings, b);
  Add(Q::kBuildings, a);  // a second add does nothing
  // Only the object's flag changes and the list is not touched: the pass looks at the flag on each
  // visit and steps over the member.
  a->m_CEventHandlerFlags &= ~PXD::CEventHandler::kActive;
  Send(PXD::iMsgRunningTick);
  ASSERT_EQ(gLog.size(), 1u);
  EXPECT_EQ(gLog[0].second, b);
  a->m_CEventHandlerFlags |= PXD::CEventHandler::kActive;
  gLog.clear();
  Send(PXD::iMsgRunningTick);
  ASSERT_EQ(gLog.size(), 2u);
  // Object a is visited before b again, so it kept index 0 and was not appended anew. The size of
  // 2 below also shows that the second add left no duplicate.
  EXPECT_EQ(gLog[0].second, a);
  EXPECT_EQ(registry->GetManager().GetService(Q::kBuildings)->GetSize(), 2u);
}

// Removing before and after one's turn, and appending, while a pass runs.
TEST_F(RegistryTest, ChangesDuringAPassAndCompactionAfterIt) {
  Base* first = NewBase();
  Base* second = NewBase();
  Base* third = NewBase();
  Base* late = NewBase();
  BaseService* list = registry->GetManager().GetService(Q::kBuildings);
  for (Base* b : {first, second, third}) Add(Q::kBuildings, b);
  // The hook acts on the turn of second, at index 1. By then first at index 0 has been updated,
  // third at index 2 is still to come, and late is appended behind it, where the same pass reaches
  // it.
  gDuringPass = [&](Base& b) {
    if (&b == second) {
      registry->GetManager().RemoveBase(Q::kBuildings, *first);  // already updated
      registry->GetManager().RemoveBase(Q::kBuildings, *third);  // not yet: skipped
      Add(Q::kBuildings, late);                                  // updated in this pass
    }
  };
  Send(PXD::iMsgRunningTick);
  // The building pass records one name per visit, so the log translates directly into the visited
  // objects.
  std::vector<Base*> visited;
  for (auto& e : gLog) visited.push_back(e.second);
  EXPECT_EQ(visited, (std::vector<Base*>{first, second, late}));
  // The two removed places are closed up after the pass with the order kept: second moves from
  // index 1 to 0 and late follows it.
  ASSERT_EQ(list->GetSize(), 2u);
  EXPECT_EQ(list->GetMember(0), second);
  EXPECT_EQ(list->GetMember(1), late);
  EXPECT_EQ(list->GetPendingRemoves(), 0u);
}

TEST_F(RegistryTest, AFullListCompactsOnAddOnlyOutsideAPass) {
  // A list made on its own can have a capacity of 2, small enough to be filled by hand, and its
  // Update can be called directly.
  BaseService list(2);
  Base* a = NewBase();
  Base* b = NewBase();
  Base* c = NewBase();
  list.Add(*a);
  list.Add(*b);
  list.Remove(*a);
  list.Add(*c);  // full with a removal pending: compacted first
  EXPECT_EQ(list.GetSize(), 2u);
  EXPECT_EQ(list.GetMember(0), b);
  EXPECT_EQ(list.GetMember(1), c);

  // During a pass the same situation grows the list instead, so no member
  // moves below the pass's index.
  static BaseService* sList;
  static Base* sAdd;
  static std::vector<Base*> sSeen;
  // The callback captures nothing, so it reaches the list through statics. These keep their values
  // between runs, which is why they are set here and sSeen is cleared.
  sList = &list;
  sAdd = a;
  sSeen.clear();
  // The list holds b and c, and b is now only marked as removed. When c at index 1 adds a,
  // compacting would move c to 0 and put a at 1, and the pass, going on to 2, would miss it.
  // Growing puts a at 2, where it is visited.
  list.Remove(*b);
  list.Update([](Base& m) {
    sSeen.push_back(&m);
    if (sAdd != nullptr) {
      sList->Add(*sAdd);
      // Cleared so that only the first visit adds; the added object has its own turn in this pass
      // and would otherwise come here again.
      sAdd = nullptr;
    }
  });
  EXPECT_EQ(sSeen, (std::vector<Base*>{c, a}));
  EXPECT_EQ(list.GetSize(), 2u);
  EXPECT_EQ(list.GetPendingRemoves(), 0u);
}

TEST_F(RegistryTest, RemovingEveryMemberEmptiesTheListAndBadCategoriesAreRefused) {
  Base* a = NewBase();
  Base* b = NewBase();
  Add(Q::kPedestrianProxies, a);
  Add(Q::kPedestrianProxies, b);
  registry->GetManager().RemoveBase(Q::kPedestrianProxies, *a);
  registry->GetManager().RemoveBase(Q::kPedestrianProxies, *b);
  registry->GetManager().RemoveBase(Q::kPedestrianProxies, *b);  // not there: nothing
  // A removed member can stay in its place until the list is compacted, so the size is read only
  // after a tick has run the pass.
  Send(PXD::iMsgRunningTick);
  EXPECT_EQ(registry->GetManager().GetService(Q::kPedestrianProxies)->GetSize(), 0u);
  registry->GetManager().AddBase(25, *a);
  registry->GetManager().RemoveBase(99, *a);
  EXPECT_TRUE(gLog.empty());
}

}  // namespace

namespace {

// The registry installs the vehicle update's functions of the physics layer
// and the framework, leaving those something else installed first.
TEST_F(RegistryTest, InstallsTheVehicleFunctionsWhereNoneIsInstalled) {
  const Q::UpdateFunctions& fn = Q::Functions();
  // Assigning to UpdateFn first gives both sides of the comparison the same pointer type, and
  // fails to compile if a signature differs.
  const Q::UpdateFn update = &TULM::Vehicles::WheeledVehicle::WheeledVehicleUpdate;
  const Q::UpdateFn wheels = &TULM::Vehicles::WheeledVehicle::WheeledVehicleUpdateWheels;
  const Q::UpdateFn binding = &TULM::Framework::Animated::AnimatedUpdateHavokBinding;
  EXPECT_EQ(update, fn.WheeledVehicleUpdate);
  EXPECT_EQ(wheels, fn.WheeledVehicleUpdateWheels);
  EXPECT_EQ(binding, fn.AnimatedUpdateHavokBinding);
  // The recorders were in the table before the registry was made, so these lines check that an
  // occupied place is left as it was.
  EXPECT_EQ(&Record<kAnimatedTick>, fn.AnimatedTick);
  EXPECT_EQ(&Record<kEntityTick>, fn.EntityTick);
  const Q::UpdateFn aiUpdate = &TULM::Vehicles::AICarBehavior::AICarBehaviorUpdate;
  const Q::UpdateFn aiPhantom = &TULM::Vehicles::AICarBehavior::AICarBehaviorUpdatePhantom;
  EXPECT_EQ(aiUpdate, fn.AICarBehaviorUpdate);
  EXPECT_EQ(aiPhantom, fn.AICarBehaviorUpdatePhantom);
  EXPECT_EQ(&Record<kAICarBehaviorTick>, fn.AICarBehaviorTick);
  // A plain object in the cars' lists is passed over by the vehicle functions.
  Add(QuillmoorBaseServices::kCars, NewBase());
  Add(QuillmoorBaseServices::kAICarBehaviors, NewBase());
  // No expectation follows: the test passes when the tick gets through both lists with an object
  // that is not a vehicle.
  Send(PXD::iMsgRunningTick);
}

}  // namespace
