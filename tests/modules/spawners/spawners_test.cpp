// Function spawners through the simulation manager and through the NPC
// budget manager, the buddy spawns' list, and the player spawn points:
// the initial point chosen by load order or by "-playerspawn", respawns that
// prefer the player's neighbourhood, and the registry's limit.
#include <gtest/gtest.h>

#include "../generic/level_script_world.h"
#include "framework/core/class_factory.h"
#include "physics/collision_filter.h"
#include "physkit/rigid_body.h"
#include "physkit/shape.h"
#include "physkit/world.h"
#include "modules/buildings/building_manager.h"
#include "modules/buildings/building_store.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/spawners/buddy_spawner_manager.h"
#include "modules/spawners/func_spawn.h"
#include "modules/spawners/player_spawn.h"
#include "writers/bnm_writer.h"

namespace leveltest {
namespace {

namespace M = TULM::Modules;
using TULM::Framework::Entity;
using BasePtrMsgDataFor = TULM::Framework::BasePtrMsgData;

// No test stores a packet for kLostTemplate, so a spawner that targets it has nothing to create.
// The other two ids get theirs through Store inside the test that needs them.
const guid128_t kTemplate(0x7D0, 0, 0, 1);
const guid128_t kPedestrian(0x7D0, 0, 0, 2);
const guid128_t kLostTemplate(0x7D0, 0, 0, 3);

// Fixture for the function spawners. Tests build a spawner from a packet with Spawner(), store the
// template packets it creates from with Template(), and then drive it by message or by calling
// SpawnEntity directly.
class Spawners : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    if (HasFatalFailure()) return;
    // The factory has to know "Entity" before a stored template of that class can be turned into
    // an object. A fatal failure in the base set-up skips this, since the early return leaves the
    // world half built.
    PXD::CClassFactory::RegisterClass(Entity::kClassId, "Entity", &Entity::MakeNew, sizeof(Entity));
  }
  // Field 0 names the message that triggers the spawner, field 1 the message it sends with the new
  // object, field 2 the template to create and field 3 the flags. The counter n gives each spawner
  // its own instance id.
  M::FuncSpawn* Spawner(const guid128_t& target, std::uint32_t flags, const char* go, const char* made) {
    W::ChunkedPacketWriter w("FuncSpawn");
    w.InstanceId(guid128_t(0x7D1, 0, 0, ++n));
    // Turned a quarter about the up axis, at (5, 1, 7).
    w.Section("CSystemCommands").Floats(1, {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 5, 1, 7, 1});
    w.Section("FuncSpawn").Text(0, go).Text(1, made).Guid(2, target).Word(3, flags);
    return Place<M::FuncSpawn>(w.Finish());
  }
  // Templates stand at the origin, so an object found at (5, 1, 7) can only have got that place
  // from the spawner.
  static std::vector<std::uint8_t> Template(const char* className, const guid128_t& id) {
    W::ChunkedPacketWriter w(className);
    w.InstanceId(id);
    w.Section("CSystemCommands").Floats(1, At(0, 0, 0));
    return w.Finish();
  }
  std::uint32_t n = 0;
};

