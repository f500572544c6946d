#pragma once
// The VP6 decoder calls the movie library makes, over libavcodec's decoder.
// Each decoded picture is kept in one block in the bordered layout the movie
// library and the video driver read: the Y plane of (w + 96) x (h + 96) bytes
// with the picture 48 pixels in from each edge, then the U and the V plane of
// (w + 96) / 2 x (h + 96) / 2 bytes each with a 24-pixel border; borders repeat
// the picture's edge pixels. Blocks come from Vp6::gAllocator (the C heap
// while none is set). A decode error keeps the previous picture.
#include <cstddef>
#include <cstdint>

namespace KZ::Allocator {
class IAllocator;
}

namespace Vp6 {
// The allocator the decoder allocates through (referenced while set).
extern KZ::Allocator::IAllocator* gAllocator;
void SetAllocator(KZ::Allocator::IAllocator* allocator);
void* Alloc(std::int32_t size);
void Free(void* p);
}  // namespace Vp6

inline constexpr std::int32_t VP6_LUMA_BORDER = 48;
inline constexpr std::int32_t VP6_CHROMA_BORDER = 24;

// Where the planes of the current picture are.
struct VP6_YUV_CONFIG {
  std::int32_t YWidth;
  std::int32_t YHeight;
  std::int32_t YStride;
  std::int32_t UVWidth;
  std::int32_t UVHeight;
  std::int32_t UVStride;
  std::uint8_t* YBuffer;  // first picture pixel of each plane
  std::uint8_t* UBuffer;
  std::uint8_t* VBuffer;
  std::uint8_t* Buffer;  // the whole bordered block
  std::uint32_t BufferSize;
};

struct VP6_INSTANCE;
using VP6_PB_INSTANCE = VP6_INSTANCE*;

// 0 on success, as the decoder's other calls.
std::int32_t VP6_VPInitLibrary();
void VP6_VPDeInitLibrary();
// A decoder for pictures of width x height (both positive and even).
std::int32_t VP6_StartDecoder(VP6_PB_INSTANCE* instance, std::int32_t width, std::int32_t height);
// Post-processing parameters are recorded; the host decoder does none.
void VP6_SetPbParam(VP6_PB_INSTANCE instance, std::int32_t param, std::int32_t value);
// Decodes one frame payload; 0 on success, negative on error (the previous
// picture stays).
std::int32_t VP6_DecodeFrameToYUV(VP6_PB_INSTANCE instance, const void* data, std::uint32_t size);
void VP6_GetYUVConfig(VP6_PB_INSTANCE instance, VP6_YUV_CONFIG* config);
// Stops the decoder and nulls the instance.
void VP6_StopDecoder(VP6_PB_INSTANCE* instance);

namespace moviecodec {

// Copies a picture given as three planes (with their strides) into the
// bordered block described by config, repeating the edge pixels into the
// borders. The picture's size is config's.
void CopyIntoBordered(const std::uint8_t* y, std::int32_t yStride, const std::uint8_t* u, const std::uint8_t* v,
                      std::int32_t uvStride, const VP6_YUV_CONFIG& config);

namespace host {
// Tests: decoders started from now on use a stand-in that fills each plane
// with one value from the first three payload bytes (Y, U, V) and refuses
// shorter payloads, behind the same calls.
void UseFakeDecoder(bool fake);
}  // namespace host

}  // namespace moviecodec
