#pragma once
// The input device manager reads the controllers every frame; the platform
// registry answers where the program's data comes from.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

namespace TULM {

class Platform : public Singleton<Platform> {
 public:
  // Created on first use.
  static Platform& GetSingleton();

  const char* GetDataSourceDeviceName() const { return ""; }
  const char* GetDataSourceDeviceDelimiter() const { return "\\"; }

  std::uint32_t m_platformHeapSize = 0;
  std::uint32_t m_applicationHeapSize = 0;
  std::uint32_t m_applicationSize = 0;
  std::uint32_t m_consumerMemorySize = 0;
  const char* m_executableName = "";

 private:
  Platform();
};

namespace Framework {

// Created by the global services. Until the controllers are read here, every
// port reads as not connected.
class InputDeviceManager : public PXD::CEventHandler, public Singleton<InputDeviceManager> {
 public:
  void HandleEvents(PXD::CMsg&) override {}
  // Held buttons minus masked ones; 0 when the port is not connected.
  std::uint16_t GetButtons(std::uint32_t) const { return 0; }
};

}  // namespace Framework
}  // namespace TULM
