/*
 * Puts one clump on the HUD map and takes it off again, driven by messages. MakeNew links the
 * running tick, and the first tick decides between starting enabled and starting disabled.
 * STATE_ENABLED means the clump is wanted on the map, not that it is there: while Enable fails the
 * tick stays linked and tries again, and success unlinks it. Enable and Disable look the map
 * element up by name on each call, so no pointer to it is kept that could outlive it.
 */
#include "framework/modules/hud/minimap_mesh.h"

#include "framework/core/logic.h"
#include "framework/core/resource_manager.h"
#include "framework/modules/logic/logic_messages.h"

namespace TULM::Modules::HUD {

using TULM::Framework::Modules::ReleaseLinkedId;
using TULM::Framework::Modules::RelinkMsg;

namespace {
constexpr const char* kMapName = "miniMap";
}  // namespace

MiniMapMesh::MiniMapMesh(const PXD::CAttributePacket& packet) : Base(packet) {
  // The type id is checked before the cast, which could not detect another kind of resource.
  // Without a match m_pClumpPtr stays null and Enable returns false.
  if (PXD::CResource* resource = PXD::CSystemCommands::FindFirstResource(packet);
      resource != nullptr && resource->GetTypeID() == kClumpResourceTypeId) {
    m_opMesh = resource;
    m_pClumpPtr = static_cast<ZpClump*>(resource->m_pResData);
  }
}

PXD::CAttributeHandler* MiniMapMesh::MakeNew(const PXD::CAttributePacket& packet) {
  MiniMapMesh* mesh = new MiniMapMesh(packet);
  if (mesh != nullptr) {
    mesh->HandleAttributes(packet);
    mesh->LinkTick();
  }
  return mesh;
}

MiniMapMesh::~MiniMapMesh() {
  ReleaseLinkedId(*this, m_enableEvent);
  ReleaseLinkedId(*this, m_disableEvent);
  UnLinkTick();
  if (m_iState == STATE_ENABLED) Disable();
}

void MiniMapMesh::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: RelinkMsg(*this, m_enableEvent, it->GetAs_char_ptr()); break;
      case 1: RelinkMsg(*this, m_disableEvent, it->GetAs_char_ptr()); break;
      case 2:
        if (it->GetAs_bool()) m_iFlags |= kStartDisabled;
        else m_iFlags &= ~kStartDisabled;
        break;
      // The value sits in the upper half of the 32-bit word: 0x00020000 gives floor 2.
      case 3: m_floor = static_cast<MinimapFloor>(it->GetAs_u32() >> 16); break;  // 16-bit value
      default: break;
    }
  }
}

void MiniMapMesh::LinkTick() { LinkMsgOnce(PXD::iMsgRunningTick); }

void MiniMapMesh::UnLinkTick() { UnLinkMsg(PXD::iMsgRunningTick); }

bool MiniMapMesh::Enable() {
  HUDMapElement* map = HUDMapElement::FindElement(kMapName);
  if (m_pClumpPtr == nullptr || map == nullptr) return false;
  map->AddClump(m_pClumpPtr, m_floor);
  return true;
}

bool MiniMapMesh::Disable() {
  HUDMapElement* map = HUDMapElement::FindElement(kMapName);
  if (m_pClumpPtr == nullptr || map == nullptr) return false;
  map->RemoveClump(m_pClumpPtr, m_floor);
  return true;
}

void MiniMapMesh::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    if (m_iState == STATE_NEW) {
      // Read on the first tick rather than at construction, so attributes handled before then
      // still count.
      if ((m_iFlags & kStartDisabled) != 0) {
        UnLinkTick();
        m_iState = STATE_DISABLED;
        return;
      }
      if (Enable()) UnLinkTick();
      m_iState = STATE_ENABLED;
    } else if (m_iState == STATE_ENABLED) {
      if (Enable()) UnLinkTick();
    }
    return;
  }
  if (msg.IsMsg(m_enableEvent)) {
    // An enable event that comes before the first tick also overrides kStartDisabled, because the
    // state leaves STATE_NEW here.
    if (m_iState != STATE_ENABLED) {
      if (Enable()) UnLinkTick();
      else LinkTick();  // retry on each tick
      m_iState = STATE_ENABLED;
    }
    return;
  }
  if (msg.IsMsg(m_disableEvent)) {
    if (m_iState != STATE_DISABLED) {
      Disable();
      // Also ends a retry still pending from an Enable that failed.
      UnLinkTick();
      m_iState = STATE_DISABLED;
    }
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Modules::HUD
