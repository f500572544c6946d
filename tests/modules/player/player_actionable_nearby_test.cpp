// The actionable search's examination of the objects around the player:
// characters and their near lists, cars, items, the action spots and the
// safehouse sign, and the rail-shooting seats while driving.
#include <gtest/gtest.h>

#include "engine/core/random.h"

#include <cmath>
#include <memory>
#include <vector>

#include "framework/toolkits/group_manager.h"
#include "modules/item/item.h"
#include "modules/npc/npc.h"
#include "modules/npc/npc_dialog_manager.h"
#include "modules/player/player_actionable_target_sm.h"
#include "modules/player/player_records.h"
#include "modules/player/player_state_machines.h"
#include "modules/safehouses/csa_spots.h"
#include "modules/safehouses/safe_house.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "modules/interestpoints/interest_point_manager.h"
#include "player_walls_support.h"

namespace {

namespace M = TULM::Modules;
namespace H = TULM::Havok;
namespace W = quillmoor::writers;
using M::PlayerActionableInfo;
using M::PlayerActionableTargetSM;
using playertest::Player;
using TULM::Vehicles::WhiteboxCar;
using Entities = std::vector<SafePtr<TULM::Framework::Entity>>;

// A character whose execution the test decides.
struct Character : M::NPC {
  explicit Character(const PXD::CAttributePacket& packet) : NPC(packet) {}
  bool CanBeExecuted(bool) const override { return executable; }
  bool executable = false;
};

class ActionableNearby : public playertest::PlayerAmongWalls {
 protected:
  // A character's dialogue timers draw from the engine's generator.
  void RegisterPlugins() override {
    PlayerAmongWalls::RegisterPlugins();
    ASSERT_EQ(1, ZpRandomPluginAttach());
  }
  void SetUp() override {
    PlayerAmongWalls::SetUp();
    if (HasFatalFailure()) return;
    p = MakePlayer();
    ASSERT_NE(p, nullptr);
    // Facing +z from the origin.
    p->m_ActionableItemDistance = 2.0f;
    p->m_ActionableItemAngle = 0.6f;
    p->m_ActionableHijackVehicleDistance = 3.0f;
    p->m_ActionableHijackVehicleAngle = 1.5707964f;
    p->m_ActionableVehicleDistance = 3.0f;
    p->m_ActionableVehicleAngle = 1.5707964f;
    p->SetPlayerFlag(TULM::Modules::PlayerFlags::ControlEnabled);
    Frame(*p);
    sm = static_cast<PlayerActionableTargetSM*>(p->m_smTree.FindStateMachine(PlayerActionableTargetSM::kStateMachineID));
    ASSERT_NE(sm, nullptr);
  }
  void TearDown() override {
    if (p != nullptr) Destroy(p);
    owned.clear();
    PlayerAmongWalls::TearDown();
  }
  // The packet of a placed object at (x, y, z) facing `fz` along z.
  const PXD::CAttributePacket& Placed(const char* cls, float x, float y, float z, float fz = 1.0f) {
    W::ChunkedPacketWriter w(cls);
    w.Section("CSystemCommands");
    w.Floats(1, {fz, 0, 0, 0, 0, 1, 0, 0, 0, 0, fz, 0, x, y, z, 1});
    return Bind(w.Finish());
  }
  // An object of the test's, placed as its packet says.
  template <typename T, typename... Args>
  T* Make(const char* cls, float x, float y, float z, float fz, Args... args) {
    const PXD::CAttributePacket& packet = Placed(cls, x, y, z, fz);
    auto* t = new T(packet, args...);
    t->HandleAttributes(packet);
    owned.emplace_back(t);
    return t;
  }
  template <typename T, typename... Args>
  T* Make(const char* cls, float x, float z, Args... args) {
    return Make<T>(cls, x, 0.0f, z, 1.0f, args...);
  }
  Character* MakeCharacter(float x, float z, float health = 50.0f) {
    Character* c = Make<Character>("NPC", x, z);
    c->SetHealth(health);
    return c;
  }
  void Examine(std::initializer_list<TULM::Framework::Entity*> list) {
    Entities entities;
    for (TULM::Framework::Entity* e : list) entities.emplace_back(e);
    sm->ExamineEntities(entities);
  }
  PlayerActionableInfo& Info() { return p->m_ActionableInfo; }

