/*
 * Keeps the values of one loaded score document and runs the operation lists that change them.
 * Loading copies the scores into arrays that share one index, and translates the lists into linked
 * records whose operands are already resolved to indices. Messages and score events start lists,
 * and lists write through SetScoreAt. Such a write may run the score's own list, issue events for
 * watched ranges, and tell the HUD and watcher entities, so control re-enters this code, bounded
 * by m_nesting and m_operationsRun. A nested call may drop the document, so pointers into it have
 * to be checked again afterwards. Saves store name and value pairs, and skill levels are ordinary
 * scores.
 */
#include "modules/scoring/score_keeper.h"

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "foundation/endian.h"
#include "foundation/hash.h"
#include "foundation/math/scalar.h"
#include "framework/core/event_scheduler.h"
#include "modules/baseservice/online_services.h"
#include "modules/families/family_manager.h"
#include "modules/hud/one_time_text_manager.h"
#include "modules/hud/qmhud.h"
#include "modules/player/player.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/scoring/money_ledger.h"
#include "modules/scoring/score_context.h"
#include "modules/scoring/score_watcher_entity.h"
#include "platform/debug/debug_channel.h"
#include "system/ui/ui_front_end_screen.h"
#include "system/ui/ui_game_data.h"

namespace TULM::Modules {

namespace F = ScoreDocumentFormat;

KZ::Core::Debug::Channel& ScoreChannel() {
  // Built on the first call, so it can be used however early in the program something logs.
  static KZ::Core::Debug::Channel channel("Score");
  return channel;
}

namespace {

constexpr std::uint32_t kRespect = Common::HashString_SDBM("respect");
constexpr std::uint32_t kRespectLevel = Common::HashString_SDBM("respect_level");
constexpr std::uint32_t kSkillPoints = Common::HashString_SDBM("skill_points");
constexpr std::uint32_t kPendingRespect = 0x6E832869;
constexpr std::uint32_t kEventFrozenStart = 0xE226EA42;
constexpr std::uint32_t kEventStateZeroStart = 0x4BDF6210;
constexpr std::uint32_t kEventNewGame = 0x07009461;
constexpr std::uint32_t kTableRespectThresholds = 0x7394B51C;
constexpr std::uint32_t kTableSkillCap = 0xDB80E50A;
// Compared with an absolute difference. Neighbouring floats from 2 upwards lie at least 2^-22
// apart, so there any change counts, while a single step between 1 and 2 equals this value and
// does not.
constexpr float kHudEpsilon = 1.1920929e-07f;

// Saved words are big-endian whatever the host: 0x00000102 is stored as the bytes 00 00 01 02.
std::uint32_t GetU32(const unsigned char* p) { return KZ::Endian::big_get(p, 4); }
void PutU32(unsigned char* p, std::uint32_t v) { KZ::Endian::big_put(p, v, 4); }

// The modify code of an op code's destination write.
ModifyOpCode DestinationCode(std::uint8_t op) {
  switch (op) {
    case F::OPCODE_SIMPLE_SET_CONSTANT:
    case F::OPCODE_SIMPLE_SET:
    case F::OPCODE_SIMPLE_SET_TABLE_LOOKUP:
    case F::OPCODE_SIMPLE_SET_CONSTANT_CONTEXT:
    case F::OPCODE_SIMPLE_SET_CONTEXT:
      return MODIFY_OPCODE_SET;
    case F::OPCODE_SIMPLE_ADD_CONSTANT:
    case F::OPCODE_SIMPLE_ADD:
    case F::OPCODE_SIMPLE_ADD_TABLE_LOOKUP:
    case F::OPCODE_SIMPLE_ADD_CONSTANT_CONTEXT:
    case F::OPCODE_SIMPLE_ADD_CONTEXT:
      return MODIFY_OPCODE_ADD;
    // ExecuteOperation calls this for the SET, ADD and MUL families alone; MIN and MAX compare
    // first and then write with SET. A new op code that is not listed above would end up
    // multiplying.
    default:
      return MODIFY_OPCODE_MUL;
  }
}

}  // namespace

// The last entry must stay 0, because HandleEvents walks the array until it meets one. The bound
// of 52 counts 51 ids and that terminator, so adding an id means raising it here and in the
// declaration.
const std::uint32_t ScoreKeeper::g_scoreEventHudKeyArray[52] = {
    0xD2697B9F, 0x20595413, 0x15C34DBA, 0x130F0E49, 0xC68F5BBC, 0x812CBFFC, 0xE90AA3B4, 0x7D3ED4CE, 0xDC54C417,
    0x335FB4FC, 0xCFD4BF02, 0x39F430E3, 0xC04FAA3F, 0x73447B80, 0x7C47F821, 0x8B889F9B, 0x1D232AC7, 0xF166FE30,
    0x87927E05, 0xEC0F826F, 0xD85A2A86, 0xC030BFBF, 0x56AAE9E4, 0x125B69B7, 0x045964E2, 0xC009E4B5, 0xE986558F,
    0xA536D562, 0xDCE4627D, 0x9894E250, 0xCCD5FF72, 0x88867F45, 0x10144212, 0xCBC4C1E5, 0xE0BA0A87, 0x9C6A8A5A,
    0x82360AA5, 0x3DE68A78, 0xD598FA95, 0x91497A68, 0x26EDC3FD, 0xE29E43D0, 0x5D48ADEE, 0x4CBD5C22, 0xA99E85DE,
    0x29E9EB46, 0x15A3D0ED, 0x447D6E4E, 0x447D6E4F, 0x447D6E50, 0x447D6E51, 0};

// Takes a reference on the allocator, released last in the destructor. A null allocator is
// allowed: AllocBytes and FreeBytes then use the global heap.
ScoreKeeper::ScoreKeeper(KZ::Allocator::IAllocator* allocator, std::uint32_t persistCategory, std::uint32_t flags)
    : m_pAllocator(allocator), m_uiSKFlags(flags), m_persistCategory(persistCategory) {
  if (m_pAllocator != nullptr) m_pAllocator->AddRef();
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, persistCategory);
  AddHandledResourceType(F::kTypeName, 0, 2);
  RegisterMsg(iMsgScoreDocumentLoaded, "iMsgScoreDocumentLoaded");
  RegisterMsg(iMsgGamePersistenceRestored, "iMsgGamePersistenceRestored");
  RegisterMsg(iMsgGamePersistenceNewGame, "iMsgGamePersistenceNewGame");
  RegisterMsg(iMsgMinorAccomplishment, "iMsgMinorAccomplishment");
  RegisterMsg(iMsgDiscoveryAccomplishment, "iMsgDiscoveryAccomplishment");
  // These four are linked because HandleEvents reacts to them. iMsgScoreDocumentLoaded is
  // registered but not linked, since this class is its sender.
  LinkMsg(iMsgGamePersistenceRestored);
  LinkMsg(iMsgGamePersistenceNewGame);
  LinkMsg(iMsgMinorAccomplishment);
  LinkMsg(iMsgDiscoveryAccomplishment);
}

ScoreKeeper::~ScoreKeeper() {
  // Has to come first: it frees the arrays through the allocator, whose reference is given up at
  // the end, and unlinks the document's own messages.
  DropDocument();
  UnLinkMsg(iMsgDiscoveryAccomplishment);
  UnLinkMsg(iMsgMinorAccomplishment);
  UnLinkMsg(iMsgGamePersistenceNewGame);
  UnLinkMsg(iMsgGamePersistenceRestored);
  UnRegisterMsg(iMsgDiscoveryAccomplishment);
  UnRegisterMsg(iMsgMinorAccomplishment);
  UnRegisterMsg(iMsgGamePersistenceNewGame);
  UnRegisterMsg(iMsgGamePersistenceRestored);
  UnRegisterMsg(iMsgScoreDocumentLoaded);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // The key is given up if it still leads to this object; a registration that another object has
    // since made under it stays in place.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
  RemoveHandledResourceType(F::kTypeName);
  if (m_pAllocator != nullptr) m_pAllocator->Release();
}

// Returns null on failure of the global heap instead of throwing, and callers test for null. The
// memory is raw, so types with constructors need placement new.
void* ScoreKeeper::AllocBytes(std::size_t bytes) {
  if (m_pAllocator != nullptr) return m_pAllocator->Alloc(bytes, KZ::TagValuePair{});
  return ::operator new(bytes, std::nothrow);
}

// The size must be the one given to AllocBytes, as the allocator receives it back. Null is
// ignored, which lets failure paths free a whole group without knowing which member is missing.
void ScoreKeeper::FreeBytes(void* p, std::size_t bytes) {
  if (p == nullptr) return;
  if (m_pAllocator != nullptr) {
    m_pAllocator->Free(p, bytes);
  } else {
    ::operator delete(p);
  }
}

// ---- the document -------------------------------------------------------

void* ScoreKeeper::LoadResource(CResourceLoadInfo& info) {
  // Checked before binding, so that a second document's data is not even asked for while one is in
  // use.
  if (m_pScoreDocument != nullptr) {
    ScoreChannel().Print("ScoreKeeper: a second score document is not used\n");
    return nullptr;
  }
  void* data = info.BindResourceData(nullptr, KZ::TagValuePair{}, 0);
  if (data == nullptr) return nullptr;
  // A refused document goes back to the resource system unused.
  (void)LoadDocument(data, info.m_dataSize);
  return data;
}

