#pragma once
// The perception base every NPC's senses derive from: the deaf, blind and
// functionally blind switches and the attribute that sets the first two.
// The senses themselves are the implementation's.
#include <cstdint>

#include "engine/core/vector.h"
#include "foundation/hash.h"
#include "framework/core/event_handler.h"

namespace PXD {
class CAttributePacket;
}

namespace TULM::Framework {
class Entity;
}

namespace TULM::Modules {

class IPerception : public PXD::CEventHandler {
 public:
  static constexpr std::uint32_t kInterfaceId = Common::HashString_SDBM("IPerception");
  // The attribute section (the interface's id) and its command.
  static constexpr std::uint32_t kCmdPerceptionFlags = 0;
  enum : std::uint32_t { kDeaf = 0x1, kBlind = 0x2, kFunctionallyBlind = 0x4 };
  enum Zone : std::int32_t { NONE = 0, VISION = 1, PERIPHERAL = 2, AUTODETECT = 3 };

  IPerception() = default;
  ~IPerception() override = default;

  virtual bool CanReach(const ZwV3d& position) = 0;
  virtual bool CanReach(Framework::Entity* entity) = 0;
  virtual bool CanSee(const ZwV3d& position, bool flag, const ZwV3d* from) = 0;
  virtual bool CanSee(Framework::Entity* entity, bool flag, const ZwV3d* from) = 0;
  virtual bool CanObserve(Framework::Entity* entity, bool flag, const ZwV3d* from, Zone& zone) = 0;
  virtual bool ProximityCheck(const ZwV3d& position) = 0;
  // Command 0 of the section, when present: blind from bit 0x2, then deaf
  // from bit 0x1, through the switches below so that overrides run.
  virtual void HandlePerceptionAttributes(const PXD::CAttributePacket& packet);
  virtual void SetDeaf(bool on);
  virtual void SetBlind(bool on);
  virtual void SetFunctionalBlind(bool on);
  virtual float GetPerceptionTimeSecs() = 0;

  bool IsDeaf() const { return (m_perceptionFlags & kDeaf) != 0; }
  bool IsBlind() const { return (m_perceptionFlags & kBlind) != 0; }
  bool IsFunctionallyBlind() const { return (m_perceptionFlags & kFunctionallyBlind) != 0; }

  std::uint32_t m_perceptionFlags = 0;

 private:
  void Switch(std::uint32_t bit, bool on) { m_perceptionFlags = on ? (m_perceptionFlags | bit) : (m_perceptionFlags & ~bit); }
};

}  // namespace TULM::Modules
