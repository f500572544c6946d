/*
 * Turns a line-based text description of a movie into two byte blobs, an image and a constant
 * table, and reads such a pair back as action scripts or as a dump of its fields. Going in,
 * SplitLines makes numbered word lists, Parser builds a Movie from them, and Write lays the Movie
 * out through one Writer, with an Assembler for each action script. Records refer to each other by
 * byte offset, and strings and some arrays are queued until Writer::Finish. Going out, Check must
 * accept the pair before Reader walks it for Scripts or Dump.
 */
#include "uimovie/uimovie_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "description_words.h"
#include "uiplayer/vyx_action_stream.h"
#include "uiplayer/vyx_actions.h"
#include "uiplayer/vyx_movie_image.h"

namespace quillmoor::writers {

namespace {

namespace V = TULM::Vyx;
namespace Lay = TULM::Vyx::VyxLayout;
using Tokens = std::vector<DescriptionToken>;

// The spelled-out zero makes eight bytes of identifier, which is the number Write copies; the
// literal's own terminator is the ninth.
constexpr char kImageId[9] = "QMUIMOV\0";
// One element larger than the field in the table, so the literal's terminator has room. Elements
// that the text does not fill are zero.
constexpr char kTableId[Lay::kTableMagicSize + 1] = "QUILLMOOR CONSTANTS";

// One description line as words. The parser and the assembler read words[0] without a test, so a
// Line must hold at least one word.
struct Line {
  Tokens words;
  int number = 0;
};

// One "on" block of a placed object. The script holds the lines between "on" and its own "end",
// without either of them.
struct EventBlock {
  std::uint32_t mask = 0;
  std::uint32_t key = 0;
  std::vector<Line> script;
};

// One frame control of whatever type. The type decides which of the other fields WriteMovie looks
// at; the rest keep their defaults.
struct Control {
  int type = 0;
  std::string label;
  // Shared by several types: the background colour, the sound number, the sprite number of an
  // initaction, or the depth of a place or remove.
  std::uint32_t value = 0;
  std::vector<Line> script;
  // PlaceObject2 and RemoveObject2 (value is the depth).
  std::uint32_t flags = 0;
  // Counts only when flags has the character bit; otherwise WriteMovie stores all ones in its
  // place, so the default 0 does not name slot 0.
  std::uint32_t character = 0;
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  std::uint32_t cxScale = 0xFFFFFFFFu, cxBias = 0;
  float ratio = 0;
  std::string name;
  // -1 is what the record gets when the place line had no clip option.
  std::int32_t clipDepth = -1;
  std::vector<EventBlock> events;
};

struct StaticTextRecord {
  std::uint32_t font = 0;
  float cxform[8] = {1, 1, 1, 1, 0, 0, 0, 0};  // scale part, translate part
  float x = 0, y = 0, scale = 1;
  std::vector<std::uint32_t> glyphs;  // index in the high half, advance in the low
};

// One numbered slot of the movie. The kind selects the fields that count: bounds serve shapes,
// text fields and static texts, glyphs serve fonts, and frames serve sprites and the main
// animation.
struct Character {
  int kind = 0;
  float bounds[4] = {};
  // Morphs: the start and end characters. Static texts: the matrix and records.
  std::uint32_t morph[2] = {};
  float matrix[6] = {1, 0, 0, 1, 0, 0};
  std::vector<StaticTextRecord> records;
  // Text fields.
  std::uint32_t textWords[7] = {0, 0, 0xFF000000u, 12, 0, 0, 0};  // font, align, colour, height, ro, ml, ww
  std::string initialText, variable;
  std::string fontName;
  std::vector<std::uint32_t> glyphs;
  // The outer index is the frame, the inner one the control. An empty inner list is a frame
  // without controls, which WriteMovie accepts.
  std::vector<std::vector<Control>> frames;
};

// What Parser fills and Write reads. The map keeps the slots in ascending order, and Write relies
// on that both for the slot count and for the order in which constants are numbered.
struct Movie {
  int version = 7;
  std::uint32_t width = 640, height = 480, msPerFrame = 33;
  std::map<int, Character> characters;  // slot 0 is the main animation
  std::vector<std::pair<std::string, int>> exports;
  struct Import {
    std::string file, name;
    int slot;
  };
  // An import claims a slot number, but the parser makes no Character for it.
  std::vector<Import> imports;
  UiMovieShapes shapes;
};

// The DefineFunction2 flag words of the description: the preload bits and
// the standard record's suppress bits (which the player ignores).
constexpr std::pair<const char*, std::uint16_t> kFunction2Flags[] = {
    {"this", V::kVyxPreloadThis},     {"suppressthis", 0x0002},      {"arguments", V::kVyxPreloadArguments},
    {"suppressarguments", 0x0008},    {"super", V::kVyxPreloadSuper}, {"suppresssuper", 0x0020},
    {"root", V::kVyxPreloadRoot},     {"parent", V::kVyxPreloadParent}, {"global", V::kVyxPreloadGlobal}};

// Changes only A to Z and does not depend on the locale.
std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  return s;
}

// Finds an opcode by its lowercase name, or gives -1. The two function forms go by short names of
// their own, which Reader::Block prints as well. The others come from the action table, scanned
// from 1 because a zero byte closes a stream; entries not marked as handled are passed over and so
// count as unknown.
int OpcodeOf(const std::string& name) {
  if (name == "function") return V::VyxActionDefineFunction;
  if (name == "function2") return V::VyxActionDefineFunction2;
  for (unsigned op = 1; op < static_cast<unsigned>(V::LastVyxAction); ++op) {
    const V::VyxActionInfo& info = V::VyxGetActionInfo(op);
    if (info.handled && info.name != nullptr && Lower(info.name) == name) return static_cast<int>(op);
  }
  return -1;
}

// Puts a backslash before quotes and backslashes and copies other bytes as they are, so the text
// say "hi" becomes "say \"hi\"".
std::string Quote(const char* text) {
  std::string out = "\"";
  for (const char* p = text; *p != 0; ++p) {
    if (*p == '"' || *p == '\\') out += '\\';
    out += *p;
  }
  return out + "\"";
}

// Rebuilds a line with one space between words. Quoted words get their quotes back, so an empty
// string stays visible as a word of its own.
std::string Join(const Tokens& words) {
  std::string out;
  for (const DescriptionToken& w : words) {
    if (!out.empty()) out += ' ';
    out += w.quoted ? Quote(w.text.c_str()) : w.text;
  }
  return out;
}

// The result is false in all cases, so a caller can report and leave in one statement. error is
// written without a test and must not be null.
bool Fail(std::string* error, int line, const std::string& message) {
  *error = "line " + std::to_string(line) + ": " + message;
  return false;
}

// ---------------------------------------------------------------------------
// Parsing the description.

class Parser {
 public:
  // Takes the lines over and does not change them afterwards; the parse methods hold references
  // into the vector while the cursor moves on.
  explicit Parser(std::vector<Line> lines) : mLines(std::move(lines)) {}

  // Reads the top-level statements in one pass. Statements with a body, such as frame, sprite and
  // statictext, take their lines through the same cursor and stop just after their own end, so
  // this loop carries on at the next statement.
  bool Parse(Movie* movie, std::string* error) {
    // Slot 0 exists from the start, so top-level frames have somewhere to go and Write can take
    // the last key of the map without testing for an empty one.
    movie->characters[0].kind = V::VyxCharacterType_Animation;
    while (mAt < mLines.size()) {
      const Line& line = mLines[mAt++];
      const Tokens& w = line.words;
      const std::string& key = w[0].text;
      if (key == "version" && w.size() == 2) {
        // atoi gives 0 for a word that is no number, and the version test then refuses it.
        movie->version = std::atoi(w[1].text.c_str());
        if (movie->version != 6 && movie->version != 7) return Fail(error, line.number, "version is 6 or 7");
      } else if (key == "stage" && w.size() == 3) {
        if (!ParseDescriptionU32(w[1].text, &movie->width) || !ParseDescriptionU32(w[2].text, &movie->height)) {
          return Fail(error, line.number, "stage W H");
        }
      } else if (key == "frame_ms" && w.size() == 2) {
        if (!ParseDescriptionU32(w[1].text, &movie->msPerFrame)) return Fail(error, line.number, "frame_ms N");
      } else if (key == "export" && w.size() == 3) {
        std::uint32_t id = 0;
        if (!ParseDescriptionU32(w[1].text, &id)) return Fail(error, line.number, "export N NAME");
        movie->exports.emplace_back(w[2].text, static_cast<int>(id));
      } else if (key == "import" && w.size() == 4) {
        std::uint32_t id = 0;
        // Slot 0 is the main animation and can't be imported over. The upper limit bounds the
        // character list that Write reserves, at four bytes a slot.
        if (!ParseDescriptionU32(w[1].text, &id) || id == 0 || id > 4096) return Fail(error, line.number, "import N FILE NAME");
        movie->imports.push_back({w[2].text, w[3].text, static_cast<int>(id)});
      } else if (key == "frame" && w.size() == 1) {
        if (!Frame(&movie->characters[0], error)) return false;
      } else if (key == "title" && w.size() == 2) {
        movie->shapes.title = w[1].text;
      } else if (key == "fill" && w.size() >= 3) {
        if (!Fill(*movie, line, error)) return false;
      } else if (key == "character" && w.size() >= 3) {
        std::uint32_t id = 0;
        if (!ParseDescriptionU32(w[1].text, &id) || id == 0 || id > 4096) {
          return Fail(error, line.number, "character numbers are 1 to 4096");
        }
        // Must come before the lookup below, because operator[] creates a missing entry and would
        // make a new number look taken.
        if (movie->characters.count(static_cast<int>(id)) != 0) return Fail(error, line.number, "character defined twice");
        Character& ch = movie->characters[static_cast<int>(id)];
        const std::string& kind = w[2].text;
        if (kind == "shape" && w.size() == 7) {
          ch.kind = V::VyxCharacterType_Shape;
          for (int i = 0; i < 4; ++i) {
            if (!ParseDescriptionFloat(w[3 + i].text, &ch.bounds[i])) return Fail(error, line.number, "shape L T R B");
          }
        } else if (kind == "text" && w.size() >= 7) {
          ch.kind = V::VyxCharacterType_Text;
          for (int i = 0; i < 4; ++i) {
            if (!ParseDescriptionFloat(w[3 + i].text, &ch.bounds[i])) return Fail(error, line.number, "text L T R B ...");
          }
          static const char* const kWords[] = {"font", "align", "colour", "height"};
          // Options may come in any order after the bounds, and a repeated one replaces the
          // earlier value.
          for (std::size_t k = 7; k < w.size(); ++k) {
            const std::string& option = w[k].text;
            bool known = false;
            for (int n = 0; n < 4; ++n) {
              if (option != kWords[n]) continue;
              // A keyword without a value, or with one that does not parse, leaves known false and
              // is reported as an unknown option. option still refers to the keyword after k has
              // moved to the value, so the comparisons that remain are not made against the value.
              known = k + 1 < w.size() && ParseDescriptionU32(w[k + 1].text, &ch.textWords[n]);
              ++k;
            }
            if (option == "readonly" || option == "multiline" || option == "wordwrap") {
              // Indices 4, 5 and 6 are positions in textWords, just as 0 to 3 are for the words in
              // kWords; the fields array in Write uses the same order.
              ch.textWords[option == "readonly" ? 4 : option == "multiline" ? 5 : 6] = 1;
              known = true;
            } else if ((option == "initial" || option == "var") && k + 1 < w.size()) {
              (option == "initial" ? ch.initialText : ch.variable) = w[++k].text;
              known = true;
            }
            if (!known) return Fail(error, line.number, "unknown text option \"" + option + "\"");
          }
        } else if (kind == "sound" && w.size() == 3) {
          ch.kind = V::VyxCharacterType_Sound;
        } else if (kind == "bitmap" && w.size() == 3) {
          ch.kind = V::VyxCharacterType_Bitmap;
        } else if (kind == "morph" && w.size() == 5) {
          ch.kind = V::VyxCharacterType_Morph;
          if (!ParseDescriptionU32(w[3].text, &ch.morph[0]) || !ParseDescriptionU32(w[4].text, &ch.morph[1])) {
            return Fail(error, line.number, "morph START END");
          }
        } else if (kind == "statictext" && (w.size() == 7 || w.size() == 14)) {
          if (!StaticText(line, &ch, error)) return false;
        } else if (kind == "font" && w.size() >= 4) {
          ch.kind = V::VyxCharacterType_Font;
          ch.fontName = w[3].text;
          // The glyph list may be empty, since the font's name alone makes up the four words that
          // are required.
          for (std::size_t g = 4; g < w.size(); ++g) {
            std::uint32_t glyph = 0;
            if (!ParseDescriptionU32(w[g].text, &glyph)) return Fail(error, line.number, "glyphs are characters");
            ch.glyphs.push_back(glyph);
          }
        } else if (kind == "sprite" && w.size() == 3) {
          ch.kind = V::VyxCharacterType_Sprite;
          for (;;) {
            if (mAt >= mLines.size()) return Fail(error, line.number, "sprite without end");
            const Line& inner = mLines[mAt++];
            // Frame has already taken the end of each frame, so an end seen here closes the
            // sprite.
            if (inner.words[0].text == "end" && inner.words.size() == 1) break;
            if (inner.words[0].text != "frame" || inner.words.size() != 1) {
              return Fail(error, inner.number, "a sprite holds frames");
            }
            if (!Frame(&ch, error)) return false;
          }
        } else {
          return Fail(error, line.number, "unknown character kind \"" + kind + "\"");
        }
      } else {
        return Fail(error, line.number, "unknown statement \"" + key + "\"");
      }
    }
    // Done after the last line, so that a fill may stand before the character it belongs to. A
    // number that was never defined fails in the same way as one of another kind, and the message
    // names the line of that character's first fill.
    for (const auto& [id, fills] : movie->shapes.fills) {
      const auto ch = movie->characters.find(static_cast<int>(id));
      if (ch == movie->characters.end() || ch->second.kind != V::VyxCharacterType_Shape) {
        return Fail(error, mFillLines[id], "fills belong to a shape character, and " + std::to_string(id) + " is none");
      }
    }
    return true;
  }

