#pragma once
// Managers of the HUD that the level and global services create. Their
// behaviour comes with the HUD; for now each exists as its singleton.
#include "foundation/singleton.h"

namespace TULM::Modules {

class ButtonAnimManager : public Singleton<ButtonAnimManager> {
 public:
  ButtonAnimManager();
  ~ButtonAnimManager() override;
};

class DebugHUD : public Singleton<DebugHUD> {
 public:
  DebugHUD();
};

class FanfareManager : public Singleton<FanfareManager> {
 public:
  FanfareManager();
  ~FanfareManager() override;
};

class MajorAccomplishmentScreen : public Singleton<MajorAccomplishmentScreen> {
 public:
  MajorAccomplishmentScreen();
};

class MobWarManager : public Singleton<MobWarManager> {
 public:
  MobWarManager();
  ~MobWarManager() override;
};

class ObjectiveManager : public Singleton<ObjectiveManager> {
 public:
  ObjectiveManager();
  ~ObjectiveManager() override;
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
