/*
 * Runs a game character from spawn to destruction: its attributes, physics proxy, state machines,
 * messages, held items and speech. HandleAttributes stores settings and may place a first proxy;
 * the post-spawn message then attaches collision shapes, starts the idle animation and sets up the
 * bones. After that, separate passes step the state machine tree, the proxy with its health
 * effects, and the bone modifiers. HandleEvents turns messages into interrupts, damage,
 * head-tracking changes or numbered animation events, which in turn drive weapon volumes, items,
 * props and chatter. The passes and handlers share the character flags, the behaviour flags and
 * the weak handles to item, prop and blocker.
 */
#include "modules/sentient/sentient.h"

#include "modules/sentient/sentient_bone_names.h"

#include "physkit/shape.h"

#include "animation/chr_cntl_event_params.h"
#include "cinematics/quorl.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/math_helpers.h"
#include "framework/core/resource_manager.h"
#include "framework/core/simulation_manager.h"
#include "framework/modules/audio/sound_behaviours.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/interruptable_state_machine.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/baseservice/quillmoor_base_services.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/chatter_playback_manager.h"
#include "modules/item/item_manager.h"
#include "modules/player/player.h"
#include "navigation/path_finder.h"
#include "physics/havok_binding.h"
#include "physics/havok_resource.h"
#include "physics/kz_material.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

// These ids are static, so all instances share them. The constructor registers each one and the
// destructor unregisters it, so an id added here needs a line in both.
PXD::CEventId Sentient::iMsgPairedAnimChange;
PXD::CEventId Sentient::iMsgFallingInterrupt;
PXD::CEventId Sentient::iMsgClearFallingFlag;
PXD::CEventId Sentient::iMsgBroadcastTemporaryInterestPoint;
PXD::CEventId Sentient::s_animationEvents[kNumAnimationEvents];

// The order must match the AnimationEvent enum. The constructor registers s_animationEvents[e]
// under the name at e, and DoAnimationEvent switches on that same index, so a name inserted in the
// middle shifts the action of each event after it.
const char* const Sentient::kAnimationEventNames[kNumAnimationEvents] = {
    "collision on", "collision off", "breakable collision on", "breakable collision off", "deathspray on",
    "deathspray off", "footstep", "bodyfall", "hit react light", "hit react heavy", "change posture",
    "take damage point", "item attach", "item detach", "item use", "item throw", "prop attach", "prop detach",
    "living world prop attach", "living world prop detach", "ambient_stretch", "ambient_check_time",
    "ambient_smoke", "ambient_cough", "ambient_brush_shoulders", "ambient_ogle_lady", "ambient_brandish_fist",
};

namespace {

// Indices of the animation events in kAnimationEventNames.
enum AnimationEvent : int {
  kCollisionOn = 0,
  kCollisionOff,
  kBreakableCollisionOn,
  kBreakableCollisionOff,
  kDeathSprayOn,
  kDeathSprayOff,
  kFootstep,
  kBodyfall,
  kHitReactLight,
  kHitReactHeavy,
  kChangePosture,
  kTakeDamagePoint,
  kItemAttach,
  kItemDetach,
  kItemUse,
  kItemThrow,
  kPropAttach,
  kPropDetach,
  kLivingWorldPropAttach,
  kLivingWorldPropDetach,
  kAmbientStretch,
  // The last of seven consecutive ambient events: 20 + 6 = 26, the index of
  // "ambient_brandish_fist".
  kAmbientBrandishFist = kAmbientStretch + 6,
};

// The chatter event of the first ambient animation event; the others follow.
constexpr std::uint32_t kChatterAmbientStretch = 98;
// Events a dying character may still cry out, and the one a dead player
// leaves to everyone.
constexpr std::uint32_t kDyingCries[] = {20, 107, 108, 25, 94};
constexpr std::uint32_t kChatterKilledTarget = 4;

constexpr std::uint32_t kSystemCommandsId = Common::HashString_SDBM("CSystemCommands");
constexpr std::uint32_t kPedestrianProxyId = Common::HashString_SDBM("PedestrianProxy");
constexpr std::uint32_t kIdleHash = Common::HashString_SDBM("idle");
constexpr std::uint32_t kIScriptedSequenceTargetId = Common::HashString_SDBM("IScriptedSequenceTarget");
constexpr std::uint32_t kCharacterProxyId = Common::HashString_SDBM("CharacterProxy");
constexpr std::uint32_t kGraphClientId = Common::HashString_SDBM("GraphClient");
constexpr std::uint32_t kInventoryId = Common::HashString_SDBM("inventory");
constexpr std::uint32_t kEntityId = Common::HashString_SDBM("Entity");

// Interrupts of the root machine.
constexpr std::uint32_t kInterruptPairedChange = 0x4;
// Both interrupt values are single bits handed to SetInterruptFlag by HandleEvents.
constexpr std::uint32_t kInterruptFalling = 0x400;
// The proxy's own flag set when a sentient builds it.
constexpr std::uint32_t kProxyFlagSentient = 0x200;
// The material flag of surfaces that count as inside.
constexpr int kInsideMaterialFlag = 0x800;
constexpr float kPostSpawnProxyStep = 0.001f;

}  // namespace

// The head and torso materials of the body shapes.
KZMaterial& Sentient::HeadMaterial() {
  // Built on first use and kept until the program ends. Collision shapes hold its bare address as
  // user data, so it must outlive each shape that was tagged with it.
  static KZMaterial material(Sentient::kHeadMaterialType, 0);
  return material;
}
KZMaterial& Sentient::TorsoMaterial() {
  static KZMaterial material(Sentient::kTorsoMaterialType, 0);
  return material;
}

namespace {

Framework::GroupManager* Groups() { return Framework::GroupManager::GetSingletonPtr(); }

// The post-spawn initialise message, under its registered name.
PXD::CEventId& PostSpawnInitialize() {
  static PXD::CEventId id;
  // Registers on the first call, which HandleEvents makes while comparing a message; once the id
  // is set, later calls just return it.
  if (id.IsNull()) PXD::CEventHandler::RegisterMsg(id, "iMsgPostSpawnInitialize");
  return id;
}

}  // namespace

KZ::Core::Debug::Channel& Sentient::ReportChannel() {
  static KZ::Core::Debug::Channel channel("Sentient");
  return channel;
}

// ---------------------------------------------------------------------------
// Construction and destruction

Sentient::Sentient(const PXD::CAttributePacket& packet, std::uint16_t linkPriority, int inventoryCapacity)
    : Animated(packet, linkPriority), m_inventory(inventoryCapacity) {
  // -1 marks a body location with no collision shape. PerformPostSpawnInitialize overwrites the
  // entries for which the binding has one.
  for (std::int8_t& index : m_collisionBindingIndex) index = -1;
  if (Framework::GroupManager* groups = Groups()) groups->AddToReservedGroup(*this, kSentientGroupHandle);
  m_GraphClient.m_pUserData = this;
  // One past the last family, so it stands for "none yet": the first SetFamily with a real family
  // sees a change, and finds no earlier group to leave.
  m_properties[2] = kNumFamilies;
  m_GraphClient.m_Flags |= Framework::Navigation::GraphClient::kFlagKeepPitch;
  m_GraphClient.m_TargetType = Framework::Navigation::GraphClient::TARGET_TYPE__RANDOM;
  m_GraphClient.SetMaxTurnDistance(2.0f, 0.0f);
  m_pGrabInfo = GrabInfo{};
  m_pPairedInfo = PairedInfo{};
  UseNPCCollision();
  // Starts from the member's default so health is valid before any attributes arrive; attribute 31
  // replaces it later.
  SetHealth(m_initialHealth);
  ClearAllBehaviorFlags();
  PXD::CEventHandler::RegisterMsg(iMsgPairedAnimChange, "Sent to an entity when paired animation change required");
  PXD::CEventHandler::RegisterMsg(iMsgFallingInterrupt, "Sent to an entity to commence falling");
  PXD::CEventHandler::RegisterMsg(iMsgClearFallingFlag, "Sent to an entity to clear falling flag");
  PXD::CEventHandler::RegisterMsg(WeaponUtils::iMsgDamage, "iMsgDamage");
  // Registers one id per name, giving HandleAnimationEvent a table it can search by index.
  for (int e = 0; e < kNumAnimationEvents; ++e)
    PXD::CEventHandler::RegisterMsg(s_animationEvents[e], kAnimationEventNames[e]);
  m_headTrackingEmotion = HeadTrackingEmotion{
      {0.9424778f, 0.3141593f, 0.75f}, {0.4712389f, 0.1570796f, 0.25f}, {0.3769911f, 0.1256637f, 0.0f}};
  m_attackerInfo.SetOwner(this);
  m_attackerClaim.SetOwner(this);
  RegisterProceduralAttitude();
  PXD::CEventHandler::RegisterMsg(iMsgBroadcastTemporaryInterestPoint, "iMsgBroadcastTemporaryInterestPoint");
  // This message is linked as well as registered, so the destructor has to unlink it before
  // unregistering it.
  LinkMsg(iMsgBroadcastTemporaryInterestPoint);
  // Balanced by the decrement in the destructor.
  ++s_numLive;
  ReportChannel().Print("Sentient %08x: built\n", GetUID());
}

