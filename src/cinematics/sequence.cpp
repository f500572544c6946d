// One playing sequence: the operation walk, its waits, the operation
// handlers and the release of what the sequence made when it stops.
#include "cinematics/sequence.h"

#include "cinematics/quorl.h"
#include "cinematics/quorl_instance.h"
#include "cinematics/quorl_interface.h"
#include "console/sc.h"
#include "foundation/math/matrix.h"
#include "foundation/math/quaternion.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Quorl {

namespace F = SequenceFormat;

namespace {

// The pointer is read afresh on each call and can be null, so callers test it. start() and stop()
// fetch it again after calls into the game instead of keeping an old copy.
QuorlInterface* Interface() { return QuorlInterface::smpInterface; }

// A count of 65536 would narrow to 0 here, so the limit in the payload checks and this 16-bit
// width have to change together.
std::uint16_t Count(const Operation* op, std::uint32_t at) {
  // Counts are checked against 65535 when the binary is registered.
  return static_cast<std::uint16_t>(op->U32(at));
}

template <typename K>
const K* KeysAt(const Operation* op, std::uint32_t at) {
  // Nothing is copied: the result points into the loaded binary, so it is valid only while that
  // binary stays in memory.
  return reinterpret_cast<const K*>(op->At(at));
}

}  // namespace

SequenceParams::SequenceParams() { mat44flt_Identify44(mInstanceMatrix); }

QuorlInstance* Sequence::Instance() const { return mpTI.Get(); }

// tick() searches this table from the top for each operation. Wait, actor wait and end are missing
// because tick() handles them itself, and a code found nowhere is skipped. The bound of 41 has to
// match the entries: a missing one would leave a zeroed entry whose null function a code of 0
// would select.
const Sequence::SQuorlOpCodeFuncEntry Sequence::scOpCodeFuncs[41] = {
    {F::kActorCreate, &Sequence::actorCreate},
    {F::kActorTranslate, &Sequence::actorTranslate},
    {F::kActorRotate, &Sequence::actorRotate},
    {F::kActorSetTargetPosition, &Sequence::actorSetTargetPosition},
    {F::kActorSetTargetRotation, &Sequence::actorSetTargetRotation},
    {F::kActorPlayAnim, &Sequence::actorPlayAnim},
    {F::kActorTransformSampled, &Sequence::actorTransformSampled},
    {F::kActorTransformSpline, &Sequence::actorTransformSpline},
    {F::kActorHeadTrack, &Sequence::actorHeadTrack},
    {F::kActorLipSync, &Sequence::actorLipSync},
    {F::kActorEyeBlink, &Sequence::actorEyeBlink},
    {F::kActorAttach, &Sequence::actorAttach},
    {F::kActorShowHide, &Sequence::actorShowHide},
    {F::kActorEvent, &Sequence::actorEvent},
    {F::kCameraCreate, &Sequence::cameraCreate},
    {F::kCameraTransformSampled, &Sequence::cameraTransformSampled},
    {F::kCameraFOVSampled, &Sequence::cameraFOVSampled},
    {F::kCameraTransformSpline, &Sequence::cameraTransformSpline},
    {F::kCameraFOVSpline, &Sequence::cameraFOVSpline},
    {F::kScriptExecute, &Sequence::scriptExecute},
    {F::kScriptExecuteText, &Sequence::scriptExecuteText},
    {F::kScriptEvent, &Sequence::scriptEvent},
    {F::kNoInterrupt, &Sequence::noInterrupt},
    {F::kLetterBox, &Sequence::letterBox},
    {F::kScreenFade, &Sequence::screenFade},
    {F::kScreenBlur, &Sequence::screenBlur},
    {F::kScreenBloom, &Sequence::screenBloom},
    {F::kScreenDepth, &Sequence::screenDepth},
    {F::kVfxCreate, &Sequence::vfxCreate},
    {F::kVfxTransformSampled, &Sequence::vfxTransformSampled},
    {F::kVfxOnOff, &Sequence::vfxOnOff},
    {F::kVfxAttachToActor, &Sequence::vfxAttachToActor},
    {F::kVfxTransformSpline, &Sequence::vfxTransformSpline},
    {F::kVfxAttachToScreen, &Sequence::vfxAttachToScreen},
    {F::kVfxAttachToAlert, &Sequence::vfxAttachToAlert},
    {F::kAudioPlaySeq, &Sequence::audioPlaySeq},
    {F::kAudioPrimeStream, &Sequence::audioPrimeStream},
    {F::kAudioPlayStream, &Sequence::audioPlayStream},
    {F::kTimeGradient, &Sequence::timeGradient},
    {F::kFadeAlpha, &Sequence::fadeAlpha},
    {F::kVoidCallback, &Sequence::voidCallback},
};

