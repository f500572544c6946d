/*
 * Keeps a table of interpolation schemes and plays keyframed animations through them. An animation
 * is created for a registered scheme and holds a pointer into the table, from which the key frame
 * size and the stream callbacks are read. An interpolator has to be given an animation before time
 * moves it; after that, adding or subtracting time shifts each node's pair of key frames, has the
 * scheme's callback recompute the nodes, and only then fires the timed and loop callbacks. Going
 * forward walks the key frames in stored order, while going back follows their links to previous
 * frames.
 */
#include "engine/core/anim_toolkit.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/stream.h"

// Animations keep pointers to these entries, so an entry must stay in place for as long as an
// animation uses it. Registration only appends, which keeps earlier entries where they are.
ZtAnimInterpolatorInfo ZtAnimInterpolatorInfoBlock[ztANIMMAXINTERPOLATIONSCHEMES];
std::int32_t ZtAnimInterpolatorInfoBlockNumEntries = 0;

namespace {

constexpr std::uint32_t kChunkVersion = 0x37002;
constexpr std::uint32_t kChunkBuild = 45;
// Beyond this many whole durations a wrap takes the remainder at once
// instead of subtracting duration after duration.
constexpr float kWrapStepsBySubtraction = 65536.0f;

// Records end at a pointer boundary, so key frames behind them stay aligned.
constexpr std::size_t RoundUp(std::size_t n, std::size_t a) { return (n + a - 1) / a * a; }
// A record of 40 bytes at an alignment of 16 takes up 48: (40 + 15) / 16 gives 3, times 16.
constexpr std::size_t kAnimationBytes = RoundUp(sizeof(ZtAnimAnimation), alignof(std::max_align_t));
constexpr std::size_t kInterpolatorBytes = RoundUp(sizeof(ZtAnimInterpolator), alignof(std::max_align_t));

// Key frames are spaced by the scheme's size in bytes, not by the size of the header type, so
// plain pointer arithmetic on the header would land in the wrong place. The index is not checked;
// KeyFramesEnd passes numFrames to get the address just behind the last frame.
ZtAnimKeyFrameHeader* KeyFrame(const ZtAnimAnimation* animation, std::int32_t index) {
  return reinterpret_cast<ZtAnimKeyFrameHeader*>(static_cast<char*>(animation->pFrames) +
                                                 static_cast<std::ptrdiff_t>(index) *
                                                     animation->interpInfo->animKeyFrameSize);
}

// The spacing is the current frame size, not the maximum the block was allocated for. Changing
// currentInterpKeyFrameSize therefore moves every frame but the first, and their contents have to
// be set up again.
ZtAnimInterpFrameHeader* InterpFrame(const ZtAnimInterpolator* interpolator, std::int32_t index) {
  return reinterpret_cast<ZtAnimInterpFrameHeader*>(
      reinterpret_cast<char*>(const_cast<ZtAnimInterpolator*>(interpolator)) + kInterpolatorBytes +
      static_cast<std::ptrdiff_t>(index) * interpolator->currentInterpKeyFrameSize);
}

char* KeyFramesEnd(const ZtAnimAnimation* animation) {
  return reinterpret_cast<char*>(KeyFrame(animation, animation->numFrames));
}

// Puts every node back on its first two key frames; the walk goes on from
// the first key frame after them.
void Restart(ZtAnimInterpolator* interpolator) {
  // Reads key frames up to 2 * nodes - 1 without a check; ZtAnimInterpolatorSetCurrentAnim refuses
  // animations with fewer. With 2 nodes, node 0 gets key frames 0 and 2, node 1 gets 1 and 3, and
  // the walk goes on from 4.
  const ZtAnimAnimation* animation = interpolator->pCurrentAnim;
  const std::int32_t nodes = interpolator->numNodes;
  for (std::int32_t i = 0; i < nodes; ++i) {
    ZtAnimInterpFrameHeader* frame = InterpFrame(interpolator, i);
    frame->keyFrame1 = KeyFrame(animation, i);
    frame->keyFrame2 = KeyFrame(animation, i + nodes);
  }
  interpolator->pNextFrame = KeyFrame(animation, 2 * nodes);
}

// Uses the key frame pairs as they stand, so they must already have been moved to fit the time.
void Recompute(ZtAnimInterpolator* interpolator, float time) {
  void* customData = interpolator->pCurrentAnim->customData;
  for (std::int32_t i = 0; i < interpolator->numNodes; ++i) {
    ZtAnimInterpFrameHeader* frame = InterpFrame(interpolator, i);
    interpolator->keyFrameInterpolateCB(frame, frame->keyFrame1, frame->keyFrame2, time, customData);
  }
}

// Takes in every key frame whose node has reached it by `time`, then
// recomputes the nodes at `time`. A key frame whose previous frame no node
// holds (damaged data) is passed over.
void Advance(ZtAnimInterpolator* interpolator, float time) {
  const ZtAnimAnimation* animation = interpolator->pCurrentAnim;
  // ZtAnimInterpolatorSubAnimTime leaves null here after stepping back, so the pairs are rebuilt
  // from the start of the animation.
  if (interpolator->pNextFrame == nullptr) Restart(interpolator);
  const char* end = KeyFramesEnd(animation);
  const std::int32_t nodes = interpolator->numNodes;
  // Kept across key frames: when neighbouring key frames belong to neighbouring nodes, the next
  // match is a step away instead of a full scan. A search that finds nothing has gone round all
  // nodes and ends where it began.
  std::int32_t search = 0;  // where the last search stopped
  while (static_cast<char*>(interpolator->pNextFrame) < end) {
    auto* next = static_cast<ZtAnimKeyFrameHeader*>(interpolator->pNextFrame);
    ZtAnimKeyFrameHeader* previous = next->prevFrame;
    // A key frame is needed once the time has reached its predecessor, which is the end of the
    // node's present pair. With a node on times 0 and 0.5 and a next key frame at 1.0, time 0.6
    // moves the pair to 0.5 and 1.0, while time 0.4 stops the walk. Stopping at the first such
    // frame relies on the stored order.
    if (previous != nullptr && previous->time > time) break;
    if (previous != nullptr) {
      for (std::int32_t n = 0; n < nodes; ++n) {
        ZtAnimInterpFrameHeader* frame = InterpFrame(interpolator, search);
        if (frame->keyFrame2 == previous) {
          frame->keyFrame1 = previous;
          frame->keyFrame2 = next;
          break;
        }
        search = search + 1 < nodes ? search + 1 : 0;
      }
    }
    interpolator->pNextFrame = reinterpret_cast<char*>(next) + animation->interpInfo->animKeyFrameSize;
  }
  interpolator->currentTime = time;
  Recompute(interpolator, time);
}

// Brings `time` into the animation's length by whole durations, the way
// repeated subtraction (or addition) does; a duration that is not positive
// leaves nothing to loop in, so the time becomes 0.
float WrapDown(float time, float duration) {
  // Written as a negated comparison so that a NaN duration also ends up here and cannot reach the
  // loop.
  if (!(duration > 0.0f)) return 0.0f;
  if ((time - duration) / duration > kWrapStepsBySubtraction) {
    const float r = std::fmod(time, duration);
    // The loop below stops at the duration itself, not at 0, for an exact multiple: 2.0 with
    // duration 1.0 becomes 1.0. A remainder of 0 is turned into the duration to match.
    return r > 0.0f ? r : duration;
  }
  while (time > duration) time -= duration;
  return time;
}

// The counterpart for negative times: -0.25 with duration 1.0 becomes 0.75, and an exact negative
// multiple becomes 0.
float WrapUp(float time, float duration) {
  if (!(duration > 0.0f)) return 0.0f;
  if (-time / duration > kWrapStepsBySubtraction) {
    const float r = std::fmod(time, duration);
    // std::fmod keeps the sign of the time, so a remainder below 0 needs one more duration to come
    // into range.
    return r < 0.0f ? r + duration : r;
  }
  while (time < 0.0f) time += duration;
  return time;
}

// Runs after the time and the frames have been updated, so a callback sees the interpolator in its
// new state. The timed callback goes first, and the loop callback is read afterwards, so one set
// by the timed callback can already fire in the same step.
void FireCallBacks(ZtAnimInterpolator* interpolator, bool timedDue, bool looped) {
  if (timedDue && interpolator->pAnimCallBack != nullptr &&
      interpolator->pAnimCallBack(interpolator, interpolator->pAnimCallBackData) == nullptr) {
    // Clears the slot whatever it holds by now: a callback that installs a successor in its own
    // slot must return non-null, or the successor is removed too.
    interpolator->pAnimCallBack = nullptr;
    interpolator->pAnimCallBackData = nullptr;
  }
  if (looped && interpolator->pAnimLoopCallBack != nullptr &&
      interpolator->pAnimLoopCallBack(interpolator, interpolator->pAnimLoopCallBackData) == nullptr) {
    interpolator->pAnimLoopCallBack = nullptr;
    interpolator->pAnimLoopCallBackData = nullptr;
  }
}

// Bytes a memory stream still holds; other streams do not tell.
std::uint64_t BytesLeft(const ZwStream* stream) {
  // The largest value makes the size test in ZtAnimAnimationStreamRead pass for streams whose
  // remaining length is not known.
  if (stream->type != zwSTREAMMEMORY) return UINT64_MAX;
  const ZwStreamMemory& m = stream->Type.memory;
  return m.position < m.nSize ? m.nSize - m.position : 0;
}

}  // namespace

