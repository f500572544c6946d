/*
 * Puts the player at loaded spawn points, at level start and on respawn. Each point adds itself to
 * a shared fixed-size registry when constructed and leaves it when destroyed, and the searches
 * walk that registry. One initial point is picked while attributes are read; it waits for the
 * post-spawn message and moves the player once. Later moves go through TeleportPlayerToClosest,
 * called directly or by a trigger entity that reacts to its named message. Attributes must be read
 * before a point's type, place and venue mean anything to a search.
 */
#include "modules/weapons/damage_queries.h"
#include "modules/spawners/player_spawn.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/placement_matrix.h"
#include "modules/buildings/building_manager.h"
#include "modules/families/family_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/scoring/score_keeper.h"
#include "modules/vehicles/behaviors/whitebox_car/whitebox_car.h"
#include "physics/base_vehicle.h"

namespace TULM::Modules {

namespace {

namespace FM = Framework::Modules;

// The id is registered on the first call and kept in the static, so linking, unlinking and
// comparing all use the same id.
PXD::CEventId& PostSpawnId() {
  static PXD::CEventId id;
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}

void Notify(std::uint32_t text) {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->ShowNotification(text);
}

}  // namespace

// ---------------------------------------------------------------------------
// PlayerSpawn

PlayerSpawn::PlayerSpawn(const PXD::CAttributePacket& packet) : Base(packet) {
  // Identity axes at the origin, kept until HandleAttributes reads a placement from the packet.
  m_matrix.right = ZwV3d{1.0f, 0.0f, 0.0f};
  m_matrix.up = ZwV3d{0.0f, 1.0f, 0.0f};
  m_matrix.at = ZwV3d{0.0f, 0.0f, 1.0f};
  m_matrix.pos = ZwV3d{0.0f, 0.0f, 0.0f};
  Register(this);
}

PlayerSpawn::~PlayerSpawn() {
  DeRegister(this);
  // The link is dropped here only if the post-spawn message never came; HandleEvents already drops
  // it on delivery. m_target is registered but not listened to, so it needs no unlink.
  if (m_postSpawnLinked) UnLinkMsg(PostSpawnId());
  FM::ReleaseRegisteredId(m_target);
}

PXD::CAttributeHandler* PlayerSpawn::MakeNew(const PXD::CAttributePacket& packet) { return new PlayerSpawn(packet); }

void PlayerSpawn::Register(PlayerSpawn* spawn) {
  // A full registry refuses the point: with kMaxSpawns at 32, the 33rd still exists as an entity
  // but no search sees it. The static flag keeps the report to one line however many are refused.
  if (spawn == nullptr || s_arrPlayerSpawn.Add(spawn)) return;
  static bool s_reported = false;
  if (!s_reported) {
    s_reported = true;
    Framework::SimManager::ReportChannel().Print("PlayerSpawn: more than %u spawn points; the extra ones are never found\n",
                                                 kMaxSpawns);
  }
}

void PlayerSpawn::DeRegister(PlayerSpawn* spawn) {
  const int i = s_arrPlayerSpawn.Find(spawn);
  // A point that was refused by Register has no index here, so nothing is deleted for it.
  if (i >= 0) s_arrPlayerSpawn.Delete(static_cast<unsigned int>(i));
}

void PlayerSpawn::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  FM::ReadPlacementMatrix(packet, m_matrix, true);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdSpawnType: m_spawnType = static_cast<PlayerSpawnType>(it->GetAs_u32()); break;
      case kCmdTarget: FM::ReplaceRegistration(m_target, it->GetAs_char_ptr()); break;
      case kCmdVenue: m_venueId = it->GetAs_u32(); break;
      default: break;
    }
  }
  // The test has to follow the command loop, because the type may have just been set there.
  // Hospital and jail points need no start-up message.
  if (m_spawnType != PLAYER_SPAWN_INITIAL) return;
  bool chosen = false;
  // With no usable id requested, the first initial point to get here claims the role by storing
  // its own id, so later initial points fail the comparison below.
  if (s_desiredInitialSpawn.IsClear() || !s_desiredInitialSpawn.IsValid()) {
    s_desiredInitialSpawn = m_InstanceId;
    chosen = true;
  } else {
    // Only the low 96 bits are compared; a difference in the remaining bits of the id is ignored.
    chosen = m_InstanceId.EqualLow96(s_desiredInitialSpawn);
  }
  // Attributes handled a second time must not link the message twice, since it is unlinked only
  // once.
  if (chosen && !m_postSpawnLinked) {
    LinkMsg(PostSpawnId());
    m_postSpawnLinked = true;
  }
}

