/*
 * Turns a packet into face-to-face camera settings and frames two characters from them on each
 * update. F2FCameraInfo collects the GUIDs, field of view and framing bits, and Create copies them
 * into a new F2FCamera. Init starts from the active view; Update then refreshes positions and
 * axes, reloads the framing when kRefresh is set, lets ComputeShot propose an eye and a look
 * point, blends toward them and limits the result by collision. m_camFlags carries state between
 * these steps: kRefresh and kSnap are set in one place and consumed in a later one. The settings
 * hold the field of view in degrees, the camera's m_fov in radians.
 */
#include "modules/camera/f2f_camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/camera.h"
#include "engine/core/matrix.h"
#include "engine/core/raster.h"
#include "framework/core/attribute_packet.h"
#include "framework/core/camera_manager.h"
#include "modules/camera/camera_vector_ops.h"
#include "modules/player/player.h"
#include "modules/sentient/sentient.h"
#include "modules/camera/camera_targets.h"

namespace TULM::Modules {

// The range test comes first because shifting a 32-bit value by 32 or more is undefined. Selector
// 10 gives 1024, which is kPointOfView.
std::uint32_t F2FCameraSettings::FramingFlags(std::uint32_t selector) {
  return selector < 32 ? 1u << selector : 0u;
}

F2FCameraInfo::F2FCameraInfo() { m_freeOnPop = 1; }

F2FCameraInfo::F2FCameraInfo(const PXD::CAttributePacket& packet) : CameraInfo(packet) {}

PXD::CAttributeHandler* F2FCameraInfo::MakeNew(const PXD::CAttributePacket& packet) {
  return new F2FCameraInfo(packet);
}

bool F2FCameraInfo::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return CameraInfo::QueryInterface(interfaceId, out);
}

void F2FCameraInfo::HandleAttributes(const PXD::CAttributePacket& packet) {
  CameraInfo::HandleAttributes(packet);
  F2FCameraSettings& s = m_f2fCameraSettings;
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case F2FCameraSettings::kCmdBase:
        // The GUID is kept even when the lookup finds nothing, so ResolveTargets can try again in
        // Create. A failed lookup leaves an earlier entity in place.
        m_baseGUID = it->GetAs_PXDGUID();
        if (Framework::Entity* e = FindCameraTargetEntity(m_baseGUID)) s.m_baseEntity = e;
        break;
      case F2FCameraSettings::kCmdTarget:
        m_targetGUID = it->GetAs_PXDGUID();
        if (Framework::Entity* e = FindCameraTargetEntity(m_targetGUID)) s.m_targetEntity = e;
        break;
      // The value lasts only while the flags lack a row or a column bit. With the default flags
      // 33, GetOffsets replaces it with 66 degrees.
      case F2FCameraSettings::kCmdFov:
        s.m_fov = it->GetAs_f32();
        s.m_camFlags |= F2FCameraSettings::kFlagFramingRefresh;
        break;
      // This drops the defaults and a refresh bit set by an earlier command. One bit can't name
      // both a row and a column, so GetOffsets then leaves the field of view and angle offset
      // alone.
      case F2FCameraSettings::kCmdFraming:
        // The whole word becomes the one framing bit.
        s.m_camFlags = F2FCameraSettings::FramingFlags(it->GetAs_u32());
        break;
      default:
        break;  // unknown commands are skipped
    }
  }
}

void F2FCameraInfo::ResolveTargets() {
  F2FCameraSettings& s = m_f2fCameraSettings;
  if (s.m_baseEntity.Get() == nullptr) s.m_baseEntity = FindCameraTargetEntity(m_baseGUID);
  if (s.m_targetEntity.Get() == nullptr) s.m_targetEntity = FindCameraTargetEntity(m_targetGUID);
}

Framework::Camera* F2FCameraInfo::Create() {
  auto* camera = new F2FCamera(*this);
  // Must come before the settings are handed over: the camera stores its own copy, so speakers
  // resolved later in this object would not reach it.
  ResolveTargets();
  camera->SetF2FCameraSettings(m_f2fCameraSettings);
  return camera;
}

