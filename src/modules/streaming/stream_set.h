#pragma once
// A script entity that, when triggered, makes its list of streams the
// desired content of the framework's stream set 0 and sends a message once
// the set has loaded.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/hash.h"
#include "framework/core/base.h"
#include "framework/core/event_id.h"

namespace TULM::Modules {

using TULM::Common::guid128_t;

class StreamSet : public Framework::Base {
 public:
  static constexpr std::uint32_t kClassId = TULM::Common::HashString_SDBM("StreamSet");
  static constexpr std::uint32_t kMaxStreams = 10;

  explicit StreamSet(const PXD::CAttributePacket& packet);
  ~StreamSet() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override;
  void HandleEvents(PXD::CMsg& msg) override;
  void Activate();
  void ActivateSet(std::uint32_t setIndex, guid128_t* streams, std::uint32_t count);

  // The completion bit of a set index (none from 32 on).
  static std::uint32_t SetBit(std::uint32_t setIndex) { return setIndex < 32 ? 1u << setIndex : 0u; }

  PXD::CEventId m_targetName;
  PXD::CEventId m_target;
  std::uint32_t m_completionFlags = 0;
  std::uint32_t m_nStreamRef = 0;
  guid128_t* m_aStreamRef = nullptr;

 private:
  void UnlinkSetMessages();
  // Reports the set loaded and sends the completion message.
  void Complete();

  // Inside Activate: a completion that arrives while the set is being given
  // its streams is reported once, by Activate, and the cancel of the request
  // it replaces is not this activation's.
  bool m_bActivating = false;
};

}  // namespace TULM::Modules
