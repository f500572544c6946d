// The locale manager's whole-file reads through the engine's file-system
// manager. Kept apart from the stream service: host_file_system.h names a
// namespace Stream that clashes with the stream manager's class of that name.
#include <cstring>

#include "engine/core/file_system.h"
#include "framework/core/host_file_system.h"
#include "framework/core/locale_services_adapter.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Framework {

void* LocaleFileReader::ReadTextFile(const char* fileName, KZ::Allocator::IAllocator& allocator, std::size_t* size) {
  if (fileName == nullptr || fileName[0] == '\0') return nullptr;
  // The safe form is refused rather than cut when it does not fit: a cut
  // name would open another file.
  char safeName[kSafeFileNameSize];
  if (SarnFileSystem::GetBigFileSafeFilename(safeName, sizeof safeName, fileName) == nullptr) {
    LocaleReportChannel().Print("Locale: no file name for \"%.64s\"\n", fileName);
    return nullptr;
  }
  ZtFile* file = ZtFSManagerFOpen(safeName, ZTFS_OPEN_READ, nullptr, nullptr);
  if (file == nullptr) return nullptr;

  if (file->length < 0 || static_cast<std::uint64_t>(file->length) > kMaxFileSize) {
    LocaleReportChannel().Print("Locale: \"%s\" has an unusable size\n", safeName);
    ZwFclose(file);
    return nullptr;
  }
  const auto length = static_cast<std::uint32_t>(file->length);
  const std::uint32_t blockSize = Stream::GetAlignSize(length + 1);
  auto* block = static_cast<char*>(allocator.Alloc(blockSize, KZ::TagValuePair()));
  if (block == nullptr) {
    LocaleReportChannel().Print("Locale: no memory for the %u bytes of \"%s\"\n", static_cast<unsigned>(length),
                                safeName);
    ZwFclose(file);
    return nullptr;
  }
  const std::uint32_t got = length > 0 ? ZwFread(block, 1, length, file) : 0;
  ZwFclose(file);
  // A short read would hand on bytes that were never read.
  if (got != length) {
    LocaleReportChannel().Print("Locale: \"%s\" read %u of %u bytes\n", safeName, static_cast<unsigned>(got),
                                static_cast<unsigned>(length));
    allocator.Free(block, 0);
    return nullptr;
  }
  std::memset(block + length, 0, blockSize - length);
  if (size != nullptr) *size = length;
  return block;
}

}  // namespace TULM::Framework
