/*
 * Reads a line-based text into a character (skeleton and filters) and an animation bank (motions,
 * states with trees, transitions). Parser takes one line at a time: header keywords open a block,
 * later lines go to that block's own method, and 'end' closes the innermost open thing. Nodes and
 * conditions nest through stacks, each entry being handed to its parent when it closes. Names are
 * resolved as they are met, so bones, filters and motions must come before their users. Motions
 * are only collected while reading and are sampled and encoded after the last line. A separate
 * search finds a name for a state known only by its hash.
 */
#include "writers/animation_description.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <utility>
#include <vector>

#include "animation/anim_tree.h"
#include "animation/condition.h"
#include "animation/transition.h"
#include "foundation/guid.h"
#include "foundation/hash.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace {

using Token = DescriptionToken;

// An id written as itself: unquoted, 0x and eight hex digits.
bool RawId(const Token& t, std::uint32_t* id) {
  // Ten characters are "0x" and eight digits. So 0x0000ABCD is an id, while 0xABCD, being shorter,
  // and "0x0000ABCD" in quotes are ordinary names that get hashed.
  if (t.quoted || t.text.size() != 10 || t.text.compare(0, 2, "0x") != 0) return false;
  for (std::size_t i = 2; i < t.text.size(); ++i)
    if (std::isxdigit(static_cast<unsigned char>(t.text[i])) == 0) return false;
  return ParseDescriptionU32(t.text, id);
}

// The name a state is stored under: its own, or for a raw id one found to
// hash to it.
std::string StateName(const Token& t) {
  // States are stored by name and known by the name's hash, so an id alone needs a name made up
  // for it. For 0x0000ABCD the stem is "id_0000abcd_", and NameHashingTo adds letters until the
  // whole hashes to that id. The stem takes 12 characters and its terminator, which fits in 16.
  std::uint32_t id = 0;
  if (!RawId(t, &id)) return t.text;
  char stem[16];
  std::snprintf(stem, sizeof stem, "id_%08x_", static_cast<unsigned>(id));
  return NameHashingTo(stem, id);
}

// A motion's id, and the text motion nodes name it by.
std::uint32_t MotionId(const Token& t) {
  // Unlike a state, a motion stores its id directly, so a raw id needs no made-up name.
  std::uint32_t id = 0;
  return RawId(t, &id) ? id : TULM::Common::HashString_SDBM(t.text.c_str());
}
// A raw id is rewritten with upper-case digits, so 0x0000abcd on the motion line and 0x0000ABCD on
// a node line give the same key. MotionHeader stores this text and NodeStatement searches for it;
// both must build it here.
std::string MotionLookupName(const Token& t) {
  std::uint32_t id = 0;
  if (!RawId(t, &id)) return t.text;
  char key[16];
  std::snprintf(key, sizeof key, "0x%08X", static_cast<unsigned>(id));
  return key;
}

// The character-control library's bones of a skeleton, and the frames a
// Tricky channel counts in 12 bits (which also keeps a mistyped frame count
// from asking for gigabytes).
constexpr std::size_t kMaxSkeletonBones = 130;
constexpr std::uint32_t kMaxFrames = 4095;
constexpr float kDegreesToRadians = 3.14159265358979f / 180.0f;

// A motion encoding by its word. The kind is the case number in Encode's switch, and MotionHeader
// also tests for 4, so the numbers must change in all these places together.
struct Encoding {
  const char* name;
  int kind;  // 0 SKA, 1 SKA packed, 2 Tricky, 3 Tricky without scale, 4 uncompressed
};
constexpr Encoding kEncodings[] = {
    {"ska", 0}, {"ska_packed", 1}, {"tricky", 2}, {"tricky_noscale", 3}, {"uncompressed", 4},
};

// Node kinds by word; `children` kinds open a block of child nodes.
struct NodeWord {
  const char* word;
  int kind;
  bool children;
};
// The four words without children (motion, stitch, primary, ragdoll) are complete on their own
// line and take no 'end'. A word with children stays open until its 'end', even if no child
// follows.
constexpr NodeWord kNodeWords[] = {
    {"motion", CHRCNTL_NODE_MOTION, false},
    {"transition", CHRCNTL_NODE_TRANSITION, true},
    {"sequence", CHRCNTL_NODE_SEQUENCE, true},
    {"random_select", CHRCNTL_NODE_RANDOM_SELECT, true},
    {"reverse", CHRCNTL_NODE_REVERSE, true},
    {"variable_blend", CHRCNTL_NODE_VARIABLE_BLEND, true},
    {"variable_select", CHRCNTL_NODE_VARIABLE_SELECT, true},
    {"blend", CHRCNTL_NODE_BLEND, true},
    {"frame_rate", CHRCNTL_NODE_FRAME_RATE, true},
    {"frame_range", CHRCNTL_NODE_FRAME_RANGE, true},
    {"scale_root", CHRCNTL_NODE_SCALE_GM_TRANS, true},
    {"event_check", CHRCNTL_NODE_EVENT_CHECK, true},
    {"stitch", CHRCNTL_NODE_STITCH, false},
    {"add", CHRCNTL_NODE_ADD, true},
    {"subtract", CHRCNTL_NODE_SUBTRACT, true},
    {"scale", CHRCNTL_NODE_SCALE, true},
    {"variable_scale", CHRCNTL_NODE_VARIABLE_SCALE, true},
    {"repeat", CHRCNTL_NODE_REPEAT, true},
    {"overlay", CHRCNTL_NODE_OVERLAY, true},
    {"variable_frame_rate", CHRCNTL_NODE_VARIABLE_FRAME_RATE, true},
    {"frame_rate_int", CHRCNTL_NODE_FRAME_RATE_INT, true},
    {"variable_blend_pose", CHRCNTL_NODE_VARIABLE_BLEND_POSE, true},
    {"primary", CHRCNTL_NODE_PRIMARY, false},
    {"variable_select_frame", CHRCNTL_NODE_VARIABLE_SELECT_FRAME, true},
    {"ragdoll", CHRCNTL_NODE_RAGDOLL, false},
    {"adjust_pose", CHRCNTL_NODE_ADJUST_POSE, true},
};

struct ConditionWord {
  const char* word;
  int kind;
};
// Each of these words opens a block closed by 'end'. The leaves, 'variable' and 'constant', are
// not in the table, because ConditionStatement handles them before searching it.
constexpr ConditionWord kConditionWords[] = {
    {"and", CHRCNTL_COND_AND},
    {"or", CHRCNTL_COND_OR},
    {"xor", CHRCNTL_COND_XOR},
    {"not", CHRCNTL_COND_NOT},
    {"equal", CHRCNTL_COND_EQUAL},
    {"not_equal", CHRCNTL_COND_NOT_EQUAL},
    {"greater", CHRCNTL_COND_GREATER_THAN},
    {"less", CHRCNTL_COND_LESS_THAN},
    {"greater_equal", CHRCNTL_COND_GREATER_THAN_EQUAL},
    {"less_equal", CHRCNTL_COND_LESS_THAN_EQUAL},
};

