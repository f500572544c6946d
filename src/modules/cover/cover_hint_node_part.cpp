/*
 * Turns the attributes of a metamodel object into a cover node in world space, and lets a state
 * show or hide parts. The part's constructor builds the node, which the part owns until its
 * destructor; Activate and Deactivate only move it in and out of the manager's grid. The state
 * works apart from this: SetVariable stores a flag, and Update applies it to the parts through a
 * PartUpdate task.
 */
#include "modules/cover/cover_hint_node_part.h"

#include "framework/core/entity.h"
#include "framework/modules/metamodel/metamodel.h"
#include "modules/cover/cover_hint_node_manager.h"

namespace TULM::Modules {

namespace {

ZwV3d Row(const Framework::MM_Matrix& m, int r) {
  return ZwV3d{m.m[r * 4 + 0].get(), m.m[r * 4 + 1].get(), m.m[r * 4 + 2].get()};
}
// v in the frame of `world` (w 0 for an axis, 1 for a position).
ZwV3d Through(const ZwMatrix& world, const ZwV3d& v, float w) {
  // The local x, y and z scale the owner's right, up and at axes. With an unrotated owner at (10,
  // 0, 5), local (1, 0, 2) becomes (11, 0, 7) as a position but stays (1, 0, 2) as an axis.
  return ZwV3d{v.x * world.right.x + v.y * world.up.x + v.z * world.at.x + w * world.pos.x,
               v.x * world.right.y + v.y * world.up.y + v.z * world.at.y + w * world.pos.y,
               v.x * world.right.z + v.y * world.up.z + v.z * world.at.z + w * world.pos.z};
}

}  // namespace

CoverHintNodePart::CoverHintNodePart(const Framework::MM_Object& object, Framework::MetaModelInstance& instance)
    : Part(&object, instance) {
  ZwMatrix owner;
  owner.right = ZwV3d{1.0f, 0.0f, 0.0f};
  owner.up = ZwV3d{0.0f, 1.0f, 0.0f};
  owner.at = ZwV3d{0.0f, 0.0f, 1.0f};
  owner.pos = ZwV3d{0.0f, 0.0f, 0.0f};
  Framework::MetaModelInstance::Client* client = instance.GetClient();
  // Without a client that is an entity the identity frame stays, so an xform is then taken as
  // world space.
  if (Framework::Entity* entity = client != nullptr ? client->AsEntity() : nullptr) owner = *entity->GetMatrix();
  m_pCoverHintNode = new CoverHintNode;
  CoverHintNode& node = *m_pCoverHintNode;
  node.m_pos = owner.pos;
  float minRange = 2.0f, maxRange = 24.0f, offset = 2.25f;
  for (std::uint32_t i = 0; i < object.m_nAttributes.get(); ++i) {
    const Framework::MM_Attribute* a = object.GetAttribute(i);
    if (a == nullptr) continue;
    switch (a->m_ID.get()) {
      case kCoverAngle: node.SetCoverAngle(a->m_value.GetFloat()); break;
      case kCoverPitchAngle: node.SetCoverPitchAngle(a->m_value.GetFloat()); break;
      case kMinRange: minRange = a->m_value.GetFloat(); break;
      case kMaxRange: maxRange = a->m_value.GetFloat(); break;
      case kCoverType: {
        // 0 crouch, 1 left, 2 right, 3 left and right, 4 flippable table;
        // other values would shift past the kinds and are ignored.
        const std::uint32_t n = a->m_value.GetUInt();
        if (n <= 4) node.m_eCoverType = static_cast<CoverHintNode::CoverType>(1u << n);
        break;
      }
      case kExposeOffset: offset = a->m_value.GetFloat(); break;
      case kXform:
        if (const Framework::MM_Matrix* local = a->GetMatrix()) {
          ZwMatrix m;
          m.right = Through(owner, Row(*local, 0), 0.0f);
          m.up = Through(owner, Row(*local, 1), 0.0f);
          m.at = Through(owner, Row(*local, 2), 0.0f);
          m.pos = Through(owner, Row(*local, 3), 1.0f);
          node.SetMatrix(m);
        }
        break;
      default: break;
    }
  }
  // Held back until the loop ends so that attributes may come in any order: a missing bound keeps
  // its default of 2 or 24, and the expose offset is applied after any xform.
  node.SetEffectiveCoverRange(minRange, maxRange);
  node.SetExposePosition(offset);
  node.m_statusFlags |= CoverHintNode::kStatusActive;
}

CoverHintNodePart::~CoverHintNodePart() {
  // Out of the grid before it goes, whether or not it was deactivated.
  if (CoverHintNodeManager* manager = CoverHintNodeManager::GetSingletonPtr()) manager->UnRegisterNode(m_pCoverHintNode);
  delete m_pCoverHintNode;
}

void* CoverHintNodePart::Create(const Framework::MM_Object& object, Framework::MetaModelInstance& instance) {
  // The cast to the Part base comes before the conversion to void*, so a caller must cast the
  // result back to Part and not to another type.
  return static_cast<Framework::MetaModelInstance::Part*>(new CoverHintNodePart(object, instance));
}

void CoverHintNodePart::Activate() {
  if (CoverHintNodeManager* manager = CoverHintNodeManager::GetSingletonPtr()) manager->RegisterNode(m_pCoverHintNode);
}

void CoverHintNodePart::Deactivate() {
  if (CoverHintNodeManager* manager = CoverHintNodeManager::GetSingletonPtr()) manager->UnRegisterNode(m_pCoverHintNode);
}

Framework::NS_MetaModel::State* CoverNodeState::Factory(const Framework::MM_State& state,
                                                        Framework::MetaModelInstance& instance) {
  return new CoverNodeState(state, instance);
}

void CoverNodeState::SetVariable(std::uint32_t nameHash, std::uint8_t value) {
  if (nameHash == kValidCover) m_bValidCover = value != 0;
}

void CoverNodeState::PartUpdate::Execute(Framework::MetaModelInstance::Part& part) {
  const Framework::MM_Attribute* a = part.GetAttributeByName(kValidCover);
  if (a == nullptr) return;
  // With the flag set, a value of 3 shows the part and 2 hides it. With the flag clear the result
  // is 0 whatever the value, so a part that carries the value is hidden.
  if (((m_bValidCover ? 1u : 0u) & a->m_value.GetUInt() & 1u) != 0) part.Show();
  else part.Hide();
}

void CoverNodeState::Update(ZwCamera*) {
  PartUpdate task(m_bValidCover);
  Perform(task);
}

}  // namespace TULM::Modules
