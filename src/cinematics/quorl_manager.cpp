// The cinematic manager: sequence resources in and out, the player's tick,
// the seen-sequence record and the fade-up after stream loading.
#include "cinematics/quorl_manager.h"

#include "cinematics/quorl.h"
#include "cinematics/quorl_interface.h"
#include "foundation/endian.h"
#include "framework/core/logic.h"
#include "framework/toolkits/time/time_toolkit.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Quorl {

// Steps the cinematic player from the game's tick messages and answers the resource and save
// systems on its behalf. A running tick simulates and displays with the frame's time, then polls a
// pending stream load; a paused tick does the same two steps with zero time and no poll. Loaded
// data goes through the player's parser and is given back bin by bin on unload. Keys of seen
// sequences collect in one fixed array, which the skippable check searches and the save and
// restore calls write out and merge back in.
QuorlManager::QuorlManager(KZ::Allocator::IAllocator* allocator, unsigned int maxSequences)
    : m_pAllocator(allocator), m_persistMask(maxSequences) {
  // This reference is paired with the Release in the destructor, and a null allocator is accepted
  // in both places.
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  AddHandledResourceType(SequenceFormat::kResourceType, 1, 2);
  Quorl::initialize();
  LinkMsg(PXD::iMsgRunningTick, kTickPriority);
  LinkMsg(PXD::iMsgPausedTick, kTickPriority);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, m_persistMask);
}

QuorlManager::~QuorlManager() {
  Quorl::terminate();
  UnLinkMsg(PXD::iMsgRunningTick);
  UnLinkMsg(PXD::iMsgPausedTick);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // Unregisters only while the key still leads to this manager, so an object registered later
    // under the same key keeps its entry.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

void QuorlManager::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(PXD::iMsgRunningTick)) {
    // The step is copied before the time scale changes, so a new scale cannot alter the frame
    // being simulated now.
    const float dt = Time::g_simFrameTimeInSec;
    if (Quorl::smbIsIGCRunning) {
      Quorl::adjustTimeScale(dt);
      Time::SetSimTimeScale(Quorl::smTimeScale);
    }
    Quorl::simulate(dt);
    Quorl::display();
    QuorlInterface* game = QuorlInterface::smpInterface;
    if (mbIsCheckingStreamLoad && game != nullptr && game->isStreamLoadDone()) {
      if (mbFadeUpOnStreamLoadComplete) game->screenFadeOut(0.0f, 0.0f, 0.0f, kStreamLoadFadeSeconds);
      // Disarms the poll so the fade runs once, and puts fade-up back to true, so a load that
      // asked for no fade does not silence the next one.
      SetIsCheckingStreamLoad(false, true);
    }
  } else if (msg.IsMsg(PXD::iMsgPausedTick)) {
    Quorl::simulate(0.0f);
    Quorl::display();
  }
}

void* QuorlManager::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(m_pAllocator, KZ::TagValuePair{KZ::kTagAlignment, 16}, 0);
  if (data == nullptr) return nullptr;
  SequenceMaster* master = Quorl::parseResource(static_cast<SequenceMaster*>(data), info.m_dataSize);
  if (master == nullptr) {
    Quorl::ReportChannel().Print("Quorl: resource \"%s\" not loaded\n", info.m_pName != nullptr ? info.m_pName : "");
    // The bound data is released only if the load info still holds it.
    if (info.HoldsData()) info.ReleaseResourceData();
    return nullptr;
  }
  return master;
}

void QuorlManager::UnloadResource(CResourceUnloadInfo& info) {
  auto* master = static_cast<SequenceMaster*>(info.m_pData);
  if (master == nullptr) return;
  for (std::uint32_t i = 0; i < master->NumBins(); ++i) Quorl::freeResource(master->GetBin(i));
}

void QuorlManager::AddSequenceRecord(const guid128_t* guid) {
  if (guid != nullptr) AddSequenceRecord(SequenceKey(*guid));
}

bool QuorlManager::AddSequenceRecord(std::uint32_t key) {
  // The search runs before the capacity check, so a key that is already stored succeeds even when
  // all 64 slots are taken.
  for (std::uint32_t i = 0; i < miSequenceRecordCount; ++i) {
    if (maSequenceRecord[i] == key) return true;
  }
  if (miSequenceRecordCount >= kMaxSequenceRecords) {
    Quorl::ReportChannel().Print("Quorl: the seen-sequence record holds %u keys; 0x%08X not recorded\n",
                                 kMaxSequenceRecords, key);
    return false;
  }
  maSequenceRecord[miSequenceRecordCount++] = key;
  return true;
}

void QuorlManager::CheckSequenceRecord(const guid128_t* guid) {
  // Cleared first, so a null or unknown GUID leaves the sequence unskippable rather than keeping
  // the last answer.
  mbIsSkippable = false;
  if (guid == nullptr) return;
  const std::uint32_t key = SequenceKey(*guid);
  for (std::uint32_t i = 0; i < miSequenceRecordCount; ++i) {
    if (maSequenceRecord[i] == key) mbIsSkippable = true;
  }
}

std::uint32_t QuorlManager::PersistableGetSize(std::uint32_t) { return kRecordSize; }

void QuorlManager::PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) {
  if (buffer == nullptr || size < kRecordSize) return;
  auto* out = static_cast<unsigned char*>(buffer);
  // All 64 slots are written whatever the count, the unused ones as zero, so the size is fixed:
  // 256 bytes of keys, then the count at offset 256, 260 in all.
  for (std::uint32_t i = 0; i < kMaxSequenceRecords; ++i) KZ::Endian::big_put(out + 4 * i, maSequenceRecord[i], 4);
  KZ::Endian::big_put(out + 4 * kMaxSequenceRecords, miSequenceRecordCount, 4);
}

bool QuorlManager::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) {
  if (data == nullptr) return true;
  if (size != kRecordSize) {
    Quorl::ReportChannel().Print("Quorl: seen-sequence record of %u bytes refused (it is %u bytes)\n", size,
                                 kRecordSize);
    return true;
  }
  const auto* in = static_cast<const unsigned char*>(data);
  for (std::uint32_t i = 0; i < kMaxSequenceRecords; ++i) {
    const std::uint32_t key = KZ::Endian::big_get(in + 4 * i, 4);
    // Keys are merged through AddSequenceRecord, so those already present are not doubled. Zero
    // marks an unused slot and is passed over.
    if (key != 0) AddSequenceRecord(key);
  }
  return true;
}

void QuorlManager::SetIsCheckingStreamLoad(bool checking, bool fadeUp) {
  mbIsCheckingStreamLoad = checking;
  mbFadeUpOnStreamLoadComplete = fadeUp;
}

}  // namespace TULM::Quorl
