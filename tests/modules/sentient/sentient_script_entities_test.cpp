// The four script entities on their messages: into a car and out of it
// (the player, a combat NPC with its combat machine, characters already
// seated), targetable or not, and the attribute test's answers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "../player/player_test_support.h"
#include "framework/core/attribute_packet_format.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/core/message_test_support.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "modules/npc/npc.h"
#include "modules/npc/decision_making/npc_decision_making.h"
#include "modules/npc/state_machines/npc_state_machine.h"
#include "modules/sentient/sentient_script_entities.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "writers/sentient_script_entity_writer.h"

namespace playertest {
namespace {

using TULM::Common::guid128_t;
using TULM::Framework::SimManager;
using TULM::Modules::CombatNPC;
using TULM::Modules::CombatNPCStateMachine;
using TULM::Modules::NPC;
using TULM::Modules::Sentient;
using TULM::Modules::SentientEnterVehicle;
using TULM::Modules::SentientExitVehicle;
using TULM::Modules::SentientSetTargetable;
using TULM::Modules::TestSentientAttributes;
using TULM::Vehicles::WhiteboxCar;

// Drives the script entities for entering and leaving a vehicle, switching targetability and
// asking about attributes, and reads their effect off a player, combat NPCs and a car. The fixture
// writes attribute packets, keeps them in memory and builds the characters, the car and the script
// entities from them. Each test then sends the message that an entity's packet names and compares
// flags, seats, queues or logged answers. Targets are named by instance id, so the ids written
// into the character and car packets must match those given to the script entities. TearDown
// releases script entities first, then characters and car, then the simulation manager.
const guid128_t kPlayerId(0x5C0, 0, 0, 1);
const guid128_t kCarId(0x5C0, 0, 0, 2);
// No helper below gives this id to an entity, so a packet naming it takes the path where the
// lookup finds nobody.
const guid128_t kNobody(0x5C0, 0, 0, 99);
// SetUp registers the state table under this name and Fighter looks it up by the same name, so the
// two uses must agree.
constexpr const char* kCombatTable = "testCombatNPCStateTable";

// Factory passed to CompileAndRegister; the new machine belongs to whoever asked for it.
TULM::StateMachineSys::StateMachine* MakeCombatSM(std::uint32_t tableId, TULM::StateMachineSys::StateMachineParams* p) {
  return new CombatNPCStateMachine(tableId, p);
}

class ScriptEntities : public PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    // An ASSERT in the base SetUp only returns from that function, so the failure has to be
    // checked here before its members are used.
    if (HasFatalFailure()) return;
    // Built before the first character and reset in TearDown after the last one, so it is there
    // for the whole life of each entity.
    sim = std::make_unique<SimManager>(1024, 1024, &alloc, 64, 64);
    player = MakePlayerWithId();
    ASSERT_NE(player, nullptr);
    TULM::Framework::SMBuilder b(kCombatTable, smManager->GetStateMachineAllocator());
    // One state is enough: the tests look at what is queued on the machine and never run it
    // through a state.
    ASSERT_NE(b.AddState("idle", -1), nullptr);
    ASSERT_TRUE(b.CompileAndRegister(CombatNPCStateMachine::kStateMachineID, &MakeCombatSM, "CombatNPCStateMachine"));
  }
  void TearDown() override {
    // The script entities go before the characters and the car they act on, and all of them before
    // the simulation manager.
    entities.clear();
    npcs.clear();
    car.reset();
    // The players were made by MakeNew and are held as bare pointers, so they are deleted by hand.
    for (Player* p : made) delete p;
    made.clear();
    sim.reset();
    PXD::CEventHandler::DeleteEventHandlers(PXD::iMsgDeleteEntity);
    PlayerWorld::TearDown();
  }
  // Stores the bytes and the packet bound to them, each in its own heap block, so the returned
  // reference and the data behind it stay put while the two vectors grow. Both live until the
  // fixture is destroyed, after TearDown. A failed Bind is reported but does not stop the test.
  const PXD::CAttributePacket& Keep(std::vector<std::uint8_t> bytes) {
    kept.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    (*kept.back())[PXD::AttributePacketFormat::kFlagsOffset] |= SimManager::kPacketFlagNotInTable;
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    EXPECT_TRUE(bound.back()->Bind(kept.back()->data(), kept.back()->size()));
    return *bound.back();
  }
  // Builds the player in the order MakeNew, HandleAttributes, post-spawn message, all from one
  // packet. Returns null if MakeNew does, which SetUp turns into a fatal failure.
  Player* MakePlayerWithId() {
    W::ChunkedPacketWriter w("Player");
    w.InstanceId(kPlayerId);
    w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    const PXD::CAttributePacket& packet = Keep(w.Finish());
    auto* p = static_cast<Player*>(Player::MakeNew(packet));
    if (p == nullptr) return nullptr;
    p->HandleAttributes(packet);
    // Sent to this player alone, not broadcast, so no other handler of the message runs.
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, p, nullptr);
    made.push_back(p);
    return p;
  }
  // T must be NPC or derive from it, as the owning vector holds NPC pointers. The number n becomes
  // the last id word and must differ between the NPCs of a test; the first word 0x5C1 keeps these
  // ids apart from the player's and car's 0x5C0 and the script entities' 0x5C2.
  template <typename T>
  T* MakeNPC(const char* className, std::uint32_t n) {
    W::ChunkedPacketWriter w(className);
    w.InstanceId(guid128_t(0x5C1, 0, 0, n));
    npcs.push_back(std::make_unique<T>(Keep(w.Finish())));
    return static_cast<T*>(npcs.back().get());
  }
  // A combat NPC running its combat machine.
  CombatNPC* Fighter(std::uint32_t n) {
    CombatNPC* npc = MakeNPC<CombatNPC>("CombatNPC", n);
    TULM::Framework::AnimateStateMachineParams params;
    params.m_classID = TULM::Framework::AnimateStateMachine::kStateMachineID;
    params.m_pAnimated = npc;
    // This only leaves the machine waiting on the character; the ClearAndInitStateMachine call
    // below makes it the running tree.
    npc->SetInitStateMachine(smManager->CreateStateMachine(
        CombatNPCStateMachine::kStateMachineID,
        TULM::StateMachineSys::StateMachineManager::GetStateTableIDFromName(kCombatTable), &params));
    EXPECT_TRUE(npc->ClearAndInitStateMachine());
    return npc;
  }
  // Looks the machine up in the character's tree by id; an NPC that did not come from Fighter may
  // have none, so the result can be null.
  static CombatNPCStateMachine* CombatSM(CombatNPC& npc) {
    return static_cast<CombatNPCStateMachine*>(npc.m_smTree.FindStateMachine(CombatNPCStateMachine::kStateMachineID));
  }
  // The fixture owns one car at a time under a fixed id: a second call would destroy the first car
  // and leave earlier pointers to it dangling.
  WhiteboxCar* MakeCar() {
    W::ChunkedPacketWriter w("WhiteboxCar");
    w.InstanceId(kCarId);
    // The player's matrix is the identity; this one differs from it only in the thirteenth number,
    // 2 instead of 0.
    w.Section("CSystemCommands").Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 2, 0, 0, 1});
    const PXD::CAttributePacket& packet = Keep(w.Finish());
    car = std::make_unique<WhiteboxCar>(packet, 0x4000);
    car->HandleAttributes(packet);
    return car.get();
  }
  // Makes a script entity the way the player is made, but without a post-spawn message. The
  // fixture owns it through its Base pointer; the returned pointer is valid until TearDown.
  template <typename Entity>
  Entity* Place(std::vector<std::uint8_t> bytes) {
    const PXD::CAttributePacket& packet = Keep(std::move(bytes));
    auto* e = static_cast<Entity*>(Entity::MakeNew(packet));
    e->HandleAttributes(packet);
    entities.emplace_back(e);
    return e;
  }
  // Derived from the number of entities already placed, so the first gets 1 and the second 2.
  // Calling it twice without a Place in between gives the same id twice.
  guid128_t NextId() { return guid128_t(0x5C2, 0, 0, static_cast<std::uint32_t>(entities.size() + 1)); }

  std::unique_ptr<SimManager> sim;
  Player* player = nullptr;
  std::unique_ptr<WhiteboxCar> car;
  std::vector<std::unique_ptr<std::vector<std::uint8_t>>> kept;
  std::vector<std::unique_ptr<PXD::CAttributePacket>> bound;
  std::vector<std::unique_ptr<NPC>> npcs;
  std::vector<std::unique_ptr<TULM::Framework::Base>> entities;
};

