// The sections of the chatter boxes, the in-game conversations, the
// conversation pools, the speech changes, the HUD indicator, the text and
// phone messages, the murmur pools and the ambient audio, loop and priority
// classes: each command with the name descriptions and dumps call it and the
// kind of its value.
#include <deque>
#include <iterator>
#include <string>
#include <vector>

#include "writers/attribute_packet_writer.h"

namespace quillmoor::writers {

namespace {

using K = CommandName::Kind;

// Lists with indexed members, built once; the names live as long as the program.
struct Built {
  // A deque, because push_back leaves its elements where they are, so the c_str() pointers held in
  // commands stay valid as names grows. In a vector, growth would move the strings, and a short
  // text stored inside its string object would change address.
  std::deque<std::string> names;
  std::vector<CommandName> commands;

  // Stores the name first and points the command at the stored copy, as the argument is gone once
  // Add returns. The id is taken as given, so the callers' arithmetic has to keep ids from
  // colliding.
  void Add(std::uint32_t id, std::string name, K kind) {
    names.push_back(std::move(name));
    commands.push_back({id, names.back().c_str(), kind});
  }
};

// SingleEvent places these at ids 3 to 6 and MultiEvent at 2 to 5; the order here sets the ids.
const char* const kControls[] = {"m_stopEvent", "m_resetEvent", "m_disableAIChatterEvent", "m_enableAIChatterEvent"};

// Adds one tuple's six fields at ids first to first + 5, in the order of the table below, so the
// caller has to leave six ids free. With first 13, delayStart gets id 16.
void AddTuple(Built& b, std::uint32_t first, const std::string& tuple) {
  const struct {
    const char* field;
    K kind;
  } fields[] = {{"guidCharacter", K::kGuid},  {"strChatter", K::kText},     {"bSpatialize", K::kWord},
                {"delayStart", K::kFloat},    {"delayCompleted", K::kFloat}, {"eventCompleted", K::kText}};
  for (std::uint32_t f = 0; f < std::size(fields); ++f) b.Add(first + f, tuple + "." + fields[f].field, fields[f].kind);
}

// Built on the first call and shared after that. Returning the local from the lambda may move it,
// but a moved deque hands over its storage, so the name pointers still hold; a copy would leave
// them pointing at the old strings. The other builders below depend on this too.
const Built& SingleEvent() {
  static const Built b = [] {
    Built out;
    out.Add(0, "m_flags", K::kWord);
    out.Add(1, "m_priorityclass", K::kWord);
    out.Add(2, "m_listenEvent", K::kText);
    for (std::uint32_t i = 0; i < 4; ++i) out.Add(3 + i, kControls[i], K::kText);
    // Tuples follow each other every 6 ids: tuple 0 takes 7 to 12, and tuple 7 takes 49 to 54, the
    // end of the list.
    for (std::uint32_t t = 0; t < 8; ++t) AddTuple(out, 7 + 6 * t, "m_ChatterEventTuple[" + std::to_string(t) + "]");
    return out;
  }();
  return b;
}

// Here each tuple has a listen event of its own, so there is no shared one at id 2 and the control
// events start one id earlier than in SingleEvent.
const Built& MultiEvent() {
  static const Built b = [] {
    Built out;
    out.Add(0, "m_flags", K::kWord);
    out.Add(1, "m_priorityclass", K::kWord);
    for (std::uint32_t i = 0; i < 4; ++i) out.Add(2 + i, kControls[i], K::kText);
    for (std::uint32_t t = 0; t < 8; ++t) {
      // A group is 7 ids, the listen event and then its six tuple fields: group 1 has the event at
      // 13 and the tuple at 14 to 19, and group 7 ends at 61.
      out.Add(6 + 7 * t, "m_listenEvent[" + std::to_string(t) + "]", K::kText);
      AddTuple(out, 7 + 7 * t, "m_ChatterEventTuple[" + std::to_string(t) + "]");
    }
    return out;
  }();
  return b;
}

const Built& Pool() {
  static const Built b = [] {
    Built out;
    out.Add(0, "m_flags", K::kWord);
    out.Add(1, "m_registerEvent", K::kText);
    out.Add(2, "m_unregisterEvent", K::kText);
    out.Add(3, "m_gender1", K::kWord);
    out.Add(4, "m_gender2", K::kWord);
    out.Add(5, "m_context", K::kWord);
    for (std::uint32_t i = 0; i < 8; ++i) {
      // Box and weight alternate: box 3 is id 12 and its weight 13, and the list ends at 21.
      out.Add(6 + 2 * i, "m_chatterbox[" + std::to_string(i) + "]", K::kGuid);
      out.Add(7 + 2 * i, "m_fWeight[" + std::to_string(i) + "]", K::kFloat);
    }
    return out;
  }();
  return b;
}

const Built& Configuration() {
  static const Built b = [] {
    Built out;
    const struct {
      const char* field;
      K kind;
    } fields[] = {{"m_guid", K::kGuid},
                  {"m_iStartTod", K::kWord},
                  {"m_iStopTod", K::kWord},
                  {"m_fMinTimeBetweenPerformance", K::kFloat},
                  {"m_fMaxTimeBetweenPerformance", K::kFloat}};
    // Five ids per sound configuration: m_iStopTod of configuration 2 is 5 * 2 + 2 = 12, and the
    // last id is 159. A field added to the table above needs the 5 raised as well, or the ids of
    // neighbouring configurations overlap.
    for (std::uint32_t s = 0; s < 32; ++s)
      for (std::uint32_t f = 0; f < std::size(fields); ++f)
        out.Add(5 * s + f, "m_SoundConfigs[" + std::to_string(s) + "]." + fields[f].field, fields[f].kind);
    return out;
  }();
  return b;
}

// Used for both the single and the multi event class in DialogCommandLists, so a change here
// reaches both. Tables like this one need no Built, because their names are string literals.
constexpr CommandName kIgc[] = {{0, "m_chatGUID", K::kGuid}};
constexpr CommandName kSelection[] = {{0, "m_guidConfiguration", K::kGuid}};
constexpr CommandName kDefault[] = {{0, "m_guidDefault", K::kGuid}};
constexpr CommandName kForced[] = {
    {0, "m_activate", K::kText}, {1, "m_deactivate", K::kText}, {2, "m_guidConfiguration", K::kGuid}};
constexpr CommandName kManager[] = {
    {0, "m_fMinRadius", K::kFloat}, {1, "m_iMaxVoiceCount", K::kWord}, {2, "m_guidMasterDefault", K::kGuid}};

constexpr CommandName kChangeChatter[] = {{0, "m_targetEvent", K::kText},
                                          {1, "m_targetCharacter", K::kGuid},
                                          {2, "m_nAsset", K::kWord},
                                          {3, "m_chatterGuid", K::kGuid}};
constexpr CommandName kChangeDialog[] = {{0, "m_targetName", K::kText},
                                         {1, "m_targetNPC", K::kGuid},
                                         {2, "m_category", K::kWord},
                                         {3, "m_dialogTreeStreamName", K::kText},
                                         {4, "m_f2fSuccessTarget", K::kText},
                                         {5, "m_f2fFailureIntimidatedTarget", K::kText},
                                         {6, "m_f2fFailureNegotiatedTarget", K::kText},
                                         {7, "m_abovePressureThresholdTarget", K::kText},
                                         {8, "m_f2fInitiatedTarget", K::kText},
                                         {9, "m_f2fCompleteTarget", K::kText},
                                         {10, "m_changeDialogFlags", K::kWord}};
constexpr CommandName kHudIndicator[] = {{0, "m_targetName", K::kText},
                                         {1, "m_targetNPC", K::kGuid},
                                         {2, "m_enableIconState", K::kWord},
                                         {3, "m_hudIndicatorType", K::kWord}};
constexpr CommandName kTextMessage[] = {
    {0, "m_InputEvent", K::kText},  {1, "m_TextHash", K::kWord},     {2, "m_DisplayTime", K::kFloat},
    {3, "m_killEvent", K::kText},   {4, "m_ButtonType", K::kWord},   {5, "m_EventType", K::kWord},
    {6, "m_LocationType", K::kWord}, {7, "m_SoundType", K::kWord},   {8, "m_iFlags", K::kWord},
    {9, "interrupt", K::kWord}};
// m_DelayTime and m_Lifetime are words, unlike the float m_DisplayTime of kTextMessage.
constexpr CommandName kPhoneMessage[] = {
    {0, "m_ActivateEvent", K::kText}, {1, "m_DeactivateEvent", K::kText}, {2, "m_MessageID", K::kText},
    {3, "m_chatterGUID", K::kGuid},   {4, "m_MessageType", K::kWord},     {5, "m_DelayTime", K::kWord},
    {6, "m_Lifetime", K::kWord},      {7, "m_OutputEvent", K::kText},     {8, "m_bPassiveMsgCanRing", K::kWord}};
constexpr CommandName kBackgroundLoop[] = {
    {0, "m_playSoundFlags", K::kWord},   {1, "m_playTargetMsg", K::kText},    {2, "m_stopTargetMsg", K::kText},
    {3, "m_minCycle", K::kFloat},        {4, "m_maxCycle", K::kFloat},        {5, "m_minPitch", K::kFloat},
    {6, "m_maxPitch", K::kFloat},        {7, "m_minVolume", K::kFloat},       {8, "m_maxVolume", K::kFloat},
    {9, "m_fadeInDuration", K::kFloat},  {10, "m_fadeOutDuration", K::kFloat}, {11, "m_left", K::kGuid},
    {12, "m_right", K::kGuid},           {13, "m_fadeInMsg", K::kText},       {14, "m_fadeOutMsg", K::kText},
    {15, "m_location", K::kWord}};

const Built& Priorities() {
  static const Built b = [] {
    Built out;
    out.Add(0, "m_flags", K::kWord);
    out.Add(1, "m_activate", K::kText);
    out.Add(2, "m_deactivate", K::kText);
    const char* const fields[] = {"m_receiveOn", "m_receiveOff", "m_sendOn", "m_sendOff"};
    for (std::uint32_t e = 0; e < 8; ++e) {
      const std::string event = "m_events[" + std::to_string(e) + "].";
      // Four texts and then the priority make 5 ids per event: event 2 has m_receiveOn at 13,
      // m_sendOff at 16 and m_priority at 17.
      for (std::uint32_t f = 0; f < 4; ++f) out.Add(3 + 5 * e + f, event + fields[f], K::kText);
      out.Add(7 + 5 * e, event + "m_priority", K::kWord);
    }
    return out;
  }();
  return b;
}

const Built& Walla() {
  static const Built b = [] {
    Built out;
    out.Add(0, "m_gender", K::kWord);
    out.Add(1, "m_type", K::kWord);
    out.Add(2, "m_fMinPitch", K::kFloat);
    out.Add(3, "m_fMaxPitch", K::kFloat);
    for (std::uint32_t i = 0; i < 8; ++i) {
      // Paired as in Pool, but starting from id 4: asset 7 is id 18 and its weight 19.
      out.Add(4 + 2 * i, "m_wallaasset[" + std::to_string(i) + "]", K::kGuid);
      out.Add(5 + 2 * i, "m_fWeight[" + std::to_string(i) + "]", K::kFloat);
    }
    return out;
  }();
  return b;
}

// Keeps bare pointers to the class name and to the vector's elements, so b must be complete and
// must outlive the list. The static objects of the builders above meet both conditions.
CommandNameList Of(const char* className, const Built& b) {
  return {className, b.commands.data(), b.commands.data() + b.commands.size()};
}

}  // namespace

// Returns the same static array on every call, so the caller must not free it. count is written
// without a test and must not be null.
const CommandNameList* DialogCommandLists(std::size_t* count) {
  // The first call fills the array, and the builders run as part of that.
  static const CommandNameList lists[] = {
      Of("SingleEventChatterBox", SingleEvent()),
      Of("MultiEventChatterBox", MultiEvent()),
      {"SingleEventHandRolledIgc", std::begin(kIgc), std::end(kIgc)},
      {"MultiEventHandRolledIgc", std::begin(kIgc), std::end(kIgc)},
      Of("ConversationPool", Pool()),
      Of("AmbientAudioConfiguration", Configuration()),
      {"AmbientAudioSelection", std::begin(kSelection), std::end(kSelection)},
      {"AmbientAudioDefault", std::begin(kDefault), std::end(kDefault)},
      {"AmbientAudioForcedSelection", std::begin(kForced), std::end(kForced)},
      {"AmbientAudioManager", std::begin(kManager), std::end(kManager)},
      {"ChangeChatter", std::begin(kChangeChatter), std::end(kChangeChatter)},
      {"ChangeDialog", std::begin(kChangeDialog), std::end(kChangeDialog)},
      {"HudIndicatorControl", std::begin(kHudIndicator), std::end(kHudIndicator)},
      {"TextMessage", std::begin(kTextMessage), std::end(kTextMessage)},
      {"PhoneMessage", std::begin(kPhoneMessage), std::end(kPhoneMessage)},
      {"PlayBackgroundLoop", std::begin(kBackgroundLoop), std::end(kBackgroundLoop)},
      Of("PrioritizeEvents", Priorities()),
      Of("WallaPool", Walla()),
  };
  *count = std::size(lists);
  return lists;
}

}  // namespace quillmoor::writers