 private:
  // Reads controls up to the end of the frame and keeps them in the order given. On entry the
  // cursor stands just past the "frame" line, on success just past its "end".
  bool Frame(Character* ch, std::string* error) {
    std::vector<Control>& frame = ch->frames.emplace_back();
    // The number of the "frame" line itself, used when the lines run out before its end.
    const int start = mAt > 0 ? mLines[mAt - 1].number : 0;
    for (;;) {
      if (mAt >= mLines.size()) return Fail(error, start, "frame without end");
      const Line& line = mLines[mAt++];
      const Tokens& w = line.words;
      if (w[0].text == "end" && w.size() == 1) return true;
      Control control;
      if (w[0].text == "label" && w.size() == 2) {
        control.type = V::VyxControlType_FrameLabel;
        control.label = w[1].text;
      } else if (w[0].text == "bgcolour" && w.size() == 2) {
        control.type = V::VyxControlType_BackgroundColour;
        if (!ParseDescriptionU32(w[1].text, &control.value)) return Fail(error, line.number, "bgcolour C");
      } else if (w[0].text == "remove" && w.size() == 2) {
        control.type = V::VyxControlType_RemoveObject2;
        if (!ParseDescriptionU32(w[1].text, &control.value)) return Fail(error, line.number, "remove DEPTH");
      } else if ((w[0].text == "sound" || w[0].text == "soundstream") && w.size() == 2) {
        // The two sound statements differ in type only and share the value field for their number.
        control.type = w[0].text == "sound" ? V::VyxControlType_StartSound : V::VyxControlType_StartSoundStream;
        if (!ParseDescriptionU32(w[1].text, &control.value)) return Fail(error, line.number, w[0].text + " N");
      } else if (w[0].text == "place" && w.size() >= 2) {
        if (!Place(line, &control, error)) return false;
      } else if ((w[0].text == "action" && w.size() == 1) || (w[0].text == "initaction" && w.size() == 2)) {
        control.type = w.size() == 1 ? V::VyxControlType_DoAction : V::VyxControlType_DoInitAction;
        if (w.size() == 2 && !ParseDescriptionU32(w[1].text, &control.value)) {
          return Fail(error, line.number, "initaction N");
        }
        // Counts the blocks open inside the action. catch and finally do not count, as they share
        // the end of their try. For the lines "function f", "end", "end" the depth goes to 1, back
        // to 0, and the second end closes the action.
        int depth = 0;
        for (;;) {
          if (mAt >= mLines.size()) return Fail(error, line.number, "action without end");
          const Line& inner = mLines[mAt++];
          const std::string& op = inner.words[0].text;
          if (op == "end" && inner.words.size() == 1) {
            if (depth == 0) break;
            --depth;
          } else if (op == "function" || op == "function2" || op == "try" || op == "with") {
            ++depth;
          }
          // Inner ends are kept, because Assembler needs them to close its blocks. The action's
          // own end is not stored; the break above leaves before this line.
          control.script.push_back(inner);
        }
      } else {
        return Fail(error, line.number, "unknown frame statement \"" + w[0].text + "\"");
      }
      frame.push_back(std::move(control));
    }
  }

  // statictext L T R B [matrix a b c d tx ty], then record lines up to end:
  //   record FONT X Y SCALE [cxform SR SG SB SA TR TG TB TA] [glyphs I A I A ...]
  bool StaticText(const Line& line, Character* ch, std::string* error) {
    const Tokens& w = line.words;
    ch->kind = V::VyxCharacterType_StaticText;
    for (int i = 0; i < 4; ++i) {
      if (!ParseDescriptionFloat(w[3 + i].text, &ch->bounds[i])) return Fail(error, line.number, "statictext L T R B");
    }
    // Seven words are the statement, number, kind and four bounds. A matrix adds its keyword and
    // six numbers, which makes 14.
    if (w.size() == 14) {
      if (w[7].text != "matrix") return Fail(error, line.number, "statictext L T R B [matrix a b c d tx ty]");
      for (int i = 0; i < 6; ++i) {
        if (!ParseDescriptionFloat(w[8 + i].text, &ch->matrix[i])) {
          return Fail(error, line.number, "matrix a b c d tx ty");
        }
      }
    }
    for (;;) {
      if (mAt >= mLines.size()) return Fail(error, line.number, "statictext without end");
      const Line& inner = mLines[mAt++];
      const Tokens& r = inner.words;
      if (r[0].text == "end" && r.size() == 1) return true;
      // A fresh record for each line, so options left out mean scale 1, translation 0 and no
      // glyphs, and nothing carries over from the line before.
      StaticTextRecord record;
      const char* usage = "record FONT X Y SCALE [cxform SR SG SB SA TR TG TB TA] [glyphs I A ...]";
      if (r[0].text != "record" || r.size() < 5 || !ParseDescriptionU32(r[1].text, &record.font) ||
          !ParseDescriptionFloat(r[2].text, &record.x) || !ParseDescriptionFloat(r[3].text, &record.y) ||
          !ParseDescriptionFloat(r[4].text, &record.scale)) {
        return Fail(error, inner.number, usage);
      }
      std::size_t k = 5;
      if (k < r.size() && r[k].text == "cxform") {
        // cxform needs eight more words, at k + 1 to k + 8, and the loop below reads them without
        // further tests on the length.
        if (k + 8 >= r.size()) return Fail(error, inner.number, usage);
        for (float& f : record.cxform) {
          if (!ParseDescriptionFloat(r[++k].text, &f)) return Fail(error, inner.number, usage);
        }
        // The loop steps before each read and so ends on the last number; one more step brings k
        // to a possible "glyphs".
        ++k;
      }
      if (k < r.size()) {
        // An odd count would leave an index without its advance. The word glyphs with nothing
        // after it passes and adds none.
        if (r[k].text != "glyphs" || (r.size() - k - 1) % 2 != 0) return Fail(error, inner.number, usage);
        for (++k; k < r.size(); k += 2) {
          std::uint32_t index = 0, advance = 0;
          if (!ParseDescriptionU32(r[k].text, &index) || !ParseDescriptionU32(r[k + 1].text, &advance) ||
              index > 0xFFFF || advance > 0xFFFF) {
            return Fail(error, inner.number, "glyph indices and advances are 16-bit");
          }
          // Index 65 with advance 500 is stored as 0x004101F4. The 16-bit test above keeps the
          // advance from spilling into the index.
          record.glyphs.push_back(index << 16 | advance);
        }
      }
      ch->records.push_back(std::move(record));
    }
  }

  // An action block up to its own "end" (nested blocks kept).
  bool Block(int startLine, std::vector<Line>* script, std::string* error) {
    // The same nesting count as in the action loop of Frame. The words that open a block must
    // agree there, here and in UiMovieDescriptionScripts, or an inner end would be taken for the
    // outer one.
    int depth = 0;
    for (;;) {
      if (mAt >= mLines.size()) return Fail(error, startLine, "action without end");
      const Line& inner = mLines[mAt++];
      const std::string& op = inner.words[0].text;
      if (op == "end" && inner.words.size() == 1) {
        if (depth == 0) return true;
        --depth;
      } else if (op == "function" || op == "function2" || op == "try" || op == "with") {
        ++depth;
      }
      script->push_back(inner);
    }
  }

  // place DEPTH [char N] [move] [matrix a b c d tx ty] [cxform S B] [ratio R]
  //   [name NAME] [clip D] [events]  (events: "on MASK [key K]" blocks, then end)
  bool Place(const Line& line, Control* c, std::string* error) {
    // Each option sets its flag bit as well as its field, so a matrix spelled out with the default
    // numbers still counts as given.
    const Tokens& w = line.words;
    c->type = V::VyxControlType_PlaceObject2;
    if (!ParseDescriptionU32(w[1].text, &c->value)) return Fail(error, line.number, "place DEPTH ...");
    bool events = false;
    for (std::size_t k = 2; k < w.size(); ++k) {
      const std::string& o = w[k].text;
      // k is captured by reference, so each call looks ahead from the word in hand. An option with
      // too few operands after it matches no branch and ends up in the "unknown place option"
      // message.
      auto need = [&](std::size_t n) { return k + n < w.size(); };
      if (o == "char" && need(1)) {
        if (!ParseDescriptionU32(w[++k].text, &c->character)) return Fail(error, line.number, "char N");
        c->flags |= V::VyxPlaceObjectFlag_Character;
      } else if (o == "move") {
        c->flags |= V::VyxPlaceObjectFlag_Move;
      } else if (o == "matrix" && need(6)) {
        for (float& f : c->matrix) {
          if (!ParseDescriptionFloat(w[++k].text, &f)) return Fail(error, line.number, "matrix a b c d tx ty");
        }
        c->flags |= V::VyxPlaceObjectFlag_Matrix;
      } else if (o == "cxform" && need(2)) {
        if (!ParseDescriptionU32(w[k + 1].text, &c->cxScale) || !ParseDescriptionU32(w[k + 2].text, &c->cxBias)) {
          return Fail(error, line.number, "cxform SCALE BIAS");
        }
        k += 2;
        c->flags |= V::VyxPlaceObjectFlag_CXForm;
      } else if (o == "ratio" && need(1)) {
        if (!ParseDescriptionFloat(w[++k].text, &c->ratio)) return Fail(error, line.number, "ratio R");
        c->flags |= V::VyxPlaceObjectFlag_Ratio;
      } else if (o == "name" && need(1)) {
        c->name = w[++k].text;
        c->flags |= V::VyxPlaceObjectFlag_Name;
      } else if (o == "clip" && need(1)) {
        std::uint32_t d = 0;
        if (!ParseDescriptionU32(w[++k].text, &d)) return Fail(error, line.number, "clip D");
        c->clipDepth = static_cast<std::int32_t>(d);
        c->flags |= V::VyxPlaceObjectFlag_DefineClip;
      } else if (o == "events" && k + 1 == w.size()) {
        // events has to be the last word, because its blocks follow on the lines below and are
        // read once this loop is done.
        events = true;
        c->flags |= V::VyxPlaceObjectFlag_Actions;
      } else {
        return Fail(error, line.number, "unknown place option \"" + o + "\"");
      }
    }
    while (events) {
      if (mAt >= mLines.size()) return Fail(error, line.number, "events without end");
      const Line& inner = mLines[mAt++];
      const Tokens& iw = inner.words;
      if (iw[0].text == "end" && iw.size() == 1) break;
      EventBlock block;
      // Two words give a mask alone and four add a key; with two the key stays 0. The size test
      // inside the last group keeps the third and fourth words from being read when they are not
      // there.
      if (iw[0].text != "on" || (iw.size() != 2 && iw.size() != 4) || !ParseDescriptionU32(iw[1].text, &block.mask) ||
          (iw.size() == 4 && (iw[2].text != "key" || !ParseDescriptionU32(iw[3].text, &block.key)))) {
        return Fail(error, inner.number, "on MASK [key K]");
      }
      // Block takes the lines up to the end of this "on", so what follows is either the next "on"
      // or the end that closes the events.
      if (!Block(inner.number, &block.script, error)) return false;
      c->events.push_back(std::move(block));
    }
    return true;
  }

