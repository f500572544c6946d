#pragma once
// The movie playback library's codec-neutral front: the host's memory
// callbacks, chunks handed to a decoder, decoded frames, the codec interface
// and the decoder that chooses a codec and feeds it chunks.
#include <cstdint>
#include <new>
#include <utility>

namespace SarnShape {
class Shape;
}

namespace MIRL {

using s32 = std::int32_t;
using u32 = std::uint32_t;
using f32 = float;

using AllocMemFn = void* (*)(const char* name, s32 size, s32 alignment, s32 flags, s32);
using FreeMemFn = void (*)(void* p);

struct MIRL_SYSTEM {
  AllocMemFn AllocMemFunc = nullptr;
  FreeMemFn FreeMemFunc = nullptr;
  s32 m_DefaultMemDir = 0;

  bool HasMemory() const { return AllocMemFunc != nullptr && FreeMemFunc != nullptr; }
  // Null without callbacks or memory.
  void* Alloc(const char* name, s32 size, s32 alignment = 16, s32 flags = 0) const {
    return AllocMemFunc != nullptr && size > 0 ? AllocMemFunc(name, size, alignment, flags, 0) : nullptr;
  }
  void Free(void* p) const {
    if (p != nullptr && FreeMemFunc != nullptr) FreeMemFunc(p);
  }
};
extern MIRL_SYSTEM mirl_sys;

// Library objects are built in memory from the host's callbacks.
template <typename T, typename... A>
T* New(const char* name, A&&... args) {
  void* p = mirl_sys.Alloc(name, static_cast<s32>(sizeof(T)), static_cast<s32>(alignof(T) < 16 ? 16 : alignof(T)));
  return p != nullptr ? new (p) T(std::forward<A>(args)...) : nullptr;
}
template <typename T>
void Delete(T* p) {
  if (p == nullptr) return;
  p->~T();
  mirl_sys.Free(p);
}

struct CHUNK {
  void* m_UserChunkData = nullptr;               // the stream chunk as received
  const std::uint8_t* m_DataToDecode = nullptr;  // codec chunks: the chunk header itself
  u32 m_DataToDecodeSize = 0;                    // the chunk size from its header
};

enum FRAME_TYPE_ENUM : s32 { FRAME_MPC = 0, FRAME_MAD = 1, FRAME_PS2_SONY = 2, FRAME_VP6 = 3 };

struct FRAME {
  FRAME_TYPE_ENUM m_FrameType = FRAME_MPC;
  SarnShape::Shape* m_Shp = nullptr;
};

class DECODER;

using GetDataFn = s32 (*)(DECODER* decoder, void* streamer, CHUNK** chunk);
using ReleaseDataFn = void (*)(DECODER* decoder, void* streamer, CHUNK* chunk);

struct CODEC_IDATA {
  void* m_Streamer = nullptr;
  GetDataFn m_GetDataFunc = nullptr;
  ReleaseDataFn m_ReleaseDataFunc = nullptr;
  u32 m_MaxFramesOutstanding = 2;

  CODEC_IDATA() = default;
  CODEC_IDATA(void* streamer, GetDataFn get, ReleaseDataFn release, u32 maxOutstanding)
      : m_Streamer(streamer), m_GetDataFunc(get), m_ReleaseDataFunc(release), m_MaxFramesOutstanding(maxOutstanding) {}
};

inline constexpr s32 kCodecInitOk = 2;

class CODEC {
 public:
  virtual ~CODEC() = default;
  virtual s32 Init(DECODER* decoder, CHUNK* first) = 0;  // kCodecInitOk on success
  virtual FRAME* GetFrame(u32 frameNumber) = 0;
  virtual u32 GetCurrentFrameNumber() = 0;
  virtual f32 GetFrameRate() = 0;
  virtual void ReleaseFrame(FRAME* frame) = 0;
};

class DECODER {
 public:
  explicit DECODER(const CODEC_IDATA* idata);
  ~DECODER();

  // Takes the codec (owned from now on) and the chunk read ahead; answers
  // the codec's Init. A codec that does not answer kCodecInitOk is freed.
  s32 ChooseCodec(CODEC* codec, CHUNK* first);
  void FreeChosenCodec();
  FRAME* GetFrame(u32 frameNumber);
  void ReleaseFrame(FRAME* frame);
  u32 GetCurrentFrameNumber();
  f32 GetFrameRate();
  CHUNK* GetChunk();
  void ReleaseChunk(CHUNK* chunk);
  const CODEC_IDATA& IData() const { return m_IData; }
  bool HasCodec() const { return m_codec != nullptr; }

  CHUNK* m_FirstChunk = nullptr;
  CODEC_IDATA m_IData;
  CODEC* m_codec = nullptr;
};

}  // namespace MIRL