  Player* p = nullptr;
  PlayerActionableTargetSM* sm = nullptr;
  std::vector<std::unique_ptr<TULM::Framework::Entity>> owned;
};

// Characters seen join the large list (with the dialog manager's notice),
// those within their own broadcast radius the closer list too; the one at 0
// health is never added, a deleted one is skipped. Unseen at the next
// clean-up they go with their exit notices, unless in a paired animation.
TEST_F(ActionableNearby, CharactersSeenAreListedAndUnseenOnesDropped) {
  M::NPCDialogManager nearDialog, farDialog;
  Character* near = MakeCharacter(0.0f, 1.0f);
  near->m_fDialogBroadcastRadius = 3.0f;
  near->m_pDialogManager = &nearDialog;
  Character* far = MakeCharacter(3.0f, 3.0f);
  far->m_fDialogBroadcastRadius = 1.0f;
  far->m_pDialogManager = &farDialog;
  Character* dead = MakeCharacter(0.5f, 0.5f, 0.0f);
  dead->m_fDialogBroadcastRadius = 5.0f;
  const PXD::CAttributePacket& gonePacket = Placed("NPC", 0.0f, 0.0f, 0.5f);
  auto gone = std::make_unique<Character>(gonePacket);
  gone->HandleAttributes(gonePacket);
  gone->SetHealth(50.0f);
  Entities entities{SafePtr<TULM::Framework::Entity>(near), SafePtr<TULM::Framework::Entity>(far),
                    SafePtr<TULM::Framework::Entity>(dead), SafePtr<TULM::Framework::Entity>(gone.get())};
  gone.reset();
  sm->ExamineEntities(entities);
  ASSERT_EQ(sm->GetNPCs().size(), 2u);
  EXPECT_EQ(sm->GetNPCs()[0].m_pNpc.Get(), near);
  EXPECT_EQ(sm->GetNPCs()[1].m_pNpc.Get(), far);
  ASSERT_EQ(sm->GetCloserNPCs().size(), 1u);
  EXPECT_EQ(sm->GetCloserNPCs()[0].m_pNpc.Get(), near);
  EXPECT_EQ(nearDialog.m_largeRadiusEntries, 1);
  EXPECT_EQ(nearDialog.m_broadcastRadiusEntries, 1);
  EXPECT_EQ(farDialog.m_broadcastRadiusEntries, 0);
  // Seen again: no second notice, and within 1.5 m the tree is asked for once.
  sm->ExamineEntities(entities);
  sm->ExamineEntities(entities);
  EXPECT_EQ(nearDialog.m_largeRadiusEntries, 1);
  EXPECT_NE(nearDialog.m_dialogFlags & M::NPCDialogManager::kTreeRequestedClose, 0u);
  EXPECT_EQ(sm->GetNPCs().size(), 2u);

  // A clean-up after the pass that saw them keeps them; one more without a
  // sighting drops the unpaired.
  sm->UpdateNearbyInterestPoints();
  EXPECT_EQ(sm->GetNPCs().size(), 2u);
  far->m_pPairedInfo.m_Type = 2;
  sm->UpdateNearbyInterestPoints();
  ASSERT_EQ(sm->GetNPCs().size(), 1u) << "the paired one stays";
  EXPECT_EQ(sm->GetNPCs()[0].m_pNpc.Get(), far);
  EXPECT_TRUE(sm->GetCloserNPCs().empty());
  EXPECT_EQ(nearDialog.m_largeRadiusExits, 1);
  EXPECT_EQ(nearDialog.m_broadcastRadiusExits, 1);
  EXPECT_EQ(nearDialog.m_dialogFlags & M::NPCDialogManager::kTreeRequestedClose, 0u);
  // Deleted while listed: dropped at the next clean-up.
  far->m_pPairedInfo.m_Type = 0;
  std::erase_if(owned, [far](const auto& e) { return e.get() == far; });
  sm->UpdateNearbyInterestPoints();
  EXPECT_TRUE(sm->GetNPCs().empty());
}

// The nearest character that wants its passive meter, within 16 m and 2 m
// of height and its broadcast radius, gets it with no time-out; one the HUD
// gives again keeps its running time; forgetting a listed character drops
// it from both lists and the meter.
TEST_F(ActionableNearby, ThePassiveMeterGoesToTheNearestThatWantsOne) {
  struct Case {
    const char* name;
    float x, y, z;
    bool wants, shown;
  };
  const Case cases[] = {
      {"near and wanting", 0.0f, 0.0f, 3.0f, true, true},
      {"not wanting", 0.0f, 0.0f, 3.0f, false, false},
      {"beyond 16 m", 0.0f, 0.0f, 16.5f, true, false},
      {"2 m above", 0.0f, 2.0f, 3.0f, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Character* npc = Make<Character>("NPC", c.x, c.y, c.z, 1.0f);
    npc->SetHealth(50.0f);
    npc->m_fDialogBroadcastRadius = 20.0f;
    npc->m_properties[0] = c.wants ? 0x00010000u : 0u;  // a merchant wants the meter
    Examine({npc});
    EXPECT_EQ(sm->GetPassivePressureMeterNPC(), c.shown ? npc : nullptr);
    if (c.shown) {
      TULM::Time::g_simTimeElapsedMSec += 60000;
      EXPECT_EQ(sm->GetPassivePressureMeterNPC(), npc) << "no time-out";
      EXPECT_EQ(sm->FindBestF2FNPC(nullptr, nullptr), npc) << "the face-to-face target";
      sm->RemoveFromNPCLists(npc);
      EXPECT_EQ(sm->GetPassivePressureMeterNPC(), nullptr);
      EXPECT_TRUE(sm->GetNPCs().empty());
      EXPECT_TRUE(sm->GetCloserNPCs().empty());
    }
    sm->RemoveFromNPCLists(npc);
  }
  // Given for 4 s and given again after 3 s: gone 4 s after the first.
  Character* met = MakeCharacter(0.0f, 1.0f);
  sm->SetTemporaryPassivePressureMeter(met, 4.0f);
  TULM::Time::g_simTimeElapsedMSec += 3000;
  sm->SetTemporaryPassivePressureMeter(met, 4.0f);
  TULM::Time::g_simTimeElapsedMSec += 1000;
  EXPECT_EQ(sm->GetPassivePressureMeterNPC(), nullptr);
}

// The face-to-face target without a passive meter: the listed character
// within 1.75 m most nearly ahead, less than a quarter turn off, leaving out
// the two excluded.
TEST_F(ActionableNearby, TheFaceToFaceTargetIsTheListedOneMostAhead) {
  Character* ahead = MakeCharacter(0.3f, 1.2f);
  Character* aside = MakeCharacter(1.0f, 0.5f);
  Character* behind = MakeCharacter(0.0f, -1.0f);
  Character* far = MakeCharacter(0.0f, 2.0f);
  Examine({aside, ahead, behind, far});
  EXPECT_EQ(sm->FindBestF2FNPC(nullptr, nullptr), ahead);
  EXPECT_EQ(sm->FindBestF2FNPC(ahead, nullptr), aside);
  EXPECT_EQ(sm->FindBestF2FNPC(ahead, aside), nullptr) << "behind and beyond 1.75 m count not";
}

// The executable character of interest offers the execution (not from
// cover); face-to-face is allowed with no one yet, so no prompt to talk.
TEST_F(ActionableNearby, TheExecutableCharacterOfInterestOffersTheExecution) {
  Character* npc = MakeCharacter(0.0f, 1.0f);
  npc->executable = true;
  Examine({npc});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_EXECUTION)) << "not the character of interest";
  p->m_EOITarget = npc;
  Examine({npc});
  EXPECT_TRUE(Info().IsHUDEnabled(M::ACTION_EXECUTION));
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_NPC));
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_NPC_NO_DISPLAY));
  EXPECT_EQ(Info().GetPrioritizedAction(), M::ACTION_NONE) << "its own machine starts it";
  p->SetBehaviorFlag(16, true);
  Examine({npc});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_EXECUTION)) << "from cover";
  p->SetBehaviorFlag(16, false);
  // In a car the characters are not examined at all.
  p->SetBehaviorFlag(3, true);
  Examine({npc});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_EXECUTION));
  p->SetBehaviorFlag(3, false);
  p->m_EOITarget = nullptr;
}