void ScoreKeeper::UnloadResource(CResourceUnloadInfo& info) {
  // Ignores the unload of data other than the current document, such as a document that
  // LoadDocument refused, so the scores in use survive it.
  if (m_pScoreDocument == nullptr || info.m_pData != static_cast<const void*>(m_pScoreDocument)) return;
  DropDocument();
}

// The image is not copied: m_view points into it, so the data must stay in place until
// DropDocument. Arrays are allocated before any member is changed, and a failure after that point
// goes through DropDocument, so a refused load leaves the keeper without a document.
bool ScoreKeeper::LoadDocument(const void* data, std::size_t size) {
  if (m_pScoreDocument != nullptr) {
    ScoreChannel().Print("ScoreKeeper: a second score document is not used\n");
    return false;
  }
  ImageView image(const_cast<void*>(data), size);
  F::View view;
  if (!F::Open(image, view)) {
    ScoreChannel().Print("ScoreKeeper: score document refused: %s\n", image.Error());
    return false;
  }
  const std::uint32_t n = view.scoreCount;
  // A document without scores is valid. Its three per-score arrays stay null, while the slot table
  // still gets two empty slots so that lookups work.
  float* values = n != 0 ? static_cast<float*>(AllocBytes(sizeof(float) * n)) : nullptr;
  auto* hashes = n != 0 ? static_cast<std::uint32_t*>(AllocBytes(sizeof(std::uint32_t) * n)) : nullptr;
  auto* bits = n != 0 ? static_cast<std::uint8_t*>(AllocBytes(n)) : nullptr;
  const std::uint32_t slotCount = SlotCountFor(n);
  auto* slots = static_cast<std::uint32_t*>(AllocBytes(sizeof(std::uint32_t) * slotCount));
  if (slots == nullptr || (n != 0 && (values == nullptr || hashes == nullptr || bits == nullptr))) {
    FreeBytes(values, sizeof(float) * n);
    FreeBytes(hashes, sizeof(std::uint32_t) * n);
    FreeBytes(bits, n);
    FreeBytes(slots, sizeof(std::uint32_t) * slotCount);
    ScoreChannel().Print("ScoreKeeper: no memory for %u scores\n", n);
    return false;
  }
  for (std::uint32_t i = 0; i < n; ++i) {
    const F::Score& score = view.scores[i];
    const std::uint32_t flags = score.m_scoreFlags.get();
    values[i] = score.m_fValue.get();
    hashes[i] = score.m_hashedScoreName.get();
    // Gathers what the write path asks about a score into one byte, so the external name test runs
    // once per load. The displayed bit is only a starting value, as OPCODE_DISPLAY changes it here
    // and not in the document.
    bits[i] = static_cast<std::uint8_t>(((flags & F::kScoreDisplayed) != 0 ? kBitDisplayed : 0) |
                                        (IsExternalVariable(hashes[i]) ? kBitExternalName : 0) |
                                        ((flags & F::kScoreLocked) != 0 ? kBitLocked : 0) |
                                        ((flags & F::kScoreReportToHud) != 0 ? kBitReportToHud : 0));
  }
  m_view = view;
  m_pScoreDocument = view.header;
  m_pfScoreValues = values;
  m_pScoreHashes = hashes;
  m_pScoreBits = bits;
  m_valueCount = n;
  // The name hashes' open-addressed table of score indices: at most half
  // full, so that every search meets an empty slot (n) and stops.
  m_pScoreSlots = slots;
  // SlotOf reads this mask, so it must be set before the first score is placed.
  m_slotMask = slotCount - 1;
  for (std::uint32_t k = 0; k < slotCount; ++k) slots[k] = n;
  // Linear probing. Of two scores with the same name hash, the lower index is placed first and so
  // found first; the later one is never reached by name.
  for (std::uint32_t i = 0; i < n; ++i) {
    std::uint32_t k = SlotOf(hashes[i]);
    while (slots[k] != n) k = (k + 1) & m_slotMask;
    slots[k] = i;
  }
  // Runs after the slot table and the bits are complete, because resolving operands searches the
  // one and tests the other. The members already own the arrays, so DropDocument can clean up.
  if (!TranslateDocument()) {
    DropDocument();
    ScoreChannel().Print("ScoreKeeper: no memory for the lists of %u scores and %u events\n", n, view.eventCount);
    return false;
  }
  // Keeps the document's starting values for a restore that comes without data. Failing to get
  // this memory does not fail the load; PersistableRestore checks for null.
  if ((m_uiSKFlags & kFlagKeepBackup) != 0) {
    FreeBytes(m_pfBackupScoreValues, sizeof(float) * m_valueCount);
    m_pfBackupScoreValues = n != 0 ? static_cast<float*>(AllocBytes(sizeof(float) * n)) : nullptr;
    if (m_pfBackupScoreValues != nullptr) std::memcpy(m_pfBackupScoreValues, values, sizeof(float) * n);
  }
  // Linked after all arrays are in place, so that a message arriving from now on finds a complete
  // document. The loaded message follows for the same reason: its handlers may read or write
  // scores.
  CreateReceiveEvents();
  ScoreChannel().Print("ScoreKeeper: score document of %u scores, %u events and %u messages loaded\n", n,
                       view.eventCount, view.messageCount);
  SendMsg(iMsgScoreDocumentLoaded);
  return true;
}

// The byte counts for freeing come from m_valueCount and m_slotMask, and FreeTranslation uses
// m_valueCount too, so these are reset only once everything is freed. Can be called without a
// document.
void ScoreKeeper::DropDocument() {
  DestroyReceiveEvents();
  if (m_pScoreDocument == nullptr) return;
  FreeBytes(m_pfScoreValues, sizeof(float) * m_valueCount);
  FreeBytes(m_pScoreHashes, sizeof(std::uint32_t) * m_valueCount);
  FreeBytes(m_pScoreBits, m_valueCount);
  // The mask is the slot count less one, for example 15 for 16 slots.
  FreeBytes(m_pScoreSlots, sizeof(std::uint32_t) * (m_slotMask + 1));
  FreeTranslation();
  FreeBytes(m_pfBackupScoreValues, sizeof(float) * m_valueCount);
  m_pScoreSlots = nullptr;
  m_slotMask = 0;
  m_pfScoreValues = nullptr;
  m_pScoreHashes = nullptr;
  m_pScoreBits = nullptr;
  m_pfBackupScoreValues = nullptr;
  m_valueCount = 0;
  // Callers further up the stack compare this pointer with the one they started with to learn that
  // their arrays are gone.
  m_pScoreDocument = nullptr;
  m_view = F::View{};
}

// Holds one id per document message so that each can be linked now and unlinked later;
// HandleEvents finds the event by message name and does not use this array. If the memory is
// missing, the document still works but its messages stay unlinked.
void ScoreKeeper::CreateReceiveEvents() {
  const std::uint32_t n = m_view.messageCount;
  if (n == 0) return;
  void* block = AllocBytes(sizeof(PXD::CEventId) * n);
  if (block == nullptr) return;
  m_arrReceiveEvent = static_cast<PXD::CEventId*>(block);
  for (std::uint32_t i = 0; i < n; ++i) {
    // The block is raw memory, so the id is constructed in place; DestroyReceiveEvents calls the
    // destructor by hand before freeing.
    new (&m_arrReceiveEvent[i]) PXD::CEventId();
    const char* name = m_view.String(m_view.messages[i].m_pMessageName.get());
    RegisterMsg(m_arrReceiveEvent[i], name != nullptr ? name : "");
    LinkMsg(m_arrReceiveEvent[i]);
  }
  m_receiveEventCount = n;
}

void ScoreKeeper::DestroyReceiveEvents() {
  if (m_arrReceiveEvent == nullptr) return;
  // Undoes the setup from the last id to the first, unlinking each before its registration and the
  // id itself go.
  for (std::uint32_t i = m_receiveEventCount; i-- > 0;) {
    UnLinkMsg(m_arrReceiveEvent[i]);
    UnRegisterMsg(m_arrReceiveEvent[i]);
    m_arrReceiveEvent[i].~CEventId();
  }
  FreeBytes(m_arrReceiveEvent, sizeof(PXD::CEventId) * m_receiveEventCount);
  m_arrReceiveEvent = nullptr;
  m_receiveEventCount = 0;
}

std::uint32_t ScoreKeeper::SlotCountFor(std::uint32_t scores) {
  // Smallest power of two that is at least 2 and at least twice the score count: 0 scores give 2,
  // 4 give 8, 5 give 16. SlotOf's mask needs the power of two. The product is taken in 64 bits so
  // that it cannot wrap.
  std::uint32_t count = 2;
  while (count < std::uint64_t{scores} * 2) count *= 2;
  return count;
}

// The shift leaves 16 bits, so a search starts within the first 65,536 slots even in a larger
// table; probing reaches the others.
std::uint32_t ScoreKeeper::SlotOf(std::uint32_t hash) const {
  // Fibonacci hashing spreads the name hashes' low bits over the table.
  return ((hash * 0x9E3779B1u) >> 16) & m_slotMask;
}

