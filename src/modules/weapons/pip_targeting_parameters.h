#pragma once
// A placed set of pressure points for the pip: margins around the bones, the
// point used while the pip is on none, and up to eight named points. The
// object owns the bone names its points refer to.
#include <cstdint>

#include "foundation/hash.h"
#include "foundation/safe_ptr.h"
#include "foundation/string.h"
#include "framework/core/attribute_handler.h"
#include "framework/core/entity.h"
#include "modules/weapons/targeting_manager.h"

namespace TULM::Modules {

class PipTargetingParameters : public PXD::CAttributeHandler, public SafeObj {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("PipTargetingParameters");
  static_assert(kClassId == 0x66DD2D04u);
  // Commands: margins, the initial point, then nine a pressure point.
  static constexpr std::uint32_t kCmdFirstPoint = 7;
  static constexpr std::uint32_t kCmdsPerPoint = 9;
  static constexpr std::uint32_t kLastCmd = 78;

  PipTargetingParameters();
  // Recorded with the simulation manager under the packet's instance id, so
  // that the characters naming it find it.
  explicit PipTargetingParameters(const PXD::CAttributePacket& packet);
  ~PipTargetingParameters() override = default;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet);
  void HandleAttributes(const PXD::CAttributePacket& packet) override;

  PipConfigParameters m_params;
  String m_boneNameStrings[PipConfigParameters::kMaxPips];
};

}  // namespace TULM::Modules