void PlayerSpawn::HandleEvents(PXD::CMsg& msg) {
  if (m_postSpawnLinked && msg.IsMsg(PostSpawnId())) {
    // Unlinking first makes this a one-time move: a later post-spawn message does not pull the
    // player back to the start. This holds even when there is no player yet.
    UnLinkMsg(PostSpawnId());
    m_postSpawnLinked = false;
    if (Player* player = GetFirstPlayer()) {
      player->SetMatrixNoScale(m_matrix);
      if (Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr())
        cameras->ResetCamera(player->m_PlayerID);
      Framework::SimManager::ReportChannel().Print("PlayerSpawn: the player starts at (%.2f, %.2f, %.2f)\n",
                                                   static_cast<double>(m_matrix.pos.x),
                                                   static_cast<double>(m_matrix.pos.y),
                                                   static_cast<double>(m_matrix.pos.z));
    }
    return;
  }
  Base::HandleEvents(msg);
}

// Venue 0 means the point belongs to no business and is open. A venue whose store or manager
// cannot be found also counts as open; otherwise a single bit of kDisablingStoreFlags is enough to
// close it.
bool PlayerSpawn::IsEnabled() const {
  if (m_venueId == 0) return true;
  const BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  const BuildingStore* store = buildings != nullptr ? buildings->GetStoreByVenueID(m_venueId, nullptr, nullptr) : nullptr;
  return store == nullptr || (store->m_Flags & kDisablingStoreFlags) == 0;
}

NeighborhoodType PlayerSpawn::GetNeighborhood() {
  // The lookup runs once and its result is cached, NEIGHBORHOOD_NONE included, so moving the
  // matrix afterwards does not change the answer.
  if (m_neighborhood == kNeighborhoodUnknown) {
    const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
    m_neighborhood = hoods != nullptr ? hoods->FindNeighborhood(m_matrix.pos) : NEIGHBORHOOD_NONE;
  }
  return m_neighborhood;
}

PlayerSpawn* PlayerSpawn::FindClosest(const ZwV3d& position, PlayerSpawnType type, NeighborhoodType neighborhood) {
  PlayerSpawn* best = nullptr;
  float bestDist = 3.40282e38f;
  for (unsigned int i = 0; i < s_arrPlayerSpawn.m_size; ++i) {
    PlayerSpawn* p = s_arrPlayerSpawn.m_arr[i];
    if (p == nullptr || p->m_spawnType != type || !p->IsEnabled()) continue;
    // NEIGHBORHOOD_NONE as the argument switches this filter off rather than asking for points
    // outside all neighbourhoods.
    if (neighborhood != NEIGHBORHOOD_NONE && p->GetNeighborhood() != neighborhood) continue;
    const ZwV3d& q = p->m_matrix.pos;
    const float dx = q.x - position.x, dy = q.y - position.y, dz = q.z - position.z;
    // Squared distances order the points just as real ones do, without a square root: an offset of
    // (3, 4, 0) gives 25. The strict comparison keeps the earlier registry entry on a tie.
    const float d = dx * dx + dy * dy + dz * dz;
    if (d < bestDist) {
      bestDist = d;
      best = p;
    }
  }
  return best;
}

