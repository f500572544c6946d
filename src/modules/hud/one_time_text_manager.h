#pragma once
// Help texts shown only the first time their situation arises. For each text
// id the manager keeps its type bits and whether it was viewed; designers
// switch whole types off and on by message, and everything goes into the save
// game. Callers ask before showing a text and report when they showed one.
#include <cstdint>

#include "foundation/map.h"
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "framework/core/persistable_registry.h"

namespace TULM::Modules {

struct OTTRecord {
  std::uint16_t m_OTTType = 0;
  std::uint16_t m_viewedCount = 0;  // 0 not viewed, 1 viewed
};

class OneTimeTextManager : public Singleton<OneTimeTextManager>,
                           public Framework::IPersistable,
                           public PXD::CEventHandler {
 public:
  static constexpr std::uint32_t kPersistKey = 0x0BC7E29A;
  // Type bits named by the messages; callers may use others.
  static constexpr std::uint16_t kTypeTutorial = 0x1;
  static constexpr std::uint16_t kTypeScore = 0x2;
  static constexpr std::uint16_t kTypeVenue = 0x4;
  static constexpr std::uint32_t kExpectedRecords = 1024;
  // Save block: both masks (u16 each), then per record the text id (u32),
  // its type and its viewed count (u16 each), big-endian.
  static constexpr std::uint32_t kBlockHeaderSize = 4;
  static constexpr std::uint32_t kBlockRecordSize = 8;

  explicit OneTimeTextManager(std::uint32_t persistCategory);
  ~OneTimeTextManager() override;
  OneTimeTextManager(const OneTimeTextManager&) = delete;
  OneTimeTextManager& operator=(const OneTimeTextManager&) = delete;

  // Adds {type, not viewed} for an unknown id; a known id keeps its record.
  void RegisterOneTimeText(std::uint32_t textId, std::uint16_t type);
  // True for an unknown id, else when not viewed and its type not inhibited.
  bool ShouldDisplayOneTimeText(std::uint32_t textId) const;
  // Marks a known, not inhibited text viewed; anything else changes nothing.
  void SetOneTimeTextViewed(std::uint32_t textId);
  bool ShouldDisplayOneTimeTextOfType(std::uint16_t type) const;
  // Both masks 0 and every record gone.
  void Reset();

  void HandleEvents(PXD::CMsg& msg) override;
  std::uint32_t PersistableGetSize(std::uint32_t key) override;
  void PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) override;
  bool PersistableRestore(std::uint32_t key, const void* data, std::uint32_t size, PXD::CEventId& doneEvent) override;

  std::uint32_t GetPersistCategory() const { return m_persistCategory; }
  std::uint32_t GetNumRecords() const { return m_mapKeyToRecord.Size(); }

  PXD::CEventId iMsgTurnOffAllOneTimeText, iMsgTurnOnAllOneTimeText, iMsgTurnOffFirstTimeTutorialText,
      iMsgTurnOnFirstTimeTutorialText, iMsgTurnOffFirstTimeScoreText, iMsgTurnOnFirstTimeScoreText,
      iMsgTurnOffFirstTimeVenueText, iMsgTurnOnFirstTimeVenueText;
  std::uint16_t m_OTTTypesToInhibit_fromCode = 0;
  std::uint16_t m_OTTTypesToInhibit_fromRWS = 0;

 private:
  bool IsInhibited(std::uint16_t type) const {
    return (type & (m_OTTTypesToInhibit_fromCode | m_OTTTypesToInhibit_fromRWS)) != 0;
  }

  mutable Map<std::uint32_t, OTTRecord> m_mapKeyToRecord;
  std::uint32_t m_persistCategory;
};

}  // namespace TULM::Modules