// Returns m_valueCount, one past the last index, when the name is absent or there is no document,
// so callers must test for less than m_valueCount. The loop has no other end than a match or an
// empty slot, which is why the table must never fill up.
std::uint32_t ScoreKeeper::FindScoreIndex(std::uint32_t hash) const {
  if (m_pScoreSlots == nullptr) return m_valueCount;
  for (std::uint32_t k = SlotOf(hash);; k = (k + 1) & m_slotMask) {
    const std::uint32_t i = m_pScoreSlots[k];
    if (i == m_valueCount || m_pScoreHashes[i] == hash) return i;
  }
}

// Gives a score index where the document has the name, even if it is an external variable too;
// kBitExternalName then tells ModifyResolved to try the external one first. Both marks must lie
// above every index, as users separate them by comparing with m_valueCount.
std::uint32_t ScoreKeeper::ResolveOperand(std::uint32_t hash) const {
  const std::uint32_t i = FindScoreIndex(hash);
  if (i < m_valueCount) return i;
  return IsExternalVariable(hash) ? kOperandExternal : kOperandUnknown;
}

// Reads the bits as a float without breaking aliasing rules: the word 0x3F800000 gives 1.0.
float ScoreKeeper::Operation::Float(unsigned i) const {
  float f;
  std::memcpy(&f, &word[i], sizeof f);
  return f;
}

