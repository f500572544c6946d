// Placed effect behaviours.
#include "framework/modules/vfx/vfx_behaviours.h"

#include <cmath>
#include <new>

#include "effects/core/vfx_manager.h"
#include "effects/gx/screen_fog.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/placement_matrix.h"
#include "framework/modules/vfx/vfx_effects.h"

namespace TULM::Modules::VFX {

namespace {

using Framework::Modules::RelinkMsg;
using Framework::Modules::ReadPlacementMatrix;
using Framework::Modules::ReleaseLinkedId;

// Both constructors call this, so an object that no packet has placed yet sits unrotated at the
// origin.
void Identity(ZwMatrix& m) {
  m.right = ZwV3d{1, 0, 0};
  m.up = ZwV3d{0, 1, 0};
  m.at = ZwV3d{0, 0, 1};
  m.pos = ZwV3d{0, 0, 0};
}

Framework::Entity* AsEntity(Framework::Base* object) {
  return Framework::_QueryInterface<Framework::Entity>(object, Framework::Entity::kClassId);
}

}  // namespace

// ---- ExecuteVFX ----

ExecuteVFX::ExecuteVFX(const PXD::CAttributePacket& packet) : Base(packet) { Identity(m_mtxEffectToWorld); }

// Kills whatever effect the handle holds, then releases the three ids that RelinkMsg may have
// linked. A further linked id added to the class needs its release here too.
ExecuteVFX::~ExecuteVFX() {
  m_hFX.Kill();
  ReleaseLinkedId(*this, m_postSpawn);
  ReleaseLinkedId(*this, m_targetName);
  ReleaseLinkedId(*this, m_deleteName);
}

PXD::CAttributeHandler* ExecuteVFX::MakeNew(const PXD::CAttributePacket& packet) {
  ExecuteVFX* object = new ExecuteVFX(packet);
  return object;
}

void ExecuteVFX::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // A later packet that brings a new placement also moves the effect that is already running.
  if (ReadPlacementMatrix(packet, m_mtxEffectToWorld) && !m_hFX.IsEmpty()) m_hFX.SetMatrix(m_mtxEffectToWorld);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
        break;
      case 1:
        RelinkMsg(*this, m_deleteName, it->GetAs_char_ptr());
        break;
      case 2:
      case 3:
        m_VFXGUID = it->GetAs_PXDGUID();
        break;
      case 4:
        m_Flags = it->GetAs_u32();
        break;
      case 5:
        m_guidTarget = it->GetAs_PXDGUID();
        break;
      case 6:
      case 7:
        m_boneNameHash = TULM::Common::HashString_SDBM(it->GetAs_char_ptr());
        break;
      case 8:
        it->GetCommandData(m_vBindOffset);
        // The flag lets Spawn tell an offset that was given, even (0, 0, 0), from none at all.
        m_Flags |= kHasBindOffset;
        break;
      default:
        break;
    }
  }
  // Decided after the loop because the flags, sequence and target may come in any order within the
  // packet. Without a target the effect can start at once. With one it waits for
  // iMsgPostSpawnInitialize, since Spawn looks the target up by id and gives up when it is not
  // found. The handle test keeps a repeated packet from starting a second effect while one is
  // held.
  if (m_hFX.IsEmpty() && (m_Flags & kSpawnOnLoad) != 0) {
    if (m_guidTarget == guid128_t{TULM::Common::kClear})
      Spawn(nullptr);
    else
      RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
  }
}