TEST_F(ScriptEntities, EnterVehicleGivesThePlayerWithoutACarItAsHisFoundVehicle) {
  msgtest::ScopedMsg go("enter");
  WhiteboxCar* target = MakeCar();
  auto* e = Place<SentientEnterVehicle>(W::SentientEnterVehiclePacket({go.name(), kPlayerId, kCarId, 1, true}, NextId()));
  EXPECT_EQ(e->m_SeatPreference, TULM::Modules::SEAT_PASSENGER);
  PXD::SendMsg(go);
  // The message does not seat the player: it hands him the car as found vehicle, sets a flag and
  // copies the seat preference.
  EXPECT_EQ(player->GetFoundVehicle(), target);
  EXPECT_TRUE(player->TestPlayerFlag(SentientEnterVehicle::kPlayerFlagEnterFoundVehicle));
  EXPECT_EQ(player->m_vehicleSeatPreference, TULM::Modules::SEAT_PASSENGER);
  EXPECT_NE(player->m_characterFlags.mFlags & SentientEnterVehicle::kCharScriptedIntoVehicle, 0u);

  // Already in a car: nothing changes.
  player->ClearPlayerFlag(SentientEnterVehicle::kPlayerFlagEnterFoundVehicle);
  // The flag and the found vehicle are wiped first, so a second message that did act would show.
  player->SetFoundVehicle(nullptr);
  player->SetVehicle(target);
  PXD::SendMsg(go);
  EXPECT_EQ(player->GetFoundVehicle(), nullptr);
  EXPECT_FALSE(player->TestPlayerFlag(SentientEnterVehicle::kPlayerFlagEnterFoundVehicle));
  // Taken out again, or the cases below would pass merely because he is already in a car.
  player->SetVehicle(nullptr);

  // A car id naming nothing, a character naming nothing, a seat outside the seven.
  msgtest::ScopedMsg other("enterOther");
  auto* noCar = Place<SentientEnterVehicle>(W::SentientEnterVehiclePacket({other.name(), kPlayerId, kNobody, 9}, NextId()));
  EXPECT_EQ(noCar->m_SeatPreference, TULM::Modules::SEAT_CLOSEST_FRONT);
  Place<SentientEnterVehicle>(W::SentientEnterVehiclePacket({other.name(), kNobody, kCarId, 0}, NextId()));
  // One message reaches both entities: the first has a good character and no car, the second a
  // good car and no character.
  PXD::SendMsg(other);
  EXPECT_EQ(player->GetFoundVehicle(), nullptr);
  EXPECT_FALSE(player->TestPlayerFlag(SentientEnterVehicle::kPlayerFlagEnterFoundVehicle));
}

