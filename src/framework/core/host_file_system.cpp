/*
 * Serves the engine's file calls through asynchronous operations of the core file library. Init
 * builds the file records, the function table and the core services before it registers the table,
 * and archives can be mounted only after that. Names for opening, existence checks and mounting
 * pass through MakeCorePath. Synchronous calls poll an operation on their own stack, while an
 * asynchronous read takes one of eight shared slots: the callback only marks the slot complete,
 * and polling from Sync later updates the file and frees the slot. A mutex guards the handover
 * between callback and poller, and shutdown must settle every slot before the memory goes.
 */
#include "framework/core/host_file_system.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <strings.h>

#include "console/dvd.h"
#include "foundation/string.h"
#include "platform/allocator/core_heap.h"
#include "platform/archive/big_handler.h"
#include "platform/debug/debug_channel.h"
#include "platform/filesys/async_op.h"
#include "platform/filesys/device.h"
#include "platform/filesys/handle.h"
#include "platform/filesys/manager.h"
#include "platform/sarncore/asyncfile.h"
#include "platform/sarncore/filesys.h"
#include "platform/sarncore/thread.h"
#include "platform/sarncore/timer.h"
#include "platform/thread/mutex.h"
#include "platform/thread/thread_time.h"
#include "platform/timer/timer_manager.h"

