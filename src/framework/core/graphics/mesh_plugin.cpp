/*
 * Attaches extra data to the engine's geometries, clumps and atomics, and reads, writes and sizes
 * the geometry and clump parts of it as stream chunks. The attach functions register the callbacks
 * and store the offset at which each object's block lies; the getters add that offset to an
 * object's address and give null while it is not positive. A clump's tint and swap tables come
 * from its chunk, are shared with its copies by count, and are searched by key to fill the clump's
 * current colours and textures. Attach must therefore succeed before the getters or the clump
 * setters have any effect.
 */
#include "framework/core/graphics/mesh_plugin.h"

#include <cstring>
#include <unordered_map>

#include "effects/glue/sfx_random.h"
#include "engine/core/atomic.h"
#include "engine/core/chunk_payload_reader.h"
#include "engine/core/class_registration.h"
#include "engine/core/clump.h"
#include "engine/core/engine.h"
#include "engine/core/geometry.h"
#include "engine/core/stream.h"
#include "engine/core/texture.h"
#include "foundation/endian.h"
#include "framework/core/graphics/mesh_plugin_format.h"
#include "framework/core/tex_dictionary_manager.h"

namespace TULM::Framework {

// The clump chunk's flag byte is copied to and from uiFlags unchanged, so the bits in memory and
// in the stream must be the same.
static_assert(MESHCLUMP_TINT_TABLE == MeshChunk::kClumpTintTable &&
              MESHCLUMP_TEXSWAP_TABLE == MeshChunk::kClumpSwapTable);

namespace {

// Tint and swap tables made by the clump chunk reader are shared by a clump
// and its copies: each counts the clumps holding it and goes with the last.
// Tables inside a mesh image are not counted (the image owns them).
std::unordered_map<const void*, std::int32_t>& StreamedTables() {
  // Allocated once and never deleted, so no static destructor can take the map away from a clump
  // that is destroyed late in shutdown.
  static auto* tables = new std::unordered_map<const void*, std::int32_t>;
  return *tables;
}

// Null and tables inside a mesh image are not in the map, so they pass through here without
// effect.
void HoldTable(const void* table) {
  auto it = StreamedTables().find(table);
  if (it != StreamedTables().end()) ++it->second;
}

// Drops one holder and frees the table with the last. With two clumps on a table the count goes 2
// to 1 and the block stays; the next release brings it to 0, removes the map entry and frees the
// block. Null and image tables are not found and are left alone. The entries lie in the same block
// as the table, so one free covers both; the textures the entries point to are not touched.
void ReleaseTable(void* table) {
  auto it = StreamedTables().find(table);
  if (it == StreamedTables().end() || --it->second > 0) return;
  StreamedTables().erase(it);
  ZwEngineInstance->memoryFunctions.zwfree(table);
}

}  // namespace

// Byte offsets of the plugin data inside each engine object. Zero or less means not registered,
// which the getters and the chunk callbacks test before using one.
std::int32_t giMeshPluginGeometryDataOffset = 0;
std::int32_t giMeshPluginClumpDataOffset = 0;
std::int32_t g_TULMAtomicPluginDataOffset = 0;

// These values also stand for a geometry whose stream has no chunk for this plugin. The chunk
// holds no layer, so uiLayer keeps its 1 after a read too.
void MeshPlugin_ConstructGeometryData(MeshPluginGeometryData& data) {
  data.uiFlags = MESHGEOM_ENVIRONMENT_SHADOW;
  data.uiLayer = 1;
  data.uiPad = 0;
  data.uiPriority = 0;
}

// White tints and null swaps are the neutral state. The table pointers must start null because the
// chunk reader and the destructor release whatever they find there.
void MeshPlugin_ConstructClumpData(MeshPluginClumpData& data) {
  data.uiFlags = 0;
  data.uiRenderFrame = 0;
  data.vpUserData = nullptr;
  for (ZwRGBA& c : data.spColorTint) c = ZwRGBA{255, 255, 255, 255};
  data.spColorTintData = nullptr;
  for (ZwTexture*& t : data.spTexSwap) t = nullptr;
  data.spTexSwapData = nullptr;
}

// Shares the source's tables instead of duplicating them. The self test matters: releasing first
// could free the very tables about to be copied. When two different clumps already share a table,
// the count goes 2 to 1 on release and back to 2 on hold, so it survives.
void MeshPlugin_CopyClumpData(MeshPluginClumpData& dst, const MeshPluginClumpData& src) {
  if (&dst == &src) return;
  MeshPlugin_DestroyClumpData(dst);
  dst = src;
  // The copy does not take over the in-image mark. Its table pointers may still lead into the
  // image, uncounted, so the image has to outlive the copy as well.
  dst.uiFlags = static_cast<std::uint8_t>(dst.uiFlags & ~MESHCLUMP_IN_IMAGE);
  HoldTable(dst.spColorTintData);
  HoldTable(dst.spTexSwapData);
}

void TULMAtomicPlugin_ConstructData(TULMAtomicPluginData& data) {
  data.pLightingContext = nullptr;
  data.pExecuteCallback = nullptr;
  data.pReleaseCallback = nullptr;
  data.uiAtomicFlags = 0;
}

namespace {

void* GeometryConstruct(void* geometry, std::int32_t offset, std::int32_t) {
  MeshPlugin_ConstructGeometryData(*_zwPluginData<MeshPluginGeometryData>(geometry, offset));
  return geometry;
}

// A plain assignment is enough, as the block holds only values and owns nothing; that is also why
// no destructor is registered for it.
void* GeometryCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  *_zwPluginData<MeshPluginGeometryData>(dst, offset) = *_zwPluginData<MeshPluginGeometryData>(src, offset);
  return dst;
}

void* ClumpConstruct(void* clump, std::int32_t offset, std::int32_t) {
  MeshPlugin_ConstructClumpData(*_zwPluginData<MeshPluginClumpData>(clump, offset));
  return clump;
}

void* ClumpDestruct(void* clump, std::int32_t offset, std::int32_t) {
  MeshPlugin_DestroyClumpData(*_zwPluginData<MeshPluginClumpData>(clump, offset));
  return clump;
}

void* ClumpCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  MeshPlugin_CopyClumpData(*_zwPluginData<MeshPluginClumpData>(dst, offset),
                           *_zwPluginData<MeshPluginClumpData>(src, offset));
  return dst;
}