  // fill CHAR rect L T R B colour C | polygon X Y X Y X Y ... colour C |
  //   texture ID L T R B size W H gradient C0 C1 [vertical]
  // (colours 0xRRGGBBAA; the gradient runs from the bitmap's left to its
  // right edge, or its top to its bottom).
  bool Fill(Movie& movie, const Line& line, std::string* error) {
    // The character may be defined further down, so only the range of its number is tested here;
    // Parse matches fills with characters at the end.
    const Tokens& w = line.words;
    std::uint32_t id = 0;
    if (!ParseDescriptionU32(w[1].text, &id) || id == 0 || id > 4096) {
      return Fail(error, line.number, "fill CHAR rect|polygon|texture ...");
    }
    UiShapeFill fill;
    const std::string& kind = w[2].text;
    auto colour = [](std::uint32_t c, std::uint8_t* rgba) {
      // The first digits are red: 0xFF8000FF gives 255, 128, 0, 255.
      for (int i = 0; i < 4; ++i) rgba[i] = static_cast<std::uint8_t>(c >> (24 - 8 * i));
    };
    auto numbers = [&](std::size_t from, std::size_t count, std::vector<float>* out) {
      // Tests the index as well as the text, so a line that is too short fails here and is not
      // read past its last word.
      for (std::size_t i = from; i < from + count; ++i) {
        float v = 0;
        if (i >= w.size() || !ParseDescriptionFloat(w[i].text, &v)) return false;
        out->push_back(v);
      }
      return true;
    };
    std::uint32_t c = 0;
    if (kind == "rect" || kind == "polygon") {
      // Five words are not coordinates: fill, the number, the kind, colour and the colour's value.
      // A rect line thus has nine words. The condition keeps a short line from wrapping the
      // unsigned subtraction round to a huge count.
      const std::size_t points = w.size() >= 5 ? w.size() - 5 : 0;
      // The length test has to stay first, as the one after it looks two words back from the end.
      if (w.size() < 5 || w[w.size() - 2].text != "colour" || !ParseDescriptionU32(w.back().text, &c) ||
          (kind == "rect" && points != 4) || (kind == "polygon" && (points < 6 || points % 2 != 0)) ||
          !numbers(3, points, &fill.points)) {
        return Fail(error, line.number,
                    kind == "rect" ? "fill CHAR rect L T R B colour C" : "fill CHAR polygon X Y X Y X Y ... colour C");
      }
      fill.kind = kind == "rect" ? UiShapeFill::Rect : UiShapeFill::Polygon;
      colour(c, fill.rgba);
    } else if (kind == "texture") {
      std::uint32_t size[2] = {};
      std::uint32_t from = 0, to = 0;
      const bool vertical = w.size() == 15 && w[14].text == "vertical";
      // The word count is settled first, since the tests that follow index as far as word 13. The
      // limit of 1024 a side holds the texels of one fill to 4 MiB.
      if ((w.size() != 14 && !vertical) || !ParseDescriptionU32(w[3].text, &fill.textureId) || fill.textureId == 0 ||
          !numbers(4, 4, &fill.points) || w[8].text != "size" || !ParseDescriptionU32(w[9].text, &size[0]) ||
          !ParseDescriptionU32(w[10].text, &size[1]) || size[0] == 0 || size[1] == 0 || size[0] > 1024 ||
          size[1] > 1024 || w[11].text != "gradient" || !ParseDescriptionU32(w[12].text, &from) ||
          !ParseDescriptionU32(w[13].text, &to)) {
        return Fail(error, line.number, "fill CHAR texture ID L T R B size W H gradient C0 C1 [vertical]");
      }
      fill.kind = UiShapeFill::TexturedRect;
      fill.textureWidth = static_cast<std::int32_t>(size[0]);
      fill.textureHeight = static_cast<std::int32_t>(size[1]);
      std::uint8_t a[4], b[4];
      colour(from, a);
      colour(to, b);
      fill.texels.resize(std::size_t{size[0]} * size[1] * 4);
      // The number of steps from the first texel to the last, one less than the texels along that
      // side. A single texel gives 0, which the loop treats apart because it divides by this.
      const std::uint32_t steps = (vertical ? size[1] : size[0]) - 1;
      for (std::uint32_t y = 0; y < size[1]; ++y) {
        for (std::uint32_t x = 0; x < size[0]; ++x) {
          const std::uint32_t at = vertical ? y : x;
          for (int k = 0; k < 4; ++k) {
            // A linear blend; adding half the divisor rounds to the nearest whole number. From 0
            // to 255 over four texels there are 3 steps and the values are 0, 85, 170 and 255.
            const int v = steps == 0 ? a[k] : (a[k] * static_cast<int>(steps - at) + b[k] * static_cast<int>(at) +
                                               static_cast<int>(steps / 2)) / static_cast<int>(steps);
            fill.texels[(std::size_t{y} * size[0] + x) * 4 + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(v);
          }
        }
      }
    } else {
      return Fail(error, line.number, "fill CHAR rect|polygon|texture ...");
    }
    // Fills of one character stay in the order of their lines.
    movie.shapes.fills[id].push_back(std::move(fill));
    // emplace leaves an entry that exists alone, which keeps the number of the first line.
    mFillLines.emplace(id, line.number);
    return true;
  }

  std::vector<Line> mLines;
  // Index of the next unread line, shared by all the parse methods; each one leaves it just past
  // what it has taken.
  std::size_t mAt = 0;
  std::map<std::uint32_t, int> mFillLines;  // the first fill line of each character
};

// ---------------------------------------------------------------------------
// Writing.

struct Constant {
  // Decides how value is read: as an integer, the bits of a float, a register or lookup number, or
  // 0 or 1 for a boolean.
  std::uint32_t type;
  // Strings keep 0 here; Write works out the offset of the text when it builds the table.
  std::uint32_t value;
  std::string text;
};

// Grows the movie image at its tail and hands out byte offsets into it. Offsets are used and not
// pointers, because the vector may move its storage as it grows. Space is reserved first and
// filled through W32 afterwards. String fields and late arrays are only queued, and Finish fills
// them; it has to run once, after the last record and script.
class Writer {
 public:
  // Open to the assembler, which measures blocks by its size and sets single bytes inside records.
  std::vector<std::uint8_t> b;
  // One list for the entire movie. Value lists refer to an entry by its index, so entries must not
  // be moved or dropped once added.
  std::vector<Constant> constants;

  std::uint32_t Align() {
    while (b.size() % 4 != 0) b.push_back(0);
    return static_cast<std::uint32_t>(b.size());
  }
  // Pads to a multiple of 4, then adds n zero bytes and returns where they start: with 13 bytes
  // written, Reserve(8) returns 16 and the size becomes 24. The zeros matter, because fields left
  // unwritten are read as offset 0 or count 0.
  std::uint32_t Reserve(std::size_t n) {
    const std::uint32_t at = Align();
    b.resize(b.size() + n, 0);
    return at;
  }
  // Overwrites in place; the four bytes at this offset must have been reserved before.
  void W32(std::uint32_t at, std::uint32_t v) { V::VyxWrite32(b.data() + at, v); }
  void WFloat(std::uint32_t at, float f) {
    std::uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    W32(at, bits);
  }
  void Byte(std::uint8_t v) { b.push_back(v); }
  // Queues the text. The field stays 0 until Finish has placed the string and knows its offset.
  void StringRef(std::uint32_t field, const std::string& text) { mStrings.emplace_back(field, text); }
  // An array of words placed at the end; stringWords name entries that are
  // string references.
  void LateArray(std::uint32_t field, std::vector<std::uint32_t> words,
                 std::vector<std::pair<std::size_t, std::string>> stringWords = {}) {
    // Kept aside because space can only be added at the tail, and while a script is being
    // assembled that would put the array between two instructions.
    mArrays.push_back({field, std::move(words), std::move(stringWords)});
  }

  // Arrays go first, because placing one can queue more strings for its entries; the string pass
  // that follows then covers those as well.
  void Finish() {
    for (LateArrayT& a : mArrays) {
      // An empty array takes no space and leaves its field at 0.
      if (a.words.empty()) continue;
      const std::uint32_t at = Reserve(a.words.size() * 4);
      for (std::size_t i = 0; i < a.words.size(); ++i) W32(at + static_cast<std::uint32_t>(i) * 4, a.words[i]);
      // Entry 1 of an array placed at 200 becomes a string field at 204.
      for (auto& [index, text] : a.strings) StringRef(at + static_cast<std::uint32_t>(index) * 4, text);
      W32(a.field, at);
    }
    // Maps each text to its offset, so a name used many times is stored once and all its fields
    // point to the same copy.
    std::map<std::string, std::uint32_t> placed;
    for (auto& [field, text] : mStrings) {
      auto it = placed.find(text);
      if (it == placed.end()) {
        // Strings are packed without alignment, one zero byte after each.
        const std::uint32_t at = static_cast<std::uint32_t>(b.size());
        b.insert(b.end(), text.begin(), text.end());
        b.push_back(0);
        it = placed.emplace(text, at).first;
      }
      W32(field, it->second);
    }
    // Brings the image back to a whole number of words after the unaligned strings.
    Align();
  }

 private:
  struct LateArrayT {
    std::uint32_t field;
    std::vector<std::uint32_t> words;
    std::vector<std::pair<std::size_t, std::string>> strings;
  };
  std::vector<std::pair<std::uint32_t, std::string>> mStrings;
  std::vector<LateArrayT> mArrays;
};

// Works out the type from the spelling. Quotes win, so "true" in quotes is a string. Then come the
// fixed words, r:N and d:N, a dot for a float, and last a decimal integer; 1.0 is thus a float and
// 1 an integer.
bool ParseValue(const DescriptionToken& w, Constant* c) {
  if (w.quoted) {
    *c = {V::VyxConstant_String, 0, w.text};
    return true;
  }
  const std::string& t = w.text;
  if (t == "true" || t == "false") {
    *c = {V::VyxConstant_Boolean, t == "true" ? 1u : 0u, ""};
    return true;
  }
  if (t == "undefined") {
    *c = {V::VyxConstant_Undefined, 0, ""};
    return true;
  }
  if (t.size() > 2 && (t[0] == 'r' || t[0] == 'd') && t[1] == ':') {
    std::uint32_t n = 0;
    if (!ParseDescriptionU32(t.substr(2), &n)) return false;
    *c = {t[0] == 'r' ? V::VyxConstant_Register : V::VyxConstant_Lookup, n, ""};
    return true;
  }
  if (t.find('.') != std::string::npos) {
    float f = 0;
    if (!ParseDescriptionFloat(t, &f)) return false;
    std::uint32_t bits;
    // The float is kept as its bit pattern in the value word, and Reader::Value copies it back the
    // same way.
    std::memcpy(&bits, &f, sizeof bits);
    *c = {V::VyxConstant_Float, bits, ""};
    return true;
  }
  char* end = nullptr;
  const long long n = std::strtoll(t.c_str(), &end, 10);
  // The entire word has to be a number within the signed 32-bit range. One too large even for long
  // long comes back from strtoll as the limit of that type and fails the same test.
  if (end == t.c_str() || *end != 0 || n < INT32_MIN || n > INT32_MAX) return false;
  *c = {V::VyxConstant_Integer, static_cast<std::uint32_t>(static_cast<std::int32_t>(n)), ""};
  return true;
}

// Turns the lines of one action script into bytes at the writer's tail. An instruction is an
// opcode byte, then its operand record, if it has one, on a 4-byte boundary, then the bodies it
// encloses; blocks nest by recursion between Sequence and Instruction. Labels belong to one
// Assembler, so a branch can't lead into another script.
class Assembler {
 public:
  Assembler(Writer& w, const std::vector<Line>& lines, std::string* error) : mW(w), mLines(lines), mError(error) {}

