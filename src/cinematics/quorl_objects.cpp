// Sequence actors, the scripted camera, effects and screen-effect tracks.
#include "cinematics/quorl_objects.h"

#include <cmath>
#include <cstring>

#include "cinematics/quorl.h"
#include "cinematics/quorl_instance.h"
#include "cinematics/quorl_interface.h"
#include "cinematics/sequence.h"
#include "console/sc.h"
#include "foundation/hash.h"
#include "foundation/math/matrix.h"
#include "foundation/math/quaternion.h"
#include "foundation/math/vector.h"
#include "framework/core/animated_entity.h"
#include "framework/core/camera_manager.h"
#include "framework/core/logic.h"
#include "framework/core/simulation_manager.h"
#include "framework/toolkits/custom_camera.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Quorl {

using Framework::Animated;
using Framework::Base;
using Framework::Entity;

namespace {

// Turns a sequence's key tracks into motion of game entities, the scripted camera, effects and
// screen effects. Actors, camera and effects share a transform base that advances the tracks,
// reads their value and applies the sequence's relative matrix. Each track has a done flag that
// starts true, is cleared when keys are set and returns to true once the last value has been read,
// so a finished track costs nothing and its last value is still applied. Actors and screen effects
// reach the game through the installed interface, which may be null, while the camera publishes
// through shared static values. An actor must be initialised before it is ticked, and dispossessed
// before it is released, because the game holds the address of its jaw modifier.
constexpr float kDegToRad = 0.017453292f;
// Ground rays start a little above the point, so a floor slightly higher than the feet is still
// hit. For a point at height 5 the ray runs from 7 down to -25.
constexpr float kGroundRayUp = 2.0f;
constexpr float kGroundRayDown = 30.0f;

QuorlInterface* Interface() { return QuorlInterface::smpInterface; }

// The possessor an actor hands its entity: a token compared for identity
// and never used as an object.
Base* PossessorToken(const QuorlActor* actor) {
  // Possess and Dispossess must both be given this same address, since it is what identifies the
  // holder.
  return reinterpret_cast<Base*>(const_cast<QuorlActor*>(actor));
}

// The entity of that id unless it is being deleted.
Base* FindLiveBase(const guid128_t& id) {
  Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
  if (sim == nullptr) return nullptr;
  Base* base = sim->FindBase(id);
  if (base == nullptr || base->IsLinked(PXD::iMsgDeleteEntity)) return nullptr;
  return base;
}

bool Relative(const Sequence* s) { return s != nullptr && s->mInstanceRelative; }

// One channel of a transform keyed by separate channels: it takes the keys,
// and its group (translation or rotation) runs again.
void SetSeparateChannel(Interpolator& channel, bool& separate, bool& groupDone, std::uint16_t n, const Coeff* keys) {
  // Setting one axis reopens the whole group, which closes again only when all three axes report
  // their end.
  separate = true;
  groupDone = false;
  channel.setKeys(n, keys);
}

void WriteF32(unsigned char* p, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  // Writes the most significant byte first on any host: 1.0f, bits 0x3F800000, becomes 3F 80 00
  // 00.
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(bits >> (24 - 8 * i));
}

}  // namespace

// ---------------------------------------------------------------------------
// Transform channels

void QuorlTransformBase::initBase(Sequence* sequence) {
  mpSequence = sequence;
  mTransInterp.reset();
  mTransInterpY.reset();
  mTransInterpZ.reset();
  mRotInterp.reset();
  mRotInterpY.reset();
  mRotInterpZ.reset();
  mHaveSeperateChannels = false;
  // With nothing keyed there is nothing to run, so the ticks leave the object where it is until a
  // setter clears a flag.
  mTransDone = mRotDone = mFOVDone = true;
}

void QuorlTransformBase::setTranslationKeys(std::uint16_t n, const Key3d* keys) {
  // One flag covers translation and rotation alike, so the setter called last decides how both
  // groups are read.
  mHaveSeperateChannels = false;
  mTransDone = false;
  mTransInterp.setKeys(n, keys);
}

void QuorlTransformBase::setRotationKeys(std::uint16_t n, const Key4d* keys) {
  mHaveSeperateChannels = false;
  mRotDone = false;
  mRotInterp.setKeys(n, keys);
}

void QuorlTransformBase::setXTransKeys(std::uint16_t n, const Coeff* keys) {
  // The X axis reuses the interpolator of the whole-vector track, so setting either kind of keys
  // replaces the other.
  SetSeparateChannel(mTransInterp, mHaveSeperateChannels, mTransDone, n, keys);
}
void QuorlTransformBase::setYTransKeys(std::uint16_t n, const Coeff* keys) {
  SetSeparateChannel(mTransInterpY, mHaveSeperateChannels, mTransDone, n, keys);
}
void QuorlTransformBase::setZTransKeys(std::uint16_t n, const Coeff* keys) {
  SetSeparateChannel(mTransInterpZ, mHaveSeperateChannels, mTransDone, n, keys);
}
void QuorlTransformBase::setXRotKeys(std::uint16_t n, const Coeff* keys) {
  SetSeparateChannel(mRotInterp, mHaveSeperateChannels, mRotDone, n, keys);
}
void QuorlTransformBase::setYRotKeys(std::uint16_t n, const Coeff* keys) {
  SetSeparateChannel(mRotInterpY, mHaveSeperateChannels, mRotDone, n, keys);
}
void QuorlTransformBase::setZRotKeys(std::uint16_t n, const Coeff* keys) {
  SetSeparateChannel(mRotInterpZ, mHaveSeperateChannels, mRotDone, n, keys);
}

// Y and Z advance only in separate mode; otherwise the first interpolator carries the complete
// vector.
void QuorlTransformBase::tickTransBase(float dt) {
  mTransInterp.tick(dt);
  if (mHaveSeperateChannels) {
    mTransInterpY.tick(dt);
    mTransInterpZ.tick(dt);
  }
}

