// The console's system configuration and where it comes from on the host.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>

#include "console/host.h"
#include "console/os.h"
#include "console/sc.h"

namespace console::host {
namespace {

// A row of a lookup table. The text must be lower case, because ApplySetting lowers the input and
// Lookup compares exactly. Rows may share a value: "german" and "de" both give 2.
struct Name {
  const char* text;
  u32 value;
};

constexpr Name kAspects[] = {{"4:3", 0}, {"16:9", 1}};
constexpr Name kLanguages[] = {
    {"japanese", 0}, {"ja", 0}, {"english", 1}, {"en", 1}, {"german", 2}, {"de", 2},
    {"french", 3}, {"fr", 3}, {"spanish", 4}, {"es", 4}, {"italian", 5}, {"it", 5},
    {"dutch", 6}, {"nl", 6}, {"simplified-chinese", 7}, {"zh-hans", 7},
    {"traditional-chinese", 8}, {"zh-hant", 8}, {"korean", 9}, {"ko", 9}};
constexpr Name kSensorBar[] = {{"bottom", 0}, {"top", 1}};
constexpr Name kTvFormats[] = {{"ntsc", 0}, {"pal", 1}, {"mpal", 2}, {"eurgb60", 5}};
constexpr Name kScanModes[] = {{"interlaced", 0}, {"progressive", 2}};
constexpr Name kSoundModes[] = {{"mono", 0}, {"stereo", 1}, {"surround", 2}};

// Changes ASCII letters only and ignores the locale; other bytes, such as those of UTF-8 text,
// pass through.
std::string Lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Text of nothing but blanks has no first character to cut from; returning here also ensures
  // that the search for the last one succeeds.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Leaves *out alone when nothing matches, so the caller can try another reading of the value, as
// the language key does.
template <std::size_t N>
bool Lookup(const Name (&names)[N], const std::string& value, u32* out) {
  for (const Name& n : names)
    if (value == n.text) {
      *out = n.value;
      return true;
    }
  return false;
}

struct SettingsState {
  std::mutex guard;
  // Set once settings holds a result, whether from Build or handed in through SetSettings.
  bool built = false;
  ConsoleSettings settings;
};

SettingsState& State() {
  static SettingsState state;
  return state;
}

// Layers the sources over the defaults, the later one winning: console.conf, then the environment,
// then the command line. With tv=pal in the file and CONSOLE_TV=ntsc, the result is ntsc. It runs
// while State().guard is held, so nothing called from here may go through GetSettings or
// SetSettings.
ConsoleSettings Build() {
  ConsoleSettings s;
  const std::string flash = GetOptions().flashRoot.empty() ? std::string("flash") : GetOptions().flashRoot;
  const std::string path = flash + "/console.conf";
  std::ifstream file(path);
  // A file that can't be opened is not an error; the defaults simply stand.
  if (file) {
    std::stringstream text;
    text << file.rdbuf();
    ApplySettingsText(&s, text.str(), path.c_str());
  }
  const struct {
    const char* variable;
    const char* key;
  } kEnvironment[] = {{"CONSOLE_ASPECT", "aspect"}, {"CONSOLE_LANGUAGE", "language"},
                      {"CONSOLE_SENSORBAR", "sensorbar"}, {"CONSOLE_TV", "tv"},
                      {"CONSOLE_SCAN", "scan"}, {"CONSOLE_SOUND", "sound"}};
  for (const auto& e : kEnvironment)
    if (const char* value = std::getenv(e.variable))
      if (!ApplySetting(&s, e.key, value))
        std::fprintf(stderr, "console: %s=%s is not a setting; ignored\n", e.variable, value);
  // Each option is parsed as a text of its own, so the line number in a message starts again at 1
  // for every option.
  for (const std::string& line : GetOptions().settings) ApplySettingsText(&s, line, "command line");
  return s;
}

}  // namespace

// Sets one field, or returns false with the settings unchanged for an unknown key or value. Case
// and surrounding blanks don't matter: " TV " with "PAL" sets tvFormat to 1.
bool ApplySetting(ConsoleSettings* settings, const std::string& rawKey, const std::string& rawValue) {
  const std::string key = Lower(Trim(rawKey));
  const std::string value = Lower(Trim(rawValue));
  u32 v = 0;
  if (key == "aspect") {
    if (!Lookup(kAspects, value, &v)) return false;
    settings->aspectRatio = static_cast<u8>(v);
  } else if (key == "language") {
    if (!Lookup(kLanguages, value, &v)) {
      // A language may also be given as a single digit: "3" means the same as "french", while "10"
      // is refused.
      if (value.size() != 1 || value[0] < '0' || value[0] > '9') return false;
      v = static_cast<u32>(value[0] - '0');
    }
    settings->language = static_cast<u8>(v);
  } else if (key == "sensorbar") {
    if (!Lookup(kSensorBar, value, &v)) return false;
    settings->sensorBar = static_cast<u8>(v);
  } else if (key == "tv") {
    if (!Lookup(kTvFormats, value, &v)) return false;
    settings->tvFormat = v;
  } else if (key == "scan") {
    if (!Lookup(kScanModes, value, &v)) return false;
    settings->scanMode = v;
  } else if (key == "sound") {
    if (!Lookup(kSoundModes, value, &v)) return false;
    settings->soundMode = v;
  } else {
    return false;
  }
  return true;
}

void ApplySettingsText(ConsoleSettings* settings, const std::string& text, const char* origin) {
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Counted before blank and comment lines are skipped, so messages give the line's real
    // position in the text.
    ++number;
    const auto hash = line.find('#');
    // A comment may follow a setting: "tv=pal # note" becomes "tv=pal ", and ApplySetting trims
    // the rest.
    if (hash != std::string::npos) line.erase(hash);
    if (Trim(line).empty()) continue;
    const auto eq = line.find('=');
    // The split is at the first '='. When it is the last character, substr(eq + 1) starts at the
    // end of the line and yields an empty value rather than throwing. A bad line is reported and
    // the lines after it still apply.
    if (eq == std::string::npos || !ApplySetting(settings, line.substr(0, eq), line.substr(eq + 1)))
      std::fprintf(stderr, "console: %s:%d: \"%s\" is not a setting; ignored\n", origin, number,
                   Trim(line).c_str());
  }
}

const ConsoleSettings& GetSettings() {
  SettingsState& s = State();
  std::lock_guard lock(s.guard);
  // The first caller pays for reading the file and the environment; doing so under the lock keeps
  // two first callers from both building.
  if (!s.built) {
    s.settings = Build();
    s.built = true;
  }
  return s.settings;
}

void SetSettings(const ConsoleSettings* settings) {
  SettingsState& s = State();
  std::lock_guard lock(s.guard);
  // Null reads all sources again instead of going back to bare defaults. Given settings replace
  // every field, and marking them built keeps GetSettings from overwriting them with Build's
  // result.
  s.settings = settings ? *settings : Build();
  s.built = true;
}

}  // namespace console::host

u8 SCGetAspectRatio() { return console::host::GetSettings().aspectRatio; }
u8 SCGetLanguage() { return console::host::GetSettings().language; }
u8 SCGetSensorBarPosition() { return console::host::GetSettings().sensorBar; }
u32 OSGetSoundMode() { return console::host::GetSettings().soundMode; }
