#pragma once
// A placed sequence of up to five melee attack codes and the pause between
// them, chosen by a combat behaviour profile for the melee machines.
#include <array>
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "framework/core/attribute_handler.h"

namespace TULM::Modules {

class MeleePattern : public PXD::CAttributeHandler, public SafeObj {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("MeleePattern");
  static constexpr std::size_t kNumAttacks = 5;
  static constexpr std::uint32_t kCmdWaitBetweenAttacks = 5;

  explicit MeleePattern(const PXD::CAttributePacket& packet);
  ~MeleePattern() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);

  void HandleAttributes(const PXD::CAttributePacket& packet) override;

  // 0 = none; the codes belong to the melee machines.
  std::array<std::uint32_t, kNumAttacks> m_attackArray{};
  float m_waitBetweenAttacksTime = 0.1f;
};

}  // namespace TULM::Modules
