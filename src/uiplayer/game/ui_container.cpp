/*
 * Turns loaded UI container resources into animation slots that the movie player can open by name.
 * The resource handler binds the bytes, reserves a slot and lets the loader walk the blocks; the
 * slot then holds pointers into those bytes plus allocated tables for the rendering units. The
 * load callback finds the slot by file name, takes a reference and passes the data to the player;
 * the free callback drops that reference. The bytes must outlive the player's files, so unloading
 * first makes the player let go and then clears the slot.
 */
#include "uiplayer/game/ui_container.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "foundation/hash.h"
#include "foundation/parse/string_compare.h"
#include "framework/core/tex_dictionary_manager.h"
#include "platform/debug/debug_channel.h"
#include "uiplayer/game/ui_container_format.h"
#include "uiplayer/game/ui_memory.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::Vyx {

namespace F = UixFormat;

namespace {

// Reads a big-endian word with no bounds check; callers first make sure that four bytes remain.
std::uint32_t Word(const char* p) { return KZ::Endian::big_get(p, 4); }

// Tables of the units come from the UI memory service.
void* TableAlloc(std::size_t size) {
  VyxAuxMemory* memory = VyxAuxMemory::GetSingletonPtr();
  return memory != nullptr ? memory->Alloc(size, KZ::TagValuePair()) : nullptr;
}

// Callers rebuild the allocation's size from the stored counts, so a count may change only after
// its table is freed.
void TableFree(void* p, std::size_t size) {
  if (VyxAuxMemory* memory = VyxAuxMemory::GetSingletonPtr()) memory->Free(p, size);
}

}  // namespace

// --- VyxAnimationInfo ---

void VyxAnimationInfo::SetUsageInfo(UsageInfo usage) {
  // Pointers and counts are cleared once the tables are freed, so a second NOT_USED frees nothing
  // again. A refused container relies on this: ParseUix and LoadResource both set it.
  if (usage == NOT_USED) {
    if (ruInfos != nullptr) {
      for (std::uint32_t i = 0; i < numRuFiles; ++i) {
        ruInfos[i].m_ruFile.m_FillStyle.Flush();
        ruInfos[i].~VyxRuInfo();  // gives the bound textures' table back
      }
      TableFree(ruInfos, sizeof(VyxRuInfo) * numRuFiles);
    }
    if (mapToRu != nullptr) TableFree(mapToRu, sizeof(std::int32_t) * numMappings);
    ruInfos = nullptr;
    mapToRu = nullptr;
    numRuFiles = 0;
    numMappings = 0;
  }
  m_IsUsed = usage;
}

int VyxAnimationInfo::Release() { return --m_RefCount; }

// --- AnimationManager ---

AnimationManager::AnimationManager() {
  for (int i = 0; i < kNumAnimations; ++i) m_Animations[i].vyxId = static_cast<std::uint32_t>(i);
}

AnimationManager::~AnimationManager() {
  for (VyxAnimationInfo& slot : m_Animations) slot.SetUsageInfo(VyxAnimationInfo::NOT_USED);
}

VyxAnimationInfo* AnimationManager::GetUnusedAnimation() {
  for (VyxAnimationInfo& slot : m_Animations) {
    if (slot.m_IsUsed == VyxAnimationInfo::NOT_USED) {
      // Reserving here keeps a second call from handing out the same slot while it is being
      // parsed. A caller that fails must set NOT_USED again, or the slot stays taken.
      slot.SetUsageInfo(VyxAnimationInfo::RESERVED_NOT_LOADED);
      return &slot;
    }
  }
  return nullptr;
}

VyxAnimationInfo* AnimationManager::GetAnimation(const char* name) {
  if (name == nullptr) return nullptr;
  // For "movies/hud/Main" the base becomes "Main". When two loaded slots share a name, the lower
  // index wins.
  const char* base = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') base = p + 1;
  }
  for (VyxAnimationInfo& slot : m_Animations) {
    if (slot.IsLoaded() && SafeStricmp(slot.vyxFileName, base) == 0) return &slot;
  }
  return nullptr;
}

