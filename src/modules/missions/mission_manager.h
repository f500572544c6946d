#pragma once
// Registry of missions and the active checkpoint mission; none is placed yet.
#include <cstdint>

#include "engine/core/matrix.h"
#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class Checkpoint;  // a placed checkpoint of a mission

// A mission of checkpoints; failing and quitting are its own business. Until
// missions run, it records what the player's respawn and teleport ask of it.
class CheckpointMission {
 public:
  virtual ~CheckpointMission() = default;
  bool IsFailPending() const { return m_bFailPending; }
  virtual bool IsQuitting() const { return false; }

  // Whether the player's death sends him back (fail or last checkpoint).
  bool ShouldReturnOnFailure() const { return m_bReturnOnFailure; }
  void RequestFail(std::uint32_t reasonHash) {
    m_failRequest = reasonHash;
    m_bFailPending = true;
  }
  void ReturnToLastCheckpoint() { ++m_returnsToLastCheckpoint; }
  // The checkpoint after the given one (after the current one for null);
  // no checkpoint is placed yet.
  Checkpoint* GetNextCheckpoint(Checkpoint*) const { return nullptr; }
  void SetCheckpoint(Checkpoint* checkpoint, bool) {
    m_pCheckpoint = checkpoint;
    ++m_checkpointsSet;
  }
  void RestoreCheckpointPoint() { ++m_checkpointRestores; }
  // Whether the player may save in a safehouse while this mission runs.
  bool IsSafeHouseSaveAllowed() const { return m_bSafeHouseSaveAllowed; }
  // No mission runs yet: active and complete are what was set; quitting is recorded.
  bool IsActive() const { return m_bActive; }
  bool IsComplete() const { return m_bComplete; }
  void Quit() { ++m_quits; }

  bool m_bReturnOnFailure = false;
  bool m_bSafeHouseSaveAllowed = true;
  bool m_bActive = false;
  bool m_bComplete = false;
  std::uint32_t m_bmMissionFlags = 0;
  int m_quits = 0;
  std::uint32_t m_failRequest = 0;
  int m_returnsToLastCheckpoint = 0;
  int m_checkpointsSet = 0;
  int m_checkpointRestores = 0;
  Checkpoint* m_pCheckpoint = nullptr;

 protected:
  bool m_bFailPending = false;
};

enum MissionType : std::int32_t {
  MISSION_TYPE_STORY = 0,
  MISSION_TYPE_HIT = 1,
  MISSION_TYPE_FAVOR = 2,
};

// A mission; none is placed yet, so it holds what the HUD reads of one and
// counts the endings asked of it.
class Mission {
 public:
  // Bit of m_bmMissionFlags: the mission completes without a retry choice.
  static constexpr std::uint32_t kFlagNoRetry = 0x4;
  virtual ~Mission() = default;
  // Text id of the mission's title.
  std::uint32_t GetTitle() const { return m_titleId; }
  MissionType GetMissionType() const { return m_missionType; }
  virtual void ConfirmComplete() { ++m_numConfirms; }
  virtual void DenyComplete() { ++m_numDenials; }
  virtual void Quit() { ++m_numQuits; }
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
