#pragma once
// The VP6 glue: the codec that reads the movie header, keeps a small pool of
// frames (shape images whose texture points into the decoder's bordered YUV
// block), decodes frame chunks through the VP6 decoder calls and catches up
// by dropping frames or skipping to the next key frame.
#include <cstdint>

#include "framework/modules/mirl/mirl.h"
#include "framework/modules/mirl/tovl_list.h"
#include "moviecodec/vp6.h"
#include "platform/allocator/allocator.h"

namespace MIRL {

// Frames that lag the asked-for frame by this much skip to a key frame.
inline constexpr u32 kVp6KeySkipDistance = 17;
// VP6 codes the picture size in 16-pixel macroblocks, at most 255 each way.
inline constexpr s32 kVp6MaxPictureSide = 255 * 16;

class VP6_FRAME : public FRAME, public TOVL::TDLNode<VP6_FRAME> {
 public:
  s32 m_ReferenceCount = 0;
};

class VP6_CODEC_INTERNAL : public CODEC {
 public:
  VP6_CODEC_INTERNAL();
  ~VP6_CODEC_INTERNAL() override;

  s32 Init(DECODER* decoder, CHUNK* first) override;
  FRAME* GetFrame(u32 frameNumber) override;
  u32 GetCurrentFrameNumber() override { return m_CurrentFrameNumber; }
  f32 GetFrameRate() override { return m_FrameRate; }
  void ReleaseFrame(FRAME* frame) override;

  // How many frames are free to decode into (tests).
  u32 FreeFrameCount() const;

  VP6_PB_INSTANCE m_pPB_INST = nullptr;
  s32 m_Width = 0;
  s32 m_Height = 0;
  s32 m_YPlaneSize = 0;
  s32 m_UVPlaneSize = 0;
  f32 m_FrameRate = 0.0f;
  bool m_FirstTime = true;
  bool m_Failed = false;  // a refused header or a decoder that did not start
  u32 m_CurrentFrameNumber = 0;
  TOVL::TDLList<VP6_FRAME> m_UsedFrames;
  TOVL::TDLList<VP6_FRAME> m_FreeFrames;
  DECODER* m_Decoder = nullptr;

 private:
  CHUNK* GetNextChunk();
  bool ReadHeader(CHUNK* header);
  FRAME* DecodeChunk(CHUNK* chunk);
};

// The decoder's allocator: blocks from the library's callbacks, each with
// its size kept in front, counted.
class MyAllocator : public KZ::Allocator::IAllocator {
 public:
  void* Alloc(std::size_t size, const KZ::TagValuePair& tags) override;
  void Free(void* p, std::size_t size) override;
  int AddRef() override { return ++mRefcount; }
  // The one instance is static: its count never drops below its own reference.
  int Release() override { return mRefcount > 1 ? --mRefcount : mRefcount; }

  s32 mRefcount = 1;
  s32 mHighWater = 0;
  s32 mMemUsage = 0;
  s32 mAllocCount = 0;
};
extern MyAllocator myalloc;

CODEC* VP6_CODEC_create();
bool VP6_CODEC_is_head_chunk_for_codec(u32 id);
bool VP6_CODEC_is_chunk_for_codec(u32 id);
// The chunk's id ('MV0K' for no chunk).
u32 GetChunkType(const CHUNK* chunk);

}  // namespace MIRL

extern std::int32_t MIRL_global_VP6_skipK;
extern std::int32_t MIRL_global_VP6_skipK_frameNo;