void QuorlTransformBase::tickRotBase(float dt) {
  mRotInterp.tick(dt);
  if (mHaveSeperateChannels) {
    mRotInterpY.tick(dt);
    mRotInterpZ.tick(dt);
  }
}

void QuorlTransformBase::getPosition(float (&out)[4]) {
  bool done;
  if (mHaveSeperateChannels) {
    // The three results are stored before they are combined, because a short-circuited && would
    // leave later axes unread and their output unset.
    const bool dx = mTransInterp.getValue(out[0]);
    const bool dy = mTransInterpY.getValue(out[1]);
    const bool dz = mTransInterpZ.getValue(out[2]);
    done = dx && dy && dz;
  } else {
    float p[3];
    done = mTransInterp.getValue(p);
    out[0] = p[0];
    out[1] = p[1];
    out[2] = p[2];
  }
  // The w of 1 makes the relative matrix apply its translation row as well as its axes.
  out[3] = 1.0f;
  if (Relative(mpSequence)) vec4flt_mat44fltMultiply44(mpSequence->mRelativeMatrix, out, out);
  // The flag is only ever raised here; lowering it is left to the key setters, so reading a
  // position never restarts a track.
  if (done) mTransDone = true;
}

void QuorlTransformBase::getRotation34(float (&out)[4][4]) {
  bool done;
  if (mHaveSeperateChannels) {
    float x, y, z;
    const bool dx = mRotInterp.getValue(x);
    const bool dy = mRotInterpY.getValue(y);
    const bool dz = mRotInterpZ.getValue(z);
    done = dx && dy && dz;
    // The angles go in as yaw, pitch, roll, which is why Y comes before X.
    mat44flt_EulerAngles34(y, x, z, out);
  } else {
    float q[4];
    done = mRotInterp.getValue(q);
    Quat_ToMatrix34(q, out);
  }
  if (Relative(mpSequence)) mat44flt_MultiplySafe34(out, mpSequence->mRelativeMatrix, out);
  if (done) mRotDone = true;
}

// Gives pitch, yaw and roll in radians, in that order. A matrix is built only when the sequence is
// relative, because the two rotations have to be multiplied; otherwise separate channels pass
// straight through, a key of 90 coming out as about 1.5708.
void QuorlTransformBase::getRotation(float (&out)[3]) {
  bool done;
  float m[4][4];
  mat44flt_Identify44(m);
  bool haveMatrix = false;
  if (mHaveSeperateChannels) {
    float x, y, z;
    const bool dx = mRotInterp.getValue(x);
    const bool dy = mRotInterpY.getValue(y);
    const bool dz = mRotInterpZ.getValue(z);
    done = dx && dy && dz;
    out[0] = x * kDegToRad;
    out[1] = y * kDegToRad;
    out[2] = z * kDegToRad;
    if (Relative(mpSequence)) {
      mat44flt_EulerAngles34(out[1], out[0], out[2], m);
      haveMatrix = true;
    }
  } else {
    float q[4];
    done = mRotInterp.getValue(q);
    if (Relative(mpSequence)) {
      Quat_ToMatrix34(q, m);
      haveMatrix = true;
    } else {
      float yaw, pitch, roll;
      Quat_ExtractEulerAngles(q, &yaw, &pitch, &roll);
      out[0] = pitch;
      out[1] = yaw;
      out[2] = roll;
    }
  }
  if (haveMatrix) {
    // The object's own rotation stands on the left, so it is applied first and the sequence's
    // placement after it.
    mat44flt_MultiplySafe34(m, mpSequence->mRelativeMatrix, m);
    float yaw, pitch, roll;
    mat44flt_ExtractEulerAngles33(m, &yaw, &pitch, &roll);
    // The extraction returns yaw first, so the values are reordered to the pitch, yaw, roll layout
    // callers index by axis.
    out[0] = pitch;
    out[1] = yaw;
    out[2] = roll;
  }
  if (done) mRotDone = true;
}

// ---------------------------------------------------------------------------
// Actors

QuorlActor* QuorlActor::requestActor() { return new QuorlActor(); }
void QuorlActor::releaseActor(QuorlActor* actor) { delete actor; }

// Asked again before each use, because the entity can disappear between ticks while the actor
// object stays.
bool QuorlActor::HasGame() const { return mpAnimated.Get() != nullptr && Interface() != nullptr; }

guid128_t QuorlActor::getActorId() const {
  const Animated* entity = mpAnimated.Get();
  return entity != nullptr ? entity->GetInstanceId() : guid128_t(Common::kClear);
}

