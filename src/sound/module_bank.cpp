// Audio module banks: validation, adding and removing, interface fix-ups,
// module instances and the variable-timer pass that runs their programs.
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "console/os.h"
#include "sound/module_bank_internal.h"

namespace M = snd_module;
using M::Get16;
using M::Get32;
using M::Put32;

namespace {

// Module-wide state shared by every function below. `modulebank` links the loaded banks and
// `timerclient` holds one entry per live instance, so a timer pass can run the instances without
// visiting banks or modules. `variabletimerclient` is the single entry put in the outer
// variable-timer list on behalf of them all; `timerregistered` records whether it is there, so it
// is added with the first bank and taken out with the last.
struct SNDOVRS {
  CListDStack timerclient;
  CListDStack modulebank;
  VariableTimerClient variabletimerclient;
  bool timerregistered;
};

SNDOVRS sndovrs;
// Last handle given out. It advances as soon as a bank passes validation, so an add that fails
// later still uses up a number.
std::int32_t gBankHandleCounter = 0;

// Formats the reason into `message` when there is room for one and answers false in every case, so
// a validator can write `return Fail(...)` as its whole refusal path.
bool Fail(char* message, std::uint32_t size, const char* format, ...) {
  if (message != nullptr && size > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, size, format, args);
    va_end(args);
  }
  return false;
}

// True when `bytes` bytes at `offset` lie within `size`. Comparing against `size - offset`, after
// `offset <= size` is known, keeps the test free of wraparound where `offset + bytes` could
// overflow. With size 100, offset 96 takes 4 bytes but not 5, and offset 100 takes 0.
bool Inside(std::uint64_t offset, std::uint64_t bytes, std::uint64_t size) {
  return offset <= size && bytes <= size - offset;
}

// The descriptor's fixed state area: its size, or 0 when it does not fit.
std::uint64_t FixedStateBytes(const std::uint8_t* d, const std::uint8_t* templ, std::uint32_t datasize) {
  // The walk has the same order as SubscribeStates: destructor, globals, class data, functions.
  // The two must change together, or subscriptions would land on the wrong states.
  std::uint64_t at = M::kInstanceHeadBytes;
  if (d[M::kModuleDestructorPresent]) at += M::kDestructorStateBytes;
  at += std::uint64_t{M::kGlobalStateBytes} * Get16(d + M::kModuleNumGlobals);
  if (d[M::kModuleDataPresent]) {
    // The count byte sits in the template itself, so the state's fixed part must be inside
    // `datasize` before it is read. A count of 3 then adds 12 bytes of values after that part.
    if (at + M::kClassDataValues > datasize) return 0;
    at += M::kClassDataValues + 4ull * templ[at + M::kClassDataCount];
  }
  for (std::uint32_t f = 0; f < Get16(d + M::kModuleNumFunctions); ++f) {
    if (at + M::kFunctionStateValues > datasize) return 0;
    at += M::kFunctionStateValues + 4ull * templ[at + M::kFunctionStateCount];
  }
  // The global states are added without a check of their own, so this final test is what catches
  // them when no class data or function follows.
  return at <= datasize ? at : 0;
}

// Walks the program op by op until its end mark, refusing it if the mark is not reached inside the
// resident part. For each op it checks the routine number, the state offset and the result offset
// against the module's instance size, so SNDOVRSI_runprogram can start from a program whose
// offsets fit the record.
bool ValidateProgram(const std::uint8_t* base, std::uint32_t resident, std::uint32_t code, std::uint32_t datasize,
                     std::uint32_t module, char* message, std::uint32_t size) {
  // The tag is read next, so the program's head has to be inside the resident part first.
  if (!Inside(code, M::kProgramHeadBytes, resident))
    return Fail(message, size, "module %u's code offset %u leaves the resident part", module, code);
  if (Get32(base + code) != M::kProgramTag)
    return Fail(message, size,
                "module %u's code is not a component program (tag 0x%08X): console machine code is not run", module,
                Get32(base + code));
  for (std::uint32_t at = code + M::kProgramHeadBytes;; at += M::kOpBytes) {
    if (!Inside(at, M::kOpBytes, resident))
      return Fail(message, size, "module %u's program runs past the resident part", module);
    const std::uint8_t* op = base + at;
    if (Get16(op) == M::kOpEnd) return true;
    // The routine number is split over the op's first and third 16-bit words, with the state
    // offset between them and the result offset last. Words 0 and 5 around the state give routine
    // 5; a first word of 1 gives at least 65536 and is refused.
    const std::uint32_t routine = (std::uint32_t{Get16(op)} << 16) | Get16(op + 4);
    const std::uint32_t state = Get16(op + 2), result = Get16(op + 6);
    if (routine >= M::kNumRoutines)
      return Fail(message, size, "module %u calls routine %u (of %u)", module, routine, M::kNumRoutines);
    if (state < M::kInstanceHeadBytes || state >= datasize)
      return Fail(message, size, "module %u's state offset %u lies outside its %u-byte instance", module, state,
                  datasize);
    // Offsets below the instance head are refused so that an op's result cannot overwrite the
    // head. `kNoResult` marks an op whose result is dropped and is exempt from the range test.
    if (result != M::kNoResult && (result < M::kInstanceHeadBytes || !Inside(result, 4, datasize)))
      return Fail(message, size, "module %u's result offset %u lies outside its %u-byte instance", module, result,
                  datasize);
  }
}

