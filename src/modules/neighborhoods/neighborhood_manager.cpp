/*
 * Tracks which neighbourhood the player is in, how alert its police are, whether they are bribed
 * and which family controls it. Placed volumes join their neighbourhood after spawning, and the
 * manager tests the player's position against them on each running tick. Crime-watch changes all
 * pass through SetRawCrimeWatchLevel, which clamps the value, sends the messages, updates the HUD
 * and postpones the decay. Building takeovers change the per-family counts first and then let the
 * controlling family be worked out again. Visits, takeovers, crime watch and bribe time are saved
 * as one big-endian record.
 */
#include "modules/neighborhoods/neighborhood_manager.h"

#include <cmath>

#include <cstring>

#include "foundation/endian.h"
#include "foundation/math/scalar.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building.h"
#include "modules/buildings/building_manager.h"
#include "modules/hud/major_accomplishment_screen.h"
#include "modules/hud/qmhud.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/scoring/score_keeper.h"

namespace TULM::Modules {

namespace {

PXD::CEventId g_postSpawn;

// Registers the message on first use, so that the volumes all share one id whichever of them is
// built first.
PXD::CEventId& PostSpawnMsgId() {
  if (g_postSpawn.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawn, "iMsgPostSpawnInitialize");
  return g_postSpawn;
}

float Length(const ZwV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

using Common::HashString_SDBM;

// Default string ids of the names and of the entering texts, and the
// first-visit and first-takeover events; the others come from the
// neighbourhoods' tuning data.
struct DefaultIds {
  // Used by the manager's constructor as the index into m_Neighborhoods, so the order of the rows
  // does not matter.
  NeighborhoodType n;
  std::uint32_t name, enter;
  // A null visit or takeover name becomes event 0, which the code that issues the events takes as
  // none.
  const char* visit;
  const char* takeover;
};
constexpr DefaultIds kDefaultIds[] = {
    {NEIGHBORHOOD_LITTLE_ITALY, 0x291EF7A8, 0x9247E9EE, "visit_little_italy", "takeover_little_italy"},
    {NEIGHBORHOOD_THE_BRONX, 0x3914773D, 0x38999077, "visit_the_bronx", "takeover_the_bronx"},
    {NEIGHBORHOOD_MIDTOWN, 0, 0, "visit_midtown", "takeover_midtown"},
    {NEIGHBORHOOD_DOWNTOWN, 0, 0, "visit_downtown", "takeover_downtown"},
    {NEIGHBORHOOD_EAST_HARLEM, 0, 0, "visit_east_harlem", "takeover_east_harlem"},
    {NEIGHBORHOOD_UPPER_WEST_SIDE, 0, 0, "visit_upper_west_side", "takeover_upper_west_side"},
    {NEIGHBORHOOD_HELLS_KITCHEN, 0, 0, "visit_hells_kitchen", "takeover_hells_kitchen"},
    {NEIGHBORHOOD_BROOKLYN, 0, 0, "visit_brooklyn", "takeover_brooklyn"},
    {NEIGHBORHOOD_QUEENS, 0, 0, "visit_queens", "takeover_queens"},
    {NEIGHBORHOOD_NEW_JERSEY, 0, 0, "visit_new_jersey", "takeover_new_jersey"},
    {NEIGHBORHOOD_PARDELL_COMPOUND, 0xD8CC0D75, 0xD8CC0D75, nullptr, nullptr},
};

// Defaults until the score document is loaded. The first four are the starts of levels 1 to 4; the
// fifth is no level but the cap of the raw value.
constexpr float kCrimeWatchThresholds[5] = {200.0f, 400.0f, 600.0f, 800.0f, 1000.0f};
constexpr std::uint32_t kThresholdTable = 0x40A486B7;
constexpr std::uint32_t kOneShieldScore = HashString_SDBM("one_shield_crimewatch");
constexpr std::uint32_t kDecayIntervalScore = HashString_SDBM("crimewatch_decay_interval");
constexpr std::uint32_t kDecayRateScore = HashString_SDBM("crimewatch_decay_rate");
constexpr std::uint32_t kBribedSecondsScore = 0x5952138D;
constexpr float kDefaultDecayIntervalMs = 10000.0f;
constexpr float kDefaultDecayRate = 0.5f;
constexpr float kEpsilon = 1.1920929e-07f;
// The police chief's crackdown cost rates.
constexpr struct {
  NeighborhoodType n;
  std::uint32_t score;
} kCrackdownRates[] = {{NEIGHBORHOOD_LITTLE_ITALY, 0xC8AE39B7},
                       {NEIGHBORHOOD_BROOKLYN, 0x9CBE1C43},
                       {NEIGHBORHOOD_NEW_JERSEY, 0xD28954EC},
                       {NEIGHBORHOOD_HELLS_KITCHEN, 0x9F6B54D8},
                       {NEIGHBORHOOD_MIDTOWN, 0xA3995ED7}};
// Indexed by family minus FAMILY_TYPE_VANTORRE, so the order has to follow the family enumeration.
constexpr const char* kTerritoryMessages[5] = {"iMsgEnteringVantorreTerritory", "iMsgEnteringMaldessiTerritory",
                                               "iMsgEnteringOstarroTerritory", "iMsgEnteringPelizzoTerritory",
                                               "iMsgEnteringRubeccaTerritory"};

// Also the bounds check for m_arrBuildingPerFamily: the strength methods index the array only
// after this test.
bool IsMobFamily(FamilyType f) { return f >= FAMILY_TYPE_VANTORRE && f <= FAMILY_TYPE_CRIMINAL; }

// The fallback covers both a missing score keeper and a score that the keeper does not have.
float ScoreOr(std::uint32_t hash, float fallback) {
  float v = fallback;
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  return scores != nullptr && scores->GetScoreValue(hash, v) ? v : fallback;
}

void Reputation(PlayerReputationTracker::ReputationType type) {
  if (Player* player = GetFirstPlayer()) player->m_reputationTracker.SetLastReputationEventTime(type);
}


// The number of the first four thresholds at or below the value.
int LevelOf(float value, const float* thresholds) {
  // Counts upwards and stops at the first threshold above the value. With the defaults 450 passes
  // 200 and 400 and gives level 2, and exactly 800 gives level 4. The thresholds have to ascend
  // for this to hold.
  int level = 0;
  while (level < 4 && thresholds[level] <= value) ++level;
  return level;
}

}  // namespace

// ---- volumes ----

NeighborhoodVolume::NeighborhoodVolume(const PXD::CAttributePacket& packet) : Base(packet) {
  _zwMatrixSetIdentity(&m_InvMatrix);
  // Joining waits for this message because m_NeighborhoodIdx, which chooses the neighbourhood, is
  // only read later in HandleAttributes.
  LinkMsgOnce(PostSpawnMsgId());
}

NeighborhoodVolume::~NeighborhoodVolume() {
  UnLinkMsg(PostSpawnMsgId());
  // The neighbourhood holds a plain pointer to the volume, so a joined volume has to take itself
  // out before it dies. RemoveVolume finds the neighbourhood through m_NeighborhoodIdx, which
  // therefore must be the same as when the volume joined.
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
    // Half sizes, since IsInside and Overlaps compare them with the distance from the centre: a
    // right axis of length 40 reaches 20 to either side.
    m_Scale = ZwV3d{lr * 0.5f, lu * 0.5f, la * 0.5f};
    // The turn without its scale, inverted: its transpose, and the position
    // taken back along its axes.
    auto unit = [](const ZwV3d& v, float len) { return len > 0.0f ? ZwV3d{v.x / len, v.y / len, v.z / len} : v; };
    // An axis of length zero stays as it is, which avoids a division by zero.
    const ZwV3d r = unit(placement.right, lr), u = unit(placement.up, lu), a = unit(placement.at, la);
    const ZwV3d& t = placement.pos;
    _zwMatrixSetIdentity(&m_InvMatrix);
    // Each row holds one world component of the three axes, so that p.x * right.x + p.y * up.x +
    // p.z * at.x is the dot product of p with the volume's own right axis. The transpose is the
    // inverse only while the axes are perpendicular.
    m_InvMatrix.right = ZwV3d{r.x, u.x, a.x};
    m_InvMatrix.up = ZwV3d{r.y, u.y, a.y};
    m_InvMatrix.at = ZwV3d{r.z, u.z, a.z};
    // For an unturned volume at (100, 0, 50) this is (-100, 0, -50), so the world point (110, 5,
    // 60) gets the local x and z of 10 and 10.
    m_InvMatrix.pos = ZwV3d{-(t.x * r.x + t.y * r.y + t.z * r.z), -(t.x * u.x + t.y * u.y + t.z * u.z),
                            -(t.x * a.x + t.y * a.y + t.z * a.z)};
  }
}

void NeighborhoodVolume::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PostSpawnMsgId())) {
    // The message is needed once; m_joined also guards against joining a second time.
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

// Takes the point into the volume's own axes and tests only x and z. Height is left out, so a
// point far above or below the box still counts as inside. Points on the edge belong to it.
bool NeighborhoodVolume::IsInside(const ZwV3d& p) const {
  const ZwMatrix& m = m_InvMatrix;
  const float x = p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x;
  const float z = p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z;
  return std::fabs(x) <= m_Scale.x && std::fabs(z) <= m_Scale.z;
}


bool NeighborhoodVolume::Overlaps(const ZwSphere& sphere) const {
  const ZwMatrix& m = m_InvMatrix;
  const ZwV3d& p = sphere.center;
  const float x = p.x * m.right.x + p.y * m.up.x + p.z * m.at.x + m.pos.x;
  const float z = p.x * m.right.z + p.y * m.up.z + p.z * m.at.z + m.pos.z;
  // How far the centre lies outside the box along each axis; a value of zero or less means it is
  // within the box's extent on that axis.
  const float dx = std::fabs(x) - m_Scale.x;
  const float dz = std::fabs(z) - m_Scale.z;
  const float r = sphere.radius;
  if (dx <= 0.0f && dz <= 0.0f) return true;
  // Beyond a corner the straight distance to that corner decides. With dx 3, dz 4 and radius 5 the
  // sums are 25 and 25, so a sphere that just touches the corner overlaps.
  if (dx > 0.0f && dz > 0.0f) return dx * dx + dz * dz <= r * r;
  return (dz < 0.0f && dx <= r) || (dx < 0.0f && dz <= r);
}

// ---- neighbourhoods ----

Neighborhood::Neighborhood() { RegisterMsg(m_runningTick, "iMsgRunningTick"); }

// The loop takes back every link before the id itself is given up, however many there are.
Neighborhood::~Neighborhood() {
  while (IsLinked(m_runningTick)) UnLinkMsg(m_runningTick);
  UnRegisterMsg(m_runningTick);
}

// Refuses a volume when the fixed array is full or already holds it. The array does not own its
// volumes.
bool Neighborhood::AddVolume(NeighborhoodVolume& volume) {
  if (m_NumVolumes >= kMaxVolumes || LookupVolume(volume)) return false;
  m_pVolumes[m_NumVolumes++] = &volume;
  return true;
}

bool Neighborhood::RemoveVolume(NeighborhoodVolume& volume) {
  for (std::uint32_t i = 0; i < m_NumVolumes; ++i) {
    if (m_pVolumes[i] != &volume) continue;
    // The last volume fills the gap, so the order is not kept: removing index 1 of 4 moves index 3
    // there and clears slot 3. When the removed volume is itself the last, it is copied onto
    // itself and then cleared.
    m_pVolumes[i] = m_pVolumes[--m_NumVolumes];
    m_pVolumes[m_NumVolumes] = nullptr;
    return true;
  }
  return false;
}

bool Neighborhood::LookupVolume(const NeighborhoodVolume& volume) const {
  for (std::uint32_t i = 0; i < m_NumVolumes; ++i)
    if (m_pVolumes[i] == &volume) return true;
  return false;
}

bool Neighborhood::IsInNeighborhood(const ZwV3d& point) const {
  for (std::uint32_t i = 0; i < m_NumVolumes; ++i)
    if (m_pVolumes[i]->IsInside(point)) return true;
  return false;
}

bool Neighborhood::OverlapsNeighborhood(const ZwSphere& sphere) const {
  for (std::uint32_t i = 0; i < m_NumVolumes; ++i)
    if (m_pVolumes[i]->Overlaps(sphere)) return true;
  return false;
}

void Neighborhood::ZeroFamilyStrength() {
  for (std::uint16_t& n : m_arrBuildingPerFamily) n = 0;
}

void Neighborhood::IncrementFamilyStrength(FamilyType family) {
  if (IsMobFamily(family)) ++m_arrBuildingPerFamily[family];
}

void Neighborhood::DecrementFamilyStrength(FamilyType family) {
  // The count is unsigned, so it stops at zero instead of wrapping to 65535.
  if (IsMobFamily(family) && m_arrBuildingPerFamily[family] != 0) --m_arrBuildingPerFamily[family];
}

std::uint16_t Neighborhood::GetFamilyStrength(FamilyType family) const {
  return IsMobFamily(family) ? m_arrBuildingPerFamily[family] : 0;
}

void Neighborhood::SetControllingFamily(FamilyType family) {
  if (IsMobFamily(family)) m_ControllingFamily = family;
}

// Replaces the remaining time, whereas HandleNewBribe adds to it. The negated comparison also
// sends a NaN to the clearing branch.
void Neighborhood::SetBribedState(float seconds) {
  if (!(seconds > 0.0f)) {
    ClearBribedState();
    return;
  }
  m_RemainingBribedStateSeconds = seconds;
  // The tick is linked only while there is time to count down; the test keeps a second call from
  // linking it twice, which would count each frame double.
  if (!IsLinked(m_runningTick)) LinkMsg(m_runningTick);
}

// Ends the bribe in full: the time, the police chief's flag and the tick link go together, so that
// no countdown runs on without a bribe.
void Neighborhood::ClearBribedState() {
  m_RemainingBribedStateSeconds = 0.0f;
  m_flags = static_cast<std::uint8_t>(m_flags & ~POLICE_CHIEF_ON_PAYROLL);
  while (IsLinked(m_runningTick)) UnLinkMsg(m_runningTick);
}

// The kind sets the base time: 150 seconds for 1 and 2, 300 for 3, 600 for 4 and 5, and nothing
// for other kinds, which leave the state as it was. A kind 3 bribe with multiplier 1.5 adds 450
// seconds to what remains, up to kMaxBribedSeconds.
void Neighborhood::HandleNewBribe(std::uint32_t kind, float multiplier) {
  float seconds = 0.0f;
  if (kind == 1 || kind == 2) seconds = 150.0f;
  if (kind == 3) seconds = 300.0f;
  if (kind == 4 || kind == 5) seconds = 600.0f;
  seconds *= multiplier;
  if (!(seconds > 0.0f)) return;
  if (!IsLinked(m_runningTick)) LinkMsg(m_runningTick);
  m_RemainingBribedStateSeconds += seconds;
  if (m_RemainingBribedStateSeconds > kMaxBribedSeconds) m_RemainingBribedStateSeconds = kMaxBribedSeconds;
}

void Neighborhood::PushBribedTimerToHUD() const {
  if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->UpdateBribeTimer(m_RemainingBribedStateSeconds, kMaxBribedSeconds);
}

void Neighborhood::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(m_runningTick)) return;
  const float t = Time::g_frameTimeSec;
  // A frame without elapsed time neither shortens the bribe nor adds to the bribed-seconds score.
  if (!(t > 0.0f)) return;
  m_RemainingBribedStateSeconds -= t;
  // Clearing also unlinks the tick, so this is the last countdown until a new bribe. The whole
  // frame still goes to the score below, even when the bribe ran out partway through it.
  if (m_RemainingBribedStateSeconds <= 0.0f) ClearBribedState();
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->OffsetScoreValue(kBribedSecondsScore, t, false);
}