// The position in the list is the number stored in the blend type, so the order matters: "hold" is
// 2 as an out type, and "hold_first" is 1 as an in type.
constexpr const char* kOutTypes[] = {"till_last", "loop", "hold"};
constexpr const char* kInTypes[] = {"play", "hold_first"};

// The index of word in a list of words, or -1.
template <std::size_t N>
int WordIndex(const std::string& word, const char* const (&words)[N]) {
  for (std::size_t i = 0; i < N; ++i)
    if (word == words[i]) return static_cast<int>(i);
  return -1;
}

// One 'key' line of a motion, its angles already turned into radians.
struct Key {
  std::int32_t frame = 0;
  MotionKey pose;
};

// A motion as read so far. Its keys stay sparse until Encode fills in the frames between them.
struct PendingMotion {
  MotionContents contents;
  int encoding = 0;
  // Keyed by the bone's index in the whole skeleton, not by its place in the filter; each list is
  // in strictly ascending frames.
  std::map<std::size_t, std::vector<Key>> keys;  // by bone
  int line = 0;
};

// Blocks of different sorts never overlap: a header keyword is reached only when no block is open,
// so at most one of m_inSkeleton, m_motion, m_inTree and m_inRule is set, and a single m_blockLine
// is enough.
class Parser {
 public:
  // The output is filled in directly while reading and is not owned, so it must outlive the
  // parser.
  explicit Parser(AnimationDescription* out) : m_out(out) {}

  // Reads all lines, checks that nothing is left open or absent, and only then encodes the
  // motions. A failure stops it and leaves the output partly filled.
  bool Run(std::string_view text, std::string* error) {
    const auto statement = [this](const std::vector<Token>& t, std::string* m) { return Statement(t, m); };
    if (!ForEachDescriptionLine(text, &m_line, statement, error)) return false;
    // The text may run out inside a block. The error then gives the line of the block's header,
    // where the reader has to look, rather than the last line. A node or condition left open is
    // reported as its tree or rule.
    if (m_inSkeleton || m_motion != nullptr || m_inTree || m_inRule) {
      const char* what = m_inSkeleton          ? "skeleton"
                         : m_motion != nullptr ? "motion"
                         : m_inTree            ? "tree"
                                               : "rule";
      *error = "line " + std::to_string(m_blockLine) + ": the " + what + " block is not closed with 'end'";
      return false;
    }
    // Reached only when there was no statement at all, since Statement turns away any other first
    // line.
    if (!m_hasCharacter) {
      *error = "the description has no 'character' line";
      return false;
    }
    if (m_out->character.skeletons.empty()) {
      *error = "the description has no skeleton";
      return false;
    }
    // Encode appends to bank.motions, so this order must stay the one in which motionNames was
    // filled: motion nodes already hold indexes into that list.
    for (PendingMotion& motion : m_motions) Encode(motion);
    return true;
  }

 private:
  // Returns false so that a caller can set the message and give up in one statement.
  static bool Fail(std::string* m, std::string text) {
    *m = std::move(text);
    return false;
  }

  // Reads n tokens from first on. The caller must have checked that they exist; here only their
  // form is tested. Numbers before a bad one have already been written to out.
  bool Floats(const std::vector<Token>& t, std::size_t first, std::size_t n, float* out, std::string* m) {
    for (std::size_t i = 0; i < n; ++i) {
      if (!ParseDescriptionFloat(t[first + i].text, &out[i]))
        return Fail(m, "\"" + t[first + i].text + "\" is not a number");
    }
    return true;
  }

  // A bone of the skeleton by name.
  bool Bone(const Token& t, std::size_t* index, std::string* m) {
    // Only bones already read are in the map, so a parent always has a smaller index than its
    // child.
    const auto it = m_boneIndex.find(t.text);
    if (it == m_boneIndex.end())
      return Fail(m, "no bone \"" + t.text + "\" (bones are given before they are used)");
    *index = it->second;
    return true;
  }

