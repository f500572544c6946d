/*
 * Decides whether a text meant to be shown once may still appear, from a record per text id and
 * two masks of inhibited types. Gameplay registers a text, asks whether to show it and then marks
 * it viewed, while messages raise or lower bits in the designers' mask. Masks and records are
 * saved together, so a viewed text stays viewed after a load.
 */
#include "modules/hud/one_time_text_manager.h"

#include "foundation/endian.h"

namespace TULM::Modules {

namespace {

// Each message and what it does to the designers' inhibit mask.
struct MaskMessage {
  const char* name;
  // A pointer to member, so that one table serves to register, match and release the ids, which
  // live in the manager object.
  PXD::CEventId OneTimeTextManager::*id;
  std::uint16_t set;    // bits raised
  std::uint16_t clear;  // bits lowered
};

// A new message needs a row here and an id member; constructor, destructor and HandleEvents all
// walk this table.
constexpr MaskMessage kMaskMessages[] = {
    {"iMsgTurnOffAllOneTimeText", &OneTimeTextManager::iMsgTurnOffAllOneTimeText, 0xFFFF, 0},
    {"iMsgTurnOnAllOneTimeText", &OneTimeTextManager::iMsgTurnOnAllOneTimeText, 0, 0xFFFF},
    {"iMsgTurnOffFirstTimeTutorialText", &OneTimeTextManager::iMsgTurnOffFirstTimeTutorialText,
     OneTimeTextManager::kTypeTutorial, 0},
    {"iMsgTurnOnFirstTimeTutorialText", &OneTimeTextManager::iMsgTurnOnFirstTimeTutorialText, 0,
     OneTimeTextManager::kTypeTutorial},
    {"iMsgTurnOffFirstTimeScoreText", &OneTimeTextManager::iMsgTurnOffFirstTimeScoreText,
     OneTimeTextManager::kTypeScore, 0},
    {"iMsgTurnOnFirstTimeScoreText", &OneTimeTextManager::iMsgTurnOnFirstTimeScoreText, 0,
     OneTimeTextManager::kTypeScore},
    {"iMsgTurnOffFirstTimeVenueText", &OneTimeTextManager::iMsgTurnOffFirstTimeVenueText,
     OneTimeTextManager::kTypeVenue, 0},
    {"iMsgTurnOnFirstTimeVenueText", &OneTimeTextManager::iMsgTurnOnFirstTimeVenueText, 0,
     OneTimeTextManager::kTypeVenue},
};

}  // namespace

OneTimeTextManager::OneTimeTextManager(std::uint32_t persistCategory)
    : m_mapKeyToRecord(kExpectedRecords), m_persistCategory(persistCategory) {
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, persistCategory);
  for (const MaskMessage& m : kMaskMessages) {
    RegisterMsg(this->*m.id, m.name);
    LinkMsg(this->*m.id);
  }
}

OneTimeTextManager::~OneTimeTextManager() {
  Reset();
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // Gives the key up only if it still belongs to this object and not to another one registered
    // since.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
  for (const MaskMessage& m : kMaskMessages) {
    UnLinkMsg(this->*m.id);
    UnRegisterMsg(this->*m.id);
  }
}

// A known id keeps its type and its viewed count, so registering again, for instance after a load,
// does not bring a viewed text back.
void OneTimeTextManager::RegisterOneTimeText(std::uint32_t textId, std::uint16_t type) {
  if (m_mapKeyToRecord.Lookup(textId).IsValid()) return;
  OTTRecord& record = m_mapKeyToRecord[textId];
  record.m_OTTType = type;
  record.m_viewedCount = 0;
}

bool OneTimeTextManager::ShouldDisplayOneTimeText(std::uint32_t textId) const {
  const auto it = m_mapKeyToRecord.Lookup(textId);
  // An unregistered text has no known type to test against the masks and may be shown.
  if (!it.IsValid()) return true;
  return it->value.m_viewedCount == 0 && !IsInhibited(it->value.m_OTTType);
}

