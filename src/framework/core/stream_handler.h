#pragma once
// The chunk dispatcher of world stream sections: maps engine chunk types to
// the handler functions the framework's modules register, and walks a
// section's chunks one by one. Main thread only.
//
// A handler receives the chunk's header and the stream positioned at the
// chunk's payload, and leaves the stream at the end of the payload.
#include <cstdint>

#include "engine/core/stream.h"
#include "foundation/avl_map.h"

namespace PXD {

class CStreamHandler {
 public:
  using ChunkHandler = void (*)(const ZwChunkHeaderInfo& header, ZwStream* stream);

  // Chunk types handled by the framework.
  static constexpr std::uint32_t kTestEventChunkType = 0x712;
  static constexpr std::uint32_t kEmbeddedAssetChunkType = 0x716;
  static constexpr std::uint32_t kEmbeddedAssetCompactChunkType = 0x723;
  static constexpr std::uint32_t kVersionRecordChunkType = 0x7FF;

  // The dispatcher, created on first use.
  static CStreamHandler& Instance();

  // Maps the type to the handler; a type already mapped keeps its first
  // handler (false then, and for a null handler).
  static bool RegisterChunkHandler(std::uint32_t type, ChunkHandler handler);
  static void UnRegisterChunkHandler(std::uint32_t type);
  // The handler mapped to the type, or null.
  static ChunkHandler FindChunkHandler(std::uint32_t type);
  // Maps the version record chunk to its reader.
  static void RegisterStreamChunkHandlers();

  // Reads the next chunk header into m_ZwChunkHeaderInfo. False (and an
  // empty header) when the stream holds no whole header.
  bool ReadChunkHeaderInfo(ZwStream* stream);
  // Calls the handler mapped to the current header's type with (header,
  // stream); without one, skips the chunk's length. A chunk longer than what
  // a memory stream has left is not handed on: the stream is moved to its
  // end, with a report. Returns whether the chunk was read whole.
  bool ProcessChunk(ZwStream* stream);
  // End test by stream kind: file streams ask the file system, a memory
  // stream is at its end when its position reaches its size, a custom stream
  // when its read function returns 0 for a zero-length read.
  static bool ZwStreamEOF(ZwStream* stream);

  const ZwChunkHeaderInfo& GetChunkHeaderInfo() const { return m_ZwChunkHeaderInfo; }

  AvlMap<std::uint32_t, ChunkHandler> m_StreamChunkHandlerMap;
  ZwChunkHeaderInfo m_ZwChunkHeaderInfo;

 private:
  CStreamHandler();
};

}  // namespace PXD
