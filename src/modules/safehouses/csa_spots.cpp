// The action spots: their trigger spheres, the phone's rings, the bomb
// spot's target registration and effect, the generic spot's message.
#include "modules/safehouses/csa_spots.h"

#include <cmath>

#include "audio/sound_manager.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/logic/logic_messages.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/broadcast/phone_message_manager.h"
#include "modules/item/item.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/player/player.h"
#include "modules/weapons/targeting_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

constexpr float kDegreesToRadians = 0.017453292f;
// The receiver's place on the phone, in the phone's frame.
constexpr ZwV3d kReceiverOffset{0.11f, 0.61f, 0.11f};

// Serves both the default names linked by the phone's constructor and the names read from packets,
// so a name in the data takes the place of the default on the same id.
void Relink(PXD::CEventHandler& h, PXD::CEventId& id, const char* name) {
  Framework::Modules::RelinkMsg(h, id, name);
}

}  // namespace

// --- CSABase ---

void CSABase::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  // The phantom is built once, from the first packet. It follows Entity's own handling because
  // GetPosition has to return the placed position by the time the phantom is moved there.
  if (m_phantom.Exists()) return;
  CreatePhantom();
  ActivatePhantom();
  MovePhantom(GetPosition());
}

// Each class answers for its own id and passes the rest to its parent. The pointer stored in out
// has the exact type of the matching class, so a caller must cast it back to that same class.
bool CSABase::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Entity::QueryInterface(interfaceId, out);
}

// --- CSAPhone ---

CSAPhone::CSAPhone(const PXD::CAttributePacket& packet) : CSABase(packet) {
  Relink(*this, m_CSAPhoneActivateEvent, "iMsgCSAPhoneActivateEvent");
  Relink(*this, m_CSAPhoneDeactivateEvent, "iMsgCSAPhoneDeActivateEvent");
  Relink(*this, m_postSpawn, "iMsgPostSpawnInitialize");
  Relink(*this, m_runningTick, "iMsgRunningTick");
}

CSAPhone::~CSAPhone() {
  // A ring may still be playing when the phone goes, and its handle is held nowhere else in this
  // class.
  if (m_hRingAudio != 0)
    if (Audio::ASoundManager* sounds = Audio::ASoundManager::GetSingletonPtr()) sounds->Stop(m_hRingAudio);
  for (PXD::CEventId* id : {&m_CSAPhoneActivateEvent, &m_CSAPhoneDeactivateEvent, &m_postSpawn, &m_runningTick})
    Framework::Modules::ReleaseLinkedId(*this, *id);
}

bool CSAPhone::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return CSABase::QueryInterface(interfaceId, out);
}

void CSAPhone::HandleAttributes(const PXD::CAttributePacket& packet) {
  CSABase::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdActivateEvent: Relink(*this, m_CSAPhoneActivateEvent, it->GetAs_char_ptr()); break;
      case kCmdDeactivateEvent: Relink(*this, m_CSAPhoneDeactivateEvent, it->GetAs_char_ptr()); break;
      case kCmdActivated: m_bIsActivated = it->GetAs_u32() != 0 ? 1 : 0; break;
      case kCmdReceiver: m_receiverGUID = it->GetAs_PXDGUID(); break;
      case kCmdRingDistance: {
        const float d = it->GetAs_f32();
        // Squared for the distance test in RingIfNeeded. The height limit below stays unsquared,
        // as it is compared with a plain absolute difference.
        m_phoneRingDistanceSq = d * d;
        break;
      }
      case kCmdMaxYDelta: m_maxYDelta = it->GetAs_f32(); break;
      default: break;
    }
  }
}

// Runs on the post-spawn message, not while attributes are read, because the player and the
// receiver are separate entities that may not exist that early.
void CSAPhone::PostSpawn() {
  m_pPlayer = GetFirstPlayer();
  if (m_pReceiver.Get() == nullptr && m_receiverGUID.IsValid()) {
    Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
    Framework::Base* found = sim != nullptr ? sim->FindBase(m_receiverGUID) : nullptr;
    if (auto* receiver = Framework::_QueryInterface<Framework::Entity>(found, Framework::Entity::kClassId)) {
      m_pReceiver = receiver;
      ZwMatrix m = *GetMatrix();
      const ZwV3d o = kReceiverOffset;
      // Turns the offset from the phone's axes into world space and adds it to the phone's
      // position, while the copied matrix also gives the receiver the phone's rotation. An
      // unrotated phone at (10, 0, 5) puts the receiver at (10.11, 0.61, 5.11).
      m.pos = ZwV3d{m.pos.x + m.right.x * o.x + m.up.x * o.y + m.at.x * o.z,
                    m.pos.y + m.right.y * o.x + m.up.y * o.y + m.at.y * o.z,
                    m.pos.z + m.right.z * o.x + m.up.z * o.y + m.at.z * o.z};
      receiver->SetMatrix(m);
    }
  }
  // Makes the setup a one-time step, whether or not a receiver was found.
  if (IsLinked(m_postSpawn)) UnLinkMsg(m_postSpawn);
}

