#pragma once
// A placed behaviour that plays a named shock profile on port 0 whenever its
// trigger message arrives.
#include <cstdint>

#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

class PlayShockProfile : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = 0x20615BFB;  // "PlayShockProfile"

  explicit PlayShockProfile(const PXD::CAttributePacket& packet);
  ~PlayShockProfile() override;
  PlayShockProfile(const PlayShockProfile&) = delete;
  PlayShockProfile& operator=(const PlayShockProfile&) = delete;

  // The class factory function.
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  // Command 0 names the trigger message (linked in place of the previous
  // one), command 1 the profile.
  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  void HandleEvents(PXD::CMsg& msg) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;

  const char* GetShockName() const { return m_shockName; }
  std::uint32_t GetShockHash() const { return m_shockHash; }
  const PXD::CEventId& GetTargetName() const { return m_targetName; }

 private:
  void SetShockName(const char* name);

  PXD::CEventId m_targetName;
  char* m_shockName = nullptr;  // owned copy, from the entity allocator
  std::uint32_t m_shockHash = 0;
};

}  // namespace TULM::Modules
