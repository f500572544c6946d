/*
 * Gives atomics an index and a pointer to baked vertex colours, and turns big-endian blocks in
 * registered memory regions into buffers such a pointer can refer to. Attaching stores the offset
 * at which lookups find an atomic's record, and the stream callbacks move only the index. A region
 * has to be registered before a block in it can be bound; the first successful binding is kept and
 * returned to later calls. Side records belong to their region, so contexts and buffer pointers
 * are borrowed and end with it.
 */
#include "framework/core/graphics/partial_instance.h"

#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "engine/core/atomic.h"
#include "engine/core/class_registration.h"
#include "engine/core/engine.h"
#include "engine/core/geometry.h"
#include "engine/core/stream.h"
#include "framework/core/graphics/material_pipeline.h"
#include "framework/core/resource_handler.h"
#include "platform/debug/debug_channel.h"

namespace TULM::PartialInstance {

std::int32_t g_LightingDataAtomicOffset = 0;

namespace {

// Starts with index 0, for which the size and write callbacks produce no chunk.
void* AtomicConstruct(void* atomic, std::int32_t offset, std::int32_t) {
  *_zwPluginData<LightingDataAtomic>(atomic, offset) = LightingDataAtomic{nullptr, 0};
  return atomic;
}

// Nothing to free: the buffer an atomic points at is owned by a region's side record.
void* AtomicDestruct(void* atomic, std::int32_t, std::int32_t) { return atomic; }

// Copies the pointer and not the colours, so both atomics then share one buffer.
void* AtomicCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  *_zwPluginData<LightingDataAtomic>(dst, offset) = *_zwPluginData<LightingDataAtomic>(src, offset);
  return dst;
}

// Assembles the value byte by byte, so neither the host's byte order nor the alignment of p
// matters: 00 00 01 02 gives 258.
std::uint32_t Be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// The context points into pointers, and pointers into buffers, so neither vector may be resized
// once Bind has filled them.
struct Binding {
  const unsigned char* block;
  AttachPartialInstanceData_Context context;
  std::vector<NgcVertexBuffer*> pointers;
  std::vector<NgcVertexBuffer> buffers;
};

struct Region {
  const unsigned char* begin;
  std::size_t size;
  // Held by pointer so that a context's address survives growth of this vector and moves of the
  // Region itself.
  std::vector<std::unique_ptr<Binding>> bindings;  // what instances bound in the region
};

std::vector<Region>& Regions() {
  static std::vector<Region> regions;
  return regions;
}

// Checks the block against the bytes left in its region and builds its side record.
std::unique_ptr<Binding> Bind(const unsigned char* block, std::size_t room) {
  namespace F = BlindDataFormat;
  auto refuse = [&](const char* why) -> std::unique_ptr<Binding> {
    PXD::CResourceHandler::ReportChannel().Print("Partial instance data: %s; no lighting data\n", why);
    return nullptr;
  };
  if (room < F::kCountBytes) return refuse("the block is shorter than its count");
  const auto count = static_cast<std::int32_t>(Be32(block));
  // Dividing the room instead of multiplying the count avoids overflow. With 20 bytes of room, (20
  // - 4) / 4 allows at most 4 offsets.
  if (count < 0 || static_cast<std::size_t>(count) > (room - F::kCountBytes) / F::kOffsetBytes)
    return refuse("the buffer count runs past the block");
  std::unique_ptr<Binding> b(new (std::nothrow) Binding{block, {}, {}, {}});
  if (b == nullptr) return refuse("no memory for the side record");
  // Both vectors get their final size before the loop takes addresses of their elements.
  b->pointers.assign(static_cast<std::size_t>(count), nullptr);
  b->buffers.resize(static_cast<std::size_t>(count));
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t at = Be32(block + F::kCountBytes + F::kOffsetBytes * static_cast<std::size_t>(i));
    if (at == 0) continue;
    // Testing at > room first keeps room - at from wrapping. With 64 bytes of room, a record at 52
    // just fits its 12 bytes and one at 53 is refused, and with it the whole block.
    if (at > room || F::kBufferRecordBytes > room - at) return refuse("a buffer record lies outside the block");
    const std::uint32_t data = Be32(block + at), size = Be32(block + at + 4), capacity = Be32(block + at + 8);
    // Capacity is compared only with size, not with the room, so size is the bound for reading the
    // bytes.
    if ((size != 0 && data == 0) || data > room || size > room - data || capacity < size)
      return refuse("a buffer's bytes lie outside the block");
    NgcVertexBuffer& v = b->buffers[static_cast<std::size_t>(i)];
    v.data.pData = data != 0 ? block + data : nullptr;
    v.data.size = size;
    v.data.capacity = capacity;
    b->pointers[static_cast<std::size_t>(i)] = &v;
  }
  b->context = AttachPartialInstanceData_Context{count, b->pointers.data(), 0};
  return b;
}

}  // namespace

