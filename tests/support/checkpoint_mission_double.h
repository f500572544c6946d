#pragma once
// A checkpoint mission whose answers the test sets and which counts what
// its callers ask of it, for the tests of the player, the HUD, the phone
// and the pause screen.
#include <cstdint>

#include "modules/missions/mission_manager.h"

namespace qmtest {

class CheckpointMissionDouble : public TULM::Modules::CheckpointMission {
 public:
  bool ShouldReturnOnFailure() const override { return m_bReturnOnFailure && !IsComplete(); }
  bool IsSafeHouseSaveAllowed() const override { return m_bSafeHouseSaveAllowed; }
  bool IsComplete() const override { return m_bComplete; }
  void RequestFail(std::uint32_t reason) override {
    m_failRequest = reason;
    m_checkpointMissionFlags |= kFlagFailPending;
  }
  void ReturnToLastCheckpoint() override { ++m_returnsToLastCheckpoint; }
  void RestoreCheckpointPoint() override { ++m_checkpointRestores; }
  void SetCheckpoint(TULM::Modules::Checkpoint*, bool) override { ++m_checkpointsSet; }
  void Quit() override { ++m_quits; }
  void SetActive(bool active) {
    if (active)
      m_bmMissionFlags |= kFlagActive;
    else
      m_bmMissionFlags &= ~kFlagActive;
  }

  bool m_bReturnOnFailure = false;
  bool m_bSafeHouseSaveAllowed = true;
  bool m_bComplete = false;
  std::uint32_t m_failRequest = 0;
  int m_returnsToLastCheckpoint = 0;
  int m_checkpointRestores = 0;
  int m_checkpointsSet = 0;
  int m_quits = 0;
};

}  // namespace qmtest