namespace {

using namespace camvec;

bool BonePos(Framework::Entity* entity, const char* name, ZwV3d& out) {
  Framework::BoneInfo bone;
  return entity->GetBoneInfo(name, bone) && entity->GetWorldBonePos(out, bone);
}

// The index of the first set bit of `flags` among `count` bits from `first`; -1 without.
int FirstBit(std::uint32_t flags, int first, int count) {
  for (int i = 0; i < count; ++i)
    if ((flags & (1u << (first + i))) != 0) return i;
  return -1;
}

// Is 1 while ComputeShot runs its re-framed pass, which limits the re-framing to one nested call.
// All cameras share it.
int gRecursionCounter = 0;

}  // namespace

// Rows are picked by flag bits 0 to 2 and columns by bits 5 to 9; both numbers are degrees. In
// rows 1 and 2 the view narrows as the angle offset grows, and the two add up to 50.
const F2FCamera::Framing F2FCamera::gF2F_SettingsArray[3][5] = {
    {{60.0f, 0.0f}, {60.0f, 0.0f}, {60.0f, 0.0f}, {60.0f, 0.0f}, {45.0f, 0.0f}},
    {{50.0f, 0.0f}, {45.0f, 5.0f}, {40.0f, 10.0f}, {35.0f, 15.0f}, {30.0f, 20.0f}},
    {{50.0f, 0.0f}, {45.0f, 5.0f}, {40.0f, 10.0f}, {35.0f, 15.0f}, {30.0f, 20.0f}},
};

F2FCamera::F2FCamera(F2FCameraInfo& info) : CollisionCamera(&info, kSphereSize) {}

F2FCamera::~F2FCamera() {
  // Only a base this camera hid: a character hidden by someone else stays so.
  if (Framework::Entity* base = Base(); base != nullptr && m_hidBase) base->ShowModel();
}

// Flags with bits 1 and 7 set pick row 1, column 2: a field of view of 1.1 * 40 = 44 degrees and
// an offset of 10. If several column bits are set, the lowest one counts.
void F2FCamera::GetOffsets() {
  const std::uint32_t flags = m_f2fCameraSettings.m_camFlags;
  const int row = FirstBit(flags, 0, 3);
  const int column = FirstBit(flags, 5, 5);
  if (row < 0 || column < 0) return;
  m_f2fCameraSettings.m_fov = 1.1f * gF2F_SettingsArray[row][column].fov;
  m_f2fCameraSettings.m_angleOffset = gF2F_SettingsArray[row][column].angleOffset;
}

// Gives the neck's x and z with the right eye's height. Without an eye bone the neck's height
// stays, and without a neck the entity's position is used. A null entity leaves out untouched.
void F2FCamera::GetEntityEyePos(Framework::Entity* entity, ZwV3d& out) {
  if (entity == nullptr) return;
  if (!BonePos(entity, "JO_neck", out)) {
    out = entity->GetPosition();
    return;
  }
  ZwV3d eye;
  if (BonePos(entity, "JO_eye_R", eye)) out.y = eye.y;
}

// Picks the lower point that ComputeShot fits vertically against the midpoint. Point of view is
// tested first, then the columns from 4 down to 0, so here the highest column bit wins. A missing
// bone leaves the neck or entity position chosen above.
void F2FCamera::GetEntityLowerPos(Framework::Entity* entity, ZwV3d& out) const {
  if (entity == nullptr) return;
  if (!BonePos(entity, "JO_neck", out)) out = entity->GetPosition();
  const std::uint32_t flags = m_f2fCameraSettings.m_camFlags;
  ZwV3d bone;
  if ((flags & kPointOfView) != 0) {
    if (BonePos(entity, "JO_pelvis", bone)) out = bone;
  } else if ((flags & kColumn4) != 0) {
    if (BonePos(entity, "JO_eye_R", bone)) out.y = bone.y;
  } else if ((flags & kColumn3) != 0) {
    // the neck
  } else if ((flags & kColumn2) != 0) {
    // A point about a third of the way down from neck to pelvis: heights 1.5 and 1.0 give 1.3375.
    if (BonePos(entity, "JO_pelvis", bone)) out.y = 0.675f * out.y + 0.325f * bone.y;
  } else if ((flags & kColumn1) != 0) {
    if (BonePos(entity, "JO_pelvis", bone)) out = bone;
  } else if ((flags & kColumn0) != 0) {
    out = entity->GetPosition();
  }
}

