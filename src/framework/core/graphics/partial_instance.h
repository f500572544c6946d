#pragma once
// The partial-instance plug-in (0xC32E) of atomics and the per-instance
// lighting data it routes: each atomic carries the index of its buffer in
// its object's blind data and, once bound, the buffer itself, whose baked
// vertex colours the material dispatch uses in place of the geometry's.
//
// Blind data (one block per placed object, big-endian) as stored:
//   s32 nVertexBuffers, then nVertexBuffers u32 offsets from the block's start
//   of a buffer record (0 = none); a buffer record is u32 data (offset from the
//   block's start of the colour bytes), u32 size and u32 capacity (bytes).
// Blocks lie in regions their owner registers (the loaded image that holds
// them); a block is checked against its region and bound once, into a side
// record that lives until the region is withdrawn. The block itself is
// never written.
#include <cstddef>
#include <cstdint>

struct ZpAtomic;
struct ZwStream;

namespace TULM::PartialInstance {

inline constexpr std::uint32_t kPartialInstancePluginID = 0xC32E;

namespace BlindDataFormat {
inline constexpr std::size_t kCountBytes = 4;
inline constexpr std::size_t kOffsetBytes = 4;
inline constexpr std::size_t kBufferRecordBytes = 12;  // data offset, size, capacity
}  // namespace BlindDataFormat

// A buffer of baked vertex colours: an array of bytes.
struct NgcVertexBuffer {
  struct {
    const std::uint8_t* pData;
    std::uint32_t size;
    std::uint32_t capacity;
  } data;
};

// The atomic extension.
struct LightingDataAtomic {
  NgcVertexBuffer* vertexBuffer;  // null: the geometry's own colours
  std::uint8_t index;             // of this atomic's buffer in the blind data
};

extern std::int32_t g_LightingDataAtomicOffset;

// Registers the atomic extension with its 0xC32E chunk, and hands the
// material dispatch the atomics' baked colours (GetVertexLighting); true on
// success.
bool ZpPartialInstancePluginAttach();
// The atomic's baked colours as the dispatch reads them (RGBA6, three bytes
// a vertex): null when it has no buffer, or one too short for every vertex
// of its geometry (the chip would read past it).
const std::uint8_t* GetVertexLighting(ZpAtomic* atomic);
inline constexpr std::uint32_t kVertexLightingBytes = 3;
// The atomic's record, or null before the plug-in is attached.
LightingDataAtomic* GetLightingDataAtomic(ZpAtomic* atomic);

// The 0xC32E chunk: exactly one byte, the index. A chunk of another length
// is skipped; an index of 0 writes no chunk.
ZwStream* PartialInstance_AtomicChunkRead(ZwStream* stream, std::int32_t length, void* atomic, std::int32_t offset,
                                          std::int32_t size);
ZwStream* PartialInstance_AtomicChunkWrite(ZwStream* stream, std::int32_t length, const void* atomic,
                                           std::int32_t offset, std::int32_t size);
std::int32_t PartialInstance_AtomicChunkSize(const void* atomic, std::int32_t offset, std::int32_t size);

// A bound block: its buffers by index (null where the block names none).
struct AttachPartialInstanceData_Context {
  std::int32_t maxAtomics;             // number of buffers
  NgcVertexBuffer** pInstanceDataArray;
  std::int32_t curAtomicIdx;           // 0; not used
};

// Makes the bytes [begin, begin + size) a region whose blocks may be bound;
// withdrawing it drops the side records of its blocks.
void RegisterBlindDataRegion(const void* begin, std::size_t size);
void UnregisterBlindDataRegion(const void* begin);
// The block's side record, made at its first binding; null (with a report)
// when the block lies in no registered region or its counts or offsets
// leave the region.
const AttachPartialInstanceData_Context* BindPartialInstanceData(const void* block);

}  // namespace TULM::PartialInstance
