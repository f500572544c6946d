#include "animation/chr_cntl.h"

#include <algorithm>
#include <cstdio>
#include <new>

namespace {

KZ::Allocator::IAllocator* g_characterAllocator = nullptr;

// The run-time tables of a character made by Character_Init: the banks
// attached to it.
struct CharacterTables {
  const ChrCntl_ChrInfo_s* character;
  KZ::Allocator::IAllocator* allocator;
  const ChrCntl_MotionBankHeader_s** banks;
  int count;
  int capacity;
  CharacterTables* next;
};
CharacterTables* g_tables = nullptr;

CharacterTables* FindTables(const ChrCntl_ChrInfo_s* character) {
  for (CharacterTables* t = g_tables; t != nullptr; t = t->next)
    if (t->character == character) return t;
  return nullptr;
}

// Checks the relocation table at `tableOffset` of a block of `size` bytes:
// a 4-aligned table whose entries, 0 ending them, name 4-aligned fields
// after the record's header and outside the table, in ascending order (so
// each field is converted once), each holding an offset inside the block.
bool CheckRelocations(ImageView& image, std::uint32_t tableOffset, std::size_t headerSize) {
  if (tableOffset == 0) return true;
  if ((tableOffset & 3u) != 0) {
    image.Fail("relocation table at 0x%X is not 4-aligned", tableOffset);
    return false;
  }
  const std::size_t size = image.Size();
  std::size_t tableEnd = tableOffset;
  for (;; tableEnd += 4) {
    const auto* entry = image.At<BE<std::uint32_t>>(tableEnd);
    if (entry == nullptr) return false;
    if (*entry == 0u) break;
  }
  std::uint32_t previous = 0;
  for (std::size_t at = tableOffset; at < tableEnd; at += 4) {
    const std::uint32_t field = *image.At<BE<std::uint32_t>>(at);
    const bool inTable = field + 4 > tableOffset && field <= tableEnd;
    if ((field & 3u) != 0 || field < headerSize || field <= previous || inTable ||
        image.At<BE<std::uint32_t>>(field) == nullptr) {
      image.Fail("relocation entry at 0x%zX names a bad field 0x%X", at, field);
      return false;
    }
    const std::uint32_t target = *image.At<BE<std::uint32_t>>(field);
    if (target >= size) {
      image.Fail("relocated field 0x%X points outside the block (0x%X)", field, target);
      return false;
    }
    previous = field;
  }
  return true;
}

// The reason of the last refusal, kept past the check's image view.
const char* KeepError(const ImageView& image) {
  static thread_local char s_error[128];
  std::snprintf(s_error, sizeof s_error, "%s", image.Error());
  return s_error;
}

// Turns each field the table names into a reference to base + its offset.
void ApplyRelocations(unsigned char* base, std::uint32_t tableOffset) {
  if (tableOffset == 0) return;
  for (auto* entry = reinterpret_cast<BE<std::uint32_t>*>(base + tableOffset); *entry != 0u; ++entry) {
    auto* field = reinterpret_cast<ImageRef<unsigned char>*>(base + static_cast<std::uint32_t>(*entry));
    const std::uint32_t offset = field->StoredOffset();
    field->Set(offset != 0 ? base + offset : nullptr);
  }
}

void SetIdentity(float (*m)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) (*m)[r][c] = r == c ? 1.0f : 0.0f;
}

}  // namespace

namespace {
ChrCntl_EventHandler g_eventHandler = nullptr;
}  // namespace

void ChrCntl_EventsOut_RegisterEventHandler(ChrCntl_EventHandler handler) { g_eventHandler = handler; }
ChrCntl_EventHandler ChrCntl_EventsOut_GetEventHandler() { return g_eventHandler; }

void Character_SetAllocator(KZ::Allocator::IAllocator* allocator) {
  if (allocator == g_characterAllocator) return;
  if (allocator != nullptr) allocator->AddRef();
  if (g_characterAllocator != nullptr) g_characterAllocator->Release();
  g_characterAllocator = allocator;
}