Sentient::~Sentient() {
  // Voice callbacks that point at this object are withdrawn before anything else is torn down, so
  // none can arrive while members are being released.
  VoiceoverStreamManager::RemoveAnyStatusCallbacks(this);
  if (ChatterPlaybackManager* chatter = ChatterPlaybackManager::GetSingletonPtr())
    chatter->RemoveAnyStatusCallbacks(this);
  VoiceoverStatusCallbackFunctor::ClearCallbacks(this);
  // The blocker is deleted through the path finder that created it. Without a path finder only the
  // handle is cleared.
  if (Framework::Navigation::DynamicBlocker* blocker = m_pDynamicBlocker.Get()) {
    if (auto* planner = Framework::Navigation::PathFinder::GetSingletonPtr()) planner->DeleteDynamicBlocker(blocker);
    m_pDynamicBlocker = nullptr;
  }
  RemoveTemporaryInterestPoint();
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
    services->RemoveBase(QuillmoorBaseServices::kCharacterPostTick, *this);
  for (PXD::CEventId& id : s_animationEvents) PXD::CEventHandler::UnRegisterMsg(id);
  PXD::CEventHandler::UnRegisterMsg(iMsgClearFallingFlag);
  PXD::CEventHandler::UnRegisterMsg(WeaponUtils::iMsgDamage);
  PXD::CEventHandler::UnRegisterMsg(iMsgFallingInterrupt);
  PXD::CEventHandler::UnRegisterMsg(iMsgPairedAnimChange);
  // The death message is unlinked too, unlike the five targets below, which are only unregistered.
  UnLinkMsg(m_deathTarget);
  PXD::CEventHandler::UnRegisterMsg(m_deathTarget);
  for (PXD::CEventId* id : {&m_stunTarget, &m_grabbedTarget, &m_fallToKneesTarget, &m_hitSomeoneTarget,
                            &m_killedTargetTarget})
    PXD::CEventHandler::UnRegisterMsg(*id);
  for (PXD::CEventId* id : {&m_stopHeadtrackingMsg, &m_startHeadtrackingMsg, &m_lockHeadtrackingHeadMsg,
                            &m_lockHeadtrackingTorsoMsg, &m_unlockHeadtrackingHeadMsg, &m_unlockHeadtrackingTorsoMsg}) {
    // The six head-tracking messages were set with ReplaceLinkedMsg, so each is unlinked before
    // its id is given up.
    UnLinkMsg(*id);
    PXD::CEventHandler::UnRegisterMsg(*id);
  }
  UnLinkMsg(iMsgBroadcastTemporaryInterestPoint);
  PXD::CEventHandler::UnRegisterMsg(iMsgBroadcastTemporaryInterestPoint);
  if (m_pAttitude != nullptr) UnregisterProceduralAttitude();
  // A machine queued by SetInitStateMachine but not yet inserted still belongs to this object.
  // ClearAndInitStateMachine nulls the pointer when it hands a machine to the tree, so an inserted
  // one is not deleted here.
  delete m_pStateMachineInit;
  m_pStateMachineInit = nullptr;
  m_attackerClaim.ReleaseClaim();
  UnregisterBoneMods();
  DestroyPronePhantom();
  DestroyKneelingPhantom();
  delete m_sentListener;  // the proxy calls it only while stepping
  m_sentListener = nullptr;
  RemoveInterestPointsFromManager();
  // The prop was spawned by AttachProp for this character alone, so it is deleted along with it.
  DetachProp();
  --s_numLive;
  ReportChannel().Print("Sentient %08x: destroyed\n", GetUID());
}

// ---------------------------------------------------------------------------
// Attributes

