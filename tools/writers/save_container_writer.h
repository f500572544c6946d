#pragma once
// Writer of the save file's container around given header and body bytes:
// the 8-byte driver header, the 'MC02' file header with both CRCs and its own
// CRC, the bytes, and zeros to the end of the last 16 KiB block; and damaged
// forms of it for tests and fuzz seeds. Inline so any test can build one.
#include <cstdint>
#include <vector>

#include "foundation/endian.h"
#include "savedata/sarnmc_utils.h"
#include "savedata/save_container.h"

namespace quillmoor::writers {

enum class SaveContainerForm {
  kGood,
  kTruncated,     // the last block cut off
  kBitFlipped,    // one bit of the body (or of the header without a body) inverted
  kWrongVersion,  // 'MC01', with a matching header CRC
  kWrongSize,     // a stored length one block longer than the file, with a matching header CRC
};

inline std::vector<std::uint8_t> WriteSaveContainer(const std::vector<std::uint8_t>& header,
                                                    const std::vector<std::uint8_t>& body,
                                                    SaveContainerForm form = SaveContainerForm::kGood) {
  using namespace SarnmcIface;
  const auto h = static_cast<std::uint32_t>(header.size());
  const auto b = static_cast<std::uint32_t>(body.size());
  const auto content = static_cast<std::uint32_t>(ContentSize(h, b));
  const auto length = static_cast<std::uint32_t>(FileBlocks(content) * kFileBlockSize);
  std::vector<std::uint8_t> out(length, 0);
  KZ::Endian::big_put(&out[0], content + kDriverHeaderSize, 4);
  KZ::Endian::big_put(&out[4], content, 4);
  FileHeader fh;
  fh.Init(h, b, length, SarnmcUtils::Crc32(header.data(), h), SarnmcUtils::Crc32(body.data(), b));
  if (form == SaveContainerForm::kWrongVersion) fh.mFileHeaderVersion = 0x4D433031;
  if (form == SaveContainerForm::kWrongSize) fh.mFileSize = length + kFileBlockSize;
  fh.mFileHeaderSignature = fh.Signature();
  fh.Store(&out[kDriverHeaderSize]);
  std::copy(header.begin(), header.end(), out.begin() + kUserDataOffset);
  std::copy(body.begin(), body.end(), out.begin() + kUserDataOffset + h);
  if (form == SaveContainerForm::kTruncated) out.resize(length - kFileBlockSize > kUserDataOffset ? length - kFileBlockSize : kUserDataOffset - 1);
  if (form == SaveContainerForm::kBitFlipped && h + b > 0) out[kUserDataOffset + (h + b) / 2] ^= 0x10;
  return out;
}

}  // namespace quillmoor::writers
