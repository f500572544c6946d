/*
 * Turns business records and building save data into big-endian bytes, appended one after another,
 * so the order of the calls is the layout. Text descriptions are first parsed into records, which
 * WriteBnm can then write. Parsing stops at the first bad line.
 */
#include "writers/bnm_writer.h"

#include <cstdlib>
#include <cstring>
#include <sstream>

namespace quillmoor::writers {

namespace {

void Put(std::vector<std::uint8_t>& out, std::uint32_t v) {
  // The top byte goes first: 0x12345678 becomes 12 34 56 78.
  for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void PutF(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t bits;
  std::memcpy(&bits, &f, 4);
  Put(out, bits);
}

bool Number(const std::string& word, std::uint64_t& out) {
  if (word.empty()) return false;
  char* end = nullptr;
  // Base 0 takes the base from the prefix. A negative number wraps in the callers' casts: -1
  // becomes FFFFFFFF, and -1 again as a neighborhood.
  const long long v = std::strtoll(word.c_str(), &end, 0);
  if (end == word.c_str() || *end != '\0') return false;
  out = static_cast<std::uint64_t>(v);
  return true;
}

bool Float(const std::string& word, float& out) {
  char* end = nullptr;
  // The output is overwritten even when the word is rejected.
  out = std::strtof(word.c_str(), &end);
  return end != word.c_str() && *end == '\0';
}

bool Guid(const std::string& word, guid128_t& out) {
  // The braced form reads as the stream descriptions read an object's id,
  // so that a record and its building's placement name one id.
  if (!word.empty() && word[0] == '{') {
    // 38 characters are 32 hex digits, four dashes and two braces.
    if (word.size() != 38 || !TULM::Common::guidstr_t::IsGUID(word.c_str())) return false;
    out = guid128_t(TULM::Common::guidstr_t(word.c_str()));
    return true;
  }
  std::uint32_t w[4];
  std::stringstream in(word);
  std::string part;
  for (int i = 0; i < 4; ++i) {
    std::uint64_t v = 0;
    // With fewer than four parts getline finds nothing more and the id is rejected, leaving out
    // untouched.
    if (!std::getline(in, part, ',') || !Number(part, v)) return false;
    w[i] = static_cast<std::uint32_t>(v);
  }
  out = guid128_t(w[0], w[1], w[2], w[3]);
  return true;
}

}  // namespace

std::vector<std::uint8_t> WriteBnm(const std::vector<BnmRecord>& records, std::uint32_t version) {
  return WriteBnm(records, version, static_cast<std::uint32_t>(records.size()));
}

std::vector<std::uint8_t> WriteBnm(const std::vector<BnmRecord>& records, std::uint32_t version, std::uint32_t count) {
  std::vector<std::uint8_t> out;
  Put(out, version);
  Put(out, count);
  // The count affects only the header; all given records are written. At 40 bytes each, two
  // records make 8 + 80 = 88 bytes.
  for (const BnmRecord& r : records) {
    for (std::uint32_t w : r.id.m_data) Put(out, w);
    Put(out, r.family);
    Put(out, r.flags);
    Put(out, static_cast<std::uint32_t>(r.neighborhood));
    Put(out, r.venue);
    PutF(out, r.doorX);
    PutF(out, r.doorZ);
  }
  return out;
}

std::vector<std::uint8_t> WriteBuildingSaveRecord(const BuildingSaveRecord& r) {
  std::vector<std::uint8_t> out;
  Put(out, r.venue);
  Put(out, static_cast<std::uint32_t>(r.businesses.size()));
  for (const BuildingSaveRecord::Business& b : r.businesses) {
    Put(out, b.flags);
    Put(out, b.id);
    out.push_back(b.family);
    // Padding brings the entry to 12 bytes and keeps the following words aligned.
    out.insert(out.end(), 3, 0);
  }
  Put(out, r.timeFlag);
  // Repairs come before reopens, and an empty list still writes its count of 0.
  for (const auto* events : {&r.repairs, &r.reopens}) {
    Put(out, static_cast<std::uint32_t>(events->size()));
    for (const BuildingSaveRecord::Event& e : *events) {
      Put(out, e.id);
      Put(out, e.minutes);
    }
  }
  return out;
}

bool ParseBnmDescription(std::string_view text, std::vector<BnmRecord>& out, std::string& error) {
  std::stringstream lines{std::string(text)};
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    ++number;
    if (const std::size_t hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::stringstream words(line);
    std::string word;
    // Blank and comment-only lines are skipped but already counted, so error messages give the
    // true line number.
    if (!(words >> word)) continue;
    auto fail = [&](const char* what) {
      error = "line " + std::to_string(number) + ": " + what;
      return false;
    };
    if (word != "business") return fail("expected 'business'");
    BnmRecord r;
    if (!(words >> word) || !Guid(word, r.id)) return fail("bad id");
    // Fields may come in any order; a missing one keeps its default and a repeated one takes the
    // last value.
    while (words >> word) {
      std::string value;
      std::uint64_t v = 0;
      // A door has two values, so it must be handled before the single-value read below.
      if (word == "door") {
        std::string z;
        if (!(words >> value >> z) || !Float(value, r.doorX) || !Float(z, r.doorZ)) return fail("bad door");
        continue;
      }
      // The value is checked before the field name, so an unknown field with a non-number reports
      // "bad value".
      if (!(words >> value) || !Number(value, v)) return fail("bad value");
      if (word == "family") {
        r.family = static_cast<std::uint32_t>(v);
      } else if (word == "flags") {
        r.flags = static_cast<std::uint32_t>(v);
      } else if (word == "neighborhood") {
        r.neighborhood = static_cast<std::int32_t>(v);
      } else if (word == "venue") {
        r.venue = static_cast<std::uint32_t>(v);
      } else {
        return fail("unknown field");
      }
    }
    // Records of earlier lines stay in out when a later line fails.
    out.push_back(r);
  }
  return true;
}

}  // namespace quillmoor::writers
