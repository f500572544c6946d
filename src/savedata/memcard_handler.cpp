/*
 * Runs the game's start-up check and its list, save, load and delete requests on a memory card
 * library that reports back through LoadReady, LoadDone, SaveDone, Failed and ShowMessage. A
 * request stores its callback and starts a read; later ticks drive the library until one of those
 * methods ends the request. Saves and deletes change one slot in the data just read, then write
 * the whole file back. The stored callbacks and m_mergeData.uiSlot tell the shared handlers which
 * request is running, so they are cleared before a callback is called. BootupCheck has to come
 * first, because it creates the library and lets Tick update it.
 */
#include "savedata/memcard_handler.h"

#include <cstring>
#include <new>

#include "console/os.h"
#include "foundation/hash.h"
#include "foundation/locale/locale_manager.h"
#include "foundation/string.h"
#include "framework/core/game_database.h"
#include "framework/core/graphics/screen_fx.h"
#include "framework/core/memcard_thread.h"
#include "framework/core/memory/global_heap_allocator.h"
#include "framework/core/memory/thread_safe_allocator.h"
#include "framework/core/persistable_registry.h"
#include "framework/core/save_point.h"
#include "framework/core/system.h"
#include "modules/worldgraph/world_graph_metrics.h"
#include "savedata/memcard_messages.h"

namespace TULM::Persist {

PXD::CEventId iMsgGamePersistenceRestored;
PXD::CEventId iMsgGamePersistenceNewGame;

namespace {
using namespace SarnmcIface;
using Framework::SavePoint;

constexpr std::uint32_t kFileNameId = 0x969054A9;
constexpr std::uint32_t kTypeNameId = 0x5B0F76F0;
constexpr std::uint32_t kTitleId = 0x98E09D2B;
constexpr std::uint32_t kLibraryHeapSize = 0x7800;
constexpr std::uint32_t kPlayTimeStepMs = 100000;
constexpr std::uint32_t kStatusMinimumMs = 3000;
constexpr std::uint32_t kHiddenMessages = 0x7009;
constexpr int kRetryTextId = 3;
constexpr int kDamagedCardTextId = 17;
constexpr int kSaveReadyTextId = 26;
constexpr int kFileCorruptTextId = 29;
constexpr int kLoadReadyTextId = 30;
constexpr int kLoadErrorTextId = 32;
constexpr int kDeleteFailedTextId = 38;

MemcardHooks gHooks;

// The cast keeps the low 32 bits, so the value wraps about every 49.7 days. CountPlayTime and Tick
// therefore both test for a clock that has gone backwards.
std::uint32_t ConsoleMilliseconds() { return static_cast<std::uint32_t>(OSTicksToMilliseconds(OSGetTime())); }

const KZ::TagValuePair kNoTags{};

// The localised 8-bit text of a string id (empty without a locale manager).
void Localized(std::uint32_t id, String& out) {
  if (const auto* locale = Locale::LocaleManager::GetSingletonPtr()) {
    locale->GetLocalizedText(id, out);
  } else {
    out.clear();
  }
}

// Widens at most `units` - 1 characters into a terminated UTF-16 text.
void Widen(const char* text, u16* out, std::uint32_t units) {
  std::uint32_t i = 0;
  // The cast to unsigned char keeps a byte such as 0xE9 at 0x00E9, where a signed char would widen
  // to 0xFFE9. The bound leaves room for the terminator, so `units` must be at least 1.
  for (; text != nullptr && text[i] != 0 && i + 1 < units; ++i) out[i] = static_cast<unsigned char>(text[i]);
  out[i] = 0;
}

bool LocaleHasText() {
  const auto* locale = Locale::LocaleManager::GetSingletonPtr();
  return locale != nullptr && locale->IsAnyTextLoaded();
}
}  // namespace

// The thread, mutex and allocator hooks are read only when the library is created, so they must be
// set before the first BootupCheck. The clock and dialog hooks are looked up at each use and may
// be null.
void MemcardHandler::SetHooks(const MemcardHooks& hooks) { gHooks = hooks; }
const MemcardHooks& MemcardHandler::Hooks() { return gHooks; }

std::uint32_t MemcardHandler::Now() const {
  return gHooks.milliseconds != nullptr ? gHooks.milliseconds() : ConsoleMilliseconds();
}

void MemcardHandler::AllowDialogs(bool allowed) const {
  if (gHooks.setControllerDialogAllowed != nullptr) gHooks.setControllerDialogAllowed(allowed);
}

MemcardHandler::MemcardHandler(KZ::Allocator::IAllocator* allocator) : m_pAllocator(allocator) {
  // Keeps Tick from updating the library until BootupCheck has handed it its first task.
  m_bBootupTestPending = true;
  m_countGametimeFrom = Now();
  LinkMsg(PXD::StartUp::iMsgGameDatabaseLoaded);
  RegisterMsg(iMsgGamePersistenceRestored, "iMsgGamePersistenceRestored");
  RegisterMsg(iMsgGamePersistenceNewGame, "iMsgGamePersistenceNewGame");
  RegisterMsg(m_restoreFrontendEvent, "iMsgSaveGameFrontendRestore");
  RegisterMsg(m_restoreOtherEvent, "iMsgSaveGamePersistableRestore");
}

MemcardHandler::~MemcardHandler() {
  UnLinkMsg(Framework::System::iMsgSystemTick);
  UnLinkMsg(PXD::StartUp::iMsgGameDatabaseLoaded);
  UnLinkMsg(m_restoreFrontendEvent);
  UnLinkMsg(m_restoreOtherEvent);
  UnRegisterMsg(iMsgGamePersistenceRestored);
  UnRegisterMsg(iMsgGamePersistenceNewGame);
  UnRegisterMsg(m_restoreFrontendEvent);
  UnRegisterMsg(m_restoreOtherEvent);
  // The program keeps the handler for the whole run; tests end it, and then
  // everything it made goes back.
  if (m_pMemcard != nullptr) MemcardInterface::DestroyInstance();
  m_pMemcard = nullptr;
  // The library is destroyed before this point because it was given these three objects to work
  // with. Objects that came from the hooks are left to whoever supplied them.
  if (m_ownsLibraryObjects) {
    if (m_pThread != nullptr) m_pThread->Release();
    if (m_pMutex != nullptr) m_pMutex->Release();
    if (m_pLibraryAllocator != nullptr) m_pLibraryAllocator->Release();
  }
  delete m_pGameInfo;
  DeleteSaveInfo();
  DeleteSavePoint();
  DeleteDyingSavePoint();
  FreeBuffers();
  UnloadMessages();
  FreeSaveBanner();
  gIsLoadingBeforeSaving = m_bFirstBootupCheckDone = m_bNoSaveOnBootup = m_bCorruptFile = false;
  // m_bIsOverwriteMessage is set by the static MyLocaleGetStrCallback, so it belongs to the class
  // and would carry over to the next handler if it were not cleared.
  m_bSuppressOverwriteMessage = m_bIsOverwriteMessage = m_bShowingOverwriteMessage = false;
}

// --- messages and ticks ---

void MemcardHandler::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(Framework::System::iMsgSystemTick)) {
    DeleteDyingSavePoint();
    Tick();
  } else if (msg.IsMsg(PXD::StartUp::iMsgGameDatabaseLoaded)) {
    // A restore has two stages: ResetFrontend runs Restore with 2, and this runs it with 5 once
    // the game database is loaded. The save point is held in between. With no point held, the game
    // starts as new.
    if (m_savePoint != nullptr) {
      Modules::WorldGraphMetrics::bWorldGraphFrozen = true;
      LinkMsg(m_restoreOtherEvent);
      m_savePoint->Restore(&m_restoreOtherEvent, 5);
      if (auto* fx = Modules::ScreenFX::GetSingletonPtr())
        fx->ScreenFadeIn(ZwRGBA{0, 0, 0, 255}, 0.0f, false, Modules::CONTEXT_DEFAULT);
    } else {
      PXD::SendMsg(iMsgGamePersistenceNewGame);
    }
  } else if (msg.IsMsg(m_restoreFrontendEvent)) {
    // Sent from within the save point's restore: the point is only dropped
    // here, and deleted once its code has returned.
    UnLinkMsg(m_restoreFrontendEvent);
    // A waiting load is answered here, after the first stage only, and its save point stays for
    // the second. The callback is cleared before the call because Load refuses to start while it
    // is set. With no load waiting, the event answers a plain reset and the point is dropped
    // unless a restore is still pending.
    if (m_funcLoadHandler != nullptr) {
      const DoneCallback done = m_funcLoadHandler;
      m_funcLoadHandler = nullptr;
      done(kMemcardOk);
    } else if (!m_pendingRestore) {
      DropSavePoint();
    }
  } else if (msg.IsMsg(m_restoreOtherEvent)) {
    UnLinkMsg(m_restoreOtherEvent);
    DropSavePoint();
    // Restarts the count, so the time since the last count is not added to the total that came
    // from the loaded slot.
    m_countGametimeFrom = Now();
    m_pendingRestore = false;
    PXD::SendMsg(iMsgGamePersistenceRestored);
  }
}

