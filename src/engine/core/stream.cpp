/*
 * Gives files, memory blocks and caller-supplied callbacks one byte-stream interface, and builds
 * the chunk format on top of it. Opening fills in the stream by type, and read, write, skip and
 * close then branch on that type. Word helpers keep stream data little-endian whatever the
 * machine's byte order. Chunk headers carry a type, a payload length and a packed version stamp;
 * the search and the plug-in reader step from header to header by these lengths, so each payload
 * must be consumed exactly. Failures come back as null, zero or a short count, mostly with an
 * engine error recorded.
 */
#include "engine/core/stream.h"

#include <bit>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/file_system.h"
#include "engine/core/plugin_registry.h"

namespace {

ZwModuleInfo streamModule;

constexpr std::uint32_t kMemoryBlockStep = 512;
// A multiple of four, so cutting a long array into pieces of this size never splits a word.
constexpr std::uint32_t kConvertPiece = 256;

// Built from single bytes, so neither the machine's byte order nor the alignment of p matters: 78
// 56 34 12 gives 0x12345678.
std::uint32_t LoadLE32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void StoreLE32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v);
  p[1] = static_cast<std::uint8_t>(v >> 8);
  p[2] = static_cast<std::uint8_t>(v >> 16);
  p[3] = static_cast<std::uint8_t>(v >> 24);
}

// Native words to stream order: copies `bytes` from `src` to `dst`, whole
// words stored little-endian, a trailing part word as it is.
void WordsToStream(std::uint8_t* dst, const void* src, std::uint32_t bytes) {
  const auto* s = static_cast<const std::uint8_t*>(src);
  std::uint32_t i = 0;
  for (; i + 4 <= bytes; i += 4) {
    std::uint32_t v;
    std::memcpy(&v, s + i, 4);
    StoreLE32(dst + i, v);
  }
  // With 10 bytes, two words are converted and the last 2 bytes are copied unchanged.
  std::memcpy(dst + i, s + i, bytes - i);
}

// Stream-order words to native, in place.
void WordsFromStream(void* array, std::uint32_t bytes) {
  auto* p = static_cast<std::uint8_t*>(array);
  for (std::uint32_t i = 0; i + 4 <= bytes; i += 4) {
    const std::uint32_t v = LoadLE32(p + i);
    std::memcpy(p + i, &v, 4);
  }
}

template <typename Word>
void SwapWords(void* array, std::uint32_t bytes) {
  auto* p = static_cast<std::uint8_t*>(array);
  for (std::uint32_t i = 0; i + sizeof(Word) <= bytes; i += sizeof(Word)) {
    Word v;
    // Copying through a local keeps the access valid when the array is not aligned for Word.
    std::memcpy(&v, p + i, sizeof(Word));
    if constexpr (sizeof(Word) == 4) {
      v = static_cast<Word>((v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24));
    } else {
      // The 16-bit value is widened to int by the shifts, and the cast drops the bits above 16:
      // 0x1234 becomes 0x3412.
      v = static_cast<Word>((v >> 8) | (v << 8));
    }
    std::memcpy(p + i, &v, sizeof(Word));
  }
}

bool IsFileType(const ZwStream* s) { return s->type == zwSTREAMFILE || s->type == zwSTREAMFILENAME; }

