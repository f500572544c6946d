/*
 * Routes stdio-like calls to registered file systems. An open picks a file system by the device
 * prefix of the name, or falls back on the default, claims a closed slot and calls the file
 * system's function table; later calls reach the same table through the slot. One static manager
 * record holds the list, and ZtFSManagerOpen resets it. A file system goes through _ztFSInit
 * before ZtFSManagerRegister links it, and both use the function tables of ZwEngineInstance, so
 * those must be filled in first.
 */
#include "engine/core/file_system.h"

#include <atomic>
#include <cstring>

#include "engine/core/engine.h"
#include "engine/core/error.h"
#include "engine/core/string_functions.h"

namespace {

ZtFSManager fsm = {nullptr, 0, 0, 0, 0, nullptr};
ZtFileSystem* defaultFileSystem = nullptr;

constexpr std::size_t kPrefixBuffer = 112;  // device prefixes up to 111 characters and the terminator
constexpr std::size_t kNameField = sizeof(ZtFileSystem::name);

void ReportError(std::int32_t code) {
  if (fsm.errorCallBack != nullptr) fsm.errorCallBack(code, &fsm);
}

// With a limit of 2 and two file systems registered, 2 + 1 > 2 refuses a third.
bool ManagerFull() { return fsm.maxFileSystems > 0 && fsm.numFileSystems + 1 > fsm.maxFileSystems; }

// Registered file system whose device name matches, ASCII case folded.
ZtFileSystem* FindDevice(const char* deviceName) {
  for (ZtFileSystem* fs = fsm.fileSystems; fs != nullptr; fs = fs->next) {
    // A file system without a device name is skipped, so a file name reaches it only when it is
    // the default.
    if (fs->deviceName != nullptr && StrICmp(fs->deviceName, deviceName) == 0) return fs;
  }
  return nullptr;
}

std::atomic_ref<ZtFileStatus> StatusRef(ZtFile* file) { return std::atomic_ref<ZtFileStatus>(file->status); }

ZtFile* OpenOnFileSystem(ZtFileSystem* fs, const char* fileName, std::uint32_t flags, ZtFileCallBack callBack,
                         void* callBackData) {
  if (fs == nullptr) {
    ReportError(ZTFSM_ERROR_NOFILESYSTEM);
    return nullptr;
  }
  // Claim the first closed slot; asynchronous file systems touch the same
  // status words from their own threads.
  ZtFile* slot = nullptr;
  for (std::int32_t i = 0; i < fs->maxNbOpenFiles && slot == nullptr; ++i) {
    ZtFile* candidate = fs->fsGetObject(fs, i);
    if (candidate == nullptr) continue;
    // Set again on each round, because a failed exchange overwrites it with the status it found.
    ZtFileStatus expected = ZTFILE_STATUS_CLOSED;
    if (StatusRef(candidate).compare_exchange_strong(expected, ZTFILE_STATUS_OPENING)) slot = candidate;
  }
  if (slot == nullptr) {
    fsm.lastError = ZTFSM_ERROR_NOFREESLOT;
    ReportError(ZTFSM_ERROR_NOFREESLOT);
    return nullptr;
  }
  slot->fileSystem = fs;
  // The operation and callback are stored before the open call, since an asynchronous open may
  // finish before that call returns.
  if ((flags & ZTFS_OPEN_ASYNC) != 0 || slot->isAsync) {
    slot->outstandingFileOp = ZTFS_FILEOP_OPEN;
    slot->outstandingCB = callBack;
    slot->outstandingCBData = callBackData;
  }
  // The file system's own default wins over the caller's flags: the async flag is added so that
  // its open function sees it.
  if (fs->defaultToAsync) {
    slot->outstandingFileOp = ZTFS_FILEOP_OPEN;
    slot->outstandingCB = callBack;
    slot->outstandingCBData = callBackData;
    flags |= ZTFS_OPEN_ASYNC;
  }
  // A failed open gives the slot back. On success the status is not touched here, so moving it on
  // from OPENING is left to the file system.
  if (fs->fsFileFunc.open(fs, slot, fileName, flags) != ZTFS_ERROR_NOERROR) {
    ztFileSetStatus(slot, ZTFILE_STATUS_CLOSED);
    return nullptr;
  }
  slot->priority = 2;
  return slot;
}

}  // namespace

// Drops the list without telling the file systems in it, and clears the error callback, so
// ZtFSManagerSetErrorCallBack has to come after this call.
std::int32_t ZtFSManagerOpen(std::int32_t maxFileSystems) {
  fsm.fileSystems = nullptr;
  fsm.numFileSystems = 0;
  fsm.maxFileSystems = maxFileSystems;
  fsm.errorCallBack = nullptr;
  fsm.lastError = 0;
  defaultFileSystem = nullptr;
  fsm.isOpen = 1;
  return 1;
}

