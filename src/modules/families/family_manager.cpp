/*
 * Tracks each family's vendetta, strength and mob war, driven by messages: a running tick decays
 * vendettas and runs down war timers, midnight adds strength, and a loaded score document
 * refreshes the tables. A vendetta that reaches the war level starts a war through StartMobWar.
 * War points above 0 are what marks a family as at war; bringing them to 0 ends it in success,
 * running out of time ends it in failure, and both finish in MobWarClear. Score keeper, HUD and
 * player are looked up at each use and may be absent. The state is saved as a fixed-size record,
 * and two tuning handlers supply the building weights and family names.
 */
#include "modules/families/family_manager.h"

#include <cmath>

#include "foundation/array.h"
#include "foundation/endian.h"
#include "foundation/math/scalar.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/math_helpers.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/buildings/building_manager.h"
#include "modules/hud/mob_war_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_keeper.h"

namespace TULM::Modules {

namespace {

using Common::HashString_SDBM;

// Scores and tables of the score document; defaults apply without them.
constexpr std::uint32_t kMobWarStartLevel = HashString_SDBM("mobwar_start_level");
constexpr std::uint32_t kMobWarFailureTimer = HashString_SDBM("mobwar_failure_timer");
constexpr std::uint32_t kClosureIntervalScore = 0xBE9B4B5E;
constexpr std::uint32_t kDecayIntervalScore = HashString_SDBM("vendetta_decay_interval");
constexpr std::uint32_t kDecayRateScore = HashString_SDBM("vendetta_decay_rate");
constexpr std::uint32_t kMobWarStartedScore = HashString_SDBM("mobwar_started");
constexpr std::uint32_t kBuildingsLostScore = 0x2F8C7BB1;
constexpr std::uint32_t kMostWarsScore = 0x8F17CF5D;
constexpr std::uint32_t kVendettaThresholdTable = 0x03CD21DB;
constexpr std::uint32_t kStrengthThresholdTable = 0x180CD276;
constexpr std::uint32_t kStrengthTable = 0xB6478141;
constexpr std::uint32_t kGrowthRateTable = 0x82729E95;
// The FBI's bribe cost rates of families 5, 4, 3 and 2.
constexpr struct {
  FamilyType family;
  std::uint32_t score;
} kFbiCostRates[] = {{FAMILY_TYPE_RUBECCA, 0xD337BD9D},
                     {FAMILY_TYPE_PELIZZO, 0x53A63EE5},
                     {FAMILY_TYPE_OSTARRO, 0xD66AE5D2},
                     {FAMILY_TYPE_MALDESSI, 0x77093509}};
// By default a war lasts 40 minutes and closes a building about every 8, so four closures can come
// before the timer runs out. The war level equals the first default vendetta threshold.
constexpr float kDefaultWarLevel = 200.0f;
constexpr float kDefaultWarSeconds = 2400.0f;
constexpr float kDefaultClosureSeconds = 480.0f;
constexpr float kDefaultDecayIntervalMs = 10000.0f;
constexpr float kDefaultDecayRate = 0.5f;
// The float machine epsilon; a smaller vendetta change raises no HUD event.
constexpr float kEpsilon = 1.1920929e-07f;

// The family names' string ids until the tuning data names them.
constexpr std::uint32_t kDefaultNames[8] = {0,          0x64DA54F9, 0xFB21AEAB, 0xF5DD95F4,
                                            0x4B1CFA87, 0x194A963F, 0xD71FAFF8, 0x1D484495};
constexpr float kVendettaThresholds[5] = {200.0f, 400.0f, 600.0f, 800.0f, 1000.0f};
constexpr float kStrengthThresholds[5] = {1000.0f, 3000.0f, 6000.0f, 9000.0f, 10000.0f};

// Holds for the range of families the loops below visit, and guards m_Families against other
// values used as an index.
bool IsMobFamily(FamilyType f) { return f >= FAMILY_TYPE_VANTORRE && f <= FAMILY_TYPE_CRIMINAL; }

// Falls back when the keeper is absent or has no such score, even if the failed lookup changed v.
float ScoreOr(std::uint32_t hash, float fallback) {
  float v = fallback;
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  return scores != nullptr && scores->GetScoreValue(hash, v) ? v : fallback;
}

void OffsetScore(std::uint32_t hash, float amount) {
  if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->OffsetScoreValue(hash, amount, false);
}

void IssueFamilyEvent(const char* event, FamilyType family) {
  ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr) return;
  ScoreContext context(0);
  scores->IssueScoreEvent(HashString_SDBM(event), context.BuildFamilyContext(family, ScoreContext::kFlagPlayerCaused));
}

void Reputation(PlayerReputationTracker::ReputationType type) {
  if (Player* player = GetFirstPlayer()) player->m_reputationTracker.SetLastReputationEventTime(type);
}

MobWarManager* WarHud() { return MobWarManager::GetSingletonPtr(); }

// A NaN fails both comparisons and comes back unchanged, so callers replace it beforehand.
float Clamp(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }


}  // namespace