// Takes over the live entity with this GUID or, failing that, spawns one. Possession comes last,
// after the old speed and scale have been saved, so a refusal can be undone step by step. On false
// the actor holds no entity and cannot be ticked to any effect.
bool QuorlActor::initActor(const guid128_t& guid, const char* name, Sequence* sequence, float scale, bool,
                           bool persist, const float (&)[3]) {
  initBase(sequence);
  mActorFromGame = true;
  Base* base = FindLiveBase(guid);
  Animated* entity = Framework::_QueryInterface<Animated>(base, Animated::kClassId);
  if (entity == nullptr) {
    Framework::SimManager* sim = Framework::SimManager::GetSingletonPtr();
    Base* spawned = sim != nullptr ? Base::SafeCastToBasePtr(sim->SpawnEntity(guid, false)) : nullptr;
    entity = Framework::_QueryInterface<Animated>(spawned, Animated::kClassId);
    if (entity == nullptr) {
      // Something that cannot act was spawned: it goes again.
      if (spawned != nullptr) PXD::CEventHandler::Delete(spawned);
      return false;
    }
    // Records who owns the entity: dispossess deletes or parks only those spawned here and leaves
    // the game's own alive.
    mActorFromGame = false;
    if (persist) mSpawnedActorPersist = true;
  }
  QuorlInterface* game = Interface();
  if (game == nullptr) return false;
  mpAnimated = entity;
  entity->Enable();
  mRestoreActorState = false;
  mDoGroundCollision = mTransToTarget = mRotToTarget = mLerpToTarget = mAnimLooped = false;
  // These tracks start out finished; their key setters start them.
  mHeadTrackDone = mLipSyncDone = mEyeBlinkDone = true;
  mAnimSpeed = 1.0f;
  // Read before any animation is played, since playAnim overwrites the entity's speed and
  // dispossess has to put the old one back.
  mPrevAnimSpeed = game->getAnimSpeed(entity);
  // Radians per second, half a turn. A step of 1/30 s may therefore turn the actor by about 0.105
  // radians, or 6 degrees.
  mTurnRate = 3.1415927f;
  mBlendDuration = 8;
  // Held as a squared distance, as setTargetPosition stores it.
  mStopDist = 1.0f;
  mLerpTime = 0.25f;
  mpStopAnim[0] = '\0';
  // Zero means the scale was never changed, and the restore is then skipped.
  mPrevActorScale = 0.0f;
  Quat_Set(0, 0, 0, 1, mTargetRot);
  game->registerJawMod(entity, &mJawMod);
  if (scale > 0.0f) {
    mPrevActorScale = game->getActorScale(entity);
    game->setActorScale(entity, scale);
  }
  game->initActor(entity, name);
  if (entity->Possess(PossessorToken(this))) return true;
  // Someone else holds the entity: undo what was done to it, so nothing the
  // game keeps points at this actor once it is released.
  game->unregisterJawMod(entity, &mJawMod);
  if (mPrevActorScale > 0.0f) game->setActorScale(entity, mPrevActorScale);
  if (!mActorFromGame) PXD::CEventHandler::Delete(entity);
  mpAnimated = nullptr;
  return false;
}

// Ends possession and gives the entity back its earlier speed and scale. Calling it with the
// entity already gone does nothing.
void QuorlActor::dispossess() {
  Animated* entity = mpAnimated.Get();
  if (entity == nullptr) return;
  entity->Dispossess(PossessorToken(this));
  QuorlInterface* game = Interface();
  if (game == nullptr) return;
  if (!mActorFromGame) {
    QuorlInstance* instance = mpSequence != nullptr ? mpSequence->Instance() : nullptr;
    // A spawned entity that must outlast the actor is disabled and handed to the sequence's
    // instance; without an instance it is just left disabled. One that need not persist is
    // deleted.
    if (mSpawnedActorPersist && instance != nullptr) {
      entity->Disable();
      instance->RegisterEntity(entity);
    } else if (mSpawnedActorPersist) {
      entity->Disable();
    } else {
      PXD::CEventHandler::Delete(entity);
    }
  }
  game->setAnimSpeed(entity, mPrevAnimSpeed);
  if (mPrevActorScale > 0.0f) game->setActorScale(entity, mPrevActorScale);
  game->deactivateHeadTracking(entity);
  game->unregisterJawMod(entity, &mJawMod);
  game->dispossess(entity);
}

void QuorlActor::CurrentPos(float (&out)[4]) {
  out[0] = out[1] = out[2] = 0.0f;
  out[3] = 1.0f;
  if (HasGame()) Interface()->getActorPos(mpAnimated.Get(), out);
  // Set again because the game's callback is given all four floats and may have written the last
  // one. Without an entity the result is the origin.
  out[3] = 1.0f;
}

void QuorlActor::PlaceAt(const float (&p)[4]) {
  if (!HasGame()) return;
  // The interface takes a pointer to non-const floats, so it is handed a copy and the caller's
  // point stays intact.
  float at[4] = {p[0], p[1], p[2], 1.0f};
  Interface()->setActorPos(mpAnimated.Get(), at);
}

void QuorlActor::tickTranslate(float dt) {
  // Tested before the read: the tick that reaches the last key still places the actor there, and
  // only the following one is skipped.
  if (mTransDone) return;
  tickTransBase(dt);
  float p[4];
  getPosition(p);
  PlaceAt(p);
}

void QuorlActor::tickRotate(float dt) {
  if (mRotDone) return;
  tickRotBase(dt);
  float m[4][4];
  mat44flt_Identify44(m);
  getRotation34(m);
  float p[4];
  CurrentPos(p);
  // setActorMat takes the complete matrix, so the current position is put in the fourth row; with
  // the identity's zeros the actor would be turned at the origin.
  for (int i = 0; i < 4; ++i) m[3][i] = p[i];
  if (HasGame()) Interface()->setActorMat(mpAnimated.Get(), m);
}

void QuorlActor::tickHeadTrack(float dt) {
  if (mHeadTrackDone) return;
  mHeadTrackInterp.tick(dt);
  float p3[3];
  const bool ended = mHeadTrackInterp.getValue(p3);
  float p[4] = {p3[0], p3[1], p3[2], 1.0f};
  if (Relative(mpSequence)) vec4flt_mat44fltMultiply44(mpSequence->mRelativeMatrix, p, p);
  if (HasGame()) Interface()->setHeadTrackingLookAtPos(mpAnimated.Get(), p);
  // The last look-at point is sent before tracking is switched off, so the head finishes on the
  // final key.
  mHeadTrackDone = ended;
  if (ended && HasGame()) Interface()->deactivateHeadTracking(mpAnimated.Get());
}

void QuorlActor::tickLipSync(float dt) {
  if (mLipSyncDone) return;
  mLipSyncInterp.tick(dt);
  float v;
  mLipSyncDone = mLipSyncInterp.getValue(v);
  // The track value is a fraction of the widest opening: 0.5 with a maximum of 0.4 gives a pitch
  // of 0.2. The result lands in the modifier registered with the game, so no further call is
  // needed.
  Quat_BuildFromPitch(v * mMaxJawAngle, mJawMod.rotation);
}

void QuorlActor::tickEyeBlink(float dt) {
  // A paused tick has a zero step and leaves the blink clock alone.
  if (mEyeBlinkDone || !(dt > 0.0f)) return;
  mEyeBlinkKeysTime += dt;
  // Nothing is read from the keys but the time of the last one, which ends the blink; an empty
  // track ends at once.
  if (mpEyeBlinkKeys == nullptr || mNumEyeBlinkKeys <= 0 ||
      mEyeBlinkKeysTime > mpEyeBlinkKeys[mNumEyeBlinkKeys - 1].mTime())
    mEyeBlinkDone = true;
}

