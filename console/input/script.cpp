// The input script parser and player.
#include "script.h"

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "console/dvd.h"
#include "console/host.h"
#include "console/input_script.h"

namespace console::input {
namespace {

// Turns script text into a time-ordered list of events, then plays that list onto the remotes'
// input state as the clock moves on. ParseScript goes line by line: it splits a line into tokens,
// resolves its time against the previous event and finds its command in a table whose row fills in
// an Event. The caller's list is replaced only when the whole script parses. Player::Load takes
// such a list, and ApplyUpTo then merges due events with due motion clip samples, handing the
// events to ApplyEvent. The player relies on the parser's time order and does not sort.
constexpr s64 kMaxTime = s64{1} << 60;  // far beyond any run; keeps sums exact
// Whole ticks per millisecond, so "@2ms" is exactly 2 * 60750 = 121500 ticks.
constexpr s64 kTicksPerMs = 60750;

// Folds only the ASCII letters, so the result does not depend on the locale. The size test comes
// first because the loop indexes both views with one counter.
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char ca = a[i], cb = b[i];
    if (ca >= 'A' && ca <= 'Z') ca = static_cast<char>(ca - 'A' + 'a');
    if (cb >= 'A' && cb <= 'Z') cb = static_cast<char>(cb - 'A' + 'a');
    if (ca != cb) return false;
  }
  return true;
}

// Text of one token for messages, shortened so a hostile line cannot make
// the message huge.
std::string Quote(std::string_view token) {
  // The result is at most 45 characters: 40 of the token, three dots and two quotes. The cut
  // applies to messages; the token itself is left whole.
  std::string out = "'";
  out.append(token.substr(0, 40));
  if (token.size() > 40) out += "...";
  out += "'";
  return out;
}

struct Button {
  const char* name;
  u16 bit;
};

constexpr Button kButtons[] = {
    {"left", WPAD_BUTTON_LEFT}, {"right", WPAD_BUTTON_RIGHT}, {"down", WPAD_BUTTON_DOWN},
    {"up", WPAD_BUTTON_UP},     {"plus", WPAD_BUTTON_PLUS},   {"minus", WPAD_BUTTON_MINUS},
    {"home", WPAD_BUTTON_HOME}, {"a", WPAD_BUTTON_A},         {"b", WPAD_BUTTON_B},
    {"1", WPAD_BUTTON_1},       {"2", WPAD_BUTTON_2},         {"c", WPAD_BUTTON_C},
    {"z", WPAD_BUTTON_Z},
};

constexpr Button kClassicButtons[] = {
    {"up", WPAD_CL_BUTTON_UP},       {"down", WPAD_CL_BUTTON_DOWN},   {"left", WPAD_CL_BUTTON_LEFT},
    {"right", WPAD_CL_BUTTON_RIGHT}, {"a", WPAD_CL_BUTTON_A},         {"b", WPAD_CL_BUTTON_B},
    {"x", WPAD_CL_BUTTON_X},         {"y", WPAD_CL_BUTTON_Y},         {"l", WPAD_CL_TRIGGER_L},
    {"r", WPAD_CL_TRIGGER_R},        {"zl", WPAD_CL_TRIGGER_ZL},      {"zr", WPAD_CL_TRIGGER_ZR},
    {"plus", WPAD_CL_BUTTON_PLUS},   {"minus", WPAD_CL_BUTTON_MINUS}, {"home", WPAD_CL_BUTTON_HOME},
};

// One line being parsed: its tokens and the first error found.
// Clips a script names, read once per file however many lines play them.
using ClipCache = std::map<std::string, std::shared_ptr<const host::MotionClip>>;

// The tokens are views into the script text, and the base folder and clip cache are references, so
// all three must outlive the line. The parsers share one calling style: they return false through
// Fail, and the message waits in mError for ParseScript to pick up.
class Line {
 public:
  Line(u32 number, std::vector<std::string_view> tokens, const std::string& baseDir, ClipCache& clips)
      : mNumber(number), mTokens(std::move(tokens)), mBaseDir(baseDir), mClips(clips) {}

  size_t Count() const { return mTokens.size(); }
  // No bounds check: callers test Count() first, often by way of NeedArgs.
  std::string_view Token(size_t i) const { return mTokens[i]; }
  bool Failed() const { return !mError.empty(); }
  const std::string& Error() const { return mError; }
  const std::string& BaseDir() const { return mBaseDir; }
  ClipCache& Clips() { return mClips; }