// Every list is walked from each score and event that starts it, numbering
// the records by the image word each starts on; a record already numbered
// ends the walk, as the rest of its list was numbered from an earlier start.
// Open checked that every list ends with a NOP inside the image, each record
// at least its shape's size.
bool ScoreKeeper::TranslateDocument() {
  // Say a score's list has a 12-byte record at offset 64 and a NOP at 76. Words 16 and 19 get
  // numbers 0 and 1. An event whose list starts at 76 meets word 19 already numbered and shares
  // that record.
  const std::size_t words = m_view.size / 4;
  // At least one word is requested, so that null can only mean failure. The same rounding up is
  // used for the four arrays below and must be repeated wherever they are freed.
  auto* numbers = static_cast<std::uint32_t*>(AllocBytes(sizeof(std::uint32_t) * (words != 0 ? words : 1)));
  if (numbers == nullptr) return false;
  for (std::size_t k = 0; k < words; ++k) numbers[k] = kNoOperation;
  auto wordOf = [this](const ScoreEventOperation* op) {
    return static_cast<std::size_t>(reinterpret_cast<const unsigned char*>(op) - m_view.base) / 4;
  };
  std::uint32_t count = 0;
  auto number = [&](std::uint32_t offset) {
    for (const ScoreEventOperation* op = m_view.Operations(offset); op != nullptr; op = op->Next()) {
      std::uint32_t& slot = numbers[wordOf(op)];
      if (slot != kNoOperation) return;
      slot = count++;
      if (op->m_opCode.get() == F::OPCODE_NOP) return;
    }
  };
  for (std::uint32_t i = 0; i < m_view.scoreCount; ++i) number(m_view.scores[i].m_pOffsetToFirstOp.get());
  for (std::uint32_t i = 0; i < m_view.eventCount; ++i) number(m_view.events[i].m_pOffsetToFirstOp.get());

  // Set before the allocations, because FreeTranslation computes its sizes from these counts if
  // one of them fails.
  m_operationCount = count;
  m_watcherCount = m_view.watcherCount;
  m_eventCount = m_view.eventCount;
  m_pOperations = static_cast<Operation*>(AllocBytes(sizeof(Operation) * (count != 0 ? count : 1)));
  m_pWatchers = static_cast<Watcher*>(AllocBytes(sizeof(Watcher) * (m_watcherCount != 0 ? m_watcherCount : 1)));
  m_pScoreLinks = static_cast<ScoreLinks*>(AllocBytes(sizeof(ScoreLinks) * (m_valueCount != 0 ? m_valueCount : 1)));
  m_pEventLists = static_cast<std::uint32_t*>(AllocBytes(sizeof(std::uint32_t) * (m_eventCount != 0 ? m_eventCount : 1)));
  if (m_pOperations == nullptr || m_pWatchers == nullptr || m_pScoreLinks == nullptr || m_pEventLists == nullptr) {
    FreeBytes(numbers, sizeof(std::uint32_t) * (words != 0 ? words : 1));
    FreeTranslation();
    return false;
  }
  // A second pass is needed because a record's next one may have any number, and all numbers are
  // known only now. The successor of a numbered record is numbered too, since the first pass
  // stopped only at a NOP or at a record done before.
  for (std::size_t k = 0; k < words; ++k) {
    if (numbers[k] == kNoOperation) continue;
    const auto* op = reinterpret_cast<const ScoreEventOperation*>(m_view.base + k * 4);
    Operation& t = m_pOperations[numbers[k]];
    const std::uint8_t code = op->m_opCode.get();
    t.code = code;
    // The two low bits are passed on as set flags when the record writes its score.
    t.flags = static_cast<std::uint8_t>(op->m_flags.get() & 3u);
    t.next = code == F::OPCODE_NOP ? kNoOperation : numbers[wordOf(op->Next())];
    // A shape is a 4-byte head followed by 4-byte operands, so 12 bytes mean two. Words the shape
    // lacks are set to 0 rather than read from whatever follows in the image.
    const std::uint32_t operands = (F::OperationShapeSize(code) - 4) / 4;
    for (std::uint32_t w = 0; w < 3; ++w) t.word[w] = w < operands ? op->Operand(w) : 0;
    // Kept for the message that RunOperations prints when lists nest too deeply.
    t.offset = static_cast<std::uint32_t>(k * 4);
    // Word 0 names a score for these codes only; elsewhere it can be a string offset, an event or
    // a safe house. The range tests here and below depend on the order of the op code values.
    const bool dest = code == F::OPCODE_DISPLAY ||
                      (code >= F::OPCODE_SIMPLE_SET_CONSTANT && code <= F::OPCODE_SIMPLE_MAX_CONTEXT) ||
                      code == F::OPCODE_SIMPLE_ROUND_CONSTANT;
    t.dest = dest ? ResolveOperand(t.word[0]) : kOperandUnknown;
    t.source = kOperandUnknown;
    // The source name is in word 1 for plain and context records. Table lookups have the table in
    // word 1 and the source in word 2.
    if ((code >= F::OPCODE_SIMPLE_SET && code <= F::OPCODE_SIMPLE_MAX) ||
        (code >= F::OPCODE_SIMPLE_SET_CONTEXT && code <= F::OPCODE_SIMPLE_MAX_CONTEXT)) {
      t.source = ResolveOperand(t.word[1]);
    } else if (code >= F::OPCODE_SIMPLE_SET_TABLE_LOOKUP && code <= F::OPCODE_SIMPLE_MUL_TABLE_LOOKUP) {
      t.source = ResolveOperand(t.word[2]);
    }
    // The direct path does not ask ModifyExternal, so it is open only to names that are document
    // scores and nothing else. The unknown and external marks fail the first comparison.
    auto plainScore = [this](std::uint32_t resolved) {
      return resolved < m_valueCount && (m_pScoreBits[resolved] & kBitExternalName) == 0;
    };
    t.direct = kDirectNone;
    t.fromScore = code >= F::OPCODE_SIMPLE_SET && code <= F::OPCODE_SIMPLE_MAX;
    // Context and table records keep kDirectNone, because they need the HUD text or the table that
    // ExecuteOperation looks up.
    if (plainScore(t.dest) && (!t.fromScore || plainScore(t.source))) {
      switch (code) {
        case F::OPCODE_SIMPLE_SET_CONSTANT: case F::OPCODE_SIMPLE_SET: t.direct = kDirectSet; break;
        case F::OPCODE_SIMPLE_ADD_CONSTANT: case F::OPCODE_SIMPLE_ADD: t.direct = kDirectAdd; break;
        case F::OPCODE_SIMPLE_MUL_CONSTANT: case F::OPCODE_SIMPLE_MUL: t.direct = kDirectMul; break;
        case F::OPCODE_SIMPLE_MIN_CONSTANT: case F::OPCODE_SIMPLE_MIN: t.direct = kDirectMin; break;
        case F::OPCODE_SIMPLE_MAX_CONSTANT: case F::OPCODE_SIMPLE_MAX: t.direct = kDirectMax; break;
        default: break;
      }
    }
  }
  // Offset 0 means that there is no list. Any other start was numbered by the first pass, so the
  // lookup yields a real record.
  auto listOf = [&](std::uint32_t offset) { return offset == 0 ? kNoOperation : numbers[offset / 4]; };
  for (std::uint32_t i = 0; i < m_eventCount; ++i) m_pEventLists[i] = listOf(m_view.events[i].m_pOffsetToFirstOp.get());
  for (std::uint32_t i = 0; i < m_watcherCount; ++i) {
    const F::ScoreWatcher& w = m_view.watchers[i];
    m_pWatchers[i] = {w.m_fMinValue.get(), w.m_fMaxValue.get(), w.m_hashedScoreEventName.get()};
  }
  for (std::uint32_t i = 0; i < m_valueCount; ++i) {
    const Score& score = m_view.scores[i];
    ScoreLinks& links = m_pScoreLinks[i];
    // The watched range starts out inverted, so a score without watchers fails the test in
    // SetScoreAt at once. Watchers on 10 to 20 and 50 to 60 give 10 to 60: writing 5 skips them
    // all, while writing 30 walks them and issues nothing.
    links = {listOf(score.m_pOffsetToFirstOp.get()), score.m_iWatcher.get(), score.m_nWatcher.get(),
             std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    // A range with a NaN bound holds no value, and an empty one widens nothing.
    for (std::uint32_t k = 0; k < links.watcherCount; ++k) {
      const Watcher& w = m_pWatchers[links.firstWatcher + k];
      if (!(w.minValue < w.maxValue)) continue;
      links.watchedMin = std::min(links.watchedMin, w.minValue);
      links.watchedMax = std::max(links.watchedMax, w.maxValue);
    }
  }
  FreeBytes(numbers, sizeof(std::uint32_t) * (words != 0 ? words : 1));
  return true;
}

// Repeats the sizes used by TranslateDocument, including the rounding up to one element. It may
// run twice in a row, as after a failed translation, because the pointers are null the second
// time.
void ScoreKeeper::FreeTranslation() {
  FreeBytes(m_pOperations, sizeof(Operation) * (m_operationCount != 0 ? m_operationCount : 1));
  FreeBytes(m_pWatchers, sizeof(Watcher) * (m_watcherCount != 0 ? m_watcherCount : 1));
  FreeBytes(m_pScoreLinks, sizeof(ScoreLinks) * (m_valueCount != 0 ? m_valueCount : 1));
  FreeBytes(m_pEventLists, sizeof(std::uint32_t) * (m_eventCount != 0 ? m_eventCount : 1));
  m_pOperations = nullptr;
  m_pWatchers = nullptr;
  m_pScoreLinks = nullptr;
  m_pEventLists = nullptr;
  m_operationCount = m_watcherCount = m_eventCount = 0;
}

// The pointer leads into the document and is good only until the document is dropped.
const ScoreKeeper::Score* ScoreKeeper::FindScore(std::uint32_t hash) const {
  const std::uint32_t i = FindScoreIndex(hash);
  return i < m_valueCount ? &m_view.scores[i] : nullptr;
}
const ScoreKeeper::ScoreEvent* ScoreKeeper::FindScoreEvent(std::uint32_t hash) const {
  return m_pScoreDocument != nullptr ? m_view.FindScoreEvent(hash) : nullptr;
}
const ScoreKeeper::ScoreTable* ScoreKeeper::FindTable(std::uint32_t hash) const {
  return m_pScoreDocument != nullptr ? m_view.FindTable(hash) : nullptr;
}

// Asks the live bit, which lists can change, and not the flag stored in the document.
bool ScoreKeeper::IsScoreDisplayed(const Score* score) const {
  return score != nullptr && m_pScoreBits != nullptr && (m_pScoreBits[m_view.IndexOf(score)] & kBitDisplayed) != 0;
}

// ---- scores --------------------------------------------------------------

bool ScoreKeeper::GetScoreValue(std::uint32_t nameHash, float& value) const {
  // The output is left alone when the name is unknown; callers rely on this by setting a default
  // first.
  const Score* s = FindScore(nameHash);
  if (s == nullptr) return false;
  value = GetValue(s);
  return true;
}

// Quiet holds back the HUD report alone; the score's list, its watchers and the watcher entities
// still run. False means that nothing was written: the name is unknown, the score is locked or the
// keeper is frozen.
bool ScoreKeeper::SetScoreValue(std::uint32_t nameHash, float value, bool quiet) {
  const Score* s = FindScore(nameHash);
  if (s == nullptr) return false;
  return SetScore(s, value, quiet ? kSetQuiet : 0, 0);
}

bool ScoreKeeper::OffsetScoreValue(std::uint32_t nameHash, float amount, bool quiet) {
  const Score* s = FindScore(nameHash);
  if (s == nullptr) return false;
  return SetScore(s, GetValue(s) + amount, quiet ? kSetQuiet : 0, 0);
}

bool ScoreKeeper::SetScore(const Score* score, float value, std::uint32_t setFlags, std::uint32_t hudTextId) {
  if (score == nullptr || m_pScoreDocument == nullptr) return false;
  return SetScoreAt(m_view.IndexOf(score), value, setFlags, hudTextId);
}

// The write path (SetScoreAt, ModifyResolved, Read) and ExecuteOperation are
// inlined into the list loop, so that a record runs without a call.
[[gnu::always_inline]] inline bool ScoreKeeper::SetScoreAt(std::uint32_t index, float value, std::uint32_t setFlags, std::uint32_t hudTextId) {
  // Bits, links and the old value are taken as copies, since the lists run below may free the
  // arrays they come from.
  const std::uint8_t bits = m_pScoreBits[index];
  if ((bits & kBitLocked) != 0 || (m_uiSKFlags & kFlagFrozen) != 0) return false;
  const ScoreLinks links = m_pScoreLinks[index];
  const float old = m_pfScoreValues[index];
  // Stored before anything else runs, so the score's own list sees the new value and can correct
  // it. Such a correction is a nested write with its own notifications; this call goes on with the
  // value it was given.
  m_pfScoreValues[index] = value;
  // The lists below may drop the document (a handler unloading it): stop
  // using its arrays then.
  const F::ScoreDocument* document = m_pScoreDocument;
  if ((setFlags & kSetNoScoreOps) == 0 && links.firstOperation != kNoOperation) [[unlikely]] {
    const ScoreContext context(5);
    RunOperations(links.firstOperation, context);
  }
  // Cheap test against the span of all the score's ranges, so most writes need not walk the
  // watchers. The pointer is compared because the list above may have dropped the document.
  if ((setFlags & kSetNoWatchers) == 0 && value >= links.watchedMin && value < links.watchedMax &&
      m_pScoreDocument == document) [[unlikely]] {
    for (std::uint32_t i = 0; i < links.watcherCount && m_pScoreDocument == document; ++i) {
      const Watcher& w = m_pWatchers[links.firstWatcher + i];
      // Fires on entering the range: in it now, not before.
      if (value >= w.minValue && value < w.maxValue && !(old >= w.minValue && old < w.maxValue)) [[unlikely]]
        IssueScoreEvent(w.eventHash);
    }
  }
  if ((bits & kBitReportToHud) != 0 && (setFlags & kSetQuiet) == 0 && m_pScoreDocument == document) [[unlikely]]
    ReportToHud(m_pScoreHashes[index], value, old, hudTextId);
  if (m_aWatcherEntities.Size() != 0) [[unlikely]]
    TellWatcherEntities(m_pScoreHashes[index], value);
  // True says that the value was written, not that it differs from the old one.
  return true;
}

void ScoreKeeper::ReportToHud(std::uint32_t hash, float value, float old, std::uint32_t hudTextId) {
  const float change = value - old;
  // Respect is reported even when it has not changed; other scores need a difference above the
  // epsilon.
  if (change > kHudEpsilon || change < -kHudEpsilon || hash == kRespect) {
    if (Qmhud* hud = Qmhud::GetSingletonPtr())
      hud->IssueHudNumericEvent(static_cast<Qmhud::HudNumericEvent>(hash), value, old, -1, hudTextId);
  }
}

void ScoreKeeper::TellWatcherEntities(std::uint32_t hash, float value) {
  // Entities may unregister while told (the last entry then moves into the
  // place of the one that left): walk by index against the live size, and
  // stay on an index whose entity has changed.
  for (std::uint32_t i = 0; i < m_aWatcherEntities.Size();) {
    ScoreWatcherEntity* entity = m_aWatcherEntities[i].m_pEntity;
    if (m_aWatcherEntities[i].m_hashedScoreName == hash) entity->SetScoreValue(hash, value);
    // With entities A, B and C, if A leaves while being told, C moves into slot 0. The index stays
    // at 0, C is told next, and then B.
    if (i < m_aWatcherEntities.Size() && m_aWatcherEntities[i].m_pEntity == entity) ++i;
  }
}

// A step table searched from its end: the last entry whose input is not above the given one wins.
// With entries 0 to 1, 10 to 2 and 20 to 3, input 15 gives 2 and 20 gives 3. This expects inputs
// in rising order. Below the first input it returns false and leaves the output alone.
bool ScoreKeeper::GetTableValue(std::uint32_t table, float input, float& value) const {
  const ScoreTable* t = FindTable(table);
  if (t == nullptr) return false;
  const F::ScoreTableEntry* e = m_view.Entries(*t);
  for (std::uint32_t i = t->m_nEntry.get(); i-- > 0;) {
    if (e[i].m_fInput.get() <= input) {
      value = e[i].m_fOutput.get();
      return true;
    }
  }
  return false;
}

// Looks the name up on every call. List records carry the result from load time and go straight to
// ModifyResolved.
bool ScoreKeeper::ModifyScoreOrExternal(float& value, std::uint32_t hash, const ScoreContext& context,
                                        ModifyOpCode code, std::uint32_t setFlags, std::uint32_t hudTextId) {
  return ModifyResolved(value, hash, ResolveOperand(hash), context, code, setFlags, hudTextId);
}

// The value goes both ways: GET fills it, the other codes take their operand from it. It has to be
// a variable the caller can afford to see changed.
[[gnu::always_inline]] inline bool ScoreKeeper::ModifyResolved(float& value, std::uint32_t hash, std::uint32_t resolved, const ScoreContext& context,
                                 ModifyOpCode code, std::uint32_t setFlags, std::uint32_t hudTextId) {
  // External variables come first; which document scores share a name with
  // one was found when the document loaded.
  const std::uint32_t i = resolved;
  const bool found = i < m_valueCount;
  if (!found || (m_pScoreBits[i] & kBitExternalName) != 0) {
    // Neither a score nor an external variable, so there is nobody to ask.
    if (resolved == kOperandUnknown) return false;
    bool handled = false;
    const bool external = ModifyExternal(handled, value, hash, context, code, setFlags);
    // A name that is both falls through to the document score only when the external side did not
    // handle it.
    if (handled || !found) return external;
  }
  // Without one of these flags a document score can be neither changed nor read, so GET fails as
  // well. External variables were dealt with above and are not bound by this test.
  if ((context.m_flags & (ScoreContext::kFlagPlayerCaused | ScoreContext::kFlagWoman)) == 0) return false;
  const float old = m_pfScoreValues[i];
  switch (code) {
    case MODIFY_OPCODE_GET:
      value = old;
      return true;
    case MODIFY_OPCODE_SET:
      return SetScoreAt(i, value, setFlags, hudTextId);
    case MODIFY_OPCODE_ADD:
      return SetScoreAt(i, value + old, setFlags, hudTextId);
    case MODIFY_OPCODE_MUL:
      return SetScoreAt(i, value * old, setFlags, hudTextId);
    default:
      return false;
  }
}

// ---- operation lists -----------------------------------------------------

// One line per operation run: its mnemonic, the score it writes (by its
// debug name when the document has one) and a constant operand.
void ScoreKeeper::LogOperation(const Operation& op) const {
  const std::uint8_t code = op.code;
  const char* mnemonic = F::OperationMnemonic(code);
  if (mnemonic == nullptr) {
    ScoreChannel().Print("ScoreKeeper:   op %u\n", static_cast<unsigned>(code));
    return;
  }
  // Outside this range word 0 need not name a score, so the mnemonic is printed alone.
  if (code < F::OPCODE_SIMPLE_SET_CONSTANT || code > F::OPCODE_SIMPLE_MAX_CONTEXT) {
    ScoreChannel().Print("ScoreKeeper:   %s\n", mnemonic);
    return;
  }
  const std::uint32_t dest = op.word[0];
  const char* name = m_view.DebugName(dest);
  const bool constant = (code >= F::OPCODE_SIMPLE_SET_CONSTANT && code <= F::OPCODE_SIMPLE_MAX_CONSTANT) ||
                        (code >= F::OPCODE_SIMPLE_SET_CONSTANT_CONTEXT && code <= F::OPCODE_SIMPLE_MAX_CONSTANT_CONTEXT);
  char target[64];
  if (name != nullptr) {
    // The name is cut at 48 characters, which with two quotes and the terminator fits the 64
    // bytes.
    std::snprintf(target, sizeof target, "\"%.48s\"", name);
  } else {
    std::snprintf(target, sizeof target, "0x%08X", static_cast<unsigned>(dest));
  }
  if (constant) {
    ScoreChannel().Print("ScoreKeeper:   %s %s %.2f\n", mnemonic, target, static_cast<double>(op.Float(1)));
  } else {
    ScoreChannel().Print("ScoreKeeper:   %s %s\n", mnemonic, target);
  }
}

// True means that the list was run, even if it was cut short; false means that it was refused
// before its first record. An empty list counts as run.
bool ScoreKeeper::RunOperations(std::uint32_t first, const ScoreContext& context) {
  if (first == kNoOperation) return true;
  // A list that writes the score it belongs to starts itself again through SetScoreAt, so the
  // depth needs a limit to protect the stack.
  if (m_nesting >= kMaxNesting) {
    ScoreChannel().Print("ScoreKeeper: score lists nest deeper than %u; the list at 0x%X is not run\n", kMaxNesting,
                         static_cast<unsigned>(m_pOperations[first].offset));
    return false;
  }
  // Lists that fan out (several writes that each rerun a list) would take
  // exponential time within the depth bound: one outermost run executes at
  // most kMaxOperations records.
  if (m_nesting == 0) m_operationsRun = 0;
  // Nested lists share the outermost run's count, so once it is used up they are refused as well.
  if (m_operationsRun >= kMaxOperations) return false;
  ++m_nesting;
  const F::ScoreDocument* document = m_pScoreDocument;
  // The log line of each operation is formatted only for a channel that
  // prints it.
  const KZ::Core::Debug::Channel& channel = ScoreChannel();
  const bool logged = channel.IsEnabled() && channel.GetDeviceCount() > 0;
  // The context does not change during a list, so the flag test of ModifyResolved is made once for
  // all direct records.
  const bool writable = (context.m_flags & (ScoreContext::kFlagPlayerCaused | ScoreContext::kFlagWoman)) != 0;
  // Every list ends with a NOP; stop too when a nested call dropped the
  // document (its translation is gone with it).
  for (std::uint32_t i = first;;) {
    if (++m_operationsRun > kMaxOperations) {
      // Equality prints the message once. Outer lists that resume after a nested one hit the limit
      // push the count further and stop silently.
      if (m_operationsRun == kMaxOperations + 1)
        ScoreChannel().Print("ScoreKeeper: score lists ran more than %u operations at once; the rest is not run\n",
                             kMaxOperations);
      break;
    }
    const Operation& record = m_pOperations[i];
    if (logged && record.code != F::OPCODE_NOP) LogOperation(record);
    // Read before the record runs, because running it may free the records.
    const std::uint32_t next = record.next;
    if (record.direct != kDirectNone) {
      // What ExecuteOperation does for these, without its lookups: a context
      // that may not change document scores leaves them alone. RunDirect
      // reads the record before it writes.
      if (writable) RunDirect(record);
      if (m_pScoreDocument != document) break;
    } else {
      // A copy: the record's lists may drop the document and its records.
      const Operation op = record;
      // False comes from the closing NOP or from an op code that is not known; either ends the
      // list.
      if (!ExecuteOperation(op, context) || m_pScoreDocument != document) break;
    }
    i = next;
  }
  // The loop is left by break alone, so this is always reached. A return from inside it would
  // leave the depth raised and in time block all lists.
  --m_nesting;
  return true;
}

[[gnu::always_inline]] inline void ScoreKeeper::RunDirect(const Operation& op) {
  // Both values are fetched first, since the record is a reference into memory that the write may
  // release. Nothing may use op after SetScoreAt.
  const float old = m_pfScoreValues[op.dest];
  const float operand = op.fromScore ? m_pfScoreValues[op.source] : op.Float(1);
  switch (op.direct) {
    case kDirectSet:
      SetScoreAt(op.dest, operand, op.flags, 0);
      break;
    case kDirectAdd:
      SetScoreAt(op.dest, operand + old, op.flags, 0);
      break;
    case kDirectMul:
      SetScoreAt(op.dest, operand * old, op.flags, 0);
      break;
    // MIN and MAX leave the watchers alone for the player's deeds.
    case kDirectMin:
      // MIN sets a lower bound: with operand 5, an old value of 3 becomes 5 and 8 stays. No write
      // at all happens when the bound already holds, so the score's list is not run either.
      if (old < operand) SetScoreAt(op.dest, operand, op.flags | kSetNoWatchers, 0);
      break;
    case kDirectMax:
      // MAX sets an upper bound: with operand 5, an old value of 8 becomes 5 and 3 stays.
      if (old > operand) SetScoreAt(op.dest, operand, op.flags | kSetNoWatchers, 0);
      break;
    default:
      break;
  }
}

[[gnu::always_inline]] inline bool ScoreKeeper::Read(float& value, std::uint32_t hash, std::uint32_t resolved, const ScoreContext& context) {
  // A failed read leaves 0 and returns false, so callers must look at the result to tell it from a
  // score that is 0.
  value = 0.0f;
  return ModifyResolved(value, hash, resolved, context, MODIFY_OPCODE_GET, kSetQuiet, 0);
}

// For player-caused contexts a text is used up here: it is marked as viewed and returned once it
// is found due, and otherwise 0 is returned. Because of that side effect it should be called once
// per record. Other contexts get the id back unchanged.
std::uint32_t ScoreKeeper::HudText(std::uint32_t textId, const ScoreContext& context) const {
  OneTimeTextManager* texts = OneTimeTextManager::GetSingletonPtr();
  if (texts == nullptr || (context.m_flags & ScoreContext::kFlagPlayerCaused) == 0) return textId;
  if (!texts->ShouldDisplayOneTimeText(textId)) return 0;
  texts->SetOneTimeTextViewed(textId);
  return textId;
}

// Returns false only to end the list. An operation that finds nothing to do, such as one with an
// unknown score, returns true and the list goes on.
[[gnu::always_inline]] inline bool ScoreKeeper::ExecuteOperation(const Operation& op, const ScoreContext& context) {
  const std::uint8_t code = op.code;
  const std::uint32_t flags = op.flags;
  // MIN, MAX and rounding leave the watchers alone for the player's deeds.
  const std::uint32_t guardedFlags =
      flags | ((context.m_flags & (ScoreContext::kFlagPlayerCaused | ScoreContext::kFlagWoman)) != 0 ? kSetNoWatchers
                                                                                                     : 0u);
  // Word 2 is a text id in these records only; in a table lookup it names the source score.
  const bool withContext = code >= F::OPCODE_SIMPLE_SET_CONSTANT_CONTEXT && code <= F::OPCODE_SIMPLE_MAX_CONTEXT;
  const std::uint32_t hudText = withContext ? HudText(op.word[2], context) : 0;
  switch (code) {
    case F::OPCODE_NOP:
      return false;
    case F::OPCODE_SEND_MESSAGE: {
      const char* name = m_view.String(op.word[0]);
      if (name == nullptr || name[0] == '\0') return true;
      // The id exists for this one send: it is registered under the document's name for it and
      // unregistered right after.
      PXD::CEventId temporary;
      RegisterMsg(temporary, name);
      if (auto* scheduler = Framework::EventScheduler::GetSingletonPtr())
        scheduler->SendDelayedMsgToEventHandler(temporary, nullptr, op.Float(1), nullptr, 0);
      UnRegisterMsg(temporary);
      return true;
    }
    case F::OPCODE_SEND_EVENT:
      // The event runs as a nested list with a fresh context built from the owner, not with the
      // context of this list. Without an owner it does nothing.
      if (op.word[0] != 0) IssueScoreEvent(op.word[0]);
      return true;
    case F::OPCODE_DISPLAY:
      // Changes the live bit alone. Saves hold no display state, so this is back to the document's
      // flag after the next load.
      if (op.dest < m_valueCount) {
        std::uint8_t& bits = m_pScoreBits[op.dest];
        bits = static_cast<std::uint8_t>((op.word[1] & 1u) != 0 ? bits | kBitDisplayed : bits & ~kBitDisplayed);
      }
      return true;
    case F::OPCODE_SIMPLE_SET_CONSTANT:
    case F::OPCODE_SIMPLE_ADD_CONSTANT:
    case F::OPCODE_SIMPLE_MUL_CONSTANT:
    case F::OPCODE_SIMPLE_SET_CONSTANT_CONTEXT:
    case F::OPCODE_SIMPLE_ADD_CONSTANT_CONTEXT:
    case F::OPCODE_SIMPLE_MUL_CONSTANT_CONTEXT: {
      // A local copy, as ModifyResolved takes its operand by reference and the record is constant.
      float v = op.Float(1);
      ModifyResolved(v, op.word[0], op.dest, context, DestinationCode(code), flags, hudText);
      return true;
    }
    case F::OPCODE_SIMPLE_MIN_CONSTANT:
    case F::OPCODE_SIMPLE_MAX_CONSTANT:
    case F::OPCODE_SIMPLE_MIN_CONSTANT_CONTEXT:
    case F::OPCODE_SIMPLE_MAX_CONSTANT_CONTEXT: {
      float dest = 0.0f;
      float constant = op.Float(1);
      const bool isMin = code == F::OPCODE_SIMPLE_MIN_CONSTANT || code == F::OPCODE_SIMPLE_MIN_CONSTANT_CONTEXT;
      // The bound is tested here and then written with SET, so a score already within it causes no
      // write, list run or HUD report.
      if (Read(dest, op.word[0], op.dest, context) && (isMin ? dest < constant : dest > constant))
        ModifyResolved(constant, op.word[0], op.dest, context, MODIFY_OPCODE_SET, guardedFlags, hudText);
      return true;
    }
    case F::OPCODE_SIMPLE_SET:
    case F::OPCODE_SIMPLE_ADD:
    case F::OPCODE_SIMPLE_MUL:
    case F::OPCODE_SIMPLE_SET_CONTEXT:
    case F::OPCODE_SIMPLE_ADD_CONTEXT:
    case F::OPCODE_SIMPLE_MUL_CONTEXT: {
      float source = 0.0f;
      // If the source cannot be read, the destination is left as it is, rather than being set or
      // multiplied with 0.
      if (Read(source, op.word[1], op.source, context))
        ModifyResolved(source, op.word[0], op.dest, context, DestinationCode(code), flags, hudText);
      return true;
    }
    case F::OPCODE_SIMPLE_MIN:
    case F::OPCODE_SIMPLE_MAX:
    case F::OPCODE_SIMPLE_MIN_CONTEXT:
    case F::OPCODE_SIMPLE_MAX_CONTEXT: {
      float source = 0.0f, dest = 0.0f;
      const bool isMin = code == F::OPCODE_SIMPLE_MIN || code == F::OPCODE_SIMPLE_MIN_CONTEXT;
      if (Read(source, op.word[1], op.source, context) && Read(dest, op.word[0], op.dest, context) &&
          (isMin ? dest < source : dest > source))
        ModifyResolved(source, op.word[0], op.dest, context, MODIFY_OPCODE_SET, guardedFlags, hudText);
      return true;
    }
    case F::OPCODE_SIMPLE_SET_TABLE_LOOKUP:
    case F::OPCODE_SIMPLE_ADD_TABLE_LOOKUP:
    case F::OPCODE_SIMPLE_MUL_TABLE_LOOKUP: {
      float source = 0.0f, out = 0.0f;
      // The source value is put through the table in word 1 first. A source below the table's
      // first input has no output, and then nothing is written.
      if (Read(source, op.word[2], op.source, context) && GetTableValue(op.word[1], source, out))
        ModifyResolved(out, op.word[0], op.dest, context, DestinationCode(code), flags, 0);
      return true;
    }
    case F::OPCODE_SIMPLE_SET_ITEM_COUNT:
      return true;
    case F::OPCODE_SIMPLE_SET_SKILL: {
      const std::uint32_t skill = GetCharacterSkillIndexByHashedName(op.word[0]);
      const F::CharacterSkillData* s = Skill(skill);
      const std::uint32_t level = Common::SaturatingFloatToU32(op.Float(1));
      // An unknown skill name yields the skill count as index, which Skill turns into null. The
      // level indexes the skill's records and so must be below their number.
      if (s == nullptr || level >= s->m_nLevel.get()) return true;
      const F::CharacterSkillLevel* levels = m_view.Levels(*s);
      if (const Score* levelScore = FindScore(s->m_scoreLevel.get()))
        SetScore(levelScore, level == 0 ? 0.0f : levels[level - 1].m_nextPoints.get(), kSetQuiet, 0);
      // The write above may have run lists that dropped the document, and levels points into it.
      if (m_pScoreDocument != nullptr) IssueScoreEvent(levels[level].m_scoreLevel.get());
      return true;
    }
    case F::OPCODE_SIMPLE_UNLOCK_SAFEHOUSE:
      if (SafeHouseManager* safehouses = SafeHouseManager::GetSingletonPtr()) safehouses->UnLockSafeHouse(op.word[0]);
      return true;
    case F::OPCODE_SIMPLE_FOR_SALE_SAFEHOUSE:
      if (SafeHouseManager* safehouses = SafeHouseManager::GetSingletonPtr())
        safehouses->ForSaleSafeHouse(op.word[0]);
      return true;
    case F::OPCODE_SIMPLE_UNLOCK_ACHIEVEMENT:
      AchievementManager::UnlockAchievement(op.word[0]);
      return true;
    case F::OPCODE_SIMPLE_ROUND_CONSTANT: {
      float dest = 0.0f;
      if (!Read(dest, op.word[0], op.dest, context)) return true;
      const float step = op.Float(1);
      float r = 0.0f;
      // Rounds away from zero to a multiple of the step: with step 5, 12 becomes 15 and -12
      // becomes -15. Zero stays zero, and a value that is already a multiple is not written again.
      if (dest > 0.0f) {
        r = step * std::ceil(dest / step);
      } else if (dest < 0.0f) {
        r = step * std::floor(dest / step);
      }
      if (r != dest) ModifyResolved(r, op.word[0], op.dest, context, MODIFY_OPCODE_SET, guardedFlags, 0);
      return true;
    }
    default:
      return false;
  }
}

// ---- score events --------------------------------------------------------

void ScoreKeeper::IssueScoreEvent(std::uint32_t eventHash, const ScoreContext& context) {
  // Freezing stops events here and writes in SetScoreAt, so both ways of changing a score are
  // shut.
  if (m_pScoreDocument == nullptr || (m_uiSKFlags & kFlagFrozen) != 0) return;
  const ScoreEvent* e = FindScoreEvent(eventHash);
  if (e == nullptr) return;
  KZ::Core::Debug::Channel& channel = ScoreChannel();
  if (channel.IsEnabled() && channel.GetDeviceCount() > 0) {
    if (const char* name = m_view.DebugName(eventHash)) {
      channel.Print("ScoreKeeper: event \"%s\"\n", name);
    } else {
      channel.Print("ScoreKeeper: event 0x%08X\n", static_cast<unsigned>(eventHash));
    }
  }
  // The distance from the first event is the event's index, and m_pEventLists is kept in that same
  // order. An event without a list returns at once.
  RunOperations(m_pEventLists[e - m_view.events], context);
}

void ScoreKeeper::IssueScoreEvent(std::uint32_t eventHash) {
  // This form acts for the owner, so without one the event is dropped. The context is built with
  // kFlagPlayerCaused, which document scores need in order to be read or written.
  Player* owner = GetOwner();
  if (m_pScoreDocument == nullptr || owner == nullptr) return;
  ScoreContext context(0);
  context.BuildContext(*owner, ScoreContext::kFlagPlayerCaused);
  IssueScoreEvent(eventHash, context);
}

void ScoreKeeper::IssueOwnerEvent(std::uint32_t hash) {
  if (FindScoreEvent(hash) != nullptr) IssueScoreEvent(hash);
}

void ScoreKeeper::HandleEvents(PXD::CMsg& msg) {
  if (m_pScoreDocument != nullptr && msg.Id != nullptr) {
    // The document's messages come first and end the handling, so a document that maps one of the
    // built-in messages replaces what is done for it below.
    if (const F::MessageToScoreEvent* m = m_view.FindMessage(msg.Id->ui_msgname)) {
      IssueScoreEvent(m->m_hashedEventName.get());
      return;
    }
  }
  if (msg.IsMsg(iMsgGamePersistenceRestored) || msg.IsMsg(iMsgGamePersistenceNewGame)) {
    const std::int32_t state = UI::UIFrontEndScreen::GetCurrentState();
    if (state == 9) {
      // Must be issued before the flag is set, because a frozen keeper ignores events.
      IssueOwnerEvent(kEventFrozenStart);
      m_uiSKFlags |= kFlagFrozen;
    } else if (state == 0) {
      IssueOwnerEvent(kEventStateZeroStart);
    } else if (msg.IsMsg(iMsgGamePersistenceNewGame)) {
      // A new game issues this event only when neither of the two states above applies; those have
      // their own.
      IssueOwnerEvent(kEventNewGame);
    }
    float pending = 0.0f;
    // Moves the pending amount over: respect 100 with 25 pending becomes 125 with 0. Respect is
    // reported to the HUD, the reset is not. When frozen, both writes are refused, so the pending
    // amount is not lost.
    if (GetScoreValue(kPendingRespect, pending)) {
      OffsetScoreValue(kRespect, pending, false);
      SetScoreValue(kPendingRespect, 0.0f, true);
    }
    if (OneTimeTextManager* texts = OneTimeTextManager::GetSingletonPtr())
      for (const std::uint32_t* id = g_scoreEventHudKeyArray; *id != 0; ++id) texts->RegisterOneTimeText(*id, 2);
    return;
  }
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr) return;
  if (msg.IsMsg(iMsgMinorAccomplishment)) {
    hud->PlaySoundFromElement("minor_accomplishment_l");
    hud->PlaySoundFromElement("minor_accomplishment_r");
  } else if (msg.IsMsg(iMsgDiscoveryAccomplishment)) {
    hud->PlaySoundFromElement("fanfare_discovery_l");
    hud->PlaySoundFromElement("fanfare_discovery_r");
  }
}

