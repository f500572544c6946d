#pragma once
// Host records of module banks and instances, and the bounded big-endian
// view the component routines read their states through.
#include <cstdint>

#include "audio/ulbo.h"
#include "sound/module_bank.h"
#include "sound/module_bank_format.h"

// One registry handle of a bank, resolved by an interface fix-up.
struct OvrsHandle {
  std::uint8_t type;
  Ulbo::FunctionHandle function;
  Ulbo::ClassHandle klass;
  Ulbo::GlobalVariableHandle global;
};

// A module's descriptor as validated at add: later writes into the bank
// (fix-ups, counters) cannot change what the host relies on.
struct OvrsModuleRecord {
  Ulbo::ClassConstructorClient constructor;
  CListDStack instances;
  OvrsBank* bank;
  std::uint32_t offset;  // of the descriptor in the resident bank
  std::uint32_t code, data, datasize, destroy;
  std::uint32_t numGlobals, numFunctions, numPlayers, numControllers;
  bool destructorPresent, dataPresent;
  std::int16_t curinstances, maxinstances;
  const std::uint32_t* stateOffsets;  // players, then control classes
  OvrsHandle* classHandle;
};

struct OvrsBank {
  CListDNode ln;
  std::int32_t handle;
  std::uint8_t* base;  // resident memory
  std::uint32_t residentSize;
  std::int32_t sfxbhandle;
  std::int32_t midibhandle;
  char* streamfilepath;
  std::int32_t streamfileoffset;
  std::uint32_t numHandles;
  OvrsHandle* handles;
  std::uint32_t numModules;
  OvrsModuleRecord* modules;
};

// A registry client of an instance, with the state it writes.
struct OvrsClient {
  Ulbo::FunctionClient client;
  OvrsInstance* instance;
  std::uint32_t state;
  OvrsHandle* handle;  // null when the state's handle was not resolved
  bool subscribed;
};

struct OvrsInstance {
  CListDNode ln;  // in the module's instance list
  VariableTimerClient timer;
  OvrsModuleRecord* module;
  Ulbo::Class* pClass;
  Ulbo::ClassDestructorClient destructor;
  std::uint32_t destructorState;
  bool destructorSubscribed;
  OvrsClient classData;
  OvrsClient* globals;    // numGlobals
  OvrsClient* functions;  // numFunctions
  Ulbo::Class** controlled;  // per control-class component
  std::uint8_t* record;      // datasize bytes, a copy of the template
  OvrsContext context;
};

namespace snd_module {

inline std::uint32_t Get32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline std::uint16_t Get16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline void Put32(std::uint8_t* p, std::uint32_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
inline void Put16(std::uint8_t* p, std::uint16_t v) {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}

// A state inside an instance record: reads past the record give 0 and
// writes past it are dropped.
struct View {
  std::uint8_t* p;
  std::uint32_t n;

  bool Has(std::uint32_t o, std::uint32_t bytes) const { return o <= n && bytes <= n - o; }
  std::int32_t I(std::uint32_t o) const { return Has(o, 4) ? static_cast<std::int32_t>(Get32(p + o)) : 0; }
  float F(std::uint32_t o) const {
    const std::uint32_t bits = Has(o, 4) ? Get32(p + o) : 0;
    float f;
    __builtin_memcpy(&f, &bits, 4);
    return f;
  }
  std::uint16_t U16(std::uint32_t o) const { return Has(o, 2) ? Get16(p + o) : 0; }
  std::int16_t S16(std::uint32_t o) const { return static_cast<std::int16_t>(U16(o)); }
  std::uint8_t U8(std::uint32_t o) const { return Has(o, 1) ? p[o] : 0; }
  std::int8_t S8(std::uint32_t o) const { return static_cast<std::int8_t>(U8(o)); }
  void SetI(std::uint32_t o, std::int32_t v) const {
    if (Has(o, 4)) Put32(p + o, static_cast<std::uint32_t>(v));
  }
  void SetF(std::uint32_t o, float f) const {
    std::uint32_t bits;
    __builtin_memcpy(&bits, &f, 4);
    if (Has(o, 4)) Put32(p + o, bits);
  }
  void SetU16(std::uint32_t o, std::uint16_t v) const {
    if (Has(o, 2)) Put16(p + o, v);
  }
  void SetU8(std::uint32_t o, std::uint8_t v) const {
    if (Has(o, 1)) p[o] = v;
  }
};

inline View StateView(OvrsContext& c, std::uint32_t state) {
  return state <= c.size ? View{c.record + state, c.size - state} : View{c.record, 0};
}

// A bank-relative address word: a view of the bank from it, empty when the
// offset leaves the bank.
inline View BankView(const OvrsContext& c, std::uint32_t offset) {
  auto* base = const_cast<std::uint8_t*>(c.base);
  return offset < c.baseSize ? View{base + offset, c.baseSize - offset} : View{base, 0};
}

// The bank's handle named by a handle word (index from 1); null for none.
inline OvrsHandle* HandleOf(const OvrsBank* bank, std::uint32_t word) {
  return word >= 1 && word <= bank->numHandles ? &bank->handles[word - 1] : nullptr;
}

}  // namespace snd_module

// The instance destroys itself (routine 4's work): unlinks, unsubscribes,
// stops its players, releases held class instances and frees the record.
void SNDOVRSI_destroyinstance(OvrsInstance* instance);