TEST_F(Spawners, ASpawnerPlacesAndAnnouncesItsObjectAndWithFlagOneWaitsForItToGo) {
  // The template is stored before the spawner is triggered, because the spawner finds it by id at
  // the moment it spawns.
  Store({Template("Entity", kTemplate)});
  Listener go(Unique("spawn")), made(Unique("spawned"));
  M::FuncSpawn* spawner = Spawner(kTemplate, M::FuncSpawn::kFlagOnlyOne, go.name(), made.name());
  EXPECT_FLOAT_EQ(spawner->m_position.x, 5.0f);
  // The packet's matrix has 5 as its x translation. The spawner splits it: 5 goes to m_position.x,
  // and the same slot in m_rotation is cleared to 0.
  EXPECT_FLOAT_EQ(spawner->m_rotation.pos.x, 0.0f) << "the rotation keeps no position";
  // The message is handled before SendMsg returns, so the count can be checked on the next line
  // without pumping anything.
  PXD::SendMsg(go.id());
  ASSERT_EQ(made.count, 1);
  auto* entity = TULM::Framework::_QueryInterface<Entity>(made.last, Entity::kClassId);
  ASSERT_NE(entity, nullptr);
  owned.emplace_back(entity);
  const ZwV3d at = entity->GetPosition();
  EXPECT_FLOAT_EQ(at.x, 5.0f);
  EXPECT_FLOAT_EQ(at.z, 7.0f);
  ZwMatrix turned;
  entity->GetRotationMatrix(turned);
  // The first row of the placement matrix is (0, 0, -1), so an object that took the spawner's
  // rotation has right.z = -1.
  EXPECT_NEAR(turned.right.z, -1.0f, 1e-5f);
  EXPECT_NE(spawner->GetExistingSpawnedEntity(kTemplate), nullptr);

  // The first object is still alive, so with kFlagOnlyOne this message must leave the count at 1.
  PXD::SendMsg(go.id());
  EXPECT_EQ(made.count, 1) << "one at a time with flag 0x1";
  // The second argument overrides the one-at-a-time rule, which a plain trigger message obeys.
  spawner->SpawnEntity(kTemplate, true);
  EXPECT_EQ(made.count, 2) << "a forced spawn makes another";
  owned.emplace_back(made.last);
  // Both copies carry the template's id, so the loop has to remove the two of them: one survivor
  // would be enough to hold back the next spawn. The entries are safe pointers and may already be
  // null, hence the check before each use.
  for (SafePtr<Base>& e : owned)
    if (e.Get() != nullptr && e.Get() != spawner && e.Get()->GetInstanceId() == kTemplate) PXD::CEventHandler::Delete(e.Get());
  // Flush carries out the deletions first. Without it the spawner could still find an existing
  // object and ignore the message that follows.
  Flush();
  PXD::SendMsg(go.id());
  EXPECT_EQ(made.count, 3) << "gone: the next message spawns again";
  owned.emplace_back(made.last);

  // An id with no packet and no manager: nothing, and no message.
  M::FuncSpawn* lost = Spawner(kLostTemplate, 0, Unique("lostGo").c_str(), made.name());
  // This lost spawner shares the "spawned" message with the first one, so a wrongly sent
  // announcement would raise the count from 3 to 4.
  lost->SpawnEntity(kLostTemplate, false);
  EXPECT_EQ(made.count, 3);
}

// While the budget manager holds its request, the spawner asks for nothing
// more; the manager's cancellation or the creation's post-spawn ends the wait.
TEST_F(Spawners, AManagedCreationIsPendingUntilTheManagerAnswers) {
  // The manager is opened before the lookup below and closed at the end of the test, as its state
  // is reached through static calls and not through an object the test owns.
  M::NPCManager::Open();
  Store({Template("Pedestrian", kPedestrian)});
  Listener go(Unique("spawnPed")), made(Unique("spawnedPed"));
  M::FuncSpawn* spawner = Spawner(kPedestrian, 0, go.name(), made.name());
  // Only the id is passed in, so the lookup depends on the packet stored above: its class name,
  // "Pedestrian", selects the manager.
  ASSERT_NE(M::NPCManager::GetManager(kPedestrian), nullptr) << "the class of the stored packet";
  // The flag is set by hand to put the spawner in its waiting state without a real request, which
  // lets the test look at the wait alone.
  spawner->m_funcSpawnFlags.mFlags |= M::FuncSpawn::kFlagPending;
  PXD::SendMsg(go.id());
  EXPECT_EQ(made.count, 0) << "ignored while pending";
  // The manager's answer goes straight to this spawner and not out as a broadcast, and it must
  // clear the pending bit.
  PXD::CEventHandler::SendMsgToEventHandler(M::NPCManager::iMsgManagedEntityCancelled(), spawner);
  EXPECT_EQ(spawner->m_funcSpawnFlags.mFlags & M::FuncSpawn::kFlagPending, 0u);
  // Set again so that the post-spawn message is tested by itself; the cancellation has already
  // cleared the bit.
  spawner->m_funcSpawnFlags.mFlags |= M::FuncSpawn::kFlagPending;
  PXD::CEventHandler::SendMsgToEventHandler(M::NPCManager::iMsgManagedEntityPostSpawn(), spawner);
  EXPECT_EQ(spawner->m_funcSpawnFlags.mFlags & M::FuncSpawn::kFlagPending, 0u);
  M::NPCManager::Close();
}

