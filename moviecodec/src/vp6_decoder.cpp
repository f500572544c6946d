#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "moviecodec/vp6.h"
#include "platform/allocator/allocator.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace Vp6 {

KZ::Allocator::IAllocator* gAllocator = nullptr;

// The new allocator is referenced before the old one is released, and setting the current one
// again leaves its count alone. Null goes back to the C heap.
void SetAllocator(KZ::Allocator::IAllocator* allocator) {
  if (allocator == gAllocator) return;
  if (allocator != nullptr) allocator->AddRef();
  if (gAllocator != nullptr) gAllocator->Release();
  gAllocator = allocator;
}

void* Alloc(std::int32_t size) {
  // A negative size would turn into a huge one in the cast to size_t.
  if (size <= 0) return nullptr;
  if (gAllocator != nullptr) return gAllocator->Alloc(static_cast<std::size_t>(size), KZ::TagValuePair());
  return std::malloc(static_cast<std::size_t>(size));
}

void Free(void* p) {
  if (p == nullptr) return;
  // A block must go back to the heap it came from, so the allocator has to stay the same while an
  // instance or its picture block is alive.
  if (gAllocator != nullptr) {
    gAllocator->Free(p, 0);
  } else {
    std::free(p);
  }
}

}  // namespace Vp6

struct VP6_INSTANCE {
  // Taken from g_fake at start, so a later switch does not affect a decoder already running.
  bool fake = false;
  AVCodecContext* context = nullptr;
  AVFrame* frame = nullptr;
  AVPacket* packet = nullptr;
  VP6_YUV_CONFIG config{};
  std::int32_t params[8] = {};
};

namespace {

std::atomic<bool> g_fake{false};

// plane is the start of the bordered plane, not its first picture pixel, and stride must equal
// width + 2 * border.
void FillBorders(std::uint8_t* plane, std::int32_t stride, std::int32_t width, std::int32_t height,
                 std::int32_t border) {
  // Left and right of each picture row, then whole rows above and below.
  for (std::int32_t r = 0; r < height; ++r) {
    std::uint8_t* row = plane + static_cast<std::ptrdiff_t>(border + r) * stride;
    std::memset(row, row[border], static_cast<std::size_t>(border));
    std::memset(row + border + width, row[border + width - 1], static_cast<std::size_t>(border));
  }
  const std::uint8_t* first = plane + static_cast<std::ptrdiff_t>(border) * stride;
  const std::uint8_t* last = plane + static_cast<std::ptrdiff_t>(border + height - 1) * stride;
  // These copies take the full stride, side borders included, which is how the corners get the
  // corner pixels. The side borders must therefore be filled first.
  for (std::int32_t r = 0; r < border; ++r) {
    std::memcpy(plane + static_cast<std::ptrdiff_t>(r) * stride, first, static_cast<std::size_t>(stride));
    std::memcpy(plane + static_cast<std::ptrdiff_t>(border + height + r) * stride, last,
                static_cast<std::size_t>(stride));
  }
}

void CopyPlane(const std::uint8_t* src, std::int32_t srcStride, std::uint8_t* dst, std::int32_t dstStride,
               std::int32_t width, std::int32_t height) {
  // Row by row, because the strides differ: the source may pad its rows, and the destination skips
  // over its borders.
  for (std::int32_t r = 0; r < height; ++r) {
    std::memcpy(dst + static_cast<std::ptrdiff_t>(r) * dstStride, src + static_cast<std::ptrdiff_t>(r) * srcStride,
                static_cast<std::size_t>(width));
  }
}

}  // namespace

