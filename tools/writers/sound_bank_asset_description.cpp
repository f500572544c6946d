/*
 * Parses four kinds of line-based text description into the contents structs that binary writers
 * take: audio configurations, mixes, stream banks, and music projects, plus sound bank assets
 * built on the same scheme. Each parser resets its output, then gives ForEachDescriptionLine a
 * lambda that handles one line's words and returns false with a message on a mistake. Checks that
 * need the whole text, such as a required map or bank, run after the last line. Music projects and
 * sound bank assets also read a second description from a file under baseDir and store its
 * compiled bytes. On failure the output may be partly filled.
 */
#include "writers/sound_bank_asset_description.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "foundation/hash.h"
#include "writers/description_words.h"
#include "writers/music_description.h"
#include "writers/music_map_writer.h"
#include "writers/sound_description.h"

namespace quillmoor::writers {

namespace {

// `what` opens the message, so callers pass the name of the value as the user should read it.
bool U32(const DescriptionToken& t, std::uint32_t* out, std::string* error, const char* what) {
  if (ParseDescriptionU32(t.text, out)) return true;
  *error = std::string(what) + " must be a number, not '" + t.text + "'";
  return false;
}

// Goes through a 32-bit value so that 256 is refused instead of wrapping to 0; `out` is written
// only on success.
bool Byte(const DescriptionToken& t, std::uint8_t* out, std::string* error, const char* what) {
  std::uint32_t v = 0;
  if (!U32(t, &v, error, what)) return false;
  if (v > 255) {
    *error = std::string(what) + " must be 0 to 255";
    return false;
  }
  *out = static_cast<std::uint8_t>(v);
  return true;
}

// The whole of a file a description names.
bool ReadBeside(const std::filesystem::path& path, std::string* out, std::string* error) {
  std::ifstream file(path, std::ios::binary);
  // The assignment binds tighter than the comma, so the message is stored first and the expression
  // then yields false. The parsers below report their mistakes in the same form.
  if (!file) return *error = "cannot read '" + path.string() + "'", false;
  out->assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
  return true;
}

// DELAY:COMMAND[:ARG8[:ARG32]]
bool Command(const std::string& text, SessionCommandDesc* out, std::string* error) {
  // Splits at each colon and keeps empty parts, so "10::5" has three parts and fails below on the
  // empty one. "100:5:-1" gives a delay of 100, command 5, arg8 -1 and arg32 0.
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t colon = text.find(':', start);
    parts.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) break;
    start = colon + 1;
  }
  // Arguments that are left out keep these zeros.
  std::uint32_t v[4] = {0, 0, 0, 0};
  bool ok = parts.size() >= 2 && parts.size() <= 4;
  for (std::size_t i = 0; ok && i < parts.size(); ++i) {
    char* end = nullptr;
    // Base 0 accepts decimal, 0x hexadecimal and octal with a leading 0. The 64-bit result lets
    // both negative numbers and unsigned values up to 0xFFFFFFFF through as 32-bit arguments.
    const long long n = std::strtoll(parts[i].c_str(), &end, 0);
    // The number must use up the whole part; "12x" stops at the x and is refused.
    ok = !parts[i].empty() && end != nullptr && *end == '\0';
    v[i] = static_cast<std::uint32_t>(n);
  }
  // A negative delay or command wraps to a huge unsigned value above, so these upper limits refuse
  // it too.
  if (!ok || v[0] > 0xFFFF || v[1] > 0xFF) {
    *error = "a command is DELAY:COMMAND[:ARG8[:ARG32]], not '" + text + "'";
    return false;
  }
  out->deltime = static_cast<std::uint16_t>(v[0]);
  out->id = static_cast<std::uint8_t>(v[1]);
  // Only the low 8 bits are kept, so 255 and -1 store the same byte.
  out->arg8 = static_cast<std::int8_t>(v[2]);
  out->arg32 = static_cast<std::int32_t>(v[3]);
  return true;
}

}  // namespace

// Channels and banks are appended in the order of the text, and the two kinds of line may be
// mixed. The lambda reads t[0] without a check, so it relies on being called with at least one
// word.
bool ParseAudioConfigDescription(std::string_view text, AudioConfigContents* out, std::string* error) {
  *out = AudioConfigContents{};
  int line = 0;
  auto statement = [&](const std::vector<DescriptionToken>& t, std::string* e) -> bool {
    if (t[0].text == "channel") {
      if (t.size() != 4) return *e = "usage: channel NAME GROUP UI", false;
      out->mixCategories.push_back({t[1].text, t[2].text, t[3].text});
      return true;
    }
    if (t[0].text == "bank") {
      AudioConfigBankDesc bank;
      if (t.size() != 4) return *e = "usage: bank NAME KIB QUANTITY", false;
      bank.name = t[1].text;
      // The || stops at the first bad number, so its message is the one that is reported.
      if (!U32(t[2], &bank.size, e, "the region size") || !U32(t[3], &bank.quantity, e, "the quantity")) return false;
      out->banks.push_back(bank);
      return true;
    }
    return *e = "unknown statement '" + t[0].text + "'", false;
  };
  return ForEachDescriptionLine(text, &line, statement, error);
}