TEST_F(Spawners, ACarIsPutOnTheGroundUnderTheSpawnerAndTheHeightIsKept) {
  // World mesh half a metre above the spawner's point and a car made for it.
  const hkVector4 v[4] = {{2, 1.5f, 4}, {8, 1.5f, 4}, {8, 1.5f, 10}, {2, 1.5f, 10}};
  // The winding makes both triangles face up: for the first, (v2 - v0) x (v1 - v0) = (6, 0, 6) x
  // (6, 0, 0) = (0, 36, 0). The square spans x 2 to 8 and z 4 to 10, with the spawner's (5, 7) at
  // its centre.
  const hkSimpleMeshShape::Triangle t[2] = {{0, 2, 1}, {0, 3, 2}};
  auto* mesh = new hkSimpleMeshShape(v, 4, t, 2);
  auto* shape = new hkMoppBvTreeShape(mesh);
  // The tree shape holds its own reference to the mesh, so the creator's reference is given up
  // here and the mesh goes when the tree does.
  mesh->removeReference();
  hkRigidBodyCinfo info;
  info.m_shape = shape;
  info.m_motionType = hkMotion::MOTION_FIXED;
  // The ground is filed under the world layer, so that the search for a surface under the car
  // meets it as level geometry.
  info.m_collisionFilterInfo = TULM::Havok::CalcFilterInfo(TULM::Havok::LAYER_WORLD, 0, 0);
  auto* ground = new hkRigidBody(info);
  // This waits until the body exists: the construction info only carries a pointer to the shape,
  // and it is the body that takes a reference.
  shape->removeReference();
  world->addEntity(ground);
  M::FuncSpawn* spawner = Spawner(kTemplate, 0, Unique("carGo").c_str(), Unique("carMade").c_str());
  // Confirms the starting height of 1, so that the 1.74 checked below can only come from the
  // grounding step.
  ASSERT_FLOAT_EQ(spawner->m_position.y, 1.0f);
  TULM::Vehicles::WhiteboxCar* car = MakeCar(guid128_t(0x7D5, 0, 0, 1));
  // The created message carries the new object as its payload. The payload can live on the stack
  // because the handler runs inside the send.
  BasePtrMsgDataFor created(car);
  PXD::CEventHandler::SendMsgToEventHandler(M::NPCManager::iMsgManagedEntityCreated(), spawner, &created);
  // The mesh lies at 1.5, and 1.5 + 0.24 = 1.74. The spawner's own height of 1 does not enter into
  // the result.
  EXPECT_NEAR(car->GetPosition().y, 1.74f, 1e-3f) << "a car sits 0.24 above the mesh";
  EXPECT_FLOAT_EQ(car->GetPosition().x, 5.0f);
  EXPECT_NEAR(spawner->m_position.y, 1.74f, 1e-3f) << "later spawns use the corrected height";
  // A character is not grounded.
  M::NPC* npc = MakeNPC(guid128_t(0x7D5, 0, 0, 2));
  // The car left the spawner at 1.74. Putting it back to 1 separates the outcomes: a character
  // that was wrongly grounded would end up near the mesh at 1.5 or higher, not at 1.
  spawner->m_position.y = 1.0f;
  BasePtrMsgDataFor person(npc);
  PXD::CEventHandler::SendMsgToEventHandler(M::NPCManager::iMsgManagedEntityCreated(), spawner, &person);
  EXPECT_FLOAT_EQ(npc->GetPosition().y, 1.0f);
  // The world holds a reference of its own, so the body is taken out of it before the test drops
  // the one it got from new.
  world->removeEntity(ground);
  ground->removeReference();
}