void MemcardHandler::CountPlayTime(bool always) {
  const std::uint32_t now = Now();
  // Without `always`, time is added only after more than 100 seconds, or the start point is moved
  // when the clock has gone backwards. Each count adds whole seconds: 100,750 ms adds 100, and
  // counting starts again from now.
  if (!always && now - m_countGametimeFrom <= kPlayTimeStepMs && now >= m_countGametimeFrom) return;
  if (now >= m_countGametimeFrom)
    m_timePlayed += static_cast<std::uint32_t>(static_cast<float>(now - m_countGametimeFrom) * 0.001f);
  m_countGametimeFrom = now;
}

void MemcardHandler::Tick() {
  // Comes before the early returns so that play time goes on counting without locale text or GUI
  // handlers.
  CountPlayTime(false);
  if (!LocaleHasText()) return;
  // The message texts are held only while both GUI handlers are registered. Without them the
  // library is not updated either, so a running request waits until they are back.
  if (m_funcStatusHandler == nullptr || m_funcChoiceHandler == nullptr) {
    if (m_slocalizedStringInitialized) UnloadMessages();
    return;
  }
  if (!m_slocalizedStringInitialized) LoadMessages();
  // While the overwrite question is up the library stands still; SelectAnswerToChoice clears the
  // flag and lets it go on.
  if (m_bBootupTestPending || m_pMemcard == nullptr || m_bShowingOverwriteMessage) return;
  if (gHooks.isControllerDialogShowing != nullptr && gHooks.isControllerDialogShowing()) return;
  const std::uint32_t now = Now();
  // The first update, and one after the clock went backwards, gets an elapsed time of 0. The time
  // is stored only when Update runs, so the first update after a pause is given the whole pause.
  if (m_uiLastTime == 0 || m_uiLastTime > now) m_uiLastTime = now;
  const std::uint32_t elapsed = now - m_uiLastTime;
  m_uiLastTime = now;
  m_lastTask = m_pMemcard->Update(elapsed);
}

bool MemcardHandler::CanWiiBeResetNow() const {
  if (m_pMemcard == nullptr) return true;
  const MemcardTask task = m_pMemcard->GetCurrentTask();
  // Save and load tasks block a reset even if the library calls itself resettable. A save or
  // delete begins as a load, so its read has to be covered as well.
  return m_pMemcard->IsResettable() && task != TASK_SAVECHECK && task != TASK_SAVE && task != TASK_LOAD &&
         task != TASK_FINDENTRIES;
}