// Fills every part of the stream except zwOwned, which the caller sets. What data points to
// depends on type: an open file, a file name, a ZwMemory or a ZwStreamCustom. On false the stream
// must not be used.
bool Initialize(ZwStream* s, ZwStreamType type, ZwStreamAccessType access, const void* data) {
  s->type = type;
  s->accessType = access;
  s->position = 0;
  switch (type) {
    case zwSTREAMFILE: {
      auto* file = static_cast<ZtFile*>(const_cast<void*>(data));
      // Asking for the position tests that the file can be used; the file is then shared with the
      // caller, not reopened, and reading or writing goes on from where it stands.
      if (ZwFtell(file) == -1) return false;
      s->Type.fpFile = file;
      return true;
    }
    case zwSTREAMFILENAME: {
      const char* mode;
      switch (access) {
        case zwSTREAMREAD: mode = "rb"; break;
        case zwSTREAMWRITE: mode = "wb"; break;
        case zwSTREAMAPPEND: mode = "ab"; break;
        default:
          _zwErrorRecord(1, _zwerror(E_ZW_BADSTREAMACCESS));
          return false;
      }
      const char* name = static_cast<const char*>(data);
      ZtFile* file = ZwFopen(name, mode);
      if (file == nullptr) {
        _zwErrorRecord(0, _zwerror(E_ZW_BADOPEN, name));
        return false;
      }
      s->Type.fpFile = file;
      return true;
    }
    case zwSTREAMMEMORY: {
      const auto* mem = static_cast<const ZwMemory*>(data);
      switch (access) {
        case zwSTREAMREAD:
          // Reading works directly on the caller's block without copying it, so the block must
          // outlive the stream.
          s->Type.memory = {0, mem->length, mem->start};
          return true;
        case zwSTREAMWRITE:
          // The ZwMemory passed in is not looked at here; the block is allocated by the first
          // write.
          s->Type.memory = {0, 0, nullptr};
          return true;
        case zwSTREAMAPPEND:
          // Position and size both start at the old length, so the block counts as full and the
          // first write that has bytes grows it. Growth goes through zwrealloc, so the block must
          // come from the matching allocator, and its old address may no longer hold afterwards.
          s->Type.memory = {mem->length, mem->length, mem->start};
          return true;
        default:
          _zwErrorRecord(1, _zwerror(E_ZW_BADSTREAMACCESS));
          return false;
      }
    }
    case zwSTREAMCUSTOM:
      // The callback table is copied, so the caller's struct may go away after opening; whatever
      // its data pointer refers to must stay.
      s->Type.custom = *static_cast<const ZwStreamCustom*>(data);
      return true;
    default:
      _zwErrorRecord(1, _zwerror(E_ZW_BADSTREAMTYPE));
      return false;
  }
}

// While writing, nSize is the allocated size and position the number of bytes written so far.
// Returns null when memory runs out, with the earlier contents still held by the stream.
ZwStream* WriteMemory(ZwStream* s, const void* buffer, std::uint32_t length) {
  ZwStreamMemory& m = s->Type.memory;
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  if (m.memBlock == nullptr) {
    m.memBlock = static_cast<std::uint8_t*>(mem.zwmalloc(kMemoryBlockStep, zwMEMHINT_STREAM));
    if (m.memBlock == nullptr) {
      _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, kMemoryBlockStep));
      return nullptr;
    }
    m.nSize = kMemoryBlockStep;
  }
  if (m.nSize - m.position < length) {
    // Growing by at least a full step saves reallocations on small writes, and growing by length
    // when that is larger guarantees the fit. At position 500 of 512, writing 100 bytes grows the
    // block to 1024, and writing 2000 grows it to 2512.
    const std::uint32_t growth = length >= kMemoryBlockStep ? length : kMemoryBlockStep;
    // Sizes are 32-bit; without this test the new size could wrap to a small one and the copy
    // would run past the block.
    if (growth > 0xFFFFFFFFu - m.nSize) {
      _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, growth));
      return nullptr;
    }
    // Kept in a separate pointer, because a failed reallocation leaves the old block valid and the
    // stream still needs it.
    auto* grown = static_cast<std::uint8_t*>(mem.zwrealloc(m.memBlock, m.nSize + growth, zwMEMHINT_STREAMGROW));
    if (grown == nullptr) {
      _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, growth));
      return nullptr;
    }
    m.memBlock = grown;
    m.nSize += growth;
  }
  if (length != 0) std::memcpy(m.memBlock + m.position, buffer, length);
  m.position += length;
  return s;
}

}  // namespace