// ---- the save record -----------------------------------------------------

void FamilyRecord::Write(const Values (&families)[kLastMobFamily], std::uint8_t* out) {
  // The header repeats the version and the family range, which lets Read refuse a record laid out
  // differently. The output must have room for kSize bytes.
  out[0] = kVersion;
  out[1] = kNumFamilies;
  out[2] = kFirstMobFamily;
  out[3] = kLastMobFamily;
  for (std::uint32_t i = 0; i < kLastMobFamily; ++i) {
    // Entry i holds five big-endian floats at offsets 0, 4, 8, 12 and 16. Read takes them back in
    // the same order, so a change to one needs the same change in the other.
    std::uint8_t* f = out + kHeaderSize + kFamilySize * i;
    KZ::Endian::big_put_float(f, families[i].vendetta);
    KZ::Endian::big_put_float(f + 4, families[i].strength);
    KZ::Endian::big_put_float(f + 8, families[i].timeRemaining);
    KZ::Endian::big_put_float(f + 12, families[i].points);
    KZ::Endian::big_put_float(f + 16, families[i].timeLastBombed);
  }
}

bool FamilyRecord::Read(const void* data, std::uint32_t size, Values (&families)[kLastMobFamily]) {
  // Size and header are checked before anything is written, so a refused record leaves the
  // caller's values untouched.
  if (data == nullptr || size != kSize) return false;
  const auto* in = static_cast<const std::uint8_t*>(data);
  if (in[0] != kVersion || in[1] != kNumFamilies || in[2] != kFirstMobFamily || in[3] != kLastMobFamily) return false;
  for (std::uint32_t i = 0; i < kLastMobFamily; ++i) {
    const std::uint8_t* f = in + kHeaderSize + kFamilySize * i;
    families[i] = {KZ::Endian::big_get_float(f), KZ::Endian::big_get_float(f + 4), KZ::Endian::big_get_float(f + 8), KZ::Endian::big_get_float(f + 12), KZ::Endian::big_get_float(f + 16)};
  }
  return true;
}

// ---- the manager ---------------------------------------------------------

FamilyManager::FamilyManager(unsigned int persistCategory) {
  // Filling both arrays with defaults makes indices 0 to 4 valid from the start, which the clamps
  // and ReadScoreDocument depend on.
  for (int i = 0; i < kNumThresholds; ++i) {
    m_arrOppositionThreshold.Add(kVendettaThresholds[i]);
    m_arrFamilyStrengthThreshold.Add(kStrengthThresholds[i]);
  }
  m_Families[FAMILY_TYPE_VANTORRE].m_fStrength = kPlayerFamilyInitialStrength;
  for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) m_Families[f].m_hashedLocaleName = kDefaultNames[f];
  RegisterMsg(iMsgScoreDocumentLoaded, "iMsgScoreDocumentLoaded");
  LinkMsg(iMsgScoreDocumentLoaded);
  RegisterMsg(iMsgRunningTick, "iMsgRunningTick");
  LinkMsg(iMsgRunningTick);
  RegisterMsg(iMsgGameTimeMidnight, "iMsgGameTimeMidnight");
  LinkMsg(iMsgGameTimeMidnight);
  // Registered but not linked, since this class only sends this message.
  RegisterMsg(iMsgOppositionLevelChanged, "iMsgOppositionLevelChanged");
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, persistCategory);
}

FamilyManager::~FamilyManager() {
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // Unregisters only while the key still refers to this object, so a manager registered later
    // under the same key keeps its entry.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
  UnRegisterMsg(iMsgOppositionLevelChanged);
  // Links are removed until none is left, and only then is the id given up.
  for (PXD::CEventId* id : {&iMsgGameTimeMidnight, &iMsgRunningTick, &iMsgScoreDocumentLoaded}) {
    while (IsLinked(*id)) UnLinkMsg(*id);
    UnRegisterMsg(*id);
  }
}

// Vendetta runs on absolute simulation time in milliseconds, wars on the frame's length in
// seconds. Decay comes first in a tick, so a war it starts is already seen by HandleMobWar.
void FamilyManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(iMsgRunningTick)) {
    HandleVendetta(Time::g_simTimeElapsedMSec);
    HandleMobWar(Time::g_frameTimeSec);
  } else if (msg.IsMsg(iMsgGameTimeMidnight)) {
    HandleFamilyStrength();
  } else if (msg.IsMsg(iMsgScoreDocumentLoaded)) {
    ReadScoreDocument();
  }
}

