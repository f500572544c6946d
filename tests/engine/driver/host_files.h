#pragma once
// A read-only engine file system over host files (absolute host paths), one
// file open at a time, so that readers that open files by name can be tested.
#include <cstdio>

#include "engine/core/file_system.h"

namespace drivertest {

class HostFiles {
 public:
  HostFiles() {
    fs_.fsGetObject = +[](ZtFileSystem*, std::int32_t) { return &Self()->file_; };
    fs_.fsClose = +[](ZtFileSystem*) { return 1; };
    fs_.fsGetDeviceName = +[](ZtFileSystem* fs) { return static_cast<const char*>(fs->deviceName); };
    fs_.fsFileFunc.open = +[](ZtFileSystem*, ZtFile* file, const char* name, std::uint32_t) {
      std::FILE* fp = std::fopen(name, "rb");
      if (fp == nullptr) return ZTFS_ERROR_FILENOTFOUND;
      Self()->fp_ = fp;
      std::fseek(fp, 0, SEEK_END);
      file->length = std::ftell(fp);
      std::fseek(fp, 0, SEEK_SET);
      file->position = 0;
      return ZTFS_ERROR_NOERROR;
    };
    fs_.fsFileFunc.close = +[](ZtFile*) {
      if (Self()->fp_ != nullptr) std::fclose(Self()->fp_);
      Self()->fp_ = nullptr;
    };
    fs_.fsFileFunc.read = +[](ZtFile* file, void* buffer, std::uint32_t bytes) {
      const auto n = static_cast<std::uint32_t>(std::fread(buffer, 1, bytes, Self()->fp_));
      file->position += n;
      return n;
    };
    fs_.fsFileFunc.write = +[](ZtFile*, const void*, std::uint32_t) { return 0u; };
    fs_.fsFileFunc.setPosition = +[](ZtFile* file, std::int32_t offset, ZtFileSeekMethod method) -> std::int64_t {
      const int whence = method == ZTFILE_POS_BEGIN ? SEEK_SET : method == ZTFILE_POS_CURRENT ? SEEK_CUR : SEEK_END;
      if (std::fseek(Self()->fp_, offset, whence) != 0) return -1;
      file->position = std::ftell(Self()->fp_);
      return file->position;
    };
    fs_.fsFileFunc.sync = +[](ZtFile*, std::int32_t) { return ZTFILE_STATUS_READY; };
    fs_.fsFileFunc.abort = +[](ZtFile*) { return 1; };
    fs_.fsFileFunc.isEOF = +[](ZtFile* file) { return file->position >= file->length ? 1 : 0; };
    fs_.fsFileFunc.getStatus = +[](ZtFile*) { return ZTFILE_STATUS_READY; };
    fs_.fsFileFunc.fExists = +[](ZtFileSystem*, const char*) { return 1; };
    Self() = this;
    ok_ = _ztFSInit(&fs_, 1, "host", "host:") == ZTFS_ERROR_NOERROR && ZtFSManagerRegister(&fs_) == 1;
    if (ok_) ZtFSManagerSetDefaultFileSystem(&fs_);
  }
  // The engine's file-system manager outlives engine runs: one instance, its
  // device name given again for each run.
  static HostFiles& Attach() {
    static HostFiles files;
    if (files.fs_.deviceName == nullptr) ZtFileSystemSetDeviceName(&files.fs_, "host:");
    ZtFSManagerSetDefaultFileSystem(&files.fs_);
    return files;
  }
  // Lives until the engine has closed its file systems; the device name's
  // copy goes back to the engine before that (Release).
  ~HostFiles() {
    if (fp_ != nullptr) std::fclose(fp_);
    Self() = nullptr;
  }
  void Release() {
    if (fs_.deviceName != nullptr) ZtFileSystemSetDeviceName(&fs_, nullptr);
  }
  HostFiles(const HostFiles&) = delete;
  HostFiles& operator=(const HostFiles&) = delete;
  bool Ok() const { return ok_; }

 private:
  static HostFiles*& Self() {
    static HostFiles* self = nullptr;
    return self;
  }
  ZtFileSystem fs_{};
  ZtFile file_{};
  std::FILE* fp_ = nullptr;
  bool ok_ = false;
};

}  // namespace drivertest
