/*
 * Keeps two lists of objectives, the open world's and the current mission's, and shows one of them
 * at a time on the notepad, as m_state selects. AddObjective stores an entry, links its completion
 * and failure messages and updates the notepad; HandleEvents later matches incoming messages
 * against both lists. A finished global entry leaves its array at once, while a completed mission
 * entry stays, checked off, until SwitchState or ClearAll drops the whole list. Saving writes
 * hashes, ids and flags, and loading feeds them back through AddObjective, so texts, message links
 * and lines are rebuilt as in play. A placed Objective calls the same AddObjective when its input
 * message arrives.
 */
#include "modules/hud/objective_manager.h"

#include <cstdio>

#include "foundation/endian.h"
#include "framework/core/attribute_packet.h"
#include "framework/modules/hud/hud_element.h"
#include "framework/modules/hud/hud_meter_element.h"
#include "framework/modules/logic/logic_messages.h"
#include "modules/broadcast/text_message_manager.h"
#include "modules/hud/button_anim.h"
#include "modules/hud/qmhud.h"
#include "modules/missions/mission_manager.h"

namespace TULM::Modules {

using HUD::HUDElement;
using HUD::HUDTextBoxElement;

namespace {

// Indexed by marker type, so the order is part of the save format: a stored type of 7 must keep
// meaning "[Truck]". Entry 0 is the unmarked objective.
constexpr const char* kMarkerTags[] = {"",          "[MissionGiver]", "[MissionTarget]", "[JobGiver]", "[JobTarget]",
                                       "[FavorGiver]", "[FavorTaget]",   "[Truck]",         "[DrugRacket]"};
constexpr int kNumMarkerTags = static_cast<int>(sizeof kMarkerTags / sizeof kMarkerTags[0]);

// Text message of an announcement: no kill message, no button, event type 3,
// sound type 4, not interrupting, not persistent, no flags.
constexpr float kNewObjectiveSeconds = 4.0f;
constexpr float kObjectiveCompleteSeconds = 2.0f;
constexpr std::uint8_t kAnnounceEventType = 3;
constexpr std::uint8_t kAnnounceSoundType = 4;

void LineName(char (&out)[48], std::uint32_t line, const char* part) {
  std::snprintf(out, sizeof out, "notebook_line_%u_%s", line, part);
}

// Does nothing without a HUD or an element, so callers can pass the result of FindElement
// unchecked.
void ShowElement(HUDElement* element, bool show) {
  Qmhud* hud = Qmhud::GetSingletonPtr();
  if (hud == nullptr || element == nullptr) return;
  if (show) {
    hud->Show(element, 0, true);
  } else {
    hud->Hide(element, true);
  }
}

}  // namespace

const String ObjectiveManager::s_ObjectiveManager_EmptyString;

// The type is signed and may come straight from save data or an attribute, hence both bounds: -1
// and 9 give the empty tag, 8 gives the last one.
const char* GetObjectiveMarkerTag(signed char markerType) {
  return markerType >= 0 && markerType < kNumMarkerTags ? kMarkerTags[static_cast<int>(markerType)] : "";
}

ObjectiveManager::ObjectiveManager() {
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr())
    registry->RegisterPersistable(kPersistKey, this, kPersistCategory);
}

// Both lists are unlinked whatever the counts say, since the message links refer to this handler
// and must not outlive it.
ObjectiveManager::~ObjectiveManager() {
  // The notepad's boxes point at the entries' texts, which go with the manager.
  ClearNotepad();
  for (ObjectiveEntry& e : m_globalObjArray) UnlinkEntry(e);
  for (ObjectiveEntry& e : m_missionObjArray) UnlinkEntry(e);
  if (auto* registry = Framework::PersistableRegistry::GetSingletonPtr()) {
    std::uint32_t mask = 0;
    // The key is released only while it still leads to this object, so a different object
    // registered under the same key keeps its registration.
    if (registry->FindPersistable(kPersistKey, mask) == this) registry->UnRegisterPersistable(kPersistKey);
  }
}

bool ObjectiveManager::AddObjective(const char* completeName, const char* failName, std::uint32_t textId,
                                    Flags16& flags, guid128_t* missionId, signed char markerType) {
  return AddObjective(Common::HashString_SDBM(completeName), Common::HashString_SDBM(failName), textId, flags,
                      missionId, markerType);
}