// Drops the height difference and returns the horizontal perpendicular (d.z, 0, -d.x). Points
// closer than 0.0001 horizontally count as lying along +X, which avoids a division by almost zero
// and gives (0, 0, -1).
void F2FCamera::ComputeSideVector(const ZwV3d& a, const ZwV3d& b, float roll, ZwV3d& out) {
  ZwV3d d{b.x - a.x, 0.0f, b.z - a.z};
  const float len = Length(d);
  d = len < 0.0001f ? ZwV3d{1.0f, 0.0f, 0.0f} : Scale(d, 1.0f / len);
  out = ZwV3d{d.z, 0.0f, -d.x};
  if (roll != 0.0f) out = RotateAboutAxis(out, d, roll);
}

namespace {

// The base's point moved 1 m toward the target's eye along the horizontal
// direction to it turned by -fov degrees (the point-of-view shot).
ZwV3d PointOfViewShift(const ZwV3d& from, const ZwV3d& targetEye, float fovDeg) {
  ZwV3d d{targetEye.x - from.x, 0.0f, targetEye.z - from.z};
  d = Unit(d);
  d = CollisionCamera::RotateAboutAxis(d, ZwV3d{0.0f, 1.0f, 0.0f}, -fovDeg * kDeg);
  return Add(from, d);
}

}  // namespace

void F2FCamera::CalcBasePos(ZwV3d& out) const {
  GetEntityEyePos(Base(), out);
  if ((m_f2fCameraSettings.m_camFlags & kPointOfView) != 0) {
    ZwV3d target;
    CalcTargetPos(target);
    out = PointOfViewShift(out, target, m_f2fCameraSettings.m_fov);
  }
}

void F2FCamera::CalcTargetPos(ZwV3d& out) const { GetEntityEyePos(Other(), out); }

// Reads the stored positions, so it is only as fresh as the last GetPositionsAndLocalAxes call.
void F2FCamera::CalcMidPos(ZwV3d& out) const { out = Scale(Add(m_basePosition, m_targetPosition), 0.5f); }

void F2FCamera::CalcLowerPos(ZwV3d& out) const {
  // Zeroed because GetEntityLowerPos writes nothing for a null entity.
  ZwV3d a{0.0f, 0.0f, 0.0f}, b{0.0f, 0.0f, 0.0f};
  GetEntityLowerPos(Base(), a);
  GetEntityLowerPos(Other(), b);
  if ((m_f2fCameraSettings.m_camFlags & kPointOfView) != 0) {
    ZwV3d targetEye;
    CalcTargetPos(targetEye);
    // The same shift as in CalcBasePos, so the lower point moves sideways together with the base
    // point.
    a = PointOfViewShift(a, targetEye, m_f2fCameraSettings.m_fov);
  }
  out = Scale(Add(a, b), 0.5f);
}

// Both speakers must exist, since the eye helpers leave their outputs unset for a null entity.
// Speakers at practically the same point get fixed axes, because no direction can be taken from
// them.
void F2FCamera::GetPositionsAndLocalAxes(ZwV3d& base, ZwV3d& target, ZwV3d& mid, ZwV3d& lower, ZwV3d& side,
                                         ZwV3d& up, ZwV3d& forward, float& planeDistance) {
  CalcBasePos(base);
  CalcTargetPos(target);
  mid = Scale(Add(base, target), 0.5f);
  CalcLowerPos(lower);
  if (Distance(base, target) <= kEpsilon) {
    up = ZwV3d{0.0f, 1.0f, 0.0f};
    side = ZwV3d{0.0f, 0.0f, -1.0f};
    forward = ZwV3d{1.0f, 0.0f, 0.0f};
  } else {
    forward = Unit(Sub(target, base));
    ComputeSideVector(base, target, 0.0f, side);
    up = Cross(forward, side);
  }
  // Signed distance of the camera from the plane through mid with normal side. ComputeShot uses
  // only its sign, so m_pos must be current before this runs.
  planeDistance = Dot(Sub(m_pos, mid), side);
}