  // Handles one line of at least one token. 'end' is dealt with first because it means the same in
  // every block; then an open block gets the line; only with no block open are the header keywords
  // looked at.
  bool Statement(const std::vector<Token>& t, std::string* m) {
    if (t[0].quoted) return Fail(m, "a line must begin with a keyword, not quoted text");
    const std::string& k = t[0].text;
    if (k == "end") {
      if (t.size() != 1) return Fail(m, "usage: end");
      if (m_inSkeleton) {
        // Refusing an empty skeleton here lets later code take it that a closed skeleton has
        // bones.
        if (m_out->character.skeletons.back().bones.empty())
          return Fail(m, "a skeleton needs at least one bone");
        m_inSkeleton = false;
        return true;
      }
      if (m_motion != nullptr) {
        // Closing only drops the pointer; the motion itself stays in m_motions to be encoded at
        // the end.
        m_motion = nullptr;
        return true;
      }
      if (m_inTree) return EndInTree(m);
      if (m_inRule) return EndInRule(m);
      return Fail(m, "'end' closes no block");
    }
    if (m_inSkeleton) return SkeletonStatement(t, m);
    if (m_motion != nullptr) return MotionStatement(t, m);
    if (m_inTree) return NodeStatement(t, m);
    if (m_inRule) return RuleStatement(t, m);
    if (!m_hasCharacter && k != "character")
      return Fail(m, "the description begins with 'character GUID', not '" + k + "'");
    if (k == "character") {
      if (m_hasCharacter) return Fail(m, "a second 'character' line");
      // 38 characters are the 36 of the id with its dashes and the two braces.
      if (t.size() != 2 || t[1].text.size() != 38 || !TULM::Common::guidstr_t::IsGUID(t[1].text.c_str()))
        return Fail(m, "usage: character {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
      const TULM::Common::guid128_t id{TULM::Common::guidstr_t(t[1].text.c_str())};
      // The same id goes to the character and to the bank, which names its character by it.
      m_out->character.nameID = id;
      m_out->bank.chrInfoNameID = id;
      m_hasCharacter = true;
      return true;
    }
    if (k == "scale") {
      float s = 0.0f;
      // Written as !(s > 0) so that a value that is not a number is refused as well as zero and
      // negative ones.
      if (t.size() != 2 || !ParseDescriptionFloat(t[1].text, &s) || !(s > 0.0f))
        return Fail(m, "usage: scale S (above 0)");
      m_out->character.baseScale = s;
      return true;
    }
    if (k == "skeleton") {
      if (t.size() != 2 || t[1].text.empty()) return Fail(m, "usage: skeleton \"NAME\"");
      if (!m_out->character.skeletons.empty()) return Fail(m, "a character has one skeleton here");
      SkeletonContents skeleton;
      skeleton.name = t[1].text;
      m_out->character.skeletons.push_back(std::move(skeleton));
      m_inSkeleton = true;
      m_blockLine = m_line;
      return true;
    }
    if (k == "filter") return FilterStatement(t, m);
    if (k == "state") {
      if (t.size() != 2 || t[1].text.empty()) return Fail(m, "usage: state \"NAME\"");
      std::string name = StateName(t[1]);
      // Checked before the state is added, or the state would be found to clash with itself.
      if (!NewState(t[1], name, m)) return false;
      m_out->bank.states.push_back({std::move(name), {}});
      return true;
    }
    if (k == "motion") return MotionHeader(t, m);
    if (k == "tree") {
      if (t.size() != 2 || t[1].text.empty()) return Fail(m, "usage: tree \"NAME\"");
      std::string name = StateName(t[1]);
      if (!NewState(t[1], name, m)) return false;
      // The state goes in before its nodes are read: Attach later puts the finished root into the
      // last state of the bank.
      m_out->bank.states.push_back({std::move(name), std::nullopt});
      m_inTree = true;
      // Instance variables are numbered afresh from 0 in each tree.
      m_nextVar = 0;
      m_blockLine = m_line;
      return true;
    }
    if (k == "rule") return RuleHeader(t, m);
    return Fail(m, "unknown keyword '" + k + "'");
  }

  // A state not given before, by name or by id.
  bool NewState(const Token& t, const std::string& name, std::string* m) {
    // Two states clash either by stored name or by hash. The same raw id given twice yields the
    // same made-up name and is caught by the first test; a raw id equal to the hash of an earlier
    // name is caught by the second, which names the other state.
    const std::uint32_t id = static_cast<std::uint32_t>(StateId(t));
    for (const StateContents& s : m_out->bank.states) {
      if (s.name == name) return Fail(m, "a second state \"" + t.text + "\"");
      if (TULM::Common::HashString_SDBM(s.name.c_str()) == id)
        return Fail(m, "state \"" + t.text + "\" has the id of \"" + s.name + "\"");
    }
    return true;
  }

  // A number that must be whole.
  bool Int(const Token& t, std::int32_t* out, std::string* m) {
    float f = 0.0f;
    // The value must survive the trip to an integer and back: 3 or 3.0 gives 3, while 2.5 becomes
    // 2, differs, and is refused.
    if (!ParseDescriptionFloat(t.text, &f) || f != static_cast<float>(static_cast<std::int32_t>(f)))
      return Fail(m, "\"" + t.text + "\" is not a whole number");
    *out = static_cast<std::int32_t>(f);
    return true;
  }

  // Hands out the next free instance variable of the current tree. The order of the calls fixes
  // the numbering.
  std::uint32_t NewVar() { return static_cast<std::uint32_t>(m_nextVar++); }

  // A node line: its kind's words, then the options a parent reads.
  bool NodeStatement(const std::vector<Token>& t, std::string* m) {
    // Works through the line from left to right: the kind's word, then that kind's values into
    // info, then the words for the parent into childInfo. A node without children is attached at
    // once; any other waits on the stack for its 'end'.
    const auto* word = std::find_if(std::begin(kNodeWords), std::end(kNodeWords),
                                    [&](const NodeWord& w) { return t[0].text == w.word; });
    if (word == std::end(kNodeWords)) return Fail(m, "unknown anim node '" + t[0].text + "'");
    // A root has been attached and nothing is open, so this node would be a second root. While the
    // first root is still open, m_haveRoot is false and new nodes become its children.
    if (m_haveRoot && m_nodes.empty()) return Fail(m, "a tree has one root node");
    AnimNodeContents n;
    n.kind = static_cast<std::uint8_t>(word->kind);
    // Every node takes one variable here before its kind takes others. With a variable_select root
    // and one motion child, the root gets 0 here and 1 for its info, and the child gets 2.
    n.numFramesInstVarIndex = static_cast<std::int16_t>(NewVar());
    // The next unread token. Both helpers below move it on, so after the switch it stands at the
    // first word meant for the parent.
    std::size_t i = 1;
    float v[4] = {};
    // Reads count numbers into v from its start, overwriting what an earlier call left there, so
    // values must be used or copied before the next call.
    const auto floats = [&](std::size_t count) {
      if (i + count > t.size())
        return Fail(m, "'" + t[0].text + "' needs " + std::to_string(count) + " numbers");
      if (!Floats(t, i, count, v, m)) return false;
      i += count;
      return true;
    };
    std::int32_t var = 0;
    // A variable number written in the text, unlike the instance variables that NewVar hands out.
    const auto variable = [&]() {
      if (i >= t.size()) return Fail(m, "'" + t[0].text + "' needs a variable number");
      return Int(t[i++], &var, m);
    };
    // Some cases go on to fill info after a failed read; the test below the switch then drops the
    // node, and the parse ends.
    bool ok = true;
    switch (word->kind) {
      case CHRCNTL_NODE_MOTION:
      case CHRCNTL_NODE_PRIMARY: {
        if (i >= t.size()) return Fail(m, "usage: " + t[0].text + " \"MOTION\"");
        const auto it = std::find(m_out->motionNames.begin(), m_out->motionNames.end(), MotionLookupName(t[i]));
        if (it == m_out->motionNames.end())
          return Fail(m,
                      "no motion \"" + t[i].text + "\" (motions are given before the trees that play them)");
        // The index into motionNames is stored, not the motion's id; it holds for bank.motions
        // because Run encodes in the same order.
        n.motion = static_cast<std::int32_t>(it - m_out->motionNames.begin());
        ++i;
        // 'primary' is a motion node with three numbers more after the name.
        if (word->kind == CHRCNTL_NODE_PRIMARY) {
          ok = floats(3);
          n.info = {FloatWord(v[0]), FloatWord(v[1]), FloatWord(v[2])};
        }
        break;
      }
      case CHRCNTL_NODE_TRANSITION: {
        ok = floats(2);
        std::int32_t out = 0;
        std::int32_t in = 0;
        // The type words may come in either order or be absent, which leaves 0 (till_last, play).
        // For "transition 0 0.5 in hold_first" the info is 0, 0.5, 0, 1 and a final 0, the numbers
        // being stored as float words.
        while (ok && i + 1 < t.size() && (t[i].text == "out" || t[i].text == "in")) {
          const bool isOut = t[i].text == "out";
          const int at = isOut ? WordIndex(t[i + 1].text, kOutTypes) : WordIndex(t[i + 1].text, kInTypes);
          if (at < 0) return Fail(m, "unknown blend type '" + t[i + 1].text + "'");
          (isOut ? out : in) = at;
          i += 2;
        }
        n.info = {FloatWord(v[0]), FloatWord(v[1]), static_cast<std::uint32_t>(out),
                  static_cast<std::uint32_t>(in), 0};
        break;
      }
      case CHRCNTL_NODE_RANDOM_SELECT:
      case CHRCNTL_NODE_VARIABLE_SELECT: {
        // Only variable_select begins with a variable number, and this also puts one more word
        // into its info below. The options that follow are the same for both kinds.
        if (word->kind == CHRCNTL_NODE_VARIABLE_SELECT) ok = variable();
        std::uint32_t flag = 0;
        float fade = 0.0f;
        while (ok && i < t.size() &&
               (t[i].text == "no_repeat" || t[i].text == "continuous" || t[i].text == "fade")) {
          if (t[i].text == "fade") {
            ++i;
            ok = floats(1);
            fade = v[0];
          } else {
            // Both words set the same flag, and either is accepted on both kinds.
            flag = 1;
            ++i;
          }
        }
        if (word->kind == CHRCNTL_NODE_RANDOM_SELECT)
          n.info = {NewVar(), flag, FloatWord(fade)};
        else
          n.info = {NewVar(), static_cast<std::uint32_t>(var), flag, FloatWord(fade)};
        break;
      }
      case CHRCNTL_NODE_VARIABLE_BLEND:
      case CHRCNTL_NODE_VARIABLE_BLEND_POSE:
      case CHRCNTL_NODE_VARIABLE_SELECT_FRAME:
        ok = variable() && floats(2);
        // Members of a braced list are evaluated from left to right, so the variable taken here
        // always comes after the node's own from the top of the method.
        n.info = {static_cast<std::uint32_t>(var), FloatWord(v[0]), FloatWord(v[1]), NewVar()};
        break;
      case CHRCNTL_NODE_VARIABLE_SCALE:
        ok = variable() && floats(2);
        n.info = {static_cast<std::uint32_t>(var), FloatWord(v[0]), FloatWord(v[1])};
        break;
      case CHRCNTL_NODE_VARIABLE_FRAME_RATE: {
        // The number is read before the optional word, but in info the new instance variable
        // stands first.
        ok = variable();
        std::uint32_t continuous = 0;
        if (ok && i < t.size() && t[i].text == "continuous") {
          continuous = 1;
          ++i;
        }
        n.info = {NewVar(), static_cast<std::uint32_t>(var), continuous};
        break;
      }
      case CHRCNTL_NODE_BLEND:
      case CHRCNTL_NODE_FRAME_RATE:
      case CHRCNTL_NODE_FRAME_RATE_INT:
      case CHRCNTL_NODE_SCALE:
        ok = floats(1);
        n.info = {FloatWord(v[0])};
        break;
      case CHRCNTL_NODE_FRAME_RANGE:
        ok = floats(2);
        n.info = {FloatWord(v[0]), FloatWord(v[1])};
        break;
      case CHRCNTL_NODE_SCALE_GM_TRANS:
        ok = floats(3);
        n.info = {FloatWord(v[0]), FloatWord(v[1]), FloatWord(v[2])};
        break;
      case CHRCNTL_NODE_REPEAT: {
        ok = floats(2);
        // Taken once outside the braces because two words of info must hold the same index;
        // calling NewVar in both places would use up two variables.
        const std::uint32_t count = NewVar();
        n.info = {count, count, FloatWord(v[0]), FloatWord(v[1])};
        break;
      }
      case CHRCNTL_NODE_ADJUST_POSE:
        ok = variable();
        n.info = {static_cast<std::uint32_t>(var)};
        break;
      // The other kinds have no values of their own, so the next token is already a word for the
      // parent.
      default:
        break;
    }
    if (!ok) return false;
    // What the parent reads about this node.
    while (i < t.size()) {
      // The size tests make sure the numbers are there before i moves on. Each of these words
      // replaces childInfo as a whole, so the last one on the line counts.
      if (t[i].text == "weight" && i + 1 < t.size()) {
        ++i;
        if (!floats(1)) return false;
        n.childInfo = {FloatWord(v[0])};
      } else if (t[i].text == "range" && i + 2 < t.size()) {
        ++i;
        if (!floats(2)) return false;
        n.childInfo = {FloatWord(v[0]), FloatWord(v[1])};
      } else if (t[i].text == "loops") {
        ++i;
        n.childInfo = {1};
      } else {
        return Fail(m, "unknown word '" + t[i].text + "' on a '" + t[0].text + "' node");
      }
    }
    // m_nextVar is both the next number and the count so far, so a tree may use exactly the
    // maximum. It is tested at each node, which makes the error point to the line that went over.
    if (m_nextVar > static_cast<int>(kChrCntl_MaxInstVars))
      return Fail(m, "a tree holds at most " + std::to_string(kChrCntl_MaxInstVars) + " instance variables");
    // An open node is not yet linked to its parent: it collects its children on the stack and is
    // moved over, complete, by EndInTree.
    if (word->children) {
      m_nodes.push_back(std::move(n));
    } else {
      Attach(std::move(n));
    }
    return true;
  }

  // Gives a finished node to the innermost open node, or, with none open, makes it the root of the
  // tree being read. Children therefore keep the order in which they were closed.
  void Attach(AnimNodeContents n) {
    if (m_nodes.empty()) {
      m_out->bank.states.back().tree = std::move(n);
      m_haveRoot = true;
    } else {
      m_nodes.back().children.push_back(std::move(n));
    }
  }

  bool EndInTree(std::string* m) {
    if (!m_nodes.empty()) {
      // The node must be off the stack before Attach, which takes the top as the parent; otherwise
      // the node would become its own child.
      AnimNodeContents n = std::move(m_nodes.back());
      m_nodes.pop_back();
      Attach(std::move(n));
      return true;
    }
    if (!m_haveRoot) return Fail(m, "a tree needs a root node");
    m_inTree = false;
    // Cleared for the next tree, whose first node would otherwise be refused as a second root.
    m_haveRoot = false;
    // The bank keeps the largest need of its trees: with trees using 3 and 7 variables it is 7.
    m_out->bank.maxInstVars = std::max(m_out->bank.maxInstVars, static_cast<std::uint32_t>(m_nextVar));
    return true;
  }

  // The id as the signed number that transitions store; ids of 0x80000000 and above come out
  // negative with the same bits.
  std::int32_t StateId(const Token& t) const {
    std::uint32_t id = 0;
    if (!RawId(t, &id)) id = TULM::Common::HashString_SDBM(t.text.c_str());
    return static_cast<std::int32_t>(id);
  }

  // Reads the two states and then the options in any order. Neither state is looked up, so a rule
  // may come before the states it joins.
  bool RuleHeader(const std::vector<Token>& t, std::string* m) {
    if (t.size() < 3) return Fail(m, "usage: rule \"FROM\"|any \"TO\" [options]");
    TransitionContents r;
    // Only the bare word means every state; "any" in quotes is the name of a state.
    r.fromStateId = !t[1].quoted && t[1].text == "any" ? -1 : StateId(t[1]);
    r.toStateId = StateId(t[2]);
    float v[2] = {};
    for (std::size_t i = 3; i < t.size(); ++i) {
      const std::string& o = t[i].text;
      const bool hasValue = i + 1 < t.size();
      // Each option leaves i on its last token, and the loop's own step moves past it. One with
      // too few values matches no branch and ends as unknown.
      if (o == "window" && i + 2 < t.size()) {
        if (!Floats(t, i + 1, 2, v, m)) return false;
        r.startFrame = v[0];
        r.endFrame = v[1];
        i += 2;
      } else if (o == "on" && hasValue) {
        const std::string& e = t[++i].text;
        // The two words stand for the fixed codes -2 and -4; anything else must be a whole number
        // and is stored as the event's index.
        if (e == "end") {
          r.onEventIndex = -2;
        } else if (e == "every") {
          r.onEventIndex = -4;
        } else if (!Int(t[i], &r.onEventIndex, m)) {
          return false;
        }
      } else if ((o == "start" || o == "delay" || o == "blend") && hasValue) {
        // One number for three options: 'start' sets toFrame, 'delay' sets delay and 'blend' sets
        // duration.
        if (!Floats(t, ++i, 1, v, m)) return false;
        (o == "start" ? r.toFrame : o == "delay" ? r.delay : r.duration) = v[0];
      } else if (o == "fraction" || o == "scaled") {
        // The flags are added together, so a rule can have both.
        r.flags |=
            o == "fraction" ? kChrCntlTransition_ToFrameIsFraction : kChrCntlTransition_ToFrameScalesPosition;
      } else if ((o == "out" || o == "in") && hasValue) {
        const int at = o == "out" ? WordIndex(t[i + 1].text, kOutTypes) : WordIndex(t[i + 1].text, kInTypes);
        if (at < 0) return Fail(m, "unknown blend type '" + t[i + 1].text + "'");
        (o == "out" ? r.outType : r.inType) = at;
        ++i;
      } else {
        return Fail(m, "unknown rule option '" + o + "'");
      }
    }
    // Added while still incomplete: the lines of the block fill in the last transition of the
    // bank.
    m_out->bank.transitions.push_back(std::move(r));
    m_inRule = true;
    m_blockLine = m_line;
    return true;
  }

  // Inside a rule: its condition (nested like nodes) and its events.
  bool RuleStatement(const std::vector<Token>& t, std::string* m) {
    TransitionContents& r = m_out->bank.transitions.back();
    const std::string& k = t[0].text;
    // Inside an open condition 'event' is not taken here; it goes on to ConditionStatement and is
    // refused there as an unknown condition.
    if (k == "event" && m_conditions.empty()) return Event(t, &r.events, m);
    if (k == "when") {
      // Covers a condition that is already complete as well as one still being read.
      if (r.condition.has_value() || !m_conditions.empty() || m_inWhen)
        return Fail(m, "a rule has one condition");
      if (t.size() < 2) return Fail(m, "usage: when CONDITION");
      // Set before the call because a lone 'variable' or 'constant' is complete at once and
      // AttachCondition clears the flag again.
      m_inWhen = true;
      // The rest of the line is read as if it stood on a line of its own, so the outermost
      // condition needs no special code.
      return ConditionStatement(std::vector<Token>(t.begin() + 1, t.end()), m);
    }
    if (!m_inWhen) return Fail(m, "a rule holds 'when' and 'event' lines, not '" + k + "'");
    return ConditionStatement(t, m);
  }

  // A leaf is attached at once, an operator waits on the stack. "when greater", "variable 3",
  // "constant 0.5" and "end" give a 'greater' with two children; one more 'end' closes the rule.
  bool ConditionStatement(const std::vector<Token>& t, std::string* m) {
    ConditionContents c;
    const std::string& k = t[0].text;
    if (k == "variable" || k == "constant") {
      if (t.size() != 2) return Fail(m, "usage: " + k + (k == "variable" ? " N" : " X"));
      if (k == "variable") {
        std::int32_t n = 0;
        if (!Int(t[1], &n, m)) return false;
        c.kind = CHRCNTL_COND_VARIABLE;
        c.variableIndex = static_cast<std::int16_t>(n);
      } else {
        c.kind = CHRCNTL_COND_CONSTANT;
        if (!Floats(t, 1, 1, &c.constant, m)) return false;
      }
      AttachCondition(std::move(c));
      return true;
    }
    const auto* word = std::find_if(std::begin(kConditionWords), std::end(kConditionWords),
                                    [&](const ConditionWord& w) { return k == w.word; });
    if (word == std::end(kConditionWords) || t.size() != 1) return Fail(m, "unknown condition '" + k + "'");
    c.kind = static_cast<std::uint8_t>(word->kind);
    m_conditions.push_back(std::move(c));
    return true;
  }

  // The condition's counterpart of Attach: with nothing open it becomes the rule's condition, and
  // the 'when' is finished.
  void AttachCondition(ConditionContents c) {
    if (m_conditions.empty()) {
      m_out->bank.transitions.back().condition = std::move(c);
      m_inWhen = false;
    } else {
      m_conditions.back().children.push_back(std::move(c));
    }
  }

  // Closes the innermost operator, or the rule itself when none is open. As in EndInTree, the
  // entry leaves the stack before it is attached. Neither way can fail, so the message is not
  // used.
  bool EndInRule(std::string*) {
    if (!m_conditions.empty()) {
      ConditionContents c = std::move(m_conditions.back());
      m_conditions.pop_back();
      AttachCondition(std::move(c));
      return true;
    }
    m_inRule = false;
    return true;
  }

  // event FRAME "NAME" [int N] [float X] [text "S"] [enum N]... [exclude PARAM SLOT]
  bool Event(const std::vector<Token>& t, std::vector<EventContents>* events, std::string* m) {
    if (t.size() < 3 || t[2].text.empty()) return Fail(m, "usage: event FRAME \"NAME\" [PARAMETERS]");
    EventContents e;
    if (!Floats(t, 1, 1, &e.frameNum, m)) return false;
    e.name = t[2].text;
    for (std::size_t i = 3; i < t.size(); ++i) {
      const std::string& k = t[i].text;
      // Sets two fields of the event and adds no parameter; the continue skips the code that reads
      // a single value.
      if (k == "exclude" && i + 2 < t.size()) {
        std::int32_t param = 0;
        std::int32_t slot = 0;
        if (!Int(t[i + 1], &param, m) || !Int(t[i + 2], &slot, m)) return false;
        e.exclusionTimeIdx = static_cast<std::int8_t>(param);
        e.exclusionHistoryIdx = static_cast<std::int8_t>(slot);
        i += 2;
        continue;
      }
      if (i + 1 >= t.size()) return Fail(m, "an event parameter '" + k + "' needs a value");
      EventParamContents p;
      // Moves i onto the value, so the Floats call below reads from i and not from i + 1.
      const Token& value = t[++i];
      if (k == "int" || k == "enum") {
        std::int32_t n = 0;
        if (!Int(value, &n, m)) return false;
        // The type codes are 0 int, 1 float, 2 text and 3 enum. Text goes into its own field; the
        // others share one 32-bit word, a float by its bits.
        p.type = k == "int" ? 0 : 3;
        p.value = static_cast<std::uint32_t>(n);
      } else if (k == "float") {
        float f = 0.0f;
        if (!Floats(t, i, 1, &f, m)) return false;
        p.type = 1;
        p.value = FloatWord(f);
      } else if (k == "text") {
        p.type = 2;
        p.text = value.text;
      } else {
        return Fail(m, "unknown event parameter '" + k + "'");
      }
      e.params.push_back(std::move(p));
    }
    if (e.params.size() > 255) return Fail(m, "an event holds at most 255 parameters");
    events->push_back(std::move(e));
    return true;
  }

  bool SkeletonStatement(const std::vector<Token>& t, std::string* m) {
    if (t[0].text != "bone") return Fail(m, "a skeleton holds 'bone' lines, not '" + t[0].text + "'");
    if (t.size() < 2 || t[1].text.empty())
      return Fail(m, "usage: bone \"NAME\" [parent \"NAME\"] [at X Y Z]");
    // Four lists grow together by bone index: bones, invBindMats, m_rest and the numbers in
    // m_boneIndex. A line that fails does so before any of them changes.
    SkeletonContents& skeleton = m_out->character.skeletons.back();
    if (skeleton.bones.size() >= kMaxSkeletonBones)
      return Fail(m, "a skeleton holds at most " + std::to_string(kMaxSkeletonBones) + " bones");
    if (m_boneIndex.count(t[1].text) != 0) return Fail(m, "a second bone \"" + t[1].text + "\"");
    BoneContents bone;
    bone.name = t[1].text;
    bone.bindTableIdx = static_cast<std::int32_t>(skeleton.bones.size());
    bone.bindSourceIdx = bone.bindTableIdx;
    // The offset from the parent; without 'at' the bone sits exactly on it.
    std::array<float, 3> rest{0.0f, 0.0f, 0.0f};
    for (std::size_t i = 2; i < t.size(); ++i) {
      if (t[i].text == "parent" && i + 1 < t.size()) {
        std::size_t parent = 0;
        if (!Bone(t[++i], &parent, m)) return false;
        bone.parent = static_cast<std::int32_t>(parent);
      } else if (t[i].text == "at" && i + 3 < t.size()) {
        if (!Floats(t, i + 1, 3, rest.data(), m)) return false;
        i += 3;
      } else {
        return Fail(m, "usage: bone \"NAME\" [parent \"NAME\"] [at X Y Z]");
      }
    }
    // The rest pose has no rotation: a bone's bind matrix is the translation
    // to its rest position (its offsets down from the root added up), and
    // the inverse bind matrix the translation back.
    std::array<float, 16> inverseBind{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -rest[0], -rest[1], -rest[2], 1};
    if (bone.parent >= 0) {
      const std::array<float, 16>& parentInverse = skeleton.invBindMats[static_cast<std::size_t>(bone.parent)];
      // The parent's entry already holds the sum down from the root. With a root at 0 1 0 and a
      // child at 0 2 0, the child's y begins as -2, the parent adds -1, and -3 is stored.
      for (std::size_t c = 0; c < 3; ++c) inverseBind[12 + c] += parentInverse[12 + c];
    }
    // The size before the push is the new bone's index, and the name is read before the bone is
    // moved away.
    m_boneIndex[bone.name] = skeleton.bones.size();
    skeleton.bones.push_back(std::move(bone));
    skeleton.invBindMats.push_back(inverseBind);
    m_rest.push_back(rest);
    return true;
  }

  bool FilterStatement(const std::vector<Token>& t, std::string* m) {
    std::uint32_t id = 0;
    // The id is stored as a signed number, so the upper half of the unsigned range is refused.
    if (t.size() < 3 || !ParseDescriptionU32(t[1].text, &id) || id > 0x7FFFFFFFu)
      return Fail(m, "usage: filter ID \"BONE\"...");
    if (m_out->character.skeletons.empty()) return Fail(m, "a filter comes after the skeleton");
    for (const SkeletonFilterContents& f : m_out->character.filters)
      if (f.id == static_cast<std::int32_t>(id)) return Fail(m, "a second filter " + std::to_string(id));
    const std::vector<BoneContents>& bones = m_out->character.skeletons.back().bones;
    std::vector<bool> set(bones.size(), false);
    for (std::size_t i = 2; i < t.size(); ++i) {
      std::size_t b = 0;
      if (!Bone(t[i], &b, m)) return false;
      // Marks only the named bones; the pass below adds those beneath them. With root 0, spine 1
      // and leg 2 under it, and head 3 under the spine, naming the spine alone gives 1 and 3.
      set[b] = true;
    }
    // Parents come before their children, so one pass takes whole subtrees.
    for (std::size_t b = 0; b < bones.size(); ++b)
      if (bones[b].parent >= 0 && set[static_cast<std::size_t>(bones[b].parent)]) set[b] = true;
    SkeletonFilterContents filter;
    filter.id = static_cast<std::int32_t>(id);
    // The size of the whole skeleton, not the number of bones chosen.
    filter.boneCount = static_cast<std::int32_t>(bones.size());
    // Going by index leaves the list in ascending order without repeats, even if the line names a
    // bone twice. MotionHeader's check and the order of Encode's tracks rest on this.
    for (std::size_t b = 0; b < bones.size(); ++b)
      if (set[b]) filter.connected.push_back(static_cast<int>(b));
    m_out->character.filters.push_back(std::move(filter));
    return true;
  }

  // Checks the line, adds the motion to the list and opens its block. Nothing is added until every
  // option has passed.
  bool MotionHeader(const std::vector<Token>& t, std::string* m) {
    if (t.size() < 4 || t[1].text.empty())
      return Fail(m,
                  "usage: motion \"NAME\" FRAMES uncompressed|ska|ska_packed|tricky|tricky_noscale filter ID "
                  "[loop] [movement FLAGS]");
    if (m_out->character.skeletons.empty() || m_inSkeleton)
      return Fail(m, "a motion comes after the skeleton");
    const std::uint32_t id = MotionId(t[1]);
    const std::string key = MotionLookupName(t[1]);
    // m_motions and motionNames run in parallel, one entry each per motion. Equal ids with equal
    // keys are a repeated motion; equal ids with different keys are a name and a raw id, or two
    // names, that meet in one hash.
    for (std::size_t i = 0; i < m_motions.size(); ++i)
      if (m_motions[i].contents.id == id)
        return Fail(m, m_out->motionNames[i] == key
                           ? "a second motion \"" + t[1].text + "\""
                           : "motion \"" + t[1].text + "\" has the id of \"" + m_out->motionNames[i] + "\"");
    std::uint32_t frames = 0;
    if (!ParseDescriptionU32(t[2].text, &frames) || frames < 1 || frames > kMaxFrames)
      return Fail(m,
                  "a motion has 1 to " + std::to_string(kMaxFrames) + " frames, not \"" + t[2].text + "\"");
    PendingMotion motion;
    motion.line = m_line;
    const auto* encoding = std::find_if(std::begin(kEncodings), std::end(kEncodings),
                                        [&](const Encoding& e) { return t[3].text == e.name; });
    if (encoding == std::end(kEncodings)) return Fail(m, "unknown encoding '" + t[3].text + "'");
    motion.encoding = encoding->kind;
    motion.contents.id = id;
    motion.contents.numFrames = static_cast<std::int32_t>(frames);
    bool hasFilter = false;
    for (std::size_t i = 4; i < t.size(); ++i) {
      if (t[i].text == "loop") {
        motion.contents.isLooping = 1;
      } else if (t[i].text == "movement" && i + 1 < t.size()) {
        std::uint32_t flags = 0;
        if (!ParseDescriptionU32(t[++i].text, &flags) || flags > 0x7FFFu)
          return Fail(m, "\"" + t[i].text + "\" is not a set of root-motion flags (0 to 0x7FFF)");
        motion.contents.gameMovementFlags = static_cast<std::int32_t>(flags);
      } else if (t[i].text == "filter" && i + 1 < t.size()) {
        // This is the filter's id and hides the motion's id inside this branch.
        std::uint32_t id = 0;
        if (!ParseDescriptionU32(t[++i].text, &id))
          return Fail(m, "\"" + t[i].text + "\" is not a filter id");
        // Filter() uses what it finds without a test, so an unknown id has to be stopped here.
        const bool known = std::any_of(
            m_out->character.filters.begin(), m_out->character.filters.end(),
            [&](const SkeletonFilterContents& f) { return f.id == static_cast<std::int32_t>(id); });
        if (!known) return Fail(m, "no filter " + t[i].text + " (filters are given before they are used)");
        motion.contents.skeletonFilterId = static_cast<std::int32_t>(id);
        hasFilter = true;
      } else {
        return Fail(m, "unknown motion option '" + t[i].text + "'");
      }
    }
    if (!hasFilter) return Fail(m, "a motion names the skeleton filter it animates ('filter ID')");
    // Uncompressed frames are read by skeleton index and unpacked by filter
    // position: the two agree only for a filter of the first bones.
    if (motion.encoding == 4) {
      // Filter bones 0, 1, 2 pass; 0, 2 fail at position 1, where the bone is 2.
      const std::vector<int>& bones = Filter(motion.contents.skeletonFilterId).connected;
      for (std::size_t i = 0; i < bones.size(); ++i)
        if (bones[i] != static_cast<int>(i))
          return Fail(m, "an uncompressed motion needs a filter of the skeleton's first bones, not filter " +
                             std::to_string(motion.contents.skeletonFilterId));
    }
    m_out->motionNames.push_back(key);
    m_motions.push_back(std::move(motion));
    // Taken after the push, which may move the whole list. It stays good while the block is open,
    // because no motion can be added before its 'end'.
    m_motion = &m_motions.back();
    m_blockLine = m_line;
    return true;
  }

  bool MotionStatement(const std::vector<Token>& t, std::string* m) {
    if (t[0].text == "event") return Event(t, &m_motion->contents.events, m);
    if (t[0].text != "key") return Fail(m, "a motion holds 'key' and 'event' lines, not '" + t[0].text + "'");
    // Six tokens are the word, bone, frame and three angles; nine have the translation too. A part
    // of a translation is refused.
    if (t.size() != 6 && t.size() != 9) return Fail(m, "usage: key \"BONE\" FRAME PITCH YAW ROLL [X Y Z]");
    std::size_t bone = 0;
    if (!Bone(t[1], &bone, m)) return false;
    const SkeletonFilterContents& filter = Filter(m_motion->contents.skeletonFilterId);
    if (std::find(filter.connected.begin(), filter.connected.end(), static_cast<int>(bone)) ==
        filter.connected.end())
      return Fail(m, "bone \"" + t[1].text + "\" is not in the motion's filter " + std::to_string(filter.id));
    std::uint32_t frame = 0;
    if (!ParseDescriptionU32(t[2].text, &frame) ||
        frame >= static_cast<std::uint32_t>(m_motion->contents.numFrames))
      return Fail(m, "a key's frame is 0 to " + std::to_string(m_motion->contents.numFrames - 1) +
                         ", not \"" + t[2].text + "\"");
    // The translation starts as the bone's rest offset, so a key with angles only leaves the bone
    // at its usual distance from the parent.
    float v[6] = {0.0f, 0.0f, 0.0f, m_rest[bone][0], m_rest[bone][1], m_rest[bone][2]};
    if (!Floats(t, 3, t.size() - 3, v, m)) return false;
    // This may create the bone's list, but the line then either adds a key or ends the parse, so
    // Encode never meets an empty one.
    std::vector<Key>& keys = m_motion->keys[bone];
    Key key;
    key.frame = static_cast<std::int32_t>(frame);
    key.pose.pitch = v[0] * kDegreesToRadians;
    key.pose.yaw = v[1] * kDegreesToRadians;
    key.pose.roll = v[2] * kDegreesToRadians;
    key.pose.translation = {v[3], v[4], v[5]};
    // Strictly ascending frames also keep Encode from dividing by zero between two keys.
    if (!keys.empty() && keys.back().frame >= key.frame)
      return Fail(m, "a bone's keys go in ascending frames");
    keys.push_back(key);
    return true;
  }

  // Each angle is blended on its own as a plain number, without taking the shorter way round:
  // halfway from 350 to 10 degrees is 180.
  static MotionKey Lerp(const MotionKey& a, const MotionKey& b, float s) {
    MotionKey k;
    k.pitch = a.pitch + (b.pitch - a.pitch) * s;
    k.yaw = a.yaw + (b.yaw - a.yaw) * s;
    k.roll = a.roll + (b.roll - a.roll) * s;
    for (int i = 0; i < 3; ++i)
      k.translation[i] = a.translation[i] + (b.translation[i] - a.translation[i]) * s;
    return k;
  }

  // The id must be that of a filter already read; MotionHeader makes sure of it for every motion.
  const SkeletonFilterContents& Filter(std::int32_t id) const {
    return *std::find_if(m_out->character.filters.begin(), m_out->character.filters.end(),
                         [&](const SkeletonFilterContents& f) { return f.id == id; });
  }

  // Tracks for the bones of the motion's filter, in skeleton order.
  void Encode(PendingMotion& motion) {
    MotionTracks tracks;
    tracks.numFrames = motion.contents.numFrames;
    const std::vector<int>& bones = Filter(motion.contents.skeletonFilterId).connected;
    tracks.bones.resize(bones.size());
    for (std::size_t i = 0; i < bones.size(); ++i) {
      const std::size_t b = static_cast<std::size_t>(bones[i]);
      std::vector<MotionKey>& track = tracks.bones[i];
      const auto it = motion.keys.find(b);
      // A bone without keys gets a single pose, its rest, while a keyed bone gets one pose for
      // each frame.
      if (it == motion.keys.end()) {
        MotionKey rest;
        rest.translation = m_rest[b];
        track.push_back(rest);
        continue;
      }
      const std::vector<Key>& keys = it->second;
      // After the step at the top of the loop, next is the number of keys at or before frame f. It
      // only moves forward, so the keys are walked once for the whole track.
      std::size_t next = 0;
      for (std::int32_t f = 0; f < tracks.numFrames; ++f) {
        while (next < keys.size() && keys[next].frame <= f) ++next;
        // Before its first key a bone holds that key's pose, and from its last key on it holds the
        // last one.
        if (next == 0) {
          track.push_back(keys.front().pose);
        } else if (next == keys.size()) {
          track.push_back(keys.back().pose);
        } else {
          const Key& a = keys[next - 1];
          const Key& c = keys[next];
          // With keys at 10 and 20, frame 15 has next at 1 and s = 5 / 10 = 0.5; frame 10 itself
          // gives s = 0 and so the first key's pose unchanged.
          const float s = static_cast<float>(f - a.frame) / static_cast<float>(c.frame - a.frame);
          track.push_back(Lerp(a.pose, c.pose, s));
        }
      }
    }
    EncodedMotion encoded;
    switch (motion.encoding) {
      case 0:
        encoded = EncodeSkaMotion(tracks);
        break;
      case 1: {
        SkaOptions options;
        options.packed = true;
        encoded = EncodeSkaMotion(tracks, options);
        break;
      }
      case 2:
        encoded = EncodeTrickyMotion(tracks);
        break;
      case 3: {
        TrickyOptions options;
        options.scale = false;
        encoded = EncodeTrickyMotion(tracks, options);
        break;
      }
      default:
        encoded = EncodeUncompressedTracks(tracks);
        break;
    }
    // Must come before the move below, which takes the contents out of the pending motion.
    SetEncodedMotion(motion.contents, encoded);
    m_out->bank.motions.push_back(std::move(motion.contents));
  }

  AnimationDescription* m_out;
  int m_line = 0;
  // The header line of the open block, for the error about a missing 'end'.
  int m_blockLine = 0;
  bool m_hasCharacter = false;
  bool m_inSkeleton = false;
  std::map<std::string, std::size_t> m_boneIndex;
  // Rest offsets from the parent by bone index, used when a key or a whole track gives no
  // translation.
  std::vector<std::array<float, 3>> m_rest;
  std::vector<PendingMotion> m_motions;
  // Null when no motion block is open.
  PendingMotion* m_motion = nullptr;
  bool m_inTree = false;
  // True from the closing of the tree's root until the tree's own 'end'.
  bool m_haveRoot = false;
  int m_nextVar = 0;
  std::vector<AnimNodeContents> m_nodes;  // open nodes, innermost last
  bool m_inRule = false;
  // Between lines this is true exactly while m_conditions has an open entry.
  bool m_inWhen = false;
  std::vector<ConditionContents> m_conditions;  // open conditions, innermost last
};

}  // namespace

