/*
 * Drives saves, loads, listings and the start-up check over the Sarnmc message library. A request
 * comes in through the facade, is laid into a three-place task list, and StartCurrent hands the
 * current place to the implementation, which marks a task as active and makes the library call.
 * Update takes at most one library message per call and routes it to the active task's handler,
 * which answers the library or asks for its next step. The closing message clears the active task
 * and goes to CompleteTask, which moves through the list and calls the game back, so callbacks
 * mostly run from within Update.
 */
#include "savedata/memcard_interface.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <new>

#include "console/nand.h"
#include "foundation/endian.h"
#include "savedata/sarnmc_locale.h"
#include "savedata/sarnmc_utils.h"

namespace SarnmcIface {
namespace {

// CreateInstance hands this same object out while it is set, and DestroyInstance returns at once
// when it is null.
MemcardInterface* gInstance = nullptr;

constexpr const char* kBannerName = "banner.bin";

// A message's visibility bit and the answer given when it is hidden.
struct MessageRule {
  u32 id;
  u32 bit;
  Sarnmc::UserMessage answer;
};
// Messages that share a bit are hidden together but may be answered differently: bit 0x4 covers
// 15, 16 and 17, yet 16 is answered with option 3 and the other two with option 2. An id without a
// row cannot be hidden.
constexpr MessageRule kMessageRules[] = {
    {14, 0x2, Sarnmc::UMSG_OPTION2},     {15, 0x4, Sarnmc::UMSG_OPTION2},
    {17, 0x4, Sarnmc::UMSG_OPTION2},     {16, 0x4, Sarnmc::UMSG_OPTION3},
    {24, 0x100, Sarnmc::UMSG_OPTION2},   {25, 0x100, Sarnmc::UMSG_OPTION2},
    {26, 0x100, Sarnmc::UMSG_OPTION1},   {27, 0x200, Sarnmc::UMSG_EXPIRE_DELAY},
    {28, 0x800, Sarnmc::UMSG_OPTION2},   {30, 0x1000, Sarnmc::UMSG_OPTION1},
    {31, 0x2000, Sarnmc::UMSG_EXPIRE_DELAY}, {29, 0x8000, Sarnmc::UMSG_OPTION2},
    {32, 0x8000, Sarnmc::UMSG_OPTION2},  {36, 0x10000, Sarnmc::UMSG_OPTION2},
    {37, 0x20000, Sarnmc::UMSG_EXPIRE_DELAY}, {38, 0x80000, Sarnmc::UMSG_OPTION2},
};

const MessageRule* RuleOf(u32 id) {
  for (const MessageRule& r : kMessageRules) {
    if (r.id == id) return &r;
  }
  return nullptr;
}

// Zeroes the whole target, then copies at most cut characters and at most size - 1, so the result
// is terminated and a null text gives an empty string. The target is cleared before the text is
// read, so the two must not overlap.
void CopyCut(char* out, std::size_t size, const char* text, std::size_t cut) {
  std::memset(out, 0, size);
  if (text == nullptr) return;
  const std::size_t n = std::min(::strnlen(text, cut), size - 1);
  std::memcpy(out, text, n);
}

// Compares without regard to case and looks at twelve characters at most, the length to which the
// implementation cuts names for its saves and loads. Two names that differ only after the twelfth
// count as the same entry.
bool SameEntry(const char* a, const char* b) {
  for (int i = 0; i < 12; ++i) {
    const char x = static_cast<char>(std::tolower(static_cast<unsigned char>(a[i])));
    const char y = static_cast<char>(std::tolower(static_cast<unsigned char>(b[i])));
    if (x != y) return false;
    if (x == 0) return true;
  }
  return true;
}

void FreeLoadInfos(McTask& task) {
  // The size given back is worked out from mNumEntries, so that count must still be the one the
  // array was allocated with. Reset the task after this call, not before.
  if (task.mLoadInfos != nullptr) Sarnmc::FreeMemSize(task.mLoadInfos, sizeof(LoadInfo) * task.mNumEntries);
  task.mLoadInfos = nullptr;
}

}  // namespace

// --- TaskManager ---------------------------------------------------------------

void TaskManager::EmptyList(u32 from) {
  // Works from the given place to the end of the list. Starting at 1 keeps the running task in
  // place 0 and drops whatever was queued behind it.
  for (u32 i = from; i < 3; ++i) {
    FreeLoadInfos(mTaskList[i]);
    mTaskList[i] = McTask{};
  }
}

// Lays out a chain: the check in place 0, a listing in place 1 and the loads in place 2. Without
// names, or without memory for their records, places 1 and 2 stay empty and the check runs alone.
// The names are copied, but params and content are kept as pointers, and a retry reads params
// again, so both must outlive the whole chain.
void TaskManager::BootupCheck(const BootupCheckParams* params, u32 nEntries, const char** entryNames,
                              const u16* content) {
  mMainTask = TASK_BOOTUPCHECK;
  EmptyList(0);
  mCurTask = 0;
  McTask& check = mTaskList[0];
  check.mTask = TASK_BOOTUPCHECK;
  check.mBootupParams = params;
  check.mCardStatus = STATUS_UNKNOWN;
  check.mBootupResults.Clear();
  if (nEntries > 0 && entryNames != nullptr) {
    auto* infos = static_cast<LoadInfo*>(Sarnmc::AllocateMemSize("LoadInfo", sizeof(LoadInfo) * nEntries, 4));
    if (infos != nullptr) {
      mTaskList[1].mTask = TASK_FINDENTRIES;
      // The listing asks for all files; FoundEntry then picks out the wanted ones by name and
      // raises their mTryLoad, which StartCurrent requires before it loads an entry.
      std::strcpy(mTaskList[1].mEntryNamePattern, "*");
      McTask& load = mTaskList[2];
      load.mTask = TASK_LOAD;
      load.mNumEntries = nEntries;
      load.mLoadInfos = infos;
      for (u32 i = 0; i < nEntries; ++i) {
        new (&infos[i]) LoadInfo{};
        CopyCut(infos[i].mEntryName, sizeof infos[i].mEntryName, entryNames[i], 63);
        infos[i].mContentName = content;
      }
    }
  }
  StartCurrent();
}

void TaskManager::Load(const char* entryName, char* header, char* body, const u16* contentName, const u16* typeName,
                       const TitleInfo* titleInfo) {
  // The record is allocated before the list is touched, so running out of memory leaves the tasks
  // already there unchanged.
  auto* info = static_cast<LoadInfo*>(Sarnmc::AllocateMemSize("LoadInfo", sizeof(LoadInfo), 4));
  if (info == nullptr) return;
  new (info) LoadInfo{};
  CopyCut(info->mEntryName, sizeof info->mEntryName, entryName, 63);
  info->mHeader = header;
  info->mBody = body;
  info->mContentName = contentName;
  info->mTypeName = typeName;
  info->mTryLoad = true;
  if (titleInfo != nullptr) {
    info->mTitleInfo = *titleInfo;
    info->mHasTitleInfo = true;
  }
  const bool idle = mMainTask == TASK_NONE;
  // An idle manager runs the load at once from place 0. Otherwise it waits in place 1, replacing
  // anything queued in places 1 and 2, until CompleteTask reaches it.
  const u32 place = idle ? 0 : 1;
  if (idle) {
    EmptyList(0);
    mCurTask = 0;
    mMainTask = TASK_LOAD;
  } else {
    EmptyList(1);
  }
  McTask& load = mTaskList[place];
  load.mTask = TASK_LOAD;
  load.mNumEntries = 1;
  load.mLoadInfos = info;
  if (idle) StartCurrent();
}

void TaskManager::Save(const char* entryName, const char* header, const char* body, const SaveInfo* saveInfo,
                       const TitleInfo* titleInfo) {
  const bool idle = mMainTask == TASK_NONE;
  const u32 place = idle ? 0 : 1;
  if (idle) {
    EmptyList(0);
    mCurTask = 0;
    mMainTask = TASK_SAVE;
  } else {
    EmptyList(1);
  }
  // The entry name and the title info are copied; header, body and saveInfo are not. The caller
  // must keep those three alive until the save has ended, because the writes happen in later calls
  // to Update.
  McTask& save = mTaskList[place];
  save.mTask = TASK_SAVE;
  CopyCut(save.mEntryName, sizeof save.mEntryName, entryName, 63);
  save.mHeader = header;
  save.mBody = body;
  save.mSaveInfo = saveInfo;
  if (titleInfo != nullptr) {
    save.mTitleInfo = *titleInfo;
    save.mHasTitleInfo = true;
  }
  if (idle) StartCurrent();
}

void TaskManager::StartCurrent() {
  McTask& entry = mTaskList[mCurTask];
  // In the start-up chain the listing inherits the message memory of the check, so warning 31, if
  // the check has shown it, is not shown again while listing. Other steps start with a clean
  // memory.
  const bool keepHiding = entry.mTask == TASK_FINDENTRIES && mMainTask == TASK_BOOTUPCHECK;
  if (!keepHiding) {
    mWarningMsgShown = false;
    mLastMessageId = 0;
  }
  switch (entry.mTask) {
    case TASK_BOOTUPCHECK:
      mMemcardImpl->BootupCheck(entry.mBootupParams);
      return;
    case TASK_FINDENTRIES:
      mMemcardImpl->FindEntries(entry.mEntryNamePattern);
      return;
    case TASK_LOAD: {
      if (entry.mCurEntry >= entry.mNumEntries || entry.mLoadInfos == nullptr) return;
      // A local copy, because CompleteTask below may free the record array while the name is still
      // being passed to the game. The counter moves on here, so mCurEntry is the number of entries
      // started, and CompleteTask knows the last one by mCurEntry reaching mNumEntries.
      LoadInfo info = entry.mLoadInfos[entry.mCurEntry++];
      // An entry the listing did not report fails without a library call, and CompleteTask then
      // starts the next one. With two entries of which only the second exists, the first is
      // answered with STATUS_ENTRY_NOT_FOUND and the second is loaded straight after it.
      if (!info.mTryLoad) {
        CompleteTask(RESULT_FAILED, STATUS_ENTRY_NOT_FOUND, info.mEntryName);
        return;
      }
      if (info.mHasTitleInfo && info.mTitleInfo.mTitleType == TITLE_ALTERNATE &&
          info.mTitleInfo.mNameType == NAME_PATH) {
        const char* slash = SarnmcUtils::strrstr(info.mEntryName, "/\\");
        if (slash != nullptr) {
          // The part after the slash goes through a second buffer, since CopyCut would clear the
          // name before reading from it.
          char cut[64];
          CopyCut(cut, sizeof cut, slash + 1, 63);
          std::memcpy(info.mEntryName, cut, sizeof cut);
        }
      }
      mMemcardImpl->Load(info);
      return;
    }
    case TASK_SAVE:
      if (entry.mHasTitleInfo && entry.mTitleInfo.mDataFormat != FORMAT_LAYER2) {
        // No other format exists: refused at once rather than left waiting.
        CompleteTask(RESULT_FAILED, STATUS_UNKNOWN, entry.mEntryName);
        return;
      }
      mMemcardImpl->Save(entry.mEntryName, entry.mHeader, entry.mBody, entry.mSaveInfo);
      return;
    default:
      return;
  }
}

// Decides by the current place's task what follows a result: the next place, the same place again,
// or a return to an earlier one. The argument other points to a BootupCheckResults when the place
// holds the start-up check and to an entry name for a load or save; the listing passes null.
void TaskManager::CompleteTask(TaskResult result, CardStatus status, const void* other) {
  McTask& entry = mTaskList[mCurTask];
  const bool bootupChain = mMainTask == TASK_BOOTUPCHECK;
  const char* name = static_cast<const char*>(other);
  switch (entry.mTask) {
    case TASK_BOOTUPCHECK: {
      entry.mCardStatus = status;
      if (other != nullptr) entry.mBootupResults = *static_cast<const BootupCheckResults*>(other);
      // Set before the chain moves on, so that the listing and the loads work on the device the
      // check has found.
      mMemcardImpl->SetActiveCard(entry.mBootupResults.mFirstGoodCard);
      // A check that did not end well drops the listing and the loads; the chain then finds an
      // empty place and ends with BootupCheckDone.
      if (status != STATUS_OK && mTaskList[1].mTask != TASK_NONE) EmptyList(1);
      ++mCurTask;
      break;
    }
    case TASK_FINDENTRIES:
      if (result == RESULT_SUCCESS) {
        McTask& load = mTaskList[2];
        for (u32 i = 0; i < load.mNumEntries && load.mLoadInfos != nullptr; ++i) {
          // Ends as one past the index of the last entry found: if entries 0 and 2 of four were
          // found, it is 3.
          if (load.mLoadInfos[i].mTryLoad) load.mLastEntryFound = i + 1;
        }
        ++mCurTask;
      } else if (result == RESULT_RETRY) {
        mIGame->Retry(status);
        // Going back to place 0 runs the whole chain again from the check.
        mCurTask = 0;
      } else {
        // The failure is kept in place 0, whose status BootupCheckDone reports at the end. The
        // loads are still reached, and entries not marked as found fail there one by one.
        mTaskList[0].mCardStatus = status;
        ++mCurTask;
      }
      break;
    case TASK_LOAD:
      if (result == RESULT_SUCCESS) {
        // The array is released only after its last entry was started. Until then mCurTask stays
        // here, so the tail of this method starts the next entry.
        if (entry.mCurEntry >= entry.mNumEntries) {
          FreeLoadInfos(entry);
          entry = McTask{};
          ++mCurTask;
        }
        // The list and the main task are settled before the game is called, so that a request made
        // from within LoadDone is taken as a new one and not queued behind the load that has just
        // ended.
        ClearMainUnlessBootup();
        mIGame->LoadDone(name);
      } else if (result == RESULT_RETRY) {
        // In the start-up chain the marks are dropped and the check runs again, after which a
        // fresh listing sets them anew. Outside it the place is kept, and resetting mCurEntry
        // makes the same entry load once more.
        if (bootupChain) {
          for (u32 i = 0; i < entry.mNumEntries && entry.mLoadInfos != nullptr; ++i) entry.mLoadInfos[i].mTryLoad = false;
          mCurTask = 0;
        }
        entry.mCurEntry = 0;
        mIGame->Retry(status);
      } else if (!bootupChain) {
        FreeLoadInfos(entry);
        entry = McTask{};
        ++mCurTask;
        ClearMainUnlessBootup();
        mIGame->Failed(result, status);
      } else {
        // These states leave no usable device, so the remaining entries are given up. A changed
        // card with another result than cancelled instead clears the marks and goes back to the
        // listing in place 1, provided entries remain.
        const bool endLoads = status == STATUS_NO_CARD || status == STATUS_CARD_REMOVED ||
                              status == STATUS_CARD_UNFORMATTED || status == STATUS_WRONG_DEVICE ||
                              (result == RESULT_CANCELLED && status == STATUS_CARD_CHANGED);
        if (endLoads || entry.mCurEntry >= entry.mNumEntries) {
          FreeLoadInfos(entry);
          entry = McTask{};
          ++mCurTask;
        } else if (status == STATUS_CARD_CHANGED) {
          for (u32 i = 0; i < entry.mNumEntries && entry.mLoadInfos != nullptr; ++i) entry.mLoadInfos[i].mTryLoad = false;
          entry.mCurEntry = 0;
          mCurTask = 1;
        }
        // The latest failure becomes the status that BootupCheckDone reports; a later entry that
        // loads well does not reset it.
        mTaskList[0].mCardStatus = status;
        mIGame->Failed(result, status);
      }
      break;
    case TASK_SAVE:
      if (result == RESULT_SUCCESS) {
        ++mCurTask;
        ClearMainUnlessBootup();
        mIGame->SaveDone(name);
      } else if (result == RESULT_RETRY) {
        // mCurTask is left alone, so the tail below starts the same save again with the pointers
        // it still holds.
        mIGame->Retry(status);
      } else if (result == RESULT_MENU_SCREEN) {
        // On this result the game gets neither SaveDone nor Failed; the way out is the return to
        // the menu.
        ++mCurTask;
        ClearMainUnlessBootup();
        Sarnmc::RequestReturnToMenu();
      } else {
        ++mCurTask;
        ClearMainUnlessBootup();
        mIGame->Failed(result, status);
      }
      break;
    default:
      break;
  }
  // A callback may have started a new request; it then runs already.
  if (mCurTask < 3 && mTaskList[mCurTask].mTask != TASK_NONE) {
    // A place that is still filled is either the next step, the same step again, or a request made
    // from the callback. Starting it while the implementation is already busy would run it twice.
    if (mMemcardImpl->ActiveTask() == TASK_NONE) StartCurrent();
    return;
  }
  if (mMemcardImpl->ActiveTask() != TASK_NONE) return;
  if (mMainTask == TASK_BOOTUPCHECK) {
    // Cleared before the callback, so that a save or load asked for in BootupCheckDone finds the
    // manager idle. The status and the results are passed by value, so such a request may empty
    // the list without changing what the game received.
    mMainTask = TASK_NONE;
    const McTask& check = mTaskList[0];
    mIGame->BootupCheckDone(check.mCardStatus, check.mBootupResults);
  } else {
    mMainTask = TASK_NONE;
  }
}

void TaskManager::FoundEntry(const EntryInfo* entry) {
  // Only the start-up chain consumes the found entries itself; in any other listing they are
  // passed on to the game.
  if (mMainTask != TASK_BOOTUPCHECK) {
    mIGame->FoundEntry(entry);
    return;
  }
  McTask& load = mTaskList[2];
  for (u32 i = 0; i < load.mNumEntries && load.mLoadInfos != nullptr; ++i) {
    if (SameEntry(load.mLoadInfos[i].mEntryName, entry->mName)) load.mLoadInfos[i].mTryLoad = true;
  }
}

// Returns the bits to hide for this message and remembers it for the next one, so it must be
// called once per message. The start-up check hides 30 throughout, 29 and 32 when no file was
// found, and 31 from its second appearance. Elsewhere a repeat is hidden: 14 followed by 14 gives
// 0x2 the second time, which HandleTrc answers with option 2. Message 16 is also hidden straight
// after 33.
u32 TaskManager::FilterGuidelinesMessage(const Sarnmc::Message* message) {
  const u32 id = message->info.trc.mMsgId;
  u32 bits = 0;
  if (mMainTask == TASK_BOOTUPCHECK) {
    bits |= 0x1000;
    if (message->mCardStatus == Sarnmc::STATUS_FILE_NOT_FOUND) bits |= 0x8000;
    if (mWarningMsgShown) bits |= 0x2000;
    // Raised after the bit was worked out, so the first warning is still shown and later ones are
    // hidden.
    if (id == 31) mWarningMsgShown = true;
  } else {
    if (id == 14 && mLastMessageId == 14) bits |= 0x2;
    if ((id == 15 && mLastMessageId == 15) || (id == 17 && mLastMessageId == 17) ||
        (id == 16 && (mLastMessageId == 16 || mLastMessageId == 33)))
      bits |= 0x4;
  }
  mLastMessageId = id;
  return bits;
}

// --- MemcardInterfaceImpl ------------------------------------------------------

MemcardInterfaceImpl::MemcardInterfaceImpl(const Sarnmc::SystemInterface& system, IGameInterface* game,
                                           const GameInfo& gameInfo)
    : mISystem(system), mIGame(game), mGameInfo(gameInfo) {
  // Either of the two parts may end up null here. CreateInstance of the facade asks IsReady and
  // tears a half-made object down, which is why the destructor tests both pointers.
  void* memory = Sarnmc::AllocateMemSize("TaskManager", sizeof(TaskManager), alignof(TaskManager));
  if (memory != nullptr) mTaskManager = new (memory) TaskManager(this, game);
  mIMemcard = Sarnmc::Interface::CreateInstance(mISystem);
  if (IsReady()) SetActiveCard(REV_FLASHMEMORY_PORT);
}

MemcardInterfaceImpl::~MemcardInterfaceImpl() {
  if (mIMemcard != nullptr) mIMemcard->Release();
  _ReleaseInsufficientSpaceMessage();
  if (mTaskManager != nullptr) {
    // The object was built in place in library memory, so its destructor is called by hand before
    // the memory is given back.
    mTaskManager->~TaskManager();
    Sarnmc::FreeMemSize(mTaskManager, sizeof(TaskManager));
  }
}

// Folds the library's codes into the smaller set the game sees, such as three kinds of not found
// into STATUS_ENTRY_NOT_FOUND. The first three are cast, so both enums must keep the same numbers
// for them. Codes without a case become STATUS_UNKNOWN.
CardStatus MemcardInterfaceImpl::TranslateStatus(Sarnmc::CardStatus s) {
  switch (s) {
    case Sarnmc::STATUS_OK:
    case Sarnmc::STATUS_NO_CARD:
    case Sarnmc::STATUS_CARD_CHANGED:
      return static_cast<CardStatus>(static_cast<int>(s));
    case Sarnmc::STATUS_CARD_UNFORMATTED:
      return STATUS_CARD_UNFORMATTED;
    case Sarnmc::STATUS_CARD_DAMAGED:
      return STATUS_CARD_DAMAGED;
    case Sarnmc::STATUS_WRONG_DEVICE:
    case Sarnmc::STATUS_ACCESS_DENIED:
      return STATUS_WRONG_DEVICE;
    case Sarnmc::STATUS_INSUFFICIENT_SYS_BLOCK:
      return STATUS_INSUFFICIENT_SYS_BLOCK;
    case Sarnmc::STATUS_INSUFFICIENT_SYS_FILE:
      return STATUS_INSUFFICIENT_SYS_FILE;
    case Sarnmc::STATUS_INSUFFICIENT_HOME_BLOCK:
      return STATUS_INSUFFICIENT_HOME_BLOCK;
    case Sarnmc::STATUS_INSUFFICIENT_HOME_FILE:
      return STATUS_INSUFFICIENT_HOME_FILE;
    case Sarnmc::STATUS_FILE_NOT_FOUND:
    case Sarnmc::STATUS_ENTRY_NOT_FOUND:
    case Sarnmc::STATUS_DIRECTORY_NOT_FOUND:
      return STATUS_ENTRY_NOT_FOUND;
    case Sarnmc::STATUS_ENTRY_ALREADY_EXISTS:
    case Sarnmc::STATUS_FILE_NOT_OPENED:
    case Sarnmc::STATUS_DIRECTORY_NOT_EMPTY:
    case Sarnmc::STATUS_TOO_MANY_OPENED_FILES:
    case Sarnmc::STATUS_INACCESSIBLE_CARD:
    case Sarnmc::STATUS_FAILED:
      return STATUS_CARD_ERROR;
    case Sarnmc::STATUS_FILE_CORRUPTED:
    case Sarnmc::STATUS_RANGE_ERROR:
      return STATUS_ENTRY_CORRUPTED;
    case Sarnmc::STATUS_CANNOTMOUNT:
      return STATUS_CANNOTMOUNT;
    case Sarnmc::STATUS_FILE_DELETED:
      return STATUS_ENTRY_DELETED;
    case Sarnmc::STATUS_CARD_REMOVED:
      return STATUS_CARD_REMOVED;
    case Sarnmc::STATUS_EXIT_TO_CARD_MANAGER:
      return STATUS_EXIT_TO_CARD_MANAGER;
    default:
      return STATUS_UNKNOWN;
  }
}

TaskResult MemcardInterfaceImpl::TranslateResult(Sarnmc::TaskResult r) {
  // The cast needs both enums to number the results from RESULT_SUCCESS to RESULT_MENU_SCREEN
  // alike; anything outside that range becomes RESULT_UNKNOWN.
  return r >= Sarnmc::RESULT_SUCCESS && r <= Sarnmc::RESULT_MENU_SCREEN ? static_cast<TaskResult>(static_cast<int>(r))
                                                                       : RESULT_UNKNOWN;
}

// Ids other than the three listed fall back to device 0.
int MemcardInterfaceImpl::CardToDevice(int cardId) {
  switch (cardId) {
    case PORT2_SLOT1:
      return 1;
    case PORT3_SLOT1:
      return 2;
    case REV_FLASHMEMORY_PORT:
      return 3;
    default:
      return 0;
  }
}

CardId MemcardInterfaceImpl::DeviceToCard(int device) {
  // Devices 0, 1 and 2 give 1, 16 and 256, four bits apart; device 3 has its own id and must be
  // tested first.
  return device == 3 ? REV_FLASHMEMORY_PORT : static_cast<CardId>(1 << (4 * (device & 3)));
}

CardId MemcardInterfaceImpl::ActiveCard() const { return DeviceToCard(mActiveCard.slot); }

u32 MemcardInterfaceImpl::CalcSaveSize(const SaveInfo* saveInfo) const {
  if (saveInfo == nullptr) return 0;
  return static_cast<u32>(FileBlocks(ContentSize(saveInfo->mHeaderSize, saveInfo->mBodySize)));
}

void MemcardInterfaceImpl::SetActiveCard(CardId id) {
  mActiveCard.slot = static_cast<std::uint16_t>(CardToDevice(id));
  mActiveCard.systemData = 0;
  // The block size belongs to the device, so it is read again with each change. It is 0 without a
  // library, a value HandleFindEntries has to guard its division against.
  mBlockSize = mIMemcard != nullptr ? mIMemcard->GetBlockSize(mActiveCard) : 0;
}

// Keeps a bit out of one set when it enters the other, so no message is both hidden and forced.
// Any state other than hide or force clears the bit from both, which leaves the choice to the
// filter.
void MemcardInterfaceImpl::SetMessage(MessageState state, u32 mask) {
  if (state == MESSAGE_HIDE) {
    mHiddenMessages |= mask;
    mForceMessages &= ~mask;
  } else if (state == MESSAGE_FORCE) {
    mForceMessages |= mask;
    mHiddenMessages &= ~mask;
  } else {
    mHiddenMessages &= ~mask;
    mForceMessages &= ~mask;
  }
}

void MemcardInterfaceImpl::MessageDone(MessageChoices choice) {
  mUserChoice = choice;
  const bool option = choice >= CHOICE_OPTION1 && choice <= CHOICE_OPTION4;
  // The options are numbered from 1, so choice 3 becomes UMSG_OPTION1 + 2, the third answer. A
  // choice outside the four is sent as UMSG_NONE.
  mIMemcard->SendMessage(option ? static_cast<Sarnmc::UserMessage>(Sarnmc::UMSG_OPTION1 + (choice - 1))
                                : Sarnmc::UMSG_NONE,
                         0);
}

void MemcardInterfaceImpl::BootupCheck(const BootupCheckParams* params) {
  u32 blocks = 0, files = 0;
  const u32 types = params != nullptr && params->mSaveReqs != nullptr ? params->mNumSaveTypes : 0;
  for (u32 i = 0; i < types; ++i) {
    const SaveReq* req = params->mSaveReqs[i];
    if (req == nullptr || req->mSaveInfo == nullptr) continue;
    // Added in 64 bits: two sizes of 0x80000000 would wrap to 0 in 32 bits and the request would
    // be skipped as empty.
    if (std::uint64_t{req->mSaveInfo->mHeaderSize} + req->mSaveInfo->mBodySize == 0) continue;
    files += req->mNumSaves;
    blocks += req->mNumSaves * CalcSaveSize(req->mSaveInfo);
  }
  // A missing banner file will have to be created as well, so its file and its blocks are added to
  // what the saves need.
  if (NANDGetStatus(kBannerName, nullptr) == NAND_RESULT_NOEXISTS) {
    files += 1;
    const REVSaveBanner* banner = mGameInfo.mSaveBanner;
    int n = banner != nullptr && banner->mIconDataInfo != nullptr ? banner->mIconDataInfo->numIconFrames : 1;
    n = n < 1 ? 1 : n > 8 ? 8 : n;
    mNumOfIconFrames = static_cast<u32>(n);
    // Rounds the banner's size up to blocks of 16384 bytes, where 41119 is 24736 fixed bytes plus
    // 16383 for the rounding. One frame makes 29344 bytes and 2 blocks; eight make 61600 bytes and
    // 4 blocks.
    blocks += (4608 * mNumOfIconFrames + 41119) / 16384;
  }
  CopyCut(mEntryName, sizeof mEntryName,
          params != nullptr && params->mNumEntryNamePattern > 0 ? params->mEntryNamePattern[0] : nullptr, 12);
  if (params != nullptr && (params->mValidCardIds & REV_FLASHMEMORY_PORT) != 0) SetActiveCard(REV_FLASHMEMORY_PORT);
  mStartGameInfo = Sarnmc::StartGameInfo{};
  mStartGameInfo.fileInfo.fileName = "*";
  mStartGameInfo.fileInfo.gameTitle = mGameInfo.mGameTitle;
  mStartGameInfo.fileInfo.usingMultipleSaves = mGameInfo.mMultipleSaveTypesUsed;
  mStartGameInfo.totalBlocksNeeded = blocks;
  mStartGameInfo.totalFilesNeeded = files;
  mStartGameInfo.checkCardID = mActiveCard;
  mStartGameInfo.checkAllSlots = false;
  // HandleBootup raises this when a file matches the pattern, so a find from an earlier check or
  // listing must be wiped first.
  mEntryFound = false;
  // Update reads the library's messages only while a task is active, so without this the check
  // would never progress.
  mActiveTask = TASK_BOOTUPCHECK;
  // The game's own text, which names each save type, is built only when several types are in use;
  // otherwise HandleTrc shows the library's text.
  if (mGameInfo.mMultipleSaveTypesUsed && params != nullptr)
    _MakeInsufficientSpaceMessage(types, params->mSaveReqs, BOOTUP_CHECK_MESSAGE_TYPE, params->mDeleteScreen);
  mIMemcard->TrcStartGame(mStartGameInfo);
}

void MemcardInterfaceImpl::Save(const char* entryName, const char* header, const char* body, const SaveInfo* saveInfo) {
  CopyCut(mEntryName, sizeof mEntryName, entryName, 12);
  const std::uint64_t content = saveInfo != nullptr ? ContentSize(saveInfo->mHeaderSize, saveInfo->mBodySize) : 0;
  // The size travels as an int. The margin of one block keeps a size rounded up to whole blocks
  // within that range too. The refusal is completed at once, before a task is active, so the
  // manager can move on.
  if (saveInfo == nullptr || content > 0x7FFFFFFF - kFileBlockSize) {
    // No file of that size can be written.
    mTaskManager->CompleteTask(RESULT_FAILED, STATUS_CARD_ERROR, mEntryName);
    return;
  }
  // The parts are written later from these pointers, while their checksums are taken below. A
  // caller that changes a buffer before the save has ended would leave a file whose checksum does
  // not match its data.
  mSaveHeader = header;
  mSaveBody = body;
  mFileInfo = Sarnmc::FileInfo{};
  mFileInfo.fileName = mEntryName;
  mFileInfo.fileByteSize = static_cast<int>(content);
  mFileInfo.gameTitle = mGameInfo.mGameTitle;
  mFileInfo.filePermission = saveInfo->mREVInfo.mFilePermission;
  mFileInfo.fileTypeName = saveInfo->mTypeName;
  mFileInfo.fileContentName = saveInfo->mContentName;
  mFileInfo.deleteScreen = saveInfo->mREVInfo.mDeleteScreen;
  mFileInfo.usingMultipleSaves = mGameInfo.mMultipleSaveTypesUsed;
  Sarnmc::BlockCalculator* calculator = mIMemcard->GetBlockCalculator();
  // The calculator is emptied first, so that the result covers this file alone.
  calculator->Clear();
  calculator->SetFileInfo(mActiveCard, mFileInfo);
  const u32 blocks = calculator->GetResult();
  mBlockSize = mIMemcard->GetBlockSize(mActiveCard);
  mFileHeader.Init(saveInfo->mHeaderSize, saveInfo->mBodySize, blocks * mBlockSize,
                   SarnmcUtils::Crc32(header, header != nullptr ? saveInfo->mHeaderSize : 0),
                   SarnmcUtils::Crc32(body, body != nullptr ? saveInfo->mBodySize : 0));
  // Taken after Init has filled the fields and before Store turns them into bytes. In any other
  // order the bytes written would carry a signature that does not belong to them.
  mFileHeader.mFileHeaderSignature = mFileHeader.Signature();
  mFileHeader.Store(mFileHeaderBytes);
  mActiveTask = TASK_SAVE;
  mIMemcard->TrcSaveFile(mActiveCard, mFileInfo, Sarnmc::SAVETASK_SAVE, 0, 0);
}

void MemcardInterfaceImpl::Load(const LoadInfo& info) {
  mDataFormat = FORMAT_LAYER2;
  CopyCut(mEntryName, sizeof mEntryName, info.mEntryName, 12);
  mUserHeader = info.mHeader;
  mUserBody = info.mBody;
  // One given buffer is enough to skip LoadReady; the part whose pointer is null is then not read.
  // With neither given, the game is asked for buffers once the file header has told the sizes.
  mBuffersGiven = mUserHeader != nullptr || mUserBody != nullptr;
  // Must be reset: a cancel left over from an earlier load would make the integrity check fail
  // this one.
  mTaskStatus = TASK_CONTINUE;
  // Old header contents are wiped so that a read that fails early is not judged by the header of
  // the previous file.
  mFileHeader.Clear();
  std::memset(mFileHeaderBytes, 0, sizeof mFileHeaderBytes);
  mFileSize = 0;
  mFileInfo = Sarnmc::FileInfo{};
  mFileInfo.fileName = mEntryName;
  mFileInfo.gameTitle = mGameInfo.mGameTitle;
  mFileInfo.fileContentName = info.mContentName;
  mFileInfo.fileTypeName = info.mTypeName;
  mActiveTask = TASK_LOAD;
  // The load has two rounds. The first mounts the card, looks the file up for its size and
  // unmounts; HandleLoad then starts the second, TrcLoadFile, which opens and reads it.
  mIMemcard->Mount(mActiveCard);
}

void MemcardInterfaceImpl::FindEntries(const char* pattern) {
  mEntryInfo.Clear();
  mEntryFound = false;
  CopyCut(mEntryInfoName, sizeof mEntryInfoName, pattern, 36);
  mFileInfo = Sarnmc::FileInfo{};
  // The library is given the member buffer, not the caller's pattern, so the text stays in place
  // while the listing runs.
  mFileInfo.fileName = mEntryInfoName;
  mActiveTask = TASK_FINDENTRIES;
  mIMemcard->TrcListFiles(mActiveCard, mFileInfo);
}

MemcardTask MemcardInterfaceImpl::Update(u32 elapsedTime) {
  if (mActiveTask != TASK_NONE) {
    if (const Sarnmc::Message* m = mIMemcard->GetMessage(elapsedTime)) {
      // Copied, because the handlers call the library again while they are still reading the
      // message.
      const Sarnmc::Message message = *m;
      switch (mActiveTask) {
        case TASK_BOOTUPCHECK:
          HandleBootup(message);
          break;
        case TASK_SAVE:
          HandleSave(message);
          break;
        case TASK_LOAD:
          HandleLoad(message);
          break;
        case TASK_FINDENTRIES:
          HandleFindEntries(message);
          break;
        default:
          break;
      }
    }
  }
  // This is the task of the whole chain, not the step at work, so it stays on the start-up check
  // while that chain lists and loads.
  return mTaskManager->MainTask();
}

void MemcardInterfaceImpl::TakeDownMessage() {
  // Makes repeated calls harmless: the game's ClearMessage and the answer to the library go out
  // once per message shown.
  if (!mMessageShowing) return;
  mIGame->ClearMessage();
  mMessageShowing = false;
  mIMemcard->SendMessage(Sarnmc::UMSG_NONE, 0);
}

void MemcardInterfaceImpl::HandleTrc(const Sarnmc::Message& m) {
  const u32 id = m.info.trc.mMsgId;
  u32 hidden = mHiddenMessages | mTaskManager->FilterGuidelinesMessage(&m);
  // Forcing is applied last, so it wins over both the game's hidden bits and those of the filter.
  hidden &= ~mForceMessages;
  const MessageRule* rule = RuleOf(id);
  if (rule != nullptr && (hidden & rule->bit) != 0) {
    // A hidden message still needs its answer, as the library waits for one; the game is not told
    // about it.
    mIMemcard->SendMessage(rule->answer, 0);
    return;
  }
  const u16* text = m.info.trc.mMsg;
  // Only these two ids are replaced, and only if the text could be built; otherwise the library's
  // own text stands.
  if ((id == 56 || id == 63) && mInsufficientSpaceMsg != nullptr) text = mInsufficientSpaceMsg;
  mUserChoice = CHOICE_NONE;
  TakeDownMessage();
  // The array lives on this stack frame, so ShowMessage must copy the option pointers if it needs
  // them after it returns. Options past the fourth are dropped.
  const u16* options[4] = {};
  const u32 count = m.info.trc.mNumOptions < 4 ? m.info.trc.mNumOptions : 4;
  for (u32 i = 0; i < count; ++i) options[i] = m.info.trc.mOptions[i].mMsg;
  mIGame->ShowMessage(text, count, options);
  mMessageShowing = true;
}

void MemcardInterfaceImpl::HandleBootup(const Sarnmc::Message& m) {
  switch (m.mMsg) {
    case Sarnmc::LMSG_IS_IT_YOUR_FILE: {
      // mEntryName holds the game's pattern here, and the file's name is matched against it. The
      // library gets a yes or no for the file it asked about.
      const bool mine = m.info.fileInfo.fileName != nullptr && SarnmcUtils::Wildcard(m.info.fileInfo.fileName, mEntryName);
      if (mine) mEntryFound = true;
      mIMemcard->SendMessage(mine ? Sarnmc::UMSG_YES : Sarnmc::UMSG_NO, 0);
      return;
    }
    case Sarnmc::LMSG_TRC:
      mIsResettable = m.info.trc.mMsgId != 34;
      HandleTrc(m);
      return;
    case Sarnmc::LMSG_TRC_STARTGAME_DONE: {
      mIsResettable = true;
      _ReleaseInsufficientSpaceMessage();
      // Cleared before CompleteTask, which starts the next place only when no task is active. The
      // closing branches of the other handlers keep the same order.
      mActiveTask = TASK_NONE;
      BootupCheckResults results;
      results.mFirstGoodCard = DeviceToCard(m.info.cardInfo.cardID.slot);
      results.mEntryFound = mEntryFound;
      // The need is reported only when the check ended by leaving for the card manager; in the
      // other cases it is 0.
      results.mNumBlocksNeeded =
          m.mCardStatus == Sarnmc::STATUS_EXIT_TO_CARD_MANAGER ? mStartGameInfo.totalBlocksNeeded : 0;
      TakeDownMessage();
      // The results are a local, which is enough because CompleteTask copies them into place 0 at
      // once.
      mTaskManager->CompleteTask(RESULT_SUCCESS, TranslateStatus(m.mCardStatus), &results);
      return;
    }
    default:
      return;
  }
}

// Writes the file in up to three pieces, one write at a time, with mActiveSubtask telling which
// one has just ended: file header, user header, user body. A piece of size 0 or with a null
// pointer is skipped, so a save without a user header goes from the file header straight to the
// body.
void MemcardInterfaceImpl::HandleSave(const Sarnmc::Message& m) {
  switch (m.mMsg) {
    case Sarnmc::LMSG_OPEN_FILE_DONE:
      mFilehandle = m.info.openResult.fileHandle;
      return;
    case Sarnmc::LMSG_WRITE_READY:
      mActiveSubtask = SUBTASK_WRITE_FILE_HEADER;
      mIMemcard->Write(mFilehandle, mFileHeaderBytes, kFileHeaderSize);
      return;
    case Sarnmc::LMSG_WRITE_DONE: {
      // A failed write ends the writing; the flow reports it.
      const bool failed = m.mTaskResult != Sarnmc::RESULT_SUCCESS;
      if (!failed && mActiveSubtask == SUBTASK_WRITE_FILE_HEADER && mFileHeader.mUserHeaderSize != 0 &&
          mSaveHeader != nullptr) {
        mActiveSubtask = SUBTASK_WRITE_USER_HEADER;
        mIMemcard->Write(mFilehandle, mSaveHeader, mFileHeader.mUserHeaderSize);
        return;
      }
      // The test on the subtask keeps the body from being written a second time when its own write
      // has ended.
      if (!failed && mActiveSubtask != SUBTASK_WRITE_USER_BODY && mFileHeader.mUserBodySize != 0 &&
          mSaveBody != nullptr) {
        mActiveSubtask = SUBTASK_WRITE_USER_BODY;
        mIMemcard->Write(mFilehandle, mSaveBody, mFileHeader.mUserBodySize);
        return;
      }
      mActiveSubtask = SUBTASK_NONE;
      // Sent after a failure too, so that the library can finish its flow and deliver the closing
      // message.
      mIMemcard->SendMessage(Sarnmc::UMSG_WRITE_COMPLETE, 0);
      mFilehandle = 0;
      return;
    }
    case Sarnmc::LMSG_TRC: {
      const u32 id = m.info.trc.mMsgId;
      // No reset is allowed while 27 or 34 is up. Other messages take the old one down here
      // already, since HandleTrc returns before doing so when the new one is hidden.
      if (id == 27 || id == 34) {
        mIsResettable = false;
      } else {
        mIsResettable = true;
        TakeDownMessage();
      }
      HandleTrc(m);
      return;
    }
    case Sarnmc::LMSG_TRC_SAVEFILE_DONE:
    case Sarnmc::LMSG_TRC_SAVECHECK_DONE:
      TakeDownMessage();
      _ReleaseInsufficientSpaceMessage();
      mIsResettable = true;
      mActiveTask = TASK_NONE;
      // The name handed on is this object's own buffer, which the next request overwrites. A game
      // callback that starts a new request should copy the name first if it still needs it.
      mTaskManager->CompleteTask(TranslateResult(m.mTaskResult), TranslateStatus(m.mCardStatus), mEntryName);
      return;
    default:
      return;
  }
}

// Both a complete read and one given up end here. The integrity check and the library's closing
// result decide afterwards whether the load counts as good.
void MemcardInterfaceImpl::EndReading() {
  mActiveSubtask = SUBTASK_NONE;
  mIMemcard->SendMessage(Sarnmc::UMSG_READ_COMPLETE, 0);
  mFilehandle = 0;
}

void MemcardInterfaceImpl::HandleLoad(const Sarnmc::Message& m) {
  // Both sizes are taken on entry, before a file header that has just arrived is decoded. The
  // branch that decodes it must therefore read the fields of mFileHeader and not these copies.
  const u32 headerSize = mFileHeader.mUserHeaderSize;
  const u32 bodySize = mFileHeader.mUserBodySize;
  switch (m.mMsg) {
    case Sarnmc::LMSG_MOUNT_DONE:
      if (m.mTaskResult != Sarnmc::RESULT_SUCCESS) {
        // The card is unmounted even so, because the message that follows is what starts
        // TrcLoadFile, and that flow deals with the error.
        mFileSize = 0;
        mIMemcard->Unmount(mActiveCard);
      } else {
        mIMemcard->FindFile(mActiveCard, mEntryName);
      }
      return;
    case Sarnmc::LMSG_FILE_INFO:
      mFileSize = m.info.fileInfo.fileSize > 0 ? static_cast<u32>(m.info.fileInfo.fileSize) : 0;
      return;
    case Sarnmc::LMSG_FIND_FILE_DONE:
      mIMemcard->Unmount(mActiveCard);
      return;
    case Sarnmc::LMSG_UNMOUNT_DONE:
      mIMemcard->TrcLoadFile(mActiveCard, mFileInfo);
      return;
    case Sarnmc::LMSG_OPEN_FILE_DONE:
      mFilehandle = m.info.openResult.fileHandle;
      return;
    case Sarnmc::LMSG_READ_READY:
      // Only the file header can be read at first, since the sizes of the two user parts are
      // stored in it.
      mActiveSubtask = SUBTASK_READ_FILE_HEADER;
      mIMemcard->Read(mFilehandle, mFileHeaderBytes, kFileHeaderSize);
      return;
    case Sarnmc::LMSG_READ_DONE:
      if (m.mTaskResult != Sarnmc::RESULT_SUCCESS) return EndReading();
      if (mActiveSubtask == SUBTASK_READ_FILE_HEADER) {
        mFileHeader.Load(mFileHeaderBytes);
        if (!FileHeaderValid()) return EndReading();
        if (!mBuffersGiven) {
          mTaskStatus = mIGame->LoadReady(mEntryName, mFileHeader.mUserHeaderSize, mFileHeader.mUserBodySize,
                                          mUserHeader, mUserBody);
          // A cancelled load is ended like a finished one; mTaskStatus makes the integrity check
          // answer that the data is corrupt.
          if (mTaskStatus == TASK_CANCEL) return EndReading();
        }
        if (mFileHeader.mUserHeaderSize != 0 && mUserHeader != nullptr) {
          mActiveSubtask = SUBTASK_READ_USER_HEADER;
          mIMemcard->Read(mFilehandle, mUserHeader, mFileHeader.mUserHeaderSize);
        } else if (mFileHeader.mUserBodySize != 0 && mUserBody != nullptr) {
          // The body is wanted but the user header is not, so the file position is moved past it.
          // With a user header of 64 bytes the seek goes 64 forward from the end of the file
          // header, and the body is read once the seek is done.
          mActiveSubtask = SUBTASK_READ_USER_BODY;
          mIMemcard->Seek(mFilehandle, static_cast<std::int32_t>(mFileHeader.mUserHeaderSize), Sarnmc::SF_CUR);
        } else {
          EndReading();
        }
        return;
      }
      // The body follows the user header in the file, so it can be read on without a seek.
      if (mActiveSubtask == SUBTASK_READ_USER_HEADER && bodySize != 0 && mUserBody != nullptr) {
        mActiveSubtask = SUBTASK_READ_USER_BODY;
        mIMemcard->Read(mFilehandle, mUserBody, bodySize);
        return;
      }
      EndReading();
      return;
    case Sarnmc::LMSG_SEEK_DONE:
      if (m.mTaskResult != Sarnmc::RESULT_SUCCESS) return EndReading();
      mIMemcard->Read(mFilehandle, mUserBody, bodySize);
      return;
    case Sarnmc::LMSG_CHECK_DATA_INTEGRITY: {
      // The header is tested again, as a failed or cancelled read ends up here too. A part without
      // a buffer was never read, so its checksum is left out.
      bool ok = mTaskStatus != TASK_CANCEL && FileHeaderValid();
      if (ok && mUserHeader != nullptr)
        ok = SarnmcUtils::Crc32(mUserHeader, headerSize) == mFileHeader.mUserHeaderSignature;
      if (ok && mUserBody != nullptr) ok = SarnmcUtils::Crc32(mUserBody, bodySize) == mFileHeader.mUserBodySignature;
      mIMemcard->SendMessage(ok ? Sarnmc::UMSG_DATA_OK : Sarnmc::UMSG_DATA_CORRUPT, 0);
      return;
    }
    case Sarnmc::LMSG_TRC: {
      const u32 id = m.info.trc.mMsgId;
      mIsResettable = id != 37 && id != 34;
      HandleTrc(m);
      return;
    }
    case Sarnmc::LMSG_TRC_LOADFILE_DONE:
      mIsResettable = true;
      mActiveTask = TASK_NONE;
      TakeDownMessage();
      mTaskManager->CompleteTask(TranslateResult(m.mTaskResult), TranslateStatus(m.mCardStatus), mEntryName);
      return;
    default:
      return;
  }
}

void MemcardInterfaceImpl::HandleFindEntries(const Sarnmc::Message& m) {
  switch (m.mMsg) {
    case Sarnmc::LMSG_FILE_INFO: {
      const char* name = m.info.fileInfo.fileName;
      // Files that do not match the pattern are passed over and do not count as found.
      if (name == nullptr || !SarnmcUtils::Wildcard(name, mEntryInfoName)) return;
      mEntryFound = true;
      CopyCut(mFoundName, sizeof mFoundName, name, 36);
      const int length = m.info.fileInfo.fileSize;
      // The name points at a member buffer that the next file found overwrites, so it holds good
      // only during the FoundEntry call.
      mEntryInfo.mName = mFoundName;
      mEntryInfo.mEntryBlocks = mBlockSize != 0 ? ((static_cast<u32>(length > 0 ? length : 0) / mBlockSize) + 7) / 8 : 0;
      // Worked out in signed 64 bits: a file shorter than its headers gives a negative number and
      // counts as 0, where unsigned arithmetic would wrap to a huge size.
      const std::int64_t data = std::int64_t{length} - m.info.fileInfo.userDataOffset - kFileHeaderSize;
      mEntryInfo.mUserDataSize = data > 0 ? static_cast<u32>(data) : 0;
      mEntryInfo.mStatus = length > 0 ? STATUS_OK : STATUS_ENTRY_CORRUPTED;
      mTaskManager->FoundEntry(&mEntryInfo);
      return;
    }
    case Sarnmc::LMSG_TRC:
      mIsResettable = m.info.trc.mMsgId != 34;
      HandleTrc(m);
      return;
    case Sarnmc::LMSG_TRC_LISTFILES_DONE: {
      mIsResettable = true;
      mActiveTask = TASK_NONE;
      TakeDownMessage();
      CardStatus status = TranslateStatus(m.mCardStatus);
      // A listing that went well but matched no file is turned into STATUS_ENTRY_NOT_FOUND; a
      // failed one keeps the library's status.
      if (m.mTaskResult == Sarnmc::RESULT_SUCCESS) status = mEntryFound ? STATUS_OK : STATUS_ENTRY_NOT_FOUND;
      mTaskManager->CompleteTask(TranslateResult(m.mTaskResult), status, nullptr);
      return;
    }
    default:
      return;
  }
}

void MemcardInterfaceImpl::_MakeInsufficientSpaceMessage(u32 nSaveReqs, const SaveReq* const* saveReqs,
                                                         InsufficientSpaceMessageType type, const u16* deleteScreen) {
  _ReleaseInsufficientSpaceMessage();
  constexpr int kUnits = Sarnmc::Locale::kBufferUnits;
  mInsufficientSpaceMsg = static_cast<u16*>(Sarnmc::AllocateMemSize("InsufficientSpaceMessage", kUnits * 2, 4));
  // Without memory the pointer stays null, and HandleTrc falls back to the library's text.
  if (mInsufficientSpaceMsg == nullptr) return;
  std::memset(mInsufficientSpaceMsg, 0, kUnits * 2);
  u32 files = 0, blocks = 0;
  for (u32 i = 0; i < nSaveReqs && saveReqs != nullptr; ++i) {
    if (saveReqs[i] == nullptr) continue;
    files += saveReqs[i]->mNumSaves;
    blocks += saveReqs[i]->mNumSaves * CalcSaveSize(saveReqs[i]->mSaveInfo);
  }
  u32 answer = 0;
  bool homeShort = false, systemShort = false;
  if (NANDCheck(blocks, files, &answer) == NAND_RESULT_OK) {
    homeShort = (answer & (NAND_CHECK_HOME_NO_SPACE | NAND_CHECK_HOME_NO_INODE)) != 0;
    systemShort = (answer & (NAND_CHECK_SYS_NO_SPACE | NAND_CHECK_SYS_NO_INODE)) != 0;
  } else {
    // When the space check itself fails, the home directory is taken to be the one short of space.
    homeShort = true;
  }
  int n = 0;
  const auto append = [&](const u16* text) {
    // Stops one unit before the end of the zeroed buffer, so the text stays terminated; what does
    // not fit is cut off.
    for (int i = 0; text != nullptr && text[i] != 0 && n < kUnits - 1; ++i) mInsufficientSpaceMsg[n++] = text[i];
  };
  const u16 lineFeed[2] = {0x000A, 0};
  // If both areas are short, the system text wins for the heading, while the lines below follow
  // homeShort.
  append(Sarnmc::Locale::GetString(systemShort ? 56 : 63));
  append(lineFeed);
  append(lineFeed);
  for (u32 i = 0; i < nSaveReqs && saveReqs != nullptr; ++i) {
    const SaveReq* req = saveReqs[i];
    if (req == nullptr || req->mSaveInfo == nullptr ||
        std::uint64_t{req->mSaveInfo->mHeaderSize} + req->mSaveInfo->mBodySize == 0)
      continue;
    // The blocks are shown in groups of eight, rounded up: two saves of 5 blocks make 10, and (10
    // + 7) / 8 shows 2.
    const int display = static_cast<int>((req->mNumSaves * CalcSaveSize(req->mSaveInfo) + 7) / 8);
    if (homeShort) {
      // The letters give the types of the arguments in order, one text and two numbers here, so
      // both lists must be changed together.
      append(Sarnmc::Locale::GetString(20, "sdd", req->mSaveInfo->mTypeName, static_cast<int>(req->mNumSaves), display));
    } else {
      append(Sarnmc::Locale::GetString(64, "sd", req->mSaveInfo->mTypeName, display));
    }
    append(lineFeed);
  }
  if (type == BOOTUP_CHECK_MESSAGE_TYPE) {
    append(lineFeed);
    append(systemShort ? Sarnmc::Locale::GetString(21) : Sarnmc::Locale::GetString(60, "s", deleteScreen));
  }
}

void MemcardInterfaceImpl::_ReleaseInsufficientSpaceMessage() {
  if (mInsufficientSpaceMsg == nullptr) return;
  // Must name the same size as the allocation in _MakeInsufficientSpaceMessage. Clearing the
  // pointer lets this be called again from the closing messages and the destructor.
  Sarnmc::FreeMemSize(mInsufficientSpaceMsg, Sarnmc::Locale::kBufferUnits * 2);
  mInsufficientSpaceMsg = nullptr;
}

void MemcardInterfaceImpl::SaveBanners() {
  const REVSaveBanner* source = mGameInfo.mSaveBanner;
  if (source == nullptr) return;
  char home[NAND_MAX_PATH];
  // The banner is addressed by a bare file name, so the home directory has to be the current one
  // before it is looked up, deleted or created.
  if (NANDGetHomeDir(home) != NAND_RESULT_OK || NANDChangeDir(home) != NAND_RESULT_OK) return;
  const s32 status = NANDGetStatus(kBannerName, nullptr);
  // Leaves before an existing banner is deleted when the file system reports a fatal error.
  if (status == NAND_RESULT_FATAL_ERROR) return;
  if (status != NAND_RESULT_NOEXISTS) NANDDelete(kBannerName);
  // The record lives on the stack: at 61600 bytes it is twice the size of
  // the library's own heap, where it would never fit.
  alignas(32) NANDBanner banner;
  std::memset(&banner, 0, sizeof(NANDBanner));
  const Sarnmc::REVIconDataInfo* icons = source->mIconDataInfo;
  const bool backAndForth = icons != nullptr && icons->animationLoop == Sarnmc::REVIL_BACK_AND_FORTH;
  NANDInitBanner(&banner, backAndForth ? 0x10 : 0, source->mComment1, source->mComment2);
  if (source->mBannerDataInfo != nullptr && source->mBannerDataInfo->imageData != nullptr)
    std::memcpy(banner.bannerTexture, source->mBannerDataInfo->imageData, NAND_BANNER_TEXTURE_SIZE);
  int n = icons != nullptr ? icons->numIconFrames : 1;
  // At most eight frames fit, as the speeds below take two bits each in a 16-bit field. Without
  // icon data one frame of zeroes is written.
  n = n < 1 ? 1 : n > 8 ? 8 : n;
  std::uint32_t speed = 0;
  for (int i = 0; i < n; ++i) {
    if (icons != nullptr && icons->imageData[i] != nullptr)
      std::memcpy(banner.iconTexture[i], icons->imageData[i], NAND_BANNER_ICON_SIZE);
    const Sarnmc::REVAnimationPause pause = icons != nullptr ? icons->animationPause[i] : Sarnmc::REVIS_NONE;
    const std::uint32_t bits = pause == Sarnmc::REVIS_12FRAMES ? 1 : pause == Sarnmc::REVIS_4FRAMES ? 3 : 2;
    // Frame i takes bits 2i and 2i + 1. Three frames with pauses of 12, 4 and 12 give 1, 3 and 1,
    // so 1 + 12 + 16 = 29; a frame without either pause gets 2.
    speed |= bits << (2 * i);
  }
  // Frames past the last stay 0: the end of the animation.
  KZ::Endian::big_put(banner.iconSpeed, speed & 0xFFFF, 2);
  mNumOfIconFrames = static_cast<u32>(n);
  if (NANDCreate(kBannerName, 0x34, 0) == NAND_RESULT_OK) {
    NANDFileInfo file;
    if (NANDOpen(kBannerName, &file, NAND_ACCESS_WRITE) == NAND_RESULT_OK) {
      // Writes just the part that the frames in use take up, not the whole record.
      NANDWrite(&file, &banner, NANDBannerSize(mNumOfIconFrames));
      NANDClose(&file);
    }
  }
}

// --- MemcardInterface -------------------------------------------------------------

MemcardInterface* MemcardInterface::CreateInstance(Sarnmc::SystemInterface* system, IGameInterface* game,
                                                   GameInfo* gameInfo) {
  // With a null system this is a plain lookup, which returns null when no instance exists.
  if (system == nullptr) return gInstance;
  // Must come before the allocations below, which draw on this allocator.
  Sarnmc::SetMemAllocator(system->mAllocator);
  if (gInstance != nullptr) return gInstance;
  if (system->mAllocator == nullptr || game == nullptr || gameInfo == nullptr) return nullptr;
  void* facade = Sarnmc::AllocateMemSize("MemcardInterface", sizeof(MemcardInterface), alignof(MemcardInterface));
  void* impl = Sarnmc::AllocateMemSize("MemcardInterfaceImpl", sizeof(MemcardInterfaceImpl),
                                       alignof(MemcardInterfaceImpl));
  // Both blocks are obtained before anything is built, so running out of memory leaves no object
  // to take apart.
  if (facade == nullptr || impl == nullptr) {
    Sarnmc::FreeMemSize(facade, sizeof(MemcardInterface));
    Sarnmc::FreeMemSize(impl, sizeof(MemcardInterfaceImpl));
    return nullptr;
  }
  auto* made = new (facade) MemcardInterface;
  made->mImpl = new (impl) MemcardInterfaceImpl(*system, game, *gameInfo);
  // Set before the readiness test, because DestroyInstance finds the object through gInstance and
  // would do nothing if it were still null.
  gInstance = made;
  if (!made->mImpl->IsReady()) {
    DestroyInstance();
    return nullptr;
  }
  return made;
}

void MemcardInterface::DestroyInstance() {
  if (gInstance == nullptr) return;
  MemcardInterface* instance = gInstance;
  // Cleared first, so that a lookup during the teardown gets null and not an object half
  // destroyed.
  gInstance = nullptr;
  instance->mImpl->~MemcardInterfaceImpl();
  Sarnmc::FreeMemSize(instance->mImpl, sizeof(MemcardInterfaceImpl));
  instance->~MemcardInterface();
  Sarnmc::FreeMemSize(instance, sizeof(MemcardInterface));
}

void MemcardInterface::BootupCheck(const BootupCheckParams* params, u32 nEntries, const char** entryNames,
                                   const u16* content) {
  mImpl->GetTaskManager()->BootupCheck(params, nEntries, entryNames, content);
}
void MemcardInterface::Save(const char* entryName, const char* header, const char* body, const SaveInfo* saveInfo,
                            const TitleInfo* titleInfo) {
  // The finished callback can arrive within this very call when the request is refused at once,
  // for instance for a data format other than FORMAT_LAYER2.
  mImpl->GetTaskManager()->Save(entryName, header, body, saveInfo, titleInfo);
}
void MemcardInterface::Load(const char* entryName, char* header, char* body, const u16* contentName,
                            const TitleInfo* titleInfo, const u16* typeName) {
  // The last two arguments change places on the way: the facade takes titleInfo before typeName,
  // the task manager after it.
  mImpl->GetTaskManager()->Load(entryName, header, body, contentName, typeName, titleInfo);
}
void MemcardInterface::MessageDone(MessageChoices choice) { mImpl->MessageDone(choice); }
void MemcardInterface::SetActiveCard(CardId id) { mImpl->SetActiveCard(id); }
void MemcardInterface::SetMessage(MessageState state, u32 mask) { mImpl->SetMessage(state, mask); }
// Has to be called regularly while a request runs, since the library's messages are taken nowhere
// else.
MemcardTask MemcardInterface::Update(u32 elapsedTime) { return mImpl->Update(elapsedTime); }
bool MemcardInterface::IsResettable() { return mImpl->IsResettable(); }
MemcardTask MemcardInterface::GetCurrentTask() { return mImpl->GetCurrentTask(); }
void MemcardInterface::SaveBanners() { mImpl->SaveBanners(); }

}  // namespace SarnmcIface
