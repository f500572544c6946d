/*
 * Turns the text description of a music map into a MusicMapDescription, one statement per line.
 * The parser hands each line's words to a handler that picks the statement by its first word and
 * fills the map; node and do lines are passed on to Node and Action. Order matters: map comes
 * first, subbank lines add to the latest track and do lines to the latest event. A statement that
 * is refused returns false with its reason in the message.
 */
#include "writers/music_description.h"

#include <cstdlib>
#include <map>

#include "writers/description_words.h"

namespace quillmoor::writers {

namespace {

// Accepts a word only if strtol consumes all of it, so "12x" and an empty word fail and leave *out
// unchanged. Base 0 also takes prefixes: "0x10" gives 16 and "010" gives 8.
bool Int(const DescriptionToken& t, int* out) {
  char* end = nullptr;
  const long v = std::strtol(t.text.c_str(), &end, 0);
  if (!end || *end != '\0' || t.text.empty()) return false;
  *out = static_cast<int>(v);
  return true;
}

// Leaves *out unchanged for an unknown word, so the value type set by the action's builder stays.
bool Type(const std::string& text, std::uint32_t* out) {
  static const std::map<std::string, std::uint32_t> kTypes = {
      {"int", kMusicValueInteger}, {"special", kMusicValueSpecial}, {"var", kMusicValueVariable}};
  auto it = kTypes.find(text);
  if (it == kTypes.end()) return false;
  *out = it->second;
  return true;
}

// The action of a "do" line: its arguments up to the first modifier.
bool Action(const std::vector<DescriptionToken>& w, MusicActionDesc* out, std::string* message) {
  std::uint32_t mask = 0;
  // The comma expression assigns the message first and then returns false; the other failures
  // below use the same form.
  if (w.size() < 3 || !ParseDescriptionU32(w[1].text, &mask)) return *message = "do takes a track mask and an action", false;
  const std::string& k = w[2].text;
  std::vector<int> a;
  std::size_t i = 3;
  std::vector<std::string> flags;
  // Numbers and words are collected apart, so a flag may stand before or after the numbers:
  // "branch 5 immediate" and "branch immediate 5" give the same action. The loop leaves i at the
  // first left or right, where the modifiers begin.
  for (; i < w.size() && w[i].text != "left" && w[i].text != "right"; ++i) {
    int v = 0;
    if (Int(w[i], &v)) {
      a.push_back(v);
    } else {
      flags.push_back(w[i].text);
    }
  }
  auto has = [&](const char* f) {
    for (const std::string& s : flags)
      if (s == f) return true;
    return false;
  };
  const std::size_t n = a.size();
  // Tested before any a[...] is read in the chain below; the short circuit of && keeps those
  // indexes within the vector.
  auto need = [&](std::size_t lo, std::size_t hi) { return n >= lo && n <= hi; };
  bool ok = true;
  // A known action with the wrong number of arguments falls through to the final else, just as an
  // unknown one does, so both get the same message. Optional arguments have defaults: "waittime
  // 500" has n = 1 and passes 0 as its second value.
  if (k == "condition" && need(4, 4)) *out = MusicCondition(mask, a[0], a[1], a[2], a[3]);
  else if (k == "waittime" && need(1, 2)) *out = MusicWaitTime(mask, a[0], n > 1 ? a[1] : 0);
  else if (k == "waitbeat" && need(3, 3)) *out = MusicWaitBeat(mask, a[0], a[1], a[2]);
  else if (k == "branch" && need(1, 2)) *out = MusicBranchTo(mask, a[0], n > 1 ? a[1] : -1, has("immediate"));
  else if ((k == "fade" || k == "dryfade" || k == "sfxfade") && need(3, 3))
    *out = MusicFade(mask, k == "fade" ? 5 : k == "dryfade" ? 6 : 7, a[0], a[1], a[2]);
  else if ((k == "pitchfade" || k == "stretchfade") && need(3, 3))
    *out = MusicWideFade(mask, k == "pitchfade" ? 17 : 18, a[0], a[1], a[2]);
  else if (k == "set" && need(2, 2)) *out = MusicSetValue(mask, a[0], a[1]);
  else if (k == "event" && need(1, 1)) *out = MusicSendEvent(mask, static_cast<std::uint32_t>(a[0]));
  else if (k == "filter" && need(1, 1) && (has("on") || has("off")))
    *out = MusicFilter(mask, static_cast<std::uint32_t>(a[0]), has("on"));
  else if (k == "callback" && need(2, 2)) *out = MusicCallback(mask, a[0], a[1]);
  else if (k == "calc" && need(3, 3)) *out = MusicCalc(mask, a[0], a[1], a[2]);
  else if (k == "pause" && need(1, 1) && (has("on") || has("off"))) *out = MusicPause(mask, a[0], has("on"));
  else if (k == "loadbank" && need(1, 1)) *out = MusicLoadBank(mask, a[0], has("unload"));
  else ok = false;
  if (!ok) return *message = "bad action \"" + k + "\" or its arguments", false;
  // Runs after the action is built, because the assignments above replace the whole of *out and
  // would wipe value types set earlier.
  for (; i + 1 < w.size(); i += 2) {
    std::uint32_t* field = w[i].text == "left" ? &out->leftvaluetype : w[i].text == "right" ? &out->rightvaluetype : nullptr;
    if (!field || !Type(w[i + 1].text, field)) return *message = "value types are left|right int|special|var", false;
  }
  // The loop takes whole pairs, so a single word left at the end, as in "left int right", is
  // caught here.
  if (i != w.size()) return *message = "a value type without its side", false;
  return true;
}

// Reads the index, then options of differing length: a flag takes one word, "to" takes four and
// the rest take two. Repeating "to" adds another branch, while repeating a numeric option
// overwrites its value.
bool Node(const std::vector<DescriptionToken>& w, MusicNodeDesc* node, std::string* message) {
  if (w.size() < 2 || !Int(w[1], &node->index)) return *message = "node takes its index", false;
  for (std::size_t i = 2; i < w.size();) {
    const std::string& k = w[i].text;
    if (k == "forcesynch" || k == "playbeats") {
      (k == "forcesynch" ? node->forcesynch : node->playbeats) = true;
      ++i;
      continue;
    }
    if (k == "to") {
      MusicBranchDesc b;
      // The bounds test comes first so that w[i + 3] exists before the three numbers are read.
      if (i + 3 >= w.size() || !Int(w[i + 1], &b.controlmin) || !Int(w[i + 2], &b.controlmax) ||
          !Int(w[i + 3], &b.dstnode))
        return *message = "to takes MIN MAX DST", false;
      node->branches.push_back(b);
      i += 4;
      continue;
    }
    int v = 0;
    // The number is parsed before the option's name is checked, so an unknown option without a
    // number is reported as lacking one.
    if (i + 1 >= w.size() || !Int(w[i + 1], &v)) return *message = "node option \"" + k + "\" takes a number", false;
    if (k == "track") node->trackID = v;
    else if (k == "section") node->sectionID = v;
    else if (k == "repeat") node->repeat = v;
    else if (k == "router") node->routerID = v;
    else if (k == "controller") node->controller = v;
    else if (k == "beats") node->beats = v;
    else if (k == "bars") node->bars = v;
    else if (k == "part") node->partID = v;
    else if (k == "notes") node->notes = v;
    else if (k == "synch") node->synch = v;
    else if (k == "event") node->sendevent = static_cast<std::uint32_t>(v);
    else return *message = "unknown node option \"" + k + "\"", false;
    i += 2;
  }
  return true;
}

}  // namespace

// Clears *out first. After a failure it still holds what was read up to that point, possibly with
// a half-filled last entry, so use it only when the result is true.
bool ParseMusicMapDescription(std::string_view text, MusicMapDescription* out, std::string* error) {
  *out = MusicMapDescription{};
  MusicMapDesc& m = out->map;
  bool header = false;
  int line = 0;
  return ForEachDescriptionLine(
      text, &line,
      [&](const std::vector<DescriptionToken>& w, std::string* message) -> bool {
        // The first word is read without a check, so the handler relies on being called only with
        // lines that have at least one word.
        const std::string& k = w[0].text;
        const std::size_t n = w.size();
        int a = 0, b = 0, c = 0;
        if (k == "map") {
          for (std::size_t i = 1; i + 1 < n; i += 2) {
            if (!Int(w[i + 1], &a)) return *message = "map options take numbers", false;
            if (w[i].text == "project") m.projectID = static_cast<std::uint8_t>(a);
            else if (w[i].text == "build") m.generateID = static_cast<std::uint16_t>(a);
            else if (w[i].text == "sections") m.numsections = static_cast<std::uint8_t>(a);
            else if (w[i].text == "save") m.saveIncrement = static_cast<std::uint16_t>(a);
            else return *message = "map options are project, build, sections and save", false;
          }
          header = true;
          return true;
        }
        if (!header) return *message = "the description starts with map", false;
        if (k == "track") {
          m.tracks.emplace_back();
          MusicTrackDesc& t = m.tracks.back();
          // By default a track starts at the number of samples listed so far, so its sample lines
          // belong after it. If two samples follow the first track, the second track starts at
          // sample 2. The "first" option overrides this.
          t.startingsample = static_cast<std::uint32_t>(m.samples.size());
          for (std::size_t i = 1; i + 1 < n; i += 2) {
            if (!Int(w[i + 1], &a)) return *message = "track options take numbers", false;
            if (w[i].text == "purge") t.purgemode = a;
            else if (w[i].text == "maxaram") t.maxaram = static_cast<std::uint32_t>(a);
            else if (w[i].text == "maxmram") t.maxmram = static_cast<std::uint32_t>(a);
            else if (w[i].text == "first") t.startingsample = static_cast<std::uint32_t>(a);
            else return *message = "track options are purge, maxaram, maxmram and first", false;
          }
          return true;
        }
        if (k == "subbank") {
          if (m.tracks.empty() || n != 4 || !Int(w[1], &a) || !Int(w[2], &b) || !Int(w[3], &c))
            return *message = "subbank takes PRIORITY ARAMKIB MRAMKIB after a track", false;
          // The words are in the order priority, ARAM, MRAM; the leading field is not taken from
          // the text and is written as 0.
          m.tracks.back().subbanks.push_back({0, static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(b),
                                              static_cast<std::uint32_t>(c)});
          return true;
        }
        if (k == "sample") {
          std::uint32_t offset = 0, duration = 0;
          if (n != 3 || !ParseDescriptionU32(w[1].text, &offset) || !ParseDescriptionU32(w[2].text, &duration))
            return *message = "sample takes OFFSET DURATION", false;
          m.samples.push_back({offset, duration});
          return true;
        }
        if (k == "node") {
          // The node is added first and filled in place, so a refused line leaves its partial node
          // in the list.
          m.nodes.emplace_back();
          return Node(w, &m.nodes.back(), message);
        }
        if (k == "var") {
          if (n != 3 || !Int(w[2], &a) || w[1].text.size() > 16) return *message = "var takes NAME (16 characters) VALUE", false;
          m.namedvars.emplace_back(w[1].text, a);
          return true;
        }
        if (k == "router") {
          // The statement word plus whole pairs makes an odd count: "router 1 2 3 4" has n = 5 and
          // yields the pairs (1, 2) and (3, 4) of one router.
          if (n < 3 || n % 2 != 1) return *message = "router takes FROM TO pairs", false;
          m.routers.emplace_back();
          for (std::size_t i = 1; i < n; i += 2) {
            if (!Int(w[i], &a) || !Int(w[i + 1], &b)) return *message = "router takes FROM TO pairs", false;
            m.routers.back().emplace_back(a, b);
          }
          return true;
        }
        if (k == "event") {
          if (n < 2 || !Int(w[1], &a)) return *message = "event takes its number", false;
          m.events.emplace_back();
          MusicEventDesc& e = m.events.back();
          // From here on a keeps the event number, which the name option needs below; numeric
          // options are parsed into b for that reason.
          e.eventID = static_cast<std::uint32_t>(a);
          for (std::size_t i = 2; i < n;) {
            if (w[i].text == "filtered") {
              e.filtered = true;
              ++i;
              continue;
            }
            if (i + 1 >= n) return *message = "event options are name, expiry, priority and filtered", false;
            // Handled before the Int test because its value is text. The name is stored beside the
            // map, paired with the event number, so one event can have several names.
            if (w[i].text == "name") {
              out->names.emplace_back(w[i + 1].text, a);
            } else if (!Int(w[i + 1], &b)) {
              return *message = "event option takes a number", false;
            } else if (w[i].text == "expiry") {
              e.expiry = static_cast<std::uint32_t>(b);
            } else if (w[i].text == "priority") {
              e.priority = b;
            } else {
              return *message = "event options are name, expiry, priority and filtered", false;
            }
            i += 2;
          }
          return true;
        }
        if (k == "do") {
          // Actions are kept in line order under the latest event, so without one there is nothing
          // to attach to.
          if (m.events.empty()) return *message = "do before any event", false;
          m.events.back().actions.emplace_back();
          return Action(w, &m.events.back().actions.back(), message);
        }
        return *message = "unknown statement \"" + k + "\"", false;
      },
      error);
}

}  // namespace quillmoor::writers
