/*
 * Runs small jobs that are started and completed by messages named in their placed data. A begin
 * message makes a favour the active one, builds its localized texts and shows a notice; a
 * completed message schedules the card, pays the rewards and clears the active favour. The manager
 * singleton holds that one active favour and hands its cached texts to readers, which get an empty
 * string when there is none. Texts are built on activation, so they mean nothing before it.
 */
#pragma once
// Favours: small side jobs that pay cash and respect, and the one active
// favour the pause screen shows.
#include <cstdint>

#include "foundation/safe_ptr.h"
#include "foundation/singleton.h"
#include "foundation/string.h"
#include "modules/missions/mission_manager.h"

namespace TULM::Modules {

class Player;

class FavorMission : public Mission {
 public:
  static constexpr std::uint32_t kSectionId = Common::HashString_SDBM("FavorMission");
  // These numbers are matched against the command ids stored in placed data, so changing one makes
  // existing data load into the wrong field.
  enum : std::uint32_t {
    kCmdTitle = 0,
    kCmdDescription = 1,
    kCmdGiverName = 2,
    kCmdRewardCash = 3,
    kCmdRewardRespect = 4,
    kCmdBegin = 5,
    kCmdCompleted = 6,
    kCmdCompleteAccepted = 7,
    kCmdCompleteDenied = 8,
  };
  static constexpr std::uint32_t kRewardText = 0x68F3B087;
  static constexpr std::uint32_t kCompleteText = 0x684D0FE0;
  static constexpr std::uint32_t kRespectScore = 0x2EE9CB06;
  static constexpr std::uint32_t kFavorScoreEvent = 0xDC9C345A;

  explicit FavorMission(const PXD::CAttributePacket& packet);
  ~FavorMission() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // Only marks the success as awaiting confirmation: the rewards confirm it.
  void RequestSucceed() override { m_bmMissionFlags |= kFlagSucceedAwaitingConfirm; }

  void Activate();
  void Deactivate();
  void LocalizeText();
  void DisplayFavorStarted();
  void DisplayFavorComplete();
  void GiveRewards();
  // Static because the player does not depend on the favour; the result can be null and
  // GiveRewards tests for that.
  static Player* GetPlayer();

  std::uint32_t m_uHashID_Title = 0;
  std::uint32_t m_uHashID_Description = 0;
  std::uint32_t m_uHashID_GiverName = 0;
  // Stored unsigned as loaded; cash is clamped to the signed 32-bit range only when shown on the
  // card or paid.
  std::uint32_t m_uRewardCash = 0;
  std::uint32_t m_uRewardRespect = 0;
  // Caches filled by LocalizeText from the hashes above; the reward line is built from the cash
  // and respect values.
  String m_sTitle, m_sDescription, m_sGiverName;
  String m_sPendingReward;
  PXD::CEventId m_msgBegin;
  PXD::CEventId m_msgCompleted;
  PXD::CEventId m_msgCompleteAccepted;
  PXD::CEventId m_msgCompleteDenied;
  PXD::CEventId m_msgAudioGiven;
  PXD::CEventId m_msgAudioSuccess;
};

class FavorMissionManager : public Singleton<FavorMissionManager> {
 public:
  FavorMissionManager() = default;
  ~FavorMissionManager() override = default;
  FavorMissionManager(const FavorMissionManager&) = delete;
  FavorMissionManager& operator=(const FavorMissionManager&) = delete;

  // Replaces whichever favour was active without telling it, and keeps the from-save mark as it
  // was.
  void SetActiveMission(FavorMission* mission) { m_pActiveMission = mission; }
  FavorMission* GetActiveMission() const { return m_pActiveMission.Get(); }
  bool IsAnyMissionActive() const { return m_pActiveMission.Get() != nullptr; }
  // Clears the active favour whatever favour is given, and the from-save mark.
  void ClearActiveMission(FavorMission*) {
    m_pActiveMission = nullptr;
    m_bFavorFromSave = false;
  }
  const String& GetTitle() const;
  const String& GetDescription() const;
  const String& GetGiverName() const;
  const String& GetPendingReward() const;

  // Nonzero suppresses the start notice. It must be set before the favour activates, and clearing
  // the active favour resets it.
  std::uint8_t m_bFavorFromSave = 0;
  SafePtr<FavorMission> m_pActiveMission;
};

}  // namespace TULM::Modules