  // Assembles the script, then fills in the branches, which is possible only when all labels are
  // known. An end, catch or finally that comes back to this level has no block to close and is an
  // error.
  bool Stream() {
    std::string terminator;
    if (!Sequence(&terminator)) return false;
    if (!terminator.empty()) return Fail(mError, mLast, "\"" + terminator + "\" outside a block");
    // The zero byte that ends the stream. A label after the last instruction points at it.
    mW.Byte(0);
    for (auto& [field, label, line] : mBranches) {
      auto it = mLabels.find(label);
      if (it == mLabels.end()) return Fail(mError, line, "unknown label \"" + label + "\"");
      // The distance from the byte after the field to the label. A field at 100 with its label at
      // 120 gets 16; with the label at 80 it gets -24, stored as 0xFFFFFFE8.
      mW.W32(field, static_cast<std::uint32_t>(static_cast<std::int64_t>(it->second) - (field + 4)));
    }
    return true;
  }

 private:
  // Emits lines until end, catch or finally (returned) or the end of the
  // stream ("").
  bool Sequence(std::string* terminator) {
    terminator->clear();
    while (mAt < mLines.size()) {
      const Line& line = mLines[mAt++];
      mLast = line.number;
      const Tokens& w = line.words;
      // A quoted first word becomes an empty op, so it can neither close a block nor set a label;
      // Instruction then refuses it.
      const std::string op = w[0].quoted ? std::string() : w[0].text;
      if (op == "end" || op == "catch" || op == "finally") {
        if (w.size() != 1) return Fail(mError, line.number, "\"" + op + "\" stands alone");
        *terminator = op;
        return true;
      }
      if (w.size() == 1 && op.size() > 1 && op.back() == ':') {
        const std::string name = op.substr(0, op.size() - 1);
        // The label marks the next opcode byte, with no padding in between, because alignment
        // happens after the opcode. Nested blocks share this one map, so a name can be used once
        // in a script, function bodies included.
        if (!mLabels.emplace(name, static_cast<std::uint32_t>(mW.b.size())).second) {
          return Fail(mError, line.number, "label defined twice");
        }
        continue;
      }
      if (!Instruction(line)) return false;
    }
    return true;
  }

  // Sequence plus the demand that the block was closed before the lines ran out. The caller still
  // has to look at the word that closed it, since catch and finally arrive here too.
  bool Block(const char* what, int line, std::string* terminator) {
    if (!Sequence(terminator)) return false;
    if (terminator->empty()) return Fail(mError, line, std::string(what) + " without end");
    return true;
  }

  // Adds a new constant for each word, without looking for an equal one, and collects their
  // indices. The record gets the count in its first word and, through LateArray, the offset of the
  // index list in its second.
  bool Values(const Line& line, std::size_t from, std::uint32_t rec) {
    std::vector<std::uint32_t> items;
    for (std::size_t i = from; i < line.words.size(); ++i) {
      Constant c;
      if (!ParseValue(line.words[i], &c)) return Fail(mError, line.number, "not a value: " + line.words[i].text);
      items.push_back(static_cast<std::uint32_t>(mW.constants.size()));
      mW.constants.push_back(c);
    }
    mW.W32(rec, static_cast<std::uint32_t>(items.size()));
    mW.LateArray(rec + 4, std::move(items));
    return true;
  }

  // Writes the opcode, then lets the layout from the action table choose the operand record. Bytes
  // already written are not taken back on failure, since the error ends the assembly as a whole.
  bool Instruction(const Line& line) {
    const Tokens& w = line.words;
    const int opcode = OpcodeOf(w[0].text);
    if (opcode < 0 || w[0].quoted) return Fail(mError, line.number, "unknown instruction \"" + w[0].text + "\"");
    const V::VyxActionInfo& info = V::VyxGetActionInfo(static_cast<unsigned>(opcode));
    mW.Byte(static_cast<std::uint8_t>(opcode));
    // n counts the instruction word itself, so want(1) stands for no operands.
    auto want = [&](std::size_t n) {
      if (w.size() == n) return true;
      return Fail(mError, line.number, "\"" + w[0].text + "\" takes " + std::to_string(n - 1) + " operand(s)");
    };
    switch (info.layout) {
      case V::VyxOperandLayout::None:
        return want(1);
      case V::VyxOperandLayout::Word: {
        std::uint32_t n = 0;
        if (!want(2) || !ParseDescriptionU32(w[1].text, &n)) return Fail(mError, line.number, "a number operand");
        // The record is aligned behind the opcode byte: with the opcode at 20, the operand is at
        // 24 and the bytes between are zero.
        mW.W32(mW.Reserve(4), n);
        return true;
      }
      case V::VyxOperandLayout::String: {
        if (!want(2)) return false;
        const std::uint32_t rec = mW.Reserve(4);
        // An empty string stays at offset 0, which Reader::Text turns back into an empty text.
        if (!w[1].text.empty()) mW.StringRef(rec, w[1].text);
        return true;
      }
      case V::VyxOperandLayout::TwoStrings: {
        if (!want(3)) return false;
        const std::uint32_t rec = mW.Reserve(8);
        if (!w[1].text.empty()) mW.StringRef(rec, w[1].text);
        if (!w[2].text.empty()) mW.StringRef(rec + 4, w[2].text);
        return true;
      }
      case V::VyxOperandLayout::ValueList:
        return Values(line, 1, mW.Reserve(8));
      case V::VyxOperandLayout::Branch: {
        if (!want(2)) return false;
        // The label may come later in the script, so only the place of the field is noted here,
        // with the line for a possible error; Stream fills it in.
        mBranches.push_back({mW.Reserve(4), w[1].text, line.number});
        return true;
      }
      case V::VyxOperandLayout::With: {
        if (!want(1)) return false;
        const std::uint32_t rec = mW.Reserve(4);
        std::string terminator;
        if (!Block("with", line.number, &terminator)) return false;
        if (terminator != "end") return Fail(mError, line.number, "with ends with end");
        // The byte length of the body, which starts right after this word. The closing end writes
        // no byte of its own, so the length is all that marks where the body stops.
        mW.W32(rec, static_cast<std::uint32_t>(mW.b.size() - (rec + 4)));
        return true;
      }
      case V::VyxOperandLayout::DefineFunction:
      case V::VyxOperandLayout::DefineFunction2:
        return Function(line, info.layout == V::VyxOperandLayout::DefineFunction2);
      case V::VyxOperandLayout::Try:
        return Try(line);
      default:
        return Fail(mError, line.number, "reserved instruction");
    }
  }

  // Writes the function record and then the body directly behind it. The name at 0 and the
  // parameter count at 4 are common to both forms. The second form has a word for flags and
  // registers at 8, which moves the parameter array, body length and markers along by 4.
  bool Function(const Line& line, bool two) {
    const Tokens& w = line.words;
    if (w.size() < 2) return Fail(mError, line.number, "a function has a name (\"\" for none)");
    const std::uint32_t rec = mW.Reserve(two ? V::kVyxDefineFunction2Size : V::kVyxDefineFunctionSize);
    if (!w[1].text.empty()) mW.StringRef(rec, w[1].text);
    std::vector<std::uint32_t> words;
    std::vector<std::pair<std::size_t, std::string>> names;
    std::uint16_t flags = 0;
    std::uint32_t regs = 0;
    int params = 0;
    for (std::size_t i = 2; i < w.size(); ++i) {
      const std::string& t = w[i].text;
      // flags and regs count as keywords only when a word follows; otherwise the word goes on to
      // the parameter test, which refuses it.
      if (two && t == "flags" && i + 1 < w.size()) {
        // The added comma lets the loop treat the last name like the others: "this,root" is
        // searched as "this,root," and cut at both commas.
        std::string list = w[++i].text + ",";
        for (std::size_t s = 0, e; (e = list.find(',', s)) != std::string::npos; s = e + 1) {
          const std::string f = list.substr(s, e - s);
          bool known = false;
          for (const auto& [name, bit] : kFunction2Flags) {
            if (f == name) {
              // Flags add up, so naming one twice changes nothing.
              flags = static_cast<std::uint16_t>(flags | bit);
              known = true;
            }
          }
          if (!known) return Fail(mError, line.number, "unknown function2 flag \"" + f + "\"");
        }
      } else if (two && t == "regs" && i + 1 < w.size()) {
        if (!ParseDescriptionU32(w[++i].text, &regs) || regs > 0xFFFF) return Fail(mError, line.number, "regs N");
      } else if (two) {
        const std::size_t colon = t.find(':');
        std::uint32_t reg = 0;
        if (t.size() < 4 || t[0] != 'r' || colon == std::string::npos ||
            !ParseDescriptionU32(t.substr(1, colon - 1), &reg)) {
          return Fail(mError, line.number, "function2 parameters are rN:name");
        }
        // A parameter takes two words in this form, the register and the offset of its name. For
        // r2:x they are 2 and 0, and the 0 is replaced when Finish places the name.
        words.push_back(reg);
        words.push_back(0);
        names.emplace_back(words.size() - 1, t.substr(colon + 1));
        ++params;
      } else {
        // The plain form has one word for each parameter, the offset of its name alone.
        words.push_back(0);
        names.emplace_back(words.size() - 1, t);
        ++params;
      }
    }
    mW.W32(rec + 4, static_cast<std::uint32_t>(params));
    // Registers go in the high half and flags in the low: 4 registers with flags 0x0002 give
    // 0x00040002.
    if (two) mW.W32(rec + 8, (regs << 16) | flags);
    mW.LateArray(rec + (two ? 12 : 8), std::move(words), std::move(names));
    const std::uint32_t pool = rec + (two ? 20 : 16);
    mW.W32(pool, V::kVyxPoolMarker0);
    mW.W32(pool + 4, V::kVyxPoolMarker1);
    // Nothing has been added since the record was reserved, as the parameter array is only queued,
    // so the body starts right at the record's end.
    const std::uint32_t body = static_cast<std::uint32_t>(mW.b.size());
    std::string terminator;
    if (!Block("function", line.number, &terminator)) return false;
    if (terminator != "end") return Fail(mError, line.number, "a function ends with end");
    // Filled in last, because the length is known only when the body has been written.
    mW.W32(rec + (two ? 16 : 12), static_cast<std::uint32_t>(mW.b.size() - body));
    return true;
  }

  // Writes a record with three block lengths at 0, 4 and 8, a flag byte at 12, a register byte at
  // 15 and the offset of a name at 16. The try, catch and finally bodies follow one after another
  // without padding, and one that is left out keeps length 0.
  bool Try(const Line& line) {
    const Tokens& w = line.words;
    const std::uint32_t rec = mW.Reserve(V::kVyxTrySize);
    std::uint8_t flags = 0;
    if (w.size() == 3 && w[1].text == "catch") {
      const std::string& t = w[2].text;
      std::uint32_t reg = 0;
      // r:N without quotes catches into a register; in quotes the same text is taken as a name.
      if (!w[2].quoted && t.size() > 2 && t[0] == 'r' && t[1] == ':' && ParseDescriptionU32(t.substr(2), &reg)) {
        // The record has a single byte for the register.
        if (reg > 255) return Fail(mError, line.number, "catch registers are 0 to 255");
        flags |= V::kVyxTryCatchInRegister;
        mW.b[rec + 15] = static_cast<std::uint8_t>(reg);
      } else {
        mW.StringRef(rec + 16, t);
      }
    } else if (w.size() != 1) {
      return Fail(mError, line.number, "try [catch NAME | catch r:N]");
    }
    std::uint32_t start = static_cast<std::uint32_t>(mW.b.size());
    std::string terminator;
    if (!Block("try", line.number, &terminator)) return false;
    mW.W32(rec, static_cast<std::uint32_t>(mW.b.size() - start));
    // terminator says what comes next. Reading the catch body overwrites it, so the test for
    // finally below works both straight after a try and after a catch.
    if (terminator == "catch") {
      flags |= V::kVyxTryHasCatch;
      start = static_cast<std::uint32_t>(mW.b.size());
      if (!Block("catch", line.number, &terminator)) return false;
      mW.W32(rec + 4, static_cast<std::uint32_t>(mW.b.size() - start));
    }
    if (terminator == "finally") {
      flags |= V::kVyxTryHasFinally;
      start = static_cast<std::uint32_t>(mW.b.size());
      if (!Block("finally", line.number, &terminator)) return false;
      mW.W32(rec + 8, static_cast<std::uint32_t>(mW.b.size() - start));
    }
    // Only end may be left at this point. This also turns down a second catch, or a catch after
    // finally.
    if (terminator != "end") return Fail(mError, line.number, "try ends with end");
    // Written through the index, since the buffer may have moved while the bodies were added.
    mW.b[rec + 12] = flags;
    return true;
  }