ZwStream* ZwStreamOpen(ZwStreamType type, ZwStreamAccessType accessType, const void* data) {
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  auto* s = static_cast<ZwStream*>(mem.zwmalloc(sizeof(ZwStream), zwMEMHINT_STREAM));
  if (s == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, sizeof(ZwStream)));
    return nullptr;
  }
  // Tells ZwStreamClose to free the stream struct itself.
  s->zwOwned = 1;
  if (!Initialize(s, type, accessType, data)) {
    mem.zwfree(s);
    return nullptr;
  }
  return s;
}

std::int32_t ZwStreamClose(ZwStream* s, void* data) {
  std::int32_t result = 1;
  switch (s->type) {
    case zwSTREAMFILE:
      // The caller opened this file, so it stays open.
      break;
    case zwSTREAMFILENAME:
      // Closing can fail when buffered data is flushed, so its outcome becomes the result.
      result = ZwFclose(s->Type.fpFile) == 0 ? 1 : 0;
      break;
    case zwSTREAMMEMORY:
      // Hands the written block over to the caller, who then owns it; length is the bytes written,
      // not the larger allocated size. In append mode without data the block is left alone, since
      // it came from the caller. Read streams release nothing.
      if (s->accessType == zwSTREAMWRITE || s->accessType == zwSTREAMAPPEND) {
        if (data != nullptr) {
          auto* out = static_cast<ZwMemory*>(data);
          out->start = s->Type.memory.memBlock;
          out->length = s->Type.memory.position;
        } else if (s->accessType == zwSTREAMWRITE && s->Type.memory.memBlock != nullptr) {
          // Nobody takes the block the stream allocated: release it.
          ZwEngineInstance->memoryFunctions.zwfree(s->Type.memory.memBlock);
        }
      }
      break;
    case zwSTREAMCUSTOM:
      if (s->Type.custom.sfnclose != nullptr) s->Type.custom.sfnclose(s->Type.custom.data);
      break;
    default:
      _zwErrorRecord(1, _zwerror(E_ZW_BADSTREAMTYPE));
      return 0;
  }
  if (s->zwOwned) ZwEngineInstance->memoryFunctions.zwfree(s);
  return result;
}

// Returns the number of bytes read, which is below length at the end of the stream; callers that
// need the full amount must compare.
std::uint32_t ZwStreamRead(ZwStream* s, void* buffer, std::uint32_t length) {
  if (IsFileType(s)) {
    const std::uint32_t got = ZwFread(buffer, 1, length, s->Type.fpFile);
    if (got < length) {
      if (ZwFeof(s->Type.fpFile)) {
        _zwErrorRecord(1, _zwerror(E_ZW_ENDOFSTREAM));
      } else {
        _zwErrorRecord(0, _zwerror(E_ZW_READ));
      }
    }
    return got;
  }
  switch (s->type) {
    case zwSTREAMMEMORY: {
      ZwStreamMemory& m = s->Type.memory;
      // The comparison keeps the unsigned subtraction from wrapping if position is ever beyond the
      // size.
      const std::uint32_t remaining = m.position < m.nSize ? m.nSize - m.position : 0;
      if (remaining < length) {
        _zwErrorRecord(1, _zwerror(E_ZW_ENDOFSTREAM));
        length = remaining;
      }
      if (length != 0) std::memcpy(buffer, m.memBlock + m.position, length);
      m.position += length;
      return length;
    }
    case zwSTREAMCUSTOM:
      // The callback's count is passed on as it is, and no error is recorded here.
      return s->Type.custom.sfnread(s->Type.custom.data, buffer, length);
    default:
      _zwErrorRecord(1, _zwerror(E_ZW_BADSTREAMTYPE));
      return 0;
  }
}

ZwStream* ZwStreamWrite(ZwStream* s, const void* buffer, std::uint32_t length) {
  if (IsFileType(s)) {
    if (ZwFwrite(buffer, 1, length, s->Type.fpFile) != length) {
      _zwErrorRecord(0, _zwerror(E_ZW_WRITE));
      return nullptr;
    }
    return s;
  }
  switch (s->type) {
    case zwSTREAMMEMORY:
      return WriteMemory(s, buffer, length);
    case zwSTREAMCUSTOM:
      // The callback reports success as nonzero, which is turned into the stream or null.
      return s->Type.custom.sfnwrite(s->Type.custom.data, buffer, length) ? s : nullptr;
    default:
      _zwErrorRecord(1, _zwerror(E_ZW_BADSTREAMTYPE));
      return nullptr;
  }
}

