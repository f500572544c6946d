/*
 * Turns the line-based text of gesture definitions into a GestureFileDesc. Each line arrives as
 * tokens at one stateful parser, whose open block decides how the line is read: top level,
 * machine, sequence or nested dual transition. Primitive lines are driven by the writer's layout
 * table, so keys, value kinds and field order come from there and not from code here. Parsed
 * records are appended straight into the caller's description, so a failed parse leaves it partly
 * filled. After the last line a final check refuses any block still open.
 */
#include "writers/gesture_description.h"

#include <cstring>

#include "gesture/gesture.h"
#include "writers/description_words.h"

namespace quillmoor::writers {
namespace {

namespace DF = KZ::Tarvo::DefinitionFile;
using K = GestureFieldKind;
using Tokens = std::vector<DescriptionToken>;

// Splits off the sign and parses the rest as unsigned, so hexadecimal works for negatives too:
// "-0x10" gives magnitude 16 and stores -16. The two limits differ by one because the lowest i32
// has no positive twin: 0x80000000 passes with a minus and is refused without it. The negation
// runs in 64 bits so that this magnitude does not overflow.
bool ParseI32(const std::string& text, std::int32_t* out) {
  if (!text.empty() && text[0] == '-') {
    std::uint32_t magnitude = 0;
    if (!ParseDescriptionU32(text.substr(1), &magnitude) || magnitude > 0x80000000u) return false;
    *out = static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
    return true;
  }
  std::uint32_t value = 0;
  if (!ParseDescriptionU32(text, &value) || value > 0x7FFFFFFFu) return false;
  *out = static_cast<std::int32_t>(value);
  return true;
}

// Copies the representation and converts nothing, so 1.0f gives 0x3F800000.
std::uint32_t FloatBits(float f) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Reads the value of one field from the words at *at; false with a message.
bool ParseField(const GestureFieldLayout& field, const Tokens& words, std::size_t* at, GestureFieldBits* bits,
                std::string* error) {
  const std::size_t needed = field.kind == K::Vec3 ? 3 : 1;
  // Checked before any word is read, so a key at the end of a line fails here instead of indexing
  // past the tokens. A failure leaves *at where it was; only success moves it past the value.
  if (*at + needed > words.size()) {
    *error = std::string("\"") + field.key + "\" needs " + (needed == 3 ? "three numbers" : "a value");
    return false;
  }
  const std::string& word = words[*at].text;
  bool ok = true;
  switch (field.kind) {
    case K::Device:
    case K::I32: {
      std::int32_t v = 0;
      // A device is stored as an i16, hence the narrower range; a plain I32 takes all that
      // ParseI32 accepts.
      ok = ParseI32(word, &v) && (field.kind == K::I32 || (v >= -32768 && v <= 32767));
      (*bits)[0] = static_cast<std::uint32_t>(v);
      break;
    }
    case K::Bool: {
      std::uint32_t v = 0;
      if (word == "yes" || word == "true") {
        v = 1;
      } else if (word == "no" || word == "false") {
        v = 0;
      } else {
        // A number from 0 to 255 is kept as given and not reduced to 0 or 1, so a description can
        // state a byte such as 2.
        ok = ParseDescriptionU32(word, &v) && v <= 0xFF;
      }
      (*bits)[0] = v;
      break;
    }
    case K::U32:
      ok = ParseDescriptionU32(word, &(*bits)[0]);
      break;
    case K::F32:
    case K::Vec3:
      for (std::size_t i = 0; i < needed && ok; ++i) {
        float f = 0.0f;
        ok = ParseDescriptionFloat(words[*at + i].text, &f);
        (*bits)[i] = FloatBits(f);
      }
      break;
  }
  if (!ok) {
    *error = std::string("bad value for \"") + field.key + "\": " + word;
    return false;
  }
  *at += needed;
  return true;
}

bool ParsePrimitive(const GesturePrimitiveLayout& layout, const Tokens& words, GestureTransitionDesc* out,
                    std::string* error) {
  out->type = layout.type;
  out->fields.clear();
  // Every field starts from its default, in layout order, so fields[i] belongs to layout.fields[i]
  // and keys may come in any order or be left out. A key given twice keeps its last value.
  for (const GestureFieldLayout& field : layout.fields) out->fields.push_back(GestureFieldDefault(field));
  std::size_t at = 1;
  while (at < words.size()) {
    const std::string& key = words[at].text;
    std::size_t index = 0;
    while (index < layout.fields.size() && key != layout.fields[index].key) ++index;
    // A quoted word is refused even if it spells a key.
    if (index == layout.fields.size() || words[at].quoted) {
      *error = "unknown key \"" + key + "\" for " + layout.word;
      return false;
    }
    ++at;
    if (!ParseField(layout.fields[index], words, &at, &out->fields[index], error)) return false;
  }
  return true;
}

bool ParseBoolWord(const std::string& word, bool* out) {
  if (word == "yes" || word == "true" || word == "1") {
    *out = true;
    return true;
  }
  if (word == "no" || word == "false" || word == "0") {
    *out = false;
    return true;
  }
  return false;
}

// Keeps the open block between lines. mInMachine and a set mSequence exclude each other, because
// only TopLevel opens blocks and it runs when neither is open; mDualDepth is above zero only
// inside a sequence.
class Parser {
 public:
  explicit Parser(GestureFileDesc* out) : mOut(out) {}

