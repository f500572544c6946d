#pragma once
// The save library's back end on the console's internal flash memory: the
// worker thread that runs the library's tasks one step per 5 ms turn, the
// one-message mailbox to the game thread, the guideline flows and basic file
// tasks that the game thread starts, and the block calculator.
#include <cstdint>

#include "savedata/sarnmc_driver.h"
#include "savedata/sarnmc_types.h"

namespace Sarnmc {

enum TaskID : int {
  TID_NONE = 0,
  TID_TRC_STARTGAME = 1,
  TID_TRC_CARDEXISTS = 2,
  TID_TRC_GETCARDINFO = 3,
  TID_TRC_LOADFILE = 4,
  TID_TRC_SAVECHECK = 5,
  TID_TRC_SAVEFILE = 6,
  TID_TRC_DELETEFILE = 7,
  TID_TRC_LIST = 8,
  TID_TRC_LISTENTRIES = 9,
  TID_TRC_LISTFILES = 10,
  TID_TRC_MOUNT = 11,
  TID_TRC_FORMAT = 12,
  TID_STARTGAME_COMMON = 13,
  TID_CARD_EXISTS = 14,
  TID_GET_CARD_INFO = 15,
  TID_MOUNT = 16,
  TID_UNMOUNT = 17,
  TID_CREATE_DIRECTORY = 18,
  TID_DELETE_DIRECTORY = 19,
  TID_OPEN = 20,
  TID_CLOSE = 21,
  TID_DELETE = 22,
  TID_SEEK = 23,
  TID_READ = 24,
  TID_WRITE = 25,
  TID_FLUSH = 26,
  TID_SET_ATTRIBUTES = 27,
  TID_FORMAT = 28,
  TID_FIND = 29,
  TID_SAVE_FILE = 30,
  TID_CHECK_DIRECTORY = 31,
  TID_CHANGE_DIRECTORY = 32,
  TID_CHECK_SPACE = 33,
  TID_SHOW_CARD_STATUS_MSG = 34,
  TID_TOTAL = 35,
};

// The states the flows use (the enumeration runs from 0 to TS_END 123).
enum TaskState : int {
  TS_START = 0,
  TS_CHECK_RESULT = 2,
  TS_FAILED = 3,
  TS_WAIT_FOR_USER_REPLY = 5,
  TS_FIND_FIRST = 10,
  TS_FIND_NEXT = 11,
  TS_FIND_FILE = 12,
  TS_FIND_FILE_RESULT = 13,
  TS_CHECK_CARD = 18,
  TS_CHECK_NEXT_CARD = 20,
  TS_CHECK_SPACE = 24,
  TS_CHECK_SPACE_RESULT = 25,
  TS_INSUFFICIENT_SYSTEM_SPACE_ASK_USER = 28,
  TS_INSUFFICIENT_HOME_SPACE_ASK_USER = 29,
  TS_INSUFFICIENT_SPACE_ASK_USER = 30,
  TS_OVERWRITE_ASK_USER = 60,
  TS_OVERWRITE_CHECK_USER_REPLY = 61,
  TS_WRITE_READY = 66,
  TS_WRITE_WAIT = 67,
  TS_READ_WAIT = 75,
  TS_USER_CHECK_DATA = 77,
  TS_USER_CHECK_DATA_RESULT = 78,
  TS_OPEN_FILE = 79,
  TS_DELETE_FILE_ASK_USER = 85,
  TS_DELETE_WAIT_FOR_USER_REPLY = 86,
  TS_DELETE_FILE = 87,
  TS_DISPLAY_RESULT = 92,
  TS_WAIT_FOR_RESULT = 94,
  TS_LOAD_READY = 97,
  TS_MOUNT = 98,
  TS_CHECK_MOUNT_RESULT = 102,
  TS_SAVE_READY = 107,
  TS_UPDATE_SPACE_USED = 108,
  TS_LOAD_FAILED_INFORM_USER = 111,
  TS_LOAD_FAILED_WAIT_FOR_USER_REPLY = 112,
  TS_DELETE_FAILED_INFORM_USER = 113,
  TS_DELETE_FAILED_WAIT_FOR_USER_REPLY = 114,
  TS_SHOW_CARD_STATUS_MSG = 120,
  TS_DONE = 122,
  TS_END = 123,
};

// What a message's answer means.
enum InputOptions : unsigned {
  IO_NONE = 0,
  IO_RETRY = 1,
  IO_FORMAT = 2,
  IO_CONTINUE = 4,
  IO_OVERWRITE = 8,
  IO_MANAGE = 16,
  IO_DELETE = 32,
  IO_NO = 64,
  IO_YES = 128,
  IO_A_BUTTON = 256,
  IO_MENU_SCREEN = 512,
};

// The k-th lowest bit of `mask` for UMSG_OPTIONk (IO_MANAGE only in the
// start-game flow); IO_NONE for any other answer.
InputOptions ConvertUmsgToOption(UserMessage answer, unsigned mask, TaskID flowId);

// One task object per kind (flows and basic tasks); the fields of every
// kind side by side.
struct Task {
  TaskID mID = TID_NONE;
  int mState = TS_START;
  int mSubstate = TS_START;
  CardID mCardID;
  bool mNotifyUser = false;
  TaskResult mTaskResult = RESULT_UNKNOWN;
  CardStatus mCardStatus = STATUS_UNKNOWN;
  // Flows.
  bool mMounted = false;
  int mFileHandle = 0;
  FileInfo mFileInfo;
  char mFileName[37] = {};
  StartGameInfo mInfo;
  CardID mFirstCardChecked;
  CardStatus mSlotStatus[4] = {STATUS_UNKNOWN, STATUS_UNKNOWN, STATUS_UNKNOWN, STATUS_UNKNOWN};
  int mSpaceRetries = 0;
  SaveTaskType mSaveType = SAVETASK_SAVE;
  u32 mNumFilesFound = 0;
  TaskID mTrcTaskID = TID_NONE;  // the flow a sub-flow works for
  // Space check.
  u32 mSectorSize = 0;
  u32 mBlocksUsed = 0, mBlocksNeeded = 0, mFilesUsed = 0, mFilesNeeded = 0;
  bool mFileExists = false;
  FindResultInfo mFound;
  // Basic tasks.
  void* mBuffer = nullptr;
  const void* mData = nullptr;
  u32 mSize = 0;
  std::int32_t mOffset = 0;
  SeekFrom mFrom = SF_SET;