// With flag 0x2 the spawned object goes when the spawner's stream unloads;
// without it the object stays with the stream its template came from.
TEST_F(Spawners, FlagTwoTiesTheSpawnedObjectToTheSpawnersStream) {
  // Templates and spawners are filed under different streams, so unloading kStream takes the
  // spawners away and leaves the templates' stream in place.
  constexpr std::uint32_t kTemplateStream = kStream + 1;
  // A bound packet points into the bytes it was bound to, so both are kept for as long as the
  // manager may read them. Holding them by unique_ptr keeps their addresses fixed while the
  // vectors grow.
  const auto storeIn = [&](std::vector<std::uint8_t> bytes, std::uint32_t stream) {
    kept.push_back(std::make_unique<std::vector<std::uint8_t>>(std::move(bytes)));
    bound.push_back(std::make_unique<PXD::CAttributePacket>());
    ASSERT_TRUE(bound.back()->Bind(kept.back()->data(), kept.back()->size()));
    sim->AddPacketToSpawnAttrs(*bound.back(), stream);
  };
  // No message names are written here, as the spawners in this test are driven by direct calls to
  // SpawnEntity.
  const auto spawnerPacket = [](const guid128_t& id, std::uint32_t flags, const guid128_t& target) {
    W::ChunkedPacketWriter w("FuncSpawn");
    w.InstanceId(id);
    w.Section("CSystemCommands").Floats(1, At(1, 0, 1));
    w.Section("FuncSpawn").Guid(2, target).Word(3, flags);
    return w.Finish();
  };
  // These spawners are created by the simulation manager from stored packets, not by Place, so
  // their class must be registered as well.
  PXD::CClassFactory::RegisterClass(M::FuncSpawn::kClassId, "FuncSpawn", &M::FuncSpawn::MakeNew, sizeof(M::FuncSpawn));
  const guid128_t tiedTemplate(0x7D6, 0, 0, 1), freeTemplate(0x7D6, 0, 0, 2);
  const guid128_t tiedId(0x7D6, 0, 0, 3), freeId(0x7D6, 0, 0, 4);
  storeIn(Template("Entity", tiedTemplate), kTemplateStream);
  storeIn(Template("Entity", freeTemplate), kTemplateStream);
  storeIn(spawnerPacket(tiedId, M::FuncSpawn::kFlagTieToStream, tiedTemplate), kStream);
  storeIn(spawnerPacket(freeId, 0, freeTemplate), kStream);
  std::vector<SafePtr<Base>> made;
  for (const guid128_t& id : {tiedId, freeId}) {
    bool found = true;
    auto* spawner = static_cast<M::FuncSpawn*>(sim->FindOrCreateAttributeHandler(id, found));
    ASSERT_NE(spawner, nullptr);
    // Filed under the spawners' stream, as its load would.
    sim->AssociateEntityLifetimeWithStream(spawner, kStream);
    spawner->SpawnEntity(spawner->m_spawnTarget, false);
    // Held as a safe pointer because the unload below may delete the object; the pointer then
    // reads null and can still be tested.
    made.emplace_back(Base::SafeCastToBasePtr(sim->Find(spawner->m_spawnTarget)));
    ASSERT_NE(made.back().Get(), nullptr);
  }
  sim->Unload(kStream);
  Flush();
  EXPECT_EQ(made[0].Get(), nullptr) << "tied to the spawner's stream";
  ASSERT_NE(made[1].Get(), nullptr) << "kept with its template's stream";
  owned.emplace_back(made[1].Get());
}

TEST_F(Spawners, BuddySpawnsJoinTheManagersListInOrderAndLeaveIt) {
  // The manager has to exist before the first spawn is placed, since the spawns add themselves to
  // its list as they are made.
  M::BuddySpawnerManager manager;
  std::vector<M::BuddySpawn*> spawns;
  for (int i = 0; i < 3; ++i) {
    W::ChunkedPacketWriter w("BuddySpawn");
    w.InstanceId(guid128_t(0x7D2, 0, 0, static_cast<std::uint32_t>(i + 1)));
    // Field 8 is read back as the radius (20) and field 9 as the number of players needed (2).
    w.Section("BuddySpawn").Word(7, 4).Word(8, 20).Word(9, 2).Word(10, M::FuncSpawn::kFlagTieToStream);
    spawns.push_back(Place<M::BuddySpawn>(w.Finish()));
  }
  EXPECT_EQ(spawns[1]->m_players_needed, 2u);
  EXPECT_EQ(spawns[1]->m_radius, 20u);
  ASSERT_EQ(manager.m_buddyspawn_arr.Size(), 3u);
  // The destructor takes the spawn off the list and the gap closes without reordering, so
  // spawns[2] moves from index 2 to index 1.
  delete spawns[1];
  ASSERT_EQ(manager.m_buddyspawn_arr.Size(), 2u);
  EXPECT_EQ(manager.m_buddyspawn_arr[0], spawns[0]);
  EXPECT_EQ(manager.m_buddyspawn_arr[1], spawns[2]);
  manager.UnRegisterBuddySpawner(spawns[1]);
  EXPECT_EQ(manager.m_buddyspawn_arr.Size(), 2u) << "an absent entry changes nothing";
  PXD::SendMsg(M::BuddySpawnerManager::iMsgBuddySpawn);
  EXPECT_EQ(manager.m_buddyspawn_arr.Size(), 2u);
}