// --- the library ---

bool MemcardHandler::CreateLibrary() {
  if (m_pMemcard != nullptr) return true;
  m_pThread = gHooks.thread;
  m_pMutex = gHooks.mutex;
  m_pLibraryAllocator = gHooks.libraryAllocator;
  // If even one of the three hooks is missing, all three objects are made here. That way the
  // single m_ownsLibraryObjects flag is right for the whole set.
  if (m_pThread == nullptr || m_pMutex == nullptr || m_pLibraryAllocator == nullptr) {
    m_ownsLibraryObjects = true;
    m_pThread = new (std::nothrow) Framework::MemcardThread;
    m_pMutex = new (std::nothrow) Framework::MemcardMutex;
    m_pLibraryAllocator = Allocator::NewThreadSafeAllocator(0, kLibraryHeapSize, kNoTags);
  }
  m_system.mAllocator = m_pLibraryAllocator;
  m_system.mThread = m_pThread;
  m_system.mMutex = m_pMutex;
  m_system.mGetStrCallback = &MyLocaleGetStrCallback;

  String text;
  Localized(kFileNameId, text);
  // At most size - 1 characters are copied and the last byte is not written, so it must already be
  // zero for a long name to end properly.
  std::strncpy(m_filename, text.c_str(), sizeof m_filename - 1);
  // Without the file-name text the library opens the title's folder itself,
  // and every listing, save and load ends cancelled: say so once.
  if (m_filename[0] == 0) OSReport("memcard: no save file name text (0x%08X): saves and loads fail\n", kFileNameId);
  Localized(kTypeNameId, text);
  Widen(text.c_str(), m_description, 32);
  // The title is cut to 31 characters before the library copies it.
  Localized(kTitleId, text);
  Widen(text.c_str(), m_gameTitle, 32);
  const char* product = nullptr;
  if (const auto* locale = Locale::LocaleManager::GetSingletonPtr()) product = locale->GetProductCode();
  std::uint32_t productCode = 0;
  // Packs up to four characters with the first one highest: "ABCD" gives 0x41424344 and "AB" gives
  // 0x4142. Without a product code the value stays 0.
  for (int i = 0; product != nullptr && i < 4 && product[i] != 0; ++i)
    productCode = (productCode << 8) | static_cast<unsigned char>(product[i]);
  m_pGameInfo = new (std::nothrow) GameInfo(m_gameTitle, productCode, false, LoadSaveBanner(m_gameTitle));
  m_TitleInfo.Init(TITLE_DEFAULT, productCode, NAME_ENTRY, FORMAT_LAYER2);
  // The allocations above do not throw, so their results are tested together here, before the
  // library gets to use any of them.
  if (m_pGameInfo == nullptr || m_pThread == nullptr || m_pMutex == nullptr || m_pLibraryAllocator == nullptr)
    return false;
  m_pMemcard = MemcardInterface::CreateInstance(&m_system, this, m_pGameInfo);
  if (m_pMemcard == nullptr) return false;
  // Linked last, so the tick message reaches this handler only once there is a library to update.
  LinkMsg(Framework::System::iMsgSystemTick);
  return true;
}

void MemcardHandler::MakeSaveInfo() {
  if (m_pSaveInfo == nullptr) m_pSaveInfo = new (std::nothrow) SaveInfo;
  if (m_pSaveInfo == nullptr) return;
  // Static because the save info keeps a pointer to it after this method returns. The type name
  // likewise points to a member rather than to a local buffer.
  static const u16 kEmpty[1] = {0};
  m_pSaveInfo->mHeaderSize = kTocHeaderSize;
  m_pSaveInfo->mBodySize = kSaveBodySize;
  m_pSaveInfo->mTypeName = m_description;
  m_pSaveInfo->mContentName = kEmpty;
}

void MemcardHandler::DeleteSaveInfo() {
  delete m_pSaveInfo;
  m_pSaveInfo = nullptr;
}

void MemcardHandler::DeleteSavePoint() {
  delete m_savePoint;
  m_savePoint = nullptr;
}

void MemcardHandler::DropSavePoint() {
  // Only one dropped point is kept at a time, so an earlier one is deleted before its pointer is
  // overwritten.
  DeleteDyingSavePoint();
  m_pDyingSavePoint = m_savePoint;
  m_savePoint = nullptr;
}

void MemcardHandler::DeleteDyingSavePoint() {
  delete m_pDyingSavePoint;
  m_pDyingSavePoint = nullptr;
}

void MemcardHandler::FreeBuffers() {
  // Free is told the size of each block, so m_headerSize and m_bodySize must match what was really
  // allocated and are set only after an allocation succeeds.
  if (m_pHeaderDataSpace != nullptr) m_pAllocator->Free(m_pHeaderDataSpace, m_headerSize);
  if (m_pBodyDataSpace != nullptr) m_pAllocator->Free(m_pBodyDataSpace, m_bodySize);
  m_pHeaderDataSpace = m_pBodyDataSpace = nullptr;
  m_headerSize = m_bodySize = 0;
}

void MemcardHandler::CleanUp() {
  DeleteSaveInfo();
  // A pending restore still needs its save point for the second stage, so ending some other
  // request must not delete it.
  if (!m_pendingRestore) DeleteSavePoint();
  FreeBuffers();
  m_slotInAction = 0;
}

void MemcardHandler::ResetMemoryCardAssosciation() {
  if (m_pMemcard != nullptr) m_pMemcard->SetActiveCard(REV_FLASHMEMORY_PORT);
}

// --- start-up check ---