namespace moviecodec {

void CopyIntoBordered(const std::uint8_t* y, std::int32_t yStride, const std::uint8_t* u, const std::uint8_t* v,
                      std::int32_t uvStride, const VP6_YUV_CONFIG& c) {
  CopyPlane(y, yStride, c.YBuffer, c.YStride, c.YWidth, c.YHeight);
  CopyPlane(u, uvStride, c.UBuffer, c.UVStride, c.UVWidth, c.UVHeight);
  CopyPlane(v, uvStride, c.VBuffer, c.UVStride, c.UVWidth, c.UVHeight);
  // Filling starts from the plane's place in the block, while the copies above start from the
  // first picture pixel.
  FillBorders(c.Buffer, c.YStride, c.YWidth, c.YHeight, VP6_LUMA_BORDER);
  const std::ptrdiff_t ySize = static_cast<std::ptrdiff_t>(c.YStride) * (c.YHeight + 2 * VP6_LUMA_BORDER);
  const std::ptrdiff_t uvSize = static_cast<std::ptrdiff_t>(c.UVStride) * (c.UVHeight + 2 * VP6_CHROMA_BORDER);
  FillBorders(c.Buffer + ySize, c.UVStride, c.UVWidth, c.UVHeight, VP6_CHROMA_BORDER);
  FillBorders(c.Buffer + ySize + uvSize, c.UVStride, c.UVWidth, c.UVHeight, VP6_CHROMA_BORDER);
}

namespace host {
void UseFakeDecoder(bool fake) { g_fake = fake; }
}  // namespace host

}  // namespace moviecodec

std::int32_t VP6_VPInitLibrary() { return 0; }
void VP6_VPDeInitLibrary() {}

std::int32_t VP6_StartDecoder(VP6_PB_INSTANCE* out, std::int32_t width, std::int32_t height) {
  if (out == nullptr) return -1;
  *out = nullptr;
  // Sizes the console's decoder takes: even, and small enough that the
  // bordered block's size fits 31 bits.
  if (width <= 0 || height <= 0 || (width & 1) != 0 || (height & 1) != 0 || width > 4096 || height > 4096) {
    return -1;
  }
  auto* block = static_cast<VP6_INSTANCE*>(Vp6::Alloc(static_cast<std::int32_t>(sizeof(VP6_INSTANCE))));
  if (block == nullptr) return -1;
  // Alloc gives raw memory, so the members get their null defaults here; VP6_StopDecoder relies on
  // them when a later step fails.
  VP6_INSTANCE* p = new (block) VP6_INSTANCE;
  VP6_YUV_CONFIG& c = p->config;
  c.YWidth = width;
  c.YHeight = height;
  c.YStride = width + 2 * VP6_LUMA_BORDER;
  c.UVWidth = width / 2;
  c.UVHeight = height / 2;
  c.UVStride = c.YStride / 2;
  // For 320 x 240, YStride is 416 and ySize 416 * 336 = 139776; UVStride is 208 and uvSize 208 *
  // 168 = 34944, so the block takes 209664 bytes. YBuffer is then at offset 48 * 416 + 48 = 20016.
  const std::int32_t ySize = c.YStride * (height + 2 * VP6_LUMA_BORDER);
  const std::int32_t uvSize = c.UVStride * (c.UVHeight + 2 * VP6_CHROMA_BORDER);
  c.BufferSize = static_cast<std::uint32_t>(ySize + 2 * uvSize);
  c.Buffer = static_cast<std::uint8_t*>(Vp6::Alloc(static_cast<std::int32_t>(c.BufferSize)));
  bool ok = c.Buffer != nullptr;
  if (ok) {
    // Black until the first picture arrives.
    std::memset(c.Buffer, 0, static_cast<std::size_t>(ySize));
    // 128 is neutral chroma; zero here would tint the picture green.
    std::memset(c.Buffer + ySize, 128, static_cast<std::size_t>(2 * uvSize));
    c.YBuffer = c.Buffer + VP6_LUMA_BORDER * c.YStride + VP6_LUMA_BORDER;
    c.UBuffer = c.Buffer + ySize + VP6_CHROMA_BORDER * c.UVStride + VP6_CHROMA_BORDER;
    c.VBuffer = c.UBuffer + uvSize;
  }
  p->fake = g_fake;
  if (ok && !p->fake) {
    const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_VP6);
    p->context = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
    if (p->context != nullptr) {
      p->context->width = width;
      p->context->height = height;
      p->context->thread_count = 1;
    }
    ok = p->context != nullptr && avcodec_open2(p->context, codec, nullptr) == 0;
    p->frame = ok ? av_frame_alloc() : nullptr;
    p->packet = ok ? av_packet_alloc() : nullptr;
    ok = ok && p->frame != nullptr && p->packet != nullptr;
  }
  if (!ok) {
    // Frees whatever was made so far and nulls only the local p; the caller's pointer is already
    // null.
    VP6_StopDecoder(&p);
    return -1;
  }
  *out = p;
  return 0;
}