// Camera distance that fits a segment of the given length, seen at angle, into a view of fov; both
// angles are in degrees. At 90 degrees it comes down to k * length / (2 * tan(fov / 2)): length 2,
// fov 60 and k 3.15 give about 5.46.
float F2FCamera::CineCameraFormula(float length, float angle, float fov, float k) {
  const float theta = angle * kDeg;
  const float t = 2.0f * std::tan(fov * kDeg * 0.5f);
  const float a = std::fabs(length * std::cos(theta));
  const float b = k * length * std::sin(theta) / t;
  // The threshold also keeps a zero length from dividing zero by zero.
  const float r = a > 0.01f ? a / (1.5f * a + b) : 0.0f;
  const float l2 = (1.0f - r * 0.5f) * length * std::sin(theta);
  return 1.5f * std::fabs(l2 * std::cos(theta)) + k * l2 * std::sin(theta) / t;
}

float F2FCamera::GetAspectRatio() {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  const ZwCamera* camera = cameras != nullptr ? cameras->GetViewportCamera(0) : nullptr;
  const ZwRaster* raster = camera != nullptr ? ZwCameraGetRaster(camera) : nullptr;
  if (raster == nullptr || raster->height <= 0) return 4.0f / 3.0f;
  return static_cast<float>(raster->width) / static_cast<float>(raster->height);
}

// out.z is the depth, which ComputeShot tests before it trusts x and y. The x and y arguments
// matter only in the fallback, where their ratio is the aspect; otherwise the raster's own size is
// used.
void F2FCamera::WorldSpace2ScreenSpace(ZwV3d& out, float x, float y, const ZwV3d& point) const {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  const ZwCamera* camera = cameras != nullptr ? cameras->GetViewportCamera(0) : nullptr;
  const ZwRaster* raster = camera != nullptr ? ZwCameraGetRaster(camera) : nullptr;
  if (raster != nullptr && raster->width > 0 && raster->height > 0) {
    ZwV3d p;
    ZwV3dTransformPoint(&p, &point, ZwCameraGetViewMatrix(camera));
    // Keeps the division finite for a point in the camera's plane; the unmodified depth is still
    // returned.
    const float z = std::fabs(p.z) > kEpsilon ? p.z : kEpsilon;
    const float w = static_cast<float>(raster->width), h = static_cast<float>(raster->height);
    out = ZwV3d{(p.x / z * w + static_cast<float>(raster->nOffsetX)) / w,
                (p.y / z * h + static_cast<float>(raster->nOffsetY)) / h, p.z};
    return;
  }
  // This camera's own view: x to the right, y down, 0.5 the centre.
  const ZwV3d f = ForwardFromAngles(m_rot.x, m_rot.y);
  const ZwV3d right = Unit(Cross(ZwV3d{0.0f, 1.0f, 0.0f}, f));
  const ZwV3d up = Cross(f, right);
  const ZwV3d d = Sub(point, m_pos);
  const float depth = Dot(d, f);
  const float z = std::max(depth, kEpsilon);
  const float t = std::tan(std::max(m_fov, kEpsilon) * 0.5f);
  const float aspect = y > 0.0f ? x / y : 1.0f;
  out = ZwV3d{0.5f + 0.5f * Dot(d, right) / (z * t * aspect), 0.5f - 0.5f * Dot(d, up) / (z * t), depth};
}

// Projects at and a point one step along right, then compares their x. Without a raster it returns
// 1, matching the fallback projection, whose x grows along its own right vector.
float F2FCamera::ScreenRightSign(const ZwV3d& at, const ZwV3d& right) const {
  const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr();
  const ZwCamera* camera = cameras != nullptr ? cameras->GetViewportCamera(0) : nullptr;
  const ZwRaster* raster = camera != nullptr ? ZwCameraGetRaster(camera) : nullptr;
  if (raster == nullptr || raster->width <= 0 || raster->height <= 0) return 1.0f;
  ZwV3d a, b;
  const ZwV3d beside = Add(at, right);
  ZwV3dTransformPoint(&a, &at, ZwCameraGetViewMatrix(camera));
  ZwV3dTransformPoint(&b, &beside, ZwCameraGetViewMatrix(camera));
  return b.x >= a.x ? 1.0f : -1.0f;
}

ZwV3d F2FCamera::SideDirection(float theta) const {
  return RotateAboutAxis(m_localSide, m_localUp, theta * kDeg);
}

// The time step is ignored, so the blend factor applies per update, not per second.
float F2FCamera::CineF2FCamera(float) { return ComputeShot(); }