  // Keeps the first error, so a later, less exact message cannot replace it. Returning false lets
  // a parser report and leave in one statement.
  bool Fail(const std::string& message) {
    if (mError.empty()) mError = "line " + std::to_string(mNumber) + ": " + message;
    return false;
  }

  // Whole-token unsigned decimal integer.
  bool Unsigned(size_t i, u64 max, u64* out) {
    const std::string_view t = mTokens[i];
    // 19 digits at most, since 9999999999999999999 still fits in 64 unsigned bits while 20 digits
    // might not. The sum below therefore cannot wrap before it is compared with max.
    if (t.empty() || t.size() > 19) return Fail("bad number " + Quote(t));
    u64 value = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return Fail("bad number " + Quote(t));
      value = value * 10 + static_cast<u64>(c - '0');
    }
    if (value > max) return Fail("number " + Quote(t) + " is too large");
    *out = value;
    return true;
  }

  bool Int(size_t i, s64 min, s64 max, s64* out) {
    std::string_view t = mTokens[i];
    bool negative = false;
    // Takes off one sign at most; in "+-5" the '-' is left over and fails the digit test.
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
      negative = t[0] == '-';
      t.remove_prefix(1);
    }
    // 18 digits stay below the s64 limit of about 9.2e18, so neither the sum nor its negation can
    // overflow. Messages quote mTokens[i] because t has lost its sign by now.
    if (t.empty() || t.size() > 18) return Fail("bad number " + Quote(mTokens[i]));
    s64 value = 0;
    for (char c : t) {
      if (c < '0' || c > '9') return Fail("bad number " + Quote(mTokens[i]));
      value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < min || value > max)
      return Fail("value " + Quote(mTokens[i]) + " is outside " + std::to_string(min) + ".." +
                  std::to_string(max));
    *out = value;
    return true;
  }

  bool Float(size_t i, f32 min, f32 max, f32* out) {
    const std::string_view t = mTokens[i];
    // Plain decimal notation only: digits, one point, an optional sign and
    // exponent. strtof alone would also take "nan", "inf" and hex floats.
    if (t.empty() || t.size() > 32) return Fail("bad number " + Quote(t));
    for (char c : t) {
      const bool ok = (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E';
      if (!ok) return Fail("bad number " + Quote(t));
    }
    // strtof needs a terminated string, and a view into the script text does not end at the token.
    const std::string copy(t);
    char* end = nullptr;
    // strtof sets errno on a range error but does not clear it on success, so an old ERANGE would
    // otherwise reject a good number.
    errno = 0;
    const float value = std::strtof(copy.c_str(), &end);
    // The end test catches text that passes the character check but is no single number: "1.5.2"
    // stops after "1.5", and "-" converts nothing.
    if (end != copy.c_str() + copy.size() || errno == ERANGE || !std::isfinite(value))
      return Fail("bad number " + Quote(t));
    if (value < min || value > max) {
      char range[64];
      std::snprintf(range, sizeof range, " is outside %g..%g", static_cast<double>(min),
                    static_cast<double>(max));
      return Fail("value " + Quote(t) + range);
    }
    *out = value;
    return true;
  }

  bool Channel(size_t i, u8* out) {
    const std::string_view t = mTokens[i];
    if (t.size() != 1 || t[0] < '0' || t[0] > '3') return Fail("channel must be 0 to 3, got " + Quote(t));
    *out = static_cast<u8>(t[0] - '0');
    return true;
  }

  // ORs together the bits of every token from `from` to the end of the line, so order and repeats
  // make no difference: "a b a" gives the same mask as "a b". With no tokens left it would succeed
  // with 0; the callers rule that out by requiring an argument. One unknown name fails the line
  // and leaves *out unwritten.
  template <size_t N>
  bool Buttons(size_t from, const Button (&table)[N], u32* out) {
    u32 bits = 0;
    for (size_t i = from; i < mTokens.size(); ++i) {
      bool found = false;
      for (const Button& b : table) {
        if (IEquals(mTokens[i], b.name)) {
          bits |= b.bit;
          found = true;
          break;
        }
      }
      if (!found) return Fail("unknown button " + Quote(mTokens[i]));
    }
    *out = bits;
    return true;
  }

 private:
  u32 mNumber;
  std::vector<std::string_view> mTokens;
  const std::string& mBaseDir;
  ClipCache& mClips;
  std::string mError;
};

