/*
 * Runs the animation toolkit on a small scheme of one float per node, from registering schemes and
 * building animations to playing them both ways, copying and streaming them. A test describes its
 * key frames in a table, has Make turn it into an animation, gives that to an interpolator and
 * compares each node's float with a value worked out by hand. An interpolator points at its
 * animation and at key frames inside it, so the fixture destroys the interpolators first. The
 * table of schemes is process-wide and is emptied before and after each test.
 */
#include <cstdint>
#include "engine/core/anim_toolkit.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_fixture.h"
#include "memory_stream.h"
#include "writers/animation_writer.h"
#include "writers/engine_chunk_writer.h"

namespace {

using enginetest::CurrentError;
using enginetest::EngineStartedTest;
using enginetest::Memory;
using enginetest::ReadThroughStream;
using enginetest::WriteThroughStream;

// A scheme of one float per node, interpolated linearly; its stream holds
// per key frame the time, the value and the previous key frame's index.
struct ValueKey {
  // Must stay the first member: the links between key frames point at headers, and the code here
  // casts such a pointer back to the whole key frame.
  ZtAnimKeyFrameHeader header;
  float value;
};
struct ValueInterp {
  // Holds the two key frames the node lies between. It comes first, so the address of a frame is
  // also that of its header.
  ZtAnimInterpFrameHeader header;
  float value;
};

// Tests that register further schemes must use other ids, because SetUp has already taken this
// one.
constexpr std::int32_t kValueScheme = 0x7A01;

// For key frames at times 1 and 2 with values 10 and 30, a time of 1.2 gives f = 0.2 and the value
// 10 + 0.2 * 20 = 14.
void ValueInterpolate(void* out, void* in1, void* in2, float time, void*) {
  auto* a = static_cast<ValueKey*>(in1);
  auto* b = static_cast<ValueKey*>(in2);
  const float span = b->header.time - a->header.time;
  // Two key frames at the same time give a span of 0; the first one's value is then used instead
  // of dividing by it.
  const float f = span != 0.0f ? (time - a->header.time) / span : 0.0f;
  static_cast<ValueInterp*>(out)->value = a->value + f * (b->value - a->value);
}

// Fills the key frames of an animation that already has room for numFrames of them. Null tells the
// caller that a read failed, and the key frames after that point are then unset.
ZtAnimAnimation* ValueStreamRead(ZwStream* stream, ZtAnimAnimation* animation) {
  auto* keys = static_cast<ValueKey*>(animation->pFrames);
  for (std::int32_t i = 0; i < animation->numFrames; ++i) {
    float tv[2];
    std::int32_t previous;
    if (ZwStreamReadReal(stream, tv, sizeof tv) == nullptr || ZwStreamReadInt32(stream, &previous, 4) == nullptr)
      return nullptr;
    keys[i].header.time = tv[0];
    keys[i].value = tv[1];
    // The stream holds an index, as an address would mean nothing there. Only an earlier key frame
    // is accepted, so in key frame 3 an index of 3 or 9 becomes no link at all. Links can thus
    // neither leave the array nor run in a circle.
    keys[i].header.prevFrame = previous >= 0 && previous < i ? &keys[previous].header : nullptr;
  }
  return animation;
}

// Writes the same three fields in the order ValueStreamRead takes them, and gives up with 0 at the
// first write that fails.
std::int32_t ValueStreamWrite(const ZtAnimAnimation* animation, ZwStream* stream) {
  const auto* keys = static_cast<const ValueKey*>(animation->pFrames);
  for (std::int32_t i = 0; i < animation->numFrames; ++i) {
    const float tv[2] = {keys[i].header.time, keys[i].value};
    // The distance between the two key frames is their index: a link to the third one is written
    // as 2, and no link as -1. This holds only while links stay within the animation's own array.
    const std::int32_t previous =
        keys[i].header.prevFrame != nullptr ? static_cast<std::int32_t>(
                                                  reinterpret_cast<const ValueKey*>(keys[i].header.prevFrame) - keys)
                                            : -1;
    if (ZwStreamWriteReal(stream, tv, sizeof tv) == nullptr || ZwStreamWriteInt32(stream, &previous, 4) == nullptr)
      return 0;
  }
  return 1;
}

// Twelve bytes a frame; a count whose size does not fit answers -1.
std::int32_t ValueStreamGetSize(const ZtAnimAnimation* animation) {
  // Worked out in 64 bits so that the product cannot wrap. Five key frames give 60, while
  // 200,000,000 would need 2,400,000,000 bytes, above INT32_MAX, and give -1, as does a negative
  // count.
  const std::int64_t size = 12 * static_cast<std::int64_t>(animation->numFrames);
  return size >= 0 && size <= INT32_MAX ? static_cast<std::int32_t>(size) : -1;
}

// The braces clear the record, so whatever is not set below is null or 0. The id and the custom
// size can be chosen, so tests can fill the table or ask for extra room behind the key frames.
ZtAnimInterpolatorInfo ValueScheme(std::int32_t typeID = kValueScheme, std::int32_t customDataSize = 0) {
  ZtAnimInterpolatorInfo info{};
  info.typeID = typeID;
  info.interpKeyFrameSize = sizeof(ValueInterp);
  info.animKeyFrameSize = sizeof(ValueKey);
  info.keyFrameInterpolateCB = &ValueInterpolate;
  info.keyFrameStreamReadCB = &ValueStreamRead;
  info.keyFrameStreamWriteCB = &ValueStreamWrite;
  info.keyFrameStreamGetSizeCB = &ValueStreamGetSize;
  info.customDataSize = customDataSize;
  return info;
}

// One row describes one key frame, and previous is a row number in the same table. For an
// animation that goes through a stream it must be lower than the row's own number, since
// ValueStreamRead drops other links.
struct KeyDesc {
  float time;
  float value;
  std::int32_t previous;  // -1 for a node's first key frame
};

class AnimToolkitTest : public EngineStartedTest {
 protected:
  void SetUp() override {
    EngineStartedTest::SetUp();
    // Leaves this scheme as the only entry, which the test that fills the table counts on.
    _ztAnimResetInterpolationSchemes();
    const ZtAnimInterpolatorInfo info = ValueScheme();
    ASSERT_EQ(1, ZtAnimRegisterInterpolationScheme(&info));
  }
  void TearDown() override {
    for (ZtAnimInterpolator* i : interpolators_) ZtAnimInterpolatorDestroy(i);
    for (ZtAnimAnimation* a : animations_) ZtAnimAnimationDestroy(a);
    _ztAnimResetInterpolationSchemes();
    EngineStartedTest::TearDown();
  }