// Stores an objective in the list its kMission bit selects. Returns false when that list is full
// or already holds the same text id; the text id is the identity of an entry, and neither the
// message hashes nor the mission are compared. A null missionId counts as the cleared GUID.
bool ObjectiveManager::AddObjective(std::uint32_t completeHash, std::uint32_t failHash, std::uint32_t textId,
                                    Flags16& flags, guid128_t* missionId, signed char markerType) {
  const guid128_t mission = missionId != nullptr ? *missionId : guid128_t(Common::kClear);
  if ((flags & ObjectiveEntry::kMission) != 0) {
    for (std::uint16_t i = 0; i < m_numMissionObjs; ++i)
      if (m_missionObjArray[i].m_localizedTextHashID == textId) return false;
    // The first mission objective takes the notepad over from the globals, which stay stored and
    // linked and go on reacting to their messages.
    if (m_state == SHOWING_GLOBAL_OBJECTIVES) SwitchState(SHOWING_MISSION_OBJECTIVES);
    if (m_numMissionObjs >= kMaxObjectives) return false;
    // Another mission's objective drops the previous mission's list.
    if (m_numMissionObjs > 0 && m_missionObjArray[m_numMissionObjs - 1].m_missionGUID != mission) {
      // Leaving mission state is what empties the mission array and its counts; the second switch
      // returns to it with a blank notepad. The new entry then lands in slot 0 and sets the title
      // below.
      SwitchState(SHOWING_GLOBAL_OBJECTIVES);
      SwitchState(SHOWING_MISSION_OBJECTIVES);
    }
    const std::uint16_t n = m_numMissionObjs;
    AddObjHelper(m_missionObjArray[n], completeHash, failHash, textId, flags, mission, markerType);
    if (n == 0) {
      // Cleared first, so that a mission that cannot be found leaves an empty title and not the
      // one shown before.
      m_currentMissionTitle.clear();
      if (MissionManager* missions = MissionManager::GetSingletonPtr()) {
        if (Mission* m = missions->FindMission(mission)) Qmhud::Localize(m_currentMissionTitle, m->GetTitle());
      }
      ShowTitle();
    }
    ++m_numMissionObjs;
    ++m_numActiveMissionObjs;
    if (m_numMissionObjs > kNotepadLines) {
      DrawMissionObjectives();
    } else {
      SetLineText(n, m_missionObjArray[n]);
      SetLineMarks(n, &m_missionObjArray[n]);
    }
    return true;
  }
  if (m_numGlobalObjs >= kMaxObjectives) return false;
  for (std::uint16_t i = 0; i < m_numGlobalObjs; ++i)
    if (m_globalObjArray[i].m_localizedTextHashID == textId) return false;
  std::uint16_t slot = m_numGlobalObjs;
  // A mission giver goes in front of the older objectives.
  if (markerType == 1) {
    // Shifts from the top down, so that no entry is overwritten before it is copied. With three
    // entries, 2 goes to 3, 1 to 2 and 0 to 1; slot 3 exists because a full list was refused
    // above.
    for (std::uint16_t k = m_numGlobalObjs; k > 0; --k) {
      ObjectiveEntry& to = m_globalObjArray[k];
      ObjectiveEntry& from = m_globalObjArray[k - 1];
      // The event ids are not copied. An entry's links are released in the old slot and made anew
      // in the next one from the copied hashes, so each slot owns its own ids.
      UnlinkEntry(from);
      to.m_completeEventHash = from.m_completeEventHash;
      to.m_failEventHash = from.m_failEventHash;
      to.m_localizedText = from.m_localizedText;
      to.m_localizedTextHashID = from.m_localizedTextHashID;
      to.m_iconText = from.m_iconText;
      to.m_flags = from.m_flags;
      to.m_markertype = from.m_markertype;
      to.m_missionGUID = from.m_missionGUID;
      LinkEntry(to);
    }
    ClearEntry(m_globalObjArray[0]);
    slot = 0;
  }
  AddObjHelper(m_globalObjArray[slot], completeHash, failHash, textId, flags, mission, markerType);
  ++m_numGlobalObjs;
  // While a mission list is on the notepad the new global is just stored; SwitchState draws it
  // when the globals come back.
  if (m_state == SHOWING_GLOBAL_OBJECTIVES) DrawGlobalObjectives();
  return true;
}

