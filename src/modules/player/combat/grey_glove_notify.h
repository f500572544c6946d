#pragma once
// A placed object that reacts to one kind of the player's combat moves (a
// grab from the front or behind, a combo, a blocked punch, a crouch, a slam,
// a throw and so on), optionally only when the move concerns one NPC: it
// listens to the twenty combat messages the player sends while any such
// object exists, and sends its own message when its move happens.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class NPC;

enum GreyGloveNotifyFlags : std::uint32_t {
  GREYGLOVENOTIFY_FLAG_ISACTIVE = 1,
};

class GreyGloveNotify : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("GreyGloveNotify");
  static constexpr int kNumMoves = 20;
  // Commands of its section.
  enum : std::uint32_t {
    kCmdActivateEvent = 0,
    kCmdDeactivateEvent = 1,
    kCmdTargetNPC = 2,
    kCmdOutputEvent = 3,
    kCmdFlags = 4,
    kCmdMoveType = 5,
  };
  // The combat messages in move-type order (move type n is entry n - 1).
  static constexpr const char* kMoveMessages[kNumMoves] = {
      "iMsgGrabbedFront",        "iMsgGrabbedBack",           "iMsgQuickAttackCombo",      "iMsgBlockedPunchCombo",
      "iMsgCrouched",            "iMsgUnCrouched",            "iMsgGrabbedPulledUp",       "iMsgCornerShot",
      "iMsgSingleQuickAttack",   "iMsgSinglePowerAttack",     "iMsgWallSlam",              "iMsgTableSlam",
      "iMsgSingleGrabQuickAttack", "iMsgSingleGrabPowerAttack", "iMsgGrabWalkEvent",       "iMsgThrowLeftRightEvent",
      "iMsgGrabReleased",        "iMsgThrowIntoStumbleEvent", "iMsgGrabStrangledToDeath",  "iMsgLeanOverLedge"};
  // Whether a move type counts only on the target NPC.
  static bool MoveNeedsTarget(std::uint32_t moveType);

  explicit GreyGloveNotify(const PXD::CAttributePacket& packet);
  ~GreyGloveNotify() override;
  GreyGloveNotify(const GreyGloveNotify&) = delete;
  GreyGloveNotify& operator=(const GreyGloveNotify&) = delete;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  static int GetNumActiveNotifies() { return m_numActiveNotifies; }

  std::uint32_t m_flags = 0;
  PXD::CEventId m_moveEvents[kNumMoves];
  std::uint8_t m_requiresTarget = 1;
  PXD::CEventId m_activateEvent;
  PXD::CEventId m_deactivateEvent;
  std::uint32_t m_moveType = 0;
  SafePtr<NPC> m_pTargetNPC;
  Common::guid128_t m_targetNPCGuid{0, 0, 0, 0};
  PXD::CEventId m_outputEvent;

 private:
  void LinkMoves();
  void UnlinkMoves();
  void HandleMove(int index, PXD::CMsg& msg);

  PXD::CEventId m_postSpawn;
  static inline int m_numActiveNotifies = 0;
};

}  // namespace TULM::Modules
