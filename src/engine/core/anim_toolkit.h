#pragma once
// The animation toolkit: keyframed animations of any kind. An interpolation
// scheme, registered once per key-frame type, supplies the callbacks that
// read, write, interpolate and blend its key frames; an interpolator walks an
// animation's key frames as time moves, keeping for every node the pair of
// key frames around the current time.
#include <cstdint>

struct ZwStream;
struct ZtAnimAnimation;
struct ZtAnimInterpolator;

enum : std::uint32_t {
  ztID_ANIMTOOLKIT = 0x1B7,     // plug-in value of the toolkit's errors
  ztID_ANIMANIMATION = 0x1B,    // chunk of a streamed animation
  ztMEMHINT_ANIM = 0x3001B,     // animations and interpolators
};

// Errors recorded with the toolkit's id.
enum : std::uint32_t {
  E_ZT_ANIMSCHEMETAKEN = 0,     // a scheme with this type id exists
  E_ZT_ANIMSCHEMETABLEFULL = 1,
  E_ZT_ANIMSCHEMEUNKNOWN = 2,
};

inline constexpr std::int32_t ztANIMMAXINTERPOLATIONSCHEMES = 16;
inline constexpr std::uint32_t ztANIMSTREAMVERSION = 0x100;
inline constexpr std::uint32_t ztANIMSTREAMHEADERBYTES = 20;

using ZtAnimKeyFrameApplyCallBack = void (*)(void* result, void* interpFrame);
using ZtAnimKeyFrameBlendCallBack = void (*)(void* out, void* in1, void* in2, float alpha);
using ZtAnimKeyFrameInterpolateCallBack = void (*)(void* out, void* in1, void* in2, float time, void* customData);
using ZtAnimKeyFrameAddCallBack = void (*)(void* out, void* in1, void* in2);
using ZtAnimKeyFrameMulRecipCallBack = void (*)(void* frame, void* start);
using ZtAnimKeyFrameStreamReadCallBack = ZtAnimAnimation* (*)(ZwStream* stream, ZtAnimAnimation* animation);
using ZtAnimKeyFrameStreamWriteCallBack = std::int32_t (*)(const ZtAnimAnimation* animation, ZwStream* stream);
using ZtAnimKeyFrameStreamGetSizeCallBack = std::int32_t (*)(const ZtAnimAnimation* animation);
// Timed and loop callbacks: returning null removes the callback.
using ZtAnimCallBack = ZtAnimInterpolator* (*)(ZtAnimInterpolator* interpolator, void* data);

struct ZtAnimInterpolatorInfo {
  std::int32_t typeID;
  std::int32_t interpKeyFrameSize;  // bytes of an interpolated frame
  std::int32_t animKeyFrameSize;    // bytes of a key frame
  ZtAnimKeyFrameApplyCallBack keyFrameApplyCB;
  ZtAnimKeyFrameBlendCallBack keyFrameBlendCB;
  ZtAnimKeyFrameInterpolateCallBack keyFrameInterpolateCB;
  ZtAnimKeyFrameAddCallBack keyFrameAddCB;
  ZtAnimKeyFrameMulRecipCallBack keyFrameMulRecipCB;
  ZtAnimKeyFrameStreamReadCallBack keyFrameStreamReadCB;
  ZtAnimKeyFrameStreamWriteCallBack keyFrameStreamWriteCB;
  ZtAnimKeyFrameStreamGetSizeCallBack keyFrameStreamGetSizeCB;
  std::int32_t customDataSize;
};

// Every key frame starts with this: the previous key frame of the same node
// (null for a node's first) and its time.
struct ZtAnimKeyFrameHeader {
  ZtAnimKeyFrameHeader* prevFrame;
  float time;
};

// Every interpolated frame starts with the two key frames it lies between.
struct ZtAnimInterpFrameHeader {
  ZtAnimKeyFrameHeader* keyFrame1;
  ZtAnimKeyFrameHeader* keyFrame2;
};

// One block: this record, the key frames, then the custom data. The first
// 2 x nodes key frames are each node's first two, in node order; the later
// ones follow in time order.
struct ZtAnimAnimation {
  ZtAnimInterpolatorInfo* interpInfo;
  std::int32_t numFrames;
  std::int32_t flags;
  float duration;  // seconds
  void* pFrames;
  void* customData;  // null when the scheme has none
};

