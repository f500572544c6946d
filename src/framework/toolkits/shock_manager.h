#pragma once
// Controller vibration: shock profiles ("SHK") play as effects on per-port
// clients; every tick each client's effects advance on the simulation clock
// and the input device manager is asked to rumble the port for this frame.
#include <cstdint>
#include <vector>

#include "foundation/singleton.h"
#include "foundation/std_allocator.h"
#include "framework/core/event_handler.h"
#include "framework/core/resource_handler.h"
#include "framework/toolkits/shock_resource.h"
#include "platform/allocator/allocator.h"

namespace TULM::Modules {

class ShockManager : public PXD::CEventHandler, public Singleton<ShockManager> {
 public:
  static constexpr std::uint32_t kNumPorts = 4;
  static constexpr int kPoolSize = 16;
  static constexpr std::uint32_t kInitialProfiles = 128;

  struct ShockEffect {
    ShockEffect* next;
    std::uint8_t m_value[ShockResource::kNumMotors];
    std::uint32_t m_startTime;
    int m_lastIdx;
    const ShockResource* m_curProfile;
  };

  struct ShockClient {
    enum : std::uint32_t {
      kHasEffects = 1,
      kPaused = 2,
      kMuted = 4,
    };
    int m_bEnabled = 0;
    int m_iPauseCount = 0;
    std::uint32_t m_active = 0;
    ShockEffect* m_pShockHead = nullptr;  // newest first
  };

  explicit ShockManager(KZ::Allocator::IAllocator* allocator);
  ~ShockManager() override;
  ShockManager(const ShockManager&) = delete;
  ShockManager& operator=(const ShockManager&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // False for a 0 hash or null name, a port above 3, an unknown profile or an
  // empty pool.
  bool PlayShockProfile(std::uint32_t port, std::uint32_t hash);
  bool PlayShockProfile(std::uint32_t port, const char* name);
  void UpdateAll();
  void PauseShock(bool flag);
  void PauseShockClient(std::uint32_t port, bool flag);
  void MuteShockClient(std::uint32_t port, bool flag);
  bool TestShockClientMuted(std::uint32_t port) const;
  void EnableShockClient(std::uint32_t port, int value);
  void StopClient(std::uint32_t port);
  void EndAllShock();
  bool AddShockResource(const ShockResource* profile);
  void RemoveShockResource(const ShockResource* profile);
  const ShockResource* GetShockResource(std::uint32_t hash) const;
  const ShockResource* GetShockResource(const char* name) const;
  const ShockClient* GetShockClient(std::uint32_t port) const {
    return port < kNumPorts ? &m_ShockClientArray[port] : nullptr;
  }
  int GetNumFreeEffects() const;

 private:
  // True when the effect has applied its last command.
  static bool UpdateEffect(ShockEffect& effect, std::uint32_t now);
  void UpdateShockClient(std::uint32_t port);
  void FreeEffect(ShockEffect* effect);
  static void SendMotor(std::uint32_t port, bool on);

  std::vector<const ShockResource*, Common::STLIAllocatorAdapter<const ShockResource*>> m_ShockResourceArray;
  ShockClient m_ShockClientArray[kNumPorts];
  std::uint8_t m_ZeroMotorValueArray[ShockResource::kNumMotors] = {};
  ShockEffect m_ShockPool[kPoolSize] = {};
  ShockEffect* m_pFreeHead = nullptr;
  std::uint32_t m_uShockFlags = 0;
};

// The resource handler of "SHK" profiles.
class ShockProfileManager : public PXD::CResourceHandler, public Singleton<ShockProfileManager> {
 public:
  explicit ShockProfileManager(KZ::Allocator::IAllocator* allocator);
  ~ShockProfileManager() override;
  void* LoadResource(CResourceLoadInfo& info) override;
  void UnloadResource(CResourceUnloadInfo& info) override;

 private:
  KZ::Allocator::IAllocator* m_pAllocator;
};

}  // namespace TULM::Modules