Family* FamilyManager::GetFamily(FamilyType family) { return IsMobFamily(family) ? &m_Families[family] : nullptr; }

const Family* FamilyManager::GetFamily(FamilyType family) const {
  return IsMobFamily(family) ? &m_Families[family] : nullptr;
}

// Identifies a family by its address in m_Families. A null or foreign pointer gives
// FAMILY_TYPE_NONE, which the methods taking a Family pointer use as their validity check.
FamilyType FamilyManager::GetFamilyType(const Family* family) const {
  for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f)
    if (family == &m_Families[f]) return static_cast<FamilyType>(f);
  return FAMILY_TYPE_NONE;
}

std::uint32_t FamilyManager::GetLocalizedName(FamilyType family) const {
  const Family* f = GetFamily(family);
  return f != nullptr ? f->m_hashedLocaleName : 0;
}

// Counts the thresholds reached, at most 4, and expects them in ascending order. With the default
// vendetta thresholds, 450 gives level 2 and exactly 400 does too. The last threshold is never
// compared; it serves as the upper limit of the value.
int FamilyManager::GetOppositionLevelFromFloatArray(float value, const float* thresholds, int /*count*/) {
  int level = 0;
  while (level < 4 && thresholds[level] <= value) ++level;
  return level;
}

// ---- vendetta ------------------------------------------------------------

float FamilyManager::GetRawVendettaLevel(FamilyType family) const {
  const Family* f = GetFamily(family);
  return f != nullptr ? f->m_VendettaLevel : 0.0f;
}

int FamilyManager::GetVendettaOppositionLevel(FamilyType family) const {
  return GetOppositionLevelFromFloatArray(GetRawVendettaLevel(family), m_arrOppositionThreshold.m_arr, kNumThresholds);
}

// Gives the fill of one of five bar segments. At a vendetta of 450 (level 2), segments 0 and 1 are
// full, 3 and 4 are empty, and segment 2 is (450 - 400) / (600 - 400) = 0.25.
float FamilyManager::GetVendettaLevelNormalizedSegment(FamilyType family, int segment) const {
  if (GetFamily(family) == nullptr) return 0.0f;
  const int level = GetVendettaOppositionLevel(family);
  if (segment < level) return 1.0f;
  if (segment > level) return 0.0f;
  // Only the segment equal to the level gets this far, so the index lies between 0 and 4.
  const float lower = segment > 0 ? m_arrOppositionThreshold.m_arr[segment - 1] : 0.0f;
  const float span = m_arrOppositionThreshold.m_arr[segment] - lower;
  // Two equal thresholds make a segment of no width, which counts as full and is not divided by.
  return span > 0.0f ? (GetRawVendettaLevel(family) - lower) / span : 1.0f;
}

// Applies to one family or to all of them; other values are ignored.
void FamilyManager::SetRawVendettaLevel(FamilyType family, float value, bool quiet, bool roundToFive) {
  if (family == FAMILY_TYPE_ALL) {
    for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f)
      SetOneVendetta(static_cast<FamilyType>(f), value, quiet, roundToFive);
  } else if (IsMobFamily(family)) {
    SetOneVendetta(family, value, quiet, roundToFive);
  }
}

void FamilyManager::OffsetRawVendettaLevel(FamilyType family, float delta, bool quiet, bool roundToFive) {
  if (family == FAMILY_TYPE_ALL) {
    for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) {
      const auto type = static_cast<FamilyType>(f);
      SetOneVendetta(type, GetRawVendettaLevel(type) + delta, quiet, roundToFive);
    }
  } else if (IsMobFamily(family)) {
    SetOneVendetta(family, GetRawVendettaLevel(family) + delta, quiet, roundToFive);
  }
}

