#pragma once
// A fanfare: a repeater that announces a badge or level change on the HUD.
// Its pictures and queue come with the fanfare work; the controller already
// holds its crime-watch fanfare, which for now only keeps its elements.
#include <cstdint>

#include "modules/hud/hudutils/repeating.h"

namespace TULM::Modules {

class Fanfare : public Repeating {
 public:
  void InitFunction() override {}
  void RepeatFunction() override {}
  void FinishFunction() override {}
  // Forgets the HUD elements when the element tree goes.
  void InvalidatePointers() { m_element = nullptr; }

  HUD::HUDElement* m_element = nullptr;
  std::int32_t m_level = 0;
};

}  // namespace TULM::Modules