// Clears the list heads without releasing their nodes, so a sequence that still owns actors,
// cameras or effects has to go through stop() first. Neither start() nor stop() resets mIsIGC and
// mNoInterrupt, so a sequence object that is reused needs this call to lose the values of its
// previous run.
void Sequence::initialize() {
  mRunning = mInstanceRelative = mIsIGC = mNoInterrupt = mIsStart = false;
  mNonSequenceActorsActive = true;
  mat44flt_Identify44(mRelativeMatrix);
  mpSeqBin = nullptr;
  mpOperation = nullptr;
  mfSequenceTime = mfWaitDeltaTime = 0.0f;
  mActorCount = mCameraCount = mVfxCount = 0;
  mpActorList = nullptr;
  mpCameraList = nullptr;
  mpVfxList = nullptr;
  mScreenEffects.initScreenEffects(this);
  mpTI = nullptr;
}

// Sets up the state, then runs the operations up to the first unmet wait with a zero tick, tells
// the game, and finally skips ahead by mStartDelta. A null binary, a missing interface or a failed
// IsValid() leaves the sequence not running.
void Sequence::start(const SequenceParams& params, SequenceBin* bin) {
  QuorlInterface* game = Interface();
  if (bin == nullptr || game == nullptr) return;
  mpSeqBin = bin;
  if (!bin->IsValid()) return;
  // Has to be set before the first tick() below, which returns at once while this is false.
  mRunning = true;
  mIsStart = true;
  mNonSequenceActorsActive = params.mNonSequenceActorsActive;
  mInstanceRelative = params.mInstanceRelative;
  // The relative matrix combines the binary's own world-to-local transform with the matrix of the
  // request. Without the flag it is the identity, and the request's matrix is not used.
  if (mInstanceRelative) {
    float q[4];
    for (int i = 0; i < 4; ++i) q[i] = bin->mWorldToLocalRot[i].get();
    float b[4][4];
    mat44flt_Identify44(b);
    Quat_ToMatrix34(q, b);
    // The translation occupies the fourth row, and is written after the rotation so that the
    // conversion cannot overwrite it.
    for (int i = 0; i < 3; ++i) b[3][i] = bin->mWorldToLocalTrans[i].get();
    b[3][3] = 1.0f;
    mat44flt_MultiplySafe44(b, params.mInstanceMatrix, mRelativeMatrix);
  } else {
    mat44flt_Identify44(mRelativeMatrix);
  }
  mpOperation = bin->FirstOperation();
  mfSequenceTime = mfWaitDeltaTime = 0.0f;
  // Set before the first tick because that tick may already reach the end operation, and stop()
  // chooses between its instance and no-instance paths by this pointer.
  mpTI = params.mpTI;
  // No time passes, but every operation ahead of the first unmet wait runs, so the objects created
  // there exist before the game is told of the start.
  tick(0.0f);
  if (QuorlInterface* g = Interface()) g->start(this);
  // The zero tick or the game's start() may already have stopped the sequence, hence the test of
  // mRunning.
  if (params.mStartDelta > 0.0f && mRunning) tick(params.mStartDelta);
  // stop() has the counterpart: it calls stopIGC() when there is no instance.
  if (params.mpTI == nullptr) {
    if (QuorlInterface* g = Interface()) g->startIGC(nullptr);
  }
}

