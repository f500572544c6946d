/*
 * Mounts archive files by loading each header into memory once, then serves byte ranges of the
 * open archive as files of their own. AddArchiveFromFile probes, loads and parses the header and
 * appends a finished record to a list; Open walks that list under a mutex and hands out a small
 * member record. Read and Seek work on the archive's curroffset, which its open members share, so
 * a member must seek before it reads whenever another may have moved that position. Open itself
 * does not move it.
 */
#include "platform/archive/big_handler.h"

#include <cstring>
#include <new>

#include "platform/debug/debug_channel.h"
#include "platform/filesys/async_op.h"
#include "platform/filesys/handle.h"
#include "platform/filesys/manager.h"
#include "platform/thread/thread_time.h"

namespace KZ::Core {

namespace {

namespace BF = BigFormat;

constexpr const char* kRecordName = "BigFileHandler";
constexpr const char* kHeaderName = "Big Header";

// The result is null when there is no manager or it has no channel, so each print below is guarded
// by a test.
Debug::Channel* PrintChannel() {
  FileSys::Manager* manager = FileSys::Manager::GetInstance();
  return manager != nullptr ? manager->GetPrintChannel() : nullptr;
}

// Waits for the close of a handle that the mount gives up on.
void CloseWait(FileSys::AsyncOp& op, FileSys::Handle* handle) {
  op.Close(handle, nullptr, nullptr, 0);
  op.GetStatus(Thread::kTimeoutNone);
}

// Reads `size` bytes from the start of the file and waits; the bytes read,
// or -1 when the read failed.
std::int64_t ReadWait(FileSys::AsyncOp& op, FileSys::Handle* handle, void* buffer, std::uint64_t size) {
  op.Read(handle, buffer, 0, size, nullptr, nullptr, 0);
  if (op.GetStatus(Thread::kTimeoutNone) != FileSys::OPSTATUS_COMPLETE) return -1;
  // A short read counts as success and returns its smaller count, so the caller must compare the
  // result with the bytes it needs.
  return static_cast<std::int64_t>(op.GetResultSize());
}

}  // namespace

BigHandler::BigHandler(Allocator::ICoreAllocator* allocator) : DeviceDriver("big:"), mAllocator(allocator) {}

BigHandler::~BigHandler() = default;

// Adding at the tail keeps mounting order, which decides the winner when several archives hold the
// same member. The new record's next must be null, because that ends the walk in Open.
void BigHandler::Append(BigFileStruct* archive) {
  mListMutex.Lock();
  if (mBigfileList.tail != nullptr) {
    mBigfileList.tail->next = archive;
  } else {
    mBigfileList.head = archive;
  }
  mBigfileList.tail = archive;
  ++mBigfileList.count;
  mListMutex.Unlock();
}

BigFileStruct* BigHandler::AddArchiveFromFile(const char* path, unsigned /*flags*/) {
  if (path == nullptr || mAllocator == nullptr) return nullptr;
  Debug::Channel* channel = PrintChannel();

  FileSys::AsyncOp op;
  op.Open(path, 0, nullptr, nullptr, 0);
  FileSys::Handle* file = op.GetResultHandle();
  if (file == nullptr) {
    if (channel != nullptr) channel->Print("BigHandler: cannot open archive %.128s\n", path);
    return nullptr;
  }
  const std::uint64_t length = FileSys::GetSize(file);

  alignas(BF::kHeaderAlignment) std::uint8_t probe[BF::kProbeSize] = {};
  // The probe covers the size field of both forms: it ends at byte 16 in the full form and at byte
  // 4 in the compact one. A shorter file gives a smaller count, and that count limits what Big
  // looks at.
  const std::int64_t probed = ReadWait(op, file, probe, sizeof probe);
  const std::uint32_t headerSize =
      probed > 0 ? Big::GetHeaderSize(probe, static_cast<std::size_t>(probed)) : 0;
  if (headerSize == 0 || headerSize > length) {
    if (channel != nullptr) {
      // The order of these tests picks the message. A 14-byte file with a recognised full-form
      // start lacks part of its size field at 12 to 15, so its size reads as 0 and it is reported
      // as cut short, not as something other than an archive.
      if (probed < 0) {
        channel->Print("BigHandler: cannot read archive %.128s\n", path);
      } else if (headerSize == 0 && Big::GetHeaderType(probe, static_cast<std::size_t>(probed)) !=
                                         BigFormat::kHeaderUnknown) {
        channel->Print("BigHandler: %.128s: the header is cut short (%s bytes)\n", path,
                       Debug::DecimalText(probed).c_str());
      } else if (headerSize == 0) {
        channel->Print("BigHandler: %.128s is not an archive\n", path);
      } else {
        channel->Print("BigHandler: %.128s: header size %u exceeds the file's %s bytes\n", path, headerSize,
                       Debug::DecimalText(length).c_str());
      }
    }
    CloseWait(op, file);
    return nullptr;
  }

  // The header, rounded up to whole transfer units.
  const std::uint64_t rounded64 =
      (std::uint64_t{headerSize} + BF::kHeaderRounding - 1) / BF::kHeaderRounding * BF::kHeaderRounding;
  // A 70-byte header gives (70 + 31) / 32 * 32 = 96. The sum is made in 64 bits so that it cannot
  // wrap, then capped at the largest multiple of 32 that fits 32 bits; a header above the cap
  // fails the length check after the read.
  const auto rounded = static_cast<std::uint32_t>(rounded64 < 0xFFFFFFE0u ? rounded64 : 0xFFFFFFE0u);
  auto* header = static_cast<std::uint8_t*>(
      mAllocator->Alloc(rounded, kHeaderName, 0, static_cast<unsigned>(BF::kHeaderAlignment), 0));
  if (header == nullptr) {
    if (channel != nullptr) channel->Print("BigHandler: no memory for the %u-byte header of %.128s\n", rounded, path);
    CloseWait(op, file);
    return nullptr;
  }
  const std::int64_t got = ReadWait(op, file, header, rounded);
  // Getting less than the rounded size is fine when the file ends inside the last unit; getting
  // less than the header itself, or -1, is not.
  if (got < static_cast<std::int64_t>(headerSize)) {
    if (channel != nullptr) channel->Print("BigHandler: cannot read the header of %.128s\n", path);
    mAllocator->Free(header, rounded);
    CloseWait(op, file);
    return nullptr;
  }
  // If a 70-byte file delivers 70 of 96 bytes, the last 26 are zeroed here, so the buffer holds no
  // uninitialised bytes.
  if (got < static_cast<std::int64_t>(rounded)) std::memset(header + got, 0, rounded - static_cast<std::size_t>(got));

  const Big big(header, static_cast<std::size_t>(got), length, channel, path);
  const std::size_t nameBytes = std::strlen(path) + 1;
  // A refused header leaves name null, which in turn leaves block null, so the one branch below
  // undoes a refusal and either failed allocation. Big has its own report for a refusal, hence the
  // IsValid test before the memory message.
  char* name = big.IsValid() ? static_cast<char*>(mAllocator->Alloc(nameBytes, kRecordName, Allocator::kFlagHigh))
                             : nullptr;
  void* block = name != nullptr ? mAllocator->Alloc(sizeof(BigFileStruct), kRecordName, Allocator::kFlagHigh,
                                                    alignof(BigFileStruct), 0)
                                : nullptr;
  if (block == nullptr) {
    if (channel != nullptr && big.IsValid())
      channel->Print("BigHandler: no memory to mount %.128s\n", path);
    if (name != nullptr) mAllocator->Free(name, nameBytes);
    mAllocator->Free(header, rounded);
    CloseWait(op, file);
    return nullptr;
  }
  std::memcpy(name, path, nameBytes);

  auto* archive = new (block) BigFileStruct;
  archive->hFile = file;
  archive->header = header;
  // The copy still points into the header buffer, so that buffer must stay allocated for as long
  // as the archive is mounted.
  archive->mBig = big;
  archive->name = name;
  archive->location = FileSys::GetLocation(file);
  archive->curroffset = static_cast<std::uint64_t>(got);
  archive->headerBytes = rounded;
  archive->nameBytes = nameBytes;
  // This comes last because the record is visible to Open on other threads as soon as it is in the
  // list, so its fields must be complete by then.
  Append(archive);
  return archive;
}

void* BigHandler::Open(const char* path, unsigned /*flags*/, FileSys::Handle** parentOut) {
  if (path == nullptr || mAllocator == nullptr) return nullptr;
  if (std::strncmp(path, "big:", 4) == 0) path += 4;
  if (*path == '/' || *path == '\\') ++path;

  // "archive|member" names one archive by its mounted path.
  const char* bar = std::strchr(path, '|');
  // For "big:/data.big|a.txt" the path is now "data.big|a.txt": the bar is at index 8, the archive
  // name is 8 bytes long and the member is "a.txt". Without a bar the whole path is the member
  // name.
  const char* member = bar != nullptr ? bar + 1 : path;
  const std::size_t archiveNameLength = bar != nullptr ? static_cast<std::size_t>(bar - path) : 0;

  BigFileStruct* found = nullptr;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  mListMutex.Lock();
  for (BigFileStruct* archive = mBigfileList.head; archive != nullptr; archive = archive->next) {
    // Comparing lengths first keeps "data.big" from matching "data.bigger" and keeps memcmp inside
    // both strings. Unlike member names, archive names must match in case.
    if (bar != nullptr &&
        (std::strlen(archive->name) != archiveNameLength || std::memcmp(archive->name, path, archiveNameLength) != 0))
      continue;
    if (archive->mBig.LocateEntry(member, 0, &offset, &size, nullptr, nullptr) != nullptr) {
      found = archive;
      break;
    }
    if (bar != nullptr) break;  // the named archive does not hold it
  }
  mListMutex.Unlock();
  if (found == nullptr) return nullptr;

  void* block = mAllocator->Alloc(sizeof(MemberFileStruct), kRecordName, Allocator::kFlagHigh,
                                  alignof(MemberFileStruct), 0);
  if (block == nullptr) return nullptr;
  auto* file = new (block) MemberFileStruct;
  file->pBigfile = found;
  file->baseoffset = offset;
  file->length = size;
  if (parentOut != nullptr) *parentOut = found->hFile;
  return file;
}

// Releases just the member record; the archive's file stays open for other members. The destructor
// is called by hand because Open built the record with placement new in allocator memory.
void BigHandler::Close(void* file) {
  if (file == nullptr) return;
  static_cast<MemberFileStruct*>(file)->~MemberFileStruct();
  mAllocator->Free(file, sizeof(MemberFileStruct));
}

std::int64_t BigHandler::Read(void* file, void* buffer, std::uint64_t size, FileSys::DeviceDriver* parentDriver,
                              void* parentFile) {
  auto* member = static_cast<MemberFileStruct*>(file);
  if (member == nullptr || buffer == nullptr) return 0;
  BigFileStruct* archive = member->pBigfile;
  if (parentDriver == nullptr || parentFile == nullptr) {
    parentDriver = archive->hFile->mDriver;
    parentFile = archive->hFile->mDevFileHandle;
  }
  const std::uint64_t end = member->baseoffset + member->length;
  const std::uint64_t at = archive->curroffset;
  // At or past the end, or a position that belongs to no place in this
  // member (a failed seek): nothing to read.
  if (at == kUnknownPosition || at < member->baseoffset || at >= end) return 0;
  // For a member at 1000 with length 50 and the position at 1040, end is 1050 and a request for
  // 100 bytes is cut to 10. The next read then finds the position at 1050 and returns 0.
  const std::uint64_t want = size < end - at ? size : end - at;
  const std::int64_t got = parentDriver->Read(parentFile, buffer, want, parentDriver, parentFile);
  if (got < 0) {
    // The mark affects every open member of this archive: reads give 0 bytes and seeks from the
    // current position fail until a seek from the start or the end succeeds.
    archive->curroffset = kUnknownPosition;
    return got;
  }
  archive->curroffset = at + static_cast<std::uint64_t>(got);
  return got;
}

std::uint64_t BigHandler::Seek(void* file, std::uint64_t position, int origin, FileSys::DeviceDriver* parentDriver,
                               void* parentFile) {
  auto* member = static_cast<MemberFileStruct*>(file);
  if (member == nullptr) return 0;
  BigFileStruct* archive = member->pBigfile;
  if (parentDriver == nullptr || parentFile == nullptr) {
    parentDriver = archive->hFile->mDriver;
    parentFile = archive->hFile->mDevFileHandle;
  }

  // The target inside the member; origins 1 and 2 add (wrapping, so that a
  // negative distance stored in the u64 moves backwards).
  std::uint64_t target;
  switch (origin) {
    case FileSys::kSeekBegin:
      target = position;
      break;
    case FileSys::kSeekCurrent: {
      const std::uint64_t at = archive->curroffset;
      if (at == kUnknownPosition || at < member->baseoffset || at - member->baseoffset > member->length) {
        archive->curroffset = kUnknownPosition;
        return 0;
      }
      // At 1040 in a member that starts at 1000, a distance of -10 gives 40 - 10 = 30 through
      // unsigned wrapping.
      target = at - member->baseoffset + position;
      break;
    }
    case FileSys::kSeekEnd:
      target = member->length + position;
      break;
    default:
      target = 0;
      break;
  }
  // A move to before the start wraps to a huge value, so this one test refuses both directions. A
  // target equal to the length is accepted and leaves the position at the end, where reads return
  // 0.
  if (target > member->length) {
    archive->curroffset = kUnknownPosition;
    return 0;
  }

  const std::uint64_t absolute = member->baseoffset + target;
  // Offset and length come from 32-bit values, so absolute cannot equal kUnknownPosition, and a
  // seek after a failure does reach the parent driver.
  if (absolute != archive->curroffset) {
    const std::uint64_t moved = parentDriver->Seek(parentFile, absolute, FileSys::kSeekBegin, parentDriver, parentFile);
    if (moved != absolute) {
      archive->curroffset = kUnknownPosition;
      return 0;
    }
    archive->curroffset = moved;
  }
  return target;
}

std::uint64_t BigHandler::GetSize(void* file) {
  return file != nullptr ? static_cast<MemberFileStruct*>(file)->length : 0;
}

std::uint64_t BigHandler::QueryLocation(void* file) {
  if (file == nullptr) return 0;
  const auto* member = static_cast<const MemberFileStruct*>(file);
  return member->pBigfile->location + member->baseoffset;
}

}  // namespace KZ::Core
