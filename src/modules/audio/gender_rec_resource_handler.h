#pragma once
// The loader of gender-recording tables ("GRT"): the table loaded last
// answers which name a sound has when recorded by a speaker of another
// gender. A table whose cells do not fit its image is refused. A global
// service on the main thread.
#include <cstdint>

#include "foundation/image.h"
#include "foundation/singleton.h"
#include "framework/core/resource_handler.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class GenderRecResourceHandler : public PXD::CResourceHandler, public Singleton<GenderRecResourceHandler> {
 public:
  struct GrtData {
    const unsigned char* streamData = nullptr;
    const char* fileNames = nullptr;     // the first cell
    const char* fileNamesEnd = nullptr;  // past the last
    std::uint32_t jumpSize = 0;          // one row's bytes: cols x 24
  };

  explicit GenderRecResourceHandler(KZ::Allocator::IAllocator* allocator);
  ~GenderRecResourceHandler() override;
  GenderRecResourceHandler(const GenderRecResourceHandler&) = delete;
  GenderRecResourceHandler& operator=(const GenderRecResourceHandler&) = delete;

  void* LoadResource(CResourceLoadInfo& info) override;
  // Makes a checked image the table in use; false, with the reason in
  // image.Error() and the table in use kept, for an image it refuses.
  bool SetTable(ImageView& image);
  void UnloadResource(CResourceUnloadInfo& info) override;

  // The name in `column` of the first row whose key is `name` (compared
  // within the 24 bytes of its cell); null without a table, for a column
  // outside it, when no row matches, or when the variant fills its cell
  // without an end.
  const char* FilterGenderSound(const char* name, std::uint32_t column) const;

  KZ::Allocator::IAllocator* m_pAllocator;
  GrtData m_data;
};

}  // namespace TULM::Modules