void Sentient::HandleAttributes(const PXD::CAttributePacket& packet) {
  Animated::HandleAttributes(packet);
  // Set again below only if the packet carries proxy dimensions.
  m_bPerformPostSpawnProxyInit = 0;
  PXD::CAttributeCommandIterator system(packet, kSystemCommandsId);
  // Command 1 of the system section holds the spawn matrix. The proxy is placed from it before the
  // loop below has read any dimensions, so a packet that brings its own size needs the later
  // rebuild in PerformPostSpawnInitialize.
  system.SeekTo(1);
  if (!system.IsFinished()) {
    ZwMatrix matrix;
    system->GetCommandData(matrix);
    InitCharacterProxy(matrix, false);
    // Gives the lumbar position a sensible start, since UpdateLumbarPos runs only once the
    // character has been animated.
    m_LumbarPos = matrix.pos;
  }
  // With neither limit in the packet both stay at 1, and the chatter pitch works out as exactly 1.
  float pitchMin = 1.0f;
  float pitchMax = 1.0f;
  for (PXD::CAttributeCommandIterator it(packet, kSectionId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id >= kCmdProxyFirst && id <= kCmdProxyLast) {
      // Consecutive ids fill the table row by row, two values to a row: the fourth id has k = 3
      // and lands in [1][1].
      const std::uint32_t k = id - kCmdProxyFirst;
      m_ProxyDimensions[k / 2][k % 2] = it->GetAs_f32();
      // Asks PerformPostSpawnInitialize to rebuild the proxy, because the one placed above may
      // have used the old size.
      m_bPerformPostSpawnProxyInit = 1;
      continue;
    }
    SentientSettings& s = m_sentientSettings;
    // Writes the working value and its "Clean" twin together, so both start out equal to the
    // attribute.
    const auto pair = [&](float& value, float& clean) { value = clean = it->GetAs_f32(); };
    switch (id) {
      case kCmdProxyFlag:
        if (it->GetAs_bool())
          m_characterProxy.m_flags |= 1u;
        else
          m_characterProxy.m_flags &= ~1u;
        break;
      case kCmdProperty0: m_properties[0] = it->GetAs_u32(); break;
      case kCmdProperty1: m_properties[1] = it->GetAs_u32(); break;
      // Takes effect at once: SetFamily also moves the character between family groups.
      case kCmdFamily: SetFamily(static_cast<FamilyType>(it->GetAs_s32())); break;
      case kCmdChatter1:
      case kCmdChatter2: {
        const guid128_t guid = it->GetAs_PXDGUID();
        // The difference is the channel number, 0 or 1, so the two chatter ids must stay next to
        // each other.
        SetChatterAsset(id - kCmdChatter1, &guid);
        break;
      }
      case kCmdChatterPitchMin: pitchMin = it->GetAs_f32(); break;
      case kCmdChatterPitchMax: pitchMax = it->GetAs_f32(); break;
      case 18: m_WeaponRadius = it->GetAs_f32(); break;
      case 19: m_MaxH2HDist = it->GetAs_f32(); break;
      // Angles arrive in degrees and are kept in radians: 90 is stored as about 1.571.
      case 20: m_MaxH2HFacingAngle = it->GetAs_f32() * kDegToRad; break;
      case 21: m_MaxGrabDist = it->GetAs_f32(); break;
      case 22: m_MaxGrabAngle = it->GetAs_f32() * kDegToRad; break;
      case 23: pair(s.m_GrabTime, s.m_GrabTimeClean); break;
      case 24: pair(s.m_GrabBreakThreshold, s.m_GrabBreakThresholdClean); break;
      case 25: pair(s.m_StrangleBreakThreshold, s.m_StrangleBreakThresholdClean); break;
      case 26: m_grabResistanceTimeLength = it->GetAs_f32(); break;
      case 27: pair(s.m_LightPunchDamage, s.m_LightPunchDamageClean); break;
      case 28: pair(s.m_MediumPunchDamage, s.m_MediumPunchDamageClean); break;
      case 29: pair(s.m_HardPunchDamage, s.m_HardPunchDamageClean); break;
      case 30: pair(s.m_regHealthPerSec, s.m_regHealthPerSecClean); break;
      case 31:
        // Initial and regeneration health share the one attribute, and current health is reset to
        // it straight away.
        m_initialHealth = m_regenHealth = it->GetAs_f32();
        SetHealth(m_initialHealth);
        break;
      case 32: pair(s.m_painThreshold, s.m_painThresholdClean); break;
      case 33: pair(s.m_stunThreshold, s.m_stunThresholdClean); break;
      case 34: pair(s.m_kneelPercentage, s.m_kneelPercentageClean); break;
      case 35: pair(s.m_knockOutPercentage, s.m_knockOutPercentageClean); break;
      case 36: pair(s.m_WindowDamage, s.m_WindowDamageClean); break;
      case 37: pair(s.m_SlamDamage, s.m_SlamDamageClean); break;
      case 38: pair(s.m_FallDamage, s.m_FallDamageClean); break;
      case 39: pair(s.m_FallTerminalHeight, s.m_FallTerminalHeightClean); break;
      case 40: case 41: case 42: case 43: case 44: case 45:
        // The six ids 40 to 45 map to slots 0 to 5.
        m_blockDamage.m_punchBlockDamage[id - 40] = it->GetAs_f32();
        break;
      case 46: m_MinHeadtrackRecalcTime = it->GetAs_f32(); break;
      case 47: m_MaxHeadtrackRecalcTime = it->GetAs_f32(); break;
      case 48: m_BackBendAngle = it->GetAs_f32() * kDegToRad; break;
      case 49: m_BackBendTime = it->GetAs_f32(); break;
      case 50: m_TargetBendVelocity = it->GetAs_f32(); break;
      case 65: m_BurnDamage = it->GetAs_f32(); break;
      case 66: m_burnProximity = it->GetAs_f32(); break;
      case 67: m_burnVFXguid = it->GetAs_PXDGUID(); break;
      case 68: m_FireLiteDamage = it->GetAs_f32(); break;
      case 69: m_FireLiteProximity = it->GetAs_f32(); break;
      case 70: m_FireLiteVFXguid = it->GetAs_PXDGUID(); break;
      case 71: m_ElectrocutionDamage = it->GetAs_f32(); break;
      case 72: m_BruiseLightPerc = it->GetAs_f32(); break;
      case 73: m_BruiseHeavyPerc = it->GetAs_f32(); break;
      case 74: m_BruiseRegenPerc = it->GetAs_f32(); break;
      case kCmdGameplayFlags:
        m_GameplayFlags = it->GetAs_u32();
        // Makes the character opaque immediately. Without the flag the alpha is left as it was.
        if ((m_GameplayFlags & SENTIENT_FLAG_SPAWN_VISIBLE) != 0) SetAlpha(1.0f);
        break;
      default:
        // 4, 5 and 51 to 64 are read elsewhere; higher ids are not the section's.
        break;
    }
  }
  // Makes a second pass over the same section. These commands are kept apart because
  // HandleAttributesFromProxy applies them on their own.
  HandleOverrideableAttributes(packet);
  // A maximum below the minimum is raised to it, which leaves a single fixed pitch instead of a
  // reversed range.
  if (pitchMax < pitchMin) pitchMax = pitchMin;
  // Picked once per attribute read, so the character keeps one voice pitch. With limits 0.9 and
  // 1.1, a random value of 0.25 gives 0.9 + 0.2 * 0.25 = 0.95.
  m_chatterPitch = pitchMin + (pitchMax - pitchMin) * PXD::RealRand();
  ReportChannel().Print("Sentient %08x: attributes read, health %.1f, family %d\n", GetUID(),
                        static_cast<double>(m_health), static_cast<int>(m_familyType));
}

// A null or empty name leaves the current id alone, so an override packet cannot clear a message,
// only replace it. Linked ids must go through ReplaceLinkedMsg so that the new message is the one
// this object is linked to.
void Sentient::SetMessageTarget(PXD::CEventId& id, const char* name, bool linked) {
  if (name == nullptr || name[0] == '\0') return;
  if (linked)
    ReplaceLinkedMsg(id, name);
  else
    PXD::CEventHandler::ReplaceRegisteredMsg(id, name);
}

void Sentient::HandleOverrideableAttributes(const PXD::CAttributePacket& packet) {
  // Both tables are indexed by command id, so their order is the order of the ids: the first six
  // from kCmdDeathTarget on are plain targets, the next six are linked. For example
  // kCmdDeathTarget + 7 selects linked[1], m_startHeadtrackingMsg.
  PXD::CEventId* const registered[] = {&m_deathTarget,       &m_stunTarget,        &m_grabbedTarget,
                                       &m_fallToKneesTarget, &m_hitSomeoneTarget,  &m_killedTargetTarget};
  PXD::CEventId* const linked[] = {&m_stopHeadtrackingMsg,      &m_startHeadtrackingMsg,
                                   &m_lockHeadtrackingHeadMsg,  &m_lockHeadtrackingTorsoMsg,
                                   &m_unlockHeadtrackingHeadMsg, &m_unlockHeadtrackingTorsoMsg};
  for (PXD::CAttributeCommandIterator it(packet, kSectionId); !it.IsFinished(); ++it) {
    const std::uint32_t id = it->GetCommandId();
    if (id == kCmdTargetable) {
      // The attribute says "targetable" while the flag says "not targetable", hence the inverted
      // set and clear.
      if (it->GetAs_bool())
        m_characterFlags.mFlags &= ~kCharNotTargetable;
      else
        m_characterFlags.mFlags |= kCharNotTargetable;
    } else if (id >= kCmdDeathTarget && id < kCmdDeathTarget + 6) {
      SetMessageTarget(*registered[id - kCmdDeathTarget], it->GetAs_char_ptr(), false);
    } else if (id >= kCmdDeathTarget + 6 && id <= kCmdUnlockHeadtrackingTorso) {
      // The upper id must be kCmdDeathTarget + 11 at most, or the index runs past the six entries
      // of the table.
      SetMessageTarget(*linked[id - kCmdDeathTarget - 6], it->GetAs_char_ptr(), true);
    } else if (id == kCmdDeathScoreEvent) {
      m_deathScoreEvent = it->GetAs_u32();
    } else if (id == kCmdStunScoreEvent) {
      m_stunScoreEvent = it->GetAs_u32();
    }
  }
}

// Applies the overrides a proxy packet carries on top of the attributes already read. Pedestrian
// proxies skip them and only have their position and rotation applied again.
void Sentient::HandleAttributesFromProxy(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributesFromProxy(packet);
  if (packet.GetIdOfClassToCreate() != kPedestrianProxyId) HandleOverrideableAttributes(packet);
  const ZwV3d position = GetPosition();
  SetPosition(position);
  if (const ZwMatrix* matrix = GetMatrix()) {
    ZwMatrix rotation = *matrix;
    // Clears the translation in a copy, so SetRotation receives a pure rotation and the entity's
    // own matrix stays untouched.
    rotation.pos = ZwV3d{0.0f, 0.0f, 0.0f};
    SetRotation(rotation);
  }
}

// Stores the family and moves the character from its old family group to the new one.
// m_properties[2] remembers the previous family, so setting the same one again returns before any
// group is touched.
void Sentient::SetFamily(FamilyType family) {
  const std::uint32_t previous = m_properties[2];
  m_familyType = family;
  m_properties[2] = static_cast<std::uint32_t>(family);
  if (static_cast<std::uint32_t>(family) == previous) return;
  // A family outside the table uses the handle of entry 0, which keeps the array access in range.
  const int index = family >= 0 && family < kNumFamilies ? static_cast<int>(family) : 0;
  m_familyHandle = static_cast<std::uint32_t>(m_familyHandles[index]);
  Framework::GroupManager* groups = Groups();
  if (groups == nullptr) return;
  // A negative handle means the family has no group to join.
  if (m_familyHandles[index] >= 0) groups->AddToReservedGroup(*this, m_familyHandles[index]);
  // Compared as unsigned, so the constructor's kNumFamilies and negative values both fail the
  // first test, and the handle array is not read with them.
  if (previous < static_cast<std::uint32_t>(kNumFamilies) && m_familyHandles[previous] >= 0)
    groups->RemoveFromReservedGroup(*this, m_familyHandles[previous]);
}