std::uint32_t Get32(const std::uint8_t* p) { return KZ::Endian::little_get(p, 4); }
// Least significant byte first, the order Get32 reads: 0x01020304 is stored as 04 03 02 01.
void Put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// Clearing the pointers after the release makes a second call find nothing to release, so a holder
// is never counted off twice.
void MeshPlugin_DestroyClumpData(MeshPluginClumpData& data) {
  ReleaseTable(data.spColorTintData);
  ReleaseTable(data.spTexSwapData);
  data.spColorTintData = nullptr;
  data.spTexSwapData = nullptr;
}

// Accepts two layouts, told apart by the first four bytes. Null is returned for a missing object,
// an unregistered offset or a short payload. If only the box is short, flags and priority have
// already been stored.
ZwStream* MeshPlugin_GeometryChunkRead(ZwStream* stream, std::int32_t length, void* geometry,
                                       std::int32_t offset, std::int32_t) {
  using namespace MeshChunk;
  if (geometry == nullptr || offset <= 0) return nullptr;
  MeshPluginGeometryData& data = *_zwPluginData<MeshPluginGeometryData>(geometry, offset);
  ZwChunkPayloadReader in(stream, length);
  std::uint8_t b[kGeometryBytes];
  if (!in.Raw(b, 4)) return nullptr;
  // Without the version number these four bytes are the whole record: priority in the second,
  // flags in the last two with the high byte first. A second byte of 5 followed by 01 02 gives
  // priority 5 and flags 0x0102, whereas the versioned layout stores flags low byte first.
  if (Get32(b) != kGeometryVersion) {
    data.uiPriority = b[1];
    data.uiFlags = static_cast<std::uint16_t>(b[3] + 256 * b[2]);
    return in.Finish();
  }
  if (!in.Raw(b + 4, kGeometryBytes - 4)) return nullptr;
  data.uiFlags = static_cast<std::uint16_t>(b[kGeometryFlagsAt] | (b[kGeometryFlagsAt + 1] << 8));
  data.uiPriority = b[kGeometryPriorityAt];
  if ((b[kGeometryStreamInfoAt] & kGeometryHasBox) != 0) {
    std::uint8_t box[kGeometryBoxBytes];  // read, not kept
    if (!in.Raw(box, sizeof box)) return nullptr;
  }
  return in.Finish();
}