// Checks a bank carried inside the module bank; offset 0 means there is none and passes. The bank
// may use what is left of the block after its offset, and its size must also fit the room that the
// module bank's head reserves for it.
bool ValidateEmbedded(const std::uint8_t* block, std::uint32_t total, std::uint32_t offset, std::uint32_t padded,
                      const char* what, char* message, std::uint32_t size) {
  if (offset == 0) return true;
  if (offset >= total) return Fail(message, size, "the %s bank's offset %u leaves the block", what, offset);
  if (!SNDBANK_validate(block + offset, total - offset, message, size)) return false;
  // Two 32-bit sizes are added in 64 bits so that their sum cannot wrap. Sizes of 3000 and 200
  // make 3200, which is refused for a room of 3072.
  const std::uint64_t whole = std::uint64_t{Get32(block + offset + 8)} + Get32(block + offset + 12);
  if (whole > padded)
    return Fail(message, size, "the %s bank of %u bytes is larger than its %u bytes of room", what,
                static_cast<unsigned>(whole), padded);
  return true;
}

// Checks that a table, a 32-bit count followed by its entries, lies within the block, and hands
// back the count. An absent table (offset 0) passes with a count of 0, so callers loop over it
// without a special case. For 3 entries of 4 bytes the table needs 16 bytes from its offset.
bool ValidateFixupTable(const std::uint8_t* block, std::uint32_t total, std::uint32_t offset,
                        std::uint32_t entryBytes, const char* what, std::uint32_t* count, char* message,
                        std::uint32_t size) {
  *count = 0;
  if (offset == 0) return true;
  if (!Inside(offset, 4, total)) return Fail(message, size, "the %s fix-up table's offset %u leaves the block", what, offset);
  const std::uint32_t n = Get32(block + offset);
  // The product is taken in 64 bits, since a large `n` times the entry size could wrap in 32 and
  // pass.
  if (!Inside(std::uint64_t{offset} + 4, std::uint64_t{n} * entryBytes, total))
    return Fail(message, size, "%u %s fix-ups overrun the block", n, what);
  *count = n;
  return true;
}

}  // namespace