void MemcardHandler::BootupCheck(DoneCallback done) {
  if (m_bBootupSuccess) {
    if (done != nullptr) done(kMemcardOk);
    return;
  }
  Allocator::GlobalHeapAllocator::FixedPoolDisabler noPools;
  if (!CreateLibrary()) {
    if (done != nullptr) done(kMemcardFailed);
    return;
  }
  MakeSaveInfo();
  // The request, its pointer array and the parameters are members rather than locals, so the
  // pointers given to the library stay valid after this method returns.
  m_saveReq.mNumSaves = 1;
  m_saveReq.mSaveInfo = m_pSaveInfo;
  m_saveReqs[0] = &m_saveReq;
  m_bootupParams = BootupCheckParams{};
  m_bootupParams.mEntryNamePattern[0] = m_filename;
  m_bootupParams.mNumEntryNamePattern = 1;
  m_bootupParams.mNumSaveTypes = 1;
  m_bootupParams.mSaveReqs = m_saveReqs;
  m_bootupParams.mValidCardIds = REV_FLASHMEMORY_PORT;
  m_pMemcard->BootupCheck(&m_bootupParams, 0, nullptr, nullptr);
  m_funcBootupHandler = done;
  m_bBootupTestPending = false;
}

void MemcardHandler::BootupCheckDone(CardStatus status, BootupCheckResults results) {
  m_bFirstBootupCheckDone = true;
  m_bNoSaveOnBootup = !results.mEntryFound;
  DeleteSaveInfo();
  // Taken out before anything is called: Failed ignores failures while this handler is set, and
  // the callback may want to start a request of its own.
  const DoneCallback done = m_funcBootupHandler;
  m_funcBootupHandler = nullptr;
  const bool rerun = m_bRerunBootupCheck;
  m_bBootupSuccess = !rerun;
  m_bRerunBootupCheck = false;
  if (done == nullptr) return;
  if (status == STATUS_INSUFFICIENT_SYS_BLOCK || status == STATUS_INSUFFICIENT_SYS_FILE || rerun) {
    done(kMemcardRerun);
  } else if (status == STATUS_OK) {
    // Remembers the caller until the slots have been listed. While it is set, Failed ends a
    // listing of a damaged file with kMemcardNoSave instead of putting a question to the player.
    m_funcFileExistsHandler = done;
    m_fileExists = results.mEntryFound;
    if (done == gHooks.screenBootupCallback) {
      // The save and load screen lists the slots itself.
      m_funcFileExistsHandler = nullptr;
      done(kMemcardOk);
    } else if (!results.mEntryFound) {
      m_funcFileExistsHandler = nullptr;
      done(kMemcardNoSave);
    } else {
      // Any other caller learns whether a slot holds a save.
      m_fileExists = false;
      // The lambda captures nothing, so it finds the handler through the singleton. Each filled
      // slot sets m_fileExists, and the closing call with slot 0 gives the answer: its status if
      // nonzero, otherwise kMemcardOk or kMemcardNoSave.
      if (!FetchTableOfContents([](std::uint8_t slot, const char*, std::uint32_t, std::uint8_t, std::uint16_t st) {
            MemcardHandler* self = GetSingletonPtr();
            if (self == nullptr) return;
            if (slot != 0) {
              self->m_fileExists = true;
              return;
            }
            const DoneCallback waiting = self->m_funcFileExistsHandler;
            self->m_funcFileExistsHandler = nullptr;
            if (waiting != nullptr) waiting(st != 0 ? st : (self->m_fileExists ? kMemcardOk : kMemcardNoSave));
          })) {
        m_funcFileExistsHandler = nullptr;
        done(kMemcardFailed);
      }
    }
  } else {
    done(kMemcardFailed);
  }
}

// --- requests ---

bool MemcardHandler::StartRead(bool listing) {
  if (m_pMemcard == nullptr) return false;
  m_statedHeaderSize = m_statedBodySize = 0;
  // True for a listing or a save, false for a load or a delete. ShowMessage uses it to decide
  // whether it may answer a retry question without the player.
  gIsLoadingBeforeSaving = listing || (m_mergeData.uiSlot != 0 && !m_mergeData.deleteMe);
  // A save or delete starts with no judgement of the file it will write.
  if (m_mergeData.uiSlot != 0) m_bSuppressOverwriteMessage = m_bCorruptFile = false;
  if (listing || m_mergeData.deleteMe || m_funcLoadHandler != nullptr) m_pMemcard->SetMessage(MESSAGE_DEFAULT, 0xFFFFFFFF);
  // Hiding comes after the reset to defaults above, which covers all bits and so includes the ones
  // hidden here.
  m_pMemcard->SetMessage(MESSAGE_HIDE, kHiddenMessages);
  m_pMemcard->Load(m_filename, nullptr, nullptr, m_description, &m_TitleInfo, m_description);
  return true;
}

bool MemcardHandler::FetchTableOfContents(TOCCallback callback) {
  // A false return means the callback will not be called. Otherwise it gets one call for each
  // filled slot, with status 0, and a last one with slot 0 and the final status. The name is good
  // only during the call.
  if (Busy() || m_funcTOCHandler != nullptr || m_pMemcard == nullptr) return false;
  m_funcTOCHandler = callback;
  return StartRead(true);
}

bool MemcardHandler::Save(DoneCallback done, const char* name, std::uint8_t rank, std::uint8_t slot) {
  return Save(done, name, rank, kSaveMask, slot);
}

bool MemcardHandler::Save(DoneCallback done, const char* name, std::uint8_t rank, std::uint32_t mask,
                          std::uint8_t slot) {
  if (Busy() || m_funcSaveHandler != nullptr || m_pMemcard == nullptr || !IsSlotNumber(slot)) return false;
  m_funcSaveHandler = done;
  m_slotInAction = slot;
  // A nonzero slot here marks the request as a write, which makes LoadDone and Failed merge
  // instead of list or load. Slot 0 stands for no write and so cannot be a real slot.
  m_mergeData = MergeData{name, rank, mask, slot, false};
  MakeSaveInfo();
  return StartRead(false);
}