// Fixture for the player spawn points. The chosen initial point is a static and would carry over
// from one test to the next, so it is cleared both before and after each test.
class PlayerSpawns : public LevelWorld {
 protected:
  void SetUp() override {
    LevelWorld::SetUp();
    if (HasFatalFailure()) return;
    M::PlayerSpawn::s_desiredInitialSpawn = guid128_t();
  }
  void TearDown() override {
    // The volumes are destroyed while the world they were placed in still exists, hence before the
    // base class tears it down.
    volumes.clear();
    LevelWorld::TearDown();
    M::PlayerSpawn::s_desiredInitialSpawn = guid128_t();
  }
  M::PlayerSpawn* Point(M::PlayerSpawnType type, float x, float z, const guid128_t& id) {
    W::ChunkedPacketWriter w("PlayerSpawn");
    w.InstanceId(id);
    w.Section("CSystemCommands").Floats(1, At(x, 0, z));
    w.Section("PlayerSpawn").Word(0, type);
    return Place<M::PlayerSpawn>(w.Finish());
  }
  // Numbers the points itself. The counter is shared with Neighborhood(), but the two use
  // different first words (0x7D3 and 0x7D4), so their ids cannot collide.
  M::PlayerSpawn* Point(M::PlayerSpawnType type, float x, float z) {
    return Point(type, x, z, guid128_t(0x7D3, 0, 0, ++n));
  }
  // A neighbourhood's volume over x0..x1 (all z from -50 to 50).
  void Neighborhood(M::NeighborhoodType type, float x0, float x1) {
    W::ChunkedPacketWriter w("NeighborhoodVolume");
    w.InstanceId(guid128_t(0x7D4, 0, 0, ++n)).Section("CSystemCommands");
    // The matrix scales a unit box centred on its translation. For 10 to 20 the x scale is 10 and
    // the centre 15, and a z scale of 100 about 0 gives -50 to 50.
    w.Floats(M::NeighborhoodVolume::kPlacementMatrix, {x1 - x0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 100, 0, (x0 + x1) / 2, 0, 0, 1});
    w.Section("NeighborhoodVolume").Word(M::NeighborhoodVolume::kNeighborhoodIndex, static_cast<std::uint32_t>(type));
    const PXD::CAttributePacket& packet = Keep(w.Finish());
    volumes.emplace_back(static_cast<M::NeighborhoodVolume*>(M::NeighborhoodVolume::MakeNew(packet)));
    // MakeNew only builds the volume. The attributes are applied next, and the post-spawn message
    // comes last, as it relies on the placement and index already being set.
    volumes.back()->HandleAttributes(packet);
    PXD::CEventHandler::SendMsgToEventHandler(m_postSpawn, volumes.back().get());
  }
  std::vector<std::unique_ptr<M::NeighborhoodVolume>> volumes;
  std::uint32_t n = 0;
};

TEST_F(PlayerSpawns, ARespawnPrefersAHospitalInThePlayersNeighbourhood) {
  M::NeighborhoodManager hoods(1);
  Neighborhood(M::NEIGHBORHOOD_BROOKLYN, 0, 10);
  Neighborhood(M::NEIGHBORHOOD_QUEENS, 10, 20);
  M::PlayerSpawn* home = Point(M::PLAYER_SPAWN_HOSPITAL, 2, 0);
  M::PlayerSpawn* across = Point(M::PLAYER_SPAWN_HOSPITAL, 11, 0);
  M::PlayerSpawn* jail = Point(M::PLAYER_SPAWN_JAIL, 12, 0);
  // At x = 9.5 the player is still in Brooklyn, but the Queens hospital is 1.5 away and the home
  // one 7.5. Distance and neighbourhood therefore give different answers.
  Player* p = MakePlayerAt(9.5f, 0, 0);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(home->GetNeighborhood(), M::NEIGHBORHOOD_BROOKLYN);
  // NEIGHBORHOOD_NONE switches the neighbourhood filter off, so plain distance decides.
  EXPECT_EQ(M::PlayerSpawn::FindClosest(p->GetPosition(), M::PLAYER_SPAWN_HOSPITAL, M::NEIGHBORHOOD_NONE), across);
  const int before = p->m_playerTeleport.GetNumRequests();
  EXPECT_EQ(M::PlayerSpawn::TeleportPlayerToClosest(*p, M::PLAYER_SPAWN_HOSPITAL), home);
  EXPECT_EQ(p->m_playerTeleport.GetNumRequests(), before + 1);
  // No jail in Brooklyn: the closest of any neighbourhood.
  EXPECT_EQ(M::PlayerSpawn::TeleportPlayerToClosest(*p, M::PLAYER_SPAWN_JAIL), jail);
  // No initial point at all: a teleport in place and no point.
  EXPECT_EQ(M::PlayerSpawn::TeleportPlayerToClosest(*p, M::PLAYER_SPAWN_INITIAL), nullptr);
  // Three calls make three requests, including the one that found no point.
  EXPECT_EQ(p->m_playerTeleport.GetNumRequests(), before + 3);
  // Equal distances: the earlier point wins.
  M::PlayerSpawn* twin = Point(M::PLAYER_SPAWN_JAIL, 12, 0);
  EXPECT_EQ(M::PlayerSpawn::FindClosest(ZwV3d{12, 0, 0}, M::PLAYER_SPAWN_JAIL, M::NEIGHBORHOOD_NONE), jail);
  (void)twin;
}