void CSAPhone::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_runningTick)) {
    RingIfNeeded();
  } else if (msg.IsMsg(m_postSpawn)) {
    PostSpawn();
  } else if (!m_CSAPhoneActivateEvent.IsNull() && msg.IsMsg(m_CSAPhoneActivateEvent)) {
    m_bIsActivated = 1;
  } else if (!m_CSAPhoneDeactivateEvent.IsNull() && msg.IsMsg(m_CSAPhoneDeactivateEvent)) {
    m_bIsActivated = 0;
  }
  CSABase::HandleEvents(msg);
}

// Runs each tick and leaves at the first condition that rules out a ring, with the cheap tests
// ahead of the managers. One burst is a run of kRingsPerBurst rings, after which the phone message
// manager is told to start its delay.
void CSAPhone::RingIfNeeded() {
  if (m_bIsActivated == 0) return;
  // The counter advances only while the phone is active, and the rest of the work is done on every
  // second such tick.
  if (++m_playerProximityCheckFrame % 2 != 0) return;
  const Player* player = m_pPlayer.Get();
  if (player == nullptr) return;
  const ZwV3d p = player->GetPosition();
  const ZwV3d at = GetPosition();
  // Height is tested apart from distance so that a player on another floor does not set the phone
  // off. With a height limit of 2 and a ring distance of 10, a player 3 above and 4 to the side is
  // only 5 away yet hears nothing. This also restarts the burst count, which leaving the ring
  // distance does not.
  if (std::fabs(p.y - at.y) > m_maxYDelta) {
    m_ringCount = 0;
    return;
  }
  const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
  if (dx * dx + dy * dy + dz * dz > m_phoneRingDistanceSq) return;
  PhoneMessageManager* phones = PhoneMessageManager::GetSingletonPtr();
  if (phones == nullptr || !phones->ShouldPhoneRing()) return;
  Audio::ASoundManager* sounds = Audio::ASoundManager::GetSingletonPtr();
  if (m_bReceiverPickedUp == 0) {
    const std::uint32_t now = Time::g_simTimeElapsedMSec;
    if (now <= m_nextRingTime) return;
    // Set before the sound is played, so a failed attempt waits out the full interval too and is
    // not repeated on the next check.
    m_nextRingTime = now + kRingIntervalMs;
    const Audio::PlaybackOpts opts;
    m_hRingAudio = sounds != nullptr ? sounds->Play(kRingSound, opts) : 0;
    // A zero handle means that nothing plays, so the ring is not counted. Past this line the sound
    // manager is known to exist, since a nonzero handle can only have come from it.
    if (m_hRingAudio == 0) return;
    sounds->SetPosition(m_hRingAudio, at);
    ++m_ringCount;
    SafeHouseReportChannel().Print("Safehouses: the phone rings (%u of %u)\n", m_ringCount, kRingsPerBurst);
    if (m_ringCount >= kRingsPerBurst) {
      phones->SetPhoneHasRangRingDelay();
      m_ringCount = 0;
    }
  } else if (m_hRingAudio != 0) {
    if (sounds != nullptr) sounds->Stop(m_hRingAudio);
    // Clearing the handle makes the stop happen once per ring and leaves nothing for the
    // destructor to stop.
    m_hRingAudio = 0;
  }
}

// --- CSAPlant ---

CSAPlant::CSAPlant(const PXD::CAttributePacket& packet) : CSABase(packet) {}

CSAPlant::~CSAPlant() {
  Framework::Modules::ReleaseLinkedId(*this, m_CSAPlantActivateEvent);
  Framework::Modules::ReleaseLinkedId(*this, m_CSAPlantDeactivateEvent);
  // These three are names the spot registers without linking itself to them, so they are released
  // by registration alone, unlike the two above that it listens to.
  for (PXD::CEventId* id : {&m_CSAPlantArmEvent, &m_CSAPlantSuccessEvent, &m_CSAPlantFailureEvent})
    Framework::Modules::ReleaseRegisteredId(*id);
  StopVFX();
  // Takes the spot off the targeting manager's list before the object is gone, as it was
  // registered by its own address.
  RemoveCSATarget();
}