// Stores the wanted eye and look point in m_f2fEye and m_f2fLook and returns how much of the way
// Update should go this frame, 0 to 0.5 outside a snap. It needs fresh positions, axes and m_fov.
float F2FCamera::ComputeShot() {
  F2FCameraSettings& s = m_f2fCameraSettings;
  const float aspect = GetAspectRatio();
  const float vfov = m_fov;
  const float hfov = vfov * aspect;
  const bool pov = (s.m_camFlags & kPointOfView) != 0;
  float theta = 90.0f;
  if (!pov) {
    if ((s.m_camFlags & kRow0) != 0)
      theta = 90.0f;
    else if ((s.m_camFlags & kRow1) != 0)
      theta = std::max(45.0f - s.m_angleOffset, 25.0f);
    else if ((s.m_camFlags & kRow2) != 0)
      theta = std::min(135.0f + s.m_angleOffset, 155.0f);
  }
  const float dist = Distance(m_targetPosition, m_basePosition);
  // Eases the angle to 90 degrees as the speakers close up: 35 degrees at 0.3 m becomes 90 - 55 *
  // 0.5 = 62.5. This also avoids a jump as they meet.
  if (dist < 0.6f) theta = 90.0f + (theta - 90.0f) * dist / 0.6f;
  ZwV3d w = SideDirection(theta);
  ZwV3d look = m_midPosition;
  const float d1 = CineCameraFormula(dist, theta, hfov * kRad, 3.15f);
  const Sentient* first = FirstPlayer();
  // A larger k gives a longer vertical fitting distance, so the shot may stand further back during
  // a grab.
  const float k = first != nullptr && first->IsInGrab() ? 2.65f : 2.15f;
  const float d2 = CineCameraFormula(Distance(m_midPosition, m_lowerPosition), 90.0f, vfov * kRad, k);
  // Leans toward the larger distance so both extents tend to fit: 4 and 2 give 3.7.
  const float D = 0.85f * std::max(d1, d2) + 0.15f * std::min(d1, d2);
  // Negates the part of a direction along m_localForward when the plane distance is negative. It
  // reads the member at call time, so flipping the sign below reverses its effect.
  const auto mirror = [this](ZwV3d v) {
    if (m_cameraPlaneNormal < 0.0f) v = AddScaled(v, m_localForward, -2.0f * Dot(v, m_localForward));
    return v;
  };
  if (!pov) w = mirror(w);
  ZwV3d eye = AddScaled(look, w, D);
  // Composition: how far the pair is off the centre of the image.
  float h = 0.0f, v = 0.0f, factor = 0.0f;
  // A snap skips this: h stays 0, so the shot isn't shifted, and Update replaces the factor with
  // 1.
  if ((s.m_camFlags & kSnap) == 0) {
    ZwV3d b, t, m, l;
    WorldSpace2ScreenSpace(b, aspect, 1.0f, m_basePosition);
    WorldSpace2ScreenSpace(t, aspect, 1.0f, m_targetPosition);
    WorldSpace2ScreenSpace(m, aspect, 1.0f, m_midPosition);
    WorldSpace2ScreenSpace(l, aspect, 1.0f, m_lowerPosition);
    constexpr float kNearest = 0.01f;
    if (b.z <= kNearest || t.z <= kNearest || m.z <= kNearest || l.z <= kNearest) {
      // A speaker at or behind the view has no place on screen to correct:
      // the camera moves the most a frame allows toward the plain shot.
      factor = 0.5f;
    } else {
      const float bx = b.x;
      const float tx = std::clamp(t.x, -10.0f, 10.0f);
      // Screen x of 0.3 and 0.5 gives h = 0.1, so the pair sits a tenth of the width left of
      // centre.
      h = 0.5f - (bx + tx) * 0.5f;
      v = 0.5f - (m.y + l.y) * 0.5f;
      const float err = std::max(std::fabs(h), std::fabs(v));
      const auto band = [](float left, float right) {
        return std::max(left < 0.3f ? 0.3f - left : 0.0f, right > 0.7f ? right - 0.7f : 0.0f);
      };
      // How far the pair reaches outside the 0.3 to 0.7 band. The plane's sign decides which
      // speaker is taken as the left one.
      const float o = m_cameraPlaneNormal < 0.0f ? band(bx, tx) : band(tx, bx);
      // A centred pair inside the band gives 0 and the camera holds still; an error of 0.2 gives
      // 0.05.
      factor = std::min(0.25f * std::max(err, o), 0.5f);
    }
  }
  // Width and height of the view at distance D, which turn the screen fractions into world
  // lengths.
  const float W = 2.0f * D * std::tan(hfov * 0.5f);
  const float H = 2.0f * D * std::tan(vfov * 0.5f);
  const ZwV3d viewDir = Unit(Sub(look, eye));
  const ZwV3d right = Unit(Cross(ZwV3d{0.0f, 1.0f, 0.0f}, viewDir));
  const ZwV3d up = Cross(viewDir, right);
  // A pair left of the centre (h > 0) is brought right by moving the view left,
  // along the image's own x: the way the projection above counts it.
  const ZwV3d shift = Scale(right, -h * W * ScreenRightSign(look, right));
  eye = Add(eye, shift);
  // Only the look point drops, by a sixth of the view height, so the camera tilts down and the
  // pair sits above the centre.
  look = AddScaled(Add(look, shift), up, -H / 6.0f);
  m_f2fEye = eye;
  m_f2fLook = look;
  // The point-of-view shot skips the side change and re-framing below; Update limits it from the
  // target's position instead.
  if (pov) return factor;
  ZwV3d limited;
  const float f1 = TryMove(look, eye, limited);
  if (f1 >= 1.0f) return factor;
  // The first eye is blocked, so the mirrored one is tried. The flipped sign lasts only until
  // GetPositionsAndLocalAxes measures it again from m_pos.
  m_cameraPlaneNormal = -m_cameraPlaneNormal;
  const ZwV3d eye2 = AddScaled(look, mirror(SideDirection(theta)), D);
  m_f2fEye = eye2;
  ZwV3d limited2;
  const float f2 = TryMove(look, eye2, limited2);
  if (f2 >= 1.0f) return factor;
  const float free1 = Distance(limited, look), free2 = Distance(limited2, look);
  // Both are blocked, so the eye with the longer free path is kept.
  m_f2fEye = free1 > free2 ? limited : limited2;
  // Too cramped means under 1.4 on both tries, or under 3.0 when column 0 is set. Free paths of
  // 2.0 and 2.5 re-frame a column 0 shot but not the others.
  if ((free1 < 1.4f && free2 < 1.4f) || (free1 < 3.0f && free2 < 3.0f && (s.m_camFlags & kColumn0) != 0)) {
    // The other column bits must go, since GetOffsets would take a lower one first. Rows 1 and 2
    // trade places; row 0 stays.
    std::uint32_t flags = s.m_camFlags & ~(kColumn0 | kColumn1 | kColumn3 | kColumn4);
    flags |= kColumn2 | kRefresh;
    if ((flags & kRow1) != 0)
      flags = (flags & ~kRow1) | kRow2;
    else if ((flags & kRow2) != 0)
      flags = (flags & ~kRow2) | kRow1;
    s.m_camFlags = flags;
    // A nested pass that is blocked too stops here with kRefresh set, so the next Update loads its
    // changed framing.
    if (gRecursionCounter != 1) {
      gRecursionCounter = 1;
      // The column bits changed, so the lower point must be taken again. This also measures the
      // plane distance anew from m_pos.
      GetPositionsAndLocalAxes(m_basePosition, m_targetPosition, m_midPosition, m_lowerPosition, m_localSide,
                               m_localUp, m_localForward, m_cameraPlaneNormal);
      GetOffsets();
      m_fov = s.m_fov * kDeg;
      s.m_camFlags &= ~kRefresh;
      // Makes the nested pass skip the composition step, and stays set so that Update cuts to the
      // new framing rather than blending.
      s.m_camFlags |= kSnap;
      factor = ComputeShot();
      gRecursionCounter = 0;
    }
  }
  return factor;
}

