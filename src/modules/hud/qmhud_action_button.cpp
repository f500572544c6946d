// The controller's action button: the glyph and the localised name of the
// action the player could take now, rebuilt from the tick scheduler.
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/hud/hud_model_element.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/door/door.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/mission_manager.h"
#include "modules/npc/npc.h"
#include "modules/player/player.h"
#include "modules/safehouses/csa_spots.h"
#include "modules/safehouses/safe_house_manager.h"
#include "modules/sentient/mru_manager.h"
#include "modules/zid_avo_challenge/zid_avo_challenge_manager.h"

namespace TULM::Modules {

using HUD::HUDTextBoxElement;

namespace {

// Label for the inventory's swap offer, used only when the current action produced no label of its
// own.
constexpr std::uint32_t kItemSwapLabel = 0x9940DED8u;
constexpr std::uint32_t kChallengeSaveRefused = 0x0E47513Fu;
constexpr std::uint32_t kMissionSaveRefused = 0x2A7F6FECu;
constexpr std::uint32_t kDoorFlagElevator = 0x10;
// Property bits that do not count against a character being under pressure.
constexpr std::uint32_t kPressureIgnoredProperties = 0x00000200u | 0x00200000u;
constexpr std::uint8_t kNoButton = 16;
constexpr std::uint8_t kPlainTimedEvent = 3;
constexpr std::uint8_t kSilent = 4;

// The refusal text of a save spot, or 0 when saving is allowed here.
std::uint32_t SaveRefusal() {
  // The challenge is tested before the mission, so its text wins when both would refuse. An absent
  // manager, or no active challenge or mission, counts as no objection.
  const ZidAvoChallengeManager* challenges = ZidAvoChallengeManager::GetSingletonPtr();
  if (challenges != nullptr && challenges->GetActiveChallenge() != nullptr) return kChallengeSaveRefused;
  const MissionManager* missions = MissionManager::GetSingletonPtr();
  const CheckpointMission* mission = missions != nullptr ? missions->GetActiveCheckpointMission() : nullptr;
  if (mission != nullptr && !mission->IsSafeHouseSaveAllowed()) return kMissionSaveRefused;
  return 0;
}

void StartEffect(const char* name) {
  // Most prompts carry no effect and pass null here.
  if (name == nullptr) return;
  if (HUD::HUDVFXElement* vfx = HUD::HUDVFXElement::FindElement(name))
    vfx->SetFlags(HUD::ELEMENT_FLAG_VFX_CREATE | HUD::ELEMENT_FLAG_VFX_NO_RESTART);
}

}  // namespace

// Picks the action to prompt for, handles the two cases that suppress the prompt, then hands over
// to RebuildActionButton. The last action and face-to-face target are kept in members so the next
// call can tell what changed.
void Qmhud::UpdateActionButton() {
  Player* player = GetFirstPlayer();
  if (player == nullptr) return;
  PlayerActionableInfo& actionable = player->m_ActionableInfo;
  const PlayerActions action = actionable.GetPrioritizedHUD();
  NPC* f2fTarget = player->F2FTarget();
  HUDTextBoxElement* labelBox = HUDTextBoxElement::FindElement("actionButton_Text");
  HUDTextBoxElement* glyphBox = HUDTextBoxElement::FindElement("csa_button_Text");

  bool hiddenForStrangle = false;
  // The query gives null when the target isn't a Sentient, and the strangle test is then passed
  // over. A neck snap is exempt because its prompt belongs to that very situation.
  const auto* target = Framework::_QueryInterface<Sentient>(player->m_EOITarget, Sentient::kInterfaceId);
  if (target != nullptr && target->IsBeingStrangled() && action != ACTION_NECK_SNAP) {
    Hide(labelBox, false);
    Hide(glyphBox, false);
    hiddenForStrangle = true;
  }

  // A tutorial explaining the kill keeps its prompt to itself.
  TextMessageManager* messages = TextMessageManager::GetSingletonPtr();
  const TextMessageEntry* head = messages != nullptr ? messages->GetHeadOfQueue() : nullptr;
  if (head != nullptr && (head->m_Flags & 0x040) != 0 && (action == ACTION_EXECUTION || action == ACTION_NECK_SNAP)) {
    Hide(labelBox, false);
    Hide(glyphBox, false);
    // The action values serve as bit positions in this mask, so both kills are withdrawn along
    // with their prompt. The early return leaves the remembered action and target as they were
    // before the tutorial.
    actionable.m_EnabledActions &= ~((1u << ACTION_EXECUTION) | (1u << ACTION_NECK_SNAP));
    return;
  }

  // Only the pointers are compared; the remembered target is never dereferenced.
  const bool targetChanged = f2fTarget != m_lastActionButtonF2FTarget;
  // Skipping needs every condition at once, including the strangle case above. With ACTION_VAULT
  // on two calls running and the target being strangled, the second call leaves the boxes hidden;
  // without the strangling, the same pair rebuilds both times. A new target forces a rebuild only
  // for the two NPC actions.
  const bool skip = action == m_lastPrioritizedAction && action != ACTION_NONE && action != ACTION_ITEM &&
                    (m_flags & kFlagF2FJustEnded) == 0 && hiddenForStrangle &&
                    !((action == ACTION_NPC || action == ACTION_NPC_NO_DISPLAY) && targetChanged);
  if (!skip) RebuildActionButton(*player, action, f2fTarget, labelBox, glyphBox);
  // Stored after the rebuild, which still reads the old value to learn whether the previous action
  // was saving.
  m_lastPrioritizedAction = action;
  m_lastActionButtonF2FTarget = f2fTarget;
}

// Each switch row fills in a glyph and a label id, and the code after the switch turns them into a
// visible prompt. A label id of 0 means the action has nothing to show, whatever the glyph holds.
void Qmhud::RebuildActionButton(Player& player, PlayerActions action, NPC* f2fTarget, HUDTextBoxElement* labelBox,
                                HUDTextBoxElement* glyphBox) {
  m_flags &= ~kFlagF2FJustEnded;
  TextMessageManager* messages = TextMessageManager::GetSingletonPtr();
  // Runs before the switch, so a refusal posted by the last rebuild is withdrawn before
  // ACTION_SAVEGAME may post it again. That covers both leaving the save spot and staying on it.
  if (m_lastPrioritizedAction == ACTION_SAVEGAME && messages != nullptr)
    messages->KillMessagesInQueue(&m_iMsgLeftSaveGameArea);
  std::uint32_t labelId = 0;
  std::uint32_t amount = 0;
  const char* effect = nullptr;
  m_ActionButtonIcon.clear();
  const PlayerActionableInfo& actionable = player.m_ActionableInfo;
  const Door* door = actionable.GetActionableDoor();
  // The face-to-face rows offer the conversation's action when one is open.
  const bool f2f =
      f2fTarget != nullptr && player.CanActionFaceToFace() != 0 && !f2fTarget->IsF2Fexception();
  const auto row = [&](const char* glyph, std::uint32_t id) {
    m_ActionButtonIcon = glyph;
    labelId = id;
  };
  // An open conversation takes precedence over the physical move. The label and amount go to
  // ShowF2FCSA by reference and are filled in there. A null glyph means there is no fallback, so
  // the label stays 0.
  const auto f2fRow = [&](const char* glyph, std::uint32_t id) {
    if (f2f) {
      m_ActionButtonIcon = "[Abutton]";
      ShowF2FCSA(&player, f2fTarget, labelId, amount);
    } else if (glyph != nullptr) {
      row(glyph, id);
    }
  };
  switch (action) {
    case ACTION_BUYSAFEHOUSE:
      row("[Abutton]", 0x9941DF14u);
      m_SafeHouseWasJustPurchased = 0;
      break;
    case ACTION_DOOR:
      // Without a door the label stays 0 and the prompt falls through to the swap offer or to
      // hiding.
      if (door != nullptr) row("[RemoteRotateRight]", 0x993FDE98u);
      break;
    case ACTION_BOMB_VEHICLE: row("[Bbutton]", 0x993FDE99u); break;
    case ACTION_VEHICLE: row("[Abutton]", 0x9940DED6u); break;
    case ACTION_NECK_SNAP:
    case ACTION_EXECUTION:
      row("[Abutton]", 0xE5C16C01u);
      effect = "csa_execute_vfx";
      break;
    case ACTION_LEDGE_THROW: row("[ControllerPullPush]", 0xA8E26FE5u); break;
    case ACTION_SLAM_FORWARD: f2fRow("[ControllerPullPush]", 0x9940DEDAu); break;
    case ACTION_SLAM_LEFT: f2fRow("[ControllerLeft]", 0x9940DEDAu); break;
    case ACTION_SLAM_RIGHT: f2fRow("[ControllerRight]", 0x9940DEDAu); break;
    case ACTION_HOLDTHROW: f2fRow("[LeftStickUp]", 0x9940DEDBu); break;
    case ACTION_NPC:
    case ACTION_NPC_NO_DISPLAY: f2fRow(nullptr, 0); break;
    case ACTION_ELEVATOR:
      // The door must carry the elevator bit: flags of 0x30 pass, as 0x30 & 0x10 is 0x10, while
      // 0x20 gives 0 and no prompt.
      if (door != nullptr && (door->m_DoorFlags & kDoorFlagElevator) != 0) row("[Abutton]", 0x9941DF16u);
      break;
    case ACTION_VEHICLE_HIJACK: row("[Abutton]", 0x9941DF17u); break;
    case ACTION_VAULT: row("[Abutton]", 0x993FDE9Du); break;
    case ACTION_CSAPHONE:
      row("[Abutton]", SafeHouseManager::IsSafehouseTeleportAllowed() ? 0x24379EA3u : 0x9940DEDCu);
      break;
    case ACTION_WALLCOVER: row("[Minus]", 0x993FDE9Eu); break;
    case ACTION_SAVEGAME:
      m_ActionButtonIcon = "[Abutton]";
      // On refusal the label stays 0, so the reason appears as a text message instead of a button
      // prompt. The message is tied to m_iMsgLeftSaveGameArea, the same member the kill call at
      // the top uses.
      if (const std::uint32_t refusal = SaveRefusal(); refusal != 0) {
        if (messages != nullptr)
          messages->DisplayMessage(TEXT_MESSAGE, refusal, 0.0f, 0, &m_iMsgLeftSaveGameArea, kNoButton,
                                   kPlainTimedEvent, kSilent, false, 0, nullptr);
      } else {
        labelId = 0x9940DEDDu;
      }
      break;
    case ACTION_GENERIC_CSA:
      // The label comes from the spot itself, so a spot whose id is 0 shows no prompt.
      if (const GenericCSA* csa = actionable.GetActionableGenericCSA()) row("[Abutton]", csa->m_CSAStringID);
      break;
    case ACTION_CSAPLANT_BOMB: row("[Bbutton]", 0x993FDE99u); break;
    case ACTION_CSAPLANT_DYNAMITE: row("[Bbutton]", 0x9941DF15u); break;
    case ACTION_DISPOSABLE_ITEM: row("[Abutton]", 0x993FDE97u); break;
    case ACTION_DOOR_LOCKED:
      if (door != nullptr && door->IsLocked(&player)) row("", 0x81CB0A93u);
      break;
    case ACTION_RAILSHOOT_RIGHT: row("[Plus]", 0xB369803Bu); break;
    case ACTION_RAILSHOOT_BOTH: row("[Minus] [Plus]", 0xB369803Bu); break;
    default:  // nothing to prompt
      break;
  }

  ButtonAnimManager* anims = ButtonAnimManager::GetSingletonPtr();
  // Done before the outcome is known, so an animation from the previous glyph can't linger on the
  // box in any of the three branches below.
  if (anims != nullptr) anims->UnSetButtonAnim(glyphBox);
  if (labelId != 0) {
    // Only ShowF2FCSA sets an amount, so the money form of the label is limited to bribe offers.
    if (amount != 0) {
      LocalizeMoneyAmount(m_ActionButtonLabel, labelId, static_cast<std::int32_t>(amount));
    } else {
      Localize(m_ActionButtonLabel, labelId);
    }
    if (anims != nullptr) anims->SetButtonAnim(m_ActionButtonIcon, glyphBox);
    ShowActionButton(labelBox, glyphBox);
    StartEffect(effect);
  } else if ((m_flags & kFlagItemSwapPrompt) != 0) {
    // The inventory's swap offer stands until the next rebuild.
    m_flags &= ~kFlagItemSwapPrompt;
    // Reached only when the action has no label, so a pending swap offer keeps its flag and waits
    // while another prompt is up.
    Localize(m_ActionButtonLabel, kItemSwapLabel);
    m_ActionButtonIcon = "[Abutton]";
    ShowActionButton(labelBox, glyphBox);
  } else {
    Hide(labelBox, false);
    Hide(glyphBox, false);
  }
}

// Expects m_ActionButtonLabel and m_ActionButtonIcon to be filled already. The boxes are handed
// the text of these members, not of locals.
void Qmhud::ShowActionButton(HUDTextBoxElement* labelBox, HUDTextBoxElement* glyphBox) {
  if (labelBox != nullptr) labelBox->SetString(m_ActionButtonLabel.c_str());
  if (glyphBox != nullptr) glyphBox->SetString(m_ActionButtonIcon.c_str());
  Show(labelBox, 0, false);
  Show(glyphBox, 0, false);
}

// Returns its result through labelId and amount. A null player or NPC leaves both untouched, and
// amount stays as the caller set it unless a bribe is on offer.
void Qmhud::ShowF2FCSA(Player* player, NPC* npc, std::uint32_t& labelId, std::uint32_t& amount) {
  if (player == nullptr || npc == nullptr) return;
  labelId = Player::GetActionableFaceToFaceClass(npc);
  // The two ignored bits are masked off before the test. A category of 0x00200200 leaves 0 and
  // counts as pressure; 0x00200201 leaves 1 and doesn't.
  const bool underPressure =
      npc->IsPressured() && (npc->GetF2FCategory() & ~kPressureIgnoredProperties) == 0;
  // A price is quoted only if every test passes: the NPC hasn't worked with the player, isn't
  // under pressure, lacks the plain-prompt flag, is bribeable and isn't response team crew.
  // Otherwise the plain label stands.
  if (!IsNPCInMRUList(npc, MRULIST_WorkedWithPlayer) && !underPressure &&
      (npc->m_PXDflags.mFlags & NPC::kPXDFlagPlainF2FPrompt) == 0 && npc->IsF2FCategoryBribeable() &&
      !npc->IsResponseTeamCrew()) {
    amount = npc->GetBribeAmount(false);
    // Keeps the quoted price on the player, matching the figure in the prompt. Without a quote,
    // the earlier value stays in place.
    player->m_lockedBribeAmount = amount;
  }
}

}  // namespace TULM::Modules