PlayerSpawn* PlayerSpawn::TeleportPlayerToClosest(Player& player, PlayerSpawnType type) {
  const ZwV3d at = player.GetPosition();
  PlayerSpawn* point = nullptr;
  // Two passes: first the player's own neighbourhood, then the whole map if that found nothing. A
  // nearer point across the border therefore loses to a farther one at home. Initial points skip
  // the first pass.
  if (type != PLAYER_SPAWN_INITIAL) {
    const NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
    const NeighborhoodType mine = hoods != nullptr ? hoods->FindNeighborhood(at) : NEIGHBORHOOD_NONE;
    if (mine != NEIGHBORHOOD_NONE) point = FindClosest(at, type, mine);
  }
  if (point == nullptr) point = FindClosest(at, type, NEIGHBORHOOD_NONE);
  if (point == nullptr) {
    // No point of the kind anywhere. A level that places none at all (the
    // test maps) puts the player back where it placed him; otherwise he is
    // teleported in place.
    ZwMatrix here;
    if (s_arrPlayerSpawn.m_size == 0)
      here = player.GetSpawnMatrix();
    else
      player.GetMatrixNoScale(here);
    // This path returns before the score event, the notifications and the mob war check, so a
    // hospital request without a usable point triggers none of them.
    player.Teleport(here, kTeleportOptions, nullptr);
    return nullptr;
  }
  if (type == PLAYER_SPAWN_HOSPITAL) {
    if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->IssueScoreEvent(kScoreEventHospital);
    Notify(kTextHospital);
    if (FamilyManager* families = FamilyManager::GetSingletonPtr()) {
      const FamilyType family = WeaponUtils::GetFamilyOfLastInflictor(player);
      // A war is failed only if the family that last hurt the player is one he is at war with;
      // other wars go on.
      if (families->IsInMobWar(family)) families->MobWarFailedDueToPlayerDeath(family);
    }
  } else {
    Notify(kTextOther);
  }
  const ZwV3d& p = point->m_matrix.pos;
  Framework::SimManager::ReportChannel().Print("PlayerSpawn: the player is put at the %s point (%.2f, %.2f, %.2f)\n",
                                               type == PLAYER_SPAWN_HOSPITAL ? "hospital"
                                               : type == PLAYER_SPAWN_JAIL   ? "jail"
                                                                             : "initial",
                                               static_cast<double>(p.x), static_cast<double>(p.y),
                                               static_cast<double>(p.z));
  player.Teleport(point->m_matrix, kTeleportOptions, nullptr);
  return point;
}

// The result tells whether a player existed, not whether a point was found: a teleport in place
// also returns true.
bool PlayerSpawn::TeleportPlayerToClosest(PlayerSpawnType type) {
  Player* player = GetFirstPlayer();
  if (player == nullptr) return false;
  TeleportPlayerToClosest(*player, type);
  return true;
}

// ---------------------------------------------------------------------------
// TriggerPlayerSpawn

TriggerPlayerSpawn::~TriggerPlayerSpawn() { FM::ReleaseLinkedId(*this, m_targetName); }

PXD::CAttributeHandler* TriggerPlayerSpawn::MakeNew(const PXD::CAttributePacket& packet) {
  return new TriggerPlayerSpawn(packet);
}

void TriggerPlayerSpawn::HandleAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdTargetName: FM::RelinkMsg(*this, m_targetName, it->GetAs_char_ptr()); break;
      case kCmdSpawnType: m_playerSpawnType = static_cast<PlayerSpawnType>(it->GetAs_u32()); break;
      default: break;
    }
  }
}

void TriggerPlayerSpawn::HandleEvents(PXD::CMsg& msg) {
  // An unnamed trigger never fires. A matching message is consumed here and does not reach Base.
  if (!m_targetName.IsNull() && msg.IsMsg(m_targetName)) {
    PlayerSpawn::TeleportPlayerToClosest(m_playerSpawnType);
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules
