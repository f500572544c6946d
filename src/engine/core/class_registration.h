#pragma once
// The registration calls of one engine object class, as a pair a plug-in can
// be attached through: ZpMaterialRegisterPlugin with its stream call, and
// likewise for every class that carries plug-in data.
#include <cstdint>

#include "engine/core/plugin_registry.h"

using ZwClassRegisterPluginFn = std::int32_t (*)(std::int32_t size, std::uint32_t pluginID,
                                                 ZwPluginObjectConstructor constructCB,
                                                 ZwPluginObjectDestructor destructCB, ZwPluginObjectCopy copyCB);
using ZwClassRegisterPluginStreamFn = std::int32_t (*)(std::uint32_t pluginID, ZwPluginDataChunkReadCallBack readCB,
                                                       ZwPluginDataChunkWriteCallBack writeCB,
                                                       ZwPluginDataChunkGetSizeCallBack getSizeCB);

struct ZwClassRegistration {
  ZwClassRegisterPluginFn registerPlugin;
  ZwClassRegisterPluginStreamFn registerPluginStream;  // null for a class without stream callbacks
};

// Plug-in data of an object at an offset its registration returned.
template <typename T>
inline T* _zwPluginData(void* object, std::int32_t offset) {
  return reinterpret_cast<T*>(static_cast<char*>(object) + offset);
}
template <typename T>
inline const T* _zwPluginData(const void* object, std::int32_t offset) {
  return reinterpret_cast<const T*>(static_cast<const char*>(object) + offset);
}
