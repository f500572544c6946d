/*
 * Turns the save library's file calls into NAND calls on the current directory, through three
 * descriptors and one sector buffer that they share. OpenFile hands out a handle and writes or
 * checks the driver's own header in front of the content; WriteFile then fills the buffer and
 * sends it out a sector at a time, while ReadFile uses it as a one-sector cache. Because of that
 * sharing, reads are refused while a file is open for writing. New content replaces the old when
 * CloseFile succeeds; Drop abandons it. The allocator must be set before a driver is constructed,
 * since the constructor takes its buffers from it.
 */
#include "savedata/sarnmc_driver.h"

#include <algorithm>
#include <cstring>

#include "foundation/endian.h"
#include "savedata/save_container.h"

namespace Sarnmc {
namespace {

KZ::Allocator::IAllocator* gAllocator = nullptr;
constexpr u32 kCopyBufferSize = 4096;
// The stride of the name list that NANDReadDir fills: the longest name plus its terminator.
constexpr u32 kNameUnits = NAND_MAX_NAME + 1;
constexpr const char* kBannerName = "banner.bin";

// Each wider choice keeps the bits of the narrower one (0x30, 0x3C, 0x3F); a value not listed gets
// the narrowest.
u8 NandPermission(REVFilePermission p) {
  switch (p) {
    case REV_PERMISSION_GROUP:
      return 0x3C;
    case REV_PERMISSION_ALL:
      return 0x3F;
    default:
      return 0x30;
  }
}

// Separates unreadable file content (CR_CORRUPT, which OpenFile also gives for a bad header) from
// a damaged file system (CR_DAMAGED).
int ReadCode(s32 nand) {
  if (nand == NAND_RESULT_AUTHENTICATION || nand == NAND_RESULT_ECC_CRIT) return CR_CORRUPT;
  if (nand == NAND_RESULT_CORRUPT) return CR_DAMAGED;
  return CR_ERROR;
}

}  // namespace

void SetMemAllocator(KZ::Allocator::IAllocator* allocator) { gAllocator = allocator; }
KZ::Allocator::IAllocator* GetMemAllocator() { return gAllocator; }

void* AllocateMemSize(const char* name, std::size_t size, std::uint32_t alignment) {
  (void)name;  // the allocators of this system keep no names
  if (gAllocator == nullptr) return nullptr;
  return gAllocator->Alloc(size, KZ::TagValuePair(KZ::kTagAlignment, alignment));
}

// The size must be the one given to AllocateMemSize, so callers have to keep it or compute it
// again. A null pointer is ignored, which lets callers free buffers that were never made.
void FreeMemSize(void* p, std::size_t size) {
  if (gAllocator != nullptr && p != nullptr) gAllocator->Free(p, size);
}

REVDriver::REVDriver() {
  mpIOBuffer = static_cast<std::uint8_t*>(AllocateMemSize("Memcard I/O Buffer", MEMCARD_SECTOR_SIZE, 32));
  mpCopyBuffer = static_cast<std::uint8_t*>(AllocateMemSize("Safe Copy Buffer", kCopyBufferSize, 32));
  if (mpIOBuffer != nullptr) std::memset(mpIOBuffer, 0, MEMCARD_SECTOR_SIZE);
  if (mpCopyBuffer != nullptr) std::memset(mpCopyBuffer, 0, kCopyBufferSize);
  NANDInit();
  char home[NAND_MAX_PATH];
  // Bare file names are resolved against the current directory, and FindFirst lists it, so this
  // choice decides where saves are found.
  if (NANDGetHomeDir(home) == NAND_RESULT_OK) NANDChangeDir(home);
}

REVDriver::~REVDriver() {
  // Files are closed before the buffers go, because a file opened for writing was given the copy
  // buffer. A save still being written here is abandoned, not committed.
  for (Descriptor& d : mDescriptors) {
    if (d.open) Drop(d);
  }
  FreeMemSize(mpFindBuffer, mFindCount * kNameUnits);
  FreeMemSize(mpIOBuffer, MEMCARD_SECTOR_SIZE);
  FreeMemSize(mpCopyBuffer, kCopyBufferSize);
}

// Mounting just sets a flag; no NAND call is made and the descriptors are not touched.
int REVDriver::Mount() {
  mMounted = true;
  return CR_SUCCESS;
}

int REVDriver::Unmount() {
  mMounted = false;
  return CR_SUCCESS;
}

// Rounds content plus driver header up to whole sectors, as WriteSector writes nothing smaller.
// One byte past a full sector costs another sector, and a negative size counts as empty content,
// which still pays for the header.
u32 REVDriver::GetFileBlocks(const FileInfo& fileInfo) const {
  const std::int64_t bytes = fileInfo.fileByteSize < 0 ? 0 : fileInfo.fileByteSize;
  return static_cast<u32>((bytes + SarnmcIface::kDriverHeaderSize + mSectorSize - 1) / mSectorSize);
}

int REVDriver::GetFreeCardSpace() {
  u32 bytes = 0, inodes = 0;
  return NANDFreeBlocks(&bytes, &inodes) == NAND_RESULT_OK ? CR_SUCCESS : CR_ERROR;
}

bool REVDriver::IsSufficientSpace(u32 blocks, u32 files, bool* sysBlocks, bool* sysFiles, bool* homeBlocks,
                                  bool* homeFiles) {
  *sysBlocks = *sysFiles = *homeBlocks = *homeFiles = true;
  if (blocks == 0 && files == 0) return true;
  u32 answer = 0;
  // When the check itself fails, the result is false while all four flags stay true. A caller can
  // thus tell a failed query from a real shortage, which clears at least one flag for each reason
  // NANDCheck names below.
  if (NANDCheck(blocks, files, &answer) != NAND_RESULT_OK) return false;
  if (answer == 0) return true;
  if ((answer & NAND_CHECK_HOME_NO_SPACE) != 0) *homeBlocks = false;
  if ((answer & NAND_CHECK_HOME_NO_INODE) != 0) *homeFiles = false;
  if ((answer & NAND_CHECK_SYS_NO_SPACE) != 0) *sysBlocks = false;
  if ((answer & NAND_CHECK_SYS_NO_INODE) != 0) *sysFiles = false;
  return false;
}

// Handles run from 1 to 3, so 0 can mean no file. A closed slot gives null, which makes a stale
// handle an error until the slot is used again.
REVDriver::Descriptor* REVDriver::Get(int handle) {
  if (handle < 1 || handle > 3) return nullptr;
  Descriptor& d = mDescriptors[handle - 1];
  return d.open ? &d : nullptr;
}

void REVDriver::Drop(Descriptor& d) {
  NANDClose(&d.file);  // a safe-opened file keeps its old content
  // The slot can be reused by another file, so a cached sector must not stay tied to this
  // descriptor.
  if (mBufferReader == &d) mBufferReader = nullptr;
  d = Descriptor{};
}

// With FOM_CREATE the file is created if needed and opened for replacement; otherwise it is opened
// for reading and its header is checked. Either way the header is passed through WriteFile or
// ReadFile, so on success the next byte handled is the first one of the content.
int REVDriver::OpenFile(const FileInfo& fileInfo, int mode, int* handle) {
  *handle = 0;
  int slot = 0;
  while (slot < 3 && mDescriptors[slot].open) ++slot;
  if (slot == 3 || fileInfo.fileName == nullptr || !IsReady()) return CR_ERROR;
  Descriptor& d = mDescriptors[slot];
  d = Descriptor{};
  const char* name = fileInfo.fileName;
  const bool create = (mode & FOM_CREATE) != 0;
  if (create) {
    // Only one file is written at a time: its pending sector owns the buffer.
    for (const Descriptor& other : mDescriptors) {
      if (other.open && (other.mode & FOM_CREATE) != 0) return CR_ERROR;
    }
    const s32 status = NANDGetStatus(name, nullptr);
    if (status == NAND_RESULT_CORRUPT) return CR_DAMAGED;
    if (status == NAND_RESULT_NOEXISTS) {
      const s32 created = NANDCreate(name, NandPermission(fileInfo.filePermission), 0);
      if (created == NAND_RESULT_INVALID) return std::strlen(name) > NAND_MAX_NAME ? CR_NAMETOOLONG : CR_ERROR;
      if (created == NAND_RESULT_CORRUPT) return CR_DAMAGED;
      if (created != NAND_RESULT_OK) return CR_ERROR;
    } else if (status != NAND_RESULT_OK) {
      return CR_ERROR;
    }
    // Write only: the file becomes exactly what is written, whatever its old length.
    if (NANDSafeOpen(name, &d.file, NAND_ACCESS_WRITE, mpCopyBuffer, kCopyBufferSize) != NAND_RESULT_OK)
      return CR_ERROR;
  } else {
    const s32 opened = NANDSafeOpen(name, &d.file, NAND_ACCESS_READ, nullptr, 0);
    if (opened == NAND_RESULT_NOEXISTS) return CR_NOFILE;
    if (opened != NAND_RESULT_OK) return CR_ERROR;
  }
  d.open = true;
  d.mode = mode;
  if (NANDGetLength(&d.file, &d.length) != NAND_RESULT_OK) d.length = 0;
  *handle = slot + 1;
  if (create) {
    const std::int64_t content = fileInfo.fileByteSize < 0 ? 0 : fileInfo.fileByteSize;
    // Both sizes come from the announced fileByteSize, before any content exists, and are not
    // updated later. The caller must write exactly that many bytes for the header to describe the
    // file.
    d.storedFileSize = static_cast<u32>(content + SarnmcIface::kDriverHeaderSize);
    d.storedUserDataSize = static_cast<u32>(content);
    std::uint8_t header[SarnmcIface::kDriverHeaderSize];
    KZ::Endian::big_put(header, d.storedFileSize, 4);
    KZ::Endian::big_put(header + 4, d.storedUserDataSize, 4);
    u32 written = 0;
    if (WriteFile(*handle, header, sizeof header, &written) != CR_SUCCESS) {
      Drop(d);
      *handle = 0;
      return CR_ERROR;
    }
    return CR_SUCCESS;
  }
  // A file too short for its header, or whose header does not describe a
  // content inside it, is damaged data.
  std::uint8_t header[SarnmcIface::kDriverHeaderSize];
  u32 read = 0;
  if (d.length < sizeof header) {
    Drop(d);
    *handle = 0;
    return CR_CORRUPT;
  }
  const int result = ReadFile(*handle, header, sizeof header, &read);
  if (result != CR_SUCCESS) {
    // ReadFile drops the descriptor itself on most errors but leaves it open on CR_BUSY, so it is
    // closed here just when it is still open.
    if (Get(*handle) != nullptr) Drop(d);
    *handle = 0;
    return result;
  }
  d.storedFileSize = static_cast<u32>(KZ::Endian::big_get(header, 4));
  d.storedUserDataSize = static_cast<u32>(KZ::Endian::big_get(header + 4, 4));
  // The sum is made in 64 bits so that a huge stored size cannot wrap round and match. The file
  // may be longer than the stored size, since its last sector is written whole.
  if (d.storedFileSize != std::uint64_t{d.storedUserDataSize} + SarnmcIface::kDriverHeaderSize ||
      d.storedFileSize > d.length || d.storedUserDataSize < SarnmcIface::kFileHeaderSize) {
    Drop(d);
    *handle = 0;
    return CR_CORRUPT;
  }
  return CR_SUCCESS;
}

// Seeks before each write, because a sector flushed while partly filled is written again at the
// same offset once more data arrives. The first error is kept in errorCode and makes later
// WriteFile calls fail.
int REVDriver::WriteSector(Descriptor& d) {
  const s32 at = NANDSeek(&d.file, static_cast<s32>(d.fileSectorOffset), NAND_SEEK_SET);
  const s32 n = at < 0 ? at : NANDWrite(&d.file, mpIOBuffer, static_cast<u32>(mSectorSize));
  if (n == mSectorSize) return CR_SUCCESS;
  const int code = n == NAND_RESULT_CORRUPT ? CR_DAMAGED : CR_ERROR;
  if (d.errorCode == CR_SUCCESS) d.errorCode = code;
  return code;
}

// Counts bytes taken into the buffer, which may not have reached the flash yet. With 100 bytes
// left in the sector and 150 to write, the first turn copies 100 and writes the sector out, and
// the second leaves 50 pending.
int REVDriver::WriteFile(int handle, const void* data, u32 size, u32* written) {
  *written = 0;
  Descriptor* d = Get(handle);
  if (d == nullptr || (d->mode & FOM_CREATE) == 0 || (data == nullptr && size > 0)) return CR_ERROR;
  if (d->errorCode != CR_SUCCESS) return d->errorCode;
  const auto* p = static_cast<const std::uint8_t*>(data);
  while (*written < size) {
    const u32 n = std::min<u32>(size - *written, static_cast<u32>(mSectorSize) - d->bufferOffset);
    std::memcpy(mpIOBuffer + d->bufferOffset, p + *written, n);
    d->bufferOffset += n;
    *written += n;
    d->needFlush = true;
    if (d->bufferOffset == static_cast<u32>(mSectorSize)) {
      if (const int result = WriteSector(*d); result != CR_SUCCESS) return result;
      d->fileSectorOffset += static_cast<u32>(mSectorSize);
      d->bufferOffset = 0;
      d->needFlush = false;
      // Cleared so that a partly filled next sector is not padded with bytes of this one.
      std::memset(mpIOBuffer, 0, static_cast<std::size_t>(mSectorSize));
    }
  }
  return CR_SUCCESS;
}

// Writes the whole sector but leaves bufferOffset and fileSectorOffset alone, so later data
// continues in the same sector.
int REVDriver::FlushWriteBuffer(int handle) {
  Descriptor* d = Get(handle);
  if (d == nullptr) return CR_ERROR;
  if (!d->needFlush || d->bufferOffset == 0) return CR_SUCCESS;
  const int result = WriteSector(*d);
  d->needFlush = false;
  return result;
}

int REVDriver::CloseFile(int handle) {
  Descriptor* d = Get(handle);
  if (d == nullptr) return CR_ERROR;
  // errorCode is checked as well as the flush, because a repeated sector write may succeed after
  // an earlier one failed.
  if ((d->mode & FOM_CREATE) != 0) {
    // A file whose writing failed keeps its old content: its temporary is dropped.
    if (FlushWriteBuffer(handle) != CR_SUCCESS || d->errorCode != CR_SUCCESS) {
      Drop(*d);
      return CR_ERROR;
    }
    std::memset(mpIOBuffer, 0, static_cast<std::size_t>(mSectorSize));
  }
  const s32 result = NANDSafeClose(&d->file);
  if (mBufferReader == d) mBufferReader = nullptr;
  if (result != NAND_RESULT_OK) {
    if (d->file.slot >= 0) NANDClose(&d->file);
    *d = Descriptor{};
    return result == NAND_RESULT_CORRUPT ? CR_DAMAGED : CR_ERROR;
  }
  *d = Descriptor{};
  return CR_SUCCESS;
}

// Reads from the descriptor's position, which counts from the start of the file, header included.
// Range and NAND errors close the file and make the handle invalid; CR_BUSY leaves it open. A null
// buffer moves the position on without copying.
int REVDriver::ReadFile(int handle, void* buffer, u32 size, u32* read) {
  *read = 0;
  Descriptor* d = Get(handle);
  if (d == nullptr) return CR_ERROR;
  if ((d->mode & FOM_CREATE) != 0) return CR_ERROR;
  for (const Descriptor& other : mDescriptors) {
    if (other.open && (other.mode & FOM_CREATE) != 0) return CR_BUSY;  // the buffer holds its sector
  }
  if (std::uint64_t{d->position} + size > d->length) {
    Drop(*d);
    return CR_RANGE_ERROR;
  }
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (*read < size) {
    const u32 sector = d->position / static_cast<u32>(mSectorSize);
    if (mBufferReader != d || mBufferSector != sector) {
      // Forgotten before the read, since a failed read may leave the buffer half overwritten.
      mBufferReader = nullptr;
      const s32 at = NANDSeek(&d->file, static_cast<s32>(sector * static_cast<u32>(mSectorSize)), NAND_SEEK_SET);
      const s32 n = at < 0 ? at : NANDRead(&d->file, mpIOBuffer, static_cast<u32>(mSectorSize));
      if (n < 0) {
        const int code = ReadCode(n);
        Drop(*d);
        return code;
      }
      mBufferReader = d;
      mBufferSector = sector;
      mBufferValid = static_cast<u32>(n);
    }
    const u32 inSector = d->position % static_cast<u32>(mSectorSize);
    // The NAND read can return less than a sector; a position beyond what arrived has no data to
    // give.
    if (inSector >= mBufferValid) {
      Drop(*d);
      return CR_RANGE_ERROR;
    }
    const u32 n = std::min(size - *read, mBufferValid - inSector);
    if (out != nullptr) std::memcpy(out + *read, mpIOBuffer + inSector, n);
    *read += n;
    d->position += n;
  }
  return CR_SUCCESS;
}

// SF_SET counts from the content, so 0 lands just after the header. SF_END counts backwards from
// the stored file size: 1000 stored and offset 100 give 900. The position handed back includes the
// header.
int REVDriver::Seek(int handle, std::int32_t offset, SeekFrom from, u32* position) {
  Descriptor* d = Get(handle);
  if (d == nullptr) return CR_ERROR;
  if ((d->mode & FOM_CREATE) != 0 && FlushWriteBuffer(handle) != CR_SUCCESS) return CR_ERROR;
  std::int64_t at = 0;
  switch (from) {
    case SF_SET:
      at = std::int64_t{offset} + SarnmcIface::kDriverHeaderSize;
      break;
    case SF_CUR:
      at = std::int64_t{d->position} + offset;
      break;
    case SF_END:
      at = std::int64_t{d->storedFileSize} - offset;
      break;
  }
  if (at < 0 || at >= d->length) return CR_RANGE_ERROR;
  d->position = static_cast<u32>(at);
  if (position != nullptr) *position = d->position;
  return CR_SUCCESS;
}

int REVDriver::DeleteFile(const char* name) {
  const s32 result = NANDDelete(name);
  if (result == NAND_RESULT_OK) return CR_SUCCESS;
  if (result == NAND_RESULT_NOEXISTS) return CR_NOFILE;
  if (result == NAND_RESULT_CORRUPT) return CR_DAMAGED;
  return CR_ERROR;
}

int REVDriver::FindFirst(FindResultInfo* info) {
  FreeMemSize(mpFindBuffer, mFindCount * kNameUnits);
  mpFindBuffer = nullptr;
  mFindCount = 0;
  mFindIndex = 0;
  char dir[NAND_MAX_PATH];
  u32 count = 0;
  // The call without a buffer just obtains the number of names, from which the buffer is sized.
  if (NANDGetCurrentDir(dir) != NAND_RESULT_OK || NANDReadDir(dir, nullptr, &count) != NAND_RESULT_OK) return CR_ERROR;
  if (count > 0) {
    mpFindBuffer = static_cast<char*>(AllocateMemSize("NANDReadDir Buffer", count * kNameUnits, 32));
    if (mpFindBuffer == nullptr) return CR_ERROR;
    if (NANDReadDir(dir, mpFindBuffer, &count) != NAND_RESULT_OK) {
      FreeMemSize(mpFindBuffer, count * kNameUnits);
      mpFindBuffer = nullptr;
      return CR_ERROR;
    }
  }
  mFindCount = count;
  return FindNext(info);
}

// Gives the next entry that can be opened and measured, passing over the others. The length
// reported is that of the whole file, with header and padding. At the end the list is freed and
// the state reset, so further calls keep returning CR_NOFILE.
int REVDriver::FindNext(FindResultInfo* info) {
  while (mFindIndex < mFindCount) {
    const char* name = mpFindBuffer + mFindIndex++ * kNameUnits;
    // Ten characters are compared, without the terminator, so longer names that begin this way are
    // skipped too.
    if (std::strncmp(name, kBannerName, 10) == 0) continue;
    NANDFileInfo file;
    if (NANDOpen(name, &file, NAND_ACCESS_READ) != NAND_RESULT_OK) continue;
    u32 length = 0;
    const bool ok = NANDGetLength(&file, &length) == NAND_RESULT_OK;
    NANDClose(&file);
    if (!ok) continue;
    *info = FindResultInfo{};
    std::memcpy(info->name, name, NAND_MAX_NAME);
    info->length = static_cast<int>(length);
    return CR_SUCCESS;
  }
  FreeMemSize(mpFindBuffer, mFindCount * kNameUnits);
  mpFindBuffer = nullptr;
  mFindCount = 0;
  mFindIndex = 0;
  return CR_NOFILE;
}

}  // namespace Sarnmc
