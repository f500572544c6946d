// The sections of the chatter boxes, the in-game conversations, the
// conversation pools and the ambient audio classes: each command with the
// name descriptions and dumps call it and the kind of its value.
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
  std::deque<std::string> names;
  std::vector<CommandName> commands;

  void Add(std::uint32_t id, std::string name, K kind) {
    names.push_back(std::move(name));
    commands.push_back({id, names.back().c_str(), kind});
  }
};

const char* const kControls[] = {"m_stopEvent", "m_resetEvent", "m_disableAIChatterEvent", "m_enableAIChatterEvent"};

void AddTuple(Built& b, std::uint32_t first, const std::string& tuple) {
  const struct {
    const char* field;
    K kind;
  } fields[] = {{"guidCharacter", K::kGuid},  {"strChatter", K::kText},     {"bSpatialize", K::kWord},
                {"delayStart", K::kFloat},    {"delayCompleted", K::kFloat}, {"eventCompleted", K::kText}};
  for (std::uint32_t f = 0; f < std::size(fields); ++f) b.Add(first + f, tuple + "." + fields[f].field, fields[f].kind);
}

const Built& SingleEvent() {
  static const Built b = [] {
    Built out;
    out.Add(0, "m_flags", K::kWord);
    out.Add(1, "m_priorityclass", K::kWord);
    out.Add(2, "m_listenEvent", K::kText);
    for (std::uint32_t i = 0; i < 4; ++i) out.Add(3 + i, kControls[i], K::kText);
    for (std::uint32_t t = 0; t < 8; ++t) AddTuple(out, 7 + 6 * t, "m_ChatterEventTuple[" + std::to_string(t) + "]");
    return out;
  }();
  return b;
}

const Built& MultiEvent() {
  static const Built b = [] {
    Built out;
    out.Add(0, "m_flags", K::kWord);
    out.Add(1, "m_priorityclass", K::kWord);
    for (std::uint32_t i = 0; i < 4; ++i) out.Add(2 + i, kControls[i], K::kText);
    for (std::uint32_t t = 0; t < 8; ++t) {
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
    for (std::uint32_t s = 0; s < 32; ++s)
      for (std::uint32_t f = 0; f < std::size(fields); ++f)
        out.Add(5 * s + f, "m_SoundConfigs[" + std::to_string(s) + "]." + fields[f].field, fields[f].kind);
    return out;
  }();
  return b;
}

constexpr CommandName kIgc[] = {{0, "m_chatGUID", K::kGuid}};
constexpr CommandName kSelection[] = {{0, "m_guidConfiguration", K::kGuid}};
constexpr CommandName kDefault[] = {{0, "m_guidDefault", K::kGuid}};
constexpr CommandName kForced[] = {
    {0, "m_activate", K::kText}, {1, "m_deactivate", K::kText}, {2, "m_guidConfiguration", K::kGuid}};
constexpr CommandName kManager[] = {
    {0, "m_fMinRadius", K::kFloat}, {1, "m_iMaxVoiceCount", K::kWord}, {2, "m_guidMasterDefault", K::kGuid}};

CommandNameList Of(const char* className, const Built& b) {
  return {className, b.commands.data(), b.commands.data() + b.commands.size()};
}

}  // namespace

const CommandNameList* DialogCommandLists(std::size_t* count) {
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
  };
  *count = std::size(lists);
  return lists;
}

}  // namespace quillmoor::writers
