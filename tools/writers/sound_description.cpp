/*
 * Turns a text description into a sound bank whose samples are synthesized from statements such as
 * tones, noise and tunes. The parser keeps one open timbre: material statements append to a shared
 * mono buffer, and property statements set the timbre's fields directly. The next patch or timbre
 * line, or the end of the text, closes it, and only then are its channels built from the buffer.
 * The sample rate therefore has to be known before any material, which is why it is an option of
 * the timbre line.
 */
#include "writers/sound_description.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "writers/description_words.h"

namespace quillmoor::writers {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Full scale is 32767 both ways, so -1.0 gives -32767 and 0.5 gives 16384; louder input is clipped
// and does not wrap round.
std::int16_t Sample(double x) {
  const double v = std::round(x * 32767.0);
  return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// Frequency of a note name such as A4, C#5 or Bb3; 0 for a rest "R".
bool NoteFrequency(const std::string& name, double* hz) {
  if (name == "R") {
    *hz = 0;
    // A frequency of 0 makes the sine in tune 0 throughout, so a rest is silence as long as a
    // note.
    return true;
  }
  // Semitones above the C of the same octave, since octave numbers change at C and not at A.
  static const int kSemitone[7] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
  if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') return false;
  int semitone = kSemitone[name[0] - 'A'];
  std::size_t i = 1;
  if (name[i] == '#') semitone += 1, ++i;
  else if (name[i] == 'b') semitone -= 1, ++i;
  // Exactly one octave digit must end the name, so "A#" and "C10" are refused.
  if (i >= name.size() || name[i] < '0' || name[i] > '9' || i + 1 != name.size()) return false;
  const int octave = name[i] - '0';
  // A4 gives 12 * 5 + 9 = 69, hence 440 Hz. An accidental may cross the octave: Cb4 gives 59, the
  // same as B3.
  const int midi = 12 * (octave + 1) + semitone;
  *hz = 440.0 * std::pow(2.0, (midi - 69) / 12.0);
  return true;
}

bool Number(const DescriptionToken& t, double* out) {
  char* end = nullptr;
  *out = std::strtod(t.text.c_str(), &end);
  // The whole word must be a number. Empty text needs its own test because strtod then stops at
  // the terminator, as it does after a full match.
  return end && *end == '\0' && !t.text.empty() && std::isfinite(*out);
}

bool Int(const DescriptionToken& t, std::int32_t* out) {
  char* end = nullptr;
  // Base 0 takes the C prefixes: 0x10 is 16 and 010 is 8.
  const long v = std::strtol(t.text.c_str(), &end, 0);
  if (!end || *end != '\0' || t.text.empty()) return false;
  *out = static_cast<std::int32_t>(v);
  return true;
}

}  // namespace

bool ParseSoundBankDescription(std::string_view text, SoundBankDescription* out, std::string* error) {
  *out = SoundBankDescription{};
  // Points into the timbre vector of the last patch, so it must be cleared before that vector
  // grows; finish does this.
  SoundTimbreDesc* timbre = nullptr;
  std::vector<std::int16_t> material;
  int channels = 1;
  // Closes the open timbre, if there is one: builds its channels, settles its loop and empties the
  // buffer for the next.
  auto finish = [&]() {
    if (!timbre) return;
    timbre->channels.assign(1, material);
    for (int c = 1; c < channels; ++c) {
      // Every further channel is the same material 24 frames later than the one before, with zeros
      // in front, so channel 2 starts 48 frames late.
      const std::size_t lag = 24 * static_cast<std::size_t>(c);
      std::vector<std::int16_t> later(material.size(), 0);
      for (std::size_t i = lag; i < material.size(); ++i) later[i] = material[i - lag];
      timbre->channels.push_back(std::move(later));
    }
    // The length is known only now, as material may follow the loop line: 16000 samples loop from
    // 0 to 15999. Without material the end becomes -1, which means no loop.
    if (timbre->loopEnd == -2) {  // loop all
      timbre->loopStart = 0;
      timbre->loopEnd = static_cast<std::int32_t>(material.size()) - 1;
    }
    material.clear();
    timbre = nullptr;
  };
  int line = 0;
  const bool ok = ForEachDescriptionLine(
      text, &line,
      [&](const std::vector<DescriptionToken>& w, std::string* message) -> bool {
        const std::string& k = w[0].text;
        const std::size_t n = w.size();
        auto bad = [&](const char* what) {
          *message = std::string(what);
          return false;
        };
        if (k == "patch") {
          finish();
          if (n != 2) return bad("patch takes a name");
          out->bank.patches.emplace_back();
          // Names are kept in step with bank.patches, so both use the same index.
          out->patchNames.push_back(w[1].text);
          return true;
        }
        if (k == "timbre") {
          // Has to come before emplace_back, which can move the timbre that the pointer refers to.
          finish();
          if (out->bank.patches.empty()) return bad("timbre before any patch");
          if (n < 2 || (w[1].text != "pcm16" && w[1].text != "adpcm" && w[1].text != "kzxa"))
            return bad("timbre takes pcm16, adpcm or kzxa");
          out->bank.patches.back().timbres.emplace_back();
          timbre = &out->bank.patches.back().timbres.back();
          timbre->format = w[1].text == "adpcm"  ? SoundTimbreDesc::Format::DspAdpcm
                           : w[1].text == "kzxa" ? SoundTimbreDesc::Format::Kzxa
                                                 : SoundTimbreDesc::Format::Pcm16;
          // KZXA plays on main-processor voices only.
          if (timbre->format == SoundTimbreDesc::Format::Kzxa) timbre->rendermode = 0x0004;
          // Set back so that a channel count from the previous timbre does not carry over.
          channels = 1;
          for (std::size_t i = 2; i + 1 < n; i += 2) {
            std::int32_t v = 0;
            if (!Int(w[i + 1], &v)) return bad("timbre options take numbers");
            if (w[i].text == "channels" && v >= 1 && v <= 6) channels = v;
            else if (w[i].text == "rate" && v > 0 && v <= 65535) timbre->samplerate = v;
            else return bad("timbre options are channels 1-6 and rate HZ");
          }
          return true;
        }
        // Everything below writes through the timbre pointer, so this test must stay ahead of it.
        if (!timbre) return bad("material or property outside a timbre");
        const double rate = timbre->samplerate;
        double a = 0, b = 0, c = 0, d = 0;
        // Frequency, seconds and level: "tone 440 0.5 0.8" at 32000 Hz adds 16000 samples. With a
        // wrong operand count a material statement matches no branch and ends as an unknown
        // statement.
        if (k == "tone" && n == 4 && Number(w[1], &a) && Number(w[2], &b) && Number(w[3], &c)) {
          const auto count = static_cast<std::size_t>(b * rate);
          for (std::size_t i = 0; i < count; ++i) material.push_back(Sample(c * std::sin(2 * kPi * a * i / rate)));
          return true;
        }
        if (k == "chirp" && n == 5 && Number(w[1], &a) && Number(w[2], &b) && Number(w[3], &c) && Number(w[4], &d)) {
          const auto count = static_cast<std::size_t>(c * rate);
          // The phase is summed sample by sample because the frequency changes; computing it as
          // frequency times time would sweep at the wrong speed.
          double phase = 0;
          for (std::size_t i = 0; i < count; ++i) {
            const double f = a + (b - a) * static_cast<double>(i) / static_cast<double>(count ? count : 1);
            material.push_back(Sample(d * std::sin(phase)));
            phase += 2 * kPi * f / rate;
          }
          return true;
        }
        if (k == "noise" && n == 4 && Number(w[1], &a) && Number(w[2], &b) && Number(w[3], &c)) {
          // The seed fixes the whole sequence, so a description gives the same noise each time;
          // unsigned overflow is part of the generator.
          std::uint32_t state = static_cast<std::uint32_t>(c) * 2654435761u + 1u;
          const auto count = static_cast<std::size_t>(a * rate);
          for (std::size_t i = 0; i < count; ++i) {
            state = state * 1664525u + 1013904223u;
            // The upper 24 bits are used, as the low bits of such a generator repeat quickly.
            // Dividing by 2^23 and taking off 1 gives -1 up to just below 1.
            material.push_back(Sample(b * (static_cast<double>(state >> 8) / 8388608.0 - 1.0)));
          }
          return true;
        }
        if (k == "clicks" && n == 4 && Number(w[1], &a) && Number(w[2], &b) && Number(w[3], &c) && a >= 1) {
          const auto count = static_cast<std::size_t>(b * rate);
          // Distance between click starts: 4 clicks in 32000 samples are 8000 apart. It is 0 when
          // there are fewer samples than clicks, which the next test catches before the modulo.
          const auto every = static_cast<std::size_t>(count / static_cast<std::size_t>(a));
          for (std::size_t i = 0; i < count; ++i) {
            const std::size_t into = every ? i % every : i;
            // A click is 32 samples of alternating sign that fall in a straight line from the full
            // level; the rest of the interval is silent.
            material.push_back(Sample(into < 32 ? c * (1.0 - into / 32.0) * (into % 2 ? -1 : 1) : 0.0));
          }
          return true;
        }
        if (k == "tune" && n >= 4 && Number(w[1], &a) && Number(w[2], &b)) {
          for (std::size_t i = 3; i < n; ++i) {
            double hz = 0;
            if (!NoteFrequency(w[i].text, &hz)) return bad("tune notes are names such as C4, F#5 or R");
            const auto count = static_cast<std::size_t>(a * rate);
            for (std::size_t s = 0; s < count; ++s) {
              // Each note rises and falls over 5 ms, 160 samples at 32000 Hz, so sample 80 is at
              // half level. Without the ramp the joins between notes would click.
              const double fade = std::min(1.0, std::min(s, count - s) / (0.005 * rate));
              material.push_back(Sample(b * fade * std::sin(2 * kPi * hz * s / rate)));
            }
          }
          return true;
        }
        if (k == "silence" && n == 2 && Number(w[1], &a)) {
          material.insert(material.end(), static_cast<std::size_t>(a * rate), 0);
          return true;
        }
        if (k == "loop") {
          if (n == 2 && w[1].text == "all") {
            // Only a marker; finish replaces it once the material is complete.
            timbre->loopEnd = -2;
            return true;
          }
          if (n == 3 && Int(w[1], &timbre->loopStart) && Int(w[2], &timbre->loopEnd)) return true;
          return bad("loop takes START END or all");
        }
        if (k == "envelope") {
          for (std::size_t i = 1; i < n; ++i) {
            // Each word is one segment and is appended, so several envelope lines add up.
            const std::size_t colon = w[i].text.find(':');
            if (colon == std::string::npos) return bad("envelope segments are TICKS:LEVEL");
            SoundEnvelopeSegment s;
            s.duration = std::atoi(w[i].text.substr(0, colon).c_str());
            s.targetvol = std::atoi(w[i].text.substr(colon + 1).c_str());
            timbre->envelope.push_back(s);
          }
          return true;
        }
        if (k == "vollfo" || k == "pitchlfo") {
          std::int32_t depth = 0, entries = 0;
          if (n != 3 || !Int(w[1], &depth) || !Int(w[2], &entries) || entries < 1 || entries > 128)
            return bad("LFOs take DEPTH ENTRIES (1 to 128)");
          std::vector<std::int8_t> table;
          for (int i = 0; i < entries; ++i) {
            const double s = std::sin(2 * kPi * i / entries);
            // The volume depth is worked into the table: depth 40 starts at 107 and moves between
            // 87 and 127. The pitch table always swings from 1 to 127 around 64, and its depth is
            // stored separately.
            table.push_back(static_cast<std::int8_t>(k == "vollfo" ? std::lround(127 - depth * (0.5 - 0.5 * s))
                                                                   : std::lround(64 + 63 * s)));
          }
          if (k == "vollfo") timbre->volLfo = table;
          else {
            timbre->pitchLfo = table;
            timbre->pitchLfoDepth = depth;
          }
          return true;
        }
        if (k == "userdata") {
          std::vector<std::uint8_t> bytes;
          for (std::size_t i = 1; i < n; ++i) {
            std::int32_t v = 0;
            if (!Int(w[i], &v) || v < 0 || v > 255) return bad("userdata takes bytes");
            bytes.push_back(static_cast<std::uint8_t>(v));
          }
          // Each userdata line becomes an entry of its own, which the writer puts in a separate
          // tag.
          timbre->userData.push_back(bytes);
          return true;
        }
        // Links a property word to the timbre fields it sets; second is null for properties with
        // one value.
        struct Field {
          const char* name;
          std::int32_t SoundTimbreDesc::*first;
          std::int32_t SoundTimbreDesc::*second;
        };
        static const Field fields[] = {
            {"priority", &SoundTimbreDesc::priority, nullptr},   {"vol", &SoundTimbreDesc::vol, nullptr},
            {"pan", &SoundTimbreDesc::pan, nullptr},             {"detune", &SoundTimbreDesc::detune, nullptr},
            {"randdetune", &SoundTimbreDesc::randdetune, nullptr}, {"randvol", &SoundTimbreDesc::randvol, nullptr},
            {"randpan", &SoundTimbreDesc::randpan, nullptr},
            {"masterranddetune", &SoundTimbreDesc::masterranddetune, nullptr},
            {"keys", &SoundTimbreDesc::keymin, &SoundTimbreDesc::keymax},
            {"velocities", &SoundTimbreDesc::velmin, &SoundTimbreDesc::velmax},
            {"basekey", &SoundTimbreDesc::basekey, nullptr},     {"bendrange", &SoundTimbreDesc::bendrange, nullptr},
            {"render", &SoundTimbreDesc::rendermode, nullptr},   {"release", &SoundTimbreDesc::releaseEnvelope, nullptr},
            {"stretch", &SoundTimbreDesc::stretchWindow, nullptr},
        };
        for (const Field& f : fields) {
          if (k != f.name) continue;
          // The word count must fit the property: "keys 36 60" needs three words, "vol 100" two.
          if (n != (f.second ? 3u : 2u) || !Int(w[1], &(timbre->*f.first)) || (f.second && !Int(w[2], &(timbre->*f.second))))
            return bad("the property takes whole numbers");
          return true;
        }
        *message = "unknown statement \"" + k + "\"";
        return false;
      },
      error);
  // No later statement closes the last timbre, so without this call it would have no samples.
  finish();
  // Tested only after a successful parse, so that the message of a failed line is not replaced.
  if (ok && out->bank.patches.empty()) {
    *error = "the description has no patch";
    return false;
  }
  return ok;
}

}  // namespace quillmoor::writers