  // A branch waiting for its label: the place of the offset word, the name to look up, and the
  // line to report if that name is not found.
  struct Branch {
    std::uint32_t field;
    std::string label;
    int line;
  };
  Writer& mW;
  const std::vector<Line>& mLines;
  std::string* mError;
  std::size_t mAt = 0;
  // Number of the last line read, for the error about a closing word without a block.
  int mLast = 0;
  // Image offset of each label of this script.
  std::map<std::string, std::uint32_t> mLabels;
  std::vector<Branch> mBranches;
};

// Writes the frames of a sprite or of the main animation. movie is the offset of the movie part
// inside a character record that already exists. The frame array is reserved as a whole; then each
// frame gets a list of control offsets, followed by its control records, each with its scripts
// behind it.
bool WriteMovie(Writer& w, std::uint32_t movie, const Character& ch, std::string* error) {
  w.W32(movie + Lay::kMovieFrameCount, static_cast<std::uint32_t>(ch.frames.size()));
  if (ch.frames.empty()) return true;
  const std::uint32_t frames = w.Reserve(ch.frames.size() * Lay::kFrameSize);
  w.W32(movie + Lay::kMovieFrames, frames);
  for (std::size_t n = 0; n < ch.frames.size(); ++n) {
    const std::vector<Control>& controls = ch.frames[n];
    const std::uint32_t frame = frames + static_cast<std::uint32_t>(n) * Lay::kFrameSize;
    w.W32(frame + Lay::kFrameControlCount, static_cast<std::uint32_t>(controls.size()));
    // A frame without controls keeps a list offset of 0.
    if (controls.empty()) continue;
    const std::uint32_t list = w.Reserve(controls.size() * 4);
    w.W32(frame + Lay::kFrameControls, list);
    for (std::size_t i = 0; i < controls.size(); ++i) {
      const Control& c = controls[i];
      // What trails a control varies in length, so records have no fixed distance from each other
      // and are found through the list.
      const std::uint32_t rec = w.Reserve(Lay::kControlSize);
      w.W32(list + static_cast<std::uint32_t>(i) * 4, rec);
      w.W32(rec + Lay::kCtlType, static_cast<std::uint32_t>(c.type));
      switch (c.type) {
        case V::VyxControlType_FrameLabel: w.StringRef(rec + Lay::kLabelText, c.label); break;
        case V::VyxControlType_BackgroundColour: w.W32(rec + Lay::kBackgroundColour, c.value); break;
        case V::VyxControlType_RemoveObject2: w.W32(rec + Lay::kRemoveDepth, c.value); break;
        case V::VyxControlType_StartSound:
        case V::VyxControlType_StartSoundStream: w.W32(rec + Lay::kSoundControlID, c.value); break;
        case V::VyxControlType_PlaceObject2: {
          w.W32(rec + Lay::kPlaceFlags, c.flags);
          w.W32(rec + Lay::kPlaceDepth, c.value);
          // All ones marks a place without a character; 0 would name the main animation's slot.
          w.W32(rec + Lay::kPlaceCharacter, (c.flags & V::VyxPlaceObjectFlag_Character) != 0 ? c.character : 0xFFFFFFFFu);
          for (int m = 0; m < 6; ++m) w.WFloat(rec + Lay::kPlaceMatrix + static_cast<std::uint32_t>(m) * 4, c.matrix[m]);
          w.W32(rec + Lay::kPlaceCXForm, c.cxScale);
          w.W32(rec + Lay::kPlaceCXForm + 4, c.cxBias);
          w.WFloat(rec + Lay::kPlaceRatio, c.ratio);
          if (!c.name.empty()) w.StringRef(rec + Lay::kPlaceName, c.name);
          w.W32(rec + Lay::kPlaceClipDepth, static_cast<std::uint32_t>(c.clipDepth));
          // Without events the actions field stays 0, which Dump takes as the sign that there is
          // no event set.
          if (!c.events.empty()) {
            const std::uint32_t set = w.Reserve(Lay::kEventSetSize);
            w.W32(rec + Lay::kPlaceActions, set);
            w.W32(set, static_cast<std::uint32_t>(c.events.size()));
            const std::uint32_t blocks = w.Reserve(c.events.size() * Lay::kEventBlockSize);
            w.W32(set + 4, blocks);
            for (std::size_t e = 0; e < c.events.size(); ++e) {
              const std::uint32_t block = blocks + static_cast<std::uint32_t>(e) * Lay::kEventBlockSize;
              w.W32(block, c.events[e].mask);
              w.W32(block + 4, c.events[e].key);
              // Needed because the script of the event before this one ended on a single zero
              // byte. Align runs before W32 takes the address of the buffer, so growing the image
              // inside this call does not leave a stale pointer.
              w.W32(block + Lay::kEventBlockStream, w.Align());
              // One assembler for each script, so the same label name in two events does not
              // clash.
              Assembler assembler(w, c.events[e].script, error);
              if (!assembler.Stream()) return false;
            }
          }
          break;
        }
        case V::VyxControlType_DoAction:
        case V::VyxControlType_DoInitAction: {
          const bool init = c.type == V::VyxControlType_DoInitAction;
          if (init) w.W32(rec + Lay::kInitSprite, c.value);
          // The control record was the last thing reserved, so its stream starts at the present
          // end of the image.
          w.W32(rec + (init ? Lay::kInitStream : Lay::kDoActionStream), static_cast<std::uint32_t>(w.b.size()));
          Assembler assembler(w, c.script, error);
          if (!assembler.Stream()) return false;
          break;
        }
        default: break;
      }
    }
  }
  return true;
}

// Lays out the image, then the constant table, and then has the player's validator judge the pair.
// The character records are all reserved before a body is written, so their offsets are known for
// the character list while frames, scripts and text records are added at the tail.
bool Write(const Movie& movie, UiMovieBlobs* out, std::string* error) {
  Writer w;
  // With 16 bytes of head in place, the main character's record lands at offset 16.
  w.b.assign(16, 0);
  std::memcpy(w.b.data(), kImageId, 8);
  w.b[Lay::kVersionMark] = ':';
  // Holds for a single digit, which the parser ensures by accepting only 6 and 7.
  w.b[Lay::kVersionDigit] = static_cast<std::uint8_t>('0' + movie.version);
  // One more than the highest slot in use, imports included. With characters 0 and 3 and an import
  // at 7 the list has 8 entries, and the six slots without a character stay 0.
  int count = movie.characters.rbegin()->first + 1;
  for (const Movie::Import& im : movie.imports) count = std::max(count, im.slot + 1);
  const std::uint32_t main = w.Reserve(Lay::kCharacterSize);
  const std::uint32_t chars = w.Reserve(static_cast<std::size_t>(count) * 4);
  std::map<int, std::uint32_t> records;
  // Slot 0 is entered by hand, because its record was reserved ahead of the character list; the
  // loop below skips it for the same reason.
  records[0] = main;
  for (const auto& [id, ch] : movie.characters) {
    if (id == 0) continue;
    records[id] = w.Reserve(Lay::kCharacterSize);
  }
  for (const auto& [id, at] : records) {
    const Character& ch = movie.characters.at(id);
    w.W32(chars + static_cast<std::uint32_t>(id) * 4, at);
    w.W32(at + Lay::kCharType, static_cast<std::uint32_t>(ch.kind));
    w.W32(at + Lay::kCharParentAnim, Lay::kParentAnimStored);
  }
  // Movie-wide values go into the main record alone: the character list, stage size, frame time,
  // exports and imports.
  w.W32(main + Lay::kAnimCharCount, static_cast<std::uint32_t>(count));
  w.W32(main + Lay::kAnimChars, chars);
  w.W32(main + Lay::kAnimWidth, movie.width);
  w.W32(main + Lay::kAnimHeight, movie.height);
  w.W32(main + Lay::kAnimMsPerFrame, movie.msPerFrame);
  w.W32(main + Lay::kAnimExportCount, static_cast<std::uint32_t>(movie.exports.size()));
  if (!movie.exports.empty()) {
    const std::uint32_t exports = w.Reserve(movie.exports.size() * Lay::kExportSize);
    w.W32(main + Lay::kAnimExports, exports);
    for (std::size_t e = 0; e < movie.exports.size(); ++e) {
      w.StringRef(exports + static_cast<std::uint32_t>(e) * 8, movie.exports[e].first);
      w.W32(exports + static_cast<std::uint32_t>(e) * 8 + 4, static_cast<std::uint32_t>(movie.exports[e].second));
    }
  }
  w.W32(main + Lay::kAnimImportCount, static_cast<std::uint32_t>(movie.imports.size()));
  if (!movie.imports.empty()) {
    const std::uint32_t imports = w.Reserve(movie.imports.size() * Lay::kImportSize);
    w.W32(main + Lay::kAnimImports, imports);
    for (std::size_t m = 0; m < movie.imports.size(); ++m) {
      const std::uint32_t at = imports + static_cast<std::uint32_t>(m) * Lay::kImportSize;
      w.StringRef(at, movie.imports[m].file);
      w.StringRef(at + 4, movie.imports[m].name);
      w.W32(at + 8, static_cast<std::uint32_t>(movie.imports[m].slot));
    }
  }
  // Characters in slot order: items are numbered as resolution visits them.
  for (const auto& [id, at] : records) {
    const Character& ch = movie.characters.at(id);
    switch (ch.kind) {
      case V::VyxCharacterType_Animation:
      case V::VyxCharacterType_Sprite:
        // Scripts add their constants to the writer's one list as they are assembled, so the main
        // movie's come first and the others follow by slot.
        if (!WriteMovie(w, at + Lay::kMovieBody, ch, error)) return false;
        break;
      case V::VyxCharacterType_Shape: {
        // Only the bounds and the slot number go into the image. The fills of the shape stay in
        // the Movie and leave through the shapes argument of AssembleUiMovie.
        for (int i = 0; i < 4; ++i) {
          std::uint32_t bits;
          std::memcpy(&bits, &ch.bounds[i], sizeof bits);
          w.W32(at + Lay::kShapeBounds + static_cast<std::uint32_t>(i) * 4, bits);
        }
        w.W32(at + Lay::kShapeID, static_cast<std::uint32_t>(id));
        break;
      }
      case V::VyxCharacterType_Sound: w.W32(at + Lay::kSoundID, static_cast<std::uint32_t>(id)); break;
      case V::VyxCharacterType_Bitmap: w.W32(at + Lay::kBitmapID, static_cast<std::uint32_t>(id)); break;
      case V::VyxCharacterType_Morph:
        w.W32(at + Lay::kMorphStart, ch.morph[0]);
        w.W32(at + Lay::kMorphEnd, ch.morph[1]);
        break;
      case V::VyxCharacterType_StaticText: {
        for (int i = 0; i < 4; ++i) w.WFloat(at + Lay::kStaticBounds + static_cast<std::uint32_t>(i) * 4, ch.bounds[i]);
        for (int i = 0; i < 6; ++i) w.WFloat(at + Lay::kStaticMatrix + static_cast<std::uint32_t>(i) * 4, ch.matrix[i]);
        w.W32(at + Lay::kStaticRecordCount, static_cast<std::uint32_t>(ch.records.size()));
        // Without records the array offset stays 0.
        if (ch.records.empty()) break;
        const std::uint32_t records = w.Reserve(ch.records.size() * Lay::kStaticRecordSize);
        w.W32(at + Lay::kStaticRecords, records);
        for (std::size_t r = 0; r < ch.records.size(); ++r) {
          const StaticTextRecord& record = ch.records[r];
          const std::uint32_t rec = records + static_cast<std::uint32_t>(r) * Lay::kStaticRecordSize;
          w.W32(rec + Lay::kStaticRecFont, record.font);
          for (int i = 0; i < 8; ++i) {
            w.WFloat(rec + Lay::kStaticRecCXForm + static_cast<std::uint32_t>(i) * 4, record.cxform[i]);
          }
          w.WFloat(rec + Lay::kStaticRecXOffset, record.x);
          w.WFloat(rec + Lay::kStaticRecYOffset, record.y);
          w.WFloat(rec + Lay::kStaticRecScale, record.scale);
          w.W32(rec + Lay::kStaticRecGlyphCount, static_cast<std::uint32_t>(record.glyphs.size()));
          w.LateArray(rec + Lay::kStaticRecGlyphs, record.glyphs);
        }
        break;
      }
      case V::VyxCharacterType_Text: {
        for (int i = 0; i < 4; ++i) w.WFloat(at + Lay::kTextBounds + static_cast<std::uint32_t>(i) * 4, ch.bounds[i]);
        // In the same order as textWords, entry for entry. Changing one means changing the other,
        // along with the indices that Parser uses.
        const std::uint32_t fields[7] = {Lay::kTextFontID,   Lay::kTextAlignment, Lay::kTextColour, Lay::kTextFontHeight,
                                         Lay::kTextReadOnly, Lay::kTextMultiLine, Lay::kTextWordWrap};
        // The font height is a float in the record; the description gives whole pixels.
        for (int i = 0; i < 7; ++i) {
          if (fields[i] == Lay::kTextFontHeight) w.WFloat(at + fields[i], static_cast<float>(ch.textWords[i]));
          else w.W32(at + fields[i], ch.textWords[i]);
        }
        // Empty texts are not stored; their fields stay at offset 0.
        if (!ch.initialText.empty()) w.StringRef(at + Lay::kTextInitialText, ch.initialText);
        if (!ch.variable.empty()) w.StringRef(at + Lay::kTextVariable, ch.variable);
        break;
      }
      case V::VyxCharacterType_Font:
        w.StringRef(at + Lay::kFontName, ch.fontName);
        w.W32(at + Lay::kFontGlyphCount, static_cast<std::uint32_t>(ch.glyphs.size()));
        w.LateArray(at + Lay::kFontGlyphs, ch.glyphs);
        break;
      default: break;
    }
  }
  // Has to follow the last character, since scripts, fonts and static texts queue strings and
  // arrays up to that point.
  w.Finish();
  // The constant table: head, entries in item order, then their texts.
  std::vector<std::uint8_t>& t = out->table;
  // Makes room for the head and all the entries at once, so entry i has a fixed place and the
  // texts can be added behind the last one.
  t.assign(Lay::kTableHeadSize + w.constants.size() * Lay::kConstantSize, 0);
  std::memcpy(t.data(), kTableId, Lay::kTableMagicSize);
  V::VyxWrite32(t.data() + Lay::kTableMainCharacter, main);
  V::VyxWrite32(t.data() + Lay::kTableCount, static_cast<std::uint32_t>(w.constants.size()));
  V::VyxWrite32(t.data() + Lay::kTableEntries, Lay::kTableHeadSize);
  for (std::size_t i = 0; i < w.constants.size(); ++i) {
    const Constant& c = w.constants[i];
    unsigned char* entry = t.data() + Lay::kTableHeadSize + i * Lay::kConstantSize;
    V::VyxWrite32(entry, c.type);
    std::uint32_t value = c.value;
    if (c.type == V::VyxConstant_String) {
      // For a string the entry holds the offset of its text from the start of the table, not of
      // the image.
      value = static_cast<std::uint32_t>(t.size());
      t.insert(t.end(), c.text.begin(), c.text.end());
      t.push_back(0);
      // insert and push_back may have moved the storage, so the entry pointer has to be taken
      // again before it is written through.
      entry = t.data() + Lay::kTableHeadSize + i * Lay::kConstantSize;
    }
    V::VyxWrite32(entry + 4, value);
  }
  while (t.size() % 4 != 0) t.push_back(0);
  out->image = std::move(w.b);
  char report[160];
  // A refusal returns false with both blobs already stored in out.
  if (!V::VyxValidateMovie(out->image.data(), out->image.size(), out->table.data(), out->table.size(), report,
                           sizeof report)) {
    *error = std::string("the player refuses the movie: ") + report;
    return false;
  }
  return true;
}

// number is handed over by pointer and read inside the callback, so each stored line carries the
// line number reached at that moment, which later error messages quote.
bool SplitLines(std::string_view description, std::vector<Line>* lines, std::string* error) {
  int number = 0;
  return ForEachDescriptionLine(
      description, &number,
      [&](const Tokens& words, std::string*) {
        lines->push_back({words, number});
        return true;
      },
      error);
}

// ---------------------------------------------------------------------------
// Reading back.

class Reader {
 public:
  // Keeps raw pointers into both vectors, so they must outlive the reader and stay unchanged.
  // Text, Type and Value follow offsets without a range test, which is why callers run Check
  // first.
  Reader(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& table)
      : mImage(image.data()), mSize(image.size()), mTable(table.data()), mTableSize(table.size()) {}