// Fills a slot and announces it if wanted. Links left in the slot are released first, because
// LinkEntry would otherwise write new ids over them.
void ObjectiveManager::AddObjHelper(ObjectiveEntry& entry, std::uint32_t completeHash, std::uint32_t failHash,
                                    std::uint32_t textId, Flags16 flags, const guid128_t& missionId,
                                    signed char markerType) {
  UnlinkEntry(entry);
  entry.m_completeEventHash = completeHash;
  entry.m_failEventHash = failHash;
  LinkEntry(entry);
  entry.m_localizedTextHashID = textId;
  Qmhud::Localize(entry.m_localizedText, textId);
  entry.m_missionGUID = missionId;
  entry.m_markertype = markerType;
  entry.m_iconText.assign(GetObjectiveMarkerTag(markerType));
  // Text and icon must be set before this point, as the message is built from them. An entry that
  // comes in with kAdded was stored before, which is how a loaded objective avoids a second
  // announcement; kAdded is set just after the test for that reason.
  if ((flags & ObjectiveEntry::kAnnounce) != 0 && (flags & ObjectiveEntry::kAdded) == 0 &&
      (m_flags & kFlagNoAnnounce) == 0)
    QueueMessage(NEW_OBJECTIVE_MESSAGE, entry);
  entry.m_flags = static_cast<Flags16>(flags | ObjectiveEntry::kAdded);
}

// A hash of 0 means there is no such message: its id is left unregistered, and the IsValid tests
// in HandleEvents pass over it.
void ObjectiveManager::LinkEntry(ObjectiveEntry& entry) {
  if (entry.m_completeEventHash != 0) {
    RegisterMsg(entry.m_completeEvent, entry.m_completeEventHash);
    LinkMsg(entry.m_completeEvent);
  }
  if (entry.m_failEventHash != 0) {
    RegisterMsg(entry.m_failEvent, entry.m_failEventHash);
    LinkMsg(entry.m_failEvent);
  }
}

void ObjectiveManager::UnlinkEntry(ObjectiveEntry& entry) {
  Framework::Modules::ReleaseLinkedId(*this, entry.m_completeEvent);
  Framework::Modules::ReleaseLinkedId(*this, entry.m_failEvent);
}

// Returns a slot to its empty state. The links go first, while the ids are still there to release
// them by.
void ObjectiveManager::ClearEntry(ObjectiveEntry& entry) {
  UnlinkEntry(entry);
  entry.m_completeEventHash = 0;
  entry.m_failEventHash = 0;
  entry.m_localizedText.clear();
  entry.m_localizedTextHashID = 0;
  entry.m_iconText.clear();
  entry.m_flags = 0;
  entry.m_markertype = 0;
  entry.m_missionGUID.Clear();
}

// The completion message shows a fixed title with empty text, so the entry matters just for a new
// objective, whose text is the marker tag, a space and the localized text, such as "[JobGiver] "
// followed by the text. Other type values are handled as a new objective.
void ObjectiveManager::QueueMessage(int type, const ObjectiveEntry& entry) const {
  TextMessageManager* messages = TextMessageManager::GetSingletonPtr();
  if (messages == nullptr) return;
  if (type == OBJ_COMPLETE_MESSAGE) {
    messages->DisplayMessage(OBJ_COMPLETE_MESSAGE, String(), kObjectiveCompleteSeconds, kObjectiveCompleteTitleId,
                             nullptr, TextMessageEntry::kNoButton, kAnnounceEventType, kAnnounceSoundType, false,
                             false, 0, nullptr);
    return;
  }
  String text;
  if (entry.m_markertype != 0) {
    text.assign(entry.m_iconText.c_str());
    text.append(" ");
  }
  text.append(entry.m_localizedText.c_str());
  messages->DisplayMessage(NEW_OBJECTIVE_MESSAGE, text, kNewObjectiveSeconds, kNewObjectiveTitleId, nullptr,
                           TextMessageEntry::kNoButton, kAnnounceEventType, kAnnounceSoundType, false, false, 0,
                           nullptr);
}

