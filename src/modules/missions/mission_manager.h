#pragma once
// Registry of missions and the active checkpoint mission; a placed
// checkpoint mission makes itself the active one.
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "framework/core/base.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/persistable_registry.h"
#include "foundation/managed_array.h"
#include "foundation/string.h"
#include "platform/allocator/allocator.h"

namespace KZ::Core::Debug {
class Channel;
}
struct ZwTexture;

namespace TULM::Modules {

// What the missions and checkpoints report.
KZ::Core::Debug::Channel& MissionReportChannel();

class Checkpoint;  // a placed checkpoint of a mission

enum MissionType : std::int32_t {
  MISSION_TYPE_STORY = 0,
  MISSION_TYPE_HIT = 1,
  MISSION_TYPE_FAVOR = 2,
};

// A placed mission: a folder of streamed content and a small life cycle
// (locked, unlocked, loading, active, complete) driven by named messages.
class Mission : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Mission");
  // Commands of the "Mission" section.
  enum : std::uint32_t {
    kCmdMissionType = 0,
    kCmdDesignerFlags = 1,
    kCmdDebugTitle = 2,
    kCmdTitle = 3,
    kCmdFolderGuid = 4,
    kCmdUnlockEvent = 5,
    kCmdLockEvent = 6,
    kCmdTargetEvent = 7,
    kCmdSetSucceedEvent = 8,
    kCmdSetFailEvent = 9,
    kCmdSetUnloadEvent = 10,
    kCmdSucceedEvent = 11,
    kCmdFailEvent = 12,
    kCmdSucceedScoreEvent = 13,
    kCmdFailScoreEvent = 14,
    kCmdLoadedEvent = 15,
    kCmdUnloadedEvent = 16,
    kCmdQuitEvent = 17,
    kCmdUnlockRequestEvent = 18,
    kCmdLockRequestEvent = 19,
  };
  // State bits of m_bmMissionFlags above the designer flags.
  static constexpr std::uint32_t kFlagActive = 0x80000000u;
  static constexpr std::uint32_t kFlagComplete = 0x40000000u;
  static constexpr std::uint32_t kFlagUnlocked = 0x20000000u;
  static constexpr std::uint32_t kFlagUnloadRequested = 0x10000000u;
  static constexpr std::uint32_t kFlagSucceedAwaitingConfirm = 0x08000000u;
  static constexpr std::uint32_t kFlagSucceedScoreIssued = 0x04000000u;
  // The designer flags are the low 26 bits of m_bmMissionFlags.
  static constexpr std::uint32_t kDesignerFlagsMask = 0x03FFFFFF;
  // Designer flags: the start matrix is valid; the failure popup offers only
  // the return; saving at a safehouse is allowed during the mission.
  static constexpr std::uint32_t kFlagStartMatrixValid = 0x2;
  static constexpr std::uint32_t kFlagNoRetry = 0x4;
  static constexpr std::uint32_t kFlagSafeHouseSave = 0x8;
  // The stream notices a loading mission listens to: load complete, cancel
  // and begin unload.
  static constexpr std::uint32_t kStreamEventMask = 2u | 4u | 8u;

  Mission();
  // A mission of that instance id with no placed data.
  explicit Mission(const Common::guid128_t& instanceId);
  explicit Mission(const PXD::CAttributePacket& packet);
  ~Mission() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;

  virtual bool CanLoad();
  virtual void Load();
  virtual void Unload();
  virtual bool IsLoading() const;
  virtual bool IsComplete() const { return (m_bmMissionFlags & kFlagComplete) != 0; }
  virtual void SetComplete(bool success, bool notify);
  virtual void ClearComplete();
  virtual void Unlock(bool notify);
  virtual void Lock(bool notify);
  virtual void ConfirmComplete();
  virtual void DenyComplete();
  virtual bool CanUnlock() { return true; }
  virtual void Quit();
  virtual void RequestSucceed();
  virtual void RequestFail(std::uint32_t reason);
  virtual bool IsQuitting() const { return false; }
  virtual void LoadComplete();
  virtual void HasUnloaded();