// Of two cars in reach the nearer is cached, whichever is examined first;
// a car not stealable, or any while the player holds someone or drives,
// offers nothing. A car that lets him in offers its door; one whose way in
// is shut (an occupant request pending) but whose people can be pulled out
// offers the hijack; one with neither offers nothing.
TEST_F(ActionableNearby, TheNearerOfTwoCarsIsOffered) {
  auto car = [this](float x, float z) {
    WhiteboxCar* c = Make<WhiteboxCar>("WhiteboxCar", x, z, std::uint16_t{0x4000});
    c->SetStealable(true);
    return c;
  };
  // Side by side and apart, so that neither stands in the other's doors.
  WhiteboxCar* near = car(1.6f, 1.0f);
  WhiteboxCar* far = car(-1.6f, 2.0f);
  for (bool nearFirst : {true, false}) {
    SCOPED_TRACE(nearFirst);
    if (nearFirst)
      Examine({near, far});
    else
      Examine({far, near});
    EXPECT_EQ(Info().GetActionableVehicle(), near);
    EXPECT_EQ(Info().GetPrioritizedAction(), M::ACTION_VEHICLE);
  }
  near->SetStealable(false);
  Examine({near, far});
  EXPECT_EQ(Info().GetActionableVehicle(), far) << "the other is still in reach";
  far->SetStealable(false);
  Examine({near, far});
  EXPECT_EQ(Info().GetActionableVehicle(), nullptr);
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_VEHICLE));
  near->SetStealable(true);
  p->m_pGrabInfo.m_grabType = 1;
  Examine({near});
  EXPECT_EQ(Info().GetActionableVehicle(), nullptr) << "in a grab";
  p->m_pGrabInfo.m_grabType = 0;
  // Its counted driver can be pulled out while the way in is shut.
  near->m_PendingOccupants = 1;
  EXPECT_FALSE(near->CanEnterVehicle(*p));
  near->m_PendingOccupants = 0;
  near->m_ControllingFamily = 0;
  near->m_VehicleFlags |= WhiteboxCar::kVehicleFlagChaseCar;
  EXPECT_TRUE(near->CanEnterVehicle(*p)) << "an empty chase car lets him in";
  near->m_VehicleFlags &= ~WhiteboxCar::kVehicleFlagChaseCar;
  // A wrecked car neither lets him in nor can be hijacked.
  near->m_Health = 0.0f;
  Examine({near});
  EXPECT_EQ(Info().GetActionableVehicle(), nullptr) << "no one to pull out, and no way in";
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_VEHICLE_HIJACK));
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_VEHICLE));
  near->m_Health = near->m_MaxHealth;
  // A failed hijack leaves the car never hijackable.
  near->HandleHijackFailure();
  EXPECT_FALSE(near->CanHijackVehicle(*p));
}

