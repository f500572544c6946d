// Doors in a physics world: opening on their messages away from the opener
// to the swing the ray test leaves, the faster speed of a wide opening for
// that opening only, closing by message and by timer while the player is
// away, held open by a character in the doorway, shut behind the player in
// a vehicle, locking with its sound, the player-only rule, sliders, the
// graph node a door blocks and the safehouse door's report.
#include "modules/door/door.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "physics/havok_resource.h"
#include "../player/player_test_support.h"
#include "../../support/message_counter.h"
#include "../../physics/parked_car_support.h"
#include "audio/audio_recording.h"
#include "framework/core/input_device_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/group_manager.h"
#include "modules/buildings/building_manager.h"
#include "modules/safehouses/safe_house_manager.h"
#include "navigation/graph_manager.h"
#include "writers/bnm_writer.h"
#include "writers/graph_writer.h"

namespace doortest {
namespace {

using proptest::Bytes;
using proptest::guid128_t;
using TULM::Modules::Door;
namespace W = quillmoor::writers;
namespace Nav = TULM::Framework::Navigation;

const guid128_t kDoorId(0x0D00A000u, 0, 0, 1);
const guid128_t kWallId(0x0D00A000u, 0, 0, 2);

// The player slot's stand-in: a registered player whose entity is a plain
// placed entity the test moves.
class StandInPlayer : public TULM::Framework::BasePlayer {
 public:
  StandInPlayer(const PXD::CAttributePacket& packet, TULM::Framework::Entity* body)
      : BasePlayer(packet), m_body(body) {}
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == TULM::Framework::Entity::kClassId) {
      out = m_body;
      return true;
    }
    return BasePlayer::QueryInterface(interfaceId, out);
  }
  TULM::Framework::Entity* m_body;
};

using vehicletest::ParkedCar;

// Doors among players: the stand-in player slot, or a whole player (a
// character with its proxy) made by the player world.
class Doors : public playertest::PlayerWorld {
 protected:
  void SetUp() override {
    PlayerWorld::SetUp();
    if (HasFatalFailure()) return;
    Dispatch(restest::Section({
        restest::Full(restest::Asset("door", kDoorId, "HKO", proptest::Resource(R"(
type HKO
name "door"
body "door" keyframed
  transform 0 1 0
    box 0.5 1 0.04
  end
end)"))),
        // A block whose face the swing ray meets at a fifth of its length.
        restest::Full(restest::Asset("wall", kWallId, "HKO", proptest::Resource(R"(
type HKO
name "wall"
body "wall" keyframed
  transform 0 0.5 0
    box 0.5 0.5 0.5
  end
end)"))),
    }));
    TULM::Audio::AudioRecording::Clear();
  }
  void TearDown() override {
    for (Door* d : doors_) delete d;
    doors_.clear();
    if (standIn_ != nullptr) players->UnRegisterPlayer(standIn_.get());
    standIn_.reset();
    playerBody_.reset();
    PlayerWorld::TearDown();
  }

  template <typename More>
  Door* MakeDoor(const guid128_t& resource, const float (&at)[3], More more) {
    W::ChunkedPacketWriter w("Door");
    w.Section("CSystemCommands");
    w.Resource(resource);
    w.Floats(1, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, at[0], at[1], at[2], 1});
    w.Section("Door");
    more(w);
    const PXD::CAttributePacket& packet = Bind(w.Finish());
    auto* door = static_cast<Door*>(Door::MakeNew(packet));
    door->HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, door, nullptr);
    doors_.push_back(door);
    return door;
  }
  Door* MakeDoor(const float (&at)[3]) {
    return MakeDoor(kDoorId, at, [](W::ChunkedPacketWriter& w) { w.Float(1, 90.0f); });
  }
  // A player standing at `at`.
  void StandPlayer(const ZwV3d& at) {
    if (!standIn_) {
      W::ChunkedPacketWriter w("Entity");
      const PXD::CAttributePacket& packet = Bind(w.Finish());
      playerBody_.reset(static_cast<TULM::Framework::Entity*>(TULM::Framework::Entity::MakeNew(packet)));
      W::ChunkedPacketWriter p("BasePlayer");
      standIn_ = std::make_unique<StandInPlayer>(Bind(p.Finish()), playerBody_.get());
      players->RegisterPlayer(standIn_.get(), 0);
    }
    playerBody_->SetPosition(at);
  }
  void Run(Door* door, float seconds) {
    (void)door;
    for (int i = 0; i < static_cast<int>(seconds * 60.0f); ++i) Step();
  }
  static std::size_t Played(const char* name) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < TULM::Audio::AudioRecording::Count(); ++i) {
      const TULM::Audio::AudioCall& c = TULM::Audio::AudioRecording::At(i);
      n += c.op == TULM::Audio::AudioOp::SoundPlay && c.id == TULM::Common::HashString_SDBM(name) ? 1 : 0;
    }
    return n;
  }