PXD::CEventId iMsgNeighborhoodControl;

// Has to run before ControllingFamilyChanged sends this message, since the id is registered
// nowhere else here.
void NeighborhoodControlData_Open() { PXD::CEventHandler::RegisterMsg(iMsgNeighborhoodControl, "iMsgNeighborhoodControl"); }

void NeighborhoodControlData_Close() { PXD::CEventHandler::UnRegisterMsg(iMsgNeighborhoodControl); }

// ---- the save record ----------------------------------------------------

void NeighborhoodRecord::Write(const Contents& contents, std::uint8_t* out) {
  // The count leads the record so that Read can refuse one made for another number of
  // neighbourhoods.
  KZ::Endian::big_put(out, kCount, 4);
  KZ::Endian::big_put(out + 4, contents.visitedMask, 4);
  KZ::Endian::big_put(out + 8, contents.takeoverMask, 4);
  for (std::uint32_t i = 0; i < kCount; ++i) {
    // Units of 12 bytes follow the header: index 2 starts 24 bytes after it. The caller's buffer
    // must hold the header and kCount units, as nothing is checked here.
    std::uint8_t* unit = out + kHeaderSize + 12 * i;
    KZ::Endian::big_put_float(unit, contents.units[i].crimeWatch);
    KZ::Endian::big_put_float(unit + 4, contents.units[i].remainingBribedSeconds);
    // The third field is a constant rather than the value in the contents.
    KZ::Endian::big_put_float(unit + 8, kInitialBribedSeconds);
  }
}