// Runs operations until one has to wait, then gives the objects the time that is left. `dt`
// shrinks as waits are passed, so one long tick can cross several waits, and the objects are
// stepped up to each of those moments before later operations change them. mpOperation stays on an
// unfinished wait, which the next tick tries again.
void Sequence::tick(float dt) {
  if (mpOperation == nullptr || !mRunning) return;
  // The whole step is added up front; the end operation below takes back the part it did not use.
  mfSequenceTime += dt;
  if (QuorlInstance* ti = mpTI.Get()) ti->m_totalTime += dt;
  bool proceed = true;
  while (proceed) {
    const Operation* op = mpOperation;
    const std::uint16_t code = op->mOpCode();
    // A size of 0 stops the walk here; such an operation carries no payload
    // that was checked, so it is not run (only an end needs none).
    if (op->mSizeInBytes() == 0 && code != F::kSequenceEnd) break;
    if (code == F::kSequenceEnd) {
      // `dt` now holds only the time left after the waits. With a wait of 0.2 followed by the end
      // and a tick of 0.5, the clock goes up by 0.5 and back by 0.3, ending at 0.2, and stop()
      // receives the 0.3.
      mfSequenceTime -= dt;
      if (QuorlInstance* ti = mpTI.Get()) ti->m_totalTime -= dt;
      stop(false, dt);
      return;
    }
    if (code == F::kSequenceWait) {
      const float wait = op->F32(4);
      // Time already spent on this wait in earlier ticks. The objects have been ticked for it, so
      // it must not be handed to them again.
      const float before = mfWaitDeltaTime;
      const float accumulated = before + dt;
      mfWaitDeltaTime = accumulated;
      // The progress is kept in mfWaitDeltaTime, and the loop is left so that the objects still
      // receive this tick's time.
      if (accumulated < wait) {
        proceed = false;
        break;
      }
      const float overshoot = accumulated - wait;
      if (overshoot > 0.0f) {
        // Steps the objects to the exact moment the wait ends. With a wait of 1.0, 0.9 already
        // spent and a dt of 0.3, they get 0.1 here and the remaining 0.2 goes on to the operations
        // that follow.
        tickObjects(wait - before);
        dt = overshoot;
      }
      // The next wait has to begin counting from zero.
      mfWaitDeltaTime = 0.0f;
    } else if (code == F::kActorWait) {
      const QuorlActor* actor = getSequenceActor(op->Guid(4));
      if (actor == nullptr) return;
      const std::int32_t kind = op->S32(0x14);
      // Kind 0 waits until mTransToTarget is clear, kind 1 until mAnimLooped is set, and any other
      // kind does not wait. The flag is read before this tick's final tickObjects(), so a change
      // made there is noticed on the next tick at the earliest.
      const bool go = kind == 0 ? !actor->mTransToTarget : (kind == 1 ? actor->mAnimLooped : true);
      if (!go) {
        proceed = false;
        break;
      }
    } else {
      // Handlers take their arguments from mpOperation, which is why it moves on only after the
      // handler has returned. If the handler led to stop(), mpOperation is null by then, and the
      // return below keeps it from being set again.
      for (const SQuorlOpCodeFuncEntry& entry : scOpCodeFuncs) {
        if (entry.mOpCode == code) {
          (this->*entry.mpFunc)();
          break;
        }
      }
      // A handler's call into the game may have stopped this sequence.
      if (!mRunning) return;
    }
    if (op->mSizeInBytes() == 0) break;
    mpOperation = op->Next();
  }
  tickObjects(dt);
}

// Actors are stepped first, so whatever a camera or effect reads from an actor is already at this
// step's time. Each link is read after the object's tick, so an object must not release its own
// node while ticking.
void Sequence::tickObjects(float dt) {
  for (QuorlActor* a = mpActorList; a != nullptr; a = a->mpNext) a->tick(dt);
  for (QuorlCamera* c = mpCameraList; c != nullptr; c = c->mpNext) c->tick(dt);
  for (QuorlVfx* v = mpVfxList; v != nullptr; v = v->mpNext) v->tick(dt);
  mScreenEffects.tick(dt);
}

