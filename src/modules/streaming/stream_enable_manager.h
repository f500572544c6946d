#pragma once
// Arbitrates forced loading and unloading of world streams between several
// requesters. A requester names its context by one bit of a 16-bit mask and
// asks that a stream (by its 32-bit GUID) be kept loaded (enable) or kept
// unloaded (disable). Per stream the manager keeps which contexts enable and
// which disable it; the context with the lowest bit that has an opinion
// decides, and only that decision reaches the stream manager (streams it
// knows) or the simulation manager's sim-group load override (the others).
// Opinions are masks, not counts: a context asking twice changes nothing.
// The opinions of context bit 0 are saved with the game.
#include <cstdint>

#include "foundation/array.h"
#include "foundation/guid.h"
#include "foundation/singleton.h"
#include "framework/core/persistable_registry.h"

namespace TULM::Modules {

using TULM::Common::guid32_t;

class StreamEnableManager : public Framework::IPersistable, public Singleton<StreamEnableManager> {
 public:
  static constexpr std::uint32_t kPersistKey = 0x964A0392;
  static constexpr std::uint32_t kPersistMask = 1;
  // The contexts whose opinions are saved.
  static constexpr std::uint16_t kSavedContexts = 0x0001;
  // Saved record: a u32 count, then per entry the GUID and both masks (u16 each).
  static constexpr std::uint32_t kRecordHeaderSize = 4;
  static constexpr std::uint32_t kRecordEntrySize = 8;

  struct StreamRef {
    guid32_t m_streamGuid;
    std::uint16_t m_enableMask = 0;
    std::uint16_t m_disableMask = 0;
  };

  // Registers with the persistable registry when there is one.
  StreamEnableManager();
  ~StreamEnableManager() override;
  StreamEnableManager(const StreamEnableManager&) = delete;
  StreamEnableManager& operator=(const StreamEnableManager&) = delete;

  // Adds the context(s) of `contextMask` as enabling (or disabling) the stream.
  void ForceLoadEnable(std::uint16_t contextMask, guid32_t stream, bool enable, bool attempt);
  // Drops the opinion of the context(s), whichever it was (`enable` unused).
  void ReleaseForceLoadEnable(std::uint16_t contextMask, guid32_t stream, bool enable, bool attempt);
  // Releases every decision and forgets every opinion.
  void Clear();

  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  // Loads the stream unless it is already requested or an ancestor is not.
  static void AttemptLoad(guid32_t stream);
  // Unloads the stream when the stream manager holds it.
  static void AttemptUnload(guid32_t stream);

  std::uint32_t GetNumStreamRefs() const { return m_arrStreamRef.Size(); }
  // The entry of the stream, or null.
  const StreamRef* FindStreamRef(guid32_t stream) const;

 private:
  int Find(guid32_t stream) const;
  static std::uint32_t RecordSize(std::uint32_t count) { return kRecordHeaderSize + kRecordEntrySize * count; }

  Array<StreamRef> m_arrStreamRef;
};

}  // namespace TULM::Modules