// Checks everything that SNDOVRS_addmodulebank later reads without checks of its own: head, module
// descriptors, templates, programs, fix-up tables and embedded banks. It stops at the first
// problem with a message. Each step relies on the ranges proved before it, so the order matters:
// head sizes first, then descriptors, then what they point at.
bool SNDOVRS_validatemodulebank(const void* bankp, std::uint32_t size, char* message, std::uint32_t messageSize) {
  const auto* block = static_cast<const std::uint8_t*>(bankp);
  if (block == nullptr || size < M::kHeadBytes)
    return Fail(message, messageSize, "the module bank is %u bytes, under the %u of its head", size, M::kHeadBytes);
  const std::uint32_t total = Get32(block + M::kTotalSizeOffset);
  const std::uint32_t resident = Get32(block + M::kResidentSizeOffset);
  if (total > size) return Fail(message, messageSize, "the bank claims %u bytes of the %u given", total, size);
  if (resident < M::kHeadBytes || resident > total)
    return Fail(message, messageSize, "the resident part of %u bytes does not fit the %u-byte bank", resident, total);
  // This sum is the size later passed to `allocate` as a signed 32-bit number, hence the 64-bit
  // addition and the limit of 0x7FFFFFFF.
  const std::uint64_t room = std::uint64_t{resident} + Get32(block + M::kSfxBankSizeOffset) +
                             Get32(block + M::kMidiBankSizeOffset);
  if (room > 0x7FFFFFFF) return Fail(message, messageSize, "the bank asks for %llu bytes of resident memory",
                                     static_cast<unsigned long long>(room));
  // Modules.
  const std::uint32_t count = Get16(block + M::kNumModulesOffset);
  std::uint64_t at = Get32(block + M::kModuleOffsetOffset);
  for (std::uint32_t m = 0; m < count; ++m) {
    if (!Inside(at, M::kModuleBytes, resident))
      return Fail(message, messageSize, "module %u's descriptor leaves the resident part", m);
    const std::uint8_t* d = block + at;
    const std::uint32_t players = d[M::kModuleNumPlayers], controllers = d[M::kModuleNumControllers];
    // The state offsets follow the descriptor directly, one 32-bit word for each player and then
    // one for each control class. Two players and one control class take 12 bytes, and the next
    // descriptor starts after them.
    if (!Inside(at + M::kModuleBytes, 4ull * (players + controllers), resident))
      return Fail(message, messageSize, "module %u's state offsets leave the resident part", m);
    const std::uint32_t data = Get32(d + M::kModuleData), datasize = Get32(d + M::kModuleDataSize);
    if (!Inside(data, datasize, resident))
      return Fail(message, messageSize, "module %u's template (%u bytes at %u) leaves the resident part", m, datasize,
                  data);
    // Must come after the template's range check, because the counts it adds up are read from the
    // template.
    if (FixedStateBytes(d, block + data, datasize) == 0)
      return Fail(message, messageSize, "module %u's registry states do not fit its %u-byte instance", m, datasize);
    // The limit is a signed 16-bit value, so 0xFFFF would read as -1. Zero is accepted and means
    // that no instance is ever created.
    if (static_cast<std::int16_t>(Get16(d + M::kModuleMaxInstances)) < 0)
      return Fail(message, messageSize, "module %u has a negative instance limit", m);
    // Every instance gets its module's offset and two zero words written at this place in its
    // record, so the state has to lie past the head and inside the instance.
    const std::uint32_t destroy = Get32(d + M::kModuleDestroyOffset);
    if (destroy < M::kInstanceHeadBytes || !Inside(destroy, M::kDestroyStateBytes, datasize))
      return Fail(message, messageSize, "module %u's destroy state at %u lies outside its instance", m, destroy);
    for (std::uint32_t k = 0; k < players + controllers; ++k) {
      const std::uint32_t state = Get32(d + M::kModuleBytes + 4 * k);
      // The first `players` offsets are player states and the rest are control-class states, which
      // need 16 bytes each; their host slot number is written at byte 8.
      const std::uint32_t need = k < players ? M::kPlayerInputs : 16;
      if (state < M::kInstanceHeadBytes || !Inside(state, need, datasize))
        return Fail(message, messageSize, "module %u's %s state at %u lies outside its instance", m,
                    k < players ? "player" : "control-class", state);
    }
    if (!ValidateProgram(block, resident, Get32(d + M::kModuleCode), datasize, m, message, messageSize)) return false;
    at += M::kModuleBytes + 4ull * (players + controllers);
  }
  // Fix-up tables.
  std::uint32_t n = 0;
  const std::uint32_t funcs = Get32(block + M::kFuncFixupOffset);
  if (!ValidateFixupTable(block, total, funcs, 4, "function", &n, message, messageSize)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t e = Get32(block + funcs + 4 + 4 * i);
    // Six bytes are needed because the routine number is split as in a program op: its high half
    // at the entry and its low half 4 bytes on.
    if (!Inside(e, 6, resident))
      return Fail(message, messageSize, "function fix-up %u at %u leaves the resident part", i, e);
    const std::uint32_t routine = (std::uint32_t{Get16(block + e)} << 16) | Get16(block + e + 4);
    if (routine >= M::kNumRoutines)
      return Fail(message, messageSize, "function fix-up %u names routine %u (of %u)", i, routine, M::kNumRoutines);
  }
  const std::uint32_t statics = Get32(block + M::kStaticFixupOffset);
  if (!ValidateFixupTable(block, total, statics, 4, "static-data", &n, message, messageSize)) return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint32_t e = Get32(block + statics + 4 + 4 * i);
    if (!Inside(e, 4, resident))
      return Fail(message, messageSize, "static-data fix-up %u at %u leaves the resident part", i, e);
    if (Get32(block + e) >= resident)
      return Fail(message, messageSize, "static-data fix-up %u points at %u, outside the resident part", i,
                  Get32(block + e));
  }
  const std::uint32_t refs = Get32(block + M::kInterfaceFixupOffset);
  if (!ValidateFixupTable(block, total, refs, M::kInterfaceReferenceBytes, "interface", &n, message, messageSize))
    return false;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::uint8_t* r = block + refs + 4 + M::kInterfaceReferenceBytes * i;
    // Eight bytes, since resolving writes two words here: the handle's number and a zero.
    if (!Inside(Get32(r), 8, resident))
      return Fail(message, messageSize, "interface fix-up %u's handle at %u leaves the resident part", i, Get32(r));
    const std::uint32_t id = Get32(r + 4);
    // An id has two 16-bit values and then a string. Five bytes cover those values and at least
    // one character, and the search for a terminator inside the block keeps later string reads
    // from running past its end.
    if (!Inside(id, 5, total) || std::memchr(block + id + 4, 0, total - id - 4) == nullptr)
      return Fail(message, messageSize, "interface fix-up %u's id at %u is not inside the block", i, id);
  }
  return ValidateEmbedded(block, total, Get32(block + M::kSfxBankOffset), Get32(block + M::kSfxBankSizeOffset),
                          "sound-effects", message, messageSize) &&
         ValidateEmbedded(block, total, Get32(block + M::kMidiBankOffset), Get32(block + M::kMidiBankSizeOffset),
                          "MIDI", message, messageSize);
}