  void Init(TaskID id, bool notify) {
    *this = Task{};
    mID = id;
    mNotifyUser = notify;
  }
};

// The worker's stack of running tasks.
class TaskManager {
 public:
  virtual void StartTask(Task* task);
  virtual void EndTask(Task* task);
  virtual void UpdateCurrentTask();
  virtual ~TaskManager() = default;
  void ClearTask();
  static bool IsPublicTrcTask(const Task* task);
  Task* Current() const { return mCurrentTask; }

 private:
  Task* mCurrentTask = nullptr;
  struct TaskStack {
    Task* mTasks[16] = {};
    int mNumTasks = 0;
  } mTaskStack;
  int mPublicTrcFunctionRefcount = 0;
};

class BlockCalculator {
 public:
  virtual void Clear() = 0;
  virtual u32 GetResult() = 0;
  virtual void SetFileInfo(const CardID& card, const FileInfo& fileInfo) = 0;
  virtual ~BlockCalculator() = default;
};

class Interface {
 public:
  // Sets the library allocator; the existing back end with one more
  // reference, or a new one (null when it cannot be made).
  static Interface* CreateInstance(const SystemInterface& system);

  virtual int AddRef() = 0;
  // At 0 the worker is stopped and waited for and the back end destroyed.
  virtual int Release() = 0;
  // Guideline flows.
  virtual void TrcStartGame(const StartGameInfo& info) = 0;
  virtual void TrcLoadFile(const CardID& card, const FileInfo& fileInfo) = 0;
  virtual void TrcSaveFile(const CardID& card, const FileInfo& fileInfo, SaveTaskType type, u32 blocks,
                           u32 files) = 0;
  virtual void TrcListFiles(const CardID& card, const FileInfo& fileInfo) = 0;
  // Basic tasks, each posting its done-message.
  virtual void CloseFile(int handle) = 0;
  virtual void Read(int handle, void* buffer, u32 size) = 0;
  virtual void Write(int handle, const void* buffer, u32 size) = 0;
  virtual void Seek(int handle, std::int32_t offset, SeekFrom from) = 0;
  virtual void FindFile(const CardID& card, const char* name) = 0;
  virtual void Mount(const CardID& card) = 0;
  virtual void Unmount(const CardID& card) = 0;
  // A copy of the waiting message, or null; advances the message timer.
  virtual const Message* GetMessage(u32 elapsedMs) = 0;
  virtual void SendMessage(UserMessage answer, int unused) = 0;
  virtual bool IsBusy() = 0;
  virtual u32 GetBlockSize(const CardID& card) = 0;
  virtual BlockCalculator* GetBlockCalculator() = 0;
  virtual void ClearTask() = 0;
  virtual ~Interface() = default;
};

// Asked from the worker thread when the player chooses the console's menu;
// the program's exit handling installs it (nothing happens without one).
void SetReturnToMenuHandler(void (*handler)());
void RequestReturnToMenu();

}  // namespace Sarnmc
