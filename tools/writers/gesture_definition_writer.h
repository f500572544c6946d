#pragma once
// Writer of the gesture definition file ("/gsmachine.gsm"): the header, the
// machine definitions (sequence and callback names) and the sequence
// definitions (transition primitives with their parameters, the children of
// a dual-device transition inside its record). The field tables below give
// every primitive's body in file order; the text description
// (gesture_description.h) names the fields by their keys.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "gesture/definition_file.h"

namespace quillmoor::writers {

enum class GestureFieldKind { Device, Bool, I32, U32, F32, Vec3 };

struct GestureFieldLayout {
  const char* key;
  GestureFieldKind kind;
  float defaultValue;  // vectors default to zero
};

struct GesturePrimitiveLayout {
  const char* word;                      // the description's word for the primitive
  std::int32_t type;                     // its type id
  std::vector<GestureFieldLayout> fields;  // the body in file order
};

// The primitives with a plain body (all but the dual-device transition).
const std::vector<GesturePrimitiveLayout>& GesturePrimitiveLayouts();
const GesturePrimitiveLayout* FindGesturePrimitiveLayout(std::string_view word);
const GesturePrimitiveLayout* FindGesturePrimitiveLayout(std::int32_t type);

// One field's stored bits: a device's i16, a bool's byte, an i32 or u32, a
// float's bits, or a vector's three float bits.
using GestureFieldBits = std::array<std::uint32_t, 3>;
GestureFieldBits GestureFieldDefault(const GestureFieldLayout& field);

struct GestureTransitionDesc {
  std::int32_t type = KZ::Tarvo::DefinitionFile::kNoChild;  // kNoChild: a missing child
  std::vector<GestureFieldBits> fields;                     // in the layout's order
  // A dual-device transition: its two children (device 1, device 2) and
  // whether each may succeed again before the other has.
  std::vector<GestureTransitionDesc> children;
  bool repeat1 = false;
  bool repeat2 = false;
};

struct GestureSequenceDesc {
  std::string name;
  std::vector<GestureTransitionDesc> transitions;  // top-level records
  std::int64_t slotCountOverride = -1;             // writes this list length instead (damaged files)
};

struct GestureEntryDesc {
  std::string sequence;
  std::string callback;
};

struct GestureMachineDesc {
  std::string name;
  std::vector<GestureEntryDesc> entries;
};

struct GestureFileDesc {
  std::uint8_t endian = KZ::Tarvo::DefinitionFile::kEndian;
  std::uint32_t version = KZ::Tarvo::DefinitionFile::kVersion;
  std::vector<GestureMachineDesc> machines;
  std::vector<GestureSequenceDesc> sequences;
};

// The list slots a record fills: itself and its descendants.
std::uint32_t GestureTransitionSlots(const GestureTransitionDesc& transition);

// The file's bytes. Names are stored cut to 63 characters.
std::vector<std::uint8_t> WriteGestureDefinitions(const GestureFileDesc& file);

}  // namespace quillmoor::writers
