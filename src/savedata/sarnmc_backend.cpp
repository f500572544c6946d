/*
 * Runs the save library's card operations as state machines on a worker thread and turns their
 * outcomes into messages for the game. A call from the game fills a task record in gB and pushes
 * it on the TaskManager's stack; WorkerMain then runs one step of the top task per pass. A flow
 * puts sub-tasks on top of itself and reads their results from their records once they are popped.
 * A posted message waits in gB.taskMsg and holds back further steps until GetMessage takes it, so
 * the game has to keep polling. Its answers come back through SendMessage in gB.userMsg.
 */
#include "savedata/sarnmc_backend.h"

#include <cstring>
#include <new>

#include "console/nand.h"
#include "savedata/sarnmc_locale.h"
#include "savedata/sarnmc_utils.h"

namespace Sarnmc {
namespace {

// Null until SetReturnToMenuHandler sets it, and a request to return to the menu then does
// nothing.
void (*gMenuHandler)() = nullptr;

// Holds the public flows while a timed message stands. It counts the milliseconds GetMessage
// passes in and not a clock, so it stands still while the game does not poll.
class MessageTimer {
 public:
  // Zero seconds selects the default delay: after Reset(3), Set(0) gives 3 * 1000 = 3000 ticks of
  // one millisecond.
  void Set(u32 seconds) {
    mIsActive = true;
    mNumTicksElapsed = 0;
    mNumTicksToExpire = (seconds != 0 ? seconds : mNumSecondsDefaultDelay) * 1000;
  }
  // An inactive timer counts as expired, so a flow without a timed message is not held. The limit
  // itself still counts as running: with 3000 to go, 3000 elapsed answers false and 3001 answers
  // true. The first expiry switches the timer off, so later calls stay true until the next Set.
  bool IsExpired() {
    if (!mIsActive) return true;
    if (mNumTicksElapsed <= mNumTicksToExpire) return false;
    mIsActive = false;
    return true;
  }
  void Advance(u32 ms) {
    if (mIsActive) mNumTicksElapsed += ms;
  }
  void Stop() { mIsActive = false; }
  // Replacing the whole object also drops a running delay, so the new default applies from the
  // next Set(0).
  void Reset(u32 defaultSeconds) {
    *this = MessageTimer{};
    mNumSecondsDefaultDelay = defaultSeconds;
  }

 private:
  bool mIsActive = false;
  u32 mNumTicksElapsed = 0;
  u32 mNumTicksToExpire = 0;
  u32 mNumSecondsDefaultDelay = 3;
};

// Sums the blocks of several files: two SetFileInfo calls for files of 3 and 5 blocks give a
// result of 8. Reading the result does not reset it, so Clear has to come before a new sum.
class BlockCalculatorImp final : public BlockCalculator {
 public:
  void Clear() override {
    mBlockCount = 0;
    mFileCount = 0;
    mFileInfoSet = false;
  }
  u32 GetResult() override { return mBlockCount; }
  void SetFileInfo(const CardID&, const FileInfo& fileInfo) override;
  u32 mBlockCount = 0;
  u32 mFileCount = 0;
  bool mFileInfoSet = false;
};

class REVInterface;

// The back end's state: one set per process, shared by the worker and the
// game thread under the worker mutex.
struct BackEnd {
  REVInterface* instance = nullptr;
  IThread* thread = nullptr;
  IMutex* mutex = nullptr;
  REVDriver* driver = nullptr;
  // The latest answer from the game. SendMessage overwrites it, and AskUser empties it before a
  // new question.
  UserMessage userMsg = UMSG_NONE;
  bool exitThread = false;
  MessageTimer timer;
  BlockCalculatorImp calculator;
  TaskManager taskManager;
  Message taskMsg;          // built by the worker
  bool newTaskMsg = false;  // taskMsg waits for the game thread
  Message outMsg;           // the copy GetMessage hands out
  char outName[37] = {};
  // PostFileInfo lets the message point at this buffer, and the next match overwrites it;
  // GetMessage therefore hands out a copy.
  char foundName[37] = {};
  CardStatus basicFailure = STATUS_OK;  // a read or write of the current wait failed
  // One record per task id, kept after the task has ended: EndTask does not touch the results, and
  // parent flows read them from here. Starting an id again while it is still on the stack would
  // overwrite the running task's record.
  Task tasks[TID_TOTAL];
};
BackEnd gB;

Task& T(TaskID id) { return gB.tasks[id]; }
Message& M() { return gB.taskMsg; }

void BlockCalculatorImp::SetFileInfo(const CardID&, const FileInfo& fileInfo) {
  // gB.driver is null before Start and after the interface is destroyed; the sum then stays as it
  // was.
  if (gB.driver == nullptr) return;
  mBlockCount += gB.driver->GetFileBlocks(fileInfo);
  mFileCount += 1;
  mFileInfoSet = true;
}

// A tick has a single message record, so a second Post in the same step would replace the first.
void Post(LibMessage msg, TaskResult result, CardStatus status) { M().Set(msg, result, status); }

// A guideline message: the record emptied (result and status 0), the text of
// `id` (or `text`) and the options of the packed list, lowest byte first.
void LcMsg(u32 id, u32 packed, const u16* text = nullptr) {
  M().Clear();
  M().Set(LMSG_TRC, RESULT_SUCCESS, STATUS_OK);
  auto& trc = M().info.trc;
  trc.mMsgId = id;
  trc.mMsg = text != nullptr ? text : Locale::GetString(static_cast<int>(id));
  // Each pass takes one byte, so 0x4205 gives option text 5 first and then 66 (0x42), and 0 gives
  // a message without options. The loop ends when the remaining bits are zero, so text 0 cannot be
  // the last option.
  for (; packed != 0 && trc.mNumOptions < 4; packed >>= 8) {
    const u32 option = packed & 0xFF;
    trc.mOptions[trc.mNumOptions].mMsgId = option;
    trc.mOptions[trc.mNumOptions].mMsg = Locale::GetString(static_cast<int>(option));
    ++trc.mNumOptions;
  }
}

// Forgets the previous answer so that it is not taken for a reply to the new question. The worker
// holds the mutex for the whole step, so SendMessage cannot slip in between, whether this runs
// before or after the message is built.
void AskUser() { gB.userMsg = UMSG_NONE; }
// The mask has to name the choices the message showed, with the bits rising in the order of the
// options on screen, because the answer carries just an option's position.
InputOptions Answer(unsigned mask, TaskID flow) { return ConvertUmsgToOption(gB.userMsg, mask, flow); }

// The flows call this on the worker thread with the worker mutex held. The menu handler must
// therefore not wait for the worker or for a game thread that may be inside an Interface call.
void ReturnToMenu() { RequestReturnToMenu(); }

// One-unit texts standing for a missing type name.
const u16 kBackspaceText[2] = {0x0008, 0};
const u16* TypeNameOr(const FileInfo& info, const u16* fallback) {
  return info.fileTypeName != nullptr ? info.fileTypeName : fallback;
}

u32 DisplayBlocks(u32 blocks) { return REVDriver::ConvertToExternalBlockSize(blocks); }

// --- Starting tasks (the caller holds the lock) ---------------------------

void Push(Task& t) { gB.taskManager.StartTask(&t); }

void StartMount(const CardID& card, TaskID flow) {
  Task& t = T(TID_TRC_MOUNT);
  t.Init(TID_TRC_MOUNT, false);
  t.mCardID = card;
  t.mTrcTaskID = flow;
  Push(t);
}

// The record starts with the outcome of the step before it; StepCardStatusMsg then turns that
// outcome into the result the flow acts on.
void StartCardStatusMsg(const CardID& card, TaskResult result, CardStatus status, TaskID flow) {
  Task& t = T(TID_SHOW_CARD_STATUS_MSG);
  t.Init(TID_SHOW_CARD_STATUS_MSG, false);
  t.mCardID = card;
  t.mTaskResult = result;
  t.mCardStatus = status;
  t.mTrcTaskID = flow;
  Push(t);
}

// With `notify` set, the game is asked about every file found whether it is one of its own;
// otherwise the name decides.
void StartCheckSpace(const CardID& card, const FileInfo& fileInfo, TaskID flow, bool notify) {
  Task& t = T(TID_CHECK_SPACE);
  t.Init(TID_CHECK_SPACE, notify);
  t.mCardID = card;
  t.mFileInfo = fileInfo;
  t.mTrcTaskID = flow;
  Push(t);
}

// The next directory entry matching `pattern` into gB.foundName and the
// task's record; false when there is none.
bool Find(Task& t, const char* pattern, bool first) {
  FindResultInfo info;
  int result = first ? gB.driver->FindFirst(&info) : gB.driver->FindNext(&info);
  // Entries that do not match are passed over within one call, so a tick ends with a match or with
  // the end of the search. A driver error also leaves the loop and looks the same as no further
  // entry.
  while (result == CR_SUCCESS) {
    if (SarnmcUtils::Wildcard(info.name, pattern)) {
      t.mFound = info;
      std::memcpy(gB.foundName, info.name, sizeof gB.foundName);
      return true;
    }
    result = gB.driver->FindNext(&info);
  }
  return false;
}

// Takes the name from gB.foundName and the sizes from the task's record, so it has to follow a
// successful Find for the same task.
void PostFileInfo(const Task& t) {
  Post(LMSG_FILE_INFO, RESULT_SUCCESS, STATUS_OK);
  M().info.fileInfo.fileName = gB.foundName;
  M().info.fileInfo.fileSize = t.mFound.length;
  M().info.fileInfo.userDataOffset = t.mFound.userDataOffset;
}

void End(Task& t) { gB.taskManager.EndTask(&t); }

// Ends a public task and posts its outcome as `done` (read before the task is
// ended, since ending clears it).
void EndAndPost(Task& t, LibMessage done) {
  const TaskResult result = t.mTaskResult;
  const CardStatus status = t.mCardStatus;
  End(t);
  Post(done, result, status);
}

// --- Sub-flows --------------------------------------------------------------

void StepMount(Task& t) {
  if (t.mState == TS_START) {
    t.mTaskResult = RESULT_UNKNOWN;
    t.mCardStatus = STATUS_UNKNOWN;
    // Up to three tries in one tick. When none finds the card, the task stays in TS_START and
    // tries again on its next tick, so the parent flow waits here.
    for (int i = 0; i < 3; ++i) {
      if (gB.driver->CardExists() == CR_SUCCESS) {
        t.mState = TS_MOUNT;
        break;
      }
    }
    if (t.mState != TS_MOUNT) return;
  }
  if (t.mState == TS_MOUNT) {
    // A successful probe goes straight on to the mount in the same tick. A failed mount leaves the
    // result and status at unknown, which the parent flow treats as a failure.
    AskUser();
    if (gB.driver->Mount() == CR_SUCCESS) {
      t.mTaskResult = RESULT_SUCCESS;
      t.mCardStatus = STATUS_OK;
    }
    t.mState = TS_DONE;
    return;
  }
  End(t);
}

// Relies on the four shortage values standing together in the enum, from system blocks to home
// files.
bool IsShortage(CardStatus s) { return s >= STATUS_INSUFFICIENT_SYS_BLOCK && s <= STATUS_INSUFFICIENT_HOME_FILE; }

void StepCardStatusMsg(Task& t) {
  if (t.mState == TS_START) {
    // Cancelled and retry pass through unchanged, for the parent flow to act on.
    if (t.mTaskResult == RESULT_CANCELLED || t.mTaskResult == RESULT_RETRY) return End(t);
    AskUser();
    t.mState = TS_WAIT_FOR_USER_REPLY;
    // A shortage counts as success here because the card itself works; the flow has its own
    // messages for missing space.
    if (t.mCardStatus == STATUS_OK || IsShortage(t.mCardStatus)) {
      t.mTaskResult = RESULT_SUCCESS;
      return End(t);
    }
    // The older memory-card devices' messages are not part of this system:
    // any other status ends here as a failure instead of waiting for an
    // answer to a message that is never shown.
    t.mTaskResult = RESULT_FAILED;
    return End(t);
  }
  if (t.mState == TS_WAIT_FOR_USER_REPLY) {
    if (gB.userMsg == UMSG_NONE) return;
    const InputOptions o = Answer(IO_RETRY | IO_CONTINUE, t.mTrcTaskID);
    if (o == IO_CONTINUE) t.mTaskResult = RESULT_CANCELLED;
    if (o == IO_RETRY) t.mTaskResult = RESULT_RETRY;
    t.mState = TS_DONE;
    return;
  }
  End(t);
}

// Works out whether the card has room for what is to be saved. It sets the needs, walks the
// directory one entry a tick, deducts what the game's files already occupy, and asks the driver
// about the rest.
void StepCheckSpace(Task& t) {
  switch (t.mState) {
    case TS_START:
      // The start-up check takes the totals the game supplied. For a single save the need is that
      // file, plus 4 blocks and one file while "banner.bin" does not exist: a file of 3 blocks
      // then needs 7 blocks and 2 files.
      if (t.mTrcTaskID == TID_TRC_STARTGAME) {
        t.mBlocksNeeded = T(TID_TRC_STARTGAME).mInfo.totalBlocksNeeded;
        t.mFilesNeeded = T(TID_TRC_STARTGAME).mInfo.totalFilesNeeded;
      } else {
        t.mBlocksNeeded = gB.driver->GetFileBlocks(t.mFileInfo);
        t.mFilesNeeded = 1;
        if (NANDGetStatus("banner.bin", nullptr) == NAND_RESULT_NOEXISTS) {
          t.mBlocksNeeded += 4;  // room for the banner file still to be made
          t.mFilesNeeded += 1;
        }
      }
      t.mTaskResult = RESULT_UNKNOWN;
      t.mCardStatus = STATUS_UNKNOWN;
      t.mSectorSize = static_cast<u32>(gB.driver->GetSectorSize());
      t.mState = TS_CHECK_CARD;
      return;
    case TS_CHECK_CARD:
      if (gB.driver->GetFreeCardSpace() != CR_SUCCESS) {
        // RESULT_RETRY marks a query that could not be made; the parent flows recognise it through
        // SpaceQueryFailed.
        t.mTaskResult = RESULT_RETRY;
        t.mCardStatus = STATUS_FAILED;
        return End(t);
      }
      t.mState = TS_FIND_FIRST;
      [[fallthrough]];
    case TS_FIND_FIRST:
    case TS_FIND_NEXT:
      // The right side is evaluated before the assignment, so the old state still tells whether
      // this is the first search or a later one.
      t.mState = Find(t, t.mFileInfo.fileName, t.mState == TS_FIND_FIRST) ? TS_FIND_FILE_RESULT : TS_CHECK_SPACE;
      return;
    case TS_FIND_FILE_RESULT:
      // The search pattern may match other names too, so an exact comparison decides whether the
      // file itself exists. StepSaveFile uses the flag to ask about overwriting.
      if (t.mFileInfo.fileName != nullptr && std::strcmp(t.mFound.name, t.mFileInfo.fileName) == 0)
        t.mFileExists = true;
      if (t.mNotifyUser) {
        PostFileInfo(t);
        // PostFileInfo has filled in the file's details; changing just the message id turns them
        // into a question to the game.
        M().mMsg = LMSG_IS_IT_YOUR_FILE;
        AskUser();
        t.mState = TS_WAIT_FOR_USER_REPLY;
      } else {
        t.mState = t.mFileExists ? TS_UPDATE_SPACE_USED : TS_FIND_NEXT;
      }
      return;
    case TS_WAIT_FOR_USER_REPLY:
      // Yes counts the file's space as the game's own, and no goes on to the next entry. Any other
      // answer leaves the task waiting.
      if (gB.userMsg == UMSG_YES) t.mState = TS_UPDATE_SPACE_USED;
      if (gB.userMsg == UMSG_NO) t.mState = TS_FIND_NEXT;
      return;
    case TS_UPDATE_SPACE_USED:
      // Rounds up to whole blocks: with a sector size of 16384, a length of 16385 gives (16385 +
      // 16383) / 16384 = 2 blocks, and an empty file gives 0.
      t.mBlocksUsed += (static_cast<u32>(t.mFound.length) + t.mSectorSize - 1) / t.mSectorSize;
      t.mFilesUsed += 1;
      t.mState = TS_FIND_NEXT;
      return;
    case TS_CHECK_SPACE: {
      // The values are unsigned, so the difference is held at zero: 7 needed with 3 in use leaves
      // 4, and 7 needed with 9 in use leaves 0. The reduced numbers stay in the record, and the
      // parent flows print them in their messages.
      t.mBlocksNeeded = t.mBlocksNeeded > t.mBlocksUsed ? t.mBlocksNeeded - t.mBlocksUsed : 0;
      t.mFilesNeeded = t.mFilesNeeded > t.mFilesUsed ? t.mFilesNeeded - t.mFilesUsed : 0;
      bool sysBlocks, sysFiles, homeBlocks, homeFiles;
      // Success means that the question was answered; the status says whether there is room. When
      // several limits are short, the first in the order below names the shortage. If none is
      // named, the status stays unknown and counts as a failed query.
      t.mTaskResult = RESULT_SUCCESS;
      if (gB.driver->IsSufficientSpace(t.mBlocksNeeded, t.mFilesNeeded, &sysBlocks, &sysFiles, &homeBlocks,
                                       &homeFiles)) {
        t.mCardStatus = STATUS_OK;
      } else if (!sysBlocks) {
        t.mCardStatus = STATUS_INSUFFICIENT_SYS_BLOCK;
      } else if (!sysFiles) {
        t.mCardStatus = STATUS_INSUFFICIENT_SYS_FILE;
      } else if (!homeBlocks) {
        t.mCardStatus = STATUS_INSUFFICIENT_HOME_BLOCK;
      } else if (!homeFiles) {
        t.mCardStatus = STATUS_INSUFFICIENT_HOME_FILE;
      }
      t.mState = TS_DONE;
      return;
    }
    default:
      End(t);
  }
}

// A space query that failed without naming a shortage.
bool SpaceQueryFailed(const Task& check) {
  return check.mTaskResult == RESULT_RETRY ||
         (check.mTaskResult == RESULT_SUCCESS && check.mCardStatus == STATUS_UNKNOWN);
}

// --- Public flows ----------------------------------------------------------

void BeginPublic(Task& t) {
  // The outcome stays unknown until a step decides it, so a flow cannot report success by running
  // through to its end.
  t.mTaskResult = RESULT_UNKNOWN;
  t.mCardStatus = STATUS_UNKNOWN;
  t.mMounted = false;
  t.mState = TS_MOUNT;
  t.mSubstate = 0;
}

// Does nothing unless the flow has a mount of its own, so the last steps can call it after a
// failed mount as well.
void Unmount(Task& t) {
  if (!t.mMounted) return;
  gB.driver->Unmount();
  t.mMounted = false;
}

// The mount and card-status steps the save, load and list flows share; true
// once mounted (the flow then goes to `next`), or at TS_DONE.
void StepMountAndStatus(Task& t, int next) {
  // Takes three ticks. The first pushes the mount task, the second passes its outcome to the
  // status task, and the third reads the verdict. The flow is not stepped while a sub-task lies on
  // top, so each result is complete when it is read.
  if (t.mSubstate == 0) {
    StartMount(t.mCardID, t.mID);
    t.mSubstate = TS_SHOW_CARD_STATUS_MSG;
  } else if (t.mSubstate == TS_SHOW_CARD_STATUS_MSG) {
    const Task& mount = T(TID_TRC_MOUNT);
    StartCardStatusMsg(t.mCardID, mount.mTaskResult, mount.mCardStatus, t.mID);
    t.mSubstate = TS_CHECK_RESULT;
  } else {
    const Task& status = T(TID_SHOW_CARD_STATUS_MSG);
    if (status.mTaskResult == RESULT_SUCCESS) {
      t.mMounted = true;
      // Listing has no later step that decides its result, so the mount settles it. Saving and
      // loading set theirs once the data has been handled.
      if (t.mID == TID_TRC_LISTFILES) t.mTaskResult = RESULT_SUCCESS;
      t.mState = next;
    } else {
      t.mTaskResult = status.mTaskResult;
      t.mCardStatus = status.mCardStatus;
      t.mState = TS_DONE;
    }
    t.mSubstate = 0;
  }
}

// The start-up check: mounts the card, measures the space and unmounts again before any shortage
// is shown. The space is measured on the first card checked, and the finding goes through
// mSlotStatus to the display step.
void StepStartGame(Task& t) {
  const TaskID flow = TID_TRC_STARTGAME;
  switch (t.mState) {
    case TS_START:
      t.mTaskResult = RESULT_UNKNOWN;
      t.mCardStatus = STATUS_UNKNOWN;
      t.mMounted = false;
      // Restarts come back through this state, so the card is taken again from the one the game
      // named first.
      t.mCardID = t.mFirstCardChecked;
      t.mState = TS_MOUNT;
      t.mSubstate = 0;
      return;
    case TS_MOUNT: {
      if (t.mSubstate == 0) {
        Unmount(t);
        StartMount(t.mCardID, flow);
        t.mSubstate = TS_CHECK_MOUNT_RESULT;
        return;
      }
      const Task& mount = T(TID_TRC_MOUNT);
      t.mSubstate = 0;
      if (mount.mTaskResult == RESULT_CANCELLED) {
        t.mTaskResult = mount.mTaskResult;
        t.mCardStatus = mount.mCardStatus;
        t.mState = TS_DONE;
      } else if (mount.mTaskResult == RESULT_SUCCESS) {
        t.mMounted = true;
        t.mState = TS_CHECK_SPACE;
      } else if (mount.mTaskResult == RESULT_RETRY || mount.mCardStatus == STATUS_CARD_CHANGED) {
        t.mState = TS_START;
      } else {
        t.mMounted = false;
        // A failed mount still goes to the display step, carrying its status. An unknown status
        // ends there as RESULT_FAILED, because the status task shows no message for it.
        t.mCardStatus = mount.mCardStatus;
        t.mState = TS_CHECK_NEXT_CARD;
      }
      return;
    }
    case TS_CHECK_SPACE: {
      if (t.mSubstate == 0) {
        StartCheckSpace(t.mCardID, t.mInfo.fileInfo, flow, true);
        t.mSubstate = TS_CHECK_SPACE_RESULT;
        return;
      }
      const Task& check = T(TID_CHECK_SPACE);
      t.mSubstate = 0;
      t.mCardStatus = check.mCardStatus;
      if (SpaceQueryFailed(check)) {
        // Once more from the start, then a failure rather than a flow that
        // never ends.
        if (t.mSpaceRetries++ == 0) {
          t.mState = TS_START;
        } else {
          Unmount(t);
          t.mTaskResult = RESULT_FAILED;
          t.mCardStatus = STATUS_FAILED;
          t.mState = TS_DONE;
        }
      } else if (check.mTaskResult == RESULT_SUCCESS) {
        // A shortage also takes this way, since it is a valid answer; mCardStatus carries it on.
        t.mState = TS_CHECK_NEXT_CARD;
      } else {
        t.mTaskResult = RESULT_FAILED;
        t.mState = TS_DONE;
      }
      return;
    }
    case TS_CHECK_NEXT_CARD:
      Unmount(t);
      // The mask keeps the index within 0 to 3.
      t.mSlotStatus[t.mCardID.slot & 3] = t.mCardStatus;
      t.mState = TS_DISPLAY_RESULT;
      t.mSubstate = 0;
      return;
    case TS_DISPLAY_RESULT: {
      CardStatus& slot = t.mSlotStatus[t.mCardID.slot & 3];
      // The check has ended by now, but its record still holds the blocks and files that are
      // missing, and the messages below print them.
      const Task& check = T(TID_CHECK_SPACE);
      switch (t.mSubstate) {
        case 0:
          if (slot == STATUS_OK) {
            t.mTaskResult = RESULT_SUCCESS;
            t.mCardStatus = STATUS_OK;
            t.mState = TS_DONE;
          } else if (slot == STATUS_INSUFFICIENT_SYS_BLOCK || slot == STATUS_INSUFFICIENT_SYS_FILE) {
            t.mSubstate = TS_INSUFFICIENT_SYSTEM_SPACE_ASK_USER;
          } else if (slot == STATUS_INSUFFICIENT_HOME_BLOCK || slot == STATUS_INSUFFICIENT_HOME_FILE) {
            t.mSubstate = TS_INSUFFICIENT_HOME_SPACE_ASK_USER;
          } else {
            StartCardStatusMsg(t.mCardID, t.mTaskResult, slot, flow);
            t.mSubstate = TS_CHECK_RESULT;
          }
          return;
        case TS_CHECK_RESULT: {
          const Task& status = T(TID_SHOW_CARD_STATUS_MSG);
          if (status.mTaskResult == RESULT_RETRY) {
            // A retry runs the whole check again, including the mount.
            t.mState = TS_START;
          } else if (status.mTaskResult == RESULT_FAILED && status.mCardStatus != slot) {
            slot = status.mCardStatus;
            t.mSubstate = 0;
          } else {
            t.mTaskResult = status.mTaskResult;
            t.mCardStatus = status.mCardStatus;
            if (status.mTaskResult == RESULT_SUCCESS) {
              Unmount(t);
              t.mState = TS_START;
            } else {
              t.mState = TS_DONE;
            }
          }
          return;
        }
        case TS_INSUFFICIENT_SYSTEM_SPACE_ASK_USER:
          AskUser();
          if (t.mInfo.fileInfo.usingMultipleSaves) {
            LcMsg(56, 0x4205);
          } else if (slot == STATUS_INSUFFICIENT_SYS_BLOCK) {
            LcMsg(41, 0x4205, Locale::GetString(41, "d", static_cast<int>(DisplayBlocks(check.mBlocksNeeded))));
          } else {
            LcMsg(40, 0x4205);
          }
          t.mSubstate = TS_WAIT_FOR_USER_REPLY;
          return;
        case TS_INSUFFICIENT_HOME_SPACE_ASK_USER:
          AskUser();
          if (t.mInfo.fileInfo.usingMultipleSaves) {
            LcMsg(63, 0x4205);
          } else {
            // The format has one letter for each argument: "sdd" stands for the game title, the
            // missing files and the missing blocks.
            LcMsg(18, 0x4205,
                  Locale::GetString(18, "sdd", t.mInfo.fileInfo.gameTitle, static_cast<int>(check.mFilesNeeded),
                                    static_cast<int>(DisplayBlocks(check.mBlocksNeeded))));
          }
          t.mSubstate = TS_WAIT_FOR_USER_REPLY;
          return;
        case TS_WAIT_FOR_USER_REPLY: {
          // Without a usable answer this gives IO_NONE, neither branch below applies, and the
          // question is looked at again on the next tick.
          const InputOptions o = Answer(IO_CONTINUE | IO_MENU_SCREEN, flow);
          t.mCardStatus = slot;
          if (o == IO_CONTINUE) {
            t.mTaskResult = RESULT_CANCELLED;
            t.mState = TS_DONE;
          } else if (o == IO_MENU_SCREEN) {
            ReturnToMenu();
            t.mTaskResult = RESULT_MENU_SCREEN;
            t.mState = TS_DONE;
          }
          return;
        }
      }
      return;
    }
    default: {
      // Kept in a local so that the done message can name the card after the task has been ended.
      const CardID card = t.mCardID;
      EndAndPost(t, LMSG_TRC_STARTGAME_DONE);
      M().info.cardInfo.cardID = card;
    }
  }
}

// The save and load flows' confirmation: `message` asks the user to go on,
// and any answer goes on to open the file.
void StepReadyToOpen(Task& t, u32 message) {
  if (t.mSubstate == 0) {
    LcMsg(message, 4);
    AskUser();
    t.mSubstate = TS_WAIT_FOR_RESULT;
  } else if (gB.userMsg != UMSG_NONE) {
    t.mState = TS_OPEN_FILE;
    t.mSubstate = 0;
  }
}

// The save and load flows' open step: its first tick shows `message` and
// starts the timer (false); the next opens the file in `mode` (true, with the
// driver's answer in `result`) and, when it opened, posts the open file.
bool StepOpenFile(Task& t, u32 message, FileOpenMode mode, int& result) {
  if (t.mSubstate == 0) {
    LcMsg(message, 0);
    // Starts the default delay. UpdateCurrentTask holds the flow until it has run out, or until
    // the game answers UMSG_EXPIRE_DELAY, so the file is opened after the message has stood.
    gB.timer.Set(0);
    t.mSubstate = TS_OPEN_FILE;
    return false;
  }
  result = gB.driver->OpenFile(t.mFileInfo, mode, &t.mFileHandle);
  t.mSubstate = 0;
  // Nothing is posted for a failed open; the caller picks the status and the failure message from
  // `result`.
  if (result == CR_SUCCESS) {
    Post(LMSG_OPEN_FILE_DONE, RESULT_SUCCESS, STATUS_OK);
    M().info.openResult.fileHandle = t.mFileHandle;
    M().info.openResult.fileName = t.mFileInfo.fileName;
  }
  return true;
}

// Saves one file: mount, space check, a question before overwriting, confirmation, open, the
// game's own writes, and close. Every path ends in the last state, which unmounts and posts the
// outcome.
void StepSaveFile(Task& t) {
  const TaskID flow = TID_TRC_SAVEFILE;
  switch (t.mState) {
    case TS_START:
      BeginPublic(t);
      return;
    case TS_MOUNT:
      StepMountAndStatus(t, TS_CHECK_SPACE);
      return;
    case TS_CHECK_SPACE: {
      const Task& check = T(TID_CHECK_SPACE);
      switch (t.mSubstate) {
        case 0:
          StartCheckSpace(t.mCardID, t.mFileInfo, flow, false);
          t.mSubstate = TS_CHECK_SPACE_RESULT;
          return;
        case TS_CHECK_SPACE_RESULT:
          t.mCardStatus = check.mCardStatus;
          t.mSubstate = 0;
          if (SpaceQueryFailed(check)) {
            // Shown as the save error, with retry or continue.
            t.mCardStatus = STATUS_FAILED;
            t.mState = TS_FAILED;
          } else if (check.mTaskResult == RESULT_SUCCESS && check.mCardStatus == STATUS_OK) {
            // The blocks of an existing file have been deducted from the need, so a save of the
            // same size can replace itself on a full card once the user agrees.
            t.mState = check.mFileExists ? TS_OVERWRITE_ASK_USER : TS_SAVE_READY;
          } else if (check.mTaskResult == RESULT_SUCCESS) {
            // The state stays the same; the next substep shows the message for the kind of
            // shortage.
            t.mSubstate = TS_INSUFFICIENT_SPACE_ASK_USER;
          } else {
            t.mTaskResult = RESULT_FAILED;
            t.mState = TS_DONE;
          }
          return;
        case TS_INSUFFICIENT_SPACE_ASK_USER:
          AskUser();
          if (t.mCardStatus == STATUS_INSUFFICIENT_SYS_BLOCK) {
            LcMsg(41, 0x4205, Locale::GetString(41, "d", static_cast<int>(DisplayBlocks(check.mBlocksNeeded))));
          } else if (t.mCardStatus == STATUS_INSUFFICIENT_SYS_FILE) {
            LcMsg(65, 0x4205);
          } else {
            LcMsg(61, 0x4205,
                  Locale::GetString(61, "ssdd", TypeNameOr(t.mFileInfo, t.mFileInfo.fileContentName),
                                    t.mFileInfo.deleteScreen, static_cast<int>(check.mFilesNeeded),
                                    static_cast<int>(DisplayBlocks(check.mBlocksNeeded))));
          }
          t.mSubstate = TS_WAIT_FOR_USER_REPLY;
          return;
        default: {
          if (gB.userMsg == UMSG_NONE) return;
          const InputOptions o = Answer(IO_CONTINUE | IO_MENU_SCREEN, flow);
          if (o == IO_CONTINUE) t.mTaskResult = RESULT_CANCELLED;
          if (o == IO_MENU_SCREEN) {
            ReturnToMenu();
            t.mTaskResult = RESULT_MENU_SCREEN;
          }
          t.mState = TS_DONE;
          return;
        }
      }
      return;
    }
    case TS_OVERWRITE_ASK_USER:
      if (t.mSubstate == 0) {
        AskUser();
        LcMsg(25, 0xB0C, Locale::GetString(25, "ss", t.mFileInfo.gameTitle, TypeNameOr(t.mFileInfo, kBackspaceText)));
        t.mSubstate = TS_OVERWRITE_CHECK_USER_REPLY;
      } else {
        // IO_NONE matches neither branch, so the question stands until yes or no arrives.
        const InputOptions o = Answer(IO_NO | IO_YES, flow);
        if (o == IO_YES) {
          t.mState = TS_SAVE_READY;
          t.mSubstate = 0;
        } else if (o == IO_NO) {
          // Declining to overwrite is no fault of the card: the flow ends as cancelled with
          // STATUS_OK.
          t.mTaskResult = RESULT_CANCELLED;
          t.mCardStatus = STATUS_OK;
          t.mState = TS_DONE;
        }
      }
      return;
    case TS_SAVE_READY:
      StepReadyToOpen(t, 26);
      return;
    case TS_OPEN_FILE: {
      int result = 0;
      if (!StepOpenFile(t, 27, FOM_CREATE, result)) return;
      if (result == CR_SUCCESS) {
        t.mState = TS_WRITE_READY;
      } else {
        t.mCardStatus = result == CR_DAMAGED ? STATUS_CARD_DAMAGED : STATUS_FAILED;
        t.mState = TS_FAILED;
      }
      return;
    }
    case TS_WRITE_READY: {
      if (t.mSubstate == 0) {
        // Cleared before the game is told to write, so that a failure from earlier work does not
        // end this wait.
        gB.basicFailure = STATUS_OK;
        // From here the game does the writing. Its Write and Seek calls run as tasks on top of
        // this flow, and the flow looks again once they are popped.
        Post(LMSG_WRITE_READY, RESULT_SUCCESS, STATUS_OK);
        AskUser();
        t.mSubstate = TS_WRITE_WAIT;
        return;
      }
      const bool failed = gB.basicFailure != STATUS_OK;
      // The wait ends with UMSG_WRITE_COMPLETE or with a failed basic task, so a failure does not
      // depend on the game's answer.
      if (!failed && gB.userMsg != UMSG_WRITE_COMPLETE) return;
      if (failed) {
        t.mCardStatus = gB.basicFailure;
      } else {
        t.mTaskResult = RESULT_SUCCESS;
      }
      // The file is closed after a failed write too. A failed close also turns a finished save
      // into a failure, while the status of an earlier write failure takes precedence over that of
      // the close.
      const int closed = gB.driver->CloseFile(t.mFileHandle);
      t.mFileHandle = 0;
      t.mSubstate = 0;
      if (closed == CR_SUCCESS && !failed) {
        t.mCardStatus = STATUS_OK;
        t.mState = TS_DONE;
      } else {
        if (!failed) t.mCardStatus = closed == CR_DAMAGED ? STATUS_CARD_DAMAGED : STATUS_FAILED;
        t.mTaskResult = RESULT_UNKNOWN;
        t.mState = TS_FAILED;
      }
      return;
    }
    case TS_FAILED:
      if (t.mSubstate == 0) {
        LcMsg(t.mCardStatus == STATUS_CARD_DAMAGED ? 17 : 28, 0x503);
        AskUser();
        t.mSubstate = TS_WAIT_FOR_USER_REPLY;
      } else if (gB.userMsg != UMSG_NONE) {
        const InputOptions o = Answer(IO_RETRY | IO_CONTINUE, flow);
        if (o == IO_CONTINUE) t.mTaskResult = RESULT_CANCELLED;
        // Retry ends the flow with RESULT_RETRY; the game has to start the save again.
        if (o == IO_RETRY) t.mTaskResult = RESULT_RETRY;
        t.mState = TS_DONE;
      }
      return;
    default: {
      Unmount(t);
      EndAndPost(t, LMSG_TRC_SAVEFILE_DONE);
    }
  }
}

// Loads one file: mount, confirmation, open, the game's own reads, close, and the game's verdict
// on the data. A file found corrupt can be deleted from here after a second question.
void StepLoadFile(Task& t) {
  const TaskID flow = TID_TRC_LOADFILE;
  switch (t.mState) {
    case TS_START:
      BeginPublic(t);
      return;
    case TS_MOUNT:
      StepMountAndStatus(t, TS_LOAD_READY);
      return;
    case TS_LOAD_READY:
      StepReadyToOpen(t, 30);
      return;
    case TS_OPEN_FILE: {
      int result = 0;
      if (!StepOpenFile(t, 31, FOM_READ, result)) return;
      if (result == CR_SUCCESS) {
        t.mState = TS_READ_WAIT;
        return;
      }
      // Each cause keeps its own status because it selects the message later, and a corrupt file
      // offers deletion in place of a retry.
      t.mCardStatus = result == CR_NOFILE    ? STATUS_FILE_NOT_FOUND
                      : result == CR_DAMAGED ? STATUS_CARD_DAMAGED
                      : result == CR_CORRUPT ? STATUS_FILE_CORRUPTED
                                             : STATUS_FAILED;
      t.mState = TS_LOAD_FAILED_INFORM_USER;
      return;
    }
    case TS_READ_WAIT: {
      if (t.mSubstate == 0) {
        // The same wait as for saving: the game's reads run on top of this flow, and a failed one
        // ends the wait without UMSG_READ_COMPLETE.
        gB.basicFailure = STATUS_OK;
        Post(LMSG_READ_READY, RESULT_SUCCESS, STATUS_OK);
        AskUser();
        t.mSubstate = TS_READ_WAIT;
        return;
      }
      const bool failed = gB.basicFailure != STATUS_OK;
      if (!failed && gB.userMsg != UMSG_READ_COMPLETE) return;
      t.mSubstate = 0;
      const int closed = gB.driver->CloseFile(t.mFileHandle);  // a failed read has closed it already
      t.mFileHandle = 0;
      if (failed) {
        t.mCardStatus = gB.basicFailure;
        t.mState = TS_LOAD_FAILED_INFORM_USER;
      } else if (closed == CR_SUCCESS) {
        t.mCardStatus = STATUS_OK;
        t.mState = TS_USER_CHECK_DATA;
      } else {
        t.mCardStatus = closed == CR_DAMAGED ? STATUS_CARD_DAMAGED : STATUS_FAILED;
        t.mState = TS_LOAD_FAILED_INFORM_USER;
      }
      return;
    }
    case TS_USER_CHECK_DATA:
      if (t.mSubstate == 0) {
        // The library cannot judge the contents, so a load succeeds when the game answers
        // UMSG_DATA_OK. UMSG_DATA_CORRUPT leads to the same choice as a corrupt file reported by
        // the driver.
        Post(LMSG_CHECK_DATA_INTEGRITY, RESULT_SUCCESS, STATUS_OK);
        AskUser();
        t.mSubstate = TS_USER_CHECK_DATA_RESULT;
      } else if (gB.userMsg == UMSG_DATA_OK) {
        t.mTaskResult = RESULT_SUCCESS;
        t.mCardStatus = STATUS_OK;
        t.mState = TS_DONE;
      } else if (gB.userMsg == UMSG_DATA_CORRUPT) {
        t.mCardStatus = STATUS_FILE_CORRUPTED;
        t.mState = TS_LOAD_FAILED_INFORM_USER;
        t.mSubstate = 0;
      }
      return;
    case TS_LOAD_FAILED_INFORM_USER: {
      // Worked out anew on each tick, so mCardStatus must not change while the question stands;
      // otherwise the answer would be read against the wrong options.
      const bool corrupt = t.mCardStatus == STATUS_FILE_CORRUPTED;
      if (t.mSubstate == 0) {
        t.mTaskResult = RESULT_FAILED;
        if (corrupt) {
          LcMsg(29, 0x902);
        } else {
          if (t.mCardStatus == STATUS_FILE_NOT_FOUND) {
            LcMsg(7, 0x203,
                  Locale::GetString(7, "ss", TypeNameOr(t.mFileInfo, kBackspaceText), t.mFileInfo.fileContentName));
          } else {
            LcMsg(t.mCardStatus == STATUS_CARD_DAMAGED ? 17 : 32, 0x203);
          }
          // LcMsg has set the message's outcome to success, so the failure is written over it.
          M().mTaskResult = t.mTaskResult;
          M().mCardStatus = t.mCardStatus;
        }
        AskUser();
        t.mSubstate = TS_LOAD_FAILED_WAIT_FOR_USER_REPLY;
        return;
      }
      const InputOptions o = Answer(corrupt ? IO_CONTINUE | IO_DELETE : IO_RETRY | IO_CONTINUE, flow);
      if (o == IO_CONTINUE) {
        t.mTaskResult = RESULT_CANCELLED;
        t.mState = TS_DONE;
      } else if (o == IO_RETRY) {
        t.mTaskResult = RESULT_RETRY;
        t.mState = TS_DONE;
      } else if (o == IO_DELETE) {
        // Deletion is confirmed by a second question before anything is removed.
        t.mState = TS_DELETE_FILE_ASK_USER;
        t.mSubstate = 0;
      }
      return;
    }
    case TS_DELETE_FILE_ASK_USER:
      if (t.mSubstate == 0) {
        LcMsg(36, 0x902);
        AskUser();
        t.mSubstate = TS_DELETE_WAIT_FOR_USER_REPLY;
      } else {
        const InputOptions o = Answer(IO_CONTINUE | IO_DELETE, flow);
        if (o == IO_CONTINUE) {
          t.mTaskResult = RESULT_CANCELLED;
          t.mState = TS_DONE;
        } else if (o == IO_DELETE) {
          t.mState = TS_DELETE_FILE;
          t.mSubstate = 0;
        }
      }
      return;
    case TS_DELETE_FILE: {
      if (t.mSubstate == 0) {
        LcMsg(37, 0);
        gB.timer.Set(0);
        t.mSubstate = TS_DELETE_FILE;
        return;
      }
      const int result = gB.driver->DeleteFile(t.mFileInfo.fileName);
      t.mSubstate = 0;
      if (result == CR_SUCCESS) {
        // The result stays RESULT_FAILED from the failure message, so the game receives a failed
        // load whose status says that the file was deleted.
        t.mCardStatus = STATUS_FILE_DELETED;
        t.mState = TS_DONE;
      } else {
        t.mCardStatus = result == CR_DAMAGED ? STATUS_CARD_DAMAGED : STATUS_FAILED;
        t.mState = TS_DELETE_FAILED_INFORM_USER;
      }
      return;
    }
    case TS_DELETE_FAILED_INFORM_USER:
      if (t.mSubstate == 0) {
        if (t.mCardStatus == STATUS_CARD_DAMAGED) {
          LcMsg(17, 0x203);
        } else {
          LcMsg(38, 0x3E03);
        }
        AskUser();
        t.mSubstate = TS_DELETE_FAILED_WAIT_FOR_USER_REPLY;
      } else if (gB.userMsg != UMSG_NONE) {
        const InputOptions o = Answer(IO_RETRY | IO_CONTINUE, flow);
        if (o == IO_CONTINUE) t.mTaskResult = RESULT_CANCELLED;
        if (o == IO_RETRY) t.mTaskResult = RESULT_RETRY;
        t.mState = TS_DONE;
      }
      return;
    default: {
      Unmount(t);
      EndAndPost(t, LMSG_TRC_LOADFILE_DONE);
    }
  }
}

// Posts one message for each match and one when the search is over. The next entry is looked up
// after the game has taken the previous message.
void StepListFiles(Task& t) {
  switch (t.mState) {
    case TS_START:
      BeginPublic(t);
      t.mNumFilesFound = 0;
      return;
    case TS_MOUNT:
      StepMountAndStatus(t, TS_FIND_FILE);
      return;
    case TS_FIND_FILE:
      if (Find(t, t.mFileInfo.fileName, t.mSubstate == 0)) {
        ++t.mNumFilesFound;
        PostFileInfo(t);
        t.mSubstate = TS_FIND_NEXT;
      } else {
        t.mState = TS_DONE;
      }
      return;
    default: {
      Unmount(t);
      // An empty list is a success with STATUS_FILE_NOT_FOUND. A failed mount keeps the status it
      // brought.
      if (t.mTaskResult == RESULT_SUCCESS) t.mCardStatus = t.mNumFilesFound > 0 ? STATUS_OK : STATUS_FILE_NOT_FOUND;
      EndAndPost(t, LMSG_TRC_LISTFILES_DONE);
    }
  }
}

// --- Basic tasks -------------------------------------------------------------

struct Mapping {
  int driver;
  CardStatus status;
};

// The back-end status of a driver result by the task's table; anything not
// listed is (RESULT_FAILED, STATUS_FAILED).
void Translate(int result, std::initializer_list<Mapping> table, TaskResult* outResult, CardStatus* outStatus) {
  for (const Mapping& m : table) {
    // The first matching row wins. The result follows from the driver's value alone, and the table
    // supplies the status.
    if (m.driver == result) {
      *outResult = result == CR_SUCCESS ? RESULT_SUCCESS : RESULT_FAILED;
      *outStatus = m.status;
      return;
    }
  }
  *outResult = RESULT_FAILED;
  *outStatus = STATUS_FAILED;
}

// A search started by the game: a tick for each match with its file message, then a closing
// message whose status tells whether anything was found.
void StepFind(Task& t) {
  if (Find(t, t.mFileName, t.mState == TS_START)) {
    ++t.mNumFilesFound;
    t.mState = TS_FIND_NEXT;
    PostFileInfo(t);
    return;
  }
  // Read before the task is ended and used for the closing message afterwards.
  const bool any = t.mNumFilesFound > 0;
  const bool notify = t.mNotifyUser;
  End(t);
  if (notify) Post(LMSG_FIND_FILE_DONE, RESULT_SUCCESS, any ? STATUS_OK : STATUS_ENTRY_NOT_FOUND);
}

// Carries out one driver call in a single step, translates the answer and ends. Ending comes
// before posting, so the flow below is on top again when the game sees the message.
void StepBasic(Task& t) {
  TaskResult result = RESULT_FAILED;
  CardStatus status = STATUS_FAILED;
  LibMessage msg = LMSG_NONE;
  u32 bytes = 0;
  switch (t.mID) {
    case TID_MOUNT:
      Translate(gB.driver->Mount(),
                {{CR_SUCCESS, STATUS_OK}, {CR_WRONGDEVICE, STATUS_WRONG_DEVICE}, {CR_NOCARD, STATUS_NO_CARD},
                 {CR_CORRUPT, STATUS_CARD_UNFORMATTED}, {CR_ENCODINGERROR, STATUS_CARD_UNFORMATTED},
                 {CR_OTHERERROR, STATUS_CARD_DAMAGED}},
                &result, &status);
      msg = LMSG_MOUNT_DONE;
      break;
    case TID_UNMOUNT:
      Translate(gB.driver->Unmount(), {{CR_SUCCESS, STATUS_OK}, {CR_NOCARD, STATUS_NO_CARD}}, &result, &status);
      msg = LMSG_UNMOUNT_DONE;
      break;
    case TID_CLOSE:
      Translate(gB.driver->CloseFile(t.mFileHandle), {{CR_SUCCESS, STATUS_OK}, {CR_NOCARD, STATUS_NO_CARD}}, &result,
                &status);
      msg = LMSG_CLOSE_FILE_DONE;
      break;
    case TID_READ:
      Translate(gB.driver->ReadFile(t.mFileHandle, t.mBuffer, t.mSize, &bytes),
                {{CR_SUCCESS, STATUS_OK},
                 {CR_NOCARD, STATUS_NO_CARD},
                 {CR_NOFILE, STATUS_FILE_NOT_FOUND},
                 {CR_DAMAGED, STATUS_CARD_DAMAGED},
                 {CR_CORRUPT, STATUS_FILE_CORRUPTED},
                 {CR_ENTRY_FULL, STATUS_CARD_FULL},
                 {CR_NOPERM, STATUS_ACCESS_DENIED},
                 {CR_RANGE_ERROR, STATUS_RANGE_ERROR}},
                &result, &status);
      msg = LMSG_READ_DONE;
      break;
    case TID_WRITE:
      Translate(gB.driver->WriteFile(t.mFileHandle, t.mData, t.mSize, &bytes),
                {{CR_SUCCESS, STATUS_OK},
                 {CR_NOCARD, STATUS_NO_CARD},
                 {CR_NOFILE, STATUS_FILE_NOT_FOUND},
                 {CR_DAMAGED, STATUS_CARD_DAMAGED},
                 {CR_ENTRY_FULL, STATUS_CARD_FULL},
                 {CR_NOPERM, STATUS_ACCESS_DENIED},
                 {CR_RANGE_ERROR, STATUS_RANGE_ERROR}},
                &result, &status);
      msg = LMSG_WRITE_DONE;
      break;
    case TID_SEEK:
      Translate(gB.driver->Seek(t.mFileHandle, t.mOffset, t.mFrom, &bytes),
                {{CR_SUCCESS, STATUS_OK}, {CR_RANGE_ERROR, STATUS_RANGE_ERROR}}, &result, &status);
      msg = LMSG_SEEK_DONE;
      break;
    default:
      break;
  }
  // A flow waiting in its read or write step sees the failure here. A failed seek counts as well,
  // while closing and mounting report through their message alone.
  if ((t.mID == TID_READ || t.mID == TID_WRITE || t.mID == TID_SEEK) && result != RESULT_SUCCESS)
    gB.basicFailure = status;
  const bool notify = t.mNotifyUser;
  const TaskID id = t.mID;
  End(t);
  // An id not handled above ends without a message.
  if (!notify || msg == LMSG_NONE) return;
  Post(msg, result, status);
  if (id == TID_READ) M().info.readResult.bytesRead = bytes;
  if (id == TID_WRITE) M().info.writeResult.bytesWritten = bytes;
  if (id == TID_SEEK) M().info.seekResult.filePosition = bytes;
}

void RunStep(Task& t) {
  switch (t.mID) {
    case TID_TRC_STARTGAME:
      return StepStartGame(t);
    case TID_TRC_SAVEFILE:
      return StepSaveFile(t);
    case TID_TRC_LOADFILE:
      return StepLoadFile(t);
    case TID_TRC_LISTFILES:
      return StepListFiles(t);
    case TID_TRC_MOUNT:
      return StepMount(t);
    case TID_CHECK_SPACE:
      return StepCheckSpace(t);
    case TID_SHOW_CARD_STATUS_MSG:
      return StepCardStatusMsg(t);
    case TID_FIND:
      return StepFind(t);
    default:
      return StepBasic(t);
  }
}

// --- The back end and its worker ------------------------------------------

int WorkerMain(void*) {
  while (true) {
    gB.mutex->Lock();
    if (gB.exitThread) {
      gB.mutex->Unlock();
      break;
    }
    // An untaken message stops the work, because the next step would clear the record. GetMessage
    // opens the way again by resetting the flag.
    if (!gB.newTaskMsg && gB.taskManager.Current() != nullptr) {
      gB.taskMsg.Clear();
      gB.taskManager.UpdateCurrentTask();
      if (gB.taskMsg.mMsg != LMSG_NONE) gB.newTaskMsg = true;
    }
    gB.mutex->Unlock();
    gB.thread->Sleep(5);
  }
  return 0;
}

class REVInterface final : public Interface {
 public:
  // Takes a reference to the allocator, mutex and thread objects it was given. The destructor
  // returns the last two, and Release returns the allocator.
  explicit REVInterface(const SystemInterface& system) : mISystem(system) {
    mISystem.mAllocator->AddRef();
    mISystem.mMutex->AddRef();
    mISystem.mThread->AddRef();
    Locale::SetLocaleGetStrCallback(mISystem.mGetStrCallback);
    // Serves as the source from which Start creates the worker mutex.
    mMutex = mISystem.mMutex->CreateInstance();
  }

  // The driver, the worker mutex and the worker thread; false when one is missing.
  bool Start() {
    // Clears the instance pointer too, so CreateInstance sets it after this has succeeded.
    gB = BackEnd{};
    gB.timer.Reset(3);
    void* memory = AllocateMemSize("REVDriver", sizeof(REVDriver), alignof(REVDriver));
    if (memory == nullptr || mMutex == nullptr) return false;
    gB.driver = new (memory) REVDriver();
    if (!gB.driver->IsReady()) return false;
    gB.mutex = mMutex->CreateInstance();
    gB.thread = mISystem.mThread->CreateInstance();
    if (gB.mutex == nullptr || gB.thread == nullptr) return false;
    gB.calculator.Clear();
    gB.thread->SetStackSize(4096);
    // The worker uses the mutex, the thread object and the task manager at once, so they are in
    // place before it begins.
    gB.thread->Begin(&WorkerMain);
    // Tells the destructor that there is a worker to stop; after a failed Start it just releases
    // what exists.
    mStarted = true;
    return true;
  }

  ~REVInterface() override {
    if (mStarted) {
      gB.mutex->Lock();
      gB.exitThread = true;
      // Released before the wait: the worker needs the mutex to see the flag, and waiting with it
      // held would block both threads.
      gB.mutex->Unlock();
      gB.thread->WaitForEnd(-1);
    }
    if (gB.thread != nullptr) gB.thread->Release();
    if (gB.mutex != nullptr) gB.mutex->Release();
    if (gB.driver != nullptr) {
      gB.driver->~REVDriver();
      FreeMemSize(gB.driver, sizeof(REVDriver));
    }
    // Leaves no pointer to the destroyed objects, and with the instance cleared the next
    // CreateInstance builds a new one.
    gB = BackEnd{};
    if (mMutex != nullptr) mMutex->Release();
    mISystem.mThread->Release();
    mISystem.mMutex->Release();
  }