// ---------------------------------------------------------------------------
// Interfaces

bool Sentient::QueryInterface(std::uint32_t interfaceId, void*& out) {
  // Cleared first so that a failed query leaves the caller with null. The inventory, ammo store,
  // graph client and proxy are returned as addresses of members, so they are valid only as long as
  // this character is.
  out = nullptr;
  if (interfaceId == kInterfaceId || interfaceId == Animated::kClassId || interfaceId == kEntityId)
    out = this;
  else if (interfaceId == kCharacterProxyId)
    out = &m_characterProxy;
  else if (interfaceId == kGraphClientId)
    out = &m_GraphClient;
  else if (interfaceId == kInventoryId)
    out = &m_inventory;
  else if (interfaceId == AmmoStore::kClassId)
    out = &m_ammoStore;
  else if (interfaceId == kIScriptedSequenceTargetId)
    out = static_cast<IScriptedSequenceTarget*>(this);
  else
    return Animated::QueryInterface(interfaceId, out);
  return out != nullptr;
}

// Compares squared distances to avoid a square root, and counts the border as within range: an
// offset of (3, 4, 0) gives 25, which passes for a range of 5. A null entity is out of range.
bool Sentient::CheckEntityRange(const Framework::Entity* entity, float range) const {
  if (entity == nullptr) return false;
  const ZwV3d a = GetPosition();
  const ZwV3d b = entity->GetPosition();
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  return dx * dx + dy * dy + dz * dz <= range * range;
}

// Judged by the surface the character stands on: its material flags must include the inside bit.
// Without a physics proxy the answer is false.
bool Sentient::IsInside() const {
  return m_characterProxy.m_pCharacterProxy != nullptr &&
         (m_characterProxy.m_supportingKZMaterialFlags & kInsideMaterialFlag) != 0;
}

// Keeps 128 flags in four 32-bit words: flag 37 is bit 5 of word 1. Numbers outside 0 to 127 are
// ignored.
void Sentient::SetBehaviorFlag(int n, bool on) {
  if (n < 0 || n >= 128) return;
  const std::uint32_t bit = 1u << (n % 32);
  if (on)
    m_behaviorFlags[n / 32] |= bit;
  else
    m_behaviorFlags[n / 32] &= ~bit;
}

void Sentient::ClearAllBehaviorFlags() {
  for (std::uint32_t& word : m_behaviorFlags) word = 0;
}

void Sentient::SendMsgWithSelfAsData(const PXD::CEventId& id) {
  if (id.IsNull()) return;
  // The payload lives on the stack, so a receiver must not hold on to its address after the send
  // returns.
  Framework::BasePtrMsgData data(this);
  PXD::SendMsg(id, &data);
}

// ---------------------------------------------------------------------------
// Lifecycle

void Sentient::InitCharacterProxy(const ZwMatrix& matrix, bool forceInit) {
  // An existing proxy is only moved, and takes position but not rotation from the matrix. Passing
  // forceInit builds it anew, which is how changed dimensions take effect.
  if (m_characterProxy.m_pCharacterProxy != nullptr && !forceInit) {
    m_characterProxy.SetPosition(matrix.pos);
    return;
  }
  ZwMatrix placed;
  // Strips scale and skew, so the proxy is built from a clean rotation and the given position.
  ZwMatrixOrthoNormalize(&placed, &matrix);
  const unsigned int filter = Havok::CalcFilterInfo(m_detailedFilterInfo);
  // Only the first and last rows of the dimension table are passed on. If the build fails, neither
  // the flag nor the listener below is set.
  if (!m_characterProxy.Init(this, m_ProxyDimensions[0][0], m_ProxyDimensions[3][0], m_ProxyDimensions[0][1],
                             m_ProxyDimensions[3][1], placed, filter))
    return;
  m_characterProxy.m_flags |= kProxyFlagSentient;
  // The listener is created once, on the unforced path; a forced rebuild does not add a second
  // one.
  if (!forceInit && m_sentListener == nullptr) {
    m_sentListener = new SentientProxyListener;
    m_sentListener->m_pOwner = this;
    m_sentListener->m_pCharacterProxy = &m_characterProxy;
    m_characterProxy.AddCharacterProxyListener(m_sentListener);
  }
  ReportChannel().Print("Sentient %08x: proxy filter layer %u mask 0x%X materials 0x%X\n", GetUID(),
                        Havok::CollisionFilter::GetLayer(filter), m_detailedFilterInfo.m_layerMask,
                        m_detailedFilterInfo.m_materialFlagMask);
}

// Finishes what could not be done while attributes were still being read. HandleEvents calls it
// before the bone set-up, so the binding and the idle pose come first.
void Sentient::PerformPostSpawnInitialize() {
  if (Framework::EntityModelServices* models = GetModelServices(); models != nullptr && m_pMetaModelInstance)
    models->Refresh(*m_pMetaModelInstance);
  if (BaseServiceManager* services = BaseServiceManager::GetSingletonPtr())
    services->AddBase(QuillmoorBaseServices::kCharacterPostTick, *this);
  // Looks for a collision binding in three places, in this order: one already set, the physics
  // resource named in the entity's own attribute packet, then the packet itself. The first that
  // works is kept.
  if (GetCollisionBinding() == nullptr) {
    Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
    const PXD::CAttributePacket* own = sim != nullptr ? sim->GetAttributePacket(GetInstanceId(), false) : nullptr;
    if (own != nullptr) {
      PXD::CAttributeCommandIterator it(*own, kSectionId);
      it.SeekTo(kCmdPhysicsResource);
      if (!it.IsFinished()) {
        const guid128_t id = it->GetAs_PXDGUID();
        if (PXD::CResource* resource = PXD::CResourceManager::FindResourceById(&id)) {
          const auto* header = static_cast<const Havok::HavokResourceHeader*>(resource->m_pResData);
          if (Havok::HavokBinding* binding = Havok::HavokBinding::CreateFromResourceHeader(this, header))
            SetCollisionBinding(binding, true);
        }
      }
      if (GetCollisionBinding() == nullptr) {
        if (Havok::HavokBinding* binding = Havok::HavokBinding::CreateFromAttributePacket(this, *own))
          SetCollisionBinding(binding, true);
      }
    }
  }
  if (Havok::HavokBinding* binding = GetCollisionBinding()) {
    const int count = binding->GetNumBindings();
    for (int i = 0; i < count; ++i) {
      auto* shape = const_cast<hkShape*>(binding->GetShapeByIndex(i));
      if (shape == nullptr) continue;
      const int location = binding->GetShapeBindingLocationByIndex(i);
      // The index is stored in a signed byte, so shapes beyond 127 cannot be recorded; neither can
      // locations outside the table. Skipped shapes also keep their original user data.
      if (location < 0 || location >= kNumBodyLocations || i > 127) {
        ReportChannel().Print("Sentient %08x: binding shape %d at location %d skipped\n", GetUID(), i, location);
        continue;
      }
      // If two shapes share a location, the later one takes the entry.
      m_collisionBindingIndex[location] = static_cast<std::int8_t>(i);
      // Locations 11 and 21 receive the head material, and the rest count as torso. A hit test can
      // then tell them apart through the shape's user data.
      KZMaterial& material = location == 11 || location == 21 ? HeadMaterial() : TorsoMaterial();
      shape->setUserData(reinterpret_cast<hkUlong>(&material));
    }
  }
  InitializeBindingCollision();
  // Advances the idle by one simulation frame at once, so a pose exists before HandleEvents goes
  // on to the bones.
  if (SetAnimation(static_cast<int>(kIdleHash), false, false)) UpdateAnim(Time::g_simFrameTimeInSec, true);
  // HandleAttributes placed the first proxy before it read the dimensions, so it is rebuilt here
  // at the requested size and stepped once by a very short time.
  if (m_bPerformPostSpawnProxyInit != 0) {
    if (const ZwMatrix* matrix = GetMatrix()) {
      InitCharacterProxy(*matrix, true);
      m_characterProxy.Update(kPostSpawnProxyStep);
      ReportChannel().Print("Sentient %08x: proxy rebuilt at its given size\n", GetUID());
    }
  }
  ReportChannel().Print("Sentient %08x: post-spawned, binding %s, idle %s\n", GetUID(),
                        GetCollisionBinding() != nullptr ? "set" : "none", IsPlayingAnim(static_cast<int>(kIdleHash)) ? "playing" : "missing");
}