TEST_F(ScriptEntities, EnterVehicleQueuesTheCombatNPCsStateAndSeatsOneToBePlacedAtOnce) {
  struct Case {
    const char* name;
    bool railShooter;
    bool placeAtOnce;
    std::uint32_t state;
  };
  WhiteboxCar* target = MakeCar();
  std::uint32_t n = 1;
  for (const Case& c : {Case{"enter", false, false, CombatNPCStateMachine::kStateEnterVehicle},
                        Case{"rail", true, false, CombatNPCStateMachine::kStateRailShooter},
                        Case{"placed", false, true, CombatNPCStateMachine::kStateEnterVehicle}}) {
    SCOPED_TRACE(c.name);
    CombatNPC* npc = Fighter(n++);
    if (c.placeAtOnce) npc->m_flags |= SentientEnterVehicle::kNPCFlagPlaceInVehicle;
    CombatNPCStateMachine* sm = CombatSM(*npc);
    ASSERT_NE(sm, nullptr);
    // A filler entry with limit 1.0. Were the queue not emptied first, its size would be 2 after
    // the message and this entry would be at the front.
    sm->AddToStateQueue(5, TULM::Modules::NPCDecisionMaking::ACTION__UNDEFINED,
                        TULM::Modules::NPCDecisionMaking::STIMULUS__UNDEFINED, 1.0f, false, false);
    msgtest::ScopedMsg go(c.name);
    Place<SentientEnterVehicle>(
        W::SentientEnterVehiclePacket({go.name(), npc->GetInstanceId(), kCarId, 0, false, c.railShooter}, NextId()));
    PXD::SendMsg(go);
    EXPECT_EQ(npc->GetVehicle(), target);
    EXPECT_EQ(npc->m_vehicleSeatPreference, TULM::Modules::SEAT_DRIVER);
    // Fatal, because the Peek(0) calls below need an entry to look at.
    ASSERT_EQ(sm->GetStateQueue().Size(), 1) << "the queue is emptied first";
    EXPECT_EQ(sm->GetStateQueue().Peek(0).m_stateID, c.state);
    EXPECT_FLOAT_EQ(sm->GetStateQueue().Peek(0).m_stateTimeLimit, -1.0f);
    EXPECT_EQ(sm->m_interrupt, CombatNPCStateMachine::INTERRUPT_FLAG_FORCESTATE);
    // Only the NPC flagged to be placed at once is marked as in the vehicle and loses its shadow
    // now; the other two just have the state queued.
    EXPECT_EQ(npc->GetBehaviorFlag(Sentient::kBehaviorInVehicle), c.placeAtOnce);
    EXPECT_EQ((npc->m_characterFlags.mFlags & Sentient::kCharNoShadow) != 0, c.placeAtOnce);

    // Already in that car: nothing more.
    sm->m_interrupt = CombatNPCStateMachine::INTERRUPT_NONE;
    // The interrupt was cleared above, so a second forced state would set it again.
    PXD::SendMsg(go);
    EXPECT_EQ(sm->m_interrupt, CombatNPCStateMachine::INTERRUPT_NONE);
    EXPECT_EQ(sm->GetStateQueue().Size(), 1);
  }
  // Without a combat machine nothing happens.
  CombatNPC* idle = MakeNPC<CombatNPC>("CombatNPC", 50);
  msgtest::ScopedMsg go("idle");
  // This NPC was made without Fighter and so has no combat machine; the car stays unassigned too.
  Place<SentientEnterVehicle>(W::SentientEnterVehiclePacket({go.name(), idle->GetInstanceId(), kCarId, 0}, NextId()));
  PXD::SendMsg(go);
  EXPECT_EQ(idle->GetVehicle(), nullptr);
}