  // Gives 0 for a word that would cross the end, as at offset 98 of an image of 100 bytes.
  std::uint32_t Word(std::uint32_t at) const { return at + 4 <= mSize ? V::VyxRead32(mImage + at) : 0; }
  // Offset 0 is the image head and so can't be a string. Writer leaves it in the fields of empty
  // texts, and it reads back as an empty one.
  const char* Text(std::uint32_t at) const { return at != 0 ? reinterpret_cast<const char*>(mImage + at) : ""; }

  // Entries start at the offset stored in the table's head and have a fixed size, so the index
  // alone finds one.
  std::uint32_t Type(std::uint32_t index) const {
    return V::VyxRead32(mTable + V::VyxRead32(mTable + Lay::kTableEntries) + index * Lay::kConstantSize);
  }

  // Prints a constant in the spelling of the description: strings in quotes, registers as r:N,
  // lookups as d:N. The text of a string is found by its offset from the start of the table.
  std::string Value(std::uint32_t index) const {
    const unsigned char* entry = mTable + V::VyxRead32(mTable + Lay::kTableEntries) + index * Lay::kConstantSize;
    const std::uint32_t type = Type(index);
    const std::uint32_t v = V::VyxRead32(entry + 4);
    char buffer[48];
    switch (type) {
      case V::VyxConstant_String: return Quote(reinterpret_cast<const char*>(mTable + v));
      case V::VyxConstant_Undefined: return "undefined";
      case V::VyxConstant_Register: return "r:" + std::to_string(v);
      case V::VyxConstant_Lookup: return "d:" + std::to_string(v);
      case V::VyxConstant_Boolean: return v != 0 ? "true" : "false";
      case V::VyxConstant_Integer: return std::to_string(static_cast<std::int32_t>(v));
      case V::VyxConstant_Float: {
        float f;
        std::memcpy(&f, &v, sizeof f);
        // The shortest text that reads back as the same float.
        for (int digits = 6; digits <= 9; ++digits) {
          std::snprintf(buffer, sizeof buffer, "%.*g", digits, static_cast<double>(f));
          if (std::strtof(buffer, nullptr) == f) break;
        }
        std::string s = buffer;
        // A whole float such as 2 prints as 2.0; without the dot ParseValue would take it for an
        // integer.
        if (s.find_first_of(".en") == std::string::npos) s += ".0";
        return s;
      }
      default: return "unknown:" + std::to_string(type);
    }
  }

  // Works in two passes: the first collects the branch targets, the second prints the instructions
  // with a label line at each target it meets. The set is sorted, so labels are numbered by
  // address from L0, whatever names the description used.
  void Stream(std::uint32_t start, std::string* out, int indent) {
    std::set<std::uint32_t> targets;
    Targets(start, 0, &targets);
    mLabels.clear();
    for (std::uint32_t t : targets) mLabels.emplace(t, static_cast<int>(mLabels.size()));
    Block(start, 0, out, indent);
  }

 private:
  // Walks the instructions from at. A nonzero end bounds a nested block; end 0 stands for the
  // outer stream, which stops at opcode 0. An instruction that can't be decoded stops the walk as
  // well.
  void Targets(std::uint32_t at, std::uint32_t end, std::set<std::uint32_t>* targets) {
    for (;;) {
      if (end != 0 && at >= end) return;
      V::VyxDecoded d;
      if (!V::VyxDecodeInstruction(mImage, mSize, at, &d) || (end == 0 && d.opcode == 0)) return;
      const V::VyxActionInfo& info = V::VyxGetActionInfo(d.opcode);
      if (info.layout == V::VyxOperandLayout::Branch) {
        // The offset is signed and counts from the next instruction: 104 with an offset of -24
        // leads back to 80.
        targets->insert(static_cast<std::uint32_t>(static_cast<std::int64_t>(d.next) +
                                                   static_cast<std::int32_t>(Word(d.record))));
      }
      std::uint32_t next = d.next;
      // The bodies lie one after another behind the record, so each starts where the one before it
      // ended. They are searched too, because branches inside them need labels.
      for (int k = 0; k < d.nBlocks; ++k) {
        Targets(next, next + d.blockSize[k], targets);
        next += d.blockSize[k];
      }
      at = next;
    }
  }

  void Put(std::string* out, int indent, const std::string& text) { *out += std::string(indent, ' ') + text + "\n"; }

  // There are two steps to a value: the record gives the offset of an index array, and each index
  // picks a constant from the table. Each value brings its own leading space, so an empty list
  // adds nothing to the line.
  std::string List(std::uint32_t rec) const {
    std::string s;
    const std::uint32_t n = Word(rec);
    const std::uint32_t items = Word(rec + 4);
    for (std::uint32_t i = 0; i < n; ++i) s += " " + Value(Word(items + i * 4));
    return s;
  }

