/*
 * Splits saving into a thin public class, an implementation and a small task list. Requests enter
 * through MemcardInterface, which holds a MemcardInterfaceImpl; that holds a TaskManager, which
 * keeps up to three tasks and points back at the implementation to start them. Both of these also
 * hold the IGameInterface through which the game is told of messages and results. Update moves the
 * work on, so the game has to go on calling it while a task runs.
 */
#pragma once
// The save library's game-facing side: the facade the game calls, the
// callback interface the game implements, and the main-thread half that
// chains requests, takes the worker's messages one per Update, writes and
// checks the container and decides which guideline messages the player sees.
#include <cstdint>

#include "savedata/sarnmc_backend.h"
#include "savedata/save_container.h"
#include "savedata/sarnmc_types.h"

namespace SarnmcIface {

// The pure methods must be implemented. Those with an empty body do nothing by default, so a game
// overrides just the ones it needs.
class IGameInterface {
 public:
  virtual void ShowMessage(const u16* text, u32 numOptions, const u16** options) = 0;
  virtual void ClearMessage() = 0;
  virtual void BootupCheckDone(CardStatus status, BootupCheckResults results) = 0;
  virtual void SaveCheckDone(TaskResult, CardStatus) {}
  virtual void SaveDone(const char* entryName) = 0;
  // header and body are references to pointers, so an implementation can set them to buffers of
  // its own that hold the two sizes it is given.
  virtual TaskStatus LoadReady(const char* entryName, u32 headerSize, u32 bodySize, char*& header, char*& body) = 0;
  virtual void CheckLoadedData(const char*) {}
  virtual void LoadDone(const char* entryName) = 0;
  virtual void DeleteDone(const char*) {}
  virtual void ClearEntries() {}
  virtual void FoundEntry(const EntryInfo*) {}
  virtual void FindEntriesDone(CardStatus) {}
  virtual void Retry(CardStatus status) = 0;
  virtual void Failed(TaskResult result, CardStatus status) = 0;
  virtual void CardChecked(const CardInfo*) {}
  virtual void SetAutosaveDone(TaskResult, CardStatus, AutosaveState) {}
  virtual void CardRemoved() {}
  virtual void CardChanged(CardStatus) {}
  // Drops the result and forwards to the one-argument form, so a game that overrides only that one
  // is still told.
  virtual void CardChanged(TaskResult, CardStatus status) { CardChanged(status); }
  virtual ~IGameInterface() = default;
};

// Both directions go through the same three parts in the same order: the user body is 3 when
// written and 6 when read.
enum MemcardSubtask : int {
  SUBTASK_NONE = 0,
  SUBTASK_WRITE_FILE_HEADER = 1,
  SUBTASK_WRITE_USER_HEADER = 2,
  SUBTASK_WRITE_USER_BODY = 3,
  SUBTASK_READ_FILE_HEADER = 4,
  SUBTASK_READ_USER_HEADER = 5,
  SUBTASK_READ_USER_BODY = 6,
};

enum InsufficientSpaceMessageType : int { BOOTUP_CHECK_MESSAGE_TYPE = 0, SAVE_MESSAGE_TYPE = 1 };

// One file to load. The title is held by value, so mHasTitleInfo has to tell a given title from an
// empty one; the texts and buffers are bare pointers that this struct does not free.
struct LoadInfo {
  char mEntryName[64] = {};
  const u16* mContentName = nullptr;
  const u16* mTypeName = nullptr;
  char* mHeader = nullptr;
  char* mBody = nullptr;
  TitleInfo mTitleInfo;
  bool mHasTitleInfo = false;
  bool mTryLoad = false;
};

// One slot type serves every kind of task: mTask says which it is, and the groups of fields below
// belong to the different kinds.
struct McTask {
  MemcardTask mTask = TASK_NONE;
  // Start-up check.
  const BootupCheckParams* mBootupParams = nullptr;
  CardStatus mCardStatus = STATUS_UNKNOWN;
  BootupCheckResults mBootupResults;
  // Find entries.
  char mEntryNamePattern[64] = {};
  // Load.
  u32 mNumEntries = 0, mCurEntry = 0, mLastEntryFound = 0;
  // McTask has no destructor to release this array, and a copied slot would share it with the
  // original.
  LoadInfo* mLoadInfos = nullptr;
  // Save.
  char mEntryName[64] = {};
  // The slot stores no save data, just where it lies, so header, body and mSaveInfo must stay in
  // place until the save has ended.
  const char* mHeader = nullptr;
  const char* mBody = nullptr;
  const SaveInfo* mSaveInfo = nullptr;
  TitleInfo mTitleInfo;
  bool mHasTitleInfo = false;
};

class MemcardInterfaceImpl;

// mCurTask is the index of the task in hand and has to stay below 3, while mMainTask is kept apart
// from the list as the request that the game sees.
class TaskManager {
 public:
  TaskManager(MemcardInterfaceImpl* impl, IGameInterface* game) : mMemcardImpl(impl), mIGame(game) {}
  ~TaskManager() { EmptyList(0); }
  TaskManager(const TaskManager&) = delete;
  TaskManager& operator=(const TaskManager&) = delete;