// Each 'channel' line appends one entry, and a name given twice makes two entries. If a property
// is repeated within a line, its last value stands.
bool ParseAudioMixDescription(std::string_view text, AudioMixContents* out, std::string* error) {
  *out = AudioMixContents{};
  int line = 0;
  auto statement = [&](const std::vector<DescriptionToken>& t, std::string* e) -> bool {
    if (t[0].text != "channel") return *e = "unknown statement '" + t[0].text + "'", false;
    // The keyword and the name are two words and the properties come in pairs, so a whole line has
    // an even count: "channel music pitch 2" has 4 words, while dropping the 2 leaves 3 and gives
    // the usage message.
    if (t.size() < 2 || t.size() % 2 != 0)
      return *e = "usage: channel NAME [absolute L] [default L] [fxsend L] [multiplier M] [pitch P] [attack S] "
                  "[release S]",
             false;
    AudioMixChannelDesc ch;
    ch.mixCategoryHash = static_cast<std::int32_t>(TULM::Common::HashString_SDBM(t[1].text.c_str()));
    // Levels the line doesn't mention stay at -1, which keeps them distinct from a written level
    // of 0. The other properties keep the struct's defaults.
    ch.absolute = ch.defaultLevel = ch.fxSend = -1.0f;
    for (std::size_t i = 2; i + 1 < t.size(); i += 2) {
      float v = 0.0f;
      // The value is parsed before the key is looked at, so an unknown key with a bad value is
      // reported as a bad number.
      if (!ParseDescriptionFloat(t[i + 1].text, &v)) return *e = t[i].text + " must be a number", false;
      const std::string& key = t[i].text;
      if (key == "absolute") ch.absolute = v;
      else if (key == "default") ch.defaultLevel = v;
      else if (key == "fxsend") ch.fxSend = v;
      else if (key == "multiplier") ch.multiplier = v;
      else if (key == "pitch") ch.pitch = v;
      else if (key == "attack") ch.attackSeconds = v;
      else if (key == "release") ch.releaseSeconds = v;
      else return *e = "unknown channel property '" + key + "'", false;
    }
    out->channels.push_back(ch);
    return true;
  };
  return ForEachDescriptionLine(text, &line, statement, error);
}

// The streams come out sorted by id whatever their order in the text, and a bank without streams
// is an error.
bool ParseStreamBankDescription(std::string_view text, AudioStreamBankContents* out, std::string* error) {
  *out = AudioStreamBankContents{};
  int line = 0;
  auto statement = [&](const std::vector<DescriptionToken>& t, std::string* e) -> bool {
    if (t[0].text != "stream") return *e = "unknown statement '" + t[0].text + "'", false;
    // Keyword, id and name are three words, so with paired properties the count is odd.
    if (t.size() < 3 || t.size() % 2 != 1)
      return *e = "usage: stream ID NAME [flags N] [priority N] [mix CHANNEL] [fadein S] [fadeout S]", false;
    AudioStreamDesc s;
    if (!ParseDescriptionGuid(t[1].text, &s.id)) return *e = "the stream id must be a GUID, not '" + t[1].text + "'", false;
    s.name = t[2].text;
    if (s.name.empty() || s.name.size() > TULM::Framework::AudioAssetFormat::kStreamNameSize)
      return *e = "the stream name '" + s.name + "' must be 1 to 40 characters", false;
    // Compares the parsed GUIDs rather than their text, so two spellings that parse to the same id
    // still collide.
    for (const AudioStreamDesc& other : out->streams)
      if (other.id == s.id) return *e = "the stream id " + t[1].text + " is given twice", false;
    for (std::size_t i = 3; i + 1 < t.size(); i += 2) {
      const std::string& key = t[i].text;
      if (key == "mix") {
        s.mixCategory = TULM::Common::HashString_SDBM(t[i + 1].text.c_str());
      } else if (key == "flags" || key == "priority") {
        // Both keys are parsed as 32-bit numbers, but flags are stored in 16 bits and need the
        // extra range check before the cast.
        std::uint32_t v = 0;
        if (!U32(t[i + 1], &v, e, key.c_str())) return false;
        if (key == "flags" && v > 0xFFFF) return *e = "flags must fit 16 bits", false;
        if (key == "flags") s.flags = static_cast<std::uint16_t>(v);
        else s.priority = v;
      } else if (key == "fadein" || key == "fadeout") {
        float v = 0.0f;
        if (!ParseDescriptionFloat(t[i + 1].text, &v) || v < 0.0f) return *e = key + " must be seconds, 0 or more", false;
        (key == "fadein" ? s.fadeInSeconds : s.fadeOutSeconds) = v;
      } else {
        return *e = "unknown stream property '" + key + "'", false;
      }
    }
    out->streams.push_back(s);
    return true;
  };
  if (!ForEachDescriptionLine(text, &line, statement, error)) return false;
  if (out->streams.empty()) return *error = "a stream bank needs at least one stream", false;
  // Ids are unique by now, so the order is fully determined even though std::sort is not stable.
  std::sort(out->streams.begin(), out->streams.end(),
            [](const AudioStreamDesc& a, const AudioStreamDesc& b) { return a.id < b.id; });
  return true;
}