  int AddRef() override { return ++mRefcount; }
  int Release() override {
    // Runs on each release and not just the last, so giving back one reference also drops the
    // current tasks and a waiting message.
    ClearTask();
    if (--mRefcount > 0) return mRefcount;
    // Copied out because the object's memory is gone when the allocator is released, and the
    // allocator is still needed to free that memory.
    KZ::Allocator::IAllocator* allocator = mISystem.mAllocator;
    this->~REVInterface();
    FreeMemSize(this, sizeof(REVInterface));
    allocator->Release();
    return 0;
  }

  void TrcStartGame(const StartGameInfo& info) override {
    Locked([&] {
      Task& t = T(TID_TRC_STARTGAME);
      t.Init(TID_TRC_STARTGAME, true);
      t.mInfo = info;
      t.mCardID = info.checkCardID;
      t.mFirstCardChecked = info.checkCardID;
      // The record points at its own copy of the name, so the caller's file name need not outlive
      // the call.
      t.mInfo.fileInfo.fileName = t.mFileName;
      CopyName(t.mFileName, info.fileInfo.fileName);
      Push(t);
    });
  }
  void TrcLoadFile(const CardID& card, const FileInfo& fileInfo) override {
    StartFlow(TID_TRC_LOADFILE, card, fileInfo, [](Task&) {});
  }
  void TrcSaveFile(const CardID& card, const FileInfo& fileInfo, SaveTaskType type, u32 blocks, u32 files) override {
    StartFlow(TID_TRC_SAVEFILE, card, fileInfo, [&](Task& t) {
      t.mSaveType = type;
      t.mBlocksNeeded = blocks;
      t.mFilesNeeded = files;
    });
  }
  void TrcListFiles(const CardID& card, const FileInfo& fileInfo) override {
    StartFlow(TID_TRC_LISTFILES, card, fileInfo, [](Task&) {});
  }