  // The fixture keeps the animation and destroys it, so a test must not. The previous numbers are
  // not checked here and have to lie within the table.
  ZtAnimAnimation* Make(const std::vector<KeyDesc>& keys, float duration) {
    ZtAnimAnimation* a = ZtAnimAnimationCreate(kValueScheme, static_cast<std::int32_t>(keys.size()), 0, duration);
    if (a == nullptr) return nullptr;
    animations_.push_back(a);
    auto* frames = static_cast<ValueKey*>(a->pFrames);
    for (std::size_t i = 0; i < keys.size(); ++i) {
      frames[i].header.time = keys[i].time;
      frames[i].value = keys[i].value;
      frames[i].header.prevFrame = keys[i].previous >= 0 ? &frames[keys[i].previous].header : nullptr;
    }
    return a;
  }

  // Gives each node room for exactly one ValueInterp. A test that wants smaller frames has to
  // create its own interpolator.
  ZtAnimInterpolator* Interpolator(std::int32_t nodes) {
    ZtAnimInterpolator* i = ZtAnimInterpolatorCreate(nodes, sizeof(ValueInterp));
    if (i != nullptr) interpolators_.push_back(i);
    return i;
  }

  static float Value(const ZtAnimInterpolator* i, std::int32_t node) {
    return static_cast<ValueInterp*>(_ztAnimInterpolatorGetInterpFrame(i, node))->value;
  }
  // Which is 1 for the key frame the node comes from; any other value gives the one it is heading
  // for.
  static const ValueKey* Pair(const ZtAnimInterpolator* i, std::int32_t node, int which) {
    auto* f = static_cast<ValueInterp*>(_ztAnimInterpolatorGetInterpFrame(i, node));
    return reinterpret_cast<const ValueKey*>(which == 1 ? f->header.keyFrame1 : f->header.keyFrame2);
  }