void ObjectiveManager::HandleEvents(PXD::CMsg& msg) {
  // From the top down, so that removing an entry moves only those already seen.
  for (int i = kMaxObjectives - 1; i >= 0; --i) {
    const auto k = static_cast<std::uint16_t>(i);
    ObjectiveEntry& global = m_globalObjArray[k];
    ObjectiveEntry& mission = m_missionObjArray[k];
    // The array is scanned over its full capacity, not up to the counts; empty slots drop out
    // because their ids are not valid.
    if (global.m_completeEvent.IsValid() && msg.IsMsg(global.m_completeEvent)) {
      if ((global.m_flags & ObjectiveEntry::kCompleted) == 0) {
        if ((global.m_flags & ObjectiveEntry::kAnnounceComplete) != 0) QueueMessage(OBJ_COMPLETE_MESSAGE, global);
        global.m_flags |= ObjectiveEntry::kCompleted;
        // The entry above moves down into slot k. It has been tested already, and the loop goes on
        // with k - 1, so no entry is tested twice or missed.
        RemoveGlobalObjective(k);
      }
    } else if (global.m_failEvent.IsValid() && msg.IsMsg(global.m_failEvent)) {
      RemoveGlobalObjective(k);
    } else if (mission.m_completeEvent.IsValid() && msg.IsMsg(mission.m_completeEvent)) {
      if ((mission.m_flags & ObjectiveEntry::kCompleted) == 0) CompleteMissionObjective(k);
    } else if (mission.m_failEvent.IsValid() && msg.IsMsg(mission.m_failEvent)) {
      // A failed mission objective keeps its entry and just stops counting as active. When the
      // last active one fails, the switch drops the mission list and brings the globals back;
      // completing the last one does not switch.
      if (m_numActiveMissionObjs > 0) --m_numActiveMissionObjs;
      if (m_numActiveMissionObjs == 0) SwitchState(SHOWING_GLOBAL_OBJECTIVES);
    }
  }
}

// Marks mission entry i as completed in place, so the indexes of the others hold. It also runs
// during a load on an entry whose kCompleted bit is already set: then no message is queued, but
// the active count is still lowered and the check mark drawn.
void ObjectiveManager::CompleteMissionObjective(std::uint16_t i) {
  ObjectiveEntry& entry = m_missionObjArray[i];
  const bool wasCompleted = (entry.m_flags & ObjectiveEntry::kCompleted) != 0;
  if ((entry.m_flags & ObjectiveEntry::kAnnounceComplete) != 0 && !wasCompleted)
    QueueMessage(OBJ_COMPLETE_MESSAGE, entry);
  entry.m_flags |= ObjectiveEntry::kCompleted;
  if (m_numActiveMissionObjs > 0) --m_numActiveMissionObjs;
  // With more than five entries the older ones have scrolled off and have a negative line, so
  // there is nothing to draw for them.
  if (const int line = MissionLine(i); line >= 0) {
    SetLineText(static_cast<std::uint32_t>(line), entry);
    SetLineMarks(static_cast<std::uint32_t>(line), &entry);
  }
}

// Closes the gap at slot i by moving the later entries down one. With four entries and i = 1,
// entry 2 goes to 1 and 3 to 2, and the empty slots above follow. As in AddObjective, links are
// released in the old slot and remade in the new one.
void ObjectiveManager::RemoveGlobalObjective(std::uint16_t i) {
  UnlinkEntry(m_globalObjArray[i]);
  for (std::uint16_t k = i; k + 1 < kMaxObjectives; ++k) {
    ObjectiveEntry& to = m_globalObjArray[k];
    ObjectiveEntry& from = m_globalObjArray[k + 1];
    UnlinkEntry(from);
    to.m_completeEventHash = from.m_completeEventHash;
    to.m_failEventHash = from.m_failEventHash;
    to.m_localizedText = from.m_localizedText;
    to.m_localizedTextHashID = from.m_localizedTextHashID;
    to.m_iconText = from.m_iconText;
    to.m_flags = from.m_flags;
    to.m_markertype = from.m_markertype;
    to.m_missionGUID = from.m_missionGUID;
    LinkEntry(to);
  }
  // The top slot has no successor to overwrite it and would otherwise keep a second copy of the
  // last entry of a full list.
  ClearEntry(m_globalObjArray[kMaxObjectives - 1]);
  if (m_numGlobalObjs > 0) --m_numGlobalObjs;
  if (m_state == SHOWING_GLOBAL_OBJECTIVES) DrawGlobalObjectives();
}