// Picks the entity first, then either attaches the effect to it or places it at the object's own
// matrix. kEntityFromMessage takes precedence over m_guidTarget, and a null entity from a message
// is accepted: the effect is then placed, with emitter location 0.
void ExecuteVFX::Spawn(Framework::Entity* fromMessage) {
  if (m_VFXGUID == TULM::Fulgor::VFXGUID()) return;
  Framework::Entity* entity = nullptr;
  if ((m_Flags & kEntityFromMessage) != 0) {
    entity = fromMessage;
  } else if (!(m_guidTarget == guid128_t{TULM::Common::kClear})) {
    Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
    entity = sim != nullptr ? AsEntity(sim->FindBase(m_guidTarget)) : nullptr;
    // Leaves before the record is written, so m_lastSpawn still describes the spawn before this
    // one.
    if (entity == nullptr) return;  // the target is gone
  }
  const bool offset = (m_Flags & kHasBindOffset) != 0;
  m_lastSpawn = SpawnRecord{m_lastSpawn.count + 1, false, entity, m_mtxEffectToWorld.pos, 0};
  // Attaching needs both the flag and an entity. With the flag alone the effect falls through to
  // the placed case below.
  if ((m_Flags & kAttach) != 0 && entity != nullptr) {
    const float bind[4] = {m_vBindOffset.x, m_vBindOffset.y, m_vBindOffset.z, 1.0f};
    m_lastSpawn.attached = true;
    m_lastSpawn.location = entity->GetEmitterLocation();
    m_hFX = CreateEffect(m_VFXGUID, entity, m_boneNameHash, offset ? &bind : nullptr);
    return;
  }
  ZwMatrix placed = m_mtxEffectToWorld;
  if (offset) {
    const ZwMatrix& m = m_mtxEffectToWorld;
    const ZwV3d& o = m_vBindOffset;
    // Turns the offset from the object's axes into world space and keeps the rotation as it is.
    // With right (0, 1, 0), up (-1, 0, 0), at (0, 0, 1) and pos (10, 0, 0), an offset of (1, 2, 0)
    // gives (8, 1, 0).
    placed.pos = ZwV3d{o.x * m.right.x + o.y * m.up.x + o.z * m.at.x + m.pos.x,
                       o.x * m.right.y + o.y * m.up.y + o.z * m.at.y + m.pos.y,
                       o.x * m.right.z + o.y * m.up.z + o.z * m.at.z + m.pos.z};
  }
  // An entity that is not attached to lends only its emitter location; the position still comes
  // from the placed matrix.
  const unsigned location = entity != nullptr ? entity->GetEmitterLocation() : 0;
  m_lastSpawn.position = placed.pos;
  m_lastSpawn.location = location;
  m_hFX = CreateEffect(m_VFXGUID, placed, location);
}

void ExecuteVFX::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_postSpawn)) {
    // The deferred spawn happens once, so its id is given up before spawning.
    ReleaseLinkedId(*this, m_postSpawn);
    Spawn(nullptr);
    return;
  }
  if (msg.IsMsg(m_targetName)) {
    // A running effect is one the handle still holds.
    if ((m_Flags & kIgnoreWhileRunning) != 0 && !m_hFX.IsEmpty()) return;
    Framework::Entity* entity = nullptr;
    // A message without data still spawns, with a null entity.
    if (msg.pData != nullptr) entity = AsEntity(static_cast<Framework::BasePtrMsgData*>(msg.pData)->GetBase());
    Spawn(entity);
    return;
  }
  if (msg.IsMsg(m_deleteName)) {
    if ((m_Flags & kSoftStop) != 0)
      m_hFX.SoftKill();
    else
      m_hFX.Stop();
    return;
  }
  Base::HandleEvents(msg);
}

// ---- Fogger ----

Fogger::Fogger(const PXD::CAttributePacket& packet) : Base(packet) {
  // Foggers form an intrusive doubly linked list through m_elem, and a new one goes in at the
  // head. The old head must get its back link before s_pFirst is overwritten, or the rest of the
  // list could not be unlinked correctly.
  Identity(m_mtxEffectToWorld);
  m_elem.pOwner = this;
  m_elem.pNext = s_pFirst;
  if (s_pFirst != nullptr) s_pFirst->m_elem.pPrev = this;
  s_pFirst = this;
}

Fogger::~Fogger() {
  // No predecessor means this fogger is the head, so s_pFirst has to move on to the next one, or
  // to null when the list becomes empty.
  if (m_elem.pPrev != nullptr)
    m_elem.pPrev->m_elem.pNext = m_elem.pNext;
  else
    s_pFirst = m_elem.pNext;
  if (m_elem.pNext != nullptr) m_elem.pNext->m_elem.pPrev = m_elem.pPrev;
}

PXD::CAttributeHandler* Fogger::MakeNew(const PXD::CAttributePacket& packet) {
  Fogger* object = new Fogger(packet);
  return object;
}