  std::vector<ZtAnimAnimation*> animations_;
  std::vector<ZtAnimInterpolator*> interpolators_;
};

// Two nodes: node 0 has key frames at 0, 1, 2 (values 0, 10, 30); node 1 at
// 0 and 2 (values 100, 200). Key frames 0-3 are the first two of each node.
const std::vector<KeyDesc> kTwoNodes = {
    {0.0f, 0.0f, -1}, {0.0f, 100.0f, -1}, {1.0f, 10.0f, 0}, {2.0f, 200.0f, 1}, {2.0f, 30.0f, 2},
};

struct CallBackLog {
  int timed = 0;
  int loops = 0;
  // When false, TimedCallBack returns null, which takes it off the interpolator after its first
  // call.
  bool keepTimed = true;
  std::vector<float> timesSeen;
};

// Notes the time at the moment of the call, so a test can tell whether the clock was moved before
// or after the callbacks.
ZtAnimInterpolator* TimedCallBack(ZtAnimInterpolator* i, void* data) {
  auto* log = static_cast<CallBackLog*>(data);
  ++log->timed;
  log->timesSeen.push_back(i->currentTime);
  return log->keepTimed ? i : nullptr;
}

// Returning the interpolator keeps the callback in place for the next loop.
ZtAnimInterpolator* LoopCallBack(ZtAnimInterpolator* i, void* data) {
  ++static_cast<CallBackLog*>(data)->loops;
  return i;
}

TEST_F(AnimToolkitTest, SchemeTableHoldsSixteenAndRefusesTakenIds) {
  // SetUp has used one slot, so the ids 1 to 15 fill the other fifteen.
  for (std::int32_t id = 1; id < ztANIMMAXINTERPOLATIONSCHEMES; ++id) {
    const ZtAnimInterpolatorInfo info = ValueScheme(id);
    ASSERT_EQ(1, ZtAnimRegisterInterpolationScheme(&info)) << id;
  }
  EXPECT_EQ(ztANIMMAXINTERPOLATIONSCHEMES, ZtAnimInterpolatorInfoBlockNumEntries);

  // This id is not in the table, so the refusal can only come from the table being full.
  const ZtAnimInterpolatorInfo seventeenth = ValueScheme(0x7777);
  EXPECT_EQ(0, ZtAnimRegisterInterpolationScheme(&seventeenth));
  EXPECT_EQ(ztID_ANIMTOOLKIT, static_cast<std::uint32_t>(CurrentError().pluginValue));
  EXPECT_EQ(E_ZT_ANIMSCHEMETABLEFULL, CurrentError().code);
  EXPECT_EQ(ztANIMMAXINTERPOLATIONSCHEMES, ZtAnimInterpolatorInfoBlockNumEntries);
  EXPECT_EQ(nullptr, ZtAnimGetInterpolatorInfo(0x7777));

  // A taken id is refused and the first record stays.
  _ztAnimResetInterpolationSchemes();
  // The custom sizes 12 and 99 serve as marks: the one read back tells which of the two records
  // the table kept.
  ZtAnimInterpolatorInfo first = ValueScheme(5, 12);
  ZtAnimInterpolatorInfo again = ValueScheme(5, 99);
  ASSERT_EQ(1, ZtAnimRegisterInterpolationScheme(&first));
  EXPECT_EQ(0, ZtAnimRegisterInterpolationScheme(&again));
  EXPECT_EQ(1, ZtAnimInterpolatorInfoBlockNumEntries);
  ASSERT_NE(nullptr, ZtAnimGetInterpolatorInfo(5));
  EXPECT_EQ(12, ZtAnimGetInterpolatorInfo(5)->customDataSize);
  // The table holds a copy: changing the caller's record changes nothing.
  first.customDataSize = 3;
  EXPECT_EQ(12, ZtAnimGetInterpolatorInfo(5)->customDataSize);
}

TEST_F(AnimToolkitTest, UnknownSchemeRecordsCodeTwo) {
  EXPECT_EQ(nullptr, ZtAnimGetInterpolatorInfo(0x1234));
  EXPECT_EQ(ztID_ANIMTOOLKIT, static_cast<std::uint32_t>(CurrentError().pluginValue));
  EXPECT_EQ(E_ZT_ANIMSCHEMEUNKNOWN, CurrentError().code);
  // The scheme tells how large a key frame is, so no animation can be made without one.
  EXPECT_EQ(nullptr, ZtAnimAnimationCreate(0x1234, 2, 0, 1.0f));
}

TEST_F(AnimToolkitTest, AnimationIsOneBlockWithFramesThenCustomData) {
  const ZtAnimInterpolatorInfo withData = ValueScheme(0x7A02, 24);
  ASSERT_EQ(1, ZtAnimRegisterInterpolationScheme(&withData));
  struct Case {
    std::int32_t type;
    std::int32_t frames;
    std::int32_t custom;
  };
  // The cases are key frames alone, key frames with custom data behind them, and no key frames at
  // all, which is allowed.
  for (const Case& c : {Case{kValueScheme, 5, 0}, Case{0x7A02, 3, 24}, Case{kValueScheme, 0, 0}}) {
    // Emptied for each case, so a single recorded event proves that everything came from one
    // allocation.
    Memory().events.clear();
    ZtAnimAnimation* a = ZtAnimAnimationCreate(c.type, c.frames, 7, 1.5f);
    ASSERT_NE(nullptr, a);
    ASSERT_EQ(1u, Memory().events.size());
    EXPECT_EQ(ztMEMHINT_ANIM, Memory().events[0].hint);
    const std::size_t block = Memory().events[0].size;
    const auto* base = reinterpret_cast<const char*>(a);
    const auto* frames = static_cast<const char*>(a->pFrames);
    EXPECT_GE(frames - base, static_cast<std::ptrdiff_t>(sizeof(ZtAnimAnimation)));
    // The key frames hold pointers, so their start has to be aligned for one even though they
    // follow a header in the same block.
    EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(frames) % alignof(void*));
    // The block ends right behind the custom data. For the second case it is the offset of the key
    // frames, plus three of them, plus 24 bytes.
    EXPECT_EQ(block, static_cast<std::size_t>(frames - base) + c.frames * sizeof(ValueKey) + c.custom);
    if (c.custom == 0) {
      EXPECT_EQ(nullptr, a->customData);
    } else {
      EXPECT_EQ(frames + c.frames * sizeof(ValueKey), a->customData);
    }
    EXPECT_EQ(c.frames, a->numFrames);
    EXPECT_EQ(7, a->flags);
    EXPECT_FLOAT_EQ(1.5f, a->duration);
    EXPECT_EQ(c.type, a->interpInfo->typeID);
    EXPECT_EQ(1, ZtAnimAnimationDestroy(a));
  }
  EXPECT_EQ(nullptr, ZtAnimAnimationCreate(kValueScheme, -1, 0, 1.0f));
  // With 0 the very next allocation fails. It has to go back to -1 afterwards, or later
  // allocations would fail as well.
  Memory().failAfter = 0;
  EXPECT_EQ(nullptr, ZtAnimAnimationCreate(kValueScheme, 2, 0, 1.0f));
  Memory().failAfter = -1;
}

