/*
 * Keeps one map from chunk type to handler function and passes the chunks of a stream through it.
 * ReadChunkHeaderInfo stores the next header in m_ZwChunkHeaderInfo and ProcessChunk takes type
 * and length from that member, so a header has to be read before each chunk is processed. The
 * registration and lookup functions are static and reach the map through Instance, which makes the
 * modules share one dispatcher.
 */
#include "framework/core/stream_handler.h"

#include "engine/core/file_system.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/resource_handler.h"
#include "platform/debug/debug_channel.h"

namespace PXD {

namespace {

const KZ::TagValuePair kNoTags;

// The version record's payload is read and discarded.
void ReadVersionRecord(const ZwChunkHeaderInfo& header, ZwStream* stream) { ZwStreamSkip(stream, header.length); }

}  // namespace

CStreamHandler::CStreamHandler()
    : m_StreamChunkHandlerMap(TULM::Allocator::GlobalHeapAllocator::GetSingleton_Safe(), kNoTags),
      m_ZwChunkHeaderInfo{} {}

CStreamHandler& CStreamHandler::Instance() {
  static CStreamHandler handler;
  return handler;
}

bool CStreamHandler::RegisterChunkHandler(std::uint32_t type, ChunkHandler handler) {
  if (handler == nullptr) return false;
  auto& map = Instance().m_StreamChunkHandlerMap;
  // Looked up first so that a second registration leaves the existing handler in place.
  if (map.Find(type).IsValid()) return false;
  return map.Insert(type, handler).IsValid();
}

void CStreamHandler::UnRegisterChunkHandler(std::uint32_t type) { Instance().m_StreamChunkHandlerMap.Remove(type); }

CStreamHandler::ChunkHandler CStreamHandler::FindChunkHandler(std::uint32_t type) {
  auto it = Instance().m_StreamChunkHandlerMap.Find(type);
  return it.IsValid() ? it->value : nullptr;
}

void CStreamHandler::RegisterStreamChunkHandlers() { RegisterChunkHandler(kVersionRecordChunkType, ReadVersionRecord); }

bool CStreamHandler::ReadChunkHeaderInfo(ZwStream* stream) {
  if (stream != nullptr && ZwStreamReadChunkHeaderInfo(stream, &m_ZwChunkHeaderInfo) != nullptr) return true;
  m_ZwChunkHeaderInfo = ZwChunkHeaderInfo{};
  return false;
}

bool CStreamHandler::ProcessChunk(ZwStream* stream) {
  if (stream == nullptr) return false;
  // Copied, because a handler may read nested chunk headers through this same object and overwrite
  // the member while it still uses its header reference.
  const ZwChunkHeaderInfo header = m_ZwChunkHeaderInfo;
  if (stream->type == zwSTREAMMEMORY) {
    ZwStreamMemory& m = stream->Type.memory;
    // The subtraction is unsigned, so a position past the end must give 0 instead of wrapping.
    // With size 100 and position 90, 10 bytes remain and a chunk of 12 is refused.
    const std::uint32_t remaining = m.position < m.nSize ? m.nSize - m.position : 0;
    if (header.length > remaining) {
      CResourceHandler::ReportChannel().Print(
          "StreamHandler: chunk 0x%X of %u bytes overruns the section (%u bytes left); rest of the section skipped\n",
          header.type, header.length, remaining);
      m.position = m.nSize;
      return false;
    }
  }
  const ChunkHandler handler = FindChunkHandler(header.type);
  if (handler == nullptr) return ZwStreamSkip(stream, header.length) != nullptr;
  handler(header, stream);
  return true;
}

bool CStreamHandler::ZwStreamEOF(ZwStream* stream) {
  if (stream == nullptr) return true;
  switch (stream->type) {
    case zwSTREAMFILE:
    case zwSTREAMFILENAME:
      return stream->Type.fpFile == nullptr || ZwFeof(stream->Type.fpFile) != 0;
    case zwSTREAMMEMORY:
      return stream->Type.memory.position >= stream->Type.memory.nSize;
    case zwSTREAMCUSTOM:
      return stream->Type.custom.sfnread == nullptr ||
             stream->Type.custom.sfnread(stream->Type.custom.data, nullptr, 0) == 0;
    default:
      return true;
  }
}

}  // namespace PXD