std::int32_t ZtAnimRegisterInterpolationScheme(const ZtAnimInterpolatorInfo* info) {
  // Tested before the search for duplicates, so a full table reports itself as full even for a
  // type id it already holds.
  if (ZtAnimInterpolatorInfoBlockNumEntries >= ztANIMMAXINTERPOLATIONSCHEMES) {
    _zwErrorRecord(ztID_ANIMTOOLKIT, _zwerror(E_ZT_ANIMSCHEMETABLEFULL));
    return 0;
  }
  for (std::int32_t i = 0; i < ZtAnimInterpolatorInfoBlockNumEntries; ++i) {
    if (ZtAnimInterpolatorInfoBlock[i].typeID == info->typeID) {
      _zwErrorRecord(ztID_ANIMTOOLKIT, _zwerror(E_ZT_ANIMSCHEMETAKEN));
      return 0;
    }
  }
  ZtAnimInterpolatorInfoBlock[ZtAnimInterpolatorInfoBlockNumEntries++] = *info;
  return 1;
}

ZtAnimInterpolatorInfo* _ztAnimFindInterpolatorInfo(std::int32_t typeID) {
  for (std::int32_t i = 0; i < ZtAnimInterpolatorInfoBlockNumEntries; ++i)
    if (ZtAnimInterpolatorInfoBlock[i].typeID == typeID) return &ZtAnimInterpolatorInfoBlock[i];
  return nullptr;
}

