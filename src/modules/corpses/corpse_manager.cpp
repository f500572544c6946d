/*
 * Swaps a dead entity for a corpse that takes over its model and pose, then fades the corpse out
 * or removes it once it is out of view. CorpseManager::CreateCorpse spawns the corpse and fills it
 * through SetupReplace; after that the corpse's own tick deletes the old entity, builds the
 * collision and runs the fade, while the manager's tick culls. The manager's list is kept packed,
 * with the first m_numCorpses slots in use, and a corpse's destructor also takes itself out of it.
 * A settings entity writes its values straight into the manager, so the manager has to be open
 * before those attributes are read.
 */
#include "modules/corpses/corpse_manager.h"

#include <cmath>
#include <new>
#include <utility>

#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/metamodel/metamodel_instance.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/decision_making/npcdm_interesting_object.h"
#include "modules/npc_manager/npc_manager.h"
#include "modules/sentient/sentient.h"
#include "modules/traffic/traffic_manager.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"

namespace TULM::Modules {

namespace {

using NPCDecisionMaking::NPCDM_InterestingObject;
constexpr std::uint32_t kSystemCommandsSection = 0xB390B11A;
constexpr std::uint32_t kCorpseMarker = 0x80;

// Null when there is no Havok manager or it has no world yet, so callers must test the result.
hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

void RegisterNamed(PXD::CEventId& id, const char* name) { PXD::CEventHandler::RegisterMsg(id, name); }

}  // namespace

// ---- corpses -------------------------------------------------------------------

Corpse::Corpse(const PXD::CAttributePacket& packet) : Animated(packet, 0x4000) {
  RegisterNamed(m_postSpawn, "iMsgPostSpawnInitialize");
  RegisterNamed(m_runningTick, "iMsgRunningTick");
  LinkMsg(m_postSpawn);
  LinkMsg(m_runningTick);
  // The fade time is copied once, at construction. New settings or a change of mission afterwards
  // do not alter the timer of a corpse that already exists.
  if (CorpseManager* manager = CorpseManager::GetSingletonPtr()) m_dieFadeTimer = manager->GetCorpseTimeUntilFade();
}

Corpse::~Corpse() {
  m_hFX.Stop();
  // Still set if the corpse goes before its first tick, or if SetupReplace was refused; the old
  // entity would otherwise be left behind with nobody to delete it.
  if (Framework::Entity* dead = m_pEntityToReplace.Get()) PXD::CEventHandler::Delete(dead);
  for (SafePtr<NPCDM_InterestingObject>* io : {&m_pInterestingObject, &m_pInterestingObject2, &m_pInterestingObject3})
    if (NPCDM_InterestingObject* o = io->Get()) PXD::CEventHandler::Delete(o);
  // The body leaves the world before its reference is dropped, and the capsule's reference goes
  // after the body that uses it. Both objects are reference counted, so each removeReference gives
  // back the count that new created.
  if (m_rigidBody != nullptr) {
    if (m_rigidBody->getWorld() != nullptr) m_rigidBody->getWorld()->removeEntity(m_rigidBody);
    m_rigidBody->removeReference();
    m_rigidBody = nullptr;
  }
  if (m_collisionCapsule != nullptr) m_collisionCapsule->removeReference();
  m_collisionCapsule = nullptr;
  // If the manager has already given up the slot, RemoveCorpse finds no match and changes nothing.
  if (CorpseManager* manager = CorpseManager::GetSingletonPtr()) manager->RemoveCorpse(this);
  // Released only if AddRef was granted, which keeps the budget's count balanced for a corpse that
  // was refused or never set up.
  if (m_modelReferenced) {
    if (NPCManager* budget = NPCManager::GetManager(kClassId)) budget->Release(this);
  }
  UnLinkMsg(m_postSpawn);
  UnLinkMsg(m_runningTick);
  PXD::CEventHandler::UnRegisterMsg(m_postSpawn);
  PXD::CEventHandler::UnRegisterMsg(m_runningTick);
}

bool Corpse::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Animated::QueryInterface(interfaceId, out);
}

