#include "uiplayer/vyx_manager.h"

namespace TULM::Vyx {

VyxManagerOptions_s::VyxManagerOptions_s()
    : bTextRenderFlow(false), stageWidth(512.0f), stageHeight(448.0f), pageSize(0), numPages(0) {}

VyxManager::VyxManager(KZ::Allocator::IAllocator* allocator, const VyxManagerOptions_s& options)
    : m_pAllocator(allocator), m_options(options) {}

VyxManager::~VyxManager() = default;

void VyxManager::HandleEvents(PXD::CMsg&) {}

// The player is not built yet: there is no service to start or stop and no
// movie to load into level 0.
void VyxManager::StartService() {}
void VyxManager::StopService() {}
void VyxManager::RequestStopService() {}
void VyxManager::Activate() {}
void VyxManager::Deactivate() {}

bool VyxManager::IsSafeToActivate() const { return true; }

void VyxManager::RegisterInputHandler(IInputHandler* handler) {
  m_pInputHandler = handler;
  if (handler == nullptr) return;
  handler->EnableAllButtons();
  handler->EnableAllAnalogSticks();
  handler->EnableInput();
}

}  // namespace TULM::Vyx
