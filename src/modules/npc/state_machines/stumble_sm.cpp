/*
 * Runs a character's backward stumble as a table of states: a stumbling state that probes behind
 * the character, one reaction state per kind of obstacle, and a shared exit that terminates. The
 * static start record must be filled before construction, since the constructor takes the thrower
 * and throw type from it. During the stumble, update messages cast rays until one hits and store
 * the contact, material, character and flags in members. CheckTransition reads those members to
 * pick the reaction, and HandleStateMessage carries out the messages listed for each state. The
 * destructor puts collision settings, the stumbling flag and imperviousness back even if a
 * reaction is cut short.
 */
#include "modules/npc/state_machines/stumble_sm.h"

#include "framework/core/math_helpers.h"
#include "framework/core/statemachine/state_machine_manager.h"
#include "framework/toolkits/sm_builder.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "gesture/tarvo_callbacks.h"
#include "gesture/tarvo_setup.h"
#include "modules/dialog/chatter_event.h"
#include "modules/dialog/voiceover_stream_manager.h"
#include "modules/hud/target_panel.h"
#include "modules/npc/npc.h"
#include "modules/npc/state_machines/track_to_position_sm.h"
#include "modules/player/player.h"
#include "physics/havok_manager.h"
#include "physics/kz_material.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Modules {

