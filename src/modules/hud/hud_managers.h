#pragma once
// Managers of the HUD that the level and global services create. Their
// behaviour comes with the HUD; for now each exists as its singleton.
#include "foundation/singleton.h"
#include "modules/hud/button_anim.h"

namespace TULM::Modules {

class DebugHUD : public Singleton<DebugHUD> {
 public:
  DebugHUD();
};

class FanfareManager : public Singleton<FanfareManager> {
 public:
  FanfareManager();
  ~FanfareManager() override;
  // Raised while the HUD is suppressed (the queue waits meanwhile).
  bool m_bSuppressed = false;
};

class MajorAccomplishmentScreen : public Singleton<MajorAccomplishmentScreen> {
 public:
  MajorAccomplishmentScreen();
  // Tells an open screen that the player was restored; no screen opens
  // yet, so the calls are counted.
  void InformPlayerRestored() { ++m_playerRestoredCount; }
  int m_playerRestoredCount = 0;
};

class MobWarManager : public Singleton<MobWarManager> {
 public:
  MobWarManager();
  ~MobWarManager() override;
};

class ObjectiveManager : public Singleton<ObjectiveManager> {
 public:
  // Bit of m_popupFlags: a teleport holds the pop-ups back.
  static constexpr unsigned int kPopupHeldByTeleport = 0x1;

  ObjectiveManager();
  ~ObjectiveManager() override;
  // Shows the newest objective's pop-up; no objective exists yet, so the
  // calls are counted.
  void DisplayNewestObjectivePopup() { ++m_newestPopupShown; }

  unsigned int m_popupFlags = 0;
  int m_newestPopupShown = 0;
};

class OneTimeTextManager : public Singleton<OneTimeTextManager> {
 public:
  explicit OneTimeTextManager(unsigned int persistableMask);
  ~OneTimeTextManager() override;

  unsigned int GetPersistableMask() const { return m_persistableMask; }

 private:
  unsigned int m_persistableMask;
};

}  // namespace TULM::Modules