// Vendetta changes from the setters and from decay pass through here, so clamping, HUD, war start
// and level message stay together. A restore writes the field directly and triggers none of this.
void FamilyManager::SetOneVendetta(FamilyType family, float value, bool quiet, bool roundToFive) {
  Family& f = m_Families[family];
  // A NaN counts as no vendetta.
  float next = Clamp(std::isnan(value) ? 0.0f : value, 0.0f, m_arrOppositionThreshold.m_arr[4]);
  // Decided before rounding, so rounding cannot hold a vendetta just below the war level.
  const bool atWarLevel = next >= ScoreOr(kMobWarStartLevel, kDefaultWarLevel);
  const float old = f.m_VendettaLevel;
  float delta = next - old;
  if (roundToFive && !atWarLevel) {
    // Rounds the change, not the level, towards zero. From 100, a request for 113 gives 110, while
    // 104 changes nothing and returns without restarting the decay wait.
    delta = std::trunc(delta / 5.0f) * 5.0f;
    if (delta == 0.0f) return;
    next = old + delta;
  }
  // The level is derived from the stored value, so it has to be read on both sides of the
  // assignment.
  const int oldLevel = GetVendettaOppositionLevel(family);
  f.m_VendettaLevel = next;
  const int newLevel = GetVendettaOppositionLevel(family);
  if (next != old)
    ScoreChannel().Print("Families: vendetta of family %d from %.2f to %.2f, level %d\n", static_cast<int>(family),
                         static_cast<double>(old), static_cast<double>(next), newLevel);
  if (std::fabs(delta) > kEpsilon && !quiet && !atWarLevel) {
    if (Qmhud* hud = Qmhud::GetSingletonPtr())
      hud->IssueHudNumericEvent(Qmhud::HUD_EVENT_VENDETTA, next, old, static_cast<signed char>(newLevel),
                                static_cast<std::uint32_t>(family));
  }
  // A family that already has war points does not start a second war.
  if (atWarLevel && f.m_MobWarPoints <= 0.0f) StartMobWar(&f, false);
  if (newLevel != oldLevel) {
    // Sent after the new value is stored, so a listener asking for the level gets the new one.
    OppositionLevelChangedMsgData data(family);
    SendMsg(iMsgOppositionLevelChanged, &data);
    // Only a rise that ends exactly at level 3 counts, and only if another family is at 3 or
    // above. The break limits it to one record per rise.
    if (newLevel == 3 && newLevel > oldLevel && GetFirstPlayer() != nullptr) {
      for (int other = FAMILY_TYPE_VANTORRE; other <= FAMILY_TYPE_CRIMINAL; ++other) {
        if (other != family && GetVendettaOppositionLevel(static_cast<FamilyType>(other)) >= 3) {
          Reputation(PlayerReputationTracker::LEVEL_THREE_VENDETTA_VS_TWO_FAMILIES_THRESHOLD);
          break;
        }
      }
    }
  }
  ResetVendettaDecayTime();
}

// A negative interval means it has not been read yet. It is read once and kept, so a score
// document loaded afterwards does not change it.
void FamilyManager::ResetVendettaDecayTime() {
  if (m_VendettaDecayInterval < 0.0f) m_VendettaDecayInterval = ScoreOr(kDecayIntervalScore, kDefaultDecayIntervalMs);
  const double next = static_cast<double>(Time::g_simTimeElapsedMSec) + m_VendettaDecayInterval;
  // At least 1, because 0 tells HandleVendetta that no decay is pending; the upper limit keeps the
  // conversion in range. At 5000 ms with the default interval the next decay is due after 15000
  // ms.
  m_VendettaDecayTime = next >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(next > 1.0 ? next : 1.0);
}

// Takes one step off each vendetta whenever the interval has passed: by default 0.5 every 10
// seconds, so 100 needs 200 steps.
void FamilyManager::HandleVendetta(std::uint32_t nowMs) {
  if (m_VendettaDecayTime == 0) return;
  if (m_VendettaDecayRate < 0.0f) m_VendettaDecayRate = ScoreOr(kDecayRateScore, kDefaultDecayRate);
  if (nowMs <= m_VendettaDecayTime) return;
  bool any = false;
  for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) {
    const auto type = static_cast<FamilyType>(f);
    if (m_Families[f].m_VendettaLevel <= 0.0f) continue;
    // Families at war count here although they do not decay, which keeps the timer running until
    // their war is over.
    any = true;
    // Rounding is off because a step of 0.5 would be cut to 0 and the vendetta would never fall.
    if (!IsInMobWar(type)) OffsetRawVendettaLevel(type, -m_VendettaDecayRate, true, false);
  }
  if (any) {
    // Needed as well as the reset in SetOneVendetta, which is not reached when every remaining
    // family is at war.
    ResetVendettaDecayTime();
  } else {
    // With nothing left to decay the timer stops; the next vendetta change starts it again.
    m_VendettaDecayTime = 0;
  }
}

// ---- strength ------------------------------------------------------------

float FamilyManager::GetRawFamilyStrength(FamilyType family) const {
  const Family* f = GetFamily(family);
  return f != nullptr ? f->m_fStrength : 0.0f;
}