// Removes an entry without a completion message. AddObjective refuses duplicate text ids, so the
// first match is the only one; returning at once also avoids going on through a list that has just
// shifted.
void ObjectiveManager::ClearGlobalObjective(std::uint32_t textId) {
  for (std::uint16_t i = 0; i < m_numGlobalObjs; ++i) {
    if (m_globalObjArray[i].m_localizedTextHashID != textId) continue;
    m_globalObjArray[i].m_flags |= ObjectiveEntry::kCompleted;
    RemoveGlobalObjective(i);
    return;
  }
}

// Asking for the state already shown does nothing. Going to the globals discards the mission list
// for good; going to the mission list just blanks the lines, and AddObjective then fills in title
// and entries.
void ObjectiveManager::SwitchState(ObjectiveManagerState to) {
  if (to == SHOWING_GLOBAL_OBJECTIVES) {
    if (m_state != SHOWING_MISSION_OBJECTIVES) return;
    ClearNotepad();
    for (ObjectiveEntry& e : m_missionObjArray) ClearEntry(e);
    m_numMissionObjs = 0;
    m_numActiveMissionObjs = 0;
    m_state = SHOWING_GLOBAL_OBJECTIVES;
    Qmhud::Localize(m_currentMissionTitle, kNotebookTitleId);
    ShowTitle();
    DrawGlobalObjectives();
    return;
  }
  if (m_state != SHOWING_GLOBAL_OBJECTIVES) return;
  ClearNotepad();
  m_state = SHOWING_MISSION_OBJECTIVES;
}

// Empties both lists from either state, whereas SwitchState acts only on a change. Nothing is
// drawn afterwards but the default title, since no entries remain.
void ObjectiveManager::ClearAll() {
  ClearNotepad();
  for (ObjectiveEntry& e : m_globalObjArray) ClearEntry(e);
  for (ObjectiveEntry& e : m_missionObjArray) ClearEntry(e);
  m_numGlobalObjs = 0;
  m_numMissionObjs = 0;
  m_numActiveMissionObjs = 0;
  m_state = SHOWING_GLOBAL_OBJECTIVES;
  Qmhud::Localize(m_currentMissionTitle, kNotebookTitleId);
  ShowTitle();
}

// Repeats the announcement of one open objective from the list on show. It calls QueueMessage
// directly, so neither the entry's kAnnounce bit nor kFlagNoAnnounce holds it back.
void ObjectiveManager::DisplayNewestObjectivePopup() {
  const ObjectiveEntry* list = nullptr;
  std::uint16_t count = 0;
  if (m_numMissionObjs == 0 && m_numGlobalObjs > 0 && m_state == SHOWING_GLOBAL_OBJECTIVES) {
    list = m_globalObjArray;
    count = m_numGlobalObjs;
  } else if (m_numMissionObjs > 0 && m_state == SHOWING_MISSION_OBJECTIVES) {
    list = m_missionObjArray;
    count = m_numMissionObjs;
  } else {
    return;
  }
  // Entries of marker type 1 or 2 come first, searched from the end; failing that, the first open
  // entry is taken. With open entries of types 0, 2, 0 the middle one is chosen, with 0, 0 the one
  // at index 0. If all are completed nothing is shown.
  const ObjectiveEntry* chosen = nullptr;
  for (int i = count - 1; i >= 0 && chosen == nullptr; --i) {
    const ObjectiveEntry& e = list[i];
    if ((e.m_flags & ObjectiveEntry::kCompleted) == 0 && (e.m_markertype == 1 || e.m_markertype == 2)) chosen = &e;
  }
  for (std::uint16_t i = 0; i < count && chosen == nullptr; ++i)
    if ((list[i].m_flags & ObjectiveEntry::kCompleted) == 0) chosen = &list[i];
  if (chosen != nullptr) QueueMessage(NEW_OBJECTIVE_MESSAGE, *chosen);
}

const ObjectiveEntry* ObjectiveManager::ShownList(std::uint16_t& count) const {
  if (m_state == SHOWING_GLOBAL_OBJECTIVES) {
    count = m_numGlobalObjs;
    return m_globalObjArray;
  }
  count = m_numMissionObjs;
  return m_missionObjArray;
}