namespace {

using StateMachineSys::StateMachineManager;

constexpr int kBehaviorThrownOffLedge = 32;
constexpr int kBehaviorDamageRequest = 40;
constexpr int kBehaviorStumbling = 44;
constexpr int kBehaviorImpervious = 60;
constexpr std::uint32_t kPXDImpervious = 0x20;
constexpr std::uint32_t kImperviousGroup = 3;
constexpr std::uint32_t kCharNoPainInterrupt = 0x2000;
constexpr std::uint32_t kCharKeepsPain = 0x8000;
constexpr std::uint32_t kExecutionRailing = 0x10000;
constexpr std::uint32_t kInterruptFalling = 0x400;
// A share of the initial health: a character that began with 100 needs at least 20 to get the pain
// guard.
constexpr float kPainGuardHealth = 0.2f;
constexpr signed char kStumbleWeaponLocation = 6;
constexpr std::uint32_t kStumbleWeaponExclusion = 10;
constexpr float kStumbleSphereRadius = 0.5f;
constexpr float kRestSphereRadius = 0.25f;
constexpr float kBoxCompensationRamp = 0.05f;
// Close to the cosine of 80 degrees, the widest angle between contact normal and track direction
// at which the character is still turned.
constexpr float kFaceContactCos = 0.174f;
constexpr float kMostlyPlayed = 0.8f;
// Keeps the low 30 bits of a bone info word and drops the top two, leaving the part that is passed
// on as a bone index.
constexpr std::uint32_t kBoneIndexMask = 0x3FFFFFFFu;
// The rays behind the character.
constexpr float kMainRayLift = 0.55f;
// Reach of the main ray. A hit fraction of 0.4 puts the contact 0.4 * 0.75 = 0.3 behind the start.
constexpr float kMainRayLength = 0.75f;
constexpr unsigned int kMainRayLayers = 0x40136;
constexpr unsigned int kMainRayMaterials = 0x1F20000;
// The high ray starts 0.1 in front of the contact and runs 0.4 back, so it ends 0.3 past the face
// it tests.
constexpr float kHighRayOut = 0.1f;
constexpr float kHighRayLift = 0.7f;
constexpr float kHighRayIn = 0.4f;
constexpr unsigned int kHighRayLayers = 2;
constexpr unsigned int kHighRayMaterials = 0x20000;
constexpr float kSideRayBack = 0.5f;
constexpr float kSideRayLength = 2.5f;
constexpr float kObstructionLift = 0.2f;
constexpr float kObstructionLength = 1.0f;
constexpr unsigned int kObstructionLayers = 0x40120;
constexpr unsigned int kObstructionMaterials = 0x30000;
constexpr int kImpactSurface = 101;

constexpr ZwV3d kUp{0.0f, 1.0f, 0.0f};

// Steps from a along b by s; the callers pass a negative s to step against a direction.
ZwV3d Add(const ZwV3d& a, const ZwV3d& b, float s = 1.0f) { return ZwV3d{a.x + b.x * s, a.y + b.y * s, a.z + b.z * s}; }
float Dot(const ZwV3d& a, const ZwV3d& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// The axis is vertical, so the turn leaves the y component as it was and a level direction stays
// level.
ZwV3d TurnAboutUp(const ZwV3d& v, float angle) {
  ZwV3d out;
  ZwV3dRotateAroundAxisByAngle(out, v, kUp, angle);
  return out;
}

// Accepts null and gives null for a character that is not an NPC, so callers need to test just the
// result.
NPC* AsNPC(Sentient* s) { return s != nullptr ? Framework::_QueryInterface<NPC>(s, NPC::kInterfaceId) : nullptr; }

hkWorld* PhysicsWorld() {
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  return physics != nullptr ? physics->mp_World : nullptr;
}

// The closest hit of a filtered ray, or none.
bool CastRay(hkWorld& world, const ZwV3d& from, const ZwV3d& to, unsigned int layers, unsigned int materials,
             hkWorldRayCastOutput& output) {
  Havok::FilteredWorldRayCastInput input(from, to, layers, materials, nullptr, 0);
  world.castRay(input, output);
  return output.hasHit();
}

bool Fired(KZ::Tarvo::GestureIDX gesture) {
  return KZ::Tarvo::IsGestureTriggered(KZ::Tarvo::getTarvoGestureHash(gesture));
}

}  // namespace

// A single slot shared by every stumble: recording another throw before the machine is constructed
// replaces the earlier one.
StumbleSM::StumbleStartData StumbleSM::s_stumbleData;

StumbleSM::StumbleSM(std::uint32_t tableId, StateMachineSys::StateMachineParams* params)
    : AnimateStateMachine(tableId, params) {
  Framework::Animated* owner = GetAnimated();
  m_pSentient = owner != nullptr ? Framework::_QueryInterface<Sentient>(owner, Sentient::kInterfaceId) : nullptr;
  if (m_pSentient != nullptr) {
    m_InitialPosition = m_pSentient->GetPosition();
    // Marks the character as stumbling from construction on. The flag drops at the impact in most
    // reactions, and the destructor clears it in any case.
    m_pSentient->SetBehaviorFlag(kBehaviorStumbling, true);
    NPC* npc = AsNPC(m_pSentient);
    // Switched off for the length of the stumble; the destructor switches it on again.
    if (npc != nullptr) npc->UseRaycastCollision(false);
    if (npc != nullptr && npc->GetF2FPressureSettings() != nullptr) {
      npc->TestWeakSpot(WEAK_SPOT_THROW_SLAM_LEAN);
      npc->IncreasePressure(npc->GetF2FPressureSettings()->m_F2FPressureThrownIntoStumble, true, true);
    }
    // Without a matrix the direction keeps its default of (0, 0, 1). The character travels against
    // this vector, so the rays are cast along its negative.
    if (const ZwMatrix* m = m_pSentient->GetMatrix()) m_desiredTrackDir = m->at;
    // The turn takes radians: 20 of them, not degrees.
    if (s_stumbleData.m_throwType == THROW_LEFT)
      m_desiredTrackDir = TurnAboutUp(m_desiredTrackDir, kSideThrowAngle);
    else if (s_stumbleData.m_throwType == THROW_RIGHT)
      m_desiredTrackDir = TurnAboutUp(m_desiredTrackDir, -kSideThrowAngle);
  }
  // The machine keeps its own copies of thrower and throw type, so a later throw may overwrite the
  // shared record while this stumble still runs.
  m_throwerSentient = s_stumbleData.m_thrower.Get();
  s_stumbleData.m_thrower = nullptr;
  m_throwType = s_stumbleData.m_throwType;
}

// Undoes what the states changed, because the machine can be destroyed before a state's exit
// messages have run. Steps that may already have been undone are guarded by their bit in m_flags.
StumbleSM::~StumbleSM() {
  if (m_pSentient == nullptr) return;
  m_pSentient->SetBehaviorFlag(kBehaviorStumbling, false);
  if (NPC* npc = AsNPC(m_pSentient)) npc->UseRaycastCollision(true);
  m_pSentient->DisableAllWeaponCollision();
  // Needed when the machine ends inside the ledge or railing state, where terrain collision is
  // disabled.
  m_pSentient->GetCharacterProxy().SetCollisionState(Havok::CharacterProxy::CS_ENABLED);
  m_pSentient->SetAttackSphereCollisionRadius(kStumbleWeaponLocation, kRestSphereRadius);
  if ((m_flags & kFlagBoxCompensation) != 0) {
    m_pSentient->SetAABBCollCompFlag(false, false, kBoxCompensationRamp);
    m_flags &= ~kFlagBoxCompensation;
  }
  EndImperviousness();
}

StateMachineSys::StateMachine* StumbleSM::S_StumbleSM_FactoryFn(std::uint32_t tableId,
                                                               StateMachineSys::StateMachineParams* params) {
  return new StumbleSM(tableId, params);
}

bool StumbleSM::BuildStateMachine() {
  StateMachineManager* manager = StateMachineManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // A table that is already registered counts as success, so a repeated call builds nothing twice.
  if (manager->GetStateTableFromID(StateMachineManager::GetStateTableIDFromName(kTableName)) != nullptr) return true;
  Framework::SMBuilder b(kTableName, manager->GetStateMachineAllocator());
  Framework::SMBuilderState* s[9] = {
      b.AddState("stumbling", -1),      b.AddState("hitLedge", -1),  b.AddState("hitRailing", -1),
      b.AddState("hitRamp", -1),        b.AddState("hitObject", -1), b.AddState("hitProneEntity", -1),
      b.AddState("hitEntity", -1),      b.AddState("hitWall", -1),   b.AddState("exit", -1)};
  for (auto* st : s)
    if (st == nullptr) return false;
  Framework::SMBuilderState *stumbling = s[0], *ledge = s[1], *railing = s[2], *ramp = s[3], *object = s[4],
                            *prone = s[5], *entity = s[6], *wall = s[7], *exit = s[8];
  // Integer messages carry their argument in the data: for weapon and terrain collision and for
  // the exclusion, nonzero means on and 0 means off.
  stumbling->AddIntEnterMessage(kMsgReplaceInterruptsHandled, 0x800, 0);
  stumbling->AddEnterMessage(kMsgStartStumble);
  stumbling->AddEnterMessage(kMsgPlayStumble);
  stumbling->AddEnterMessage(kMsgSideTrack);
  // Stays on through the reaction that follows; the exit state turns it off again.
  stumbling->AddIntEnterMessage(kMsgWeaponCollision, 1, 0);
  stumbling->AddEnterMessage(kMsgBoxCompensationOn);
  stumbling->AddUpdateMessage(kMsgUpdateStumbling);
  stumbling->AddExitMessage(kMsgBoxCompensationOff);
  // The order goes from narrow to broad. A lying character also passes the kTestHitEntity test,
  // and any hit at all passes kTestHitWall, so the prone test stands before the entity test and
  // the wall comes last of the hits as the fallback.
  stumbling->AddTransition("hitLedge", kTestHitLedge);
  stumbling->AddTransition("hitRailing", kTestHitRailing);
  stumbling->AddTransition("hitRamp", kTestHitRamp);
  stumbling->AddTransition("hitObject", kTestHitObject);
  stumbling->AddTransition("hitProneEntity", kTestHitProneEntity);
  stumbling->AddTransition("hitEntity", kTestHitEntity);
  stumbling->AddTransition("hitWall", kTestHitWall);
  stumbling->AddTransition("exit", kTestAnimDone);

  // The character is squared up and protected before terrain collision goes off and the clip
  // starts; the exit messages bring terrain collision back before the fall is requested.
  ledge->AddEnterMessage(kMsgSetUpright);
  ledge->AddEnterMessage(kMsgMakeImpervious);
  ledge->AddIntEnterMessage(kMsgTerrainCollision, 0, 0);
  ledge->AddEnterAnim(static_cast<int>(kAnimOverEdge), true);
  ledge->AddIntExitMessage(kMsgTerrainCollision, 1, 0);
  ledge->AddExitMessage(kMsgOverLedge);
  ledge->AddExitMessage(kMsgEndImpervious);
  // The clip is left at four fifths of its length so that the fall can take over; the second test
  // covers a clip that ends or is refused.
  ledge->AddTransition("exit", kTestMostlyPlayed);
  ledge->AddTransition("exit", kTestAnimDone);

  railing->AddEnterMessage(kMsgSetUpright);
  railing->AddIntEnterMessage(kMsgTerrainCollision, 0, 0);
  railing->AddEnterAnim(static_cast<int>(kAnimOverEdge), true);
  // Over a railing the damage waits until the clip has ended, unlike the other damaging reactions,
  // which hurt on entry.
  railing->AddExitMessage(kMsgStumbleDamage);
  railing->AddIntExitMessage(kMsgTerrainCollision, 1, 0);
  railing->AddTransition("exit", kTestAnimDone);

  ramp->AddEnterMessage(kMsgStumbleDamage);
  // ApplyStumbleDamage returns early without a thrower and then leaves the stumbling flag set, so
  // the flag is cleared by a message of its own.
  ramp->AddEnterMessage(kMsgStumblingDone);
  ramp->AddEnterAnim(static_cast<int>(kAnimHitLow), true);
  ramp->AddTransition("exit", kTestAnimDone);

  object->AddEnterMessage(kMsgStumbleDamage);
  object->AddEnterMessage(kMsgStumblingDone);
  // The turn towards the contact comes before the clip, so the reaction plays in the corrected
  // heading.
  object->AddEnterMessage(kMsgFaceContact);
  object->AddEnterAnim(static_cast<int>(kAnimHitHigh), true);
  object->AddTransition("exit", kTestAnimDone);

  prone->AddEnterMessage(kMsgStumbleDamage);
  // The pair must ignore each other before the clip carries the character over the one on the
  // ground; the exit message lifts this again.
  prone->AddIntEnterMessage(kMsgExcludeHitEntity, 1, 0);
  prone->AddEnterMessage(kMsgDamageHitEntity);
  prone->AddEnterAnim(static_cast<int>(kAnimOverEdge), true);
  prone->AddIntExitMessage(kMsgExcludeHitEntity, 0, 0);
  prone->AddTransition("exit", kTestAnimDone);

  entity->AddEnterMessage(kMsgStumbleDamage);
  entity->AddEnterMessage(kMsgStumblingDone);
  entity->AddEnterMessage(kMsgDamageHitEntity);
  entity->AddEnterAnim(static_cast<int>(kAnimHitHigh), true);
  entity->AddTransition("exit", kTestAnimDone);

  wall->AddEnterMessage(kMsgStumbleDamage);
  wall->AddEnterMessage(kMsgStumblingDone);
  wall->AddEnterMessage(kMsgFaceContact);
  wall->AddEnterAnim(static_cast<int>(kAnimHitLow), true);
  wall->AddTransition("exit", kTestAnimDone);

  // Every reaction and an undisturbed stumble end here, so this is the common place to drop the
  // pain guard and the weapon collision before terminating.
  exit->AddEnterMessage(kMsgRestorePainGuard);
  exit->AddIntEnterMessage(kMsgWeaponCollision, 0, 0);
  exit->AddEnterMessage(StateMachineSys::kMsgTerminate);
  return b.CompileAndRegister(kStateMachineID, &S_StumbleSM_FactoryFn, "StumbleSM");
}

bool StumbleSM::CheckStumbleStart(Player& thrower, float elapsedStateTime, int currPairedState) {
  const bool forward = Fired(KZ::Tarvo::GESTURE_IDX_THROW_NPC_FORWARD);
  const bool thrown =
      forward || Fired(KZ::Tarvo::GESTURE_IDX_THROW_NPC_LEFT) || Fired(KZ::Tarvo::GESTURE_IDX_THROW_NPC_RIGHT);
  // A held grab blocks the start unless one of the three throw gestures has fired.
  if (thrower.IsEventHappening(thrower.GetEventHash(kEventGrabIdle)) && !thrown) return false;
  ThrowType type = THROW_NONE;
  // The paired state decides before the gesture does: in state 28 a forward gesture still gives
  // THROW_LEFT. A left or right gesture in a state outside 24, 27, 28 and 29 passes the check
  // above but yields no type, so nothing is recorded.
  if (currPairedState == 28)
    type = THROW_LEFT;
  else if (currPairedState == 29)
    type = THROW_RIGHT;
  else if (currPairedState == 24 || currPairedState == 27 || forward)
    type = THROW_BACK;
  if (type == THROW_NONE) return false;
  SetStumbleData(thrower, elapsedStateTime, type);
  return true;
}

void StumbleSM::SetStumbleData(Sentient& thrower, float elapsedStateTime, ThrowType type) {
  s_stumbleData.m_throwType = type;
  s_stumbleData.m_throwTimeElapsed = elapsedStateTime;
  const ZwMatrix* m = thrower.GetMatrix();
  s_stumbleData.m_initialThrowerPos = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 0.0f};
  s_stumbleData.m_thrower = &thrower;
}