// With the bomb drawn a car whose side is within reach along the sight
// line takes the bomb; without car bombs switched on, with the bomb put
// away, or behind a wall, it does not.
TEST_F(ActionableNearby, ADrawnBombIsOfferedForACarInReach) {
  // The car's own body reaches 2.1 m ahead of its middle: its nose is 1.9 m
  // off along the line, its middle 4 m.
  WhiteboxCar* car = Make<WhiteboxCar>("WhiteboxCar", 0.0f, 4.0f, std::uint16_t{0x4000});
  M::Item* bomb = Make<M::Item>("Item", 0.0f, 0.0f);
  bomb->m_itemType = 44;
  p->m_pActiveItem = bomb;
  p->SetBehaviorFlag(9, true);
  p->m_playerSettings.m_carBombTuner = 1.0f;
  p->m_BombableVehicleAngle = 0.8f;
  p->m_BombableVehicleDistance = 2.5f;
  Examine({car});
  EXPECT_TRUE(Info().IsHUDEnabled(M::ACTION_BOMB_VEHICLE));
  EXPECT_EQ(Info().GetActionableVehicle(), car);
  EXPECT_EQ(Info().GetPrioritizedAction(), M::ACTION_NONE) << "the bomb machine starts it";
  struct Case {
    const char* name;
    void (*apply)(Player&, WhiteboxCar&, bool on);
  };
  const Case refusals[] = {
      {"car bombs off", [](Player& q, WhiteboxCar&, bool on) { q.m_playerSettings.m_carBombTuner = on ? 0.5f : 1.0f; }},
      {"the bomb put away", [](Player& q, WhiteboxCar&, bool on) { q.SetBehaviorFlag(9, !on); }},
      {"the car wrecked", [](Player&, WhiteboxCar& c, bool on) { c.m_Health = on ? 0.0f : 100.0f; }},
      {"the car invulnerable", [](Player&, WhiteboxCar& c, bool on) { c.m_GameplayFlags = on ? 1u : 0u; }},
      {"its side out of reach", [](Player& q, WhiteboxCar&, bool on) { q.m_BombableVehicleDistance = on ? 1.8f : 2.5f; }},
  };
  for (const Case& c : refusals) {
    SCOPED_TRACE(c.name);
    c.apply(*p, *car, true);
    Examine({car});
    EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_BOMB_VEHICLE));
    c.apply(*p, *car, false);
    Examine({car});
    EXPECT_TRUE(Info().IsHUDEnabled(M::ACTION_BOMB_VEHICLE));
  }
  Box(hkVector4(-2.0f, 0.0f, 1.0f), hkVector4(2.0f, 2.0f, 1.2f), WorldWord());
  Examine({car});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_BOMB_VEHICLE)) << "a wall between";
  p->m_pActiveItem = nullptr;
}