  void CloseFile(int handle) override {
    StartBasic(TID_CLOSE, [&](Task& t) { t.mFileHandle = handle; });
  }
  // The driver call comes later, on the worker thread, so the buffer has to stay valid until the
  // read is done. The same holds for the data passed to Write.
  void Read(int handle, void* buffer, u32 size) override {
    StartBasic(TID_READ, [&](Task& t) {
      t.mFileHandle = handle;
      t.mBuffer = buffer;
      t.mSize = size;
    });
  }
  void Write(int handle, const void* buffer, u32 size) override {
    StartBasic(TID_WRITE, [&](Task& t) {
      t.mFileHandle = handle;
      t.mData = buffer;
      t.mSize = size;
    });
  }
  void Seek(int handle, std::int32_t offset, SeekFrom from) override {
    StartBasic(TID_SEEK, [&](Task& t) {
      t.mFileHandle = handle;
      t.mOffset = offset;
      t.mFrom = from;
    });
  }
  void FindFile(const CardID& card, const char* name) override {
    StartBasic(TID_FIND, [&](Task& t) {
      t.mCardID = card;
      CopyName(t.mFileName, name);
    });
  }
  void Mount(const CardID& card) override {
    StartBasic(TID_MOUNT, [&](Task& t) { t.mCardID = card; });
  }
  void Unmount(const CardID& card) override {
    StartBasic(TID_UNMOUNT, [&](Task& t) { t.mCardID = card; });
  }