void AnimationManager::VyxCallback_LoadAnimation(const char* name, VyxSharedPtr<VyxFile> file) {
  AnimationManager* self = GetSingletonPtr();
  VyxAnimationInfo* slot = self != nullptr ? self->GetAnimation(name) : nullptr;
  // A movie that is not resident yet keeps its file waiting.
  if (slot == nullptr) return;
  // The reference is taken before the player gets the slot, so a free callback arriving during the
  // call finds a count of at least one.
  ++slot->m_RefCount;
  VyxCompleteAnimationAsyncLoad(file, slot->vyxData, slot->vyxDataSize, slot->vyxConst, slot->vyxConstSize, slot);
}

void AnimationManager::VyxCallback_FreeAnimation(void* userData) {
  auto* slot = static_cast<VyxAnimationInfo*>(userData);
  // The slot's data and unit tables stay when the last reference goes, so the movie can be loaded
  // again by name without parsing.
  if (slot != nullptr && slot->Release() == 0) slot->SetUsageInfo(VyxAnimationInfo::LOADED_NOT_USED);
}

void AnimationManager::VyxCallback_FreeConstantTable(void*) {}

void AnimationManager::VyxCallback_LoadAnimationCompleted(const char*, const char*) {}

// --- UixLoader ---

UixLoader::UixLoader(char* data, int length) : m_Stream(data), m_StreamLength(data != nullptr && length > 0 ? length : 0) {}

bool UixLoader::Fail(const char* format, ...) {
  // Keeps the first fault until ParseUix clears the text. The result is false either way, so
  // callers can return it directly.
  if (m_Error[0] != '\0') return false;
  va_list args;
  va_start(args, format);
  std::vsnprintf(m_Error, sizeof m_Error, format, args);
  va_end(args);
  return false;
}

std::uint32_t UixLoader::GetNextUint32() {
  // A short read gives 0 and moves the index to the end, which also stops the block walk.
  if (m_Index < 0 || m_Index + 4 > m_StreamLength) {
    m_Index = m_StreamLength;
    return 0;
  }
  const std::uint32_t value = Word(m_Stream + m_Index);
  m_Index += 4;
  return value;
}

void UixLoader::GoToNextBlock(int blockStart) {
  // A size that does not fit ends the walk at the end of the data.
  const bool inside = blockStart >= 0 && blockStart <= m_StreamLength - 8;
  const std::uint32_t size = inside ? Word(m_Stream + blockStart + 4) : 0;
  // A size must cover at least its own head, so the index moves forward by 8 or more and the walk
  // is sure to end.
  const bool fits = size >= F::kBlockHeadSize && size <= static_cast<std::uint32_t>(m_StreamLength - blockStart);
  m_Index = inside && fits ? blockStart + static_cast<int>(size) : m_StreamLength;
}

void UixLoader::LoadVyxFile() {
  // Expects m_Index just past the head and m_BlockEnd set by ParseUix. A block at 100 with size 40
  // gives a 32-byte payload from 108 to 140. Nothing is copied.
  m_VyxAnimationInfo->vyxData = m_Stream + m_Index;
  m_VyxAnimationInfo->vyxDataSize = static_cast<std::size_t>(m_BlockEnd - m_Index);
}

void UixLoader::LoadConstFile() {
  m_VyxAnimationInfo->vyxConst = m_Stream + m_Index;
  m_VyxAnimationInfo->vyxConstSize = static_cast<std::size_t>(m_BlockEnd - m_Index);
}