// An index past the end gives the empty string, never null. The pointer leads into the entry's own
// text, so it must not be kept while entries may be added, moved or cleared.
const char* ObjectiveManager::GetObjective(std::uint16_t index) const {
  std::uint16_t count = 0;
  const ObjectiveEntry* list = ShownList(count);
  return index < count ? list[index].m_localizedText.c_str() : s_ObjectiveManager_EmptyString.c_str();
}

signed char ObjectiveManager::GetObjectiveIconId(std::uint16_t index) const {
  std::uint16_t count = 0;
  const ObjectiveEntry* list = ShownList(count);
  return index < count ? list[index].m_markertype : 0;
}

bool ObjectiveManager::IsObjectiveComplete(std::uint16_t index) const {
  std::uint16_t count = 0;
  const ObjectiveEntry* list = ShownList(count);
  return index < count && (list[index].m_flags & ObjectiveEntry::kCompleted) != 0;
}

std::uint32_t ObjectiveManager::GetNumObjectives() const {
  std::uint16_t count = 0;
  ShownList(count);
  return count;
}

// Notepad lines.

void ObjectiveManager::ClearNotepad() const {
  // Covers all 25 lines and not just five, because marked globals can run past the fifth line.
  // Boxes the HUD does not have are passed over.
  for (std::uint32_t line = 0; line < kMaxObjectives; ++line) {
    char name[48];
    LineName(name, line, "Text");
    if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement(name)) box->SetString("");
    LineName(name, line, "Icon");
    if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement(name)) box->SetString("");
    SetLineMarks(line, nullptr);
  }
}

void ObjectiveManager::SetLineText(std::uint32_t line, const ObjectiveEntry& entry) const {
  char name[48];
  LineName(name, line, "Text");
  // The line's own copy of the entry's text, a gesture tag as its glyph (the
  // message that announces it animates it); lines are redrawn whenever
  // entries move.
  if (line >= kMaxObjectives) return;
  ButtonAnim::StillGlyphs(entry.m_localizedText, m_notepadLineTexts[line]);
  if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement(name)) box->SetString(m_notepadLineTexts[line].c_str());
}

// Leaves a line in one of three looks: a null entry hides icon and check mark, a completed one
// shows the check mark alone, an open one the icon alone. Both elements are set each time, as the
// line may have shown a different entry before.
void ObjectiveManager::SetLineMarks(std::uint32_t line, const ObjectiveEntry* entry) const {
  char iconName[48];
  char checkName[48];
  LineName(iconName, line, "Icon");
  LineName(checkName, line, "CheckMark");
  HUDTextBoxElement* icon = HUDTextBoxElement::FindElement(iconName);
  HUDElement* check = HUDElement::FindElement(checkName);
  if (entry == nullptr) {
    ShowElement(icon, false);
    ShowElement(check, false);
  } else if ((entry->m_flags & ObjectiveEntry::kCompleted) != 0) {
    ShowElement(icon, false);
    ShowElement(check, true);
  } else {
    ShowElement(check, false);
    if (icon != nullptr) icon->SetString(entry->m_iconText.c_str());
    ShowElement(icon, true);
  }
}

void ObjectiveManager::ShowTitle() const {
  if (HUDTextBoxElement* box = HUDTextBoxElement::FindElement("notebook_title_Text"))
    box->SetString(m_currentMissionTitle.c_str());
}

void ObjectiveManager::DrawGlobalObjectives() const {
  ClearNotepad();
  std::uint32_t line = 0;
  for (std::uint32_t i = 0; i < m_numGlobalObjs; ++i) {
    const ObjectiveEntry& e = m_globalObjArray[i];
    // Marked objectives always; unmarked ones while they fit the five lines
    // (an unsigned difference: past five lines every later one is listed).
    if (e.m_markertype != 0 || m_numGlobalObjs - i <= kNotepadLines - line) {
      SetLineText(line, e);
      SetLineMarks(line, &e);
      ++line;
    }
  }
}

int ObjectiveManager::MissionLine(std::uint16_t i) const {
  if (m_numMissionObjs > kNotepadLines) return static_cast<int>(i) - static_cast<int>(m_numMissionObjs - kNotepadLines);
  return i;
}

