// Fuzz target for the animation stream reader (chunk 0x1B's payload) with a
// scheme of one float per node whose key frames store their time, value and
// previous key frame's index. A read either fails leaving nothing behind or
// gives an animation that an interpolator then plays forwards and backwards
// over every key frame without leaving the key frames.
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "engine/core/anim_toolkit.h"
#include "plugin_fuzz_support.h"

namespace {

struct Key {
  // The header comes first in the record: Read links key frames through header pointers, while the
  // callbacks take the same addresses as whole Key records.
  ZtAnimKeyFrameHeader header;
  float value;
};
struct Interp {
  ZtAnimInterpFrameHeader header;
  float value;
};
constexpr std::int32_t kScheme = 0x7A01;

// Bounds of the animation being played, which CheckInside tests against. They must be set before
// an interpolator exists, since its calls reach Interpolate.
const Key* frames = nullptr;
std::int32_t numFrames = 0;

void CheckInside(const void* key) {
  const auto* k = static_cast<const Key*>(key);
  pluginfuzz::Check(k >= frames && k < frames + numFrames);
}

void Interpolate(void* out, void* in1, void* in2, float time, void*) {
  CheckInside(in1);
  CheckInside(in2);
  auto* a = static_cast<Key*>(in1);
  auto* b = static_cast<Key*>(in2);
  const float span = b->header.time - a->header.time;
  // Two key frames at the same time would divide by zero, so the earlier value stands. Otherwise
  // times 1 and 3 with values 10 and 20 give 12.5 at time 1.5.
  static_cast<Interp*>(out)->value = span != 0.0f ? a->value + (time - a->header.time) / span * (b->value - a->value)
                                                  : a->value;
}

ZtAnimAnimation* Read(ZwStream* stream, ZtAnimAnimation* animation) {
  auto* keys = static_cast<Key*>(animation->pFrames);
  for (std::int32_t i = 0; i < animation->numFrames; ++i) {
    // Time, value and previous index, four bytes each: the twelve bytes a frame that Size reports.
    // The two must change together.
    std::int32_t words[3];
    if (ZwStreamReadInt32(stream, words, sizeof words) == nullptr) return nullptr;
    std::memcpy(&keys[i].header.time, &words[0], 4);
    std::memcpy(&keys[i].value, &words[1], 4);
    // Only an earlier frame can be linked, so the chain cannot loop: in frame 5, index 4 links to
    // frame 4, while 5, 9 or -1 gives null.
    keys[i].header.prevFrame = words[2] >= 0 && words[2] < i ? &keys[words[2]].header : nullptr;
  }
  return animation;
}

// Twelve bytes a frame; a count whose size does not fit answers -1.
std::int32_t Size(const ZtAnimAnimation* animation) {
  // Multiplied in 64 bits so that a large count cannot wrap: 178956970 frames give 2147483640,
  // which fits, and one more gives -1.
  const std::int64_t size = 12 * static_cast<std::int64_t>(animation->numFrames);
  return size >= 0 && size <= INT32_MAX ? static_cast<std::int32_t>(size) : -1;
}

bool Setup() {
  if (!pluginfuzz::InitEngine()) return false;
  ZtAnimInterpolatorInfo info{};
  info.typeID = kScheme;
  info.interpKeyFrameSize = sizeof(Interp);
  info.animKeyFrameSize = sizeof(Key);
  info.keyFrameInterpolateCB = &Interpolate;
  info.keyFrameStreamReadCB = &Read;
  info.keyFrameStreamGetSizeCB = &Size;
  return ZtAnimRegisterInterpolationScheme(&info) == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace pluginfuzz;
  static const bool ready = Setup();
  Check(ready);
  if (size > 0x7FFFFFFF) return 0;
  // Counted after Setup, so blocks the engine keeps from its start are not taken for leaks.
  const std::int64_t before = liveBlocks;
  auto* copy = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(copy, data, size);
  ZwMemory memory{copy, static_cast<std::uint32_t>(size)};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  Check(s != nullptr);
  ZtAnimAnimation* animation = ZtAnimAnimationStreamRead(s);
  // The stream and the input copy go before playback, so an animation that still pointed into them
  // would be caught.
  ZwStreamClose(s, nullptr);
  std::free(copy);
  if (animation == nullptr) {
    Check(liveBlocks == before);
    return 0;
  }
  frames = static_cast<const Key*>(animation->pFrames);
  numFrames = animation->numFrames;
  const std::int32_t nodes = ZtAnimAnimationGetNumNodes(animation);
  Check(nodes >= 0 && nodes <= numFrames);
  if (ZtAnimInterpolator* interpolator = ZtAnimInterpolatorCreate(nodes, sizeof(Interp))) {
    if (ZtAnimInterpolatorSetCurrentAnim(interpolator, animation) == 1) {
      // A duration that is not finite would spoil every time step, so 1 stands in for it. With a
      // duration of 2, step 0.5 goes forward 1, back 0.5 and forward 0.75; step 3 asks for more
      // than the whole length at once.
      const float d = std::isfinite(animation->duration) ? animation->duration : 1.0f;
      for (float step : {0.25f, 0.5f, 1.0f, 3.0f}) {
        ZtAnimInterpolatorAddAnimTime(interpolator, step * d);
        ZtAnimInterpolatorSubAnimTime(interpolator, 0.5f * step * d);
        ZtAnimInterpolatorAddAnimTime(interpolator, 0.75f * step * d);
      }
    }
    // Destroyed before the animation whose key frames it plays, and both before the final block
    // count.
    ZtAnimInterpolatorDestroy(interpolator);
  }
  ZtAnimAnimationDestroy(animation);
  Check(liveBlocks == before);
  return 0;
}