// Changes flags only; the next Update reloads the framing and jumps to it. Without row 1 or row 2
// nothing happens.
void F2FCamera::FlipCameraAim() {
  std::uint32_t& flags = m_f2fCameraSettings.m_camFlags;
  if ((flags & kRow1) != 0)
    flags = (flags & ~kRow1) | kRow2 | kRefresh | kSnap;
  else if ((flags & kRow2) != 0)
    flags = (flags & ~kRow2) | kRow1 | kRefresh | kSnap;
}

void F2FCamera::Init(unsigned int viewport, int reset) {
  CollisionCamera::Init(viewport, reset);
  // Taking over the active view first matters: the plane distance below is measured from m_pos,
  // and the blend starts there.
  if (const Framework::CameraManager* cameras = Framework::CameraManager::GetSingletonPtr()) {
    m_rot = cameras->GetActiveCamRot(viewport);
    m_pos = cameras->GetActiveCamPos(viewport);
  }
  if (Base() == nullptr || Other() == nullptr) return;
  GetPositionsAndLocalAxes(m_basePosition, m_targetPosition, m_midPosition, m_lowerPosition, m_localSide, m_localUp,
                           m_localForward, m_cameraPlaneNormal);
  GetOffsets();
  m_fov = m_f2fCameraSettings.m_fov * kDeg;
  m_f2fPrevEye = m_pos;
  m_f2fPrevLook = m_midPosition;
  m_dist = Distance(m_f2fPrevEye, m_f2fPrevLook);
  // The flag makes sure the base is hidden once and tells the destructor to show it again.
  if ((m_f2fCameraSettings.m_camFlags & kPointOfView) != 0 && !m_hidBase) {
    Base()->HideModel();
    m_hidBase = true;
  }
  // Makes the first Update cut straight to the shot instead of drifting from the previous camera.
  m_f2fCameraSettings.m_camFlags |= kRefresh | kSnap;
}