void ObjectiveManager::DrawMissionObjectives() const {
  ClearNotepad();
  for (std::uint16_t i = 0; i < m_numMissionObjs; ++i) {
    const int line = MissionLine(i);
    if (line < 0) continue;
    SetLineText(static_cast<std::uint32_t>(line), m_missionObjArray[i]);
    SetLineMarks(static_cast<std::uint32_t>(line), &m_missionObjArray[i]);
  }
}

// Save data.

std::uint32_t ObjectiveManager::PersistableGetSize(std::uint32_t) {
  // Must agree with what PersistableStore writes: three mission and two global entries need 8 + 32
  // * 5 = 168 bytes.
  return kBlockHeaderSize + kUnitSize * (m_numMissionObjs + m_numGlobalObjs);
}

namespace {

// The localized text and the icon are left out, because AddObjHelper derives them again from the
// text id and the marker type. The GUID's four words fill bytes 12 to 27, and byte 31 is zeroed so
// that the unit has no undefined byte.
void StoreUnit(std::uint8_t* out, const ObjectiveEntry& e) {
  using M = ObjectiveManager;
  KZ::Endian::big_put(out + M::kUnitCompleteHash, e.m_completeEventHash, 4);
  KZ::Endian::big_put(out + M::kUnitFailHash, e.m_failEventHash, 4);
  KZ::Endian::big_put(out + M::kUnitTextHash, e.m_localizedTextHashID, 4);
  for (int w = 0; w < 4; ++w) KZ::Endian::big_put(out + M::kUnitMissionGuid + 4 * w, e.m_missionGUID.m_data[w], 4);
  KZ::Endian::big_put(out + M::kUnitFlags, e.m_flags, 2);
  out[M::kUnitMarkerType] = static_cast<std::uint8_t>(e.m_markertype);
  out[M::kUnitMarkerType + 1] = 0;
}

}  // namespace

void ObjectiveManager::PersistableStore(std::uint32_t, void* buffer, std::uint32_t size) {
  if (buffer == nullptr || size < kBlockHeaderSize) return;
  auto* out = static_cast<std::uint8_t*>(buffer);
  KZ::Endian::big_put(out, m_numMissionObjs, 4);
  KZ::Endian::big_put(out + 4, m_numGlobalObjs, 4);
  std::uint32_t offset = kBlockHeaderSize;
  const auto storeList = [&](const ObjectiveEntry* list, std::uint16_t count) {
    // The subtraction cannot wrap: size is at least the header, and offset moves on by a unit only
    // when a whole unit was left.
    for (std::uint16_t i = 0; i < count && size - offset >= kUnitSize; ++i) {
      StoreUnit(out + offset, list[i]);
      offset += kUnitSize;
    }
  };
  // Mission units must come first, since the restore finds the globals at index m onwards.
  storeList(m_missionObjArray, m_numMissionObjs);
  storeList(m_globalObjArray, m_numGlobalObjs);
}

// Replaces all objectives by the saved ones. The lists are cleared before the block is looked at,
// so a missing, short or inconsistent block leaves them empty, and the result is true in every
// case.
bool ObjectiveManager::PersistableRestore(std::uint32_t, const void* data, std::uint32_t size, PXD::CEventId&) {
  ClearAll();
  if (data == nullptr || size < kBlockHeaderSize) return true;
  const auto* in = static_cast<const std::uint8_t*>(data);
  const std::uint32_t m = KZ::Endian::big_get(in, 4);
  const std::uint32_t g = KZ::Endian::big_get(in + 4, 4);
  // Both counts must fit the block before any unit is read.
  if (m > kMaxObjectives || !BlockFits(m, g, size)) return true;
  const auto readd = [&](std::uint32_t index, bool missionUnit) {
    const std::uint8_t* unit = in + kBlockHeaderSize + kUnitSize * index;
    auto flags = static_cast<Flags16>(KZ::Endian::big_get(unit + kUnitFlags, 2));
    if ((flags & ObjectiveEntry::kCompleted) != 0) flags = static_cast<Flags16>(flags & ~ObjectiveEntry::kAnnounce);
    guid128_t mission(KZ::Endian::big_get(unit + kUnitMissionGuid, 4), KZ::Endian::big_get(unit + kUnitMissionGuid + 4, 4),
                      KZ::Endian::big_get(unit + kUnitMissionGuid + 8, 4),
                      KZ::Endian::big_get(unit + kUnitMissionGuid + 12, 4));
    const std::uint32_t completeHash = KZ::Endian::big_get(unit + kUnitCompleteHash, 4);
    const bool added = AddObjective(completeHash, KZ::Endian::big_get(unit + kUnitFailHash, 4),
                                    KZ::Endian::big_get(unit + kUnitTextHash, 4), flags, &mission,
                                    static_cast<signed char>(unit[kUnitMarkerType]));
    // A completed mission objective is completed again where it now stands.
    if (added && missionUnit && (flags & ObjectiveEntry::kCompleted) != 0 && completeHash != 0 &&
        (flags & ObjectiveEntry::kMission) != 0 && m_numMissionObjs > 0)
      CompleteMissionObjective(static_cast<std::uint16_t>(m_numMissionObjs - 1));
  };
  for (std::uint32_t i = 0; i < m; ++i) readd(i, true);
  if (g <= kMaxObjectives)
    for (std::uint32_t i = 0; i < g; ++i) readd(m + i, false);
  return true;
}

