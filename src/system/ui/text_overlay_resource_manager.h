#pragma once
// The resource handler of "TOB" text-overlay files: each loaded file is
// used in place and found by the name hash of its bare resource name (no
// folders, no extension). A file whose counts do not fit its size is
// refused at load.
#include <cstdint>
#include <vector>

#include "foundation/locale/text_overlay_file.h"
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"

namespace TULM::Modules {

inline constexpr char kTextOverlayResourceType[] = "TOB";

class TextOverlayResourceManager : public PXD::CResourceHandler, public Singleton<TextOverlayResourceManager> {
 public:
  TextOverlayResourceManager();
  ~TextOverlayResourceManager() override;
  TextOverlayResourceManager(const TextOverlayResourceManager&) = delete;
  TextOverlayResourceManager& operator=(const TextOverlayResourceManager&) = delete;

  // The bound file, or null when it was refused.
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // Keeps a file over data (kept by the caller) under the id of name; false
  // when the file is refused. What LoadResource does once the data is bound.
  bool AddFile(const void* data, std::uint32_t size, const char* name);
  // Forgets the file over data (the last file takes its place).
  void RemoveFile(const void* data);

  // The name with '\' as '/', its part after the last '/' (the whole name
  // when that part is empty), without its extension, name-hashed.
  static std::uint32_t GetHashID(const char* name);

  // The first file with that id; true when found.
  bool Find(const char* name, const Locale::TextOverlayFile** file) const;
  bool Find(std::uint32_t id, const Locale::TextOverlayFile** file) const;
  std::uint32_t GetNumFiles() const { return static_cast<std::uint32_t>(m_files.size()); }

 private:
  struct Entry {
    const void* data;
    Locale::TextOverlayFile file;
  };
  std::vector<Entry> m_files;
};

}  // namespace TULM::Modules
