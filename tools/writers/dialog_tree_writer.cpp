/*
 * Turns a dialog tree's text description into DialogTreeContents, and those contents into one
 * binary image. ParseDialogTreeDescription fills the contents statement by statement and leaves
 * node names unresolved; WriteDialogTree then places the nodes, resolves the names and appends the
 * arrays and records that the nodes point to. Links are stored as offsets from a base that depends
 * on the field, such as the image start for the header's tables or the owning node for its record.
 * Both steps stop at the first error and leave *out as it was.
 */
#include "writers/dialog_tree_writer.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "modules/dialog/dialog_tree.h"
#include "writers/description_words.h"

namespace quillmoor::writers {

namespace {

namespace F = TULM::DialogTreeFormat;
using namespace TULM::Modules;

// The image being laid out: records appended at aligned offsets, fields
// written through the shared records.
class Image {
 public:
  // The header starts zeroed, so a field that is not written later reads as 0.
  explicit Image(std::size_t header) : m_bytes(header, 0) {}
  // Out of line: inlined after the header, g++ 12 misreads the growth as
  // writing past it.
  [[gnu::noinline]] std::uint32_t Add(std::size_t bytes, std::size_t align = 4) {
    // Rounds the end up to a multiple of align: with 45 bytes and align 4 the record starts at 48.
    // The resize may move the buffer, so a pointer got from At must not be used after a later Add,
    // while offsets stay good. New bytes are zero, which is how an unset link is left.
    std::size_t at = (m_bytes.size() + align - 1) / align * align;
    m_bytes.resize(at + bytes, 0);
    return static_cast<std::uint32_t>(at);
  }
  template <typename T>
  T* At(std::uint32_t offset) {
    return reinterpret_cast<T*>(m_bytes.data() + offset);
  }
  // The field at `field` gets the offset of `target` from `base`.
  void Link(std::uint32_t field, std::uint32_t base, std::uint32_t target) {
    // The subtraction is unsigned, so a target that lies before its base wraps: base 200 and
    // target 100 give 0xFFFFFF9C, which is -100 as a signed 32-bit number.
    At<ImageRef<unsigned char>>(field)->SetStoredOffset(target - base);
  }
  // Texts are packed with their terminator and no alignment; the next Add with the default
  // alignment puts in the padding.
  std::uint32_t Text(const std::string& text) {
    const std::uint32_t at = Add(text.size() + 1, 1);
    std::memcpy(m_bytes.data() + at, text.c_str(), text.size() + 1);
    return at;
  }
  std::vector<std::uint8_t> Finish() {
    // Pads the length to a multiple of 4, 45 becoming 48, and then gives the buffer away, so
    // Finish has to be the last call on an image.
    m_bytes.resize((m_bytes.size() + 3) & ~std::size_t{3}, 0);
    return std::move(m_bytes);
  }

 private:
  std::vector<std::uint8_t> m_bytes;
};

// A zero-terminated table of texts or assets at the header field.
template <typename Item, typename Write>
void WriteTable(Image& image, std::uint32_t headerField, const std::vector<Item>& items, Write write) {
  // An empty list gets no table, and its header field stays 0.
  if (items.empty()) return;
  // One slot more than there are items; the last is left at 0 and ends the table. Two items take
  // 12 bytes, with links at 0 and 4 and the end at 8.
  const std::uint32_t table = image.Add(4 * (items.size() + 1));
  image.Link(headerField, 0, table);
  for (std::size_t i = 0; i < items.size(); ++i) {
    // write appends to the image and may move it, so the table is held as an offset and Link looks
    // up its address afresh.
    const std::uint32_t target = write(items[i]);
    image.Link(table + static_cast<std::uint32_t>(4 * i), 0, target);
  }
}

}  // namespace

const char* const kSampleDialogTree = R"(
voiceprofile 0x2A
hud "Pay up"
hud "Walk away"
subtitle "What can I get you?"
subtitle "Looking for something?"
subtitle "Welcome back."
subtitle "Not today."
subtitle "For you, anything."
audio {0D000001-0000-0000-0000-000000000001} "shop_greet"
audio {0D000001-0000-0000-0000-000000000002} "shop_bribed"
face {0D000002-0000-0000-0000-000000000001} "shop_face"
body {0D000003-0000-0000-0000-000000000001} "shop_idle"
body {0D000003-0000-0000-0000-000000000002} "shop_wave"
bodyaction 0 camera 1 blend 0.5
bodyaction 1
bodyaction -1
bodytable 0 1 2
bodytable 1
node start 2
  var bool 0 47 const 1
  to greet bribed
end
node greet voiceover
  tracking 0x81 0x7
  line text 0 audio 0 face 0 body 0 listenerbody 1
  line text 1 audio 0 body 0 flags2 0x80
  line text 2 audio 0
  to ask
end
node ask input
  timer 8
  camera 3 0.25
  prompts 0 1
  to check
end
node check 21
  preds is_bribed queue_success
  to refuse accept
end
node is_bribed 2
  var bool 0 47 const 1
  to none none
end
node queue_success 36
  var bool 0 35 const 1
  to bye
end
node refuse voiceover
  speaker player
  line text 3
  to bye
end
node accept 26
  switch int 0 0
  case 0 1
  case 5 0
  default 0
  to bye bye
end
node bye terminal
end
node bribed voiceover
  line text 4 audio 1
  to bye
end
node noop 27
  to bye
end
node in_list 30
  list 17
  to bye bye
end
node wait input
  to bye
end
)";