TEST_F(ScriptEntities, ExitVehicleTakesTheCombatNPCOutAndThePlayerOutOrOnlyResetsHisSeat) {
  CombatNPC* npc = MakeNPC<CombatNPC>("CombatNPC", 1);
  // A preference other than the closest front seat, so that the reset is visible.
  npc->m_vehicleSeatPreference = TULM::Modules::SEAT_DRIVER;
  msgtest::ScopedMsg out("out");
  Place<SentientExitVehicle>(W::SentientExitVehiclePacket({out.name(), npc->GetInstanceId(), 0}, NextId()));
  // Out of any car already, the exit restores it at once.
  npc->SetBehaviorFlag(Sentient::kBehaviorInVehicle, true);
  PXD::SendMsg(out);
  // The must-exit flag stays set even though the exit is already complete.
  EXPECT_NE(npc->m_GameplayFlags & TULM::Modules::SENTIENT_FLAG_MUST_EXIT_VEHICLE, 0u);
  EXPECT_FALSE(npc->GetBehaviorFlag(Sentient::kBehaviorInVehicle));
  EXPECT_EQ(npc->m_vehicleSeatPreference, TULM::Modules::SEAT_CLOSEST_FRONT);

  // A teleport exit of a player in no car only resets the seat preference.
  msgtest::ScopedMsg teleport("teleportOut");
  Place<SentientExitVehicle>(W::SentientExitVehiclePacket({teleport.name(), kPlayerId, 1}, NextId()));
  player->m_vehicleSeatPreference = TULM::Modules::SEAT_REAR_LEFT;
  const ZwV3d before = player->GetPosition();
  PXD::SendMsg(teleport);
  EXPECT_EQ(player->m_vehicleSeatPreference, TULM::Modules::SEAT_CLOSEST_FRONT);
  EXPECT_FLOAT_EQ(player->GetPosition().x, before.x);

  // Seated: the teleport exit takes him out at once.
  WhiteboxCar* target = MakeCar();
  player->SetVehicle(target);
  player->SetBehaviorFlag(Sentient::kBehaviorInVehicle, true);
  // The same script entity as before: only the player's own state decides between resetting the
  // seat and taking him out.
  PXD::SendMsg(teleport);
  EXPECT_FALSE(player->GetBehaviorFlag(Sentient::kBehaviorInVehicle));

  // The plain exit asks the car only while the vehicle machine runs him.
  msgtest::ScopedMsg plain("plainOut");
  Place<SentientExitVehicle>(W::SentientExitVehiclePacket({plain.name(), kPlayerId, 0}, NextId()));
  // Sets the vehicle without starting a vehicle machine, which is the condition that keeps the
  // request from reaching the car.
  player->SetVehicle(target);
  PXD::SendMsg(plain);
  EXPECT_EQ(target->m_VehicleFlags & WhiteboxCar::kVehicleFlagExitRequested, 0u);
}

