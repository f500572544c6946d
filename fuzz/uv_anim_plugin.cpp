// Fuzz target for the UV animation plug-in's readers on an opened engine with
// the plug-in attached to the engine's materials and a current dictionary
// holding one animation, "water". The first input byte picks the reader: even
// reads the rest as a material's 0x135 sub-chunk, odd as the payload of a
// streamed animation (chunk 0x1B) of either UV scheme.
// A material read either fails leaving the material without UV animation, or
// gives slots whose animations play, whose UV matrices are exactly the ones
// playing nodes drive, and whose chunk writes back at its reported size.
// An animation read either fails or gives one that plays and is destroyed.
// Afterwards no block, custom data or reference is left behind.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/core/anim_toolkit.h"
#include "engine/core/device.h"
#include "engine/core/dictionary_toolkit.h"
#include "engine/core/free_list.h"
#include "engine/core/material.h"
#include "engine/core/plugin_registry.h"
#include "engine/core/stream.h"
#include "engine/core/uv_anim.h"
#include "plugin_fuzz_support.h"
#include "writers/engine_plugin_writer.h"

namespace {

using pluginfuzz::Check;

ZtAnimAnimation* water = nullptr;

bool Setup() {
  pluginfuzz::RegisterNullDevice();
  if (!pluginfuzz::InitEngine() || !ZpUVAnimPluginAttach() || !pluginfuzz::OpenEngine()) return false;
  // "water": two parametrised nodes over two seconds, driving both transforms.
  const std::uint32_t channels[2] = {0, 1};
  water = ZpUVAnimCreate("water", 2, 4, channels, zpUVANIMPARAM, 2.0f);
  ZtDict* dict = ZtDictCreate(ZpUVAnimGetDictSchema());
  if (water == nullptr || dict == nullptr || ZtDictAddEntry(dict, water) == nullptr) return false;
  ZpUVAnimDestroy(water);
  auto* k = static_cast<ZpUVAnimKeyFrame*>(water->pFrames);
  k[0] = {nullptr, 0.0f, {}};
  k[1] = {nullptr, 0.0f, {}};
  k[2] = {&k[0], 2.0f, {}};
  k[3] = {&k[1], 2.0f, {}};
  k[2].data.param.theta = 3.0f;
  k[3].data.param.x = 1.0f;
  ZtDictSchemaSetCurrentDict(ZpUVAnimGetDictSchema(), dict);
  return true;
}

const ZpUVAnimCustomData* Custom(const ZtAnimAnimation* a) {
  return static_cast<const ZpUVAnimCustomData*>(a->customData);
}

std::int32_t UsedCustomData() {
  std::int32_t n = 0;
  ZwFreeListForAllUsed(_zpUVAnimModule()->customDataFreeList,
                       [](void*, void* data) { ++*static_cast<std::int32_t*>(data); }, &n);
  return n;
}

const ZwPluginRegEntry* UVEntry() {
  for (const ZwPluginRegEntry* e = materialTKList.firstRegEntry; e != nullptr; e = e->nextRegEntry)
    if (e->pluginID == zpID_UVANIMPLUGIN) return e;
  return nullptr;
}

void Play(ZpMaterial* m) {
  const float steps[] = {0.25f, 1.5f, 0.75f, 3.0f};
  for (float dt : steps) {
    ZpMaterialUVAnimAddAnimTime(m, dt);
    ZpMaterialUVAnimSubAnimTime(m, dt * 0.5f);
  }
}

void CheckMaterial(ZpMaterial* m, bool read) {
  ZpUVAnimMaterialExtension* ext = _zpUVAnimMaterialExtension(m);
  Check(ext != nullptr);
  if (!read) {
    Check(ZpMaterialUVAnimExists(m) == 0);
    Check(ext->uv[0] == nullptr && ext->uv[1] == nullptr);
    return;
  }
  bool needed[2] = {false, false};
  for (const ZtAnimInterpolator* interp : ext->interp) {
    if (interp == nullptr) continue;
    const ZtAnimAnimation* a = interp->pCurrentAnim;
    Check(a != nullptr && Custom(a) != nullptr);
    Check(std::memchr(Custom(a)->name, 0, zpUVANIMNAMELENGTH) != nullptr);
    Check(a == water || (a->numFrames == 2 && interp->numNodes == 1 && Custom(a)->refCount == 1));
    for (std::int32_t k = 0; k < interp->numNodes && k < zpUVANIMMAXNODES; ++k)
      if (Custom(a)->uvChannelOfNode[k] < 2) needed[Custom(a)->uvChannelOfNode[k]] = true;
  }
  for (int i = 0; i < 2; ++i) Check(needed[i] == (ext->uv[i] != nullptr));
  const ZwPluginRegEntry* entry = UVEntry();
  const std::int32_t size = entry->getSizeCB(m, entry->offset, entry->size);
  ZwMemory out{nullptr, 0};
  ZwStream* w = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMWRITE, &out);
  Check(w != nullptr && entry->writeCB(w, size, m, entry->offset, entry->size) == w);
  ZwStreamClose(w, &out);
  Check(out.length == static_cast<std::uint32_t>(size == 0 ? 16 : size));
  pluginfuzz::Free(out.start);
}

void ReadMaterial(const std::uint8_t* data, std::size_t size) {
  const std::vector<std::uint8_t> payload(data, data + size);
  std::vector<std::uint8_t> bytes = writers::WriteExtensionChunk({{writers::kUVAnimChunk, payload}});
  ZpMaterial* m = ZpMaterialCreate();
  Check(m != nullptr);
  ZwMemory memory{bytes.data(), static_cast<std::uint32_t>(bytes.size())};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  Check(s != nullptr);
  const bool read = _zwPluginRegistryReadDataChunks(&materialTKList, s, m) != nullptr;
  ZwStreamClose(s, nullptr);
  CheckMaterial(m, read);
  Play(m);
  ZpMaterial* copy = ZpMaterialClone(m);
  Check(copy != nullptr && ZpMaterialUVAnimExists(copy) == ZpMaterialUVAnimExists(m));
  ZpMaterialDestroy(m);
  Play(copy);
  ZpMaterialDestroy(copy);
}

void ReadAnimation(const std::uint8_t* data, std::size_t size) {
  auto* copy = static_cast<std::uint8_t*>(std::malloc(size == 0 ? 1 : size));
  if (size != 0) std::memcpy(copy, data, size);
  ZwMemory memory{copy, static_cast<std::uint32_t>(size)};
  ZwStream* s = ZwStreamOpen(zwSTREAMMEMORY, zwSTREAMREAD, &memory);
  Check(s != nullptr);
  ZtAnimAnimation* a = ZtAnimAnimationStreamRead(s);
  ZwStreamClose(s, nullptr);
  std::free(copy);
  if (a == nullptr) return;
  const bool uv = a->interpInfo->typeID == static_cast<std::int32_t>(zpUVANIMLINEARKEYFRAME) ||
                  a->interpInfo->typeID == static_cast<std::int32_t>(zpUVANIMPARAMKEYFRAME);
  Check(uv);
  Check(Custom(a) != nullptr && Custom(a)->refCount == 1);
  Check(std::memchr(Custom(a)->name, 0, zpUVANIMNAMELENGTH) != nullptr);
  const std::int32_t nodes = ZtAnimAnimationGetNumNodes(a);
  if (nodes > 0 && a->numFrames >= 2 * nodes) {
    ZtAnimInterpolator* interp = ZtAnimInterpolatorCreate(nodes, a->interpInfo->interpKeyFrameSize);
    Check(interp != nullptr);
    if (ZtAnimInterpolatorSetCurrentAnim(interp, a) != 0) {
      ZtAnimInterpolatorAddAnimTime(interp, 0.5f);
      ZtAnimInterpolatorAddAnimTime(interp, 2.0f);
      ZtAnimInterpolatorSubAnimTime(interp, 0.75f);
    }
    ZtAnimInterpolatorDestroy(interp);
  }
  ZpUVAnimDestroy(a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = Setup();
  Check(ready);
  if (size < 1 || size > 0x100000) return 0;
  const std::int64_t blocks = pluginfuzz::liveBlocks;
  const std::int32_t custom = UsedCustomData();
  if ((data[0] & 1) == 0)
    ReadMaterial(data + 1, size - 1);
  else
    ReadAnimation(data + 1, size - 1);
  Check(pluginfuzz::liveBlocks == blocks);
  Check(UsedCustomData() == custom);
  Check(Custom(water)->refCount == 1);
  return 0;
}
