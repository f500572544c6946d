#pragma once
// Reading the placement of a placed object: the matrix its system-command
// section carries as command 1.
#include "engine/core/matrix.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity.h"

namespace TULM::Framework::Modules {

// The placement matrix of the packet's system-command section, as authored
// (the last one when repeated). False, with out unchanged, when there is none.
inline bool ReadPlacementMatrix(const PXD::CAttributePacket& packet, ZwMatrix& out) {
  bool found = false;
  for (PXD::CAttributeCommandIterator it(packet, Entity::kSystemCommandsClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != 1) continue;
    float f[16];
    it->GetAs_MatrixFloats(f);
    out.right = ZwV3d{f[0], f[1], f[2]};
    out.up = ZwV3d{f[4], f[5], f[6]};
    out.at = ZwV3d{f[8], f[9], f[10]};
    out.pos = ZwV3d{f[12], f[13], f[14]};
    found = true;
  }
  return found;
}

}  // namespace TULM::Framework::Modules
