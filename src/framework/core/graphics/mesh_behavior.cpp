#include "framework/core/graphics/mesh_behavior.h"

namespace TULM {

MeshBehavior::MeshBehavior(const PXD::CAttributePacket& packet) : Entity(packet, kDefaultLinkPriority) {}

MeshBehavior::~MeshBehavior() = default;

void MeshBehavior::HandleEvents(PXD::CMsg& msg) { Entity::HandleEvents(msg); }

void MeshBehavior::HandleAttributes(const PXD::CAttributePacket& packet) { Entity::HandleAttributes(packet); }

void MeshBehavior::MeshUpdate(float seconds) {
  m_lastUpdateSeconds = seconds;
  m_animationSeconds += seconds;
}

}  // namespace TULM