// A text of an inhibited type is not marked, so it can still appear once its type is allowed
// again. Unregistered ids are ignored, and the count is set to 1 however often this is called.
void OneTimeTextManager::SetOneTimeTextViewed(std::uint32_t textId) {
  const auto it = m_mapKeyToRecord.Lookup(textId);
  if (!it.IsValid() || IsInhibited(it->value.m_OTTType)) return;
  it->value.m_viewedCount = 1;
}

// Looks at the type alone; whether particular texts were viewed plays no part.
bool OneTimeTextManager::ShouldDisplayOneTimeTextOfType(std::uint16_t type) const { return !IsInhibited(type); }

void OneTimeTextManager::Reset() {
  m_OTTTypesToInhibit_fromCode = 0;
  m_OTTTypesToInhibit_fromRWS = 0;
  m_mapKeyToRecord.Clear();
}

void OneTimeTextManager::HandleEvents(PXD::CMsg& msg) {
  for (const MaskMessage& m : kMaskMessages) {
    const PXD::CEventId& id = this->*m.id;
    if (!id.IsValid() || !msg.IsMsg(id)) continue;
    // Raises first, then lowers. From 0, turning all off gives 0xFFFF, and turning tutorials on
    // then lowers just the kTypeTutorial bits, leaving the other types off. The mask set from code
    // is not touched.
    m_OTTTypesToInhibit_fromRWS = static_cast<std::uint16_t>((m_OTTTypesToInhibit_fromRWS | m.set) & ~m.clear);
    return;
  }
}

std::uint32_t OneTimeTextManager::PersistableGetSize(std::uint32_t) {
  return kBlockHeaderSize + kBlockRecordSize * m_mapKeyToRecord.Size();
}

void OneTimeTextManager::PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) {
  if (buffer == nullptr || size < kBlockHeaderSize) return;
  auto* out = static_cast<std::uint8_t*>(buffer);
  KZ::Endian::big_put(out, m_OTTTypesToInhibit_fromCode, 2);
  KZ::Endian::big_put(out + 2, m_OTTTypesToInhibit_fromRWS, 2);
  // Ascending text ids, as the map holds them; stops where the buffer ends.
  std::uint32_t offset = kBlockHeaderSize;
  // The loop condition keeps size - offset from wrapping, as offset grows only when a full record
  // was left. Id, type and viewed count take the first eight bytes of a record.
  for (auto it = m_mapKeyToRecord.Begin(); it.IsValid() && size - offset >= kBlockRecordSize; ++it) {
    KZ::Endian::big_put(out + offset, it->key, 4);
    KZ::Endian::big_put(out + offset + 4, it->value.m_OTTType, 2);
    KZ::Endian::big_put(out + offset + 6, it->value.m_viewedCount, 2);
    offset += kBlockRecordSize;
  }
}

bool OneTimeTextManager::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) {
  // Without data the present state is kept; any block that is given, even one too short, replaces
  // it.
  if (data == nullptr) return true;
  Reset();
  // The masks need the first four bytes; a shorter block leaves everything reset.
  if (size < kBlockHeaderSize) return true;
  const auto* in = static_cast<const std::uint8_t*>(data);
  m_OTTTypesToInhibit_fromCode = static_cast<std::uint16_t>(KZ::Endian::big_get(in, 2));
  m_OTTTypesToInhibit_fromRWS = static_cast<std::uint16_t>(KZ::Endian::big_get(in + 2, 2));
  // Only whole records after the masks are read.
  const std::uint32_t count = (size - kBlockHeaderSize) / kBlockRecordSize;
  for (std::uint32_t k = 0; k < count; ++k) {
    const std::uint8_t* record = in + kBlockHeaderSize + kBlockRecordSize * k;
    // Creates the record if it is new, so no earlier registration is needed; if an id occurs twice
    // in the block, the later record wins.
    OTTRecord& r = m_mapKeyToRecord[KZ::Endian::big_get(record, 4)];
    r.m_OTTType = static_cast<std::uint16_t>(KZ::Endian::big_get(record + 4, 2));
    r.m_viewedCount = static_cast<std::uint16_t>(KZ::Endian::big_get(record + 6, 2));
  }
  return true;
}

}  // namespace TULM::Modules