bool NeighborhoodRecord::Read(std::uint32_t key, const void* data, std::uint32_t size, Contents& out) {
  if (data == nullptr || size < kHeaderSize) return false;
  const auto* in = static_cast<const std::uint8_t*>(data);
  // A record with another count is refused before anything is written to the output.
  if (KZ::Endian::big_get(in, 4) != kCount) return false;
  out.visitedMask = KZ::Endian::big_get(in + 4, 4);
  out.takeoverMask = KZ::Endian::big_get(in + 8, 4);
  const std::uint32_t unit = UnitSize(key);
  // The units are read only when the size matches the key's unit size exactly. Otherwise the
  // record still succeeds with its two masks alone, and hasUnits tells the caller to leave crime
  // watch and bribes as they are.
  out.hasUnits = unit != 0 && size == kHeaderSize + kCount * unit;
  if (!out.hasUnits) return true;
  for (std::uint32_t i = 0; i < kCount; ++i) {
    const std::uint8_t* u = in + kHeaderSize + std::size_t{unit} * i;
    out.units[i].crimeWatch = KZ::Endian::big_get_float(u);
    out.units[i].remainingBribedSeconds = KZ::Endian::big_get_float(u + 4);
    // Units shorter than 12 bytes have no third field, so the constant stands in for it.
    out.units[i].initialBribedSeconds = unit >= 12 ? KZ::Endian::big_get_float(u + 8) : kInitialBribedSeconds;
  }
  return true;
}