namespace {

// Linear search by handle, null when no bank has it. The cast from node to record depends on the
// list node being at the start of OvrsBank. Callers should hold the critical section while they
// use the result.
OvrsBank* FindBank(std::int32_t handle) {
  for (CListDNode* n = sndovrs.modulebank.phead; n != nullptr; n = n->pnext)
    if (reinterpret_cast<OvrsBank*>(n)->handle == handle) return reinterpret_cast<OvrsBank*>(n);
  return nullptr;
}

// A view from the client's state to the end of its instance record, so accesses made through it
// are measured against what is left there. A state past the end gives a view of length 0.
M::View ClientState(const OvrsClient& c) {
  const std::uint32_t size = c.instance->context.size;
  return c.state <= size ? M::View{c.instance->record + c.state, size - c.state} : M::View{c.instance->record, 0};
}

// Copies `count` values (at most what the state holds) into the state.
void CopyValues(const M::View& v, std::uint32_t at, const Ulbo::Parameter* values, std::uint32_t count) {
  // The second test must precede the subtraction, which would wrap to a huge room otherwise. With
  // a view of 20 bytes and `at` 8 the room is (20 - 8) / 4 = 3, so 5 incoming values are cut to 3.
  if (values == nullptr || at > v.n) return;
  const std::uint32_t room = (v.n - at) / 4;
  std::memcpy(v.p + at, values, 4u * (count < room ? count : room));
}

// Records the destruction of the class object as a flag in the instance record and does nothing
// more. The instance itself stays until SNDOVRSI_destroyinstance is called.
void SetClassDestructor(Ulbo::Class*, void* data) {
  auto* in = static_cast<OvrsInstance*>(data);
  M::StateView(in->context, in->destructorState).SetI(M::kDestructorTriggered, 1);
}

// The client callbacks from here on receive their own OvrsClient as `data`, set up by InitClient,
// and copy the registry's values into the record, where the module's program finds them on its
// next run.
void SetGlobalVariable(Ulbo::Parameter* value, void* data) {
  CopyValues(ClientState(*static_cast<OvrsClient*>(data)), M::kGlobalStateValue, value, 1);
}

void SetClassData(Ulbo::Parameter* values, void* data) {
  const M::View v = ClientState(*static_cast<OvrsClient*>(data));
  CopyValues(v, M::kClassDataValues, values, v.U8(M::kClassDataCount));
}

// Copies the arguments and then raises the triggered flag. The number copied comes from the count
// byte in the state, not from the caller. A second call before the program runs overwrites the
// first one's values.
void FunctionCallback(Ulbo::Parameter* values, void* data) {
  const M::View v = ClientState(*static_cast<OvrsClient*>(data));
  CopyValues(v, M::kFunctionStateValues, values, v.U8(M::kFunctionStateCount));
  v.SetU8(M::kFunctionStateTriggered, 1);
}

// Timer callback of one instance. The program is shared by all instances of the module and lives
// in the bank's resident memory; the context supplies the instance's own record.
void RunInstance(void* data) {
  auto* instance = static_cast<OvrsInstance*>(data);
  SNDOVRSI_runprogram(instance->context, instance->module->bank->base + instance->module->code);
}

// Ties a client to its state and looks up its registry handle from the state's first word. That
// word came with the template, where the interface fix-ups wrote handle numbers at add time, so
// those must be done before any instance is created. The handle is null if the word would leave
// the record.
void InitClient(OvrsClient& c, OvrsInstance* in, std::uint32_t state, void (*fn)(Ulbo::Parameter*, void*)) {
  c.client.pClientFunc = fn;
  c.client.pClientData = &c;
  c.instance = in;
  c.state = state;
  c.handle = state + 4 <= in->context.size ? M::HandleOf(in->module->bank, Get32(in->record + state)) : nullptr;
}

// Subscribes the instance's registry states, walked in their fixed order
// over the instance record (a state that leaves the record ends the walk).
void SubscribeStates(OvrsInstance* in) {
  const OvrsModuleRecord& m = *in->module;
  const M::View record{in->record, in->context.size};
  std::uint32_t at = M::kInstanceHeadBytes;
  if (m.destructorPresent) {
    in->destructor.pClientFunc = SetClassDestructor;
    in->destructor.pClientData = in;
    in->destructorState = at;
    in->pClass->SubscribeDestructorFast(&in->destructor);
    in->destructorSubscribed = true;
    at += M::kDestructorStateBytes;
  }
  for (std::uint32_t g = 0; g < m.numGlobals && record.Has(at, M::kGlobalStateBytes); ++g) {
    OvrsClient& c = in->globals[g];
    InitClient(c, in, at, SetGlobalVariable);
    // `subscribed` is set only after the registry accepts the client, and Unsubscribe goes by it,
    // so a state with no handle or a refused subscription is skipped at teardown.
    c.subscribed = c.handle != nullptr && Ulbo::GlobalVariable::SubscribeFast(&c.handle->global, &c.client) == 0;
    at += M::kGlobalStateBytes;
  }
  if (m.dataPresent && record.Has(at, M::kClassDataValues)) {
    InitClient(in->classData, in, at, SetClassData);
    in->pClass->SubscribeMemberDataFast(&in->classData.client);
    in->classData.subscribed = true;
    // The step depends on the state's own count: with 2 values the next state begins 8 bytes after
    // the fixed part.
    at += M::kClassDataValues + 4u * record.U8(at + M::kClassDataCount);
  }
  for (std::uint32_t f = 0; f < m.numFunctions && record.Has(at, M::kFunctionStateValues); ++f) {
    OvrsClient& c = in->functions[f];
    InitClient(c, in, at, FunctionCallback);
    c.subscribed = c.handle != nullptr && Ulbo::Function::SubscribeFast(&c.handle->function, &c.client) == 0;
    at += M::kFunctionStateValues + 4u * record.U8(at + M::kFunctionStateCount);
  }
}

// Called when an object of the module's class is constructed. It makes one instance in a single
// zeroed allocation, copies the template into its record, puts it on the module's list and the
// timer list, and subscribes its states. At the instance limit, or when memory is short, it
// returns without creating anything.
void CreateModuleInstance(Ulbo::Class* klass, Ulbo::Parameter*, void* data) {
  auto* module = static_cast<OvrsModuleRecord*>(data);
  OvrsBank* bank = module->bank;
  SNDSYS_entercritical();
  const std::size_t clients = sizeof(OvrsClient) * (module->numGlobals + module->numFunctions);
  const std::size_t held = sizeof(Ulbo::Class*) * module->numControllers;
  // Layout of the block: the OvrsInstance, the clients (globals, then functions), the controlled
  // class pointers and last the record. With 2 globals and 3 functions there are 5 clients, and
  // `functions` starts at the third. One free of the instance releases it all.
  const std::size_t bytes = sizeof(OvrsInstance) + clients + held + module->datasize;
  auto* block = module->curinstances < module->maxinstances
                    ? static_cast<std::uint8_t*>(SNDMEMI_allocz(static_cast<std::int32_t>(bytes)))
                    : nullptr;
  if (block == nullptr) {
    SNDSYS_leavecritical();
    return;
  }
  std::memset(block, 0, bytes);
  auto* in = new (block) OvrsInstance();
  in->globals = reinterpret_cast<OvrsClient*>(block + sizeof(OvrsInstance));
  in->functions = in->globals + module->numGlobals;
  for (std::uint32_t i = 0; i < module->numGlobals + module->numFunctions; ++i) new (&in->globals[i]) OvrsClient();
  in->controlled = reinterpret_cast<Ulbo::Class**>(block + sizeof(OvrsInstance) + clients);
  in->record = block + sizeof(OvrsInstance) + clients + held;
  in->module = module;
  in->pClass = klass;
  // The copy has to precede the writes below and SubscribeStates, which reads handle numbers and
  // value counts from the record.
  std::memcpy(in->record, bank->base + module->data, module->datasize);
  in->context = OvrsContext{bank, in, in->record, module->datasize, bank->base, bank->residentSize, false};
  // The destroy state names the module; the instance and class live host-side.
  Put32(in->record + module->destroy, module->offset);
  Put32(in->record + module->destroy + 4, 0);
  Put32(in->record + module->destroy + 8, 0);
  // Control-class states name their host slot (from 1).
  for (std::uint32_t k = 0; k < module->numControllers; ++k)
    Put32(in->record + module->stateOffsets[module->numPlayers + k] + 8, k + 1);
  module->instances.Push(&in->ln);
  in->timer.pClientFunc = RunInstance;
  in->timer.pClientData = in;
  // From here on the timer pass runs this instance's program.
  sndovrs.timerclient.Push(&in->timer.ln);
  SubscribeStates(in);
  ++module->curinstances;
  // The count is kept twice, in the host record and in the bank's descriptor;
  // SNDOVRSI_destroyinstance updates both as well.
  M::Put16(bank->base + module->offset + M::kModuleCurInstances, static_cast<std::uint16_t>(module->curinstances));
  SNDSYS_leavecritical();
}

void Unsubscribe(OvrsClient& c, bool global) {
  if (!c.subscribed) return;
  if (global) Ulbo::GlobalVariable::UnsubscribeFast(&c.handle->global, &c.client);
  else Ulbo::Function::UnsubscribeFast(&c.handle->function, &c.client);
  c.subscribed = false;
}

// Removes whichever embedded banks were added; a negative handle stands for a bank that was not.
void RemoveEmbeddedBanks(std::int32_t sfx, std::int32_t midi) {
  if (sfx >= 0) SNDbankremove(sfx);
  if (midi >= 0) SNDbankremove(midi);
}

void DestroyAllInstances(OvrsBank* bank) {
  for (std::uint32_t m = 0; m < bank->numModules; ++m) {
    OvrsModuleRecord& module = bank->modules[m];
    // Takes the head again on each turn, because destroying an instance unlinks it from this list
    // and frees its memory. The loop ends when the list is empty.
    while (module.instances.phead != nullptr) {
      auto* in = reinterpret_cast<OvrsInstance*>(module.instances.phead);
      Put32(in->record + module.destroy + M::kDestroyTriggered, 1);
      SNDOVRSI_destroyinstance(in);
    }
  }
}

}  // namespace

