#pragma once
// Which controller port is locked to the player. The connection popups are
// not built yet; the lock and the popup permission are.
#include <cstdint>

#include "foundation/singleton.h"

namespace TULM::MainLoop {

class PortLockManager : public Singleton<PortLockManager> {
 public:
  static constexpr std::uint8_t kNoPort = 6;
  static constexpr std::uint8_t kAnyPort = 7;

  void Lock(std::uint8_t pad) { m_lockedPad = pad; }
  void Unlock() { m_lockedPad = kNoPort; }
  // The locked port, or 0 when none or any.
  std::uint32_t GetControllerID() const { return m_lockedPad < 4 ? m_lockedPad : 0; }
  std::uint8_t GetLockedPad() const { return m_lockedPad; }
  void SetIsDialogAllowed(bool allowed) { m_bDialogAllowed = allowed; }
  bool IsDialogAllowed() const { return m_bDialogAllowed; }

 private:
  std::uint8_t m_lockedPad = kNoPort;
  bool m_bDialogAllowed = true;
};

}  // namespace TULM::MainLoop