// Argument counts are of the tokens after the command (the channel included).
bool NeedArgs(Line& line, std::string_view command, size_t min, size_t max) {
  // Needs at least two tokens or the subtraction wraps; ParseScript has checked that before any
  // row runs. In "@10 stick 0 0.5 -1" there are five tokens, so args is 3: the channel and two
  // coordinates.
  const size_t args = line.Count() - 2;
  if (args >= min && args <= max) return true;
  std::string expected = std::to_string(min);
  if (max != min) expected += max == SIZE_MAX ? " or more" : " to " + std::to_string(max);
  return line.Fail(Quote(command) + " takes " + expected + " arguments, got " + std::to_string(args));
}

// The two callers accept different words. With `extension` false, "remote" is the bare device;
// with it true, that is spelled "none", and "unknown" and "unsupported" are allowed as well.
bool ParseDevice(Line& line, size_t i, bool extension, u32* out) {
  const std::string_view t = line.Token(i);
  if (IEquals(t, extension ? "none" : "remote"))
    *out = WPAD_DEV_CORE;
  else if (IEquals(t, "nunchuk"))
    *out = WPAD_DEV_NUNCHUK;
  else if (IEquals(t, "classic"))
    *out = WPAD_DEV_CLASSIC;
  else if (extension && IEquals(t, "unknown"))
    *out = WPAD_DEV_NONE;
  else if (extension && IEquals(t, "unsupported"))
    *out = WPAD_DEV_UNSUPPORTED;
  else
    return line.Fail("unknown device " + Quote(t));
  return true;
}

bool ParseVector(Line& line, Event* e) {
  // Reads tokens 3 to 5, so the caller must have checked the count. A failure may leave v partly
  // filled, which does no harm because ParseScript drops the event.
  for (int k = 0; k < 3; ++k) {
    s64 value = 0;
    if (!line.Int(static_cast<size_t>(3 + k), -WPAD_ACC_MAX, WPAD_ACC_MAX, &value)) return false;
    e->v[k] = static_cast<s16>(value);
  }
  return true;
}

// The command table. Each row parses the arguments of one command into the
// event; line.Token(1) is the command and, for commands of a remote channel,
// line.Token(2) the channel (checked before the row's parser runs).
struct CommandRow {
  const char* name;
  // True makes ParseScript demand and check a channel in token 2 before calling parse. For the
  // other rows token 2 is the first argument and the event's chan stays 0.
  bool channel;
  bool (*parse)(Line& line, Event* e);
};

bool ParseConnect(Line& l, Event* e) {
  if (!NeedArgs(l, l.Token(1), 1, 2)) return false;
  e->command = Command::Connect;
  e->value = WPAD_DEV_CORE;
  // "connect 0" has three tokens and keeps the default set above; a fourth token must name a
  // device.
  return l.Count() < 4 || ParseDevice(l, 3, false, &e->value);
}

bool ParseDisconnect(Line& l, Event* e) {
  e->command = Command::Disconnect;
  return NeedArgs(l, l.Token(1), 1, 1);
}

bool ParseExtension(Line& l, Event* e) {
  e->command = Command::Extension;
  // The order of the && matters: the count is checked before ParseDevice reads token 3.
  return NeedArgs(l, l.Token(1), 2, 2) && ParseDevice(l, 3, true, &e->value);
}

template <size_t N>
bool ParseHoldOf(Line& l, Event* e, Command command, const Button (&table)[N]) {
  e->command = command;
  if (!NeedArgs(l, l.Token(1), 2, SIZE_MAX)) return false;
  // "none" counts only when it stands alone. In "hold 0 none a" it goes to the button lookup and
  // fails as an unknown name.
  if (l.Count() == 4 && IEquals(l.Token(3), "none")) {
    e->value = 0;
    return true;
  }
  return l.Buttons(3, table, &e->value);
}

// Unlike the hold form this has no "none": pressing or releasing nothing would change nothing, so
// at least one button name is needed.
template <size_t N>
bool ParseButtonsOf(Line& l, Event* e, Command command, const Button (&table)[N]) {
  e->command = command;
  return NeedArgs(l, l.Token(1), 2, SIZE_MAX) && l.Buttons(3, table, &e->value);
}

bool ParseHold(Line& l, Event* e) { return ParseHoldOf(l, e, Command::Hold, kButtons); }
bool ParsePress(Line& l, Event* e) { return ParseButtonsOf(l, e, Command::Press, kButtons); }
bool ParseRelease(Line& l, Event* e) { return ParseButtonsOf(l, e, Command::Release, kButtons); }
bool ParseClassicHold(Line& l, Event* e) { return ParseHoldOf(l, e, Command::ClassicHold, kClassicButtons); }
bool ParseClassicPress(Line& l, Event* e) { return ParseButtonsOf(l, e, Command::ClassicPress, kClassicButtons); }
bool ParseClassicRelease(Line& l, Event* e) {
  return ParseButtonsOf(l, e, Command::ClassicRelease, kClassicButtons);
}