// Ends the effects on the screen, releases every object the sequence made and reports to the
// instance and the game. `time` is the part of the tick left over after the end operation, passed
// on to End().
void Sequence::stop(bool interrupted, float time) {
  QuorlInterface* game = Interface();
  // A second stop (from a call made during the first) changes nothing.
  if (game == nullptr || !mRunning) return;
  game->blurStop(0.0f);
  game->bloomStop(0.0f);
  game->depthStop(0.0f);
  QuorlInstance* instance = mpTI.Get();
  // After a normal end with an instance the letterbox stays as it is; an interruption or a missing
  // instance switches it off.
  if (interrupted || instance == nullptr) game->letterBoxOff(0.0f);
  if (instance == nullptr) {
    game->stopIGC();
    game->screenFadeOut(0.0f, 0.0f, 0.0f, 0.0f);
  }
  // Each node is unlinked before it is torn down, so a lookup made from inside dispossess() cannot
  // find an actor that is on its way out. The cameras and effects below follow the same order.
  while (QuorlActor* a = mpActorList) {
    mpActorList = a->mpNext;
    a->dispossess();
    QuorlActor::releaseActor(a);
  }
  while (QuorlCamera* c = mpCameraList) {
    mpCameraList = c->mpNext;
    c->stopCamera();
    QuorlCamera::releaseCamera(c);
  }
  mActorCount = mCameraCount = 0;
  // False only when an instance exists, so the use of `instance` in the loop needs no test of its
  // own. Dropping that last condition would allow a null access there.
  const bool killAll = mpSeqBin->mKillVfxAtEnd != 0 || interrupted || instance == nullptr;
  while (QuorlVfx* v = mpVfxList) {
    mpVfxList = v->mpNext;
    if (killAll) {
      v->kill();
    } else if (!v->handle().IsEmpty()) {
      // The effect outlives the sequence: its handle passes to the instance, and just the QuorlVfx
      // object that wrapped it is released.
      instance->RememberVFX(v->handle());
    }
    QuorlVfx::releaseVfx(v);
  }
  mVfxCount = 0;
  // Makes any later tick() return at once, and is why tick() tests mRunning after a handler before
  // it advances.
  mpOperation = nullptr;
  if (instance != nullptr) instance->End(interrupted, time);
  mRunning = false;
  // The instance is looked up again instead of reusing the local pointer, because End() has run
  // since that was read.
  if (QuorlInterface* g = Interface()) g->stop(mpTI.Get(), interrupted);
}

// Only passes the request to the game. A result of true means that it was passed on, not that the
// sequence has stopped; false means that it is protected, not running or without an interface.
bool Sequence::interruptRequest() {
  if (mNoInterrupt || !mRunning) return false;
  QuorlInterface* game = Interface();
  if (game == nullptr) return false;
  game->interrupt(mpTI.Get(), true);
  return true;
}

// Searches from the newest actor, as creation puts new ones at the head; with a repeated id the
// latest wins. Handlers treat null as nothing to do, so an operation for an actor that was never
// created is passed over.
QuorlActor* Sequence::getSequenceActor(const guid128_t& guid) const {
  for (QuorlActor* a = mpActorList; a != nullptr; a = a->mpNext) {
    if (a->getActorId() == guid) return a;
  }
  return nullptr;
}

// Cameras and effects are found by a plain integer id from the operation, where actors use a
// 16-byte id. With a repeated id the newest is returned, while the older one is still ticked and
// released.
QuorlCamera* Sequence::getSequenceCamera(int id) const {
  for (QuorlCamera* c = mpCameraList; c != nullptr; c = c->mpNext) {
    if (c->getCameraId() == id) return c;
  }
  return nullptr;
}

QuorlVfx* Sequence::getSequenceVfx(int id) const {
  for (QuorlVfx* v = mpVfxList; v != nullptr; v = v->mpNext) {
    if (v->getVfxId() == id) return v;
  }
  return nullptr;
}

// The block is a count n, then n translation keys, then n rotation keys. One count serves both
// arrays, so the rotations begin n translation keys after the first. OpCheck::Sampled() checks
// this same layout.
void Sequence::SampledTo(QuorlTransformBase* object, const unsigned char* block) {
  const std::uint16_t n = static_cast<std::uint16_t>(ReadU32(block));
  const auto* translation = reinterpret_cast<const Key3d*>(block + 4);
  const auto* rotation = reinterpret_cast<const Key4d*>(block + 4 + n * F::kKey3dSize);
  object->setTranslationKeys(n, translation);
  object->setRotationKeys(n, rotation);
}

