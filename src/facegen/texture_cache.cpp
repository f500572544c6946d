/*
 * Turns loaded "PNTX" resources into source textures and keeps them in a doubly linked list headed
 * by m_entries. LoadResource binds the bytes, AddEntry validates them and builds the entry, and
 * UnloadResource finds that entry again by its data pointer and destroys it. Get looks up by name
 * and moves the hit to the front, while Find leaves the order alone. An entry owns its name, its
 * texture and, when the resource was copied, the block, so a pointer from Get is good only until
 * the resource unloads.
 */
#include "facegen/texture_cache.h"

#include <cstring>

#include "foundation/default_allocator.h"
#include "platform/debug/debug_channel.h"

namespace TULM::Pelvan {

namespace {

const KZ::TagValuePair kAlign16(KZ::kTagAlignment, 16);

int Lower(char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : static_cast<unsigned char>(c); }

// A null name matches nothing, not even another null. The loop stops at the first difference or at
// either end, so "Skin" equals "SKIN" but "skin" and "skin2" differ: only one of them has ended.
bool SameName(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return false;
  while (*a != '\0' && *b != '\0' && Lower(*a) == Lower(*b)) {
    ++a;
    ++b;
  }
  return *a == '\0' && *b == '\0';
}

}  // namespace

SourceTexture::SourceTexture(const char* name, const KZ::TextureFX::TextureDesc& description,
                             KZ::Allocator::IAllocator* allocator)
    : m_textureDesc(description), m_pRawTexture(nullptr), m_pAllocator(allocator) {
  if (KZ::TextureFX::PaletteEntries(description.mFormat) != 0 && description.pClutData != nullptr) {
    std::memcpy(m_palette, description.pClutData,
                sizeof(KZ::TextureFX::RawTexture_PixelValue) * KZ::TextureFX::PaletteEntries(description.mFormat));
    // The caller's palette may be short-lived (AddEntry keeps it on its stack), so the description
    // must point at the member copy before the raw texture is created from it.
    m_textureDesc.pClutData = m_palette;
  }
  m_pRawTexture = KZ::TextureFX::CreateRawTextureFromDesc(name, m_textureDesc, allocator);
}

SourceTexture::~SourceTexture() { KZ::TextureFX::DestroyRawTexture(m_pRawTexture, m_pAllocator); }

TextureCache::TextureCache(const char* folder, KZ::Allocator::IAllocator* allocator)
    : m_pAllocator(allocator != nullptr ? allocator : TULM::Common::DefaultIAllocator::GetSingletonPtr()) {
  if (folder != nullptr && folder[0] != '\0') {
    // At most 126 characters are copied into the zero-filled 128-byte buffer, which leaves room
    // for the slash and the terminator that strcat adds.
    std::strncpy(m_folderName, folder, sizeof m_folderName - 2);
    std::strcat(m_folderName, "/");
  }
  // The cache finds its textures by name, so the resources keep theirs: a
  // type without names is given none at load.
  AddHandledResourceType("PNTX", 1, 2);
}

TextureCache::~TextureCache() {
  while (m_entries != nullptr) DestroyEntry(m_entries);
  RemoveHandledResourceType("PNTX");
}

// The entry must be in the list. A null prev is taken to mean the head, so unlinking an entry that
// was not pushed would set m_entries to its null next and lose the whole list.
void TextureCache::Unlink(Entry* e) {
  if (e->prev != nullptr) e->prev->next = e->next;
  else m_entries = e->next;
  if (e->next != nullptr) e->next->prev = e->prev;
  e->next = e->prev = nullptr;
}

void TextureCache::PushFront(Entry* e) {
  e->prev = nullptr;
  e->next = m_entries;
  if (m_entries != nullptr) m_entries->prev = e;
  m_entries = e;
}

void TextureCache::DestroyEntry(Entry* e) {
  Unlink(e);
  if (e->pTexture != nullptr) {
    e->pTexture->~SourceTexture();
    m_pAllocator->Free(e->pTexture, sizeof(SourceTexture));
  }
  if (e->name != nullptr) m_pAllocator->Free(e->name, std::strlen(e->name) + 1);
  // The block goes after the texture built from it, and its allocator is released only after it
  // has taken the block back.
  if (e->pBlock != nullptr) {
    e->pBlockAllocator->Free(e->pBlock, 0);
    e->pBlockAllocator->Release();
  }
  e->~Entry();
  m_pAllocator->Free(e, sizeof(Entry));
}

TextureCache::Entry* TextureCache::AddEntry(const char* name, void* resource, std::uint32_t size) {
  KZ::TextureFX::TextureDesc desc;
  KZ::TextureFX::RawTexture_PixelValue palette[256];
  char error[160];
  if (!KZ::TextureFX::ReadTextureFxFile(resource, size, &desc, palette, error, sizeof error)) {
    ReportChannel().Print("PNTX %s: %s; the texture is refused\n", name != nullptr ? name : "", error);
    return nullptr;
  }
  Entry* e = KZ::TextureFX::AllocateObject<Entry>(m_pAllocator);
  if (e == nullptr) return nullptr;
  const char* text = name != nullptr ? name : "";
  const std::size_t length = std::strlen(text);
  e->name = static_cast<char*>(m_pAllocator->Alloc(length + 1, kAlign16));
  e->pTexture = KZ::TextureFX::AllocateObject<SourceTexture>(m_pAllocator, text, desc, m_pAllocator);
  if (e->name == nullptr || e->pTexture == nullptr || e->pTexture->Raw() == nullptr) {
    PushFront(e);
    DestroyEntry(e);
    return nullptr;
  }
  std::memcpy(e->name, text, length + 1);
  e->pResource = resource;
  e->size = size;
  // With duplicate names the newest entry is in front, so lookups by name find it first.
  PushFront(e);
  return e;
}

void* TextureCache::LoadResource(CResourceLoadInfo& info) {
  void* data = info.BindResourceData(m_pAllocator, kAlign16, 0);
  if (data == nullptr) return nullptr;
  Entry* e = AddEntry(info.m_pName, data, info.m_dataSize);
  if (e == nullptr) {
    info.ReleaseResourceData();
    return nullptr;
  }
  // A copied resource is kept by its entry until it unloads.
  void* block = nullptr;
  KZ::Allocator::IAllocator* owner = nullptr;
  // On success the entry takes over both the block and the allocator, and DestroyEntry gives them
  // up. Otherwise pBlock stays null and nothing is freed there.
  if (info.OrphanData(block, owner)) {
    e->pBlock = block;
    e->pBlockAllocator = owner;
  }
  return data;
}

void TextureCache::UnloadResource(CResourceUnloadInfo& info) {
  // Data that has no entry is ignored.
  if (Entry* e = Find(info.m_pData)) DestroyEntry(e);
}

SourceTexture* TextureCache::Get(const char* name) {
  Entry* e = Find(name);
  if (e == nullptr) return nullptr;
  Unlink(e);
  PushFront(e);
  return e->pTexture;
}

TextureCache::Entry* TextureCache::Find(const char* name) const {
  for (Entry* e = m_entries; e != nullptr; e = e->next)
    if (SameName(e->name, name)) return e;
  return nullptr;
}

TextureCache::Entry* TextureCache::Find(const void* resource) const {
  for (Entry* e = m_entries; e != nullptr; e = e->next)
    if (e->pResource == resource) return e;
  return nullptr;
}

int TextureCache::NumEntries() const {
  int n = 0;
  for (Entry* e = m_entries; e != nullptr; e = e->next) ++n;
  return n;
}

}  // namespace TULM::Pelvan
