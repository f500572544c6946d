/*
 * Serialises gesture machines and sequences into a big-endian definition file. A single table of
 * layouts lists the fields of each primitive transition, and that table drives lookup by word,
 * lookup by type, default values and the writing of bodies. Dual-device transitions are not in the
 * table; they nest other transitions and are written recursively. WriteGestureDefinitions ties
 * these together, with machines first and sequences after them.
 */
#include "writers/gesture_definition_writer.h"

#include <algorithm>
#include <cstring>

#include "foundation/endian.h"
#include "gesture/gesture.h"

namespace quillmoor::writers {
namespace {

namespace DF = KZ::Tarvo::DefinitionFile;
using K = GestureFieldKind;

// Copies the bit pattern rather than converting the value: 1.0f gives 0x3F800000.
std::uint32_t FloatBits(float f) {
  std::uint32_t bits = 0;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

// Appends to a vector it doesn't own, which must outlive it.
class Bytes {
 public:
  explicit Bytes(std::vector<std::uint8_t>* out) : mOut(out) {}
  void U8(std::uint32_t v) { mOut->push_back(static_cast<std::uint8_t>(v)); }
  void Put(std::uint32_t v, int n) {
    const std::size_t at = mOut->size();
    mOut->resize(at + static_cast<std::size_t>(n));
    KZ::Endian::big_put(mOut->data() + at, v, n);
  }
  void U32(std::uint32_t v) { Put(v, 4); }
  // Writes a 32-bit length and then the characters, with no terminator. The length is taken after
  // the cut to kMaxNameLength, so it matches the bytes that follow.
  void String(const std::string& text) {
    const std::size_t length = std::min<std::size_t>(text.size(), DF::kMaxNameLength);
    U32(static_cast<std::uint32_t>(length));
    mOut->insert(mOut->end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(length));
  }

 private:
  std::vector<std::uint8_t>* mOut;
};

// The kind alone decides the width: 2 bytes for a device, 1 for a bool, 4 for numbers and 12 for a
// vector. Scalars use only bits[0].
void WriteField(Bytes& b, GestureFieldKind kind, const GestureFieldBits& bits) {
  switch (kind) {
    case K::Device:
      b.Put(bits[0], 2);
      break;
    case K::Bool:
      b.U8(bits[0]);
      break;
    case K::I32:
    case K::U32:
    case K::F32:
      b.U32(bits[0]);
      break;
    case K::Vec3:
      for (std::uint32_t v : bits) b.U32(v);
      break;
  }
}

// Declared ahead because WriteDualBody and WriteTransition call each other.
void WriteTransition(Bytes& b, const GestureTransitionDesc& t);

// A dual-device body: each child's type (kNoChild for none) and body, then
// the two repeat flags.
void WriteDualBody(Bytes& b, const GestureTransitionDesc& t) {
  // Two slots are written even when fewer children are given. An explicit kNoChild entry holds its
  // place, so a lone second child stays second.
  for (int i = 0; i < 2; ++i) {
    if (static_cast<std::size_t>(i) < t.children.size() && t.children[i].type != DF::kNoChild) {
      WriteTransition(b, t.children[i]);
    } else {
      b.U32(static_cast<std::uint32_t>(DF::kNoChild));
    }
  }
  // The flags follow both children in full, so a nested dual transition writes its own flags
  // before its parent's.
  b.U8(t.repeat1 ? 1 : 0);
  b.U8(t.repeat2 ? 1 : 0);
}

void WriteTransition(Bytes& b, const GestureTransitionDesc& t) {
  b.U32(static_cast<std::uint32_t>(t.type));
  // Must come before the layout lookup, which finds nothing for this type and would end the record
  // after its type id.
  if (t.type == KZ::Tarvo::FT_DUALDEVICETRANSITION) {
    WriteDualBody(b, t);
    return;
  }
  const GesturePrimitiveLayout* layout = FindGesturePrimitiveLayout(t.type);
  if (layout == nullptr) return;  // a bare type id (damaged files)
  // Runs over the layout and not over the given fields, so a body has its full length: missing
  // values take their defaults and surplus ones are ignored. A reset_delay with only its first
  // field set still takes 4 + 1 + 4 bytes.
  for (std::size_t i = 0; i < layout->fields.size(); ++i) {
    WriteField(b, layout->fields[i].kind,
               i < t.fields.size() ? t.fields[i] : GestureFieldDefault(layout->fields[i]));
  }
}

}  // namespace

// The order of fields in each entry is their order in the file, and position i also pairs with
// fields[i] of a transition. Reordering or inserting a field therefore changes both the bytes
// written and the meaning of existing descriptions.
const std::vector<GesturePrimitiveLayout>& GesturePrimitiveLayouts() {
  using namespace KZ::Tarvo;
  // Built once, on the first call, and kept until the program ends, so the pointers returned by
  // the two lookups stay valid.
  static const std::vector<GesturePrimitiveLayout> layouts = {
      {"peak",
       FT_MAGNITUDEPEAK,
       {{"device", K::Device, 0},
        {"vector", K::Vec3, 0},
        {"min", K::F32, -1},
        {"max", K::F32, -1},
        {"angle", K::F32, -1},
        {"gravity", K::Bool, 0},
        {"to_vector", K::Bool, 0},
        {"to_plane", K::Bool, 0},
        {"constraint", K::Vec3, 0}}},
      {"threshold",
       FT_MAGNITUDETHRESHOLD,
       {{"device", K::Device, 0},
        {"vector", K::Vec3, 0},
        {"leaving", K::Bool, 0},
        {"everywhere", K::Bool, 0},
        {"magnitude", K::F32, -1},
        {"accept", K::F32, -1},
        {"reject", K::F32, -1},
        {"gravity", K::Bool, 0},
        {"to_vector", K::Bool, 0},
        {"to_plane", K::Bool, 0},
        {"constraint", K::Vec3, 0},
        {"use_ignore", K::Bool, 0},
        {"ignore", K::Vec3, 0}}},
      {"at_rest",
       FT_ACCELEROMETERATREST,
       {{"device", K::Device, 0}, {"trigger", K::Bool, 1}, {"accept", K::Bool, 1}, {"reject", K::Bool, 0}}},
      {"orientation",
       FT_ACCELEROMETERORIENTATION,
       {{"device", K::Device, 0},
        {"vector", K::Vec3, 0},
        {"trigger", K::Bool, 1},
        {"accept", K::Bool, 1},
        {"reject", K::Bool, 0},
        {"magnitude", K::F32, -1},
        {"angle", K::F32, -1}}},
      {"reset_delay", FT_ATRESTRESETDELAY, {{"restore", K::Bool, 0}, {"delay", K::I32, 0}}},
      {"set_criteria",
       FT_ATRESTSETCRITERIA,
       {{"device", K::Device, 0}, {"restore", K::Bool, 0}, {"magnitude", K::F32, 0}, {"ticks", K::I32, 0}}},
      {"rest_in_past",
       FT_ACCELEROMETERATRESTINPAST,
       {{"device", K::Device, 0},
        {"magnitude", K::F32, 0},
        {"trigger", K::Bool, 0},
        {"accept", K::Bool, 0},
        {"reject", K::Bool, 0},
        {"min", K::I32, 0},
        {"max", K::I32, 0},
        {"start", K::I32, 0},
        {"end", K::I32, 0},
        {"gravity", K::Bool, 0},
        {"to_vector", K::Bool, 0},
        {"to_plane", K::Bool, 0},
        {"constraint", K::Vec3, 0}}},
      {"buttons", FT_BUTTONEDITOR, {{"mask", K::U32, 0}, {"ignore", K::U32, 0}}},
  };
  return layouts;
}

const GesturePrimitiveLayout* FindGesturePrimitiveLayout(std::string_view word) {
  for (const GesturePrimitiveLayout& layout : GesturePrimitiveLayouts()) {
    if (word == layout.word) return &layout;
  }
  return nullptr;
}

// Null for a type without an entry, dual-device transitions among them.
const GesturePrimitiveLayout* FindGesturePrimitiveLayout(std::int32_t type) {
  for (const GesturePrimitiveLayout& layout : GesturePrimitiveLayouts()) {
    if (type == layout.type) return &layout;
  }
  return nullptr;
}

// Returns the default as raw bits. A default of -1 becomes 0xBF800000 for F32 but would be
// 0xFFFFFFFF for I32.
GestureFieldBits GestureFieldDefault(const GestureFieldLayout& field) {
  switch (field.kind) {
    case K::Device:
    case K::Bool:
    case K::I32:
      // Goes through a signed integer first, because converting a negative floating-point value
      // directly to an unsigned type is undefined.
      return {static_cast<std::uint32_t>(static_cast<std::int32_t>(field.defaultValue)), 0, 0};
    case K::U32:
      return {static_cast<std::uint32_t>(field.defaultValue), 0, 0};
    case K::F32:
      return {FloatBits(field.defaultValue), 0, 0};
    case K::Vec3:
      return {FloatBits(field.defaultValue), FloatBits(field.defaultValue), FloatBits(field.defaultValue)};
  }
  return {0, 0, 0};
}

// Counts the transition itself and everything nested in it; an absent child counts 0. A dual
// transition with one primitive and one kNoChild takes 2 slots.
std::uint32_t GestureTransitionSlots(const GestureTransitionDesc& transition) {
  if (transition.type == DF::kNoChild) return 0;
  std::uint32_t slots = 1;
  for (const GestureTransitionDesc& child : transition.children) slots += GestureTransitionSlots(child);
  return slots;
}

std::vector<std::uint8_t> WriteGestureDefinitions(const GestureFileDesc& file) {
  std::vector<std::uint8_t> out;
  Bytes b(&out);
  // Stored as given. It doesn't alter how the rest is written, which stays big-endian.
  b.U8(file.endian);
  b.U32(file.version);
  b.U32(static_cast<std::uint32_t>(file.machines.size()));
  for (const GestureMachineDesc& machine : file.machines) {
    b.U32(static_cast<std::uint32_t>(KZ::Tarvo::FT_MACHINEDEFINITION));
    b.String(machine.name);
    b.U32(static_cast<std::uint32_t>(machine.entries.size()));
    for (const GestureEntryDesc& entry : machine.entries) {
      b.String(entry.sequence);
      b.String(entry.callback);
    }
  }
  b.U32(static_cast<std::uint32_t>(file.sequences.size()));
  for (const GestureSequenceDesc& sequence : file.sequences) {
    b.U32(static_cast<std::uint32_t>(KZ::Tarvo::FT_SEQUENCEDEFINITION));
    b.String(sequence.name);
    // The slot count precedes the transitions in the file, so the trees are walked once to count
    // and again to write.
    std::uint32_t slots = 0;
    for (const GestureTransitionDesc& t : sequence.transitions) slots += GestureTransitionSlots(t);
    // An override of 0 or more replaces only the stored number; the transitions written below
    // remain the same.
    b.U32(sequence.slotCountOverride >= 0 ? static_cast<std::uint32_t>(sequence.slotCountOverride) : slots);
    for (const GestureTransitionDesc& t : sequence.transitions) WriteTransition(b, t);
  }
  return out;
}

}  // namespace quillmoor::writers