// Clamps to the range from 0 to the top strength threshold, and a NaN becomes 0. Unlike vendetta,
// a change here sends no message and does not reach the HUD.
void FamilyManager::SetRawFamilyStrength(FamilyType family, float value) {
  const float top = m_arrFamilyStrengthThreshold.m_arr[4];
  const float v = Clamp(std::isnan(value) ? 0.0f : value, 0.0f, top);
  if (family == FAMILY_TYPE_ALL) {
    for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) m_Families[f].m_fStrength = v;
  } else if (Family* f = GetFamily(family)) {
    f->m_fStrength = v;
  }
}

void FamilyManager::OffsetRawFamilyStrength(FamilyType family, float delta) {
  if (GetFamily(family) != nullptr) SetRawFamilyStrength(family, GetRawFamilyStrength(family) + delta);
}

int FamilyManager::GetFamilyStrengthOppositionLevel(FamilyType family) const {
  return GetOppositionLevelFromFloatArray(GetRawFamilyStrength(family), m_arrFamilyStrengthThreshold.m_arr,
                                          kNumThresholds);
}

// Runs once per midnight message, with the rates that ReadScoreDocument takes from the growth
// table.
void FamilyManager::HandleFamilyStrength() {
  for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f)
    m_Families[f].m_fStrength += m_Families[f].m_fStrengthGrowthRate;
}

// Levels are computed from these arrays on demand, so new thresholds count from the next read
// without a level message. The strengths are written too, so a document loaded after a restore can
// replace the restored ones.
void FamilyManager::ReadScoreDocument() {
  const ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr) return;
  for (int i = 0; i < kNumThresholds; ++i) {
    // Table rows are addressed by threshold index here, and by family number in the loop below.
    scores->GetTableValue(kVendettaThresholdTable, static_cast<float>(i), m_arrOppositionThreshold.m_arr[i]);
    scores->GetTableValue(kStrengthThresholdTable, static_cast<float>(i), m_arrFamilyStrengthThreshold.m_arr[i]);
  }
  for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) {
    scores->GetTableValue(kStrengthTable, static_cast<float>(f), m_Families[f].m_fStrength);
    scores->GetTableValue(kGrowthRateTable, static_cast<float>(f), m_Families[f].m_fStrengthGrowthRate);
  }
}

// ---- mob wars ------------------------------------------------------------

float FamilyManager::GetMobWarPoints(FamilyType family) const {
  const Family* f = GetFamily(family);
  return f != nullptr ? f->m_MobWarPoints : 0.0f;
}

float FamilyManager::GetMobWarTimeRemainingInSeconds(FamilyType family) const {
  const Family* f = GetFamily(family);
  return f != nullptr ? f->m_MobWarTimeRemainingInSeconds : 0.0f;
}

// Points alone decide; time left on the timer does not make a war.
bool FamilyManager::IsInMobWar(FamilyType family) const { return GetMobWarPoints(family) > 0.0f; }

// Starts at FAMILY_TYPE_MALDESSI and so leaves out FAMILY_TYPE_VANTORRE, whereas CountWars
// includes it.
bool FamilyManager::IsAnyFamilyInMobWar() const {
  for (int f = FAMILY_TYPE_MALDESSI; f <= FAMILY_TYPE_CRIMINAL; ++f)
    if (IsInMobWar(static_cast<FamilyType>(f))) return true;
  return false;
}

int FamilyManager::CountWars() const {
  int n = 0;
  for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) n += IsInMobWar(static_cast<FamilyType>(f)) ? 1 : 0;
  return n;
}

FamilyType FamilyManager::GetRandomMobWarFamily() const {
  // Six entries are enough for the families from FAMILY_TYPE_MALDESSI to FAMILY_TYPE_CRIMINAL.
  FamilyType atWar[6];
  int n = 0;
  for (int f = FAMILY_TYPE_MALDESSI; f <= FAMILY_TYPE_CRIMINAL; ++f)
    if (IsInMobWar(static_cast<FamilyType>(f))) atWar[n++] = static_cast<FamilyType>(f);
  if (n == 0) return FAMILY_TYPE_NONE;
  // Subtracting 1/1024 keeps a random value of 1.0 in range: with three families it gives 2.999,
  // hence index 2. The clamp below covers anything outside that.
  const auto pick = static_cast<int>((static_cast<float>(n) - 0.0009765625f) * PXD::RealRand());
  return atWar[pick < 0 ? 0 : (pick >= n ? n - 1 : pick)];
}

void FamilyManager::SetMobWarPoints(FamilyType family, float value) {
  if (family == FAMILY_TYPE_ALL) {
    for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) SetOneMobWarPoints(m_Families[f], value);
  } else if (Family* f = GetFamily(family)) {
    SetOneMobWarPoints(*f, value);
  }
}