ZtAnimInterpolatorInfo* ZtAnimGetInterpolatorInfo(std::int32_t typeID) {
  ZtAnimInterpolatorInfo* info = _ztAnimFindInterpolatorInfo(typeID);
  if (info == nullptr) _zwErrorRecord(ztID_ANIMTOOLKIT, _zwerror(E_ZT_ANIMSCHEMEUNKNOWN));
  return info;
}

// Existing animations still point at the cleared entries and would find a key frame size of 0 and
// null callbacks there, so none may be used after this.
void _ztAnimResetInterpolationSchemes() {
  std::memset(ZtAnimInterpolatorInfoBlock, 0, sizeof ZtAnimInterpolatorInfoBlock);
  ZtAnimInterpolatorInfoBlockNumEntries = 0;
}

ZtAnimAnimation* ZtAnimAnimationCreate(std::int32_t typeID, std::int32_t numFrames, std::int32_t flags,
                                       float duration) {
  ZtAnimInterpolatorInfo* info = ZtAnimGetInterpolatorInfo(typeID);
  // The sizes are checked for negative values before the casts below, which would turn them into
  // huge unsigned numbers.
  if (info == nullptr || numFrames < 0 || info->animKeyFrameSize < 0 || info->customDataSize < 0) return nullptr;
  const std::size_t frameBytes = static_cast<std::size_t>(numFrames) * static_cast<std::size_t>(info->animKeyFrameSize);
  const std::size_t bytes = kAnimationBytes + frameBytes + static_cast<std::size_t>(info->customDataSize);
  auto* animation = static_cast<ZtAnimAnimation*>(ZwEngineInstance->memoryFunctions.zwmalloc(bytes, ztMEMHINT_ANIM));
  if (animation == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
    return nullptr;
  }
  // Zeroing the whole block leaves every key frame with a null prevFrame and time 0 until the
  // caller or the stream callback fills it in.
  std::memset(animation, 0, bytes);
  animation->interpInfo = info;
  animation->numFrames = numFrames;
  animation->flags = flags;
  animation->duration = duration;
  animation->pFrames = reinterpret_cast<char*>(animation) + kAnimationBytes;
  // The custom data starts right behind the last key frame with no padding, so its alignment
  // depends on the frame size and the frame count.
  animation->customData = info->customDataSize >= 1 ? static_cast<char*>(animation->pFrames) + frameBytes : nullptr;
  return animation;
}