// Always writes the versioned layout. The bytes not set here stay zero, so no box is announced and
// the fixed size reported by MeshPlugin_GeometryChunkSize holds.
ZwStream* MeshPlugin_GeometryChunkWrite(ZwStream* stream, std::int32_t, const void* geometry,
                                        std::int32_t offset, std::int32_t) {
  using namespace MeshChunk;
  if (geometry == nullptr || offset <= 0) return nullptr;
  const MeshPluginGeometryData& data = *_zwPluginData<MeshPluginGeometryData>(geometry, offset);
  std::uint8_t b[kGeometryBytes] = {};
  Put32(b, kGeometryVersion);
  b[kGeometryFlagsAt] = static_cast<std::uint8_t>(data.uiFlags);
  b[kGeometryFlagsAt + 1] = static_cast<std::uint8_t>(data.uiFlags >> 8);
  b[kGeometryPriorityAt] = static_cast<std::uint8_t>(data.uiPriority);
  return ZwStreamWrite(stream, b, sizeof b);
}

std::int32_t MeshPlugin_GeometryChunkSize(const void* geometry, std::int32_t offset, std::int32_t) {
  if (geometry == nullptr || offset <= 0) return -1;
  return static_cast<std::int32_t>(MeshChunk::kGeometryBytes);
}

namespace {

// A streamed swap texture: by fully qualified name hash, else hierarchically;
// a special texture counts as none.
ZwTexture* ResolveSwapTexture(std::uint32_t hash) {
  ZwTexture* texture = LookupTextureFromFQNameHash_NoWarn(hash);
  if (texture == nullptr) texture = LookupTextureHierarchical(hash);
  if (texture != nullptr && (texture == LookupSpecialTexture(SPECIAL_TEXTURE_0) ||
                             texture == LookupSpecialTexture(SPECIAL_TEXTURE_NOT_FOUND)))
    return nullptr;
  return texture;
}

// Reads one table (three counts, then the groups' entries) into a block of
// `Table` followed by its entries; null on a short or oversized payload.
template <typename Table, typename Entry, typename Fill>
Table* ReadTable(ZwChunkPayloadReader& in, Fill fill) {
  using namespace MeshChunk;
  std::uint8_t counts[kClumpCountsBytes];
  if (!in.Raw(counts, sizeof counts)) return nullptr;
  const std::uint32_t total = std::uint32_t{counts[0]} + counts[1] + counts[2];
  // Checked before allocating, so that counts larger than the payload are turned away without a
  // block to clean up.
  if (!in.Holds(total, kClumpEntryBytes)) return nullptr;
  const std::size_t bytes = sizeof(Table) + sizeof(Entry) * total;
  auto* block = static_cast<std::uint8_t*>(ZwEngineInstance->memoryFunctions.zwmalloc(bytes, kMeshPluginID));
  if (block == nullptr) return nullptr;
  auto* table = reinterpret_cast<Table*>(block);
  auto* entries = reinterpret_cast<Entry*>(block + sizeof(Table));
  std::memset(block, 0, bytes);
  for (int g = 0; g < kMeshTintGroups; ++g) {
    table->uiEntryCount[g] = counts[g];
    // Each group points at its own run in the shared entry array. Counts of 2, 0 and 3 give group
    // 0 entries 0 to 1, group 1 null, and group 2 entries 2 to 4.
    table->spEntry[g] = counts[g] != 0 ? entries : nullptr;
    for (std::uint32_t i = 0; i < counts[g]; ++i, ++entries) {
      std::uint8_t e[kClumpEntryBytes];
      if (!in.Raw(e, sizeof e)) {
        ZwEngineInstance->memoryFunctions.zwfree(block);
        return nullptr;
      }
      // An entry is its key in the first four bytes and, from byte 4, a value that the caller's
      // fill decodes: a colour or a texture hash.
      entries->key = Get32(e);
      fill(*entries, e + 4);
    }
  }
  // Counted only once it is complete, which is why the failure path above frees the block
  // directly. The 1 stands for the clump being read.
  StreamedTables()[table] = 1;
  return table;
}

}  // namespace