// ---- skills --------------------------------------------------------------

const F::CharacterSkillData* ScoreKeeper::Skill(std::uint32_t skill) const {
  // The range check also catches the count that GetCharacterSkillIndexByHashedName returns for an
  // unknown name, so its result can be passed on unchecked.
  if (m_pScoreDocument == nullptr || skill >= m_view.skillCount) return nullptr;
  return &m_view.skills[skill];
}

const F::CharacterSkillLevel* ScoreKeeper::LevelRecord(std::uint32_t skill, std::int64_t level) const {
  const F::CharacterSkillData* s = Skill(skill);
  if (s == nullptr || s->m_nLevel.get() == 0) return nullptr;
  const std::int64_t last = static_cast<std::int64_t>(s->m_nLevel.get()) - 1;
  // Anything out of range gives the last record. With five levels, 7 and -1 both give record 4.
  // The level is signed and 64 bits wide, so callers can subtract 1 from an unsigned 0 without
  // wrapping.
  if (level < 0 || level > last) level = last;
  return &m_view.Levels(*s)[level];
}

std::uint32_t ScoreKeeper::GetLocalizedName(std::uint32_t skill) const {
  const F::CharacterSkillData* s = Skill(skill);
  return s != nullptr ? s->m_localizedName.get() : 0;
}

