/*
 * Sweeps a small sphere through the physics world to tell a camera how far it may move, and turns
 * controller input into smoothed look and orbit motion. The public sweep queries all go through
 * Sweep, which casts a query copy of the phantom's sphere and sorts the hits into those along the
 * way and those touched at the start. Update must run before the blends of a frame, because it
 * sets the frame scale that MoveToward, MoveTowardAng and the look velocity updates multiply by.
 * The hold timers, orbit smoother state and insideness carry over from one call to the next. Where
 * the physics world, player or controller is absent, the helpers fall back to a free path or no
 * input.
 */
#include "modules/camera/collision_camera.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "framework/core/input_device_manager.h"
#include "framework/core/math_helpers.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "physics/base_vehicle.h"
#include "physics/collision_filter.h"
#include "physics/havok_manager.h"
#include "physics/shape_query_object.h"
#include "physics/world_object_properties.h"
#include "physics/world_ray_cast_input.h"
#include "physkit/phantom.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {
namespace {

KZ::Core::Debug::Channel& Report() {
  static KZ::Core::Debug::Channel channel("Camera");
  return channel;
}

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.29578f;
constexpr float kCastTolerance = 0.01f;
constexpr float kStandingSpeed = 0.01f;
constexpr float kFullDeflection = 0.98f;
// Change of insideness per second, so a full crossing between 0 and 1 takes two seconds.
constexpr float kInsideRate = 0.5f;
constexpr ZwV3d kUp{0.0f, 1.0f, 0.0f};

// Null while there is no physics manager, so callers test the result before use.
hkWorld* World() {
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  return physics != nullptr ? physics->mp_World : nullptr;
}

hkVector4 V4(const ZwV3d& v) { return hkVector4(v.x, v.y, v.z, 0.0f); }

float Clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

// Excluded bodies are dropped before the base collector sees them. It keeps just the closest
// contact, so a stored hit on the target would hide the wall behind it. A body with no entity is
// kept: without the null test it would match an exclusion pointer that is itself null.
void CollisionCameraPointCollector::addCdPoint(const hkCdPoint& point) {
  Framework::Entity* owner = Havok::GetEntity(point.m_cdBodyB.getRootCollidable());
  if (owner != nullptr &&
      (owner == m_pExcludeEntity || owner == m_pExcludePlayer || owner == m_pExcludeVehicle))
    return;
  hkClosestCdPointCollector::addCdPoint(point);
}

CollisionCamera::CollisionCamera(Framework::CameraInfo* description, float size) {
  m_cameraInfo = description;
  SetPhantom(description, size);
}

// The phantom and sphere are reference counted and the query object is owned outright, so all
// three are released by the one routine that SetPhantom also uses.
CollisionCamera::~CollisionCamera() {
  RemovePhantom();
}

void CollisionCamera::RemovePhantom() {
  if (m_pPhantomShape != nullptr) {
    // The phantom leaves the world before this camera's reference is dropped. getWorld is tested
    // because the phantom may no longer be in a world.
    if (hkWorld* world = m_pPhantomShape->getWorld()) world->removePhantom(m_pPhantomShape);
    m_pPhantomShape->removeReference();
    m_pPhantomShape = nullptr;
  }
  // The query object was given the sphere's pointer, so it goes before the sphere's reference is
  // released.
  delete m_pSweep;
  m_pSweep = nullptr;
  if (m_pSphere != nullptr) {
    m_pSphere->removeReference();
    m_pSphere = nullptr;
  }
}

// May be called again to change the size, as the old objects are removed first. When there is no
// world the three pointers stay null and later sweeps report a free path.
void CollisionCamera::SetPhantom(Framework::CameraInfo* description, float size) {
  RemovePhantom();
  hkWorld* world = World();
  if (world == nullptr) return;
  m_pSphere = new hkSphereShape(size * 0.5f);
  // The phantom and the query object share this one filter word, so a sweep meets the same layers
  // as the phantom.
  const unsigned int filter = Havok::CalcFilterInfo(kCameraLayer, kCameraSubsystem, 0);
  m_pPhantomShape = new hkSimpleShapePhantom(m_pSphere, hkTransform::getIdentity(), filter);
  m_pSweep = new Havok::ShapeQueryObject();
  m_pSweep->SetShape(m_pSphere);
  m_pSweep->m_Collidable.setCollisionFilterInfo(filter);
  hkPropertyValue value;
  // The property holds a plain pointer to the description, so whoever reads it from the phantom
  // depends on the description still being alive. It is set before addPhantom, so it is already
  // there when the phantom enters the world.
  value.setPtr(description);
  m_pPhantomShape->editProperty(kPropertyCameraInfo, value);
  world->addPhantom(m_pPhantomShape);
}

// Restarts both full-deflection timers, so a stick already held over starts again from the normal
// look speed.
void CollisionCamera::Init(unsigned int, int) {
  m_fLookVelXMaxTimer = 0.0f;
  m_fLookVelYMaxTimer = 0.0f;
}

// Half a nominal frame gives 0.5, while a frame of twice the nominal length gives 1 and not 2. The
// cap means that a blend with a rate up to 1 cannot overshoot its goal on a slow frame. Until the
// first call the scale is 0 and the blends stand still.
void CollisionCamera::Update(float dt) { m_scaledFrameTime = Clamp01(dt / kNominalFrame); }

// The base leaves position, distance, rotation and field of view as they came in.
void CollisionCamera::HandleCollision(ZwV3d&, float&, ZwV3d&, float&, Framework::CameraInterpType, float) {}

// One Sweep answers both questions. A blocking start contact wins over any hit along the way, for
// the fraction and for the normal alike.
float CollisionCamera::GetMoveFraction(const ZwV3d& from, const ZwV3d& to, ZwV3d* hitNormal,
                                       bool excludePlayer) const {
  SweepResult r;
  Sweep(from, to, excludePlayer, true, r);
  if (hitNormal != nullptr) *hitNormal = r.startBlocks ? r.startNormal : r.castNormal;
  return r.startBlocks ? 0.0f : r.castFraction;
}

float CollisionCamera::GetCastFraction(const ZwV3d& from, const ZwV3d& to, ZwV3d* hitNormal,
                                       bool excludePlayer) const {
  SweepResult r;
  Sweep(from, to, excludePlayer, false, r);
  if (hitNormal != nullptr) *hitNormal = r.castNormal;
  return r.castFraction;
}

bool CollisionCamera::StartContactBlocks(const ZwV3d& from, const ZwV3d& to, ZwV3d* hitNormal,
                                         bool excludePlayer) const {
  // Cleared first, so that each path returning false leaves a zero normal.
  if (hitNormal != nullptr) *hitNormal = ZwV3d{0.0f, 0.0f, 0.0f};
  if (m_pPhantomShape == nullptr || m_pPhantomShape->getWorld() == nullptr) return false;
  bool touched;
  ZwV3d n;
  // The stored contact says just whether something was touched and with which normal. Whether it
  // blocks depends on `to`, so that is worked out again for each path.
  const StartContact* known = m_startReuse ? FindStartContact(from, excludePlayer) : nullptr;
  if (known != nullptr) {
    touched = known->touched;
    n = known->normal;
  } else {
    // The kit tests the start only beside a cast; its hits are not wanted here.
    SweepResult r;
    Sweep(from, to, excludePlayer, true, r);
    if (hitNormal != nullptr && r.startBlocks) *hitNormal = r.startNormal;
    return r.startBlocks;
  }
  if (!StartBlocksPath(from, to, touched, n)) return false;
  if (hitNormal != nullptr) *hitNormal = n;
  return true;
}

bool CollisionCamera::StartBlocksPath(const ZwV3d& from, const ZwV3d& to, bool touched, const ZwV3d& n) {
  // A surface touched at the start blocks the whole way only when the sweep
  // heads into it (or goes nowhere); a sphere left against a wall by an
  // earlier sweep moves away from it or along it freely.
  if (!touched) return false;
  // The normal points from the surface toward the sphere. With n = (1, 0, 0), a path of (-1, 0, 0)
  // gives -1 and is blocked, while (0, 0, 1) slides along the wall with 0 and (1, 0, 0) leaves it
  // with 1.
  const ZwV3d path{to.x - from.x, to.y - from.y, to.z - from.z};
  const float into = path.x * n.x + path.y * n.y + path.z * n.z;
  const bool still = path.x == 0.0f && path.y == 0.0f && path.z == 0.0f;
  return still || into < 0.0f;
}

void CollisionCamera::Sweep(const ZwV3d& from, const ZwV3d& to, bool excludePlayer, bool start,
                            SweepResult& out) const {
  // The defaults mean a free way: fraction 1, zero normals and no start block. A camera without a
  // phantom in a world returns exactly this.
  out = SweepResult{};
  if (m_pPhantomShape == nullptr || m_pPhantomShape->getWorld() == nullptr) return;
  // Hits along the way give fractions; what the sphere already touches where
  // it starts gives distances, kept apart so that one never reads as the other.
  CollisionCameraPointCollector collector;
  collector.m_pExcludeEntity = m_pTargetEntity.Get();
  if (excludePlayer) {
    Player* player = FirstPlayer();
    collector.m_pExcludePlayer = player;
    if (player != nullptr) collector.m_pExcludeVehicle = player->GetVehicle();
  }
  // The same start point (bit for bit) with the same exclusions touches the
  // same surface while the world stands still.
  const StartContact* known = start && m_startReuse ? FindStartContact(from, excludePlayer) : nullptr;
  // The start is asked of the kit when the caller wants it and no stored contact answers it.
  // Otherwise linearCast gets a null start collector.
  const bool askStart = start && known == nullptr;
  std::optional<CollisionCameraPointCollector> touching;
  if (askStart) {
    touching.emplace();
    // The start collector needs the same exclusions as the cast collector, or the target would
    // count as a surface touched at the start.
    touching->m_pExcludeEntity = collector.m_pExcludeEntity;
    touching->m_pExcludePlayer = collector.m_pExcludePlayer;
    touching->m_pExcludeVehicle = collector.m_pExcludeVehicle;
  }
  hkLinearCastInput input;
  input.m_to = V4(to);
  input.m_startPointTolerance = kCastTolerance;
  input.m_maxExtraPenetration = kCastTolerance;
  m_pSweep->SetPosition(from);
  m_pPhantomShape->getWorld()->linearCast(&m_pSweep->m_Collidable, input, collector, askStart ? &*touching : nullptr);
  if (collector.hasHit()) {
    const hkContactPoint& contact = collector.getHitContact();
    const hkVector4& n = contact.m_separatingNormal;
    out.castNormal = ZwV3d{n(0), n(1), n(2)};
    // For a linear cast the contact's distance is the fraction of the way travelled: a hit 4 units
    // along a 10 unit path gives 0.4.
    out.castFraction = Clamp01(contact.m_distance);
  }
  if (!start) return;
  bool touched;
  ZwV3d n{0.0f, 0.0f, 0.0f};
  if (known != nullptr) {
    touched = known->touched;
    n = known->normal;
  } else {
    touched = touching->hasHit();
    if (touched) {
      const hkVector4& sn = touching->getHitContact().m_separatingNormal;
      n = ZwV3d{sn(0), sn(1), sn(2)};
    }
    // A start that touches nothing is stored too, so a free point is not asked again either. The
    // slots form a ring: after the fourth entry the index returns to 0 and the oldest contact is
    // overwritten.
    if (m_startReuse) {
      m_startContacts[m_nextStartContact] = StartContact{true, excludePlayer, touched, from, n};
      m_nextStartContact = (m_nextStartContact + 1) % kStartContacts;
    }
  }
  out.startBlocks = StartBlocksPath(from, to, touched, n);
  if (out.startBlocks) out.startNormal = n;
}

// Run when a reuse scope opens and again when it closes, so a contact found in one update cannot
// answer for a later one.
void CollisionCamera::ForgetStartContacts() const {
  for (StartContact& c : m_startContacts) c.valid = false;
  m_nextStartContact = 0;
}

// The player exclusion is part of the key because it changes which bodies count. The target entity
// and the player's vehicle are not, so they must stay the same while a reuse scope is open. The
// bitwise compare treats 0.0 and -0.0 as different, which costs one more test and no wrong answer.
const CollisionCamera::StartContact* CollisionCamera::FindStartContact(const ZwV3d& from, bool excludePlayer) const {
  for (const StartContact& c : m_startContacts)
    if (c.valid && c.excludePlayer == excludePlayer && std::memcmp(&c.from, &from, sizeof from) == 0) return &c;
  return nullptr;
}

// Stops at the first obstacle without sliding along it. With x going from 0 to 10 and a fraction
// of 0.4, `out.x` is 4; with a blocked start `out` equals `from`.
float CollisionCamera::TryMove(const ZwV3d& from, const ZwV3d& to, ZwV3d& out) const {
  const float f = GetMoveFraction(from, to);
  out = ZwV3d{from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f, from.z + (to.z - from.z) * f};
  return f;
}

// A thin ray, unlike the sphere sweeps: it has no radius and leaves out neither the target nor the
// player, so the layer mask alone chooses what it meets.
float CollisionCamera::GetRayFraction(const ZwV3d& from, const ZwV3d& to, unsigned int layerMask) {
  hkWorld* world = World();
  if (world == nullptr) return 1.0f;
  Havok::FilteredWorldRayCastInput input(from, to, layerMask, kRayMaterialFlags, nullptr, 0);
  hkWorldRayCastOutput output;
  world->castRay(input, output);
  if (!output.hasHit()) return 1.0f;
  return Clamp01(output.m_hitFraction);
}

ZwV3d CollisionCamera::MoveToward(const ZwV3d& a, const ZwV3d& b, float rate) const {
  const float k = rate * m_scaledFrameTime;
  return ZwV3d{a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k};
}

float CollisionCamera::MoveTowardAng(float a, float b, float rate) const {
  return LimitAngle(a + m_scaledFrameTime * rate * LimitAngle(b - a));
}

float CollisionCamera::FrameCompScale(float value, float dt) { return std::min(value * dt / kNominalFrame, 1.0f); }

float CollisionCamera::Sigmoid(float x, float x0, float x1, float y0, float y1) {
  if (x1 == x0) {
    // A range of no width: a step at the bound rather than a division by
    // zero (reported once; the cameras ask every frame).
    static bool reported = false;
    if (!reported) {
      Report().Print("Sigmoid: the range %g..%g has no width; a step is used\n", x0, x1);
      reported = true;
    }
    return x < x0 ? y0 : y1;
  }
  // The bounds may come in falling order, so they are sorted for the clamp alone. The ratio below
  // still runs from 0 at x0 to 1 at x1.
  const float lo = std::min(x0, x1);
  const float hi = std::max(x0, x1);
  const float c = std::clamp(x, lo, hi);
  // The angle runs over a quarter turn. For 0..10 mapped to 0..1, x = 2.5 gives about 0.146 and x
  // = 5 gives 0.5, flat at both ends. The last clamp keeps rounding from leaving the y range.
  const float s = std::sin(kPi * 0.5f * (c - x0) / (x1 - x0));
  const float y = y0 + (y1 - y0) * s * s;
  return std::clamp(y, std::min(y0, y1), std::max(y0, y1));
}

// Uses the closed solution of the damped spring, so a long frame does not make it unstable. From
// current 0 and rate 0 toward target 1 with omega * dt = 1, the value becomes 1 - 2/e, about
// 0.264. The target is overwritten, so pass a copy if it is needed later, and keep `rate` between
// calls.
void CollisionCamera::ComputeCriticallyDampedMotion(float& target, float& current, float& rate, float omega,
                                                    float dt) {
  const float delta = current - target;
  const float t = (rate + omega * delta) * dt;
  const float e = std::exp(-omega * dt);
  const float value = target + (delta + t) * e;
  rate = (rate - omega * t) * e;
  target = value;
  current = value;
}

// The minus makes a point below give a positive pitch: a step of (0, -1, 1) gives 45 degrees down
// and yaw 0. ForwardFromAngles turns these angles back into the unit direction. Equal points give
// zero angles, as atan2(0, 0) is 0.
void CollisionCamera::CalcAngles(ZwV3d& out, const ZwV3d& from, const ZwV3d& to) {
  const ZwV3d d = ZwV3dSub(to, from);
  out = ZwV3d{-std::atan2(d.y, std::sqrt(d.x * d.x + d.z * d.z)), std::atan2(d.x, d.z), 0.0f};
}

ZwV3d CollisionCamera::ForwardFromAngles(float pitch, float yaw) {
  return ZwV3d{std::sin(yaw) * std::cos(pitch), -std::sin(pitch), std::cos(yaw) * std::cos(pitch)};
}

// Rodrigues' formula. The axis must have length 1, or the result is scaled as well as turned. A
// quarter turn about kUp takes (0, 0, 1) to (1, 0, 0), so a positive angle raises the yaw.
ZwV3d CollisionCamera::RotateAboutAxis(const ZwV3d& v, const ZwV3d& k, float angle) {
  const float c = std::cos(angle);
  const float s = std::sin(angle);
  const ZwV3d kv{k.y * v.z - k.z * v.y, k.z * v.x - k.x * v.z, k.x * v.y - k.y * v.x};
  const float kd = ZwV3dDot(k, v) * (1.0f - c);
  return ZwV3d{v.x * c + kv.x * s + k.x * kd, v.y * c + kv.y * s + k.y * kd, v.z * c + kv.z * s + k.z * kd};
}

Player* CollisionCamera::FirstPlayer() {
  Framework::PlayerManager* players = Framework::PlayerManager::GetSingletonPtr();
  if (players == nullptr) return nullptr;
  Framework::BasePlayer* base = players->GetPlayer(0);
  if (base == nullptr) return nullptr;
  void* out = nullptr;
  if (!base->QueryInterface(Player::kInterfaceId, out)) return nullptr;
  return static_cast<Player*>(out);
}

// The target may be a player or a vehicle, and a vehicle answers with the controller of its
// driver. A vehicle without a driver, or with a driver that is not a Player, gives kNoController.
std::uint32_t CollisionCamera::GetControllerIDFromTargetEntity(Framework::Entity* entity) {
  if (entity == nullptr) return kNoController;
  void* out = nullptr;
  if (entity->QueryInterface(Player::kInterfaceId, out) && out != nullptr)
    return static_cast<Player*>(out)->GetControllerID();
  out = nullptr;
  if (entity->QueryInterface(Vehicles::BaseVehicle::kClassId, out) && out != nullptr) {
    Framework::Entity* driver = static_cast<Vehicles::BaseVehicle*>(out)->GetVehicleDriver();
    void* player = nullptr;
    if (driver != nullptr && driver->QueryInterface(Framework::BasePlayer::kInterfaceId, player) &&
        driver->QueryInterface(Player::kInterfaceId, player) && player != nullptr)
      return static_cast<Player*>(player)->GetControllerID();
  }
  return kNoController;
}

void CollisionCamera::SetControllerID(Framework::Entity* entity) { SetControllerID(GetControllerIDFromTargetEntity(entity)); }

void CollisionCamera::SetControllerID(std::uint32_t id) {
  m_ControllerID = id;
  // Only a device manager that is there can report a controller missing.
  const Framework::InputDeviceManager* devices = Framework::InputDeviceManager::GetSingletonPtr();
  // The input readers below compare with kNoController and do not ask again whether the device
  // exists, so a missing controller has to be turned into that value here.
  if (id == kNoController || (devices != nullptr && !devices->ControllerExists(id))) m_ControllerID = kNoController;
}

bool CollisionCamera::IsWeaponWheelShowing() {
  const Player* player = FirstPlayer();
  return player != nullptr && player->TestPlayerFlag(PlayerFlags::WeaponWheelShowing);
}

// Rescales what lies beyond the dead zone, so the output starts from 0 at its edge and still
// reaches 1. With a dead zone of 0.29, an input of 0.645 gives 0.355 / 0.71 = 0.5. The dead zone
// must be below 1.
float CollisionCamera::MapToLiveZone(float value, float deadZone) {
  if (value > deadZone) return (value - deadZone) / (1.0f - deadZone);
  if (value < -deadZone) return (value + deadZone) / (1.0f - deadZone);
  return 0.0f;
}

// The dead zones work on each axis alone, so a small sideways drift is removed while the stick is
// pushed fully forward.
void CollisionCamera::GetStickDir(ControllerManager::eStickIndex stick, float& x, float& y, float deadZoneX,
                                  float deadZoneY) const {
  x = y = 0.0f;
  const ControllerManager* controls = ControllerManager::GetSingletonPtr();
  if (controls == nullptr || m_ControllerID == kNoController) return;
  controls->GetStickDir(m_ControllerID, stick, x, y, false, false);
  x = MapToLiveZone(x, deadZoneX);
  y = MapToLiveZone(y, deadZoneY);
}

void CollisionCamera::GetStickValues(float& moveX, float& moveY, float& camX, float& camY, float deadZoneX,
                                     float deadZoneY, bool& reset, bool& preset) const {
  // Cleared before the early return, so the caller sees no input rather than the values of an
  // earlier frame.
  moveX = moveY = camX = camY = 0.0f;
  reset = preset = false;
  const ControllerManager* controls = ControllerManager::GetSingletonPtr();
  if (IsWeaponWheelShowing() || m_ControllerID == kNoController || controls == nullptr) return;
  GetStickDir(ControllerManager::STICK_LEFT, moveX, moveY, deadZoneX, deadZoneY);
  const std::uint32_t port = m_ControllerID;
  // While this shoulder button is held, both the movement stick and the d-pad camera input read as
  // zero. Reset and preset are still read afterwards.
  if (controls->IsButtonHeld(port, ControllerManager::BUTTON_LEFT_SHOULDER_BOTTOM)) {
    moveX = moveY = 0.0f;
  } else {
    if (controls->IsButtonHeld(port, ControllerManager::BUTTON_LEFT_DPAD_RIGHT))
      camX = 1.0f;
    else if (controls->IsButtonHeld(port, ControllerManager::BUTTON_LEFT_DPAD_LEFT))
      camX = -1.0f;
    if (controls->IsButtonHeld(port, ControllerManager::BUTTON_LEFT_DPAD_UP))
      camY = -0.73f;
    else if (controls->IsButtonHeld(port, ControllerManager::BUTTON_LEFT_DPAD_DOWN))
      camY = 1.0f;
  }
  reset = GetRightStickReset();
  preset = GetPresetButtonPressed();
}

// Two sources count: the device button on its release, or the controller manager's event in the
// frame it fires.
bool CollisionCamera::GetRightStickReset() const {
  if (m_ControllerID == kNoController) return false;
  const Framework::InputDeviceManager* devices = Framework::InputDeviceManager::GetSingletonPtr();
  if (devices != nullptr && devices->CheckButtonsANY(m_ControllerID, kResetMask, 3)) return true;
  const ControllerManager* controls = ControllerManager::GetSingletonPtr();
  return controls != nullptr && controls->IsEventJustTriggered(m_ControllerID, kResetEventHash);
}

bool CollisionCamera::GetPresetButtonPressed() const {
  if (m_ControllerID == kNoController) return false;
  const Framework::InputDeviceManager* devices = Framework::InputDeviceManager::GetSingletonPtr();
  return devices != nullptr && devices->CheckButtonsANY(m_ControllerID, kPresetMask, 2);
}

bool CollisionCamera::CheckReverseViewButtonStatus(int mode) const {
  if (m_ControllerID == kNoController) return false;
  const Framework::InputDeviceManager* devices = Framework::InputDeviceManager::GetSingletonPtr();
  return devices != nullptr && devices->CheckButtonsANY(m_ControllerID, kReverseViewMask, mode);
}

// Bends the length of the stick vector and keeps its direction. With slope 0.3 and exponent 3, a
// length of 0.5 becomes 0.15 + 0.0875 = 0.2375, and a length of 1 stays 1, so small pushes are
// softened without losing the full range.
void CollisionCamera::MapStickDir(float& x, float& y, float slope, float exponent) {
  const float r = Clamp01(std::sqrt(x * x + y * y));
  const float theta = std::atan2(y, x);
  const float m = slope * r + (1.0f - slope) * std::pow(r, exponent);
  x = m * std::cos(theta);
  y = m * std::sin(theta);
}

void CollisionCamera::ExtendStickDir(float& x, float& y) {
  const float r = Clamp01(std::sqrt(x * x + y * y));
  const float theta = std::atan2(y, x);
  const float quarter = kPi * 0.5f;
  // The angle to the nearest axis, at most 45 degrees either way, so the cosine below cannot reach
  // zero. A full push along an axis stays 1, while a full diagonal is scaled by about 1.414 and
  // becomes (1, 1), stretching the round stick range to a square.
  float phi = theta - quarter * std::round(theta / quarter);
  if (phi <= -kPi * 0.25f) phi += quarter;
  const float scale = r / std::cos(phi);
  x = scale * std::cos(theta);
  y = scale * std::sin(theta);
}

// Look speed grows while the stick is held fully over. With a delay of 0.5 s, speeds of 90 and
// 180, and 0.25 s held, the speed is 135 degrees per second. Dropping to 0.98 or below clears the
// timer at once, though the velocity itself still eases toward the new target.
void CollisionCamera::UpdateLookYawVelocity(const CollisionCameraSettings& s, float& velocity, float input, float dt) {
  if (std::fabs(input) > kFullDeflection)
    m_fLookVelXMaxTimer = std::min(m_fLookVelXMaxTimer + dt, s.m_LookVelMaxDelay);
  else
    m_fLookVelXMaxTimer = 0.0f;
  // A delay of zero would divide by zero here; k stays 0 then and the normal speed applies.
  const float k = s.m_LookVelMaxDelay > 0.0f ? m_fLookVelXMaxTimer / s.m_LookVelMaxDelay : 0.0f;
  const float speed = s.m_lookVelX + k * (s.m_lookVelXMax - s.m_lookVelX);
  float target = speed * kDegToRad * input;
  if (m_InvertYawStickInterpretation) target = -target;
  velocity = MoveTowardAng(velocity, target, s.m_controllerXRate);
}

void CollisionCamera::UpdateLookPitchVelocity(const CollisionCameraSettings& s, float& velocity, float input,
                                              float dt) {
  if (std::fabs(input) > kFullDeflection)
    m_fLookVelYMaxTimer = std::min(m_fLookVelYMaxTimer + dt, s.m_LookVelMaxDelay);
  else
    m_fLookVelYMaxTimer = 0.0f;
  const float k = s.m_LookVelMaxDelay > 0.0f ? m_fLookVelYMaxTimer / s.m_LookVelMaxDelay : 0.0f;
  const float speed = s.m_lookVelY + k * (s.m_lookVelYMax - s.m_lookVelY);
  float target = speed * kDegToRad * input;
  // The sign test is the reverse of the yaw one. With both switches at their default of true, a
  // positive input gives a positive pitch velocity and a negative yaw velocity.
  if (!m_InvertPitchStickInterpretation) target = -target;
  velocity = MoveTowardAng(velocity, target, s.m_controllerYRate);
}

namespace {

// The offset runs from pivot to camera and the view looks back along it, hence the negated x and
// z. A camera at (0, 1, -1) from the pivot gets pitch 45 and yaw 0, in degrees where CalcAngles
// gives radians.
void OrbitAngles(const ZwV3d& offset, ZwV3d& anglesOut) {
  const float flat = std::sqrt(offset.x * offset.x + offset.z * offset.z);
  anglesOut = ZwV3d{std::atan2(offset.y, flat) * kRadToDeg, std::atan2(-offset.x, -offset.z) * kRadToDeg, 0.0f};
}

}  // namespace

void CollisionCamera::StickPitchOverride(float input, float dt, float speed, float omega, const ZwV3d& pivot,
                                         ZwV3d& position, ZwV3d& anglesOut) {
  float a = speed * input * kDegToRad;
  if (!m_InvertPitchStickInterpretation) a = -a;
  // Smooths the turn itself, not the camera's position. `a` comes back as the angle to turn in
  // this call, and the members keep the last angle and its rate for the next one.
  ComputeCriticallyDampedMotion(a, m_PrevPitch, m_PrevPitchDot, omega, dt);
  ZwV3d offset = ZwV3dSub(position, pivot);
  ZwV3d h{offset.x, 0.0f, offset.z};
  const float len = std::sqrt(h.x * h.x + h.z * h.z);
  // Straight above or below the pivot there is no horizontal direction to build an axis from, so
  // the offset is left as it is.
  if (len > 0.0f) {
    h = ZwV3dScaled(h, 1.0f / len);
    // The flat direction crossed with up. Both have length 1 and stand at right angles, so the
    // axis has the unit length that RotateAboutAxis needs. For a camera behind at (0, 0, -1) it is
    // (1, 0, 0), and a positive angle lifts the camera.
    const ZwV3d axis{h.y * kUp.z - h.z * kUp.y, h.z * kUp.x - h.x * kUp.z, h.x * kUp.y - h.y * kUp.x};
    offset = RotateAboutAxis(offset, axis, a);
  }
  position = ZwV3d{pivot.x + offset.x, pivot.y + offset.y, pivot.z + offset.z};
  OrbitAngles(offset, anglesOut);
}

void CollisionCamera::StickYawOverride(float input, float dt, float speed, float omega, const ZwV3d& pivot,
                                       ZwV3d& position, ZwV3d& anglesOut) {
  float a = speed * input * kDegToRad;
  if (m_InvertYawStickInterpretation) a = -a;
  ComputeCriticallyDampedMotion(a, m_PrevYaw, m_PrevYawDot, omega, dt);
  // Turning about the up axis keeps the camera's height and distance from the pivot. The axis is
  // fixed, so no special case is needed above the pivot.
  ZwV3d offset = RotateAboutAxis(ZwV3dSub(position, pivot), kUp, a);
  position = ZwV3d{pivot.x + offset.x, pivot.y + offset.y, pivot.z + offset.z};
  OrbitAngles(offset, anglesOut);
}

// An entity that is null or does not answer as a Sentient counts as outside.
void CollisionCamera::SetIsInside(Framework::Entity* entity) {
  m_bIsInside = 0;
  void* out = nullptr;
  if (entity != nullptr && entity->QueryInterface(Sentient::kInterfaceId, out) && out != nullptr)
    m_bIsInside = static_cast<Sentient*>(out)->IsInside() ? 1 : 0;
}

// Sets the blend straight to its end value, so a new camera does not start by drifting between the
// outside and inside framing.
void CollisionCamera::InitInsideInfo(Framework::Entity* entity) {
  SetIsInside(entity);
  m_fInsideness = m_bIsInside ? 1.0f : 0.0f;
}

void CollisionCamera::UpdateInsideInfo(Framework::Entity* entity, bool moving, bool cameraInput, float dt) {
  SetIsInside(entity);
  // A teleport has no path to blend along, so the insideness jumps to its end value.
  if (IsPlayerTeleporting()) {
    m_fInsideness = m_bIsInside ? 1.0f : 0.0f;
    return;
  }
  // With neither movement nor camera input the blend is frozen, so the framing does not shift by
  // itself while the target stands still.
  if (!moving && !cameraInput) return;
  m_fInsideness += (m_bIsInside ? kInsideRate : -kInsideRate) * dt;
  m_fInsideness = Clamp01(m_fInsideness);
}

bool CollisionCamera::IsPlayerTeleporting() {
  const Player* player = FirstPlayer();
  return player != nullptr && player->TestPlayerFlag(PlayerFlags::TeleportPending);
}

float CollisionCamera::CalcTargetVelocity(Framework::Entity* entity) {
  if (entity == nullptr) return 0.0f;
  ZwV3d v;
  entity->GetVelocity(v);
  const float speed = std::sqrt(ZwV3dLengthSquared(v));
  // Slow drift is cut to exactly 0, so callers can test for standing with a plain compare.
  // Vertical speed counts too, so a falling target is moving.
  return speed < kStandingSpeed ? 0.0f : speed;
}

}  // namespace TULM::Modules