// ---- the manager ----

NeighborhoodManager::NeighborhoodManager(unsigned int persistCategory) {
  // Fills all five slots, which later code relies on: the score document overwrites them in place,
  // and slot 4 is read as the cap.
  for (float t : kCrimeWatchThresholds) m_arrOppositionThreshold.Add(t);
  for (const DefaultIds& d : kDefaultIds) {
    Neighborhood& hood = m_Neighborhoods[d.n];
    hood.m_hashedLocaleKey = d.name;
    hood.m_hashedEnterLocaleKey = d.enter;
    hood.m_firstVisitScoreEvent = d.visit != nullptr ? HashString_SDBM(d.visit) : 0;
    hood.m_firstTakeoverScoreEvent = d.takeover != nullptr ? HashString_SDBM(d.takeover) : 0;
  }
  RegisterMsg(iMsgCrimewatchLevelChangeEvent, "iMsgCrimewatchLevelChangeEvent");
  RegisterMsg(iMsgRawCrimewatchChangeEvent, "iMsgRawCrimewatchChangeEvent");
  RegisterMsg(iMsgHudShieldUpdate, "iMsgHudShieldUpdate");
  RegisterMsg(iMsgCrimeWitnessedEventSentByPolice, "iMsgCrimeWitnessedEventSentByPolice");
  RegisterMsg(iMsgWitnessedEventSentByMob, "iMsgWitnessedEventSentByMob");
  for (int i = 0; i < 5; ++i) RegisterMsg(iMsgEnteringTerritory[i], kTerritoryMessages[i]);
  RegisterMsg(iMsgRunningTick, "iMsgRunningTick");
  LinkMsg(iMsgRunningTick);
  RegisterMsg(iMsgScoreDocumentLoaded, "iMsgScoreDocumentLoaded");
  LinkMsg(iMsgScoreDocumentLoaded);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    // Both keys lead to this object, but only the V3 key is written: PersistableGetSize gives 0
    // for the V2 key and PersistableStore ignores it. The V2 key remains registered so that its
    // records can be restored.
    registry->RegisterPersistable(NeighborhoodRecord::kPersistKeyV2, this, persistCategory);
    registry->RegisterPersistable(NeighborhoodRecord::kPersistKeyV3, this, persistCategory);
  }
}

NeighborhoodManager::~NeighborhoodManager() {
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    for (std::uint32_t key : {NeighborhoodRecord::kPersistKeyV2, NeighborhoodRecord::kPersistKeyV3}) {
      std::uint32_t mask = 0;
      // Unregisters a key only while it still belongs to this object, so a manager that took the
      // key over keeps its entry.
      if (registry->FindPersistable(key, mask) == this) registry->UnRegisterPersistable(key);
    }
  }
  for (PXD::CEventId* id : {&iMsgScoreDocumentLoaded, &iMsgRunningTick}) {
    while (IsLinked(*id)) UnLinkMsg(*id);
    UnRegisterMsg(*id);
  }
  for (PXD::CEventId& id : iMsgEnteringTerritory) UnRegisterMsg(id);
  for (PXD::CEventId* id : {&iMsgWitnessedEventSentByMob, &iMsgCrimeWitnessedEventSentByPolice, &iMsgHudShieldUpdate,
                            &iMsgRawCrimewatchChangeEvent, &iMsgCrimewatchLevelChangeEvent})
    UnRegisterMsg(*id);
}

// An index outside the array gives null, which lets callers pass on the result of a position
// lookup and test only the pointer.
Neighborhood* NeighborhoodManager::GetNeighborhood(NeighborhoodType n) {
  return n >= 0 && static_cast<unsigned int>(n) < kNumNeighborhoods ? &m_Neighborhoods[n] : nullptr;
}

