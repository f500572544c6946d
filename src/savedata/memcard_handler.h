#pragma once
// The game's owner of the save file: lists, saves, loads and deletes its
// five slots through the save library, runs the start-up check, answers the
// library's callbacks on the main thread, restores a loaded slot in two
// stages (category 2 in the front end, 1 and 4 when a level's data has
// loaded), counts play time, and lends the library its message texts.
// Every request answers at once whether it was taken; its result arrives
// later through its callback, from within the system tick's pump.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"
#include "framework/core/event_id.h"
#include "platform/allocator/allocator.h"
#include "savedata/memcard_interface.h"
#include "savedata/save_file_layout.h"

namespace TULM::Framework {
class SavePoint;
}

namespace TULM::Persist {

using u16 = std::uint16_t;
using DoneCallback = void (*)(std::uint16_t status);
using TOCCallback = void (*)(std::uint8_t slot, const char* name, std::uint32_t secondsPlayed, std::uint8_t rank,
                             std::uint16_t status);
using StatusHandlerFunc = void (*)(const u16* text);
using ChoiceHandlerFunc = void (*)(const u16* text, std::uint32_t numOptions, const u16** options);

// Done statuses.
inline constexpr std::uint16_t kMemcardOk = 0;
inline constexpr std::uint16_t kMemcardFailed = 4;
inline constexpr std::uint16_t kMemcardNoSave = 8;
inline constexpr std::uint16_t kMemcardNoDevice = 16;
inline constexpr std::uint16_t kMemcardDamagedInLoad = 32;
inline constexpr std::uint16_t kMemcardRerun = 128;

inline constexpr std::uint32_t kNumMessageTexts = 67;

// Sent when a level starts without a loaded save, and when a loaded save
// has been restored whole.
extern PXD::CEventId iMsgGamePersistenceRestored;
extern PXD::CEventId iMsgGamePersistenceNewGame;

// Slot operations the UI screens ask for; slots are 1 to 5.
class LowLevelSaveGame {
 public:
  virtual ~LowLevelSaveGame() = default;
  virtual void RegisterGUIStatusHandler(StatusHandlerFunc handler) = 0;
  virtual void RegisterGUIChoiceHandler(ChoiceHandlerFunc handler) = 0;
  virtual void SelectAnswerToChoice(int index) = 0;
  virtual bool FetchTableOfContents(TOCCallback callback) = 0;
  virtual bool Save(DoneCallback done, const char* name, std::uint8_t rank, std::uint8_t slot) = 0;
  virtual bool Load(DoneCallback done, std::uint8_t slot) = 0;
  virtual bool Delete(DoneCallback done, std::uint8_t slot) = 0;
};

// What the handler asks of the layers above it, filled in by the program at
// start-up: the port lock's controller dialogs, whether the save and load
// screen is open as a load screen, and the millisecond clock (the console's
// by default). Any entry may stay null.
struct MemcardHooks {
  bool (*isControllerDialogShowing)() = nullptr;
  void (*setControllerDialogAllowed)(bool allowed) = nullptr;
  bool (*isLoadFlow)() = nullptr;
  std::uint32_t (*milliseconds)() = nullptr;
  // The disc monitor, while icons and banner are read from the disc.
  void (*setBatteryWarningAllowed)(bool allowed) = nullptr;
  void (*reportDriveError)(int driveState) = nullptr;
  // The save and load screen's done callback of its start-up check: it is
  // answered 0 at once, as the screen lists the slots itself.
  DoneCallback screenBootupCallback = nullptr;
  // The library's system interface; null entries get the framework's own
  // (a 0x7800-byte thread-safe heap "Memcard Wii", MemcardThread, MemcardMutex).
  Sarnmc::IThread* thread = nullptr;
  Sarnmc::IMutex* mutex = nullptr;
  KZ::Allocator::IAllocator* libraryAllocator = nullptr;
};

class MemcardHandler : public Singleton<MemcardHandler>,
                       public PXD::CEventHandler,
                       public SarnmcIface::IGameInterface,
                       public LowLevelSaveGame {
 public:
  struct MergeData {
    const char* pCharacterName = nullptr;
    std::uint8_t uiPlayerRank = 0;
    std::uint32_t mask = 0;
    std::uint8_t uiSlot = 0;
    bool deleteMe = false;
  };

  explicit MemcardHandler(KZ::Allocator::IAllocator* allocator);
  ~MemcardHandler() override;
  MemcardHandler(const MemcardHandler&) = delete;
  MemcardHandler& operator=(const MemcardHandler&) = delete;

  static void SetHooks(const MemcardHooks& hooks);
  static const MemcardHooks& Hooks();

  void HandleEvents(PXD::CMsg& msg) override;

  // IGameInterface.
  void ShowMessage(const u16* text, std::uint32_t numOptions, const u16** options) override;
  void ClearMessage() override;
  void BootupCheckDone(SarnmcIface::CardStatus status, SarnmcIface::BootupCheckResults results) override;
  void SaveCheckDone(SarnmcIface::TaskResult, SarnmcIface::CardStatus) override {}
  void SaveDone(const char* entryName) override;
  SarnmcIface::TaskStatus LoadReady(const char* entryName, std::uint32_t headerSize, std::uint32_t bodySize,
                                    char*& header, char*& body) override;
  void CheckLoadedData(const char*) override {}
  void LoadDone(const char* entryName) override;
  void Retry(SarnmcIface::CardStatus) override {}
  void Failed(SarnmcIface::TaskResult result, SarnmcIface::CardStatus status) override;
  void CardRemoved() override { m_bBootupSuccess = false; }

  // LowLevelSaveGame.
  void RegisterGUIStatusHandler(StatusHandlerFunc handler) override;
  void RegisterGUIChoiceHandler(ChoiceHandlerFunc handler) override;
  void SelectAnswerToChoice(int index) override;
  bool FetchTableOfContents(TOCCallback callback) override;
  bool Save(DoneCallback done, const char* name, std::uint8_t rank, std::uint8_t slot) override;
  bool Save(DoneCallback done, const char* name, std::uint8_t rank, std::uint32_t mask, std::uint8_t slot);
  bool Load(DoneCallback done, std::uint8_t slot) override;
  bool Delete(DoneCallback done, std::uint8_t slot) override;

  void BootupCheck(DoneCallback done);
  bool ResetFrontend();
  void ClearPendingRestore();
  void SynchFrontendChanges();
  void ResetMemoryCardAssosciation();
  // Whether a reset may happen now: not while a save, save check, load or
  // listing runs in the library.
  bool CanWiiBeResetNow() const;
  const char* GetSlotFilename(std::uint8_t) const { return m_filename; }
  const u16* GetSlotDescription(std::uint8_t) const { return m_description; }
  void RefreshNewCard() {}
  // The start-up check must run again (a change of device).
  void ForgetBootupSuccess() { m_bBootupSuccess = false; }
  void RequestBootupRerun() { m_bRerunBootupCheck = true; }

  KZ::Allocator::IAllocator* GetAllocator() const { return m_pAllocator; }
  std::uint32_t GetTimePlayed() const { return m_timePlayed; }
  bool IsRestorePending() const { return m_pendingRestore; }
  bool HasSavePoint() const { return m_savePoint != nullptr; }
  bool AreMessagesLoaded() const { return m_slocalizedStringInitialized; }

  // The library's text callback: the table's text for ids below 67.
  static const u16* MyLocaleGetStrCallback(int id);

  // Process-wide flags beside the instance.
  static inline bool gIsLoadingBeforeSaving = false;
  static inline bool m_bFirstBootupCheckDone = false;
  static inline bool m_bNoSaveOnBootup = false;
  static inline bool m_bCorruptFile = false;
  static inline bool m_bSuppressOverwriteMessage = false;
  static inline bool m_bIsOverwriteMessage = false;
  static inline bool m_bShowingOverwriteMessage = false;
  static inline bool m_slocalizedStringInitialized = false;

 private:
  void Tick();
  void CountPlayTime(bool always);
  bool CreateLibrary();
  void MakeSaveInfo();
  void DeleteSaveInfo();
  bool StartRead(bool listing);
  bool Busy() const { return m_pHeaderDataSpace != nullptr || m_pBodyDataSpace != nullptr; }
  void FreeBuffers();
  void CleanUp();
  // The merge of a save or delete into the file read (or made fresh); false
  // when it failed, after its callback has been answered.
  bool Merge(bool freshFile);
  void StartSave();
  void EndListing(std::uint16_t status);
  void FailRequest(std::uint16_t status);
  void AskDamagedFile();
  void LoadMessages();
  void UnloadMessages();
  void DeleteSavePoint();
  // Forgets the save point from within its own restore's message.
  void DropSavePoint();
  // Deletes a save point dropped while its own restore was running.
  void DeleteDyingSavePoint();
  std::uint32_t Now() const;
  void AllowDialogs(bool allowed) const;

  MergeData m_mergeData;
  char m_filename[13] = {};
  u16 m_description[32] = {};
  u16 m_gameTitle[32] = {};
  SarnmcIface::SaveInfo* m_pSaveInfo = nullptr;
  Framework::SavePoint* m_savePoint = nullptr;
  // A save point whose restore finished inside its own call: deleted at the
  // next system tick or request, once its code has returned.
  Framework::SavePoint* m_pDyingSavePoint = nullptr;
  std::uint32_t m_uiLastTime = 0;
  SarnmcIface::MemcardInterface* m_pMemcard = nullptr;
  SarnmcIface::MemcardTask m_lastTask = SarnmcIface::TASK_NONE;
  StatusHandlerFunc m_funcStatusHandler = nullptr;
  ChoiceHandlerFunc m_funcChoiceHandler = nullptr;
  TOCCallback m_funcTOCHandler = nullptr;
  TOCCallback m_funcTOCCorruptHandler = nullptr;
  DoneCallback m_funcDeleteHandler = nullptr;
  DoneCallback m_funcSaveHandler = nullptr;
  DoneCallback m_funcLoadHandler = nullptr;
  DoneCallback m_funcBootupHandler = nullptr;
  DoneCallback m_funcFileExistsHandler = nullptr;
  bool m_fileExists = false;
  KZ::Allocator::IAllocator* m_pAllocator = nullptr;
  std::uint8_t* m_pHeaderDataSpace = nullptr;
  std::uint8_t* m_pBodyDataSpace = nullptr;
  std::uint32_t m_headerSize = 0;
  std::uint32_t m_bodySize = 0;
  // The sizes the file states (LoadReady), whether or not a buffer was taken.
  std::uint32_t m_statedHeaderSize = 0;
  std::uint32_t m_statedBodySize = 0;
  bool m_bBootupTestPending = true;
  bool m_bBootupSuccess = false;
  bool m_bClearValid = false;
  bool m_pendingRestore = false;
  bool m_bRerunBootupCheck = false;
  PXD::CEventId m_restoreFrontendEvent;
  PXD::CEventId m_restoreOtherEvent;
  std::uint32_t m_countGametimeFrom = 0;
  std::uint32_t m_timePlayed = 0;
  std::uint32_t m_saveTimeDelay = 0;
  std::uint8_t m_slotInAction = 0;
  SarnmcIface::TitleInfo m_TitleInfo;

  // What the library keeps pointers to while it lives.
  Sarnmc::SystemInterface m_system;
  SarnmcIface::GameInfo* m_pGameInfo = nullptr;
  KZ::Allocator::IAllocator* m_pLibraryAllocator = nullptr;
  Sarnmc::IThread* m_pThread = nullptr;
  Sarnmc::IMutex* m_pMutex = nullptr;
  bool m_ownsLibraryObjects = false;
  SarnmcIface::BootupCheckParams m_bootupParams;
  SarnmcIface::SaveReq m_saveReq;
  const SarnmcIface::SaveReq* m_saveReqs[1] = {};

  static inline u16* m_smessageArrays[kNumMessageTexts] = {};
};

}  // namespace TULM::Persist
