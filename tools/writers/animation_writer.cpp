/*
 * Serialises an animation description into bytes: one function lays out the fixed fields and
 * key-frame data, the other wraps that payload in a chunk header.
 */
#include "writers/animation_writer.h"

#include "writers/engine_chunk_writer.h"

namespace writers {

std::vector<std::uint8_t> WriteAnimationPayload(const AnimationDesc& animation) {
  EngineChunkWriter w;
  // The casts keep the bit pattern, so a typeID of -1 goes out as 0xFFFFFFFF.
  w.U32(animation.version)
      .U32(static_cast<std::uint32_t>(animation.typeID))
      .U32(static_cast<std::uint32_t>(animation.numFrames))
      .U32(static_cast<std::uint32_t>(animation.flags))
      .F32(animation.duration);
  w.Bytes(animation.keyFrameData.data(), animation.keyFrameData.size());
  return w.Data();
}

std::vector<std::uint8_t> WriteAnimationChunk(const AnimationDesc& animation) {
  EngineChunkWriter w;
  w.Chunk(kAnimationChunk, WriteAnimationPayload(animation), 0x37002, 45);
  return w.Data();
}

}  // namespace writers