// Ignores a pointer that does not lead into m_Families.
void FamilyManager::SetMobWarPoints(Family* family, float value) {
  if (family != nullptr && GetFamilyType(family) != FAMILY_TYPE_NONE) SetOneMobWarPoints(*family, value);
}

void FamilyManager::OffsetMobWarPoints(FamilyType family, float delta) {
  if (family == FAMILY_TYPE_ALL) {
    for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f)
      SetOneMobWarPoints(m_Families[f], m_Families[f].m_MobWarPoints + delta);
  } else if (Family* f = GetFamily(family)) {
    SetOneMobWarPoints(*f, f->m_MobWarPoints + delta);
  }
}

void FamilyManager::OffsetMobWarPoints(Family* family, float delta) {
  // The null check has to come first, as the current points are read before the setter can
  // validate the pointer.
  if (family != nullptr) SetMobWarPoints(family, family->m_MobWarPoints + delta);
}

// Negative values and NaN become 0. The points are stored before success is reported, so the
// family no longer counts as at war while the success event runs.
void FamilyManager::SetOneMobWarPoints(Family& family, float value) {
  const float points = std::isnan(value) || value < 0.0f ? 0.0f : value;
  family.m_MobWarPoints = points;
  const FamilyType type = GetFamilyType(&family);
  // Time left on the timer shows that a war was running, so setting 0 on a family at peace reports
  // no success.
  if (points == 0.0f && family.m_MobWarTimeRemainingInSeconds > 0.0f) {
    MobWarSuccess(type);
  } else if (MobWarManager* hud = WarHud()) {
    hud->UpdateMobWarPoints(type, points);
  }
}

// Starts a war, or with restoring set only shows a loaded one again without event, timer reset or
// statistics. It assigns no points itself, and until they are above 0 IsInMobWar stays false.
bool FamilyManager::StartMobWar(Family* family, bool restoring) {
  const FamilyType type = GetFamilyType(family);
  if (type == FAMILY_TYPE_NONE) return false;
  if (!restoring) {
    if (family->m_MobWarPoints > 0.0f) return false;
    IssueFamilyEvent("start_mobwar", type);
    // The flag is true only when the score exists and is 0; without it the fallback of 1 makes the
    // flag false.
    if (MobWarManager* hud = WarHud()) hud->ShowStartMobWarText(type, ScoreOr(kMobWarStartedScore, 1.0f) == 0.0f);
    // Both start at the full time, so the first closure comes one whole interval into the war.
    family->m_MobWarTimeRemainingInSeconds = family->m_MobWarTimeLastBombed =
        ScoreOr(kMobWarFailureTimer, kDefaultWarSeconds);
    ScoreChannel().Print("Families: family %d declares war: %.2f points, %.0f s\n", static_cast<int>(type),
                         static_cast<double>(family->m_MobWarPoints),
                         static_cast<double>(family->m_MobWarTimeRemainingInSeconds));
    const auto wars = static_cast<float>(CountWars());
    // Using the current count as fallback means a missing score compares equal, and no record is
    // written.
    if (ScoreOr(kMostWarsScore, wars) < wars) {
      if (ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr()) scores->SetScoreValue(kMostWarsScore, wars, false);
    }
  }
  if (MobWarManager* hud = WarHud())
    hud->ShowMobWarElement(type, family->m_MobWarPoints, family->m_MobWarTimeRemainingInSeconds);
  return true;
}

// A document's interval at or below 0 (or not a number) would close a
// building on every running tick and leave the player's death without a
// count: the default stands for it.
float FamilyManager::ClosureInterval() const {
  const float seconds = ScoreOr(kClosureIntervalScore, kDefaultClosureSeconds);
  return seconds > 0.0f ? seconds : kDefaultClosureSeconds;
}

// Returns the name of the closed building, or 0 if none could be closed, so callers treat 0 as no
// building.
std::uint32_t FamilyManager::CloseOneBuilding() const {
  BuildingManager* buildings = BuildingManager::GetSingletonPtr();
  std::uint32_t name = 0;
  if (buildings == nullptr || !buildings->CloseBuildingDuringMobWar(name, FAMILY_TYPE_VANTORRE)) return 0;
  return name;
}