std::int32_t ZtAnimAnimationDestroy(ZtAnimAnimation* animation) {
  // The record, key frames and custom data share one allocation, so a single free releases them
  // all.
  ZwEngineInstance->memoryFunctions.zwfree(animation);
  return 1;
}

ZtAnimAnimation* ZtAnimAnimationStreamRead(ZwStream* stream) {
  std::int32_t words[5];
  if (ZwStreamReadInt32(stream, words, sizeof words) == nullptr) return nullptr;
  if (static_cast<std::uint32_t>(words[0]) != ztANIMSTREAMVERSION) {
    _zwErrorRecord(0, _zwerror(E_ZW_BADVERSION));
    return nullptr;
  }
  ZtAnimInterpolatorInfo* info = ZtAnimGetInterpolatorInfo(words[1]);
  if (info == nullptr || info->keyFrameStreamReadCB == nullptr || words[2] < 0) return nullptr;
  float duration;
  // The fifth word carries the bits of a float, so it is copied rather than converted.
  std::memcpy(&duration, &words[4], sizeof duration);
  // A frame count the stream cannot hold is refused before anything is made.
  if (info->keyFrameStreamGetSizeCB != nullptr) {
    // The probe has a frame count but null key frames and custom data, so a scheme's size callback
    // must work from the other fields alone.
    ZtAnimAnimation probe{info, words[2], words[3], duration, nullptr, nullptr};
    const std::int32_t size = info->keyFrameStreamGetSizeCB(&probe);
    if (size < 0 || static_cast<std::uint64_t>(size) > BytesLeft(stream)) {
      _zwErrorRecord(1, _zwerror(E_ZW_ENDOFSTREAM));
      return nullptr;
    }
  }
  ZtAnimAnimation* animation = ZtAnimAnimationCreate(words[1], words[2], words[3], duration);
  if (animation == nullptr) return nullptr;
  ZtAnimAnimation* read = info->keyFrameStreamReadCB(stream, animation);
  if (read == nullptr) {
    // The animation is released here when the scheme's read callback returns null, so the callback
    // must not free it itself.
    ZtAnimAnimationDestroy(animation);
    return nullptr;
  }
  return read;
}

const ZtAnimAnimation* ZtAnimAnimationStreamWrite(const ZtAnimAnimation* animation, ZwStream* stream) {
  const ZtAnimInterpolatorInfo* info = animation->interpInfo;
  // Checked before the chunk header goes out, so a scheme that cannot be written leaves the stream
  // untouched. Later failures can leave part of a chunk behind.
  if (info->keyFrameStreamWriteCB == nullptr) return nullptr;
  const std::int32_t size = ZtAnimAnimationStreamGetSize(animation);
  if (_zwStreamWriteVersionedChunkHeader(stream, ztID_ANIMANIMATION, static_cast<std::uint32_t>(size), kChunkVersion,
                                         kChunkBuild) == nullptr)
    return nullptr;
  std::int32_t words[5] = {static_cast<std::int32_t>(ztANIMSTREAMVERSION), info->typeID, animation->numFrames,
                           animation->flags, 0};
  std::memcpy(&words[4], &animation->duration, sizeof(float));
  if (ZwStreamWriteInt32(stream, words, sizeof words) == nullptr) return nullptr;
  if (info->keyFrameStreamWriteCB(animation, stream) == 0) return nullptr;
  return animation;
}

std::int32_t ZtAnimAnimationStreamGetSize(const ZtAnimAnimation* animation) {
  const ZtAnimInterpolatorInfo* info = animation->interpInfo;
  const std::int32_t scheme = info->keyFrameStreamGetSizeCB != nullptr ? info->keyFrameStreamGetSizeCB(animation) : 0;
  return static_cast<std::int32_t>(ztANIMSTREAMHEADERBYTES) + scheme;
}