std::uint32_t ScoreKeeper::GetCharacterSkillIndexByHashedName(std::uint32_t hash) const {
  const std::uint32_t n = GetNumCharacterSkills();
  for (std::uint32_t i = 0; i < n; ++i)
    if (m_view.skills[i].m_hashedName.get() == hash) return i;
  return n;
}

// The level is kept as a float in a score that the skill names, so lists can change it and saves
// include it. A missing skill or score reads as level 0.
std::uint32_t ScoreKeeper::GetCharacterSkillLevel(std::uint32_t skill) const {
  const F::CharacterSkillData* s = Skill(skill);
  float level = 0.0f;
  if (s == nullptr || !GetScoreValue(s->m_scoreLevel.get(), level)) return 0;
  return Common::SaturatingFloatToU32(level);
}

std::uint32_t ScoreKeeper::GetCharacterSkillPoints(std::uint32_t skill) const {
  const std::uint32_t level = GetCharacterSkillLevel(skill);
  if (level == 0) return 0;
  // The total for a level stands in the record before it. With m_nextPoints of 10, 30 and 60,
  // level 1 gives 10 and level 2 gives 30; level 0 has no record before it and gives 0.
  const F::CharacterSkillLevel* l = LevelRecord(skill, std::int64_t{level} - 1);
  return l != nullptr ? Common::SaturatingFloatToU32(l->m_nextPoints.get()) : 0;
}

