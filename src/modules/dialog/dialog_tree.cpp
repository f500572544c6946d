/*
 * Loads a dialog image in place and walks the tree it holds. Load sends the same Visit over the
 * image twice, once with a Fixup that checks and marks bytes and once with one that turns offsets
 * into references. The lookups and walks further down follow those references and rely on the
 * ranges Visit has checked. A walk moves by connection number: Evaluate computes it for a
 * predicate, handing the simple kinds to DialogVariables, and other nodes take connection 0. The
 * shuffle histories live inside the image, so everyone who draws from one loaded tree shares them.
 */
#include "modules/dialog/dialog_tree.h"

#include <cstring>
#include <vector>

#include "engine/core/random.h"
#include "modules/dialog/dialog_variables.h"

namespace TULM::Modules {

namespace F = DialogTreeFormat;

namespace {

// The shuffled pick of n variations with its 16-bit history: each of the
// first sixteen once per round, in a random order from a random start.
std::int32_t ShufflePick(std::int32_t n, BE<std::uint16_t>& history) {
  // One bit for each index that the history can track, at most sixteen. For n = 4 the mask is 0xF:
  // a history of 0xD still has index 1 to give, while 0xF starts a new round.
  const std::uint32_t mask = n >= 16 ? 0xFFFFu : (1u << n) - 1u;
  std::uint32_t used = history.get();
  if ((used & mask) == mask) used = 0;
  // An empty table also yields 0, so the result is no proof that entry 0 exists;
  // GetNextShuffledVariation checks the count again before it indexes. Returning here also keeps n
  // = 0 away from the modulo below.
  if (n <= 0) {
    history = static_cast<std::uint16_t>(used);
    return 0;
  }
  const double r = static_cast<double>(ZpRandom()) / 2147483648.0;
  // A taken index moves on to the next, wrapping at n. With n = 4, history 0x5 and r = 0.5, start
  // is 2, which is taken, so 3 is returned and the history becomes 0xD. The search ends because
  // the reset above leaves at least one tracked bit clear.
  auto start = static_cast<std::int32_t>(static_cast<double>(n) * r);
  if (start >= n) start = n - 1;
  while (start < 16 && (used & (1u << start)) != 0) start = (start + 1) % n;
  // Indices from 16 up have no bit and can come again within a round. With n = 20, a search that
  // moves past a taken 15 stops at 16 and returns it unrecorded.
  if (start < 16) used |= 1u << start;
  history = static_cast<std::uint16_t>(used);
  return start;
}

// One pass over every field of an image: first checking (each offset
// against the image, each record against the bytes there are, and no byte
// both rewritten and read or rewritten twice), then converting each offset
// once into a reference from its own field.
class Fixup {
 public:
  Fixup(ImageView& image, bool convert) : m_image(image), m_convert(convert) {
    // One mark per image byte, needed only while checking. The converting pass leaves m_marks
    // empty, and Mark returns before it would index it.
    if (!convert) m_marks.assign(image.Size(), 0);
  }

  bool Ok() const { return m_image.Ok(); }
  ImageView& Image() { return m_image; }

  // The target of a stored offset from base: `bytes` bytes aligned to
  // `align`, inside the image. Null for 0, or (with the failure recorded)
  // for a target outside. Converts the field in the second pass.
  template <typename T>
  T* Ref(ImageRef<T>& field, const void* base, std::size_t bytes, std::size_t align, const char* what) {
    // The offset is read before Set overwrites the same field. A field must therefore be converted
    // once only, since a second visit would take the finished reference for an offset; marking it
    // as written in the first pass refuses any image where two records claim it.
    const std::uint32_t stored = field.StoredOffset();
    if (!m_convert) Write(&field, sizeof field);
    if (stored == 0) return nullptr;
    T* target = Target<T>(stored, base, bytes, align, what);
    if (m_convert && target != nullptr) field.Set(target);
    return target;
  }
  template <typename T>
  T* Array(ImageRef<T>& field, const void* base, std::int64_t count, const char* what) {
    if (count < 0) {
      m_image.Fail("%lld %s", static_cast<long long>(count), what);
      return nullptr;
    }
    // Dividing the image size, not multiplying the count, keeps a huge count from overflowing the
    // byte size passed to Ref.
    if (static_cast<std::uint64_t>(count) > m_image.Size() / sizeof(T)) {
      m_image.Fail("%lld %s do not fit in the image", static_cast<long long>(count), what);
      return nullptr;
    }
    T* p = Ref(field, base, static_cast<std::size_t>(count) * sizeof(T), alignof(T), what);
    // A count of 0 may come without an offset. The caller then gets null, and its loop over the
    // entries doesn't run.
    if (count > 0 && p == nullptr && Ok())
      m_image.Fail("%lld %s without an offset", static_cast<long long>(count), what);
    return p;
  }

