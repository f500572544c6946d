// Fuzz target for the save file's container check: the input is a file as
// it lies in flash memory. A file the check accepts has headers whose sizes
// lie inside it and CRCs that match its bytes; the check reads nothing past
// the input.
#include <cstddef>
#include <cstdint>

#include "savedata/save_container.h"
#include "savedata/sarnmc_utils.h"
#include "fuzz_check.h"

namespace {
using qmfuzz::Check;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace SarnmcIface;
  ContainerInfo info;
  const ContainerStatus status = CheckContainer(data, size, &info);
  const FileHeader& h = info.header;
  if (status == ContainerStatus::kOk) {
    Check(h.IsValid(static_cast<std::uint32_t>(size)));
    Check(kUserDataOffset + std::uint64_t{h.mUserHeaderSize} + h.mUserBodySize <= size);
    Check(info.storedFileSize <= size);
    Check(SarnmcUtils::Crc32(data + kUserDataOffset, h.mUserHeaderSize) == h.mUserHeaderSignature);
  }
  // The library's header check never accepts what the whole-file check
  // refuses for its sizes.
  if (size >= kUserDataOffset && h.IsValid(static_cast<std::uint32_t>(size)))
    Check(kUserDataOffset + std::uint64_t{h.mUserHeaderSize} + h.mUserBodySize <= size);
  return 0;
}
