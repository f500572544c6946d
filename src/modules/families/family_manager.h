#pragma once
// The crime families of the city: each family's strength (growing every game
// day), its vendetta against the player (raised by the player's violence,
// decaying over time) and its mob war with the player, which closes the
// player's buildings until the player drives its points to 0 in time.
// Vendetta and strength are read by others as opposition levels 0 to 4.
// Saved under 0x0B604DD2.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/singleton.h"
#include "foundation/static_array.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/msg.h"
#include "framework/core/persistable_registry.h"
#include "modules/sentient/sentient.h"

namespace PXD {
class CAttributePacket;
}

namespace TULM::Modules {

class NPC;

struct Family {
  float m_VendettaLevel = 0.0f;
  float m_fStrength = 5000.0f;
  float m_fStrengthGrowthRate = 0.0f;
  // Above 0 exactly while the family is at war with the player.
  float m_MobWarPoints = 0.0f;
  float m_MobWarTimeRemainingInSeconds = 0.0f;
  // The remaining time at which a building was last closed.
  float m_MobWarTimeLastBombed = 0.0f;
  std::uint32_t m_hashedLocaleName = 0;

  void EndMobWar() { m_MobWarPoints = m_MobWarTimeRemainingInSeconds = m_MobWarTimeLastBombed = 0.0f; }
};

// The payload of "iMsgOppositionLevelChanged".
struct OppositionLevelChangedMsgData : PXD::IMsgData {
  explicit OppositionLevelChangedMsgData(FamilyType family) : m_FamilyType(family) {}
  FamilyType m_FamilyType;
};

// The save record: a header of four bytes, then five big-endian floats for
// each of families 1 to 7. The manager and qmtool's save-point dump share it.
namespace FamilyRecord {
inline constexpr std::uint32_t kPersistKey = 0x0B604DD2;
inline constexpr std::uint8_t kVersion = 2;
inline constexpr std::uint8_t kNumFamilies = 11;
inline constexpr std::uint8_t kFirstMobFamily = 1;
inline constexpr std::uint8_t kLastMobFamily = 7;
inline constexpr std::uint32_t kHeaderSize = 4;
inline constexpr std::uint32_t kFamilySize = 20;
inline constexpr std::uint32_t kSize = kHeaderSize + kFamilySize * kLastMobFamily;  // 144
// The five values of a family, in their order in the record.
struct Values {
  float vendetta, strength, timeRemaining, points, timeLastBombed;
};
// Fills kSize bytes from the values of families 1 to 7.
void Write(const Values (&families)[kLastMobFamily], std::uint8_t* out);
// Reads a record of exactly kSize bytes whose header is 2, 11, 1, 7; false,
// leaving `families` alone, for anything else.
bool Read(const void* data, std::uint32_t size, Values (&families)[kLastMobFamily]);
}  // namespace FamilyRecord

class FamilyManager : public Singleton<FamilyManager>, public PXD::CEventHandler, public Framework::IPersistable {
 public:
  static constexpr std::uint32_t kPersistKey = FamilyRecord::kPersistKey;
  static constexpr unsigned int kNumFamilies = 11;
  static constexpr int kNumThresholds = 5;
  static constexpr float kInitialStrength = 5000.0f;
  static constexpr float kPlayerFamilyInitialStrength = 2000.0f;