// Interesting objects hold their own copy of the position, so each move of the corpse has to be
// passed on to them. Objects that have gone meanwhile are skipped.
void Corpse::MoveInterestingObjects() {
  const ZwV3d at = GetPosition();
  for (SafePtr<NPCDM_InterestingObject>* io : {&m_pInterestingObject, &m_pInterestingObject2, &m_pInterestingObject3})
    if (NPCDM_InterestingObject* o = io->Get()) o->m_pos = at;
}

void Corpse::SetPosition(const ZwV3d& pos) {
  Animated::SetPosition(pos);
  MoveInterestingObjects();
}

void Corpse::SetMatrix(const ZwMatrix& matrix) {
  Animated::SetMatrix(matrix);
  MoveInterestingObjects();
}

void Corpse::HandleAttributes(const PXD::CAttributePacket& packet) {
  Animated::HandleAttributes(packet);
  // The effect does not follow the corpse by itself: a matrix that arrives by attribute has to be
  // handed to it here.
  for (PXD::CAttributeCommandIterator it(packet, kSystemCommandsSection); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != 1) continue;
    ZwMatrix m;
    it->GetCommandData(m);
    m_hFX.SetMatrix(m);
    MoveInterestingObjects();
  }
  // The three guids are just stored here; the objects are spawned later, when the post-spawn
  // message arrives.
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: m_Flags = it->GetAs_u32(); break;
      case 1: m_InterestingObjectGuid = it->GetAs_PXDGUID(); break;
      case 2: m_InterestingObjectGuid2 = it->GetAs_PXDGUID(); break;
      case 3: m_InterestingObjectGuid3 = it->GetAs_PXDGUID(); break;
      default: break;
    }
  }
}

// Quick mode can only shorten the wait: a timer above kQuickFadeMax is cut to it and a shorter one
// stays. It works on the time set by the constructor, so call it on a finished corpse.
void Corpse::SetCorpseFade(CorpseFade fade) {
  m_corpseFade = fade;
  if (fade == CORPSE_FADE_QUICK && m_dieFadeTimer > kQuickFadeMax) m_dieFadeTimer = kQuickFadeMax;
}

void Corpse::SetupReplace(Framework::Entity* entity) {
  if (entity == nullptr) return;
  SetMatrix(*entity->GetMatrix());
  auto* animated = Framework::_QueryInterface<Framework::Animated>(entity, Framework::Animated::kClassId);
  NPCManager* budget = NPCManager::GetManager(kClassId);
  const Framework::MetaModelInstance* instance = entity->GetMetaModelInstance();
  const Common::guid128_t model = instance != nullptr ? instance->GetMetaModelGuid() : Common::guid128_t(0, 0, 0, 0);
  // The budget must accept the model before it is transferred. The result is kept because the
  // destructor uses it to decide whether there is a reference to release.
  m_modelReferenced = budget != nullptr && budget->AddRef(model, this, kPriorityLow);
  // Set before the refusal test below, because the destructor finds the old body through this
  // pointer.
  m_pEntityToReplace = entity;
  if (!m_modelReferenced || animated == nullptr) {
    // Refused: the corpse goes, and its destructor takes the body with it.
    Framework::SimManager::ReportChannel().Print("Corpses: the model of %08X is not the budget's: corpse and body go\n",
                                                 entity->GetUID());
    PXD::CEventHandler::Delete(this);
    return;
  }
  animated->TransferModelTo(*this);
  PlaySameAnimation(animated);
  MoveInterestingObjects();
}

// Takes over the state and the frame of the other entity, so the swap does not restart the
// animation. The frame is cut to a whole number, for example 37.8 to 37, and the tiny 0.001 update
// applies the state while hardly advancing it.
void Corpse::PlaySameAnimation(Framework::Animated* other) {
  if (other == nullptr) return;
  SetAnimationDynamic(other->GetCurrentState(), static_cast<int>(other->GetFrameNumber()), 0, 0, 0);
  UpdateAnim(0.001f, true);
}

// Starts the effect at the corpse's present matrix, so the corpse must be in place first. The
// handle is kept so that the effect can be moved later and stopped by the destructor.
void Corpse::SpawnParticleEffect(const Fulgor::VFXGUID* id) {
  if (id == nullptr || id->IsClear()) return;
  m_hFX = Fulgor::Create_ByGuid(*id, *GetMatrix(), GetEmitterLocation(), 0, nullptr, -1, nullptr);
}

