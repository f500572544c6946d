/*
 * Reads pip settings out of an attribute packet into a parameter block that targets can point at.
 * The constructor records the object, and HandleAttributes later fills the numbers and the bone
 * names, then derives the name pointers and the point count from them.
 */
#include "modules/weapons/pip_targeting_parameters.h"

#include "framework/core/attribute_packet.h"

namespace TULM::Modules {

PipTargetingParameters::PipTargetingParameters() {
  m_params.horizontalMargin = m_params.verticalMargin = 0.0f;
  m_params.numPips = 0;
  m_params.initialPressurePoint = PressurePoint{};
  for (PressurePoint& p : m_params.pressurePoints) p = PressurePoint{};
}

PipTargetingParameters::PipTargetingParameters(const PXD::CAttributePacket& packet) : PipTargetingParameters() {
  // Without an entity records object the parameters exist but are not recorded.
  if (PXD::IEntityRecords* records = GetEntityRecords()) records->AddStreamedEntityRecord(&packet, this);
}

PXD::CAttributeHandler* PipTargetingParameters::MakeNew(const PXD::CAttributePacket& packet) {
  return new PipTargetingParameters(packet);
}

void PipTargetingParameters::HandleAttributes(const PXD::CAttributePacket& packet) {
  PXD::CAttributeHandler::HandleAttributes(packet);
  PressurePoint& initial = m_params.initialPressurePoint;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id > kLastCmd) continue;
    switch (id) {
      case 0: m_params.horizontalMargin = it->GetAs_f32(); continue;
      case 1: m_params.verticalMargin = it->GetAs_f32(); continue;
      case 2: initial.gravityWellRadius = it->GetAs_f32(); continue;
      case 3: initial.gravity = it->GetAs_f32(); continue;
      case 4: initial.moveSpeed = it->GetAs_f32(); continue;
      case 5: initial.priority = it->GetAs_u32(); continue;
      case 6: initial.flags = it->GetAs_u32(); continue;
      default: break;
    }
    // Ids from 7 on encode point and field: id 26 gives 19, so point 19 / 9 = 2 and field 19 % 9 =
    // 1, its snap radius. The last id, 78, is field 8 of point 7.
    const std::uint32_t k = (id - kCmdFirstPoint) / kCmdsPerPoint;
    if (k >= PipConfigParameters::kMaxPips) continue;
    PressurePoint& p = m_params.pressurePoints[k];
    switch ((id - kCmdFirstPoint) % kCmdsPerPoint) {
      case 0: m_boneNameStrings[k] = it->GetAs_char_ptr(); break;
      case 1: p.snapRadius = it->GetAs_f32(); break;
      case 2: p.gravityWellRadius = it->GetAs_f32(); break;
      case 3: p.gravity = it->GetAs_f32(); break;
      case 4: p.moveSpeed = it->GetAs_f32(); break;
      case 5: p.priority = it->GetAs_u32(); break;
      case 6: p.postSnapTimeout = it->GetAs_u32(); break;
      case 7: p.flags = it->GetAs_u32(); break;
      case 8: p.boneType = it->GetAs_u32(); break;
      default: break;
    }
  }
  // The pointers are set after all commands, since assigning a string can move its characters. The
  // count stops at the first unnamed point: names at 0, 1 and 3 give 2.
  std::uint32_t named = 0;
  bool gap = false;
  for (std::uint32_t k = 0; k < PipConfigParameters::kMaxPips; ++k) {
    const bool has = !m_boneNameStrings[k].empty();
    m_params.pressurePoints[k].boneName = has ? m_boneNameStrings[k].c_str() : nullptr;
    if (!has) gap = true;
    else if (!gap) ++named;
  }
  m_params.numPips = named;
}

}  // namespace TULM::Modules
