/*
 * Keyframe setters load tracks into interpolators, tick(dt) moves them forward, and the getters
 * turn the current values into a position or rotation. Actors, cameras and effects inherit that
 * track handling from one base. They are obtained and given back through static request and
 * release pairs, and are linked by mpNext. Screen effects stand apart, with scalar and colour
 * tracks only. Each object keeps a pointer to its Sequence, handed over by its init method, so
 * init comes before keys and ticks, and the sequence must outlive the object's use of it.
 */
#pragma once
// The objects a playing sequence creates and drives: actors bound to game
// characters, the scripted camera, visual effects and the screen-effect
// tracks, with the translation and rotation tracks they share. Everything
// that touches the game goes through the cinematic interface.
#include <cstdint>

#include "animation/chr_cntl.h"
#include "cinematics/interpolator.h"
#include "effects/core/vfx_handle.h"
#include "engine/core/vector.h"
#include "foundation/guid.h"
#include "foundation/safe_ptr.h"
#include "framework/core/animated_entity.h"

namespace TULM::Modules {
// An incomplete type is enough here because the class is named only through pointers. Code that
// deletes one or reads its members needs the full definition.
class CustomCameraInfo;
}

namespace TULM::Quorl {

class Sequence;

// There are no virtual functions, so each derived class's tick hides nothing polymorphic and must
// be called on the concrete type. Deleting a derived object through a pointer to this base would
// be undefined behaviour.
class QuorlTransformBase {
 public:
  void initBase(Sequence* sequence);
  // The count is 16 bits in all the key setters, so a larger value wraps silently when converted:
  // 65537 keys would arrive as 1.
  void setTranslationKeys(std::uint16_t n, const Key3d* keys);
  void setRotationKeys(std::uint16_t n, const Key4d* keys);
  void setXTransKeys(std::uint16_t n, const Coeff* keys);
  void setYTransKeys(std::uint16_t n, const Coeff* keys);
  void setZTransKeys(std::uint16_t n, const Coeff* keys);
  void setXRotKeys(std::uint16_t n, const Coeff* keys);
  void setYRotKeys(std::uint16_t n, const Coeff* keys);
  void setZRotKeys(std::uint16_t n, const Coeff* keys);
  void tickTransBase(float dt);
  void tickRotBase(float dt);
  // (x, y, z, 1) of the translation track, through the sequence's relative matrix.
  void getPosition(float (&out)[4]);
  // Euler angles in radians (cameras: separate channels hold degrees).
  void getRotation(float (&out)[3]);
  // Rows 0 to 2 of the rotation (actors and effects: separate channels hold radians).
  void getRotation34(float (&out)[4][4]);

  // Chooses between one interpolator for a whole vector or quaternion and one interpolator per
  // axis fed with Coeff keys. The single flag covers translation and rotation together, and it
  // also decides the unit or form in which the rotation getters must read the channels.
  bool mHaveSeperateChannels = false;
  // The done flags start true, so an object that has been given no keys counts as finished rather
  // than as waiting for a track.
  bool mTransDone = true;
  bool mRotDone = true;
  bool mFOVDone = true;
  Sequence* mpSequence = nullptr;
  // There is no separate X member: the first interpolator of each trio holds either the combined
  // track or the X channel, depending on mHaveSeperateChannels.
  Interpolator mTransInterp, mTransInterpY, mTransInterpZ;
  Interpolator mRotInterp, mRotInterpY, mRotInterpZ;
};

// A move request.
struct TargetPosParams {
  // An array held by value despite its prefix. No field of this struct has a default, so a caller
  // must fill them all or value-initialize the struct.
  float mpTargetPos[4];
  const char* mpMoveAnim;
  float mMoveSpeed;
  int mMoveStartFrame, mMoveBlendDuration, mMoveSourceBehavior, mMoveDestBehavior;
  const char* mpStopAnim;
  float mStopDist, mLerpDuration;
  bool mbMoveCustomTransition, mbStopCustomTransition, mbDoGroundCollision, mbLerpToTarget;
};

class QuorlActor : public QuorlTransformBase {
 public:
  static QuorlActor* requestActor();
  static void releaseActor(QuorlActor* actor);

