#include "modules/neighborhoods/neighborhood_manager.h"

#include <cmath>

#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "modules/buildings/building_manager.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"

namespace TULM::Modules {

namespace {

PXD::CEventId g_postSpawn;

PXD::CEventId& PostSpawnMsgId() {
  if (g_postSpawn.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawn, "iMsgPostSpawnInitialize");
  return g_postSpawn;
}

float Length(const ZwV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

// Default string ids of the names and of the entering texts; the others
// come from the neighbourhoods' tuning data.
struct DefaultIds {
  NeighborhoodType n;
  std::uint32_t name, enter;
};
constexpr DefaultIds kDefaultIds[] = {
    {NEIGHBORHOOD_LITTLE_ITALY, 0x291EF7A8, 0x9247E9EE},
    {NEIGHBORHOOD_THE_BRONX, 0x3914773D, 0x38999077},
    {NEIGHBORHOOD_PARDELL_COMPOUND, 0xD8CC0D75, 0xD8CC0D75},
};

}  // namespace

// ---- volumes ----

NeighborhoodVolume::NeighborhoodVolume(const PXD::CAttributePacket& packet) : Base(packet) {
  _zwMatrixSetIdentity(&m_InvMatrix);
  LinkMsgOnce(PostSpawnMsgId());
}

NeighborhoodVolume::~NeighborhoodVolume() {
  UnLinkMsg(PostSpawnMsgId());
  if (m_joined) {
    if (NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr()) hoods->RemoveVolume(*this);
  }
}

PXD::CAttributeHandler* NeighborhoodVolume::MakeNew(const PXD::CAttributePacket& packet) {
  return new NeighborhoodVolume(packet);
}

bool NeighborhoodVolume::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void NeighborhoodVolume::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == kNeighborhoodIndex) m_NeighborhoodIdx = static_cast<NeighborhoodType>(it->GetAs_s32());
  }
  for (PXD::CAttributeCommandIterator it(packet, kSystemCommandsClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != kPlacementMatrix) continue;
    ZwMatrix placement;
    it->GetCommandData(placement);
    const float lr = Length(placement.right), lu = Length(placement.up), la = Length(placement.at);
    m_Scale = ZwV3d{lr * 0.5f, lu * 0.5f, la * 0.5f};
    // The turn without its scale, inverted: its transpose, and the position
    // taken back along its axes.
    auto unit = [](const ZwV3d& v, float len) { return len > 0.0f ? ZwV3d{v.x / len, v.y / len, v.z / len} : v; };
    const ZwV3d r = unit(placement.right, lr), u = unit(placement.up, lu), a = unit(placement.at, la);
    const ZwV3d& t = placement.pos;
    _zwMatrixSetIdentity(&m_InvMatrix);
    m_InvMatrix.right = ZwV3d{r.x, u.x, a.x};
    m_InvMatrix.up = ZwV3d{r.y, u.y, a.y};
    m_InvMatrix.at = ZwV3d{r.z, u.z, a.z};
    m_InvMatrix.pos = ZwV3d{-(t.x * r.x + t.y * r.y + t.z * r.z), -(t.x * u.x + t.y * u.y + t.z * u.z),
                            -(t.x * a.x + t.y * a.y + t.z * a.z)};
  }
}

void NeighborhoodVolume::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PostSpawnMsgId())) {
    UnLinkMsg(PostSpawnMsgId());
    if (!m_joined) {
      if (NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr()) {
        hoods->AddVolume(*this);
        m_joined = true;
      }
    }
    return;
  }
  Base::HandleEvents(msg);
}

bool NeighborhoodVolume::IsInside(const ZwV3d& p) const {
  const ZwMatrix& m = m_InvMatrix;
  const float x = p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x;
  const float z = p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z;
  return std::fabs(x) <= m_Scale.x && std::fabs(z) <= m_Scale.z;
}

// ---- neighbourhoods ----

bool Neighborhood::AddVolume(NeighborhoodVolume& volume) {
  if (m_NumVolumes >= kMaxVolumes) return false;
  for (std::uint32_t i = 0; i < m_NumVolumes; ++i)
    if (m_pVolumes[i] == &volume) return false;
  m_pVolumes[m_NumVolumes++] = &volume;
  return true;
}

bool Neighborhood::RemoveVolume(NeighborhoodVolume& volume) {
  for (std::uint32_t i = 0; i < m_NumVolumes; ++i) {
    if (m_pVolumes[i] != &volume) continue;
    m_pVolumes[i] = m_pVolumes[--m_NumVolumes];
    m_pVolumes[m_NumVolumes] = nullptr;
    return true;
  }
  return false;
}

bool Neighborhood::IsInNeighborhood(const ZwV3d& point) const {
  for (std::uint32_t i = 0; i < m_NumVolumes; ++i)
    if (m_pVolumes[i]->IsInside(point)) return true;
  return false;
}