std::uint32_t ScoreKeeper::GetCharacterSkillPointsNext(std::uint32_t skill) const {
  const F::CharacterSkillData* s = Skill(skill);
  const std::uint32_t level = GetCharacterSkillLevel(skill);
  // 0xFFFFFFFF says that there is no next level, and also that the skill is unknown. With four
  // records the levels are 0 to 3, and 3 already gives the mark. Signed arithmetic keeps a skill
  // with no levels from wrapping.
  if (s == nullptr || std::int64_t{level} >= std::int64_t{s->m_nLevel.get()} - 1) return 0xFFFFFFFFu;
  return Common::SaturatingFloatToU32(m_view.Levels(*s)[level].m_nextPoints.get());
}

std::uint32_t ScoreKeeper::GetNumberOfLevels(std::uint32_t skill) const {
  const F::CharacterSkillData* s = Skill(skill);
  return s != nullptr ? s->m_nLevel.get() : 0;
}

std::uint32_t ScoreKeeper::GetLevelLocalizedString(std::uint32_t skill, std::uint32_t level) const {
  const F::CharacterSkillLevel* l = LevelRecord(skill, level);
  return l != nullptr ? l->m_localizedDescription.get() : 0;
}

std::uint32_t ScoreKeeper::GetLevelCost(std::uint32_t skill, std::uint32_t level) const {
  const F::CharacterSkillLevel* l = LevelRecord(skill, std::int64_t{level} - 1);
  return l != nullptr ? Common::SaturatingFloatToU32(l->m_nextPoints.get()) : 0;
}

bool ScoreKeeper::CanSkillLevelUp(std::uint32_t skill) const {
  if (Skill(skill) == nullptr) return false;
  // Stays 0 when the document has no such score, so no points are available then.
  float points = 0.0f;
  (void)GetScoreValue(kSkillPoints, points);
  const std::uint32_t available = Common::SaturatingFloatToU32(points);
  const std::uint32_t next = GetCharacterSkillPointsNext(skill);
  if (next == 0xFFFFFFFFu) return false;
  const UI::UIPersistableGameData* game = UI::UIPersistableGameData::GetSingletonPtr();
  const float rank = game != nullptr ? static_cast<float>(game->GetPlayerRank()) : 0.0f;
  float cap = 0.0f;
  if (!GetTableValue(kTableSkillCap, rank, cap)) return false;
  const std::uint32_t current = GetCharacterSkillPoints(skill);
  // At level 1 with totals 10 and 30 the step costs 20, so 20 available points suffice if the cap
  // is above 1. The comparison of next with current must come before the unsigned subtraction,
  // which would wrap otherwise.
  return cap > static_cast<float>(GetCharacterSkillLevel(skill)) && next >= current && available >= next - current;
}

// Checks neither the cap nor the available points, so callers should ask CanSkillLevelUp first.
// That also establishes that next is not below the current total, which the subtraction here
// needs.
void ScoreKeeper::SkillLevelUp(std::uint32_t skill) {
  if (Skill(skill) == nullptr) return;
  const std::uint32_t next = GetCharacterSkillPointsNext(skill);
  if (next == 0xFFFFFFFFu) return;
  // Worked out before the level rises, because both totals are looked up by the current level.
  const std::uint32_t cost = next - GetCharacterSkillPoints(skill);
  AddCharacterSkillPoints(skill, cost);
  OffsetScoreValue(kSkillPoints, -static_cast<float>(cost), false);
}

// The points are not used: whatever is passed, the level goes up by one. Paying for it is left to
// SkillLevelUp.
void ScoreKeeper::AddCharacterSkillPoints(std::uint32_t skill, std::uint32_t /*points*/) {
  const F::CharacterSkillData* s = Skill(skill);
  if (s == nullptr) return;
  // Read before the raise, so that adding 1 gives the new level: from 2 the score becomes 3 and
  // record 3's event is issued. At the last level LevelRecord stays on the last record.
  const std::uint32_t level = GetCharacterSkillLevel(skill);
  OffsetScoreValue(s->m_scoreLevel.get(), 1.0f, false);
  if (const F::CharacterSkillLevel* l = LevelRecord(skill, std::int64_t{level} + 1)) IssueScoreEvent(l->m_scoreLevel.get());
}