namespace TULM::Framework {

namespace {

namespace kfs = KZ::Core::FileSys;

constexpr const char kFileSystemName[] = "kzh";
constexpr const char kDeviceName[] = "kzh:";
// Operations a caller waits for carry this priority; the background reads of ReadAsync carry the
// next one.
constexpr int kSyncPriority = 255;
constexpr int kAsyncPriority = 100;
constexpr unsigned kRecordFlags = 1;

constexpr std::size_t kCoreHeapMaxSize = 0x200000;
constexpr int kTimerTasks = 4;
constexpr int kTimerResolution = 100;
constexpr int kAsyncFileRequests = 32;
constexpr int kFileThreadStackSize = 4096;

// The one file system of the program.
SarnFileSystem g_sarnFileSystem;

SarnFileSystem* Self() { return SarnFileSystem::GetSingletonPtr(); }

// Reports through the core file system's debug channel (nothing without one).
void Report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The text is cut to 384 bytes, terminator included. It is handed on through "%s" so that a
// percent sign from a file name is not read as a format again.
void Report(const char* format, ...) {
  kfs::Manager* manager = kfs::Manager::GetInstance();
  KZ::Core::Debug::Channel* channel = manager != nullptr ? manager->GetPrintChannel() : nullptr;
  if (channel == nullptr) return;
  char text[384];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  channel->Print("%s", text);
}

// A short, printable copy of a name for reports.
struct Printable {
  char text[96];
  explicit Printable(const char* name) {
    std::size_t n = 0;
    // The loop stops at 92 characters at the latest, which leaves four of the 96 bytes for "..."
    // and the terminator. A null name gives an empty text.
    for (; name != nullptr && name[n] != '\0' && n + 4 < sizeof text; ++n) {
      const unsigned char c = static_cast<unsigned char>(name[n]);
      // The byte is compared as unsigned; as a signed char, a byte from 0x80 up would be negative
      // and count as a control character.
      text[n] = (c < 0x20 || c == 0x7F) ? '?' : static_cast<char>(c);
    }
    if (name != nullptr && name[n] != '\0') {
      std::memcpy(text + n, "...", 3);
      n += 3;
    }
    text[n] = '\0';
  }
};

// Compares without case. The text need not end at length, and the lengths must match, so a longer
// or shorter prefix does not pass.
bool PrefixIs(const char* text, std::size_t length, const char* prefix) {
  return std::strlen(prefix) == length && strncasecmp(text, prefix, length) == 0;
}

// The cast holds only because file is the first member of OpenFile, so the argument must be a
// record from the m_pOpenFiles table. The result is a reference because Open and Close assign
// through it.
kfs::Handle*& HandleOf(ZtFile* file) { return reinterpret_cast<SarnFileSystem::OpenFile*>(file)->hFile; }

// Polls a synchronous operation, asking the device for drive errors on the
// way, until it is no longer pending.
int WaitWithDeviceCheck(kfs::AsyncOp& op) {
  int status;
  while ((status = op.GetStatusWithDeviceCheck(KZ::Thread::kTimeoutImmediate)) == kfs::OPSTATUS_PENDING) {
    console::host::AwaitDisc();
  }
  return status;
}

// The same poll without the drive check, for closes and for cancelled reads that must settle
// before their operation is deleted.
int WaitDone(kfs::AsyncOp& op) {
  int status;
  while ((status = op.GetStatus(KZ::Thread::kTimeoutImmediate)) == kfs::OPSTATUS_PENDING) {
    console::host::AwaitDisc();
  }
  return status;
}

}  // namespace

bool SarnFileSystem::m_useBigFiles = false;

// A constructor cannot report a failed mutex, so Init tests the pointer and refuses to install
// without one.
SarnFileSystem::SarnFileSystem() : m_mutex(KZ::Thread::MutexFactory::CreateMutex()) {}

// Releases the mutex only. Uninstall has to run before this, since it frees the installation and
// ReleaseSlot still locks the mutex.
SarnFileSystem::~SarnFileSystem() {
  if (m_mutex != nullptr) KZ::Thread::MutexFactory::DestroyMutex(m_mutex);
  m_mutex = nullptr;
}

bool SarnFileSystem::Init(KZ::Allocator::IAllocator* allocator) {
  if (m_pZtFileSystem != nullptr) {
    Report("kzh: the file system is installed already\n");
    return false;
  }
  if (allocator == nullptr || m_mutex == nullptr) {
    Report("kzh: no allocator or no mutex, the file system is not installed\n");
    return false;
  }
  m_pAllocatorOrig = allocator;
  // The adapter is built inside the object, so it needs no allocation of its own, and only while
  // the pointer is null. Install and InitCoreServices both allocate through it.
  if (m_pAllocator == nullptr) m_pAllocator = new (m_allocatorStorage) TULM::Common::DefaultICoreAllocator(allocator, 0);
  if (!Install(m_pAllocator, m_maxFiles)) {
    Report("kzh: the file system could not be installed\n");
    return false;
  }
  if (!ZtFSManagerRegister(m_pZtFileSystem)) {
    Report("kzh: the engine refused to register the file system\n");
    // Rolls Install back and clears m_pZtFileSystem, without which a later Init would be refused
    // as installed already.
    FreeInstallation();
    return false;
  }
  ZtFSManagerSetDefaultFileSystem(m_pZtFileSystem);
  return true;
}

bool SarnFileSystem::Install(KZ::Allocator::ICoreAllocator* allocator, std::uint32_t maxFiles) {
  // The bound keeps the byte size of the table below 2 GB, so the multiplication cannot overflow,
  // and makes the count fit the signed maxNbOpenFiles.
  if (maxFiles == 0 || maxFiles > 0x7FFFFFFFu / sizeof(OpenFile)) return false;
  m_pFileSystemData = static_cast<ZtFileSystem*>(
      allocator->Alloc(sizeof(ZtFileSystem), "KZCoreHostFileSystem", kRecordFlags));
  m_pLoadRequests = static_cast<AsyncRead*>(
      allocator->Alloc(sizeof(AsyncRead) * kNumLoadRequests, "SarnFileSystem_LoadRequests", kRecordFlags));
  // The array size is 4 with its terminator, so 5 bytes are taken; FreeInstallation has to pass
  // the same size back.
  m_pFilesystemName =
      static_cast<char*>(allocator->Alloc(sizeof kFileSystemName + 1, "SarnFileSystem_FileSystemName", kRecordFlags));
  if (m_pFileSystemData == nullptr || m_pLoadRequests == nullptr || m_pFilesystemName == nullptr) {
    FreeInstallation();
    return false;
  }
  std::memset(static_cast<void*>(m_pFileSystemData), 0, sizeof(ZtFileSystem));
  std::memset(m_pFilesystemName, 0, sizeof kFileSystemName + 1);
  std::memcpy(m_pFilesystemName, kFileSystemName, sizeof kFileSystemName);

  ZtFileSystem* fs = m_pFileSystemData;
  fs->maxNbOpenFiles = static_cast<std::int32_t>(maxFiles);
  fs->defaultToAsync = 0;
  // The table takes plain function pointers, so its entries are static members; those that need
  // the object find it through Self().
  fs->fsGetObject = &GetFileObject;
  fs->fsClose = &CloseFilesystem;
  fs->fsGetDeviceName = &GetDeviceName;
  fs->fsFileFunc.open = &Open;
  fs->fsFileFunc.close = &Close;
  fs->fsFileFunc.read = &Read;
  fs->fsFileFunc.write = &Write;
  fs->fsFileFunc.setPosition = &SetPosition;
  fs->fsFileFunc.sync = &Sync;
  fs->fsFileFunc.abort = &Abort;
  fs->fsFileFunc.isEOF = &Eof;
  fs->fsFileFunc.getStatus = &GetStatus;
  fs->fsFileFunc.fExists = &Exists;

  m_pOpenFiles = static_cast<OpenFile*>(
      allocator->Alloc(sizeof(OpenFile) * maxFiles, "SarnFileSystem_OpenFiles", kRecordFlags));
  if (m_pOpenFiles == nullptr) {
    FreeInstallation();
    return false;
  }
  // A zeroed record has a null hFile, which is how Close recognises a file that is not open.
  std::memset(static_cast<void*>(m_pOpenFiles), 0, sizeof(OpenFile) * maxFiles);
  for (std::uint32_t i = 0; i < maxFiles; ++i) m_pOpenFiles[i].file.fileSystem = fs;
  // Zeroed slots have a null m_pfileOp and are therefore free.
  std::memset(static_cast<void*>(m_pLoadRequests), 0, sizeof(AsyncRead) * kNumLoadRequests);
  // From here the count has to match the table: GetFileObject checks indices against it and the
  // table is freed by it. SetMaxFiles must not change it while installed.
  m_maxFiles = maxFiles;

  const bool core = InitCoreServices();
  // The engine side is initialised only when the core services are up; a failure of either undoes
  // the installation.
  if (!core || _ztFSInit(fs, static_cast<std::int32_t>(maxFiles), m_pFilesystemName, kDeviceName) !=
                   ZTFS_ERROR_NOERROR) {
    FreeInstallation();
    return false;
  }
  // Set last, because this pointer is the mark of a finished installation that Init, AddBigFile
  // and Uninstall test. m_pFileSystemData is the same block seen as owned memory.
  m_pZtFileSystem = fs;
  return true;
}

// Uninstall leaves these services running and Init may follow, so the heap and the timer manager
// are created only when they do not exist yet.
bool SarnFileSystem::InitCoreServices() {
  THREAD_init();
  TIMER_init(kTimerResolution);

  FILESYSOPTS options{};
  options.size = sizeof options;
  // The current options are read first and written back changed, so those not named here keep
  // their values.
  FILE_getopts(&options);
  options.allocator = m_pAllocatorOrig;
  options.ThreadStackSize = kFileThreadStackSize;
  options.DiscType = 1;
  FILE_setopts(&options);
  // A failure is remembered rather than returned at once: the remaining services still start, and
  // the caller gets false at the end.
  const bool fileOk = FILE_init(nullptr, 0);
  if (fileOk) ASYNCFILE_init(kAsyncFileRequests, 0);

  if (KZ::Core::Memory::KQMalloc::sDefaultAllocator == nullptr) {
    // The core heap's memory lives for the rest of the process.
    static void* block = nullptr;
    // A failed allocation only skips the heap setup; it does not make this method return false.
    block = m_pAllocator->Alloc(KZ::Core::Memory::kCoreHeapSize, "KZ::Core::Heap", 0);
    if (block != nullptr) {
      KZ::Core::Memory::Options heap;
      heap.mHeapSize = KZ::Core::Memory::kCoreHeapSize;
      heap.mDebugHeapSize = kCoreHeapMaxSize;
      heap.mHeapAddress = block;
      KZ::Core::Memory::KQMalloc::InitHeap(heap);
    }
  }
  if (KZ::Core::Timer::Manager::GetInstance() == nullptr) {
    KZ::Core::Timer::Options timer;
    timer.mAllocator = m_pAllocator;
    timer.mMaxTasks = kTimerTasks;
    timer.mResolution = kTimerResolution;
    KZ::Core::Timer::Manager::CreateInstance(timer);
  }
  KZ::Thread::SetThreadPriority(0);
  // A second call keeps the manager that exists.
  const kfs::Manager* manager = kfs::Manager::CreateInstance(kfs::Options(nullptr, m_pAllocator));
  return fileOk && manager != nullptr;
}

// The order matters: reads are settled, the engine lets go of the file system, the files are
// closed, and only then is the memory freed. Does nothing when not installed.
void SarnFileSystem::Uninstall() {
  ZtFileSystem* fs = m_pZtFileSystem;
  if (fs == nullptr) return;
  // No completion may land in a slot once the slots are freed.
  if (m_pLoadRequests != nullptr) {
    for (int i = 0; i < kNumLoadRequests; ++i) {
      AsyncRead& slot = m_pLoadRequests[i];
      if (slot.m_pfileOp == nullptr) continue;
      slot.m_pfileOp->Cancel();
      // Cancel alone does not end a read that is already running, so its operation must settle
      // before ReleaseSlot deletes it.
      WaitDone(*slot.m_pfileOp);
      if (slot.pZtFile != nullptr) ztFileSetStatus(slot.pZtFile, ZTFILE_STATUS_CLOSED);
      ReleaseSlot(slot);
    }
  }
  ZtFSManagerUnregister(fs);
  // Frees the open-file table and nulls its pointer, so FreeInstallation does not free it again,
  // and a repeated call finds nothing to close.
  CloseFilesystem(fs);
  FreeInstallation();
}

// Each pointer is tested first and nulled at the end, so absent blocks are skipped and a second
// call frees nothing. The sizes passed must equal those allocated in Install.
void SarnFileSystem::FreeInstallation() {
  KZ::Allocator::ICoreAllocator* allocator = m_pAllocator;
  // The engine's copy of the device name hangs on the record, so it has to go before the record is
  // freed.
  if (m_pFileSystemData != nullptr && m_pFileSystemData->deviceName != nullptr) {
    ZtFileSystemSetDeviceName(m_pFileSystemData, nullptr);
  }
  if (m_pOpenFiles != nullptr) allocator->Free(m_pOpenFiles, sizeof(OpenFile) * m_maxFiles);
  if (m_pFileSystemData != nullptr) allocator->Free(m_pFileSystemData, sizeof(ZtFileSystem));
  if (m_pLoadRequests != nullptr) allocator->Free(m_pLoadRequests, sizeof(AsyncRead) * kNumLoadRequests);
  if (m_pFilesystemName != nullptr) allocator->Free(m_pFilesystemName, sizeof kFileSystemName + 1);
  m_pOpenFiles = nullptr;
  m_pFileSystemData = nullptr;
  m_pLoadRequests = nullptr;
  m_pFilesystemName = nullptr;
  m_pZtFileSystem = nullptr;
}

// The first call creates and registers the archive device; later calls add their archive to the
// same one. m_pBigHandle keeps the archive added last.
bool SarnFileSystem::AddBigFile(const char* fileName) {
  if (m_pZtFileSystem == nullptr) {
    Report("kzh: archive \"%s\" not added, the file system is not installed\n", Printable(fileName).text);
    return false;
  }
  char path[kCorePathSize];
  if (!MakeCorePath(path, sizeof path, fileName)) return false;
  kfs::Manager* manager = kfs::Manager::GetInstance();
  if (manager == nullptr) return false;
  if (m_pBigFileSystem == nullptr) {
    void* memory = m_pAllocator->Alloc(sizeof(KZ::Core::BigHandler), "SarnFileSystem_BigHandler", kRecordFlags);
    if (memory == nullptr) return false;
    auto* handler = new (memory) KZ::Core::BigHandler(m_pAllocator);
    kfs::Device* device = manager->RegisterDevice(handler, 0);
    if (device == nullptr) {
      // The handler was built by placement new, so it is destroyed by hand before its memory goes
      // back.
      handler->~BigHandler();
      m_pAllocator->Free(memory, sizeof(KZ::Core::BigHandler));
      Report("kzh: the archive device could not be registered\n");
      return false;
    }
    m_pBigFileSystem = handler;
    m_pBigFileDevice = device;
    // A full search path is only reported, since a name can still carry "big:" itself.
    if (!manager->AddSearchLocation("big:", true)) Report("kzh: \"big:\" does not fit the search path\n");
  }
  // The device is already stored, so an archive that fails to open leaves it ready for the next
  // call.
  KZ::Core::BigFileStruct* archive = m_pBigFileSystem->AddArchiveFromFile(path, 0);
  if (archive == nullptr) return false;
  m_pBigHandle = archive;
  // From now on GetBigFileSafeFilename strips device prefixes instead of keeping them.
  m_useBigFiles = true;
  return true;
}

bool SarnFileSystem::FormatFilename(String& out, const String& in) {
  if (in.empty()) {
    out.clear();
    return false;
  }
  // The device prefix stays whole; only the path behind it is normalised
  // (the normaliser would cut "kzh:" to a one-letter drive).
  const char* text = in.c_str();
  // The last colon counts, so stacked prefixes stay whole: in "kzh:DVD:/a" it sits at index 7 and
  // the prefix is 8 characters. Without a colon the whole name is normalised.
  const char* colon = std::strrchr(text, ':');
  const std::size_t prefix = colon != nullptr ? static_cast<std::size_t>(colon - text) + 1 : 0;
  String path(text + prefix);
  path.fix_file_path();
  String result(text, prefix);
  result.append(path);
  out = result;
  return true;
}

// Turns "kzh:DVD:/data/a.txt" into "/data/a.txt", then "\data\a.txt", then "data\a.txt". An empty
// input leaves out as it was, whereas FormatFilename clears it.
bool SarnFileSystem::FormatBigFilename(String& out, const String& in) {
  if (in.empty()) return false;
  const char* text = in.c_str();
  // Every device prefix goes.
  for (const char* colon; (colon = std::strchr(text, ':')) != nullptr;) text = colon + 1;
  String result(text);
  result.to_back_slash();
  const char* rest = result.c_str();
  while (*rest == '\\') ++rest;
  out = String(rest);
  return true;
}

char* SarnFileSystem::GetBigFileSafeFilename(char* out, std::uint32_t size, const char* fileName) {
  if (out == nullptr || size == 0 || fileName == nullptr || fileName[0] == '\0') return nullptr;
  String result;
  const bool ok = m_useBigFiles ? FormatBigFilename(result, String(fileName)) : FormatFilename(result, String(fileName));
  if (!ok) return nullptr;
  // A cut name would open another file: refuse it.
  if (result.length() >= size) {
    Report("kzh: name \"%s\" does not fit %u bytes\n", Printable(fileName).text, static_cast<unsigned>(size));
    out[0] = '\0';
    return nullptr;
  }
  std::memcpy(out, result.c_str(), result.length());
  out[result.length()] = '\0';
  return out;
}

// Drops "kzh:", picks the device, then rebuilds the path part by part in a local buffer.
// "kzh:DVD:/data/./x/../a.bin" grows as "data", "data\x", "data" again, "data\a.bin", and comes
// out as "DVD:/data\a.bin". The output is written only on success; on a refusal it is an empty
// string, provided there is a buffer at all.
bool SarnFileSystem::MakeCorePath(char* out, std::size_t size, const char* name) {
  if (out == nullptr || size == 0) return false;
  out[0] = '\0';
  if (name == nullptr || name[0] == '\0') {
    Report("kzh: empty file name refused\n");
    return false;
  }
  const char* p = name;
  // Removed once only; a second "kzh:" is then refused as an unknown device.
  if (strncasecmp(p, kDeviceName, sizeof kDeviceName - 1) == 0) p += sizeof kDeviceName - 1;
  const char* device = "";
  // Only the first colon can end a device. Any later one lands in a part and is refused there, as
  // in "DVD:big:x".
  if (const char* colon = std::strchr(p, ':')) {
    const std::size_t length = static_cast<std::size_t>(colon - p) + 1;
    if (PrefixIs(p, length, "DVD:")) {
      device = "DVD:/";
    } else if (PrefixIs(p, length, "big:")) {
      device = "big:";
    } else {
      Report("kzh: \"%s\" names an unknown device, refused\n", Printable(name).text);
      return false;
    }
    p = colon + 1;
  }

  // Parts joined by '\', which the disc and the archive device both read.
  char path[kCorePathSize];
  std::size_t length = 0;
  const std::size_t limit = std::min(size, kCorePathSize);
  const std::size_t deviceLength = std::strlen(device);
  // At least one character and the terminator must fit behind the device, so "DVD:/" needs a limit
  // of 7. This also keeps the subtraction below from wrapping.
  if (limit <= deviceLength + 1) {
    Report("kzh: no room for \"%s\", refused\n", Printable(name).text);
    return false;
  }
  const std::size_t room = limit - deviceLength;
  while (*p != '\0') {
    const char* start = p;
    while (*p != '\0' && *p != '/' && *p != '\\') ++p;
    const std::size_t part = static_cast<std::size_t>(p - start);
    // Steps over one separator; further ones in a row produce empty parts, which the next test
    // drops.
    if (*p != '\0') ++p;
    if (part == 0 || (part == 1 && start[0] == '.')) continue;
    if (part == 2 && start[0] == '.' && start[1] == '.') {
      // Nothing is left to take away, so the name would climb above the root: "a/../../b" fails at
      // its second "..".
      if (length == 0) {
        Report("kzh: \"%s\" leaves the disc, refused\n", Printable(name).text);
        return false;
      }
      while (length > 0 && path[length - 1] != '\\') --length;
      if (length > 0) --length;  // the separator in front of the part
      continue;
    }
    for (std::size_t i = 0; i < part; ++i) {
      const unsigned char c = static_cast<unsigned char>(start[i]);
      if (c < 0x20 || c == 0x7F || c == ':') {
        Report("kzh: \"%s\" holds a character a file name cannot hold, refused\n", Printable(name).text);
        return false;
      }
    }
    // Adding "a.bin" to "data" needs 4 + 1 + 5 = 10 characters, and one more for the terminator.
    // The check comes before the copy, which it keeps inside the local buffer.
    const std::size_t need = length + (length > 0 ? 1 : 0) + part;
    if (need + 1 > room) {
      Report("kzh: \"%s\" is too long, refused\n", Printable(name).text);
      return false;
    }
    if (length > 0) path[length++] = '\\';
    std::memcpy(path + length, start, part);
    length += part;
  }
  // Reached by names such as "DVD:/" or "a/..", whose parts all vanish.
  if (length == 0) {
    Report("kzh: \"%s\" names no file, refused\n", Printable(name).text);
    return false;
  }
  path[length] = '\0';
  // Cannot be cut short: room was computed from the smaller of both buffers, less the device.
  std::snprintf(out, size, "%s%s", device, path);
  return true;
}

// Reading alone gives 0. Other combinations start from 1: write with create gives 7, append with
// create gives 3, read with write gives 5. Append suppresses the 4 even when write is set.
unsigned SarnFileSystem::CoreOpenFlags(std::uint32_t flags) {
  if ((flags & ZTFS_OPEN_READ) != 0 && (flags & (ZTFS_OPEN_WRITE | ZTFS_OPEN_CREATE | ZTFS_OPEN_APPEND)) == 0) {
    return 0;
  }
  unsigned core = 1;
  if ((flags & ZTFS_OPEN_CREATE) != 0) core |= 2;
  if ((flags & ZTFS_OPEN_WRITE) != 0 && (flags & ZTFS_OPEN_APPEND) == 0) core |= 4;
  return core;
}

// Looks at the slots of all files. A finished read still counts until CheckForCompletedAsyncOps
// has released its slot.
bool SarnFileSystem::IsExecutingRequests() {
  if (m_pLoadRequests == nullptr) return false;
  for (int i = 0; i < kNumLoadRequests; ++i) {
    if (m_pLoadRequests[i].m_pfileOp != nullptr) return true;
  }
  return false;
}

// The operation must have settled. Its pointer is saved before the slot is cleared, and clearing
// under the mutex means AsyncCompleteCB can no longer match the operation when it is deleted.
void SarnFileSystem::ReleaseSlot(AsyncRead& slot) {
  kfs::AsyncOp* op = slot.m_pfileOp;
  m_mutex->Lock();
  slot = AsyncRead{};
  m_mutex->Unlock();
  delete op;
}

// Finishes on the polling side what the callback only flagged: it sets the file's error and
// status, then frees the slot. Until someone calls it, a completed read keeps its slot and its
// file stays busy.
void SarnFileSystem::CheckForCompletedAsyncOps() {
  if (m_pLoadRequests == nullptr) return;
  for (int i = 0; i < kNumLoadRequests; ++i) {
    AsyncRead& slot = m_pLoadRequests[i];
    if (slot.pZtFile == nullptr) continue;
    m_mutex->Lock();
    const int complete = slot.complete;
    m_mutex->Unlock();
    if (!complete) continue;
    // Finished: the status is read under the device's completion mutex, so
    // the callback has returned before the record goes.
    const int status = slot.m_pfileOp->GetStatus(KZ::Thread::kTimeoutImmediate);
    slot.m_pfileOp->Cancel();
    // A failure shows only in the file's error field. The status returns to READY as after a
    // success, because the caller of Read was given its byte count long before.
    if (status != kfs::OPSTATUS_COMPLETE) {
      slot.pZtFile->error = ZTFILE_ERROR_FILE;
      Report("kzh: an asynchronous read of %u bytes failed\n", static_cast<unsigned>(slot.bytesToRead));
    }
    ztFileSetStatus(slot.pZtFile, ZTFILE_STATUS_READY);
    ReleaseSlot(slot);
  }
}

// Walks all slots instead of stopping at the first match, since one file may have several reads in
// flight. It blocks until each has settled; a file without any keeps its status.
bool SarnFileSystem::AbortFileOp(ZtFile* file) {
  if (m_pLoadRequests == nullptr) return true;
  for (int i = 0; i < kNumLoadRequests; ++i) {
    AsyncRead& slot = m_pLoadRequests[i];
    if (slot.pZtFile != file || slot.m_pfileOp == nullptr) continue;
    slot.m_pfileOp->Cancel();
    // A read the worker has taken runs to its end; the record stays until then.
    WaitDone(*slot.m_pfileOp);
    ztFileSetStatus(file, ZTFILE_STATUS_CLOSED);
    ReleaseSlot(slot);
  }
  return true;
}

// Returns 0 once the read is handed over and -1 when nothing was started. The buffer must stay
// valid until the slot is released, because the read goes straight into it.
int SarnFileSystem::ReadAsync(ZtFile* file, kfs::Handle* handle, void* dst, std::uint32_t n, std::uint64_t position) {
  if (handle == nullptr || dst == nullptr || file == nullptr || m_pLoadRequests == nullptr) return -1;
  // The slot is taken before the read starts, so that a read that ends at
  // once still finds it; with no free slot nothing starts.
  m_mutex->Lock();
  AsyncRead* slot = nullptr;
  for (int i = 0; i < kNumLoadRequests && slot == nullptr; ++i) {
    if (m_pLoadRequests[i].m_pfileOp == nullptr) slot = &m_pLoadRequests[i];
  }
  kfs::AsyncOp* op = slot != nullptr ? new kfs::AsyncOp : nullptr;
  // A non-null m_pfileOp is what marks the slot as taken, so it is stored before the mutex is
  // released and no other caller can pick the same slot.
  if (op != nullptr) *slot = AsyncRead{file, op, n, 0};
  m_mutex->Unlock();
  if (slot == nullptr) {
    Report("kzh: all %d read slots are busy, read refused\n", kNumLoadRequests);
    return -1;
  }
  if (op == nullptr) return -1;
  // Started after the unlock, because completion enters AsyncCompleteCB, which takes the same
  // mutex. The object travels as the context that AsyncCallback casts back.
  op->Read(handle, dst, position, n, &AsyncCallback, this, kAsyncPriority);
  return 0;
}

void SarnFileSystem::AsyncCallback(kfs::AsyncOp* op) {
  if (op != nullptr && op->mContext != nullptr) static_cast<SarnFileSystem*>(op->mContext)->AsyncCompleteCB(op);
}

// Sets the flag and nothing more: the operation is still inside its own callback here and must not
// be deleted. An operation found in no slot is ignored.
void SarnFileSystem::AsyncCompleteCB(kfs::AsyncOp* op) {
  m_mutex->Lock();
  for (int i = 0; i < kNumLoadRequests; ++i) {
    if (m_pLoadRequests[i].m_pfileOp == op) {
      m_pLoadRequests[i].complete = 1;
      break;
    }
  }
  m_mutex->Unlock();
}

ZtFile* SarnFileSystem::GetFileObject(ZtFileSystem* fs, std::int32_t index) {
  SarnFileSystem* self = Self();
  // Compared with m_pFileSystemData, not m_pZtFileSystem, since the latter is still null while
  // Install runs the engine's initialisation.
  if (self == nullptr || fs == nullptr || fs != self->m_pFileSystemData || self->m_pOpenFiles == nullptr) {
    return nullptr;
  }
  if (index < 0 || static_cast<std::uint32_t>(index) >= self->m_maxFiles) return nullptr;
  return &self->m_pOpenFiles[index].file;
}

std::int32_t SarnFileSystem::CloseFilesystem(ZtFileSystem* fs) {
  SarnFileSystem* self = Self();
  if (fs == nullptr || self == nullptr || fs != self->m_pFileSystemData) return 0;
  if (self->m_pOpenFiles != nullptr) {
    // Goes over the whole table; records without a handle return from Close at once.
    for (std::uint32_t i = 0; i < self->m_maxFiles; ++i) Close(&self->m_pOpenFiles[i].file);
    self->m_pAllocator->Free(self->m_pOpenFiles, sizeof(OpenFile) * self->m_maxFiles);
    self->m_pOpenFiles = nullptr;
  }
  return 1;
}

const char* SarnFileSystem::GetDeviceName(ZtFileSystem*) { return kDeviceName; }

ZtFileSystemError SarnFileSystem::Open(ZtFileSystem*, ZtFile* file, const char* name, std::uint32_t flags) {
  if (name == nullptr) return ZTFS_ERROR_NOERROR;
  if (file == nullptr) return ZTFS_ERROR_FILENOTFOUND;
  char path[kCorePathSize];
  if (!MakeCorePath(path, sizeof path, name)) return ZTFS_ERROR_FILENOTFOUND;

  file->isAsync = 0;
  file->position = 0;
  kfs::AsyncOp op;
  op.Open(path, CoreOpenFlags(flags), nullptr, nullptr, kSyncPriority);
  kfs::Handle* handle = op.GetResultHandle();
  if (handle == nullptr) return ZTFS_ERROR_FILENOTFOUND;

  HandleOf(file) = handle;
  file->error = ZTFILE_ERROR_NOERROR;
  // Taken once at opening; Read, SetPosition and Eof all work from this stored length.
  file->length = static_cast<std::int64_t>(kfs::GetSize(handle));
  if ((flags & ZTFS_OPEN_ASYNC) != 0) {
    file->isAsync = 1;
    ztFileSetStatus(file, ZTFILE_STATUS_READY);
    // The open itself has been done synchronously even for an asynchronous file, so its completion
    // is announced right away.
    ztFSTriggerFileOutstandingOpCallback(file);
  } else {
    ztFileSetStatus(file, ZTFILE_STATUS_READY);
  }
  return ZTFS_ERROR_NOERROR;
}

// A null handle means not open, so closing twice does nothing.
void SarnFileSystem::Close(ZtFile* file) {
  if (file == nullptr) return;
  kfs::Handle* handle = HandleOf(file);
  if (handle == nullptr) return;
  // No read may still use the handle once it is closed.
  if (SarnFileSystem* self = Self()) self->AbortFileOp(file);
  kfs::AsyncOp op;
  op.Close(handle, nullptr, nullptr, kSyncPriority);
  WaitDone(op);
  HandleOf(file) = nullptr;
}

std::uint32_t SarnFileSystem::Read(ZtFile* file, void* buffer, std::uint32_t bytes) {
  if (file == nullptr) return 0;
  // Kept so that Sync can work out the size of an asynchronous read from how far the position
  // moved.
  file->initialPos = file->position;
  const std::uint64_t position = static_cast<std::uint64_t>(file->position);
  const std::uint64_t length = static_cast<std::uint64_t>(file->length);
  // Reads may run to the next multiple of 32. With length 100 the end is 128: at position 96 a
  // request for 64 bytes becomes 32, of which 4 come from the file and 28 are zeros.
  const std::uint64_t end = (length + 31u) & ~std::uint64_t{31};
  const std::uint32_t n =
      position >= end ? 0 : static_cast<std::uint32_t>(std::min<std::uint64_t>(bytes, end - position));
  if (n == 0 || buffer == nullptr) return 0;
  auto* dst = static_cast<std::uint8_t*>(buffer);
  // The bytes of the rounded read that lie past the end of the file are
  // never read: they are zeros, not stale memory.
  if (position + n > length) {
    const std::uint64_t from = std::max(position, length);
    // Done before the read starts, because an asynchronous read has no later step here that could
    // fill the tail.
    std::memset(dst + (from - position), 0, static_cast<std::size_t>(position + n - from));
  }
  kfs::Handle* handle = HandleOf(file);

  if (file->isAsync) {
    file->outstandingFileOp = ZTFS_FILEOP_READ;
    SarnFileSystem* self = Self();
    if (self == nullptr || self->ReadAsync(file, handle, dst, n, position) != 0) return 0;
    // Setting this after the start is in order: the callback touches only the slot, and READY
    // comes from polling.
    ztFileSetStatus(file, ZTFILE_STATUS_BUSY);
    // Moves by the full count at once, before the data has arrived; the bytes may be used only
    // after Sync reports READY.
    file->position += n;
    return n;
  }

  ztFileSetStatus(file, ZTFILE_STATUS_BUSY);
  kfs::AsyncOp op;
  op.Read(handle, dst, position, n, nullptr, nullptr, kSyncPriority);
  const int status = WaitWithDeviceCheck(op);
  ztFileSetStatus(file, ZTFILE_STATUS_READY);
  // A failed read returns 0 and leaves the position where it was, so it can be repeated.
  if (status != kfs::OPSTATUS_COMPLETE) return 0;
  const std::uint64_t got = std::min<std::uint64_t>(op.GetResultSize(), n);
  // A short result is padded with zeros and still counted as n, in keeping with the rounded size
  // promised above.
  if (got < n) std::memset(dst + got, 0, static_cast<std::size_t>(n - got));
  file->position += n;
  return n;
}

// Waits for the result even on a file opened as asynchronous; no slot is used. The position
// advances by the bytes actually written, not by those asked for.
std::uint32_t SarnFileSystem::Write(ZtFile* file, const void* buffer, std::uint32_t bytes) {
  if (file == nullptr || buffer == nullptr || bytes == 0) return 0;
  ztFileSetStatus(file, ZTFILE_STATUS_BUSY);
  kfs::AsyncOp op;
  op.Write(HandleOf(file), buffer, static_cast<std::uint64_t>(file->position), bytes, nullptr, nullptr, kSyncPriority);
  WaitWithDeviceCheck(op);
  ztFileSetStatus(file, ZTFILE_STATUS_READY);
  const auto put = static_cast<std::uint32_t>(std::min<std::uint64_t>(op.GetResultSize(), bytes));
  file->position += put;
  return put;
}

std::int64_t SarnFileSystem::SetPosition(ZtFile* file, std::int32_t offset, ZtFileSeekMethod method) {
  if (file == nullptr) return -1;
  std::int64_t target;
  switch (method) {
    case ZTFILE_POS_BEGIN: target = offset; break;
    case ZTFILE_POS_CURRENT: target = file->position + offset; break;
    // The offset counts backwards from the end: length 100 and offset 10 give 90.
    case ZTFILE_POS_END: target = file->length - offset; break;
    default: return -1;
  }
  // Clamped to the true length, so after a rounded read has left the position at 128 in a 100-byte
  // file, a seek by 0 from there gives 100. The inner maximum keeps the range valid for a negative
  // length.
  file->position = std::clamp<std::int64_t>(target, 0, std::max<std::int64_t>(file->length, 0));
  // An asynchronous file keeps its status, since a read may still be in flight and READY would
  // make Sync stop waiting for it.
  if (!file->isAsync) ztFileSetStatus(file, ZTFILE_STATUS_READY);
  return file->position;
}

// Drives asynchronous reads to their end. It waits for the slots of all files, not just this one,
// so another file's read can hold it up; without block it polls once and returns BUSY if any
// remain.
ZtFileStatus SarnFileSystem::Sync(ZtFile* file, std::int32_t block) {
  if (file == nullptr) return ZTFILE_STATUS_ERROR;
  if (ztFileGetStatus(file) != ZTFILE_STATUS_BUSY) return ZTFILE_STATUS_READY;
  SarnFileSystem* self = Self();
  if (file->outstandingFileOp != ZTFS_FILEOP_SEEK && self != nullptr) {
    while (self->IsExecutingRequests()) {
      file->outstandingSize = 0;
      self->CheckForCompletedAsyncOps();
      if (!self->IsExecutingRequests()) break;
      if (!block) return ZTFILE_STATUS_BUSY;
      console::host::AwaitDisc();
    }
    if (file->outstandingFileOp == ZTFS_FILEOP_READ) {
      // The distance moved since Read began, 32 in a read from 96 to 128, padding included.
      file->outstandingSize = static_cast<std::uint32_t>(file->position - file->initialPos);
    }
  }
  ztFileSetStatus(file, ZTFILE_STATUS_READY);
  ztFSTriggerFileOutstandingOpCallback(file);
  return ZTFILE_STATUS_READY;
}

std::int32_t SarnFileSystem::Abort(ZtFile* file) {
  SarnFileSystem* self = Self();
  if (self != nullptr && file != nullptr) self->AbortFileOp(file);
  return 1;
}

// Tests with >= because a rounded read can carry the position past the length.
std::int32_t SarnFileSystem::Eof(ZtFile* file) { return file != nullptr && file->position >= file->length ? 1 : 0; }

// Reports the stored status without polling, so a caller that loops on this alone would see BUSY
// forever; Sync or CheckForCompletedAsyncOps has to run in between.
ZtFileStatus SarnFileSystem::GetStatus(ZtFile* file) {
  return file != nullptr ? ztFileGetStatus(file) : ZTFILE_STATUS_ERROR;
}

std::int32_t SarnFileSystem::Exists(ZtFileSystem*, const char* name) {
  char path[kCorePathSize];
  // A name that is null, empty or refused counts as a file that does not exist.
  if (!MakeCorePath(path, sizeof path, name)) return 0;
  return kfs::Exists(path) ? 1 : 0;
}

}  // namespace TULM::Framework
