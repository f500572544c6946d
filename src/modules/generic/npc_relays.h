/*
 * Declares three kinds of object that are configured first and triggered later. HandleAttributes
 * turns the command numbers of each class's enum into field values and linked message ids, and the
 * message handling then works from those fields alone. Entities are held as GUIDs, not pointers,
 * so they need not exist while the attributes are read.
 */
#pragma once
// Placed objects that act on characters and cars when their message
// arrives: an action request for NPCs, a new guard point or object for a
// combat NPC, and a switch of a character's or car's invulnerability.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"
#include "framework/modules/logic/message_relay.h"
#include "modules/npc/npc_action_request.h"

namespace TULM::Modules {

class NPCActionMessageRelay : public Framework::Modules::MessageRelayBase {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("NPCActionMessageRelay");
  // These numbers pick the case in HandleAttributes and must agree with the packets sent, so
  // existing values must not be renumbered.
  enum : std::uint32_t {
    kCmdInputMessage = 0,
    kCmdAction = 1,
    kCmdActionTimer = 2,
    kCmdGroupName = 3,
    kCmdTarget = 4,
    kCmdDataEntity = 5,
  };

  explicit NPCActionMessageRelay(const PXD::CAttributePacket& packet);
  ~NPCActionMessageRelay() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  Framework::IMsgData* BuildDataMessage() override;
  // Whether an action needs a receiver (the combat ones).
  static bool NeedsReceiver(eNPCActionMessages action);

  // Copied unchanged into the request's m_fTimer, the -1 default included.
  float m_fActionTimer = -1.0f;
  eNPCActionMessages m_eAction = eNPCActionMessages_FLEE;
};

class NPCChangeGuardObject : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("NPCChangeGuardObject");
  enum : std::uint32_t { kCmdTargetName = 0, kCmdSoftTether = 1, kCmdCombatNPC = 2, kCmdGuardObject = 3, kCmdRadius = 4 };
  // A radius that keeps the NPC's guard range.
  static constexpr float kKeepRange = -1.0f;

  explicit NPCChangeGuardObject(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~NPCChangeGuardObject() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void ChangeGuard();

  // The message that triggers ChangeGuard, not the name of an entity.
  PXD::CEventId m_targetName;
  bool m_bHardTether = true;
  Common::guid128_t m_CombatNPCGUID{0, 0, 0, 0};
  // Optional: while it is clear, the tether gets no guard entity, only the point in m_pos.
  Common::guid128_t m_guardObjectGUID{0, 0, 0, 0};
  ZwV3d m_pos{0.0f, 0.0f, 0.0f};
  // A squared range or the unsquared marker kKeepRange, so test for the marker before using it as
  // a range.
  float m_fRadiusSqred = kKeepRange;
};

class SetInvulnerability : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("SetInvulnerability");
  enum : std::uint32_t { kCmdTarget = 0, kCmdInvulnerable = 1, kCmdVulnerable = 2 };

  explicit SetInvulnerability(const PXD::CAttributePacket& packet) : Base(packet) {}
  ~SetInvulnerability() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  // Writes the flag on whatever m_targetGUID finds at the time of the call. Nothing is remembered
  // for a target that appears later.
  void Apply(bool invulnerable);

  Common::guid128_t m_targetGUID{0, 0, 0, 0};
  PXD::CEventId m_invulnerable;
  PXD::CEventId m_vulnerable;
};

}  // namespace TULM::Modules