// Relies on the frame order: each node's first key frame comes before the second ones, so the
// first frame that links back to frame 0 has the node count as its index. With 3 nodes that is
// frame 3. The result is 0 when there are no frames or nothing links back.
std::int32_t ZtAnimAnimationGetNumNodes(const ZtAnimAnimation* animation) {
  if (animation->numFrames < 1) return 0;
  const ZtAnimKeyFrameHeader* first = KeyFrame(animation, 0);
  for (std::int32_t i = 1; i < animation->numFrames; ++i)
    if (KeyFrame(animation, i)->prevFrame == first) return i;
  return 0;
}

void* _ztAnimAnimationGetKeyFrame(const ZtAnimAnimation* animation, std::int32_t index) {
  return KeyFrame(animation, index);
}

void* _ztAnimInterpolatorGetInterpFrame(const ZtAnimInterpolator* interpolator, std::int32_t index) {
  return InterpFrame(interpolator, index);
}

ZtAnimInterpolator* ZtAnimInterpolatorCreate(std::int32_t numNodes, std::int32_t maxInterpKeyFrameSize) {
  if (numNodes < 0 || maxInterpKeyFrameSize < 0) return nullptr;
  // Room is reserved for the largest frame size, so the interpolator can later switch to any
  // scheme whose frames are no larger without a new allocation.
  const std::size_t bytes =
      kInterpolatorBytes + static_cast<std::size_t>(numNodes) * static_cast<std::size_t>(maxInterpKeyFrameSize);
  auto* interpolator =
      static_cast<ZtAnimInterpolator*>(ZwEngineInstance->memoryFunctions.zwmalloc(bytes, ztMEMHINT_ANIM));
  if (interpolator == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, bytes));
    return nullptr;
  }
  std::memset(interpolator, 0, bytes);
  interpolator->pCurrentAnim = nullptr;
  interpolator->currentTime = 0.0f;
  interpolator->pNextFrame = nullptr;
  interpolator->animCallBackTime = -1.0f;
  interpolator->maxInterpKeyFrameSize = maxInterpKeyFrameSize;
  interpolator->currentInterpKeyFrameSize = maxInterpKeyFrameSize;
  interpolator->currentAnimKeyFrameSize = -1;
  interpolator->numNodes = numNodes;
  interpolator->isSubInterpolator = 0;
  interpolator->offsetInParent = 0;
  interpolator->parentAnimation = interpolator;
  return interpolator;
}

void ZtAnimInterpolatorDestroy(ZtAnimInterpolator* interpolator) {
  ZwEngineInstance->memoryFunctions.zwfree(interpolator);
}

std::int32_t ZtAnimInterpolatorSetCurrentAnim(ZtAnimInterpolator* interpolator, ZtAnimAnimation* animation) {
  const ZtAnimInterpolatorInfo* info = animation->interpInfo;
  // All conditions are tested before the first write, which keeps a refused interpolator on its
  // old animation.
  if (info->interpKeyFrameSize > interpolator->maxInterpKeyFrameSize ||
      animation->numFrames < 2 * interpolator->numNodes || info->keyFrameInterpolateCB == nullptr)
    return 0;
  interpolator->pCurrentAnim = animation;
  interpolator->currentTime = 0.0f;
  // Must be set before Restart, since InterpFrame spaces the frames by it; likewise the
  // interpolate callback must be in place before Recompute.
  interpolator->currentInterpKeyFrameSize = info->interpKeyFrameSize;
  interpolator->currentAnimKeyFrameSize = info->animKeyFrameSize;
  interpolator->keyFrameApplyCB = info->keyFrameApplyCB;
  interpolator->keyFrameBlendCB = info->keyFrameBlendCB;
  interpolator->keyFrameInterpolateCB = info->keyFrameInterpolateCB;
  interpolator->keyFrameAddCB = info->keyFrameAddCB;
  Restart(interpolator);
  Recompute(interpolator, 0.0f);
  return 1;
}