  bool Statement(const Tokens& words, std::string* error) {
    const std::string& word = words[0].text;
    if (words[0].quoted) {
      *error = "a statement starts with a word";
      return false;
    }
    // "end" is tested before the block state since it closes every kind of block. The state must
    // then pick the reader, as "sequence" is an entry inside a machine but opens a block at the
    // top level.
    if (word == "end") return End(words, error);
    if (mInMachine) return Entry(words, error);
    if (mSequence == nullptr) return TopLevel(words, error);
    return Transition(words, error);
  }

  bool Finish(std::string* error) {
    if (mInMachine || mSequence != nullptr) {
      *error = "a block is not closed with \"end\"";
      return false;
    }
    return true;
  }

 private:
  bool TopLevel(const Tokens& words, std::string* error) {
    const std::string& word = words[0].text;
    if ((word != "machine" && word != "sequence") || words.size() != 2) {
      *error = "expected machine \"NAME\" or sequence \"NAME\", got " + word;
      return false;
    }
    if (word == "machine") {
      mOut->machines.push_back(GestureMachineDesc{words[1].text, {}});
      mInMachine = true;
    } else {
      mOut->sequences.push_back(GestureSequenceDesc{words[1].text, {}, -1});
      // The pointer stays valid while the sequence is open: the next push_back on sequences can
      // only come from TopLevel, after End has cleared mSequence.
      mSequence = &mOut->sequences.back();
    }
    return true;
  }

  bool Entry(const Tokens& words, std::string* error) {
    if (words[0].text != "sequence" || words.size() != 3) {
      *error = "expected sequence \"SEQUENCE\" \"CALLBACK\" in a machine";
      return false;
    }
    mOut->machines.back().entries.push_back(GestureEntryDesc{words[1].text, words[2].text});
    return true;
  }

  // Where the next transition goes: the open dual transition, or the
  // sequence's list.
  bool Add(GestureTransitionDesc transition, std::string* error) {
    if (mDualDepth == 0) {
      mSequence->transitions.push_back(std::move(transition));
      return true;
    }
    GestureTransitionDesc* dual = Open();
    // Missing children count as well, since "none" is added as a record of its own.
    if (dual->children.size() == 2) {
      *error = "a dual transition has two children";
      return false;
    }
    dual->children.push_back(std::move(transition));
    return true;
  }

  // Needs mDualDepth of at least 1. Depth 1 is the sequence's last transition and each further
  // level steps into the last child, so depth 3 follows children.back() twice. It looks the record
  // up anew each time, so no pointer into a growing vector is kept.
  GestureTransitionDesc* Open() {
    GestureTransitionDesc* at = &mSequence->transitions.back();
    for (int depth = 1; depth < mDualDepth; ++depth) at = &at->children.back();
    return at;
  }

  bool Transition(const Tokens& words, std::string* error) {
    const std::string& word = words[0].text;
    if (word == "none") {
      if (mDualDepth == 0 || words.size() != 1) {
        *error = "\"none\" stands alone for a missing child of a dual transition";
        return false;
      }
      return Add(GestureTransitionDesc{}, error);
    }
    if (word == "dual") {
      GestureTransitionDesc dual;
      dual.type = KZ::Tarvo::FT_DUALDEVICETRANSITION;
      // Reads flag and value in pairs, so a flag without a value fails the at + 1 test.
      for (std::size_t at = 1; at < words.size(); at += 2) {
        bool* flag = words[at].text == "repeat1"   ? &dual.repeat1
                     : words[at].text == "repeat2" ? &dual.repeat2
                                                   : nullptr;
        if (flag == nullptr || at + 1 >= words.size() || !ParseBoolWord(words[at + 1].text, flag)) {
          *error = "dual takes repeat1 yes|no and repeat2 yes|no";
          return false;
        }
      }
      // The record must be in place before the depth grows, because Open finds it as the last
      // element of its parent.
      if (!Add(std::move(dual), error)) return false;
      ++mDualDepth;
      return true;
    }
    const GesturePrimitiveLayout* layout = FindGesturePrimitiveLayout(word);
    if (layout == nullptr) {
      *error = "unknown primitive " + word;
      return false;
    }
    GestureTransitionDesc transition;
    if (!ParsePrimitive(*layout, words, &transition, error)) return false;
    return Add(std::move(transition), error);
  }

  bool End(const Tokens& words, std::string* error) {
    if (words.size() != 1) {
      *error = "\"end\" stands alone";
      return false;
    }
    // Dual transitions close first, innermost outward; the sequence can end only once the depth is
    // back to zero.
    if (mDualDepth != 0) {
      if (Open()->children.size() != 2) {
        *error = "a dual transition needs two children (a line or \"none\" each)";
        return false;
      }
      --mDualDepth;
      return true;
    }
    if (mSequence == nullptr && !mInMachine) {
      *error = "\"end\" closes no block";
      return false;
    }
    mSequence = nullptr;
    mInMachine = false;
    return true;
  }

  GestureFileDesc* mOut;
  bool mInMachine = false;
  GestureSequenceDesc* mSequence = nullptr;
  int mDualDepth = 0;  // open dual transitions, each the last child of the one outside it
};

}  // namespace

bool ParseGestureDescription(std::string_view text, GestureFileDesc* out, std::string* error) {
  *out = GestureFileDesc{};
  Parser parser(out);
  int line = 0;
  if (!ForEachDescriptionLine(
          text, &line,
          [&](const Tokens& words, std::string* message) { return parser.Statement(words, message); }, error))
    return false;
  std::string message;
  // Finish reports no line number, so the count kept by the line walk is put in front.
  if (!parser.Finish(&message)) {
    *error = "line " + std::to_string(line) + ": " + message;
    return false;
  }
  return true;
}

}  // namespace quillmoor::writers
