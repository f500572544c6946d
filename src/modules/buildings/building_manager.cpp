/*
 * Keeps the registry of business records and the list of loaded Building objects, both keyed by
 * 32-bit guid, and works out which venue or building a position, zone or stream belongs to.
 * Records are filled from the world data, changed by bombs, missions and clock events, and saved
 * together with their queued repairs and reopenings. A venue id can group several records, so
 * crests, menu visibility and dead-NPC lists are settled per venue. RunInteriorDetectionTests
 * keeps the player's zone, venue and surface current, and the venue queries about the player
 * depend on that state.
 */
#include "modules/buildings/building_manager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/core/matrix.h"
#include "foundation/endian.h"
#include "foundation/report.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/scene_manager.h"
#include "framework/core/stream_manager.h"
#include "modules/buildings/bnm_format.h"
#include "modules/hud/qmhud.h"
#include "modules/neighborhoods/neighborhood_manager.h"
#include "modules/npc/npc.h"
#include "modules/npc/pedestrian.h"
#include "modules/player/player.h"
#include "modules/quorl/quorl_interface_project.h"
#include "modules/rackets/racket_manager.h"
#include "modules/schedulers/game_time_event_scheduler.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"
#include "modules/worldgraph/world_graph_manager.h"
#include "modules/worldgraph/world_index.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "physkit/world.h"

namespace TULM::Modules {

namespace {

KZ::Core::Debug::Channel& Channel() { return BuildingManager::ReportChannel(); }

// Collects the queued events of one message, with their minutes.
class BuildingReopenEventRecorder : public GameTimeEventExaminer {
 public:
  // An event without a record is stored under guid 0 instead of being skipped, so the number of
  // entries still agrees with the event count that PersistableGetSize used for the buffer. With no
  // m_pPersistence set, events are only counted.
  bool Examine(const GameTimeEvent& event, std::int32_t minutes) override {
    const auto* payload = static_cast<const BuildingStoreEventData*>(event.m_MsgData);
    ReopenEventDataToPersist e;
    e.m_Guid = payload != nullptr && payload->m_pStore != nullptr ? payload->m_pStore->m_GUID : guid32_t(0);
    // A negative time means the event is already due. Cast directly, -1 would become 4294967295
    // minutes.
    e.m_TimeToRebuildInMin = minutes < 0 ? 0u : static_cast<std::uint32_t>(minutes);
    if (m_pPersistence != nullptr) m_pPersistence->Add(e);
    ++m_NumEvents;
    return true;
  }
  std::uint32_t m_NumEvents = 0;
  Array<ReopenEventDataToPersist>* m_pPersistence = nullptr;
};

// Lets through the events of at most 16 distinct venues.
class ReopenEventForceSender : public GameTimeEventExaminer {
 public:
  // Events of a venue already let through pass without taking another slot, so the businesses of
  // one venue go together. Venues 5, 5 and 7 use two slots. Events without a record share venue 0
  // and use one slot between them.
  bool Examine(const GameTimeEvent& event, std::int32_t) override {
    const auto* payload = static_cast<const BuildingStoreEventData*>(event.m_MsgData);
    const std::uint32_t venue = payload != nullptr && payload->m_pStore != nullptr ? payload->m_pStore->m_VenueID : 0;
    for (std::uint32_t i = 0; i < m_VenuesSent.m_size; ++i) {
      if (m_VenuesSent.m_arr[i] == venue) return true;
    }
    return m_VenuesSent.Add(venue);
  }
  StaticArray<unsigned int, 16> m_VenuesSent;
};

// Indexed by controlling family, 1 to 7. GetMarkerName checks that range before it reads the
// table.
const char* const kCrestNames[] = {nullptr,          "vantorre_crest", "maldessi_crest", "ostarro_crest",
                                   "pelizzo_crest",  "rubecca_crest",  "zuzuzav_crest",  "criminal_crest"};

// The parameter is unsigned, so a negative value turns into a huge one and fails the same test as
// 11.
bool IsValidNeighborhood(std::uint32_t n) { return n <= 10; }

// Surface material flags: an interior floor, and a surface that supports
// venue detection.
constexpr std::uint32_t kSurfaceInterior = 0x800;
constexpr std::uint32_t kSurfaceSupportsVenue = 0x10000;

// What a downward ray met: the surface material's flags and the zone of the
// stream that loaded the surface (or its entity).
struct GroundHit {
  // Kept apart from materialFlags because a surface can have a material whose flags are all zero.
  bool hasMaterial = false;
  std::uint32_t materialFlags = 0;
  bool hasEntity = false;
  guid32_t zone{BuildingManager::kNoPlayerZone};
};

// A ray on the world layer from `above` over the position to `below` under
// it; false without a hit.
bool CastDown(const ZwV3d& pos, float above, float below, GroundHit& out) {
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = physics != nullptr ? physics->mp_World : nullptr;
  // Without a physics world the result is the same as a miss, so callers treat the position as
  // having no ground.
  if (world == nullptr) return false;
  const ZwV3d from{pos.x, pos.y + above, pos.z};
  const ZwV3d to{pos.x, pos.y - below, pos.z};
  Havok::FilteredWorldRayCastInput input(from, to, 2u, 0x80000000u, nullptr, 0);
  hkWorldRayCastOutput output;
  world->castRay(input, output);
  if (!output.hasHit()) return false;
  // A hit may have no material and still returns true, which is why callers test hasMaterial
  // before they trust the flags.
  if (const KZMaterial* material = Havok::GetMaterialHitByRaycast(output)) {
    out.hasMaterial = true;
    out.materialFlags = static_cast<std::uint32_t>(material->m_materialFlags);
  }
  const Framework::Entity* entity = Havok::GetEntity(output.m_rootCollidable);
  out.hasEntity = entity != nullptr;
  out.zone = guid32_t(Havok::GetZoneStreamId(output.m_rootCollidable, entity));
  return true;
}

}  // namespace

KZ::Core::Debug::Channel& BuildingManager::ReportChannel() {
  // Created on first use, so it is ready for the first caller whatever the order of static
  // initialisation.
  static KZ::Core::Debug::Channel channel("Buildings");
  return channel;
}

BuildingManager::BuildingManager(unsigned int persistCategory) : m_persistCategory(persistCategory) {
  m_ActiveBuildingList.mArr.Reserve(16);
  m_BuildingMarkers.mArr.Reserve(100);
  m_StorageArr.mArr.Reserve(256);
  // Reserved to the full cap. NoteDyingNPCGUID drops an entry at that size, so these lists do not
  // outgrow the reservation.
  for (DeadVenueNPCList& list : m_DeadVenueNPCGUIDs) list.m_NPCGUIDs.Reserve(kDeadNPCsPerVenue);
  RegisterMsg(iMsgReopenBuilding, "iMsgReopenBuilding");
  RegisterMsg(iMsgStartRepairingBuilding, "iMsgStartRepairingBuilding");
  RegisterMsg(iMsgBuildingInitialized, "iMsgBuildingInitialized");
  RegisterMsg(iMsgBuildingWindowExplode, "iMsgBuildingWindowExplode");
  RegisterMsg(iMsgUpdateVenueCrests, "iMsgUpdateVenueCrests");
  RegisterMsg(iMsgGameTimeEventSchedulerFull, "iMsgGameTimeEventSchedulerFull");
  RegisterMsg(iMsgPlayerExitedBuilding, "iMsgPlayerExitedBuilding");
  RegisterMsg(iMsgPlayerEnteredBuilding, "iMsgPlayerEnteredBuilding");
  RegisterMsg(iMsgVantorreBuildingShutdown, "iMsgVantorreBuildingShutdown");
  RegisterMsg(iMsgBusinessFrontTakenOver, "iMsgBusinessFrontTakenOver");
  RegisterMsg(iMsgBuildingTakeoverFailed, "iMsgBuildingTakeoverFailed");
  RegisterMsg(m_msgGameDatabaseLoaded, "iMsgGameDatabaseLoaded");
  RegisterMsg(m_msgSceneManagerZoneAttached, "iMsgSceneManagerZoneAttached");
  // The messages linked here do not include iMsgUpdateVenueCrests. HandleEvents links that one
  // when the game database has loaded, because crests need the records and families to be in
  // place.
  LinkMsg(iMsgGameTimeEventSchedulerFull);
  LinkMsg(m_msgGameDatabaseLoaded);
  LinkMsg(m_msgSceneManagerZoneAttached);
  NeighborhoodControlData_Open();
  AddHandledResourceType(BnM::kTypeName, 0, 2);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, persistCategory);
}