TEST_F(AnimToolkitTest, NodeCountIsWhereTheFirstKeyFrameIsPrevious) {
  // Each node's first key frame comes before all second ones, so the first link back to key frame
  // 0 stands at an index equal to the number of nodes. In this table that is index 2.
  EXPECT_EQ(2, ZtAnimAnimationGetNumNodes(Make(kTwoNodes, 2.0f)));
  EXPECT_EQ(1, ZtAnimAnimationGetNumNodes(Make({{0, 0, -1}, {1, 1, 0}}, 1.0f)));
  EXPECT_EQ(3, ZtAnimAnimationGetNumNodes(
                   Make({{0, 0, -1}, {0, 0, -1}, {0, 0, -1}, {1, 1, 0}, {1, 1, 1}, {1, 1, 2}}, 1.0f)));
  // No key frame follows the first: no nodes can be told.
  EXPECT_EQ(0, ZtAnimAnimationGetNumNodes(Make({{0, 0, -1}, {1, 1, -1}}, 1.0f)));
}

TEST_F(AnimToolkitTest, NewInterpolatorHasNoAnimation) {
  Memory().events.clear();
  ZtAnimInterpolator* i = Interpolator(3);
  ASSERT_NE(nullptr, i);
  ASSERT_EQ(1u, Memory().events.size());
  EXPECT_EQ(ztMEMHINT_ANIM, Memory().events[0].hint);
  // Only a lower bound, since the block may hold some padding between the header and the frames.
  EXPECT_GE(Memory().events[0].size, sizeof(ZtAnimInterpolator) + 3 * sizeof(ValueInterp));
  EXPECT_EQ(nullptr, i->pCurrentAnim);
  EXPECT_EQ(0.0f, i->currentTime);
  EXPECT_EQ(nullptr, i->pAnimCallBack);
  EXPECT_EQ(nullptr, i->pAnimLoopCallBack);
  EXPECT_FLOAT_EQ(-1.0f, i->animCallBackTime);
  EXPECT_EQ(static_cast<std::int32_t>(sizeof(ValueInterp)), i->maxInterpKeyFrameSize);
  EXPECT_EQ(static_cast<std::int32_t>(sizeof(ValueInterp)), i->currentInterpKeyFrameSize);
  // No animation has been set yet, so there is no key frame size to know.
  EXPECT_EQ(-1, i->currentAnimKeyFrameSize);
  EXPECT_EQ(3, i->numNodes);
  EXPECT_EQ(0, i->isSubInterpolator);
  // An interpolator that is not a part of another one names itself as its parent.
  EXPECT_EQ(i, i->parentAnimation);
  // Time on an interpolator without an animation changes nothing.
  EXPECT_EQ(1, ZtAnimInterpolatorAddAnimTime(i, 1.0f));
  EXPECT_EQ(0.0f, i->currentTime);
  Memory().failAfter = 0;
  EXPECT_EQ(nullptr, ZtAnimInterpolatorCreate(2, 16));
  Memory().failAfter = -1;
}

