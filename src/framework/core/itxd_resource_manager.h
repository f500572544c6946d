#pragma once
// The resource handler of in-place texture dictionaries: turns a loaded
// dictionary image into engine textures registered with the framework's
// texture registry, in a dictionary record that unloads them again.
#include <cstddef>
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "framework/core/tex_dictionary_manager.h"

namespace TULM {

class ITXDResourceManager : public PXD::CResourceHandler, public Singleton<ITXDResourceManager> {
 public:
  explicit ITXDResourceManager(KZ::Allocator::IAllocator* allocator);
  ~ITXDResourceManager() override;

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

  // Checks the whole image first (every offset inside it, the texture list
  // walk bounded, palettes of depth 4 or 8 only): a bad image gives null and
  // registers nothing. The host's textures hold their own texels, so both
  // forms copy the texel data out of the image; inPlace marks the textures
  // and chooses the destroy callback.
  static Framework::TextureDictionaryRecord* LoadITXD(std::uint32_t id, const void* image, std::size_t size,
                                                      bool inPlace);
  static void UnLoadITXD(Framework::TextureDictionaryRecord* record);

  static void DestroyCopiedTexture(ZwTexture* texture);
  static void DestroyInplaceTexture(ZwTexture* texture);

 private:
  KZ::Allocator::IAllocator* m_pAllocator;
};

}  // namespace TULM
