#pragma once
// Effect variables: values one effect of a sequence writes and others read,
// inside one sequence (local, by event index) or program-wide by name
// (global, a table of 20 named slots with reference counts).
#include <cstdint>

#include "effects/core/vfx_name.h"

namespace TULM::Fulgor {

class TFXSequencer;
struct TSFXSequencerInit;

struct TSFXGlobal {
  VFXName_ nameID;
  float fV;
  std::int16_t iNumRefs;
  std::int16_t iHandle;
};

inline constexpr int kNumGlobals = 20;
extern TSFXGlobal gGlobals[kNumGlobals];
extern int giLastValidGlobal;

// Stored: a packed name; after patching a marker and a value.
struct TGlobalSourceRef {
  static constexpr std::uint32_t kConstant = 0xE1E2E3E4;
  static constexpr std::uint32_t kLocal = 0xF1F2F3F4;
  std::uint8_t bytes[16];
};

struct TVariable {
  enum : int { kConstant = 0, kGlobal = 1, kLocal = 2 };
  int type;
  union {
    float constant;
    TSFXGlobal* global;
    int event;
  } value;
};

void SFXHub_InitGlobals();
TSFXGlobal* SFXGlobal_Register(const VFXName_* name, std::uint32_t unused = 0);
void SFXGlobal_UnRegister(TSFXGlobal* global);
// Resolves the references at the listed byte offsets of the parameter block
// (each 16 bytes inside the block; offsets beyond `bytes` are skipped).
void SFXHub_PatchLocalGlobals(TSFXSequencerInit* init, void* params, std::uint32_t bytes, const int* offsets,
                              int count);
void SFXHub_Variable_Register(TVariable* var, const TGlobalSourceRef* ref, std::uint32_t unused = 0);
void SFXHub_Variable_UnRegister(TVariable* var);
float SFXHub_Variable_GetValue(TFXSequencer* seq, float* in, const TVariable* var);
void SFXHub_AddToID(VFXName_* out, const VFXName_* in, std::uint32_t n);

}  // namespace TULM::Fulgor