// Six counts come first, then six curves packed back to back in the order x, y, z translation and
// x, y, z rotation. A curve has no stored offset: its start is the sum of the lengths before it.
// With counts 2, 0 and 3, the second and third curves both start 2 records in, and the second is
// empty.
void Sequence::baseTransformSpline(QuorlTransformBase* object, const unsigned char* block) {
  std::uint16_t n[6];
  for (int i = 0; i < 6; ++i) n[i] = static_cast<std::uint16_t>(ReadU32(block + 4 * i));
  const unsigned char* at = block + F::kSplineCountsSize;
  const Coeff* curve[6];
  for (int i = 0; i < 6; ++i) {
    curve[i] = reinterpret_cast<const Coeff*>(at);
    at += n[i] * F::kCoeffSize;
  }
  object->setXTransKeys(n[0], curve[0]);
  object->setYTransKeys(n[1], curve[1]);
  object->setZTransKeys(n[2], curve[2]);
  object->setXRotKeys(n[3], curve[3]);
  object->setYRotKeys(n[4], curve[4]);
  object->setZRotKeys(n[5], curve[5]);
}

// ---------------------------------------------------------------------------
// Actor operations

void Sequence::actorCreate() {
  const Operation* op = mpOperation;
  // One byte wider than the field, so that a name filling the whole field would still be copied
  // uncut with its terminator.
  char name[F::kActorNameSize + 1];
  CopyBoundedText(name, sizeof name, op->Text(0x14), F::kActorNameSize);
  const float reserved[3] = {op->F32(0x40), op->F32(0x44), op->F32(0x48)};
  QuorlActor* actor = QuorlActor::requestActor();
  // An actor joins the list only once it is initialised. On failure it goes straight back, and
  // later operations for its id find nothing.
  if (actor->initActor(op->Guid(4), name, this, op->F32(0x34), op->U32(0x38) != 0, op->U32(0x3C) != 0, reserved)) {
    actor->mpNext = mpActorList;
    mpActorList = actor;
    ++mActorCount;
  } else {
    QuorlActor::releaseActor(actor);
  }
}

void Sequence::actorTranslate() {
  if (QuorlActor* a = getSequenceActor(mpOperation->Guid(4)))
    a->setTranslationKeys(Count(mpOperation, 0x14), KeysAt<Key3d>(mpOperation, 0x18));
}

void Sequence::actorRotate() {
  if (QuorlActor* a = getSequenceActor(mpOperation->Guid(4)))
    a->setRotationKeys(Count(mpOperation, 0x14), KeysAt<Key4d>(mpOperation, 0x18));
}

// The operation describes two animations, one for the move and one for the stop. The move's values
// travel in TargetPosParams, while the stop's start frame, blend and behaviours are stored on the
// actor itself. The animation speed is written twice, so the order of the steps matters.
void Sequence::actorSetTargetPosition() {
  const Operation* op = mpOperation;
  QuorlActor* a = getSequenceActor(op->Guid(4));
  if (a == nullptr) return;
  // Eight single-byte settings: 0 to 2 belong to the move, 3 to 5 to the stop, 6 is ground
  // collision and 7 is the lerp to the target.
  const unsigned char* flags = op->At(0x20);
  a->mAnimSpeed = op->F32(0x68);
  a->mTurnRate = op->F32(0x74);
  a->mStartFrame = op->S32(0xBC);
  a->mBlendDuration = op->S32(0xC0);
  a->mSourceBehavior = flags[4];
  a->mDestBehavior = flags[5];
  // A tick of no length, run with the fields above in place and before the actor is given its new
  // target.
  a->tick(0.0f);
  // The names live in this stack frame, so the pointers put in `params` are good only until the
  // handler returns.
  char moveAnim[F::kAnimNameSize];
  char stopAnim[F::kAnimNameSize];
  CopyBoundedText(moveAnim, sizeof moveAnim, op->Text(0x28), F::kAnimNameSize);
  CopyBoundedText(stopAnim, sizeof stopAnim, op->Text(0x78), F::kAnimNameSize);
  TargetPosParams params{};
  params.mpTargetPos[0] = op->F32(0x14);
  params.mpTargetPos[1] = op->F32(0x18);
  params.mpTargetPos[2] = op->F32(0x1C);
  params.mpTargetPos[3] = 1.0f;
  params.mpMoveAnim = moveAnim;
  params.mMoveSpeed = op->F32(0x68);
  params.mMoveStartFrame = op->S32(0x6C);
  params.mMoveBlendDuration = op->S32(0x70);
  params.mMoveSourceBehavior = flags[1];
  params.mMoveDestBehavior = flags[2];
  params.mpStopAnim = stopAnim;
  params.mStopDist = op->F32(0xC4);
  params.mLerpDuration = op->F32(0xC8);
  params.mbMoveCustomTransition = flags[0] != 0;
  params.mbStopCustomTransition = flags[3] != 0;
  params.mbDoGroundCollision = flags[6] != 0;
  params.mbLerpToTarget = flags[7] != 0;
  a->setTargetPosition(params);
  // The stop animation's speed replaces the move's only now; written earlier, it would be the
  // speed in force while setTargetPosition() runs.
  a->mAnimSpeed = op->F32(0xB8);
}

