/*
 * Keeps a registry of interface tables, which are big-endian blocks naming functions, classes and
 * global variables, and lets clients attach callbacks to the entries. System::Init empties the
 * registry, and System::Subscribe then turns each table entry into a descriptor with a fresh key
 * word. A handle finds its descriptor by checksum and name and keeps that key word, so a later use
 * notices if the table has been withdrawn. Function calls, instance creation and changed globals
 * walk the descriptor's client list. The pools, allocators and mutex are shared by all callers,
 * and the methods ending in Fast take no lock.
 */
#include "audio/ulbo.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/ulbo_format.h"
#include "console/os.h"

namespace Ulbo {

namespace F = ulbo_table;

namespace {

// The order matters: the values index TableRecord::counts and follow the order in which a table's
// descriptors are laid out.
enum class Kind : std::uint8_t { Function, Class, Global };

// The host record of one descriptor of a subscribed table.
struct Descriptor {
  // The nodes belong to the clients' own structures, so a client must stay in memory while it is
  // on a list.
  CListDStack clients;
  // Points into the subscribed table, whose memory must therefore last until it is unsubscribed.
  const char* name;
  std::int32_t keyWord;  // crc in the high half, key in the low; -1 once withdrawn
  Parameter curVal;      // global variables: the current value (big-endian bits)
  bool inUse;
};

struct TableRecord {
  CListDNode link;  // first: the list walks by node
  const std::uint8_t* table;
  std::int16_t crc;
  std::uint32_t first;  // first descriptor record: functions, classes, globals
  // Indexed by Kind.
  std::uint32_t counts[3];
  bool inUse;
};

constexpr std::size_t kMaxTables = 128;
constexpr std::size_t kMaxDescriptors = 4096;

// Fixed pools: a record is claimed by setting inUse, and a table's descriptors occupy one unbroken
// run of gDescriptors.
TableRecord gTables[kMaxTables];
Descriptor gDescriptors[kMaxDescriptors];
CListDStack gSystems;
std::int16_t gUniqueKeyId = 0;
bool gIsInited = false;
bool gIsAllocSet = false;
// These two flags record which allocator is an adaptor made by Init, and so which one Restore has
// to destroy.
bool gIsAllocatorCreated = false;
bool gIsCoreAllocatorCreated = false;
KZ::Allocator::IAllocator* gpAllocator = nullptr;
KZ::Allocator::ICoreAllocator* gpCoreAllocator = nullptr;
OSMutex gMutexHandle;
bool gMutexReady = false;

// Reading byte by byte gives the same result on any host byte order and needs no alignment.
std::uint32_t Be32(const std::uint8_t* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
std::uint16_t Be16(const std::uint8_t* p) { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }

// Counts from 1 to 32767 and then starts at 1 again: after 0x7FFF the unsigned sum is 0x8000,
// which reads as negative. Keys therefore stay positive but do repeat after a full round.
std::int16_t GenerateUniqueKeyId() {
  auto next = static_cast<std::int16_t>(static_cast<std::uint16_t>(gUniqueKeyId) + 1);
  if (next < 0) next = 1;
  gUniqueKeyId = next;
  return next;
}

// Checksum 0x1234 with key 5 gives 0x12340005. The casts through 16-bit unsigned types stop a
// negative half from spreading its sign into the other.
std::int32_t KeyWord(std::int16_t crc, std::int16_t key) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(static_cast<std::uint16_t>(crc)) << 16) |
                                   static_cast<std::uint16_t>(key));
}

std::int16_t DescriptorCrc(std::int32_t keyWord) {
  return static_cast<std::int16_t>(static_cast<std::uint32_t>(keyWord) >> 16);
}

// Skips the kinds stored earlier: with first at 10 and counts of 3, 2 and 4, the globals begin at
// record 15.
Descriptor* TableDescriptors(const TableRecord& t, Kind kind) {
  std::uint32_t index = t.first;
  for (int k = 0; k < static_cast<int>(kind); ++k) index += t.counts[k];
  return &gDescriptors[index];
}