  void Block(std::uint32_t at, std::uint32_t end, std::string* out, int indent) {
    // End offsets of the with bodies that are open, innermost last. Function and try bodies are
    // printed by recursion, but a with body runs on in this same loop at a deeper indent.
    std::vector<std::uint32_t> withEnds;
    for (;;) {
      // A loop, because nested withs may end on the same byte. It comes before the label, so a
      // label on that byte stands after the closing end and not inside the body.
      while (!withEnds.empty() && withEnds.back() == at) {
        withEnds.pop_back();
        indent -= 2;
        Put(out, indent, "end");
      }
      if (end != 0 && at >= end) break;
      auto label = mLabels.find(at);
      // Printed ahead of the decode test, so a branch to the closing zero byte of a stream still
      // finds its label in the text.
      if (label != mLabels.end()) Put(out, indent, "L" + std::to_string(label->second) + ":");
      V::VyxDecoded d;
      if (!V::VyxDecodeInstruction(mImage, mSize, at, &d) || (end == 0 && d.opcode == 0)) break;
      const V::VyxActionInfo& info = V::VyxGetActionInfo(d.opcode);
      std::string line = info.name != nullptr ? Lower(info.name) : "opcode" + std::to_string(d.opcode);
      const std::uint32_t rec = d.record;
      std::uint32_t next = d.next;
      switch (info.layout) {
        case V::VyxOperandLayout::Word: line += " " + std::to_string(Word(rec)); break;
        case V::VyxOperandLayout::String: line += " " + Quote(Text(Word(rec))); break;
        case V::VyxOperandLayout::TwoStrings:
          line += " " + Quote(Text(Word(rec))) + " " + Quote(Text(Word(rec + 4)));
          break;
        case V::VyxOperandLayout::ValueList:
          line += List(rec);
          break;
        case V::VyxOperandLayout::Branch: {
          const auto target = static_cast<std::uint32_t>(static_cast<std::int64_t>(d.next) +
                                                         static_cast<std::int32_t>(Word(rec)));
          // Targets has walked these instructions before and entered the address, so the lookup
          // finds the number given to it.
          line += " L" + std::to_string(mLabels[target]);
          break;
        }
        case V::VyxOperandLayout::With:
          Put(out, indent, line);
          indent += 2;
          // The length counts from the instruction after the with, so this is the first byte
          // outside its body.
          withEnds.push_back(d.next + Word(rec));
          at = d.next;
          continue;
        case V::VyxOperandLayout::DefineFunction:
        case V::VyxOperandLayout::DefineFunction2: {
          const bool two = info.layout == V::VyxOperandLayout::DefineFunction2;
          line = two ? "function2 " : "function ";
          const char* name = Text(Word(rec));
          // A function without a name prints as a pair of quotes, since the assembler insists on a
          // word in that place.
          line += *name != 0 ? std::string(name) : "\"\"";
          const std::uint32_t params = Word(rec + (two ? 12 : 8));
          const std::uint32_t count = Word(rec + 4);
          if (two) {
            // Splits the word that Function joined: flags in the low half, register count in the
            // high half.
            const std::uint32_t word = Word(rec + 8);
            const std::uint16_t flags = static_cast<std::uint16_t>(word & 0xFFFF);
            std::string list;
            for (const auto& [flagName, bit] : kFunction2Flags) {
              // Names come out in the order of kFunction2Flags, whatever order the description
              // had, with commas between them as Function expects.
              if ((flags & bit) != 0) list += (list.empty() ? "" : ",") + std::string(flagName);
            }
            if (!list.empty()) line += " flags " + list;
            if ((word >> 16) != 0) line += " regs " + std::to_string(word >> 16);
            for (std::uint32_t i = 0; i < count; ++i) {
              // Eight bytes for each parameter: the register, then the offset of its name.
              line += " r" + std::to_string(Word(params + i * 8)) + ":" + Text(Word(params + i * 8 + 4));
            }
          } else {
            for (std::uint32_t i = 0; i < count; ++i) line += std::string(" ") + Text(Word(params + i * 4));
          }
          Put(out, indent, line);
          Block(next, next + d.blockSize[0], out, indent + 2);
          Put(out, indent, "end");
          // Continues at the byte after the body. A label on that byte is printed here, after the
          // end, because the inner call stops before it looks for one.
          at = next + d.blockSize[0];
          continue;
        }
        case V::VyxOperandLayout::Try: {
          const std::uint8_t flags = mImage[rec + 12];
          line = "try";
          // The register flag is tested first. A record with neither that flag nor a name prints a
          // bare try.
          if ((flags & V::kVyxTryCatchInRegister) != 0) {
            line += " catch r:" + std::to_string(mImage[rec + 15]);
          } else if (Word(rec + 16) != 0) {
            line += " catch " + std::string(Text(Word(rec + 16)));
          }
          Put(out, indent, line);
          Block(next, next + d.blockSize[0], out, indent + 2);
          next += d.blockSize[0];
          if ((flags & V::kVyxTryHasCatch) != 0) {
            Put(out, indent, "catch");
            Block(next, next + d.blockSize[1], out, indent + 2);
          }
          // Moves on by the decoder's size whether or not a catch was printed, so that next stands
          // at the start of the finally body.
          next += d.blockSize[1];
          if ((flags & V::kVyxTryHasFinally) != 0) {
            Put(out, indent, "finally");
            Block(next, next + d.blockSize[2], out, indent + 2);
          }
          next += d.blockSize[2];
          Put(out, indent, "end");
          at = next;
          continue;
        }
        default: break;
      }
      Put(out, indent, line);
      at = next;
    }
    // Closes the withs that are still open when the loop stops, so that each printed with has its
    // end.
    while (!withEnds.empty()) {
      withEnds.pop_back();
      indent -= 2;
      Put(out, indent, "end");
    }
  }

  const unsigned char* mImage;
  std::size_t mSize;
  const unsigned char* mTable;
  std::size_t mTableSize;
  // Labels of the stream being printed; Stream clears them at each start, so the numbers begin
  // again at 0.
  std::map<std::uint32_t, int> mLabels;
};

// Visits the movies of the image in resolution order.
template <class Fn>
void ForEachMovie(const Reader& r, std::uint32_t main, Fn fn) {
  // Passes each filled slot to fn in ascending order, whatever its kind; callers pick out the
  // kinds they want.
  const std::uint32_t count = r.Word(main + Lay::kAnimCharCount);
  const std::uint32_t chars = r.Word(main + Lay::kAnimChars);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t ch = r.Word(chars + i * 4);
    // Slots without a record hold 0, as Write leaves them for gaps in the numbering and for
    // imports without a character.
    if (ch == 0) continue;
    const std::uint32_t kind = r.Word(ch);
    fn(i, ch, kind);
  }
}

// On refusal the validator's report becomes the error text as it stands, without a line number,
// since there is no description to point into.
bool Check(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& table, std::string* error) {
  char report[160];
  if (!V::VyxValidateMovie(image.data(), image.size(), table.data(), table.size(), report, sizeof report)) {
    *error = report;
    return false;
  }
  return true;
}

// The action blocks of a movie, in the description's form.
void Scripts(Reader& r, std::uint32_t movie, std::string* out) {
  // Follows frames, control lists and controls in order and prints those of type DoAction and
  // DoInitAction. Scripts in the events of placed objects are passed over, as they are in
  // UiMovieDescriptionScripts, so both texts cover the same kinds of block.
  const std::uint32_t frames = r.Word(movie + Lay::kMovieFrameCount);
  const std::uint32_t aFrames = r.Word(movie + Lay::kMovieFrames);
  for (std::uint32_t n = 0; n < frames; ++n) {
    const std::uint32_t frame = aFrames + n * Lay::kFrameSize;
    const std::uint32_t controls = r.Word(frame + Lay::kFrameControlCount);
    const std::uint32_t list = r.Word(frame + Lay::kFrameControls);
    for (std::uint32_t i = 0; i < controls; ++i) {
      const std::uint32_t c = r.Word(list + i * 4);
      const std::uint32_t type = r.Word(c + Lay::kCtlType);
      if (type == V::VyxControlType_DoAction) {
        *out += "action\n";
        r.Stream(r.Word(c + Lay::kDoActionStream), out, 2);
        *out += "end\n";
      } else if (type == V::VyxControlType_DoInitAction) {
        *out += "initaction " + std::to_string(r.Word(c + Lay::kInitSprite)) + "\n";
        r.Stream(r.Word(c + Lay::kInitStream), out, 2);
        *out += "end\n";
      }
    }
  }
}

// ---------------------------------------------------------------------------
// The dump: every field of every record, one field (or one small record) a
// line, under the record layout's own names.

class Dump {
 public:
  // Writes into out through a reader it does not own; both must outlive it. The layout of the text
  // comes from Field and Line, which the other methods call with the indent they want.
  Dump(Reader& r, std::string* out) : mR(r), mOut(out) {}

  void Field(int indent, const char* name, const std::string& value) {
    *mOut += std::string(static_cast<std::size_t>(indent), ' ') + name + " " + value + "\n";
  }
  void Line(int indent, const std::string& text) {
    *mOut += std::string(static_cast<std::size_t>(indent), ' ') + text + "\n";
  }
  // This and the helpers after it take the offset of a field, not its value, read the word there
  // and return it as text.
  std::string U(std::uint32_t at) const { return std::to_string(mR.Word(at)); }
  // The signed form shows a field of all ones as -1, as for a place without a character.
  std::string S(std::uint32_t at) const { return std::to_string(static_cast<std::int32_t>(mR.Word(at))); }
  std::string X(std::uint32_t at, int digits = 1) const { return Hex(mR.Word(at), digits); }
  // Goes through the field to the string it points at and puts it in quotes; offset 0 prints as an
  // empty pair.
  std::string T(std::uint32_t at) const { return Quote(mR.Text(mR.Word(at))); }
  // Reads count floats that lie four bytes apart. %g keeps six significant digits, so the text is
  // meant for reading and need not give back the exact value.
  std::string F(std::uint32_t at, int count = 1) const {
    std::string s;
    for (int i = 0; i < count; ++i) {
      const std::uint32_t bits = mR.Word(at + static_cast<std::uint32_t>(i) * 4);
      float f;
      std::memcpy(&f, &bits, sizeof f);
      char text[32];
      std::snprintf(text, sizeof text, "%g", static_cast<double>(f));
      if (i != 0) s += ' ';
      s += text;
    }
    return s;
  }
  static std::string Hex(std::uint32_t v, int digits) {
    // digits is a minimum: 0x1F prints as 0x0000001F with 8 and as 0x1F with 1.
    char text[16];
    std::snprintf(text, sizeof text, "0x%0*X", digits, v);
    return text;
  }

  // field is the place where the stream's offset is stored, not the stream itself. The offset is
  // printed first and the instructions follow two columns deeper.
  void Stream(int indent, const char* name, std::uint32_t field) {
    Field(indent, name, X(field));
    mR.Stream(mR.Word(field), mOut, indent + 2);
  }

  // Prints the counts and offsets of a movie part, then follows the chain that WriteMovie builds:
  // frame array, control list, control record. Frames with no controls print their two fields and
  // nothing more.
  void MovieBody(std::uint32_t movie, int indent) {
    const std::uint32_t frames = mR.Word(movie + Lay::kMovieFrameCount);
    const std::uint32_t aFrames = mR.Word(movie + Lay::kMovieFrames);
    Field(indent, "nFrames", U(movie + Lay::kMovieFrameCount));
    Field(indent, "aFrames", X(movie + Lay::kMovieFrames));
    Field(indent, "phLabels", X(movie + Lay::kMovieLabels));
    for (std::uint32_t n = 0; n < frames; ++n) {
      const std::uint32_t frame = aFrames + n * Lay::kFrameSize;
      const std::uint32_t controls = mR.Word(frame + Lay::kFrameControlCount);
      Line(indent, "frame " + std::to_string(n) + ":");
      Field(indent + 2, "nControls", U(frame + Lay::kFrameControlCount));
      Field(indent + 2, "apControls", X(frame + Lay::kFrameControls));
      const std::uint32_t list = mR.Word(frame + Lay::kFrameControls);
      for (std::uint32_t i = 0; i < controls; ++i) ControlRecord(i, mR.Word(list + i * 4), indent + 2);
    }
  }

  void ControlRecord(std::uint32_t i, std::uint32_t c, int indent) {
    // Indexed by the control type. The limit of 9 in the test below is the length of this table,
    // so the two have to change together.
    static const char* const kNames[] = {"?",           "DoAction",   "FrameLabel",       "PlaceObject2",
                                         "RemoveObject2", "BackgroundColour", "StartSound", "StartSoundStream",
                                         "DoInitAction"};
    const std::uint32_t type = mR.Word(c + Lay::kCtlType);
    Line(indent, "control " + std::to_string(i) + ": " + (type < 9 ? kNames[type] : "?") + " at " + Hex(c, 1));
    const int in = indent + 2;
    Field(in, "eType", std::to_string(type));
    switch (type) {
      case V::VyxControlType_DoAction: Stream(in, "aActionStream", c + Lay::kDoActionStream); break;
      case V::VyxControlType_FrameLabel: Field(in, "szLabel", T(c + Lay::kLabelText)); break;
      case V::VyxControlType_RemoveObject2: Field(in, "nDepth", S(c + Lay::kRemoveDepth)); break;
      case V::VyxControlType_BackgroundColour: Field(in, "nColour", X(c + Lay::kBackgroundColour, 8)); break;
      case V::VyxControlType_StartSound:
      case V::VyxControlType_StartSoundStream: Field(in, "nID", U(c + Lay::kSoundControlID)); break;
      case V::VyxControlType_DoInitAction:
        Field(in, "nSpriteID", S(c + Lay::kInitSprite));
        Stream(in, "aActionStream", c + Lay::kInitStream);
        break;
      case V::VyxControlType_PlaceObject2: {
        Field(in, "eFlags", X(c + Lay::kPlaceFlags, 2));
        Field(in, "nDepth", S(c + Lay::kPlaceDepth));
        Field(in, "nCharacterID", S(c + Lay::kPlaceCharacter));
        Field(in, "matrix", F(c + Lay::kPlaceMatrix, 6));
        Field(in, "ncxform", "nScale " + X(c + Lay::kPlaceCXForm, 8) + ", nBias " + X(c + Lay::kPlaceCXForm + 4, 8));
        Field(in, "fRatio", F(c + Lay::kPlaceRatio));
        Field(in, "szName", T(c + Lay::kPlaceName));
        Field(in, "nClipDepth", S(c + Lay::kPlaceClipDepth));
        Field(in, "pActions", X(c + Lay::kPlaceActions));
        // 0 means there are no events. Otherwise the set holds a count, then the offset of the
        // event blocks, which lie one after another.
        const std::uint32_t set = mR.Word(c + Lay::kPlaceActions);
        if (set == 0) break;
        Field(in + 2, "nEventActions", U(set));
        Field(in + 2, "aEventActions", X(set + 4));
        const std::uint32_t blocks = mR.Word(set);
        for (std::uint32_t e = 0; e < blocks; ++e) {
          const std::uint32_t block = mR.Word(set + 4) + e * Lay::kEventBlockSize;
          Line(in + 2, "event " + std::to_string(e) + ":");
          Field(in + 4, "nTriggers", X(block));
          Field(in + 4, "nKeyCode", U(block + 4));
          Stream(in + 4, "aActionStream", block + Lay::kEventBlockStream);
        }
        break;
      }
      default: break;
    }
  }