BuildingManager::~BuildingManager() {
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // The key is released only while it still leads to this manager, so another object registered
    // under it keeps its registration.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
  // Queued events are found by message id, so they have to be removed before the ids are
  // unregistered below.
  RemoveQueuedBuildingEvents();
  // The delayed crest refresh names this object as its handler. Left in the queue, it would be
  // delivered to a destroyed manager.
  if (Framework::EventScheduler* events = Framework::EventScheduler::GetSingletonPtr()) events->RemoveEvents(this, nullptr, nullptr);
  RemoveHandledResourceType(BnM::kTypeName);
  NeighborhoodControlData_Close();
  UnLinkMsg(iMsgUpdateVenueCrests);
  UnLinkMsg(m_msgSceneManagerZoneAttached);
  UnLinkMsg(m_msgGameDatabaseLoaded);
  UnLinkMsg(iMsgGameTimeEventSchedulerFull);
  for (PXD::CEventId* id : {&iMsgReopenBuilding, &iMsgStartRepairingBuilding, &iMsgBuildingInitialized,
                            &iMsgBuildingWindowExplode, &iMsgUpdateVenueCrests, &iMsgGameTimeEventSchedulerFull,
                            &iMsgPlayerExitedBuilding, &iMsgPlayerEnteredBuilding, &iMsgVantorreBuildingShutdown,
                            &iMsgBusinessFrontTakenOver, &iMsgBuildingTakeoverFailed, &m_msgGameDatabaseLoaded,
                            &m_msgSceneManagerZoneAttached})
    UnRegisterMsg(*id);
}

// Drops the pending repairs and reopenings but leaves the scheduler's other messages. Used on
// destruction, and before a restore so that saved events do not pile up on top of the current
// ones.
void BuildingManager::RemoveQueuedBuildingEvents() {
  GameTimeEventScheduler* scheduler = GameTimeEventScheduler::GetSingletonPtr();
  if (scheduler == nullptr) return;
  scheduler->RemoveEvents(nullptr, &iMsgReopenBuilding, nullptr);
  scheduler->RemoveEvents(nullptr, &iMsgStartRepairingBuilding, nullptr);
}

// ---- world data ----------------------------------------------------------

void* BuildingManager::LoadResource(CResourceLoadInfo& info) {
  // Both ways out return null, so the caller gets no resource object; the result of a load is the
  // contents of m_StorageArr. The image is released whether or not LoadBusinessRecords accepted
  // it.
  void* data = info.BindResourceData(nullptr, KZ::TagValuePair{}, 0);
  if (data == nullptr) return nullptr;
  (void)LoadBusinessRecords(data, info.m_dataSize);
  // The records are copied out; the image is not kept.
  info.ReleaseResourceData();
  return nullptr;
}

bool BuildingManager::LoadBusinessRecords(const void* data, std::size_t size) {
  std::uint32_t count = 0;
  const BnM::Result r = BnM::Open(data, size, count);
  // Only these two refusals are reported. The other failures return false without a message.
  if (r == BnM::Result::kCountTooLarge || r == BnM::Result::kTooShort) {
    Channel().Print("BricknMortarRes refused: %s\n", BnM::Describe(r));
    return false;
  }
  if (r != BnM::Result::kOk) return false;
  NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  std::uint32_t kept = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const BnMPacket packet = BnM::ReadPacket(data, i);
    // Families 0 to 10 are accepted. The test comes before the lookup so that a refused packet
    // does not leave an empty record in the registry.
    if (packet.controllingFamily >= 11) continue;
    // Creates the record when the guid is new and otherwise fills the existing one again.
    BuildingStore* record = GetStoreByGUID(ToGuid32(packet.buildingGUID), true);
    if (record == nullptr) continue;
    record->InitializePersistentDataFromStream(packet);
    ++kept;
    // Safehouses stay in the registry but count neither as buildings nor as family strength, the
    // same rule InitNeighborhoodControllingFamilies follows. A record is also kept when there is
    // no neighbourhood manager.
    if ((record->m_Flags & BUILDING_FLAG_SAFEHOUSE) != 0 || hoods == nullptr) continue;
    // Neighbourhood and family values outside their ranges count nowhere.
    Neighborhood* n = IsValidNeighborhood(static_cast<std::uint32_t>(packet.neighborhood))
                          ? hoods->GetNeighborhood(static_cast<NeighborhoodType>(packet.neighborhood))
                          : nullptr;
    if (n == nullptr) continue;
    n->IncrementFamilyStrength(static_cast<FamilyType>(packet.controllingFamily));
    ++n->m_iNumBuildings;
  }
  // The kept figure counts packets and the last figure counts records. They differ when a guid
  // repeats or when the registry already held businesses.
  Channel().Print("Buildings: %u of %u business records kept, %u in the registry\n", kept, count, m_StorageArr.Size());
  return true;
}

// ---- records -------------------------------------------------------------

BuildingStore* BuildingManager::GetStoreByGUID(guid32_t id, bool create) {
  const int i = m_StorageArr.FindIndex(id);
  if (i >= 0) return &m_StorageArr.mArr.m_arr[i].mData;
  if (!create) return nullptr;
  // The new slot is reset to a default record and then given its guid, so that the record can
  // identify itself without its key.
  BuildingStore* record = m_StorageArr.Insert(id);
  if (record == nullptr) return nullptr;
  *record = BuildingStore();
  record->m_GUID = id;
  return record;
}

// With pos the function works as a cursor. Start it at -1 and each call resumes after the last
// match: a pos of 3 continues at index 4. Without pos the search begins at index 0 each time.
BuildingStore* BuildingManager::GetStoreByVenueID(std::uint32_t venue, const std::uint32_t* typeBits, int* pos) {
  if (venue == 0) return nullptr;
  const int start = pos == nullptr || *pos < 0 ? 0 : *pos + 1;
  for (int i = start; i < static_cast<int>(m_StorageArr.Size()); ++i) {
    BuildingStore& record = m_StorageArr.mArr.m_arr[i].mData;
    if (!record.MatchesVenueInfo(venue, typeBits)) continue;
    if (pos != nullptr) *pos = i;
    return &record;
  }
  // The position is left at the end of the registry, so a caller that asks again gets null instead
  // of starting over.
  if (pos != nullptr) *pos = static_cast<int>(m_StorageArr.Size());
  return nullptr;
}

BuildingStore* BuildingManager::GetStoreByIndex(unsigned int i) {
  return i < m_StorageArr.Size() ? &m_StorageArr.mArr.m_arr[i].mData : nullptr;
}

// ---- active buildings ----------------------------------------------------

void BuildingManager::AddActiveBuilding(Building& b) {
  // Buildings without a record are never listed, and that is why the loops over the active list
  // call GetStore without a test. The dead-NPC list of the venue is opened here as well, since
  // NoteDyingNPCGUID only looks lists up and does not create them.
  if (!b.HasStore()) return;
  Building** slot = m_ActiveBuildingList.Insert(b.GetGuid32());
  if (slot != nullptr) *slot = &b;
  (void)GetNPCGUIDList(b.GetStore().m_VenueID, true);
}

void BuildingManager::RemoveActiveBuilding(Building& b) {
  const int i = m_ActiveBuildingList.FindIndex(b.GetGuid32());
  // The pointer is compared as well as the guid, so a building cannot remove another one that is
  // listed under the same guid.
  if (i < 0 || m_ActiveBuildingList.mArr.m_arr[i].mData != &b) return;
  m_ActiveBuildingList.mArr.Delete(static_cast<unsigned int>(i));
  if (b.HasStore()) TryRemoveNPCGUIDList(b.GetStore().m_VenueID);
}

// Finds loaded buildings only. A null result does not mean the business is unknown, since its
// record may still be in the registry.
Building* BuildingManager::LookupBuilding(guid32_t id) const {
  const int i = m_ActiveBuildingList.FindIndex(id);
  return i >= 0 ? m_ActiveBuildingList.mArr.m_arr[i].mData : nullptr;
}

Building* BuildingManager::GetOwnedBuilding(const Common::guid128_t& ownerGuid) const {
  for (std::uint32_t i = 0; i < m_ActiveBuildingList.Size(); ++i) {
    Building* b = m_ActiveBuildingList.mArr.m_arr[i].mData;
    const Common::guid128_t* owner = b->GetOwnerGUID();
    // A building may have no owner guid at all, and then it matches nobody.
    if (owner != nullptr && *owner == ownerGuid) return b;
  }
  return nullptr;
}

void BuildingManager::GetActiveBuildingsForVenueID(std::uint32_t venue, VenueBuildings& out) const {
  out.Clear();
  if (venue == 0) return;
  // Stops without notice once the array is full, so a venue with more than kMaxVenueBuildings
  // active buildings is reported in part. Venue 0 leaves the array empty.
  for (std::uint32_t i = 0; i < m_ActiveBuildingList.Size() && out.Size() < kMaxVenueBuildings; ++i) {
    Building* b = m_ActiveBuildingList.mArr.m_arr[i].mData;
    if (b->GetStore().m_VenueID == venue) out.Add(b);
  }
}

void BuildingManager::GetBuildingStoresForVenueID(std::uint32_t venue, VenueStores& out) {
  out.Clear();
  if (venue == 0) return;
  // Unlike the active list, this covers unloaded businesses too. The stores come out in registry
  // order, and BombBuilding relies on that order.
  for (std::uint32_t i = 0; i < m_StorageArr.Size() && out.Size() < kMaxVenueBuildings; ++i) {
    BuildingStore& record = m_StorageArr.mArr.m_arr[i].mData;
    if (record.m_VenueID == venue) out.Add(&record);
  }
}

// With preferActive a loaded building answers first and the record is the fallback. An unknown
// guid gives 0, which a caller cannot tell apart from a business whose family is 0.
int BuildingManager::GetControllingFamily(const Common::guid128_t& id, bool preferActive) const {
  const guid32_t key = ToGuid32(id);
  if (preferActive) {
    if (const Building* b = LookupBuilding(key)) return b->GetControllingFamily();
  }
  const int i = m_StorageArr.FindIndex(key);
  return i >= 0 ? m_StorageArr.mArr.m_arr[i].mData.m_ControllingFamily : 0;
}