  // Hands out the waiting message, or null when there is none. The result points into gB.outMsg,
  // which the next call clears, so the caller uses it before polling again.
  const Message* GetMessage(u32 elapsedMs) override {
    const Message* out = nullptr;
    Locked([&] {
      // Time counts for a timed message from the frame after it was taken.
      if (!gB.newTaskMsg) gB.timer.Advance(elapsedMs);
      gB.outMsg.Clear();
      if (!gB.newTaskMsg) return;
      // Copied, because the worker clears its own record at the next step, which the line below
      // allows.
      gB.outMsg = gB.taskMsg;
      gB.newTaskMsg = false;
      // Names are copied: the worker's next search reuses its buffer.
      const char* name = gB.outMsg.info.fileInfo.fileName != nullptr ? gB.outMsg.info.fileInfo.fileName
                                                                      : gB.outMsg.info.openResult.fileName;
      CopyName(gB.outName, name);
      if (gB.outMsg.info.fileInfo.fileName != nullptr) gB.outMsg.info.fileInfo.fileName = gB.outName;
      if (gB.outMsg.info.openResult.fileName != nullptr) gB.outMsg.info.openResult.fileName = gB.outName;
      out = &gB.outMsg;
    });
    return out;
  }
  // Stores one answer, and a later one replaces it before the flow has looked. UMSG_EXPIRE_DELAY
  // also cuts the current timed message short.
  void SendMessage(UserMessage answer, int) override {
    Locked([&] {
      gB.userMsg = answer;
      if (answer == UMSG_EXPIRE_DELAY) gB.timer.Stop();
    });
  }
  // Can answer false while the last message still waits, since a flow ends its task before it
  // posts the outcome.
  bool IsBusy() override {
    bool busy = false;
    Locked([&] { busy = gB.taskManager.Current() != nullptr; });
    return busy;
  }
  u32 GetBlockSize(const CardID&) override { return static_cast<u32>(gB.driver->GetSectorSize()); }
  // The shared calculator; its sum carries over between callers until Clear.
  BlockCalculator* GetBlockCalculator() override { return &gB.calculator; }
  void ClearTask() override {
    Locked([&] {
      // An abandoned flow does not reach its own unmount, so the card is unmounted here, while the
      // stack still shows that something was running. The dropped tasks post no done message.
      if (gB.taskManager.Current() != nullptr) gB.driver->Unmount();
      gB.newTaskMsg = false;
      gB.taskManager.ClearTask();
    });
  }