// A hospital that belongs to a business whose flags shut it is passed over
// for the closest usable one of any neighbourhood; a flag outside the mask
// keeps it; a player outside every neighbourhood searches all points.
TEST_F(PlayerSpawns, AShutBusinessesHospitalIsPassedOverAndAPlayerOutsideEveryNeighbourhoodSearchesAll) {
  M::NeighborhoodManager hoods(1);
  M::BuildingManager buildings(1);
  Neighborhood(M::NEIGHBORHOOD_BROOKLYN, 0, 10);
  Neighborhood(M::NEIGHBORHOOD_QUEENS, 10, 20);
  Player* p = MakePlayerAt(9.5f, 0, 0);
  ASSERT_NE(p, nullptr);
  // This one is 4.5 from the player and the clinic 7.5, so the clinic can win only by its
  // neighbourhood, and passing it over shows at once.
  M::PlayerSpawn* across = Point(M::PLAYER_SPAWN_HOSPITAL, 14, 0);
  W::ChunkedPacketWriter w("PlayerSpawn");
  w.InstanceId(guid128_t(0x7D3, 0, 0, 0x77));
  w.Section("CSystemCommands").Floats(1, At(2, 0, 0));
  // Field 2 is the venue id. It matches record.venue below, which is how the point finds the
  // business whose flags decide whether it can be used.
  w.Section("PlayerSpawn").Word(0, M::PLAYER_SPAWN_HOSPITAL).Word(2, 0x31);
  M::PlayerSpawn* clinic = Place<M::PlayerSpawn>(w.Finish());
  struct Case {
    std::uint32_t flags;
    const M::PlayerSpawn* expected;
  };
  const Case cases[] = {
      {0, clinic},
      {M::BUILDING_FLAG_DISCOVERED, clinic},
      {M::BUILDING_FLAG_LOCKED, across},
      {M::BUILDING_FLAG_CLOSED_ROBBED, across},
      {M::BUILDING_FLAG_UNDER_REPAIR, across},
      {M::BUILDING_FLAG_FLAMES, clinic},
      {M::BUILDING_FLAG_MISSION_CLOSED, across},
      {M::BUILDING_FLAG_ON_FIRE, across},
      {M::BUILDING_FLAG_CLOSED, across},
  };
  quillmoor::writers::BnmRecord record;
  record.id = guid128_t(0x931, 0, 0, 0);
  record.venue = 0x31;
  const std::vector<std::uint8_t> image = quillmoor::writers::WriteBnm({record});
  ASSERT_TRUE(buildings.LoadBusinessRecords(image.data(), image.size()));
  M::BuildingStore* store = buildings.GetStoreByVenueID(0x31, nullptr, nullptr);
  ASSERT_NE(store, nullptr);
  for (const Case& c : cases) {
    // The flags are replaced, not added to, so each case stands alone. The player also stays at
    // 9.5 throughout: the FLAMES case follows three that chose the other hospital and still finds
    // the clinic.
    store->m_Flags = c.flags;
    EXPECT_EQ(M::PlayerSpawn::TeleportPlayerToClosest(*p, M::PLAYER_SPAWN_HOSPITAL), c.expected) << std::hex << c.flags;
  }
  // Beyond both neighbourhoods the nearer of all points wins, whatever their
  // neighbourhood.
  store->m_Flags = 0;
  // With the flags cleared the clinic is usable again and loses on distance alone: 28 against 16.
  p->SetPosition(ZwV3d{30, 0, 0});
  EXPECT_EQ(M::PlayerSpawn::TeleportPlayerToClosest(*p, M::PLAYER_SPAWN_HOSPITAL), across);
}