TEST_F(AnimToolkitTest, StartingTakesEachNodesFirstTwoKeyFrames) {
  ZtAnimAnimation* a = Make(kTwoNodes, 2.0f);
  ZtAnimInterpolator* i = Interpolator(2);
  ASSERT_EQ(1, ZtAnimInterpolatorSetCurrentAnim(i, a));
  const auto* keys = static_cast<const ValueKey*>(a->pFrames);
  EXPECT_EQ(a, i->pCurrentAnim);
  EXPECT_EQ(0.0f, i->currentTime);
  // Two nodes take two key frames each at the start, indices 0 to 3, so the walk goes on from
  // index 4.
  EXPECT_EQ(&keys[4], i->pNextFrame);
  EXPECT_EQ(static_cast<std::int32_t>(sizeof(ValueKey)), i->currentAnimKeyFrameSize);
  EXPECT_EQ(&ValueInterpolate, i->keyFrameInterpolateCB);
  // The first key frames of both nodes lie side by side, so node 0 gets indices 0 and 2, and node
  // 1 gets 1 and 3.
  EXPECT_EQ(&keys[0], Pair(i, 0, 1));
  EXPECT_EQ(&keys[2], Pair(i, 0, 2));
  EXPECT_EQ(&keys[1], Pair(i, 1, 1));
  EXPECT_EQ(&keys[3], Pair(i, 1, 2));
  EXPECT_FLOAT_EQ(0.0f, Value(i, 0));
  EXPECT_FLOAT_EQ(100.0f, Value(i, 1));
}

TEST_F(AnimToolkitTest, StartingRefusesWhatDoesNotFit) {
  ZtAnimAnimation* a = Make(kTwoNodes, 2.0f);
  // Three nodes need six key frames; frames larger than the interpolator's.
  ZtAnimInterpolator* tooMany = Interpolator(3);
  // The table has only five key frames. The refusal must leave the interpolator without an
  // animation, not with half of one.
  EXPECT_EQ(0, ZtAnimInterpolatorSetCurrentAnim(tooMany, a));
  EXPECT_EQ(nullptr, tooMany->pCurrentAnim);
  // Made by hand, as the helper always gives full-sized frames. It is 4 bytes too small per frame,
  // and goes into the fixture's list so that TearDown destroys it.
  ZtAnimInterpolator* small = ZtAnimInterpolatorCreate(2, sizeof(ValueInterp) - 4);
  interpolators_.push_back(small);
  EXPECT_EQ(0, ZtAnimInterpolatorSetCurrentAnim(small, a));
  EXPECT_EQ(nullptr, small->pCurrentAnim);
}

// One move in time and the state expected after it. Each row starts from where the row before it
// ended, so rows cannot be reordered or left out.
struct TimeStep {
  bool subtract;
  float dt;
  float time;
  float node0;
  float node1;
  int node0First;  // key frame index of node 0's first key frame
};

TEST_F(AnimToolkitTest, TimeWalksTheKeyFramesBothWays) {
  ZtAnimAnimation* a = Make(kTwoNodes, 2.0f);
  const auto* keys = static_cast<const ValueKey*>(a->pFrames);
  ZtAnimInterpolator* i = Interpolator(2);
  ASSERT_EQ(1, ZtAnimInterpolatorSetCurrentAnim(i, a));
  // At 1.2 node 0 is 0.2 of the way from 10 to 30, which is 14, and node 1 is 1.2 / 2 = 0.6 of the
  // way from 100 to 200, which is 160.
  const TimeStep steps[] = {
      {false, 0.5f, 0.5f, 5.0f, 125.0f, 0},   // node 0 between its key frames at 0 and 1
      {false, 0.7f, 1.2f, 14.0f, 160.0f, 2},  // past 1: node 0 now between 1 and 2
      {false, 0.0f, 1.2f, 14.0f, 160.0f, 2},  // adding nothing changes nothing
      {false, -0.2f, 1.2f, 14.0f, 160.0f, 2}, // nor does adding a negative time
      {false, 0.6f, 1.8f, 26.0f, 190.0f, 2},
      {true, 1.3f, 0.5f, 5.0f, 125.0f, 0},    // subtracting steps node 0 back
      {false, 1.0f, 1.5f, 20.0f, 175.0f, 2},  // and the walk restarts on the next addition
      {true, 1.5f, 0.0f, 0.0f, 100.0f, 0},    // back to the start exactly
  };
  for (const TimeStep& s : steps) {
    if (s.subtract)
      ZtAnimInterpolatorSubAnimTime(i, s.dt);
    else
      ZtAnimInterpolatorAddAnimTime(i, s.dt);
    SCOPED_TRACE(testing::Message() << "step to " << s.time);
    EXPECT_NEAR(s.time, i->currentTime, 1e-5f);
    EXPECT_NEAR(s.node0, Value(i, 0), 1e-4f);
    EXPECT_NEAR(s.node1, Value(i, 1), 1e-4f);
    // The value alone would not show which pair of key frames it came from. Index 0 means node 0
    // lies between times 0 and 1, index 2 between 1 and 2.
    EXPECT_EQ(&keys[s.node0First], Pair(i, 0, 1));
  }
}

