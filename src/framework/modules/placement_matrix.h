#pragma once
// Reading the placement of a placed object: the matrix its system-command
// section carries as command 1.
#include "engine/core/matrix.h"
#include "framework/core/attribute_packet.h"
#include "foundation/math/quaternion.h"
#include "framework/core/entity.h"

namespace TULM::Framework::Modules {

// The placement matrix of the packet's system-command section, as authored or
// orthonormalised (the last one when repeated). False, with out unchanged,
// when there is none.
inline bool ReadPlacementMatrix(const PXD::CAttributePacket& packet, ZwMatrix& out, bool orthonormalised = false) {
  bool found = false;
  for (PXD::CAttributeCommandIterator it(packet, Entity::kSystemCommandsClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != 1) continue;
    if (orthonormalised) {
      it->GetMatrix_Orthonormalized(out);
    } else {
      it->GetCommandData(out);
    }
    found = true;
  }
  return found;
}

// The orthonormalised placement as a position and a rotation quaternion.
// False, with both unchanged, when there is none.
inline bool ReadPlacementPose(const PXD::CAttributePacket& packet, ZwV3d& position, float (&rotation)[4]) {
  ZwMatrix placement;
  if (!ReadPlacementMatrix(packet, placement, true)) return false;
  const float m[4][4] = {{placement.right.x, placement.right.y, placement.right.z, 0.0f},
                         {placement.up.x, placement.up.y, placement.up.z, 0.0f},
                         {placement.at.x, placement.at.y, placement.at.z, 0.0f},
                         {0.0f, 0.0f, 0.0f, 1.0f}};
  Quat_BuildFromMatrix44(m, rotation);
  position = placement.pos;
  return true;
}

}  // namespace TULM::Framework::Modules
