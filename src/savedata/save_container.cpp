/*
 * Builds and checks the header that describes a save file's user header and body. A writer calls
 * Init, puts the result of Signature into mFileHeaderSignature and then calls Store; a reader uses
 * Load and IsValid for the header alone, or CheckContainer for a whole file in memory. Words are
 * stored big-endian, so the bytes do not depend on the host.
 */
#include "savedata/save_container.h"

#include "foundation/endian.h"
#include "savedata/sarnmc_utils.h"

namespace SarnmcIface {
namespace {
std::uint32_t Word(const std::uint8_t* p) { return static_cast<std::uint32_t>(KZ::Endian::big_get(p, 4)); }
}  // namespace

void FileHeader::Init(std::uint32_t headerSize, std::uint32_t bodySize, std::uint32_t fileSize,
                      std::uint32_t headerCrc, std::uint32_t bodyCrc) {
  mFileHeaderVersion = kFileHeaderVersion;
  mFileSize = fileSize;
  mUserHeaderSize = headerSize;
  mUserBodySize = bodySize;
  mUserHeaderSignature = headerCrc;
  mUserBodySignature = bodyCrc;
  // Signature covers the other six fields, so it can be computed only once they are final and is
  // then stored here.
  mFileHeaderSignature = 0;
}

void FileHeader::Store(std::uint8_t out[kFileHeaderSize]) const {
  const std::uint32_t words[7] = {mFileHeaderVersion,  mFileSize,          mUserHeaderSize,     mUserBodySize,
                                  mUserHeaderSignature, mUserBodySignature, mFileHeaderSignature};
  for (int i = 0; i < 7; ++i) KZ::Endian::big_put(out + 4 * i, words[i], 4);
}

void FileHeader::Load(const std::uint8_t in[kFileHeaderSize]) {
  mFileHeaderVersion = Word(in);
  mFileSize = Word(in + 4);
  mUserHeaderSize = Word(in + 8);
  mUserBodySize = Word(in + 12);
  mUserHeaderSignature = Word(in + 16);
  mUserBodySignature = Word(in + 20);
  mFileHeaderSignature = Word(in + 24);
}

std::uint32_t FileHeader::Signature() const {
  std::uint8_t bytes[kFileHeaderSize];
  Store(bytes);
  // Six words of 4 bytes; the seventh, at offset 24, is the signature itself and cannot be part of
  // its own sum.
  return SarnmcUtils::Crc32(bytes, 24);
}

bool FileHeader::IsValid(std::uint32_t fileLength) const {
  // The sizes are added in 64 bits; in 32 bits 0xFFFFFFFF + 1 would wrap to 0 and pass the limit.
  return mFileSize == fileLength && mFileHeaderVersion == kFileHeaderVersion &&
         Signature() == mFileHeaderSignature &&
         kUserDataOffset + std::uint64_t{mUserHeaderSize} + mUserBodySize <= fileLength;
}

ContainerStatus CheckContainer(const std::uint8_t* file, std::size_t length, ContainerInfo* info) {
  ContainerInfo local;
  ContainerInfo& out = info != nullptr ? *info : local;
  // Reset first, so after a failure info holds only what was read from this file up to that point.
  out = ContainerInfo{};
  if (file == nullptr || length < kUserDataOffset) return ContainerStatus::kTooShort;
  out.storedFileSize = Word(file);
  out.storedUserDataSize = Word(file + 4);
  out.header.Load(file + kDriverHeaderSize);
  // Summed in 64 bits, so a user data size of 0xFFFFFFFC cannot wrap with the 8-byte driver header
  // to 4. The stored size may be below length, which allows padding after the content.
  if (out.storedFileSize != std::uint64_t{out.storedUserDataSize} + kDriverHeaderSize ||
      out.storedFileSize > length || out.storedUserDataSize < kFileHeaderSize)
    return ContainerStatus::kDriverHeader;
  const FileHeader& h = out.header;
  if (h.mFileHeaderVersion != kFileHeaderVersion) return ContainerStatus::kVersion;
  if (h.Signature() != h.mFileHeaderSignature) return ContainerStatus::kHeaderCrc;
  if (h.mFileSize != length) return ContainerStatus::kFileSize;
  // Must precede both CRCs, whose ranges come from these sizes.
  if (ContentSize(h.mUserHeaderSize, h.mUserBodySize) > out.storedUserDataSize) return ContainerStatus::kSizes;
  // Crc32 gives 0 below four bytes, so an empty user header passes only with a signature of 0.
  if (SarnmcUtils::Crc32(file + kUserDataOffset, h.mUserHeaderSize) != h.mUserHeaderSignature)
    return ContainerStatus::kUserHeaderCrc;
  if (SarnmcUtils::Crc32(file + kUserDataOffset + h.mUserHeaderSize, h.mUserBodySize) != h.mUserBodySignature)
    return ContainerStatus::kUserBodyCrc;
  return ContainerStatus::kOk;
}

const char* ContainerStatusText(ContainerStatus status) {
  switch (status) {
    case ContainerStatus::kOk:
      return "ok";
    case ContainerStatus::kTooShort:
      return "shorter than the two headers";
    case ContainerStatus::kDriverHeader:
      return "the driver header's sizes do not describe the content";
    case ContainerStatus::kVersion:
      return "the version is not 'MC02'";
    case ContainerStatus::kHeaderCrc:
      return "the file header's CRC does not match";
    case ContainerStatus::kFileSize:
      return "the stored file size is not the file's length";
    case ContainerStatus::kSizes:
      return "the header and body sizes do not fit the content";
    case ContainerStatus::kUserHeaderCrc:
      return "the header's CRC does not match";
    case ContainerStatus::kUserBodyCrc:
      return "the body's CRC does not match";
  }
  // Reached only by a value that none of the cases names.
  return "?";
}

}  // namespace SarnmcIface