TEST_F(AnimToolkitTest, LoopingWrapsTheTimeAndFiresTheCallBacks) {
  ZtAnimAnimation* a = Make(kTwoNodes, 2.0f);
  ZtAnimInterpolator* i = Interpolator(2);
  ASSERT_EQ(1, ZtAnimInterpolatorSetCurrentAnim(i, a));
  CallBackLog log;
  ZtAnimInterpolatorSetAnimCallBack(i, &TimedCallBack, 0.2f, &log);
  ZtAnimInterpolatorSetAnimLoopCallBack(i, &LoopCallBack, &log);
  ZtAnimInterpolatorAddAnimTime(i, 1.5f);
  EXPECT_EQ(1, log.timed);  // 0.2 lies in (0, 1.5]
  EXPECT_EQ(0, log.loops);

  ZtAnimInterpolatorAddAnimTime(i, 1.0f);  // 2.5 wraps to 0.5, passing 0.2 again
  EXPECT_FLOAT_EQ(0.5f, i->currentTime);
  EXPECT_EQ(2, log.timed);
  EXPECT_EQ(1, log.loops);
  EXPECT_FLOAT_EQ(0.5f, log.timesSeen.back());  // callbacks see the new time
  EXPECT_NEAR(5.0f, Value(i, 0), 1e-4f);        // restarted from the first key frames
  EXPECT_NEAR(125.0f, Value(i, 1), 1e-4f);

  // Wrapping to a time before the callback time does not fire it.
  ZtAnimInterpolatorAddAnimTime(i, 1.6f);  // 2.1 -> 0.1
  EXPECT_NEAR(0.1f, i->currentTime, 1e-5f);
  EXPECT_EQ(2, log.timed);
  EXPECT_EQ(2, log.loops);

  // Many durations at once land where repeated wrapping does.
  ZtAnimInterpolatorAddAnimTime(i, 6.0f);
  EXPECT_NEAR(0.1f, i->currentTime, 1e-5f);
  EXPECT_EQ(3, log.timed);
  EXPECT_EQ(3, log.loops);
}

TEST_F(AnimToolkitTest, TimedCallBackReturningNullRunsOnce) {
  ZtAnimAnimation* a = Make(kTwoNodes, 2.0f);
  ZtAnimInterpolator* i = Interpolator(2);
  ASSERT_EQ(1, ZtAnimInterpolatorSetCurrentAnim(i, a));
  CallBackLog log;
  log.keepTimed = false;
  ZtAnimInterpolatorSetAnimCallBack(i, &TimedCallBack, 0.5f, &log);
  // These steps add up to 4.5 s, more than two rounds of the animation, so the time passes 0.5
  // again after the first call. A callback that had stayed would have been called more than once.
  for (int n = 0; n < 6; ++n) ZtAnimInterpolatorAddAnimTime(i, 0.75f);
  EXPECT_EQ(1, log.timed);
  EXPECT_EQ(nullptr, i->pAnimCallBack);
}

TEST_F(AnimToolkitTest, SubtractingBelowZeroWrapsAndLoops) {
  ZtAnimAnimation* a = Make(kTwoNodes, 2.0f);
  ZtAnimInterpolator* i = Interpolator(2);
  ASSERT_EQ(1, ZtAnimInterpolatorSetCurrentAnim(i, a));
  CallBackLog log;
  ZtAnimInterpolatorSetAnimCallBack(i, &TimedCallBack, 1.0f, &log);
  ZtAnimInterpolatorSetAnimLoopCallBack(i, &LoopCallBack, &log);
  // Stops at 0.5, short of the callback time of 1, so the callback has not run when the time turns
  // back.
  ZtAnimInterpolatorAddAnimTime(i, 0.5f);
  // The way back covers 0.5 down to 0 and then 2 down to 1.8. The callback time of 1 lies in
  // neither part, so only the loop is reported.
  ZtAnimInterpolatorSubAnimTime(i, 0.7f);  // -0.2 wraps to 1.8, above the callback time
  EXPECT_NEAR(1.8f, i->currentTime, 1e-5f);
  EXPECT_NEAR(26.0f, Value(i, 0), 1e-4f);
  EXPECT_NEAR(190.0f, Value(i, 1), 1e-4f);
  EXPECT_EQ(1, log.loops);
  EXPECT_EQ(0, log.timed);

  // Going back over the callback time fires it.
  ZtAnimInterpolatorSubAnimTime(i, 1.0f);  // 1.8 -> 0.8
  EXPECT_NEAR(0.8f, i->currentTime, 1e-5f);
  EXPECT_EQ(1, log.timed);
  EXPECT_EQ(1, log.loops);

  // Wrapping to a time above the callback time loops without it.
  ZtAnimInterpolatorSubAnimTime(i, 1.0f);  // -0.2 -> 1.8
  EXPECT_NEAR(1.8f, i->currentTime, 1e-5f);
  EXPECT_EQ(1, log.timed);
  EXPECT_EQ(2, log.loops);
}