  void BootupCheck(const BootupCheckParams* params, u32 nEntries, const char** entryNames, const u16* content);
  void Load(const char* entryName, char* header, char* body, const u16* contentName, const u16* typeName,
            const TitleInfo* titleInfo);
  void Save(const char* entryName, const char* header, const char* body, const SaveInfo* saveInfo,
            const TitleInfo* titleInfo);
  // `other`: the entry name (save, load), the BootupCheckResults (start-up
  // check) or null (find entries).
  void CompleteTask(TaskResult result, CardStatus status, const void* other);
  void FoundEntry(const EntryInfo* entry);
  // The automatic hide bits for a message; remembers it as the last one.
  u32 FilterGuidelinesMessage(const Sarnmc::Message* message);
  MemcardTask MainTask() const { return mMainTask; }

 private:
  void EmptyList(u32 from);
  void StartCurrent();
  // Leaves a start-up check standing, so MainTask goes on reporting it after this call; another
  // value becomes TASK_NONE.
  void ClearMainUnlessBootup() {
    if (mMainTask != TASK_BOOTUPCHECK) mMainTask = TASK_NONE;
  }

  MemcardInterfaceImpl* mMemcardImpl;
  IGameInterface* mIGame;
  McTask mTaskList[3];
  u32 mCurTask = 0;
  MemcardTask mMainTask = TASK_NONE;
  bool mWarningMsgShown = false;
  u32 mLastMessageId = 0;
};

class MemcardInterfaceImpl {
 public:
  MemcardInterfaceImpl(const Sarnmc::SystemInterface& system, IGameInterface* game, const GameInfo& gameInfo);
  ~MemcardInterfaceImpl();
  MemcardInterfaceImpl(const MemcardInterfaceImpl&) = delete;
  MemcardInterfaceImpl& operator=(const MemcardInterfaceImpl&) = delete;
  // A constructor has no return value to report a failure with, so ask here before using the
  // object: GetCurrentTask, for one, needs mTaskManager to be set.
  bool IsReady() const { return mIMemcard != nullptr && mTaskManager != nullptr; }

  MemcardTask Update(u32 elapsedTime);
  void MessageDone(MessageChoices choice);
  void SetMessage(MessageState state, u32 mask);
  void SetActiveCard(CardId id);
  bool IsResettable() const { return mIsResettable; }
  MemcardTask GetCurrentTask() const { return mTaskManager->MainTask(); }
  void SaveBanners();
  TaskManager* GetTaskManager() { return mTaskManager; }

  // Library tasks, started by the task manager.
  void BootupCheck(const BootupCheckParams* params);
  void Save(const char* entryName, const char* header, const char* body, const SaveInfo* saveInfo);
  void Load(const LoadInfo& info);
  void FindEntries(const char* pattern);
  MemcardTask ActiveTask() const { return mActiveTask; }
  CardId ActiveCard() const;

  // The assembled list of space needed per kind of file (ids 56 and 63).
  void _MakeInsufficientSpaceMessage(u32 nSaveReqs, const SaveReq* const* saveReqs,
                                     InsufficientSpaceMessageType type, const u16* deleteScreen);
  void _ReleaseInsufficientSpaceMessage();
  // Gives out the buffer itself, not a copy, so do not hold on to it past
  // _ReleaseInsufficientSpaceMessage. Null before a first message is made.
  const u16* InsufficientSpaceMessage() const { return mInsufficientSpaceMsg; }

