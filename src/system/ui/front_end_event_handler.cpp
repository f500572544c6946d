/*
 * Turns four messages into front-end actions: ending the prelude, counting text loads in flight up
 * and down, and clearing the movie-playing flag. Three of them are linked for the handler's whole
 * life; the movie one is linked on request and dropped when it arrives.
 */
#include "system/ui/front_end_event_handler.h"

#include "framework/core/locale_services_adapter.h"
#include "framework/modules/movieplayer/movie_player.h"
#include "system/ui/ui_front_end_screen.h"

namespace TULM::UI {

FrontEndEventHandler::FrontEndEventHandler() {
  // The id is registered before it is linked; the destructor unlinks before it unregisters.
  RegisterMsg(m_endPrelude, "iMsgEndPrelude");
  LinkMsgOnce(m_endPrelude);
  LinkMsgOnce(Locale::iMsgLocalizedTextLoadRequested);
  LinkMsgOnce(Locale::iMsgLocalizedTextLoadCompleted);
}

FrontEndEventHandler::~FrontEndEventHandler() {
  UnLinkMsg(m_endPrelude);
  UnLinkMsg(Locale::iMsgLocalizedTextLoadRequested);
  UnLinkMsg(Locale::iMsgLocalizedTextLoadCompleted);
  UnLinkMsg(Framework::Modules::iMsgMovieEnded);
  UnRegisterMsg(m_endPrelude);
}

void FrontEndEventHandler::LinkEndMovieMsg() {
  LinkMsgOnce(Framework::Modules::iMsgMovieEnded);
}

void FrontEndEventHandler::HandleEvents(PXD::CMsg& msg) {
  if (msg.IsMsg(m_endPrelude)) {
    UIFrontEndScreen::EndPrelude();
  } else if (msg.IsMsg(Locale::iMsgLocalizedTextLoadRequested)) {
    ++m_iNumTextLoadsPending;
  } else if (msg.IsMsg(Locale::iMsgLocalizedTextLoadCompleted)) {
    --m_iNumTextLoadsPending;
  } else if (msg.IsMsg(Framework::Modules::iMsgMovieEnded)) {
    // One link covers one movie, so LinkEndMovieMsg is needed again for the next.
    UnLinkMsg(Framework::Modules::iMsgMovieEnded);
    UIFrontEndScreen::s_Flags.mFlags &= ~UIFrontEndScreen::kFlagMoviePlaying;
  }
}

}  // namespace TULM::UI