void QuorlActor::tick(float dt) {
  // Translation precedes rotation because tickRotate copies the actor's current position into its
  // matrix. Target movement follows the keyed tracks, and the game's own actor tick comes last, so
  // it sees the finished state of both.
  tickTranslate(dt);
  tickRotate(dt);
  tickHeadTrack(dt);
  tickLipSync(dt);
  tickEyeBlink(dt);
  if (mTransToTarget) tickTargetPos(dt);
  if (mRotToTarget) tickTargetRot(dt);
  if (!HasGame()) return;
  Animated* entity = mpAnimated.Get();
  QuorlInterface* game = Interface();
  game->tickActor(entity, dt, mTransDone, mpSequence != nullptr && mpSequence->mIsStart);
  // Keeps the actor on the terrain after everything else has moved it. A ray that hits nothing
  // leaves the height as it is.
  if (mDoGroundCollision && dt > 0.0f) {
    float p[4];
    CurrentPos(p);
    const float from[4] = {p[0], p[1] + kGroundRayUp, p[2], 1.0f};
    const float to[4] = {p[0], p[1] - kGroundRayDown, p[2], 1.0f};
    float hit[4] = {0, 0, 0, 1};
    float normal[4] = {0, 1, 0, 0};
    if (game->castRayWorldTerrain(from, to, hit, normal)) PlaceAt(hit);
  }
  // Fetched afresh, because the calls into the game above may have removed the entity.
  if (Animated* still = mpAnimated.Get()) mAnimLooped = still->IsAnimDone();
}

void QuorlActor::setHeadTrackKeys(std::uint16_t n, const Key3d* keys) {
  if (!HasGame()) return;
  mHeadTrackInterp.setKeys(n, keys);
  mHeadTrackDone = false;
  Interface()->activateHeadTracking(mpAnimated.Get());
}

void QuorlActor::setLipSyncKeys(float maxJaw, std::uint16_t n, const Key1d* keys) {
  if (mpAnimated.Get() == nullptr) return;
  mMaxJawAngle = maxJaw;
  mLipSyncInterp.setKeys(n, keys);
  mLipSyncDone = false;
}

// Accepts only mode 0 with at least one key. The key array is kept by pointer, so it has to stay
// valid until the blink is done.
void QuorlActor::setEyeBlink(int mode, std::uint16_t n, const Key3d* keys) {
  if (mode != 0 || n == 0 || keys == nullptr) return;
  mpEyeBlinkKeys = keys;
  mNumEyeBlinkKeys = n;
  mEyeBlinkKeysTime = 0.0f;
  mEyeBlinkDone = false;
}

void QuorlActor::attachToActor(const guid128_t& target, const char* ownBone, const char* targetBone) {
  Animated* self = mpAnimated.Get();
  Entity* other = Framework::_QueryInterface<Entity>(FindLiveBase(target), Entity::kClassId);
  if (self == nullptr || other == nullptr || ownBone == nullptr || targetBone == nullptr) return;
  Framework::BoneInfo own;
  Framework::BoneInfo theirs;
  // Both bones must be found before anything is bound; a missing one leaves the actor unattached.
  if (!self->GetBoneInfoByHash(Common::HashString_SDBM(ownBone), own)) return;
  if (!other->GetBoneInfoByHash(Common::HashString_SDBM(targetBone), theirs)) return;
  self->Bind(other, theirs, own, 0);
}

void QuorlActor::detachFromActor() {
  if (Animated* entity = mpAnimated.Get()) entity->UnBind();
}

void QuorlActor::show() {
  if (Animated* entity = mpAnimated.Get()) entity->ShowModel();
}

void QuorlActor::hide() {
  if (Animated* entity = mpAnimated.Get()) entity->HideModel();
}

void QuorlActor::setTargetPosition(const TargetPosParams& params) {
  mDoGroundCollision = params.mbDoGroundCollision;
  mLerpToTarget = params.mbLerpToTarget;
  mStopCustomTransition = params.mbStopCustomTransition;
  // Squared so that arrival can be tested without a square root: a distance of 3 is stored as 9
  // and compared with dx * dx + dz * dz.
  mStopDist = params.mStopDist * params.mStopDist;
  mLerpTime = params.mLerpDuration;
  CopyBoundedText(mpStopAnim, sizeof mpStopAnim, params.mpStopAnim, SequenceFormat::kAnimNameSize);
  for (int i = 0; i < 4; ++i) mTargetPos[i] = params.mpTargetPos[i];
  // The target is converted to world space once, here, so the ticks can compare it directly with
  // the entity's position.
  if (Relative(mpSequence)) vec4flt_mat44fltMultiply44(mpSequence->mRelativeMatrix, mTargetPos, mTargetPos);
  if (HasGame()) {
    float p[4];
    CurrentPos(p);
    const float dx = mTargetPos[0] - p[0];
    const float dz = mTargetPos[2] - p[2];
    // An actor already within the stop distance gets no move animation; the next tick simply
    // treats it as arrived.
    if (dx * dx + dz * dz > mStopDist)
      playAnim(params.mpMoveAnim, params.mbMoveCustomTransition, params.mMoveStartFrame, params.mMoveBlendDuration,
               params.mMoveSourceBehavior, params.mMoveDestBehavior);
  }
  // Must stay after playAnim, which clears this flag and would cancel the movement it was started
  // for.
  mTransToTarget = true;
}

