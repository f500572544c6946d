/*
 * Turns the text form of an effect into an FxFileDesc and an FxFileDesc into the big-endian file.
 * ParseFxDescription reads line by line and adds units and connections to the structure chosen by
 * the latest structure line. WriteFxFile then emits a header, the unit counts of all structures,
 * their connection counts, and last the records themselves, structure by structure. The total size
 * is known only at the end and is patched into the header.
 */
#include "writers/fx_writer.h"

#include <charconv>
#include <map>

#include "sound/fx_format.h"

namespace quillmoor::writers {

namespace {

namespace F = snd_fx;

// Takes a wide integer and keeps its low 16 bits, so signed unit fields and the unsigned file id
// share one helper: -2 becomes FF FE.
void Put16(std::vector<std::uint8_t>& out, std::int32_t v) {
  out.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

// Appends one unit record: type, head, the fields its type has, then zeros up to the fixed length
// for that type.
void Unit(std::vector<std::uint8_t>& out, const FxUnitDesc& u) {
  const std::size_t start = out.size();
  out.push_back(u.type);
  out.push_back(u.head);
  switch (u.type) {
    case F::kLowPassRC:
    case F::kBandPassFIR:
      // These two types have a zero 16-bit slot ahead of their fields, which puts a at offset 4 of
      // the record and b at offset 6.
      Put16(out, 0);
      Put16(out, u.a);
      Put16(out, u.b);
      break;
    case F::kLowPassFIR:
    case F::kHighPassFIR:
    case F::kAmplifier: Put16(out, u.a); break;
    case F::kResonator:
      Put16(out, u.a);
      Put16(out, u.b);
      Put16(out, u.c);
      break;
    case F::kEcho:
      Put16(out, u.a);
      Put16(out, u.b);
      Put16(out, 0);
      break;
    default: break;
  }
  // The range check keeps the table index valid. A type beyond the table gets 4 bytes: type, head
  // and two zeros.
  const std::int32_t size = u.type < F::kUnitTypes ? F::kRecordBytes[u.type] : 4;
  out.resize(start + static_cast<std::size_t>(size), 0);
}

// Accepts a word only if all of it is a decimal number that fits. "12x" fails because parsing
// stops before the x, although *v has been set to 12 by then; "+5" fails too.
bool Int(std::string_view s, std::int32_t* v) {
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *v);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

}  // namespace

std::vector<std::uint8_t> WriteFxFile(const FxFileDesc& d) {
  std::vector<std::uint8_t> out;
  Put16(out, d.id);
  out.push_back(d.ver);
  out.push_back(0);
  Put32(out, 0);  // total size, below
  // All six structures are counted, empty ones included, so the two count tables take 48 bytes and
  // the records begin at offset 56.
  for (const FxStructureDesc& s : d.structures) Put32(out, static_cast<std::uint32_t>(s.units.size()));
  for (const FxStructureDesc& s : d.structures) Put32(out, static_cast<std::uint32_t>(s.connections.size()));
  for (const FxStructureDesc& s : d.structures) {
    for (const FxUnitDesc& u : s.units) Unit(out, u);
    for (const FxConnectionDesc& c : s.connections) {
      Put32(out, c.from);
      Put32(out, c.to);
      out.push_back(c.output);
      out.push_back(c.input);
      out.push_back(0);
      out.push_back(0);
    }
  }
  // Covers the header as well; a description without any units or connections gives 56.
  const auto size = static_cast<std::uint32_t>(out.size());
  for (int i = 0; i < 4; ++i) out[static_cast<std::size_t>(F::kTotalSizeOffset + i)] = static_cast<std::uint8_t>(size >> (24 - 8 * i));
  return out;
}

// Stops at the first fault and returns false with a message. *out is reset at the start and filled
// as lines are read, so after a failure it holds whatever came before the bad line.
bool ParseFxDescription(std::string_view text, FxFileDesc* out, std::string* error) {
  // Each word maps to its unit type and the number of fields that must follow it.
  static const std::map<std::string_view, std::pair<std::uint8_t, int>> kinds = {
      {"source", {F::kSource, 0}},       {"lowpassrc", {F::kLowPassRC, 2}}, {"lowpass", {F::kLowPassFIR, 1}},
      {"highpass", {F::kHighPassFIR, 1}}, {"bandpass", {F::kBandPassFIR, 2}}, {"resonator", {F::kResonator, 3}},
      {"amplifier", {F::kAmplifier, 1}}, {"echo", {F::kEcho, 2}},         {"mixer", {F::kMixer, 0}},
      {"splitter", {F::kSplitter, 0}}};
  *out = FxFileDesc{};
  // Null until the first structure line. It points into the fixed array inside *out, so it stays
  // valid while the unit and connection vectors grow.
  FxStructureDesc* current = nullptr;
  int lineNo = 0;
  while (!text.empty()) {
    ++lineNo;
    const std::size_t eol = text.find('\n');
    std::string_view line = text.substr(0, eol);
    // The last line may lack a newline. Without this test npos + 1 would wrap to 0 and the same
    // text would be read again without end.
    text = eol == std::string_view::npos ? std::string_view{} : text.substr(eol + 1);
    std::vector<std::string_view> w;
    for (std::size_t i = 0; i < line.size();) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      std::size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
      // Blanks at the end of a line leave j equal to i, and no empty word is stored; that is why
      // w[0][0] below can be read.
      if (j > i) w.push_back(line.substr(i, j - i));
      i = j;
    }
    if (w.empty() || w[0][0] == '#') continue;
    auto bad = [&](const char* why) {
      *error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    std::int32_t v[4] = {};
    if (w[0] == "id" || w[0] == "ver") {
      if (w.size() != 2 || !Int(w[1], &v[0])) return bad("id and ver take a number");
      if (w[0] == "id") out->id = static_cast<std::uint16_t>(v[0]);
      else out->ver = static_cast<std::uint8_t>(v[0]);
      continue;
    }
    if (w[0] == "structure") {
      if (w.size() != 2 || !Int(w[1], &v[0]) || v[0] < 1 || v[0] > 6) return bad("structure takes a channel count 1-6");
      // Naming the same channel count again goes back to that structure and appends to it.
      current = &out->structures[v[0] - 1];
      continue;
    }
    if (!current) return bad("a unit or connection outside a structure");
    if (w[0] == "connect") {
      if ((w.size() != 3 && w.size() != 5)) return bad("connect FROM TO [OUTPUT INPUT]");
      for (std::size_t i = 1; i < w.size(); ++i)
        if (!Int(w[i], &v[i - 1]) || v[i - 1] < 0) return bad("connect takes numbers");
      // Output and input are 1 unless the five-word form gives them.
      FxConnectionDesc c{static_cast<std::uint32_t>(v[0]), static_cast<std::uint32_t>(v[1]), 1, 1};
      if (w.size() == 5) {
        c.output = static_cast<std::uint8_t>(v[2]);
        c.input = static_cast<std::uint8_t>(v[3]);
      }
      current->connections.push_back(c);
      continue;
    }
    const auto kind = kinds.find(w[0]);
    if (kind == kinds.end()) return bad("unknown unit");
    const int fields = kind->second.second;
    if (w.size() < static_cast<std::size_t>(1 + fields)) return bad("too few fields for the unit");
    for (int i = 0; i < fields; ++i)
      if (!Int(w[1 + static_cast<std::size_t>(i)], &v[i])) return bad("unit fields are numbers");
    // Fields the type doesn't take stay 0, since v is cleared for each line.
    FxUnitDesc u{kind->second.first, 0, static_cast<std::int16_t>(v[0]), static_cast<std::int16_t>(v[1]),
                 static_cast<std::int16_t>(v[2])};
    // The first word after the fields. For "echo 100 250 head 3" i is 3, so w[3] must be "head"
    // and w[4] the number.
    std::size_t i = 1 + static_cast<std::size_t>(fields);
    if (i < w.size()) {
      std::int32_t h1 = 0, h2 = 0;
      if (w[i] != "head" || i + 1 >= w.size() || !Int(w[i + 1], &h1)) return bad("expected head H");
      if (i + 2 < w.size() && (u.type != F::kSplitter || !Int(w[i + 2], &h2) || i + 3 != w.size()))
        return bad("only a splitter has a second head");
      // A splitter packs two channels into one byte: "head 1 2" gives 0x21. With only one number
      // the high nibble is 0.
      u.head = static_cast<std::uint8_t>(u.type == F::kSplitter ? (h1 & 15) | ((h2 & 15) << 4) : h1);
    }
    current->units.push_back(u);
  }
  return true;
}

}  // namespace quillmoor::writers
