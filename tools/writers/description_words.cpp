/*
 * Cuts description text into lines and the lines into words, and reads single words as numbers or
 * ids. ForEachDescriptionLine passes each line through TokenizeDescriptionLine and hands the words
 * to the caller's function, which can read them with the Parse functions. The first failure ends
 * the walk. The Parse functions write *out only on success.
 */
#include "writers/description_words.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace quillmoor::writers {

bool TokenizeDescriptionLine(std::string_view line, std::vector<DescriptionToken>* out, std::string* error) {
  out->clear();
  std::size_t i = 0;
  while (i < line.size()) {
    const char c = line[i];
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // Between words '#' drops the rest of the line; within quotes it is ordinary text, since the
    // quoted branch below reads on to the closing quote.
    if (c == '#') break;
    DescriptionToken t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        const char q = line[i++];
        if (q == '"') {
          closed = true;
          break;
        }
        // \" and \\ are escapes; any other backslash is kept, so that the
        // game's '\' paths read as written.
        if (q == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\')) {
          t.text += line[i++];
          continue;
        }
        t.text += q;
      }
      if (!closed) {
        *error = "quoted text is not closed";
        return false;
      }
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '#') {
        if (line[i] == '"') {
          *error = "a quote inside a word";
          return false;
        }
        t.text += line[i++];
      }
    }
    out->push_back(std::move(t));
  }
  return true;
}

bool ForEachDescriptionLine(std::string_view text, int* line,
                            const std::function<bool(const std::vector<DescriptionToken>&, std::string*)>& statement,
                            std::string* error) {
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    // Blank and comment-only lines are counted too, so that the number in a message matches the
    // text.
    ++*line;
    std::vector<DescriptionToken> tokens;
    std::string message;
    if (!TokenizeDescriptionLine(text.substr(start, end - start), &tokens, &message) ||
        (!tokens.empty() && !statement(tokens, &message))) {
      *error = "line " + std::to_string(*line) + ": " + message;
      return false;
    }
    start = end + 1;
  }
  return true;
}

bool ParseDescriptionU32(const std::string& text, std::uint32_t* out) {
  // strtoull would take a sign and wrap a negative value, so signs are refused first.
  if (text.empty() || text[0] == '-' || text[0] == '+') return false;
  errno = 0;
  char* end = nullptr;
  // The base is chosen here because strtoull's own choice, base 0, would read 010 as octal 8
  // instead of 10.
  const int base = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') ? 16 : 10;
  const unsigned long long v = std::strtoull(text.c_str(), &end, base);
  if (errno != 0 || end != text.c_str() + text.size() || v > 0xFFFFFFFFull) return false;
  *out = static_cast<std::uint32_t>(v);
  return true;
}

bool ParseDescriptionFloat(const std::string& text, float* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const float v = std::strtof(text.c_str(), &end);
  // strtof also reads inf and nan; the finite test refuses them.
  if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite(v)) return false;
  *out = v;
  return true;
}

bool ParseDescriptionGuid(const std::string& text, TULM::Common::guid128_t* out) {
  // 32 digits, 4 dashes and 2 braces make 38 characters.
  if (text.size() != 38 || !TULM::Common::guidstr_t::IsGUID(text.c_str())) return false;
  *out = TULM::Common::guid128_t(TULM::Common::guidstr_t(text.c_str()));
  return true;
}

}  // namespace quillmoor::writers