// True if at least one of the given bits is set, so a mask such as 0xC0 matches on either bit. No
// material matches nothing.
bool StumbleSM::MaterialHas(int bits) const {
  return m_pKZMaterial != nullptr && (m_pKZMaterial->m_materialFlags & bits) != 0;
}

// Compares unique ids to leave out the thrower. A ray that meets the thrower therefore fails both
// character tests but still counts as a hit, which the wall test accepts.
Sentient* StumbleSM::HitOtherCharacter() const {
  Sentient* hit = m_pHitSentient.Get();
  if (hit == nullptr) return nullptr;
  Sentient* thrower = m_throwerSentient.Get();
  if (thrower != nullptr && thrower->GetUID() == hit->GetUID()) return nullptr;
  return hit;
}

// Passes the test result through and plays the effect when it is true. Transition tests thus have
// a side effect: asking a hit test again while it holds plays the effect again.
bool StumbleSM::Impact(bool holds) {
  if (holds) PlayImpactFX();
  return holds;
}

void StumbleSM::UpdateStumbling() {
  // The first hit ends the search, and nothing here clears kFlagHit, so the stored contact stays
  // fixed for the reaction. No rays are cast while the posture is other than 0.
  if ((m_flags & kFlagHit) == 0 && m_pSentient != nullptr && m_pSentient->m_posture == 0) PerformStumbleDetection();
}