  std::vector<Door*> doors_;
  std::unique_ptr<TULM::Framework::Entity> playerBody_;
  std::unique_ptr<StandInPlayer> standIn_;
};

TEST(DoorSounds, StylesAndTheLockedSound) {
  struct Case {
    std::uint32_t style;
    Door::AudioState state;
    const char* name;
  };
  const Case cases[] = {
      {0, Door::AUDIO_Opened, "sx_glb_door_wood_swk_opn_01.emx"},
      {0, Door::AUDIO_Closed, "sx_glb_door_wood_swk_cls_01.emx"},
      {1, Door::AUDIO_Closed, "sx_glb_door_elevator_close_02.emx"},
      {5, Door::AUDIO_Opened, "sx_glb_door_garage_opn_01.emx"},
      {6, Door::AUDIO_Opened, "sx_glb_door_wood_open_01.emx"},
      {7, Door::AUDIO_Opened, nullptr},
      {0xFFFFFFFF, Door::AUDIO_Closed, nullptr},
      {7, Door::AUDIO_Locked, "sx_glb_door_locked_01.emx"},
  };
  for (const Case& c : cases) {
    const char* got = Door::SoundName(c.style, c.state);
    if (c.name == nullptr) {
      EXPECT_EQ(got, nullptr) << c.style;
    } else {
      EXPECT_STREQ(got, c.name) << c.style;
    }
  }
}

TEST_F(Doors, OpensWideFasterForThatOpeningOnlyAndShutsOnItsMessage) {
  Door* door = MakeDoor(kDoorId, {0, 0, 0}, [](W::ChunkedPacketWriter& w) {
    w.Float(1, 90.0f).Text(11, "iMsgTestDoorOpen").Text(13, "iMsgTestDoorClose");
  });
  const float data = door->m_DoorSpeed;
  EXPECT_NEAR(data, 90.0f * 0.017453292f * 1.5f, 1e-5f);
  PXD::SendMsg(door->m_OpenDoorMessage);
  EXPECT_EQ(door->m_State, Door::DOOR_STATE_Opening);
  EXPECT_NEAR(door->m_OpenAngle, 3.1066861f, 1e-5f);  // nothing in the way: 178 degrees
  EXPECT_NEAR(door->m_DoorSpeed, data * Door::kWideOpeningSpeedFactor, 1e-5f);
  EXPECT_EQ(Played("sx_glb_door_wood_swk_opn_01.emx"), 1u);
  Run(door, 2.0f);
  EXPECT_EQ(door->m_State, Door::DOOR_STATE_Open);
  EXPECT_NEAR(std::fabs(door->m_CurPos), 3.1066861f, 1e-5f);
  // An open time of -1: no timer, but the close message shuts it.
  Run(door, 2.0f);
  EXPECT_EQ(door->m_State, Door::DOOR_STATE_Open);
  PXD::SendMsg(door->m_CloseDoorMessage);
  Run(door, 2.0f);
  EXPECT_TRUE(door->IsClosed());
  EXPECT_EQ(door->m_CurPos, 0.0f);
  EXPECT_EQ(Played("sx_glb_door_wood_swk_cls_01.emx"), 1u);
  EXPECT_EQ(door->m_DoorSpeed, data);  // back to the data's speed
  // A second opening does not compound the factor.
  PXD::SendMsg(door->m_OpenDoorMessage);
  EXPECT_NEAR(door->m_DoorSpeed, data * Door::kWideOpeningSpeedFactor, 1e-5f);
}

