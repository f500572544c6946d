/*
 * Registers the resource types with the base handler and answers each load with null, so unloading
 * has nothing to release.
 */
#include "uiplayer/vyx_resource_handler.h"

namespace TULM::Vyx {

VyxResourceHandler::VyxResourceHandler() {
  AddHandledResourceType("UIX", 0, 2);
  AddHandledResourceType("UIE", 0, 2);
}

void* VyxResourceHandler::LoadResource(CResourceLoadInfo&) { return nullptr; }

void VyxResourceHandler::UnloadResource(CResourceUnloadInfo&) {}

}  // namespace TULM::Vyx