void Sequence::actorSetTargetRotation() {
  const Operation* op = mpOperation;
  QuorlActor* a = getSequenceActor(op->Guid(4));
  if (a == nullptr) return;
  // Stored first, so that the new rate is in place when setTargetRotation() runs.
  a->mTurnRate = op->F32(0x24);
  const float q[4] = {op->F32(0x14), op->F32(0x18), op->F32(0x1C), op->F32(0x20)};
  a->setTargetRotation(q);
}

void Sequence::actorPlayAnim() {
  const Operation* op = mpOperation;
  QuorlActor* a = getSequenceActor(op->Guid(4));
  if (a == nullptr) return;
  char name[F::kAnimNameSize];
  CopyBoundedText(name, sizeof name, op->Text(0x14), F::kAnimNameSize);
  // Set ahead of playAnim(), so the new animation does not start with the speed of the previous
  // one.
  a->mAnimSpeed = op->F32(0x54);
  a->playAnim(name, op->U32(0x58) != 0, op->S32(0x5C), op->S32(0x60), op->S32(0x64), op->S32(0x68));
}

void Sequence::actorTransformSampled() {
  if (QuorlActor* a = getSequenceActor(mpOperation->Guid(4))) SampledTo(a, mpOperation->At(0x14));
}

void Sequence::actorTransformSpline() {
  if (QuorlActor* a = getSequenceActor(mpOperation->Guid(4))) baseTransformSpline(a, mpOperation->At(0x14));
}

void Sequence::actorHeadTrack() {
  if (QuorlActor* a = getSequenceActor(mpOperation->Guid(4)))
    a->setHeadTrackKeys(Count(mpOperation, 0x14), KeysAt<Key3d>(mpOperation, 0x18));
}

void Sequence::actorLipSync() {
  // A float sits between the actor id and the count, which moves the count to 0x18 and the keys to
  // 0x1C.
  if (QuorlActor* a = getSequenceActor(mpOperation->Guid(4)))
    a->setLipSyncKeys(mpOperation->F32(0x14), Count(mpOperation, 0x18), KeysAt<Key1d>(mpOperation, 0x1C));
}

void Sequence::actorEyeBlink() {
  QuorlActor* a = getSequenceActor(mpOperation->Guid(4));
  if (a == nullptr) return;
  const std::int32_t mode = mpOperation->S32(0x14);
  // Mode 1 carries no keys. The payload check does not look at the count for this mode, so reading
  // it could go past the operation.
  if (mode == 1) {
    a->setEyeBlink(mode, 0, nullptr);
  } else {
    a->setEyeBlink(mode, Count(mpOperation, 0x18), KeysAt<Key3d>(mpOperation, 0x1C));
  }
}

void Sequence::actorAttach() {
  const Operation* op = mpOperation;
  QuorlActor* a = getSequenceActor(op->Guid(4));
  if (a == nullptr) return;
  // 0 attaches to the actor named by the second id, 1 detaches, and other values do nothing.
  const std::int32_t mode = op->S32(0x64);
  if (mode == 0) {
    char own[F::kBoneNameSize];
    char target[F::kBoneNameSize];
    CopyBoundedText(own, sizeof own, op->Text(0x24), F::kBoneNameSize);
    CopyBoundedText(target, sizeof target, op->Text(0x44), F::kBoneNameSize);
    a->attachToActor(op->Guid(0x14), own, target);
  } else if (mode == 1) {
    a->detachFromActor();
  }
}