bool ParseAnimationDescription(std::string_view text, AnimationDescription* out, std::string* error) {
  *out = AnimationDescription{};
  Parser parser(out);
  return parser.Run(text, error);
}

// Finds lower-case letters to put after stem so that the whole has the hash id. Tails of up to
// three letters are tried outright, and the first that fits in order is returned; with the empty
// tail that is the stem itself. The same arguments always give the same name, which NewState
// relies on to recognize a repeated raw id.
std::string NameHashingTo(std::string_view stem, std::uint32_t id) {
  constexpr std::uint32_t kM = TULM::Common::kSdbmMultiplier;
  const std::string base(stem);
  // The hash runs from left to right, so it can go on from the stem's value without reading the
  // stem again for each tail.
  const std::uint32_t start = TULM::Common::HashString_SDBM(base.c_str());
  // The index-th string of `count` lower-case letters in alphabetical order,
  // and the hash of `from` followed by it.
  const auto letters = [](std::uint32_t index, std::size_t count) {
    // Writes index in base 26 with 'a' as zero, the last letter changing fastest: for two letters,
    // 0 is "aa", 1 is "ab" and 27 is "bb".
    std::string s(count, 'a');
    for (std::size_t i = count; i-- > 0; index /= 26) s[i] = static_cast<char>('a' + index % 26);
    return s;
  };
  const auto extend = [](std::uint32_t from, std::uint32_t index, std::size_t count) {
    // Room for four letters, so count must not be above 4. The digits are found from the last to
    // the first but have to be hashed from the first on, hence the array.
    std::uint32_t digits[4] = {};
    for (std::size_t i = count; i-- > 0; index /= 26) digits[i] = index % 26;
    for (std::size_t i = 0; i < count; ++i) from = from * kM + ('a' + digits[i]);
    return from;
  };
  // The number of strings of n letters: 1, 26, 676, 17576 and, for four, 456976.
  const auto power = [](std::size_t n) {
    std::uint32_t p = 1;
    while (n-- > 0) p *= 26;
    return p;
  };
  // Short tails by trying every one in order.
  for (std::size_t n = 0; n < 4; ++n)
    for (std::uint32_t i = 0; i < power(n); ++i)
      if (extend(start, i, n) == id) return base + letters(i, n);
  // Longer ones meet in the middle: the last four letters b give the hash
  // the letters before them must reach, (id - B(b)) / M^4 (M is odd, so it
  // has an inverse modulo 2^32). An open table keyed by that hash keeps, for
  // each, the first b in alphabetical order.
  std::uint32_t inverse = kM;
  // Each round doubles the number of correct low bits. An odd number times itself is 1 modulo 8,
  // so kM starts with 3 right, then come 6, 12, 24 and 48; the 32 needed are there after four
  // rounds, and the fifth changes nothing.
  for (int i = 0; i < 5; ++i) inverse *= 2u - kM * inverse;
  // One factor for each of the four last letters, since each multiplied the hash once.
  const std::uint32_t inverse4 = inverse * inverse * inverse * inverse;
  // 1048576 slots for at most 456976 entries: the table stays less than half full, so every probe
  // reaches an empty slot and ends. The number must be a power of two for the mask that wraps the
  // probes.
  constexpr std::uint32_t kSlots = 1u << 20;
  std::vector<std::uint32_t> keys(kSlots);
  std::vector<std::uint32_t> tails(kSlots, 0);  // tail index + 1; 0 is empty
  // Keeps the top 20 bits of the product, which is just the range of kSlots; the shift has to
  // change with it.
  const auto slot = [](std::uint32_t key) { return (key * 0x9E3779B1u) >> 12; };
  for (std::uint32_t i = 0; i < power(4); ++i) {
    // With 0 as the start, extend gives what the four letters add by themselves. Unsigned
    // arithmetic wraps modulo 2^32 just as the hash does, so a difference below zero is still
    // right.
    const std::uint32_t need = (id - extend(0, i, 4)) * inverse4;
    std::uint32_t at = slot(need);
    while (tails[at] != 0 && keys[at] != need) at = (at + 1) & (kSlots - 1);
    // Stopping at a full slot means that need is already there from an earlier tail, which is
    // kept.
    if (tails[at] == 0) {
      keys[at] = need;
      tails[at] = i + 1;
    }
  }
  // Beginnings are tried from the empty one upwards, so the shortest that works is used; the name
  // ends in those n letters and the four from the table.
  for (std::size_t n = 0;; ++n) {
    for (std::uint32_t i = 0; i < power(n); ++i) {
      // The hash after the stem and the beginning. If some tail needs exactly this value, it
      // stands between its slot and the next empty one.
      const std::uint32_t h = extend(start, i, n);
      for (std::uint32_t at = slot(h); tails[at] != 0; at = (at + 1) & (kSlots - 1))
        if (keys[at] == h) return base + letters(i, n) + letters(tails[at] - 1, 4);
    }
  }
}

// The reverse of the parser's lookup, for going from a node kind back to its word. The text is a
// constant and needs no freeing; a kind that is not in the table gives null, which callers must
// expect.
const char* AnimNodeWord(int kind) {
  for (const NodeWord& w : kNodeWords)
    if (w.kind == kind) return w.word;
  return nullptr;
}

}  // namespace quillmoor::writers