  bool initActor(const guid128_t& guid, const char* name, Sequence* sequence, float scale, bool flag, bool persist,
                 const float (&reserved)[3]);
  void dispossess();
  void tick(float dt);
  void tickTranslate(float dt);
  void tickRotate(float dt);
  void tickTargetPos(float dt);
  void tickTargetRot(float dt);
  void tickHeadTrack(float dt);
  void tickLipSync(float dt);
  void tickEyeBlink(float dt);
  // The GUID of the entity the actor drives (clear when none).
  guid128_t getActorId() const;
  // Null when no entity is bound, so callers check the result before using it.
  Framework::Animated* getActor() const { return mpAnimated.Get(); }
  void setHeadTrackKeys(std::uint16_t n, const Key3d* keys);
  void setLipSyncKeys(float maxJaw, std::uint16_t n, const Key1d* keys);
  void setEyeBlink(int mode, std::uint16_t n, const Key3d* keys);
  void attachToActor(const guid128_t& target, const char* ownBone, const char* targetBone);
  void detachFromActor();
  void show();
  void hide();
  void setTargetPosition(const TargetPosParams& params);
  void setTargetRotation(const float (&q)[4]);
  void playAnim(const char* name, bool custom, int startFrame, int blend, int source, int destination);

  QuorlActor* mpNext = nullptr;
  // Requests start false and tracks start done, which leaves a fresh actor with nothing pending.
  bool mRestoreActorState = false, mRestoreRandomEyeBlink = false, mSpawnedActorPersist = false,
       mActorFromGame = false, mDoGroundCollision = false, mTransToTarget = false, mRotToTarget = false,
       mLerpToTarget = false, mHeadTrackDone = true, mLipSyncDone = true, mEyeBlinkDone = true, mAnimLooped = false,
       mStopCustomTransition = false, mCullingDisabled = false;
  SafePtr<Framework::Animated> mpAnimated;
  float mTargetPos[4] = {0, 0, 0, 1};
  float mTargetRot[4] = {0, 0, 0, 1};
  // Must be compared with a squared distance: stopping 3 units away is stored as 9, not 3. The
  // default of 1 reads the same either way.
  float mStopDist = 1.0f;  // squared
  float mLerpTime = 0.25f;
  // The arrival animation, copied bounded from the operation ("" for none).
  char mpStopAnim[SequenceFormat::kAnimNameSize] = "";
  int mOriginalAnimState = 0;
  BoneMod_Transform mJawMod{};
  Interpolator mLipSyncInterp, mHeadTrackInterp;
  // Room for exactly two Key3d records, stored inside the actor so that they last as long as it
  // does.
  unsigned char mLerpKeys[2 * SequenceFormat::kKey3dSize] = {};
  float mAnimSpeed = 1.0f, mPrevAnimSpeed = 1.0f;
  float mTurnRate = 3.1415927f;
  int mStartFrame = 0, mBlendDuration = 8, mSourceBehavior = 0, mDestBehavior = 0;
  // Blink keys bypass the interpolators, so the actor keeps its own pointer, count and clock. The
  // keys are not copied, and their memory must stay valid while they play.
  const Key3d* mpEyeBlinkKeys = nullptr;
  int mNumEyeBlinkKeys = 0;
  float mEyeBlinkKeysTime = 0.0f;
  float mMaxJawAngle = 0.0f;
  float mPrevActorScale = 0.0f;

 private:
  bool HasGame() const;
  void CurrentPos(float (&out)[4]);
  void PlaceAt(const float (&p)[4]);
};

class QuorlCamera : public QuorlTransformBase {
 public:
  static constexpr float kDefaultFOV = 0.9499827f;
  static constexpr float kZoomFactor = 8.02998f;

  static QuorlCamera* requestCamera();
  static void releaseCamera(QuorlCamera* camera);

  void initCamera(Sequence* sequence, int id, float lerpOut);
  void stopCamera();
  void tick(float dt);
  int getCameraId() const { return mCameraId; }
  void setFOVKeys(std::uint16_t n, const Key1d* keys);
  // The overloads differ only in key type, so a bare nullptr would be ambiguous and needs a cast.
  void setFOVKeys(std::uint16_t n, const Coeff* keys);

