/*
 * Keeps loaded motion banks and character records linked to each other and to the animation views
 * that play them. The resource manager drives it: LoadResource checks data, converts its pointers
 * and attaches matching banks and characters in whichever order they arrive, and UnloadResource
 * undoes this. A bank can also be relocated: with the reload flag set, unloading keeps its record
 * and flags the view pointers into it, and the next load of the same id shifts those pointers to
 * the new address. Characters and views are matched by the first word of the name id, and links
 * are recorded per bank in m_linkedChars.
 */
#include "framework/modules/animation/wqt_data_manager.h"

#include <algorithm>

#include "foundation/default_allocator.h"
#include "framework/core/animated_entity.h"
#include "framework/core/math_helpers.h"
#include "framework/core/resource_manager.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework::Animation {

namespace {

constexpr std::uint32_t kNotFound = 0xFFFFFFFFu;

// Holds the recursive mutex for a scope.
class Hold {
 public:
  // The mutex has to be recursive because UnloadResource holds it while calling
  // UnregisterAllCharacters, which locks it again.
  explicit Hold(KZ::Thread::Mutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~Hold() { m_mutex.Unlock(); }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  KZ::Thread::Mutex& m_mutex;
};

// Only the first 32-bit word takes part in name comparisons here, so two ids that differ in later
// words count as one name.
std::uint32_t FirstWord(const BE<std::uint32_t> (&id)[4]) { return id[0]; }

bool Lists(const Array<ChrCntl_ChrInfo_s*>& chars, const ChrCntl_ChrInfo_s* character) {
  return chars.Find(const_cast<ChrCntl_ChrInfo_s*>(character)) >= 0;
}

// A character that is not in the list is ignored, so callers need not test first.
void RemoveFrom(Array<ChrCntl_ChrInfo_s*>& chars, ChrCntl_ChrInfo_s* character) {
  const int at = chars.Find(character);
  if (at >= 0) chars.DeleteFast(static_cast<unsigned int>(at));
}

// The five bank pointers of a view, in flag-bit order.
const void* BankPointer(const ChrCntl_AnimViewInfo_s& view, int bit) {
  switch (bit) {
    case 0: return view.animTree;
    case 1: return view.curMotion;
    // Bits 2, 3 and 4 select prevState[0], [1] and [2].
    default: return view.prevState[bit - 2].animTree;
  }
}

template <typename T>
void Move(const T*& p, std::ptrdiff_t delta) {
  // The shift goes through integers because the old and new banks are separate allocations,
  // between which pointer arithmetic is undefined.
  p = reinterpret_cast<const T*>(reinterpret_cast<std::intptr_t>(p) + delta);
}

// Skeletons of one name are one layout to the motion code (its filter cache
// keys on the name): they must agree bone for bone, in parents and names.
bool SameBones(const ChrCntl_Skeleton_s& a, const ChrCntl_Skeleton_s& b) {
  const std::int32_t n = a.numBones;
  if (n != b.numBones) return false;
  const ChrCntl_Bone_s* boneA = a.bones.get();
  const ChrCntl_Bone_s* boneB = b.bones.get();
  const ChrCntl_IndexLookupEntry_s* nameA = a.boneIndexLookupTable.get();
  const ChrCntl_IndexLookupEntry_s* nameB = b.boneIndexLookupTable.get();
  // A skeleton with a name table never equals one without, and when both lack it only the parents
  // are compared.
  if ((nameA == nullptr) != (nameB == nullptr)) return false;
  for (std::int32_t i = 0; i < n; ++i) {
    if (boneA[i].parent != boneB[i].parent) return false;
    if (nameA != nullptr && (nameA[i].resourceID[0] != nameB[i].resourceID[0] || nameA[i].index != nameB[i].index))
      return false;
  }
  return true;
}

// The cases must stay in step with BankPointer: callers test a pointer through that function and
// then move it through this one with the same bit.
void MoveBankPointer(ChrCntl_AnimViewInfo_s& view, int bit, std::ptrdiff_t delta) {
  switch (bit) {
    case 0: Move(view.animTree, delta); break;
    case 1: Move(view.curMotion, delta); break;
    default: Move(view.prevState[bit - 2].animTree, delta); break;
  }
}
// Two direct pointers plus three previous states. Raising it needs matching entries in prevState,
// which both switches index with bit - 2.
constexpr int kBankPointers = 5;

// What animated entities ask of the manager.
const TULM::Framework::Animated::DataHooks kAnimatedHooks = {
    [](const guid128_t* id) -> ChrCntl_ChrInfo_s* {
      // The manager is looked up at each call, so a request made while none exists finds no
      // character, and the two view hooks do nothing.
      WQTDataManager* mgr = WQTDataManager::GetSingletonPtr();
      return mgr != nullptr ? mgr->FindRCBByID(id) : nullptr;
    },
    [](ChrCntl_AnimViewInfo_s* view) {
      if (WQTDataManager* mgr = WQTDataManager::GetSingletonPtr()) mgr->RegisterAnimView(view);
    },
    [](ChrCntl_AnimViewInfo_s* view) {
      if (WQTDataManager* mgr = WQTDataManager::GetSingletonPtr()) mgr->UnregisterAnimView(view);
    },
};

// The range is half open: the bank's first byte is inside, m_pBankEnd is not. During a reload the
// range is still the old one until ReloadBank replaces it.
bool Inside(const void* p, const WQTDataManager::BankInfo& info) {
  const auto* at = static_cast<const std::uint8_t*>(p);
  return p != nullptr && at >= reinterpret_cast<const std::uint8_t*>(info.m_pBank) && at < info.m_pBankEnd;
}
}  // namespace

WQTDataManager::WQTDataManager(KZ::Allocator::IAllocator* allocator, std::uint32_t characterCapacity,
                               std::uint32_t bankCapacity)
    : m_pAllocator(allocator), m_animViewList(Common::DefaultIAllocator::GetSingletonPtr(), KZ::TagValuePair{}) {
  // This reference is paired with the Release in the destructor.
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  AddHandledResourceType("BNK", 0, kUnloadDelay);
  AddHandledResourceType("RCB", 0, kUnloadDelay);
  m_characterArray.Reserve(characterCapacity);
  m_bankArray.Reserve(bankCapacity);
  TULM::Framework::Animated::SetDataHooks(&kAnimatedHooks);
}

WQTDataManager::~WQTDataManager() {
  // The hooks go first, so that entities stop reaching the manager before it gives up its
  // allocator.
  TULM::Framework::Animated::SetDataHooks(nullptr);
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// ---------------------------------------------------------------------------
// Loading and unloading

void* WQTDataManager::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(m_pAllocator, KZ::TagValuePair{KZ::kTagAlignment, 16}, 0);
  if (data == nullptr) return nullptr;
  const char* error = nullptr;
  if (info.m_typeID == ChrCntl_MotionBankHeader_s::kTypeId) {
    for (std::uint32_t i = 0; i < m_bankArray.Size(); ++i) {
      BankInfo& b = m_bankArray[i];
      // A non-null m_pReloadFrom marks a record whose bank was unloaded for relocation. The new
      // data takes over that record, so its linked characters stay linked and nothing is attached
      // again.
      if (b.m_pReloadFrom == nullptr || !(b.m_bankID == *info.m_pGUID)) continue;
      if (!ChrCntl_Motion_CheckBank(data, info.m_dataSize, &error)) break;
      ReloadBank(b, static_cast<ChrCntl_MotionBankHeader_s*>(data), info.m_dataSize);
      return data;
    }
    // Once a failed reload check has set error, this test keeps the same data from being
    // registered as a new bank, and control falls through to the refusal below.
    if (error == nullptr && ChrCntl_Motion_CheckBank(data, info.m_dataSize, &error)) {
      auto* bank = static_cast<ChrCntl_MotionBankHeader_s*>(data);
      // The record is complete and in the array before the characters are hooked up, because that
      // step reads its id and recognises it by address when searching for copies.
      BankInfo& record = m_bankArray.Add();
      record.m_bankID = *info.m_pGUID;
      record.m_pBank = bank;
      record.m_pBankEnd = static_cast<std::uint8_t*>(data) + info.m_dataSize;
      ChrCntl_Motion_HookUpBankPointers(bank);
      Character_RegisterMotionBank(bank, info.m_dataSize);
      ReportChannel().Print("WQTDataManager: bank of character 0x%08X registered: %d motions, %d states\n",
                            FirstWord(bank->chrInfoNameID), static_cast<int>(bank->numMotions),
                            static_cast<int>(bank->numStates));
      // The result is not needed: a bank without a character yet stays registered, and
      // HookUpAllBanks links it when the character loads.
      HookUpAllCharacters(bank, &record);
      return data;
    }
  } else if (info.m_typeID == ChrCntl_ChrInfo_s::kTypeId) {
    if (Character_CheckRecord(data, info.m_dataSize, &error)) {
      auto* character = static_cast<ChrCntl_ChrInfo_s*>(data);
      Character_HookUpPointers(character);
      KZ::WQT::Character_Init(character, m_pAllocator);
      const int bones = character->numSkeletons > 0 ? static_cast<int>(character->skeletons.get()[0].numBones) : 0;
      ReportChannel().Print("WQTDataManager: character 0x%08X registered: %d skeletons, %d bones, %d filters\n",
                            FirstWord(character->nameID), static_cast<int>(character->numSkeletons), bones,
                            static_cast<int>(character->numSkeletonFilters));
      // This runs before the character joins m_characterArray, so it is compared only with those
      // loaded earlier. HookUpAllBanks takes the character directly and does not need it in the
      // array either.
      WarnOfSkeletonClashes(*character);
      HookUpAllBanks(character);
      m_characterArray.Add(character);
      return data;
    }
  }
  // Reached by an unknown type or a failed check. The bound data is released here, and null
  // reports the refusal.
  ReportChannel().Print("WQTDataManager: resource refused: %s\n", error != nullptr ? error : "unknown type");
  info.ReleaseResourceData();
  return nullptr;
}

void WQTDataManager::WarnOfSkeletonClashes(const ChrCntl_ChrInfo_s& character) {
  const std::uint32_t self = FirstWord(character.nameID);
  for (std::int32_t s = 0; s < character.numSkeletons; ++s) {
    const ChrCntl_Skeleton_s& mine = character.skeletons.get()[s];
    for (std::uint32_t c = 0; c < m_characterArray.Size(); ++c) {
      const ChrCntl_ChrInfo_s& other = *m_characterArray[c];
      const std::uint32_t otherName = FirstWord(other.nameID);
      // Records of the same name are not compared, so a clash is between two differently named
      // characters.
      if (otherName == self) continue;
      for (std::int32_t o = 0; o < other.numSkeletons; ++o) {
        const ChrCntl_Skeleton_s& theirs = other.skeletons.get()[o];
        if (theirs.nameID != mine.nameID || SameBones(mine, theirs)) continue;
        // Ordering the two names makes the pair independent of load order: 0x20 meeting 0x10 and
        // 0x10 meeting 0x20 both give (0x10, 0x20), so the clash is printed once per skeleton. It
        // is only a warning, and the character still loads.
        const SkeletonClash clash{mine.nameID, std::min(self, otherName), std::max(self, otherName)};
        bool known = false;
        for (std::uint32_t k = 0; k < m_skeletonClashes.Size() && !known; ++k) known = m_skeletonClashes[k] == clash;
        if (known) continue;
        m_skeletonClashes.Add(clash);
        ReportChannel().Print(
            "WQTDataManager: characters 0x%08X and 0x%08X name one skeleton 0x%08X with different bones\n",
            otherName, self, static_cast<std::uint32_t>(mine.nameID));
      }
    }
  }
}

void WQTDataManager::UnloadResource(CResourceUnloadInfo& info) {
  Hold hold(m_characterMutex);
  if (info.m_typeID == ChrCntl_MotionBankHeader_s::kTypeId) {
    std::uint32_t at = kNotFound;
    for (std::uint32_t i = 0; i < m_bankArray.Size() && at == kNotFound; ++i)
      if (m_bankArray[i].m_bankID == *info.m_pGUID) at = i;
    if (at == kNotFound) return;
    BankInfo& record = m_bankArray[at];
    // When relocating, the bank stays attached and its record stays in the array. The views must
    // be flagged now, while the record still describes the old address range.
    if (m_bReload) {
      record.m_pReloadFrom = static_cast<ChrCntl_MotionBankHeader_s*>(info.m_pData);
      CheckAnimViews(record);
      return;
    }
    BankInfo* replacement = nullptr;
    for (std::uint32_t i = 0; i < m_bankArray.Size() && replacement == nullptr; ++i) {
      BankInfo& other = m_bankArray[i];
      // A copy has a different full id but passes EqualLow96. It can take over the characters of
      // the bank that is leaving.
      if (i != at && !(other.m_bankID == record.m_bankID) && other.m_bankID.EqualLow96(record.m_bankID))
        replacement = &other;
    }
    // The pointer is taken out of the record first. Characters are detached before the bank is
    // unregistered, and the record is deleted last because UnregisterAllCharacters still edits its
    // list.
    ChrCntl_MotionBankHeader_s* bank = record.m_pBank;
    if (record.m_linkedChars.Size() > 0) UnregisterAllCharacters(bank, &record, replacement);
    Character_UnregisterMotionBank(bank);
    m_bankArray.DeleteFast(at);
    return;
  }
  if (info.m_typeID == ChrCntl_ChrInfo_s::kTypeId) {
    auto* character = static_cast<ChrCntl_ChrInfo_s*>(info.m_pData);
    // The character is removed from the banks that list it before Character_DeInit runs, so no
    // m_linkedChars entry is left pointing at it.
    for (std::uint32_t i = 0; i < m_bankArray.Size(); ++i) {
      BankInfo& b = m_bankArray[i];
      if (!Lists(b.m_linkedChars, character)) continue;
      Character_DetachMotionBank(b.m_pBank, character);
      RemoveFrom(b.m_linkedChars, character);
    }
    RemoveFrom(m_characterArray, character);
    KZ::WQT::Character_DeInit(character, m_pAllocator);
  }
}

// ---------------------------------------------------------------------------
// Views and lookups

void WQTDataManager::RegisterAnimView(ChrCntl_AnimViewInfo_s* view) {
  if (view == nullptr) return;
  int mapped = 0;
  // An entry of 0xFF is a bone without a counterpart. The count serves the message only, and a
  // view without a mapping reports 0.
  for (int b = 0; view->pSkeletonMapping != nullptr && b < view->maxBones; ++b)
    if (view->pSkeletonMapping[b] != 0xFF) ++mapped;
  ReportChannel().Print("WQTDataManager: view of character 0x%08X maps %d of %d bones onto its model\n",
                        view->character != nullptr ? FirstWord(view->character->nameID) : 0u, mapped,
                        static_cast<int>(view->maxBones));
  const std::uint32_t name = view->character != nullptr ? FirstWord(view->character->nameID) : 0;
  if (view->character != nullptr) {
    for (auto it = m_animViewList.Begin(); it.IsValid(); ++it) {
      const ChrCntl_AnimViewInfo_s* other = *it;
      if (other->character != nullptr && FirstWord(other->character->nameID) == name) {
        // Placing the view beside the first one of its name keeps each character's views in one
        // unbroken run, on which the early exit in ReserveAllInstVars depends. Appending it
        // instead could give A, B, A, and the last A would be missed.
        m_animViewList.Insert(it, view);
        return;
      }
    }
  }
  m_animViewList.Append(view);
}

void WQTDataManager::UnregisterAnimView(ChrCntl_AnimViewInfo_s* view) {
  m_animViewList.Remove(view);
}

ChrCntl_ChrInfo_s* WQTDataManager::FindRCBByID(const guid128_t* id) const {
  // The cast does no type check, so the id must be that of a character record.
  return static_cast<ChrCntl_ChrInfo_s*>(PXD::CResourceManager::FindById(id));
}

void WQTDataManager::SetReloadFlag(bool reload) {
  m_bReload = reload;
  if (!reload) return;
  // Characters are prepared when the flag is raised, so this call has to come before the banks are
  // unloaded. Clearing the flag does not cancel a pending reload, since LoadResource looks at
  // m_pReloadFrom instead.
  for (std::uint32_t i = 0; i < m_characterArray.Size(); ++i) KZ::WQT::Character_PrepareToRelocateBanks(m_characterArray[i]);
}

bool WQTDataManager::DoesBankBelongToChar(const ChrCntl_ChrInfo_s* character, const ChrCntl_MotionBankHeader_s* bank) {
  if (character == nullptr || bank == nullptr) return false;
  // A bank belongs to a character either by carrying its name or, below, by coming from a source
  // character whose id is among the character's referenced containers.
  if (FirstWord(bank->chrInfoNameID) == FirstWord(character->nameID)) return true;
  const std::uint32_t source = bank->sourceCharNameId;
  for (std::int32_t i = 0; i < character->numReferencedContainers; ++i)
    if (character->GetReferencedContainerId(i) == source) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Attaching

bool WQTDataManager::EquivalentCopyLists(const BankInfo* self, const guid128_t& id,
                                         const ChrCntl_ChrInfo_s* character) const {
  for (std::uint32_t i = 0; i < m_bankArray.Size(); ++i) {
    const BankInfo& other = m_bankArray[i];
    // Keeps a character from being attached to two copies of one bank. The record passed as self
    // is skipped, so its own list does not count.
    if (&other != self && other.m_bankID.EqualLow96(id) && Lists(other.m_linkedChars, character)) return true;
  }
  return false;
}

void WQTDataManager::AttachAndReserve(ChrCntl_MotionBankHeader_s* bank, ChrCntl_ChrInfo_s* character) {
  Character_AttachMotionBank(bank, character);
  ReportChannel().Print("WQTDataManager: bank of %d motions attached to character 0x%08X\n",
                        static_cast<int>(bank->numMotions), FirstWord(character->nameID));
  // The views already registered for this character are given the new bank's count. Without such
  // views the call has no effect.
  ReserveAllInstVars(character, bank->maxInstVars);
}

bool WQTDataManager::HookUpAllCharacters(ChrCntl_MotionBankHeader_s* bank, BankInfo* info) {
  Hold hold(m_characterMutex);
  bool any = false;
  const std::uint32_t n = m_characterArray.Size();
  for (std::uint32_t i = 0; i < n; ++i) {
    ChrCntl_ChrInfo_s* character = m_characterArray[i];
    if (!DoesBankBelongToChar(character, bank)) continue;
    // Set before the copy test, so the result says that a matching character exists, even if a
    // copy already serves it. HookUpAllBanks differs: it returns true only when it attached
    // something.
    any = true;
    if (info != nullptr && EquivalentCopyLists(info, info->m_bankID, character)) continue;
    if (info != nullptr) info->m_linkedChars.Add(character);
    AttachAndReserve(bank, character);
  }
  return any;
}

bool WQTDataManager::HookUpAllBanks(ChrCntl_ChrInfo_s* character) {
  Hold hold(m_characterMutex);
  bool any = false;
  for (std::uint32_t i = 0; i < m_bankArray.Size(); ++i) {
    BankInfo& b = m_bankArray[i];
    // A bank waiting for its reload is passed over, because m_pBank still holds the old address.
    if (b.m_pReloadFrom != nullptr || !DoesBankBelongToChar(character, b.m_pBank)) continue;
    if (EquivalentCopyLists(&b, b.m_bankID, character)) continue;
    b.m_linkedChars.Add(character);
    AttachAndReserve(b.m_pBank, character);
    any = true;
  }
  return any;
}

void WQTDataManager::UnregisterAllCharacters(ChrCntl_MotionBankHeader_s* bank, BankInfo* info, BankInfo* replacement) {
  Hold hold(m_characterMutex);
  const std::uint32_t n = m_characterArray.Size();
  for (std::uint32_t i = 0; i < n; ++i) {
    ChrCntl_ChrInfo_s* character = m_characterArray[i];
    if (!DoesBankBelongToChar(character, bank)) continue;
    // A character may match the bank by name yet be served by a copy. Only those in this record's
    // list were attached through it, so only they are detached.
    if (info != nullptr && !Lists(info->m_linkedChars, character)) continue;
    Character_DetachMotionBank(bank, character);
    if (info != nullptr) RemoveFrom(info->m_linkedChars, character);
    // The handover happens character by character. If copies X and Y are loaded and X lists the
    // character, unloading X detaches it there, adds it to Y's list and attaches Y's bank.
    if (replacement != nullptr) {
      replacement->m_linkedChars.Add(character);
      AttachAndReserve(replacement->m_pBank, character);
    }
  }
}

void WQTDataManager::ReserveAllInstVars(const ChrCntl_ChrInfo_s* character, std::uint32_t count) {
  if (character == nullptr) return;
  const std::uint32_t name = FirstWord(character->nameID);
  bool matched = false;
  for (auto it = m_animViewList.Begin(); it.IsValid(); ++it) {
    ChrCntl_AnimViewInfo_s* view = *it;
    const bool same = view->character != nullptr && FirstWord(view->character->nameID) == name;
    if (same) {
      ChrCntl_AnimView_ReserveInstVars(view, count);
      matched = true;
    } else if (matched) {
      break;  // the views of one character are kept together
    }
  }
}

// ---------------------------------------------------------------------------
// Relocation

void WQTDataManager::CheckAnimViews(const BankInfo& info) {
  for (auto it = m_animViewList.Begin(); it.IsValid(); ++it) {
    // Views chained through next are visited as well as the one in the list, since they can hold
    // bank pointers of their own.
    for (ChrCntl_AnimViewInfo_s* view = *it; view != nullptr; view = view->next) {
      bool marked = false;
      for (int bit = 0; bit < kBankPointers; ++bit) {
        if (!Inside(BankPointer(*view, bit), info)) continue;
        // With animTree and prevState[1].animTree inside the bank, bits 0 and 3 are set, giving
        // 0x9. The counter below still rises by one, as it counts banks and not pointers.
        view->m_RelocationFlags |= 1u << bit;
        marked = true;
      }
      if (marked) ++view->m_NumRelocatedBanks;
    }
  }
}

void WQTDataManager::ReloadBank(BankInfo& info, ChrCntl_MotionBankHeader_s* bank, std::uint32_t size) {
  ChrCntl_Motion_HookUpBankPointers(bank);
  ChrCntl_Motion_ForgetBank(info.m_pReloadFrom);
  Character_ResolveMotionBank(bank, size);
  const std::ptrdiff_t delta =
      reinterpret_cast<std::intptr_t>(bank) - reinterpret_cast<std::intptr_t>(info.m_pReloadFrom);
  // Both fixups find old pointers by the range in info, so they must run before m_pBank and
  // m_pBankEnd are replaced. A bank moving from 0x1000 to 0x5000 has delta 0x4000, and a pointer
  // 0x1230 becomes 0x5230. Offsets within the bank are kept, so the new image must have the same
  // layout.
  FixupAllAnimViews(info, delta);
  FixupAllCharacters(info, delta);
  info.m_pReloadFrom = nullptr;
  info.m_pBank = bank;
  info.m_pBankEnd = reinterpret_cast<std::uint8_t*>(bank) + size;
}

void WQTDataManager::FixupAllAnimViews(const BankInfo& info, std::ptrdiff_t delta) {
  for (auto it = m_animViewList.Begin(); it.IsValid(); ++it) {
    for (ChrCntl_AnimViewInfo_s* view = *it; view != nullptr; view = view->next) {
      if (view->m_NumRelocatedBanks <= 0) continue;
      bool moved = false;
      for (int bit = 0; bit < kBankPointers; ++bit) {
        // The flag alone is not enough, as it may have been set for another bank that is also
        // moving. Clearing it after the move keeps a pointer from being shifted twice when the old
        // and new ranges overlap.
        if ((view->m_RelocationFlags & (1u << bit)) == 0 || !Inside(BankPointer(*view, bit), info)) continue;
        MoveBankPointer(*view, bit, delta);
        view->m_RelocationFlags &= ~(1u << bit);
        moved = true;
      }
      // Mirrors the single increment in CheckAnimViews: a view with pointers into two moving banks
      // goes from 2 to 1 with the first reload and to 0 with the second.
      if (moved) --view->m_NumRelocatedBanks;
    }
  }
}

void WQTDataManager::FixupAllCharacters(const BankInfo& info, std::ptrdiff_t delta) {
  Hold hold(m_characterMutex);
  // Only linked characters are relocated, and the range passed is still that of the old bank.
  for (std::uint32_t i = 0; i < info.m_linkedChars.Size(); ++i)
    KZ::WQT::Character_RelocateBank(info.m_linkedChars[i], info.m_pBank, info.m_pBankEnd, delta);
}

}  // namespace TULM::Framework::Animation
