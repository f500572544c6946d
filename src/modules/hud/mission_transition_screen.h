#pragma once
// A placed entity that puts a mission's intro card or completion card on the
// major accomplishment screen. An intro schedules its card on the input
// message; a completion samples the player's rewards on its first input and
// schedules the card with the gains (and a continue-or-retry choice) on the
// second. Once the screen has worked off its queue the entity confirms, or
// denies and quits, its mission and sends its output message.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/string.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "modules/hud/major_accomplishment_screen.h"

struct ZwTexture;

namespace TULM::Modules {

class Mission;

class MissionTransitionScreen : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("MissionTransitionScreen");
  enum Command : std::uint32_t {
    kInputMessage = 0,
    kOutputMessage = 1,
    kMissionGuid = 2,
    kBackgroundTexture = 3,
    kDescriptionText = 4,
    kImageTextA = 5,
    kImageTextB = 6,
    kScreenKind = 7,
    kStayBlack = 8,
  };
  // Bits of m_transitionScreenFlags.
  static constexpr std::uint32_t kFlagFirstSampleTaken = 0x8;
  static constexpr std::uint32_t kFlagIntro = 0x200;
  static constexpr std::uint32_t kFlagStayBlack = 0x20000;
  static constexpr std::uint32_t kFlagIntroSubtitle = 0x40000;
  static constexpr std::uint32_t kFlagContinueChosen = 0x80000;
  static constexpr std::uint32_t kFlagRetryChosen = 0x100000;
  static constexpr std::uint32_t kStayBlackShift = 17;
  // Text hashes.
  static constexpr std::uint32_t kIntroSubtitleText = 0xF136F2CF;
  static constexpr std::uint32_t kCompleteTitleText = 0x59E9658E;
  static constexpr std::uint32_t kAcceptText = 0x3EF28CEF;
  static constexpr std::uint32_t kRetryText = 0x3C0609A3;
  static constexpr std::uint32_t kConfirmText = 0x7B94D724;
  // Score ids of the money bags found and the cash they held.
  static constexpr std::uint32_t kMoneyBagScore = 0x93CDF5E0;
  static constexpr std::uint32_t kMoneyBagCashScore = 0x4E1862F5;

  explicit MissionTransitionScreen(const PXD::CAttributePacket& packet);
  ~MissionTransitionScreen() override;
  MissionTransitionScreen(const MissionTransitionScreen&) = delete;
  MissionTransitionScreen& operator=(const MissionTransitionScreen&) = delete;

  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;

  // The choice callback of the completion card.
  static void AccomplishmentScreenCB(void* self, bool chooseContinue);
  void GatherMoneyBagInfo(MoneyBagRewardInfo& out) const;
  ZwTexture* GetBackgroundTexture() const;
  std::uint32_t GetMissionTitleHash();
  // False once the entity has given up on a missing mission.
  bool IsSpent() const { return m_bSpent; }

  PXD::CEventId m_InputEvent;
  PXD::CEventId m_OutputEvent;
  std::uint32_t m_transitionScreenFlags = 0;
  std::uint32_t m_iDescriptionTextHash = 0;
  std::uint32_t m_iImageDescriptionTextHashA = 0;
  std::uint32_t m_iImageDescriptionTextHashB = 0;
  String m_strDescriptionText, m_strImageTextA, m_strImageTextB, m_strMissionTitle, m_strMissionTitleSubText,
      m_strBackgroundTextureName;
  Common::guid128_t m_missionGuid{Common::kClear};
  PlayerRewardCache m_PlayerSnapshot;

 private:
  Mission* FindMission() const;
  void OnInput();
  void OnQueueDone();
  void GiveUp();

  PXD::CEventId m_iMsgMissionCompleteTransition;
  bool m_bSpent = false;
};

}  // namespace TULM::Modules
