/*
 * Keeps a list of loaded text-overlay files, each paired with the data pointer it was loaded from.
 * Loading binds the data, checks it and adds an entry; unloading finds the entry again by that
 * pointer, while lookups by name go through the hash of the bare name. Both searches are linear.
 */
#include "system/ui/text_overlay_resource_manager.h"

#include <cstring>
#include <utility>

#include "foundation/hash.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Modules {

TextOverlayResourceManager::TextOverlayResourceManager() {
  // Files are found by their resource names, so the type asks for them.
  AddHandledResourceType(kTextOverlayResourceType, 1, 2);
}

TextOverlayResourceManager::~TextOverlayResourceManager() = default;

void* TextOverlayResourceManager::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(nullptr, KZ::TagValuePair{}, 0);
  if (data == nullptr) return nullptr;
  // A refused file leaves no entry behind, and the null result reports the failed load.
  if (!AddFile(data, info.m_dataSize, info.m_pName)) return nullptr;
  return data;
}

void TextOverlayResourceManager::UnloadResource(CResourceUnloadInfo& info) { RemoveFile(info.m_pData); }

bool TextOverlayResourceManager::AddFile(const void* data, std::uint32_t size, const char* name) {
  if (data == nullptr) return false;
  const std::uint32_t id = GetHashID(name);
  Locale::TextOverlayFile file(data, size, id);
  if (!file.IsValid()) {
    ReportChannel().Print("TOB: text-overlay file \"%s\" of %u bytes refused\n", name != nullptr ? name : "",
                          size);
    return false;
  }
  // Ids are not compared here, so two files with the same bare name both stay listed and Find
  // returns the earlier entry.
  m_files.push_back(Entry{data, file});
  return true;
}

void TextOverlayResourceManager::RemoveFile(const void* data) {
  if (data == nullptr) return;
  for (std::size_t i = 0; i < m_files.size(); ++i) {
    if (m_files[i].data != data) continue;
    // Filling the hole with the last entry avoids shifting the rest, but changes the order of the
    // list.
    if (i + 1 != m_files.size()) m_files[i] = m_files.back();
    m_files.pop_back();
    return;
  }
}

// "ui/Intro.tob" and "intro" give the same id, since folders, extension and case drop out. A null
// name gives 0.
std::uint32_t TextOverlayResourceManager::GetHashID(const char* name) {
  if (name == nullptr) return 0;
  const char* bare = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') bare = p + 1;
  }
  if (*bare == '\0') bare = name;
  // Without a dot end is null, which p never equals, so the loop runs to the end of the name.
  const char* end = std::strrchr(bare, '.');
  std::uint32_t h = 0;
  for (const char* p = bare; *p != '\0' && p != end; ++p) {
    const int c = *p == '\\' ? '/' : static_cast<unsigned char>(*p);
    h = static_cast<std::uint32_t>(TOLOWER(c)) + h * Common::kSdbmMultiplier;
  }
  return h;
}

bool TextOverlayResourceManager::Find(const char* name, const Locale::TextOverlayFile** file) const {
  return Find(GetHashID(name), file);
}

bool TextOverlayResourceManager::Find(std::uint32_t id, const Locale::TextOverlayFile** file) const {
  for (const Entry& e : m_files) {
    if (e.file.GetID() != id) continue;
    // The pointer leads into m_files, so it must not be kept across adding or removing a file.
    if (file != nullptr) *file = &e.file;
    return true;
  }
  return false;
}

}  // namespace TULM::Modules
