// The online services of a console without user sign-in.
#include "modules/baseservice/online_services.h"

#include <new>

#include "framework/core/game_database.h"
#include "framework/core/logic.h"

namespace TULM::Modules {

PXD::CEventId OnlineServices::iMsgAdditionalContentManagerProceed;

OnlineServices::OnlineServices() {
  (void)m_lasttime;
  (void)m_onlineflags;
  (void)m_PreviousUser;
  PXD::CEventHandler::RegisterMsg(iMsgAdditionalContentManagerProceed, "iMsgAdditionalContentManagerProceed");
  // A failed allocation leaves a null pointer, which the getter hands out as it is; the
  // destructor's delete accepts null.
  m_pRichPresence = new (std::nothrow) RichPresenceManager();
  m_pAchievements = new (std::nothrow) AchievementManager();
  LinkMsg(PXD::iMsgRunningTick);
}

OnlineServices::~OnlineServices() {
  delete m_pAchievements;
  delete m_pRichPresence;
  UnLinkMsg(PXD::iMsgRunningTick);
  PXD::CEventHandler::UnRegisterMsg(iMsgAdditionalContentManagerProceed);
}

void OnlineServices::UpdateUserInfo() {
  // A locked port leaves the recorded state as it was until a later tick finds the port unlocked.
  if (s_portLocked != nullptr && s_portLocked()) return;
  m_user_index = 0;
  m_bhavePLuser = false;
  m_needUserSignIn = true;
  PXD::StartUp::UserNotSignedInFlag();
}

void OnlineServices::HandleEvents(PXD::CMsg& msg) {
  // UpdateUserInfo itself leaves m_bhavePLuser false, so the condition holds again on the next
  // running tick and the database is told anew.
  if (msg.IsMsg(PXD::iMsgRunningTick) && !m_bhavePLuser) UpdateUserInfo();
}

}  // namespace TULM::Modules