ZwStream* ZwStreamSkip(ZwStream* s, std::uint32_t offset) {
  if (offset == 0) return s;
  if (IsFileType(s)) {
    // Seeks take signed 32-bit offsets: larger skips go in pieces.
    while (offset != 0) {
      // A skip of 0x80000000 bytes becomes one seek of 0x7FFFFFFF and one of 1.
      const std::uint32_t piece = offset > 0x7FFFFFFFu ? 0x7FFFFFFFu : offset;
      if (ZwFseek(s->Type.fpFile, static_cast<std::int32_t>(piece), 1) != 0) {
        if (ZwFeof(s->Type.fpFile)) _zwErrorRecord(1, _zwerror(E_ZW_ENDOFSTREAM));
        return nullptr;
      }
      offset -= piece;
    }
    return s;
  }
  switch (s->type) {
    case zwSTREAMMEMORY: {
      ZwStreamMemory& m = s->Type.memory;
      const std::uint32_t remaining = m.position < m.nSize ? m.nSize - m.position : 0;
      if (offset > remaining) {
        // A skip past the end fails but still leaves the stream at its end, so later reads return
        // nothing.
        m.position = m.nSize;
        _zwErrorRecord(1, _zwerror(E_ZW_ENDOFSTREAM));
        return nullptr;
      }
      m.position += offset;
      return s;
    }
    case zwSTREAMCUSTOM:
      return s->Type.custom.sfnskip(s->Type.custom.data, offset) ? s : nullptr;
    default:
      _zwErrorRecord(1, _zwerror(E_ZW_BADSTREAMTYPE));
      return nullptr;
  }
}

// The four converters below work in place and return the same array for chaining. Swapping is its
// own inverse, so both directions share one routine, and on a little-endian machine the data is
// left untouched.
void* ZwMemLittleEndian32(void* array, std::uint32_t bytes) {
  if constexpr (std::endian::native == std::endian::big) SwapWords<std::uint32_t>(array, bytes);
  return array;
}

void* ZwMemNative32(void* array, std::uint32_t bytes) {
  if constexpr (std::endian::native == std::endian::big) SwapWords<std::uint32_t>(array, bytes);
  return array;
}

void* ZwMemLittleEndian16(void* array, std::uint32_t bytes) {
  if constexpr (std::endian::native == std::endian::big) SwapWords<std::uint16_t>(array, bytes);
  return array;
}

void* ZwMemNative16(void* array, std::uint32_t bytes) {
  if constexpr (std::endian::native == std::endian::big) SwapWords<std::uint16_t>(array, bytes);
  return array;
}

ZwStream* ZwStreamWriteInt32(ZwStream* s, const std::int32_t* values, std::uint32_t bytes) {
  // Conversion happens in this buffer, so the caller's array stays unchanged. 600 bytes go out as
  // 256, 256 and 88; if a write fails, the pieces before it are already in the stream.
  std::uint8_t piece[kConvertPiece];
  const auto* src = reinterpret_cast<const std::uint8_t*>(values);
  while (bytes > 0) {
    const std::uint32_t n = bytes < kConvertPiece ? bytes : kConvertPiece;
    WordsToStream(piece, src, n);
    if (ZwStreamWrite(s, piece, n) == nullptr) return nullptr;
    src += n;
    bytes -= n;
  }
  return s;
}

ZwStream* ZwStreamWriteReal(ZwStream* s, const float* values, std::uint32_t bytes) {
  static_assert(sizeof(float) == 4, "floats are written as their 32-bit patterns");
  return ZwStreamWriteInt32(s, reinterpret_cast<const std::int32_t*>(values), bytes);
}