  QuorlCamera* mpNext = nullptr;
  int mCameraId = 0;
  float mLerpOutTime = 0.0f;
  float mFocusDistance = 10.0f;
  Interpolator mFOVInterp;
  // The description this camera pushed (deleted with the camera).
  Modules::CustomCameraInfo* mpInfo = nullptr;

  // What the pushed description reads every frame.
  static inline ZwV3d sIGCPos{0, 0, 0};
  // These statics exist once for the whole program, not once per camera, so a write on behalf of
  // one camera replaces the values of another.
  static inline ZwV3d sIGCRot{0, 0, 0};
  static inline float sIGCFOV = kDefaultFOV;
  static inline float sZoomFactor = kZoomFactor;
  // Unlike the inline statics above, this one needs a definition in exactly one source file.
  static SafePtr<Modules::CustomCameraInfo> spCustomCameraInfo;
};

class QuorlVfx : public QuorlTransformBase {
 public:
  static QuorlVfx* requestVfx();
  static void releaseVfx(QuorlVfx* vfx);

  // The position is a pointer to an array rather than a reference, so null can express that none
  // was given.
  bool initVfx(Sequence* sequence, int id, const guid128_t& guid, const char* name, const float (*position)[3]);
  void tick(float dt);
  int getVfxId() const { return mVfxId; }
  Fulgor::VFXHandle& handle() { return mHandle; }
  void start();
  void stop();
  void kill();
  void attachToActor(const guid128_t& actorGuid, const char* bone, const float (*offset)[3]);
  void attachToScreen();
  void attachToAlert(int slot);
  bool placeOnScreen(float (&out)[4]);
  int getAlertPos(int slot, int flags, float (&out)[4]);
  static void pixel2prim(const float (&p)[4], float (&out)[4]);
  static void prim2screen(const float (&p)[4], float (&out)[4]);

  QuorlVfx* mpNext = nullptr;
  std::int8_t mType = 0;
  Fulgor::VFXHandle mHandle;
  int mVfxId = 0;
  guid128_t mVfxGuid{Common::kClear};
  const char* mpVfxName = nullptr;
  // When set, this points into the same object, so a memberwise copy would still refer to the
  // source's mInitialPos.
  const float (*mpInitialPos)[3] = nullptr;
  guid128_t mActorGuid{Common::kClear};
  const char* mpBoneName = nullptr;
  // Slots count from zero upward, and -1 means that no slot is chosen.
  int mAlertIndex = -1;
  float mAlertPos[4] = {0, 0, 0, 1};
  // The initial position as read from the operation (mpInitialPos points here).
  float mInitialPos[3] = {0, 0, 0};
  float mAttachOffset[4] = {0, 0, 0, 1};
};

class QuorlScreenEffects {
 public:
  void initScreenEffects(Sequence* sequence);
  void tick(float dt);
  void setBlurIntensityKeys(std::uint16_t n, const Key1d* keys);
  void setBlurColorKeys(std::uint16_t n, const Key3d* keys);
  void setBloomIntensityKeys(std::uint16_t n, const Key1d* keys);
  void setBloomColorKeys(std::uint16_t n, const Key3d* keys);
  void setDepthIntensityKeys(std::uint16_t n, const Key1d* keys);
  void setDepthDistanceKeys(std::uint16_t n, const Key1d* keys);
  void setDepthColorKeys(std::uint16_t n, const Key3d* keys);

  // Each flag pairs with the interpolator of the same name below. They start false and mean
  // active, the opposite sense to the done flags of the transform tracks.
  bool mDoBlurIntensityInterp = false, mDoBlurColorInterp = false, mDoBloomIntensityInterp = false,
       mDoBloomColorInterp = false, mDoDepthIntensityInterp = false, mDoDepthDistanceInterp = false,
       mDoDepthColorInterp = false;
  Sequence* mpSequence = nullptr;
  Interpolator mBlurIntensityInterp, mBlurColorInterp, mBloomIntensityInterp, mBloomColorInterp,
      mDepthIntensityInterp, mDepthDistanceInterp, mDepthColorInterp;
};

}  // namespace TULM::Quorl
