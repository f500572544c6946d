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
#include "framework/core/event_id.h"
#include "platform/allocator/allocator.h"

namespace KZ::Core::Debug {
class Channel;
}

namespace TULM::Modules {

// What the missions and checkpoints report.
KZ::Core::Debug::Channel& MissionReportChannel();

class Checkpoint;  // a placed checkpoint of a mission

enum MissionType : std::int32_t {
  MISSION_TYPE_STORY = 0,
  MISSION_TYPE_HIT = 1,
  MISSION_TYPE_FAVOR = 2,
};

// A mission. Until the mission manager runs missions it reads its placement
// and the type, designer flags and title of its section, holds what the
// HUD reads of one and counts the endings asked of it.
class Mission : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("Mission");
  // Commands of the "Mission" section read so far.
  static constexpr std::uint32_t kCmdMissionType = 0;
  static constexpr std::uint32_t kCmdDesignerFlags = 1;
  static constexpr std::uint32_t kCmdTitle = 3;
  // The designer flags are the low 26 bits of m_bmMissionFlags.
  static constexpr std::uint32_t kDesignerFlagsMask = 0x03FFFFFF;
  // Designer flags: the start matrix is valid; the mission completes without
  // a retry choice (the failure popup offers only the return); saving at a
  // safehouse is allowed during the mission.
  static constexpr std::uint32_t kFlagStartMatrixValid = 0x2;
  static constexpr std::uint32_t kFlagNoRetry = 0x4;
  static constexpr std::uint32_t kFlagSafeHouseSave = 0x8;

  Mission();
  explicit Mission(const PXD::CAttributePacket& packet);
  ~Mission() override;
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  // Text id of the mission's title.
  std::uint32_t GetTitle() const { return m_titleId; }
  MissionType GetMissionType() const { return m_missionType; }
  virtual void ConfirmComplete() { ++m_numConfirms; }
  virtual void DenyComplete() { ++m_numDenials; }
  virtual void Quit() { ++m_numQuits; }
  const ZwMatrix& GetStartMatrix() const { return m_startMatrix; }

  std::uint32_t m_titleId = 0;
  MissionType m_missionType = MISSION_TYPE_STORY;
  std::uint32_t m_bmMissionFlags = 0;
  // The money bags at the mission's start and the bags it holds in all.
  std::uint32_t m_startMoneyBagCount = 0;
  std::uint32_t m_startMoneyBagCash = 0;
  std::uint32_t m_totalMoneyBags = 0;
  int m_numConfirms = 0;
  int m_numDenials = 0;
  int m_numQuits = 0;

 protected:
  ZwMatrix m_startMatrix{};
};