ZtFSManager* ZtFSManagerGet() { return &fsm; }

void ZtFSManagerSetErrorCallBack(ZtFSManagerErrorCallBack callBack) { fsm.errorCallBack = callBack; }

std::int32_t ZtFSManagerGetLastError() { return fsm.lastError; }

// The caller must have set fsGetObject already, as the slot loop calls it. Being initialised does
// not take a place in the manager; ZtFSManagerRegister repeats the limit and name checks.
ZtFileSystemError _ztFSInit(ZtFileSystem* fs, std::int32_t maxNbOpenFiles, const char* name,
                            const char* deviceName) {
  if (ManagerFull()) {
    ReportError(ZTFSM_ERROR_TOOMANYFILESYSTEMS);
    return ZTFS_ERROR_TOOMANYFILESYSTEMS;
  }
  // The name field holds four characters and the terminator; longer names are refused.
  if (name == nullptr || std::strlen(name) >= kNameField) return ZTFS_ERROR_FILENAMETOOLONG;
  if (ZtFSManagerGetFileSystemFromName(name) != nullptr) {
    ReportError(ZTFSM_ERROR_FILESYSTEMNAMEINUSE);
    return ZTFS_ERROR_FILESYSTEMNAMEINUSE;
  }
  ZwEngineInstance->stringFunctions.zwstrcpy(fs->name, name);
  fs->maxNbOpenFiles = maxNbOpenFiles;
  fs->defaultToAsync = 0;
  for (std::int32_t i = 0; i < maxNbOpenFiles; ++i) {
    ZtFile* slot = fs->fsGetObject(fs, i);
    if (slot == nullptr) continue;
    // A plain store, not an atomic one: no other thread may be using the slots during
    // initialisation.
    slot->status = ZTFILE_STATUS_CLOSED;
    slot->isAsync = fs->defaultToAsync;
  }
  // Cleared first because ZtFileSystemSetDeviceName frees a non-null name, and this field may not
  // have been set yet.
  fs->deviceName = nullptr;
  const ZtFileSystemError result = ZtFileSystemSetDeviceName(fs, deviceName);
  if (result != ZTFS_ERROR_NOERROR) return result;
  fs->status = ZTFS_STATUS_READY;
  // Both callbacks are cleared here, so the application sets its own after this call, and before
  // registering if it wants to be told of that.
  fs->CallBacks.registerCallBack = nullptr;
  fs->CallBacks.unregisterCallBack = nullptr;
  return ZTFS_ERROR_NOERROR;
}

ZtFileSystemError ZtFileSystemSetDeviceName(ZtFileSystem* fs, const char* deviceName) {
  // A refused name leaves the present one in place. Unregistered file systems are not searched, so
  // their device names are not compared.
  if (deviceName != nullptr && FindDevice(deviceName) != nullptr) return ZTFS_ERROR_FILESYSTEMDEVICENAMEREGISTERED;
  const ZwMemoryFunctions& mem = ZwEngineInstance->memoryFunctions;
  // The old name goes before the new copy is allocated, so running out of memory leaves the file
  // system with no device name. A null argument stops after this step and simply removes the name.
  if (fs->deviceName != nullptr) {
    mem.zwfree(fs->deviceName);
    fs->deviceName = nullptr;
  }
  if (deviceName == nullptr) return ZTFS_ERROR_NOERROR;
  const std::size_t length = std::strlen(deviceName);
  auto* copy = static_cast<char*>(mem.zwmalloc(length + 1, zwMEMHINT_DEVICENAME));
  if (copy == nullptr) {
    _zwErrorRecord(0, _zwerror(E_ZW_NOMEM, length + 1));
    return ZTFS_ERROR_FILENAMETOOLONG;  // no room for the copy
  }
  std::memcpy(copy, deviceName, length + 1);
  fs->deviceName = copy;
  return ZTFS_ERROR_NOERROR;
}

std::int32_t ZtFSManagerRegister(ZtFileSystem* fs) {
  if (fs == nullptr) {
    ReportError(ZTFSM_ERROR_NOFILESYSTEM);
    return 0;
  }
  if (ManagerFull()) {
    ReportError(ZTFSM_ERROR_TOOMANYFILESYSTEMS);
    return 0;
  }
  if (ZtFSManagerGetFileSystemFromName(fs->name) != nullptr) {
    ReportError(ZTFSM_ERROR_FILESYSTEMNAMEINUSE);
    return 0;
  }
  // Called before the file system is linked, so a lookup made from the callback does not find it
  // yet.
  if (fs->CallBacks.registerCallBack != nullptr) fs->CallBacks.registerCallBack(fs->name);
  // Added at the head, so lookups try the newest file system first.
  fs->next = fsm.fileSystems;
  fsm.fileSystems = fs;
  ++fsm.numFileSystems;
  return 1;
}