// Undoes CreateModuleInstance: the instance leaves both lists and the registry, its players'
// sounds are stopped and its controlled classes released, and then its block is freed.
// Unsubscribing has to come before the free, since the registry holds pointers to clients inside
// that block. The caller must not use `in` afterwards.
void SNDOVRSI_destroyinstance(OvrsInstance* in) {
  OvrsModuleRecord* module = in->module;
  SNDSYS_entercritical();
  module->instances.Remove(&in->ln);
  sndovrs.timerclient.Remove(&in->timer.ln);
  in->context.destroyed = true;
  if (in->destructorSubscribed) in->pClass->UnsubscribeDestructorFast(&in->destructor);
  for (std::uint32_t g = 0; g < module->numGlobals; ++g) Unsubscribe(in->globals[g], true);
  if (in->classData.subscribed) in->pClass->UnsubscribeMemberDataFast(&in->classData.client);
  for (std::uint32_t f = 0; f < module->numFunctions; ++f) Unsubscribe(in->functions[f], false);
  for (std::uint32_t k = 0; k < module->numPlayers; ++k) {
    const std::uint8_t* p = in->record + module->stateOffsets[k];
    // A player's handle is passed to SNDstop only if its sample type byte is 0; for other types
    // the sound is left alone.
    if (static_cast<std::int8_t>(p[M::kPlayerSampleType]) == 0)
      SNDstop(static_cast<std::int32_t>(Get32(p + M::kPlayerHandle)));
  }
  for (std::uint32_t k = 0; k < module->numControllers; ++k) {
    // Gives back each class the instance still holds; a null slot holds none.
    if (in->controlled[k] != nullptr) in->controlled[k]->ReleaseFast();
    in->controlled[k] = nullptr;
  }
  --module->curinstances;
  M::Put16(module->bank->base + module->offset + M::kModuleCurInstances,
           static_cast<std::uint16_t>(module->curinstances));
  in->~OvrsInstance();
  SNDMEMI_free(in);
  SNDSYS_leavecritical();
}

