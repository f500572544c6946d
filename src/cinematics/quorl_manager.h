#pragma once
// The cinematic library's owner inside the game: the resource handler of
// "QUORL_SEQ_MASTER" resources, the per-frame driver of the player, the saved
// record of sequences already seen (which makes them skippable), and the
// fade-up once a cinematic's streams have loaded.
#include <cstdint>

#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/resource_handler.h"
#include "platform/allocator/allocator.h"

namespace TULM::Quorl {

using TULM::Common::guid128_t;

class QuorlManager : public PXD::CEventHandler,
                     public PXD::CResourceHandler,
                     public Singleton<QuorlManager>,
                     public Framework::IPersistable {
 public:
  static constexpr std::uint32_t kPersistKey = 0xF5D40878;
  static constexpr std::uint16_t kTickPriority = 0x1001;
  static constexpr std::uint32_t kMaxSequenceRecords = 64;
  // Saved record: 64 big-endian keys, then the big-endian count.
  static constexpr std::uint32_t kRecordSize = 4 * kMaxSequenceRecords + 4;
  static constexpr float kStreamLoadFadeSeconds = 0.5f;

  // maxSequences: the persistable category mask the record is saved under.
  QuorlManager(KZ::Allocator::IAllocator* allocator, unsigned int maxSequences);
  ~QuorlManager() override;
  QuorlManager(const QuorlManager&) = delete;
  QuorlManager& operator=(const QuorlManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;
  virtual void AddSequenceRecord(const guid128_t* guid);
  // False (reported) when the record is full.
  virtual bool AddSequenceRecord(std::uint32_t key);
  virtual bool IsSequenceSkippable() const { return mbIsSkippable; }
  virtual void CheckSequenceRecord(const guid128_t* guid);
  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;
  virtual void SetIsCheckingStreamLoad(bool checking, bool fadeUp);
  virtual void SetFadeUpOnStreamLoadComplete(bool fadeUp) { mbFadeUpOnStreamLoadComplete = fadeUp; }

  // The key of a placed instance's GUID: its first two words summed.
  static std::uint32_t SequenceKey(const guid128_t& guid) { return Common::ToGuid32(guid).m_data; }

  KZ::Allocator::IAllocator* m_pAllocator;
  std::uint32_t maSequenceRecord[kMaxSequenceRecords] = {};
  std::uint32_t miSequenceRecordCount = 0;
  bool mbIsSkippable = false;
  bool mbIsCheckingStreamLoad = false;
  bool mbFadeUpOnStreamLoadComplete = true;

 private:
  std::uint32_t m_persistMask;
};

}  // namespace TULM::Quorl