bool ChrCntl_Motion_CheckBank(const void* data, std::size_t size, const char** error) {
  ImageView image(const_cast<void*>(data), size);
  const auto* bank = data != nullptr ? image.At<ChrCntl_MotionBankHeader_s>(0) : nullptr;
  if (bank != nullptr && bank->version != ChrCntl_MotionBankHeader_s::kVersion)
    image.Fail("bank version %d (%d expected)", static_cast<int>(bank->version), ChrCntl_MotionBankHeader_s::kVersion);
  if (bank != nullptr && image.Ok()) CheckRelocations(image, bank->relocationTable, sizeof(ChrCntl_MotionBankHeader_s));
  if (data == nullptr) image.Fail("no data");
  if (error != nullptr) *error = image.Ok() ? nullptr : KeepError(image);
  return image.Ok();
}

bool Character_CheckRecord(const void* data, std::size_t size, const char** error) {
  ImageView image(const_cast<void*>(data), size);
  const auto* record = data != nullptr ? image.At<ChrCntl_ChrInfo_s>(0) : nullptr;
  if (record != nullptr && record->version != ChrCntl_ChrInfo_s::kVersion)
    image.Fail("character version %d (%d expected)", static_cast<int>(record->version), ChrCntl_ChrInfo_s::kVersion);
  if (record != nullptr && image.Ok()) {
    const std::int32_t n = record->numReferencedContainers;
    const std::uint32_t at = record->referencedContainerIds.StoredOffset();
    if (n < 0 || (n > 0 && (at == 0 || (at & 3u) != 0 ||
                            image.At<BE<std::uint32_t>>(at, static_cast<std::size_t>(n)) == nullptr)))
      image.Fail("container list of %d ids at 0x%X does not fit or is not 4-aligned", static_cast<int>(n),
                 at);
  }
  if (record != nullptr && image.Ok()) CheckRelocations(image, record->relocationTable, sizeof(ChrCntl_ChrInfo_s));
  if (data == nullptr) image.Fail("no data");
  if (error != nullptr) *error = image.Ok() ? nullptr : KeepError(image);
  return image.Ok();
}

// Both hook-ups run once on a block that passed its check.
int Character_HookUpPointers(void* character) {
  if (character == nullptr) return 0;
  auto* base = static_cast<unsigned char*>(character);
  auto* record = static_cast<ChrCntl_ChrInfo_s*>(character);
  const std::uint32_t table = record->relocationTable;
  const std::uint32_t containers = record->referencedContainerIds.StoredOffset();
  record->referencedContainerIds.Set(containers != 0 ? reinterpret_cast<BE<std::uint32_t>*>(base + containers)
                                                     : nullptr);
  ApplyRelocations(base, table);
  return 1;
}

int ChrCntl_Motion_HookUpBankPointers(void* bank) {
  if (bank == nullptr) return 0;
  ApplyRelocations(static_cast<unsigned char*>(bank), static_cast<ChrCntl_MotionBankHeader_s*>(bank)->relocationTable);
  return 1;
}
void Character_RegisterMotionBank(ChrCntl_MotionBankHeader_s* bank) { Character_ResolveMotionBank(bank); }
void Character_ResolveMotionBank(ChrCntl_MotionBankHeader_s*) {}
void Character_UnregisterMotionBank(ChrCntl_MotionBankHeader_s*) {}
void Character_AttachMotionBank(ChrCntl_MotionBankHeader_s* bank, ChrCntl_ChrInfo_s* character) {
  CharacterTables* t = FindTables(character);
  if (t == nullptr || bank == nullptr) return;
  for (int i = 0; i < t->count; ++i)
    if (t->banks[i] == bank) return;
  if (t->count == t->capacity) {
    const int capacity = t->capacity == 0 ? 4 : t->capacity * 2;
    auto** grown = static_cast<const ChrCntl_MotionBankHeader_s**>(
        t->allocator->Alloc(sizeof(void*) * static_cast<std::size_t>(capacity), KZ::TagValuePair{}));
    if (grown == nullptr) return;
    std::copy(t->banks, t->banks + t->count, grown);
    if (t->banks != nullptr) t->allocator->Free(t->banks, sizeof(void*) * static_cast<std::size_t>(t->capacity));
    t->banks = grown;
    t->capacity = capacity;
  }
  t->banks[t->count++] = bank;
}

