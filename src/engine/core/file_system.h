#pragma once
// The engine's file-system toolkit: registered file systems chosen by device
// prefix, file slots, and the stdio-like calls the engine's streams use.
#include <cstdint>

enum ZtFileSystemStatus : std::int32_t {
  ZTFS_STATUS_NOTREADY = 1,
  ZTFS_STATUS_READY = 2,
  ZTFS_STATUS_DOOROPEN = 3,
  ZTFS_STATUS_NOMEDIA = 4,
  ZTFS_STATUS_WRONGMEDIA = 5,
  ZTFS_STATUS_RETRYING = 6,
  ZTFS_STATUS_FATAL = 7,
};

enum ZtFileStatus : std::int32_t {
  ZTFILE_STATUS_CLOSED = 1,
  ZTFILE_STATUS_READY = 2,
  ZTFILE_STATUS_BUSY = 3,
  ZTFILE_STATUS_ERROR = 4,
  ZTFILE_STATUS_OPENING = 5,
};

enum ZtFileError : std::int32_t {
  ZTFILE_ERROR_NOERROR = 1,
  ZTFILE_ERROR_FILESYSTEM = 2,
  ZTFILE_ERROR_FILE = 3,
  ZTFILE_ERROR_DISKFULL = 4,
};

enum ZtFSFileOperation : std::int32_t {
  ZTFS_FILEOP_NONE = 1,
  ZTFS_FILEOP_OPEN = 2,
  ZTFS_FILEOP_CLOSE = 3,
  ZTFS_FILEOP_SEEK = 4,
  ZTFS_FILEOP_READ = 5,
};

enum ZtFileSystemError : std::int32_t {
  ZTFS_ERROR_NOERROR = 1,
  ZTFS_ERROR_TOOMANYFILESYSTEMS = 2,
  ZTFS_ERROR_FILENOTFOUND = 3,
  ZTFS_ERROR_WRITEPROTECTED = 4,
  ZTFS_ERROR_FILENAMETOOLONG = 5,
  ZTFS_ERROR_FILESYSTEMNAMEINUSE = 6,
  ZTFS_ERROR_FILESYSTEMDEVICENAMEREGISTERED = 7,
};

enum ZtFileSeekMethod : std::int32_t {
  ZTFILE_POS_BEGIN = 1,
  ZTFILE_POS_CURRENT = 2,
  ZTFILE_POS_END = 3,
};

// Open flags passed to a file system's open.
enum : std::uint32_t {
  ZTFS_OPEN_READ = 0x01,
  ZTFS_OPEN_WRITE = 0x02,
  ZTFS_OPEN_CREATE = 0x04,
  ZTFS_OPEN_APPEND = 0x08,
  ZTFS_OPEN_ASYNC = 0x10,
};

// Manager error codes given to the error callback.
enum : std::int32_t {
  ZTFSM_ERROR_NOFILESYSTEM = 4,
  ZTFSM_ERROR_TOOMANYFILESYSTEMS = 5,
  ZTFSM_ERROR_NOFILESYSTEMFORNAME = 6,
  ZTFSM_ERROR_FILESYSTEMNAMEINUSE = 7,
  ZTFSM_ERROR_NOFREESLOT = 8,
};

struct ZtFile;
struct ZtFileSystem;
struct ZtFSManager;

using ZtFileCallBack = void (*)(ZtFile* file, std::uint32_t sizeOrPosition, ZtFileStatus status,
                                ZtFSFileOperation operation, void* data);
using ZtFSManagerErrorCallBack = void (*)(std::int32_t code, ZtFSManager* manager);

// One open-file slot, owned by its file system.
struct ZtFile {
  std::int64_t length;
  std::int64_t position;
  std::int64_t initialPos;
  std::int32_t isAsync;
  std::int32_t priority;
  ZtFileStatus status;  // written by the file system's threads: use ztFileSetStatus there
  ZtFileError error;
  ZtFSFileOperation outstandingFileOp;
  std::uint32_t outstandingSize;
  ZtFileCallBack outstandingCB;
  void* outstandingCBData;
  ZtFileSystem* fileSystem;
};