// Validates the bank, adds its embedded banks, builds the host records, obtains resident memory
// through `allocate`, and then resolves the interfaces and subscribes the modules' constructors.
// Returns the new handle or a negative error, after taking back what had been added. `allocate`
// may answer the block itself, in which case the bank is used in place; otherwise the resident
// part is copied.
std::int32_t SNDOVRS_addmodulebank(void* bankp, const char* streamfile, std::int32_t streamoffset,
                                   SNDOVRSALLOCFN allocate) {
  auto* block = static_cast<std::uint8_t*>(bankp);
  char message[192] = {};
  if (block == nullptr) return SNDERR_INVALIDHANDLE;
  if (!SNDOVRS_validatemodulebank(block, Get32(block + M::kTotalSizeOffset), message, sizeof message)) {
    OSReport("sound: module bank refused: %s\n", message);
    return SNDERR_INVALIDHANDLE;
  }
  std::int32_t handle = gBankHandleCounter + 1;
  if (handle < 0) handle = 1;
  gBankHandleCounter = handle;
  const std::uint32_t total = Get32(block + M::kTotalSizeOffset);
  const std::uint32_t resident = Get32(block + M::kResidentSizeOffset);
  const std::uint32_t sfxroom = Get32(block + M::kSfxBankSizeOffset), midiroom = Get32(block + M::kMidiBankSizeOffset);
  const std::uint32_t sfxoffset = Get32(block + M::kSfxBankOffset), midioffset = Get32(block + M::kMidiBankOffset);
  std::int32_t sfx = -1, midi = -1;
  if (sfxoffset != 0) {
    const std::int32_t r = SNDbankadd(&sfx, block + sfxoffset);
    if (r < 0) return r;
  }
  if (midioffset != 0) {
    const std::int32_t r = SNDbankadd(&midi, block + midioffset);
    if (r < 0) {
      RemoveEmbeddedBanks(sfx, -1);
      return r;
    }
  }
  // The host records: the bank, its handles, its modules and their offsets.
  const std::uint32_t refsAt = Get32(block + M::kInterfaceFixupOffset);
  const std::uint32_t numRefs = refsAt != 0 ? Get32(block + refsAt) : 0;
  const std::uint32_t numModules = Get16(block + M::kNumModulesOffset);
  std::uint32_t numOffsets = 0;
  // A first pass to count the state offsets, so that one allocation can hold the bank, its
  // handles, its modules and all their offsets. The step matches the descriptor layout: 2 players
  // and 1 control class advance by `kModuleBytes` + 12.
  for (std::uint32_t m = 0, at = Get32(block + M::kModuleOffsetOffset); m < numModules; ++m) {
    const std::uint32_t k = block[at + M::kModuleNumPlayers] + block[at + M::kModuleNumControllers];
    numOffsets += k;
    at += M::kModuleBytes + 4 * k;
  }
  const std::size_t recordBytes = sizeof(OvrsBank) + sizeof(OvrsHandle) * numRefs +
                                  sizeof(OvrsModuleRecord) * numModules + sizeof(std::uint32_t) * numOffsets;
  auto* records = static_cast<std::uint8_t*>(SNDMEMI_allocz(static_cast<std::int32_t>(recordBytes)));
  // `allocate` is not called when the host records could not be had, so one null test covers both
  // failures and the undo below needs no resident memory to return.
  auto* memory = records != nullptr ? static_cast<std::uint8_t*>(allocate(block, static_cast<std::int32_t>(
                                                                                     resident + sfxroom + midiroom),
                                                                            static_cast<std::int32_t>(total)))
                                    : nullptr;
  if (memory == nullptr) {
    SNDMEMI_free(records);
    RemoveEmbeddedBanks(sfx, midi);
    return SNDERR_GENERAL;
  }
  std::memset(records, 0, recordBytes);
  auto* bank = new (records) OvrsBank();
  bank->handles = reinterpret_cast<OvrsHandle*>(records + sizeof(OvrsBank));
  bank->modules = reinterpret_cast<OvrsModuleRecord*>(records + sizeof(OvrsBank) + sizeof(OvrsHandle) * numRefs);
  auto* offsets = reinterpret_cast<std::uint32_t*>(records + sizeof(OvrsBank) + sizeof(OvrsHandle) * numRefs +
                                                   sizeof(OvrsModuleRecord) * numModules);
  for (std::uint32_t i = 0; i < numRefs; ++i) new (&bank->handles[i]) OvrsHandle();
  bank->numHandles = numRefs;
  bank->numModules = numModules;
  bank->handle = handle;
  bank->base = memory;
  bank->residentSize = resident;
  bank->sfxbhandle = sfx;
  bank->midibhandle = midi;
  // The descriptors as validated, before anything writes into the bank.
  for (std::uint32_t m = 0, at = Get32(block + M::kModuleOffsetOffset); m < numModules; ++m) {
    const std::uint8_t* d = block + at;
    OvrsModuleRecord& r = *new (&bank->modules[m]) OvrsModuleRecord();
    r.bank = bank;
    r.offset = at;
    r.code = Get32(d + M::kModuleCode);
    r.data = Get32(d + M::kModuleData);
    r.datasize = Get32(d + M::kModuleDataSize);
    r.destroy = Get32(d + M::kModuleDestroyOffset);
    r.numGlobals = Get16(d + M::kModuleNumGlobals);
    r.numFunctions = Get16(d + M::kModuleNumFunctions);
    r.numPlayers = d[M::kModuleNumPlayers];
    r.numControllers = d[M::kModuleNumControllers];
    r.destructorPresent = d[M::kModuleDestructorPresent] != 0;
    r.dataPresent = d[M::kModuleDataPresent] != 0;
    r.maxinstances = static_cast<std::int16_t>(Get16(d + M::kModuleMaxInstances));
    // Each module takes its slice of the shared offset array, players first, and the cursor moves
    // on by the same number. A module with 2 players and 1 control class uses three entries.
    for (std::uint32_t k = 0; k < r.numPlayers + r.numControllers; ++k) offsets[k] = Get32(d + M::kModuleBytes + 4 * k);
    r.stateOffsets = offsets;
    offsets += r.numPlayers + r.numControllers;
    r.constructor.pClientFunc = CreateModuleInstance;
    // The registry keeps this address as the callback's data, so the module records must stay
    // where they are until the constructor is unsubscribed.
    r.constructor.pClientData = &r;
    at += M::kModuleBytes + 4 * (r.numPlayers + r.numControllers);
  }
  if (memory != block) {
    std::memcpy(memory, block, resident);
    // The embedded headers go into the rooms behind the resident part, sound effects first. With
    // 4096 resident bytes and a 512-byte sound-effects room, the MIDI header starts at 4608.
    if (sfx >= 0) SNDbankheadercopy(memory + resident, sfx);
    if (midi >= 0) SNDbankheadercopy(memory + resident + sfxroom, midi);
  }
  std::uint8_t* B = memory;
  Put32(B + M::kBankHandleOffset, static_cast<std::uint32_t>(handle));
  Put32(B + M::kSfxHandleOffset, static_cast<std::uint32_t>(sfx));
  Put32(B + M::kMidiHandleOffset, static_cast<std::uint32_t>(midi));

  // Resolving.
  sndgs.ovrsrestore = SNDOVRSI_restore;
  sndgs.ovrsstopmodulebanks = SNDOVRSI_stopmodulebanks;
  SNDSYS_entercritical();
  // Has to be read before the push, since it decides below whether the timer client must be
  // registered.
  const bool wasEmpty = sndovrs.modulebank.phead == nullptr;
  sndovrs.modulebank.Push(&bank->ln);
  // Function fix-ups keep their routine numbers (validated below 40): the
  // interpreter dispatches through the routine table by number. Static-data
  // fix-ups keep their bank offsets (validated inside the resident part).
  // Interface fix-ups resolve host handles and write their index.
  for (std::uint32_t i = 0; i < numRefs; ++i) {
    // The references and ids are read from the original block, not from the resident memory: they
    // were checked against the whole block and may lie beyond the part that was copied.
    const std::uint8_t* r = block + refsAt + 4 + M::kInterfaceReferenceBytes * i;
    const std::uint8_t* id = block + Get32(r + 4);
    const Ulbo::InterfaceId interfaceId{reinterpret_cast<const char*>(id + 4), static_cast<std::int16_t>(Get16(id)),
                                        static_cast<std::int16_t>(Get16(id + 2))};
    OvrsHandle& h = bank->handles[i];
    h.type = r[8];
    // Any type other than global or class is resolved as a function.
    if (h.type == M::kInterfaceGlobal) h.global.SetFast(&interfaceId);
    else if (h.type == M::kInterfaceClass) h.klass.SetFast(&interfaceId);
    else h.function.SetFast(&interfaceId);
    // Handles are numbered from 1, so the first reference writes 1 and the third writes 3.
    Put32(B + Get32(r), i + 1);
    Put32(B + Get32(r) + 4, 0);
  }
  for (std::uint32_t m = 0; m < numModules; ++m) {
    OvrsModuleRecord& module = bank->modules[m];
    // Read after the loop above, because the class handle word in the descriptor may be one that
    // an interface fix-up has just filled in.
    module.classHandle = M::HandleOf(bank, Get32(B + module.offset + M::kModuleClassHandle));
    M::Put16(B + module.offset + M::kModuleCurInstances, 0);
    if (module.classHandle != nullptr) Ulbo::Class::SubscribeConstructorFast(&module.classHandle->klass, &module.constructor);
    // Written into the template, so that each instance copied from it starts with the bank's
    // handle at the head of its player states.
    for (std::uint32_t k = 0; k < module.numPlayers; ++k)
      Put32(B + module.data + module.stateOffsets[k], static_cast<std::uint32_t>(handle));
  }
  if (streamfile != nullptr && streamfile[0] != '\0') {
    const std::size_t length = std::strlen(streamfile) + 1;
    // If this allocation fails the bank is still added, with no stream path.
    bank->streamfilepath = static_cast<char*>(SNDMEMI_allocz(static_cast<std::int32_t>(length)));
    if (bank->streamfilepath != nullptr) std::memcpy(bank->streamfilepath, streamfile, length);
    bank->streamfileoffset = streamoffset;
  }
  if (wasEmpty) {
    sndovrs.variabletimerclient.pClientFunc = SNDOVRSI_timerupdate;
    sndovrs.variabletimerclient.pClientData = nullptr;
    gVariableTimerList.Push(&sndovrs.variabletimerclient.ln);
    sndovrs.timerregistered = true;
  }
  SNDSYS_leavecritical();
  return handle;
}

