/*
 * Turns the player's weapon or combat type and the target's posture into an execution gesture, and
 * runs the tutorial picture that goes with it. Two lookups make the choice: an id gives a weapon
 * kind, then the kind's row and the posture give a gesture slot and a message. Recognised gestures
 * come in through the callbacks, which open their slot in TarvoGestureEvent; game code asks later
 * through IsGestureExecutionTriggered. The frame update switches the machine on channel 0 and
 * keeps one pending message in shared globals. GestureLocalInit_Executions has to fill the message
 * ids before the update sends any.
 */
#include "gesture/tarvo_executions.h"

#include <cstdio>

#include "framework/core/entity.h"
#include "framework/core/event_handler.h"
#include "framework/core/input_device_manager.h"
#include "framework/toolkits/controller_manager.h"
#include "gesture/tarvo_callbacks.h"
#include "modules/item/item.h"
#include "modules/player/player.h"
#include "platform/debug/debug_channel.h"
#include "system/ui/ui_tutorial_pip.h"

namespace KZ::Tarvo {

using TULM::Modules::Player;
using TULM::Modules::Sentient;

// Keys are item types, searched from the top until the first match. Several types share a kind, so
// 10, 13 and 15 all give POOLCUE. A type with no row, such as 14, ends as
// GESTURE_EXECUTION_IDX_NONE and has no execution. A new weapon needs a row here, and the array
// size here and in the header must grow with it.
const GestureExecuteMap_t ExecuteMapping_Item[34] = {
    {17, GESTURE_EXECUTION_IDX_LEADPIPE},      {16, GESTURE_EXECUTION_IDX_LEADPIPE},
    {11, GESTURE_EXECUTION_IDX_TIREIRON},      {12, GESTURE_EXECUTION_IDX_TIREIRON},
    {8, GESTURE_EXECUTION_IDX_BATON},          {10, GESTURE_EXECUTION_IDX_POOLCUE},
    {13, GESTURE_EXECUTION_IDX_POOLCUE},       {15, GESTURE_EXECUTION_IDX_POOLCUE},
    {9, GESTURE_EXECUTION_IDX_2X4},            {22, GESTURE_EXECUTION_IDX_REVOLVER},
    {23, GESTURE_EXECUTION_IDX_REVOLVER},      {24, GESTURE_EXECUTION_IDX_REVOLVER},
    {25, GESTURE_EXECUTION_IDX_REVOLVER},      {26, GESTURE_EXECUTION_IDX_REVOLVER},
    {32, GESTURE_EXECUTION_IDX_MAGNUM},        {33, GESTURE_EXECUTION_IDX_MAGNUM},
    {34, GESTURE_EXECUTION_IDX_MAGNUM},        {50, GESTURE_EXECUTION_IDX_MAGNUM},
    {36, GESTURE_EXECUTION_IDX_TOMMYGUN},      {35, GESTURE_EXECUTION_IDX_TOMMYGUN},
    {37, GESTURE_EXECUTION_IDX_TOMMYGUN},      {51, GESTURE_EXECUTION_IDX_TOMMYGUN},
    {7, GESTURE_EXECUTION_IDX_2HMELEEWEAPON},  {27, GESTURE_EXECUTION_IDX_1HGUNSHOT},
    {28, GESTURE_EXECUTION_IDX_1HGUNSHOT},     {29, GESTURE_EXECUTION_IDX_1HGUNSHOT},
    {30, GESTURE_EXECUTION_IDX_1HGUNSHOT},     {31, GESTURE_EXECUTION_IDX_1HGUNSHOT},
    {38, GESTURE_EXECUTION_IDX_2HGUNSHOT},     {39, GESTURE_EXECUTION_IDX_2HGUNSHOT},
    {40, GESTURE_EXECUTION_IDX_2HGUNSHOT},     {41, GESTURE_EXECUTION_IDX_2HGUNSHOT},
    {5, GESTURE_EXECUTION_IDX_GARROTE},        {6, GESTURE_EXECUTION_IDX_GARROTE},
};

// Keys are combat types, a different number space from the item types above: 1 here is a
// one-handed gunshot, while item type 1 has no row. Combat type 3 has no row either and gives
// NONE.
const GestureExecuteMap_t ExecuteMapping_Combat[4] = {
    {1, GESTURE_EXECUTION_IDX_1HGUNSHOT},
    {2, GESTURE_EXECUTION_IDX_2HGUNSHOT},
    {4, GESTURE_EXECUTION_IDX_2HMELEEWEAPON},
    {0, GESTURE_EXECUTION_IDX_UNARMED},
};

// The first index is the kind's enum value. The rows of ExecuteToGestureMapping and kMsgPrefix
// follow the same order, so a kind inserted in the middle has to be inserted in all of them.
PXD::CEventId iMsgExecutionPiP[GESTURE_EXECUTION_IDX_LAST][kExecutionVariants];
// The address of this id also serves as a marker: the update compares pPIPMsg with it to tell a
// take-down from a tutorial message.
PXD::CEventId iMsgDeactivateWiiExecutionPiP;

// Columns are postures 0 to 4. The message columns hold addresses, not ids, so the table can be
// constant and still see the ids that registration fills in later. The garrote row gives the neck
// snap for every posture, and that slot is not armed by any callback below.
const GestureExecuteMapGesture_t ExecuteToGestureMapping[GESTURE_EXECUTION_IDX_LAST] = {
    {GESTURE_EXECUTION_IDX_LEADPIPE, {GESTURE_IDX_LEADPIPEKILL_STD, GESTURE_IDX_LEADPIPEKILL_KNL, GESTURE_IDX_LEADPIPEKILL_CRL, GESTURE_IDX_LEADPIPEKILL_GRD, GESTURE_IDX_LEADPIPEKILL_CRO}, {&iMsgExecutionPiP[0][0], &iMsgExecutionPiP[0][1], &iMsgExecutionPiP[0][2], &iMsgExecutionPiP[0][3], &iMsgExecutionPiP[0][4]}},
    {GESTURE_EXECUTION_IDX_TIREIRON, {GESTURE_IDX_TIREIRONKILL_STD, GESTURE_IDX_TIREIRONKILL_KNL, GESTURE_IDX_TIREIRONKILL_CRL, GESTURE_IDX_TIREIRONKILL_GRD, GESTURE_IDX_TIREIRONKILL_CRO}, {&iMsgExecutionPiP[1][0], &iMsgExecutionPiP[1][1], &iMsgExecutionPiP[1][2], &iMsgExecutionPiP[1][3], &iMsgExecutionPiP[1][4]}},
    {GESTURE_EXECUTION_IDX_BATON, {GESTURE_IDX_BATONKILL_STD, GESTURE_IDX_BATONKILL_KNL, GESTURE_IDX_BATONKILL_CRL, GESTURE_IDX_BATONKILL_GRD, GESTURE_IDX_BATONKILL_CRO}, {&iMsgExecutionPiP[2][0], &iMsgExecutionPiP[2][1], &iMsgExecutionPiP[2][2], &iMsgExecutionPiP[2][3], &iMsgExecutionPiP[2][4]}},
    {GESTURE_EXECUTION_IDX_POOLCUE, {GESTURE_IDX_POOLCUEKILL_STD, GESTURE_IDX_POOLCUEKILL_KNL, GESTURE_IDX_POOLCUEKILL_CRL, GESTURE_IDX_POOLCUEKILL_GRD, GESTURE_IDX_POOLCUEKILL_CRO}, {&iMsgExecutionPiP[3][0], &iMsgExecutionPiP[3][1], &iMsgExecutionPiP[3][2], &iMsgExecutionPiP[3][3], &iMsgExecutionPiP[3][4]}},
    {GESTURE_EXECUTION_IDX_2X4, {GESTURE_IDX_2X4KILL_STD, GESTURE_IDX_2X4KILL_KNL, GESTURE_IDX_2X4KILL_CRL, GESTURE_IDX_2X4KILL_GRD, GESTURE_IDX_2X4KILL_CRO}, {&iMsgExecutionPiP[4][0], &iMsgExecutionPiP[4][1], &iMsgExecutionPiP[4][2], &iMsgExecutionPiP[4][3], &iMsgExecutionPiP[4][4]}},
    {GESTURE_EXECUTION_IDX_REVOLVER, {GESTURE_IDX_REVOLVERKILL_STD, GESTURE_IDX_REVOLVERKILL_KNL, GESTURE_IDX_REVOLVERKILL_CRL, GESTURE_IDX_REVOLVERKILL_GRD, GESTURE_IDX_REVOLVERKILL_CRO}, {&iMsgExecutionPiP[5][0], &iMsgExecutionPiP[5][1], &iMsgExecutionPiP[5][2], &iMsgExecutionPiP[5][3], &iMsgExecutionPiP[5][4]}},
    {GESTURE_EXECUTION_IDX_MAGNUM, {GESTURE_IDX_MAGNUMKILL_STD, GESTURE_IDX_MAGNUMKILL_KNL, GESTURE_IDX_MAGNUMKILL_CRL, GESTURE_IDX_MAGNUMKILL_GRD, GESTURE_IDX_MAGNUMKILL_CRO}, {&iMsgExecutionPiP[6][0], &iMsgExecutionPiP[6][1], &iMsgExecutionPiP[6][2], &iMsgExecutionPiP[6][3], &iMsgExecutionPiP[6][4]}},
    {GESTURE_EXECUTION_IDX_TOMMYGUN, {GESTURE_IDX_TOMMYGUNKILL_STD, GESTURE_IDX_TOMMYGUNKILL_KNL, GESTURE_IDX_TOMMYGUNKILL_CRL, GESTURE_IDX_TOMMYGUNKILL_GRD, GESTURE_IDX_TOMMYGUNKILL_CRO}, {&iMsgExecutionPiP[7][0], &iMsgExecutionPiP[7][1], &iMsgExecutionPiP[7][2], &iMsgExecutionPiP[7][3], &iMsgExecutionPiP[7][4]}},
    {GESTURE_EXECUTION_IDX_1HGUNSHOT, {GESTURE_IDX_1HGUNSHOTKILL_STD, GESTURE_IDX_1HGUNSHOTKILL_KNL, GESTURE_IDX_1HGUNSHOTKILL_CRL, GESTURE_IDX_1HGUNSHOTKILL_GRD, GESTURE_IDX_1HGUNSHOTKILL_CRO}, {&iMsgExecutionPiP[8][0], &iMsgExecutionPiP[8][1], &iMsgExecutionPiP[8][2], &iMsgExecutionPiP[8][3], &iMsgExecutionPiP[8][4]}},
    {GESTURE_EXECUTION_IDX_2HGUNSHOT, {GESTURE_IDX_2HGUNSHOTKILL_STD, GESTURE_IDX_2HGUNSHOTKILL_KNL, GESTURE_IDX_2HGUNSHOTKILL_CRL, GESTURE_IDX_2HGUNSHOTKILL_GRD, GESTURE_IDX_2HGUNSHOTKILL_CRO}, {&iMsgExecutionPiP[9][0], &iMsgExecutionPiP[9][1], &iMsgExecutionPiP[9][2], &iMsgExecutionPiP[9][3], &iMsgExecutionPiP[9][4]}},
    {GESTURE_EXECUTION_IDX_2HMELEEWEAPON, {GESTURE_IDX_2HMELEEWEAPONKILL_STD, GESTURE_IDX_2HMELEEWEAPONKILL_KNL, GESTURE_IDX_2HMELEEWEAPONKILL_CRL, GESTURE_IDX_2HMELEEWEAPONKILL_GRD, GESTURE_IDX_2HMELEEWEAPONKILL_CRO}, {&iMsgExecutionPiP[10][0], &iMsgExecutionPiP[10][1], &iMsgExecutionPiP[10][2], &iMsgExecutionPiP[10][3], &iMsgExecutionPiP[10][4]}},
    {GESTURE_EXECUTION_IDX_UNARMED, {GESTURE_IDX_UNARMEDKILL_STD, GESTURE_IDX_UNARMEDKILL_KNL, GESTURE_IDX_UNARMEDKILL_CRL, GESTURE_IDX_UNARMEDKILL_GRD, GESTURE_IDX_UNARMEDKILL_CRO}, {&iMsgExecutionPiP[11][0], &iMsgExecutionPiP[11][1], &iMsgExecutionPiP[11][2], &iMsgExecutionPiP[11][3], &iMsgExecutionPiP[11][4]}},
    {GESTURE_EXECUTION_IDX_GARROTE, {GESTURE_IDX_NECK_SNAP, GESTURE_IDX_NECK_SNAP, GESTURE_IDX_NECK_SNAP, GESTURE_IDX_NECK_SNAP, GESTURE_IDX_NECK_SNAP}, {&iMsgExecutionPiP[12][0], &iMsgExecutionPiP[12][1], &iMsgExecutionPiP[12][2], &iMsgExecutionPiP[12][3], &iMsgExecutionPiP[12][4]}},
};

// Null means idle, and the update picks a new message only then. It points at one of the static
// ids above, so nothing is owned or freed.
PXD::CEventId* pPIPMsg = nullptr;
// -1 differs from every posture from 0 to 4, so the next possible execution with the button held
// counts as a change of posture.
int targetPoseOld = -1;
// Belongs to the message in pPIPMsg and is cleared together with it; left set, it would keep the
// next message from being sent.
bool msgSent = false;

namespace {

// Message names: the kind's prefix, then the variant.
constexpr const char* kMsgPrefix[GESTURE_EXECUTION_IDX_LAST] = {
    "iMsgLeadPipeKill_",  "iMsgTireIronKill_",   "iMsgBatonKill_",          "iMsgPoolCueKill_",  "iMsg2X4Kill_",
    "iMsgRevolverKill_",  "iMsgMagnumKill_",     "iMsgTommyGunKill_",       "iMsg1HGunShotKill_",
    "iMsg2HGunshotKill_", "iMsg2HMeleeWeaponKill_", "iMsgUnarmedKill_",     "iMsgNeckSnapKill_",
};
// Indexed by posture, in the same order as the columns of ExecuteToGestureMapping.
constexpr const char* kVariant[kExecutionVariants] = {"STD", "KNL", "CRL", "GRD", "CRO"};

// Press, hold and release are all read from this port and button, so the three tests in the update
// follow one physical button.
constexpr int kExecutionButtonPort = 0;
constexpr auto kExecutionButton = TULM::Modules::ControllerManager::BUTTON_RIGHT_DPAD_DOWN;

// Both ends count: 67 and 73 are in, 66 and 74 are out. A null player is simply not strangling,
// which lets callers pass GesturePlayer() unchecked.
bool InPairedStrangle(const Player* player) {
  if (player == nullptr) return false;
  const std::int32_t state = player->m_pPairedInfo.m_MasterState;
  return state >= 67 && state <= 73;
}

// These are the two item types that ExecuteMapping_Item gives the GARROTE kind; a further garrote
// type has to be added in both places.
bool IsGarrote(unsigned id) { return id == 5 || id == 6; }

// Searches by the stored kind instead of indexing, so NONE (-1) matches no row and comes back as
// null instead of reading before the array.
const GestureExecuteMapGesture_t* Mapping(GestureExecuteItemIDX kind) {
  for (const GestureExecuteMapGesture_t& entry : ExecuteToGestureMapping)
    if (entry.executeIDX == kind) return &entry;
  return nullptr;
}

// Asks the targeted entity for its Sentient interface. Callers take a null result as having no one
// to execute.
Sentient* Target(const Player& player) {
  return TULM::Framework::_QueryInterface<Sentient>(player.m_EOITarget, Sentient::kInterfaceId);
}

// Shared body of the callbacks below. The window starts at the sample the library reports, not at
// the time of the call: a gesture completed at sample 500 is armed from 500 with a length of 2.
// Without an output there is no sample to start from, so nothing is armed.
void Execution(const char* name, const TarvoOutput* out, GestureIDX idx) {
  if (out == nullptr) return;
  GestureReportChannel().Print("gesture: %s at sample %d\n", name, static_cast<int>(out->mTicks));
  setTarvoGestureEvent(&TarvoGestureEvent[idx], out->mTicks, 2, nullptr);
}

}  // namespace

// The answer also decides which number space an id belongs to, so it is asked again on each
// lookup. It doesn't check that the item has a row in ExecuteMapping_Item: a ready item of type 14
// passes here and then finds no kind.
bool IsGestureExecutionWeapon() {
  const Player* player = GesturePlayer();
  if (player == nullptr || player->m_pActiveItem == nullptr) return false;
  if (IsGarrote(player->m_pActiveItem->m_itemType) && !InPairedStrangle(player)) return false;
  return (player->m_behaviorFlags[0] & 0x00000200u) != 0;
}

// The same id can mean different things, because the player's state at the moment of the call
// picks the table. Id 8 gives BATON with a ready weapon but NONE without one; id 1 gives 1HGUNSHOT
// only from the combat table. Callers therefore have to take the id from the matching source, as
// GestureUpdate_Executions does.
GestureExecuteItemIDX getGestureExecuteIDXFromItemIDX(unsigned char id) {
  if (IsGestureExecutionWeapon()) {
    for (const GestureExecuteMap_t& entry : ExecuteMapping_Item)
      if (entry.itemID == id) return entry.executeIDX;
  } else {
    for (const GestureExecuteMap_t& entry : ExecuteMapping_Combat)
      if (entry.itemID == id) return entry.executeIDX;
  }
  return GESTURE_EXECUTION_IDX_NONE;
}

// Runs both lookups in turn, and a null target, an unknown kind or a posture outside 0 to 4 all
// end in GESTURE_IDX_NONE. With a ready baton (type 8) and a target at posture 3, the kind is
// BATON and the result GESTURE_IDX_BATONKILL_GRD.
GestureIDX getGestureIDXFromItemIDX(unsigned char id, Sentient* target) {
  if (target == nullptr) return GESTURE_IDX_NONE;
  // A garrote outside the strangle counts as bare hands. While it is the active item,
  // IsGestureExecutionWeapon is false, so id 0 is looked up in the combat table and gives UNARMED;
  // at posture 2 that is GESTURE_IDX_UNARMEDKILL_CRL.
  if (IsGarrote(id) && !InPairedStrangle(GesturePlayer())) id = 0;
  const GestureExecuteMapGesture_t* mapping = Mapping(getGestureExecuteIDXFromItemIDX(id));
  const int posture = target->m_posture;
  // Has to come before the array access below, since the posture is used directly as the column.
  if (mapping == nullptr || posture < 0 || posture >= kExecutionVariants) return GESTURE_IDX_NONE;
  return mapping->gestureIDX[posture];
}

// Unlike the gesture lookup, this doesn't turn a garrote id into 0; the update already passes the
// combat type when the garrote doesn't count as a weapon.
PXD::CEventId* getPIPMsgFromItemIDX(unsigned char id, Sentient* target) {
  if (target == nullptr) return nullptr;
  PXD::CEventId* message = nullptr;
  const GestureExecuteMapGesture_t* mapping = Mapping(getGestureExecuteIDXFromItemIDX(id));
  const int posture = target->m_posture;
  if (mapping != nullptr && posture >= 0 && posture < kExecutionVariants)
    message = mapping->iMsgPIP[posture == 0 ? 0 : 1];
  // A null target has returned before this, so the assert concerns an unknown kind or a posture
  // out of range. Null is still returned afterwards, and the update then has nothing to send.
  Platform()->PlatformAssert(message != nullptr, "We should have a valid message to send");
  return message;
}

// Goes through the gesture's name hash, so the slot's hook runs and the window is tested against
// the current sample, as for other gestures. NONE stops early because it has no execution slot to
// ask about.
bool IsGestureExecutionTriggered(unsigned char id, Sentient* target) {
  const GestureIDX idx = getGestureIDXFromItemIDX(id, target);
  if (idx == GESTURE_IDX_NONE) return false;
  return IsGestureTriggered(getTarvoGestureHash(idx));
}

// Builds each name from prefix and variant: kind 5 with variant 3 gives "iMsgRevolverKill_GRD".
// The longest result has 25 characters, well within the buffer.
void GestureLocalInit_Executions() {
  char name[64];
  for (int kind = 0; kind < GESTURE_EXECUTION_IDX_LAST; ++kind) {
    for (int v = 0; v < kExecutionVariants; ++v) {
      std::snprintf(name, sizeof name, "%s%s", kMsgPrefix[kind], kVariant[v]);
      // The null test makes a second call harmless: ids that are already registered are left
      // alone.
      if (iMsgExecutionPiP[kind][v].IsNull()) PXD::CEventHandler::RegisterMsg(iMsgExecutionPiP[kind][v], name);
    }
  }
  if (iMsgDeactivateWiiExecutionPiP.IsNull())
    PXD::CEventHandler::RegisterMsg(iMsgDeactivateWiiExecutionPiP, "iMsgDeactivateWiiExecutionPiP");
}

// One frame runs in order: find the id and target, choose a message if none is pending, then try
// to send or finish the pending one. Choosing and sending are separate steps, so a message chosen
// now can go out in the same frame or wait several frames for the screen.
void GestureUpdate_Executions() {
  Player* player = GesturePlayer();
  const auto* controllers = TULM::Modules::ControllerManager::GetSingletonPtr();
  // Leaving here changes nothing, so a pending message and its sent mark are kept until all three
  // objects exist again.
  if (TULM::Framework::PlayerManager::GetSingletonPtr() == nullptr || player == nullptr || controllers == nullptr)
    return;
  using TULM::Modules::UITutorialPiP;
  using TULM::UI::UITutorialPiPScreen;

  // The id comes from the source that getGestureExecuteIDXFromItemIDX will search: the item type
  // with an execution weapon, the combat type otherwise.
  unsigned char id;
  if (IsGestureExecutionWeapon()) {
    const TULM::Modules::Item* item = player->m_pActiveItem;
    Platform()->PlatformAssert(item != nullptr, "Where is the weapon for this execution?");
    id = item != nullptr ? item->m_itemType : 0;
  } else {
    id = static_cast<unsigned char>(player->GetActiveCombatAnimType());
  }
  Sentient* target = Target(*player);
  const TULM::Modules::PlayerActionableInfo& actions = player->m_ActionableInfo;
  // Either prompt is enough, since a garrote's execution is the neck snap. The target test is part
  // of this flag, so the branches below may read the target's posture once it is true.
  const bool possible = (actions.IsHUDEnabled(TULM::Modules::ACTION_EXECUTION) ||
                         actions.IsHUDEnabled(TULM::Modules::ACTION_NECK_SNAP)) &&
                        !IsInTutorialScreen() && target != nullptr;
  const bool held = controllers->IsButtonHeld(kExecutionButtonPort, kExecutionButton);

  // While a message is pending, presses and posture changes start no new one. Posture and button
  // are compared afresh once it is finished, so a change that still holds is picked up then.
  if (pPIPMsg == nullptr) {
    if (possible && controllers->IsButtonPressed(kExecutionButtonPort, kExecutionButton)) {
      SetActiveConfig(0, "EXECUTIONS");
      player->m_PlayerFlags[1] |= 0x2u;
      Platform()->PlatformAssert(!UITutorialPiP::TutorialPiPIsActive(), "The PIP should NOT be active");
      pPIPMsg = getPIPMsgFromItemIDX(id, target);
      // Recorded even if no message was found. It also keeps the posture test just below from
      // firing in the same frame.
      targetPoseOld = target->m_posture;
    }
    // Also reached when the button was already down as the execution became possible, because
    // targetPoseOld is then -1.
    if (possible && held && target->m_posture != targetPoseOld) {
      if (UITutorialPiP::TutorialPiPIsActive()) {
        // The old picture has to go first. targetPoseOld is left as it was on purpose of the next
        // pass: going from posture 0 to 1, this queues the take-down, and once that is finished 1
        // still differs from 0, the picture is gone, and the branch below queues the KNL message.
        pPIPMsg = &iMsgDeactivateWiiExecutionPiP;
      } else {
        pPIPMsg = getPIPMsgFromItemIDX(id, target);
        targetPoseOld = target->m_posture;
      }
    }
    // Can't meet the posture branch in one frame, as that needs both conditions true and this
    // needs one false. IsExecutionPiP limits the take-down to execution pictures, so another
    // tutorial's picture stays up.
    if ((!possible || !held) && UITutorialPiP::IsExecutionPiP()) {
      SetActiveConfig(0, "DEFAULT_MACHINE");
      Platform()->PlatformAssert(UITutorialPiP::TutorialPiPIsActive(), "The PIP should be active.");
      targetPoseOld = -1;
      pPIPMsg = &iMsgDeactivateWiiExecutionPiP;
    }
  }

  if (pPIPMsg != nullptr) {
    // The deactivation goes out when the screen may turn the picture off and
    // is done once it may turn it on again; a tutorial message the other way.
    const bool deactivate = pPIPMsg == &iMsgDeactivateWiiExecutionPiP;
    // Both answers come from the same two questions, swapped by the kind of message, so the
    // condition for sending one kind is the condition for finishing the other.
    const bool maySend = deactivate ? UITutorialPiPScreen::OkayToTurnPiPOff() : UITutorialPiPScreen::OkayToTurnPiPOn();
    const bool done = deactivate ? UITutorialPiPScreen::OkayToTurnPiPOn() : UITutorialPiPScreen::OkayToTurnPiPOff();
    // msgSent limits a message to one sending, however many frames the screen takes to react. If
    // sending isn't allowed but the finished condition already holds, the message is dropped
    // unsent.
    if (maySend && !msgSent) {
      PXD::SendMsg(*pPIPMsg, false);
      msgSent = true;
    } else if (done) {
      // Frees the slot, so the next frame may choose again.
      pPIPMsg = nullptr;
      msgSent = false;
    }
  }

  // Stands outside the pending-message test, so letting go restores the default machine at once,
  // even while a message is waiting or no picture was ever shown.
  if (controllers->IsButtonReleased(kExecutionButtonPort, kExecutionButton)) SetActiveConfig(0, "DEFAULT_MACHINE");
}

// One function for each slot, because the library's callback carries no slot number; the name
// passed on serves only the report line. The name and the slot have to agree, or the report would
// show a different gesture from the one armed. The callbacks don't check weapon or target: that
// happens when game code asks for the slot.
void CB_Execution_LeadPipeKill_STD(const TarvoOutput* out, void*) { Execution("CB_Execution_LeadPipeKill_STD", out, GESTURE_IDX_LEADPIPEKILL_STD); }
void CB_Execution_LeadPipeKill_KNL(const TarvoOutput* out, void*) { Execution("CB_Execution_LeadPipeKill_KNL", out, GESTURE_IDX_LEADPIPEKILL_KNL); }
void CB_Execution_LeadPipeKill_CRL(const TarvoOutput* out, void*) { Execution("CB_Execution_LeadPipeKill_CRL", out, GESTURE_IDX_LEADPIPEKILL_CRL); }
void CB_Execution_LeadPipeKill_GRD(const TarvoOutput* out, void*) { Execution("CB_Execution_LeadPipeKill_GRD", out, GESTURE_IDX_LEADPIPEKILL_GRD); }
void CB_Execution_LeadPipeKill_CRO(const TarvoOutput* out, void*) { Execution("CB_Execution_LeadPipeKill_CRO", out, GESTURE_IDX_LEADPIPEKILL_CRO); }
void CB_Execution_TireIronKill_STD(const TarvoOutput* out, void*) { Execution("CB_Execution_TireIronKill_STD", out, GESTURE_IDX_TIREIRONKILL_STD); }
void CB_Execution_TireIronKill_KNL(const TarvoOutput* out, void*) { Execution("CB_Execution_TireIronKill_KNL", out, GESTURE_IDX_TIREIRONKILL_KNL); }
void CB_Execution_TireIronKill_CRL(const TarvoOutput* out, void*) { Execution("CB_Execution_TireIronKill_CRL", out, GESTURE_IDX_TIREIRONKILL_CRL); }
void CB_Execution_TireIronKill_GRD(const TarvoOutput* out, void*) { Execution("CB_Execution_TireIronKill_GRD", out, GESTURE_IDX_TIREIRONKILL_GRD); }
void CB_Execution_TireIronKill_CRO(const TarvoOutput* out, void*) { Execution("CB_Execution_TireIronKill_CRO", out, GESTURE_IDX_TIREIRONKILL_CRO); }
void CB_Execution_BatonKill_STD(const TarvoOutput* out, void*) { Execution("CB_Execution_BatonKill_STD", out, GESTURE_IDX_BATONKILL_STD); }
void CB_Execution_BatonKill_KNL(const TarvoOutput* out, void*) { Execution("CB_Execution_BatonKill_KNL", out, GESTURE_IDX_BATONKILL_KNL); }
void CB_Execution_BatonKill_CRL(const TarvoOutput* out, void*) { Execution("CB_Execution_BatonKill_CRL", out, GESTURE_IDX_BATONKILL_CRL); }
void CB_Execution_BatonKill_GRD(const TarvoOutput* out, void*) { Execution("CB_Execution_BatonKill_GRD", out, GESTURE_IDX_BATONKILL_GRD); }
void CB_Execution_BatonKill_CRO(const TarvoOutput* out, void*) { Execution("CB_Execution_BatonKill_CRO", out, GESTURE_IDX_BATONKILL_CRO); }
void CB_Execution_PoolCueKill_STD(const TarvoOutput* out, void*) { Execution("CB_Execution_PoolCueKill_STD", out, GESTURE_IDX_POOLCUEKILL_STD); }
void CB_Execution_PoolCueKill_KNL(const TarvoOutput* out, void*) { Execution("CB_Execution_PoolCueKill_KNL", out, GESTURE_IDX_POOLCUEKILL_KNL); }
void CB_Execution_PoolCueKill_CRL(const TarvoOutput* out, void*) { Execution("CB_Execution_PoolCueKill_CRL", out, GESTURE_IDX_POOLCUEKILL_CRL); }
void CB_Execution_PoolCueKill_GRD(const TarvoOutput* out, void*) { Execution("CB_Execution_PoolCueKill_GRD", out, GESTURE_IDX_POOLCUEKILL_GRD); }
void CB_Execution_PoolCueKill_CRO(const TarvoOutput* out, void*) { Execution("CB_Execution_PoolCueKill_CRO", out, GESTURE_IDX_POOLCUEKILL_CRO); }
// Reached through item type 9 alone.
void CB_Execution_2X4Kill_STD(const TarvoOutput* out, void*) { Execution("CB_Execution_2X4Kill_STD", out, GESTURE_IDX_2X4KILL_STD); }
void CB_Execution_2X4Kill_KNL(const TarvoOutput* out, void*) { Execution("CB_Execution_2X4Kill_KNL", out, GESTURE_IDX_2X4KILL_KNL); }
void CB_Execution_2X4Kill_CRL(const TarvoOutput* out, void*) { Execution("CB_Execution_2X4Kill_CRL", out, GESTURE_IDX_2X4KILL_CRL); }
void CB_Execution_2X4Kill_GRD(const TarvoOutput* out, void*) { Execution("CB_Execution_2X4Kill_GRD", out, GESTURE_IDX_2X4KILL_GRD); }
void CB_Execution_2X4Kill_CRO(const TarvoOutput* out, void*) { Execution("CB_Execution_2X4Kill_CRO", out, GESTURE_IDX_2X4KILL_CRO); }
void CB_Execution_RevolverKill_STD(const TarvoOutput* out, void*) { Execution("CB_Execution_RevolverKill_STD", out, GESTURE_IDX_REVOLVERKILL_STD); }
void CB_Execution_RevolverKill_KNL(const TarvoOutput* out, void*) { Execution("CB_Execution_RevolverKill_KNL", out, GESTURE_IDX_REVOLVERKILL_KNL); }
void CB_Execution_RevolverKill_CRL(const TarvoOutput* out, void*) { Execution("CB_Execution_RevolverKill_CRL", out, GESTURE_IDX_REVOLVERKILL_CRL); }
void CB_Execution_RevolverKill_GRD(const TarvoOutput* out, void*) { Execution("CB_Execution_RevolverKill_GRD", out, GESTURE_IDX_REVOLVERKILL_GRD); }
void CB_Execution_RevolverKill_CRO(const TarvoOutput* out, void*) { Execution("CB_Execution_RevolverKill_CRO", out, GESTURE_IDX_REVOLVERKILL_CRO); }
void CB_Execution_MagnumKill_STD(const TarvoOutput* out, void*) { Execution("CB_Execution_MagnumKill_STD", out, GESTURE_IDX_MAGNUMKILL_STD); }
void CB_Execution_MagnumKill_KNL(const TarvoOutput* out, void*) { Execution("CB_Execution_MagnumKill_KNL", out, GESTURE_IDX_MAGNUMKILL_KNL); }
void CB_Execution_MagnumKill_CRL(const TarvoOutput* out, void*) { Execution("CB_Execution_MagnumKill_CRL", out, GESTURE_IDX_MAGNUMKILL_CRL); }
void CB_Execution_MagnumKill_GRD(const TarvoOutput* out, void*) { Execution("CB_Execution_MagnumKill_GRD", out, GESTURE_IDX_MAGNUMKILL_GRD); }
void CB_Execution_MagnumKill_CRO(const TarvoOutput* out, void*) { Execution("CB_Execution_MagnumKill_CRO", out, GESTURE_IDX_MAGNUMKILL_CRO); }
void CB_Execution_TommyGunKill_STD(const TarvoOutput* out, void*) { Execution("CB_Execution_TommyGunKill_STD", out, GESTURE_IDX_TOMMYGUNKILL_STD); }
void CB_Execution_TommyGunKill_KNL(const TarvoOutput* out, void*) { Execution("CB_Execution_TommyGunKill_KNL", out, GESTURE_IDX_TOMMYGUNKILL_KNL); }
void CB_Execution_TommyGunKill_CRL(const TarvoOutput* out, void*) { Execution("CB_Execution_TommyGunKill_CRL", out, GESTURE_IDX_TOMMYGUNKILL_CRL); }
void CB_Execution_TommyGunKill_GRD(const TarvoOutput* out, void*) { Execution("CB_Execution_TommyGunKill_GRD", out, GESTURE_IDX_TOMMYGUNKILL_GRD); }
void CB_Execution_TommyGunKill_CRO(const TarvoOutput* out, void*) { Execution("CB_Execution_TommyGunKill_CRO", out, GESTURE_IDX_TOMMYGUNKILL_CRO); }
// This kind serves both tables: item types 27 to 31 with a ready weapon, and combat type 1
// otherwise.
void CB_Execution_1HGunShotKill_STD(const TarvoOutput* out, void*) { Execution("CB_Execution_1HGunShotKill_STD", out, GESTURE_IDX_1HGUNSHOTKILL_STD); }
void CB_Execution_1HGunShotKill_KNL(const TarvoOutput* out, void*) { Execution("CB_Execution_1HGunShotKill_KNL", out, GESTURE_IDX_1HGUNSHOTKILL_KNL); }
void CB_Execution_1HGunShotKill_CRL(const TarvoOutput* out, void*) { Execution("CB_Execution_1HGunShotKill_CRL", out, GESTURE_IDX_1HGUNSHOTKILL_CRL); }
void CB_Execution_1HGunShotKill_GRD(const TarvoOutput* out, void*) { Execution("CB_Execution_1HGunShotKill_GRD", out, GESTURE_IDX_1HGUNSHOTKILL_GRD); }
void CB_Execution_1HGunShotKill_CRO(const TarvoOutput* out, void*) { Execution("CB_Execution_1HGunShotKill_CRO", out, GESTURE_IDX_1HGUNSHOTKILL_CRO); }
// The message prefix for this kind is spelled "iMsg2HGunshotKill_", with a small s, unlike these
// function names. The two are separate strings, so changing one to match the other would change a
// registered name.
void CB_Execution_2HGunShotKill_STD(const TarvoOutput* out, void*) { Execution("CB_Execution_2HGunShotKill_STD", out, GESTURE_IDX_2HGUNSHOTKILL_STD); }
void CB_Execution_2HGunShotKill_KNL(const TarvoOutput* out, void*) { Execution("CB_Execution_2HGunShotKill_KNL", out, GESTURE_IDX_2HGUNSHOTKILL_KNL); }
void CB_Execution_2HGunShotKill_CRL(const TarvoOutput* out, void*) { Execution("CB_Execution_2HGunShotKill_CRL", out, GESTURE_IDX_2HGUNSHOTKILL_CRL); }
void CB_Execution_2HGunShotKill_GRD(const TarvoOutput* out, void*) { Execution("CB_Execution_2HGunShotKill_GRD", out, GESTURE_IDX_2HGUNSHOTKILL_GRD); }
void CB_Execution_2HGunShotKill_CRO(const TarvoOutput* out, void*) { Execution("CB_Execution_2HGunShotKill_CRO", out, GESTURE_IDX_2HGUNSHOTKILL_CRO); }
// Asked for with item type 7 or combat type 4.
void CB_Execution_2HMeleeWeaponKill_STD(const TarvoOutput* out, void*) { Execution("CB_Execution_2HMeleeWeaponKill_STD", out, GESTURE_IDX_2HMELEEWEAPONKILL_STD); }
void CB_Execution_2HMeleeWeaponKill_KNL(const TarvoOutput* out, void*) { Execution("CB_Execution_2HMeleeWeaponKill_KNL", out, GESTURE_IDX_2HMELEEWEAPONKILL_KNL); }
void CB_Execution_2HMeleeWeaponKill_CRL(const TarvoOutput* out, void*) { Execution("CB_Execution_2HMeleeWeaponKill_CRL", out, GESTURE_IDX_2HMELEEWEAPONKILL_CRL); }
void CB_Execution_2HMeleeWeaponKill_GRD(const TarvoOutput* out, void*) { Execution("CB_Execution_2HMeleeWeaponKill_GRD", out, GESTURE_IDX_2HMELEEWEAPONKILL_GRD); }
void CB_Execution_2HMeleeWeaponKill_CRO(const TarvoOutput* out, void*) { Execution("CB_Execution_2HMeleeWeaponKill_CRO", out, GESTURE_IDX_2HMELEEWEAPONKILL_CRO); }
// These slots also answer for a garrote held outside the strangle, since getGestureIDXFromItemIDX
// looks it up as id 0.
void CB_Execution_UnarmedKill_STD(const TarvoOutput* out, void*) { Execution("CB_Execution_UnarmedKill_STD", out, GESTURE_IDX_UNARMEDKILL_STD); }
void CB_Execution_UnarmedKill_KNL(const TarvoOutput* out, void*) { Execution("CB_Execution_UnarmedKill_KNL", out, GESTURE_IDX_UNARMEDKILL_KNL); }
void CB_Execution_UnarmedKill_CRL(const TarvoOutput* out, void*) { Execution("CB_Execution_UnarmedKill_CRL", out, GESTURE_IDX_UNARMEDKILL_CRL); }
void CB_Execution_UnarmedKill_GRD(const TarvoOutput* out, void*) { Execution("CB_Execution_UnarmedKill_GRD", out, GESTURE_IDX_UNARMEDKILL_GRD); }
void CB_Execution_UnarmedKill_CRO(const TarvoOutput* out, void*) { Execution("CB_Execution_UnarmedKill_CRO", out, GESTURE_IDX_UNARMEDKILL_CRO); }

}  // namespace KZ::Tarvo