TEST_F(AnimToolkitTest, WrapThroughZeroBelowCallBackTimeFires) {
  ZtAnimAnimation* a = Make(kTwoNodes, 2.0f);
  ZtAnimInterpolator* i = Interpolator(2);
  ASSERT_EQ(1, ZtAnimInterpolatorSetCurrentAnim(i, a));
  CallBackLog log;
  ZtAnimInterpolatorSetAnimCallBack(i, &TimedCallBack, 1.9f, &log);
  ZtAnimInterpolatorAddAnimTime(i, 0.2f);
  // The way back covers 0.2 down to 0 and then 2 down to 1.7. The callback time of 1.9 lies in the
  // second part, so it runs although the time started out below it.
  ZtAnimInterpolatorSubAnimTime(i, 0.5f);  // -0.3 -> 1.7, below 1.9
  EXPECT_NEAR(1.7f, i->currentTime, 1e-5f);
  EXPECT_EQ(1, log.timed);
}

TEST_F(AnimToolkitTest, NonPositiveDurationStopsAtZeroInsteadOfLooping) {
  // Such an animation has no length to wrap by, so the time is set to 0 whichever way it is moved.
  for (float duration : {0.0f, -1.0f}) {
    ZtAnimAnimation* a = Make(kTwoNodes, duration);
    ZtAnimInterpolator* i = Interpolator(2);
    ASSERT_EQ(1, ZtAnimInterpolatorSetCurrentAnim(i, a));
    ZtAnimInterpolatorAddAnimTime(i, 0.5f);
    EXPECT_EQ(0.0f, i->currentTime);
    ZtAnimInterpolatorSubAnimTime(i, 0.5f);
    EXPECT_EQ(0.0f, i->currentTime);
  }
}

TEST_F(AnimToolkitTest, DamagedPreviousLinksArePassedOver) {
  // Key frame 4 names a previous frame no node holds, key frame 5 none.
  ZtAnimAnimation* a = Make({{0, 0, -1}, {0, 100, -1}, {1, 10, 0}, {2, 200, 1}, {2, 30, 0}, {3, 40, -1}}, 4.0f);
  ZtAnimInterpolator* i = Interpolator(2);
  ASSERT_EQ(1, ZtAnimInterpolatorSetCurrentAnim(i, a));
  // The time 3.5 is past the last key frame, at 3, and below the duration of 4, so the walk has to
  // go through the whole table without a wrap.
  ZtAnimInterpolatorAddAnimTime(i, 3.5f);
  EXPECT_NEAR(3.5f, i->currentTime, 1e-5f);
  // The next key frame is one past the last of six, which shows that the walk went on beyond both
  // damaged ones instead of stopping there.
  EXPECT_EQ(static_cast<char*>(a->pFrames) + 6 * sizeof(ValueKey), i->pNextFrame);
}

TEST_F(AnimToolkitTest, CopyTakesTheInterpolatedFrames) {
  ZtAnimAnimation* a = Make(kTwoNodes, 2.0f);
  ZtAnimInterpolator* source = Interpolator(2);
  ZtAnimInterpolator* copy = Interpolator(2);
  ASSERT_EQ(1, ZtAnimInterpolatorSetCurrentAnim(source, a));
  ZtAnimInterpolatorAddAnimTime(source, 1.2f);
  EXPECT_EQ(1, ZtAnimInterpolatorCopy(copy, source));
  // The copy refers to the same key frames as its source and has none of its own, so the animation
  // must outlive both interpolators.
  EXPECT_EQ(Pair(source, 0, 1), Pair(copy, 0, 1));
  EXPECT_EQ(Pair(source, 1, 2), Pair(copy, 1, 2));
  EXPECT_FLOAT_EQ(Value(source, 0), Value(copy, 0));
  EXPECT_FLOAT_EQ(Value(source, 1), Value(copy, 1));
  // A destination with room for fewer frames is refused.
  ZtAnimInterpolator* small = Interpolator(1);
  EXPECT_EQ(0, ZtAnimInterpolatorCopy(small, source));
}