// Either finishes the movement or turns the actor towards the target. It does not move the actor
// while under way; it only sets the facing, from which the game's own movement has to carry it
// closer.
void QuorlActor::tickTargetPos(float) {
  float p[4];
  CurrentPos(p);
  const float dx = mTargetPos[0] - p[0];
  const float dz = mTargetPos[2] - p[2];
  // Only horizontal distance counts, so a difference in height cannot prevent arrival. With a
  // stored 1, offsets of 0.6 and 0.7 give 0.85 and count as arrived.
  if (dx * dx + dz * dz < mStopDist) {
    mTransToTarget = false;
    if (mpStopAnim[0] != '\0') {
      // playAnim passes this speed to the game, so it is reset first and the stop animation runs
      // at normal rate.
      mAnimSpeed = 1.0f;
      playAnim(mpStopAnim, mStopCustomTransition, mStartFrame, mBlendDuration, mSourceBehavior, mDestBehavior);
    }
    // Without the lerp the actor stays where it stopped, which may be up to the stop distance
    // short of the target.
    if (!mLerpToTarget) return;
    float point[4] = {mTargetPos[0], mTargetPos[1], mTargetPos[2], 1.0f};
    if (HasGame()) {
      const float from[4] = {point[0], point[1] + kGroundRayUp, point[2], 1.0f};
      const float to[4] = {point[0], point[1] - kGroundRayDown, point[2], 1.0f};
      float hit[4] = {0, 0, 0, 1};
      float normal[4] = {0, 1, 0, 0};
      // The end point moves to the ground below or just above the target; without a hit the given
      // height is used.
      if (Interface()->castRayWorldTerrain(from, to, hit, normal)) {
        point[0] = hit[0];
        point[1] = hit[1];
        point[2] = hit[2];
      }
    }
    // A positive time turns the remaining gap into a short translation track that tickTranslate
    // plays from the next tick on; zero or less jumps to the point at once.
    if (mLerpTime > 0.0f) {
      float a[4] = {p[0], p[1], p[2], 1.0f};
      float b[4] = {point[0], point[1], point[2], 1.0f};
      if (Relative(mpSequence)) {
        // The track's keys are in sequence space.
        float inverse[4][4];
        // getPosition will multiply by the relative matrix again, so both world points are first
        // taken back through its inverse.
        mat44flt_Invert44(mpSequence->mRelativeMatrix, inverse);
        vec4flt_mat44fltMultiply44(inverse, a, a);
        vec4flt_mat44fltMultiply44(inverse, b, b);
      }
      // Each key is a time followed by x, y and z. A lerp of 0.25 s from (1, 0, 0) to (2, 0, 0)
      // becomes {0, 1, 0, 0} and {0.25, 2, 0, 0}.
      const float keys[2][4] = {{0.0f, a[0], a[1], a[2]}, {mLerpTime, b[0], b[1], b[2]}};
      for (int k = 0; k < 2; ++k) {
        for (int i = 0; i < 4; ++i) WriteF32(mLerpKeys + k * SequenceFormat::kKey3dSize + 4 * i, keys[k][i]);
      }
      setTranslationKeys(2, reinterpret_cast<const Key3d*>(mLerpKeys));
    } else {
      PlaceAt(point);
    }
    return;
  }
  float dir[4] = {mTargetPos[0] - p[0], mTargetPos[1] - p[1], mTargetPos[2] - p[2], 0.0f};
  // An actor bound to the ground must not lean towards a higher or lower target, so only its
  // heading is kept.
  if (mDoGroundCollision) dir[1] = 0.0f;
  // No length means no direction to face, and the present target rotation stands.
  if (vec4flt_NormalizeReturnLength3(dir, dir) <= 0.0f) return;
  const float up[4] = {0.0f, 1.0f, 0.0f, 0.0f};
  float right[4];
  vec4flt_CrossProduct3(up, dir, right);
  // A direction straight up or down is parallel to the up vector and yields no right axis, so the
  // facing is left unchanged.
  if (vec4flt_NormalizeReturnLength3(right, right) <= 0.0f) return;
  float upAxis[4];
  vec4flt_CrossProduct3(dir, right, upAxis);
  float m[4][4];
  mat44flt_Identify44(m);
  // The rows are the right, up and forward axes. For a direction of (0, 0, 1) they come out as (1,
  // 0, 0), (0, 1, 0) and (0, 0, 1), the identity.
  for (int i = 0; i < 3; ++i) {
    m[0][i] = right[i];
    m[1][i] = upAxis[i];
    m[2][i] = dir[i];
  }
  float q[4];
  Quat_BuildFromMatrix44(m, q);
  setTargetRotation(q);
}

void QuorlActor::setTargetRotation(const float (&q)[4]) {
  // Normalised because the later matrix conversion and slerp expect a unit quaternion.
  vec4flt_Normalize4(q, mTargetRot);
  mRotToTarget = true;
}

// Turns the entity towards the target rotation by at most the turn rate times the step, starting
// from the matrix the game reports, so changes made elsewhere are taken into account.
void QuorlActor::tickTargetRot(float dt) {
  const float step = dt * mTurnRate;
  // A zero step or missing entity keeps the turn pending instead of ending it.
  if (!(step > 0.0f) || !HasGame()) return;
  float current[4][4];
  mat44flt_Identify44(current);
  Interface()->getActorMat(mpAnimated.Get(), current);
  float target[4][4];
  mat44flt_Identify44(target);
  Quat_ToMatrix34(mTargetRot, target);
  // The facing (0, 0, 1) through each rotation is its third row.
  float dot = current[2][0] * target[2][0] + current[2][1] * target[2][1] + current[2][2] * target[2][2];
  // Rounding can push the dot product of two unit vectors just past 1, where acos returns NaN.
  dot = dot < -1.0f ? -1.0f : (dot > 1.0f ? 1.0f : dot);
  const float angle = std::acos(dot);
  float q[4];
  // The last step takes the target itself, so no error is left over. The other branch has an angle
  // greater than a positive step, so its division is never by zero; an angle of 1.0 with a step of
  // 0.1 slerps a tenth of the way.
  if (angle <= step) {
    for (int i = 0; i < 4; ++i) q[i] = mTargetRot[i];
    mRotToTarget = false;
  } else {
    float from[4];
    Quat_BuildFromMatrix44(current, from);
    Quat_Slerp(step / angle, from, mTargetRot, q);
  }
  float m[4][4];
  mat44flt_Identify44(m);
  Quat_ToMatrix34(q, m);
  float p[4];
  CurrentPos(p);
  for (int i = 0; i < 4; ++i) m[3][i] = p[i];
  Interface()->setActorMat(mpAnimated.Get(), m);
}

