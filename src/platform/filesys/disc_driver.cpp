/*
 * Serves files of the optical disc through the DVD library, with one DiscFile record per open
 * file. Open turns a path into an entry number and fills the record; Read and Seek work from the
 * position stored in it, and Close hands it back. Read clips the request to the file and leaves
 * the library's alignment demands to ReadBounded. The record carries no lock, so operations on one
 * file must not overlap.
 */
#include "platform/filesys/disc_driver.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/debug/debug_channel.h"
#include "platform/filesys/manager.h"

namespace KZ::Core::FileSys {

CheckForDeviceErrorsFunc gCheckForDeviceErrorsCallback = nullptr;

bool DefaultCheckForDeviceErrors() { return false; }

RvlFileDeviceDriver fdd_d;
// Manager::Init builds the disc device on this pointer.
DeviceDriver* libdevice = &fdd_d;

namespace {

// Disc offsets are signed 32-bit; positions stay below this so that an
// aligned read around them still fits.
constexpr std::uint64_t kPositionLimit = 0x80000000ull;
// 0x80000000 - 64 = 0x7FFFFFC0, so rounding a read's end up to the next 32-byte boundary cannot
// leave the signed 32-bit range.
constexpr std::uint64_t kReadLimit = kPositionLimit - 2 * DVD_ALIGNMENT;

// Adding 31 and clearing the low bits works only because the alignment is a power of two: 33
// becomes 64, 64 stays 64.
constexpr std::uint32_t RoundUp32(std::uint32_t n) { return (n + DVD_ALIGNMENT - 1) & ~(DVD_ALIGNMENT - 1); }

void Report(const char* what, const char* path) {
  Manager* manager = Manager::GetInstance();
  if (manager != nullptr && manager->GetPrintChannel() != nullptr)
    manager->GetPrintChannel()->Print("FileSys: %s: %.64s\n", what, path);
}

}  // namespace

void* RvlFileDeviceDriver::Open(const char* path, unsigned /*flags*/, Handle** /*parentOut*/) {
  if (path == nullptr) return nullptr;
  char name[kDiscPathSize];
  const std::size_t length = std::strlen(path);
  if (length >= sizeof name) {
    Report("disc path too long", path);
    return nullptr;
  }
  // Running up to i == length copies the terminator as well.
  for (std::size_t i = 0; i <= length; ++i) name[i] = path[i] == '\\' ? '/' : path[i];

  const char* rest = name;
  if (std::strncmp(rest, "DVD:", 4) == 0) rest += 4;
  // The '/' after the device name, or the one that begins an absolute path.
  if (*rest == '\0') return nullptr;
  // Both "DVD:/dir/file" and "/dir/file" end up as "dir/file". The empty check above keeps this
  // step from passing the terminator of a bare "DVD:".
  ++rest;

  const s32 entry = DVDConvertPathToEntrynum(rest);
  if (entry < 0) return nullptr;
  DVDFileInfo info;
  if (!DVDFastOpen(entry, &info)) return nullptr;

  void* block = AllocRecord(sizeof(DiscFile), "FileSys::DeviceFileHandle", 0, alignof(DiscFile));
  if (block == nullptr) {
    // The library's file is already open and no record will exist for Close to release, so it is
    // closed at once.
    DVDClose(&info);
    return nullptr;
  }
  auto* file = new (block) DiscFile;
  // The stack record is not closed on success: its address, length and entry number move to the
  // heap record, and Close later ends the open through that one.
  file->mFileInfo.startAddr = info.startAddr;
  file->mFileInfo.length = info.length;
  file->mFileInfo.entryNum = info.entryNum;
  file->mPosition = 0;
  return file;
}

void RvlFileDeviceDriver::Close(void* handle) {
  auto* file = static_cast<DiscFile*>(handle);
  if (file == nullptr) return;
  DVDClose(&file->mFileInfo);
  file->~DiscFile();
  FreeRecord(file, sizeof(DiscFile));
}

// Reads in two stages because the drive needs an aligned target, offset and length. With an
// aligned buffer, position 0 and size 100, the first stage reads 96 bytes directly; the second
// fetches the 32-byte block at 96 and copies 4 bytes of it. A misaligned buffer or position skips
// the first stage. A failed drive read returns its negative result even when earlier bytes are
// already in the buffer.
s32 RvlFileDeviceDriver::ReadBounded(DiscFile* file, std::uint8_t* buffer, std::uint32_t size,
                                     std::uint32_t position) {
  std::uint32_t done = 0;
  // The aligned bulk goes straight into the caller's memory.
  if (reinterpret_cast<std::uintptr_t>(buffer) % DVD_ALIGNMENT == 0 && position % DVD_OFFSET_ALIGNMENT == 0) {
    const std::uint32_t bulk = size & ~(DVD_ALIGNMENT - 1);
    if (bulk > 0) {
      const s32 result = DVDReadPrio(&file->mFileInfo, buffer, static_cast<s32>(bulk), static_cast<s32>(position),
                                     kDiscPriority);
      if (result < 0) return result;
      done = bulk;
    }
  }
  if (done == size) return static_cast<s32>(done);

  // The rest is staged through an aligned buffer: whole 32-byte blocks from
  // an aligned disc offset, of which the wanted bytes are copied out.
  const std::uint32_t bounceSize = std::min(RoundUp32(size - done + DVD_ALIGNMENT), kDiscBounceSize);
  // The size includes a spare block for the up to 31 bytes skipped at the front, so a small rest
  // needs a single drive read; a larger one loops in pieces of kDiscBounceSize.
  auto* bounce = static_cast<std::uint8_t*>(AllocRecord(bounceSize, "FileSys::Bounce Buffer", 0, DVD_ALIGNMENT));
  if (bounce == nullptr) return DVD_RESULT_FATAL_ERROR;
  while (done < size) {
    const std::uint32_t at = position + done;
    const std::uint32_t start = at & ~(DVD_ALIGNMENT - 1);
    const std::uint32_t skip = at - start;
    // Position 50 and size 100000 with nothing done yet give start 32, skip 18, a span of 65536
    // and 65518 bytes taken. The next pass begins at 65568, which is aligned, so skip is 0 from
    // then on. The last span may reach up to 31 bytes past the wanted range; take keeps those out
    // of the caller's buffer.
    const std::uint32_t span = std::min(RoundUp32(skip + (size - done)), bounceSize);
    const std::uint32_t take = std::min(size - done, span - skip);
    const s32 result =
        DVDReadPrio(&file->mFileInfo, bounce, static_cast<s32>(span), static_cast<s32>(start), kDiscPriority);
    if (result < 0) {
      FreeRecord(bounce, bounceSize);
      return result;
    }
    std::memcpy(buffer + done, bounce + skip, take);
    done += take;
  }
  FreeRecord(bounce, bounceSize);
  return static_cast<s32>(done);
}

std::int64_t RvlFileDeviceDriver::Read(void* handle, void* buffer, std::uint64_t size, DeviceDriver*, void*) {
  auto* file = static_cast<DiscFile*>(handle);
  if (file == nullptr || (buffer == nullptr && size != 0)) return DVD_RESULT_FATAL_ERROR;
  const std::uint64_t length = file->mFileInfo.length;
  const std::uint64_t position = file->mPosition;
  // Must come before the subtractions below, which would wrap for a position beyond either limit.
  // With length 100 and position 90, a request for 32 bytes is cut to 10.
  if (position >= length || position >= kReadLimit || size == 0) return 0;
  // Reads end at the end of the file: the drive's zero-filled tail is not data.
  const std::uint64_t amount = std::min({size, length - position, kReadLimit - position});
  const s32 result = ReadBounded(file, static_cast<std::uint8_t*>(buffer), static_cast<std::uint32_t>(amount),
                                 static_cast<std::uint32_t>(position));
  // A failed read leaves the position alone, so the same read can be repeated.
  if (result > 0) file->mPosition += static_cast<std::uint64_t>(result);
  return result;
}

std::uint64_t RvlFileDeviceDriver::Seek(void* handle, std::uint64_t position, int origin, DeviceDriver*, void*) {
  auto* file = static_cast<DiscFile*>(handle);
  if (file == nullptr) return 0;
  if (origin == kSeekBegin && position == file->mPosition) return position;
  std::uint64_t target;
  switch (origin) {
    case kSeekBegin:
      target = position;
      break;
    case kSeekCurrent:
      // Backward moves rely on unsigned wrap-around: with length 100, kSeekEnd and -4 as a 64-bit
      // value give 96. Going below zero gives a huge target, which the range check refuses.
      target = file->mPosition + position;
      break;
    case kSeekEnd:
      target = file->mFileInfo.length + position;
      break;
    default:
      target = 0;
      break;
  }
  // The end itself is allowed, and a Read there returns 0. A refused or failed seek returns 0 and
  // keeps the old position.
  if (target > file->mFileInfo.length || target >= kPositionLimit) return 0;
  if (DVDSeekPrio(&file->mFileInfo, static_cast<s32>(target), kDiscPriority) < 0) return 0;
  file->mPosition = target;
  return target;
}

std::uint64_t RvlFileDeviceDriver::GetSize(void* handle) {
  auto* file = static_cast<DiscFile*>(handle);
  return file != nullptr ? file->mFileInfo.length : 0;
}

std::int64_t RvlFileDeviceDriver::Write(void*, const void*, std::uint64_t, DeviceDriver*, void*) { return 0; }
bool RvlFileDeviceDriver::Resize(void*, std::uint64_t) { return false; }
bool RvlFileDeviceDriver::Delete(const char*) { return false; }
bool RvlFileDeviceDriver::Move(const char*, const char*) { return false; }
void* RvlFileDeviceDriver::FindBegin(const char*, FindData*) { return nullptr; }
bool RvlFileDeviceDriver::FindNext(void*, FindData*) { return false; }
bool RvlFileDeviceDriver::FindEnd(void*) { return false; }
bool RvlFileDeviceDriver::DirectoryCreate(const char*) { return false; }
bool RvlFileDeviceDriver::DirectoryRemove(const char*) { return false; }

bool RvlFileDeviceDriver::CheckForDeviceErrors() {
  // Copied once, so the test and the call use the same pointer even if the global changes in
  // between.
  const CheckForDeviceErrorsFunc callback = gCheckForDeviceErrorsCallback;
  return callback != nullptr ? callback() : false;
}

}  // namespace KZ::Core::FileSys