// All five box bones are needed. One missing name ends the search with the flag unset, and
// UpdateCharacterProxyPass then skips every box and capsule compensation for this figure.
void Sentient::InitializeAABBBoneTags() {
  for (int i = 0; i < 5; ++i) {
    if (!GetBoneInfo(BoneNames::kBox[i], m_AABBBoneInfo[i])) {
      ReportChannel().Print("Sentient %08x: box bone \"%s\" missing\n", GetUID(), BoneNames::kBox[i]);
      return;
    }
  }
  m_characterFlags.mFlags |= kCharBoxBones;
  ReportChannel().Print("Sentient %08x: box bones found\n", GetUID());
}

// Runs once, from the first state machine pass, and drops any grab or pairing data gathered before
// it.
void Sentient::Init() {
  m_characterFlags.mFlags |= kCharInitialised;
  m_pGrabInfo = GrabInfo{};
  m_pPairedInfo = PairedInfo{};
  ReportChannel().Print("Sentient %08x: initialised\n", GetUID());
}

void Sentient::ReportPass(const char* pass) {
  ReportChannel().Print("Sentient %08x: %s\n", GetUID(), pass);
}

// The four static functions here let a pass that knows only the base type reach the member
// function. The cast is unchecked, so they may be given nothing but a Sentient.
void Sentient::SentientUpdateStateMachine(Framework::Base& object) { static_cast<Sentient&>(object).UpdateStateMachine(); }
void Sentient::SentientUpdateCharacterProxy(Framework::Base& object) {
  static_cast<Sentient&>(object).UpdateCharacterProxyPass();
}
void Sentient::SentientUpdate(Framework::Base& object) { static_cast<Sentient&>(object).Update(GetFrameTime()); }
void Sentient::SentientPostTick(Framework::Base& object) { static_cast<Sentient&>(object).PostTick(); }

// Does one of three things per pass: swaps in a queued machine, builds the default one if the tree
// is empty, or steps the tree. A newly inserted machine therefore gets its first update on the
// next pass.
void Sentient::UpdateStateMachine() {
  ReportPass("state machines");
  if ((m_characterFlags.mFlags & kCharInitialised) == 0) Init();
  // Zeroed before the machines run, so motion requested in the last pass does not carry over.
  m_characterProxy.m_vLinearVelocity = ZwV3d{0.0f, 0.0f, 0.0f};
  const StateMachineSys::Context context = reinterpret_cast<StateMachineSys::Context>(this);
  if (m_pStateMachineInit != nullptr) {
    ClearAndInitStateMachine();
  } else if (m_smTree.GetRoot() == nullptr) {
    InitStateMachine();
  } else {
    m_smTree.Update(context, GetFrameTime(), 0);
    // Cleared only after the tree has been stepped, so the states get one update in which they can
    // still see that a sequence has just started.
    m_scriptedSequenceTargetFlags.mFlags &= ~kSequenceStartedThisFrame;
  }
}

// Takes ownership of the machine and deletes a queued one that was never inserted. Passing the
// same pointer again is harmless, and null cancels the pending change.
void Sentient::SetInitStateMachine(StateMachineSys::StateMachine* sm) {
  if (m_pStateMachineInit != sm) delete m_pStateMachineInit;
  m_pStateMachineInit = sm;
}

bool Sentient::ClearAndInitStateMachine() {
  // The queued machine stays in place when the tree cannot be cleared, which is why the next
  // UpdateStateMachine comes back here.
  if (m_smTree.GetRoot() != nullptr && m_smTree.Clear() != 0) return false;  // busy: try again next pass
  if (m_pStateMachineInit == nullptr) return true;
  StateMachineSys::StateMachine* root = m_pStateMachineInit;
  // Released before the insert, since the tree owns the machine from then on. Clearing it
  // afterwards would lose a further machine queued while Insert is running.
  m_pStateMachineInit = nullptr;
  m_smTree.Insert(reinterpret_cast<StateMachineSys::Context>(this), 0.0f, root, nullptr, true);
  return true;
}

void Sentient::UpdateCharacterProxyPass() {
  ReportPass("character proxy");
  if ((m_characterFlags.mFlags & kCharBoxBones) != 0) {
    // The tests form a priority list, so only the first matching compensation is applied. They run
    // ahead of the proxy update so that their corrections are in place when it moves.
    const std::uint32_t f = m_characterFlags.mFlags;
    if ((f & kCharBoxCompensation) != 0)
      ApplyAABBCollisionCompensation(false);
    else if ((f & kCharBoxCompensationNPC) != 0)
      ApplyAABBCollisionCompensation(true);
    else if ((f & kCharCapsuleOneHanded) != 0)
      ApplyFirearmCapsuleCollisionCompensation(true);
    else if ((f & kCharCapsuleTwoHanded) != 0)
      ApplyFirearmCapsuleCollisionCompensation(false);
  }
  UpdateCharacterProxy(GetFrameTime());
  RegenerateHealth();
  ProcessBurnDamage();
  ProcessFireLiteDamage();
  ProcessElectrocutionDamage();
  HealBruising();
  UpdateScriptedSequenceQueue();
  auto* planner = Framework::Navigation::PathFinder::GetSingletonPtr();
  // Creates the path finder's obstacle when the character should block others and deletes it when
  // not. The handle is stored only after the path finder has accepted the blocker, so a failed
  // attempt is repeated on the next pass.
  if (ShouldActivateDynamicBlocker()) {
    if (m_pDynamicBlocker.Get() == nullptr && planner != nullptr) {
      Framework::Navigation::DynamicBlocker* blocker = planner->CreateDynamicBlocker();
      if (blocker != nullptr && planner->AddDynamicBlocker(blocker)) {
        // Read once at creation; position and velocity are refreshed in each pass below.
        blocker->m_fRadius = GetDynamicBlockerRadius();
        blocker->m_pMover = this;
        m_pDynamicBlocker = blocker;
      }
    }
    if (Framework::Navigation::DynamicBlocker* blocker = m_pDynamicBlocker.Get()) {
      blocker->SetPosition(GetPosition());
      ZwV3d velocity{0.0f, 0.0f, 0.0f};
      GetVelocity(velocity);
      blocker->SetVelocity(velocity);
    }
  } else if (Framework::Navigation::DynamicBlocker* blocker = m_pDynamicBlocker.Get()) {
    if (planner != nullptr) planner->DeleteDynamicBlocker(blocker);
    m_pDynamicBlocker = nullptr;
  }
}

void Sentient::Update(float dt) {
  ReportPass("update");
  // 2 means inside and 1 outside. A character bound to a parent keeps its last value, as its own
  // proxy says nothing useful about the ground then.
  if (GetBindParent() == nullptr) m_location = IsInside() ? 2u : 1u;
  // Bone work needs a pose from the last frame and a living character. The interest point timer
  // sits under the same test, so it stands still while either is missing.
  if (IsAnimatedLastFrame() && m_health > kDeadHealth) {
    UpdateBoneMods(dt);
    UpdateLumbarPos();
    if (m_temporaryInterestPointTime > 0.0f) {
      m_temporaryInterestPointTime -= dt;
      // Expiry resets both multipliers to 1 and parks the timer at -1, which keeps this branch
      // from running again. With 0.05 left and steps of 0.03, the first step leaves 0.02 and the
      // second goes below zero and removes the point.
      if (m_temporaryInterestPointTime <= 0.0f) {
        m_temporaryTurnAngleMultiplier = m_temporaryTurnVelocityMultiplier = 1.0f;
        m_temporaryInterestPointTime = -1.0f;
        RemoveTemporaryInterestPoint();
      }
    }
  }
  UpdatePaired(dt);
  CheckIgnoreEntityBlocker();
}

