#pragma once
// Loads characters' dialog trees on request and routes dialog messages. No
// tree loads yet: the manager exists and routes nothing.
#include "foundation/singleton.h"

namespace TULM::Modules {

class DialogTreeManager : public Singleton<DialogTreeManager> {
 public:
  DialogTreeManager() = default;
  ~DialogTreeManager() override = default;
  DialogTreeManager(const DialogTreeManager&) = delete;
  DialogTreeManager& operator=(const DialogTreeManager&) = delete;
};

}  // namespace TULM::Modules