// Lays out the header, the nodes, then for each node its connections and its record, and last the
// body tables, the body actions and the five text and asset tables. An unknown node name ends the
// work with the half-built image dropped.
bool WriteDialogTree(const DialogTreeContents& contents, std::vector<std::uint8_t>* out, std::string* error) {
  std::map<std::string, std::uint32_t> nodeAt;
  Image image(F::kHeaderSize);
  const auto numNodes = static_cast<std::uint32_t>(contents.nodes.size());
  const std::uint32_t nodes = numNodes != 0 ? image.Add(numNodes * F::kNodeSize) : 0;
  // Node offsets are fixed before any link is written, so a connection can name a later node. If
  // two nodes share a name, the map keeps the later one and links by that name go there.
  for (std::uint32_t i = 0; i < numNodes; ++i) nodeAt[contents.nodes[i].name] = nodes + i * F::kNodeSize;
  // none is a reserved word that gives offset 0, which the callers take as no link. No node can
  // sit at 0, because the header is there.
  const auto find = [&](const std::string& name, std::uint32_t* at) {
    if (name == "none") {
      *at = 0;
      return true;
    }
    const auto it = nodeAt.find(name);
    if (it == nodeAt.end()) {
      *error = "no node \"" + name + "\"";
      return false;
    }
    *at = it->second;
    return true;
  };
  {
    // h is used only up to the end of this block, before the next Add can move the buffer.
    auto* h = image.At<DialogTree>(0);
    h->m_version = contents.version;
    h->m_refCount = contents.refCount;
    h->m_numNodes = static_cast<std::int32_t>(numNodes);
    h->m_voiceProfile = contents.voiceProfile;
  }
  if (numNodes != 0) image.Link(12, 0, nodes);

  for (std::uint32_t i = 0; i < numNodes; ++i) {
    const DialogNodeContents& in = contents.nodes[i];
    const std::uint32_t node = nodes + i * F::kNodeSize;
    image.At<DialogNode>(node)->m_nodeType = in.type;
    image.At<DialogNode>(node)->m_numNodesConnectedTo = static_cast<std::int32_t>(in.connections.size());
    if (!in.connections.empty()) {
      const std::uint32_t array = image.Add(4 * in.connections.size());
      // The link to the array and the entries in it all count from the node, not from the array.
      image.Link(node + 12, node, array);
      for (std::size_t k = 0; k < in.connections.size(); ++k) {
        std::uint32_t to = 0;
        if (!find(in.connections[k], &to)) return false;
        // A none entry keeps its slot at 0, so the connections after it hold their positions.
        // Linking it would store 0 minus the node's offset instead.
        if (to != 0) image.Link(array + static_cast<std::uint32_t>(4 * k), node, to);
      }
    }
    if (in.type == F::kVoiceOverNode) {
      // A voice-over node gets this table even without lines; the count is then 0 and the link to
      // the lines stays 0.
      const std::uint32_t table = image.Add(sizeof(VoiceOverVariationTable));
      image.Link(node + 16, node, table);
      {
        auto* t = image.At<VoiceOverVariationTable>(table);
        t->m_character = in.character;
        t->m_PlayerTrackingFlags = in.playerTracking;
        t->m_NPCTrackingFlags = in.npcTracking;
        t->m_numVoiceOvers = static_cast<std::uint16_t>(in.lines.size());
        t->m_variationHistory = in.history;
      }
      if (in.lines.empty()) continue;
      const std::uint32_t lines = image.Add(in.lines.size() * sizeof(VoiceOver));
      // The lines belong to the table, so this link counts from the table and not from the node.
      image.Link(table + 4, table, lines);
      for (std::size_t k = 0; k < in.lines.size(); ++k) {
        const DialogVoiceOverContents& l = in.lines[k];
        auto& v = image.At<VoiceOver>(lines)[k];
        v.m_voiceOver = l.voiceOver;
        v.m_textString = l.textString;
        v.m_audioAsset = l.audioAsset;
        v.m_faceAnimAsset = l.faceAnimAsset;
        v.m_bodyActionAsset = l.bodyActionAsset;
        v.m_faceAnimAssetNonSpeaker = l.faceAnimAssetNonSpeaker;
        v.m_bodyActionAssetNonSpeaker = l.bodyActionAssetNonSpeaker;
        v.m_nFlags1 = l.flags1;
        v.m_nFlags2 = l.flags2;
        v.m_nTransition = l.transition;
      }
    } else if (in.type == F::kUserInputNode) {
      // Without hasRecord nothing is added, and the node's link at 16 stays 0.
      if (!in.hasRecord) continue;
      const std::uint32_t record = image.Add(sizeof(UserInput));
      image.Link(node + 16, node, record);
      const DialogUserInputContents& u = in.input;
      auto* r = image.At<UserInput>(record);
      r->m_fUserInputCountdownTimer = u.countdown;
      r->m_faceAnimAssetPlayer = u.faceAnimAssetPlayer;
      r->m_bodyActionAssetPlayer = u.bodyActionAssetPlayer;
      r->m_faceAnimAssetNPC = u.faceAnimAssetNPC;
      r->m_bodyActionAssetNPC = u.bodyActionAssetNPC;
      r->m_cameraFlags = u.cameraFlags;
      r->m_cameraBlendTime = u.cameraBlendTime;
      r->m_hudFlags1 = u.hudFlags1;
      r->m_hudFlags2 = u.hudFlags2;
      r->m_PlayerTrackingFlags = u.playerTracking;
      r->m_NPCTrackingFlags = u.npcTracking;
      r->m_hudText[0] = u.hudText[0];
      r->m_hudText[1] = u.hudText[1];
    } else if (in.type != F::kTerminalNode) {
      // The node type alone decides the form of the record. Values that the contents hold for
      // another form, such as a list id on a switch, are not written.
      const F::RecordForm form = F::RecordFormOf(F::PredicateKindOf(in.type));
      if (!in.hasRecord || form == F::RecordForm::kNone) continue;
      const DialogPredicateContents& p = in.predicate;
      // A switch is followed by its cases and one more entry for the default, so two cases add
      // three entries.
      const std::size_t size = F::RecordSize(form) + (form == F::RecordForm::kSwitch
                                                          ? (p.cases.size() + 1) * sizeof(DialogPredSwitchCase)
                                                          : 0);
      const std::uint32_t record = image.Add(size);
      image.Link(node + 16, node, record);
      switch (form) {
        case F::RecordForm::kVarConst: {
          auto* r = image.At<DialogPredVarConst>(record);
          r->varType = p.varType;
          r->varTableId = p.table1;
          r->varIndex = p.index1;
          r->constant = p.constant;
          break;
        }
        case F::RecordForm::kTwoVars: {
          auto* r = image.At<DialogPredTwoVars>(record);
          r->varType = p.varType;
          r->varTableId1 = p.table1;
          r->varIndex1 = p.index1;
          r->varTableId2 = p.table2;
          r->varIndex2 = p.index2;
          break;
        }
        case F::RecordForm::kOneVar: {
          auto* r = image.At<DialogPredOneVar>(record);
          r->varType = p.varType;
          r->varTableId1 = p.table1;
          r->varIndex1 = p.index1;
          break;
        }
        case F::RecordForm::kTwoPreds:
        case F::RecordForm::kOnePred: {
          const std::size_t operands = form == F::RecordForm::kTwoPreds ? 2 : 1;
          // Bounded by the form and by the names given: a second name on a one-operand form is
          // ignored, and a missing name leaves its link 0.
          for (std::size_t k = 0; k < operands && k < p.operands.size(); ++k) {
            std::uint32_t to = 0;
            if (!find(p.operands[k], &to)) return false;
            // Operand links count from the record, whereas connections count from the node.
            if (to != 0) image.Link(record + static_cast<std::uint32_t>(4 * k), record, to);
          }
          break;
        }
        case F::RecordForm::kSwitch: {
          auto* r = image.At<DialogPredSwitch>(record);
          r->varType = p.varType;
          r->varTableId = p.table1;
          r->varIndex = p.index1;
          r->numCases = static_cast<std::int32_t>(p.cases.size());
          // The cases start right behind the fixed part. With two cases, numCases is 2, entries 0
          // and 1 hold them, and entry 2 holds the default outcome with its constant left at 0.
          auto* cases = image.At<DialogPredSwitchCase>(record + sizeof(DialogPredSwitch));
          for (std::size_t k = 0; k < p.cases.size(); ++k) {
            cases[k].constant = p.cases[k].first;
            cases[k].outcome = p.cases[k].second;
          }
          cases[p.cases.size()].outcome = p.defaultOutcome;
          break;
        }
        case F::RecordForm::kList:
          image.At<DialogPredList>(record)->varListId = p.listId;
          break;
        case F::RecordForm::kNone:
          break;
      }
    }
  }

  // The body-action matrix (its offset counts from the matrix at 20).
  const auto numTables = static_cast<std::uint32_t>(contents.bodyTables.size());
  image.At<DialogTree>(0)->m_bodyactionMatrix.m_numTables = static_cast<std::int32_t>(numTables);
  if (numTables != 0) {
    const std::uint32_t tables = image.Add(numTables * sizeof(VariationTable));
    // The field at 24 counts from 20, so tables at offset 400 are stored as 380.
    image.Link(24, 20, tables);
    for (std::uint32_t r = 0; r < numTables; ++r) {
      const DialogBodyTableContents& in = contents.bodyTables[r];
      const std::uint32_t table = tables + r * static_cast<std::uint32_t>(sizeof(VariationTable));
      image.At<VariationTable>(table)->m_numVariations = static_cast<std::int16_t>(in.actions.size());
      image.At<VariationTable>(table)->m_variationHistory = in.history;
      if (in.actions.empty()) continue;
      const std::uint32_t vars = image.Add(in.actions.size() * sizeof(Variation));
      // The link is the table's first field and counts from the table itself. A table without
      // actions skips this and keeps 0.
      image.Link(table, table, vars);
      for (std::size_t c = 0; c < in.actions.size(); ++c) image.At<Variation>(vars)[c].nIndex = in.actions[c];
    }
  }
  // Only the link is written for this array; unlike the body tables, it gets no count.
  if (!contents.bodyActions.empty()) {
    const std::uint32_t actions = image.Add(contents.bodyActions.size() * sizeof(Bodyaction));
    image.Link(28, 0, actions);
    for (std::size_t i = 0; i < contents.bodyActions.size(); ++i) {
      auto& a = image.At<Bodyaction>(actions)[i];
      a.m_bodyaction = contents.bodyActions[i].asset;
      a.m_cameraFlags = contents.bodyActions[i].cameraFlags;
      a.m_cameraBlendTime = contents.bodyActions[i].blendTime;
    }
  }
  const auto text = [&](const std::string& s) { return image.Text(s); };
  // The header's table links run from 32 to 48 in steps of 4: hud texts, subtitles, audio, face,
  // body.
  WriteTable(image, 32, contents.hudTexts, text);
  WriteTable(image, 36, contents.subtitles, text);
  const auto asset = [&](const DialogNamedAsset& a) {
    // The pair and its name are one block, with the name right behind the pair: shop_greet takes
    // sizeof(GuidStringPair) + 11 bytes, terminator included. The single Add also keeps the pair
    // pointer valid while the name is copied.
    const std::uint32_t at = image.Add(sizeof(GuidStringPair) + a.name.size() + 1);
    auto* pair = image.At<GuidStringPair>(at);
    for (int w = 0; w < 4; ++w) pair->m_guid[w] = a.guid.m_data[w];
    std::memcpy(image.At<char>(at + sizeof(GuidStringPair)), a.name.c_str(), a.name.size() + 1);
    return at;
  };
  WriteTable(image, 40, contents.audioAssets, asset);
  WriteTable(image, 44, contents.faceAssets, asset);
  WriteTable(image, 48, contents.bodyAssets, asset);
  *out = image.Finish();
  return true;
}