bool ZpPartialInstancePluginAttach() {
  g_LightingDataAtomicOffset =
      ZpAtomicRegisterPlugin(static_cast<std::int32_t>(sizeof(LightingDataAtomic)), kPartialInstancePluginID,
                             &AtomicConstruct, &AtomicDestruct, &AtomicCopy);
  ZpAtomicRegisterPluginStream(kPartialInstancePluginID, &PartialInstance_AtomicChunkRead,
                               &PartialInstance_AtomicChunkWrite, &PartialInstance_AtomicChunkSize);
  _zwEngineResetOffsetAtTerm(&g_LightingDataAtomicOffset);
  // From here the material dispatch can ask GetVertexLighting for an atomic's colours.
  gMaterialPipelineHooks.vertexLighting = &GetVertexLighting;
  return true;
}

const std::uint8_t* GetVertexLighting(ZpAtomic* atomic) {
  const LightingDataAtomic* lighting = GetLightingDataAtomic(atomic);
  if (lighting == nullptr || lighting->vertexBuffer == nullptr || atomic->geometry == nullptr) return nullptr;
  const NgcVertexBuffer& buffer = *lighting->vertexBuffer;
  // The product below is taken in 64 bits, so a large vertex count cannot wrap. 100 vertices need
  // 300 bytes; a buffer of 299 gives null.
  const auto vertices = static_cast<std::uint64_t>(atomic->geometry->numVertices > 0 ? atomic->geometry->numVertices : 0);
  if (buffer.data.pData == nullptr || buffer.data.size < vertices * kVertexLightingBytes) return nullptr;
  return buffer.data.pData;
}

LightingDataAtomic* GetLightingDataAtomic(ZpAtomic* atomic) {
  // An offset of 0 or less counts as not attached.
  if (atomic == nullptr || g_LightingDataAtomicOffset <= 0) return nullptr;
  return _zwPluginData<LightingDataAtomic>(atomic, g_LightingDataAtomicOffset);
}

ZwStream* PartialInstance_AtomicChunkRead(ZwStream* stream, std::int32_t length, void* atomic, std::int32_t offset,
                                          std::int32_t) {
  if (length != 1) return length <= 0 ? stream : ZwStreamSkip(stream, static_cast<std::uint32_t>(length));
  std::uint8_t index = 0;
  // A short read returns null and leaves the stored index as it was.
  if (ZwStreamRead(stream, &index, 1) != 1) return nullptr;
  _zwPluginData<LightingDataAtomic>(atomic, offset)->index = index;
  return stream;
}

ZwStream* PartialInstance_AtomicChunkWrite(ZwStream* stream, std::int32_t, const void* atomic, std::int32_t offset,
                                           std::int32_t) {
  const std::uint8_t index = _zwPluginData<LightingDataAtomic>(atomic, offset)->index;
  return index != 0 ? ZwStreamWrite(stream, &index, 1) : stream;
}

// Has to agree with the write callback: 1 byte for a nonzero index, otherwise 0.
std::int32_t PartialInstance_AtomicChunkSize(const void* atomic, std::int32_t offset, std::int32_t) {
  return _zwPluginData<LightingDataAtomic>(atomic, offset)->index != 0 ? 1 : 0;
}

void RegisterBlindDataRegion(const void* begin, std::size_t size) {
  if (begin == nullptr) return;
  // Registering the same start again replaces the old region, whose side records and size would
  // otherwise be found first.
  UnregisterBlindDataRegion(begin);
  Regions().push_back(Region{static_cast<const unsigned char*>(begin), size, {}});
}

void UnregisterBlindDataRegion(const void* begin) {
  auto& regions = Regions();
  for (auto it = regions.begin(); it != regions.end(); ++it) {
    if (it->begin != begin) continue;
    regions.erase(it);
    return;
  }
}

const AttachPartialInstanceData_Context* BindPartialInstanceData(const void* block) {
  const auto* p = static_cast<const unsigned char*>(block);
  if (p == nullptr) return nullptr;
  for (Region& r : Regions()) {
    if (p < r.begin || p >= r.begin + r.size) continue;
    for (const std::unique_ptr<Binding>& b : r.bindings) {
      // A bound block is not parsed again, so later changes to its offsets or sizes go unnoticed.
      if (b->block == p) return &b->context;
    }
    // The block stores no total length, so its room runs to the region's end: at offset 0xF00 of a
    // 0x1000-byte region it is 0x100 bytes.
    std::unique_ptr<Binding> b = Bind(p, r.size - static_cast<std::size_t>(p - r.begin));
    // A refusal is not remembered; binding the same block again repeats the check and the report.
    if (b == nullptr) return nullptr;
    r.bindings.push_back(std::move(b));
    return &r.bindings.back()->context;
  }
  PXD::CResourceHandler::ReportChannel().Print("Partial instance data: the block lies in no loaded image; no lighting data\n");
  return nullptr;
}

}  // namespace TULM::PartialInstance
