#include "framework/modules/lights/lightmap_plugin.h"

#include <cstring>

#include "engine/core/atomic.h"
#include "engine/core/engine.h"
#include "engine/core/material.h"
#include "engine/core/stream.h"
#include "engine/core/world.h"

namespace TULM {

std::int32_t g_ZpLtMap2AtomicOffset = -1;
std::int32_t g_ZpLtMap2MaterialOffset = -1;

namespace {

std::uint16_t* FlagsAt(const void* object, std::int32_t offset) {
  return reinterpret_cast<std::uint16_t*>(static_cast<unsigned char*>(const_cast<void*>(object)) + offset);
}

void* EngineOpen(void* instance, std::int32_t, std::int32_t) { return instance; }
void* EngineClose(void* instance, std::int32_t, std::int32_t) { return instance; }

void* FlagsConstruct(void* object, std::int32_t offset, std::int32_t) {
  *FlagsAt(object, offset) = 0;
  return object;
}

void* FlagsDestruct(void* object, std::int32_t, std::int32_t) { return object; }

void* FlagsCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  *FlagsAt(dst, offset) = *FlagsAt(src, offset);
  return dst;
}

ZwStream* AtomicRead(ZwStream* stream, std::int32_t length, void* object, std::int32_t offset, std::int32_t) {
  std::uint16_t* flags = FlagsAt(object, offset);
  if (!ZpLtMap2ReadFlags(stream, length, *flags)) return nullptr;
  if (*flags != 0) ZpAtomicSetPipeline(static_cast<ZpAtomic*>(object), ZpLtMap2GetAtomicPipeline());
  return stream;
}

ZwStream* MaterialRead(ZwStream* stream, std::int32_t length, void* object, std::int32_t offset, std::int32_t) {
  return ZpLtMap2ReadFlags(stream, length, *FlagsAt(object, offset)) ? stream : nullptr;
}

ZwStream* FlagsWrite(ZwStream* stream, std::int32_t, const void* object, std::int32_t offset, std::int32_t) {
  return ZpLtMap2WriteFlags(stream, *FlagsAt(object, offset));
}

std::int32_t FlagsSize(const void* object, std::int32_t offset, std::int32_t) {
  return ZpLtMap2FlagsSize(*FlagsAt(object, offset));
}

}  // namespace

// The nested chunk is looked for only inside the extension's own bytes, and
// exactly those bytes are consumed, so a damaged chunk cannot read into what
// follows.
bool ZpLtMap2ReadFlags(ZwStream* stream, std::int32_t length, std::uint16_t& flags) {
  std::uint32_t remaining = length > 0 ? static_cast<std::uint32_t>(length) : 0;
  while (remaining >= zwCHUNKHEADERSIZE) {
    std::uint32_t type = 0, size = 0, version = 0;
    if (!_zwStreamReadChunkHeader(stream, &type, &size, &version, nullptr)) return false;
    remaining -= zwCHUNKHEADERSIZE;
    if (size > remaining) return false;
    remaining -= size;
    if (type == kLtMap2PluginID && !_zwStreamVersionAccepted(version)) return false;
    if (type == kLtMap2PluginID && size >= kLtMap2ChunkSize) {
      unsigned char payload[kLtMap2ChunkSize];
      if (ZwStreamRead(stream, payload, kLtMap2ChunkSize) != kLtMap2ChunkSize) return false;
      flags = static_cast<std::uint16_t>(payload[2] | (payload[3] << 8));
      size -= kLtMap2ChunkSize;
    }
    if (size != 0 && ZwStreamSkip(stream, size) == nullptr) return false;
  }
  return remaining == 0 || ZwStreamSkip(stream, remaining) != nullptr;
}

ZwStream* ZpLtMap2WriteFlags(ZwStream* stream, std::uint16_t flags) {
  if (flags == 0) return stream;
  if (_zwStreamWriteVersionedChunkHeader(stream, kLtMap2PluginID, kLtMap2ChunkSize, kLtMap2ChunkVersion,
                                         kLtMap2ChunkBuild) == nullptr)
    return nullptr;
  const unsigned char payload[kLtMap2ChunkSize] = {0, 0, static_cast<unsigned char>(flags & 0xFF),
                                                     static_cast<unsigned char>(flags >> 8)};
  return ZwStreamWrite(stream, payload, sizeof payload);
}

std::int32_t ZpLtMap2FlagsSize(std::uint16_t flags) { return flags != 0 ? 16 : 0; }

bool ZpLtMap2PluginAttach() {
  ZwEngineRegisterPlugin(0, kLtMap2PluginID, &EngineOpen, &EngineClose);
  g_ZpLtMap2AtomicOffset = ZpAtomicRegisterPlugin(static_cast<std::int32_t>(sizeof(std::uint16_t)), kLtMap2PluginID,
                                                  &FlagsConstruct, &FlagsDestruct, &FlagsCopy);
  ZpAtomicRegisterPluginStream(kLtMap2PluginID, &AtomicRead, &FlagsWrite, &FlagsSize);
  g_ZpLtMap2MaterialOffset = ZpMaterialRegisterPlugin(static_cast<std::int32_t>(sizeof(std::uint16_t)),
                                                      kLtMap2PluginID, &FlagsConstruct, &FlagsDestruct, &FlagsCopy);
  ZpMaterialRegisterPluginStream(kLtMap2PluginID, &MaterialRead, &FlagsWrite, &FlagsSize);
  _zwEngineResetOffsetAtTerm(&g_ZpLtMap2AtomicOffset);
  _zwEngineResetOffsetAtTerm(&g_ZpLtMap2MaterialOffset);
  return true;
}

ZxPipeline* ZpLtMap2GetAtomicPipeline() { return ZpAtomicGetDefaultPipeline(); }

bool ZpLtMap2CreateLightmapPipelines() { return true; }

std::uint16_t* ZpLtMap2AtomicFlags(ZpAtomic* atomic) {
  return atomic != nullptr && g_ZpLtMap2AtomicOffset > 0 ? FlagsAt(atomic, g_ZpLtMap2AtomicOffset) : nullptr;
}

std::uint16_t* ZpLtMap2MaterialFlags(ZpMaterial* material) {
  return material != nullptr && g_ZpLtMap2MaterialOffset > 0 ? FlagsAt(material, g_ZpLtMap2MaterialOffset) : nullptr;
}

}  // namespace TULM