  // The entries of a zero-terminated table of references from base, the
  // table itself converted; -1 when it does not end inside the image.
  template <typename T>
  ImageRef<T>* Table(ImageRef<ImageRef<T>>& field, const void* base, std::int32_t& count, const char* what) {
    // Set first, so that the caller's loop runs zero times on every early return.
    count = 0;
    const std::uint32_t stored = field.StoredOffset();
    if (stored == 0) {
      Ref(field, base, 0, 4, what);
      return nullptr;
    }
    // Checks the first word only, as the length isn't known until the terminator is found. Ref
    // then checks the whole table below: three entries and their terminator make 16 bytes.
    const auto* words = Target<const unsigned char>(stored, base, 4, 4, what);
    if (words == nullptr) return nullptr;
    const unsigned char* end = m_image.Data() + m_image.Size();
    std::size_t n = 0;
    for (;;) {
      const unsigned char* w = words + 4 * n;
      if (end - w < 4) {
        m_image.Fail("the %s at offset 0x%X have no end inside the image", what, stored);
        return nullptr;
      }
      if (w[0] == 0 && w[1] == 0 && w[2] == 0 && w[3] == 0) break;
      ++n;
    }
    ImageRef<T>* entries = Ref(field, base, 4 * (n + 1), 4, what);
    if (entries == nullptr) return nullptr;
    // Count finds the end of the table by this zero word at run time. Marking it as read refuses
    // an image in which some rewritten field lies over it and could make it non-zero.
    if (!m_convert) Read(&entries[n], 4);  // the terminator; each entry is marked when followed
    count = static_cast<std::int32_t>(n);
    return entries;
  }

  // A zero-terminated text after `prefix` bytes at the entry's target.
  template <typename T>
  T* Named(ImageRef<T>& entry, const void* base, std::size_t prefix, const char* what) {
    // The extra byte is the least a text can take, its terminating zero. Plain texts may start
    // anywhere, while a record in front of the text needs 4-byte alignment.
    T* p = Ref(entry, base, prefix + 1, prefix == 0 ? 1 : 4, what);
    if (p == nullptr || m_convert) return p;
    const char* text = reinterpret_cast<const char*>(p) + prefix;
    // Must come before strlen, which would otherwise run past the image on a text with no end.
    if (!m_image.ContainsString(text)) {
      m_image.Fail("a %s does not end inside the image", what);
      return nullptr;
    }
    Read(p, prefix + std::strlen(text) + 1);
    return p;
  }

  // Bytes read as data, and bytes rewritten (offsets, run-time words).
  void Read(const void* p, std::size_t bytes) { Mark(p, bytes, kRead); }
  void Write(const void* p, std::size_t bytes) { Mark(p, bytes, kWritten); }

  bool Within(const void* p, std::uint64_t bytes) const {
    // The size is compared in 64 bits first, so the narrowing cast can't turn an oversized request
    // into a small one.
    return bytes <= m_image.Size() && m_image.Contains(p, static_cast<std::size_t>(bytes));
  }

 private:
  // An unmarked byte is 0. Data that is only read may overlap other such data, so two table
  // entries can name the same text; a written byte may belong to one record alone.
  static constexpr unsigned char kRead = 1;
  static constexpr unsigned char kWritten = 2;

