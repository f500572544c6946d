#pragma once
// The front end's message handler: the end of the prelude (the game returns
// to the front end), the localised text loads in flight, which the front
// end waits for before its notices, and the end of a full-screen movie.
#include "foundation/singleton.h"
#include "framework/core/event_handler.h"

namespace TULM::UI {

class FrontEndEventHandler : public PXD::CEventHandler, public Singleton<FrontEndEventHandler> {
 public:
  FrontEndEventHandler();
  ~FrontEndEventHandler() override;
  FrontEndEventHandler(const FrontEndEventHandler&) = delete;
  FrontEndEventHandler& operator=(const FrontEndEventHandler&) = delete;

  void HandleEvents(PXD::CMsg& msg) override;
  // Links once to the movie-ended message.
  void LinkEndMovieMsg();

  int m_iNumTextLoadsPending = 0;

 private:
  PXD::CEventId m_endPrelude;
};

}  // namespace TULM::UI