void Sequence::actorShowHide() {
  QuorlActor* a = getSequenceActor(mpOperation->Guid(4));
  if (a == nullptr) return;
  const std::int32_t v = mpOperation->S32(0x14);
  // The sense is that of a hide flag: 0 shows the actor and 1 hides it.
  if (v == 0) {
    a->show();
  } else if (v == 1) {
    a->hide();
  }
}

void Sequence::actorEvent() {
  const Operation* op = mpOperation;
  QuorlActor* a = getSequenceActor(op->Guid(4));
  QuorlInterface* game = Interface();
  if (a == nullptr || game == nullptr) return;
  // The two bytes are signed, so 0xFF arrives as -1. The text is handed over in place; the check
  // made at registration guarantees its terminator inside the operation.
  game->actorEvent(a->getActor(), static_cast<std::int8_t>(*op->At(0x14)), static_cast<std::int8_t>(*op->At(0x15)),
                   op->Text(0x16));
}

// ---------------------------------------------------------------------------
// Camera operations

void Sequence::cameraCreate() {
  QuorlCamera* camera = QuorlCamera::requestCamera();
  camera->initCamera(this, mpOperation->S32(4), mpOperation->F32(8));
  camera->mpNext = mpCameraList;
  mpCameraList = camera;
  ++mCameraCount;
  // Set by the first camera and not cleared when cameras are released; initialize() resets it.
  mIsIGC = true;
}

void Sequence::cameraTransformSampled() {
  // The block starts at 8 because a camera id takes 4 bytes; the 16-byte actor id puts it at 0x14
  // in the actor operations.
  if (QuorlCamera* c = getSequenceCamera(mpOperation->S32(4))) SampledTo(c, mpOperation->At(8));
}

void Sequence::cameraFOVSampled() {
  if (QuorlCamera* c = getSequenceCamera(mpOperation->S32(4)))
    c->setFOVKeys(Count(mpOperation, 8), KeysAt<Key1d>(mpOperation, 0x0C));
}

void Sequence::cameraTransformSpline() {
  if (QuorlCamera* c = getSequenceCamera(mpOperation->S32(4))) baseTransformSpline(c, mpOperation->At(8));
}

void Sequence::cameraFOVSpline() {
  // Calls the same setter as the sampled version; the key type chosen here tells it that these are
  // curve coefficients.
  if (QuorlCamera* c = getSequenceCamera(mpOperation->S32(4)))
    c->setFOVKeys(Count(mpOperation, 8), KeysAt<Coeff>(mpOperation, 0x0C));
}

// ---------------------------------------------------------------------------
// Script and screen operations

void Sequence::scriptEvent() {
  if (QuorlInterface* game = Interface())
    game->event(static_cast<std::int8_t>(*mpOperation->At(4)), static_cast<std::int8_t>(*mpOperation->At(5)),
                mpOperation->Text(6));
}

// Only the lowest bit counts: 3 turns the protection on and 2 turns it off. A later operation can
// therefore lift it again.
void Sequence::noInterrupt() { mNoInterrupt = (*mpOperation->At(4) & 1) != 0; }

void Sequence::letterBox() {
  QuorlInterface* game = Interface();
  // On a 16:9 display the operation is ignored, for switching off as well as on.
  if (game == nullptr || SCGetAspectRatio() == SC_ASPECT_RATIO_16x9) return;
  if (mpOperation->U32(4) != 0) {
    game->letterBoxOn(mpOperation->F32(8));
  } else {
    game->letterBoxOff(mpOperation->F32(8));
  }
}

void Sequence::screenFade() {
  QuorlInterface* game = Interface();
  if (game == nullptr) return;
  const Operation* op = mpOperation;
  if (op->U32(4) != 0) {
    // The value at 8 is stored ahead of the three at 0x0C but passed last.
    game->screenFadeIn(op->F32(0x0C), op->F32(0x10), op->F32(0x14), op->F32(8));
  } else {
    game->screenFadeOut(op->F32(0x0C), op->F32(0x10), op->F32(0x14), op->F32(8));
  }
}