bool MemcardHandler::Load(DoneCallback done, std::uint8_t slot) {
  DeleteDyingSavePoint();
  if (Busy() || m_funcLoadHandler != nullptr || m_pMemcard == nullptr || !IsSlotNumber(slot)) return false;
  m_funcLoadHandler = done;
  m_slotInAction = slot;
  // m_mergeData is not touched and must be empty by now, or LoadDone would take this read for the
  // start of a save.
  return StartRead(false);
}

bool MemcardHandler::Delete(DoneCallback done, std::uint8_t slot) {
  if (Busy() || m_funcDeleteHandler != nullptr || m_pMemcard == nullptr || !IsSlotNumber(slot)) return false;
  m_funcDeleteHandler = done;
  m_slotInAction = slot;
  m_mergeData = MergeData{nullptr, 0, 0, slot, true};
  MakeSaveInfo();
  return StartRead(false);
}

TaskStatus MemcardHandler::LoadReady(const char*, std::uint32_t headerSize, std::uint32_t bodySize, char*& header,
                                     char*& body) {
  FreeBuffers();
  m_statedHeaderSize = headerSize;
  m_statedBodySize = bodySize;
  // A listing needs only the head, so the body is neither allocated nor handed over. The stated
  // sizes are kept all the same, and LoadDone can judge the size of the whole file from them.
  const bool wantsBody = m_funcLoadHandler != nullptr || m_mergeData.uiSlot != 0;
  if (headerSize != 0) m_pHeaderDataSpace = static_cast<std::uint8_t*>(m_pAllocator->Alloc(headerSize, kNoTags));
  if (m_pHeaderDataSpace != nullptr) m_headerSize = headerSize;
  if (wantsBody && bodySize != 0) m_pBodyDataSpace = static_cast<std::uint8_t*>(m_pAllocator->Alloc(bodySize, kNoTags));
  if (m_pBodyDataSpace != nullptr) m_bodySize = bodySize;
  header = reinterpret_cast<char*>(m_pHeaderDataSpace);
  body = reinterpret_cast<char*>(m_pBodyDataSpace);
  return TASK_CONTINUE;
}

void MemcardHandler::EndListing(std::uint16_t status) {
  const TOCCallback done = m_funcTOCHandler;
  m_funcTOCHandler = nullptr;
  if (done != nullptr) done(0, nullptr, 0, 0, status);
}

void MemcardHandler::LoadDone(const char*) {
  gIsLoadingBeforeSaving = false;
  // Writes are recognised before listings and loads. When Merge returns false it has already
  // answered the request, so nothing more may be done here.
  if (m_mergeData.uiSlot != 0) {
    if (Merge(false)) StartSave();
    return;
  }
  const bool sound = m_pHeaderDataSpace != nullptr && IsPayloadSized(m_statedHeaderSize, m_statedBodySize);
  if (m_funcTOCHandler != nullptr) {
    // A head of another size is a damaged file: nothing from it is listed.
    if (!sound) {
      FreeBuffers();
      Failed(RESULT_FAILED, STATUS_ENTRY_CORRUPTED);
      return;
    }
    const TOCCallback toc = m_funcTOCHandler;
    // Slots count from 1 and empty ones are skipped. With saves in 1 and 3 the callback sees 1, 3
    // and then the closing 0.
    for (std::uint32_t slot = 1; slot <= kNumSaveSlots; ++slot) {
      if (!SlotHoldsSave(m_pHeaderDataSpace, slot)) continue;
      const HeaderInitialBlock e = ReadSlotEntry(m_pHeaderDataSpace, slot);
      toc(static_cast<std::uint8_t>(slot), e.name, e.uiSecondsPlayed, e.uiPlayerRank, 0);
    }
    EndListing(0);
  } else if (m_funcLoadHandler != nullptr) {
    const std::uint8_t* blob = nullptr;
    std::uint32_t blobSize = 0;
    if (!sound) {
      const std::uint16_t status = gHooks.isLoadFlow != nullptr && gHooks.isLoadFlow() ? kMemcardDamagedInLoad
                                                                                       : kMemcardFailed;
      // The callback runs last, from a local copy, after the handler, buffers and slot have been
      // reset. Anything it starts then finds no leftovers of this load, and nothing here
      // overwrites its state afterwards.
      const DoneCallback done = m_funcLoadHandler;
      m_funcLoadHandler = nullptr;
      FreeBuffers();
      m_slotInAction = 0;
      done(status);
      return;
    }
    if (!SlotBlob(m_pHeaderDataSpace, m_headerSize, m_pBodyDataSpace, m_bodySize, m_slotInAction, &blob, &blobSize) ||
        !SavePoint::IsWellFormed(blob, blobSize)) {
      // An empty slot, or a blob whose blocks do not fit: nothing is restored.
      const DoneCallback done = m_funcLoadHandler;
      m_funcLoadHandler = nullptr;
      UnLinkMsg(m_restoreFrontendEvent);
      UnLinkMsg(m_restoreOtherEvent);
      FreeBuffers();
      m_slotInAction = 0;
      done(kMemcardFailed);
      return;
    }
    // Read before FreeBuffers, because the entry comes from the head buffer. The save point is
    // also built before that call and must not depend on the blob's bytes afterwards.
    const HeaderInitialBlock e = ReadSlotEntry(m_pHeaderDataSpace, m_slotInAction);
    DeleteSavePoint();
    m_savePoint = new (std::nothrow) SavePoint(reinterpret_cast<const char*>(blob), blobSize, m_pAllocator);
    m_timePlayed = e.uiSecondsPlayed;
    // From here until the second stage ends, CleanUp keeps the save point and Merge saves from it
    // instead of from the running game.
    m_pendingRestore = true;
    FreeBuffers();
    m_slotInAction = 0;
    if (m_savePoint == nullptr || !m_savePoint->HasData()) {
      m_pendingRestore = false;
      DeleteSavePoint();
      const DoneCallback done = m_funcLoadHandler;
      m_funcLoadHandler = nullptr;
      done(kMemcardFailed);
      return;
    }
    // The load is not answered here. ResetFrontend starts the first stage, and HandleEvents calls
    // the load's callback when the frontend event arrives.
    ResetFrontend();
    return;
  }
  FreeBuffers();
  m_slotInAction = 0;
}