TEST_F(Doors, ASwingBlockedAtAFifthOpensToAboutNinetyNineAndAHalfDegrees) {
  // The ray runs 1.4 m along -x from (0.05, 0.5, -0.5); the block's face
  // (its box grown by the kit's 0.05 radius) stands 0.28 m along it.
  MakeDoor(kWallId, {-0.78f, 0.0f, -0.5f}, [](W::ChunkedPacketWriter&) {});
  Door* door = MakeDoor({0, 0, 0});
  ASSERT_TRUE(door->OpenDoor(*door, -1.0f));
  EXPECT_NEAR(door->m_OpenAngle / Door::kDegToRad, 99.54f, 0.3f);
  EXPECT_EQ(door->m_DoorSpeed, door->m_DataDoorSpeed);  // not a wide opening
}

TEST_F(Doors, LockedDoorsRefuseWithTheirSoundAndBlockTheirNode) {
  W::GraphDesc graph;
  for (float x : {-4.0f, 0.0f, 4.0f}) {
    W::GraphNodeDesc n;
    n.pos[0] = x;
    graph.nodes.push_back(n);
  }
  graph.connections = {{0, 1, {}, 0, 0xFFFF}, {1, 2, {}, 0, 0xFFFF}};
  graph.rtree = true;
  std::vector<std::uint8_t> bytes = W::BuildGraph(graph);
  auto* image = static_cast<std::uint8_t*>(::operator new(bytes.size(), std::align_val_t{16}));
  std::copy(bytes.begin(), bytes.end(), image);
  auto manager = std::make_unique<Nav::GraphManager>(nullptr, 100);
  std::unique_ptr<Nav::Graph> g(Nav::Graph::CreateGraph(image, bytes.size()));
  manager->AddGraph(g.get());

  Door* door = MakeDoor(kDoorId, {0, 0, 0}, [](W::ChunkedPacketWriter& w) {
    w.Float(1, 90.0f).Text(14, "iMsgTestDoorLock").Text(15, "iMsgTestDoorUnlock");
  });
  ASSERT_NE(door->m_DoorFlags & Door::DOOR_FLAG_NODE_FOUND, 0u);
  auto blocked = [&] { return (g->GetNodeFlags(g->GetNode(1)) & Nav::GraphFormat::kNodeBlocked) != 0; };
  EXPECT_FALSE(blocked());
  PXD::SendMsg(door->m_LockDoorMessage);
  EXPECT_TRUE(door->IsLocked(nullptr));
  EXPECT_TRUE(blocked());
  EXPECT_EQ(door->m_knobState, Door::KNOB_Plain);
  EXPECT_FALSE(door->OpenDoor(*door, -1.0f));
  EXPECT_TRUE(door->IsClosed());
  EXPECT_EQ(Played("sx_glb_door_locked_01.emx"), 1u);
  PXD::SendMsg(door->m_UnlockDoorMessage);
  EXPECT_FALSE(blocked());
  EXPECT_EQ(door->m_knobState, Door::KNOB_Highlighted);
  // The graph unloaded under the door: its handle empties and locking is quiet.
  manager->RemoveGraph(g.get());
  g.reset();
  PXD::SendMsg(door->m_LockDoorMessage);
  EXPECT_FALSE(static_cast<bool>(door->m_nodeHandle));
  manager.reset();
  ::operator delete(image, std::align_val_t{16});
}