TEST_F(ScriptEntities, SetTargetableSwitchesTheNotTargetableFlag) {
  NPC* npc = MakeNPC<NPC>("NPC", 1);
  msgtest::ScopedMsg off("off"), on("on"), nobody("nobody");
  Place<SentientSetTargetable>(W::SentientSetTargetablePacket({off.name(), npc->GetInstanceId(), false}, NextId()));
  Place<SentientSetTargetable>(W::SentientSetTargetablePacket({on.name(), npc->GetInstanceId(), true}, NextId()));
  Place<SentientSetTargetable>(W::SentientSetTargetablePacket({nobody.name(), kNobody, false}, NextId()));
  PXD::SendMsg(off);
  // The packet's value is the opposite of the flag: false, not targetable, sets the bit and true
  // clears it.
  EXPECT_NE(npc->m_characterFlags.mFlags & Sentient::kCharNotTargetable, 0u);
  PXD::SendMsg(on);
  EXPECT_EQ(npc->m_characterFlags.mFlags & Sentient::kCharNotTargetable, 0u);
  PXD::SendMsg(nobody);
  EXPECT_EQ(npc->m_characterFlags.mFlags & Sentient::kCharNotTargetable, 0u);
}

TEST_F(ScriptEntities, TestSentientAttributesAnswersWhetherTheCharacterIsAWoman) {
  PXD::MainLoop::Logic::Open();
  auto scheduler = std::make_unique<TULM::Framework::EventScheduler>(16, 1);
  msgtest::ScopedMsg yes("female"), no("notFemale");
  std::vector<msgtest::Call> log;
  // The listener writes through a pointer to the log, which is declared first and therefore
  // destroyed after it.
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(yes.id());
  listener.Link(no.id());
  NPC* woman = MakeNPC<NPC>("NPC", 1);
  woman->m_PXDflags.mFlags |= TestSentientAttributes::kPXDFlagFemale;
  NPC* man = MakeNPC<NPC>("NPC", 2);
  struct Case {
    const char* name;
    guid128_t who;
    std::uint32_t type;
    bool success;
  };
  for (const Case& c : {Case{"a woman", woman->GetInstanceId(), 0, true}, Case{"a man", man->GetInstanceId(), 0, false},
                        Case{"the player", kPlayerId, 0, false}, Case{"nobody", kNobody, 0, false},
                        Case{"an unknown test", woman->GetInstanceId(), 7, false}}) {
    SCOPED_TRACE(c.name);
    msgtest::ScopedMsg ask("ask");
    Place<TestSentientAttributes>(W::TestSentientAttributesPacket({ask.name(), yes.name(), no.name(), c.who, c.type}, NextId()));
    log.clear();
    PXD::SendMsg(ask);
    // One answer per question: never both messages, and nothing extra from the entities that
    // earlier passes placed and the fixture still holds.
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].msg, (c.success ? yes : no).id().pEventId);
  }
  // Without a failure message a failed test sends nothing.
  msgtest::ScopedMsg ask("askQuiet");
  // The man fails the test and the failure name is empty, so neither message may be logged.
  Place<TestSentientAttributes>(W::TestSentientAttributesPacket({ask.name(), yes.name(), "", man->GetInstanceId()}, NextId()));
  log.clear();
  PXD::SendMsg(ask);
  EXPECT_TRUE(log.empty());
  scheduler.reset();
}

TEST_F(ScriptEntities, TestSentientAttributesWithoutACharacterDeletesItselfAndAnAnswerIsNotItsOwnQuestion) {
  msgtest::ScopedMsg ask("ask");
  auto* lonely = Place<TestSentientAttributes>(W::TestSentientAttributesPacket({ask.name(), "x", "y", guid128_t(0, 0, 0, 0)}, NextId()));
  EXPECT_FALSE(lonely->IsActive()) << "queued for deletion";

  // The failure message is the input message itself: answered once.
  msgtest::ScopedMsg loop("loop");
  std::vector<msgtest::Call> log;
  msgtest::RecordingHandler listener("listener", &log);
  listener.Link(loop.id());
  Place<TestSentientAttributes>(W::TestSentientAttributesPacket({loop.name(), "", loop.name(), kPlayerId}, NextId()));
  PXD::SendMsg(loop);
  // The player fails the test, so the answer is sent on the message the entity itself listens to.
  // Entry one is the question, entry two the answer; a third would mean the entity had answered
  // itself.
  EXPECT_EQ(log.size(), 2u) << "the question and one answer";
}

}  // namespace
}  // namespace playertest