bool MemcardHandler::ResetFrontend() {
  DeleteDyingSavePoint();
  // With no point held, an empty one is restored and the play time starts again from zero. After a
  // load the point just read is used, and the time taken from its slot is kept.
  if (m_savePoint == nullptr) {
    m_savePoint = new (std::nothrow) SavePoint;
    m_timePlayed = 0;
    m_countGametimeFrom = Now();
  }
  if (m_savePoint == nullptr) return true;
  // Linked before Restore because the event is sent from inside that call and would otherwise be
  // missed.
  LinkMsg(m_restoreFrontendEvent);
  m_savePoint->Restore(&m_restoreFrontendEvent, 2);
  return true;
}

void MemcardHandler::ClearPendingRestore() {
  if (!m_pendingRestore) return;
  m_pendingRestore = false;
  UnLinkMsg(m_restoreOtherEvent);
  // With the point gone, the next database-loaded message starts a new game instead of the second
  // restore stage.
  DeleteSavePoint();
}

void MemcardHandler::SynchFrontendChanges() {
  if (m_savePoint != nullptr) m_savePoint->Splice(2);
}

// Puts the pending save or delete into the head and body in memory. `freshFile` means there was no
// usable file to read. On false the request has already been ended through FailRequest, so the
// caller may start the write only on true.
bool MemcardHandler::Merge(bool freshFile) {
  const bool wrongSizes = !freshFile && (m_pHeaderDataSpace == nullptr || m_pBodyDataSpace == nullptr ||
                                         !IsPayloadSized(m_headerSize, m_bodySize));
  // A file of other sizes is damaged: the player is asked before it is
  // written over.
  if (wrongSizes) m_bCorruptFile = true;
  const bool freshHead = freshFile || m_bCorruptFile;
  if (freshHead) {
    // A fresh head and body replace what was read.
    FreeBuffers();
    m_pHeaderDataSpace = static_cast<std::uint8_t*>(m_pAllocator->Alloc(kTocHeaderSize, kNoTags));
    m_pBodyDataSpace = static_cast<std::uint8_t*>(m_pAllocator->Alloc(kSaveBodySize, kNoTags));
    if (m_pHeaderDataSpace != nullptr) m_headerSize = kTocHeaderSize;
    if (m_pBodyDataSpace != nullptr) m_bodySize = kSaveBodySize;
    if (m_pHeaderDataSpace == nullptr || m_pBodyDataSpace == nullptr) {
      FailRequest(kMemcardFailed);
      return false;
    }
    InitEmptyHead(m_pHeaderDataSpace);
    std::memset(m_pBodyDataSpace, 0, kSaveBodySize);
  }
  // The overwrite question is answered for the player only where the
  // file's own head shows what the write replaces; over a file that was
  // not read, the player is asked.
  if (m_mergeData.deleteMe) {
    m_bSuppressOverwriteMessage = !freshHead;
    DeleteSlot(m_pHeaderDataSpace, m_pBodyDataSpace, m_mergeData.uiSlot);
    return true;
  }
  // Brings the total up to this moment, since the time after the last count, up to 100 seconds,
  // would otherwise be missing from the slot.
  CountPlayTime(true);
  // The blob: a held save point of an unfinished restore, refreshed in its
  // category-2 entries, or a new one of the request's mask.
  SavePoint* fresh = nullptr;
  SavePoint* point = m_savePoint;
  // Between the two restore stages part of the loaded state exists only in the held point. A new
  // point taken from the running game would lack it and overwrite the slot with incomplete data.
  if (m_pendingRestore && point != nullptr) {
    point->Splice(2);
  } else {
    fresh = new (std::nothrow) SavePoint;
    if (fresh == nullptr || !fresh->Store(m_pAllocator, m_mergeData.mask)) {
      delete fresh;
      FailRequest(kMemcardFailed);
      return false;
    }
    point = fresh;
  }
  SlotSave save;
  save.slot = m_mergeData.uiSlot;
  save.name = m_mergeData.pCharacterName;
  save.rank = m_mergeData.uiPlayerRank;
  const auto* registry = Framework::PersistableRegistry::GetSingletonPtr();
  save.persistableCount = static_cast<std::uint16_t>(registry != nullptr ? registry->GetPersistableCount() : 0);
  save.secondsPlayed = m_timePlayed;
  save.blob = point->GetData();
  save.blobSize = point->GetSize();
  bool hadSave = false;
  const SlotWriteResult result = WriteSaveIntoSlot(m_pHeaderDataSpace, m_pBodyDataSpace, save, &hadSave);
  // Only now, because save.blob points to the data of this point. In the pending case `fresh` is
  // null and the held point lives on.
  delete fresh;
  if (result != SlotWriteResult::kOk) {
    // The file stays as it was: nothing is written.
    FailRequest(kMemcardFailed);
    return false;
  }
  // Saving to an empty slot of a file that was read raises no question. If the slot held a save,
  // or the head is a fresh one, the player decides.
  m_bSuppressOverwriteMessage = !hadSave && !freshHead;
  return true;
}