void BuildingManager::BindRacketNode(RacketNode& node) {
  if (node.m_VenueID == 0) return;
  for (std::uint32_t i = 0; i < m_StorageArr.Size(); ++i) {
    BuildingStore& record = m_StorageArr.mArr.m_arr[i].mData;
    if ((record.m_Flags & BUILDING_FLAG_RACKET) == 0) continue;
    // Racket records are offered one after another until the node accepts one; the matching itself
    // is left to SetBuilding.
    if (node.SetBuilding(record)) return;
  }
}

void BuildingManager::SetBuildingReference(Pedestrian& pedestrian) {
  const BuildingManager* self = GetSingletonPtr();
  // Only a pedestrian who is inside and has no building yet is looked up, so once the guid is set
  // below, later calls return here.
  if (self == nullptr || !pedestrian.IsInside() || !pedestrian.m_buildingGUID.IsClear() ||
      (pedestrian.m_flags & NPC::kFlagRacketBag) != 0)
    return;
  VenueBuildings buildings;
  if (self->GetVenueIDFromZoneGUID(guid32_t(pedestrian.m_currentZoneGuid), &buildings) == 0) return;
  // The floor under the pedestrian decides between several businesses of one venue, such as a
  // storefront and the racket that shares its venue id.
  const std::uint32_t surface =
      static_cast<std::uint32_t>(pedestrian.GetCharacterProxy().m_supportingKZMaterialFlags);
  Building* building = GetEnclosingBuilding(surface, buildings);
  if (building == nullptr) return;
  pedestrian.SetParentBuilding(building);
  // NoteDyingNPCGUID reads this guid to find the venue, so a pedestrian who never got one leaves
  // no trace in the dead-NPC lists.
  pedestrian.m_buildingGUID = building->GetInstanceId();
}

void BuildingManager::HandleBuildingOwnerDeath(NPC* npc) {
  // Counted before the checks, so calls that find no manager or no NPC are included.
  ++s_numOwnerDeaths;
  BuildingManager* self = GetSingletonPtr();
  if (self == nullptr || npc == nullptr) return;
  if (Building* b = self->GetOwnedBuilding(npc->GetInstanceId())) b->HandleOwnerDeath(npc);
}

float BuildingManager::GetAugmentedHomeRadius(const Framework::Entity& home) {
  // An entity that is not a Building gets the shared default radius instead of one of its own.
  const auto* b = Framework::_QueryInterface<Building>(&home, Building::kClassId);
  return b != nullptr ? b->GetAugmentedHomeRadius() : s_augmentedHomeRadius;
}

// ---- bombs and mob wars --------------------------------------------------

bool BuildingManager::HandleExplodedBomb(const ZwV3d& pos, std::uint32_t venueHint, Framework::Entity* bomber) {
  std::uint32_t venue = 0;
  VenueBuildings buildings;
  const int where = FindEnclosingVenueID(venue, pos, &buildings, false);
  // The caller's hint is used only when the ray finds no floor that supports a venue. A bomb that
  // clearly lies outside does not fall back on it.
  if (where == LocationType_NO_SUPPORT && venueHint != 0) {
    venue = venueHint;
    GetActiveBuildingsForVenueID(venueHint, buildings);
  }
  if (venue == 0 && buildings.Size() == 0) return false;
  // One building without a scheduled reopening is enough for the whole venue to be tried. If all
  // of them are already scheduled, the venue is not bombed a second time.
  bool anyUnscheduled = false;
  for (std::uint32_t i = 0; i < buildings.Size(); ++i)
    anyUnscheduled |= (buildings[i]->GetStore().m_Flags & BUILDING_FLAG_REOPEN_SCHEDULED) == 0;
  bool result = false;
  Building* first = nullptr;
  if (anyUnscheduled) {
    for (std::uint32_t i = 0; i < buildings.Size(); ++i) {
      if (!buildings[i]->FireBomb(bomber, false)) continue;
      if (first == nullptr) first = buildings[i];
      // The return value asks for a bombed building that has windows. A windowless building can
      // catch fire and still leave the result false.
      if (buildings[i]->GetNumWindows() != 0) result = true;
    }
  }
  // The score event and the compound update hang on the first building that took the bomb, so one
  // explosion counts once however many buildings of the venue it hits.
  if (first != nullptr) {
    first->m_Flags |= Building::kFlagFireStimulus;
    const std::uint32_t n = first->GetStore().m_Neighborhood;
    if (IsValidNeighborhood(n)) {
      const bool byPlayer = bomber != nullptr && Framework::_QueryInterface<Player>(bomber, Player::kClassId) != nullptr;
      ScoreContext context(0);
      context.BuildContext(*first, byPlayer ? ScoreContext::kFlagPlayerCaused : 0);
      if (ScoreKeeper* keeper = ScoreKeeper::GetSingletonPtr()) keeper->IssueScoreEvent(0x2CC60947, context);
      m_FamilyCompoundManager.UpdateCompoundStatus(static_cast<std::int32_t>(n));
    }
  }
  // Comes after the bombing because it looks for the on-fire flag. It also runs when no building
  // took the bomb, as the player may be standing in a venue that was burning already.
  KillPlayerIfInBombedVenue(&pos);
  return result;
}

void BuildingManager::KillPlayerIfInBombedVenue(const ZwV3d* explosionPos) {
  // Works from the venue last recorded for the player, not from his position, so a player known to
  // be outside (venue 0) is spared.
  if (m_LastEnteredVenueID == 0) return;
  VenueBuildings buildings;
  GetActiveBuildingsForVenueID(m_LastEnteredVenueID, buildings);
  for (std::uint32_t i = 0; i < buildings.Size(); ++i) {
    if ((buildings[i]->GetStore().m_Flags & BUILDING_FLAG_ON_FIRE) == 0) continue;
    Player* player = GetFirstPlayer();
    if (player == nullptr) return;
    // The position is null when the player walks into a venue that is already burning, and then
    // there is no explosion to face.
    if (explosionPos != nullptr) {
      // Turned at once toward the explosion.
      float turned = 0.0f;
      player->TurnPlayer(player->GetHeadingToTarget(*explosionPos), 1.0e6f, 1.0f, turned, 0);
    }
    player->ForceKill(WeaponUtils::DAMAGE_TYPE_EXPLOSION, nullptr);
    if (player->TestPlayerFlag(9) && !player->TestPlayerFlag(46)) player->SetPlayerFlag(39);
    // One burning building is enough; returning here keeps the player from being killed once for
    // each of them.
    return;
  }
}

// BombBuilding works on the whole venue, so a single record that may not be closed rules out all
// of its businesses. A venue without records passes.
bool BuildingManager::AllBuildingStoresValidForMobWarClosure(std::uint32_t venue, const Building* exclude) {
  for (std::uint32_t i = 0; i < m_StorageArr.Size(); ++i) {
    const BuildingStore& record = m_StorageArr.mArr.m_arr[i].mData;
    if (record.m_VenueID == venue && !record.InValidStateForMobWarClosure(exclude)) return false;
  }
  return true;
}

bool BuildingManager::CloseBuildingDuringMobWar(std::uint32_t& outNameId, std::uint32_t family) {
  const Player* player = GetFirstPlayer();
  // The building the player stands in is handed on as the one to leave alone. Outside there is
  // nothing to exclude.
  const Building* exclude = player != nullptr && player->IsInside() ? GetLastBuildingPlayerEntered() : nullptr;
  BuildingStore* firstCandidate = nullptr;
  BuildingStore* nearestLoaded = nullptr;
  float best = 0.0f;
  for (std::uint32_t i = 0; i < m_StorageArr.Size(); ++i) {
    BuildingStore& record = m_StorageArr.mArr.m_arr[i].mData;
    // Candidates are plain businesses (store type 0) of the given family. The scan of the whole
    // venue comes last, so it runs only for records that passed the cheaper tests.
    if (!record.InValidStateForMobWarClosure(exclude) || record.GetStoreType() != 0 ||
        record.m_ControllingFamily != family || !AllBuildingStoresValidForMobWarClosure(record.m_VenueID, exclude))
      continue;
    if (firstCandidate == nullptr) firstCandidate = &record;
    if ((record.m_Flags & BUILDING_FLAG_LOADED) == 0) continue;
    // Squared distance on the ground plane is enough for comparing: a door 3 and 4 units away
    // gives 25. Without a player each distance is 0, and the first loaded candidate stays because
    // 0 < 0 is false.
    float d = 0.0f;
    if (player != nullptr) {
      const ZwV3d p = player->GetPosition();
      const float dx = record.m_doorXCoord - p.x, dz = record.m_doorZCoord - p.z;
      d = dx * dx + dz * dz;
    }
    if (nearestLoaded == nullptr || d < best) {
      nearestLoaded = &record;
      best = d;
    }
  }
  // A loaded business near the player is preferred; otherwise the first candidate in registry
  // order is taken.
  BuildingStore* chosen = nearestLoaded != nullptr ? nearestLoaded : firstCandidate;
  if (chosen == nullptr) return false;
  std::uint32_t nameId = 0;
  BombBuilding(*chosen, nameId);
  // A name id of 0 means no record burned. outNameId is then left as the caller had it.
  if (nameId == 0) return false;
  outNameId = nameId;
  return true;
}