void Character_DetachMotionBank(ChrCntl_MotionBankHeader_s* bank, ChrCntl_ChrInfo_s* character) {
  CharacterTables* t = FindTables(character);
  if (t == nullptr) return;
  for (int i = 0; i < t->count; ++i) {
    if (t->banks[i] != bank) continue;
    std::copy(t->banks + i + 1, t->banks + t->count, t->banks + i);
    --t->count;
    return;
  }
}

int Character_InitAnimViewInfo(ChrCntl_AnimViewInfo_s* view, TULM::Framework::Animated*,
                               ChrCntl_ChrInfo_s* character) {
  if (view == nullptr) return 0;
  *view = ChrCntl_AnimViewInfo_s{};
  view->character = character;
  return 1;
}

void Character_DeInitAnimViewInfo(ChrCntl_AnimViewInfo_s*) {}
void Character_UpdateAnimViewInfoHierarchy(ChrCntl_AnimViewInfo_s*, ZpClump*) {}
void Character_UpdateAnimViewInfoClump(ChrCntl_AnimViewInfo_s*, ZpClump*) {}

int Character_StateIdFromName(const char*, ChrCntl_AnimViewInfo_s*, int*) { return 0; }

void ChrCntl_AnimView_ReserveInstVars(ChrCntl_AnimViewInfo_s* view, std::uint32_t count) {
  if (view != nullptr) view->numInstVars = std::max(view->numInstVars, count);
}

void ChrCntl_AnimView_SetOptFlags(ChrCntl_AnimViewInfo_s* view, std::uint32_t flags) {
  constexpr std::uint32_t mask = ChrCntl_AnimViewInfo_s::kOptFlagsMask;
  for (; view != nullptr; view = view->next) view->flags = (view->flags & ~mask) | (flags & mask);
}

ChrCntl_Skeleton_s* ChrCntl_AnimView_GetCurrentSkeleton(ChrCntl_AnimViewInfo_s*) { return nullptr; }
void ChrCntl_AnimView_SetCurrentSkeleton(ChrCntl_AnimViewInfo_s*, const char*) {}
void ChrCntl_AnimView_InitDynamicSkeletonFilter(ChrCntl_AnimViewInfo_s*, KZ::Allocator::IAllocator*) {}
void ChrCntl_AnimView_DeInitDynamicSkeletonFilter(ChrCntl_AnimViewInfo_s*, KZ::Allocator::IAllocator*) {}
bool ChrCntl_AnimView_IsAnimLooping(const ChrCntl_AnimViewInfo_s*) { return false; }

void ChrCntl_BoneMod_Register(ChrCntl_AnimViewInfo_s*, BoneMod_Transform*, int, int) {}
void ChrCntl_BoneMod_Unregister(ChrCntl_AnimViewInfo_s*, BoneMod_Transform*) {}
void ChrCntl_BoneMod_SetEnable(ChrCntl_AnimViewInfo_s*, const BoneMod_Transform*, bool) {}

void ChrCntl_Extensions_AdvanceAnimAndBuildMatrices(ChrCntl_AnimViewInfo_s*, float) {}

bool ChrCntl_Extensions_TransitionToStateById(ChrCntl_AnimViewInfo_s* view, int, bool, bool flag800) {
  if (view == nullptr) return false;
  if (flag800) {
    view->flags |= ChrCntl_AnimViewInfo_s::kFlagTransition800;
  } else {
    view->flags &= ~ChrCntl_AnimViewInfo_s::kFlagTransition800;
  }
  return false;
}

bool ChrCntl_Extensions_TransitionToStateByIdDynamic(ChrCntl_AnimViewInfo_s*, int, float, float, ChrCntl_MotionOut,
                                                     ChrCntl_MotionIn) {
  return false;
}

