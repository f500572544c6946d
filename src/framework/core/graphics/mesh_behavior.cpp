#include "framework/core/graphics/mesh_behavior.h"

#include "engine/core/clump.h"
#include "engine/core/frame.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/graphics/mesh_resource.h"
#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"

namespace TULM {

MeshBehavior::MeshBehavior(const PXD::CAttributePacket& packet) : Entity(packet, kDefaultLinkPriority) {
  _zwMatrixSetIdentity(&m_WorldMatrix);
  LinkMsg(PXD::iMsgRunningTick);
}

MeshBehavior::~MeshBehavior() { UnLinkMsg(PXD::iMsgRunningTick); }

PXD::CAttributeHandler* MeshBehavior::MakeNew(const PXD::CAttributePacket& packet) {
  return new MeshBehavior(packet);
}

void MeshBehavior::HandleEvents(PXD::CMsg& msg) {
  Entity::HandleEvents(msg);
  if (msg.IsMsg(PXD::iMsgRunningTick) && m_pMesh != nullptr) MeshUpdate(GetFrameTime());
}

void MeshBehavior::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kSystemCommandsClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() == 1) it->GetCommandData(m_WorldMatrix);
  }
  PXD::CResource* resource = PXD::CSystemCommands::FindFirstResourceOfType(packet, kMeshResourceTypeId);
  MeshResource* handler = MeshResource::GetSingletonPtr();
  if (resource == nullptr || handler == nullptr) return;
  m_pMesh = handler->GetMesh(resource->m_pResData);
  if (m_pMesh != nullptr) m_pMesh->EnableManualUpdate();
}

void MeshBehavior::MeshUpdate(float seconds) {
  m_lastUpdateSeconds = seconds;
  Mesh* mesh = m_pMesh;
  if (mesh == nullptr) return;
  mesh->Update(seconds);
  // The clump shown is the entity's model when it has one (the image's own
  // clump for the first behaviour, a clone for the others), else the mesh's.
  ZpClump* clump = GetClump() != nullptr ? GetClump() : mesh->m_Clump;
  ZwFrame* frame = clump != nullptr ? ZpClumpGetFrame(clump) : nullptr;
  if (frame == nullptr) return;
  // A model hangs under the entity's frame, which already stands at the
  // matrix: placing its own frame there as well would place it twice.
  if (GetZwFrame() != nullptr && ZwFrameGetParent(frame) == GetZwFrame()) return;
  *ZwFrameGetMatrix(frame) = m_WorldMatrix;
  ZwFrameUpdateObjects(frame);
}

}  // namespace TULM
