/*
 * Holds the table of registered main loops and drives the current one. OpenSystem picks the first
 * loop, and Poll asks it on each iteration whether to stay, end the program or switch. A switch
 * closes the old loop, looks up its successor by id and opens that with the old loop's id, so
 * loops must be registered before they are named.
 */
#include "main/main_loop.h"

#include "foundation/hash.h"
#include "main/rvl/dvd_status.h"

namespace TULM {

std::uint32_t MainLoopManager::IdFromName(const char* name) { return TULM::Common::HashString_SDBM(name); }

bool MainLoopManager::Register(std::uint32_t id, IMainLoop* loop) { return m_loopArr.Add(Record{id, loop}); }

IMainLoop* MainLoopManager::Get(std::uint32_t id) const {
  for (std::uint32_t i = 0; i < m_loopArr.m_size; ++i)
    if (m_loopArr.m_arr[i].id == id) return m_loopArr.m_arr[i].pLoop;
  return nullptr;
}

std::uint32_t MainLoopManager::GetId(const IMainLoop* loop) const {
  for (std::uint32_t i = 0; i < m_loopArr.m_size; ++i)
    if (m_loopArr.m_arr[i].pLoop == loop) return m_loopArr.m_arr[i].id;
  return 0;
}

void MainLoopManager::OpenSystem(std::uint32_t id) {
  m_pCurrent = Get(id);
  if (m_pCurrent != nullptr) m_pCurrent->Open(0);
}

bool MainLoopManager::Poll() {
  KZ::DVD_Status::ValidateDriveStatus(true);
  if (m_pCurrent == nullptr) return false;
  switch (m_pCurrent->Poll()) {
    case kMainLoopSwitch: {
      IMainLoop* old = m_pCurrent;
      // Closed before GetNext is asked, so Close may still change the successor.
      old->Close();
      m_pCurrent = Get(old->GetNext());
      // Callers only name registered loops; an unknown successor ends the run.
      if (m_pCurrent == nullptr) return false;
      m_pCurrent->Open(GetId(old));
      return true;
    }
    case kMainLoopExit:
      m_pCurrent->Close();
      return false;
    default:
      return true;
  }
}

}  // namespace TULM