TEST_F(AnimToolkitTest, StreamWriteMatchesTheWriterAndReadsBack) {
  ZtAnimAnimation* a = Make(kTwoNodes, 2.0f);
  a->flags = 3;
  // The fixed part takes 20 bytes and the five key frames 12 each, together 80, the chunk length
  // found again below.
  EXPECT_EQ(20 + 12 * 5, ZtAnimAnimationStreamGetSize(a));
  const std::vector<std::uint8_t> written =
      WriteThroughStream([&](ZwStream* s) { EXPECT_EQ(a, ZtAnimAnimationStreamWrite(a, s)); });

  writers::EngineChunkWriter keys;
  // A previous number of -1 becomes 0xFFFFFFFF, which has the same four bytes as the signed value
  // the scheme writes.
  for (const KeyDesc& k : kTwoNodes) keys.F32(k.time).F32(k.value).U32(static_cast<std::uint32_t>(k.previous));
  writers::AnimationDesc desc;
  desc.typeID = kValueScheme;
  desc.numFrames = 5;
  desc.flags = 3;
  desc.duration = 2.0f;
  desc.keyFrameData = keys.Data();
  EXPECT_EQ(writers::WriteAnimationChunk(desc), written);

  ZtAnimAnimation* back = nullptr;
  const std::uint32_t end = ReadThroughStream(written, [&](ZwStream* s) {
    std::uint32_t length, version;
    // The reader starts at the payload, so the chunk's header has to be found and passed first.
    ASSERT_EQ(1, ZwStreamFindChunk(s, ztID_ANIMANIMATION, &length, &version));
    EXPECT_EQ(80u, length);
    back = ZtAnimAnimationStreamRead(s);
  });
  ASSERT_NE(nullptr, back);
  // The animation was made by the reader and not by Make, so it is given to the fixture by hand to
  // be destroyed.
  animations_.push_back(back);
  // The reader must stop exactly at the chunk's end, or whatever follows it in a stream would be
  // read from the wrong place.
  EXPECT_EQ(written.size(), end);
  EXPECT_EQ(5, back->numFrames);
  EXPECT_EQ(3, back->flags);
  EXPECT_FLOAT_EQ(2.0f, back->duration);
  EXPECT_EQ(2, ZtAnimAnimationGetNumNodes(back));
  ZtAnimInterpolator* i = Interpolator(2);
  ASSERT_EQ(1, ZtAnimInterpolatorSetCurrentAnim(i, back));
  // Gives the same values at 1.2 as the walk test. Node 0 can only reach 14 if the links between
  // key frames came back correctly.
  ZtAnimInterpolatorAddAnimTime(i, 1.2f);
  EXPECT_NEAR(14.0f, Value(i, 0), 1e-4f);
  EXPECT_NEAR(160.0f, Value(i, 1), 1e-4f);
}

TEST_F(AnimToolkitTest, StreamReadRefusesBadPayloads) {
  writers::EngineChunkWriter keys;
  for (const KeyDesc& k : kTwoNodes) keys.F32(k.time).F32(k.value).U32(static_cast<std::uint32_t>(k.previous));
  struct Case {
    const char* what;
    writers::AnimationDesc desc;
  };
  // A description that would be accepted. Each case below changes one thing in it, so that this
  // change alone explains the refusal.
  auto base = [&] {
    writers::AnimationDesc d;
    d.typeID = kValueScheme;
    d.numFrames = 5;
    d.duration = 2.0f;
    d.keyFrameData = keys.Data();
    return d;
  };
  std::vector<Case> cases;
  cases.push_back({"version 0x101", base()});
  cases.back().desc.version = 0x101;
  cases.push_back({"unknown scheme", base()});
  cases.back().desc.typeID = 0x4444;
  cases.push_back({"negative frame count", base()});
  cases.back().desc.numFrames = -3;
  cases.push_back({"more frames than the stream holds", base()});
  cases.back().desc.numFrames = 0x7FFFFFFF;
  cases.push_back({"key frames cut short", base()});
  // Five key frames need 60 bytes. With 50 the first four are complete, as they take 48, and the
  // fifth breaks off after 2 bytes.
  cases.back().desc.keyFrameData.resize(50);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Memory().events.clear();
    // Starts as something other than null, so the null expected below must have come from the
    // reader.
    ZtAnimAnimation* read = reinterpret_cast<ZtAnimAnimation*>(1);
    // Only the payload is written here, without a chunk header, so there is no chunk to look for
    // first.
    ReadThroughStream(writers::WriteAnimationPayload(c.desc), [&](ZwStream* s) { read = ZtAnimAnimationStreamRead(s); });
    EXPECT_EQ(nullptr, read);
    // A count of 0x7FFFFFFF must not lead to a request for that much memory: the reader has to
    // hold it against what the stream can supply before it allocates.
    for (const auto& e : Memory().events) EXPECT_LT(e.size, 4096u);
  }
}

}  // namespace