// Needs a 'map' line; 'mix' is optional. If either is repeated, the later line replaces the
// earlier one's result.
bool ParseMusicProjectDescription(std::string_view text, const std::string& baseDir, MusicProjectContents* out,
                                  std::string* error) {
  *out = MusicProjectContents{};
  bool haveMap = false;
  int line = 0;
  auto statement = [&](const std::vector<DescriptionToken>& t, std::string* e) -> bool {
    if (t[0].text == "map") {
      if (t.size() != 2) return *e = "usage: map PATH", false;
      // A relative path is taken from baseDir; an absolute one replaces it, as the path operator /
      // defines.
      const std::filesystem::path path = std::filesystem::path(baseDir) / t[1].text;
      std::string mapText;
      if (!ReadBeside(path, &mapText, e)) return false;
      MusicMapDescription map;
      std::string mapError;
      // The map's own message is kept and prefixed with its path, because the error concerns a
      // line of that file and not of this text.
      if (!ParseMusicMapDescription(mapText, &map, &mapError)) return *e = path.string() + ": " + mapError, false;
      out->mapFile = WriteMusicMap(map.map);
      const std::string names = WriteMusicNames(map.names);
      out->nameFile.assign(names.begin(), names.end());
      // The stream's name comes from the map's file name with its last extension replaced:
      // "maps/town.txt" gives "town.mus". The length check below therefore counts the four added
      // characters as well.
      out->musicStreamName = path.stem().string() + ".mus";
      if (out->musicStreamName.size() > TULM::Framework::AudioAssetFormat::kMusicStreamNameSize)
        return *e = "the music file name '" + out->musicStreamName + "' is longer than 32 characters", false;
      haveMap = true;
      return true;
    }
    if (t[0].text == "mix") {
      if (t.size() != 2) return *e = "usage: mix CHANNEL", false;
      out->mixCategory = TULM::Common::HashString_SDBM(t[1].text.c_str());
      return true;
    }
    return *e = "unknown statement '" + t[0].text + "'", false;
  };
  if (!ForEachDescriptionLine(text, &line, statement, error)) return false;
  if (!haveMap) return *error = "a music project needs its map", false;
  return true;
}

