/*
 * Turns the text description of a sound stream into the bytes of a stream file. BuildSoundStream
 * reads it line by line: a line either changes a setting or appends 16-bit mono samples to one
 * shared material buffer. Material is made at the sample rate in force when its line is read, so a
 * rate line has to come before the material it governs. Codec and form take effect only after the
 * last line, when the material is encoded and passed to WriteSoundStream. For the two compressed
 * codecs, a refusal there leads to another try with smaller packets.
 */
#include "writers/sound_stream_description.h"

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "writers/animation_description.h"
#include "writers/character_control_writer.h"
#include "writers/kzlayer3_writer.h"
#include "writers/sound_stream_writer.h"
#include "writers/string_table_writer.h"
#include "writers/vorne_encoder.h"
#include "writers/wav_file.h"

namespace quillmoor::writers {

namespace {

// Fifteen significant digits, ample for samples that end up rounded to 16 bits.
constexpr double kPi = 3.14159265358979;

// Splits on blanks outside quotes. Quotes are dropped and only switch the mode, so `speech "it is
// #1"` gives two words, with the blanks and the # kept in the second. An unclosed quote runs to
// the end of the line, and `""` alone yields no word.
std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> out;
  std::string word;
  bool quoted = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    // A # also ends a word it touches: `rate 8000#low` still gives rate and 8000, since the
    // pending word is pushed after the loop.
    if (!quoted && c == '#') break;
    // The carriage return counts as a blank so that text with CRLF line ends parses alike; getline
    // strips only the line feed.
    if (!quoted && (c == ' ' || c == '\t' || c == '\r')) {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// Accepts w only when strtod consumes it to its end, so "12x" fails, and so do "inf" and "nan",
// which strtod itself would take.
bool Number(const std::string& w, double* v) {
  char* end = nullptr;
  *v = std::strtod(w.c_str(), &end);
  return end && *end == 0 && std::isfinite(*v);
}

// Appends a pulse train at f0 that is filtered by two resonances in series, at 600 Hz and 1400 Hz.
// The filter state starts at zero on each call, so two buzz lines in a row do not ring into each
// other.
void Buzz(std::vector<std::int16_t>& out, double f0, double seconds, double amp, int rate) {
  const std::size_t n = static_cast<std::size_t>(seconds * rate);
  double phase = 0.0, a1 = 0, a2 = 0, b1 = 0, b2 = 0;
  // A two-pole resonator: f sets the angle of the poles and bw their radius r. r stays below 1 for
  // a positive bandwidth, so the ringing dies away; 80 Hz at a rate of 22050 gives r of about
  // 0.989. y1 and y2 are the last two outputs, and each resonance needs its own pair.
  auto resonance = [&](double in, double f, double bw, double& y1, double& y2) {
    const double r = std::exp(-kPi * bw / rate);
    const double y = in + 2 * r * std::cos(2 * kPi * f / rate) * y1 - r * r * y2;
    y2 = y1;
    y1 = y;
    return y;
  };
  for (std::size_t i = 0; i < n; ++i) {
    phase += f0 / rate;
    double x = 0.0;
    // Subtracting 1 instead of resetting to 0 keeps the fraction, so the average pitch is right
    // even when the period is not a whole number of samples. At 120 Hz and 22050 the period is
    // 183.75 samples, and the first pulse falls at i = 183.
    if (phase >= 1.0) {
      phase -= 1.0;
      x = 1.0;
    }
    const double y = resonance(resonance(x, 600.0, 80.0, a1, a2), 1400.0, 120.0, b1, b2);
    // The clamp comes before the cast because a double outside the 16-bit range has no defined
    // conversion.
    out.push_back(static_cast<std::int16_t>(std::fmax(-32767.0, std::fmin(32767.0, y * amp * 400.0))));
  }
}

// Speaks `text` with espeak-ng into the material at `rate` (linear
// resampling); false when the synthesiser is not there or fails.
bool Speech(const std::string& text, int rate, std::vector<std::int16_t>* out) {
  std::error_code ec;
  const std::filesystem::path dir = std::filesystem::temp_directory_path(ec);
  if (ec) return false;
  // The process id, the hash of the text and the address of the output vector go into the name, so
  // that builds running side by side do not write to the same file.
  const std::filesystem::path wavPath =
      dir / ("quillmoor_speech_" + std::to_string(::getpid()) + "_" +
             std::to_string(std::hash<std::string>{}(text)) + "_" +
             std::to_string(reinterpret_cast<std::uintptr_t>(out)) + ".wav");
  // Single quotes stop the shell from expanding anything in the text. A quote within it closes the
  // string, adds an escaped quote and opens the string again: it's becomes 'it'\''s'.
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  quoted += "'";
  const std::string command = "espeak-ng -w '" + wavPath.string() + "' " + quoted + " >/dev/null 2>&1";
  if (std::system(command.c_str()) != 0) return false;
  std::ifstream f(wavPath, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  f.close();
  // The error_code overload does not throw, so a temporary file that cannot be deleted does not
  // stop the build.
  std::filesystem::remove(wavPath, ec);
  WavData wav;
  std::string why;
  // Nothing has been appended to out before this last failure exit, so the caller can put a buzz
  // in place of the speech without leaving half a phrase before it.
  if (!ParseWav(bytes, &wav, &why) || wav.channels[0].empty()) return false;
  const std::vector<std::int16_t>& src = wav.channels[0];
  // Source samples per output sample: a 44100 Hz WAV at a stream rate of 22050 gives 2, so every
  // second sample is taken.
  const double step = static_cast<double>(wav.samplerate) / rate;
  // Stops while at + 1 is still inside the source, because src[i + 1] is read for the
  // interpolation.
  for (double at = 0.0; at + 1.0 < static_cast<double>(src.size()); at += step) {
    const std::size_t i = static_cast<std::size_t>(at);
    const double frac = at - static_cast<double>(i);
    out->push_back(static_cast<std::int16_t>(std::lround(src[i] * (1.0 - frac) + src[i + 1] * frac)));
  }
  return true;
}

}  // namespace

bool BuildSoundStream(std::string_view text, const std::string& baseDir, std::vector<std::uint8_t>* out,
                      std::string* error) {
  std::string codec;
  SoundStreamDesc desc;
  desc.header.form = SoundStreamHeader::Form::Generic;
  desc.header.samplerate = 22050;
  int kbps = 96, mode = 0;
  bool patches = false;
  std::vector<std::int16_t> material;
  std::istringstream in{std::string(text)};
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& message) {
    *error = "line " + std::to_string(number) + ": " + message;
    return false;
  };
  while (std::getline(in, line)) {
    ++number;
    const auto w = Words(line);
    if (w.empty()) continue;
    std::vector<double> v;
    for (std::size_t i = 1; i < w.size(); ++i) {
      double x = 0;
      // A word that is not a number becomes NAN, which keeps v[i] in step with w[i + 1]. Every
      // range test below is false for NAN, so `rate fast` is refused without a check of its own.
      v.push_back(Number(w[i], &x) ? x : NAN);
    }
    // True for exactly n arguments. It has to stand before any v[n - 1] in a condition, since it
    // is what guarantees that the element exists.
    auto need = [&](std::size_t n) { return w.size() == n + 1; };
    const std::string& k = w[0];
    if (k == "codec" && need(1) && (w[1] == "pcm16" || w[1] == "vorne" || w[1] == "kzlayer3")) {
      codec = w[1];
    } else if (k == "form" && need(1) && (w[1] == "generic" || w[1] == "native")) {
      desc.header.form = w[1] == "native" ? SoundStreamHeader::Form::Native : SoundStreamHeader::Form::Generic;
    } else if (k == "rate" && need(1) && v[0] >= 1 && v[0] <= 65535) {
      // Fractions are cut off here. The upper limit of 65535 matches the two bytes the header has
      // for the rate.
      desc.header.samplerate = static_cast<int>(v[0]);
    } else if (k == "channels" && need(1) && v[0] >= 1 && v[0] <= 2) {
      desc.header.channels = static_cast<int>(v[0]);
    } else if (k == "revision" && need(1) && v[0] >= 0 && v[0] <= 127) {
      desc.header.platformver = static_cast<int>(v[0]);
    } else if (k == "kbps" && need(1) && v[0] >= 8 && v[0] <= 320) {
      kbps = static_cast<int>(v[0]);
    } else if (k == "mode" && need(1) && (v[0] == 0 || v[0] == 1)) {
      mode = static_cast<int>(v[0]);
    } else if (k == "patches" && need(0)) {
      patches = true;
    } else if (k == "chunk" && need(1) && v[0] >= 256 && v[0] <= 32768) {
      desc.maxChunkBytes = static_cast<std::uint32_t>(v[0]);
    } else if (k == "userdata" && w.size() == 3 && w[1] == "bank") {
      // A voice line's lip sync: the motion bank of an animation description.
      const std::filesystem::path path = std::filesystem::path(baseDir) / w[2];
      std::ifstream f(path, std::ios::binary);
      if (!f) return fail("cannot read " + path.string());
      const std::string bankText((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      AnimationDescription anim;
      std::string why;
      if (!ParseAnimationDescription(bankText, &anim, &why)) return fail(path.string() + ": " + why);
      // Each userdata line adds a block of its own, and the blocks keep the order of the lines.
      desc.header.userData.push_back(WriteMotionBank(anim.bank));
    } else if (k == "userdata" && w.size() == 3 && w[1] == "subtitles") {
      // A cinematic's subtitles: the text overlay of the description FILE,
      // marked as a subtitle block.
      const std::filesystem::path path = std::filesystem::path(baseDir) / w[2];
      std::ifstream f(path, std::ios::binary);
      if (!f) return fail("cannot read " + path.string());
      const std::string overlayText((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      std::vector<TextOverlayEntry> titles, subtitles;
      std::string why;
      if (!ParseTextOverlayDescription(overlayText, &titles, &subtitles, &why)) return fail(path.string() + ": " + why);
      desc.header.userData.push_back(
          BuildTextOverlay(titles, subtitles, TULM::Locale::Format::kSubtitleBlockChunkID));
    } else if (k == "userdata" && w.size() > 1) {
      std::vector<std::uint8_t> bytes;
      for (double x : v) {
        // Written as a negated range so that NAN, from a word that is no number, is refused too.
        if (!(x >= 0 && x <= 255)) return fail("user data bytes are 0 to 255");
        bytes.push_back(static_cast<std::uint8_t>(x));
      }
      desc.header.userData.push_back(bytes);
    } else if (k == "wav" && need(1)) {
      const std::filesystem::path path = std::filesystem::path(baseDir) / w[1];
      std::ifstream f(path, std::ios::binary);
      if (!f) return fail("cannot read " + path.string());
      const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      WavData wav;
      std::string why;
      if (!ParseWav(bytes, &wav, &why)) return fail(path.string() + ": " + why);
      // A WAV is not resampled, unlike speech, so its rate must equal the stream's.
      if (wav.samplerate != desc.header.samplerate)
        return fail(path.string() + " is at " + std::to_string(wav.samplerate) + " Hz, the stream at " +
                    std::to_string(desc.header.samplerate));
      // Only the first channel is used; the material is mono and is copied to every channel later.
      material.insert(material.end(), wav.channels[0].begin(), wav.channels[0].end());
    } else if (k == "tone" && need(3) && v[0] > 0 && v[1] > 0 && v[1] <= 600 && v[2] >= 0 && v[2] <= 1) {
      // The length is cut to whole samples: 0.5 s at 22050 gives 11025.
      const std::size_t n = static_cast<std::size_t>(v[1] * desc.header.samplerate);
      for (std::size_t i = 0; i < n; ++i)
        material.push_back(static_cast<std::int16_t>(std::lround(v[2] * 32767.0 * std::sin(2 * kPi * v[0] * static_cast<double>(i) / desc.header.samplerate))));
    } else if (k == "buzz" && need(3) && v[0] > 20 && v[1] > 0 && v[1] <= 600 && v[2] >= 0 && v[2] <= 1) {
      Buzz(material, v[0], v[1], v[2], desc.header.samplerate);
    } else if (k == "speech" && need(1)) {
      if (!Speech(w[1], desc.header.samplerate, &material)) Buzz(material, 120.0, 1.5, 0.6, desc.header.samplerate);
    } else if (k == "silence" && need(1) && v[0] >= 0 && v[0] <= 600) {
      material.resize(material.size() + static_cast<std::size_t>(v[0] * desc.header.samplerate), 0);
    } else {
      // Also reached by a known keyword with a wrong count or a value out of range, such as
      // `channels 3`.
      return fail("cannot read \"" + line + "\"");
    }
  }
  number = 0;
  if (codec.empty()) return fail("no codec line");
  if (material.empty()) return fail("the stream has no material");
  std::vector<std::vector<std::int16_t>> channels(static_cast<std::size_t>(desc.header.channels), material);
  if (desc.header.form == SoundStreamHeader::Form::Native) desc.header.rendermode = 0x0004;
  if (codec == "pcm16") {
    desc.header.samplerep = 7;
    desc.packets = Pcm16StreamPackets(channels, Pcm16FramesPerChunk(desc.header.channels, desc.maxChunkBytes));
    return WriteSoundStream(desc, out, error);
  }
  if (codec == "vorne") {
    if (desc.header.channels != 1) return fail("VORNE streams are mono");
    desc.header.samplerep = 4;
    // The generic form counts as revision 3, and the native form without a revision as 2. Codec
    // version 1 needs more than 2, so generic streams get it and native ones only on request.
    const int revision = desc.header.form == SoundStreamHeader::Form::Generic ? 3
                         : desc.header.platformver >= 0                       ? desc.header.platformver
                                                                              : 2;
    VorneEncodeOptions o;
    o.mode = mode;
    o.codecVersion = revision > 2 ? 1 : 0;
    // With codec version 0 the patches line has no effect.
    o.pcmPatches = patches && o.codecVersion == 1;
    // The most frames a packet that still fits a chunk.
    for (std::uint32_t frames : {8u, 4u, 2u, 1u}) {
      // The segment size is an encoder option, so each try encodes the material anew.
      // WriteSoundStream clears out before it writes, so nothing of a failed try remains; if even
      // 1 frame does not fit, its last error stands.
      o.framesPerSegment = frames;
      desc.packets = VorneStreamPackets(EncodeVorne(material, o));
      if (WriteSoundStream(desc, out, error)) return true;
    }
    return false;
  }
  desc.header.samplerep = 23;
  KzLayer3Encoded e;
  if (!EncodeKzLayer3(channels, desc.header.samplerate, kbps, &e, error)) return false;
  // Here the encoding is done once and only the number of records per packet shrinks.
  for (std::size_t records : {8u, 4u, 2u}) {
    desc.packets = KzLayer3StreamPackets(e, records);
    if (WriteSoundStream(desc, out, error)) return true;
  }
  return false;
}

}  // namespace quillmoor::writers