// The placed objective.

Objective::Objective(const PXD::CAttributePacket& packet) : Base(packet) {}

// Releases the input message so that it no longer leads to a destroyed handler.
Objective::~Objective() { Framework::Modules::ReleaseLinkedId(*this, m_InputEvent); }

PXD::CAttributeHandler* Objective::MakeNew(const PXD::CAttributePacket& packet) { return new Objective(packet); }

void Objective::HandleAttributes(const PXD::CAttributePacket& packet) {
  Base::HandleAttributes(packet);
  // Only ever raises a bit: an attribute that is false leaves one set by an earlier packet as it
  // is.
  const auto setFlag = [this](bool on, Flags16 bit) {
    if (on) m_Flags = static_cast<Flags16>(m_Flags | bit);
  };
  for (PXD::CAttributeCommandIterator it(packet, kClassId); !it.IsFinished(); ++it) {
    switch (it->GetCommandId()) {
      case kInputMessage:
        Framework::Modules::RelinkMsg(*this, m_InputEvent, it->GetAs_char_ptr());
        break;
      case kMissionId:
        m_ParentGUID = it->GetAs_PXDGUID();
        break;
      case kTextId:
        // An id of 0 is ignored and keeps the earlier one.
        if (const std::uint32_t id = it->GetAs_u32(); id != 0) m_StringID = id;
        break;
      case kCompleteMessage:
        // Keeps the pointer and not a copy, here and for the failure name. The string has to stay
        // alive until AddObjective hashes it, which can be long after this packet was handled.
        m_CompleteEventName = it->GetAs_char_ptr();
        break;
      case kFailMessage:
        m_FailEventName = it->GetAs_char_ptr();
        break;
      case kMissionObjective:
        setFlag(it->GetAs_bool(), ObjectiveEntry::kMission);
        break;
      case kAnnounce:
        setFlag(it->GetAs_bool(), ObjectiveEntry::kAnnounce);
        break;
      case kAnnounceComplete:
        setFlag(it->GetAs_bool(), ObjectiveEntry::kAnnounceComplete);
        break;
      case kMarkerType:
        m_markerTypeNumber = static_cast<signed char>(it->GetAs_u8());
        break;
      default:
        break;
    }
  }
}

// The input message is used up here and not passed to the base class. Sent again while the
// objective is still listed, it has no effect, because the manager refuses the repeated text id.
void Objective::HandleEvents(PXD::CMsg& msg) {
  if (m_InputEvent.IsValid() && msg.IsMsg(m_InputEvent)) {
    AddObjective();
    return;
  }
  Base::HandleEvents(msg);
}

bool Objective::AddObjective() {
  ObjectiveManager* manager = ObjectiveManager::GetSingletonPtr();
  if (manager == nullptr) return false;
  // The manager takes the flags by non-const reference; the copy keeps the placed object's own
  // flags out of its reach.
  Flags16 flags = m_Flags;
  return manager->AddObjective(m_CompleteEventName, m_FailEventName, m_StringID, flags, &m_ParentGUID,
                               m_markerTypeNumber);
}

}  // namespace TULM::Modules