void Sentient::PostTick() {
  ReportPass("post-tick");
  UpdateCollision();
}

// ---------------------------------------------------------------------------
// Messages

void Sentient::HandleEvents(PXD::CMsg& msg) {
  // The root may be absent or not interruptible. The cast then yields null, and the paired and
  // falling requests below are dropped.
  auto* interruptible = dynamic_cast<Framework::InterruptableStateMachine*>(m_smTree.GetRoot());
  if (msg.IsMsg(iMsgPairedAnimChange)) {
    // A pairing of type 1 does not take the interrupt, so it is not disturbed by a change request.
    if (m_pPairedInfo.m_Type != 1 && interruptible != nullptr) interruptible->SetInterruptFlag(kInterruptPairedChange);
  } else if (msg.IsMsg(iMsgFallingInterrupt)) {
    if (interruptible != nullptr) interruptible->SetInterruptFlag(kInterruptFalling);
  } else if (msg.IsMsg(iMsgClearFallingFlag)) {
    m_characterFlags.mFlags &= ~kCharLongCastFalling;
  } else if (!WeaponUtils::iMsgDamage.IsNull() && msg.IsMsg(WeaponUtils::iMsgDamage)) {
    // A damage message without a payload is ignored; the payload is trusted to be DamageData
    // because the id says so.
    if (msg.pData != nullptr)
      ProcessDamage(Time::g_simTimeElapsedMSec,
                    *static_cast<WeaponUtils::DamageData*>(static_cast<PXD::IMsgData*>(msg.pData)));
  } else if (msg.IsMsg(PostSpawnInitialize())) {
    // The order matters: the binding and first pose come before the bone lookups, and the attack
    // collision is set up last.
    PerformPostSpawnInitialize();
    InitializeAABBBoneTags();
    InitializeBones();
    InitializeBoneMods();
    InitializeAttackCollision();
  } else if (msg.IsMsg(iMsgBroadcastTemporaryInterestPoint)) {
    // The checked cast gives null for a missing or differently typed payload, and the message is
    // then ignored.
    if (const auto* data = dynamic_cast<const BroadcastTemporaryInterestPointData*>(
            static_cast<PXD::IMsgData*>(msg.pData))) {
      ZwV3d at;
      data->interestPoint.GetWorldPosition(at);
      const ZwV3d me = GetPosition();
      const float dx = at.x - me.x, dy = at.y - me.y, dz = at.z - me.z;
      // The sender supplies the radius already squared. The limit itself is excluded: at a
      // distance of 10 with a radiusSquared of 100 the character does not look.
      if (dx * dx + dy * dy + dz * dz < data->radiusSquared && GetHealth() > 0.0f)
        LookAtTemporaryInterestPoint(data->interestPoint, data->duration, data->turnAngleMultiplier,
                                     data->turnVelMultiplier);
    }
  } else if (HandleAnimationEvent(msg)) {
    // The fixed ids come before the per-character ones, so a level naming
    // a fixed message for a head-tracking one gets the fixed action.
  } else if (!m_stopHeadtrackingMsg.IsNull() && msg.IsMsg(m_stopHeadtrackingMsg)) {
    // Head-tracking ids stay null until an attribute names them, so each is tested for null before
    // it is compared.
    m_pBoneMods.m_htInfo.m_flags |= HeadTrackInfo::kSuspended;
  } else if (!m_startHeadtrackingMsg.IsNull() && msg.IsMsg(m_startHeadtrackingMsg)) {
    m_pBoneMods.m_htInfo.m_flags &= ~HeadTrackInfo::kSuspended;
  } else if (!m_lockHeadtrackingHeadMsg.IsNull() && msg.IsMsg(m_lockHeadtrackingHeadMsg)) {
    m_pBoneMods.m_htInfo.m_flags |= HeadTrackInfo::kHeadLocked;
  } else if (!m_lockHeadtrackingTorsoMsg.IsNull() && msg.IsMsg(m_lockHeadtrackingTorsoMsg)) {
    m_pBoneMods.m_htInfo.m_flags |= HeadTrackInfo::kTorsoLocked;
  } else if (!m_unlockHeadtrackingHeadMsg.IsNull() && msg.IsMsg(m_unlockHeadtrackingHeadMsg)) {
    // Unlocking is refused during a paired animation, while the lock messages above are accepted
    // at any time.
    if (!IsInPairedAnim()) UnlockHeadFromHeadTracking();
  } else if (!m_unlockHeadtrackingTorsoMsg.IsNull() && msg.IsMsg(m_unlockHeadtrackingTorsoMsg)) {
    if (!IsInPairedAnim()) UnlockTorsoFromHeadTracking();
  }
  // The base class sees every message, including those acted on above.
  Animated::HandleEvents(msg);
}

// Searches the registered ids in order and hands the index on. The return value tells HandleEvents
// whether to go on to the head-tracking messages.
bool Sentient::HandleAnimationEvent(PXD::CMsg& msg) {
  int e = 0;
  while (e < kNumAnimationEvents && !msg.IsMsg(s_animationEvents[e])) ++e;
  if (e == kNumAnimationEvents) return false;
  DoAnimationEvent(e, msg);
  return true;
}

void Sentient::DoAnimationEvent(int e, PXD::CMsg& msg) {
  const ChrCntl_EventParamReader params(msg.pData);
  std::uint32_t p0 = 0, p1 = 0, p2 = 0;
  const bool has0 = params.Value(0, p0);
  // Returns void, so a case can log the shortfall and leave the function with a single return
  // statement.
  const auto missing = [&](int needed) {
    ReportChannel().Print("Sentient %08x: event \"%s\" with %d parameters ignored, %d needed\n", GetUID(),
                          kAnimationEventNames[e], params.Count(), needed);
  };
  const auto volume = [&](int& out) {
    // Only the low byte of the first parameter counts, read as signed: 255 becomes -1 and is
    // refused, as is anything from kNumVolumes up.
    out = static_cast<std::int8_t>(p0);
    if (out >= 0 && out < CollisionShapes::kNumVolumes) return true;
    ReportChannel().Print("Sentient %08x: event \"%s\" names volume %d, ignored\n", GetUID(), kAnimationEventNames[e],
                          out);
    return false;
  };
  int v = 0;
  switch (e) {
    case kCollisionOn: {
      if (!has0 || !params.Value(1, p1) || !params.Value(2, p2)) return missing(3);
      if (!volume(v)) return;
      // Turns a number from 1 to 32 into a single bit: 3 gives 0x4. Zero or anything larger means
      // no exclusion, which also keeps the shift within the width of the type.
      const std::uint32_t exclusion = p2 >= 1 && p2 <= 32 ? 1u << (p2 - 1) : 0u;
      // The authored level counts from one lower than DamageLevel, so 0 in the event becomes level
      // 1.
      EnableWeaponCollision(v, static_cast<WeaponUtils::DamageLevel>(static_cast<std::int32_t>(p1) + 1), exclusion);
      break;
    }
    case kBreakableCollisionOn:
      if (!has0 || !params.Value(1, p1)) return missing(2);
      if (!volume(v)) return;
      // Takes two parameters only. The exclusion is fixed at 10, the same two bits that the values
      // 2 and 4 would give in the case above.
      EnableWeaponCollision(v, static_cast<WeaponUtils::DamageLevel>(static_cast<std::int32_t>(p1) + 1), 10);
      break;
    case kCollisionOff:
    case kBreakableCollisionOff:
      if (!has0) return missing(1);
      if (volume(v)) DisableWeaponCollision(v);
      break;
    case kDeathSprayOn: m_characterFlags.mFlags |= kCharDeathSpray; break;
    case kDeathSprayOff: m_characterFlags.mFlags &= ~kCharDeathSpray; break;
    case kItemUse: UseActiveItem(); break;
    case kItemAttach: RevealActiveItem(); break;
    case kItemDetach: ConcealActiveItem(); break;
    case kItemThrow: ThrowActiveItem(); break;
    case kPropAttach:
      // The bribe prop is the player's: it arrives with the player character.
      break;
    case kLivingWorldPropAttach:
      // The first parameter picks the hand, nonzero for right. An event without parameters
      // attaches nothing.
      if (params.Count() > 0) AttachProp(GetLivingWorldPropId(), p0 != 0);
      break;
    case kPropDetach:
    case kLivingWorldPropDetach: DetachProp(); break;
    case kFootstep: {
      using Framework::Modules::SetAudioConfig;
      const SetAudioConfig* audio = SetAudioConfig::GetSingletonPtr();
      // Footsteps are dropped entirely, sound and effect alike, while weapon ducking is active.
      if (audio != nullptr && audio->m_ActiveDucking == SetAudioConfig::WeaponDucking) break;
      // The side is optional, and a missing second parameter counts as the left foot.
      const bool right = params.Count() > 1 && params.Value(1, p1) && p1 != 0;
      HandleFootstep(right, params.String(0));
      break;
    }
    case kBodyfall: HandleBodyfall(params.String(0)); break;
    case kHitReactLight: SetBehaviorFlag(kBehaviorHitReactLight, true); break;
    case kHitReactHeavy: SetBehaviorFlag(kBehaviorHitReactHeavy, true); break;
    case kChangePosture:
      if (!has0) return missing(1);
      // The posture is the low byte read as signed, so negative postures can be expressed.
      SetPosture(static_cast<std::int8_t>(p0));
      break;
    case kTakeDamagePoint: SetBehaviorFlag(kBehaviorDamagePoint, true); break;
    default:
      // Only the ambient events, 20 to 26, have no case of their own. They map in order onto
      // chatter events 98 to 104: "ambient_smoke" is 22 and plays 100. A new event without a case
      // would end up here as well.
      PlayChatterEvent(kChatterAmbientStretch + static_cast<std::uint32_t>(e - kAmbientStretch), 0,
                       VoiceoverStatusCallbackFunctor());
      break;
  }
}

