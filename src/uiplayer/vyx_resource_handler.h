#pragma once
// Resource handler of the UI movie containers ("UIX") and the entity tables
// of custom controls ("UIE"). Until the movie player's container parser
// exists, both kinds are handled and nothing is loaded from them.
#include "framework/core/resource_handler.h"

namespace TULM::Vyx {

class VyxResourceHandler : public PXD::CResourceHandler {
 public:
  VyxResourceHandler();

  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;
};

}  // namespace TULM::Vyx