// Starting an animation cancels a movement towards a target, and does so before the checks, even
// for an empty or unknown name. Callers that want to keep moving must set mTransToTarget
// afterwards.
void QuorlActor::playAnim(const char* name, bool custom, int startFrame, int blend, int source, int destination) {
  mTransToTarget = false;
  mAnimLooped = false;
  if (!HasGame() || name == nullptr || name[0] == '\0') return;
  Animated* entity = mpAnimated.Get();
  QuorlInterface* game = Interface();
  // The game can veto the change by no longer regarding the entity as possessed.
  if (!game->isPossessed(entity)) return;
  game->setAnimSpeed(entity, mAnimSpeed);
  int id = -1;
  if (!entity->StateIdFromName(name, id)) {
    Quorl::ReportChannel().Print("Quorl: actor 0x%08X has no animation \"%s\"\n", entity->GetInstanceId().m_data[0],
                                 name);
    return;
  }
  Quorl::ReportChannel().Print("Quorl: actor 0x%08X plays \"%s\"\n", entity->GetInstanceId().m_data[0], name);
  // Start frame, blend and the two behaviours matter only for a custom transition; the plain call
  // ignores them.
  if (custom) {
    entity->SetAnimationDynamic(id, startFrame, blend, source, destination);
  } else {
    entity->SetAnimation(id, true, false);
  }
}

// ---------------------------------------------------------------------------
// Camera

SafePtr<Modules::CustomCameraInfo> QuorlCamera::spCustomCameraInfo;

QuorlCamera* QuorlCamera::requestCamera() { return new QuorlCamera(); }

void QuorlCamera::releaseCamera(QuorlCamera* camera) {
  if (camera == nullptr) return;
  if (camera->mpInfo != nullptr) {
    // The shared pointer may already name a newer camera's info, so it is cleared only if it is
    // this one's.
    if (spCustomCameraInfo.Get() == camera->mpInfo) spCustomCameraInfo = nullptr;
    delete camera->mpInfo;
    camera->mpInfo = nullptr;
  }
  delete camera;
}

// Creates the camera info, points it at the shared position, rotation and field-of-view values and
// pushes it. From then on tick only has to write those statics, which also means that all cameras
// write to the same ones.
void QuorlCamera::initCamera(Sequence* sequence, int id, float lerpOut) {
  mpInfo = new Modules::CustomCameraInfo();
  spCustomCameraInfo = mpInfo;
  initBase(sequence);
  mCameraId = id;
  mLerpOutTime = lerpOut;
  mFocusDistance = 10.0f;
  mFOVInterp.reset();
  // Holds until a field-of-view track writes its first value.
  sIGCFOV = kDefaultFOV;
  if (mpInfo == nullptr) return;
  mpInfo->m_pvPos = &sIGCPos;
  mpInfo->m_pvRot = &sIGCRot;
  mpInfo->m_pfFOV = &sIGCFOV;
  if (auto* cameras = Framework::CameraManager::GetSingletonPtr())
    cameras->PushCameraInfo(0, mpInfo, 0.0f, Framework::CAMERA_INTERP_LINEAR, false);
}

void QuorlCamera::stopCamera() {
  if (mpInfo == nullptr) return;
  // The links to the shared values are cut before the pop. The info itself stays allocated until
  // releaseCamera, so this has to be called first.
  mpInfo->m_pvPos = nullptr;
  mpInfo->m_pvRot = nullptr;
  mpInfo->m_pfFOV = nullptr;
  if (auto* cameras = Framework::CameraManager::GetSingletonPtr())
    cameras->PopCameraInfo(0, mpInfo, 0.0f, Framework::CAMERA_INTERP_NONE, true);
}

void QuorlCamera::tick(float dt) {
  if (!mTransDone) {
    tickTransBase(dt);
    float p[4];
    getPosition(p);
    sIGCPos = ZwV3d{p[0], p[1], p[2]};
  }
  if (!mRotDone) {
    tickRotBase(dt);
    float r[3];
    getRotation(r);
    // The angles arrive as pitch, yaw and roll; a, b and c below follow that order.
    const float sa = std::sin(r[0]), ca = std::cos(r[0]);
    const float sb = std::sin(r[1]), cb = std::cos(r[1]);
    const float sc = std::sin(r[2]), cc = std::cos(r[2]);
    float m[4][4] = {{cb * cc, cb * sc, -sb, 0.0f},
                     {sb * sa * cc - ca * sc, sb * sa * sc + ca * cc, cb * sa, 0.0f},
                     {sb * ca * cc + sa * sc, sb * ca * sc - sa * cc, cb * ca, 0.0f},
                     {0.0f, 0.0f, 0.0f, 1.0f}};
    // Half a turn about Y on the left: the camera looks down its -Z.
    for (int i = 0; i < 3; ++i) {
      // Negating the first and third rows is that half turn. An unrotated camera gets the rows
      // (-1, 0, 0), (0, 1, 0) and (0, 0, -1).
      m[0][i] = -m[0][i];
      m[2][i] = -m[2][i];
    }
    float yaw, pitch, roll;
    mat44flt_ExtractEulerAngles33(m, &yaw, &pitch, &roll);
    sIGCRot = ZwV3d{pitch, yaw, roll};
  }
  if (!mFOVDone) {
    mFOVInterp.tick(dt);
    float v;
    mFOVDone = mFOVInterp.getValue(v);
    // Added to the raw track value before conversion, so the adjustment is in whatever unit the
    // track uses.
    if (SCGetAspectRatio() == SC_ASPECT_RATIO_16x9) v += sZoomFactor;
    if (mFOVInterp.mKeyType == Interpolator::kCoeff || mFOVInterp.mKeyType == Interpolator::kKey4d) {
      // For these key types a larger value means a narrower view: 35 gives 2 * atan(0.6665 /
      // 1.378), about 0.90 radians. Zero would divide by zero and gets a fixed angle of 60 degrees
      // instead.
      sIGCFOV = v == 0.0f ? 1.0471976f : 2.0f * std::atan(0.6665f / (0.03937f * v));
    } else {
      // Other keys are plain degrees, so 60 becomes about 1.047 radians.
      sIGCFOV = v * kDegToRad;
    }
  }
}

