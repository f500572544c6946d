// Positioned, automatic and random triggers.
#include "framework/modules/logic/trigger.h"

#include <cmath>
#include <new>

#include "engine/core/random.h"
#include "foundation/endian.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/entity_data_manager.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/logic.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/modules/placement_matrix.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "physics/collision_filter.h"
#include "physics/conversions.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physkit/collector.h"
#include "physkit/phantom.h"
#include "physkit/world.h"

namespace TULM::Framework::Modules {

namespace {

// Fires messages from three kinds of source: an entity touching a volume, the end of spawning, and
// a weighted random draw. For the volume, Touch either calls TriggerTargets directly or records
// the entity so that the running tick can detect that it has left. TriggerTargets applies the
// wait, speed and direction tests, then SendToSelf sends the trigger its own message, now or after
// the delay, and Fire spends the count and sends the real output. The physics phantom follows the
// active option, and the count and options go through EntityDataManager when the trigger is
// persistent. The automatic and random triggers are separate and use only the shared helpers.
float Length(const ZwV3d& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

hkWorld* PhysicsWorld() {
  TULM::Havok::HavokManager* manager = TULM::Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

// The gone marker of an instance id, allocated once and marked persistable.
void WriteGoneMarker(const guid128_t& id) {
  EntityDataManager* data = EntityDataManager::GetSingletonPtr();
  if (data == nullptr) return;
  EntityDataManager::Chunk* gone = data->Get(id, EntityDataManager::kGoneMarkerSubID);
  // The marker has zero bytes because its existence is all it records.
  if (gone == nullptr) gone = data->Allocate(0, id, EntityDataManager::kGoneMarkerSubID);
  if (gone != nullptr) gone->SetPersistable(true);
}

}  // namespace

PXD::CEventId TriggerBase::iMsgTrigger;
PXD::CEventId TriggerBase::iMsgReverseTrigger;

// Both frame lists get their capacity here, when exit detection is switched on, and not at the
// first touch.
TriggerBase::TouchRecord::TouchRecord() : m_prevFrame(kTouchRecordCapacity), m_curFrame(kTouchRecordCapacity) {}

TriggerBase::TriggerBase(const PXD::CAttributePacket& packet) : Entity(packet, kLinkPriority) {
  // Every instance registers these two shared ids and its destructor unregisters them, so the
  // calls must stay paired.
  RegisterMsg(iMsgTrigger, "iMsgTrigger");
  RegisterMsg(iMsgReverseTrigger, "iMsgReverseTrigger");
}

TriggerBase::~TriggerBase() {
  if ((m_options & kOptionPersistent) != 0) {
    Store();
    UnLinkMsg(EntityDataManager::iMsgStoreEntity);
  }
  // The record may go before the phantom because DeActivate checks for a missing one.
  DestroyTouchRecord();
  while (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  if (m_pPhantom != nullptr) {
    // The phantom carries a pointer to this trigger, set through SetEntity, so it has to leave the
    // world before the reference is dropped. Otherwise it could still report touches to a
    // destroyed object.
    DeActivate();
    m_pPhantom->removeReference();
    m_pPhantom = nullptr;
  }
  ReleaseLinkedId(*this, m_targetName);
  ReleaseLinkedId(*this, m_activate);
  ReleaseLinkedId(*this, m_deactivate);
  ReleaseRegisteredId(m_target);
  ReleaseRegisteredId(m_reverseTarget);
  UnRegisterMsg(iMsgTrigger);
  UnRegisterMsg(iMsgReverseTrigger);
}

PXD::CAttributeHandler* TriggerBase::MakeNew(const PXD::CAttributePacket& packet) {
  TriggerBase* trigger = new TriggerBase(packet);
  return trigger;
}

void TriggerBase::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  // The flag stays set once a placement has been read, so a later packet without one still
  // rebuilds the volume from the stored matrix.
  if (ReadPlacementMatrix(packet, m_matrix)) m_hasMatrix = true;
  ReadTriggerSection(packet);
  if (m_hasMatrix) {
    UpdatePrimitive();
    // Building a new phantom puts it into the world at once, so a trigger that starts inactive is
    // taken out again here.
    if ((m_options & kOptionActive) == 0) DeActivate();
  }
}

void TriggerBase::ReadTriggerSection(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        RelinkMsg(*this, m_targetName, it->GetAs_char_ptr(), m_linkPriority);
        break;
      case 1:
        RelinkMsg(*this, m_activate, it->GetAs_char_ptr(), m_linkPriority);
        break;
      case 2:
        RelinkMsg(*this, m_deactivate, it->GetAs_char_ptr(), m_linkPriority);
        break;
      case 3:
        m_primitive = static_cast<Primitive>(it->GetAs_u32());
        break;
      case 4:
        ReplaceRegistration(m_target, it->GetAs_char_ptr());
        break;
      case 5:
        m_delay = it->GetAs_f32();
        break;
      case 6:
        m_count = it->GetAs_s32();
        break;
      case 7:
        ReplaceRegistration(m_reverseTarget, it->GetAs_char_ptr());
        break;
      case 8:
        // This replaces the whole option word, including the bit that command 9 controls, so the
        // order of the two commands in a packet matters.
        SetOptions(it->GetAs_u32());
        break;
      case 9:
        SetFireOnExit(it->GetAs_u32() == 1);
        break;
      case 10:
        m_wait = it->GetAs_f32();
        break;
      case 11: {
        const float speed = it->GetAs_f32() * kSpeedFactor;
        // Kept squared so that TriggerTargets can compare it with a squared velocity and needs no
        // square root.
        m_speedSquared = speed * speed;
        break;
      }
      default:
        break;
    }
  }
  // Saved state is applied after the packet's commands and so wins over them. The eight bytes are
  // the count and then the options, both big-endian, in the layout Store writes.
  if ((m_options & kOptionPersistent) != 0) {
    if (EntityDataManager* data = EntityDataManager::GetSingletonPtr()) {
      const EntityDataManager::Chunk* chunk = data->Get(GetInstanceId(), kPersistSubID);
      if (chunk != nullptr && chunk->GetSize() >= 8) {
        const auto* bytes = static_cast<const std::uint8_t*>(chunk->GetBuffer());
        m_count = static_cast<std::int32_t>(KZ::Endian::big_get(bytes, 4));
        SetOptions(static_cast<std::uint32_t>(KZ::Endian::big_get(bytes + 4, 4)));
      }
    }
  }
}

void TriggerBase::SetFireOnExit(bool on) {
  if (on) {
    m_options |= kOptionFireOnExit;
    // An existing record is kept, so repeating the option does not lose entities already recorded.
    if (m_pTouchRecord == nullptr) m_pTouchRecord = new (std::nothrow) TouchRecord();
    return;
  }
  m_options &= ~kOptionFireOnExit;
  DestroyTouchRecord();
  while (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
}

void TriggerBase::DestroyTouchRecord() {
  delete m_pTouchRecord;
  m_pTouchRecord = nullptr;
}

void TriggerBase::SetOptions(std::uint32_t bits) {
  // Only a change of the persistent bit touches the link, which keeps exactly one link however
  // often the same options are set. The old m_options is needed for this comparison, so the
  // assignment comes last.
  if (((bits ^ m_options) & kOptionPersistent) != 0) {
    if ((bits & kOptionPersistent) != 0)
      LinkMsg(EntityDataManager::iMsgStoreEntity, m_linkPriority);
    else
      UnLinkMsg(EntityDataManager::iMsgStoreEntity);
  }
  m_options = bits;
}

bool TriggerBase::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

void TriggerBase::LinkRunningTickOnce() {
  // A touch can arrive many times between two ticks, and without this test each would add another
  // link.
  if (!IsLinked(PXD::iMsgRunningTick)) LinkMsg(PXD::iMsgRunningTick, m_linkPriority);
}

bool TriggerBase::Touch(Entity* entity, int type, const hkRootCdPoint& point) {
  const hkVector4& at = point.m_contact.m_position;
  const ZwV3d contact{at.m_x, at.m_y, at.m_z};
  // The other overload returns 1 in every case, so a touch is reported as handled even when the
  // wait or speed test rejects it.
  return Touch(entity, type, &contact) != 0;
}

int TriggerBase::Touch(Entity* entity, int, const ZwV3d*) {
  // With exit detection on, a touch fires nothing by itself. It only notes that the entity is
  // inside, and the tick handler draws the conclusion later.
  if ((m_options & kOptionFireOnExit) != 0) {
    LinkRunningTickOnce();
    AddRecord(entity);
  } else {
    TriggerTargets(entity);
  }
  return 1;
}

void TriggerBase::AddRecord(Entity* entity) {
  if (m_pTouchRecord == nullptr || entity == nullptr) return;
  // One entry per entity is enough; repeated contacts within a frame would otherwise make it fire
  // several times on leaving.
  for (const SafePtr<Entity>& e : m_pTouchRecord->m_curFrame)
    if (e.Get() == entity) return;
  m_pTouchRecord->m_curFrame.Add(SafePtr<Entity>(entity));
}

bool TriggerBase::FindRecord(const Entity* entity) const {
  if (m_pTouchRecord == nullptr) return false;
  // Only the current frame is searched, since the tick handler asks whether an entity from the
  // previous frame has been seen again.
  for (const SafePtr<Entity>& e : m_pTouchRecord->m_curFrame)
    if (e.Get() == entity) return true;
  return false;
}

void TriggerBase::Bind(Entity* parent, const char* parentBone, const char* childBone, std::uint16_t flags) {
  Entity::Bind(parent, parentBone, childBone, flags);
  LinkRunningTickOnce();
}

void TriggerBase::Bind(Entity* parent, BoneInfo parentBone, BoneInfo childBone, std::uint16_t flags) {
  Entity::Bind(parent, parentBone, childBone, flags);
  LinkRunningTickOnce();
}

void TriggerBase::UnBind() {
  Entity::UnBind();
  // Exit detection also runs on the tick, so the link survives unbinding while that option is set.
  if ((m_options & kOptionFireOnExit) == 0) {
    while (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
  }
}

void TriggerBase::UpdateMatrixFromBinding() {
  Entity::UpdateMatrixFromBinding();
  const ZwMatrix* frame = GetMatrix();
  if (m_pPhantom == nullptr || frame == nullptr) return;
  hkRotation rotation;
  // The matrix axes may carry the size of the volume, while the phantom's transform must be a pure
  // rotation and position, so the axes are normalized.
  TULM::Havok::ZwMatrix_hkRotation_Copy33_Normalize(*frame, rotation);
  m_pPhantom->setTransform(hkTransform(rotation, hkVector4(frame->pos.x, frame->pos.y, frame->pos.z)));
}

void TriggerBase::UpdatePrimitive() {
  hkShape* shape = nullptr;
  hkRotation rotation;
  if (m_primitive == kSphere) {
    // The axis lengths are full sizes and the shapes want half. A right axis of length 4 gives a
    // radius of 2; the other two axes do not affect a sphere, nor does its rotation.
    shape = new hkSphereShape(0.5f * Length(m_matrix.right));
    rotation.setIdentity();
  } else if (m_primitive == kBox) {
    // Axis lengths of 4, 2 and 6 give half extents of 2, 1 and 3.
    const hkVector4 half(0.5f * Length(m_matrix.right), 0.5f * Length(m_matrix.up), 0.5f * Length(m_matrix.at));
    shape = new hkBoxShape(half, kBoxConvexRadius);
    TULM::Havok::ZwMatrix_hkRotation_Copy33_Normalize(m_matrix, rotation);
  }
  // Another primitive builds no volume.
  if (shape == nullptr) return;
  const hkVector4 position(m_matrix.pos.x, m_matrix.pos.y, m_matrix.pos.z);
  const hkTransform transform(rotation, position);
  if (m_pPhantom == nullptr) {
    const unsigned int filterInfo = TULM::Havok::CalcFilterInfo(kPhantomLayer, kPhantomSubId, 0);
    auto* phantom = new hkSimpleShapePhantom(shape, transform, filterInfo);
    if (phantom != nullptr) {
      // The owner is set before SetPhantom, because that call adds the phantom to the world and
      // touches may then look for the entity.
      TULM::Havok::SetEntity(*phantom, this);
      SetPhantom(phantom);
      // SetPhantom keeps the creation reference.
    }
  } else {
    m_pPhantom->setShape(shape);
    SetPhantom(m_pPhantom);
    if (m_primitive == kSphere)
      m_pPhantom->setPosition(position);
    else
      m_pPhantom->setTransform(transform);
  }
  // Gives up the reference from creating the shape; the phantom holds its own.
  shape->removeReference();
}

void TriggerBase::SetPhantom(hkShapePhantom* phantom) {
  if (phantom == m_pPhantom) return;
  // The old phantom leaves the world, and the touch lists are cleared, while m_pPhantom still
  // points to it. The new one takes over the caller's reference.
  DeActivate();
  if (m_pPhantom != nullptr) m_pPhantom->removeReference();
  m_pPhantom = phantom;
  if (m_pPhantom != nullptr) Activate();
}

void TriggerBase::Activate() {
  // A phantom already in a world is left alone, so activating twice does not add it twice.
  if (m_pPhantom == nullptr || m_pPhantom->getWorld() != nullptr) return;
  if (hkWorld* world = PhysicsWorld()) world->addPhantom(m_pPhantom);
}

void TriggerBase::DeActivate() {
  if (m_pPhantom != nullptr && m_pPhantom->getWorld() != nullptr) m_pPhantom->getWorld()->removePhantom(m_pPhantom);
  // Emptying both lists means that switching the trigger off does not count as everyone leaving,
  // and stale entries do not fire after it is switched on again.
  if (m_pTouchRecord != nullptr) {
    m_pTouchRecord->m_prevFrame.Clear();
    m_pTouchRecord->m_curFrame.Clear();
  }
}

bool TriggerBase::CheckAngles(const ZwV3d& velocity) const {
  const ZwV3d& at = m_matrix.at;
  // The sign of the dot product tells the side: moving along the at axis gives a positive value.
  // Sideways movement or standing still gives zero and counts as the wrong direction.
  return velocity.x * at.x + velocity.y * at.y + velocity.z * at.z > 0.0f;
}

void TriggerBase::SendToSelf(const PXD::CEventId& id, Entity* entity) {
  // Stamped when the activation is accepted, not when a delayed message arrives, so the wait runs
  // from the touch.
  m_lastActivationEntity = entity;
  m_lastActivationTime = TULM::Time::g_simTimeElapsedMSec;
  if (m_delay <= 0.0f) {
    // Delivery is immediate here, so the payload can live on the stack. The delayed send below
    // needs one on the heap, as it must outlive this call.
    BasePtrMsgData payload(entity);
    PXD::CMsg msg(id, &payload);
    PXD::CEventHandler::SendMsgToEventHandler(msg, this, false);
    return;
  }
  ScheduleMsg(id, this, m_delay, new (std::nothrow) BasePtrMsgData(entity), 0);
}

void TriggerBase::TriggerTargets(Entity* entity) {
  if (entity == nullptr) return;
  const std::uint32_t now = TULM::Time::g_simTimeElapsedMSec;
  // A time of zero means no activation yet. A different entity in the same millisecond skips the
  // wait, so several that arrive together can all fire.
  if (m_lastActivationTime != 0 && (now != m_lastActivationTime || entity == m_lastActivationEntity)) {
    // With a wait of 2 s and a last activation at 5000 ms, a touch at 6500 gives 1.5 and is
    // refused, while one at 7000 gives 2.0 and passes.
    if (static_cast<float>(now - m_lastActivationTime) * 0.001f < m_wait) return;
  }
  ZwV3d velocity{0.0f, 0.0f, 0.0f};
  if ((m_options & (kOptionDirection | kOptionSpeed)) != 0) entity->GetVelocity(velocity);
  if ((m_options & kOptionSpeed) != 0) {
    const float squared = velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z;
    // Written as a negated comparison so that a speed that is not a number is refused as well.
    if (!(squared >= m_speedSquared)) return;
  }
  if ((m_options & kOptionDirection) != 0 && !CheckAngles(velocity)) {
    // Without a reverse target nothing is sent and the activation time is not stamped, so a
    // wrong-way touch does not start the wait.
    if (!m_reverseTarget.IsNull()) SendToSelf(iMsgReverseTrigger, entity);
    return;
  }
  SendToSelf(iMsgTrigger, entity);
}

void TriggerBase::Fire(const PXD::CEventId& output, void* payload) {
  // A count of 2 drops to 1, then to 0, where deletion is requested and the used-up state stored;
  // the output of that last activation is still sent below. A negative count never drops and so
  // sets no limit.
  if (m_count > 0) {
    --m_count;
    if (m_count == 0) {
      PXD::CEventHandler::Delete(this);
      Store();
    }
  }
  if (!output.IsNull()) PXD::SendMsg(output, payload);
}

void TriggerBase::HandleEvents(PXD::CMsg& msg) {
  Entity::HandleEvents(msg);
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    if ((m_options & kOptionFireOnExit) == 0 || m_pTouchRecord == nullptr) return;
    // Entities recorded last tick and not since have left the volume.
    Array<SafePtr<Entity>>& prev = m_pTouchRecord->m_prevFrame;
    // Firing with no delay runs other handlers inside this loop, and they may deactivate this
    // trigger and empty the list. The size is therefore read again on each pass.
    for (std::uint32_t i = 0; i < prev.Size(); ++i) {
      Entity* e = prev[i].Get();
      if (e != nullptr && !FindRecord(e)) TriggerTargets(e);
      // A handler may also have switched exit detection off and deleted the record that prev
      // refers to.
      if (m_pTouchRecord == nullptr) return;
    }
    // Suppose an entity is touched before ticks 1 and 2 but not before tick 3. Ticks 1 and 2 move
    // it into the previous list; tick 3 finds it there and not in the current one, and fires.
    if (!m_pTouchRecord->m_curFrame.empty()) {
      m_pTouchRecord->m_prevFrame = m_pTouchRecord->m_curFrame;
      m_pTouchRecord->m_curFrame.Clear();
    } else {
      // With nobody inside there is nothing to watch, so the tick is dropped until the next touch
      // links it again.
      m_pTouchRecord->m_prevFrame.Clear();
      while (IsLinked(PXD::iMsgRunningTick)) UnLinkMsg(PXD::iMsgRunningTick);
    }
    return;
  }
  if (msg.IsMsg(EntityDataManager::iMsgStoreEntity)) {
    Store();
    return;
  }
  // Sent by SendToSelf. The count is spent here, on arrival, so delayed activations do not use it
  // up while they wait.
  if (msg.IsMsg(iMsgTrigger)) {
    Fire(m_target, msg.pData);
    return;
  }
  if (msg.IsMsg(iMsgReverseTrigger)) {
    Fire(m_reverseTarget, msg.pData);
    return;
  }
  if (msg.IsMsg(m_targetName)) {
    if ((m_options & kOptionActive) != 0)
      DeActivate();
    else
      Activate();
    // Flipped after the phantom has been switched, because the branch above needs the old state.
    m_options ^= kOptionActive;
    return;
  }
  if (msg.IsMsg(m_activate)) {
    if ((m_options & kOptionActive) == 0) {
      Activate();
      m_options |= kOptionActive;
    }
    return;
  }
  if (msg.IsMsg(m_deactivate)) {
    if ((m_options & kOptionActive) != 0) {
      DeActivate();
      m_options &= ~kOptionActive;
    }
  }
}

void TriggerBase::Store() {
  if ((m_options & kOptionPersistent) == 0) return;
  EntityDataManager* data = EntityDataManager::GetSingletonPtr();
  if (data == nullptr) return;
  // A trigger with no activations left records only the marker, and its count and options are not
  // written.
  if (m_count == 0) {
    WriteGoneMarker(GetInstanceId());
    return;
  }
  EntityDataManager::Chunk* chunk = data->Get(GetInstanceId(), kPersistSubID);
  // A chunk of the right size is reused; any other size is replaced, because exactly eight bytes
  // are written below.
  if (chunk == nullptr || chunk->GetSize() != 8) chunk = data->Allocate(8, GetInstanceId(), kPersistSubID);
  if (chunk == nullptr) return;
  chunk->SetPersistable(true);
  auto* bytes = static_cast<std::uint8_t*>(chunk->GetBuffer());
  KZ::Endian::big_put(bytes, static_cast<std::uint32_t>(m_count), 4);
  KZ::Endian::big_put(bytes + 4, m_options, 4);
}

// ---- TriggerAuto ----

TriggerAuto::TriggerAuto(const PXD::CAttributePacket& packet) : Base(packet) {
  // Linked in the constructor, so the trigger is already listening before its attributes are read.
  RelinkMsg(*this, m_postSpawn, "iMsgPostSpawnInitialize");
}

TriggerAuto::~TriggerAuto() {
  ReleaseLinkedId(*this, m_postSpawn);
  ReleaseRegisteredId(m_target);
}

PXD::CAttributeHandler* TriggerAuto::MakeNew(const PXD::CAttributePacket& packet) {
  TriggerAuto* trigger = new TriggerAuto(packet);
  return trigger;
}

void TriggerAuto::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        ReplaceRegistration(m_target, it->GetAs_char_ptr());
        break;
      case 1:
        m_delay = it->GetAs_f32();
        break;
      case 2:
        m_options = it->GetAs_u32();
        break;
      default:
        break;
    }
  }
}