bool ParseStick(Line& l, Event* e) {
  e->command = Command::Stick;
  return NeedArgs(l, l.Token(1), 3, 3) && l.Float(3, -1.0f, 1.0f, &e->x) && l.Float(4, -1.0f, 1.0f, &e->y);
}

bool ParsePointer(Line& l, Event* e) {
  // Tested ahead of NeedArgs, which would reject "off" for being one argument where two
  // coordinates are expected.
  if (l.Count() == 4 && IEquals(l.Token(3), "off")) {
    e->command = Command::PointerOff;
    return true;
  }
  e->command = Command::Pointer;
  return NeedArgs(l, l.Token(1), 3, 3) && l.Float(3, -1.0f, 1.0f, &e->x) && l.Float(4, -1.0f, 1.0f, &e->y);
}

bool ParseDpd(Line& l, Event* e) {
  if (l.Count() == 4 && IEquals(l.Token(3), "auto")) {
    e->command = Command::DpdAuto;
    return true;
  }
  e->command = Command::Dpd;
  // Counts the numbers after the channel, not the channel itself as NeedArgs does. Nine tokens
  // give args = 6, hence two points; the second (p = 1) is read from tokens 6, 7 and 8 into v[3]
  // to v[5]. The upper limit also keeps the writes inside v, which has room for
  // WPAD_DPD_MAX_OBJECTS triples.
  const size_t args = l.Count() - 3;
  if (args == 0 || args % 3 != 0 || args / 3 > static_cast<size_t>(WPAD_DPD_MAX_OBJECTS))
    return l.Fail("'dpd' takes 'auto' or 1 to 4 points of x, y and size");
  e->value = static_cast<u32>(args / 3);
  for (size_t p = 0; p < e->value; ++p) {
    s64 x = 0, y = 0, size = 0;
    if (!l.Int(3 + 3 * p, 0, WPAD_DPD_WIDTH - 1, &x) || !l.Int(4 + 3 * p, 0, WPAD_DPD_HEIGHT - 1, &y) ||
        !l.Int(5 + 3 * p, 1, 255, &size))
      return false;
    e->v[3 * p] = static_cast<s16>(x);
    e->v[3 * p + 1] = static_cast<s16>(y);
    e->v[3 * p + 2] = static_cast<s16>(size);
  }
  return true;
}

bool ParseAccel(Line& l, Event* e) {
  e->command = Command::Accel;
  return NeedArgs(l, l.Token(1), 4, 4) && ParseVector(l, e);
}

bool ParseNunAccel(Line& l, Event* e) {
  e->command = Command::NunAccel;
  return NeedArgs(l, l.Token(1), 4, 4) && ParseVector(l, e);
}

bool ParseBattery(Line& l, Event* e) {
  e->command = Command::Battery;
  s64 level = 0;
  if (!NeedArgs(l, l.Token(1), 2, 2) || !l.Int(3, 0, WPAD_BATTERY_MAX, &level)) return false;
  e->value = static_cast<u32>(level);
  return true;
}

bool ParseProbe(Line& l, Event* e) {
  e->command = Command::Probe;
  if (!NeedArgs(l, l.Token(1), 2, 2)) return false;
  const std::string_view t = l.Token(3);
  s32 code = 0;
  if (IEquals(t, "ok"))
    code = WPAD_ERR_NONE;
  else if (IEquals(t, "busy"))
    code = WPAD_ERR_BUSY;
  else if (IEquals(t, "transfer"))
    code = WPAD_ERR_TRANSFER;
  else
    return l.Fail("unknown probe result " + Quote(t));
  // A result code is signed; the cast keeps its bits, and ApplyEvent casts back to s32 to recover
  // the same code.
  e->value = static_cast<u32>(code);
  return true;
}

// "clip C FILE": FILE relative to the script's folder unless absolute.
bool ParseClip(Line& l, Event* e) {
  e->command = Command::Clip;
  if (!NeedArgs(l, l.Token(1), 2, 2)) return false;
  // Tokens are never empty, so path[0] exists. Blanks split tokens and '#' starts a comment, so a
  // file name can contain neither.
  std::string path(l.Token(3));
  if (path[0] != '/' && !l.BaseDir().empty()) path = l.BaseDir() + "/" + path;
  e->text = path;
  // The cache key is the joined path, compared as text: two spellings of one file are loaded
  // twice. Events that hit the same key share one clip in memory.
  if (auto cached = l.Clips().find(path); cached != l.Clips().end()) {
    e->clip = cached->second;
    return true;
  }
  auto clip = std::make_shared<host::MotionClip>();
  std::string error;
  if (!host::LoadMotionClipFile(path, clip.get(), &error)) return l.Fail("clip: " + error);
  // The event takes its share of the clip before the next line moves the pointer into the cache;
  // the other order would store null here.
  e->clip = clip;
  l.Clips().emplace(path, std::move(clip));
  return true;
}