void Sentient::HandleFootstep(bool right, const char* name) {
  ReportChannel().Print("Sentient %08x: footstep %s \"%s\"\n", GetUID(), right ? "right" : "left",
                        name != nullptr ? name : "");
  // A surface type of zero or less has no impact effect, so nothing is played beyond the log line.
  const int surface = GetSupportingSurfaceType();
  if (surface <= 0) return;
  // At the stepping ankle when the figure has it, else the other one, else
  // at the character's feet.
  ZwV3d location = GetPosition();
  const std::uint32_t flags = m_characterFlags.mFlags;
  ZwV3d bone;
  if (right && (flags & kCharRightFoot) != 0 && GetWorldBonePos(bone, m_rightFootBoneInfo)) {
    location = bone;
  } else if ((flags & kCharLeftFoot) != 0 && GetWorldBonePos(bone, m_leftFootBoneInfo)) {
    location = bone;
  }
  PlayImpactTableVFX(name, surface, location, 0);
}

void Sentient::HandleBodyfall(const char* name) {
  ReportChannel().Print("Sentient %08x: bodyfall \"%s\"\n", GetUID(), name != nullptr ? name : "");
  const int surface = GetSupportingSurfaceType();
  if (surface <= 0) return;
  ZwV3d location = GetPosition();
  ZwV3d bone;
  // Placed at the pelvis when the figure has that bone, otherwise at the character's own position.
  if (HasBone(m_pelvisBoneInfo) && GetWorldBonePos(bone, m_pelvisBoneInfo)) location = bone;
  PlayImpactTableVFX(name, surface, location, 0);
}

// Puts a temporary prop in one hand. Any earlier prop is removed first, so there is one at most; a
// clear id returns before that and leaves the current prop in place.
void Sentient::AttachProp(const guid128_t& id, bool rightHand) {
  if (id.IsClear()) return;
  DetachProp();
  ItemManager* items = ItemManager::GetSingletonPtr();
  Item* prop = items != nullptr ? items->SpawnItem(id, 0, false, nullptr, false) : nullptr;
  // Stored before the null test, so a failed spawn leaves an empty handle.
  m_pSpawnedProp = prop;
  if (prop == nullptr) return;
  prop->Bind(this, rightHand ? "JO_weapon_R" : "JO_weapon_L", nullptr, 0);
  prop->ShowModel();
  prop->PlayHoldItemEffect();
  prop->Pickup(this);
  // Comes after Pickup so that the prop ends up without an owner, whatever Pickup has set.
  prop->SetOwner(nullptr);
}

void Sentient::DetachProp() {
  Item* prop = m_pSpawnedProp.Get();
  if (prop == nullptr) return;
  prop->EndHoldItemEffect();
  prop->HideModel();
  prop->UnBind();
  // Deletion goes through the event handler, after the prop has been hidden and unbound. The
  // handle is then cleared so that a second call finds nothing to do.
  PXD::CEventHandler::Delete(prop);
  m_pSpawnedProp = nullptr;
}

// ---------------------------------------------------------------------------
// Items

void Sentient::EquipItem(Item* item) {
  // Equipping the item already in hand just reveals it again. Passing null for another item ends
  // that item's hold effect and leaves the hand empty.
  if (item == m_pActiveItem.Get()) {
    RevealActiveItem();
    return;
  }
  ConcealActiveItem();
  m_pActiveItem = item;
  RevealActiveItem();
}

void Sentient::RevealActiveItem() {
  Item* item = m_pActiveItem.Get();
  if (item == nullptr) return;
  item->Bind(this, "JO_weapon_R", nullptr, 0);
  // Moves the item to the hand before it is shown, so it is not drawn at its old place.
  item->UpdateMatrixFromBinding();
  // Types 5 and 6, the ones IsStranglerEquipped looks for, are bound and count as drawn but their
  // model is not shown.
  if (item->m_itemType != 5 && item->m_itemType != 6) {
    item->ShowModel();
    item->PlayHoldItemEffect();
  }
  SetBehaviorFlag(kBehaviorItemDrawn, true);
}

void Sentient::ConcealActiveItem() {
  if (Item* item = m_pActiveItem.Get()) item->EndHoldItemEffect();
}

void Sentient::DropActiveItem() {
  Item* item = m_pActiveItem.Get();
  // An item that refuses to be dropped stays both in the hand and in the inventory.
  if (item == nullptr || !item->CanDrop()) return;
  item->EndHoldItemEffect();
  m_inventory.RemoveItem(item);
  item->Drop(nullptr, true, 1.0f, 0.0f);
  m_pActiveItem = nullptr;
}

// Takes the item out of the inventory without dropping or deleting it. If it was the active one,
// the hand is emptied and the drawn flag cleared, so the animation type getters fall back to their
// defaults.
void Sentient::RemoveItem(Item* item) {
  if (item == nullptr) return;
  m_inventory.RemoveItem(item);
  if (item == m_pActiveItem.Get()) {
    m_pActiveItem = nullptr;
    SetBehaviorFlag(kBehaviorItemDrawn, false);
  }
}

void Sentient::UseActiveItem() {
  Item* item = m_pActiveItem.Get();
  if (item == nullptr) return;
  // An item still bound to the hand is first moved to the current pose, so that it is used from
  // where the hand is now.
  if (item->GetBindParent() != nullptr) item->UpdateMatrixFromBinding();
  item->EndHoldItemEffect();
  item->Use(0);
}

Item* Sentient::SpawnItem(const guid128_t& guid) {
  ItemManager* items = ItemManager::GetSingletonPtr();
  if (items == nullptr) return nullptr;
  // Passes this entity's stream handle, whereas AttachProp passes 0 for its props.
  return items->SpawnItem(guid, Framework::SimManager::StreamHandleForEntity(this), false, nullptr, false);
}

Gun* Sentient::GetActiveGun() const {
  Item* item = m_pActiveItem.Get();
  // The category says firearm; only a gun object is taken as one.
  return item != nullptr && item->m_itemCategory == Item::kCategoryFirearm ? dynamic_cast<Gun*>(item) : nullptr;
}

Item* Sentient::GetActiveThrowableItem() const {
  Item* item = m_pActiveItem.Get();
  return item != nullptr && (item->m_itemFlags & Item::kFlagThrowable) != 0 ? item : nullptr;
}

// Returns 0 both when there is no gun and when the gun is not drawn, so a holstered weapon does
// not affect the animation.
int Sentient::GetActiveGunAnimType() const {
  const Gun* gun = GetActiveGun();
  return gun != nullptr && GetBehaviorFlag(kBehaviorItemDrawn) ? gun->GetGunAnimType() : 0;
}

