/*
 * Lets separate modules append their own data to a class's objects and to its stream chunks. A
 * registry keeps the current object size and a linked list of entries, each pairing a block's
 * offset and size with its callbacks. Blocks are added first, which yields an offset, and stream
 * callbacks are then attached by the same pluginID. The owning class allocates sizeOfStruct bytes
 * per object and passes the object through the init and deinit calls.
 */
#pragma once
// Per-class plug-in registries: blocks of bytes reserved at the end of every
// object of a class, with callbacks that construct, destruct, copy and read them.
#include <cstdint>

#include "engine/core/engine.h"

struct ZwStream;
struct ZwPluginRegistry;

using ZwPluginDataChunkReadCallBack = ZwStream* (*)(ZwStream* stream, std::int32_t length, void* object,
                                                    std::int32_t offset, std::int32_t size);
using ZwPluginDataChunkWriteCallBack = ZwStream* (*)(ZwStream* stream, std::int32_t length, const void* object,
                                                     std::int32_t offset, std::int32_t size);
using ZwPluginDataChunkGetSizeCallBack = std::int32_t (*)(const void* object, std::int32_t offset,
                                                          std::int32_t size);
using ZwPluginDataChunkAlwaysCallBack = std::int32_t (*)(void* object, std::int32_t offset, std::int32_t size);
using ZwPluginDataChunkRightsCallBack = std::int32_t (*)(void* object, std::int32_t offset, std::int32_t size,
                                                         std::uint32_t extraData);
using ZwPluginErrorStrCallBack = const char* (*)(std::int32_t code);

struct ZwPluginRegEntry {
  std::int32_t offset;
  // A 12-byte request stays 12 here, although a following block, placed at a multiple of
  // zwPLUGINOFFSETALIGN, begins at least 16 bytes further on.
  std::int32_t size;  // requested, unrounded
  std::uint32_t pluginID;
  ZwPluginDataChunkReadCallBack readCB;
  ZwPluginDataChunkWriteCallBack writeCB;
  ZwPluginDataChunkGetSizeCallBack getSizeCB;
  ZwPluginDataChunkAlwaysCallBack alwaysCB;
  ZwPluginDataChunkRightsCallBack rightsCB;
  ZwPluginObjectConstructor constructCB;
  ZwPluginObjectDestructor destructCB;
  ZwPluginObjectCopy copyCB;
  ZwPluginErrorStrCallBack errStrCB;
  ZwPluginRegEntry* nextRegEntry;
  ZwPluginRegEntry* prevRegEntry;
  ZwPluginRegistry* parentRegistry;
};

struct ZwPluginRegistry {
  // Bytes to allocate for one object. ZwRasterCreate and ZwRasterDestroy both read it, so a block
  // added while rasters exist would make the freed size differ from the allocated one.
  std::int32_t sizeOfStruct;
  std::int32_t origSizeOfStruct;
  std::int32_t maxSizeOfStruct;  // 0 = no bound
  std::int32_t staticAlloc;
  ZwPluginRegEntry* firstRegEntry;
  ZwPluginRegEntry* lastRegEntry;
};

// A registry of a class whose own record is `size` bytes.
constexpr ZwPluginRegistry ZwPluginRegistryInitializer(std::int32_t size) {
  // Both sizes start equal because no block has been added. Being constexpr, the result can
  // initialise a global such as rasterTKList before run-time initialisers run.
  return ZwPluginRegistry{size, size, 0, 0, nullptr, nullptr};
}

// Plug-in blocks are placed at multiples of this (pointer-holding blocks need 8).
inline constexpr std::int32_t zwPLUGINOFFSETALIGN = 8;

// The engine instance's registry.
extern ZwPluginRegistry engineTKList;

std::int32_t _zwPluginRegistryOpen();
std::int32_t _zwPluginRegistryClose();

std::int32_t _zwPluginRegistryAddPlugin(ZwPluginRegistry* registry, std::int32_t size, std::uint32_t pluginID,
                                        ZwPluginObjectConstructor constructCB,
                                        ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB);
std::int32_t _zwPluginRegistryGetPluginOffset(const ZwPluginRegistry* registry, std::uint32_t pluginID);
// Carries no size or offset, only the ID; ZpSkinPluginAttach registers the block first and then
// its stream callbacks.
std::int32_t _zwPluginRegistryAddPluginStream(ZwPluginRegistry* registry, std::uint32_t pluginID,
                                              ZwPluginDataChunkReadCallBack readCB,
                                              ZwPluginDataChunkWriteCallBack writeCB,
                                              ZwPluginDataChunkGetSizeCallBack getSizeCB);
std::int32_t _zwPluginRegistryAddPlgnStrmlwysCB(ZwPluginRegistry* registry, std::uint32_t pluginID,
                                                ZwPluginDataChunkAlwaysCallBack alwaysCB);
// The callback gets an extra word beside the object; the skin plug-in takes it as the pipeline
// type to attach.
std::int32_t _zwPluginRegistryAddPlgnStrmRightsCB(ZwPluginRegistry* registry, std::uint32_t pluginID,
                                                  ZwPluginDataChunkRightsCallBack rightsCB);

const ZwPluginRegistry* _zwPluginRegistryInitObject(const ZwPluginRegistry* registry, void* object);
// ZwRasterDestroy calls this before the driver destroys the raster and the memory is freed, so
// destructors still find the object intact.
const ZwPluginRegistry* _zwPluginRegistryDeInitObject(const ZwPluginRegistry* registry, void* object);
const ZwPluginRegistry* _zwPluginRegistryCopyObject(const ZwPluginRegistry* registry, void* dst,
                                                    const void* src);

// Reads an object's plug-in data from the stream's extension chunk.
const ZwPluginRegistry* _zwPluginRegistryReadDataChunks(const ZwPluginRegistry* registry, ZwStream* stream,
                                                        void* object);

void* PluginDefaultConstructor(void* object, std::int32_t offset, std::int32_t size);
void* PluginDefaultDestructor(void* object, std::int32_t offset, std::int32_t size);
void* PluginDefaultCopy(void* dst, const void* src, std::int32_t offset, std::int32_t size);
