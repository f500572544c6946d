#pragma once
// An engine file system over host files below a root folder, standing in for
// the framework's. Synchronous by default; files opened with the asynchronous
// flag finish their open, reads and seeks when Pump() is called.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "engine/core/file_system.h"

namespace enginetest {

class HostFileSystem {
 public:
  // Prepares the record with _ztFSInit; Result() tells how that went.
  HostFileSystem(const char* name, const char* deviceName, std::string root, std::int32_t slots);
  ~HostFileSystem();
  HostFileSystem(const HostFileSystem&) = delete;
  HostFileSystem& operator=(const HostFileSystem&) = delete;

  ZtFileSystem* Record() { return &fs_; }
  ZtFileSystemError Result() const { return result_; }

  // Finishes every outstanding asynchronous operation, in order.
  void Pump();
  std::size_t Pending() const { return pending_.size(); }

  struct OpenCall {
    std::string name;
    std::uint32_t flags;
  };
  const std::vector<OpenCall>& Opens() const { return opens_; }

  static HostFileSystem* From(ZtFileSystem* fs);

 private:
  struct Slot {
    ZtFile file;
    std::FILE* fp;
  };

  static Slot* SlotOf(ZtFile* file);
  static ZtFile* GetObject(ZtFileSystem* fs, std::int32_t index);
  static std::int32_t CloseFileSystem(ZtFileSystem* fs);
  static const char* GetDeviceName(ZtFileSystem* fs);
  static ZtFileSystemError Open(ZtFileSystem* fs, ZtFile* file, const char* name, std::uint32_t flags);
  static void Close(ZtFile* file);
  static std::uint32_t Read(ZtFile* file, void* buffer, std::uint32_t bytes);
  static std::uint32_t Write(ZtFile* file, const void* buffer, std::uint32_t bytes);
  static std::int64_t SetPosition(ZtFile* file, std::int32_t offset, ZtFileSeekMethod method);
  static ZtFileStatus Sync(ZtFile* file, std::int32_t wait);
  static std::int32_t Abort(ZtFile* file);
  static std::int32_t IsEOF(ZtFile* file);
  static ZtFileStatus GetStatus(ZtFile* file);
  static std::int32_t Exists(ZtFileSystem* fs, const char* name);

  std::string HostPath(const char* name) const;

  ZtFileSystem fs_{};
  std::string root_;
  std::vector<Slot> slots_;
  std::vector<ZtFile*> pending_;
  std::vector<OpenCall> opens_;
  ZtFileSystemError result_;
};

}  // namespace enginetest
