#pragma once
// Audio module banks: component programs with their instance templates and
// embedded sound banks, bound to the interface registry. A module registers
// its registry class; each instance of the class gets a module instance
// whose program runs once per variable-timer tick on the driver thread.
//
// The bank keeps its file layout; its address words stay offsets from the
// bank and are resolved per use against the bank's size. Registry links,
// clients and handles live in host records per bank and per instance.
#include <cstdint>

#include "audio/ulbo.h"
#include "sound/snd_internal.h"

// Allocation callback: memory for `resident` bytes of the bank at `block`
// (whose whole size is `total`), or null; returning the block keeps the bank
// where it is.
using SNDOVRSALLOCFN = void* (*)(void* block, std::int32_t resident, std::int32_t total);

// Checks a whole bank of `size` bytes: head, descriptors, programs, instance
// templates, fix-up tables and embedded banks. False, with a message, on the
// first fault. The add runs it too, over the bank's own total size.
bool SNDOVRS_validatemodulebank(const void* bank, std::uint32_t size, char* message, std::uint32_t messageSize);
// The bank handle (1 or more), -8 for a bank the validator refuses (nothing
// changed), -6 when the callback gave no memory, or the bank layer's error.
std::int32_t SNDOVRS_addmodulebank(void* bank, const char* streamfile, std::int32_t streamoffset,
                                   SNDOVRSALLOCFN allocate);
// 0, or -8 for a handle not in the bank list.
std::int32_t SNDOVRS_removemodulebank(std::int32_t handle);
void SNDOVRSI_restore();
std::int32_t SNDOVRSI_stopmodulebanks();
void SNDOVRSI_timerupdate(void*);
// The number of live instances of all banks, and of banks added.
std::int32_t SNDOVRS_numinstances();
std::int32_t SNDOVRS_numbanks();
// Whether the module timer client is on the variable-timer list.
bool SNDOVRS_timerregistered();

// What a component routine is given: the instance record and the bank it
// belongs to, each with its size.
struct OvrsBank;
struct OvrsInstance;
struct OvrsContext {
  OvrsBank* bank;
  OvrsInstance* instance;
  std::uint8_t* record;
  std::uint32_t size;
  const std::uint8_t* base;  // the resident bank
  std::uint32_t baseSize;
  bool destroyed;            // the instance destroyed itself: stop its program
};

using OvrsRoutine = std::int32_t (*)(OvrsContext& context, std::uint32_t state);
// The component routines by number.
extern const OvrsRoutine sndovrsfuncs[40];

// Runs a component program (the operations from `program`) over an
// instance record; stops early when the instance destroys itself.
void SNDOVRSI_runprogram(OvrsContext& context, const std::uint8_t* program);