// Unloads a bank, or answers SNDERR_INVALIDHANDLE for an unknown handle. Constructors are
// unsubscribed first so that no new instance can appear while the existing ones are destroyed. The
// host records are freed; the resident memory obtained through `allocate` is not released here.
std::int32_t SNDOVRS_removemodulebank(std::int32_t handle) {
  SNDSYS_entercritical();
  OvrsBank* bank = FindBank(handle);
  if (bank == nullptr) {
    SNDSYS_leavecritical();
    return SNDERR_INVALIDHANDLE;
  }
  for (std::uint32_t m = 0; m < bank->numModules; ++m) {
    OvrsModuleRecord& module = bank->modules[m];
    if (module.classHandle != nullptr) Ulbo::Class::UnsubscribeConstructorFast(&module.classHandle->klass, &module.constructor);
  }
  DestroyAllInstances(bank);
  SNDMEMI_free(bank->streamfilepath);
  RemoveEmbeddedBanks(bank->sfxbhandle, bank->midibhandle);
  sndovrs.modulebank.Remove(&bank->ln);
  // With the last bank gone the shared timer client leaves the variable-timer list. Clearing the
  // flag goes with it, and the next add into an empty list registers it again.
  if (sndovrs.modulebank.phead == nullptr && sndovrs.timerregistered) {
    gVariableTimerList.Remove(&sndovrs.variabletimerclient.ln);
    sndovrs.timerregistered = false;
  }
  bank->~OvrsBank();
  // Frees the handles, module records and state offsets too, which share the bank's allocation.
  SNDMEMI_free(bank);
  SNDSYS_leavecritical();
  return 0;
}