BuildingStore* BuildingManager::BombBuilding(BuildingStore& record, std::uint32_t& nameId) {
  nameId = 0;
  const Player* player = GetFirstPlayer();
  // Worked out again here rather than passed in, so a direct caller also leaves the player's
  // building alone.
  const Building* exclude = player != nullptr && player->IsInside() ? GetLastBuildingPlayerEntered() : nullptr;
  VenueStores stores;
  GetBuildingStoresForVenueID(record.m_VenueID, stores);
  // Each record of the venue burns once, in registry order; the walk stops
  // at the first that may not be closed.
  for (std::uint32_t i = 0; i < stores.Size(); ++i) {
    BuildingStore& r = *stores[i];
    if (!r.InValidStateForMobWarClosure(exclude)) break;
    r.SetBuildingFlags(BUILDING_FLAG_ON_FIRE);
    // Follows the flag change because the marker's name is chosen from the flags of the venue's
    // records.
    UpdateSingleMinimapCrest(r.m_VenueID);
    MoneyLedger* ledger = MoneyLedger::GetSingletonPtr();
    const CategoryType category =
        (r.m_Flags & BUILDING_FLAG_RACKET) != 0 ? CATEGORY_INCOME_RACKET : CATEGORY_INCOME_EXTORTION;
    // The ledger is searched by the venue's display name together with the income category.
    // Without a ledger or a matching item the business still burns and only the score adjustment
    // is skipped.
    if (const LedgerItem* item =
            ledger != nullptr ? ledger->FindItem(BuildingStore::GetLocalizedName(r.m_VenueID), category) : nullptr) {
      if (ScoreKeeper* keeper = ScoreKeeper::GetSingletonPtr())
        keeper->OffsetScoreValue(
            0x07B0E37E, static_cast<float>(MoneyLedger::RoundToHighest(static_cast<std::int32_t>(item->m_amount))),
            false);
    }
    // Set only after a record has burned, so it stays 0 when the first record stops the walk. The
    // name depends on the venue alone, which makes it the same for each record.
    nameId = BuildingStore::GetLocalizedName(r.m_VenueID);
  }
  // The record passed in is returned whether or not anything burned. Success has to be read from
  // nameId.
  return &record;
}

void BuildingManager::PutBuildingsOnAlert() {
  VenueBuildings buildings;
  // Does nothing while the player is outside, because venue 0 yields an empty array.
  GetActiveBuildingsForVenueID(m_LastEnteredVenueID, buildings);
  for (std::uint32_t i = 0; i < buildings.Size(); ++i) buildings[i]->PutOnAlertStatus();
}

bool BuildingManager::ShouldVenueIDAppearOnFire(std::uint32_t venue) {
  VenueStores stores;
  GetBuildingStoresForVenueID(venue, stores);
  bool anyPlain = false, plainOnFire = false, anyOnFire = false;
  for (std::uint32_t i = 0; i < stores.Size(); ++i) {
    const bool fire = (stores[i]->m_Flags & BUILDING_FLAG_ON_FIRE) != 0;
    anyOnFire |= fire;
    if (stores[i]->GetStoreType() == 0) {
      anyPlain = true;
      plainOnFire |= fire;
    }
  }
  // Plain businesses decide for the venue when there are any. A burning racket behind an intact
  // storefront therefore gives false, while a venue made up of special types counts as soon as one
  // of them burns.
  return anyPlain ? plainOnFire : anyOnFire;
}

bool BuildingManager::ShouldVenueIDAppearClosed(std::uint32_t venue) {
  VenueStores stores;
  GetBuildingStoresForVenueID(venue, stores);
  bool anyPlain = false, plainClosed = false, anyClosed = false;
  for (std::uint32_t i = 0; i < stores.Size(); ++i) {
    const BuildingStore& r = *stores[i];
    const bool plain = r.GetStoreType() == 0;
    // Both masks contain 0x00400000. A plain business that missions may close is judged by
    // 0x00010000 besides that bit, and the rest by 0x20000000 and 0x00100000 instead.
    const std::uint32_t mask =
        plain && (r.m_Flags & BUILDING_FLAG_MISSION_CLOSABLE) != 0 ? 0x00410000u : 0x20500000u;
    const bool closed = (r.m_Flags & mask) != 0;
    anyClosed |= closed;
    if (plain) {
      anyPlain = true;
      plainClosed |= closed;
    }
  }
  // Weighs plain businesses over the other types in the same way as ShouldVenueIDAppearOnFire, so
  // the two answers describe the same part of the venue.
  return anyPlain ? plainClosed : anyClosed;
}

// ---- venues --------------------------------------------------------------

bool BuildingManager::GetVenueIDFromStreamHandle(std::uint32_t handle, std::uint32_t& outVenue,
                                                 VenueBuildings* out) const {
  bool any = false;
  for (std::uint32_t i = 0; i < m_ActiveBuildingList.Size(); ++i) {
    Building* b = m_ActiveBuildingList.mArr.m_arr[i].mData;
    if (b->GetStreamHandle() != handle) continue;
    // Written only on a match, so without one the caller's value stays. When a list is collected,
    // the last match sets the venue.
    outVenue = b->GetStore().m_VenueID;
    any = true;
    // Without a list the first match settles the answer. With one the scan goes on to gather the
    // other buildings on the same stream; the array is not cleared here, so the caller has to do
    // it.
    if (out == nullptr) return true;
    if (out->Size() < kMaxVenueBuildings) out->Add(b);
  }
  return any;
}

std::uint32_t BuildingManager::GetVenueIDFromZoneGUID(guid32_t zone, VenueBuildings* out) const {
  if (out != nullptr) out->Clear();
  const Framework::StreamManager* streams = Framework::StreamManager::GetSingletonPtr();
  if (streams == nullptr || zone.m_data == 0) return 0;
  // Walks the stream hierarchy of the zone and stops at the first stream that an active building
  // came from. A venue whose buildings are not loaded is therefore not found, and the result is 0.
  for (Framework::StreamHierarchyIterator it = streams->HierarchyIter(zone); it != streams->HierarchyIterEnd(); ++it) {
    const std::uint32_t handle = *it;
    if (handle == 0) continue;
    std::uint32_t venue = 0;
    if (GetVenueIDFromStreamHandle(handle, venue, out)) return venue;
  }
  return 0;
}

// Gives the kind of ground and, indoors, the venue. LocationType_INSIDE can come with venue 0 when
// no active building belongs to the zone, so callers need to check both.
int BuildingManager::FindEnclosingVenueID(std::uint32_t& venue, const ZwV3d& pos, VenueBuildings* out, bool strict) {
  venue = 0;
  if (out != nullptr) out->Clear();
  GroundHit hit;
  // The ray starts slightly above the position, so that a point lying on the floor still meets it.
  // At a height of 10 it runs from 10.5 down to -10.
  if (!CastDown(pos, 0.5f, 20.0f, hit) || !hit.hasMaterial) return LocationType_NO_SUPPORT;
  // With strict set this test is skipped, and an interior floor counts even when it is not marked
  // for venue detection.
  if (!strict && (hit.materialFlags & kSurfaceSupportsVenue) == 0) return LocationType_NO_SUPPORT;
  if ((hit.materialFlags & kSurfaceInterior) == 0) return LocationType_OUTSIDE;
  if (const BuildingManager* self = GetSingletonPtr()) venue = self->GetVenueIDFromZoneGUID(hit.zone, out);
  return LocationType_INSIDE;
}

Building* BuildingManager::GetEnclosingBuilding(const ZwV3d& pos) {
  const BuildingManager* self = GetSingletonPtr();
  GroundHit hit;
  // Starts closer to the position than FindEnclosingVenueID does and also requires the surface to
  // belong to an entity. The venue-support flag is not asked for here.
  if (self == nullptr || !CastDown(pos, 0.1f, 20.0f, hit) || !hit.hasMaterial || !hit.hasEntity ||
      (hit.materialFlags & kSurfaceInterior) == 0)
    return nullptr;
  VenueBuildings buildings;
  if (self->GetVenueIDFromZoneGUID(hit.zone, &buildings) == 0) return nullptr;
  return GetEnclosingBuilding(hit.materialFlags, buildings);
}

bool BuildingManager::IsVenueZone(guid32_t zone) {
  const ZoneStreamData* data = WorldGraphManager::GetZoneData(zone);
  return data != nullptr && data->IsVenue();
}

bool BuildingManager::OverlapsInteriorZoneStreamData(const guid32_t* ids, std::uint32_t n) {
  // A null array counts as empty, whatever n says.
  for (std::uint32_t i = 0; ids != nullptr && i < n; ++i) {
    if (IsVenueZone(ids[i])) return true;
  }
  return false;
}

bool BuildingManager::IsOutside(const ZwV3d& pos) {
  constexpr std::uint32_t kMaxZones = 32;
  guid32_t zones[kMaxZones];
  const SceneManager* scene = SceneManager::GetSingletonPtr();
  // The count is capped again after the call because it bounds the loop over the local array.
  // Without a scene manager it is 0, and the position counts as outside.
  const std::uint32_t n = scene != nullptr ? std::min(scene->GetZoneGUIDsFromPosition(pos, zones, kMaxZones), kMaxZones) : 0;
  return !OverlapsInteriorZoneStreamData(zones, n);
}

