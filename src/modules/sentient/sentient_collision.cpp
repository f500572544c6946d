// The sentient in the physics world: its proxy's filters and posture
// phantoms, root motion through the proxy with the slope correction, the
// missing-ground check, the animation-box and firearm corrections, the
// proxy listener's contact modification and the small spatial tests.
#include <algorithm>
#include <cmath>

#include "framework/core/event_scheduler.h"
#include "framework/core/math_helpers.h"
#include "framework/core/scene_manager.h"
#include "framework/toolkits/group_manager.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "modules/npc/can_reach_node_visitor.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/sentient/sentient_compensation.h"
#include "physics/havok_manager.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "physkit/shape.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

namespace {

// The proxy's filters: the NPC layer against the world, the player, the
// triggers, NPCs, vehicle bodies, objects, windows, obstacle detection and
// large objects; without other sentients the NPC and player layers go.
constexpr unsigned int kProxyLayerMask = 0x40B3E;
// Differs from kProxyLayerMask by 0x14: bit 0x10 is the NPC layer, as in kBoxLayerNPC, and bit 0x4
// the player layer.
constexpr unsigned int kProxyLayerMaskNoSentients = 0x40B2A;
constexpr unsigned int kPlayerMaterialMask = 0x10001;
constexpr unsigned int kNPCMaterialMask = 0x20001;
// The box query: world, vehicle bodies, objects, windows, large objects;
// the NPC layer on request.
constexpr unsigned int kBoxLayerMask = 0x40322;
constexpr unsigned int kBoxLayerNPC = 0x10;
// The surface material flag under which an execution's box is pushed by
// slopes as well as walls.
constexpr std::int32_t kSlopeCompensationMaterialFlag = 0x100;
// The gun capsule: NPCs, vehicle bodies and windows, with the world and
// large objects unless the pose is compact.
constexpr unsigned int kGunLayerMaskCompact = 0x230;
// Adds 0x40002 to the compact mask: 0x2 for the world layer and 0x40000 for large objects.
constexpr unsigned int kGunLayerMask = 0x40232;
constexpr int kBehaviorCrouch = 1;
constexpr int kBehaviorCompactFirearm = 16;
constexpr int kBehaviorFirearmBlocked = 54;
constexpr int kPlayerExclusionFirearm = 7;
constexpr int kPlayerFlagMovedWhileBlocked = 41;
// The support ray: from 0.25 above, 1.0 long (100.0 after a stream change
// or while falling), against the world layer.
constexpr float kSupportRayRaise = 0.25f;
// The length counts from the raised start. At height 2.0 the ray runs from 2.25 to 1.25, so it
// reaches 0.75 below the character.
constexpr float kSupportRayShort = 1.0f;
constexpr float kSupportRayLong = 100.0f;
constexpr unsigned int kSupportRayLayerMask = 0x2;
// The up axis counts as the at axis (or its opposite) within this.
constexpr float kUprightTolerance = 0.01f;
// The nearest navigation node is kept this long while the character stays
// this near to where it was found.
constexpr std::uint32_t kNearestNodeCacheMs = 500;
constexpr float kNearestNodeCacheDistance = 0.5f;

// Null when there is no manager or it has no world. The callers test for it and then treat the
// query as having found nothing.
hkWorld* PhysicsWorld() {
  Havok::HavokManager* manager = Havok::HavokManager::GetSingletonPtr();
  return manager != nullptr ? manager->mp_World : nullptr;
}

ZwV3d FromHk(const hkVector4& v) { return ZwV3d{v(0), v(1), v(2)}; }

ZwV3d Forward(const Framework::Entity& e) {
  const ZwMatrix* m = e.GetMatrix();
  return m != nullptr ? m->at : ZwV3d{0.0f, 0.0f, 1.0f};
}

// The order of the operands sets the sign: x cross y is +z, y cross x is -z. MakeUpright depends
// on this.
ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// `v` at unit length; a zero vector stays as it is.
ZwV3d Unit(const ZwV3d& v) {
  const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  return len > 0.0f ? ZwV3d{v.x / len, v.y / len, v.z / len} : v;
}

// The sentient behind an entity, or null.
Sentient* AsSentient(Framework::Entity* e) {
  return e != nullptr ? Framework::_QueryInterface<Sentient>(e, Sentient::kInterfaceId) : nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Filters and phantoms

float Sentient::GetProxyInfo(std::int8_t posture, std::int8_t dimension) const {
  // An index outside four postures by two dimensions gives 0 instead of reading past the table.
  if (posture < 0 || posture > 3 || dimension < 0 || dimension > 1) return 0.0f;
  return m_ProxyDimensions[posture][dimension];
}

// Only rebuilds the stored filter, which later phantoms and queries read. A live proxy is not told
// of the change, unlike in CollideWithOtherSentients.
void Sentient::UsePlayerCollision() {
  m_detailedFilterInfo = Havok::DetailedFilterInfo(Havok::LAYER_NPC, GetUID(), kProxyLayerMask, kPlayerMaterialMask,
                                                   m_excludeEntityIds, 0);
}

void Sentient::UseNPCCollision() {
  m_detailedFilterInfo = Havok::DetailedFilterInfo(Havok::LAYER_NPC, GetUID(), kProxyLayerMask, kNPCMaterialMask,
                                                   m_excludeEntityIds, 0);
}

void Sentient::CollideWithOtherSentients(bool collide) {
  // The own id must be in slot 0 before the filter is built, since the filter takes the exclusion
  // list with one entry in use.
  m_excludeEntityIds[0] = GetUID();
  m_detailedFilterInfo =
      Havok::DetailedFilterInfo(Havok::LAYER_NPC, GetUID(), collide ? kProxyLayerMask : kProxyLayerMaskNoSentients,
                                kNPCMaterialMask, m_excludeEntityIds, 1);
  // Pushes the rebuilt filter into the proxy, so the change also reaches a character that is
  // already in the world.
  m_characterProxy.ChangeCollisionFilter(Havok::CalcFilterInfo(m_detailedFilterInfo));
}

// Does nothing if the phantom already exists. When creation is refused the pointer stays null, the
// proxy keeps its present shape and DestroyPronePhantom later has nothing to undo.
void Sentient::CreatePronePhantom() {
  if (m_pPronePhantom != nullptr) return;
  // The sizes come from row 1 here and from row 2 for kneeling, whereas SetPosture numbers
  // kneeling 1 and prone 2 and 3. Row and posture number are not interchangeable.
  m_pPronePhantom = m_characterProxy.CreatePhantomShapeProne(this, m_ProxyDimensions[1][0], m_ProxyDimensions[1][1],
                                                             Havok::CalcFilterInfo(m_detailedFilterInfo));
  if (m_pPronePhantom != nullptr) m_characterProxy.SetPhantomShape(m_pPronePhantom);
  ReportChannel().Print("Sentient %08x: prone phantom %s\n", GetUID(), m_pPronePhantom != nullptr ? "made" : "refused");
}

void Sentient::DestroyPronePhantom() {
  if (m_pPronePhantom == nullptr) return;
  // The proxy goes back to its standing shape first, so that it no longer uses the phantom when
  // that is destroyed.
  m_characterProxy.SetPhantomShapeToStanding();
  m_characterProxy.DestroyPhantomShape(m_pPronePhantom);
  m_pPronePhantom = nullptr;
}

void Sentient::CreateKneelingPhantom() {
  if (m_pKneelingPhantom != nullptr) return;
  m_pKneelingPhantom = m_characterProxy.CreatePhantomShape(this, m_ProxyDimensions[2][0], m_ProxyDimensions[2][1],
                                                           Havok::CalcFilterInfo(m_detailedFilterInfo));
  if (m_pKneelingPhantom != nullptr) m_characterProxy.SetPhantomShape(m_pKneelingPhantom);
  ReportChannel().Print("Sentient %08x: kneeling phantom %s\n", GetUID(),
                        m_pKneelingPhantom != nullptr ? "made" : "refused");
}

void Sentient::DestroyKneelingPhantom() {
  if (m_pKneelingPhantom == nullptr) return;
  m_characterProxy.SetPhantomShapeToStanding();
  m_characterProxy.DestroyPhantomShape(m_pKneelingPhantom);
  m_pKneelingPhantom = nullptr;
}

// Postures 0 (standing) and 4 (crouched) share the upright shape, 1 kneels, and 2 and 3 are both
// prone. Shapes change only between these groups, while 0 and 4 differ by the crouch state alone.
void Sentient::SetPosture(std::int8_t posture) {
  const std::int8_t old = m_posture;
  m_posture = posture;
  const auto prone = [](std::int8_t p) { return p == 2 || p == 3; };
  // The new number is already stored at this point, so a change from 2 to 3 is remembered although
  // the prone phantom is left as it is.
  if (old == posture || (prone(old) && prone(posture))) return;
  // Keeps the proxy's crouch state and the behavior flag in step. Each change to an upright
  // posture goes through here, so standing up also clears a crouch.
  const auto crouch = [this](bool on) {
    m_characterProxy.SetCrouch(on ? 1 : 0);
    SetBehaviorFlag(kBehaviorCrouch, on);
  };
  const bool upright = old == 0 || old == 4;
  if (prone(old) && (posture == 0 || posture == 4)) {
    DestroyPronePhantom();
    crouch(posture == 4);
  } else if (upright && prone(posture)) {
    CreatePronePhantom();
  } else if (old == 1 && (posture == 0 || posture == 4)) {
    DestroyKneelingPhantom();
    crouch(posture == 4);
  } else if (upright && posture == 1) {
    CreateKneelingPhantom();
  } else if (prone(old) && posture == 1) {
    // The old phantom has to go first: destroying it resets the proxy to the standing shape, which
    // would replace the kneeling shape if that were already set.
    DestroyPronePhantom();
    CreateKneelingPhantom();
  } else if (old == 1 && prone(posture)) {
    DestroyKneelingPhantom();
    CreatePronePhantom();
  } else if ((old == 0 && posture == 4) || (old == 4 && posture == 0)) {
    crouch(posture == 4);
  }
}

// ---------------------------------------------------------------------------
// Movement and support

void Sentient::ResolveSupportingSurfaceSlopeComponent(const ZwV3d& in, ZwV3d& out) {
  // Without support the movement is returned unchanged.
  out = in;
  if (m_characterProxy.m_siSupportingSurfaceInfo.m_isSupported)
    Compensation::ExtractSlopeComponent(FromHk(m_characterProxy.m_siSupportingSurfaceInfo.m_surfaceNormal), in, out);
}

// Turns the animation's root motion of this step into a proxy velocity. The rotation is applied to
// the entity at once, even when the time step is zero and no velocity is set.
void Sentient::ApplyGameMovement() {
  ZwV3d displacement;
  ZwMatrix rotation;
  if (!ExtractWorldSpaceGameMovement(displacement, rotation)) return;
  SetRotation(rotation);
  const float dt = Time::g_simFrameTimeInSec;
  if (!(dt > 0.0f)) return;
  ZwV3d resolved = displacement;
  // While ReactToStateOfSupportGeometry reports the ground as missing, the displacement is used
  // raw, without any slope correction.
  if ((m_characterProxy.m_flags & kProxyGroundMissing) == 0)
    ResolveSupportingSurfaceSlopeComponent(displacement, resolved);
  // The displacement covers one step, so dividing by its length gives a speed: 0.05 in a step of
  // 0.025 becomes 2.0 per second.
  const float inv = 1.0f / dt;
  m_characterProxy.m_vLinearVelocity = ZwV3d{resolved.x * inv, resolved.y * inv, resolved.z * inv};
}

// Entity and proxy must move together. UpdateCharacterProxy copies the proxy's position back to
// the entity, so a move made on the entity alone would be undone by the next update.
void Sentient::SetPosition(const ZwV3d& pos) {
  Animated::SetPosition(pos);
  m_characterProxy.SetPosition(pos);
}

void Sentient::Translate(const ZwV3d& v) {
  Animated::Translate(v);
  // While something possesses the sentient only the entity moves and the proxy stays where it was.
  if (GetPossessor() == nullptr) m_characterProxy.SetPosition(GetPosition());
}

void Sentient::SetMatrix(const ZwMatrix& matrix) {
  Animated::SetMatrix(matrix);
  m_characterProxy.SetPosition(matrix.pos);
}

void Sentient::SetMatrixNoScale(const ZwMatrix& matrix) {
  Animated::SetMatrixNoScale(matrix);
  if (m_characterProxy.m_pCharacterProxy != nullptr) m_characterProxy.SetPosition(matrix.pos);
}

void Sentient::GetVelocity(ZwV3d& out) const {
  // In a vehicle the character's speed is the vehicle's, and the proxy's own velocity is ignored.
  // CheckForSupportGeometry gets its falling speed from here too.
  if (const Vehicles::BaseVehicle* car = GetVehicle()) {
    car->GetVelocity(out);
    return;
  }
  out = m_characterProxy.m_vLinearVelocity;
}

void Sentient::GetAABBMinsMaxs(ZwV3d& mins, ZwV3d& maxs) const {
  // Before the proxy exists the bounds come from the animated model. The cast below is needed
  // because the proxy's getter is not const.
  if (m_characterProxy.m_pCharacterProxy == nullptr) {
    Animated::GetAABBMinsMaxs(mins, maxs);
    return;
  }
  const_cast<Havok::CharacterProxy&>(m_characterProxy).GetAABBMinsMaxs(mins, maxs);
}

void Sentient::GetAABBMinsMaxsRelative(ZwV3d& mins, ZwV3d& maxs) const {
  if (m_characterProxy.m_pCharacterProxy == nullptr) {
    Animated::GetAABBMinsMaxsRelative(mins, maxs);
    return;
  }
  const_cast<Havok::CharacterProxy&>(m_characterProxy).GetAABBMinsMaxsRelative(mins, maxs);
}

void Sentient::GetCentroid(ZwV3d& out) const {
  if (m_characterProxy.m_pCharacterProxy == nullptr) {
    Animated::GetCentroid(out);
    return;
  }
  const_cast<Havok::CharacterProxy&>(m_characterProxy).GetCentroid(out);
}

void Sentient::CalcWorldBoundingSphere(ZwSphere& out) const {
  // A radius of 0 means it has not been measured yet. The base class computes the sphere once, and
  // later calls reuse that radius and only move the centre to the pelvis. Without a model the base
  // class is asked each time.
  if (GetMetaModelInstance() == nullptr || m_boundingSphereRadius == 0.0f) {
    Animated::CalcWorldBoundingSphere(out);
    m_boundingSphereRadius = out.radius;
    return;
  }
  ZwV3d centre;
  if (!GetWorldBonePos(centre, m_pelvisBoneInfo)) centre = GetPosition();
  out = ZwSphere{centre, m_boundingSphereRadius};
  // Stored in the model (the entity's own call is not const).
  const_cast<Sentient*>(this)->SetWorldBoundingSphere(out);
}

// Rebuilds the frame around `up` while keeping the heading as far as possible. `up` is stored as
// given, so it must have unit length.
void Sentient::MakeUpright(const ZwV3d& up) {
  const ZwMatrix* frame = GetMatrix();
  if (frame == nullptr) return;
  ZwMatrix m = *frame;
  const ZwV3d back{-m.at.x, -m.at.y, -m.at.z};
  // Up along the at axis either way: the cross product with it vanishes, so
  // the right axis leads (in the same turn of the axes as below, which keeps
  // the frame from being mirrored).
  if (ZwV3dEqual(up, m.at, kUprightTolerance) || ZwV3dEqual(up, back, kUprightTolerance)) {
    // With at and up both (0, 1, 0) and right (1, 0, 0), this gives at (0, 0, 1), and the next
    // line gives right (1, 0, 0) again.
    m.at = Unit(Cross(m.right, up));
    m.right = Unit(Cross(up, m.at));
  } else {
    // With up (0, 1, 0) and at (0, 0, 1), right becomes (1, 0, 0) and at stays (0, 0, 1). A tilted
    // at axis is levelled by the second product.
    m.right = Unit(Cross(up, m.at));
    m.at = Unit(Cross(m.right, up));
  }
  m.up = up;
  ZwMatrixUpdate(&m);
  SetMatrixNoScale(m);
  RecalculateTransform();
}

void Sentient::UpdateLighting() {
  Animated::UpdateLighting();
  bool shadow = (m_characterFlags.mFlags & kCharNoShadow) == 0;
  if (shadow) {
    // The range test only runs for characters that may cast a shadow. Without a scene manager the
    // shadow stays on.
    if (const SceneManager* scene = SceneManager::GetSingletonPtr()) shadow = scene->IsWithinShadowRange(GetPosition());
  }
  EnableCharShadowRender(shadow ? 1 : 0);
  EnableEnvShadowRender(0);
  EnableActiveItemShadow(shadow);
}

Framework::Navigation::Graph::NodeHandle Sentient::GetNearestPathingNode() {
  const ZwV3d position = GetPosition();
  // The cached node is reused only if it exists, is at most 500 ms old and the character is still
  // near the spot of the search. A search that found nothing is therefore repeated on the next
  // call.
  if (m_cachedNearestNode && Time::g_simTimeElapsedMSec - m_nearestPathingNodeTime <= kNearestNodeCacheMs &&
      ZwV3dEqual(position, m_nearestPathingNodePos, kNearestNodeCacheDistance))
    return m_cachedNearestNode;
  // The visitor needs the proxy to test whether a node can be reached, so without one the old
  // result is returned, however stale or empty.
  if (m_characterProxy.m_pCharacterProxy == nullptr) return m_cachedNearestNode;
  Framework::Navigation::CanReachNodeVisitor visitor(&m_characterProxy);
  Framework::Navigation::Graph::VisitNearestNodesForAllGraphs(position, visitor,
                                                               Framework::Navigation::CanReachNodeVisitor::c_maxNodeDisSq);
  m_cachedNearestNode = visitor.GetNearestNode();
  m_nearestPathingNodeTime = Time::g_simTimeElapsedMSec;
  m_nearestPathingNodePos = position;
  return m_cachedNearestNode;
}

void CollisionShapes::UpdateCollisionShapePos(std::int8_t index) {
  if (index < 0 || index >= kNumVolumes) return;
  Havok::ShapeQueryObject& query = m_collQueryObjects[index];
  const hkShape* shape = query.m_Collidable.getShape();
  if (shape == nullptr || query.mp_Entity == nullptr) return;
  // A sphere looks the same from all sides and needs only the bone's position, while a capsule
  // also has to follow its rotation. Other shape types are left alone.
  if (shape->getType() == HK_SHAPE_SPHERE)
    query.UpdatePosFromBone();
  else if (shape->getType() == HK_SHAPE_CAPSULE)
    query.UpdatePosAndRotFromBone();
}

void Sentient::UpdateCharacterProxy(float dt) {
  if (m_characterProxy.m_pCharacterProxy == nullptr) return;
  m_characterProxy.Update(dt);
  const hkVector4& p = m_characterProxy.m_pCharacterProxy->getPosition();
  // The base class setter is used on purpose: Sentient::SetPosition would write the position
  // straight back into the proxy it was just read from.
  Animated::SetPosition(ZwV3d{p(0), p(1), p(2)});
  HandleMissingSupportGeometry(m_timeAtWhichSupportGeoCheckFailed);
}

bool Sentient::ShouldCheckForMissingSupportGeometry(bool defaultValue) {
  const std::uint32_t s = m_characterProxy.m_supportingStreamGuid;
  // Has a side effect besides its answer: when the proxy rests on a different stream, that becomes
  // the current zone and the next support ray is the long one.
  if (s != Havok::CharacterProxy::kNoSupport && s != m_currentZoneGuid) {
    if (s != 0) {
      m_currentZoneGuid = s;
      m_characterFlags.mFlags &= ~kCharAnyStreamSupports;
    } else {
      // A guid of 0 is not taken as the zone. The flag makes CheckForSupportGeometry accept any
      // hit until a new non-zero guid clears it.
      m_characterFlags.mFlags |= kCharAnyStreamSupports;
    }
    m_characterFlags.mFlags |= kCharLongSupportCast;
  }
  if (m_characterProxy.m_collisionState != Havok::CharacterProxy::CS_ENABLED) return false;
  // Once a check has failed, the caller's default decides whether to check again. Only without a
  // recorded failure does the falling test below apply.
  if (m_timeAtWhichSupportGeoCheckFailed != LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN) return defaultValue;
  return ((m_characterProxy.m_flags & kProxyRaycast) == 0 || !m_characterProxy.m_siSupportingSurfaceInfo.m_isSupported) &&
         m_characterProxy.IsFalling();
}

bool Sentient::CheckForSupportGeometry() {
  hkWorld* world = PhysicsWorld();
  if (world == nullptr) return false;
  const float length = (m_characterFlags.mFlags & kCharLongSupportCast) != 0 ? kSupportRayLong : kSupportRayShort;
  ZwV3d start = GetPosition();
  start.y += kSupportRayRaise;
  ZwV3d velocity{0.0f, 0.0f, 0.0f};
  GetVelocity(velocity);
  // When falling, the ray starts lower by one frame's travel. At -12 per second and a frame of
  // 0.025 that is 0.3, which puts the start 0.05 below the character's position. Upward speed
  // changes nothing.
  if (velocity.y < 0.0f) start.y += velocity.y * GetFrameTime();
  const ZwV3d end{start.x, start.y - length, start.z};
  Havok::FilteredWorldRayCastInput input(start, end, kSupportRayLayerMask, m_detailedFilterInfo.m_materialFlagMask,
                                         nullptr, 0);
  hkWorldRayCastOutput output;
  world->castRay(input, output);
  if (!output.hasHit()) return false;
  // Measured from the start of the ray: a fraction of 0.005 on the long ray is a distance of 0.5.
  const float distance = length * output.m_hitFraction;
  Framework::Entity* entity = Havok::GetEntity(output.m_rootCollidable);
  const std::uint32_t zone =
      entity != nullptr ? entity->GetInstanceId().m_data[0] : Havok::GetStreamId(output.m_rootCollidable);
  // Ground in the current zone counts at whatever distance the ray found it.
  if ((zone != Havok::kNoStreamId && zone == m_currentZoneGuid) ||
      (m_characterFlags.mFlags & kCharAnyStreamSupports) != 0)
    return true;
  // Ground of another zone must be close, which matters for the long ray: a fraction of 0.02 is
  // 2.0 away and is refused unless kCharLongCastFalling is set. An accepted hit makes its zone the
  // current one, so the test above passes next time.
  if (distance < 1.0f || (m_characterFlags.mFlags & kCharLongCastFalling) != 0) {
    m_currentZoneGuid = zone;
    return true;
  }
  return false;
}

void Sentient::ReactToStateOfSupportGeometry(bool& found) {
  // Ground found with no failure on record means there is no hold to lift.
  if (m_timeAtWhichSupportGeoCheckFailed == LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN && found) return;
  const bool wasHeld = (m_characterProxy.m_flags & kProxyGroundMissing) != 0;
  if (found)
    m_characterProxy.m_flags &= ~kProxyGroundMissing;
  else
    m_characterProxy.m_flags |= kProxyGroundMissing;
  // True only when the state flips, so a character held over many frames is reported once when
  // held and once when released.
  if (wasHeld != !found)
    ReportChannel().Print("Sentient %08x: %s\n", GetUID(), found ? "ground arrived, released" : "no ground, held");
}

void Sentient::TempEnableLongCastFalling() {
  // Both flags are needed: one lengthens the ray, the other accepts a distant hit in a new zone.
  // The message sent after 1.0 second is meant to end this, and without a scheduler none is sent.
  m_characterFlags.mFlags |= kCharLongCastFalling | kCharLongSupportCast;
  if (Framework::EventScheduler* scheduler = Framework::EventScheduler::GetSingletonPtr())
    scheduler->SendDelayedMsgToEventHandler(iMsgClearFallingFlag, this, 1.0f, nullptr, 0);
}

// A positive `hostile` counts only those hostile to this sentient, 0 only those that are not, and
// a negative value both. This sentient and the dead are left out.
std::uint32_t Sentient::NumSentientsInRange(float range, const ZwV3d* pos, int hostile) const {
  Framework::GroupManager* groups = Framework::GroupManager::GetSingletonPtr();
  if (groups == nullptr) return 0;
  const ZwV3d at = pos != nullptr ? *pos : GetPosition();
  std::uint32_t count = 0;
  for (Framework::Entity* member : groups->FindGroupMembers(kSentientGroupHandle)) {
    const Sentient* s = AsSentient(member);
    if (s == nullptr || s == this || !(s->m_health > kDeadHealth)) continue;
    const ZwV3d p = s->GetPosition();
    const float dx = p.x - at.x, dy = p.y - at.y, dz = p.z - at.z;
    // Compares squares and excludes the border: at range 10 an offset of (6, 0, 8) gives 100 <
    // 100, so it is not counted.
    if (!(dx * dx + dy * dy + dz * dz < range * range)) continue;
    if (hostile > 0 && !(s->IsHostile(*this) > 0.0f)) continue;
    if (hostile == 0 && s->IsHostile(*this) > 0.0f) continue;
    ++count;
  }
  return count;
}

bool Sentient::SentientAppliesFullInViewPressure() const {
  return m_familyType == FAMILY_TYPE_INNOCENT || m_familyType == FAMILY_TYPE_LAW || m_familyType == FAMILY_TYPE_WORKER;
}

// ---------------------------------------------------------------------------
// Box compensation

void Sentient::SetAABBCollCompFlag(bool enable, bool layerNPC, float rampSpeed) {
  // Enables nest. After two with the same layerNPC, the first disable leaves the bit set and the
  // second clears it. The ramp speed is that of the latest enable, and a disable ignores its
  // rampSpeed argument.
  const std::uint32_t bit = layerNPC ? kCharBoxCompensationNPC : kCharBoxCompensation;
  if (enable) {
    m_characterFlags.mFlags |= bit;
    m_AABBCompRampUpSpeed = rampSpeed;
    ++m_AABBCompSetCount;
  } else {
    // The count stops at zero, so a disable without an earlier enable still clears its bit and the
    // ramp history.
    if (m_AABBCompSetCount > 0) --m_AABBCompSetCount;
    if (m_AABBCompSetCount == 0) {
      m_characterFlags.mFlags &= ~bit;
      m_prevAABBCompX = m_prevAABBCompZ = 0.0f;
    }
  }
  // Any change of the setting restarts the push, so ApplyAABBCollisionCompensation does not cancel
  // movement until it meets a wall again.
  m_characterFlags.mFlags &= ~kCharCompensationApplied;
}

void Sentient::StopAllAABBCollComp() {
  SetAABBCollCompFlag(false, true, 0.05f);
  SetAABBCollCompFlag(false, false, 0.05f);
}

void Sentient::SetFirearmCollCompFlag(bool enable, bool oneHanded) {
  const std::uint32_t bit = oneHanded ? kCharCapsuleOneHanded : kCharCapsuleTwoHanded;
  if (enable)
    m_characterFlags.mFlags |= bit;
  else
    m_characterFlags.mFlags &= ~bit;
}

void Sentient::CalculateAnimAABB(ZwV3d& centroid, ZwV3d& halfExtents) const {
  constexpr float kBig = 3.4028235e38f;
  // The box starts inside out, so the first placed bone sets both corners. If none is placed, lo.x
  // stays above hi.x, which is tested below.
  ZwV3d lo{kBig, kBig, kBig}, hi{-kBig, -kBig, -kBig};
  const auto extend = [&](const Sentient& s) {
    for (const Framework::BoneInfo& bone : s.m_AABBBoneInfo) {
      ZwV3d p;
      if (!s.GetWorldBonePos(p, bone)) continue;
      lo = ZwV3d{std::min(lo.x, p.x), std::min(lo.y, p.y), std::min(lo.z, p.z)};
      hi = ZwV3d{std::max(hi.x, p.x), std::max(hi.y, p.y), std::max(hi.z, p.z)};
    }
  };
  extend(*this);
  if (IsInPairedAnim()) {
    const Sentient* partner = m_pPairedInfo.m_pPairedAnimEntity.Get();
    // Only a partner snapped onto this character moves with its box.
    if (partner != nullptr && partner->IsInPairedAnim() && partner->m_pPairedInfo.m_snapToPaired != 0)
      extend(*partner);
  }
  if (lo.x > hi.x) lo = hi = GetPosition();  // no bone placed
  halfExtents = ZwV3d{0.5f * (hi.x - lo.x), 0.5f * (hi.y - lo.y), 0.5f * (hi.z - lo.z)};
  // A box without thickness on some axis cannot be queried sensibly, so then every axis gets at
  // least 0.1: (0, 0.8, 0.05) becomes (0.1, 0.8, 0.1). A box with no flat axis keeps its sizes.
  if (halfExtents.x <= 0.0f || halfExtents.y <= 0.0f || halfExtents.z <= 0.0f) {
    halfExtents.x = std::max(halfExtents.x, 0.1f);
    halfExtents.y = std::max(halfExtents.y, 0.1f);
    halfExtents.z = std::max(halfExtents.z, 0.1f);
  }
  centroid = ZwV3d{lo.x + halfExtents.x, lo.y + halfExtents.y, lo.z + halfExtents.z};
  // The margin of a tenth is added after the centroid is taken, so the box grows evenly around it.
  halfExtents = ZwV3d{halfExtents.x * 1.1f, halfExtents.y * 1.1f, halfExtents.z * 1.1f};
}

bool Sentient::TestValidAABBContactPt(const hkRootCdPoint& point) const { return Compensation::ValidContactPoint(point); }

// An execution where either character stands on a surface that allows it
// is pushed by up-facing slopes too, so the pair is not sunk into a slope.
bool Sentient::CompensatesOnSlopes() const {
  const Sentient* partner = GetGrabPartner();
  if (!IsInExecution() || partner == nullptr) return false;
  const auto allows = [](const Sentient& s) {
    return (s.m_characterProxy.m_supportingKZMaterialFlags & kSlopeCompensationMaterialFlag) != 0;
  };
  return allows(*this) || allows(*partner);
}

bool Sentient::TestContactPtSlope(const hkRootCdPoint& point) const {
  // The y part of the normal tells how far the surface faces up. The same slope permission is
  // handed to the box query in ApplyAABBCollisionCompensation.
  return Compensation::SlopeCounts(point.m_contact.m_separatingNormal(1), CompensatesOnSlopes());
}

// Changes the velocity that is already in the proxy, so it has to run after ApplyGameMovement,
// which overwrites that velocity.
void Sentient::ApplyAABBCollisionCompensation(bool layerNPC) {
  const float dt = Time::g_simFrameTimeInSec;
  if (!(dt > 0.0f)) return;
  ZwV3d centroid, half;
  CalculateAnimAABB(centroid, half);
  Havok::DetailedFilterInfo filter(kBoxLayerMask | (layerNPC ? kBoxLayerNPC : 0u),
                                   m_detailedFilterInfo.m_materialFlagMask, nullptr, 0);
  ZwV3d comp = PhysicsWorld() != nullptr
                   ? Compensation::QueryBoxPush(*PhysicsWorld(), centroid, half, Havok::CalcFilterInfo(filter),
                                                CompensatesOnSlopes())
                   : ZwV3d{0.0f, 0.0f, 0.0f};
  ZwV3d& velocity = m_characterProxy.m_vLinearVelocity;
  // Once a push has begun, this step's own movement is taken out of it. With velocity.x 1.0, a
  // step of 0.02 and a push of -0.05, comp.x becomes -0.07, which adds -3.5 and leaves -2.5, or
  // exactly -0.05 in the step. The flag keeps this up in later frames without a push, until
  // SetAABBCollCompFlag clears it.
  if (comp.x * comp.x + comp.z * comp.z > kDeadHealth || (m_characterFlags.mFlags & kCharCompensationApplied) != 0) {
    comp.x -= velocity.x * dt;
    comp.z -= velocity.z * dt;
    m_characterFlags.mFlags |= kCharCompensationApplied;
  }
  // The length limit takes x and z together, while the ramp treats each axis alone, with its own
  // value from the previous call.
  Compensation::LimitLength(comp.x, comp.z, Compensation::kMaxCompensation);
  Compensation::Ramp(comp.x, m_prevAABBCompX, m_AABBCompRampUpSpeed);
  Compensation::Ramp(comp.z, m_prevAABBCompZ, m_AABBCompRampUpSpeed);
  // The push is a distance for this step, so it is divided by the step to become a speed. The
  // vertical part is not used.
  velocity.x += comp.x / dt;
  velocity.z += comp.z / dt;
}

void Sentient::CalculateFirearmCapsule(ZwV3d& startPt, ZwV3d& endPt, ZwV3d& centroid, bool oneHanded) const {
  ZwV3d base = GetPosition();
  GetWorldBonePos(base, m_AABBBoneInfo[0]);
  const ZwV3d dir = Forward(*this);
  const auto along = [&](float k) { return ZwV3d{base.x + k * dir.x, base.y + k * dir.y, base.z + k * dir.z}; };
  // In each case the centroid is the middle of the capsule. The two-handed one reaches from the
  // bone to 0.5 ahead, whatever the behavior flags say.
  if (!oneHanded) {
    startPt = base;
    endPt = along(0.5f);
    centroid = along(0.25f);
  } else if (GetBehaviorFlag(kBehaviorCompactFirearm) || GetBehaviorFlag(kBehaviorFirearmBlocked)) {
    // The compact pose reaches 0.4 ahead and the blocked one 0.8, against 0.2 in the normal pose.
    // A blocked gun thus needs more free room to be released than it had when it was blocked,
    // which keeps the flag from flickering.
    const float length = GetBehaviorFlag(kBehaviorCompactFirearm) ? 0.2f : 0.4f;
    startPt = base;
    endPt = along(2.0f * length);
    centroid = along(length);
  } else {
    startPt = along(-0.2f);
    endPt = along(0.2f);
    centroid = base;
  }
}

// Does not move the character. It only sets or clears the blocked behavior, which
// CalculateFirearmCapsule reads on the next call.
void Sentient::ApplyFirearmCapsuleCollisionCompensation(bool oneHanded) {
  ZwV3d start, end, centroid;
  CalculateFirearmCapsule(start, end, centroid, oneHanded);
  const bool compact = GetBehaviorFlag(kBehaviorCompactFirearm);
  Havok::DetailedFilterInfo filter(compact ? kGunLayerMaskCompact : kGunLayerMask,
                                   m_detailedFilterInfo.m_materialFlagMask, nullptr, 0);
  const bool blocked = PhysicsWorld() != nullptr &&
                       Compensation::QueryCapsuleAgainstWall(*PhysicsWorld(), start, end, compact ? 0.05f : 0.2f,
                                                             Havok::CalcFilterInfo(filter));
  void* out = nullptr;
  if (QueryInterface(Player::kInterfaceId, out) && out != nullptr) {
    Player& player = *static_cast<Player*>(out);
    // For the player, blocking takes effect at once and restarts the timer. Release waits until
    // the timer has run out and the player has moved since the last blocked call. Other characters
    // simply follow each query.
    if (blocked) {
      SetBehaviorFlag(kBehaviorFirearmBlocked, true);
      player.m_LogicalInfo.StartExclusionTimer(kPlayerExclusionFirearm);
      player.ClearPlayerFlag(kPlayerFlagMovedWhileBlocked);
    } else if (player.m_LogicalInfo.m_ExcludeTimer[kPlayerExclusionFirearm] <= 0.0f &&
               player.TestPlayerFlag(kPlayerFlagMovedWhileBlocked)) {
      SetBehaviorFlag(kBehaviorFirearmBlocked, false);
    }
  } else {
    SetBehaviorFlag(kBehaviorFirearmBlocked, blocked);
  }
}

// ---------------------------------------------------------------------------
// The binding's ray-cast culling

std::uint32_t Sentient::ConvertCollMaskToBindingIndices(const std::int8_t* bindingIndices, unsigned int mask) {
  std::uint32_t result = 0;
  // Translates a mask of body locations into a mask of binding indices. With mask 0x5, location 0
  // bound at 3 and location 2 at 7, the result is 0x88. An index outside 0 to 31 has no bit and is
  // dropped.
  for (int location = 0; location < kNumBodyLocations; ++location) {
    const int index = bindingIndices[location];
    if ((mask & (1u << location)) != 0 && index >= 0 && index < 32) result |= 1u << index;
  }
  return result;
}

void Sentient::InitializeBindingCollision() {
  // Stays false on each early return, so it is true only after the culling function has really
  // been registered.
  m_bindingCullingRegistered = false;
  Havok::HavokBinding* binding = GetCollisionBinding();
  if (binding == nullptr) return;
  for (Framework::BoneInfo& bone : m_collisionBoundBone) bone.m_word = kNoBone;
  constexpr std::uint32_t kLocatorBit = 0x80000000u;
  // Binding indices are kept in signed bytes, so no location could match an entry past 127.
  for (int i = 0; i < binding->GetNumBindings() && i < 128; ++i) {
    const Framework::BoneInfo bone = binding->GetBoneInfoByIndex(i);
    // Passes over entries without a bone, locators and bone index 0, so their locations keep
    // kNoBone.
    if ((bone.m_word & (kNoBone | kLocatorBit)) != 0 || (bone.m_word & 0x3FFFFFFF) == 0) continue;
    for (int location = 0; location < kNumBodyLocations; ++location)
      if (m_collisionBindingIndex[location] == i) m_collisionBoundBone[location] = bone;
  }
  // The bone index bound at a location, -1 when none (or beyond a byte).
  const auto boneAt = [this](int location) -> std::int8_t {
    const Framework::BoneInfo bone = m_collisionBoundBone[location];
    const std::uint32_t index = bone.m_word & 0x3FFFFFFF;
    return HasBone(bone) && index <= 127 ? static_cast<std::int8_t>(index) : static_cast<std::int8_t>(-1);
  };
  // `locations` is a bit mask of body locations, and `bones` lists body locations too, not bone
  // indices. boneAt turns them into bones, and -1 marks an unused place.
  struct Volume {
    unsigned int locations;
    float radius;
    bool last;
    int bones[4];
  };
  // Together the masks cover locations 0 to 22, the 23 bits of kAllLocations. Locations 3 and 15
  // belong to both the second and the third volume.
  constexpr Volume kVolumes[3] = {{0x2709E0, 0.3f, false, {21, 6, 16, -1}},
                                  {0x588618, 0.2f, false, {10, 20, 22, -1}},
                                  {0xF00F, 0.19f, true, {2, 14, 0, 12}}};
  std::uint32_t all = 0;
  for (int v = 0; v < 3; ++v) {
    const Volume& vol = kVolumes[v];
    const std::uint32_t mask = ConvertCollMaskToBindingIndices(m_collisionBindingIndex, vol.locations);
    all |= mask;
    std::int8_t b[4];
    for (int k = 0; k < 4; ++k) b[k] = vol.bones[k] >= 0 ? boneAt(vol.bones[k]) : static_cast<std::int8_t>(-1);
    m_havokBindingDynamicCullingVolumeDefsBuffer[v].Init(mask, vol.last, vol.radius, b[0], b[1], b[2], b[3], -1, -1);
  }
  constexpr std::uint32_t kAllLocations = 0x7FFFFF;
  // `all` holds binding indices, not locations. The 23 locations must fill the indices 0 to 22
  // completely, so one unbound location or two sharing an index is enough to go without culling.
  if ((all & kAllLocations) != kAllLocations) {
    ReportChannel().Print("Sentient %08x: body locations not all bound, no ray culling\n", GetUID());
    return;
  }
  binding->RegisterRaycastCullingFunc(&Havok::HavokBinding::AABBListRaycastCullingFunc,
                                      m_havokBindingDynamicCullingVolumeDefsBuffer);
  m_bindingCullingRegistered = true;
}

// ---------------------------------------------------------------------------
// Spatial tests

int Sentient::CheckAlignment(const ZwV3d& pos1, const ZwV3d& pos2, const ZwV3d& heading2, float maxAngle) const {
  return Compensation::CheckAlignment(pos1, pos2, heading2, maxAngle) ? 1 : 0;
}

float Sentient::GetAlignment(const ZwV3d& pos1, const ZwV3d& pos2, const ZwV3d& heading2) const {
  return Compensation::Alignment(pos1, pos2, heading2);
}

int Sentient::CheckEntityAlignment(const Framework::Entity* entity, float maxAngle) const {
  if (entity == nullptr) return 0;
  // The heading belongs to the second position, so this tests the entity against the direction
  // this sentient faces.
  return CheckAlignment(entity->GetPosition(), GetPosition(), Forward(*this), maxAngle);
}

int Sentient::CheckParentEntityAlignment(const Framework::Entity* entity, float maxAngle) const {
  if (entity == nullptr) return 0;
  // Both directions must hold: this sentient as seen along the entity's heading, and the entity as
  // seen along this one's.
  return CheckAlignment(GetPosition(), entity->GetPosition(), Forward(*entity), maxAngle) != 0 &&
                 CheckAlignment(entity->GetPosition(), GetPosition(), Forward(*this), maxAngle) != 0
             ? 1
             : 0;
}

int Sentient::CheckTargetRangeSq(float maxRangeSq) const {
  if (m_EOITarget == nullptr) return 0;
  const ZwV3d a = GetPosition(), b = m_EOITarget->GetPosition();
  const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
  // The limit is already squared and included: for a range of 5 the caller passes 25, and a target
  // at exactly 5 counts.
  return dx * dx + dy * dy + dz * dz <= maxRangeSq ? 1 : 0;
}

int Sentient::CheckEntityGroundDiff(const Framework::Entity* entity, float maxDiff) const {
  if (entity == nullptr) return 0;
  const float delta = GetPosition().y - entity->GetPosition().y;
  // The lower bound is open and the upper one closed: with maxDiff 0.5, standing 0.5 above the
  // entity passes and 0.5 below it does not.
  return -maxDiff < delta && delta <= maxDiff ? 1 : 0;
}

void Sentient::GetEyePositionWithinPhantom(ZwV3d& eyePos) const {
  eyePos = GetPosition();
  ZwV3d eye;
  // Only the height comes from the eye. x and z stay at the character's position, so a head
  // leaning out does not carry the point sideways out of the phantom.
  if (GetWorldBonePos(eye, m_rightEyeBoneInfo)) eyePos.y = eye.y;
}

// ---------------------------------------------------------------------------
// The proxy listener: contact modification

void SentientProxyListener::processConstraintsCallback(const std::vector<hkRootCdPoint>& manifold,
                                                       hkSimplexSolverInput& input) {
  if (m_pOwner == nullptr || (m_pOwner->m_characterProxy.m_flags & Sentient::kProxyNoContactModification) != 0) return;
  // The constraints are edited in place and extended behind the manifold's own, so the solver's
  // array needs space for kMaxAppended more than there are contacts.
  auto* constraints = const_cast<hkSurfaceConstraintInfo*>(input.m_constraints);
  const int contacts = static_cast<int>(manifold.size());
  const int room = contacts + kMaxAppended;
  // Returns false once the extra space is used up, and the loops below then stop adding.
  const auto append = [&](const hkSurfaceConstraintInfo& c) {
    if (input.m_numConstraints - contacts >= kMaxAppended || input.m_numConstraints >= room) return false;
    constraints[input.m_numConstraints++] = c;
    return true;
  };
  const hkVector4 up(0.0f, 1.0f, 0.0f, 0.0f);
  Player* player = Framework::_QueryInterface<Player>(m_pOwner, Player::kInterfaceId);
  // Constraint i belongs to manifold point i. Appended constraints have no point of their own, so
  // the loop ends at the manifold's size.
  for (int i = 0; i < contacts && i < input.m_numConstraints; ++i) {
    const hkRootCdPoint& point = manifold[static_cast<std::size_t>(i)];
    Framework::Entity* b = Havok::GetEntity(point.m_rootCollidableB);
    // A grabber keeps its partner off the walls the partner touches.
    const Sentient* partner = m_pOwner->m_pGrabInfo.m_pGrabbedSentient;
    if (m_pOwner->m_pGrabInfo.m_grabType == 1 && partner != nullptr &&
        partner->m_characterProxy.m_pCharacterProxy != nullptr) {
      for (const hkRootCdPoint& other : partner->m_characterProxy.m_pCharacterProxy->getManifold()) {
        // Skips surfaces the partner could stand on, those whose normal is within about 62 degrees
        // of up. Only steeper ones count as walls.
        if (other.m_contact.m_separatingNormal.dot3(up) > 0.47f) continue;
        hkSurfaceConstraintInfo c = constraints[i];
        c.m_plane = other.m_contact.m_separatingNormal;
        // Zero distance and zero velocity make the partner's wall act as a resting surface that
        // the grabber already touches.
        c.m_plane(3) = 0.0f;
        c.m_velocity.setZero4();
        c.m_staticFriction = 0.88f;
        if (!append(c)) break;
      }
    }
    // No climbing the sloped faces of bodies that are not the static world.
    const hkShape* shapeB = point.m_rootCollidableB != nullptr ? point.m_rootCollidableB->getShape() : nullptr;
    if (b != nullptr && shapeB != nullptr && shapeB->getType() != HK_SHAPE_MOPP &&
        Framework::_QueryInterface<Vehicles::BaseVehicle>(b, Vehicles::BaseVehicle::kClassId) == nullptr) {
      // Fixed before the loop because `append` raises the count while it runs.
      const int existing = input.m_numConstraints;
      for (int k = 0; k < existing; ++k) {
        const float u = constraints[k].m_plane.dot3(up);
        // Leaves out walls, level floors and faces that look down. The upper limit also guarantees
        // that something horizontal remains to be normalised below.
        if (!(u > 0.01f && u < 0.99f)) continue;
        hkSurfaceConstraintInfo c = constraints[k];
        // Removing the upward part turns the slope into a wall: (0.6, 0.8, 0) has u 0.8, becomes
        // (0.6, 0, 0) and then (1, 0, 0). The slope's own constraint stays, and the copy keeps its
        // distance.
        hkVector4 wall(c.m_plane(0), c.m_plane(1) - u, c.m_plane(2), 0.0f);
        wall.normalize3();
        c.m_plane.set(wall(0), wall(1), wall(2), constraints[k].m_plane(3));
        c.m_velocity.setZero4();
        if (!append(c)) break;
      }
    }
    // The player pushes through other characters with the stick well over.
    if (player != nullptr && shapeB != nullptr && shapeB->getType() == HK_SHAPE_CAPSULE &&
        !player->GetBehaviorFlag(Sentient::kBehaviorInF2F) && player->TestPlayerFlag(PlayerFlags::LeftStickPushed) &&
        !(player->TestPlayerFlag(PlayerFlags::TargetLockedOn) && b != nullptr && b == player->m_EOITarget)) {
      const ZwV3d facing = Forward(*player);
      for (int k = 0; k < input.m_numConstraints; ++k) {
        // Matched by direction rather than index, so added constraints with nearly the same normal
        // are changed as well. A surface that moves along the player's facing no longer stops a
        // walk into it.
        if (constraints[k].m_plane.dot3(point.m_contact.m_separatingNormal) > 0.99f)
          constraints[k].m_velocity.set(facing.x, facing.y, facing.z, 1.0f);
      }
    }
  }
}

}  // namespace TULM::Modules