std::int32_t ZtAnimInterpolatorAddAnimTime(ZtAnimInterpolator* interpolator, float deltaTime) {
  // Zero, negative and NaN steps are ignored without recomputing or firing anything, and still
  // count as success.
  if (!(deltaTime > 0.0f) || interpolator->pCurrentAnim == nullptr) return 1;
  const float t0 = interpolator->currentTime;
  const float duration = interpolator->pCurrentAnim->duration;
  const float callBackTime = interpolator->animCallBackTime;
  float t = t0 + deltaTime;
  // The start of the step is excluded and its end included, so a callback time on the border of
  // two steps fires once: at 0.5 it is due in the step from 0 to 0.5, not in the one from 0.5 to
  // 1.
  bool due = t0 < callBackTime && callBackTime <= t0 + deltaTime;
  bool looped = false;
  if (t > duration) {
    // The first remainder is the largest of those the subtraction passes.
    if (duration > 0.0f && t - duration >= callBackTime) due = true;
    t = WrapDown(t, duration);
    looped = true;
    // Advance only moves forward, so after a jump to an earlier time the pairs must start over.
    Restart(interpolator);
  }
  Advance(interpolator, t);
  FireCallBacks(interpolator, due, looped);
  return 1;
}

std::int32_t ZtAnimInterpolatorSubAnimTime(ZtAnimInterpolator* interpolator, float deltaTime) {
  if (interpolator->pCurrentAnim == nullptr) return 1;
  const float t0 = interpolator->currentTime;
  const float callBackTime = interpolator->animCallBackTime;
  float t = t0 - deltaTime;
  bool due = t0 > callBackTime && callBackTime >= t0 - deltaTime;
  bool looped = false;
  if (t < 0.0f) {
    t = WrapUp(t, interpolator->pCurrentAnim->duration);
    Restart(interpolator);
    // The wrapped time lies near the end of the animation, so the pairs are walked there from the
    // start rather than back through the links.
    Advance(interpolator, t);
    looped = true;
    // After passing 0 the time comes down from the end. With duration 2, going from 0.5 by 1.0
    // wraps to 1.5, so a callback at 1.8 has been passed.
    if (t < callBackTime) due = true;
  } else {
    for (std::int32_t i = 0; i < interpolator->numNodes; ++i) {
      ZtAnimInterpFrameHeader* frame = InterpFrame(interpolator, i);
      // A node can step back over several key frames in one call. It stops at its first key frame,
      // which has no previous one, even if the time is earlier still.
      while (t < frame->keyFrame1->time && frame->keyFrame1->prevFrame != nullptr) {
        frame->keyFrame2 = frame->keyFrame1;
        frame->keyFrame1 = frame->keyFrame1->prevFrame;
      }
    }
    interpolator->currentTime = t;
    Recompute(interpolator, t);
    // The stored position is now ahead of the pairs, and key frames in between would be skipped on
    // the way forward. Null makes the next Advance start over.
    interpolator->pNextFrame = nullptr;
  }
  FireCallBacks(interpolator, due, looped);
  return 1;
}

// Copies only the frames, including their key frame pointers, which go on pointing into the
// source's animation. The destination's own animation, time and callbacks stay as they are. The
// frames keep the source's spacing, so reading them through the destination needs the same current
// frame size.
std::int32_t ZtAnimInterpolatorCopy(ZtAnimInterpolator* destination, const ZtAnimInterpolator* source) {
  const std::size_t bytes =
      static_cast<std::size_t>(source->numNodes) * static_cast<std::size_t>(source->currentInterpKeyFrameSize);
  const std::size_t room =
      static_cast<std::size_t>(destination->numNodes) * static_cast<std::size_t>(destination->maxInterpKeyFrameSize);
  if (bytes > room) return 0;
  std::memcpy(reinterpret_cast<char*>(destination) + kInterpolatorBytes,
              reinterpret_cast<const char*>(source) + kInterpolatorBytes, bytes);
  return 1;
}

ZtAnimInterpolator* ZtAnimInterpolatorSetAnimCallBack(ZtAnimInterpolator* interpolator, ZtAnimCallBack callBack,
                                                      float time, void* data) {
  interpolator->pAnimCallBack = callBack;
  interpolator->animCallBackTime = time;
  interpolator->pAnimCallBackData = data;
  return interpolator;
}

ZtAnimInterpolator* ZtAnimInterpolatorSetAnimLoopCallBack(ZtAnimInterpolator* interpolator,
                                                          ZtAnimCallBack callBack, void* data) {
  interpolator->pAnimLoopCallBack = callBack;
  interpolator->pAnimLoopCallBackData = data;
  return interpolator;
}