void Fogger::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  ReadPlacementMatrix(packet, m_mtxEffectToWorld);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        m_fog_type = it->GetAs_u32();
        break;
      case 1: {
        ZwRGBA rgba;
        it->GetCommandData(rgba);
        // Scales a channel from 0..255 to 0..1, so 51 becomes 0.2. The fourth component is not
        // taken from this colour but from command 5.
        m_fog_color[0] = static_cast<float>(rgba.red) * (1.0f / 255.0f);
        m_fog_color[1] = static_cast<float>(rgba.green) * (1.0f / 255.0f);
        m_fog_color[2] = static_cast<float>(rgba.blue) * (1.0f / 255.0f);
        break;
      }
      case 2:
        m_fog_near = it->GetAs_f32();
        break;
      case 3:
        m_fog_far = it->GetAs_f32();
        break;
      case 4:
        m_fog_amb = it->GetAs_f32();
        break;
      case 5:
        m_fog_color[3] = it->GetAs_f32();
        break;
      case 6:
        m_fog_dens = it->GetAs_f32();
        break;
      case 7: {
        const float radius = it->GetAs_f32();
        // The reciprocal is stored so that GetWeight multiplies instead of dividing: radius 10
        // gives 0.1. The lower bound also catches zero and negative radii, which would otherwise
        // give an infinite or negative factor.
        m_ooradius = 1.0f / (radius > kMinRadius ? radius : kMinRadius);
        break;
      }
      case 8:
        m_weight = it->GetAs_f32();
        break;
      default:
        break;
    }
  }
}

// Normalises the distance by twice the radius, inverts it and shapes it with the curve 3s^2 -
// 2s^3, which is flat at both ends. With radius 10 and distance 10, t and s are both 0.5 and the
// result is half of m_weight; from distance 20 outwards it is 0. m_weight is not clamped, so a
// value above 1 carries through.
float Fogger::GetWeight(const ZwV3d& position) const {
  if (m_fog_type == 0) return 0.0f;
  const ZwV3d& c = m_mtxEffectToWorld.pos;
  const float dx = position.x - c.x, dy = position.y - c.y, dz = position.z - c.z;
  const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
  float t = d * m_ooradius * 0.5f;
  // Written as a negated test so that a NaN also ends up as 0.
  if (!(t > 0.0f)) t = 0.0f;
  if (t > 1.0f) t = 1.0f;
  const float s = 1.0f - t;
  return m_weight * s * s * (3.0f - 2.0f * s);
}

// m_fog_type acts as an on/off switch here: whatever its nonzero value, the fog is added as
// FOG_LINEAR.
void Fogger::AddEffect(ZwCamera* camera, const ZwV3d& position) const {
  if (m_fog_type == 0) return;
  TULM::Fulgor::ScreenFog::Params params;
  params.type = TULM::Fulgor::ScreenFog::FOG_LINEAR;
  for (int c = 0; c < 4; ++c) params.color[c] = m_fog_color[c];
  params.p0 = m_fog_near;
  params.p1 = m_fog_far;
  params.amb = m_fog_amb;
  params.density = m_fog_dens;
  TULM::Fulgor::ScreenFog::Add(camera, params, GetWeight(position));
}

// Walks from the newest fogger to the oldest. Foggers must not be created or destroyed during the
// walk, as it follows their links directly.
void Fogger::AddAllEffects(ZwCamera* camera, const ZwV3d& position) {
  for (const Fogger* f = s_pFirst; f != nullptr; f = f->m_elem.pNext) f->AddEffect(camera, position);
}

// ---- FXObject ----

PXD::CAttributeHandler* FXObject::MakeNew(const PXD::CAttributePacket& packet) {
  FXObject* object = new FXObject(packet);
  return object;
}

// ---- FXObjectHandle ----

FXObjectHandle::~FXObjectHandle() {
  // The name may since have been registered to another handle, so it is removed only while it
  // still leads to this one.
  if (!m_name.IsNull() && TULM::Fulgor::GetFXObject(m_name) == this) TULM::Fulgor::DeregisterFXObject(m_name);
}

PXD::CAttributeHandler* FXObjectHandle::MakeNew(const PXD::CAttributePacket& packet) {
  FXObjectHandle* object = new FXObjectHandle(packet);
  return object;
}

void FXObjectHandle::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: {
        // A handle that is named again gives up the name it held.
        if (!m_name.IsNull() && TULM::Fulgor::GetFXObject(m_name) == this) TULM::Fulgor::DeregisterFXObject(m_name);
        m_name = TULM::Fulgor::VFXName(it->GetAs_char_ptr());
        break;
      }
      case 1:
        m_GUID = it->GetAs_PXDGUID();
        break;
      default:
        break;
    }
  }
  // Named and bound to an object: this handle takes the name over.
  if (!m_name.IsNull() && !m_GUID.IsClear()) {
    // Drops whichever handle held the name before this one is registered. Name and id may arrive
    // in separate packets, and nothing is registered until both are set.
    TULM::Fulgor::DeregisterFXObject(m_name);
    TULM::Fulgor::RegisterFXObject(m_name, this);
  }
}

}  // namespace TULM::Modules::VFX
