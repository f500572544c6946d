// Names given to the host file system "kzh:" on arbitrary bytes: the core
// path stays inside its buffer and on the disc (no "..", no device other than
// "DVD:" or "big:"), and archive-safe names always end inside their buffer.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "framework/core/host_file_system.h"

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

using TULM::Framework::SarnFileSystem;

void CheckCorePath(const char* name, std::size_t size) {
  char out[SarnFileSystem::kCorePathSize + 8];
  std::memset(out, 0x5A, sizeof out);
  const bool ok = SarnFileSystem::MakeCorePath(out, size, name);
  Check(std::memchr(out, '\0', size) != nullptr);
  for (std::size_t i = size; i < sizeof out; ++i) Check(out[i] == 0x5A);
  if (!ok) {
    Check(out[0] == '\0');
    return;
  }
  const char* path = out;
  if (std::strncmp(path, "DVD:/", 5) == 0) {
    path += 5;
  } else if (std::strncmp(path, "big:", 4) == 0) {
    path += 4;
  }
  Check(*path != '\0' && *path != '\\');
  Check(std::strchr(path, ':') == nullptr && std::strchr(path, '/') == nullptr);
  const std::string parts = std::string("\\") + path + "\\";
  Check(parts.find("\\..\\") == std::string::npos && parts.find("\\.\\") == std::string::npos);
  Check(parts.find("\\\\") == std::string::npos);
  for (const char* p = path; *p != '\0'; ++p) Check(static_cast<unsigned char>(*p) >= 0x20 && *p != 0x7F);
}

void CheckSafeName(const char* name, std::uint32_t size) {
  char out[136];
  std::memset(out, 0x5A, sizeof out);
  const char* result = SarnFileSystem::GetBigFileSafeFilename(out, size, name);
  for (std::size_t i = size; i < sizeof out; ++i) Check(out[i] == 0x5A);
  if (result != nullptr) {
    Check(result == out);
    Check(std::memchr(out, '\0', size) != nullptr);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) size = 4096;
  const std::string name(reinterpret_cast<const char*>(data), size);  // cut at the first NUL by the callers
  CheckCorePath(name.c_str(), SarnFileSystem::kCorePathSize);
  CheckCorePath(name.c_str(), 16);
  CheckCorePath(name.c_str(), 1);
  for (bool big : {false, true}) {
    SarnFileSystem::m_useBigFiles = big;
    CheckSafeName(name.c_str(), 128);
    CheckSafeName(name.c_str(), 7);
    CheckSafeName(name.c_str(), 1);
  }
  SarnFileSystem::m_useBigFiles = false;
  return 0;
}
