#pragma once
// The front end's message handler (end of prelude, localised text loading);
// the front-end screens are not built yet.
#include "foundation/singleton.h"

namespace TULM::UI {

class FrontEndEventHandler : public Singleton<FrontEndEventHandler> {
 public:
  FrontEndEventHandler() = default;
  ~FrontEndEventHandler() override = default;
  FrontEndEventHandler(const FrontEndEventHandler&) = delete;
  FrontEndEventHandler& operator=(const FrontEndEventHandler&) = delete;
};

}  // namespace TULM::UI