// Console events, not of a remote: "reset [down|up]", "power",
// "disc STATE" and "disc insert FOLDER" / "disc eject".
bool ParseReset(Line& l, Event* e) {
  e->command = Command::Reset;
  // A bare "reset" means down and then up, so that value is set first and the words below narrow
  // it to one half.
  e->value = 2;
  if (l.Count() == 2) return true;
  if (l.Count() != 3) return l.Fail("'reset' takes nothing, 'down' or 'up'");
  if (IEquals(l.Token(2), "down"))
    e->value = 1;
  else if (IEquals(l.Token(2), "up"))
    e->value = 0;
  else
    return l.Fail("'reset' takes nothing, 'down' or 'up', got " + Quote(l.Token(2)));
  return true;
}

bool ParsePower(Line& l, Event* e) {
  e->command = Command::Power;
  if (l.Count() != 2) return l.Fail("'power' takes no arguments");
  return true;
}

struct DriveStateName {
  const char* name;
  s32 state;
};
constexpr DriveStateName kDriveStates[] = {
    {"ready", DVD_STATE_END},          {"fatal", DVD_STATE_FATAL_ERROR}, {"busy", DVD_STATE_BUSY},
    {"nodisc", DVD_STATE_NO_DISK},     {"coveropen", DVD_STATE_COVER_OPEN}, {"wrongdisc", DVD_STATE_WRONG_DISK},
    {"retry", DVD_STATE_RETRY},
};

// Tries the folder forms first, then the state names, then a plain number. A misspelt state such
// as "redy" therefore ends as a bad number, not as an unknown word.
bool ParseDisc(Line& l, Event* e) {
  if (l.Count() < 3) return l.Fail("'disc' takes a drive state, 'eject' or 'insert FOLDER'");
  const std::string_view what = l.Token(2);
  if (IEquals(what, "eject") || IEquals(what, "insert")) {
    e->command = Command::DiscRoot;
    const bool insert = IEquals(what, "insert");
    if (l.Count() != (insert ? 4u : 3u)) return l.Fail(Quote(what) + (insert ? " takes a folder" : " takes nothing"));
    // The folder is stored as written; the base folder that ParseClip puts in front of relative
    // paths is not added here.
    if (insert) e->text = std::string(l.Token(3));
    return true;
  }
  e->command = Command::Disc;
  if (l.Count() != 3) return l.Fail("'disc' takes one drive state");
  for (const DriveStateName& d : kDriveStates) {
    if (IEquals(what, d.name)) {
      e->value = static_cast<u32>(d.state);
      return true;
    }
  }
  // The range test compares signed values, so the state is narrowed to s32 before it is stored as
  // u32, and ApplyEvent reverses that.
  s64 state = 0;
  if (!l.Int(2, DVD_STATE_FATAL_ERROR, DVD_STATE_RETRY, &state)) return false;
  e->value = static_cast<u32>(static_cast<s32>(state));
  return true;
}

// Searched from top to bottom with IEquals, so names match in either case and must differ by more
// than case. A new command needs a row here, a Command value and a case in ApplyEvent.
constexpr CommandRow kCommands[] = {
    {"reset", false, ParseReset},
    {"power", false, ParsePower},
    {"disc", false, ParseDisc},
    {"connect", true, ParseConnect},
    {"disconnect", true, ParseDisconnect},
    {"extension", true, ParseExtension},
    {"hold", true, ParseHold},
    {"press", true, ParsePress},
    {"release", true, ParseRelease},
    {"clhold", true, ParseClassicHold},
    {"clpress", true, ParseClassicPress},
    {"clrelease", true, ParseClassicRelease},
    {"stick", true, ParseStick},
    {"pointer", true, ParsePointer},
    {"dpd", true, ParseDpd},
    {"accel", true, ParseAccel},
    {"nunaccel", true, ParseNunAccel},
    {"battery", true, ParseBattery},
    {"probe", true, ParseProbe},
    {"clip", true, ParseClip},
};