// Builds one capsule from the left ankle to the neck, in the corpse's local space, and a fixed
// body around it. Both early returns come before anything is allocated, so the two pointers stay
// null and CorpseTick tries again on the next tick.
void Corpse::ConstructCollision() {
  Framework::BoneInfo ankle, neck;
  GetBoneInfo("JO_ankle_L", ankle);
  GetBoneInfo("JO_neck", neck);
  ZwV3d a{0.0f, 0.0f, 0.0f}, b{0.0f, 0.0f, 0.0f};
  GetLocalBonePos(a, ankle);
  GetLocalBonePos(b, neck);
  // Gives up only when the bones coincide on all three axes, as they do when both points are still
  // at the origin. A difference of 0.002 on one axis is enough to go on.
  if (std::fabs(a.x - b.x) <= 0.001f && std::fabs(a.y - b.y) <= 0.001f && std::fabs(a.z - b.z) <= 0.001f) return;
  hkWorld* world = PhysicsWorld();
  if (world == nullptr) return;
  m_collisionCapsule = new hkCapsuleShape(hkVector4(a.x, a.y, a.z, 0.0f), hkVector4(b.x, b.y, b.z, 0.0f), kCapsuleRadius);
  const ZwMatrix* m = GetMatrix();
  hkRotation rot;
  const ZwV3d axes[3] = {m->right, m->up, m->at};
  for (int c = 0; c < 3; ++c) {
    // A Havok rotation needs unit axes, so any scale in the matrix is divided out: an axis (0, 2,
    // 0) has length 2, s is 0.5 and the column becomes (0, 1, 0). An axis of nearly no length
    // gives s = 0 instead of a division by zero.
    const float len = std::sqrt(axes[c].x * axes[c].x + axes[c].y * axes[c].y + axes[c].z * axes[c].z);
    const float s = len > 1e-6f ? 1.0f / len : 0.0f;
    rot.getColumn(c) = hkVector4(axes[c].x * s, axes[c].y * s, axes[c].z * s, 0.0f);
  }
  hkRigidBodyCinfo info;
  info.m_shape = m_collisionCapsule;
  info.m_motionType = hkMotion::MOTION_FIXED;
  info.m_position = hkVector4(m->pos.x, m->pos.y, m->pos.z, 0.0f);
  info.m_rotation.set(rot);
  info.m_collisionFilterInfo = Havok::CalcFilterInfo(kCollisionLayer, kCollisionSubsystem, GetUID());
  m_rigidBody = new hkRigidBody(info);
  // The owner is attached before the body enters the world, so a hit on the body can be traced to
  // this corpse from the start.
  Havok::SetEntity(*m_rigidBody, this);
  world->addEntity(m_rigidBody);
  m_rigidBody->activate();
}

void Corpse::CorpseTick() {
  if (GetHideCount() != 0) ShowModel();
  if (m_rigidBody == nullptr && m_collisionCapsule == nullptr) ConstructCollision();
  // The old entity is deleted here, on the corpse's tick, and not in SetupReplace, which still
  // reads its matrix, model and animation. Clearing the pointer makes this happen once.
  if (Framework::Entity* dead = m_pEntityToReplace.Get()) {
    PXD::CEventHandler::Delete(dead);
    m_pEntityToReplace = nullptr;
  }
  // Without a fade mode neither timer runs, and the corpse stays until the manager removes it.
  if (m_corpseFade == CORPSE_FADE_NONE) return;
  const float dt = Time::g_simFrameTimeInSec;
  // Two timers run one after the other, with -1 meaning off. At 0.25 s left and a frame time of
  // 0.1 the first goes to 0.15, 0.05 and -0.05, and the fourth tick starts the fade. That same
  // tick enters the block below, where alpha begins at 1.
  if (m_dieFadeTimer != -1.0f) {
    if (m_dieFadeTimer <= 0.0f) {
      m_dieFadeTimer = -1.0f;
      m_dieDeleteTimer = kFadeSeconds;
      Framework::SimManager::ReportChannel().Print("Corpses: corpse %08X fades out\n", GetUID());
    } else {
      m_dieFadeTimer -= dt;
    }
  }
  if (m_dieDeleteTimer != -1.0f) {
    if (m_dieDeleteTimer <= 0.0f) {
      // Switched off before the delete, so that another tick would not ask for it a second time.
      m_dieDeleteTimer = -1.0f;
      PXD::CEventHandler::Delete(this);
    } else {
      SetAlpha(m_dieDeleteTimer / kFadeSeconds);
      m_dieDeleteTimer -= dt;
    }
  }
}