std::uint8_t Sentient::GetActiveCombatAnimType() const {
  const Item* item = m_pActiveItem.Get();
  return item != nullptr && GetBehaviorFlag(kBehaviorItemDrawn) ? item->m_combatAnimType : 0;
}

// Folds the combat type into three groups: 0 to 3 give 0, 4 gives 1, and 5 or more give 2. With
// nothing drawn the type is 0, and so is the group.
int Sentient::GetActivePairedCombatType() const {
  const std::uint8_t t = GetActiveCombatAnimType();
  if (t <= 3) return 0;
  return t == 4 ? 1 : 2;
}

// 0xFF stands for "nothing drawn", which keeps that case apart from an item whose type is 0.
std::uint8_t Sentient::GetActiveItemType() const {
  const Item* item = m_pActiveItem.Get();
  return item != nullptr && GetBehaviorFlag(kBehaviorItemDrawn) ? item->m_itemType : 0xFF;
}

bool Sentient::IsStranglerEquipped() const {
  const std::uint8_t type = GetActiveItemType();
  return type == 5 || type == 6;
}

void Sentient::EnableActiveItemShadow(bool on) {
  if (Item* item = m_pActiveItem.Get()) item->EnableCharShadowRender(on);
}

// Holds at most four ids and reports false when full. Duplicates are not merged: adding one id
// twice uses two slots and takes two removals.
bool Sentient::AddBulletExclude(std::uint32_t uid) {
  if (m_numBulletExcludes >= 4) {
    ReportChannel().Print("Sentient %08x: bullet exclude %08x refused, the list is full\n", GetUID(), uid);
    return false;
  }
  m_bulletExcludes[m_numBulletExcludes++] = uid;
  return true;
}

// Removes the first match and closes the gap, so the used entries stay packed at the front in
// their order: taking A from A, B, C leaves B, C and a count of 2. An unknown id changes nothing.
void Sentient::RemoveBulletExclude(std::uint32_t uid) {
  for (std::uint32_t i = 0; i < m_numBulletExcludes; ++i) {
    if (m_bulletExcludes[i] != uid) continue;
    for (std::uint32_t j = i + 1; j < m_numBulletExcludes; ++j) m_bulletExcludes[j - 1] = m_bulletExcludes[j];
    --m_numBulletExcludes;
    return;
  }
}

// ---------------------------------------------------------------------------
// Chatter

bool Sentient::DoesSentientHaveReputationEvent(int type) const {
  // True only if the reputation event maps to a chatter event and at least one of the two chatter
  // banks has lines for it.
  std::uint32_t ce = 0;
  if (!PlayerReputationTracker::GetChatterEventFromReputationEvent(
          static_cast<PlayerReputationTracker::ReputationType>(type), ce))
    return false;
  const std::uint32_t hash = ChatterEvent_GetChatterHash(ce);
  return m_chatter1.HasChatterCategory(hash) || m_chatter2.HasChatterCategory(hash);
}

// Passes a request through a series of gates, then chooses priority and voice flags for
// SayChatter. The forced flag overrides the F2F, non-interrupt and filter gates, but not those for
// death, a dead player or disabled chatter.
bool Sentient::PlayChatterEvent(std::uint32_t ce, std::uint32_t chatterflags,
                                const VoiceoverStatusCallbackFunctor& callback) {
  const bool forced = (chatterflags & kChatterForcedF2F) != 0;
  if ((GetBehaviorFlag(kBehaviorInF2F) || VoiceoverStreamManager::ShouldSuppressChatterDueToF2F(chatterflags)) &&
      !forced)
    return false;
  bool dyingCry = false;
  for (std::uint32_t cry : kDyingCries) dyingCry = dyingCry || cry == ce;
  // A dead character may still say the events listed in kDyingCries; the rest are refused.
  if (!dyingCry && m_health <= kDeadHealth) return false;
  // Once the player is dead the only event let through is kChatterKilledTarget. With no player
  // present this gate is open.
  if (const Player* player = GetFirstPlayer(); player != nullptr && player->m_health <= kDeadHealth &&
                                               ce != kChatterKilledTarget)
    return false;
  if (const ChatterPlaybackManager* chatter = ChatterPlaybackManager::GetSingletonPtr();
      chatter != nullptr && chatter->IsAIChatterDisabled())
    return false;
  if (IsNonInteruptChatter() && !forced) return false;
  if (!ChatterEvent_CanPlay(ce, this, chatterflags) && !forced) return false;
  // Current speech is stopped only after the gates above have passed, so a refused request does
  // not cut off a line.
  if ((chatterflags & kChatterStopFirst) != 0) StopChatter();
  // Runs before the line is known to play, while its post-playback counterpart below waits for
  // success.
  ChatterEvent_StartFilterPrePlaybackSuccess(ce);
  const std::uint32_t hash = ChatterEvent_GetChatterHash(ce);
  if (hash == 0) return false;
  // Later tests overwrite earlier ones: 600 by default, 1400 for combat, 2400 when forced, 2200
  // when raised. Raised is tested last, so a line that is both forced and raised gets 2200.
  std::uint32_t priority = 600;
  std::uint32_t voice = 0x80000;
  if (ChatterEvent_IsCombat(ce)) {
    priority = 1400;
    voice = 0x400020;
  }
  if (forced) {
    priority = 2400;
    voice = 0x4001C;
  }
  if ((chatterflags & kChatterRaised) != 0) {
    priority = 2200;
    // Swaps bit 0x80000 for 0x40000 and keeps the others: the default 0x80000 becomes 0x40000 and
    // the combat value 0x400020 becomes 0x440020.
    voice = (voice & ~0x80000u) | 0x40000u;
  }
  if ((chatterflags & kChatterVoiceFlag40) != 0) voice |= 0x40u;
  const bool result = SayChatter(hash, priority, true, callback, voice, (chatterflags & kChatterStopFirst) != 0, forced);
  if (result) ChatterEvent_StartFilterPostPlaybackSuccess(ce);
  ReportChannel().Print("Sentient %08x: chatter %u, %u, 0x%x: %s\n", GetUID(), ce, priority, voice,
                        result ? "said" : "not said");
  return result;
}

// Plays a line from the first bank that has the category. The second is asked only when the first
// lacks it, not when the first fails to play. The F2F test is repeated here for callers that do
// not come through PlayChatterEvent.
bool Sentient::SayChatter(std::uint32_t chatterHash, std::uint32_t priority, bool ordinary,
                          const VoiceoverStatusCallbackFunctor& callback, std::uint32_t flags, bool bNonInterupt,
                          bool playInF2F) {
  if (GetBehaviorFlag(kBehaviorInF2F) && !playInF2F) return false;
  if (ordinary && !playInF2F) flags |= 0x4u;
  if (playInF2F) flags |= 0x40u;
  // This stops lines requested with playInF2F as well.
  if (Quorl::Quorl::smbIsIGCRunningWithAudio) return false;
  if (m_chatter1.HasChatterCategory(chatterHash))
    return m_chatter1.SayChatter(this, chatterHash, priority, callback, flags, bNonInterupt, playInF2F);
  if (m_chatter2.HasChatterCategory(chatterHash))
    return m_chatter2.SayChatter(this, chatterHash, priority, callback, flags, bNonInterupt, playInF2F);
  return false;
}

// Channel 0 sets the first bank and 1 the second. Other channels and a null guid change nothing.
void Sentient::SetChatterAsset(std::uint32_t channel, const guid128_t* guid) {
  if (guid == nullptr) return;
  if (channel == 0) m_chatter1.m_chatGUID = *guid;
  if (channel == 1) m_chatter2.m_chatGUID = *guid;
}

// Each bank is asked first, so one that is silent gets no stop call.
void Sentient::StopChatter() {
  if (m_chatter1.IsSayingChatter()) m_chatter1.StopChatter();
  if (m_chatter2.IsSayingChatter()) m_chatter2.StopChatter();
}

// Works like StopChatter but lets lines in progress fade over the given seconds.
void Sentient::FadeoutChatter(float seconds) {
  if (m_chatter1.IsSayingChatter()) m_chatter1.FadeoutChatter(seconds);
  if (m_chatter2.IsSayingChatter()) m_chatter2.FadeoutChatter(seconds);
}

}  // namespace TULM::Modules