void F2FCamera::Update(float dt) {
  CollisionCamera::Update(dt);
  if (Base() == nullptr || Other() == nullptr) return;
  F2FCameraSettings& s = m_f2fCameraSettings;
  GetPositionsAndLocalAxes(m_basePosition, m_targetPosition, m_midPosition, m_lowerPosition, m_localSide, m_localUp,
                           m_localForward, m_cameraPlaneNormal);
  // Runs before the shot is computed, which depends on both the angle offset and m_fov.
  if ((s.m_camFlags & kRefresh) != 0) {
    GetOffsets();
    m_fov = s.m_fov * kDeg;
    s.m_camFlags &= ~kRefresh;
  }
  float factor = CineF2FCamera(dt);
  // Cleared only after the shot, because ComputeShot reads this flag and may set it when it
  // re-frames.
  if ((s.m_camFlags & kSnap) != 0) {
    factor = 1.0f;
    s.m_camFlags &= ~kSnap;
  }
  ZwV3d eye = m_f2fEye, look = m_f2fLook;
  if (const Player* first = FirstPlayer()) {
    const ZwV3d d = Sub(eye, first->GetPosition());
    // Compares squares, so the limit is 8 m from the first player. Beyond it the previous eye and
    // look point are held.
    if (Dot(d, d) >= 64.0f) {
      eye = m_f2fPrevEye;
      look = m_f2fPrevLook;
    }
  }
  if (Distance(eye, m_f2fPrevEye) >= 0.001f || Distance(look, m_f2fPrevLook) >= 0.001f) {
    eye = Lerp(m_f2fPrevEye, eye, factor);
    m_pos = eye;
    // Stored before collision limits m_pos, so an obstacle doesn't pull the blend's starting point
    // in with it.
    m_f2fPrevEye = eye;
    look = Lerp(m_f2fPrevLook, look, factor);
    // The helper's angles are those of its `to` looking back at `from`; in
    // the renderer's convention (yaw atan2(dx, dz) of the view, pitch positive
    // looking down) the eye looking at the look point is the swapped call.
    Camera::ConvertLookPointToYawPitchRoll(look, eye, &m_dist, &m_rot.y, &m_rot.x, &m_rot.z);
    m_f2fPrevLook = look;
  }
  ZwV3d limited;
  if ((s.m_camFlags & kPointOfView) != 0) {
    TryMove(m_targetPosition, m_pos, limited);
    m_pos = limited;
  } else {
    // Checks the blended position, which can be blocked even when the shot ComputeShot chose is
    // clear. The flip takes effect on the next Update.
    const float f = TryMove(m_f2fLook, m_pos, limited);
    m_pos = limited;
    const Player* first = FirstPlayer();
    if (f < 1.0f && first != nullptr && first->GetBehaviorFlag(kFlagFlipWhenBlocked)) FlipCameraAim();
  }
  // Replaces the distance written by the angle conversion, since collision may have moved the
  // camera since.
  m_dist = Distance(m_pos, m_f2fLook);
}

}  // namespace TULM::Modules