// Firearms and melee items around join the item list with their interest
// points, and leave it (unregistered) at the clean-up after they are not
// seen; an item in reach and view offers the item action.
TEST_F(ActionableNearby, ItemsAroundRegisterTheirInterestPoints) {
  TULM::Modules::InterestPointManager points;
  const auto registered = [](const M::Item* i) { return i->m_interestPoint.Get() != nullptr; };
  auto item = [this](float x, float z, std::uint8_t category) {
    M::Item* i = Make<M::Item>("Item", x, z);
    i->m_itemCategory = category;
    return i;
  };
  M::Item* gun = item(0.0f, 1.0f, 1);
  M::Item* club = item(3.0f, 0.0f, 2);
  M::Item* other = item(0.0f, 1.2f, 0);
  Examine({gun, club, other});
  ASSERT_EQ(sm->GetNearbyItems().size(), 2u);
  EXPECT_TRUE(registered(gun));
  EXPECT_TRUE(registered(club));
  EXPECT_FALSE(registered(other));
  EXPECT_TRUE(Info().IsHUDEnabled(M::ACTION_ITEM));
  sm->UpdateNearbyInterestPoints();
  Examine({gun});
  sm->UpdateNearbyInterestPoints();
  ASSERT_EQ(sm->GetNearbyItems().size(), 1u);
  EXPECT_FALSE(registered(club));
  EXPECT_TRUE(registered(gun));
  Examine({club});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_ITEM)) << "out of reach";
  // Deleted while listed: dropped at the next clean-up.
  sm->UpdateNearbyInterestPoints();
  std::erase_if(owned, [club](const auto& e) { return e.get() == club; });
  sm->UpdateNearbyInterestPoints();
  EXPECT_TRUE(sm->GetNearbyItems().empty());
}