 private:
  template <typename F>
  void Locked(F&& f) {
    IMutex* mutex = gB.mutex;
    // There is no mutex before Start has created it, and Release still comes through here after a
    // failed Start. None of the bodies calls another locking method, so the mutex need not be
    // recursive.
    if (mutex != nullptr) mutex->Lock();
    f();
    if (mutex != nullptr) mutex->Unlock();
  }
  static void CopyName(char (&out)[37], const char* name) {
    std::memset(out, 0, sizeof out);
    // Copies at most 36 characters into the zeroed buffer, so the last byte stays a terminator: a
    // name of 40 characters is cut to 36, and null gives an empty name.
    if (name != nullptr) std::strncpy(out, name, sizeof out - 1);
  }
  template <typename F>
  void StartFlow(TaskID id, const CardID& card, const FileInfo& fileInfo, F&& fill) {
    Locked([&] {
      Task& t = T(id);
      t.Init(id, true);
      t.mCardID = card;
      t.mFileInfo = fileInfo;
      CopyName(t.mFileName, fileInfo.fileName);
      t.mFileInfo.fileName = t.mFileName;
      // The flow's extra fields go in after the common ones and before the push, all under one
      // lock, so the worker does not see a half-filled record.
      fill(t);
      Push(t);
    });
  }
  template <typename F>
  void StartBasic(TaskID id, F&& fill) {
    Locked([&] {
      Task& t = T(id);
      t.Init(id, true);
      fill(t);
      Push(t);
    });
  }