TEST_F(Doors, TimerRunsOnlyWhileThePlayerIsAway) {
  Door* door = MakeDoor(kDoorId, {0, 0, 0}, [](W::ChunkedPacketWriter& w) { w.Float(0, 1.0f).Float(1, 90.0f); });
  StandPlayer(ZwV3d{3, 0, 3});
  ASSERT_TRUE(door->OpenDoor(*door, -1.0f));
  Run(door, 2.0f);
  ASSERT_EQ(door->m_State, Door::DOOR_STATE_Open);
  Run(door, 3.0f);  // the player within 10 units: the door stays open
  EXPECT_EQ(door->m_State, Door::DOOR_STATE_Open);
  EXPECT_EQ(door->m_TimeUntilClose, 1.0f);
  StandPlayer(ZwV3d{20, 0, 0});
  Run(door, 0.5f);
  EXPECT_EQ(door->m_State, Door::DOOR_STATE_Open);
  Run(door, 3.0f);
  EXPECT_TRUE(door->IsClosed());
}

TEST_F(Doors, ALockingStreamThatIsNotLoadedKeepsTheDoorShut) {
  Door* door = MakeDoor(kDoorId, {0, 0, 0}, [](W::ChunkedPacketWriter& w) {
    w.Guid(20, guid128_t(0x1234, 0x10, 0, 0)).Text(11, "iMsgTestDoorOpen");
  });
  EXPECT_FALSE(door->IsReadyToOpen());
  PXD::SendMsg(door->m_OpenDoorMessage);
  EXPECT_TRUE(door->IsClosed());
  // Another stream's begin-unload does not hold it shut.
  PXD::SendMsg(m_beginUnload);
  EXPECT_EQ(door->m_DoorFlags & Door::DOOR_FLAG_HELD_SHUT, 0u);
  // A clear id is ignored.
  Door* free = MakeDoor(kDoorId, {4, 0, 0}, [](W::ChunkedPacketWriter& w) {
    w.Guid(20, guid128_t(TULM::Common::ForceClear{}));
  });
  EXPECT_TRUE(free->IsReadyToOpen());
  EXPECT_TRUE(free->OpenDoor(*free, -1.0f));
}

TEST_F(Doors, JoinTheReservedGroupOfDoors) {
  auto groups = std::make_unique<TULM::Framework::GroupManager>(64, 6);
  TULM::Framework::Group::RegisterDefaultGroups();
  Door* door = MakeDoor({0, 0, 0});
  EXPECT_TRUE(groups->IsGroupMember(*door, Door::kDoorsGroup));
  EXPECT_EQ(groups->FindMemberCount(Door::kDoorsGroup), 1);
  delete door;
  doors_.pop_back();
  EXPECT_EQ(groups->FindMemberCount(Door::kDoorsGroup), 0);
  TULM::Framework::Group::DeRegisterDefaultGroups();
}

TEST_F(Doors, PlayerOnlyDoorsAndTheLockRule) {
  Door* door = MakeDoor(kDoorId, {0, 0, 0}, [](W::ChunkedPacketWriter& w) { w.Word(8, Door::DOOR_FLAG_PLAYER_ONLY); });
  StandPlayer(ZwV3d{30, 0, 0});
  Door* other = MakeDoor({10, 0, 0});
  EXPECT_TRUE(door->IsLocked(other));  // anyone but the player
  EXPECT_FALSE(door->IsLocked(playerBody_.get()));
  EXPECT_FALSE(door->IsLocked(nullptr));
  door->SetLockedState(true, false, false);
  EXPECT_TRUE(door->IsLocked(playerBody_.get()));
}

