/*
 * Holds the records that a save flow passes between the game, the worker thread and the storage
 * driver, in two namespaces that use some of the same names for different types. Requests and
 * descriptions go in as plain structs, and outcomes return as a Message or as result structs with
 * status codes. Pointers in these structs are borrowed: copying or clearing a struct neither
 * duplicates nor frees what they point to, so that data must outlive its use.
 */
#pragma once
// The save library's public types (namespace SarnmcIface, what the game
// fills in and receives) and the back end's records (namespace Sarnmc): the
// message that travels from the worker thread to the game thread, the file
// information of a flow and the statuses on either side.
#include <cstdint>

#include "platform/allocator/allocator.h"
#include "savedata/sarnmc.h"

namespace Sarnmc {

using u16 = std::uint16_t;
using u32 = std::uint32_t;

// mGetStrCallback has the same signature as Locale::GetStrCallback, so it can be passed to
// SetLocaleGetStrCallback unchanged.
struct SystemInterface {
  KZ::Allocator::IAllocator* mAllocator = nullptr;
  IThread* mThread = nullptr;
  IMutex* mMutex = nullptr;
  const u16* (*mGetStrCallback)(int id) = nullptr;
};

// Numbered exactly like SarnmcIface::TaskResult; keep the two in step, or a conversion by number
// would change the meaning.
enum TaskResult : int {
  RESULT_SUCCESS = 0,
  RESULT_FAILED = 1,
  RESULT_CANCELLED = 2,
  RESULT_RETRY = 3,
  RESULT_MENU_SCREEN = 4,
  RESULT_UNKNOWN = 5,
};

// The back end's statuses.
enum CardStatus : int {
  // The numbers differ from SarnmcIface::CardStatus, so convert by name and not by cast: 3 is an
  // unformatted card here but a removed card there.
  STATUS_OK = 0,
  STATUS_NO_CARD = 1,
  STATUS_CARD_CHANGED = 2,
  STATUS_CARD_UNFORMATTED = 3,
  STATUS_CARD_DAMAGED = 4,
  STATUS_WRONG_DEVICE = 5,
  STATUS_CARD_FULL = 6,
  STATUS_ACCESS_DENIED = 7,
  STATUS_INSUFFICIENT_SYS_BLOCK = 8,
  STATUS_INSUFFICIENT_SYS_FILE = 9,
  STATUS_INSUFFICIENT_HOME_BLOCK = 10,
  STATUS_INSUFFICIENT_HOME_FILE = 11,
  STATUS_FILE_NOT_FOUND = 12,
  STATUS_ENTRY_NOT_FOUND = 13,
  STATUS_ENTRY_ALREADY_EXISTS = 14,
  STATUS_FILE_NOT_OPENED = 15,
  STATUS_FILE_CORRUPTED = 16,
  STATUS_DIRECTORY_NOT_FOUND = 17,
  STATUS_DIRECTORY_NOT_EMPTY = 18,
  STATUS_TOO_MANY_OPENED_FILES = 19,
  STATUS_CANNOTMOUNT = 20,
  STATUS_FILE_DELETED = 21,
  STATUS_RANGE_ERROR = 22,
  STATUS_CARD_REMOVED = 23,
  STATUS_INACCESSIBLE_CARD = 24,
  STATUS_EXIT_TO_CARD_MANAGER = 25,
  STATUS_FAILED = 26,
  STATUS_UNKNOWN = -1,
};

enum LibMessage : int {
  LMSG_NONE = 0,
  LMSG_TRC_STARTGAME_DONE = 1,
  LMSG_TRC_CARDEXISTS_DONE = 2,
  LMSG_TRC_GETCARDINFO_DONE = 3,
  LMSG_TRC_LOADFILE_DONE = 4,
  LMSG_TRC_SAVECHECK_DONE = 5,
  LMSG_TRC_SAVEFILE_DONE = 6,
  LMSG_TRC_DELETEFILE_DONE = 7,
  LMSG_TRC_LISTFILES_DONE = 8,
  LMSG_TRC_LIST_DONE = 9,
  LMSG_CARD_EXISTS_DONE = 10,
  LMSG_CARD_INFO_DONE = 11,
  LMSG_CREATE_DIRECTORY_DONE = 12,
  LMSG_DELETE_DIRECTORY_DONE = 13,
  LMSG_FIND_FILE_DONE = 14,
  LMSG_OPEN_FILE_DONE = 15,
  LMSG_CLOSE_FILE_DONE = 16,
  LMSG_DELETE_FILE_DONE = 17,
  LMSG_SET_ATTRIBUTE_DONE = 18,
  LMSG_SEEK_DONE = 19,
  LMSG_READ_DONE = 20,
  LMSG_WRITE_DONE = 21,
  LMSG_FLUSH_DONE = 22,
  LMSG_MOUNT_DONE = 23,
  LMSG_UNMOUNT_DONE = 24,
  LMSG_IS_IT_YOUR_DIRECTORY = 25,
  LMSG_IS_IT_YOUR_FILE = 26,
  LMSG_TRC = 27,
  LMSG_FILE_INFO = 28,
  LMSG_READ_READY = 29,
  LMSG_WRITE_READY = 30,
  LMSG_CHECK_DATA_INTEGRITY = 31,
  LMSG_FORMAT_DONE = 32,
  LMSG_TASK_UNKNOWN = 33,
};

enum UserMessage : int {
  UMSG_NONE = 0,
  UMSG_WRITE_COMPLETE = 1,
  UMSG_READ_COMPLETE = 2,
  UMSG_YES = 3,
  UMSG_NO = 4,
  UMSG_OK = 5,
  UMSG_DATA_OK = 6,
  UMSG_DATA_CORRUPT = 7,
  UMSG_EXPIRE_DELAY = 8,
  UMSG_SHOW_CARD_CHECKING_MSG = 9,
  // The four options are consecutive, so CHOICE_OPTION1 to CHOICE_OPTION4 of MessageChoices
  // correspond to them with 9 added: choice 3 becomes 12.
  UMSG_OPTION1 = 10,
  UMSG_OPTION2 = 11,
  UMSG_OPTION3 = 12,
  UMSG_OPTION4 = 13,
  // Counts the values before it, 0 to 13; a new message goes above it.
  UMSG_TOTAL = 14,
};

enum SeekFrom : int { SF_SET = 0, SF_CUR = 1, SF_END = 2 };
enum SaveTaskType : int { SAVETASK_CHECK = 0, SAVETASK_SAVE = 1 };

// slot 3 is the internal flash memory.
struct CardID {
  std::uint16_t slot = 0;
  std::uint16_t systemData = 0;
};
inline constexpr std::uint16_t kFlashMemorySlot = 3;

// REVFilePermission
enum REVFilePermission : int { REV_PERMISSION_OWNER = 0, REV_PERMISSION_GROUP = 1, REV_PERMISSION_ALL = 2 };

struct FileInfo {
  const char* fileName = nullptr;
  // Excludes the driver's 8-byte header, which GetFileBlocks takes into account when it counts
  // sectors.
  int fileByteSize = 0;  // bytes of the file's content
  const u16* gameTitle = nullptr;
  REVFilePermission filePermission = REV_PERMISSION_OWNER;
  const u16* fileTypeName = nullptr;
  const u16* fileContentName = nullptr;
  bool usingMultipleSaves = false;
  const u16* deleteScreen = nullptr;
};

struct StartGameInfo {
  FileInfo fileInfo;
  u32 totalBlocksNeeded = 0;
  CardID checkCardID;
  bool checkAllSlots = false;
  u32 totalFilesNeeded = 0;
};

// The record the worker hands to the game thread. Texts point into the text
// formatter's buffers (valid until four more texts are made).
struct Message {
  // A plain struct and not a union, so the parts have separate storage and filling one leaves the
  // others as they were.
  struct DetailInfo {
    struct Trc {
      u32 mMsgId = 0;
      const u16* mMsg = nullptr;
      u32 mNumOptions = 0;
      struct Option {
        u32 mMsgId = 0;
        const u16* mMsg = nullptr;
      } mOptions[4];
    } trc;
    struct {
      CardID cardID;
      int freeSpace = 0;
      int freeFiles = 0;
    } cardInfo;
    struct {
      const char* fileName = nullptr;
      int fileSize = 0;
      u32 userDataOffset = 0;
      const u16* deleteScreen = nullptr;
    } fileInfo;
    struct {
      int fileHandle = 0;
      const char* fileName = nullptr;
    } openResult;
    struct {
      u32 bytesRead = 0;
    } readResult;
    struct {
      u32 bytesWritten = 0;
    } writeResult;
    struct {
      u32 filePosition = 0;
    } seekResult;
  };

