#pragma once
// The framework's file system "kzh": the platform's core file library
// plugged into the engine's file-system manager as its default file system,
// with the game's archives mounted under "big:".
#include <cstddef>
#include <cstdint>

#include "engine/core/file_system.h"
#include "foundation/default_allocator.h"
#include "foundation/singleton.h"
// Stream::GetAlignSize, the read alignment.
#include "framework/core/stream_manager.h"
#include "platform/allocator/allocator.h"

class String;

namespace KZ::Core {
class BigHandler;
struct BigFileStruct;
namespace FileSys {
class AsyncOp;
class Device;
class Handle;
}  // namespace FileSys
}  // namespace KZ::Core

namespace KZ::Thread {
class Mutex;
}

namespace TULM::Framework {

class SarnFileSystem : public Singleton<SarnFileSystem> {
 public:
  using DamagedDiscFn = bool (*)();

  static constexpr std::uint32_t MAX_BIG_FILES = 4;
  static constexpr int kNumLoadRequests = 8;
  static constexpr std::uint32_t kDefaultMaxFiles = 5;
  static constexpr std::uint32_t kDefaultSize = 40960;
  // Room for a core path made from a name (the core composes search paths
  // into 256 bytes, "location/" included).
  static constexpr std::size_t kCorePathSize = 240;

  // One asynchronous read in flight; free while m_pfileOp is null.
  struct AsyncRead {
    ZtFile* pZtFile;
    KZ::Core::FileSys::AsyncOp* m_pfileOp;
    std::uint32_t bytesToRead;
    int complete;
  };

  // One open-file record: the engine's file, then the core file behind it.
  struct OpenFile {
    ZtFile file;
    KZ::Core::FileSys::Handle* hFile;
  };

  SarnFileSystem();
  ~SarnFileSystem() override;

  void SetMaxFiles(std::uint32_t maxFiles) { m_maxFiles = maxFiles; }
  std::uint32_t GetMaxFiles() const { return m_maxFiles; }
  void SetSize(std::uint32_t size) { m_size = size; }
  std::uint32_t GetSize() const { return m_size; }

  // Installs the file system over the allocator and makes it the engine's
  // default. False when installation or registration failed (or it is
  // installed already).
  bool Init(KZ::Allocator::IAllocator* allocator);
  // Undoes Init at power-off: reads in flight are cancelled, the file system
  // leaves the engine's manager, its open files are closed and everything it
  // allocated (the device name the engine copied included) is freed. The
  // core file services stay up for whatever still runs. Init may follow.
  void Uninstall();
  // Mounts one archive; whether it was added.
  bool AddBigFile(const char* fileName);
  void RegisterDamagedDiscFn(DamagedDiscFn fn) { m_damagedFn = fn; }
  DamagedDiscFn GetDamagedDiscFn() const { return m_damagedFn; }

  // The name as the archive device expects it once an archive is mounted,
  // otherwise with its separators normalised; null for a null or empty name.
  // The result always ends inside the buffer.
  static char* GetBigFileSafeFilename(char* out, std::uint32_t size, const char* fileName);
  static bool FormatFilename(String& out, const String& in);
  static bool FormatBigFilename(String& out, const String& in);

  // Turns a name given to the file system (from data or the command line)
  // into a path for the core file library that cannot leave the disc: "kzh:"
  // goes, "DVD:" and "big:" stay, '/' and '\' are separators, "." and empty
  // parts go, ".." takes the previous part away. False, with a report, for
  // other devices, a ".." above the root, control characters, no file part
  // or a path that does not fit.
  static bool MakeCorePath(char* out, std::size_t size, const char* name);
  // The core open flags for engine open flags.
  static unsigned CoreOpenFlags(std::uint32_t flags);

  bool IsExecutingRequests();
  void CheckForCompletedAsyncOps();

  ZtFileSystem* GetZtFileSystem() const { return m_pZtFileSystem; }
  KZ::Core::BigHandler* GetBigHandler() const { return m_pBigFileSystem; }
  const AsyncRead* GetLoadRequests() const { return m_pLoadRequests; }

  // Whether names are formatted for archives (an archive has been added).
  static bool m_useBigFiles;

  // The engine's file-system functions.
  static ZtFile* GetFileObject(ZtFileSystem* fs, std::int32_t index);
  static std::int32_t CloseFilesystem(ZtFileSystem* fs);
  static const char* GetDeviceName(ZtFileSystem* fs);
  static ZtFileSystemError Open(ZtFileSystem* fs, ZtFile* file, const char* name, std::uint32_t flags);
  static void Close(ZtFile* file);
  static std::uint32_t Read(ZtFile* file, void* buffer, std::uint32_t bytes);
  static std::uint32_t Write(ZtFile* file, const void* buffer, std::uint32_t bytes);
  static std::int64_t SetPosition(ZtFile* file, std::int32_t offset, ZtFileSeekMethod method);
  static ZtFileStatus Sync(ZtFile* file, std::int32_t block);
  static std::int32_t Abort(ZtFile* file);
  static std::int32_t Eof(ZtFile* file);
  static ZtFileStatus GetStatus(ZtFile* file);
  static std::int32_t Exists(ZtFileSystem* fs, const char* name);

 private:
  bool Install(KZ::Allocator::ICoreAllocator* allocator, std::uint32_t maxFiles);
  bool InitCoreServices();
  void FreeInstallation();
  int ReadAsync(ZtFile* file, KZ::Core::FileSys::Handle* handle, void* dst, std::uint32_t n,
                std::uint64_t position);
  bool AbortFileOp(ZtFile* file);
  static void AsyncCallback(KZ::Core::FileSys::AsyncOp* op);
  void AsyncCompleteCB(KZ::Core::FileSys::AsyncOp* op);
  void ReleaseSlot(AsyncRead& slot);

  ZtFileSystem* m_pZtFileSystem = nullptr;
  KZ::Core::BigFileStruct* m_pBigHandle = nullptr;
  KZ::Core::BigHandler* m_pBigFileSystem = nullptr;
  KZ::Core::FileSys::Device* m_pBigFileDevice = nullptr;
  ZtFileSystem* m_pFileSystemData = nullptr;
  TULM::Common::DefaultICoreAllocator* m_pAllocator = nullptr;
  KZ::Allocator::IAllocator* m_pAllocatorOrig = nullptr;
  AsyncRead* m_pLoadRequests = nullptr;
  char* m_pFilesystemName = nullptr;
  std::uint32_t m_maxFiles = kDefaultMaxFiles;
  KZ::Thread::Mutex* m_mutex = nullptr;
  std::uint32_t m_size = kDefaultSize;
  DamagedDiscFn m_damagedFn = nullptr;

  OpenFile* m_pOpenFiles = nullptr;
  // Room for the core allocator adapter, built by Init.
  alignas(TULM::Common::DefaultICoreAllocator) unsigned char m_allocatorStorage[sizeof(TULM::Common::DefaultICoreAllocator)];
};

}  // namespace TULM::Framework