  template <typename T>
  T* Target(std::uint32_t stored, const void* base, std::size_t bytes, std::size_t align, const char* what) {
    const auto* b = static_cast<const unsigned char*>(base);
    // Stored offsets are signed, so a target can lie before its base: from base 0x100, a stored
    // 0xFFFFFFF0 leads to 0xF0.
    const std::ptrdiff_t at = (b - m_image.Data()) + static_cast<std::int32_t>(stored);
    // The order matters: once the position is known to be from 0 to the image size, the
    // subtraction in the last test can't wrap. A target of 0 bytes may sit exactly at the end.
    if (at < 0 || static_cast<std::size_t>(at) > m_image.Size() || bytes > m_image.Size() - at) {
      m_image.Fail("%s at offset %d from 0x%zX lie outside the image", what, static_cast<std::int32_t>(stored),
           static_cast<std::size_t>(b - m_image.Data()));
      return nullptr;
    }
    // Tests the position in the image, not the address. The two agree for 4-byte alignment because
    // Load insists on an image that starts on such a boundary.
    if (static_cast<std::size_t>(at) % align != 0) {
      m_image.Fail("%s at 0x%zX are not aligned", what, static_cast<std::size_t>(at));
      return nullptr;
    }
    return reinterpret_cast<T*>(m_image.Data() + at);
  }

  void Mark(const void* p, std::size_t bytes, unsigned char how) {
    if (m_convert || !Ok()) return;
    // There is no range check here: callers pass only bytes that Target, Within or the header
    // lookup has already found inside the image.
    const std::size_t at = static_cast<const unsigned char*>(p) - m_image.Data();
    for (std::size_t i = at; i < at + bytes; ++i) {
      unsigned char& m = m_marks[i];
      if (m == kWritten || (m != 0 && how == kWritten)) {
        m_image.Fail("records share the bytes at 0x%zX", i);
        return;
      }
      m = how;
    }
  }

