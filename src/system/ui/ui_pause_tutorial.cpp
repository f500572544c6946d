/*
 * Opens the pause menu at the page of one gesture when the activation event arrives. The attribute
 * packet supplies the events, the platform mask, the text hashes and the gesture. HandleEvents
 * turns the gesture into jump indexes, leaves them in the variables shared with the pause screen,
 * and asks the screen manager for the menu, passing itself along. The pause screen calls
 * ProgressOut when the player is done and drops its reference; the destructor clears that
 * reference if it still points here.
 */
#include "system/ui/ui_pause_tutorial.h"

#include "framework/core/attribute_packet.h"
#include "framework/modules/logic/logic_messages.h"
#include "system/ui/ui_pause_screen.h"
#include "system/ui/ui_screen_manager.h"

namespace TULM::Modules {

// The row with code 0 ends the table, so 0 cannot serve as a code.
const GestureToGestureIndex s_GestureToGestureIndex[] = {
    {1, 32}, {2, 39}, {3, 25}, {4, 36}, {5, 28}, {6, 29}, {7, 35}, {8, 43}, {9, 8}, {10, 9}, {11, 22}, {0, 0},
};

namespace {

struct GesturePage {
  std::int32_t gestureIndex;
  int index1;
  int index2;
};
// The neck snap (43) has no page.
constexpr GesturePage kGesturePages[] = {
    {32, 1, 1}, {39, 1, 7}, {25, 1, 8}, {36, 1, 0}, {28, 1, 3}, {29, 1, 3},
    {35, 1, 5}, {8, 2, 3},  {9, 2, 4},  {22, 0, 3},
};

using Framework::Modules::ReleaseLinkedId;
using Framework::Modules::ReleaseRegisteredId;
using Framework::Modules::RelinkMsg;
using Framework::Modules::ReplaceRegistration;

}  // namespace

UIPauseTutorial::UIPauseTutorial(const PXD::CAttributePacket& packet) : Base(packet) {}

UIPauseTutorial::~UIPauseTutorial() {
  ReleaseLinkedId(*this, mActivateEvent);
  ReleaseRegisteredId(mProgressOutEvent);
  ReleaseRegisteredId(m_unsupportedPlatformEvent);
  // A pause menu opened by this page must not call it back.
  if (UI::UIPauseScreen* pause = UI::UIPauseScreen::GetSingletonPtr();
      pause != nullptr && pause->GetPauseTutorial() == this) {
    pause->SetUIPauseTutorialReference(nullptr);
  }
}

PXD::CAttributeHandler* UIPauseTutorial::MakeNew(const PXD::CAttributePacket& packet) {
  return new UIPauseTutorial(packet);
}

bool UIPauseTutorial::QueryInterface(std::uint32_t interfaceId, void*& out) {
  if (interfaceId == kClassId) {
    out = this;
    return true;
  }
  return Base::QueryInterface(interfaceId, out);
}

void UIPauseTutorial::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case 0:
        // The activation event is linked, because this object listens for it; the other two are
        // only registered, because they are only sent.
        RelinkMsg(*this, mActivateEvent, it->GetAs_char_ptr());
        break;
      case 1:
        ReplaceRegistration(mProgressOutEvent, it->GetAs_char_ptr());
        break;
      case 2:
        ReplaceRegistration(m_unsupportedPlatformEvent, it->GetAs_char_ptr());
        break;
      case 3:
        m_supportedPlatforms = it->GetAs_u32();
        break;
      case 4:
        m_titleTextHashID = it->GetAs_u32();
        break;
      case 5:
        m_bodyTextHashID = it->GetAs_u32();
        break;
      case 6: {
        const std::uint32_t code = it->GetAs_u32();
        // An unknown code leaves mGestureID as it was. Code 1 gives index 32, which
        // JumpIndexesOfGesture turns into 1 and 1; code 8 gives 43, which has no page.
        for (const GestureToGestureIndex* g = s_GestureToGestureIndex; g->code != 0; ++g) {
          if (g->code == code) {
            mGestureID = g->gestureIndex;
            break;
          }
        }
        break;
      }
      default:
        break;
    }
  }
}

bool UIPauseTutorial::JumpIndexesOfGesture(std::int32_t gestureIndex, int& index1, int& index2) {
  for (const GesturePage& page : kGesturePages) {
    if (page.gestureIndex == gestureIndex) {
      index1 = page.index1;
      index2 = page.index2;
      return true;
    }
  }
  index1 = -1;
  index2 = -1;
  return false;
}

void UIPauseTutorial::HandleEvents(PXD::CMsg& msg) {
  Base::HandleEvents(msg);
  if (!mActivateEvent.IsValid() || !msg.IsMsg(mActivateEvent)) return;
  if ((m_supportedPlatforms & kPlatformThisConsole) == 0) {
    if (m_unsupportedPlatformEvent.IsValid()) PXD::SendMsg(m_unsupportedPlatformEvent);
    return;
  }
  int index1 = -1;
  int index2 = -1;
  const bool hasPage = JumpIndexesOfGesture(mGestureID, index1, index2);
  // The jump variables are set before the menu is opened, since its movie fetches them through the
  // pause screen's natives. Without a page all three become -1, which clears a target left from an
  // earlier opening.
  UI::jumpToSubMenu = hasPage ? kTutorialSubMenu : -1;
  UI::jumpToSubMenuIndex1 = index1;
  UI::jumpToSubMenuIndex2 = index2;
  UI::UIScreenManager::StartService();
  if (UI::UIScreenManager* manager = UI::UIScreenManager::GetSingletonPtr()) manager->OpenPauseMenuScreen(this);
}

void UIPauseTutorial::ProgressOut() {
  if (mProgressOutEvent.IsValid()) PXD::SendMsg(mProgressOutEvent);
}

}  // namespace TULM::Modules