// Order matters for some lines: an 'instrument' joins the latest 'instruments' bank and a
// 'variation' the latest emitter, so the owner has to come first. The 'bank' line may stand
// anywhere, since its presence is checked only at the end.
bool ParseSoundBankAssetDescription(std::string_view text, const std::string& baseDir, SoundBankAssetDesc* out,
                                    std::string* error) {
  *out = SoundBankAssetDesc{};
  bool haveBank = false;
  int line = 0;
  auto statement = [&](const std::vector<DescriptionToken>& t, std::string* e) -> bool {
    const std::string& word = t[0].text;
    if (word == "bank") {
      if (t.size() != 2) return *e = "usage: bank PATH", false;
      const std::filesystem::path path = std::filesystem::path(baseDir) / t[1].text;
      std::string bankText;
      if (!ReadBeside(path, &bankText, e)) return false;
      SoundBankDescription bank;
      std::string bankError;
      // Parsed and compiled at once, so a mistake in the bank's own text stops this parser with
      // that file's path in front of the message.
      if (!ParseSoundBankDescription(bankText, &bank, &bankError))
        return *e = path.string() + ": " + bankError, false;
      out->bankImage = WriteSoundBank(bank.bank);
      haveBank = true;
      return true;
    }
    if (word == "id") return t.size() == 2 ? U32(t[1], &out->assetID, e, "id") : (*e = "usage: id N", false);
    if (word == "managed")
      return t.size() == 2 ? U32(t[1], &out->managedSize, e, "managed") : (*e = "usage: managed BYTES", false);
    if (word == "instruments") {
      if (t.size() != 1) return *e = "usage: instruments", false;
      // Opens an empty instrument bank that later 'instrument' lines fill; a second 'instruments'
      // line starts another one.
      out->banks.emplace_back();
      return true;
    }
    if (word == "instrument") {
      if (out->banks.empty()) return *e = "an instrument needs an 'instruments' bank before it", false;
      if (t.size() < 2) return *e = "usage: instrument ID ELEMENT...", false;
      SessionInstrumentDesc ins;
      if (!U32(t[1], &ins.id, e, "an instrument id")) return false;
      if (ins.id == 0) return *e = "instrument id 0 finds nothing", false;
      // Each remaining word is one bank element and becomes a tone paired with 1.0. With no
      // elements the instrument is kept with an empty tone list.
      for (std::size_t i = 2; i < t.size(); ++i) {
        std::uint32_t element = 0;
        if (!U32(t[i], &element, e, "a bank element")) return false;
        ins.tones.push_back({static_cast<std::int32_t>(element), 1.0f});
      }
      out->banks.back().instruments.push_back(ins);
      return true;
    }
    if (word == "emitter") {
      // Three leading words plus pairs make an odd count, as for streams.
      if (t.size() < 3 || t.size() % 2 != 1)
        return *e = "usage: emitter NAME INSTRUMENT [priority N] [poly N] [voices N] [radius R] [mix CHANNEL] [flags N] [track FLAGS]",
               false;
      SessionEmitterDesc em;
      em.name = t[1].text;
      // The word 'none' is tested before the number parse, which would otherwise have to make
      // sense of it.
      if (t[2].text == "none") {
        em.instrument = TULM::Audio::SessionFormat::kNoInstrument;
      } else if (!U32(t[2], &em.instrument, e, "the emitter's instrument")) {
        return false;
      }
      for (std::size_t i = 3; i + 1 < t.size(); i += 2) {
        const std::string& key = t[i].text;
        if (key == "priority") {
          if (!Byte(t[i + 1], &em.priority, e, "priority")) return false;
          // One written priority sets both the emitter's and its track's; there is no separate key
          // for the track's.
          em.trackPriority = em.priority;
        } else if (key == "poly") {
          if (!Byte(t[i + 1], &em.polyMax, e, "poly")) return false;
        } else if (key == "voices") {
          if (!Byte(t[i + 1], &em.voicePoly, e, "voices")) return false;
        } else if (key == "flags") {
          if (!Byte(t[i + 1], &em.flags, e, "flags")) return false;
        } else if (key == "track") {
          if (!U32(t[i + 1], &em.trackFlags, e, "the track's flags")) return false;
        } else if (key == "radius") {
          if (!ParseDescriptionFloat(t[i + 1].text, &em.radius)) return *e = "radius must be a number", false;
        } else if (key == "mix") {
          em.mixCategory = TULM::Common::HashString_SDBM(t[i + 1].text.c_str());
        } else {
          return *e = "unknown emitter property '" + key + "'", false;
        }
      }
      out->emitters.push_back(em);
      return true;
    }
    if (word == "variation") {
      // Without this check back() below would be called on an empty vector.
      if (out->emitters.empty()) return *e = "a variation needs an emitter before it", false;
      std::vector<SessionCommandDesc> commands;
      for (std::size_t i = 1; i < t.size(); ++i) {
        SessionCommandDesc c;
        if (!Command(t[i].text, &c, e)) return false;
        commands.push_back(c);
      }
      auto& variations = out->emitters.back().variations;
      // The first variation fixes the number of commands. After one with 2 commands, a line with 3
      // is refused; a bare 'variation' line is accepted as one with no commands.
      if (!variations.empty() && variations[0].size() != commands.size())
        return *e = "every variation of an emitter has the first one's number of commands", false;
      // Allows up to 255 of each, so both counts fit in a byte: the 255th variation is still added
      // and the 256th refused.
      if (commands.size() > 255 || variations.size() >= 255) return *e = "too many commands or variations", false;
      variations.push_back(commands);
      return true;
    }
    return *e = "unknown statement '" + word + "'", false;
  };
  if (!ForEachDescriptionLine(text, &line, statement, error)) return false;
  if (!haveBank) {
    *error = "the asset names no 'bank'";
    return false;
  }
  return true;
}

}  // namespace quillmoor::writers