namespace {

// Strips one minus sign and reads the rest as unsigned, so -0x10 gives -16. The limit is one
// higher for negative numbers, which lets -2147483648 through, while 0xFFFFFFFF is refused and has
// to be written -1. A lone minus leaves an empty text, which ParseDescriptionU32 refuses.
bool Int(const DescriptionToken& t, std::int32_t* v, std::string* e) {
  std::uint32_t u = 0;
  const std::string& s = t.text;
  const bool negative = !s.empty() && s[0] == '-';
  if (ParseDescriptionU32(negative ? s.substr(1) : s, &u) && u <= (negative ? 0x80000000u : 0x7FFFFFFFu)) {
    *v = negative ? static_cast<std::int32_t>(0u - u) : static_cast<std::int32_t>(u);
    return true;
  }
  *e = "\"" + s + "\" is no whole number";
  return false;
}

bool U32(const DescriptionToken& t, std::uint32_t* v, std::string* e) {
  if (ParseDescriptionU32(t.text, v)) return true;
  *e = "\"" + t.text + "\" is no number";
  return false;
}

bool Real(const DescriptionToken& t, float* v, std::string* e) {
  if (ParseDescriptionFloat(t.text, v)) return true;
  *e = "\"" + t.text + "\" is no number";
  return false;
}

// A word other than the three names is read as a type number and passed on as it is.
bool VarType(const DescriptionToken& t, std::int32_t* v, std::string* e) {
  if (t.text == "bool") {
    *v = F::kBooleanVariable;
  } else if (t.text == "int") {
    *v = F::kIntegerVariable;
  } else if (t.text == "normal") {
    *v = F::kNormalVariable;
  } else {
    return Int(t, v, e);
  }
  return true;
}

// Reads w[1] and w[2] without a test, so the caller must have checked that there are three words.
bool Asset(const std::vector<DescriptionToken>& w, DialogNamedAsset* a, std::string* e) {
  if (!ParseDescriptionGuid(w[1].text, &a->guid)) {
    *e = "\"" + w[1].text + "\" is no id";
    return false;
  }
  a->name = w[2].text;
  return true;
}

}  // namespace