  void CharacterRecord(std::uint32_t i, std::uint32_t ch, std::uint32_t kind, std::uint32_t main) {
    // Indexed by the character kind, with the same rule as the control names: the 13 in the test
    // below is the length of the table.
    static const char* const kKinds[] = {"?",      "Shape", "Text",      "Font",       "Button", "Sprite", "Sound",
                                         "Bitmap", "Morph", "Animation", "StaticText", "None",   "Video"};
    Line(0, "character " + std::to_string(i) + ": " + (kind < 13 ? kKinds[kind] : "?") + " at " + Hex(ch, 1));
    Field(2, "eType", std::to_string(kind));
    Field(2, "pParentAnim", X(ch + Lay::kCharParentAnim, 8));
    switch (kind) {
      case V::VyxCharacterType_Shape:
        Field(2, "rBounds", F(ch + Lay::kShapeBounds, 4));
        Field(2, "zID", U(ch + Lay::kShapeID));
        break;
      case V::VyxCharacterType_Text:
        Field(2, "rBounds", F(ch + Lay::kTextBounds, 4));
        Field(2, "nFontID", U(ch + Lay::kTextFontID));
        Field(2, "eAlignment", U(ch + Lay::kTextAlignment));
        Field(2, "nColour", X(ch + Lay::kTextColour, 8));
        Field(2, "fFontHeight", F(ch + Lay::kTextFontHeight));
        Field(2, "bReadOnly", U(ch + Lay::kTextReadOnly));
        Field(2, "bMultiLine", U(ch + Lay::kTextMultiLine));
        Field(2, "bWordWrap", U(ch + Lay::kTextWordWrap));
        Field(2, "szInitialText", T(ch + Lay::kTextInitialText));
        Field(2, "szVariable", T(ch + Lay::kTextVariable));
        break;
      case V::VyxCharacterType_Font: {
        Field(2, "szName", T(ch + Lay::kFontName));
        Field(2, "nGlyphs", U(ch + Lay::kFontGlyphCount));
        std::string glyphs = X(ch + Lay::kFontGlyphs) + ":";
        const std::uint32_t count = mR.Word(ch + Lay::kFontGlyphCount);
        // U reads the word at the offset it is given, so glyph g is fetched from the start of the
        // array plus 4 * g.
        for (std::uint32_t g = 0; g < count; ++g) glyphs += " " + U(mR.Word(ch + Lay::kFontGlyphs) + g * 4);
        Field(2, "apGlyphs", glyphs);
        break;
      }
      case V::VyxCharacterType_Sound:
        Field(2, "zID", U(ch + Lay::kSoundID));
        break;
      case V::VyxCharacterType_Bitmap:
        Field(2, "zID", U(ch + Lay::kBitmapID));
        break;
      case V::VyxCharacterType_Morph:
        Field(2, "pStartCharacter", U(ch + Lay::kMorphStart));
        Field(2, "pEndCharacter", U(ch + Lay::kMorphEnd));
        break;
      case V::VyxCharacterType_StaticText: {
        Field(2, "rBounds", F(ch + Lay::kStaticBounds, 4));
        Field(2, "matrix", F(ch + Lay::kStaticMatrix, 6));
        Field(2, "nFontRecords", U(ch + Lay::kStaticRecordCount));
        Field(2, "aRecords", X(ch + Lay::kStaticRecords));
        const std::uint32_t records = mR.Word(ch + Lay::kStaticRecordCount);
        for (std::uint32_t n = 0; n < records; ++n) {
          const std::uint32_t rec = mR.Word(ch + Lay::kStaticRecords) + n * Lay::kStaticRecordSize;
          Line(2, "record " + std::to_string(n) + ":");
          Field(4, "nFontID", U(rec + Lay::kStaticRecFont));
          Field(4, "cxform", F(rec + Lay::kStaticRecCXForm, 8));
          Field(4, "fXOffset", F(rec + Lay::kStaticRecXOffset));
          Field(4, "fYOffset", F(rec + Lay::kStaticRecYOffset));
          Field(4, "fScale", F(rec + Lay::kStaticRecScale));
          Field(4, "nGlyphs", U(rec + Lay::kStaticRecGlyphCount));
          Field(4, "aGlyphs", X(rec + Lay::kStaticRecGlyphs));
          const std::uint32_t glyphs = mR.Word(rec + Lay::kStaticRecGlyphCount);
          for (std::uint32_t g = 0; g < glyphs; ++g) {
            // The halves that Parser::StaticText joined: 0x004101F4 prints as index 65 and advance
            // 500.
            const std::uint32_t entry = mR.Word(mR.Word(rec + Lay::kStaticRecGlyphs) + g * 4);
            Line(6, "glyph " + std::to_string(g) + ": nIndex " + std::to_string(entry >> 16) + ", nAdvance " +
                        std::to_string(entry & 0xFFFF));
          }
        }
        break;
      }
      case V::VyxCharacterType_Sprite:
        MovieBody(ch + Lay::kMovieBody, 2);
        break;
      case V::VyxCharacterType_Animation:
        MovieBody(ch + Lay::kMovieBody, 2);
        // The movie-wide fields belong to the main record, so another animation record would stop
        // after its frames.
        if (ch == main) AnimationBody(ch);
        break;
      default: break;  // buttons, videos and none hold no body fields
    }
  }

  void AnimationBody(std::uint32_t main) {
    Field(2, "nCharacters", U(main + Lay::kAnimCharCount));
    Field(2, "apCharacters", X(main + Lay::kAnimChars));
    Field(2, "nWidth", U(main + Lay::kAnimWidth));
    Field(2, "nHeight", U(main + Lay::kAnimHeight));
    Field(2, "nMillisecondsPerFrame", U(main + Lay::kAnimMsPerFrame));
    Field(2, "nImports", U(main + Lay::kAnimImportCount));
    Field(2, "aImports", X(main + Lay::kAnimImports));
    const std::uint32_t imports = mR.Word(main + Lay::kAnimImportCount);
    for (std::uint32_t m = 0; m < imports; ++m) {
      const std::uint32_t at = mR.Word(main + Lay::kAnimImports) + m * Lay::kImportSize;
      // Write sets the first three words of an import; the fourth is printed as it is found.
      Line(2, "import " + std::to_string(m) + ": szFile " + T(at) + ", szName " + T(at + 4) + ", nID " + U(at + 8) +
                  ", file " + X(at + 12));
    }
    Field(2, "nExports", U(main + Lay::kAnimExportCount));
    Field(2, "aExports", X(main + Lay::kAnimExports));
    const std::uint32_t exports = mR.Word(main + Lay::kAnimExportCount);
    for (std::uint32_t e = 0; e < exports; ++e) {
      const std::uint32_t at = mR.Word(main + Lay::kAnimExports) + e * Lay::kExportSize;
      Line(2, "export " + std::to_string(e) + ": szName " + T(at) + ", nID " + S(at + 4));
    }
    Field(2, "nCurrentConstantIndex", U(main + Lay::kAnimConstantIndex));
  }

 private:
  Reader& mR;
  std::string* mOut;
};

}  // namespace

// Each step works on the result of the one before, and the first failure ends the run with its
// message in error. shapes may be null; if given, it is filled only on success.
bool AssembleUiMovie(std::string_view description, UiMovieBlobs* out, std::string* error, UiMovieShapes* shapes) {
  std::vector<Line> lines;
  if (!SplitLines(description, &lines, error)) return false;
  Movie movie;
  Parser parser(std::move(lines));
  if (!parser.Parse(&movie, error)) return false;
  if (!Write(movie, out, error)) return false;
  // Write only reads the movie, so the shapes are still whole at this point and can be moved out.
  if (shapes != nullptr) *shapes = std::move(movie.shapes);
  return true;
}

// out is cleared only after the pair has been accepted, so a refused pair leaves the earlier text
// in place.
bool DisassembleUiMovieScripts(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& table,
                               std::string* out, std::string* error) {
  if (!Check(image, table, error)) return false;
  Reader r(image, table);
  out->clear();
  ForEachMovie(r, V::VyxRead32(table.data() + Lay::kTableMainCharacter), [&](std::uint32_t, std::uint32_t ch,
                                                                          std::uint32_t kind) {
    // These two kinds hold frames. Their scripts are added to one text in slot order, the main
    // animation first.
    if (kind == V::VyxCharacterType_Animation || kind == V::VyxCharacterType_Sprite) {
      Scripts(r, ch + Lay::kMovieBody, out);
    }
  });
  return true;
}

bool DumpUiMovie(const std::vector<std::uint8_t>& image, const std::vector<std::uint8_t>& table, std::string* out,
                 std::string* error) {
  if (!Check(image, table, error)) return false;
  Reader r(image, table);
  // The place of the main record is stored in the table, not in the image, so neither blob can be
  // read without the other.
  const std::uint32_t main = V::VyxRead32(table.data() + Lay::kTableMainCharacter);
  out->clear();
  Dump dump(r, out);
  dump.Line(0, "version " + std::to_string(V::VyxImageSwfVersion(image.data(), image.size())));
  ForEachMovie(r, main, [&](std::uint32_t i, std::uint32_t ch, std::uint32_t kind) {
    dump.CharacterRecord(i, ch, kind, main);
  });
  dump.Line(0, "constant table:");
  // Copied at the full length of the field, so the string has a terminator even if the field has
  // none, and then cut at the first zero byte to drop the padding.
  std::string magic(reinterpret_cast<const char*>(table.data()), Lay::kTableMagicSize);
  magic.resize(std::strlen(magic.c_str()));
  dump.Field(2, "aMagic", Quote(magic.c_str()));
  const std::uint32_t constants = V::VyxRead32(table.data() + Lay::kTableCount);
  dump.Field(2, "pMainCharacter", Dump::Hex(main, 1));
  dump.Field(2, "nConstants", std::to_string(constants));
  dump.Field(2, "aConstants", Dump::Hex(V::VyxRead32(table.data() + Lay::kTableEntries), 1));
  // The number printed here is the index by which value lists refer to the constant; the scripts
  // show the value in its place.
  for (std::uint32_t c = 0; c < constants; ++c) {
    dump.Line(2, "constant " + std::to_string(c) + ": eType " + std::to_string(r.Type(c)) + ", " + r.Value(c));
  }
  return true;
}

// Prints the action blocks of a description without assembling them, with one space between words
// and no indent, so labels keep the names they were given. A description that can't be split into
// lines gives an empty string, and the error text is dropped.
std::string UiMovieDescriptionScripts(std::string_view description) {
  std::vector<Line> lines;
  std::string error;
  if (!SplitLines(description, &lines, &error)) return {};
  std::string out;
  // -1 outside an action, 0 directly inside one, and one more for each block open within it.
  int depth = -1;
  for (const Line& line : lines) {
    const std::string& op = line.words[0].text;
    if (depth < 0) {
      if (op == "action" || op == "initaction") {
        out += Join(line.words) + "\n";
        depth = 0;
      }
      continue;
    }
    if (op == "end" && line.words.size() == 1) {
      out += "end\n";
      // At depth 0 this end closes the action and depth goes to -1; at depth 1 it closes an inner
      // block and depth goes to 0.
      if (depth-- == 0) depth = -1;
      continue;
    }
    if (op == "function" || op == "function2" || op == "try" || op == "with") ++depth;
    out += Join(line.words) + "\n";
  }
  return out;
}

}  // namespace quillmoor::writers