bool CSAPlant::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return CSABase::QueryInterface(interfaceId, out);
}

void CSAPlant::HandleAttributes(const PXD::CAttributePacket& packet) {
  CSABase::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdActivateEvent: Relink(*this, m_CSAPlantActivateEvent, it->GetAs_char_ptr()); break;
      case kCmdDeactivateEvent: Relink(*this, m_CSAPlantDeactivateEvent, it->GetAs_char_ptr()); break;
      case kCmdArmEvent: Framework::Modules::ReplaceRegistration(m_CSAPlantArmEvent, it->GetAs_char_ptr()); break;
      case kCmdSuccessEvent:
        Framework::Modules::ReplaceRegistration(m_CSAPlantSuccessEvent, it->GetAs_char_ptr());
        break;
      case kCmdFailureEvent:
        Framework::Modules::ReplaceRegistration(m_CSAPlantFailureEvent, it->GetAs_char_ptr());
        break;
      case kCmdActivated:
        if (it->GetAs_u32() != 0)
          m_flags |= kFlagActivated;
        else
          m_flags &= ~kFlagActivated;
        break;
      case kCmdPlantType: m_PlantType = static_cast<PlantType>(it->GetAs_u32()); break;
      case kCmdPlantTimer: m_PlantTimer = it->GetAs_f32(); break;
      case kCmdPlantDistance: m_PlantDistance = it->GetAs_f32(); break;
      // Data gives degrees and the field holds radians: 90 becomes about 1.571.
      case kCmdPlantAngle: m_PlantAngle = it->GetAs_f32() * kDegreesToRadians; break;
      case kCmdVFX: m_VFXguid = Fulgor::VFXGUID(it->GetAs_PXDGUID()); break;
      default: break;
    }
  }
  // Left until the whole packet is read, because the activation command may come before the one
  // that names the effect. If it was already active, the target registration is skipped and the
  // effect starts afresh.
  if ((m_flags & kFlagActivated) != 0) {
    RegisterCSATarget();
    SpawnVFX();
  }
}

void CSAPlant::HandleEvents(PXD::CMsg& msg) {
  if (!m_CSAPlantActivateEvent.IsNull() && msg.IsMsg(m_CSAPlantActivateEvent)) {
    m_flags |= kFlagActivated;
    RegisterCSATarget();
    SpawnVFX();
  } else if (!m_CSAPlantDeactivateEvent.IsNull() && msg.IsMsg(m_CSAPlantDeactivateEvent)) {
    m_flags &= ~kFlagActivated;
    RemoveCSATarget();
    StopVFX();
  }
  CSABase::HandleEvents(msg);
}

void CSAPlant::SpawnVFX() {
  if (m_VFXguid.IsClear()) return;
  // The old effect is ended first because the handle can hold just one, and overwriting it would
  // lose the means to stop the earlier effect.
  StopVFX();
  const Fulgor::VFXParentToBone owner(this, 0, nullptr);
  m_VFXHandle = Fulgor::Create_ByGuid(m_VFXguid, *GetMatrix(), 0, 1, owner);
}

void CSAPlant::StopVFX() { m_VFXHandle.Kill(); }

namespace {

// Adapts the targeting manager's callback form to the scoring function below. The result travels
// through score, and the returned value is 0 in either case.
std::uint32_t CSAPlantTargetScore(Framework::Entity* target, const TargetingInfo& info, float& score) {
  return target != nullptr ? TM_ModifyTargetScoreCallbackFn_CSAPlant(*target, info.m_pPlayer, score) : 0;
}

// Only the score callback: the spot's own position is where it is aimed at.
const TargetingManager::TM_CallbackBlock g_CSAPlantTMCallbackBlock{nullptr, CSAPlantTargetScore, nullptr, nullptr};

}  // namespace

void CSAPlant::RegisterCSATarget() {
  // Activation can come from a packet and from an event, so the flag keeps a spot that is already
  // registered from being entered twice.
  if ((m_flags & kFlagTargetRegistered) != 0) return;
  if (TargetingManager* targets = TargetingManager::GetSingletonPtr()) {
    TargetingManager::TargetInfo info(this);
    info.type = TARGET_TYPE_SHOOTABLE;
    // The block has static storage, so the pointer remains good for as long as the target is
    // registered.
    info.pCallbackBlock = &g_CSAPlantTMCallbackBlock;
    targets->RegisterTarget(info);
  }
  m_flags |= kFlagTargetRegistered;
  SafeHouseReportChannel().Print("Safehouses: the bomb spot is a shootable target\n");
}