// Both tables are read into locals before the clump is changed, so a bad header or a short table
// leaves its old tables and flags in place. The tint table precedes the swap table in the payload,
// and each is present only if its flag is set.
ZwStream* MeshPlugin_ClumpChunkRead(ZwStream* stream, std::int32_t length, void* clump, std::int32_t offset,
                                    std::int32_t) {
  using namespace MeshChunk;
  if (clump == nullptr || offset <= 0) return nullptr;
  MeshPluginClumpData& data = *_zwPluginData<MeshPluginClumpData>(clump, offset);
  ZwChunkPayloadReader in(stream, length);
  std::uint8_t h[kClumpHeaderBytes];
  if (!in.Raw(h, sizeof h) || static_cast<std::int32_t>(Get32(h)) != kClumpVersion) return nullptr;
  ColorTintData* tints = nullptr;
  TexSwapData* swaps = nullptr;
  if ((h[4] & kClumpTintTable) != 0) {
    tints = ReadTable<ColorTintData, ColorTintEntry>(in, [](ColorTintEntry& e, const std::uint8_t* c) {
      e.color = ZwRGBA{c[0], c[1], c[2], c[3]};
    });
    if (tints == nullptr) return nullptr;
  }
  if ((h[4] & kClumpSwapTable) != 0) {
    swaps = ReadTable<TexSwapData, TexSwapEntry>(
        in, [](TexSwapEntry& e, const std::uint8_t* c) { e.texture = ResolveSwapTexture(Get32(c)); });
    if (swaps == nullptr) {
      // The tint table has a count of 1 here, so this frees it; it is null, and ignored, when the
      // chunk has only swaps.
      ReleaseTable(tints);
      return nullptr;
    }
  }
  ReleaseTable(data.spColorTintData);
  ReleaseTable(data.spTexSwapData);
  // Replaces all the flags, so a tint-set mark from an earlier MeshPlugin_SetClumpTintColor call
  // lasts only if the chunk's byte carries it.
  data.uiFlags = h[4];
  data.spColorTintData = tints;
  data.spTexSwapData = swaps;
  return in.Finish();
}

// Must agree byte for byte with MeshPlugin_ClumpChunkWrite. The flags decide which tables count,
// not the pointers: a flagged but null table still takes its three count bytes. Counts of 2, 0 and
// 3 add those bytes plus five entries.
std::int32_t MeshPlugin_ClumpChunkSize(const void* clump, std::int32_t offset, std::int32_t) {
  using namespace MeshChunk;
  if (clump == nullptr || offset <= 0) return -1;
  const MeshPluginClumpData& data = *_zwPluginData<MeshPluginClumpData>(clump, offset);
  std::int32_t size = kClumpHeaderBytes;
  if ((data.uiFlags & MESHCLUMP_TINT_TABLE) != 0) {
    size += kClumpCountsBytes;
    if (const ColorTintData* t = data.spColorTintData)
      size += static_cast<std::int32_t>(kClumpEntryBytes) *
              (t->uiEntryCount[0] + t->uiEntryCount[1] + t->uiEntryCount[2]);
  }
  if ((data.uiFlags & MESHCLUMP_TEXSWAP_TABLE) != 0) {
    size += kClumpCountsBytes;
    if (const TexSwapData* t = data.spTexSwapData)
      size += static_cast<std::int32_t>(kClumpEntryBytes) *
              (t->uiEntryCount[0] + t->uiEntryCount[1] + t->uiEntryCount[2]);
  }
  return size;
}

namespace {

// A null table is written as three zero counts, which ReadTable turns back into a table with no
// entries. Entries go out group by group, the order in which the reader hands them to groups.
template <typename Table, typename Put>
bool WriteTable(ZwStream* stream, const Table* table, Put put) {
  using namespace MeshChunk;
  std::uint8_t counts[kClumpCountsBytes] = {};
  for (int g = 0; g < kMeshTintGroups && table != nullptr; ++g) counts[g] = table->uiEntryCount[g];
  if (ZwStreamWrite(stream, counts, sizeof counts) == nullptr) return false;
  for (int g = 0; g < kMeshTintGroups && table != nullptr; ++g)
    for (int i = 0; i < counts[g]; ++i) {
      std::uint8_t e[kClumpEntryBytes];
      Put32(e, table->spEntry[g][i].key);
      put(table->spEntry[g][i], e + 4);
      if (ZwStreamWrite(stream, e, sizeof e) == nullptr) return false;
    }
  return true;
}

}  // namespace