bool BuildingManager::IsInteriorPortal(const Framework::Entity& entity) {
  ZwV3d centre;
  entity.GetCentroid(centre);
  const ZwMatrix* frame = entity.GetMatrix();
  if (frame == nullptr) return false;
  const ZwV3d& at = frame->at;
  // Probes one step along the frame's facing axis on each side of the centre. A door between
  // street and shop has one side outside and qualifies; a door between two rooms has none and does
  // not.
  const bool front = IsOutside(ZwV3d{centre.x + at.x, centre.y + at.y, centre.z + at.z});
  const bool back = IsOutside(ZwV3d{centre.x - at.x, centre.y - at.y, centre.z - at.z});
  return front != back;
}

void BuildingManager::InitBuildingSpheres(guid32_t zone) {
  if (zone.m_data == 0) return;
  ZoneStreamData* first = WorldGraphManager::GetZoneData(zone);
  if (first == nullptr || !first->IsVenue()) return;
  VenueBuildings buildings;
  if (GetVenueIDFromZoneGUID(zone, &buildings) == 0 || buildings.Size() == 0) return;
  // The first building stands for the whole venue, since the sphere is given to all of them in one
  // go at the end. Further zones of the venue then stop here.
  if ((buildings[0]->m_Flags & Building::kFlagSphereSet) != 0) return;
  // The venue's zones form a ring through their sibling links; the walk is
  // bounded in case the ring is broken.
  constexpr int kMaxRing = 64;
  // The centre is the plain average of the zone centres, whatever the size of each zone.
  ZwV3d sum{0.0f, 0.0f, 0.0f};
  int count = 0;
  const ZoneStreamData* z = first;
  do {
    const ZwV3d c = z->GetCenter();
    sum = ZwV3d{sum.x + c.x, sum.y + c.y, sum.z + c.z};
    ++count;
    z = z->GetNextSibling();
  } while (z != nullptr && z != first && count < kMaxRing);
  // The loop above runs its body at least once, so count is never 0 here.
  const ZwV3d centre{sum.x / static_cast<float>(count), sum.y / static_cast<float>(count),
                     sum.z / static_cast<float>(count)};
  float radius = 0.0f;
  z = first;
  // Repeats the same walk with the count just found, so both passes visit the same zones. The
  // radius reaches the far edge of the outermost zone: centres at 0 and 10 with radii of 6 give a
  // centre of 5 and a radius of 11.
  for (int i = 0; i < count && z != nullptr; ++i, z = z->GetNextSibling()) {
    const ZwV3d c = z->GetCenter();
    const float dx = c.x - centre.x, dy = c.y - centre.y, dz = c.z - centre.z;
    radius = std::max(radius, std::sqrt(dx * dx + dy * dy + dz * dz) + z->GetRadius());
  }
  const ZwSphere sphere{centre, radius};
  for (std::uint32_t i = 0; i < buildings.Size(); ++i) buildings[i]->SetBoundingSphere(sphere);
}

Building* BuildingManager::GetEnclosingBuilding(std::uint32_t surfaceFlags, const VenueBuildings& arr) {
  // A lone building is the answer whatever the floor says. A lone safehouse, except in venue 33,
  // has to go through the search by floor below.
  if (arr.Size() == 1) {
    const BuildingStore& r = arr[0]->GetStore();
    if ((r.m_Flags & BUILDING_FLAG_SAFEHOUSE) == 0 || r.m_VenueID == 33) return arr[0];
  }
  // The floor's bits choose the store type to look for, with the racket bit tested first. Without
  // either bit the wanted type stays 0, a plain business.
  std::uint32_t wanted = 0;
  if ((surfaceFlags & 0x1000) != 0) {
    wanted = BUILDING_FLAG_RACKET;
  } else if ((surfaceFlags & 0x2000) != 0) {
    wanted = BUILDING_FLAG_SAFEHOUSE;
  }
  for (std::uint32_t i = 0; i < arr.Size(); ++i) {
    if (arr[i]->GetStore().GetStoreType() == wanted) return arr[i];
  }
  // When the wanted type is missing, a plain business is taken, then a side store. A lone
  // safehouse on a floor without the 0x2000 bit matches none of these, and the result is null.
  for (std::uint32_t i = 0; i < arr.Size(); ++i) {
    if (arr[i]->GetStore().GetStoreType() == 0) return arr[i];
  }
  for (std::uint32_t i = 0; i < arr.Size(); ++i) {
    if (arr[i]->GetStore().GetStoreType() == BUILDING_FLAG_SIDE_STORE) return arr[i];
  }
  return nullptr;
}

// Although const, this refreshes m_LastEnteredVenueID from the last observed zone. It does not ask
// whether the player is inside, so its callers in the mob war code test that first.
Building* BuildingManager::GetLastBuildingPlayerEntered() const {
  auto* self = const_cast<BuildingManager*>(this);
  VenueBuildings buildings;
  self->m_LastEnteredVenueID = GetVenueIDFromZoneGUID(m_LastObservedPlayerZoneGUID, &buildings);
  if (m_LastEnteredVenueID == 0) return nullptr;
  // The recorded flags are already masked, but the mask keeps the 0x1000 and 0x2000 bits that this
  // choice needs.
  return GetEnclosingBuilding(m_LastRecordedSurfaceFlags, buildings);
}

// ---- player tracking -----------------------------------------------------

void BuildingManager::RunInteriorDetectionTests(Player* player) {
  if (player == nullptr) return;
  const bool inside = player->IsInside();
  // The zone under the player is his ground ray's.
  UpdateEnclosingVenueID(guid32_t(player->m_envCollisionCache.GetSupportingZone()),
                         player->GetEnvCacheSupportingMaterialFlags(), inside);
  // Has to follow the update above, which records the surface flags that this step compares with
  // the committed ones.
  UpdateInteriorMsgBroadcasts(QuorlInterfaceProject::InGameCinematicRuns(), Framework::Entity::GetFrameTime());
}

int BuildingManager::GetPlayerCurrentFloor(const Player* player) const {
  // Floor 1 is the answer whenever there is nothing to measure from: no player, no venue or no
  // active building.
  if (player == nullptr || m_LastEnteredVenueID == 0) return 1;
  VenueBuildings buildings;
  GetActiveBuildingsForVenueID(m_LastEnteredVenueID, buildings);
  if (buildings.Size() == 0) return 1;
  // Height is taken relative to the venue's first active building, so the floor number does not
  // depend on how high the terrain lies.
  return Qmhud::ConvertElevationToFloor(player->GetPosition().y - buildings[0]->GetPosition().y);
}

void BuildingManager::UpdateEnclosingVenueID(guid32_t zone, std::uint32_t surfaceFlags, bool inside) {
  // The old zone is saved before it is overwritten, since the comparison below needs it.
  const guid32_t oldZone = m_LastObservedPlayerZoneGUID;
  m_LastObservedPlayerZoneGUID = zone;
  // Keeps bits 11 to 14 only, so that a change in any other material flag does not look like a new
  // room.
  const std::uint32_t surface = surfaceFlags & 0x7800;
  if (!inside) {
    // The venue is looked up again only when the zone or the kept surface bits change. This spares
    // the hierarchy walk on the other calls and keeps PlayerEntered from being sent on each of
    // them.
    m_LastEnteredVenueID = 0;
  } else if (zone != oldZone || surface != m_LastRecordedSurfaceFlags) {
    VenueBuildings buildings;
    m_LastEnteredVenueID = GetVenueIDFromZoneGUID(zone, &buildings);
    if (m_LastEnteredVenueID != 0) {
      if (Building* b = GetEnclosingBuilding(surface, buildings)) b->PlayerEntered();
      // Entering a venue that is already burning kills the player; null says there was no
      // explosion to turn him toward.
      KillPlayerIfInBombedVenue(nullptr);
    }
  }
  // Stored last, as the test above has to see the previous surface.
  m_LastRecordedSurfaceFlags = surface;
}

void BuildingManager::UpdateInteriorMsgBroadcasts(bool cinematicRunning, float frameTime) {
  // Each call in which the recorded and committed bits agree restarts the timer. A change thus has
  // to last 0.1 seconds without a break, and a doorway step that flickers between floors sends
  // nothing.
  if ((m_LastRecordedSurfaceFlags & 0x4800) == (m_LastCommittedSurfaceFlags & 0x4800)) {
    m_IndoorOutdoorTransitionTimer = 0.1f;
    return;
  }
  // With frames of 0.03 seconds the timer runs 0.07, 0.04, 0.01, -0.02, so the change is committed
  // on the fourth frame.
  m_IndoorOutdoorTransitionTimer -= frameTime;
  if (m_IndoorOutdoorTransitionTimer > 0.0f) return;
  m_LastCommittedSurfaceFlags = m_LastRecordedSurfaceFlags;
  m_IndoorOutdoorTransitionTimer = 0.1f;
  // The new state is committed before this return, so a change made during a cinematic stays
  // silent and is not announced afterwards.
  if (cinematicRunning) return;
  // Inside needs the 0x800 bit without the 0x4000 bit. A surface with both, 0x4800, counts as
  // outside for the messages and the HUD.
  const bool inside = (m_LastCommittedSurfaceFlags & 0x4800) == 0x800;
  PXD::SendMsg(inside ? iMsgPlayerEnteredBuilding : iMsgPlayerExitedBuilding);
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->UpdateInteriorHUDState(inside);
}

