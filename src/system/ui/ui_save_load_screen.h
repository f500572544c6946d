#pragma once
// The save and load screen: the "savegame" movie, type 0 in game at
// "_level2". Its slots and the memcard flow come with the screen; until then
// it has the sub-screen's behaviour.
#include <cstdint>

#include "system/ui/ui_sub_screen.h"

namespace TULM::UI {

class UISaveLoadScreen : public UISubScreen {
 public:
  explicit UISaveLoadScreen(std::int32_t type) : UISubScreen("savegame", 7, 0, false), m_type(type) {
    GetListener().m_EventMask = 0xFFFF;
  }
  std::int32_t GetType() const { return m_type; }

 private:
  std::int32_t m_type;
};

}  // namespace TULM::UI