ZwStream* MeshPlugin_ClumpChunkWrite(ZwStream* stream, std::int32_t, const void* clump, std::int32_t offset,
                                     std::int32_t) {
  using namespace MeshChunk;
  if (clump == nullptr || offset <= 0) return nullptr;
  const MeshPluginClumpData& data = *_zwPluginData<MeshPluginClumpData>(clump, offset);
  std::uint8_t h[kClumpHeaderBytes];
  Put32(h, static_cast<std::uint32_t>(kClumpVersion));
  h[4] = data.uiFlags;
  if (ZwStreamWrite(stream, h, sizeof h) == nullptr) return nullptr;
  if ((data.uiFlags & MESHCLUMP_TINT_TABLE) != 0 &&
      !WriteTable(stream, data.spColorTintData, [](const ColorTintEntry& e, std::uint8_t* c) {
        c[0] = e.color.red;
        c[1] = e.color.green;
        c[2] = e.color.blue;
        c[3] = e.color.alpha;
      }))
    return nullptr;
  if ((data.uiFlags & MESHCLUMP_TEXSWAP_TABLE) != 0 &&
      !WriteTable(stream, data.spTexSwapData, [](const TexSwapEntry& e, std::uint8_t* c) {
        // Only the texture pointer is kept in memory, so an entry whose texture was not resolved
        // on reading is written with hash 0 rather than the hash it came with.
        Put32(c, e.texture != nullptr ? GetTextureNameHash(e.texture->name) : 0);
      }))
    return nullptr;
  return stream;
}

namespace {

void* AtomicConstruct(void* atomic, std::int32_t offset, std::int32_t) {
  TULMAtomicPlugin_ConstructData(*_zwPluginData<TULMAtomicPluginData>(atomic, offset));
  return atomic;
}

// The copied atomic shares the lighting context and callbacks of the source; nothing is counted,
// and no destructor is registered to release them.
void* AtomicCopy(void* dst, const void* src, std::int32_t offset, std::int32_t) {
  *_zwPluginData<TULMAtomicPluginData>(dst, offset) = *_zwPluginData<TULMAtomicPluginData>(src, offset);
  return dst;
}

}  // namespace

// The data blocks are registered first, and the stream callbacks only if both offsets are
// positive. A false return can leave part of this registered.
bool MeshPlugin_Attach() {
  giMeshPluginGeometryDataOffset =
      ZpGeometryRegisterPlugin(static_cast<std::int32_t>(sizeof(MeshPluginGeometryData)), kMeshPluginID,
                               &GeometryConstruct, nullptr, &GeometryCopy);
  _zwEngineResetOffsetAtTerm(&giMeshPluginGeometryDataOffset);
  giMeshPluginClumpDataOffset =
      ZpClumpRegisterPlugin(static_cast<std::int32_t>(sizeof(MeshPluginClumpData)), kMeshPluginID,
                            &ClumpConstruct, &ClumpDestruct, &ClumpCopy);
  _zwEngineResetOffsetAtTerm(&giMeshPluginClumpDataOffset);
  if (giMeshPluginGeometryDataOffset <= 0 || giMeshPluginClumpDataOffset <= 0) return false;
  return ZpGeometryRegisterPluginStream(kMeshPluginID, &MeshPlugin_GeometryChunkRead,
                                        &MeshPlugin_GeometryChunkWrite, &MeshPlugin_GeometryChunkSize) > 0 &&
         ZpClumpRegisterPluginStream(kMeshPluginID, &MeshPlugin_ClumpChunkRead, &MeshPlugin_ClumpChunkWrite,
                                     &MeshPlugin_ClumpChunkSize) > 0;
}

bool TULMAtomicPlugin_Attach() {
  g_TULMAtomicPluginDataOffset =
      ZpAtomicRegisterPlugin(static_cast<std::int32_t>(sizeof(TULMAtomicPluginData)), kTULMAtomicPluginID,
                             &AtomicConstruct, nullptr, &AtomicCopy);
  _zwEngineResetOffsetAtTerm(&g_TULMAtomicPluginDataOffset);
  return g_TULMAtomicPluginDataOffset > 0;
}

TULMAtomicPluginData* TULMAtomicPlugin_GetData(ZpAtomic* atomic) {
  if (atomic == nullptr || g_TULMAtomicPluginDataOffset <= 0) return nullptr;
  return _zwPluginData<TULMAtomicPluginData>(atomic, g_TULMAtomicPluginDataOffset);
}

MeshPluginClumpData* MeshPlugin_GetClumpData(ZpClump* clump) {
  if (clump == nullptr || giMeshPluginClumpDataOffset <= 0) return nullptr;
  return reinterpret_cast<MeshPluginClumpData*>(reinterpret_cast<std::uint8_t*>(clump) +
                                                giMeshPluginClumpDataOffset);
}

