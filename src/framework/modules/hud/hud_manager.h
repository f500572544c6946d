#pragma once
// The framework HUD's manager. The HUD resources and elements are not built
// yet, so nothing creates the manager; callers test that it exists.
#include "foundation/singleton.h"

namespace TULM::Modules::HUD {

class HUDManager : public Singleton<HUDManager> {
 public:
  // Chosen at start-up from the console's 16:9 setting.
  static inline bool s_useHiDefWideScreen = false;

  void Show() { m_visible = true; }
  void Hide() { m_visible = false; }
  bool IsVisible() const { return m_visible; }

 private:
  bool m_visible = false;
};

}  // namespace TULM::Modules::HUD