void MemcardHandler::StartSave() {
  m_pMemcard->SetMessage(MESSAGE_DEFAULT, 0x7001);
  m_pMemcard->SetMessage(MESSAGE_DEFAULT, 0x200);
  MakeSaveInfo();
  if (m_pSaveInfo == nullptr) {
    FailRequest(kMemcardFailed);
    return;
  }
  m_pSaveInfo->mBodySize = kSaveBodySize;
  // Cleared before the write starts, so that a failed write ends in FailRequest. With the slot
  // still set, Failed would take it for a failed read and could merge again.
  m_mergeData = MergeData{};
  // Both buffers must stay allocated until SaveDone or Failed reports the end of the write and
  // cleans up.
  m_pMemcard->Save(m_filename, reinterpret_cast<const char*>(m_pHeaderDataSpace),
                   reinterpret_cast<const char*>(m_pBodyDataSpace), m_pSaveInfo, &m_TitleInfo);
}

void MemcardHandler::FailRequest(std::uint16_t status) {
  m_mergeData = MergeData{};
  // The state is reset before the callback runs, so the callback can start the next request. One
  // handler is answered, looked for in the order delete, save, load.
  CleanUp();
  DoneCallback done = nullptr;
  if (m_funcDeleteHandler != nullptr) {
    done = m_funcDeleteHandler;
    m_funcDeleteHandler = nullptr;
  } else if (m_funcSaveHandler != nullptr) {
    done = m_funcSaveHandler;
    m_funcSaveHandler = nullptr;
  } else if (m_funcLoadHandler != nullptr) {
    done = m_funcLoadHandler;
    m_funcLoadHandler = nullptr;
  }
  if (done != nullptr) done(status);
}

void MemcardHandler::SaveDone(const char*) {
  m_bNoSaveOnBootup = false;
  m_pMemcard->SaveBanners();
  // Buffers, slot and both handlers are reset before either callback is called, so a callback may
  // start a new request at once.
  CleanUp();
  const DoneCallback save = m_funcSaveHandler;
  const DoneCallback del = m_funcDeleteHandler;
  m_funcSaveHandler = m_funcDeleteHandler = nullptr;
  if (save != nullptr) save(kMemcardOk);
  if (del != nullptr) del(kMemcardOk);
}

void MemcardHandler::Failed(TaskResult, CardStatus status) {
  gIsLoadingBeforeSaving = false;
  if (m_mergeData.uiSlot != 0) {
    // A save without a card gets its own status. A delete in the same case goes on to FailRequest
    // and reports kMemcardFailed.
    if (status == STATUS_NO_CARD && !m_mergeData.deleteMe) {
      const DoneCallback done = m_funcSaveHandler;
      m_funcSaveHandler = nullptr;
      m_mergeData = MergeData{};
      m_slotInAction = 0;
      DeleteSaveInfo();
      FreeBuffers();
      if (done != nullptr) done(kMemcardNoDevice);
      return;
    }
    // Only a missing file, or one the reader judged damaged (the player has
    // kept or deleted it), is written from a fresh head and body; any other
    // failed read ends the request and leaves the file as it is.
    if (status == STATUS_ENTRY_CORRUPTED) m_bCorruptFile = true;
    if (status == STATUS_ENTRY_NOT_FOUND || status == STATUS_ENTRY_CORRUPTED || status == STATUS_ENTRY_DELETED) {
      if (Merge(true)) StartSave();
    } else {
      FailRequest(kMemcardFailed);
    }
    return;
  }
  // Nothing is answered here during the start-up check, as BootupCheckDone receives the status and
  // calls that handler.
  if (m_funcBootupHandler != nullptr) return;
  if (m_funcDeleteHandler != nullptr || m_funcSaveHandler != nullptr || m_funcLoadHandler != nullptr) {
    FailRequest(kMemcardFailed);
    return;
  }
  CleanUp();
  if (m_funcTOCHandler == nullptr) return;
  if (status == STATUS_ENTRY_CORRUPTED || status == STATUS_CARD_DAMAGED) {
    if (m_funcFileExistsHandler == nullptr) {
      AskDamagedFile();
    } else {
      EndListing(kMemcardNoSave);
    }
  } else if (status == STATUS_ENTRY_NOT_FOUND ||
             (status == STATUS_CARD_UNFORMATTED && !(gHooks.isLoadFlow != nullptr && gHooks.isLoadFlow()))) {
    // A missing file counts as an empty list, not as a failure. An unformatted card does too,
    // except in the load flow, where it ends as kMemcardFailed.
    EndListing(0);
  } else {
    EndListing(kMemcardFailed);
  }
}

void MemcardHandler::AskDamagedFile() {
  // The listing callback is parked until SelectAnswerToChoice gets the player's answer. Failed has
  // already cleared gIsLoadingBeforeSaving; if it were still set, ShowMessage would answer this
  // retry question itself.
  m_funcTOCCorruptHandler = m_funcTOCHandler;
  m_funcTOCHandler = nullptr;
  ResetMemoryCardAssosciation();
  const u16* options[1] = {MyLocaleGetStrCallback(kRetryTextId)};
  ShowMessage(MyLocaleGetStrCallback(kFileCorruptTextId), 1, options);
}

// --- messages to the player ---

const u16* MemcardHandler::MyLocaleGetStrCallback(int id) {
  // Looking up a text has a side effect: asking for one of these ids marks the coming message as
  // the overwrite question. ShowMessage reads the mark and clears it.
  if (id == 10 || id == 24 || id == 25) m_bIsOverwriteMessage = true;
  return id >= 0 && id < static_cast<int>(kNumMessageTexts) ? m_smessageArrays[id] : nullptr;
}

void MemcardHandler::LoadMessages() {
  Allocator::GlobalHeapAllocator::FixedPoolDisabler noPools;
  BuildMessageTexts(m_smessageArrays);
  m_slocalizedStringInitialized = true;
}