// ---- the manager ----

NeighborhoodManager::NeighborhoodManager(unsigned int) {
  for (const DefaultIds& d : kDefaultIds) {
    m_Neighborhoods[d.n].m_hashedLocaleKey = d.name;
    m_Neighborhoods[d.n].m_hashedEnterLocaleKey = d.enter;
  }
}

NeighborhoodManager::~NeighborhoodManager() {
  if (m_numVolumes != 0) UnLinkMsg(PXD::iMsgRunningTick);
}

Neighborhood* NeighborhoodManager::GetNeighborhood(NeighborhoodType n) {
  return n >= 0 && static_cast<unsigned int>(n) < kNumNeighborhoods ? &m_Neighborhoods[n] : nullptr;
}

NeighborhoodType NeighborhoodManager::FindNeighborhood(const ZwV3d& point) const {
  for (unsigned int n = 0; n < kNumNeighborhoods; ++n)
    if (m_Neighborhoods[n].IsInNeighborhood(point)) return static_cast<NeighborhoodType>(n);
  return NEIGHBORHOOD_NONE;
}

void NeighborhoodManager::HandleBuildingTakeover(Building& building, std::int32_t newFamily) {
  const std::int32_t type = building.GetNeighborhoodType();
  Neighborhood* hood = GetNeighborhood(static_cast<NeighborhoodType>(type));
  if (hood == nullptr || newFamily < 1 || newFamily > 7) return;
  const std::int32_t oldFamily = building.GetControllingFamily();
  hood->DecrementFamilyStrength(oldFamily);
  building.SetControllingFamily(static_cast<FamilyType>(newFamily));
  hood->IncrementFamilyStrength(newFamily);
  if (BuildingManager* buildings = BuildingManager::GetSingletonPtr()) buildings->CalcAndSetStrongestFamily(type);
  if (oldFamily < 1 || oldFamily > 7) return;
  for (const Neighborhood& n : m_Neighborhoods) {
    if (n.GetFamilyStrength(oldFamily) != 0) return;
  }
  if (MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr())
    screen->ScheduleNewOwnsNoBuildings(static_cast<FamilyType>(oldFamily));
}

std::uint32_t NeighborhoodManager::GetOverlappingNeighborhoodMask(const ZwV3d& centre, float radius) const {
  // The circle's centre and eight points of its rim.
  constexpr float kDiagonal = 0.70710677f;
  const float offsets[9][2] = {{0.0f, 0.0f},           {1.0f, 0.0f},          {-1.0f, 0.0f},
                               {0.0f, 1.0f},           {0.0f, -1.0f},         {kDiagonal, kDiagonal},
                               {kDiagonal, -kDiagonal}, {-kDiagonal, kDiagonal}, {-kDiagonal, -kDiagonal}};
  std::uint32_t mask = 0;
  for (unsigned int n = 0; n < kNumNeighborhoods; ++n) {
    for (const auto& o : offsets) {
      const ZwV3d p{centre.x + o[0] * radius, centre.y, centre.z + o[1] * radius};
      if (m_Neighborhoods[n].IsInNeighborhood(p)) {
        mask |= 1u << n;
        break;
      }
    }
  }
  return mask;
}

void NeighborhoodManager::AddVolume(NeighborhoodVolume& volume) {
  Neighborhood* hood = GetNeighborhood(volume.m_NeighborhoodIdx);
  if (hood == nullptr || !hood->AddVolume(volume)) return;
  // With no volume no point lies in a neighbourhood: the player is followed
  // only while some volume is placed.
  if (m_numVolumes++ == 0) LinkMsg(PXD::iMsgRunningTick);
}

void NeighborhoodManager::RemoveVolume(NeighborhoodVolume& volume) {
  Neighborhood* hood = GetNeighborhood(volume.m_NeighborhoodIdx);
  if (hood == nullptr || !hood->RemoveVolume(volume)) return;
  if (--m_numVolumes == 0) UnLinkMsg(PXD::iMsgRunningTick);
}

void NeighborhoodManager::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(PXD::iMsgRunningTick)) return;
  if (const Player* player = GetFirstPlayer()) TrackPlayer(player->GetPosition());
}

void NeighborhoodManager::TrackPlayer(const ZwV3d& position) {
  const NeighborhoodType n = FindNeighborhood(position);
  if (n == m_LastObservedNbhType || n == NEIGHBORHOOD_NONE) return;
  const NeighborhoodType previous = m_LastObservedNbhType;
  const std::uint32_t bit = 1u << static_cast<unsigned int>(n);
  // The first sighting after a new game only marks the place visited; every
  // later crossing is announced.
  const bool entering = m_visitedMask != kNewGameVisitedMask;
  m_visitedMask |= bit;
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->UpdateCurrentNeighborhoodInfo(previous, n, entering);
  m_LastObservedNbhType = n;
}

}  // namespace TULM::Modules