// "@N", "@Nt", "@Nms", or the same with '+' relative to `previous`.
bool ParseTime(Line& line, s64 fieldTicks, s64 previous, s64* out) {
  std::string_view t = line.Token(0);
  const char kind = t[0];
  if (kind != '@' && kind != '+')
    return line.Fail("expected a time ('@N' or '+N') before the command, got " + Quote(t));
  t.remove_prefix(1);
  s64 unit = fieldTicks;
  // The size tests leave at least one character for the count. "@ms" is too short for the suffix,
  // so its 'm' then fails as a digit. Suffixes are matched in lower case only.
  if (t.size() > 2 && t.substr(t.size() - 2) == "ms") {
    unit = kTicksPerMs;
    t.remove_suffix(2);
  } else if (t.size() > 1 && t.back() == 't') {
    unit = 1;
    t.remove_suffix(1);
  }
  if (t.empty() || t.size() > 19) return line.Fail("bad time " + Quote(line.Token(0)));
  u64 count = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return line.Fail("bad time " + Quote(line.Token(0)));
    count = count * 10 + static_cast<u64>(c - '0');
    // Checked after each digit, so count is at most 2^60 before the next multiplication, and ten
    // times that still fits in 64 unsigned bits.
    if (count > static_cast<u64>(kMaxTime))
      return line.Fail("time " + Quote(line.Token(0)) + " is too large");
  }
  const s64 ticks = static_cast<s64>(count);
  // Compares by division because ticks * unit could overflow before it was tested. fieldTicks is
  // the divisor for a time without a suffix, so it must be above zero.
  if (ticks > kMaxTime / unit) return line.Fail("time " + Quote(line.Token(0)) + " is too large");
  s64 time = ticks * unit;
  if (kind == '+') {
    // previous lies between 0 and kMaxTime, so the subtraction cannot overflow and the sum stays
    // within the limit. With previous at 1000, "+5t" gives 1005.
    if (time > kMaxTime - previous) return line.Fail("time " + Quote(line.Token(0)) + " is too large");
    // An absolute time may equal the previous one but not precede it, and "+0" repeats it. That
    // keeps the list in time order, with ties in script order.
    time += previous;
  } else if (time < previous) {
    return line.Fail("time " + Quote(line.Token(0)) + " is before the previous event");
  }
  *out = time;
  return true;
}

// Returns views into `text` and copies nothing, so the text must stay alive while the tokens are
// used. A run of blanks counts as one separator, and a blank line gives an empty list.
std::vector<std::string_view> Tokenize(std::string_view text) {
  std::vector<std::string_view> tokens;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    const size_t start = i;
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    // Trailing blanks leave i equal to start at the end of the text; without this test they would
    // add an empty token.
    if (i > start) tokens.push_back(text.substr(start, i - start));
  }
  return tokens;
}

}  // namespace

bool ParseScript(const std::string& text, s64 fieldTicks, std::vector<Event>* events, std::string* error,
                 const std::string& baseDir) {
  std::vector<Event> parsed;
  ClipCache clips;
  bool haveHeader = false;
  s64 previous = 0;
  u32 number = 0;
  size_t pos = 0;
  // `error` may be null; the parse then fails without a message.
  auto fail = [&](const std::string& message) {
    if (error) *error = message;
    return false;
  };
  while (pos < text.size()) {
    // Counts blank and comment lines too, so the numbers in messages match what an editor shows.
    ++number;
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string_view raw(text.data() + pos, end - pos);
    // Steps over the newline. On a last line without one, pos ends up past the size, which also
    // stops the loop.
    pos = end + 1;
    // Lets scripts with CRLF line ends parse; the '\r' would otherwise fail the character test
    // below.
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    const std::string where = "line " + std::to_string(number) + ": ";
    // Measured before the comment is cut off, so a long comment counts towards the limit.
    if (raw.size() > host::kInputScriptMaxLine)
      return fail(where + "longer than " + std::to_string(host::kInputScriptMaxLine) + " characters");
    // Cutting the comment before the character test means comments may hold non-ASCII text while
    // commands may not.
    const size_t hash = raw.find('#');
    if (hash != std::string_view::npos) raw = raw.substr(0, hash);
    for (char c : raw) {
      const auto u = static_cast<unsigned char>(c);
      if ((u < 0x20 && c != '\t') || u >= 0x7F)
        return fail(where + "unexpected character (only printable ASCII is allowed)");
    }
    Line line(number, Tokenize(raw), baseDir, clips);
    if (line.Count() == 0) continue;
    // The first line with any tokens must be the header. Its keyword is compared exactly, whereas
    // command names ignore case.
    if (!haveHeader) {
      if (line.Count() != 2 || line.Token(0) != "input-script")
        return fail(where + "expected the header 'input-script " + std::to_string(host::kInputScriptVersion) +
                    "'");
      u64 version = 0;
      if (!line.Unsigned(1, 1000000, &version)) return fail(line.Error());
      if (version < 1 || version > static_cast<u64>(host::kInputScriptVersion))
        return fail(where + "unsupported version " + Quote(line.Token(1)) + " (this build reads version " +
                    std::to_string(host::kInputScriptVersion) + ")");
      haveHeader = true;
      continue;
    }
    // A fresh event for each line, so fields a command does not set keep their defaults and
    // nothing carries over from the line before.
    Event event;
    event.line = number;
    if (!ParseTime(line, fieldTicks, previous, &event.time)) return fail(line.Error());
    if (line.Count() < 2) return fail(where + "a time without a command");
    const CommandRow* row = nullptr;
    for (const CommandRow& r : kCommands) {
      if (IEquals(line.Token(1), r.name)) {
        row = &r;
        break;
      }
    }
    if (!row) return fail(where + "unknown command " + Quote(line.Token(1)));
    if (row->channel) {
      if (line.Count() < 3) return fail(where + Quote(line.Token(1)) + " needs a channel");
      if (!line.Channel(2, &event.chan)) return fail(line.Error());
    }
    if (!row->parse(line, &event)) return fail(line.Error());
    if (parsed.size() >= host::kInputScriptMaxEvents)
      return fail(where + "more than " + std::to_string(host::kInputScriptMaxEvents) + " events");
    // Moves on only after the event is accepted; the next '+' time counts from here.
    previous = event.time;
    parsed.push_back(event);
  }
  if (!haveHeader)
    return fail("line " + std::to_string(number + (number == 0)) + ": expected the header 'input-script " +
                std::to_string(host::kInputScriptVersion) + "'");
  *events = std::move(parsed);
  return true;
}