// Casts one ray backwards and records what it meets. For ledge and railing materials up to three
// more rays decide whether the way over the edge is free and which way the character should face.
void StumbleSM::PerformStumbleDetection() {
  hkWorld* world = PhysicsWorld();
  if (world == nullptr || m_pSentient == nullptr) return;
  const ZwV3d c{-m_desiredTrackDir.x, -m_desiredTrackDir.y, -m_desiredTrackDir.z};
  ZwV3d start = m_pSentient->GetPosition();
  start.y += kMainRayLift;
  hkWorldRayCastOutput hit;
  if (!CastRay(*world, start, Add(start, c, kMainRayLength), kMainRayLayers, kMainRayMaterials, hit)) return;
  // Set before the edge checks below, so their early returns still leave a valid hit for the
  // transition tests.
  m_flags |= kFlagHit;
  m_hitFraction = hit.m_hitFraction;
  m_hitContactPoint = Add(start, c, kMainRayLength * m_hitFraction);
  m_hitContactNormal = ZwV3d{hit.m_normal(0), hit.m_normal(1), hit.m_normal(2)};
  m_pKZMaterial = Havok::GetMaterialHitByRaycast(hit);
  Framework::Entity* owner = Havok::GetEntity(hit.m_rootCollidable);
  // Stays null for scenery, which is how the character tests tell a person from an obstacle.
  m_pHitSentient = owner != nullptr ? Framework::_QueryInterface<Sentient>(owner, Sentient::kInterfaceId) : nullptr;
  // The remaining rays matter just for going over an edge; other surfaces are settled by material
  // and character.
  if (!MaterialHas(kMaterialLedge | kMaterialRailing)) return;

  const ZwV3d& n = m_hitContactNormal;
  // Something above the edge makes it no ledge.
  ZwV3d high = Add(m_hitContactPoint, n, kHighRayOut);
  // With a level track direction the contact lies 0.55 above the character's position, so this ray
  // runs at a height of 1.25.
  high.y += kHighRayLift;
  hkWorldRayCastOutput above;
  if (CastRay(*world, high, Add(high, n, -kHighRayIn), kHighRayLayers, kHighRayMaterials, above)) {
    // Makes both the ledge and the railing test fail, so the hit ends up with a later test, at the
    // latest the wall.
    m_flags |= kFlagEdgeObstructed;
    return;
  }
  // Along the edge.
  const ZwV3d s = Add(m_hitContactPoint, n, -kSideRayBack);
  // For a normal of (0, 0, 1) this gives (1, 0, 0), a level direction along the edge. It is
  // flipped when it points against the travel, so the ray looks to the side the character is
  // drifting to.
  ZwV3d o = Cross(ZwV3d{-n.x, -n.y, -n.z}, kUp);
  if (Dot(o, c) < 0.0f) o = ZwV3d{-o.x, -o.y, -o.z};
  hkWorldRayCastOutput side;
  // A hit to the side makes the character go straight over the edge, along the reversed normal, in
  // place of its slanted travel direction.
  if (CastRay(*world, s, Add(s, o, kSideRayLength), kMainRayLayers, kMainRayMaterials, side)) m_flags |= kFlagSideHit;
  // Over the edge.
  const ZwV3d d = (m_flags & kFlagSideHit) != 0 ? ZwV3d{-n.x, -n.y, -n.z} : c;
  ZwV3d from = m_hitContactPoint;
  from.y += kObstructionLift;
  ZwV3d to = Add(from, d, kObstructionLength);
  // Keeps the ray level at 0.2 above the contact even if the chosen direction slopes; otherwise it
  // could dip into the edge itself.
  to.y = from.y;
  hkWorldRayCastOutput over;
  if (CastRay(*world, from, to, kObstructionLayers, kObstructionMaterials, over)) m_flags |= kFlagEdgeObstructed;
}