const Neighborhood* NeighborhoodManager::GetNeighborhood(NeighborhoodType n) const {
  return n >= 0 && static_cast<unsigned int>(n) < kNumNeighborhoods ? &m_Neighborhoods[n] : nullptr;
}

NeighborhoodType NeighborhoodManager::GetNeighborhoodType(const Neighborhood* hood) const {
  for (unsigned int n = 0; n < kNumNeighborhoods; ++n)
    if (hood == &m_Neighborhoods[n]) return static_cast<NeighborhoodType>(n);
  return NEIGHBORHOOD_NONE;
}

std::uint32_t NeighborhoodManager::GetLocalizedName(NeighborhoodType n) const {
  const Neighborhood* hood = GetNeighborhood(n);
  return hood != nullptr ? hood->m_hashedLocaleKey : 0;
}

// Where volumes of two neighbourhoods overlap, the one with the lower index wins.
NeighborhoodType NeighborhoodManager::FindNeighborhood(const ZwV3d& point) const {
  for (unsigned int n = 0; n < kNumNeighborhoods; ++n)
    if (m_Neighborhoods[n].IsInNeighborhood(point)) return static_cast<NeighborhoodType>(n);
  return NEIGHBORHOOD_NONE;
}

// Unlike FindNeighborhood this reports every match, one bit per index: a sphere that touches
// neighbourhoods 0 and 3 gives 1 + 8 = 9.
std::uint32_t NeighborhoodManager::GetOverlappingNeighborhoodMask(const ZwSphere& sphere) const {
  std::uint32_t mask = 0;
  for (unsigned int n = 0; n < kNumNeighborhoods; ++n)
    if (m_Neighborhoods[n].OverlapsNeighborhood(sphere)) mask |= 1u << n;
  return mask;
}

FamilyType NeighborhoodManager::FindNeighborhoodPrimaryFamily(NeighborhoodType n) const {
  const Neighborhood* hood = GetNeighborhood(n);
  return hood != nullptr ? hood->m_ControllingFamily : FAMILY_TYPE_NONE;
}

std::uint32_t NeighborhoodManager::GetFamilyStrength(FamilyType family) const {
  std::uint32_t total = 0;
  for (const Neighborhood& hood : m_Neighborhoods) total += hood.GetFamilyStrength(family);
  return total;
}

void NeighborhoodManager::AddVolume(NeighborhoodVolume& volume) {
  if (Neighborhood* hood = GetNeighborhood(volume.m_NeighborhoodIdx)) hood->AddVolume(volume);
}

void NeighborhoodManager::RemoveVolume(NeighborhoodVolume& volume) {
  if (Neighborhood* hood = GetNeighborhood(volume.m_NeighborhoodIdx)) hood->RemoveVolume(volume);
}

void NeighborhoodManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(iMsgScoreDocumentLoaded)) {
    const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
    if (scores == nullptr) return;
    // The table replaces the default thresholds in place, looked up by the index as a float.
    for (int i = 0; i < kNumThresholds; ++i)
      scores->GetTableValue(kThresholdTable, static_cast<float>(i), m_arrOppositionThreshold.m_arr[i]);
    scores->GetScoreValue(kOneShieldScore, m_OneShieldCrimewatch);
    return;
  }
  if (!msg.IsMsg(iMsgRunningTick)) return;
  const Player* player = GetFirstPlayer();
  if (player == nullptr) return;
  // Tracking comes first, so that the bribe timer shown next belongs to the neighbourhood the
  // player has just entered.
  TrackPlayer(player->GetPosition());
  if (const Neighborhood* here = GetNeighborhood(m_LastObservedNbhType)) here->PushBribedTimerToHUD();
  DecayCrimeWatch(Time::g_simTimeElapsedMSec);
}

void NeighborhoodManager::TrackPlayer(const ZwV3d& position) {
  const NeighborhoodType n = FindNeighborhood(position);
  // A position in no neighbourhood keeps the last one. Stepping out and back into the same place
  // therefore announces nothing, and crime-watch changes there still reach the HUD in the
  // meantime.
  if (n == m_LastObservedNbhType || n == NEIGHBORHOOD_NONE) return;
  const NeighborhoodType previous = m_LastObservedNbhType;
  ScoreChannel().Print("Neighborhoods: the player enters neighbourhood %d (from %d)\n", static_cast<int>(n),
                       static_cast<int>(previous));
  const std::uint32_t bit = 1u << static_cast<unsigned int>(n);
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (m_visitedMask != kNewGameVisitedMask) {
    Reputation(PlayerReputationTracker::ENTER_NEW_NEIGHBORHOOD);
    if ((m_visitedMask & bit) == 0) {
      // Setting the bit first limits the visit event to once per neighbourhood; the mask is saved,
      // so this also holds after a restore.
      m_visitedMask |= bit;
      const std::uint32_t event = m_Neighborhoods[n].m_firstVisitScoreEvent;
      if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr(); scores != nullptr && event != 0)
        scores->IssueScoreEvent(event);
    }
    SendFamilyTerritoryMessage(n);
    if (hud != nullptr) hud->UpdateCurrentNeighborhoodInfo(previous, n, true);
  } else {
    // The first sighting after a new game only marks the place visited.
    m_visitedMask |= bit;
    if (hud != nullptr) hud->UpdateCurrentNeighborhoodInfo(previous, n, false);
  }
  // Updated last, because the HUD calls above need both the old and the new neighbourhood.
  m_LastObservedNbhType = n;
}