// The machine going (the player's tree torn down) tells every listed
// character's dialog manager that the player left both radii.
TEST_F(ActionableNearby, TheMachineGoingTellsTheListedCharactersThePlayerLeft) {
  M::NPCDialogManager dialog;
  Character* npc = MakeCharacter(0.0f, 1.0f);
  npc->m_fDialogBroadcastRadius = 3.0f;
  npc->m_pDialogManager = &dialog;
  Examine({npc});
  ASSERT_EQ(dialog.m_largeRadiusEntries, 1);
  ASSERT_EQ(dialog.m_broadcastRadiusEntries, 1);
  Destroy(p);
  p = nullptr;
  EXPECT_EQ(dialog.m_largeRadiusExits, 1);
  EXPECT_EQ(dialog.m_broadcastRadiusExits, 1);
}

// The action spots and the safehouse sign: each offers its action in its
// own reach and view while switched on, and is cached.
TEST_F(ActionableNearby, TheActionSpotsOfferTheirActionsInReachAndView) {
  M::Item* bomb = Make<M::Item>("Item", 0.0f, 0.0f);
  bomb->m_itemType = M::CSAPlant::kItemTypeBomb;
  ASSERT_TRUE(p->m_inventory.AddItem(bomb));

  // A phone on the wall ahead, facing the player.
  M::CSAPhone* phone = Make<M::CSAPhone>("CSAPhone", 0.0f, 0.0f, 1.0f, -1.0f);
  phone->m_bIsActivated = true;
  Examine({phone});
  EXPECT_TRUE(Info().IsHUDEnabled(M::ACTION_CSAPHONE));
  EXPECT_EQ(Info().GetActionableCSAPhone(), phone);
  M::CSAPhone* backwards = Make<M::CSAPhone>("CSAPhone", 0.0f, 1.0f);
  backwards->m_bIsActivated = true;
  Examine({backwards});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_CSAPHONE)) << "the player behind it";
  phone->m_bIsActivated = false;
  Examine({phone});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_CSAPHONE));
  EXPECT_EQ(Info().GetActionableCSAPhone(), nullptr);
  // A bomb ticking anywhere keeps the phone quiet.
  phone->m_bIsActivated = true;
  {
    std::unique_ptr<TULM::Framework::GroupManager> made;
    if (TULM::Framework::GroupManager::GetSingletonPtr() == nullptr)
      made = std::make_unique<TULM::Framework::GroupManager>(64, 2);
    TULM::Framework::Group::RegisterDefaultGroups();
    TULM::Framework::GroupManager& groups = *TULM::Framework::GroupManager::GetSingletonPtr();
    M::Item* ticking = Make<M::Item>("Item", 20.0f, 20.0f);
    groups.AddToReservedGroup(*ticking, 8);
    ASSERT_EQ(groups.FindMemberCount(8), 1);
    Examine({phone});
    EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_CSAPHONE));
    groups.RemoveFromReservedGroup(*ticking, 8);
    Examine({phone});
    EXPECT_TRUE(Info().IsHUDEnabled(M::ACTION_CSAPHONE));
    TULM::Framework::Group::DeRegisterDefaultGroups();
  }

  M::CSAPlant* plant = Make<M::CSAPlant>("CSAPlant", 0.0f, 2.0f);
  plant->m_PlantDistance = 3.0f;
  Examine({plant});
  EXPECT_TRUE(Info().IsHUDEnabled(M::ACTION_CSAPLANT_BOMB));
  EXPECT_EQ(Info().GetActionableCSAPlant(), plant);
  plant->m_PlantType = M::CSAPlant::TYPE_DYNAMITE;
  Examine({plant});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_CSAPLANT_DYNAMITE)) << "no dynamite carried";
  plant->m_PlantType = M::CSAPlant::TYPE_BOMB;
  plant->m_PlantDistance = 1.5f;
  Examine({plant});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_CSAPLANT_BOMB)) << "beyond its radius";
  plant->m_PlantDistance = 3.0f;
  plant->m_flags = 0;
  Examine({plant});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_CSAPLANT_BOMB)) << "switched off";

  M::SafeHouse* house = Make<M::SafeHouse>("SafeHouse", 0.0f, 10.0f);
  M::Item* sign = Make<M::Item>("Item", 0.0f, 1.0f);
  house->m_state = M::SafeHouse::STATE_FOR_SALE;
  Examine({house});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_BUYSAFEHOUSE)) << "no sign";
  house->SetForSaleSign(sign);
  Examine({house});
  EXPECT_TRUE(Info().IsHUDEnabled(M::ACTION_BUYSAFEHOUSE));
  EXPECT_EQ(Info().GetPrioritizedAction(), M::ACTION_BUYSAFEHOUSE);
  {
    M::SafeHouseManager houses(1u);  // the switch is the level's manager's
    M::SafeHouseManager::EnableSafehouses(false);
    Examine({house});
    EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_BUYSAFEHOUSE)) << "safehouses off";
    M::SafeHouseManager::EnableSafehouses(true);
  }

  M::GenericCSA* csa = Make<M::GenericCSA>("GenericCSA", 0.0f, 1.0f);
  Examine({csa});
  EXPECT_TRUE(Info().IsHUDEnabled(M::ACTION_GENERIC_CSA));
  EXPECT_EQ(Info().GetActionableGenericCSA(), csa);
  csa->DeActivate();
  Examine({csa});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_GENERIC_CSA));
  EXPECT_EQ(Info().GetActionableGenericCSA(), csa) << "kept until replaced";
  csa->Activate();
  csa->m_ActionableDistance = 0.5f;
  Examine({csa});
  EXPECT_FALSE(Info().IsHUDEnabled(M::ACTION_GENERIC_CSA));
  p->m_inventory.RemoveItem(bomb);
}

