#pragma once
// Plays phone messages to the player; none rings yet.
#include "foundation/singleton.h"

namespace TULM::Modules {

class PhoneMessageManager : public Singleton<PhoneMessageManager> {
 public:
  PhoneMessageManager() = default;
  ~PhoneMessageManager() override = default;
  PhoneMessageManager(const PhoneMessageManager&) = delete;
  PhoneMessageManager& operator=(const PhoneMessageManager&) = delete;

  // Simulation seconds before which no phone rings.
  float m_nextTimePhoneCanRing = 0.0f;
};

}  // namespace TULM::Modules
