/*
 * Walks chunk data from header to header and lists the chunks found. At a bad header it stops and
 * returns the chunks before it, together with the error and its offset.
 */
#include "chunk_file_writer.h"

namespace quillmoor::writers {

ChunkList ListChunks(const std::uint8_t* data, std::size_t size, bool stopAtEnd, std::uint32_t endId) {
  ChunkList list;
  std::size_t at = 0;
  while (at < size) {
    if (size - at < kChunkHeaderSize) {
      list.error = ChunkListError::ShortHeader;
      list.errorOffset = at;
      return list;
    }
    const std::uint32_t type = ReadChunkWord(data + at);
    const std::uint32_t chunkSize = ReadChunkWord(data + at + 4);
    ChunkListError error = ChunkListError::None;
    // Sizes below 8 must be refused before the walk advances: a size of 0 would leave `at` in
    // place and loop forever.
    if (chunkSize < kChunkHeaderSize) error = ChunkListError::SizeTooSmall;
    else if (chunkSize >= kChunkMaxSize) error = ChunkListError::SizeTooLarge;
    else if (chunkSize > size - at) error = ChunkListError::PastEnd;
    if (error != ChunkListError::None) {
      list.error = error;
      list.errorOffset = at;
      list.errorSize = chunkSize;
      return list;
    }
    list.chunks.push_back({at, type, chunkSize});
    at += chunkSize;
    if (stopAtEnd && type == endId) {
      list.endFound = true;
      break;
    }
  }
  return list;
}

}  // namespace quillmoor::writers