// The overload picked here decides the unit: tick reads Key1d values as degrees and Coeff values
// through the lens formula.
void QuorlCamera::setFOVKeys(std::uint16_t n, const Key1d* keys) {
  mFOVInterp.setKeys(n, keys);
  mFOVDone = false;
}

void QuorlCamera::setFOVKeys(std::uint16_t n, const Coeff* keys) {
  mFOVInterp.setKeys(n, keys);
  mFOVDone = false;
}

// ---------------------------------------------------------------------------
// Effects

QuorlVfx* QuorlVfx::requestVfx() { return new QuorlVfx(); }
void QuorlVfx::releaseVfx(QuorlVfx* vfx) { delete vfx; }

bool QuorlVfx::initVfx(Sequence* sequence, int id, const guid128_t& guid, const char* name,
                       const float (*position)[3]) {
  initBase(sequence);
  mVfxId = id;
  mType = 0;
  mVfxGuid = guid;
  // Only the pointer is kept, so the name must outlive the effect object.
  mpVfxName = name;
  mpInitialPos = nullptr;
  if (position != nullptr) {
    for (int i = 0; i < 3; ++i) mInitialPos[i] = (*position)[i];
    // The position is copied and the pointer aims at the copy, so the caller's array may go away.
    // A null pointer stands for no position given.
    mpInitialPos = &mInitialPos;
  }
  mActorGuid.Clear();
  mpBoneName = nullptr;
  mAlertIndex = -1;
  Quat_Set(0, 0, 0, 1, mAlertPos);
  return true;
}