  explicit FamilyManager(unsigned int persistCategory);
  ~FamilyManager() override;
  FamilyManager(const FamilyManager&) = delete;
  FamilyManager& operator=(const FamilyManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // Null outside families 1 to 7.
  Family* GetFamily(FamilyType family);
  const Family* GetFamily(FamilyType family) const;
  FamilyType GetFamilyType(const Family* family) const;
  // The family name's string id; 0 for no family.
  std::uint32_t GetLocalizedName(FamilyType family) const;

  float GetRawVendettaLevel(FamilyType family) const;
  // FAMILY_TYPE_ALL sets (offsets) each of families 1 to 7; other types
  // outside 1 to 7 are ignored. Quiet: no HUD numeric event. Rounding to
  // five cuts the change to a multiple of 5 below the war level.
  void SetRawVendettaLevel(FamilyType family, float value, bool quiet, bool roundToFive);
  void OffsetRawVendettaLevel(FamilyType family, float delta, bool quiet, bool roundToFive);
  int GetVendettaOppositionLevel(FamilyType family) const;
  float GetVendettaLevelNormalizedSegment(FamilyType family, int segment) const;
  void ResetVendettaDecayTime();

  float GetRawFamilyStrength(FamilyType family) const;
  // Clamped to 0 .. the fifth strength threshold; the offset ignores
  // FAMILY_TYPE_ALL.
  void SetRawFamilyStrength(FamilyType family, float value);
  void OffsetRawFamilyStrength(FamilyType family, float delta);
  int GetFamilyStrengthOppositionLevel(FamilyType family) const;

  float GetMobWarPoints(FamilyType family) const;
  // Clamped at 0 from below; points reaching 0 with time left win the war.
  void SetMobWarPoints(FamilyType family, float value);
  void SetMobWarPoints(Family* family, float value);
  void OffsetMobWarPoints(FamilyType family, float delta);
  void OffsetMobWarPoints(Family* family, float delta);
  float GetMobWarTimeRemainingInSeconds(FamilyType family) const;
  bool IsInMobWar(FamilyType family) const;
  bool IsAnyFamilyInMobWar() const;
  // One of the families at war, drawn evenly; none when no war runs.
  FamilyType GetRandomMobWarFamily() const;
  bool StartMobWar(Family* family, bool restoring);
  void MobWarSuccess(FamilyType family);
  void MobWarFailed(FamilyType family, std::uint32_t buildingsToClose);
  void MobWarFailedDueToPlayerDeath(FamilyType family);
  void MobWarClear(FamilyType family);
  void BribeFBI(const NPC& agent);
  // The FBI's bribe price.
  std::uint32_t CalculateMobwarCosts() const;

  // How many of the first four thresholds are at or below the value (0 to
  // 4); the count is not used.
  static int GetOppositionLevelFromFloatArray(float value, const float* thresholds, int count);

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  StaticArray<float, kNumThresholds> m_arrOppositionThreshold;
  StaticArray<float, kNumThresholds> m_arrFamilyStrengthThreshold;
  std::uint32_t m_WeightBuildings = 1;
  std::uint32_t m_WeightRacketNodes = 1;
  Family m_Families[kNumFamilies];
  float m_VendettaDecayRate = -1.0f;      // -1: not read yet
  float m_VendettaDecayInterval = -1.0f;  // milliseconds; -1: not read yet
  std::uint32_t m_VendettaDecayTime = 0;  // simulation ms of the next step; 0: none pending

  PXD::CEventId iMsgOppositionLevelChanged;
  PXD::CEventId iMsgScoreDocumentLoaded;
  PXD::CEventId iMsgRunningTick;
  PXD::CEventId iMsgGameTimeMidnight;

 private:
  void HandleVendetta(std::uint32_t nowMs);
  void HandleMobWar(float frameSeconds);
  void HandleFamilyStrength();
  void ReadScoreDocument();
  void SetOneVendetta(FamilyType family, float value, bool quiet, bool roundToFive);
  void SetOneMobWarPoints(Family& family, float value);
  // Asks the building manager to close one of the player's buildings; the
  // closed building's name id, or 0.
  std::uint32_t CloseOneBuilding() const;
  int CountWars() const;
  float ClosureInterval() const;
};

// The family manager's weights from a placed tuning entity, which then goes.
class FamilyManagerTunableData : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("FamilyManagerTunableData");
  explicit FamilyManagerTunableData(const PXD::CAttributePacket& packet);
  ~FamilyManagerTunableData() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  // Command 0: the buildings' weight, 1: the racket nodes' weight.
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  // Deletes itself once its stream is spawned.
  void HandleEvents(PXD::CMsg& msg) override;

 private:
  PXD::CEventId m_postSpawn;
};

// The class handler of the "FamilyTunableData" tuning class: the family
// (command 0) and its name's string id (command 1).
class FamilyTunableData {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("FamilyTunableData");
  static bool HandleAttributes(std::uint32_t classId, const Common::guid128_t& instanceId, std::uint32_t streamHandle,
                               const PXD::CAttributePacket& packet, std::uint32_t section);
};

}  // namespace TULM::Modules