// The data belongs to the geometry, so atomics that share a geometry get the same block, and a
// change through one shows in the others.
MeshPluginGeometryData* MeshPlugin_GetGeometryData(ZpAtomic* atomic) {
  if (atomic == nullptr || giMeshPluginGeometryDataOffset <= 0) return nullptr;
  ZpGeometry* geometry = ZpAtomicGetGeometry(atomic);
  if (geometry == nullptr) return nullptr;
  return reinterpret_cast<MeshPluginGeometryData*>(reinterpret_cast<std::uint8_t*>(geometry) +
                                                   giMeshPluginGeometryDataOffset);
}

void MeshPlugin_SetClumpTintColor(MeshPluginClumpData& data, const ZwRGBA& colour, int group) {
  if (group < 0 || group >= kMeshTintGroups) return;
  data.spColorTint[group] = colour;
  data.uiFlags |= MESHCLUMP_TINT_SET;
}

namespace {

// Key 0: a random entry of the first group with entries whose key is not 0.
template <typename Table>
std::uint32_t PickRandomKey(const Table& table) {
  // The zero-count test also keeps the modulo from dividing by zero. One entry is drawn per group:
  // if its key is 0 the search moves to the next group rather than drawing again.
  for (int g = 0; g < kMeshTintGroups; ++g) {
    if (table.uiEntryCount[g] == 0 || table.spEntry[g] == nullptr) continue;
    const std::uint32_t key = table.spEntry[g][TULM::Fulgor::SFX_Misc_Rand2() % table.uiEntryCount[g]].key;
    if (key != 0) return key;
  }
  return 0;
}

}  // namespace

// Applies the key to every group separately. The first matching entry wins, and a group without a
// match keeps its present colour. The colour is copied by value, so it stays valid after the table
// is gone.
void MeshPlugin_SetClumpTintGroup(MeshPluginClumpData& data, std::uint32_t key) {
  if ((data.uiFlags & MESHCLUMP_TINT_TABLE) == 0 || data.spColorTintData == nullptr) return;
  const ColorTintData& table = *data.spColorTintData;
  if (key == 0) {
    const std::uint32_t picked = PickRandomKey(table);
    // The picked key is never 0, so this recurses only once. The key comes from one group but is
    // applied to all, so entries with the same key in other groups change together with it.
    if (picked != 0) MeshPlugin_SetClumpTintGroup(data, picked);
    return;
  }
  for (int g = 0; g < kMeshTintGroups; ++g) {
    if (table.spEntry[g] == nullptr) continue;
    for (int i = 0; i < table.uiEntryCount[g]; ++i) {
      // The reset key matches whatever comes first, so each group that has entries returns to its
      // first colour.
      if (key == kMeshTintResetKey || table.spEntry[g][i].key == key) {
        data.spColorTint[g] = table.spEntry[g][i].color;
        break;
      }
    }
  }
}

// Works like the tint version but has no reset key: that value is compared like any other. A
// matching entry with a null texture clears the group's swap.
void MeshPlugin_SetClumpTexSwapGroup(MeshPluginClumpData& data, std::uint32_t key) {
  if ((data.uiFlags & MESHCLUMP_TEXSWAP_TABLE) == 0 || data.spTexSwapData == nullptr) return;
  const TexSwapData& table = *data.spTexSwapData;
  if (key == 0) {
    const std::uint32_t picked = PickRandomKey(table);
    if (picked != 0) MeshPlugin_SetClumpTexSwapGroup(data, picked);
    return;
  }
  for (int g = 0; g < kMeshTintGroups; ++g) {
    if (table.spEntry[g] == nullptr) continue;
    for (int i = 0; i < table.uiEntryCount[g]; ++i) {
      if (table.spEntry[g][i].key == key) {
        data.spTexSwap[g] = table.spEntry[g][i].texture;
        break;
      }
    }
  }
}

void MeshPlugin_SetClumpTintColor(ZpClump* clump, const ZwRGBA& colour, int group) {
  if (MeshPluginClumpData* data = MeshPlugin_GetClumpData(clump)) MeshPlugin_SetClumpTintColor(*data, colour, group);
}

void MeshPlugin_SetClumpTintGroup(ZpClump* clump, std::uint32_t key) {
  if (MeshPluginClumpData* data = MeshPlugin_GetClumpData(clump)) MeshPlugin_SetClumpTintGroup(*data, key);
}

void MeshPlugin_SetClumpTexSwapGroup(ZpClump* clump, std::uint32_t key) {
  if (MeshPluginClumpData* data = MeshPlugin_GetClumpData(clump)) MeshPlugin_SetClumpTexSwapGroup(*data, key);
}

}  // namespace TULM::Framework