// One block: this record, then one interpolated frame per node.
struct ZtAnimInterpolator {
  ZtAnimAnimation* pCurrentAnim;
  float currentTime;
  void* pNextFrame;  // the next key frame to take in; null restarts the walk
  ZtAnimCallBack pAnimCallBack;
  void* pAnimCallBackData;
  float animCallBackTime;
  ZtAnimCallBack pAnimLoopCallBack;
  void* pAnimLoopCallBackData;
  std::int32_t maxInterpKeyFrameSize;
  std::int32_t currentInterpKeyFrameSize;
  std::int32_t currentAnimKeyFrameSize;
  std::int32_t numNodes;
  std::int32_t isSubInterpolator;
  std::int32_t offsetInParent;
  ZtAnimInterpolator* parentAnimation;
  ZtAnimKeyFrameApplyCallBack keyFrameApplyCB;
  ZtAnimKeyFrameBlendCallBack keyFrameBlendCB;
  ZtAnimKeyFrameInterpolateCallBack keyFrameInterpolateCB;
  ZtAnimKeyFrameAddCallBack keyFrameAddCB;
};

// The registered schemes (copies of the records given).
extern ZtAnimInterpolatorInfo ZtAnimInterpolatorInfoBlock[ztANIMMAXINTERPOLATIONSCHEMES];
extern std::int32_t ZtAnimInterpolatorInfoBlockNumEntries;

std::int32_t ZtAnimRegisterInterpolationScheme(const ZtAnimInterpolatorInfo* info);
ZtAnimInterpolatorInfo* ZtAnimGetInterpolatorInfo(std::int32_t typeID);
// The same lookup without recording an error for an unknown id: for asking
// whether a scheme is registered yet.
ZtAnimInterpolatorInfo* _ztAnimFindInterpolatorInfo(std::int32_t typeID);
// Empties the scheme table, for a run that starts from scratch.
void _ztAnimResetInterpolationSchemes();

ZtAnimAnimation* ZtAnimAnimationCreate(std::int32_t typeID, std::int32_t numFrames, std::int32_t flags,
                                       float duration);
std::int32_t ZtAnimAnimationDestroy(ZtAnimAnimation* animation);
// The payload of chunk 0x1B (the stream stands after the chunk's header): the
// version 0x100, type, frame count, flags, duration and the scheme's data.
ZtAnimAnimation* ZtAnimAnimationStreamRead(ZwStream* stream);
// Writes the chunk header and the payload; the animation, or null.
const ZtAnimAnimation* ZtAnimAnimationStreamWrite(const ZtAnimAnimation* animation, ZwStream* stream);
// Payload bytes: 20 + the scheme's.
std::int32_t ZtAnimAnimationStreamGetSize(const ZtAnimAnimation* animation);
std::int32_t ZtAnimAnimationGetNumNodes(const ZtAnimAnimation* animation);

// Key frame `index` of an animation, and interpolated frame `index` of an
// interpolator (at the current frame size).
void* _ztAnimAnimationGetKeyFrame(const ZtAnimAnimation* animation, std::int32_t index);
void* _ztAnimInterpolatorGetInterpFrame(const ZtAnimInterpolator* interpolator, std::int32_t index);

ZtAnimInterpolator* ZtAnimInterpolatorCreate(std::int32_t numNodes, std::int32_t maxInterpKeyFrameSize);
void ZtAnimInterpolatorDestroy(ZtAnimInterpolator* interpolator);
// Starts the animation at time 0. 0 (nothing changed) when the scheme's
// frames do not fit the interpolator or the animation has fewer than two key
// frames per node.
std::int32_t ZtAnimInterpolatorSetCurrentAnim(ZtAnimInterpolator* interpolator, ZtAnimAnimation* animation);
std::int32_t ZtAnimInterpolatorAddAnimTime(ZtAnimInterpolator* interpolator, float deltaTime);
std::int32_t ZtAnimInterpolatorSubAnimTime(ZtAnimInterpolator* interpolator, float deltaTime);
// Copies the source's interpolated frames; 0 when they do not fit.
std::int32_t ZtAnimInterpolatorCopy(ZtAnimInterpolator* destination, const ZtAnimInterpolator* source);

// Callbacks: the timed one fires when the time passes `time`.
ZtAnimInterpolator* ZtAnimInterpolatorSetAnimCallBack(ZtAnimInterpolator* interpolator, ZtAnimCallBack callBack,
                                                      float time, void* data);
ZtAnimInterpolator* ZtAnimInterpolatorSetAnimLoopCallBack(ZtAnimInterpolator* interpolator,
                                                          ZtAnimCallBack callBack, void* data);