// The effect is started before its tracks are set, and also when the count is 0. The colour keys
// follow directly after the n intensity keys and share their count.
void Sequence::screenBlur() {
  if (QuorlInterface* game = Interface()) game->blurStart(true, true, 0.0f);
  const std::uint16_t n = Count(mpOperation, 4);
  mScreenEffects.setBlurIntensityKeys(n, KeysAt<Key1d>(mpOperation, 8));
  mScreenEffects.setBlurColorKeys(n, KeysAt<Key3d>(mpOperation, 8 + n * F::kKey1dSize));
}

void Sequence::screenBloom() {
  if (QuorlInterface* game = Interface()) game->bloomStart(true, true, 0.0f);
  const std::uint16_t n = Count(mpOperation, 4);
  mScreenEffects.setBloomIntensityKeys(n, KeysAt<Key1d>(mpOperation, 8));
  mScreenEffects.setBloomColorKeys(n, KeysAt<Key3d>(mpOperation, 8 + n * F::kKey1dSize));
}

// Three arrays share one count: intensity at 8, distance after n single-value keys, and colour
// after 2n of them.
void Sequence::screenDepth() {
  if (QuorlInterface* game = Interface()) game->depthStart(true, true, 0.0f);
  const std::uint16_t n = Count(mpOperation, 4);
  mScreenEffects.setDepthIntensityKeys(n, KeysAt<Key1d>(mpOperation, 8));
  mScreenEffects.setDepthDistanceKeys(n, KeysAt<Key1d>(mpOperation, 8 + n * F::kKey1dSize));
  mScreenEffects.setDepthColorKeys(n, KeysAt<Key3d>(mpOperation, 8 + 2 * n * F::kKey1dSize));
}

// ---------------------------------------------------------------------------
// Effect operations

void Sequence::vfxCreate() {
  const Operation* op = mpOperation;
  const float position[3] = {op->F32(0x58), op->F32(0x5C), op->F32(0x60)};
  QuorlVfx* vfx = QuorlVfx::requestVfx();
  // The name is passed straight from the binary without a local copy, and the position as a
  // pointer to a local array that ends with this handler.
  vfx->initVfx(this, op->S32(4), op->Guid(8), op->Text(0x18), &position);
  vfx->mpNext = mpVfxList;
  mpVfxList = vfx;
  ++mVfxCount;
}

void Sequence::vfxTransformSampled() {
  if (QuorlVfx* v = getSequenceVfx(mpOperation->S32(4))) SampledTo(v, mpOperation->At(8));
}

void Sequence::vfxOnOff() {
  QuorlVfx* v = getSequenceVfx(mpOperation->S32(4));
  if (v == nullptr) return;
  switch (mpOperation->S32(8)) {
    case 0: v->start(); break;
    case 1: v->stop(); break;
    // Even a killed effect stays in the list; its object is released when the sequence stops.
    case 2: v->kill(); break;
    default: break;
  }
}

void Sequence::vfxAttachToActor() {
  const Operation* op = mpOperation;
  QuorlVfx* v = getSequenceVfx(op->S32(4));
  if (v == nullptr) return;
  const float offset[3] = {op->F32(0x38), op->F32(0x3C), op->F32(0x40)};
  v->attachToActor(op->Guid(8), op->Text(0x18), &offset);
}

void Sequence::vfxTransformSpline() {
  if (QuorlVfx* v = getSequenceVfx(mpOperation->S32(4))) baseTransformSpline(v, mpOperation->At(8));
}

void Sequence::vfxAttachToScreen() {
  if (QuorlVfx* v = getSequenceVfx(mpOperation->S32(4))) v->attachToScreen();
}

void Sequence::vfxAttachToAlert() {
  if (QuorlVfx* v = getSequenceVfx(mpOperation->S32(4))) v->attachToAlert(mpOperation->S32(8));
}

void Sequence::voidCallback() {
  const std::uint32_t designator = mpOperation->U32(4);
  // 0 means that no callback is wanted and is passed over silently, while an unknown designator is
  // reported below. In both cases the walk carries on.
  if (designator == 0) return;
  if (Quorl::VoidCallback fn = Quorl::findVoidCallback(designator)) {
    // The callback gets the whole operation, but only its first 8 bytes were checked, so one that
    // reads further has to compare against mSizeInBytes() first.
    fn(mpOperation);
    return;
  }
  Quorl::ReportChannel().Print("Quorl: voidCallback 0x%08X names no registered callback; nothing called\n",
                               designator);
}

}  // namespace TULM::Quorl