TEST_F(Doors, ASlideOfNoDistanceOpensAndShutsInAFrameEach) {
  Door* door = MakeDoor(kDoorId, {0, 0, 0}, [](W::ChunkedPacketWriter& w) {
    w.Word(10, Door::DOOR_TYPE_Slider_Horizontal_Left).Float(7, 0.0f).Word(19, 99);
  });
  ASSERT_TRUE(door->IsSlider());
  ASSERT_TRUE(door->OpenDoor(*door, -1.0f));
  Step();
  EXPECT_EQ(door->m_State, Door::DOOR_STATE_Open);
  door->ForceClose();
  Step();
  EXPECT_EQ(door->m_State, Door::DOOR_STATE_Closing);
  Step();
  EXPECT_TRUE(door->IsClosed());
  EXPECT_EQ(TULM::Audio::AudioRecording::CountOf(TULM::Audio::AudioOp::SoundPlay), 0u);  // style 99 plays nothing
  // A type outside 1-3 swings.
  Door* odd = MakeDoor(kDoorId, {5, 0, 0}, [](W::ChunkedPacketWriter& w) { w.Word(10, 7); });
  EXPECT_FALSE(odd->IsSlider());
}

// A character in the doorway (its proxy's phantom inside the door's probe)
// keeps a door that is told to shut open until it has stepped out.
TEST_F(Doors, ACharacterInTheDoorwayKeepsTheDoorOpenUntilItStepsOut) {
  Door* door = MakeDoor({0, 0, 0});
  ASSERT_TRUE(door->OpenDoor(*door, -1.0f));
  Run(door, 2.0f);
  ASSERT_EQ(door->m_State, Door::DOOR_STATE_Open);
  playertest::Player* player = MakePlayer({0.3f, 0.0f, 0.5f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  door->ForceClose();
  Run(door, 1.0f);
  EXPECT_EQ(door->m_State, Door::DOOR_STATE_Open) << "the player stands in the doorway";
  player->SetPosition(ZwV3d{3.0f, 0.0f, 3.0f});
  Run(door, 2.0f);
  EXPECT_TRUE(door->IsClosed()) << "stepped out: the door shuts as it was told";
}

// The player seated in a vehicle shuts an open door near him, unless the
// door stays open for vehicles.
TEST_F(Doors, ThePlayerSeatedInAVehicleShutsADoorThatDoesNotStayOpenForVehicles) {
  playertest::Player* player = MakePlayer({3.0f, 0.0f, 3.0f}, [](W::ChunkedPacketWriter&) {});
  ASSERT_NE(player, nullptr);
  ParkedCar car(Bind(W::ChunkedPacketWriter("BaseVehicle").Finish()));
  struct Case {
    const char* what;
    std::uint32_t flags;
    bool seated, shuts;
  };
  const Case cases[] = {
      {"on foot", 0, false, false},
      {"seated", 0, true, true},
      {"seated, a door that stays open for vehicles", Door::DOOR_FLAG_STAY_OPEN_FOR_VEHICLE, true, false},
  };
  float x = 0.0f;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Door* door = MakeDoor(kDoorId, {x, 0, 0}, [&](W::ChunkedPacketWriter& w) { w.Float(1, 90.0f).Word(8, c.flags); });
    x -= 4.0f;
    ASSERT_TRUE(door->OpenDoor(*door, -1.0f));
    Run(door, 2.0f);
    ASSERT_EQ(door->m_State, Door::DOOR_STATE_Open);
    player->SetVehicle(c.seated ? &car : nullptr);
    Run(door, 2.0f);
    EXPECT_EQ(door->IsClosed(), c.shuts);
    player->SetVehicle(nullptr);
  }
}

// A safehouse door that has shut behind the player inside tells the
// safehouse manager, which announces that he has entered; another door does
// not.
TEST_F(Doors, ASafehouseDoorThatShutsTellsTheSafehouseManager) {
  using TULM::Modules::SafeHouseManager;
  SafeHouseManager houses(1);
  // He is inside; with the floor checks off the manager keeps it so.
  houses.m_flags |= SafeHouseManager::kFlagPlayerInSafehouse | SafeHouseManager::kFlagSafehousesDisabled;
  qmtest::MessageCounter entered(houses.iMsgPlayerHasEnteredSafehouse, "iMsgPlayerHasEnteredSafehouse");
  StandPlayer(ZwV3d{3, 0, 3});
  Door* plain = MakeDoor({-6, 0, 0});
  Door* safehouse = MakeDoor({0, 0, 0});
  safehouse->SetSafeHouseFlag(true);
  ASSERT_TRUE(plain->OpenDoor(*plain, -1.0f));
  ASSERT_TRUE(safehouse->OpenDoor(*playerBody_, -1.0f));
  Run(safehouse, 2.0f);
  plain->ForceClose();
  Run(plain, 3.0f);
  ASSERT_TRUE(plain->IsClosed());
  ASSERT_TRUE(safehouse->IsClosed()) << "the player and the camera on one side: it shuts behind him";
  EXPECT_EQ(entered.count, 1);
}

// A door naming its building shares the building's lock both ways, unless
// it ignores the building's lock; it leaves the building when it goes.
TEST_F(Doors, ADoorOfABuildingSharesItsLock) {
  using TULM::Modules::Building;
  using TULM::Modules::BuildingManager;
  W::BnmRecord record;
  record.id = guid128_t(0x0B00, 1, 0, 0);
  record.venue = 27;
  record.family = 2;
  W::ChunkedPacketWriter bw("Building");
  bw.InstanceId(record.id).Section("Building");
  // The packet outlives the simulation manager, whose spawn records keep it.
  const std::vector<std::uint8_t> bytes = bw.Finish();
  PXD::CAttributePacket packet;
  ASSERT_TRUE(packet.Bind(bytes.data(), bytes.size()));
  TULM::Framework::SimManager sim(64, 64, TULM::Common::DefaultIAllocator::GetSingletonPtr(), 2000, 4000);
  BuildingManager buildings(1);
  const std::vector<std::uint8_t> image = W::WriteBnm({record});
  ASSERT_TRUE(buildings.LoadBusinessRecords(image.data(), image.size()));
  std::unique_ptr<Building> building(static_cast<Building*>(Building::MakeNew(packet)));
  building->HandleAttributes(packet);
  sim.AddPacketToSpawnAttrs(packet, 0);
  sim.AddEntityRecord(record.id, &packet, building.get(), 0);

  Door* door = MakeDoor(kDoorId, {0, 0, 0}, [&](W::ChunkedPacketWriter& w) { w.Float(1, 90.0f).Guid(9, record.id); });
  Door* loose = MakeDoor(kDoorId, {4, 0, 0}, [&](W::ChunkedPacketWriter& w) {
    w.Float(1, 90.0f).Word(8, Door::DOOR_FLAG_IGNORE_BUILDING_LOCK).Guid(9, record.id);
  });
  ASSERT_EQ(building->GetNumDoors(), 2u);
  EXPECT_TRUE(door->IsConnectedToBuildingLockedState());
  EXPECT_FALSE(loose->IsConnectedToBuildingLockedState());
  building->SynchLockedState(true);
  EXPECT_TRUE(door->IsLocked(nullptr));
  EXPECT_FALSE(loose->IsLocked(nullptr));
  door->SetLockedState(false, false, true);
  EXPECT_FALSE(building->IsLocked());
  loose->SetLockedState(true, false, true);
  EXPECT_FALSE(building->IsLocked());
  for (auto it = doors_.begin(); it != doors_.end(); ++it) {
    if (*it != door) continue;
    delete door;
    doors_.erase(it);
    break;
  }
  EXPECT_EQ(building->GetNumDoors(), 1u);
  building.reset();
  EXPECT_FALSE(loose->IsConnectedToBuildingLockedState());
  // The doors go before this test's simulation manager, which holds them.
  for (Door* d : doors_) delete d;
  doors_.clear();
}

}  // namespace
}  // namespace doortest