// Hurts the character in the thrower's name and clears the stumbling flag. Without a thrower
// neither happens.
void StumbleSM::ApplyStumbleDamage() {
  Sentient* thrower = m_throwerSentient.Get();
  if (thrower == nullptr || m_pSentient == nullptr) return;
  const ZwMatrix* m = m_pSentient->GetMatrix();
  const ZwV3d forward = m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 0.0f};
  // The blow is placed one unit behind the character, on the side it is stumbling towards.
  const ZwV3d behind = Add(m_pSentient->GetPosition(), forward, -1.0f);
  thrower->DealPunchDamage(m_pSentient, WeaponUtils::DAMAGE_LEVEL_HEAVY,
                           m_pSentient->m_pelvisBoneInfo.m_word & kBoneIndexMask, behind, true, nullptr, true);
  // Health is read after the punch, so the railing execution is marked when the character is dead
  // at that point and the recorded surface is a railing.
  NPC* npc = AsNPC(m_pSentient);
  if (npc != nullptr && npc->GetHealth() <= 0.0f && (m_flags & kFlagHit) != 0 && MaterialHas(kMaterialRailing))
    npc->m_executionFlags[0] |= kExecutionRailing;
  m_pSentient->SetBehaviorFlag(kBehaviorStumbling, false);
}