void ApplyEvent(const Event& e, host::RemoteInput* channels) {
  // Bound for console events too, where chan is the default 0; those cases do not touch it.
  host::RemoteInput& c = channels[e.chan];
  switch (e.command) {
    case Command::Reset:
      // The two tests overlap on purpose: 1 passes the first, 0 the second, and 2 both, giving
      // down followed by up.
      if (e.value != 0) host::PressResetButton(true);
      if (e.value != 1) host::PressResetButton(false);
      break;
    case Command::Power:
      host::PressPowerButton();
      break;
    case Command::Disc:
      host::SetDriveState(static_cast<s32>(e.value));
      break;
    case Command::DiscRoot:
      host::SetDiscRoot(e.text);
      break;
    case Command::Connect: {
      // Saved first because the next line resets the whole channel, dropping held buttons, stick,
      // pointer and accelerations from the earlier connection.
      const u8 battery = c.battery;
      c = host::RemoteInput{};
      c.connected = true;
      c.device = e.value;
      c.battery = battery;  // the battery stays with the remote
      break;
    }
    case Command::Disconnect: {
      const u8 battery = c.battery;
      c = host::RemoteInput{};
      c.battery = battery;
      break;
    }
    case Command::Extension:
      c.device = e.value;
      break;
    case Command::Hold:
      c.buttons = static_cast<u16>(e.value);
      break;
    case Command::Press:
      // Adds to what is held, so buttons from earlier events stay down until a release, a hold, a
      // connection or a disconnection changes them.
      c.buttons = static_cast<u16>(c.buttons | e.value);
      break;
    case Command::Release:
      // Clears the named bits only: with 0b0101 held, releasing 0b0001 leaves 0b0100. Releasing a
      // button that is not held does nothing.
      c.buttons = static_cast<u16>(c.buttons & ~e.value);
      break;
    case Command::ClassicHold:
      c.classicButtons = static_cast<u16>(e.value);
      break;
    case Command::ClassicPress:
      c.classicButtons = static_cast<u16>(c.classicButtons | e.value);
      break;
    case Command::ClassicRelease:
      c.classicButtons = static_cast<u16>(c.classicButtons & ~e.value);
      break;
    case Command::Stick:
      c.stickX = e.x;
      c.stickY = e.y;
      break;
    case Command::Pointer:
      c.pointerValid = true;
      c.pointerX = e.x;
      c.pointerY = e.y;
      break;
    case Command::PointerOff:
      c.pointerValid = false;
      break;
    case Command::DpdAuto:
      // Clears the flag alone; the stored points stay until the next explicit set overwrites them.
      c.explicitDpd = false;
      break;
    case Command::Dpd:
      c.explicitDpd = true;
      // Visits every slot, not just the given points, so going from three points to one also
      // clears the slots the longer set had used.
      for (u32 p = 0; p < static_cast<u32>(WPAD_DPD_MAX_OBJECTS); ++p) {
        DPDObject& o = c.dpd[p];
        if (p < e.value) {
          o.x = e.v[3 * p];
          o.y = e.v[3 * p + 1];
          o.size = static_cast<u16>(e.v[3 * p + 2]);
          o.traceId = static_cast<u8>(p);
        } else {
          o = DPDObject{};
        }
      }
      break;
    case Command::Accel:
      for (int k = 0; k < 3; ++k) c.acc[k] = e.v[k];
      break;
    case Command::NunAccel:
      for (int k = 0; k < 3; ++k) c.fsAcc[k] = e.v[k];
      break;
    case Command::Battery:
      c.battery = static_cast<u8>(e.value);
      break;
    case Command::Probe:
      c.probe = static_cast<s32>(e.value);
      break;
    case Command::Clip:
      break;  // the player plays its samples
  }
}

