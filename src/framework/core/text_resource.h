#pragma once
// Resources of type "TEXT": the resource is the text itself.
#include "framework/core/resource_handler.h"

namespace PXD {

class CTextResource : public CResourceHandler {
 public:
  CTextResource();
  void* LoadResource(CResourceLoadInfo& info) override;
  // The resource keeps its block and frees it when it goes.
  void UnloadResource(CResourceUnloadInfo&) override {}
};

}  // namespace PXD