void VP6_SetPbParam(VP6_PB_INSTANCE p, std::int32_t param, std::int32_t value) {
  if (p != nullptr && param >= 0 && param < 8) p->params[param] = value;
}

// The block is written only once a usable picture is there, so every error return leaves the
// previous one in place.
std::int32_t VP6_DecodeFrameToYUV(VP6_PB_INSTANCE p, const void* data, std::uint32_t size) {
  if (p == nullptr || data == nullptr || size == 0) return -1;
  const VP6_YUV_CONFIG& c = p->config;
  if (p->fake) {
    if (size < 3) return -1;
    const auto* b = static_cast<const std::uint8_t*>(data);
    const std::ptrdiff_t ySize = static_cast<std::ptrdiff_t>(c.YStride) * (c.YHeight + 2 * VP6_LUMA_BORDER);
    const std::ptrdiff_t uvSize = static_cast<std::ptrdiff_t>(c.UVStride) * (c.UVHeight + 2 * VP6_CHROMA_BORDER);
    std::memset(c.Buffer, b[0], static_cast<std::size_t>(ySize));
    std::memset(c.Buffer + ySize, b[1], static_cast<std::size_t>(uvSize));
    std::memset(c.Buffer + ySize + uvSize, b[2], static_cast<std::size_t>(uvSize));
    return 0;
  }
  // libavcodec reads up to its padding past the end of a packet.
  if (av_new_packet(p->packet, static_cast<int>(size)) != 0) return -1;
  std::memcpy(p->packet->data, data, size);
  int result = avcodec_send_packet(p->context, p->packet);
  // The codec holds its own reference to the data if it needs it; unreferencing before the result
  // check frees ours on failure too.
  av_packet_unref(p->packet);
  if (result < 0) return -1;
  result = avcodec_receive_frame(p->context, p->frame);
  if (result < 0) return -1;
  const AVFrame* f = p->frame;
  // A larger frame is accepted and cropped to its top left part; a smaller one would make the copy
  // read past its planes.
  const bool fits = f->format == AV_PIX_FMT_YUV420P && f->width >= c.YWidth && f->height >= c.YHeight;
  if (fits) moviecodec::CopyIntoBordered(f->data[0], f->linesize[0], f->data[1], f->data[2], f->linesize[1], c);
  // The frame's planes may be released here, so the copy has to come first.
  av_frame_unref(p->frame);
  return fits ? 0 : -1;
}

// The pointers handed out belong to the instance: they stay the same from frame to frame and end
// with VP6_StopDecoder. A null instance gives an all-zero config.
void VP6_GetYUVConfig(VP6_PB_INSTANCE p, VP6_YUV_CONFIG* config) {
  if (config == nullptr) return;
  if (p == nullptr) {
    *config = VP6_YUV_CONFIG{};
    return;
  }
  *config = p->config;
}

void VP6_StopDecoder(VP6_PB_INSTANCE* instance) {
  if (instance == nullptr || *instance == nullptr) return;
  VP6_INSTANCE* p = *instance;
  av_packet_free(&p->packet);
  av_frame_free(&p->frame);
  avcodec_free_context(&p->context);
  Vp6::Free(p->config.Buffer);
  // Pairs with the placement new in VP6_StartDecoder; the picture block is freed before it, while
  // config can still be read.
  p->~VP6_INSTANCE();
  Vp6::Free(p);
  *instance = nullptr;
}