// The stumbling character is the one that deals this blow. The thrower is not filtered here; the
// two states that send the message are entered through HitOtherCharacter, which has ruled the
// thrower out.
void StumbleSM::DamageHitEntity() {
  Sentient* hit = m_pHitSentient.Get();
  if (m_pSentient == nullptr || hit == nullptr) return;
  m_pSentient->DealPunchDamage(hit, WeaponUtils::DAMAGE_LEVEL_HEAVY, hit->m_neckBoneInfo.m_word & kBoneIndexMask,
                               m_pSentient->GetPosition(), false, nullptr, false);
}

void StumbleSM::PlayImpactFX() {
  if (m_pSentient != nullptr) m_pSentient->PlayImpactTableVFX("kick", kImpactSurface, m_pSentient->GetPosition(), -1);
}

// Lifts the protection if this machine granted it. Clearing the flag makes a second call harmless,
// as both the ledge exit and the destructor call this.
void StumbleSM::EndImperviousness() {
  NPC* npc = AsNPC(m_pSentient);
  if (npc == nullptr || (m_flags & kFlagMadeImpervious) == 0) return;
  npc->ClearImperviousToGroup();
  npc->m_PXDflags.mFlags &= ~kPXDImpervious;
  npc->SetBehaviorFlag(kBehaviorImpervious, false);
  m_flags &= ~kFlagMadeImpervious;
}

// The side-throw child gets the character's own current position as its target, so what it has to
// bring about is the turn to m_desiredTrackDir.
void StumbleSM::InitializeChild(StateMachineSys::StateMachine& child) {
  if (child.GetStateMachineID() != TrackToPositionAndDirectionSM::kStateMachineID || m_pSentient == nullptr) return;
  static_cast<TrackToPositionAndDirectionSM&>(child).SetupTrackToPositionAndDirection(
      m_pSentient->GetPosition(), m_desiredTrackDir, 0x1, 0.2f, false, true);
}