// Issues the event of each skill's current level again, so that what those events bring about is
// in place after a restore or a change of owner. The events need an owner and are dropped without
// one.
void ScoreKeeper::RestoreSkillLevels() {
  if (m_pScoreDocument == nullptr) return;
  for (std::uint32_t i = 0; i < GetNumCharacterSkills(); ++i)
    if (const F::CharacterSkillLevel* l = LevelRecord(i, GetCharacterSkillLevel(i))) IssueScoreEvent(l->m_scoreLevel.get());
  // Any event issued above may have dropped the document.
  if (m_pScoreDocument == nullptr) return;
  // Lookups that fail leave these zeros in place. At level 3 the thresholds are taken for inputs 2
  // and 3, the start and the end of the present level.
  float level = 0.0f, respect = 0.0f, previous = 0.0f, next = 0.0f;
  (void)GetScoreValue(kRespectLevel, level);
  (void)GetScoreValue(kRespect, respect);
  (void)GetTableValue(kTableRespectThresholds, level - 1.0f, previous);
  (void)GetTableValue(kTableRespectThresholds, level, next);
  if (Qmhud* hud = Qmhud::GetSingletonPtr())
    hud->UpdateAttributeDisplay(Common::SaturatingFloatToU32(respect), Common::SaturatingFloatToU32(previous), Common::SaturatingFloatToU32(next), Common::SaturatingFloatToU32(level));
  auto value = [this](std::uint32_t hash) {
    float v = 0.0f;
    (void)GetScoreValue(hash, v);
    return v;
  };
  // All six are read before the first event, so what one event changes cannot sway the later
  // comparisons. An absent score counts as 0.
  const float a = value(0x78A09638), b = value(0x04BC3C71), c = value(0x1AE89DB0);
  const float d = value(0xC5B6B8A4), e = value(0x833BC0DD), f = value(0x9968221C);
  if (a >= b) IssueScoreEvent(0x2D6178F6);
  if (a >= c) IssueScoreEvent(0x038C6777);
  if (d >= e) IssueScoreEvent(0xD32F0F8A);
  if (d >= f) IssueScoreEvent(0xA959FE0B);
}

void ScoreKeeper::LockAllUnlockableAttacks() {
  Player* owner = GetOwner();
  if (owner == nullptr) return;
  for (const std::uint32_t move : {1u, 2u, 4u, 8u, 16u, 32u}) owner->H2HMoveLock(move);
}

Player* ScoreKeeper::GetOwner() const { return m_pOwner.Get(); }

void ScoreKeeper::SetOwner(Player* owner) {
  // Stored first, because the events issued by RestoreSkillLevels get their owner from here.
  // Clearing the owner issues nothing.
  m_pOwner = owner;
  if (owner != nullptr) RestoreSkillLevels();
}

// ---- watcher entities ----------------------------------------------------

void ScoreKeeper::RegisterWatcherEntity(ScoreWatcherEntity* entity) {
  // An entity is entered once, which UnregisterWatcherEntity relies on, as it removes a single
  // entry.
  if (entity == nullptr || FindWatcherEntity(entity) != 0xFFFFFFFFu) return;
  // The score name is taken at registration; an entity that later watches another score has to
  // register anew.
  m_aWatcherEntities.Add(WatcherEntity{entity->m_uScoreVariableHashID, entity});
}

void ScoreKeeper::UnregisterWatcherEntity(ScoreWatcherEntity* entity) {
  const std::uint32_t i = FindWatcherEntity(entity);
  if (i == 0xFFFFFFFFu) return;
  // The last entry fills the gap, so order is not kept. TellWatcherEntities counts on this way of
  // removing when an entity leaves during its walk.
  const std::uint32_t last = m_aWatcherEntities.Size() - 1;
  m_aWatcherEntities[i] = m_aWatcherEntities[last];
  m_aWatcherEntities.Resize(last);
}

std::uint32_t ScoreKeeper::FindWatcherEntity(ScoreWatcherEntity* entity) const {
  for (std::uint32_t i = 0; i < m_aWatcherEntities.Size(); ++i)
    if (m_aWatcherEntities[i].m_pEntity == entity) return i;
  return 0xFFFFFFFFu;
}

// ---- persistence ---------------------------------------------------------

namespace ScoreRecord {

// A record is a count, then that many pairs of name hash and value, then one word of online flags.
// One too short to hold the count announces 0.
std::uint32_t AnnouncedCount(const void* record, std::uint32_t size) {
  return size < kCountSize ? 0 : GetU32(static_cast<const unsigned char*>(record));
}

bool Fits(const void* record, std::uint32_t size) {
  // The size must match exactly. The comparison is in 64 bits, so a huge announced count cannot
  // wrap around to a size that fits.
  return size >= kCountSize && std::uint64_t{size} == SizeFor(AnnouncedCount(record, size));
}

Pair ReadPair(const void* record, std::uint32_t i) {
  // Makes no range check: Fits must have accepted the record and i must be below its count.
  const unsigned char* p = static_cast<const unsigned char*>(record) + kCountSize + std::size_t{kPairSize} * i;
  Pair pair;
  pair.hashedName = GetU32(p);
  // The value passes through an integer, so that its bytes are put in host order before the bits
  // are taken as a float.
  const std::uint32_t bits = GetU32(p + 4);
  std::memcpy(&pair.value, &bits, 4);
  return pair;
}

std::uint32_t ReadOnlineFlags(const void* record) {
  const auto* p = static_cast<const unsigned char*>(record);
  return GetU32(p + kCountSize + std::size_t{kPairSize} * GetU32(p));
}

void WriteCount(void* record, std::uint32_t count) { PutU32(static_cast<unsigned char*>(record), count); }

void WritePair(void* record, std::uint32_t i, const Pair& pair) {
  unsigned char* p = static_cast<unsigned char*>(record) + kCountSize + std::size_t{kPairSize} * i;
  PutU32(p, pair.hashedName);
  std::uint32_t bits;
  std::memcpy(&bits, &pair.value, 4);
  PutU32(p + 4, bits);
}

void WriteOnlineFlags(void* record, std::uint32_t onlineFlags) {
  auto* p = static_cast<unsigned char*>(record);
  // The position comes from the count already in the record, so WriteCount must have run before.
  PutU32(p + kCountSize + std::size_t{kPairSize} * GetU32(p), onlineFlags);
}

}  // namespace ScoreRecord

std::uint32_t ScoreKeeper::PersistableGetSize(std::uint32_t /*key*/) {
  if (m_pScoreDocument == nullptr) return 0;
  const std::uint64_t size = ScoreRecord::SizeFor(m_view.scoreCount);
  // 0 stands for nothing to save, both without a document and for a size that 32 bits cannot hold.
  return size > 0xFFFFFFFFull ? 0 : static_cast<std::uint32_t>(size);
}

void ScoreKeeper::PersistableStore(std::uint32_t key, void* buffer, std::uint32_t size) {
  if (m_pScoreDocument == nullptr || buffer == nullptr || size < PersistableGetSize(key)) return;
  // Once this is set, a later restore does not raise kFlagRestoredFromSave.
  m_uiSKFlags |= kFlagSaved;
  const std::uint32_t n = m_view.scoreCount;
  ScoreRecord::WriteCount(buffer, n);
  // Names are stored with the values, so a save can still be restored when the document's scores
  // are in another order.
  for (std::uint32_t i = 0; i < n; ++i)
    ScoreRecord::WritePair(buffer, i, {m_view.scores[i].m_hashedScoreName.get(), m_pfScoreValues[i]});
  const OnlineServices* online = OnlineServices::GetSingletonPtr();
  ScoreRecord::WriteOnlineFlags(buffer, online != nullptr ? online->SaveOnlineFlags() : 0);
}

bool ScoreKeeper::PersistableRestore(std::uint32_t /*key*/, const void* data, std::uint32_t size,
                                     PXD::CEventId& /*doneEvent*/) {
  m_bIsMinimalRestore = false;
  if (m_pScoreDocument == nullptr) return true;
  // No data means back to the starting values. They are copied straight into the array, locked
  // scores included, without running lists, watchers or HUD reports.
  if (data == nullptr) {
    if ((m_uiSKFlags & kFlagKeepBackup) != 0 && m_pfBackupScoreValues != nullptr)
      std::memcpy(m_pfScoreValues, m_pfBackupScoreValues, sizeof(float) * m_valueCount);
    return true;
  }
  if (size < ScoreRecord::kCountSize) return true;
  // Set once the record has at least a count, before its size is checked, so a record refused
  // below still leaves these flags.
  if ((m_uiSKFlags & kFlagSaved) == 0) m_uiSKFlags |= kFlagRestoredFromSave | kFlagSaved;
  if (!ScoreRecord::Fits(data, size)) return true;
  const std::uint32_t count = ScoreRecord::AnnouncedCount(data, size);
  // Goes through SetScore, so each restored score runs its own list, and such a list may drop the
  // document. Locked scores keep their values, as do scores absent from the record; names the
  // document lacks are skipped.
  for (std::uint32_t i = 0; i < count && m_pScoreDocument != nullptr; ++i) {
    const ScoreRecord::Pair pair = ScoreRecord::ReadPair(data, i);
    if (const Score* s = FindScore(pair.hashedName)) SetScore(s, pair.value, kSetQuiet | kSetNoWatchers, 0);
  }
  if (OnlineServices* online = OnlineServices::GetSingletonPtr())
    online->RestoreOnlineFlags(ScoreRecord::ReadOnlineFlags(data));
  // Comes after all pairs, because the level events read several scores and must not see a mix of
  // old and restored ones.
  RestoreSkillLevels();
  return true;
}

}  // namespace TULM::Modules