struct ZtFileSystemFileFunctionTable {
  ZtFileSystemError (*open)(ZtFileSystem* fs, ZtFile* file, const char* name, std::uint32_t flags);
  void (*close)(ZtFile* file);
  std::uint32_t (*read)(ZtFile* file, void* buffer, std::uint32_t bytes);
  std::uint32_t (*write)(ZtFile* file, const void* buffer, std::uint32_t bytes);
  // Returns the new position, negative on failure.
  std::int64_t (*setPosition)(ZtFile* file, std::int32_t offset, ZtFileSeekMethod method);
  ZtFileStatus (*sync)(ZtFile* file, std::int32_t wait);
  std::int32_t (*abort)(ZtFile* file);
  std::int32_t (*isEOF)(ZtFile* file);
  ZtFileStatus (*getStatus)(ZtFile* file);
  std::int32_t (*fExists)(ZtFileSystem* fs, const char* name);
};

struct ZtFileSystemCallBacks {
  void (*registerCallBack)(const char* name);
  void (*unregisterCallBack)(const char* name);
};

// Supplied and owned by the application; an implementation may place its own
// data behind it.
struct ZtFileSystem {
  ZtFileSystem* next;
  std::int32_t maxNbOpenFiles;
  ZtFileSystemStatus status;
  char* deviceName;  // prefix including the colon; a heap copy
  std::int32_t defaultToAsync;
  ZtFile* (*fsGetObject)(ZtFileSystem* fs, std::int32_t index);
  std::int32_t (*fsClose)(ZtFileSystem* fs);
  const char* (*fsGetDeviceName)(ZtFileSystem* fs);
  ZtFileSystemCallBacks CallBacks;
  ZtFileSystemFileFunctionTable fsFileFunc;
  char name[5];
};

struct ZtFSManager {
  ZtFileSystem* fileSystems;  // newest first
  std::int32_t maxFileSystems;  // 0 or less: no limit
  std::int32_t numFileSystems;
  std::int32_t isOpen;
  std::int32_t lastError;
  ZtFSManagerErrorCallBack errorCallBack;
};

std::int32_t ZtFSManagerOpen(std::int32_t maxFileSystems);
ZtFSManager* ZtFSManagerGet();
void ZtFSManagerSetErrorCallBack(ZtFSManagerErrorCallBack callBack);
std::int32_t ZtFSManagerGetLastError();

ZtFileSystemError _ztFSInit(ZtFileSystem* fs, std::int32_t maxNbOpenFiles, const char* name,
                            const char* deviceName);
ZtFileSystemError ZtFileSystemSetDeviceName(ZtFileSystem* fs, const char* deviceName);
std::int32_t ZtFSManagerRegister(ZtFileSystem* fs);
// Takes a registered file system out of the manager (and out of the default
// when it is that); its unregister callback is told. 0 when it was not registered.
std::int32_t ZtFSManagerUnregister(ZtFileSystem* fs);
void ZtFSManagerSetDefaultFileSystem(ZtFileSystem* fs);
ZtFileSystem* ZtFSManagerGetDefaultFileSystem();
ZtFileSystem* ZtFSManagerGetFileSystemFromName(const char* name);
ZtFileSystem* ZtFSManagerGetFileSystemFromFileName(const char* fileName);
ZtFile* ZtFSManagerFOpen(const char* fileName, std::uint32_t flags, ZtFileCallBack callBack, void* callBackData);

// Called by a file system when an asynchronous operation ends.
void ztFSTriggerFileOutstandingOpCallback(ZtFile* file);

// Slot status as seen across threads (file systems finishing work on their
// own threads write it through these).
void ztFileSetStatus(ZtFile* file, ZtFileStatus status);
ZtFileStatus ztFileGetStatus(ZtFile* file);

// stdio-like calls.
ZtFile* ZwFopen(const char* fileName, const char* mode);
std::int32_t ZwFclose(ZtFile* file);
std::uint32_t ZwFread(void* buffer, std::uint32_t size, std::uint32_t count, ZtFile* file);
std::uint32_t ZwFwrite(const void* buffer, std::uint32_t size, std::uint32_t count, ZtFile* file);
std::int32_t ZwFseek(ZtFile* file, std::int32_t offset, std::int32_t origin);
std::int32_t ZwFtell(ZtFile* file);
std::int32_t ZwFeof(ZtFile* file);
std::int32_t ZwFexist(const char* fileName);

// Open flags for a stdio mode string.
std::uint32_t _ztFSModeToFlags(const char* mode);