void NeighborhoodManager::SendFamilyTerritoryMessage(NeighborhoodType n) {
  const Neighborhood* hood = GetNeighborhood(n);
  if (hood == nullptr) return;
  const std::uint32_t now = Time::g_simTimeElapsedMSec;
  // Unsigned subtraction keeps the gap right when the clock wraps: from 0xFFFFFF00 to 0x100 it is
  // 512 ms. The flag lets the first message through, when there is no earlier crossing to measure
  // from.
  if (m_crossingMessageSent && now - m_LastCrossingTime < kTerritoryMessageGapMs) return;
  const FamilyType family = hood->m_ControllingFamily;
  if (family < FAMILY_TYPE_VANTORRE || family > FAMILY_TYPE_RUBECCA) return;
  SendMsg(iMsgEnteringTerritory[family - FAMILY_TYPE_VANTORRE]);
  // Only a message that was sent restarts the gap; a suppressed one, or a family without a
  // message, leaves it alone.
  m_LastCrossingTime = now;
  m_crossingMessageSent = true;
}

// ---- crime watch ----

float NeighborhoodManager::GetRawCrimeWatchLevel(NeighborhoodType n) const {
  const Neighborhood* hood = GetNeighborhood(n);
  return hood != nullptr ? hood->m_CrimeWatchLevel : 0.0f;
}

int NeighborhoodManager::GetLevelFromCrimewatchValue(float value) const {
  return LevelOf(value, m_arrOppositionThreshold.m_arr);
}

int NeighborhoodManager::GetCrimeWatchOppositionLevel(NeighborhoodType n) const {
  return GetNeighborhood(n) != nullptr ? GetLevelFromCrimewatchValue(GetRawCrimeWatchLevel(n)) : 0;
}

void NeighborhoodManager::SetRawCrimeWatchLevel(NeighborhoodType n, float value, bool quiet, bool roundToFive,
                                                bool showName) {
  // The one place where the raw level changes. A rise or fall may send a level change, a rise also
  // a raw change, and the HUD follows only in the player's own neighbourhood. An unchanged value
  // returns early without any message and without postponing the decay.
  Neighborhood* hood = GetNeighborhood(n);
  if (hood == nullptr) return;
  const float top = m_arrOppositionThreshold.m_arr[4];
  // A NaN counts as no crime watch.
  float next = std::isnan(value) ? 0.0f : (value < 0.0f ? 0.0f : (value > top ? top : value));
  const float old = hood->m_CrimeWatchLevel;
  float delta = next - old;
  // Rounds the change, not the level, towards zero: from 100 to a wanted 112 the change of 12
  // becomes 10 and the result is 110, while a wanted 103 changes nothing. The result cannot pass
  // the clamped target.
  if (roundToFive) delta = std::trunc(delta / 5.0f) * 5.0f;
  if (delta == 0.0f) return;
  next = old + delta;
  const int oldLevel = GetLevelFromCrimewatchValue(old);
  // Stored before any message goes out, so that a receiver that asks the manager sees the new
  // level.
  hood->m_CrimeWatchLevel = next;
  const int newLevel = GetLevelFromCrimewatchValue(next);
  ScoreChannel().Print("Neighborhoods: crime watch of neighbourhood %d from %.2f to %.2f, level %d\n",
                       static_cast<int>(n), static_cast<double>(old), static_cast<double>(next), newLevel);
  if (newLevel != oldLevel) {
    if (GetFirstPlayer() != nullptr && newLevel == 2 && oldLevel < 2)
      Reputation(PlayerReputationTracker::LEVEL_FOUR_HEAT_THRESHOLD);
    // Reaching the highest level from below ends a running bribe.
    if (newLevel == 4 && oldLevel < 4 && hood->IsInBribedState()) hood->ClearBribedState();
    // The payload is a local, so a receiver must not keep its address.
    CrimewatchLevelChangeEventData change(n, oldLevel, newLevel);
    SendMsg(iMsgCrimewatchLevelChangeEvent, &change);
  }
  if (delta > 0.0f) {
    RawCrimewatchChangeEventData raw(n, next - old);
    SendMsg(iMsgRawCrimewatchChangeEvent, &raw);
  }
  // One more than the level once the value exceeds the one-shield mark, so a neighbourhood can
  // show a shield while still at level 0, and up to five at level 4.
  const int shields = newLevel + (next > m_OneShieldCrimewatch ? 1 : 0);
  if (n == m_LastObservedNbhType) {
    // A rise is shown even when quiet; quiet hides only the falls, such as the steady decay. The
    // shield update below goes out in either case.
    if (delta > kEpsilon || (delta < -kEpsilon && !quiet)) {
      if (Qmhud* hud = Qmhud::GetSingletonPtr())
        hud->IssueHudNumericEvent(Qmhud::HUD_EVENT_CRIMEWATCH, next, old, static_cast<signed char>(shields),
                                  showName ? hood->m_hashedLocaleKey : 0);
    }
    HudShieldEventData shown(shields);
    SendMsg(iMsgHudShieldUpdate, &shown);
  }
  ResetCrimeWatchDecayTime();
}

void NeighborhoodManager::OffsetRawCrimeWatchLevel(NeighborhoodType n, float delta, bool quiet, bool roundToFive) {
  if (GetNeighborhood(n) == nullptr) return;
  SetRawCrimeWatchLevel(n, GetRawCrimeWatchLevel(n) + delta, quiet, roundToFive, true);
  // Needed although the setter resets the time too, because the setter returns early when nothing
  // changes. A crime at the cap thus still postpones the decay.
  ResetCrimeWatchDecayTime();
}

