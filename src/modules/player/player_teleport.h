#pragma once
// Moving the player to another place takes many frames: the screen goes
// black, the streams around the destination load, the navigation graph is
// rebuilt and control comes back only once everything is in. The player's
// teleport queue holds up to three requests and runs the head one as a small
// machine of ten steps, once per player tick.
#include <cstdint>

#include "engine/core/matrix.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class Player;

// Option bits of a teleport request.
namespace TeleportOptions {
enum : std::uint32_t {
  kFullReset = 0x0001,           // re-initialise the player and its health
  kRestoreCheckpoint = 0x0002,   // restore the active checkpoint mission's checkpoint
  kConcealItem = 0x0004,         // conceal the active item
  kNoFade = 0x0008,              // no fade, no fade timer, no panorama switching
  kPurgeWorldGraph = 0x0020,     // purge the navigation world graph at once
  kNextCheckpoint = 0x0040,      // with kRestoreCheckpoint: advance a checkpoint first
  kBringCrew = 0x0080,           // the hired crew comes along
  kClean = 0x0100,               // forget scheduled events and the world graph
  kCompletionMessage = 0x0200,   // send the given message on completion
  kLongCastWhileQueued = 0x0400, // character flag 0x40000 while queued
  kStartChallengeTimer = 0x0800, // start the challenge timer when control returns
};
// Masks that apply when the options have any of their bits.
inline constexpr std::uint32_t kMaskStopVoiceOver = 0x0003;
inline constexpr std::uint32_t kMaskObjectivePopup = 0x0861;
inline constexpr std::uint32_t kMaskRestoreControl = 0x0042;
inline constexpr std::uint32_t kMaskPlayerRestored = 0x0041;
}  // namespace TeleportOptions

struct TeleportRequest {
  // Steps 0 to 8 run; 9 is finished.
  enum : std::uint16_t {
    kStart = 0,
    kMove = 1,
    kWaitCleanStreams = 2,
    kCheckpoint = 3,
    kWaitMissions = 4,
    kWaitStreams = 5,
    kRestoreWorld = 6,
    kSettle = 7,
    kControlBack = 8,
    kFinished = 9,
  };

  std::uint16_t m_teleportState = kFinished;
  std::uint16_t m_teleportOptions = 0;
  float m_fTeleportTimer = 0.0f;  // seconds before the next step (a fade)
  ZwMatrix m_teleportDestination;
  PXD::CEventId m_completionMsg;
  bool m_needToClearMessagesNextFrame = false;
  std::uint16_t m_idleFrameCount = 0;
  float m_worldgraphWaitTimeout = 0.0f;
};

class PlayerTeleport {
 public:
  static constexpr int kMaxRequests = 3;
  // Idle frames counted in the settle step before control comes back on the next.
  static constexpr std::uint16_t kSettleIdleFrames = 4;
  // Seconds the settle step waits for busy streams at most.
  static constexpr float kWorldWaitTimeout = 13.0f;
  static constexpr float kFadeSeconds = 1.0f;

  PlayerTeleport();
  ~PlayerTeleport();
  PlayerTeleport(const PlayerTeleport&) = delete;
  PlayerTeleport& operator=(const PlayerTeleport&) = delete;

  // Queues a request (ignored while player flag 10 is set or when three are
  // pending).
  void Teleport(Player* pPlayer, const ZwMatrix& destination, std::uint32_t options, PXD::CEventId* pCompletionMsg);
  // Runs the head request; true while requests were pending at the call.
  bool Update(Player* pPlayer);
  bool IsDoneWaitingForZones() const;

  int GetNumRequests() const { return m_nRequest; }
  // The head request, or null when none is pending.
  const TeleportRequest* GetHeadRequest() const { return m_nRequest != 0 ? &m_arrRequest[m_iRequest] : nullptr; }

 private:
  // True while the request is not finished.
  bool Update(TeleportRequest& request, Player& player);
  void Move(TeleportRequest& request, Player& player);
  bool SettleFrame(TeleportRequest& request);

  TeleportRequest m_arrRequest[kMaxRequests];
  std::uint8_t m_iRequest = 0;
  std::uint8_t m_iRequestLimit = 0;
  std::uint8_t m_nRequest = 0;
  // NPC thinking was stopped by a move and not yet restarted.
  bool m_npcThinkingStopped = false;
  PXD::CEventId m_disablePano;
  PXD::CEventId m_enablePano;
  PXD::CEventId m_playerReset;
  PXD::CEventId m_doneWithStreams;
  PXD::CEventId m_controlEnabled;
};

}  // namespace TULM::Modules