// Runs down the timer of each family at war. On a tick where time runs out, failure takes the
// place of the regular closure.
void FamilyManager::HandleMobWar(float frameSeconds) {
  for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) {
    const auto type = static_cast<FamilyType>(f);
    Family& family = m_Families[f];
    if (!IsInMobWar(type)) continue;
    family.m_MobWarTimeRemainingInSeconds -= frameSeconds;
    if (family.m_MobWarTimeRemainingInSeconds <= 0.0f) {
      MobWarFailed(type, 1);
    } else if (family.m_MobWarTimeLastBombed - family.m_MobWarTimeRemainingInSeconds > ClosureInterval()) {
      // Moved on even when no building can be closed, so the next attempt waits a full interval.
      family.m_MobWarTimeLastBombed = family.m_MobWarTimeRemainingInSeconds;
      if (const std::uint32_t building = CloseOneBuilding(); building != 0) {
        ScoreChannel().Print("Families: family %d closes building 0x%08X, %.0f s left\n", f, static_cast<unsigned>(building),
                             static_cast<double>(family.m_MobWarTimeRemainingInSeconds));
        OffsetScore(kBuildingsLostScore, 1.0f);
        if (MobWarManager* hud = WarHud()) hud->ShowMobWarBuildingLostText(type, building);
      }
    }
  }
}

// Log, event and HUD text come before MobWarClear, which ends the war and takes its HUD element
// away.
void FamilyManager::MobWarSuccess(FamilyType family) {
  if (!IsMobFamily(family)) return;
  ScoreChannel().Print("Families: the war with family %d ends in success, %.0f s left\n", static_cast<int>(family),
                       static_cast<double>(m_Families[family].m_MobWarTimeRemainingInSeconds));
  IssueFamilyEvent("mobwar_success", family);
  if (MobWarManager* hud = WarHud()) hud->ShowMobWarSuccessText(family);
  MobWarClear(family);
  Reputation(PlayerReputationTracker::STOP_MOB_WAR);
}

// Closes up to the requested number of buildings. An attempt that closes nothing adds no entry, so
// the score and the HUD get only the buildings really lost.
void FamilyManager::MobWarFailed(FamilyType family, std::uint32_t buildingsToClose) {
  if (!IsMobFamily(family)) return;
  IssueFamilyEvent("mobwar_failed", family);
  Array<std::uint32_t> closed;
  for (std::uint32_t i = 0; i < buildingsToClose; ++i) {
    const std::uint32_t building = CloseOneBuilding();
    if (building != 0) closed.Add(building);
  }
  OffsetScore(kBuildingsLostScore, static_cast<float>(closed.Size()));
  ScoreChannel().Print("Families: the war with family %d fails, %u buildings closed\n", static_cast<int>(family),
                       static_cast<unsigned>(closed.Size()));
  if (MobWarManager* hud = WarHud()) hud->ShowMobWarFailureText(family, closed);
  MobWarClear(family);
}

// Ends the war by closing at once a building for each interval still to come, a partial one
// included: 1500 seconds left at 480 per building is 3.125, so 4 are closed.
void FamilyManager::MobWarFailedDueToPlayerDeath(FamilyType family) {
  const Family* f = GetFamily(family);
  std::uint32_t n = 0;
  if (f != nullptr) {
    const float interval = ClosureInterval();
    const double buildings = std::ceil(static_cast<double>(f->m_MobWarTimeRemainingInSeconds) / interval);
    // Limits the count to the unsigned range before the conversion, which would be undefined for a
    // value outside it.
    n = buildings <= 0.0 ? 0u : (buildings >= 4294967295.0 ? 0xFFFFFFFFu : static_cast<std::uint32_t>(buildings));
  }
  MobWarFailed(family, n);
}

// The shared end of success and failure. It can be called for a family without a war.
void FamilyManager::MobWarClear(FamilyType family) {
  Family* f = GetFamily(family);
  if (f == nullptr) return;
  f->EndMobWar();
  if (MobWarManager* hud = WarHud()) hud->HideMobWarElement(family);
}

// Finds out how many wars the bribe ended by counting before and after its event. With 3 wars
// before and 1 after, the success event is issued twice. This depends on the bribe event taking
// effect before the call returns.
void FamilyManager::BribeFBI(const NPC& agent) {
  ScoreKeeper* scores = ScoreKeeper::GetSingletonPtr();
  if (scores == nullptr) return;
  const int before = CountWars();
  ScoreContext context(0);
  scores->IssueScoreEvent(HashString_SDBM("bribe_fbi"),
                          context.BuildFamilyContext(agent, FAMILY_TYPE_ALL, ScoreContext::kFlagPlayerCaused));
  for (int ended = before - CountWars(); ended > 0; --ended) scores->IssueScoreEvent(HashString_SDBM("mobwar_success_fbi"));
}

// Adds rate times vendetta for the four families in the table; a rate of 2 with a vendetta of 150
// adds 300. A missing rate counts as 0, and the sum is saturated when converted.
std::uint32_t FamilyManager::CalculateMobwarCosts() const {
  float cost = 0.0f;
  for (const auto& rate : kFbiCostRates) cost += ScoreOr(rate.score, 0.0f) * GetRawVendettaLevel(rate.family);
  return Common::SaturatingFloatToU32(cost);
}