TEST_F(PlayerSpawns, TheFirstInitialPointWinsUnlessTheCommandLineNamesOneByItsLow96Bits) {
  Player* p = MakePlayerAt(0, 0, 0);
  ASSERT_NE(p, nullptr);
  M::PlayerSpawn* first = Point(M::PLAYER_SPAWN_INITIAL, 30, 40);
  M::PlayerSpawn* second = Point(M::PLAYER_SPAWN_INITIAL, -30, 40);
  EXPECT_EQ(M::PlayerSpawn::s_desiredInitialSpawn, first->GetInstanceId());
  // The second point is tried first, while the player is still at the origin, so a wrong teleport
  // would show as x = -30.
  PXD::SendMsgToEventHandler(m_postSpawn, second, nullptr);
  EXPECT_FLOAT_EQ(p->GetPosition().x, 0.0f) << "a passive initial point does nothing";
  PXD::SendMsgToEventHandler(m_postSpawn, first, nullptr);
  EXPECT_FLOAT_EQ(p->GetPosition().x, 30.0f);
  EXPECT_FLOAT_EQ(p->GetPosition().z, 40.0f);
  p->SetPosition(ZwV3d{0, 0, 0});
  PXD::SendMsgToEventHandler(m_postSpawn, first, nullptr);
  EXPECT_FLOAT_EQ(p->GetPosition().x, 0.0f) << "once per load";

  // Named on the command line, with another stream word.
  M::PlayerSpawn::SetInitialPlayerSpawnGuid(guid128_t(0x1234, 0, 0, 0x7777));
  M::PlayerSpawn* named = Point(M::PLAYER_SPAWN_INITIAL, -5, -6, guid128_t(0x7D3, 0, 0, 0x7777));
  M::PlayerSpawn* other = Point(M::PLAYER_SPAWN_INITIAL, 50, 50);
  // The unnamed point gets its message first, to show that it neither moves the player nor uses up
  // the teleport meant for the named one.
  PXD::SendMsgToEventHandler(m_postSpawn, other, nullptr);
  PXD::SendMsgToEventHandler(m_postSpawn, named, nullptr);
  EXPECT_FLOAT_EQ(p->GetPosition().x, -5.0f);
  EXPECT_FLOAT_EQ(p->GetPosition().z, -6.0f);
}

TEST_F(PlayerSpawns, TheRegistryHoldsThirtyTwoPointsAndForgetsEachAsItGoes) {
  const unsigned int before = M::PlayerSpawn::s_arrPlayerSpawn.m_size;
  std::vector<M::PlayerSpawn*> points;
  // Filling starts from the current size, so the registry ends up exactly full even if points were
  // registered earlier.
  for (unsigned int i = before; i < M::PlayerSpawn::kMaxSpawns; ++i) points.push_back(Point(M::PLAYER_SPAWN_JAIL, 100, 0));
  // It lies exactly where the search below starts, while the others are 100 away, so it would win
  // if it had been registered.
  M::PlayerSpawn* extra = Point(M::PLAYER_SPAWN_JAIL, 0, 0);
  EXPECT_EQ(M::PlayerSpawn::s_arrPlayerSpawn.m_size, M::PlayerSpawn::kMaxSpawns);
  EXPECT_NE(M::PlayerSpawn::FindClosest(ZwV3d{0, 0, 0}, M::PLAYER_SPAWN_JAIL, M::NEIGHBORHOOD_NONE), extra)
      << "the 33rd is never found";
  delete points.front();
  // The size drops to 31: the point that was turned away is not added later when a slot comes
  // free.
  EXPECT_EQ(M::PlayerSpawn::s_arrPlayerSpawn.m_size, M::PlayerSpawn::kMaxSpawns - 1);
  EXPECT_EQ(M::PlayerSpawn::s_arrPlayerSpawn.Find(points.front()), -1);
}

}  // namespace
}  // namespace leveltest