  // Back end to public.
  static CardStatus TranslateStatus(Sarnmc::CardStatus status);
  static TaskResult TranslateResult(Sarnmc::TaskResult result);
  static int CardToDevice(int cardId);
  static CardId DeviceToCard(int device);
  // The file's blocks: ceil((H + B + 36) / 16384).
  u32 CalcSaveSize(const SaveInfo* saveInfo) const;

 private:
  void HandleBootup(const Sarnmc::Message& m);
  void HandleSave(const Sarnmc::Message& m);
  void HandleLoad(const Sarnmc::Message& m);
  void HandleFindEntries(const Sarnmc::Message& m);
  void HandleTrc(const Sarnmc::Message& m);
  void TakeDownMessage();
  void EndReading();
  // Checks the header against mFileSize, so both have to be filled in for the same file first.
  bool FileHeaderValid() const { return mFileHeader.IsValid(mFileSize); }

  Sarnmc::SystemInterface mISystem;
  IGameInterface* mIGame;
  Sarnmc::Interface* mIMemcard = nullptr;
  u32 mNumOfIconFrames = 1;
  TaskManager* mTaskManager = nullptr;
  GameInfo mGameInfo;
  Sarnmc::CardID mActiveCard;
  MemcardTask mActiveTask = TASK_NONE;
  MemcardSubtask mActiveSubtask = SUBTASK_NONE;
  MessageChoices mUserChoice = CHOICE_NONE;
  bool mMessageShowing = false;
  u32 mHiddenMessages = 0;
  u32 mForceMessages = 0;
  bool mIsResettable = true;
  Sarnmc::StartGameInfo mStartGameInfo;
  // Room for 12 characters and the terminator, where the names in McTask and LoadInfo have room
  // for 63.
  char mEntryName[13] = {};
  u32 mFileSize = 0;
  EntryInfo mEntryInfo;
  char mEntryInfoName[37] = {};  // the listing's pattern
  char mFoundName[37] = {};
  u32 mBlockSize = 0;
  Sarnmc::FileInfo mFileInfo;
  int mFilehandle = 0;
  FileHeader mFileHeader;
  std::uint8_t mFileHeaderBytes[kFileHeaderSize] = {};
  char* mUserHeader = nullptr;
  char* mUserBody = nullptr;
  const char* mSaveHeader = nullptr;
  const char* mSaveBody = nullptr;
  bool mBuffersGiven = false;
  bool mEntryFound = false;
  DataFormat mDataFormat = FORMAT_LAYER2;
  TaskStatus mTaskStatus = TASK_CONTINUE;
  u16* mInsufficientSpaceMsg = nullptr;
};

class MemcardInterface {
 public:
  // The one instance: made on the first call (null when an allocation
  // fails), returned with its arguments ignored afterwards.
  static MemcardInterface* CreateInstance(Sarnmc::SystemInterface* system, IGameInterface* game, GameInfo* gameInfo);
  // Ends the instance: the worker is stopped and waited for and every block
  // returned (the program never does this; tests and tools start afresh).
  static void DestroyInstance();

  void BootupCheck(const BootupCheckParams* params, u32 nEntries, const char** entryNames, const u16* content);
  void Save(const char* entryName, const char* header, const char* body, const SaveInfo* saveInfo,
            const TitleInfo* titleInfo);
  // typeName comes last here but before titleInfo in TaskManager::Load. contentName and typeName
  // share a type, so the compiler does not catch those two being swapped.
  void Load(const char* entryName, char* header, char* body, const u16* contentName, const TitleInfo* titleInfo,
            const u16* typeName);
  void MessageDone(MessageChoices choice);
  void SetActiveCard(CardId id);
  void SetMessage(MessageState state, u32 mask);
  MemcardTask Update(u32 elapsedTime);
  bool IsResettable();
  MemcardTask GetCurrentTask();
  void SaveBanners();

  MemcardInterfaceImpl* Impl() { return mImpl; }

 private:
  MemcardInterfaceImpl* mImpl = nullptr;
};

}  // namespace SarnmcIface