  LibMessage mMsg = LMSG_NONE;
  // Unknown rather than 0, because 0 means success in this enum and in CardStatus, and an unfilled
  // record must not read as a success.
  TaskResult mTaskResult = RESULT_UNKNOWN;
  CardStatus mCardStatus = STATUS_UNKNOWN;
  DetailInfo info;

  // Assigning a fresh Message restores the defaults, nested details included, so no text or handle
  // of an earlier message stays behind.
  void Clear() { *this = Message{}; }
  // Changes only the three leading fields and keeps info. When a record is reused, Clear comes
  // first: without it old details travel with the new message, and after Set it would erase the
  // result.
  void Set(LibMessage msg, TaskResult result, CardStatus status) {
    mMsg = msg;
    mTaskResult = result;
    mCardStatus = status;
  }
};

}  // namespace Sarnmc

namespace SarnmcIface {

using u16 = std::uint16_t;
using u32 = std::uint32_t;

enum TaskResult : int {
  RESULT_SUCCESS = 0,
  RESULT_FAILED = 1,
  RESULT_CANCELLED = 2,
  RESULT_RETRY = 3,
  RESULT_MENU_SCREEN = 4,
  RESULT_UNKNOWN = 5,
};

// Each task is a separate bit, so several fit in one mask; a new one takes the next power of two,
// 512.
enum MemcardTask : int {
  TASK_NONE = 0,
  TASK_CHECKCARD = 1,
  TASK_BOOTUPCHECK = 2,
  TASK_SAVECHECK = 4,
  TASK_SAVE = 8,
  TASK_LOAD = 16,
  TASK_DELETE = 32,
  TASK_FINDENTRIES = 64,
  TASK_SETAUTOSAVE = 128,
  TASK_MONITOR = 256,
};

enum MessageChoices : int {
  CHOICE_NONE = 0,
  CHOICE_OPTION1 = 1,
  CHOICE_OPTION2 = 2,
  CHOICE_OPTION3 = 3,
  CHOICE_OPTION4 = 4,
};
enum MessageState : int { MESSAGE_DEFAULT = 0, MESSAGE_HIDE = 1, MESSAGE_FORCE = 2 };
enum TaskStatus : int { TASK_CONTINUE = 0, TASK_CANCEL = 1 };
enum DataStatus : int { DATA_OK = 0, DATA_CORRUPT = 1 };
enum AutosaveState : int { AUTOSAVE_DISABLE = 0, AUTOSAVE_ENABLE = 1 };
enum MonitorState : int { MONITOR_OFF = 0, MONITOR_ON = 1, MONITOR_ON_USER_CANCELLED = 2 };

// Back-end statuses such as STATUS_FILE_CORRUPTED have no member of the same name here, so a
// conversion must choose a counterpart for them.
enum CardStatus : int {
  STATUS_OK = 0,
  STATUS_NO_CARD = 1,
  STATUS_CARD_CHANGED = 2,
  STATUS_CARD_REMOVED = 3,
  STATUS_CARD_UNFORMATTED = 4,
  STATUS_CARD_DAMAGED = 5,
  STATUS_WRONG_DEVICE = 6,
  STATUS_CARD_ERROR = 7,
  STATUS_ENTRY_CORRUPTED = 8,
  STATUS_ENTRY_NOT_FOUND = 9,
  STATUS_ENTRY_DELETED = 10,
  STATUS_INSUFFICIENT_SYS_BLOCK = 11,
  STATUS_INSUFFICIENT_SYS_FILE = 12,
  STATUS_INSUFFICIENT_HOME_BLOCK = 13,
  STATUS_INSUFFICIENT_HOME_FILE = 14,
  STATUS_CANNOTMOUNT = 15,
  STATUS_RETRY_BOOT_FLOW = 16,
  STATUS_EXIT_TO_CARD_MANAGER = 17,
  STATUS_UNKNOWN = -1,
};

// Single bits four positions apart: card n, counted from 0, is 1 << 4n, so the back end's slot 3
// corresponds to 1 << 12 = 4096, the flash memory.
enum CardId : int {
  PORT1_SLOT1 = 1,
  PORT1_DEFAULT = 1,
  PORT2_SLOT1 = 16,
  PORT3_SLOT1 = 256,
  REV_FLASHMEMORY_PORT = 4096,
  MAX_CARDID = 65536,
  // Negative, hence all bits set; compare with it before using a CardId as a mask, or it would
  // match each card.
  CARD_UNKNOWN = -1,
};

enum TitleType : int { TITLE_DEFAULT = 0, TITLE_ALTERNATE = 1 };
enum NameType : int { NAME_ENTRY = 0, NAME_PATH = 1 };
enum DataFormat : int { FORMAT_LAYER2 = 0 };

struct REVSaveInfo {
  Sarnmc::REVFilePermission mFilePermission = Sarnmc::REV_PERMISSION_OWNER;
  const u16* mDeleteScreen = nullptr;
};

struct SaveInfo {
  REVSaveInfo mREVInfo;
  u32 mHeaderSize = 0;
  u32 mBodySize = 0;
  const u16* mTypeName = nullptr;
  const u16* mContentName = nullptr;
  void Clear() { *this = SaveInfo{}; }
};

struct SaveReq {
  u32 mNumSaves = 0;
  const SaveInfo* mSaveInfo = nullptr;
};

struct TitleInfo {
  TitleType mTitleType = TITLE_DEFAULT;
  u32 mTitleId = 0;
  NameType mNameType = NAME_ENTRY;
  DataFormat mDataFormat = FORMAT_LAYER2;
  void Init(TitleType type, u32 id, NameType nameType, DataFormat format) {
    mTitleType = type;
    mTitleId = id;
    mNameType = nameType;
    mDataFormat = format;
  }
  void Clear() { *this = TitleInfo{}; }
};

struct BootupCheckParams {
  // Room for 16 patterns; mNumEntryNamePattern tells how many are in use and must not pass 16.
  const char* mEntryNamePattern[16] = {};
  u32 mNumEntryNamePattern = 0;
  u32 mNumSaveTypes = 0;
  // Two levels of pointers: a table of request pointers, each leading to a SaveReq that in turn
  // points to its SaveInfo. All of them have to stay alive while the parameters are used.
  const SaveReq* const* mSaveReqs = nullptr;
  u32 mValidCardIds = 0;
  const u16* mDeleteScreen = nullptr;
};

struct BootupCheckResults {
  CardId mFirstGoodCard = CARD_UNKNOWN;
  bool mEntryFound = false;
  u32 mNumBlocksNeeded = 0;
  void Clear() { *this = BootupCheckResults{}; }
};

struct EntryInfo {
  const char* mName = nullptr;
  // Starts as corrupted, since 0 would be STATUS_OK and an unfilled entry would pass for a good
  // one.
  CardStatus mStatus = STATUS_ENTRY_CORRUPTED;
  u32 mEntryBlocks = 0;
  u32 mUserDataSize = 0;
  void Clear() { *this = EntryInfo{}; }
};

struct CardInfo {
  int mCardId = -1;
  CardStatus mStatus = STATUS_UNKNOWN;
  u32 mFreeSpace = 0, mFreeFiles = 0, mTotalSpace = 0;
  bool mFreeSpaceOverLimit = false, mTotalSpaceOverLimit = false;
  void Clear() { *this = CardInfo{}; }
};

}  // namespace SarnmcIface