  bool IsActive() const { return (m_bmMissionFlags & kFlagActive) != 0; }
  bool IsUnlocked() const { return (m_bmMissionFlags & kFlagUnlocked) != 0; }
  MissionType GetMissionType() const { return m_missionType; }
  void SetMissionType(MissionType) {}
  // Text id of the mission's title.
  std::uint32_t GetTitle() const { return m_title; }
  // The start rotation and position when designer flag 0x2 makes them valid.
  bool GetStartMatrix(ZwMatrix& out) const;
  void IssueSucceedScoreEvent();
  // The reward line of a favour or hit: cash and respect in the locale's
  // formats, resolved through the locale's markup.
  static void BuildPendingRewardText(std::uint32_t textId, std::uint32_t cash, std::uint32_t respect, String& out);

  PXD::CEventId m_succeedEvent;
  PXD::CEventId m_failEvent;
  // x, y, z, w.
  float m_startQuat[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  ZwV3d m_startPos{0.0f, 0.0f, 0.0f};
  String m_strDebugTitle;
  std::uint32_t m_title = 0;
  MissionType m_missionType = MISSION_TYPE_STORY;
  std::uint32_t m_bmMissionFlags = 0;
  std::uint32_t m_hStream = 0;
  Common::guid128_t m_folderGuid{0, 0, 0, 0};
  PXD::CEventId m_unlockEvent, m_lockEvent;
  PXD::CEventId m_targetEvent;
  PXD::CEventId m_setSucceedEvent, m_setFailEvent, m_setUnloadEvent;
  std::uint32_t m_succeedScoreEvent = 0;
  std::uint32_t m_failScoreEvent = 0;
  PXD::CEventId m_loadedEvent, m_unloadedEvent;
  PXD::CEventId m_quitEvent;
  PXD::CEventId m_unlockRequestEvent, m_lockRequestEvent;
  // Read by the mission transition screen: the money bags at the mission's
  // start and the bags it holds in all.
  std::uint32_t m_startMoneyBagCount = 0;
  std::uint32_t m_startMoneyBagCash = 0;
  std::uint32_t m_totalMoneyBags = 0;

 protected:
  void SendWithSelf(const PXD::CEventId& id);
  // Drops the dialogue's queued events: a mission quit leaves none behind.
  static void ClearDialogEvents();
  // The texture of the HUD's rectangle element of that name (the background
  // of an accomplishment card), or null.
  static ZwTexture* HudBackground(const char* element);

 private:
  void UnlinkStream(std::uint32_t mask);
};

// A story mission of ordered checkpoints. Each checkpoint reached keeps a
// save point of category 1 (the first also one of the game before the
// mission); a failure fades, pauses and offers the return or the quit; the
// return teleports the player back and restores the checkpoint's save point,
// the quit restores the world from before the mission.
class CheckpointMission : public Mission {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("CheckpointMission");
  // Commands of the "CheckpointMission" section.
  static constexpr std::uint32_t kCmdCheckpointReturnName = 0;
  static constexpr std::uint32_t kCmdCheatScoreEvent = 1;
  static constexpr std::uint32_t kCmdNumMissionMoneyBags = 2;
  // Bits of m_checkpointMissionFlags.
  enum : std::uint32_t {
    kFlagLoading = 0x1,
    kFlagReturning = 0x2,
    kFlagRestoring = 0x4,
    kFlagCheckpointSaved = 0x8,
    kFlagQuitSaved = 0x10,
    kFlagQuitting = 0x20,
    kFlagClockSlowed = 0x40,
    kFlagFailPending = 0x100,
    kFlagStoreOnLoad = 0x400,
    kFlagFailWaiting = 0x800,
  };
  // Teleport flags of a return to a checkpoint and of a quit to the start.
  static constexpr std::uint32_t kReturnTeleportOptions = 0x107;
  static constexpr std::uint32_t kQuitTeleportOptions = 0x146;
  // The save point categories a checkpoint stores and restores.
  static constexpr std::uint32_t kSaveMask = 1;
  static constexpr std::uint32_t kInitialCheckpointCapacity = 8;
  // Texts of the failure and quit popups.
  static constexpr std::uint32_t kFailureTitle = 0x64E3DF53;
  static constexpr std::uint32_t kDefaultFailureText = 0xE99D0AB7;
  static constexpr std::uint32_t kReturnChoice = 0x2C825CEB;
  static constexpr std::uint32_t kQuitChoice = 0x32E26C8A;
  static constexpr std::uint32_t kQuitConfirmText = 0xC31A9281;
  static constexpr std::uint32_t kQuitConfirmNo = 0x8563F715;
  static constexpr std::uint32_t kQuitConfirmYes = 0x8563F710;
  // Score values the mission reads.
  static constexpr std::uint32_t kMoneyBagCountScore = 0x93CDF5E0;
  static constexpr std::uint32_t kMoneyBagValueScore = 0x4E1862F5;
  static constexpr std::uint32_t kVendettaOnSuccessScore = 0x09B2F650;
  static constexpr std::uint32_t kCrimeWatchOnSuccessScore = 0xC7DA7A74;