  ImageView& m_image;
  bool m_convert;
  std::vector<unsigned char> m_marks;
};

// True only for the start of a record in the array. An address inside the array but 4 bytes into a
// node is refused, since its fields would be read out of step.
bool IsNodeOf(const DialogNode* nodes, std::int32_t numNodes, const void* p) {
  if (nodes == nullptr) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(nodes);
  const auto* q = static_cast<const unsigned char*>(p);
  return q >= b && q < b + static_cast<std::size_t>(numNodes) * sizeof(DialogNode) &&
         (q - b) % sizeof(DialogNode) == 0;
}

// Every field of the tree, in the fix-up order: nodes with their
// connections and payloads, the body-action matrix and records, the texts,
// the assets.
bool Visit(DialogTree& t, Fixup& f) {
  f.Read(&t.m_version, 4);
  // Marked as written though Visit leaves it alone: it changes at run time, so no other record may
  // have data there.
  f.Write(&t.m_refCount, 4);
  f.Read(&t.m_numNodes, 4);
  f.Read(&t.m_voiceProfile, 4);
  f.Read(&t.m_bodyactionMatrix.m_numTables, 4);
  const std::int32_t numNodes = t.m_numNodes.get();
  DialogNode* nodes = f.Array(t.m_pNodes, &t, numNodes, "nodes");
  for (std::int32_t i = 0; i < numNodes && f.Ok(); ++i) {
    DialogNode& n = nodes[i];
    f.Read(&n.m_nodeType, 8);
    // A count outside the image's limits fails in Array, and the loop conditions on f.Ok() then
    // keep the null array from being indexed.
    const std::int32_t numConnections = n.m_numNodesConnectedTo.get();
    ImageRef<DialogNode>* connections = f.Array(n.m_ppNodesConnectedTo, &n, numConnections, "connections");
    for (std::int32_t k = 0; k < numConnections && f.Ok(); ++k) {
      const DialogNode* to = f.Ref(connections[k], &n, sizeof(DialogNode), 4, "a connection");
      if (to != nullptr && !IsNodeOf(nodes, numNodes, to)) f.Image().Fail("connection %d of node %d is no node", k, i);
    }
    if (!f.Ok()) break;
    const std::int32_t type = n.m_nodeType.get();
    if (type == F::kVoiceOverNode) {
      auto* table = reinterpret_cast<VoiceOverVariationTable*>(
          f.Ref(n.m_payload, &n, sizeof(VoiceOverVariationTable), 4, "a voice-over table"));
      if (table == nullptr) continue;
      f.Read(&table->m_character, 4);
      f.Read(&table->m_PlayerTrackingFlags, 10);
      // ShufflePick rewrites the history during play, so it is marked as written. Two voice-over
      // nodes thus can't share one table, whereas two user-input nodes can share a record.
      f.Write(&table->m_variationHistory, 2);
      const std::int32_t numVoiceOvers = table->m_numVoiceOvers.get();
      if (const VoiceOver* lines = f.Array(table->m_pVoiceOvers, table, numVoiceOvers, "voice-overs"))
        f.Read(lines, numVoiceOvers * sizeof(VoiceOver));
    } else if (type == F::kUserInputNode) {
      if (const unsigned char* input = f.Ref(n.m_payload, &n, sizeof(UserInput), 4, "a user-input record"))
        f.Read(input, sizeof(UserInput));
    } else if (type != F::kTerminalNode) {
      const F::RecordForm form = F::RecordFormOf(F::PredicateKindOf(type));
      if (form == F::RecordForm::kNone) continue;  // never read
      const std::size_t size = F::RecordSize(form);
      unsigned char* record = f.Ref(n.m_payload, &n, size, 4, "a predicate record");
      if (record == nullptr) continue;
      // Both forms begin with pPred1, so one cast serves them. For kOnePred the loop stops after
      // it and never touches pPred2, which lies outside the size checked above.
      if (form == F::RecordForm::kTwoPreds || form == F::RecordForm::kOnePred) {
        auto* preds = reinterpret_cast<DialogPredTwoPreds*>(record);
        const int operands = form == F::RecordForm::kTwoPreds ? 2 : 1;
        for (int k = 0; k < operands && f.Ok(); ++k) {
          ImageRef<DialogNode>& ref = k == 0 ? preds->pPred1 : preds->pPred2;
          const DialogNode* p = f.Ref(ref, record, sizeof(DialogNode), 4, "a predicate operand");
          // A missing operand is allowed and evaluates to 0. One that is present must be a
          // predicate node, as Evaluate answers 0 for other nodes.
          if (p != nullptr && (!IsNodeOf(nodes, numNodes, p) || !p->IsPredicate()))
            f.Image().Fail("operand %d of node %d is no predicate node", k + 1, i);
        }
        // These records hold nothing but references, which Ref has already marked; reading the
        // record as data as well would clash with those marks.
        continue;
      }
      f.Read(record, size);
      if (form == F::RecordForm::kSwitch) {
        const auto* sw = reinterpret_cast<const DialogPredSwitch*>(record);
        const std::int64_t cases = sw->numCases.get();
        // There is one entry more than numCases. The sum is made in 64 bits, so the largest count
        // can't wrap to a small size; a negative count is refused by its own test.
        const std::uint64_t bytes = (static_cast<std::uint64_t>(cases) + 1) * sizeof(DialogPredSwitchCase);
        if (cases < 0 || !f.Within(sw->Cases(), bytes)) {
          f.Image().Fail("the %lld cases of node %d run past the image", static_cast<long long>(cases), i);
          break;
        }
        f.Read(sw->Cases(), static_cast<std::size_t>(bytes));
      }
    }
  }
  if (!f.Ok()) return false;

  VariationMatrix& matrix = t.m_bodyactionMatrix;
  const std::int32_t numTables = matrix.m_numTables.get();
  VariationTable* tables = f.Array(matrix.m_pTables, &matrix, numTables, "variation tables");
  // Starts at 0 because index 0 is also the answer for a lookup outside the matrix, so record 0
  // must exist even when no variation names it. Indices 2, 0 and 5 require six records.
  std::int32_t maxIndex = 0;
  for (std::int32_t r = 0; r < numTables && f.Ok(); ++r) {
    VariationTable& table = tables[r];
    f.Read(&table.m_numVariations, 2);
    f.Write(&table.m_variationHistory, 2);
    const std::int32_t numVariations = table.m_numVariations.get();
    const Variation* vars = f.Array(table.m_pVariations, &table, numVariations, "variations");
    if (vars != nullptr) f.Read(vars, numVariations * sizeof(Variation));
    for (std::int32_t c = 0; vars != nullptr && c < numVariations; ++c) {
      const std::int32_t index = vars[c].nIndex.get();
      if (index < 0) f.Image().Fail("variation %d of table %d names body action %d", c, r, index);
      if (index > maxIndex) maxIndex = index;
    }
  }
  if (!f.Ok()) return false;
  // Every lookup of the matrix (0 for a row or column outside it) names one
  // of these records.
  if (t.m_pBodyactions.StoredOffset() != 0) {
    const std::int64_t numActions = static_cast<std::int64_t>(maxIndex) + 1;
    if (const Bodyaction* actions = f.Array(t.m_pBodyactions, &t, numActions, "body actions"))
      f.Read(actions, static_cast<std::size_t>(numActions) * sizeof(Bodyaction));
  } else {
    // There is nothing to follow, but the call still marks the field itself, so that no other
    // record can overlap it.
    f.Ref(t.m_pBodyactions, &t, 0, 4, "body actions");
  }

  ImageRef<ImageRef<char>>* texts[] = {&t.m_hudText, &t.m_subtitleText};
  for (ImageRef<ImageRef<char>>* table : texts) {
    std::int32_t n = 0;
    ImageRef<char>* entries = f.Table(*table, &t, n, "texts");
    for (std::int32_t i = 0; i < n && f.Ok(); ++i) f.Named(entries[i], &t, 0, "text");
    if (!f.Ok()) return false;
  }
  ImageRef<ImageRef<GuidStringPair>>* assets[] = {&t.m_audioAssets, &t.m_faceAssets, &t.m_bodyAssets};
  for (ImageRef<ImageRef<GuidStringPair>>* table : assets) {
    std::int32_t n = 0;
    ImageRef<GuidStringPair>* entries = f.Table(*table, &t, n, "assets");
    for (std::int32_t i = 0; i < n && f.Ok(); ++i) f.Named(entries[i], &t, sizeof(GuidStringPair), "named asset");
    if (!f.Ok()) return false;
  }
  return f.Ok();
}

}  // namespace

// ---- tables ----

std::int32_t VariationTable::GetNextShuffledVariation(std::uint16_t& index) {
  // Gives back two numbers: `index` is the column picked, the return value the body action stored
  // there. An empty table gives 0 for both.
  const std::int32_t start = ShufflePick(m_numVariations.get(), m_variationHistory);
  index = static_cast<std::uint16_t>(start);
  return m_numVariations.get() > 0 ? m_pVariations.get()[start].nIndex.get() : 0;
}

std::int32_t VoiceOverVariationTable::GetNextShuffledVoiceover() {
  return ShufflePick(m_numVoiceOvers.get(), m_variationHistory);
}

std::int32_t VariationMatrix::GetVariationFromTable(std::int32_t row, std::int32_t column) const {
  if (row < 0 || row >= m_numTables.get() || !m_pTables) return 0;
  const VariationTable& table = m_pTables.get()[row];
  if (column < 0 || column >= table.m_numVariations.get()) return 0;
  return table.m_pVariations.get()[column].nIndex.get();
}

std::int32_t VariationMatrix::GetShuffledVariationFromTable(std::int32_t row, std::uint16_t& column) {
  // For a row outside the matrix, `column` is left as the caller passed it and no history changes.
  if (row < 0 || row >= m_numTables.get() || !m_pTables) return 0;
  return m_pTables.get()[row].GetNextShuffledVariation(column);
}

// ---- nodes ----

DialogNode* DialogNode::GetNodeAtIndex(std::int32_t i) const {
  if (i < 0 || i >= m_numNodesConnectedTo.get() || !m_ppNodesConnectedTo) return nullptr;
  return m_ppNodesConnectedTo.get()[i].get();
}

VoiceOverVariationTable* DialogNode::Variations() const {
  return IsVoiceOver() ? reinterpret_cast<VoiceOverVariationTable*>(m_payload.get()) : nullptr;
}

const UserInput* DialogNode::Input() const {
  return IsUserInput() ? reinterpret_cast<const UserInput*>(m_payload.get()) : nullptr;
}

bool DialogNode::IsPlayerVoiceOver() const {
  const VoiceOverVariationTable* table = Variations();
  return table != nullptr && table->m_character.get() == VoiceOverVariationTable::kPlayer;
}

float DialogNode::GetCountdownTimerValue() const {
  const UserInput* input = Input();
  // Without a record the default of 5.0 comes back, yet IsTimerValueValid is false, so a caller
  // needs both to tell a real countdown from the default.
  return input != nullptr ? input->m_fUserInputCountdownTimer.get() : kDefaultCountdown;
}

bool DialogNode::IsTimerValueValid() const {
  const UserInput* input = Input();
  return input != nullptr && input->m_fUserInputCountdownTimer.get() != UserInput::kNoTimer;
}

// ---- the tree ----

DialogTree* DialogTree::Load(ImageView& image) {
  if (reinterpret_cast<std::uintptr_t>(image.Data()) % 4 != 0) {
    image.Fail("the image does not start on a 4-byte boundary");
    return nullptr;
  }
  auto* tree = image.At<DialogTree>(0);
  if (tree == nullptr) return nullptr;
  // Tested before any other field, because the layout that Visit assumes holds for this version
  // only.
  if (tree->m_version.get() != F::kVersion) {
    image.Fail("version %d, not %d", tree->m_version.get(), F::kVersion);
    return nullptr;
  }
  Fixup check(image, false);
  if (!Visit(*tree, check)) return nullptr;
  Fixup convert(image, true);
  // The result isn't needed: conversion alters only the reference fields, so the counts and types
  // steer this pass along the path already checked.
  Visit(*tree, convert);
  return tree;
}

DialogNode* DialogTree::GetNode(std::int32_t i) const {
  if (i < 0 || i >= m_numNodes.get()) return nullptr;
  return &m_pNodes.get()[i];
}

std::int32_t DialogTree::NodeIndex(const DialogNode* node) const {
  if (node == nullptr || !IsNodeOf(m_pNodes.get(), m_numNodes.get(), node)) return -1;
  return static_cast<std::int32_t>(node - m_pNodes.get());
}

// The budget is passed by reference and shared by the whole recursion, so it limits the total
// number of evaluations, not the depth. In a three-node tree, a kOnePred node naming itself runs
// three times; the fourth call gives 0, and the results come back as 1, 0, 1.
std::int32_t DialogTree::Evaluate(DialogNode* node, SentientPair* pair, std::int32_t& budget) {
  if (node == nullptr || !node->IsPredicate() || budget <= 0) return 0;
  --budget;
  const unsigned char* record = node->PredicateRecord();
  if (record == nullptr) return 0;
  const F::PredicateKind kind = F::PredicateKindOf(node->m_nodeType.get());
  switch (F::RecordFormOf(kind)) {
    case F::RecordForm::kOnePred:
      // Negation: an operand of 0 gives 1 and any other value gives 0. A null operand counts as 0,
      // so the result is then 1.
      return Evaluate(reinterpret_cast<const DialogPredOnePred*>(record)->pPred1.get(), pair, budget) == 0 ? 1 : 0;
    case F::RecordForm::kTwoPreds: {
      // Both operands always run, so the actions under either take place.
      const auto* preds = reinterpret_cast<const DialogPredTwoPreds*>(record);
      const bool a = Evaluate(preds->pPred1.get(), pair, budget) != 0;
      // Whatever the first operand spent is gone from the budget here; with none left, the second
      // reads as false.
      const bool b = Evaluate(preds->pPred2.get(), pair, budget) != 0;
      switch (kind) {
        case F::kPredAndPred:
          return a && b ? 1 : 0;
        case F::kPredOrPred:
          return a || b ? 1 : 0;
        case F::kPredNandPred:
          return !(a && b) ? 1 : 0;
        case F::kPredNorPred:
          return !a && !b ? 1 : 0;
        default:
          // The kind of this form not named above: true when exactly one operand is.
          return a != b ? 1 : 0;
      }
    }
    default:
      return DialogVariables::EvaluatePredicateRecord(kind, record, pair);
  }
}

DialogNode* DialogTree::Step(DialogNode* node, SentientPair* pair, std::int32_t& budget) {
  if (node == nullptr) return nullptr;
  // The value is used directly as an index: false takes connection 0, true connection 1, and a
  // switch may give higher ones. A value with no matching connection ends the walk with null.
  const std::int32_t connection = node->IsPredicate() ? Evaluate(node, pair, budget) : 0;
  return node->GetNodeAtIndex(connection);
}

std::int32_t DialogTree::EvaluatePredicate(DialogNode* node, SentientPair* pair) {
  std::int32_t budget = m_numNodes.get();
  return Evaluate(node, pair, budget);
}

DialogNode* DialogTree::GetNextNode(DialogNode* node, SentientPair* pair) {
  // Each step gets a fresh budget, so a long chain of predicates isn't cut short by what earlier
  // steps spent.
  std::int32_t budget = m_numNodes.get();
  return Step(node, pair, budget);
}

DialogNode* DialogTree::SkipPredicates(DialogNode* node, SentientPair* pair) {
  for (std::int32_t steps = 0; node != nullptr && node->IsPredicate(); ++steps) {
    // A walk can't pass through more predicates than there are nodes without meeting one twice, so
    // reaching the limit means a loop. Evaluation can carry out actions, so walking the same
    // stretch again can repeat them.
    if (steps >= m_numNodes.get()) return nullptr;
    node = GetNextNode(node, pair);
  }
  return node;
}

DialogNode* DialogTree::GetNextVoiceOverNode(DialogNode* node, SentientPair* pair) {
  // Takes one step first, because SkipPredicates would return a line unchanged and the dialog
  // would stay on it.
  return SkipPredicates(GetNextNode(node, pair), pair);
}

const char* DialogTree::Text(const ImageRef<ImageRef<char>>& table, std::int32_t i) {
  // Count scans to the terminator on each call, so the cost of a lookup grows with the table.
  if (i < 0 || i >= Count(table)) return nullptr;
  return table.get()[i].get();
}

const GuidStringPair* DialogTree::Asset(const ImageRef<ImageRef<GuidStringPair>>& table, std::int32_t i) {
  if (i < 0 || i >= Count(table)) return nullptr;
  return table.get()[i].get();
}

const Bodyaction* DialogTree::GetBodyVariation(std::int32_t row, std::int32_t column) const {
  if (row < 0 || Count(m_bodyAssets) == 0 || !m_pBodyactions) return nullptr;
  // Needs no bounds check: Visit required a record for the highest index any variation names, and
  // a row or column past the matrix gives record 0, not null.
  return &m_pBodyactions.get()[m_bodyactionMatrix.GetVariationFromTable(row, column)];
}

const Bodyaction* DialogTree::GetShuffledBodyVariation(std::int32_t row, std::uint16_t& column) {
  if (row < 0 || Count(m_bodyAssets) == 0 || !m_pBodyactions) return nullptr;
  return &m_pBodyactions.get()[m_bodyactionMatrix.GetShuffledVariationFromTable(row, column)];
}

const char* DialogTree::GetBodyAssetName(std::int32_t row, std::int32_t column) const {
  if (Count(m_bodyAssets) == 0) return nullptr;
  const Bodyaction* action = GetBodyVariation(row, column);
  // A row below 0 or a tree without body actions gives no record, and the -1 passed then selects
  // the first asset.
  return GetBodyAssetNameFromVariation(action != nullptr ? action->m_bodyaction.get() : -1);
}

const char* DialogTree::GetBodyAssetNameFromVariation(std::int32_t i) const {
  // Only -1 stands for the first asset; any other negative index gives null through Asset.
  const GuidStringPair* asset = Asset(m_bodyAssets, i == -1 ? 0 : i);
  return asset != nullptr ? asset->szString() : nullptr;
}

}  // namespace TULM::Modules