// With the default thresholds level 2 sets 400, which reads back as level 2. Anything above 3 sets
// 800, the start of level 4, and not the cap of 1000.
void NeighborhoodManager::SetCrimeWatchOppositionLevel(NeighborhoodType n, int level, bool quiet, bool showName) {
  // The crime watch where the level begins: level L starts at threshold
  // L - 1 (the thresholds are the starts of levels 1 to 4).
  const int clamped = level < 0 ? 0 : (level > 3 ? 4 : level);
  const float value = clamped == 0 ? 0.0f : m_arrOppositionThreshold.m_arr[clamped - 1];
  // Rounding is off so that the value lands exactly on the threshold; a rounded change could stop
  // short of it and leave the level below.
  SetRawCrimeWatchLevel(n, value, n != m_LastObservedNbhType || quiet, false, showName);
}

// Sets one deadline shared by all neighbourhoods, so a change in one of them delays the decay of
// the others. An interval below zero counts as not yet read and is fetched here.
void NeighborhoodManager::ResetCrimeWatchDecayTime() {
  if (m_CrimeWatchDecayInterval < 0.0f) m_CrimeWatchDecayInterval = ScoreOr(kDecayIntervalScore, kDefaultDecayIntervalMs);
  const double next = static_cast<double>(Time::g_simTimeElapsedMSec) + m_CrimeWatchDecayInterval;
  // The sum is held within 32 bits, and at least 1 because 0 means that no decay is pending. At
  // 60000 ms with the default interval the deadline is 70000.
  m_CrimeWatchDecayTime = next >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(next > 1.0 ? next : 1.0);
}

void NeighborhoodManager::DecayCrimeWatch(std::uint32_t nowMs) {
  // Runs on the first tick past the deadline, not on the deadline itself.
  if (m_CrimeWatchDecayTime == 0 || nowMs <= m_CrimeWatchDecayTime) return;
  m_CrimeWatchDecayRate = ScoreOr(kDecayRateScore, kDefaultDecayRate);
  bool any = false;
  for (unsigned int n = 0; n < kNumNeighborhoods; ++n) {
    if (m_Neighborhoods[n].m_CrimeWatchLevel <= 0.0f) continue;
    any = true;
    // The setter clamps at zero, so a level of 0.3 less a rate of 0.5 ends at 0 and not below.
    OffsetRawCrimeWatchLevel(static_cast<NeighborhoodType>(n), -m_CrimeWatchDecayRate, true, false);
  }
  if (any) {
    ResetCrimeWatchDecayTime();
  } else {
    // With nothing left to decay the timer stops; the next change of crime watch sets it again.
    m_CrimeWatchDecayTime = 0;
  }
}

std::uint32_t NeighborhoodManager::CalculateCrackdownCosts() const {
  float cost = 0.0f;
  // Each neighbourhood adds its rate times its raw crime watch: a rate of 2 at 300 costs 600. A
  // rate that the scores do not have counts as 0.
  for (const auto& rate : kCrackdownRates) cost += ScoreOr(rate.score, 0.0f) * GetRawCrimeWatchLevel(rate.n);
  return Common::SaturatingFloatToU32(cost);
}

// ---- bribes ----

void NeighborhoodManager::InvokeBribedState(const NPC& officer) {
  // The officer's own position decides which neighbourhood is bribed, wherever the player stands.
  if (Neighborhood* hood = GetNeighborhood(FindNeighborhood(officer.GetPosition())))
    hood->HandleNewBribe(officer.m_properties[1], m_fBribeTimeTuner);
}

void NeighborhoodManager::InvalidateBribedState(const Sentient& character) {
  if (Neighborhood* hood = GetNeighborhood(FindNeighborhood(character.GetPosition()))) hood->ClearBribedState();
}

bool NeighborhoodManager::IsInBribedState(NeighborhoodType n) const {
  const Neighborhood* hood = GetNeighborhood(n);
  return hood != nullptr && hood->IsInBribedState();
}

void NeighborhoodManager::SetFlag(NeighborhoodType n, NEIGHBORHOOD_FLAGS flag) {
  if (Neighborhood* hood = GetNeighborhood(n)) hood->m_flags = static_cast<std::uint8_t>(hood->m_flags | flag);
}

// ---- control ----

void NeighborhoodManager::HandleBuildingTakeover(Building& building, FamilyType newFamily) {
  const auto n = static_cast<NeighborhoodType>(building.GetNeighborhoodType());
  Neighborhood* hood = GetNeighborhood(n);
  if (hood == nullptr || !IsMobFamily(newFamily)) return;
  const auto oldFamily = static_cast<FamilyType>(building.GetControllingFamily());
  // Read before the counts change, because the recalculation below may replace the controller and
  // the comparison needs the old one.
  const FamilyType oldController = hood->m_ControllingFamily;
  // The old family loses its building before the new one gains it, so a takeover by the same
  // family leaves the count as it was. An owner that is no mob family is skipped by the strength
  // methods.
  hood->DecrementFamilyStrength(oldFamily);
  building.SetControllingFamily(newFamily);
  hood->IncrementFamilyStrength(newFamily);
  ScoreChannel().Print("Neighborhoods: buildings of neighbourhood %d: family %d holds %u, family %d holds %u\n",
                       static_cast<int>(n), static_cast<int>(oldFamily),
                       static_cast<unsigned>(hood->GetFamilyStrength(oldFamily)), static_cast<int>(newFamily),
                       static_cast<unsigned>(hood->GetFamilyStrength(newFamily)));
  // Has to follow both count changes, since the strongest family depends on who holds the
  // buildings now.
  if (BuildingManager* buildings = BuildingManager::GetSingletonPtr()) buildings->CalcAndSetStrongestFamily(n);
  if (hood->m_ControllingFamily != oldController) {
    ScoreChannel().Print("Neighborhoods: neighbourhood %d passes from family %d to family %d\n", static_cast<int>(n),
                         static_cast<int>(oldController), static_cast<int>(hood->m_ControllingFamily));
    ControllingFamilyChanged(n, hood->m_ControllingFamily);
  }
  // The total runs over all neighbourhoods, so this is reached only when the former owner has lost
  // its last building anywhere.
  if (!IsMobFamily(oldFamily) || GetFamilyStrength(oldFamily) != 0) return;
  if (MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr())
    screen->ScheduleNewOwnsNoBuildings(oldFamily);
}