// ---- dead NPCs -----------------------------------------------------------

BuildingManager::DeadVenueNPCList* BuildingManager::GetNPCGUIDList(std::uint32_t venue, bool create) {
  // Venue 0 marks a free slot, so it can never be looked up as a venue.
  if (venue == 0) return nullptr;
  for (DeadVenueNPCList& list : m_DeadVenueNPCGUIDs) {
    if (list.m_VenueID == venue) return &list;
  }
  if (!create) return nullptr;
  for (DeadVenueNPCList& list : m_DeadVenueNPCGUIDs) {
    if (list.m_VenueID != 0) continue;
    list.m_VenueID = venue;
    // A reused slot has to start empty, or the new venue would inherit dead NPCs from the previous
    // one.
    list.m_NPCGUIDs.Resize(0);
    return &list;
  }
  // Null here means that each slot is taken. The venue then goes without a list and its deaths are
  // not recorded.
  return nullptr;
}

void BuildingManager::TryRemoveNPCGUIDList(std::uint32_t venue) {
  if (DeadVenueNPCList* list = GetNPCGUIDList(venue, false)) {
    // Setting the venue to 0 is what frees the slot for GetNPCGUIDList.
    list->m_VenueID = 0;
    list->m_NPCGUIDs.Resize(0);
  }
}

void BuildingManager::NoteDyingNPCGUID(NPC* npc) {
  ++s_numDyingNPCNotes;
  BuildingManager* self = GetSingletonPtr();
  // An NPC without a building guid belongs to no venue and is not recorded.
  if (self == nullptr || npc == nullptr || npc->m_buildingGUID.IsClear()) return;
  self->NoteDyingNPCGUID(ToGuid32(npc->m_buildingGUID), ToGuid32(npc->GetInstanceId()));
}

void BuildingManager::NoteDyingNPCGUID(guid32_t building, guid32_t npc) {
  const BuildingStore* record = GetStoreByGUID(building, false);
  if (record == nullptr) return;
  // A list is opened when a building of the venue becomes active, so a death in a venue without
  // one is dropped here.
  DeadVenueNPCList* list = GetNPCGUIDList(record->m_VenueID, false);
  if (list == nullptr) return;
  for (std::uint32_t i = 0; i < list->m_NPCGUIDs.Size(); ++i) {
    // A second note of the same NPC changes nothing; the entry keeps its place in the order of
    // age.
    if (list->m_NPCGUIDs[i] == npc) return;
  }
  // New entries go to the end, so index 0 is the oldest and makes way when the list is full.
  if (list->m_NPCGUIDs.Size() >= kDeadNPCsPerVenue) list->m_NPCGUIDs.Delete(0);
  list->m_NPCGUIDs.Add(npc);
}

bool BuildingManager::WasNPCDeathRecorded(std::uint32_t venue, guid32_t npc) {
  const DeadVenueNPCList* list = GetNPCGUIDList(venue, false);
  // False can also mean that the venue has no list at the moment, not just that the NPC is alive.
  if (list == nullptr) return false;
  for (std::uint32_t i = 0; i < list->m_NPCGUIDs.Size(); ++i) {
    if (list->m_NPCGUIDs[i] == npc) return true;
  }
  return false;
}

bool BuildingManager::WasNPCDeathRecorded(const Framework::Base& proxy) {
  std::uint32_t venue = 0;
  // The proxy is tied to a venue through the stream it was loaded from. If no active building came
  // from that stream, no death can be known for it.
  if (!GetVenueIDFromStreamHandle(proxy.GetStreamHandle(), venue, nullptr)) return false;
  const Common::guid128_t& id = proxy.GetInstanceId();
  return WasNPCDeathRecorded(venue, ToGuid32(id));
}

// ---- missions and the clock ----------------------------------------------

void BuildingManager::UpdateMissionStatus(bool active) {
  for (std::uint32_t i = 0; i < m_StorageArr.Size(); ++i) {
    BuildingStore& record = m_StorageArr.mArr.m_arr[i].mData;
    // Only records marked as closable by missions are touched, both when a mission starts and when
    // it ends.
    if ((record.m_Flags & BUILDING_FLAG_MISSION_CLOSABLE) == 0) continue;
    if (active) {
      record.SetBuildingFlags(BUILDING_FLAG_MISSION_CLOSED);
    } else {
      record.ClearBuildingFlags(BUILDING_FLAG_MISSION_CLOSED);
    }
  }
}

void BuildingManager::ForceSendEvents(const PXD::CEventId& id) {
  GameTimeEventScheduler* scheduler = GameTimeEventScheduler::GetSingletonPtr();
  if (scheduler == nullptr) return;
  // The examiner lives for one call, so its limit on distinct venues starts afresh for each
  // message id.
  ReopenEventForceSender sender;
  scheduler->ForceSendEvents(this, &id, &sender, -1);
}

void BuildingManager::ForceSendAllReopenEvents() {
  BuildingManager* self = GetSingletonPtr();
  GameTimeEventScheduler* scheduler = GameTimeEventScheduler::GetSingletonPtr();
  if (self == nullptr || scheduler == nullptr) return;
  // No examiner is passed, so there is no limit on venues. Repairs go out before reopenings
  // because the repair handler sets the under-repair flag, which would otherwise land on a
  // business that has just reopened.
  scheduler->ForceSendEvents(self, &self->iMsgStartRepairingBuilding, nullptr, -1);
  scheduler->ForceSendEvents(self, &self->iMsgReopenBuilding, nullptr, -1);
}

// ---- messages ------------------------------------------------------------

void BuildingManager::ScheduleCrestRefresh() {
  if (Framework::EventScheduler* events = Framework::EventScheduler::GetSingletonPtr())
    events->SendDelayedMsgToEventHandler(iMsgUpdateVenueCrests, this, 2.0f, nullptr, 4);
}

void BuildingManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(iMsgReopenBuilding) || msg.IsMsg(iMsgStartRepairingBuilding)) {
    auto* payload = static_cast<BuildingStoreEventData*>(msg.pData);
    BuildingStore* record = payload != nullptr ? payload->m_pStore : nullptr;
    // An event without a record has nothing to act on, and there is no venue whose crest could be
    // updated.
    if (record == nullptr) return;
    if (msg.IsMsg(iMsgReopenBuilding)) {
      // Precedes the report, whose wording depends on whether the record is marked as pending
      // after this call.
      record->ClearBuildingFlags(BUILDING_FLAG_REOPEN_SCHEDULED);
      Channel().Print("Buildings: business 0x%08X of venue %u: %s\n", record->m_GUID.m_data, record->m_VenueID,
                      record->Has(BUILDING_FLAG_REOPEN_PENDING) ? "reopen pending until it unloads" : "reopened");
    } else {
      Channel().Print("Buildings: business 0x%08X of venue %u: repairs start\n", record->m_GUID.m_data, record->m_VenueID);
      // One assignment swaps burning for under repair and leaves the other bits alone. The flags
      // are written directly, so the loaded building is told to update its models on the next
      // line.
      record->m_Flags = (record->m_Flags & ~BUILDING_FLAG_ON_FIRE) | BUILDING_FLAG_UNDER_REPAIR;
      if (Building* active = record->FindActiveBuilding(false)) active->UpdateMetaModels();
    }
    // Runs after either event has changed the record, so the new crest is picked from the new
    // flags.
    UpdateSingleMinimapCrest(record->m_VenueID);
  } else if (msg.IsMsg(m_msgGameDatabaseLoaded)) {
    // The compounds have to be set up first, because CalcAndSetStrongestFamily asks them for the
    // controlling family.
    m_FamilyCompoundManager.Initialize();
    for (std::int32_t n = 0; n <= 10; ++n) CalcAndSetStrongestFamily(n);
    InitializePauseMenuVisibility(true);
    // Guards against a second database load, which would link the message again and start another
    // refresh chain beside the running one.
    if (!m_crestsLinked) {
      m_crestsLinked = LinkMsg(iMsgUpdateVenueCrests);
      ScheduleCrestRefresh();
    }
  } else if (msg.IsMsg(m_msgSceneManagerZoneAttached)) {
    // The message carries the guid of the attached zone; without a payload there is no zone to
    // work from.
    if (const auto* zone = static_cast<const guid32_t*>(msg.pData)) InitBuildingSpheres(*zone);
  } else if (msg.IsMsg(iMsgGameTimeEventSchedulerFull)) {
    // Sending some events early makes room in the full queue. Repairs precede reopenings, the
    // order in which a business goes through them.
    ForceSendEvents(iMsgStartRepairingBuilding);
    ForceSendEvents(iMsgReopenBuilding);
  } else if (msg.IsMsg(iMsgUpdateVenueCrests)) {
    // Not forced, so this costs little more than the neighbourhood query while the player stays
    // near the same ones.
    UpdateMinimapVenueCrests(false);
    ScheduleCrestRefresh();
  }
}

// ---- neighbourhoods, crests and the pause menu ---------------------------