ZwStream* ZwStreamReadInt32(ZwStream* s, std::int32_t* values, std::uint32_t bytes) {
  // Must return early, because a count of zero from the read below is taken as failure.
  if (bytes == 0) return s;
  if (ZwStreamRead(s, values, bytes) == 0) {
    _zwErrorRecord(0, _zwerror(E_ZW_READ));
    return nullptr;
  }
  WordsFromStream(values, bytes);
  return s;
}

ZwStream* ZwStreamReadReal(ZwStream* s, float* values, std::uint32_t bytes) {
  return ZwStreamReadInt32(s, reinterpret_cast<std::int32_t*>(values), bytes);
}

// Packs the build into the low 16 bits, the version's low 6 bits above it, and the version's bits
// 8 to 17, counted from 0x30000, into the top 10 bits. Version 0x34005 with build 7 gives
// 0x10050007. Bits 6 and 7 of the version are not stored.
std::uint32_t _zwStreamPackStamp(std::uint32_t version, std::uint32_t build) {
  return (build & 0xFFFFu) | (version & 0x3Fu) << 16 | ((version - 0x30000u) & 0x3FF00u) << 14;
}

void _zwStreamUnpackStamp(std::uint32_t stamp, std::uint32_t* version, std::uint32_t* build) {
  // A stamp with anything above the low 16 bits is in the packed form. Smaller ones hold just the
  // version shifted down by 8, so 0x310 means version 0x31000 and no build.
  if (stamp > 0xFFFFu) {
    *version = (0x30000u + ((stamp >> 14) & 0x3FF00u)) | ((stamp >> 16) & 0x3Fu);
    *build = stamp & 0xFFFFu;
  } else {
    *version = stamp << 8;
    *build = 0;
  }
}

std::int32_t _zwStreamVersionAccepted(std::uint32_t version) {
  // Both ends of the range are accepted.
  return version >= zwLIBRARYBASEVERSION && version <= zwLIBRARYCURRENTVERSION ? 1 : 0;
}

// Decides from the type number alone; the payload is not looked at.
std::int32_t ChunkIsComplex(std::uint32_t type) {
  switch (type) {
    case 5: case 6: case 7: case 8: case 9: case 10: case 11:
    case 14: case 15: case 16: case 18: case 20: case 26:
      return 1;
    default:
      return 0;
  }
}

// Reads one header and leaves the stream at the first byte of the payload. Each output pointer may
// be null, and none is written when the read fails. The version is not judged here.
std::int32_t _zwStreamReadChunkHeader(ZwStream* s, std::uint32_t* type, std::uint32_t* length,
                                      std::uint32_t* version, std::uint32_t* build) {
  std::uint8_t header[zwCHUNKHEADERSIZE];
  if (ZwStreamRead(s, header, zwCHUNKHEADERSIZE) != zwCHUNKHEADERSIZE) {
    _zwErrorRecord(0, _zwerror(E_ZW_READ));
    return 0;
  }
  std::uint32_t v, b;
  _zwStreamUnpackStamp(LoadLE32(header + 8), &v, &b);
  if (type != nullptr) *type = LoadLE32(header);
  if (length != nullptr) *length = LoadLE32(header + 4);
  if (version != nullptr) *version = v;
  if (build != nullptr) *build = b;
  return 1;
}

ZwStream* ZwStreamReadChunkHeaderInfo(ZwStream* s, ZwChunkHeaderInfo* info) {
  if (!_zwStreamReadChunkHeader(s, &info->type, &info->length, &info->version, &info->buildNum)) return nullptr;
  info->isComplex = ChunkIsComplex(info->type);
  return s;
}

ZwStream* _zwStreamWriteVersionedChunkHeader(ZwStream* s, std::uint32_t type, std::uint32_t length,
                                             std::uint32_t version, std::uint32_t build) {
  std::uint8_t header[zwCHUNKHEADERSIZE];
  StoreLE32(header, type);
  StoreLE32(header + 4, length);
  StoreLE32(header + 8, _zwStreamPackStamp(version, build));
  return ZwStreamWrite(s, header, zwCHUNKHEADERSIZE);
}

