#pragma once
// Binary streams over files, memory and callbacks, and the engine's chunks:
// 12-byte little-endian headers {type, length, stamp} with a packed version.
#include <cstdint>

struct ZtFile;

enum ZwStreamType : std::int32_t {
  zwNASTREAM = 0,
  zwSTREAMFILE = 1,
  zwSTREAMFILENAME = 2,
  zwSTREAMMEMORY = 3,
  zwSTREAMCUSTOM = 4,
};

enum ZwStreamAccessType : std::int32_t {
  zwNASTREAMACCESS = 0,
  zwSTREAMREAD = 1,
  zwSTREAMWRITE = 2,
  zwSTREAMAPPEND = 3,
};

struct ZwMemory {
  std::uint8_t* start;
  std::uint32_t length;
};

struct ZwStreamMemory {
  std::uint32_t position;
  std::uint32_t nSize;  // data size when reading, block capacity when writing
  std::uint8_t* memBlock;
};

using ZwStreamCustomClose = std::int32_t (*)(void* data);
using ZwStreamCustomRead = std::uint32_t (*)(void* data, void* buffer, std::uint32_t length);
using ZwStreamCustomWrite = std::int32_t (*)(void* data, const void* buffer, std::uint32_t length);
using ZwStreamCustomSkip = std::int32_t (*)(void* data, std::uint32_t offset);

struct ZwStreamCustom {
  ZwStreamCustomClose sfnclose;
  ZwStreamCustomRead sfnread;
  ZwStreamCustomWrite sfnwrite;
  ZwStreamCustomSkip sfnskip;
  void* data;
};

union ZwStreamUnion {
  ZwStreamMemory memory;
  ZtFile* fpFile;
  ZwStreamCustom custom;
};

struct ZwStream {
  ZwStreamType type;
  ZwStreamAccessType accessType;
  std::int32_t position;  // not maintained by the stream operations
  ZwStreamUnion Type;
  std::int32_t zwOwned;
};

struct ZwChunkHeaderInfo {
  std::uint32_t type;
  std::uint32_t length;
  std::uint32_t version;
  std::uint32_t buildNum;
  std::int32_t isComplex;
};

// Chunk types used by the core.
enum : std::uint32_t {
  zwID_STRUCT = 1,
  zwID_EXTENSION = 3,
  zwID_TEXTURENATIVE = 0x15,
  zwID_TEXDICTIONARY = 0x16,
};

inline constexpr std::uint32_t zwCHUNKHEADERSIZE = 12;
inline constexpr std::uint32_t zwLIBRARYBASEVERSION = 0x35000;  // oldest accepted
inline constexpr std::uint32_t zwLIBRARYCURRENTVERSION = 0x37002;  // newest accepted

ZwStream* ZwStreamOpen(ZwStreamType type, ZwStreamAccessType accessType, const void* data);
std::int32_t ZwStreamClose(ZwStream* stream, void* data);
std::uint32_t ZwStreamRead(ZwStream* stream, void* buffer, std::uint32_t length);
ZwStream* ZwStreamWrite(ZwStream* stream, const void* buffer, std::uint32_t length);
ZwStream* ZwStreamSkip(ZwStream* stream, std::uint32_t offset);

// Conversion between stream order (little-endian) and native order, in
// place; nothing to do on a little-endian machine.
void* ZwMemLittleEndian32(void* array, std::uint32_t bytes);
void* ZwMemNative32(void* array, std::uint32_t bytes);
void* ZwMemLittleEndian16(void* array, std::uint32_t bytes);
void* ZwMemNative16(void* array, std::uint32_t bytes);

ZwStream* ZwStreamWriteInt32(ZwStream* stream, const std::int32_t* values, std::uint32_t bytes);
ZwStream* ZwStreamWriteReal(ZwStream* stream, const float* values, std::uint32_t bytes);
ZwStream* ZwStreamReadInt32(ZwStream* stream, std::int32_t* values, std::uint32_t bytes);
ZwStream* ZwStreamReadReal(ZwStream* stream, float* values, std::uint32_t bytes);

std::int32_t _zwStreamReadChunkHeader(ZwStream* stream, std::uint32_t* type, std::uint32_t* length,
                                      std::uint32_t* version, std::uint32_t* build);
ZwStream* ZwStreamReadChunkHeaderInfo(ZwStream* stream, ZwChunkHeaderInfo* info);
ZwStream* _zwStreamWriteVersionedChunkHeader(ZwStream* stream, std::uint32_t type, std::uint32_t length,
                                             std::uint32_t version, std::uint32_t build);
std::int32_t ZwStreamFindChunk(ZwStream* stream, std::uint32_t type, std::uint32_t* length,
                               std::uint32_t* version);

// Stamp packing of the library version (20 bits) and build (16 bits).
std::uint32_t _zwStreamPackStamp(std::uint32_t version, std::uint32_t build);
void _zwStreamUnpackStamp(std::uint32_t stamp, std::uint32_t* version, std::uint32_t* build);
std::int32_t _zwStreamVersionAccepted(std::uint32_t version);
std::int32_t ChunkIsComplex(std::uint32_t type);

void* _zwStreamModuleOpen(void* instance, std::int32_t offset, std::int32_t size);
void* _zwStreamModuleClose(void* instance, std::int32_t offset, std::int32_t size);
