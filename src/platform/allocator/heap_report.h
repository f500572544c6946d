#pragma once
// Records of the general heap's reports: one reported block, and the snapshot
// that either holds captured blocks or the position of a live walk. The heap
// operations that make and walk them are members of GeneralAllocator.
#include <cstddef>
#include <cstdint>

namespace KZ {
namespace Allocator {

// Block types (BlockInfo::mBlockType), also the report flags that ask for them.
inline constexpr int kBlockTypeInvalid = 0x1;    // a chunk whose header does not fit its core block
inline constexpr int kBlockTypeAllocated = 0x2;
inline constexpr int kBlockTypeFree = 0x4;       // free space, fast-bin chunks included
inline constexpr int kBlockTypeCore = 0x8;
inline constexpr int kBlockTypeInternal = 0x10;  // report flag: include fast-bin chunks and the heap's own blocks
inline constexpr int kBlockTypeAll = 31;

inline constexpr std::int32_t kSnapshotMagicNumber = 0x534E4150;  // "SNAP"

struct BlockInfo {
  const void* mpCore;        // first chunk of the core block holding the block
  const void* mpBlock;       // the chunk (a core entry: the core's first chunk)
  std::uint32_t mnBlockSize; // chunk size (a core entry: the core block's size)
  const void* mpData;        // payload: chunk + 8 allocated, chunk + 16 free space
  std::uint32_t mnDataSize;  // usable size, or chunk size - 16 for free space
  std::uint8_t mBlockType;   // one kBlockType value
  bool mbMemoryMapped;       // always false
};

struct Snapshot {
  std::int32_t mnMagicNumber;
  std::uint32_t mnSizeOfThis;     // bytes of the snapshot's memory
  int mnBlockTypeFlags;           // report flags it was taken with
  bool mbUserAllocated;           // lives in caller memory
  bool mbReport;                  // made by ReportBegin, freed by ReportEnd
  bool mbDynamic;                 // live walk
  const void* mpCurrentCoreBlock; // live walk: core block being walked (null: not started)
  const void* mpCurrentChunk;     // live walk: next chunk to look at (null: the core's first)
  const void* mpCurrentMChunk;    // live walk: chunk of the last entry returned
  std::uint32_t mnBlockInfoCount;
  std::uint32_t mnBlockInfoIndex;
  BlockInfo mBlockInfo[1];        // captured entries; a live walk's result slot
};

// Bytes of a snapshot's header, of a captured snapshot with n entries, and of
// the live form (the header and its one result slot).
inline constexpr std::size_t kSnapshotHeaderSize = offsetof(Snapshot, mBlockInfo);
inline constexpr std::size_t SnapshotSize(std::size_t entries) {
  return kSnapshotHeaderSize + entries * sizeof(BlockInfo);
}
inline constexpr std::size_t kLiveSnapshotSize = SnapshotSize(1);

// The report's name of a block type: "Allocated", "SPACE", "Core", "Invalid",
// or "" for any other value.
const char* BlockTypeName(int blockType);

}  // namespace Allocator
}  // namespace KZ