void BuildingManager::CalcAndSetStrongestFamily(std::int32_t neighborhood) {
  NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  Neighborhood* n = hoods != nullptr ? hoods->GetNeighborhood(static_cast<NeighborhoodType>(neighborhood)) : nullptr;
  if (n == nullptr) return;
  n->SetControllingFamily(static_cast<FamilyType>(m_FamilyCompoundManager.GetControllingFamily(neighborhood)));
}

// Rebuilds counts and strengths from the records instead of adjusting them, because a restored
// save can change the family of any business.
bool BuildingManager::InitNeighborhoodControllingFamilies() {
  NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  if (hoods == nullptr) return false;
  int withBusinesses = 0;
  for (std::int32_t type = 0; type <= 10; ++type) {
    Neighborhood* n = hoods->GetNeighborhood(static_cast<NeighborhoodType>(type));
    if (n == nullptr) continue;
    n->ZeroFamilyStrength();
    std::uint16_t count = 0;
    for (std::uint32_t i = 0; i < m_StorageArr.Size(); ++i) {
      const BuildingStore& r = m_StorageArr.mArr.m_arr[i].mData;
      if ((r.m_Flags & BUILDING_FLAG_SAFEHOUSE) != 0 || r.m_Neighborhood != type) continue;
      ++count;
      // A business counts toward the number of buildings whatever its family, but only families 0
      // to 9 add to a strength.
      if (r.m_ControllingFamily <= 9) n->IncrementFamilyStrength(static_cast<FamilyType>(r.m_ControllingFamily));
    }
    // A neighbourhood without businesses keeps its previous building count and controlling family;
    // only its strengths were zeroed.
    if (count != 0) {
      n->m_iNumBuildings = count;
      ++withBusinesses;
      CalcAndSetStrongestFamily(type);
    }
  }
  // Eleven types are visited, and the result is true only when exactly ten of them have
  // businesses.
  return withBusinesses == 10;
}

void BuildingManager::InitializePauseMenuVisibility(bool matchDifficulty) {
  // The flags are cleared in a pass of their own. The pass below can hide a record that comes
  // earlier or later in the registry, and clearing as it went would undo some of that.
  for (std::uint32_t i = 0; i < m_StorageArr.Size(); ++i)
    m_StorageArr.mArr.m_arr[i].mData.m_Flags &= ~BUILDING_FLAG_PAUSE_MENU_HIDDEN;
  for (std::uint32_t i = 0; i < m_StorageArr.Size(); ++i) {
    BuildingStore& racket = m_StorageArr.mArr.m_arr[i].mData;
    if (racket.GetStoreType() != BUILDING_FLAG_RACKET || racket.m_VenueID == 0) continue;
    for (std::uint32_t j = 0; j < m_StorageArr.Size(); ++j) {
      BuildingStore& business = m_StorageArr.mArr.m_arr[j].mData;
      if (business.GetStoreType() != 0 || business.m_VenueID != racket.m_VenueID) continue;
      // A racket and the storefront of the same venue share one place in the menu. The storefront
      // is shown while Vantorre holds the racket, and the racket otherwise.
      if (racket.m_ControllingFamily == FAMILY_TYPE_VANTORRE) {
        racket.m_Flags |= BUILDING_FLAG_PAUSE_MENU_HIDDEN;
      } else {
        business.m_Flags |= BUILDING_FLAG_PAUSE_MENU_HIDDEN;
      }
      if (matchDifficulty) business.MatchDifficultyLevel(racket);
    }
  }
}

void BuildingManager::UpdatePauseMenuVisibility(std::uint32_t venue) {
  VenueBuildings buildings;
  GetActiveBuildingsForVenueID(venue, buildings);
  BuildingStore* pick = nullptr;
  for (std::uint32_t i = 0; i < buildings.Size(); ++i) {
    BuildingStore& r = buildings[i]->GetStore();
    if ((r.m_Flags & (BUILDING_FLAG_SAFEHOUSE | BUILDING_FLAG_SIDE_STORE)) != 0) continue;
    // The first eligible record is taken. It gives way to a later one only while it is Vantorre's
    // and the later one belongs to a family from 1 to 7.
    if (pick == nullptr ||
        (pick->m_ControllingFamily == FAMILY_TYPE_VANTORRE && r.m_ControllingFamily >= 1 && r.m_ControllingFamily <= 7))
      pick = &r;
  }
  // A second pass is needed because the record to show is known only after the whole venue has
  // been seen.
  for (std::uint32_t i = 0; i < buildings.Size(); ++i) {
    BuildingStore& r = buildings[i]->GetStore();
    if ((r.m_Flags & (BUILDING_FLAG_SAFEHOUSE | BUILDING_FLAG_SIDE_STORE)) != 0) continue;
    if (&r == pick) {
      r.m_Flags &= ~BUILDING_FLAG_PAUSE_MENU_HIDDEN;
    } else {
      r.m_Flags |= BUILDING_FLAG_PAUSE_MENU_HIDDEN;
    }
  }
}

void BuildingManager::UpdateMinimapVenueCrests(bool force) {
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return;
  // A forced call leaves the mask at 0, so all crests are removed and the cache becomes 0. The
  // next ordinary refresh then adds the nearby ones again.
  std::uint32_t mask = 0;
  if (!force) {
    if (const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr())
      mask = hoods->GetOverlappingNeighborhoodMask(ZwSphere{player->GetPosition(), 300.0f});
  }
  if (mask != m_closeNeighborhoodsMaskCache || force) {
    UpdateMinimapCrests(mask, force);
    // Stored after the update, which compares the new mask with the old cache.
    m_closeNeighborhoodsMaskCache = mask;
  }
}

void BuildingManager::UpdateMinimapCrests(std::uint32_t mask, bool force) {
  // Only the differences are worked on. A cache of 0110 and a mask of 0011 give removed 0100 and
  // added 0001, and the neighbourhood in both is left alone.
  std::uint32_t removed = m_closeNeighborhoodsMaskCache & ~mask;
  std::uint32_t added = mask & ~m_closeNeighborhoodsMaskCache;
  if (force) {
    removed = 0xFFFFFFFFu;
    added = mask;
  }
  for (std::uint32_t i = 0; i < m_StorageArr.Size(); ++i) {
    const BuildingStore& r = m_StorageArr.mArr.m_arr[i].mData;
    const BuildingMarker* marker = FindMarker(r.m_VenueID);
    // The neighbourhood is read from the marker, not from the record, so the marker goes by the
    // place it was created for.
    if (marker != nullptr && ((removed >> (marker->m_Family_Neighborhood & 0xF)) & 1u) != 0)
      RemoveFromMinimap(r.m_VenueID);
  }
  for (std::uint32_t i = 0; i < m_StorageArr.Size(); ++i) {
    const BuildingStore& r = m_StorageArr.mArr.m_arr[i].mData;
    // The range test also keeps the shift count below the width of the mask.
    if ((r.m_Flags & BUILDING_FLAG_SAFEHOUSE) != 0 || r.m_Neighborhood > 10 || ((added >> r.m_Neighborhood) & 1u) == 0)
      continue;
    const BuildingMarker* marker = FindMarker(r.m_VenueID);
    // A venue has one marker. If it was made for a Vantorre record it gives way to the next
    // eligible record of the venue, so a business held by another family can show its crest. The
    // pointer is cleared because the removal deletes the entry behind it.
    if (marker != nullptr && (marker->m_Family_Neighborhood >> 4) == FAMILY_TYPE_VANTORRE) {
      RemoveFromMinimap(r.m_VenueID);
      marker = nullptr;
    }
    if (marker == nullptr) AddToMinimap(r);
  }
}

const char* BuildingManager::GetMarkerName(const BuildingStore& record) {
  // Fire outranks closure, and closure outranks the family crest. The first two are shown whatever
  // the family; a business with a family outside 1 to 7 otherwise gets no marker.
  if (ShouldVenueIDAppearOnFire(record.m_VenueID)) return "building_on_fire";
  if (ShouldVenueIDAppearClosed(record.m_VenueID)) return "building_closed";
  return record.m_ControllingFamily >= 1 && record.m_ControllingFamily <= 7 ? kCrestNames[record.m_ControllingFamily]
                                                                              : nullptr;
}

const BuildingManager::BuildingMarker* BuildingManager::FindMarker(std::uint32_t venue) const {
  const int i = m_BuildingMarkers.FindIndex(static_cast<unsigned short>(venue));
  return i >= 0 ? &m_BuildingMarkers.mArr.m_arr[i].mData : nullptr;
}

void BuildingManager::AddToMinimap(const BuildingStore& record) {
  // An existing marker is left as it is, so a caller that wants a new look has to remove the old
  // one first.
  if (FindMarker(record.m_VenueID) != nullptr) return;
  const char* name = GetMarkerName(record);
  if (name == nullptr) return;
  BuildingMarker* marker = m_BuildingMarkers.Insert(record.m_VenueID);
  if (marker == nullptr) return;
  // Family in the high four bits, neighbourhood in the low four: family 3 in neighbourhood 5 is
  // stored as 0x35.
  marker->m_Family_Neighborhood =
      static_cast<std::uint8_t>(((record.m_ControllingFamily & 0xF) << 4) | (record.m_Neighborhood & 0xF));
  // 0xFF stands for an entry without a HUD marker. The entry exists even when there is no HUD.
  marker->m_MinimapMarkerIndx = 0xFF;
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) {
    const ZwV3d position{record.m_doorXCoord, 0.0f, record.m_doorZCoord};
    const std::int32_t index = hud->AddMarker(hud->GetMarkerType(name), &position, 1, nullptr, nullptr);
    // The index has to fit a byte without meeting the 0xFF mark, so only 0 to 254 are stored.
    if (index >= 0 && index < 0xFF) marker->m_MinimapMarkerIndx = static_cast<std::uint8_t>(index);
  }
  Channel().Print("Buildings: venue %u shows \"%s\" at (%.1f, %.1f)\n", record.m_VenueID, name, record.m_doorXCoord,
                  record.m_doorZCoord);
}

