/*
 * Serves an engine file system from stdio streams below a host root folder. The constructor fills
 * the record's function table with static functions; those given the record find their object
 * through a map keyed by its address, while per-file calls cast the ZtFile to the slot around it.
 * A synchronous open ends in the ready status at once. Files opened with the asynchronous flag
 * join a queue instead, and Pump later sets them ready and triggers their callbacks.
 */
#include "test_file_system.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <map>

#include "engine/core/string_functions.h"

namespace enginetest {
namespace {

// Function-local, so the map is constructed on first use, whatever the order of static
// initialisation.
std::map<ZtFileSystem*, HostFileSystem*>& Owners() {
  static std::map<ZtFileSystem*, HostFileSystem*> owners;
  return owners;
}

// Writing without append truncates through a "w" mode. Read, write and append without create gives
// "r+b", which fails on a missing file, whereas an "a" mode would create it and force writes to
// the end.
const char* HostMode(std::uint32_t flags) {
  const bool read = (flags & ZTFS_OPEN_READ) != 0;
  const bool write = (flags & ZTFS_OPEN_WRITE) != 0;
  const bool append = (flags & ZTFS_OPEN_APPEND) != 0;
  if (!write) return "rb";
  if (append && !(flags & ZTFS_OPEN_CREATE) && read) return "r+b";
  if (append) return read ? "a+b" : "ab";
  return read ? "w+b" : "wb";
}

}  // namespace

HostFileSystem::HostFileSystem(const char* name, const char* deviceName, std::string root, std::int32_t slots)
    : root_(std::move(root)), slots_(static_cast<std::size_t>(slots)) {
  // Registered before _ztFSInit runs, so that a callback made during it can already find this
  // object.
  Owners()[&fs_] = this;
  for (Slot& s : slots_) {
    s.file = ZtFile{};
    s.fp = nullptr;
  }
  fs_.fsGetObject = &GetObject;
  fs_.fsClose = &CloseFileSystem;
  fs_.fsGetDeviceName = &GetDeviceName;
  // Positional: the entries must stay in the order in which the engine declares the members of
  // fsFileFunc.
  fs_.fsFileFunc = {&Open, &Close, &Read, &Write, &SetPosition, &Sync, &Abort, &IsEOF, &GetStatus, &Exists};
  result_ = _ztFSInit(&fs_, slots, name, deviceName);
}

HostFileSystem::~HostFileSystem() {
  for (Slot& s : slots_) {
    if (s.fp != nullptr) std::fclose(s.fp);
  }
  if (fs_.deviceName != nullptr) ZtFileSystemSetDeviceName(&fs_, nullptr);
  Owners().erase(&fs_);
}

HostFileSystem* HostFileSystem::From(ZtFileSystem* fs) {
  auto it = Owners().find(fs);
  return it == Owners().end() ? nullptr : it->second;
}

void HostFileSystem::Pump() {
  std::vector<ZtFile*> done;
  // Taking the queue first means an operation started inside a callback lands in the emptied
  // pending_, waits for the next Pump and cannot disturb this loop.
  done.swap(pending_);
  for (ZtFile* file : done) {
    ztFileSetStatus(file, ZTFILE_STATUS_READY);
    ztFSTriggerFileOutstandingOpCallback(file);
  }
}

// Works because file is the first member of Slot, so both share one address. Putting another
// member before it would break Open, Close and the other per-file calls.
HostFileSystem::Slot* HostFileSystem::SlotOf(ZtFile* file) { return reinterpret_cast<Slot*>(file); }

// With device name "disk:" and root "/tmp/r", "disk:a\b.txt" loses its prefix, has its backslash
// turned and becomes "/tmp/r/a/b.txt". A name without the prefix is taken whole.
std::string HostFileSystem::HostPath(const char* name) const {
  std::string rest = name;
  if (fs_.deviceName != nullptr) {
    const std::size_t n = std::strlen(fs_.deviceName);
    if (rest.size() >= n && StrICmp(rest.substr(0, n).c_str(), fs_.deviceName) == 0) rest = rest.substr(n);
  }
  std::replace(rest.begin(), rest.end(), '\\', '/');
  return root_ + "/" + rest;
}

// The address stays good for the life of this object, since slots_ gets its size in the
// constructor and is not resized afterwards.
ZtFile* HostFileSystem::GetObject(ZtFileSystem* fs, std::int32_t index) {
  HostFileSystem* self = From(fs);
  if (index < 0 || static_cast<std::size_t>(index) >= self->slots_.size()) return nullptr;
  return &self->slots_[static_cast<std::size_t>(index)].file;
}

std::int32_t HostFileSystem::CloseFileSystem(ZtFileSystem*) { return 1; }

const char* HostFileSystem::GetDeviceName(ZtFileSystem* fs) { return fs->deviceName; }

ZtFileSystemError HostFileSystem::Open(ZtFileSystem* fs, ZtFile* file, const char* name, std::uint32_t flags) {
  HostFileSystem* self = From(fs);
  self->opens_.push_back({name, flags});
  Slot* slot = SlotOf(file);
  slot->fp = std::fopen(self->HostPath(name).c_str(), HostMode(flags));
  if (slot->fp == nullptr) return ZTFS_ERROR_FILENOTFOUND;
  // The length is measured by seeking to the end. A 100-byte file opened for appending then starts
  // at position 100, and otherwise at 0.
  std::fseek(slot->fp, 0, SEEK_END);
  file->length = std::ftell(slot->fp);
  const bool append = (flags & ZTFS_OPEN_APPEND) != 0 && (flags & ZTFS_OPEN_WRITE) != 0;
  file->position = append ? file->length : 0;
  std::fseek(slot->fp, static_cast<long>(file->position), SEEK_SET);
  file->initialPos = file->position;
  file->error = ZTFILE_ERROR_NOERROR;
  file->outstandingSize = 0;
  if ((flags & ZTFS_OPEN_ASYNC) != 0) {
    file->isAsync = 1;
    self->pending_.push_back(file);  // the open finishes on Pump
  } else {
    file->isAsync = 0;
    ztFileSetStatus(file, ZTFILE_STATUS_READY);
  }
  return ZTFS_ERROR_NOERROR;
}

void HostFileSystem::Close(ZtFile* file) {
  Slot* slot = SlotOf(file);
  if (slot->fp != nullptr) std::fclose(slot->fp);
  slot->fp = nullptr;
  file->isAsync = 0;
  HostFileSystem* self = From(file->fileSystem);
  // Dropped from the queue, even if entered several times, so that a later Pump does not call back
  // for a closed file.
  self->pending_.erase(std::remove(self->pending_.begin(), self->pending_.end(), file), self->pending_.end());
}

// The bytes are in the buffer on return even for an asynchronous file; just the completion waits
// for Pump. A 4-byte read at position 8 of a 10-byte file returns 2, leaving initialPos 8 and
// position 10.
std::uint32_t HostFileSystem::Read(ZtFile* file, void* buffer, std::uint32_t bytes) {
  Slot* slot = SlotOf(file);
  const std::uint32_t got = static_cast<std::uint32_t>(std::fread(buffer, 1, bytes, slot->fp));
  file->initialPos = file->position;
  file->position += got;
  if (file->isAsync) {
    file->outstandingFileOp = ZTFS_FILEOP_READ;
    file->outstandingSize = got;
    ztFileSetStatus(file, ZTFILE_STATUS_BUSY);
    From(file->fileSystem)->pending_.push_back(file);
  }
  return got;
}

std::uint32_t HostFileSystem::Write(ZtFile* file, const void* buffer, std::uint32_t bytes) {
  Slot* slot = SlotOf(file);
  const std::uint32_t put = static_cast<std::uint32_t>(std::fwrite(buffer, 1, bytes, slot->fp));
  file->position += put;
  // The length grows just when the write passes the old end: 8 bytes written at position 6 of a
  // 10-byte file make it 14.
  if (file->position > file->length) file->length = file->position;
  return put;
}

std::int64_t HostFileSystem::SetPosition(ZtFile* file, std::int32_t offset, ZtFileSeekMethod method) {
  std::int64_t target;
  switch (method) {
    case ZTFILE_POS_BEGIN: target = offset; break;
    case ZTFILE_POS_CURRENT: target = file->position + offset; break;
    // The offset counts back from the end: 10 in a 100-byte file gives 90. A negative one lands
    // past the end and is refused below, before the stream or the position has changed.
    case ZTFILE_POS_END: target = file->length - offset; break;
    default: return -1;
  }
  if (target < 0 || target > file->length) return -1;  // no seeking outside the file
  std::fseek(SlotOf(file)->fp, static_cast<long>(target), SEEK_SET);
  file->position = target;
  if (file->isAsync) From(file->fileSystem)->pending_.push_back(file);
  return target;
}

ZtFileStatus HostFileSystem::Sync(ZtFile* file, std::int32_t) { return ztFileGetStatus(file); }

std::int32_t HostFileSystem::Abort(ZtFile*) { return 1; }

// Judged by position rather than feof, so it answers 1 as soon as the last byte has been read, and
// at once for an empty file.
std::int32_t HostFileSystem::IsEOF(ZtFile* file) { return file->position >= file->length ? 1 : 0; }

ZtFileStatus HostFileSystem::GetStatus(ZtFile* file) { return ztFileGetStatus(file); }

std::int32_t HostFileSystem::Exists(ZtFileSystem* fs, const char* name) {
  struct stat st;
  return ::stat(From(fs)->HostPath(name).c_str(), &st) == 0 ? 1 : 0;
}

}  // namespace enginetest