void NeighborhoodManager::ControllingFamilyChanged(NeighborhoodType n, FamilyType family) {
  NeighborhoodControlData data(n, family);
  SendMsg(iMsgNeighborhoodControl, &data);
  const Neighborhood* hood = GetNeighborhood(n);
  if (hood == nullptr) return;
  const std::uint32_t bit = 1u << static_cast<unsigned int>(n);
  // The mask makes this a first takeover only: if the family loses the neighbourhood and wins it
  // back, nothing is scheduled again.
  if (family == FAMILY_TYPE_VANTORRE && (m_takeoverMask & bit) == 0) {
    m_takeoverMask |= bit;
    if (hood->m_firstTakeoverScoreEvent != 0) {
      if (MajorAccomplishmentScreen* screen = MajorAccomplishmentScreen::GetSingletonPtr())
        screen->ScheduleNewNeighborhoodTakedown(n, hood->m_firstTakeoverScoreEvent);
    }
  }
  if (n == m_LastObservedNbhType) {
    if (Qmhud* hud = Qmhud::GetSingletonPtr()) hud->UpdateActiveNeighborhoodFamily(family);
  }
}

std::uint32_t NeighborhoodManager::GetNumRapSheetNeighborhoods() const {
  return static_cast<std::uint32_t>(__builtin_popcount(kRapSheetMask));
}

NeighborhoodType NeighborhoodManager::ConvertRapSheetIndexToNeighborhoodType(std::uint32_t index) const {
  std::uint32_t seen = 0;
  for (unsigned int n = 0; n < kNumNeighborhoods; ++n) {
    // Only neighbourhoods in the mask are counted, so the index skips the others. With a mask of
    // binary 1011, index 2 means neighbourhood 3; an index past the last set bit gives
    // NEIGHBORHOOD_NONE.
    if ((kRapSheetMask & (1u << n)) == 0) continue;
    if (seen++ == index) return static_cast<NeighborhoodType>(n);
  }
  return NEIGHBORHOOD_NONE;
}

// ---- persistence ----

std::uint32_t NeighborhoodManager::PersistableGetSize(std::uint32_t key) {
  return key == NeighborhoodRecord::kPersistKeyV3
             ? NeighborhoodRecord::kHeaderSize + NeighborhoodRecord::kCount * NeighborhoodRecord::UnitSize(key)
             : 0;
}

void NeighborhoodManager::PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) {
  // Writes nothing unless the whole record fits, because NeighborhoodRecord::Write does no
  // checking of its own.
  if (buffer == nullptr || key != NeighborhoodRecord::kPersistKeyV3 || size < PersistableGetSize(key)) return;
  NeighborhoodRecord::Contents contents;
  contents.visitedMask = m_visitedMask;
  contents.takeoverMask = m_takeoverMask;
  for (unsigned int n = 0; n < kNumNeighborhoods; ++n) {
    contents.units[n].crimeWatch = m_Neighborhoods[n].m_CrimeWatchLevel;
    contents.units[n].remainingBribedSeconds = m_Neighborhoods[n].m_RemainingBribedStateSeconds;
  }
  NeighborhoodRecord::Write(contents, static_cast<std::uint8_t*>(buffer));
}

bool NeighborhoodManager::PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId&) {
  NeighborhoodRecord::Contents contents;
  // A refused record leaves the manager's state untouched; the result is true either way.
  if (!NeighborhoodRecord::Read(key, data, size, contents)) return true;
  m_visitedMask = contents.visitedMask;
  m_takeoverMask = contents.takeoverMask;
  if (contents.hasUnits) {
    for (unsigned int n = 0; n < kNumNeighborhoods; ++n) {
      const auto type = static_cast<NeighborhoodType>(n);
      // Crime watch has to come before the bribe time, because a rise to level 4 clears a running
      // bribe and would wipe out the seconds just restored. The setter also clamps whatever value
      // the record holds.
      SetRawCrimeWatchLevel(type, contents.units[n].crimeWatch, true, false, false);
      m_Neighborhoods[n].SetBribedState(contents.units[n].remainingBribedSeconds);
    }
  }
  ResetCrimeWatchDecayTime();
  return true;
}

// ---- tuning ----

bool NeighborhoodTunableData::HandleAttributes(std::uint32_t, const Common::guid128_t&, std::uint32_t,
                                               const PXD::CAttributePacket& packet, std::uint32_t section) {
  NeighborhoodManager* hoods = NeighborhoodManager::GetSingletonPtr();
  if (hoods == nullptr || section >= 2) return true;
  NeighborhoodType n = NEIGHBORHOOD_NONE;
  // Starts at zero, so an id that the packet leaves out replaces the constructor's default with 0.
  // The four ids are gathered first because the index may come after them in the packet.
  std::uint32_t ids[4] = {};
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    if (command == 0) n = static_cast<NeighborhoodType>(it->GetAs_s32());
    // Commands 1 to 4 fill slots 0 to 3, in the order in which they are assigned below.
    if (command >= 1 && command <= 4) ids[command - 1] = it->GetAs_u32();
  }
  if (Neighborhood* hood = hoods->GetNeighborhood(n)) {
    hood->m_hashedLocaleKey = ids[0];
    hood->m_hashedEnterLocaleKey = ids[1];
    hood->m_firstVisitScoreEvent = ids[2];
    hood->m_firstTakeoverScoreEvent = ids[3];
  }
  return true;
}

}  // namespace TULM::Modules