// The spots and the NPCs' character proxies are phantoms only, which the
// search box's own overlaps never list: the box asks the world for them. A
// spot or an NPC inside the box is collected once (however often it is
// met), one outside is not, and the collected spot offers its action; a
// deleted spot's phantom leaves the world with it.
TEST_F(ActionableNearby, TheSearchBoxCollectsTheActionSpotsPhantoms) {
  // At the height of the box, which stands on the player's middle.
  M::GenericCSA* near = Make<M::GenericCSA>("GenericCSA", 0.0f, 1.0f, 1.0f, 1.0f);
  M::CSAPhone* phone = Make<M::CSAPhone>("CSAPhone", 0.5f, 1.0f, 1.0f, -1.0f);
  M::GenericCSA* far = Make<M::GenericCSA>("GenericCSA", 0.0f, 1.0f, 40.0f, 1.0f);
  Character* person = MakeCharacter(2.0f, 2.0f);
  Character* farPerson = MakeCharacter(2.0f, 30.0f);
  person->PostSpawnInitialize();
  farPerson->PostSpawnInitialize();
  ASSERT_NE(person->m_characterProxy.m_pCharacterProxy, nullptr);
  sm->UpdateActionablePhantom();
  sm->CollectCollidables();
  const auto count = [this](const TULM::Framework::Entity* e) {
    int n = 0;
    for (const SafePtr<TULM::Framework::Entity>& c : sm->GetCollectedEntities()) n += c.Get() == e ? 1 : 0;
    return n;
  };
  EXPECT_EQ(count(near), 1);
  EXPECT_EQ(count(phone), 1);
  EXPECT_EQ(count(far), 0);
  EXPECT_EQ(count(person), 1);
  EXPECT_EQ(count(farPerson), 0);
  sm->CollectCollidables();
  EXPECT_EQ(count(near), 1) << "collected afresh, not added again";
  EXPECT_EQ(count(person), 1);
  sm->ExamineCollidables();
  EXPECT_TRUE(Info().IsHUDEnabled(M::ACTION_GENERIC_CSA));
  EXPECT_EQ(Info().GetActionableGenericCSA(), near);

  for (auto& o : owned)
    if (o.get() == near) o.reset();
  sm->CollectCollidables();
  EXPECT_EQ(count(phone), 1);
  for (const SafePtr<TULM::Framework::Entity>& c : sm->GetCollectedEntities())
    EXPECT_NE(c.Get(), nullptr) << "the deleted spot's phantom is gone";
}

