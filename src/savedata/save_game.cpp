/*
 * Runs a save spot's question from the popup to the end of the process. StartSaveProcess shows the
 * popup, ConfirmSaveCallback receives the answer, and SaveProcessCleanUp is polled until it finds
 * the completed flag set. That flag is static, so all save spots share one process.
 */
#include "savedata/save_game.h"

#include "framework/core/attribute_packet.h"
#include "framework/core/event_handler.h"
#include "system/ui/ui_popup.h"
#include "system/ui/ui_screen_manager.h"
#include "uiplayer/game/ui_service.h"

namespace TULM::Modules {

SaveGame::SaveGame(const PXD::CAttributePacket& packet) : Entity(packet, 0) {
  m_bSavingProcessCompleted = false;
  if (s_first == nullptr) s_first = this;
}

SaveGame::~SaveGame() {
  if (s_first == this) s_first = nullptr;
  if (!m_StartedSaveEvent.IsNull()) PXD::CEventHandler::UnRegisterMsg(m_StartedSaveEvent);
}

void SaveGame::HandleAttributes(const PXD::CAttributePacket& packet) {
  Entity::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    if (it->GetCommandId() != 0) continue;
    const char* name = it->GetAs_char_ptr();
    if (name == nullptr) continue;
    // A repeated command replaces the message name, so the earlier registration is given up first.
    if (!m_StartedSaveEvent.IsNull()) PXD::CEventHandler::UnRegisterMsg(m_StartedSaveEvent);
    PXD::CEventHandler::RegisterMsg(m_StartedSaveEvent, name);
  }
}

void SaveGame::StartSaveProcess() {
  m_bSavingProcessCompleted = false;
  if (!UI::UIScreenManager::IsServiceStarted()) UI::UIScreenManager::StartService();
  // Belongs to ConfirmSaveCallback from here on, which deletes it.
  auto* popup = new UI::UIPopupInfo;
  popup->SetDescription(kQuestionText);
  // The order of these two calls gives the numbers that the callback tests: 0 for no, 1 for yes.
  popup->AddOption(kNoText, true);
  popup->AddOption(kYesText, false);
  popup->SetCallback(&ConfirmSaveCallback);
  popup->Show();
  if (!m_StartedSaveEvent.IsNull()) PXD::SendMsg(m_StartedSaveEvent);
}

void SaveGame::ConfirmSaveCallback(int choice, UI::UIPopupInfo* info, bool aborted) {
  if (aborted || choice == 0) {
    m_bSavingProcessCompleted = true;
  } else if (choice == 1) {
    if (s_openInGameSaveScreen != nullptr) s_openInGameSaveScreen();
    m_bSavingProcessCompleted = true;
  }
  delete info;
}

bool SaveGame::SaveProcessCleanUp() {
  if (!m_bSavingProcessCompleted) return false;
  // Makes the next poll return false until another process ends.
  m_bSavingProcessCompleted = false;
  if (auto* service = Vyx::VyxManager::GetSingletonPtr()) service->StopService();
  return true;
}

}  // namespace TULM::Modules
