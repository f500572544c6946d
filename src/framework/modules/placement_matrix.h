#pragma once
// Reading the placement of a placed object: the matrix its system-command
// section carries as command 1.
#include "engine/core/matrix.h"
#include "framework/core/attribute_packet.h"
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

}  // namespace TULM::Framework::Modules
