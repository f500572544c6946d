/*
 * Turns the references in effect parameters into values taken from a shared table of named
 * globals, a stored constant or an event of the same sequence. Patching first rewrites numbers and
 * local names in place as a big-endian marker and a word. Registering then decodes each reference
 * into a TVariable, taking a counted table slot for a name that is still there, and unregistering
 * gives that slot back. SFXHub_InitGlobals has to come first, since releasing a slot relies on the
 * handles it assigns.
 */
#include "effects/core/variables.h"

#include <cctype>
#include <cstdlib>
#include <cstring>

#include "effects/core/sequencer.h"

namespace TULM::Fulgor {

TSFXGlobal gGlobals[kNumGlobals];
// Highest slot in use, -1 when there is none; searches stop here.
int giLastValidGlobal = -1;

namespace {

std::uint32_t Word(const std::uint8_t* b) {
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) | b[3];
}

void PutWord(std::uint8_t* b, std::uint32_t v) {
  b[0] = static_cast<std::uint8_t>(v >> 24);
  b[1] = static_cast<std::uint8_t>(v >> 16);
  b[2] = static_cast<std::uint8_t>(v >> 8);
  b[3] = static_cast<std::uint8_t>(v);
}

}  // namespace

void SFXHub_InitGlobals() {
  for (int i = 0; i < kNumGlobals; ++i) gGlobals[i] = TSFXGlobal{VFXName_(), 0.0f, 0, static_cast<std::int16_t>(i)};
  giLastValidGlobal = -1;
}

TSFXGlobal* SFXGlobal_Register(const VFXName_* name, std::uint32_t) {
  if (giLastValidGlobal >= kNumGlobals - 1 || name == nullptr || name->IsNull()) return nullptr;
  TSFXGlobal* slot = nullptr;
  // Live names are searched before a free slot is taken, so that users of one name share a slot.
  // The count is tested too, because a released slot keeps its old name.
  for (int i = 0; i <= giLastValidGlobal; ++i) {
    if (gGlobals[i].iNumRefs > 0 && gGlobals[i].nameID == *name) {
      slot = &gGlobals[i];
      break;
    }
  }
  for (int i = 0; slot == nullptr && i <= giLastValidGlobal; ++i)
    if (gGlobals[i].iNumRefs == 0) slot = &gGlobals[i];
  if (slot == nullptr) slot = &gGlobals[++giLastValidGlobal];
  // A reused slot must not show its previous owner's value; later references leave the current
  // value alone.
  if (slot->iNumRefs == 0) slot->fV = 0.0f;
  slot->nameID = *name;
  ++slot->iNumRefs;
  return slot;
}

void SFXGlobal_UnRegister(TSFXGlobal* g) {
  if (g == nullptr || g->iNumRefs <= 0) return;
  // The mark moves only when the topmost slot is freed, and then skips free slots beneath it: with
  // 0 and 3 live, freeing 3 lowers it to 0.
  if (--g->iNumRefs != 0 || g->iHandle != giLastValidGlobal) return;
  while (giLastValidGlobal >= 0 && gGlobals[giLastValidGlobal].iNumRefs == 0) --giLastValidGlobal;
}

void SFXHub_PatchLocalGlobals(TSFXSequencerInit* init, void* params, std::uint32_t bytes, const int* offsets,
                              int count) {
  if (params == nullptr || offsets == nullptr) return;
  auto* block = static_cast<std::uint8_t*>(params);
  for (int k = 0; k < count; ++k) {
    // All 16 bytes must lie inside the block: with 40 bytes, offset 24 is accepted and 28 is
    // skipped.
    if (offsets[k] < 0 || static_cast<std::uint32_t>(offsets[k]) + 16u > bytes) continue;
    std::uint8_t* ref = block + offsets[k];
    VFXName_ name;
    std::memcpy(name.m_bytes, ref, 16);
    if (name.IsNull()) continue;
    char text[Primitive::Pack<16>::kMaxChars + 1];
    name.Unpack(text);
    const char* t = text;
    while (*t == ' ') ++t;
    // A leading letter means a name; other text is parsed as a number, so "0.5" is stored as the
    // constant marker followed by 3F 00 00 00.
    if (std::isalpha(static_cast<unsigned char>(*t)) != 0) {
      const int event = TFXSequencer::GetGlobalWriteRef(init, name);
      if (event < 0) continue;  // a global, resolved when registered
      std::memset(ref, 0, 16);
      PutWord(ref, TGlobalSourceRef::kLocal);
      PutWord(ref + 4, static_cast<std::uint32_t>(event));
      continue;
    }
    const float value = std::strtof(t, nullptr);
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    std::memset(ref, 0, 16);
    PutWord(ref, TGlobalSourceRef::kConstant);
    PutWord(ref + 4, bits);
  }
}

void SFXHub_Variable_Register(TVariable* var, const TGlobalSourceRef* ref, std::uint32_t) {
  if (var == nullptr) return;
  if (ref == nullptr) {
    var->type = TVariable::kConstant;
    var->value.constant = 0.0f;
    return;
  }
  const std::uint32_t marker = Word(ref->bytes);
  if (marker == TGlobalSourceRef::kConstant) {
    const std::uint32_t bits = Word(ref->bytes + 4);
    var->type = TVariable::kConstant;
    std::memcpy(&var->value.constant, &bits, sizeof bits);
  } else if (marker == TGlobalSourceRef::kLocal) {
    var->type = TVariable::kLocal;
    var->value.event = static_cast<int>(Word(ref->bytes + 4));
  } else {
    VFXName_ name;
    std::memcpy(name.m_bytes, ref->bytes, 16);
    var->type = TVariable::kGlobal;
    // May be null when the name is null or no slot is given; the variable then reads as 0 and
    // unregisters harmlessly.
    var->value.global = SFXGlobal_Register(&name);
  }
}

void SFXHub_Variable_UnRegister(TVariable* var) {
  if (var == nullptr || var->type != TVariable::kGlobal) return;
  SFXGlobal_UnRegister(var->value.global);
  // Clearing the pointer keeps a second call from dropping another user's reference.
  var->value.global = nullptr;
}

float SFXHub_Variable_GetValue(TFXSequencer* seq, float* in, const TVariable* var) {
  if (var == nullptr) return 0.0f;
  switch (var->type) {
    case TVariable::kGlobal:
      return var->value.global != nullptr ? var->value.global->fV : 0.0f;
    case TVariable::kConstant:
      return var->value.constant;
    case TVariable::kLocal: {
      // Stays 0 when there is no sequence to ask.
      float out = 0.0f;
      if (seq != nullptr) seq->GetValue(var->value.event, in, out);
      return out;
    }
    default:
      return 0.0f;
  }
}

void SFXHub_AddToID(VFXName_* out, const VFXName_* in, std::uint32_t n) {
  if (out == nullptr || in == nullptr) return;
  // Keeps the first 12 bytes and replaces the last four with n, so inputs differing only in those
  // four bytes give the same result for equal n.
  std::memcpy(out->m_bytes, in->m_bytes, 12);
  PutWord(out->m_bytes + 12, n);
}

}  // namespace TULM::Fulgor