bool UixLoader::TakeTitle(int blockStart) {
  // The 'uixf' head is followed directly by the 'titl' block.
  const int title = blockStart + static_cast<int>(F::kBlockHeadSize);
  // Without a title the walk goes on after the 'uixf' block.
  m_Index = blockStart;
  if (title + 8 > m_StreamLength || Word(m_Stream + title) != F::kTagTitle) return true;
  const std::uint32_t size = Word(m_Stream + title + 4);
  if (size < F::kBlockHeadSize || size > static_cast<std::uint32_t>(m_StreamLength - title)) {
    return Fail("'titl' block at %d has size %u (%d bytes left)", title, size, m_StreamLength - title);
  }
  char* text = m_Stream + title + F::kBlockHeadSize;
  const std::uint32_t room = size - F::kBlockHeadSize;
  std::uint32_t length = 0;
  while (length < room && text[length] != '\0') ++length;
  if (length == room) return Fail("the title at %d has no terminator inside its block", title);
  // Lowercases the name inside the container itself. The cast to unsigned char matters because
  // tolower is undefined for negative values other than EOF.
  for (std::uint32_t i = 0; i < length; ++i) text[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
  // The slot's copy holds 63 characters plus the terminator in its 64-byte array; m_FileName
  // points to the uncut text.
  const std::uint32_t kept = length < F::kMaxTitleLength ? length : F::kMaxTitleLength;
  std::memcpy(m_VyxAnimationInfo->vyxFileName, text, kept);
  m_VyxAnimationInfo->vyxFileName[kept] = '\0';
  m_FileName = text;
  // Parsing goes on after the 'titl' block.
  m_Index = title;
  return true;
}

bool UixLoader::CheckFillRecords(const char* data, std::uint32_t size, std::uint32_t character) {
  if (!VyxValidateFillStyles(reinterpret_cast<const unsigned char*>(data), size, nullptr)) {
    return Fail("unit of character %u: its fill records do not lie inside it", character);
  }
  return true;
}

// Two passes over the same sub-blocks: the first checks sizes and counts, the second fills tables
// of exactly that size. For characters 3 and 5 with data and 7 as a bare head, the map gets 8
// entries and there are 2 units: map[3] = 0, map[5] = 1 and the rest stay -1.
bool UixLoader::LoadRuFiles() {
  VyxAnimationInfo& slot = *m_VyxAnimationInfo;
  // Accepting a second block would overwrite the table pointers and lose the first tables.
  if (slot.ruInfos != nullptr || slot.mapToRu != nullptr) return Fail("a second 'rufi' block at %d", m_Index - 8);
  // First pass: check and count the sub-blocks, find the highest character.
  std::uint32_t count = 0;
  std::uint32_t units = 0;
  std::uint32_t highest = 0;
  for (int at = m_Index; at < m_BlockEnd;) {
    if (m_BlockEnd - at < static_cast<int>(F::kUnitHeadSize)) {
      return Fail("'rufi' block: %d bytes after its last sub-block", m_BlockEnd - at);
    }
    const std::uint32_t character = Word(m_Stream + at + F::kUnitCharacter);
    const std::uint32_t size = Word(m_Stream + at + F::kUnitSize);
    if (size < F::kUnitHeadSize || size > static_cast<std::uint32_t>(m_BlockEnd - at)) {
      return Fail("rendering unit at %d has size %u (%d bytes left)", at, size, m_BlockEnd - at);
    }
    // The highest index sets the map's length, so this limit holds it to 65536 entries, or 256
    // KiB.
    if (character >= F::kMaxCharacterIndex) return Fail("rendering unit at %d names character %u", at, character);
    if (!CheckFillRecords(m_Stream + at + F::kUnitHeadSize, size - F::kUnitHeadSize, character)) return false;
    if (count == 0 || character > highest) highest = character;
    ++count;
    if (size != F::kUnitHeadSize) ++units;
    at += static_cast<int>(size);
  }
  if (count == 0) return true;
  const std::uint32_t mappings = highest + 1;
  auto* map = static_cast<std::int32_t*>(TableAlloc(sizeof(std::int32_t) * mappings));
  auto* infos = units != 0 ? static_cast<VyxRuInfo*>(TableAlloc(sizeof(VyxRuInfo) * units)) : nullptr;
  if (map == nullptr || (units != 0 && infos == nullptr)) {
    // The slot has not been given either pointer yet, so a half-finished pair must be freed here.
    if (map != nullptr) TableFree(map, sizeof(std::int32_t) * mappings);
    if (infos != nullptr) TableFree(infos, sizeof(VyxRuInfo) * units);
    return Fail("no memory for %u rendering units", units);
  }
  for (std::uint32_t i = 0; i < mappings; ++i) map[i] = -1;
  // The table is raw memory: units are constructed in place, and SetUsageInfo calls their
  // destructors by hand before freeing it.
  for (std::uint32_t i = 0; i < units; ++i) new (&infos[i]) VyxRuInfo();
  // From here the slot owns the tables: if a later block is faulty, ParseUix frees them through
  // SetUsageInfo.
  slot.mapToRu = map;
  slot.numMappings = mappings;
  slot.ruInfos = infos;
  slot.numRuFiles = units;
  // Second pass: units for the sub-blocks with data.
  std::uint32_t unit = 0;
  for (int at = m_Index; at < m_BlockEnd;) {
    const std::uint32_t character = Word(m_Stream + at + F::kUnitCharacter);
    const std::uint32_t size = Word(m_Stream + at + F::kUnitSize);
    if (size != F::kUnitHeadSize) {
      // When a character occurs twice, the map keeps the later unit; the earlier one stays in the
      // table and is still destroyed with it.
      map[character] = static_cast<std::int32_t>(unit);
      infos[unit].m_ruFile.vyxId = slot.vyxId;
      infos[unit].m_ruFile.m_FillStyle.Initialize(
          reinterpret_cast<const unsigned char*>(m_Stream + at + F::kUnitHeadSize), size - F::kUnitHeadSize);
      ++unit;
    }
    at += static_cast<int>(size);
  }
  return true;
}

namespace {

ZwTexture* LookupForResource(void* context, const char* name) {
  return Framework::LookupTextureHierarchical(*static_cast<const Common::guid128_t*>(context), name);
}

}  // namespace

void UixLoader::BindTextures(const Common::guid128_t& resource) {
  VyxAnimationInfo& slot = *m_VyxAnimationInfo;
  for (std::uint32_t i = 0; i < slot.numRuFiles; ++i) {
    // The guid travels as the untyped context, hence the const_cast; LookupForResource reads it as
    // const again.
    VyxBindRenderingUnitTextures(slot.ruInfos[i], slot.vyxFileName, &LookupForResource,
                                 const_cast<Common::guid128_t*>(&resource));
  }
}

// Walks the blocks by position: read the head, check its size, act on the tag, jump on. Blocks
// with other tags are skipped. Textures are bound after the walk, when name and units have been
// read whatever the order of their blocks.
bool UixLoader::ParseUix(VyxAnimationInfo& slot, const Common::guid128_t& resource) {
  m_VyxAnimationInfo = &slot;
  m_Error[0] = '\0';
  if (m_StreamLength < 8 || Word(m_Stream) != F::kTagContainer) return Fail("the container does not start with 'uixf'");
  m_Index = 0;
  bool titleSeen = false;
  bool ok = true;
  while (ok && m_Index < m_StreamLength - 8) {
    const int blockStart = m_Index;
    const std::uint32_t tag = GetNextUint32();
    const std::uint32_t size = GetNextUint32();
    if (size < F::kBlockHeadSize || size > static_cast<std::uint32_t>(m_StreamLength - blockStart)) {
      ok = Fail("block at %d has size %u (%d bytes left)", blockStart, size, m_StreamLength - blockStart);
      break;
    }
    m_BlockEnd = blockStart + static_cast<int>(size);
    int next = blockStart;
    if (tag == F::kTagImage || tag == F::kTagConstants) {
      if (reinterpret_cast<std::uintptr_t>(m_Stream + m_Index) % F::kPayloadAlignment != 0) {
        ok = Fail("the payload of the block at %d is not 4-byte aligned", blockStart);
        break;
      }
      if (tag == F::kTagImage) LoadVyxFile(); else LoadConstFile();
    } else if (tag == F::kTagRenderingUnits) {
      ok = LoadRuFiles();
    } else if (tag == F::kTagContainer && !titleSeen) {
      // Only the first 'uixf' is searched for a title; a later one is stepped over by its size.
      titleSeen = true;
      ok = TakeTitle(blockStart);
      next = m_Index;
    }
    GoToNextBlock(next);
  }
  if (ok && (slot.vyxData == nullptr || slot.vyxConst == nullptr)) {
    ok = Fail("the container has no %s block", slot.vyxData == nullptr ? "'vyxi'" : "'cnst'");
  }
  if (!ok) {
    // A refused container keeps nothing: its unit tables go back at once.
    slot.vyxData = slot.vyxConst = nullptr;
    slot.vyxDataSize = slot.vyxConstSize = 0;
    slot.SetUsageInfo(VyxAnimationInfo::NOT_USED);
    return false;
  }
  if (slot.numRuFiles != 0) BindTextures(resource);
  // IsLoaded becomes true here, so GetAnimation cannot find the slot while it is half parsed.
  slot.SetUsageInfo(VyxAnimationInfo::LOADED_NOT_USED);
  return true;
}

// --- VyxResourceHandler ---

VyxResourceHandler::VyxResourceHandler() {
  AddHandledResourceType("UIX", 0, 2);
  AddHandledResourceType("UIE", 0, 2);
}

void* VyxResourceHandler::LoadResource(CResourceLoadInfo& info) {
  VyxAuxMemory* memory = VyxAuxMemory::GetSingletonPtr();
  void* data = info.BindResourceData(memory != nullptr ? memory->GetAllocator() : nullptr, KZ::TagValuePair(), 0);
  if (data == nullptr) return nullptr;
  // Entity tables use no slot: the raw bytes go to the custom handler, when there is one, and are
  // returned themselves.
  if (info.m_typeID == TULM::Common::HashString_SDBM("UIE")) {
    VyxManager* service = VyxManager::GetSingletonPtr();
    if (ICustomHandler* custom = service != nullptr ? service->GetCustomHandler() : nullptr) {
      custom->RegisterEntityTable(data, info.m_dataSize);
    }
    return data;
  }
  AnimationManager* animations = AnimationManager::GetSingletonPtr();
  VyxAnimationInfo* slot = animations != nullptr ? animations->GetUnusedAnimation() : nullptr;
  if (slot == nullptr) {
    UiReportChannel().Print("UI container: no free animation slot of %d\n", AnimationManager::kNumAnimations);
    return nullptr;
  }
  UixLoader loader(static_cast<char*>(data), static_cast<int>(info.m_dataSize));
  if (!loader.ParseUix(*slot, info.m_pGUID != nullptr ? *info.m_pGUID : Common::guid128_t())) {
    UiReportChannel().Print("UI container: %s; not registered\n", loader.GetError());
    slot->SetUsageInfo(VyxAnimationInfo::NOT_USED);
    return nullptr;
  }
  slot->pRawData = data;
  // The slot is returned instead of the bytes because UnloadResource casts m_pData back to a slot
  // for this type.
  return slot;
}

void VyxResourceHandler::UnloadResource(CResourceUnloadInfo& info) {
  if (info.m_typeID == TULM::Common::HashString_SDBM("UIE")) {
    VyxManager* service = VyxManager::GetSingletonPtr();
    if (ICustomHandler* custom = service != nullptr ? service->GetCustomHandler() : nullptr) custom->DeRegisterEntityTable();
    return;
  }
  if (auto* slot = static_cast<VyxAnimationInfo*>(info.m_pData)) {
    // The player's files point into the container's bytes and write them
    // back as they go: they must go before the bytes do.
    if (slot->m_RefCount > 0) VyxUnloadAnimationsOf(slot);
    if (slot->m_RefCount > 0) {
      UiReportChannel().Print("UI container \"%s\": unloaded while the player holds %d of its files\n",
                              slot->vyxFileName, slot->m_RefCount);
    }
    slot->pRawData = nullptr;
    // This must come after the player has let go: a free callback that brings the count to 0 sets
    // LOADED_NOT_USED, which would make an emptied slot findable again.
    slot->SetUsageInfo(VyxAnimationInfo::NOT_USED);
  }
}

}  // namespace TULM::Vyx
