#pragma once
// A save point: one blob holding, for a category mask, the data of every
// matching persistable in registry order. It can be restored (each
// persistable reads its block back, perhaps over several frames), partly
// refreshed from the live state, copied out, and rebuilt from a copy.
//
// Blob (big-endian words): u32 category mask; then per persistable a block
// {u32 key, u32 0, u32 size n, n bytes, zero padding to a multiple of 4}.
#include <cstdint>
#include <functional>

#include "foundation/safe_ptr.h"
#include "framework/core/event_handler.h"
#include "framework/core/persistable_registry.h"
#include "platform/allocator/allocator.h"

namespace TULM::Framework {

class SavePoint : public PXD::CEventHandler, public SafeObj {
 public:
  static constexpr std::uint32_t kBlockHeaderSize = 12;
  using CustomRestoreCb = bool (*)(IPersistable* persistable, std::uint32_t key, const void* data, std::uint32_t size,
                                   PXD::CEventId& doneEvent);

  SavePoint();
  // Copies the blob into a block of `allocator`.
  SavePoint(const char* data, std::uint32_t size, KZ::Allocator::IAllocator* allocator);
  ~SavePoint() override;
  SavePoint(const SavePoint&) = delete;
  SavePoint& operator=(const SavePoint&) = delete;

  // Stores the persistables sharing a bit with `mask`; false only when the
  // blob could not be allocated. Nothing to store leaves no blob.
  bool Store(KZ::Allocator::IAllocator* allocator, std::uint32_t mask);
  // Restores the blocks of persistables sharing a bit with `mask` and sends
  // `completeEvent` (when given) once done; without a blob every matching
  // persistable is reset. Every block is checked before it is read: a blob
  // whose sizes do not add up ends the restore with an error at the first
  // block that does not fit, the blocks before it staying restored (false
  // when that happened before the call returns); the completion is still sent.
  bool Restore(PXD::CEventId* completeEvent, std::uint32_t mask, CustomRestoreCb cb = nullptr);
  // Stores again the blocks whose persistable shares a bit with `mask` and
  // still has the block's size; whether any was refreshed.
  bool Splice(std::uint32_t mask);
  // A new block of the save point's allocator: the blob, then zeros up to
  // `minSize`. Null when there is no blob or no allocator.
  void* CopyBuffer(std::uint32_t& bufferSize, std::uint32_t& dataSize, std::uint32_t minSize);
  void Free();

  void HandleEvents(PXD::CMsg& msg) override;

  bool HasData() const { return m_pData != nullptr; }
  const std::uint8_t* GetData() const { return m_pData; }
  std::uint32_t GetSize() const { return m_nTotalBytes; }
  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }
  bool IsRestoring() const { return m_bRestoring; }
  // Whether a blob's blocks fit it exactly (what a dump checks before it prints).
  static bool IsWellFormed(const std::uint8_t* data, std::uint32_t size);
  // Each block of a well-formed blob in order (its key and its stored
  // bytes); nothing, and false, for a blob whose blocks do not fit it.
  using BlockVisitor = std::function<void(std::uint32_t key, const std::uint8_t* bytes, std::uint32_t size)>;
  static bool ForEachBlock(const std::uint8_t* data, std::uint32_t size, const BlockVisitor& visit);

 private:
  void StartNextBlock();
  void ResetPersistables();
  void RestoreDone(bool success);
  bool RestoreOne(IPersistable* p, std::uint32_t key, const void* data, std::uint32_t size);

  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  std::uint32_t m_nTotalBytes = 0;
  std::uint8_t* m_pData = nullptr;
  std::uint32_t m_nRemaining = 0;
  const std::uint8_t* m_pCursor = nullptr;
  PXD::CEventId m_restoreEvent;
  PXD::CEventId* m_saveCompleteEvent = nullptr;
  std::uint32_t m_mask = 0;
  CustomRestoreCb m_pCustomRestoreCb = nullptr;
  bool m_bRestoring = false;
  bool m_bRestoreFailed = false;  // the last restore ended with an error
};

}  // namespace TULM::Framework
