#pragma once
// A stand-in object class for plug-in tests: its own registry, objects made
// from engine memory with every plug-in constructed, copied and destructed as
// the engine's classes do, and reads of an object's extension chunk. Each Tag
// is a separate class (a material, a geometry, an atomic ...).
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/core/class_registration.h"
#include "engine/core/engine.h"
#include "engine/core/stream.h"

namespace enginetest {

// Reads an object's extension chunk from `bytes` through a class registry;
// the stream's position after the read goes to `consumed`.
inline bool ReadExtensionInto(const ZwPluginRegistry* registry, void* object, const std::vector<std::uint8_t>& bytes,
                              std::uint32_t* consumed = nullptr) {
  ZwMemory memory{const_cast<std::uint8_t*>(bytes.data()), static_cast<std::uint32_t>(bytes.size())};
  ZwStream* stream = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  if (stream == nullptr) return false;
  const bool ok = _zwPluginRegistryReadDataChunks(registry, stream, object) != nullptr;
  if (consumed != nullptr) *consumed = stream->Type.memory.position;
  ZwStreamClose(stream, nullptr);
  return ok;
}

template <int Tag>
class TestClass {
 public:
  static constexpr std::int32_t kBaseSize = 32;  // the class's own record

  static std::int32_t RegisterPlugin(std::int32_t size, std::uint32_t id, ZwPluginObjectConstructor c,
                                     ZwPluginObjectDestructor d, ZwPluginObjectCopy copy) {
    return _zwPluginRegistryAddPlugin(&registry, size, id, c, d, copy);
  }
  static std::int32_t RegisterPluginStream(std::uint32_t id, ZwPluginDataChunkReadCallBack r,
                                           ZwPluginDataChunkWriteCallBack w, ZwPluginDataChunkGetSizeCallBack s) {
    return _zwPluginRegistryAddPluginStream(&registry, id, r, w, s);
  }
  static ZwClassRegistration Registration() { return {&RegisterPlugin, &RegisterPluginStream}; }

  static void* Create() {
    void* object = ZwEngineInstance->memoryFunctions.zwmalloc(static_cast<std::size_t>(registry.sizeOfStruct), 0);
    std::memset(object, 0, static_cast<std::size_t>(registry.sizeOfStruct));
    _zwPluginRegistryInitObject(&registry, object);
    return object;
  }
  static void Destroy(void* object) {
    _zwPluginRegistryDeInitObject(&registry, object);
    ZwEngineInstance->memoryFunctions.zwfree(object);
  }
  // Null when a plug-in's copy fails (the clone is destroyed again).
  static void* Clone(const void* source) {
    void* object = Create();
    if (_zwPluginRegistryCopyObject(&registry, object, source) == nullptr) {
      Destroy(object);
      return nullptr;
    }
    return object;
  }
  static bool ReadExtension(void* object, const std::vector<std::uint8_t>& bytes, std::uint32_t* consumed = nullptr) {
    return ReadExtensionInto(&registry, object, bytes, consumed);
  }

  static inline ZwPluginRegistry registry = ZwPluginRegistryInitializer(kBaseSize);
};

}  // namespace enginetest