// ---- persistence ---------------------------------------------------------

std::uint32_t FamilyManager::PersistableGetSize(std::uint32_t) { return FamilyRecord::kSize; }

// A buffer that is too small is left unwritten.
void FamilyManager::PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) {
  if (buffer == nullptr || size < FamilyRecord::kSize) return;
  FamilyRecord::Values values[FamilyRecord::kLastMobFamily];
  for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) {
    const Family& family = m_Families[f];
    // The record starts with the first mob family at index 0, hence f - 1. The restore uses the
    // same shift.
    values[f - 1] = {family.m_VendettaLevel, family.m_fStrength, family.m_MobWarTimeRemainingInSeconds,
                     family.m_MobWarPoints, family.m_MobWarTimeLastBombed};
  }
  FamilyRecord::Write(values, static_cast<std::uint8_t*>(buffer));
}

// A refused record leaves the current state as it is and still returns true. Accepted values are
// written straight to the fields, so loading raises no score events, level messages or new wars.
bool FamilyManager::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) {
  FamilyRecord::Values values[FamilyRecord::kLastMobFamily];
  if (!FamilyRecord::Read(data, size, values)) return true;
  for (int f = FAMILY_TYPE_VANTORRE; f <= FAMILY_TYPE_CRIMINAL; ++f) {
    Family& family = m_Families[f];
    const FamilyRecord::Values& v = values[f - 1];
    family.m_VendettaLevel = v.vendetta;
    family.m_fStrength = v.strength;
    family.m_MobWarTimeRemainingInSeconds = v.timeRemaining;
    family.m_MobWarPoints = v.points;
    family.m_MobWarTimeLastBombed = v.timeLastBombed;
    // Remaining time marks a war that was running when saved. All its values must be set by now,
    // because StartMobWar passes them to the HUD.
    if (family.m_MobWarTimeRemainingInSeconds > 0.0f) StartMobWar(&family, true);
  }
  if (MobWarManager* hud = WarHud()) hud->UpdateAllMobWarTimes();
  return true;
}

// ---- tuning ----------------------------------------------------------------

FamilyManagerTunableData::FamilyManagerTunableData(const PXD::CAttributePacket& packet) : Base(packet) {
  RegisterMsg(m_postSpawn, "iMsgPostSpawnInitialize");
  LinkMsg(m_postSpawn);
}

FamilyManagerTunableData::~FamilyManagerTunableData() {
  while (IsLinked(m_postSpawn)) UnLinkMsg(m_postSpawn);
  UnRegisterMsg(m_postSpawn);
}

// The new object needs no later deletion by the caller once the post-spawn message has arrived.
PXD::CAttributeHandler* FamilyManagerTunableData::MakeNew(const PXD::CAttributePacket& packet) {
  return new FamilyManagerTunableData(packet);
}

// Copies the two weights into the manager, so nothing depends on this object afterwards. Without a
// manager they are dropped.
void FamilyManagerTunableData::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  FamilyManager* families = FamilyManager::GetSingletonPtr();
  if (families == nullptr) return;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == 0) families->m_WeightBuildings = it->GetAs_u32();
    if (it->GetCommandId() == 1) families->m_WeightRacketNodes = it->GetAs_u32();
  }
}

void FamilyManagerTunableData::HandleEvents(PXD::CMsg& msg) {
  if (!msg.IsMsg(m_postSpawn)) return;
  // Unlinked before the deletion; nothing may touch the object after the next line.
  UnLinkMsg(m_postSpawn);
  PXD::CEventHandler::Delete(this);
}

// Writes a family's name id straight into the manager and keeps nothing itself. It returns true
// even when the packet is ignored.
bool FamilyTunableData::HandleAttributes(std::uint32_t, const Common::guid128_t&, std::uint32_t,
                                         const PXD::CAttributePacket& packet, std::uint32_t section) {
  FamilyManager* families = FamilyManager::GetSingletonPtr();
  if (families == nullptr || section >= 2) return true;
  FamilyType family = FAMILY_TYPE_NONE;
  std::uint32_t name = 0;
  // Family and name are collected first and applied after the loop, so their order in the packet
  // does not matter. A packet that names a family but gives no name sets the id to 0.
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == 0) family = static_cast<FamilyType>(it->GetAs_s32());
    if (it->GetCommandId() == 1) name = it->GetAs_u32();
  }
  if (family != FAMILY_TYPE_NONE) {
    if (Family* f = families->GetFamily(family)) f->m_hashedLocaleName = name;
  }
  return true;
}

}  // namespace TULM::Modules