bool StumbleSM::HandleStateMessage(StateMachineSys::Context context, float dt, std::uint32_t actorFlags,
                                   std::uint32_t messageId, const StateMachineSys::StateMessageData* data) {
  // A message without data reads as 0, which means off for the on and off messages.
  const int n = data != nullptr ? data->m_data.i : 0;
  Sentient* me = m_pSentient;
  switch (messageId) {
    case kMsgStartStumble:
      m_stumbleStartTime = Time::g_elapsedTimeMSec;
      if (me == nullptr) return true;
      // Drops a request left over from before the stumble, which the first update would otherwise
      // turn into damage.
      me->SetBehaviorFlag(kBehaviorDamageRequest, false);
      if (me->GetHealth() >= kPainGuardHealth * me->m_initialHealth &&
          (me->m_characterFlags.mFlags & kCharKeepsPain) == 0)
        me->m_characterFlags.mFlags |= kCharNoPainInterrupt;
      return true;
    case kMsgPlayStumble:
      PlayAnim(static_cast<int>(kAnimStumble), true, true, false, kStumbleAnimSpeed);
      return true;
    case kMsgSideTrack:
      // Throws to the back keep the heading they have and need no tracking child.
      if (m_throwType == THROW_LEFT || m_throwType == THROW_RIGHT) {
        SpawnChild(context, dt, StateMachineManager::GetStateTableIDFromName(TrackToPositionAndDirectionSM::kTableName));
        // Transitions are switched on explicitly after the spawn so that the hit tests go on while
        // the child turns the character.
        SetEvaluateTransitions(true);
      }
      return true;
    case kMsgWeaponCollision:
      if (me == nullptr) return true;
      if (n != 0) {
        me->EnableWeaponCollision(kStumbleWeaponLocation, WeaponUtils::DAMAGE_LEVEL_MAX, kStumbleWeaponExclusion);
        me->SetAttackSphereCollisionRadius(kStumbleWeaponLocation, kStumbleSphereRadius);
      } else {
        me->DisableAllWeaponCollision();
        me->SetAttackSphereCollisionRadius(kStumbleWeaponLocation, kRestSphereRadius);
      }
      return true;
    case kMsgUpdateStumbling:
      UpdateStumbling();
      if (me == nullptr) return true;
      me->PlayChatterEvent(eCHATTER_MESSAGE_IM_STUMBLING, 0, VoiceoverStatusCallbackFunctor());
      // Another part of the game can ask for damage in mid-stumble by setting this flag. It is
      // cleared once served, so one request hurts once.
      if (me->GetBehaviorFlag(kBehaviorDamageRequest)) {
        ApplyStumbleDamage();
        me->SetBehaviorFlag(kBehaviorDamageRequest, false);
      }
      return true;
    case kMsgTerrainCollision:
      if (me != nullptr)
        me->GetCharacterProxy().SetCollisionState(n != 0 ? Havok::CharacterProxy::CS_ENABLED
                                                         : Havok::CharacterProxy::CS_TERRAIN_DISABLED);
      return true;
    case kMsgFaceContact:
      // Turning to the normal puts the character's back flat to the surface. A head-on hit has a
      // dot product of 1 and turns; a surface met at 85 degrees gives about 0.09 and leaves the
      // heading alone.
      if (me != nullptr && Dot(m_hitContactNormal, m_desiredTrackDir) > kFaceContactCos)
        me->SetHeadingToDirection(m_hitContactNormal);
      return true;
    case kMsgOverLedge:
      if (me == nullptr) return true;
      me->SetBehaviorFlag(kBehaviorThrownOffLedge, true);
      // The fall is requested as an interrupt on the root machine; a root of another type gets no
      // interrupt, and just the behavior flag is set.
      if (auto* root = dynamic_cast<Framework::InterruptableStateMachine*>(me->GetRootStateMachine()))
        root->SetInterruptFlag(kInterruptFalling);
      return true;
    case kMsgStumbleDamage:
      ApplyStumbleDamage();
      return true;
    case kMsgDamageHitEntity:
      DamageHitEntity();
      return true;
    case kMsgExcludeHitEntity: {
      Sentient* hit = m_pHitSentient.Get();
      if (me == nullptr) return true;
      if (n != 0) {
        if (hit != nullptr) {
          // Set on both sides so that neither character collides with the other.
          me->SetExcludeEntity(hit);
          hit->SetExcludeEntity(me);
        }
      } else {
        // The character's own exclusions are reset even if the other one no longer exists.
        me->ResetPairedExclusions();
        if (hit != nullptr) hit->ResetPairedExclusions();
      }
      return true;
    }
    case kMsgRestorePainGuard:
      // The guard is left in place when the stumble hit nothing and health is still at a fifth or
      // more; a hit or lower health removes it.
      if (me != nullptr &&
          !((m_flags & kFlagHit) == 0 && me->GetHealth() >= kPainGuardHealth * me->m_initialHealth))
        me->m_characterFlags.mFlags &= ~kCharNoPainInterrupt;
      return true;
    case kMsgStumblingDone:
      if (me != nullptr) me->SetBehaviorFlag(kBehaviorStumbling, false);
      return true;
    case kMsgSetUpright: {
      if (me == nullptr) return true;
      ZwV3d d = m_desiredTrackDir;
      // After a side hit the character is aligned to the edge and not to its travel. The flag is
      // used up here.
      if ((m_flags & kFlagSideHit) != 0) {
        d = m_hitContactNormal;
        m_flags &= ~kFlagSideHit;
      }
      // The turn is 0.349 radians, which is 20 degrees.
      d = TurnAboutUp(d, kUprightTurn);
      // Starting from a copy keeps the position while the three axes are replaced. For a direction
      // of (0, 0, 1) the right axis becomes (1, 0, 0); a level direction keeps the axes square to
      // each other.
      ZwMatrix m = *me->GetMatrix();
      m.at = d;
      m.up = kUp;
      m.right = Cross(kUp, d);
      me->SetMatrixNoScale(m);
      return true;
    }
    case kMsgMakeImpervious:
      // If the bit is already set, someone else granted the protection. kFlagMadeImpervious then
      // stays clear, and EndImperviousness will not take it away.
      if (NPC* npc = AsNPC(me); npc != nullptr && (npc->m_PXDflags.mFlags & kPXDImpervious) == 0) {
        npc->SetImperviousToGroup(kImperviousGroup);
        npc->m_PXDflags.mFlags |= kPXDImpervious;
        npc->SetBehaviorFlag(kBehaviorImpervious, true);
        m_flags |= kFlagMadeImpervious;
      }
      return true;
    case kMsgEndImpervious:
      EndImperviousness();
      return true;
    case kMsgBoxCompensationOn:
      // The flag keeps on and off calls in pairs, also between the exit message and the
      // destructor.
      if (me != nullptr && (m_flags & kFlagBoxCompensation) == 0) {
        me->SetAABBCollCompFlag(true, false, kBoxCompensationRamp);
        m_flags |= kFlagBoxCompensation;
      }
      return true;
    case kMsgBoxCompensationOff:
      if (me != nullptr && (m_flags & kFlagBoxCompensation) != 0) {
        me->SetAABBCollCompFlag(false, false, kBoxCompensationRamp);
        m_flags &= ~kFlagBoxCompensation;
      }
      return true;
    default:
      return AnimateStateMachine::HandleStateMessage(context, dt, actorFlags, messageId, data);
  }
}