// Creates the effect unless it has no name or the handle already holds one. The starting point is
// the first value of the translation track if there is one, else the initial position, else the
// origin.
void QuorlVfx::start() {
  if (mpVfxName == nullptr || mpVfxName[0] == '\0' || !mHandle.IsEmpty()) return;
  float p[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  if (mTransInterp.mNumKeys != 0) {
    mTransDone = false;
    // A zero step lets the track be read at its beginning without using up any time.
    tickTransBase(0.0f);
    getPosition(p);
  } else if (mpInitialPos != nullptr) {
    for (int i = 0; i < 3; ++i) p[i] = (*mpInitialPos)[i];
    // Needed only on this branch, since getPosition has already applied the relative matrix.
    if (Relative(mpSequence)) vec4flt_mat44fltMultiply44(mpSequence->mRelativeMatrix, p, p);
  }
  float m[4][4];
  mat44flt_Identify44(m);
  for (int i = 0; i < 3; ++i) m[3][i] = p[i];
  mHandle = Fulgor::Create_ByGuid(Fulgor::VFXGUID(mVfxGuid), m, 0, 0, Fulgor::kSFXOwnerID_None);
}

void QuorlVfx::stop() { mHandle.Stop(); }
void QuorlVfx::kill() { mHandle.Kill(); }

void QuorlVfx::tick(float dt) {
  float m[4][4];
  mHandle.GetMatrix(m);
  bool applied = false;
  if (!mTransDone) {
    // The tracks advance even while the handle is empty, which keeps them in time with the
    // sequence; only the use of the result depends on the effect.
    tickTransBase(dt);
    if (!mHandle.IsEmpty()) {
      float p[4];
      getPosition(p);
      for (int i = 0; i < 4; ++i) m[3][i] = p[i];
      applied = true;
    }
  }
  if (!mRotDone) {
    tickRotBase(dt);
    if (!mHandle.IsEmpty()) {
      getRotation34(m);
      applied = true;
    }
  }
  // Written back only when a track changed it, so a still or attached effect keeps the matrix it
  // has.
  if (applied) mHandle.SetMatrix(m);
}

void QuorlVfx::attachToActor(const guid128_t& actorGuid, const char* bone, const float (*offset)[3]) {
  if (mpVfxName == nullptr || mpVfxName[0] == '\0' || !mHandle.IsEmpty()) return;
  // Remembered before the entity is looked up, so the wanted actor and bone are on record even
  // when the attachment fails.
  mActorGuid = actorGuid;
  mpBoneName = bone;
  Entity* entity = Framework::_QueryInterface<Entity>(FindLiveBase(actorGuid), Entity::kClassId);
  if (entity == nullptr || bone == nullptr) return;
  Framework::BoneInfo info;
  entity->GetBoneInfoByHash(Common::HashString_SDBM(bone), info);
  for (int i = 0; i < 3; ++i) mAttachOffset[i] = offset != nullptr ? (*offset)[i] : 0.0f;
  mAttachOffset[3] = 1.0f;
  // The low 30 bits are the index and the top bit marks a locator: 0x80000005 is locator 5. The
  // offset is passed by the address of a member, not of a local.
  Fulgor::VFXParentToBone parent(entity, static_cast<int>(info.m_word & 0x3FFFFFFF), &mAttachOffset);
  if ((info.m_word & 0x80000000u) != 0) parent.type = Fulgor::VFXParent::TYPE_LOCATOR;
  float m[4][4];
  mat44flt_Identify44(m);
  mHandle = Fulgor::Create_ByGuid(Fulgor::VFXGUID(mVfxGuid), m, entity->GetEmitterLocation(), 0, parent);
  // The type changes only if an effect was really created.
  if (!mHandle.IsEmpty()) mType = 1;
}

void QuorlVfx::attachToScreen() {
  // The initial position doubles as the pixel position here, so there is nothing to place without
  // it.
  if (mpInitialPos == nullptr) return;
  float p[4];
  if (placeOnScreen(p)) mType = 2;
}

void QuorlVfx::attachToAlert(int slot) {
  float p[4];
  if (getAlertPos(slot, 0, p) == -1) return;
  mAlertIndex = slot;
  for (int i = 0; i < 4; ++i) mAlertPos[i] = p[i];
  mType = 3;
}

bool QuorlVfx::placeOnScreen(float (&out)[4]) {
  if (mpVfxName == nullptr || mpVfxName[0] == '\0') return false;
  const float pixel[4] = {mInitialPos[0], mInitialPos[1], mInitialPos[2], 1.0f};
  float prim[4];
  pixel2prim(pixel, prim);
  prim2screen(prim, out);
  return true;
}

int QuorlVfx::getAlertPos(int, int, float (&)[4]) { return -1; }

void QuorlVfx::pixel2prim(const float (&p)[4], float (&out)[4]) {
  // Coordinates outside 512 x 448 are pulled to the edge and then scaled to 0..1: (256, 112)
  // becomes (0.5, 0.25).
  const float x = p[0] < 0.0f ? 0.0f : (p[0] > 512.0f ? 512.0f : p[0]);
  const float y = p[1] < 0.0f ? 0.0f : (p[1] > 448.0f ? 448.0f : p[1]);
  out[0] = x / 512.0f;
  out[1] = y / 448.0f;
  out[2] = 0.0f;
  out[3] = 1.0f;
}

void QuorlVfx::prim2screen(const float (&p)[4], float (&out)[4]) {
  // Maps 0..1 to 1..-1, reversing both axes: (0.5, 0.25) becomes (0, 0.5), and pixel (0, 0) ends
  // at (1, 1).
  out[0] = 1.0f - 2.0f * p[0];
  out[1] = 1.0f - 2.0f * p[1];
  out[2] = p[2];
  out[3] = 1.0f;
}

// ---------------------------------------------------------------------------
// Screen effects

void QuorlScreenEffects::initScreenEffects(Sequence* sequence) {
  mpSequence = sequence;
  // Every track is emptied, so keys of an earlier sequence cannot play on in this one.
  for (Interpolator* i : {&mBlurIntensityInterp, &mBlurColorInterp, &mBloomIntensityInterp, &mBloomColorInterp,
                          &mDepthIntensityInterp, &mDepthDistanceInterp, &mDepthColorInterp})
    i->reset();
  mDoBlurIntensityInterp = mDoBlurColorInterp = mDoBloomIntensityInterp = mDoBloomColorInterp =
      mDoDepthIntensityInterp = mDoDepthDistanceInterp = mDoDepthColorInterp = false;
}

void QuorlScreenEffects::setBlurIntensityKeys(std::uint16_t n, const Key1d* keys) {
  mBlurIntensityInterp.setKeys(n, keys);
  // The flag starts the track, and tick clears it at the end. All the setters below work in this
  // way.
  mDoBlurIntensityInterp = true;
}
void QuorlScreenEffects::setBlurColorKeys(std::uint16_t n, const Key3d* keys) {
  mBlurColorInterp.setKeys(n, keys);
  mDoBlurColorInterp = true;
}
void QuorlScreenEffects::setBloomIntensityKeys(std::uint16_t n, const Key1d* keys) {
  mBloomIntensityInterp.setKeys(n, keys);
  mDoBloomIntensityInterp = true;
}
void QuorlScreenEffects::setBloomColorKeys(std::uint16_t n, const Key3d* keys) {
  mBloomColorInterp.setKeys(n, keys);
  mDoBloomColorInterp = true;
}
void QuorlScreenEffects::setDepthIntensityKeys(std::uint16_t n, const Key1d* keys) {
  mDepthIntensityInterp.setKeys(n, keys);
  mDoDepthIntensityInterp = true;
}
void QuorlScreenEffects::setDepthDistanceKeys(std::uint16_t n, const Key1d* keys) {
  mDepthDistanceInterp.setKeys(n, keys);
  mDoDepthDistanceInterp = true;
}
void QuorlScreenEffects::setDepthColorKeys(std::uint16_t n, const Key3d* keys) {
  mDepthColorInterp.setKeys(n, keys);
  mDoDepthColorInterp = true;
}

// Advances each running track and passes its value to the game. Without an interface the tracks
// still run and finish, and only the sending is left out.
void QuorlScreenEffects::tick(float dt) {
  QuorlInterface* game = Interface();
  auto scalar = [&](bool& flag, Interpolator& track, void (QuorlInterface::*set)(float)) {
    if (!flag) return;
    track.tick(dt);
    float v;
    // getValue returns true at the end of the track. The value is still sent on that tick, so the
    // game keeps the final key's value afterwards.
    flag = !track.getValue(v);
    if (game != nullptr) (game->*set)(v);
  };
  auto colour = [&](bool& flag, Interpolator& track, void (QuorlInterface::*set)(float, float, float)) {
    if (!flag) return;
    track.tick(dt);
    float c[3];
    flag = !track.getValue(c);
    if (game != nullptr) (game->*set)(c[0], c[1], c[2]);
  };
  scalar(mDoBlurIntensityInterp, mBlurIntensityInterp, &QuorlInterface::blurSetIntensity);
  colour(mDoBlurColorInterp, mBlurColorInterp, &QuorlInterface::blurSetColor);
  scalar(mDoBloomIntensityInterp, mBloomIntensityInterp, &QuorlInterface::bloomSetIntensity);
  colour(mDoBloomColorInterp, mBloomColorInterp, &QuorlInterface::bloomSetColor);
  scalar(mDoDepthIntensityInterp, mDepthIntensityInterp, &QuorlInterface::depthSetIntensity);
  scalar(mDoDepthDistanceInterp, mDepthDistanceInterp, &QuorlInterface::depthSetDistance);
  colour(mDoDepthColorInterp, mDepthColorInterp, &QuorlInterface::depthSetColor);
}

}  // namespace TULM::Quorl