void BuildingManager::RemoveFromMinimap(std::uint32_t venue) {
  const int i = m_BuildingMarkers.FindIndex(static_cast<unsigned short>(venue));
  if (i < 0) return;
  const std::uint8_t index = m_BuildingMarkers.mArr.m_arr[i].mData.m_MinimapMarkerIndx;
  // The HUD is asked only when the entry has a marker there; the entry itself is deleted in either
  // case.
  if (index != 0xFF) {
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->RemoveMarker(index);
  }
  m_BuildingMarkers.mArr.Delete(static_cast<unsigned int>(i));
}

void BuildingManager::UpdateSingleMinimapCrest(std::uint32_t venue) {
  // Removed first, because AddToMinimap does nothing for a venue that already has a marker.
  RemoveFromMinimap(venue);
  const BuildingStore* pick = nullptr;
  for (std::uint32_t i = 0; i < m_StorageArr.Size(); ++i) {
    const BuildingStore& r = m_StorageArr.mArr.m_arr[i].mData;
    if (r.m_VenueID != venue || venue == 0 || (r.m_Flags & (BUILDING_FLAG_SAFEHOUSE | BUILDING_FLAG_SIDE_STORE)) != 0)
      continue;
    // The last pick stays as soon as it is not Vantorre's, so the first eligible business of
    // another family wins and a Vantorre one is shown only when there is no other.
    if (pick == nullptr || pick->m_ControllingFamily == FAMILY_TYPE_VANTORRE) pick = &r;
  }
  if (pick != nullptr) AddToMinimap(*pick);
}

// ---- persistence ---------------------------------------------------------

std::uint32_t BuildingManager::PersistableGetSize(std::uint32_t) {
  GameTimeEventScheduler* scheduler = GameTimeEventScheduler::GetSingletonPtr();
  std::uint64_t a = 0, b = 0;
  if (scheduler != nullptr) {
    a = scheduler->ExamineEvents(nullptr, &iMsgStartRepairingBuilding, nullptr);
    b = scheduler->ExamineEvents(nullptr, &iMsgReopenBuilding, nullptr);
  }
  // The fixed 20 bytes are the venue, the record count, the clock flag and two event counts, 4
  // bytes each. Three records, one repair and two reopenings take 20 + 36 + 8 + 16 = 80. The sum
  // is 64 bits wide so that a total beyond 32 bits is noticed and reported as 0.
  const std::uint64_t size = 20ull + 12ull * m_StorageArr.Size() + 8ull * a + 8ull * b;
  return size > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(size);
}

void BuildingManager::PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) {
  // Too small a buffer is left untouched; nothing is written in part.
  if (buffer == nullptr || size < PersistableGetSize(key)) return;
  auto* out = static_cast<unsigned char*>(buffer);
  // A record fills 9 of its 12 bytes. Clearing first gives the other 3, and any space after the
  // last event, a fixed value.
  std::memset(out, 0, size);
  const std::uint32_t n = m_StorageArr.Size();
  KZ::Endian::big_put(out, m_LastEnteredVenueID, 4);
  KZ::Endian::big_put(out + 4, n, 4);
  unsigned char* p = out + 8;
  for (std::uint32_t i = 0; i < n; ++i, p += 12) {
    BuildingDataToPersist saved;
    m_StorageArr.mArr.m_arr[i].mData.Serialize(saved);
    KZ::Endian::big_put(p, saved.m_Flags, 4);
    KZ::Endian::big_put(p + 4, saved.m_GUID.m_data, 4);
    p[8] = saved.m_FamilyType;
  }
  // Notes whether a game clock existed when saving. PersistableRestore uses the stored minutes
  // only when this is 1.
  KZ::Endian::big_put(p, TimeOfDayManager::GetSingletonPtr() != nullptr ? 1u : 0u, 4);
  p += 4;
  GameTimeEventScheduler* scheduler = GameTimeEventScheduler::GetSingletonPtr();
  // The order of the two ids is part of the format: the restore reads the first section as repairs
  // and the second as reopenings.
  for (const PXD::CEventId* id : {&iMsgStartRepairingBuilding, &iMsgReopenBuilding}) {
    Array<ReopenEventDataToPersist> events;
    BuildingReopenEventRecorder recorder;
    recorder.m_pPersistence = &events;
    // Without a scheduler both sections are still written, each with a count of 0.
    if (scheduler != nullptr) scheduler->ExamineEvents(nullptr, id, &recorder);
    KZ::Endian::big_put(p, events.Size(), 4);
    p += 4;
    for (std::uint32_t i = 0; i < events.Size(); ++i, p += 8) {
      KZ::Endian::big_put(p, events[i].m_Guid.m_data, 4);
      KZ::Endian::big_put(p + 4, events[i].m_TimeToRebuildInMin, 4);
    }
  }
}

bool BuildingManager::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) {
  // Cleared before anything is read, since the events of the save replace the queue instead of
  // adding to it.
  RemoveQueuedBuildingEvents();
  if (GameTimeEventScheduler* scheduler = GameTimeEventScheduler::GetSingletonPtr()) scheduler->Reset();
  if (data != nullptr) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::uint64_t left = size;
    std::uint32_t savedVenue = 0;
    bool ok = left >= 4;
    if (ok) {
      savedVenue = KZ::Endian::big_get(p, 4);
      m_LastEnteredVenueID = savedVenue;
      p += 4;
      left -= 4;
    }
    if (ok && left >= 4) {
      const std::uint32_t n = KZ::Endian::big_get(p, 4);
      // The additional 8 bytes are the clock flag and the first event count, so the flag can be
      // read below without a test of its own. For 3 records 44 bytes must follow the count. The
      // 64-bit product keeps a huge count from wrapping and passing.
      if (left - 4 >= 12ull * n + 8) {
        p += 4;
        left -= 4;
        for (std::uint32_t i = 0; i < n; ++i, p += 12) {
          BuildingDataToPersist saved;
          saved.m_Flags = KZ::Endian::big_get(p, 4);
          saved.m_GUID = guid32_t(KZ::Endian::big_get(p + 4, 4));
          saved.m_FamilyType = p[8];
          // A business that the world data no longer has is skipped; the pointer still moves on by
          // a full entry.
          if (BuildingStore* record = GetStoreByGUID(saved.m_GUID, false)) record->Deserialize(saved, savedVenue);
        }
        left -= 12ull * n;
        // Runs after the last record, when the restored families are all in place.
        InitNeighborhoodControllingFamilies();
      } else {
        ok = false;
      }
    } else {
      ok = false;
    }
    if (ok) {
      const bool timed = KZ::Endian::big_get(p, 4) == 1;
      p += 4;
      left -= 4;
      for (int section = 0; section < 2 && ok; ++section) {
        if (left < 4) break;
        const std::uint32_t count = KZ::Endian::big_get(p, 4);
        // A section that is cut short ends the reading. Records and events restored up to that
        // point are kept.
        if (left - 4 < 8ull * count) break;
        p += 4;
        left -= 4;
        for (std::uint32_t i = 0; i < count; ++i, p += 8) {
          BuildingStore* record = GetStoreByGUID(guid32_t(KZ::Endian::big_get(p, 4)), false);
          if (record == nullptr) continue;
          // Minutes past the scheduler's signed range are clamped when queued.
          std::uint32_t minutes = KZ::Endian::big_get(p + 4, 4);
          if (section == 0) {
            // Without a clock in the save the stored time means nothing, so the full burning delay
            // is used. Reopenings do the same with the rebuild delay, each turned from hours into
            // minutes.
            if (!timed) minutes = m_NumHoursToBurn * 60;
            record->ScheduleStartRepairingEvent(&minutes);
          } else {
            if (!timed) minutes = m_NumHoursToRebuild * 60;
            record->ScheduleRebuildEvent(&minutes);
          }
        }
        left -= 8ull * count;
      }
    }
  }
  // Passes false, unlike the database load, so the difficulty levels are left as they were
  // restored. This and the steps below also run when there was no data.
  InitializePauseMenuVisibility(false);
  // Follows the rescheduling, so each record is checked with its flags and events both in place.
  for (std::uint32_t i = 0; i < m_StorageArr.Size(); ++i) m_StorageArr.mArr.m_arr[i].mData.DoPostDeserializeValidate();
  // With the cache at 0 the next ordinary refresh treats each neighbourhood near the player as
  // newly added.
  m_closeNeighborhoodsMaskCache = 0;
  UpdateMinimapCrests(0, false);
  // Absent or cut-off data gives true as well, so the result does not tell the caller how much was
  // restored.
  return true;
}

}  // namespace TULM::Modules