bool StumbleSM::CheckTransition(StateMachineSys::Context context, float dt, std::uint32_t transitionId,
                                const StateMachineSys::TransitionData* data) {
  const bool hit = (m_flags & kFlagHit) != 0;
  const bool edgeFree = (m_flags & kFlagEdgeObstructed) == 0;
  switch (transitionId) {
    case kTestHitWall:
      // Accepts every hit, including an obstructed ledge or railing that the tests above it turned
      // down.
      return Impact(hit);
    case kTestHitLedge:
      return Impact(hit && edgeFree && MaterialHas(kMaterialLedge));
    case kTestHitRailing:
      return Impact(hit && edgeFree && MaterialHas(kMaterialRailing));
    case kTestHitRamp:
      return Impact(hit && MaterialHas(kMaterialRamp));
    case kTestHitObject:
      return Impact(hit && MaterialHas(kMaterialObject));
    case kTestHitEntity:
      return Impact(hit && HitOtherCharacter() != nullptr);
    case kTestHitProneEntity: {
      const Sentient* other = hit ? HitOtherCharacter() : nullptr;
      // Postures 2 and 3 send the hit to the prone reaction; any other posture is left to the
      // entity test.
      return Impact(other != nullptr && (other->m_posture == 2 || other->m_posture == 3));
    }
    case kTestMostlyPlayed: {
      // With no character there is no clip to wait for, so the state may end at once.
      if (m_pSentient == nullptr) return true;
      const float frames = m_pSentient->GetNumFrames();
      // A clip the character cannot play counts as played.
      if (frames <= 0.0f) return AnimDone() || AnimRefused();
      // With 50 frames, frame 39 gives 0.78 and waits, while frame 40 gives 0.8 and passes.
      return m_pSentient->GetFrameNumber() / frames >= kMostlyPlayed;
    }
    case kTestAnimDone:
      return AnimDone() || AnimRefused();
    default:
      return AnimateStateMachine::CheckTransition(context, dt, transitionId, data);
  }
}

}  // namespace TULM::Modules