// The handle's descriptor, or the validation's error (the handle heals).
Result Validate(InterfaceHandleData* handle, Descriptor** out) {
  // A negative key is itself an error code and is handed straight back.
  if (handle->mKey < 0) return handle->mKey;
  if (handle->mpPrivate == nullptr) return RESULT_NODESCRIPTOR;
  auto* d = static_cast<Descriptor*>(handle->mpPrivate);
  // The words differ when the table was withdrawn, which sets -1, or when the record was since
  // given to another subscription. The handle is reset so that it no longer points at a record
  // that isn't its own.
  if (handle->mKey != d->keyWord) {
    handle->mpPrivate = nullptr;
    handle->mKey = RESULT_UNRESOLVED;
    return RESULT_UNRESOLVED;
  }
  *out = d;
  return RESULT_OK;
}

// Calls `call` with each client of `clients`; a client may leave the list
// during its own call.
template <typename Client, typename Call>
void CallClients(const CListDStack& clients, Call call) {
  for (CListDNode* n = clients.phead; n != nullptr;) {
    // Read before the call because the client may unlink itself. The client after it has to stay
    // linked until the call returns. The cast below relies on the list node being the first member
    // of the client type.
    CListDNode* next = n->pnext;
    call(*reinterpret_cast<Client*>(n));
    n = next;
  }
}

// Puts `client` on the client list of the handle's descriptor; `out` (if
// given) receives the descriptor.
Result JoinClients(InterfaceHandleData* handle, CListDNode* client, Descriptor** out = nullptr) {
  Descriptor* d = nullptr;
  const Result r = Validate(handle, &d);
  if (r != RESULT_OK) return r;
  // Nothing guards against a client already being on a list, so each client structure may be
  // joined to one list at a time.
  d->clients.Push(client);
  if (out != nullptr) *out = d;
  return RESULT_OK;
}

// Takes `client` off the client list of the handle's descriptor.
Result LeaveClients(InterfaceHandleData* handle, CListDNode* client) {
  Descriptor* d = nullptr;
  const Result r = Validate(handle, &d);
  if (r != RESULT_OK) return r;
  d->clients.Remove(client);
  return RESULT_OK;
}

// The checksum rules out most entries cheaply; comparing the names settles the case of two names
// with the same checksum.
bool Matches(const Descriptor& d, const InterfaceId& id) {
  return DescriptorCrc(d.keyWord) == id.interfaceCrc && std::strcmp(d.name, id.pString) == 0;
}

// The system checksum is a preference, not a condition: the first pass looks only in tables that
// carry it, the second in all tables. If nothing matches, the handle is left unchanged.
Result Resolve(InterfaceHandleData* handle, const InterfaceId* id, Kind kind) {
  if (id == nullptr || id->pString == nullptr) return RESULT_NOTFOUND;
  for (int pass = 0; pass < 2; ++pass) {
    for (CListDNode* n = gSystems.phead; n != nullptr; n = n->pnext) {
      const auto& t = *reinterpret_cast<TableRecord*>(n);
      if (pass == 0 && t.crc != id->systemCrc) continue;
      Descriptor* d = TableDescriptors(t, kind);
      for (std::uint32_t i = 0; i < t.counts[static_cast<int>(kind)]; ++i) {
        if (!Matches(d[i], *id)) continue;
        handle->mpPrivate = &d[i];
        handle->mKey = d[i].keyWord;
        return RESULT_OK;
      }
    }
  }
  return RESULT_NOTFOUND;
}

// A run of `count` free descriptor records; kMaxDescriptors when none.
std::uint32_t FindFreeRun(std::uint32_t count) {
  std::uint32_t run = 0;
  for (std::uint32_t i = 0; i < kMaxDescriptors; ++i) {
    run = gDescriptors[i].inUse ? 0 : run + 1;
    // First fit: for a count of 3 with free records from 5 on, the run reaches 3 at index 7, and 7
    // + 1 - 3 gives 5.
    if (run >= count) return i + 1 - count;
  }
  return count == 0 ? 0 : static_cast<std::uint32_t>(kMaxDescriptors);
}

