/*
 * Feeds movie chunks to the VP6 decoder and hands out frames from a fixed pool. The first
 * GetFrame() reads the header chunk, which sizes the pool and starts the decoder; a later call
 * takes one chunk, or more when the caller has moved ahead. A frame passes from the free list to
 * the used list in DecodeChunk() and returns through ReleaseFrame(). A refused header sets
 * m_Failed, after which GetFrame() gives null.
 */
#include "framework/modules/mirl/vp6_codec.h"

#include "framework/modules/mirl/movie_file.h"
#include "framework/modules/sarngraph/shape/shape.h"
#include "platform/sarncore/print.h"

std::int32_t MIRL_global_VP6_skipK = 0;
std::int32_t MIRL_global_VP6_skipK_frameNo = -1;

namespace MIRL {

MyAllocator myalloc;

void* MyAllocator::Alloc(std::size_t size, const KZ::TagValuePair& tags) {
  s32 alignment = 0;
  for (const KZ::TagValuePair* t = &tags; t != nullptr && t->mTag != KZ::kTagEnd; t = t->mNext)
    if (t->mTag == KZ::kTagAlignment) alignment = static_cast<s32>(t->mValue.i);
  // Keeps size + 8 within a signed 32-bit number: 0x7FFFFFF0 + 8 is still below 0x7FFFFFFF.
  if (size > 0x7FFFFFF0u) return nullptr;
  auto* block = static_cast<std::uint8_t*>(mirl_sys.Alloc("vp6", static_cast<s32>(size + 8), alignment));
  if (block == nullptr) return nullptr;
  ++mAllocCount;
  mMemUsage += static_cast<s32>(size);
  if (mMemUsage > mHighWater) mHighWater = mMemUsage;
  *reinterpret_cast<s32*>(block) = static_cast<s32>(size);
  return block + 8;
}

// Uses the size stored in front of the block and ignores the argument, so a caller may pass 0.
// mMemUsage falls again here; mAllocCount does not, as it counts allocations made.
void MyAllocator::Free(void* p, std::size_t) {
  if (p == nullptr) return;
  auto* block = static_cast<std::uint8_t*>(p) - 8;
  mMemUsage -= *reinterpret_cast<s32*>(block);
  mirl_sys.Free(block);
}

bool VP6_CODEC_is_head_chunk_for_codec(u32 id) { return id == kMovieChunkHeader; }

bool VP6_CODEC_is_chunk_for_codec(u32 id) { return id == kMovieChunkKeyFrame || id == kMovieChunkDeltaFrame; }

u32 GetChunkType(const CHUNK* chunk) {
  if (chunk == nullptr || chunk->m_DataToDecode == nullptr) return kMovieChunkKeyFrame;
  return MovieChunkId(chunk->m_DataToDecode);
}

CODEC* VP6_CODEC_create() { return New<VP6_CODEC_INTERNAL>("vp6codec"); }

VP6_CODEC_INTERNAL::VP6_CODEC_INTERNAL() {
  MIRL_global_VP6_skipK = 0;
  MIRL_global_VP6_skipK_frameNo = -1;
  Vp6::SetAllocator(&myalloc);
  VP6_VPInitLibrary();
}

// Frees the frames on both lists, so a frame that was never released dies here too and must not be
// used after the codec.
VP6_CODEC_INTERNAL::~VP6_CODEC_INTERNAL() {
  for (TOVL::TDLList<VP6_FRAME>* list : {&m_UsedFrames, &m_FreeFrames}) {
    while (VP6_FRAME* f = list->PopFirst()) {
      SarnShape::ShapeElement::Destroy(f->m_Shp);
      Delete(f);
    }
  }
  VP6_StopDecoder(&m_pPB_INST);
  VP6_VPDeInitLibrary();
}

s32 VP6_CODEC_INTERNAL::Init(DECODER* decoder, CHUNK*) {
  m_Decoder = decoder;
  m_CurrentFrameNumber = 0;
  return kCodecInitOk;
}

CHUNK* VP6_CODEC_INTERNAL::GetNextChunk() {
  if (m_Decoder == nullptr) return nullptr;
  CHUNK* c = m_Decoder->GetChunk();
  // The header chunk is counted as well, so the first picture leaves the number at 2.
  if (c != nullptr) ++m_CurrentFrameNumber;
  return c;
}

bool VP6_CODEC_INTERNAL::ReadHeader(CHUNK* header) {
  MovieHeaderInfo h;
  const char* error = nullptr;
  if (header == nullptr || !ReadMovieHeader(header->m_DataToDecode, header->m_DataToDecodeSize, &h, &error)) {
    PRINT_string(PRINT_CODEC, "MIRL: movie refused: %s\n", error != nullptr ? error : "no header");
    return false;
  }
  if (h.width > kVp6MaxPictureSide || h.height > kVp6MaxPictureSide) {
    PRINT_string(PRINT_CODEC, "MIRL: movie refused: picture of %u x %u is larger than VP6 codes (%d x %d)\n",
                 static_cast<unsigned>(h.width), static_cast<unsigned>(h.height), kVp6MaxPictureSide,
                 kVp6MaxPictureSide);
    return false;
  }
  m_Width = h.width;
  m_Height = h.height;
  m_YPlaneSize = m_Width * m_Height;
  m_UVPlaneSize = m_YPlaneSize / 4;
  m_FrameRate = h.FrameRate();
  // One more than the frames allowed out at once, so that one stays free to decode into while the
  // others are held.
  const u32 frames = m_Decoder->IData().m_MaxFramesOutstanding + 1;
  for (u32 i = 0; i < frames; ++i) {
    VP6_FRAME* f = New<VP6_FRAME>("vp6frame");
    if (f == nullptr) return false;
    f->m_FrameType = FRAME_VP6;
    SarnShape::CreateStruct cs;
    cs.mShapeElements = SarnShape::kShapeTexture;
    cs.mTextureType = SarnShape::GSH_YV12;
    cs.mWidth = m_Width;
    cs.mHeight = m_Height;
    cs.mTextureSharedData = SarnShape::FLAG_ENABLED;
    f->m_Shp = SarnShape::Shape::Create(cs, 0);
    // Joins the list before the shape is checked, so the destructor frees the frame even when its
    // shape is missing.
    m_FreeFrames.AddTail(f);
    if (f->m_Shp == nullptr) return false;
  }
  if (VP6_StartDecoder(&m_pPB_INST, m_Width, m_Height) != 0) {
    PRINT_string(PRINT_CODEC, "MIRL: the VP6 decoder did not start for %d x %d\n", m_Width, m_Height);
    return false;
  }
  VP6_SetPbParam(m_pPB_INST, 0, 0);
  return true;
}

FRAME* VP6_CODEC_INTERNAL::GetFrame(u32 n) {
  if (m_Failed || m_Decoder == nullptr) return nullptr;
  CHUNK* chunk = GetNextChunk();
  if (m_FirstTime) {
    m_FirstTime = false;
    if (!ReadHeader(chunk)) {
      m_Failed = true;
      m_Decoder->ReleaseChunk(chunk);
      return nullptr;
    }
    m_Decoder->ReleaseChunk(chunk);
    chunk = GetNextChunk();
  } else {
    // Signed, because the caller may ask for a frame already passed: 5 - 8 must give -3 and not a
    // huge number. With 10 chunks taken, asking for 27 gives 17 and skips to a key frame, while 11
    // to 26 decode at most one extra chunk.
    const std::int64_t d = static_cast<std::int64_t>(n) - m_CurrentFrameNumber;
    if (d >= kVp6KeySkipDistance) {
      ++MIRL_global_VP6_skipK;
      MIRL_global_VP6_skipK_frameNo = static_cast<std::int32_t>(n);
      // Delta frames may be dropped undecoded here because a key frame does not build on earlier
      // pictures.
      while (chunk != nullptr && GetChunkType(chunk) != kMovieChunkKeyFrame) {
        m_Decoder->ReleaseChunk(chunk);
        chunk = GetNextChunk();
      }
    } else if (d >= 1 && chunk != nullptr && VP6_CODEC_is_chunk_for_codec(GetChunkType(chunk))) {
      // One frame of catch-up: decoded for the reference picture, not shown.
      VP6_DecodeFrameToYUV(m_pPB_INST, chunk->m_DataToDecode + kMovieChunkHeaderSize,
                           chunk->m_DataToDecodeSize - kMovieChunkHeaderSize);
      m_Decoder->ReleaseChunk(chunk);
      chunk = GetNextChunk();
    }
  }
  if (chunk == nullptr) return nullptr;
  FRAME* f = DecodeChunk(chunk);
  m_Decoder->ReleaseChunk(chunk);
  return f;
}

FRAME* VP6_CODEC_INTERNAL::DecodeChunk(CHUNK* chunk) {
  VP6_FRAME* f = m_FreeFrames.PopFirst();
  if (f == nullptr) {
    // The host keeps more frames than it may: stop decoding rather than stop the program.
    PRINT_string(PRINT_CODEC, "MIRL: no free VP6 frame to decode into\n");
    return nullptr;
  }
  m_UsedFrames.AddTail(f);
  f->m_ReferenceCount = 1;
  // A chunk too short to decode still gives a frame, as does a failed decode below; the texture
  // then keeps its earlier data, and the caller does not take a null for the end of the movie.
  if (chunk->m_DataToDecodeSize < kMovieChunkHeaderSize) return f;
  const s32 result = VP6_DecodeFrameToYUV(m_pPB_INST, chunk->m_DataToDecode + kMovieChunkHeaderSize,
                                          chunk->m_DataToDecodeSize - kMovieChunkHeaderSize);
  if (result == 0) {
    VP6_YUV_CONFIG config{};
    VP6_GetYUVConfig(m_pPB_INST, &config);
    SarnShape::TextureElement* t = f->m_Shp != nullptr ? f->m_Shp->GetTexture() : nullptr;
    if (t != nullptr) {
      // The 4:2:0 planes together take 3/2 of the luma plane, borders included: 640 x 360 gives
      // 736 * 456 * 3 / 2 = 503424 bytes.
      t->SetData(config.Buffer, (m_Height + 96) * (m_Width + 96) * 3 / 2);
      t->mWidth = m_Width;
      t->mHeight = m_Height;
    }
  }
  return f;
}

void VP6_CODEC_INTERNAL::ReleaseFrame(FRAME* frame) {
  if (frame == nullptr) return;
  auto* f = static_cast<VP6_FRAME*>(frame);
  if (--f->m_ReferenceCount <= 0) {
    f->m_ReferenceCount = 0;
    // An extra release of a free frame just moves it to the tail of the free list. Remove() comes
    // first because AddTail() needs a node that is not already the tail.
    static_cast<TOVL::TDLNode<VP6_FRAME>*>(f)->Remove();
    m_FreeFrames.AddTail(f);
  }
}

u32 VP6_CODEC_INTERNAL::FreeFrameCount() const {
  u32 n = 0;
  for (const TOVL::DLNode* p = m_FreeFrames.HeadNode.Next; p != &m_FreeFrames.HeadNode; p = p->Next) ++n;
  return n;
}

}  // namespace MIRL
