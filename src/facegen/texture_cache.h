#pragma once
// Source textures of face creation: the "PNTX" resources of the face
// texture stream, held by name, most recently used first.
#include <cstddef>
#include <cstdint>

#include "facegen/texturefx/pntx_format.h"
#include "facegen/texturefx/raw_texture.h"
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"

namespace TULM::Pelvan {

class SourceTexture {
 public:
  // The description is copied; its palette (expanded four-byte entries)
  // becomes this texture's own.
  SourceTexture(const char* name, const KZ::TextureFX::TextureDesc& description, KZ::Allocator::IAllocator* allocator);
  ~SourceTexture();
  SourceTexture(const SourceTexture&) = delete;
  SourceTexture& operator=(const SourceTexture&) = delete;

  const KZ::TextureFX::TextureDesc& Desc() const { return m_textureDesc; }
  KZ::TextureFX::RawTexture* Raw() const { return m_pRawTexture; }

 private:
  KZ::TextureFX::TextureDesc m_textureDesc;
  KZ::TextureFX::RawTexture_PixelValue m_palette[256];
  KZ::TextureFX::RawTexture* m_pRawTexture;
  KZ::Allocator::IAllocator* m_pAllocator;
};

class TextureCache : public PXD::CResourceHandler {
 public:
  struct Entry {
    Entry* next = nullptr;
    Entry* prev = nullptr;
    char* name = nullptr;
    void* pResource = nullptr;
    SourceTexture* pTexture = nullptr;
    std::uint32_t size = 0;
    // The block the resource was copied into (none when used in place).
    void* pBlock = nullptr;
    KZ::Allocator::IAllocator* pBlockAllocator = nullptr;
  };

  // Registers for "PNTX" (no names needed, unload delay 2).
  TextureCache(const char* folder, KZ::Allocator::IAllocator* allocator);
  ~TextureCache() override;

  // Validates the resource (every offset and size against its bytes); a
  // refused one is reported once and gives no entry.
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // The source texture of that name (without regard to case), its entry
  // moved to the front; null when absent.
  SourceTexture* Get(const char* name);
  Entry* Find(const char* name) const;
  Entry* Find(const void* resource) const;
  Entry* Front() const { return m_entries; }
  int NumEntries() const;
  const char* FolderName() const { return m_folderName; }

  // Adds an entry over a validated "PNTX" image (the load path's work); null
  // when it is refused or there is no memory.
  Entry* AddEntry(const char* name, void* resource, std::uint32_t size);

 private:
  void Unlink(Entry* e);
  void PushFront(Entry* e);
  void DestroyEntry(Entry* e);

  char m_folderName[128] = "";
  KZ::Allocator::IAllocator* m_pAllocator;
  Entry* m_entries = nullptr;
};

}  // namespace TULM::Pelvan