namespace Sarnmc {

// Icon and banner images of the banner file.
enum REVAnimationPause : int { REVIS_NONE = 0, REVIS_12FRAMES = 1, REVIS_8FRAMES = 2, REVIS_4FRAMES = 3 };
enum REVImageFormat : int { REVIF_RGB5A3 = 0 };
enum REVAnimationImageLoop : int { REVIL_NONE = 0, REVIL_REPEAT = 1, REVIL_BACK_AND_FORTH = 2 };

// imageData[i] and animationPause[i] describe frame i, so numIconFrames may not exceed the 8
// places of the two arrays.
struct REVIconDataInfo {
  int numIconFrames = 1;
  const void* imageData[8] = {};
  REVAnimationPause animationPause[8] = {};
  REVImageFormat imageFormat = REVIF_RGB5A3;
  REVAnimationImageLoop animationLoop = REVIL_NONE;
};

struct REVBannerDataInfo {
  REVImageFormat imageFormat = REVIF_RGB5A3;
  const void* imageData = nullptr;
};

}  // namespace Sarnmc

namespace SarnmcIface {

struct REVSaveBanner {
  const u16* mComment1 = nullptr;
  const u16* mComment2 = nullptr;
  const Sarnmc::REVIconDataInfo* mIconDataInfo = nullptr;
  const Sarnmc::REVBannerDataInfo* mBannerDataInfo = nullptr;
  void Clear() { *this = REVSaveBanner{}; }
};

// Holds its own copy of the title, while the banner is only pointed to and must outlive the
// object's use.
struct GameInfo {
  // 32 title units and a terminator: the constructor's test i + 1 < 33 stops after index 31, so
  // index 32 keeps its zero.
  static constexpr u32 kTitleUnits = 33;
  u16 mGameTitle[kTitleUnits] = {};
  u32 mTitleId = 0;
  bool mMultipleSaveTypesUsed = false;
  const REVSaveBanner* mSaveBanner = nullptr;

  GameInfo() = default;
  // Copies at most 32 characters of the title; the rest of the field stays
  // zero, so the title always ends inside it.
  GameInfo(const u16* title, u32 titleId, bool multipleSaveTypesUsed, const REVSaveBanner* saveBanner)
      : mTitleId(titleId), mMultipleSaveTypesUsed(multipleSaveTypesUsed), mSaveBanner(saveBanner) {
    // A title of 40 units keeps its first 32, and a null title leaves the field empty.
    for (u32 i = 0; title != nullptr && i + 1 < kTitleUnits && title[i] != 0; ++i) mGameTitle[i] = title[i];
  }
};

}  // namespace SarnmcIface