bool ChrCntl_Extensions_AnimEnd(ChrCntl_AnimViewInfo_s*) { return true; }
int ChrCntl_Extensions_BoneIndexFromHashedName(ChrCntl_AnimViewInfo_s*, std::uint32_t) { return -1; }
int ChrCntl_Extensions_BoneIndexFromName(ChrCntl_AnimViewInfo_s*, const char*) { return -1; }

bool ChrCntl_BuildMatrices_GetBoneMatrix(ChrCntl_AnimViewInfo_s*, int, float (*out)[4][4]) {
  if (out != nullptr) SetIdentity(out);
  return false;
}

bool ChrCntl_BuildMatrices_GetBonePos(ChrCntl_AnimViewInfo_s*, int, ZwV3d* out) {
  if (out != nullptr) *out = ZwV3d{0.0f, 0.0f, 0.0f};
  return false;
}

int ChrCntl_Locator_IndexFromHashedName(ChrCntl_AnimViewInfo_s*, std::uint32_t) { return -1; }
int ChrCntl_Locator_IndexFromName(ChrCntl_AnimViewInfo_s*, const char*) { return -1; }
bool ChrCntl_Locator_GetMatrix(ChrCntl_AnimViewInfo_s*, int, ZwMatrixTag*) { return false; }
bool ChrCntl_Locator_GetPosition(ChrCntl_AnimViewInfo_s*, int, float*) { return false; }

namespace KZ::WQT {

bool Character_IsValidStateId(const ChrCntl_ChrInfo_s*, int) { return false; }
void Character_Init(ChrCntl_ChrInfo_s* character, KZ::Allocator::IAllocator* allocator) {
  if (character == nullptr || allocator == nullptr || FindTables(character) != nullptr) return;
  void* p = allocator->Alloc(sizeof(CharacterTables), KZ::TagValuePair{});
  if (p == nullptr) return;
  allocator->AddRef();
  g_tables = new (p) CharacterTables{character, allocator, nullptr, 0, 0, g_tables};
}

void Character_DeInit(ChrCntl_ChrInfo_s* character, KZ::Allocator::IAllocator*) {
  for (CharacterTables** link = &g_tables; *link != nullptr; link = &(*link)->next) {
    CharacterTables* t = *link;
    if (t->character != character) continue;
    *link = t->next;
    KZ::Allocator::IAllocator* allocator = t->allocator;
    if (t->banks != nullptr) allocator->Free(t->banks, sizeof(void*) * static_cast<std::size_t>(t->capacity));
    allocator->Free(t, sizeof(CharacterTables));
    allocator->Release();
    return;
  }
}

void Character_PrepareToRelocateBanks(ChrCntl_ChrInfo_s*) {}

void Character_RelocateBank(ChrCntl_ChrInfo_s* character, const void* oldStart, const void* oldEnd, int delta) {
  CharacterTables* t = FindTables(character);
  if (t == nullptr) return;
  const auto* start = static_cast<const unsigned char*>(oldStart);
  const auto* end = static_cast<const unsigned char*>(oldEnd);
  for (int i = 0; i < t->count; ++i) {
    const auto* at = reinterpret_cast<const unsigned char*>(t->banks[i]);
    if (at >= start && at < end) t->banks[i] = reinterpret_cast<const ChrCntl_MotionBankHeader_s*>(at + delta);
  }
}

int Character_GetNumAttachedBanks(const ChrCntl_ChrInfo_s* character) {
  const CharacterTables* t = FindTables(character);
  return t != nullptr ? t->count : 0;
}

const ChrCntl_MotionBankHeader_s* Character_GetAttachedBank(const ChrCntl_ChrInfo_s* character, int i) {
  const CharacterTables* t = FindTables(character);
  return t != nullptr && i >= 0 && i < t->count ? t->banks[i] : nullptr;
}

AnimFrameCache::AnimFrameCache(KZ::Allocator::IAllocator* allocator, unsigned int, unsigned int, unsigned int)
    : m_pAllocator(allocator) {}
AnimFrameCache::~AnimFrameCache() = default;

SkeletonFilterCache::SkeletonFilterCache(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {}
SkeletonFilterCache::~SkeletonFilterCache() = default;

}  // namespace KZ::WQT