// Removes every bank. The loop relies on each removal unlinking the head it was given.
void SNDOVRSI_restore() {
  while (sndovrs.modulebank.phead != nullptr)
    SNDOVRS_removemodulebank(reinterpret_cast<OvrsBank*>(sndovrs.modulebank.phead)->handle);
}

// Destroys all instances but keeps the banks loaded and their constructors subscribed, so objects
// constructed later get instances again.
std::int32_t SNDOVRSI_stopmodulebanks() {
  SNDSYS_entercritical();
  for (CListDNode* n = sndovrs.modulebank.phead; n != nullptr; n = n->pnext)
    DestroyAllInstances(reinterpret_cast<OvrsBank*>(n));
  SNDSYS_leavecritical();
  return 0;
}

// One pass of the variable timer: runs the program of each live instance.
void SNDOVRSI_timerupdate(void*) {
  for (CListDNode* n = sndovrs.timerclient.phead; n != nullptr;) {
    // Fetched before the call, because the client may unlink and free its own node while it runs.
    CListDNode* next = n->pnext;
    auto* client = reinterpret_cast<VariableTimerClient*>(n);
    client->pClientFunc(client->pClientData);
    n = next;
  }
}

// Counts timer entries, which equals the number of live instances across all banks: each is pushed
// on creation and removed on destruction.
std::int32_t SNDOVRS_numinstances() {
  std::int32_t n = 0;
  for (CListDNode* p = sndovrs.timerclient.phead; p != nullptr; p = p->pnext) ++n;
  return n;
}

std::int32_t SNDOVRS_numbanks() {
  std::int32_t n = 0;
  for (CListDNode* p = sndovrs.modulebank.phead; p != nullptr; p = p->pnext) ++n;
  return n;
}

bool SNDOVRS_timerregistered() { return sndovrs.timerregistered; }

// Runs a module's program once from its first op to its end mark, in a straight line without
// jumps. Each op calls a routine from the table with the context and a state offset, and may store
// the 32-bit answer in the record, where later ops of the same pass can read it.
void SNDOVRSI_runprogram(OvrsContext& context, const std::uint8_t* program) {
  const std::uint8_t* end = context.base + context.baseSize;
  // The bound is the end of the resident part, so the loop also stops if no end mark is met before
  // it.
  for (const std::uint8_t* op = program + M::kProgramHeadBytes; op + M::kOpBytes <= end; op += M::kOpBytes) {
    const std::uint16_t high = Get16(op);
    if (high == M::kOpEnd) return;
    // The program was validated at add; fix-ups written into the bank since
    // are not trusted, so the routine and result stay checked.
    const std::uint32_t routine = (std::uint32_t{high} << 16) | Get16(op + 4);
    if (routine >= M::kNumRoutines) return;
    const std::int32_t result = sndovrsfuncs[routine](context, Get16(op + 2));
    if (context.destroyed) return;
    const std::uint16_t to = Get16(op + 6);
    // A result whose four bytes would not fit in the record is dropped and the program goes on. In
    // a 64-byte record the last offset that can be stored to is 60.
    if (to != M::kNoResult && std::uint32_t{to} + 4 <= context.size)
      Put32(context.record + to, static_cast<std::uint32_t>(result));
  }
}