void* CoreAlloc(std::size_t size) {
  return gpCoreAllocator != nullptr ? gpCoreAllocator->Alloc(size, "UlboAlloc", 1) : nullptr;
}

// The false result lets a check report and return in one statement. The message buffer is
// optional, and longer text is cut to its size.
bool Fail(char* message, std::uint32_t size, const char* format, ...) {
  if (message != nullptr && size > 0) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, size, format, args);
    va_end(args);
  }
  return false;
}

}  // namespace

// A Parameter holds its bytes in big-endian order whatever the host, as the tables do, so 1 is
// stored as 00 00 00 01.
Parameter FromInt(std::int32_t value) {
  Parameter p;
  const auto v = static_cast<std::uint32_t>(value);
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                                 static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
  std::memcpy(&p, bytes, 4);
  return p;
}

// Carries over the bit pattern, not the numeric value: 1.0 becomes 3F 80 00 00.
Parameter FromFloat(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return FromInt(static_cast<std::int32_t>(bits));
}

std::int32_t ToInt(const Parameter& p) {
  std::uint8_t bytes[4];
  std::memcpy(bytes, &p, 4);
  return static_cast<std::int32_t>(Be32(bytes));
}

float ToFloat(const Parameter& p) {
  const auto bits = static_cast<std::uint32_t>(ToInt(p));
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

// ---------------------------------------------------------------------------
// System.

Result System::SetAllocator(KZ::Allocator::IAllocator* allocator) {
  // The allocator can't change once Init has run, since existing blocks must go back to where they
  // came from. Clearing the core allocator makes Init build an adaptor over the new one.
  if (gIsInited) return RESULT_ALLOCATORSET;
  gpCoreAllocator = nullptr;
  gpAllocator = allocator;
  gIsAllocSet = true;
  return RESULT_OK;
}

Result System::Init() {
  // Whichever of the two allocator interfaces is missing is supplied by an adaptor that forwards
  // to the other. The adaptor's own memory comes from that other allocator too.
  if (gpCoreAllocator == nullptr) {
    gpCoreAllocator = ICoreToIAllocatorAdaptor::CreateInstance(gpAllocator);
    gIsCoreAllocatorCreated = true;
  } else if (gpAllocator == nullptr) {
    void* block = gpCoreAllocator->Alloc(sizeof(IAllocatorToICoreAdaptor), "UlboAlloc", 1);
    if (block != nullptr) gpAllocator = new (block) IAllocatorToICoreAdaptor();
    gIsAllocatorCreated = true;
  }
  if (!gMutexReady) {
    // A re-initialisation keeps the mutex: the sound library may be locked on it.
    OSInitMutex(&gMutexHandle);
    gMutexReady = true;
  }
  gSystems.phead = nullptr;
  for (TableRecord& t : gTables) t.inUse = false;
  for (Descriptor& d : gDescriptors) {
    d.inUse = false;
    // A key word of -1 matches no valid handle, so handles resolved before this call fail
    // validation and have to be resolved again.
    d.keyWord = -1;
  }
  gIsInited = true;
  return RESULT_OK;
}

// Undoes only what Init created; an allocator supplied from outside is left in place. Clearing
// gIsInited lets SetAllocator work again. The registry itself is not emptied until the next Init.
Result System::Restore() {
  if (gIsAllocatorCreated) {
    // The adaptor frees itself through gpCoreAllocator, which must still be set at this point.
    if (gpAllocator != nullptr) gpAllocator->Release();
    gIsAllocatorCreated = false;
    gpAllocator = nullptr;
  }
  if (gIsCoreAllocatorCreated) {
    if (gpCoreAllocator != nullptr) {
      // Built by placement new in memory from gpAllocator, so it is destroyed by hand and its
      // block returned there.
      gpCoreAllocator->~ICoreAllocator();
      if (gpAllocator != nullptr) gpAllocator->Free(gpCoreAllocator, 0);
    }
    gIsCoreAllocatorCreated = false;
    gpCoreAllocator = nullptr;
  }
  gIsInited = false;
  return RESULT_OK;
}

bool System::IsInited() { return gIsInited; }

// Creates the mutex on first use, so locking works even before System::Init.
void LockMutex() {
  if (!gMutexReady) {
    OSInitMutex(&gMutexHandle);
    gMutexReady = true;
  }
  OSLockMutex(&gMutexHandle);
}

void UnlockMutex() { OSUnlockMutex(&gMutexHandle); }

Result System::Lock() {
  LockMutex();
  return RESULT_OK;
}

Result System::Unlock() {
  UnlockMutex();
  return RESULT_OK;
}

// Checks the counts, offsets and names of a table against its size. Subscribe receives no size and
// reads them as they stand, so a table should pass here first. On failure the reason goes into
// message, if one was given.
bool System::Validate(const void* tablep, std::uint32_t size, char* message, std::uint32_t messageSize) {
  const auto* table = static_cast<const std::uint8_t*>(tablep);
  if (table == nullptr || size < F::kHeaderBytes)
    return Fail(message, messageSize, "the interface table is %u bytes, under the %u of its header", size,
                F::kHeaderBytes);
  const std::uint32_t functions = Be16(table + F::kNumFunctionsOffset);
  const std::uint32_t classes = Be16(table + F::kNumClassesOffset);
  const std::uint32_t globals = Be16(table + F::kNumGlobalsOffset);
  // Summed in 64 bits so that the total can't wrap before it is compared with size.
  const std::uint64_t end = F::kHeaderBytes + std::uint64_t{F::kFunctionDescBytes} * (functions + classes) +
                            std::uint64_t{F::kGlobalDescBytes} * globals;
  if (end > size)
    return Fail(message, messageSize, "%u functions, %u classes and %u globals need %u bytes of the table's %u",
                functions, classes, globals, static_cast<unsigned>(end), size);
  if (functions + classes + globals > kMaxDescriptors)
    return Fail(message, messageSize, "the table declares %u interfaces, more than the registry holds",
                functions + classes + globals);
  const std::uint8_t* d = table + F::kHeaderBytes;
  for (std::uint32_t i = 0; i < functions + classes + globals; ++i) {
    // Functions and classes share one record layout; the globals, which come last, have their own
    // size and offsets.
    const bool global = i >= functions + classes;
    const std::uint32_t nameAt = global ? F::kGlobalNameOffset : F::kFunctionNameOffset;
    const std::uint32_t crcAt = global ? F::kGlobalCrcOffset : F::kFunctionCrcOffset;
    const std::uint32_t name = Be32(d + nameAt);
    if (name < end || name >= size)
      return Fail(message, messageSize, "interface %u's name offset %u lies outside the names (%u..%u)", i, name,
                  static_cast<unsigned>(end), size);
    // Matches compares names with strcmp, which needs the terminating zero to lie inside the
    // table.
    if (std::memchr(table + name, 0, size - name) == nullptr)
      return Fail(message, messageSize, "interface %u's name is not terminated inside the table", i);
    // A key word with its top bit set reads as an error code in every handle.
    if (d[crcAt] & 0x80)
      return Fail(message, messageSize, "interface %u's checksum 0x%04X has its top bit set", i, Be16(d + crcAt));
    d += global ? F::kGlobalDescBytes : F::kFunctionDescBytes;
  }
  return true;
}

// Both limits are checked before anything is written, so a refused table leaves the registry as it
// was. Tables are told apart by address, not content.
Result System::Subscribe(void* tablep) {
  const auto* table = static_cast<const std::uint8_t*>(tablep);
  if (table == nullptr) return RESULT_NODESCRIPTOR;
  for (CListDNode* n = gSystems.phead; n != nullptr; n = n->pnext)
    if (reinterpret_cast<TableRecord*>(n)->table == table) return RESULT_ALREADYSUBSCRIBED;
  TableRecord* record = nullptr;
  for (TableRecord& t : gTables) {
    if (!t.inUse) {
      record = &t;
      break;
    }
  }
  const std::uint32_t counts[3] = {Be16(table + F::kNumFunctionsOffset), Be16(table + F::kNumClassesOffset),
                                   Be16(table + F::kNumGlobalsOffset)};
  const std::uint32_t total = counts[0] + counts[1] + counts[2];
  const std::uint32_t first = total <= kMaxDescriptors ? FindFreeRun(total) : kMaxDescriptors;
  if (record == nullptr || first + total > kMaxDescriptors) return RESULT_NOMEMORY;
  record->table = table;
  record->crc = static_cast<std::int16_t>(Be16(table + F::kCrcOffset));
  record->first = first;
  for (int k = 0; k < 3; ++k) record->counts[k] = counts[k];
  record->inUse = true;
  const std::uint8_t* d = table + F::kHeaderBytes;
  for (std::uint32_t i = 0; i < total; ++i) {
    const bool global = i >= counts[0] + counts[1];
    Descriptor& r = gDescriptors[first + i];
    r.clients.phead = nullptr;
    r.name = reinterpret_cast<const char*>(table + Be32(d + (global ? F::kGlobalNameOffset : F::kFunctionNameOffset)));
    const auto crc = static_cast<std::int16_t>(Be16(d + (global ? F::kGlobalCrcOffset : F::kFunctionCrcOffset)));
    // The fresh key sets each subscription apart: if the same table returns to the same record, a
    // handle holding 0x12340005 no longer matches 0x12340009.
    r.keyWord = KeyWord(crc, GenerateUniqueKeyId());
    // Copied as raw bytes, since table and Parameter use the same byte order.
    if (global) std::memcpy(&r.curVal, d + F::kGlobalValueOffset, 4);
    r.inUse = true;
    d += global ? F::kGlobalDescBytes : F::kFunctionDescBytes;
  }
  gSystems.Push(&record->link);
  return RESULT_OK;
}

// Handles are not visited; they find out through the -1 key word at their next use. Clients are
// dropped from the lists without being called. An unknown table also returns RESULT_OK.
Result System::Unsubscribe(void* tablep) {
  for (CListDNode* n = gSystems.phead; n != nullptr; n = n->pnext) {
    auto* t = reinterpret_cast<TableRecord*>(n);
    if (t->table != tablep) continue;
    const std::uint32_t total = t->counts[0] + t->counts[1] + t->counts[2];
    for (std::uint32_t i = 0; i < total; ++i) {
      Descriptor& r = gDescriptors[t->first + i];
      r.keyWord = -1;
      r.clients.phead = nullptr;
      r.inUse = false;
    }
    gSystems.Remove(n);
    t->inUse = false;
    return RESULT_OK;
  }
  return RESULT_OK;
}

std::size_t SubscribedTables() {
  std::size_t n = 0;
  for (CListDNode* p = gSystems.phead; p != nullptr; p = p->pnext) ++n;
  return n;
}

std::size_t DescriptorsInUse() {
  std::size_t n = 0;
  for (const Descriptor& d : gDescriptors) n += d.inUse ? 1 : 0;
  return n;
}

// The next key handed out is one above this value.
void SetUniqueKeyId(std::int16_t value) { gUniqueKeyId = value; }

// ---------------------------------------------------------------------------
// Handles.

Result FunctionHandle::SetFast(const InterfaceId* id) { return Resolve(this, id, Kind::Function); }
Result ClassHandle::SetFast(const InterfaceId* id) { return Resolve(this, id, Kind::Class); }
Result GlobalVariableHandle::SetFast(const InterfaceId* id) { return Resolve(this, id, Kind::Global); }

Result ClassHandle::Set(const InterfaceId* id) {
  LockMutex();
  const Result r = SetFast(id);
  UnlockMutex();
  return r;
}

// ---------------------------------------------------------------------------
// Functions.

Result Function::CallFast(FunctionHandle* handle, void* params) {
  Descriptor* d = nullptr;
  const Result r = Validate(handle, &d);
  if (r != RESULT_OK) return r;
  if (d->clients.phead == nullptr) return RESULT_NOCLIENT;
  CallClients<FunctionClient>(d->clients, [params](FunctionClient& c) {
    c.pClientFunc(static_cast<Parameter*>(params), c.pClientData);
  });
  return RESULT_OK;
}

Result Function::SubscribeFast(FunctionHandle* handle, FunctionClient* client) {
  return JoinClients(handle, &client->reserved);
}

Result Function::UnsubscribeFast(FunctionHandle* handle, FunctionClient* client) {
  return LeaveClients(handle, &client->reserved);
}

// ---------------------------------------------------------------------------
// Classes.

Result Class::CreateInstance(ClassHandle* handle, void* params, Class** out) {
  LockMutex();
  const Result r = CreateInstanceFast(handle, params, out);
  UnlockMutex();
  return r;
}

// Unlike a function call, creation succeeds with no clients listening. On failure the output stays
// null.
Result Class::CreateInstanceFast(ClassHandle* handle, void* params, Class** out) {
  *out = nullptr;
  Descriptor* d = nullptr;
  const Result r = Validate(handle, &d);
  if (r != RESULT_OK) return r;
  void* block = CoreAlloc(sizeof(Class));
  if (block == nullptr) return RESULT_NOMEMORY;
  auto* instance = new (block) Class();
  // The creator's reference has to exist before the constructor clients run, because they may
  // subscribe to the instance and add references of their own.
  instance->mRefCount = 1;
  instance->mpClassDesc = d;
  CallClients<ClassConstructorClient>(d->clients, [instance, params](ClassConstructorClient& c) {
    c.pClientFunc(instance, static_cast<Parameter*>(params), c.pClientData);
  });
  // Comes after the constructor clients so that member-data clients they have just attached
  // receive the initial params as well.
  instance->SetMemberDataFast(params);
  *out = instance;
  return RESULT_OK;
}

Result Class::SubscribeConstructorFast(ClassHandle* handle, ClassConstructorClient* client) {
  return JoinClients(handle, &client->reserved);
}

Result Class::UnsubscribeConstructorFast(ClassHandle* handle, ClassConstructorClient* client) {
  return LeaveClients(handle, &client->reserved);
}

// The last reference destroys the object and frees its block, so a caller must not touch the
// instance afterwards. With a creator and two subscribed clients the count is 3, and all three
// have to let go.
void Class::DropReference() {
  if (--mRefCount > 0) return;
  this->~Class();
  if (gpCoreAllocator != nullptr) gpCoreAllocator->Free(this, 0);
  else if (gpAllocator != nullptr) gpAllocator->Free(this, 0);
}

Result Class::Release() {
  LockMutex();
  // The result is kept in a local because the instance may be gone once this returns.
  const Result r = ReleaseFast();
  UnlockMutex();
  return r;
}

Result Class::ReleaseFast() {
  // A destroy client may unsubscribe itself (dropping a reference), so the
  // creator's reference keeps the instance alive until the walk is over.
  CallClients<ClassDestructorClient>(mDestroyClients,
                                     [this](ClassDestructorClient& c) { c.pClientFunc(this, c.pClientData); });
  DropReference();
  return RESULT_OK;
}

Result Class::GetRefCount(int* out) const {
  *out = mRefCount;
  return RESULT_OK;
}

Result Class::SetMemberData(void* params) {
  LockMutex();
  const Result r = SetMemberDataFast(params);
  UnlockMutex();
  return r;
}

// Stores nothing in the instance: the params are only passed on to the member-data clients.
Result Class::SetMemberDataFast(void* params) {
  CallClients<FunctionClient>(mUpdateClients, [params](FunctionClient& c) {
    c.pClientFunc(static_cast<Parameter*>(params), c.pClientData);
  });
  return RESULT_OK;
}

// Each subscription holds a reference, so the instance outlives the creator's release until the
// client unsubscribes.
Result Class::SubscribeDestructorFast(ClassDestructorClient* client) {
  mDestroyClients.Push(&client->reserved);
  ++mRefCount;
  return RESULT_OK;
}

Result Class::UnsubscribeDestructorFast(ClassDestructorClient* client) {
  // Unlinking comes first, because dropping the reference may destroy the instance together with
  // the list.
  mDestroyClients.Remove(&client->reserved);
  DropReference();
  return RESULT_OK;
}

Result Class::SubscribeMemberDataFast(FunctionClient* client) {
  mUpdateClients.Push(&client->reserved);
  ++mRefCount;
  return RESULT_OK;
}

Result Class::UnsubscribeMemberDataFast(FunctionClient* client) {
  mUpdateClients.Remove(&client->reserved);
  DropReference();
  return RESULT_OK;
}

// ---------------------------------------------------------------------------
// Global variables.

Result GlobalVariable::SetFast(GlobalVariableHandle* handle, void* value) {
  Descriptor* d = nullptr;
  const Result r = Validate(handle, &d);
  if (r != RESULT_OK) return r;
  // An unchanged value calls nobody. The comparison is by bytes, so 0.0 and -0.0 count as
  // different, and value must already be in Parameter byte order.
  if (std::memcmp(&d->curVal, value, 4) == 0) return RESULT_OK;
  // Stored before the walk, so a client that reads the variable during its callback sees the new
  // value.
  std::memcpy(&d->curVal, value, 4);
  CallClients<FunctionClient>(d->clients, [d](FunctionClient& c) { c.pClientFunc(&d->curVal, c.pClientData); });
  return RESULT_OK;
}

Result GlobalVariable::SubscribeFast(GlobalVariableHandle* handle, FunctionClient* client) {
  // A new client hears the current value at once.
  Descriptor* d = nullptr;
  const Result r = JoinClients(handle, &client->reserved, &d);
  if (r != RESULT_OK) return r;
  // The client gets a pointer into the descriptor, not a copy, so it shows later changes and
  // should be read during the call.
  client->pClientFunc(&d->curVal, client->pClientData);
  return RESULT_OK;
}

Result GlobalVariable::UnsubscribeFast(GlobalVariableHandle* handle, FunctionClient* client) {
  return LeaveClients(handle, &client->reserved);
}

// ---------------------------------------------------------------------------
// Allocator adaptors.

void* ICoreToIAllocatorAdaptor::Alloc(std::size_t size, const char*, unsigned) {
  // gpAllocator is looked up on each call rather than kept in the adaptor. The name and flag
  // arguments have no counterpart there and are dropped.
  return gpAllocator != nullptr ? gpAllocator->Alloc(size, KZ::TagValuePair{}) : nullptr;
}

void* ICoreToIAllocatorAdaptor::Alloc(std::size_t size, const char*, unsigned, unsigned, unsigned) {
  return gpAllocator != nullptr ? gpAllocator->Alloc(size, KZ::TagValuePair{}) : nullptr;
}

void ICoreToIAllocatorAdaptor::Free(void* p, std::size_t) {
  if (gpAllocator != nullptr) gpAllocator->Free(p, 0);
}

// Returns null when there is no allocator or no memory. Init then leaves the core allocator null,
// and CoreAlloc answers every request with null.
ICoreToIAllocatorAdaptor* ICoreToIAllocatorAdaptor::CreateInstance(KZ::Allocator::IAllocator* allocator) {
  if (allocator == nullptr) return nullptr;
  void* block = allocator->Alloc(sizeof(ICoreToIAllocatorAdaptor), KZ::TagValuePair{});
  return block != nullptr ? new (block) ICoreToIAllocatorAdaptor() : nullptr;
}

void* IAllocatorToICoreAdaptor::Alloc(std::size_t size, const KZ::TagValuePair&) {
  return gpCoreAllocator != nullptr ? gpCoreAllocator->Alloc(size, "UlboAlloc", 1) : nullptr;
}

void IAllocatorToICoreAdaptor::Free(void* p, std::size_t) {
  if (gpCoreAllocator != nullptr) gpCoreAllocator->Free(p, 0);
}

// The adaptor isn't reference counted, so the first Release destroys it, however often this was
// called.
int IAllocatorToICoreAdaptor::AddRef() { return 0; }

int IAllocatorToICoreAdaptor::Release() {
  // Taken into a local first, so that nothing is read through the object after its destructor;
  // from there on, this serves only as the address to free.
  KZ::Allocator::ICoreAllocator* core = gpCoreAllocator;
  this->~IAllocatorToICoreAdaptor();
  if (core != nullptr) core->Free(this, 0);
  return 0;
}

}  // namespace Ulbo