  CheckpointMission();
  explicit CheckpointMission(const PXD::CAttributePacket& packet);
  ~CheckpointMission() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;

  bool CanLoad() override;
  void Load() override;
  void Unload() override;
  bool IsLoading() const override;
  void SetComplete(bool success, bool notify) override;
  void DenyComplete() override;
  void Quit() override;
  void RequestSucceed() override;
  void RequestFail(std::uint32_t reason) override;
  bool IsQuitting() const override { return (m_checkpointMissionFlags & kFlagQuitting) != 0; }
  void LoadComplete() override;
  void HasUnloaded() override;

  bool IsFailPending() const { return (m_checkpointMissionFlags & kFlagFailPending) != 0; }
  bool IsFailWaiting() const { return (m_checkpointMissionFlags & kFlagFailWaiting) != 0; }
  bool IsRestoring() const { return (m_checkpointMissionFlags & kFlagRestoring) != 0; }
  // A current checkpoint that is not open while the mission is not complete.
  virtual bool ShouldReturnOnFailure() const;
  // No current checkpoint, designer flag 0x8 or an open current checkpoint.
  virtual bool IsSafeHouseSaveAllowed() const;

  bool AddCheckpoint(Checkpoint* checkpoint);
  void RemoveCheckpoint(Checkpoint* checkpoint);
  // The checkpoint after the given one; the first for null or one not listed.
  Checkpoint* GetNextCheckpoint(Checkpoint* checkpoint) const;
  Checkpoint* GetCheckpoint() const;
  int GetNumCheckpoints() const { return static_cast<int>(m_apCheckpoint.Size()); }
  virtual void SetCheckpoint(Checkpoint* checkpoint, bool force);
  void LoadToCheckpoint(const Common::guid128_t& id);
  virtual void ReturnToLastCheckpoint();
  virtual void RestoreCheckpointPoint();
  void CheckpointLoaded(Checkpoint* checkpoint);
  void StoreQuitSavePoint();
  void StoreCheckpointSavePoint();
  // The failure popup; both choices unless designer flag 0x4 leaves one.
  void FailurePopup(bool bothChoices = true);
  void DisableActivePlayerDesignControls();
  void SetStartingMoneyBags();

  // The popups' answers.
  static void QuitOrReturnCallback(std::uint32_t choice, void* mission);
  static void QuitConfirmCallback(std::uint32_t choice, void* mission);

  std::uint32_t m_checkpointMissionFlags = 0;
  Common::guid128_t m_initialCheckpointGuid{0, 0, 0, 0};
  Common::guid128_t m_loadCheckpointGuid{0, 0, 0, 0};
  SafePtr<Framework::Base> m_pCheckpoint;
  PXD::CEventId m_checkpointReturnName;
  PXD::CEventId m_restoreCompleteEvent;
  ManagedArray<Checkpoint*> m_apCheckpoint;
  std::uint32_t m_cheatScoreEvent = 0;
  std::uint32_t m_failureStringID = 0;
  std::uint32_t m_startingMoneyBagCount = 0;
  std::uint32_t m_startingMoneyBagValue = 0;
  std::uint32_t m_numMissionMoneyBags = 0;

 private:
  void RegisterMessages();
  void OnRestoreComplete();
  void OnFadeComplete();
  void Resume();
  void DropFailWait();