// Searches forward among chunks on the same level: payloads of other types are skipped whole, so
// chunks nested in them are not found. On success the stream stands at the start of the payload.
// The version is checked for the matching chunk only, and running out of stream ends the search
// with 0.
std::int32_t ZwStreamFindChunk(ZwStream* s, std::uint32_t type, std::uint32_t* length, std::uint32_t* version) {
  for (;;) {
    std::uint32_t t, l, v;
    if (!_zwStreamReadChunkHeader(s, &t, &l, &v, nullptr)) return 0;
    if (t == type) {
      if (!_zwStreamVersionAccepted(v)) {
        _zwErrorRecord(0, _zwerror(E_ZW_BADVERSION));
        return 0;
      }
      if (length != nullptr) *length = l;
      if (version != nullptr) *version = v;
      return 1;
    }
    if (ZwStreamSkip(s, l) == nullptr) return 0;
  }
}

// Reads the extension chunk that follows an object and hands each sub-chunk to the plug-in
// registered under its type. Returns null at the first failure, when the object may already be
// partly filled by earlier plug-ins.
const ZwPluginRegistry* _zwPluginRegistryReadDataChunks(const ZwPluginRegistry* registry, ZwStream* s,
                                                        void* object) {
  std::uint32_t remaining, version;
  if (!ZwStreamFindChunk(s, zwID_EXTENSION, &remaining, &version)) return nullptr;
  if (!_zwStreamVersionAccepted(version)) {
    _zwErrorRecord(0, _zwerror(E_ZW_BADVERSION));
    return nullptr;
  }
  while (remaining > 0) {
    // A sub-chunk must lie wholly inside what is left of the extension;
    // otherwise the walk would read the chunks that follow as sub-chunks.
    if (remaining < zwCHUNKHEADERSIZE) {
      _zwErrorRecord(0, _zwerror(E_ZW_READ));
      return nullptr;
    }
    std::uint32_t type, length;
    if (!_zwStreamReadChunkHeader(s, &type, &length, nullptr, nullptr)) return nullptr;
    // Plug-ins take the length as a signed 32-bit count: larger ones are refused too.
    if (length > remaining - zwCHUNKHEADERSIZE || length > 0x7FFFFFFFu) {
      _zwErrorRecord(0, _zwerror(E_ZW_READ));
      return nullptr;
    }
    const ZwPluginRegEntry* e = registry->firstRegEntry;
    while (e != nullptr && e->pluginID != type) e = e->nextRegEntry;
    if (e != nullptr && e->readCB != nullptr) {
      // The callback must consume exactly length bytes, since the next header is read from
      // wherever it leaves the stream.
      if (e->readCB(s, static_cast<std::int32_t>(length), object, e->offset, e->size) == nullptr) return nullptr;
    } else if (ZwStreamSkip(s, length) == nullptr) {
      return nullptr;
    }
    // Cannot go below zero, because length was checked against remaining.
    remaining -= length + zwCHUNKHEADERSIZE;
  }
  // Runs after all sub-chunks are read, and for every plug-in with this callback, whether or not
  // the stream held data for it; the callbacks can therefore rely on what the readers stored.
  for (const ZwPluginRegEntry* e = registry->firstRegEntry; e != nullptr; e = e->nextRegEntry) {
    if (e->alwaysCB != nullptr && !e->alwaysCB(object, e->offset, e->size)) return nullptr;
  }
  return registry;
}

// Records where the module's globals lie in the instance and clears their 4 bytes. The count of
// instances goes up here and down in the close function.
void* _zwStreamModuleOpen(void* instance, std::int32_t offset, std::int32_t) {
  streamModule.globalsOffset = offset;
  std::memset(static_cast<char*>(instance) + offset, 0, sizeof(std::uint32_t));
  ++streamModule.numInstances;
  return instance;
}

void* _zwStreamModuleClose(void* instance, std::int32_t, std::int32_t) {
  --streamModule.numInstances;
  return instance;
}