// The vehicle machine's first tests: a car that lets the player in and is
// pitched and rolled less than about 15 degrees is viable.
TEST_F(ActionableNearby, AViableCarLetsThePlayerInAndStandsUpright) {
  struct Case {
    const char* name;
    float pitch, roll;
    bool enter, viable;
  };
  const Case cases[] = {
      {"level", 0.0f, 0.0f, true, true},
      {"pitched 10 degrees", 10.0f, 0.0f, true, true},
      {"pitched 20 degrees", 20.0f, 0.0f, true, false},
      {"rolled 20 degrees", 0.0f, 20.0f, true, false},
      {"waiting for its occupants", 0.0f, 0.0f, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float pr = c.pitch * 0.017453292f, rr = c.roll * 0.017453292f;
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.Section("CSystemCommands");
    // Rolled about z, then pitched about x.
    const float cr = std::cos(rr), sr = std::sin(rr), cp = std::cos(pr), sp = std::sin(pr);
    w.Floats(1, {cr, sr, 0, 0, -sr * cp, cr * cp, -sp, 0, -sr * sp, cr * sp, cp, 0, 0, 0, 5, 1});
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    WhiteboxCar car(packet, 0x4000);
    car.HandleAttributes(packet);
    if (!c.enter) car.m_PendingOccupants = 1;
    EXPECT_EQ(M::PlayerVehicleSM::IsVehicleAttitudeAcceptable(&car), c.pitch < 15.0f && c.roll < 15.0f);
    EXPECT_EQ(M::PlayerVehicleSM::IsViableVehicle(&car, p), c.viable);
  }
  EXPECT_FALSE(M::PlayerVehicleSM::IsViableVehicle(nullptr, p));
}

// While driving the crew member beside the player in the same car offers
// the rail-shooting seats: both sides with rear seating, else the right.
TEST_F(ActionableNearby, TheCrewInTheSameCarOffersRailShooting) {
  WhiteboxCar* car = Make<WhiteboxCar>("WhiteboxCar", 0.0f, 0.0f, std::uint16_t{0x4000});
  WhiteboxCar* other = Make<WhiteboxCar>("WhiteboxCar", 5.0f, 0.0f, std::uint16_t{0x4000});
  M::CombatNPC* crew = Make<M::CombatNPC>("CombatNPC", 0.0f, 0.0f);
  crew->m_combatNPCFlags |= M::CombatNPC::kFlagHiredCrew;
  p->SetHiredCrew(crew);
  p->SetPlayerFlag(TULM::Modules::PlayerFlags::HasPrimaryCrew);
  struct Case {
    const char* name;
    bool playerIn, crewIn, sameCar, rear;
    std::uint32_t bits;
  };
  constexpr std::uint32_t kRight = 1u << M::ACTION_RAILSHOOT_RIGHT, kBoth = 1u << M::ACTION_RAILSHOOT_BOTH;
  const Case cases[] = {
      {"together", true, true, true, false, kRight},
      {"together with rear seats", true, true, true, true, kBoth},
      {"the crew in another car", true, true, false, false, 0},
      {"the crew out", true, false, true, false, 0},
      {"on foot", false, true, true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    car->SetGameplayFlag(TULM::Vehicles::VEHICLE_FLAG_HAS_REAR_SEATING, c.rear);
    p->SetBehaviorFlag(3, c.playerIn);
    p->SetVehicle(car);
    crew->SetBehaviorFlag(3, c.crewIn);
    crew->SetVehicle(c.sameCar ? car : other);
    Info().m_EnabledActions = kRight | kBoth;
    sm->UpdateVehicleActionables();
    EXPECT_EQ(Info().m_EnabledActions & (kRight | kBoth), c.bits);
  }
  p->SetVehicle(nullptr);
  p->SetBehaviorFlag(3, false);
  p->RemoveHiredCrew(crew);
}

}  // namespace