  SystemInterface mISystem;
  IMutex* mMutex = nullptr;
  // The first reference belongs to the caller of CreateInstance.
  int mRefcount = 1;
  bool mStarted = false;
};

}  // namespace

// Turns the position of the chosen option into its flag by counting the set bits of the mask from
// the lowest. With a mask of binary 10100, option 1 gives 4, option 2 gives 16, and option 3 gives
// IO_NONE.
InputOptions ConvertUmsgToOption(UserMessage answer, unsigned mask, TaskID flowId) {
  // Outside the start-up flow the manage choice is taken out before counting, so it does not shift
  // the positions of the others.
  if (flowId != TID_TRC_STARTGAME) mask &= ~unsigned{IO_MANAGE};
  if (answer < UMSG_OPTION1 || answer > UMSG_OPTION4) return IO_NONE;
  int wanted = answer - UMSG_OPTION1;
  // The test for zero ends the loop when the shift runs off the top bit.
  for (unsigned bit = 1; bit != 0 && bit <= mask; bit <<= 1) {
    if ((mask & bit) == 0) continue;
    if (wanted-- == 0) return static_cast<InputOptions>(bit);
  }
  return IO_NONE;
}

void TaskManager::StartTask(Task* task) {
  // The interrupted task waits on the stack and continues from its own state when the new one
  // ends.
  if (mCurrentTask != nullptr && mTaskStack.mNumTasks < 16) mTaskStack.mTasks[mTaskStack.mNumTasks++] = mCurrentTask;
  task->mState = TS_START;
  task->mSubstate = TS_START;
  mCurrentTask = task;
  if (IsPublicTrcTask(task)) ++mPublicTrcFunctionRefcount;
}

// Goes back to the task below, or to none. It does not check that `task` is the one on top, so a
// step may end just the task it runs for.
void TaskManager::EndTask(Task* task) {
  mCurrentTask = mTaskStack.mNumTasks > 0 ? mTaskStack.mTasks[--mTaskStack.mNumTasks] : nullptr;
  if (IsPublicTrcTask(task)) --mPublicTrcFunctionRefcount;
}

void TaskManager::UpdateCurrentTask() {
  Task* task = mCurrentTask;
  if (task == nullptr) return;
  // Public flows hold while a timed message stands.
  if (IsPublicTrcTask(task) && !gB.timer.IsExpired()) return;
  RunStep(*task);
}

void TaskManager::ClearTask() {
  while (mCurrentTask != nullptr) EndTask(mCurrentTask);
}

// Depends on the order of the task ids; listing is tested by itself beside the range.
bool TaskManager::IsPublicTrcTask(const Task* task) {
  return task != nullptr && ((task->mID >= TID_TRC_STARTGAME && task->mID <= TID_TRC_DELETEFILE) ||
                             task->mID == TID_TRC_LISTFILES);
}

void SetReturnToMenuHandler(void (*handler)()) { gMenuHandler = handler; }

void RequestReturnToMenu() {
  if (gMenuHandler != nullptr) gMenuHandler();
}

Interface* Interface::CreateInstance(const SystemInterface& system) {
  // Comes first because the allocations below go through this allocator.
  SetMemAllocator(system.mAllocator);
  // There is one back end per process: a further call gets the same object with one more
  // reference, and the mutex, thread and text callback passed with it are not used.
  if (gB.instance != nullptr) {
    gB.instance->AddRef();
    return gB.instance;
  }
  if (system.mAllocator == nullptr || system.mMutex == nullptr || system.mThread == nullptr) return nullptr;
  void* memory = AllocateMemSize("REVInterface", sizeof(REVInterface), alignof(REVInterface));
  if (memory == nullptr) return nullptr;
  auto* backEnd = new (memory) REVInterface(system);
  if (!backEnd->Start()) {
    // The first reference is the only one here, so this destroys the half-started object and frees
    // its memory.
    backEnd->Release();
    return nullptr;
  }
  gB.instance = backEnd;
  return backEnd;
}

}  // namespace Sarnmc