// A mission of ordered checkpoints; failing and quitting are its own
// business. A placed one is the active checkpoint mission from post-spawn:
// a checkpoint's message makes it current and stores a save point of
// category 1, the return message takes the player back to it (a teleport
// restoring that save point, then the checkpoint's return message). What
// the player's respawn, phone and pause screen ask is also recorded.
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
  // The player's teleport back to a checkpoint restores its save point.
  static constexpr std::uint32_t kReturnTeleportOptions = 0x0002;
  static constexpr int kMaxCheckpoints = 8;
  // The save point categories a checkpoint stores and restores.
  static constexpr std::uint32_t kSaveMask = 1;

  CheckpointMission();
  explicit CheckpointMission(const PXD::CAttributePacket& packet);
  ~CheckpointMission() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;

  bool IsFailPending() const { return m_bFailPending || (m_checkpointMissionFlags & kFlagFailPending) != 0; }
  bool IsFailWaiting() const { return (m_checkpointMissionFlags & kFlagFailWaiting) != 0; }
  bool IsRestoring() const { return (m_checkpointMissionFlags & kFlagRestoring) != 0; }
  bool IsQuitting() const { return (m_checkpointMissionFlags & kFlagQuitting) != 0; }

  // Whether the player's death sends him back: a current checkpoint that is
  // not open while the mission is not complete (or what was set).
  bool ShouldReturnOnFailure() const;
  void RequestFail(std::uint32_t reasonHash) {
    m_failRequest = reasonHash;
    m_bFailPending = true;
  }
  // Back to the current checkpoint: the teleport there restores its save
  // point. Counted.
  void ReturnToLastCheckpoint();

  // The ordered checkpoints.
  bool AddCheckpoint(Checkpoint* checkpoint);
  void RemoveCheckpoint(Checkpoint* checkpoint);
  // The checkpoint after the given one; the first for null or one not listed.
  Checkpoint* GetNextCheckpoint(Checkpoint* checkpoint) const;
  Checkpoint* GetCheckpoint() const;
  int GetNumCheckpoints() const { return m_numCheckpoints; }
  // Makes the checkpoint current (only forwards unless forced). Counted.
  void SetCheckpoint(Checkpoint* checkpoint, bool force);
  // The current checkpoint's content is in: its save point, then its message.
  void CheckpointLoaded(Checkpoint* checkpoint);
  void StoreCheckpointSavePoint();
  // Restores the top save point for the current checkpoint. Counted.
  void RestoreCheckpointPoint();

  // Whether the player may save in a safehouse while this mission runs.
  bool IsSafeHouseSaveAllowed() const;
  // Active and complete are what was set (or the post-spawn's activation).
  bool IsActive() const { return m_bActive; }
  bool IsComplete() const { return m_bComplete; }
  void Quit() override { ++m_quits; }

  bool m_bReturnOnFailure = false;
  bool m_bSafeHouseSaveAllowed = true;
  bool m_bActive = false;
  bool m_bComplete = false;
  int m_quits = 0;
  std::uint32_t m_failRequest = 0;
  int m_returnsToLastCheckpoint = 0;
  int m_checkpointsSet = 0;
  int m_checkpointRestores = 0;

  std::uint32_t m_checkpointMissionFlags = 0;
  Common::guid128_t m_initialCheckpointGuid{0, 0, 0, 0};
  SafePtr<Framework::Base> m_pCheckpoint;
  PXD::CEventId m_checkpointReturnName;
  PXD::CEventId m_restoreCompleteEvent;
  std::uint32_t m_cheatScoreEvent = 0;
  std::uint32_t m_failureStringID = 0;
  std::uint32_t m_numMissionMoneyBags = 0;

 protected:
  bool m_bFailPending = false;

 private:
  void RegisterRestoreComplete();
  void OnRestoreComplete();

  Checkpoint* m_apCheckpoint[kMaxCheckpoints] = {};
  int m_numCheckpoints = 0;
  PXD::CEventId m_postSpawn;
};

class MissionManager : public Singleton<MissionManager> {
 public:
  MissionManager(unsigned int, KZ::Allocator::IAllocator*, unsigned int) {}
  ~MissionManager() override = default;

  // The active checkpoint mission, or null. No mission starts yet: the
  // running one is whatever was set.
  CheckpointMission* GetActiveCheckpointMission() const { return m_pActiveCheckpointMission; }
  void SetActiveCheckpointMission(CheckpointMission* mission) { m_pActiveCheckpointMission = mission; }
  // Where a mission wants the player to start, or null (none set).
  const ZwMatrix* GetPlayerSpawnMatrix() const { return m_pPlayerSpawnMatrix; }
  void SetPlayerSpawnMatrix(const ZwMatrix* matrix) { m_pPlayerSpawnMatrix = matrix; }
  // The mission of the id, or null. Missions are not placed yet: a few can be
  // registered under their ids (a full table refuses, a second registration
  // of an id replaces the first).
  Mission* FindMission(const Common::guid128_t& id) const {
    for (const Entry& e : m_missions)
      if (e.mission != nullptr && e.id == id) return e.mission;
    return nullptr;
  }
  bool RegisterMission(const Common::guid128_t& id, Mission* mission) {
    for (Entry& e : m_missions) {
      if (e.mission != nullptr && e.id == id) {
        e.mission = mission;
        return true;
      }
    }
    for (Entry& e : m_missions) {
      if (e.mission == nullptr) {
        e = {id, mission};
        return true;
      }
    }
    return false;
  }
  void UnregisterMission(const Mission* mission) {
    for (Entry& e : m_missions)
      if (e.mission == mission) e.mission = nullptr;
  }
  // No mission loads yet.
  bool IsAnyMissionLoading() const { return false; }

 private:
  struct Entry {
    Common::guid128_t id{Common::kClear};
    Mission* mission = nullptr;
  };
  CheckpointMission* m_pActiveCheckpointMission = nullptr;
  const ZwMatrix* m_pPlayerSpawnMatrix = nullptr;
  Entry m_missions[16];
};

}  // namespace TULM::Modules