  PXD::CEventId m_runningTick;
  PXD::CEventId m_fadeComplete;
  std::uint32_t m_pendingFailReason = 0;
};

// The mission manager's saved record (key 0x8ABA4DB9), big-endian: two u16
// counts, 20-byte plain records (instance id, state) and 36-byte checkpoint
// records (instance id, state, current checkpoint id).
namespace MissionRecord {
inline constexpr std::uint32_t kPersistKey = 0x8ABA4DB9;
inline constexpr std::uint32_t kHeaderSize = 4;
inline constexpr std::uint32_t kPlainSize = 20;
inline constexpr std::uint32_t kCheckpointSize = 36;
// State codes.
enum : std::uint32_t { kLocked = 0, kUnlocked = 1, kActive = 2, kComplete = 3 };
// Bytes of a record of those counts (64-bit, so it never wraps).
constexpr std::uint64_t SizeFor(std::uint64_t plain, std::uint64_t checkpoint) {
  return kHeaderSize + kPlainSize * plain + kCheckpointSize * checkpoint;
}
struct Entry {
  Common::guid128_t mission{Common::kClear};
  std::uint32_t state = 0;
  Common::guid128_t checkpoint{Common::kClear};
};
// The counts of a record, false when it is too short for them (or null).
bool ReadCounts(const void* data, std::uint64_t size, std::uint16_t& plain, std::uint16_t& checkpoint);
// Entry i of the plain records (checkpoint = false) or of the checkpoint
// records; the record must have passed ReadCounts.
Entry ReadEntry(const void* data, std::uint16_t plain, std::uint32_t i, bool checkpoint);
void WriteCounts(void* out, std::uint16_t plain, std::uint16_t checkpoint);
void WriteEntry(void* out, std::uint16_t plain, std::uint32_t i, bool checkpoint, const Entry& entry);
}  // namespace MissionRecord

// The per-level registry of missions: the active checkpoint mission, the
// player's spawn override, the five mission-wide messages and the saved
// states of every mission, restored over as many system ticks as the
// missions' streams need.
class MissionManager : public Singleton<MissionManager>, public PXD::CEventHandler, public Framework::IPersistable {
 public:
  static constexpr std::uint32_t kPersistKey = MissionRecord::kPersistKey;
  // Restore phases: reset, wait for no active mission, apply, wait for no
  // mission loading.
  enum : std::uint16_t { kPhaseReset = 0, kPhaseWait = 1, kPhaseApply = 2, kPhaseLoad = 3 };

  // A null allocator takes the default one.
  MissionManager(unsigned int capacity, KZ::Allocator::IAllocator* allocator, unsigned int category);
  ~MissionManager() override;
  MissionManager(const MissionManager&) = delete;
  MissionManager& operator=(const MissionManager&) = delete;

  void RegisterMission(Mission& mission);
  void UnRegisterMission(Mission& mission);
  // The last registered mission of that instance id, or null.
  Mission* FindMission(const Common::guid128_t& id) const;
  std::uint32_t GetNumMissions() const { return m_missionArray.Size(); }
  Mission* GetMission(std::uint32_t i) const { return i < m_missionArray.Size() ? m_missionArray[i] : nullptr; }

  void SetPlayerSpawnMatrix(const ZwMatrix* matrix);
  bool GetPlayerSpawnMatrix(ZwMatrix& out) const;
  // The override, or null when none is set.
  const ZwMatrix* GetPlayerSpawnMatrix() const { return (m_missionManagerFlags & 1u) != 0 ? &m_playerSpawnOverride : nullptr; }

  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }
  CheckpointMission* GetActiveCheckpointMission() const { return m_pCheckpointMission; }
  void SetActiveCheckpointMission(CheckpointMission* mission) { m_pCheckpointMission = mission; }
  bool IsAnyMissionLoading() const;
  std::uint32_t GetNumCheckpointMissions() const;
  // A restore spans system ticks until this is false.
  bool IsRestoring() const { return m_pRestoreBlock != nullptr; }

  void HandleEvents(PXD::CMsg& msg) override;
  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  PXD::CEventId iMsgMissionReturnToCheckpoint;
  PXD::CEventId iMsgStoryMissionSucceed;
  PXD::CEventId iMsgMissionQuit;
  PXD::CEventId iMsgMissionShowingFailurePopup;
  PXD::CEventId iMsgStoryMissionUnload;

 private:
  bool RestoreTick();
  bool RestoreMission(const Common::guid128_t& id, std::uint32_t state, const Common::guid128_t* checkpointId);
  void FreeRestoreBlock();
  static bool IsCheckpointMission(Mission* mission);

  ZwMatrix m_playerSpawnOverride{};
  KZ::Allocator::IAllocator* m_pAllocator;
  ManagedArray<Mission*> m_missionArray;
  CheckpointMission* m_pCheckpointMission = nullptr;
  // The manager's own copy of the record being restored.
  std::uint8_t* m_pRestoreBlock = nullptr;
  std::uint32_t m_restoreSize = 0;
  std::uint16_t m_iMission = 0;
  std::uint16_t m_iCheckpointMission = 0;
  std::uint16_t m_restorePhase = 0;
  std::uint16_t m_missionManagerFlags = 0;
  PXD::CEventId m_restoreEvent;
  PXD::CEventId m_systemTick;
};

}  // namespace TULM::Modules