// Works in two states: while node is null, statements describe the tree; otherwise they go to the
// open node until its end. The result is gathered in a local tree, which is moved to *out only
// after the whole text was accepted.
bool ParseDialogTreeDescription(std::string_view text, DialogTreeContents* out, std::string* error) {
  DialogTreeContents tree;
  DialogNodeContents* node = nullptr;
  int line = 0;
  // w has at least one word, because ForEachDescriptionLine skips lines without any. Where a
  // statement tests its word count, a mismatch falls through to the unknown statement message.
  const auto statement = [&](const std::vector<DescriptionToken>& w, std::string* e) -> bool {
    const std::string& k = w[0].text;
    const std::size_t n = w.size();
    if (node == nullptr) {
      if (k == "version" && n == 2) return Int(w[1], &tree.version, e);
      if (k == "refcount" && n == 2) return Int(w[1], &tree.refCount, e);
      if (k == "voiceprofile" && n == 2) return U32(w[1], &tree.voiceProfile, e);
      if (k == "hud" && n == 2) {
        tree.hudTexts.push_back(w[1].text);
        return true;
      }
      if (k == "subtitle" && n == 2) {
        tree.subtitles.push_back(w[1].text);
        return true;
      }
      if ((k == "audio" || k == "face" || k == "body") && n == 3) {
        DialogNamedAsset a;
        if (!Asset(w, &a, e)) return false;
        (k == "audio" ? tree.audioAssets : k == "face" ? tree.faceAssets : tree.bodyAssets).push_back(a);
        return true;
      }
      if (k == "bodyaction" && n >= 2) {
        DialogBodyActionContents a;
        if (!Int(w[1], &a.asset, e)) return false;
        // Settings come in pairs, hence the step of 2; a name without a value is refused before
        // w[i + 1] is read.
        for (std::size_t i = 2; i < n; i += 2) {
          if (i + 1 >= n) {
            *e = "\"" + w[i].text + "\" needs a value";
            return false;
          }
          if (w[i].text == "camera") {
            if (!U32(w[i + 1], &a.cameraFlags, e)) return false;
          } else if (w[i].text == "blend") {
            if (!Real(w[i + 1], &a.blendTime, e)) return false;
          } else {
            *e = "unknown body-action setting \"" + w[i].text + "\"";
            return false;
          }
        }
        tree.bodyActions.push_back(a);
        return true;
      }
      if (k == "bodytable") {
        DialogBodyTableContents t;
        for (std::size_t i = 1; i < n; ++i) {
          // history takes the next word as its value, hence the ++i below. As the last word of the
          // line it is tried as an action number instead, and Int refuses it.
          if (w[i].text == "history" && i + 1 < n) {
            std::uint32_t h = 0;
            if (!U32(w[++i], &h, e)) return false;
            t.history = static_cast<std::uint16_t>(h);
            continue;
          }
          std::int32_t a = 0;
          if (!Int(w[i], &a, e)) return false;
          t.actions.push_back(a);
        }
        tree.bodyTables.push_back(t);
        return true;
      }
      if (k == "node" && n == 3) {
        tree.nodes.emplace_back();
        // This pointer into the vector holds because no node is added while one is open: a node
        // statement is accepted only when node is null, and only end makes it null again.
        node = &tree.nodes.back();
        node->name = w[1].text;
        const std::string& kind = w[2].text;
        if (kind == "voiceover") {
          node->type = F::kVoiceOverNode;
        } else if (kind == "input") {
          node->type = F::kUserInputNode;
        } else if (kind == "terminal") {
          node->type = F::kTerminalNode;
        } else {
          // Other kinds are given by their type number. The type is needed before the node's
          // statements, because it selects which of them are accepted.
          return Int(w[2], &node->type, e);
        }
        return true;
      }
      *e = "unknown statement \"" + k + "\"";
      return false;
    }
    if (k == "end" && n == 1) {
      node = nullptr;
      return true;
    }
    if (k == "to") {
      // Names are only stored here and looked up in WriteDialogTree. A second to statement adds to
      // the list instead of replacing it.
      for (std::size_t i = 1; i < n; ++i) node->connections.push_back(w[i].text);
      return true;
    }
    if (node->type == F::kVoiceOverNode) {
      if (k == "speaker" && n == 2 && (w[1].text == "player" || w[1].text == "npc")) {
        node->character = w[1].text == "player" ? VoiceOverVariationTable::kPlayer : 0;
        return true;
      }
      if (k == "tracking" && n == 3) return U32(w[1], &node->playerTracking, e) && U32(w[2], &node->npcTracking, e);
      if (k == "history" && n == 2) {
        std::uint32_t h = 0;
        if (!U32(w[1], &h, e)) return false;
        node->history = static_cast<std::uint16_t>(h);
        return true;
      }
      if (k == "line") {
        // Each line statement starts from the defaults, so a setting left out does not carry over
        // from the line before. A setting given twice keeps the last value.
        DialogVoiceOverContents l;
        for (std::size_t i = 1; i < n; i += 2) {
          if (i + 1 >= n) {
            *e = "\"" + w[i].text + "\" needs a value";
            return false;
          }
          const std::string& s = w[i].text;
          const DescriptionToken& v = w[i + 1];
          bool ok = true;
          if (s == "vo") {
            ok = Int(v, &l.voiceOver, e);
          } else if (s == "text") {
            ok = Int(v, &l.textString, e);
          } else if (s == "audio") {
            ok = Int(v, &l.audioAsset, e);
          } else if (s == "face") {
            ok = Int(v, &l.faceAnimAsset, e);
          } else if (s == "body") {
            ok = Int(v, &l.bodyActionAsset, e);
          } else if (s == "listenerface") {
            ok = Int(v, &l.faceAnimAssetNonSpeaker, e);
          } else if (s == "listenerbody") {
            ok = Int(v, &l.bodyActionAssetNonSpeaker, e);
          } else if (s == "flags1") {
            ok = U32(v, &l.flags1, e);
          } else if (s == "flags2") {
            ok = U32(v, &l.flags2, e);
          } else if (s == "transition") {
            ok = Real(v, &l.transition, e);
          } else {
            *e = "unknown line setting \"" + s + "\"";
            return false;
          }
          if (!ok) return false;
        }
        node->lines.push_back(l);
        return true;
      }
    } else if (node->type == F::kUserInputNode) {
      DialogUserInputContents& u = node->input;
      // to and end were handled above, so a node with only those does not come here. The flag may
      // be set before the statement is recognised, since an unknown one fails the whole parse.
      node->hasRecord = true;
      if (k == "timer" && n == 2) return Real(w[1], &u.countdown, e);
      if (k == "player" && n == 3) return Int(w[1], &u.faceAnimAssetPlayer, e) && Int(w[2], &u.bodyActionAssetPlayer, e);
      if (k == "npc" && n == 3) return Int(w[1], &u.faceAnimAssetNPC, e) && Int(w[2], &u.bodyActionAssetNPC, e);
      if (k == "camera" && n == 3) return U32(w[1], &u.cameraFlags, e) && Real(w[2], &u.cameraBlendTime, e);
      if (k == "hudflags" && n == 3) return U32(w[1], &u.hudFlags1, e) && U32(w[2], &u.hudFlags2, e);
      if (k == "tracking" && n == 3) return U32(w[1], &u.playerTracking, e) && U32(w[2], &u.npcTracking, e);
      if (k == "prompts" && n == 3) return Int(w[1], &u.hudText[0], e) && Int(w[2], &u.hudText[1], e);
    } else if (node->type != F::kTerminalNode) {
      DialogPredicateContents& p = node->predicate;
      node->hasRecord = true;
      if (k == "var" && (n == 4 || (n == 6 && w[4].text == "const"))) {
        if (!VarType(w[1], &p.varType, e) || !Int(w[2], &p.table1, e) || !Int(w[3], &p.index1, e)) return false;
        if (n == 4) return true;
        // The constant is one 32-bit field for every type: a normal is stored as its float bits,
        // 0.5 becoming 0x3F000000, and other types as a whole number, -1 becoming 0xFFFFFFFF. The
        // choice needs varType, so the type word is read first.
        if (p.varType == F::kNormalVariable) {
          float f = 0.0f;
          if (!Real(w[5], &f, e)) return false;
          std::memcpy(&p.constant, &f, sizeof f);
          return true;
        }
        std::int32_t c = 0;
        if (!Int(w[5], &c, e)) return false;
        p.constant = static_cast<std::uint32_t>(c);
        return true;
      }
      if (k == "vars" && n == 6)
        return VarType(w[1], &p.varType, e) && Int(w[2], &p.table1, e) && Int(w[3], &p.index1, e) &&
               Int(w[4], &p.table2, e) && Int(w[5], &p.index2, e);
      if (k == "preds" && (n == 2 || n == 3)) {
        // assign drops the operands of an earlier preds statement in the same node, whereas case
        // statements add up.
        p.operands.assign({w[1].text});
        if (n == 3) p.operands.push_back(w[2].text);
        return true;
      }
      if (k == "switch" && n == 4)
        return VarType(w[1], &p.varType, e) && Int(w[2], &p.table1, e) && Int(w[3], &p.index1, e);
      if (k == "case" && n == 3) {
        std::pair<std::int32_t, std::int32_t> c;
        if (!Int(w[1], &c.first, e) || !Int(w[2], &c.second, e)) return false;
        // Cases keep the order of the description, and WriteDialogTree stores them in that order.
        p.cases.push_back(c);
        return true;
      }
      if (k == "default" && n == 2) return Int(w[1], &p.defaultOutcome, e);
      if (k == "list" && n == 2) return Int(w[1], &p.listId, e);
    }
    *e = "unknown statement \"" + k + "\" in node \"" + node->name + "\"";
    return false;
  };
  if (!ForEachDescriptionLine(text, &line, statement, error)) return false;
  // The text ended inside a node. line is then the number of the last line read, not that of the
  // node statement.
  if (node != nullptr) {
    *error = "line " + std::to_string(line) + ": node \"" + node->name + "\" has no end";
    return false;
  }
  *out = std::move(tree);
  return true;
}

bool ReadDialogTreeDescriptionFile(const std::string& path, DialogTreeContents* out, std::string* error) {
  // Binary mode keeps the bytes as they are; a carriage return before a line break is taken as a
  // blank by TokenizeDescriptionLine.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = path + ": cannot be read";
    return false;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::string fault;
  if (ParseDialogTreeDescription(text, out, &fault)) return true;
  *error = fault.rfind("line ", 0) == 0 ? path + ":" + fault.substr(5) : path + ": " + fault;
  return false;
}

}  // namespace quillmoor::writers
