#pragma once
// The service the game asks for the signed-in user and the online state. The
// console has no user sign-in: the service records that no user is signed in
// (telling the game database each running tick while no controller port is
// locked), owns the rich-presence and achievement managers, and registers
// the message with which the additional-content manager proceeds.
#include <cstdint>

#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

namespace TULM::Modules {

// Rich presence of the signed-in user: nothing to report on this console.
class RichPresenceManager {
 public:
  RichPresenceManager() = default;
  RichPresenceManager(const RichPresenceManager&) = delete;
  RichPresenceManager& operator=(const RichPresenceManager&) = delete;
};

// Achievements of the signed-in user: nothing to award on this console.
class AchievementManager {
 public:
  AchievementManager() = default;
  AchievementManager(const AchievementManager&) = delete;
  AchievementManager& operator=(const AchievementManager&) = delete;
  // Nothing to unlock here, so none is ever granted.
  static void UnlockAchievement(std::uint32_t) {}
  static std::uint32_t GetNumGrantedAchievements() { return 0; }
};

class OnlineServices : public PXD::CEventHandler, public Singleton<OnlineServices> {
 public:
  // Whether a controller port is locked; the port lock lives in the program
  // above this layer, which installs the question. Without it no port is locked.
  using PortLockedFn = bool (*)();
  static void SetPortLockedQuery(PortLockedFn fn) { s_portLocked = fn; }

  OnlineServices();
  ~OnlineServices() override;
  OnlineServices(const OnlineServices&) = delete;
  OnlineServices& operator=(const OnlineServices&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;

  // m_user_index when a user is recorded, else 0.
  std::uint32_t GetSignedInUser() const { return m_bhavePLuser ? m_user_index : 0; }
  std::uint32_t SaveOnlineFlags() const { return 0; }
  void RestoreOnlineFlags(unsigned int) {}
  // With no port locked: no user, sign-in needed, and the game database told so.
  void UpdateUserInfo();

  bool NeedsUserSignIn() const { return m_needUserSignIn; }
  bool HasUser() const { return m_bhavePLuser; }
  const char* GetProfileName() const { return m_ProfileName; }
  RichPresenceManager* GetRichPresenceManager() const { return m_pRichPresence; }
  AchievementManager* GetAchievementManager() const { return m_pAchievements; }

  static PXD::CEventId iMsgAdditionalContentManagerProceed;

 private:
  bool m_needUserSignIn = true;
  std::uint32_t m_user_index = 0;
  bool m_bhavePLuser = false;
  float m_lasttime = 0.0f;
  std::uint32_t m_onlineflags = 0;
  std::uint32_t m_PreviousUser = 0;
  char m_ProfileName[32] = {};
  RichPresenceManager* m_pRichPresence = nullptr;
  AchievementManager* m_pAchievements = nullptr;

  static inline PortLockedFn s_portLocked = nullptr;
};

}  // namespace TULM::Modules