// `origin` is the clock time that script time 0 stands for; event times stay relative and are
// shifted when compared. Clearing mPlaying stops clips of an earlier script from running on into
// this one.
void Player::Load(std::vector<Event> events, s64 origin) {
  mEvents = std::move(events);
  mOrigin = origin;
  mNext = 0;
  for (Playing& p : mPlaying) p = Playing{};
}

// With no events and no clips left, Finished() is true and ApplyUpTo changes nothing.
void Player::Unload() {
  mEvents.clear();
  mNext = 0;
  for (Playing& p : mPlaying) p = Playing{};
}

bool Player::Finished() const {
  s64 time = 0;
  // A clip can outlast the last event, so the script is done only when its samples have run out
  // too. The time is not needed here.
  return mNext >= mEvents.size() && NextClipSample(&time) < 0;
}

// Writes *time only when it returns a channel. Finished clips keep their pointer and are skipped
// by the index test, as are clips without samples.
int Player::NextClipSample(s64* time) const {
  int chan = -1;
  for (int c = 0; c < WPAD_MAX_CONTROLLERS; ++c) {
    const Playing& p = mPlaying[c];
    if (!p.clip || p.next >= p.clip->samples.size()) continue;
    // Worked out from the start instead of being summed step by step: start 100, period 10 and
    // next 3 give 130.
    const s64 t = p.start + static_cast<s64>(p.next) * p.clip->period;
    // chan < 0 is tested first, so *time is not read before it has been set. The strict comparison
    // gives ties to the lower channel.
    if (chan < 0 || t < *time) {
      chan = c;
      *time = t;
    }
  }
  return chan;
}

// Takes one step per pass, whichever is earliest, and looks again, because an event can start or
// end a clip. With a clip event at 100 and period 10, ApplyUpTo(125) applies the event, then the
// samples of 100, 110 and 120; the one of 130 waits. A late call catches up on everything due, and
// a call with an earlier time finds nothing new.
u32 Player::ApplyUpTo(s64 time, host::RemoteInput* channels) {
  u32 reconnected = 0;
  for (;;) {
    s64 sampleTime = 0;
    const int chan = NextClipSample(&sampleTime);
    const bool eventDue = mNext < mEvents.size() && mOrigin + mEvents[mNext].time <= time;
    const bool sampleDue = chan >= 0 && sampleTime <= time;
    // Events first at equal times, so a clip's first sample plays at its own event.
    if (eventDue && (!sampleDue || mOrigin + mEvents[mNext].time <= sampleTime)) {
      const Event& e = mEvents[mNext++];
      if (e.command == Command::Connect || e.command == Command::Disconnect) {
        reconnected |= 1u << e.chan;
        // Drops the channel's clip, or its next sample would write accelerations into the state
        // that ApplyEvent is about to reset.
        mPlaying[e.chan] = Playing{};
      }
      // Starts from the event's own time, not from `time`, so a late call does not shift the
      // samples. Any clip already on the channel is replaced, along with its unplayed samples.
      if (e.command == Command::Clip) mPlaying[e.chan] = Playing{e.clip, mOrigin + e.time, 0};
      ApplyEvent(e, channels);
    } else if (sampleDue) {
      Playing& p = mPlaying[chan];
      const host::MotionSample& s = p.clip->samples[p.next++];
      for (int k = 0; k < 3; ++k) {
        channels[chan].acc[k] = s.remote[k];
        channels[chan].fsAcc[k] = s.nunchuk[k];
      }
    } else {
      break;
    }
  }
  return reconnected;
}

}  // namespace console::input