void TriggerAuto::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_postSpawn)) {
    // The payload names this trigger itself, since no entity caused the activation.
    SendNamingObject(m_target, this, m_delay);
    // Unlinking makes this a one-time trigger: a second spawn message no longer reaches this
    // branch.
    ReleaseLinkedId(*this, m_postSpawn);
    PXD::CEventHandler::Delete(this);
    if ((m_options & kOptionPersistent) != 0) WriteGoneMarker(GetInstanceId());
    return;
  }
  Base::HandleEvents(msg);
}

// ---- TriggerRandom ----

TriggerRandom::TriggerRandom(const PXD::CAttributePacket& packet) : Base(packet) {}

TriggerRandom::~TriggerRandom() {
  ReleaseLinkedId(*this, m_targetName);
  for (Output& o : m_arrOutput) ReleaseRegisteredId(o.target);
}

PXD::CAttributeHandler* TriggerRandom::MakeNew(const PXD::CAttributePacket& packet) {
  TriggerRandom* trigger = new TriggerRandom(packet);
  return trigger;
}

void TriggerRandom::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    const std::uint32_t command = it->GetCommandId();
    if (command == 0) {
      RelinkMsg(*this, m_targetName, it->GetAs_char_ptr());
      continue;
    }
    if (command > 3 * kMaxOutputs) continue;
    // Commands from 1 up come in threes: weight, target, delay. Command 5 gives (5 - 1) / 3 = 1
    // and remainder 1, so it sets the target of the second output. Command 0 was handled above, so
    // the subtraction cannot wrap.
    Output& o = m_arrOutput[(command - 1) / 3];
    switch ((command - 1) % 3) {
      case 0:
        o.fWeight = it->GetAs_f32();
        break;
      case 1:
        ReplaceRegistration(o.target, it->GetAs_char_ptr());
        break;
      default:
        o.fDelay = it->GetAs_f32();
        break;
    }
  }
  // Summed afresh over all slots, including values kept from earlier packets, so a repeated packet
  // does not inflate the total.
  m_fTotalWeight = 0.0f;
  for (const Output& o : m_arrOutput) m_fTotalWeight += o.fWeight;
}

int TriggerRandom::Pick(std::uint32_t r) const {
  // Scales r from a range of 2^31 to the total weight. With weights 1 and 3 and r = 2^30, x is 2;
  // the running sum is 1, then 4, so the second output is chosen.
  const float x = static_cast<float>(r) * (1.0f / 2147483648.0f) * m_fTotalWeight;
  float sum = 0.0f;
  for (int i = 0; i < kMaxOutputs; ++i) {
    // A slot without a target is skipped here although its weight is in the total, so that weight
    // acts as the chance that nothing is sent and -1 comes back.
    if (m_arrOutput[i].target.IsNull()) continue;
    sum += m_arrOutput[i].fWeight;
    if (sum > x) return i;
  }
  return -1;
}

void TriggerRandom::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_targetName)) {
    const int chosen = Pick(ZpRandom());
    if (chosen >= 0) SendWithPayload(m_arrOutput[chosen].target, msg.pData, m_arrOutput[chosen].fDelay);
    return;
  }
  Base::HandleEvents(msg);
}

}  // namespace TULM::Framework::Modules