std::int32_t ZtFSManagerUnregister(ZtFileSystem* fs) {
  if (fs == nullptr) {
    ReportError(ZTFSM_ERROR_NOFILESYSTEM);
    return 0;
  }
  // Walks the pointers that lead to each entry rather than the entries, so that removing the head
  // needs no separate case.
  for (ZtFileSystem** link = &fsm.fileSystems; *link != nullptr; link = &(*link)->next) {
    if (*link != fs) continue;
    *link = fs->next;
    fs->next = nullptr;
    --fsm.numFileSystems;
    // Without this the default would still be handed out after its owner has taken the file system
    // back.
    if (defaultFileSystem == fs) defaultFileSystem = nullptr;
    if (fs->CallBacks.unregisterCallBack != nullptr) fs->CallBacks.unregisterCallBack(fs->name);
    return 1;
  }
  ReportError(ZTFSM_ERROR_NOFILESYSTEM);
  return 0;
}

void ZtFSManagerSetDefaultFileSystem(ZtFileSystem* fs) { defaultFileSystem = fs; }

ZtFileSystem* ZtFSManagerGetDefaultFileSystem() { return defaultFileSystem; }

// A miss also reaches the error callback when the caller wants the name to be free, as _ztFSInit
// and ZtFSManagerRegister do.
ZtFileSystem* ZtFSManagerGetFileSystemFromName(const char* name) {
  if (name != nullptr) {
    for (ZtFileSystem* fs = fsm.fileSystems; fs != nullptr; fs = fs->next) {
      if (ZwEngineInstance->stringFunctions.zwstrcmp(fs->name, name) == 0) return fs;
    }
  }
  ReportError(ZTFSM_ERROR_NOFILESYSTEMFORNAME);
  return nullptr;
}

ZtFileSystem* ZtFSManagerGetFileSystemFromFileName(const char* fileName) {
  // With an empty list the default is not consulted either.
  if (fsm.fileSystems == nullptr || fileName == nullptr) {
    ReportError(ZTFSM_ERROR_NOFILESYSTEMFORNAME);
    return nullptr;
  }
  char prefix[kPrefixBuffer];
  // Each colon is tried in turn with all the text up to it, so "a:b:c" looks up "a:" and then
  // "a:b:". The index stops at 110, which leaves the last byte of the buffer for the terminator.
  for (std::size_t i = 0; fileName[i] != 0 && i < kPrefixBuffer - 1; ++i) {
    if (fileName[i] != ':') continue;
    std::memcpy(prefix, fileName, i + 1);
    prefix[i + 1] = 0;
    if (ZtFileSystem* fs = FindDevice(prefix)) return fs;
  }
  // A name whose prefix matches nothing ends up here too, as does a name without a colon.
  if (defaultFileSystem != nullptr) return defaultFileSystem;
  ReportError(ZTFSM_ERROR_NOFILESYSTEMFORNAME);
  return nullptr;
}

ZtFile* ZtFSManagerFOpen(const char* fileName, std::uint32_t flags, ZtFileCallBack callBack, void* callBackData) {
  ZtFileSystem* fs = ZtFSManagerGetFileSystemFromFileName(fileName);
  if (fs == nullptr) return nullptr;
  // The name is passed on whole, device prefix included.
  return OpenOnFileSystem(fs, fileName, flags, callBack, callBackData);
}

void ztFSTriggerFileOutstandingOpCallback(ZtFile* file) {
  if (file == nullptr || !file->isAsync) return;
  if (file->outstandingFileOp == ZTFS_FILEOP_NONE || file->outstandingCB == nullptr) {
    file->outstandingFileOp = ZTFS_FILEOP_NONE;
    return;
  }
  const ZtFSFileOperation finished = file->outstandingFileOp;
  // A seek reports the low 32 bits of the new position; other operations report outstandingSize.
  const std::uint32_t value = finished == ZTFS_FILEOP_SEEK ? static_cast<std::uint32_t>(file->position)
                                                           : file->outstandingSize;
  // Cleared before the call, so that an operation the callback itself starts on this file is not
  // wiped afterwards.
  file->outstandingFileOp = ZTFS_FILEOP_NONE;
  file->outstandingCB(file, value, ztFileGetStatus(file), finished, file->outstandingCBData);
}

// Sequentially consistent, so a thread that loads the new status also sees what the storing thread
// wrote before it.
void ztFileSetStatus(ZtFile* file, ZtFileStatus status) { StatusRef(file).store(status); }