void Corpse::HandleEvents(PXD::CMsg& msg) {
  Animated::HandleEvents(msg);
  if (msg.IsMsg(m_runningTick)) {
    CorpseTick();
    return;
  }
  if (!msg.IsMsg(m_postSpawn)) return;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  const Common::guid128_t* ids[3] = {&m_InterestingObjectGuid, &m_InterestingObjectGuid2, &m_InterestingObjectGuid3};
  SafePtr<NPCDM_InterestingObject>* slots[3] = {&m_pInterestingObject, &m_pInterestingObject2, &m_pInterestingObject3};
  // Slot i belongs to guid i. A clear guid leaves its slot empty, and without a simulation manager
  // nothing is spawned.
  for (int i = 0; i < 3 && sim != nullptr; ++i) {
    if (ids[i]->IsClear()) continue;
    // Interesting objects answer no interface id of their own.
    Framework::Base* base = Framework::Base::SafeCastToBasePtr(sim->SpawnEntity(*ids[i], false));
    auto* object = dynamic_cast<NPCDM_InterestingObject*>(base);
    *slots[i] = object;
    if (object != nullptr) {
      object->m_pos = GetPosition();
      object->m_flags |= kCorpseMarker;
    }
  }
  // Unlinked after the first post-spawn message, since a second one would spawn the objects again
  // and overwrite the pointers to the first set.
  UnLinkMsg(m_postSpawn);
}

// ---- the manager ---------------------------------------------------------------

CorpseManager::CorpseManager(int maxCorpses, KZ::Allocator::IAllocator* allocator) {
  // Init begins by freeing an earlier list, so m_pCorpseList has to be null at this point. Linking
  // to the tick comes afterwards, when the list is ready for Update.
  Init(maxCorpses, allocator);
  RegisterNamed(m_runningTick, "iMsgRunningTick");
  LinkMsg(m_runningTick);
}

CorpseManager::~CorpseManager() {
  UnLinkMsg(m_runningTick);
  PXD::CEventHandler::UnRegisterMsg(m_runningTick);
  FreeList();
}

// The SafePtrs were built in raw storage, so they are destroyed by hand before the block goes back
// the way it came. That needs the same m_pAllocator and m_maxNumCorpses as at allocation, which is
// why Init calls this before changing either. The corpses themselves are not deleted.
void CorpseManager::FreeList() {
  if (m_pCorpseList == nullptr) return;
  for (int i = 0; i < m_maxNumCorpses; ++i) m_pCorpseList[i].~SafePtr<Corpse>();
  const std::size_t bytes = sizeof(SafePtr<Corpse>) * static_cast<std::size_t>(m_maxNumCorpses);
  if (m_pAllocator != nullptr) m_pAllocator->Free(m_pCorpseList, bytes);
  else ::operator delete(m_pCorpseList);
  m_pCorpseList = nullptr;
}

void CorpseManager::Init(int maxCorpses, KZ::Allocator::IAllocator* allocator) {
  FreeList();
  m_pAllocator = allocator;
  m_maxNumCorpses = maxCorpses > 0 ? maxCorpses : 0;
  m_numCorpses = 0;
  // Zero until settings arrive: a corpse created before that, with a fade mode set, starts fading
  // on its first tick.
  m_corpseTimeUntilFadeInMission = 0.0f;
  m_corpseTimeUntilFadeNotInMission = 0.0f;
  if (m_maxNumCorpses == 0) return;
  const std::size_t bytes = sizeof(SafePtr<Corpse>) * static_cast<std::size_t>(m_maxNumCorpses);
  void* block = m_pAllocator != nullptr ? m_pAllocator->Alloc(bytes, KZ::TagValuePair())
                                         : ::operator new(bytes, std::nothrow);
  // A failed allocation ends in the same state as a capacity of zero: no list, and CreateCorpse
  // returns null.
  if (block == nullptr) {
    m_maxNumCorpses = 0;
    return;
  }
  m_pCorpseList = static_cast<SafePtr<Corpse>*>(block);
  for (int i = 0; i < m_maxNumCorpses; ++i) new (&m_pCorpseList[i]) SafePtr<Corpse>();
}

void CorpseManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_runningTick)) Update(Time::g_simFrameTimeInSec, false);
}

// The in-mission time applies only during an active checkpoint mission that forbids saving at the
// safe house. A mission that allows it counts as not in a mission, as does having no mission
// manager.
float CorpseManager::GetCorpseTimeUntilFade() const {
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  const CheckpointMission* mission = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
  if (mission != nullptr && !mission->IsSafeHouseSaveAllowed()) return m_corpseTimeUntilFadeInMission;
  return m_corpseTimeUntilFadeNotInMission;
}

// Returns null if there is no room, no simulation manager, no packet or no corpse from the spawn.
// Each of these exits comes before SetupReplace, so the entity then still has its model and is not
// marked for replacement.
Corpse* CorpseManager::CreateCorpse(Framework::Entity& entity, CorpseFade fade, const Fulgor::VFXGUID* effect) {
  ++m_numRequests;
  const Sentient* sentient = Framework::_QueryInterface<Sentient>(&entity, Sentient::kInterfaceId);
  m_lastPose = sentient != nullptr ? sentient->m_corpsePose : 0;
  m_lastFade = fade;
  // A full list is asked to give up a corpse first. The test is repeated because a capacity of
  // zero has nothing to delete.
  if (m_numCorpses >= m_maxNumCorpses) Update(0.0f, true);
  if (m_numCorpses >= m_maxNumCorpses) return nullptr;
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  const std::uint32_t stream = Framework::SimManager::StreamHandleForEntity(&entity);
  PXD::CAttributePacket* packet = sim->GetAttributePacket(m_defaultCorpseGuid, false);
  if (packet == nullptr) return nullptr;
  Framework::Base* spawned = Framework::Base::SafeCastToBasePtr(sim->SpawnEntity(packet, stream));
  Corpse* corpse = Framework::_QueryInterface<Corpse>(spawned, Corpse::kClassId);
  if (corpse == nullptr) return nullptr;
  // The corpse is tied to the stream of the entity it replaces, so it does not outlive the part of
  // the world it lies in.
  sim->AssociateEntityLifetimeWithStream(corpse, stream);
  // Entered in the list before SetupReplace, which may delete the corpse again; its destructor can
  // then find the slot and clear it.
  m_pCorpseList[m_numCorpses++] = corpse;
  Framework::SimManager::ReportChannel().Print("Corpses: corpse %08X for %08X (%d of %d), fade mode %d\n", corpse->GetUID(),
                                               entity.GetUID(), m_numCorpses, m_maxNumCorpses, static_cast<int>(fade));
  corpse->SetupReplace(&entity);
  if (effect != nullptr && !effect->IsClear()) corpse->SpawnParticleEffect(effect);
  corpse->SetCorpseFade(fade);
  return corpse;
}

// Keeps the list packed by moving the last entry into the gap: removing index 1 from A B C D gives
// A D C and a count of 3. Indices are therefore not stable across a removal, and one out of range
// is ignored.
void CorpseManager::DeleteCorpse(int which) {
  if (which < 0 || which >= m_numCorpses) return;
  if (Corpse* corpse = m_pCorpseList[which].Get()) PXD::CEventHandler::Delete(corpse);
  --m_numCorpses;
  if (which != m_numCorpses) m_pCorpseList[which] = m_pCorpseList[m_numCorpses].Get();
  m_pCorpseList[m_numCorpses] = nullptr;
}

void CorpseManager::DeleteAllCorpses() {
  for (int i = 0; i < m_numCorpses; ++i) {
    if (Corpse* corpse = m_pCorpseList[i].Get()) PXD::CEventHandler::Delete(corpse);
    m_pCorpseList[i] = nullptr;
  }
  m_numCorpses = 0;
}

