#pragma once
// The save file as it lies in flash memory (every number big-endian):
//   0  REVFileHeader {mFileSize = content + 8, mUserDataSize = content}
//   8  FileHeader {'MC02', file length (blocks x 16384), H, B, CRC of the H
//      header bytes, CRC of the B body bytes, CRC of the FileHeader's first 24 bytes}
//   36 the game's header (H bytes), then its body (B bytes), zeros to the end
//      of the last 16 KiB block.
// The content is 28 + H + B bytes. Shared by the library, its writer and the
// dump, so the layout has one home.
#include <cstddef>
#include <cstdint>

namespace SarnmcIface {

inline constexpr std::uint32_t kFileHeaderVersion = 0x4D433032;  // 'MC02'
inline constexpr std::uint32_t kDriverHeaderSize = 8;            // REVFileHeader
inline constexpr std::uint32_t kFileHeaderSize = 28;             // FileHeader
inline constexpr std::uint32_t kFileBlockSize = 16384;
inline constexpr std::uint32_t kUserDataOffset = kDriverHeaderSize + kFileHeaderSize;

// Content bytes of a file holding H header and B body bytes.
constexpr std::uint64_t ContentSize(std::uint64_t headerSize, std::uint64_t bodySize) {
  return kFileHeaderSize + headerSize + bodySize;
}
// Blocks of a file with the given content (the driver header included).
constexpr std::uint64_t FileBlocks(std::uint64_t contentSize) {
  return (contentSize + kDriverHeaderSize + kFileBlockSize - 1) / kFileBlockSize;
}

struct FileHeader {
  std::uint32_t mFileHeaderVersion = 0;
  std::uint32_t mFileSize = 0;
  std::uint32_t mUserHeaderSize = 0;
  std::uint32_t mUserBodySize = 0;
  std::uint32_t mUserHeaderSignature = 0;
  std::uint32_t mUserBodySignature = 0;
  std::uint32_t mFileHeaderSignature = 0;

  void Clear() { *this = FileHeader{}; }
  void Init(std::uint32_t headerSize, std::uint32_t bodySize, std::uint32_t fileSize, std::uint32_t headerCrc,
            std::uint32_t bodyCrc);
  void Store(std::uint8_t out[kFileHeaderSize]) const;
  void Load(const std::uint8_t in[kFileHeaderSize]);
  // CRC-32 of the first 24 stored bytes.
  std::uint32_t Signature() const;
  // The header of a file `fileLength` bytes long: its length, 'MC02', its
  // own CRC, and header and body sizes that the file holds.
  bool IsValid(std::uint32_t fileLength) const;
};

// A whole file checked as the library checks it on a load.
enum class ContainerStatus {
  kOk,
  kTooShort,      // shorter than the two headers
  kDriverHeader,  // the stored sizes are not content + 8 and content, or exceed the file
  kVersion,
  kHeaderCrc,     // the FileHeader's own CRC
  kFileSize,      // the stored length is not the file's length
  kSizes,         // H + B do not fit the content
  kUserHeaderCrc,
  kUserBodyCrc,
};
struct ContainerInfo {
  std::uint32_t storedFileSize = 0;  // REVFileHeader
  std::uint32_t storedUserDataSize = 0;
  FileHeader header;
};
ContainerStatus CheckContainer(const std::uint8_t* file, std::size_t length, ContainerInfo* info);
const char* ContainerStatusText(ContainerStatus status);

}  // namespace SarnmcIface