ZtFileStatus ztFileGetStatus(ZtFile* file) { return StatusRef(file).load(); }

// Letters count wherever they stand in the string. For example "wb" gives 0x06, "r+" gives 0x0B,
// "a" gives 0x0A and "ab" gives 0x0E, the create bit coming with the b.
std::uint32_t _ztFSModeToFlags(const char* mode) {
  if (mode == nullptr) return 0;
  const bool plus = std::strchr(mode, '+') != nullptr;
  const bool binary = std::strchr(mode, 'b') != nullptr;
  std::uint32_t flags = 0;
  if (std::strchr(mode, 'r') != nullptr) {
    flags |= ZTFS_OPEN_READ;
    if (plus) flags |= ZTFS_OPEN_WRITE | ZTFS_OPEN_APPEND;
  }
  if (std::strchr(mode, 'w') != nullptr) {
    flags |= ZTFS_OPEN_WRITE | ZTFS_OPEN_CREATE;
    if (plus) flags |= ZTFS_OPEN_READ;
  }
  if (std::strchr(mode, 'a') != nullptr) {
    flags |= ZTFS_OPEN_WRITE | ZTFS_OPEN_APPEND;
    if (plus) flags |= ZTFS_OPEN_READ;
    if (binary) flags |= ZTFS_OPEN_CREATE;
  }
  return flags;
}

ZtFile* ZwFopen(const char* fileName, const char* mode) {
  return ZtFSManagerFOpen(fileName, _ztFSModeToFlags(mode), nullptr, nullptr);
}

std::int32_t ZwFclose(ZtFile* file) {
  if (file == nullptr) return 0;
  // Closed first, released after: nobody can claim the slot while its file
  // system is still closing it.
  file->fileSystem->fsFileFunc.close(file);
  ztFileSetStatus(file, ZTFILE_STATUS_CLOSED);
  return 0;
}

std::uint32_t ZwFread(void* buffer, std::uint32_t size, std::uint32_t count, ZtFile* file) {
  if (file == nullptr || size == 0 || count == 0) return 0;
  // Multiplied in 64 bits: 65536 items of 65536 bytes would wrap to 0 in 32 bits, but here the
  // request is refused.
  const std::uint64_t bytes = static_cast<std::uint64_t>(size) * count;
  if (bytes > 0xFFFFFFFFu) return 0;
  const std::uint32_t got = file->fileSystem->fsFileFunc.read(file, buffer, static_cast<std::uint32_t>(bytes));
  // Only whole items count: 10 bytes read with size 4 return 2.
  return got / size;
}

std::uint32_t ZwFwrite(const void* buffer, std::uint32_t size, std::uint32_t count, ZtFile* file) {
  if (file == nullptr || size == 0 || count == 0) return 0;
  const std::uint64_t bytes = static_cast<std::uint64_t>(size) * count;
  if (bytes > 0xFFFFFFFFu) return 0;
  const std::uint32_t put = file->fileSystem->fsFileFunc.write(file, buffer, static_cast<std::uint32_t>(bytes));
  return put / size;
}

std::int32_t ZwFseek(ZtFile* file, std::int32_t offset, std::int32_t origin) {
  ZtFileSeekMethod method;
  switch (origin) {
    case 0: method = ZTFILE_POS_BEGIN; break;
    case 1: method = ZTFILE_POS_CURRENT; break;
    case 2: method = ZTFILE_POS_END; break;
    default: return -1;
  }
  if (file == nullptr) return -1;
  // Marked before setPosition is called, so that a completion arriving from another thread is not
  // overwritten with BUSY.
  if (file->isAsync) {
    file->outstandingFileOp = ZTFS_FILEOP_SEEK;
    ztFileSetStatus(file, ZTFILE_STATUS_BUSY);
  }
  if (file->fileSystem->fsFileFunc.setPosition(file, offset, method) < 0) return -1;
  return 0;
}

std::int32_t ZwFtell(ZtFile* file) {
  if (file == nullptr) return -1;
  // Keeps the low 32 bits, so positions from 2 GiB up to 4 GiB come back negative.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(file->position));
}

std::int32_t ZwFeof(ZtFile* file) {
  // No file counts as being at the end, which lets a read loop stop.
  if (file == nullptr) return 1;
  return file->fileSystem->fsFileFunc.isEOF(file);
}

std::int32_t ZwFexist(const char* fileName) {
  ZtFileSystem* fs = ZtFSManagerGetFileSystemFromFileName(fileName);
  if (fs == nullptr) return 0;
  return fs->fsFileFunc.fExists(fs, fileName);
}