// Gives up the slot without deleting the corpse, since the destructor calls it when the corpse is
// already going. Pass a real pointer: null would match a slot whose corpse has gone.
bool CorpseManager::RemoveCorpse(const Framework::Entity* corpse) {
  for (int i = 0; i < m_numCorpses; ++i) {
    if (static_cast<const Framework::Entity*>(m_pCorpseList[i].Get()) != corpse) continue;
    --m_numCorpses;
    m_pCorpseList[i] = m_pCorpseList[m_numCorpses].Get();
    m_pCorpseList[m_numCorpses] = nullptr;
    return true;
  }
  return false;
}

void CorpseManager::Update(float, bool forceDeletionOfAtLeastOneCorpse) {
  bool deleted = false;
  int candidate = -1;
  float candidateDistance = 0.0f;
  // The header has no increment because a removal puts the last corpse into slot i, and that one
  // still has to be looked at. With A B C and A removed, C lands in slot 0 and is examined next.
  for (int i = 0; i < m_numCorpses;) {
    Corpse* corpse = m_pCorpseList[i].Get();
    if (corpse == nullptr) {
      // The corpse went by itself: close the gap.
      --m_numCorpses;
      m_pCorpseList[i] = m_pCorpseList[m_numCorpses].Get();
      m_pCorpseList[m_numCorpses] = nullptr;
      continue;
    }
    const ZwV3d at = corpse->GetPosition();
    const float d = GetDistanceFromCamera(at);
    // Both conditions must hold: a corpse out of view but within the minimum distance stays, and
    // so does a distant one in view.
    if (OffCamera(at, false, false) && d > m_minDespawnDistance) {
      Framework::SimManager::ReportChannel().Print("Corpses: corpse %08X culled, unseen at %.2f m\n", corpse->GetUID(),
                                                   static_cast<double>(d));
      DeleteCorpse(i);
      deleted = true;
      if (candidate == m_numCorpses) candidate = i;  // the candidate moved into the gap
      continue;
    }
    if (forceDeletionOfAtLeastOneCorpse && (candidate < 0 || d < candidateDistance)) {
      candidate = i;
      candidateDistance = d;
    }
    ++i;
  }
  if (!deleted && forceDeletionOfAtLeastOneCorpse && candidate >= 0) DeleteCorpse(candidate);
}

// The new manager is reached through GetSingletonPtr, so the pointer is not kept here. A second
// call while one is open does nothing, and its arguments are ignored.
void CorpseManager_Open(int maxCorpses, KZ::Allocator::IAllocator* allocator) {
  if (CorpseManager::GetSingletonPtr() == nullptr) new CorpseManager(maxCorpses, allocator);
}

// Harmless without an open manager, as deleting null does nothing.
void CorpseManager_Close() { delete CorpseManager::GetSingletonPtr(); }

// ---- the settings entity ---------------------------------------------------------

CorpseManagerSettings::CorpseManagerSettings(const PXD::CAttributePacket& packet) : Base(packet) {
  RegisterNamed(m_runningTick, "iMsgRunningTick");
  LinkMsg(m_runningTick);
}

CorpseManagerSettings::~CorpseManagerSettings() {
  UnLinkMsg(m_runningTick);
  PXD::CEventHandler::UnRegisterMsg(m_runningTick);
}

bool CorpseManagerSettings::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId != kClassId) return false;
  out = this;
  return true;
}

// The values go directly to the manager and are lost if there is none. Fade times affect corpses
// created later, while the despawn distance counts from the next Update.
void CorpseManagerSettings::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  CorpseManager* manager = CorpseManager::GetSingletonPtr();
  if (manager == nullptr) return;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: manager->m_defaultCorpseGuid = it->GetAs_PXDGUID(); break;
      case 1: manager->m_minDespawnDistance = it->GetAs_f32(); break;
      case 2: manager->m_corpseTimeUntilFadeInMission = it->GetAs_f32(); break;
      case 3: manager->m_corpseTimeUntilFadeNotInMission = it->GetAs_f32(); break;
      default: break;
    }
  }
}

// The entity is needed only to carry its values, so it deletes itself on its first running tick.
// It unlinks first, so the delete is requested once.
void CorpseManagerSettings::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  if (!msg.IsMsg(m_runningTick)) return;
  UnLinkMsg(m_runningTick);
  PXD::CEventHandler::Delete(this);
}

}  // namespace TULM::Modules
