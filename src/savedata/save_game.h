#pragma once
// A save spot placed in the level: when the player uses it, it asks whether
// to save and, on yes, hands over to the save and load screen in its
// in-game save form. The player's state machine polls SaveProcessCleanUp
// until the process has ended; that first true answer also stops the UI
// movie player's service.
#include <cstdint>

#include "foundation/hash.h"
#include "framework/core/entity.h"
#include "framework/core/event_id.h"

namespace TULM::UI {
class UIPopupInfo;
}

namespace TULM::Modules {

class SaveGame : public Framework::Entity {
 public:
  static constexpr std::uint32_t kClassId = Common::HashString_SDBM("SaveGame");
  static_assert(kClassId == 0x545C7E0F);
  // Popup texts of the save question; option 0 is preselected.
  static constexpr const char* kQuestionText = "$frontend_overlay_save";
  static constexpr const char* kNoText = "$frontend_overlay_03";
  static constexpr const char* kYesText = "$frontend_overlay_02";

  explicit SaveGame(const PXD::CAttributePacket& packet);
  ~SaveGame() override;
  static PXD::CAttributeHandler* MakeNew(const PXD::CAttributePacket& packet) { return new SaveGame(packet); }
  bool QueryInterface(std::uint32_t interfaceId, void*& out) override {
    if (interfaceId == kClassId) {
      out = this;
      return true;
    }
    return Entity::QueryInterface(interfaceId, out);
  }
  // The base's section, then command 0: the name of the message sent when
  // a save starts.
  void HandleAttributes(const PXD::CAttributePacket& packet) override;

  void StartSaveProcess();
  // The save question's answer: option 0 (no), or an aborted popup, ends
  // the process; option 1 (yes) opens the save screen and ends it here; any
  // other choice (a cancel) only deletes the popup. The popup is deleted in
  // every case.
  static void ConfirmSaveCallback(int choice, UI::UIPopupInfo* info, bool aborted);
  // True once the process has ended: then resets, stops the movie player's
  // service and reports true once.
  static bool SaveProcessCleanUp();
  // The save spot placed first among those alive, or null.
  static SaveGame* GetFirst() { return s_first; }

  // Opens the save and load screen in its in-game save form; installed by
  // the screen manager (nothing opens while it is null).
  static inline void (*s_openInGameSaveScreen)() = nullptr;

  bool m_bIsActivated = true;
  PXD::CEventId m_StartedSaveEvent;
  static inline bool m_bSavingProcessCompleted = false;

 private:
  static inline SaveGame* s_first = nullptr;
};

}  // namespace TULM::Modules
