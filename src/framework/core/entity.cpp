/*
 * Gives a game object its place in the world: a frame for the transform, an optional model, a
 * scene object that lets it be drawn, and counters that hide, disable or stop it. The constructor
 * makes the frame and waits for the post-spawn message, which creates the scene object and shows
 * the entity unless it is hidden. While linked to the running tick, it follows its binding,
 * advances a fade, passes changed alpha on and applies its deletion policy. Model services and
 * group hooks are installed from outside, and the code copes with their absence.
 */
#include "framework/core/entity.h"

#include <cmath>
#include <new>

#include "audio/audio_system.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "foundation/hash.h"
#include "framework/core/camera_manager.h"
#include "framework/core/clump_helper.h"
#include "framework/core/event_scheduler.h"
#include "framework/core/graphics/lighting_context.h"
#include "framework/core/graphics/lighting_manager.h"
#include "framework/core/graphics/mesh_plugin.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/logic.h"
#include "framework/core/math_helpers.h"
#include "framework/core/render.h"
#include "framework/core/resource_manager.h"
#include "framework/core/scene_manager.h"
#include "physics/havok_manager.h"
#include "physics/world_ray_cast_input.h"

namespace TULM::Framework {
namespace {

// Angles are radians in this class, but the engine's rotate calls take degrees.
constexpr float kDegreesPerRadian = 57.2957763671875f;
// 2 to the power -23, the float epsilon, compared with each component separately.
constexpr float kHeadingTolerance = 1.1920928955078125e-07f;
constexpr float kTurnDoneCosine = 0.9999f;  // about 0.81 degrees
constexpr float kFullScreenEffectCompletion = 0.9f;

// This pointer and the next are borrowed: nothing here deletes them, and each use first tests for
// null.
const EntityGroupHooks* g_groupHooks = nullptr;
EntityModelServices* g_modelServices = nullptr;
constexpr std::uint32_t kMeshResourceTypeId = 0x300FB84A;  // "TULM_MESH"
PXD::CEventId g_postSpawnInitialize;

// Flattens `v` onto the plane at right angles to `along`, which must have unit length. With along
// (0, 1, 0), (3, 4, 5) becomes (3, 0, 5); with (0, 2, 0) it would wrongly become (3, -12, 5).
ZwV3d RemoveComponent(const ZwV3d& v, const ZwV3d& along) {
  return ZwV3dSub(v, ZwV3dScaled(along, ZwV3dDot(v, along)));
}

void ScaleRows(ZwMatrix& m, const ZwV3d& s) {
  m.right = ZwV3dScaled(m.right, s.x);
  m.up = ZwV3dScaled(m.up, s.y);
  m.at = ZwV3dScaled(m.at, s.z);
}

ZwV3d Cross(const ZwV3d& a, const ZwV3d& b) {
  return ZwV3d{a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

std::uint32_t SimNow() { return EventScheduler::GetSimTimeMSec(); }

Entity::FrameTimeFn g_frameTime = nullptr;
// One field at 59.94 Hz, about 16.7 ms, used as long as no frame time source is set.
constexpr float kFieldSeconds = 1.0f / 59.94f;

// The support check's ray and how often a failed check is repeated.
constexpr std::uint32_t kSupportCheckIntervalMs = 100;
// Starting a little above the position lets the ray still hit ground that lies exactly at the
// entity's origin.
constexpr float kSupportRayRaise = 0.25f;
constexpr float kSupportRayLength = 100.0f;
constexpr unsigned kSupportRayLayerMask = 2;
constexpr unsigned kSupportRayMaterialMask = 0x80000000u;

}  // namespace

void Entity::SetFrameTimeSource(FrameTimeFn fn) { g_frameTime = fn; }
float Entity::GetFrameTime() { return g_frameTime != nullptr ? g_frameTime() : kFieldSeconds; }

void Entity::SetGroupHooks(const EntityGroupHooks* hooks) { g_groupHooks = hooks; }
void Entity::SetModelServices(EntityModelServices* services) { g_modelServices = services; }
EntityModelServices* Entity::GetModelServices() { return g_modelServices; }

PXD::CEventId& Entity::PostSpawnId() {
  // Registered on first use, so the id is valid for whoever asks first, whatever the order of
  // start-up.
  if (g_postSpawnInitialize.IsNull()) PXD::CEventHandler::RegisterMsg(g_postSpawnInitialize, "iMsgPostSpawnInitialize");
  return g_postSpawnInitialize;
}

Entity::Entity(const PXD::CAttributePacket& packet, std::uint16_t linkPriority)
    : Base(packet), m_linkPriority(linkPriority) {
  LinkMsg(PostSpawnId());
  m_pFrame = ZwFrameCreate();
  if (m_pFrame != nullptr) ZwFrameSetIdentity(m_pFrame);
  // Cleared before the hook runs, so that membership recorded by the hook survives. The destructor
  // asks for removal only when this is not 0.
  m_groupMembership = 0;
  if (g_groupHooks != nullptr && g_groupHooks->addToReservedGroup != nullptr) {
    g_groupHooks->addToReservedGroup(*this, kEntityGroupHandle);
  }
  // Makes the first ApplyAlpha write to the model although SetAlpha has not been called.
  m_flags |= kAlphaChanged;
}

Entity::~Entity() {
  UnLinkMsg(PostSpawnId());
  // An entity destroyed with its simulation on must not stay on the tick.
  Entity::UnLinkTick();
  // The scene object points back at this entity, so it is released first. The model follows, and
  // the frame goes last because the model's clumps hang under it.
  ReleaseSceneObject();
  delete m_pLightingContext;
  m_pLightingContext = nullptr;
  DeleteMetaModelInstance();
  if (m_pModelClient != nullptr && g_modelServices != nullptr) g_modelServices->DestroyClient(*this);
  if (m_groupMembership != 0 && g_groupHooks != nullptr && g_groupHooks->removeFromAllGroups != nullptr) {
    g_groupHooks->removeFromAllGroups(*this);
  }
  if (m_pFrame != nullptr) {
    ZwFrameRemoveChild(m_pFrame);
    ZwFrameDestroy(m_pFrame);
    m_pFrame = nullptr;
  }
  m_pBindParent = nullptr;
}

PXD::CAttributeHandler* Entity::MakeNew(const PXD::CAttributePacket& packet) {
  return new Entity(packet, kDefaultLinkPriority);
}

bool Entity::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

// ---------------------------------------------------------------------------
// Attributes and messages

void Entity::HandleAttributes(const PXD::CAttributePacket& packet) {
  // Placement and the hidden state come first, because attaching a model below reads the hide
  // count to decide whether to show it.
  HandleOverrideableAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0: {
        const std::uint8_t bits = it->GetAs_u8();
        // Bit i drives map[i], and a clear bit clears its flag. The value 5 sets kAttributeFlag0
        // and kLargeCollisionPart and clears the other two.
        const std::uint16_t map[4] = {kAttributeFlag0, kCharCollisionRequired, kLargeCollisionPart, kNoDeletionPolicy};
        for (int i = 0; i < 4; ++i) {
          if ((bits & (1u << i)) != 0) {
            m_flags |= map[i];
          } else {
            m_flags &= static_cast<std::uint16_t>(~map[i]);
          }
        }
        break;
      }
      case 1: {
        const guid128_t id = it->GetAs_PXDGUID();
        if (id.IsClear()) break;
        if (PXD::CResource* resource = PXD::CResourceManager::FindResourceById(&id)) AttachModel(resource);
        break;
      }
      default:
        break;
    }
  }
  // Fallback while no instance exists, for instance when the id was clear or not found: the
  // packet's first resource becomes the model.
  if (m_pMetaModelInstance == nullptr) {
    if (PXD::CResource* resource = PXD::CSystemCommands::FindFirstResource(packet)) AttachModel(resource);
  }
}

// A proxy may change only the placement and the hidden state; the flags and the model stay as they
// are.
void Entity::HandleAttributesFromProxy(const PXD::CAttributePacket& packet) { HandleOverrideableAttributes(packet); }

void Entity::HandleOverrideableAttributes(const PXD::CAttributePacket& packet) {
  for (PXD::CAttributeCommandIterator it(packet, kSystemCommandsClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 1: {
        ZwMatrix m;
        it->GetCommandData(m);
        SetMatrix(m);
        break;
      }
      case 4:
        // Set to 1 rather than incremented, so reading the attributes twice still needs only one
        // ShowModel. The scene is not touched here; attaching a model or the post-spawn message
        // acts on the count.
        if (it->GetAs_u32() != 0) m_uiHideCount = 1;
        break;
      default:
        break;
    }
  }
}

void Entity::HandleEvents(PXD::CMsg& msg) {
  if (PXD::iMsgRunningTick == msg.Id) {
    EntityTick(*this);
    return;
  }
  if (PostSpawnId() == msg.Id) {
    // Handled once: without the unlink, a later post-spawn message would run this set-up again.
    UnLinkMsg(PostSpawnId());
    CreateSceneObject();
    if (m_uiHideCount == 0) AddToScene();
    if (m_pSceneObj != nullptr && (m_pMetaModelInstance != nullptr || m_pClump != nullptr))
      ApplyLightingContextToAllParts();
    return;
  }
  Base::HandleEvents(msg);
}

void Entity::LinkTick() { LinkMsg(PXD::iMsgRunningTick); }
void Entity::UnLinkTick() { UnLinkMsg(PXD::iMsgRunningTick); }

void Entity::EntityTick(Base& object) {
  auto& e = static_cast<Entity&>(object);
  // The binding is followed first, so that later steps see this tick's position, and the fade runs
  // before the alpha step so that its new value reaches the model in the same tick.
  if (e.m_pBindParent) e.UpdateMatrixFromBinding();
  // Each entity cleans its matrix once in 128 running ticks, spread out by the low seven bits of
  // its UID. UID 0x185 has low bits 5, so its turn comes on frames 5, 133 and 261.
  if ((PXD::MainLoop::Logic::GetRunningTickFrameNumber() & 0x7Fu) == (e.GetUID() & 0x7Fu)) e.RecalculateTransform();
  if (e.m_totalFadeTime != 0) e.UpdateFade();
  if ((e.m_flags & kAlphaChanged) != 0) e.ApplyAlpha(false);
  e.ApplyDeletionPolicy();
}

void Entity::ApplyDeletionPolicy() {
  if (m_pDeletionPolicyFn != nullptr && (m_flags & kNoDeletionPolicy) == 0) m_pDeletionPolicyFn(*this);
}

// ---------------------------------------------------------------------------
// Transform

void Entity::SetTransformScaled(const ZwMatrix& m) {
  // Works on a copy and multiplies in the stored scale, so `m` must hold rotation and position
  // only. Rows already of length 2 would end up at 4 with a stored scale of 2.
  ZwMatrix scaled = m;
  ScaleRows(scaled, m_vScale);
  ZwFrameTransform(m_pFrame, &scaled, zwCOMBINEREPLACE);
}

void Entity::SetPosition(const ZwV3d& pos) {
  if (m_pFrame == nullptr) return;
  // Written straight into the frame's matrix, which keeps rotation and scale; the frame then has
  // to be told of the change by the next call.
  ZwFrameGetMatrix(m_pFrame)->pos = pos;
  ZwFrameUpdateObjects(m_pFrame);
  SceneSync();
}

void Entity::SetRotation(const ZwV3d& axis, float angle) {
  if (m_pFrame == nullptr) return;
  ZwMatrix m;
  ZwMatrixRotate(&m, &axis, angle * kDegreesPerRadian, zwCOMBINEREPLACE);
  // The rotation replaces the whole matrix, so the current position is carried over here and the
  // scale is put back by SetTransformScaled.
  m.pos = ZwFrameGetMatrix(m_pFrame)->pos;
  SetTransformScaled(m);
  SceneSync();
}

void Entity::SetRotation(const ZwMatrix& matrix) {
  if (m_pFrame == nullptr) return;
  ZwMatrix m = matrix;
  m.pos = ZwFrameGetMatrix(m_pFrame)->pos;
  SetTransformScaled(m);
  SceneSync();
}

void Entity::SetMatrix(const ZwMatrix& matrix) {
  if (m_pFrame == nullptr) return;
  // Here the scale is taken from the matrix and remembered, so that later rotation changes can
  // apply it again.
  ZwMatrixExtractScale(m_vScale, matrix);
  ZwFrameTransform(m_pFrame, &matrix, zwCOMBINEREPLACE);
  SceneSync();
}

void Entity::SetMatrixNoScale(const ZwMatrix& matrix) {
  if (m_pFrame == nullptr) return;
  SetTransformScaled(matrix);
  SceneSync();
}

void Entity::GetMatrixNoScale(ZwMatrix& out) const {
  if (m_pFrame == nullptr) return;
  const ZwMatrix& m = *ZwFrameGetMatrix(m_pFrame);
  // An exact comparison is enough: an unscaled entity returns its matrix as it stands, and a
  // scaled one is normalised. Without a frame `out` is not written at all.
  if (m_vScale.x == 1.0f && m_vScale.y == 1.0f && m_vScale.z == 1.0f) {
    out = m;
  } else {
    ZwMatrixOrthoNormalize(&out, &m);
  }
}

void Entity::GetRotationMatrix(ZwMatrix& out) const {
  GetMatrixNoScale(out);
  out.pos = ZwV3d{0.0f, 0.0f, 0.0f};
}

ZwV3d Entity::GetPosition() const {
  return m_pFrame != nullptr ? ZwFrameGetMatrix(m_pFrame)->pos : ZwV3d{0.0f, 0.0f, 0.0f};
}

// Live frame data, scale included: what the pointer shows changes with the next move, so copy it
// if the old pose matters.
const ZwMatrix* Entity::GetMatrix() const { return m_pFrame != nullptr ? ZwFrameGetMatrix(m_pFrame) : nullptr; }

void Entity::Translate(const ZwV3d& v) {
  if (m_pFrame == nullptr) return;
  ZwFrameTranslate(m_pFrame, &v, zwCOMBINEPOSTCONCAT);
  SceneSync();
}

void Entity::Rotate(const ZwV3d& axis, float angle) {
  if (m_pFrame == nullptr) return;
  // Pre-concatenation turns the entity about its own origin, so its position does not move.
  ZwFrameRotate(m_pFrame, &axis, angle * kDegreesPerRadian, zwCOMBINEPRECONCAT);
}

void Entity::RecalculateTransform() {
  if (m_pFrame == nullptr) return;
  ZwMatrix m;
  // Removes rounding drift and scale together; the stored scale is then put back, so repeated
  // passes do not let it wander.
  ZwMatrixOrthoNormalize(&m, ZwFrameGetLTM(m_pFrame));
  SetTransformScaled(m);
  SceneSync();
}

void Entity::SetHeadingToDirection(const ZwV3d& direction, const ZwV3d& up) {
  const ZwV3d at = RemoveComponent(direction, up);
  // A direction parallel to `up` has no heading. The current one is kept, since a zero vector
  // cannot be normalised.
  if (std::fabs(at.x) <= kHeadingTolerance && std::fabs(at.y) <= kHeadingTolerance &&
      std::fabs(at.z) <= kHeadingTolerance) {
    return;
  }
  ZwMatrix m;
  ZwV3dNormalize(&m.at, &at);
  ZwV3dNormalize(&m.up, &up);
  // The order of the operands fixes the handedness: up (0, 1, 0) and at (0, 0, 1) give right (1,
  // 0, 0).
  m.right = Cross(m.up, m.at);
  m.pos = GetPosition();
  SetRotation(m);
}

void Entity::SetHeadingToPosition(const ZwV3d& p, const ZwV3d& up) {
  SetHeadingToDirection(ZwV3dSub(p, GetPosition()), up);
}

void Entity::SetHeadingToTarget(const Entity& target, const ZwV3d& up) { SetHeadingToPosition(target.GetPosition(), up); }

// Turns about `up` by no more than maxAngle radians and returns the signed angle applied, or 0
// when no turn was made. `up` must have unit length for the flattening, and maxAngle should lie
// between 0 and pi because it is compared through its cosine.
float Entity::TurnToDirection(const ZwV3d& direction, float maxAngle, const ZwV3d& up) {
  if (m_pFrame == nullptr) return 0.0f;
  const ZwMatrix& m = *ZwFrameGetMatrix(m_pFrame);
  const ZwV3d t = RemoveComponent(direction, up);
  const ZwV3d a = RemoveComponent(m.at, up);
  const float lengths = std::sqrt(ZwV3dDot(a, a)) * std::sqrt(ZwV3dDot(t, t));
  if (lengths <= 0.0f) return 0.0f;  // nothing to turn towards
  // Cosine of the angle between the flattened facing and the flattened target direction; dividing
  // by both lengths means neither has to be normalised.
  const float k = ZwV3dDot(a, t) / lengths;
  if (k >= kTurnDoneCosine) return 0.0f;
  float angle = maxAngle;
  // A larger cosine is a smaller angle. With a limit of 0.5, a target 0.1 away has cosine 0.995
  // against 0.878 and is reached exactly; one 1.0 away has 0.540, so the full 0.5 is used.
  if (k > std::cos(maxAngle)) angle = std::acos(k);
  const ZwV3d r = RemoveComponent(m.right, up);
  // Positive angles turn towards the right axis, so a target on the left needs the sign reversed.
  if (ZwV3dDot(r, t) < 0.0f) angle = -angle;
  Rotate(up, angle);
  return angle;
}

float Entity::TurnToPosition(const ZwV3d& p, float maxAngle, const ZwV3d& up) {
  return TurnToDirection(ZwV3dSub(p, GetPosition()), maxAngle, up);
}

float Entity::TurnToTarget(const Entity& target, float maxAngle, const ZwV3d& up) {
  return TurnToPosition(target.GetPosition(), maxAngle, up);
}

float Entity::DistanceToPosition(const ZwV3d& p) const { return ZwV3dDistanceBetween(GetPosition(), p); }
float Entity::DistanceToPositionSq(const ZwV3d& p) const { return ZwV3dDistanceBetweenSq(GetPosition(), p); }
float Entity::DistanceToTarget(const Entity& target) const { return DistanceToPosition(target.GetPosition()); }
float Entity::DistanceToTargetSq(const Entity& target) const { return DistanceToPositionSq(target.GetPosition()); }

float Entity::GetAngleToPosition(const ZwV3d& p) const {
  const ZwMatrix* m = GetMatrix();
  return m != nullptr ? ZwV3dGetAngleToPosition(m->pos, m->at, p) : 0.0f;
}

float Entity::GetCosAngleToPosition(const ZwV3d& p) const {
  const ZwMatrix* m = GetMatrix();
  // Without a frame the result is 1, the cosine of the 0 that GetAngleToPosition returns in that
  // case.
  return m != nullptr ? ZwV3dGetCosAngleToPosition(m->pos, m->at, p) : 1.0f;
}

void Entity::GetCentroid(ZwV3d& out) const {
  if (m_pMetaModelInstance != nullptr && g_modelServices != nullptr) {
    out = g_modelServices->GetBoundingSphere(*m_pMetaModelInstance).center;
  } else {
    out = GetPosition();
  }
}

void Entity::GetVelocity(ZwV3d& out) const {
  // A bound entity reports the velocity at the top of its chain of parents. The chain must not
  // form a loop, or the recursion would not end.
  if (Entity* parent = m_pBindParent.Get()) {
    parent->GetVelocity(out);
  } else {
    out = ZwV3d{0.0f, 0.0f, 0.0f};
  }
}

// This class has no extent of its own, so the box shrinks to a point at the position, or to the
// origin in the relative form.
void Entity::GetAABBMinsMaxs(ZwV3d& mins, ZwV3d& maxs) const { mins = maxs = GetPosition(); }

void Entity::GetAABBMinsMaxsRelative(ZwV3d& mins, ZwV3d& maxs) const {
  mins = maxs = ZwV3d{0.0f, 0.0f, 0.0f};
}

// The model instance's synchronisation ends in a relink of the scene object;
// without a model the entity asks for the relink itself.
void Entity::SceneSync() {
  if (m_pMetaModelInstance != nullptr && g_modelServices != nullptr) {
    g_modelServices->MarkForSync(*m_pMetaModelInstance);
  } else {
    MarkForSceneManagerRelink();
  }
}

// ---------------------------------------------------------------------------
// Counters

void Entity::Disable() {
  // Calls nest: two Disables need two Enables. The first also takes one hide count, which the last
  // Enable gives back through ShowModel.
  if (m_uiDisableCount++ == 0) {
    m_CEventHandlerFlags &= ~PXD::CEventHandler::kActive;
    HideModel();
  }
}

void Entity::Enable() {
  if (m_uiDisableCount > 0) --m_uiDisableCount;
  if (m_uiDisableCount == 0) {
    m_CEventHandlerFlags |= PXD::CEventHandler::kActive;
    ShowModel();
  }
}

void Entity::DisableSim() {
  // Only the steps from 0 to 1 and from 1 to 0 touch the tick link, and an EnableSim at 0 does
  // nothing, so the tick is not linked twice.
  if (m_uiDisableSimCount++ == 0) UnLinkTick();
}

void Entity::EnableSim() {
  if (m_uiDisableSimCount > 0 && --m_uiDisableSimCount == 0) LinkTick();
}

void Entity::HideModel() {
  // The count goes up whether or not a scene object is wanted, but only the first of several
  // nested hides takes the entity out of the scene.
  if (m_uiHideCount++ == 0 && RequiresSceneObject()) RemoveFromScene();
}

void Entity::ShowModel() {
  // Stops at 0 instead of wrapping to a huge count that would keep the model hidden.
  if (m_uiHideCount > 0) --m_uiHideCount;
  if (m_uiHideCount == 0 && RequiresSceneObject()) AddToScene();
}

void Entity::ReShowModel() {
  // Drops every outstanding hide at once, whoever asked for it, so ShowModel finds 0 and shows the
  // entity.
  m_uiHideCount = 0;
  ShowModel();
}

void Entity::SetIsTerrain(bool terrain) {
  if (terrain) {
    m_flags |= kIsTerrain;
  } else {
    m_flags &= static_cast<std::uint16_t>(~kIsTerrain);
  }
}

// ---------------------------------------------------------------------------
// Alpha

void Entity::SetAlpha(float alpha) {
  PXD::Clamp(alpha, 0.0f, 1.0f);
  // An unchanged value leaves the flag alone and saves a walk over the model's clumps. A new value
  // is only recorded here; ApplyAlpha carries it to the model.
  if (alpha == m_fAlphaValue) return;
  m_fAlphaValue = alpha;
  m_flags |= kAlphaChanged;
}

void Entity::ApplyAlpha(bool force) {
  if ((m_flags & kAlphaChanged) == 0 && !force) return;
  m_flags &= static_cast<std::uint16_t>(~kAlphaChanged);
  if (m_pMetaModelInstance == nullptr || g_modelServices == nullptr) return;
  // Rounds to the nearest step: 0.5 gives 128, and 1.0 gives 255.5, which is cut to 255.
  std::uint8_t alpha = static_cast<std::uint8_t>(m_fAlphaValue * 255.0f + 0.5f);
  g_modelServices->ForAllClumps(
      *m_pMetaModelInstance,
      [](ZpClump* clump, void* data) {
        MeshPluginClumpData* mesh = MeshPlugin_GetClumpData(clump);
        if (mesh == nullptr) return;
        const std::uint8_t a = *static_cast<const std::uint8_t*>(data);
        mesh->uiAlpha = a;
        if (a != 255) mesh->uiFlags = static_cast<std::uint8_t>(mesh->uiFlags | MESHCLUMP_TRANSLUCENT);
      },
      &alpha);
}

void Entity::FadeOut(std::uint32_t durationMs, bool deleteAtEnd, bool hideAtEnd) {
  // A total of 0 is the mark for no fade, so a duration of 0 starts nothing. If both end actions
  // are requested, deletion wins in UpdateFade.
  m_totalFadeTime = durationMs;
  m_fadeEndTime = SimNow() + durationMs;
  if (deleteAtEnd) m_flags |= kDeleteAtFadeEnd;
  if (hideAtEnd) m_flags |= kHideAtFadeEnd;
}

void Entity::UpdateFade() {
  if (m_totalFadeTime == 0) return;
  const std::uint32_t now = SimNow();
  if (now < m_fadeEndTime) {
    // Alpha is the share of time left and ignores the alpha before the fade: 250 ms left of 1000
    // gives 0.25.
    SetAlpha(static_cast<float>(m_fadeEndTime - now) / static_cast<float>(m_totalFadeTime));
    return;
  }
  if ((m_flags & kDeleteAtFadeEnd) != 0) {
    PXD::CEventHandler::Delete(this);
  } else if ((m_flags & kHideAtFadeEnd) != 0) {
    if ((m_flags & kFadeEndHideDone) == 0) {
      // The total fade time stays set, so every later tick gets here again; the flag stops each of
      // them from raising the hide count once more.
      m_flags |= kFadeEndHideDone;
      HideModel();
    }
  } else {
    SetAlpha(0.0f);
  }
}

// Under a full-screen effect that has (nearly) covered the screen, or while
// nothing is drawn, a faded entity is brought back at once.
void Entity::SetMaxAlphaIfFadedDown() {
  if (m_fAlphaValue == 1.0f) return;
  if (!PXD::MainLoop::Render::IsEnabled()) {
    SetAlpha(1.0f);
    return;
  }
  const TULM::Modules::ScreenFX* effects = TULM::Modules::ScreenFX::GetSingletonPtr();
  if (effects != nullptr && effects->fade.active && effects->fade.GetCompletion() >= kFullScreenEffectCompletion) {
    SetAlpha(1.0f);
  }
}

// ---------------------------------------------------------------------------
// Scene

void Entity::AttachModel(PXD::CResource* resource) {
  // The old instance goes first, so passing a null resource simply removes it.
  DeleteMetaModelInstance();
  if (resource == nullptr) return;
  if (g_modelServices == nullptr) {
    // Without the metamodel module a mesh's clump is the model itself.
    if (resource->GetTypeID() == kMeshResourceTypeId) AttachModel(static_cast<ZpClump*>(resource->m_pResData));
    return;
  }
  m_pMetaModelInstance = g_modelServices->MakeInstance(*this, *resource);
  // Must come before AttachModelUpdate: it also makes the lighting context that the update hands
  // to the model's atomics.
  CreateSceneObject();
  AttachModelUpdate();
}

void Entity::AttachModel(ZpClump* clump) {
  DeleteMetaModelInstance();
  if (g_modelServices == nullptr) {
    // The bare clump is the model: drawn and walked atomic by atomic.
    m_pClump = clump;
    CreateSceneObject();
    if (m_uiHideCount == 0) {
      AddToScene();
    } else {
      RemoveFromScene();
    }
    MarkForSceneManagerRelink();
    return;
  }
  if (clump != nullptr) m_pMetaModelInstance = g_modelServices->MakeInstance(*this, clump);
  CreateSceneObject();
  AttachModelUpdate();
}

void Entity::AttachModelUpdate() {
  if (m_pMetaModelInstance == nullptr || g_modelServices == nullptr) return;
  ApplyAlpha(false);
  g_modelServices->ResetTints(*m_pMetaModelInstance);
  // Done between the tint reset and the refresh, so that the reset cannot undo these values and
  // the refresh already sees them.
  InitMetaModelVars();
  g_modelServices->Refresh(*m_pMetaModelInstance);
  if (m_uiHideCount == 0) {
    AddToScene();
  } else {
    // Needed even if the entity was never in the scene, because it also tells the new instance
    // that it is not shown.
    RemoveFromScene();
  }
  MarkForSceneManagerRelink();
  ApplyLightingContextToAllParts();
}

void Entity::DeleteMetaModelInstance() {
  if (m_pMetaModelInstance == nullptr) return;
  MetaModelInstance* instance = m_pMetaModelInstance;
  // Cleared before the instance is destroyed, so that calls coming back to the entity during
  // destruction find no model on it.
  m_pMetaModelInstance = nullptr;
  // The instance's end gives the entity's clump back through its client.
  if (g_modelServices != nullptr) g_modelServices->DestroyInstance(instance);
}

bool Entity::TransferModelTo(Entity& target) {
  // Done while this entity still holds the instance, because RemoveFromScene also marks that
  // instance as not shown.
  RemoveFromScene();
  ReleaseSceneObject();
  target.DeleteMetaModelInstance();
  MetaModelInstance* instance = m_pMetaModelInstance;
  target.m_pMetaModelInstance = instance;
  // The model's clumps hang under this entity's frame: the target takes it.
  ZwFrame* frame = m_pFrame;
  // The frames are swapped, not copied, so neither entity is left without one. The target takes
  // over the place where the model stood, and this entity gets the target's former frame.
  m_pFrame = target.m_pFrame;
  target.m_pFrame = frame;
  if (instance != nullptr && g_modelServices != nullptr) g_modelServices->Retarget(*instance, target);
  target.ApplyLightingContextToAllParts();
  // Only forgotten, not destroyed: the instance now belongs to the target.
  m_pMetaModelInstance = nullptr;
  return true;
}

void Entity::ReleaseSceneObject() {
  if (m_pSceneObj == nullptr) return;
  if (auto* scene = SceneManager::GetSingletonPtr()) {
    scene->ReleaseSceneObject(*m_pSceneObj);
  } else {
    // With the scene manager already gone, nobody else can free the object.
    delete m_pSceneObj;
  }
  m_pSceneObj = nullptr;
}

void Entity::CalcWorldBoundingSphere(ZwSphere& out) const {
  if (m_pMetaModelInstance != nullptr && g_modelServices != nullptr) {
    out = g_modelServices->CalcWorldBoundingSphere(*m_pMetaModelInstance);
  } else {
    out = ZwSphere{GetPosition(), 0.0f};
  }
}

void Entity::SetWorldBoundingSphere(const ZwSphere& sphere) {
  if (m_pMetaModelInstance != nullptr && g_modelServices != nullptr)
    g_modelServices->SetWorldBoundingSphere(*m_pMetaModelInstance, sphere);
}

void Entity::CreateSceneObject() {
  // Reached from post-spawn and from each model attachment, so an existing scene object is kept
  // and no second one is made.
  if (!RequiresSceneObject() || m_pSceneObj != nullptr) return;
  SceneManager* scene = SceneManager::GetSingletonPtr();
  if (scene == nullptr) return;
  m_pSceneObj = scene->CreateSceneObject();
  if (m_pSceneObj == nullptr) return;
  m_pSceneObj->m_typeID = RENDER_OBJ_TYPE_ENTITY;
  m_pSceneObj->m_pObjInterface = this;
  // The context stays when the scene object is released, so a scene object made later uses the
  // same one.
  if (m_pLightingContext == nullptr) m_pLightingContext = new (std::nothrow) LightingContext(0);
}

// True when the object was added now or when there is none to add. False when it is already in the
// scene, though its instance is still marked as shown, when there is no scene manager, or when the
// manager does not take it.
bool Entity::AddToScene() {
  if (m_pSceneObj == nullptr) return true;
  if (m_pMetaModelInstance != nullptr && g_modelServices != nullptr)
    g_modelServices->SetShown(*m_pMetaModelInstance, true);
  if (m_pSceneObj->IsInScene()) return false;
  SceneManager* scene = SceneManager::GetSingletonPtr();
  if (scene == nullptr) return false;
  // Brought up to date before insertion, since the entity may have moved while it was out of the
  // scene.
  CalcWorldBoundingSphere(m_pSceneObj->m_worldBoundingSphere);
  if (!scene->AddObjToScene(*m_pSceneObj)) return false;
  if (m_pLightingContext != nullptr) m_pLightingContext->SetSceneObj(m_pSceneObj);
  return true;
}

void Entity::RemoveFromScene() {
  SceneManager* scene = SceneManager::GetSingletonPtr();
  if (m_pSceneObj != nullptr && scene != nullptr && m_pSceneObj->IsInScene()) scene->RemoveObjFromScene(*m_pSceneObj);
  if (m_pMetaModelInstance != nullptr && g_modelServices != nullptr)
    g_modelServices->SetShown(*m_pMetaModelInstance, false);
  // The context lives longer than the stay in the scene, so it must not keep a pointer to an
  // object that may soon be released.
  if (m_pLightingContext != nullptr) m_pLightingContext->SetSceneObj(nullptr);
}

void Entity::ApplyLightingContextToAllParts() {
  OnPerformForAllAtomics(
      [](ZpAtomic* atomic, void* data) -> ZpAtomic* {
        // The record lies at a byte offset inside the engine's atomic. An offset of 0 or less
        // counts as not available; writing there would hit memory that is not the record.
        if (atomic != nullptr && g_TULMAtomicPluginDataOffset > 0) {
          auto* record = reinterpret_cast<TULMAtomicPluginData*>(reinterpret_cast<unsigned char*>(atomic) +
                                                                 g_TULMAtomicPluginDataOffset);
          record->pLightingContext = static_cast<LightingContext*>(data);
        }
        return atomic;
      },
      m_pLightingContext);
}

void Entity::UpdateLighting() {
  if (m_pLightingContext == nullptr) return;
  // Worked out afresh at each drawing from the reference count, so adding or removing a reference
  // needs no further call.
  if (m_uLightingReferences != 0) {
    m_pLightingContext->m_Flags |= LightingContext::kStaticLit;
  } else {
    m_pLightingContext->m_Flags &= ~LightingContext::kStaticLit;
  }
  LightingManager* lighting = LightingManager::GetSingletonPtr();
  if (lighting == nullptr) return;
  Entity* parent = m_pBindParent.Get();
  // A bound entity also passes its parent's context, so the two can be lit in relation to each
  // other; an unbound one passes null.
  lighting->CalcObjectLighting(m_pLightingContext, parent != nullptr ? parent->m_pLightingContext : nullptr);
}

namespace {
struct ShadowFlagChange {
  std::uint16_t flag;
  bool on;
};

ZpAtomic* ChangeShadowFlag(ZpAtomic* atomic, void* data) {
  const auto& change = *static_cast<const ShadowFlagChange*>(data);
  // Atomics without mesh data are passed over.
  if (MeshPluginGeometryData* mesh = MeshPlugin_GetGeometryData(atomic)) {
    if (change.on)
      mesh->uiFlags |= change.flag;
    else
      mesh->uiFlags &= static_cast<std::uint16_t>(~change.flag);
  }
  return atomic;
}
}  // namespace

void Entity::EnableCharShadowRender(int on) {
  ShadowFlagChange change{MESHGEOM_CHARACTER_SHADOW, on != 0};
  OnPerformForAllAtomics(&ChangeShadowFlag, &change);
}

void Entity::EnableEnvShadowRender(int on) {
  ShadowFlagChange change{MESHGEOM_ENVIRONMENT_SHADOW, on != 0};
  OnPerformForAllAtomics(&ChangeShadowFlag, &change);
}

void Entity::AddLightingReference() { ++m_uLightingReferences; }

void Entity::RemoveLightingReference() {
  // A removal without a matching reference is ignored; wrapping below 0 would leave the entity
  // marked as statically lit.
  if (m_uLightingReferences != 0) --m_uLightingReferences;
}

void Entity::MarkForSceneManagerRelink() {
  SceneManager* scene = SceneManager::GetSingletonPtr();
  // The pending flag keeps an entity that moves several times from being queued more than once.
  if (m_pSceneObj != nullptr && scene != nullptr && (m_pSceneObj->m_flags & SceneObj::kRelinkPending) == 0) {
    scene->MarkForRelink(m_pSceneObj);
  }
}

void Entity::GetCollisionPartCInfo(std::uint32_t& layer, std::uint32_t& system) const {
  if ((m_flags & kLargeCollisionPart) != 0) {
    layer = 3;
    system = 14;
  } else {
    layer = 1;
    system = 8;
  }
}

void Entity::OnRender() {
  const bool instanced = m_pMetaModelInstance != nullptr && g_modelServices != nullptr;
  if (!instanced && m_pClump == nullptr) return;
  if (m_disableRenderFlags != 0) {
    // Skipped in the viewports whose bit is set.
    const CameraManager* cameras = CameraManager::GetSingletonPtr();
    const auto* camera = static_cast<const ZwCamera*>(ZwEngineInstance->currentCamera);
    const unsigned int viewport = cameras != nullptr ? cameras->ViewportIDFromCamera(camera) : 0;
    // Bit v stands for viewport v: a mask of 2 skips viewport 1 alone. A camera that belongs to no
    // viewport is reported as 0, so bit 0 covers it too.
    if (viewport < 16 && (m_disableRenderFlags & (1u << viewport)) != 0) return;
  }
  // Left until the entity is known to be drawn, so skipped viewports cost no lighting work.
  UpdateLighting();
  if (instanced) {
    g_modelServices->Render(*m_pMetaModelInstance);
  } else {
    PXD::ClumpHelper::RenderAllAtomics(m_pClump);
  }
}

void Entity::OnPerformForAllAtomics(ZpAtomicCallBack fn, void* data) {
  if (fn == nullptr) return;
  // Makes the same choice as OnRender, so that the atomics changed here are those of the model
  // being drawn: the instance if there is one, else the bare clump.
  if (m_pMetaModelInstance != nullptr && g_modelServices != nullptr) {
    g_modelServices->ForAllAtomics(*m_pMetaModelInstance, fn, data);
  } else if (m_pClump != nullptr) {
    ZpClumpForAllAtomics(m_pClump, fn, data);
  }
}

// ---------------------------------------------------------------------------
// Binding

void Entity::Bind(Entity* parent, const char* parentBone, const char* childBone, std::uint16_t flags) {
  BoneInfo parentInfo;
  BoneInfo childInfo;
  if (parent != nullptr) parent->GetBoneInfo(parentBone, parentInfo);
  GetBoneInfo(childBone, childInfo);
  Bind(parent, parentInfo, childInfo, flags);
}

void Entity::Bind(Entity* parent, BoneInfo parentBone, BoneInfo childBone, std::uint16_t flags) {
  // Flags given here are added to those already set. Passing 0 asks for a full binding and so
  // clears position-only.
  if (flags != 0) {
    m_flags |= flags;
  } else {
    m_flags &= static_cast<std::uint16_t>(~kBindPositionOnly);
  }
  // Only recorded here: the entity does not move until UpdateMatrixFromBinding runs on a tick.
  m_pBindParent = parent;
  m_parentBoneInfo = parentBone;
  m_childBoneInfo = childBone;
}

void Entity::UnBind() {
  m_flags &= static_cast<std::uint16_t>(~kBindPositionOnly);
  m_pBindParent = nullptr;
  m_parentBoneInfo = BoneInfo{};
  m_childBoneInfo = BoneInfo{};
}

void Entity::UpdateMatrixFromBinding() {
  Entity* parent = m_pBindParent.Get();
  if (parent == nullptr) return;
  ZwMatrix rootToBone;
  GetRootToBoneMatrix(m_childBoneInfo, rootToBone);
  ZwMatrix inverse;
  ZwMatrixInvert(&inverse, &rootToBone);
  ZwMatrix worldToBone;
  parent->GetWorldToBoneMatrix(m_parentBoneInfo, worldToBone);
  ZwMatrix m;
  // Places the entity so that its own bone lands on the parent's bone. With offsets only, a child
  // bone 2 above its root and a parent bone at height 10 put the entity at height 8.
  ZwMatrixMultiply(&m, &inverse, &worldToBone);
  if ((m_flags & kBindPositionOnly) != 0) {
    SetPosition(m.pos);
  } else {
    SetMatrixNoScale(m);
  }
  // While bound, the location is read through the parent; copying it keeps a current value for the
  // time after UnBind.
  SetEmitterLocation(parent->GetEmitterLocation());
}

bool Entity::GetBoneInfo(const char*, BoneInfo& out) const {
  // There are no bones at this level, so each lookup gives the root. The result false says that
  // the name was not found, yet `out` can still be used.
  out.m_word = BoneInfo::kRoot;
  return false;
}

bool Entity::GetBoneInfoByHash(std::uint32_t, BoneInfo& out) const {
  out.m_word = BoneInfo::kRoot;
  return false;
}

bool Entity::GetLocalBonePos(ZwV3d& out, BoneInfo) const {
  out = GetPosition();
  return true;
}

bool Entity::GetWorldBonePos(ZwV3d& out, BoneInfo) const {
  out = GetPosition();
  return true;
}

void Entity::GetRootToBoneMatrix(BoneInfo, ZwMatrix& out) const { _zwMatrixSetIdentity(&out); }

// Every bone is the root, which stands at the entity's matrix.
void Entity::GetWorldToBoneMatrix(BoneInfo, ZwMatrix& out) const {
  if (const ZwMatrix* m = GetMatrix()) {
    out = *m;
  } else {
    _zwMatrixSetIdentity(&out);
  }
}

std::uint32_t Entity::GetEmitterLocation() const {
  // Climbs the chain of parents as GetVelocity does, so here too the chain must not form a loop.
  if (Entity* parent = m_pBindParent.Get()) return parent->GetEmitterLocation();
  return m_location;
}

// ---------------------------------------------------------------------------
// Support geometry

void Entity::HandleMissingSupportGeometry(std::uint32_t& lastCheck) {
  const std::uint32_t now = SimNow();
  // The unsigned difference stays right when the clock wraps: a last check 80 ms before the wrap
  // and a time of 40 ms after it give 120, which is over the limit of 100.
  const bool due = lastCheck == LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN || now - lastCheck > kSupportCheckIntervalMs;
  if (!ShouldCheckForMissingSupportGeometry(due)) return;
  bool supported = CheckForSupportGeometry();
  ReactToStateOfSupportGeometry(supported);
  // Success resets the mark, so the next call counts as due at once; a failure stores the time, so
  // the next one is due only after the interval.
  lastCheck = supported ? LAST_SUPPORT_GEO_CHECK_FAILURE_UNKNOWN : now;
}

bool Entity::CheckForSupportGeometry() {
  Havok::HavokManager* physics = Havok::HavokManager::GetSingletonPtr();
  hkWorld* world = physics != nullptr ? physics->mp_World : nullptr;
  // Without a physics world the entity counts as unsupported.
  if (world == nullptr) return false;
  ZwV3d from = GetPosition();
  from.y += kSupportRayRaise;
  ZwV3d velocity;
  GetVelocity(velocity);
  // For a falling entity the ray starts lower by one frame's fall: at -6 units per second and 1/60
  // s that is 0.1, leaving the start 0.15 above the position.
  if (velocity.y < 0.0f) from.y += velocity.y * GetFrameTime();
  const ZwV3d to{from.x, from.y - kSupportRayLength, from.z};
  Havok::FilteredWorldRayCastInput input(from, to, kSupportRayLayerMask, kSupportRayMaterialMask, nullptr, 0);
  input.m_enableShapeCollectionFilter = true;
  hkClosestRayHitCollector collector;
  world->castRay(input, collector);
  return collector.hasHit();
}

// ---------------------------------------------------------------------------
// Sound

std::uint32_t Entity::PlaySound(const guid128_t& id, const Audio::PlaybackOpts* options) {
  if (id.IsClear()) return 0;
  const std::uint32_t handle = Audio::SoundManager::Play(id, options != nullptr ? *options : Audio::PlaybackOpts());
  // The position can only be given once a handle exists; 0 means that nothing was started.
  if (handle != 0) SetSoundLocation(handle);
  return handle;
}

std::uint32_t Entity::PlaySound(const char* name, const Audio::PlaybackOpts* options) {
  if (name == nullptr) return 0;
  // Names go through the hash overload, so a name whose hash is 0 plays nothing.
  return PlaySound(Common::HashString_SDBM(name), options);
}

std::uint32_t Entity::PlaySound(std::uint32_t nameHash, const Audio::PlaybackOpts* options) {
  if (nameHash == 0) return 0;
  const std::uint32_t handle =
      Audio::SoundManager::Play(nameHash, options != nullptr ? *options : Audio::PlaybackOpts());
  if (handle != 0) SetSoundLocation(handle);
  return handle;
}

// Takes the position at the moment of the call; a later move of the entity does not carry the
// sound along by itself.
void Entity::SetSoundLocation(std::uint32_t handle) { Audio::SoundManager::SetPosition(handle, GetPosition()); }

}  // namespace TULM::Framework