void MemcardHandler::UnloadMessages() {
  // Text pointers handed out by MyLocaleGetStrCallback must not be used after this.
  FreeMessageTexts(m_smessageArrays);
  m_slocalizedStringInitialized = false;
}

void MemcardHandler::RegisterGUIStatusHandler(StatusHandlerFunc handler) {
  // Runs while the old handler is still set, so that it receives the null that takes its text
  // down. This can wait for up to three seconds.
  if (m_funcStatusHandler != nullptr && handler == nullptr) ClearMessage();
  m_funcStatusHandler = handler;
  if (m_funcStatusHandler != nullptr && m_funcChoiceHandler != nullptr && LocaleHasText() &&
      !m_slocalizedStringInitialized)
    LoadMessages();
}

void MemcardHandler::RegisterGUIChoiceHandler(ChoiceHandlerFunc handler) {
  m_funcChoiceHandler = handler;
  if (m_funcStatusHandler != nullptr && m_funcChoiceHandler != nullptr && LocaleHasText() &&
      !m_slocalizedStringInitialized)
    LoadMessages();
}

void MemcardHandler::ShowMessage(const u16* text, std::uint32_t numOptions, const u16** options) {
  // A plain status text during a listing ends that listing as having no save, and the library is
  // answered at once. The GUI does not see the text.
  if (numOptions == 0 && m_funcTOCHandler != nullptr) {
    EndListing(kMemcardNoSave);
    if (m_pMemcard != nullptr) m_pMemcard->MessageDone(CHOICE_OPTION1);
    m_bClearValid = true;
    return;
  }
  if (numOptions != 0) {
    // A zero-based option, or -1 to ask the player. MessageDone takes the option plus one, so
    // answer 1 becomes choice 2.
    int answer = -1;
    // A read before a listing or save goes on past a missing file (the
    // save makes it); a fault's retry question is the player's.
    if (gIsLoadingBeforeSaving && SameMessageText(options[0], MyLocaleGetStrCallback(kRetryTextId)) &&
        !SameMessageText(text, m_smessageArrays[kDamagedCardTextId]) &&
        !SameMessageText(text, m_smessageArrays[kLoadErrorTextId]) &&
        !SameMessageText(text, m_smessageArrays[kDeleteFailedTextId])) {
      answer = 1;
    } else if (SameMessageText(text, m_smessageArrays[kSaveReadyTextId]) ||
               SameMessageText(text, m_smessageArrays[kLoadReadyTextId])) {
      answer = 0;
    } else if (m_bIsOverwriteMessage) {
      m_bIsOverwriteMessage = false;
      // Answered without the player only if Merge found nothing to replace and the file was not
      // judged damaged.
      if (m_bSuppressOverwriteMessage && !m_bCorruptFile) {
        answer = 1;
      } else {
        m_bShowingOverwriteMessage = true;
      }
    }
    if (answer >= 0) {
      m_bClearValid = true;
      if (m_pMemcard != nullptr) m_pMemcard->MessageDone(static_cast<MessageChoices>(answer + 1));
      return;
    }
    if (m_funcChoiceHandler != nullptr) m_funcChoiceHandler(text, numOptions, options);
    // A question is now on screen, so ClearMessage must not send the null that takes down a status
    // text.
    m_bClearValid = false;
    return;
  }
  if (m_funcStatusHandler != nullptr) m_funcStatusHandler(text);
  m_saveTimeDelay = Now();
  m_bClearValid = true;
}

void MemcardHandler::ClearMessage() {
  // A status text stays up at least three seconds. The console's clock is
  // slept on (on the virtual clock the sleep itself moves it on); a clock
  // of the hooks is polled.
  for (std::uint32_t shown = Now() - m_saveTimeDelay; shown < kStatusMinimumMs; shown = Now() - m_saveTimeDelay) {
    if (gHooks.milliseconds != nullptr) {
      OSYieldThread();
    } else {
      // Sleeps for what is left: a text shown at 10,000 ms and cleared at 11,200 ms sleeps 1,800
      // ms. The loop then reads the clock again, in case the sleep ended early.
      OSSleepTicks(OSMillisecondsToTicks(static_cast<OSTime>(kStatusMinimumMs - shown)));
    }
  }
  // The flag makes the null go out once for each text shown; a second call finds it cleared.
  if (m_bClearValid) {
    if (m_funcStatusHandler != nullptr) m_funcStatusHandler(nullptr);
    m_bClearValid = false;
  }
}

void MemcardHandler::SelectAnswerToChoice(int index) {
  if (m_bShowingOverwriteMessage) {
    m_bShowingOverwriteMessage = false;
    AllowDialogs(false);
  }
  // The answer belongs to the question from AskDamagedFile, and the parked listing is finished
  // now. The load flow gets the damage status, while other callers get all slots listed and then
  // the closing call with slot 0.
  if (m_funcTOCCorruptHandler != nullptr) {
    const TOCCallback toc = m_funcTOCCorruptHandler;
    m_funcTOCCorruptHandler = nullptr;
    if (gHooks.isLoadFlow != nullptr && gHooks.isLoadFlow()) {
      toc(0, nullptr, 0, 0, kMemcardDamagedInLoad);
    } else {
      // Every slot may be saved over, under the damaged-data name.
      String name;
      Localized(Common::HashString_SDBM("TCR_21"), name);
      for (std::uint8_t slot = 1; slot <= kNumSaveSlots; ++slot) toc(slot, name.c_str(), 0, 0, 0);
      toc(0, nullptr, 0, 0, 0);
    }
  }
  // `index` counts from 0 and the library's choices from 1, so the first option is sent as 1.
  if (m_pMemcard != nullptr) m_pMemcard->MessageDone(static_cast<MessageChoices>(index + 1));
}

}  // namespace TULM::Persist