void CSAPlant::RemoveCSATarget() {
  // Deactivation and the destructor both come here, so a second call has to do nothing.
  if ((m_flags & kFlagTargetRegistered) == 0) return;
  if (TargetingManager* targets = TargetingManager::GetSingletonPtr()) targets->DeRegisterTarget(this);
  m_flags &= ~kFlagTargetRegistered;
}

// Rules the spot out with a score of -1 unless the player has a fitting item drawn, and otherwise
// leaves the score as it came. For a TYPE_BOMB spot, a score of 0.8 stays 0.8 with a bomb in hand
// and becomes -1 with dynamite. A plant type other than these two accepts any drawn item.
void CSAPlant::ModifyTargetScore(const Player* player, std::uint32_t plantType, float& score) {
  const Item* active = player != nullptr ? player->m_pActiveItem.Get() : nullptr;
  // A null player gives a null item, so the first test ends the condition before player is
  // dereferenced.
  if (active == nullptr || !player->GetBehaviorFlag(Sentient::kBehaviorItemDrawn)) {
    score = -1.0f;
    return;
  }
  if ((plantType == TYPE_BOMB && active->m_itemType != kItemTypeBomb) ||
      (plantType == TYPE_DYNAMITE && active->m_itemType != kItemTypeDynamite))
    score = -1.0f;
}

std::uint32_t TM_ModifyTargetScoreCallbackFn_CSAPlant(const Framework::Entity& target, const Player* player,
                                                     float& score) {
  void* out = nullptr;
  // QueryInterface is not const, hence the cast. The entity is only asked for its type, and one
  // that is not a CSAPlant keeps its score.
  auto& entity = const_cast<Framework::Entity&>(target);
  if (entity.QueryInterface(CSAPlant::kClassId, out))
    CSAPlant::ModifyTargetScore(player, static_cast<const CSAPlant*>(out)->m_PlantType, score);
  return 0;
}

// --- GenericCSA ---

GenericCSA::~GenericCSA() {
  Framework::Modules::ReleaseLinkedId(*this, m_activate);
  Framework::Modules::ReleaseLinkedId(*this, m_deactivate);
  // The target is a message this spot sends and does not listen to, so it is registered but not
  // linked.
  Framework::Modules::ReleaseRegisteredId(m_target);
}

bool GenericCSA::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return CSABase::QueryInterface(interfaceId, out);
}

void GenericCSA::HandleAttributes(const PXD::CAttributePacket& packet) {
  CSABase::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kCmdActivateEvent: Relink(*this, m_activate, it->GetAs_char_ptr()); break;
      case kCmdDeactivateEvent: Relink(*this, m_deactivate, it->GetAs_char_ptr()); break;
      // Switched at once, in packet order, whereas CSAPlant waits for the end of its loop.
      case kCmdActivation:
        if (it->GetAs_u32() != 0)
          Activate();
        else
          DeActivate();
        break;
      case kCmdTarget: Framework::Modules::ReplaceRegistration(m_target, it->GetAs_char_ptr()); break;
      case kCmdString: {
        const char* key = it->GetAs_char_ptr();
        // Just the hash is kept, so the packet's text need not outlive this call. A null string
        // gives 0.
        m_CSAStringID = key != nullptr ? Common::HashString_SDBM(key) : 0;
        break;
      }
      case kCmdDistance: m_ActionableDistance = it->GetAs_f32(); break;
      case kCmdAngle: m_ActionableAngle = it->GetAs_f32() * kDegreesToRadians; break;
      default: break;
    }
  }
}

void GenericCSA::HandleEvents(PXD::CMsg& msg) {
  if (!m_activate.IsNull() && msg.IsMsg(m_activate))
    Activate();
  else if (!m_deactivate.IsNull() && msg.IsMsg(m_deactivate))
    DeActivate();
  CSABase::HandleEvents(msg);
}

void GenericCSA::Trigger() {
  // With no target message named in the data, using the spot does nothing and prints nothing.
  if (m_target.IsNull()) return;
  SafeHouseReportChannel().Print("Safehouses: the generic spot is used\n");
  PXD::SendMsg(m_target);
}

}  // namespace TULM::Modules
