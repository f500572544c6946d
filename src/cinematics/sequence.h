#pragma once
// One playing sequence binary: walks its operations against the clock, owns
// the actors, cameras and effects the operations create and ticks them.
#include <cstdint>

#include "cinematics/quorl_objects.h"
#include "cinematics/sequence_format.h"
#include "foundation/safe_ptr.h"

namespace TULM::Quorl {

class QuorlInstance;

// A start request; copied by value into the player's queue.
struct SequenceParams {
  SequenceParams();

  float mInstanceMatrix[4][4];
  bool mNonSequenceActorsActive = false;
  bool mDelayTilSimulate = false;
  bool mInstanceRelative = false;
  int mSequenceId = -1;
  SequenceBin* mpSequenceBin = nullptr;  // null: looked up by mSequenceId
  QuorlInstance* mpTI = nullptr;
  float mStartDelta = 0.0f;  // seconds to skip ahead right after starting
};

class Sequence {
 public:
  using OpFunc = void (Sequence::*)();
  struct SQuorlOpCodeFuncEntry {
    std::uint32_t mOpCode;
    OpFunc mpFunc;
  };
  static const SQuorlOpCodeFuncEntry scOpCodeFuncs[41];

  Sequence() { initialize(); }
  ~Sequence() = default;
  Sequence(const Sequence&) = delete;
  Sequence& operator=(const Sequence&) = delete;

  void initialize();
  void start(const SequenceParams& params, SequenceBin* bin);
  void tick(float dt);
  void tickObjects(float dt);
  void stop(bool interrupted, float time);
  bool interruptRequest();

  QuorlActor* getSequenceActor(const guid128_t& guid) const;
  QuorlCamera* getSequenceCamera(int id) const;
  QuorlVfx* getSequenceVfx(int id) const;
  void baseTransformSpline(QuorlTransformBase* object, const unsigned char* block);
  QuorlInstance* Instance() const;

  // Operation handlers (the current operation is mpOperation).
  void actorCreate();
  void actorTranslate();
  void actorRotate();
  void actorSetTargetPosition();
  void actorSetTargetRotation();
  void actorPlayAnim();
  void actorTransformSampled();
  void actorTransformSpline();
  void actorHeadTrack();
  void actorLipSync();
  void actorEyeBlink();
  void actorAttach();
  void actorShowHide();
  void actorEvent();
  void cameraCreate();
  void cameraTransformSampled();
  void cameraFOVSampled();
  void cameraTransformSpline();
  void cameraFOVSpline();
  void scriptExecute() {}
  void scriptExecuteText() {}
  void scriptEvent();
  void noInterrupt();
  void letterBox();
  void screenFade();
  void screenBlur();
  void screenBloom();
  void screenDepth();
  void vfxCreate();
  void vfxTransformSampled();
  void vfxOnOff();
  void vfxAttachToActor();
  void vfxTransformSpline();
  void vfxAttachToScreen();
  void vfxAttachToAlert();
  void audioPlaySeq() {}
  void audioPrimeStream() {}
  void audioPlayStream() {}
  void timeGradient() {}
  void fadeAlpha() {}
  void voidCallback();

  float mRelativeMatrix[4][4];
  bool mRunning = false;
  bool mNonSequenceActorsActive = true;
  bool mInstanceRelative = false;
  bool mIsIGC = false;
  bool mNoInterrupt = false;
  bool mIsStart = false;
  SequenceBin* mpSeqBin = nullptr;
  const Operation* mpOperation = nullptr;
  float mfSequenceTime = 0.0f;
  float mfWaitDeltaTime = 0.0f;
  int mActorCount = 0;
  QuorlActor* mpActorList = nullptr;
  int mCameraCount = 0;
  QuorlCamera* mpCameraList = nullptr;
  int mVfxCount = 0;
  QuorlVfx* mpVfxList = nullptr;
  QuorlScreenEffects mScreenEffects;
  SafePtr<QuorlInstance> mpTI;

 private:
  // The sampled transform block at `block` handed to the object.
  static void SampledTo(QuorlTransformBase* object, const unsigned char* block);
};

}  // namespace TULM::Quorl
